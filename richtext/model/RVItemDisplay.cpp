// What the item kinds answer and draw for the control that formats and paints their document: sizes
// while formatting, drawing onto the canvas, the mouse.
#include <algorithm>
#include <cmath>

#include "platform/graphics/RVGraphicInterface.h"
#include "richtext/model/CRVFData.h"
#include "platform/graphics/ImageList.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVTabItem.h"

namespace brimlow {

// The base item ---------------------------------------------------------------------------------------

int TCustomRVItemInfo::GetMinWidth(const TRVScreenAndDevice* sad, TCanvas*, const TCustomRVData*) const {
    // Kinds that do not compute a minimum of their own inherit this one: 20 units, converted to
    // the target device through sad.
    return RV_XToDevice(20, sad);
}

// Only the shift and the descent are set here. dli stays as the caller passed it, so a kind with a
// size of its own has to override this and fill in Width and Height.
void TCustomRVItemInfo::OnDocWidthChange(double, TRVDrawLineInfo&, bool, TCanvas&, TCustomRVData&,
                                         const TRVScreenAndDevice*, double& hShift, double& desc, bool, bool, bool) {
    hShift = 0;
    desc = 1;
}

void TCustomRVItemInfo::PaintFullWidth(double, double, double, TCanvas&, TRVTextDrawState, TRVStyle&, const TRectF&,
                                       const TRVDrawLineInfo&, double, double) const {}

void TCustomRVItemInfo::Paint(double, double, TCanvas&, TRVTextDrawState, TRVStyle&, const TRVDrawLineInfo&) const {}

void TCustomRVItemInfo::BuildJumps(double, double, int&, std::vector<TRVJumpInfo>&) {}

// The item's own hint is fetched first and then handed to rvData.GetItemHint before it is shown.
// An empty hint is passed on to ShowItemHint as well. When the root data is not a formatted one,
// nothing is shown. The false result is the same whether or not a hint was shown.
bool TCustomRVItemInfo::MouseMove(TShiftState, double, double, int itemNo, TCustomRVData& rvData) {
    if (rvData.GetOptions().Contains(TRVOption::rvoShowItemHints)) {
        String hint = Hint();
        rvData.GetItemHint(&rvData, itemNo, hint);
        if (auto* formatted = dynamic_cast<TCustomRVFormattedData*>(rvData.GetAbsoluteRootData()))
            formatted->ShowItemHint(hint);
    }
    return false;
}

bool TCustomRVItemInfo::MouseDown(TMouseButton, TShiftState, double, double, int, TCustomRVData&) { return false; }

bool TCustomRVItemInfo::MouseUp(TMouseButton, TShiftState, double, double, int, TCustomRVData&) { return false; }

namespace {

bool Selected(TRVTextDrawState state) { return state.Contains(TRVTextDrawStateFlag::rvtsSelected); }

// The focused control uses the active selection colour, any other the inactive one. The result may
// be clNone, which picture and bullet painting take to mean that no selection mark is drawn.
TColor SelectionFrameColor(const TRVStyle& style, TRVTextDrawState state) {
    return state.Contains(TRVTextDrawStateFlag::rvtsControlFocused) ? style.SelColor() : style.InactiveSelColor();
}

// A one-pixel frame just inside r.
void Frame(TCanvas& canvas, const TRectF& r, TColor color) {
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = color;
    // With a clear brush Rectangle draws the outline alone, so what was painted inside r stays
    // visible. Pen and brush are not restored, so code that draws after Frame must set its own.
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Rectangle(r);
}

} // namespace

// Breaks -----------------------------------------------------------------------------------------------

void TRVBreakItemInfo::OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool, TCanvas&, TCustomRVData&,
                                        const TRVScreenAndDevice* sad, double& hShift, double& desc, bool, bool,
                                        bool) {
    // The item is inset by 5 units on each side and its line has 5 units above and below. If those
    // units convert to 5 pixels, a document width of 600 gives Width 590, Height 11 and a descent
    // of 5. A document narrower than both insets gives width 0, not a negative one.
    const int32_t x5 = RV_XToDevice(5, sad), y5 = RV_YToDevice(5, sad);
    dli.Width = std::max(0.0, docWidth - 2.0 * x5);
    dli.Height = 2.0 * y5 + 1;
    hShift = x5;
    desc = y5;
}

void TRVBreakItemInfo::PaintFullWidth(double left, double right, double top, TCanvas& canvas, TRVTextDrawState state,
                                      TRVStyle& style, const TRectF&, const TRVDrawLineInfo& dli, double, double) const {
    // A break without a colour of its own takes that of text style 0, so it follows the style
    // sheet's text.
    const TColor color = Color == clNone ? style.TextStyles().Items(0).Color() : Color;
    // A LineWidth of zero or less is drawn one pixel thick, so the break stays visible.
    const double lw = std::max<int>(1, LineWidth);
    const double mid = top + dli.Height / 2;
    // The band is centred on the item's height and its top rounded down to a whole pixel, which
    // keeps thin lines sharp. With top 100 and Height 11, mid is 105.5: a width of 1 covers 105 to
    // 106, a width of 3 covers 104 to 107.
    const TRectF band{left, std::floor(mid - lw / 2), right, std::floor(mid - lw / 2) + lw};
    switch (Style) {
    case TRVBreakStyle::rvbsLine:
        canvas.Brush.Style = TBrushStyle::bsSolid;
        canvas.Brush.Color = color;
        canvas.FillRect(band);
        break;
    case TRVBreakStyle::rvbsDotted:
    case TRVBreakStyle::rvbsDashed:
        canvas.Pen.Style = Style == TRVBreakStyle::rvbsDotted ? TPenStyle::psDot : TPenStyle::psDash;
        canvas.Pen.Width = static_cast<int32_t>(lw);
        canvas.Pen.Color = color;
        // A wide pen spreads to both sides of its path, so the line runs through the middle of the
        // band to cover the same rows as a filled one.
        canvas.Line(left, band.Top + lw / 2, right, band.Top + lw / 2);
        break;
    case TRVBreakStyle::rvbsRectangle:
        Frame(canvas, band, color);
        break;
    case TRVBreakStyle::rvbs3d:
        canvas.Pen.Style = TPenStyle::psSolid;
        canvas.Pen.Width = 1;
        // Shadow colour on the top and left edges and face colour on the bottom and right ones
        // make the band look sunken.
        canvas.Pen.Color = clBtnShadow;
        canvas.Line(band.Left, band.Top, band.Right, band.Top);
        canvas.Line(band.Left, band.Top, band.Left, band.Bottom);
        canvas.Pen.Color = clBtnFace;
        canvas.Line(band.Left, band.Bottom, band.Right, band.Bottom);
        canvas.Line(band.Right, band.Top, band.Right, band.Bottom);
        break;
    }
    // The dotted and dashed cases leave a patterned and possibly thick pen behind; it is put back
    // to a plain one for whatever is drawn next.
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Pen.Width = 1;
    if (Selected(state)) {
        TRectF frame = band;
        frame.Inflate(1, 1);
        Frame(canvas, frame, SelectionFrameColor(style, state));
    }
}

// Tabs -------------------------------------------------------------------------------------------------

namespace {

// The tab's resolved text style: rvsDefStyle is the paragraph's default text style (0 when it has
// none).
int TabStyleNo(const TRVTabItemInfo& tab, const TRVStyle& style) {
    if (tab.TextStyleNo != rvsDefStyle) return tab.TextStyleNo;
    const int def = RVParaDefStyleNo(style, tab.ParaNo);
    return def < 0 ? 0 : def;
}

} // namespace

void TRVTabItemInfo::OnDocWidthChange(double, TRVDrawLineInfo& dli, bool, TCanvas& canvas, TCustomRVData& rvData,
                                      const TRVScreenAndDevice*, double& hShift, double& desc, bool, bool,
                                      bool useFormatCanvas) {
    hShift = 0;
    TRVStyle* style = rvData.GetRVStyle();
    if (!style) {
        // Without a style sheet there is no font to measure, so the tab takes up no space at all.
        dli.Width = dli.Height = desc = 0;
        return;
    }
    // The style has to be applied before the metrics are read, because GetTextMetrics measures the
    // font that is currently on the canvas. Height and descent then match text of the same style
    // on the line.
    style->ApplyStyle(canvas, TabStyleNo(*this, *style), rvData.GetBiDiMode(), true, nullptr, false, useFormatCanvas);
    TTextMetric tm;
    style->GraphicInterface().GetTextMetrics(canvas, tm);
    dli.Height = tm.Height;
    dli.Width = 0; // the formatter sets it from the tab stops
    desc = tm.Descent;
}

void TRVTabItemInfo::Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
                           const TRVDrawLineInfo& dli) const {
    const int styleNo = TabStyleNo(*this, style);
    style.ApplyStyle(canvas, styleNo, TRVBiDiMode::rvbdUnspecified, true, nullptr, false, false);
    // This sets the colours for the current state. It must precede the fill, the lines and the
    // leader below, which take their colours from the canvas brush and font.
    style.ApplyStyleColor(canvas, styleNo, state, false, TRVColorMode::rvcmColor);
    const TRectF box{x, y, x + dli.Width, y + dli.Height};
    if (canvas.Brush.Style != TBrushStyle::bsClear) canvas.FillRect(box);
    const TTextMetric tm = canvas.GetTextMetrics();
    // The baseline is measured up from the bottom of the item: with a height of 16 and a descent
    // of 3 it lies at y + 13. The leader text and both font lines are placed from it.
    const double baseline = y + dli.Height - tm.Descent;
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = canvas.Font.Color;
    // A tab has no characters that would carry the font's lines, so underline and strikeout are
    // drawn by hand across its whole width. The strikeout lies a third of the ascent above the
    // baseline.
    if (canvas.Font.Underline) canvas.Line(box.Left, baseline + 1, box.Right, baseline + 1);
    if (canvas.Font.StrikeOut) canvas.Line(box.Left, baseline - tm.Ascent / 3, box.Right, baseline - tm.Ascent / 3);
    if (!Leader.empty()) {
        const TBrushStyle keep = canvas.Brush.Style;
        // The leader is drawn over the background already filled, so its own text background is
        // switched off. Underline is off too, since the line above already spans the tab. Both
        // settings are put back after the loop.
        canvas.Brush.Style = TBrushStyle::bsClear;
        const bool underline = canvas.Font.Underline;
        canvas.Font.Underline = false;
        const double lw = canvas.TextWidth(Leader);
        // A leader of zero width would never advance cx, so it is skipped. Copies start one leader
        // width in and leave at least one width free at the right: in a box from 0 to 50 with a
        // leader 8 wide they start at 8, 16, 24 and 32, as a copy at 40 would end at 48, past the
        // limit of 42.
        if (lw > 0)
            for (double cx = box.Left + lw; cx + lw <= box.Right - lw; cx += lw) canvas.TextOut(cx, baseline, Leader);
        canvas.Font.Underline = underline;
        canvas.Brush.Style = keep;
    }
    if (state.Contains(TRVTextDrawStateFlag::rvtsSpecialCharacters)) {
        // The special character colour is used only if one is set and the tab is not selected.
        // Otherwise the arrow takes the text colour that ApplyStyleColor chose for this state.
        const TColor arrow = style.SpecialCharactersColor() == clNone || Selected(state) ? canvas.Font.Color
                                                                                          : style.SpecialCharactersColor();
        // The arrow is 5 to 10 pixels long and centred on the tab. On a tab 3 wide it is still 5
        // long and so sticks out by 1 on each side.
        const double len = std::clamp(dli.Width, 5.0, 10.0);
        const double cx = (box.Left + box.Right) / 2, cy = y + dli.Height / 2;
        const double x1 = cx - len / 2, x2 = cx + len / 2;
        canvas.Pen.Color = arrow;
        canvas.Line(x1, cy, x2, cy);
        canvas.Line(x2 - 3, cy - 3, x2, cy);
        canvas.Line(x2 - 3, cy + 3, x2, cy);
        canvas.Line(x2 - 3, cy - 3, x2 - 3, cy + 3);
    }
}

// Pictures ---------------------------------------------------------------------------------------------

int TRVGraphicItemInfo::DisplayImageWidth() const {
    // A negative size becomes 0 and a huge one is cut to the limit. Measuring and painting both go
    // through this method and its height counterpart, so the two agree on the size.
    return std::clamp(GetImageWidth(nullptr), 0, kRVMaxDisplayedPictureSide);
}

int TRVGraphicItemInfo::DisplayImageHeight() const {
    return std::clamp(GetImageHeight(nullptr), 0, kRVMaxDisplayedPictureSide);
}

int TRVGraphicItemInfo::GetMinWidth(const TRVScreenAndDevice* sad, TCanvas*, const TCustomRVData*) const {
    // A picture cannot be broken across lines, so its minimum is its full width with the spacing
    // on both sides, by the same formula that OnDocWidthChange uses for Width.
    return RV_XToDevice(DisplayImageWidth() + 2 * Spacing, sad);
}

void TRVGraphicItemInfo::OnDocWidthChange(double, TRVDrawLineInfo& dli, bool, TCanvas&, TCustomRVData&,
                                          const TRVScreenAndDevice* sad, double& hShift, double& desc, bool, bool,
                                          bool) {
    dli.Width = RV_XToDevice(DisplayImageWidth() + 2 * Spacing, sad);
    dli.Height = RV_YToDevice(DisplayImageHeight() + 2 * Spacing, sad);
    hShift = 0;
    desc = 0; // a picture stands on the baseline
}

void TRVGraphicItemInfo::Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
                               const TRVDrawLineInfo&) const {
    const TRectF dest{x + Spacing, y + Spacing, x + Spacing + DisplayImageWidth(), y + Spacing + DisplayImageHeight()};
    // ImageCopy, when there is one, is drawn in place of Image.
    const TGraphic* picture = ImageCopy ? ImageCopy.get() : Image.get();
    // The animator goes first. If it is missing or its Draw returns false, the still picture is
    // drawn instead, so the item does not stay blank for want of a frame.
    if (FAnimator && FAnimator->Draw(canvas, dest)) {
        // the animator drew the current frame
    } else if (picture && !picture->Empty()) {
        if (canvas.CanDrawGraphic(*picture)) {
            canvas.DrawGraphic(*picture, dest);
        } else if (const TGraphic* bad = style.InvalidPicture().Graphic()) {
            // A picture that cannot be read shows the style sheet's stand-in at its own size.
            canvas.DrawGraphic(*bad, TRectF{dest.Left, dest.Top, dest.Left + std::min<double>(bad->Width(), dest.Width()),
                                            dest.Top + std::min<double>(bad->Height(), dest.Height())});
        }
    }
    if (Selected(state)) {
        const TColor color = SelectionFrameColor(style, state);
        if (color != clNone) {
            // Growing dest by the spacing gives back the item's outer box. A 100 by 50 picture
            // with Spacing 2 at (10, 20) has dest from (12, 22) to (112, 72) and a frame from (10,
            // 20) to (114, 74).
            TRectF frame = dest;
            frame.Inflate(Spacing, Spacing);
            Frame(canvas, frame, color);
        }
    }
}

// Bullets and hotspots ---------------------------------------------------------------------------------

void TRVBulletItemInfo::Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
                              const TRVDrawLineInfo&) const {
    const TRectF dest{x + Spacing, y + Spacing, x + Spacing + GetImageWidth(nullptr), y + Spacing + GetImageHeight(nullptr)};
    // The hover state is passed to GetActualImageIndex, which picks the index to draw, so a
    // hotspot can change its image under the mouse. Without a list or an image only the selection
    // mark can appear.
    if (ImageList)
        if (const TBitmap* image = ImageList->Image(GetActualImageIndex(state.Contains(TRVTextDrawStateFlag::rvtsHover))))
            canvas.DrawGraphic(*image, dest);
    if (!Selected(state)) return;
    // Selected: the selection colour blended in at half strength, as a checkerboard of its pixels over
    // the image (every other row for large images).
    const TColor color = SelectionFrameColor(style, state);
    if (color == clNone) return;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = color;
    const int w = GetImageWidth(nullptr), h = GetImageHeight(nullptr);
    // A checkerboard needs a fill for every second pixel, so it is kept for up to 4096 pixels: 16
    // by 16 takes 128 fills. At 100 by 100 it would take 5000, while striping needs 50. The
    // product is taken in 64 bits so that large sides cannot overflow it.
    const bool checker = static_cast<int64_t>(w) * h <= 64 * 64;
    for (int row = 0; row < h; ++row) {
        if (!checker) {
            if (row % 2 == 0) canvas.FillRect(TRectF{dest.Left, dest.Top + row, dest.Right, dest.Top + row + 1});
            continue;
        }
        // Starting at row % 2 shifts each odd row by one pixel: row 0 fills columns 0, 2, 4 and
        // row 1 fills 1, 3, 5.
        for (int col = row % 2; col < w; col += 2)
            canvas.FillRect(TRectF{dest.Left + col, dest.Top + row, dest.Left + col + 1, dest.Top + row + 1});
    }
}

// Nothing hovers over a printed page, so the plain ImageIndex is used here and not
// GetActualImageIndex. The result is null without an image list.
const TBitmap* TRVBulletItemInfo::PrintToBitmap() const { return ImageList ? ImageList->Image(ImageIndex) : nullptr; }

// List markers -----------------------------------------------------------------------------------------

namespace {

// Measuring and painting both select the marker font here, so the drawn text fits the measured
// width. With a known PixelsPerInch the height is derived from the point size: 10 points at 96
// gives -(10 * 96 / 72), about -13.3. The negative sign stands for character height without
// internal leading. Otherwise the font's stored height is used.
void SelectMarkerFont(TCanvas& canvas, const TRVMarkerFont& font, const TRVStyle& style) {
    TCanvasFont& f = canvas.Font;
    f.Name = font.Name();
    f.Width = 0;
    if (style.TextStyles().PixelsPerInch != 0)
        f.SetHeight(-(font.Size() * static_cast<double>(style.TextStyles().PixelsPerInch) / 72.0));
    else
        f.SetHeight(font.Height());
    f.Bold = font.Style().Contains(TFontStyle::fsBold);
    f.Italic = font.Style().Contains(TFontStyle::fsItalic);
    f.Underline = font.Style().Contains(TFontStyle::fsUnderline);
    f.StrikeOut = font.Style().Contains(TFontStyle::fsStrikeOut);
    f.Charset = font.Charset();
    f.Color = font.Color();
    // Extra spacing left on the canvas by earlier text would widen the marker, both in TextWidth
    // and when drawn.
    canvas.CharExtra = 0;
    canvas.SpaceExtra = 0;
}

// Text is whatever is not one of the three picture kinds, so a list type added later counts as
// text until it is named here.
bool IsTextLevel(TRVListType t) {
    return t != TRVListType::rvlstPicture && t != TRVListType::rvlstImageList &&
           t != TRVListType::rvlstImageListCounter;
}

} // namespace

// A Unicode bullet shows the level's format string itself; other text kinds show the marker's
// stored DisplayString.
String TRVMarkerItemInfo::DisplayText(const TRVListLevel& level) const {
    return level.ListType() == TRVListType::rvlstUnicodeBullet ? level.FormatStringW() : DisplayString;
}

void TRVMarkerItemInfo::OnDocWidthChange(double, TRVDrawLineInfo& dli, bool, TCanvas& canvas, TCustomRVData& rvData,
                                         const TRVScreenAndDevice* sad, double& hShift, double& desc, bool, bool,
                                         bool) {
    hShift = 0;
    // The stored measures are cleared before the early return below, so a marker that has lost its
    // level keeps no old width for GetMinWidth to use.
    FWidth = FHeight = FDescent = FOverhang = 0;
    const TRVStyle* style = rvData.GetRVStyle();
    const TRVListLevel* level = style ? GetLevelInfo(style) : nullptr;
    if (!level) {
        dli.Width = dli.Height = desc = 0;
        return;
    }
    double w = 0, h = 0, d = 0;
    if (IsTextLevel(level->ListType())) {
        SelectMarkerFont(canvas, level->Font(), *style);
        const TTextMetric tm = canvas.GetTextMetrics();
        w = canvas.TextWidth(DisplayText(*level));
        h = tm.Height;
        d = tm.Descent;
    } else if (level->ListType() == TRVListType::rvlstPicture) {
        w = RV_XToDevice(level->Picture().Width(), sad);
        h = RV_YToDevice(level->Picture().Height(), sad);
    } else if (level->ImageList()) {
        w = RV_XToDevice(level->ImageList()->Width, sad);
        h = RV_YToDevice(level->ImageList()->Height, sad);
    }
    // The marker's width is split into the parts before and after the marker position. A centred
    // marker 15 wide has 8 before and 7 after, the odd pixel going before.
    double before = 0, after = 0;
    switch (level->MarkerAlignment()) {
    case TRVMarkerAlignment::rvmaLeft: after = w; break;
    case TRVMarkerAlignment::rvmaRight: before = w; break;
    case TRVMarkerAlignment::rvmaCenter:
        after = std::floor(w / 2);
        before = w - after;
        break;
    }
    // r is the distance from the marker position to where the first line's text starts. A shorter
    // marker is padded up to it, so the text begins at its indent; a longer one pushes the text
    // on. With r 24, a left-aligned marker 10 wide takes 24 and one 30 wide takes 30.
    const double r = RV_XToDevice(level->LeftIndent() + level->FirstIndent() - level->MarkerIndent(), sad);
    after = std::max(after, r);
    const bool rtl = rvData.GetParaBiDiMode(ParaNo) == TRVBiDiMode::rvbdRightToLeft;
    FWidth = static_cast<int32_t>(std::lround(before + after));
    FHeight = static_cast<int32_t>(std::lround(h));
    FDescent = static_cast<int32_t>(std::lround(d));
    // The part before the marker position is stored as negative in left-to-right paragraphs and
    // positive in right-to-left ones. GetMinWidth relies on that sign.
    FOverhang = static_cast<int32_t>(std::lround(rtl ? before : -before));
    dli.Width = before + after;
    dli.Height = h;
    desc = d;
}

int TRVMarkerItemInfo::GetMinWidth(const TRVScreenAndDevice* sad, TCanvas*, const TCustomRVData* rvData) const {
    const TRVStyle* style = rvData ? rvData->GetRVStyle() : nullptr;
    const TRVListLevel* level = style ? GetLevelInfo(style) : nullptr;
    if (!level) return 0;
    const int32_t r = RV_XToDevice(level->LeftIndent() + level->FirstIndent() - level->MarkerIndent(), sad);
    // Only a negative overhang is taken off the width, as that part hangs out before the marker
    // position. A right-aligned marker 10 wide with r 24 has FWidth 34 and FOverhang -10, which
    // gives 24. FWidth comes from the last OnDocWidthChange, so before any formatting the result
    // rests on r alone.
    return std::max(FWidth + std::min(FOverhang, 0), r);
}

void TRVMarkerItemInfo::Paint(double x, double y, TCanvas& canvas, TRVTextDrawState state, TRVStyle& style,
                              const TRVDrawLineInfo& dli) const {
    if (ListNo < 0 || Level < 0) return;
    const TRVListLevel* level = GetLevelInfo(&style);
    if (!level) return;
    if (IsTextLevel(level->ListType())) {
        SelectMarkerFont(canvas, level->Font(), style);
        // This must follow SelectMarkerFont, which sets the level's own font colour and would
        // overwrite the disabled one.
        if (state.Contains(TRVTextDrawStateFlag::rvtstControlDisabled) && style.DisabledFontColor() != clNone)
            canvas.Font.Color = style.DisabledFontColor();
        canvas.Brush.Style = TBrushStyle::bsClear;
        const TTextMetric tm = canvas.GetTextMetrics();
        // The text is placed by its baseline, found by going up from the bottom of the item by the
        // descent, as for tabs.
        canvas.TextOut(x, y + dli.Height - tm.Descent, DisplayText(*level));
    } else if (level->ListType() == TRVListType::rvlstPicture && level->Picture().Graphic()) {
        const TGraphic& g = *level->Picture().Graphic();
        canvas.DrawGraphic(g, TRectF{x, y, x + g.Width(), y + g.Height()});
    }
}

} // namespace brimlow
