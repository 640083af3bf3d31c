#include "cli/command.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace folivane::cli {
namespace {

using folivane::testing::slurp;
using folivane::testing::temp_dir;

const std::string fixtures = FOLIVANE_FIXTURES;

struct command_run {
    int status = -1;
    std::string out;
    std::string err;
};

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
    temp_dir dir;
    const std::string a = fixtures + "/hello.pdf";
    const std::string b = fixtures + "/two-empty-pages.pdf";
    for (const auto& flag : {std::string("-o"), std::string("--output-dir")}) {
        const auto result = run({flag, dir.str(), a, b});
        EXPECT_EQ(result.status, all_converted);
        EXPECT_EQ(result.out, "Converted " + a + " to " + (dir / "hello.txt") + "\nConverted " +
                                  b + " to " + (dir / "two-empty-pages.txt") + "\n");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(slurp(dir / "two-empty-pages.txt"), "\n--- Page 1 ---\n\n--- Page 2 ---\n");
    EXPECT_EQ(run({"--output-dir=" + dir.str(), a}).status, all_converted);
    EXPECT_EQ(run({"--jobs", "3", "-o", dir.str(), a}).status, all_converted);
    EXPECT_EQ(run({"--timeout", "30", "--max-memory", "512", "-o", dir.str(), a}).status,
              all_converted);
}

TEST(folivane_convert, takes_option_values_attached_as_well) {
    const std::string pdf = fixtures + "/hello.pdf";
    const std::vector<std::vector<std::string>> forms = {
        {"-j1", "--timeout=30", "--max-memory=512"},
        {"--jobs=3"},
    };
    for (const auto& options : forms) {
        for (const bool long_folder : {false, true}) {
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
    EXPECT_NE(bad.err.find("option '--jobs' needs a number from 1 to 256"), std::string::npos)
        << bad.err;
}

TEST(folivane_convert, reports_each_failure_on_stderr_and_converts_the_rest) {
    temp_dir dir;
    const std::string bad = fixtures + "/not-a-pdf.pdf";
    const std::string good = fixtures + "/hello.pdf";
    const auto result = run({"-o", dir.str(), bad, good});
    EXPECT_EQ(result.status, some_failed);
    EXPECT_EQ(result.out, "Converted " + good + " to " + (dir / "hello.txt") + "\n");
    EXPECT_EQ(result.err.rfind("Error converting " + bad + ": ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"hello.txt"});
}

TEST(folivane_convert, rejects_bad_usage_with_status_two) {
    struct case_ {
        std::vector<std::string> args;
        std::string says;
    };
    const case_ cases[] = {
        {{}, "Please select at least one PDF file."},
        {{"-o", "/tmp"}, "Please select at least one PDF file."},
        {{"-o", "", "a.pdf"}, "Please select a directory to save the text files."},
        {{"--frobnicate", "a.pdf"}, "unknown option '--frobnicate'"},
        {{"a.pdf", "-o"}, "option '-o' needs a folder"},
        {{"--jobs", "0", "a.pdf"}, "option '--jobs' needs a number from 1 to 256"},
        {{"-j", "2x", "a.pdf"}, "option '-j' needs a number from 1 to 256"},
        {{"a.pdf", "-j"}, "option '-j' needs a number from 1 to 256"},
        {{"--timeout", "0", "a.pdf"}, "option '--timeout' needs a number from 1 to 86400"},
        {{"a.pdf", "--timeout"}, "option '--timeout' needs a number from 1 to 86400"},
        {{"--max-memory", "-5", "a.pdf"}, "option '--max-memory' needs a number from 1 to 1048576"},
        {{"--max-memory", "2G", "a.pdf"}, "option '--max-memory' needs a number from 1 to 1048576"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.args);
        EXPECT_EQ(result.status, usage_error);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

TEST(folivane_convert, takes_names_after_double_dash_as_files) {
    temp_dir dir;
    const auto result = run({"-o", dir.str(), "--", "-o.pdf"});
    EXPECT_EQ(result.status, some_failed);
    EXPECT_EQ(result.err.rfind("Error converting -o.pdf: ", 0), 0u) << result.err;
}

TEST(folivane_convert, documents_itself) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, all_converted);
    for (const char* topic :
         {"--output-dir", "--timeout", "--max-memory", "Exit status", "Error converting",
          "Converted ", "--recursive", "--files-from", "--null", "--update", "--shard", "--report",
          "--progress", "--quiet", "input_base64", "3  could not start"}) {
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    }
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, all_converted);
    EXPECT_EQ(version.out.rfind("folivane-convert ", 0), 0u);
}

#ifndef _WIN32
// The real executable: exit status and streams as a shell sees them, default folder included.
TEST(folivane_convert_executable, writes_to_the_current_folder_by_default) {
    temp_dir dir;
    const std::string command = "cd '" + dir.str() + "' && '" FOLIVANE_CONVERT_EXE "' '" +
                                fixtures + "/hello.pdf' '" + fixtures +
                                "/not-a-pdf.pdf' 2>err.log >out.log";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(slurp(dir / "out.log"),
              "Converted " + fixtures + "/hello.pdf to ./hello.txt\n");
    EXPECT_EQ(slurp(dir / "err.log").rfind("Error converting " + fixtures + "/not-a-pdf.pdf: ", 0),
              0u);
    EXPECT_EQ(slurp(dir / "hello.txt"), "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
}
#endif

} // namespace
} // namespace folivane::cli
