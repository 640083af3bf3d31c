#include "convert/ocr/deskew.h"

#include <cmath>
#include <cstddef>
#include <leptonica/allheaders.h>
#include <memory>

namespace folivane::convert {

namespace {

struct pix_deleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using pix_ptr = std::unique_ptr<PIX, pix_deleter>;

// Leptonica keeps a grey picture's bytes in 32-bit words, most significant first, so the rows are
// copied byte by byte through its own accessors rather than as blocks.
pix_ptr to_pix(const poppler::image& picture) {
    const int width = picture.width();
    const int height = picture.height();
    pix_ptr pix(pixCreate(width, height, 8));
    if (!pix) {
        return nullptr;
    }
    l_uint32* const data = pixGetData(pix.get());
    const int words_per_row = pixGetWpl(pix.get());
    const auto* from = reinterpret_cast<const unsigned char*>(picture.const_data());
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = from + static_cast<std::ptrdiff_t>(y) * picture.bytes_per_row();
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_row;
        for (int x = 0; x < width; ++x) {
            SET_DATA_BYTE(line, x, row[x]);
        }
    }
    return pix;
}

poppler::image to_image(PIX* pix) {
    const int width = static_cast<int>(pixGetWidth(pix));
    const int height = static_cast<int>(pixGetHeight(pix));
    poppler::image picture(width, height, poppler::image::format_gray8);
    const l_uint32* const data = pixGetData(pix);
    const int words_per_row = pixGetWpl(pix);
    auto* to = reinterpret_cast<unsigned char*>(picture.data());
    for (int y = 0; y < height; ++y) {
        unsigned char* row = to + static_cast<std::ptrdiff_t>(y) * picture.bytes_per_row();
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_row;
        for (int x = 0; x < width; ++x) {
            row[x] = static_cast<unsigned char>(GET_DATA_BYTE(line, x));
        }
    }
    return picture;
}

// Leptonica's own measures: below this ratio of its best score to its worst, the angle is a guess
// (a page of pictures, a few scattered words); writing of even a few lines scores far above it.
constexpr float least_confidence = 3.0F;
// Grey levels darker than this are taken for ink when the lines are measured.
constexpr int ink_threshold = 130;
// The angles are swept at a quarter of the resolution in steps of a degree, then narrowed to
// a hundredth at half of it: a few hundredths of a second a page.
constexpr int sweep_reduction = 4;
constexpr int search_reduction = 2;
constexpr float sweep_step_degrees = 1.0F;
constexpr float search_step_degrees = 0.01F;

constexpr double radians_per_degree = 3.14159265358979323846 / 180;

// Leptonica's angle for a picture, clockwise: the turn that levels it.
std::optional<double> levelling_turn(PIX* grey) {
    const pix_ptr ink(pixConvertTo1(grey, ink_threshold));
    if (!ink) {
        return std::nullopt;
    }
    float angle = 0;
    float confidence = 0;
    if (pixFindSkewSweepAndSearch(ink.get(), &angle, &confidence, sweep_reduction, search_reduction,
                                  static_cast<float>(most_skew_degrees), sweep_step_degrees,
                                  search_step_degrees) != 0 ||
        confidence < least_confidence) {
        return std::nullopt;
    }
    return angle;
}

bool within_bounds(PIX* pix) {
    const double width = pixGetWidth(pix);
    const double height = pixGetHeight(pix);
    return width <= ocr_most_pixels_a_side && height <= ocr_most_pixels_a_side &&
           width * height <= ocr_most_pixels;
}

} // namespace

std::optional<double> find_skew(const poppler::image& picture) {
    if (!picture.is_valid() || picture.format() != poppler::image::format_gray8) {
        return std::nullopt;
    }
    const pix_ptr grey = to_pix(picture);
    if (!grey) {
        return std::nullopt;
    }
    // Leptonica's clockwise turn that levels the lines is, on a picture whose rows run down the
    // page, the angle they rise by anticlockwise.
    const std::optional<double> turn = levelling_turn(grey.get());
    return turn;
}

page_picture straightened(page_picture picture) {
    if (picture.blank || !picture.image.is_valid() ||
        picture.image.format() != poppler::image::format_gray8) {
        return picture;
    }
    const pix_ptr grey = to_pix(picture.image);
    if (!grey) {
        return picture;
    }
    const std::optional<double> turn = levelling_turn(grey.get());
    if (!turn || std::abs(*turn) < least_skew_degrees || std::abs(*turn) > most_skew_degrees) {
        return picture;
    }
    const auto radians = static_cast<float>(*turn * radians_per_degree);
    // Turned within a larger sheet, so that the corners of the writing are kept; a picture that
    // would grow past the bounds is turned within its own size and loses only its corners, which
    // on a page fed askew hold paper.
    pix_ptr level(pixRotate(grey.get(), radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE,
                            static_cast<l_int32>(pixGetWidth(grey.get())),
                            static_cast<l_int32>(pixGetHeight(grey.get()))));
    if (level && !within_bounds(level.get())) {
        level.reset(pixRotate(grey.get(), radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
    }
    if (!level) {
        return picture;
    }
    picture.image = to_image(level.get());
    return picture;
}

} // namespace folivane::convert
