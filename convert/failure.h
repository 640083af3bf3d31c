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

// A PDF that opens only with its user password, when none was given or the one given is wrong.
class locked_document : public failure {
public:
    explicit locked_document(bool password_given)
        : failure(password_given
                      ? "the password given does not open the document"
                      : "the document is protected by a password and cannot be opened without it"),
          password_given_(password_given) {}
    bool password_given() const { return password_given_; }

private:
    bool password_given_;
};

} // namespace folivane::convert
