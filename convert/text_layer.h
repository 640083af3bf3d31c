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
};

// The first stage of reading a page: the text the PDF itself carries, in reading order (the
// columns of a page one after another, as poppler's own pdftotext writes them), UTF-8, exactly
// as the reader gives it, but for a glyph that stands for several characters, some of them
// right to left: those are handed to the reader in the order they stand on the page, so that it
// writes them in the order they are read. The one pass over the page that gives the text also
// gives the words' positions, which the table stage asks for.
class text_layer {
public:
    text_layer(PDFDoc& document, int page_number);
    ~text_layer();
    text_layer(const text_layer&) = delete;
    text_layer& operator=(const text_layer&) = delete;

    const std::string& text() const { return text_; }

    // The page's words, from the same pass.
    std::vector<positioned_word> words() const;

    // Reading-order text of the words between two heights of the page (a pass of its own),
    // without the closing form feed.
    std::string text_between(double top, double bottom) const;

    // Whether anything at all is drawn on the page (a pass of its own that stops at the first
    // mark): a page that draws nothing renders as blank paper, so OCR need not render it.
    bool draws_anything() const;

private:
    PDFDoc& document_;
    const int page_number_;
    std::unique_ptr<TextOutputDev> pass_;
    std::string text_;
};

} // namespace folivane::convert
