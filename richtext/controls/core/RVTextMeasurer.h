// How the layout learns the size of text: font metrics, the pen position after every UTF-16 unit, the
// places a caret may stand (grapheme cluster boundaries) and the places a line may break. The Qt layer
// measures with the fonts of the screen (the same measures serve printing); tests use a fake with
// round numbers. Fonts are the canvas' (platform/graphics/Canvas.h): name, size, styles, width.
#pragma once

#include <cstdint>

#include "platform/core/String.h"
#include "platform/graphics/Canvas.h"

namespace brimlow {

struct TRVFontMetrics {
    double Ascent = 0;     // above the baseline
    double Descent = 0;    // below it
    double LineHeight = 0; // distance between baselines of single-spaced lines (at least Ascent + Descent)
    double AveCharWidth = 0;
};

class IRVTextMeasurer {
public:
    virtual ~IRVTextMeasurer() = default;

    virtual TRVFontMetrics Metrics(const TCanvasFont& font) = 0;
    // xAfter[i] := the pen position after unit i of text, counted from 0 at its start (text.size()
    // values). Inside a grapheme cluster every unit but the last carries the position before it.
    virtual void Advances(const TCanvasFont& font, StringView text, double* xAfter) = 0;
    // stops[i] := 1 where a caret may stand before unit i, for i in 0..text.size() (both ends are stops).
    virtual void GraphemeStops(StringView text, uint8_t* stops) = 0;
    // breaks[i] := 1 where a line may break before unit i, for i in 0..text.size() - 1 (breaks[0] is 0).
    // U+FFFC stands for an inline object; U+0009 for a tab.
    virtual void LineBreaks(StringView text, uint8_t* breaks) = 0;
};

} // namespace brimlow
