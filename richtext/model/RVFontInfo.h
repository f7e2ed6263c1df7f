// Text styles: the font and character attributes of the text items whose style number is the style's
// index in the style sheet's TextStyles, with the hypertext behaviour of link text.
#pragma once

#include <memory>

#include "richtext/model/RVCustomInfo.h"
#include "richtext/model/RVFont.h"
#include "richtext/model/RVStyleCollection.h"
#include "richtext/model/RVStyleDisplay.h"

namespace brimlow {

class TRVStyle;
class TStream;
class TRVIntegerList;
class TCanvas;
class TRVGraphicInterface;
struct TLogFont;

// What a caller may know of a font beyond the style: the height of its sub- and superscript text.
struct TRVExtraFontInfo {
    double ScriptHeight = 0;
};

// The properties of a text style. Published, after those of TCustomRVInfo (defaults in brackets):
// Charset (1), FontName (none: "Arial" after creation), Size (10), Style ([]), VShift (0),
// Color (clWindowText), BackColor, HoverBackColor, HoverColor (clNone), HoverEffects ([]), StyleEx ([]),
// Jump (False), JumpCursor (101), CharScale (100), CharSpacing (0), BiDiMode (rvbdUnspecified),
// SubSuperScriptType (rvsssNormal), Protection ([]), Options ([]), UnderlineType (rvutNormal),
// UnderlineColor, HoverUnderlineColor (clNone). Old streams may carry SingleSymbols, which is read
// (True adds rvprStyleProtect and rvprDoNotAutoSwitch to Protection) and never written.
class TCustomRVFontInfo : public TCustomRVInfo {
public:
    TCustomRVFontInfo();
    const char* ClassName() const override { return "TCustomRVFontInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset v) { FCharset = v; }
    const String& FontName() const { return FFontName; }
    void SetFontName(const String& v) { FFontName = v; }
    int32_t Size() const { return FSize; }
    void SetSize(int32_t v) { FSize = v; }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles v) { FStyle = v; }
    int32_t VShift() const { return FVShift; }
    void SetVShift(int32_t v) { FVShift = v; }
    TColor Color() const { return FColor; }
    void SetColor(TColor v) { FColor = v; }
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor v) { FBackColor = v; }
    TColor HoverBackColor() const { return FHoverBackColor; }
    void SetHoverBackColor(TColor v) { FHoverBackColor = v; }
    TColor HoverColor() const { return FHoverColor; }
    void SetHoverColor(TColor v) { FHoverColor = v; }
    TRVHoverEffects HoverEffects() const { return FHoverEffects; }
    void SetHoverEffects(TRVHoverEffects v) { FHoverEffects = v; }
    TRVFontStyles StyleEx() const { return FStyleEx; }
    void SetStyleEx(TRVFontStyles v) { FStyleEx = v; }
    bool Jump() const { return FJump; }
    void SetJump(bool v) { FJump = v; }
    TCursor JumpCursor() const { return FJumpCursor; }
    void SetJumpCursor(TCursor v) { FJumpCursor = v; }
    int32_t CharScale() const { return FCharScale; }
    void SetCharScale(int32_t v) { FCharScale = v; }
    int32_t CharSpacing() const { return FCharSpacing; }
    void SetCharSpacing(int32_t v) { FCharSpacing = v; }
    TRVBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TRVBiDiMode v) { FBiDiMode = v; }
    TRVSubSuperScriptType SubSuperScriptType() const { return FSubSuperScriptType; }
    void SetSubSuperScriptType(TRVSubSuperScriptType v) { FSubSuperScriptType = v; }
    TRVProtectOptions Protection() const { return FProtection; }
    void SetProtection(TRVProtectOptions v) { FProtection = v; }
    TRVTextOptions Options() const { return FOptions; }
    void SetOptions(TRVTextOptions v) { FOptions = v; }
    TRVUnderlineType UnderlineType() const { return FUnderlineType; }
    void SetUnderlineType(TRVUnderlineType v) { FUnderlineType = v; }
    TColor UnderlineColor() const { return FUnderlineColor; }
    void SetUnderlineColor(TColor v) { FUnderlineColor = v; }
    TColor HoverUnderlineColor() const { return FHoverUnderlineColor; }
    void SetHoverUnderlineColor(TColor v) { FHoverUnderlineColor = v; }
    // The old SingleSymbols flag: True adds rvprStyleProtect and rvprDoNotAutoSwitch.
    void SetSingleSymbols(bool v);

    // From a text style: every property above, then the TCustomRVInfo part; else the assignment error.
    void Assign(const TRVPersistent& source) override;
    // From a font: FontName, Size, Color, Style and Charset only.
    void Assign(const TFontDescription& font);
    // To a font: its name, size, colour, style and charset.
    void AssignTo(TFontDescription& font) const;
    // Copies only the properties named in props (rvfiUnicode, rvfiNextStyleNo, rvfiBaseStyleNo and
    // rvfiCustom copy nothing).
    void AssignSelectedProperties(const TCustomRVFontInfo& source, TRVFontInfoProperties props);

    // Display (RVStyleDisplay.cpp) -----------------------------------------------------------------------
    // Sets the canvas font for drawing or measuring text of this style: scaled (CharScale not 100)
    // through a logical font, else through the canvas font; sub- and superscript smaller unless
    // ignoreSubSuperScript; then the direction settings (ApplyBiDiMode).
    void Apply(TCanvas& canvas, TRVBiDiMode defBiDiMode, bool canUseCustomPPI, const TRVExtraFontInfo* extraFontInfo,
               bool ignoreSubSuperScript, bool toFormatCanvas, TRVGraphicInterface& graphicInterface) const;
    // Left-to-right and right-to-left clear the extra character spacing (right-to-left sets the
    // right-to-left reading flag); an unspecified direction applies CharSpacing.
    void ApplyBiDiMode(TCanvas& canvas, TRVBiDiMode defBiDiMode, bool toFormatCanvas,
                       TRVGraphicInterface& graphicInterface) const;
    // Font colour, brush colour and brush style for text of this style in drawState.
    void ApplyColor(TCanvas& canvas, const TRVStyle& rvStyle, TRVTextDrawState drawState, bool printing,
                    TRVColorMode colorMode) const;
    // The logical font of the style (height for the format canvas, the collection's resolution or the
    // canvas'; weight 700 when bold).
    void AssignToLogFont(TLogFont& logFont, const TCanvas& canvas, bool canUseCustomPPI, bool excludeUnderline,
                         bool toFormatCanvas) const;
    // The resolution of the collection the style belongs to (0: none set).
    int32_t CollectionPixelsPerInch() const;

    // RTF (richtext/formats/RVRTFWriterStyles.cpp): the character properties of the style as control
    // words without group braces; styleToFont maps style numbers to font numbers, colorTable holds the
    // RTF colour numbers.
    void SaveRTFToStream(TStream& stream, int styleNo, double twipsPerPixel, const TRVIntegerList& styleToFont,
                         const TRVIntegerList& colorTable) const;

    // CSS (RVStyleCSS.cpp): the declarations of the style, only those that differ from baseStyle when it
    // is given; each " property: value;", followed by CR LF when multiline. Font names in UTF-8 when
    // utf8, else in the system code page.
    void SaveCSSToStream(TStream& stream, const TCustomRVFontInfo* baseStyle, bool multiline, bool utf8) const;

    // Equal in every property that ignoreList does not switch off; hover properties count only when
    // this style is a link. StyleName and Standard never count.
    virtual bool IsEqual(const TCustomRVFontInfo& value, TRVFontInfoProperties ignoreList) const;
    bool IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const override;
    // Signed sum of the matching terms; IntSimilarity/ColorSimilarity take value's property first.
    int32_t SimilarityValue(const TCustomRVInfo& value) const override;

private:
    TFontCharset FCharset = 1;
    String FFontName = u"Arial";
    int32_t FSize = 10;
    TFontStyles FStyle;
    int32_t FVShift = 0;
    TColor FColor = clWindowText;
    TColor FBackColor = clNone;
    TColor FHoverBackColor = clNone;
    TColor FHoverColor = clNone;
    TRVHoverEffects FHoverEffects;
    TRVFontStyles FStyleEx;
    bool FJump = false;
    TCursor FJumpCursor = crJump;
    int32_t FCharScale = 100;
    int32_t FCharSpacing = 0;
    TRVBiDiMode FBiDiMode = TRVBiDiMode::rvbdUnspecified;
    TRVSubSuperScriptType FSubSuperScriptType = TRVSubSuperScriptType::rvsssNormal;
    TRVProtectOptions FProtection;
    TRVTextOptions FOptions;
    TRVUnderlineType FUnderlineType = TRVUnderlineType::rvutNormal;
    TColor FUnderlineColor = clNone;
    TColor FHoverUnderlineColor = clNone;
};

// A text style of a style sheet. Published, after those of TCustomRVFontInfo: NextStyleNo (-1),
// Unicode (no default: always stored), ModifiedProperties ([]).
class TFontInfo : public TCustomRVFontInfo {
public:
    // A new style is Unicode (a style sheet's collection sets it from DefaultUnicodeStyles).
    TFontInfo() = default;
    const char* ClassName() const override { return "TFontInfo"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    int32_t NextStyleNo() const { return FNextStyleNo; }
    void SetNextStyleNo(int32_t v) { FNextStyleNo = v; }
    bool Unicode() const { return FUnicode; }
    void SetUnicode(bool v) { FUnicode = v; }
    TRVFontInfoProperties ModifiedProperties() const { return FModifiedProperties; }
    void SetModifiedProperties(TRVFontInfoProperties v) { FModifiedProperties = v; }

    using TCustomRVFontInfo::Assign;
    // From a TFontInfo also NextStyleNo, Unicode and ModifiedProperties.
    void Assign(const TRVPersistent& source) override;
    // Also Unicode (rvfiUnicode), NextStyleNo (rvfiNextStyleNo), and always StyleTemplateId and
    // ModifiedProperties, when value is a TFontInfo.
    bool IsEqual(const TCustomRVFontInfo& value, TRVFontInfoProperties ignoreList) const override;
    bool IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const override;
    bool IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList& mapping) override;
    bool IsMapCandidate(int pass, const TCustomRVInfo& candidate) const override;
    void AdjustMergedStyle(const TRVIntegerList& mapping, const TRVIntegerList* textStyleMapping) override;
    // Removes from ModifiedProperties each property of possibleProps whose value equals source's
    // (never rvfiFontName, rvfiUnicode, rvfiNextStyleNo, rvfiBaseStyleNo, the underline kinds and
    // colours, rvfiSubSuperScriptType, rvfiHoverUnderline or rvfiCustom).
    void ExcludeUnmodifiedProperties(const TCustomRVFontInfo& source, TRVFontInfoProperties possibleProps);

private:
    int32_t FNextStyleNo = -1;
    bool FUnicode = true;
    TRVFontInfoProperties FModifiedProperties;
};

// The text styles of a style sheet. Reading an index outside 0..Count-1 answers InvalidItem, white
// on red with style 0's font.
class TFontInfos : public TRVStyleCollection<TFontInfo, TCustomRVFontInfo, TRVFontInfoProperties> {
public:
    // owner: the style sheet (may be null); its text style class and DefaultUnicodeStyles apply.
    explicit TFontInfos(TRVStyle* owner);
    ~TFontInfos() override;
    const char* ClassName() const override { return "TFontInfos"; }

    TFontInfo& AddFont(const String& name, int32_t size, TColor color, TColor backColor, TFontStyles style);
    TFontInfo& AddFontEx(const String& name, int32_t size, TColor color, TColor backColor, TFontStyles style,
                         TFontCharset charset);

    // A style equal to baseStyle except for the given values, which it has: baseStyle when it has them
    // already, else the lowest other index, else -1.
    int FindStyleWithFontSize(int baseStyle, int32_t size);
    int FindStyleWithColor(int baseStyle, TColor color, TColor backColor);
    int FindStyleWithFontName(int baseStyle, const String& fontName);
    int FindStyleWithCharset(int baseStyle, TFontCharset charset);
    int FindStyleWithFontStyle(int baseStyle, TFontStyles value, TFontStyles mask);
    int FindStyleWithFont(int baseStyle, const TFontDescription& font);

    // Resolution for applying styles to a canvas; 0 = the canvas' own.
    int32_t PixelsPerInch = 0;

protected:
    std::unique_ptr<TFontInfo> NewStyle() const override;
    void MarkInvalid(TFontInfo& style) override;

private:
    // baseStyle when hasValues(baseStyle), else the lowest other i with hasValues(i) and
    // style baseStyle IsEqual to style i under ignoreList; else -1.
    template <typename HasValues>
    int FindStyleWith(int baseStyle, TRVFontInfoProperties ignoreList, HasValues hasValues);

    TRVStyle* FStyleSheet;
};

} // namespace brimlow
