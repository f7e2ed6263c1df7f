/*
 * Turns the canvas calls of the document into QPainter calls, taking pen, brush, font and spacing
 * from the canvas fields anew at each call. Text is measured and drawn through the same measurer,
 * and pictures come from the cache already decoded where possible. Clipping uses the painter's own
 * stack of saved states, so IntersectClip and RestoreClip must come in pairs.
 */
#include "richtext/controls/qt/RVQtCanvas.h"

#include "richtext/controls/core/RVFormatCanvas.h"

namespace brimlow {

QColor RVQColor(TColor c) {
    const int32_t rgb = CanvasRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TRVQtCanvas::TRVQtCanvas(QPainter& painter, TRVQtTextMeasurer& measurer, TRVPictureCache& pictures)
    : FPainter(painter), FMeasurer(measurer), FPictures(pictures) {}

// Height leaves out the leading; the measurer keeps LineHeight at least ascent plus descent, so
// ExternalLeading does not go negative.
TTextMetric TRVQtCanvas::GetTextMetrics() {
    const TRVFontMetrics m = FMeasurer.Metrics(Font);
    TTextMetric tm;
    tm.Ascent = m.Ascent;
    tm.Descent = m.Descent;
    tm.Height = m.Ascent + m.Descent;
    tm.ExternalLeading = m.LineHeight - tm.Height;
    tm.AveCharWidth = m.AveCharWidth;
    return tm;
}

double TRVQtCanvas::TextWidth(StringView text) {
    return RVMeasureText(FMeasurer, Font, text, CharExtra, SpaceExtra, FScratch);
}

void TRVQtCanvas::FillRect(const TRectF& r) {
    if (Brush.Style == TBrushStyle::bsClear || Brush.Color == clNone) return;
    FPainter.fillRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), RVQColor(Brush.Color));
}

QPen TRVQtCanvas::MakePen() const {
    if (Pen.Style == TPenStyle::psClear) return QPen(Qt::NoPen);
    QPen pen(RVQColor(Pen.Color));
    pen.setWidthF(std::max(1, Pen.Width));
    // Qt's default square cap would run past both end points by half the pen's width.
    pen.setCapStyle(Qt::FlatCap);
    switch (Pen.Style) {
    case TPenStyle::psDash: pen.setStyle(Qt::DashLine); break;
    case TPenStyle::psDot: pen.setStyle(Qt::DotLine); break;
    case TPenStyle::psDashDot: pen.setStyle(Qt::DashDotLine); break;
    case TPenStyle::psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    return pen;
}

// With a pen 1 wide, a horizontal line at y = 10 is drawn at 10.5 and covers 10 to 11; a pen 2
// wide is not shifted and covers 9 to 11.
void TRVQtCanvas::Line(double x1, double y1, double x2, double y2) {
    if (Pen.Style == TPenStyle::psClear) return;
    FPainter.setPen(MakePen());
    // Lines sit on pixel centres, so a one-pixel line covers one row of pixels.
    const double off = (std::max(1, Pen.Width) % 2) ? 0.5 : 0;
    FPainter.drawLine(QPointF(x1 + off, y1 + off), QPointF(x2 + off, y2 + off));
}

// The frame is inset by half the pen so that it stays inside r: for 0 to 10 and a pen 2 wide, the
// path runs from 1 to 9 and the ink from 0 to 10.
void TRVQtCanvas::Rectangle(const TRectF& r) {
    FillRect(r);
    if (Pen.Style == TPenStyle::psClear) return;
    FPainter.setPen(MakePen());
    FPainter.setBrush(Qt::NoBrush);
    const double w = std::max(1, Pen.Width);
    FPainter.drawRect(QRectF(r.Left + w / 2, r.Top + w / 2, r.Width() - w, r.Height() - w));
}

// y is the baseline. The background goes down first, from the ascent above it to the descent
// below, or it would cover the characters.
void TRVQtCanvas::TextOut(double x, double y, StringView text) {
    if (text.empty()) return;
    QFont f = FMeasurer.QtFont(Font, FPainter.device() ? FPainter.device()->logicalDpiY() : 96);
    if (CharExtra != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, CharExtra);
    if (SpaceExtra != 0) f.setWordSpacing(SpaceExtra);
    if (Brush.Style != TBrushStyle::bsClear && Brush.Color != clNone) {
        const TTextMetric tm = GetTextMetrics();
        FPainter.fillRect(QRectF(x, y - tm.Ascent, TextWidth(text), tm.Height), RVQColor(Brush.Color));
    }
    FPainter.setFont(f);
    FPainter.setPen(RVQColor(Font.Color));
    // Measuring makes the same conversion for symbol fonts, so the widths belong to the characters
    // drawn here.
    const String shown = FMeasurer.ShownText(Font, text);
    // Right-to-left reading order: the text still starts at x, its characters run from its right end.
    const Qt::LayoutDirection direction = FPainter.layoutDirection();
    FPainter.setLayoutDirection((TextAlign & TA_RTLREADING) ? Qt::RightToLeft : Qt::LeftToRight);
    FPainter.drawText(QPointF(x, y),
                      QString(reinterpret_cast<const QChar*>(shown.data()), static_cast<qsizetype>(shown.size())));
    // Put back because the painter is shared with other drawing.
    FPainter.setLayoutDirection(direction);
}

// This decodes the picture if need be, and the result stays cached for a DrawGraphic that follows.
bool TRVQtCanvas::CanDrawGraphic(const TGraphic& graphic) { return !FPictures.Image(graphic).isNull(); }

void TRVQtCanvas::DrawGraphic(const TGraphic& graphic, const TRectF& dest) {
    const QImage& image = FPictures.Image(graphic);
    if (image.isNull() || dest.IsEmpty()) return;
    FPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    FPainter.drawImage(QRectF(dest.Left, dest.Top, dest.Width(), dest.Height()), image);
}

// save() keeps the whole painter state, so RestoreClip also brings back the pen, font and render
// hints of this moment.
void TRVQtCanvas::IntersectClip(const TRectF& r) {
    FPainter.save();
    FPainter.setClipRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
}

void TRVQtCanvas::RestoreClip() { FPainter.restore(); }

} // namespace brimlow
