#pragma once

#include "convert/ocr/languages.h"
#include "convert/page_marker.h"
#include "convert/text/clean_up.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane::convert {

// The document text of one PDF, UTF-8: for each page k = 1..n, "\n--- Page k ---\n" followed by
// that page's text in reading order (columns one after another, not interleaved), or for a page
// without a text layer what OCR reads on it. Line breaks are single "\n"; the ligature
// characters U+FB00..U+FB06 come out as their letters. A PDF
// without pages gives "". Throws failure when the file cannot be read, the PDF reader rejects it
// (with the reader's own message), and locked_document when it needs a user password.
std::string pdf_to_text(const std::string& pdf_path);

// Tells a document's extra threads whether a core is free for them. Whoever runs several readers
// side by side knows; a reader alone does not. Called from any of the document's threads.
class core_gate {
public:
    virtual ~core_gate() = default;
    // True if a core was free and is now this thread's until it is given back.
    virtual bool try_take() = 0;
    virtual void give_back() = 0;
};

// How a document is read.
struct reading_options {
    // Threads the pages may be shared among (each with its own copy of the reader).
    int jobs = 1;
    // If set, every thread but the first reads only while it holds a core taken here, so that
    // a document is shared among threads only on cores that other documents leave idle: each
    // extra thread costs processor time of its own (its copy of the reader, its fonts).
    core_gate* spare_cores = nullptr;
    // Tables are written by rows (their cells separated by tabs) unless this says otherwise.
    bool tables = true;
    // Pages without a text layer are read by OCR unless this says otherwise.
    ocr_settings ocr;
    // Called after each page, from the thread that read it (one call at a time): the number of
    // pages read so far and the document's page count.
    std::function<void(int pages_done, int page_count)> on_page;
    // Tried as the user's and as the owner's password; it matters only to a document that cannot
    // be opened without one.
    std::optional<std::string> password;
    // Why each page that may hold a table came out without one (no table found, or one that
    // would lose or glue the page's text), in document_text::table_reasons: for a developer.
    bool explain_tables = false;
    // Each font of the document is built once and kept for its other pages (see font_cache.h).
    // Off, every page builds its fonts again: the same text, only slower.
    bool font_cache = true;
};

// A document's text with what is worth telling about how it was read.
struct document_text {
    std::string text;
    int page_count = 0;
    // Pages read by OCR whose text is likely wrong: (page number from 1, mean confidence),
    // in page order.
    std::vector<std::pair<int, int>> low_confidence_pages;
    // Those of them whose writing is in a script that none of the OCR languages reads: (page
    // number from 1, the script as Tesseract's script detection names it), in page order.
    std::vector<std::pair<int, std::string>> unread_script_pages;
    // Pages that are mostly picture, whose short text layer was kept because OCR's reading of
    // the picture did not hold it, although OCR read clearly more there (page numbers from 1,
    // in page order).
    std::vector<int> layer_kept_pages;
    // With reading_options::explain_tables: (page number from 1, why it has no table), in page
    // order.
    std::vector<std::pair<int, std::string>> table_reasons;
};

// The text of a PDF in memory, or of the file at pdf_path, as pdf_to_text describes, with pages
// that have no text layer read by OCR (unless options.ocr says otherwise). Throws failure, also
// when such a page needs OCR and OCR cannot run (its language data is missing).
document_text read_pdf_data(std::string_view pdf_data, const reading_options& options);
document_text read_pdf(const std::string& pdf_path, const reading_options& options);

// The same, with the pages shared among up to jobs threads (each with its own copy of the
// reader); the text is the same whatever their number. Short documents use one thread. A
// password is tried as the user's and as the owner's.
std::string pdf_to_text_with_jobs(const std::string& pdf_path, int jobs,
                                  const std::optional<std::string>& password = std::nullopt);

// The same for a PDF already in memory.
std::string pdf_data_to_text(std::string_view pdf_data, int jobs = 1,
                             const std::optional<std::string>& password = std::nullopt);

// Sets up the PDF reader's process-wide state (its global tables) and keeps it for as long as the
// returned handle lives; without one the reader builds and drops it again for every document. For
// a process that forks a reader per file, so the set-up is done once, before the forks.
std::shared_ptr<void> keep_reader_set_up();

// Fewer pages than this per thread cost more to open the document again than they save.
inline constexpr int min_pages_per_thread = 8;

// How many threads a document of page_count pages gets when jobs are allowed.
int threads_for(int page_count, int jobs);

} // namespace folivane::convert
