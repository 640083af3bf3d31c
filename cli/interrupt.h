#pragma once

#include "convert/batch/batch.h"
#include "worker/worker_extractor.h"

namespace folivane::cli {

// Ctrl-C (SIGINT) and SIGTERM stop a batch instead of killing the program in the middle of it:
// the workers are stopped, the text file being written is finished, the progress line gives way
// to the summary, and the program then ends by the same signal, as a shell expects of a program
// that was interrupted (status 130 for Ctrl-C). A second one ends the program at once.

// Takes over SIGINT and SIGTERM for the whole process; a signal that was ignored when the
// program started (a background job of a script) stays ignored. Once, at the start.
void catch_interruptions();

// The signal that interrupted the program, or 0.
int interrupting_signal();

// Ends the program by the signal that interrupted it, if one did; returns otherwise.
void end_if_interrupted();

// While it lives, an interruption cancels the extractions that watch cancel, also one that came
// before it.
class interruption_watch {
public:
    explicit interruption_watch(worker::cancel_switch& cancel);
    ~interruption_watch();
    interruption_watch(const interruption_watch&) = delete;
    interruption_watch& operator=(const interruption_watch&) = delete;

private:
    worker::cancel_switch& cancel_;
};

// extract, throwing worker::cancelled once the program is interrupted: before it starts a file,
// and in place of the failure of a file whose reader the same Ctrl-C ended (a terminal sends it
// to the readers too), which is no fault of the file.
convert::extractor interruptible(convert::extractor extract);

} // namespace folivane::cli
