// Pages without a text layer are read by OCR; pages with one are never touched.

#include "convert/ocr/engine.h"

#include "convert/failure.h"
#include "convert/reading/page_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace folivane::convert {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;

std::string fixture(const std::string& name) {
    return fixtures + "/" + name;
}

// What the scanned letter of the fixtures says, line by line.
const std::vector<std::string> letter = {"Dear Customer,",
                                         "Thank you for your order of the twelfth of March.",
                                         "The parcel will arrive within five working days.",
                                         "Yours sincerely,", "The Shipping Department"};

std::vector<std::string> non_empty_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The text of page_number (from 1) in a document text, without its marker.
std::string page_of(const std::string& text, int page_number) {
    const std::string marker = "\n--- Page " + std::to_string(page_number) + " ---\n";
    const size_t start = text.find(marker);
    EXPECT_NE(start, std::string::npos) << "no page " << page_number;
    const size_t from = start + marker.size();
    const size_t next = text.find("\n--- Page ", from);
    return text.substr(from, next == std::string::npos ? std::string::npos : next - from);
}

// The text with every run of white space made one space, without any at its ends.
std::string collapsed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// How much of the true text OCR got right, from 0 to 1: one less the edit distance between the
// two (white space collapsed) over the longer one's length. Lines of two columns read across
// both are far from the true text in column order, even when every word is right.
double similarity(const std::string& found, const std::string& truth) {
    return folivane::testing::edit_similarity(collapsed(found), collapsed(truth));
}

document_text read(const std::string& name, bool ocr = true, int jobs = 1,
                   const std::string& languages = "eng") {
    reading_options options;
    options.jobs = jobs;
    options.ocr.enabled = ocr;
    options.ocr.languages = languages;
    return read_pdf(fixture(name), options);
}

TEST(ocr, reads_a_scanned_page_back_to_its_words) {
    struct case_ {
        const char* file;
        int page;
    };
    const case_ cases[] = {
        {"scanned-letter.pdf", 1},
        {"mixed-scan.pdf", 2},
        // Read well only once OCR has found which way up the page is.
        {"upside-down-scan.pdf", 1},
        // 200 inches wide: rendered at a lower resolution, within the bounds, still legible.
        {"wide-scan.pdf", 1},
        {"scans-among-text.pdf", 5},
        {"scans-among-text.pdf", 12},
    };
    for (const auto& c : cases) {
        const document_text document = read(c.file);
        EXPECT_EQ(non_empty_lines(page_of(document.text, c.page)), letter)
            << c.file << " page " << c.page;
        EXPECT_TRUE(document.low_confidence_pages.empty()) << c.file;
    }
}

TEST(ocr, similarity_counts_the_characters_read_right) {
    EXPECT_EQ(similarity("one two\nthree", " one  two three\n"), 1.0);
    EXPECT_NEAR(similarity("abcdefghij", "abcdefghiX"), 0.9, 1e-9);
    EXPECT_NEAR(similarity("abcde", "abcdefghij"), 0.5, 1e-9);
    EXPECT_EQ(similarity("", "abc"), 0.0);
    // The same lines, read across two columns instead of down each.
    EXPECT_LT(similarity("left one right one\nleft two right two",
                         "left one left two\nright one right two"),
              0.8);
}

TEST(ocr, reads_a_page_scanned_askew_column_by_column) {
    const std::string truth = folivane::testing::slurp(fixture("skewed-columns-scan.expected.txt"));
    const document_text document = read("skewed-columns-scan.pdf");
    // Page 1 leans 3 degrees one way, page 2 7 degrees the other.
    for (const int page : {1, 2}) {
        const std::string text = page_of(document.text, page);
        EXPECT_GE(similarity(text, truth), 0.97) << "page " << page << ":\n" << text;
        // The left column's last line comes before the right column's first.
        const size_t left_end = text.find("neither of them");
        const size_t right_start = text.find("Straightened before");
        EXPECT_NE(left_end, std::string::npos) << "page " << page;
        EXPECT_NE(right_start, std::string::npos) << "page " << page;
        EXPECT_LT(left_end, right_start) << "page " << page;
    }
    EXPECT_TRUE(document.low_confidence_pages.empty());
}

TEST(ocr, reads_a_coarse_scan) {
    // A 72-dpi picture of 7-point type: letters 7 pixels high, rendered at 200 dpi. Rendered at
    // 300 dpi it read worse (0.94 of the characters against 0.98): enlarged four times or more,
    // a picture is drawn dot by dot as blocks, without smoothing.
    const std::string truth = folivane::testing::slurp(fixture("coarse-scan.expected.txt"));
    const std::string text = page_of(read("coarse-scan.pdf").text, 1);
    EXPECT_GE(similarity(text, truth), 0.97) << text;
}

TEST(ocr, reads_a_scan_whose_text_layer_holds_only_a_stamp) {
    const document_text read_off = read("stamped-scan.pdf", false);
    const document_text document = read("stamped-scan.pdf");
    // The letter and, below it, the page number stamped into its text layer, which OCR reads on
    // the rendered page.
    std::vector<std::string> stamped = letter;
    stamped.emplace_back("Page 3");
    EXPECT_EQ(non_empty_lines(page_of(document.text, 1)), stamped);
    EXPECT_EQ(page_of(read_off.text, 1), "Page 3\n\n");
    // The same scan stored as five strips, each a picture of its own.
    EXPECT_EQ(non_empty_lines(page_of(document.text, 4)), stamped);
    // Forty characters of text over the same scan, and the stamp beside a picture of a quarter of
    // the page: their text layers stay as they are.
    for (const int page : {2, 3}) {
        EXPECT_EQ(page_of(document.text, page), page_of(read_off.text, page)) << page;
    }
    EXPECT_EQ(page_of(document.text, 3), "Page 3\n\n");
    EXPECT_TRUE(document.low_confidence_pages.empty());
}

TEST(ocr, keeps_another_programs_invisible_reading_of_a_scan_unless_ocr_holds_it) {
    // Each reading has a slip ("twe1fth", "Custorner") that reading the page again would mend.
    const document_text document = read("invisible-layer-scan.pdf");
    const document_text read_off = read("invisible-layer-scan.pdf", false);
    EXPECT_EQ(page_of(document.text, 1), page_of(read_off.text, 1));
    EXPECT_NE(page_of(document.text, 1).find("order of the twe1fth of March."), std::string::npos)
        << document.text;
    // A line's worth is read again, but OCR's reading does not hold the slip: kept, with a note.
    EXPECT_EQ(page_of(document.text, 2), "Dear Custorner,\n\n");
    // One stray invisible letter over the scan: the reading holds it and replaces it.
    EXPECT_EQ(page_of(read_off.text, 3), "e\n\n");
    EXPECT_EQ(non_empty_lines(page_of(document.text, 3)), letter);
    EXPECT_EQ(document.layer_kept_pages, std::vector<int>{2});
}

TEST(ocr, never_replaces_a_text_layer_with_a_reading_that_does_not_hold_it) {
    // Titles over a background picture of the page, in letters OCR misreads (umlauts and sharp
    // s, accents, look-alike letters and digits, Cyrillic, Greek), the last over a picture shown
    // only as a logo: every title stays as its text layer has it, and the reading adds nothing
    // worth a note.
    const document_text document = read("titles-on-picture.pdf");
    EXPECT_EQ(document.text, read("titles-on-picture.pdf", false).text);
    EXPECT_EQ(page_of(document.text, 1), "Gr\xc3\xb6\xc3\x9f"
                                         "en\xc3\xa4nderung f\xc3\xbcr Stra\xc3\x9f"
                                         "e\n\n");
    EXPECT_EQ(page_of(document.text, 3), "Serial: l1I|0OoQ\n\n");
    EXPECT_TRUE(document.layer_kept_pages.empty());
    EXPECT_TRUE(document.low_confidence_pages.empty());
    // A stamp OCR misreads on a scanned letter: the stamp stays, and the note says that the
    // picture holds more than the page's text.
    const document_text stamped = read("stamped-scan.pdf");
    EXPECT_EQ(page_of(stamped.text, 5), "Serial: l1I|0OoQ\n\n");
    EXPECT_EQ(stamped.layer_kept_pages, std::vector<int>{5});
}

TEST(ocr, reads_a_french_scan_with_french_data) {
    if (!missing_ocr_languages("fra").empty()) {
        GTEST_SKIP() << "the French OCR data (tesseract-ocr-fra) is not installed";
    }
    const std::string truth = folivane::testing::slurp(fixture("french-scan.expected.txt"));
    const double french =
        similarity(page_of(read("french-scan.pdf", true, 1, "fra+eng").text, 1), truth);
    EXPECT_GE(french, 0.97);
    // Read as English, the accents go wrong: what the French data is for.
    const double english = similarity(page_of(read("french-scan.pdf").text, 1), truth);
    EXPECT_LT(english, french);
}

TEST(ocr, names_the_script_that_no_language_chosen_reads) {
    const document_text russian = read("cyrillic-scan.pdf");
    ASSERT_EQ(russian.low_confidence_pages.size(), 1u) << russian.text;
    EXPECT_EQ(russian.unread_script_pages,
              (std::vector<std::pair<int, std::string>>{{1, "Cyrillic"}}));
    // Mirror writing reads badly too, but in the script English is written in.
    const document_text mirrored = read("mirrored-scan.pdf");
    ASSERT_EQ(mirrored.low_confidence_pages.size(), 1u);
    EXPECT_TRUE(mirrored.unread_script_pages.empty());
}

TEST(ocr, leaves_pages_with_a_text_layer_byte_for_byte_as_they_were) {
    for (const char* file : {"hello.pdf", "two-columns.pdf", "ligatures.pdf", "forty-pages.pdf",
                             "two-empty-pages.pdf", "zero-pages.pdf"}) {
        EXPECT_EQ(read(file, true).text, read(file, false).text) << file;
    }
    const std::string mixed = read("mixed-scan.pdf").text;
    EXPECT_EQ(page_of(mixed, 1), page_of(read("mixed-scan.pdf", false).text, 1));
    EXPECT_EQ(page_of(mixed, 1), "This page has a text layer.\n\n");
    const std::string among = read("scans-among-text.pdf").text;
    EXPECT_EQ(page_of(among, 7), "Text page 7 of 16.\n\n");
}

TEST(ocr, a_blank_scan_gives_no_text_and_off_reads_nothing) {
    EXPECT_EQ(page_of(read("mixed-scan.pdf").text, 3), "");
    EXPECT_EQ(read("scanned-letter.pdf", false).text, "\n--- Page 1 ---\n");
    const std::string mixed_off = read("mixed-scan.pdf", false).text;
    EXPECT_EQ(page_of(mixed_off, 2), "");
    EXPECT_EQ(page_of(mixed_off, 3), "");
}

TEST(ocr, scanned_pages_shared_among_threads_give_the_same_text) {
    const document_text alone = read("scans-among-text.pdf", true, 1);
    for (const int jobs : {2, 3}) {
        EXPECT_EQ(read("scans-among-text.pdf", true, jobs).text, alone.text) << jobs;
    }
}

TEST(ocr, says_which_pages_it_read_with_low_confidence) {
    // Mirror writing: no language data reads it well.
    const document_text document = read("mirrored-scan.pdf");
    ASSERT_EQ(document.low_confidence_pages.size(), 1u);
    EXPECT_EQ(document.low_confidence_pages[0].first, 1);
    EXPECT_LT(document.low_confidence_pages[0].second, low_ocr_confidence);
}

TEST(ocr, fails_a_page_that_needs_it_when_the_language_data_is_missing) {
    try {
        (void)read("mixed-scan.pdf", true, 1, "eng+xqz");
        ADD_FAILURE() << "no failure";
    } catch (const failure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "a page has no text layer and needs OCR, but the OCR language data for 'xqz' "
                  "is not installed (" +
                      ocr_language_source("xqz") + ")");
    }
    // A document that needs no OCR does not need the data either, nor one whose only page
    // without text is a blank sheet.
    EXPECT_EQ(read("hello.pdf", true, 1, "xqz").text, read("hello.pdf", false).text);
    EXPECT_EQ(read("blank-scan.pdf", true, 1, "eng+xqz").text, "\n--- Page 1 ---\n");
    // Nor Japanese in a font that is not embedded: its text layer is read, not its picture.
    EXPECT_EQ(read("japanese-unembedded-font.pdf", true, 1, "xqz").text,
              read("japanese-unembedded-font.pdf", false).text);
    EXPECT_EQ(missing_ocr_languages("eng+xqz+zzq"), (std::vector<std::string>{"xqz", "zzq"}));
    EXPECT_EQ(missing_ocr_languages("eng"), std::vector<std::string>{});
}

TEST(ocr_languages, are_names_joined_by_plus_and_map_to_their_package) {
    struct case_ {
        std::string languages;
        bool valid;
    };
    const case_ cases[] = {
        {"eng", true},     {"eng+deu", true},  {"chi_sim", true},   {"", false},
        {"+eng", false},   {"eng+", false},    {"eng++deu", false}, {"../eng", false},
        {"/usr/x", false}, {"eng deu", false}, {"~eng", false},     {"eng\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_ocr_languages(c.languages), c.valid) << c.languages;
    }
    EXPECT_EQ(ocr_language_package("deu"), "tesseract-ocr-deu");
    EXPECT_EQ(ocr_language_package("chi_sim"), "tesseract-ocr-chi-sim");
#ifdef _WIN32
    EXPECT_EQ(ocr_language_source("deu"),
              "file deu.traineddata in the tessdata folder beside the program");
#else
    EXPECT_EQ(ocr_language_source("deu"), "Debian package tesseract-ocr-deu");
#endif
}

TEST(ocr_resolution, is_the_one_wanted_lowered_to_stay_within_the_bounds) {
    struct case_ {
        const char* name;
        double width_points;
        double height_points;
        double wanted;
        double expected; // 0: only the bounds are checked
    };
    const case_ cases[] = {
        {"letter", 612, 792, 200, 200},
        {"letter, a 300-dpi scan", 612, 792, 300, 300},
        {"A4 landscape", 842, 595, 200, 200},
        {"200 by 11 inches", 14400, 792, 200, 0},
        {"200 by 200 inches", 14400, 14400, 200, 0},
        {"1 by 200 inches", 72, 14400, 200, 0},
        {"1 by 200 inches at 300 dpi", 72, 14400, 300, 0},
        // 40 million pixels at 300 dpi: about 22 by 22 inches.
        {"30 by 30 inches at 300 dpi", 2160, 2160, 300, 0},
        {"a point", 1, 1, 200, 200},
    };
    for (const auto& c : cases) {
        const double dpi = ocr_resolution(c.width_points, c.height_points, c.wanted);
        const double width = std::ceil(c.width_points / 72 * dpi);
        const double height = std::ceil(c.height_points / 72 * dpi);
        EXPECT_LE(dpi, c.wanted) << c.name;
        EXPECT_LE(width * height, 40e6) << c.name;
        EXPECT_LE(std::max(width, height), 32767) << c.name;
        if (c.expected > 0) {
            EXPECT_NEAR(dpi, c.expected, 0.5) << c.name;
        } else {
            // As large as the bounds allow: within 1 % of one of them.
            EXPECT_TRUE(width * height > 0.99 * 40e6 || std::max(width, height) > 0.99 * 32767)
                << c.name << ": " << dpi << " dpi";
        }
    }
    EXPECT_EQ(ocr_resolution(612, 792), ocr_resolution(612, 792, usual_ocr_resolution));
}

} // namespace
} // namespace folivane::convert

#ifndef _WIN32
// The program's own run of Tesseract's parallel regions (engine.cpp).
extern "C" {
void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);
void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned threads, unsigned count,
                            unsigned flags);
unsigned GOMP_sections_next();
void GOMP_sections_end_nowait();
}

namespace folivane::convert {
namespace {

// What a region's body saw: the sections it was handed, in order, or the thread that ran it.
struct region_record {
    std::vector<unsigned> sections;
    std::vector<unsigned> inner_sections;
    bool open_inner = false;
    std::thread::id ran_on;
};

// As the compiler writes the body of "parallel sections": it asks for sections until none is left.
void sections_body(void* data) {
    auto& record = *static_cast<region_record*>(data);
    for (unsigned s = GOMP_sections_next(); s != 0; s = GOMP_sections_next()) {
        record.sections.push_back(s);
        if (record.open_inner && s == 1) {
            region_record inner;
            GOMP_parallel_sections(sections_body, &inner, 4, 2, 0);
            record.inner_sections = inner.sections;
        }
    }
    GOMP_sections_end_nowait();
}

TEST(ocr, parallel_regions_run_every_section_once_on_the_calling_thread) {
    // The libraries find the program's definitions first, not libgomp's.
    Dl_info found{};
    ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "GOMP_parallel"), &found), 0);
    ASSERT_NE(found.dli_fname, nullptr);
    EXPECT_EQ(std::string(found.dli_fname).find("gomp"), std::string::npos) << found.dli_fname;

    for (const unsigned count : {0U, 1U, 5U}) {
        region_record record;
        GOMP_parallel_sections(sections_body, &record, 4, count, 0);
        std::vector<unsigned> expected;
        for (unsigned s = 1; s <= count; ++s) {
            expected.push_back(s);
        }
        EXPECT_EQ(record.sections, expected) << count << " sections";
    }
    // Sections opened inside a section leave the outer ones to go on where they were.
    region_record nested;
    nested.open_inner = true;
    GOMP_parallel_sections(sections_body, &nested, 4, 3, 0);
    EXPECT_EQ(nested.sections, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(nested.inner_sections, (std::vector<unsigned>{1, 2}));

    region_record loop;
    GOMP_parallel(
        [](void* data) { static_cast<region_record*>(data)->ran_on = std::this_thread::get_id(); },
        &loop, 4, 0);
    EXPECT_EQ(loop.ran_on, std::this_thread::get_id());
}
} // namespace
} // namespace folivane::convert
#endif
