#include "convert/reading/document.h"

#include "convert/failure.h"

#include <poppler/Stream.h>

#include <goo/GooString.h>

#include <optional>
#include <string>

namespace folivane::convert {

namespace {

// Only the first 127 bytes of a password count (AES-256; older handlers use 32 and cut them
// themselves), and the reader aborts on a longer one.
std::string counted_password(const std::optional<std::string>& password) {
    constexpr size_t counted = 127;
    return password.value_or(std::string()).substr(0, counted);
}

// The password in Latin-1, when it is UTF-8 of characters that Latin-1 has, at least one of them
// beyond ASCII; else nothing. The encryption of PDF 1.1 to 1.7 takes a password's bytes as they
// are, which a program of the time wrote in Latin-1 (PDFDocEncoding, the same for letters); only
// the newest (AES-256) takes UTF-8.
std::optional<std::string> in_latin1(const std::string& password) {
    std::string latin1;
    bool beyond_ascii = false;
    for (size_t i = 0; i < password.size(); ++i) {
        const auto byte = static_cast<unsigned char>(password[i]);
        if (byte < 0x80) {
            latin1 += password[i];
            continue;
        }
        const auto next =
            i + 1 < password.size() ? static_cast<unsigned char>(password[i + 1]) : 0u;
        if ((byte != 0xC2 && byte != 0xC3) || (next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        latin1 += static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F));
        beyond_ascii = true;
        ++i;
    }
    return beyond_ascii ? std::optional(latin1) : std::nullopt;
}

std::unique_ptr<PDFDoc> open_with(std::string_view pdf_data,
                                  const std::optional<std::string>& password) {
    // Whoever knows the owner's password may read the document too.
    const std::optional<GooString> given(std::in_place, counted_password(password));
    return std::make_unique<PDFDoc>(
        new MemStream(pdf_data.data(), 0, static_cast<Goffset>(pdf_data.size()), Object(objNull)),
        given, given);
}

} // namespace

open_pdf::open_pdf(std::string_view pdf_data, const reader_message_scope& messages,
                   const reading_options& options)
    : data_(pdf_data), password_(options.password), set_up_(report_reader_error),
      document_(open(pdf_data, messages, password_)), fonts_(options.font_cache) {}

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
                                       std::optional<std::string>& password) {
    auto document = open_with(pdf_data, password);
    if (document->isOk()) {
        return document;
    }
    if (document->getErrorCode() == errEncrypted) {
        if (const std::optional<std::string> latin1 =
                password ? in_latin1(*password) : std::nullopt) {
            if (auto again = open_with(pdf_data, latin1); again->isOk()) {
                password = latin1;
                return again;
            }
        }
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
