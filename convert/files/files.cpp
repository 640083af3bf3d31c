#include "convert/files/files.h"

#include "convert/failure.h"
#include "convert/files/output_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace folivane::convert {

namespace {

std::string describe(std::string_view what, const std::string& path, const std::string& reason) {
    std::string message(what);
    message += " '";
    message += path;
    message += "': ";
    message += reason;
    return message;
}

// The folder part of path including its final separator ("" for a bare name), so that a
// temporary made there lands on the same file system as the target and a rename can replace it.
std::string_view folder_of(std::string_view path) {
    return path.substr(0, path.size() - file_name_of(path).size());
}

// A name no other writer uses at the same moment: the process, a counter and a random part.
std::string temporary_name(std::string_view folder) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand random(
        std::random_device{}() ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string name(folder);
    name += ".folivane-";
    name += std::to_string(counter++);
    name += '-';
    name += std::to_string(random());
    name += ".tmp";
    return name;
}

constexpr int create_attempts = 100;

#ifdef _WIN32

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) {
        throw failure(describe("invalid path", utf8, "not valid UTF-8"));
    }
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), size);
    return wide;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr,
                                             0, nullptr, nullptr);
        message.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), message.data(), size,
                            nullptr, nullptr);
    }
    LocalFree(buffer);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(code) : message;
}

failure last_error(std::string_view what, const std::string& path) {
    return failure(describe(what, path, system_message(GetLastError())));
}

struct handle_closer {
    HANDLE handle;
    explicit handle_closer(HANDLE h) : handle(h) {}
    handle_closer(handle_closer&& other) noexcept
        : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)) {}
    handle_closer(const handle_closer&) = delete;
    handle_closer& operator=(const handle_closer&) = delete;
    ~handle_closer() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

#else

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

#endif

} // namespace

namespace {

std::filesystem::path native_path(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path(widen(path));
#else
    return std::filesystem::path(path);
#endif
}

} // namespace

void create_folders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(native_path(path), error);
    if (error) {
        throw failure(describe("cannot create the folder", path, error.message()));
    }
}

bool is_up_to_date(const std::string& txt_path, const std::string& pdf_path) {
    try {
        std::error_code error;
        const auto txt_time = std::filesystem::last_write_time(native_path(txt_path), error);
        if (error) {
            return false;
        }
        // Every text written for a PDF has its page markers, so an empty file is no finished text
        // (one the user truncated, or a copy that stopped) and is done again.
        const auto txt_size = std::filesystem::file_size(native_path(txt_path), error);
        if (error || txt_size == 0) {
            return false;
        }
        const auto pdf_time = std::filesystem::last_write_time(native_path(pdf_path), error);
        return !error && txt_time >= pdf_time;
    } catch (const failure&) {
        return false; // a path the system cannot name
    }
}

void (*detail::after_temporary_written)(const std::string& temporary) = nullptr;

std::string with_newlines(std::string_view text, std::string_view newline) {
    if (newline == "\n") {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            result += newline;
        } else {
            result += c;
        }
    }
    return result;
}

#ifdef _WIN32

namespace {

handle_closer open_regular_file(const std::string& path) {
    handle_closer file{CreateFileW(widen(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        throw last_error("cannot open", path);
    }
    if (GetFileType(file.handle) != FILE_TYPE_DISK) {
        throw failure(describe("cannot read", path, "not a regular file"));
    }
    return file;
}

} // namespace

void check_readable_file(const std::string& path) {
    (void)open_regular_file(path);
}

std::string read_whole_file(const std::string& path) {
    const handle_closer file = open_regular_file(path);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle, &size)) {
        throw last_error("cannot read", path);
    }
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            data.resize(data.size() + 65536);
        }
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - filled, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.handle, data.data() + filled, want, &got, nullptr)) {
            throw last_error("cannot read", path);
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    data.resize(filled);
    return data;
}

void write_text_file(const std::string& path, std::string_view text, std::string_view newline) {
    const std::string bytes = with_newlines(text, newline);
    const std::wstring target = widen(path);
    const bool replacing = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;

    std::string temporary_utf8;
    std::wstring temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary_utf8 = temporary_name(folder_of(path));
        temporary = widen(temporary_utf8);
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE &&
            (GetLastError() != ERROR_FILE_EXISTS || attempt + 1 == create_attempts)) {
            throw last_error("cannot create", path);
        }
    }
    // The remover is made before the handle's closer so that it runs after it: Windows does not
    // delete a file while a handle without delete sharing is open on it.
    bool done = false;
    struct remover {
        const std::wstring& name;
        const bool& keep;
        ~remover() {
            if (!keep) {
                DeleteFileW(name.c_str());
            }
        }
    } cleanup{temporary, done};
    {
        handle_closer file{handle};
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const DWORD want = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file.handle, rest.data(), want, &written, nullptr)) {
                throw last_error("cannot write", path);
            }
            rest.remove_prefix(written);
        }
        if (detail::after_temporary_written) {
            detail::after_temporary_written(temporary_utf8);
        }
        if (replacing && !FlushFileBuffers(file.handle)) {
            throw last_error("cannot write", path);
        }
        file.handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) {
            throw last_error("cannot write", path);
        }
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw last_error("cannot replace", path);
    }
    done = true;
}

std::optional<file_identity> identify_file(const std::string& path) {
    std::wstring wide;
    try {
        wide = widen(path);
    } catch (const failure&) {
        return std::nullopt;
    }
    handle_closer file{CreateFileW(wide.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.handle, &info)) {
        return std::nullopt;
    }
    return file_identity{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

#else

namespace {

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

std::optional<file_identity> identify_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

#endif

} // namespace folivane::convert
