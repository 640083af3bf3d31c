#include "convert/tables/turning.h"

#include <array>
#include <utility>

namespace folivane::convert::table_finding {

turned_view turned_view::of_most(const std::vector<positioned_word>& words) {
    std::array<size_t, 4> counts{};
    for (const positioned_word& w : words) {
        ++counts[static_cast<size_t>(w.rotation & 3)];
    }
    int most = 0;
    for (int q = 1; q < 4; ++q) {
        if (counts[static_cast<size_t>(q)] > counts[static_cast<size_t>(most)]) {
            most = q;
        }
    }
    return turned_view(most);
}

// A quarter turn (text running down the page, its lines from right to left) and three quarters
// (running up, its lines from left to right) swap the axes; a half turn reverses both.
page_area turned_view::into(const page_area& a) const {
    switch (quarters_) {
    case 1:
        return {a.top, -a.right, a.bottom, -a.left};
    case 2:
        return {-a.right, -a.bottom, -a.left, -a.top};
    case 3:
        return {-a.bottom, a.left, -a.top, a.right};
    default:
        return a;
    }
}

page_area turned_view::back(const page_area& a) const {
    switch (quarters_) {
    case 1:
        return {-a.bottom, a.left, -a.top, a.right};
    case 2:
        return {-a.right, -a.bottom, -a.left, -a.top};
    case 3:
        return {a.top, -a.right, a.bottom, -a.left};
    default:
        return a;
    }
}

std::vector<positioned_word> turned_view::words(std::vector<positioned_word> page_words) const {
    // In place: on most pages every word is taken, upright as it is.
    size_t kept = 0;
    for (size_t i = 0; i < page_words.size(); ++i) {
        positioned_word& w = page_words[i];
        if ((w.rotation & 3) != quarters_) {
            continue;
        }
        const page_area a = into({w.left, w.top, w.right, w.bottom});
        w.left = a.left;
        w.top = a.top;
        w.right = a.right;
        w.bottom = a.bottom;
        w.rotation = 0;
        w.glued_to_next = w.glued_to_next && i + 1 < page_words.size() &&
                          (page_words[i + 1].rotation & 3) == quarters_;
        if (kept != i) {
            page_words[kept] = std::move(w);
        }
        ++kept;
    }
    page_words.resize(kept);
    return page_words;
}

page_drawing turned_view::drawing(const page_drawing& page) const {
    page_drawing turned;
    for (const auto& [from, to] :
         {std::pair{&page.rules, &turned.rules}, std::pair{&page.boxes, &turned.boxes},
          std::pair{&page.shapes, &turned.shapes}}) {
        for (const page_area& a : *from) {
            to->push_back(into(a));
        }
    }
    return turned;
}

} // namespace folivane::convert::table_finding
