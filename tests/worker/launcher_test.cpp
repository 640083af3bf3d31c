// folivane-extract's side of the exchange with a serving engine, against a server played by the
// test: what it sends, and that it ends exactly as the server says the file's process ended.

#include "process_support.h"
#include "test_support.h"
#include "worker/address_sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace folivane::testing {
namespace {

struct launcher_run {
    std::vector<std::string> args; // as the server received them
    int descriptors = 0;           // passed along with them
    int exit_code = -1;
    int signal = 0;
    std::string err;
};

// Starts the launcher with a socket to a "server" that answers with outcome, or closes without
// an answer when outcome is empty.
launcher_run run_launcher(const std::vector<int>& outcome) {
    launcher_run run;
    const temp_dir logs;
    const std::string err_path = logs / "err.log";
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    const std::string server_fd = std::to_string(ends[0]);
    const pid_t child = fork();
    if (child == 0) {
        ::close(ends[1]);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::execl(FOLIVANE_EXTRACT_EXE, FOLIVANE_EXTRACT_EXE, "--server", server_fd.c_str(), "--jobs",
                "2", "--", "some file.pdf", nullptr);
        ::_exit(127);
    }
    ::close(ends[0]);

    char data[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))];
    iovec part{data, sizeof data};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(ends[1], &message, 0);
    EXPECT_GT(size, 0);
    for (ssize_t start = 0; start < size;) {
        run.args.emplace_back(data + start);
        start += static_cast<ssize_t>(run.args.back().size()) + 1;
    }
    int reply = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            ++run.descriptors;
            if (i + 1 == count) {
                reply = fd;
            } else {
                ::close(fd);
            }
        }
    }
    if (reply >= 0 && !outcome.empty()) {
        EXPECT_EQ(::send(reply, outcome.data(), outcome.size() * sizeof(int), 0),
                  static_cast<ssize_t>(outcome.size() * sizeof(int)));
    }
    if (reply >= 0) {
        ::close(reply);
    }
    ::close(ends[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.err = slurp(err_path);
    return run;
}

TEST(launcher, hands_over_the_request_and_ends_as_the_reader_ended) {
    struct case_ {
        const char* name;
        std::vector<int> outcome;
        int exit_code;
        int signal;
        const char* says;
    };
    const case_ cases[] = {
        {"converted", {0, 0}, 0, 0, ""},
        {"refused with a reason", {0, 1}, 1, 0, ""},
        {"killed by a signal", {1, SIGSEGV}, -1, SIGSEGV, ""},
        {"aborted", {1, SIGABRT}, -1, SIGABRT, ""},
        {"server gone without an answer", {}, 3, 0, "server ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launcher_run run = run_launcher(c.outcome);
        EXPECT_EQ(run.args, (std::vector<std::string>{"--jobs", "2", "--", "some file.pdf"}));
        // standard input (which may hold a password), output and error, the answer's socket
        EXPECT_EQ(run.descriptors, 4);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.signal, c.signal);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// The front end starts a file's clock once the engine says it serves, so loading the PDF reader
// is not counted against the first file: the engine says so before any request.
TEST(serving_engine, says_it_serves_once_the_reader_is_loaded_and_ends_with_its_socket) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    const std::string fd = std::to_string(ends[0]);
    const pid_t engine = fork();
    if (engine == 0) {
        ::close(ends[1]);
        ::execl(FOLIVANE_ENGINE_EXE, FOLIVANE_ENGINE_EXE, "--serve", fd.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(ends[0]);
    // A minute is far beyond loading the reader; without the message the test fails, not hangs.
    pollfd ready{ends[1], POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 60 * 1000), 1);
    char said[8] = {};
    ssize_t size = 0;
    do {
        size = ::recv(ends[1], said, sizeof said, 0);
    } while (size < 0 && errno == EINTR);
    EXPECT_EQ(std::string(said, static_cast<size_t>(std::max<ssize_t>(size, 0))), "r");
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The reader's allocator takes its settings from the engine's own code: its heap in huge pages
// (worker/allocator.cpp). jemalloc prints the settings in effect at exit when asked to.
TEST(reading_engine, runs_its_allocator_with_the_heap_in_huge_pages) {
#ifdef FOLIVANE_UNDER_ASAN
    GTEST_SKIP() << "the sanitizers bring an allocator of their own";
#else
    ASSERT_EQ(::setenv("MALLOC_CONF", "stats_print:true", 1), 0);
    const process_result run =
        run_process(FOLIVANE_ENGINE_EXE, {std::string(FOLIVANE_FIXTURES) + "/hello.pdf"});
    ::unsetenv("MALLOC_CONF");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Hello, world."), std::string::npos);
    EXPECT_NE(run.err.find("opt.thp: \"always\""), std::string::npos) << run.err.substr(0, 2000);
#endif
}

// A page read with low confidence names the language data that would help when the user's own
// language (from the locale) is not installed; an English or C locale adds nothing.
TEST(reading_engine, a_low_confidence_note_names_the_language_data_that_would_help) {
    const char* saved_all = std::getenv("LC_ALL");
    const std::string all = saved_all != nullptr ? saved_all : "";
    const char* saved_lang = std::getenv("LANG");
    const std::string lang = saved_lang != nullptr ? saved_lang : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    struct note_case {
        const char* scan;
        const char* locale;
        std::string ending;
    };
    const note_case cases[] = {
        // Icelandic: a language Debian has OCR data for that no test machine installs.
        {"mirrored-scan.pdf", "is_IS.UTF-8",
         "; the OCR language data for this system's language, 'isl', is not installed (Debian "
         "package tesseract-ocr-isl)\n"},
        {"mirrored-scan.pdf", "C.UTF-8", "; the text may be wrong there\n"},
        // A script that English does not read says so, whatever the locale.
        {"cyrillic-scan.pdf", "is_IS.UTF-8",
         "; page 1 looks like Cyrillic writing, which none of the OCR languages reads (language "
         "'rus', Debian package tesseract-ocr-rus)\n"},
    };
    for (const auto& [scan, locale, ending] : cases) {
        SCOPED_TRACE(std::string(scan) + " " + locale);
        ::setenv("LANG", locale, 1);
        const process_result run =
            run_process(FOLIVANE_ENGINE_EXE,
                        {"--ocr-lang", "eng", std::string(FOLIVANE_FIXTURES) + "/" + scan});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const size_t note =
            run.err.find("folivane-note page 1 was read by OCR with low confidence");
        ASSERT_NE(note, std::string::npos) << run.err;
        EXPECT_TRUE(run.err.ends_with(ending)) << run.err;
    }
    saved_lang != nullptr ? ::setenv("LANG", lang.c_str(), 1) : ::unsetenv("LANG");
    if (saved_all != nullptr) {
        ::setenv("LC_ALL", all.c_str(), 1);
    }
}

// --- core dumps ---
// A reader holds the password and the document's text, so a reader that crashes must leave no
// core file, even for a user who allows them.

#ifndef FOLIVANE_UNDER_ASAN
// Starts a program in folder with core dumps allowed, its standard input from in (when >= 0);
// keep stays open in it, as descriptor 3.
pid_t start_dumpable(const std::vector<std::string>& args, const std::string& folder, int in,
                     int keep = -1) {
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &unlimited) != 0 || ::chdir(folder.c_str()) != 0 ||
            (in >= 0 && ::dup2(in, STDIN_FILENO) < 0) || (keep >= 0 && ::dup2(keep, 3) < 0)) {
            ::_exit(125);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Whether a crash in folder leaves a core file there on this system: a process that has not
// turned dumps off crashes on purpose. Where the system sends cores elsewhere (a core_pattern
// handler), a missing file would prove nothing.
bool crashes_leave_core_files_in(const temp_dir& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &unlimited) == 0 && ::chdir(folder.str().c_str()) == 0) {
            std::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        }
        ::_exit(125);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::vector<std::string> names = folder.entries();
    const bool found = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with("core");
    });
    for (const auto& name : names) {
        std::filesystem::remove(folder.path() / name);
    }
    return WIFSIGNALED(status) && found;
}

// The pid of a child of parent, or 0 once a minute has passed without one.
pid_t child_of(pid_t parent) {
    for (int tries = 0; tries < 6000; ++tries) {
        DIR* proc = ::opendir("/proc");
        while (const dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
                continue;
            }
            // After the name in parentheses: state, then the parent's pid.
            std::istringstream rest(line.substr(line.rfind(')') + 1));
            std::string state;
            pid_t ppid = 0;
            if (rest >> state >> ppid && ppid == parent) {
                ::closedir(proc);
                return static_cast<pid_t>(std::stoi(entry->d_name));
            }
        }
        if (proc != nullptr) {
            ::closedir(proc);
        }
        ::usleep(10 * 1000);
    }
    return 0;
}

// Waits until the reader has taken what was written to the pipe behind writer (it is then
// reading its password, past its set-up); false after a minute.
bool drained(int writer) {
    for (int tries = 0; tries < 6000; ++tries) {
        int waiting = 0;
        if (::ioctl(writer, FIONREAD, &waiting) == 0 && waiting == 0) {
            return true;
        }
        ::usleep(10 * 1000);
    }
    return false;
}

#endif

TEST(reading_engine, leaves_no_core_dump_when_it_crashes) {
#ifdef FOLIVANE_UNDER_ASAN
    GTEST_SKIP() << "the sanitizers decide on core dumps themselves";
#else
    if (!crashes_leave_core_files_in(temp_dir())) {
        GTEST_SKIP() << "this system does not write core files into the current folder";
    }
    const std::string pdf = std::string(FOLIVANE_FIXTURES) + "/hello.pdf";
    for (const bool served : {false, true}) {
        SCOPED_TRACE(served ? "a reader forked by a serving engine" : "a reader on its own");
        const temp_dir folder;
        int requests[2] = {-1, -1};
        pid_t engine = 0;
        if (served) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, requests), 0);
            engine = start_dumpable({FOLIVANE_ENGINE_EXE, "--serve", "3"}, folder.str(), -1,
                                    requests[0]);
            ::close(requests[0]);
            pollfd ready{requests[1], POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 60 * 1000), 1);
            char said = 0;
            ASSERT_EQ(::recv(requests[1], &said, 1, 0), 1);
        }
        int password[2];
        ASSERT_EQ(::pipe2(password, O_CLOEXEC), 0);
        std::vector<std::string> args{FOLIVANE_EXTRACT_EXE};
        if (served) {
            args.insert(args.end(), {"--server", "3"});
        }
        args.insert(args.end(), {"--password-on-stdin", "--", pdf});
        const pid_t launcher = start_dumpable(args, folder.str(), password[0], requests[1]);
        ::close(password[0]);
        ASSERT_EQ(::write(password[1], "s", 1), 1);
        ASSERT_TRUE(drained(password[1]));
        const pid_t reader = served ? child_of(engine) : launcher;
        ASSERT_GT(reader, 0);
        ::kill(reader, SIGSEGV);

        int status = 0;
        ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        EXPECT_FALSE(WCOREDUMP(status));
        ::close(password[1]);
        if (served) {
            ::close(requests[1]);
            ASSERT_EQ(::waitpid(engine, &status, 0), engine);
        }
        EXPECT_EQ(folder.entries(), std::vector<std::string>{});
    }
#endif
}

} // namespace
} // namespace folivane::testing
