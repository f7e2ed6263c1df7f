// RTF import of footnotes, endnotes, note references and sequence fields.
//
// A note reference mark (\chftn) in running text becomes a note reference item; the note group that
// follows turns that item into a footnote whose document receives the note text. \ftnalt inside the
// group turns the footnote into an endnote with the text read so far. The open note is an entry of the
// stack of sub-documents that remembers the document and index of the note item, so a reference mark
// inside the note text (which shows the note's own number) never confuses which item is the note.
#include "richtext/formats/RVRTFImportState.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVSeqItem.h"

namespace brimlow {

namespace {

static_assert(static_cast<int>(TRVRTFSeqType::rtf_seqUpperRoman) == static_cast<int>(TRVSeqType::rvseqUpperRoman) &&
              static_cast<int>(TRVRTFSeqType::rtf_seqLowerAlpha) == static_cast<int>(TRVSeqType::rvseqLowerAlpha));

TRVNoteData* AsNoteDocument(TCustomRVData* doc) { return dynamic_cast<TRVNoteData*>(doc); }

// Puts note in place of the item at index of doc: the note copies the item (and takes its checkpoint),
// the item is freed as the document frees items, and the note joins the document's sequence list.
TCustomRVNoteItemInfo* ReplaceByNote(TCustomRVData& doc, int index, std::unique_ptr<TCustomRVNoteItemInfo> note,
                                     StringView seqName) {
    TCustomRVItemInfo* old = doc.GetItem(index);
    note->Assign(*old);
    note->SeqName = String(seqName);
    TRVRawByteString text = old->ItemText;
    std::unique_ptr<TRVCPInfo> checkpoint = std::move(old->Checkpoint);
    doc.FreeItem(index, false);
    TCustomRVNoteItemInfo* placed = note.get();
    placed->BeforeLoading(TRVLoadFormat::rvlfRTF);
    if (checkpoint) checkpoint->ItemInfo = placed;
    placed->Checkpoint = std::move(checkpoint);
    placed->Inserting(&doc, text, false);
    placed->ItemText = std::move(text);
    (void)doc.Items().Replace(index, std::move(note)); // the slot was emptied by FreeItem
    doc.AddSeqInList(index);
    placed->Inserted(&doc, index);
    return placed;
}

} // namespace

void TRVRTFReaderProperties::PlaceNoteReference(TRVRTFPosition position) {
    const int styleNo = ChooseTextStyle(false, false, TRVProtectOptions{TRVProtectOption::rvprDoNotAutoSwitch});
    auto reference = std::make_unique<TRVNoteReferenceItemInfo>(FCurrentRVData, styleNo);
    reference->ParaNo = ChooseParaNo(position);
    reference->BeforeLoading(TRVLoadFormat::rvlfRTF);
    InsertImportedItem(std::move(reference), {}, position);
}

bool TRVRTFReaderProperties::HasNoteReferenceHere() const {
    return FLastNoteRefIndex >= 0 && FLastNoteRefRVData == FCurrentRVData && FLastNoteRefIndex < FCurrentRVData->ItemCount() &&
           FCurrentRVData->GetItem(FLastNoteRefIndex)->StyleNo == rvsnNoteReference;
}

void TRVRTFReaderProperties::Note(TRVRTFNoteEventType what, TRVRTFPosition position) {
    position = AdjustPosition(position);
    switch (what) {
    case TRVRTFNoteEventType::rtf_ne_Character:
        PlaceNoteReference(position);
        break;
    case TRVRTFNoteEventType::rtf_ne_Start: {
        if (FIgnoredNoteLevels > 0 || FSubDataList.size() >= static_cast<size_t>(kMaxSubDocuments)) {
            // Too deep for RVF: the note's text joins the current document.
            ++FIgnoredNoteLevels;
            return;
        }
        if (!HasNoteReferenceHere()) PlaceNoteReference(position);
        if (!HasNoteReferenceHere()) return; // the host joined the reference into what was there
        TCustomRVData& doc = *FCurrentRVData;
        const int index = FLastNoteRefIndex;
        TCustomRVNoteItemInfo* note = ReplaceByNote(
            doc, index, std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 1, false), kRVFootnoteSeqName);
        auto info = std::make_unique<TSubDataInfo>();
        info->PrevRVData = &doc;
        info->ParentRow = FCurrentRow;
        info->ParentCol = FCurrentCol;
        info->NoteItemNo = index;
        FSubDataList.push_back(std::move(info));
        FCurrentRow = FCurrentCol = -1;
        FCurrentRVData = &note->Document();
        FLastNoteRefIndex = -1;
        FLastNoteRefRVData = nullptr;
        break;
    }
    case TRVRTFNoteEventType::rtf_ne_EndNote: {
        if (FIgnoredNoteLevels > 0) return;
        if (!AsNoteDocument(FCurrentRVData) || FSubDataList.empty()) return;
        TSubDataInfo& info = *FSubDataList.back();
        if (info.NoteItemNo < 0 || !info.PrevRVData || info.NoteItemNo >= info.PrevRVData->ItemCount()) return;
        auto* footnote = dynamic_cast<TRVFootnoteItemInfo*>(info.PrevRVData->GetItem(info.NoteItemNo));
        if (!footnote || &footnote->Document() != FCurrentRVData) return;
        TCustomRVData* oldDoc = FCurrentRVData;
        TCustomRVNoteItemInfo* endnote =
            ReplaceByNote(*info.PrevRVData, info.NoteItemNo,
                          std::make_unique<TRVEndnoteItemInfo>(info.PrevRVData, 0, 1, false), kRVEndnoteSeqName);
        // The footnote's document is gone: what pointed into it points into the copy (same indexes).
        TCustomRVData* newDoc = &endnote->Document();
        FCurrentRVData = newDoc;
        if (FLastMarkerRVData == oldDoc) FLastMarkerRVData = newDoc;
        if (FPageBreakRVData == oldDoc) FPageBreakRVData = newDoc;
        FLastNoteRefIndex = -1;
        FLastNoteRefRVData = nullptr;
        break;
    }
    case TRVRTFNoteEventType::rtf_ne_End: {
        if (FIgnoredNoteLevels > 0) {
            --FIgnoredNoteLevels;
            return;
        }
        EndNote();
        break;
    }
    }
}

bool TRVRTFReaderProperties::EndNote() {
    if (!AsNoteDocument(FCurrentRVData) || FSubDataList.empty() || FSubDataList.back()->NoteItemNo < 0) return false;
    FCurrentRVData->MassSimpleConcateAll();
    if (FLastMarkerRVData == FCurrentRVData) {
        FLastMarkerIndex = -1;
        FLastMarkerRVData = nullptr;
    }
    std::unique_ptr<TSubDataInfo> info = std::move(FSubDataList.back());
    FSubDataList.pop_back();
    FCurrentRVData = info->PrevRVData;
    FCurrentRow = info->ParentRow;
    FCurrentCol = info->ParentCol;
    FLastNoteRefIndex = -1;
    FLastNoteRefRVData = nullptr;
    FRVData->AfterReadNote(*info->PrevRVData, info->NoteItemNo);
    return true;
}

void TRVRTFReaderProperties::NewSeq(TRVRTFPosition position, StringView seqName, TRVRTFSeqType numberType, bool reset,
                                    int32_t startFrom) {
    position = AdjustPosition(position);
    String name(seqName);
    // The note sequences belong to notes: a field of that name gets a name of its own.
    if (AsciiSameText(name, kRVFootnoteSeqName) || AsciiSameText(name, kRVEndnoteSeqName)) name.insert(0, u"_");
    const int styleNo = ChooseTextStyle(false, false, {});
    auto seq = std::make_unique<TRVSeqItemInfo>(FCurrentRVData, name, static_cast<TRVSeqType>(numberType), styleNo,
                                                startFrom, reset);
    seq->ParaNo = ChooseParaNo(position);
    seq->BeforeLoading(TRVLoadFormat::rvlfRTF);
    InsertImportedItem(std::move(seq), {}, position);
}

} // namespace brimlow
