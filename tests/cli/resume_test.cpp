// A run of folivane-convert killed in the middle of a batch and started again with --update does
// only what is missing: what was written stays as it is, nothing half-written is left, and the
// report of the second run accounts for every file.

#include "process_support.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace folivane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string fixtures = FOLIVANE_FIXTURES;

// Starts program with args in the background, its output thrown away.
pid_t start_process(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
            _exit(125);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Polls for a file to appear; a loaded machine gets all the time it needs.
bool wait_for_file(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(resume, a_killed_run_started_again_with_update_does_only_what_is_missing) {
    // The stand-in worker never ends on "c.hang.pdf", which holds the first run there until it is
    // killed; the second run reads the same file with the real worker.
    const program_folder hanging(FOLIVANE_CONVERT_EXE, FOLIVANE_STAND_IN_WORKER_EXE);
    const program_folder real(FOLIVANE_CONVERT_EXE, FOLIVANE_EXTRACT_EXE, FOLIVANE_ENGINE_EXE);
    temp_dir run;
    const std::vector<std::string> names = {"a.pdf", "b.pdf", "c.hang.pdf", "d.pdf"};
    std::string list;
    for (const auto& name : names) {
        fs::copy_file(fixtures + "/hello.pdf", run.path() / name);
        list += run / name + "\n";
    }
    spit(run / "list", list);
    const std::string out = run / "out";
    const std::vector<std::string> args = {"--jobs",       "1",        "--files-from",
                                           run / "list",   "--update", "--report",
                                           run / "report", "-o",       out};

    const pid_t first = start_process(hanging.convert(), args);
    ASSERT_GT(first, 0);
    const std::string started = run / "c.hang.pdf.started";
    const bool reached = wait_for_file(started);
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    ASSERT_TRUE(reached) << "the first run never reached c.hang.pdf";
    std::ifstream worker_pid(started);
    pid_t worker = 0;
    if (worker_pid >> worker && worker > 0) {
        kill(worker, SIGKILL);
    }
    fs::remove(started);

    // Killed at c: a and b are written whole, nothing else is there (no temporary either).
    EXPECT_EQ(entries_of(out), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(process_result::lines(slurp(run / "report")).size(), 2u) << slurp(run / "report");
    const auto a_written = fs::last_write_time(out + "/a.txt");

    const auto second = run_process(real.convert(), args);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(process_result::lines(second.out),
              (std::vector<std::string>{
                  "Converted " + run / "c.hang.pdf" + " to " + out + "/c.hang.txt",
                  "Converted " + run / "d.pdf" + " to " + out + "/d.txt",
              }));
    const auto report = process_result::lines(slurp(run / "report"));
    ASSERT_EQ(report.size(), 4u);
    for (size_t i = 0; i < report.size(); ++i) {
        EXPECT_NE(report[i].find("\"status\":\"" + std::string(i < 2 ? "skipped" : "converted")),
                  std::string::npos)
            << report[i];
    }
    EXPECT_EQ(fs::last_write_time(out + "/a.txt"), a_written);
    EXPECT_EQ(entries_of(out), (std::vector<std::string>{"a.txt", "b.txt", "c.hang.txt", "d.txt"}));
}

} // namespace
} // namespace folivane::testing
