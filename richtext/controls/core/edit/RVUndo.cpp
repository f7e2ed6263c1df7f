/*
 * Trades content between a document and undo records: each Apply puts the record's content into
 * the document and keeps what it displaced, so applying the record again reverses it. TRVUndoStep
 * runs the records in order and, when one throws, applies the finished ones again. This works only
 * if a failing record leaves the document as it found it, since that record is not among those
 * applied again. Each Apply reports the touched items to the target after the change, not before.
 * TRVUndoList owns the steps and bounds their number.
 */
#include "richtext/controls/core/edit/RVUndo.h"

#include <algorithm>

#include "richtext/model/CRVData.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVNote.h"

namespace brimlow {

namespace {

// Bytes per character of an item's raw text.
size_t UnitOf(const TCustomRVItemInfo& item) { return item.IsUnicode() ? 2 : 1; }

} // namespace

void TRVUndoRecord::Keep(std::unique_ptr<TRVTableRow>) {
    throw ERaveDoveError(u"Table rows are not kept by this undo record");
}

void TRVUndoRecord::Keep(std::unique_ptr<TRVTableCellData>) {
    throw ERaveDoveError(u"Table cells are not kept by this undo record");
}

// Items ----------------------------------------------------------------------------------------------------

TRVUndoItems::~TRVUndoItems() = default;

void TRVUndoItems::Apply(IRVUndoTarget& target) {
    TCustomRVData& doc = target.UndoDocument();
    bool markers = false;
    // Out of the document, in order, each told while it still stands at its index.
    std::vector<std::unique_ptr<TCustomRVItemInfo>> out;
    // With the room reserved here, the push_back calls below need no allocation while items are
    // leaving the document.
    out.reserve(static_cast<size_t>(InDoc));
    for (int k = 0; k < InDoc; ++k) {
        const int itemNo = Index + k;
        TCustomRVItemInfo* item = doc.GetItem(itemNo);
        markers |= item->StyleNo == rvsnListMarker;
        item->MovingToUndoList(itemNo, doc, this);
        doc.DetachItemCheckpoint(itemNo);
    }
    // Release hands over the item but leaves its slot, so the indexes do not shift; DeleteRange
    // then removes the emptied slots together.
    for (int k = 0; k < InDoc; ++k) out.push_back(doc.Items().Release(Index + k));
    doc.Items().DeleteRange(Index, InDoc);
    // The held items in their place.
    const int back = static_cast<int>(Held.size());
    for (int k = 0; k < back; ++k) {
        std::unique_ptr<TCustomRVItemInfo>& item = Held[static_cast<size_t>(k)];
        markers |= item->StyleNo == rvsnListMarker;
        // The text is taken in a statement of its own, because within one call the item pointer
        // could be moved away before its text is read.
        TRVRawByteString text = std::move(item->ItemText);
        doc.Items().InsertObject(Index + k, std::move(text), std::move(item));
    }
    for (int k = 0; k < back; ++k) {
        doc.AttachItemCheckpoint(Index + k);
        doc.GetItem(Index + k)->MovingFromUndoList(Index + k, doc);
    }
    // The old count is needed for the report. With Index 4, InDoc 2 and three held items it is (4,
    // 5, 6); for a pure insertion, InDoc 0, it is (4, 3, 6), where the old range is empty.
    const int oldInDoc = InDoc;
    Held = std::move(out);
    InDoc = back;
    target.UndoItemsChanged(Index, Index + oldInDoc - 1, Index + back - 1);
    if (markers) target.UndoMarkersChanged();
}

// The figure is rough: sizeof(*item) is the size of the base type, whatever the item really is.
// Picture data is added separately because it can outweigh the rest.
size_t TRVUndoItems::Footprint() const {
    size_t n = sizeof(*this);
    for (const auto& item : Held) {
        n += sizeof(*item) + item->ItemText.capacity();
        if (const auto* pic = dynamic_cast<const TRVGraphicItemInfo*>(item.get()); pic && pic->Image)
            n += pic->Image->Data().size();
    }
    return n;
}

// Text -----------------------------------------------------------------------------------------------------

void TRVUndoText::Apply(IRVUndoTarget& target) {
    TCustomRVData& doc = target.UndoDocument();
    TCustomRVItemInfo* item = doc.GetItem(ItemNo);
    const size_t unit = UnitOf(*item);
    TRVRawByteString& text = item->ItemText;
    // Pos and InDoc count characters, the string counts bytes. In a Unicode item Pos 3 and InDoc 2
    // give byte 6 and 4 bytes; if 6 bytes are held, InDoc becomes 3 for the way back.
    const size_t at = static_cast<size_t>(Pos) * unit, count = static_cast<size_t>(InDoc) * unit;
    TRVRawByteString cut = text.substr(at, count);
    text.replace(at, count, Held);
    // Must be computed before Held is overwritten, as it is the length of the text that just went
    // into the item.
    InDoc = static_cast<int>(Held.size() / unit);
    Held = std::move(cut);
    target.UndoItemsChanged(ItemNo, ItemNo, ItemNo);
}

// Item state -----------------------------------------------------------------------------------------------

void TRVUndoItemState::Apply(IRVUndoTarget& target) {
    TCustomRVData& doc = target.UndoDocument();
    TCustomRVItemInfo* item = doc.GetItem(ItemNo);
    // An absent optional leaves its field of the item alone, and stays absent for the reverse
    // direction.
    if (StyleNo) std::swap(*StyleNo, item->StyleNo);
    if (ParaNo) std::swap(*ParaNo, item->ParaNo);
    if (ItemOptions) std::swap(*ItemOptions, item->ItemOptions);
    if (Tag) std::swap(*Tag, item->Tag);
    if (Text) std::swap(*Text, item->ItemText);
    if (AssociatedTextStyleNo) {
        const int32_t now = item->GetAssociatedTextStyleNo();
        item->SetAssociatedTextStyleNo(*AssociatedTextStyleNo);
        AssociatedTextStyleNo = now;
    }
    target.UndoItemsChanged(ItemNo, ItemNo, ItemNo);
}

// Extra property -------------------------------------------------------------------------------------------

void TRVUndoExtraInt::Apply(IRVUndoTarget& target) {
    TCustomRVData& doc = target.UndoDocument();
    // Stays 0 if the call below writes nothing, and 0 is then what the reverse application sets.
    int now = 0;
    doc.GetItemExtraIntProperty(ItemNo, Prop, now);
    doc.SetItemExtraIntProperty(ItemNo, Prop, Value);
    Value = now;
    target.UndoItemsChanged(ItemNo, ItemNo, ItemNo);
}

// Picture --------------------------------------------------------------------------------------------------

void TRVUndoPicture::Apply(IRVUndoTarget& target) {
    TCustomRVData& doc = target.UndoDocument();
    // An item that is no picture makes this cast throw std::bad_cast before anything has changed.
    auto& pic = dynamic_cast<TRVGraphicItemInfo&>(*doc.GetItem(ItemNo));
    std::swap(Name, pic.ItemText);
    if (Graphic) {
        std::swap(Graphic, pic.Image);
        pic.ImageCopy.reset();
    }
    std::swap(VAlign, pic.VAlign);
    std::swap(Tag, pic.Tag);
    target.UndoItemsChanged(ItemNo, ItemNo, ItemNo);
}

void TRVUndoChangeDocInfo::Apply(IRVUndoTarget& target) {
    TCustomRVData& doc = target.UndoDocument();
    auto* note = ItemNo >= 0 && ItemNo < doc.ItemCount() ? dynamic_cast<TCustomRVNoteItemInfo*>(doc.GetItem(ItemNo))
                                                        : nullptr;
    if (!note) throw ERaveDoveError(u"A note's undo step was applied to an item that is no note");
    // Saved before the replacement: on success it becomes the record's text, on failure it is what
    // the note is restored from.
    AnsiString current = note->DocumentToRVF();
    TRVMemoryStream held;
    held.WriteBuffer(Document.data(), static_cast<int64_t>(Document.size()));
    if (!note->ReplaceDocument(&held)) {
        // The text kept by the step cannot be read back: the note keeps what it had.
        TRVMemoryStream back;
        back.WriteBuffer(current.data(), static_cast<int64_t>(current.size()));
        note->ReplaceDocument(&back);
        throw ERaveDoveError(u"A note's undo step holds a text that cannot be read");
    }
    Document = std::move(current);
    target.UndoItemsChanged(ItemNo, ItemNo, ItemNo);
}

// Steps and lists ------------------------------------------------------------------------------------------

size_t TRVUndoStep::Footprint() const {
    size_t n = sizeof(*this);
    for (const auto& r : Records) n += r->Footprint();
    return n;
}

void TRVUndoStep::Undo(IRVUndoTarget& target) {
    size_t done = 0;
    try {
        // The count rises only after Apply returns. If five records are undone and the third one
        // applied throws, done is 2, so records 3 and 4 are applied again, in the reverse of the
        // order in which they ran.
        for (auto it = Records.rbegin(); it != Records.rend(); ++it, ++done) (*it)->Apply(target);
    } catch (...) {
        // The records applied so far are applied again, which puts back what they changed.
        for (size_t k = Records.size() - done; k < Records.size(); ++k) Records[k]->Apply(target);
        throw;
    }
}

void TRVUndoStep::Redo(IRVUndoTarget& target) {
    size_t done = 0;
    try {
        for (; done < Records.size(); ++done) Records[done]->Apply(target);
    } catch (...) {
        while (done > 0) Records[--done]->Apply(target);
        throw;
    }
}

// With Limit 0 the step just pushed is dropped at once, so check Empty before calling Last.
void TRVUndoList::Push(std::unique_ptr<TRVUndoStep> step) {
    FSteps.push_back(std::move(step));
    Trim();
}

// Ownership passes to the caller; an empty list gives null.
std::unique_ptr<TRVUndoStep> TRVUndoList::Pop() {
    if (FSteps.empty()) return nullptr;
    std::unique_ptr<TRVUndoStep> step = std::move(FSteps.back());
    FSteps.pop_back();
    return step;
}

void TRVUndoList::Trim() {
    // A negative Limit must leave here: compared with -1, even an empty list would count as too
    // long, and pop_front would run on it.
    if (Limit < 0) return;
    while (static_cast<int>(FSteps.size()) > Limit) FSteps.pop_front();
}

} // namespace brimlow
