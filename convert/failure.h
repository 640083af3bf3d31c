#pragma once

#include <stdexcept>
#include <string>

namespace folivane::convert {

// The one error type of the conversion: its message is shown to the user as it stands, so it
// must say what went wrong in words (the operating system's or the PDF reader's), never be empty.
class failure : public std::runtime_error {
public:
    explicit failure(const std::string& message) : std::runtime_error(message) {}
};

} // namespace folivane::convert
