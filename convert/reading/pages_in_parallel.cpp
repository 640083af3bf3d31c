/*
 * Reads a document's pages on several threads and returns their texts by page index, whichever
 * thread read them. The calling thread works too, on the document already open, while helpers open
 * their own, and they claim runs of pages from one atomic counter. A page's slot in pages and
 * errors is written only by the thread that claimed it, so these need no lock, while notes are
 * merged under a mutex. Results are looked at only after the helpers are joined.
 */
#include "convert/reading/pages_in_parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace folivane::convert {

std::vector<std::string> read_pages_in_parallel(std::string_view pdf_data, open_pdf& opened,
                                                page_reader& first_reader, int page_count,
                                                int threads, const reading_options& options,
                                                page_counter& counter, document_text& notes) {
    constexpr int pages_per_claim = 2;
    std::vector<std::string> pages(static_cast<size_t>(page_count));
    std::vector<std::exception_ptr> errors(static_cast<size_t>(page_count));
    std::atomic<int> next_page{0};
    // The first page that failed: no thread starts a page after it, since its text is not needed.
    std::atomic<int> first_failed{page_count};
    std::mutex notes_mutex;

    // An extra thread holds a core only while it reads a run of pages, so a document that starts
    // beside this one gets the core back within a run. Once the first thread is done, no page is
    // left to claim: a thread still waiting for a core stops waiting at once.
    std::mutex waiting;
    std::condition_variable first_done;
    bool first_is_done = false;
    // True means a core is held and must be given back. Nothing signals a freed core, so it is
    // asked for again every 10 ms; the wait releases the mutex meanwhile, which lets the first
    // thread set its flag.
    auto wait_for_core = [&] {
        std::unique_lock lock(waiting);
        for (;;) {
            if (options.spare_cores->try_take()) {
                return true;
            }
            if (first_done.wait_for(lock, std::chrono::milliseconds(10),
                                    [&] { return first_is_done; })) {
                return false;
            }
        }
    };

    // The first thread reads from the document already open; the others open their own.
    auto work = [&](page_reader& reader, open_pdf* pdf, bool extra) {
        const bool gated = extra && options.spare_cores != nullptr;
        std::optional<open_pdf> own;
        // Runs on the ways out without an error; after a failure the whole call throws, so that
        // thread's notes are not needed.
        auto keep_notes = [&] {
            const std::lock_guard lock(notes_mutex);
            const document_text& own_notes = reader.notes();
            notes.low_confidence_pages.insert(notes.low_confidence_pages.end(),
                                              own_notes.low_confidence_pages.begin(),
                                              own_notes.low_confidence_pages.end());
            notes.unread_script_pages.insert(notes.unread_script_pages.end(),
                                             own_notes.unread_script_pages.begin(),
                                             own_notes.unread_script_pages.end());
            notes.layer_kept_pages.insert(notes.layer_kept_pages.end(),
                                          own_notes.layer_kept_pages.begin(),
                                          own_notes.layer_kept_pages.end());
            notes.table_reasons.insert(notes.table_reasons.end(), own_notes.table_reasons.begin(),
                                       own_notes.table_reasons.end());
        };
        for (;;) {
            if (gated && !wait_for_core()) {
                return keep_notes();
            }
            // Gives the core back at the end of each round, also on a return or a failed page. It
            // is declared after the wait succeeded, so only a core really taken is returned.
            struct core_held {
                core_gate* gate;
                ~core_held() {
                    if (gate) {
                        gate->give_back();
                    }
                }
            } held{gated ? options.spare_cores : nullptr};
            // With 5 pages the claims start at 0, 2 and 4, the last cut to one page; the next
            // thread gets 6 and leaves.
            const int first = next_page.fetch_add(pages_per_claim);
            const int last = std::min(first + pages_per_claim, page_count);
            if (first >= page_count) {
                return keep_notes();
            }
            for (int page_num = first; page_num < last; ++page_num) {
                // Pages before the failed one are still read, so the error reported is that of the
                // earliest failing page, as with one thread. Claims only grow, so a thread that
                // gets past it has no earlier page left to do.
                if (page_num > first_failed.load()) {
                    return keep_notes();
                }
                try {
                    // Opened at the first page claimed, so a helper that comes too late opens
                    // nothing, and a failure to open counts as that page's failure.
                    if (pdf == nullptr) {
                        pdf = &own.emplace(pdf_data, reader.messages(), options);
                    }
                    pages[static_cast<size_t>(page_num)] = read_page(*pdf, page_num, reader);
                    counter.page_done();
                } catch (...) {
                    errors[static_cast<size_t>(page_num)] = std::current_exception();
                    int seen = first_failed.load();
                    // Lowers first_failed, never raises it: a failed exchange reloads seen, so if
                    // page 7 fails while another thread stores 4, the loop ends and 4 stays.
                    while (page_num < seen && !first_failed.compare_exchange_weak(seen, page_num)) {
                    }
                    return;
                }
            }
        }
    };

    std::vector<std::thread> helpers;
    // The calling thread is one of threads, which must be at least 1: with 0, the cast of -1 would
    // ask for a huge reservation.
    helpers.reserve(static_cast<size_t>(threads - 1));
    try {
        for (int i = 1; i < threads; ++i) {
            helpers.emplace_back([&] {
                page_reader reader(options);
                work(reader, nullptr, true);
            });
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for still give the whole text.
    }
    work(first_reader, &opened, false);
    {
        // Under the mutex, so a helper between its check and its sleep cannot miss the notice.
        const std::lock_guard lock(waiting);
        first_is_done = true;
    }
    first_done.notify_all();
    for (auto& helper : helpers) {
        helper.join();
    }
    if (const int failed = first_failed.load(); failed < page_count) {
        std::rethrow_exception(errors[static_cast<size_t>(failed)]);
    }
    // Threads add their notes in the order they finish; pairs compare by page number first, so
    // sorting restores page order.
    std::sort(notes.low_confidence_pages.begin(), notes.low_confidence_pages.end());
    std::sort(notes.unread_script_pages.begin(), notes.unread_script_pages.end());
    std::sort(notes.layer_kept_pages.begin(), notes.layer_kept_pages.end());
    std::sort(notes.table_reasons.begin(), notes.table_reasons.end());
    return pages;
}

} // namespace folivane::convert
