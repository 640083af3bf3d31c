#pragma once

// The engine's request for one file, as its command line spells it: the front ends' extractor
// writes it (worker_extractor.cpp), the engine reads it back (engine_main.cpp), both through
// this one definition of the options. Plain C++: the engine links no Qt.
//
//   [--jobs N] [--max-memory MIB] [--tables on|off] [--ocr auto|off] [--ocr-lang LANGS]
//   [--progress] [--password-on-stdin] ([--] PDF | --path-hex HEX)

#include "convert/ocr/languages.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivane::worker {

struct engine_request {
    // Threads the pages may be shared among: 1 to 256.
    int jobs = 1;
    // The address-space ceiling in MiB, 1 to 2^30; 0 for none (the option left out).
    long max_memory_mib = 0;
    // Tables written by rows.
    bool tables = true;
    // OCR for pages without a text layer, and its languages (a valid_ocr_languages list).
    convert::ocr_settings ocr;
    // A line on standard error after each page (messages.h).
    bool progress = false;
    // The password comes on standard input, never among the arguments, which others may see.
    bool password_on_stdin = false;
    // The PDF's path, as bytes.
    std::string pdf_path;
    // The path goes over in hexadecimal (--path-hex): a path that is not UTF-8 would not survive
    // as a process argument on the front end's side. Whoever writes the request decides.
    bool path_in_hex = false;
};

// The arguments that ask the engine for request, in the one order the engine is always asked in.
// --max-memory only with a ceiling, --progress and --password-on-stdin only when set.
std::vector<std::string> write_engine_request(const engine_request& request);

// What read_engine_request makes of a command line: the request, or the line that says why
// there is none (the usage line, or what an option lacks).
struct engine_request_reading {
    std::optional<engine_request> request;
    std::string usage_error;
};

// Reads the engine's arguments (without the program's name). Options may come in any order, more
// than once (the last one counts) and after the path; after "--" every argument is a path, and a
// command line names exactly one.
engine_request_reading read_engine_request(const std::vector<std::string>& arguments);

} // namespace folivane::worker
