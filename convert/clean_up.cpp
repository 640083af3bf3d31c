#include "clean_up.h"

namespace folivane::convert {

namespace {

struct ligature {
    unsigned char last_byte; // of the UTF-8 form EF AC xx
    std::string_view letters;
};

// U+FB05 is long s + t, whose compatibility form is "st": written that way so a search finds it.
constexpr ligature ligatures[] = {
    {0x80, "ff"}, {0x81, "fi"}, {0x82, "fl"}, {0x83, "ffi"},
    {0x84, "ffl"}, {0x85, "st"}, {0x86, "st"},
};

} // namespace

void append_page_text(std::string& out, std::string_view text) {
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '\f' && c != '\r' && c != 0xEF) {
            continue;
        }
        std::string_view replacement;
        size_t skip = 1;
        if (c == '\r') {
            replacement = "\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                skip = 2;
            }
        } else if (c == 0xEF) {
            if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0xAC) {
                continue;
            }
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (third < 0x80 || third > 0x86) {
                continue;
            }
            replacement = ligatures[third - 0x80].letters;
            skip = 3;
        }
        out.append(text, plain_from, i - plain_from);
        out += replacement;
        i += skip - 1;
        plain_from = i + 1;
    }
    out.append(text, plain_from, text.size() - plain_from);
}

} // namespace folivane::convert
