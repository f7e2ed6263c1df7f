// RTF import style matching: the text and paragraph styles that text pieces and paragraphs get, in each
// style mode (the configured style, the closest existing style, or an equal style added when missing),
// and paragraph borders in style-sheet terms.
#include <algorithm>
#include <cmath>

#include "platform/core/Collation.h"
#include "platform/core/MathUtil.h"
#include "richtext/formats/RVRTFCharsetRemap.h"
#include "richtext/formats/RVRTFImportState.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVSimilarity.h"

namespace brimlow {

namespace {

int Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(RoundHalfEven(v)); }

// Casts by value, so both enums must give the same number to the same mode.
TRVBiDiMode ToBiDi(TRVRTFBiDiMode m) { return static_cast<TRVBiDiMode>(m); }

TRVAlignment ToAlignment(TRVRTFAlignment a) {
    switch (a) {
    case TRVRTFAlignment::rtf_al_Right: return TRVAlignment::rvaRight;
    case TRVRTFAlignment::rtf_al_Center: return TRVAlignment::rvaCenter;
    case TRVRTFAlignment::rtf_al_Justify: return TRVAlignment::rvaJustify;
    default: return TRVAlignment::rvaLeft;
    }
}

// Decimal tabs turn into right-aligned ones, and an alignment not listed here turns into left.
TRVTabAlign ToTabAlign(TRVRTFTabAlign a) {
    switch (a) {
    case TRVRTFTabAlign::rtf_tab_Center: return TRVTabAlign::rvtaCenter;
    case TRVRTFTabAlign::rtf_tab_Right:
    case TRVRTFTabAlign::rtf_tab_Decimal: return TRVTabAlign::rvtaRight;
    default: return TRVTabAlign::rvtaLeft;
    }
}

String ToLeader(TRVRTFTabLeader l) {
    switch (l) {
    case TRVRTFTabLeader::rtf_tl_Dot: return u".";
    case TRVRTFTabLeader::rtf_tl_MiddleDot: return u"\u00B7";
    case TRVRTFTabLeader::rtf_tl_Hyphen: return u"-";
    case TRVRTFTabLeader::rtf_tl_Underline: return u"_";
    case TRVRTFTabLeader::rtf_tl_EqualSign: return u"=";
    default: return {};
    }
}

// Both FindTextStyle and FindClosestTextStyle pass over code styles, so imported text gets one
// only through the configured style number or a fallback to style 0.
bool IsCodeStyle(const TFontInfo& s) {
    return s.Options().Contains(TRVTextOption::rvteoRTFCode) || s.Options().Contains(TRVTextOption::rvteoHTMLCode);
}

// FindParaStyle rejects a style with one of these options outright. FindClosestParaStyle only
// takes points off, so such a style can still win there when the others score lower.
constexpr TRVParaOptions kNeverMatchedOptions{TRVParaOption::rvpaoNoWrap, TRVParaOption::rvpaoReadOnly,
                                              TRVParaOption::rvpaoStyleProtect, TRVParaOption::rvpaoDoNotWantReturns};

bool HasAny(TRVParaOptions options, TRVParaOptions of) { return (options.toBits() & of.toBits()) != 0; }

} // namespace

// Borders -----------------------------------------------------------------------------------------------------

int32_t TRVRTFCollectedBorder::Thickness() const {
    // Adds up the lines and the gaps between them. With Width 2 and InternalWidth 3, a double
    // border is 2 * 2 + 3 = 7 thick, a triple one 3 * 2 + 2 * 3 = 12, and a thick-and-thin one 3 *
    // 2 + 3 = 9, its two lines counting as three widths. WantedParaStyle uses the sum to keep
    // indents clear of the border.
    switch (Style) {
    case TRVBorderStyle::rvbSingle: return Width;
    case TRVBorderStyle::rvbDouble: return 2 * Width + InternalWidth;
    case TRVBorderStyle::rvbTriple: return 3 * Width + 2 * InternalWidth;
    case TRVBorderStyle::rvbThickInside:
    case TRVBorderStyle::rvbThickOutside: return 3 * Width + InternalWidth;
    default: return 0;
    }
}

// Turns one RTF border line into a style, a line width and a gap. w is the RTF width already
// scaled to pixels and may be fractional; rounding happens here, separately for each border type.
// WantedParaStyle calls it for the one side that stands for the whole border, FindClosestParaStyle
// for each bordered side in turn.
void RVConvertRTFBorder(TRVRTFBorderType type, double w, bool farSide, TRVBorderStyle& style, int32_t& width,
                        int32_t& internalWidth) {
    using B = TRVRTFBorderType;
    // Thick and thin are given in a fixed order by the RTF type but as inside and outside by the
    // style, so the right and bottom sides need the opposite value from the left and top ones.
    const TRVBorderStyle thinThick = farSide ? TRVBorderStyle::rvbThickInside : TRVBorderStyle::rvbThickOutside;
    const TRVBorderStyle thickThin = farSide ? TRVBorderStyle::rvbThickOutside : TRVBorderStyle::rvbThickInside;
    // All three outputs are set before the switch, so a type without a case comes out as no border
    // with zero widths.
    style = TRVBorderStyle::rvbNone;
    width = internalWidth = 0;
    switch (type) {
    case B::rtf_brdr_None: break;
    case B::rtf_brdr_SingleThickness: case B::rtf_brdr_Shadow: case B::rtf_brdr_Dot: case B::rtf_brdr_Dash:
    case B::rtf_brdr_DashSmall: case B::rtf_brdr_DotDash: case B::rtf_brdr_DotDotDash: case B::rtf_brdr_Wavy:
    case B::rtf_brdr_Striped: case B::rtf_brdr_Emboss: case B::rtf_brdr_Engrave: case B::rtf_brdr_Inset:
    case B::rtf_brdr_Outset:
        style = TRVBorderStyle::rvbSingle;
        width = Round(w);
        break;
    case B::rtf_brdr_DoubleThickness:
        style = TRVBorderStyle::rvbSingle;
        width = Round(2 * w);
        break;
    case B::rtf_brdr_Hairline:
        style = TRVBorderStyle::rvbSingle;
        width = 1;
        break;
    case B::rtf_brdr_Double: case B::rtf_brdr_DoubleWavy:
        style = TRVBorderStyle::rvbDouble;
        width = Round(w);
        // The gap follows from the rounded width, not from w: w = 2 gives lines of 2 with a gap of
        // 3.
        internalWidth = 2 * width - 1;
        break;
    case B::rtf_brdr_Triple:
        style = TRVBorderStyle::rvbTriple;
        width = Round(w);
        internalWidth = 2 * width - 1;
        break;
    case B::rtf_brdr_ThinThickThinSmall:
        style = TRVBorderStyle::rvbTriple;
        // The three thin-thick-thin sizes share the triple style and differ in how w is split. For
        // w = 6, small gives width 2 and gap 3, medium gives width 3 and gap 8, and large gives
        // width 1 and gap 6.
        width = Round(w / 3);
        internalWidth = 2 * width - 1;
        break;
    case B::rtf_brdr_ThinThickThinMed:
        style = TRVBorderStyle::rvbTriple;
        width = Round(w / 2);
        internalWidth = 3 * width - 1;
        break;
    case B::rtf_brdr_ThinThickThinLarge:
        style = TRVBorderStyle::rvbTriple;
        width = 1;
        internalWidth = Round(w);
        break;
    case B::rtf_brdr_ThinThickSmall:
        style = thinThick;
        width = Round(w / 2);
        // (width + 1) / 2 is half the width rounded up. For w = 6 the width is 3, so the gap is 3
        // + 2 = 5 here and 6 + 2 = 8 in the medium case, while the large case has width 1 and gap
        // 7.
        internalWidth = width + (width + 1) / 2;
        break;
    case B::rtf_brdr_ThinThickMed:
        style = thinThick;
        width = Round(w / 2);
        internalWidth = 2 * width + (width + 1) / 2;
        break;
    case B::rtf_brdr_ThinThickLarge:
        style = thinThick;
        width = 1;
        internalWidth = Round(w) + 1;
        break;
    case B::rtf_brdr_ThickThinSmall:
        // Given no width of its own: as the thin-thick small one.
        style = thickThin;
        width = Round(w / 2);
        internalWidth = width + (width + 1) / 2;
        break;
    case B::rtf_brdr_ThickThinMed:
        style = thickThin;
        width = Round(w / 2);
        internalWidth = 2 * width + (width + 1) / 2;
        break;
    case B::rtf_brdr_ThickThinLarge:
        style = thickThin;
        width = 1;
        internalWidth = Round(w) + 1;
        break;
    }
}

// Text styles -----------------------------------------------------------------------------------------------

TRVRTFReaderProperties::TWantedTextStyle TRVRTFReaderProperties::WantedTextStyle(bool unicode, bool hypertext,
                                                                                 TRVProtectOptions protection) const {
    // Gathers the current character properties in the units and enums of the text styles, so that
    // the search, the scoring and the adding below all work from the same values. The reader's
    // state must still be that of the text piece when this runs.
    const TRVRTFCharProperties& p = FReader->RTFState().CharProps();
    const TRVRTFFontList& fonts = FReader->FontTable();
    TWantedTextStyle w;
    w.FontTableEmpty = fonts.Count() == 0;
    // The index may point outside the font table. In that case the charset falls back to 1, and
    // the name stays empty unless the properties carry one of their own.
    const bool fontKnown = p.FontIndex >= 0 && p.FontIndex < fonts.Count();
    if (!p.FontName.empty()) {
        w.FontName = p.FontName;
        w.FontNameLower = AnsiLowerCase(w.FontName);
    } else if (fontKnown) {
        // Lower-cased once per font of the RTF font table.
        if (FLowerRTFFontNames.size() <= static_cast<size_t>(p.FontIndex)) FLowerRTFFontNames.resize(size_t(p.FontIndex) + 1);
        auto& entry = FLowerRTFFontNames[size_t(p.FontIndex)];
        const String& name = fonts.Items(p.FontIndex).Name;
        // The stored name is checked on every use, so an entry left by another font at the same
        // index is replaced instead of giving a stale lower-case name.
        if (entry.first != name || (entry.second.empty() && !name.empty())) entry = {name, AnsiLowerCase(name)};
        w.FontName = entry.first;
        w.FontNameLower = entry.second;
    }
    w.Charset = fontKnown ? fonts.Items(p.FontIndex).Charset : 1;
    if (AsciiSameText(p.FontName, u"Symbol") || AsciiSameText(p.FontName, u"Wingdings")) w.Charset = 2;
    else w.Charset = RVRTFStoredCharset(w.Charset);
    // Comes last, so for Unicode text the configured charset wins even over the one set for Symbol
    // and Wingdings.
    if (FUseCharsetForUnicode && unicode) w.Charset = FCharsetForUnicode;
    // A size of 0 becomes 1, which also keeps the division for VShift below from dividing by zero.
    w.Size = p.Size == 0 ? 1 : p.Size;
    w.Color = p.Color;
    w.BackColor = p.BackColor;
    w.UnderlineColor = p.UnderlineColor;
    w.Style = p.Style;
    w.AllCaps = p.StyleEx.Contains(TRVRTFFontStyleEx::rtf_fs_AllCaps);
    w.CharScale = p.CharScaleX;
    w.CharSpacing = Px(p.CharSpacingTw);
    w.SScript = static_cast<TRVSubSuperScriptType>(p.SScriptType);
    w.VShiftPt = p.VShiftPt;
    // The shift becomes a number relative to the size: VShiftPt 6 at size 12 gives 6 * 50 / 12 =
    // 25. The unscaled VShiftPt is kept as well, because FindClosestTextStyle takes the direction
    // of the shift from it, and a small shift can round to 0 here.
    w.VShift = Round(static_cast<double>(p.VShiftPt) * 50.0 / w.Size);
    // In a document without a BiDi mode the direction of the text is dropped, so it cannot keep
    // otherwise equal styles apart.
    w.BiDiMode = FCurrentRVData->GetBiDiMode() == TRVBiDiMode::rvbdUnspecified ? TRVBiDiMode::rvbdUnspecified
                                                                               : ToBiDi(p.BiDiMode);
    w.UnderlineType = static_cast<TRVUnderlineType>(p.UnderlineType);
    w.Hidden = p.Hidden;
    w.Unicode = unicode;
    w.Hypertext = hypertext;
    w.Protection = protection;
    return w;
}

// Gives the lower-case font name of a text style from a cache that grows on demand and is
// refreshed when the style's name has changed. The reference points into the cache, and a call
// with a higher index may resize it, so use the result before asking for another.
const String& TRVRTFReaderProperties::LowerFontName(int index) const {
    if (FLowerFontNames.size() <= static_cast<size_t>(index)) FLowerFontNames.resize(static_cast<size_t>(index) + 1);
    auto& entry = FLowerFontNames[static_cast<size_t>(index)];
    const String& name = Style().TextStyles().Items(index).FontName();
    if (entry.first != name || (entry.second.empty() && !name.empty())) entry = {name, AnsiLowerCase(name)};
    return entry.second;
}

// Every style is allowed unless a handler clears the flag. Only the closest-style searches ask; an
// exact match, a configured style and a newly added one are not put to the handler.
bool TRVRTFReaderProperties::AllowUseStyle(int styleNo, bool textStyle) const {
    bool allow = true;
    if (OnAllowUseStyle) OnAllowUseStyle(styleNo, textStyle, allow);
    return allow;
}

// Call this once the new style is completely filled in, since AfterAddStyle receives it as it
// stands.
void TRVRTFReaderProperties::StyleAdded(TCustomRVInfo& style) {
    ++FStylesAdded;
    FCurrentRVData->AfterAddStyle(style);
}

// Picks the text style index for a piece of text according to the style mode. When adding is on,
// an equal style is looked for first, then one is added, and the closest one is taken only if
// CanAddStyles() refuses.
int TRVRTFReaderProperties::ChooseTextStyle(bool unicode, bool hypertext, TRVProtectOptions protection) {
    switch (FTextStyleMode) {
    case TRVReaderStyleMode::rvrsUseSpecified:
        // A configured number past the end of the sheet falls back to style 0.
        return FTextStyleNo < Style().TextStyles().Count() ? FTextStyleNo : 0;
    case TRVReaderStyleMode::rvrsUseClosest:
        return FindClosestTextStyle(WantedTextStyle(unicode, hypertext, protection));
    case TRVReaderStyleMode::rvrsAddIfNeeded: {
        TWantedTextStyle w = WantedTextStyle(unicode, hypertext, protection);
        // Pieces in a row mostly share their formatting: the last answer stands while the wanted style
        // and the sheet's size stay the same (styles are only ever added at the end meanwhile).
        const int count = Style().TextStyles().Count();
        if (FLastTextStyle && FLastTextStyle->Count == count && FLastTextStyle->Wanted == w) return FLastTextStyle->Result;
        int found = FindTextStyle(w);
        if (found < 0) found = CanAddStyles() ? AddTextStyle(w) : FindClosestTextStyle(w);
        // The count is read again after a possible addition. If the sheet had 5 styles and one was
        // added, 6 is stored, and the next piece with the same formatting finds 6 and reuses the
        // result. Storing the earlier count would make that next call search again.
        FLastTextStyle = std::make_unique<TLastTextStyle>(TLastTextStyle{std::move(w), Style().TextStyles().Count(), found});
        return found;
    }
    }
    return 0;
}

// Returns the first style equal to the wanted one in every compared property, or -1. Whatever
// AddTextStyle writes should be compared here in the same form; otherwise a style just added would
// not be recognised and later pieces would add duplicates.
int TRVRTFReaderProperties::FindTextStyle(const TWantedTextStyle& w) const {
    // Without a font table no comparison is made: the answer is style 0, so ChooseTextStyle
    // neither adds a style nor looks for the closest one.
    if (w.FontTableEmpty) return 0;
    TFontInfos& styles = Style().TextStyles();
    const TRVFontStyles wantedEx = w.AllCaps ? TRVFontStyles{TRVFontStyle::rvfsAllCaps} : TRVFontStyles{};
    for (int i = 0; i < styles.Count(); ++i) {
        const TFontInfo& s = styles.Items(i);
        if (s.Size() != w.Size || s.Color() != w.Color || s.BackColor() != w.BackColor || s.Style() != w.Style ||
            s.BiDiMode() != w.BiDiMode || s.Charset() != w.Charset || s.CharScale() != w.CharScale ||
            s.CharSpacing() != w.CharSpacing || s.StyleEx() != wantedEx || s.SubSuperScriptType() != w.SScript ||
            s.VShift() != w.VShift || s.Protection() != w.Protection || s.UnderlineType() != w.UnderlineType ||
            s.UnderlineColor() != w.UnderlineColor || s.Unicode() != w.Unicode ||
            s.Options().Contains(TRVTextOption::rvteoHidden) != w.Hidden || IsCodeStyle(s))
            continue;
        // A link needs a style with Jump set. Ordinary text refuses such a style unless
        // FUseHypertextStyles permits it.
        if (w.Hypertext ? !s.Jump() : (s.Jump() && !FUseHypertextStyles)) continue;
        if (LowerFontName(i) != w.FontNameLower) continue;
        return i;
    }
    return -1;
}

// Appends a style holding the wanted values and returns its index. The index is taken as the last
// one after StyleAdded, so AfterAddStyle must leave the new style at the end of the sheet.
int TRVRTFReaderProperties::AddTextStyle(const TWantedTextStyle& w) {
    TFontInfo& s = Style().TextStyles().Add();
    s.SetStandard(false);
    s.SetJump(w.Hypertext);
    s.SetUnicode(w.Unicode);
    s.SetStyle(w.Style);
    s.SetSize(w.Size);
    s.SetColor(w.Color);
    s.SetBackColor(w.BackColor);
    s.SetFontName(w.FontName);
    s.SetCharset(w.Charset);
    s.SetCharScale(w.CharScale);
    s.SetCharSpacing(w.CharSpacing);
    s.SetSubSuperScriptType(w.SScript);
    s.SetVShift(w.VShift);
    s.SetStyleEx(w.AllCaps ? TRVFontStyles{TRVFontStyle::rvfsAllCaps} : TRVFontStyles{});
    s.SetUnderlineType(w.UnderlineType);
    s.SetUnderlineColor(w.UnderlineColor);
    s.SetOptions(w.Hidden ? TRVTextOptions{TRVTextOption::rvteoHidden} : TRVTextOptions{});
    s.SetProtection(w.Protection);
    // Otherwise the new style keeps its default mode, which has to equal rvbdUnspecified for
    // FindTextStyle to match the style later.
    if (FCurrentRVData->GetBiDiMode() != TRVBiDiMode::rvbdUnspecified) s.SetBiDiMode(w.BiDiMode);
    StyleAdded(s);
    return Style().TextStyles().Count() - 1;
}

// Scores every admissible style by how much it has in common with the wanted one and returns the
// best. Style 0 is the result when nothing qualifies or no score rises above 0, even if the
// handler refused style 0 or it failed the filters.
int TRVRTFReaderProperties::FindClosestTextStyle(const TWantedTextStyle& w) const {
    TFontInfos& styles = Style().TextStyles();
    const bool docBiDi = FCurrentRVData->GetBiDiMode() != TRVBiDiMode::rvbdUnspecified;
    int best = 0;
    int64_t bestScore = 0;
    auto has = [](TFontStyles s, TFontStyle f) { return s.Contains(f); };
    for (int i = 0; i < styles.Count(); ++i) {
        const TFontInfo& s = styles.Items(i);
        // These are hard conditions, not points: a style of the other Unicode kind, a code style
        // or one with the wrong link kind is left out however similar it is.
        if (s.Unicode() != w.Unicode || IsCodeStyle(s)) continue;
        if (w.Hypertext ? !s.Jump() : (s.Jump() && !FUseHypertextStyles)) continue;
        if (!AllowUseStyle(i, true)) continue;
        int64_t score = 0;
        if (LowerFontName(i) == w.FontNameLower) score += 10000;
        // An equal charset counts 50000. Charset 1 on just one side is a partial match worth
        // 12500, and two different charsets get nothing.
        if (s.Charset() == w.Charset) score += 50000;
        else if (s.Charset() == 1 || w.Charset == 1) score += 12500;
        if (docBiDi && s.BiDiMode() == w.BiDiMode) score += 1000;
        score += IntSimilarity(w.Size, s.Size(), 10000);
        score += ColorSimilarity(s.Color(), w.Color, 3333, 3000);
        score += ColorSimilarity(s.BackColor(), w.BackColor, 10000, 50000);
        score += ColorSimilarity(s.UnderlineColor(), w.UnderlineColor, 10000, 50000);
        if (s.StyleEx().Contains(TRVFontStyle::rvfsAllCaps) == w.AllCaps) score += 50000;
        // Agreement counts both ways: a style that is not bold earns the points when bold is not
        // wanted. Four agreements bring 200000.
        for (TFontStyle f : {TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut})
            if (has(s.Style(), f) == has(w.Style, f)) score += 50000;
        // Both being underlined has just earned 50000; a different kind of underline takes half of
        // that back.
        if (has(s.Style(), TFontStyle::fsUnderline) && has(w.Style, TFontStyle::fsUnderline) &&
            s.UnderlineType() != w.UnderlineType)
            score -= 25000;
        // An extra reward when both are plain or both have some font style, which sets plain text
        // further apart from decorated text than the single flags do.
        if ((s.Style().toBits() == 0) == (w.Style.toBits() == 0)) score += 50000;
        const double d = std::abs(static_cast<double>(s.CharScale()) - w.CharScale);
        // A difference of 50 gives (1 - 0.5) * 300 = 150 and one of 100 gives 0; beyond that the
        // term turns negative.
        score += RoundHalfEven((1.0 - d / 100.0) * 300.0);
        score += IntSimilarity(w.CharSpacing, s.CharSpacing(), 10000);
        if (s.Options().Contains(TRVTextOption::rvteoHidden) == w.Hidden) score += 5000;
        if (s.SubSuperScriptType() == w.SScript) score += 50000;
        // Raised, lowered and unshifted text are different directions, and a mismatch costs 50000.
        // How far the shift goes matters only when the directions agree.
        if (Sign(s.VShift()) != Sign(w.VShiftPt)) score -= 50000;
        else score += IntSimilarity(s.VShift(), w.VShift, 50000);
        // Cuts the points so far to a quarter for a style with any StyleEx flag, even a wanted
        // one. The protection bonus comes afterwards and stays whole: 400000 becomes 100000, then
        // 200000 if the protection is equal. Moving that bonus above this line would change which
        // style wins.
        if (s.StyleEx().toBits() != 0) score /= 4;
        if (s.Protection() == w.Protection) score += 100000;
        // The strict comparison keeps the earliest of equally good styles.
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

// Paragraph styles ---------------------------------------------------------------------------------------------

struct TRVRTFReaderProperties::TWantedParaStyle {
    struct Tab {
        int32_t Position;
        TRVTabAlign Align;
        String Leader;
    };
    // Indents and spacing widened to leave room for a border, and as the paragraph gives them.
    int32_t Left = 0, Right = 0, First = 0, SpaceBefore = 0, SpaceAfter = 0;
    // FindClosestParaStyle starts from these raw values and adds the border width of each
    // candidate style, while FindParaStyle and AddParaStyle use the widened ones.
    int32_t RawLeft = 0, RawRight = 0, RawSpaceBefore = 0, RawSpaceAfter = 0;
    TRVAlignment Alignment = TRVAlignment::rvaLeft;
    int32_t OutlineLevel = 0;
    TColor Color = clNone;
    bool KeepTogether = false, KeepWithNext = false;
    // FindClosestParaStyle judges line spacing by Multi and L. FindParaStyle and AddParaStyle use
    // SpacingType and SpacingValue instead, in which very small exact heights have already become
    // 100 percent.
    bool Multi = true;
    int32_t L = 100;       // percent when Multi, else pixels (negative: exact)
    int32_t RawSpacing = 240;
    TRVBiDiMode BiDiMode = TRVBiDiMode::rvbdUnspecified;
    std::vector<Tab> Tabs;
    bool HasBorder = false;
    TRVRTFCollectedBorder Border;
    // The line spacing a style gets for these values.
    TRVLineSpacingType SpacingType = TRVLineSpacingType::rvlsPercent;
    int32_t SpacingValue = 100;
};

// Gathers the current paragraph properties in pixels and in the enums of the paragraph styles. It
// makes the decisions on line spacing and borders once, so that FindParaStyle and AddParaStyle
// agree on them.
TRVRTFReaderProperties::TWantedParaStyle TRVRTFReaderProperties::WantedParaStyle() const {
    const TRVRTFParaProperties& q = FReader->RTFState().ParaProps();
    TWantedParaStyle w;
    w.Left = Px(q.LeftIndentTw);
    w.Right = Px(q.RightIndentTw);
    w.First = Px(q.FirstIndentTw);
    w.SpaceBefore = Px(q.SpaceBeforeTw);
    w.SpaceAfter = Px(q.SpaceAfterTw);
    // The raw copies have to be taken before the border block at the end widens the originals.
    w.RawLeft = w.Left;
    w.RawRight = w.Right;
    w.RawSpaceBefore = w.SpaceBefore;
    w.RawSpaceAfter = w.SpaceAfter;
    w.Alignment = ToAlignment(q.Alignment);
    w.OutlineLevel = q.OutlineLevel;
    w.Color = q.Color;
    w.KeepTogether = q.KeepLinesTogether;
    w.KeepWithNext = q.KeepWithNext;
    w.Multi = q.LineSpacingMulti;
    w.RawSpacing = q.LineSpacing;
    // A multiple is counted in 240ths of a line, so 360 gives 360 * 100 / 240 = 150 percent; the
    // integer division drops fractions, and 250 gives 104. Otherwise the value is a height in
    // pixels and keeps its sign.
    w.L = w.Multi ? q.LineSpacing * 100 / 240 : Px(q.LineSpacing);
    w.BiDiMode = FCurrentRVData->GetBiDiMode() == TRVBiDiMode::rvbdUnspecified ? TRVBiDiMode::rvbdUnspecified
                                                                               : ToBiDi(q.BiDiMode);
    if (q.Tabs)
        for (const TRVRTFTab& t : *q.Tabs) w.Tabs.push_back({Px(t.PositionTW), ToTabAlign(t.Align), ToLeader(t.Leader)});
    // The line spacing of a style made for it.
    if (w.Multi) {
        w.SpacingType = TRVLineSpacingType::rvlsPercent;
        w.SpacingValue = w.L;
    } else if (q.LineSpacing < 1) {
        // Exact heights arrive as negative numbers, so the sign is turned. Heights under 4 pixels,
        // including a spacing of 0, are replaced by 100 percent.
        const int32_t exact = -Px(q.LineSpacing);
        if (exact >= 4) {
            w.SpacingType = TRVLineSpacingType::rvlsLineHeightExact;
            w.SpacingValue = exact;
        } else {
            w.SpacingType = TRVLineSpacingType::rvlsPercent;
            w.SpacingValue = 100;
        }
    } else {
        w.SpacingType = TRVLineSpacingType::rvlsLineHeightAtLeast;
        w.SpacingValue = w.L;
    }
    // The border.
    if (q.HasBorder()) {
        w.HasBorder = true;
        TRVRTFCollectedBorder& b = w.Border;
        const TRVRTFParaBorder& border = *q.Border;
        // The order left, top, right, bottom is shared by Visible, Offsets and the calls that take
        // four side flags, so it must not change in one place alone.
        static constexpr TRVRTFSide kSides[4] = {TRVRTFSide::rtf_side_Left, TRVRTFSide::rtf_side_Top,
                                                  TRVRTFSide::rtf_side_Right, TRVRTFSide::rtf_side_Bottom};
        int32_t offsets[4] = {};
        for (int i = 0; i < 4; ++i) {
            const TRVRTFBorderSide* side = border.Side(kSides[i]);
            // The offset is taken from any side that is present, whether or not HasSideBorder
            // reports a border there.
            offsets[i] = side ? Px(side->SpaceTw) : 0;
            b.Visible[i] = border.HasSideBorder(kSides[i]);
        }
        b.HasOffsets = true;
        b.Offsets = {offsets[0], offsets[1], offsets[2], offsets[3]};
        // A paragraph style has one line style, width and colour for all its sides, so one side
        // has to stand for the rest: top, then left, then bottom, then right. Right is taken
        // without a test and its side is dereferenced below, so HasBorder() must be true only if
        // some side has a border.
        const TRVRTFSide main = border.HasSideBorder(TRVRTFSide::rtf_side_Top)    ? TRVRTFSide::rtf_side_Top
                                : border.HasSideBorder(TRVRTFSide::rtf_side_Left)   ? TRVRTFSide::rtf_side_Left
                                : border.HasSideBorder(TRVRTFSide::rtf_side_Bottom) ? TRVRTFSide::rtf_side_Bottom
                                                                                    : TRVRTFSide::rtf_side_Right;
        const TRVRTFBorderSide* side = border.Side(main);
        b.Color = side->Color;
        RVConvertRTFBorder(side->BorderType, side->WidthTw * FPixelsPerTwip,
                           main == TRVRTFSide::rtf_side_Right || main == TRVRTFSide::rtf_side_Bottom, b.Style, b.Width,
                           b.InternalWidth);
        // Indents and spacing leave room for the border.
        const int32_t thickness = b.Thickness();
        // Widens a value only when it is too small. With an offset of 4 and a thickness of 3 the
        // border needs 4 + 3 - 1 = 6, so an indent of 0 becomes 6 and one of 10 stays.
        w.Left = std::max(w.Left, b.Offsets.Left + thickness - 1);
        w.SpaceBefore = std::max(w.SpaceBefore, b.Offsets.Top + thickness - 1);
        w.Right = std::max(w.Right, b.Offsets.Right + thickness - 1);
        w.SpaceAfter = std::max(w.SpaceAfter, b.Offsets.Bottom + thickness - 1);
    }
    return w;
}

// Text that does not open a paragraph takes the paragraph style of the item before it, so one
// paragraph does not end up with two styles. In the main document that is the item before the
// insertion point; in any other data it is the last item.
int TRVRTFReaderProperties::ChooseParaNo(TRVRTFPosition position) {
    if (position != TRVRTFPosition::rtf_ts_NewPara) {
        if (FCurrentRVData == FRVData) {
            // An insertion point of 0 has no item before it, and one past the end is out of range;
            // both give style 0.
            if (FInsertPoint >= 1 && FInsertPoint <= FRVData->ItemCount()) return FRVData->GetItemPara(FInsertPoint - 1);
        } else if (FCurrentRVData->ItemCount() > 0) {
            return FCurrentRVData->GetItemPara(FCurrentRVData->ItemCount() - 1);
        }
        return 0;
    }
    return ChooseParaNoForNewPara();
}

// Follows the same three modes as ChooseTextStyle but keeps no last answer, so the properties are
// gathered and the sheet is searched for each new paragraph unless a fixed style is configured.
int TRVRTFReaderProperties::ChooseParaNoForNewPara() {
    switch (FParaStyleMode) {
    case TRVReaderStyleMode::rvrsUseSpecified:
        return FParaStyleNo < Style().ParaStyles().Count() ? FParaStyleNo : 0;
    case TRVReaderStyleMode::rvrsUseClosest:
        return FindClosestParaStyle(WantedParaStyle());
    case TRVReaderStyleMode::rvrsAddIfNeeded: {
        const TWantedParaStyle w = WantedParaStyle();
        const int found = FindParaStyle(w);
        if (found >= 0) return found;
        return CanAddStyles() ? AddParaStyle(w) : FindClosestParaStyle(w);
    }
    }
    return 0;
}

// Returns the first paragraph style equal to the wanted values, or -1. Indents and spacing are
// compared in their widened form, because that is what AddParaStyle stores.
int TRVRTFReaderProperties::FindParaStyle(const TWantedParaStyle& w) const {
    TParaInfos& styles = Style().ParaStyles();
    // With SpacesInTab above 0 the tab stops of a style play no part in the comparison, so styles
    // differing only in tabs count as equal.
    const bool tabsIgnored = Style().SpacesInTab() > 0;
    for (int i = 0; i < styles.Count(); ++i) {
        const TParaInfo& s = styles.Items(i);
        if (s.Alignment() != w.Alignment || s.LeftIndent() != w.Left || s.RightIndent() != w.Right ||
            s.FirstIndent() != w.First || s.SpaceBefore() != w.SpaceBefore || s.SpaceAfter() != w.SpaceAfter ||
            s.OutlineLevel() != w.OutlineLevel || s.Background().Color() != w.Color || s.BiDiMode() != w.BiDiMode ||
            HasAny(s.Options(), kNeverMatchedOptions) ||
            s.Options().Contains(TRVParaOption::rvpaoKeepLinesTogether) != w.KeepTogether ||
            s.Options().Contains(TRVParaOption::rvpaoKeepWithNext) != w.KeepWithNext)
            continue;
        // Line spacing: equal to what a style made for these values would have.
        if (s.LineSpacingType() != w.SpacingType || s.LineSpacing() != w.SpacingValue) continue;
        if (!tabsIgnored) {
            // Tabs are compared pairwise by position in the list, so the same stops in a different
            // order do not match.
            if (s.Tabs().Count() != static_cast<int>(w.Tabs.size())) continue;
            bool same = true;
            for (int t = 0; t < s.Tabs().Count() && same; ++t) {
                const TRVTabInfo& tab = s.Tabs()[t];
                same = tab.Position() == w.Tabs[size_t(t)].Position && tab.Align() == w.Tabs[size_t(t)].Align &&
                       tab.Leader() == w.Tabs[size_t(t)].Leader;
            }
            if (!same) continue;
        }
        const TRVBorder& border = s.Border();
        if (!w.HasBorder) {
            // Without a wanted border only the border style is tested; width, colour or offsets
            // left in a borderless style do not prevent a match.
            if (border.Style() != TRVBorderStyle::rvbNone) continue;
        } else {
            const TRVRTFCollectedBorder& b = w.Border;
            // The gap is not compared for a single line, which has none, so a leftover
            // InternalWidth in such a style does no harm.
            if (border.Style() != b.Style || border.Width() != b.Width || border.Color() != b.Color ||
                (b.Style != TRVBorderStyle::rvbSingle && border.InternalWidth() != b.InternalWidth) ||
                !border.VisibleBorders().IsEqual2(b.Visible[0], b.Visible[1], b.Visible[2], b.Visible[3]))
                continue;
            const TRVRect& bo = border.BorderOffsets();
            const TRVRect& go = s.Background().BorderOffsets();
            const TRVIntRect& o = b.Offsets;
            if (bo.Left() != o.Left || bo.Top() != o.Top || bo.Right() != o.Right || bo.Bottom() != o.Bottom) continue;
            // Border and background keep separate offsets, and both must equal the wanted ones, as
            // AddParaStyle writes the same four values to each.
            if (go.Left() != o.Left || go.Top() != o.Top || go.Right() != o.Right || go.Bottom() != o.Bottom) continue;
        }
        return i;
    }
    return -1;
}

// Appends a paragraph style built from the wanted values and returns its index. Properties written
// here and compared in FindParaStyle belong together: a new one needs both, or equal paragraphs
// would add a style each time or share a wrong one.
int TRVRTFReaderProperties::AddParaStyle(const TWantedParaStyle& w) {
    TParaInfo& s = Style().ParaStyles().Add();
    s.SetStandard(false);
    s.SetAlignment(w.Alignment);
    s.SetFirstIndent(w.First);
    s.SetLeftIndent(w.Left);
    s.SetRightIndent(w.Right);
    s.SetSpaceBefore(w.SpaceBefore);
    s.SetSpaceAfter(w.SpaceAfter);
    s.SetOutlineLevel(w.OutlineLevel);
    // As with text styles, a document without a BiDi mode leaves the new style at its default.
    if (FCurrentRVData->GetBiDiMode() != TRVBiDiMode::rvbdUnspecified) s.SetBiDiMode(w.BiDiMode);
    s.SetLineSpacingType(w.SpacingType);
    s.SetLineSpacing(w.SpacingValue);
    s.Background().SetColor(w.Color);
    TRVParaOptions options;
    if (w.KeepTogether) options.Include(TRVParaOption::rvpaoKeepLinesTogether);
    if (w.KeepWithNext) options.Include(TRVParaOption::rvpaoKeepWithNext);
    s.SetOptions(options);
    for (const TWantedParaStyle::Tab& t : w.Tabs) {
        TRVTabInfo& tab = s.Tabs().Add();
        tab.SetAlign(t.Align);
        tab.SetLeader(t.Leader);
        tab.SetPosition(t.Position);
    }
    if (w.HasBorder) {
        const TRVRTFCollectedBorder& b = w.Border;
        TRVBorder& border = s.Border();
        border.SetStyle(b.Style);
        border.SetColor(b.Color);
        border.SetWidth(b.Width);
        border.SetInternalWidth(b.InternalWidth);
        border.VisibleBorders().SetValues(b.Visible[0], b.Visible[1], b.Visible[2], b.Visible[3]);
        if (b.HasOffsets) {
            for (TRVRect* r : {&border.BorderOffsets(), &s.Background().BorderOffsets()}) {
                r->SetLeft(b.Offsets.Left);
                r->SetTop(b.Offsets.Top);
                r->SetRight(b.Offsets.Right);
                r->SetBottom(b.Offsets.Bottom);
            }
        }
    }
    // Runs after the tabs and the border are in place, so that AfterAddStyle sees the finished
    // style.
    StyleAdded(s);
    return Style().ParaStyles().Count() - 1;
}

// Scores each allowed style against the wanted paragraph and returns the best, or style 0 when no
// score rises above 0. With a wanted border it also reads the reader's paragraph state, so w must
// come from that same paragraph.
int TRVRTFReaderProperties::FindClosestParaStyle(const TWantedParaStyle& w) const {
    TParaInfos& styles = Style().ParaStyles();
    const bool docBiDi = FCurrentRVData->GetBiDiMode() != TRVBiDiMode::rvbdUnspecified;
    const bool tabsCount = Style().SpacesInTab() < 1;
    int best = 0;
    int64_t bestScore = 0;
    for (int i = 0; i < styles.Count(); ++i) {
        if (!AllowUseStyle(i, false)) continue;
        const TParaInfo& s = styles.Items(i);
        const int32_t bw = s.Border().GetTotalWidth();
        int64_t score = 0;
        if (s.Alignment() == w.Alignment) score += 50000;
        if (docBiDi && s.BiDiMode() == w.BiDiMode) score += 10000;
        if (HasAny(s.Options(), kNeverMatchedOptions)) score -= 100000;
        // The raw indent plus the candidate's own border width is what this style would need: a
        // raw indent of 10 and a border 3 wide are compared with a left indent of 13. Using the
        // widened indents here would count the room for a border twice.
        score += IntSimilarity(w.RawLeft + bw, s.LeftIndent(), 1000);
        score += IntSimilarity(w.RawRight + bw, s.RightIndent(), 1000);
        score += IntSimilarity(w.RawSpaceBefore + bw, s.SpaceBefore(), 1000);
        score += IntSimilarity(w.RawSpaceAfter + bw, s.SpaceAfter(), 1000);
        score += IntSimilarity(w.First, s.FirstIndent(), 1000);
        if (s.OutlineLevel() == w.OutlineLevel) score += 50000;
        score += ColorSimilarity(s.Background().Color(), w.Color, 10000, 50000);
        if (s.Options().Contains(TRVParaOption::rvpaoKeepLinesTogether) == w.KeepTogether) score += 500;
        if (s.Options().Contains(TRVParaOption::rvpaoKeepWithNext) == w.KeepWithNext) score += 500;
        switch (s.LineSpacingType()) {
        case TRVLineSpacingType::rvlsPercent:
            // A percentage and a pixel height cannot be compared, so the wrong kind costs 20000.
            // Confusing a minimum height with an exact one costs 15000 in the cases below.
            score += w.Multi ? IntSimilarity(w.L, s.LineSpacing(), 5000) : -20000;
            break;
        case TRVLineSpacingType::rvlsLineHeightAtLeast:
            score += w.Multi ? -20000 : w.L < 0 ? -15000 : IntSimilarity(w.L, s.LineSpacing(), 5000);
            break;
        case TRVLineSpacingType::rvlsLineHeightExact:
            // L is negative for an exact height while the style stores a positive one, hence the
            // changed sign. An L of 0 costs no 15000 here or in the case above.
            score += w.Multi ? -20000 : w.L > 0 ? -15000 : IntSimilarity(-w.L, s.LineSpacing(), 5000);
            break;
        default:
            score -= 20000;
            break;
        }
        const TRVBorder& border = s.Border();
        const bool styleBorder = border.Style() != TRVBorderStyle::rvbNone;
        if (!w.HasBorder) {
            if (!styleBorder) score += 20000;
        } else {
            const TRVRTFCollectedBorder& b = w.Border;
            const TRVRect& bo = border.BorderOffsets();
            const TRVRect& go = s.Background().BorderOffsets();
            score += IntSimilarity(b.Offsets.Left, bo.Left(), 1000) + IntSimilarity(b.Offsets.Top, bo.Top(), 1000) +
                     IntSimilarity(b.Offsets.Right, bo.Right(), 1000) + IntSimilarity(b.Offsets.Bottom, bo.Bottom(), 1000);
            score += IntSimilarity(b.Offsets.Left, go.Left(), 1000) + IntSimilarity(b.Offsets.Top, go.Top(), 1000) +
                     IntSimilarity(b.Offsets.Right, go.Right(), 1000) + IntSimilarity(b.Offsets.Bottom, go.Bottom(), 1000);
            // Read from the reader's state because w.Border describes only the one side chosen for
            // the whole border, whereas here every side is scored by its own type, width and
            // colour.
            const TRVRTFParaBorder& rtf = *FReader->RTFState().ParaProps().Border;
            const bool visible[4] = {border.VisibleBorders().Left(), border.VisibleBorders().Top(),
                                     border.VisibleBorders().Right(), border.VisibleBorders().Bottom()};
            for (int side = 0; side < 4; ++side) {
                // The loop index serves both as a TRVRTFSide value and as an index into visible,
                // so the enum has to run left, top, right, bottom. That order also makes side >= 2
                // mean right or bottom, the far sides for RVConvertRTFBorder.
                const TRVRTFBorderSide* rs = rtf.Side(static_cast<TRVRTFSide>(side));
                if (rs && rs->BorderType != TRVRTFBorderType::rtf_brdr_None) {
                    // A side with a wanted border that the style does not draw earns nothing but
                    // is not penalised either.
                    if (!styleBorder || !visible[side]) continue;
                    TRVBorderStyle st;
                    int32_t width, internal;
                    RVConvertRTFBorder(rs->BorderType, rs->WidthTw * FPixelsPerTwip, side >= 2, st, width, internal);
                    // The fixed 5000 rewards the side being drawn at all, before width, gap and
                    // colour are weighed.
                    score += IntSimilarity(width, border.Width(), 1000) + 5000 +
                             IntSimilarity(internal, border.InternalWidth(), 1000) +
                             ColorSimilarity(border.Color(), rs->Color, 3333, 3000);
                    if (st == border.Style()) score += 1000;
                } else {
                    // No border is wanted on this side: 20000 if the style draws none there,
                    // nothing if it does. A style with only a top border thus earns 60000 from the
                    // other three sides of a paragraph bordered only at the top.
                    score += !styleBorder ? 20000 : visible[side] ? 0 : 20000;
                }
            }
            if (tabsCount) {
                const size_t n = std::min<size_t>(w.Tabs.size(), static_cast<size_t>(s.Tabs().Count()));
                for (size_t t = 0; t < n; ++t) {
                    const TRVTabInfo& tab = s.Tabs()[static_cast<int>(t)];
                    score += IntSimilarity(w.Tabs[t].Position, tab.Position(), 200);
                    if (tab.Align() == w.Tabs[t].Align) score += 100;
                    if (tab.Leader() == w.Tabs[t].Leader) score += 50;
                }
                // Each tab without a partner costs 400, whichever list it is in: 3 wanted tabs
                // against 1 in the style leave 2 over and cost 800.
                score -= 400 * static_cast<int64_t>(std::max<size_t>(w.Tabs.size(), size_t(s.Tabs().Count())) - n);
            }
        }
        // Only a higher score replaces the best so far, so among equals the style with the lowest
        // index is kept.
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

} // namespace brimlow
