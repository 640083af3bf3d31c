#include "text_layer.h"

#include <poppler/cpp/poppler-page.h>

namespace folivane::convert {

std::string read_text_layer(const poppler::page& page) {
    // The default layout of page::text() is the physical one, which interleaves the lines of
    // neighbouring columns.
    const poppler::byte_array utf8 =
        page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return std::string(utf8.data(), utf8.size());
}

} // namespace folivane::convert
