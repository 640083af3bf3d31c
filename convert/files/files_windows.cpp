/*
 * Reads, writes and identifies files through the wide-character Windows calls. A UTF-8 path passes
 * through widen before a call sees it, and a failed read or write becomes a failure carrying the
 * text of GetLastError. Writing fills a temporary beside the target, closes it and then moves it
 * over the target, in that order, because the temporary is open without sharing until it is
 * closed. Identifying a file and removing a leftover temporary report a system refusal without
 * throwing.
 */
#include "convert/files/files.h"

#include "convert/failure.h"
#include "convert/files/files_platform.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Files through the wide-character Windows calls: paths are UTF-8 made wide, failures in the
// system's own words.

namespace folivane::convert {

using files_platform::create_attempts;
using files_platform::describe;
using files_platform::folder_of;
using files_platform::temporary_name;

namespace {

std::wstring widen(const std::string& utf8) {
    // The conversion call treats a length of zero as an error, so without this an empty path would
    // be reported as invalid UTF-8.
    if (utf8.empty()) {
        return {};
    }
    // Called without a buffer, this returns the number of wide characters needed. The length is
    // passed explicitly, so no terminator is counted: the two bytes of "é" give 1.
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
    // The system allocates this buffer itself and LocalFree releases it; when no message is found
    // it stays null, which LocalFree accepts.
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
    // System messages end in a full stop and a line break, which would spoil the one-line message
    // built by describe: "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(code) : message;
}

// Must come straight after the call that failed, since a later system call may overwrite the error
// code.
failure last_error(std::string_view what, const std::string& path) {
    return failure(describe(what, path, system_message(GetLastError())));
}

struct handle_closer {
    HANDLE handle;
    explicit handle_closer(HANDLE h) : handle(h) {}
    // The source gives up its handle, so it is closed once, by the new owner.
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

handle_closer open_regular_file(const std::string& path) {
    // Sharing everything lets other programs read, write, rename or delete the file meanwhile.
    // Without backup semantics a folder cannot be opened, so it fails here.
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

// Throws failure for invalid UTF-8, which is_up_to_date and remove_stale_temporaries catch.
std::filesystem::path files_platform::native_path(const std::string& path) {
    return std::filesystem::path(widen(path));
}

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
        // A full buffer must grow, because a read of zero bytes would look like the end of the
        // file. For 10 bytes, the first read can fill the buffer, it grows to 65546, the next read
        // returns 0, and the text is cut back to 10.
        if (filled == data.size()) {
            data.resize(data.size() + 65536);
        }
        // ReadFile counts in 32 bits, so one call asks for at most 1 GiB and the loop fetches the
        // rest.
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
        // Only a name already taken is tried again, up to create_attempts times. The error names
        // the target, the path the user knows.
        if (handle == INVALID_HANDLE_VALUE &&
            (GetLastError() != ERROR_FILE_EXISTS || attempt + 1 == create_attempts)) {
            throw last_error("cannot create", path);
        }
    }
    // The remover is made before the handle's closer so that it runs after it: Windows does not
    // delete a file while a handle without delete sharing is open on it.
    bool done = false;
    // Holds references, so it sees the final value of done: every exception before the move
    // succeeds deletes the temporary.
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
        // Old content is about to be replaced, so the new data must reach the disk first; a new
        // file skips the wait.
        if (replacing && !FlushFileBuffers(file.handle)) {
            throw last_error("cannot write", path);
        }
        // The closer lets go first, so that the explicit close can report an error without the
        // handle being closed twice.
        file.handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) {
            throw last_error("cannot write", path);
        }
    }
    // The temporary lies in the target's folder, so this is a rename rather than a copy. On
    // failure the target stays as it was.
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw last_error("cannot replace", path);
    }
    done = true;
}

void files_platform::remove_if_unheld(const std::filesystem::path& path) {
    // A writer opens its temporary without sharing it, so Windows refuses to delete it until
    // the writer has closed and renamed it; a killed writer's is deleted.
    DeleteFileW(path.c_str());
}

std::optional<file_identity> identify_file(const std::string& path) {
    std::wstring wide;
    try {
        wide = widen(path);
    } catch (const failure&) {
        return std::nullopt;
    }
    // Asking for no access rights is enough to query the identity, and backup semantics lets
    // folders be opened too. Links are followed, so a link and its target give the same identity.
    handle_closer file{CreateFileW(wide.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.handle, &info)) {
        return std::nullopt;
    }
    // The two 32-bit halves form one index: high 1 and low 5 give 4294967301. Widening before the
    // shift keeps the high half.
    return file_identity{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

} // namespace folivane::convert
