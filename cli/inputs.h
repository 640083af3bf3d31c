#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace folivane::cli {

// A problem that keeps the batch from starting at all (an unreadable list or folder): not a
// fault of any one PDF, so a cluster may retry it.
class start_failure : public std::runtime_error {
public:
    explicit start_failure(const std::string& message) : std::runtime_error(message) {}
};

// The PDFs of a batch in order, each with the folder its text goes to relative to the output
// folder ("" for the output folder itself).
struct input_list {
    std::vector<std::string> pdf_files;
    std::vector<std::string> subfolders;
    // For each entry, why it cannot be converted when that is known already ("" for a PDF): a
    // folder below a walked one that cannot be read is an entry of its own, which fails with
    // this reason, so that the rest of the tree is still converted.
    std::vector<std::string> problems;
};

// The paths listed in the file at list_path ("-" for standard input), one a line or, with nul,
// separated by NUL bytes as find -print0 writes them. Empty entries are left out; each path is
// taken byte for byte, but for the carriage returns that end a line of a list written on Windows
// and the byte-order mark a Windows editor puts first. Throws start_failure when the list cannot
// be read, holds a path longer than longest_listed_path bytes, or is larger than
// largest_path_list bytes (/dev/zero would never end).
inline constexpr size_t longest_listed_path = 4096;
inline constexpr std::uint64_t largest_path_list = std::uint64_t{1} << 30;
std::vector<std::string> read_path_list(const std::string& list_path, bool nul);

// The UTF-8 byte-order mark, which Windows editors write at the start of a text file.
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// The batch for the given paths, in order. With recursive, a path naming a folder brings every
// file below it whose name ends in ".pdf" in any letter case, sorted by its path below the folder
// byte by byte, with that path's folder as its subfolder; links to folders below it are not
// followed. Every other path is taken as it is, with no subfolder. Throws start_failure when a
// folder given cannot be read to its end; a folder below it that cannot be read becomes an entry
// with its problem.
input_list expand_inputs(const std::vector<std::string>& paths, bool recursive);

} // namespace folivane::cli
