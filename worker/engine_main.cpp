// folivane-extract-engine: reads one PDF's text for a front end, in a process of its own, so
// whatever the PDF reader does with a hostile file (crash, endless loop, runaway memory) ends
// here and not in the program the user is working in. On Linux front ends run it through the
// small folivane-extract (launcher_linux.cpp); on Windows it is folivane-extract itself.
//
//   folivane-extract-engine [--jobs N] [--max-memory MIB] [--tables on|off] [--ocr auto|off]
//                           [--ocr-lang LANGS] [--progress] [--password-on-stdin]
//                           [--] PDF | --path-hex HEX
//
// The request for one file, as engine_request.h reads it (and the front ends' extractor writes
// it). Success: the document text on standard output, whole, and exit status 0. Failure: one line
// with the reason on standard error and exit status 1 (2 for a usage error; 4 and 5 when the PDF
// needs a password and none or a wrong one was given). With --progress, a line on standard error
// after each page says how far it has got; notes on a converted file (pages that OCR read with
// low confidence) come on standard error too (see messages.h). With --password-on-stdin,
// standard input holds the password, nothing else: it never goes through arguments, which
// others may see.
//
//   folivane-extract-engine --serve FD
//
// Linux only: serves requests arriving on the socket FD (engine_server_linux.cpp): each file is
// still read in a new process, forked from this one with the PDF reader's libraries already
// loaded, which saves loading them again for every file. The processes it forks count the cores
// they use on a board they share with it (core_board.h), so a document is split among threads
// only on cores that the other files leave idle.

#include "convert/failure.h"
#include "convert/ocr/languages.h"
#include "convert/reading/page_text.h"
#include "worker/engine_process.h"
#include "worker/engine_request.h"
#include "worker/engine_server.h"
#include "worker/messages.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace folivane::worker::engine {

// The front end shows the last line of standard error as the reason, so it must be one line.
int fail(std::string_view message, int status) {
    std::string line(message);
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return status;
}

namespace {

void write_line_to_stderr(std::string_view prefix, const std::string& text) {
    std::string line(prefix);
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The reading that the request asks for, with a line on standard error after each page when it
// asks for its progress.
convert::reading_options reading_options_for(const engine_request& request) {
    convert::reading_options options;
    options.jobs = request.jobs;
    options.tables = request.tables;
    options.ocr = request.ocr;
    // A developer's question, asked of a reader run by hand or by folivane-convert, whose readers
    // inherit its environment: the answers come back as notes.
    const char* explain = std::getenv("FOLIVANE_TABLES_WHY"); // NOLINT(concurrency-mt-unsafe)
    options.explain_tables = explain != nullptr && *explain != '\0' && *explain != '0';
    if (request.progress) {
        options.on_page = [](int done, int total) {
            write_line_to_stderr(progress_prefix,
                                 std::to_string(done) + " " + std::to_string(total));
        };
    }
    return options;
}

// The password the front end writes to standard input; nothing if it cannot be read. No PDF
// password is anywhere near this long.
std::optional<std::string> read_password() {
    constexpr size_t longest = longest_password;
    std::string password;
    char buffer[512];
    for (;;) {
        const std::ptrdiff_t got = read_standard_input(buffer, sizeof buffer);
        if (got < 0 || password.size() + static_cast<size_t>(got) > longest) {
            return std::nullopt;
        }
        if (got == 0) {
            return password;
        }
        password.append(buffer, static_cast<size_t>(got));
    }
}

// The document's text; or, once the reason it could not be read is on standard error, the exit
// status that says so.
std::variant<convert::document_text, int> read_document(const engine_request& request,
                                                        const convert::reading_options& options) {
    try {
        return convert::read_pdf(request.pdf_path, options);
    } catch (const convert::locked_document& e) {
        fail(e.what());
        return e.password_given() ? exit_password_wrong : exit_password_needed;
    } catch (const std::bad_alloc&) {
        return fail(request.max_memory_mib > 0 ? memory_limit_message(request.max_memory_mib)
                                               : std::string("not enough memory"));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// "3", "3 and 5", "3, 5 and 8".
std::string page_list(const std::vector<int>& pages) {
    std::string list;
    for (size_t i = 0; i < pages.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == pages.size() ? " and " : ", ") + std::to_string(pages[i]);
    }
    return list;
}

// "page 3 was read by OCR with low confidence (42 of 100)", or the same for several pages.
std::string low_confidence_note(const std::vector<std::pair<int, int>>& pages) {
    std::vector<int> numbers;
    std::vector<int> confidences;
    for (const auto& [page, confidence] : pages) {
        numbers.push_back(page);
        confidences.push_back(confidence);
    }
    return (pages.size() == 1 ? "page " : "pages ") + page_list(numbers) +
           (pages.size() == 1 ? " was" : " were") + " read by OCR with low confidence (" +
           page_list(confidences) + " of 100); the text may be wrong there";
}

// "page 3 keeps its text layer; OCR read more in its picture but not the layer's own words, so
// the picture's text is not in the output", or the same for several pages.
std::string layer_kept_note(const std::vector<int>& pages) {
    const bool one = pages.size() == 1;
    return (one ? "page " : "pages ") + page_list(pages) + (one ? " keeps its" : " keep their") +
           " text layer; OCR read more in " + (one ? "its picture" : "their pictures") +
           " but not the layer's own words, so the text of the picture is not in the output";
}

// What is worth telling about a document read well: the pages that OCR read with low
// confidence, and what would read them better; the pages whose picture holds more than their
// kept text layer.
void write_notes(const convert::document_text& document, const std::string& ocr_languages) {
    // A reason may quote the page's words; the front end shows every note's control characters
    // as escapes.
    for (const auto& [page, why] : document.table_reasons) {
        write_line_to_stderr(note_prefix, "page " + std::to_string(page) + ": " + why);
    }
    if (!document.layer_kept_pages.empty()) {
        write_line_to_stderr(note_prefix, layer_kept_note(document.layer_kept_pages));
    }
    if (document.low_confidence_pages.empty()) {
        return;
    }
    std::string note = low_confidence_note(document.low_confidence_pages);
    // A script that none of the chosen languages reads explains it best; else a page in the
    // user's own language read without its data is the likeliest cause.
    if (const std::string scripts = convert::unread_script_advice(document.unread_script_pages);
        !scripts.empty()) {
        note += "; " + scripts;
    } else if (const std::string advice = convert::missing_locale_language_advice(ocr_languages);
               !advice.empty()) {
        note += "; " + advice;
    }
    write_line_to_stderr(note_prefix, note);
}

} // namespace

int run_reader(const std::vector<std::string>& arguments) {
    const engine_request_reading reading = read_engine_request(arguments);
    if (!reading.request) {
        return fail(reading.usage_error, exit_usage);
    }
    const engine_request& request = *reading.request;
    // Made before the memory ceiling is set: only the reading catches a failed allocation.
    convert::reading_options options = reading_options_for(request);
    const std::unique_ptr<convert::core_gate> gate = spare_cores(options.jobs);
    options.spare_cores = gate.get();
    if (request.max_memory_mib > 0 && !limit_memory(request.max_memory_mib)) {
        return fail("cannot set the memory limit");
    }
    if (request.password_on_stdin) {
        options.password = read_password();
        if (!options.password) {
            return fail("cannot read the password from the program");
        }
    }
    const std::variant<convert::document_text, int> read = read_document(request, options);
    if (const int* status = std::get_if<int>(&read)) {
        return *status;
    }
    const convert::document_text& document = std::get<convert::document_text>(read);
    if (!write_standard_output(document.text)) {
        return fail("cannot hand the text over to the program");
    }
    write_notes(document, options.ocr.languages);
    return 0;
}

} // namespace folivane::worker::engine

int main(int argc, char** argv) {
    using namespace folivane::worker::engine;
    keep_out_of_core_dumps();
    const std::vector<std::string> arguments = start_process(argc, argv);
    if (const std::optional<int> served = serve_when_asked(arguments)) {
        return *served;
    }
    end_with_front_end();
    return run_reader(arguments);
}
