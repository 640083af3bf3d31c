#include "app/conversion.h"

#include "app/desktop.h"
#include "convert/batch/jobs.h"
#include "convert/files/output_path.h"
#include "convert/ocr/languages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QProgressBar>
#include <QProgressDialog>
#include <QString>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
            QApplication::setOverrideCursor(shape_);
            shown_ = true;
        }
    }
    void hide() {
        if (shown_) {
            QApplication::restoreOverrideCursor();
            shown_ = false;
        }
    }
    // The wait cursor says "nothing to click"; once the progress dialog offers Cancel, the arrow
    // with the busy sign says "working, but you may click".
    void set_shape(Qt::CursorShape shape) {
        shape_ = shape;
        if (shown_) {
            QApplication::changeOverrideCursor(shape_);
        }
    }

private:
    Qt::CursorShape shape_ = Qt::WaitCursor;
    bool shown_ = false;
};

// Drops what the user does to the main window while a batch runs. Waiting for a worker keeps
// the application's events flowing (so the window paints and the progress dialog's Cancel
// works), and before the modal dialog appears nothing else would keep a click on "Convert to
// Text" from starting a second batch, or a new choice from replacing the files being converted.
// Greying the window out instead would make every batch flicker; the boxes and the progress
// dialog are windows of their own and stay usable.
class input_guard final : public QObject {
public:
    explicit input_guard(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~input_guard() override { qApp->removeEventFilter(this); }
    input_guard(const input_guard&) = delete;
    input_guard& operator=(const input_guard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!is_input(event->type()) || !belongs_to_root(watched)) {
            return false;
        }
        // Closing the window would end the program in the middle of writing the files.
        event->ignore();
        return true;
    }

private:
    static bool is_input(QEvent::Type type) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }

    bool belongs_to_root(QObject* watched) const {
        if (root_ == nullptr) {
            return false;
        }
        if (watched->isWidgetType()) {
            return static_cast<QWidget*>(watched)->window() == root_;
        }
        return watched->isWindowType() && watched == root_->windowHandle();
    }

    QWidget* root_;
};

// Keeps a window centred on another whenever it is shown or changes size. A progress dialog grows
// with its label, to the right and down from where it was put; without this it would soon stand
// half outside the window it belongs to.
class centred_on final : public QObject {
public:
    centred_on(QWidget& window, QWidget* over) : window_(window), over_(over) {
        window_.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        const bool moved = event->type() == QEvent::Show || event->type() == QEvent::Resize;
        if (over_ != nullptr && moved) {
            QRect frame = window_.frameGeometry();
            frame.moveCenter(over_->frameGeometry().center());
            window_.move(frame.topLeft());
        }
        return false;
    }

private:
    QWidget& window_;
    QWidget* over_;
};

// The progress dialog of one batch. It appears once the batch has run for a second (a short batch
// never shows it), modal to the main window and centred on it, and steps aside while a message box
// is up so that the boxes come in their order, each modal to the main window. Its bar moves with
// the pages of the file being read, as far as its worker tells them: a batch of one long scan
// would otherwise stand still for an hour.
class batch_progress {
public:
    batch_progress(QWidget* root, int total, busy_cursor& busy, worker::cancel_switch& cancel)
        : root_(root), total_(total),
          // A thousand steps a file, fewer only where the bar's range could not hold them.
          units_per_file_(
              std::clamp(std::numeric_limits<int>::max() / std::max(total, 1), 1, 1000)),
          busy_(busy), dialog_(root), bar_(new QProgressBar(&dialog_)), centred_(dialog_, root) {
        dialog_.setWindowTitle(QStringLiteral("Converting"));
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setBar(bar_);
        dialog_.setCancelButtonText(QStringLiteral("Cancel"));
        // Shown by our own timer only: stop the dialog's own timer and keep away from
        // setValue(), which would show it on a guess of the remaining time and run the event
        // loop from inside the batch.
        dialog_.reset();
        bar_->setRange(0, total_ * units_per_file_);
        bar_->setValue(0);
        // Closing the dialog or pressing Escape cancels too; the dialog hides itself.
        QObject::connect(&dialog_, &QProgressDialog::canceled, &dialog_,
                         [&cancel] { cancel.cancel(); });
        appear_.setSingleShot(true);
        QObject::connect(&appear_, &QTimer::timeout, &dialog_, [this] {
            due_ = true;
            show_if_due();
        });
    }
    batch_progress(const batch_progress&) = delete;
    batch_progress& operator=(const batch_progress&) = delete;

    // The batch turns to its file number n (from 1); the clock starts with the first.
    void file_started(int n, std::string_view pdf_path) {
        if (n == 1) {
            appear_.start(std::chrono::seconds(1));
        }
        file_number_ = n;
        file_label_ = QStringLiteral("Converting %1 of %2: ").arg(n).arg(total_);
        file_name_ = qstring(convert::file_name_of(pdf_path));
        dialog_.setLabelText(label_text({}));
        bar_->setValue((n - 1) * units_per_file_);
        file_clock_.start();
    }

    // The worker has read pages_done of the current file's page_count pages: the bar takes the
    // share of the file read. A file that takes long (a scan, read by OCR at about a second a
    // page) must not look stuck either: past a second, the label says which page is being read.
    void pages_read(int pages_done, int page_count) {
        if (page_count < 1 || file_number_ < 1) {
            return;
        }
        const long long share = static_cast<long long>(units_per_file_) *
                                std::clamp(pages_done, 0, page_count) / page_count;
        bar_->setValue((file_number_ - 1) * units_per_file_ + static_cast<int>(share));
        if (file_clock_.elapsed() < 1000) {
            return;
        }
        const int reading = std::min(pages_done + 1, page_count);
        dialog_.setLabelText(
            label_text(QStringLiteral(", page %1 of %2").arg(reading).arg(page_count)));
    }

    void box_opens() {
        box_open_ = true;
        dialog_.hide();
    }
    void box_closed() {
        box_open_ = false;
        show_if_due();
    }

    // The batch is over: nothing shows any more.
    void finish() {
        appear_.stop();
        due_ = false;
        dialog_.hide();
        busy_.set_shape(Qt::WaitCursor);
    }

private:
    // The label for the current file, with the file's name shortened in the middle where the
    // whole would make the dialog wider than the main window.
    QString label_text(const QString& after_name) const {
        QString name = file_name_;
        if (root_ != nullptr) {
            const QStyle* style = dialog_.style();
            const int margins = style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &dialog_) +
                                style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &dialog_);
            const QFontMetrics metrics(dialog_.font());
            const int room =
                root_->width() - margins - metrics.horizontalAdvance(file_label_ + after_name);
            // A window too narrow for anything still shows the start and the end of the name.
            name = metrics.elidedText(name, Qt::ElideMiddle,
                                      std::max(room, 10 * metrics.averageCharWidth()));
        }
        return file_label_ + name + after_name;
    }

    void show_if_due() {
        if (due_ && !box_open_ && !dialog_.wasCanceled()) {
            busy_.set_shape(Qt::BusyCursor);
            dialog_.show();
        }
    }

    QWidget* root_;
    int total_;
    int units_per_file_; // of the bar's range
    int file_number_ = 0;
    QString file_label_; // "Converting 2 of 3: "
    QString file_name_;
    QElapsedTimer file_clock_;
    busy_cursor& busy_;
    QProgressDialog dialog_;
    QProgressBar* bar_; // owned by dialog_
    centred_on centred_;
    QTimer appear_;
    bool due_ = false;
    bool box_open_ = false;
};

class message_box_reporter final : public convert::reporter {
public:
    message_box_reporter(desktop& ui, QWidget* root, busy_cursor& busy, batch_progress& progress)
        : ui_(ui), root_(root), busy_(busy), progress_(progress) {}

    // A warning or the information box ends the batch: the progress dialog goes for good.
    void warning(std::string_view title, std::string_view message) override {
        progress_.finish();
        show(desktop::message_kind::warning, title, message);
    }
    void error(std::string_view title, std::string_view message) override {
        ++errors_;
        show(desktop::message_kind::error, title, message);
    }
    void information(std::string_view title, std::string_view message) override {
        progress_.finish();
        show(desktop::message_kind::information, title, message);
    }

    int errors() const { return errors_; }

    // The password box, in turn with the other boxes.
    std::optional<QString> ask_password(const QString& text) {
        std::optional<QString> password;
        with_box_up([&] { password = ui_.ask_password(root_, QStringLiteral("Password"), text); });
        return password;
    }

private:
    void show(desktop::message_kind kind, std::string_view title, std::string_view message) {
        with_box_up([&] { ui_.show_message(kind, root_, qstring(title), qstring(message)); });
    }

    template <typename box> void with_box_up(box shown) {
        // The user is being asked to read and answer, not to wait.
        progress_.box_opens();
        busy_.hide();
        shown();
        busy_.show();
        progress_.box_closed();
    }

    desktop& ui_;
    QWidget* root_;
    busy_cursor& busy_;
    batch_progress& progress_;
    int errors_ = 0;
};

// Resets the switch on every way out, so the next batch starts uncancelled.
class reset_on_exit {
public:
    explicit reset_on_exit(worker::cancel_switch& cancel) : cancel_(cancel) {}
    ~reset_on_exit() { cancel_.reset(); }
    reset_on_exit(const reset_on_exit&) = delete;
    reset_on_exit& operator=(const reset_on_exit&) = delete;

private:
    worker::cancel_switch& cancel_;
};

// The progress dialog of the batch that runs now, if any. The window runs one batch at a time and
// reads its files on its own thread, where the worker's progress arrives too.
batch_progress* running_batch = nullptr;

class running_batch_scope {
public:
    explicit running_batch_scope(batch_progress& progress) { running_batch = &progress; }
    ~running_batch_scope() { running_batch = nullptr; }
    running_batch_scope(const running_batch_scope&) = delete;
    running_batch_scope& operator=(const running_batch_scope&) = delete;
};
// How many times the window asks for the password of one PDF before it gives up on the file.
constexpr int password_tries = 3;

// Asks for the password of a locked PDF until it opens, at most password_tries times. A cancel
// leaves the file failed as locked; after the last wrong one it fails for that.
std::string open_with_password(message_box_reporter& report, const std::string& pdf_path,
                               const worker::password_needed& locked) {
    const QString asking =
        QStringLiteral("%1 is protected by a password.\n\nPassword:").arg(qstring(pdf_path));
    QString text = asking;
    for (int tried = 1;; ++tried) {
        const std::optional<QString> password = report.ask_password(text);
        if (!password) {
            throw locked;
        }
        try {
            return locked.with_password(password->toStdString());
        } catch (const worker::password_needed& again) {
            if (!again.wrong_password() || tried == password_tries) {
                throw;
            }
        }
        text = QStringLiteral("The password was wrong. Try again.\n\n") + asking;
    }
}

} // namespace

worker::worker_options extraction_options(std::shared_ptr<worker::cancel_switch> cancel) {
    worker::worker_options options;
    // One file at a time, in the batch's order; a long document's pages are shared among the
    // worker's threads.
    options.jobs = convert::default_jobs();
    // The same languages as folivane-convert's default: a French desktop reads French scans.
    options.ocr.languages = convert::default_ocr_languages();
    options.cancel = std::move(cancel);
    // The progress dialog's Cancel must be pressable while the batch waits for a worker; the
    // rest of the window is kept from input by the batch itself.
    options.accept_user_input = true;
    options.on_progress = [](int pages_done, int page_count) {
        if (running_batch != nullptr) {
            running_batch->pages_read(pages_done, page_count);
        }
    };
    return options;
}

convert::extractor make_extractor(std::shared_ptr<worker::cancel_switch> cancel) {
    return worker::make_worker_extractor(extraction_options(std::move(cancel)));
}

std::string cancelled_message(int converted, int total) {
    return "PDF to Text conversion cancelled. " + std::to_string(converted) + " of " +
           std::to_string(total) + " files were converted.";
}

void convert_pdfs_to_text(desktop& ui, QWidget* root, const convert::selection& chosen,
                          std::ostream& console, const convert::extractor& extract,
                          worker::cancel_switch& cancel) {
    const reset_on_exit reset(cancel);
    // A Cancel pressed after the last batch's last file was read must not cancel this one.
    cancel.reset();
    const input_guard guard(root);
    busy_cursor busy;
    const int total = static_cast<int>(chosen.pdf_files.size());
    batch_progress progress(root, total, busy, cancel);
    const running_batch_scope running(progress);
    message_box_reporter report(ui, root, busy, progress);

    // Every file the batch turns to has had the ones before it handled: each either converted or
    // reported in an error box. That gives the count for a cancelled batch without touching the
    // batch itself.
    int started = 0;
    const convert::extractor watched = [&](const std::string& pdf_path) {
        ++started;
        progress.file_started(started, pdf_path);
        // Cancel may have come while the previous file was written or its box was up.
        if (cancel.is_cancelled()) {
            throw worker::cancelled();
        }
        try {
            return extract(pdf_path);
        } catch (const worker::password_needed& locked) {
            return open_with_password(report, pdf_path, locked);
        }
    };
    try {
        convert::convert_pdfs_to_text(chosen, report, console, watched);
    } catch (const worker::cancelled&) {
        report.information(convert::texts::done_title,
                           cancelled_message(started - 1 - report.errors(), total));
    }
}

} // namespace folivane::app
