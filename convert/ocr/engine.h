#pragma once

#include <poppler/cpp/poppler-image.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace poppler {
class page;
}
namespace tesseract {
class TessBaseAPI;
}

namespace folivane::convert {

// Below this mean confidence (0 to 100) a page's text is likely wrong: pages in a script the
// language data does not cover measured 16 to 54 here, good pages 84 to 95.
inline constexpr int low_ocr_confidence = 60;

// The largest picture OCR reads: the PDF reader answers a larger render with a useless 1 x 1
// image, and Tesseract refuses wider pictures.
inline constexpr double ocr_most_pixels = 40e6;
inline constexpr double ocr_most_pixels_a_side = 32767;

// The resolution a page of that size (in points) is rendered at: the one wanted (200 dpi unless
// the page's own picture says otherwise, see scanned_page.h), lowered so that the picture stays
// within ocr_most_pixels and ocr_most_pixels_a_side.
inline constexpr double usual_ocr_resolution = 200;
double ocr_resolution(double width_points, double height_points,
                      double wanted = usual_ocr_resolution);

// A page rendered for OCR: grey, at ocr_resolution.
struct page_picture {
    poppler::image image;
    double resolution = 0;
    // Nothing drawn on it (all paper): nothing to read, and no reason to set up Tesseract.
    bool blank = false;
};

// Renders the page as OCR reads it, at about the resolution wanted. Throws failure when it cannot
// be rendered.
page_picture render_for_ocr(const poppler::page& page, double wanted = usual_ocr_resolution);

// One Tesseract instance, set up once (which takes about 0.1 s) and used for page after page by
// one thread.
class ocr_engine {
public:
    // Throws failure, naming the language and its package, when its data is not installed.
    explicit ocr_engine(const std::string& languages);
    ~ocr_engine();
    ocr_engine(const ocr_engine&) = delete;
    ocr_engine& operator=(const ocr_engine&) = delete;

    struct result {
        std::string text;   // UTF-8, as Tesseract gives it; "" for a page without writing
        int confidence = 0; // Tesseract's mean confidence, 0 to 100
        // The script Tesseract's script detection sees on a page read with low confidence
        // ("Latin", "Cyrillic"), when its data is installed; "" for any other page.
        std::string script;
    };

    // Reads the writing on the rendered page; a blank one gives nothing. Throws failure when it
    // cannot.
    result read(const page_picture& picture);

private:
    std::string script_of(const page_picture& picture);

    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool can_find_orientation_ = false;
    // Tells the script of a page, set up when the first page read with low confidence comes.
    std::unique_ptr<tesseract::TessBaseAPI> script_finder_;
};

} // namespace folivane::convert
