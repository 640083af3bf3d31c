#pragma once

// What the file rules shared by every platform (files.cpp) and each platform's own
// (files_posix.cpp, files_windows.cpp) have in common, private to this folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace folivane::convert::files_platform {

// In files.cpp, the same everywhere.
std::string describe(std::string_view what, const std::string& path, const std::string& reason);
std::string_view folder_of(std::string_view path);
std::string temporary_name(std::string_view folder);

inline constexpr int create_attempts = 100;

// In each platform's file: removes the temporary at path unless a live writer holds it.
void remove_if_unheld(const std::filesystem::path& path);

// In each platform's file: path as the standard library's file functions take it. On Windows that
// is wide characters, so that names outside the ANSI code page work; a path that is not valid
// UTF-8 fails there.
std::filesystem::path native_path(const std::string& path);

} // namespace folivane::convert::files_platform
