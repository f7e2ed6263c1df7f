// A canvas that draws nothing and records every call with the settings in force, for tests that check
// what styles, items and the painter draw. Its font metrics are those of the fake text measurer:
// with s the font's size in points, every UTF-16 unit advances s pixels (the font's Width instead when
// it is set), the ascent is 1.6 s, the descent 0.4 s.
#pragma once

#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"

namespace brimlow::testing {

struct TRecordedCall {
    enum Kind { FillRect, Line, Rectangle, TextOut, DrawGraphic, IntersectClip, RestoreClip, Polyline, Polygon, Ellipse };
    Kind What;
    TRectF Rect;                       // FillRect, Rectangle, DrawGraphic, IntersectClip, Ellipse
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // Line; TextOut: X1, Y1 the baseline start
    String Text;
    const TGraphic* Graphic = nullptr; // DrawGraphic: the picture, valid during the call only
    int32_t GraphicWidth = 0, GraphicHeight = 0;
    std::vector<TPointF> Points;       // Polyline, Polygon
    TCanvasFont Font;
    TCanvasBrush Brush;
    TCanvasPen Pen;
    double CharExtra = 0, SpaceExtra = 0;
    uint32_t TextAlign = 0;
};

class TRecordingCanvas : public TCanvas {
public:
    std::vector<TRecordedCall> Calls;

    // The calls of one kind, in order.
    std::vector<TRecordedCall> Of(TRecordedCall::Kind kind) const {
        std::vector<TRecordedCall> out;
        for (const TRecordedCall& c : Calls)
            if (c.What == kind) out.push_back(c);
        return out;
    }

    TTextMetric GetTextMetrics() override {
        const double s = Font.Size;
        TTextMetric tm;
        tm.Ascent = 1.6 * s;
        tm.Descent = 0.4 * s;
        tm.Height = 2 * s;
        tm.AveCharWidth = s;
        return tm;
    }
    double TextWidth(StringView text) override {
        const double advance = (Font.Width > 0 ? Font.Width : Font.Size) + CharExtra;
        double w = 0;
        for (char16_t ch : text) w += advance + (ch == u' ' ? SpaceExtra : 0);
        return w;
    }
    void FillRect(const TRectF& r) override { Record(TRecordedCall::FillRect).Rect = r; }
    void Line(double x1, double y1, double x2, double y2) override {
        TRecordedCall& c = Record(TRecordedCall::Line);
        c.X1 = x1;
        c.Y1 = y1;
        c.X2 = x2;
        c.Y2 = y2;
    }
    void Rectangle(const TRectF& r) override { Record(TRecordedCall::Rectangle).Rect = r; }
    void TextOut(double x, double y, StringView text) override {
        TRecordedCall& c = Record(TRecordedCall::TextOut);
        c.X1 = x;
        c.Y1 = y;
        c.Text = String(text);
    }
    void DrawGraphic(const TGraphic& graphic, const TRectF& dest) override {
        TRecordedCall& c = Record(TRecordedCall::DrawGraphic);
        c.Graphic = &graphic;
        c.GraphicWidth = graphic.Width();
        c.GraphicHeight = graphic.Height();
        c.Rect = dest;
    }
    void Polyline(std::span<const TPointF> points) override {
        Record(TRecordedCall::Polyline).Points.assign(points.begin(), points.end());
    }
    void Polygon(std::span<const TPointF> points) override {
        Record(TRecordedCall::Polygon).Points.assign(points.begin(), points.end());
    }
    void Ellipse(const TRectF& r) override { Record(TRecordedCall::Ellipse).Rect = r; }
    void IntersectClip(const TRectF& r) override { Record(TRecordedCall::IntersectClip).Rect = r; }
    void RestoreClip() override { Record(TRecordedCall::RestoreClip); }

private:
    TRecordedCall& Record(TRecordedCall::Kind kind) {
        TRecordedCall c;
        c.What = kind;
        c.Font = Font;
        c.Brush = Brush;
        c.Pen = Pen;
        c.CharExtra = CharExtra;
        c.SpaceExtra = SpaceExtra;
        c.TextAlign = TextAlign;
        Calls.push_back(std::move(c));
        return Calls.back();
    }
};

} // namespace brimlow::testing
