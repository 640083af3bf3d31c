#pragma once

// Runs a program of the build as a shell would, for tests of whole executables (POSIX only):
// exit status or signal, standard output and standard error, with optional limits.

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace folivane::testing {

struct process_result {
    int exit_code = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;

    // The lines of a stream, without their line feeds.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> result;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            result.push_back(text.substr(start, end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        return result;
    }
};

struct run_options {
    // Largest file the program may write (RLIMIT_FSIZE), as on a nearly full disk; 0 for none.
    long file_size_limit = 0;
    // Run as the unprivileged user "nobody" (uid and gid 65534) when the tests run as root, whom
    // file modes do not stop; the program and its inputs must then be readable by anyone.
    bool drop_root = false;
    // Standard output on this descriptor (a pipe, a device) instead of a file, whose text is then
    // not kept; -1 for a file.
    int out_fd = -1;
};

// The user id the tests take for a run with drop_root.
inline constexpr uid_t nobody = 65534;

inline bool running_as_root() {
    return geteuid() == 0;
}

inline process_result run_process(const std::string& program, const std::vector<std::string>& args,
                                  const run_options& options = {}) {
    const temp_dir logs;
    const std::string out_path = logs / "out.log";
    const std::string err_path = logs / "err.log";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        const int out = options.out_fd >= 0
                            ? options.out_fd
                            : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(125);
        }
        if (options.file_size_limit > 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(125);
            }
        }
        if (options.drop_root && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
                _exit(125);
            }
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    process_result result;
    if (child < 0) {
        ADD_FAILURE() << "cannot fork";
        return result;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    EXPECT_NE(result.exit_code, 125) << "the test could not set up the run of " << program;
    if (options.out_fd < 0) {
        result.out = slurp(out_path);
    }
    result.err = slurp(err_path);
    return result;
}

// A folder holding copies of folivane-convert and of a worker under the worker's name, so the
// copy runs that worker: the real one (with its engine), or a stand-in that misbehaves on
// request. Anyone may run them, so a test can drop root.
class program_folder {
public:
    program_folder(const std::string& convert_exe, const std::string& worker_exe,
                   const std::string& engine_exe = "") {
        namespace fs = std::filesystem;
        fs::permissions(dir_.path(),
                        fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
        fs::copy_file(convert_exe, dir_.path() / "folivane-convert");
        fs::copy_file(worker_exe, dir_.path() / "folivane-extract");
        if (!engine_exe.empty()) {
            fs::copy_file(engine_exe, dir_.path() / "folivane-extract-engine");
        }
    }
    std::string convert() const { return dir_ / "folivane-convert"; }

private:
    temp_dir dir_;
};

// The names in a folder, sorted.
inline std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(native_path(folder))) {
        names.push_back(utf8_path(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The scratch folder for one run, open to anyone so an unprivileged run can use it.
inline void open_to_everyone(const std::filesystem::path& path) {
    std::filesystem::permissions(path, std::filesystem::perms::all);
}

} // namespace folivane::testing
