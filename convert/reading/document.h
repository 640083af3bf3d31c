#pragma once

#include "convert/pdf/font_cache.h"
#include "convert/reading/page_text.h"
#include "convert/reading/reader_messages.h"

#include <poppler/cpp/poppler-document.h>

// The reader's private interface (see text_layer.h). Object.h first: it completes Dict.h.
#include <poppler/Object.h>

#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace folivane::convert {

using document_ptr = std::unique_ptr<poppler::document>;

// An open document, read through the reader's private interface (which reads a page's text and
// its words' places in one pass), with the fonts kept for its pages, which go before it closes.
// Opens over data the caller keeps alive; fails with the reader's own words.
class open_pdf {
public:
    open_pdf(std::string_view pdf_data, const reader_message_scope& messages,
             const reading_options& options);

    PDFDoc& document() const { return *document_; }

    // The same document through the public interface, whose renderer OCR uses: opened when the
    // first page that needs OCR comes.
    const poppler::document& for_rendering();

private:
    // Sets password to the form of it that opened the document.
    static std::unique_ptr<PDFDoc> open(std::string_view pdf_data,
                                        const reader_message_scope& messages,
                                        std::optional<std::string>& password);

    std::string_view data_;
    // The password as given (UTF-8), or its Latin-1 form where that is what opened the document.
    std::optional<std::string> password_;
    // The reader's global settings live as long as any of its documents.
    GlobalParamsIniter set_up_;
    std::unique_ptr<PDFDoc> document_;
    font_cache_scope fonts_;
    document_ptr rendering_;
};

} // namespace folivane::convert
