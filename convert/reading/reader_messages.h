#pragma once

#include <poppler/Error.h>

#include <string>
#include <vector>

namespace folivane::convert {

// The PDF reader says why it rejects a file only through one process-wide callback. Each thread
// collects what is said while it works on a document, inside one of these, so that the reason
// for a rejected file reaches its caller.
class engine_message_scope {
public:
    engine_message_scope();
    ~engine_message_scope();
    engine_message_scope(const engine_message_scope&) = delete;
    engine_message_scope& operator=(const engine_message_scope&) = delete;

    // The last thing the engine said, which names the step that finally failed, without the
    // "error: " or "error (offset): " prefix that poppler puts on every message.
    std::string last() const;

private:
    std::vector<std::string> messages_;
};

// The reader's messages in the words of its public interface, which is what engine_message_scope
// takes apart: "error: ..." or "error (offset): ...". For the reader's global settings.
void report_engine_error(ErrorCategory category, Goffset offset, const char* message);

} // namespace folivane::convert
