#include "conversion.h"

#include "convert/page_text.h"
#include "desktop.h"

#include <QApplication>
#include <QString>

#include <string>
#include <string_view>

namespace folivane::app {

namespace {

QString qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The wait cursor over the whole application while it is shown; restored on every way out.
class busy_cursor {
public:
    busy_cursor() { show(); }
    ~busy_cursor() { hide(); }
    busy_cursor(const busy_cursor&) = delete;
    busy_cursor& operator=(const busy_cursor&) = delete;

    void show() {
        if (!shown_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            shown_ = true;
        }
    }
    void hide() {
        if (shown_) {
            QApplication::restoreOverrideCursor();
            shown_ = false;
        }
    }

private:
    bool shown_ = false;
};

class message_box_reporter final : public convert::reporter {
public:
    message_box_reporter(desktop& ui, QWidget* root, busy_cursor& busy)
        : ui_(ui), root_(root), busy_(busy) {}

    void warning(std::string_view title, std::string_view message) override {
        show(desktop::message_kind::warning, title, message);
    }
    void error(std::string_view title, std::string_view message) override {
        show(desktop::message_kind::error, title, message);
    }
    void information(std::string_view title, std::string_view message) override {
        show(desktop::message_kind::information, title, message);
    }

private:
    void show(desktop::message_kind kind, std::string_view title, std::string_view message) {
        // The user is being asked to read and press OK, not to wait.
        busy_.hide();
        ui_.show_message(kind, root_, qstring(title), qstring(message));
        busy_.show();
    }

    desktop& ui_;
    QWidget* root_;
    busy_cursor& busy_;
};

} // namespace

convert::extractor make_extractor() {
    return [](const std::string& pdf_path) {
        return convert::pdf_to_text_with_jobs(pdf_path, convert::default_jobs());
    };
}

void convert_pdfs_to_text(desktop& ui, QWidget* root, const convert::selection& chosen,
                          std::ostream& console, const convert::extractor& extract) {
    busy_cursor busy;
    message_box_reporter report(ui, root, busy);
    convert::convert_pdfs_to_text(chosen, report, console, extract);
}

} // namespace folivane::app
