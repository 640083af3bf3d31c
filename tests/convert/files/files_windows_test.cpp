#include "convert/files/files.h"

#include "files_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The file rules where Windows has ways of its own: files held open by other programs, and
// paths that mix both separators.

namespace folivane::convert {
namespace {

using files_testing::failure_message;
using files_testing::reason_of;
using folivane::testing::native_path;
using folivane::testing::slurp;
using folivane::testing::spit;
using folivane::testing::temp_dir;

// What commonly keeps a file from being replaced on Windows: another program holding it open
// without delete sharing (an editor showing the last run's text). The new text is complete in
// the temporary file by then; only the final replace fails.
TEST(write_text_file, a_file_held_open_elsewhere_keeps_its_text_and_no_temporary_is_left) {
    temp_dir dir;
    const std::string path = dir / "out.txt";
    spit(path, "the old text");
    const HANDLE held =
        CreateFileW(native_path(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string message = failure_message([&] { write_text_file(path, "new\n"); });
    CloseHandle(held);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(reason_of(message, path), "") << message;
    EXPECT_EQ(slurp(path), "the old text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
}

TEST(write_text_file, accepts_forward_slashes_in_a_windows_path) {
    temp_dir dir;
    std::string folder = dir.str();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    write_text_file(folder + "/out.txt", "a\n");
    EXPECT_EQ(slurp(dir / "out.txt"), "a\r\n");
    EXPECT_EQ(read_whole_file(folder + "/out.txt"), "a\r\n");
}

} // namespace
} // namespace folivane::convert
