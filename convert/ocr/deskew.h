#pragma once

#include "convert/ocr/engine.h"

#include <optional>
#include <poppler/cpp/poppler-image.h>

namespace folivane::convert {

// A stage of the OCR of a page: a sheet fed into the scanner a few degrees askew is turned level
// before Tesseract reads it. Tesseract copes with a slight slant line by line, but on a page of
// two columns it takes the tilted lines of both for one and weaves their sentences together.

// Skews smaller than this are left alone: turning the picture would blur it for nothing.
inline constexpr double least_skew_degrees = 0.1;
// Larger ones are sought no further: a page leaning more than this was placed so on purpose (a
// form, a poster), or is not writing at all.
inline constexpr double most_skew_degrees = 15;

// How far the lines of writing on a grey picture lean, in degrees, anticlockwise as seen by the
// reader; nothing when there is no writing to measure or the measure is not clear.
std::optional<double> find_skew(const poppler::image& picture);

// The picture turned level when its skew is clear and between least_skew_degrees and
// most_skew_degrees; otherwise the picture as it was. Nothing is cut off at the corners while the
// turned picture stays within the pixel bounds of ocr_resolution.
page_picture straightened(page_picture picture);

} // namespace folivane::convert
