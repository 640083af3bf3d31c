// The progress line of folivane-convert on its own, on a clock of the test's making: pages counted
// while a file is read, the time left, plurals, lines kept whole, and the log's line while one long
// file is read.

#include "cli/progress.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace folivane::cli {
namespace {

using namespace std::chrono_literals;
using folivane::testing::lines_of;

// A clock that moves only when the test says.
class fake_clock {
public:
    std::chrono::steady_clock::time_point now() const { return start_ + offset_.load(); }
    void advance(std::chrono::milliseconds by) { offset_ = offset_.load() + by; }
    progress_line::clock function() {
        return [this] { return now(); };
    }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<std::chrono::milliseconds> offset_{0ms};
};

// The text of a document of n pages as the batch gets it.
std::string document(int pages) {
    std::string text;
    for (int page = 1; page <= pages; ++page) {
        text += "\n--- Page " + std::to_string(page) + " ---\ntext\n";
    }
    return text;
}

// What a terminal shows last: the text after the last "\r\033[K".
std::string shown_last(const std::string& written) {
    const size_t at = written.rfind("\r\033[K");
    return at == std::string::npos ? written : written.substr(at + 4);
}

constexpr int wide_terminal = 200;

// A batch as the line sees it: files the batch finished, each read by a worker that said how many
// pages it has, and then, optionally, one file being read.
struct scene {
    const char* name;
    size_t to_read;
    std::vector<int> finished_pages; // one file each, read in finished_seconds each
    int finished_seconds = 10;
    struct reading {
        int done;
        int count; // 0: its worker has not said yet
        int seconds;
    };
    std::optional<reading> being_read;
    std::string shows; // on the terminal once the last page is reported
};

// Plays a scene on a wide terminal and gives what the line shows at its end.
std::string play(const scene& s, fake_clock& clock) {
    std::ostringstream err;
    progress_line line(err, s.to_read, s.to_read, wide_terminal, clock.function());
    int n = 0;
    for (const int pages : s.finished_pages) {
        const std::string pdf = "f" + std::to_string(++n) + ".pdf";
        line.starting(pdf);
        const auto extract = line.watching([&](const std::string&) {
            for (int page = 1; page <= pages; ++page) {
                line.pages_read(page, pages);
            }
            clock.advance(std::chrono::seconds(s.finished_seconds));
            return document(pages);
        });
        const std::string text = extract(pdf);
        const std::string txt = "f.txt";
        line.finished({pdf, txt, convert::file_status::converted, pages, text.size(), {}});
    }
    if (!s.being_read) {
        line.tick();
        return shown_last(err.str());
    }
    const std::string pdf = "long.pdf";
    line.starting(pdf);
    std::string shown;
    const auto extract = line.watching([&](const std::string&) {
        clock.advance(std::chrono::seconds(s.being_read->seconds));
        if (s.being_read->count > 0) {
            line.pages_read(s.being_read->done, s.being_read->count);
        }
        line.tick();
        shown = shown_last(err.str());
        return document(1);
    });
    extract(pdf);
    return shown;
}

TEST(cli_progress_line, counts_the_pages_of_files_being_read_and_tells_the_time_left_from_them) {
    const scene scenes[] = {
        {"a long file has begun: its pages left at the rate so far",
         1,
         {},
         10,
         scene::reading{1, 2000, 1},
         "0/1 file, 1 page, 1.0 pages/s, 33 min 19 s left: long.pdf"},
        {"a long file read half-way",
         1,
         {},
         10,
         scene::reading{1000, 2000, 100},
         "0/1 file, 1,000 pages, 10.0 pages/s, 1 min 40 s left: long.pdf"},
        {"no page count known yet: no time left",
         1,
         {},
         10,
         scene::reading{0, 0, 30},
         "0/1 file, 0 pages: long.pdf"},
        {"files not opened yet count as the average known file",
         3,
         {100},
         10,
         scene::reading{0, 0, 0},
         "1/3 files, 100 pages, 10.0 pages/s, 20 s left: long.pdf"},
        {"the open file's pages and the average for the rest",
         3,
         {2000},
         100,
         scene::reading{100, 1000, 10},
         "1/3 files, 2,100 pages, 19.1 pages/s, 2 min 6 s left: long.pdf"},
        {"every file read: nothing left to tell",
         2,
         {5, 7},
         1,
         std::nullopt,
         "2/2 files, 12 pages, 6.0 pages/s: f2.pdf"},
        {"one page of one file", 1, {1}, 2, std::nullopt, "1/1 file, 1 page, 0.5 pages/s: f1.pdf"},
    };
    for (const scene& s : scenes) {
        SCOPED_TRACE(s.name);
        fake_clock clock;
        EXPECT_EQ(play(s, clock), s.shows);
    }
}

TEST(cli_progress_line, says_one_page_and_many_pages) {
    const struct {
        unsigned long long number;
        const char* noun;
        const char* says;
    } cases[] = {
        {0, "page", "0 pages"}, {1, "page", "1 page"},         {2, "page", "2 pages"},
        {1, "file", "1 file"},  {1234, "file", "1,234 files"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counted(c.number, c.noun), c.says);
    }
    fake_clock clock;
    std::ostringstream err;
    progress_line line(err, 1, 1, 0, clock.function());
    line.starting("only.pdf");
    EXPECT_EQ(err.str(), "0/1 file, 0 pages: only.pdf\n");
}

// A log gets a line every 5 seconds while one long file is read, with the pages read so far,
// though the batch hears of no file in the meantime.
TEST(cli_progress_line, a_log_gets_lines_with_the_pages_while_one_long_file_is_read) {
    fake_clock clock;
    std::ostringstream err;
    progress_line line(err, 1, 1, 0, clock.function());
    line.starting("long.pdf");
    const auto extract = line.watching([&](const std::string&) {
        for (int second = 1; second <= 12; ++second) {
            clock.advance(1s);
            line.pages_read(second * 10, 2000);
            line.tick();
        }
        return document(2000);
    });
    extract("long.pdf");
    EXPECT_EQ(lines_of(err.str()),
              (std::vector<std::string>{
                  "0/1 file, 0 pages: long.pdf",
                  "0/1 file, 50 pages, 10.0 pages/s, 3 min 15 s left: long.pdf",
                  "0/1 file, 100 pages, 10.0 pages/s, 3 min 10 s left: long.pdf",
              }));
}

// The threads that read files only note their pages; the ticker's thread draws. Nothing but the
// test's clock moves here, so the line waits for the ticker however slow the machine is.
TEST(cli_progress_line, the_ticker_draws_the_line_of_a_log_on_its_own) {
    // The ticker writes from its thread while the test reads.
    class shared_buffer final : public std::stringbuf {
    public:
        std::string text() {
            const std::lock_guard lock(mutex_);
            return str();
        }

    protected:
        std::streamsize xsputn(const char* text, std::streamsize count) override {
            const std::lock_guard lock(mutex_);
            return std::stringbuf::xsputn(text, count);
        }
        int_type overflow(int_type c) override {
            const std::lock_guard lock(mutex_);
            return std::stringbuf::overflow(c);
        }

    private:
        // stringbuf's xsputn calls overflow.
        std::recursive_mutex mutex_;
    };
    shared_buffer buffer;
    std::ostream err(&buffer);
    fake_clock clock;
    progress_line line(err, 1, 1, 0, clock.function());
    line.starting("long.pdf");
    const progress_ticker ticking(line, 1ms);
    const auto extract = line.watching([&](const std::string&) {
        line.pages_read(40, 2000);
        clock.advance(6s);
        for (int waited = 0; waited < 120'000 && lines_of(buffer.text()).size() < 2; ++waited) {
            std::this_thread::sleep_for(1ms);
        }
        return document(2000);
    });
    extract("long.pdf");
    const auto lines = lines_of(buffer.text());
    ASSERT_GE(lines.size(), 2u) << buffer.text();
    EXPECT_EQ(lines[1], "0/1 file, 40 pages, 6.7 pages/s, 4 min 54 s left: long.pdf");
}

// A redraw, from whichever thread, waits until a console line being written is whole, and the
// line comes back after it.
TEST(cli_progress_line, console_lines_stay_whole_and_the_line_comes_back_after_them) {
    fake_clock clock;
    std::ostringstream err;
    progress_line line(err, 2, 2, wide_terminal, clock.function());
    clearing_buffer through(err.rdbuf(), line);
    std::ostream console(&through);
    line.starting("a.pdf");
    console << "Error converting a.pdf: ";
    clock.advance(2s);
    line.tick();
    console << "damaged" << '\n';
    line.tick();
    EXPECT_EQ(err.str(), "\r\033[K0/2 files, 0 pages: a.pdf\r\033[KError converting a.pdf: "
                         "damaged\n\r\033[K0/2 files, 0 pages: a.pdf");
}

TEST(cli_progress_line, the_summary_says_whether_the_batch_was_interrupted) {
    for (const bool interrupted : {false, true}) {
        fake_clock clock;
        std::ostringstream err;
        progress_line line(err, 3, 3, wide_terminal, clock.function());
        line.starting("a.pdf");
        clock.advance(42s);
        line.finish(false, interrupted);
        EXPECT_EQ(err.str(), "\r\033[K0/3 files, 0 pages: a.pdf\r\033[K0 converted, 0 failed, "
                             "0 skipped in 42 s" +
                                 std::string(interrupted ? ", interrupted" : "") + "\n");
    }
}

} // namespace
} // namespace folivane::cli
