#include "cli/interrupt.h"

#include "cli/interrupt_platform.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace folivane::cli {

using interrupt_platform::cancel_watched;
using interrupt_platform::received;

namespace {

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

} // namespace

void catch_interruptions() {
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
}

void interrupt_platform::unblock(int signal) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

} // namespace folivane::cli
