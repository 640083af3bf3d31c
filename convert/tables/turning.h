#pragma once
// The page as its text runs: a table set on a page turned sideways, or in words drawn at a
// quarter turn, has its rows and columns in the direction of its text, not of the paper.
#include "convert/pdf/text_layer.h"

#include <vector>

namespace folivane::convert::table_finding {

// The view of a page in which words turned by the given quarters of a full turn read upright,
// left to right, their lines top to bottom.
class turned_view {
public:
    explicit turned_view(int quarters) : quarters_(quarters & 3) {}

    // The most common direction of the page's words.
    static turned_view of_most(const std::vector<positioned_word>& words);

    int quarters() const { return quarters_; }
    page_area into(const page_area& a) const;
    page_area back(const page_area& a) const;
    // The page's words that run in this view's direction, upright in it, in the page's order;
    // a word is glued to the next only when that one is taken too.
    std::vector<positioned_word> words(std::vector<positioned_word> page_words) const;
    page_drawing drawing(const page_drawing& page) const;

private:
    int quarters_;
};

} // namespace folivane::convert::table_finding
