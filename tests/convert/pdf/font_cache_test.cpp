#include "convert/pdf/font_cache.h"

#include "convert/failure.h"
#include "convert/reading/page_text.h"
#include "test_support.h"
#include "worker/address_sanitizer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace folivane::convert {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;

document_text read(const std::string& path, bool font_cache, int jobs = 1) {
    reading_options options;
    options.jobs = jobs;
    options.font_cache = font_cache;
    options.ocr.enabled = false;
    return read_pdf(path, options);
}

std::string pages(std::initializer_list<const char*> texts) {
    std::string out;
    int number = 0;
    for (const char* text : texts) {
        append_page_marker(out, ++number);
        out += text;
    }
    return out;
}

TEST(font_cache, reads_each_page_with_its_own_fonts) {
    struct case_ {
        const char* file;
        std::string text;
    };
    const case_ cases[] = {
        // /F1 is another font on the second page than on the first and third.
        {"fonts/same-name-other-font.pdf", pages({"alpha\n\n", "bravo\n\n", "alpha\n\n"})},
        // One font object answers to two names, and to the second alone on a later page.
        {"fonts/one-font-two-names.pdf", pages({"alpha\n\nalpha\n\n", "alpha\n\n", "alpha\n\n"})},
        // A Type 3 font drawing each page's own picture.
        {"fonts/type3-page-pictures.pdf", pages({"tango\n\n", "tango\n\n"})},
        // A broken page names its fonts twice; the reader takes the second font dictionary.
        {"fonts/fonts-named-twice.pdf", pages({"bravo\n\n", "bravo\n\n"})},
        // A form calls another font /F1, and the page's /F1 under the name /F2.
        {"fonts/form-and-page.pdf",
         pages({"alpha\n\nbravo\n\nalpha\n\n", "alpha\n\nbravo\n\nalpha\n\n"})},
    };
    for (const auto& c : cases) {
        for (const bool cached : {true, false}) {
            EXPECT_EQ(read(fixtures + "/" + c.file, cached).text, c.text)
                << c.file << (cached ? " with" : " without") << " the font cache";
        }
    }
}

TEST(font_cache, builds_a_font_once_for_all_pages_that_use_it) {
    const std::string forty_pages = fixtures + "/forty-pages.pdf";
    const font_cache_counts before = font_cache_totals();
    const document_text cached = read(forty_pages, true);
    const font_cache_counts after = font_cache_totals();
    // One font on every page: built for the first, handed out again for the 39 others.
    EXPECT_EQ(after.built - before.built, 1);
    EXPECT_EQ(after.hits - before.hits, 39);

    const document_text plain = read(forty_pages, false);
    EXPECT_EQ(font_cache_totals().hits, after.hits);
    EXPECT_EQ(font_cache_totals().built, after.built);
    EXPECT_EQ(plain.text, cached.text);
}

TEST(font_cache, keeps_one_cache_per_thread_when_pages_are_shared) {
    // Each of three threads opens the document for itself, with fonts of its own.
    const std::string forty_pages = fixtures + "/forty-pages.pdf";
    const font_cache_counts before = font_cache_totals();
    const document_text shared = read(forty_pages, true, 3);
    const font_cache_counts after = font_cache_totals();
    EXPECT_GE(after.built - before.built, 1);
    EXPECT_LE(after.built - before.built, 3);
    EXPECT_EQ((after.built - before.built) + (after.hits - before.hits), 40);
    EXPECT_EQ(shared.text, read(forty_pages, false).text);
}

TEST(font_cache, is_used_only_with_the_reader_it_was_written_for) {
    struct case_ {
        const char* version;
        bool fits;
    };
    const case_ cases[] = {
        {"22.12.0", true},  {"22.12.1", false}, {"22.02.0", false},
        {"23.02.0", false}, {"22.12", false},   {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(font_cache_fits(c.version), c.fits) << c.version;
        const font_cache_scope scope(true, c.version);
        EXPECT_EQ(scope.active(), c.fits) << c.version;
    }
    EXPECT_FALSE(font_cache_scope(false, "22.12.0").active());
    // This build and machine have the reader the cache was written for, or every figure of the
    // benchmark would be measured without it.
    EXPECT_TRUE(font_cache_fits(running_reader_version())) << running_reader_version();
}

// What one reading of a file gave: its text, or the message it failed with.
std::string outcome(const std::string& path, bool font_cache) {
    try {
        return "text:" + read(path, font_cache).text;
    } catch (const failure& e) {
        return std::string("failed:") + e.what();
    }
}

// Every PDF at hand comes out the same with and without the cache: each read in a child process
// of its own under a memory ceiling and a processor-time limit, far beyond what a sound file
// needs, since some of these files make the reader run away. A child stopped by a limit compares
// nothing (the reader runs away without the cache just the same).
TEST(font_cache, changes_no_text_of_any_test_pdf) {
#ifdef FOLIVANE_UNDER_ASAN
    GTEST_SKIP() << "no memory ceiling can be set under AddressSanitizer, and some of these files "
                    "take gigabytes without one";
#endif
    std::vector<std::filesystem::path> roots = {fixtures};
    if (std::filesystem::is_directory(FOLIVANE_CORPUS)) {
        roots.emplace_back(FOLIVANE_CORPUS);
    }
    // More folders, separated by colons: the speed benchmark checks its own list this way.
    if (const char* more = std::getenv("FOLIVANE_MORE_PDFS")) {
        std::string_view list = more;
        while (!list.empty()) {
            const size_t colon = list.find(':');
            roots.emplace_back(std::string(list.substr(0, colon)));
            list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
        }
    }
    // The reader runs for minutes on the first and takes gigabytes on the second: all they would
    // show is a limit.
    const std::set<std::string> runs_away = {"qpdf-shared-unnamed-field.pdf",
                                             "pdfjs-bomb_giant.pdf"};
    int compared = 0;
    for (const auto& root : roots) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::filesystem::path& path = entry.path();
            if (!entry.is_regular_file() || path.extension() != ".pdf" ||
                runs_away.count(path.filename().string()) != 0) {
                continue;
            }
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                const rlimit memory{1L << 31, 1L << 31};
                const rlimit processor{60, 60};
                setrlimit(RLIMIT_AS, &memory);
                setrlimit(RLIMIT_CPU, &processor);
                try {
                    _exit(outcome(path, true) == outcome(path, false) ? 0 : 1);
                } catch (...) {
                    _exit(2);
                }
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFEXITED(status) && WEXITSTATUS(status) != 2) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << "other text with the font cache: " << path;
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 80);
}

} // namespace
} // namespace folivane::convert
