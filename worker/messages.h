#pragma once

#include <string>

namespace folivane::worker {

// Said when a PDF needs more memory than the worker's ceiling, whichever side notices it: the
// worker catching a failed allocation, or the front end seeing the reader abort for lack of it.
inline std::string memory_limit_message(long max_memory_mib) {
    return "the PDF needs more memory than the limit of " + std::to_string(max_memory_mib) +
           " MiB";
}

} // namespace folivane::worker
