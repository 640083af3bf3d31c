// folivane-extract-engine: reads one PDF's text for a front end, in a process of its own, so
// whatever the PDF reader does with a hostile file (crash, endless loop, runaway memory) ends
// here and not in the program the user is working in. Front ends run it through the small
// folivane-extract (launch_main.cpp).
//
//   folivane-extract-engine [--jobs N] [--max-memory MIB] [--tables on|off] [--ocr auto|off]
//                           [--ocr-lang LANGS] [--progress] [--password-on-stdin]
//                           [--] PDF | --path-hex HEX
//
// Success: the document text on standard output, whole, and exit status 0. Failure: one line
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
#include "convert/whole_number.h"
#include "worker/engine_process.h"
#include "worker/engine_request.h"
#include "worker/engine_server.h"
#include "worker/messages.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using folivane::worker::engine::exit_failed;
using folivane::worker::engine::exit_usage;
using folivane::worker::engine::fail;

// The front end shows the last line of standard error as the reason, so it must be one line.
int folivane::worker::engine::fail(std::string_view message, int status) {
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

// The password the front end writes to standard input; nothing if it cannot be read. No PDF
// password is anywhere near this long.
std::optional<std::string> read_password() {
    constexpr size_t longest = folivane::worker::longest_password;
    std::string password;
    char buffer[512];
    for (;;) {
        const std::ptrdiff_t got =
            folivane::worker::engine::read_standard_input(buffer, sizeof buffer);
        if (got < 0 || password.size() + static_cast<size_t>(got) > longest) {
            return std::nullopt;
        }
        if (got == 0) {
            return password;
        }
        password.append(buffer, static_cast<size_t>(got));
    }
}

void write_line_to_stderr(std::string_view prefix, const std::string& text) {
    std::string line(prefix);
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// "page 3 was read by OCR with low confidence (42 of 100)", or the same for several pages.
std::string low_confidence_note(const std::vector<std::pair<int, int>>& pages) {
    std::string numbers;
    std::string confidences;
    for (size_t i = 0; i < pages.size(); ++i) {
        const char* joint = i == 0 ? "" : i + 1 == pages.size() ? " and " : ", ";
        numbers += joint + std::to_string(pages[i].first);
        confidences += joint + std::to_string(pages[i].second);
    }
    return (pages.size() == 1 ? "page " : "pages ") + numbers +
           (pages.size() == 1 ? " was" : " were") + " read by OCR with low confidence (" +
           confidences + " of 100); the text may be wrong there";
}

} // namespace

int folivane::worker::engine::run_reader(const std::vector<std::string>& arguments) {
    const folivane::worker::engine_request_reading reading =
        folivane::worker::read_engine_request(arguments);
    if (!reading.request) {
        return fail(reading.usage_error, exit_usage);
    }
    const folivane::worker::engine_request& request = *reading.request;
    folivane::convert::reading_options options;
    options.jobs = request.jobs;
    options.tables = request.tables;
    options.ocr = request.ocr;
    const long max_memory = request.max_memory_mib;
    const bool progress = request.progress;
    const bool password_on_stdin = request.password_on_stdin;
    if (max_memory > 0 && !folivane::worker::engine::limit_memory(max_memory)) {
        return fail("cannot set the memory limit");
    }

    if (password_on_stdin) {
        options.password = read_password();
        if (!options.password) {
            return fail("cannot read the password from the program");
        }
    }
    if (progress) {
        options.on_page = [](int done, int total) {
            write_line_to_stderr(folivane::worker::progress_prefix,
                                 std::to_string(done) + " " + std::to_string(total));
        };
    }
    const std::unique_ptr<folivane::convert::core_gate> gate =
        folivane::worker::engine::spare_cores(options.jobs);
    options.spare_cores = gate.get();
    folivane::convert::document_text document;
    try {
        document = folivane::convert::read_pdf(request.pdf_path, options);
    } catch (const folivane::convert::locked_document& e) {
        fail(e.what());
        return e.password_given() ? folivane::worker::exit_password_wrong
                                  : folivane::worker::exit_password_needed;
    } catch (const std::bad_alloc&) {
        return fail(max_memory > 0 ? folivane::worker::memory_limit_message(max_memory)
                                   : std::string("not enough memory"));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (!folivane::worker::engine::write_standard_output(document.text)) {
        return fail("cannot hand the text over to the program");
    }
    if (!document.low_confidence_pages.empty()) {
        std::string note = low_confidence_note(document.low_confidence_pages);
        // A script that none of the chosen languages reads explains it best; else a page in the
        // user's own language read without its data is the likeliest cause.
        if (const std::string scripts =
                folivane::convert::unread_script_advice(document.unread_script_pages);
            !scripts.empty()) {
            note += "; " + scripts;
        } else if (const std::string advice =
                       folivane::convert::missing_locale_language_advice(options.ocr.languages);
                   !advice.empty()) {
            note += "; " + advice;
        }
        write_line_to_stderr(folivane::worker::note_prefix, note);
    }
    return 0;
}

int main(int argc, char** argv) {
    folivane::worker::engine::keep_out_of_core_dumps();
    const std::vector<std::string> arguments = folivane::worker::engine::start_process(argc, argv);
    if (const std::optional<int> served = folivane::worker::engine::serve_when_asked(arguments)) {
        return *served;
    }
    folivane::worker::engine::end_with_front_end();
    return folivane::worker::engine::run_reader(arguments);
}
