#pragma once
// A block of short pieces in aligned columns that no finder made a table of (a table whose
// columns its words do not part, or whose rows the rules do not tell): written a printed line a
// line, its words in their order across the page, rather than column by column.
#include "convert/tables/builder.h"
#include "convert/tables/lines.h"
#include "convert/tables/regions.h"

#include <optional>

namespace folivane::convert::table_finding {

// The region's lines as printed, or nothing when they do not look like a table: fewer than three
// lines of three pieces and more, pieces of sentences in two columns and more (prose), or pieces
// that do not line up in three columns.
std::optional<table> printed_block(const std::vector<line>& lines, const region& r);

} // namespace folivane::convert::table_finding
