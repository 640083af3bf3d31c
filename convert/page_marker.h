#pragma once

#include <charconv>
#include <iterator>
#include <string>

namespace folivane::convert {

// Appends the page marker that opens page number k (counting from 1): "\n--- Page k ---\n", the
// number without the user's locale, so that it never reads "1,000". The reading writes it, the
// batch counts the pages of a text by it.
inline void append_page_marker(std::string& out, int page_number) {
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), page_number).ptr;
    out += "\n--- Page ";
    out.append(digits, end);
    out += " ---\n";
}

} // namespace folivane::convert
