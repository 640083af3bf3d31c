#pragma once

#include <string>
#include <string_view>

namespace folivane::convert {

// The last stage of reading a page: its text made ready for the output, appended to out. The
// reader's closing form feed goes, "\r\n" and "\r" become "\n", other form feeds go, and the
// ligatures U+FB00..U+FB06 become their letters so that a search finds the words.
void append_page_text(std::string& out, std::string_view reader_text);

} // namespace folivane::convert
