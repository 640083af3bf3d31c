#pragma once

// A desktop for widget tests: it gives the answers a test scripted for the dialogs and records
// every dialog, message box and browser launch the window asked for.

#include "app/desktop.h"
#include "app/main_window.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <optional>
#include <vector>

namespace folivane::app::testing {

class scripted_desktop final : public desktop {
public:
    struct dialog {
        QWidget* parent;
        QString title;
        QString filter; // file dialogs only
    };
    struct message {
        message_kind kind;
        QWidget* parent;
        QString title;
        QString text;
        bool busy_cursor;    // whether the wait cursor was up while the box was shown
        bool progress_shown; // whether a progress dialog was on screen beside the box
    };

    // What the user answers in the next dialogs, in order; an empty answer is a cancel.
    std::deque<QStringList> file_answers;
    std::deque<QString> directory_answers;
    // What the user types in the next password boxes; nothing is a cancel.
    std::deque<std::optional<QString>> password_answers;
    std::vector<message> password_boxes; // kind is unused

    std::vector<dialog> file_dialogs;
    std::vector<dialog> directory_dialogs;
    std::vector<message> messages;
    std::vector<QUrl> opened;
    // Dialogs asked for with no answer scripted: a test that gets here went wrong.
    int unscripted = 0;

    QStringList open_files(QWidget* parent, const QString& title, const QString& filter) override {
        file_dialogs.push_back({parent, title, filter});
        if (file_answers.empty()) {
            ++unscripted;
            return {};
        }
        QStringList answer = file_answers.front();
        file_answers.pop_front();
        return answer;
    }

    QString choose_directory(QWidget* parent, const QString& title) override {
        directory_dialogs.push_back({parent, title, {}});
        if (directory_answers.empty()) {
            ++unscripted;
            return {};
        }
        QString answer = directory_answers.front();
        directory_answers.pop_front();
        return answer;
    }

    void show_message(message_kind kind, QWidget* parent, const QString& title,
                      const QString& text) override {
        messages.push_back({kind, parent, title, text, busy_cursor(), progress_shown()});
    }

    static bool busy_cursor() {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
    }
    static bool progress_shown() {
        bool shown = false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            shown =
                shown || (window->isVisible() && qobject_cast<QProgressDialog*>(window) != nullptr);
        }
        return shown;
    }

    void open_url(const QUrl& url) override { opened.push_back(url); }

    std::optional<QString> ask_password(QWidget* parent, const QString& title,
                                        const QString& text) override {
        password_boxes.push_back(
            {message_kind::information, parent, title, text, busy_cursor(), progress_shown()});
        if (password_answers.empty()) {
            ++unscripted;
            return std::nullopt;
        }
        const bool cancelled = !password_answers.front().has_value();
        const QString typed = password_answers.front().value_or(QString());
        password_answers.pop_front();
        if (cancelled) {
            return std::nullopt;
        }
        return typed;
    }
};

// Chooses files and a directory through the scripted dialogs, as the user would.
inline void choose(main_window& root, scripted_desktop& ui, const QStringList& files,
                   const QString& dir) {
    ui.file_answers.push_back(files);
    root.btn_select_pdfs->click();
    ui.directory_answers.push_back(dir);
    root.btn_select_directory->click();
}

// A file's bytes, or nothing if it cannot be read.
inline QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

} // namespace folivane::app::testing
