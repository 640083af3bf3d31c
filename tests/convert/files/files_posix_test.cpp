#include "convert/files/files.h"

#include "files_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

// The file rules where POSIX has ways of its own: permissions, a file size limit, named pipes and
// symbolic links.

namespace folivane::convert {
namespace {

using files_testing::failure_message;
using folivane::testing::slurp;
using folivane::testing::spit;
using folivane::testing::temp_dir;

TEST(write_text_file, keeps_the_permissions_of_a_replaced_file) {
    temp_dir dir;
    spit(dir / "out.txt", "old");
    ASSERT_EQ(::chmod((dir / "out.txt").c_str(), 0640), 0);
    write_text_file(dir / "out.txt", "new");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "out.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A file-size limit makes the write fail part-way, as a full disk does.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(write_text_file, a_failed_write_leaves_the_old_file_intact_and_no_temporary) {
    temp_dir dir;
    const std::string old_text = "the old text\n";
    spit(dir / "out.txt", old_text);
    std::string message;
    {
        file_size_limit limit(4096);
        message =
            failure_message([&] { write_text_file(dir / "out.txt", std::string(100000, 'n')); });
    }
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_NE(message.find(dir / "out.txt"), std::string::npos) << message;
    EXPECT_EQ(slurp(dir / "out.txt"), old_text);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
}

// A run killed between writing a text and renaming it leaves its temporary; a later run takes it
// away, but never one that a live writer (another run, another machine's shard) is writing.
TEST(remove_stale_temporaries, removes_what_a_killed_writer_left_and_nothing_else) {
    temp_dir dir;
    const auto make = [&](const std::string& name, bool stale) {
        spit(dir / name, "part of a text");
        if (stale) {
            std::filesystem::last_write_time(dir.path() / name,
                                             std::filesystem::file_time_type::clock::now() -
                                                 std::chrono::minutes(2));
        }
    };
    make(".folivane-1-2.tmp", true);  // left by a killed run
    make(".folivane-3-4.tmp", false); // just made: its writer may not hold it yet
    make(".folivane-5-6.tmp", true);  // a slow writer's, held (below)
    make("notes.tmp", true);          // the user's
    make(".folivane-7-8.txt", true);  // not of our form
    std::filesystem::create_symlink(dir / "notes.tmp", dir.path() / ".folivane-9-9.tmp");
    const int held = ::open((dir / ".folivane-5-6.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    remove_stale_temporaries(dir.str());
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{".folivane-3-4.tmp", ".folivane-5-6.tmp",
                                        ".folivane-7-8.txt", ".folivane-9-9.tmp", "notes.tmp"}));
    ::close(held);
    remove_stale_temporaries(dir.str());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".folivane-5-6.tmp"));
    // A folder that is not there has nothing to remove.
    remove_stale_temporaries(dir / "missing");
}

// The writer holds its temporary until it is renamed: a cleaning run in between leaves it.
TEST(write_text_file, holds_its_temporary_until_it_is_renamed) {
    temp_dir dir;
    detail::after_temporary_written = [](const std::string& temporary) {
        std::filesystem::last_write_time(temporary, std::filesystem::file_time_type::clock::now() -
                                                        std::chrono::minutes(2));
        remove_stale_temporaries(std::filesystem::path(temporary).parent_path().string());
    };
    write_text_file(dir / "out.txt", "the whole text");
    detail::after_temporary_written = nullptr;
    EXPECT_EQ(slurp(dir / "out.txt"), "the whole text");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.txt"});
}

TEST(read_whole_file, refuses_a_named_pipe_without_waiting_for_a_writer) {
    temp_dir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    const std::string message = failure_message([&] { read_whole_file(dir / "pipe.pdf"); });
    EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
}

TEST(identify_file, sees_through_a_symbolic_link) {
    temp_dir dir;
    spit(dir / "x.pdf", "pdf");
    std::filesystem::create_symlink(dir.path() / "x.pdf", dir.path() / "link.txt");
    EXPECT_EQ(identify_file(dir / "link.txt"), identify_file(dir / "x.pdf"));
}

} // namespace
} // namespace folivane::convert
