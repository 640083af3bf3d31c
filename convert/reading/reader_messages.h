#pragma once

#include <poppler/Error.h>

#include <string>
#include <vector>

namespace folivane::convert {

// The PDF reader says why it rejects a file only through one process-wide callback. Each thread
// collects what is said while it works on a document, inside one of these, so that the reason
// for a rejected file reaches its caller.
class reader_message_scope {
public:
    reader_message_scope();
    ~reader_message_scope();
    reader_message_scope(const reader_message_scope&) = delete;
    reader_message_scope& operator=(const reader_message_scope&) = delete;

    // The last thing the reader said, which names the step that finally failed, without the
    // "error: " or "error (offset): " prefix that poppler puts on every message.
    std::string last() const;

private:
    std::vector<std::string> messages_;
};

// The reader's messages in the words of its public interface, which is what reader_message_scope
// takes apart: "error: ..." or "error (offset): ...". For the reader's global settings.
void report_reader_error(ErrorCategory category, Goffset offset, const char* message);

} // namespace folivane::convert
