#include "convert/ocr/engine.h"

#include "convert/failure.h"
#include "convert/ocr/languages.h"
#include "convert/ocr/tesseract.h"

#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <memory>

#if FOLIVANE_TESSERACT_OPENMP
// Tesseract's OpenMP runtime (libgomp), declared here rather than through a compiler's omp.h, which
// could belong to another runtime.
extern "C" void omp_set_max_active_levels(int levels);

// Tesseract's parallel regions, run on the calling thread alone. Its own threads made it about
// three times slower here, where pages are already shared among threads, and even a team of one
// costs libgomp a system call each time a region ends: Tesseract opens one for every step of its
// recognising network, about 200,000 for a page, which was a sixth of the time OCR took. These
// definitions in the program come before libgomp's for every library that calls them. A region
// run this way is what libgomp runs for a team of one: omp_get_num_threads() says 1 outside a
// team, so each loop takes its whole range.
namespace {
struct sections_in_progress {
    unsigned next = 1;
    unsigned count = 0;
};
thread_local sections_in_progress sections;
} // namespace

extern "C" {
void GOMP_parallel(void (*body)(void*), void* data, unsigned /*threads*/, unsigned /*flags*/) {
    body(data);
}

void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned /*threads*/, unsigned count,
                            unsigned /*flags*/) {
    const sections_in_progress outer = sections;
    sections = {1, count};
    body(data);
    sections = outer;
}

// The number of the next section to run, from 1; 0 when none is left.
unsigned GOMP_sections_next() {
    return sections.next <= sections.count ? sections.next++ : 0;
}

void GOMP_sections_end_nowait() {}
}
#endif

namespace folivane::convert {

namespace {

// A rendered page with nothing drawn on it has nothing to read either, and sparing Tesseract the
// empty page keeps it from seeing writing in the paper's grain.
bool is_blank(const poppler::image& picture) {
    const int width = picture.width();
    const int height = picture.height();
    const int stride = picture.bytes_per_row();
    const auto* data = reinterpret_cast<const unsigned char*>(picture.const_data());
    constexpr unsigned char paper = 250;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
        if (std::any_of(row, row + width, [](unsigned char c) { return c < paper; })) {
            return false;
        }
    }
    return true;
}

} // namespace

double ocr_resolution(double width_points, double height_points, double wanted) {
    const double width = std::max(std::abs(width_points), 1.0) / 72;
    const double height = std::max(std::abs(height_points), 1.0) / 72;
    double resolution = wanted;
    resolution = std::min(resolution, ocr_most_pixels_a_side / std::max(width, height));
    resolution = std::min(resolution, std::sqrt(ocr_most_pixels / (width * height)));
    // Rounding of the page size in pixels must not take it past the bounds.
    return std::floor(resolution * 1000) / 1000 * 0.999;
}

namespace {

// Leptonica reports on standard error what it was built without (a Windows build with no TIFF or
// PNG writes a note for every line Tesseract reads): noise to the front ends, which take that
// stream's last line as the reason of a failure. Said before Tesseract starts.
std::unique_ptr<tesseract::TessBaseAPI> start_quiet_tesseract(const std::string& languages) {
    setMsgSeverity(L_SEVERITY_NONE);
    return start_tesseract(languages);
}

} // namespace

ocr_engine::ocr_engine(const std::string& languages) : api_(start_quiet_tesseract(languages)) {
    const std::vector<std::string> missing = missing_from(api_.get(), languages);
    if (!missing.empty()) {
        throw failure("a page has no text layer and needs OCR, but the OCR language data for '" +
                      missing.front() + "' is not installed (" +
                      ocr_language_source(missing.front()) + ")");
    }
    std::vector<std::string> available;
    api_->GetAvailableLanguagesAsVector(&available);
    can_find_orientation_ = std::find(available.begin(), available.end(), "osd") != available.end();
}

ocr_engine::~ocr_engine() {
    if (api_) {
        api_->End();
    }
}

page_picture render_for_ocr(const poppler::page& page, double wanted) {
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    page_picture picture;
    picture.resolution = ocr_resolution(box.width(), box.height(), wanted);
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    picture.image = renderer.render_page(&page, picture.resolution, picture.resolution);
    if (!picture.image.is_valid() || picture.image.width() < 1 || picture.image.height() < 1) {
        throw failure("a page without a text layer could not be rendered for OCR");
    }
    picture.blank = is_blank(picture.image);
    return picture;
}

ocr_engine::result ocr_engine::read(const page_picture& page) {
    if (page.blank) {
        return {};
    }
    // Tesseract's own threads made it about three times slower here, where the pages are
    // already shared among threads. The setting belongs to the calling thread, so it is made
    // on every page: a page may come from any thread.
#if FOLIVANE_TESSERACT_OPENMP
    omp_set_max_active_levels(0);
#endif
    const poppler::image& picture = page.image;
    const double resolution = page.resolution;

    auto recognise = [&](tesseract::PageSegMode mode) {
        api_->SetPageSegMode(mode);
        api_->SetImage(reinterpret_cast<const unsigned char*>(picture.const_data()),
                       picture.width(), picture.height(), 1, picture.bytes_per_row());
        api_->SetSourceResolution(static_cast<int>(std::lround(resolution)));
        if (api_->Recognize(nullptr) != 0) {
            throw failure("OCR could not read a page without a text layer (" +
                          std::to_string(picture.width()) + " x " +
                          std::to_string(picture.height()) + " pixels)");
        }
        const std::unique_ptr<char[]> text(api_->GetUTF8Text());
        result found{text ? std::string(text.get()) : std::string(), api_->MeanTextConf(), {}};
        if (found.text.find_first_not_of(" \t\r\n\f") == std::string::npos) {
            found = {};
        }
        return found;
    };
    result found = recognise(tesseract::PSM_AUTO);
    // Turned pages are found without it; upside-down ones read badly until the orientation is
    // known, which costs about a third more and so is worth it only where the first try was poor.
    if (can_find_orientation_ && !found.text.empty() && found.confidence < low_ocr_confidence) {
        result turned = recognise(tesseract::PSM_AUTO_OSD);
        if (turned.confidence > found.confidence) {
            found = std::move(turned);
        }
    }
    api_->Clear();
    // Writing that none of the languages reads is the likeliest cause of a poor reading, and
    // the one the user can do something about.
    if (can_find_orientation_ && !found.text.empty() && found.confidence < low_ocr_confidence) {
        found.script = script_of(page);
    }
    return found;
}

std::string ocr_engine::script_of(const page_picture& page) {
    if (!script_finder_) {
        auto finder = std::make_unique<tesseract::TessBaseAPI>();
        finder->SetVariable("debug_file", tesseract_nowhere);
        // The script data works only with Tesseract's older engine.
        if (finder->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
            can_find_orientation_ = false;
            return {};
        }
        script_finder_ = std::move(finder);
    }
    const poppler::image& picture = page.image;
    script_finder_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    script_finder_->SetImage(reinterpret_cast<const unsigned char*>(picture.const_data()),
                             picture.width(), picture.height(), 1, picture.bytes_per_row());
    script_finder_->SetSourceResolution(static_cast<int>(std::lround(page.resolution)));
    int degrees = 0;
    float orientation_confidence = 0;
    const char* script = nullptr;
    float script_confidence = 0;
    std::string found;
    if (script_finder_->DetectOrientationScript(&degrees, &orientation_confidence, &script,
                                                &script_confidence) &&
        script != nullptr) {
        found = script;
    }
    script_finder_->Clear();
    return found;
}

} // namespace folivane::convert
