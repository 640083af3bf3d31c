#include "cli/interrupt.h"

#include "cli/interrupt_platform.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

// How a signal is caught differs by platform (interrupt_posix.cpp, interrupt_windows.cpp); what
// follows from it is the same everywhere.

namespace folivane::cli {

namespace interrupt_platform {

// Set once, by the handler; a lock-free atomic is safe to touch there.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace interrupt_platform

using interrupt_platform::received;

namespace {

// The switches to cancel. Never destroyed: the thread that cancels them may still run while the
// program ends.
struct watched_switches {
    std::mutex mutex;
    std::vector<worker::cancel_switch*> all;
};
watched_switches& watched() {
    static auto* switches = new watched_switches;
    return *switches;
}

} // namespace

void interrupt_platform::cancel_watched() {
    {
        watched_switches& switches = watched();
        const std::lock_guard lock(switches.mutex);
        for (worker::cancel_switch* cancel : switches.all) {
            cancel->cancel();
        }
        if (!switches.all.empty()) {
            return;
        }
    }
    end_if_interrupted();
}

int interrupting_signal() {
    return received.load();
}

void end_if_interrupted() {
    const int signal = received.load();
    if (signal == 0) {
        return;
    }
    std::signal(signal, SIG_DFL);
    interrupt_platform::unblock(signal);
    std::raise(signal);
    std::_Exit(128 + signal);
}

interruption_watch::interruption_watch(worker::cancel_switch& cancel) : cancel_(cancel) {
    {
        watched_switches& switches = watched();
        const std::lock_guard lock(switches.mutex);
        switches.all.push_back(&cancel_);
    }
    if (received.load() != 0) {
        cancel_.cancel();
    }
}

interruption_watch::~interruption_watch() {
    watched_switches& switches = watched();
    const std::lock_guard lock(switches.mutex);
    switches.all.erase(std::remove(switches.all.begin(), switches.all.end(), &cancel_),
                       switches.all.end());
}

convert::extractor interruptible(convert::extractor extract) {
    return [extract = std::move(extract)](const std::string& pdf_path) -> std::string {
        if (received.load() != 0) {
            throw worker::cancelled();
        }
        try {
            return extract(pdf_path);
        } catch (const std::exception&) {
            // A Ctrl-C reaches this program no later than the readers, and a pending signal is
            // handled before their end can be seen here.
            if (received.load() != 0) {
                throw worker::cancelled();
            }
            throw;
        }
    };
}

} // namespace folivane::cli
