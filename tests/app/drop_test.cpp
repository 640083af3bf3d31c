// PDF files dropped on the window replace the file choice as the dialog would.

#include "app/main_window.h"
#include "scripted_desktop.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sstream>
#include <string>
#include <vector>

using folivane::app::main_window;
using folivane::app::testing::scripted_desktop;

namespace {

// Sends drag and drop events to a main window and checks which paths become its file choice. The
// events go straight to the window through sendEvent, so no real pointer is involved and the
// window has dealt with them when the helper returns. The table test first makes a choice through
// the button, then drops urls and checks whether that choice was replaced or kept. Nothing is
// converted here, so the extractor handed to the window is a stub.
std::string no_text(const std::string&) {
    return {};
}

// toStdString gives UTF-8, so the name with an umlaut is compared with the window's choice byte by
// byte.
std::vector<std::string> std_strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

// Drags urls onto the window and drops them there; returns whether the window took the drag.
bool drag_and_drop(main_window& root, const QList<QUrl>& urls) {
    // The events hold a pointer to this object and do not own it, so it must outlive both
    // sendEvent calls.
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = root.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&root, &enter);
    const bool taken = enter.isAccepted();
    // Drop even when the drag was refused, to show that the drop itself changes nothing then.
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&root, &drop);
    return taken;
}

} // namespace

class drop_test : public QObject {
    Q_OBJECT

private slots:
    void dropped_pdfs_replace_the_choice_data();
    void dropped_pdfs_replace_the_choice();
    void a_folder_named_like_a_pdf_is_not_a_file();
};

// The /data paths need not exist, so being missing on disk is no ground for refusing a drop; the
// name and the kind of url decide these rows.
void drop_test::dropped_pdfs_replace_the_choice_data() {
    QTest::addColumn<QList<QUrl>>("dropped");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QStringList>("chosen"); // empty: the earlier choice stays

    const auto file = [](const QString& path) { return QUrl::fromLocalFile(path); };
    // One PDF is enough for the drag to be taken. Of these four files notes.txt is left out and
    // the other three keep their order and spelling.
    QTest::newRow("PDFs among other files, any letter case")
        << QList<QUrl>{file("/data/a.pdf"), file("/data/notes.txt"), file("/data/Scan.PDF"),
                       file("/data/b.Pdf")}
        << true << QStringList{"/data/a.pdf", "/data/Scan.PDF", "/data/b.Pdf"};
    QTest::newRow("one PDF") << QList<QUrl>{file("/data/Prüfung.pdf")} << true
                             << QStringList{"/data/Prüfung.pdf"};
    QTest::newRow("no PDF") << QList<QUrl>{file("/data/notes.txt"), file("/data/pdf")} << false
                            << QStringList{};
    // The name must end in ".pdf", dot included: a.pdf.txt has another ending and apdf has no dot.
    QTest::newRow("a name merely containing pdf")
        << QList<QUrl>{file("/data/a.pdf.txt"), file("/data/apdf")} << false << QStringList{};
    // The path ends in .pdf, but the url does not name a local file, so the drag is refused.
    QTest::newRow("web addresses are not files")
        << QList<QUrl>{QUrl("https://host.example/a.pdf")} << false << QStringList{};
    QTest::newRow("nothing at all") << QList<QUrl>{} << false << QStringList{};
}

void drop_test::dropped_pdfs_replace_the_choice() {
    QFETCH(QList<QUrl>, dropped);
    QFETCH(bool, taken);
    QFETCH(QStringList, chosen);

    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    const QStringList earlier{"/earlier/x.pdf", "/earlier/y.pdf"};
    // The answer is queued before the click because the file dialog is asked for it during the
    // click.
    ui.file_answers.push_back(earlier);
    root.btn_select_pdfs->click();

    QCOMPARE(drag_and_drop(root, dropped), taken);

    // An empty column stands for a refused drop. For notes.txt and pdf the two earlier files must
    // stay and the label must still read "2 file(s) selected".
    const QStringList expected = chosen.isEmpty() ? earlier : chosen;
    QCOMPARE(root.chosen().pdf_files, std_strings(expected));
    QCOMPARE(root.lbl_selected_pdfs->text(),
             QString::number(expected.size()) + " file(s) selected");
    QVERIFY(ui.messages.empty());
}

// The folder really exists and its name ends in .pdf, so the name alone would let it through.
// Dropped by itself it is refused; dropped with a file it is left out and the file is taken.
void drop_test::a_folder_named_like_a_pdf_is_not_a_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("scans.pdf"));
    // The file stays at zero bytes, so taking a drop cannot depend on what the file contains.
    QFile file(dir.filePath("report.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    QVERIFY(!drag_and_drop(root, {QUrl::fromLocalFile(dir.filePath("scans.pdf"))}));
    QVERIFY(root.chosen().pdf_files.empty());
    QCOMPARE(root.lbl_selected_pdfs->text(), QString("No file selected"));

    QVERIFY(drag_and_drop(root, {QUrl::fromLocalFile(dir.filePath("scans.pdf")),
                                 QUrl::fromLocalFile(dir.filePath("report.pdf"))}));
    QCOMPARE(root.chosen().pdf_files,
             std::vector<std::string>{dir.filePath("report.pdf").toStdString()});
    QCOMPARE(root.lbl_selected_pdfs->text(), QString("1 file(s) selected"));
}

QTEST_MAIN(drop_test)
#include "drop_test.moc"
