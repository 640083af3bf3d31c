#include "cli/interrupt.h"

#include "cli/interrupt_platform.h"

#include <atomic>
#include <csignal>

namespace folivane::cli {

using interrupt_platform::cancel_watched;
using interrupt_platform::received;

namespace {

extern "C" void on_interruption(int signal) {
    int none = 0;
    received.compare_exchange_strong(none, signal);
    // The handler runs on a thread of its own on Windows, where taking locks is fine.
    cancel_watched();
}

} // namespace

void catch_interruptions() {
    for (const int signal : {SIGINT, SIGTERM}) {
        std::signal(signal, on_interruption);
    }
}

void interrupt_platform::unblock(int) {
    // Windows blocks no signals: a raised one is handled at once.
}

} // namespace folivane::cli
