/*
 * Turns the bytes of one PDF into text with notes on how it was read: the size is checked, the
 * document opened, and its pages read in a plain loop or by several threads, then joined behind
 * their markers in page order. The variants that take a path or return a plain string all end in
 * read_pdf_data, so its checks and failures hold for them too.
 */
#include "convert/reading/page_text.h"

#include "convert/failure.h"
#include "convert/files/files.h"
#include "convert/reading/document.h"
#include "convert/reading/page.h"
#include "convert/reading/pages_in_parallel.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace folivane::convert {

// Division rounds down and the clamp keeps at least one thread: 7 pages give 7 / 8 = 0, so 1, and
// 40 pages with 4 jobs give 5, cut to 4. Jobs of 0 or less count as 1, since std::clamp is
// undefined when its upper bound lies below the lower.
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
    // Made before the document, which takes its failure reasons from these messages while it
    // opens, and so destroyed after it.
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
        // Pages were read in order here, so the notes need no sorting.
        result.low_confidence_pages = std::move(reader.notes().low_confidence_pages);
        result.unread_script_pages = std::move(reader.notes().unread_script_pages);
        result.layer_kept_pages = std::move(reader.notes().layer_kept_pages);
        result.table_reasons = std::move(reader.notes().table_reasons);
        return result;
    }

    const std::vector<std::string> pages = read_pages_in_parallel(
        pdf_data, pdf, reader, page_count, threads, options, counter, result);
    size_t size = 0;
    for (const auto& page : pages) {
        // A marker takes 15 characters around the page number, so 24 leaves room for 9 digits.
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
