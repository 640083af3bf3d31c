// The front ends hold the password they hand the readers and the texts of a batch: like the
// readers, they must leave no core file behind when they crash, even for a user who allows them.

#include "process_support.h"
#include "test_support.h"
#include "worker/address_sanitizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using folivane::testing::temp_dir;

// Starts the program as the user nobody, with environment added to its own; its pid.
[[maybe_unused]] pid_t start_as_nobody(const std::vector<std::string>& args,
                                       const std::vector<std::string>& env) {
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& setting : env) {
            ::putenv(const_cast<char*>(setting.c_str()));
        }
        if (::setgid(folivane::testing::nobody) != 0 || ::setuid(folivane::testing::nobody) != 0) {
            ::_exit(125);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Whether the program started as pid has made itself undumpable within a minute of its start:
// the system then gives its files under /proc to root, whoever it runs as. False as soon as it
// has ended.
[[maybe_unused]] bool turns_undumpable(pid_t pid, const std::string& program) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string expected = std::filesystem::canonical(program).string();
    bool started = false;
    for (int tries = 0; tries < 6000; ++tries) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0) {
            return false;
        }
        // Until it runs the program, the process is the test's own child, root's and dumpable.
        std::error_code error;
        started = started || std::filesystem::read_symlink(proc + "/exe", error) == expected;
        struct stat seen {};
        if (started && ::stat((proc + "/status").c_str(), &seen) == 0 && seen.st_uid == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(front_ends, keep_out_of_core_dumps) {
#ifdef FOLIVANE_UNDER_ASAN
    GTEST_SKIP() << "the sanitizers decide on core dumps themselves";
#else
    if (!folivane::testing::running_as_root()) {
        GTEST_SKIP() << "runs the programs as another user, which takes root";
    }
    const temp_dir dir;
    ::chmod(dir.str().c_str(), 0777);
    // A password file that nobody writes: the converter waits on it, past its start.
    const std::string fifo = dir / "password";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    const std::string pdf = std::string(FOLIVANE_FIXTURES) + "/hello.pdf";
    struct case_ {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const case_ cases[] = {
        {"folivane-convert waiting for its password",
         {FOLIVANE_CONVERT_EXE, "--password-file", fifo, "-o", dir / "out", pdf},
         {}},
        {"the window", {FOLIVANE_WINDOW_EXE}, {"QT_QPA_PLATFORM=offscreen"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = start_as_nobody(c.args, c.env);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(turns_undumpable(pid, c.args.front()));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
#endif
}

} // namespace
