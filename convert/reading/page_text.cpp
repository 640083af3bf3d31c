#include "convert/reading/page_text.h"

#include "convert/files/files.h"
#include "convert/ocr/deskew.h"
#include "convert/ocr/engine.h"
#include "convert/ocr/languages.h"
#include "convert/ocr/scanned_page.h"
#include "convert/pdf/font_cache.h"
#include "convert/pdf/text_layer.h"
#include "convert/tables/tables.h"
#include "convert/text/clean_up.h"
#include "convert/failure.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

// The reader's private interface (see text_layer.h). Object.h first: it completes Dict.h.
#include <poppler/Object.h>

#include <goo/GooString.h>
#include <poppler/Error.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace folivane::convert {

namespace {

// Poppler reports its errors only through one process-wide callback. Each thread collects what
// is said while it works on a document, so the reason for a rejected file reaches its caller.
thread_local std::vector<std::string>* engine_messages = nullptr;

void collect_engine_message(const std::string& message, void* /*closure*/) {
    if (engine_messages != nullptr && engine_messages->size() < 100) {
        engine_messages->push_back(message);
    }
}

class engine_message_scope {
public:
    engine_message_scope() {
        static std::once_flag installed;
        std::call_once(installed,
                       [] { poppler::set_debug_error_function(collect_engine_message, nullptr); });
        engine_messages = &messages_;
    }
    ~engine_message_scope() { engine_messages = nullptr; }
    engine_message_scope(const engine_message_scope&) = delete;
    engine_message_scope& operator=(const engine_message_scope&) = delete;

    // The last thing the engine said, which names the step that finally failed, without the
    // "error: " or "error (offset): " prefix that poppler puts on every message.
    std::string last() const {
        if (messages_.empty()) {
            return {};
        }
        std::string_view text = messages_.back();
        if (text.rfind("error", 0) == 0) {
            if (const auto colon = text.find(": "); colon != std::string_view::npos) {
                text.remove_prefix(colon + 2);
            }
        }
        return std::string(text);
    }

private:
    std::vector<std::string> messages_;
};

} // namespace

namespace {

using document_ptr = std::unique_ptr<poppler::document>;

// Only the first 127 bytes of a password count (AES-256; older handlers use 32 and cut them
// themselves), and the reader aborts on a longer one.
std::string counted_password(const std::optional<std::string>& password) {
    constexpr size_t counted = 127;
    return password.value_or(std::string()).substr(0, counted);
}

// The reader's messages in the words of its public interface, which is what engine_message_scope
// takes apart: "error: ..." or "error (offset): ...".
void report_engine_error(ErrorCategory /*category*/, Goffset offset, const char* message) {
    std::string said = offset >= 0 ? "error (" + std::to_string(offset) + "): " : "error: ";
    said += message;
    collect_engine_message(said, nullptr);
}

// An open document, read through the reader's private interface (which reads a page's text and
// its words' places in one pass), with the fonts kept for its pages, which go before it closes.
// Opens over data the caller keeps alive; fails with the reader's own words.
class open_pdf {
public:
    open_pdf(std::string_view pdf_data, const engine_message_scope& messages,
             const reading_options& options)
        : data_(pdf_data), password_(options.password), set_up_(report_engine_error),
          document_(open(pdf_data, messages, options.password)), fonts_(options.font_cache) {}

    PDFDoc& document() const { return *document_; }

    // The same document through the public interface, whose renderer OCR uses: opened when the
    // first page that needs OCR comes.
    const poppler::document& for_rendering() {
        if (!rendering_) {
            const std::string given = counted_password(password_);
            rendering_.reset(poppler::document::load_from_raw_data(
                data_.data(), static_cast<int>(data_.size()), given, given));
            if (!rendering_ || rendering_->is_locked()) {
                throw failure("the PDF reader could not open the file a second time to render it");
            }
        }
        return *rendering_;
    }

private:
    static std::unique_ptr<PDFDoc> open(std::string_view pdf_data,
                                        const engine_message_scope& messages,
                                        const std::optional<std::string>& password) {
        // Whoever knows the owner's password may read the document too.
        const std::optional<GooString> given(std::in_place, counted_password(password));
        auto document = std::make_unique<PDFDoc>(
            new MemStream(pdf_data.data(), 0, static_cast<Goffset>(pdf_data.size()),
                          Object(objNull)),
            given, given);
        if (document->isOk()) {
            return document;
        }
        if (document->getErrorCode() == errEncrypted) {
            throw locked_document(password.has_value());
        }
        // The reader's own words ("Couldn't read xref table") mean little to most users: the
        // plain reason goes first.
        const std::string reason = messages.last();
        throw failure(reason.empty() ? "the file is damaged or is not a PDF"
                                     : "the file is damaged or is not a PDF: " + reason);
    }

    std::string_view data_;
    std::optional<std::string> password_;
    // The reader's global settings live as long as any of its documents.
    GlobalParamsIniter set_up_;
    std::unique_ptr<PDFDoc> document_;
    font_cache_scope fonts_;
    document_ptr rendering_;
};

// What one thread keeps while it reads pages: the reader's messages, and an OCR engine, made
// when the first page that needs one comes and then used for every such page.
class page_reader {
public:
    explicit page_reader(const reading_options& options) : options_(options) {}

    const engine_message_scope& messages() const { return messages_; }
    bool tables_enabled() const { return options_.tables; }
    bool ocr_enabled() const { return options_.ocr.enabled; }

    ocr_engine& ocr() {
        if (!ocr_) {
            ocr_ = std::make_unique<ocr_engine>(options_.ocr.languages);
        }
        return *ocr_;
    }

    // A page read with low confidence, and the script it seemed to be in.
    void note_low_confidence(int page_number, const ocr_engine::result& read) {
        notes_.low_confidence_pages.emplace_back(page_number, read.confidence);
        if (!read.script.empty() && !script_read_by(read.script, options_.ocr.languages)) {
            notes_.unread_script_pages.emplace_back(page_number, read.script);
        }
    }
    // Where they go: a document_text whose text is not used.
    document_text& notes() { return notes_; }

private:
    const reading_options& options_;
    engine_message_scope messages_;
    std::unique_ptr<ocr_engine> ocr_;
    document_text notes_;
};

bool has_no_text(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

// Whether OCR reads the page, and what its pictures say about how: a page without text that
// draws something, or a scan whose text layer holds no more than a stamp. Any other page keeps
// its text layer as it is.
std::optional<page_makeup> scan_to_read(PDFDoc& document, int page_number,
                                        const text_layer& layer) {
    if (has_no_text(layer.text())) {
        if (!layer.draws_anything()) {
            return std::nullopt;
        }
        return survey_page(document, page_number);
    }
    if (!may_be_a_stamp(layer.text())) {
        return std::nullopt;
    }
    page_makeup makeup = survey_page(document, page_number);
    if (!is_stamped_scan(makeup, layer.text())) {
        return std::nullopt;
    }
    return makeup;
}

// Reads one page: the whole pipeline a page goes through, stage by stage. Returns its text made
// ready for the output, without its marker.
std::string read_page(open_pdf& pdf, int page_num, page_reader& reader) {
    if (pdf.document().getPage(page_num + 1) == nullptr) {
        const std::string reason = reader.messages().last();
        throw failure("cannot read page " + std::to_string(page_num + 1) +
                      (reason.empty() ? "" : ": " + reason));
    }
    const text_layer layer(pdf.document(), page_num + 1);
    std::string text = layer.text();
    if (reader.tables_enabled() && may_hold_a_table(text)) {
        if (std::optional<std::string> by_rows = read_tables(layer)) {
            text = std::move(*by_rows);
        }
    }
    const std::optional<page_makeup> scan =
        reader.ocr_enabled() ? scan_to_read(pdf.document(), page_num + 1, layer) : std::nullopt;
    if (scan) {
        const std::unique_ptr<poppler::page> page(pdf.for_rendering().create_page(page_num));
        if (!page) {
            throw failure("cannot render page " + std::to_string(page_num + 1));
        }
        // Tesseract is set up only for a page with something on it to read, and reads it level,
        // at a resolution that suits the page's own picture. A stamp on a scan is part of the
        // rendered page, so OCR's text replaces the text layer's.
        page_picture picture = render_for_ocr(*page, resolution_for_scan(*scan));
        ocr_engine::result read = picture.blank
                                      ? ocr_engine::result{}
                                      : reader.ocr().read(straightened(std::move(picture)));
        if (!read.text.empty()) {
            if (read.confidence < low_ocr_confidence) {
                reader.note_low_confidence(page_num + 1, read);
            }
            text = std::move(read.text);
        }
    }
    std::string ready;
    ready.reserve(text.size());
    append_page_text(ready, text);
    return ready;
}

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
        auto keep_notes = [&] {
            const std::lock_guard lock(notes_mutex);
            const document_text& own_notes = reader.notes();
            notes.low_confidence_pages.insert(notes.low_confidence_pages.end(),
                                              own_notes.low_confidence_pages.begin(),
                                              own_notes.low_confidence_pages.end());
            notes.unread_script_pages.insert(notes.unread_script_pages.end(),
                                             own_notes.unread_script_pages.begin(),
                                             own_notes.unread_script_pages.end());
        };
        for (;;) {
            if (gated && !wait_for_core()) {
                return keep_notes();
            }
            struct core_held {
                core_gate* gate;
                ~core_held() {
                    if (gate) {
                        gate->give_back();
                    }
                }
            } held{gated ? options.spare_cores : nullptr};
            const int first = next_page.fetch_add(pages_per_claim);
            const int last = std::min(first + pages_per_claim, page_count);
            if (first >= page_count) {
                return keep_notes();
            }
            for (int page_num = first; page_num < last; ++page_num) {
                if (page_num > first_failed.load()) {
                    return keep_notes();
                }
                try {
                    if (pdf == nullptr) {
                        pdf = &own.emplace(pdf_data, reader.messages(), options);
                    }
                    pages[static_cast<size_t>(page_num)] = read_page(*pdf, page_num, reader);
                    counter.page_done();
                } catch (...) {
                    errors[static_cast<size_t>(page_num)] = std::current_exception();
                    int seen = first_failed.load();
                    while (page_num < seen && !first_failed.compare_exchange_weak(seen, page_num)) {
                    }
                    return;
                }
            }
        }
    };

    std::vector<std::thread> helpers;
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
    std::sort(notes.low_confidence_pages.begin(), notes.low_confidence_pages.end());
    std::sort(notes.unread_script_pages.begin(), notes.unread_script_pages.end());
    return pages;
}

} // namespace

std::shared_ptr<void> keep_reader_set_up() {
    // The reader's global state lives as long as any of its documents: hold a minimal one.
    struct holder {
        std::string data = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                           "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                           "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
        document_ptr document;
    };
    auto kept = std::make_shared<holder>();
    engine_message_scope quiet;
    kept->document.reset(poppler::document::load_from_raw_data(
        kept->data.data(), static_cast<int>(kept->data.size())));
    return kept;
}

int threads_for(int page_count, int jobs) {
    return std::clamp(page_count / min_pages_per_thread, 1, std::max(jobs, 1));
}

document_text read_pdf_data(std::string_view pdf_data, const reading_options& options) {
    if (pdf_data.size() > static_cast<size_t>(INT_MAX)) {
        throw failure("the file is too large for the PDF reader (over 2 GiB)");
    }
    if (pdf_data.empty()) {
        throw failure("the file is empty");
    }
    // The reader turns such data away without a word.
    constexpr size_t shortest_pdf = 10;
    if (pdf_data.size() < shortest_pdf) {
        throw failure("the file is too short to be a PDF (" + std::to_string(pdf_data.size()) +
                      " bytes)");
    }
    document_text result;
    page_reader reader(options);
    open_pdf pdf(pdf_data, reader.messages(), options);
    const int page_count = pdf.document().getNumPages();
    result.page_count = page_count;
    page_counter counter(options, page_count);

    std::string& text = result.text;
    const int threads = threads_for(page_count, options.jobs);
    if (threads == 1) {
        for (int page_num = 0; page_num < page_count; ++page_num) {
            const std::string page = read_page(pdf, page_num, reader);
            append_page_marker(text, page_num + 1);
            text += page;
            counter.page_done();
        }
        result.low_confidence_pages = std::move(reader.notes().low_confidence_pages);
        result.unread_script_pages = std::move(reader.notes().unread_script_pages);
        return result;
    }

    const std::vector<std::string> pages = read_pages_in_parallel(
        pdf_data, pdf, reader, page_count, threads, options, counter, result);
    size_t size = 0;
    for (const auto& page : pages) {
        size += page.size() + 24;
    }
    text.reserve(size);
    for (int page_num = 0; page_num < page_count; ++page_num) {
        append_page_marker(text, page_num + 1);
        text += pages[static_cast<size_t>(page_num)];
    }
    return result;
}

document_text read_pdf(const std::string& pdf_path, const reading_options& options) {
    return read_pdf_data(read_whole_file(pdf_path), options);
}

std::string pdf_data_to_text(std::string_view pdf_data, int jobs,
                             const std::optional<std::string>& password) {
    reading_options options;
    options.jobs = jobs;
    options.password = password;
    return read_pdf_data(pdf_data, options).text;
}

std::string pdf_to_text_with_jobs(const std::string& pdf_path, int jobs,
                                  const std::optional<std::string>& password) {
    return pdf_data_to_text(read_whole_file(pdf_path), jobs, password);
}

std::string pdf_to_text(const std::string& pdf_path) {
    return pdf_to_text_with_jobs(pdf_path, 1);
}

} // namespace folivane::convert
