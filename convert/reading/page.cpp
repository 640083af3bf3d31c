#include "convert/reading/page.h"

#include "convert/failure.h"
#include "convert/ocr/deskew.h"
#include "convert/ocr/languages.h"
#include "convert/ocr/scanned_page.h"
#include "convert/pdf/text_layer.h"
#include "convert/tables/tables.h"
#include "convert/text/clean_up.h"

#include <poppler/cpp/poppler-page.h>

#include <optional>
#include <string_view>

namespace folivane::convert {

namespace {

bool has_no_text(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

// Whether OCR reads the page, and what its pictures say about how: a page without text that
// draws something, or a page that is mostly picture with a text layer short enough for a stamp.
// Any other page keeps its text layer as it is.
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

// What OCR reads on the rendered page, when it is to replace the text layer: a layer is never
// thrown away for a reading that does not hold it (a title over a slide's background picture is
// the page's real text, and OCR reads it worse). Tesseract is set up only for a page with
// something on it to read, and reads it level, at a resolution that suits the page's own picture.
std::optional<std::string> read_by_ocr(open_pdf& pdf, int page_num, const page_makeup& scan,
                                       const text_layer& layer, page_reader& reader) {
    const std::unique_ptr<poppler::page> page(pdf.for_rendering().create_page(page_num));
    if (!page) {
        throw failure("cannot render page " + std::to_string(page_num + 1));
    }
    page_picture picture = render_for_ocr(*page, resolution_for_scan(scan));
    ocr_engine::result read =
        picture.blank ? ocr_engine::result{} : reader.ocr().read(straightened(std::move(picture)));
    if (read.text.empty()) {
        return std::nullopt;
    }
    if (!ocr_holds_layer(read.text, layer.text())) {
        if (ocr_found_more(read.text, layer.text())) {
            reader.note_layer_kept_over_more(page_num + 1);
        }
        return std::nullopt;
    }
    if (read.confidence < low_ocr_confidence) {
        reader.note_low_confidence(page_num + 1, read);
    }
    return std::move(read.text);
}

} // namespace

std::string read_page(open_pdf& pdf, int page_num, page_reader& reader) {
    if (pdf.document().getPage(page_num + 1) == nullptr) {
        const std::string reason = reader.messages().last();
        throw failure("cannot read page " + std::to_string(page_num + 1) +
                      (reason.empty() ? "" : ": " + reason));
    }
    const text_layer layer(pdf.document(), page_num + 1,
                           /*record_drawing=*/reader.tables_enabled());
    std::string text = layer.text();
    if (reader.tables_enabled() && may_hold_a_table(text)) {
        std::string why;
        if (std::optional<std::string> by_rows =
                read_tables(layer, reader.explains_tables() ? &why : nullptr)) {
            text = std::move(*by_rows);
        } else if (!why.empty()) {
            reader.note_why_no_table(page_num + 1, std::move(why));
        }
    }
    const std::optional<page_makeup> scan =
        reader.ocr_enabled() ? scan_to_read(pdf.document(), page_num + 1, layer) : std::nullopt;
    if (scan) {
        if (std::optional<std::string> read = read_by_ocr(pdf, page_num, *scan, layer, reader)) {
            text = std::move(*read);
        }
    }
    std::string ready;
    ready.reserve(text.size());
    append_page_text(ready, text);
    return ready;
}

} // namespace folivane::convert
