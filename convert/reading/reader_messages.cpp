/*
 * Routes the PDF reader's process-wide error callback to whichever scope is alive on the calling
 * thread, through a thread-local pointer that the scope sets and clears.
 */
#include "convert/reading/reader_messages.h"

#include <poppler/cpp/poppler-global.h>

#include <mutex>
#include <string_view>

namespace folivane::convert {

namespace {

// Null while no scope is alive on this thread; messages are then dropped.
thread_local std::vector<std::string>* reader_messages = nullptr;

void collect_reader_message(const std::string& message, void* /*closure*/) {
    if (reader_messages != nullptr && reader_messages->size() < 100) {
        reader_messages->push_back(message);
    }
}

} // namespace

reader_message_scope::reader_message_scope() {
    static std::once_flag installed;
    std::call_once(installed,
                   [] { poppler::set_debug_error_function(collect_reader_message, nullptr); });
    reader_messages = &messages_;
}

reader_message_scope::~reader_message_scope() {
    // Later messages must not reach the vector that dies with this scope.
    reader_messages = nullptr;
}

std::string reader_message_scope::last() const {
    if (messages_.empty()) {
        return {};
    }
    std::string_view text = messages_.back();
    if (text.rfind("error", 0) == 0) {
        // Only the first ": " counts, so colons in the message itself stay: "error (120): Bad: x"
        // gives "Bad: x".
        if (const auto colon = text.find(": "); colon != std::string_view::npos) {
            text.remove_prefix(colon + 2);
        }
    }
    return std::string(text);
}

void report_reader_error(ErrorCategory /*category*/, Goffset offset, const char* message) {
    // Offset 0 is still printed; only a negative one is left out.
    std::string said = offset >= 0 ? "error (" + std::to_string(offset) + "): " : "error: ";
    said += message;
    collect_reader_message(said, nullptr);
}

} // namespace folivane::convert
