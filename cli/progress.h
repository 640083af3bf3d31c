#pragma once

#include "convert/batch/batch.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <streambuf>
#include <string>
#include <thread>

namespace folivane::cli {

// How many files of a batch ended which way.
struct tally {
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;
};

// The progress of a batch on standard error: files done of total, pages read, pages per second,
// time left and the current file. On a terminal (columns > 0) one line redrawn in place and cut
// to its width; otherwise, for a log, a line of its own every few seconds.
//
// Pages count as they are read, not only once their file is done: the files being read (on
// threads of their own, ahead of the batch) report their pages through pages_read, on the thread
// that waits for their worker. Everything but the file events may come from any thread.
class progress_line final : public convert::file_observer {
public:
    using clock = std::function<std::chrono::steady_clock::time_point()>;

    progress_line(std::ostream& err, size_t total, size_t to_read, int columns,
                  clock now = std::chrono::steady_clock::now);

    void starting(const std::string& pdf_path) override;
    void finished(const convert::file_outcome& outcome) override;

    // extract, with the pages its workers report on the calling thread counted for the file it
    // is reading.
    convert::extractor watching(convert::extractor extract);
    // A worker has read pages_done of its document's page_count pages.
    void pages_read(int pages_done, int page_count);
    // Draws the line again when it is due, though nothing happened: a long file must not leave a
    // log silent, nor the terminal showing a rate from minutes ago.
    void tick();

    // Erases the line from the terminal, before anything else is written there.
    void clear();
    // Writes text to target, a stream buffer of the console, with the line out of its way; a line
    // of the console half written is never broken by a redraw.
    std::streamsize write_through(std::streambuf& target, const char* text, std::streamsize count);
    // Erases the line for good and, unless quiet, says how the batch went:
    // "1,234 converted, 3 failed, 12 skipped in 4 min 12 s" (", interrupted" when it was).
    void finish(bool quiet, bool interrupted = false);

private:
    // The pages of a file whose reading began and that the batch has not finished yet.
    struct file_pages {
        int done = 0;
        int count = 0; // 0 until its worker says
    };
    using time_point = std::chrono::steady_clock::time_point;

    // The thread that reads a file ends its reading.
    void end_reading(const std::string* text);

    // With output_mutex_ held.
    void draw(time_point now);
    void erase();
    // With state_mutex_ held.
    std::string text(time_point now) const;
    long long pages_done() const;
    double seconds_left(double elapsed) const;

    std::ostream& err_;
    const size_t total_;
    const size_t to_read_;
    const int columns_;
    const clock now_;
    const time_point began_;

    // What the line says. The threads that read files update it while the batch's thread writes
    // to the console, and they never wait for the console: a terminal held up (a pager, a
    // stopped job) must not hold up a worker's clock.
    mutable std::mutex state_mutex_;
    tally counts_;
    // Of the files the batch finished that were read (converted or failed): their number, the
    // pages read, and the number and pages of those whose page count is known.
    size_t files_read_ = 0;
    long long pages_read_ = 0;
    size_t files_known_ = 0;
    long long pages_known_ = 0;
    std::map<std::string, file_pages> reading_;              // by the PDF's path
    std::map<std::thread::id, std::string> reading_threads_; // the file each thread reads
    std::set<std::string> failed_unread_; // failed by the batch before any thread read them
    bool page_count_news_ = false;        // a file's page count became known since the last draw
    bool pages_moved_ = false;            // pages were read since the last draw
    std::string current_;

    // The line on screen, and everything written to err_ or through write_through.
    std::mutex output_mutex_;
    bool shown_ = false;
    bool finished_ = false;
    bool console_mid_line_ = false;
    std::optional<time_point> last_drawn_;
};

// Calls line.tick() every period on a thread of its own, as long as it lives.
class progress_ticker {
public:
    explicit progress_ticker(progress_line& line,
                             std::chrono::milliseconds period = std::chrono::milliseconds(250));
    ~progress_ticker();
    progress_ticker(const progress_ticker&) = delete;
    progress_ticker& operator=(const progress_ticker&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// A stream buffer that passes everything on to target, first erasing the progress line, so console
// lines and errors never land in the middle of it.
class clearing_buffer final : public std::streambuf {
public:
    clearing_buffer(std::streambuf* target, progress_line& line) : target_(target), line_(line) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    std::streambuf* target_;
    progress_line& line_;
};

// 1234567 as "1,234,567".
std::string grouped(unsigned long long number);

// A count and its noun, singular or plural: "1 page", "1,234 pages".
std::string counted(unsigned long long number, const std::string& singular);

// A duration as people say it: "4.2 s", "42 s", "4 min 12 s", "2 h 5 min".
std::string spoken_duration(double seconds);

} // namespace folivane::cli
