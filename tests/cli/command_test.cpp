/*
 * Passes argument lists to run_convert_command within the test process and checks the status it
 * returns, what it writes to its two streams and the text files it leaves in a temporary folder.
 * The tests get there through run(), which swaps both streams for string buffers. Several walk a
 * table of cases: the options of a case are joined with a fixed output folder and fixture, and the
 * expected result stands in the same table row. The last test starts the built executable through
 * a shell instead, because the exit status and the default output folder show there as a user
 * meets them.
 */
#include "cli/command.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace folivane::cli {
namespace {

using folivane::testing::slurp;
using folivane::testing::temp_dir;

// Messages are compared with paths built from this prefix, so the command has to print input paths
// exactly as they were given to it.
const std::string fixtures = FOLIVANE_FIXTURES;

struct command_run {
    // Starts at -1 so that a result nobody filled in cannot pass for the 0 of a successful run.
    int status = -1;
    std::string out;
    std::string err;
};

// The arguments begin after the program name, so an empty list stands for a call with no arguments
// at all. The streams are kept apart because the tests check which of the two a message went to.
command_run run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    command_run result;
    result.status = run_convert_command(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

TEST(folivane_convert, converts_into_the_output_folder_with_a_console_line_each) {
    // One folder serves all the runs of this test, so from the second run on hello.txt is already
    // there and has to be replaced without complaint.
    temp_dir dir;
    const std::string a = fixtures + "/hello.pdf";
    const std::string b = fixtures + "/two-empty-pages.pdf";
    for (const auto& flag : {std::string("-o"), std::string("--output-dir")}) {
        const auto result = run({flag, dir.str(), a, b});
        EXPECT_EQ(result.status, all_converted);
        // The whole stream is compared: one line for each file, in the order of the arguments, and
        // nothing before or after.
        EXPECT_EQ(result.out, "Converted " + a + " to " + (dir / "hello.txt") + "\nConverted " + b +
                                  " to " + (dir / "two-empty-pages.txt") + "\n");
        EXPECT_EQ(result.err, "");
    }
    // Every page opens with a blank line and its heading. An empty page adds nothing more, so two
    // empty pages give just the two headings.
    EXPECT_EQ(slurp(dir / "two-empty-pages.txt"), "\n--- Page 1 ---\n\n--- Page 2 ---\n");
    EXPECT_EQ(run({"--output-dir=" + dir.str(), a}).status, all_converted);
    EXPECT_EQ(run({"--jobs", "3", "-o", dir.str(), a}).status, all_converted);
    EXPECT_EQ(run({"--timeout", "30", "--max-memory", "512", "-o", dir.str(), a}).status,
              all_converted);
}

TEST(folivane_convert, takes_option_values_attached_as_well) {
    const std::string pdf = fixtures + "/hello.pdf";
    // Covers a short option with its digits joined on (-j1) and long options with an equals sign.
    // With the two spellings of the folder option below, that makes four runs.
    const std::vector<std::vector<std::string>> forms = {
        {"-j1", "--timeout=30", "--max-memory=512"},
        {"--jobs=3"},
    };
    for (const auto& options : forms) {
        for (const bool long_folder : {false, true}) {
            // A new folder for each run, so that entries() lists what this run alone left behind:
            // the text file and no temporary one.
            temp_dir dir;
            std::vector<std::string> args = options;
            args.push_back(long_folder ? "--output-dir=" + dir.str() : "-o" + dir.str());
            args.push_back(pdf);
            const auto result = run(args);
            EXPECT_EQ(result.status, all_converted) << result.err;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"hello.txt"});
        }
    }
    // The value is checked the same way whichever form carries it.
    const auto bad = run({"--jobs=0", "-o", ".", pdf});
    EXPECT_EQ(bad.status, usage_error);
    // The message names the option without its value: '--jobs', not '--jobs=0'.
    EXPECT_NE(bad.err.find("option '--jobs' needs a number from 1 to 256"), std::string::npos)
        << bad.err;
}

TEST(folivane_convert, reports_each_failure_on_stderr_and_converts_the_rest) {
    temp_dir dir;
    const std::string bad = fixtures + "/not-a-pdf.pdf";
    const std::string good = fixtures + "/hello.pdf";
    // The bad file comes first, so the good one is converted only if the batch goes on after a
    // failure.
    const auto result = run({"-o", dir.str(), bad, good});
    EXPECT_EQ(result.status, some_failed);
    EXPECT_EQ(result.out, "Converted " + good + " to " + (dir / "hello.txt") + "\n");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // reason after the colon is left open here.
    EXPECT_EQ(result.err.rfind("Error converting " + bad + ": ", 0), 0u) << result.err;
    // One line break in all: a failure takes a single line, whatever the reader had to say about
    // it, and the good file adds none.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    // The failed input must not leave an empty or partial text file either.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"hello.txt"});
}

TEST(folivane_convert, rejects_bad_usage_with_status_two) {
    struct case_ {
        std::vector<std::string> args;
        // A part of the message, looked for anywhere in standard error.
        std::string says;
    };
    // The numbers sit where a loose parser would slip: 0 is just below the range, "2x" must not be
    // read as 2, and "-5" is taken as the value of --max-memory, not as another option. An option
    // at the end of the line with no value gets the same message as one with a bad value. The last
    // cases name a real PDF, so a check made too late would show as a "Converted" line.
    const case_ cases[] = {
        {{}, "Please select at least one PDF file.\nTry 'folivane-convert --help'.\n"},
        {{"-o", "/tmp"}, "Please select at least one PDF file.\nTry 'folivane-convert --help'.\n"},
        {{"-o", "", "a.pdf"}, "Please select a directory to save the text files."},
        {{"--frobnicate", "a.pdf"}, "unknown option '--frobnicate'"},
        {{"a.pdf", "-o"}, "option '-o' needs a folder"},
        {{"--jobs", "0", "a.pdf"}, "option '--jobs' needs a number from 1 to 256"},
        {{"-j", "2x", "a.pdf"}, "option '-j' needs a number from 1 to 256"},
        {{"a.pdf", "-j"}, "option '-j' needs a number from 1 to 256"},
        {{"--timeout", "0", "a.pdf"}, "option '--timeout' needs a number from 1 to 86400"},
        {{"a.pdf", "--timeout"}, "option '--timeout' needs a number from 1 to 86400"},
        {{"--max-memory", "-5", "a.pdf"},
         "option '--max-memory' needs a number from 256 to 1048576"},
        {{"--max-memory", "2G", "a.pdf"},
         "option '--max-memory' needs a number from 256 to 1048576"},
        // Less than a small PDF needs: refused, not 18 files failed out of 58.
        {{"--max-memory", "64", "a.pdf"},
         "option '--max-memory' needs a number from 256 to 1048576"},
        {{"--ocr", "on", "a.pdf"}, "option '--ocr' needs auto or off"},
        {{"--tables", "yes", "a.pdf"}, "option '--tables' needs on or off"},
        {{"a.pdf", "--ocr"}, "option '--ocr' needs auto or off"},
        {{"a.pdf", "--ocr-lang"}, "option '--ocr-lang' needs language names such as"},
        {{"--ocr-lang", "../../tmp/x", "a.pdf"},
         "option '--ocr-lang' needs language names such as eng or eng+deu"},
        {{"--ocr-lang=eng+", "a.pdf"}, "option '--ocr-lang' needs language names such as"},
        {{"--ocr-lang", "eng+xqz", "a.pdf"},
         "the OCR language data for 'xqz' is not installed (Debian package tesseract-ocr-xqz)"},
        {{"a.pdf", "--password-file"}, "option '--password-file' needs a file"},
        // Refused before any file is converted, not found out at the first locked one.
        {{"--password-file", "/nonexistent/pw", fixtures + "/hello.pdf"},
         "cannot read the password file /nonexistent/pw: No such file or directory"},
        {{"--password-file=/", fixtures + "/hello.pdf"},
         "cannot read the password file /: Is a directory"},
        // A device that never ends is read no further than the longest password.
        {{"--password-file=/dev/zero", fixtures + "/hello.pdf"},
         "cannot read the password file /dev/zero: its first line is longer than 4096 bytes"},
        {{"--password-file=/dev/null", fixtures + "/hello.pdf"},
         "cannot read the password file /dev/null: its first line is empty"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.args);
        EXPECT_EQ(result.status, usage_error);
        // Anything on standard output would mean that work began before the arguments were
        // refused.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

// The first line of the password file opens every locked PDF it is the password of; a file that
// needs none is converted as ever, and a wrong password says so without showing it.
TEST(folivane_convert, tries_the_first_line_of_the_password_file_on_locked_pdfs) {
    temp_dir dir;
    const std::string locked = fixtures + "/user-password.pdf"; // user password "baz"
    // Opens without a password, so it is the control: it has to be converted even when the
    // password given is wrong for the other file.
    const std::string owner_only = fixtures + "/owner-password-only.pdf";
    // A wrong password fails the locked file alone and the batch ends with some_failed; a refused
    // password file is a usage error and no file is converted.
    enum class outcome { opens, wrong, refused };
    struct case_ {
        const char* name;
        std::string file_text;
        outcome result;
    };
    // The limit of 4096 bytes includes the last one and does not count the line break: 4096
    // letters and "\r\n" are tried and found wrong, while one letter more, 4097, is refused.
    const std::string longest(4096, 'p');
    // Every carriage return at the end of the line goes, not just one, and so does a leading
    // byte-order mark. That mark is a literal of its own because the "ba" of "baz" would otherwise
    // be read as more hex digits of the last escape. In the case "wrong" the first line merely
    // begins with the right password and the second line is exactly it: neither may open the file.
    const case_ cases[] = {
        {"line feed", "baz\nnot this line\n", outcome::opens},
        {"carriage return and line feed", "baz\r\n", outcome::opens},
        {"saved twice in text mode", "baz\r\r\n", outcome::opens},
        {"a byte-order mark first",
         "\xEF\xBB\xBF"
         "baz\r\n",
         outcome::opens},
        {"no line break", "baz", outcome::opens},
        {"wrong", "bazooka\nbaz\n", outcome::wrong},
        {"the longest taken", longest + "\r\nbaz\n", outcome::wrong},
        // Refused before anything is converted: nothing is tried in silence.
        {"longer than any password", longest + "p\nbaz\n", outcome::refused},
        {"empty", "", outcome::refused},
        {"an empty first line", "\nbaz\n", outcome::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string password_file = dir / "password";
        folivane::testing::spit(password_file, c.file_text);
        const std::string out = dir / "out";
        // Texts left by the case before would upset the checks for files that must or must not
        // exist. On the first pass there is no folder yet, which remove_all does not treat as an
        // error.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        const auto result = run({"--password-file", password_file, "-o", out, locked, owner_only});
        if (c.result == outcome::refused) {
            EXPECT_EQ(result.status, usage_error);
            // Stops before the reason, since the refused cases differ there: the line is too long
            // or it is empty.
            EXPECT_EQ(result.err.rfind("folivane-convert: cannot read the password file " +
                                           password_file + ": its first line is ",
                                       0),
                      0u)
                << result.err;
            // Even the PDF that needs no password must not have been converted.
            EXPECT_FALSE(std::filesystem::exists(out + "/owner-password-only.txt"));
            continue;
        }
        const bool opens = c.result == outcome::opens;
        EXPECT_EQ(result.status, opens ? all_converted : some_failed);
        if (opens) {
            EXPECT_EQ(slurp(out + "/user-password.txt"), "\n--- Page 1 ---\nSecret!\n\n");
            EXPECT_EQ(result.err, "");
        } else {
            // Comparing the whole stream also shows that the password is not repeated in it and
            // that the other PDF caused no message.
            EXPECT_EQ(result.err, "Error converting " + locked +
                                      ": the password given does not open the document\n");
        }
        EXPECT_TRUE(std::filesystem::exists(out + "/owner-password-only.txt"));
    }
}

TEST(folivane_convert, takes_names_after_double_dash_as_files) {
    temp_dir dir;
    // Without the double dash this would be read as -o with the folder ".pdf" attached. The name
    // stands for no existing file, so a failed conversion, not a usage error, shows that it was
    // taken as an input.
    const auto result = run({"-o", dir.str(), "--", "-o.pdf"});
    EXPECT_EQ(result.status, some_failed);
    EXPECT_EQ(result.err.rfind("Error converting -o.pdf: ", 0), 0u) << result.err;
}

TEST(folivane_convert, documents_itself) {
    const auto help = run({"--help"});
    // Asking for help succeeds without any PDF, although an empty argument list is a usage error,
    // and the text goes to standard output.
    EXPECT_EQ(help.status, all_converted);
    for (const char* topic : {"--output-dir",
                              "--timeout",
                              "--max-memory",
                              "Exit status",
                              "Error converting",
                              "Converted ",
                              "--recursive",
                              "--files-from",
                              "--null",
                              "--update",
                              "--shard",
                              "--report",
                              "--progress",
                              "--quiet",
                              "input_base64",
                              "3  could not start",
                              "--ocr",
                              "--ocr-lang",
                              "--tables",
                              "--password-file"}) {
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    }
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, all_converted);
    // The version number that follows is left open, so a new release does not break the test.
    EXPECT_EQ(version.out.rfind("folivane-convert ", 0), 0u);
    EXPECT_NE(version.out.find("License GPL-3.0-or-later"), std::string::npos) << version.out;
}

TEST(folivane_convert, writes_tables_by_rows_unless_told_not_to) {
    const std::string pdf = fixtures + "/ruled-table.pdf";
    // The first entry spells out its type because the loop takes its element type from it; the
    // nested braces of the other two have none of their own.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--tables", "on"}, {"--tables=off"}}) {
        temp_dir dir;
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", dir.str(), pdf});
        const auto result = run(args);
        EXPECT_EQ(result.status, all_converted) << result.err;
        // The empty list is tested first because back() needs an element. No options and "on" both
        // expect rows; "--tables=off" is one string, differs from "on" and so expects none.
        const bool by_rows = options.empty() || options.back() == "on";
        // A table row is one line with tabs between its cells. With tables off this very line must
        // be absent, so the comparison works in both directions.
        EXPECT_EQ(slurp(dir / "ruled-table.txt").find("Pencils\t12\t0.50\t6.00\n") !=
                      std::string::npos,
                  by_rows);
    }
}

TEST(folivane_convert, reads_scans_by_ocr_unless_told_not_to) {
    const std::string scan = fixtures + "/scanned-letter.pdf";
    struct case_ {
        std::vector<std::string> options;
        bool read;
    };
    const case_ cases[] = {
        {{}, true},
        {{"--ocr", "auto"}, true},
        {{"--ocr=auto", "--ocr-lang", "eng"}, true},
        {{"--ocr", "off"}, false},
        // Off needs no language data, so an unknown language is no problem then.
        {{"--ocr=off", "--ocr-lang=xqz"}, false},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", dir.str(), scan});
        const auto result = run(args);
        EXPECT_EQ(result.status, all_converted) << result.err;
        // A scan that is read well gives no note, and a scan left unread gives no warning.
        EXPECT_EQ(result.err, "");
        const std::string text = slurp(dir / "scanned-letter.txt");
        EXPECT_EQ(text.find("Thank you for your order of the twelfth of March.") !=
                      std::string::npos,
                  c.read)
            << text;
        if (!c.read) {
            // With OCR off a scanned page has no text, so the heading is all there is; the file
            // still counts as converted.
            EXPECT_EQ(text, "\n--- Page 1 ---\n");
        }
    }
}

TEST(folivane_convert, notes_a_kept_text_layer_whose_picture_holds_more) {
    temp_dir dir;
    const std::string stamped = fixtures + "/stamped-scan.pdf";
    const auto result = run({"-o", dir.str(), stamped});
    // A note goes to standard error but is no failure: the status stays 0.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "Note on " + stamped +
                              ": page 5 keeps its text layer; OCR read more in its picture but "
                              "not the layer's own words, so the text of the picture is not in "
                              "the output\n");
}

TEST(folivane_convert, notes_low_confidence_pages_in_the_order_of_the_files) {
    temp_dir dir;
    const std::string mirrored = fixtures + "/mirrored-scan.pdf";
    const std::string bad = fixtures + "/not-a-pdf.pdf";
    const std::string good = fixtures + "/hello.pdf";
    // Another file with the same pages (the same file again would be read once).
    const std::string again = dir / "again.pdf";
    std::filesystem::copy_file(mirrored, again);
    // With three jobs the files may finish in any order, yet both streams must keep the order of
    // the arguments, just as with one job.
    for (const char* jobs : {"1", "3"}) {
        const auto result = run({"-j", jobs, "-o", dir.str(), bad, mirrored, good, again});
        EXPECT_EQ(result.status, some_failed);
        const auto lines = [](const std::string& text) {
            std::vector<std::string> found;
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) {
                found.push_back(line);
            }
            return found;
        }(result.err);
        // Stops the test here if the count is off, because the lines are read by index below.
        ASSERT_EQ(lines.size(), 3u) << result.err;
        EXPECT_EQ(lines[0].rfind("Error converting " + bad + ": ", 0), 0u) << lines[0];
        for (const auto& [i, scan] : {std::pair{1u, mirrored}, std::pair{2u, again}}) {
            EXPECT_EQ(lines[i].rfind(
                          "Note on " + scan + ": page 1 was read by OCR with low confidence (", 0),
                      0u)
                << lines[i];
        }
        // The scans with a note are listed as converted all the same; the bad file alone is
        // missing.
        EXPECT_EQ(result.out, "Converted " + mirrored + " to " + (dir / "mirrored-scan.txt") +
                                  "\nConverted " + good + " to " + (dir / "hello.txt") +
                                  "\nConverted " + again + " to " + (dir / "again.txt") + "\n");
    }
}

// A failure says what the user can do about it.
TEST(folivane_convert, failures_say_what_to_do) {
    temp_dir dir;
    const std::string locked = fixtures + "/user-password.pdf";
    const std::string damaged = fixtures + "/not-a-pdf.pdf";
    const std::string list = dir / "written-on-windows.txt";
    // The carriage returns belong to the line ends. Left on the names, they would make both files
    // impossible to find.
    folivane::testing::spit(list, fixtures + "/hello.pdf\r\n" + fixtures + "/ligatures.pdf\r\n");
    struct case_ {
        const char* name;
        std::vector<std::string> args;
        std::string err; // the whole of standard error
    };
    const case_ cases[] = {
        {"a folder without -r",
         {fixtures},
         "Error converting " + fixtures + ": cannot read '" + fixtures +
             "': Is a directory (a folder: add -r to convert the PDFs below it)\n"},
        {"a locked PDF without a password file",
         {locked},
         "Error converting " + locked +
             ": the document is protected by a password and cannot be opened without it (give "
             "it with --password-file FILE)\n"},
        {"the reader's words after a plain reason",
         {damaged},
         "Error converting " + damaged +
             ": the file is damaged or is not a PDF: Couldn't read xref table\n"},
        {"a list with Windows line ends", {"--files-from", list}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder "out" is not made here, so the command has to create it.
        std::vector<std::string> args{"-o", dir / "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run(args);
        EXPECT_EQ(result.err, c.err);
        // The expected status follows from the expected messages: none at all means that every
        // file was converted.
        EXPECT_EQ(result.status, c.err.empty() ? all_converted : some_failed);
    }
    // The heading with its two line breaks is 16 characters long. It shows that the second and
    // last name in the list was read too.
    EXPECT_EQ(slurp(dir / "out/ligatures.txt").substr(0, 16), "\n--- Page 1 ---\n");
}

#ifndef _WIN32
// The real executable: exit status and streams as a shell sees them, default folder included.
TEST(folivane_convert_executable, writes_to_the_current_folder_by_default) {
    temp_dir dir;
    // The shell changes folder first and no -o is given, so the text must land in the temporary
    // folder. The path of the executable therefore has to hold from there as well.
    const std::string command = "cd '" + dir.str() + "' && '" FOLIVANE_CONVERT_EXE "' '" +
                                fixtures + "/hello.pdf' '" + fixtures +
                                "/not-a-pdf.pdf' 2>err.log >out.log";
    const int status = std::system(command.c_str());
    // std::system returns a wait status here, and WEXITSTATUS has a meaning only if the shell
    // ended by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The default folder shows in the console line as "./".
    EXPECT_EQ(slurp(dir / "out.log"), "Converted " + fixtures + "/hello.pdf to ./hello.txt\n");
    EXPECT_EQ(slurp(dir / "err.log").rfind("Error converting " + fixtures + "/not-a-pdf.pdf: ", 0),
              0u);
    EXPECT_EQ(slurp(dir / "hello.txt"), "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
}
#endif

} // namespace
} // namespace folivane::cli
