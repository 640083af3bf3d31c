#pragma once

// An output device of the reader's private interface that learns where each picture of a page is
// drawn, however the page draws it. Object.h first: it completes Dict.h.
#include <poppler/Object.h>

#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>

namespace folivane::convert {

// Each picture the page draws, plain, as a mask, with a mask or with a soft mask, comes to
// picture() once, with its size in its own dots; the current transformation of state maps its
// unit square onto the page.
class picture_device : public OutputDev {
public:
    // The base class reads past a picture's data written into the content stream.
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override {
        OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
        picture(state, width, height);
    }
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                   bool inlineImg) override {
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                             inlineImg);
        picture(state, width, height);
    }
    void drawMaskedImage(GfxState* state, Object*, Stream*, int width, int height,
                         GfxImageColorMap*, bool, Stream*, int, int, bool, bool) override {
        picture(state, width, height);
    }
    void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int width, int height,
                             GfxImageColorMap*, bool, Stream*, int, int, GfxImageColorMap*,
                             bool) override {
        picture(state, width, height);
    }

protected:
    virtual void picture(GfxState* state, int width, int height) = 0;
};

} // namespace folivane::convert
