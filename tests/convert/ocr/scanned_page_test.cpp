// Whether a page is a scan, how fine its picture is, and the resolution OCR reads it at.

#include "convert/ocr/scanned_page.h"

#include "test_support.h"

#include <gtest/gtest.h>

// The reader's private interface, which the survey reads through. Object.h first: it completes
// Dict.h.
#include <poppler/Object.h>

#include <goo/GooString.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>

#include <memory>

namespace folivane::convert {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;

class scanned_page_test : public ::testing::Test {
protected:
    page_makeup survey(const std::string& name, int page) {
        PDFDoc document(std::make_unique<GooString>(fixtures + "/" + name));
        EXPECT_TRUE(document.isOk()) << name;
        return survey_page(document, page);
    }

private:
    GlobalParamsIniter set_up_{nullptr};
};

TEST_F(scanned_page_test, finds_the_pictures_and_the_characters_seen_and_unseen) {
    struct case_ {
        const char* file;
        int page;
        double share;      // of the page the pictures cover
        double resolution; // the largest one's own, dots per inch
        bool visible;      // characters drawn to be seen
        bool invisible;    // characters drawn in render mode 3
    };
    const case_ cases[] = {
        // A picture of 8.5 by 11 inches at 200 dpi fills the letter page.
        {"scanned-letter.pdf", 1, 1.0, 200, false, false},
        {"coarse-scan.pdf", 1, 1.0, 72, false, false},
        {"french-scan.pdf", 1, 1.0, 300, false, false},
        // 200 inches wide, the letter at its left: a sliver of the page.
        {"wide-scan.pdf", 1, 8.5 / 200, 200, false, false},
        {"stamped-scan.pdf", 1, 1.0, 200, true, false},
        // The top quarter of the letter, shown as wide as the page.
        {"stamped-scan.pdf", 3, 0.25, 200, true, false},
        // The letter in five strips: together they cover the page.
        {"stamped-scan.pdf", 4, 1.0, 200, true, false},
        {"invisible-layer-scan.pdf", 1, 1.0, 200, false, true},
        {"hello.pdf", 1, 0, 0, true, false},
        // A filled rectangle: drawn, but no picture.
        {"drawn-without-text.pdf", 1, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        const page_makeup makeup = survey(c.file, c.page);
        const std::string where = std::string(c.file) + " page " + std::to_string(c.page);
        EXPECT_NEAR(makeup.picture_share, c.share, 0.01) << where;
        EXPECT_NEAR(makeup.picture_resolution, c.resolution, 0.5) << where;
        EXPECT_EQ(makeup.visible_characters > 0, c.visible) << where;
        EXPECT_EQ(makeup.invisible_characters > 0, c.invisible) << where;
    }
}

TEST_F(scanned_page_test, reads_a_scan_with_no_more_than_a_stamp_of_visible_text) {
    struct case_ {
        const char* name;
        page_makeup makeup;
        const char* text;
        bool stamped;
    };
    const std::string longest_stamp(most_stamp_characters - 1, 'x');
    const std::string shortest_writing(most_stamp_characters, 'x');
    const case_ cases[] = {
        {"page number on a scan", {1.0, 300, 6, 0}, "Page 3\n\f", true},
        {"fax header", {0.97, 200, 30, 0}, "FAX 12/03 14:02 P.001 \xc3\xa0 Paris\n\f", true},
        {"longest stamp", {1.0, 300, 39, 0}, longest_stamp.c_str(), true},
        {"writing, not a stamp", {1.0, 300, 40, 0}, shortest_writing.c_str(), false},
        {"a picture of half the page", {0.5, 300, 6, 0}, "Page 3", false},
        {"just over half", {0.51, 300, 6, 0}, "Page 3", true},
        {"invisible reading of a scan", {1.0, 300, 0, 14}, "Dear Custorner,", false},
        {"no picture", {0, 0, 6, 0}, "Page 3", false},
        {"no text", {1.0, 300, 0, 0}, " \n\f", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_stamped_scan(c.makeup, c.text), c.stamped) << c.name;
    }
    // White space does not count, and a character is one however many bytes it takes.
    EXPECT_TRUE(may_be_a_stamp(std::string(39 * 2, ' ') + std::string(39, 'x')));
    std::string accented;
    for (int i = 0; i < 39; ++i) {
        accented += "\xc3\xa9";
    }
    EXPECT_TRUE(may_be_a_stamp(accented));
    EXPECT_FALSE(may_be_a_stamp(accented + "\xc3\xa9"));
    EXPECT_FALSE(may_be_a_stamp(" \n\t\f"));
}

TEST(resolution_for_scan, is_the_pictures_own_between_200_and_300_dpi) {
    struct case_ {
        double own;
        double rendered;
    };
    // A coarse picture is not enlarged beyond 200 dpi; a fine one is read at 300.
    const case_ cases[] = {{0, 200},   {72, 200},  {150, 200}, {199, 200}, {200, 200},
                           {240, 240}, {300, 300}, {400, 300}, {600, 300}, {1200, 300}};
    for (const auto& c : cases) {
        page_makeup makeup;
        makeup.picture_share = c.own > 0 ? 1.0 : 0;
        makeup.picture_resolution = c.own;
        EXPECT_EQ(resolution_for_scan(makeup), c.rendered) << c.own;
    }
}

} // namespace
} // namespace folivane::convert
