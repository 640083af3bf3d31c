#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character data the page text's clean-up needs, from one library on every platform.
// Only this file's source names that library, so that changing it changes one file, and the
// comparison test (tests/convert/text/unicode_data_test.cpp) checks these answers against ICU's.
namespace folivane::convert::unicode {

// The classes of the Unicode Bidirectional Algorithm.
enum class bidi_class {
    left_to_right,
    right_to_left,
    arabic_letter,
    european_number,
    european_separator,
    european_terminator,
    arabic_number,
    common_separator,
    nonspacing_mark,
    boundary_neutral,
    paragraph_separator,
    segment_separator,
    white_space,
    other_neutral,
    left_to_right_embedding,
    left_to_right_override,
    right_to_left_embedding,
    right_to_left_override,
    pop_directional_format,
    left_to_right_isolate,
    right_to_left_isolate,
    first_strong_isolate,
    pop_directional_isolate,
};

// Any value: a code point not assigned yet has the class Unicode gives its block, and a value
// past U+10FFFF is left-to-right.
bidi_class bidi_class_of(char32_t c);

// Whether the character is a letter (of the general categories Lu, Ll, Lt, Lm and Lo), and a
// lower-case one (Ll). Any value: a code point not assigned yet, or past U+10FFFF, is neither.
bool is_letter(char32_t c);
bool is_lowercase_letter(char32_t c);

// The NFKC form of the character alone, in UTF-8. Throws convert::failure if the library cannot
// give it.
std::string nfkc_of(char32_t c);

// The character whose UTF-8 starts at text[at]: code_point is negative where the bytes there are
// not a well-formed one (cut short, overlong, a surrogate, past U+10FFFF), and length is then 0.
struct utf8_character {
    int32_t code_point;
    size_t length;
};
utf8_character decode_utf8(std::string_view text, size_t at);

// The UTF-8 of a code point, one to four bytes; nothing past U+10FFFF. A surrogate comes out as
// the three bytes its value would have, which no well-formed text holds.
std::string encode_utf8(char32_t c);

} // namespace folivane::convert::unicode
