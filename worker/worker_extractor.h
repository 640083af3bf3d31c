#pragma once

#include "convert/batch/batch.h"
#include "convert/failure.h"
#include "convert/ocr/languages.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QEventLoop;

namespace folivane::worker {

// Thrown by a worker extractor when the user has cancelled: not a failure of the file, so it is
// deliberately no std::exception and passes through the batch's per-file handling to whoever
// started the batch.
class cancelled {
public:
    const char* what() const noexcept { return "the conversion was cancelled"; }
};

// Cancels the extractions that use it, from any thread: the running workers are killed at once
// and each waiting extraction throws cancelled; later calls throw it without starting a worker.
class cancel_switch {
public:
    void cancel();
    bool is_cancelled() const;
    // Makes the switch usable for the next batch. Only between batches: an extraction still
    // waiting would not notice.
    void reset();

    // Used by the extractor while it waits: the loop is told to stop on cancel.
    void watch(QEventLoop* loop);
    void unwatch(QEventLoop* loop);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<QEventLoop*> loops_;
};

// Thrown by a worker extractor for a PDF that opens only with its user password, when none was
// given or the one given is wrong; the message says which, never what was given. with_password
// reads the PDF again with a password, in a new worker under the same limits, and throws this
// again if that one is wrong too. The password reaches the worker through its standard input.
class password_needed : public convert::failure {
public:
    using retry = std::function<std::string(const std::string& password)>;
    password_needed(const std::string& message, bool wrong_password, retry again)
        : convert::failure(message), wrong_password_(wrong_password), again_(std::move(again)) {}

    bool wrong_password() const { return wrong_password_; }
    std::string with_password(const std::string& password) const { return again_(password); }

private:
    bool wrong_password_;
    retry again_;
};

struct worker_options {
    // The folivane-extract executable; empty means the one beside the running program, or else
    // the installed one (in libexec/folivane, found from the program's own folder).
    std::string worker_path;
    // Threads the worker may use for the pages of one document.
    int jobs = 1;
    // The worker is stopped when it goes this long without finishing a page (opening the document
    // counts as its first step), and the file fails. A limit on the whole file would stop every
    // long scan, whose pages OCR reads at about a second each; a reader stuck on one page still
    // ends here.
    std::chrono::milliseconds timeout = std::chrono::seconds(120);
    // The worker's memory ceiling (address space), in MiB; 0 for none.
    long max_memory_mib = 2048;
    // Tables written by rows (see convert/tables/tables.h).
    bool tables = true;
    // OCR for pages without a text layer.
    convert::ocr_settings ocr;
    // Optional, called in the waiting thread while a file is read: pages read so far and the
    // document's page count.
    std::function<void(int pages_done, int page_count)> on_progress;
    // Optional, called in the waiting thread once a file has been read: something worth telling
    // about it that does not fail it (pages that OCR read with low confidence).
    std::function<void(const std::string& pdf_path, const std::string& note)> on_note;
    // Optional: lets the user cancel the batch.
    std::shared_ptr<cancel_switch> cancel;
    // Linux: have each file read by a process forked from a running folivane-extract-engine
    // (started with the extractor, from beside the worker), which spares every file the cost of
    // loading the PDF reader's libraries; each file still gets a fresh process of its own.
    bool use_server = true;
    // While it waits, the extractor runs an event loop of the calling thread, so a window keeps
    // painting and its timers fire. User input is held back unless this is set, for a window that
    // shows a modal progress dialog with a Cancel button during the batch.
    bool accept_user_input = false;
};

// The worker's own name, without the folder: "folivane-extract" (".exe" on Windows).
std::string worker_file_name();

// The engine that serves it, beside it: "folivane-extract-engine".
std::string engine_file_name();

// An extractor that runs each PDF through a worker process and hands back the text it wrote.
// Outcomes other than a text become failures with a message: the worker's own reason, a crash
// ("the PDF reader stopped unexpectedly (SIGSEGV, ...)"), the time limit, the memory ceiling, or a
// worker that could not be started; a PDF that needs a password throws password_needed. Needs a
// QCoreApplication; safe to call from several threads at once (each call waits in an event loop of
// its own thread).
convert::extractor make_worker_extractor(worker_options options);

// The message for a worker ended by a signal (Unix) or by an exception code (Windows).
std::string crash_message(int code);

} // namespace folivane::worker
