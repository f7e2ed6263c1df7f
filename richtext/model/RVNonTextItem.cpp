/*
 * Copies, queries and saves the properties that non-text items add to the base item, and builds
 * the HTML and CSS for the alignment of inline ones. Each class deals with its own properties and
 * passes the rest to its base. In an RVF record the line count is written in the header before the
 * extra lines, so GetRVFExtraLineCount and SaveRVFExtraLines of a class must test the same
 * conditions. The alignment travels apart from those lines, as the tail of the header.
 */
#include "richtext/model/RVNonTextItem.h"

#include "platform/core/Format.h"
#include "platform/core/MathUtil.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/RVItemHost.h"

namespace brimlow {

// --- TRVNonTextItemInfo ---

void TRVNonTextItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVNonTextItemInfo*>(&source)) DeleteProtect = s->DeleteProtect;
    TCustomRVItemInfo::Assign(source);
}

bool TRVNonTextItemInfo::GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const {
    switch (prop) {
    case TRVExtraItemProperty::rvepDeleteProtect: value = DeleteProtect ? 1 : 0; return true;
    case TRVExtraItemProperty::rvepHidden: value = Hidden ? 1 : 0; return true;
    default: return TCustomRVItemInfo::GetExtraIntProperty(prop, value);
    }
}

bool TRVNonTextItemInfo::SetExtraIntProperty(TRVExtraItemProperty prop, int value) {
    switch (prop) {
    case TRVExtraItemProperty::rvepDeleteProtect: DeleteProtect = value != 0; return true;
    case TRVExtraItemProperty::rvepHidden: Hidden = value != 0; return true;
    default: return TCustomRVItemInfo::SetExtraIntProperty(prop, value);
    }
}

int TRVNonTextItemInfo::GetRVFExtraLineCount() const {
    // One line for each property that is set: a protected and hidden item adds 2 to the base
    // count.
    return TCustomRVItemInfo::GetRVFExtraLineCount() + (DeleteProtect ? 1 : 0) + (Hidden ? 1 : 0);
}

void TRVNonTextItemInfo::SaveRVFExtraLines(TStream& stream) const {
    // The base lines come first, which fixes the order of the lines through the whole class chain.
    TCustomRVItemInfo::SaveRVFExtraLines(stream);
    if (DeleteProtect) WriteRVFExtraIntLine(stream, TRVExtraItemProperty::rvepDeleteProtect, 1);
    if (Hidden) WriteRVFExtraIntLine(stream, TRVExtraItemProperty::rvepHidden, 1);
}

void TRVNonTextItemInfo::WriteRVFHeader(TStream& stream, const TRVItemHost& rvData, int lineCount, int paraNo,
                                        TRVItemOptions options, int readMode, std::string_view tail,
                                        bool forceSameAsPrev) const {
    // The mask keeps the low six option bits: a value of 67 is written as 3.
    WriteRVFLine(stream, FormatA("%d %d %s %d %d %s %s", StyleNo, lineCount,
                                 MakeRVFItemParaRef(paraNo, rvData, forceSameAsPrev), options.toBits() & 63,
                                 readMode, MakeRVFTagStr(rvData.TagsArePChars(), Tag), tail));
}

// --- TRVFullLineItemInfo ---

bool TRVFullLineItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    return prop == TRVItemBoolProperty::rvbpFullWidth || TRVNonTextItemInfo::GetBoolValue(prop);
}

// --- TRVRectItemInfo ---

void TRVRectItemInfo::Assign(const TCustomRVItemInfo& source) {
    // A source that is not a rect item leaves these fields as they are; the base still copies what
    // it can.
    if (const auto* s = dynamic_cast<const TRVRectItemInfo*>(&source)) {
        FMinHeightOnPage = s->FMinHeightOnPage;
        VAlign = s->VAlign;
        VShift = s->VShift;
        VShiftAbs = s->VShiftAbs;
        Spacing = s->Spacing;
    }
    TRVNonTextItemInfo::Assign(source);
}

bool TRVRectItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    // Floating is not stored but follows from VAlign, so changing the alignment changes it at
    // once.
    if (prop == TRVItemBoolProperty::rvbpFloating)
        return VAlign == TRVVAlign::rvvaLeft || VAlign == TRVVAlign::rvvaRight;
    return TRVNonTextItemInfo::GetBoolValue(prop);
}

bool TRVRectItemInfo::GetExtraIntProperty(TRVExtraItemProperty prop, int& value) const {
    switch (prop) {
    case TRVExtraItemProperty::rvepVShift: value = VShift; return true;
    case TRVExtraItemProperty::rvepVShiftAbs: value = VShiftAbs ? 1 : 0; return true;
    case TRVExtraItemProperty::rvepSpacing: value = Spacing; return true;
    default: return TRVNonTextItemInfo::GetExtraIntProperty(prop, value);
    }
}

bool TRVRectItemInfo::SetExtraIntProperty(TRVExtraItemProperty prop, int value) {
    switch (prop) {
    case TRVExtraItemProperty::rvepVShift: VShift = value; return true;
    case TRVExtraItemProperty::rvepVShiftAbs: VShiftAbs = value != 0; return true;
    // Keeps Spacing from going negative: -5 is stored as 0, and the call still reports success.
    case TRVExtraItemProperty::rvepSpacing: Spacing = value < 0 ? 0 : value; return true;
    default: return TRVNonTextItemInfo::SetExtraIntProperty(prop, value);
    }
}

// The default of Spacing is 1 and not 0, so a spacing of 0 takes a line and a spacing of 1 does
// not.
int TRVRectItemInfo::GetRVFExtraLineCount() const {
    return TRVNonTextItemInfo::GetRVFExtraLineCount() + (VShift != 0 ? 1 : 0) + (VShiftAbs ? 1 : 0) +
           (Spacing != 1 ? 1 : 0);
}

void TRVRectItemInfo::SaveRVFExtraLines(TStream& stream) const {
    TRVNonTextItemInfo::SaveRVFExtraLines(stream);
    if (VShift != 0) WriteRVFExtraIntLine(stream, TRVExtraItemProperty::rvepVShift, VShift);
    if (VShiftAbs) WriteRVFExtraIntLine(stream, TRVExtraItemProperty::rvepVShiftAbs, 1);
    if (Spacing != 1) WriteRVFExtraIntLine(stream, TRVExtraItemProperty::rvepSpacing, Spacing);
}

AnsiString TRVRectItemInfo::MakeRVFHeaderTail(const TRVItemHost&) const {
    // The ordinal is what gets stored, so reordering TRVVAlign would change the meaning of saved
    // documents.
    return RVIntToStr(static_cast<int>(VAlign));
}

bool TRVRectItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState&) {
    if (p.empty() || p[0] == '\0' || p[0] == '\r' || p[0] == '\n') {
        VAlign = TRVVAlign::rvvaBaseline;
        return true;
    }
    int32_t v = 0;
    if (!ReadRVFInteger(p, v)) return false;
    // The range is checked before the cast, so VAlign holds a named value: 5 gives rvvaLeft, while
    // 9, past rvvaRight (6), gives baseline and is still accepted.
    VAlign = v >= 0 && v <= static_cast<int>(TRVVAlign::rvvaRight) ? static_cast<TRVVAlign>(v) : TRVVAlign::rvvaBaseline;
    return true;
}

AnsiString TRVRectItemInfo::ItemVShiftCSS(const TRVStyle* rvStyle) const {
    const int height = GetImageHeight(rvStyle);
    if (VShift == 0 || height == 0 || VAlign != TRVVAlign::rvvaBaseline) return {};
    // With VShift 25 and an image height of 40 the result is 25 * 40 / 100 = 10; with VShiftAbs it
    // is 25 whatever the height.
    return FormatA("vertical-align : %d", VShiftAbs ? VShift : MulDiv(VShift, height, 100));
}

AnsiString ItemVAlignHTML(TRVVAlign vAlign, bool xhtml) {
    // Indexed by the ordinal of TRVVAlign, so both must keep the same order. The empty first entry
    // stands for baseline, which returns before the lookup.
    static constexpr const char* kWords[] = {"", "middle", "abstop", "absbottom", "absmiddle", "left", "right"};
    if (vAlign == TRVVAlign::rvvaBaseline) return {};
    const AnsiString word = kWords[static_cast<int>(vAlign)];
    return " align=" + (xhtml ? "\"" + word + "\"" : word);
}

} // namespace brimlow
