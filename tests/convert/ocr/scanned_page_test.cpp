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
        // A background picture of the whole page, and the same picture shown through a clip of
        // an inch square: a logo's worth of the page.
        {"titles-on-picture.pdf", 1, 1.0, 72, true, false},
        {"titles-on-picture.pdf", 6, 72.0 * 72 / (612 * 792), 72, true, false},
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

TEST_F(scanned_page_test, reads_the_picture_of_a_page_with_no_more_text_than_a_stamp) {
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
        // Invisible layers go by the same rule: a line's worth is read again (and kept unless
        // OCR's reading holds it), a page's worth is another program's reading, left alone.
        {"short invisible reading", {1.0, 300, 0, 14}, "Dear Custorner,", true},
        {"invisible reading of a page", {1.0, 300, 0, 40}, shortest_writing.c_str(), false},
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

TEST(ocr_holds_layer, only_a_reading_that_holds_every_line_of_the_layer_replaces_it) {
    struct case_ {
        const char* name;
        const char* reading;
        const char* layer;
        bool held;
    };
    const case_ cases[] = {
        // Stamps on a scan, read with the rest of the page.
        {"page number", "Dear Customer,\nThank you.\n\nPage 3\n", "Page 3\n\f", true},
        {"spaced otherwise", "FAX 12/03  14:02\nP.001", "FAX 12/03 14:02 P.001", true},
        {"lines read in another order", "P.001 Paris\nletter\nFAX 12/03", "FAX 12/03\nP.001", true},
        {"a ligature in the layer", "official",
         "o\xef\xac\x83"
         "cial",
         true},
        {"one stray character", "Dear Customer,", "e", true},
        {"empty layer", "Dear Customer,", "", true},
        // What OCR gets wrong in a title over a background picture: the layer stays.
        {"sharp s and umlauts",
         "Gr6\xc3\xa9"
         "Benanderung fur StraBe",
         "Gr\xc3\xb6\xc3\x9f"
         "en\xc3\xa4nderung f\xc3\xbcr Stra\xc3\x9f"
         "e",
         false},
        {"accents", "Ou est la biblioth\xc3\xa9que ? Ca va.",
         "O\xc3\xb9 est la biblioth\xc3\xa8que ? \xc3\x87"
         "a va.",
         false},
        {"look-alike letters", "Serial: 11l|000Q", "Serial: l1I|0OoQ", false},
        {"another script", "3anBneHne Ih 42",
         "\xd0\x97\xd0\xb0\xd1\x8f\xd0\xb2\xd0\xbb\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb5 42", false},
        {"one line of two missing", "FAX 12/03", "FAX 12/03\nP.001", false},
        {"nothing read", "", "Page 3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ocr_holds_layer(c.reading, c.layer), c.held) << c.name;
    }
    // A stamp's worth of characters more is clearly more; a misreading of the same line is not.
    const std::string stamp_more(most_stamp_characters, 'x');
    EXPECT_TRUE(ocr_found_more("Serial 1 " + stamp_more, "Serial 1"));
    EXPECT_FALSE(ocr_found_more("Serial 1 " + stamp_more.substr(1), "Serial 1"));
    EXPECT_FALSE(ocr_found_more("Serial: 11l|000Q", "Serial: l1I|0OoQ"));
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
