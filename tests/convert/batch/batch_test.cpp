/*
 * Runs batches of PDFs, some through the real pdf_to_text on fixture files and some through
 * lambdas that stand in for it, and checks what a batch leaves behind: messages to the reporter,
 * lines on the console and files in the save folder. A batch is started either from a selection
 * alone, through batch_run, or from a plan that plan_batch made of the same selection, which also
 * settles subfolders, shards and what is skipped. An optional observer hears of files as they
 * start and finish. Reported messages are compared as "kind|title|text", and a batch that had both
 * its files and its folder closes with the done message, so the tests expect one message more than
 * there are errors.
 */
#include "convert/batch/batch.h"

#include "convert/failure.h"
#include "convert/reading/page_text.h"
#include "recording_reporter.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace folivane::convert {
namespace {

using folivane::testing::slurp;
using folivane::testing::spit;
using folivane::testing::temp_dir;

const std::string fixtures = FOLIVANE_FIXTURES;

std::string fixture(const std::string& name) {
    return fixtures + "/" + name;
}

using folivane::testing::recording_reporter;

// Closes a batch whether or not its files were converted: it says that the batch came to its end,
// not that it succeeded.
const std::string done = "information|Done|PDF to Text conversion completed.";

// Keeps one batch's messages and console together for reading after the call. Both only grow, so a
// test that compares two batches gives each its own batch_run.
struct batch_run {
    recording_reporter report;
    std::ostringstream console;

    // With a lambda as extract the input paths need not exist, which is why tests can use names
    // such as /in/a.pdf; left out, the PDFs are really read.
    void operator()(const selection& chosen, const extractor& extract = pdf_to_text) {
        convert_pdfs_to_text(chosen, report, console, extract);
    }
};

TEST(convert_pdfs_to_text, warns_about_a_missing_choice_and_does_nothing_else) {
    struct case_ {
        selection chosen;
        std::string warning;
    };
    // When both choices are missing only the missing files are told: the first case has neither
    // and expects a single warning.
    const case_ cases[] = {
        {{{}, ""}, "warning|No file selected|Please select at least one PDF file."},
        {{{}, "/tmp"}, "warning|No file selected|Please select at least one PDF file."},
        {{{"/x/a.pdf"}, ""},
         "warning|No directory selected|Please select a directory to save the text files."},
    };
    for (const auto& c : cases) {
        batch_run run;
        // Counts calls of the extractor, to show that the choices are checked before any PDF is
        // read.
        int extracted = 0;
        run(c.chosen, [&](const std::string&) {
            ++extracted;
            return std::string();
        });
        EXPECT_EQ(run.report.shown, std::vector<std::string>{c.warning});
        EXPECT_EQ(run.console.str(), "");
        EXPECT_EQ(extracted, 0);
    }
}

TEST(convert_pdfs_to_text, converts_good_files_reports_bad_ones_and_goes_on) {
    temp_dir out;
    batch_run run;
    const std::string good = fixture("hello.pdf");
    const std::string bad = fixture("not-a-pdf.pdf");
    const std::string locked = fixture("user-password.pdf");
    // The two failing files stand between two good ones, so the text of twelve-pages.pdf shows
    // that the batch went on after both.
    run({{good, bad, locked, fixture("twelve-pages.pdf")}, out.str()});

    ASSERT_EQ(run.report.shown.size(), 3u);
    // rfind with position 0 can match only at the very start, so a result of 0 means "starts with
    // this prefix". The reason after it comes from the PDF reader and is not pinned down here.
    EXPECT_EQ(run.report.shown[0].rfind("error|Error|Error converting " + bad + ": ", 0), 0u);
    // Longer than the prefix alone, so the user gets some reason for the failure.
    EXPECT_GT(run.report.shown[0].size(), ("error|Error|Error converting " + bad + ": ").size());
    EXPECT_EQ(run.report.shown[1].rfind("error|Error|Error converting " + locked + ": ", 0), 0u);
    EXPECT_NE(run.report.shown[1].find("password"), std::string::npos);
    EXPECT_EQ(run.report.shown[2], done);

    // The console has the successes only, in the order of the inputs; failures go to the reporter.
    EXPECT_EQ(run.console.str(), "Converted " + good + " to " + (out / "hello.txt") + "\n" +
                                     "Converted " + fixture("twelve-pages.pdf") + " to " +
                                     (out / "twelve-pages.txt") + "\n");
    EXPECT_EQ(slurp(out / "hello.txt"), "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
    // The exact list of entries also shows that a failed file leaves neither an empty text nor a
    // temporary behind.
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"hello.txt", "twelve-pages.txt"}));
}

TEST(convert_pdfs_to_text, shows_one_error_per_file_and_done_when_all_fail) {
    temp_dir out;
    batch_run run;
    run({{"/no/such/a.pdf", "/no/such/b.pdf"}, out.str()});
    ASSERT_EQ(run.report.shown.size(), 3u);
    EXPECT_EQ(run.report.shown[0].rfind("error|Error|Error converting /no/such/a.pdf: ", 0), 0u);
    EXPECT_EQ(run.report.shown[1].rfind("error|Error|Error converting /no/such/b.pdf: ", 0), 0u);
    EXPECT_EQ(run.report.shown[2], done);
    EXPECT_EQ(run.console.str(), "");
}

TEST(convert_pdfs_to_text, a_failure_without_text_gives_a_message_ending_in_colon_space) {
    temp_dir out;
    batch_run run;
    // The lambda needs its return type spelt out, as its body only throws. The empty reason leaves
    // the separator standing, with its space at the end.
    run({{"/in/a.pdf"}, out.str()}, [](const std::string&) -> std::string { throw failure(""); });
    EXPECT_EQ(run.report.shown,
              (std::vector<std::string>{"error|Error|Error converting /in/a.pdf: ", done}));
}

// PDFs of one name from different folders have one text file: the first that is converted keeps
// it, and each later one fails naming it, so that no text is lost without a word (the user can
// convert it into another folder). One that fails does not keep the name from the next.
TEST(convert_pdfs_to_text, never_replaces_the_text_of_an_earlier_file_of_the_batch) {
    struct case_ {
        std::string name;
        std::vector<std::string> failing; // inputs whose extraction fails
        std::string kept_by;              // whose text same.txt holds at the end
        std::vector<std::string> errors;  // in order: the input, then whose text it would replace
    };
    // All three give same.txt: the ending .pdf is replaced in either case of letters, and a name
    // without an ending just gets .txt.
    const std::vector<std::string> inputs = {"/one/same.pdf", "/two/same.PDF", "/three/same"};
    const case_ cases[] = {
        {"all read",
         {},
         "/one/same.pdf",
         {"/two/same.PDF", "/one/same.pdf", "/three/same", "/one/same.pdf"}},
        {"the first one fails",
         {"/one/same.pdf"},
         "/two/same.PDF",
         {"/one/same.pdf", "", "/three/same", "/two/same.PDF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir out;
        // A text from before the batch may be replaced; only those written by this batch are kept.
        // The old text has 40 characters and the new one 22, so writing over it without cutting it
        // short would leave a tail that the comparison below finds.
        spit(out / "same.txt", "old text that is longer than the new one");
        batch_run run;
        std::vector<std::string> read;
        run({inputs, out.str()}, [&](const std::string& path) {
            read.push_back(path);
            if (std::find(c.failing.begin(), c.failing.end(), path) != c.failing.end()) {
                throw failure("damaged");
            }
            return "text of " + path + "\n";
        });
        std::vector<std::string> expected;
        // Takes the errors two by two. An empty second half means that the extraction itself
        // failed, with "damaged"; otherwise it names the PDF that already holds same.txt.
        for (size_t i = 0; i < c.errors.size(); i += 2) {
            expected.push_back("error|Error|Error converting " + c.errors[i] + ": " +
                               (c.errors[i + 1].empty()
                                    ? std::string("damaged")
                                    : "its text file " + (out / "same.txt") +
                                          " was already written for " + c.errors[i + 1] +
                                          " in this batch; nothing was written"));
        }
        expected.push_back(done);
        EXPECT_EQ(run.report.shown, expected);
        EXPECT_EQ(run.console.str(), "Converted " + c.kept_by + " to " + (out / "same.txt") + "\n");
        EXPECT_EQ(slurp(out / "same.txt"), "text of " + c.kept_by + "\n");
        EXPECT_EQ(out.entries(), std::vector<std::string>{"same.txt"});
        // A later file whose text could not be written is not read either.
        EXPECT_EQ(read.size(), c.failing.size() + 1);
    }
}

// Shards of one list writing one folder: whichever shard a PDF falls in, a PDF given again is
// converted once, and a later PDF whose text file is an earlier one's fails, as in one batch.
TEST(convert_pdfs_to_text, shards_of_a_list_keep_the_rules_of_one_batch) {
    const std::vector<std::string> list = {"/a/same.pdf", "/b/same.pdf", "/c/other.pdf",
                                           "/a/same.pdf", "/d/same.pdf"};
    // One shard is the plain batch, which sets the result that two and three shards must also
    // give.
    for (const int shards : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(shards) + " shards");
        temp_dir out;
        const selection chosen{list, out.str()};
        // A multiset, since a set would hide a PDF read by two shards.
        std::multiset<std::string> read;
        std::string console;
        std::vector<std::string> errors;
        size_t planned = 0;
        for (int shard = 1; shard <= shards; ++shard) {
            // Each shard plans from the whole list and not from its own part, as only then can it
            // know of an earlier PDF that another shard holds. Shards count from 1.
            const auto plan = plan_batch(chosen, {{}, false, shard, shards});
            planned += plan.size();
            batch_run run;
            convert_pdfs_to_text(chosen, plan, run.report, run.console,
                                 [&](const std::string& path) {
                                     read.insert(path);
                                     return "text of " + path + "\n";
                                 });
            console += run.console.str();
            // Leaves out the last message of each shard, which is its done message, so that only
            // errors are gathered.
            errors.insert(errors.end(), run.report.shown.begin(), run.report.shown.end() - 1);
        }
        // Repeats and files that are going to fail have their place in a plan too, so the plans of
        // all shards add up to the 5 entries of the list.
        EXPECT_EQ(planned, list.size());
        // Two reads for five entries: the repeat is skipped, and the two PDFs that would need
        // same.txt again are refused before they are opened.
        EXPECT_EQ(read, (std::multiset<std::string>{"/a/same.pdf", "/c/other.pdf"}));
        EXPECT_EQ(slurp(out / "same.txt"), "text of /a/same.pdf\n");
        EXPECT_EQ(slurp(out / "other.txt"), "text of /c/other.pdf\n");
        ASSERT_EQ(errors.size(), 2u);
        // With 2 shards the error of /d/same.pdf comes from shard 1 and so before that of
        // /b/same.pdf from shard 2. The messages are alike up to the path, so sorting them as text
        // puts /b first.
        std::sort(errors.begin(), errors.end()); // the shards' errors, in the list's order
        for (const auto& [error, later] :
             {std::pair{errors[0], "/b/same.pdf"}, std::pair{errors[1], "/d/same.pdf"}}) {
            EXPECT_EQ(error.rfind("error|Error|Error converting " + std::string(later) +
                                      ": its text file " + (out / "same.txt"),
                                  0),
                      0u)
                << error;
            EXPECT_NE(error.find("/a/same.pdf"), std::string::npos) << error;
        }
        EXPECT_NE(console.find("Converted /a/same.pdf"), std::string::npos);
    }
    // Shard 2 of 2 holds /b/same.pdf and /a/same.pdf again: the first is another shard's text,
    // the second that shard's PDF.
    const auto second = plan_batch({list, "/out"}, {{}, false, 2, 2});
    ASSERT_EQ(second.size(), 2u);
    // The clash is noted in the plan with the PDF that owns the text and the shard that holds it,
    // so shard 2 can refuse the file without having seen shard 1 run.
    EXPECT_EQ(second[0].same_text_as, "/a/same.pdf");
    EXPECT_EQ(second[0].same_text_shard, "1/2");
    EXPECT_TRUE(second[1].skipped && second[1].repeat);
}

// The same PDF chosen twice, under any spelling of its path, is converted once; a planned batch
// reports the repeat as skipped.
TEST(convert_pdfs_to_text, converts_a_file_given_twice_once) {
    temp_dir dir;
    std::filesystem::copy_file(fixture("hello.pdf"), dir.path() / "hello.pdf");
    const std::string pdf = dir / "hello.pdf";
    // Names the same file with a different string, so comparing the paths as text would miss the
    // repeat.
    const std::string again = dir.str() + "/./hello.pdf";
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    const selection chosen{{pdf, again}, out};
    int reads = 0;
    const extractor counting = [&](const std::string& path) {
        ++reads;
        return pdf_to_text(path);
    };
    batch_run run;
    run(chosen, counting);
    // Without a plan of its own the batch passes over the repeat silently: no error and no second
    // console line.
    EXPECT_EQ(run.report.shown, std::vector<std::string>{done});
    EXPECT_EQ(run.console.str(), "Converted " + pdf + " to " + out + "/hello.txt\n");
    EXPECT_EQ(reads, 1);

    // By now hello.txt exists and is newer than its PDF, yet the first entry is not skipped:
    // leaving out up-to-date files has to be asked for.
    const auto plan = plan_batch(chosen);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_FALSE(plan[0].skipped);
    EXPECT_TRUE(plan[1].skipped && plan[1].repeat);
}

// A PDF saved under a text name ("x.txt") converted into its own folder must not be replaced by
// its own text; nor may one input's text be written over another input of the batch.
TEST(convert_pdfs_to_text, never_writes_over_an_input_however_it_is_spelt) {
    struct case_ {
        std::string name;
        std::vector<std::string> inputs; // relative to the scratch folder
        std::string save_dir;            // likewise
        std::vector<std::string> failing;
        std::string why;
    };
    // The text of d/x.txt would be d/x.txt again, whatever the spelling of the folder. In the last
    // case x.pdf would be written over the second input and x.txt over itself, so both fail, and
    // only words found in both messages are looked for.
    const case_ cases[] = {
        {"itself", {"d/x.txt"}, "d", {"d/x.txt"}, "would replace the PDF itself"},
        {"itself, folder with a dot", {"d/x.txt"}, "./d", {"d/x.txt"}, "the PDF itself"},
        {"itself, doubled slash", {"d//x.txt"}, "d/", {"d//x.txt"}, "the PDF itself"},
        {"itself, folder spelt otherwise",
         {"d/../d/x.txt"},
         "d",
         {"d/../d/x.txt"},
         "the PDF itself"},
        {"another input", {"d/x.pdf", "d/x.txt"}, "d", {"d/x.pdf", "d/x.txt"}, "would replace "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        std::filesystem::create_directory(dir.path() / "d");
        // A real PDF, so that extraction would succeed and only the refusal keeps the file from
        // being written.
        const std::string pdf = slurp(fixture("hello.pdf"));
        std::vector<std::string> inputs;
        for (const auto& input : c.inputs) {
            // Joined as plain text, so that spellings such as d//x.txt and d/../d/x.txt reach the
            // batch unchanged.
            inputs.push_back(dir.str() + "/" + input);
            spit(inputs.back(), pdf);
        }
        batch_run run;
        run({inputs, dir.str() + "/" + c.save_dir});

        ASSERT_EQ(run.report.shown.size(), c.failing.size() + 1);
        for (size_t i = 0; i < c.failing.size(); ++i) {
            const std::string prefix =
                "error|Error|Error converting " + dir.str() + "/" + c.failing[i] + ": ";
            EXPECT_EQ(run.report.shown[i].rfind(prefix, 0), 0u) << run.report.shown[i];
            EXPECT_NE(run.report.shown[i].find(c.why), std::string::npos) << run.report.shown[i];
            EXPECT_NE(run.report.shown[i].find("nothing was written"), std::string::npos);
        }
        EXPECT_EQ(run.report.shown.back(), done);
        EXPECT_EQ(run.console.str(), "");
        for (const auto& input : inputs) {
            EXPECT_EQ(slurp(input), pdf) << input << " was changed";
        }
    }
}

// A file name is outside input: one holding a line feed must not forge a console line of its
// own, nor one holding an escape send the terminal commands.
TEST(convert_pdfs_to_text, shows_control_characters_of_names_as_escapes) {
    temp_dir out;
    // Shown raw, the line feed would begin a second "Converted" line. \xc2\x9b is the UTF-8 form
    // of U+009B, a single character that terminals may take for the start of a command, as they do
    // ESC [.
    const std::string forged = "/in/a.pdf to /out/a.txt\nConverted /in/evil\x1b[2J\xc2\x9b.pdf";
    // Accented and Cyrillic letters must come through as they are: what is escaped are control
    // characters, not all bytes above 0x7f.
    const std::string good = "/in/\xc3\xa9t\xc3\xa9 \xd0\xb4.pdf";
    batch_run run;
    run({{forged, good, "/in/bad\r.pdf"}, out.str()}, [](const std::string& path) {
        if (path.find("bad") != std::string::npos) {
            // The reason of a failure is escaped like the names, so it cannot reach the terminal
            // as a colour command either.
            throw failure("damaged\x1b[31m");
        }
        return std::string("text\n");
    });
    // The text's name comes from what follows the last slash, so the forged part is gone from the
    // output path, while the escape characters in evil.pdf's name stay and are escaped a second
    // time. U+009B appears as \x9b, its code point, not as its two bytes.
    EXPECT_EQ(run.console.str(),
              "Converted /in/a.pdf to /out/a.txt\\x0aConverted /in/evil\\x1b[2J\\x9b.pdf to " +
                  out.str() +
                  "/evil\\x1b[2J\\x9b.txt\n"
                  "Converted " +
                  good + " to " + out.str() + "/\xc3\xa9t\xc3\xa9 \xd0\xb4.txt\n");
    EXPECT_EQ(run.report.shown,
              (std::vector<std::string>{"error|Error|Error converting /in/bad\\x0d.pdf: "
                                        "damaged\\x1b[31m",
                                        done}));
    // A tab and DEL count as control characters too; the euro sign, three bytes in UTF-8, does
    // not.
    EXPECT_EQ(printable("plain \xe2\x82\xac, tab\there, \x7f"),
              "plain \xe2\x82\xac, tab\\x09here, \\x7f");
}

// What a killed run left between writing and renaming goes with the next batch into that folder.
TEST(convert_pdfs_to_text, takes_away_the_temporaries_of_a_killed_run) {
    temp_dir out;
    std::filesystem::create_directory(out.path() / "sub");
    for (const char* left : {".folivane-1-2.tmp", "sub/.folivane-3-4.tmp"}) {
        spit(out / left, "part of a text");
        // Set back five minutes, to look left behind by an earlier run and not like the file of
        // one that is writing now.
        std::filesystem::last_write_time(out.path() / left,
                                         std::filesystem::file_time_type::clock::now() -
                                             std::chrono::minutes(5));
    }
    const selection chosen{{fixture("hello.pdf"), fixture("twelve-pages.pdf")}, out.str()};
    batch_run run;
    // The folders go by position: hello's text into the save folder itself, twelve's into sub.
    // Each of the two holds a temporary, so clearing only the save folder would not be enough.
    convert_pdfs_to_text(chosen, plan_batch(chosen, {{"", "sub"}}), run.report, run.console,
                         pdf_to_text);
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"hello.txt", "sub"}));
    // entries() lists sub by its name alone, so the temporary inside it is looked for separately.
    EXPECT_EQ(std::filesystem::exists(out.path() / "sub/.folivane-3-4.tmp"), false);
}

TEST(convert_pdfs_to_text, checks_the_inputs_again_just_before_writing) {
    // The target did not exist when the file was read: it became an input's other name since.
    temp_dir dir;
    const std::string input = dir / "x.pdf";
    spit(input, "the input");
    batch_run run;
    // The extractor runs between planning and writing, so the link appears after any earlier
    // check. A hard link has a path of its own and is still the same file, so only comparing the
    // files themselves finds it out.
    run({{input}, dir / "out"}, [&](const std::string&) {
        std::filesystem::create_directory(dir.path() / "out");
        std::filesystem::create_hard_link(dir.path() / "x.pdf", dir.path() / "out" / "x.txt");
        return std::string("text");
    });
    ASSERT_EQ(run.report.shown.size(), 2u);
    EXPECT_NE(run.report.shown[0].find("would replace the PDF itself"), std::string::npos);
    EXPECT_EQ(slurp(input), "the input");
}

// The target is touched only once the whole text has been extracted, so a PDF that turns out
// damaged costs the user nothing.
TEST(convert_pdfs_to_text, leaves_an_existing_output_untouched_when_extraction_fails) {
    temp_dir out;
    spit(out / "not-a-pdf.txt", "keep me");
    batch_run run;
    run({{fixture("not-a-pdf.pdf")}, out.str()});
    EXPECT_EQ(slurp(out / "not-a-pdf.txt"), "keep me");
    EXPECT_EQ(run.report.shown.size(), 2u);
}

TEST(convert_pdfs_to_text, fails_every_file_after_extraction_when_the_folder_is_gone) {
    temp_dir out;
    const std::string gone = out / "removed";
    std::vector<std::string> extracted;
    batch_run run;
    // The missing save folder is not created, and it is noticed only when a text is to be written:
    // both PDFs are read, and each fails on its own.
    run({{"/in/a.pdf", "/in/b.pdf"}, gone}, [&](const std::string& path) {
        extracted.push_back(path);
        return std::string("text");
    });
    EXPECT_EQ(extracted, (std::vector<std::string>{"/in/a.pdf", "/in/b.pdf"}));
    ASSERT_EQ(run.report.shown.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(run.report.shown[i].find(gone), std::string::npos) << run.report.shown[i];
#ifndef _WIN32
        // The wording comes from the system and is different on Windows, where only the path is
        // checked.
        EXPECT_NE(run.report.shown[i].find("No such file or directory"), std::string::npos);
#endif
    }
    EXPECT_EQ(run.report.shown[2], done);
}

TEST(convert_pdfs_to_text, handles_non_ascii_names) {
    temp_dir dir;
    // std::filesystem takes a narrow string in the platform's own encoding, which on Windows need
    // not be UTF-8, so the folder's name goes through native_path first.
    std::filesystem::create_directory(folivane::testing::native_path(dir / "résumé"));
    const std::string input = dir / "résumé/Übersicht – 東京.pdf";
    spit(input, slurp(fixture("hello.pdf")));
    batch_run run;
    run({{input}, dir / "résumé"});
    EXPECT_EQ(run.report.shown, std::vector<std::string>{done});
    const std::string output = dir / "résumé/Übersicht – 東京.txt";
    EXPECT_EQ(run.console.str(), "Converted " + input + " to " + output + "\n");
    EXPECT_EQ(slurp(output), "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
}

TEST(convert_pdfs_to_text, writes_an_empty_file_for_a_pdf_without_pages) {
    temp_dir out;
    batch_run run;
    run({{fixture("zero-pages.pdf")}, out.str()});
    EXPECT_EQ(run.report.shown, std::vector<std::string>{done});
    // No pages is a success with an empty text, not a failure: the file is still made and reported
    // as converted. slurp alone would not settle that, hence the console line below.
    EXPECT_EQ(slurp(out / "zero-pages.txt"), "");
    EXPECT_EQ(run.console.str(),
              "Converted " + fixture("zero-pages.pdf") + " to " + (out / "zero-pages.txt") + "\n");
}

TEST(convert_pdfs_to_text, running_the_same_batch_twice_writes_the_same_files) {
    temp_dir out;
    const selection chosen{{fixture("hello.pdf"), fixture("two-empty-pages.pdf")}, out.str()};
    batch_run first;
    first(chosen);
    const std::string hello = slurp(out / "hello.txt");
    batch_run second;
    // The first run's texts are in the way here and are replaced without an error, as the rule
    // against replacing covers a single batch.
    second(chosen);
    EXPECT_EQ(second.console.str(), first.console.str());
    EXPECT_EQ(second.report.shown, first.report.shown);
    EXPECT_EQ(slurp(out / "hello.txt"), hello);
}

// A console that cannot be written (standard output on a full disk) is told once; the files are
// converted all the same, as their texts are written.
TEST(convert_pdfs_to_text, reports_a_console_that_cannot_be_written_once) {
    temp_dir out;
    recording_reporter report;
    std::ostringstream console;
    // With badbit set from the start every insertion fails, as on a full disk.
    console.setstate(std::ios::badbit);
    struct observed final : file_observer {
        std::vector<file_status> statuses;
        void finished(const file_outcome& outcome) override { statuses.push_back(outcome.status); }
    } observer;
    const selection chosen{{"/in/a.pdf", "/in/b.pdf"}, out.str()};
    convert_pdfs_to_text(
        chosen, plan_batch(chosen), report, console,
        [](const std::string& path) { return "text of " + path; }, &observer);
    // Two console lines are lost but one error is shown, ahead of the done message.
    EXPECT_EQ(report.shown,
              (std::vector<std::string>{"error|Error|" + std::string(texts::console_failed_message),
                                        done}));
    // The lost console lines do not turn the files into failures for the observer.
    EXPECT_EQ(observer.statuses,
              (std::vector<file_status>{file_status::converted, file_status::converted}));
    EXPECT_EQ(slurp(out / "a.txt"), "text of /in/a.pdf");
    EXPECT_EQ(slurp(out / "b.txt"), "text of /in/b.pdf");
}

#ifndef _WIN32
TEST(convert_pdfs_to_text, a_write_failure_keeps_the_old_file_and_the_batch_goes_on) {
    temp_dir out;
    spit(out / "big.txt", "old big");
    batch_run run;
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error that the batch can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Between the two texts: 5000 bytes go over it, the 5 bytes of "small" do not. Only the soft
    // limit is lowered, as a process without privileges could not raise the hard one again.
    limit.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    run({{"/in/big.pdf", "/in/small.pdf"}, out.str()}, [](const std::string& path) {
        return path == "/in/big.pdf" ? std::string(5000, 'b') : std::string("small");
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler belong to the whole process, so both are put back before the first ASSERT,
    // which leaves the test when it fails.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_EQ(run.report.shown.size(), 2u);
    EXPECT_NE(run.report.shown[0].find("Error converting /in/big.pdf: "), std::string::npos);
    EXPECT_NE(run.report.shown[0].find("File too large"), std::string::npos);
    // A new text takes the old one's place only when it is complete, so a write that breaks off
    // leaves the old file whole, and the list of entries below shows no temporary.
    EXPECT_EQ(slurp(out / "big.txt"), "old big");
    EXPECT_EQ(slurp(out / "small.txt"), "small");
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"big.txt", "small.txt"}));
    EXPECT_EQ(run.console.str(), "Converted /in/small.pdf to " + (out / "small.txt") + "\n");
}
#endif

// Hears of every file of a planned batch, in order, as "status input output pages bytes message".
struct recording_observer final : file_observer {
    std::vector<std::string> heard;
    void starting(const std::string& pdf_path) override { heard.push_back("start " + pdf_path); }
    void finished(const file_outcome& o) override {
        // Indexed by the value of the status, so the order here must be that of file_status.
        const char* names[] = {"converted", "failed", "skipped"};
        // The message comes last, as it may hold spaces itself; an empty one leaves the line
        // ending in a space, which the expected strings include.
        heard.push_back(std::string(names[static_cast<int>(o.status)]) + " " + o.input + " " +
                        o.output + " " + std::to_string(o.pages) + " " + std::to_string(o.bytes) +
                        " " + o.message);
    }
};

TEST(convert_pdfs_to_text, a_planned_batch_skips_up_to_date_files_and_tells_its_observer) {
    temp_dir out;
    const std::string hello = fixture("hello.pdf");
    const std::string twelve = fixture("twelve-pages.pdf");
    const std::string bad = fixture("not-a-pdf.pdf");
    const selection chosen{{hello, twelve, bad}, out.str()};
    // twelve's text exists and is newer than its PDF; hello's goes to a folder made for it.
    spit(out / "twelve-pages.txt", "earlier");
    // One folder for each input, by position, an empty one meaning the save folder itself; true
    // asks to skip files whose text is newer than the PDF.
    const auto plan = plan_batch(chosen, {{"sub/deeper", "", ""}, true});
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].txt, out / "sub/deeper/hello.txt");
    EXPECT_FALSE(plan[0].skipped);
    EXPECT_TRUE(plan[1].skipped);
    EXPECT_FALSE(plan[2].skipped);

    batch_run run;
    recording_observer observer;
    std::vector<std::string> read;
    convert_pdfs_to_text(
        chosen, plan, run.report, run.console,
        [&](const std::string& path) {
            read.push_back(path);
            return pdf_to_text(path);
        },
        &observer);
    // The skipped PDF is not even opened.
    EXPECT_EQ(read, (std::vector<std::string>{hello, bad}));
    EXPECT_EQ(slurp(out / "twelve-pages.txt"), "earlier");
    const std::string hello_text = slurp(out / "sub/deeper/hello.txt");
    // A start and an end for each of the three files, the skipped one included, so the outcomes
    // are at the odd places 1, 3 and 5.
    ASSERT_EQ(observer.heard.size(), 6u);
    EXPECT_EQ(observer.heard[0], "start " + hello);
    EXPECT_EQ(observer.heard[1], "converted " + hello + " " + (out / "sub/deeper/hello.txt") +
                                     " 1 " + std::to_string(hello_text.size()) + " ");
    // Zeros, though the existing text has 7 bytes: the counts tell what this run wrote, not what
    // is on the disk.
    EXPECT_EQ(observer.heard[3], "skipped " + twelve + " " + (out / "twelve-pages.txt") + " 0 0 ");
    EXPECT_EQ(observer.heard[5].rfind("failed " + bad + " " + (out / "not-a-pdf.txt") + " 0 0 ", 0),
              0u);
    EXPECT_EQ(run.report.shown.size(), 2u); // the error and "Done"
    EXPECT_EQ(run.console.str(),
              "Converted " + hello + " to " + (out / "sub/deeper/hello.txt") + "\n");
}

TEST(page_count, counts_the_markers_in_order) {
    EXPECT_EQ(page_count(""), 0);
    EXPECT_EQ(page_count("\n--- Page 1 ---\n"), 1);
    EXPECT_EQ(page_count(pdf_to_text(fixture("twelve-pages.pdf"))), 12);
    // A page whose text looks like a later marker counts once.
    EXPECT_EQ(page_count("\n--- Page 1 ---\nsee\n--- Page 2 ---\n\n--- Page 2 ---\nx"), 2);
    // Counting begins at 1, so a text whose first marker is Page 2 has no pages by this rule.
    EXPECT_EQ(page_count("\n--- Page 2 ---\n"), 0);
}

} // namespace
} // namespace folivane::convert
