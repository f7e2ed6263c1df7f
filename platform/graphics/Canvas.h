// The drawing surface that documents, items and styles paint on, without any window system: a canvas
// keeps the current font, brush and pen (set by the caller, as on the platform's canvases) and draws
// text, lines, rectangles and pictures with them. The Qt layer draws onto a QPainter; tests record the
// calls; the layout measures through a canvas that draws nothing.
//
// Units are logical pixels at 96 per inch; coordinates are fractional (text advances are).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/core/Color.h"
#include "platform/core/String.h"

namespace brimlow {

class TGraphic;

struct TRectF {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(double x, double y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool Intersects(const TRectF& r) const {
        return r.Left < Right && Left < r.Right && r.Top < Bottom && Top < r.Bottom;
    }
    // Grows every side outward by d (inward for a negative d).
    void Inflate(double dx, double dy) { Left -= dx; Top -= dy; Right += dx; Bottom += dy; }
    void Offset(double dx, double dy) { Left += dx; Right += dx; Top += dy; Bottom += dy; }
    friend bool operator==(const TRectF&, const TRectF&) = default;
};

struct TPointF {
    double X = 0, Y = 0;
    friend bool operator==(const TPointF&, const TPointF&) = default;
};

enum class TBrushStyle : uint8_t { bsSolid, bsClear };
// psInsideFrame draws like psSolid; the frame lies inside the rectangle it outlines.
enum class TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// A font as the canvas uses it. Size is in points at PixelsPerInch; Width is the average character
// width of a horizontally scaled font (0: the font's own proportions).
struct TCanvasFont {
    String Name = u"Arial";
    double Size = 10;
    int32_t PixelsPerInch = 96;
    double Width = 0;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    uint8_t Charset = 1;
    TColor Color = clWindowText;

    // The character height in pixels, negative as the platform writes it.
    double Height() const { return -Size * PixelsPerInch / 72.0; }
    // A negative value is a character height, a positive one a cell height (taken as the same size).
    void SetHeight(double h) { Size = (h < 0 ? -h : h) * 72.0 / (PixelsPerInch > 0 ? PixelsPerInch : 96); }
    // The em size in pixels.
    double PixelSize() const { return Size * PixelsPerInch / 72.0; }
    friend bool operator==(const TCanvasFont&, const TCanvasFont&) = default;
};

struct TCanvasBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    friend bool operator==(const TCanvasBrush&, const TCanvasBrush&) = default;
};

struct TCanvasPen {
    TColor Color = clBlack;
    int32_t Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    friend bool operator==(const TCanvasPen&, const TCanvasPen&) = default;
};

// Metrics of the current font, in pixels.
struct TTextMetric {
    double Height = 0;          // Ascent + Descent
    double Ascent = 0;
    double Descent = 0;
    double InternalLeading = 0;
    double ExternalLeading = 0;
    double AveCharWidth = 0;
};

// The platform's logical font record.
struct TLogFont {
    int32_t Height = 0; // negative: character height in pixels
    int32_t Width = 0;  // average character width; 0: the font's own
    int32_t Escapement = 0, Orientation = 0;
    int32_t Weight = 0; // 400 normal, 700 bold
    bool Italic = false, Underline = false, StrikeOut = false;
    uint8_t CharSet = 0, OutPrecision = 0, ClipPrecision = 0, Quality = 0, PitchAndFamily = 0;
    String FaceName;
    friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

// Text alignment flag: right-to-left reading order.
inline constexpr uint32_t TA_RTLREADING = 256;

class TCanvas {
public:
    TCanvas() = default;
    virtual ~TCanvas() = default;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TCanvasFont Font;
    TCanvasBrush Brush;
    TCanvasPen Pen;
    // Text alignment flags and the extra spacing added after each character (both set through the
    // graphic interface), and the extra width given to each space (justified lines).
    uint32_t TextAlign = 0;
    double CharExtra = 0;
    double SpaceExtra = 0;

    // Makes lf the current font.
    virtual void SelectLogFont(const TLogFont& lf);

    // Metrics of the current font.
    virtual TTextMetric GetTextMetrics() = 0;
    // Width of text in the current font (CharExtra and SpaceExtra included).
    virtual double TextWidth(StringView text) = 0;

    // Fills r with the brush (nothing for a clear brush).
    virtual void FillRect(const TRectF& r) = 0;
    // A line from (x1, y1) to (x2, y2) with the pen, centred on that path.
    virtual void Line(double x1, double y1, double x2, double y2) = 0;
    // The outline of r with the pen (inside r) and its inside with the brush.
    virtual void Rectangle(const TRectF& r) = 0;
    // An open path through the points with the pen (by default, one Line per segment).
    virtual void Polyline(std::span<const TPointF> points);
    // A closed figure: its inside (alternate filling) with the brush, its outline with the pen, centred
    // on the path. The default draws the outline only.
    virtual void Polygon(std::span<const TPointF> points);
    // The ellipse inscribed in r: inside with the brush, outline with the pen. The default draws a
    // polygon of 64 sides.
    virtual void Ellipse(const TRectF& r);
    // Text whose baseline starts at (x, y), in the current font and colour; the background behind the
    // text is filled with the brush unless it is clear.
    virtual void TextOut(double x, double y, StringView text) = 0;
    // A picture scaled into dest (an unreadable picture draws nothing; the caller chooses a stand-in).
    virtual void DrawGraphic(const TGraphic& graphic, const TRectF& dest) = 0;
    // True when the picture can be drawn (it decodes).
    virtual bool CanDrawGraphic(const TGraphic& graphic) { (void)graphic; return true; }
    // Restricts drawing to r (in canvas coordinates) until RestoreClip; calls nest.
    virtual void IntersectClip(const TRectF& r) = 0;
    virtual void RestoreClip() = 0;
};

// RGB of a colour for drawing: system colours resolved through the fixed table, clNone as black.
inline int32_t CanvasRGB(TColor c) { return c == clNone ? 0 : ColorToRGB(c); }

} // namespace brimlow
