#pragma once

#include <string_view>

class PDFDoc;

namespace folivane::convert {

// A stage of reading a page: whether it is a scan, and how fine its picture is. A scanner or a
// fax machine often puts a few words of real text on the picture of the page (a stamp, a fax
// header, a page number): such a page has a text layer, but the text worth reading is in its
// picture. And OCR reads a scan best at about the resolution it was scanned at.

// What a page draws, as far as these questions go: one pass over the page that draws nothing.
struct page_makeup {
    // How much of the page its pictures cover, added up (0 to 1, only the parts within the page
    // counted), and the largest one's own resolution in dots per inch, the coarser of across and
    // down; both 0 when the page shows no picture.
    double picture_share = 0;
    double picture_resolution = 0;
    // Characters drawn to be seen, and those drawn invisibly (render mode 3, as OCR programs
    // lay their text over the scan they read).
    int visible_characters = 0;
    int invisible_characters = 0;
};

page_makeup survey_page(PDFDoc& document, int page_number);

// A text layer this short is a stamp, a header or a page number, never a page's writing.
inline constexpr int most_stamp_characters = 40;
// Pictures covering more than this share of the page are the page itself.
inline constexpr double least_scan_share = 0.5;

// Whether a text layer is short enough to be only a stamp (and not empty): only then is the page
// surveyed for a scan beneath it.
bool may_be_a_stamp(std::string_view layer_text);

// True when the page is a scan whose text layer holds only a few words drawn over or beside the
// picture, so that OCR must read the page (the words are part of what it renders). Never for a
// page whose text is all invisible: that is another OCR program's reading, kept as it is.
bool is_stamped_scan(const page_makeup& makeup, std::string_view layer_text);

// The resolution OCR renders a page at, before the pixel bounds of ocr_resolution: the picture's
// own when it is between 200 and 300 dpi, 300 dpi for a finer one, and 200 dpi for a coarser one
// and for a page without a picture (see scanned_page.cpp for why).
double resolution_for_scan(const page_makeup& makeup);

} // namespace folivane::convert
