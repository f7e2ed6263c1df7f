/*
 * Answers for a text item the questions that depend on its text style, chiefly whether it is a
 * link. Execute asks GetBoolValueEx first, so both share one definition of a link, and without a
 * style there is none. When unused styles are deleted, the item first reports its style number and
 * later takes over the new one.
 */
#include "richtext/model/RVTextItem.h"

#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow {

bool TRVTextItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpJump:
    case TRVItemBoolPropertyEx::rvbpAllowsFocus:
    case TRVItemBoolPropertyEx::rvbpXORFocus:
        return rvStyle && RVTextStyleJump(*rvStyle, GetActualStyleNo(rvStyle));
    case TRVItemBoolPropertyEx::rvbpHotColdJump: {
        if (!rvStyle) return false;
        const int styleNo = GetActualStyleNo(rvStyle);
        return RVTextStyleJump(*rvStyle, styleNo) && RVStyleHoverSensitive(*rvStyle, styleNo);
    }
    case TRVItemBoolPropertyEx::rvbpActualPrintSize: return true;
    default: return TCustomRVItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

void TRVTextItemInfo::Execute(TRVItemHost& rvData) {
    // Does nothing for text that is no link. The number passed on is the document's first jump
    // number plus the item's own: 10 and 2 give jump 12.
    if (GetBoolValueEx(TRVItemBoolPropertyEx::rvbpJump, rvData.GetRVStyle()))
        rvData.DoJump(rvData.FirstJumpNo() + JumpID);
}

TCursor TRVTextItemInfo::GetHypertextCursor(const TRVStyle* rvStyle) const {
    return rvStyle ? RVTextStyleJumpCursor(*rvStyle, GetActualStyleNo(rvStyle)) : crJump;
}

void TRVTextItemInfo::MarkStylesInUse(TRVDeleteUnusedStylesData& data) {
    TCustomRVItemInfo::MarkStylesInUse(data);
    // rvsDefStyle is a marker and no index into the text styles, so it is neither marked here nor
    // renumbered in UpdateStyles.
    if (StyleNo != rvsDefStyle) data.MarkTextStyleUsed(StyleNo);
}

void TRVTextItemInfo::UpdateStyles(TRVDeleteUnusedStylesData& data) {
    TCustomRVItemInfo::UpdateStyles(data);
    if (StyleNo != rvsDefStyle) StyleNo = data.NewTextStyleNo(StyleNo);
}

bool TRVTextItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    // With nothing left in the header the present hint stays, and the read still succeeds.
    if (!p.empty()) SetHint(DecodeRVFString(ReadRVFQuotedString(p), state.UTF8Strings));
    return true;
}

} // namespace brimlow
