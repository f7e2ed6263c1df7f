/*
 * Supplies default drawing that reduces figures to the pure virtual Line: Ellipse builds points
 * for Polygon, which calls Polyline and then closes the figure. These calls are virtual, so
 * overriding one step also changes the steps that use it.
 */
#include "platform/graphics/Canvas.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace brimlow {

// A zero height or empty face name keeps the current value. At 96 pixels per inch a height of -16
// becomes 12 points.
void TCanvas::SelectLogFont(const TLogFont& lf) {
    if (lf.Height != 0) Font.SetHeight(lf.Height);
    Font.Width = lf.Width > 0 ? lf.Width : 0;
    Font.Bold = lf.Weight >= 600;
    Font.Italic = lf.Italic;
    Font.Underline = lf.Underline;
    Font.StrikeOut = lf.StrikeOut;
    Font.Charset = lf.CharSet;
    if (!lf.FaceName.empty()) Font.Name = lf.FaceName;
}

void TCanvas::Polyline(std::span<const TPointF> points) {
    for (size_t i = 1; i < points.size(); ++i) Line(points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y);
}

void TCanvas::Polygon(std::span<const TPointF> points) {
    // back() and front() need a non-empty span.
    if (points.size() < 2) return;
    Polyline(points);
    Line(points.back().X, points.back().Y, points.front().X, points.front().Y);
}

void TCanvas::Ellipse(const TRectF& r) {
    constexpr int kSides = 64;
    std::vector<TPointF> points(kSides);
    const double cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    for (int i = 0; i < kSides; ++i) {
        const double a = 2 * std::numbers::pi * i / kSides;
        points[i] = {cx + r.Width() / 2 * std::cos(a), cy + r.Height() / 2 * std::sin(a)};
    }
    Polygon(points);
}

} // namespace brimlow
