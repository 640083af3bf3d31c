#include "convert/tables/text_check.h"

#include "convert/tables/lines.h"

#include <algorithm>
#include <array>
#include <numeric>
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

// One line's cells (parted by tabs), each cell's words: split at white space, each leader taken
// for white space.
using cells = std::vector<std::vector<std::string>>;

cells cells_of(std::string_view line) {
    cells found(1);
    std::string word;
    auto end_word = [&] {
        if (!word.empty()) {
            found.back().push_back(std::move(word));
            word.clear();
        }
    };
    for (size_t i = 0; i < line.size();) {
        if (const size_t end = leader_end(line, i); end > i) {
            end_word();
            i = end;
        } else if (line[i] == '\t') {
            end_word();
            found.emplace_back();
            ++i;
        } else if (is_space(line[i])) {
            end_word();
            ++i;
        } else {
            word += line[i++];
        }
    }
    end_word();
    std::erase_if(found, [](const auto& words) { return words.empty(); });
    return found;
}

// The lines that hold words, and (when asked) which of them is a table's first row: a line of
// cells right after one without.
std::vector<cells> lines_of_cells(std::string_view text, std::vector<bool>* first_rows = nullptr,
                                  const std::vector<std::string>& rows_in_parts = {}) {
    std::vector<cells> lines;
    bool after_cells = false;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        cells line = cells_of(text.substr(0, end));
        const bool of_cells = line.size() >= 2;
        if (!line.empty()) {
            lines.push_back(std::move(line));
            if (first_rows != nullptr) {
                first_rows->push_back((of_cells && !after_cells) ||
                                      std::find(rows_in_parts.begin(), rows_in_parts.end(),
                                                text.substr(0, end)) != rows_in_parts.end());
            }
        }
        after_cells = of_cells;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Every byte of the words, counted.
std::array<size_t, 256> bytes_of(const std::vector<cells>& lines) {
    std::array<size_t, 256> counts{};
    for (const cells& line : lines) {
        for (const auto& words : line) {
            for (const std::string& word : words) {
                for (const char c : word) {
                    ++counts[static_cast<unsigned char>(c)];
                }
            }
        }
    }
    return counts;
}

// The written lines, each word marked once a line of the reading order has taken it: no two
// lines of the reading order may stand on the same words.
class written_text {
public:
    written_text(std::vector<cells> lines, std::vector<bool> first_rows)
        : lines_(std::move(lines)), first_rows_(std::move(first_rows)) {
        for (const cells& line : lines_) {
            auto& marks = used_.emplace_back();
            for (const auto& words : line) {
                marks.emplace_back(words.size(), 0);
            }
        }
    }

    // Takes the words of a line of the reading order where they stand on one written line, in
    // their order: the whole line within one cell, or else, in a table's first row, a part in
    // each of several cells from left to right, each part whole within its cell (a header of
    // several lines set side by side, which the reader reads as one line). Further down a table,
    // such a line is one that the table took into a row it does not belong to.
    bool take(const std::vector<std::string>& words, size_t reading_line) {
        taker_ = reading_line + 1;
        for (const bool whole : {true, false}) {
            for (size_t l = 0; l < lines_.size(); ++l) {
                if ((!whole && !first_rows_[l]) || !holds_unused(l, words.front())) {
                    continue;
                }
                failed_.assign((words.size() + 1) * (lines_[l].size() + 1), false);
                if (take_on(l, words, 0, 0, whole)) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    // Whether the written line holds the word where no line of the reading order took it yet:
    // most lines do not, and need no search.
    bool holds_unused(size_t l, const std::string& word) const {
        for (size_t c = 0; c < lines_[l].size(); ++c) {
            for (size_t at = 0; at < lines_[l][c].size(); ++at) {
                if (used_[l][c][at] == 0 && lines_[l][c][at] == word) {
                    return true;
                }
            }
        }
        return false;
    }

    // Words from the given one on, in cells from the given one on. Whole: as the words stand
    // one after another on the line, a part going on from the end of a cell to the start of
    // the next (a row that the reader reads as one line); else each part anywhere in a cell
    // right of the last. The cells the line's earlier parts took stand left of first_cell and
    // do not matter for what follows, so a start that failed once fails again.
    bool take_on(size_t l, const std::vector<std::string>& words, size_t from, size_t first_cell,
                 bool whole) {
        if (from == words.size()) {
            return true;
        }
        const cells& line = lines_[l];
        const size_t state = from * (line.size() + 1) + first_cell;
        if (failed_[state]) {
            return false;
        }
        const bool going_on = whole && from > 0;
        for (size_t c = first_cell; c < (going_on ? first_cell + 1 : line.size()); ++c) {
            if (c >= line.size()) {
                break;
            }
            const auto& cell = line[c];
            auto& used = used_[l][c];
            for (size_t at = 0; at < (going_on ? 1 : cell.size()); ++at) {
                size_t length = 0;
                while (from + length < words.size() && at + length < cell.size() &&
                       used[at + length] == 0 && cell[at + length] == words[from + length]) {
                    ++length;
                }
                // The longest part first: a line read whole stays whole.
                for (size_t n = length; n > 0; --n) {
                    if (whole && from + n < words.size() && at + n < cell.size()) {
                        continue; // the line goes on, but not from the end of this cell
                    }
                    std::fill_n(used.begin() + static_cast<std::ptrdiff_t>(at), n, taker_);
                    if (take_on(l, words, from + n, c + 1, whole)) {
                        return true;
                    }
                    std::fill_n(used.begin() + static_cast<std::ptrdiff_t>(at), n, 0);
                }
            }
        }
        failed_[state] = true;
        return false;
    }

    std::vector<cells> lines_;
    std::vector<bool> first_rows_;
    // Which line of the reading order took each word (from 1; 0: none yet).
    std::vector<std::vector<std::vector<size_t>>> used_;
    size_t taker_ = 0;
    std::vector<bool> failed_;
};

std::vector<std::string> words_of(const cells& line) {
    std::vector<std::string> words;
    for (const auto& cell : line) {
        words.insert(words.end(), cell.begin(), cell.end());
    }
    return words;
}

} // namespace

std::string why_a_line_is_not_kept(std::string_view reading_order_text,
                                   std::string_view tables_text,
                                   const std::vector<std::string>& rows_in_parts) {
    const std::vector<cells> reading = lines_of_cells(reading_order_text);
    std::vector<bool> first_rows;
    std::vector<cells> written = lines_of_cells(tables_text, &first_rows, rows_in_parts);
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
    // The longest lines take their words first: a short line ("5") would stand anywhere, and
    // might take a word that a longer line needs.
    std::vector<std::vector<std::string>> lines;
    for (const cells& line : reading) {
        lines.push_back(words_of(line));
    }
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return lines[a].size() > lines[b].size(); });
    written_text text(std::move(written), std::move(first_rows));
    for (const size_t k : order) {
        const std::vector<std::string>& words = lines[k];
        if (!text.take(words, k)) {
            std::string line;
            for (const std::string& word : words) {
                line += (line.empty() ? "" : " ") + word;
            }
            return "no line holds '" + line + "'";
        }
    }
    return "";
}

bool keeps_every_line(std::string_view reading_order_text, std::string_view tables_text,
                      const std::vector<std::string>& rows_in_parts) {
    return why_a_line_is_not_kept(reading_order_text, tables_text, rows_in_parts).empty();
}

} // namespace folivane::convert
