#include "cli/command.h"

#include "cli/inputs.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "convert/batch/batch.h"
#include "convert/batch/jobs.h"
#include "convert/batch/read_ahead.h"
#include "convert/files/files.h"
#include "convert/files/output_path.h"
#include "convert/ocr/languages.h"
#include "convert/whole_number.h"
#include "worker/messages.h"
#include "worker/worker_extractor.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>

namespace folivane::cli {

namespace {

constexpr std::string_view usage_text =
    R"(Usage: folivane-convert [OPTION...] [-o DIR] [-r] PATH...
       folivane-convert [OPTION...] [-o DIR] --files-from LIST [PATH...]

Writes the text of each PDF, page by page under "--- Page N ---" markers, to
DIR/NAME.txt (UTF-8), where NAME is the PDF's file name without its last
extension. An existing file of that name is replaced once the new text is
complete. DIR defaults to the current directory and is created (with its
parents) when it does not exist.

With -r, a PATH that is a folder brings every PDF below it (".pdf" in any
letter case, sorted, links to folders not followed), and each one's text goes
to the same place below DIR: FOLDER/sub/x.pdf to DIR/sub/x.txt.

Output:
  standard output   "Converted FILE.pdf to DIR/NAME.txt" for each converted file
  standard error    "Error converting FILE.pdf: MESSAGE" for each failed file

Options:
  -o, --output-dir DIR  folder for the text files
  -r, --recursive       take the PDFs below each folder given
      --files-from LIST read more paths from the file LIST, one a line
                        ("-": standard input); may be given more than once
  -0, --null            the lists separate paths by NUL bytes, as
                        "find -print0" writes them
      --update          skip a PDF whose text file exists and is not older
                        than the PDF, so a run that was stopped can be
                        started again and does only what is missing
      --shard K/N       take only every N-th file of the whole list, from
                        the K-th on (1 <= K <= N): N runs with the same
                        paths convert each file exactly once
      --report FILE     write one JSON line per file as it ends, to FILE
                        ("-": standard output, which then carries nothing
                        else): "input", "output", "status" ("converted",
                        "failed" or "skipped"), "pages", "bytes",
                        "seconds", and "message" for a failed file
      --progress        show the progress on standard error even when it
                        is not a terminal (a line every few seconds)
      --quiet           no summary at the end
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
                        eng, deu, eng+deu, ...; each needs its data
                        installed (Debian: tesseract-ocr-deu). Default:
                        the system's language (LC_ALL, LC_MESSAGES or
                        LANG) and eng, those of them installed
      --timeout SECONDS give up on a PDF when its reader spends this long
                        without finishing a page (default: 120)
      --max-memory MIB  memory ceiling for reading one PDF (default: 2048,
                        at least 256): it bounds the reading process's
                        address space, which holds the PDF reader and the
                        OCR engine besides the document, so even a small
                        PDF needs about 128 MiB and a scanned page 256 MiB
      --password-file FILE
                        the first line of FILE is the password tried on
                        every PDF that cannot be opened without one (a
                        password is never given on the command line, where
                        other users could see it); at most 4096 bytes, not
                        empty
  -h, --help            show this help and exit
      --version         show the version and exit

A value may also be attached: -oDIR, -j4, --jobs=4, --output-dir=DIR.

On a terminal, standard error shows one line with the files done, pages,
pages per second, the time left and the current file, and at the end a
summary: "1,234 converted, 3 failed, 12 skipped in 4 min 12 s".

Pages that OCR read with low confidence, and pages whose short text layer was
kept although OCR read more in their picture, are noted on standard error
("Note on FILE.pdf: ..."); the file still counts as converted.

A path in the report that is not valid UTF-8 shows each stray byte as U+FFFD,
and its exact bytes follow in base64 as "input_base64" or "output_base64".

Each PDF is read by a separate folivane-extract process, so a PDF that
crashes the PDF reader, runs past the time limit or needs more memory than
the ceiling fails on its own ("Error converting ...") and the rest of the
files are still converted.

Exit status:
  0  every file converted or skipped (an empty shard too)
  1  at least one file failed (the others were still converted)
  2  usage error: unknown option or value, no file or no folder given, an
     OCR language whose data is not installed, an unreadable, empty or
     overlong password file, a report that would replace a file of the batch
  3  could not start: a list or folder cannot be read, the output folder
     cannot be created or the report cannot be opened; nothing was converted
)";

// Prints to standard error what the window shows in boxes, and remembers whether anything failed.
class console_reporter final : public convert::reporter {
public:
    explicit console_reporter(std::ostream& err) : err_(err) {}

    void warning(std::string_view /*title*/, std::string_view message) override {
        warned_ = true;
        err_ << "folivane-convert: " << message << "\nTry 'folivane-convert --help'.\n";
    }
    void error(std::string_view /*title*/, std::string_view message) override {
        failed_ = true;
        err_ << message << '\n' << std::flush;
    }
    void information(std::string_view /*title*/, std::string_view /*message*/) override {}

    int status() const { return warned_ ? usage_error : failed_ ? some_failed : all_converted; }

private:
    std::ostream& err_;
    bool warned_ = false;
    bool failed_ = false;
};

// Under --version, as GNU programs put it.
constexpr std::string_view licence_notice =
    "Copyright 2026 Folivane developers\n"
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

int usage_failure(std::ostream& err, std::string_view problem) {
    err << "folivane-convert: " << problem << "\nTry 'folivane-convert --help'.\n";
    return usage_error;
}

// What the workers do unless an option says otherwise.
const worker::worker_options& worker_defaults() {
    static const worker::worker_options defaults;
    return defaults;
}

// How far the reader of one PDF may go before the file fails.
struct reader_limits {
    std::chrono::milliseconds timeout = worker_defaults().timeout;
    long max_memory_mib = worker_defaults().max_memory_mib;
};

// How the pages are read: tables by rows, and OCR for pages without a text layer.
struct page_reading {
    bool tables = worker_defaults().tables;
    convert::ocr_settings ocr = worker_defaults().ocr;
};

// Everything the options set.
struct settings {
    convert::selection chosen{{}, "."};
    int jobs = convert::default_jobs();
    reader_limits limits;
    page_reading reading;
    std::vector<std::string> lists;
    bool nul = false;
    bool recursive = false;
    bool update = false;
    int shard_index = 1;
    int shard_count = 1;
    std::optional<std::string> report;
    bool progress = false;
    bool quiet = false;
    bool ocr_languages_given = false;
    std::optional<std::string> password_file;
};

// One option: its names (a letter first, where it has one), and for an option that takes a value
// what the value must be, in the words of the error message ("a folder"). take stores the value
// (a flag gets "") and is false when the value is not what the option needs.
struct cli_option {
    QStringList names;
    std::string needs;
    std::function<bool(const std::string& value, settings& set)> take;
};

cli_option number_option(QStringList names, int low, int high,
                         std::function<void(settings&, int)> store) {
    return {std::move(names),
            "a number from " + std::to_string(low) + " to " + std::to_string(high),
            [=](const std::string& text, settings& set) {
                const auto value = convert::parse_whole_number<int>(text, low, high);
                if (value) {
                    store(set, *value);
                }
                return value.has_value();
            }};
}

// An option without a value, setting a switch.
cli_option flag_option(QStringList names, bool settings::*flag) {
    return {std::move(names), {}, [flag](const std::string&, settings& set) {
                set.*flag = true;
                return true;
            }};
}

// An option whose value is one of two words, setting a switch to whether it is the first.
cli_option choice_option(QStringList names, std::string yes, std::string no,
                         std::function<void(settings&, bool)> store) {
    return {std::move(names), yes + " or " + no, [=](const std::string& value, settings& set) {
                if (value != yes && value != no) {
                    return false;
                }
                store(set, value == yes);
                return true;
            }};
}

// "K/N" with 1 <= K <= N.
bool take_shard(const std::string& text, settings& set) {
    constexpr int most_shards = 1 << 20;
    const size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const auto count =
        convert::parse_whole_number<int>(std::string_view(text).substr(slash + 1), 1, most_shards);
    const auto index = convert::parse_whole_number<int>(std::string_view(text).substr(0, slash), 1,
                                                        count.value_or(0));
    if (!count || !index) {
        return false;
    }
    set.shard_index = *index;
    set.shard_count = *count;
    return true;
}

// The options besides --help and --version. One more is one more entry here, a line in
// usage_text, and its field in settings.
std::vector<cli_option> option_table() {
    // A day, and a tebibyte: beyond any real PDF, within every type involved.
    constexpr int most_seconds = 86400;
    constexpr int most_mib = 1 << 20;
    constexpr int most_jobs = 256;
    // Below this even a small PDF, or a page read by OCR, fails for want of memory: the ceiling
    // bounds the reading process's address space, and the reader's and Tesseract's libraries and
    // data take most of 128 MiB before any document is opened (measured over the test corpus).
    constexpr int least_memory_mib = 256;
    return {
        {{"o", "output-dir"},
         "a folder",
         [](const std::string& value, settings& set) {
             set.chosen.save_dir = value;
             return true;
         }},
        number_option({"j", "jobs"}, 1, most_jobs, [](settings& set, int n) { set.jobs = n; }),
        number_option({"timeout"}, 1, most_seconds,
                      [](settings& set, int n) { set.limits.timeout = std::chrono::seconds(n); }),
        number_option({"max-memory"}, least_memory_mib, most_mib,
                      [](settings& set, int n) { set.limits.max_memory_mib = n; }),
        {{"files-from"},
         "a file name",
         [](const std::string& value, settings& set) {
             set.lists.push_back(value);
             return !value.empty();
         }},
        flag_option({"0", "null"}, &settings::nul),
        flag_option({"r", "recursive"}, &settings::recursive),
        flag_option({"update"}, &settings::update),
        {{"shard"}, "K/N with 1 <= K <= N", take_shard},
        {{"report"},
         "a file name",
         [](const std::string& value, settings& set) {
             set.report = value;
             return !value.empty();
         }},
        flag_option({"progress"}, &settings::progress),
        flag_option({"quiet"}, &settings::quiet),
        choice_option({"tables"}, "on", "off",
                      [](settings& set, bool on) { set.reading.tables = on; }),
        choice_option({"ocr"}, "auto", "off",
                      [](settings& set, bool on) { set.reading.ocr.enabled = on; }),
        {{"ocr-lang"},
         "language names such as eng or eng+deu",
         [](const std::string& value, settings& set) {
             set.reading.ocr.languages = value;
             set.ocr_languages_given = true;
             return convert::valid_ocr_languages(value);
         }},
        {{"password-file"},
         "a file",
         [](const std::string& value, settings& set) {
             set.password_file = value;
             return !value.empty();
         }},
    };
}

// The arguments go to the parser as Latin-1, which maps every byte to one character and back, so
// a file name that is not valid UTF-8 comes back byte for byte.
QString to_parser(const std::string& arg) {
    return QString::fromLatin1(arg.data(), static_cast<qsizetype>(arg.size()));
}

std::string from_parser(const QString& text) {
    return text.toLatin1().toStdString();
}

// An option as the user would have typed it alone: "-j", "--jobs".
std::string spelt(const QString& name) {
    return (name.size() == 1 ? "-" : "--") + from_parser(name);
}

const cli_option* find_option(const std::vector<cli_option>& table, const QString& name) {
    for (const cli_option& option : table) {
        if (option.names.contains(name)) {
            return &option;
        }
    }
    return nullptr;
}

int bad_value(std::ostream& err, const QString& name, const cli_option& option) {
    return usage_failure(err, "option '" + spelt(name) + "' needs " + option.needs);
}

// What a failed parse says. The parser only lacks a value after the very last argument, which is
// then that option (the last letter of a cluster such as "-rj").
int parse_failure(std::ostream& err, const QCommandLineParser& parser,
                  const std::vector<cli_option>& table, const std::vector<std::string>& args) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        return usage_failure(err, "unknown option '" + spelt(unknown.front()) + "'");
    }
    if (!args.empty() && args.back().size() > 1 && args.back()[0] == '-') {
        const std::string& last = args.back();
        const QString name =
            to_parser(last.starts_with("--") ? last.substr(2) : last.substr(last.size() - 1));
        const cli_option* option = find_option(table, name);
        if (option && !option->needs.empty()) {
            return bad_value(err, name, *option);
        }
    }
    return usage_failure(err, from_parser(parser.errorText()));
}

// The first line of a password file, without its line break, or nothing with the reason. Reads
// no further than the longest password a reader takes, so a device that never ends
// (/dev/zero) cannot hold the batch up. A pipe will do, as from a password manager:
// --password-file <(pass show pdf).
std::optional<std::string> read_password_file(const std::string& path, std::string& reason) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::string password;
    char c = 0;
    while (password.size() <= worker::longest_password && file.get(c) && c != '\n') {
        password += c;
    }
    if (file.bad()) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    // A Windows editor's line end (CR LF, or CR CR LF from a file saved twice in text mode) and
    // byte-order mark are no part of the password.
    while (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.starts_with(utf8_bom)) {
        password.erase(0, utf8_bom.size());
    }
    if (password.size() > worker::longest_password) {
        reason =
            "its first line is longer than " + std::to_string(worker::longest_password) + " bytes";
        return std::nullopt;
    }
    if (password.empty()) {
        reason = "its first line is empty";
        return std::nullopt;
    }
    return password;
}

// Without a password, a locked PDF's failure says how to give one.
convert::extractor hinting_password_file(convert::extractor extract) {
    return [extract = std::move(extract)](const std::string& path) {
        try {
            return extract(path);
        } catch (const worker::password_needed& locked) {
            throw convert::failure(std::string(locked.what()) +
                                   " (give it with --password-file FILE)");
        }
    };
}

// Fails the entries whose problem is known before anything is read (a folder below a walked one
// that cannot be read), and says what to do about a folder given without -r.
convert::extractor screening(convert::extractor extract,
                             std::map<std::string, std::string> problems, bool recursive) {
    return [extract = std::move(extract), problems = std::move(problems),
            recursive](const std::string& path) {
        if (const auto found = problems.find(path); found != problems.end()) {
            throw convert::failure(found->second);
        }
        try {
            return extract(path);
        } catch (const convert::failure& e) {
            std::error_code error;
            if (!recursive &&
                std::filesystem::is_directory(
                    std::filesystem::path(std::u8string(path.begin(), path.end())), error)) {
                throw convert::failure(std::string(e.what()) +
                                       " (a folder: add -r to convert the PDFs below it)");
            }
            throw;
        }
    };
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

// Whether the OCR languages asked for by name can be used: a usage problem, or "".
std::string ocr_languages_problem(const std::string& languages) {
    const std::vector<std::string> missing = convert::missing_ocr_languages(languages);
    if (missing.empty()) {
        return {};
    }
    return "the OCR language data for '" + missing.front() + "' is not installed (Debian package " +
           convert::ocr_language_package(missing.front()) + ")";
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
            err << convert::printable("Note on " + pdf_path + ": " + note) << '\n';
        }
        err << std::flush;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> notes_;
};

int start_failed(std::ostream& err, std::string_view problem) {
    err << "folivane-convert: " << problem << '\n';
    return could_not_start;
}

// Takes everything and keeps nothing, without failing.
class discarding_buffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Tells every observer of a batch about each file.
class observers final : public convert::file_observer {
public:
    void add(convert::file_observer& observer) { all_.push_back(&observer); }
    void starting(const std::string& pdf_path) override {
        for (auto* observer : all_) {
            observer->starting(pdf_path);
        }
    }
    void finished(const convert::file_outcome& outcome) override {
        for (auto* observer : all_) {
            observer->finished(outcome);
        }
    }

private:
    std::vector<convert::file_observer*> all_;
};

bool is_readable(const std::string& path) {
    try {
        convert::check_readable_file(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the file at path begins as a PDF does. PDF readers look for the header within the first
// kilobyte (a byte-order mark or a mail header may stand before it), and so does this.
bool looks_like_pdf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[1024] = {};
    file.read(head, sizeof head);
    return std::string_view(head, static_cast<size_t>(file.gcount())).find("%PDF-") !=
           std::string_view::npos;
}

// Whether the last part of path is a symbolic link, whose target may have any name.
bool is_link(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_symlink(
        std::filesystem::path(std::u8string(path.begin(), path.end())), error);
}

// The file name of a path in ASCII lower case, to find the text files that may be the report
// before asking the system about each.
std::string folded_name(std::string_view path) {
    std::string name(convert::file_name_of(path));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return name;
}

// Why a batch cannot start: a usage error or a problem that keeps it from starting
// (could_not_start), in the words the user gets.
struct refusal {
    exit_status status;
    std::string problem;
};

int refuse(std::ostream& err, const refusal& refused) {
    return refused.status == usage_error ? usage_failure(err, refused.problem)
                                         : start_failed(err, refused.problem);
}

// Removes the file that opening path created: where path is a link, the file it leads to, and
// the link stays as the user made it.
void remove_created(const std::string& path) {
    const std::filesystem::path given(std::u8string(path.begin(), path.end()));
    std::error_code error;
    const std::filesystem::path created = std::filesystem::canonical(given, error);
    std::filesystem::remove(error ? given : created, error);
}

// A file the batch reads besides its PDFs (a list of files, the password file), and what it is
// to the user.
struct input_file {
    std::string path;
    std::string what;
};

// Opens the report for writing, empty. The report must not take the place of any file of the
// batch, however its path is spelt: not of a PDF ("--report *.pdf" makes the shell give the
// first PDF as the report's name), nor of a file the batch reads, nor of a text file, which
// would be renamed over it. Nothing when it is open; why not otherwise.
std::optional<refusal> open_report_file(const std::string& path,
                                        const std::vector<convert::planned_file>& plan,
                                        const std::vector<input_file>& inputs,
                                        std::ofstream& file) {
    const auto existing = convert::identify_file(path);
    if (existing) {
        for (const auto& input : inputs) {
            if (convert::identify_file(input.path) == existing) {
                return refusal{usage_error, "the report " + path + " would replace " + input.what +
                                                " " + input.path +
                                                "; give the report a name of its own"};
            }
        }
        for (const auto& planned : plan) {
            if (convert::identify_file(planned.pdf) == existing) {
                return refusal{usage_error,
                               "the report " + path + " would replace " + planned.pdf +
                                   ", a PDF of this batch; give the report a name of its own"};
            }
        }
        if (looks_like_pdf(path)) {
            return refusal{usage_error,
                           "the report " + path +
                               " would replace a PDF file; give the report a name of its own"};
        }
    }
    // Made before it is compared with the text files, so that every spelling of its path is
    // found; left as it was when it is refused.
    file.open(path, std::ios::binary | std::ios::app);
    if (!file) {
        return refusal{could_not_start,
                       "cannot open the report '" + path + "': " + std::strerror(errno)};
    }
    const auto identity = convert::identify_file(path);
    const std::string name = folded_name(path);
    // A link may lead to a text file of any name.
    const bool any_name = is_link(path);
    for (const auto& planned : plan) {
        if ((any_name || folded_name(planned.txt) == name) && identity &&
            convert::identify_file(planned.txt) == identity) {
            file.close();
            if (!existing) {
                remove_created(path);
            }
            return refusal{usage_error,
                           "the report " + path + " is the text file of " + planned.pdf +
                               ", which would replace it; give the report a name of its own"};
        }
    }
    file.close();
    file.open(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return refusal{could_not_start,
                       "cannot open the report '" + path + "': " + std::strerror(errno)};
    }
    return std::nullopt;
}

// No files at all: the batch's own warning.
int warn_of_no_files(const settings& set, std::ostream& out, std::ostream& err) {
    console_reporter report(err);
    convert::convert_pdfs_to_text(set.chosen, report, out, convert::extractor());
    return report.status();
}

// The batch's PDFs: the paths given and those of the lists, with the folders walked under -r.
// All of them, also for a shard: its plan takes its share. Throws what keeps the batch from
// starting.
input_list gather_inputs(const settings& set, const std::vector<std::string>& paths) {
    std::vector<std::string> all = paths;
    for (const std::string& list : set.lists) {
        const std::vector<std::string> listed = read_path_list(list, set.nul);
        all.insert(all.end(), listed.begin(), listed.end());
    }
    return expand_inputs(all, set.recursive);
}

// Where the report goes: nowhere, standard output, or a file of its own.
struct report_target {
    std::ofstream file;
    std::ostream* stream = nullptr;
};

// Opens the report the options ask for, if any: nothing when it is open, or there is none.
std::optional<refusal> open_report(const settings& set,
                                   const std::vector<convert::planned_file>& plan,
                                   std::ostream& out, report_target& report) {
    if (set.report == "-") {
        report.stream = &out;
    } else if (set.report) {
        std::vector<input_file> inputs;
        for (const std::string& list : set.lists) {
            if (list != "-") {
                inputs.push_back({list, "the list of files"});
            }
        }
        if (set.password_file) {
            inputs.push_back({*set.password_file, "the password file"});
        }
        if (auto refused = open_report_file(*set.report, plan, inputs, report.file)) {
            return refused;
        }
        report.stream = &report.file;
    }
    return std::nullopt;
}

// How many files of the plan are not skipped, and so to be read.
size_t count_to_read(const std::vector<convert::planned_file>& plan) {
    return static_cast<size_t>(
        std::count_if(plan.begin(), plan.end(), [](const auto& file) { return !file.skipped; }));
}

// What a batch shows while it runs: the console lines (none when the report takes standard
// output), the progress line with everything else written around it, and the report's lines,
// each hearing of every file.
class batch_display {
public:
    batch_display(const settings& set, const std::vector<convert::planned_file>& plan,
                  std::ostream* report, std::ostream& out, std::ostream& err, int terminal_columns)
        : err_(err), no_console_(&discard_),
          // With the report on standard output, the console lines would only get in its way.
          console_(set.report == "-" ? no_console_ : out),
          show_progress_(terminal_columns > 0 || set.progress),
          progress_(err, plan.size(), count_to_read(plan), terminal_columns),
          out_buffer_(console_.rdbuf(), progress_), err_buffer_(err.rdbuf(), progress_),
          progress_out_(&out_buffer_), progress_err_(&err_buffer_),
          report_lines_(report ? *report : out, timer_) {
        if (report) {
            watching_.add(report_lines_);
        }
        if (show_progress_) {
            watching_.add(progress_);
            // Pages move the line while a long file is read, and a log gets its lines meanwhile
            // too.
            ticking_.emplace(progress_);
        }
    }

    // Where the console lines go ("Converted ...").
    std::ostream& console() { return show_progress_ ? progress_out_ : console_; }
    // Where errors and notes go.
    std::ostream& errors() { return show_progress_ ? progress_err_ : err_; }
    progress_line& progress() { return progress_; }
    file_timer& timer() { return timer_; }
    convert::file_observer& observer() { return watching_; }

    // The progress line gives way to the summary, unless quiet.
    void finish(bool quiet, bool interrupted) {
        if (show_progress_) {
            progress_.finish(quiet, interrupted);
        }
    }
    // False once a line of the report could not be written.
    bool report_written() const { return report_lines_.written(); }

private:
    std::ostream& err_;
    discarding_buffer discard_;
    std::ostream no_console_;
    std::ostream& console_;
    const bool show_progress_;
    progress_line progress_;
    clearing_buffer out_buffer_;
    clearing_buffer err_buffer_;
    std::ostream progress_out_;
    std::ostream progress_err_;
    file_timer timer_;
    json_report report_lines_;
    observers watching_;
    std::optional<progress_ticker> ticking_;
};

// The PDFs to read ahead of the batch, in its order. One whose text file is an earlier one's is
// read only if that one fails. One that cannot be read fails when the batch comes to it, on the
// batch's own thread: handing it to a reading thread costs more than the failure.
std::vector<std::string> files_to_read_ahead(const std::vector<convert::planned_file>& plan) {
    std::vector<std::string> reading;
    reading.reserve(count_to_read(plan));
    for (const auto& file : plan) {
        if (!file.skipped && file.same_text_as.empty() && is_readable(file.pdf)) {
            reading.push_back(file.pdf);
        }
    }
    return reading;
}

// What is known to be wrong with an entry before anything is read, by its path.
std::map<std::string, std::string> known_problems(const input_list& inputs) {
    std::map<std::string, std::string> problems;
    for (size_t i = 0; i < inputs.problems.size(); ++i) {
        if (!inputs.problems[i].empty()) {
            problems.emplace(inputs.pdf_files[i], inputs.problems[i]);
        }
    }
    return problems;
}

// The options of the workers that read the batch's PDFs.
worker::worker_options worker_options_of(const settings& set) {
    worker::worker_options options;
    // Many short files keep every core busy by being extracted side by side, each in a worker of
    // its own; a long one by sharing its pages among the worker's threads.
    options.jobs = set.jobs;
    options.timeout = set.limits.timeout;
    options.max_memory_mib = set.limits.max_memory_mib;
    options.tables = set.reading.tables;
    options.ocr = set.reading.ocr;
    return options;
}

// Each PDF read by a worker, with the password where one was given, and failed at once where
// its problem is known already.
convert::extractor worker_extractor(const worker::worker_options& options,
                                    const std::optional<std::string>& password,
                                    const input_list& inputs, bool recursive) {
    convert::extractor extract = worker::make_worker_extractor(options);
    extract = password ? unlocking(std::move(extract), *password)
                       : hinting_password_file(std::move(extract));
    return screening(std::move(extract), known_problems(inputs), recursive);
}

// How a batch that had files ended.
struct batch_end {
    int status = all_converted;
    bool interrupted = false;
};

// Converts the planned files, read ahead by the workers as the progress line counts their pages,
// each file's notes printed when the batch turns to it, until the user interrupts the batch.
batch_end convert_planned(const settings& set, const std::optional<std::string>& password,
                          const input_list& inputs, const convert::selection& chosen,
                          const std::vector<convert::planned_file>& plan, batch_display& display,
                          console_reporter& report) {
    std::vector<std::string> reading = files_to_read_ahead(plan);
    worker::worker_options options = worker_options_of(set);
    progress_line& progress = display.progress();
    options.on_progress = [&progress](int pages_done, int page_count) {
        progress.pages_read(pages_done, page_count);
    };
    options.cancel = std::make_shared<worker::cancel_switch>();
    const interruption_watch interrupting(*options.cancel);
    note_board notes;
    options.on_note = [&notes](const std::string& pdf_path, const std::string& note) {
        notes.pin(pdf_path, note);
    };
    const convert::extractor read_ahead =
        convert::read_ahead(std::move(reading),
                            progress.watching(display.timer().timing(
                                worker_extractor(options, password, inputs, set.recursive))),
                            set.jobs);
    std::ostream& notes_to = display.errors();
    batch_end end;
    try {
        convert::convert_pdfs_to_text(chosen, plan, report, display.console(),
                                      interruptible([&](const std::string& pdf_path) {
                                          std::string text = read_ahead(pdf_path);
                                          notes.print(pdf_path, notes_to);
                                          return text;
                                      }),
                                      &display.observer());
    } catch (const worker::cancelled&) {
        end.interrupted = true;
    }
    end.status = report.status();
    return end;
}

int run_batch(const settings& set, const std::optional<std::string>& password,
              const std::vector<std::string>& paths, std::ostream& out, std::ostream& err,
              int terminal_columns) {
    if (paths.empty() && set.lists.empty()) {
        return warn_of_no_files(set, out, err);
    }
    input_list inputs;
    try {
        inputs = gather_inputs(set, paths);
    } catch (const std::exception& e) {
        return start_failed(err, e.what());
    }
    const convert::selection chosen{inputs.pdf_files, set.chosen.save_dir};
    const auto plan = convert::plan_batch(
        chosen, {inputs.subfolders, set.update, set.shard_index, set.shard_count});
    report_target report;
    if (const auto refused = open_report(set, plan, out, report)) {
        return refuse(err, *refused);
    }
    try {
        // Not for a shard with no file of the list: it writes nothing.
        if (!chosen.save_dir.empty() && !plan.empty()) {
            convert::create_folders(chosen.save_dir);
        }
    } catch (const std::exception& e) {
        return start_failed(err, e.what());
    }

    batch_display display(set, plan, report.stream, out, err, terminal_columns);
    console_reporter reporter(display.errors());
    batch_end end;
    if (!plan.empty()) {
        end = convert_planned(set, password, inputs, chosen, plan, display, reporter);
    }
    display.finish(set.quiet, end.interrupted);
    if (!display.report_written() || (report.file.is_open() && !report.file.flush())) {
        err << "folivane-convert: cannot write the report '" << *set.report << "'\n";
        end.status = std::max<int>(end.status, some_failed);
    }
    return end.status;
}

} // namespace

int run_convert_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        int terminal_columns) {
    const std::vector<cli_option> table = option_table();
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}, {}));
    parser.addOption(QCommandLineOption(QStringList{"version"}, {}));
    for (const cli_option& option : table) {
        parser.addOption(option.needs.empty() ? QCommandLineOption(option.names, {})
                                              : QCommandLineOption(option.names, {}, "value"));
    }
    QStringList given{"folivane-convert"};
    for (const std::string& arg : args) {
        given.push_back(to_parser(arg));
    }
    if (!parser.parse(given)) {
        return parse_failure(err, parser, table, args);
    }

    // In the order given, so the first problem is the one reported, and an option given twice
    // keeps its last value.
    settings set;
    std::map<const cli_option*, qsizetype> values_taken;
    for (const QString& name : parser.optionNames()) {
        if (name == "h" || name == "help") {
            out << usage_text;
            return all_converted;
        }
        if (name == "version") {
            out << "folivane-convert " FOLIVANE_VERSION "\n" << licence_notice;
            return all_converted;
        }
        const cli_option& option = *find_option(table, name);
        const std::string value = option.needs.empty()
                                      ? std::string()
                                      : from_parser(parser.values(name)[values_taken[&option]++]);
        if (!option.take(value, set)) {
            return bad_value(err, name, option);
        }
    }
    std::vector<std::string> paths;
    for (const QString& path : parser.positionalArguments()) {
        paths.push_back(from_parser(path));
    }
    if (set.reading.ocr.enabled && !set.ocr_languages_given) {
        set.reading.ocr.languages = convert::default_ocr_languages();
    }
    // Languages asked for by name are checked before anything is converted; the default one is
    // needed only by a page without a text layer, which then fails with the same words.
    if (set.reading.ocr.enabled && set.ocr_languages_given) {
        if (const std::string problem = ocr_languages_problem(set.reading.ocr.languages);
            !problem.empty()) {
            return usage_failure(err, problem);
        }
    }
    std::optional<std::string> password;
    if (set.password_file) {
        std::string reason;
        password = read_password_file(*set.password_file, reason);
        if (!password) {
            return usage_failure(err, "cannot read the password file " + *set.password_file + ": " +
                                          reason);
        }
    }
    return run_batch(set, password, paths, out, err, terminal_columns);
}

} // namespace folivane::cli
