/*
 * Turns a request for one file into the engine's argument list and back again. Writer and reader
 * share the option names and value words below, so a spelling changed there changes on both sides.
 * The reader goes through the list once, left to right; an option's value is skipped only once it
 * has been accepted, and an option given twice keeps its last value. Anything it cannot place
 * refuses the whole request, so a caller gets either a request with exactly one path or a message.
 */
#include "worker/engine_request.h"

#include "convert/whole_number.h"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>

namespace folivane::worker {

namespace {

// The options' names, for the writer and the reader alike.
constexpr std::string_view option_jobs = "--jobs";
constexpr std::string_view option_max_memory = "--max-memory";
constexpr std::string_view option_tables = "--tables";
constexpr std::string_view option_ocr = "--ocr";
constexpr std::string_view option_ocr_languages = "--ocr-lang";
constexpr std::string_view option_progress = "--progress";
constexpr std::string_view option_password_on_stdin = "--password-on-stdin";
constexpr std::string_view option_path_hex = "--path-hex";
constexpr std::string_view end_of_options = "--";

constexpr std::string_view tables_on = "on";
constexpr std::string_view tables_off = "off";
constexpr std::string_view ocr_auto = "auto";
constexpr std::string_view ocr_off = "off";

// Low enough that the reader's cast of the job count from long to int loses nothing.
constexpr long most_jobs = 256;
// 2^30 MiB is 2^50 bytes, so limit_memory's multiplication to bytes stays well inside 64 bits.
constexpr long most_memory_mib = 1L << 30;

// Two lowercase hexadecimal digits a byte.
std::string to_hex(std::string_view bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside digits; as
        // unsigned, 0xc3 gives 12 and 3, hence "c3".
        const auto value = static_cast<unsigned char>(byte);
        text += digits[value >> 4];
        text += digits[value & 0x0f];
    }
    return text;
}

// The bytes that text spells in hexadecimal, two digits a byte; false for anything else.
bool from_hex(std::string_view text, std::string& bytes) {
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // The end must be checked too: for "4g" from_chars reports success after the 4 alone.
        if (error != std::errc() || end != text.data() + i + 2) {
            return false;
        }
        bytes += static_cast<char>(value);
    }
    // A file name handed to the system ends at its first zero byte, so such a path would name
    // another file.
    return bytes.find('\0') == std::string::npos;
}

constexpr std::string_view usage =
    "usage: folivane-extract-engine [--jobs N] [--max-memory MIB] [--tables on|off] "
    "[--ocr auto|off] [--ocr-lang LANGS] [--progress] [--password-on-stdin] "
    "([--] PDF | --path-hex HEX)";

// The missing request is what marks a refusal; run_reader tests that, then reports the message
// with exit_usage.
engine_request_reading refused(std::string message) {
    return {std::nullopt, std::move(message)};
}

} // namespace

std::vector<std::string> write_engine_request(const engine_request& request) {
    std::vector<std::string> arguments;
    const auto add = [&arguments](std::string_view argument) { arguments.emplace_back(argument); };
    add(option_jobs);
    add(std::to_string(request.jobs));
    add(option_tables);
    add(request.tables ? tables_on : tables_off);
    add(option_ocr);
    add(request.ocr.enabled ? ocr_auto : ocr_off);
    add(option_ocr_languages);
    add(request.ocr.languages);
    if (request.progress) {
        add(option_progress);
    }
    // Zero or less means no ceiling and is left out, because the reader refuses numbers below 1.
    if (request.max_memory_mib > 0) {
        add(option_max_memory);
        add(std::to_string(request.max_memory_mib));
    }
    if (request.password_on_stdin) {
        add(option_password_on_stdin);
    }
    if (request.path_in_hex) {
        add(option_path_hex);
        add(to_hex(request.pdf_path));
    } else {
        // Keeps a path such as "-a.pdf" from being taken for an option. The hex form must go
        // without it, since --path-hex is itself an option.
        add(end_of_options);
        add(request.pdf_path);
    }
    return arguments;
}

engine_request_reading read_engine_request(const std::vector<std::string>& arguments) {
    engine_request request;
    bool have_path = false;
    bool options_ended = false;
    const size_t count = arguments.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string_view arg = arguments[i];
        // The option's value, if there is an argument after it.
        const std::optional<std::string_view> value =
            i + 1 < count ? std::optional<std::string_view>(arguments[i + 1]) : std::nullopt;
        // Only the first "--" ends the options; a second one is taken as the path.
        if (!options_ended && arg == end_of_options) {
            options_ended = true;
        } else if (!options_ended && arg == option_password_on_stdin) {
            request.password_on_stdin = true;
        } else if (!options_ended && (arg == option_jobs || arg == option_max_memory)) {
            // Out of range counts as no number: "--jobs 0" and "--jobs 257" are both refused.
            const auto number =
                value ? convert::parse_whole_number<long>(
                            *value, 1, arg == option_jobs ? most_jobs : most_memory_mib)
                      : std::nullopt;
            if (!number) {
                return refused("option '" + std::string(arg) + "' needs a number");
            }
            if (arg == option_jobs) {
                request.jobs = static_cast<int>(*number);
            } else {
                request.max_memory_mib = *number;
            }
            ++i;
        } else if (!options_ended && arg == option_ocr && value &&
                   (*value == ocr_auto || *value == ocr_off)) {
            request.ocr.enabled = *value == ocr_auto;
            ++i;
        } else if (!options_ended && arg == option_tables && value &&
                   (*value == tables_on || *value == tables_off)) {
            request.tables = *value == tables_on;
            ++i;
        } else if (!options_ended && arg == option_ocr_languages && value &&
                   convert::valid_ocr_languages(*value)) {
            request.ocr.languages = *value;
            ++i;
        } else if (!options_ended && arg == option_progress) {
            request.progress = true;
        } else if (!options_ended && arg == option_path_hex && value && !have_path &&
                   from_hex(*value, request.pdf_path)) {
            request.path_in_hex = true;
            have_path = true;
            ++i;
        } else if (!have_path && (options_ended || arg.empty() || arg[0] != '-')) {
            // Options may still follow a path given without "--", as in "a.pdf --jobs 2".
            request.pdf_path = arg;
            have_path = true;
        } else {
            // Also reached by a second path, and by a known option whose value is missing or not
            // accepted, such as "--ocr yes".
            return refused(std::string(usage));
        }
    }
    if (!have_path) {
        return refused(std::string(usage));
    }
    return {std::move(request), std::string()};
}

} // namespace folivane::worker
