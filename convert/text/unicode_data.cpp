/*
 * Answers questions about single code points (direction class, letter or not, NFKC form) and turns
 * code points into UTF-8 and back, through calls to utf8proc. No state is kept between calls. A
 * direction is looked up in the library first, and a table of block defaults answers where the
 * library has no class. Normalising goes through UTF-8: the character is encoded, decomposed into
 * code points, then composed and written out as bytes. Failure to normalise throws, while decoding
 * reports malformed bytes in its result.
 */
#include "convert/text/unicode_data.h"

#include "convert/failure.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utf8proc.h>
#include <vector>

namespace folivane::convert::unicode {

namespace {

// Both ends belong to the range. The table of these must stay sorted by first and free of
// overlaps, as the binary search over it looks at one candidate.
struct default_range {
    char32_t first;
    char32_t last;
    bidi_class value;
};

// utf8proc has no class for a code point not assigned yet, where Unicode gives the blocks set
// aside for right-to-left scripts their direction, currency symbols theirs, and default-ignorable
// code points none (DerivedBidiClass.txt). A font's map that names a character of a newer Unicode
// version, or a broken map, then gets the same direction as from ICU, which follows that file.
constexpr std::array<default_range, 27> unassigned_defaults{{
    {0x0590, 0x05FF, bidi_class::right_to_left},
    {0x0600, 0x07BF, bidi_class::arabic_letter},
    {0x07C0, 0x085F, bidi_class::right_to_left},
    {0x0860, 0x08FF, bidi_class::arabic_letter},
    {0x2060, 0x206F, bidi_class::boundary_neutral},
    {0x20A0, 0x20CF, bidi_class::european_terminator},
    {0xFB1D, 0xFB4F, bidi_class::right_to_left},
    {0xFB50, 0xFDCF, bidi_class::arabic_letter},
    {0xFDD0, 0xFDEF, bidi_class::boundary_neutral},
    {0xFDF0, 0xFDFF, bidi_class::arabic_letter},
    {0xFE70, 0xFEFF, bidi_class::arabic_letter},
    {0xFFF0, 0xFFF8, bidi_class::boundary_neutral},
    {0x10800, 0x10CFF, bidi_class::right_to_left},
    {0x10D00, 0x10D3F, bidi_class::arabic_letter},
    {0x10D40, 0x10EBF, bidi_class::right_to_left},
    {0x10EC0, 0x10EFF, bidi_class::arabic_letter},
    {0x10F00, 0x10F2F, bidi_class::right_to_left},
    {0x10F30, 0x10F6F, bidi_class::arabic_letter},
    {0x10F70, 0x10FFF, bidi_class::right_to_left},
    {0x1E800, 0x1EC6F, bidi_class::right_to_left},
    {0x1EC70, 0x1ECBF, bidi_class::arabic_letter},
    {0x1ECC0, 0x1ECFF, bidi_class::right_to_left},
    {0x1ED00, 0x1ED4F, bidi_class::arabic_letter},
    {0x1ED50, 0x1EDFF, bidi_class::right_to_left},
    {0x1EE00, 0x1EEFF, bidi_class::arabic_letter},
    {0x1EF00, 0x1EFFF, bidi_class::right_to_left},
    {0xE0000, 0xE0FFF, bidi_class::boundary_neutral},
}};

// The mask drops the plane and the lowest bit, so U+1FFFE and U+1FFFF both give 0xFFFE.
bidi_class unassigned_default(char32_t c) {
    // The last two code points of every plane are noncharacters.
    if ((c & 0xFFFE) == 0xFFFE) {
        return bidi_class::boundary_neutral;
    }
    // Finds the first range that starts after c, so the one before it is the sole range that can
    // hold c. For U+05FF that is the range from 0x0600, and the one before, 0x0590 to 0x05FF,
    // gives right-to-left. For U+2070 the one before ends at 0x206F, so no range holds it.
    const auto range =
        std::upper_bound(unassigned_defaults.begin(), unassigned_defaults.end(), c,
                         [](char32_t value, const default_range& r) { return value < r.first; });
    // Below U+0590 there is no earlier range, and std::prev of begin would be undefined.
    if (range != unassigned_defaults.begin() && c <= std::prev(range)->last) {
        return std::prev(range)->value;
    }
    return bidi_class::left_to_right;
}

// Both steps of nfkc_of need the same options: the first applies the compatibility mappings, the
// second composes. Without UTF8PROC_NULLTERM the library goes by the length passed, so U+0000 is a
// character like the others.
constexpr auto nfkc_options =
    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);

[[noreturn]] void cannot_normalise(const std::string& why) {
    throw failure("the Unicode library cannot normalise text (" + why + ")");
}

} // namespace

// The limit is tested before the fallback, whose mask ignores the plane: 0x11FFFF would otherwise
// come out as boundary-neutral.
bidi_class bidi_class_of(char32_t c) {
    if (c > 0x10FFFF) {
        return bidi_class::left_to_right;
    }
    switch (utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->bidi_class) {
    case UTF8PROC_BIDI_CLASS_L:
        return bidi_class::left_to_right;
    case UTF8PROC_BIDI_CLASS_R:
        return bidi_class::right_to_left;
    case UTF8PROC_BIDI_CLASS_AL:
        return bidi_class::arabic_letter;
    case UTF8PROC_BIDI_CLASS_EN:
        return bidi_class::european_number;
    case UTF8PROC_BIDI_CLASS_ES:
        return bidi_class::european_separator;
    case UTF8PROC_BIDI_CLASS_ET:
        return bidi_class::european_terminator;
    case UTF8PROC_BIDI_CLASS_AN:
        return bidi_class::arabic_number;
    case UTF8PROC_BIDI_CLASS_CS:
        return bidi_class::common_separator;
    case UTF8PROC_BIDI_CLASS_NSM:
        return bidi_class::nonspacing_mark;
    case UTF8PROC_BIDI_CLASS_BN:
        return bidi_class::boundary_neutral;
    case UTF8PROC_BIDI_CLASS_B:
        return bidi_class::paragraph_separator;
    case UTF8PROC_BIDI_CLASS_S:
        return bidi_class::segment_separator;
    case UTF8PROC_BIDI_CLASS_WS:
        return bidi_class::white_space;
    case UTF8PROC_BIDI_CLASS_ON:
        return bidi_class::other_neutral;
    case UTF8PROC_BIDI_CLASS_LRE:
        return bidi_class::left_to_right_embedding;
    case UTF8PROC_BIDI_CLASS_LRO:
        return bidi_class::left_to_right_override;
    case UTF8PROC_BIDI_CLASS_RLE:
        return bidi_class::right_to_left_embedding;
    case UTF8PROC_BIDI_CLASS_RLO:
        return bidi_class::right_to_left_override;
    case UTF8PROC_BIDI_CLASS_PDF:
        return bidi_class::pop_directional_format;
    case UTF8PROC_BIDI_CLASS_LRI:
        return bidi_class::left_to_right_isolate;
    case UTF8PROC_BIDI_CLASS_RLI:
        return bidi_class::right_to_left_isolate;
    case UTF8PROC_BIDI_CLASS_FSI:
        return bidi_class::first_strong_isolate;
    case UTF8PROC_BIDI_CLASS_PDI:
        return bidi_class::pop_directional_isolate;
    default:
        return unassigned_default(c);
    }
}

bool is_letter(char32_t c) {
    if (c > 0x10FFFF) {
        return false;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
        return true;
    default:
        return false;
    }
}

bool is_lowercase_letter(char32_t c) {
    return c <= 0x10FFFF &&
           utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_LL;
}

// For U+FB01 three bytes go in, two code points come back, and the result is the two bytes "fi". A
// surrogate gets past the empty check, as it encodes to three bytes, but the library refuses those
// as invalid UTF-8 and the call throws.
std::string nfkc_of(char32_t c) {
    const std::string character = encode_utf8(c);
    if (character.empty()) {
        cannot_normalise("not a Unicode code point");
    }
    // Room for the longest decomposition in Unicode, U+FDFA's 18 characters; the library says how
    // much a longer one would need.
    std::vector<utf8proc_int32_t> buffer(32);
    utf8proc_ssize_t count = 0;
    // A count above the buffer's size is the room needed, not a result, so the character is
    // decomposed again after growing.
    for (;;) {
        count = utf8proc_decompose(reinterpret_cast<const utf8proc_uint8_t*>(character.data()),
                                   static_cast<utf8proc_ssize_t>(character.size()), buffer.data(),
                                   static_cast<utf8proc_ssize_t>(buffer.size()), nfkc_options);
        if (count < 0) {
            cannot_normalise(utf8proc_errmsg(count));
        }
        if (static_cast<size_t>(count) <= buffer.size()) {
            break;
        }
        buffer.resize(static_cast<size_t>(count));
    }
    // Composed and written over the same buffer as UTF-8, with a closing NUL: at most four bytes
    // for each character it held, and one more.
    buffer.resize(static_cast<size_t>(count) + 1);
    const utf8proc_ssize_t bytes = utf8proc_reencode(buffer.data(), count, nfkc_options);
    if (bytes < 0) {
        cannot_normalise(utf8proc_errmsg(bytes));
    }
    // The length is in bytes and leaves out the closing NUL, though the buffer's elements are four
    // bytes wide.
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(bytes));
}

// A caller that steps by length must stop at a negative code point, since a length of 0 would
// never move it on. The end of the text gives the same answer as malformed bytes.
utf8_character decode_utf8(std::string_view text, size_t at) {
    // Past the end the subtraction below would wrap to a negative length, which the library takes
    // as text without a limit.
    if (at >= text.size()) {
        return {-1, 0};
    }
    utf8proc_int32_t code_point = -1;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &code_point);
    if (length <= 0 || code_point < 0) {
        return {-1, 0};
    }
    return {code_point, static_cast<size_t>(length)};
}

// The library writes nothing and returns 0 for a value it refuses, which makes the string empty;
// nfkc_of relies on that to detect one.
std::string encode_utf8(char32_t c) {
    std::array<utf8proc_uint8_t, 4> bytes{};
    // A value past the 31 bits of the library's type is negative there, and refused as well.
    const utf8proc_ssize_t length =
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes.data());
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length));
}

} // namespace folivane::convert::unicode
