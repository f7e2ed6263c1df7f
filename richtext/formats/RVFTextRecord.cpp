#include "richtext/formats/RVFTextRecord.h"

#include "platform/core/Format.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/CRVData.h"

namespace brimlow {

namespace {

constexpr uint8_t kStoredOptionBits = 63;

bool TagsArePChars(const TCustomRVData& rvData) { return rvData.GetOptions().Contains(TRVOption::rvoTagsArePChars); }

// A space and the hint in double quotes with inner quotes doubled, encoded (the encoding keeps quote
// characters, so quoting the encoded text gives the same bytes).
AnsiString QuotedHint(StringView hint) {
    AnsiString q;
    q.push_back(' ');
    q.push_back('"');
    for (char c : EncodeRVFString(hint)) {
        q.push_back(c);
        if (c == '"') q.push_back('"');
    }
    q.push_back('"');
    return q;
}

} // namespace

int RVFTextRecordParaRef(const TCustomRVData& rvData, int itemNo) {
    const TCustomRVItemInfo* item = rvData.GetItem(itemNo);
    return item->SameAsPrev() ? -1 : item->ParaNo;
}

bool RVFCanJoinTextRecord(const TCustomRVData& rvData, int firstItemNo, int itemNo) {
    const TCustomRVItemInfo* first = rvData.GetItem(firstItemNo);
    const TCustomRVItemInfo* item = rvData.GetItem(itemNo);
    return !item->SameAsPrev() && item->IsText() && item->StyleNo == first->StyleNo &&
           item->ParaNo == RVFTextRecordParaRef(rvData, firstItemNo) &&
           (item->ItemOptions.toBits() & kStoredOptionBits) == (first->ItemOptions.toBits() & kStoredOptionBits) &&
           AreTagsEqual(item->Tag, first->Tag, TagsArePChars(rvData)) && item->Hint() == first->Hint() &&
           !item->Checkpoint;
}

void WriteRVFCheckpoint(TStream& stream, bool tagsArePChars, const TRVCPInfo* cp) {
    if (!cp) return;
    WriteRVFLine(stream, FormatA("%d %d %d %d %d %s %d %d", -2, 1, 0, 0, 0, MakeRVFTagStr(tagsArePChars, cp->Tag),
                                 cp->RaiseEvent ? 1 : 0, cp->Persistent ? 1 : 0));
    WriteRVFLine(stream, EncodeRVFString(cp->Name));
}

void WriteRVFTextRecord(TStream& stream, const TCustomRVData& rvData, int firstItemNo, int count) {
    const TCustomRVItemInfo* first = rvData.GetItem(firstItemNo);
    const bool pchars = TagsArePChars(rvData);
    const TRVFOptions options = rvData.GetRVFOptions();
    const bool binary = options.Contains(TRVFOption::rvfoSaveBinary);
    const bool unicode = first->IsUnicode();
    WriteRVFCheckpoint(stream, pchars, first->Checkpoint.get());
    const AnsiString hint = first->Hint().empty() ? AnsiString() : QuotedHint(first->Hint());
    WriteRVFLine(stream,
                 FormatA("%s %d %s %d %d %s%s",
                         MakeRVFTextStyleRef(rvData.GetRVStyle(), options.Contains(TRVFOption::rvfoUseStyleNames),
                                             first->StyleNo),
                         count, MakeRVFItemParaRef(RVFTextRecordParaRef(rvData, firstItemNo), rvData, false),
                         first->ItemOptions.toBits() & kStoredOptionBits, unicode && !binary ? 3 : 0,
                         MakeRVFTagStr(pchars, first->Tag), hint));
    for (int i = firstItemNo; i < firstItemNo + count; ++i)
        WriteRVFTextLine(stream, rvData.GetItem(i)->ItemText, unicode, !binary);
}

int WriteRVFTextRecords(TStream& stream, const TCustomRVData& rvData, int itemNo) {
    while (itemNo < rvData.ItemCount() && rvData.GetItem(itemNo)->IsText()) {
        int end = itemNo + 1;
        while (end < rvData.ItemCount() && RVFCanJoinTextRecord(rvData, itemNo, end)) ++end;
        WriteRVFTextRecord(stream, rvData, itemNo, end - itemNo);
        itemNo = end;
    }
    return itemNo;
}

} // namespace brimlow
