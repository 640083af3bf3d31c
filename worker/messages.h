#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folivane::worker {

// Said when a PDF needs more memory than the worker's ceiling, whichever side notices it: the
// worker catching a failed allocation, or the front end seeing the reader abort for lack of it.
inline std::string memory_limit_message(long max_memory_mib) {
    return "the PDF needs more memory than the limit of " + std::to_string(max_memory_mib) + " MiB";
}

// Lines the reader writes to standard error besides its reason for a failure, each on a line of
// its own: how far it has got ("PREFIX DONE TOTAL": pages read of the page count) and what is
// worth telling about a file that does not fail it ("PREFIX TEXT").
inline constexpr std::string_view progress_prefix = "folivane-progress ";
inline constexpr std::string_view note_prefix = "folivane-note ";
// The longest password, in bytes, that a front end hands to the reader and the reader takes; no
// PDF password comes near it.
inline constexpr size_t longest_password = 4096;

// The engine's exit statuses for a PDF that opens only with its user password: none was given,
// or the one given is wrong. A front end can then ask for one.
inline constexpr int exit_password_needed = 4;
inline constexpr int exit_password_wrong = 5;

} // namespace folivane::worker
