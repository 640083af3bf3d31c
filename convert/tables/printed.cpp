#include "convert/tables/printed.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace folivane::convert::table_finding {

namespace {

// A piece as short as a table's cell: a figure, a code, a few words.
constexpr size_t most_words = 5;

// Where the pieces of the block's lines line up: a left edge, a right edge or a middle that
// pieces of at least three lines share, as many as stand apart.
size_t aligned_columns(const std::vector<std::vector<cell>>& rows, double height) {
    std::vector<std::pair<double, size_t>> edges; // position, line
    for (size_t k = 0; k < rows.size(); ++k) {
        for (const cell& c : rows[k]) {
            edges.push_back({c.left, k});
            edges.push_back({c.right, k + rows.size()});
            edges.push_back({(c.left + c.right) / 2, k + 2 * rows.size()});
        }
    }
    std::sort(edges.begin(), edges.end());
    std::vector<double> columns;
    const double slack = 0.5 * height;
    for (size_t i = 0; i < edges.size(); ++i) {
        // The lines whose edges of one kind stand within the slack from this one.
        std::vector<size_t> lines_there;
        for (size_t j = i; j < edges.size() && edges[j].first - edges[i].first <= slack; ++j) {
            lines_there.push_back(edges[j].second);
        }
        std::sort(lines_there.begin(), lines_there.end());
        lines_there.erase(std::unique(lines_there.begin(), lines_there.end()), lines_there.end());
        size_t best = 0;
        for (size_t kind = 0; kind < 3; ++kind) {
            best = std::max<size_t>(
                best, static_cast<size_t>(
                          std::count_if(lines_there.begin(), lines_there.end(), [&](size_t line) {
                              return line >= kind * rows.size() && line < (kind + 1) * rows.size();
                          })));
        }
        if (best >= fewest_lines &&
            (columns.empty() || edges[i].first - columns.back() > 2 * height)) {
            columns.push_back(edges[i].first);
        }
    }
    return columns.size();
}

} // namespace

std::optional<table> printed_block(const std::vector<line>& lines, const region& r) {
    std::vector<std::vector<item>> words;
    std::vector<std::vector<cell>> rows;
    std::vector<double> heights;
    size_t in_pieces = 0;
    size_t sentences = 0;
    for (size_t index : r.lines) {
        const line& l = lines[index];
        words.push_back(words_within(l, r.left, r.right));
        if (words.back().empty()) {
            continue;
        }
        heights.push_back(l.height());
        const std::vector<cell> cells = cells_of(words.back(), l.height());
        if (std::any_of(cells.begin(), cells.end(), [](const cell& c) { return is_prose(c); })) {
            return std::nullopt;
        }
        const auto long_pieces = std::count_if(cells.begin(), cells.end(), reads_as_a_sentence);
        sentences += long_pieces >= 2 ? 1 : 0;
        if (cells.size() >= fewest_columns &&
            std::all_of(cells.begin(), cells.end(),
                        [](const cell& c) { return c.words <= most_words; })) {
            ++in_pieces;
            rows.push_back(cells);
        }
    }
    // Most of its lines in short pieces, side by side, lined up; not columns of prose.
    if (in_pieces < fewest_lines || 2 * in_pieces < heights.size() ||
        2 * sentences >= heights.size() ||
        aligned_columns(rows, median(heights)) < fewest_columns) {
        return std::nullopt;
    }
    table block;
    block.area = no_area;
    for (const std::vector<item>& ws : words) {
        if (ws.empty()) {
            continue;
        }
        page_area a = no_area;
        std::string text;
        const item* before = nullptr;
        for (const item& w : ws) {
            a = covering(a, w);
            block.words.push_back({w.left, w.top, w.right, w.bottom});
            text += (before != nullptr && spaced_apart(*before, w) ? " " : "") + w.text;
            before = &w;
        }
        block.lines.push_back(a);
        block.area = covering(block.area, a);
        block.rows += text + '\n';
    }
    return block;
}

} // namespace folivane::convert::table_finding
