#include "text_layer.h"

// The reader's private interface: one pass gives the reading-order text and the words with their
// places, which the public one gives only from a pass each. Object.h first: it completes Dict.h.
#include <poppler/Object.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>
#include <goo/GooString.h>

namespace folivane::convert {

namespace {

void append_to(void* stream, const char* text, int length) {
    static_cast<std::string*>(stream)->append(text, static_cast<size_t>(length));
}

// As poppler's own pdftotext: reading order (neither the physical layout, which interleaves the
// lines of neighbouring columns, nor the content stream's raw order), at 72 dpi, unturned, within
// the crop box.
constexpr bool physical_layout = false;
constexpr bool raw_order = false;
constexpr double points = 72;
constexpr bool use_media_box = false;
constexpr bool crop = true;
constexpr bool printing = false;

// Watches a page being drawn for the first mark on it: text, a path filled or stroked (shadings
// and patterns come as such too), or a picture.
class mark_finder final : public OutputDev {
public:
    bool found() const { return found_; }
    static bool stop(void* finder) { return static_cast<mark_finder*>(finder)->found_; }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }
    bool needNonText() override { return true; }

    void drawChar(GfxState*, double, double, double, double, double, double, CharCode, int,
                  const Unicode*, int) override {
        found_ = true;
    }
    void stroke(GfxState*) override { found_ = true; }
    void fill(GfxState*) override { found_ = true; }
    void eoFill(GfxState*) override { found_ = true; }
    // The base class reads past a picture's data written into the content stream.
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override {
        OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
        found_ = true;
    }
    void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width,
                                  int height, bool invert, bool inlineImg,
                                  double* baseMatrix) override {
        OutputDev::setSoftMaskFromImageMask(state, ref, str, width, height, invert, inlineImg,
                                            baseMatrix);
        found_ = true;
    }
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                   bool inlineImg) override {
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                             inlineImg);
        found_ = true;
    }
    void drawMaskedImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool,
                         Stream*, int, int, bool, bool) override {
        found_ = true;
    }
    void drawSoftMaskedImage(GfxState*, Object*, Stream*, int, int, GfxImageColorMap*, bool,
                             Stream*, int, int, GfxImageColorMap*, bool) override {
        found_ = true;
    }

private:
    bool found_ = false;
};

} // namespace

text_layer::text_layer(PDFDoc& document, int page_number)
    : document_(document), page_number_(page_number),
      pass_(std::make_unique<TextOutputDev>(&append_to, &text_, physical_layout, 0, raw_order)) {
    document_.displayPage(pass_.get(), page_number_, points, points, 0, use_media_box, crop,
                          printing);
}

text_layer::~text_layer() = default;

std::vector<positioned_word> text_layer::words() const {
    std::vector<positioned_word> found;
    const std::unique_ptr<TextWordList> list = pass_->makeWordList();
    if (!list) {
        return found;
    }
    found.reserve(static_cast<size_t>(list->getLength()));
    for (int i = 0; i < list->getLength(); ++i) {
        const TextWord* word = list->get(i);
        positioned_word& out = found.emplace_back();
        word->getBBox(&out.left, &out.top, &out.right, &out.bottom);
        const std::unique_ptr<GooString> text(word->getText());
        out.text = text->toStr();
        out.rotation = word->getRotation();
    }
    return found;
}

std::string text_layer::text_between(double top, double bottom) const {
    if (bottom <= top) {
        return {};
    }
    // The reader cuts a page at whole points.
    constexpr int everywhere = 1000000;
    const int from = static_cast<int>(top);
    std::string text;
    TextOutputDev band(&append_to, &text, physical_layout, 0, raw_order);
    document_.displayPageSlice(&band, page_number_, points, points, 0, use_media_box, crop,
                               printing, -everywhere, from, 2 * everywhere,
                               static_cast<int>(bottom - top));
    if (!text.empty() && text.back() == '\f') {
        text.pop_back();
    }
    return text;
}

bool text_layer::draws_anything() const {
    mark_finder finder;
    document_.displayPage(&finder, page_number_, points, points, 0, use_media_box, crop, printing,
                          &mark_finder::stop, &finder);
    return finder.found();
}

} // namespace folivane::convert
