/*
 * Checks how the name of a text file is derived from a PDF path and joined to a folder. The two
 * tables pass the path style explicitly, so Windows rules are checked on a POSIX build and POSIX
 * rules on Windows. Each row runs as a test of its own, and the PrintTo overloads show its inputs
 * when it fails. The last test leaves the style out and so checks the default for the platform of
 * the build.
 */
#include "convert/files/output_path.h"

#include <gtest/gtest.h>

#include <ostream>

namespace folivane::convert {
namespace {

struct name_case {
    const char* pdf_path;
    path_style style;
    // Empty where the file name is only an extension: in "/docs/.pdf" nothing stands before the
    // last dot.
    const char* base;
};

// How a case shows in a failure message.
std::ostream& operator<<(std::ostream& out, path_style style) {
    return out << (style == path_style::windows ? "windows" : "posix");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// name_case; without it a failing row would print as raw bytes.
void PrintTo(const name_case& c, std::ostream* out) {
    *out << '"' << c.pdf_path << "\" (" << c.style << ')';
}

class base_name_test : public ::testing::TestWithParam<name_case> {};

TEST_P(base_name_test, cuts_the_last_extension_of_the_file_name) {
    const auto& c = GetParam();
    EXPECT_EQ(base_name(c.pdf_path, c.style), c.base);
}

// Dots in folder names must not count. In "/my.docs/notes" the last dot of the whole path belongs
// to the folder, and cutting there would lose "notes".
INSTANTIATE_TEST_SUITE_P(
    cases, base_name_test,
    ::testing::Values(name_case{"/docs/report.final.pdf", path_style::posix, "report.final"},
                      name_case{"/docs/Scan.PDF", path_style::posix, "Scan"},
                      name_case{"/docs/notes", path_style::posix, "notes"},
                      name_case{"/docs/.pdf", path_style::posix, ""},
                      name_case{"/my.docs/notes", path_style::posix, "notes"},
                      name_case{"/my.docs/a.b/report.pdf", path_style::posix, "report"},
                      name_case{"report.pdf", path_style::posix, "report"},
                      name_case{"/docs/Übersicht – 東京.pdf", path_style::posix,
                                "Übersicht – 東京"},
                      // A backslash is an ordinary character of a POSIX file name...
                      name_case{"/docs/a\\b.pdf", path_style::posix, "a\\b"},
                      // ...and a separator on Windows, where "/" separates too.
                      name_case{"C:\\docs\\a.b\\report.pdf", path_style::windows, "report"},
                      name_case{"C:\\my.docs\\notes", path_style::windows, "notes"},
                      name_case{"C:/docs/Scan.PDF", path_style::windows, "Scan"},
                      name_case{"C:\\docs/mixed\\x.y.pdf", path_style::windows, "x.y"},
                      name_case{"\\\\server\\share\\.pdf", path_style::windows, ""}));

struct join_case {
    const char* save_dir;
    const char* pdf_path;
    path_style style;
    const char* txt_path;
};

void PrintTo(const join_case& c, std::ostream* out) {
    *out << '"' << c.save_dir << "\" + \"" << c.pdf_path << "\" (" << c.style << ')';
}

class txt_file_path_test : public ::testing::TestWithParam<join_case> {};

TEST_P(txt_file_path_test, joins_the_folder_and_the_text_file_name) {
    const auto& c = GetParam();
    EXPECT_EQ(txt_file_path(c.save_dir, c.pdf_path, c.style), c.txt_path);
}

// A folder that ends in a separator gets no second one: "/" gives "/notes.txt". Otherwise the
// style's own separator is added, so "C:/out" gains a backslash, and "/out\" in POSIX style still
// gains a slash.
INSTANTIATE_TEST_SUITE_P(
    cases, txt_file_path_test,
    ::testing::Values(
        join_case{"/out", "/in/report.final.pdf", path_style::posix, "/out/report.final.txt"},
        join_case{"/out/", "/in/Scan.PDF", path_style::posix, "/out/Scan.txt"},
        join_case{"/", "/in/notes", path_style::posix, "/notes.txt"},
        join_case{"/out.d", "/in/.pdf", path_style::posix, "/out.d/.txt"},
        join_case{"/out\\", "/in/a.pdf", path_style::posix, "/out\\/a.txt"},
        join_case{"C:\\out", "C:\\in\\a.pdf", path_style::windows, "C:\\out\\a.txt"},
        join_case{"C:\\out\\", "C:\\in\\a.pdf", path_style::windows, "C:\\out\\a.txt"},
        join_case{"C:/out/", "C:/in/a.pdf", path_style::windows, "C:/out/a.txt"},
        join_case{"C:/out", "C:/in/a.pdf", path_style::windows, "C:/out\\a.txt"},
        join_case{"D:\\résumé", "C:\\in\\Übersicht – 東京.pdf", path_style::windows,
                  "D:\\résumé\\Übersicht – 東京.txt"}));

TEST(native_path_style, matches_the_platform) {
#ifdef _WIN32
    EXPECT_EQ(native_path_style, path_style::windows);
    // The last separator counts, whichever kind it is. Looking for backslashes alone, the next
    // path would leave "a.b/x" and give "a" instead of "x".
    EXPECT_EQ(base_name("C:\\in/a.b\\x.y.pdf"), "x.y");
    EXPECT_EQ(base_name("C:\\in\\a.b/x"), "x");
    EXPECT_EQ(txt_file_path("C:\\out", "C:\\in\\a.pdf"), "C:\\out\\a.txt");
    EXPECT_EQ(txt_file_path("C:/out", "C:/in/a.pdf"), "C:/out\\a.txt");
    EXPECT_EQ(txt_file_path("C:/out/", "C:\\in\\a.pdf"), "C:/out/a.txt");
#else
    EXPECT_EQ(native_path_style, path_style::posix);
    EXPECT_EQ(txt_file_path("/out", "/in/a\\b.pdf"), "/out/a\\b.txt");
#endif
}

} // namespace
} // namespace folivane::convert
