// The RVF reader: header lines, data lines and the placing of items (record forms: RVFWriter.cpp,
// RVFTextRecord.h and each kind's SaveRVF).
#include "richtext/formats/RVFReader.h"

#include <algorithm>

#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleAccess.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

// Keeps the low six bits of the stored options; higher bits in the stream are dropped, so 65 is
// taken as 1.
constexpr uint8_t kStoredOptionBits = 63;

// Without a style sheet the count is 0, so each index fails the range checks that use it.
int TextStyleCount(const TRVStyle* style) { return style ? style->TextStyles().Count() : 0; }
int ParaStyleCount(const TRVStyle* style) { return style ? style->ParaStyles().Count() : 0; }

// Records the reader consumes itself, without creating an item. The version line, -8, is handled
// in ReadHeaderLine before this test matters.
bool IsRecordKind(int32_t styleNo) { return styleNo == -2 || styleNo == -7 || styleNo == -9; }

} // namespace

void TRVFReader::Warn(TRVFWarning warning) { FData.AddRVFWarning(warning); }

// --- lines -------------------------------------------------------------------------------------------------

std::string_view TRVFReader::ReadDataLine() {
    // The view returned points into FBuffer, and except after a binary block FPos is left on the
    // line's terminator. ReadLines handles the line, which may change FMode to say what comes
    // next, and then calls SkipLineEnd to pass the terminator.
    const size_t size = FBuffer.size();
    const size_t start = FPos;
    switch (FMode) {
    case TRVFReadMode::rmBinary: {
        if (size - FPos < 4) throw EReadError(u"Stream read error");
        const int32_t n = LoadLE<int32_t>(reinterpret_cast<const uint8_t*>(FBuffer.data() + FPos));
        // Compared by subtraction, so a large count cannot overflow the sum. With FPos 100 and a
        // count of 10, the view covers 104 to 113 and FPos becomes 114.
        if (n < 0 || static_cast<size_t>(n) > size - FPos - 4) throw EReadError(u"Stream read error");
        FPos += 4 + static_cast<size_t>(n);
        return FBuffer.substr(start + 4, static_cast<size_t>(n));
    }
    case TRVFReadMode::rmUnicode: {
        // Moves by whole code units, so a 29 20 or 00 00 pair straddling two units does not end
        // the line.
        while (FPos + 1 < size) {
            const char lo = FBuffer[FPos], hi = FBuffer[FPos + 1];
            if ((lo == '\x29' && hi == '\x20') || (lo == 0 && hi == 0)) break;
            FPos += 2;
        }
        if (FPos + 1 == size) throw EReadError(u"Stream read error"); // half a code unit
        return FBuffer.substr(start, FPos - start);
    }
    default:
        while (FPos < size && FBuffer[FPos] != 0 && FBuffer[FPos] != '\r' && FBuffer[FPos] != '\n') ++FPos;
        return FBuffer.substr(start, FPos - start);
    }
}

bool TRVFReader::SkipLineEnd() {
    const size_t size = FBuffer.size();
    auto at = [&](char c) { return FPos < size && FBuffer[FPos] == c; };
    auto atUnits = [&](char lo, char hi) { return FPos + 1 < size && FBuffer[FPos] == lo && FBuffer[FPos + 1] == hi; };
    switch (FMode) {
    case TRVFReadMode::rmText: {
        // CR LF, a lone CR and a lone LF each count as one line end. At the end of the buffer
        // nothing is left to skip and the line still counts as ended.
        const size_t before = FPos;
        if (at('\r')) ++FPos;
        if (at('\n')) ++FPos;
        if (FPos == before && at('\0')) ++FPos; // a NUL ends a line too
        return true;
    }
    case TRVFReadMode::rmBeforeBinary:
    case TRVFReadMode::rmBeforeUnicode:
        // Here the line end must be exactly CR LF. If the LF were optional, a block starting with
        // byte 10 could lose that byte.
        if (!atUnits('\r', '\n')) return false;
        FPos += 2;
        FMode = FMode == TRVFReadMode::rmBeforeBinary ? TRVFReadMode::rmBinary : TRVFReadMode::rmUnicode;
        return true;
    // A binary block has no terminator of its own, since its count says where it ends; the next
    // line starts right behind it.
    case TRVFReadMode::rmBinary: FMode = TRVFReadMode::rmText; return true;
    case TRVFReadMode::rmUnicode:
        // The mode stays, because the record's next data line is Unicode too. ReadLines switches
        // to rmAfterUnicode after the last one.
        if (atUnits('\x29', '\x20') || atUnits('\0', '\0')) FPos += 2;
        return true;
    case TRVFReadMode::rmAfterUnicode:
        if (atUnits('\x29', '\x20')) FPos += 2;
        FMode = TRVFReadMode::rmText;
        return true;
    }
    return false;
}

bool TRVFReader::ReadLines() {
    // A state machine over the lines: a header either completes its record at once (no data lines)
    // or leads to rstData or rstSkip, which return to rstHeader after DataCount lines. Any false
    // from a step ends the whole read.
    while (FPos < FBuffer.size()) {
        const std::string_view line = ReadDataLine();
        THeader& h = FHeader;
        switch (FState) {
        case TRVFReadState::rstHeader:
            if (!ReadHeaderLine(line)) return false;
            if (h.DataCount == 0) {
                if (!InsertItem({})) return false;
            } else {
                const bool skip = (!h.Item && !IsRecordKind(h.StyleNo)) ||
                                  (h.Item && !h.Item->GetBoolValue(TRVItemBoolProperty::rvbpRequiresRVFLines));
                // Skipped lines are still counted and InsertItem still runs after the last of
                // them. So an item that needs no lines is placed all the same, while for an
                // unknown kind InsertItem finds no item and passes on.
                FState = skip ? TRVFReadState::rstSkip : TRVFReadState::rstData;
                // A record whose only data line is a data block (ReadMode 2) has no line before the
                // block but its header.
                if (!skip && h.Item && h.Item->IsUnicode() && FRecord.ReadType != 3) FMode = TRVFReadMode::rmBeforeUnicode;
                else if (FRecord.ReadType == 2 && h.DataCount == 1) FMode = TRVFReadMode::rmBeforeBinary;
            }
            break;
        case TRVFReadState::rstData:
            if (h.StyleNo == -9) {
                if (!ReadSpecialRecord(line)) return false;
            } else if (h.StyleNo == -7) {
                if (!ReadBackgroundLine(line)) return false;
            } else if (h.StyleNo == -2) {
                // When a checkpoint is already pending it is kept, and the new record only has its
                // tag dropped.
                if (!HasPendingCP()) {
                    FPendingCP = std::make_unique<TRVCPInfo>();
                    FPendingCP->Name = DecodeRVFString(line, FRecord.UTF8Strings);
                    FPendingCP->Tag = std::move(h.CheckPointTag);
                    FPendingCP->RaiseEvent = h.RaiseEvent != 0;
                    FPendingCP->Persistent = h.PersistentCheckpoint != 0;
                }
                h.CheckPointTag = TRVTag();
            } else if (h.StyleNo < 0) {
                // The mode and state are lent to the item through FRecord and taken back after the
                // call, so the item can announce a data block or skip the rest of its record.
                FRecord.LineNo = h.DataRead;
                FRecord.LineCount = h.DataCount;
                FRecord.ReadMode = FMode;
                FRecord.ReadState = FState;
                if (!h.Item->ReadRVFLine(line, FRecord)) return false;
                FMode = FRecord.ReadMode;
                FState = FRecord.ReadState;
                // An item other than text is placed once, after its last line, with the text it
                // left in FRecord.Name.
                if (h.DataRead == h.DataCount - 1 && !InsertItem(FRecord.Name)) return false;
            } else {
                // Each data line of a text record becomes an item of its own. FHeader.Item is only
                // the pattern InsertItem copies, so it is released after the last line.
                if (!InsertItem(line)) return false;
                if (h.DataRead == h.DataCount - 1) h.Item.reset();
            }
            // Counted after InsertItem, because PlaceItem recognises the record's first line by
            // DataRead being 0.
            if (++h.DataRead == h.DataCount) {
                FState = TRVFReadState::rstHeader;
                if (FMode == TRVFReadMode::rmUnicode) FMode = TRVFReadMode::rmAfterUnicode;
            }
            break;
        case TRVFReadState::rstSkip:
            ++h.DataRead;
            // The data block is the record's last line, so the mode must change on the line before
            // it. With DataCount 3, DataRead is 2 after the second line, and the third is then
            // read by its count.
            if (h.DataRead == h.DataCount - 1 && FRecord.ReadType == 2) {
                FMode = TRVFReadMode::rmBeforeBinary;
            } else if (h.DataRead >= h.DataCount) {
                if (!InsertItem(FRecord.Name)) return false;
                FState = TRVFReadState::rstHeader;
            }
            break;
        }
        if (!SkipLineEnd()) return false;
    }
    // Ending inside a record is a failure: the stream stopped before all the announced data lines
    // were there.
    return FState == TRVFReadState::rstHeader;
}

// --- header lines ------------------------------------------------------------------------------------------

bool TRVFReader::ReadHeaderLine(std::string_view line) {
    THeader& h = FHeader;
    std::string_view p = line;
    h.DataRead = 0;
    // FRecord is reused from record to record; a name or flag left from the previous one would
    // pass to this item.
    FRecord.AssStyleNameUsed = false;
    h.Item.reset();
    FRecord.Name.clear();
    h.ExtraDocumentName.clear();
    const TRVStyle* style = FData.GetRVStyle();
    bool styleNameUsed = false, paraNameUsed = false;
    int32_t styleNo = 0, paraNo = 0;
    if (!ReadRVFTextStyleRef(style, p, styleNo, styleNameUsed, FRecord.UTF8Strings)) return false;
    h.StyleNo = styleNo;
    // The version line carries no count of data lines. Its third number is optional, and from 1 up
    // it switches the strings of all following records to UTF-8. Version and SubVersion decide
    // below which fields later headers have.
    if (styleNo == -8) {
        h.DataCount = 0;
        if (!ReadRVFInteger(p, h.Version) || !ReadRVFInteger(p, h.SubVersion)) return false;
        int32_t utf8 = 0;
        if (ReadRVFInteger(p, utf8) && utf8 >= 1) FRecord.UTF8Strings = true;
        return true;
    }
    if (!ReadRVFInteger(p, h.DataCount) || h.DataCount < 0) return false;
    if (!ReadRVFParaStyleRef(style, p, paraNo, paraNameUsed, FRecord.UTF8Strings)) return false;
    if (!IsRecordKind(styleNo)) {
        h.Item = CreateItemByStyleNo(styleNo, &FData);
        if (h.Item) h.Item->BeforeLoading(TRVLoadFormat::rvlfRVF);
    }
    // The options field exists only from these versions on. In a 1.1 stream the next field is
    // already the read type, which would be swallowed here. The number is read even without an
    // item, to keep p in step.
    if (h.Version >= 1 && h.SubVersion >= 2) {
        int32_t options = 0;
        if (!ReadRVFInteger(p, options)) return false;
        if (h.Item) h.Item->ItemOptions = TRVItemOptions::fromBits(static_cast<uint32_t>(options) & kStoredOptionBits);
    }
    if (!ReadRVFInteger(p, FRecord.ReadType) || FRecord.ReadType < 0 || FRecord.ReadType > 3) return false;
    TRVTag tag;
    // Before the versions tested here a tag is a plain word, so a leading quote belongs to its
    // text.
    if (!ReadRVFTag(p, FData.TagsArePChars(), h.Version >= 2 || h.SubVersion > 2, FRecord.UTF8Strings, tag)) return false;
    if (styleNo == -9) {
        if (!ReadRVFInteger(p, h.ExtraValue)) return false;
        // Page parameters absent from the record return to their defaults.
        if (h.ExtraValue == 7 && A.AllowReplaceStyles && Has(TRVFOption::rvfoLoadDocProperties))
            if (TRVDocParameters* params = FData.GetDocParameters(false)) params->Reset();
    }
    if (styleNo == -2) h.CheckPointTag = std::move(tag);
    else if (h.Item) h.Item->Tag = std::move(tag);

    const bool toZero = Has(TRVFOption::rvfoConvUnknownStylesToZero);
    // A number refers to the stream's own style list and is translated through the map: with a map
    // of 4, 7, style 1 becomes 7. A name was already looked up in this document's styles and is
    // not mapped. rvsDefStyle is no index and is kept.
    if (h.Item && styleNo >= 0 && styleNo != rvsDefStyle) {
        if (FMaps->Text && !styleNameUsed) {
            if (styleNo < FMaps->Text->Count()) {
                styleNo = FMaps->Text->Items(styleNo);
            } else {
                Warn(TRVFWarning::rvfwConvUnknownStyles);
                if (!toZero) return false;
                styleNo = 0;
            }
        }
        h.Item->StyleNo = styleNo;
        // The result is checked again against the style sheet, since there may be no map, or the
        // number may have come from a name looked up without any styles.
        if (styleNo < 0 || styleNo >= TextStyleCount(style)) {
            Warn(TRVFWarning::rvfwConvUnknownStyles);
            if (!toZero) return false;
            h.Item->StyleNo = 0;
        }
        // InsertItem chooses between text and other items by the header's number, so it must agree
        // with the item's.
        h.StyleNo = h.Item->StyleNo;
    }
    // -1 means "continue the paragraph before"; it is resolved only in PlaceItem, where the
    // neighbouring item is known.
    if (h.Item && paraNo != -1) {
        if (FMaps->Para && !paraNameUsed && paraNo >= 0) {
            if (paraNo >= FMaps->Para->Count()) {
                Warn(TRVFWarning::rvfwConvUnknownStyles);
                return false;
            }
            paraNo = FMaps->Para->Items(paraNo);
        }
        if (paraNo < 0 || paraNo >= ParaStyleCount(style)) {
            Warn(TRVFWarning::rvfwConvUnknownStyles);
            if (!toZero) return false;
            paraNo = 0;
        }
    }
    h.ParaNo = paraNo;
    if (styleNo == -7) {
        int32_t bkStyle = 0, color = 0;
        // Both fields are demanded even when the background is not applied, so a damaged record
        // fails in either case.
        if (!ReadRVFInteger(p, bkStyle) || !ReadRVFInteger(p, color)) return false;
        if (Has(TRVFOption::rvfoLoadBack) && A.AllowReplaceStyles) {
            A.Color = color;
            ApplyBackgroundStyle(bkStyle);
        }
        return true;
    }
    if (styleNo == -2) {
        h.RaiseEvent = 0;
        h.PersistentCheckpoint = 0;
        // Both flags are optional at the end of the line; a missing one stays 0.
        if (!p.empty() && ReadRVFInteger(p, h.RaiseEvent) && !p.empty()) ReadRVFInteger(p, h.PersistentCheckpoint);
        return true;
    }
    if (h.Item) {
        // What is left of the line belongs to the item kind. By now the item has its options, its
        // tag and its translated text style.
        FRecord.LineNo = 0;
        FRecord.LineCount = h.DataCount;
        if (!h.Item->ReadRVFHeaderTail(p, FRecord)) return false;
    }
    return true;
}

// --- placing items -----------------------------------------------------------------------------------------

std::unique_ptr<TRVCPInfo> TRVFReader::TakePendingCP() {
    // The pending checkpoint is either the document's own one without an item or the one read from
    // the stream. The flag is cleared on taking, so the document's is handed out once.
    if (FPendingIsDocs) {
        FPendingIsDocs = false;
        return FData.TakeNotAddedCP();
    }
    return std::move(FPendingCP);
}

void TRVFReader::DiscardPendingCP() { TakePendingCP().reset(); }

bool TRVFReader::MapAssociatedTextStyle(TCustomRVItemInfo& item) {
    int s = item.GetAssociatedTextStyleNo();
    // rvsDefStyle stands for the paragraph's default text style: it is no index and is kept.
    if (s < 0 || s == rvsDefStyle) return true;
    const bool toZero = Has(TRVFOption::rvfoConvUnknownStylesToZero);
    if (FMaps->Text && !FRecord.AssStyleNameUsed) {
        if (s >= FMaps->Text->Count()) {
            Warn(TRVFWarning::rvfwConvUnknownStyles);
            if (!toZero) return false;
            s = 0;
        }
        // The range is tested again because the fallback 0 has no entry in an empty map. With a
        // map holding only 3, style 5 falls back to 0 and then becomes 3.
        if (s < FMaps->Text->Count()) s = FMaps->Text->Items(s);
    }
    if (s < 0 || s >= TextStyleCount(FData.GetRVStyle())) {
        Warn(TRVFWarning::rvfwConvUnknownStyles);
        if (!toZero) return false;
        s = 0;
    }
    item.SetAssociatedTextStyleNo(s);
    return true;
}

void TRVFReader::ContinueParagraph(TCustomRVItemInfo& item) {
    const TCustomRVItemInfo* prev = FIndex > 0 && FIndex <= FData.ItemCount() ? FData.GetItem(FIndex - 1) : nullptr;
    // Nothing can share a paragraph with a full-width item, so after one, or with no item before,
    // a new paragraph of style 0 begins.
    if (prev && !prev->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
        item.ItemOptions.Include(TRVItemOption::rvioSameAsPrev);
        // These options belong to an item that starts a page or a line, not to one that goes on in
        // its predecessor's paragraph.
        item.ItemOptions.Exclude(TRVItemOption::rvioPageBreakBefore).Exclude(TRVItemOption::rvioBR);
        item.ParaNo = prev->ParaNo;
    } else {
        item.ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev);
        item.ParaNo = 0;
    }
}

bool TRVFReader::InsertItem(std::string_view line) {
    THeader& h = FHeader;
    // Here and below, true means that the read may go on, not that an item was placed. Background
    // and version records have no item.
    if (h.StyleNo == -7 || h.StyleNo == -8) return true;
    if (!h.Item) {
        // A checkpoint read before an item of unknown kind belonged to that item; left pending, it
        // would attach to the next one.
        DiscardPendingCP();
        return true;
    }
    std::unique_ptr<TCustomRVItemInfo> item;
    if (h.StyleNo >= 0) {
        TRVStyle* style = FData.GetRVStyle();
        // During an editor's insertion, text whose style is protected against RVF insertion is
        // left out without failing the read. A load does not make this test.
        if (A.EditFlag && style) {
            const int actual = FData.GetActualStyle(*h.Item);
            if (actual >= 0 && actual < style->TextStyles().Count() &&
                style->TextStyles()[actual].Protection().Contains(TRVProtectOption::rvprRVFInsertProtect))
                return true;
        }
        // The pattern item must survive for the record's remaining lines, so each line gets a new
        // item with its own copy of the tag.
        item = DefaultTextItemClass().Create(&FData);
        item->BeforeLoading(TRVLoadFormat::rvlfRVF);
        item->StyleNo = h.Item->StyleNo;
        item->Assign(*h.Item);
        item->Tag = DuplicateTag(h.Item->Tag, FData.TagsArePChars());
    } else {
        // This leaves FHeader.Item empty. An item whose associated style cannot be used, or which
        // reports itself invalid, is dropped and the read continues.
        item = std::move(h.Item);
        if (!MapAssociatedTextStyle(*item)) return true;
        if (!item->GetBoolValue(TRVItemBoolProperty::rvbpValid)) return true;
    }
    // The text is copied, as line may be a view into FBuffer or FRecord.Name.
    return PlaceItem(std::move(item), TRVRawByteString(line));
}

// Settles the paragraph, the text's encoding, the checkpoint and the list number in turn, and only
// then puts the item into the document. False makes the whole read fail.
bool TRVFReader::PlaceItem(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString s) {
    THeader& h = FHeader;
    // Paragraph. The lines after the first of a text record start paragraphs of the record's style.
    if (item->IsText() && h.DataRead > 0) {
        item->ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev);
        // A header value of -1 applies to the first line only. After a paragraph of style 2, the
        // first line of such a record joins it, and the second and third open new paragraphs of
        // style 2, the style kept in FRecordParaNo.
        item->ParaNo = h.ParaNo == -1 ? FRecordParaNo : h.ParaNo;
    } else if (h.ParaNo == -1 && FData.ItemCount() > 0 && FIndex > 0) {
        ContinueParagraph(*item);
    } else {
        item->ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev);
        item->ParaNo = h.ParaNo == -1 ? 0 : h.ParaNo;
    }
    if (h.DataRead == 0) FRecordParaNo = item->ParaNo;
    // Text in the form of its style (first: damaged text fails before the item takes anything).
    if (item->IsText()) {
        if (FRecord.ReadType == 3 && item->IsUnicode()) { // hexadecimal UTF-16; 8-bit text stands as it is
            TMemoryStream bytes;
            if (!HexTextToStream(s, bytes)) return false;
            s.assign(bytes.View());
        }
        if (item->IsUnicode() && s.size() % 2 != 0) return false; // half a UTF-16 code unit
        const TRVStyle* style = FData.GetRVStyle();
        const int actual = FData.GetActualStyle(*item);
        // The document keeps a text in the encoding of its style. When the record's encoding
        // differs, the bytes are converted and rvioUnicode is changed with them, since the flag
        // tells later code how to read the bytes.
        const bool unicodeStyle = style && RVTextStyleUnicode(*style, actual);
        if (item->IsUnicode() && !unicodeStyle) {
            s = UnicodeToAnsiText(FData.GetStyleCodePage(actual), s);
            item->ItemOptions.Exclude(TRVItemOption::rvioUnicode);
            Warn(TRVFWarning::rvfwConvFromUnicode);
        } else if (!item->IsUnicode() && unicodeStyle) {
            s = AnsiToUnicodeText(FData.GetStyleCodePage(actual), s);
            item->ItemOptions.Include(TRVItemOption::rvioUnicode);
            Warn(TRVFWarning::rvfwConvToUnicode);
        }
    }
    // Pending checkpoint.
    if (HasPendingCP()) {
        std::unique_ptr<TRVCPInfo> cp = TakePendingCP();
        // A load links the checkpoint into the document's chain. An editor's insertion only
        // attaches it to the item, so the back pointer and FPrevCP are set by hand.
        if (!A.EditFlag) {
            FData.LinkCheckpoint(*item, FPrevCP, std::move(cp));
        } else {
            cp->ItemInfo = item.get();
            item->Checkpoint = std::move(cp);
            FPrevCP = item->Checkpoint.get();
        }
    }
    // An item that does not reach the list takes its checkpoint out of the chain as it goes.
    struct UnplacedGuard {
        // Item refers to PlaceItem's own pointer, which is empty once the list has taken the item;
        // the guard then does nothing. Being a parameter, that pointer outlives the guard, so the
        // checkpoint can still be reached on each early return.
        TRVFReader& R;
        std::unique_ptr<TCustomRVItemInfo>& Item;
        ~UnplacedGuard() {
            if (!Item || !Item->Checkpoint) return;
            // Stepped back first, or FPrevCP would point to a freed checkpoint and the next one
            // would be linked to it.
            if (R.FPrevCP == Item->Checkpoint.get()) R.FPrevCP = Item->Checkpoint->Prev;
            if (R.A.EditFlag) Item->Checkpoint.reset();
            else R.FData.FreeCheckpoint(Item->Checkpoint, true, true);
        }
    } unplacedGuard{*this, item};
    int oldListNo = -1;
    MapListMarker(*item, oldListNo);
    // item gives up ownership below, so the later calls go through this plain pointer.
    TCustomRVItemInfo* placed = item.get();
    // The first item goes through the document's own insertion routine, which may treat it in its
    // own way; the following ones go straight into the list.
    if (FFirst) {
        if (A.AppendMode) {
            // When appending, the caller's paragraph replaces the one from the stream, but only
            // for the first item.
            if (A.ParaNo == -1) {
                ContinueParagraph(*item);
            } else {
                item->ItemOptions.Exclude(TRVItemOption::rvioSameAsPrev);
                item->ParaNo = A.ParaNo;
            }
        }
        int newListNo = -1;
        if (!FData.InsertFirstRVFItem(FIndex, s, item, A.EditFlag, A.FullReformat, newListNo)) return false;
        // The call can succeed without the item reaching the list. Comparing addresses shows it,
        // and with FFirst still set the next item is then handled as the first.
        const bool exists = FIndex < FData.ItemCount() && FData.GetItem(FIndex) == placed;
        if (!exists) return true;
        A.Index = FIndex;
        ++FIndex;
        FFirst = false;
        // If the first insertion gave the marker's list another number, the map is updated so that
        // later markers of the same stream list follow it.
        if (oldListNo >= 0 && newListNo >= 0 && FMaps->List && oldListNo < FMaps->List->Count())
            FMaps->List->SetItem(oldListNo, newListNo);
    } else {
        // Called before the list takes the item because s is moved away on the next line. Inserted
        // and the sequence and marker lists follow, since they need the item at its index.
        placed->Inserting(&FData, s, false);
        FData.Items().InsertObject(FIndex, std::move(s), std::move(item));
        placed->Inserted(&FData, FIndex);
        FData.AddSeqInList(FIndex);
        FData.AddMarkerInList(FIndex);
        ++FIndex;
        ++A.InsertedCount;
    }
    // FIndex has already moved past the new item in both branches, hence the -1.
    FData.ControlAction(TRVControlAction::rvcaAfterRVFLoad, FIndex - 1, placed);
    // While the document loads as part of an item, as ReadNestedRVF marks it, AfterLoading is not
    // called from here.
    if (!FData.State.Contains(TRVState::rvstLoadingAsPartOfItem)) placed->AfterLoading(TRVLoadFormat::rvlfRVF);
    return true;
}

// --- the read ----------------------------------------------------------------------------------------------

bool TRVFReader::Read(TStream& stream) {
    bool result = true;
    A.InsertedCount = 0;
    A.Busy = true;
    A.FullReformat = false;
    // Kept because A.Index is clamped below and later overwritten with the place of the first
    // item.
    const int origIndex = A.Index;
    A.Index = std::clamp(A.Index, 0, FData.ItemCount());
    FIndex = A.Index;
    // At the end of the document, a checkpoint it holds without an item counts as pending, and an
    // item placed there takes it. The editor's insertion leaves it alone.
    if (FIndex == FData.ItemCount()) {
        FPrevCP = FData.LastCP();
        FPendingIsDocs = FData.NotAddedCP() && !A.EditFlag;
    } else {
        FPrevCP = FData.FindCPBeforeItem(FIndex);
    }
    // A sub-document read adds to the warnings of the read around it.
    if (!A.AsSubDoc) FData.SetRVFWarnings(TRVFWarnings());
    FOptions = FData.GetRVFOptions();
    if (A.AllowReplaceStyles) {
        if (std::vector<String>* props = FData.GetDocProperties()) props->clear();
        if (std::vector<TRVExtraDocument>* docs = FData.GetExtraDocuments())
            for (TRVExtraDocument& doc : *docs) doc.Document->Clear();
    }
    // Each way out from here on has to call DoneStyleMappings, which is why the last handler below
    // does so before rethrowing.
    FMaps = &FData.InitStyleMappings();
    // A read that is no sub-document's starts a new count of the table grid positions it may build.
    if (FData.GetAbsoluteRootData()->SubDocumentReadDepth() == 0) FData.StartRVFTablePositions();
    try {
        const int64_t position = stream.Position();
        const int64_t size = stream.Size() - position;
        if (size > 0) {
            // A memory stream is read in place without a copy, so its memory must stay unchanged
            // during the read. Seeking to the end leaves its position as a normal read would.
            // Other streams are first read whole into FOwnedBuffer.
            if (const auto* memory = dynamic_cast<const TCustomMemoryStream*>(&stream)) {
                FBuffer = memory->View().substr(static_cast<size_t>(position));
                stream.Seek(0, TSeekOrigin::soEnd);
            } else {
                FOwnedBuffer.resize(static_cast<size_t>(size));
                stream.ReadBuffer(FOwnedBuffer.data(), size);
                FBuffer = FOwnedBuffer;
            }
        }
        result = ReadLines();
        // A list marker must not end its paragraph: an empty text item follows it.
        if (result && !FFirst && FIndex > 0 && FData.GetItem(FIndex - 1)->StyleNo == rvsnListMarker &&
            (FIndex == FData.ItemCount() || FData.IsParaStart(FIndex))) {
            // The header is filled in by hand so that InsertItem places an empty text of style 0
            // as if its record had been read.
            FHeader.StyleNo = 0;
            FHeader.ParaNo = -1;
            FRecord.ReadType = 0;
            FHeader.Item = DefaultTextItemClass().Create(&FData);
            result = InsertItem({});
            FHeader.Item.reset();
        }
        if (!A.EditFlag && FData.ItemCount() > 0) FData.UnifyParaNo(std::clamp(origIndex, 0, FData.ItemCount() - 1));
        A.Busy = false;
    } catch (const Exception& e) {
        // Errors of the system's family (format, stream, conversion, nesting) end the read; anything
        // else is no property of the input and goes to the caller.
        result = false;
        A.ErrorMessage = e.Message();
    } catch (...) {
        FData.DoneStyleMappings(A.AsSubDoc);
        throw;
    }
    FData.DoneStyleMappings(A.AsSubDoc);
    // A checkpoint record behind the last item has nothing to attach to; at the end of the
    // document it is handed over as the document's checkpoint without an item.
    if (result && FIndex == FData.ItemCount() && !FData.NotAddedCP()) FData.SetNotAddedCP(std::move(FPendingCP));
    FPendingCP.reset();
    FHeader.Item.reset();
    return result;
}

// --- TCustomRVData ----------------------------------------------------------------------------------------

TRVFStyleMappings& TCustomRVData::InitStyleMappings() {
    // Documents inside the tree pass the call to the root, so an inner read gets the same maps as
    // the read around it.
    if (TCustomRVData* root = GetRootData(); root != this) return root->InitStyleMappings();
    ++FStyleMappingUsers;
    return FStyleMappings;
}

void TCustomRVData::DoneStyleMappings(bool asSubDoc) {
    if (TCustomRVData* root = GetRootData(); root != this) {
        if (!asSubDoc) root->DoneStyleMappings(false);
        return;
    }
    if (FStyleMappingUsers > 0 && --FStyleMappingUsers > 0) return;
    FStyleMappings = TRVFStyleMappings();
}

bool TCustomRVData::ReadRVFStream(TStream& stream, TRVFReadRequest& request) {
    request.ErrorMessage.clear();
    TRVFReader reader(*this, request);
    const bool ok = reader.Read(stream);
    // Also set after a successful read, where it clears the message of an earlier failure.
    FRVFReadError = request.ErrorMessage;
    return ok;
}

bool TCustomRVData::InsertRVFFromStream(TStream& stream, int index, TColor& color, TRVBackground* background,
                                        TRVLayoutInfo* layout, bool allowReplaceStyles) {
    TRVFReadRequest request;
    request.Index = index;
    request.AllowReplaceStyles = allowReplaceStyles;
    request.Color = color;
    request.Background = background;
    request.Layout = layout;
    const bool ok = ReadRVFStream(stream, request);
    // Handed back even when the read failed, so the caller's colour may have changed then.
    color = request.Color;
    return ok;
}

bool TCustomRVData::AppendRVFFromStream(TStream& stream, int paraNo, TColor& color, TRVBackground* background) {
    TRVFReadRequest request;
    // ParaNo is looked at only in append mode. AllowReplaceStyles stays false, so the document
    // keeps its own styles and properties.
    request.Index = ItemCount();
    request.ParaNo = paraNo;
    request.AppendMode = true;
    request.Color = color;
    request.Background = background;
    const bool ok = ReadRVFStream(stream, request);
    color = request.Color;
    return ok;
}

bool TCustomRVData::LoadRVFFromStream(TStream& stream, TColor& color, TRVBackground* background,
                                      TRVLayoutInfo* layout) {
    // The old content is gone before reading starts; a failed load does not bring it back.
    Clear();
    return InsertRVFFromStream(stream, 0, color, background, layout, true);
}

bool TCustomRVData::LoadRVF(StringView fileName, TColor& color, TRVBackground* background, TRVLayoutInfo* layout) {
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        return LoadRVFFromStream(file, color, background, layout);
    } catch (const Exception& e) {
        // Reached when the file cannot be opened, for example. Errors raised while reading records
        // are normally stored by ReadRVFStream already.
        FRVFReadError = e.Message();
        return false;
    }
}

bool TCustomRVData::ReadNestedRVF(TStream& stream) {
    // A nested document counts against the nesting limit of its tree while it is read.
    const TRVSubDocumentReadScope depth(*this);
    const bool wasLoading = State.Contains(TRVState::rvstLoadingAsPartOfItem);
    State.Include(TRVState::rvstLoadingAsPartOfItem);
    struct Restore {
        TCustomRVData& D;
        bool Was;
        // The state is removed only if this call set it, on return as well as on an exception.
        ~Restore() { if (!Was) D.State.Exclude(TRVState::rvstLoadingAsPartOfItem); }
    } restore{*this, wasLoading};
    const int32_t count = ReadLE<int32_t>(stream);
    // Checked before allocating, so a damaged count cannot reserve more than the stream still
    // holds.
    if (count < 0 || count > stream.Size() - stream.Position()) throw EReadError(u"Stream read error");
    // Copied at its exact size: a growing stream would reserve a large block for every cell read.
    std::string bytes(static_cast<size_t>(count), '\0');
    if (count > 0) stream.ReadBuffer(bytes.data(), count);
    // Reads from bytes, which is declared first and so outlives it.
    TReadOnlyMemoryStream data(bytes);
    TColor color = clNone;
    TRVLayoutInfo layout;
    const bool ok = LoadRVFFromStream(data, color, nullptr, &layout);
    // The paragraph states change only if the nested data held a layout record. When the first
    // paragraph is not cut, its list number and level go back to -1, meaning no marker.
    if (layout.Loaded) {
        if (layout.FirstParaAborted != 0) {
            State.Include(TRVState::rvstFirstParaAborted);
            FirstParaListNo = layout.FirstMarkerListNo;
            FirstParaLevel = layout.FirstMarkerLevel;
        } else {
            State.Exclude(TRVState::rvstFirstParaAborted);
            FirstParaListNo = -1;
            FirstParaLevel = -1;
        }
        if (layout.LastParaAborted != 0) State.Include(TRVState::rvstLastParaAborted);
        else State.Exclude(TRVState::rvstLastParaAborted);
    }
    return ok;
}

} // namespace brimlow
