// The window's column of widgets, and what the two selection handlers do with the dialogs'
// answers.

#include "app/links.h"
#include "app/main_window.h"
#include "scripted_desktop.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using folivane::app::main_window;
using folivane::app::testing::scripted_desktop;

namespace {

// Drives the main window through a scripted desktop in place of real dialogs and compares its
// texts, geometry and stored choices with expected values. Each test builds its own window. The
// layout tests show it and wait until it is exposed, while the choice tests queue an answer, click
// a button and then read the label and chosen(). The column helpers list the widgets from top to
// bottom, so geometry checks and the layout's order rest on one sequence. The function below is
// the window's text callback and gives back an empty string, as no test here presses the convert
// button.
std::string no_text(const std::string&) {
    return {};
}

// The order matters: column_fault pairs it by index with its gaps, and the first test compares it
// with the layout's own order. A widget added to the window belongs here at its place, with a gap
// to match.
std::vector<QWidget*> column_of(main_window& root) {
    return {root.btn_select_pdfs,    root.lbl_selected_pdfs, root.btn_select_directory,
            root.lbl_save_directory, root.btn_convert,       root.lbl_tovali,
            root.lbl_sponsored};
}

// The first fault in the column's geometry, or "" if there is none.
QString column_fault(main_window& root) {
    // Checks run from top to bottom and stop at the first mismatch, so the message names the
    // widget where the column first goes wrong rather than those shifted after it.
    const std::vector<QWidget*> column = column_of(root);
    // Space between the bottom of one widget and the top of the next: the one's Below plus the
    // next one's Above.
    const int gaps[] = {10, 10, 10, 20, 30, 5};
    if (column.front()->y() != 10) {
        return QString("first widget at y=%1, not 10").arg(column.front()->y());
    }
    for (size_t i = 0; i < column.size(); ++i) {
        QWidget* w = column[i];
        const QString name = w->objectName();
        // A widget stretched to the window's width would still be centred, so the size is checked
        // as well as the position.
        if (w->size() != w->sizeHint()) {
            return QString("%1 is %2x%3, not its natural %4x%5")
                .arg(name)
                .arg(w->width())
                .arg(w->height())
                .arg(w->sizeHint().width())
                .arg(w->sizeHint().height());
        }
        // Halving as double keeps the half pixel. A widget 101 wide in a window 400 wide would
        // need x=149.5; at 149 or 150 it is 0.5 px off, which the limit of 1 px allows.
        const double off_centre = (w->x() + w->width() / 2.0) - root.width() / 2.0;
        if (std::abs(off_centre) > 1.0) {
            return QString("%1 is %2 px off the centre").arg(name).arg(off_centre);
        }
        // The last widget has no successor, and gaps has no entry for it.
        if (i + 1 < column.size()) {
            const int gap = column[i + 1]->y() - (w->y() + w->height());
            if (gap != gaps[i]) {
                return QString("%1 px between %2 and %3, not %4")
                    .arg(gap)
                    .arg(name, column[i + 1]->objectName())
                    .arg(gaps[i]);
            }
        }
    }
    return {};
}

// Numbers start at 1, so a count of 2 gives "file 1.pdf" and "file 2.pdf"; a count of 0 gives an
// empty list.
QStringList numbered_files(int count) {
    QStringList files;
    for (int i = 1; i <= count; ++i) {
        files << QString("/data/scans/file %1.pdf").arg(i);
    }
    return files;
}

// Converts to UTF-8 and keeps the order, so the result can be compared directly with
// chosen().pdf_files.
std::vector<std::string> std_strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

} // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data is not a test of its
// own: it fills the rows for the slot of the same name without that ending, which then runs once
// per row.
class window_test : public QObject {
    Q_OBJECT

private slots:
    void starts_titled_and_sized_with_the_widgets_in_order();
    void column_hangs_from_the_top_centred_with_its_spaces();
    void file_choice_sets_the_label_data();
    void file_choice_sets_the_label();
    void directory_choice_sets_the_label_data();
    void directory_choice_sets_the_label();
    void a_long_directory_is_shown_whole_without_widening_the_window();
};

void window_test::starts_titled_and_sized_with_the_widgets_in_order() {
    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QCOMPARE(root.windowTitle(), QString("Folivane"));
    // The icon is drawn, not only named: that needs the SVG image plugin at run time.
    const QImage icon = root.windowIcon().pixmap(QSize(32, 32)).toImage();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixelColor(10, 6), QColor("#b22222")); // inside the red label on the page
    QCOMPARE(root.size(), QSize(400, 300));
    // No limits in either direction: 0 and QWIDGETSIZE_MAX are Qt's values for an unconstrained
    // widget. A layout left at its default constraint would raise the minimum size of a top-level
    // window.
    QCOMPARE(root.minimumSize(), QSize(0, 0));
    QCOMPARE(root.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // The layout holds the widgets in the table's order, each with its text and name.
    struct expected {
        const char* name;
        const char* kind;
        QString text;
    };
    const expected table[] = {
        {"btn_select_pdfs", "QPushButton", "Select PDF Files"},
        {"lbl_selected_pdfs", "QLabel", "No file selected"},
        {"btn_select_directory", "QPushButton", "Select Save Directory"},
        {"lbl_save_directory", "QLabel", "No directory selected"},
        {"btn_convert", "QPushButton", "Convert to Text"},
        {"lbl_tovali", "QLabel", QStringLiteral(FOLIVANE_MAKER_NAME)},
        {"lbl_sponsored", "QLabel", "Sponsored by " FOLIVANE_SPONSOR_NAME},
    };
    std::vector<QWidget*> in_layout;
    for (int i = 0; i < root.layout()->count(); ++i) {
        // Spacer items have no widget and return null here, so only real widgets are counted
        // against the table.
        if (QWidget* w = root.layout()->itemAt(i)->widget()) {
            in_layout.push_back(w);
        }
    }
    // A failed QCOMPARE leaves the test at once, so the loop below can index the table by the
    // layout's positions.
    QCOMPARE(in_layout.size(), std::size(table));
    QCOMPARE(in_layout, column_of(root));
    for (size_t i = 0; i < in_layout.size(); ++i) {
        QCOMPARE(in_layout[i]->objectName(), QString(table[i].name));
        // Must come before the casts below, which rely on the class checked here.
        QVERIFY2(in_layout[i]->inherits(table[i].kind), table[i].name);
        // Comparing with a QString compares the characters; two plain char pointers would compare
        // addresses.
        const QString text = table[i].kind == QString("QPushButton")
                                 ? static_cast<QPushButton*>(in_layout[i])->text()
                                 : static_cast<QLabel*>(in_layout[i])->text();
        QCOMPARE(text, table[i].text);
    }
    QVERIFY(root.chosen().pdf_files.empty());
    QVERIFY(root.chosen().save_dir.empty());
}

void window_test::column_hangs_from_the_top_centred_with_its_spaces() {
    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QString fault = column_fault(root);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The whole column fits the initial window, with the last widget's space below it.
    QVERIFY(root.lbl_sponsored->geometry().bottom() + 20 < root.height());
    const std::vector<int> tops_before = [&] {
        std::vector<int> tops;
        for (QWidget* w : column_of(root)) {
            tops.push_back(w->y());
        }
        return tops;
    }();

    // Enlarged, the column stays at the top, centred; the spare height stays below it.
    root.resize(800, 600);
    // The resize and the new layout may arrive later through the event loop, so both are polled.
    // column_fault reads the geometry only once and needs them settled.
    QTRY_COMPARE(root.size(), QSize(800, 600));
    QTRY_VERIFY(std::abs(root.btn_convert->geometry().center().x() - 400) <= 1);
    fault = column_fault(root);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    std::vector<int> tops_after;
    for (QWidget* w : column_of(root)) {
        tops_after.push_back(w->y());
    }
    QCOMPARE(tops_after, tops_before);
}

// Each row gives the dialog answers in the order of the clicks, then the label and list expected
// after the last one. An empty list stands for a cancelled dialog.
void window_test::file_choice_sets_the_label_data() {
    QTest::addColumn<QList<QStringList>>("answers");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("chosen");

    QTest::newRow("one file") << QList<QStringList>{{"/data/report.pdf"}} << "1 file(s) selected"
                              << QStringList{"/data/report.pdf"};
    QTest::newRow("twelve files") << QList<QStringList>{numbered_files(12)} << "12 file(s) selected"
                                  << numbered_files(12);
    QTest::newRow("cancel at once")
        << QList<QStringList>{{}} << "No file selected" << QStringList{};
    QTest::newRow("a cancel clears the choice")
        << QList<QStringList>{{"/data/a.pdf", "/data/b.pdf"}, {}} << "No file selected"
        << QStringList{};
    // The label says 2, not 5: the second answer replaces the first three files instead of adding
    // to them.
    QTest::newRow("a new choice replaces the list")
        << QList<QStringList>{{"/data/a.pdf", "/data/b.pdf", "/data/c.pdf"},
                              {"/other/d.pdf", "/other/e.pdf"}}
        << "2 file(s) selected" << QStringList{"/other/d.pdf", "/other/e.pdf"};
    // The names are deliberately unsorted, with non-ASCII letters and an upper-case ending, so
    // sorting or rewriting them would show.
    QTest::newRow("names kept as the dialog gave them")
        << QList<QStringList>{{"/data/Prüfung – März.PDF", "/data/b.pdf", "/data/a.pdf"}}
        << "3 file(s) selected"
        << QStringList{"/data/Prüfung – März.PDF", "/data/b.pdf", "/data/a.pdf"};
}

void window_test::file_choice_sets_the_label() {
    QFETCH(QList<QStringList>, answers);
    QFETCH(QString, label);
    QFETCH(QStringList, chosen);

    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    for (const QStringList& answer : answers) {
        // The answer has to be queued before the click, because click() runs the connected handler
        // before it returns.
        ui.file_answers.push_back(answer);
        root.btn_select_pdfs->click();
    }

    QCOMPARE(ui.unscripted, 0);
    QCOMPARE(ui.file_dialogs.size(), size_t(answers.size()));
    for (const auto& dialog : ui.file_dialogs) {
        QCOMPARE(dialog.parent, &root);
        QCOMPARE(dialog.title, QString("Select PDF Files"));
        QCOMPARE(dialog.filter, QString("PDF files (*.pdf)"));
    }
    // The file button must leave the directory side alone: no directory dialog, and its label
    // unchanged below.
    QVERIFY(ui.directory_dialogs.empty());
    QCOMPARE(root.lbl_selected_pdfs->text(), label);
    QCOMPARE(root.chosen().pdf_files, std_strings(chosen));
    QCOMPARE(root.lbl_save_directory->text(), QString("No directory selected"));
}

// Built like the file rows, but an answer is a single path and an empty string stands for a
// cancel.
void window_test::directory_choice_sets_the_label_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("a directory") << QStringList{"/data/texts"} << "Save Directory: /data/texts"
                                 << "/data/texts";
    QTest::newRow("cancel at once") << QStringList{""} << "No directory selected"
                                    << "";
    QTest::newRow("a cancel clears the choice")
        << QStringList{"/data/texts", ""} << "No directory selected"
        << "";
    QTest::newRow("a new choice replaces it") << QStringList{"/data/texts", "/data/Übersetzungen"}
                                              << "Save Directory: /data/Übersetzungen"
                                              << "/data/Übersetzungen";
    QTest::newRow("markup-like name shown as it is")
        << QStringList{"<b>out</b>"} << "Save Directory: <b>out</b>"
        << "<b>out</b>";
}

void window_test::directory_choice_sets_the_label() {
    QFETCH(QStringList, answers);
    QFETCH(QString, label);
    QFETCH(QString, chosen);

    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    for (const QString& answer : answers) {
        ui.directory_answers.push_back(answer);
        root.btn_select_directory->click();
    }

    QCOMPARE(ui.unscripted, 0);
    QCOMPARE(ui.directory_dialogs.size(), size_t(answers.size()));
    for (const auto& dialog : ui.directory_dialogs) {
        QCOMPARE(dialog.parent, &root);
        QCOMPARE(dialog.title, QString("Select Directory to Save Text Files"));
    }
    QVERIFY(ui.file_dialogs.empty());
    QCOMPARE(root.lbl_save_directory->text(), label);
    // text() returns the same string whatever the format, so the comparison above cannot tell
    // whether "<b>out</b>" would be drawn as bold "out". Only the format shows that.
    QCOMPARE(root.lbl_save_directory->textFormat(), Qt::PlainText);
    QCOMPARE(QString::fromStdString(root.chosen().save_dir), chosen);
    QCOMPARE(root.lbl_selected_pdfs->text(), QString("No file selected"));
}

void window_test::a_long_directory_is_shown_whole_without_widening_the_window() {
    scripted_desktop ui;
    std::ostringstream console;
    main_window root(ui, console, no_text);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    // Thirty parts of 28 or 29 characters make a path of 860 characters, far wider than a 400 px
    // window.
    QString long_path;
    for (int i = 0; i < 30; ++i) {
        long_path += QString("/a rather long folder name %1").arg(i);
    }
    ui.directory_answers.push_back(long_path);
    root.btn_select_directory->click();
    // Lets pending layout work run first; otherwise the size check below could pass before the
    // longer label had any chance to widen the window.
    QCoreApplication::processEvents();
    QTRY_COMPARE(root.lbl_save_directory->text(), "Save Directory: " + long_path);

    // The label is not shortened; the window keeps its size and the text is cut at its edges.
    QCOMPARE(root.size(), QSize(400, 300));
    QCOMPARE(root.minimumSize(), QSize(0, 0));
    QTRY_VERIFY(root.lbl_save_directory->width() <= root.width());
    // The natural width exceeds the window while the actual width does not. column_fault would
    // report this label, so the places are checked one by one instead.
    QVERIFY(root.lbl_save_directory->sizeHint().width() > root.width());
    // The rest of the column keeps its places.
    QCOMPARE(root.btn_select_pdfs->y(), 10);
    // 200 is half of the unchanged width of 400.
    QVERIFY(std::abs(root.btn_convert->geometry().center().x() - 200) <= 1);
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because a Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(window_test)
#include "window_test.moc"
