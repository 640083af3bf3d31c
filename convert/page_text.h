#pragma once

#include "clean_up.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace folivane::convert {

// The document text of one PDF, UTF-8: for each page k = 1..n, "\n--- Page k ---\n" followed by
// that page's text in reading order (columns one after another, not interleaved). Line breaks
// are single "\n"; the ligature characters U+FB00..U+FB06 come out as their letters. A PDF
// without pages gives "". Throws failure when the file cannot be read, the PDF reader rejects it
// (with the reader's own message), and locked_document when it needs a user password.
//
std::string pdf_to_text(const std::string& pdf_path);

// The same, with the pages shared among up to jobs threads (each with its own copy of the
// reader); the text is the same whatever their number. Short documents use one thread. A
// password is tried as the user's and as the owner's; it matters only to a document that cannot
// be opened without one.
std::string pdf_to_text_with_jobs(const std::string& pdf_path, int jobs,
                                  const std::optional<std::string>& password = std::nullopt);

// The same for a PDF already in memory.
std::string pdf_data_to_text(std::string_view pdf_data, int jobs = 1,
                             const std::optional<std::string>& password = std::nullopt);

// Sets up the PDF reader's process-wide state (its global tables) and keeps it for as long as the
// returned handle lives; without one the reader builds and drops it again for every document. For
// a process that forks a reader per file, so the set-up is done once, before the forks.
std::shared_ptr<void> keep_reader_set_up();

// How many threads can run at once here: the cores this process may use.
int default_jobs();

// Fewer pages than this per thread cost more to open the document again than they save.
inline constexpr int min_pages_per_thread = 8;

// How many threads a document of page_count pages gets when jobs are allowed.
int threads_for(int page_count, int jobs);

// Appends the page marker that opens page number k (counting from 1).
void append_page_marker(std::string& out, int page_number);

} // namespace folivane::convert
