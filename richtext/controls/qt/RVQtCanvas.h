// The canvas on a QPainter: fonts through the Qt text measurer (so text is drawn where the layout put
// it), pictures through the picture cache, colours through the fixed system colour table.
#pragma once

#include <QPainter>

#include "platform/graphics/Canvas.h"
#include "richtext/controls/qt/RVPictureCache.h"
#include "richtext/controls/qt/RVQtTextMeasurer.h"

namespace brimlow {

QColor RVQColor(TColor c);

class TRVQtCanvas : public TCanvas {
public:
    // Requires: the painter, measurer and cache outlive the canvas.
    TRVQtCanvas(QPainter& painter, TRVQtTextMeasurer& measurer, TRVPictureCache& pictures);

    TTextMetric GetTextMetrics() override;
    double TextWidth(StringView text) override;
    void FillRect(const TRectF& r) override;
    void Line(double x1, double y1, double x2, double y2) override;
    void Rectangle(const TRectF& r) override;
    void TextOut(double x, double y, StringView text) override;
    void DrawGraphic(const TGraphic& graphic, const TRectF& dest) override;
    bool CanDrawGraphic(const TGraphic& graphic) override;
    void IntersectClip(const TRectF& r) override;
    void RestoreClip() override;
    QPainter& Painter() { return FPainter; }

private:
    QPen MakePen() const;
    QPainter& FPainter;
    TRVQtTextMeasurer& FMeasurer;
    TRVPictureCache& FPictures;
    std::vector<double> FScratch;
};

} // namespace brimlow
