#pragma once

// A region of a page read as a table: its columns, its cells and its rows.

#include "convert/pdf/text_layer.h"
#include "convert/tables/regions.h"

#include <optional>
#include <string>
#include <vector>

namespace folivane::convert::table_finding {

struct table {
    page_area area;
    std::vector<page_area> lines; // each line's words within the band
    std::vector<page_area> words; // the boxes of the words it takes
    std::string rows;             // a line each, cells parted by tabs
    bool ruled = false;           // its cells are those of a drawn grid
};

// The region's lines as a table, or nothing when they are none (too few rows or columns, prose,
// a figure, a program listing, a table of contents). The lines at the given positions of the
// region stand across a wide gap from the others: they belong only if each of them has cells in
// two columns and more, none across a gap between columns (a header over a rule, a total under
// one; not a paragraph's last line).
// When why is given and the region is no table, it is told which rule turned it down.
std::optional<table> table_of(const std::vector<line>& lines, const page_drawing& drawing,
                              const region& r, const std::vector<size_t>& across_gap,
                              std::string* why = nullptr);

} // namespace folivane::convert::table_finding
