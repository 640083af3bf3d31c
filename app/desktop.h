#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWidget;

namespace folivane::app {

// What the window asks of the desktop: the standard dialogs, message boxes and the web browser.
// The program uses the toolkit's own (qt_desktop); the widget tests script the user's answers
// and record what was shown.
class desktop {
public:
    enum class message_kind { warning, error, information };

    virtual ~desktop() = default;

    // The multi-file open dialog, modal to parent. Returns the chosen files' full paths in the
    // dialog's order, or nothing when the user cancels.
    virtual QStringList open_files(QWidget* parent, const QString& title,
                                   const QString& filter) = 0;
    // The directory chooser, modal to parent. Returns the chosen path, or "" on a cancel.
    virtual QString choose_directory(QWidget* parent, const QString& title) = 0;
    // A message box with one button, modal to parent; returns once the user has dismissed it.
    virtual void show_message(message_kind kind, QWidget* parent, const QString& title,
                              const QString& text) = 0;
    // Hands the address to the user's web browser; whether that worked is not looked at.
    virtual void open_url(const QUrl& url) = 0;
    // A box asking for a password, its input masked, modal to parent. Returns what was typed, or
    // nothing when the user cancels.
    virtual std::optional<QString> ask_password(QWidget* parent, const QString& title,
                                                const QString& text) = 0;
};

// The toolkit's dialogs, message boxes and browser launcher.
class qt_desktop final : public desktop {
public:
    QStringList open_files(QWidget* parent, const QString& title, const QString& filter) override;
    QString choose_directory(QWidget* parent, const QString& title) override;
    void show_message(message_kind kind, QWidget* parent, const QString& title,
                      const QString& text) override;
    void open_url(const QUrl& url) override;
    std::optional<QString> ask_password(QWidget* parent, const QString& title,
                                        const QString& text) override;
};

} // namespace folivane::app
