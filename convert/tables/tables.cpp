#include "convert/tables/tables.h"

#include "convert/pdf/text_layer.h"
#include "convert/tables/builder.h"
#include "convert/tables/grid.h"
#include "convert/tables/lines.h"
#include "convert/tables/printed.h"
#include "convert/tables/regions.h"
#include "convert/tables/text_check.h"
#include "convert/tables/turning.h"
#include "convert/text/unicode_data.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folivane::convert {

namespace {

using namespace table_finding;

// Whether no word of the page outside the table has a character that the text pass would take for
// one of the table's (a character is taken by where its baseline crosses its middle): such a
// table cannot be cut out of the page without tearing that word.
bool stands_clear(const std::vector<line>& lines, const region& r, const table& t) {
    constexpr double slack = 0.5; // as the text pass takes them
    std::vector<bool> members(lines.size());
    for (size_t i : r.lines) {
        members[i] = true;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<size_t> inside;
        if (members[i]) {
            for (const item& w : words_within(lines[i], r.left, r.right)) {
                inside.push_back(w.order);
            }
        }
        for (const item& w : lines[i].words) {
            if (std::find(inside.begin(), inside.end(), w.order) != inside.end()) {
                continue;
            }
            // Where the baseline may run: a little above the bottom of the word's box; where the
            // middles of its characters may be: a little inside its ends.
            const double height = w.bottom - w.top;
            const double high = w.bottom - 0.3 * height;
            const double low = w.bottom - 0.05 * height;
            const double inset = std::min((w.right - w.left) / 2, 0.1 * height);
            for (const page_area& a : t.lines) {
                if (w.left + inset < a.right + slack && w.right - inset > a.left - slack &&
                    high < a.bottom + slack && low > a.top - slack) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The table's rows put where its first mark stands in the text, as a paragraph of their own; its
// other marks go, and with them the lines they leave empty.
void put_in_place(std::string& text, const std::string& mark, const std::string& rows) {
    const size_t at = text.find(mark);
    if (at == std::string::npos) {
        // The reader dropped the marks (drawn off the page): the rows go last rather than
        // nowhere.
        text += (text.empty() || text.ends_with("\n\n")) ? ""
                : text.ends_with('\n')                   ? "\n"
                                                         : "\n\n";
        text += rows;
        return;
    }
    const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    std::string head = text.substr(0, start);
    const std::string before = text.substr(start, at - start);
    if (!is_blank(before)) {
        head += before + '\n';
    }
    while (head.ends_with("\n\n")) {
        head.pop_back();
    }
    if (!head.empty()) {
        head += '\n';
    }
    std::string tail;
    bool dropped = false;
    for (size_t from = at; from < text.size();) {
        const size_t end = std::min(text.find('\n', from), text.size());
        std::string current = text.substr(from, end - from);
        from = end + 1;
        const bool marked = current.find(mark) != std::string::npos;
        for (size_t m; (m = current.find(mark)) != std::string::npos;) {
            current.erase(m, mark.size());
        }
        if (is_blank(current)) {
            // A line the table's marks leave empty goes; so does an empty line next to one
            // where an empty line stands already.
            if (marked || (dropped && (tail.empty() || tail.ends_with("\n\n")))) {
                dropped |= marked;
                continue;
            }
        } else {
            dropped = false;
        }
        tail += current + '\n';
    }
    if (!text.ends_with('\n') && tail.ends_with('\n')) {
        tail.pop_back();
    }
    text = head + rows + '\n' + tail;
}

// A part of a region with the small part above it as its header, the one below it as its total,
// or both, as one region: the joined region, and the positions in it of the lines that stand
// across a gap from the part.
struct joined_part {
    region joined;
    std::vector<size_t> across;
};

joined_part join_part(const std::vector<region>& parts, size_t k, bool with_head, bool with_tail) {
    joined_part out{parts[k], {}};
    out.joined.lines.clear();
    auto add_across = [&](const region& part) {
        for (size_t index : part.lines) {
            out.across.push_back(out.joined.lines.size());
            out.joined.lines.push_back(index);
        }
    };
    if (with_head) {
        add_across(parts[k - 1]);
    }
    out.joined.lines.insert(out.joined.lines.end(), parts[k].lines.begin(), parts[k].lines.end());
    if (with_tail) {
        add_across(parts[k + 1]);
    }
    return out;
}

// The tables among the lines: each region cut at its wide gaps, a part of a line or two across a
// gap tried as the header above or the total below the part beside it, each table clear of the
// words around it. As many as there are marks for.
class table_search {
public:
    // When reasons is given, each part that makes no table adds why to it.
    // The tables of drawn grids come first: no table of words is sought inside one.
    table_search(const std::vector<line>& lines, const page_drawing& drawing,
                 std::vector<std::string>* reasons, std::vector<table> grids)
        : lines_(lines), drawing_(drawing), reasons_(reasons), tables_(std::move(grids)) {
        if (tables_.size() > text_layer::area_marks) {
            tables_.resize(text_layer::area_marks);
        }
        for (const table& t : tables_) {
            grids_.push_back(t.area);
        }
    }

    void search(const region& grown) {
        const std::vector<region> parts = cut_at_wide_gaps(lines_, grown);
        std::vector<bool> used(parts.size());
        auto small = [&](size_t k) { return k < parts.size() && parts[k].lines.size() <= 2; };
        for (size_t k = 0; k < parts.size(); ++k) {
            if (small(k) && k + 1 < parts.size() && !small(k + 1)) {
                continue; // the header of the next part, maybe
            }
            const bool head = k > 0 && !used[k - 1] && small(k - 1);
            const auto joined = try_part(parts, k, head, small(k + 1));
            if (!joined) {
                region part = parts[k];
                widen(lines_, part);
                if (!refusal_.starts_with("a figure") && !in_a_grid(part)) {
                    refused_.push_back(std::move(part));
                }
                continue;
            }
            const auto [with_head, with_tail] = *joined;
            used[k] = true;
            used[k - (with_head ? 1 : 0)] = true;
            if (with_tail) {
                used[k + 1] = true;
                ++k;
            }
        }
    }

    // The parts that made no table but look like one, each as a block written as printed,
    // where no table took any of their lines.
    void print_the_rest() {
        for (const region& part : refused_) {
            const bool taken = std::any_of(part.lines.begin(), part.lines.end(), [&](size_t i) {
                return std::find(taken_.begin(), taken_.end(), i) != taken_.end();
            });
            if (taken || tables_.size() == text_layer::area_marks) {
                continue;
            }
            if (std::optional<table> block = printed_block(lines_, part);
                block && stands_clear(lines_, part, *block)) {
                tables_.push_back(std::move(*block));
                taken_.insert(taken_.end(), part.lines.begin(), part.lines.end());
            }
        }
    }

    std::vector<table> tables() && { return std::move(tables_); }

private:
    // Part k as a table, with its header and its total where it may have them, else with either,
    // else alone: whether it was joined with its header and with its total, or nothing when it is
    // no table.
    std::optional<std::pair<bool, bool>> try_part(const std::vector<region>& parts, size_t k,
                                                  bool head, bool tail) {
        for (const auto& [with_head, with_tail] :
             {std::pair{true, true}, std::pair{true, false}, std::pair{false, true},
              std::pair{false, false}}) {
            if ((with_head && !head) || (with_tail && !tail)) {
                continue;
            }
            const joined_part joined = join_part(parts, k, with_head, with_tail);
            // The part alone is tried last: its refusal is the one worth telling.
            const bool last = !with_head && !with_tail;
            if (try_table(joined.joined, joined.across, last ? reasons_ : nullptr)) {
                return std::pair{with_head, with_tail};
            }
        }
        return std::nullopt;
    }

    bool try_table(region part, const std::vector<size_t>& joined,
                   std::vector<std::string>* reasons) {
        if (tables_.size() == text_layer::area_marks) {
            return false;
        }
        widen(lines_, part);
        if (in_a_grid(part)) {
            if (reasons != nullptr) {
                reasons->push_back("a region inside a ruled table");
            }
            refusal_ = "inside a ruled table";
            return false;
        }
        std::string why;
        std::optional<table> found = table_of(lines_, drawing_, part, joined, &why);
        refusal_ = found ? "" : why;
        if (found && stands_clear(lines_, part, *found)) {
            tables_.push_back(std::move(*found));
            taken_.insert(taken_.end(), part.lines.begin(), part.lines.end());
            return true;
        }
        if (reasons != nullptr && !part.lines.empty()) {
            const auto points = [](double y) { return std::to_string(std::lround(y)); };
            reasons->push_back("the " + std::to_string(part.lines.size()) + " lines from " +
                               points(lines_[part.lines.front()].top) + " to " +
                               points(lines_[part.lines.back()].bottom) + " points down: " +
                               (found ? "its words would tear a word beside it" : why));
        }
        return false;
    }

    // Whether a word of the part stands inside a drawn grid's table.
    bool in_a_grid(const region& part) const {
        for (size_t i : part.lines) {
            for (const item& w : words_within(lines_[i], part.left, part.right)) {
                const double middle = (w.top + w.bottom) / 2;
                for (const page_area& g : grids_) {
                    if (w.centre() > g.left && w.centre() < g.right && middle > g.top &&
                        middle < g.bottom) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    const std::vector<line>& lines_;
    const page_drawing& drawing_;
    std::vector<std::string>* reasons_;
    std::vector<table> tables_;
    std::vector<page_area> grids_;
    // The lines the tables took, the parts that made none, and why the last one tried did not.
    std::vector<size_t> taken_;
    std::vector<region> refused_;
    std::string refusal_;
};

// The page's tables: those of its drawn grids (unless without_grids), then those of its words.
std::vector<table> tables_of(const std::vector<line>& lines, const page_drawing& drawing,
                             std::vector<std::string>* reasons, bool without_grids = false) {
    table_search search(lines, drawing, reasons,
                        without_grids ? std::vector<table>{} : grids_of(lines, drawing));
    for (const region& grown : regions_of(lines)) {
        search.search(grown);
    }
    search.print_the_rest();
    return std::move(search).tables();
}

// The page's text with the tables written by rows and the rest in the reader's own reading
// order, each table read where it begins, or nothing (and why in lost) when the check finds
// anything lost, added, torn or glued. Each of a table's characters is read as the table's mark,
// in its place, so that the reader lays out the page around it exactly as it does without the
// table stage.
std::optional<std::string> written_with(const text_layer& page, const turned_view& view,
                                        const std::vector<table>& tables, std::string& lost) {
    if (tables.empty()) {
        lost = "no table";
        return std::nullopt;
    }
    std::vector<marked_area> areas;
    for (size_t i = 0; i < tables.size(); ++i) {
        for (const page_area& a : tables[i].words) {
            areas.push_back({view.back(a), i});
        }
    }
    std::string out = page.text_around(areas);
    for (size_t i = 0; i < tables.size(); ++i) {
        put_in_place(out, unicode::encode_utf8(text_layer::area_mark + static_cast<char32_t>(i)),
                     tables[i].rows);
    }
    // Nothing lost, nothing written twice, no line torn or glued: a character of the page that
    // the pass took for a table's (a tall glyph reaching into a row, say), or a row gathered
    // from lines that are not one row, leaves the page as it was. A drawn grid's rows may hold
    // a line of the reading order in parts, as its rules tell the cells.
    std::vector<std::string> ruled_rows;
    for (const table& t : tables) {
        for (size_t from = 0; t.ruled && from < t.rows.size();) {
            const size_t end = t.rows.find('\n', from);
            ruled_rows.push_back(t.rows.substr(from, end - from));
            from = end == std::string::npos ? t.rows.size() : end + 1;
        }
    }
    lost = why_a_line_is_not_kept(page.text(), out, ruled_rows);
    if (!lost.empty()) {
        return std::nullopt;
    }
    return out;
}

} // namespace

bool may_hold_a_table(std::string_view text) {
    // Read in order, a table's columns come out as runs of short lines, one cell each (with or
    // without empty lines between them): three rows of three cells make nine. Gathering the
    // words into lines and columns costs time, and a page without a table must come out as it
    // would without this stage, so a page must show a run of six to be looked at (on the
    // benchmark list a run of three let 86 % of the pages through, six 35 %, and missed 4 of the
    // 151 pages with tables).
    constexpr size_t short_line = 30;
    constexpr int run_needed = 6;
    int run = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view current = text.substr(0, end);
        if (current.empty()) {
            // neither ends a run nor adds to it
        } else if (current.size() < short_line) {
            if (++run >= run_needed) {
                return true;
            }
        } else {
            run = 0;
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return false;
}

std::optional<std::string> read_tables(const text_layer& page, std::string* why) {
    const auto explain = [why](const std::string& reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return std::nullopt;
    };
    // The marks that stand for tables in the text around them must be told from the page's own
    // text (the first mark's first three bytes are those of every mark).
    if (page.text().find(unicode::encode_utf8(text_layer::area_mark).substr(0, 3)) !=
        std::string::npos) {
        return explain("the page's text holds the characters that mark a table");
    }
    // Tables are found among the words that run the way most of the page's text runs, in their
    // own direction: a page turned sideways, or a table of words drawn at a quarter turn. Words
    // turned another way (a column's heading set upright, a note in the margin) stay where the
    // reading order has them.
    std::vector<positioned_word> page_words = page.words();
    const turned_view view = turned_view::of_most(page_words);
    const std::vector<line> lines = lines_of(view.words(std::move(page_words)));
    std::vector<std::string> reasons;
    const std::vector<table> tables =
        tables_of(lines, view.drawing(page.drawing()), why != nullptr ? &reasons : nullptr);
    if (tables.empty()) {
        std::string told =
            reasons.empty() ? "no region of short lines side by side" : "no region makes a table";
        for (const std::string& reason : reasons) {
            told += "; " + reason;
        }
        return explain(told);
    }
    std::string lost;
    if (std::optional<std::string> out = written_with(page, view, tables, lost)) {
        return out;
    }
    // A grid's cells may hold a character that the reader places outside them (a glyph drawn
    // away from its box): the page is tried again with the tables of its words alone.
    if (std::any_of(tables.begin(), tables.end(), [](const table& t) { return t.ruled; })) {
        std::string also_lost;
        if (std::optional<std::string> again = written_with(
                page, view, tables_of(lines, view.drawing(page.drawing()), nullptr, true),
                also_lost)) {
            return again;
        }
    }
    return explain(std::to_string(tables.size()) + (tables.size() == 1 ? " table" : " tables") +
                   " found, but the page keeps its reading order: " + lost);
}

} // namespace folivane::convert
