#include "command.h"

#include "convert/batch.h"
#include "convert/page_text.h"
#include "convert/read_ahead.h"
#include "worker/worker_extractor.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string_view>

namespace folivane::cli {

namespace {

constexpr std::string_view usage_text =
    R"(Usage: folivane-convert [-o DIR | --output-dir DIR] [--password-file FILE] FILE.pdf...

Writes the text of each PDF, page by page under "--- Page N ---" markers, to
DIR/NAME.txt (UTF-8), where NAME is the PDF's file name without its last
extension. An existing file of that name is replaced once the new text is
complete. DIR defaults to the current directory.

Output:
  standard output   "Converted FILE.pdf to DIR/NAME.txt" for each converted file
  standard error    "Error converting FILE.pdf: MESSAGE" for each failed file

Options:
  -o, --output-dir DIR  folder for the text files
  -j, --jobs N          how many threads extract text at once: several files
                        side by side, and the pages of a long document
                        (default: the number of cores; 1 reads one page
                        after another). Output and messages keep the order
                        of the files whatever N is.
      --tables on|off   write each row of a table on a line of its own, its
                        cells separated by tabs (on, the default), or take
                        tables column by column like the rest (off)
      --ocr auto|off    read pages that have no text layer (scans) by OCR:
                        auto (the default) or off
      --ocr-lang LANGS  the languages OCR reads, in Tesseract's form:
                        eng (the default), deu, eng+deu, ...; each needs
                        its data installed (Debian: tesseract-ocr-deu)
      --timeout SECONDS give up on a PDF when its reader spends this long
                        without finishing a page (default: 120)
      --max-memory MIB  memory ceiling for reading one PDF (default: 2048)
      --password-file FILE
                        the first line of FILE is the password tried on
                        every PDF that cannot be opened without one (a
                        password is never given on the command line, where
                        other users could see it)
  -h, --help            show this help and exit
      --version         show the version and exit

A value may also be attached: -oDIR, -j4, --jobs=4, --output-dir=DIR.

Pages that OCR read with low confidence are noted on standard error
("Note on FILE.pdf: ..."); the file still counts as converted.

Each PDF is read by a separate folivane-extract process, so a PDF that
crashes the PDF reader, runs past the time limit or needs more memory than
the ceiling fails on its own ("Error converting ...") and the rest of the
files are still converted.

Exit status:
  0  every file converted
  1  at least one file failed (the others were still converted)
  2  usage error: unknown option or value, no file or no folder given
)";

// Prints to standard error what the window shows in boxes, and remembers whether anything failed.
class console_reporter final : public convert::reporter {
public:
    explicit console_reporter(std::ostream& err) : err_(err) {}

    void warning(std::string_view /*title*/, std::string_view message) override {
        warned_ = true;
        err_ << "folivane-convert: " << message << '\n';
    }
    void error(std::string_view /*title*/, std::string_view message) override {
        failed_ = true;
        err_ << message << '\n' << std::flush;
    }
    void information(std::string_view /*title*/, std::string_view /*message*/) override {}

    int status() const {
        return warned_ ? usage_error : failed_ ? some_failed : all_converted;
    }

private:
    std::ostream& err_;
    bool warned_ = false;
    bool failed_ = false;
};

int usage_failure(std::ostream& err, std::string_view problem) {
    err << "folivane-convert: " << problem << "\nTry 'folivane-convert --help'.\n";
    return usage_error;
}

// A whole number from low to high, or nothing.
std::optional<int> parse_count(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The arguments with each option's attached value split off as getopt would: "-j4" and
// "--jobs=4" become "-j" "4", so the parser below sees one form. Nothing after "--" is touched.
std::vector<std::string> split_attached_values(const std::vector<std::string>& args) {
    static constexpr std::string_view long_with_value[] = {
        "--output-dir", "--jobs",     "--timeout",  "--max-memory",
        "--tables",     "--ocr",      "--ocr-lang", "--password-file"};
    std::vector<std::string> split;
    split.reserve(args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            split.insert(split.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        const size_t equals = arg.find('=');
        if (arg.starts_with("--") && equals != std::string::npos &&
            std::find(std::begin(long_with_value), std::end(long_with_value),
                      std::string_view(arg).substr(0, equals)) != std::end(long_with_value)) {
            split.push_back(arg.substr(0, equals));
            split.push_back(arg.substr(equals + 1));
        } else if (arg.size() > 2 && (arg.starts_with("-j") || arg.starts_with("-o"))) {
            split.push_back(arg.substr(0, 2));
            split.push_back(arg.substr(2));
        } else {
            split.push_back(arg);
        }
    }
    return split;
}

// Checks the OCR languages asked for: a usage problem, or "" when they can be used.
std::string ocr_languages_problem(const std::string& languages) {
    if (!convert::valid_ocr_languages(languages)) {
        return "option '--ocr-lang' needs language names such as eng or eng+deu, not '" +
               languages + "'";
    }
    const std::vector<std::string> missing = convert::missing_ocr_languages(languages);
    if (!missing.empty()) {
        return "the OCR language data for '" + missing.front() +
               "' is not installed (Debian package " +
               convert::ocr_language_package(missing.front()) + ")";
    }
    return {};
}

// Notes on converted files come from the threads that read ahead; they are printed when the batch
// turns to their file, so they stand in the batch's order whatever --jobs is.
class note_board {
public:
    void pin(const std::string& pdf_path, const std::string& note) {
        const std::lock_guard lock(mutex_);
        notes_[pdf_path].push_back(note);
    }
    void print(const std::string& pdf_path, std::ostream& err) {
        std::vector<std::string> notes;
        {
            const std::lock_guard lock(mutex_);
            const auto found = notes_.find(pdf_path);
            if (found == notes_.end()) {
                return;
            }
            notes = std::move(found->second);
            notes_.erase(found);
        }
        for (const auto& note : notes) {
            err << "Note on " << pdf_path << ": " << note << '\n';
        }
        err << std::flush;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> notes_;
};
// The first line of a password file, without its line break, or nothing with the system's reason.
// A pipe will do, as from a password manager: --password-file <(pass show pdf).
std::optional<std::string> read_password_file(const std::string& path, std::string& reason) {
    std::ifstream file(path, std::ios::binary);
    std::string password;
    if (file) {
        std::getline(file, password);
    }
    if (!file.is_open() || file.bad()) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return password;
}

// Tries the password on each PDF that cannot be opened without one.
convert::extractor unlocking(convert::extractor extract, std::string password) {
    return [extract = std::move(extract), password = std::move(password)](const std::string& path) {
        try {
            return extract(path);
        } catch (const worker::password_needed& locked) {
            return locked.with_password(password);
        }
    };
}

} // namespace

int run_convert_command(const std::vector<std::string>& given_args, std::ostream& out,
                        std::ostream& err) {
    const std::vector<std::string> args = split_attached_values(given_args);
    convert::selection chosen{{}, "."};
    int jobs = convert::default_jobs();
    worker::worker_options limits;
    std::optional<std::string> password;
    bool options_ended = false;
    bool ocr_languages_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
            chosen.pdf_files.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "-h" || arg == "--help") {
            out << usage_text;
            return all_converted;
        } else if (arg == "--version") {
            out << "folivane-convert " FOLIVANE_VERSION "\n";
            return all_converted;
        } else if (arg == "-o" || arg == "--output-dir") {
            if (i + 1 == args.size()) {
                return usage_failure(err, "option '" + arg + "' needs a folder");
            }
            chosen.save_dir = args[++i];
        } else if (arg == "-j" || arg == "--jobs") {
            constexpr int most_jobs = 256;
            const auto value =
                i + 1 < args.size() ? parse_count(args[i + 1], 1, most_jobs) : std::nullopt;
            if (!value) {
                return usage_failure(err, "option '" + arg + "' needs a number from 1 to " +
                                              std::to_string(most_jobs));
            }
            jobs = *value;
            ++i;
        } else if (arg == "--tables") {
            if (i + 1 == args.size() || (args[i + 1] != "on" && args[i + 1] != "off")) {
                return usage_failure(err, "option '--tables' needs on or off");
            }
            limits.tables = args[++i] == "on";
        } else if (arg == "--ocr") {
            if (i + 1 == args.size() || (args[i + 1] != "auto" && args[i + 1] != "off")) {
                return usage_failure(err, "option '--ocr' needs auto or off");
            }
            limits.ocr.enabled = args[++i] == "auto";
        } else if (arg == "--ocr-lang") {
            if (i + 1 == args.size()) {
                return usage_failure(err, "option '--ocr-lang' needs language names");
            }
            limits.ocr.languages = args[++i];
            ocr_languages_given = true;
        } else if (arg == "--timeout" || arg == "--max-memory") {
            const bool timeout = arg == "--timeout";
            // A day, and a tebibyte: beyond any real PDF, within every type involved.
            const int most = timeout ? 86400 : 1 << 20;
            const auto value =
                i + 1 < args.size() ? parse_count(args[i + 1], 1, most) : std::nullopt;
            if (!value) {
                return usage_failure(err, "option '" + arg + "' needs a number from 1 to " +
                                              std::to_string(most));
            }
            if (timeout) {
                limits.timeout = std::chrono::seconds(*value);
            } else {
                limits.max_memory_mib = *value;
            }
            ++i;
        } else if (arg == "--password-file") {
            if (i + 1 == args.size()) {
                return usage_failure(err, "option '" + arg + "' needs a file");
            }
            std::string reason;
            password = read_password_file(args[++i], reason);
            if (!password) {
                return usage_failure(err,
                                     "cannot read the password file " + args[i] + ": " + reason);
            }
        } else {
            return usage_failure(err, "unknown option '" + arg + "'");
        }
    }

    // Languages asked for by name are checked before anything is converted; the default one is
    // needed only by a page without a text layer, which then fails with the same words.
    if (limits.ocr.enabled && ocr_languages_given) {
        if (const std::string problem = ocr_languages_problem(limits.ocr.languages);
            !problem.empty()) {
            return usage_failure(err, problem);
        }
    }

    console_reporter report(err);
    // Many short files keep every core busy by being extracted side by side, each in a worker of
    // its own; a long one by sharing its pages among the worker's threads.
    limits.jobs = jobs;
    note_board notes;
    limits.on_note = [&notes](const std::string& pdf_path, const std::string& note) {
        notes.pin(pdf_path, note);
    };
    convert::extractor extract = worker::make_worker_extractor(limits);
    if (password) {
        extract = unlocking(std::move(extract), std::move(*password));
    }
    const convert::extractor read_ahead = convert::read_ahead(chosen.pdf_files, extract, jobs);
    convert::convert_pdfs_to_text(chosen, report, out, [&](const std::string& pdf_path) {
        std::string text = read_ahead(pdf_path);
        notes.print(pdf_path, err);
        return text;
    });
    return report.status();
}

} // namespace folivane::cli
