#include "convert/tables/grid.h"

#include "convert/text/unicode_data.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace folivane::convert::table_finding {

namespace {

// Rules this close (points) meet, and positions this close are one.
constexpr double meet = 2.0;

struct rule {
    double at, from, to; // the line's place across it, and where it starts and ends along it
};

// The positions, each run of them closer than meet to the next taken as their middle.
std::vector<double> distinct(std::vector<double> positions) {
    std::sort(positions.begin(), positions.end());
    std::vector<double> found;
    size_t start = 0;
    for (size_t i = 1; i <= positions.size(); ++i) {
        if (i == positions.size() || positions[i] - positions[i - 1] > meet) {
            found.push_back((positions[start] + positions[i - 1]) / 2);
            start = i;
        }
    }
    return found;
}

size_t find(std::vector<size_t>& parent, size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// One grid: its level and upright rules, which meet one another.
struct grid {
    std::vector<rule> level, upright;
};

std::vector<grid> grids_from(const page_drawing& drawing) {
    std::vector<rule> level;
    std::vector<rule> upright;
    for (const page_area& r : drawing.rules) {
        if (r.width() >= r.height()) {
            level.push_back({(r.top + r.bottom) / 2, r.left, r.right});
        } else {
            upright.push_back({(r.left + r.right) / 2, r.top, r.bottom});
        }
    }
    if (level.size() < 3 || upright.size() < 3) {
        return {};
    }
    // Rules that meet are of one grid: for each level rule, the upright ones across its stretch
    // (sorted by where they stand) that reach its height.
    std::sort(upright.begin(), upright.end(),
              [](const rule& a, const rule& b) { return a.at < b.at; });
    std::vector<size_t> parent(level.size() + upright.size());
    std::iota(parent.begin(), parent.end(), size_t{0});
    for (size_t h = 0; h < level.size(); ++h) {
        auto v = std::lower_bound(upright.begin(), upright.end(), level[h].from - meet,
                                  [](const rule& r, double x) { return r.at < x; });
        for (; v != upright.end() && v->at <= level[h].to + meet; ++v) {
            if (level[h].at >= v->from - meet && level[h].at <= v->to + meet) {
                parent[find(parent, h)] =
                    find(parent, level.size() + static_cast<size_t>(v - upright.begin()));
            }
        }
    }
    std::vector<grid> grids(parent.size());
    for (size_t h = 0; h < level.size(); ++h) {
        grids[find(parent, h)].level.push_back(level[h]);
    }
    for (size_t v = 0; v < upright.size(); ++v) {
        grids[find(parent, level.size() + v)].upright.push_back(upright[v]);
    }
    std::erase_if(grids, [](const grid& g) { return g.level.size() < 3 || g.upright.size() < 3; });
    return grids;
}

// Whether an upright rule of the grid stands at x along the stretch from top to bottom.
bool ruled_at(const grid& g, double x, double top, double bottom) {
    const double middle = (top + bottom) / 2;
    return std::any_of(g.upright.begin(), g.upright.end(), [&](const rule& r) {
        return std::abs(r.at - x) <= meet && r.from <= middle && r.to >= middle;
    });
}

// Whether a line that ends in this word and goes on with the next breaks a word, as the reader
// takes it (and then drops the hyphen): a hyphen after a letter, a lower-case letter next.
bool breaks_a_word(const std::string& last, const std::string& next) {
    if (last.size() < 2 || last.back() != '-' || next.empty()) {
        return false;
    }
    size_t start = last.size() - 2;
    while (start > 0 && (static_cast<unsigned char>(last[start]) & 0xC0) == 0x80) {
        --start;
    }
    const auto before = unicode::decode_utf8(last, start);
    const auto first = unicode::decode_utf8(next, 0);
    return before.code_point >= 0 && first.code_point >= 0 &&
           unicode::is_letter(static_cast<char32_t>(before.code_point)) &&
           unicode::is_lowercase_letter(static_cast<char32_t>(first.code_point));
}

// The words of a cell as the reading order writes them, line after line: spaced as it spaces
// them, and a word broken at a line's end joined again. Lines apart: each line on a line of its
// own (a cell across the whole table, such as its notes, is no cell of a row).
std::string text_of(std::vector<const item*> words, bool lines_apart = false) {
    std::sort(words.begin(), words.end(), [](const item* a, const item* b) {
        const double height = std::min(a->bottom - a->top, b->bottom - b->top);
        if (std::abs((a->top + a->bottom) / 2 - (b->top + b->bottom) / 2) > height / 2) {
            return a->top < b->top;
        }
        return a->left < b->left;
    });
    std::string text;
    const item* before = nullptr;
    for (const item* w : words) {
        const bool new_line = before != nullptr && w->top >= before->bottom - 1;
        if (new_line && breaks_a_word(before->text, w->text)) {
            text.pop_back();
        } else if (new_line && lines_apart) {
            text += '\n';
        } else if (before != nullptr && spaced_apart(*before, *w)) {
            text += ' ';
        }
        text += w->text;
        before = w;
    }
    return text;
}

using band = std::vector<std::vector<const item*>>; // a band's cells, each its words

// The lines of text in a band between two rules: (top, bottom) of each, top to bottom.
std::vector<std::pair<double, double>> lines_in(const band& cells) {
    std::vector<const item*> words;
    for (const auto& c : cells) {
        words.insert(words.end(), c.begin(), c.end());
    }
    std::sort(words.begin(), words.end(),
              [](const item* a, const item* b) { return a->top + a->bottom < b->top + b->bottom; });
    std::vector<std::pair<double, double>> found;
    for (const item* w : words) {
        const double middle = (w->top + w->bottom) / 2;
        if (found.empty() || middle - (found.back().first + found.back().second) / 2 >
                                 (found.back().second - found.back().first) / 2) {
            found.push_back({w->top, w->bottom});
        } else {
            found.back() = {std::min(found.back().first, w->top),
                            std::max(found.back().second, w->bottom)};
        }
    }
    return found;
}

// Whether each line of the band starts a row of its own: words in the first column the band
// fills (the row's label), and in most of the others.
bool each_a_row(const std::vector<std::pair<double, double>>& lines, const band& cells) {
    size_t used = 0;
    size_t first = cells.size();
    for (size_t c = 0; c < cells.size(); ++c) {
        used += cells[c].empty() ? 0 : 1;
        first = cells[c].empty() || first < cells.size() ? first : c;
    }
    return std::all_of(lines.begin(), lines.end(), [&](const auto& l) {
        const auto on_line = [&](const auto& c) {
            return std::any_of(c.begin(), c.end(), [&](const item* w) {
                const double middle = (w->top + w->bottom) / 2;
                return middle >= l.first && middle <= l.second;
            });
        };
        const auto there = std::count_if(cells.begin(), cells.end(), on_line);
        return first < cells.size() && on_line(cells[first]) && there >= 2 &&
               2 * static_cast<size_t>(there) >= used;
    });
}

// How many of the band's cells hold a figure.
size_t figures_in(const band& cells) {
    return static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [](const auto& c) {
        return std::any_of(c.begin(), c.end(), [](const item* w) {
            return std::any_of(w->text.begin(), w->text.end(),
                               [](char ch) { return ch >= '0' && ch <= '9'; });
        });
    }));
}

// The first of the band's lines with words in the first column the band fills.
size_t first_labelled(const std::vector<std::pair<double, double>>& lines, const band& cells) {
    const auto first =
        std::find_if(cells.begin(), cells.end(), [](const auto& c) { return !c.empty(); });
    if (first == cells.end()) {
        return 0;
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        if (std::any_of(first->begin(), first->end(), [&](const item* w) {
                const double middle = (w->top + w->bottom) / 2;
                return middle >= lines[k].first && middle <= lines[k].second;
            })) {
            return k;
        }
    }
    return 0;
}

// Whether a level rule of the grid runs at y under the stretch from left to right.
bool ruled_under(const grid& g, double y, double left, double right) {
    const double middle = (left + right) / 2;
    return std::any_of(g.level.begin(), g.level.end(), [&](const rule& r) {
        return std::abs(r.at - y) <= meet && r.from <= middle && r.to >= middle;
    });
}

// A cell that no rule parts from the one below is one cell: its words go to the last band it
// spans when it starts in the first band (a heading beside a heading of two levels), else to
// its first (a label beside several rows).
void join_spans(const grid& g, const std::vector<double>& ys, const std::vector<double>& xs,
                std::vector<band>& cells) {
    for (size_t c = 0; c + 1 < xs.size(); ++c) {
        size_t start = 0;
        for (size_t r = 0; r < cells.size(); ++r) {
            const bool ends = r + 1 == cells.size() || ruled_under(g, ys[r + 1], xs[c], xs[c + 1]);
            if (!ends) {
                continue;
            }
            if (r > start) {
                const size_t to = start == 0 ? r : start;
                for (size_t k = start; k <= r; ++k) {
                    if (k != to) {
                        cells[to][c].insert(cells[to][c].end(), cells[k][c].begin(),
                                            cells[k][c].end());
                        cells[k][c].clear();
                    }
                }
            }
            start = r + 1;
        }
    }
}

} // namespace

std::vector<table> grids_of(const std::vector<line>& lines, const page_drawing& drawing) {
    std::vector<table> found;
    for (const grid& g : grids_from(drawing)) {
        std::vector<double> ys;
        std::vector<double> xs;
        for (const rule& r : g.level) {
            ys.push_back(r.at);
        }
        for (const rule& r : g.upright) {
            xs.push_back(r.at);
        }
        ys = distinct(ys);
        xs = distinct(xs);
        if (ys.size() < 3 || xs.size() < 3) {
            continue;
        }
        const size_t rows = ys.size() - 1;
        const size_t columns = xs.size() - 1;
        // Each word in the cell its middle stands in.
        std::vector<std::vector<std::vector<const item*>>> cells(
            rows, std::vector<std::vector<const item*>>(columns));
        for (const line& l : lines) {
            for (const item& w : l.words) {
                const double x = w.centre();
                const double y = (w.top + w.bottom) / 2;
                if (x <= xs.front() || x >= xs.back() || y <= ys.front() || y >= ys.back()) {
                    continue;
                }
                const auto row =
                    static_cast<size_t>(std::upper_bound(ys.begin(), ys.end(), y) - ys.begin() - 1);
                const auto column =
                    static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin() - 1);
                cells[row][column].push_back(&w);
            }
        }
        // A table, not a chart: two rows of two cells with words, a third of its cells filled.
        size_t filled = 0;
        size_t rows_of_cells = 0;
        for (const auto& row : cells) {
            const auto n =
                std::count_if(row.begin(), row.end(), [](const auto& c) { return !c.empty(); });
            filled += static_cast<size_t>(n);
            rows_of_cells += n >= 2 ? 1 : 0;
        }
        if (rows_of_cells < 2 || 3 * filled < rows * columns) {
            continue;
        }
        join_spans(g, ys, xs, cells);
        // A band between two rules that holds several lines, each with words in most of the
        // band's columns, is several rows (rules drawn every few rows); else its lines are
        // those of wrapped cells.
        std::vector<double> tops(ys.begin(), ys.end() - 1);
        std::vector<double> bottoms(ys.begin() + 1, ys.end());
        std::vector<std::vector<std::vector<const item*>>> split;
        std::vector<double> split_tops;
        std::vector<double> split_bottoms;
        bool in_body = false;
        for (size_t r = 0; r < rows; ++r) {
            auto lines_there = lines_in(cells[r]);
            // Above the body (the first band with figures in two cells), lines above the first
            // that has the row's label (a heading over groups of columns, within the band of
            // the headings under it) are a row of their own.
            const size_t label_line = in_body ? 0 : first_labelled(lines_there, cells[r]);
            in_body |= figures_in(cells[r]) >= 2;
            if (label_line > 0 && label_line < lines_there.size()) {
                const double cut = lines_there[label_line].first;
                band above(columns);
                band below(columns);
                for (size_t c = 0; c < columns; ++c) {
                    for (const item* w : cells[r][c]) {
                        ((w->top + w->bottom) / 2 < cut ? above : below)[c].push_back(w);
                    }
                }
                split.push_back(std::move(above));
                split.push_back(std::move(below));
                split_tops.insert(split_tops.end(), {tops[r], cut});
                split_bottoms.insert(split_bottoms.end(), {cut, bottoms[r]});
                continue;
            }
            if (lines_there.size() < 2 || !each_a_row(lines_there, cells[r])) {
                split.push_back(cells[r]);
                split_tops.push_back(tops[r]);
                split_bottoms.push_back(bottoms[r]);
                continue;
            }
            for (const auto& [top, bottom] : lines_there) {
                auto& row = split.emplace_back(columns);
                for (size_t c = 0; c < columns; ++c) {
                    for (const item* w : cells[r][c]) {
                        const double middle = (w->top + w->bottom) / 2;
                        if (middle >= top && middle <= bottom) {
                            row[c].push_back(w);
                        }
                    }
                }
                split_tops.push_back(top);
                split_bottoms.push_back(bottom);
            }
        }
        cells = std::move(split);
        table t;
        t.area = {xs.front(), ys.front(), xs.back(), ys.back()};
        t.ruled = true;
        size_t rows_written = 0;
        size_t rows_in_cells = 0;
        for (size_t r = 0; r < cells.size(); ++r) {
            std::vector<std::string> texts;
            std::vector<const item*> joined;
            bool any = false;
            for (size_t c = 0; c < columns; ++c) {
                // A missing rule joins the cell with the one before it.
                if (c > 0 && !ruled_at(g, xs[c], split_tops[r], split_bottoms[r])) {
                    joined.insert(joined.end(), cells[r][c].begin(), cells[r][c].end());
                } else {
                    if (c > 0) {
                        texts.push_back(text_of(joined));
                    }
                    joined = cells[r][c];
                }
                any |= !cells[r][c].empty();
                for (const item* w : cells[r][c]) {
                    t.words.push_back({w->left, w->top, w->right, w->bottom});
                }
            }
            texts.push_back(text_of(joined, texts.empty()));
            if (!any) {
                continue;
            }
            std::string row;
            for (size_t c = 0; c < texts.size(); ++c) {
                row += (c > 0 ? "\t" : "") + texts[c];
            }
            rows_written += 1;
            rows_in_cells += std::count_if(texts.begin(), texts.end(),
                                           [](const auto& x) { return !x.empty(); }) >= 2
                                 ? 1
                                 : 0;
            t.rows += row + '\n';
            t.lines.push_back({xs.front(), split_tops[r], xs.back(), split_bottoms[r]});
        }
        // Once the cells that missing rules join are one, most rows still hold two and more: a
        // frame around text, or a box with a rule across it, is no table.
        if (rows_in_cells >= 2 && 2 * rows_in_cells >= rows_written) {
            found.push_back(std::move(t));
        }
    }
    return found;
}

} // namespace folivane::convert::table_finding
