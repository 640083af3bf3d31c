#include "convert/reading/document.h"

#include "convert/failure.h"

#include <poppler/Stream.h>

#include <goo/GooString.h>

namespace folivane::convert {

namespace {

// Only the first 127 bytes of a password count (AES-256; older handlers use 32 and cut them
// themselves), and the reader aborts on a longer one.
std::string counted_password(const std::optional<std::string>& password) {
    constexpr size_t counted = 127;
    return password.value_or(std::string()).substr(0, counted);
}

} // namespace

open_pdf::open_pdf(std::string_view pdf_data, const reader_message_scope& messages,
                   const reading_options& options)
    : data_(pdf_data), password_(options.password), set_up_(report_reader_error),
      document_(open(pdf_data, messages, options.password)), fonts_(options.font_cache) {}

const poppler::document& open_pdf::for_rendering() {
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

std::unique_ptr<PDFDoc> open_pdf::open(std::string_view pdf_data,
                                       const reader_message_scope& messages,
                                       const std::optional<std::string>& password) {
    // Whoever knows the owner's password may read the document too.
    const std::optional<GooString> given(std::in_place, counted_password(password));
    auto document = std::make_unique<PDFDoc>(
        new MemStream(pdf_data.data(), 0, static_cast<Goffset>(pdf_data.size()), Object(objNull)),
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

std::shared_ptr<void> keep_reader_set_up() {
    // The reader's global state lives as long as any of its documents: hold a minimal one.
    struct holder {
        std::string data = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                           "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                           "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
        document_ptr document;
    };
    auto kept = std::make_shared<holder>();
    reader_message_scope quiet;
    kept->document.reset(poppler::document::load_from_raw_data(
        kept->data.data(), static_cast<int>(kept->data.size())));
    return kept;
}

} // namespace folivane::convert
