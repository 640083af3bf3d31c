// The engine's process on Linux (see engine_process.h).

#include "worker/engine_process.h"

#include "convert/files/program_arguments.h"

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "worker/address_sanitizer.h"

namespace folivane::worker::engine {

void keep_out_of_core_dumps() {
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
    // A core handler that the system pipes dumps to ignores the size limit; this it does not.
    (void)::prctl(PR_SET_DUMPABLE, 0);
}

std::vector<std::string> start_process(int argc, char** argv) {
    return convert::program_arguments(argc, argv);
}

void end_with_front_end() {
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Caps the address space of this process, so a decompression bomb makes an allocation fail here
// instead of pushing the machine into swap. An address-sanitizer build reserves terabytes of
// address space for itself and could not run under any such cap, so it goes without.
bool limit_memory(long mebibytes) {
#ifdef FOLIVANE_UNDER_ASAN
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

std::ptrdiff_t read_standard_input(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got;
    }
}

bool write_standard_output(std::string_view bytes) {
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
}

} // namespace folivane::worker::engine
