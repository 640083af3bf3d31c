#include "text_layer.h"

// The reader's private interface: one pass gives the reading-order text and the words with their
// places, which the public one gives only from a pass each. Object.h first: it completes Dict.h.
#include <poppler/Object.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>
#include <goo/GooString.h>

#include "unicode_data.h"

#include <algorithm>
#include <vector>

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

// How the reader takes a character when it turns right-to-left runs around: a left-to-right
// letter or a digit ends such a run, a right-to-left letter is part of one, anything else goes
// with the run it stands in. A mark goes with the letter it sits on.
enum class flow { left_to_right, right_to_left, neutral };

flow flow_of(Unicode c, flow before) {
    switch (unicode::bidi_class_of(static_cast<char32_t>(c))) {
    case unicode::bidi_class::right_to_left:
    case unicode::bidi_class::arabic_letter:
        return flow::right_to_left;
    case unicode::bidi_class::left_to_right:
    case unicode::bidi_class::european_number:
    case unicode::bidi_class::arabic_number:
        return flow::left_to_right;
    case unicode::bidi_class::nonspacing_mark:
        return before;
    default:
        return flow::neutral;
    }
}

// The reader spreads the characters a glyph stands for over its width, the first on the left, as
// it takes the characters of a page in the order they stand on it, and turns each right-to-left
// run of a line around when it writes it. A font's map to Unicode gives them in the order they are
// read, though: a glyph drawn for a whole right-to-left word, for lam-alef or for a letter with its
// vowel mark would come out backwards. So the right-to-left stretches of a glyph's characters are
// turned around first, each from its first right-to-left letter to its last one before a
// left-to-right letter or a digit. Spaces and punctuation at the glyph's own ends go with the
// stretch, as such a glyph most likely stands among right-to-left text; those between the stretch
// and a left-to-right letter keep their places ("word h", a word and the first letter of the next
// one, as a broken map gives it, stands as "drow h"). Returns false when nothing moved.
bool put_in_page_order(std::vector<Unicode>& chars) {
    bool turned = false;
    bool left_to_right_before = false;
    flow before = flow::neutral;
    for (size_t i = 0; i < chars.size();) {
        const flow here = flow_of(chars[i], before);
        before = here;
        if (here != flow::right_to_left) {
            left_to_right_before |= here == flow::left_to_right;
            ++i;
            continue;
        }
        const size_t start = left_to_right_before ? i : 0;
        size_t end = i + 1;
        size_t next = i + 1;
        for (; next < chars.size(); ++next) {
            before = flow_of(chars[next], before);
            if (before == flow::left_to_right) {
                break;
            }
            if (before == flow::right_to_left) {
                end = next + 1;
            }
        }
        if (next == chars.size()) {
            end = next;
        }
        turned |= end - start > 1;
        std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(start),
                     chars.begin() + static_cast<std::ptrdiff_t>(end));
        i = next;
    }
    return turned;
}

// The reader's text pass, with each glyph's characters put in the order the reader expects.
class text_pass final : public TextOutputDev {
public:
    text_pass(TextOutputFunc func, void* stream, bool physical_layout, double fixed_pitch,
              bool raw_order)
        : TextOutputDev(func, stream, physical_layout, fixed_pitch, raw_order) {
        // The reader ends its lines as the platform does (CR LF on Windows), and every stage
        // after it, the tables above all, splits lines at "\n".
        setTextEOL(eolUnix);
    }

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                  double originY, CharCode code, int bytes, const Unicode* u,
                  int length) override {
        // Most glyphs stand for one character, and most of the others for Latin ligatures.
        if (length > 1 && std::any_of(u, u + length, [](Unicode c) {
                return flow_of(c, flow::neutral) == flow::right_to_left;
            })) {
            std::vector<Unicode> chars(u, u + length);
            if (put_in_page_order(chars)) {
                TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, bytes,
                                        chars.data(), length);
                return;
            }
        }
        TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, bytes, u, length);
    }
};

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
      pass_(std::make_unique<text_pass>(&append_to, &text_, physical_layout, 0, raw_order)) {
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
    text_pass band(&append_to, &text, physical_layout, 0, raw_order);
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
