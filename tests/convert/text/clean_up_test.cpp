#include "convert/files/files.h"
#include "convert/reading/page_text.h"
#include "convert/text/clean_up.h"

#include "test_support.h"
#include <algorithm>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace folivane::convert {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;

std::string cleaned(std::string_view reader_text) {
    std::string out = "prefix";
    append_page_text(out, reader_text);
    EXPECT_EQ(out.rfind("prefix", 0), 0u);
    return out.substr(6);
}

// The reader's embedding controls, as it puts them around right-to-left runs.
#define RLE "\u202B"
#define LRE "\u202A"
#define PDF "\u202C"

TEST(append_page_text, writes_presentation_forms_as_the_letters_a_user_types) {
    struct case_ {
        const char* what;
        std::string reader_text;
        std::string expected;
    };
    const case_ cases[] = {
        {"Arabic word (pdfbox-hello3.pdf)", "\uFEE3\uFEA4\uFEE4\uFEAA", "\u0645\u062D\u0645\u062F"},
        {"lam-alef ligature", "\uFEFB", "\u0644\u0627"},
        {"lam-alef with madda: composed, as NFKC has it", "\uFEF5", "\u0644\u0622"},
        {"Hebrew alef with dagesh", "\uFB30", "\u05D0\u05BC"},
        {"Hebrew block edges", "\uFB1D \uFB4F", "\u05D9\u05B4 \u05D0\u05DC"},
        {"Arabic block edges", "\uFB50 \uFDFC \uFE70\uFE8E",
         "\u0671 \u0631\u06CC\u0627\u0644 \u064B\u0627"},
        {"a vowel mark's isolated form sits on its letter without a space", "\uFE98\uFC60\uFE8E",
         "\u062A\u064E\u0651\u0627"},
        {"the Latin ligatures", "\uFB00\uFB01\uFB02\uFB03\uFB04\uFB05\uFB06", "fffiflffifflstst"},
        // What must not change: full-width and small punctuation, the Armenian ligatures, the
        // byte order mark, characters without a decomposition, letters that are already plain.
        {"full-width comma", "\u6771\u4EAC\uFF0C\u5927\u962A", "\u6771\u4EAC\uFF0C\u5927\u962A"},
        {"small comma, vertical comma", "\uFE50 \uFE10", "\uFE50 \uFE10"},
        {"Armenian ligature, neighbours of the Latin ones", "\uFB13 \uFB07 \uFB1C",
         "\uFB13 \uFB07 \uFB1C"},
        {"no decomposition: bismillah, noncharacter, U+FEFF", "\uFDFD \uFDD0 \uFEFF",
         "\uFDFD \uFDD0 \uFEFF"},
        {"plain Arabic and Hebrew, with their combining marks", "\u0628\u064F \u05E9\u05C1",
         "\u0628\u064F \u05E9\u05C1"},
        {"cut or broken sequences", "\xEF\xBB|\xEF\xBB\x41|\xEF\xBB",
         "\xEF\xBB|\xEF\xBB\x41|\xEF\xBB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleaned(c.reader_text), c.expected) << c.what;
    }
}

TEST(append_page_text, drops_embedding_controls_and_puts_the_runs_neutrals_after_it) {
    struct case_ {
        const char* what;
        std::string reader_text;
        std::string expected;
    };
    const case_ cases[] = {
        // On a left-to-right page the space and punctuation that follow a right-to-left run on
        // the page come out reversed at its start.
        {"pdfbox-hello3.pdf", "Hello " RLE " \uFEE3\uFEA4\uFEE4\uFEAA" PDF "World.\n",
         "Hello \u0645\u062D\u0645\u062F World.\n"},
        {"brackets and comma",
         "(" RLE ")\u064A\u0646\u0627" PDF " x, " RLE " ,\u05D0\u05D1" PDF "y\n",
         "(\u064A\u0646\u0627) x, \u05D0\u05D1, y\n"},
        {"quotes at the end of the line", "\u00AB" RLE "\u00BB\u0630\u0627\u062A" PDF "\n",
         "\u00AB\u0630\u0627\u062A\u00BB\n"},
        {"a run without neutrals", "a " RLE "\u05D0" PDF " b\n" RLE "\u05D1" PDF "\n",
         "a \u05D0 b\n\u05D1\n"},
        {"digits stop the neutrals", "a " RLE " 1 \u05D0" PDF "b\n", "a 1 \u05D0 b\n"},
        // A right-to-left page has each line inside an embedding, its left-to-right runs
        // embedded in that (pdfjs-issue11656-hebrew.pdf): the same for those runs, while the
        // line's own neutrals stay where they are.
        {"right-to-left page",
         RLE "(\u05D0 " LRE "abc 12" PDF "\u05D1" LRE " ," PDF "\u05D2 " LRE "(15" PDF
             "\u05D1)(" LRE " )4" PDF "\u05D3" PDF "\n" RLE "\u00AB\u05D1" PDF "\n",
         "(\u05D0 abc 12\u05D1, \u05D2 15(\u05D1)(4) \u05D3\n\u00AB\u05D1\n"},
        // Controls the reader does not pair are dropped all the same; marks stay.
        {"overrides and stray controls", "a\u202Db\u202Ec" RLE PDF "d" RLE " x", "abcd x"},
        {"a run the line ends before its end", "a " RLE " \u05D0\n" PDF "b", "a  \u05D0\nb"},
        {"left-to-right and right-to-left marks", "a\u200Eb\u200Fc", "a\u200Eb\u200Fc"},
        {"neighbours of the controls", "\u2029\u202F\u2066\u2069", "\u2029\u202F\u2066\u2069"},
        {"cut sequences", "a\xE2\x80", "a\xE2\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleaned(c.reader_text), c.expected) << c.what;
    }
}

TEST(pdf_to_text, reads_mixed_scripts_as_searchable_letters) {
    EXPECT_EQ(pdf_to_text(fixtures + "/mixed-scripts.pdf"),
              "\n--- Page 1 ---\n"
              "Hello \u0645\u062D\u0645\u062F World.\n"
              "Hebrew \u05E9\u05C1\u05DC\u05D5\u05B9\u05DD, Arabic \u0644\u0627.\n"
              "fine one\uFF0Ctwo\n\n");
}

// One page of what pdf_to_text gives, without its marker.
std::string page_of(const std::string& text, int page) {
    const std::string marker = "\n--- Page " + std::to_string(page) + " ---\n";
    const size_t start = text.find(marker);
    if (start == std::string::npos) {
        return "(no page " + std::to_string(page) + ")";
    }
    const size_t from = start + marker.size();
    const size_t end = text.find("\n--- Page ", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

TEST(pdf_to_text, writes_right_to_left_words_drawn_as_one_glyph_in_logical_order) {
    // A font may draw a whole word, or two letters, as one glyph, and its map to Unicode gives
    // them in the order they are read, while the reader takes them as standing from left to
    // right on the page. They must come out as the same words drawn a glyph a letter do.
    const std::string shalom = "\u05E9\u05DC\u05D5\u05DD";
    const std::string habibi = "\u062D\u064E\u0628\u064A\u0628\u064A";
    const std::string muhammad = "\u0645\u062D\u0645\u062F";
    const std::string lam_alef = "\u0644\u0627";
    const std::string glyphs = "right-to-left/words-in-one-glyph.pdf";
    struct case_ {
        const char* what;
        std::string file;
        int page;
        std::string expected;
    };
    const case_ cases[] = {
        {"a Hebrew word in one glyph", glyphs, 1, "Hello " + shalom + " World.\n\n"},
        {"the same word a glyph a letter", glyphs, 2, "Hello " + shalom + " World.\n\n"},
        {"an Arabic word with its vowel mark, and lam-alef, each in one glyph; fi left alone",
         glyphs, 3, "Arabic " + habibi + " and " + lam_alef + ", fine.\n\n"},
        {"right-to-left page: a glyph for the word and the space after it, then a word a glyph "
         "a letter",
         glyphs, 4, habibi + " " + muhammad + "\n\n"},
        {"one glyph for the word, a space and the first letter of the next word", glyphs, 5,
         "Name: " + habibi + " habibi\n\n"},
        // WeasyPrint's map gives the Arabic word twice: in the glyph of the Arabic word, and
        // before the "h" of the Latin one.
        {"pypdf-habibi.pdf", "right-to-left/pypdf-habibi.pdf", 1,
         habibi + " \n\nhabibi " + habibi + "\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(page_of(pdf_to_text(fixtures + "/" + c.file), c.page), c.expected) << c.what;
    }
}

// Text with the page markers and a leading byte order mark gone and every run of white space
// made one space, as code points.
std::u32string collapsed(std::string_view text) {
    std::u32string out;
    bool space = false;
    for (size_t i = 0; i < text.size();) {
        char32_t c = static_cast<unsigned char>(text[i]);
        if (text.substr(i, 10) == "\n--- Page ") {
            const size_t end = text.find(" ---\n", i);
            i = end == std::string_view::npos ? text.size() : end + 5;
            c = '\n';
        } else {
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            c &= length == 1 ? 0x7F : 0x7F >> length;
            for (int k = 1; k < length && i + k < text.size(); ++k) {
                c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
            i += static_cast<size_t>(length);
        }
        if (c == U'\uFEFF' && out.empty()) {
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += U' ';
            space = false;
        }
        out += c;
    }
    return out;
}

// 1 for the same text, down to 0: one less the edit distance over the longer length.
double similarity(const std::u32string& a, const std::u32string& b) {
    return folivane::testing::edit_similarity(a, b);
}

TEST(similarity, counts_edits_over_code_points) {
    EXPECT_EQ(similarity(collapsed(" a\n--- Page 1 ---\nb\tc "), U"a b c"), 1.0);
    EXPECT_EQ(similarity(collapsed("\uFEFF\u0645\u062D"), U"\u0645\u062D"), 1.0);
    EXPECT_EQ(similarity(U"abcd", U"abxd"), 0.75);
    EXPECT_EQ(similarity(U"", U"ab"), 0.0);
}

TEST(pdf_to_text, comes_closer_to_other_extractors_on_right_to_left_samples) {
    // The text other projects' extractors give for their samples (see SOURCES.tsv), compared
    // with white space collapsed. A score of 1 is the same text; the others are what the
    // clean-up without the right-to-left handling scored, which must never get worse.
    struct case_ {
        const char* sample;
        double at_least;
    };
    const case_ cases[] = {
        {"pdfbox-hello3.pdf", 1.0},
        {"pdfbox-PDFBOX-4531-bidi-ligature-1.pdf", 1.0},
        {"pdfbox-FC60_Times.pdf", 0.25},
        {"pdfbox-BidiSample.pdf", 0.5503},
    };
    for (const auto& c : cases) {
        const std::string path = fixtures + "/right-to-left/" + c.sample;
        const double score = similarity(collapsed(pdf_to_text(path)),
                                        collapsed(read_whole_file(path + ".expected.txt")));
        EXPECT_GE(score, c.at_least) << c.sample;
    }
}

} // namespace
} // namespace folivane::convert
