// A page scanned askew is measured and turned level before OCR reads it; a level page is left
// exactly as it was rendered.

#include "convert/ocr/deskew.h"
#include "convert/ocr/engine.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <string>

namespace folivane::convert {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;

// Page page_number (from 1) of a fixture as OCR renders it.
page_picture rendered(const std::string& name, int page_number) {
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file(fixtures + "/" + name));
    EXPECT_TRUE(document) << name;
    // Poppler counts pages from 0, so page 1 of a fixture is index 0.
    const std::unique_ptr<poppler::page> page(document->create_page(page_number - 1));
    EXPECT_TRUE(page) << name << " page " << page_number;
    return render_for_ocr(*page);
}

// Compares width bytes of each row, which is the whole row at one byte per pixel (gray8). Padding
// after the pixels is left out, so the two pictures may differ in bytes_per_row.
bool same_pixels(const poppler::image& a, const poppler::image& b) {
    // Sizes must agree before the loop, which reads both pictures by the measures of the first.
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto row = static_cast<std::ptrdiff_t>(y);
        if (std::memcmp(a.const_data() + row * a.bytes_per_row(),
                        b.const_data() + row * b.bytes_per_row(),
                        static_cast<size_t>(a.width())) != 0) {
            return false;
        }
    }
    return true;
}

TEST(deskew, measures_how_far_a_scanned_page_leans) {
    struct case_ {
        const char* file;
        int page;
        double degrees; // anticlockwise as the reader sees the page
    };
    // The skewed pages lean opposite ways, so a wrong sign fails. The level ones must still give a
    // measure, close to 0, not an empty result.
    const case_ cases[] = {
        {"skewed-columns-scan.pdf", 1, 3},
        {"skewed-columns-scan.pdf", 2, -7},
        {"scanned-letter.pdf", 1, 0},
        {"coarse-scan.pdf", 1, 0},
    };
    for (const auto& c : cases) {
        const std::optional<double> skew = find_skew(rendered(c.file, c.page).image);
        ASSERT_TRUE(skew.has_value()) << c.file << " page " << c.page;
        // Leptonica's measure is good to about the inverse of the picture's width in radians.
        EXPECT_NEAR(*skew, c.degrees, 0.15) << c.file << " page " << c.page;
    }
}

TEST(deskew, turns_a_skewed_page_level_and_leaves_a_level_one_as_it_was) {
    for (const int page : {1, 2}) {
        const page_picture level = straightened(rendered("skewed-columns-scan.pdf", page));
        const std::optional<double> left = find_skew(level.image);
        // A turned page must still have a measurable lean; an empty result here would mean its
        // writing was no longer found.
        ASSERT_TRUE(left.has_value()) << page;
        // What is left may lean either way, hence the absolute value.
        EXPECT_LT(std::abs(*left), least_skew_degrees) << page;
        EXPECT_EQ(level.image.format(), poppler::image::format_gray8);
    }
    // Upside down is still level, and a blank page has no lean to measure, so both must come back
    // unchanged.
    for (const char* file : {"scanned-letter.pdf", "blank-scan.pdf", "upside-down-scan.pdf"}) {
        // The page is rendered twice, so that the picture compared against has never been through
        // straightened.
        const page_picture as_rendered = rendered(file, 1);
        const page_picture after = straightened(rendered(file, 1));
        EXPECT_TRUE(same_pixels(after.image, as_rendered.image)) << file;
        EXPECT_EQ(after.resolution, as_rendered.resolution) << file;
        EXPECT_EQ(after.blank, as_rendered.blank) << file;
    }
}

TEST(deskew, finds_no_skew_where_there_is_no_writing) {
    EXPECT_FALSE(find_skew(rendered("blank-scan.pdf", 1).image).has_value());
    // A default-constructed image has no pixels at all, and must give an empty result too.
    EXPECT_FALSE(find_skew(poppler::image()).has_value());
}

} // namespace
} // namespace folivane::convert
