#include "cli/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace folivane::cli {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 text on Windows and bytes elsewhere, as in convert/.
fs::path to_path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string from_path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool is_pdf_name(const fs::path& name) {
    std::string extension = from_path(name.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

std::string join(const std::string& folder, const std::string& below) {
    return from_path(to_path(folder) / to_path(below));
}

// What a walk found below a folder: a PDF, or a folder that could not be read, with its reason.
struct found_entry {
    std::string below;
    std::string problem;
    bool operator<(const found_entry& other) const { return below < other.below; }
};

// Adds the PDFs below folder to found as paths relative to the walk's root, below being folder's
// own. Links to folders are not walked, so a link back up makes no loop; a link to a PDF counts
// (a broken one too, which then fails with its reason).
void find_pdfs(const fs::path& folder, const fs::path& below, std::vector<found_entry>& found) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code kind_error;
        const fs::path name = entry->path().filename();
        if (entry->is_directory(kind_error) && !entry->is_symlink(kind_error)) {
            find_pdfs(entry->path(), below / name, found);
        } else if (is_pdf_name(name) && !entry->is_directory(kind_error)) {
            found.push_back({from_path(below / name), {}});
        }
    }
    if (error) {
        const std::string problem =
            "cannot read the folder '" + from_path(folder) + "': " + error.message();
        if (below.empty()) {
            throw start_failure(problem);
        }
        found.push_back({from_path(below), problem});
    }
}

// The PDFs below folder as paths relative to it, sorted byte by byte.
std::vector<found_entry> pdfs_below(const std::string& folder) {
    std::vector<found_entry> found;
    find_pdfs(to_path(folder), fs::path(), found);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

std::vector<std::string> read_path_list(const std::string& list_path, bool nul) {
    const bool standard_input = list_path == "-";
    std::FILE* file = standard_input ? stdin : std::fopen(list_path.c_str(), "rb");
    const std::string name = standard_input ? "standard input" : "'" + list_path + "'";
    if (!file) {
        throw start_failure("cannot open the file list " + name + ": " + std::strerror(errno));
    }
    std::vector<std::string> paths;
    std::string entry;
    std::string too_much;
    const char separator = nul ? '\0' : '\n';
    const std::string too_long =
        "a path in it is longer than " + std::to_string(longest_listed_path) + " bytes";
    // Each entry as it ends: without the carriage returns of Windows' line ends (one, or the two
    // that a file saved twice in text mode has), and without a byte-order mark before the first.
    auto end_entry = [&] {
        if (!nul) {
            while (!entry.empty() && entry.back() == '\r') {
                entry.pop_back();
            }
        }
        if (paths.empty() && entry.starts_with(utf8_bom)) {
            entry.erase(0, utf8_bom.size());
        }
        if (entry.size() > longest_listed_path) {
            too_much = too_long + " (entry " + std::to_string(paths.size() + 1) + ")";
        } else if (!entry.empty()) {
            paths.push_back(std::move(entry));
        }
        entry.clear();
    };
    // Room for a path of the longest, its line end and a byte-order mark; a longer entry is
    // refused without being read to its end.
    const size_t most_held = longest_listed_path + utf8_bom.size() + 8;
    char buffer[65536];
    size_t got = 0;
    std::uint64_t total = 0;
    while (too_much.empty() && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        total += got;
        for (size_t i = 0; i < got && too_much.empty(); ++i) {
            if (buffer[i] == separator) {
                end_entry();
            } else if (entry.size() < most_held) {
                entry += buffer[i];
            } else {
                too_much = too_long + " (entry " + std::to_string(paths.size() + 1) + ")";
            }
        }
        if (too_much.empty() && total > largest_path_list) {
            too_much = "it is larger than " + std::to_string(largest_path_list >> 30) + " GiB";
        }
    }
    const bool failed = too_much.empty() && std::ferror(file) != 0;
    const int error = errno;
    if (!standard_input) {
        std::fclose(file);
    }
    if (failed) {
        throw start_failure("cannot read the file list " + name + ": " + std::strerror(error));
    }
    if (too_much.empty()) {
        end_entry();
    }
    if (!too_much.empty()) {
        throw start_failure("cannot take the file list " + name + ": " + too_much);
    }
    return paths;
}

input_list expand_inputs(const std::vector<std::string>& paths, bool recursive) {
    input_list list;
    for (const std::string& path : paths) {
        std::error_code error;
        if (recursive && fs::is_directory(to_path(path), error)) {
            for (const found_entry& found : pdfs_below(path)) {
                list.pdf_files.push_back(join(path, found.below));
                list.subfolders.push_back(from_path(to_path(found.below).parent_path()));
                list.problems.push_back(found.problem);
            }
        } else {
            list.pdf_files.push_back(path);
            list.subfolders.emplace_back();
            list.problems.emplace_back();
        }
    }
    return list;
}

} // namespace folivane::cli
