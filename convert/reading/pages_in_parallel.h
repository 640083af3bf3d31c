#pragma once

#include "convert/reading/document.h"
#include "convert/reading/page.h"
#include "convert/reading/page_text.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace folivane::convert {

// Counts the pages read, from any thread, for whoever shows the progress.
class page_counter {
public:
    page_counter(const reading_options& options, int page_count)
        : on_page_(options.on_page), page_count_(page_count) {}
    void page_done() {
        if (on_page_) {
            const std::lock_guard lock(mutex_);
            on_page_(++done_, page_count_);
        }
    }

private:
    const std::function<void(int, int)>& on_page_;
    const int page_count_;
    std::mutex mutex_;
    int done_ = 0;
};

// Poppler must not share one document between threads, so each extra thread opens its own over
// the same bytes and takes pages from a common counter: a slow page holds up only its own thread.
// Pages are handed out in small runs, which keeps each thread's reads close together.
std::vector<std::string> read_pages_in_parallel(std::string_view pdf_data, open_pdf& opened,
                                                page_reader& first_reader, int page_count,
                                                int threads, const reading_options& options,
                                                page_counter& counter, document_text& notes);

} // namespace folivane::convert
