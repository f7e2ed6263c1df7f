/*
 * Implements the tab as a document item that carries a text style of its own. The style number
 * takes part in the deletion of unused styles, first marked and later renumbered, and is written
 * to and read from the tail of the item's RVF header. As plain text the item is a single tab
 * character.
 */
#include "richtext/model/RVTabItem.h"

#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow {

void TRVTabItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVTabItemInfo*>(&source)) {
        TextStyleNo = s->TextStyleNo;
        Leader = s->Leader;
    }
    // Runs for a source of another type too; such a source leaves the text style and leader as
    // they were.
    TRVRectItemInfo::Assign(source);
}

bool TRVTabItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    switch (prop) {
    case TRVItemBoolProperty::rvbpDrawingChangesFont:
    case TRVItemBoolProperty::rvbpAlwaysInText:
    case TRVItemBoolProperty::rvbpSwitchToAssStyleNo: return true;
    default: return TRVRectItemInfo::GetBoolValue(prop);
    }
}

bool TRVTabItemInfo::GetBoolValueEx(TRVItemBoolPropertyEx prop, const TRVStyle* rvStyle) const {
    switch (prop) {
    case TRVItemBoolPropertyEx::rvbpPrintToBMP: return false;
    case TRVItemBoolPropertyEx::rvbpActualPrintSize: return true;
    default: return TRVRectItemInfo::GetBoolValueEx(prop, rvStyle);
    }
}

void TRVTabItemInfo::MarkStylesInUse(TRVDeleteUnusedStylesData& data) {
    TRVRectItemInfo::MarkStylesInUse(data);
    // rvsDefStyle is a marker and not an index into the text styles, so it is neither marked here
    // nor renumbered in UpdateStyles.
    if (TextStyleNo != rvsDefStyle) data.MarkTextStyleUsed(TextStyleNo);
}

void TRVTabItemInfo::UpdateStyles(TRVDeleteUnusedStylesData& data) {
    TRVRectItemInfo::UpdateStyles(data);
    // Valid only after the conversion to shifts, and once per item, because the result is already
    // a new index.
    if (TextStyleNo != rvsDefStyle) TextStyleNo = data.NewTextStyleNo(TextStyleNo);
}

// Tabs do not answer rvbpCanSaveUnicode: the plain-text writer converts their 8-bit text.
AnsiString TRVTabItemInfo::AsText(int, TRVItemHost*, const TRVRawByteString&, StringView, bool, bool) {
    return "\t";
}

AnsiString TRVTabItemInfo::MakeRVFHeaderTail(const TRVItemHost& rvData) const {
    return MakeRVFTextStyleRef(rvData.GetRVStyle(), rvData.GetRVFOptions().Contains(TRVFOption::rvfoUseStyleNames),
                               TextStyleNo);
}

bool TRVTabItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    // A header that ends here has no style reference; it is accepted and TextStyleNo keeps its
    // value.
    if (p.empty() || p[0] == '\0' || p[0] == '\r' || p[0] == '\n') return true;
    bool nameUsed = false;
    if (!ReadRVFTextStyleRef(state.RVData.GetRVStyle(), p, TextStyleNo, nameUsed, state.UTF8Strings)) return false;
    // Only ever set, never cleared, so one reference by name is remembered for the whole read
    // state.
    if (nameUsed) state.AssStyleNameUsed = true;
    return true;
}

void TRVTabItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString&,
                             TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    WriteRVFHeader(stream, rvData, 0, paraNo, ItemOptions, 0, MakeRVFHeaderTail(rvData), forceSameAsPrev);
}

} // namespace brimlow
