#include "convert/pdf/font_cache.h"

#include <poppler/cpp/poppler-version.h>

#include <string>

#if FOLIVANE_FONT_CACHE

// The reader's private interface (poppler 22.12).
// Object.h first: it completes Dict.h.
#include <poppler/Object.h>

#include <poppler/Dict.h>
#include <poppler/Gfx.h>
#include <poppler/GfxFont.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#endif

namespace folivane::convert {

std::string running_reader_version() {
    return poppler::version_string();
}

bool font_cache_fits(std::string_view reader_version) {
#if FOLIVANE_FONT_CACHE
    return reader_version == FOLIVANE_FONT_CACHE_READER_VERSION;
#else
    (void)reader_version;
    return false;
#endif
}

} // namespace folivane::convert

#if !FOLIVANE_FONT_CACHE

namespace folivane::convert {

font_cache_scope::font_cache_scope(bool /*wanted*/, std::string_view /*reader_version*/) {}
font_cache_scope::~font_cache_scope() = default;
font_cache_counts font_cache_totals() {
    return {};
}

} // namespace folivane::convert

#else

namespace folivane::convert {

struct font_cache;

namespace {

struct font_key {
    Ref ref;
    std::string name;
    bool operator==(const font_key& other) const { return ref == other.ref && name == other.name; }
};

struct font_key_hash {
    size_t operator()(const font_key& key) const {
        return std::hash<std::string>()(key.name) ^
               (static_cast<size_t>(key.ref.num) * 0x9E3779B97F4A7C15ULL) ^
               static_cast<size_t>(key.ref.gen);
    }
};

} // namespace

struct font_cache {
    // The document's cross-reference table, which every resource set-up of the document is
    // given: it names the document the fonts came from.
    XRef* document = nullptr;
    std::unordered_map<font_key, std::shared_ptr<GfxFont>, font_key_hash> fonts;
    long hits = 0;
    long built = 0;
};

namespace {

thread_local font_cache* active_cache = nullptr;

std::atomic<long> total_hits{0};
std::atomic<long> total_built{0};

// The reader's own resource set-up, found behind the one below.
using resources_constructor = void (*)(GfxResources*, XRef*, Dict*, GfxResources*);

resources_constructor readers_resources_constructor() {
    static const resources_constructor found = [] {
        void* symbol = dlsym(RTLD_NEXT, "_ZN12GfxResourcesC1EP4XRefP4DictPS_");
        if (symbol == nullptr) {
            // Cannot happen with the library this program is linked to, which defines it; without
            // it no page could be read at all.
            std::fputs("folivane: the PDF reader's resource set-up is missing\n", stderr);
            std::abort();
        }
        return reinterpret_cast<resources_constructor>(symbol);
    }();
    return found;
}

// GfxFontDict's only member; its constructor is not exported, so the list is made here and handed
// over in the same shape. The reader deletes it as its own.
struct font_list {
    std::vector<std::shared_ptr<GfxFont>> fonts;
};
static_assert(sizeof(font_list) == sizeof(GfxFontDict));
static_assert(alignof(font_list) == alignof(GfxFontDict));

// The fonts of a font dictionary, from the cache or built and kept. Empty when any entry is not
// a reference to a dictionary: such fonts are set up by the reader itself, as always.
std::optional<std::vector<std::shared_ptr<GfxFont>>> shared_fonts(font_cache& cache, XRef* xref,
                                                                  const Dict& font_dict) {
    const int count = font_dict.getLength();
    for (int i = 0; i < count; ++i) {
        if (!font_dict.getValNF(i).isRef()) {
            return std::nullopt;
        }
    }
    std::vector<std::shared_ptr<GfxFont>> fonts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Object& reference = font_dict.getValNF(i);
        font_key key{reference.getRef(), font_dict.getKey(i)};
        if (const auto kept = cache.fonts.find(key); kept != cache.fonts.end()) {
            ++cache.hits;
            fonts[static_cast<size_t>(i)] = kept->second;
            continue;
        }
        Object font_object = reference.fetch(xref);
        if (!font_object.isDict()) {
            return std::nullopt;
        }
        // As the reader does: a font it could not make sense of is no font.
        std::shared_ptr<GfxFont> font =
            GfxFont::makeFont(xref, key.name.c_str(), key.ref, font_object.getDict());
        if (font && !font->isOk()) {
            font.reset();
        }
        ++cache.built;
        fonts[static_cast<size_t>(i)] = font;
        cache.fonts.emplace(std::move(key), std::move(font));
    }
    return fonts;
}

// The font dictionary of a resource dictionary, as the reader finds it. Null when there is none,
// and when a broken file names it more than once: which of them the reader takes depends on how
// it happens to sort the entries, so such a set-up is left to the reader alone.
Object font_dictionary(XRef* xref, const Dict& resources) {
    int entries = 0;
    for (int i = 0; i < resources.getLength(); ++i) {
        entries += std::string_view(resources.getKey(i)) == "Font" ? 1 : 0;
    }
    if (entries != 1) {
        return Object(objNull);
    }
    const Object& entry = resources.lookupNF("Font");
    if (entry.isRef()) {
        return entry.fetch(xref);
    }
    return entry.copy();
}

} // namespace
} // namespace folivane::convert

// Takes the place of the reader's resource set-up, which it calls for every page, form and
// annotation it draws. Everything but the fonts is still set up by the reader's own code.
GfxResources::GfxResources(XRef* xrefA, Dict* resDictA, GfxResources* nextA)
    : fonts(nullptr), gStateCache(2), xref(xrefA) {
    using namespace folivane::convert;
    font_cache* cache = active_cache;
    if (cache != nullptr && cache->document == nullptr) {
        cache->document = xrefA;
    }
    if (cache == nullptr || cache->document != xrefA || resDictA == nullptr) {
        // The members built above are built again, in place, by the reader's own constructor.
        this->~GfxResources();
        readers_resources_constructor()(this, xrefA, resDictA, nextA);
        return;
    }
    Object fonts_object = font_dictionary(xrefA, *resDictA);
    std::optional<std::vector<std::shared_ptr<GfxFont>>> shared;
    if (fonts_object.isDict()) {
        shared = shared_fonts(*cache, xrefA, *fonts_object.getDict());
    }
    this->~GfxResources();
    if (!shared) {
        readers_resources_constructor()(this, xrefA, resDictA, nextA);
        return;
    }
    std::unique_ptr<Dict> without_fonts(resDictA->copy(xrefA));
    without_fonts->remove("Font");
    readers_resources_constructor()(this, xrefA, without_fonts.get(), nextA);
    fonts = reinterpret_cast<GfxFontDict*>(new font_list{std::move(*shared)});
}

namespace folivane::convert {

font_cache_scope::font_cache_scope(bool wanted, std::string_view reader_version) {
    if (wanted && font_cache_fits(reader_version)) {
        own_ = new font_cache;
        outer_ = active_cache;
        active_cache = own_;
    }
}

font_cache_scope::~font_cache_scope() {
    if (own_ != nullptr) {
        total_hits += own_->hits;
        total_built += own_->built;
        active_cache = outer_;
        delete own_;
    }
}

font_cache_counts font_cache_totals() {
    return {total_hits.load(), total_built.load()};
}

} // namespace folivane::convert

#endif
