#pragma once
// Tables found from the drawing alone: a grid of horizontal and vertical rules that meet, its
// cells the spaces between them, each cell's words its text however many lines they take.
#include "convert/pdf/text_layer.h"
#include "convert/tables/builder.h"
#include "convert/tables/lines.h"

#include <vector>

namespace folivane::convert::table_finding {

// The ruled grids of the page that hold a table: at least two rows of two cells with words, and
// words in a good share of their cells (a chart's grid holds none, or only its axis labels). A
// cell that a missing rule joins with the next one is one cell.
std::vector<table> grids_of(const std::vector<line>& lines, const page_drawing& drawing);

} // namespace folivane::convert::table_finding
