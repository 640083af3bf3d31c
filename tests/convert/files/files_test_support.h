#pragma once

// What the tests of the file rules, those of every platform (files_test.cpp) and each platform's
// own (files_posix_test.cpp, files_windows_test.cpp), read a failure with.

#include "convert/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace folivane::convert::files_testing {

// The message of the failure that call throws ("" if it throws none).
template <typename Call> std::string failure_message(Call call) {
    try {
        call();
    } catch (const failure& e) {
        return e.what();
    }
    ADD_FAILURE() << "no failure thrown";
    return {};
}

// The text after "PATH': " in a failure message: the system's reason.
inline std::string reason_of(const std::string& message, const std::string& path) {
    const std::string lead = path + "': ";
    const auto at = message.find(lead);
    return at == std::string::npos ? std::string() : message.substr(at + lead.size());
}

} // namespace folivane::convert::files_testing
