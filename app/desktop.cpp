#include "app/desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace folivane::app {

QStringList qt_desktop::open_files(QWidget* parent, const QString& title, const QString& filter) {
    // No starting folder: the dialog's own default.
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

QString qt_desktop::choose_directory(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

void qt_desktop::show_message(message_kind kind, QWidget* parent, const QString& title,
                              const QString& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case message_kind::warning:
        icon = QMessageBox::Warning;
        break;
    case message_kind::error:
        icon = QMessageBox::Critical;
        break;
    case message_kind::information:
        icon = QMessageBox::Information;
        break;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Paths and the PDF reader's messages are shown as they are: a file named "<b>.pdf" must not
    // turn into markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> qt_desktop::ask_password(QWidget* parent, const QString& title,
                                                const QString& text) {
    bool ok = false;
    QString password = QInputDialog::getText(parent, title, text, QLineEdit::Password, QString(),
                                             &ok, Qt::WindowFlags(), Qt::ImhSensitiveData);
    if (!ok) {
        return std::nullopt;
    }
    return password;
}

void qt_desktop::open_url(const QUrl& url) {
    // Qt starts the desktop's launcher (xdg-open on X11, the shell API on Windows) directly,
    // never through a command line a shell would parse.
    QDesktopServices::openUrl(url);
}

} // namespace folivane::app
