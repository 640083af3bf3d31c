#include "batch.h"

#include "failure.h"
#include "files.h"
#include "output_path.h"

#include <exception>
#include <map>
#include <ostream>

namespace folivane::convert {

namespace {

// The batch's inputs by what they are on disk, so that no text file is written over one of them,
// however its path is spelt: a PDF saved as "x.txt" converted into its own folder would otherwise
// be replaced by its own text.
class input_guard {
public:
    explicit input_guard(const std::vector<std::string>& pdf_files) {
        for (const std::string& path : pdf_files) {
            if (const auto identity = identify_file(path)) {
                inputs_.emplace(*identity, &path);
            }
        }
    }

    // Throws when writing txt_path would replace an input of the batch.
    void check(const std::string& txt_path, const std::string& pdf_path) const {
        const auto identity = identify_file(txt_path);
        if (!identity) {
            return;
        }
        const auto found = inputs_.find(*identity);
        if (found == inputs_.end()) {
            return;
        }
        if (*found->second == pdf_path || identify_file(pdf_path) == identity) {
            throw failure("its text file " + txt_path +
                          " would replace the PDF itself; nothing was written (choose another "
                          "folder or rename the PDF)");
        }
        throw failure("its text file " + txt_path + " would replace " + *found->second +
                      ", another file of this batch; nothing was written (choose another folder)");
    }

private:
    std::map<file_identity, const std::string*> inputs_;
};

void convert_one(const std::string& pdf_path, const std::string& save_dir, std::ostream& console,
                 const extractor& extract, const input_guard& inputs) {
    const std::string txt_path = txt_file_path(save_dir, pdf_path);
    // Checked before reading too, so the user does not wait for a text that cannot be written.
    inputs.check(txt_path, pdf_path);
    const std::string text = extract(pdf_path);
    inputs.check(txt_path, pdf_path);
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
    const input_guard inputs(chosen.pdf_files);
    for (const std::string& pdf_path : chosen.pdf_files) {
        std::string message;
        try {
            convert_one(pdf_path, chosen.save_dir, console, extract, inputs);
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
