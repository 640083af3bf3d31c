#include "convert/tables/text_check.h"

#include "convert/tables/lines.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace folivane::convert {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The bytes of the leader dot at text[at] (".", U+00B7 middle dot, U+2026 horizontal ellipsis),
// 0 for any other character.
size_t leader_dot(std::string_view text, size_t at) {
    if (text[at] == '.') {
        return 1;
    }
    if (text.substr(at, 2) == "\xC2\xB7") {
        return 2;
    }
    return text.substr(at, 3) == "\xE2\x80\xA6" ? 3 : 0;
}

// Where a leader that starts at text[at] ends (a run of least_leader dots and more, with nothing
// but spaces between them), or at itself when none does.
size_t leader_end(std::string_view text, size_t at) {
    size_t dots = 0;
    size_t end = at;
    for (size_t k = at; k < text.size();) {
        if (const size_t bytes = leader_dot(text, k); bytes > 0) {
            ++dots;
            k += bytes;
            end = k;
        } else if (text[k] == ' ') {
            ++k;
        } else {
            break;
        }
    }
    return dots >= table_finding::least_leader ? end : at;
}

// One line's words: split at white space, each leader taken for white space.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    auto end_word = [&] {
        if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    };
    for (size_t i = 0; i < line.size();) {
        if (const size_t end = leader_end(line, i); end > i) {
            end_word();
            i = end;
        } else if (is_space(line[i])) {
            end_word();
            ++i;
        } else {
            word += line[i++];
        }
    }
    end_word();
    return words;
}

std::vector<std::vector<std::string>> lines_of_words(std::string_view text) {
    std::vector<std::vector<std::string>> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        if (std::vector<std::string> words = words_of(text.substr(0, end)); !words.empty()) {
            lines.push_back(std::move(words));
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Every byte of the words, counted.
std::array<size_t, 256> bytes_of(const std::vector<std::vector<std::string>>& lines) {
    std::array<size_t, 256> counts{};
    for (const auto& words : lines) {
        for (const std::string& word : words) {
            for (const char c : word) {
                ++counts[static_cast<unsigned char>(c)];
            }
        }
    }
    return counts;
}

// Whether the words stand one after another somewhere in the line.
bool holds_in_order(const std::vector<std::string>& line, const std::vector<std::string>& words) {
    return std::search(line.begin(), line.end(), words.begin(), words.end()) != line.end();
}

} // namespace

std::string why_a_line_is_not_kept(std::string_view reading_order_text,
                                   std::string_view tables_text) {
    const auto reading = lines_of_words(reading_order_text);
    const auto written = lines_of_words(tables_text);
    const std::array<size_t, 256> before = bytes_of(reading);
    const std::array<size_t, 256> after = bytes_of(written);
    if (before != after) {
        std::string lost;
        std::string added;
        for (size_t b = 0; b < before.size(); ++b) {
            for (size_t n = after[b]; n < before[b]; ++n) {
                lost += static_cast<char>(b);
            }
            for (size_t n = before[b]; n < after[b]; ++n) {
                added += static_cast<char>(b);
            }
        }
        return "characters lost: '" + lost + "', added: '" + added + "'";
    }
    for (const std::vector<std::string>& words : reading) {
        if (std::none_of(written.begin(), written.end(),
                         [&](const auto& line) { return holds_in_order(line, words); })) {
            std::string text;
            for (const std::string& word : words) {
                text += (text.empty() ? "" : " ") + word;
            }
            return "no line holds '" + text + "'";
        }
    }
    return "";
}

bool keeps_every_line(std::string_view reading_order_text, std::string_view tables_text) {
    return why_a_line_is_not_kept(reading_order_text, tables_text).empty();
}

} // namespace folivane::convert
