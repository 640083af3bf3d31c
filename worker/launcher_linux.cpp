// folivane-extract: what a front end starts for each PDF.
//
//   folivane-extract [--server FD] [--jobs N] [--max-memory MIB] [--password-on-stdin] [--] PDF
//
// Without --server it becomes folivane-extract-engine (found beside it) with the same arguments.
// With --server, FD is a socket to a running "folivane-extract-engine --serve", which has the PDF
// reader's libraries loaded already: this program hands it the request and its own standard
// input, output and error, waits, and ends the way the process that read the PDF ended, with the
// same exit status or the same signal. Killing this program stops that process too.
//
// It uses the C library only, so starting it costs little next to loading the PDF reader. Linux
// only: on Windows, which has no fork and so no server, the front ends start the engine itself.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char engine_name[] = "folivane-extract-engine";

[[noreturn]] void become_engine(char** argv) {
    static char path[4096];
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - sizeof engine_name - 1);
    if (size <= 0) {
        std::fprintf(stderr, "cannot find the PDF reader: %s\n", std::strerror(errno));
        std::exit(1);
    }
    path[size] = '\0';
    char* slash = std::strrchr(path, '/');
    std::strcpy(slash != nullptr ? slash + 1 : path, engine_name);
    argv[0] = path;
    ::execv(path, argv);
    std::fprintf(stderr, "cannot run the PDF reader %s: %s\n", path, std::strerror(errno));
    std::exit(1);
}

// Ends this process as the reader's process ended.
[[noreturn]] void end_like(int kind, int value) {
    if (kind == 0) {
        std::exit(value);
    }
    // The reader's process already left its core dump, if any; this one has nothing to add.
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
    std::signal(value, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, value);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(value);
    std::exit(128 + value); // a signal whose default is to go on
}

// Hands the request to the server; false if it could not be sent (no server any more).
bool forward(int server, int argc, char** argv, int& kind, int& value) {
    static char data[65536];
    size_t size = 0;
    for (int i = 0; i < argc; ++i) {
        const size_t length = std::strlen(argv[i]) + 1;
        if (size + length > sizeof data) {
            return false;
        }
        std::memcpy(data + size, argv[i], length);
        size += length;
    }
    int reply[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reply) != 0) {
        return false;
    }
    const int passed[4] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, reply[1]};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof passed)] = {};
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof passed);
    std::memcpy(CMSG_DATA(c), passed, sizeof passed);
    const bool sent = ::sendmsg(server, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    ::close(reply[1]);
    ::close(server);
    if (!sent) {
        ::close(reply[0]);
        return false;
    }
    int outcome[2] = {0, 0};
    ssize_t got = 0;
    do {
        got = ::recv(reply[0], outcome, sizeof outcome, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof outcome)) {
        std::fputs("the PDF reader's server ended while it was reading the file\n", stderr);
        std::exit(3);
    }
    kind = outcome[0];
    value = outcome[1];
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Nobody is left to read the text once the front end is gone: end with it (and so stop the
    // process reading the PDF for it).
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 2 && std::strcmp(argv[1], "--server") == 0) {
        const int server = std::atoi(argv[2]);
        int kind = 0;
        int value = 0;
        if (server > 2 && forward(server, argc - 3, argv + 3, kind, value)) {
            end_like(kind, value);
        }
        // No server to take it: read the PDF here after all.
        argv[2] = argv[0];
        become_engine(argv + 2);
    }
    become_engine(argv);
}
