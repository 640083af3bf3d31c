#pragma once

#include "batch.h"

#include <string>
#include <vector>

namespace folivane::convert {

// An extractor that runs extract on the next files of the batch while the batch is still busy
// with an earlier one, on up to `window` threads, and hands the texts over in the batch's order.
// The batch therefore writes files, console lines and errors exactly as without it. Memory grows
// by at most window - 1 document texts. extract must be safe to call from several threads.
//
// files is the batch's list in its order; a call for any other path than the next one of that
// list simply extracts that path at once. A window of 1 or less reads nothing ahead.
extractor read_ahead(std::vector<std::string> files, extractor extract, int window);

} // namespace folivane::convert
