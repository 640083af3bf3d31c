#include "convert/files/files.h"

#include "convert/failure.h"
#include "convert/files/files_platform.h"
#include "convert/files/output_path.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

// What reads, writes and identifies a file through the system's own calls is in files_posix.cpp
// and files_windows.cpp; what is the same everywhere is here.

namespace folivane::convert {

namespace files_platform {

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

} // namespace files_platform

using files_platform::describe;
using files_platform::native_path;

void remove_stale_temporaries(const std::string& folder) {
    // Younger than this, a temporary may still be between its creation and its writer's hold.
    constexpr auto settled = std::chrono::minutes(1);
    std::filesystem::path where;
    try {
        where = folder.empty() ? std::filesystem::path(".") : native_path(folder);
    } catch (const failure&) {
        return; // a path the system cannot name holds nothing of ours
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(where, error);
    const auto now = std::filesystem::file_time_type::clock::now();
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::u8string utf8 = entries->path().filename().u8string();
        const std::string name(utf8.begin(), utf8.end());
        std::error_code status;
        if (!name.starts_with(".folivane-") || !name.ends_with(".tmp") ||
            !entries->is_regular_file(status) || entries->is_symlink(status)) {
            continue;
        }
        const auto written = entries->last_write_time(status);
        if (!status && now - written >= settled) {
            files_platform::remove_if_unheld(entries->path());
        }
    }
}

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

} // namespace folivane::convert
