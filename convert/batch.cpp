#include "batch.h"

#include "failure.h"
#include "files.h"
#include "output_path.h"
#include "page_text.h"

#include <algorithm>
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

// Bytes of the file write_text_file makes of text.
std::uint64_t written_size(std::string_view text) {
    const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return text.size() + lines * (native_newline.size() - 1);
}

// Converts one file; its pages and bytes are set once the text file is written.
void convert_one(const planned_file& file, std::ostream& console, const extractor& extract,
                 const input_guard& inputs, int& pages, std::uint64_t& bytes) {
    // Checked before reading too, so the user does not wait for a text that cannot be written.
    inputs.check(file.txt, file.pdf);
    const std::string text = extract(file.pdf);
    inputs.check(file.txt, file.pdf);
    if (!file.folder.empty()) {
        create_folders(file.folder);
    }
    write_text_file(file.txt, text);
    pages = page_count(text);
    bytes = written_size(text);
    console << "Converted " << file.pdf << " to " << file.txt << '\n' << std::flush;
    if (!console) {
        console.clear();
        throw failure("cannot write to standard output");
    }
}

std::string join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !is_separator(path.back())) {
        path += native_path_style == path_style::windows ? '\\' : '/';
    }
    path += name;
    return path;
}

} // namespace

std::vector<planned_file> plan_batch(const selection& chosen, const plan_options& options) {
    std::vector<planned_file> plan;
    plan.reserve(chosen.pdf_files.size());
    for (size_t i = 0; i < chosen.pdf_files.size(); ++i) {
        planned_file file;
        file.pdf = chosen.pdf_files[i];
        if (i < options.subfolders.size() && !options.subfolders[i].empty()) {
            file.folder = join(chosen.save_dir, options.subfolders[i]);
            file.txt = txt_file_path(file.folder, file.pdf);
        } else {
            file.txt = txt_file_path(chosen.save_dir, file.pdf);
        }
        file.skipped = options.update && is_up_to_date(file.txt, file.pdf);
        plan.push_back(std::move(file));
    }
    return plan;
}

int page_count(std::string_view document_text) {
    // Markers are looked for one after the other, so a page whose own text looks like a marker
    // does not count twice.
    int pages = 0;
    size_t from = 0;
    std::string marker;
    for (;;) {
        marker.clear();
        append_page_marker(marker, pages + 1);
        const size_t at = document_text.find(marker, from);
        if (at == std::string_view::npos) {
            return pages;
        }
        ++pages;
        from = at + marker.size();
    }
}

void convert_pdfs_to_text(const selection& chosen, reporter& report, std::ostream& console,
                          const extractor& extract) {
    convert_pdfs_to_text(chosen, plan_batch(chosen), report, console, extract);
}

void convert_pdfs_to_text(const selection& chosen, const std::vector<planned_file>& plan,
                          reporter& report, std::ostream& console, const extractor& extract,
                          file_observer* observer) {
    if (chosen.pdf_files.empty()) {
        report.warning(texts::no_file_title, texts::no_file_message);
        return;
    }
    if (chosen.save_dir.empty()) {
        report.warning(texts::no_directory_title, texts::no_directory_message);
        return;
    }
    const input_guard inputs(chosen.pdf_files);
    for (const planned_file& file : plan) {
        if (observer) {
            observer->starting(file.pdf);
        }
        if (file.skipped) {
            if (observer) {
                observer->finished({file.pdf, file.txt, file_status::skipped, 0, 0, {}});
            }
            continue;
        }
        std::string message;
        int pages = 0;
        std::uint64_t bytes = 0;
        try {
            convert_one(file, console, extract, inputs, pages, bytes);
            if (observer) {
                observer->finished({file.pdf, file.txt, file_status::converted, pages, bytes, {}});
            }
            continue;
        } catch (const std::bad_alloc&) {
            message = "not enough memory";
        } catch (const std::exception& e) {
            message = e.what();
        }
        report.error(texts::error_title, "Error converting " + file.pdf + ": " + message);
        if (observer) {
            observer->finished({file.pdf, file.txt, file_status::failed, 0, 0, message});
        }
    }
    report.information(texts::done_title, texts::done_message);
}

} // namespace folivane::convert
