#pragma once

// Each font of a document built once. The PDF reader builds every font of a page's resources
// again for each page it reads: it decompresses the embedded font program and parses its
// character map each time, which is most of the time spent on a long manual. While a
// font_cache_scope is alive on a thread, the fonts that the reader builds on that thread for the
// document it reads are kept and handed out again, keyed by the font's object number and the name
// it is used under (the name, because a font object answers only to the name it was built
// under; the object number, because producers reuse one name for different fonts on different
// pages). Fonts written into a page's resources directly, without an object number of their own,
// are never shared.
//
// The cache reaches into the reader's private interface of one exact version. With any other
// version, at build time or at run time, a scope does nothing and every font is built the plain
// way.

#include <string>
#include <string_view>

namespace folivane::convert {

struct font_cache;

// True for the reader version the cache was written for.
bool font_cache_fits(std::string_view reader_version);

// The version of the reader loaded at run time.
std::string running_reader_version();

// Fonts handed out again instead of being built, and fonts built and kept, by all the scopes of
// this process that have ended.
struct font_cache_counts {
    long hits = 0;
    long built = 0;
};
font_cache_counts font_cache_totals();

class font_cache_scope {
public:
    // Keeps the fonts of one document: the first whose pages this thread reads while the scope
    // lives (any other document read meanwhile is read the plain way, unless a scope of its own,
    // made inside this one, keeps its fonts). The document is known by
    // its address, which a later document may take once it is closed: make one scope for each
    // document, and end it before the document is closed. `wanted` false, or a reader version
    // that the cache does not fit, makes a scope that keeps nothing.
    explicit font_cache_scope(bool wanted = true,
                              std::string_view reader_version = running_reader_version());
    ~font_cache_scope();
    font_cache_scope(const font_cache_scope&) = delete;
    font_cache_scope& operator=(const font_cache_scope&) = delete;

    bool active() const { return own_ != nullptr; }

private:
    font_cache* own_ = nullptr;
    font_cache* outer_ = nullptr;
};

} // namespace folivane::convert
