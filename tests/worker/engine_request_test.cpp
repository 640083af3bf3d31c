// The engine's request for one file: what the front ends' extractor writes, letter by letter,
// comes back whole when the engine reads it, and the engine refuses what it always refused, with
// the same words.

#include "worker/engine_request.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace folivane::worker {

// For the comparisons and for what a failing case shows.
static auto fields(const engine_request& r) {
    // The tuple holds references into r, so nothing is copied and r must outlive it. Equality sees
    // just the fields listed here: a field added to engine_request but not to this list could be
    // lost on the way without failing a test.
    return std::tie(r.jobs, r.max_memory_mib, r.tables, r.ocr.enabled, r.ocr.languages, r.progress,
                    r.password_on_stdin, r.pdf_path, r.path_in_hex);
}

// These operators stand outside the unnamed namespace below because GoogleTest finds them by
// argument-dependent lookup in folivane::worker, and that lookup does not follow into an unnamed
// namespace.
static bool operator==(const engine_request& a, const engine_request& b) {
    return fields(a) == fields(b);
}

// GoogleTest picks this up when a comparison fails, and PrintToString uses it for the round-trip
// traces. Flags come out as 1 or 0, and the quotes make an empty path or language list visible.
static std::ostream& operator<<(std::ostream& out, const engine_request& r) {
    return out << "{jobs " << r.jobs << ", max_memory_mib " << r.max_memory_mib << ", tables "
               << r.tables << ", ocr " << r.ocr.enabled << " '" << r.ocr.languages << "', progress "
               << r.progress << ", password_on_stdin " << r.password_on_stdin << ", pdf_path '"
               << r.pdf_path << "', path_in_hex " << r.path_in_hex << "}";
}

namespace {

using arguments = std::vector<std::string>;

// Compared in full with the reader's usage_error, so a change to an option's wording in the engine
// has to be repeated here to the letter.
constexpr const char* usage =
    "usage: folivane-extract-engine [--jobs N] [--max-memory MIB] [--tables on|off] "
    "[--ocr auto|off] [--ocr-lang LANGS] [--progress] [--password-on-stdin] "
    "([--] PDF | --path-hex HEX)";

// A request as the extractor makes one: progress always asked for.
engine_request request(const std::string& path) {
    // The other fields keep the defaults of engine_request, which the first written case spells
    // out: one job, tables on, OCR on with "eng".
    engine_request r;
    r.progress = true;
    r.pdf_path = path;
    return r;
}

// The change runs on the local request before it is returned, so it must take its argument by
// reference; a lambda taking it by value would alter a copy and leave the defaults in place.
template <typename Change> engine_request request(const std::string& path, Change change) {
    engine_request r = request(path);
    change(r);
    return r;
}

// The arguments in written are compared as a vector, so their order and number count as much as
// their words.
struct written_case {
    const char* name;
    engine_request request;
    arguments written;
};

// The engine has always been asked in these words and this order: a front end of one version
// may start the engine of another only if they stay so.
TEST(engine_request, is_written_in_the_words_and_order_the_engine_is_asked_in) {
    // Jobs, tables and OCR settings are written even at their defaults, while a memory ceiling of
    // 0 is left out. A plain path follows "--", so "-x.pdf" is not taken for an option. A path in
    // hexadecimal takes two digits a byte and no "--": "caf" gives 636166, then the bytes e9, 7f
    // and ff follow. Bytes from 0x80 up are negative where char is signed, which the last case
    // covers.
    const written_case cases[] = {
        {"the defaults",
         request("a.pdf"),
         {"--jobs", "1", "--tables", "on", "--ocr", "auto", "--ocr-lang", "eng", "--progress", "--",
          "a.pdf"}},
        {"every option",
         request("/home/user/Papers/report 2024.pdf",
                 [](engine_request& r) {
                     // Each value here differs from its default, so an option that the writer
                     // dropped or wrote as a constant would show.
                     r.jobs = 12;
                     r.max_memory_mib = 2048;
                     r.tables = false;
                     r.ocr.enabled = false;
                     r.ocr.languages = "eng+deu+chi_sim";
                     r.password_on_stdin = true;
                 }),
         {"--jobs", "12", "--tables", "off", "--ocr", "off", "--ocr-lang", "eng+deu+chi_sim",
          "--progress", "--max-memory", "2048", "--password-on-stdin", "--",
          "/home/user/Papers/report 2024.pdf"}},
        {"no progress", request("a.pdf", [](engine_request& r) { r.progress = false; }),
         arguments{"--jobs", "1", "--tables", "on", "--ocr", "auto", "--ocr-lang", "eng", "--",
                   "a.pdf"}},
        {"a path that looks like an option",
         request("-x.pdf"),
         {"--jobs", "1", "--tables", "on", "--ocr", "auto", "--ocr-lang", "eng", "--progress", "--",
          "-x.pdf"}},
        {"a path in hexadecimal, lowercase",
         request("Archiv/caf\xe9\x7f\xff.pdf", [](engine_request& r) { r.path_in_hex = true; }),
         {"--jobs", "1", "--tables", "on", "--ocr", "auto", "--ocr-lang", "eng", "--progress",
          "--path-hex", "4172636869762f636166e97fff2e706466"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write_engine_request(c.request), c.written);
    }
}

TEST(engine_request, comes_back_whole_from_what_is_written) {
    // Paths such as "--jobs" and "-" come back because the writer puts "--" before them; bare, the
    // first is an option and the second is refused. An empty path or one with a zero byte cannot
    // be added with path_in_hex set, since the reader refuses both in that form.
    const engine_request cases[] = {
        request("a.pdf"),
        request("a.pdf", [](engine_request& r) { r.progress = false; }),
        request("a.pdf", [](engine_request& r) { r.jobs = 256; }),
        request("a.pdf", [](engine_request& r) { r.max_memory_mib = 1; }),
        request("a.pdf", [](engine_request& r) { r.max_memory_mib = 1L << 30; }),
        request("a.pdf", [](engine_request& r) { r.tables = false; }),
        request("a.pdf", [](engine_request& r) { r.ocr.enabled = false; }),
        request("a.pdf", [](engine_request& r) { r.ocr.languages = "eng+deu+chi_sim"; }),
        request("a.pdf", [](engine_request& r) { r.password_on_stdin = true; }),
        request("/home/user/a folder/résumé-שלום.pdf"),
        request(""),
        request("--"),
        request("--jobs"),
        request("-"),
        request("a.pdf\n--progress"),
        request("caf\xe9.pdf", [](engine_request& r) { r.path_in_hex = true; }),
        request("\x01\xff", [](engine_request& r) { r.path_in_hex = true; }),
        request("--path-hex", [](engine_request& r) { r.path_in_hex = true; }),
        request("b.pdf",
                [](engine_request& r) {
                    r.jobs = 3;
                    r.max_memory_mib = 512;
                    r.tables = false;
                    // Filled by position: enabled first, then languages.
                    r.ocr = {false, "fra"};
                    r.password_on_stdin = true;
                    r.path_in_hex = true;
                }),
    };
    for (const engine_request& c : cases) {
        // These cases have no names, so the trace shows the request itself.
        SCOPED_TRACE(::testing::PrintToString(c));
        const engine_request_reading read = read_engine_request(write_engine_request(c));
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(read.request.has_value()) << read.usage_error;
        EXPECT_EQ(*read.request, c);
        // A request that was read leaves no error text behind.
        EXPECT_EQ(read.usage_error, "");
    }
}

// The request is compared whole, so an expected value must also hold the defaults of options that
// given does not mention.
struct accepted_case {
    const char* name;
    arguments given;
    engine_request request;
};

// Command lines that no extractor writes but the engine has always taken.
TEST(engine_request, reads_what_the_engine_has_always_taken) {
    // Unlike request() above, this leaves progress off, as a command line without --progress does.
    const auto plain = [](const std::string& path) {
        engine_request r;
        r.pdf_path = path;
        return r;
    };
    // Starts from plain(), so a case states just what its options change.
    const auto with = [&plain](const std::string& path, auto change) {
        engine_request r = plain(path);
        change(r);
        return r;
    };
    const accepted_case cases[] = {
        {"the path alone", {"a.pdf"}, plain("a.pdf")},
        {"an empty path", {""}, plain("")},
        {"options after the path",
         {"a.pdf", "--jobs", "2", "--progress"},
         with("a.pdf",
              [](engine_request& r) {
                  // A path does not end the options: both of these are given after it.
                  r.jobs = 2;
                  r.progress = true;
              })},
        {"the last of an option counts",
         {"--jobs", "3", "--ocr", "off", "--jobs", "5", "--ocr", "auto", "--tables", "off", "a.pdf",
          "--tables", "on", "--max-memory", "9", "--max-memory", "10"},
         with("a.pdf",
              [](engine_request& r) {
                  // Jobs go from 3 to 5 and memory from 9 to 10. OCR goes off and back to auto,
                  // and tables off and back on, so those two end at their defaults and need no
                  // line here.
                  r.jobs = 5;
                  r.max_memory_mib = 10;
              })},
        {"options given twice",
         {"--progress", "--password-on-stdin", "--progress", "--password-on-stdin", "a.pdf"},
         with("a.pdf",
              [](engine_request& r) {
                  // Repeating a flag leaves it set; it does not switch it back.
                  r.progress = true;
                  r.password_on_stdin = true;
              })},
        {"the bounds of the numbers",
         {"--jobs", "256", "--max-memory", "1073741824", "a.pdf"},
         with("a.pdf",
              [](engine_request& r) {
                  // The largest values taken: 256 jobs and 1L << 30, which is 1073741824. The
                  // refusals below try one more of each, 257 and 1073741825.
                  r.jobs = 256;
                  r.max_memory_mib = 1L << 30;
              })},
        {"the end of options before a path like an option", {"--", "--jobs"}, plain("--jobs")},
        {"a second end of options is the path", {"--", "--"}, plain("--")},
        {"the end of options after the path", {"a.pdf", "--"}, plain("a.pdf")},
        {"hexadecimal in capitals",
         {"--path-hex", "4A4b"},
         with("JK", [](engine_request& r) { r.path_in_hex = true; })},
        {"options after a path in hexadecimal",
         {"--path-hex", "41", "--ocr-lang", "deu"},
         with("A",
              [](engine_request& r) {
                  // The path is expected decoded, 41 being "A", while the flag still records how
                  // it was given.
                  r.path_in_hex = true;
                  r.ocr.languages = "deu";
              })},
        {"the end of options after a path in hexadecimal",
         {"--path-hex", "41", "--"},
         with("A", [](engine_request& r) { r.path_in_hex = true; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const engine_request_reading read = read_engine_request(c.given);
        ASSERT_TRUE(read.request.has_value()) << read.usage_error;
        EXPECT_EQ(*read.request, c.request);
    }
}

// says points to text that the case does not own, so that text must outlive the table.
struct refused_case {
    const char* name;
    arguments given;
    const char* says;
};

TEST(engine_request, refuses_what_the_engine_has_always_refused_in_the_same_words) {
    // Named strings, because the table keeps their c_str() pointers; a temporary there would leave
    // them dangling before the loop reads them.
    const std::string jobs = "option '--jobs' needs a number";
    const std::string memory = "option '--max-memory' needs a number";
    // A bad or absent number names its option, and the other refusals give the usage text. Numbers
    // must be bare digits, so "+2", " 2" and "2G" fail. In hexadecimal, "414" fails for its odd
    // length, while "zz", "-1" and "0x41" have an even length and fail for their characters.
    // "4100" is well formed but decodes to a path with a zero byte.
    const refused_case cases[] = {
        {"nothing", {}, usage},
        {"no path", {"--jobs", "2", "--progress"}, usage},
        {"only the end of options", {"--"}, usage},
        {"a second path", {"a.pdf", "b.pdf"}, usage},
        {"an option after the end of options and a path", {"--", "a.pdf", "--jobs", "2"}, usage},
        {"an unknown option", {"--unknown", "a.pdf"}, usage},
        {"a dash alone", {"-", "a.pdf"}, usage},
        {"serving is no request", {"--serve", "3"}, usage},
        {"jobs without a number", {"--jobs"}, jobs.c_str()},
        {"jobs with a path for a number", {"--jobs", "a.pdf"}, jobs.c_str()},
        {"no jobs", {"--jobs", "0", "a.pdf"}, jobs.c_str()},
        {"too many jobs", {"--jobs", "257", "a.pdf"}, jobs.c_str()},
        {"jobs with a sign", {"--jobs", "+2", "a.pdf"}, jobs.c_str()},
        {"jobs with a space", {"--jobs", " 2", "a.pdf"}, jobs.c_str()},
        {"jobs below zero", {"--jobs", "-1", "a.pdf"}, jobs.c_str()},
        {"jobs too large for any number",
         {"--jobs", "99999999999999999999", "a.pdf"},
         jobs.c_str()},
        {"jobs after the path", {"a.pdf", "--jobs", "x"}, jobs.c_str()},
        {"a memory ceiling without a number", {"--max-memory"}, memory.c_str()},
        {"no memory", {"--max-memory", "0", "a.pdf"}, memory.c_str()},
        {"more memory than the ceiling may be",
         {"--max-memory", "1073741825", "a.pdf"},
         memory.c_str()},
        {"a memory ceiling in words", {"--max-memory", "2G", "a.pdf"}, memory.c_str()},
        {"OCR neither auto nor off", {"--ocr", "on", "a.pdf"}, usage},
        {"OCR without a value", {"a.pdf", "--ocr"}, usage},
        {"tables neither on nor off", {"--tables", "yes", "a.pdf"}, usage},
        {"tables in capitals", {"--tables", "ON", "a.pdf"}, usage},
        {"tables without a value", {"a.pdf", "--tables"}, usage},
        {"OCR languages that could name a path", {"--ocr-lang", "../eng", "a.pdf"}, usage},
        {"no OCR languages", {"--ocr-lang", "", "a.pdf"}, usage},
        {"OCR languages with an empty name", {"--ocr-lang", "eng++deu", "a.pdf"}, usage},
        {"OCR languages without a value", {"a.pdf", "--ocr-lang"}, usage},
        {"hexadecimal without a value", {"--path-hex"}, usage},
        {"empty hexadecimal", {"--path-hex", ""}, usage},
        {"half a byte of hexadecimal", {"--path-hex", "414"}, usage},
        {"no hexadecimal digits", {"--path-hex", "zz"}, usage},
        {"a sign in hexadecimal", {"--path-hex", "-1"}, usage},
        {"a prefix in hexadecimal", {"--path-hex", "0x41"}, usage},
        {"a zero byte in the path", {"--path-hex", "4100"}, usage},
        {"hexadecimal after a path", {"a.pdf", "--path-hex", "41"}, usage},
        {"a path after a path in hexadecimal", {"--path-hex", "41", "b.pdf"}, usage},
        {"two paths in hexadecimal", {"--path-hex", "41", "--path-hex", "42"}, usage},
        {"hexadecimal after the end of options", {"--", "--path-hex", "41"}, usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const engine_request_reading read = read_engine_request(c.given);
        // Nothing is dereferenced after this, so a failure need not stop the remaining cases.
        EXPECT_FALSE(read.request.has_value());
        // Compares the characters, not the pointers, so the wording must match exactly.
        EXPECT_EQ(read.usage_error, c.says);
    }
}

} // namespace
} // namespace folivane::worker
