/*
 * Forwards drawing to a target canvas with each coordinate mapped to offset + value * scale, and
 * divides text measurements by the scale again, so callers lay out and draw in unscaled units.
 */
#include "richtext/controls/core/print/RVPlacedCanvas.h"

namespace brimlow {

// A zero or negative s becomes 1, which keeps the divisions by S valid.
TRVPlacedCanvas::TRVPlacedCanvas(TCanvas& target, double dx, double dy, double s, bool pictures)
    : T(target), Dx(dx), Dy(dy), S(s > 0 ? s : 1), FPictures(pictures) {
    Font = target.Font;
    Brush = target.Brush;
    Pen = target.Pen;
}

void TRVPlacedCanvas::Sync() {
    // The whole font goes first, since this assignment would overwrite the scaled size and width.
    T.Font = Font;
    T.Font.Size = Font.Size * S;
    T.Font.Width = Font.Width * S;
    T.Brush = Brush;
    T.Pen = Pen;
    T.TextAlign = TextAlign;
    T.CharExtra = CharExtra * S;
    T.SpaceExtra = SpaceExtra * S;
}

TTextMetric TRVPlacedCanvas::GetTextMetrics() {
    Sync();
    TTextMetric m = T.GetTextMetrics();
    for (double* v : {&m.Height, &m.Ascent, &m.Descent, &m.InternalLeading, &m.ExternalLeading, &m.AveCharWidth}) *v /= S;
    return m;
}

double TRVPlacedCanvas::TextWidth(StringView text) {
    Sync();
    // With S = 0.5, a size 12 font is measured at 6, and a target width of 40 returns 80.
    return T.TextWidth(text) / S;
}

void TRVPlacedCanvas::FillRect(const TRectF& r) {
    Sync();
    T.FillRect(Map(r));
}

void TRVPlacedCanvas::Line(double x1, double y1, double x2, double y2) {
    Sync();
    T.Line(X(x1), Y(y1), X(x2), Y(y2));
}

void TRVPlacedCanvas::Rectangle(const TRectF& r) {
    Sync();
    T.Rectangle(Map(r));
}

void TRVPlacedCanvas::TextOut(double x, double y, StringView text) {
    Sync();
    T.TextOut(X(x), Y(y), text);
}

void TRVPlacedCanvas::DrawGraphic(const TGraphic& graphic, const TRectF& dest) {
    if (FPictures) T.DrawGraphic(graphic, Map(dest));
}

// Ignores FPictures, so true does not mean DrawGraphic will draw.
bool TRVPlacedCanvas::CanDrawGraphic(const TGraphic& graphic) { return T.CanDrawGraphic(graphic); }

void TRVPlacedCanvas::IntersectClip(const TRectF& r) { T.IntersectClip(Map(r)); }

void TRVPlacedCanvas::RestoreClip() { T.RestoreClip(); }

} // namespace brimlow
