// Hostile and broken PDFs through the folivane-convert executable: each fails on its own with one
// error line, leaves no output and no existing output changed, and the batch goes on.

#include "process_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "worker/address_sanitizer.h"

namespace folivane::testing {
namespace {

const std::string fixtures = FOLIVANE_FIXTURES;
const std::string hostile = fixtures + "/hostile";
const std::string hello_text = "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n";

#ifdef FOLIVANE_UNDER_ASAN
constexpr bool memory_ceiling_applies = false; // the sanitizer needs all the address space
#else
constexpr bool memory_ceiling_applies = true;
#endif

enum class outcome {
    converts,
    fails,
    // Keeps the reader busy for minutes: only a time limit ends it.
    hangs,
    // Converts because the memory ceiling makes the reader skip a giant image; without a ceiling
    // it works on the image for minutes, like the files that hang.
    converts_under_ceiling,
};

struct hostile_case {
    const char* file;
    outcome expected;
    const char* says; // part of the error message; "" for any
    // The user password, of the files that cannot be opened without one (the sources' own).
    const char* password = nullptr;
};

constexpr const char* password_needed =
    "the document is protected by a password and cannot be opened without it";
// 130 characters, of which only the first 127 count.
const std::string long_password_text = [] {
    std::string text;
    for (int i = 0; i < 5; ++i) {
        text += "qwertyuiopasdfghjklzxcvbnm";
    }
    return text;
}();
const char* const long_password = long_password_text.c_str();

// Every file of fixtures/hostile: the broken and encrypted files of the PDF test suites of other
// readers, and a few of our own (see make_fixtures.py).
const hostile_case hostile_cases[] = {
    {"huge-xref-size.pdf", outcome::fails, ""},
    {"memory-hog.pdf", outcome::converts, ""},
    {"pdfbox-PasswordSample-128bit.pdf", outcome::fails, password_needed, "user"},
    {"pdfbox-PasswordSample-256bit.pdf", outcome::fails, password_needed, "user"},
    {"pdfbox-PasswordSample-40bit.pdf", outcome::fails, password_needed, "user"},
    {"pdfjs-GHOSTSCRIPT-698804-1-fuzzed.pdf", outcome::converts, ""},
    {"pdfjs-Pages-tree-refs.pdf", outcome::fails, "cannot read page 2: Loop in Pages tree"},
    {"pdfjs-REDHAT-1531897-0.pdf", outcome::fails, "Couldn't read xref table"},
    {"pdfjs-bomb_giant.pdf", outcome::converts_under_ceiling, ""},
    {"pdfjs-bug1020226.pdf", outcome::fails, "Couldn't read page catalog"},
    {"pdfjs-bug1980958.pdf", outcome::fails, "Couldn't read xref table"},
    {"pdfjs-issue21579.pdf", outcome::fails, password_needed, "pässwört"},
    {"pdfjs-issue3371.pdf", outcome::fails, password_needed, "ELXRTQWS"},
    {"pdfjs-issue6010_1.pdf", outcome::fails, password_needed, "abc"},
    {"pdfjs-issue6010_2.pdf", outcome::fails, password_needed, "æøå"},
    {"pdfjs-issue9105_other.pdf", outcome::fails, "Couldn't read xref table"},
    {"pdfjs-operator_list_cycle.pdf", outcome::converts, ""},
    {"pdfjs-poppler-67295-0.pdf", outcome::converts, ""},
    {"pdfjs-poppler-85140-0.pdf", outcome::converts, ""},
    {"pdfjs-saslprep-r6.pdf", outcome::fails, password_needed, "SaSLprep"},
    {"pdfjs-xref_command_missing.pdf", outcome::converts, ""},
    {"pdfminer-aes-128-m.pdf", outcome::fails, password_needed, "baz"},
    {"pdfminer-aes-128.pdf", outcome::fails, password_needed, "baz"},
    {"pdfminer-aes-256-m.pdf", outcome::fails, password_needed, "baz"},
    {"pdfminer-aes-256-r6.pdf", outcome::fails, password_needed, "usersecret"},
    {"pdfminer-aes-256.pdf", outcome::fails, password_needed, "baz"},
    {"pdfminer-issue-1113-evil-xobjects.pdf", outcome::converts, ""},
    {"pdfminer-rc4-128.pdf", outcome::fails, password_needed, "baz"},
    {"pdfminer-rc4-40.pdf", outcome::fails, password_needed, "baz"},
    {"pdfminer-zen_of_python_corrupted.pdf", outcome::converts, ""},
    {"pypdf-libreoffice-writer-password.pdf", outcome::fails, password_needed, "openpassword"},
    {"qpdf-append-xref-loop.pdf", outcome::converts, ""},
    {"qpdf-bad1.pdf", outcome::fails, "the file is too short to be a PDF (5 bytes)"},
    {"qpdf-bad10.pdf", outcome::converts, ""},
    {"qpdf-bad11.pdf", outcome::converts, ""},
    {"qpdf-bad13.pdf", outcome::converts, ""},
    {"qpdf-bad16.pdf", outcome::converts, ""},
    {"qpdf-bad2.pdf", outcome::converts, ""},
    {"qpdf-bad20.pdf", outcome::converts, ""},
    {"qpdf-bad22.pdf", outcome::converts, ""},
    {"qpdf-bad24.pdf", outcome::converts, ""},
    {"qpdf-bad25.pdf", outcome::converts, ""},
    {"qpdf-bad28.pdf", outcome::converts, ""},
    {"qpdf-bad3.pdf", outcome::converts, ""},
    {"qpdf-bad31.pdf", outcome::converts, ""},
    {"qpdf-bad33.pdf", outcome::converts, ""},
    {"qpdf-bad38.pdf", outcome::converts, ""},
    {"qpdf-bad4.pdf", outcome::converts, ""},
    {"qpdf-bad40.pdf", outcome::fails, "Couldn't read page catalog"},
    {"qpdf-bad5.pdf", outcome::converts, ""},
    {"qpdf-bad7.pdf", outcome::fails, "Couldn't read xref table"},
    {"qpdf-bad8.pdf", outcome::converts, ""},
    {"qpdf-bad9.pdf", outcome::converts, ""},
    {"qpdf-deep-pages.pdf", outcome::fails, "cannot read page 1: Loop in Pages tree"},
    {"qpdf-enc-R2-V1-U=view-O=master.pdf", outcome::fails, password_needed, "view"},
    {"qpdf-enc-XI-R6-V5-U=view-O=master.pdf", outcome::fails, password_needed, "view"},
    {"qpdf-enc-XI-long-password.pdf", outcome::fails, password_needed, long_password},
    {"qpdf-enc-long-password.pdf", outcome::fails, password_needed,
     "asdf asdf asdf asdf asdf asdf qwer"},
    {"qpdf-issue-100.pdf", outcome::fails, "Couldn't read page catalog"},
    {"qpdf-issue-117.pdf", outcome::converts, ""},
    {"qpdf-issue-141a.pdf", outcome::fails, "Couldn't read xref table"},
    {"qpdf-issue-143.pdf", outcome::fails, "Couldn't read xref table"},
    {"qpdf-issue-146.pdf", outcome::fails, "End of file inside array"},
    {"qpdf-issue-149.pdf", outcome::converts, ""},
    {"qpdf-issue-150.pdf", outcome::fails, "Couldn't read xref table"},
    {"qpdf-issue-1688a.pdf", outcome::converts, ""},
    {"qpdf-issue-202.pdf", outcome::converts, ""},
    {"qpdf-issue-263.pdf", outcome::fails, "Couldn't read xref table"},
    {"qpdf-issue-335a.pdf", outcome::converts, ""},
    {"qpdf-issue-335b.pdf", outcome::fails, "Couldn't read xref table"},
    {"qpdf-pages-loop.pdf", outcome::converts, ""},
    {"qpdf-shared-unnamed-field.pdf", outcome::hangs, ""},
    {"safedocs-ContentStreamCycleType3insideType3.pdf", outcome::converts, ""},
    {"safedocs-unicode-corrigendum5-unicode32-twice.pdf", outcome::fails, password_needed, "가̣̀"},
    {"safedocs-unicode-test-U2F874-correct.pdf", outcome::fails, password_needed, "Password弳!"},
    {"text-file-renamed.pdf", outcome::fails, "Couldn't read xref table"},
    {"truncated-libreoffice-writer.pdf", outcome::fails, "Couldn't read xref table"},
    {"zero-bytes.pdf", outcome::fails, "the file is empty"},
};

std::string base_name(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

bool hangs(const hostile_case& c) {
    return c.expected == outcome::hangs ||
           (c.expected == outcome::converts_under_ceiling && !memory_ceiling_applies);
}

// A limit far beyond what any file of the table needs, however busy the machine (the slowest
// takes a quarter of a second alone): a file must not fail for the time it spends waiting for a
// processor. The files that hang get a short limit in a batch of their own.
constexpr const char* generous_timeout = "300";
// The limit of a batch that holds files that hang and one good file, which must convert: ten
// seconds is forty times what the good file needs alone (one second was not enough beside a
// loaded machine's other work), and the files that hang cost no more than that each.
constexpr const char* short_timeout = "10";
constexpr const char* short_timeout_message =
    "the PDF reader took longer than 10 seconds and was stopped";

// The names of the leftovers a failed write could leave: temporaries of the text file writer.
std::vector<std::string> temporaries(const temp_dir& dir) {
    std::vector<std::string> found;
    for (const auto& name : dir.entries()) {
        if (name.find(".tmp") != std::string::npos || name.rfind(".folivane", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

TEST(hostile_pdfs, the_table_covers_every_hostile_fixture) {
    std::set<std::string> listed;
    for (const auto& c : hostile_cases) {
        listed.insert(c.file);
    }
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(hostile)) {
        present.insert(entry.path().filename().string());
    }
    EXPECT_EQ(listed, present);
}

TEST(hostile_pdfs, each_fails_alone_in_one_batch_and_the_rest_is_converted) {
    temp_dir out;
    std::vector<std::string> args{"--timeout", generous_timeout, "--max-memory", "512",
                                  "-o",        out.str()};
    std::vector<std::string> expected_errors;
    std::vector<std::string> expected_console;
    std::map<std::string, std::string> kept; // existing outputs that must stay as they are
    bool keep_this_one = true;
    for (const auto& c : hostile_cases) {
        const std::string input = hostile + "/" + c.file;
        const std::string output = out / (base_name(c.file) + ".txt");
        if (hangs(c)) {
            continue;
        }
        args.push_back(input);
        if (c.expected == outcome::fails) {
            expected_errors.push_back("Error converting " + input + ": ");
            // Half of them find an older text file of their name, half find none.
            if (keep_this_one) {
                kept[output] = "an earlier text of " + std::string(c.file) + "\n";
                spit(output, kept[output]);
            }
            keep_this_one = !keep_this_one;
        } else {
            expected_console.push_back("Converted " + input + " to " + output);
        }
    }
    args.push_back(fixtures + "/hello.pdf");
    expected_console.push_back("Converted " + fixtures + "/hello.pdf to " + (out / "hello.txt"));

    const auto result = run_process(FOLIVANE_CONVERT_EXE, args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(process_result::lines(result.out), expected_console);

    const auto errors = process_result::lines(result.err);
    ASSERT_EQ(errors.size(), expected_errors.size()) << result.err;
    size_t next_error = 0;
    for (const auto& c : hostile_cases) {
        const std::string output = out / (base_name(c.file) + ".txt");
        if (hangs(c)) {
            continue;
        }
        if (c.expected != outcome::fails) {
            EXPECT_TRUE(std::filesystem::exists(output)) << c.file;
            continue;
        }
        const std::string& line = errors[next_error];
        const std::string& start = expected_errors[next_error];
        ++next_error;
        ASSERT_EQ(line.rfind(start, 0), 0u) << line;
        EXPECT_GT(line.size(), start.size()) << "no message for " << c.file;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        if (kept.count(output)) {
            EXPECT_EQ(slurp(output), kept[output]) << c.file;
        } else {
            EXPECT_FALSE(std::filesystem::exists(output)) << c.file;
        }
    }
    EXPECT_EQ(slurp(out / "hello.txt"), hello_text);
    EXPECT_EQ(temporaries(out), std::vector<std::string>{});
}

// Every locked file opens with its password from a password file, one batch per password (the
// first line of the file goes to every locked PDF of the batch). A wrong password, even one longer
// than any that counts, fails each of them with a message that says so.
TEST(hostile_pdfs, each_locked_file_opens_with_its_password_and_not_with_a_wrong_one) {
    std::map<std::string, std::vector<std::string>> files_by_password;
    std::vector<std::string> all_locked;
    for (const auto& c : hostile_cases) {
        if (c.password != nullptr) {
            files_by_password[c.password].push_back(hostile + "/" + c.file);
            all_locked.push_back(hostile + "/" + c.file);
        }
    }
    ASSERT_GT(files_by_password.size(), 10u);
    temp_dir run;
    const std::string password_file = run / "password";
    for (const auto& [password, files] : files_by_password) {
        SCOPED_TRACE(password);
        temp_dir out;
        spit(password_file, password + "\n");
        std::vector<std::string> args{
            "--timeout", generous_timeout, "--password-file", password_file, "-o", out.str()};
        args.insert(args.end(), files.begin(), files.end());
        const auto result = run_process(FOLIVANE_CONVERT_EXE, args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(process_result::lines(result.out).size(), files.size());
        EXPECT_EQ(out.entries().size(), files.size());
    }

    temp_dir out;
    spit(password_file, std::string(200, 'x') + "\n");
    std::vector<std::string> args{"--timeout", generous_timeout, "--password-file", password_file,
                                  "-o",        out.str()};
    args.insert(args.end(), all_locked.begin(), all_locked.end());
    const auto result = run_process(FOLIVANE_CONVERT_EXE, args);
    EXPECT_EQ(result.exit_code, 1);
    std::vector<std::string> expected;
    for (const auto& file : all_locked) {
        expected.push_back("Error converting " + file +
                           ": the password given does not open the document");
    }
    EXPECT_EQ(process_result::lines(result.err), expected);
    EXPECT_EQ(out.entries(), std::vector<std::string>{});
}

// The files that keep the reader busy for minutes, under a short limit: each is stopped with the
// limit's message, nothing is written for it, and the file after it is still converted.
TEST(hostile_pdfs, each_file_that_hangs_is_stopped_at_the_time_limit) {
    temp_dir out;
    std::vector<std::string> args{"--timeout", short_timeout, "--max-memory",
                                  "512",       "-o",          out.str()};
    std::vector<std::string> expected_errors;
    for (const auto& c : hostile_cases) {
        if (hangs(c)) {
            const std::string input = hostile + "/" + c.file;
            args.push_back(input);
            expected_errors.push_back("Error converting " + input + ": " + short_timeout_message);
        }
    }
    ASSERT_FALSE(expected_errors.empty());
    args.push_back(fixtures + "/hello.pdf");

    const auto result = run_process(FOLIVANE_CONVERT_EXE, args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(process_result::lines(result.err), expected_errors);
    EXPECT_EQ(result.out, "Converted " + fixtures + "/hello.pdf to " + (out / "hello.txt") + "\n");
    EXPECT_EQ(out.entries(), std::vector<std::string>{"hello.txt"});
}

// Workers that die, hang or run out of memory: the file fails with a message that says so, and
// the next file is converted.
struct worker_fault_case {
    const char* name;
    bool stand_in;     // run the misbehaving stand-in worker
    std::string input; // a fixture, or a name the stand-in acts on (made in the run folder)
    std::vector<std::string> options;
    std::string says;
};

TEST(hostile_pdfs, a_worker_that_dies_hangs_or_overflows_fails_only_its_file) {
    const worker_fault_case cases[] = {
        {"killed by a signal mid-document",
         true,
         "report.crash.pdf",
         {},
         "the PDF reader stopped unexpectedly (SIGSEGV, segmentation fault)"},
        {"never ends",
         true,
         "report.hang.pdf",
         {"--timeout", short_timeout},
         short_timeout_message},
        {"the reader runs for minutes",
         false,
         hostile + "/qpdf-shared-unnamed-field.pdf",
         {"--timeout", short_timeout},
         short_timeout_message},
        {"over the memory ceiling",
         false,
         hostile + "/memory-hog.pdf",
         {"--max-memory", "256"},
         "the PDF needs more memory than the limit of 256 MiB"},
    };
    const program_folder real(FOLIVANE_CONVERT_EXE, FOLIVANE_EXTRACT_EXE, FOLIVANE_ENGINE_EXE);
    const program_folder stand_in(FOLIVANE_CONVERT_EXE, FOLIVANE_STAND_IN_WORKER_EXE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "over the memory ceiling" && !memory_ceiling_applies) {
            continue; // see memory_ceiling_applies
        }
        temp_dir run;
        std::string input = c.input;
        if (c.stand_in) {
            input = run / c.input;
            spit(input, "%PDF-1.4\n");
        }
        const std::string out = run / "out";
        std::filesystem::create_directory(out);
        const std::string name = std::filesystem::path(input).stem().string();
        const std::string existing = out + "/" + name + ".txt";
        spit(existing, "the text of an earlier run\n");

        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", out, input, fixtures + "/hello.pdf"});
        const auto result = run_process((c.stand_in ? stand_in : real).convert(), args);

        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "Error converting " + input + ": " + c.says + "\n");
        EXPECT_EQ(result.out, "Converted " + fixtures + "/hello.pdf to " + out + "/hello.txt\n");
        EXPECT_EQ(slurp(existing), "the text of an earlier run\n");
        EXPECT_EQ(slurp(out + "/hello.txt"), hello_text);
        EXPECT_EQ(entries_of(out), (std::vector<std::string>{"hello.txt", name + ".txt"}));

        if (std::string(c.input).find(".hang.") != std::string::npos) {
            // The stand-in said who it was once it started; it must be gone now.
            const std::string pid_text = slurp(input + ".started");
            const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
            EXPECT_NE(kill(pid, 0), 0);
            EXPECT_EQ(errno, ESRCH);
        }
    }
}

} // namespace
} // namespace folivane::testing
