#include "tables.h"

#include "text_layer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace folivane::convert {

namespace {

// Words standing apart by more than this many line heights belong to different cells: between
// the words of a sentence, even a justified one, the gap stays well under one.
constexpr double cell_gap = 1.3;
// Two columns of a table may stand closer than that ("27 16"): a gap this wide (line heights)
// that no word of the table's body crosses, from top to bottom, parts two columns too.
constexpr double column_gap = 0.45;
// Closer than this many line heights, two words are one (poppler's own measure, near enough).
constexpr double touching = 0.1;
// Lines further apart than this many line heights do not belong to one table.
constexpr double row_gap = 2.0;
// What makes a grid a table: so many columns over so many lines (not counting the second lines of
// wrapped cells). Two columns are prose.
constexpr size_t fewest_columns = 3;
constexpr size_t fewest_lines = 3;
// A line of prose holds a dozen words and more; a table cell, a few. A column whose lines mostly
// hold this many words is prose (two columns of prose beside a figure make a grid too).
constexpr size_t prose_words = 7;

// A word as the finder takes it. Dot leaders ("All ages . . . . 12.3") part cells and are no
// text of theirs: a word of leader dots is a leader, and a word that runs out into them leads.
struct item {
    double left, top, right, bottom;
    std::string text;
    bool leader = false;
    bool leads = false;

    double centre() const { return (left + right) / 2; }
};

bool is_leader_char(std::string_view text, size_t& at) {
    if (text[at] == '.') {
        ++at;
        return true;
    }
    // U+00B7 middle dot, U+2026 horizontal ellipsis.
    if (text.substr(at, 2) == "\xC2\xB7") {
        at += 2;
        return true;
    }
    if (text.substr(at, 3) == "\xE2\x80\xA6") {
        at += 3;
        return true;
    }
    return false;
}

// How many characters of leader dots the text ends with, and the byte where they start.
std::pair<size_t, size_t> leader_tail(std::string_view text) {
    size_t count = 0;
    size_t start = text.size();
    size_t at = 0;
    while (at < text.size()) {
        const size_t here = at;
        if (is_leader_char(text, at)) {
            if (count == 0) {
                start = here;
            }
            ++count;
        } else {
            ++at;
            count = 0;
            start = text.size();
        }
    }
    return {count, start};
}

struct cell {
    double left, right;
    std::string text;
    size_t words = 0;
};

struct line {
    double top, bottom;
    std::vector<item> words; // left to right
    std::vector<cell> cells; // split at wide gaps and leaders only

    double height() const { return bottom - top; }
    double middle() const { return (top + bottom) / 2; }
};

struct column {
    double left, right;
};

// The words (left to right) as cells: parted at wide gaps, at leaders, and at narrower gaps (no
// narrower than given) in which one of the separators stands (a gap between two columns, or a
// drawn rule).
std::vector<cell> cells_of(const std::vector<item>& words, double height,
                           const std::vector<column>& separators = {}, double narrowest = 0) {
    std::vector<cell> cells;
    const item* before = nullptr;
    for (const item& w : words) {
        if (w.leader) {
            before = nullptr;
            continue;
        }
        bool apart = before == nullptr || before->leads;
        if (!apart) {
            const double gap = w.left - before->right;
            apart = gap > cell_gap * height ||
                    (gap >= std::max(narrowest, column_gap * height) &&
                     std::any_of(separators.begin(), separators.end(), [&](const column& s) {
                         return s.left < w.left && s.right > before->right;
                     }));
        }
        if (apart) {
            cells.push_back({w.left, w.right, w.text, 1});
        } else {
            cell& c = cells.back();
            c.right = std::max(c.right, w.right);
            // Pieces of one word in two fonts (a large initial) touch; words have a space.
            if (w.left - before->right > touching * height) {
                c.text += ' ';
                ++c.words;
            }
            c.text += w.text;
        }
        before = &w;
    }
    return cells;
}

// The page's words gathered into lines, top to bottom. A line runs across the whole page: words
// side by side in neighbouring columns share one.
std::vector<line> lines_of(const std::vector<positioned_word>& page_words) {
    std::vector<item> words;
    words.reserve(page_words.size());
    for (const positioned_word& w : page_words) {
        words.push_back({w.left, w.top, w.right, w.bottom, w.text});
    }
    std::sort(words.begin(), words.end(), [](const item& a, const item& b) {
        return a.top + a.bottom < b.top + b.bottom;
    });
    std::vector<line> lines;
    for (item& w : words) {
        const double middle = (w.top + w.bottom) / 2;
        if (lines.empty() || middle > lines.back().bottom ||
            std::abs(middle - lines.back().middle()) > lines.back().height() / 2) {
            lines.push_back({w.top, w.bottom, {}, {}});
        }
        line& current = lines.back();
        current.top = std::min(current.top, w.top);
        current.bottom = std::max(current.bottom, w.bottom);
        current.words.push_back(std::move(w));
    }
    // A superscript or a subscript starts a line of its own when it comes first; it belongs to the
    // line it overlaps by half its height or more.
    for (size_t k = 1; k < lines.size();) {
        line& upper = lines[k - 1];
        const line& lower = lines[k];
        const double overlap = std::min(upper.bottom, lower.bottom) - std::max(upper.top, lower.top);
        if (overlap >= 0.5 * std::min(upper.height(), lower.height())) {
            upper.top = std::min(upper.top, lower.top);
            upper.bottom = std::max(upper.bottom, lower.bottom);
            upper.words.insert(upper.words.end(), lower.words.begin(), lower.words.end());
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
    for (line& l : lines) {
        std::sort(l.words.begin(), l.words.end(),
                  [](const item& a, const item& b) { return a.left < b.left; });
        // Leaders: a word of three dots and more, a run of three single dots, and the dots a
        // word runs out into.
        for (size_t i = 0; i < l.words.size(); ++i) {
            item& w = l.words[i];
            const auto [dots, start] = leader_tail(w.text);
            if (dots >= 3 && start == 0) {
                w.leader = true;
            } else if (dots >= 3) {
                w.text.erase(start);
                w.leads = true;
            } else if (dots >= 1 && start == 0) {
                size_t run = i;
                while (run < l.words.size() && leader_tail(l.words[run].text).second == 0 &&
                       !l.words[run].text.empty()) {
                    ++run;
                }
                if (run - i >= 3) {
                    for (size_t k = i; k < run; ++k) {
                        l.words[k].leader = true;
                    }
                }
            }
        }
        for (size_t i = 1; i < l.words.size(); ++i) {
            if (l.words[i].leader && !l.words[i - 1].leader) {
                l.words[i - 1].leads = true;
            }
        }
        l.cells = cells_of(l.words, l.height());
    }
    return lines;
}

bool overlaps(const cell& c, double left, double right) {
    return c.right > left && c.left < right;
}

bool is_prose(const cell& c) { return c.words >= prose_words; }

// A stretch of lines whose cells within one band of the page's width may make a table: a table
// across the page, or one inside a column of it with prose beside.
struct region {
    std::vector<size_t> lines;
    double left, right;
};

// The widest run of neighbouring short cells of a line, by its first and last cell; none when it
// has fewer than two.
std::optional<std::pair<size_t, size_t>> short_run(const line& l) {
    std::optional<std::pair<size_t, size_t>> best;
    size_t start = 0;
    for (size_t k = 0; k <= l.cells.size(); ++k) {
        if (k < l.cells.size() && !is_prose(l.cells[k])) {
            continue;
        }
        if (k >= start + 2 && (!best || k - start > best->second - best->first + 1)) {
            best = std::pair{start, k - 1};
        }
        start = k + 1;
    }
    return best;
}

// Regions grown from each line of several short cells downwards: a line joins while its cells
// within the band are short and it stands close under the last line that joined; a line with no
// cell within the band stands beside and is passed over.
// Whether prose starts where x is on the lines near the given one, from the first of a region on:
// a column of the page beside the region (prose above the region may well start where it does).
bool starts_with_prose(const std::vector<line>& lines, size_t first, size_t near, double x) {
    constexpr size_t reach = 3;
    constexpr double aligned = 2;
    for (size_t i = std::max(first, near > reach ? near - reach : 0);
         i < std::min(lines.size(), near + reach + 1); ++i) {
        for (const cell& c : lines[i].cells) {
            if (is_prose(c) && std::abs(c.left - x) <= aligned) {
                return true;
            }
        }
    }
    return false;
}

// The region grown from the cells first to last of line i. A long cell is prose where it runs
// across a gap between those cells (a paragraph under the table) or stands alone at the band's
// left edge; within one of their columns it is a cell of text.
region grown_from(const std::vector<line>& lines, size_t i, size_t first_cell, size_t last_cell) {
    const std::vector<cell>& seed = lines[i].cells;
    region r{{i}, seed[first_cell].left, seed[last_cell].right};
    auto across_a_gap = [&](const cell& c) {
        for (size_t k = first_cell + 1; k <= last_cell; ++k) {
            if (c.left < seed[k - 1].right && c.right > seed[k].left) {
                return true;
            }
        }
        return false;
    };
    size_t last = i;
    for (size_t j = i + 1; j < lines.size(); ++j) {
        const line& l = lines[j];
        if (l.top - lines[last].bottom > row_gap * std::max(l.height(), lines[last].height())) {
            break;
        }
        bool inside = false;
        bool prose = false;
        bool short_cells = false;
        size_t first = l.cells.size();
        size_t end = 0;
        for (size_t k = 0; k < l.cells.size(); ++k) {
            if (overlaps(l.cells[k], r.left, r.right)) {
                inside = true;
                prose |= is_prose(l.cells[k]) && across_a_gap(l.cells[k]);
                short_cells |= !is_prose(l.cells[k]);
                first = std::min(first, k);
                end = k + 1;
            }
        }
        // Long cells alone from the band's left edge on are a line of prose too (of the page's
        // next column, say); further right, they carry on a column of text.
        if (prose || (inside && !short_cells && l.cells[first].left <= r.left + 1)) {
            break;
        }
        // The short cells next to them, as far apart as they are from one another (a row's
        // label left of the figures that the line the region grew from had), unless they start
        // where prose starts on the lines around (the last line of a paragraph in the next
        // column of the page).
        double widest = 0;
        for (size_t k = first + 1; k < end; ++k) {
            widest = std::max(widest, l.cells[k].left - l.cells[k - 1].right);
        }
        auto joins = [&](size_t k, size_t next_to) {
            const cell& c = l.cells[k];
            return std::abs(c.left < l.cells[next_to].left
                                ? l.cells[next_to].left - c.right
                                : c.left - l.cells[next_to].right) <= 1.5 * widest &&
                   !starts_with_prose(lines, i, j, c.left);
        };
        while (inside && first > 0 && joins(first - 1, first)) {
            --first;
        }
        while (inside && end < l.cells.size() && joins(end, end - 1)) {
            ++end;
        }
        if (inside) {
            r.lines.push_back(j);
            r.left = std::min(r.left, l.cells[first].left);
            r.right = std::max(r.right, l.cells[end - 1].right);
            last = j;
        }
    }
    return r;
}

std::vector<region> regions_of(const std::vector<line>& lines) {
    std::vector<region> found;
    size_t i = 0;
    while (i < lines.size()) {
        const std::optional<std::pair<size_t, size_t>> run = short_run(lines[i]);
        if (!run) {
            ++i;
            continue;
        }
        auto [first, last] = *run;
        region r = grown_from(lines, i, first, last);
        // Too short to be a table: the run may have taken in a heading of the next column of
        // the page, whose prose then ended the region. Without the cell beyond its widest gap
        // it may grow further.
        while (r.lines.size() < fewest_lines && last > first + 1) {
            const line& l = lines[i];
            size_t widest = first + 1;
            for (size_t k = first + 1; k <= last; ++k) {
                if (l.cells[k].left - l.cells[k - 1].right >
                    l.cells[widest].left - l.cells[widest - 1].right) {
                    widest = k;
                }
            }
            // The smaller side of the gap goes.
            if (widest - first <= last - widest + 1) {
                first = widest;
            } else {
                last = widest - 1;
            }
            region shorter = grown_from(lines, i, first, last);
            if (shorter.lines.size() > r.lines.size()) {
                r = std::move(shorter);
            }
        }
        i = r.lines.back() + 1;
        found.push_back(std::move(r));
    }
    return found;
}

// The band widened to a column of short cells beside it that most of the region's lines have
// (a last column that the line a region grew from did not reach), as long as no prose stands in
// the widening.
void widen(const std::vector<line>& lines, region& r) {
    for (bool wider = true; wider;) {
        wider = false;
        for (const bool rightwards : {true, false}) {
            size_t having = 0;
            double edge = rightwards ? r.right : r.left;
            for (size_t index : r.lines) {
                const std::vector<cell>& cells = lines[index].cells;
                const cell* nearest = nullptr;
                for (const cell& c : cells) {
                    const bool beyond = rightwards ? c.left >= r.right : c.right <= r.left;
                    if (beyond && (nearest == nullptr ||
                                   (rightwards ? c.left < nearest->left : c.right > nearest->right))) {
                        nearest = &c;
                    }
                }
                if (nearest != nullptr && !is_prose(*nearest)) {
                    ++having;
                    edge = rightwards ? std::max(edge, nearest->right) : std::min(edge, nearest->left);
                }
            }
            if (2 * having < r.lines.size() + 1 || having < fewest_lines) {
                continue;
            }
            const double from = rightwards ? r.right : edge;
            const double to = rightwards ? edge : r.left;
            // Prose there on any line of the region's height, beside it or in it: the band would
            // take in the next column of the page.
            bool prose = false;
            for (size_t index = r.lines.front(); index <= r.lines.back() && !prose; ++index) {
                prose = std::any_of(lines[index].cells.begin(), lines[index].cells.end(),
                                    [&](const cell& c) { return is_prose(c) && overlaps(c, from, to); });
            }
            if (!prose) {
                r.left = std::min(r.left, from);
                r.right = std::max(r.right, to);
                wider = true;
            }
        }
    }
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// A region cut where its lines stand much further apart than they mostly do: a title between two
// tables, a paragraph's last lines right above one.
std::vector<region> cut_at_wide_gaps(const std::vector<line>& lines, const region& r) {
    std::vector<double> gaps;
    for (size_t k = 1; k < r.lines.size(); ++k) {
        gaps.push_back(lines[r.lines[k]].top - lines[r.lines[k - 1]].bottom);
    }
    const double usual = std::max(0.0, median(gaps));
    std::vector<region> parts{{{r.lines.front()}, r.left, r.right}};
    for (size_t k = 1; k < r.lines.size(); ++k) {
        const line& l = lines[r.lines[k]];
        if (gaps[k - 1] > 2 * usual + 0.5 * l.height()) {
            parts.push_back({{}, r.left, r.right});
        }
        parts.back().lines.push_back(r.lines[k]);
    }
    return parts;
}

// The cells of a line within the band from left to right.
std::vector<item> words_within(const line& l, double left, double right) {
    std::vector<item> inside;
    for (const item& w : l.words) {
        if (w.centre() >= left && w.centre() <= right) {
            inside.push_back(w);
        }
    }
    return inside;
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

struct table {
    page_area area;
    std::vector<page_area> lines; // each line's words within the band
    std::string rows;
};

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

    // These lines of the region stand across a wide gap from the others:
    // they belong only if each of their lines has cells in two columns and more, none across
    // a gap between columns (a header over a rule, a total under one; not a paragraph's last
    // line).
    void joined_across_gap(const std::vector<size_t>& lines) { joined_ = lines; }

    std::optional<table> build() {
        gather();
        if (words_.size() < fewest_lines || !find_columns() || !joined_lines_fit() ||
            !place_cells() || is_figure()) {
            return std::nullopt;
        }
        if (merge_columns_never_side_by_side() && !place_cells()) {
            return std::nullopt;
        }
        std::vector<page_area> line_areas;
        for (const std::vector<item>& ws : words_) {
            page_area a{1e9, 1e9, -1e9, -1e9};
            for (const item& w : ws) {
                a = {std::min(a.left, w.left), std::min(a.top, w.top), std::max(a.right, w.right),
                     std::max(a.bottom, w.bottom)};
            }
            if (!ws.empty()) {
                line_areas.push_back(a);
            }
        }
        return table{area_, std::move(line_areas), write_rows()};
    }

private:
    // The words of the region's lines within its band, and the area they cover.
    void gather() {
        area_ = {1e9, 1e9, -1e9, -1e9};
        for (size_t index : region_.lines) {
            const line& l = lines_[index];
            words_.push_back(words_within(l, region_.left, region_.right));
            for (const item& w : words_.back()) {
                area_ = {std::min(area_.left, w.left), std::min(area_.top, w.top),
                         std::max(area_.right, w.right), std::max(area_.bottom, w.bottom)};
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
        size_t most = 0;
        for (size_t k = 0; k < words_.size(); ++k) {
            most = std::max(most, lines_[region_.lines[k]].cells.size());
        }
        const size_t body_cells = std::max<size_t>(2, (most * 6 + 9) / 10);
        std::vector<column> spans;
        std::vector<double> heights;
        for (size_t k = 0; k < words_.size(); ++k) {
            const line& l = lines_[region_.lines[k]];
            if (cells_of(words_[k], l.height()).size() < body_cells) {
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
                if (gap > touching * height && gap < cell_gap * height &&
                    wordy(words_[k][w]) && wordy(words_[k][w - 1])) {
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
        return columns_.size() >= fewest_columns;
    }

    // Neighbouring columns that no line fills both of are one: a header centred over figures set
    // right, a wrapped text whose lines end short of each other. True when any were.
    bool merge_columns_never_side_by_side() {
        bool merged = false;
        for (size_t c = 0; c + 1 < columns_.size();) {
            const bool side_by_side = std::any_of(placed_.begin(), placed_.end(), [&](const auto& p) {
                return !p[c].empty() && !p[c + 1].empty();
            });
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
            }
            rows += filled(k) >= 2 ? 1 : 0;
        }
        // A column that a single line fills (a running head over two columns of an index) does
        // not make a table of the others.
        const auto columns_in_use = std::count_if(cells.begin(), cells.end(), [](size_t n) { return n >= 2; });
        if (rows < fewest_lines || static_cast<size_t>(columns_in_use) < fewest_columns) {
            return false;
        }
        for (size_t k = 0; k < columns_.size(); ++k) {
            if (cells[k] > 0 && 2 * long_cells[k] >= cells[k]) {
                return false;
            }
        }
        return !is_code() && !is_list();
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
                const bool strokes = text.find('|') != std::string::npos ||
                                     text.find("__") != std::string::npos;
                drawn += strokes && std::none_of(text.begin(), text.end(), [](char ch) {
                    return std::isalnum(static_cast<unsigned char>(ch)) != 0 ||
                           static_cast<unsigned char>(ch) >= 0x80;
                }) ? 1 : 0;
            }
        }
        if (4 * drawn >= cells) {
            return true;
        }
        for (size_t c = 0; c < columns_.size(); ++c) {
            std::optional<std::string> same;
            size_t rows = 0;
            for (size_t k = 0; k < placed_.size(); ++k) {
                if (filled(k) < 2) {
                    continue;
                }
                ++rows;
                const std::string& text = placed_[k][c];
                if (text.empty() || (same && text != *same) ||
                    std::any_of(text.begin(), text.end(), [](char ch) {
                        return std::isalnum(static_cast<unsigned char>(ch)) != 0 ||
                               static_cast<unsigned char>(ch) >= 0x80;
                    })) {
                    same.reset();
                    rows = 0;
                    break;
                }
                same = text;
            }
            if (same && rows >= fewest_lines) {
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
        for (const page_area& box : drawing_.boxes) {
            if (!intersects(box, area_)) {
                continue;
            }
            const bool holds_a_word = std::any_of(words_.begin(), words_.end(), [&](const auto& ws) {
                return std::any_of(ws.begin(), ws.end(), [&](const item& w) {
                    const double middle = (w.top + w.bottom) / 2;
                    return w.centre() > box.left && w.centre() < box.right &&
                           middle > box.top && middle < box.bottom;
                });
            });
            ++(holds_a_word ? holding : empty);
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
        found.erase(std::unique(found.begin(), found.end(),
                                [](double a, double b) { return b - a < 1; }),
                    found.end());
        return found;
    }

    // The row each line belongs to (lines of one row share its number), or nothing for a line
    // of its own (a section line of one cell).
    std::vector<std::optional<size_t>> rows_of_lines() const {
        const size_t n = words_.size();
        std::vector<std::optional<size_t>> row(n);
        const std::vector<double> rules = row_rules();
        std::vector<size_t> band(n);
        size_t bands_used = 0;
        size_t multi = 0;
        for (size_t k = 0; k < n; ++k) {
            const double middle = lines_[region_.lines[k]].middle();
            band[k] = static_cast<size_t>(
                std::upper_bound(rules.begin(), rules.end(), middle) - rules.begin());
            bands_used += k == 0 || band[k] != band[k - 1] ? 1 : 0;
            multi += filled(k) >= 2 ? 1 : 0;
        }
        // Rules between most rows: the grid decides.
        if (rules.size() >= 3 && 2 * bands_used >= multi + 1) {
            size_t next = 0;
            for (size_t k = 0; k < n; ++k) {
                if (k > 0 && band[k] != band[k - 1]) {
                    ++next;
                }
                row[k] = next;
            }
            return row;
        }
        // Otherwise the columns that most rows fill: a line missing one of them carries on a
        // row's wrapped cells, unless it reads as a line of its own.
        std::vector<size_t> fills(columns_.size());
        for (size_t k = 0; k < n; ++k) {
            if (filled(k) >= 2) {
                for (size_t c = 0; c < columns_.size(); ++c) {
                    fills[c] += placed_[k][c].empty() ? 0 : 1;
                }
            }
        }
        auto complete = [&](size_t k) {
            if (filled(k) < 2) {
                return false;
            }
            for (size_t c = 0; c < columns_.size(); ++c) {
                if (10 * fills[c] >= 7 * multi && placed_[k][c].empty()) {
                    return false;
                }
            }
            return true;
        };
        auto first_text = [&](size_t k) {
            for (const std::string& s : placed_[k]) {
                if (!s.empty()) {
                    return s;
                }
            }
            return std::string();
        };
        size_t next = 0;
        std::optional<size_t> current;
        // A header of several lines above rows of figures, none of its cells over several
        // columns, is one row: its cells' words wrap.
        size_t header = 0;
        while (header < n && !has_a_figure(header)) {
            ++header;
        }
        if (header >= 2 && header < n) {
            bool one_row = true;
            for (size_t k = 0; k < header; ++k) {
                one_row &= !spans(k);
            }
            if (one_row) {
                for (size_t k = 0; k < header; ++k) {
                    row[k] = next;
                }
                current = next++;
            }
        }
        for (size_t k = row[0] ? header : 0; k < n; ++k) {
            const double middle = lines_[region_.lines[k]].middle();
            if (complete(k) || !current) {
                if (!row[k]) {
                    row[k] = next++;
                }
                current = row[k];
                continue;
            }
            if (starts_in_lower_case(first_text(k))) {
                row[k] = current; // the rest of a wrapped cell
                continue;
            }
            // The first line of a row whose other cells stand level with its middle, below it:
            // the next line has what this one lacks, or all that rows have, and stands closer
            // to it than this one stands to the row above.
            size_t before = k - 1;
            while (before > 0 && row[before] != current) {
                --before;
            }
            const double above = middle - lines_[region_.lines[before]].middle();
            if (k + 1 < n) {
                const double below = lines_[region_.lines[k + 1]].middle() - middle;
                bool apart = true;
                for (size_t c = 0; c < columns_.size(); ++c) {
                    apart &= placed_[k][c].empty() || placed_[k + 1][c].empty();
                }
                if ((complete(k + 1) && below < 0.75 * above) || (apart && below < above)) {
                    row[k] = next;
                    row[k + 1] = next++;
                    current = row[k];
                    ++k;
                    continue;
                }
            }
            if (filled(k) >= 2) {
                row[k] = next++; // a row with empty cells
                current = row[k];
                continue;
            }
            current.reset(); // a line of its own
        }
        return row;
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
    std::vector<column> columns_;
    std::vector<column> separators_;
    double narrowest_ = 0; // the narrowest gap between two columns
    std::vector<std::vector<std::string>> placed_; // each line's cells by column
    std::vector<size_t> joined_; // positions in the region's lines
};

// Whether no word of the page outside the table has a character that the text pass would take for
// one of the table's (a character is taken by where its baseline crosses its middle): such a
// table cannot be cut out of the page without tearing that word.
bool stands_clear(const std::vector<line>& lines, const region& r, const table& t) {
    constexpr double slack = 0.5; // as the text pass takes them
    std::vector<bool> members(lines.size());
    for (size_t i : r.lines) {
        members[i] = true;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool member = members[i];
        for (const item& w : lines[i].words) {
            if (member && w.centre() >= r.left && w.centre() <= r.right) {
                continue;
            }
            // Where the baseline may run: a little above the bottom of the word's box; where the
            // middles of its characters may be: a little inside its ends.
            const double height = w.bottom - w.top;
            const double high = w.bottom - 0.3 * height;
            const double low = w.bottom - 0.05 * height;
            const double inset = std::min((w.right - w.left) / 2, 0.1 * height);
            for (const page_area& a : t.lines) {
                if (w.left + inset < a.right + slack && w.right - inset > a.left - slack &&
                    high < a.bottom + slack && low > a.top - slack) {
                    return false;
                }
            }
        }
    }
    return true;
}

std::string utf8_of(char32_t c) {
    return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The table's rows put where its first mark stands in the text, as a paragraph of their own; its
// other marks go, and with them the lines they leave empty.
void put_in_place(std::string& text, const std::string& mark, const std::string& rows) {
    const size_t at = text.find(mark);
    if (at == std::string::npos) {
        // The reader dropped the marks (drawn off the page): the rows go last rather than
        // nowhere.
        text += (text.empty() || text.ends_with("\n\n")) ? "" : text.ends_with('\n') ? "\n" : "\n\n";
        text += rows;
        return;
    }
    const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    std::string head = text.substr(0, start);
    const std::string before = text.substr(start, at - start);
    if (!is_blank(before)) {
        head += before + '\n';
    }
    while (head.ends_with("\n\n")) {
        head.pop_back();
    }
    if (!head.empty()) {
        head += '\n';
    }
    std::string tail;
    bool dropped = false;
    for (size_t from = at; from < text.size();) {
        const size_t end = std::min(text.find('\n', from), text.size());
        std::string current = text.substr(from, end - from);
        from = end + 1;
        const bool marked = current.find(mark) != std::string::npos;
        for (size_t m; (m = current.find(mark)) != std::string::npos;) {
            current.erase(m, mark.size());
        }
        if (is_blank(current)) {
            // A line the table's marks leave empty goes; so does an empty line next to one
            // where an empty line stands already.
            if (marked || (dropped && (tail.empty() || tail.ends_with("\n\n")))) {
                dropped |= marked;
                continue;
            }
        } else {
            dropped = false;
        }
        tail += current + '\n';
    }
    if (!text.ends_with('\n') && tail.ends_with('\n')) {
        tail.pop_back();
    }
    text = head + rows + '\n' + tail;
}

// The bytes of a text but for white space, dots (the dots of leaders are dropped) and hyphens (the
// reader drops a hyphen that ends a line, taking it for a word's break, and a cell of one dash
// may end a line in reading order but never a row), counted.
std::array<size_t, 256> characters_of(std::string_view text) {
    std::array<size_t, 256> counts{};
    for (const char c : text) {
        ++counts[static_cast<unsigned char>(c)];
    }
    for (const char c : std::string_view(" \t\n\r\f.-")) {
        counts[static_cast<unsigned char>(c)] = 0;
    }
    return counts;
}

} // namespace

bool may_hold_a_table(std::string_view text) {
    // Read in order, a table's columns come out as runs of short lines, one cell each (with or
    // without empty lines between them): three rows of three cells make nine. Gathering the
    // words into lines and columns costs time, and a page without a table must come out as it
    // would without this stage, so a page must show a run of six to be looked at (on the
    // benchmark list a run of three let 86 % of the pages through, six 35 %, and missed 4 of the
    // 151 pages with tables).
    constexpr size_t short_line = 30;
    constexpr int run_needed = 6;
    int run = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view current = text.substr(0, end);
        if (current.empty()) {
            // neither ends a run nor adds to it
        } else if (current.size() < short_line) {
            if (++run >= run_needed) {
                return true;
            }
        } else {
            run = 0;
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return false;
}

std::optional<std::string> read_tables(const text_layer& page) {
    const std::vector<positioned_word> words = page.words();
    // Turned text has no rows and columns in this sense.
    if (std::any_of(words.begin(), words.end(),
                    [](const positioned_word& w) { return w.rotation != 0; })) {
        return std::nullopt;
    }
    // The marks that stand for tables in the text around them must be told from the page's own
    // text (the first mark's first three bytes are those of every mark).
    if (page.text().find(utf8_of(text_layer::area_mark).substr(0, 3)) != std::string::npos) {
        return std::nullopt;
    }
    const std::vector<line> lines = lines_of(words);
    std::vector<table> tables;
    auto try_table = [&](region part, const std::vector<size_t>& joined) {
        if (tables.size() == text_layer::area_marks) {
            return false;
        }
        widen(lines, part);
        table_builder builder(lines, page.drawing(), part);
        builder.joined_across_gap(joined);
        std::optional<table> found = builder.build();
        if (found && stands_clear(lines, part, *found)) {
            tables.push_back(std::move(*found));
            return true;
        }
        return false;
    };
    for (const region& grown : regions_of(lines)) {
        const std::vector<region> parts = cut_at_wide_gaps(lines, grown);
        std::vector<bool> used(parts.size());
        auto small = [&](size_t k) { return k < parts.size() && parts[k].lines.size() <= 2; };
        for (size_t k = 0; k < parts.size(); ++k) {
            if (small(k) && k + 1 < parts.size() && !small(k + 1)) {
                continue; // the header of the next part, maybe
            }
            // A part of a line or two across a gap may be the header above, or the total below,
            // of this one.
            const bool head = k > 0 && !used[k - 1] && small(k - 1);
            const bool tail = small(k + 1);
            for (const auto& [with_head, with_tail] :
                 {std::pair{true, true}, std::pair{true, false}, std::pair{false, true},
                  std::pair{false, false}}) {
                if ((with_head && !head) || (with_tail && !tail)) {
                    continue;
                }
                region joined = parts[k];
                joined.lines.clear();
                std::vector<size_t> across;
                if (with_head) {
                    for (size_t index : parts[k - 1].lines) {
                        across.push_back(joined.lines.size());
                        joined.lines.push_back(index);
                    }
                }
                joined.lines.insert(joined.lines.end(), parts[k].lines.begin(),
                                    parts[k].lines.end());
                if (with_tail) {
                    for (size_t index : parts[k + 1].lines) {
                        across.push_back(joined.lines.size());
                        joined.lines.push_back(index);
                    }
                }
                if (try_table(joined, across)) {
                    used[k] = true;
                    used[k - (with_head ? 1 : 0)] = true;
                    if (with_tail) {
                        used[k + 1] = true;
                        ++k;
                    }
                    break;
                }
            }
        }
    }
    if (tables.empty()) {
        return std::nullopt;
    }
    // The rest of the page in the reader's own reading order, each table read where it begins.
    // Each line of a table leaves a mark of its own, so that the reader still sees a block of
    // lines where the table stood and lays out the page around it as before.
    std::vector<marked_area> areas;
    for (size_t i = 0; i < tables.size(); ++i) {
        for (const page_area& a : tables[i].lines) {
            areas.push_back({a, i});
        }
    }
    std::string out = page.text_around(areas);
    for (size_t i = 0; i < tables.size(); ++i) {
        put_in_place(out, utf8_of(text_layer::area_mark + static_cast<char32_t>(i)),
                     tables[i].rows);
    }
    // Nothing lost, nothing written twice: a character of the page that the pass took for a
    // table's (a tall glyph reaching into a row, say) leaves the page as it was.
    if (characters_of(out) != characters_of(page.text())) {
        return std::nullopt;
    }
    return out;
}

} // namespace folivane::convert
