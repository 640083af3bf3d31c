#pragma once

// Where on a page a table may stand: regions of lines within a band of the page's width.

#include "convert/tables/lines.h"

#include <vector>

namespace folivane::convert::table_finding {

// A stretch of lines whose cells within one band of the page's width may make a table: a table
// across the page, or one inside a column of it with prose beside.
struct region {
    std::vector<size_t> lines;
    double left, right;
};

// Regions grown from each line of several short cells downwards: a line joins while its cells
// within the band are short (or long within one column of text) and it stands close under the
// last line that joined; a line with no cell within the band stands beside and is passed over.
std::vector<region> regions_of(const std::vector<line>& lines);

// The band widened to a column of short cells beside it that most of the region's lines have
// (a last column that the line a region grew from did not reach), as long as no prose stands in
// the widening.
void widen(const std::vector<line>& lines, region& r);

// A region cut where its lines stand much further apart than they mostly do: a title between two
// tables, a paragraph's last lines right above one.
std::vector<region> cut_at_wide_gaps(const std::vector<line>& lines, const region& r);

} // namespace folivane::convert::table_finding
