#include "convert/batch/read_ahead.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

namespace folivane::convert {

namespace {

class reader {
public:
    reader(std::vector<std::string> files, extractor extract, int window, read_ahead_bound bound)
        : files_(std::move(files)), extract_(std::move(extract)),
          window_(static_cast<size_t>(window)), bound_(bound) {}

    // Waits for what is still running, so no thread outlives the batch's extractor.
    ~reader() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        while (!tasks_.empty()) {
            std::future<void> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task.wait();
            lock.lock();
        }
    }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    std::string next(const std::string& path) {
        std::unique_lock lock(mutex_);
        if (next_ >= files_.size() || files_[next_] != path) {
            lock.unlock();
            return extract_(path);
        }
        start_what_fits();
        if (outcomes_.empty()) {
            // No thread could be started for it: read it on this one.
            ++next_;
            ++started_;
            lock.unlock();
            return extract_(path);
        }
        ended_.wait(lock, [this] { return outcomes_.front()->done; });
        const std::shared_ptr<outcome> mine = std::move(outcomes_.front());
        outcomes_.pop_front();
        ++next_;
        held_bytes_ -= mine->text.size();
        --held_;
        // Keep the cores busy while this file's text is written.
        start_what_fits();
        lock.unlock();
        if (mine->error) {
            std::rethrow_exception(mine->error);
        }
        return std::move(mine->text);
    }

private:
    struct outcome {
        bool done = false;
        std::string text;
        std::exception_ptr error;
    };

    // With mutex_ held.
    void start_what_fits() {
        if (stopping_) {
            return;
        }
        while (!tasks_.empty() &&
               tasks_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            tasks_.pop_front();
        }
        // The outcomes not done yet are the files being extracted.
        while (started_ < files_.size() && outcomes_.size() - held_ < window_ &&
               held_ < bound_.texts && held_bytes_ < bound_.bytes) {
            auto result = std::make_shared<outcome>();
            std::future<void> task;
            try {
                task = std::async(std::launch::async,
                                  [this, result, path = files_[started_]] { run(path, *result); });
            } catch (const std::system_error&) {
                // Out of threads: the files wait for those running, or for the batch itself.
                return;
            }
            // The task waits for mutex_, held here, before it touches any of this.
            outcomes_.push_back(std::move(result));
            tasks_.push_back(std::move(task));
            ++started_;
        }
    }

    void run(const std::string& path, outcome& result) {
        std::string text;
        std::exception_ptr error;
        try {
            text = extract_(path);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        result.text = std::move(text);
        result.error = error;
        result.done = true;
        ++held_;
        held_bytes_ += result.text.size();
        // The thread of a file that ends starts the next, so a core does not wait for the batch
        // to finish writing an earlier file.
        start_what_fits();
        ended_.notify_all();
    }

    const std::vector<std::string> files_;
    const extractor extract_;
    const size_t window_;
    const read_ahead_bound bound_;

    std::mutex mutex_;
    std::condition_variable ended_;
    size_t next_ = 0;    // the file the batch asks for next
    size_t started_ = 0; // files handed to a thread so far
    size_t held_ = 0;    // of those, the ones done whose texts wait for the batch
    size_t held_bytes_ = 0;
    bool stopping_ = false;
    std::deque<std::shared_ptr<outcome>> outcomes_; // from file next_ on, in the batch's order
    std::deque<std::future<void>> tasks_;
};

} // namespace

extractor read_ahead(std::vector<std::string> files, extractor extract, int window,
                     read_ahead_bound bound) {
    if (window <= 1) {
        return extract;
    }
    auto shared = std::make_shared<reader>(std::move(files), std::move(extract), window, bound);
    return [shared](const std::string& path) { return shared->next(path); };
}

} // namespace folivane::convert
