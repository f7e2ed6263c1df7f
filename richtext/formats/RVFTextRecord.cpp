#include "richtext/formats/RVFTextRecord.h"

#include <vector>

#include "platform/core/Format.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVUni.h"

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

bool RVFTextNeedsHexForm(const TCustomRVItemInfo& item, bool binary) {
    const std::string_view text = item.ItemText;
    if (!item.IsUnicode()) return text.find_first_of("\r\n") != std::string_view::npos;
    if (!binary) return false;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        if (text[i] == '\x29' && text[i + 1] == '\x20') return true;
    return false;
}

void WriteRVFTextRecord(TStream& stream, const TCustomRVData& rvData, int firstItemNo, int count) {
    const TCustomRVItemInfo* first = rvData.GetItem(firstItemNo);
    const bool pchars = TagsArePChars(rvData);
    const TRVFOptions options = rvData.GetRVFOptions();
    const bool binary = options.Contains(TRVFOption::rvfoSaveBinary);
    const bool unicode = first->IsUnicode();
    // A record one of whose texts would end its data line early is written in the hexadecimal form.
    bool escaped = false;
    for (int i = firstItemNo; i < firstItemNo + count && !escaped; ++i)
        escaped = RVFTextNeedsHexForm(*rvData.GetItem(i), binary);
    // 8-bit texts go into it as UTF-16 when their code page gives them back unchanged, else as their bytes.
    std::vector<TRVRawByteString> converted;
    bool rawBytes = false;
    if (escaped && !unicode) {
        for (int i = firstItemNo; i < firstItemNo + count && !rawBytes; ++i) {
            TRVRawByteString text(rvData.GetItem(i)->ItemText);
            ReplaceNulChars(text);
            const int codePage = rvData.GetItemCodePage(i);
            converted.push_back(AnsiToUnicodeText(codePage, text));
            rawBytes = UnicodeToAnsiText(codePage, converted.back()) != text;
        }
    }
    const bool hexForm = (unicode && !binary) || escaped;
    const bool writeUnicode = unicode || (escaped && !rawBytes);
    uint8_t storedOptions = first->ItemOptions.toBits() & kStoredOptionBits;
    if (writeUnicode) storedOptions |= uint8_t(1) << static_cast<int>(TRVItemOption::rvioUnicode);
    WriteRVFCheckpoint(stream, pchars, first->Checkpoint.get());
    const AnsiString hint = first->Hint().empty() ? AnsiString() : QuotedHint(first->Hint());
    WriteRVFLine(stream,
                 FormatA("%s %d %s %d %d %s%s",
                         MakeRVFTextStyleRef(rvData.GetRVStyle(), options.Contains(TRVFOption::rvfoUseStyleNames),
                                             first->StyleNo),
                         count, MakeRVFItemParaRef(RVFTextRecordParaRef(rvData, firstItemNo), rvData, false),
                         storedOptions, hexForm ? 3 : 0, MakeRVFTagStr(pchars, first->Tag), hint));
    for (int i = firstItemNo; i < firstItemNo + count; ++i) {
        const TRVRawByteString& text = rvData.GetItem(i)->ItemText;
        if (!escaped || unicode) {
            WriteRVFTextLine(stream, text, unicode, hexForm);
        } else if (!rawBytes) {
            WriteRVFTextLine(stream, converted[static_cast<size_t>(i - firstItemNo)], true, true);
        } else {
            TRVRawByteString bytes(text);
            ReplaceNulChars(bytes);
            WriteRVFLine(stream, StringToHexText(bytes));
        }
    }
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
