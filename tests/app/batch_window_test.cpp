// "Convert to Text": the batch's messages as boxes modal to the window, its console lines, and
// the busy cursor.

#include "app/conversion.h"
#include "app/main_window.h"
#include "scripted_desktop.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

using folivane::app::main_window;
using folivane::app::testing::choose;
using folivane::app::testing::read_all;
using folivane::app::testing::scripted_desktop;
using kind = folivane::app::desktop::message_kind;

namespace {

// Drives the main window through whole batches and checks everything the user would see of them.
// Each test builds a window over a scripted_desktop, gives it files and a directory through
// choose, clicks btn_convert, then reads the recorded boxes, the console stream and the files on
// disk. Tests of the window's own rules pass a lambda as the extractor; those that read real PDFs
// pass make_extractor with a cancel switch that the window gets too. The click returns when the
// batch is over, so results are checked right after it without waiting. The desktop and console
// are declared before the window because it keeps working on them until it is destroyed.
const QString fixtures = QStringLiteral(FOLIVANE_FIXTURES);

} // namespace

// QTestLib runs the private slots as tests, except that a slot ending in _data fills the table for
// the slot named without that ending. The two names must therefore change together.
class batch_window_test : public QObject {
    Q_OBJECT

private slots:
    void a_missing_choice_gives_one_warning_data();
    void a_missing_choice_gives_one_warning();
    void a_broken_pdf_gives_an_error_box_and_the_batch_goes_on();
    void the_busy_cursor_is_up_while_converting_and_never_over_a_box();
    void a_pdf_named_like_its_text_file_is_kept();
    void two_pdfs_of_one_name_keep_the_first_text();
    void a_scanned_pdf_comes_out_as_text();
    void a_locked_pdf_asks_for_its_password_data();
    void a_locked_pdf_asks_for_its_password();
};

// A row gives the choice and the one box it must bring up. With both choices missing the files are
// asked for first, so the directory warning needs a row that has files.
void batch_window_test::a_missing_choice_gives_one_warning_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString no_file = "No file selected";
    const QString no_file_text = "Please select at least one PDF file.";
    QTest::newRow("nothing chosen: the files first")
        << QStringList{} << "" << no_file << no_file_text;
    QTest::newRow("only a directory") << QStringList{} << "/data/out" << no_file << no_file_text;
    QTest::newRow("only files") << QStringList{"/data/a.pdf"} << ""
                                << "No directory selected"
                                << "Please select a directory to save the text files.";
}

// The extractor counts its calls, so a count of zero together with an empty console shows that the
// batch ended at the warning and began no file.
void batch_window_test::a_missing_choice_gives_one_warning() {
    // QFETCH declares a local variable from the current row; its type and name must match an
    // addColumn call in the _data slot.
    QFETCH(QStringList, files);
    QFETCH(QString, dir);
    QFETCH(QString, title);
    QFETCH(QString, text);

    scripted_desktop ui;
    std::ostringstream console;
    int extracted = 0;
    main_window root(ui, console, [&](const std::string&) {
        ++extracted;
        return std::string();
    });
    choose(root, ui, files, dir);
    root.btn_convert->click();

    // A failed QCOMPARE leaves the test, so front() below is reached only when there is a box. The
    // exact count also rules out a closing "Done" box after the warning.
    QCOMPARE(ui.messages.size(), size_t(1));
    const auto& box = ui.messages.front();
    QCOMPARE(box.kind, kind::warning);
    QCOMPARE(box.parent, &root);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    QCOMPARE(extracted, 0);
    QCOMPARE(console.str(), std::string());
}

// Two PDFs of one name from different folders: the second gets an error box naming the first,
// whose text stays.
void batch_window_test::two_pdfs_of_one_name_keep_the_first_text() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.path() + "/a/x.pdf";
    const QString second = dir.path() + "/b/x.pdf";
    // QFile::copy does not create folders, so these must exist before the fixtures are copied in.
    QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b") &&
            QDir(dir.path()).mkpath("out"));
    // The two inputs hold different documents, so the text found in x.txt at the end tells which
    // of them wrote it.
    QVERIFY(QFile::copy(fixtures + "/hello.pdf", first));
    QVERIFY(QFile::copy(fixtures + "/twelve-pages.pdf", second));

    scripted_desktop ui;
    std::ostringstream console;
    // The extractor and the window are handed the same switch, so both refer to one cancel state.
    const auto cancel = std::make_shared<folivane::worker::cancel_switch>();
    main_window root(ui, console, folivane::app::make_extractor(cancel), cancel);
    choose(root, ui, {first, second}, dir.path() + "/out");
    root.btn_convert->click();

    const QString txt = dir.path() + "/out/x.txt";
    // The first file succeeds and brings up no box of its own: one box is the second file's error,
    // the other the closing message.
    QCOMPARE(ui.messages.size(), size_t(2));
    QCOMPARE(ui.messages[0].kind, kind::error);
    QCOMPARE(ui.messages[0].text, "Error converting " + second + ": its text file " + txt +
                                      " was already written for " + first +
                                      " in this batch; nothing was written");
    QCOMPARE(ui.messages[1].kind, kind::information);
    // The whole console is compared, so a "Converted" line for the refused second file would fail
    // here.
    QCOMPARE(console.str(), ("Converted " + first + " to " + txt + "\n").toStdString());
    QCOMPARE(read_all(txt), QByteArray("\n--- Page 1 ---\nHello, world.\nSecond line.\n\n"));
}

// The broken file goes first, so the text and console line of the good one prove that the batch
// went on after the failure.
void batch_window_test::a_broken_pdf_gives_an_error_box_and_the_batch_goes_on() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString good = fixtures + "/hello.pdf";
    const QString broken = fixtures + "/not-a-pdf.pdf";

    scripted_desktop ui;
    std::ostringstream console;
    const auto cancel = std::make_shared<folivane::worker::cancel_switch>();
    main_window root(ui, console, folivane::app::make_extractor(cancel), cancel);
    choose(root, ui, {broken, good}, out.path());
    root.btn_convert->click();

    QCOMPARE(ui.messages.size(), size_t(2));
    const auto& error = ui.messages[0];
    QCOMPARE(error.kind, kind::error);
    QCOMPARE(error.parent, &root);
    QCOMPARE(error.title, QString("Error"));
    const QString prefix = "Error converting " + broken + ": ";
    // The wording after the prefix comes from the reader and is not fixed here; the next check
    // asks only that there is some.
    QVERIFY2(error.text.startsWith(prefix), qPrintable(error.text));
    QVERIFY2(error.text.size() > prefix.size(), "the reader's message is missing");
    // The closing box is the same after a failure: still an information box, with no count of
    // failed files.
    const auto& done = ui.messages[1];
    QCOMPARE(done.kind, kind::information);
    QCOMPARE(done.parent, &root);
    QCOMPARE(done.title, QString("Done"));
    QCOMPARE(done.text, QString("PDF to Text conversion completed."));

    const QString txt = out.path() + "/hello.txt";
    QCOMPARE(console.str(), ("Converted " + good + " to " + txt + "\n").toStdString());
    QCOMPARE(read_all(txt), QByteArray("\n--- Page 1 ---\nHello, world.\nSecond line.\n\n"));
    // A failed file leaves no text file behind, not even an empty one.
    QVERIFY(!QFile::exists(out.path() + "/not-a-pdf.txt"));

    // The choice stays, so the same batch can run again.
    QCOMPARE(root.chosen().pdf_files,
             (std::vector<std::string>{broken.toStdString(), good.toStdString()}));
    QCOMPARE(root.lbl_selected_pdfs->text(), QString("2 file(s) selected"));
    QCOMPARE(root.lbl_save_directory->text(), "Save Directory: " + out.path());
}

// The extractor notes at each call whether the wait cursor is up, and throws for a path containing
// "fails". Of the three files the first and last fail, so the cursor must come back after the
// first error box for works.pdf to be read under it.
void batch_window_test::the_busy_cursor_is_up_while_converting_and_never_over_a_box() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    scripted_desktop ui;
    std::ostringstream console;
    std::vector<bool> busy_while_extracting;
    main_window root(ui, console, [&](const std::string& path) -> std::string {
        // overrideCursor() returns null when no override is set, so the pointer is tested before
        // its shape is read.
        const QCursor* cursor = QApplication::overrideCursor();
        busy_while_extracting.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        if (path.find("fails") != std::string::npos) {
            // The exception's message must appear word for word after the path in the error box.
            throw std::runtime_error("cannot read it");
        }
        return "\n--- Page 1 ---\ntext\n";
    });
    choose(root, ui, {"/data/fails.pdf", "/data/works.pdf", "/data/fails too.pdf"}, out.path());

    QVERIFY(QApplication::overrideCursor() == nullptr);
    root.btn_convert->click();

    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators of macro arguments.
    QCOMPARE(busy_while_extracting, (std::vector<bool>{true, true, true}));
    // Two failures and the closing message make three; works.pdf adds no box.
    QCOMPARE(ui.messages.size(), size_t(3));
    QCOMPARE(ui.messages[0].text, QString("Error converting /data/fails.pdf: cannot read it"));
    QCOMPARE(ui.messages[1].text, QString("Error converting /data/fails too.pdf: cannot read it"));
    QCOMPARE(ui.messages[2].title, QString("Done"));
    for (const auto& box : ui.messages) {
        QVERIFY2(!box.busy_cursor, qPrintable(box.title));
    }
    // Qt keeps override cursors on a stack for the whole application, so one set without a
    // matching restore would still be here and would spill into the next test.
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // A warning shows no busy cursor either, and leaves none behind.
    scripted_desktop ui2;
    main_window empty(ui2, console, [](const std::string&) { return std::string(); });
    empty.btn_convert->click();
    QCOMPARE(ui2.messages.size(), size_t(1));
    QVERIFY(!ui2.messages[0].busy_cursor);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// The input is a PDF called x.txt in the very directory the texts go to. Its text file would be
// x.txt again, the same path, so the conversion must be refused before anything is written.
void batch_window_test::a_pdf_named_like_its_text_file_is_kept() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.path() + "/x.txt";
    QVERIFY(QFile::copy(fixtures + "/hello.pdf", input));
    // The bytes are taken before the batch runs, so the last check can show that the input was
    // left as it was.
    const QByteArray pdf = read_all(input);

    scripted_desktop ui;
    std::ostringstream console;
    const auto cancel = std::make_shared<folivane::worker::cancel_switch>();
    main_window root(ui, console, folivane::app::make_extractor(cancel), cancel);
    // The closing slash makes the directory's spelling differ from the input's folder; the refusal
    // must not depend on the two being spelled alike.
    choose(root, ui, {input}, dir.path() + "/");
    root.btn_convert->click();

    QCOMPARE(ui.messages.size(), size_t(2));
    QCOMPARE(ui.messages[0].kind, kind::error);
    const QString prefix = "Error converting " + input + ": its text file ";
    QVERIFY2(ui.messages[0].text.startsWith(prefix), qPrintable(ui.messages[0].text));
    QVERIFY2(ui.messages[0].text.contains("would replace the PDF itself"),
             qPrintable(ui.messages[0].text));
    QCOMPARE(ui.messages[1].title, QString("Done"));
    QCOMPARE(console.str(), std::string());
    QCOMPARE(read_all(input), pdf);
}

// The three pages cover different cases: the first has a text layer, the second must yield the
// text of a letter, and the third gives its heading and nothing more.
void batch_window_test::a_scanned_pdf_comes_out_as_text() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString scan = fixtures + "/mixed-scan.pdf";
    scripted_desktop ui;
    std::ostringstream console;
    const auto cancel = std::make_shared<folivane::worker::cancel_switch>();
    main_window root(ui, console, folivane::app::make_extractor(cancel), cancel);
    choose(root, ui, {scan}, out.path());
    root.btn_convert->click();

    QCOMPARE(ui.messages.size(), size_t(1));
    QCOMPARE(ui.messages[0].text, QString("PDF to Text conversion completed."));
    const QByteArray text = read_all(out.path() + "/mixed-scan.txt");
    // Each page is a newline, its heading line and its text. Page 1's text ends with two newlines
    // and page 2's heading starts with another, hence three in a row.
    QVERIFY2(text.startsWith("\n--- Page 1 ---\nThis page has a text layer.\n\n\n--- Page 2 ---\n"
                             "Dear Customer,\n"),
             text.constData());
    // Page 2 is checked by its opening line and this sentence, so differences elsewhere in its
    // text do not fail the test.
    QVERIFY2(text.contains("\nThe parcel will arrive within five working days.\n"),
             text.constData());
    QVERIFY2(text.endsWith("\n--- Page 3 ---\n"), text.constData());
}

using answers = QList<std::optional<QString>>;
// Test columns are stored as QVariant, which needs the type registered. In the list a string is
// what the user types and nullopt is Cancel.
Q_DECLARE_METATYPE(answers)

void batch_window_test::a_locked_pdf_asks_for_its_password_data() {
    // The reason expected depends on how the asking ended: Cancel gives the "cannot be opened
    // without it" message even after a wrong attempt, while three wrong answers give the "does not
    // open" one.
    QTest::addColumn<answers>("typed");
    QTest::addColumn<QString>("error"); // the error box's reason, "" for none

    const QString locked =
        "the document is protected by a password and cannot be opened without it";
    const QString wrong = "the password given does not open the document";
    // user-password.pdf opens with "baz" (the user's) or "foo" (the owner's).
    QTest::newRow("right at once") << answers{"baz"} << "";
    QTest::newRow("the owner's") << answers{"foo"} << "";
    QTest::newRow("wrong, then right") << answers{"bar", "", "baz"} << "";
    QTest::newRow("cancel") << answers{std::nullopt} << locked;
    QTest::newRow("wrong, then cancel") << answers{"bar", std::nullopt} << locked;
    QTest::newRow("wrong three times") << answers{"bar", "qux", "quux"} << wrong;
}

// A locked PDF brings up a password box naming it, modal to the window, with the busy cursor and
// the progress dialog out of the way; a wrong password asks again saying so, three times at
// most. Cancel leaves the file failed as before and the batch goes on.
void batch_window_test::a_locked_pdf_asks_for_its_password() {
    QFETCH(answers, typed);
    QFETCH(QString, error);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString locked = fixtures + "/user-password.pdf";
    const QString owner_only = fixtures + "/owner-password-only.pdf";
    const QString good = fixtures + "/hello.pdf";

    scripted_desktop ui;
    // The answers must be in place before the click, since the password boxes come up while it
    // runs.
    ui.password_answers.assign(typed.begin(), typed.end());
    std::ostringstream console;
    const auto cancel = std::make_shared<folivane::worker::cancel_switch>();
    main_window root(ui, console, folivane::app::make_extractor(cancel), cancel);
    // The locked file stands between two that must convert without a question: the PDF with only
    // an owner password before it, and a plain one after it to show that the batch goes on.
    choose(root, ui, {owner_only, locked, good}, out.path());
    root.btn_convert->click();

    QCOMPARE(ui.unscripted, 0);
    // No answer is left over and there are as many boxes as answers. So "right at once" must stop
    // at one box and "wrong three times" at three.
    QVERIFY(ui.password_answers.empty());
    QCOMPARE(ui.password_boxes.size(), size_t(typed.size()));
    for (size_t i = 0; i < ui.password_boxes.size(); ++i) {
        const auto& box = ui.password_boxes[i];
        QCOMPARE(box.parent, &root);
        QCOMPARE(box.title, QString("Password"));
        // Naming the locked file in each box also shows that the PDF with only an owner password
        // never asked.
        QVERIFY2(box.text.contains(locked), qPrintable(box.text));
        // A second or third box comes only after a wrong answer, so from index 1 on the text must
        // begin this way, and the first box must not.
        QCOMPARE(box.text.startsWith("The password was wrong."), i > 0);
        QVERIFY(!box.busy_cursor);
        QVERIFY(!box.progress_shown);
    }

    // A file opened in the end counts as a plain success: after "wrong, then right" there is just
    // the closing box. Otherwise the error box comes before it.
    QCOMPARE(ui.messages.size(), size_t(error.isEmpty() ? 1 : 2));
    if (!error.isEmpty()) {
        QCOMPARE(ui.messages[0].kind, kind::error);
        QCOMPARE(ui.messages[0].text, "Error converting " + locked + ": " + error);
    }
    QCOMPARE(ui.messages.back().text, QString("PDF to Text conversion completed."));
    QCOMPARE(QFile::exists(out.path() + "/user-password.txt"), error.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(read_all(out.path() + "/user-password.txt"),
                 QByteArray("\n--- Page 1 ---\nSecret!\n\n"));
    }
    QVERIFY(QFile::exists(out.path() + "/owner-password-only.txt"));
    QVERIFY(QFile::exists(out.path() + "/hello.txt"));
    // Nothing the user typed shows up anywhere.
    for (const auto& message : ui.messages) {
        // Cancelled and empty answers are skipped: there is nothing to look for in the one, and
        // contains() is true of an empty string in any text.
        for (const auto& answer : typed) {
            QVERIFY(!answer || answer->isEmpty() || !message.text.contains(*answer));
        }
    }
}

// QTEST_MAIN creates the QApplication that the windows and the override cursor need. The moc
// output is included below it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(batch_window_test)
#include "batch_window_test.moc"
