#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace folivane::convert {

class text_layer;

// The stage that keeps the rows of a table together. Reading order takes a page column by column,
// which keeps two-column prose readable and tears a table apart: every substance first, then
// every value. This stage finds tables from the positions of the words and the rules the page
// draws, and writes each row on a line of its own, its cells in left-to-right order separated by
// tabs. Its parts: lines (words into lines and cells), regions (where a table may
// stand), builder (a region's columns, cells and rows, or why it is no table).

// Whether the page's reading-order text could hold a table at all: a cheap look at the text, so
// that the words' positions are asked for only where it pays.
bool may_hold_a_table(std::string_view reading_order_text);

// The page's text with its tables written by rows and the text around them in reading order, or
// nothing when the page has no table (its reading-order text then stands as it is). When why is
// given, it is told why a page came out without a table, for a developer asking about a miss.
std::optional<std::string> read_tables(const text_layer& page, std::string* why = nullptr);

} // namespace folivane::convert
