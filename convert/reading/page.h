#pragma once

#include "convert/ocr/engine.h"
#include "convert/reading/document.h"
#include "convert/reading/page_text.h"
#include "convert/reading/reader_messages.h"

#include <memory>
#include <string>

namespace folivane::convert {

// What one thread keeps while it reads pages: the reader's messages, and an OCR engine, made
// when the first page that needs one comes and then used for every such page.
class page_reader {
public:
    explicit page_reader(const reading_options& options) : options_(options) {}

    const reader_message_scope& messages() const { return messages_; }
    bool tables_enabled() const { return options_.tables; }
    bool explains_tables() const { return options_.explain_tables; }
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
    // A page whose short text layer was kept although OCR read clearly more in its picture.
    void note_layer_kept_over_more(int page_number) {
        notes_.layer_kept_pages.push_back(page_number);
    }
    void note_why_no_table(int page_number, std::string why) {
        notes_.table_reasons.emplace_back(page_number, std::move(why));
    }
    // Where they go: a document_text whose text is not used.
    document_text& notes() { return notes_; }

private:
    const reading_options& options_;
    reader_message_scope messages_;
    std::unique_ptr<ocr_engine> ocr_;
    document_text notes_;
};

// Reads one page (numbered from 0): the whole pipeline a page goes through, stage by stage.
// Returns its text made ready for the output, without its marker.
std::string read_page(open_pdf& pdf, int page_num, page_reader& reader);

} // namespace folivane::convert
