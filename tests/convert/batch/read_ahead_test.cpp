#include "convert/batch/read_ahead.h"

#include "convert/failure.h"
#include "convert/reading/page_text.h"
#include "recording_reporter.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace folivane::convert {
namespace {

using namespace std::chrono_literals;

TEST(read_ahead, extracts_the_next_file_while_the_batch_waits_for_an_earlier_one) {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> started;
    // The first file finishes only once the second has started: without reading ahead it would
    // wait out its deadline and fail.
    const extractor slow_first = [&](const std::string& path) {
        std::unique_lock lock(mutex);
        started.insert(path);
        changed.notify_all();
        if (path == "a.pdf" &&
            !changed.wait_for(lock, 20s, [&] { return started.count("b.pdf"); })) {
            throw failure("b.pdf was not started while a.pdf was extracted");
        }
        return "text of " + path;
    };
    const auto extract = read_ahead({"a.pdf", "b.pdf", "c.pdf"}, slow_first, 2);
    EXPECT_EQ(extract("a.pdf"), "text of a.pdf");
    EXPECT_EQ(extract("b.pdf"), "text of b.pdf");
    EXPECT_EQ(extract("c.pdf"), "text of c.pdf");
}

TEST(read_ahead, keeps_no_more_than_the_window_running) {
    std::mutex mutex;
    int running = 0;
    int most = 0;
    const extractor counting = [&](const std::string& path) {
        {
            std::lock_guard lock(mutex);
            most = std::max(most, ++running);
        }
        std::this_thread::sleep_for(2ms);
        std::lock_guard lock(mutex);
        --running;
        return path;
    };
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) {
        files.push_back(std::to_string(i));
    }
    const auto extract = read_ahead(files, counting, 3);
    for (const auto& file : files) {
        EXPECT_EQ(extract(file), file);
    }
    EXPECT_LE(most, 3);
}

// A long first file must not leave the other cores idle: the files after it are read beside it
// and kept, up to the bound on kept texts, and no further.
TEST(read_ahead, reads_past_a_long_file_up_to_the_bound_on_kept_texts) {
    struct bound_case {
        const char* name;
        read_ahead_bound bound;
        size_t text_size;
        size_t expected_started; // the long file itself and the texts kept behind it
    };
    const bound_case cases[] = {
        {"the default count", {}, 10, 1 + read_ahead_bound{}.texts},
        {"a count", {8, 1 << 20}, 10, 1 + 8},
        {"a size", {64, 4096}, 1024, 1 + 4},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable changed;
        size_t started = 0;
        bool release = false;
        const extractor long_first = [&](const std::string& path) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            if (path == "0") {
                changed.wait(lock, [&] { return release; });
            }
            return path + std::string(c.text_size, '.');
        };
        std::vector<std::string> files;
        for (size_t i = 0; i < c.expected_started + 3; ++i) {
            files.push_back(std::to_string(i));
        }
        const auto extract = read_ahead(files, long_first, 2, c.bound);
        std::thread batch([&] {
            for (const auto& file : files) {
                EXPECT_EQ(extract(file), file + std::string(c.text_size, '.'));
            }
        });
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return started >= c.expected_started; }))
                << started;
        }
        // Whatever would start past the bound has had time to: with the long file still running,
        // nothing more may have.
        std::this_thread::sleep_for(200ms);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(started, c.expected_started);
            release = true;
            changed.notify_all();
        }
        batch.join();
        EXPECT_EQ(started, files.size());
    }
}

TEST(read_ahead, hands_each_failure_to_its_own_file) {
    const extractor odd_fail = [](const std::string& path) -> std::string {
        if (std::stoi(path) % 2) {
            throw failure("odd " + path);
        }
        return "even " + path;
    };
    const auto extract = read_ahead({"0", "1", "2", "3"}, odd_fail, 3);
    EXPECT_EQ(extract("0"), "even 0");
    EXPECT_THROW(
        {
            try {
                extract("1");
            } catch (const failure& e) {
                EXPECT_STREQ(e.what(), "odd 1");
                throw;
            }
        },
        failure);
    EXPECT_EQ(extract("2"), "even 2");
    EXPECT_THROW(extract("3"), failure);
    // Paths outside the list, or asked out of order, are extracted on the spot.
    EXPECT_EQ(extract("4"), "even 4");
}

// The batch through read_ahead gives what it gives without: same messages, lines and files.
TEST(read_ahead, leaves_a_batch_exactly_as_it_is_without) {
    const std::string fixtures = FOLIVANE_FIXTURES;
    std::vector<std::string> files;
    for (const char* name : {"hello.pdf", "not-a-pdf.pdf", "forty-pages.pdf", "missing.pdf",
                             "two-empty-pages.pdf", "user-password.pdf", "twelve-pages.pdf"}) {
        files.push_back(fixtures + "/" + name);
    }
    struct run_result {
        std::string console;
        std::vector<std::string> shown;
        std::vector<std::string> texts;
    };
    auto run = [&](int window) {
        folivane::testing::temp_dir out;
        run_result result;
        folivane::testing::recording_reporter report;
        std::ostringstream console;
        convert_pdfs_to_text({files, out.str()}, report, console,
                             read_ahead(files, pdf_to_text, window));
        result.shown = report.shown;
        // Output paths differ between runs; compare console lines without the folder.
        result.console = console.str();
        for (auto at = result.console.find(out.str()); at != std::string::npos;
             at = result.console.find(out.str())) {
            result.console.replace(at, out.str().size(), "OUT");
        }
        for (const auto& name : out.entries()) {
            result.texts.push_back(name + ":" + folivane::testing::slurp(out / name));
        }
        return result;
    };
    const run_result plain = run(1);
    for (int window : {2, 3, 8}) {
        const run_result ahead = run(window);
        EXPECT_EQ(ahead.console, plain.console) << window;
        EXPECT_EQ(ahead.shown, plain.shown) << window;
        EXPECT_EQ(ahead.texts, plain.texts) << window;
    }
    EXPECT_EQ(plain.shown.size(), 4u);
    EXPECT_EQ(plain.texts.size(), 4u);
}

} // namespace
} // namespace folivane::convert
