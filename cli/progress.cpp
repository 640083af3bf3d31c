#include "cli/progress.h"

#include "convert/batch/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace folivane::cli {

namespace {

// A log gets a line this often, also while one long file is read: enough to follow a run, few
// enough to read.
constexpr std::chrono::seconds log_interval(5);
// A terminal's line follows the pages at most this often: moving figures are readable, and a fast
// document does not flood the terminal.
constexpr std::chrono::milliseconds redraw_interval(200);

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

std::string counted(unsigned long long number, const std::string& singular) {
    return grouped(number) + " " + singular + (number == 1 ? "" : "s");
}

progress_line::progress_line(std::ostream& err, size_t total, size_t to_read, int columns,
                             clock now)
    : err_(err), total_(total), to_read_(to_read), columns_(columns), now_(std::move(now)),
      began_(now_()) {}

void progress_line::starting(const std::string& pdf_path) {
    {
        const std::lock_guard state(state_mutex_);
        // A file name is outside input: its control characters must not move the cursor or send
        // the terminal commands.
        current_ = convert::printable(pdf_path);
    }
    const std::lock_guard output(output_mutex_);
    const auto now = now_();
    if (columns_ > 0 || !last_drawn_ || now - *last_drawn_ >= log_interval) {
        draw(now);
    }
}

void progress_line::finished(const convert::file_outcome& outcome) {
    {
        const std::lock_guard state(state_mutex_);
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
        if (outcome.status != convert::file_status::skipped) {
            ++files_read_;
            // A file that failed half-way still took the time of the pages read.
            int read = outcome.pages;
            int count = outcome.pages;
            if (const auto found = reading_.find(outcome.input); found != reading_.end()) {
                read = std::max(read, found->second.done);
                count = std::max(count, found->second.count);
                reading_.erase(found);
            } else if (outcome.status == convert::file_status::failed) {
                failed_unread_.insert(outcome.input);
            }
            pages_read_ += read;
            if (count > 0 || outcome.status == convert::file_status::converted) {
                ++files_known_;
                pages_known_ += count;
            }
        }
    }
    const std::lock_guard output(output_mutex_);
    const auto now = now_();
    if (columns_ > 0 || !last_drawn_ || now - *last_drawn_ >= log_interval) {
        draw(now);
    }
}

convert::extractor progress_line::watching(convert::extractor extract) {
    return [this, extract = std::move(extract)](const std::string& pdf_path) {
        {
            const std::lock_guard state(state_mutex_);
            reading_threads_[std::this_thread::get_id()] = pdf_path;
            if (failed_unread_.erase(pdf_path) == 0) {
                reading_.try_emplace(pdf_path);
            }
        }
        std::string text;
        try {
            text = extract(pdf_path);
        } catch (...) {
            end_reading(nullptr);
            throw;
        }
        end_reading(&text);
        return text;
    };
}

void progress_line::end_reading(const std::string* text) {
    std::unique_lock state(state_mutex_);
    const auto thread = reading_threads_.find(std::this_thread::get_id());
    if (thread == reading_threads_.end()) {
        return;
    }
    const std::string path = std::move(thread->second);
    reading_threads_.erase(thread);
    const auto found = reading_.find(path);
    if (text == nullptr || found == reading_.end()) {
        return;
    }
    if (found->second.count > 0) {
        found->second.done = found->second.count;
        return;
    }
    // No worker said how many pages it has (none, or read by no worker): count the markers,
    // which takes a while for a long text, away from the threads that report pages.
    state.unlock();
    const int pages = convert::page_count(*text);
    state.lock();
    if (const auto again = reading_.find(path); again != reading_.end()) {
        again->second.done = again->second.count = pages;
    }
}

void progress_line::pages_read(int pages_done, int page_count) {
    const std::lock_guard state(state_mutex_);
    const auto thread = reading_threads_.find(std::this_thread::get_id());
    if (thread == reading_threads_.end()) {
        return;
    }
    const auto found = reading_.find(thread->second);
    if (found == reading_.end()) {
        return;
    }
    file_pages& pages = found->second;
    page_count_news_ = page_count_news_ || (pages.count == 0 && page_count > 0);
    pages.count = std::max(page_count, 0);
    // A file read again with its password starts its pages over.
    pages.done = std::max(pages.done, std::clamp(pages_done, 0, pages.count));
    pages_moved_ = true;
}

void progress_line::tick() {
    const std::lock_guard output(output_mutex_);
    // Until the batch turns to its first file there is nothing to say.
    if (!last_drawn_) {
        return;
    }
    const auto now = now_();
    const auto since = now - *last_drawn_;
    bool due = false;
    if (columns_ > 0) {
        const std::lock_guard state(state_mutex_);
        // Back at once after a console line took its place, at once when a file's page count
        // becomes known, a few times a second while pages are read, and at least every second
        // for the rate and the time left.
        due = !shown_ || page_count_news_ || (pages_moved_ && since >= redraw_interval) ||
              since >= std::chrono::seconds(1);
    } else {
        due = since >= log_interval;
    }
    if (due) {
        draw(now);
    }
}

long long progress_line::pages_done() const {
    long long pages = pages_read_;
    for (const auto& [path, file] : reading_) {
        pages += file.done;
    }
    return pages;
}

double progress_line::seconds_left(double elapsed) const {
    const long long done = pages_done();
    if (done <= 0 || elapsed <= 0) {
        return -1;
    }
    long long remaining = 0;
    size_t known_files = files_known_;
    long long known_pages = pages_known_;
    size_t opened = 0;
    for (const auto& [path, file] : reading_) {
        if (file.count > 0) {
            remaining += file.count - file.done;
            known_pages += file.count;
            ++known_files;
            ++opened;
        }
    }
    double pages_left = static_cast<double>(remaining);
    const size_t begun = files_read_ + opened;
    if (begun < to_read_) {
        if (known_files == 0) {
            return -1;
        }
        pages_left += static_cast<double>(to_read_ - begun) * static_cast<double>(known_pages) /
                      static_cast<double>(known_files);
    }
    if (pages_left <= 0) {
        return -1;
    }
    return pages_left * elapsed / static_cast<double>(done);
}

std::string progress_line::text(time_point now) const {
    const size_t done = counts_.converted + counts_.failed + counts_.skipped;
    const long long pages = pages_done();
    const double elapsed = std::chrono::duration<double>(now - began_).count();
    std::string line = grouped(done) + "/" + counted(total_, "file") + ", " +
                       counted(static_cast<unsigned long long>(pages), "page");
    if (elapsed > 0 && pages > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, ", %.1f pages/s", static_cast<double>(pages) / elapsed);
        line += rate;
    }
    if (const double left = seconds_left(elapsed); left >= 0) {
        line += ", " + spoken_duration(left) + " left";
    }
    if (current_.empty()) {
        return line;
    }
    line += ": ";
    if (columns_ <= 0) {
        return line + current_;
    }
    // The terminal's last column is left free: writing there wraps on some terminals. What does
    // not fit is the start of the file's path, the end naming the file.
    const size_t room = static_cast<size_t>(columns_) - 1;
    const size_t head = width_of(line);
    if (head + width_of(current_) > room && head + 1 < room) {
        line += "…";
        line += last_characters(current_, room - head - 1);
    } else {
        line += current_;
    }
    return std::string(first_characters(line, room));
}

void progress_line::draw(time_point now) {
    if (finished_ || console_mid_line_) {
        return;
    }
    std::string line;
    {
        const std::lock_guard state(state_mutex_);
        line = text(now);
        page_count_news_ = false;
        pages_moved_ = false;
    }
    if (columns_ > 0) {
        err_ << "\r\033[K" << line << std::flush;
        shown_ = true;
    } else {
        err_ << line << '\n' << std::flush;
    }
    last_drawn_ = now;
}

void progress_line::erase() {
    if (columns_ > 0 && shown_) {
        shown_ = false;
        err_ << "\r\033[K" << std::flush;
    }
}

void progress_line::clear() {
    const std::lock_guard output(output_mutex_);
    erase();
}

std::streamsize progress_line::write_through(std::streambuf& target, const char* text,
                                             std::streamsize count) {
    const std::lock_guard output(output_mutex_);
    erase();
    const std::streamsize written = target.sputn(text, count);
    if (count > 0) {
        console_mid_line_ = text[count - 1] != '\n';
        // On its way before the line is drawn again, which may go to another stream.
        if (!console_mid_line_) {
            target.pubsync();
        }
    }
    return written;
}

void progress_line::finish(bool quiet, bool interrupted) {
    const std::lock_guard output(output_mutex_);
    erase();
    finished_ = true;
    if (quiet) {
        return;
    }
    const double elapsed = std::chrono::duration<double>(now_() - began_).count();
    const std::lock_guard state(state_mutex_);
    err_ << grouped(counts_.converted) << " converted, " << grouped(counts_.failed) << " failed, "
         << grouped(counts_.skipped) << " skipped in " << spoken_duration(elapsed)
         << (interrupted ? ", interrupted" : "") << '\n'
         << std::flush;
}

progress_ticker::progress_ticker(progress_line& line, std::chrono::milliseconds period)
    : thread_([this, &line, period] {
          std::unique_lock lock(mutex_);
          while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
              lock.unlock();
              line.tick();
              lock.lock();
          }
      }) {}

progress_ticker::~progress_ticker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

clearing_buffer::int_type clearing_buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char one = traits_type::to_char_type(c);
    return line_.write_through(*target_, &one, 1) == 1 ? c : traits_type::eof();
}

std::streamsize clearing_buffer::xsputn(const char* text, std::streamsize count) {
    return line_.write_through(*target_, text, count);
}

int clearing_buffer::sync() {
    return target_->pubsync();
}

} // namespace folivane::cli
