#include "progress.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace folivane::cli {

namespace {

// A log gets a line this often at most: enough to follow a run, few enough to read.
constexpr std::chrono::seconds log_interval(5);

// Characters on screen, counting each UTF-8 sequence once.
size_t width_of(std::string_view text) {
    size_t width = 0;
    for (const char c : text) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return width;
}

// The end of text that fits in width characters, never splitting a UTF-8 sequence.
std::string_view last_characters(std::string_view text, size_t width) {
    size_t start = text.size();
    size_t taken = 0;
    while (start > 0 && taken < width) {
        --start;
        taken += (static_cast<unsigned char>(text[start]) & 0xC0) != 0x80;
    }
    return text.substr(start);
}

// The start of text that fits in width characters, never splitting a UTF-8 sequence.
std::string_view first_characters(std::string_view text, size_t width) {
    size_t end = 0;
    for (size_t taken = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && taken++ == width) {
            break;
        }
    }
    return text.substr(0, end);
}

double seconds_since(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

} // namespace

std::string grouped(unsigned long long number) {
    std::string digits = std::to_string(number);
    for (auto at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<size_t>(at), ",");
    }
    return digits;
}

std::string spoken_duration(double seconds) {
    char text[64];
    if (seconds < 10) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
        return text;
    }
    const auto whole = static_cast<long long>(std::llround(seconds));
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%lld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld h %lld min", whole / 3600, whole / 60 % 60);
    }
    return text;
}

progress_line::progress_line(std::ostream& err, size_t total, size_t to_read, int columns)
    : err_(err), total_(total), to_read_(to_read), columns_(columns) {}

void progress_line::starting(const std::string& pdf_path) {
    // A file name is outside input: its control characters must not move the cursor or send
    // the terminal commands.
    current_ = pdf_path;
    for (char& c : current_) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    draw();
}

void progress_line::finished(const convert::file_outcome& outcome) {
    switch (outcome.status) {
    case convert::file_status::converted:
        ++counts_.converted;
        break;
    case convert::file_status::failed:
        ++counts_.failed;
        break;
    case convert::file_status::skipped:
        ++counts_.skipped;
        break;
    }
    counts_.pages += outcome.pages;
    draw();
}

void progress_line::draw() {
    const bool in_place = columns_ > 0;
    if (!in_place && shown_ && std::chrono::steady_clock::now() - last_logged_ < log_interval) {
        return;
    }
    const size_t done = counts_.converted + counts_.failed + counts_.skipped;
    const size_t read = counts_.converted + counts_.failed;
    const double elapsed = seconds_since(began_);
    std::string line = grouped(done) + "/" + grouped(total_) + " files, " +
                       grouped(static_cast<unsigned long long>(counts_.pages)) + " pages";
    if (elapsed > 0 && counts_.pages > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, ", %.1f pages/s",
                      static_cast<double>(counts_.pages) / elapsed);
        line += rate;
    }
    if (read > 0 && read < to_read_) {
        line += ", " +
                spoken_duration(elapsed / static_cast<double>(read) *
                                static_cast<double>(to_read_ - read)) +
                " left";
    }
    if (!current_.empty()) {
        line += ": ";
        line += current_;
    }
    if (in_place) {
        // The terminal's last column is left free: writing there wraps on some terminals. What
        // does not fit is the start of the file's path, the end naming the file.
        const size_t room = static_cast<size_t>(columns_) - 1;
        const size_t head = width_of(line) - width_of(current_);
        if (width_of(line) > room && head + 1 < room) {
            line = line.substr(0, line.size() - current_.size()) + "…" +
                   std::string(last_characters(current_, room - head - 1));
        }
        line = std::string(first_characters(line, room));
        err_ << "\r\033[K" << line << std::flush;
    } else {
        err_ << line << '\n' << std::flush;
        last_logged_ = std::chrono::steady_clock::now();
    }
    shown_ = true;
}

void progress_line::clear() {
    if (columns_ > 0 && shown_) {
        shown_ = false;
        err_ << "\r\033[K" << std::flush;
    }
}

void progress_line::finish(bool quiet) {
    clear();
    if (quiet) {
        return;
    }
    err_ << grouped(counts_.converted) << " converted, " << grouped(counts_.failed) << " failed, "
         << grouped(counts_.skipped) << " skipped in " << spoken_duration(seconds_since(began_))
         << '\n'
         << std::flush;
}

clearing_buffer::int_type clearing_buffer::overflow(int_type c) {
    line_.clear();
    return traits_type::eq_int_type(c, traits_type::eof())
               ? traits_type::not_eof(c)
               : target_->sputc(traits_type::to_char_type(c));
}

std::streamsize clearing_buffer::xsputn(const char* text, std::streamsize count) {
    line_.clear();
    return target_->sputn(text, count);
}

int clearing_buffer::sync() {
    return target_->pubsync();
}

} // namespace folivane::cli
