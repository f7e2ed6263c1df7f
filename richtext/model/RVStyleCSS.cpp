// The style sheet as CSS: a rule per text style (class rvtsN on spans and links) and per paragraph style
// (class rvpsN), and the declarations of single styles that inline CSS uses. The output is 8-bit text
// with CR LF line ends; each declaration is " property: value;".
#include <algorithm>
#include <array>

#include "platform/core/BufferedStream.h"
#include "platform/core/Collation.h"
#include "platform/core/FileStream.h"
#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

constexpr const char* kCRLF = "\r\n";

// Declarations collected for one rule.
struct TCSSDecls {
    // Holds the output so far. HoverRule starts it with a selector and an opening brace, while the
    // style writers start it empty.
    std::string Text;
    // True puts each declaration on a line of its own, as the sheet's rules need; False keeps them
    // all on one line.
    bool Multiline;
    void Add(std::string_view property, std::string_view value) {
        // Add("font-size", "10pt") appends " font-size: 10pt;". The leading space separates
        // declarations when Multiline is off.
        Text.append(" ").append(property).append(": ").append(value).append(";");
        if (Multiline) Text += kCRLF;
    }
};

std::string Num(int64_t v) { return std::to_string(v); }
std::string Px(int64_t v) { return Num(v) + "px"; }

// Ignores letter case, so a style with "arial" over a base with "Arial" does not repeat the
// font-family.
bool SameName(const String& a, const String& b) { return AnsiSameText(StringView(a), StringView(b)); }

// Families of well-known fonts with their fallbacks.
const String* KnownFontFamily(const String& name) {
    // Built once and kept for the life of the program, so the pointers returned into it stay
    // valid.
    static const std::array<std::pair<String, String>, 16> kFamilies = {{
        {u"Arial", u"'Arial', 'Helvetica', sans-serif"},
        {u"Trebuchet MS", u"'Trebuchet MS', 'Helvetica', sans-serif"},
        {u"Times New Roman", u"'Times New Roman', 'Times', serif"},
        {u"Verdana", u"'Verdana', 'Geneva', sans-serif"},
        {u"Tahoma", u"'Tahoma', 'Geneva', sans-serif"},
        {u"MS Sans Serif", u"'MS Sans Serif', 'Geneva', sans-serif"},
        {u"Arial Black", u"'Arial Black', 'Gadget', sans-serif"},
        {u"MS Serif", u"'MS Serif', 'New York', serif"},
        {u"Book Antiqua", u"'Book Antiqua', 'Palatino', serif"},
        {u"Palatino Linotype", u"'Palatino Linotype', 'Palatino', serif"},
        {u"Georgia", u"'Georgia', serif"},
        {u"Lucida Console", u"'Lucida Console', 'Monaco', monospace"},
        {u"Courier New", u"'Courier New', 'Courier', monospace"},
        {u"Comic Sans MS", u"'Comic Sans MS', cursive"},
        {u"Impact", u"'Impact', 'Charcoal', fantasy"},
        {u"Arial Unicode MS", u"'Arial Unicode MS', 'Arial', 'Helvetica', sans-serif"},
    }};
    for (const auto& [font, family] : kFamilies)
        if (AsciiSameText(StringView(font), StringView(name))) return &family;
    return nullptr;
}

String CSSFontFamily(const String& name) {
    // Tested ahead of the table: Symbol is swapped for families with Unicode characters, and its
    // own name is not written.
    if (AsciiSameText(StringView(name), StringView(u"Symbol")))
        return u"'Arial Unicode MS', 'Lucida Sans Unicode', 'Arial', 'Helvetica', sans-serif";
    if (const String* family = KnownFontFamily(name)) return *family;
    // A font that is not in the table is named alone, with no fallback family.
    return CSSQuotedFontName(name);
}

// The point size a style's text has in CSS: sub- and superscript at two thirds.
int64_t CSSFontSize(const TCustomRVFontInfo& f) {
    const int64_t size = f.Size();
    if (f.SubSuperScriptType() == TRVSubSuperScriptType::rvsssNormal) return size;
    // Exact case: size 12 gives 8.
    if (size % 3 == 0) return 2 * size / 3;
    // Otherwise takes the next multiple of three above size, two thirds of that, less one. Sizes
    // 10 and 11 both go to 12 and give 7, which is two thirds rounded to the nearest whole. For
    // negative sizes the division already truncates upwards, so no step is added: -10 goes to -9
    // and gives -7.
    const int64_t up = size >= 0 ? (size / 3 + 1) * 3 : (size / 3) * 3;
    return 2 * up / 3 - 1;
}

const char* BiDiWord(TRVBiDiMode mode) {
    switch (mode) {
    case TRVBiDiMode::rvbdLeftToRight: return "ltr";
    case TRVBiDiMode::rvbdRightToLeft: return "rtl";
    // An unspecified mode gets a word too, because a style may have to undo the direction that its
    // base sets.
    default: return "inherit";
    }
}

// The script type wins over VShift. Only the sign of VShift counts, so a shift of 1 and one of 50
// both give "super". Empty means the text stays on the baseline.
std::string VerticalAlign(const TCustomRVFontInfo& f) {
    if (f.SubSuperScriptType() == TRVSubSuperScriptType::rvsssSubscript) return "sub";
    if (f.SubSuperScriptType() == TRVSubSuperScriptType::rvsssSuperScript) return "super";
    if (f.VShift() > 0) return "super";
    if (f.VShift() < 0) return "sub";
    return {};
}

bool Underlined(const TCustomRVFontInfo& f) { return f.Style().Contains(TFontStyle::fsUnderline); }

// A plain underline is what text-decoration can say; any other is drawn as a bottom border.
bool PlainUnderline(const TCustomRVFontInfo& f) {
    // All three conditions must hold. An ordinary underline with a hover colour is therefore drawn
    // as a border even while the mouse is elsewhere.
    return f.UnderlineType() == TRVUnderlineType::rvutNormal && f.UnderlineColor() == clNone &&
           f.HoverUnderlineColor() == clNone;
}

// The caller passes underlined instead of having it read from the style, so that HoverRule can ask
// for the decoration of text that is underlined only under the mouse. Several decorations are
// joined, as in "underline line-through".
std::string TextDecoration(const TCustomRVFontInfo& f, bool underlined) {
    AnsiString d;
    if (underlined && PlainUnderline(f)) AppendWithSpaceA(d, "underline");
    if (f.Style().Contains(TFontStyle::fsStrikeOut)) AppendWithSpaceA(d, "line-through");
    if (f.StyleEx().Contains(TRVFontStyle::rvfsOverline)) AppendWithSpaceA(d, "overline");
    return d.empty() ? "none" : d;
}

// The bottom border that draws a non-plain underline ("" when there is none).
std::string UnderlineBorder(const TCustomRVFontInfo& f, bool underlined, TColor color) {
    if (!underlined || PlainUnderline(f)) return {};
    // The line grows with the text: sizes below 23 give 1 pixel, 23 to 37 give 2, 38 to 52 give 3.
    // The thick types double it.
    const int64_t w = f.Size() < 23 ? 1 : (static_cast<int64_t>(f.Size()) - 23) / 15 + 2;
    std::string line;
    switch (f.UnderlineType()) {
    case TRVUnderlineType::rvutNormal: line = "solid " + Px(w); break;
    case TRVUnderlineType::rvutThick: line = "solid " + Px(2 * w); break;
    case TRVUnderlineType::rvutDouble: line = "double"; break;
    case TRVUnderlineType::rvutDotted: line = "dotted " + Px(w); break;
    case TRVUnderlineType::rvutThickDotted: line = "dotted " + Px(2 * w); break;
    // CSS borders have no dash-dot or long-dash style, so these four types look alike.
    case TRVUnderlineType::rvutDashed:
    case TRVUnderlineType::rvutLongDashed:
    case TRVUnderlineType::rvutDashDotted:
    case TRVUnderlineType::rvutDashDotDotted: line = "dashed " + Px(w); break;
    default: line = "dashed " + Px(2 * w); break;
    }
    // Property and value come back as one string without the closing semicolon; callers add that
    // and the leading space.
    std::string u = "border-bottom: " + line;
    // With no colour given, CSS draws the border in the text's own colour.
    if (color != clNone) u += " " + ColorToHTMLA(color, false);
    return u;
}

TColor HoverColorOf(const TCustomRVFontInfo& f, const TRVStyle& sheet) {
    return f.HoverColor() != clNone ? f.HoverColor() : sheet.HoverColor();
}

bool HoverUnderline(const TCustomRVFontInfo& f) { return f.HoverEffects().Contains(TRVHoverEffect::rvheUnderline); }

// A style name made safe inside a CSS comment in a style element: "*/" and "</" are broken apart.
String CommentText(const String& name) {
    String out;
    for (size_t i = 0; i < name.size(); ++i) {
        out.push_back(name[i]);
        if (i + 1 < name.size() && ((name[i] == u'*' && name[i + 1] == u'/') || (name[i] == u'<' && name[i + 1] == u'/')))
            out.push_back(u' ');
    }
    return out;
}

std::string SelectorComment(const TCustomRVInfo& style, TRVSaveCSSOptions options, int codePage) {
    // Only standard styles have their name written beside the selector; the others are known by
    // number alone.
    if (!style.Standard()) return {};
    return UnicodeToCSSStr(u" /* " + CommentText(style.StyleName()) + u" */",
                           options.Contains(TRVSaveCSSOption::rvcssUTF8), codePage);
}

void Write(TStream& stream, std::string_view text) {
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// The hover rule of link style f (nothing when it changes nothing under the mouse).
std::string HoverRule(int index, const TCustomRVFontInfo& f, const TCustomRVFontInfo* base, const TRVStyle& sheet) {
    const TColor h = HoverColorOf(f, sheet);
    // h already includes the sheet's colour, so a sheet with a HoverColor gives every link style a
    // hover rule.
    if (h == clNone && f.HoverBackColor() == clNone && f.HoverEffects().Empty()) return {};
    // A base that is itself a link can have a hover rule of its own, so only differences from it
    // are written. Any other base has none, and the values that are set must be written in full.
    const bool baseIsLink = base && base->Jump();
    TCSSDecls d{"a.rvts" + Num(index) + ":hover {", false};
    const TColor baseH = base ? HoverColorOf(*base, sheet) : clNone;
    if (baseIsLink ? h != baseH : (h != clNone || (base && h != baseH))) d.Add("color", ColorToHTMLA(h, false));
    const TColor back = f.HoverBackColor();
    const TColor baseBack = base ? base->HoverBackColor() : clNone;
    if (baseIsLink ? back != baseBack : (back != clNone || (base && back != baseBack)))
        d.Add("background-color", ColorToHTMLA(back, false));
    // The rule has to repeat a permanent underline, since its text-decoration replaces the one in
    // the normal rule.
    const bool hoverUnderlined = Underlined(f) || HoverUnderline(f);
    const bool flagsDiffer = base && HoverUnderline(*base) != HoverUnderline(f);
    if (baseIsLink ? flagsDiffer : (HoverUnderline(f) || flagsDiffer))
        d.Add("text-decoration", TextDecoration(f, hoverUnderlined));
    if (hoverUnderlined && f.HoverUnderlineColor() != clNone) {
        // The hover colour replaces UnderlineColor here. Being set, it also makes PlainUnderline
        // False, so the line comes out as a border.
        const std::string u = UnderlineBorder(f, true, f.HoverUnderlineColor());
        if (!u.empty()) d.Text += " " + u + ";";
    }
    return d.Text + " }" + kCRLF;
}

} // namespace

// Without a base b the style is written on its own, leaving out some settings that equal the CSS
// default. With b, a property is written mainly where the two styles differ, so the result is
// complete only where b's rule applies as well.
void TCustomRVFontInfo::SaveCSSToStream(TStream& stream, const TCustomRVFontInfo* b, bool multiline,
                                        bool utf8) const {
    TCSSDecls d{{}, multiline};
    // Computed sizes are compared, not the Size properties: a size 12 superscript over a normal
    // size 8 base needs no font-size.
    const int64_t size = CSSFontSize(*this);
    if (!b || CSSFontSize(*b) != size) d.Add("font-size", Num(size) + "pt");
    if ((!b && FBiDiMode != TRVBiDiMode::rvbdUnspecified) || (b && b->FBiDiMode != FBiDiMode))
        d.Add("direction", BiDiWord(FBiDiMode));
    if (!b || !SameName(b->FFontName, FFontName))
        d.Add("font-family", UnicodeToCSSStr(CSSFontFamily(FFontName), utf8, 0));
    const bool italic = FStyle.Contains(TFontStyle::fsItalic), bold = FStyle.Contains(TFontStyle::fsBold);
    if (!b || b->FStyle.Contains(TFontStyle::fsItalic) != italic) d.Add("font-style", italic ? "italic" : "normal");
    if (!b || b->FStyle.Contains(TFontStyle::fsBold) != bold) d.Add("font-weight", bold ? "bold" : "normal");
    if (!b || b->FColor != FColor) d.Add("color", ColorToHTMLA(FColor, false));
    if ((!b && FCharSpacing != 0) || (b && b->FCharSpacing != FCharSpacing)) d.Add("letter-spacing", Px(FCharSpacing));
    const bool caps = FStyleEx.Contains(TRVFontStyle::rvfsAllCaps);
    // Caps need both directions: "uppercase" when only this style has them, "none" to cancel those
    // of the base.
    const bool baseCaps = b && b->FStyleEx.Contains(TRVFontStyle::rvfsAllCaps);
    if (caps && !baseCaps) d.Add("text-transform", "uppercase");
    else if (!caps && baseCaps) d.Add("text-transform", "none");
    // Without a base, inline CSS (multiline False) states the background even when it is clNone,
    // while a sheet rule leaves that out.
    if ((!b && (FBackColor != clNone || !multiline)) || (b && b->FBackColor != FBackColor))
        d.Add("background-color", ColorToCSSA(FBackColor));
    const std::string v = VerticalAlign(*this);
    if ((!b && !v.empty()) || (b && VerticalAlign(*b) != v)) d.Add("vertical-align", v);
    const std::string decoration = TextDecoration(*this, Underlined(*this));
    // Browsers underline links by default, so a link without decoration must say "none" even when
    // its base says the same.
    if (!b || TextDecoration(*b, Underlined(*b)) != decoration || (FJump && decoration == "none"))
        d.Add("text-decoration", decoration);
    const std::string u = UnderlineBorder(*this, Underlined(*this), FUnderlineColor);
    if (!u.empty() && (!b || UnderlineBorder(*b, Underlined(*b), b->FUnderlineColor) != u)) {
        // Appended by hand because UnderlineBorder returns property and value together; spacing
        // and line ends match those of Add.
        d.Text += " " + u + ";";
        if (multiline) d.Text += kCRLF;
    }
    Write(stream, d.Text);
}

namespace {

// A border needs both a style and a colour; if either is missing it counts as no border, and its
// offsets add no padding.
bool BorderShown(const TRVBorder& border) {
    return border.Style() != TRVBorderStyle::rvbNone && border.Color() != clNone;
}

TRVIntRect Offsets(const TRVRect& r) { return {r.Left(), r.Top(), r.Right(), r.Bottom()}; }

// CSS adds padding to the margin, so the padding r is taken off the indents and spacing. A
// LeftIndent of 20 with a left padding of 5 gives a margin of 15. Padding larger than the indent
// gives a negative margin, which CSS allows.
TRVIntRect Margins(const TCustomRVParaInfo& p, const TRVIntRect& r) {
    return {p.LeftIndent() - r.Left, p.SpaceBefore() - r.Top, p.RightIndent() - r.Right, p.SpaceAfter() - r.Bottom};
}

const char* AlignmentWord(TRVAlignment a) {
    switch (a) {
    case TRVAlignment::rvaRight: return "right";
    case TRVAlignment::rvaCenter: return "center";
    case TRVAlignment::rvaJustify: return "justify";
    default: return "left";
    }
}

} // namespace

void TCustomRVParaInfo::SaveCSSToStream(TStream& stream, const TCustomRVParaInfo* b, bool multiline,
                                        bool ignoreLeftAlignment, bool ignoreLeftIndents) const {
    TCSSDecls d{{}, multiline};
    // ignoreLeftAlignment matters only without a base. A left-aligned style over a centred base
    // still has to write "left".
    if ((!b && !(ignoreLeftAlignment && FAlignment == TRVAlignment::rvaLeft)) || (b && b->FAlignment != FAlignment))
        d.Add("text-align", AlignmentWord(FAlignment));
    if ((!b && FBiDiMode != TRVBiDiMode::rvbdUnspecified) || (b && b->FBiDiMode != FBiDiMode))
        d.Add("direction", BiDiWord(FBiDiMode));
    if (!ignoreLeftIndents && (!b || b->FFirstIndent != FFirstIndent)) d.Add("text-indent", Px(FFirstIndent));
    const bool spacingDiffers = b && (b->FLineSpacingType != FLineSpacingType || b->FLineSpacing != FLineSpacing);
    switch (FLineSpacingType) {
    case TRVLineSpacingType::rvlsPercent:
        // 100 percent is left out when there is no base, but is written when it must replace
        // another spacing of the base.
        if ((!b && FLineSpacing != 100) || spacingDiffers) {
            char buf[32];
            // Percent becomes a factor without a unit: 150 gives "1.50". The two-digit remainder
            // matters, as 105 must give "1.05" and not "1.5".
            std::snprintf(buf, sizeof buf, "%d.%.2d", FLineSpacing / 100, std::abs(FLineSpacing % 100));
            d.Add("line-height", buf);
        }
        break;
    case TRVLineSpacingType::rvlsSpaceBetween: break;
    default:
        if (!b || spacingDiffers) d.Add("line-height", Px(FLineSpacing));
        break;
    }
    struct Flag {
        TRVParaOption Option;
        const char* Property;
        const char* On;
        const char* Off;
    };
    static constexpr Flag kFlags[] = {
        {TRVParaOption::rvpaoNoWrap, "white-space", "nowrap", "normal"},
        {TRVParaOption::rvpaoKeepLinesTogether, "page-break-inside", "avoid", "auto"},
        {TRVParaOption::rvpaoKeepWithNext, "page-break-after", "avoid", "auto"},
    };
    for (const Flag& f : kFlags) {
        // An option that is set is written even if the base has it too; Off appears only to cancel
        // an option of the base.
        if (FOptions.Contains(f.Option)) d.Add(f.Property, f.On);
        else if (b && b->FOptions.Contains(f.Option)) d.Add(f.Property, f.Off);
    }
    TRVIntRect r;
    if (!BorderShown(FBorder)) {
        if (b && BorderShown(b->FBorder)) d.Add("border", "none");
    } else {
        // Colour, style and width are set for all four sides first. The "none" lines for hidden
        // sides must follow, because in CSS the later declaration wins.
        d.Add("border-color", ColorToHTMLA(FBorder.Color(), false));
        d.Add("border-style", FBorder.Style() == TRVBorderStyle::rvbSingle ? "solid" : "double");
        d.Add("border-width", Px(FBorder.GetTotalWidth()));
        const TRVBooleanRect& vis = FBorder.VisibleBorders();
        if (!vis.Top()) d.Add("border-top", "none");
        if (!vis.Right()) d.Add("border-right", "none");
        if (!vis.Bottom()) d.Add("border-bottom", "none");
        if (!vis.Left()) d.Add("border-left", "none");
        r = Offsets(FBorder.BorderOffsets());
    }
    const TRVIntRect rb = b && BorderShown(b->FBorder) ? Offsets(b->FBorder.BorderOffsets()) : TRVIntRect{};
    const TColor back = FBackground.Color();
    if ((!b && back != clNone) || (b && b->FBackground.Color() != back)) d.Add("background", ColorToCSSA(back));
    // The background's offsets count only when there is a background colour. This has to run
    // before the padding and margin below, which both use r.
    if (back != clNone) FBackground.BorderOffsets().AssignToRectIfGreater(r);
    if (!b || rb != r)
        d.Add("padding", Px(r.Top) + " " + Px(r.Right) + " " + Px(r.Bottom) + " " + Px(r.Left));
    const TRVIntRect m = Margins(*this, r);
    if (!b || Margins(*b, rb) != m) {
        // The margin shorthand would set the left side too, so the other three sides are written
        // separately when the left indent is to be left alone.
        if (ignoreLeftIndents) {
            d.Add("margin-top", Px(m.Top));
            d.Add("margin-right", Px(m.Right));
            d.Add("margin-bottom", Px(m.Bottom));
        } else {
            d.Add("margin", Px(m.Top) + " " + Px(m.Right) + " " + Px(m.Bottom) + " " + Px(m.Left));
        }
    }
    Write(stream, d.Text);
}

void TRVStyle::SaveCSSToStream(TStream& stream, TRVSaveCSSOptions options) const {
    const bool onlyDifference = options.Contains(TRVSaveCSSOption::rvcssOnlyDifference);
    const bool noDef = options.Contains(TRVSaveCSSOption::rvcssNoDefCSSStyle);
    const bool utf8 = options.Contains(TRVSaveCSSOption::rvcssUTF8);
    const TFontInfos& fonts = TextStyles();
    const TParaInfos& paras = ParaStyles();
    Write(stream, std::string("/* ========== Text Styles ========== */") + kCRLF);
    Write(stream, "hr { color: " + ColorToHTMLA(fonts.At(0).Color(), false) + "}" + kCRLF);
    // Style 0 can stand for the whole page only if it is neither a link nor has a background, as
    // its rule also covers body and table.
    const bool style0IsDefault =
        fonts.Count() > 0 && !fonts.At(0).Jump() && fonts.At(0).BackColor() == clNone && !noDef;
    for (int i = 0; i < fonts.Count(); ++i) {
        // Skipping the rule does not stop style 0 from serving as the base below, so later styles
        // may still be written as differences from it.
        if (i == 0 && options.Contains(TRVSaveCSSOption::rvcssDefault0Style)) continue;
        const TFontInfo& f = fonts.At(i);
        const std::string comment = SelectorComment(f, options, FDefCodePage);
        const std::string n = Num(i);
        if (i == 0 && style0IsDefault) Write(stream, "body, table, span.rvts0" + comment + kCRLF);
        else if (f.Jump()) Write(stream, "a.rvts" + n + ", span.rvts" + n + comment + kCRLF);
        else Write(stream, "span.rvts" + n + comment + kCRLF);
        const TCustomRVFontInfo* base = nullptr;
        // BaseStyleNo may be -1 or past the end, so it is checked before use. Failing that, later
        // styles build on style 0, whose values they inherit through the body rule.
        if (onlyDifference && f.BaseStyleNo() >= 0 && f.BaseStyleNo() < fonts.Count()) base = &fonts.At(f.BaseStyleNo());
        else if (i > 0 && style0IsDefault) base = &fonts.At(0);
        Write(stream, std::string("{") + kCRLF);
        f.SaveCSSToStream(stream, base, true, utf8);
        Write(stream, std::string("}") + kCRLF);
        if (f.Jump()) Write(stream, HoverRule(i, f, base, *this));
    }
    Write(stream, std::string("/* ========== Para Styles ========== */") + kCRLF);
    for (int i = 0; i < paras.Count(); ++i) {
        const TParaInfo& p = paras.At(i);
        const std::string comment = SelectorComment(p, options, FDefCodePage);
        // Paragraph style 0 is written for the elements themselves, so plain paragraphs and lists
        // need no class. With rvcssNoDefCSSStyle it becomes .rvps0.
        if (i == 0 && !noDef) Write(stream, "p,ul,ol" + comment + kCRLF);
        else Write(stream, ".rvps" + Num(i) + comment + kCRLF);
        const TCustomRVParaInfo* base = nullptr;
        // Tested first, so that a style for which IsHeading(6) holds is written in full even under
        // rvcssOnlyDifference.
        if (p.IsHeading(6)) base = nullptr;
        else if (onlyDifference && p.BaseStyleNo() >= 0 && p.BaseStyleNo() < paras.Count()) base = &paras.At(p.BaseStyleNo());
        else if (i > 0 && !noDef) base = &paras.At(0);
        Write(stream, std::string("{") + kCRLF);
        p.SaveCSSToStream(stream, base, true, options.Contains(TRVSaveCSSOption::rvcssIgnoreLeftAlignment), false);
        Write(stream, std::string("}") + kCRLF);
    }
}

bool TRVStyle::SaveCSS(StringView fileName, TRVSaveCSSOptions options) const {
    try {
        TFileStream file(fileName, fmCreate);
        TBufferedStream out(file);
        SaveCSSToStream(out, options);
        // Flushing inside the try block lets an error in writing the last buffered bytes reach the
        // catch and give False.
        out.Flush();
        return true;
    } catch (...) {
        // The file has been created by the time writing can fail, so a partly written one may
        // remain after False.
        return false;
    }
}

} // namespace brimlow
