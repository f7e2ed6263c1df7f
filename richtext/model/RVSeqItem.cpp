/*
 * Numbers the sequence fields of a document and turns each number into the label text that the
 * field shows. TRVSeqList::RecalcCounters sets Counter along the list, then has each field it
 * numbered rebuild Text through CalcDisplayString and GetDisplayString. The undo hooks take a
 * field out of the host's list and put it back. SaveRVF and ReadRVFLine are two halves of one
 * record format, so the order of the writes must match the line numbers that are read.
 */
#include "richtext/model/RVSeqItem.h"

#include <string>

#include "platform/core/Collation.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVListFormat.h"
#include "richtext/model/RVListLevel.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNumberedLists.h"

namespace brimlow {

namespace {

// The count of data lines before the extra-property lines: four of the field, four of the label,
// the name and the format string. Writer and reader share it, so a new fixed line must change
// both.
constexpr int kSeqFixedLines = 10;

TRVListType ListTypeOf(TRVSeqType type) {
    switch (type) {
    case TRVSeqType::rvseqLowerAlpha: return TRVListType::rvlstLowerAlpha;
    case TRVSeqType::rvseqUpperAlpha: return TRVListType::rvlstUpperAlpha;
    case TRVSeqType::rvseqLowerRoman: return TRVListType::rvlstLowerRoman;
    case TRVSeqType::rvseqUpperRoman: return TRVListType::rvlstUpperRoman;
    default: return TRVListType::rvlstDecimal;
    }
}

// Counters wrap around as 32-bit numbers do.
int32_t NextCounter(int32_t c) { return static_cast<int32_t>(static_cast<uint32_t>(c) + 1u); }

} // namespace

String RVSeqNumberText(int32_t counter, TRVSeqType type) { return RVMarkerCounterText(counter, ListTypeOf(type)); }

TRVSeqItemInfo::TRVSeqItemInfo(TRVItemHost* rvData) : TRVLabelItemInfo(rvData) { StyleNo = rvsnSequence; }

// The label starts with empty text, which stays until CalcDisplayString runs. FNumberType is set
// directly because a virtual SetNumberType called from a constructor would not reach an override
// in a derived class.
TRVSeqItemInfo::TRVSeqItemInfo(TRVItemHost* rvData, StringView seqName, TRVSeqType numberType, int textStyleNo,
                               int32_t startFrom, bool reset)
    : TRVLabelItemInfo(rvData, textStyleNo, u"") {
    StartFrom = startFrom;
    Reset = reset;
    SeqName = seqName.empty() ? String(kRVDefaultSeqName) : String(seqName);
    FNumberType = numberType;
    StyleNo = rvsnSequence;
}

int TRVSeqItemInfo::GetIndexInList(const TRVSeqList* list) {
    if (!list) return -1;
    // The cached index counts only while that slot still holds this field, so list changes need
    // not reset it. With 3 cached and a field inserted in front, slot 3 holds another item and the
    // search stores 4.
    if (FCachedIndexInList >= 0 && FCachedIndexInList < list->Count() && list->Items(FCachedIndexInList) == this)
        return FCachedIndexInList;
    FCachedIndexInList = list->IndexOf(this);
    return FCachedIndexInList;
}

String TRVSeqItemInfo::GetDisplayString(const TRVSeqList*, int32_t aCounter) const {
    String number = RVSeqNumberText(aCounter, GetNumberType());
    if (FormatString.empty()) return number;
    // The callback ignores its argument and supplies the finished number text: counter 3 in
    // decimal with format "(%s)" gives "(3)".
    String r = RVFormatListString(FormatString, 1, [&](int64_t) { return number; });
    return r.empty() ? number : r;
}

void TRVSeqItemInfo::CalcDisplayString(const TRVSeqList* list) {
    Text = GetDisplayString(list, Counter);
    Changed();
}

// Counter and the cached index are not copied here, since they depend on the field's place in a
// list. A source that is no sequence field leaves the members above untouched, but the base class
// still takes its part.
void TRVSeqItemInfo::Assign(const TCustomRVItemInfo& source) {
    if (const auto* s = dynamic_cast<const TRVSeqItemInfo*>(&source)) {
        SetNumberType(s->GetNumberType());
        StartFrom = s->StartFrom;
        Reset = s->Reset;
        SeqName = s->SeqName;
        FormatString = s->FormatString;
    }
    TRVLabelItemInfo::Assign(source);
}

void TRVSeqItemInfo::MovingToUndoList(int itemNo, TRVItemHost& rvData, TRVUndoInfo* containerUndoItem) {
    TRVLabelItemInfo::MovingToUndoList(itemNo, rvData, containerUndoItem);
    rvData.DeleteSeqFromList(this, false);
}

// Reverses MovingToUndoList: the field joins the host's sequence list again, found by its item
// number.
void TRVSeqItemInfo::MovingFromUndoList(int itemNo, TRVItemHost& rvData) {
    TRVLabelItemInfo::MovingFromUndoList(itemNo, rvData);
    rvData.AddSeqInList(itemNo);
}

bool TRVSeqItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    // Tested before the tail is parsed, so a record that is too short fails before its data lines
    // are taken.
    if (state.LineCount < kSeqFixedLines) return false;
    return TRVRectItemInfo::ReadRVFHeaderTail(p, state);
}

bool TRVSeqItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    const int lineNo = state.LineNo;
    int32_t v = 0;
    switch (lineNo) {
    case 0: SeqName = DecodeRVFString(s, state.UTF8Strings); return true;
    case 1:
        if (!ReadRVFDecimalLine(s, v)) return false;
        // The range check keeps the cast within the enumeration and relies on rvseqUpperRoman
        // being its last value. An ordinal outside leaves the current type and the read goes on.
        if (v >= 0 && v <= static_cast<int>(TRVSeqType::rvseqUpperRoman)) SetNumberType(static_cast<TRVSeqType>(v));
        return true;
    // Anything other than exactly "0" turns the restart on, even an empty line.
    case 2: Reset = s != "0"; return true;
    case 3:
        if (!ReadRVFDecimalLine(s, v)) return false;
        StartFrom = v;
        return true;
    case 4: case 5: case 6: case 7: return ReadLabelFieldLine(lineNo - 4, s, state);
    case 8: ReadNameLine(s, state); return true;
    case 9: FormatString = DecodeRVFString(s, state.UTF8Strings); return true;
    default: ReadRVFExtraLine(*this, s, state.UTF8Strings); return true;
    }
}

void TRVSeqItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo, const TRVRawByteString& name,
                             TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    // The line count in the header must equal the lines written below, because the reader relies
    // on it.
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount() + kSeqFixedLines, paraNo,
                   GetRVFItemOptions(ItemOptions, forceSameAsPrev), 0, MakeRVFHeaderTail(rvData), forceSameAsPrev);
    WriteRVFLine(stream, EncodeRVFString(SeqName));
    WriteRVFLine(stream, std::to_string(static_cast<int>(GetNumberType())));
    WriteRVFLine(stream, Reset ? "1" : "0");
    WriteRVFLine(stream, std::to_string(StartFrom));
    WriteLabelFieldLines(stream, rvData);
    WriteRVFLine(stream, MakeRVFNameLine(name));
    WriteRVFLine(stream, EncodeRVFString(FormatString));
    SaveRVFExtraLines(stream);
}

// --- TRVSeqList ---

TRVSeqItemInfo* TRVSeqList::Seq(int index) const { return dynamic_cast<TRVSeqItemInfo*>(Items(index)); }

// Each field of the name takes the counter of the last one before it plus one; that counter is carried
// forward, so one pass numbers the rest of the list.
void TRVSeqList::RecalcCounters(int startFrom, TRVStyle*) {
    if (startFrom < 0 || startFrom >= Count()) return;
    const TRVSeqItemInfo* start = Seq(startFrom);
    if (!start) return;
    const String name = AnsiLowerCase(start->SeqName);
    auto sameName = [&](const TRVSeqItemInfo* item) {
        return item && item->SeqName.size() == name.size() && AnsiLowerCase(item->SeqName) == name;
    };
    bool havePrev = false;
    int32_t prev = 0;
    // Looks backwards for the nearest field of the same name to continue from. Its counter is
    // taken as it stands, so it must be right already.
    for (int i = startFrom - 1; i >= 0; --i)
        if (const TRVSeqItemInfo* item = Seq(i); sameName(item)) {
            havePrev = true;
            prev = item->Counter;
            break;
        }
    for (int i = startFrom; i < Count(); ++i) {
        TRVSeqItemInfo* found = Seq(i);
        if (!sameName(found)) continue;
        TRVSeqItemInfo& item = *found;
        // Reset wins over the running number, and StartFrom counts only with it. Three fields of
        // one name, the second with Reset and StartFrom 5, get 1, 5 and 6.
        item.Counter = item.Reset ? item.StartFrom : havePrev ? NextCounter(prev) : 1;
        havePrev = true;
        prev = item.Counter;
        // The position is known here, which spares GetIndexInList a search later.
        item.SetCachedIndexInList(i);
        item.CalcDisplayString(this);
    }
}

// Rebuilds the texts of all names and leaves the counters alone, so it suits a change of format or
// number type but not of order.
void TRVSeqList::RecalcDisplayStrings(TRVStyle*) {
    for (int i = 0; i < Count(); ++i)
        if (TRVSeqItemInfo* item = Seq(i)) item->CalcDisplayString(this);
}

} // namespace brimlow
