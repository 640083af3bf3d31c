#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folivane::convert {

// Paths are UTF-8 text exactly as the user chose them; on Windows they go through the
// wide-character file API, so names outside the ANSI code page work.

// The whole content of a regular file, read through one open handle that is closed on every
// way out. Anything that is not a regular file (a folder, a pipe, a device) fails at once
// rather than blocking. Throws failure with the system's reason and the path.
std::string read_whole_file(const std::string& path);

// Throws as read_whole_file would when path cannot be opened or is not a regular file; reads
// nothing. Lets a front end fail such a path without starting a reader for it.
void check_readable_file(const std::string& path);

#ifdef _WIN32
inline constexpr std::string_view native_newline = "\r\n";
#else
inline constexpr std::string_view native_newline = "\n";
#endif

// Writes text to path, each "\n" as newline, in one write. The text goes to a temporary file
// beside the target, which replaces the target only once it is complete: on any failure an
// existing file of that name is left byte for byte as it was and the temporary is removed.
// Throws failure with the system's reason and the path.
void write_text_file(const std::string& path, std::string_view text,
                     std::string_view newline = native_newline);

// Removes from folder the temporaries that a writer stopped between writing and renaming (a
// killed run) left there: those named as write_text_file names them, a minute old and more,
// that no live writer holds (another run writing the same folder, a shard on another machine,
// holds its own). Anything it cannot read or remove stays, silently: they are only litter.
void remove_stale_temporaries(const std::string& folder);

// What makes a file the file it is, whatever path names it: the same for "d/x.txt", "./d//x.txt",
// another letter case on a file system that ignores case, or a link to it.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    auto operator<=>(const file_identity&) const = default;
};

// The identity of the file at path, or nothing when it does not exist or cannot be looked at.
std::optional<file_identity> identify_file(const std::string& path);

// Creates the folder at path and any of its parents that are missing. Throws failure with the
// system's reason and the path.
void create_folders(const std::string& path);

// True when the file at txt_path exists, is not empty and was last modified no earlier than the
// one at pdf_path (as cp -u decides); false when either cannot be looked at.
bool is_up_to_date(const std::string& txt_path, const std::string& pdf_path);

// The text with every "\n" replaced by newline (a copy only when that changes anything).
std::string with_newlines(std::string_view text, std::string_view newline);

namespace detail {

// For tests only, null otherwise: called by write_text_file with the temporary file's path once
// the whole text is in it and before it is closed. An exception thrown from it stands for a write
// that fails at that point (a full disk), which a test cannot bring about on every platform.
extern void (*after_temporary_written)(const std::string& temporary);

} // namespace detail

} // namespace folivane::convert
