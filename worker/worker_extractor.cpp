#include "worker_extractor.h"

#include "convert/files/files.h"

#include "convert/failure.h"
#include "engine_request.h"
#include "messages.h"
#include "reader_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <limits>
#include <mutex>
#include <string_view>

namespace folivane::worker {

namespace {

// The exit code of a wait that was cancelled (see outcome below).
constexpr int cancelled_wait = 2;

// Each loop belongs to the thread that waits in it: ask that thread to stop, don't reach in.
void stop_later(QEventLoop* loop) {
    QMetaObject::invokeMethod(
        loop, [loop] { loop->exit(cancelled_wait); }, Qt::QueuedConnection);
}

} // namespace

void cancel_switch::cancel() {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (QEventLoop* loop : loops_) {
        stop_later(loop);
    }
}

bool cancel_switch::is_cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

void cancel_switch::reset() {
    const std::lock_guard lock(mutex_);
    cancelled_ = false;
}

void cancel_switch::watch(QEventLoop* loop) {
    const std::lock_guard lock(mutex_);
    loops_.push_back(loop);
    if (cancelled_) {
        stop_later(loop);
    }
}

void cancel_switch::unwatch(QEventLoop* loop) {
    const std::lock_guard lock(mutex_);
    loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
}

std::string engine_file_name() {
    return "folivane-extract-engine";
}

namespace {

// The outcomes of one wait, as the event loop's exit codes.
enum outcome : int { ended = 0, timed_out = 1, was_cancelled = cancelled_wait, not_started = 3 };

// Keeps the wait registered with the cancel switch for as long as it lasts.
class watch_scope {
public:
    watch_scope(cancel_switch* cancel, QEventLoop* loop) : cancel_(cancel), loop_(loop) {
        if (cancel_ != nullptr) {
            cancel_->watch(loop_);
        }
    }
    ~watch_scope() {
        if (cancel_ != nullptr) {
            cancel_->unwatch(loop_);
        }
    }
    watch_scope(const watch_scope&) = delete;
    watch_scope& operator=(const watch_scope&) = delete;

private:
    cancel_switch* cancel_;
    QEventLoop* loop_;
};

// Moves what the worker has written so far onto the end of text, without an intermediate copy.
void take_output(QProcess& process, std::string& text) {
    for (;;) {
        const qint64 available = process.bytesAvailable();
        if (available <= 0) {
            return;
        }
        const size_t old_size = text.size();
        text.resize(old_size + static_cast<size_t>(available));
        const qint64 got = process.read(text.data() + old_size, available);
        text.resize(old_size + static_cast<size_t>(std::max<qint64>(got, 0)));
        if (got <= 0) {
            return;
        }
    }
}

// What the worker says on standard error, taken line by line as it comes: its progress and notes
// are acted on, and the rest kept (its end only) for the reason of a failure.
class worker_messages {
public:
    explicit worker_messages(const worker_options& options, std::function<void()> on_page)
        : options_(options), on_page_(std::move(on_page)) {}

    void take(const QByteArray& bytes) {
        pending_.append(bytes.constData(), static_cast<size_t>(bytes.size()));
        size_t start = 0;
        for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
            line(std::string_view(pending_).substr(start, end - start));
        }
        pending_.erase(0, start);
        // A worker that writes no line break must not fill the memory either.
        if (pending_.size() > kept) {
            line(pending_);
            pending_.clear();
        }
    }
    // Once the worker has ended: what it wrote without a final line break.
    void finish() {
        if (!pending_.empty()) {
            line(pending_);
            pending_.clear();
        }
    }

    const std::string& errors() const { return errors_; }
    const std::vector<std::string>& notes() const { return notes_; }

private:
    static constexpr size_t kept = 64 * 1024;

    void line(std::string_view text) {
        if (text.starts_with(progress_prefix)) {
            text.remove_prefix(progress_prefix.size());
            int done = 0;
            int total = 0;
            const auto space = text.find(' ');
            if (space != std::string_view::npos &&
                std::from_chars(text.data(), text.data() + space, done).ec == std::errc() &&
                std::from_chars(text.data() + space + 1, text.data() + text.size(), total).ec ==
                    std::errc()) {
                on_page_();
                if (options_.on_progress) {
                    options_.on_progress(done, total);
                }
            }
            return;
        }
        if (text.starts_with(note_prefix)) {
            if (notes_.size() < 100) {
                notes_.emplace_back(text.substr(note_prefix.size()));
            }
            return;
        }
        errors_ += text;
        errors_ += '\n';
        // Only the end matters; a chatty worker must not fill the memory.
        if (errors_.size() > 2 * kept) {
            errors_.erase(0, errors_.size() - kept);
        }
    }

    const worker_options& options_;
    std::function<void()> on_page_;
    std::string pending_;
    std::string errors_;
    std::vector<std::string> notes_;
};

// The worker's reason: the last line it wrote to standard error.
std::string last_line(const std::string& errors) {
    size_t end = errors.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const size_t start = errors.find_last_of('\n', end);
    return errors.substr(start == std::string::npos ? 0 : start + 1,
                         end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// Reads one PDF in a worker; with a password when one is given.
std::string extract_in_worker(const worker_options& options, const std::string& program,
                              const std::shared_ptr<reader_host>& host, const std::string& pdf_path,
                              const std::string* password = nullptr) {
    if (options.cancel && options.cancel->is_cancelled()) {
        throw cancelled();
    }
    // A path that is missing, a folder or a device fails at once, without a reader started for
    // it: a list of 100,000 stale paths takes seconds, not hours.
    convert::check_readable_file(pdf_path);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    QStringList arguments;
    host->prepare(process, arguments, options.timeout);
    engine_request request;
    request.jobs = options.jobs;
    request.tables = options.tables;
    request.ocr = options.ocr;
    // Its progress restarts the time limit, so it is always asked for.
    request.progress = true;
    request.max_memory_mib = options.max_memory_mib;
    request.password_on_stdin = password != nullptr;
    request.pdf_path = pdf_path;
    // A file name is bytes, a process's arguments are text to Qt, which would replace the bytes of
    // a name that is not valid UTF-8 (an old archive's Latin-1 names): such a name goes over in
    // hexadecimal.
    const QByteArray path_bytes = QByteArray::fromStdString(pdf_path);
    request.path_in_hex = QString::fromUtf8(path_bytes).toUtf8() != path_bytes;
    for (const std::string& argument : write_engine_request(request)) {
        arguments << QString::fromStdString(argument);
    }
    process.setArguments(arguments);
    if (password == nullptr) {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    process.setReadChannel(QProcess::StandardOutput);

    std::string text;
    bool failed_to_start = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Each page read gives the reader the whole time limit again.
    worker_messages said(options, [&] { deadline.start(options.timeout); });
    // A coarse timer may fire up to 5 % early, before the limit the message names.
    deadline.setTimerType(Qt::PreciseTimer);

    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { take_output(process, text); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&] { said.take(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &loop, [&] { loop.exit(ended); });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failed_to_start = true;
            loop.exit(not_started);
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { loop.exit(timed_out); });

    const watch_scope watching(options.cancel.get(), &loop);
    deadline.start(options.timeout);
    process.start();
    if (!failed_to_start) {
        if (const std::string problem = host->admit(process); !problem.empty()) {
            throw convert::failure(problem);
        }
    }
    if (password != nullptr && !failed_to_start) {
        // Written once the worker runs; the end of its input ends the password.
        process.write(password->data(), static_cast<qint64>(password->size()));
        process.closeWriteChannel();
    }
    // A worker that cannot be started is reported during start(), before the loop could hear it.
    int result = failed_to_start
                     ? not_started
                     : loop.exec(options.accept_user_input ? QEventLoop::AllEvents
                                                           : QEventLoop::ExcludeUserInputEvents);
    // The application quitting ends every event loop of the thread with 0, this one too: the
    // worker has not finished then, and what it wrote so far is not the document's text.
    if (result == ended && process.state() != QProcess::NotRunning) {
        result = was_cancelled;
    }

    if (result == not_started) {
        throw convert::failure("the PDF reader (" + program +
                               ") could not be started: " + process.errorString().toStdString());
    }
    if (result != ended) {
        process.kill();
        process.waitForFinished();
        if (result == was_cancelled) {
            throw cancelled();
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count();
        throw convert::failure("the PDF reader took longer than " + std::to_string(seconds) +
                               (seconds == 1 ? " second" : " seconds") + " and was stopped");
    }

    take_output(process, text);
    said.take(process.readAllStandardError());
    said.finish();
    const std::string& errors = said.errors();
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    // The PDF reader reports a failed allocation with these words and then aborts: a signal on
    // Unix, exit status 3 on Windows.
    if (options.max_memory_mib > 0 && (crashed || process.exitCode() > exit_password_wrong) &&
        errors.find("Out of memory") != std::string::npos) {
        throw convert::failure(memory_limit_message(options.max_memory_mib));
    }
    if (crashed) {
        // On Unix QProcess keeps the number of the signal that ended the worker as exit code.
        throw convert::failure(crash_message(process.exitCode()));
    }
    switch (process.exitCode()) {
    case 0:
        if (options.on_note) {
            for (const std::string& note : said.notes()) {
                options.on_note(pdf_path, note);
            }
        }
        return text;
    case exit_password_needed:
    case exit_password_wrong: {
        const bool wrong = process.exitCode() == exit_password_wrong;
        const std::string reason = last_line(errors);
        throw password_needed(reason.empty() ? convert::locked_document(wrong).what() : reason,
                              wrong, [options, program, host, pdf_path](const std::string& given) {
                                  return extract_in_worker(options, program, host, pdf_path,
                                                           &given);
                              });
    }
    case 1: {
        const std::string reason = last_line(errors);
        throw convert::failure(reason.empty() ? "the PDF reader failed without giving a reason"
                                              : reason);
    }
    default: {
        const std::string reason = last_line(errors);
        throw convert::failure("the PDF reader stopped unexpectedly (exit status " +
                               std::to_string(process.exitCode()) + ")" +
                               (reason.empty() ? "" : ": " + reason));
    }
    }
}

} // namespace

std::string crash_message(int code) {
    return "the PDF reader stopped unexpectedly (" + crash_description(code) + ")";
}

convert::extractor make_worker_extractor(worker_options options) {
    std::string program = options.worker_path;
    if (program.empty()) {
        // Relative to the running program, so an installation works wherever it was unpacked.
        const QString here = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        const QString name = QString::fromStdString(worker_file_name());
        program = (QFileInfo::exists(here + name)
                       ? here + name
                       : QDir::cleanPath(here + QStringLiteral(FOLIVANE_WORKERDIR_FROM_BINDIR) +
                                         QLatin1Char('/') + name))
                      .toStdString();
    }
    options.jobs = std::max(options.jobs, 1);
    const size_t slash = program.find_last_of("/\\");
    std::shared_ptr<reader_host> host = reader_host::create(
        slash == std::string::npos ? std::string() : program.substr(0, slash + 1),
        options.use_server, options.max_memory_mib);
    return [options = std::move(options), program = std::move(program), host = std::move(host)](
               const std::string& path) { return extract_in_worker(options, program, host, path); };
}

} // namespace folivane::worker
