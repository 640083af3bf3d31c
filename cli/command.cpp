#include "command.h"

#include "convert/batch.h"
#include "convert/page_text.h"
#include "convert/read_ahead.h"
#include "worker/worker_extractor.h"

#include <QCommandLineParser>

#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>

namespace folivane::cli {

namespace {

constexpr std::string_view usage_text =
    R"(Usage: folivane-convert [-o DIR | --output-dir DIR] FILE.pdf...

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
      --timeout SECONDS give up on a PDF after this long (default: 120)
      --max-memory MIB  memory ceiling for reading one PDF (default: 2048)
  -h, --help            show this help and exit
      --version         show the version and exit

A value may also be attached: -oDIR, -j4, --jobs=4, --output-dir=DIR.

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

// Everything the options set.
struct settings {
    convert::selection chosen{{}, "."};
    int jobs = convert::default_jobs();
    worker::worker_options limits;
};

// One option: its names (a letter first, where it has one), and for an option that takes a value
// what the value must be, in the words of the error message ("a folder"). take stores the value
// (a flag gets "") and is false when the value is not what the option needs.
struct option_spec {
    QStringList names;
    std::string needs;
    std::function<bool(const std::string& value, settings& set)> take;
};

// A whole number from low to high, or nothing.
std::optional<int> parse_count(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

option_spec number_option(QStringList names, int low, int high,
                          std::function<void(settings&, int)> store) {
    return {std::move(names),
            "a number from " + std::to_string(low) + " to " + std::to_string(high),
            [=](const std::string& text, settings& set) {
                const auto value = parse_count(text, low, high);
                if (value) {
                    store(set, *value);
                }
                return value.has_value();
            }};
}

// The options besides --help and --version. One more is one more entry here, a line in
// usage_text, and its field in settings.
std::vector<option_spec> option_table() {
    // A day, and a tebibyte: beyond any real PDF, within every type involved.
    constexpr int most_seconds = 86400;
    constexpr int most_mib = 1 << 20;
    constexpr int most_jobs = 256;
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
        number_option({"max-memory"}, 1, most_mib,
                      [](settings& set, int n) { set.limits.max_memory_mib = n; }),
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

const option_spec* find_option(const std::vector<option_spec>& table, const QString& name) {
    for (const option_spec& spec : table) {
        if (spec.names.contains(name)) {
            return &spec;
        }
    }
    return nullptr;
}

int bad_value(std::ostream& err, const QString& name, const option_spec& spec) {
    return usage_failure(err, "option '" + spelt(name) + "' needs " + spec.needs);
}

// What a failed parse says. The parser only lacks a value after the very last argument, which is
// then that option (the last letter of a cluster such as "-rj").
int parse_failure(std::ostream& err, const QCommandLineParser& parser,
                  const std::vector<option_spec>& table, const std::vector<std::string>& args) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        return usage_failure(err, "unknown option '" + spelt(unknown.front()) + "'");
    }
    if (!args.empty() && args.back().size() > 1 && args.back()[0] == '-') {
        const std::string& last = args.back();
        const QString name = to_parser(last.starts_with("--") ? last.substr(2) : last.substr(last.size() - 1));
        const option_spec* spec = find_option(table, name);
        if (spec && !spec->needs.empty()) {
            return bad_value(err, name, *spec);
        }
    }
    return usage_failure(err, from_parser(parser.errorText()));
}

} // namespace

int run_convert_command(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
    const std::vector<option_spec> table = option_table();
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}, {}));
    parser.addOption(QCommandLineOption(QStringList{"version"}, {}));
    for (const option_spec& spec : table) {
        parser.addOption(spec.needs.empty() ? QCommandLineOption(spec.names, {})
                                            : QCommandLineOption(spec.names, {}, "value"));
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
    std::map<const option_spec*, qsizetype> values_taken;
    for (const QString& name : parser.optionNames()) {
        if (name == "h" || name == "help") {
            out << usage_text;
            return all_converted;
        }
        if (name == "version") {
            out << "folivane-convert " FOLIVANE_VERSION "\n";
            return all_converted;
        }
        const option_spec& spec = *find_option(table, name);
        const std::string value =
            spec.needs.empty() ? std::string() : from_parser(parser.values(name)[values_taken[&spec]++]);
        if (!spec.take(value, set)) {
            return bad_value(err, name, spec);
        }
    }
    for (const QString& path : parser.positionalArguments()) {
        set.chosen.pdf_files.push_back(from_parser(path));
    }

    console_reporter report(err);
    // Many short files keep every core busy by being extracted side by side, each in a worker of
    // its own; a long one by sharing its pages among the worker's threads.
    set.limits.jobs = set.jobs;
    const convert::extractor extract = worker::make_worker_extractor(set.limits);
    convert::convert_pdfs_to_text(set.chosen, report, out,
                                  convert::read_ahead(set.chosen.pdf_files, extract, set.jobs));
    return report.status();
}

} // namespace folivane::cli
