#include "convert/text/clean_up.h"

#include "convert/text/unicode_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace folivane::convert {

namespace {

// The block of ligatures and presentation forms, U+FB00..U+FEFF, is EF AC 80..EF BB BF in UTF-8.
constexpr char32_t forms_first = 0xFB00;
constexpr char32_t forms_last = 0xFEFF;

// The rest of the block stays: the Armenian ligatures, and U+FE00..U+FE6F (variation selectors,
// vertical and small forms of punctuation), where the compatibility form would change what the
// text says rather than how a font draws it.
bool written_as_letters(char32_t c) {
    return c <= 0xFB06 || (c >= 0xFB1D && c <= 0xFDFF) || c >= 0xFE70;
}

// The letters of each character of the block, as the Unicode library's NFKC gives them for that
// character alone. Worked out once per process, so a page full of Arabic costs one look-up per
// character.
class form_letters {
public:
    form_letters() {
        for (char32_t c = forms_first; c <= forms_last; ++c) {
            start_[c - forms_first] = static_cast<uint16_t>(letters_.size());
            if (!written_as_letters(c)) {
                continue;
            }
            std::string letters = unicode::nfkc_of(c);
            // What NFKC gives back for a form that it leaves as it is.
            if (letters == unicode::encode_utf8(c)) {
                continue;
            }
            // The isolated forms of the Arabic vowel marks decompose to a space and the mark.
            // Fonts draw them over the letter before, and a space there would split the word.
            if (letters.size() > 1 && letters.front() == ' ') {
                letters.erase(0, 1);
            }
            letters_ += letters;
        }
        start_.back() = static_cast<uint16_t>(letters_.size());
    }

    // Empty for a character that stays as it is.
    std::string_view of(char32_t c) const {
        const size_t index = c - forms_first;
        return std::string_view(letters_).substr(start_[index], start_[index + 1] - start_[index]);
    }

private:
    std::string letters_;
    std::array<uint16_t, forms_last - forms_first + 2> start_{};
};

const form_letters& letters_of_forms() {
    static const form_letters table;
    return table;
}

// Bytes that may begin something the clean-up changes: plain text passes with one look-up per
// byte.
constexpr std::array<bool, 256> may_change = [] {
    std::array<bool, 256> bytes{};
    bytes['\f'] = bytes['\r'] = bytes[0xE2] = bytes[0xEF] = true;
    return bytes;
}();

unsigned char byte_at(std::string_view text, size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// U+202A..U+202E, E2 80 AA..E2 80 AE.
bool is_embedding_control(std::string_view text, size_t i) {
    return i + 2 < text.size() && byte_at(text, i) == 0xE2 && byte_at(text, i + 1) == 0x80 &&
           byte_at(text, i + 2) >= 0xAA && byte_at(text, i + 2) <= 0xAE;
}

constexpr unsigned char left_to_right_embedding = 0xAA; // U+202A
constexpr unsigned char right_to_left_embedding = 0xAB; // U+202B
constexpr std::string_view pop_directional_formatting = "\xE2\x80\xAC";

// The reader settles the direction of a whole page. On a right-to-left page every line is
// inside an embedding; a left-to-right page has its left-to-right letters outside any.
bool is_left_to_right_page(std::string_view text) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = byte_at(text, i);
        if (c == '\n') {
            depth = 0;
        } else if (is_embedding_control(text, i)) {
            const bool pop = byte_at(text, i + 2) == 0xAC;
            depth = pop ? std::max(depth - 1, 0) : depth + 1;
            i += 2;
        } else if (depth == 0 && c != ' ' && c != '\t' && c != '\f' && c != '\r') {
            return true;
        }
    }
    return false;
}

// The reader embeds the runs that go against the page's direction, each turned around as a
// whole from its first strong character on the page up to the next letter of the page's
// direction. The spaces and punctuation between the run and that letter, which belong to the
// page's direction, therefore come out at the start of the run, and reversed: "Hello " RLE
// " WORD" PDF "World." on a left-to-right page, RLE "WORD " LRE " )4" PDF PDF on a
// right-to-left one. Returns how many bytes of such neutral characters open the run, and sets
// after_run to them in the order they belong in after it.
size_t leading_neutrals(std::string_view run, std::string& after_run) {
    std::vector<size_t> starts;
    size_t end = 0;
    for (bool neutral = true; neutral && end < run.size();) {
        const auto c = unicode::decode_utf8(run, end);
        switch (c.code_point < 0 ? unicode::bidi_class::left_to_right
                                 : unicode::bidi_class_of(static_cast<char32_t>(c.code_point))) {
        case unicode::bidi_class::white_space:
        case unicode::bidi_class::segment_separator:
        case unicode::bidi_class::other_neutral:
        case unicode::bidi_class::common_separator:
        case unicode::bidi_class::european_separator:
        case unicode::bidi_class::european_terminator:
            starts.push_back(end);
            end += c.length;
            break;
        default:
            neutral = false;
        }
    }
    after_run.clear();
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        const size_t stop = start == starts.rbegin() ? end : *std::prev(start);
        after_run.append(run, *start, stop - *start);
    }
    return end;
}

} // namespace

void append_page_text(std::string& out, std::string_view text) {
    // The run against the page's direction being written: where it ends, and the neutrals that
    // go after it.
    size_t run_end = std::string_view::npos;
    std::string after_run;
    std::optional<bool> left_to_right_page;

    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = byte_at(text, i);
        if (!may_change[c]) {
            continue;
        }
        std::string_view replacement;
        size_t skip = 1;
        if (c == '\r') {
            replacement = "\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                skip = 2;
            }
        } else if (c == 0xE2) {
            if (!is_embedding_control(text, i)) {
                continue;
            }
            skip = 3;
            if (i == run_end) {
                replacement = after_run;
            } else if (const auto kind = byte_at(text, i + 2);
                       kind == left_to_right_embedding || kind == right_to_left_embedding) {
                if (!left_to_right_page) {
                    left_to_right_page = is_left_to_right_page(text);
                }
                const bool against_page = *left_to_right_page == (kind == right_to_left_embedding);
                const size_t end = text.find(pop_directional_formatting, i + 3);
                if (against_page && end < text.find('\n', i + 3)) {
                    skip += leading_neutrals(text.substr(i + 3, end - (i + 3)), after_run);
                    run_end = end;
                }
            }
        } else if (c == 0xEF) {
            if (i + 2 >= text.size()) {
                continue;
            }
            const auto second = byte_at(text, i + 1);
            const auto third = byte_at(text, i + 2);
            if (second < 0xAC || second > 0xBB || (third & 0xC0) != 0x80) {
                continue;
            }
            replacement = letters_of_forms().of(0xF000 | (second & 0x3Fu) << 6 | (third & 0x3Fu));
            if (replacement.empty()) {
                continue;
            }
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
