/*
 * Implements the text styles of a document and the collection that searches them.
 * TCustomRVFontInfo carries the visible attributes; TFontInfo adds the next style, the Unicode
 * flag and the set of modified properties, and its Assign and equality methods call the base for
 * the shared part. Styles are compared by IsEqual, which skips a given set of properties, by
 * IsSimpleEqual, which takes sets whole, and by SimilarityValue, which answers a score. The
 * FindStyleWith searches of TFontInfos build on IsEqual: they ignore the properties being changed
 * and test the wanted values with a predicate.
 */
#include "richtext/model/RVFontInfo.h"

#include "platform/core/Collation.h"
#include "richtext/model/RVSimilarity.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

using F = TRVFontInfoProperty;

namespace {
// Typeface names are compared without regard to case, so "Arial" and "ARIAL" do not make two
// styles different.
bool SameFontName(const String& a, const String& b) { return AnsiSameText(a, b); }

// The font style flag of each rvfiBold .. rvfiStrikeout switch.
constexpr struct {
    F Switch;
    TFontStyle Style;
} kStyleSwitches[] = {
    {F::rvfiBold, TFontStyle::fsBold},
    {F::rvfiItalic, TFontStyle::fsItalic},
    {F::rvfiUnderline, TFontStyle::fsUnderline},
    {F::rvfiStrikeout, TFontStyle::fsStrikeOut},
};

// Ties a property flag to one member of the options set, as kStyleSwitches does for font styles.
// AssignSelectedProperties, IsEqual and ExcludeUnmodifiedProperties loop over the table, so a new
// entry takes effect in all three; SimilarityValue names the options itself because their weights
// differ.
constexpr struct {
    F Switch;
    TRVTextOption Option;
} kOptionSwitches[] = {
    {F::rvfiHTMLCode, TRVTextOption::rvteoHTMLCode},
    {F::rvfiRTFCode, TRVTextOption::rvteoRTFCode},
    {F::rvfiHidden, TRVTextOption::rvteoHidden},
};

// Makes one member of target agree with source and leaves the others alone. It clears as well as
// sets: with target {fsBold, fsItalic}, source {fsUnderline} and member fsBold, the target becomes
// {fsItalic}.
template <typename Set, typename E>
void CopyMember(Set& target, Set source, E member) {
    if (source.Contains(member)) target.Include(member);
    else target.Exclude(member);
}
} // namespace

// --- TCustomRVFontInfo ---

TCustomRVFontInfo::TCustomRVFontInfo() { FStyleName = u"Font Style"; }

// Describes each property by its getter, setter, name and default value, with the list of the base
// class passed in first. Sets and enumerations also bring their name tables, while Charset and
// JumpCursor use the identifier maps of RVFont.
const TRVPropertyList& TCustomRVFontInfo::ClassProperties() {
    using C = TCustomRVFontInfo;
    // Built on the first call and shared by all later callers, since it describes the class and
    // not one object.
    static const TRVPropertyList list{
        TCustomRVInfo::ClassProperties(),
        {
            RVProperty::Ordinal<C, &C::Charset, &C::SetCharset>("Charset").WithDefault(1).WithIdents(&RVCharsetIdents),
            RVProperty::Text<C, &C::FontName, &C::SetFontName>("FontName").WithStoreEmpty(),
            RVProperty::Ordinal<C, &C::Size, &C::SetSize>("Size").WithDefault(10),
            RVProperty::Ordinal<C, &C::Style, &C::SetStyle>("Style", TFontStyleNames).WithDefault(0),
            RVProperty::Ordinal<C, &C::VShift, &C::SetVShift>("VShift").WithDefault(0),
            RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clWindowText),
            RVProperty::Color<C, &C::BackColor, &C::SetBackColor>("BackColor").WithDefault(clNone),
            RVProperty::Color<C, &C::HoverBackColor, &C::SetHoverBackColor>("HoverBackColor").WithDefault(clNone),
            RVProperty::Color<C, &C::HoverColor, &C::SetHoverColor>("HoverColor").WithDefault(clNone),
            RVProperty::Ordinal<C, &C::HoverEffects, &C::SetHoverEffects>("HoverEffects", TRVHoverEffectNames)
                .WithDefault(0),
            RVProperty::Ordinal<C, &C::StyleEx, &C::SetStyleEx>("StyleEx", TRVFontStyleNames).WithDefault(0),
            RVProperty::Ordinal<C, &C::Jump, &C::SetJump>("Jump").WithDefault(0),
            RVProperty::Ordinal<C, &C::JumpCursor, &C::SetJumpCursor>("JumpCursor")
                .WithDefault(crJump)
                .WithIdents(&RVCursorIdents),
            RVProperty::Ordinal<C, &C::CharScale, &C::SetCharScale>("CharScale").WithDefault(100),
            RVProperty::Ordinal<C, &C::CharSpacing, &C::SetCharSpacing>("CharSpacing").WithDefault(0),
            RVProperty::Ordinal<C, &C::BiDiMode, &C::SetBiDiMode>("BiDiMode", TRVBiDiModeNames).WithDefault(0),
            RVProperty::Ordinal<C, &C::SubSuperScriptType, &C::SetSubSuperScriptType>(
                "SubSuperScriptType", TRVSubSuperScriptTypeNames)
                .WithDefault(0),
            RVProperty::Ordinal<C, &C::Protection, &C::SetProtection>("Protection", TRVProtectOptionNames)
                .WithDefault(0),
            RVProperty::Ordinal<C, &C::Options, &C::SetOptions>("Options", TRVTextOptionNames).WithDefault(0),
            RVProperty::Ordinal<C, &C::UnderlineType, &C::SetUnderlineType>("UnderlineType", TRVUnderlineTypeNames)
                .WithDefault(0),
            RVProperty::Color<C, &C::UnderlineColor, &C::SetUnderlineColor>("UnderlineColor").WithDefault(clNone),
            RVProperty::Color<C, &C::HoverUnderlineColor, &C::SetHoverUnderlineColor>("HoverUnderlineColor")
                .WithDefault(clNone),
            RVProperty::Ordinal<C, nullptr, &C::SetSingleSymbols>("SingleSymbols"),
        }};
    return list;
}

// SingleSymbols has no field and no getter in the property list: setting it to true is translated
// into two protection options, added to those already present. Setting it to false changes
// nothing, so it cannot take protection away.
void TCustomRVFontInfo::SetSingleSymbols(bool v) {
    if (v) FProtection |= TRVProtectOptions{TRVProtectOption::rvprStyleProtect, TRVProtectOption::rvprDoNotAutoSwitch};
}

// Copies the fields directly, without going through the setters, and leaves the part kept by
// TCustomRVInfo to the base call at the end. A new field must be added here by hand, and usually
// also to AssignSelectedProperties, IsEqual and IsSimpleEqual.
void TCustomRVFontInfo::Assign(const TRVPersistent& source) {
    const auto* f = dynamic_cast<const TCustomRVFontInfo*>(&source);
    if (f == nullptr) {
        TRVPersistent::Assign(source); // the assignment error, unless the source can assign itself
        return;
    }
    FCharset = f->FCharset;
    FFontName = f->FFontName;
    FSize = f->FSize;
    FStyle = f->FStyle;
    FVShift = f->FVShift;
    FColor = f->FColor;
    FBackColor = f->FBackColor;
    FHoverBackColor = f->FHoverBackColor;
    FHoverColor = f->FHoverColor;
    FHoverEffects = f->FHoverEffects;
    FStyleEx = f->FStyleEx;
    FJump = f->FJump;
    FJumpCursor = f->FJumpCursor;
    FCharScale = f->FCharScale;
    FCharSpacing = f->FCharSpacing;
    FBiDiMode = f->FBiDiMode;
    FSubSuperScriptType = f->FSubSuperScriptType;
    FProtection = f->FProtection;
    FOptions = f->FOptions;
    FUnderlineType = f->FUnderlineType;
    FUnderlineColor = f->FUnderlineColor;
    FHoverUnderlineColor = f->FHoverUnderlineColor;
    TCustomRVInfo::Assign(source);
}

// A font description knows five attributes only. The rest of the style, such as background colour,
// StyleEx, vertical shift and the link properties, keeps its values.
void TCustomRVFontInfo::Assign(const TFontDescription& font) {
    FFontName = font.Name;
    FSize = font.Size;
    FColor = font.Color;
    FStyle = font.Style;
    FCharset = font.Charset;
}

// The reverse of Assign from a font description: it overwrites all five fields, so a style
// assigned from a font gives the same font back.
void TCustomRVFontInfo::AssignTo(TFontDescription& font) const {
    font.Name = FFontName;
    font.Size = FSize;
    font.Color = FColor;
    font.Style = FStyle;
    font.Charset = FCharset;
}

// Copies just the properties named in props and leaves the others as they are. Flags without a
// line here, such as rvfiUnicode and rvfiNextStyleNo, have no effect, as those values belong to
// TFontInfo.
void TCustomRVFontInfo::AssignSelectedProperties(const TCustomRVFontInfo& s, TRVFontInfoProperties props) {
    if (props.Contains(F::rvfiFontName)) FFontName = s.FFontName;
    if (props.Contains(F::rvfiSize)) FSize = s.FSize;
    if (props.Contains(F::rvfiCharset)) FCharset = s.FCharset;
    // FStyle holds four separately selectable switches, so it is copied member by member.
    // Assigning the whole set for rvfiBold would also overwrite italic, underline and strikeout,
    // which the caller did not select.
    for (const auto& e : kStyleSwitches)
        if (props.Contains(e.Switch)) CopyMember(FStyle, s.FStyle, e.Style);
    if (props.Contains(F::rvfiOverline)) CopyMember(FStyleEx, s.FStyleEx, TRVFontStyle::rvfsOverline);
    if (props.Contains(F::rvfiAllCaps)) CopyMember(FStyleEx, s.FStyleEx, TRVFontStyle::rvfsAllCaps);
    if (props.Contains(F::rvfiSubSuperScriptType)) FSubSuperScriptType = s.FSubSuperScriptType;
    if (props.Contains(F::rvfiVShift)) FVShift = s.FVShift;
    if (props.Contains(F::rvfiColor)) FColor = s.FColor;
    if (props.Contains(F::rvfiBackColor)) FBackColor = s.FBackColor;
    if (props.Contains(F::rvfiJump)) FJump = s.FJump;
    if (props.Contains(F::rvfiHoverBackColor)) FHoverBackColor = s.FHoverBackColor;
    if (props.Contains(F::rvfiHoverColor)) FHoverColor = s.FHoverColor;
    if (props.Contains(F::rvfiHoverUnderline))
        CopyMember(FHoverEffects, s.FHoverEffects, TRVHoverEffect::rvheUnderline);
    if (props.Contains(F::rvfiJumpCursor)) FJumpCursor = s.FJumpCursor;
    if (props.Contains(F::rvfiProtection)) FProtection = s.FProtection;
    if (props.Contains(F::rvfiCharScale)) FCharScale = s.FCharScale;
    if (props.Contains(F::rvfiBiDiMode)) FBiDiMode = s.FBiDiMode;
    if (props.Contains(F::rvfiCharSpacing)) FCharSpacing = s.FCharSpacing;
    for (const auto& e : kOptionSwitches)
        if (props.Contains(e.Switch)) CopyMember(FOptions, s.FOptions, e.Option);
    if (props.Contains(F::rvfiUnderlineType)) FUnderlineType = s.FUnderlineType;
    if (props.Contains(F::rvfiUnderlineColor)) FUnderlineColor = s.FUnderlineColor;
    if (props.Contains(F::rvfiHoverUnderlineColor)) FHoverUnderlineColor = s.FHoverUnderlineColor;
}

// Compares property by property and stops at the first difference that is not in ignore. Set
// members with a flag of their own are tested singly, so ignoring rvfiBold still lets a difference
// in italic count.
bool TCustomRVFontInfo::IsEqual(const TCustomRVFontInfo& v, TRVFontInfoProperties ignore) const {
    auto on = [ignore](F f) { return !ignore.Contains(f); };
    if (on(F::rvfiFontName) && !SameFontName(FFontName, v.FFontName)) return false;
    if (on(F::rvfiSize) && FSize != v.FSize) return false;
    if (on(F::rvfiCharset) && FCharset != v.FCharset) return false;
    if (on(F::rvfiVShift) && FVShift != v.FVShift) return false;
    if (on(F::rvfiColor) && FColor != v.FColor) return false;
    if (on(F::rvfiBackColor) && FBackColor != v.FBackColor) return false;
    if (on(F::rvfiJump) && FJump != v.FJump) return false;
    for (const auto& e : kStyleSwitches)
        if (on(e.Switch) && FStyle.Contains(e.Style) != v.FStyle.Contains(e.Style)) return false;
    if (on(F::rvfiOverline) &&
        FStyleEx.Contains(TRVFontStyle::rvfsOverline) != v.FStyleEx.Contains(TRVFontStyle::rvfsOverline))
        return false;
    if (on(F::rvfiAllCaps) &&
        FStyleEx.Contains(TRVFontStyle::rvfsAllCaps) != v.FStyleEx.Contains(TRVFontStyle::rvfsAllCaps))
        return false;
    // The hover colours, the cursor and the hover underline matter only for a link. A differing
    // Jump has already ended the comparison unless rvfiJump is ignored; in that case the Jump of
    // this object alone decides whether these are compared.
    if (FJump) {
        if (on(F::rvfiHoverColor) && FHoverColor != v.FHoverColor) return false;
        if (on(F::rvfiHoverBackColor) && FHoverBackColor != v.FHoverBackColor) return false;
        if (on(F::rvfiJumpCursor) && FJumpCursor != v.FJumpCursor) return false;
        if (on(F::rvfiHoverUnderline) && FHoverEffects.Contains(TRVHoverEffect::rvheUnderline) !=
                                             v.FHoverEffects.Contains(TRVHoverEffect::rvheUnderline))
            return false;
    }
    if (on(F::rvfiProtection) && FProtection != v.FProtection) return false;
    for (const auto& e : kOptionSwitches)
        if (on(e.Switch) && FOptions.Contains(e.Option) != v.FOptions.Contains(e.Option)) return false;
    if (on(F::rvfiCharScale) && FCharScale != v.FCharScale) return false;
    if (on(F::rvfiCharSpacing) && FCharSpacing != v.FCharSpacing) return false;
    if (on(F::rvfiBiDiMode) && FBiDiMode != v.FBiDiMode) return false;
    if (on(F::rvfiSubSuperScriptType) && FSubSuperScriptType != v.FSubSuperScriptType) return false;
    if (on(F::rvfiUnderlineType) && FUnderlineType != v.FUnderlineType) return false;
    if (on(F::rvfiUnderlineColor) && FUnderlineColor != v.FUnderlineColor) return false;
    if (on(F::rvfiHoverUnderlineColor) && FHoverUnderlineColor != v.FHoverUnderlineColor) return false;
    // Read through the accessor because the base style number is kept by TCustomRVInfo, not in a
    // field of this class.
    if (on(F::rvfiBaseStyleNo) && BaseStyleNo() != v.BaseStyleNo()) return false;
    return true;
}

// The two switches are unnamed because this level does not use them; the TFontInfo override
// applies ignoreReferences to its next style. Unlike IsEqual, this compares Style, StyleEx and
// Options as whole sets.
bool TCustomRVFontInfo::IsSimpleEqual(const TCustomRVInfo& value, bool, bool) const {
    const auto* v = dynamic_cast<const TCustomRVFontInfo*>(&value);
    if (v == nullptr) return false;
    if (FSize != v->FSize || FCharset != v->FCharset || FStyle != v->FStyle || FStyleEx != v->FStyleEx ||
        !SameFontName(FFontName, v->FFontName) || FVShift != v->FVShift || FColor != v->FColor ||
        FBackColor != v->FBackColor || FJump != v->FJump)
        return false;
    // Jump is known to be equal in both styles here, so testing one side is enough. Two styles
    // that are not links can differ in their hover properties and still be equal.
    if (FJump && (FHoverColor != v->FHoverColor || FHoverEffects != v->FHoverEffects ||
                  FHoverBackColor != v->FHoverBackColor || FHoverUnderlineColor != v->FHoverUnderlineColor ||
                  FJumpCursor != v->FJumpCursor))
        return false;
    return FProtection == v->FProtection && FOptions == v->FOptions && FCharScale == v->FCharScale &&
           FCharSpacing == v->FCharSpacing && FBiDiMode == v->FBiDiMode &&
           FSubSuperScriptType == v->FSubSuperScriptType && FUnderlineType == v->FUnderlineType &&
           FUnderlineColor == v->FUnderlineColor;
}

// Adds up weighted points for how closely value resembles this style; a higher result means a
// better replacement. Properties that agree add fixed amounts, sizes and colours are graded by the
// helpers, and differing protection subtracts. A value that is not a font style scores 0.
int32_t TCustomRVFontInfo::SimilarityValue(const TCustomRVInfo& value) const {
    const auto* v = dynamic_cast<const TCustomRVFontInfo*>(&value);
    if (v == nullptr) return 0;
    // The sum is kept in 64 bits while terms are added and subtracted, and is brought down to the
    // 32-bit result only at the end.
    int64_t score = 0;
    // The candidate's (value's) property comes first in the integer and colour scores.
    score += IntSimilarity(v->FSize, FSize, 10000);
    score += IntSimilarity(v->FVShift, FVShift, 1000);
    score += IntSimilarity(v->FCharScale, FCharScale, 300);
    score += IntSimilarity(v->FCharSpacing, FCharSpacing, 1000);
    score += ColorSimilarity(v->FColor, FColor, 3333, 3000);
    score += ColorSimilarity(v->FBackColor, FBackColor, 10000, 50000);
    if (FBiDiMode == v->FBiDiMode) score += 1000;
    if (FSubSuperScriptType == v->FSubSuperScriptType) score += 50000;
    if (SameFontName(FFontName, v->FFontName)) score += 10000;
    for (const auto& e : kStyleSwitches)
        if (FStyle.Contains(e.Style) == v->FStyle.Contains(e.Style)) score += 50000;
    for (TRVFontStyle s : {TRVFontStyle::rvfsOverline, TRVFontStyle::rvfsAllCaps})
        if (FStyleEx.Contains(s) == v->FStyleEx.Contains(s)) score += 50000;
    // Having some effect or none is scored on top of the single switches. For the six switches and
    // this test together, two plain styles get 350000. Bold against plain gets 250000, losing the
    // bold match and this bonus; bold against italic also gets 250000, losing two matches but
    // keeping the bonus.
    const bool plain = FStyle.Empty() && FStyleEx.Empty(), otherPlain = v->FStyle.Empty() && v->FStyleEx.Empty();
    if (plain == otherPlain) score += 50000;
    // Hover properties count only when both styles are links. The two colour scores are halved, so
    // they weigh less than the same difference in the normal colours.
    if (FJump && v->FJump) {
        if (FHoverEffects.Contains(TRVHoverEffect::rvheUnderline) ==
            v->FHoverEffects.Contains(TRVHoverEffect::rvheUnderline))
            score += 10000;
        if (FJumpCursor == v->FJumpCursor) score += 5000;
        score += ColorSimilarity(v->FHoverColor, FHoverColor, 3333, 3000) / 2;
        score += ColorSimilarity(v->FHoverBackColor, FHoverBackColor, 10000, 50000) / 2;
    }
    // A penalty rather than a missing bonus: a difference in protection cancels two matches of
    // 50000, such as two equal font style switches.
    if (FProtection != v->FProtection) score -= 100000;
    // The code options weigh ten times as much as rvteoHidden below: 50000 each against 5000.
    if (FOptions.Contains(TRVTextOption::rvteoHTMLCode) == v->FOptions.Contains(TRVTextOption::rvteoHTMLCode))
        score += 50000;
    if (FOptions.Contains(TRVTextOption::rvteoRTFCode) == v->FOptions.Contains(TRVTextOption::rvteoRTFCode))
        score += 50000;
    if (FOptions.Contains(TRVTextOption::rvteoHidden) == v->FOptions.Contains(TRVTextOption::rvteoHidden))
        score += 5000;
    // Charset 1 is DEFAULT_CHARSET, which fits any other charset partly. 204 against 204 adds
    // 50000, 204 against 1 adds 12500, and 204 against 238 adds nothing.
    if (FCharset == v->FCharset) score += 50000;
    else if (FCharset == 1 || v->FCharset == 1) score += 12500;
    return SaturateScore(score);
}

// --- TFontInfo ---

const TRVPropertyList& TFontInfo::ClassProperties() {
    using C = TFontInfo;
    // Extends the list of TCustomRVFontInfo with the three properties that only TFontInfo has.
    // NextStyleNo defaults to -1, meaning that no next style is named.
    static const TRVPropertyList list{
        TCustomRVFontInfo::ClassProperties(),
        {
            RVProperty::Ordinal<C, &C::NextStyleNo, &C::SetNextStyleNo>("NextStyleNo").WithDefault(-1),
            RVProperty::Ordinal<C, &C::Unicode, &C::SetUnicode>("Unicode"),
            RVProperty::Ordinal<C, &C::ModifiedProperties, &C::SetModifiedProperties>("ModifiedProperties",
                                                                                     TRVFontInfoPropertyNames)
                .WithDefault(0),
        }};
    return list;
}

// The extra fields are copied only from another TFontInfo; from a plain TCustomRVFontInfo they
// keep their values. The base call comes in both cases: it copies the shared attributes and deals
// with a source that is no font style at all.
void TFontInfo::Assign(const TRVPersistent& source) {
    if (const auto* f = dynamic_cast<const TFontInfo*>(&source)) {
        FNextStyleNo = f->FNextStyleNo;
        FUnicode = f->FUnicode;
        FModifiedProperties = f->FModifiedProperties;
    }
    TCustomRVFontInfo::Assign(source);
}

bool TFontInfo::IsEqual(const TCustomRVFontInfo& value, TRVFontInfoProperties ignore) const {
    if (!TCustomRVFontInfo::IsEqual(value, ignore)) return false;
    const auto* v = dynamic_cast<const TFontInfo*>(&value);
    // A value without the TFontInfo fields has nothing more to compare, so equality of the shared
    // attributes is enough.
    if (v == nullptr) return true;
    if (!ignore.Contains(F::rvfiUnicode) && FUnicode != v->FUnicode) return false;
    if (!ignore.Contains(F::rvfiNextStyleNo) && FNextStyleNo != v->FNextStyleNo) return false;
    // The style template and the set of modified properties have no part in ignore: styles that
    // look the same but differ in either are unequal whatever the caller ignores.
    return StyleTemplateId() == v->StyleTemplateId() && FModifiedProperties == v->FModifiedProperties;
}

// With ignoreReferences the next style is left out, because a style number has a meaning only
// within its own collection. IsSimpleEqualEx relies on this and compares the reference through a
// mapping instead.
bool TFontInfo::IsSimpleEqual(const TCustomRVInfo& value, bool ignoreReferences, bool ignoreID) const {
    if (!TCustomRVFontInfo::IsSimpleEqual(value, ignoreReferences, ignoreID)) return false;
    const auto* v = dynamic_cast<const TFontInfo*>(&value);
    if (v == nullptr) return true;
    return FUnicode == v->FUnicode && FModifiedProperties == v->FModifiedProperties &&
           StyleTemplateId() == v->StyleTemplateId() && (ignoreReferences || FNextStyleNo == v->FNextStyleNo);
}

// Compares with a style of another collection whose numbering differs. Mapping is indexed by this
// collection's style numbers: if FNextStyleNo is 2 and mapping holds 5 at index 2, value must have
// 5 as its next style. The method is not const, since it may reset FNextStyleNo.
bool TFontInfo::IsSimpleEqualEx(const TCustomRVInfo& value, const TRVIntegerList& mapping) {
    if (!IsSimpleEqual(value, true, false)) return false;
    const auto* v = dynamic_cast<const TFontInfo*>(&value);
    if (v == nullptr || FNextStyleNo < 0) return true;
    if (FNextStyleNo < mapping.Count()) return mapping.Items(FNextStyleNo) == v->FNextStyleNo;
    // The style it refers to is not mapped yet: the reference is dropped and not compared.
    FNextStyleNo = -1;
    return true;
}

// Says whether candidate may be considered in the given pass. Pass 0 wants the same Jump and
// Unicode, pass 1 only the same Jump, pass 2 only the same Unicode, and any later pass accepts
// every candidate, even one that is not a TFontInfo.
bool TFontInfo::IsMapCandidate(int pass, const TCustomRVInfo& candidate) const {
    const auto* c = dynamic_cast<const TFontInfo*>(&candidate);
    switch (pass) {
    case 0: return c && c->Jump() == Jump() && c->FUnicode == FUnicode;
    case 1: return c && c->Jump() == Jump();
    case 2: return c && c->FUnicode == FUnicode;
    default: return true;
    }
}

// The next style is itself a text style, so its number is translated with the mapping of this
// collection; textStyleMapping is only handed on to the base.
void TFontInfo::AdjustMergedStyle(const TRVIntegerList& mapping, const TRVIntegerList* textStyleMapping) {
    TCustomRVFontInfo::AdjustMergedStyle(mapping, textStyleMapping);
    FNextStyleNo = MapReference(FNextStyleNo, &mapping);
}

// Removes a property from the modified set when its value equals that of s and possible contains
// it. Flags are never added and the values themselves stay. For example, with {rvfiSize,
// rvfiColor} modified, both possible and only the size equal to that of s, {rvfiColor} remains.
void TFontInfo::ExcludeUnmodifiedProperties(const TCustomRVFontInfo& s, TRVFontInfoProperties possible) {
    auto drop = [&](F f, bool equal) {
        if (equal && possible.Contains(f)) FModifiedProperties.Exclude(f);
    };
    drop(F::rvfiSize, Size() == s.Size());
    drop(F::rvfiCharset, Charset() == s.Charset());
    for (const auto& e : kStyleSwitches) drop(e.Switch, Style().Contains(e.Style) == s.Style().Contains(e.Style));
    drop(F::rvfiOverline, StyleEx().Contains(TRVFontStyle::rvfsOverline) == s.StyleEx().Contains(TRVFontStyle::rvfsOverline));
    drop(F::rvfiAllCaps, StyleEx().Contains(TRVFontStyle::rvfsAllCaps) == s.StyleEx().Contains(TRVFontStyle::rvfsAllCaps));
    drop(F::rvfiVShift, VShift() == s.VShift());
    drop(F::rvfiColor, Color() == s.Color());
    drop(F::rvfiBackColor, BackColor() == s.BackColor());
    drop(F::rvfiJump, Jump() == s.Jump());
    drop(F::rvfiHoverBackColor, HoverBackColor() == s.HoverBackColor());
    drop(F::rvfiHoverColor, HoverColor() == s.HoverColor());
    drop(F::rvfiJumpCursor, JumpCursor() == s.JumpCursor());
    drop(F::rvfiProtection, Protection() == s.Protection());
    drop(F::rvfiCharScale, CharScale() == s.CharScale());
    drop(F::rvfiBiDiMode, BiDiMode() == s.BiDiMode());
    drop(F::rvfiCharSpacing, CharSpacing() == s.CharSpacing());
    for (const auto& e : kOptionSwitches) drop(e.Switch, Options().Contains(e.Option) == s.Options().Contains(e.Option));
}

// --- TFontInfos ---

TFontInfos::TFontInfos(TRVStyle* owner) : TRVStyleCollection(owner), FStyleSheet(owner) {}

TFontInfos::~TFontInfos() = default;

// Lets the style sheet create the object, so that it decides which class its text styles have; a
// collection without a sheet makes a plain TFontInfo. The caller owns the result, which is not yet
// in the collection.
std::unique_ptr<TFontInfo> TFontInfos::NewStyle() const {
    std::unique_ptr<TFontInfo> style = FStyleSheet ? FStyleSheet->CreateTextStyle() : std::make_unique<TFontInfo>();
    // The sheet's default for Unicode replaces whatever CreateTextStyle set.
    if (FStyleSheet) style->SetUnicode(FStyleSheet->DefaultUnicodeStyles());
    return style;
}

// Adds a style and fills in the five given attributes; the others stay as Add left them. The
// reference is to the collection's own object, which AddFontEx uses to set the charset afterwards.
TFontInfo& TFontInfos::AddFont(const String& name, int32_t size, TColor color, TColor backColor,
                               TFontStyles style) {
    TFontInfo& f = Add();
    f.SetFontName(name);
    f.SetSize(size);
    f.SetColor(color);
    f.SetBackColor(backColor);
    f.SetStyle(style);
    return f;
}

TFontInfo& TFontInfos::AddFontEx(const String& name, int32_t size, TColor color, TColor backColor,
                                 TFontStyles style, TFontCharset charset) {
    TFontInfo& f = AddFont(name, size, color, backColor, style);
    f.SetCharset(charset);
    return f;
}

// Makes text of this style stand out as white on red. The previous colours are overwritten, not
// kept.
void TFontInfos::MarkInvalid(TFontInfo& style) {
    style.SetBackColor(clRed);
    style.SetColor(clWhite);
}

// Shared search behind the public FindStyleWith methods. It answers the index of a style that has
// the wanted values and otherwise equals the base style, or -1 if there is none. The properties
// tested by hasValues must be in ignore, or a style that differs from the base in just those would
// be rejected. baseStyle must be a valid index, as it is used without a check.
template <typename HasValues>
int TFontInfos::FindStyleWith(int baseStyle, TRVFontInfoProperties ignore, HasValues hasValues) {
    // The base style wins if it already fits, even when an equal style stands earlier in the list.
    if (hasValues(Items(baseStyle))) return baseStyle;
    const TFontInfo& base = Items(baseStyle);
    // The first match in index order is taken. The predicate runs before IsEqual, so the long
    // comparison is made only for styles that already have the wanted values.
    for (int i = 0; i < Count(); ++i)
        if (i != baseStyle && hasValues(Items(i)) && base.IsEqual(Items(i), ignore)) return i;
    return -1;
}

int TFontInfos::FindStyleWithFontSize(int baseStyle, int32_t size) {
    return FindStyleWith(baseStyle, {F::rvfiSize}, [size](const TFontInfo& f) { return f.Size() == size; });
}

int TFontInfos::FindStyleWithColor(int baseStyle, TColor color, TColor backColor) {
    return FindStyleWith(baseStyle, {F::rvfiColor, F::rvfiBackColor}, [color, backColor](const TFontInfo& f) {
        return f.Color() == color && f.BackColor() == backColor;
    });
}

int TFontInfos::FindStyleWithFontName(int baseStyle, const String& fontName) {
    return FindStyleWith(baseStyle, {F::rvfiFontName},
                         [&fontName](const TFontInfo& f) { return f.FontName() == fontName; });
}

// Only a style that is not Unicode will do, so rvfiUnicode is ignored along with the charset.
// Otherwise a Unicode base style could never lead to its non-Unicode counterpart.
int TFontInfos::FindStyleWithCharset(int baseStyle, TFontCharset charset) {
    return FindStyleWith(baseStyle, {F::rvfiCharset, F::rvfiUnicode},
                         [charset](const TFontInfo& f) { return f.Charset() == charset && !f.Unicode(); });
}

// Only switches in mask are to change; the others must match the base style. With value {fsBold}
// and mask {fsBold, fsItalic}, the result is bold and not italic, and its underline and strikeout
// are those of the base.
int TFontInfos::FindStyleWithFontStyle(int baseStyle, TFontStyles value, TFontStyles mask) {
    TRVFontInfoProperties ignore;
    for (const auto& e : kStyleSwitches)
        if (mask.Contains(e.Style)) ignore.Include(e.Switch);
    return FindStyleWith(baseStyle, ignore, [value, mask](const TFontInfo& f) {
        // Masking value as well keeps a member outside mask from making the test impossible to
        // meet.
        return (f.Style() & mask) == (value & mask);
    });
}

// All attributes of a font description are wanted at once, so their flags are all ignored, with
// one flag for each of the four font styles. What the description lacks, such as the background
// colour, must still equal the base.
int TFontInfos::FindStyleWithFont(int baseStyle, const TFontDescription& font) {
    const TRVFontInfoProperties ignore{F::rvfiFontName, F::rvfiSize,      F::rvfiCharset,   F::rvfiBold,
                                       F::rvfiItalic,   F::rvfiUnderline, F::rvfiStrikeout, F::rvfiColor};
    return FindStyleWith(baseStyle, ignore, [&font](const TFontInfo& f) {
        return f.Size() == font.Size && f.Style() == font.Style && f.FontName() == font.Name &&
               f.Charset() == font.Charset && f.Color() == font.Color;
    });
}

} // namespace brimlow
