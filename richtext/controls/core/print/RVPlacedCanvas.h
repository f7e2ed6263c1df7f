// A canvas that draws on another one moved by (dx, dy) and scaled by s: a page drawn at its place on
// paper, a band of a document drawn smaller, a page shown at a zoom. Pictures may be left out (their
// space stays empty). Fonts, brush and pen are handed to the target before every call.
#pragma once

#include "platform/graphics/Canvas.h"

namespace brimlow {

class TRVPlacedCanvas : public TCanvas {
public:
    // Requires: target outlives the canvas; s > 0.
    TRVPlacedCanvas(TCanvas& target, double dx, double dy, double s, bool pictures = true);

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
    // Whether pictures are drawn.
    bool Pictures() const { return FPictures; }
    void SetPictures(bool value) { FPictures = value; }

private:
    double X(double x) const { return Dx + x * S; }
    double Y(double y) const { return Dy + y * S; }
    TRectF Map(const TRectF& r) const { return TRectF{X(r.Left), Y(r.Top), X(r.Right), Y(r.Bottom)}; }
    void Sync();

    TCanvas& T;
    double Dx, Dy, S;
    bool FPictures;
};

} // namespace brimlow
