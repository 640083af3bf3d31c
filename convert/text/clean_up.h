#pragma once

#include <string>
#include <string_view>

namespace folivane::convert {

// The last stage of reading a page: its text made ready for the output, appended to out. The
// reader's closing form feed goes, "\r\n" and "\r" become "\n", other form feeds go. Glyph
// shapes become the letters a user types, so that a search finds the words: the Latin
// ligatures U+FB00..U+FB06 and the Hebrew and Arabic presentation forms (U+FB1D..U+FDFF,
// U+FE70..U+FEFF) are written as their compatibility decomposition. The embedding controls
// U+202A..U+202E that the reader puts around right-to-left runs go, leaving plain text in
// logical order.
void append_page_text(std::string& out, std::string_view reader_text);

} // namespace folivane::convert
