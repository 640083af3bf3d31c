// folivane-extract-engine: reads one PDF's text for a front end, in a process of its own, so
// whatever the PDF reader does with a hostile file (crash, endless loop, runaway memory) ends
// here and not in the program the user is working in. Front ends run it through the small
// folivane-extract (launch_main.cpp).
//
//   folivane-extract-engine [--jobs N] [--max-memory MIB] [--tables on|off] [--ocr auto|off]
//                           [--ocr-lang LANGS] [--progress] [--password-on-stdin]
//                           [--] PDF | --path-hex HEX
//
// Success: the document text on standard output, whole, and exit status 0. Failure: one line
// with the reason on standard error and exit status 1 (2 for a usage error; 4 and 5 when the PDF
// needs a password and none or a wrong one was given). With --progress, a line on standard error
// after each page says how far it has got; notes on a converted file (pages that OCR read with
// low confidence) come on standard error too (see messages.h). With --password-on-stdin,
// standard input holds the password, nothing else: it never goes through arguments, which
// others may see.
//
//   folivane-extract-engine --serve FD
//
// Serves requests arriving on the socket FD (see serve below): each file is still read in a new
// process, forked from this one with the PDF reader's libraries already loaded, which saves
// loading them again for every file. The processes it forks count the cores they use on a board
// they share with it (core_board.h), so a document is split among threads only on cores that
// the other files leave idle.

#include "convert/failure.h"
#include "convert/ocr/languages.h"
#include "convert/reading/page_text.h"
#include "convert/whole_number.h"
#include "worker/engine_process.h"
#include "worker/engine_request.h"
#include "worker/messages.h"
#ifdef __linux__
#include "worker/core_board.h"
#endif

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __linux__
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <malloc.h>
#endif

using folivane::worker::engine::exit_failed;
using folivane::worker::engine::exit_usage;
using folivane::worker::engine::fail;

// The front end shows the last line of standard error as the reason, so it must be one line.
int folivane::worker::engine::fail(std::string_view message, int status) {
    std::string line(message);
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return status;
}

namespace {

// The password the front end writes to standard input; nothing if it cannot be read. No PDF
// password is anywhere near this long.
std::optional<std::string> read_password() {
    constexpr size_t longest = folivane::worker::longest_password;
    std::string password;
    char buffer[512];
    for (;;) {
        const std::ptrdiff_t got =
            folivane::worker::engine::read_standard_input(buffer, sizeof buffer);
        if (got < 0 || password.size() + static_cast<size_t>(got) > longest) {
            return std::nullopt;
        }
        if (got == 0) {
            return password;
        }
        password.append(buffer, static_cast<size_t>(got));
    }
}

void write_line_to_stderr(std::string_view prefix, const std::string& text) {
    std::string line(prefix);
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// "page 3 was read by OCR with low confidence (42 of 100)", or the same for several pages.
std::string low_confidence_note(const std::vector<std::pair<int, int>>& pages) {
    std::string numbers;
    std::string confidences;
    for (size_t i = 0; i < pages.size(); ++i) {
        const char* joint = i == 0 ? "" : i + 1 == pages.size() ? " and " : ", ";
        numbers += joint + std::to_string(pages[i].first);
        confidences += joint + std::to_string(pages[i].second);
    }
    return (pages.size() == 1 ? "page " : "pages ") + numbers +
           (pages.size() == 1 ? " was" : " were") + " read by OCR with low confidence (" +
           confidences + " of 100); the text may be wrong there";
}

#ifdef __linux__
// Set in the engine and in each reader it forks (see serve below).
folivane::worker::core_board* board = nullptr;
int board_place = -1;
#endif

} // namespace

// Reads the PDF the arguments name (without the program name) and writes its text to standard
// output; returns the exit status.
static int extract(const std::vector<std::string>& arguments) {
    const folivane::worker::engine_request_reading reading =
        folivane::worker::read_engine_request(arguments);
    if (!reading.request) {
        return fail(reading.usage_error, exit_usage);
    }
    const folivane::worker::engine_request& request = *reading.request;
    folivane::convert::reading_options options;
    options.jobs = request.jobs;
    options.tables = request.tables;
    options.ocr = request.ocr;
    const long max_memory = request.max_memory_mib;
    const bool progress = request.progress;
    const bool password_on_stdin = request.password_on_stdin;
    if (max_memory > 0 && !folivane::worker::engine::limit_memory(max_memory)) {
        return fail("cannot set the memory limit");
    }

    if (password_on_stdin) {
        options.password = read_password();
        if (!options.password) {
            return fail("cannot read the password from the program");
        }
    }
    if (progress) {
        options.on_page = [](int done, int total) {
            write_line_to_stderr(folivane::worker::progress_prefix,
                                 std::to_string(done) + " " + std::to_string(total));
        };
    }
#ifdef __linux__
    std::optional<folivane::worker::core_board::gate> gate;
    if (board != nullptr) {
        gate.emplace(*board, board_place, options.jobs);
        options.spare_cores = &*gate;
    }
#endif
    folivane::convert::document_text document;
    try {
        document = folivane::convert::read_pdf(request.pdf_path, options);
    } catch (const folivane::convert::locked_document& e) {
        fail(e.what());
        return e.password_given() ? folivane::worker::exit_password_wrong
                                  : folivane::worker::exit_password_needed;
    } catch (const std::bad_alloc&) {
        return fail(max_memory > 0 ? folivane::worker::memory_limit_message(max_memory)
                                   : std::string("not enough memory"));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (!folivane::worker::engine::write_standard_output(document.text)) {
        return fail("cannot hand the text over to the program");
    }
    if (!document.low_confidence_pages.empty()) {
        std::string note = low_confidence_note(document.low_confidence_pages);
        // A script that none of the chosen languages reads explains it best; else a page in the
        // user's own language read without its data is the likeliest cause.
        if (const std::string scripts =
                folivane::convert::unread_script_advice(document.unread_script_pages);
            !scripts.empty()) {
            note += "; " + scripts;
        } else if (const std::string advice =
                       folivane::convert::missing_locale_language_advice(options.ocr.languages);
                   !advice.empty()) {
            note += "; " + advice;
        }
        write_line_to_stderr(folivane::worker::note_prefix, note);
    }
    return 0;
}

#ifdef __linux__
namespace {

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
    const int status = extract(args);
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
    static const std::shared_ptr<void> set_up = folivane::convert::keep_reader_set_up();
    try {
        (void)folivane::convert::pdf_data_to_text(pdf, 1);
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
    board = folivane::worker::core_board::create();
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
#endif

int main(int argc, char** argv) {
    folivane::worker::engine::keep_out_of_core_dumps();
    const std::vector<std::string> arguments = folivane::worker::engine::start_process(argc, argv);
#ifdef __linux__
    if (arguments.size() == 2 && arguments[0] == "--serve") {
        const auto fd = folivane::convert::parse_whole_number<long>(arguments[1], 0, 1 << 20);
        return fd ? serve(static_cast<int>(*fd)) : fail("--serve needs a descriptor", exit_usage);
    }
#endif
    folivane::worker::engine::end_with_front_end();
    return extract(arguments);
}
