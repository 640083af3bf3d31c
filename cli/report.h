#pragma once

#include "convert/batch/batch.h"

#include <chrono>
#include <deque>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>

namespace folivane::cli {

// Remembers when the reading of each file began, so the report can say how long a file took even
// while later files are being read ahead of it.
class file_timer {
public:
    // extract, noting when each call begins. Safe from several threads.
    convert::extractor timing(convert::extractor extract);
    // Seconds since the reading of pdf_path began, or 0 when it never was; forgets that start.
    double seconds_for(const std::string& pdf_path);

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> started_;
};

// The per-file report: one JSON object per line for each file as it ends, flushed at once, with
// "input", "output", "status" ("converted", "failed" or "skipped"), "pages" (pages converted),
// "bytes" (bytes written), "seconds" (from the start of reading to the end of writing) and, for a
// failed file, "message". A path that is not valid UTF-8 appears with each stray byte as U+FFFD
// and, beside it, its exact bytes in base64 under "input_base64" or "output_base64".
class json_report final : public convert::file_observer {
public:
    json_report(std::ostream& out, file_timer& timer) : out_(out), timer_(timer) {}
    void finished(const convert::file_outcome& outcome) override;
    // False once a line could not be written.
    bool written() const { return written_; }

private:
    std::ostream& out_;
    file_timer& timer_;
    bool written_ = true;
};

} // namespace folivane::cli
