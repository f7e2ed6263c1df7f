// The graphic interface of a style sheet: the object through which styles, items and tables make the
// few low-level canvas calls of their drawing (select a logical font, read text metrics, set the text
// alignment flags and the extra character spacing, fill a rectangle, draw a line, measure text). The
// default implementation calls the canvas; a host may install its own (for instance to record or to
// redirect the calls).
#pragma once

#include "platform/graphics/Canvas.h"

namespace brimlow {

class TRVGraphicInterface {
public:
    TRVGraphicInterface() = default;
    virtual ~TRVGraphicInterface() = default;
    TRVGraphicInterface(const TRVGraphicInterface&) = delete;
    TRVGraphicInterface& operator=(const TRVGraphicInterface&) = delete;

    virtual void SetLogFont(TCanvas& canvas, const TLogFont& lf) { canvas.SelectLogFont(lf); }
    // False when the canvas has no metrics to give.
    virtual bool GetTextMetrics(TCanvas& canvas, TTextMetric& tm) {
        tm = canvas.GetTextMetrics();
        return tm.Height > 0;
    }
    virtual void SetTextAlign(TCanvas& canvas, uint32_t flags) { canvas.TextAlign = flags; }
    virtual void SetTextCharacterExtra(TCanvas& canvas, double extra) { canvas.CharExtra = extra; }
    virtual void FillRect(TCanvas& canvas, const TRectF& r) { canvas.FillRect(r); }
    virtual void Line(TCanvas& canvas, double x1, double y1, double x2, double y2) { canvas.Line(x1, y1, x2, y2); }
    virtual double TextWidth(TCanvas& canvas, StringView text) { return canvas.TextWidth(text); }
};

} // namespace brimlow
