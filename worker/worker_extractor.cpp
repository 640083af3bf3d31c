#include "worker/worker_extractor.h"

#include "convert/files/files.h"

#include "convert/failure.h"
#include "worker/engine_request.h"
#include "worker/messages.h"
#include "worker/reader_host.h"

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
#include <optional>
#include <string_view>
#include <utility>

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

// The engine's request for one file, as the extractor's options have it.
engine_request request_for(const worker_options& options, const std::string& pdf_path,
                           bool password_on_stdin) {
    engine_request request;
    request.jobs = options.jobs;
    request.tables = options.tables;
    request.ocr = options.ocr;
    // Its progress restarts the time limit, so it is always asked for.
    request.progress = true;
    request.max_memory_mib = options.max_memory_mib;
    request.password_on_stdin = password_on_stdin;
    request.pdf_path = pdf_path;
    // A file name is bytes, a process's arguments are text to Qt, which would replace the bytes of
    // a name that is not valid UTF-8 (an old archive's Latin-1 names): such a name goes over in
    // hexadecimal.
    const QByteArray path_bytes = QByteArray::fromStdString(pdf_path);
    request.path_in_hex = QString::fromUtf8(path_bytes).toUtf8() != path_bytes;
    return request;
}

// The reader's process, ready to start: the worker, the host's arguments before the request's,
// and standard input only for a password.
void set_up_reader(QProcess& process, const std::string& program, reader_host& host,
                   const worker_options& options, const engine_request& request) {
    process.setProgram(QString::fromStdString(program));
    QStringList arguments;
    host.prepare(process, arguments, options.timeout);
    for (const std::string& argument : write_engine_request(request)) {
        arguments << QString::fromStdString(argument);
    }
    process.setArguments(arguments);
    if (!request.password_on_stdin) {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    process.setReadChannel(QProcess::StandardOutput);
}

// One wait for a reader, in an event loop of the calling thread: from its start until it ends,
// goes past its time limit, is cancelled or cannot be started. What it writes is taken as it
// comes: the text, and its messages (messages.h).
class reader_wait {
public:
    reader_wait(QProcess& process, const worker_options& options)
        : process_(process), options_(options),
          // Each page read gives the reader the whole time limit again.
          said_(options, [this] { deadline_.start(options_.timeout); }) {
        deadline_.setSingleShot(true);
        // A coarse timer may fire up to 5 % early, before the limit the message names.
        deadline_.setTimerType(Qt::PreciseTimer);

        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop_,
                         [this] { take_output(process_, text_); });
        QObject::connect(&process_, &QProcess::readyReadStandardError, &loop_,
                         [this] { said_.take(process_.readAllStandardError()); });
        QObject::connect(&process_, &QProcess::finished, &loop_, [this] { loop_.exit(ended); });
        QObject::connect(&process_, &QProcess::errorOccurred, &loop_,
                         [this](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart) {
                                 failed_to_start_ = true;
                                 loop_.exit(not_started);
                             }
                         });
        QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] { loop_.exit(timed_out); });
    }
    reader_wait(const reader_wait&) = delete;
    reader_wait& operator=(const reader_wait&) = delete;

    // Starts the reader under the host's limits, hands it the password if there is one, and
    // waits. Throws failure if the host cannot hold the reader to its limits.
    outcome run(reader_host& host, const std::string* password) {
        watching_.emplace(options_.cancel.get(), &loop_);
        deadline_.start(options_.timeout);
        process_.start();
        if (!failed_to_start_) {
            if (const std::string problem = host.admit(process_); !problem.empty()) {
                throw convert::failure(problem);
            }
        }
        if (password != nullptr && !failed_to_start_) {
            // Written once the worker runs; the end of its input ends the password.
            process_.write(password->data(), static_cast<qint64>(password->size()));
            process_.closeWriteChannel();
        }
        // A worker that cannot be started is reported during start(), before the loop could hear
        // it.
        int result = failed_to_start_ ? not_started
                                      : loop_.exec(options_.accept_user_input
                                                       ? QEventLoop::AllEvents
                                                       : QEventLoop::ExcludeUserInputEvents);
        // The application quitting ends every event loop of the thread with 0, this one too: the
        // worker has not finished then, and what it wrote so far is not the document's text.
        if (result == ended && process_.state() != QProcess::NotRunning) {
            result = was_cancelled;
        }
        return static_cast<outcome>(result);
    }

    // Once the reader has ended: the rest of what it wrote.
    void take_the_rest() {
        take_output(process_, text_);
        said_.take(process_.readAllStandardError());
        said_.finish();
    }

    std::string& text() { return text_; }
    const worker_messages& said() const { return said_; }

private:
    QProcess& process_;
    const worker_options& options_;
    std::string text_;
    bool failed_to_start_ = false;
    QEventLoop loop_;
    QTimer deadline_;
    worker_messages said_;
    // Cancel stops the wait from its start until the wait is gone.
    std::optional<watch_scope> watching_;
};

// A wait that ended before the reader did: the reader could not be started, or it is stopped
// because the user cancelled or its time is up. Throws what the file fails with.
[[noreturn]] void fail_unfinished(QProcess& process, outcome result, const std::string& program,
                                  const worker_options& options) {
    if (result == not_started) {
        throw convert::failure("the PDF reader (" + program +
                               ") could not be started: " + process.errorString().toStdString());
    }
    process.kill();
    process.waitForFinished();
    if (result == was_cancelled) {
        throw cancelled();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count();
    throw convert::failure("the PDF reader took longer than " + std::to_string(seconds) +
                           (seconds == 1 ? " second" : " seconds") + " and was stopped");
}

// Throws the failure that the reader's end says: the memory ceiling, a crash, its reason, or an
// exit status it has no business giving. Returns for a text and for a password asked for.
void fail_unless_read(const QProcess& process, const worker_options& options,
                      const std::string& errors) {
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
    case exit_password_needed:
    case exit_password_wrong:
        return;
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
    set_up_reader(process, program, *host, options,
                  request_for(options, pdf_path, password != nullptr));
    reader_wait wait(process, options);
    if (const outcome result = wait.run(*host, password); result != ended) {
        fail_unfinished(process, result, program, options);
    }
    wait.take_the_rest();
    const std::string& errors = wait.said().errors();
    fail_unless_read(process, options, errors);
    if (process.exitCode() == exit_password_needed || process.exitCode() == exit_password_wrong) {
        const bool wrong = process.exitCode() == exit_password_wrong;
        const std::string reason = last_line(errors);
        throw password_needed(reason.empty() ? convert::locked_document(wrong).what() : reason,
                              wrong, [options, program, host, pdf_path](const std::string& given) {
                                  return extract_in_worker(options, program, host, pdf_path,
                                                           &given);
                              });
    }
    if (options.on_note) {
        for (const std::string& note : wait.said().notes()) {
            options.on_note(pdf_path, note);
        }
    }
    return std::move(wait.text());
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
