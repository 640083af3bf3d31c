#include "convert/files/files.h"

#include "convert/failure.h"
#include "convert/files/output_path.h"
#include "files_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace folivane::convert {
namespace {

using files_testing::failure_message;
using files_testing::reason_of;
using folivane::testing::native_path;
using folivane::testing::slurp;
using folivane::testing::spit;
using folivane::testing::temp_dir;

// Sets the write seam for one test and clears it again.
class failing_write {
public:
    explicit failing_write(void (*hook)(const std::string&)) {
        detail::after_temporary_written = hook;
    }
    ~failing_write() { detail::after_temporary_written = nullptr; }
    failing_write(const failing_write&) = delete;
    failing_write& operator=(const failing_write&) = delete;
};

const std::string native_nl(native_newline);

TEST(with_newlines, replaces_each_line_feed_and_nothing_else) {
    EXPECT_EQ(with_newlines("a\nb\n\nc", "\r\n"), "a\r\nb\r\n\r\nc");
    EXPECT_EQ(with_newlines("a\r\nb", "\r\n"), "a\r\r\nb");
    EXPECT_EQ(with_newlines("\n", "\r\n"), "\r\n");
    EXPECT_EQ(with_newlines("", "\r\n"), "");
    EXPECT_EQ(with_newlines("a\nb\r", "\n"), "a\nb\r");
}

TEST(write_text_file, writes_utf8_with_the_platform_newline_and_no_bom) {
    temp_dir dir;
    const std::string text = "\n--- Page 1 ---\nÜbersicht – 東京\n";
    write_text_file(dir / "out.txt", text);
#ifdef _WIN32
    EXPECT_EQ(slurp(dir / "out.txt"), "\r\n--- Page 1 ---\r\nÜbersicht – 東京\r\n");
#else
    EXPECT_EQ(slurp(dir / "out.txt"), text);
#endif
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
}

TEST(write_text_file, writes_an_empty_text_as_an_empty_file) {
    temp_dir dir;
    write_text_file(dir / "empty.txt", "");
    EXPECT_EQ(slurp(dir / "empty.txt"), "");
}

TEST(write_text_file, replaces_an_existing_file_whole) {
    temp_dir dir;
    spit(dir / "out.txt", std::string(10000, 'x'));
    write_text_file(dir / "out.txt", "short\n");
    EXPECT_EQ(slurp(dir / "out.txt"), "short" + native_nl);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
}

// The whole road of an output name: the folder and the PDF name as a user may pick them, the
// text file's path made from them, the file written there and found under that name.
TEST(write_text_file, round_trips_a_non_ascii_name_in_a_non_ascii_folder) {
    temp_dir dir;
    const std::string folder = dir / "résumé";
    std::filesystem::create_directory(native_path(folder));
    // "/" inside the PDF's path: a separator on Windows too.
    const std::string path = txt_file_path(folder, dir.str() + "/in/Übersicht – 東京.pdf");
#ifdef _WIN32
    EXPECT_EQ(path, folder + "\\Übersicht – 東京.txt");
#else
    EXPECT_EQ(path, folder + "/Übersicht – 東京.txt");
#endif
    write_text_file(path, "Grüße\n東京\n");
    EXPECT_EQ(dir.entries("résumé"), std::vector<std::string>{"Übersicht – 東京.txt"});
    const std::string expected = "Grüße" + native_nl + "東京" + native_nl;
    EXPECT_EQ(slurp(path), expected);
    EXPECT_EQ(read_whole_file(path), expected);
}

TEST(write_text_file, fails_in_a_missing_folder_naming_the_path_and_the_reason) {
    temp_dir dir;
    const std::string path = dir / "gone/out.txt";
    const std::string message = failure_message([&] { write_text_file(path, "text"); });
    EXPECT_NE(message.find(path), std::string::npos) << message;
#ifdef _WIN32
    // The system's own words, not the bare error number.
    EXPECT_NE(reason_of(message, path), "") << message;
    EXPECT_EQ(reason_of(message, path).find("system error"), std::string::npos) << message;
#else
    EXPECT_EQ(reason_of(message, path), "No such file or directory") << message;
#endif
    EXPECT_TRUE(dir.entries().empty());
}

// A write that fails once the temporary file holds the text (as on a full disk): whatever the
// platform, the old file stays as it was and the temporary goes.
TEST(write_text_file, a_write_failing_after_the_temporary_was_made_leaves_the_old_file) {
    temp_dir dir;
    const std::string old_text = "the old text\n";
    spit(dir / "out.txt", old_text);
    // The seam is a plain function: it finds the folder and leaves its findings in statics.
    static const temp_dir* folder;
    static std::vector<std::string> during_write;
    folder = &dir;
    during_write.clear();
    const failing_write seam([](const std::string& temporary) {
        during_write = folder->entries();
        throw failure("cannot write '" + temporary + "': No space left on device");
    });
    const std::string message =
        failure_message([&] { write_text_file(dir / "out.txt", std::string(100000, 'n')); });
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    // The temporary file was there beside the old one while the text was written...
    ASSERT_EQ(during_write.size(), 2u);
    EXPECT_NE(std::find(during_write.begin(), during_write.end(), "out.txt"), during_write.end());
    // ...and afterwards only the untouched old file is.
    EXPECT_EQ(slurp(dir / "out.txt"), old_text);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
}

TEST(write_text_file, leaves_no_temporary_when_the_target_cannot_be_replaced) {
    temp_dir dir;
    // A folder in the way of the target: the text is written, the final rename fails.
    std::filesystem::create_directory(dir.path() / "out.txt");
    spit(dir / "out.txt/keep", "kept");
    EXPECT_FALSE(failure_message([&] { write_text_file(dir / "out.txt", "new"); }).empty());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(slurp(dir / "out.txt/keep"), "kept");
}

TEST(read_whole_file, refuses_a_device) {
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/zero";
#endif
    const std::string message = failure_message([&] { read_whole_file(device); });
    EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
}

TEST(read_whole_file, reads_every_byte) {
    temp_dir dir;
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
        bytes += static_cast<char>(i % 256);
    }
    spit(dir / "data.pdf", bytes);
    EXPECT_EQ(read_whole_file(dir / "data.pdf"), bytes);
}

TEST(read_whole_file, names_the_path_and_the_reason_when_it_fails) {
    temp_dir dir;
    std::filesystem::create_directory(dir.path() / "folder.pdf");
    struct case_ {
        std::string path;
        std::string reason;
    };
    const case_ cases[] = {
#ifdef _WIN32
        {dir / "missing.pdf", "cannot open"},
        {dir / "folder.pdf", "cannot"},
#else
        {dir / "missing.pdf", "No such file or directory"},
        {dir / "folder.pdf", "Is a directory"},
#endif
    };
    for (const auto& c : cases) {
        const std::string message = failure_message([&] { read_whole_file(c.path); });
        EXPECT_NE(message.find(c.path), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

TEST(identify_file, one_file_under_every_spelling_and_nothing_for_a_missing_one) {
    temp_dir dir;
    std::filesystem::create_directory(native_path(dir / "d"));
    spit(dir / "d/x.txt", "a PDF saved under a text name");
    spit(dir / "d/y.txt", "another file");
    const std::string x = dir / "d/x.txt";
    const auto identity = identify_file(x);
    ASSERT_TRUE(identity.has_value());

    struct case_ {
        std::string path;
        bool same;
    };
    const case_ cases[] = {
        {x, true},
        {dir.str() + "/d/./x.txt", true},
        {dir.str() + "/d//x.txt", true},
        {dir.str() + "/d/../d/x.txt", true},
#ifdef _WIN32
        // Windows' file systems ignore letter case: these name the same file.
        {dir.str() + "/D/X.TXT", true},
        {dir.str() + "\\d\\x.txt", true},
#endif
        {dir / "d/y.txt", false},
        {dir / "d", false},
    };
    for (const auto& c : cases) {
        const auto other = identify_file(c.path);
        ASSERT_TRUE(other.has_value()) << c.path;
        EXPECT_EQ(*other == *identity, c.same) << c.path;
    }
    EXPECT_FALSE(identify_file(dir / "d/missing.txt").has_value());
    EXPECT_FALSE(identify_file("").has_value());
}

} // namespace
} // namespace folivane::convert
