// The clean-up's Unicode answers against ICU's, which gave them before: a new version of the
// library (or of ICU) that changes the text of a page shows up here, character by character.

#include "convert/text/unicode_data.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>

namespace folivane::convert::unicode {
namespace {

std::string hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

std::string hex_bytes(std::string_view bytes) {
    std::string text;
    for (const char b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(b));
        text += two;
    }
    return text;
}

// Keeps the first differences for the message, and counts them all.
class differences {
public:
    void add(const std::string& what) {
        if (++count_ <= 40) {
            listed_ += what + "\n";
        }
    }
    size_t count() const { return count_; }
    std::string listed() const {
        return count_ > 40 ? listed_ + "… and " + std::to_string(count_ - 40) + " more\n" : listed_;
    }

private:
    size_t count_ = 0;
    std::string listed_;
};

std::string icu_nfkc(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    std::string letters;
    if (U_SUCCESS(status)) {
        nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status).toUTF8String(letters);
    }
    EXPECT_TRUE(U_SUCCESS(status)) << hex(c) << ": " << u_errorName(status);
    return letters;
}

// Each range of presentation forms the clean-up writes as letters, as clean_up.cpp has them.
TEST(unicode_data, nfkc_of_each_presentation_form_alone_is_icus) {
    const char32_t ranges[][2] = {{0xFB00, 0xFB06}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF}};
    differences found;
    for (const auto& range : ranges) {
        for (char32_t c = range[0]; c <= range[1]; ++c) {
            const std::string expected = icu_nfkc(c);
            const std::string actual = nfkc_of(c);
            if (actual != expected) {
                found.add(hex(c) + ": ICU " + hex_bytes(expected) + ", here " + hex_bytes(actual));
            }
        }
    }
    EXPECT_EQ(found.count(), 0u) << found.listed();
}

// The class from ICU, named independently of the library under test.
bidi_class icu_bidi_class(char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT:
        return bidi_class::left_to_right;
    case U_RIGHT_TO_LEFT:
        return bidi_class::right_to_left;
    case U_RIGHT_TO_LEFT_ARABIC:
        return bidi_class::arabic_letter;
    case U_EUROPEAN_NUMBER:
        return bidi_class::european_number;
    case U_EUROPEAN_NUMBER_SEPARATOR:
        return bidi_class::european_separator;
    case U_EUROPEAN_NUMBER_TERMINATOR:
        return bidi_class::european_terminator;
    case U_ARABIC_NUMBER:
        return bidi_class::arabic_number;
    case U_COMMON_NUMBER_SEPARATOR:
        return bidi_class::common_separator;
    case U_DIR_NON_SPACING_MARK:
        return bidi_class::nonspacing_mark;
    case U_BOUNDARY_NEUTRAL:
        return bidi_class::boundary_neutral;
    case U_BLOCK_SEPARATOR:
        return bidi_class::paragraph_separator;
    case U_SEGMENT_SEPARATOR:
        return bidi_class::segment_separator;
    case U_WHITE_SPACE_NEUTRAL:
        return bidi_class::white_space;
    case U_OTHER_NEUTRAL:
        return bidi_class::other_neutral;
    case U_LEFT_TO_RIGHT_EMBEDDING:
        return bidi_class::left_to_right_embedding;
    case U_LEFT_TO_RIGHT_OVERRIDE:
        return bidi_class::left_to_right_override;
    case U_RIGHT_TO_LEFT_EMBEDDING:
        return bidi_class::right_to_left_embedding;
    case U_RIGHT_TO_LEFT_OVERRIDE:
        return bidi_class::right_to_left_override;
    case U_POP_DIRECTIONAL_FORMAT:
        return bidi_class::pop_directional_format;
    case U_LEFT_TO_RIGHT_ISOLATE:
        return bidi_class::left_to_right_isolate;
    case U_RIGHT_TO_LEFT_ISOLATE:
        return bidi_class::right_to_left_isolate;
    case U_FIRST_STRONG_ISOLATE:
        return bidi_class::first_strong_isolate;
    case U_POP_DIRECTIONAL_ISOLATE:
        return bidi_class::pop_directional_isolate;
    default:
        ADD_FAILURE() << hex(c) << ": a class ICU has and the wrapper does not";
        return bidi_class::left_to_right;
    }
}

const char* name(bidi_class c) {
    static const char* const names[] = {"L",   "R",   "AL",  "EN",  "ES",  "ET",  "AN",  "CS",
                                        "NSM", "BN",  "B",   "S",   "WS",  "ON",  "LRE", "LRO",
                                        "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
    const auto index = static_cast<size_t>(c);
    return index < std::size(names) ? names[index] : "?";
}

// Every class, not only the ones the clean-up and the text layer tell apart, so that any
// decision they make on a character's class comes out the same. Unassigned code points too: a
// font's map can name any value, up to the 32 bits the PDF reader keeps.
TEST(unicode_data, bidi_class_of_every_value_is_icus) {
    differences found;
    const auto compare = [&](char32_t c) {
        const bidi_class expected = icu_bidi_class(c);
        const bidi_class actual = bidi_class_of(c);
        if (actual != expected) {
            found.add(hex(c) +
                      (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED ? " (unassigned)" : "") +
                      ": ICU " + name(expected) + ", here " + name(actual));
        }
    };
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        compare(c);
    }
    for (const char32_t c : {0x110000u, 0x1FFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        compare(c);
    }
    EXPECT_EQ(found.count(), 0u) << found.listed();
}

// The reader joins a word broken by a hyphen at a line's end only between a letter and a
// lower-case letter.
TEST(unicode_data, is_letter_and_is_lowercase_letter_of_every_value_are_icus) {
    differences found;
    const auto compare = [&](char32_t c) {
        const int8_t type =
            c <= 0x10FFFF ? u_charType(static_cast<UChar32>(c)) : int8_t{U_UNASSIGNED};
        const bool letter = type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER ||
                            type == U_TITLECASE_LETTER || type == U_MODIFIER_LETTER ||
                            type == U_OTHER_LETTER;
        if (is_letter(c) != letter || is_lowercase_letter(c) != (type == U_LOWERCASE_LETTER)) {
            found.add(hex(c) + ": ICU's type " + std::to_string(type) + ", here letter " +
                      std::to_string(is_letter(c)) + ", lower-case " +
                      std::to_string(is_lowercase_letter(c)));
        }
    };
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        compare(c);
    }
    for (const char32_t c : {0x110000u, 0xFFFFFFFFu}) {
        compare(c);
    }
    EXPECT_EQ(found.count(), 0u) << found.listed();
}

// The clean-up reads the characters at the start of a right-to-left run: the same bytes must
// make the same characters, and the same bytes must be refused.
void compare_decoding(std::string_view text, size_t at, differences& found) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t next = static_cast<int32_t>(at);
    UChar32 expected;
    U8_NEXT(text.data(), next, length, expected);
    const utf8_character actual = decode_utf8(text, at);
    const bool same = expected < 0 ? actual.code_point < 0
                                   : actual.code_point == expected &&
                                         actual.length == static_cast<size_t>(next) - at;
    if (!same) {
        found.add(hex_bytes(text.substr(at)) + ": ICU " + std::to_string(expected) + " of " +
                  std::to_string(static_cast<size_t>(next) - at) + " bytes, here " +
                  std::to_string(actual.code_point) + " of " + std::to_string(actual.length));
    }
}

TEST(unicode_data, decode_utf8_is_icus) {
    differences found;
    // Every string of one to three bytes.
    for (uint32_t bits = 0; bits < 1u << 24; ++bits) {
        const char bytes[] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                              static_cast<char>(bits)};
        for (size_t length = 1; length <= 3; ++length) {
            compare_decoding(std::string_view(bytes, length), 0, found);
        }
    }
    // Four bytes: every first two, and the last two from either side of each boundary a
    // continuation byte and a four-byte sequence's second byte have.
    const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (uint32_t first_two = 0; first_two < 1u << 16; ++first_two) {
        for (const unsigned char third : edges) {
            for (const unsigned char fourth : edges) {
                const char bytes[] = {static_cast<char>(first_two >> 8),
                                      static_cast<char>(first_two), static_cast<char>(third),
                                      static_cast<char>(fourth)};
                compare_decoding(std::string_view(bytes, 4), 0, found);
            }
        }
    }
    // Every code point, written after another character and followed by one.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        char bytes[6] = {'a'};
        int32_t end = 1;
        U8_APPEND_UNSAFE(bytes, end, c);
        bytes[end++] = 'z';
        compare_decoding(std::string_view(bytes, static_cast<size_t>(end)), 1, found);
    }
    EXPECT_EQ(found.count(), 0u) << found.listed();
}

// The clean-up compares with the forms of U+FB00..U+FEFF and the table stage writes its marks
// (U+10FDD0 on) through this encoder: each length at its ends, and values past the last code point.
TEST(unicode_data, encode_utf8_writes_each_length) {
    const struct {
        char32_t c;
        std::string_view bytes;
    } cases[] = {
        {0x0, std::string_view("\0", 1)},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFB01, "\xEF\xAC\x81"},
        {0xFEFF, "\xEF\xBB\xBF"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FDD0, "\xF4\x8F\xB7\x90"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
        {0x7FFFFFFF, ""},
        {0x80000000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& [c, bytes] : cases) {
        EXPECT_EQ(hex_bytes(encode_utf8(c)), hex_bytes(bytes)) << hex(c);
    }
}

// Every code point but the surrogates as ICU writes it, and read back as itself.
TEST(unicode_data, encode_utf8_of_every_code_point_is_icus) {
    differences found;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        char bytes[4] = {};
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        const std::string expected(bytes, static_cast<size_t>(length));
        const std::string actual = encode_utf8(static_cast<char32_t>(c));
        const utf8_character back = decode_utf8(actual, 0);
        if (actual != expected || back.code_point != c || back.length != actual.size()) {
            found.add(hex(static_cast<char32_t>(c)) + ": ICU " + hex_bytes(expected) + ", here " +
                      hex_bytes(actual));
        }
    }
    EXPECT_EQ(found.count(), 0u) << found.listed();
}

} // namespace
} // namespace folivane::convert::unicode
