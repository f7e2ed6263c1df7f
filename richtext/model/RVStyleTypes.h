// Enumerations and sets of the style sheet. Ordinals are stored (component stream, INI values) and
// pinned by static_asserts; each enumeration has a name table with the stored identifiers.
#pragma once

#include <cstdint>
#include <iterator>

#include "platform/core/EnumSet.h"

namespace brimlow {

// Paragraph alignment.
enum class TRVAlignment : uint8_t { rvaLeft, rvaRight, rvaCenter, rvaJustify };
// Names the last enumerator, so it has to move whenever a value is appended. Appending is the
// extension that keeps stored ordinals: a value put in before rvaCenter would push it from 2 to 3,
// and data stored earlier would then be read as a different alignment.
BRIMLOW_ENUM_LAST(TRVAlignment, TRVAlignment::rvaJustify)
inline constexpr const char* TRVAlignmentNames[] = {"rvaLeft", "rvaRight", "rvaCenter", "rvaJustify"};
// Ties the name table to the enumeration by its length and by the last ordinal: a name without a
// value, or a value appended without a name, stops the build. Both numbers are written out, so
// adding a pair also fails until they are raised together. The order of the names is not compared
// and must follow the enumerators by hand: entry 2 has to be "rvaCenter".
static_assert(std::size(TRVAlignmentNames) == 4 && static_cast<int>(TRVAlignment::rvaJustify) == 3);

// Text direction of a text style, paragraph style or document.
enum class TRVBiDiMode : uint8_t { rvbdUnspecified, rvbdLeftToRight, rvbdRightToLeft };
// rvbdUnspecified is 0, so a zero-initialised mode states no direction; the two real directions
// are 1 and 2.
BRIMLOW_ENUM_LAST(TRVBiDiMode, TRVBiDiMode::rvbdRightToLeft)
inline constexpr const char* TRVBiDiModeNames[] = {"rvbdUnspecified", "rvbdLeftToRight", "rvbdRightToLeft"};
static_assert(std::size(TRVBiDiModeNames) == 3 && static_cast<int>(TRVBiDiMode::rvbdRightToLeft) == 2);

// Subscript and superscript.
enum class TRVSubSuperScriptType : uint8_t { rvsssNormal, rvsssSubscript, rvsssSuperScript };
// The three values exclude each other, which is why this is a plain enumeration and not an
// EnumSet; 0 is text on the normal baseline.
BRIMLOW_ENUM_LAST(TRVSubSuperScriptType, TRVSubSuperScriptType::rvsssSuperScript)
inline constexpr const char* TRVSubSuperScriptTypeNames[] = {"rvsssNormal", "rvsssSubscript", "rvsssSuperScript"};
static_assert(std::size(TRVSubSuperScriptTypeNames) == 3 && static_cast<int>(TRVSubSuperScriptType::rvsssSuperScript) == 2);

// Kinds of underline.
enum class TRVUnderlineType : uint8_t { rvutNormal, rvutThick, rvutDouble, rvutDotted, rvutThickDotted, rvutDashed, rvutThickDashed, rvutLongDashed, rvutThickLongDashed, rvutDashDotted, rvutThickDashDotted, rvutDashDotDotted, rvutThickDashDotDotted };
// From rvutDotted on, each thin kind has an odd ordinal and its thick form follows directly:
// rvutDotted 3 and rvutThickDotted 4, up to 11 and 12. The pairing does not hold from the start,
// because rvutDouble at 2 has no thick form and separates rvutThick from the rest.
BRIMLOW_ENUM_LAST(TRVUnderlineType, TRVUnderlineType::rvutThickDashDotDotted)
inline constexpr const char* TRVUnderlineTypeNames[] = {"rvutNormal", "rvutThick", "rvutDouble", "rvutDotted", "rvutThickDotted", "rvutDashed", "rvutThickDashed", "rvutLongDashed", "rvutThickLongDashed", "rvutDashDotted", "rvutThickDashDotted", "rvutDashDotDotted", "rvutThickDashDotDotted"};
// A new dash pattern with its thick form would raise these numbers by two, to 15 and 14.
static_assert(std::size(TRVUnderlineTypeNames) == 13 && static_cast<int>(TRVUnderlineType::rvutThickDashDotDotted) == 12);

// Effects on a link under the mouse.
enum class TRVHoverEffect : uint8_t { rvheUnderline };
// With a single enumerator the first and the last value are the same, so the ordinal given here is
// 0.
BRIMLOW_ENUM_LAST(TRVHoverEffect, TRVHoverEffect::rvheUnderline)
inline constexpr const char* TRVHoverEffectNames[] = {"rvheUnderline"};
// The effect is held in a set although there is only one: the empty set means no effect, and a
// further effect can take the next bit without changing the meaning of bit 0.
static_assert(std::size(TRVHoverEffectNames) == 1 && static_cast<int>(TRVHoverEffect::rvheUnderline) == 0);
using TRVHoverEffects = EnumSet<TRVHoverEffect>;

// Character attributes beyond the font styles.
enum class TRVFontStyle : uint8_t { rvfsOverline, rvfsAllCaps };
// These two have switches of their own in TRVFontInfoProperty, in the same order at a distance of
// 8: rvfsOverline 0 belongs to rvfiOverline 8, rvfsAllCaps 1 to rvfiAllCaps 9.
BRIMLOW_ENUM_LAST(TRVFontStyle, TRVFontStyle::rvfsAllCaps)
inline constexpr const char* TRVFontStyleNames[] = {"rvfsOverline", "rvfsAllCaps"};
static_assert(std::size(TRVFontStyleNames) == 2 && static_cast<int>(TRVFontStyle::rvfsAllCaps) == 1);
using TRVFontStyles = EnumSet<TRVFontStyle>;

// Editing protection of text.
enum class TRVProtectOption : uint8_t { rvprStyleProtect, rvprStyleSplitProtect, rvprModifyProtect, rvprDeleteProtect, rvprConcateProtect, rvprRVFInsertProtect, rvprDoNotAutoSwitch, rvprParaStartProtect, rvprSticking, rvprSticking2, rvprSticking3, rvprStickToTop, rvprStickToBottom };
// The ordinal is also the position of the option's bit in the set, so reordering the options would
// change the meaning of stored sets as well as of single values.
BRIMLOW_ENUM_LAST(TRVProtectOption, TRVProtectOption::rvprStickToBottom)
inline constexpr const char* TRVProtectOptionNames[] = {"rvprStyleProtect", "rvprStyleSplitProtect", "rvprModifyProtect", "rvprDeleteProtect", "rvprConcateProtect", "rvprRVFInsertProtect", "rvprDoNotAutoSwitch", "rvprParaStartProtect", "rvprSticking", "rvprSticking2", "rvprSticking3", "rvprStickToTop", "rvprStickToBottom"};
// Thirteen options need bits 0 to 12, more than one byte holds, hence the uint16_t storage of the
// set below. Three bits are left; a seventeenth option would need a wider type.
static_assert(std::size(TRVProtectOptionNames) == 13 && static_cast<int>(TRVProtectOption::rvprStickToBottom) == 12);
using TRVProtectOptions = EnumSet<TRVProtectOption, uint16_t>;

// Text options: HTML code, RTF code, hidden text.
enum class TRVTextOption : uint8_t { rvteoHTMLCode, rvteoRTFCode, rvteoHidden };
// The options match the switches rvfiHTMLCode 25, rvfiRTFCode 26 and rvfiHidden 27 in order, so
// rvteoHidden, ordinal 2, lies 25 below its switch.
BRIMLOW_ENUM_LAST(TRVTextOption, TRVTextOption::rvteoHidden)
inline constexpr const char* TRVTextOptionNames[] = {"rvteoHTMLCode", "rvteoRTFCode", "rvteoHidden"};
static_assert(std::size(TRVTextOptionNames) == 3 && static_cast<int>(TRVTextOption::rvteoHidden) == 2);
using TRVTextOptions = EnumSet<TRVTextOption>;

// How LineSpacing is read: percent, pixels between lines, minimum or exact line height.
enum class TRVLineSpacingType : uint8_t { rvlsPercent, rvlsSpaceBetween, rvlsLineHeightAtLeast, rvlsLineHeightExact };
// The type gives the number in LineSpacing its unit, so the two have to be changed together: 100
// is single spacing under rvlsPercent, but a gap of 100 pixels under rvlsSpaceBetween.
BRIMLOW_ENUM_LAST(TRVLineSpacingType, TRVLineSpacingType::rvlsLineHeightExact)
inline constexpr const char* TRVLineSpacingTypeNames[] = {"rvlsPercent", "rvlsSpaceBetween", "rvlsLineHeightAtLeast", "rvlsLineHeightExact"};
static_assert(std::size(TRVLineSpacingTypeNames) == 4 && static_cast<int>(TRVLineSpacingType::rvlsLineHeightExact) == 3);

// Paragraph options.
enum class TRVParaOption : uint8_t { rvpaoNoWrap, rvpaoReadOnly, rvpaoStyleProtect, rvpaoDoNotWantReturns, rvpaoKeepLinesTogether, rvpaoKeepWithNext, rvpaoWidowOrphanControl };
// The first six options run parallel to the switches rvpiNoWrap 27 to rvpiKeepWithNext 32, for
// example rvpaoReadOnly 1 and rvpiReadOnly 28. The parallel ends there: 27 above
// rvpaoWidowOrphanControl is 33, which is rvpiTabs, so the offset must not be applied to that
// option.
BRIMLOW_ENUM_LAST(TRVParaOption, TRVParaOption::rvpaoWidowOrphanControl)
inline constexpr const char* TRVParaOptionNames[] = {"rvpaoNoWrap", "rvpaoReadOnly", "rvpaoStyleProtect", "rvpaoDoNotWantReturns", "rvpaoKeepLinesTogether", "rvpaoKeepWithNext", "rvpaoWidowOrphanControl"};
// Seven options take bits 0 to 6 of the set, which leaves one bit free in a byte.
static_assert(std::size(TRVParaOptionNames) == 7 && static_cast<int>(TRVParaOption::rvpaoWidowOrphanControl) == 6);
using TRVParaOptions = EnumSet<TRVParaOption>;

// Paragraph border styles.
enum class TRVBorderStyle : uint8_t { rvbNone, rvbSingle, rvbDouble, rvbTriple, rvbThickInside, rvbThickOutside };
// rvbNone is 0, so a zero-initialised border style means no border. The ordinals are not line
// counts beyond rvbTriple: rvbThickInside is 4 and rvbThickOutside 5.
BRIMLOW_ENUM_LAST(TRVBorderStyle, TRVBorderStyle::rvbThickOutside)
inline constexpr const char* TRVBorderStyleNames[] = {"rvbNone", "rvbSingle", "rvbDouble", "rvbTriple", "rvbThickInside", "rvbThickOutside"};
static_assert(std::size(TRVBorderStyleNames) == 6 && static_cast<int>(TRVBorderStyle::rvbThickOutside) == 5);

// Tab stop alignment.
enum class TRVTabAlign : uint8_t { rvtaLeft, rvtaRight, rvtaCenter };
// The order is left, right, center, as in the first three values of TRVAlignment, but the two are
// separate types and there is no justified tab.
BRIMLOW_ENUM_LAST(TRVTabAlign, TRVTabAlign::rvtaCenter)
inline constexpr const char* TRVTabAlignNames[] = {"rvtaLeft", "rvtaRight", "rvtaCenter"};
static_assert(std::size(TRVTabAlignNames) == 3 && static_cast<int>(TRVTabAlign::rvtaCenter) == 2);

// Numbering of sequences and note references.
enum class TRVSeqType : uint8_t { rvseqDecimal, rvseqLowerAlpha, rvseqUpperAlpha, rvseqLowerRoman, rvseqUpperRoman };
// Both alphabetic kinds come before both roman ones, and within each pair the lower case comes
// first: 1 and 2 for letters, 3 and 4 for roman numerals.
BRIMLOW_ENUM_LAST(TRVSeqType, TRVSeqType::rvseqUpperRoman)
inline constexpr const char* TRVSeqTypeNames[] = {"rvseqDecimal", "rvseqLowerAlpha", "rvseqUpperAlpha", "rvseqLowerRoman", "rvseqUpperRoman"};
static_assert(std::size(TRVSeqTypeNames) == 5 && static_cast<int>(TRVSeqType::rvseqUpperRoman) == 4);

// Selection granularity of the controls.
enum class TRVSelectionMode : uint8_t { rvsmChar, rvsmWord, rvsmParagraph };
// Ordinals rise with the size of the unit selected, from a character at 0 to a paragraph at 2.
BRIMLOW_ENUM_LAST(TRVSelectionMode, TRVSelectionMode::rvsmParagraph)
inline constexpr const char* TRVSelectionModeNames[] = {"rvsmChar", "rvsmWord", "rvsmParagraph"};
static_assert(std::size(TRVSelectionModeNames) == 3 && static_cast<int>(TRVSelectionMode::rvsmParagraph) == 2);

// How the controls paint a selection.
enum class TRVSelectionStyle : uint8_t { rvssItems, rvssLines };
// This is separate from TRVSelectionMode: the mode sets how far a selection reaches, the style
// only how it looks.
BRIMLOW_ENUM_LAST(TRVSelectionStyle, TRVSelectionStyle::rvssLines)
inline constexpr const char* TRVSelectionStyleNames[] = {"rvssItems", "rvssLines"};
static_assert(std::size(TRVSelectionStyleNames) == 2 && static_cast<int>(TRVSelectionStyle::rvssLines) == 1);

// When the controls highlight fields.
enum class TRVFieldHighlightType : uint8_t { rvfhNever, rvfhCurrent, rvfhAlways };
// rvfhCurrent lies between the two extremes, so the value cannot be treated as a yes or no: 1 and
// 2 both highlight, under different conditions.
BRIMLOW_ENUM_LAST(TRVFieldHighlightType, TRVFieldHighlightType::rvfhAlways)
inline constexpr const char* TRVFieldHighlightTypeNames[] = {"rvfhNever", "rvfhCurrent", "rvfhAlways"};
static_assert(std::size(TRVFieldHighlightTypeNames) == 3 && static_cast<int>(TRVFieldHighlightType::rvfhAlways) == 2);

// Line wrapping of the controls.
enum class TRVLineWrapMode : uint8_t { rvWrapAnywhere, rvWrapSimple, rvWrapNormal };
// The identifiers start with rvWrap, without the short lower-case tag of the other enumerations.
// The stored names have the same spelling, so both would have to be kept if the naming were ever
// made uniform.
BRIMLOW_ENUM_LAST(TRVLineWrapMode, TRVLineWrapMode::rvWrapNormal)
inline constexpr const char* TRVLineWrapModeNames[] = {"rvWrapAnywhere", "rvWrapSimple", "rvWrapNormal"};
static_assert(std::size(TRVLineWrapModeNames) == 3 && static_cast<int>(TRVLineWrapMode::rvWrapNormal) == 2);

// Text style properties, as switches of comparisons and as modified-property flags (rvfiCustom: properties of descendants).
enum class TRVFontInfoProperty : uint8_t { rvfiFontName, rvfiSize, rvfiCharset, rvfiUnicode, rvfiBold, rvfiItalic, rvfiUnderline, rvfiStrikeout, rvfiOverline, rvfiAllCaps, rvfiSubSuperScriptType, rvfiVShift, rvfiColor, rvfiBackColor, rvfiJump, rvfiHoverBackColor, rvfiHoverColor, rvfiHoverUnderline, rvfiJumpCursor, rvfiNextStyleNo, rvfiProtection, rvfiCharScale, rvfiBaseStyleNo, rvfiBiDiMode, rvfiCharSpacing, rvfiHTMLCode, rvfiRTFCode, rvfiHidden, rvfiUnderlineType, rvfiUnderlineColor, rvfiHoverUnderlineColor, rvfiCustom };
// rvfiCustom is the last value, at 31. A property added after it leaves the stored ordinals alone,
// while one placed before it would move rvfiCustom itself.
BRIMLOW_ENUM_LAST(TRVFontInfoProperty, TRVFontInfoProperty::rvfiCustom)
inline constexpr const char* TRVFontInfoPropertyNames[] = {"rvfiFontName", "rvfiSize", "rvfiCharset", "rvfiUnicode", "rvfiBold", "rvfiItalic", "rvfiUnderline", "rvfiStrikeout", "rvfiOverline", "rvfiAllCaps", "rvfiSubSuperScriptType", "rvfiVShift", "rvfiColor", "rvfiBackColor", "rvfiJump", "rvfiHoverBackColor", "rvfiHoverColor", "rvfiHoverUnderline", "rvfiJumpCursor", "rvfiNextStyleNo", "rvfiProtection", "rvfiCharScale", "rvfiBaseStyleNo", "rvfiBiDiMode", "rvfiCharSpacing", "rvfiHTMLCode", "rvfiRTFCode", "rvfiHidden", "rvfiUnderlineType", "rvfiUnderlineColor", "rvfiHoverUnderlineColor", "rvfiCustom"};
// The 32 switches fill the uint32_t of the set exactly, bits 0 to 31. A further property needs a
// wider storage type, and RVAllFontInfoProperties, which spells out 32 one bits, has to be widened
// with it.
static_assert(std::size(TRVFontInfoPropertyNames) == 32 && static_cast<int>(TRVFontInfoProperty::rvfiCustom) == 31);
using TRVFontInfoProperties = EnumSet<TRVFontInfoProperty, uint32_t>;

// Paragraph style properties (BO = border offset, Vis = visible side), as switches and modified-property flags.
enum class TRVParaInfoProperty : uint8_t { rvpiFirstIndent, rvpiLeftIndent, rvpiRightIndent, rvpiSpaceBefore, rvpiSpaceAfter, rvpiAlignment, rvpiNextParaNo, rvpiDefStyleNo, rvpiLineSpacing, rvpiLineSpacingType, rvpiBackground_Color, rvpiBackground_BO_Left, rvpiBackground_BO_Top, rvpiBackground_BO_Right, rvpiBackground_BO_Bottom, rvpiBorder_Color, rvpiBorder_Style, rvpiBorder_Width, rvpiBorder_InternalWidth, rvpiBorder_BO_Left, rvpiBorder_BO_Top, rvpiBorder_BO_Right, rvpiBorder_BO_Bottom, rvpiBorder_Vis_Left, rvpiBorder_Vis_Top, rvpiBorder_Vis_Right, rvpiBorder_Vis_Bottom, rvpiNoWrap, rvpiReadOnly, rvpiStyleProtect, rvpiDoNotWantReturns, rvpiKeepLinesTogether, rvpiKeepWithNext, rvpiTabs, rvpiBiDiMode, rvpiOutlineLevel, rvpiCustom };
// The order matters beyond storage: the two masks further down cut this list into runs of
// neighbouring values, so a property moved across the cut would be recorded in the other part.
BRIMLOW_ENUM_LAST(TRVParaInfoProperty, TRVParaInfoProperty::rvpiCustom)
inline constexpr const char* TRVParaInfoPropertyNames[] = {"rvpiFirstIndent", "rvpiLeftIndent", "rvpiRightIndent", "rvpiSpaceBefore", "rvpiSpaceAfter", "rvpiAlignment", "rvpiNextParaNo", "rvpiDefStyleNo", "rvpiLineSpacing", "rvpiLineSpacingType", "rvpiBackground_Color", "rvpiBackground_BO_Left", "rvpiBackground_BO_Top", "rvpiBackground_BO_Right", "rvpiBackground_BO_Bottom", "rvpiBorder_Color", "rvpiBorder_Style", "rvpiBorder_Width", "rvpiBorder_InternalWidth", "rvpiBorder_BO_Left", "rvpiBorder_BO_Top", "rvpiBorder_BO_Right", "rvpiBorder_BO_Bottom", "rvpiBorder_Vis_Left", "rvpiBorder_Vis_Top", "rvpiBorder_Vis_Right", "rvpiBorder_Vis_Bottom", "rvpiNoWrap", "rvpiReadOnly", "rvpiStyleProtect", "rvpiDoNotWantReturns", "rvpiKeepLinesTogether", "rvpiKeepWithNext", "rvpiTabs", "rvpiBiDiMode", "rvpiOutlineLevel", "rvpiCustom"};
// Thirty-seven switches exceed 32 bits, hence the uint64_t storage; shifts that build such bits
// must start from a 64-bit value too.
static_assert(std::size(TRVParaInfoPropertyNames) == 37 && static_cast<int>(TRVParaInfoProperty::rvpiCustom) == 36);
using TRVParaInfoProperties = EnumSet<TRVParaInfoProperty, uint64_t>;

// Every text style property (all 32 switches).
inline constexpr TRVFontInfoProperties RVAllFontInfoProperties = TRVFontInfoProperties::fromBits(0xFFFFFFFFu);
// Every paragraph style property (all 37 switches).
inline constexpr TRVParaInfoProperties RVAllParaInfoProperties = TRVParaInfoProperties::fromBits(~uint64_t(0));
// The two parts in which a paragraph style records its modified properties: rvpiFirstIndent ..
// rvpiBorder_Vis_Bottom and rvpiNoWrap .. rvpiOutlineLevel.
using TRVParaInfoProperties1 = TRVParaInfoProperties;
using TRVParaInfoProperties2 = TRVParaInfoProperties;
// Bits 0 to 26: 1 shifted by 27 is 0x8000000, and less one it is 0x7FFFFFF, which holds 27 ones.
inline constexpr uint64_t RVParaInfoProperties1Mask = (uint64_t(1) << 27) - 1;
// Bits 27 to 35: the 36 low ones, 0xFFFFFFFFF, without the first mask leave 0xFF8000000. The parts
// therefore never overlap. rvpiCustom, bit 36, is in neither of them.
inline constexpr uint64_t RVParaInfoProperties2Mask = ((uint64_t(1) << 36) - 1) & ~RVParaInfoProperties1Mask;
// The first mask is built from the number 27, not from the enumerator, so this keeps the two in
// step: the last switch of part one must be 26.
static_assert(static_cast<int>(TRVParaInfoProperty::rvpiBorder_Vis_Bottom) == 26);
// The same for the upper end of part two: the 36 in its mask is this ordinal plus one.
static_assert(static_cast<int>(TRVParaInfoProperty::rvpiOutlineLevel) == 35);

// How a style collection read from a stream is merged into an existing one.
enum class TRVStyleMergeMode : uint8_t { rvs_merge_Append, rvs_merge_Map, rvs_merge_SmartMerge };

// Cursor numbers of the controls (16-bit).
using TCursor = int16_t;
inline constexpr TCursor crJump = 101;       // hand over hypertext
inline constexpr TCursor crRVFlipArrow = 106; // line selection

// Options of the style sheet's CSS: only what differs from the base style, no left alignment in
// paragraph rules without base, style 0 without an element-wide rule, names in UTF-8, text style 0
// left out.
enum class TRVSaveCSSOption : uint8_t {
    // There is no name table and no assert for these options, so nothing here would stop the build
    // if their order changed. The ordinals run from 0 for rvcssOnlyDifference to 4 for
    // rvcssDefault0Style.
    rvcssOnlyDifference, rvcssIgnoreLeftAlignment, rvcssNoDefCSSStyle, rvcssUTF8, rvcssDefault0Style
};
// Has to follow the list if an option is appended after rvcssDefault0Style.
BRIMLOW_ENUM_LAST(TRVSaveCSSOption, TRVSaveCSSOption::rvcssDefault0Style)
using TRVSaveCSSOptions = EnumSet<TRVSaveCSSOption>;

} // namespace brimlow
