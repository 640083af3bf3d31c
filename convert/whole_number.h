#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace folivane::convert {

// The whole number that text spells, in decimal and nothing else (no sign but "-", no spaces), if
// it lies from low to high; nothing otherwise. Never the user's locale.
template <typename Number>
std::optional<Number> parse_whole_number(std::string_view text, Number low, Number high) {
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

} // namespace folivane::convert
