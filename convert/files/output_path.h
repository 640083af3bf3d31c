#pragma once

#include <string>
#include <string_view>

namespace folivane::convert {

// Which directory separators a path uses. Both styles are plain text rules, so either can be
// exercised on any machine; the program itself always uses native_path_style.
enum class path_style { posix, windows };

#ifdef _WIN32
inline constexpr path_style native_path_style = path_style::windows;
#else
inline constexpr path_style native_path_style = path_style::posix;
#endif

// True for "/" everywhere and also for "\" in the Windows style.
bool is_separator(char c, path_style style = native_path_style);

// The text after the path's last directory separator (the whole path if it has none).
std::string_view file_name_of(std::string_view path, path_style style = native_path_style);

// The file name without its last extension: "report.final.pdf" gives "report.final", ".pdf"
// gives "", "notes" stays "notes". Dots in folder names never count.
std::string base_name(std::string_view pdf_path, path_style style = native_path_style);

// Where the text of pdf_path goes: save_dir joined with base_name + ".txt". The join adds the
// style's own separator unless save_dir already ends with one.
std::string txt_file_path(std::string_view save_dir, std::string_view pdf_path,
                          path_style style = native_path_style);

} // namespace folivane::convert
