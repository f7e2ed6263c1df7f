/*
 * Gives the horizontal break item its creation, copying, text export and RVF round trip. Its state
 * is three fields, which MakeRVFHeaderTail writes as Color, Style, LineWidth and ReadRVFHeaderTail
 * has to read in that same order. SaveRVF places this tail in the header and then writes the
 * extra-property lines. Property queries not decided here go to the full-line base class.
 */
#include "richtext/model/RVBreakItem.h"

#include "platform/core/Format.h"
#include "richtext/formats/RVFMisc.h"

namespace brimlow {

TRVBreakItemInfo::TRVBreakItemInfo(TRVItemHost* rvData, uint8_t lineWidth, TRVBreakStyle style, TColor color)
    : TRVFullLineItemInfo(rvData), LineWidth(lineWidth), Style(style), Color(color) {
    StyleNo = rvsnBreak;
}

void TRVBreakItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVBreakItemInfo*>(&source)) {
        LineWidth = s->LineWidth;
        Color = s->Color;
        Style = s->Style;
    }
    TRVFullLineItemInfo::Assign(source);
}

bool TRVBreakItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    return prop == TRVItemBoolProperty::rvbpIgnorePara || TRVFullLineItemInfo::GetBoolValue(prop);
}

bool TRVBreakItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpPrintToBMP: return false;
    case TRVItemBoolPropertyEx::rvbpActualPrintSize: return true;
    default: return TRVFullLineItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

AnsiString TRVBreakItemInfo::AsText(int lineWidth, TRVItemHost*, const TRVRawByteString&, StringView, bool, bool) {
    // The clamp has to come before the cast, because a negative width converted to size_t would
    // ask for a huge string.
    return AnsiString(static_cast<size_t>(lineWidth < 1 ? 1 : lineWidth), LineWidth < 2 ? '-' : '=');
}

AnsiString TRVBreakItemInfo::MakeRVFHeaderTail(const TRVItemHost&) const {
    return FormatA("%d %d %d", Color, static_cast<int>(Style), static_cast<int>(LineWidth));
}

bool TRVBreakItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState&) {
    // A header without a tail still has to set LineWidth to 1, since an item made from its style
    // number starts at 0.
    if (p.empty() || p[0] == '\0' || p[0] == '\r' || p[0] == '\n') {
        Color = clNone;
        Style = TRVBreakStyle::rvbsLine;
        LineWidth = 1;
        return true;
    }
    // Locals hold the numbers until all three are read, so a failed read leaves the fields
    // unchanged.
    int32_t color = 0, style = 0, width = 0;
    if (!ReadRVFInteger(p, color) || !ReadRVFInteger(p, style) || !ReadRVFInteger(p, width)) return false;
    Color = color;
    // A style number that names no style keeps the plain line.
    Style = style >= 0 && style <= static_cast<int>(TRVBreakStyle::rvbsDashed) ? static_cast<TRVBreakStyle>(style)
                                                                               : TRVBreakStyle::rvbsLine;
    LineWidth = static_cast<uint8_t>(width);
    return true;
}

void TRVBreakItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString&,
                               TRVMultiDrawItemPart*, bool) {
    // The line count announced here has to equal the number of lines SaveRVFExtraLines writes
    // next.
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount(), paraNo, ItemOptions, 0, MakeRVFHeaderTail(rvData), false);
    SaveRVFExtraLines(stream);
}

} // namespace brimlow
