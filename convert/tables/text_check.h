#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folivane::convert {

// The table stage's promise, checked on each page it changes: the page's text with its tables
// written by rows holds every line of the reading-order text, each line's words in their order
// on one line of its own, with every character (dots and hyphens too), and nothing more. Only
// white space may differ (the tabs between cells, the lines a table's rows are gathered from)
// and leaders: a run of four or more dots, spaced or not, may go where it stood between a label
// and its value. "..", "..." and "12..." are text. A page that fails keeps its reading-order text.
// A line of the reading order may stand in parts, each whole in a cell, left to right, on a
// table's first row (a header of several lines that the reader reads across its cells), and on
// the rows given (those of a drawn grid, whose rules tell its cells).
bool keeps_every_line(std::string_view reading_order_text, std::string_view tables_text,
                      const std::vector<std::string>& rows_in_parts = {});

// Why not, for a developer asking why a page kept its reading order: "" when it does, else the
// characters lost or added, or the first line of the reading order that no line holds.
std::string why_a_line_is_not_kept(std::string_view reading_order_text,
                                   std::string_view tables_text,
                                   const std::vector<std::string>& rows_in_parts = {});

} // namespace folivane::convert
