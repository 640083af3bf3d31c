// The toolkit's own dialogs and message boxes as the window uses them: titles, filter, texts,
// one button, modal to the window. The user's part is played by a timer that finds the open
// dialog and answers it.

#include "app/desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using folivane::app::qt_desktop;
using kind = folivane::app::desktop::message_kind;

namespace {

// Calls answer with the first modal dialog of type T once it is up.
template <typename T> void when_shown(std::function<void(T*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            dialog != nullptr && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// Types into the dialog's file-name field, as a user may: the field takes full paths, several
// of them in double quotes. (Choosing in the file list would depend on when the dialog has read
// the folder.)
void type_file_names(QFileDialog* dialog, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(field != nullptr);
    field->setText(text);
}

} // namespace

class qt_desktop_test : public QObject {
    Q_OBJECT

private slots:
    void message_boxes_have_one_button_and_plain_text_data();
    void message_boxes_have_one_button_and_plain_text();
    void the_file_dialog_offers_pdfs_only();
    void the_directory_chooser_returns_the_folder_or_nothing();
    void the_password_box_masks_the_input_and_returns_it_or_nothing();
};

// The password box: modal to the window, its text and title as given, the input masked; OK
// gives what was typed (an empty password too), Cancel gives nothing.
void qt_desktop_test::the_password_box_masks_the_input_and_returns_it_or_nothing() {
    QWidget root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    qt_desktop desktop;
    for (const bool ok : {true, false}) {
        for (const QString& typed : {QString("s3cret wörd"), QString()}) {
            bool masked = false;
            QWidget* parent = nullptr;
            QString title, text;
            when_shown<QInputDialog>([&](QInputDialog* dialog) {
                auto* field = dialog->findChild<QLineEdit*>();
                QVERIFY(field != nullptr);
                masked = field->echoMode() == QLineEdit::Password;
                parent = dialog->parentWidget();
                title = dialog->windowTitle();
                text = dialog->labelText();
                field->setText(typed);
                ok ? dialog->accept() : dialog->reject();
            });
            const auto answer = desktop.ask_password(&root, "Password", "x.pdf is locked");
            QVERIFY(masked);
            QCOMPARE(parent, &root);
            QCOMPARE(title, QString("Password"));
            QCOMPARE(text, QString("x.pdf is locked"));
            QCOMPARE(answer.has_value(), ok);
            if (ok) {
                QCOMPARE(*answer, typed);
            }
        }
    }
}

void qt_desktop_test::message_boxes_have_one_button_and_plain_text_data() {
    QTest::addColumn<kind>("box_kind");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("warning") << kind::warning << QMessageBox::Warning;
    QTest::newRow("error") << kind::error << QMessageBox::Critical;
    QTest::newRow("information") << kind::information << QMessageBox::Information;
}

void qt_desktop_test::message_boxes_have_one_button_and_plain_text() {
    QFETCH(kind, box_kind);
    QFETCH(QMessageBox::Icon, icon);

    QWidget root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    struct seen {
        bool shown = false;
        QMessageBox::Icon icon{};
        QString title, text;
        Qt::TextFormat format{};
        qsizetype buttons = 0;
        QWidget* parent = nullptr;
        bool modal = false;
    } box;
    when_shown<QMessageBox>([&](QMessageBox* shown) {
        box = {true,
               shown->icon(),
               shown->windowTitle(),
               shown->text(),
               shown->textFormat(),
               shown->buttons().size(),
               shown->parentWidget(),
               shown->isModal()};
        shown->buttons().front()->click();
    });
    // A file name that looks like markup is shown as it is.
    const QString text = "Error converting /data/<b>bold</b> & co.pdf: a message";
    qt_desktop().show_message(box_kind, &root, "A title", text);

    QVERIFY(box.shown);
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.title, QString("A title"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.buttons, qsizetype(1));
    QCOMPARE(box.parent, &root);
    QVERIFY(box.modal);
}

void qt_desktop_test::the_file_dialog_offers_pdfs_only() {
    QWidget root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"b.pdf", "a.pdf", "notes.txt"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QStringList filters;
    QString title;
    QFileDialog::FileMode mode{};
    QWidget* parent = nullptr;
    bool modal = false;
    when_shown<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        mode = dialog->fileMode();
        parent = dialog->parentWidget();
        modal = dialog->isModal();
        type_file_names(dialog,
                        '"' + dir.filePath("b.pdf") + "\" \"" + dir.filePath("a.pdf") + '"');
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    });
    const QStringList chosen =
        qt_desktop().open_files(&root, "Select PDF Files", "PDF files (*.pdf)");

    QCOMPARE(title, QString("Select PDF Files"));
    QCOMPARE(filters, QStringList{"PDF files (*.pdf)"});
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    QCOMPARE(parent, &root);
    QVERIFY(modal);
    QCOMPARE(chosen, (QStringList{dir.filePath("b.pdf"), dir.filePath("a.pdf")}));

    when_shown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(qt_desktop().open_files(&root, "Select PDF Files", "PDF files (*.pdf)"),
             QStringList{});
}

void qt_desktop_test::the_directory_chooser_returns_the_folder_or_nothing() {
    QWidget root;
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("texts"));

    QString title;
    QFileDialog::FileMode mode{};
    QWidget* parent = nullptr;
    when_shown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        mode = dialog->fileMode();
        parent = dialog->parentWidget();
        type_file_names(dialog, dir.filePath("texts"));
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    });
    const QString chosen =
        qt_desktop().choose_directory(&root, "Select Directory to Save Text Files");
    QCOMPARE(title, QString("Select Directory to Save Text Files"));
    QCOMPARE(mode, QFileDialog::Directory);
    QCOMPARE(parent, &root);
    QCOMPARE(chosen, dir.filePath("texts"));

    when_shown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(qt_desktop().choose_directory(&root, "Select Directory to Save Text Files"),
             QString());
}

QTEST_MAIN(qt_desktop_test)
#include "qt_desktop_test.moc"
