#pragma once

#include <string>

namespace poppler {
class page;
}

namespace folivane::convert {

// The first stage of reading a page: the text the PDF itself carries, in reading order (the
// columns of a page one after another, as poppler's own pdftotext writes them), UTF-8, exactly
// as the reader gives it.
std::string read_text_layer(const poppler::page& page);

} // namespace folivane::convert
