// folivane-convert's progress as a user sees it, through the executable: on a pseudo-terminal the
// line follows the pages of a long file, and Ctrl-C there (or SIGTERM) stops the batch with the
// summary, no temporary file and no reader left.

// GCC 12 warns, wrongly, that std::regex's inner std::function may be used uninitialised when
// building with the sanitizers at -O1 (a known false positive of its flow analysis).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "process_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace folivane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string fixtures = FOLIVANE_FIXTURES;

// Far beyond what any run here needs on a loaded machine; only a broken program reaches it.
constexpr auto patience = 180s;

struct watched_run {
    std::string output; // standard error, and standard output on a terminal
    int exit_code = -1;
    int signal = 0;
};

// Runs program with args, on a new pseudo-terminal 100 columns wide (standard input, output and
// error) or with standard error to a file and standard output to another. Between reads of its
// output, act is called with the process id and the terminal (-1 for none), until the program
// ends.
watched_run run_watched(const std::string& program, const std::vector<std::string>& args,
                        bool on_terminal, const std::function<void(pid_t, int)>& act) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const temp_dir logs;
    const std::string err_path = logs / "err.log";
    const std::string out_path = logs / "out.log";

    watched_run run;
    int terminal = -1;
    pid_t child = -1;
    if (on_terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        child = forkpty(&terminal, nullptr, nullptr, &size);
    } else {
        child = fork();
        if (child == 0) {
            // Only async-signal-safe calls from here to exec.
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0) {
                _exit(125);
            }
        }
    }
    if (child == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    bool killed = false;
    for (bool ended = false; !ended;) {
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program did not end; its output so far:\n" << run.output;
            kill(child, SIGKILL);
            killed = true;
        }
        if (on_terminal) {
            pollfd ready{terminal, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0) {
                char bytes[4096];
                const ssize_t got = read(terminal, bytes, sizeof bytes);
                if (got > 0) {
                    run.output.append(bytes, static_cast<size_t>(got));
                }
            }
        } else {
            std::this_thread::sleep_for(20ms);
        }
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) {
            act(child, terminal);
        }
    }
    if (on_terminal) {
        // What the program wrote before it ended is still in the terminal; a reader that has not
        // gone yet must not keep the test waiting.
        fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
        char bytes[4096];
        for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;) {
            run.output.append(bytes, static_cast<size_t>(got));
        }
        close(terminal);
    } else {
        run.output = slurp(out_path) + slurp(err_path);
    }
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

// What the terminal showed, each redraw of the line on its own: the output split at "\r", with
// the erasing "\033[K" taken off.
std::vector<std::string> shown_pieces(const std::string& output) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; start <= output.size(); start = end + 1) {
        end = output.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string piece = output.substr(start, end - start);
        if (piece.starts_with("\033[K")) {
            piece.erase(0, 3);
        }
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
    }
    return pieces;
}

TEST(cli_progress_process, the_terminal_line_follows_the_pages_of_a_long_file) {
    // The stand-in says it read page after page of 30, a tenth of a second each.
    const program_folder stand_in(FOLIVANE_CONVERT_EXE, FOLIVANE_STAND_IN_WORKER_EXE);
    temp_dir run;
    spit(run / "long.pages.pdf", "%PDF-1.4\n");
    const auto result = run_watched(stand_in.convert(), {"-o", run / "out", run / "long.pages.pdf"},
                                    true, [](pid_t, int) {});
    EXPECT_EQ(result.exit_code, 0) << result.output;

    // Before the file is done, the line already counts its pages.
    const std::regex reading(
        R"(0/1 file, ([0-9]+) pages?, [0-9.]+ pages/s, .* left: .*long\.pages\.pdf)");
    int most_pages = 0;
    for (const std::string& piece : shown_pieces(result.output)) {
        EXPECT_EQ(piece.find(", 1 pages"), std::string::npos) << piece;
        EXPECT_EQ(piece.find("/1 files"), std::string::npos) << piece;
        std::smatch match;
        if (std::regex_match(piece, match, reading)) {
            const int pages = std::stoi(match[1]);
            EXPECT_GE(pages, most_pages) << piece;
            most_pages = pages;
        }
    }
    EXPECT_GE(most_pages, 1) << result.output;
    EXPECT_LE(most_pages, 30) << result.output;
    EXPECT_NE(result.output.find("\r\033[K1/1 file, 30 pages, "), std::string::npos)
        << result.output;
}

// Ctrl-C on a terminal reaches the program and its readers alike; SIGTERM reaches the program
// alone, which must then end its readers itself. Either way the batch stops at the file being
// read, the text already written stays, and the summary says so.
TEST(cli_progress_process, an_interrupted_batch_ends_with_its_summary_and_leaves_nothing_behind) {
    const struct {
        const char* name;
        bool on_terminal;
        int signal;
    } cases[] = {
        {"Ctrl-C on a terminal", true, SIGINT},
        {"SIGTERM with --progress into a log", false, SIGTERM},
    };
    const program_folder stand_in(FOLIVANE_CONVERT_EXE, FOLIVANE_STAND_IN_WORKER_EXE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir run;
        fs::copy_file(fixtures + "/hello.pdf", run / "a.pdf");
        spit(run / "b.hang.pdf", "%PDF-1.4\n");
        fs::copy_file(fixtures + "/hello.pdf", run / "c.pdf");
        const std::string out = run / "out";
        std::vector<std::string> args{"-o", out, run / "a.pdf", run / "b.hang.pdf", run / "c.pdf"};
        if (!c.on_terminal) {
            args.push_back("--progress");
        }
        bool sent = false;
        const auto result =
            run_watched(stand_in.convert(), args, c.on_terminal, [&](pid_t pid, int terminal) {
                // Once a's text is written and the reader of b hangs.
                if (sent || !fs::exists(run / "b.hang.pdf.started") ||
                    !fs::exists(out + "/a.txt")) {
                    return;
                }
                sent = true;
                if (terminal >= 0) {
                    // Ctrl-C typed: the terminal sends SIGINT to every process of the job.
                    EXPECT_EQ(write(terminal, "\x03", 1), 1);
                } else {
                    kill(pid, c.signal);
                }
            });
        ASSERT_TRUE(sent) << result.output;

        // Ended by the signal, as a shell expects (status 130 for Ctrl-C, 143 for SIGTERM).
        EXPECT_EQ(result.signal, c.signal) << result.output;
        // The last line, on a terminal with the progress line erased before it.
        const std::string newline = c.on_terminal ? "\r\n" : "\n";
        const std::string before = c.on_terminal ? "\r\033[K" : "\n";
        ASSERT_TRUE(result.output.ends_with(newline)) << result.output;
        const std::string last = result.output.substr(
            result.output.rfind(before, result.output.size() - newline.size() - 1) + before.size());
        EXPECT_TRUE(std::regex_match(
            last, std::regex("1 converted, 0 failed, 0 skipped in [^,]+ s, interrupted" + newline)))
            << result.output;
        EXPECT_EQ(result.output.find("Error converting"), std::string::npos) << result.output;
        // a's text, and no temporary of another.
        EXPECT_EQ(entries_of(out), std::vector<std::string>{"a.txt"});
        const pid_t reader = static_cast<pid_t>(std::stol(slurp(run / "b.hang.pdf.started")));
        EXPECT_NE(kill(reader, 0), 0) << "the reader of b.hang.pdf is still running";
        EXPECT_EQ(errno, ESRCH);
    }
}

// A list or a password file may be a pipe whose writer has not written yet ("--password-file
// <(pass show x)" waiting on a pinentry): the first SIGTERM or Ctrl-C must end the wait, and the
// program with it, as it would any other program.
TEST(cli_progress_process, an_interruption_while_waiting_on_a_list_or_password_ends_the_program) {
    const program_folder stand_in(FOLIVANE_CONVERT_EXE, FOLIVANE_STAND_IN_WORKER_EXE);
    for (const char* option : {"--files-from", "--password-file"}) {
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(option) + " " + std::to_string(signal));
            temp_dir run;
            const std::string pipe = run / "pipe";
            ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
            // The writer, there but silent.
            const int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(writer, 0);
            fs::copy_file(fixtures + "/hello.pdf", run / "a.pdf");
            bool sent = false;
            const auto result =
                run_watched(stand_in.convert(), {"-o", run / "out", option, pipe, run / "a.pdf"},
                            false, [&](pid_t pid, int) {
                                // Once it has the pipe open (its handlers are in place long
                                // before).
                                std::error_code error;
                                for (const auto& fd : fs::directory_iterator(
                                         "/proc/" + std::to_string(pid) + "/fd", error)) {
                                    if (!sent && fs::read_symlink(fd.path(), error) == pipe) {
                                        sent = true;
                                        kill(pid, signal);
                                    }
                                }
                            });
            close(writer);
            ASSERT_TRUE(sent) << result.output;
            EXPECT_EQ(result.signal, signal) << result.output;
            EXPECT_FALSE(fs::exists(run / "out/a.txt"));
        }
    }
}

} // namespace
} // namespace folivane::testing
