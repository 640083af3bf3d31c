#include "convert/pdf/text_layer.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

// The reader's private interface, which the text layer reads through. Object.h first: it
// completes Dict.h.
#include <poppler/Object.h>

#include <goo/GooString.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>

namespace folivane::convert {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;

class text_layer_test : public ::testing::Test {
protected:
    std::unique_ptr<PDFDoc> open(const std::string& name) {
        auto document =
            std::make_unique<PDFDoc>(std::make_unique<GooString>(fixtures + "/" + name));
        EXPECT_TRUE(document->isOk()) << name;
        return document;
    }

private:
    GlobalParamsIniter set_up_{nullptr};
};

// The reader takes every hyphen that ends a line for a word's break; only one between two
// letters, with a lower-case letter starting the next line, is. Telephone numbers, page ranges,
// signs and double names keep theirs, and their line break.
TEST_F(text_layer_test, keeps_a_line_end_hyphen_that_breaks_no_word) {
    const std::unique_ptr<PDFDoc> document = open("line-end-hyphens.pdf");
    const text_layer layer(*document, 1);
    const std::string lines = "Call 0800 555-\n1234 today.\n"
                              "See pages 10-\n20 for more.\n"
                              "It fell to -\n5 degrees.\n"
                              "-\nstands alone.\n"
                              "A wellknown word.\n"
                              "Jean-\nPaul came.\n"
                              "Fahr\xc3\xbc"
                              "bung im Fu\xc3\x9f"
                              "ball.\n"
                              "The last line-\n\n";
    EXPECT_EQ(layer.text(), lines + "\f");
    // The text around an area left out keeps them the same way.
    EXPECT_EQ(layer.text_around({}), lines);
}

// OCR renders a page without text only when something is drawn on it: a page that draws
// nothing would come out as blank paper.
TEST_F(text_layer_test, tells_whether_anything_is_drawn_on_a_page) {
    struct case_ {
        const char* file;
        int page;
        bool drawn;
    };
    const case_ cases[] = {
        {"drawn-without-text.pdf", 1, true},  // a filled rectangle
        {"drawn-without-text.pdf", 2, true},  // a stroked line
        {"drawn-without-text.pdf", 3, false}, // the graphics state changes, nothing is drawn
        {"drawn-without-text.pdf", 4, false}, // a path that only clips
        {"two-empty-pages.pdf", 1, false},
        {"hello.pdf", 1, true},          // text
        {"scanned-letter.pdf", 1, true}, // a picture
        {"mixed-scan.pdf", 3, true},     // a picture of a blank sheet is still a picture
        {"fonts/type3-page-pictures.pdf", 1, true},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<PDFDoc> document = open(c.file);
        const text_layer layer(*document, c.page);
        EXPECT_EQ(layer.draws_anything(), c.drawn) << c.file << " page " << c.page;
    }
}

TEST_F(text_layer_test, gives_the_words_and_their_places_from_the_same_pass) {
    const std::unique_ptr<PDFDoc> document = open("hello.pdf");
    const text_layer layer(*document, 1);
    EXPECT_EQ(layer.text(), "Hello, world.\nSecond line.\n\n\f");
    const std::vector<positioned_word> words = layer.words();
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].text, "Hello,");
    EXPECT_EQ(words[3].text, "line.");
    // The first line stands above the second, from the top of the page, at 72 points from the
    // left edge.
    EXPECT_LT(words[0].bottom, words[2].top);
    EXPECT_NEAR(words[0].left, 72, 1);
    EXPECT_NEAR(words[2].left, 72, 1);
    EXPECT_LT(words[0].right, words[1].left);
    for (const auto& word : words) {
        EXPECT_EQ(word.rotation, 0) << word.text;
    }
    // Inside an area, each character is read as the area's mark, where it stood.
    auto marks = [](const std::string& mark, size_t count) {
        std::string all;
        for (size_t i = 0; i < count; ++i) {
            all += mark;
        }
        return all;
    };
    const std::string mark = "\xF4\x8F\xB7\x90"; // U+10FDD0
    EXPECT_EQ(
        layer.text_around(
            {{{words[2].left - 1, words[2].top - 1, words[3].right + 1, words[3].bottom + 1}, 0}}),
        "Hello, world.\n" + marks(mark, std::string("Second line.").size()) + "\n\n");
    // The first area meets no character; the second holds the first line.
    EXPECT_EQ(
        layer.text_around(
            {{{500, 500, 510, 510}, 0},
             {{words[0].left - 1, words[0].top - 1, words[1].right + 1, words[1].bottom + 1}, 1}}),
        marks("\xF4\x8F\xB7\x91", std::string("Hello, world.").size()) + "\nSecond line.\n\n");
}

TEST_F(text_layer_test, records_the_rules_boxes_and_shapes_that_the_page_draws) {
    struct case_ {
        const char* file;
        bool rules, boxes, shapes;
    };
    const case_ cases[] = {
        {"hello.pdf", false, false, false},
        // A grid of stroked lines round every cell.
        {"tables/wrapped-cells.pdf", true, false, false},
        // Filled bars, an axis, a legend.
        {"tables/chart.pdf", true, true, false},
        // Boxes, and arrows with slanted heads.
        {"tables/flow-diagram.pdf", true, false, true},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<PDFDoc> document = open(c.file);
        const text_layer layer(*document, 1);
        const page_drawing& drawing = layer.drawing();
        EXPECT_EQ(!drawing.rules.empty(), c.rules) << c.file;
        EXPECT_EQ(!drawing.boxes.empty(), c.boxes) << c.file;
        EXPECT_EQ(!drawing.shapes.empty(), c.shapes) << c.file;
        for (const page_area& rule : drawing.rules) {
            EXPECT_LE(std::min(rule.width(), rule.height()), 2.5) << c.file;
        }
    }
    // The grid's rules run across the page and down it, within it.
    const std::unique_ptr<PDFDoc> grid = open("tables/wrapped-cells.pdf");
    const text_layer layer(*grid, 1);
    const auto& rules = layer.drawing().rules;
    EXPECT_TRUE(std::any_of(rules.begin(), rules.end(),
                            [](const page_area& r) { return r.width() > 200; }));
    EXPECT_TRUE(std::any_of(rules.begin(), rules.end(),
                            [](const page_area& r) { return r.height() > 50; }));
    for (const page_area& rule : rules) {
        EXPECT_GE(rule.left, 0);
        EXPECT_LE(rule.right, 612);
        EXPECT_GE(rule.top, 0);
        EXPECT_LE(rule.bottom, 792);
    }
}

} // namespace
} // namespace folivane::convert
