#include "convert/tables/regions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace folivane::convert::table_finding {

namespace {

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

} // namespace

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
                    if (beyond && (nearest == nullptr || (rightwards ? c.left < nearest->left
                                                                     : c.right > nearest->right))) {
                        nearest = &c;
                    }
                }
                if (nearest != nullptr && !is_prose(*nearest)) {
                    ++having;
                    edge =
                        rightwards ? std::max(edge, nearest->right) : std::min(edge, nearest->left);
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
                prose = std::any_of(
                    lines[index].cells.begin(), lines[index].cells.end(),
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

} // namespace folivane::convert::table_finding
