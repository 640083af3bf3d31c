#pragma once

#include "convert/batch/batch.h"

#include <string>
#include <vector>

namespace folivane::convert {

// The bound on the texts read ahead and kept: no file is started while `texts` are kept, or while
// they add up to `bytes` or more.
struct read_ahead_bound {
    size_t texts = 64;
    size_t bytes = size_t{128} << 20;
};

// An extractor that runs extract on the next files of the batch while the batch is still busy
// with an earlier one, on up to `window` threads at once, and hands the texts over in the batch's
// order. The batch therefore writes files, console lines and errors exactly as without it.
//
// A long file does not hold the others up: while it is read, the files after it are read beside
// it and their texts kept until the batch comes to them, as long as those kept texts stay within
// a bound (a count and a size); past it no more are started until the batch catches up.
// extract must be safe to call from several threads.
//
// files is the batch's list in its order; a call for any other path than the next one of that
// list simply extracts that path at once. A window of 1 or less reads nothing ahead.
extractor read_ahead(std::vector<std::string> files, extractor extract, int window,
                     read_ahead_bound bound = {});

} // namespace folivane::convert
