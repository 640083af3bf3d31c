#include "read_ahead.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <memory>

namespace folivane::convert {

namespace {

class reader {
public:
    reader(std::vector<std::string> files, extractor extract, int window)
        : files_(std::move(files)), extract_(std::move(extract)),
          window_(static_cast<size_t>(window)) {}

    // Waits for what is still running, so no thread outlives the batch's extractor.
    ~reader() {
        for (auto& text : running_) {
            if (text.valid()) {
                text.wait();
            }
        }
    }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    std::string next(const std::string& path) {
        if (next_ >= files_.size() || files_[next_] != path) {
            return extract_(path);
        }
        start_up_to(next_ + window_);
        std::future<std::string> running = std::move(running_.front());
        running_.pop_front();
        ++next_;
        // Wait before starting another, so no more than the window run at once; the exception of
        // a failed file waits until the others have been started.
        std::exception_ptr failed;
        std::string text;
        try {
            text = running.get();
        } catch (...) {
            failed = std::current_exception();
        }
        // Keep the window full while this file's text is written.
        start_up_to(next_ + window_);
        if (failed) {
            std::rethrow_exception(failed);
        }
        return text;
    }

private:
    void start_up_to(size_t end) {
        end = std::min(end, files_.size());
        while (started_ < end) {
            running_.push_back(std::async(std::launch::async, extract_, files_[started_]));
            ++started_;
        }
    }

    std::vector<std::string> files_;
    extractor extract_;
    size_t window_;
    size_t next_ = 0;    // the file the batch asks for next
    size_t started_ = 0; // files handed to a thread so far
    std::deque<std::future<std::string>> running_;
};

} // namespace

extractor read_ahead(std::vector<std::string> files, extractor extract, int window) {
    if (window <= 1) {
        return extract;
    }
    auto shared = std::make_shared<reader>(std::move(files), std::move(extract), window);
    return [shared](const std::string& path) { return shared->next(path); };
}

} // namespace folivane::convert
