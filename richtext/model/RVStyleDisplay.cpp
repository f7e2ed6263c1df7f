// The style sheet's display operations: styles to canvas settings, tab positions, paragraph borders
// and backgrounds.
#include "richtext/model/RVStyleDisplay.h"

#include <algorithm>
#include <cmath>

#include "platform/core/MathUtil.h"
#include "platform/graphics/RVGraphicInterface.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

// A null sad, equal resolutions or a screen resolution of zero or less leaves x unchanged, which
// also keeps a zero divisor away from MulDiv. Otherwise x is scaled by device over screen: 48 at
// 96 ppi becomes 300 at 600 ppi.
int32_t RV_XToDevice(int32_t x, const TRVScreenAndDevice* sad) {
    if (!sad || sad->ppixScreen == sad->ppixDevice || sad->ppixScreen <= 0) return x;
    return MulDiv(x, sad->ppixDevice, sad->ppixScreen);
}

// Uses the vertical pair of resolutions, so a device with different resolutions across and down
// scales each axis by its own ratio.
int32_t RV_YToDevice(int32_t y, const TRVScreenAndDevice* sad) {
    if (!sad || sad->ppiyScreen == sad->ppiyDevice || sad->ppiyScreen <= 0) return y;
    return MulDiv(y, sad->ppiyDevice, sad->ppiyScreen);
}

// Gives the listed system colours fixed values, so printed output does not follow the colour
// scheme of the screen. clNone and clDefault are markers rather than colours and must be returned
// before ColorToRGB turns them into a real one.
TColor RVPrinterColor(TColor c) {
    if (c == clScrollBar || c == clBtnFace) return 0xC0C0C0;
    if (c == clWindow || c == clBtnHighlight) return 0xFFFFFF;
    if (c == clWindowText) return 0x000000;
    if (c == clBtnShadow) return 0x808080;
    if (c == clNone || c == clDefault) return c;
    return ColorToRGB(c);
}

// Weighs the channels by how bright they look to the eye. The weights add up to 1, so the result
// runs from 0 to 255: pure green gives 0.59 * 255 = 150.45, rounded to 150.
int RVColorBrightness(TColor c) {
    const int32_t rgb = ColorToRGB(c);
    const double l = 0.3 * GetRValue(rgb) + 0.59 * GetGValue(rgb) + 0.11 * GetBValue(rgb);
    return std::min<int>(255, static_cast<int>(std::lround(l)));
}

TColor RVGrayColor(TColor c) {
    const auto l = static_cast<uint8_t>(RVColorBrightness(c));
    return RGBColor(l, l, l);
}

// The two black-and-white modes fall to the default and give clBlack even for clNone, so a caller
// that may hold clNone must test for it first, as TRVBackgroundRect::Draw does. Grey scale keeps
// clNone, because RVGrayColor would turn it into a visible grey.
TColor RVColorForMode(TColor c, TRVColorMode mode) {
    switch (mode) {
    case TRVColorMode::rvcmColor: return c;
    case TRVColorMode::rvcmPrinterColor: return RVPrinterColor(c);
    case TRVColorMode::rvcmGrayScale: return c == clNone ? c : RVGrayColor(RVPrinterColor(c));
    default: return clBlack;
    }
}

// Text styles ------------------------------------------------------------------------------------------

int32_t TCustomRVFontInfo::CollectionPixelsPerInch() const {
    // A style outside a TFontInfos collection gets 0, which the callers read as "no resolution of
    // its own" and then use that of the canvas.
    if (const auto* infos = dynamic_cast<const TFontInfos*>(Collection())) return infos->PixelsPerInch;
    return 0;
}

// Fills logFont from the style alone and does not touch the canvas. The resolution is chosen in
// order: the formatting scale, then the collection's own value if allowed and not 0, then the
// canvas font's.
void TCustomRVFontInfo::AssignToLogFont(TLogFont& logFont, const TCanvas& canvas, bool canUseCustomPPI,
                                        bool excludeUnderline, bool toFormatCanvas) const {
    logFont = TLogFont{};
    int32_t ppi = canvas.Font.PixelsPerInch;
    if (toFormatCanvas)
        ppi = 96 * kRVFormatScale;
    else if (canUseCustomPPI && CollectionPixelsPerInch() != 0)
        ppi = CollectionPixelsPerInch();
    // A negative height asks for the character height rather than the cell height. 12 pt at 96 ppi
    // gives -16; 10 pt gives 13.33, rounded to -13.
    logFont.Height = -static_cast<int32_t>(std::lround(static_cast<double>(Size()) * ppi / 72.0));
    logFont.Weight = Style().Contains(TFontStyle::fsBold) ? 700 : 400;
    logFont.Italic = Style().Contains(TFontStyle::fsItalic);
    logFont.StrikeOut = Style().Contains(TFontStyle::fsStrikeOut);
    logFont.Underline = !excludeUnderline && Style().Contains(TFontStyle::fsUnderline);
    logFont.CharSet = Charset();
    logFont.FaceName = FontName();
}

namespace {

// The height of sub- and superscript text: given by the caller, else two thirds of the font's
// character height (our measurers have no outline metrics).
double ScriptHeight(const TCanvas& canvas, const TRVExtraFontInfo* extraFontInfo) {
    // Without extraFontInfo the result comes from the font now in the canvas, so the full-size
    // font must be set before this call. The sign is dropped because the callers negate the result
    // themselves.
    if (extraFontInfo) return extraFontInfo->ScriptHeight;
    return std::fabs(2.0 / 3.0 * canvas.Font.Height());
}

bool IsScript(TRVSubSuperScriptType t) { return t != TRVSubSuperScriptType::rvsssNormal; }

} // namespace

// Sets font, character spacing and reading direction; colours are left to ApplyColor. A character
// scale other than 100 goes through a log font, since the scaled width can only be worked out
// after measuring the unscaled font; otherwise the canvas font's properties are enough.
void TCustomRVFontInfo::Apply(TCanvas& canvas, TRVBiDiMode defBiDiMode, bool canUseCustomPPI,
                              const TRVExtraFontInfo* extraFontInfo, bool ignoreSubSuperScript, bool toFormatCanvas,
                              TRVGraphicInterface& graphicInterface) const {
    const bool script = !ignoreSubSuperScript && IsScript(SubSuperScriptType());
    if (CharScale() != 100) {
        TLogFont lf;
        AssignToLogFont(lf, canvas, canUseCustomPPI, true, toFormatCanvas);
        // Selected at full size first, because both ScriptHeight and the width measurement below
        // read the canvas.
        graphicInterface.SetLogFont(canvas, lf);
        if (script) {
            lf.Height = -static_cast<int32_t>(std::lround(ScriptHeight(canvas, extraFontInfo)));
            graphicInterface.SetLogFont(canvas, lf);
        }
        // Measures the font at its final height, after any script reduction, so the width is
        // scaled from the right base. If the metrics are not available, the width of "x" stands in
        // for the average.
        TTextMetric tm;
        double avg = 0;
        if (graphicInterface.GetTextMetrics(canvas, tm))
            avg = tm.AveCharWidth;
        else
            avg = graphicInterface.TextWidth(canvas, u"x");
        // The division drops the fraction: an average of 7 at a scale of 150 gives 1050 / 100 =
        // 10.
        lf.Width = static_cast<int32_t>(static_cast<int64_t>(std::lround(avg)) * CharScale() / 100);
        graphicInterface.SetLogFont(canvas, lf);
    } else {
        TCanvasFont& f = canvas.Font;
        f.Bold = Style().Contains(TFontStyle::fsBold);
        f.Italic = Style().Contains(TFontStyle::fsItalic);
        f.Underline = Style().Contains(TFontStyle::fsUnderline);
        f.StrikeOut = Style().Contains(TFontStyle::fsStrikeOut);
        // Clears a width that earlier use of the canvas may have left, so the font gets its
        // natural proportions.
        f.Width = 0;
        // Heights stay fractional: at a formatting scale of 1 rounding them would change the size.
        if (toFormatCanvas)
            f.SetHeight(-(Size() * 96.0 * kRVFormatScale / 72.0));
        else if (canUseCustomPPI && CollectionPixelsPerInch() != 0)
            f.SetHeight(-(Size() * static_cast<double>(CollectionPixelsPerInch()) / 72.0));
        else
            f.Size = Size();
        f.Name = FontName();
        f.Charset = Charset();
        // Must follow the height set above, since ScriptHeight may take two thirds of it: a height
        // of -16 becomes about -10.67.
        if (script) f.SetHeight(-ScriptHeight(canvas, extraFontInfo));
    }
    ApplyBiDiMode(canvas, defBiDiMode, toFormatCanvas, graphicInterface);
}

// The style's own mode wins, and defBiDiMode counts only when the style leaves it unspecified. An
// explicit direction sets the extra spacing to 0; CharSpacing is used only when both are
// unspecified, and the canvas then keeps its text alignment.
void TCustomRVFontInfo::ApplyBiDiMode(TCanvas& canvas, TRVBiDiMode defBiDiMode, bool toFormatCanvas,
                                      TRVGraphicInterface& graphicInterface) const {
    const TRVBiDiMode mode = BiDiMode() == TRVBiDiMode::rvbdUnspecified ? defBiDiMode : BiDiMode();
    switch (mode) {
    case TRVBiDiMode::rvbdLeftToRight:
        graphicInterface.SetTextCharacterExtra(canvas, 0);
        graphicInterface.SetTextAlign(canvas, 0);
        break;
    case TRVBiDiMode::rvbdRightToLeft:
        graphicInterface.SetTextCharacterExtra(canvas, 0);
        graphicInterface.SetTextAlign(canvas, TA_RTLREADING);
        break;
    case TRVBiDiMode::rvbdUnspecified:
        // On a formatting canvas the font is enlarged by kRVFormatScale, so the spacing must grow
        // by the same factor to keep its proportion.
        graphicInterface.SetTextCharacterExtra(canvas,
                                               static_cast<double>(CharSpacing()) * (toFormatCanvas ? kRVFormatScale : 1));
        break;
    }
}

// The states are tested by priority: selection, then hover, then printing, then plain display.
// Hence colorMode has no effect on selected or hovered text, and the disabled colour is not used
// for selected or printed text.
void TCustomRVFontInfo::ApplyColor(TCanvas& canvas, const TRVStyle& rvStyle, TRVTextDrawState drawState, bool printing,
                                   TRVColorMode colorMode) const {
    using S = TRVTextDrawStateFlag;
    const bool disabled = drawState.Contains(S::rvtstControlDisabled) && rvStyle.DisabledFontColor() != clNone;
    // Stands before the branches, so hovered text that is also selected gets its underline too. It
    // is only switched on here, never off.
    if (drawState.Contains(S::rvtsHover) && HoverEffects().Contains(TRVHoverEffect::rvheUnderline))
        canvas.Font.Underline = true;
    if (drawState.Contains(S::rvtsSelected)) {
        canvas.Brush.Style = TBrushStyle::bsSolid;
        const bool focused = drawState.Contains(S::rvtsControlFocused);
        canvas.Brush.Color = focused ? rvStyle.SelColor() : rvStyle.InactiveSelColor();
        const TColor text = focused ? rvStyle.SelTextColor() : rvStyle.InactiveSelTextColor();
        // clNone as the selection's text colour means that the text keeps its own colour on the
        // selection background.
        canvas.Font.Color = text == clNone ? Color() : text;
    } else if (drawState.Contains(S::rvtsHover)) {
        if (disabled) {
            canvas.Font.Color = rvStyle.DisabledFontColor();
        } else {
            // The hover colour is looked up in the style, then in the style sheet; if both are
            // clNone, the normal text colour stays.
            TColor hover = HoverColor() != clNone ? HoverColor() : rvStyle.HoverColor();
            canvas.Font.Color = hover == clNone ? Color() : hover;
        }
        canvas.Brush.Color = HoverBackColor();
    } else if (printing) {
        switch (colorMode) {
        case TRVColorMode::rvcmColor:
            canvas.Font.Color = Color();
            canvas.Brush.Color = BackColor();
            break;
        case TRVColorMode::rvcmPrinterColor:
            canvas.Font.Color = RVPrinterColor(Color());
            canvas.Brush.Color = RVPrinterColor(BackColor());
            break;
        case TRVColorMode::rvcmGrayScale:
            canvas.Font.Color = RVGrayColor(RVPrinterColor(Color()));
            // clNone is tested first so that text without a background does not get a grey one.
            canvas.Brush.Color = BackColor() == clNone ? clNone : RVGrayColor(RVPrinterColor(BackColor()));
            break;
        case TRVColorMode::rvcmBlackAndWhite:
            if (BackColor() != clNone) {
                // The darker of the two becomes black and the other white. A yellow background
                // (227) behind navy text (14) gives black on white. Equal brightness counts as a
                // dark background, so the text still differs from what is behind it.
                const bool darkBack = RVColorBrightness(RVPrinterColor(BackColor())) <=
                                      RVColorBrightness(RVPrinterColor(Color()));
                canvas.Brush.Color = darkBack ? clBlack : clWhite;
                canvas.Font.Color = darkBack ? clWhite : clBlack;
            } else {
                canvas.Brush.Color = clNone;
                // Without a background only text that is exactly white stays white; any other
                // colour turns black.
                canvas.Font.Color = ColorToRGB(RVPrinterColor(Color())) == 0xFFFFFF ? clWhite : clBlack;
            }
            break;
        case TRVColorMode::rvcmBlackOnWhite:
            canvas.Font.Color = clBlack;
            canvas.Brush.Color = clNone;
            break;
        }
    } else {
        canvas.Font.Color = disabled ? rvStyle.DisabledFontColor() : Color();
        canvas.Brush.Color = BackColor();
    }
    // Derived from the final colour for all the branches above, so clNone as a background gives a
    // clear brush, even where the selection branch has set a solid one.
    canvas.Brush.Style = canvas.Brush.Color != clNone ? TBrushStyle::bsSolid : TBrushStyle::bsClear;
}

// The style sheet ----------------------------------------------------------------------------------------

void TRVStyle::CreateGraphicInterface() {
    // The handler may supply its own interface; if it leaves gi empty, the default one is used, so
    // the pointer that ApplyStyle dereferences is not null after this call. The previous interface
    // is replaced only after the handler has returned.
    std::unique_ptr<TRVGraphicInterface> gi;
    if (OnCreateGraphicInterface) OnCreateGraphicInterface(*this, gi);
    if (!gi) gi = std::make_unique<TRVGraphicInterface>();
    FGraphicInterface = std::move(gi);
}

// A handler that clears doDefault takes over the whole font setup, and OnAfterApplyStyle is then
// not called. A styleNo out of range applies the collection's invalid style.
void TRVStyle::ApplyStyle(TCanvas& canvas, int styleNo, TRVBiDiMode defBiDiMode, bool canUseCustomPPI,
                          const TRVExtraFontInfo* extraFontInfo, bool ignoreSubSuperScript, bool toFormatCanvas) {
    bool doDefault = true;
    if (OnApplyStyle) OnApplyStyle(*this, canvas, styleNo, doDefault);
    if (doDefault) {
        TextStyles().Items(styleNo).Apply(canvas, defBiDiMode, canUseCustomPPI, extraFontInfo, ignoreSubSuperScript,
                                          toFormatCanvas, *FGraphicInterface);
        if (OnAfterApplyStyle) OnAfterApplyStyle(*this, canvas, styleNo);
    } else if (toFormatCanvas) {
        // The handler is not told about the formatting scale, so the height it has left in the
        // canvas is enlarged here.
        canvas.Font.SetHeight(canvas.Font.Height() * kRVFormatScale);
    }
}

// The handler gets the draw state but neither printing nor colorMode; those reach only the default
// colouring.
void TRVStyle::ApplyStyleColor(TCanvas& canvas, int styleNo, TRVTextDrawState drawState, bool printing,
                               TRVColorMode colorMode) {
    bool doDefault = true;
    if (OnApplyStyleColor) OnApplyStyleColor(*this, canvas, styleNo, drawState, doDefault);
    if (doDefault) TextStyles().Items(styleNo).ApplyColor(canvas, *this, drawState, printing, colorMode);
}

// Finds the first stop to the right of x: a tab of the paragraph, the indent acting as a stop, or
// a multiple of the default tab width. The tabs must be in ascending order, since the first one
// beyond x is taken. Stops from the indent or the default width have no leader and are
// left-aligned.
void TRVStyle::GetNextTab(int paraNo, double x, const TRVScreenAndDevice& sad, double& position, String& leader,
                          TRVTabAlign& align, TRVBiDiMode defBiDiMode, double leftIndent, double rightIndent) const {
    // Reading a style may create the shared invalid style (a cache), hence the cast.
    const TParaInfo& para = const_cast<TRVStyle*>(this)->ParaStyles().Items(paraNo);
    const TRVBiDiMode mode = defBiDiMode == TRVBiDiMode::rvbdUnspecified ? para.BiDiMode() : defBiDiMode;
    const bool rtl = mode == TRVBiDiMode::rvbdRightToLeft;
    x -= sad.LeftMargin;
    // For right-to-left text the origin moves so that an x at the left margin plus leftIndent
    // becomes rightIndent. The value of shift undoes this in each returned position.
    if (rtl) x += rightIndent - leftIndent;
    const double indent = rtl ? rightIndent : leftIndent;
    const double shift = rtl ? -rightIndent + leftIndent : 0;
    leader.clear();
    align = TRVTabAlign::rvtaLeft;
    const TRVTabInfos& tabs = para.Tabs();
    for (int i = 0; i < tabs.Count(); ++i) {
        const TRVTabInfo& tab = tabs.Items(i);
        const double p = RV_XToDevice(tab.Position(), &sad);
        // The indent comes first if it lies between x and this tab: with x = 10, an indent of 30
        // and a tab at 50, the result is 30. If the tab is exactly at the indent, the tab wins and
        // brings its leader and alignment.
        if (indent > x && indent < p) {
            position = indent + sad.LeftMargin + shift;
            return;
        }
        if (p > x) {
            position = p + sad.LeftMargin + shift;
            leader = tab.Leader();
            align = tab.Align();
            return;
        }
    }
    // Reached only when no tab lies beyond x; the indent can still be the next stop.
    if (indent > x &&
        (tabs.Count() == 0 || RV_XToDevice(tabs.Items(tabs.Count() - 1).Position(), &sad) < indent)) {
        position = indent + sad.LeftMargin + shift;
        return;
    }
    // At least 1, so that the division below cannot be by zero.
    const double w = std::max(1, RV_XToDevice(DefTabWidth(), &sad));
    // Gives the next multiple strictly beyond x: with w = 48, both x = 48 and x = 50 lead to 96,
    // so a tab that starts on a stop still advances.
    position = std::floor((x + w) / w) * w + sad.LeftMargin + shift;
}

// Borders and backgrounds ----------------------------------------------------------------------------

namespace {

// Positive amounts move each side outwards and negative ones inwards; nothing stops the sides from
// crossing.
void GrowBySides(TRectF& r, double left, double top, double right, double bottom) {
    r.Left -= left;
    r.Top -= top;
    r.Right += right;
    r.Bottom += bottom;
}

void GrowByOffsets(TRectF& r, const TRVRect& offsets, const TRVScreenAndDevice* sad) {
    GrowBySides(r, RV_XToDevice(offsets.Left(), sad), RV_YToDevice(offsets.Top(), sad),
                RV_XToDevice(offsets.Right(), sad), RV_YToDevice(offsets.Bottom(), sad));
}

} // namespace

void TRVBorder::Draw(TRectF rect, TCanvas& canvas, TRVGraphicInterface& graphicInterface) const {
    DrawSaD(rect, canvas, nullptr, TRVColorMode::rvcmColor, graphicInterface);
}

// Draws the lines from the inside out. The rectangle is a copy that grows after each line, so the
// caller's one stays as it was. A null sad means sizes are used unscaled.
void TRVBorder::DrawSaD(TRectF rect, TCanvas& canvas, const TRVScreenAndDevice* sad, TRVColorMode colorMode,
                        TRVGraphicInterface& graphicInterface) const {
    int lineCount = 0;
    switch (Style()) {
    // Returns before the pen is touched, so a border of this style leaves the canvas unchanged.
    case TRVBorderStyle::rvbNone: return;
    case TRVBorderStyle::rvbSingle: lineCount = 1; break;
    case TRVBorderStyle::rvbTriple: lineCount = 3; break;
    default: lineCount = 2; break;
    }
    GrowByOffsets(rect, BorderOffsets(), sad);
    // The pen width and the gaps use the vertical resolution for all four sides, so that upright
    // and level lines are equally thick.
    const int32_t width = RV_YToDevice(Width(), sad);
    const int32_t internal = RV_YToDevice(InternalWidth(), sad);
    const int32_t onePixel = RV_YToDevice(1, sad);
    canvas.Pen.Style = TPenStyle::psInsideFrame;
    canvas.Pen.Color = RVColorForMode(Color(), colorMode);
    const TRVBooleanRect& vis = VisibleBorders();
    for (int k = lineCount; k >= 1; --k) {
        int32_t w = width;
        // k counts down to 1, so 1 is the outermost line and 2 the inner one of a two-line border.
        // The thick styles double the pen for just that line.
        if ((k == 1 && Style() == TRVBorderStyle::rvbThickOutside) || (k == 2 && Style() == TRVBorderStyle::rvbThickInside))
            w *= 2;
        canvas.Pen.Width = w;
        if (vis.Top()) graphicInterface.Line(canvas, rect.Left, rect.Top, rect.Right, rect.Top);
        if (vis.Right()) graphicInterface.Line(canvas, rect.Right, rect.Top, rect.Right, rect.Bottom);
        if (vis.Bottom()) graphicInterface.Line(canvas, rect.Left, rect.Bottom, rect.Right, rect.Bottom);
        if (vis.Left()) graphicInterface.Line(canvas, rect.Left, rect.Top, rect.Left, rect.Bottom);
        rect.Inflate(internal + onePixel, internal + onePixel);
        // Tests the unscaled width, so the shift by one screen pixel also applies on a device of
        // higher resolution, where onePixel holds its scaled size.
        if (Width() == 1) {
            if (Style() == TRVBorderStyle::rvbThickOutside) GrowBySides(rect, 0, 0, onePixel, onePixel);
            if (Style() == TRVBorderStyle::rvbThickInside) GrowBySides(rect, onePixel, onePixel, 0, 0);
        }
    }
    canvas.Pen.Width = 1;
}

// Changes the caller's rectangle. Draw does not add the border offsets itself, so this or
// PrepareDrawSaD has to run first if the fill is to include them.
void TRVBackgroundRect::PrepareDraw(TRectF& rect) const { GrowByOffsets(rect, BorderOffsets(), nullptr); }

void TRVBackgroundRect::PrepareDrawSaD(TRectF& rect, const TRVScreenAndDevice* sad) const {
    GrowByOffsets(rect, BorderOffsets(), sad);
}

void TRVBackgroundRect::Draw(TRectF rect, TCanvas& canvas, bool printing, TRVColorMode colorMode,
                             TRVGraphicInterface& graphicInterface) const {
    (void)printing;
    // In the two black-and-white modes RVColorForMode would give black and hide the text, so
    // nothing is filled. The canvas is left untouched in these cases.
    if (Color() == clNone || colorMode == TRVColorMode::rvcmBlackAndWhite ||
        colorMode == TRVColorMode::rvcmBlackOnWhite)
        return;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Brush.Color = RVColorForMode(Color(), colorMode);
    canvas.Pen.Style = TPenStyle::psClear;
    // The platform's filled rectangle leaves out its right and bottom pixel, hence its one pixel more;
    // our fill covers the rectangle exactly.
    graphicInterface.FillRect(canvas, rect);
    // Leaves a solid pen and a clear brush, whatever was set before, so later outlines are visible
    // and later shapes are not filled.
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Brush.Style = TBrushStyle::bsClear;
}

} // namespace brimlow
