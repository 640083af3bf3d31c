#pragma once

// The table finder's view of a page: its words gathered into lines, the lines cut into cells.

#include "convert/pdf/text_layer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace folivane::convert::table_finding {

// Words standing apart by more than this many line heights belong to different cells: between
// the words of a sentence, even a justified one, the gap stays well under one.
inline constexpr double cell_gap = 1.3;
// Two columns of a table may stand closer than that ("27 16"): a gap this wide (line heights)
// that no word of the table's body crosses, from top to bottom, parts two columns too.
inline constexpr double column_gap = 0.45;
// Closer than this many line heights, two words are one (poppler's own measure, near enough).
inline constexpr double touching = 0.1;
// Lines further apart than this many line heights do not belong to one table.
inline constexpr double row_gap = 2.0;
// What makes a grid a table: so many columns over so many lines (not counting the second lines of
// wrapped cells). Two columns are prose.
inline constexpr size_t fewest_columns = 3;
inline constexpr size_t fewest_lines = 3;
// A line of prose holds a dozen words and more; a table cell, a few. A column whose lines mostly
// hold this many words is prose (two columns of prose beside a figure make a grid too).
inline constexpr size_t prose_words = 7;

// Dots in a run of at least this many (".", U+00B7 or U+2026, spaced or not) are a leader; fewer
// are text ("..", "...", "12...").
inline constexpr size_t least_leader = 4;

// A word as the finder takes it. Dot leaders ("All ages . . . . 12.3") part cells and are no
// text of theirs: a word of leader dots is a leader, and a word that runs out into them leads.
struct item {
    double left, top, right, bottom;
    std::string text;
    bool leader = false;
    bool leads = false;
    // Its place in the page's list of words, and whether the reading order writes the next one
    // right after it with no space.
    size_t order = 0;
    bool glued_to_next = false;

    double centre() const { return (left + right) / 2; }
};

struct cell {
    double left, right;
    std::string text;
    size_t words = 0;
    // It runs out in a leader to the next cell: a row's label, however many words it holds.
    bool leads = false;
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

// The words (left to right) as cells: parted at gaps wider than cell_gap line heights, at
// leaders, and at narrower gaps (no narrower than given, nor than column_gap) in which one of the
// separators stands (a gap between two columns, or a drawn rule).
std::vector<cell> cells_of(const std::vector<item>& words, double height,
                           const std::vector<column>& separators = {}, double narrowest = 0);

// The page's words gathered into lines, top to bottom, each cut into cells at wide gaps and
// leaders. A line runs across the whole page: words side by side in neighbouring columns share
// one.
std::vector<line> lines_of(std::vector<positioned_word> page_words);

bool overlaps(const cell& c, double left, double right);
// Whether the reading order writes a space between two words that follow each other in a cell:
// everywhere but where it writes them with none (pieces of one word in two fonts, a note mark
// set close), so that "100 200" beside a label in large type stays two figures.
bool spaced_apart(const item& before, const item& next);
// The area grown to cover the word (or another area); an empty area is {1e9, 1e9, -1e9, -1e9}.
inline constexpr page_area no_area{1e9, 1e9, -1e9, -1e9};
page_area covering(const page_area& a, const page_area& b);
page_area covering(const page_area& a, const item& w);
// The line's words within the band (by their middles), each cell that reaches into it taken whole.
std::vector<item> words_within(const line& l, double left, double right);

// Whether the cell holds as many words as a line of prose.
bool is_prose(const cell& c);
// Whether the cell reads as a piece of a sentence: several words of letters, not figures or
// codes (a line of a narrow column of prose).
bool reads_as_a_sentence(const cell& c);

double median(std::vector<double> values);

} // namespace folivane::convert::table_finding
