// folivane-extract: the worker process that reads one PDF's text for a front end. The front end
// starts one per file, so whatever the PDF reader does with a hostile file (crash, endless loop,
// runaway memory) ends here and not in the program the user is working in.
//
//   folivane-extract [--jobs N] [--max-memory MIB] [--] PDF
//
// Success: the document text on standard output, whole, and exit status 0. Failure: one line
// with the reason on standard error and exit status 1 (2 for a usage error).

#include "convert/failure.h"
#include "convert/page_text.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define FOLIVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLIVANE_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// The front end shows the last line of standard error as the reason, so it must be one line.
int fail(std::string_view message, int status = exit_failed) {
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

std::optional<long> parse_number(std::string_view text, long low, long high) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Caps the address space of this process, so a decompression bomb makes an allocation fail here
// instead of pushing the machine into swap. An address-sanitizer build reserves terabytes of
// address space for itself and could not run under any such cap, so it goes without.
bool limit_memory(long mebibytes) {
#if defined(_WIN32) || defined(FOLIVANE_UNDER_ASAN)
    (void)mebibytes;
    return true;
#else
    const rlim_t bytes = static_cast<rlim_t>(mebibytes) * 1024 * 1024;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) {
        return true; // already tighter than asked
    }
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

bool write_all_to_stdout(std::string_view bytes) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
#else
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
#endif
}

} // namespace

int main(int argc, char** argv) {
#ifdef __linux__
    // Nobody is left to read the text once the front end is gone: end with it.
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    int jobs = 1;
    long max_memory = 0;
    const char* pdf_path = nullptr;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && (arg == "--jobs" || arg == "--max-memory")) {
            const auto value =
                i + 1 < argc ? parse_number(argv[i + 1], 1, arg == "--jobs" ? 256 : 1L << 30)
                             : std::nullopt;
            if (!value) {
                return fail("folivane-extract: option '" + std::string(arg) + "' needs a number",
                            exit_usage);
            }
            if (arg == "--jobs") {
                jobs = static_cast<int>(*value);
            } else {
                max_memory = *value;
            }
            ++i;
        } else if (pdf_path == nullptr && (options_ended || arg.empty() || arg[0] != '-')) {
            pdf_path = argv[i];
        } else {
            return fail("usage: folivane-extract [--jobs N] [--max-memory MIB] [--] PDF",
                        exit_usage);
        }
    }
    if (pdf_path == nullptr) {
        return fail("usage: folivane-extract [--jobs N] [--max-memory MIB] [--] PDF", exit_usage);
    }
    if (max_memory > 0 && !limit_memory(max_memory)) {
        return fail("cannot set the memory limit");
    }

    std::string text;
    try {
        text = folivane::convert::pdf_to_text_with_jobs(pdf_path, jobs);
    } catch (const std::bad_alloc&) {
        return fail(max_memory > 0 ? "the PDF needs more memory than the limit of " +
                                         std::to_string(max_memory) + " MiB"
                                   : std::string("not enough memory"));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (!write_all_to_stdout(text)) {
        return fail("cannot hand the text over to the program");
    }
    return 0;
}
