#include "convert/tables/builder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace folivane::convert::table_finding {

namespace {

// The words of a line whose middles stand within the band, left to right.
// A figure or an amount: a few characters that start with a figure, a sign or a currency
// ("12.5 CL", "10 EUR", "(106,870)", "\u20ac 8"), or a dash for none; not an entry of an index
// ("sign, 553") nor a program's comment ("# 0.21s").
bool is_amount(const std::string& text) {
    constexpr size_t longest = 16;
    if (text == "-" || text == "\u2013" || text == "\u2014") {
        return true;
    }
    const auto first = static_cast<unsigned char>(text.front());
    const bool starts_as_a_figure =
        (first >= '0' && first <= '9') || first >= 0x80 ||
        std::string_view("+-(.$").find(static_cast<char>(first)) != std::string_view::npos;
    const auto words = 1 + std::count(text.begin(), text.end(), ' ');
    return text.size() <= longest && words <= 3 && starts_as_a_figure &&
           std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           text.find_first_of("#;=") == std::string::npos;
}

// The words but the note marks raised above the line, inside a cell, that the reading order
// writes apart from the words beside them ("Years" with a raised "15" that the reading order puts
// on a line of its own): those stay where the reading order has them, so that the cell's words
// stay in the order the reading order has them too. A mark at the end of a cell stays in it.
std::vector<item> without_detached_marks(std::vector<item> words) {
    if (words.size() < 2) {
        return words;
    }
    std::vector<double> bottoms;
    std::vector<double> heights;
    for (const item& w : words) {
        bottoms.push_back(w.bottom);
        heights.push_back(w.bottom - w.top);
    }
    const double baseline = median(bottoms);
    const double height = median(heights);
    std::vector<item> kept;
    for (size_t k = 0; k < words.size(); ++k) {
        const item& w = words[k];
        const bool raised = w.bottom < baseline - 0.25 * height &&
                            w.bottom - w.top < 0.8 * height && w.text.size() <= 3;
        const auto next_to = [&](const item& other) {
            return other.order + 1 == w.order || w.order + 1 == other.order;
        };
        const bool inside_a_cell = k + 1 < words.size() && !words[k + 1].leader &&
                                   words[k + 1].left - w.right < cell_gap * height;
        const bool apart =
            inside_a_cell && (k == 0 || !next_to(words[k - 1])) && !next_to(words[k + 1]);
        if (!(raised && apart)) {
            kept.push_back(w);
        }
    }
    return kept;
}

// A label: a word of letters in it.
bool is_label(const std::string& text) {
    size_t run = 0;
    for (const char c : text) {
        run = std::isalpha(static_cast<unsigned char>(c)) != 0 ? run + 1 : 0;
        if (run >= 2) {
            return true;
        }
    }
    return false;
}

size_t column_of(const std::vector<column>& columns, const cell& c) {
    size_t best = 0;
    double best_overlap = -1e9;
    for (size_t k = 0; k < columns.size(); ++k) {
        // Overlap, or (negative) how far apart.
        const double overlap =
            std::min(c.right, columns[k].right) - std::max(c.left, columns[k].left);
        if (overlap > best_overlap) {
            best_overlap = overlap;
            best = k;
        }
    }
    return best;
}

bool intersects(const page_area& a, const page_area& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool starts_in_lower_case(const std::string& text) {
    const unsigned char first = text.empty() ? 'A' : static_cast<unsigned char>(text.front());
    return (first >= 'a' && first <= 'z') || first == '(' || first == '[' || first == ',' ||
           first == ';' || first == '&';
}

class table_builder {
public:
    table_builder(const std::vector<line>& lines, const page_drawing& drawing, const region& r)
        : lines_(lines), drawing_(drawing), region_(r) {}

    // The lines at these positions stand across a wide gap from the others.
    void joined_across_gap(const std::vector<size_t>& lines) { joined_ = lines; }

    std::optional<table> build(std::string* why) {
        const auto refuse = [why](const char* rule) {
            if (why != nullptr) {
                *why = rule;
            }
            return std::nullopt;
        };
        gather();
        if (words_.size() < fewest_lines) {
            return refuse("fewer than three lines");
        }
        if (!find_columns()) {
            return refuse("no two columns that its lines' gaps part");
        }
        if (!joined_lines_fit()) {
            return refuse("a header or total across a gap has no cells in two columns");
        }
        if (!place_cells()) {
            return refuse(two_columns_refused_
                              ? "two columns, the second not of figures or codes"
                              : "its cells do not fit the columns (prose, a listing, a contents "
                                "page)");
        }
        if (is_figure()) {
            return refuse("a figure (curves, slanted lines or shapes without words)");
        }
        if (merge_columns_never_side_by_side() && !place_cells()) {
            return refuse("its cells do not fit the columns once merged");
        }
        std::vector<page_area> line_areas;
        std::vector<page_area> word_areas;
        for (const std::vector<item>& ws : words_) {
            page_area a = no_area;
            for (const item& w : ws) {
                a = covering(a, w);
                word_areas.push_back({w.left, w.top, w.right, w.bottom});
            }
            if (!ws.empty()) {
                line_areas.push_back(a);
            }
        }
        return table{area_, std::move(line_areas), std::move(word_areas), write_rows()};
    }

private:
    // The words of the region's lines within its band, and the area they cover.
    void gather() {
        area_ = no_area;
        for (size_t index : region_.lines) {
            const line& l = lines_[index];
            words_.push_back(without_detached_marks(words_within(l, region_.left, region_.right)));
            for (const item& w : words_.back()) {
                area_ = covering(area_, w);
            }
        }
    }

    // Vertical rules that run down most of the area part columns however close they stand.
    std::vector<column> vertical_rules() const {
        std::vector<column> found;
        for (const page_area& rule : drawing_.rules) {
            if (rule.height() > rule.width() && rule.left > area_.left &&
                rule.right < area_.right &&
                std::min(rule.bottom, area_.bottom) - std::max(rule.top, area_.top) >
                    0.5 * area_.height()) {
                found.push_back({rule.left - 0.5, rule.right + 0.5});
            }
        }
        return found;
    }

    // The columns from the lines of the table's body (those with most cells: a header that spans
    // several columns, a title, a wrapped cell's second line have fewer): the stretches their
    // words cover, parted by gaps that none of them crosses, or by a rule.
    bool find_columns() {
        // Cells within the band: prose beside it on the same line does not count.
        std::vector<size_t> counts;
        for (size_t k = 0; k < words_.size(); ++k) {
            counts.push_back(cells_of(words_[k], lines_[region_.lines[k]].height()).size());
        }
        const size_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        const size_t body_cells = std::max<size_t>(2, (most * 6 + 9) / 10);
        std::vector<column> spans;
        std::vector<double> heights;
        for (size_t k = 0; k < words_.size(); ++k) {
            const line& l = lines_[region_.lines[k]];
            if (counts[k] < body_cells) {
                continue;
            }
            heights.push_back(l.height());
            for (const item& w : words_[k]) {
                if (!w.leader) {
                    spans.push_back({w.left, w.right});
                }
            }
        }
        if (heights.size() < fewest_lines) {
            return false;
        }
        separators_ = vertical_rules();
        // Wider than a space: in a fixed-width font, words of lines set one under the other
        // leave gaps of a space that run from top to bottom.
        // The usual space, between words of letters (figures may stand a space apart in
        // neighbouring columns): a quarter of those gaps are narrower.
        auto wordy = [](const item& w) {
            return std::any_of(w.text.begin(), w.text.end(), [](char c) {
                return std::isalpha(static_cast<unsigned char>(c)) != 0;
            });
        };
        std::vector<double> spaces;
        for (size_t k = 0; k < words_.size(); ++k) {
            const double height = lines_[region_.lines[k]].height();
            for (size_t w = 1; w < words_[k].size(); ++w) {
                const double gap = words_[k][w].left - words_[k][w - 1].right;
                if (gap > touching * height && gap < cell_gap * height && wordy(words_[k][w]) &&
                    wordy(words_[k][w - 1])) {
                    spaces.push_back(gap);
                }
            }
        }
        std::sort(spaces.begin(), spaces.end());
        const double space = spaces.empty() ? 0 : spaces[spaces.size() / 4];
        narrowest_ = std::max(column_gap * median(heights), 1.6 * space);
        const double gap = narrowest_;
        std::sort(spans.begin(), spans.end(),
                  [](const column& a, const column& b) { return a.left < b.left; });
        for (const column& s : spans) {
            const bool ruled_off =
                !columns_.empty() &&
                std::any_of(separators_.begin(), separators_.end(), [&](const column& rule) {
                    return rule.left >= columns_.back().right - 0.5 && rule.right <= s.left + 0.5;
                });
            if (columns_.empty() || s.left - columns_.back().right >= gap || ruled_off) {
                columns_.push_back(s);
            } else {
                columns_.back().right = std::max(columns_.back().right, s.right);
            }
        }
        for (size_t k = 1; k < columns_.size(); ++k) {
            separators_.push_back({columns_[k - 1].right, columns_[k].left});
        }
        return columns_.size() >= 2;
    }

    // Neighbouring columns that no line fills both of are one: a header centred over figures set
    // right, a wrapped text whose lines end short of each other. True when any were.
    bool merge_columns_never_side_by_side() {
        bool merged = false;
        for (size_t c = 0; c + 1 < columns_.size();) {
            const bool side_by_side =
                std::any_of(placed_.begin(), placed_.end(),
                            [&](const auto& p) { return !p[c].empty() && !p[c + 1].empty(); });
            if (side_by_side) {
                ++c;
                continue;
            }
            columns_[c].right = columns_[c + 1].right;
            columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(c) + 1);
            for (auto& p : placed_) {
                p[c] += p[c].empty() || p[c + 1].empty() ? p[c + 1] : ' ' + p[c + 1];
                p.erase(p.begin() + static_cast<std::ptrdiff_t>(c) + 1);
            }
            merged = true;
        }
        if (merged) {
            // The separators between columns as they now are; the rules stay.
            separators_ = vertical_rules();
            for (size_t k = 1; k < columns_.size(); ++k) {
                separators_.push_back({columns_[k - 1].right, columns_[k].left});
            }
        }
        return merged;
    }

    bool joined_lines_fit() const {
        for (size_t k : joined_) {
            const std::vector<cell> cells = cells_of(words_[k], lines_[region_.lines[k]].height());
            std::vector<size_t> used;
            for (const cell& c : cells) {
                for (size_t s = 1; s < columns_.size(); ++s) {
                    if (c.left < columns_[s - 1].right && c.right > columns_[s].left) {
                        return false;
                    }
                }
                used.push_back(column_of(columns_, c));
            }
            std::sort(used.begin(), used.end());
            if (std::unique(used.begin(), used.end()) - used.begin() < 2) {
                return false;
            }
        }
        return true;
    }

    // Every line's cells in their columns; a line with cells in two columns and more is a row.
    // False when the region is no table: too few rows, or a column of prose.
    bool place_cells() {
        placed_.resize(words_.size());
        size_t rows = 0;
        std::vector<size_t> cells(columns_.size());
        std::vector<size_t> long_cells(columns_.size());
        std::vector<size_t> sentence_cells(columns_.size());
        for (size_t k = 0; k < words_.size(); ++k) {
            placed_[k].assign(columns_.size(), {});
            const std::vector<cell> line_cells =
                cells_of(words_[k], lines_[region_.lines[k]].height(), separators_, narrowest_);
            // A long cell beside short ones is a row's text; long cells with none beside them
            // are lines of prose.
            const bool beside_short = std::any_of(line_cells.begin(), line_cells.end(),
                                                  [](const cell& c) { return !is_prose(c); });
            for (const cell& c : line_cells) {
                const size_t at = column_of(columns_, c);
                std::string& text = placed_[k][at];
                text += text.empty() ? c.text : ' ' + c.text;
                ++cells[at];
                long_cells[at] += is_prose(c) && !beside_short ? 1 : 0;
                sentence_cells[at] += reads_as_a_sentence(c) ? 1 : 0;
            }
            rows += filled(k) >= 2 ? 1 : 0;
        }
        // A column that a single line fills (a running head over two columns of an index) does
        // not make a table of the others.
        const auto columns_in_use =
            std::count_if(cells.begin(), cells.end(), [](size_t n) { return n >= 2; });
        if (rows < fewest_lines || columns_in_use < 2) {
            return false;
        }
        if (static_cast<size_t>(columns_in_use) < fewest_columns && !labels_and_figures(cells)) {
            two_columns_refused_ = true;
            return false;
        }
        for (size_t k = 0; k < columns_.size(); ++k) {
            if (cells[k] > 0 && 2 * long_cells[k] >= cells[k]) {
                return false;
            }
        }
        // Narrow columns of prose hold fewer words a line than prose does, but half of their
        // lines still read as pieces of sentences; a table has one such column (a description)
        // at most.
        const auto sentence_columns = std::count_if(
            columns_.begin(), columns_.end(), [&, k = size_t{0}](const column&) mutable {
                const size_t at = k++;
                return cells[at] >= fewest_lines && 2 * sentence_cells[at] >= cells[at];
            });
        if (sentence_columns >= 2) {
            return false;
        }
        return !is_code() && !is_list();
    }

    // Two columns make a table when labels stand beside figures (key figures, a price list),
    // not when the second holds words (two columns of prose, of an index), comments (a program
    // listing), page numbers alone (a table of contents), or when both hold figures (a matrix
    // printed by a program, its names between its rows).
    bool labels_and_figures(const std::vector<size_t>& cells) const {
        std::vector<size_t> in_use;
        for (size_t k = 0; k < columns_.size(); ++k) {
            if (cells[k] >= 2) {
                in_use.push_back(k);
            }
        }
        if (in_use.size() != 2) {
            return false;
        }
        size_t rows = 0;
        size_t labelled = 0;
        size_t figures = 0;
        size_t page_numbers = 0;
        long last_number = -1;
        for (const std::vector<std::string>& row : placed_) {
            const std::string& label = row[in_use[0]];
            const std::string& value = row[in_use[1]];
            if (value.empty()) {
                continue;
            }
            ++rows;
            labelled += is_label(label) ? 1 : 0;
            figures += is_amount(value) ? 1 : 0;
            if (value.size() <= 4 && std::all_of(value.begin(), value.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; })) {
                const long number = std::stol(value);
                page_numbers += number >= last_number ? 1 : 0;
                last_number = number;
            }
        }
        return rows >= fewest_lines && 10 * figures >= 9 * rows && 10 * labelled >= 9 * rows &&
               page_numbers < rows;
    }

    // A table of contents or an index: most rows run out in leaders to one figure.
    bool is_list() const {
        size_t rows = 0;
        size_t listed = 0;
        for (size_t k = 0; k < placed_.size(); ++k) {
            if (filled(k) < 2) {
                continue;
            }
            ++rows;
            double end = -1;
            for (const item& w : words_[k]) {
                if (w.leader || w.leads) {
                    end = std::max(end, w.right);
                }
            }
            size_t after = 0;
            for (size_t c = 0; c < columns_.size(); ++c) {
                after += !placed_[k][c].empty() && columns_[c].left >= end - 0.5 ? 1 : 0;
            }
            listed += end >= 0 && after == 1 ? 1 : 0;
        }
        return 2 * listed > rows;
    }

    // A program listing with its comments lined up: one column holds the same mark ("//", "#",
    // ";") on every line with cells in several columns. Or a picture drawn in characters: a
    // quarter of the cells are strokes of bars and lines ("|", "+||+", "___"), no letters or
    // figures in them (a table of operators has a few such cells).
    bool is_code() const {
        size_t cells = 0;
        size_t drawn = 0;
        for (const std::vector<std::string>& placed : placed_) {
            for (const std::string& text : placed) {
                if (text.empty()) {
                    continue;
                }
                ++cells;
                const bool strokes =
                    text.find('|') != std::string::npos || text.find("__") != std::string::npos;
                drawn += strokes && std::none_of(text.begin(), text.end(),
                                                 [](char ch) {
                                                     return std::isalnum(static_cast<unsigned char>(
                                                                ch)) != 0 ||
                                                            static_cast<unsigned char>(ch) >= 0x80;
                                                 })
                             ? 1
                             : 0;
            }
        }
        if (4 * drawn >= cells) {
            return true;
        }
        for (size_t c = 0; c < columns_.size(); ++c) {
            const std::string* same = nullptr;
            size_t rows = 0;
            for (size_t k = 0; k < placed_.size(); ++k) {
                if (filled(k) < 2) {
                    continue;
                }
                const std::string& text = placed_[k][c];
                if (text.empty() || (same != nullptr && text != *same) ||
                    std::any_of(text.begin(), text.end(), [](char ch) {
                        return std::isalnum(static_cast<unsigned char>(ch)) != 0 ||
                               static_cast<unsigned char>(ch) >= 0x80;
                    })) {
                    same = nullptr;
                    break;
                }
                same = &text;
                ++rows;
            }
            if (same != nullptr && rows >= fewest_lines) {
                return true;
            }
        }
        return false;
    }

    // Whether one of the line's cells runs across a gap between columns (a heading over
    // several).
    bool spans(size_t k) const {
        for (const cell& c :
             cells_of(words_[k], lines_[region_.lines[k]].height(), separators_, narrowest_)) {
            for (size_t s = 1; s < columns_.size(); ++s) {
                if (c.left < columns_[s - 1].right && c.right > columns_[s].left) {
                    return true;
                }
            }
        }
        return false;
    }

    // Whether one of the line's cells is a figure ("1,204", "-2.8", "12 %", "2.20x").
    bool has_a_figure(size_t k) const {
        return std::any_of(placed_[k].begin(), placed_[k].end(), [](const std::string& text) {
            bool digit = false;
            for (const char ch : text) {
                if (ch >= '0' && ch <= '9') {
                    digit = true;
                } else if (std::string_view(" .,%+-()x$").find(ch) == std::string_view::npos) {
                    return false;
                }
            }
            return digit;
        });
    }

    size_t filled(size_t k) const {
        return static_cast<size_t>(std::count_if(placed_[k].begin(), placed_[k].end(),
                                                 [](const std::string& s) { return !s.empty(); }));
    }

    // A chart or a diagram: words among curves and slanted lines (arrows, axes at an angle,
    // pie slices), or among filled rectangles most of which hold no word (bars; the filled
    // cells of a table hold its words, but for an empty one here and there).
    bool is_figure() const {
        size_t shapes = 0;
        for (const page_area& shape : drawing_.shapes) {
            shapes += intersects(shape, area_) ? 1 : 0;
        }
        size_t empty = 0;
        size_t holding = 0;
        std::vector<double> heights;
        for (size_t index : region_.lines) {
            heights.push_back(lines_[index].height());
        }
        const double row_height = 2 * median(heights);
        for (const page_area& box : drawing_.boxes) {
            if (!intersects(box, area_)) {
                continue;
            }
            const bool holds_a_word =
                std::any_of(words_.begin(), words_.end(), [&](const auto& ws) {
                    return std::any_of(ws.begin(), ws.end(), [&](const item& w) {
                        const double middle = (w.top + w.bottom) / 2;
                        return w.centre() > box.left && w.centre() < box.right &&
                               middle > box.top && middle < box.bottom;
                    });
                });
            // A box no taller than a row shades a cell of a table (its empty cells too); a
            // chart's bars stand taller.
            if (holds_a_word) {
                ++holding;
            } else if (box.height() > row_height) {
                ++empty;
            }
        }
        return shapes >= 2 || (empty >= 2 && empty > holding);
    }

    // Horizontal rules across most of the table, one per gap between rows where a grid is drawn:
    // the lines between two of them are one row.
    std::vector<double> row_rules() const {
        std::vector<double> found;
        for (const page_area& rule : drawing_.rules) {
            if (rule.width() > rule.height() &&
                std::min(rule.right, area_.right) - std::max(rule.left, area_.left) >
                    0.6 * area_.width() &&
                rule.top > area_.top - 1 && rule.bottom < area_.bottom + 1) {
                found.push_back((rule.top + rule.bottom) / 2);
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(
            std::unique(found.begin(), found.end(), [](double a, double b) { return b - a < 1; }),
            found.end());
        return found;
    }

    // The row each line belongs to (lines of one row share its number), or nothing for a line
    // of its own (a section line of one cell).
    std::vector<std::optional<size_t>> rows_of_lines() const {
        const size_t multi = lines_in_columns();
        if (auto by_rules = rows_between_rules(multi)) {
            return *by_rules;
        }
        return rows_by_columns(multi);
    }

    // How many lines have cells in two columns and more.
    size_t lines_in_columns() const {
        size_t multi = 0;
        for (size_t k = 0; k < words_.size(); ++k) {
            multi += filled(k) >= 2 ? 1 : 0;
        }
        return multi;
    }

    // Rules between most rows: the grid decides, the lines between two rules being one row.
    // Nothing when they are too few.
    std::optional<std::vector<std::optional<size_t>>> rows_between_rules(size_t multi) const {
        const size_t n = words_.size();
        const std::vector<double> rules = row_rules();
        std::vector<size_t> band(n);
        size_t bands_used = 0;
        for (size_t k = 0; k < n; ++k) {
            const double middle = lines_[region_.lines[k]].middle();
            band[k] = static_cast<size_t>(std::upper_bound(rules.begin(), rules.end(), middle) -
                                          rules.begin());
            bands_used += k == 0 || band[k] != band[k - 1] ? 1 : 0;
        }
        if (rules.size() < 3 || 2 * bands_used < multi + 1) {
            return std::nullopt;
        }
        std::vector<std::optional<size_t>> row(n);
        size_t next = 0;
        for (size_t k = 0; k < n; ++k) {
            if (k > 0 && band[k] != band[k - 1]) {
                ++next;
            }
            row[k] = next;
        }
        return row;
    }

    // Otherwise the columns that most rows fill: a line missing one of them carries on a row's
    // wrapped cells, unless it reads as a line of its own.
    std::vector<std::optional<size_t>> rows_by_columns(size_t multi) const {
        const size_t n = words_.size();
        const std::vector<bool> complete = complete_lines(multi);
        std::vector<std::optional<size_t>> row(n);
        size_t next = 0;
        std::optional<size_t> current;
        const size_t header = wrapped_header();
        for (size_t k = 0; k < header; ++k) {
            row[k] = next;
        }
        if (header > 0) {
            current = next++;
        }
        for (size_t k = header; k < n; ++k) {
            if (complete[k] || !current) {
                if (!row[k]) {
                    row[k] = next++;
                }
                current = row[k];
            } else if (starts_in_lower_case(first_text(k)) ||
                       carries_on_a_text_cell(k, last_line_of(row, k, *current))) {
                row[k] = current; // the rest of a wrapped cell
            } else if (k + 1 < n &&
                       opens_a_row_with_next(k, last_line_of(row, k, *current), complete[k + 1])) {
                row[k] = next;
                row[k + 1] = next++;
                current = row[k];
                ++k;
            } else if (filled(k) >= 2) {
                row[k] = next++; // a row with empty cells
                current = row[k];
            } else {
                current.reset(); // a line of its own
            }
        }
        return row;
    }

    // For each line, whether it is a row with all that rows have: cells in two columns and more,
    // and one in each column that seven in ten of such lines fill.
    std::vector<bool> complete_lines(size_t multi) const {
        const size_t n = words_.size();
        std::vector<size_t> fills(columns_.size());
        for (size_t k = 0; k < n; ++k) {
            if (filled(k) >= 2) {
                for (size_t c = 0; c < columns_.size(); ++c) {
                    fills[c] += placed_[k][c].empty() ? 0 : 1;
                }
            }
        }
        std::vector<bool> complete(n);
        for (size_t k = 0; k < n; ++k) {
            complete[k] = filled(k) >= 2;
            for (size_t c = 0; c < columns_.size() && complete[k]; ++c) {
                complete[k] = !(10 * fills[c] >= 7 * multi && placed_[k][c].empty());
            }
        }
        return complete;
    }

    // A header of several lines above rows of figures, none of its cells over several columns,
    // is one row: its cells' words wrap. Its lines, or 0 when the region has no such header.
    size_t wrapped_header() const {
        const size_t n = words_.size();
        size_t header = 0;
        while (header < n && !has_a_figure(header)) {
            ++header;
        }
        if (header < 2 || header >= n) {
            return 0;
        }
        for (size_t k = 0; k < header; ++k) {
            if (spans(k)) {
                return 0;
            }
        }
        return header;
    }

    // The text of the line's first cell that has any.
    // Whether line k holds words in one column only, not the first, under words of the row
    // above's line in that column: a description wrapped onto a line of its own, however it
    // starts ("STAFF TRANSPORTATION" / "AIRFARE FOR ..."). A section line starts in the first
    // column.
    bool carries_on_a_text_cell(size_t k, size_t above) const {
        if (filled(k) != 1) {
            return false;
        }
        const auto cell_in = [&](size_t line, size_t c) -> std::optional<cell> {
            for (const cell& found : cells_of(words_[line], lines_[region_.lines[line]].height(),
                                              separators_, narrowest_)) {
                if (column_of(columns_, found) == c) {
                    return found;
                }
            }
            return std::nullopt;
        };
        for (size_t c = 1; c < columns_.size(); ++c) {
            if (placed_[k][c].empty()) {
                continue;
            }
            // Set flush under the cell above, within the column.
            const auto here = cell_in(k, c);
            const auto over = cell_in(above, c);
            const double height = lines_[region_.lines[k]].height();
            return here && over && is_label(placed_[k][c]) && is_label(placed_[above][c]) &&
                   std::abs(here->left - over->left) < 0.5 * height &&
                   here->right <= columns_[c].right + height &&
                   (c + 1 == columns_.size() || here->right < columns_[c + 1].left);
        }
        return false;
    }

    std::string first_text(size_t k) const {
        for (const std::string& s : placed_[k]) {
            if (!s.empty()) {
                return s;
            }
        }
        return std::string();
    }

    // The last line before line k that belongs to the given row, or the first line.
    static size_t last_line_of(const std::vector<std::optional<size_t>>& row, size_t k,
                               size_t number) {
        size_t before = k - 1;
        while (before > 0 && row[before] != number) {
            --before;
        }
        return before;
    }

    // Whether line k is the first line of a row whose other cells stand level with its middle,
    // below it: the next line has what this one lacks, or all that rows have (next_complete),
    // and stands closer to it than this one stands to the row above, whose last line is above.
    bool opens_a_row_with_next(size_t k, size_t above, bool next_complete) const {
        const double middle = lines_[region_.lines[k]].middle();
        const double to_above = middle - lines_[region_.lines[above]].middle();
        const double to_below = lines_[region_.lines[k + 1]].middle() - middle;
        bool apart = true;
        for (size_t c = 0; c < columns_.size(); ++c) {
            apart &= placed_[k][c].empty() || placed_[k + 1][c].empty();
        }
        return (next_complete && to_below < 0.75 * to_above) || (apart && to_below < to_above);
    }

    std::string write_rows() const {
        const std::vector<std::optional<size_t>> row = rows_of_lines();
        std::string out;
        size_t k = 0;
        while (k < words_.size()) {
            if (!row[k]) {
                std::string text;
                for (const std::string& s : placed_[k]) {
                    if (!s.empty()) {
                        text += text.empty() ? s : ' ' + s;
                    }
                }
                out += text + '\n';
                ++k;
                continue;
            }
            std::vector<std::string> cells(columns_.size());
            const size_t number = *row[k];
            for (; k < words_.size() && row[k] == number; ++k) {
                for (size_t c = 0; c < columns_.size(); ++c) {
                    if (!placed_[k][c].empty()) {
                        cells[c] += cells[c].empty() ? placed_[k][c] : ' ' + placed_[k][c];
                    }
                }
            }
            for (size_t c = 0; c < cells.size(); ++c) {
                out += c > 0 ? "\t" + cells[c] : cells[c];
            }
            out += '\n';
        }
        return out;
    }

    const std::vector<line>& lines_;
    const page_drawing& drawing_;
    const region& region_;
    std::vector<std::vector<item>> words_; // each line's, within the band
    page_area area_{};
    bool two_columns_refused_ = false;
    std::vector<column> columns_;
    std::vector<column> separators_;
    double narrowest_ = 0;                         // the narrowest gap between two columns
    std::vector<std::vector<std::string>> placed_; // each line's cells by column
    std::vector<size_t> joined_;                   // positions in the region's lines
};

} // namespace

std::optional<table> table_of(const std::vector<line>& lines, const page_drawing& drawing,
                              const region& r, const std::vector<size_t>& across_gap,
                              std::string* why) {
    table_builder builder(lines, drawing, r);
    builder.joined_across_gap(across_gap);
    return builder.build(why);
}

} // namespace folivane::convert::table_finding
