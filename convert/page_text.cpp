#include "page_text.h"

#include "failure.h"
#include "files.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <charconv>
#include <climits>
#include <memory>
#include <mutex>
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

struct ligature {
    unsigned char last_byte; // of the UTF-8 form EF AC xx
    std::string_view letters;
};

// U+FB05 is long s + t, whose compatibility form is "st": written that way so a search finds it.
constexpr ligature ligatures[] = {
    {0x80, "ff"}, {0x81, "fi"}, {0x82, "fl"}, {0x83, "ffi"},
    {0x84, "ffl"}, {0x85, "st"}, {0x86, "st"},
};

} // namespace

void append_page_marker(std::string& out, int page_number) {
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), page_number).ptr;
    out += "\n--- Page ";
    out.append(digits, end);
    out += " ---\n";
}

void append_page_text(std::string& out, std::string_view text) {
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '\f' && c != '\r' && c != 0xEF) {
            continue;
        }
        std::string_view replacement;
        size_t skip = 1;
        if (c == '\r') {
            replacement = "\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                skip = 2;
            }
        } else if (c == 0xEF) {
            if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0xAC) {
                continue;
            }
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (third < 0x80 || third > 0x86) {
                continue;
            }
            replacement = ligatures[third - 0x80].letters;
            skip = 3;
        }
        out.append(text, plain_from, i - plain_from);
        out += replacement;
        i += skip - 1;
        plain_from = i + 1;
    }
    out.append(text, plain_from, text.size() - plain_from);
}

std::string pdf_data_to_text(std::string_view pdf_data) {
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
    engine_message_scope messages;
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        pdf_data.data(), static_cast<int>(pdf_data.size())));
    if (!document) {
        const std::string reason = messages.last();
        throw failure(reason.empty() ? "the PDF reader could not open the file" : reason);
    }
    if (document->is_locked()) {
        throw failure("the document is protected by a password and cannot be opened without it");
    }

    std::string text;
    const int page_count = document->pages();
    for (int page_num = 0; page_num < page_count; ++page_num) {
        const std::unique_ptr<poppler::page> page(document->create_page(page_num));
        if (!page) {
            const std::string reason = messages.last();
            throw failure("cannot read page " + std::to_string(page_num + 1) +
                          (reason.empty() ? "" : ": " + reason));
        }
        // Reading order, as poppler's own text extractor: the default layout of page::text()
        // is the physical one, which interleaves the lines of neighbouring columns.
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        append_page_marker(text, page_num + 1);
        append_page_text(text, std::string_view(utf8.data(), utf8.size()));
    }
    return text;
}

std::string pdf_to_text(const std::string& pdf_path) {
    return pdf_data_to_text(read_whole_file(pdf_path));
}

} // namespace folivane::convert
