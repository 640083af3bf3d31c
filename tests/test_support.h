#pragma once

// Small helpers shared by the tests: a scratch folder removed at the end, and whole-file reads
// and writes by UTF-8 path (wide on Windows, like the code under test).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace folivane::testing {

inline std::filesystem::path native_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(native_path(path), std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(native_path(path), std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out) << "cannot write " << path;
}

// How alike two texts are, 1 for the same down to 0: one less the edit distance, counted in the
// text's own units (bytes, or code points for a std::u32string), over the longer one's length.
template <class Text> double edit_similarity(const Text& a, const Text& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    const size_t longer = std::max({a.size(), b.size(), size_t{1}});
    return 1.0 - static_cast<double>(row[b.size()]) / static_cast<double>(longer);
}

class temp_dir {
public:
    temp_dir() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("folivane-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // The folder as UTF-8 text, without a trailing separator.
    std::string str() const { return utf8_path(path_); }
    const std::filesystem::path& path() const { return path_; }

    // A path inside the folder, joined with the platform's separator.
    std::string operator/(const std::string& name) const {
        return utf8_path(path_ / native_path(name));
    }

    // The names of the entries in the folder (or in the folder sub inside it), sorted.
    std::vector<std::string> entries(const std::string& sub = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_ / native_path(sub))) {
            names.push_back(utf8_path(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

} // namespace folivane::testing
