#include "convert/pdf/text_layer.h"

// The reader's private interface: one pass gives the reading-order text and the words with their
// places, which the public one gives only from a pass each. Object.h first: it completes Dict.h.
#include <poppler/Object.h>

#include <goo/GooString.h>
#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>

#include "convert/pdf/picture_device.h"
#include "convert/text/unicode_data.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane::convert {

namespace {

// As poppler's own pdftotext: reading order (neither the physical layout, which interleaves the
// lines of neighbouring columns, nor the content stream's raw order), at 72 dpi, unturned, within
// the crop box.
constexpr bool physical_layout = false;
constexpr bool raw_order = false;
constexpr double points = 72;
constexpr bool use_media_box = false;
constexpr bool crop = true;
constexpr bool printing = false;

// How the reader takes a character when it turns right-to-left runs around: a left-to-right
// letter or a digit ends such a run, a right-to-left letter is part of one, anything else goes
// with the run it stands in. A mark goes with the letter it sits on.
enum class flow { left_to_right, right_to_left, neutral };

flow flow_of(Unicode c, flow before) {
    switch (unicode::bidi_class_of(static_cast<char32_t>(c))) {
    case unicode::bidi_class::right_to_left:
    case unicode::bidi_class::arabic_letter:
        return flow::right_to_left;
    case unicode::bidi_class::left_to_right:
    case unicode::bidi_class::european_number:
    case unicode::bidi_class::arabic_number:
        return flow::left_to_right;
    case unicode::bidi_class::nonspacing_mark:
        return before;
    default:
        return flow::neutral;
    }
}

// The reader spreads the characters a glyph stands for over its width, the first on the left, as
// it takes the characters of a page in the order they stand on it, and turns each right-to-left
// run of a line around when it writes it. A font's map to Unicode gives them in the order they are
// read, though: a glyph drawn for a whole right-to-left word, for lam-alef or for a letter with its
// vowel mark would come out backwards. So the right-to-left stretches of a glyph's characters are
// turned around first, each from its first right-to-left letter to its last one before a
// left-to-right letter or a digit. Spaces and punctuation at the glyph's own ends go with the
// stretch, as such a glyph most likely stands among right-to-left text; those between the stretch
// and a left-to-right letter keep their places ("word h", a word and the first letter of the next
// one, as a broken map gives it, stands as "drow h"). Returns false when nothing moved.
bool put_in_page_order(std::vector<Unicode>& chars) {
    bool turned = false;
    bool left_to_right_before = false;
    flow before = flow::neutral;
    for (size_t i = 0; i < chars.size();) {
        const flow here = flow_of(chars[i], before);
        before = here;
        if (here != flow::right_to_left) {
            left_to_right_before |= here == flow::left_to_right;
            ++i;
            continue;
        }
        const size_t start = left_to_right_before ? i : 0;
        size_t end = i + 1;
        size_t next = i + 1;
        for (; next < chars.size(); ++next) {
            before = flow_of(chars[next], before);
            if (before == flow::left_to_right) {
                break;
            }
            if (before == flow::right_to_left) {
                end = next + 1;
            }
        }
        if (next == chars.size()) {
            end = next;
        }
        turned |= end - start > 1;
        std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(start),
                     chars.begin() + static_cast<std::ptrdiff_t>(end));
        i = next;
    }
    return turned;
}

// Device points of a path's pieces, as the table stage sorts them: rules, boxes and shapes.
class drawing_recorder {
public:
    explicit drawing_recorder(page_drawing& drawing) : drawing_(drawing) {}

    void stroked(const GfxState& state) { take(state, false); }
    void filled(const GfxState& state) { take(state, true); }

private:
    // A page may draw millions of pieces (a map, a plot of points); the first are plenty to tell
    // a table's rules from a figure.
    static constexpr size_t most_pieces = 20000;
    // Thinner than this many points, a filled rectangle is a rule.
    static constexpr double thin = 2.5;
    // Closer than this many points to level, a line is level.
    static constexpr double level = 0.5;

    size_t pieces() const {
        return drawing_.rules.size() + drawing_.boxes.size() + drawing_.shapes.size();
    }

    void take(const GfxState& state, bool fill) {
        const GfxPath* path = state.getPath();
        if (path == nullptr) {
            return;
        }
        for (int i = 0; i < path->getNumSubpaths() && pieces() < most_pieces; ++i) {
            const GfxSubpath* sub = path->getSubpath(i);
            const int n = sub->getNumPoints();
            if (n < 2) {
                continue;
            }
            // One buffer for every path of the page: a page may draw thousands.
            std::vector<std::pair<double, double>>& points = points_;
            points.resize(static_cast<size_t>(n));
            bool curved = false;
            page_area box{1e9, 1e9, -1e9, -1e9};
            for (int k = 0; k < n; ++k) {
                auto& [x, y] = points[static_cast<size_t>(k)];
                state.transform(sub->getX(k), sub->getY(k), &x, &y);
                curved |= sub->getCurve(k);
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                       std::max(box.bottom, y)};
            }
            if (curved && is_rounded_rectangle(*sub, points, box)) {
                // A box or a frame with rounded corners (a cell, a header bar): its sides.
                points = {{box.left, box.top},
                          {box.right, box.top},
                          {box.right, box.bottom},
                          {box.left, box.bottom}};
                if (fill) {
                    take_filled(points, box);
                } else {
                    take_stroked(points, true);
                }
            } else if (curved) {
                drawing_.shapes.push_back(box);
            } else if (fill) {
                take_filled(points, box);
            } else {
                take_stroked(points, sub->isClosed());
            }
        }
    }

    // Whether the curves of a path only round the corners of a rectangle: its straight pieces
    // level or upright, each curve small beside the whole (a chart's curves and a circle's are
    // not).
    static bool is_rounded_rectangle(const GfxSubpath& sub,
                                     const std::vector<std::pair<double, double>>& points,
                                     const page_area& box) {
        const double corner = std::max(1.0, 0.25 * std::min(box.width(), box.height()));
        const size_t n = points.size();
        size_t curves = 0;
        for (size_t k = 0; k + 1 < n; ++k) {
            const bool curve = sub.getCurve(static_cast<int>(k + 1));
            const auto [x0, y0] = points[k];
            if (!curve && !sub.getCurve(static_cast<int>(k))) {
                const auto [x1, y1] = points[k + 1];
                if (std::abs(x0 - x1) > level && std::abs(y0 - y1) > level) {
                    return false;
                }
                continue;
            }
            if (curve && !sub.getCurve(static_cast<int>(k))) {
                // A curve from here to the point after its two control points.
                if (k + 3 >= n) {
                    return false;
                }
                const auto [x3, y3] = points[k + 3];
                if (std::abs(x0 - x3) > corner || std::abs(y0 - y3) > corner) {
                    return false;
                }
                ++curves;
            }
        }
        return curves > 0 && curves <= 4;
    }

    static bool axis_aligned(const std::vector<std::pair<double, double>>& points) {
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            if (std::abs(points[k].first - points[k + 1].first) > level &&
                std::abs(points[k].second - points[k + 1].second) > level) {
                return false;
            }
        }
        return true;
    }

    void take_filled(const std::vector<std::pair<double, double>>& points, const page_area& box) {
        if (!axis_aligned(points) || points.size() > 6) {
            drawing_.shapes.push_back(box);
        } else if (std::min(box.width(), box.height()) <= thin) {
            drawing_.rules.push_back(box);
        } else {
            drawing_.boxes.push_back(box);
        }
    }

    void take_stroked(const std::vector<std::pair<double, double>>& points, bool closed) {
        const size_t n = points.size();
        for (size_t k = 0; k + 1 < n + (closed ? 1 : 0) && pieces() < most_pieces; ++k) {
            const auto [x0, y0] = points[k];
            const auto [x1, y1] = points[(k + 1) % n];
            const page_area piece{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
                                  std::max(y0, y1)};
            if (piece.height() <= level || piece.width() <= level) {
                if (piece.width() > level || piece.height() > level) {
                    drawing_.rules.push_back(piece);
                }
            } else {
                drawing_.shapes.push_back(piece);
            }
        }
    }

    page_drawing& drawing_;
    std::vector<std::pair<double, double>> points_;
};

// Whether a hyphen that ends a line breaks a word, so that the reader may join the word again:
// only between two letters, with a lower-case letter starting the next line ("Straßen-" /
// "bahn"). Anywhere else it is the text's own: "0800 555-" / "1234", "pages 10-" / "20", "fell
// to -" / "5 degrees", "Jean-" / "Paul".
bool breaks_a_word(const TextLine& line, const TextLine& next) {
    const TextWord* last = line.getWords();
    while (last != nullptr && last->getNext() != nullptr) {
        last = last->getNext();
    }
    const TextWord* first = next.getWords();
    if (last == nullptr || last->getLength() < 2 || first == nullptr || first->getLength() < 1) {
        return false;
    }
    return unicode::is_letter(*last->getChar(last->getLength() - 2)) &&
           unicode::is_lowercase_letter(*first->getChar(0));
}

// The reader's text pass, with each glyph's characters put in the order the reader expects, and
// each line-end hyphen kept unless it breaks a word (the reader would drop every one). It may
// record what the page draws, and may leave out the characters inside some areas, a mark
// standing for each.
class text_pass final : public TextOutputDev {
public:
    explicit text_pass(std::string& text)
        : TextOutputDev(&text_pass::take, this, physical_layout, 0, raw_order), text_(text) {
        // The reader ends its lines as the platform does (CR LF on Windows), and every stage
        // after it, the tables above all, splits lines at "\n".
        setTextEOL(eolUnix);
    }

    void record_drawing(page_drawing& drawing) { recorder_.emplace(drawing); }
    void leave_out(const std::vector<marked_area>& areas) { areas_ = &areas; }

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                  double originY, CharCode code, int bytes, const Unicode* u, int length) override {
        if (areas_ != nullptr && left_out(state, x, y, dx, dy, originX, originY, code, bytes)) {
            return;
        }
        // Most glyphs stand for one character, and most of the others for Latin ligatures.
        if (length > 1 && std::any_of(u, u + length, [](Unicode c) {
                return flow_of(c, flow::neutral) == flow::right_to_left;
            })) {
            std::vector<Unicode> chars(u, u + length);
            if (put_in_page_order(chars)) {
                TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, bytes,
                                        chars.data(), length);
                return;
            }
        }
        TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, bytes, u, length);
    }

    void stroke(GfxState* state) override {
        if (recorder_) {
            recorder_->stroked(*state);
        }
        TextOutputDev::stroke(state);
    }
    void fill(GfxState* state) override {
        if (recorder_) {
            recorder_->filled(*state);
        }
        TextOutputDev::fill(state);
    }
    void eoFill(GfxState* state) override {
        if (recorder_) {
            recorder_->filled(*state);
        }
        TextOutputDev::eoFill(state);
    }

private:
    // Whether the character stands in one of the areas (where its baseline meets the middle of
    // its advance: inside the box of its word), and if so, it is drawn as the area's mark: the
    // reader then lays out the page exactly as it would with the area's text.
    bool left_out(GfxState* state, double x, double y, double dx, double dy, double originX,
                  double originY, CharCode code, int bytes) {
        // The advance holds the letter and word spacing, which the reader leaves out of the
        // character's box as well: figures set with wide letter spacing would otherwise have
        // their middles past the end of their word.
        double spacing = state->getCharSpace();
        if (code == 0x20) {
            spacing += state->getWordSpace();
        }
        double sx = 0;
        double sy = 0;
        state->textTransformDelta(spacing * state->getHorizScaling(), 0, &sx, &sy);
        double px = 0;
        double py = 0;
        state->transform(x + (dx - sx) / 2, y + (dy - sy) / 2, &px, &py);
        constexpr double slack = 0.5;
        for (const marked_area& marked : *areas_) {
            const page_area& area = marked.area;
            if (px < area.left - slack || px > area.right + slack || py < area.top - slack ||
                py > area.bottom + slack) {
                continue;
            }
            const Unicode mark = text_layer::area_mark + static_cast<Unicode>(marked.mark);
            TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, bytes, &mark, 1);
            return true;
        }
        return false;
    }

    // The reader writes its page as it walks it, flow by flow, block by block, line by line:
    // each line's text (without the hyphen it takes for a word's break), then a line break
    // unless it dropped a hyphen, and a line break after each flow. Walked the same way before
    // its first piece, the page tells which piece is the line of a hyphen to put back.
    static void take(void* pass, const char* text, int length) {
        static_cast<text_pass*>(pass)->take(std::string_view(text, static_cast<size_t>(length)));
    }

    void take(std::string_view piece) {
        if (piece_ == 0) {
            find_kept_hyphens();
        }
        text_.append(piece);
        if (piece_ < hyphen_kept_.size() && hyphen_kept_[piece_]) {
            text_ += "-\n";
        }
        ++piece_;
    }

    void find_kept_hyphens() {
        for (const TextFlow* flow = getFlows(); flow != nullptr; flow = flow->getNext()) {
            for (const TextBlock* block = flow->getBlocks(); block != nullptr;
                 block = block->getNext()) {
                for (const TextLine* line = block->getLines(); line != nullptr;
                     line = line->getNext()) {
                    const TextLine* next = line->getNext() != nullptr ? line->getNext()
                                           : block->getNext() != nullptr
                                               ? block->getNext()->getLines()
                                               : nullptr;
                    const bool dropped = line->isHyphenated() && next != nullptr;
                    hyphen_kept_.push_back(dropped && !breaks_a_word(*line, *next));
                    if (!dropped) {
                        hyphen_kept_.push_back(false); // its line break
                    }
                }
            }
            hyphen_kept_.push_back(false); // the flow's closing line break
        }
    }

    std::string& text_;
    size_t piece_ = 0;
    std::vector<bool> hyphen_kept_; // for each piece the reader writes
    std::optional<drawing_recorder> recorder_;
    const std::vector<marked_area>* areas_ = nullptr;
};

// Watches a page being drawn for the first mark on it: text, a path filled or stroked (shadings
// and patterns come as such too), or a picture.
class mark_finder final : public picture_device {
public:
    bool found() const { return found_; }
    static bool stop(void* finder) { return static_cast<mark_finder*>(finder)->found_; }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }
    bool needNonText() override { return true; }

    void drawChar(GfxState*, double, double, double, double, double, double, CharCode, int,
                  const Unicode*, int) override {
        found_ = true;
    }
    void stroke(GfxState*) override { found_ = true; }
    void fill(GfxState*) override { found_ = true; }
    void eoFill(GfxState*) override { found_ = true; }
    // The base class reads past a picture's data written into the content stream.
    void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                  bool invert, bool inlineImg, double* baseMatrix) override {
        OutputDev::setSoftMaskFromImageMask(state, ref, str, width, height, invert, inlineImg,
                                            baseMatrix);
        found_ = true;
    }

private:
    void picture(GfxState*, int, int) override { found_ = true; }

    bool found_ = false;
};

} // namespace

text_layer::text_layer(PDFDoc& document, int page_number, bool record_drawing)
    : document_(document), page_number_(page_number), pass_(std::make_unique<text_pass>(text_)) {
    if (record_drawing) {
        static_cast<text_pass*>(pass_.get())->record_drawing(drawing_);
    }
    document_.displayPage(pass_.get(), page_number_, points, points, 0, use_media_box, crop,
                          printing);
}

text_layer::~text_layer() = default;

std::vector<positioned_word> text_layer::words() const {
    std::vector<positioned_word> found;
    const std::unique_ptr<TextWordList> list = pass_->makeWordList();
    if (!list) {
        return found;
    }
    found.reserve(static_cast<size_t>(list->getLength()));
    for (int i = 0; i < list->getLength(); ++i) {
        const TextWord* word = list->get(i);
        positioned_word& out = found.emplace_back();
        word->getBBox(&out.left, &out.top, &out.right, &out.bottom);
        const std::unique_ptr<GooString> text(word->getText());
        out.text = text->toStr();
        out.rotation = word->getRotation();
        out.glued_to_next = word->getNext() != nullptr && !word->getSpaceAfter();
    }
    return found;
}

std::string text_layer::text_around(const std::vector<marked_area>& areas) const {
    std::string text;
    text_pass pass(text);
    pass.leave_out(areas);
    document_.displayPage(&pass, page_number_, points, points, 0, use_media_box, crop, printing);
    if (!text.empty() && text.back() == '\f') {
        text.pop_back();
    }
    return text;
}

bool text_layer::draws_anything() const {
    mark_finder finder;
    document_.displayPage(&finder, page_number_, points, points, 0, use_media_box, crop, printing,
                          &mark_finder::stop, &finder);
    return finder.found();
}

} // namespace folivane::convert
