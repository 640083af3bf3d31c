#include "convert/files/files.h"

#include "convert/failure.h"
#include "convert/files/files_platform.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Files through the POSIX calls: paths are the bytes given, failures in the C library's words.

namespace folivane::convert {

using files_platform::create_attempts;
using files_platform::describe;
using files_platform::folder_of;
using files_platform::temporary_name;

namespace {

failure system_failure(std::string_view what, const std::string& path, int error) {
    return failure(describe(what, path, std::generic_category().message(error)));
}

struct fd_closer {
    int fd;
    explicit fd_closer(int f) : fd(f) {}
    fd_closer(fd_closer&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    fd_closer(const fd_closer&) = delete;
    fd_closer& operator=(const fd_closer&) = delete;
    ~fd_closer() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

void write_all(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw system_failure("cannot write", path, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// The file open for reading, with its size; throws unless it is a regular file.
fd_closer open_regular_file(const std::string& path, off_t& size) {
    // O_NONBLOCK keeps a named pipe without a writer from blocking the open; it changes nothing
    // for regular files, the only kind let through below.
    fd_closer file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        throw system_failure("cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        throw system_failure("cannot read", path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw system_failure("cannot read", path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw failure(describe("cannot read", path, "not a regular file"));
    }
    size = info.st_size;
    return file;
}

} // namespace

std::filesystem::path files_platform::native_path(const std::string& path) {
    return std::filesystem::path(path);
}

void check_readable_file(const std::string& path) {
    off_t size = 0;
    (void)open_regular_file(path, size);
}

std::string read_whole_file(const std::string& path) {
    off_t size = 0;
    const fd_closer file = open_regular_file(path, size);
    std::string data(static_cast<size_t>(size), '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // The file grew since fstat: read on until its real end.
            data.resize(data.size() + 65536);
        }
        const ssize_t got = ::read(file.fd, data.data() + filled, data.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw system_failure("cannot read", path, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    data.resize(filled);
    return data;
}

void write_text_file(const std::string& path, std::string_view text, std::string_view newline) {
    const std::string converted = newline == "\n" ? std::string() : with_newlines(text, newline);
    const std::string_view bytes = newline == "\n" ? text : std::string_view(converted);

    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporary_name(folder_of(path));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt + 1 == create_attempts)) {
            throw system_failure("cannot create", path, errno);
        }
    }
    bool done = false;
    struct remover {
        const std::string& name;
        const bool& keep;
        ~remover() {
            if (!keep) {
                ::unlink(name.c_str());
            }
        }
    } cleanup{temporary, done};
    // Held until the temporary is renamed, through a descriptor of its own (closing the one
    // written through would let go of it), so that another run cleaning the folder
    // (remove_stale_temporaries) leaves it alone.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    const fd_closer hold{::dup(fd)};
    {
        fd_closer file{fd};
        if (replacing) {
            // A replaced file keeps its permissions, as it would had it been truncated in place.
            (void)::fchmod(file.fd, existing.st_mode & 07777);
        }
        write_all(file.fd, bytes, path);
        if (detail::after_temporary_written) {
            detail::after_temporary_written(temporary);
        }
        // Only a replacement has old content to lose if the machine stops before the data
        // reaches the disk; a new file is not worth the wait.
        if (replacing && ::fsync(file.fd) != 0) {
            throw system_failure("cannot write", path, errno);
        }
        file.fd = -1;
        if (::close(fd) != 0) {
            throw system_failure("cannot write", path, errno);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        throw system_failure("cannot replace", path, errno);
    }
    done = true;
}

void files_platform::remove_if_unheld(const std::filesystem::path& path) {
    const fd_closer file{
        ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    // A writer holds its temporary locked until it is renamed; a killed one holds nothing.
    if (file.fd >= 0 && ::flock(file.fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlink(path.c_str());
    }
}

std::optional<file_identity> identify_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace folivane::convert
