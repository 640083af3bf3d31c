// A long batch: the window takes no input but keeps running its events, the progress dialog
// appears after a second with the file being converted, steps aside for the message boxes, and
// its Cancel ends the worker at once.

#include "app/conversion.h"
#include "app/main_window.h"
#include "scripted_desktop.h"

#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <signal.h>

using folivane::app::main_window;
using folivane::app::testing::choose;
using folivane::app::testing::read_all;
using folivane::app::testing::scripted_desktop;
using folivane::worker::cancel_switch;
using kind = folivane::app::desktop::message_kind;

namespace {

const QString fixtures = QStringLiteral(FOLIVANE_FIXTURES);
const QByteArray hello_text = "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n";

void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The window's own worker settings, with the stand-in worker that hangs on NAME.hang.pdf (and
// writes its process id beside it) and reads every other file with the real one.
folivane::convert::extractor stand_in_extractor(std::shared_ptr<cancel_switch> cancel) {
    auto options = folivane::app::extraction_options(std::move(cancel));
    options.worker_path = FOLIVANE_STAND_IN_WORKER_EXE;
    return folivane::worker::make_worker_extractor(options);
}

long started_stand_in(const QString& hang_pdf) {
    const QByteArray pid = read_all(hang_pdf + ".started").trimmed();
    return pid.isEmpty() ? 0 : pid.toLong();
}

bool process_is_gone(long pid) {
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

QProgressDialog* visible_progress(QWidget& root) {
    for (QProgressDialog* dialog : root.findChildren<QProgressDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Counts every time a progress dialog is put on screen, however briefly.
class progress_shows final : public QObject {
public:
    progress_shows() { qApp->installEventFilter(this); }
    ~progress_shows() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched) != nullptr) {
            ++count;
        }
        return false;
    }
};

// Counts the main window's paint events.
class paint_counter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

} // namespace

class progress_test : public QObject {
    Q_OBJECT

private slots:
    void cancel_ends_the_worker_and_skips_the_rest();
    void boxes_come_in_order_with_the_progress_dialog_out_of_the_way();
    void a_short_batch_shows_no_progress_dialog();
    void a_long_file_shows_the_page_being_read();
    void the_bar_follows_the_pages_and_the_dialog_stays_centred_on_the_window();
};

void progress_test::cancel_ends_the_worker_and_skips_the_rest() {
    QTemporaryDir in;
    QTemporaryDir out;
    QVERIFY(in.isValid() && out.isValid());
    const QString first = in.filePath("first.pdf");
    const QString hang = in.filePath("second.hang.pdf");
    const QString third = in.filePath("third.pdf");
    QVERIFY(QFile::copy(fixtures + "/hello.pdf", first));
    write_all(hang, "%PDF-1.4\n");
    QVERIFY(QFile::copy(fixtures + "/hello.pdf", third));
    // What the cancelled file's output held before must stay.
    write_all(out.filePath("second.hang.txt"), "from an earlier run\n");

    scripted_desktop ui;
    std::ostringstream console;
    const auto cancel = std::make_shared<cancel_switch>();
    main_window root(ui, console, stand_in_extractor(cancel), cancel);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    choose(root, ui, {first, hang, third}, out.path());
    const size_t file_dialogs_before = ui.file_dialogs.size();

    paint_counter paints;
    root.installEventFilter(&paints);
    progress_shows shows;

    // What the user does while the batch waits for the hanging worker; it can only happen if the
    // batch keeps the events flowing.
    struct seen_t {
        bool clicked_window = false;
        bool closed = true;
        int paints_before = 0;
        int paints_after_click = -1;
        QString label;
        int value = -1;
        int maximum = -1;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* parent = nullptr;
        long pid_at_cancel = 0;
        bool cursor_busy = false;
    } seen;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        if (started_stand_in(hang) == 0) {
            return;
        }
        if (!seen.clicked_window) {
            // While the batch runs (before its dialog is up, or, on a loaded machine, with it
            // up already): the window's buttons must do nothing.
            seen.clicked_window = true;
            QTest::mouseClick(root.btn_convert, Qt::LeftButton);
            QTest::mouseClick(root.btn_select_pdfs, Qt::LeftButton);
            // Nor can the window be closed in the middle of writing the files.
            seen.closed = root.close();
            seen.paints_before = paints.count;
            root.update();
            return;
        }
        QProgressDialog* dialog = visible_progress(root);
        if (dialog == nullptr) {
            return;
        }
        if (seen.pid_at_cancel != 0) {
            return;
        }
        seen.paints_after_click = paints.count;
        seen.label = dialog->labelText();
        seen.value = dialog->value();
        seen.maximum = dialog->maximum();
        seen.modality = dialog->windowModality();
        seen.parent = dialog->parentWidget();
        seen.pid_at_cancel = started_stand_in(hang);
        const QCursor* cursor = QApplication::overrideCursor();
        seen.cursor_busy = cursor != nullptr;
        QPushButton* button = dialog->findChild<QPushButton*>();
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), QString("Cancel"));
        QTest::mouseClick(button, Qt::LeftButton);
    });
    user.start(10);
    root.btn_convert->click();
    user.stop();

    QVERIFY(seen.clicked_window);
    QVERIFY(!seen.closed);
    QVERIFY(root.isVisible());
    QCOMPARE(ui.file_dialogs.size(), file_dialogs_before);
    QVERIFY2(seen.paints_after_click > seen.paints_before, "the window did not paint");
    QCOMPARE(seen.label, QString("Converting 2 of 3: second.hang.pdf"));
    // One file of three done; the hanging one tells no pages.
    QVERIFY(seen.maximum > 0);
    QCOMPARE(seen.value * 3, seen.maximum);
    QCOMPARE(seen.modality, Qt::WindowModal);
    QCOMPARE(seen.parent, &root);
    QVERIFY(seen.cursor_busy);
    QCOMPARE(shows.count, 1);

    // One box: no error for the cancelled file, and the count of the files converted.
    QCOMPARE(ui.messages.size(), size_t(1));
    QCOMPARE(ui.messages[0].kind, kind::information);
    QCOMPARE(ui.messages[0].parent, &root);
    QCOMPARE(ui.messages[0].title, QString("Done"));
    QCOMPARE(ui.messages[0].text,
             QString("PDF to Text conversion cancelled. 1 of 3 files were converted."));
    QVERIFY(!ui.messages[0].progress_shown);

    QVERIFY(seen.pid_at_cancel != 0);
    QVERIFY2(process_is_gone(seen.pid_at_cancel), "the cancelled worker is still running");
    QCOMPARE(read_all(out.filePath("first.txt")), hello_text);
    QCOMPARE(read_all(out.filePath("second.hang.txt")), QByteArray("from an earlier run\n"));
    QVERIFY(!QFile::exists(out.filePath("third.txt")));
    QCOMPARE(console.str(),
             ("Converted " + first + " to " + out.filePath("first.txt") + "\n").toStdString());
    QVERIFY(visible_progress(root) == nullptr);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!cancel->is_cancelled());

    // The next batch runs in full with the same extractor, and the window takes clicks again.
    ui.messages.clear();
    console.str("");
    choose(root, ui, {first, third}, out.path());
    QTest::mouseClick(root.btn_convert, Qt::LeftButton);
    QCOMPARE(ui.messages.size(), size_t(1));
    QCOMPARE(ui.messages[0].title, QString("Done"));
    QCOMPARE(ui.messages[0].text, QString("PDF to Text conversion completed."));
    QCOMPARE(read_all(out.filePath("third.txt")), hello_text);
    QCOMPARE(console.str(), ("Converted " + first + " to " + out.filePath("first.txt") +
                             "\nConverted " + third + " to " + out.filePath("third.txt") + "\n")
                                .toStdString());
}

void progress_test::boxes_come_in_order_with_the_progress_dialog_out_of_the_way() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    scripted_desktop ui;
    std::ostringstream console;
    QPointer<main_window> window;
    std::vector<QString> labels;
    // Each file waits until the progress dialog is on screen, as a slow PDF would keep the
    // worker busy; "bad" files then fail.
    main_window root(ui, console, [&](const std::string& path) -> std::string {
        const bool shown =
            QTest::qWaitFor([&] { return visible_progress(*window) != nullptr; }, 20000);
        if (!shown) {
            throw std::runtime_error("the progress dialog did not come back");
        }
        labels.push_back(visible_progress(*window)->labelText());
        if (path.find("bad") != std::string::npos) {
            throw std::runtime_error("cannot read it");
        }
        return "text\n";
    });
    window = &root;
    choose(root, ui, {"/data/bad one.pdf", "/data/good.pdf", "/data/bad two.pdf"}, out.path());
    root.btn_convert->click();

    QCOMPARE(labels,
             (std::vector<QString>{"Converting 1 of 3: bad one.pdf", "Converting 2 of 3: good.pdf",
                                   "Converting 3 of 3: bad two.pdf"}));
    QCOMPARE(ui.messages.size(), size_t(3));
    QCOMPARE(ui.messages[0].kind, kind::error);
    QCOMPARE(ui.messages[0].text, QString("Error converting /data/bad one.pdf: cannot read it"));
    QCOMPARE(ui.messages[1].kind, kind::error);
    QCOMPARE(ui.messages[1].text, QString("Error converting /data/bad two.pdf: cannot read it"));
    QCOMPARE(ui.messages[2].kind, kind::information);
    QCOMPARE(ui.messages[2].text, QString("PDF to Text conversion completed."));
    for (const auto& box : ui.messages) {
        QCOMPARE(box.parent, &root);
        QVERIFY2(!box.progress_shown, qPrintable(box.text));
        QVERIFY2(!box.busy_cursor, qPrintable(box.text));
    }
    QCOMPARE(read_all(out.filePath("good.txt")), QByteArray("text\n"));
    QVERIFY(visible_progress(root) == nullptr);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void progress_test::a_short_batch_shows_no_progress_dialog() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    scripted_desktop ui;
    std::ostringstream console;
    // Each file lets the events run, as waiting for a worker does, but takes no time.
    main_window root(ui, console, [](const std::string&) {
        QCoreApplication::processEvents();
        return std::string("text\n");
    });
    choose(root, ui, {"/data/a.pdf", "/data/b.pdf"}, out.path());
    progress_shows shows;
    root.btn_convert->click();
    QCOMPARE(shows.count, 0);
    // Nothing is left that could still show up after the batch.
    QVERIFY(root.findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(ui.messages.size(), size_t(1));
    QCOMPARE(ui.messages[0].text, QString("PDF to Text conversion completed."));
}

// A scan takes about a second a page: past a second, the dialog says which page is being read.
void progress_test::a_long_file_shows_the_page_being_read() {
    QTemporaryDir in;
    QTemporaryDir out;
    QVERIFY(in.isValid() && out.isValid());
    // The stand-in reports 30 pages, one every 100 ms.
    const QString scan = in.filePath("scan.pages.pdf");
    write_all(scan, "%PDF-1.4\n");

    scripted_desktop ui;
    std::ostringstream console;
    const auto cancel = std::make_shared<cancel_switch>();
    main_window root(ui, console, stand_in_extractor(cancel), cancel);
    choose(root, ui, {scan}, out.path());
    QStringList labels;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        if (QProgressDialog* dialog = visible_progress(root)) {
            if (labels.isEmpty() || labels.back() != dialog->labelText()) {
                labels.push_back(dialog->labelText());
            }
        }
    });
    user.start(10);
    root.btn_convert->click();
    user.stop();

    QCOMPARE(ui.messages.size(), size_t(1));
    QCOMPARE(ui.messages[0].text, QString("PDF to Text conversion completed."));
    QCOMPARE(read_all(out.filePath("scan.pages.txt")),
             QByteArray("\n--- Page 1 ---\nread slowly\n"));
    const QRegularExpression with_page(
        "^Converting 1 of 1: scan\\.pages\\.pdf, page (\\d+) of 30$");
    int pages_seen = 0;
    int last_page = 0;
    for (const QString& label : labels) {
        const auto match = with_page.match(label);
        if (!match.hasMatch()) {
            QCOMPARE(label, QString("Converting 1 of 1: scan.pages.pdf"));
            QCOMPARE(pages_seen, 0); // the page comes after the plain label, never before
            continue;
        }
        const int page = match.captured(1).toInt();
        QVERIFY2(page > last_page && page <= 30, qPrintable(labels.join(" | ")));
        last_page = page;
        ++pages_seen;
    }
    QVERIFY2(pages_seen >= 2, qPrintable(labels.join(" | ")));
}

// The bar moves while one long file is read, by the share of its pages read, and the dialog stands
// centred on the main window and no wider, however long the file's name and the label grow.
void progress_test::the_bar_follows_the_pages_and_the_dialog_stays_centred_on_the_window() {
    QTemporaryDir in;
    QTemporaryDir out;
    QVERIFY(in.isValid() && out.isValid());
    // The stand-in reports 30 pages, one every 100 ms; the second file is read by the real worker.
    const QString scan = in.filePath(QString(60, 'x') + ".pages.pdf");
    write_all(scan, "%PDF-1.4\n");
    const QString hello = in.filePath("hello.pdf");
    QVERIFY(QFile::copy(fixtures + "/hello.pdf", hello));

    scripted_desktop ui;
    std::ostringstream console;
    const auto cancel = std::make_shared<cancel_switch>();
    main_window root(ui, console, stand_in_extractor(cancel), cancel);
    root.move(180, 140);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    choose(root, ui, {scan, hello}, out.path());

    // The share of the bar while the first file is read, each time it changes, and every place
    // the dialog was seen away from the window's centre or wider than the window.
    std::vector<double> shares;
    QStringList misplaced;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        QProgressDialog* dialog = visible_progress(root);
        if (dialog == nullptr) {
            return;
        }
        const QRect frame = dialog->frameGeometry();
        const QPoint off = frame.center() - root.frameGeometry().center();
        if (off.manhattanLength() > 1 || frame.width() > root.frameGeometry().width()) {
            misplaced.push_back(QStringLiteral("%1x%2 at %3,%4 for \"%5\"")
                                    .arg(frame.width())
                                    .arg(frame.height())
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(dialog->labelText()));
        }
        if (dialog->labelText().startsWith("Converting 1 of 2: ")) {
            const double share = double(dialog->value()) / dialog->maximum();
            if (shares.empty() || shares.back() != share) {
                shares.push_back(share);
            }
        }
    });
    user.start(10);
    root.btn_convert->click();
    user.stop();

    QCOMPARE(ui.messages.size(), size_t(1));
    QCOMPARE(ui.messages[0].text, QString("PDF to Text conversion completed."));
    QVERIFY2(misplaced.isEmpty(), qPrintable(QStringLiteral("window %1x%2 at %3,%4; dialog ")
                                                 .arg(root.frameGeometry().width())
                                                 .arg(root.frameGeometry().height())
                                                 .arg(root.frameGeometry().x())
                                                 .arg(root.frameGeometry().y()) +
                                             misplaced.join("; ")));
    QStringList shown;
    for (const double share : shares) {
        shown.push_back(QString::number(share));
    }
    // Up from nothing while the first file is read, never past its half of the batch.
    QVERIFY2(shares.size() >= 2, qPrintable(shown.join(" ")));
    QVERIFY2(std::is_sorted(shares.begin(), shares.end()), qPrintable(shown.join(" ")));
    QVERIFY2(shares.back() > 0 && shares.back() <= 0.5, qPrintable(shown.join(" ")));
}

QTEST_MAIN(progress_test)
#include "progress_test.moc"
