#include "convert/tables/lines.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace folivane::convert::table_finding {

namespace {

bool is_leader_char(std::string_view text, size_t& at) {
    if (text[at] == '.') {
        ++at;
        return true;
    }
    // U+00B7 middle dot, U+2026 horizontal ellipsis.
    if (text.substr(at, 2) == "\xC2\xB7") {
        at += 2;
        return true;
    }
    if (text.substr(at, 3) == "\xE2\x80\xA6") {
        at += 3;
        return true;
    }
    return false;
}

// How many characters of leader dots the text ends with, and the byte where they start.
std::pair<size_t, size_t> leader_tail(std::string_view text) {
    size_t count = 0;
    size_t start = text.size();
    size_t at = 0;
    while (at < text.size()) {
        const size_t here = at;
        if (is_leader_char(text, at)) {
            if (count == 0) {
                start = here;
            }
            ++count;
        } else {
            ++at;
            count = 0;
            start = text.size();
        }
    }
    return {count, start};
}

} // namespace

std::vector<cell> cells_of(const std::vector<item>& words, double height,
                           const std::vector<column>& separators, double narrowest) {
    std::vector<cell> cells;
    const item* before = nullptr;
    for (const item& w : words) {
        if (w.leader) {
            if (before != nullptr && !cells.empty()) {
                cells.back().leads = true;
            }
            before = nullptr;
            continue;
        }
        bool apart = before == nullptr || before->leads;
        if (!apart) {
            const double gap = w.left - before->right;
            apart = gap > cell_gap * height ||
                    (gap >= std::max(narrowest, column_gap * height) &&
                     std::any_of(separators.begin(), separators.end(), [&](const column& s) {
                         return s.left < w.left && s.right > before->right;
                     }));
        }
        if (apart) {
            cells.push_back({w.left, w.right, w.text, 1, w.leads});
        } else {
            cell& c = cells.back();
            c.right = std::max(c.right, w.right);
            // "breastfed" with the note mark "9" raised from the line above stays two words.
            if (spaced_apart(*before, w)) {
                c.text += ' ';
                ++c.words;
            }
            c.text += w.text;
            c.leads |= w.leads;
        }
        before = &w;
    }
    return cells;
}

std::vector<line> lines_of(std::vector<positioned_word> page_words) {
    std::vector<item> words;
    words.reserve(page_words.size());
    for (positioned_word& w : page_words) {
        words.push_back({w.left, w.top, w.right, w.bottom, std::move(w.text), false, false,
                         words.size(), w.glued_to_next});
    }
    std::sort(words.begin(), words.end(),
              [](const item& a, const item& b) { return a.top + a.bottom < b.top + b.bottom; });
    std::vector<line> lines;
    for (item& w : words) {
        const double middle = (w.top + w.bottom) / 2;
        if (lines.empty() || middle > lines.back().bottom ||
            std::abs(middle - lines.back().middle()) > lines.back().height() / 2) {
            lines.push_back({w.top, w.bottom, {}, {}});
        }
        line& current = lines.back();
        current.top = std::min(current.top, w.top);
        current.bottom = std::max(current.bottom, w.bottom);
        current.words.push_back(std::move(w));
    }
    // A superscript or a subscript starts a line of its own when it comes first; it belongs to the
    // line it overlaps by half its height or more.
    for (size_t k = 1; k < lines.size();) {
        line& upper = lines[k - 1];
        const line& lower = lines[k];
        const double overlap =
            std::min(upper.bottom, lower.bottom) - std::max(upper.top, lower.top);
        if (overlap >= 0.5 * std::min(upper.height(), lower.height())) {
            upper.top = std::min(upper.top, lower.top);
            upper.bottom = std::max(upper.bottom, lower.bottom);
            upper.words.insert(upper.words.end(), lower.words.begin(), lower.words.end());
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
    for (line& l : lines) {
        std::sort(l.words.begin(), l.words.end(),
                  [](const item& a, const item& b) { return a.left < b.left; });
        // Leaders: a word of four dots and more, a run of four single dots, and the four dots
        // and more a word runs out into. Fewer are text: ".." and "..." stand for a figure not
        // available in statistics, and "12..." or "etc..." keep their dots.
        for (size_t i = 0; i < l.words.size(); ++i) {
            item& w = l.words[i];
            const auto [dots, start] = leader_tail(w.text);
            if (dots >= least_leader && start == 0) {
                w.leader = true;
            } else if (dots >= least_leader) {
                w.text.erase(start);
                w.leads = true;
            } else if (dots == 1 && start == 0) {
                // Spaced dots (". . . ."), not cells of "..." side by side.
                size_t run = i;
                while (run < l.words.size() &&
                       leader_tail(l.words[run].text) == std::pair<size_t, size_t>{1, 0}) {
                    ++run;
                }
                if (run - i >= least_leader) {
                    for (size_t k = i; k < run; ++k) {
                        l.words[k].leader = true;
                    }
                }
            }
        }
        for (size_t i = 1; i < l.words.size(); ++i) {
            if (l.words[i].leader && !l.words[i - 1].leader) {
                l.words[i - 1].leads = true;
            }
        }
        l.cells = cells_of(l.words, l.height());
    }
    return lines;
}

bool spaced_apart(const item& before, const item& next) {
    return !before.glued_to_next || next.order != before.order + 1;
}

page_area covering(const page_area& a, const page_area& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

page_area covering(const page_area& a, const item& w) {
    return covering(a, page_area{w.left, w.top, w.right, w.bottom});
}

bool overlaps(const cell& c, double left, double right) {
    return c.right > left && c.left < right;
}

bool is_prose(const cell& c) {
    return c.words >= prose_words && !c.leads;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The line's words within the band, each cell that reaches into it taken whole: a last column
// whose longer entries run out past the band ("Layoff Unknown at this time" where the rows that
// made the band read "Layoff Permanent") keeps its words.
std::vector<item> words_within(const line& l, double left, double right) {
    auto inside = [&](const item& w) { return w.centre() >= left && w.centre() <= right; };
    auto in_cell = [](const item& w, const cell& c) {
        return w.left >= c.left && w.right <= c.right;
    };
    // Which cells reach into the band: the words and the cells both run left to right.
    std::vector<bool> reaching(l.cells.size());
    for (size_t k = 0, c = 0; k < l.words.size(); ++k) {
        while (c < l.cells.size() && l.cells[c].right < l.words[k].right) {
            ++c;
        }
        if (c < l.cells.size() && in_cell(l.words[k], l.cells[c]) && inside(l.words[k])) {
            reaching[c] = true;
        }
    }
    std::vector<item> found;
    for (size_t k = 0, c = 0; k < l.words.size(); ++k) {
        while (c < l.cells.size() && l.cells[c].right < l.words[k].right) {
            ++c;
        }
        if (inside(l.words[k]) ||
            (c < l.cells.size() && reaching[c] && in_cell(l.words[k], l.cells[c]))) {
            found.push_back(l.words[k]);
        }
    }
    return found;
}

// A cell that reads as a piece of a sentence: several words of letters, not figures or codes.
bool reads_as_a_sentence(const cell& c) {
    constexpr size_t fewest_words = 4;
    constexpr size_t fewest_bytes = 20;
    if (c.words < fewest_words || c.text.size() < fewest_bytes) {
        return false;
    }
    const auto digits =
        std::count_if(c.text.begin(), c.text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    return 5 * static_cast<size_t>(digits) < c.text.size();
}

} // namespace folivane::convert::table_finding
