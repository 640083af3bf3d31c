#include "batch.h"

#include "failure.h"
#include "files.h"
#include "output_path.h"

#include <exception>
#include <ostream>

namespace folivane::convert {

namespace {

void convert_one(const std::string& pdf_path, const std::string& save_dir, std::ostream& console,
                 const extractor& extract) {
    const std::string txt_path = txt_file_path(save_dir, pdf_path);
    const std::string text = extract(pdf_path);
    write_text_file(txt_path, text);
    console << "Converted " << pdf_path << " to " << txt_path << '\n' << std::flush;
    if (!console) {
        console.clear();
        throw failure("cannot write to standard output");
    }
}

} // namespace

void convert_pdfs_to_text(const selection& chosen, reporter& report, std::ostream& console,
                          const extractor& extract) {
    if (chosen.pdf_files.empty()) {
        report.warning(texts::no_file_title, texts::no_file_message);
        return;
    }
    if (chosen.save_dir.empty()) {
        report.warning(texts::no_directory_title, texts::no_directory_message);
        return;
    }
    for (const std::string& pdf_path : chosen.pdf_files) {
        std::string message;
        try {
            convert_one(pdf_path, chosen.save_dir, console, extract);
            continue;
        } catch (const std::bad_alloc&) {
            message = "not enough memory";
        } catch (const std::exception& e) {
            message = e.what();
        }
        report.error(texts::error_title, "Error converting " + pdf_path + ": " + message);
    }
    report.information(texts::done_title, texts::done_message);
}

} // namespace folivane::convert
