#pragma once

#include <string_view>

class PDFDoc;

namespace folivane::convert {

// A stage of reading a page: whether it is a scan, and how fine its picture is. A scanner or a
// fax machine often puts a few words of real text on the picture of the page (a stamp, a fax
// header, a page number): such a page has a text layer, but the text worth reading is in its
// picture. A slide or a certificate drawn over a picture of its background looks the same to a
// survey, with a title as its text layer: that layer is the page's real text, and OCR reads it
// worse. So OCR's reading replaces a short layer only when it holds that layer's own characters.
// And OCR reads a scan best at about the resolution it was scanned at.

// What a page draws, as far as these questions go: one pass over the page that draws nothing.
struct page_makeup {
    // How much of the page its pictures cover, added up (0 to 1, only the parts shown counted:
    // within the page and within the clip the picture is drawn through, so that a background
    // clipped to a logo covers no more than the logo), and the largest one's own resolution in dots
    // per inch, the coarser of across and down; both 0 when the page shows no picture.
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

// True when the page is mostly picture and its text layer, seen or unseen, is short enough to be
// a stamp on a scan (or the stray remains of another OCR program's reading), so that OCR reads
// the picture. Whether its reading then replaces the layer is for ocr_holds_layer to say.
bool is_stamped_scan(const page_makeup& makeup, std::string_view layer_text);

// Whether OCR's reading of a page holds its text layer's characters: each line of the layer,
// white space aside and each character in its compatibility form (a ligature as its letters),
// stands whole in the reading. Only then was the layer a stamp on the scan OCR read, and the
// reading may replace it; otherwise the layer is the page's own text and stays. An empty layer
// is held by any reading.
bool ocr_holds_layer(std::string_view ocr_text, std::string_view layer_text);

// Whether OCR read clearly more in the picture than the layer holds (at least a stamp's worth of
// characters more): worth a note when the layer is kept.
bool ocr_found_more(std::string_view ocr_text, std::string_view layer_text);

// The resolution OCR renders a page at, before the pixel bounds of ocr_resolution: the picture's
// own when it is between 200 and 300 dpi, 300 dpi for a finer one, and 200 dpi for a coarser one
// and for a page without a picture (see scanned_page.cpp for why).
double resolution_for_scan(const page_makeup& makeup);

} // namespace folivane::convert
