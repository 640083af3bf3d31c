#include "tables.h"

#include "text_layer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace folivane::convert {

namespace {

using word = positioned_word;

// Words standing apart by more than this many line heights belong to different cells: between
// the words of a sentence, even a justified one, the gap stays well under one.
constexpr double cell_gap = 1.3;
// Lines further apart than this many line heights do not belong to one table.
constexpr double row_gap = 2.0;
// What makes a grid a table: so many columns over so many lines (not counting the second lines of
// wrapped cells). Two columns are prose.
constexpr size_t fewest_columns = 3;
constexpr size_t fewest_lines = 3;
// A line of prose holds a dozen words and more; a table cell, a few. A column whose lines mostly
// hold this many words is prose (two columns of prose beside a figure make a grid too).
constexpr size_t prose_words = 7;

struct cell {
    double left, right;
    std::string text;
    size_t words = 1;
};

struct line {
    double top, bottom;
    std::vector<word> words; // left to right
    std::vector<cell> cells;

    double height() const { return bottom - top; }
    double middle() const { return (top + bottom) / 2; }
};

// The page's words gathered into lines, top to bottom, each split into cells at wide gaps. A line
// runs across the whole page: words side by side in neighbouring columns share one.
std::vector<line> lines_of(std::vector<word> words) {
    std::sort(words.begin(), words.end(), [](const word& a, const word& b) {
        return a.top + a.bottom < b.top + b.bottom;
    });
    std::vector<line> lines;
    for (word& w : words) {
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
    for (line& l : lines) {
        std::sort(l.words.begin(), l.words.end(),
                  [](const word& a, const word& b) { return a.left < b.left; });
        for (const word& w : l.words) {
            if (l.cells.empty() || w.left - l.cells.back().right > cell_gap * l.height()) {
                l.cells.push_back({w.left, w.right, w.text});
            } else {
                l.cells.back().right = std::max(l.cells.back().right, w.right);
                l.cells.back().text += ' ';
                l.cells.back().text += w.text;
                ++l.cells.back().words;
            }
        }
    }
    return lines;
}

struct column {
    double left, right;
};

// The columns of the lines from first to last: the stretches that some cell covers, between the
// gaps that no cell of any of the lines crosses.
std::vector<column> columns_of(const std::vector<line>& lines, size_t first, size_t last) {
    std::vector<column> spans;
    for (size_t i = first; i <= last; ++i) {
        for (const cell& c : lines[i].cells) {
            spans.push_back({c.left, c.right});
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const column& a, const column& b) { return a.left < b.left; });
    std::vector<column> columns;
    for (const column& s : spans) {
        if (columns.empty() || s.left > columns.back().right) {
            columns.push_back(s);
        } else {
            columns.back().right = std::max(columns.back().right, s.right);
        }
    }
    return columns;
}

size_t column_of(const std::vector<column>& columns, const cell& c) {
    for (size_t k = 0; k < columns.size(); ++k) {
        if (c.left >= columns[k].left && c.right <= columns[k].right) {
            return k;
        }
    }
    return 0; // cannot happen: every cell lies inside the column it made
}

bool has_a_prose_column(const std::vector<line>& lines, size_t first, size_t last,
                        const std::vector<column>& columns) {
    std::vector<size_t> cells(columns.size());
    std::vector<size_t> long_cells(columns.size());
    for (size_t i = first; i <= last; ++i) {
        for (const cell& c : lines[i].cells) {
            const size_t k = column_of(columns, c);
            ++cells[k];
            long_cells[k] += c.words >= prose_words ? 1 : 0;
        }
    }
    for (size_t k = 0; k < columns.size(); ++k) {
        if (2 * long_cells[k] >= cells[k]) {
            return true;
        }
    }
    return false;
}

struct table {
    size_t first, last; // lines
    std::vector<column> columns;
};

bool close_enough(const line& upper, const line& lower) {
    return lower.top - upper.bottom <= row_gap * std::max(upper.height(), lower.height());
}

// The last line of the table and the lines below it that carry on its last row: single cells
// inside one column, no further below than the table's lines are from one another.
size_t with_wrapped_last_cells(const std::vector<line>& lines, size_t first, size_t last,
                               const std::vector<column>& columns) {
    double widest_gap = 0;
    for (size_t i = first; i < last; ++i) {
        widest_gap = std::max(widest_gap, lines[i + 1].top - lines[i].bottom);
    }
    while (last + 1 < lines.size() && lines[last + 1].cells.size() == 1 &&
           lines[last + 1].top - lines[last].bottom <= widest_gap) {
        const cell& c = lines[last + 1].cells.front();
        const bool inside = std::any_of(columns.begin(), columns.end(), [&](const column& k) {
            return c.left >= k.left && c.right <= k.right;
        });
        if (!inside) {
            break;
        }
        ++last;
    }
    return last;
}

// Runs of lines with several cells each (a single-cell line counts where it stands between two of
// them: a cell wrapped over two lines) whose cells fall into enough columns.
std::vector<table> tables_of(const std::vector<line>& lines) {
    std::vector<table> found;
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].cells.size() < 2) {
            ++i;
            continue;
        }
        size_t last = i;
        for (size_t next = i + 1; next < lines.size() && close_enough(lines[next - 1], lines[next]);
             ++next) {
            if (lines[next].cells.size() >= 2) {
                last = next;
            } else if (next + 1 >= lines.size() || lines[next + 1].cells.size() < 2 ||
                       !close_enough(lines[next], lines[next + 1])) {
                break;
            }
        }
        const auto rows = std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                        lines.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                        [](const line& l) { return l.cells.size() >= 2; });
        if (static_cast<size_t>(rows) >= fewest_lines) {
            std::vector<column> columns = columns_of(lines, i, last);
            if (columns.size() >= fewest_columns &&
                !has_a_prose_column(lines, i, last, columns)) {
                last = with_wrapped_last_cells(lines, i, last, columns);
                found.push_back({i, last, std::move(columns)});
            }
        }
        i = last + 1;
    }
    return found;
}

// The table by rows. A line with cells in several columns starts a row; a line with one cell is a
// piece of a wrapped cell and joins the row whose line is nearest to it.
std::string rows_of(const std::vector<line>& lines, const table& t) {
    struct row {
        size_t anchor;
        std::vector<std::string> cells;
    };
    std::vector<row> rows;
    for (size_t i = t.first; i <= t.last; ++i) {
        if (lines[i].cells.size() >= 2) {
            rows.push_back({i, std::vector<std::string>(t.columns.size())});
        }
    }
    for (size_t i = t.first; i <= t.last; ++i) {
        auto nearest = std::min_element(rows.begin(), rows.end(), [&](const row& a, const row& b) {
            return std::abs(lines[a.anchor].middle() - lines[i].middle()) <
                   std::abs(lines[b.anchor].middle() - lines[i].middle());
        });
        for (const cell& c : lines[i].cells) {
            std::string& text = nearest->cells[column_of(t.columns, c)];
            if (!text.empty()) {
                text += ' ';
            }
            text += c.text;
        }
    }
    std::string out;
    for (const row& r : rows) {
        for (size_t k = 0; k < r.cells.size(); ++k) {
            if (k > 0) {
                out += '\t';
            }
            out += r.cells[k];
        }
        out += '\n';
    }
    return out;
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
    std::vector<word> words = page.words();
    // Turned text has no rows and columns in this sense.
    if (std::any_of(words.begin(), words.end(), [](const word& w) { return w.rotation != 0; })) {
        return std::nullopt;
    }
    const std::vector<line> lines = lines_of(std::move(words));
    const std::vector<table> tables = tables_of(lines);
    if (tables.empty()) {
        return std::nullopt;
    }
    // The page is cut between lines: above, between and below the tables the reader's own
    // reading order stands.
    std::string out;
    double above = -1e6;
    for (const table& t : tables) {
        const double start = t.first == 0
                                 ? lines[t.first].top - 1
                                 : (lines[t.first - 1].bottom + lines[t.first].top) / 2;
        out += page.text_between(above, start);
        out += rows_of(lines, t);
        out += '\n';
        above = t.last + 1 == lines.size() ? lines[t.last].bottom + 1
                                           : (lines[t.last].bottom + lines[t.last + 1].top) / 2;
    }
    out += page.text_between(above, 1e6);
    return out;
}

} // namespace folivane::convert
