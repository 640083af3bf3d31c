#include "interrupt.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace folivane::cli {

namespace {

// Set once, by the handler; a lock-free atomic is safe to touch there.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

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

void cancel_watched() {
    watched_switches& switches = watched();
    const std::lock_guard lock(switches.mutex);
    for (worker::cancel_switch* cancel : switches.all) {
        cancel->cancel();
    }
}

#ifndef _WIN32
// The handler may only note the signal and wake a thread through a pipe; that thread does the
// rest, which takes locks.
int wake_pipe[2] = {-1, -1};

extern "C" void on_interruption(int signal) {
    const int saved_errno = errno;
    int none = 0;
    received.compare_exchange_strong(none, signal);
    (void)!::write(wake_pipe[1], "!", 1);
    errno = saved_errno;
}

void cancel_on_wake() {
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(wake_pipe[0], &byte, 1);
        if (got == 1) {
            cancel_watched();
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}
#else
extern "C" void on_interruption(int signal) {
    int none = 0;
    received.compare_exchange_strong(none, signal);
    // The handler runs on a thread of its own on Windows, where taking locks is fine.
    cancel_watched();
}
#endif

} // namespace

void catch_interruptions() {
#ifndef _WIN32
    if (::pipe2(wake_pipe, O_CLOEXEC) != 0 || ::fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        return; // then the signals keep ending the program at once, as they always could
    }
    std::thread(cancel_on_wake).detach();
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction taken {};
        taken.sa_handler = on_interruption;
        sigemptyset(&taken.sa_mask);
        // The second Ctrl-C ends the program at once, should the first one not be enough.
        taken.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signal, &taken, nullptr);
    }
#else
    for (const int signal : {SIGINT, SIGTERM}) {
        std::signal(signal, on_interruption);
    }
#endif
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
#ifndef _WIN32
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
#endif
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
