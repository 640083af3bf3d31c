// Faults around the files, through the folivane-convert executable: each failed file gets one
// clear error line, no existing output changes, no temporary file stays behind, and the batch
// goes on with the next file.
//
// File modes do not stop root, so when the tests run as root every run here drops to the user
// "nobody" first; the read-only folder and the unreadable input are then refused for real.

#include "process_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace folivane::testing {
namespace {

namespace fs = std::filesystem;

const std::string fixtures = FOLIVANE_FIXTURES;

struct scenario {
    std::string out_dir;
    std::vector<std::string> inputs;          // the batch, in order
    std::map<std::string, std::string> fails; // failing input -> part of its message
    std::vector<std::string> options;
    long file_size_limit = 0;
};

struct fault_case {
    const char* name;
    // Prepares the run in folder run, whose "out" folder exists and is writable by anyone.
    std::function<scenario(const temp_dir& run)> prepare;
};

std::string copy_fixture(const temp_dir& run, const std::string& name) {
    const std::string copy = run / name;
    fs::copy_file(fixtures + "/" + name, copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    return copy;
}

std::string output_of(const std::string& out_dir, const std::string& input) {
    return out_dir + "/" + fs::path(input).stem().string() + ".txt";
}

const fault_case fault_cases[] = {
    {"the disk is full (a file size limit of 4096 bytes)",
     [](const temp_dir& run) {
         const std::string big = copy_fixture(run, "forty-pages.pdf"); // 11 kB of text
         return scenario{run / "out",
                         {big, copy_fixture(run, "hello.pdf")},
                         {{big, "File too large"}},
                         {},
                         4096};
     }},
    {"the output folder is read-only",
     [](const temp_dir& run) {
         const std::string a = copy_fixture(run, "hello.pdf");
         const std::string b = copy_fixture(run, "twelve-pages.pdf");
         return scenario{
             run / "out", {a, b}, {{a, "Permission denied"}, {b, "Permission denied"}}, {}, 0};
     }},
    {"an input was deleted after it was chosen",
     [](const temp_dir& run) {
         const std::string gone = run / "gone.pdf";
         return scenario{run / "out",
                         {gone, copy_fixture(run, "hello.pdf")},
                         {{gone, "cannot open '" + gone + "': No such file or directory"}},
                         {},
                         0};
     }},
    {"an input was made unreadable after it was chosen",
     [](const temp_dir& run) {
         const std::string secret = copy_fixture(run, "twelve-pages.pdf");
         fs::permissions(secret, fs::perms::none);
         return scenario{run / "out",
                         {secret, copy_fixture(run, "hello.pdf")},
                         {{secret, "cannot open '" + secret + "': Permission denied"}},
                         {},
                         0};
     }},
    {"an input is a folder",
     [](const temp_dir& run) {
         const std::string folder = run / "folder.pdf";
         fs::create_directory(folder);
         return scenario{run / "out",
                         {folder, copy_fixture(run, "hello.pdf")},
                         {{folder, "cannot read '" + folder + "': Is a directory"}},
                         {},
                         0};
     }},
    {"an input is a named pipe without a writer",
     [](const temp_dir& run) {
         const std::string pipe = run / "pipe.pdf";
         EXPECT_EQ(mkfifo(pipe.c_str(), 0666), 0);
         // A worker stuck on the pipe would be stopped after 30 s and say so, not hang the test.
         return scenario{run / "out",
                         {pipe, copy_fixture(run, "hello.pdf")},
                         {{pipe, "cannot read '" + pipe + "': not a regular file"}},
                         {"--timeout", "30"},
                         0};
     }},
    {"an input is a device",
     [](const temp_dir& run) {
         return scenario{run / "out",
                         {"/dev/zero", copy_fixture(run, "hello.pdf")},
                         {{"/dev/zero", "cannot read '/dev/zero': not a regular file"}},
                         {"--timeout", "30"},
                         0};
     }},
};

TEST(file_faults, each_fails_its_file_alone_and_keeps_existing_output) {
    const program_folder programs(FOLIVANE_CONVERT_EXE, FOLIVANE_EXTRACT_EXE, FOLIVANE_ENGINE_EXE);
    const std::string hello_text = "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n";
    for (const auto& c : fault_cases) {
        SCOPED_TRACE(c.name);
        temp_dir run;
        open_to_everyone(run.path());
        fs::create_directory(run.path() / "out");
        open_to_everyone(run.path() / "out");

        const scenario s = c.prepare(run);
        const bool out_exists = fs::exists(s.out_dir);
        // An earlier text for every file that will fail, where the folder exists.
        std::map<std::string, std::string> existing;
        if (out_exists) {
            for (const auto& [input, says] : s.fails) {
                const std::string output = output_of(s.out_dir, input);
                existing[output] = "an earlier text of " + input + "\n";
                spit(output, existing[output]);
            }
        }
        if (std::string(c.name) == "the output folder is read-only") {
            fs::permissions(s.out_dir, fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
        }

        std::vector<std::string> args = s.options;
        args.insert(args.end(), {"-o", s.out_dir});
        args.insert(args.end(), s.inputs.begin(), s.inputs.end());
        run_options options;
        options.file_size_limit = s.file_size_limit;
        options.drop_root = true;
        const auto result = run_process(programs.convert(), args, options);

        std::string expected_err;
        std::string expected_out;
        for (const auto& input : s.inputs) {
            if (s.fails.count(input) == 0) {
                expected_out += "Converted " + input + " to " + output_of(s.out_dir, input) + "\n";
            }
        }
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, expected_out);
        const auto errors = process_result::lines(result.err);
        ASSERT_EQ(errors.size(), s.fails.size()) << result.err;
        size_t line = 0;
        for (const auto& input : s.inputs) {
            if (s.fails.count(input) == 0) {
                continue;
            }
            const std::string start = "Error converting " + input + ": ";
            EXPECT_EQ(errors[line].rfind(start, 0), 0u) << errors[line];
            EXPECT_NE(errors[line].find(s.fails.at(input)), std::string::npos) << errors[line];
            ++line;
        }

        for (const auto& [output, text] : existing) {
            EXPECT_EQ(slurp(output), text);
        }
        for (const auto& input : s.inputs) {
            if (s.fails.count(input) == 0) {
                EXPECT_EQ(slurp(output_of(s.out_dir, input)), hello_text);
            }
        }
        if (out_exists) {
            for (const auto& name : entries_of(s.out_dir)) {
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
            }
        }
        open_to_everyone(run.path() / "out");
    }
}

// What keeps a batch from starting (a folder below -r that cannot be read, an output folder that
// cannot be created) ends the run with status 3 before any file is converted, so a cluster can
// tell it from a bad PDF and retry. A missing output folder is created with its parents.
TEST(file_faults, a_batch_that_cannot_start_converts_nothing_and_exits_3) {
    const program_folder programs(FOLIVANE_CONVERT_EXE, FOLIVANE_EXTRACT_EXE, FOLIVANE_ENGINE_EXE);
    temp_dir run;
    open_to_everyone(run.path());
    for (const char* folder : {"in", "in/locked", "read-only"}) {
        fs::create_directory(run.path() / folder);
        open_to_everyone(run.path() / folder);
    }
    copy_fixture(run, "hello.pdf");
    fs::copy_file(run / "hello.pdf", run / "in/a.pdf");
    fs::copy_file(run / "hello.pdf", run / "in/locked/b.pdf");
    fs::permissions(run / "in/locked", fs::perms::owner_write);
    fs::permissions(run / "read-only", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    struct case_ {
        std::vector<std::string> args;
        std::string says;
        std::string output; // must not be written
    };
    const case_ cases[] = {
        {{"-r", run / "in/locked", "-o", run / "out"},
         "folivane-convert: cannot read the folder '" + run / "in/locked" + "': Permission denied",
         run / "out"},
        {{"-o", run / "read-only/new/out", run / "hello.pdf"},
         "folivane-convert: cannot create the folder '" + run / "read-only/new/out" +
             "': Permission denied",
         run / "read-only/new/out/hello.txt"},
        // The report is opened before the output folder is made, so nothing is left behind.
        {{"-o", run / "out", "--report", run / "missing/report.jsonl", run / "hello.pdf"},
         "folivane-convert: cannot open the report '" + run / "missing/report.jsonl" +
             "': No such file or directory",
         run / "out"},
    };
    run_options as_nobody;
    as_nobody.drop_root = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto result = run_process(programs.convert(), c.args, as_nobody);
        EXPECT_EQ(result.exit_code, 3);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.says + "\n");
        EXPECT_FALSE(fs::exists(c.output));
    }
    // A folder below the one given that cannot be read fails as an entry of its own; the rest
    // of the tree is converted.
    const auto below = run_process(
        programs.convert(), {"-r", run / "in", "-o", run / "out", "--report", run / "report.jsonl"},
        as_nobody);
    EXPECT_EQ(below.exit_code, 1);
    EXPECT_EQ(below.out, "Converted " + run / "in/a.pdf" + " to " + run / "out/a.txt\n");
    EXPECT_EQ(below.err, "Error converting " + run / "in/locked" + ": cannot read the folder '" +
                             run / "in/locked" + "': Permission denied\n");
    const std::string report = slurp(run / "report.jsonl");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
    EXPECT_NE(report.find("\"input\":\"" + run / "in/locked" + "\""), std::string::npos) << report;

    const auto created =
        run_process(programs.convert(), {"-o", run / "new/deeper", run / "hello.pdf"}, as_nobody);
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(slurp(run / "new/deeper/hello.txt"),
              "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
    fs::permissions(run / "in/locked", fs::perms::owner_all);
    fs::permissions(run / "read-only", fs::perms::owner_all);
}

// Standard output on a full disk, or a pipe whose reader is gone ("| head" that has its lines,
// "| less" quit): the texts are written, so the files count as converted (in the report, and for
// a later --update); the console's failure is said once and the run ends 1, not killed.
TEST(file_faults, a_console_that_cannot_be_written_is_told_once) {
    for (const bool pipe_closed : {false, true}) {
        SCOPED_TRACE(pipe_closed ? "a pipe nobody reads" : "a full disk");
        temp_dir run;
        copy_fixture(run, "hello.pdf");
        fs::copy_file(run / "hello.pdf", run / "again.pdf");
        int ends[2] = {-1, -1};
        if (pipe_closed) {
            // The reader closes before anything is written, so that every write finds it gone.
            ASSERT_EQ(::pipe(ends), 0);
            ::close(ends[0]);
        } else {
            ends[1] = ::open("/dev/full", O_WRONLY);
            ASSERT_GE(ends[1], 0);
        }
        run_options options;
        options.out_fd = ends[1];
        const auto result = run_process(FOLIVANE_CONVERT_EXE,
                                        {"-o", run / "out", "--report", run / "report.jsonl",
                                         run / "hello.pdf", run / "again.pdf"},
                                        options);
        ::close(ends[1]);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err,
                  "Cannot write to standard output: the text files are written, but not listed "
                  "there.\n");
        const std::string report = slurp(run / "report.jsonl");
        EXPECT_EQ(lines_of(report).size(), 2u) << report;
        EXPECT_EQ(report.find("\"failed\""), std::string::npos) << report;
        EXPECT_TRUE(fs::exists(run / "out/hello.txt") && fs::exists(run / "out/again.txt"));
    }
}

// A PDF saved as "x.txt" (mail attachments get such names) converted into its own folder: the
// text would take the PDF's place. However the paths are spelt, the PDF stays and the file fails.
TEST(file_faults, an_input_is_never_replaced_by_a_text_file) {
    const program_folder programs(FOLIVANE_CONVERT_EXE, FOLIVANE_EXTRACT_EXE, FOLIVANE_ENGINE_EXE);
    struct spelling {
        std::string out_dir;
        std::vector<std::string> inputs;
    };
    temp_dir run;
    fs::create_directory(run.path() / "d");
    const std::string pdf = slurp(fixtures + "/hello.pdf");
    spit(run / "d/x.txt", pdf);
    spit(run / "d/y.pdf", pdf);
    spit(run / "d/y.txt", pdf);
    const spelling spellings[] = {
        {run / "d", {run / "d/x.txt"}},
        {run.str() + "/./d/", {run.str() + "/d//x.txt"}},
        {run / "d", {run / "d/y.pdf", run / "d/y.txt"}},
    };
    for (const auto& s : spellings) {
        std::vector<std::string> args = {"-o", s.out_dir};
        args.insert(args.end(), s.inputs.begin(), s.inputs.end());
        const auto result = run_process(programs.convert(), args, {});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        const auto errors = process_result::lines(result.err);
        ASSERT_EQ(errors.size(), s.inputs.size()) << result.err;
        for (size_t i = 0; i < s.inputs.size(); ++i) {
            EXPECT_EQ(errors[i].rfind("Error converting " + s.inputs[i] + ": its text file ", 0),
                      0u)
                << errors[i];
            EXPECT_NE(errors[i].find("nothing was written"), std::string::npos) << errors[i];
        }
        for (const char* name : {"d/x.txt", "d/y.pdf", "d/y.txt"}) {
            EXPECT_EQ(slurp(run / name), pdf) << name << " was changed";
        }
    }
}

} // namespace
} // namespace folivane::testing
