#include "convert/batch/batch.h"

#include "convert/failure.h"
#include "convert/files/files.h"
#include "convert/files/output_path.h"
#include "convert/page_marker.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>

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

// The text files this batch has written or kept (skipped as up to date), by what they are on
// disk, each with its PDF: a later PDF whose text file is one of them would replace that text.
class text_claims {
public:
    void claim(const std::string& txt_path, const std::string& pdf_path, bool kept) {
        if (const auto identity = identify_file(txt_path)) {
            claims_.insert_or_assign(*identity, claim_{pdf_path, kept});
        }
    }

    // Throws when txt_path is the text file of an earlier PDF of the batch.
    void check(const std::string& txt_path) const {
        const auto identity = identify_file(txt_path);
        const auto found = identity ? claims_.find(*identity) : claims_.end();
        if (found == claims_.end()) {
            return;
        }
        if (found->second.kept) {
            throw failure("its text file " + txt_path + " is the text of " + found->second.pdf +
                          ", which this batch kept as up to date; nothing was written");
        }
        throw failure("its text file " + txt_path + " was already written for " +
                      found->second.pdf + " in this batch; nothing was written");
    }

private:
    struct claim_ {
        std::string pdf;
        bool kept;
    };
    std::map<file_identity, claim_> claims_;
};

// What decides that two paths of a plan are one file: its identity where the file exists, else
// the path as spelt.
struct file_key {
    std::optional<file_identity> identity;
    std::string path;
    auto operator<=>(const file_key&) const = default;
};

file_key key_of(const std::string& path) {
    const auto identity = identify_file(path);
    return identity ? file_key{identity, {}} : file_key{std::nullopt, path};
}

// Bytes of the file write_text_file makes of text.
std::uint64_t written_size(std::string_view text) {
    const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return text.size() + lines * (native_newline.size() - 1);
}

// Converts one file; its pages and bytes are set once the text file is written.
void convert_one(const planned_file& file, const extractor& extract, const input_guard& inputs,
                 text_claims& claims, int& pages, std::uint64_t& bytes) {
    if (!file.same_text_shard.empty()) {
        throw failure("its text file " + file.txt + " is also the text of " + file.same_text_as +
                      ", which --shard " + file.same_text_shard +
                      " converts; nothing was written (choose another folder or rename the PDF)");
    }
    // Checked before reading too, so the user does not wait for a text that cannot be written.
    inputs.check(file.txt, file.pdf);
    claims.check(file.txt);
    const std::string text = extract(file.pdf);
    inputs.check(file.txt, file.pdf);
    claims.check(file.txt);
    if (!file.folder.empty()) {
        create_folders(file.folder);
    }
    write_text_file(file.txt, text);
    claims.claim(file.txt, file.pdf, false);
    pages = page_count(text);
    bytes = written_size(text);
}

// The console line of a converted file. The file is converted whether or not the line can be
// written (its text is there, and --update will keep it); a console that cannot be written is
// told once for the batch.
void note_converted(const planned_file& file, std::ostream& console, reporter& report,
                    bool& console_failed) {
    console << printable("Converted " + file.pdf + " to " + file.txt) << '\n' << std::flush;
    if (!console) {
        console.clear();
        if (!console_failed) {
            console_failed = true;
            report.error(texts::error_title, texts::console_failed_message);
        }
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
    const size_t shards = static_cast<size_t>(std::max(options.shard_count, 1));
    const auto shard_of = [shards](size_t i) { return static_cast<int>(i % shards) + 1; };
    std::vector<planned_file> plan;
    plan.reserve(chosen.pdf_files.size() / shards + 1);
    std::set<file_key> pdfs;
    // text file -> the first PDF that has it, and where in the list it stands
    std::map<file_key, std::pair<std::string, size_t>> texts;
    for (size_t i = 0; i < chosen.pdf_files.size(); ++i) {
        planned_file file;
        file.pdf = chosen.pdf_files[i];
        if (i < options.subfolders.size() && !options.subfolders[i].empty()) {
            file.folder = join(chosen.save_dir, options.subfolders[i]);
            file.txt = txt_file_path(file.folder, file.pdf);
        } else {
            file.txt = txt_file_path(chosen.save_dir, file.pdf);
        }
        const bool repeat = !pdfs.insert(key_of(file.pdf)).second;
        const auto [first, is_first] = texts.try_emplace(key_of(file.txt), file.pdf, i);
        if (shards > 1 && shard_of(i) != options.shard_index) {
            continue;
        }
        if (repeat) {
            file.skipped = file.repeat = true;
        } else if (!is_first) {
            // Never skipped as up to date: the text file that is there is the other PDF's.
            file.same_text_as = first->second.first;
            if (const int shard = shard_of(first->second.second); shard != shard_of(i)) {
                file.same_text_shard = std::to_string(shard) + "/" + std::to_string(shards);
            }
        } else {
            file.skipped = options.update && is_up_to_date(file.txt, file.pdf);
        }
        plan.push_back(std::move(file));
    }
    return plan;
}

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte >= 0x20 && byte != 0x7F && !c1) {
            shown += text[i];
            continue;
        }
        const unsigned value = c1 ? static_cast<unsigned char>(text[++i]) : byte;
        constexpr char digits[] = "0123456789abcdef";
        shown += "\\x";
        shown += digits[value >> 4];
        shown += digits[value & 0xF];
    }
    return shown;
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
    // What a killed run left between writing a text and renaming it.
    std::set<std::string> folders{chosen.save_dir};
    for (const planned_file& file : plan) {
        if (!file.skipped && !file.folder.empty()) {
            folders.insert(file.folder);
        }
    }
    for (const std::string& folder : folders) {
        remove_stale_temporaries(folder);
    }
    const input_guard inputs(chosen.pdf_files);
    text_claims claims;
    bool console_failed = false;
    for (const planned_file& file : plan) {
        if (observer) {
            observer->starting(file.pdf);
        }
        if (file.skipped) {
            if (!file.repeat) {
                claims.claim(file.txt, file.pdf, true);
            }
            if (observer) {
                observer->finished({file.pdf, file.txt, file_status::skipped, 0, 0, {}});
            }
            continue;
        }
        std::string message;
        int pages = 0;
        std::uint64_t bytes = 0;
        bool converted = false;
        try {
            convert_one(file, extract, inputs, claims, pages, bytes);
            converted = true;
        } catch (const std::bad_alloc&) {
            message = "not enough memory";
        } catch (const std::exception& e) {
            message = e.what();
        }
        if (converted) {
            note_converted(file, console, report, console_failed);
            if (observer) {
                observer->finished({file.pdf, file.txt, file_status::converted, pages, bytes, {}});
            }
            continue;
        }
        report.error(texts::error_title,
                     printable("Error converting " + file.pdf + ": " + message));
        if (observer) {
            observer->finished({file.pdf, file.txt, file_status::failed, 0, 0, message});
        }
    }
    report.information(texts::done_title, texts::done_message);
}

} // namespace folivane::convert
