// The engine as a server on Linux (see engine_server.h).

#include "worker/engine_server.h"

#include "convert/reading/page_text.h"
#include "convert/whole_number.h"
#include "worker/core_board.h"
#include "worker/engine_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace folivane::worker::engine {

namespace {

// Set in the engine and in each reader it forks (see serve below).
core_board* board = nullptr;
int board_place = -1;

int child_ended[2] = {-1, -1}; // the self-pipe that turns SIGCHLD into something poll sees

void note_child_ended(int /*signal*/) {
    const int saved = errno;
    (void)!::write(child_ended[1], "x", 1);
    errno = saved;
}

struct job {
    pid_t pid;
    int reply; // the launcher's socket, -1 once the launcher is gone
    int place; // on the board of cores
};

// In the new process: take the launcher's standard streams and read the PDF.
[[noreturn]] void run_request(pid_t server, int in, int out, int err, char* data, size_t size) {
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0) {
        ::_exit(exit_failed);
    }
    // Nothing of the server's may stay open here: above all not the other launchers' sockets,
    // whose closing tells the server to stop their files.
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
    }
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != server) {
        ::_exit(exit_failed);
    }
    std::vector<std::string> args;
    for (size_t start = 0; start < size;) {
        args.emplace_back(data + start);
        start += args.back().size() + 1;
    }
    const int status = run_reader(args);
    std::fflush(stderr);
    ::_exit(status);
}

// Takes one request: the arguments, '\0'-separated, with four descriptors: the launcher's
// standard input, output and error, and a socket for the outcome. False once no launcher can send
// more.
bool take_request(int requests, std::vector<job>& jobs) {
    static char data[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    iovec part{data, sizeof data - 1};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(requests, &message, MSG_CMSG_CLOEXEC);
    if (size == 0) {
        return false;
    }
    if (size < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
    }
    if (fds.size() != 4 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
        data[size - 1] != '\0') {
        for (const int fd : fds) {
            ::close(fd);
        }
        return true;
    }
    const pid_t server = ::getpid();
    const int place = board != nullptr ? board->reader_starts() : -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        board_place = place;
        run_request(server, fds[0], fds[1], fds[2], data, static_cast<size_t>(size));
    }
    if (pid < 0) {
        if (board != nullptr) {
            board->reader_ended(place);
        }
        const std::string reason =
            std::string("cannot start the PDF reader: ") + std::strerror(errno) + "\n";
        (void)!::write(fds[2], reason.data(), reason.size());
        const int outcome[2] = {0, exit_failed};
        (void)::send(fds[3], outcome, sizeof outcome, MSG_NOSIGNAL);
        ::close(fds[3]);
    } else {
        jobs.push_back({pid, fds[3], place});
    }
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(fds[2]);
    return true;
}

// Reads a small document once, so the reader's one-time set-up (its global tables, the
// resolution of library symbols, character conversion modules) is done here, once, and not
// again in every process forked for a file.
void warm_up() {
    constexpr std::string_view objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 44 >>\nstream\nBT /F1 12 Tf 72 720 Td (Warm up.) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n";
        pdf += objects[i];
        pdf += "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // Kept for good: the server never reads a PDF from outside.
    static const std::shared_ptr<void> set_up = convert::keep_reader_set_up();
    try {
        (void)convert::pdf_data_to_text(pdf, 1);
    } catch (const std::exception&) {
        // Only a head start: the processes for the files do it themselves if need be.
    }
    // Hand the memory freed so far back in one piece now, not in every forked process.
    ::malloc_trim(0);
}

// The server loop. Launchers send requests on the socket; each gets a new process, and its
// launcher hears how that process ended ({0, exit status} or {1, signal}). A launcher that goes
// away (its time is up, or the user cancelled) takes its process with it. The server ends once
// every holder of the other end of the socket has closed it and the last file is done; it reads
// no PDF itself, so every process starts from the same clean state.
int serve(int requests) {
    warm_up();
    // Without it, every reader shares its document among threads as if alone.
    board = core_board::create();
    // The front end starts a file's clock only after this, so the time it takes to load the
    // reader (long on a busy machine) is not counted against the first files of a batch.
    (void)::send(requests, "r", 1, MSG_NOSIGNAL);
    if (::pipe2(child_ended, O_CLOEXEC | O_NONBLOCK) != 0) {
        return fail(std::string("cannot serve: ") + std::strerror(errno));
    }
    struct sigaction on_child {};
    on_child.sa_handler = note_child_ended;
    on_child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&on_child.sa_mask);
    ::sigaction(SIGCHLD, &on_child, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<job> jobs;
    bool accepting = true;
    std::vector<pollfd> watched;
    while (accepting || !jobs.empty()) {
        watched.clear();
        watched.push_back({child_ended[0], POLLIN, 0});
        if (accepting) {
            watched.push_back({requests, POLLIN, 0});
        }
        for (const job& j : jobs) {
            if (j.reply >= 0) {
                watched.push_back({j.reply, 0, 0}); // hang-up only
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(std::string("cannot serve: ") + std::strerror(errno));
        }
        // Launchers that went away: stop their files at once.
        for (const pollfd& w : watched) {
            if (w.fd == child_ended[0] || w.fd == requests ||
                (w.revents & (POLLHUP | POLLERR)) == 0) {
                continue;
            }
            for (job& j : jobs) {
                if (j.reply == w.fd) {
                    ::kill(j.pid, SIGKILL);
                    ::close(j.reply);
                    j.reply = -1;
                }
            }
        }
        // Processes that ended: tell their launchers how.
        char drained[64];
        while (::read(child_ended[0], drained, sizeof drained) > 0) {
        }
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) {
                break;
            }
            for (auto it = jobs.begin(); it != jobs.end(); ++it) {
                if (it->pid != pid) {
                    continue;
                }
                if (it->reply >= 0) {
                    const int outcome[2] = {WIFSIGNALED(status) ? 1 : 0, WIFSIGNALED(status)
                                                                             ? WTERMSIG(status)
                                                                             : WEXITSTATUS(status)};
                    (void)::send(it->reply, outcome, sizeof outcome, MSG_NOSIGNAL);
                    ::close(it->reply);
                }
                if (board != nullptr) {
                    board->reader_ended(it->place);
                }
                jobs.erase(it);
                break;
            }
        }
        if (accepting && watched.size() > 1 &&
            (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            accepting = take_request(requests, jobs);
        }
    }
    return 0;
}

} // namespace

std::optional<int> serve_when_asked(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "--serve") {
        return std::nullopt;
    }
    const auto fd = convert::parse_whole_number<long>(arguments[1], 0, 1 << 20);
    return fd ? serve(static_cast<int>(*fd)) : fail("--serve needs a descriptor", exit_usage);
}

std::unique_ptr<convert::core_gate> spare_cores(int jobs) {
    if (board == nullptr) {
        return nullptr;
    }
    return std::make_unique<core_board::gate>(*board, board_place, jobs);
}

} // namespace folivane::worker::engine
