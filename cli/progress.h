#pragma once

#include "convert/batch.h"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <streambuf>
#include <string>

namespace folivane::cli {

// How many files of a batch ended which way.
struct tally {
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;
    long long pages = 0;
};

// The progress of a batch on standard error: files done of total, pages, pages per second, time
// left and the current file. On a terminal (columns > 0) one line redrawn in place and cut to its
// width; otherwise, for a log, a line of its own every few seconds.
class progress_line final : public convert::file_observer {
public:
    progress_line(std::ostream& err, size_t total, size_t to_read, int columns);

    void starting(const std::string& pdf_path) override;
    void finished(const convert::file_outcome& outcome) override;

    // Erases the line from the terminal, before anything else is written there.
    void clear();
    // Erases the line for good and, unless quiet, says how the batch went:
    // "1,234 converted, 3 failed, 12 skipped in 4 min 12 s".
    void finish(bool quiet);

private:
    void draw();

    std::ostream& err_;
    size_t total_;
    size_t to_read_;
    int columns_;
    tally counts_;
    std::string current_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_logged_{};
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

// A duration as people say it: "4.2 s", "42 s", "4 min 12 s", "2 h 5 min".
std::string spoken_duration(double seconds);

} // namespace folivane::cli
