// A canvas that measures through a text measurer and draws nothing: the canvas on which items and
// styles are asked their sizes while a document is formatted.
#pragma once

#include <vector>

#include "platform/graphics/Canvas.h"
#include "richtext/controls/core/RVTextMeasurer.h"

namespace brimlow {

class TRVFormatCanvas : public TCanvas {
public:
    // Requires: measurer outlives the canvas.
    explicit TRVFormatCanvas(IRVTextMeasurer& measurer) : FMeasurer(measurer) {}

    IRVTextMeasurer& Measurer() const { return FMeasurer; }

    TTextMetric GetTextMetrics() override;
    double TextWidth(StringView text) override;
    void FillRect(const TRectF&) override {}
    void Line(double, double, double, double) override {}
    void Rectangle(const TRectF&) override {}
    void TextOut(double, double, StringView) override {}
    void DrawGraphic(const TGraphic&, const TRectF&) override {}
    void IntersectClip(const TRectF&) override {}
    void RestoreClip() override {}

private:
    IRVTextMeasurer& FMeasurer;
    std::vector<double> FScratch;
};

// Width of text in font with extra spacing: charExtra after each grapheme cluster, spaceExtra for each
// space character. scratch is working memory.
double RVMeasureText(IRVTextMeasurer& measurer, const TCanvasFont& font, StringView text, double charExtra,
                     double spaceExtra, std::vector<double>& scratch);

} // namespace brimlow
