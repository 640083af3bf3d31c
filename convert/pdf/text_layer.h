#pragma once

#include <memory>
#include <string>
#include <vector>

class PDFDoc;
class TextOutputDev;

namespace folivane::convert {

// A word of the text layer and where it stands: points from the top left of the page.
struct positioned_word {
    double left, top, right, bottom;
    std::string text;
    // Turned a quarter (1), a half (2) or three quarters (3) of a full turn.
    int rotation = 0;
    // The reading-order text writes the next word of the list right after this one, with no
    // space (a word in two fonts, a note mark set close).
    bool glued_to_next = false;
};

// A rectangle of the page, in points from its top left.
struct page_area {
    double left, top, right, bottom;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

// An area of the page that a text pass leaves out: each character in it is read as the
// character text_layer::area_mark + mark instead.
struct marked_area {
    page_area area;
    size_t mark;
};

// What the page draws besides its text, as far as the table stage asks: straight rules (stroked
// horizontal or vertical lines, and filled rectangles thin enough to be seen as lines), filled
// rectangles (cell backgrounds, header bars, the bars of a chart) and every other shape (curves,
// slanted lines, arrow heads: the stuff of figures).
struct page_drawing {
    std::vector<page_area> rules;
    std::vector<page_area> boxes;
    std::vector<page_area> shapes;
};

// The first stage of reading a page: the text the PDF itself carries, in reading order (the
// columns of a page one after another, as poppler's own pdftotext writes them), UTF-8, exactly
// as the reader gives it, but for a glyph that stands for several characters, some of them
// right to left: those are handed to the reader in the order they stand on the page, so that it
// writes them in the order they are read. The one pass over the page that gives the text also
// gives the words' positions, which the table stage asks for.
class text_layer {
public:
    // Without record_drawing, drawing() is empty: only the table stage asks for it.
    text_layer(PDFDoc& document, int page_number, bool record_drawing = true);
    ~text_layer();
    text_layer(const text_layer&) = delete;
    text_layer& operator=(const text_layer&) = delete;

    const std::string& text() const { return text_; }

    // The page's words, from the same pass.
    std::vector<positioned_word> words() const;

    // What the page draws, from the same pass (on a page that draws very much, the first of it).
    const page_drawing& drawing() const { return drawing_; }

    // Reading-order text of the page with the characters inside the areas read as their marks
    // (a pass of its own), without the closing form feed.
    std::string text_around(const std::vector<marked_area>& areas) const;
    // Private use, in the last plane: the reader takes it as neither left-to-right nor
    // right-to-left, and a page whose text holds it is not given any.
    static constexpr char32_t area_mark = 0x10FDD0;
    static constexpr size_t area_marks = 32;

    // Whether anything at all is drawn on the page (a pass of its own that stops at the first
    // mark): a page that draws nothing renders as blank paper, so OCR need not render it.
    bool draws_anything() const;

private:
    PDFDoc& document_;
    const int page_number_;
    std::unique_ptr<TextOutputDev> pass_;
    std::string text_;
    page_drawing drawing_;
};

} // namespace folivane::convert
