/*
 * Writes text items as RVF records: a header line with style, line count, paragraph, options, data
 * form, tag and hint, then one data line per item. RVFCanJoinTextRecord tells which items can
 * share a header, and WriteRVFTextRecord writes such a run from its first item's properties.
 * WriteRVFOneTextItem writes a single item or a part of one. Both turn 8-bit text with line breaks
 * into UTF-16, choose between raw and hexadecimal data, and put a checkpoint's record before the
 * text's.
 */
#include "richtext/formats/RVFTextRecord.h"

#include <algorithm>
#include <vector>

#include "platform/core/Format.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

// Keeps the six low option bits, so 69 is stored as 5. Comparing and writing must use the same
// mask, or items that differ in a stored bit could be joined.
constexpr uint8_t kStoredOptionBits = 63;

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

// True when UTF-16LE text holds U+2029, which ends a raw Unicode data line.
bool HoldsParagraphSeparator(std::string_view text) {
    // Steps over whole units, so a 29 20 pair that straddles two of them, as in 00 29 20 00, is
    // not taken for the separator.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        if (text[i] == '\x29' && text[i + 1] == '\x20') return true;
    return false;
}

} // namespace

int RVFTextRecordParaRef(const TCustomRVData& rvData, int itemNo) {
    const TCustomRVItemInfo* item = rvData.GetItem(itemNo);
    return item->SameAsPrev() ? -1 : item->ParaNo;
}

// Each further data line stands for an item that starts a paragraph, so one that continues a
// paragraph cannot join. Everything the shared header holds must be equal. A checkpoint on the
// first item is fine, as its record precedes the header, but a later item's would have no place to
// go.
bool RVFCanJoinTextRecord(const TCustomRVData& rvData, int firstItemNo, int itemNo) {
    const TCustomRVItemInfo* first = rvData.GetItem(firstItemNo);
    const TCustomRVItemInfo* item = rvData.GetItem(itemNo);
    return !item->SameAsPrev() && item->IsText() && item->StyleNo == first->StyleNo &&
           item->ParaNo == RVFTextRecordParaRef(rvData, firstItemNo) &&
           (item->ItemOptions.toBits() & kStoredOptionBits) == (first->ItemOptions.toBits() & kStoredOptionBits) &&
           // Tags as written: an empty string tag is written as no tag, and reads back as one.
           MakeRVFTagStr(rvData.TagsArePChars(), item->Tag) == MakeRVFTagStr(rvData.TagsArePChars(), first->Tag) &&
           item->Hint() == first->Hint() &&
           !item->Checkpoint;
}

// A record of its own with one data line, the name. It must come directly before the item it
// belongs to.
void WriteRVFCheckpoint(TStream& stream, bool tagsArePChars, const TRVCPInfo* cp) {
    if (!cp) return;
    WriteRVFLine(stream, FormatA("%d %d %d %d %d %s %d %d", -2, 1, 0, 0, 0, MakeRVFTagStr(tagsArePChars, cp->Tag),
                                 cp->RaiseEvent ? 1 : 0, cp->Persistent ? 1 : 0));
    WriteRVFLine(stream, EncodeRVFString(cp->Name));
}

// CR or LF would end an 8-bit line early in text and binary RVF alike. Unicode text matters only
// in binary RVF, because in text RVF it is hexadecimal anyway.
bool RVFTextNeedsHexForm(const TCustomRVItemInfo& item, bool binary) {
    if (!item.IsUnicode()) return item.ItemText.find_first_of("\r\n") != std::string_view::npos;
    return binary && HoldsParagraphSeparator(item.ItemText);
}

// The run must have passed RVFCanJoinTextRecord, since only the first item's style, options, tag
// and hint are written.
void WriteRVFTextRecord(TStream& stream, const TCustomRVData& rvData, int firstItemNo, int count) {
    const TCustomRVItemInfo* first = rvData.GetItem(firstItemNo);
    const bool pchars = rvData.TagsArePChars();
    const TRVFOptions options = rvData.GetRVFOptions();
    const bool binary = options.Contains(TRVFOption::rvfoSaveBinary);
    // 8-bit texts that would end their data line early go into the record as UTF-16, converted through
    // their code pages (a byte a code page cannot carry becomes "?").
    bool toUnicode = false;
    // One such text converts the whole record, because the header has a single Unicode bit for all
    // its lines.
    if (!first->IsUnicode())
        for (int i = firstItemNo; i < firstItemNo + count && !toUnicode; ++i)
            toUnicode = RVFTextNeedsHexForm(*rvData.GetItem(i), binary);
    std::vector<TRVRawByteString> converted;
    if (toUnicode) {
        converted.reserve(static_cast<size_t>(count));
        for (int i = firstItemNo; i < firstItemNo + count; ++i) {
            // NULs are replaced in a copy before the conversion; a zero unit would end a raw
            // UTF-16 line when it is read.
            TRVRawByteString text(rvData.GetItem(i)->ItemText);
            ReplaceNulChars(text);
            converted.push_back(AnsiToUnicodeText(rvData.GetItemCodePage(i), text));
        }
    }
    // Converted texts are counted from the run's start: with firstItemNo 7, item 9 is at index 2.
    auto textOf = [&](int i) -> const TRVRawByteString& {
        return toUnicode ? converted[static_cast<size_t>(i - firstItemNo)] : rvData.GetItem(i)->ItemText;
    };
    const bool unicode = first->IsUnicode() || toUnicode;
    // Unicode text is hexadecimal in text RVF, and in binary RVF when one of the texts holds U+2029.
    bool hexForm = unicode && !binary;
    // The form field is shared as well, so one text with the separator makes every line
    // hexadecimal.
    if (unicode && binary)
        for (int i = firstItemNo; i < firstItemNo + count && !hexForm; ++i) hexForm = HoldsParagraphSeparator(textOf(i));
    uint8_t storedOptions = first->ItemOptions.toBits() & kStoredOptionBits;
    // Set explicitly, since items converted from 8-bit do not have this bit in their own options.
    if (unicode) storedOptions |= uint8_t(1) << static_cast<int>(TRVItemOption::rvioUnicode);
    WriteRVFCheckpoint(stream, pchars, first->Checkpoint.get());
    const AnsiString hint = first->Hint().empty() ? AnsiString() : QuotedHint(first->Hint());
    // The hint follows the tag with no space in the format, because QuotedHint brings its own.
    WriteRVFLine(stream,
                 FormatA("%s %d %s %d %d %s%s",
                         MakeRVFTextStyleRef(rvData.GetRVStyle(), options.Contains(TRVFOption::rvfoUseStyleNames),
                                             first->StyleNo),
                         count, MakeRVFItemParaRef(RVFTextRecordParaRef(rvData, firstItemNo), rvData, false),
                         storedOptions, hexForm ? 3 : 0, MakeRVFTagStr(pchars, first->Tag), hint));
    for (int i = firstItemNo; i < firstItemNo + count; ++i) WriteRVFTextLine(stream, textOf(i), unicode, hexForm);
}

// Offsets count characters from 1 and endOffs is exclusive. Paragraph reference and options come
// from the caller, so a part of an item can differ from the whole in them.
void WriteRVFOneTextItem(TStream& stream, const TCustomRVData& rvData, int itemNo, int startOffs, int endOffs,
                         int paraRef, TRVItemOptions itemOptions, bool withCheckpoint, bool withHint) {
    const TCustomRVItemInfo* item = rvData.GetItem(itemNo);
    const bool pchars = rvData.TagsArePChars();
    const TRVFOptions options = rvData.GetRVFOptions();
    const bool binary = options.Contains(TRVFOption::rvfoSaveBinary);
    // A non-text item keeps its associated text style in an empty text.
    const bool isText = item->IsText();
    const int styleNo = isText ? item->StyleNo : item->GetAssociatedTextStyleNo();
    TRVRawByteString text;
    bool unicode = false;
    if (isText) {
        unicode = item->IsUnicode();
        const size_t unit = unicode ? 2 : 1;
        const int length = static_cast<int>(item->ItemText.size() / unit);
        // For "Hello" with offsets 2 and 4, from is 1 and to is 3, which gives "el". Offsets
        // outside the text are clamped, and an end before the start gives an empty text.
        const int from = std::clamp(startOffs - 1, 0, length), to = std::clamp(endOffs - 1, from, length);
        text = item->ItemText.substr(static_cast<size_t>(from) * unit, static_cast<size_t>(to - from) * unit);
        // Tested on the cut part, so a line break elsewhere in the item does not force the
        // conversion.
        if (!unicode && text.find_first_of("\r\n") != std::string_view::npos) {
            ReplaceNulChars(text);
            text = AnsiToUnicodeText(rvData.GetItemCodePage(itemNo), text);
            unicode = true;
        }
    } else if (TRVStyle* style = rvData.GetRVStyle();
               style && styleNo >= 0 && styleNo < style->TextStyles().Count()) {
        unicode = style->TextStyles().Items(styleNo).Unicode();
    }
    const bool hexForm = unicode && (!binary || HoldsParagraphSeparator(text));
    uint8_t storedOptions = itemOptions.toBits() & kStoredOptionBits;
    if (unicode) storedOptions |= uint8_t(1) << static_cast<int>(TRVItemOption::rvioUnicode);
    if (withCheckpoint) WriteRVFCheckpoint(stream, pchars, item->Checkpoint.get());
    const AnsiString hint = !withHint || item->Hint().empty() ? AnsiString() : QuotedHint(item->Hint());
    WriteRVFLine(stream, FormatA("%s %d %s %d %d %s%s",
                                 MakeRVFTextStyleRef(rvData.GetRVStyle(),
                                                     options.Contains(TRVFOption::rvfoUseStyleNames), styleNo),
                                 1, MakeRVFItemParaRef(paraRef, rvData, false), storedOptions, hexForm ? 3 : 0,
                                 MakeRVFTagStr(pchars, item->Tag), hint));
    WriteRVFTextLine(stream, text, unicode, hexForm);
}

} // namespace brimlow
