#include "convert/ocr/scanned_page.h"

#include "convert/ocr/engine.h"
#include "convert/text/unicode_data.h"

// The reader's private interface: a pass over the page that tells where each picture is drawn.
// picture_device.h brings Object.h first, which completes Dict.h.
#include "convert/pdf/picture_device.h"

#include <poppler/GfxState.h>
#include <poppler/PDFDoc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace folivane::convert {

namespace {

// Watches a page being drawn, at 72 dpi within its crop box, for its pictures and its characters.
class makeup_finder final : public picture_device {
public:
    const page_makeup& makeup() const { return makeup_; }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }
    bool needNonText() override { return true; }

    void startPage(int /*page_number*/, GfxState* state, XRef* /*xref*/) override {
        page_width_ = state->getPageWidth();
        page_height_ = state->getPageHeight();
    }

    void drawChar(GfxState* state, double, double, double, double, double, double, CharCode, int,
                  const Unicode*, int) override {
        // 3 draws nothing, 7 only clips.
        const int mode = state->getRender();
        (mode == 3 || mode == 7 ? makeup_.invisible_characters : makeup_.visible_characters)++;
    }

private:
    // A picture fills the unit square of the current transformation, which here maps to points.
    void picture(GfxState* state, int width, int height) override {
        const double* m = state->getCTM();
        double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
            double x = 0, y = 0;
            state->transform(u, v, &x, &y);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        // What the clip lets through, in the same coordinates: a page may draw a whole
        // background picture and show only a logo's worth of it.
        double clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;
        state->getClipBBox(&clip_left, &clip_top, &clip_right, &clip_bottom);
        left = std::max({left, clip_left, 0.0});
        top = std::max({top, clip_top, 0.0});
        right = std::min({right, clip_right, page_width_});
        bottom = std::min({bottom, clip_bottom, page_height_});
        const double page_area = page_width_ * page_height_;
        const double shown = std::max(0.0, right - left) * std::max(0.0, bottom - top);
        const double share = page_area > 0 ? std::min(shown / page_area, 1.0) : 0;
        // Some scanners store a page as a stack of strips, each a picture of its own.
        makeup_.picture_share = std::min(makeup_.picture_share + share, 1.0);
        if (share <= largest_share_) {
            return;
        }
        // The picture's own sides, in inches, whichever way it is turned.
        const double across = std::hypot(m[0], m[1]) / 72;
        const double down = std::hypot(m[2], m[3]) / 72;
        largest_share_ = share;
        makeup_.picture_resolution =
            across > 0 && down > 0 ? std::min(width / across, height / down) : 0;
    }

    page_makeup makeup_;
    double largest_share_ = 0;
    double page_width_ = 0;
    double page_height_ = 0;
};

// Characters of UTF-8 text that are not white space.
int characters_shown(std::string_view text) {
    int count = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80 && byte != ' ' && byte != '\n' && byte != '\t' && byte != '\r' &&
            byte != '\f') {
            ++count;
        }
    }
    return count;
}

} // namespace

page_makeup survey_page(PDFDoc& document, int page_number) {
    makeup_finder finder;
    constexpr double points = 72;
    document.displayPage(&finder, page_number, points, points, 0, /*useMediaBox=*/false,
                         /*crop=*/true, /*printing=*/false);
    return finder.makeup();
}

bool may_be_a_stamp(std::string_view layer_text) {
    const int shown = characters_shown(layer_text);
    return shown > 0 && shown < most_stamp_characters;
}

bool is_stamped_scan(const page_makeup& makeup, std::string_view layer_text) {
    return may_be_a_stamp(layer_text) && makeup.picture_share > least_scan_share;
}

namespace {

bool is_white_space(int32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The text without its white space, each character in its compatibility form: the form in which
// a reading of the rendered page and the text layer's own characters can be compared.
std::string comparable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unicode::utf8_character c = unicode::decode_utf8(text, at);
        if (c.code_point < 0) {
            out += text[at++];
            continue;
        }
        if (!is_white_space(c.code_point)) {
            out += c.code_point < 0x80 ? std::string(1, static_cast<char>(c.code_point))
                                       : unicode::nfkc_of(static_cast<char32_t>(c.code_point));
        }
        at += c.length;
    }
    return out;
}

} // namespace

bool ocr_holds_layer(std::string_view ocr_text, std::string_view layer_text) {
    const std::string reading = comparable(ocr_text);
    size_t line_start = 0;
    while (line_start <= layer_text.size()) {
        const size_t line_end =
            std::min(layer_text.find_first_of("\n\r\f", line_start), layer_text.size());
        const std::string line = comparable(layer_text.substr(line_start, line_end - line_start));
        if (!line.empty() && reading.find(line) == std::string::npos) {
            return false;
        }
        line_start = line_end + 1;
    }
    return true;
}

bool ocr_found_more(std::string_view ocr_text, std::string_view layer_text) {
    return characters_shown(ocr_text) >= characters_shown(layer_text) + most_stamp_characters;
}

// Measured on pages scanned at 72 to 600 dpi (bench/ocr_resolution.py): rendering at the
// picture's own resolution reads small type better (5-point type scanned at 300 dpi: 0.998 of the
// characters against 0.986 at 200 dpi) and costs about a third more time, which finer than 300
// dpi buys nothing more. A coarser picture reads no better enlarged beyond 200 dpi, and worse
// from four times its size on: the renderer then stops smoothing it and draws each of its dots as
// a block (a 72-dpi picture at 300 dpi read 0.93 against 0.97 at 200).
double resolution_for_scan(const page_makeup& makeup) {
    constexpr double finest = 300;
    return std::clamp(makeup.picture_resolution, usual_ocr_resolution, finest);
}

} // namespace folivane::convert
