/*
 * Gives batch tests a convert::reporter that keeps messages in memory: each override passes its
 * kind to one private helper, which appends to a public list.
 */
#pragma once

#include "convert/batch/batch.h"

#include <string>
#include <string_view>
#include <vector>

namespace folivane::testing {

// Records every message the batch shows, in order, as "kind|title|message".
class recording_reporter final : public convert::reporter {
public:
    std::vector<std::string> shown;

    void warning(std::string_view title, std::string_view message) override {
        record("warning", title, message);
    }
    void error(std::string_view title, std::string_view message) override {
        record("error", title, message);
    }
    void information(std::string_view title, std::string_view message) override {
        record("information", title, message);
    }

private:
    // Bars inside a title or message are not escaped, so compare whole entries instead of
    // splitting them.
    void record(std::string_view kind, std::string_view title, std::string_view message) {
        shown.push_back(std::string(kind) + "|" + std::string(title) + "|" + std::string(message));
    }
};

} // namespace folivane::testing
