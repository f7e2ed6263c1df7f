// Moving and copying items between documents, joining neighbouring text items, and the bookkeeping of
// the tree's numbered lists (sequence fields and list markers).
#include <algorithm>

#include "platform/core/Collation.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVStyleAccess.h"

namespace brimlow {

// Moves all items of victim to the end of this document and leaves victim empty. A null victim or
// this document itself is a no-op, and the tag kinds are compared before anything moves, so a
// mismatch raises with both documents unchanged.
void TCustomRVData::DrainFrom(TCustomRVData* victim) {
    if (!victim || victim == this) return;
    if (victim->TagsArePChars() != TagsArePChars()) RaiseRVError(errRVTagsTypesMismatch);
    // The moved items leave the numbered lists of the document they came from (those lists must not
    // keep items that another document now owns and frees), with the items of their tables' cells, and
    // join this document's lists where they now stand: two cells of one table share the lists of the
    // document tree, and a merged-away cell's notes and list markers keep their numbers.
    for (int i = 0; i < victim->ItemCount(); ++i) victim->TakeOutOfLists(victim->GetItem(i), false);
    // Release empties a slot without shifting the later ones, so i keeps matching the original
    // positions and the slots are dropped together by FItems->Clear below.
    for (int i = 0; i < victim->ItemCount(); ++i) {
        std::unique_ptr<TCustomRVItemInfo> item = victim->FItems->Release(i);
        // An item that continues a line is handed to AddItemR with -1 in place of a paragraph
        // number.
        if (item->SameAsPrev()) item->ParaNo = -1;
        // The text is taken out first because the item that holds it is given away in the same
        // call.
        TRVRawByteString text = std::move(item->ItemText);
        // The checkpoint the item carries (chained in victim) becomes this document's.
        AddItemR(std::move(text), std::move(item));
        // The list functions take an item number and search backwards from the one before it, so
        // the item must already stand in this document; it is the last one now.
        AddSeqInList(ItemCount() - 1);
        AddMarkerInList(ItemCount() - 1);
    }
    // The checkpoint not yet attached to an item moves over only when this document has none
    // waiting; otherwise this document's own is kept and victim's is dropped. The count grows only
    // in the first case.
    if (victim->FNotAddedCP) {
        if (!FNotAddedCP) {
            FNotAddedCP = std::move(victim->FNotAddedCP);
            ++FCPCount;
        }
        victim->FNotAddedCP.reset();
    }
    // The emptied slots and the checkpoint pointers go before Clear is called: the slots no longer
    // hold items, and the chained checkpoints left with the items that carry them.
    victim->FItems->Clear();
    victim->FFirstCP = nullptr;
    victim->FLastCP = nullptr;
    victim->FCPCount = 0;
    // The flag is set just for the Clear call. It is taken out again, also when Clear throws, only
    // if it was not set before, so a caller's own setting survives.
    const bool preserved = victim->State.Contains(TRVState::rvstPreserveSoftPageBreaks);
    victim->State.Include(TRVState::rvstPreserveSoftPageBreaks);
    try {
        victim->Clear();
    } catch (...) {
        if (!preserved) victim->State.Exclude(TRVState::rvstPreserveSoftPageBreaks);
        throw;
    }
    if (!preserved) victim->State.Exclude(TRVState::rvstPreserveSoftPageBreaks);
}

bool TCustomRVData::DrainCompletesMarker(const TCustomRVItemInfo* last, const TCustomRVData& victim) {
    // AddItemR completes a marker's paragraph before an item that starts a paragraph; the first moved
    // item starts one unless it continues a line (a marker is never full-width).
    return victim.ItemCount() > 0 && last && last->StyleNo == rvsnListMarker && !victim.GetItem(0)->SameAsPrev();
}

// Copies the items of source to the end of this document and leaves source as it is. The count is
// read once, so appending a document to itself ends after the original items instead of running on
// into the new copies.
void TCustomRVData::AppendFrom(TCustomRVData& source) {
    if (source.TagsArePChars() != TagsArePChars()) RaiseRVError(errRVTagsTypesMismatch);
    const int count = source.ItemCount();
    for (int i = 0; i < count; ++i) {
        const TCustomRVItemInfo* from = source.GetItem(i);
        std::unique_ptr<TCustomRVItemInfo> copy = DuplicateItem(*from, this, true);
        // A copy that reports itself invalid is disposed of here, before it has entered the
        // document or its lists.
        if (!copy->GetBoolValue(TRVItemBoolProperty::rvbpValid)) {
            DisposeItem(std::move(copy), false);
            continue;
        }
        if (copy->SameAsPrev()) copy->ParaNo = -1;
        AddItemR(from->ItemText, std::move(copy));
        AddSeqInList(ItemCount() - 1);
        AddMarkerInList(ItemCount() - 1);
    }
}

void TCustomRVData::Inserting(TCustomRVData* rvData, bool safe) {
    for (int i = 0; i < ItemCount(); ++i) {
        TCustomRVItemInfo* item = GetItem(i);
        // The item gets a separate string that it may change, and the result is stored back
        // afterwards, so ItemText is not being altered through a second reference during the call.
        TRVRawByteString text = item->ItemText;
        item->Inserting(rvData, text, safe);
        item->ItemText = std::move(text);
    }
}

bool TCustomRVData::InsertFirstRVFItem(int& index, TRVRawByteString& text, std::unique_ptr<TCustomRVItemInfo>& item,
                                       bool, bool& fullReformat, int& newListNo) {
    // An index equal to the item count means appending and is accepted without the range check;
    // for an empty document that is index 0.
    if (index != ItemCount()) CheckListIndex(index, ItemCount());
    item->Inserting(this, text, false);
    // Ownership passes to FItems in the next statement, so a plain pointer is kept for the
    // Inserted call that must follow the insertion.
    TCustomRVItemInfo* inserted = item.get();
    FItems->InsertObject(index, std::move(text), std::move(item));
    inserted->Inserted(this, index);
    // Both calls read the item at index, so they come after the insertion; each returns at once
    // when the item is not of its kind.
    AddSeqInList(index);
    AddMarkerInList(index);
    fullReformat = false;
    newListNo = -1;
    return true;
}

// Normalisation --------------------------------------------------------------------------------------------

bool TCustomRVData::CanConcateItems(int, const TCustomRVItemInfo* item1, bool force,
                                    const TCustomRVItemInfo* item2) const {
    if (!item1 || !item2 || !item1->IsText() || !item2->IsText()) return false;
    // Without force, the second text must continue the line of the first; force lifts only this
    // condition, and the checks below still apply.
    if (!force && !item2->SameAsPrev()) return false;
    // An empty text has no characters whose look could change, so the style, tag and hint
    // comparisons are passed over. JoinItems then takes the style from whichever text is not
    // empty.
    if (item1->ItemText.empty() || item2->ItemText.empty()) return true;
    // Raw texts of different forms (8-bit and UTF-16) are never joined.
    if (item1->StyleNo != item2->StyleNo || item1->IsUnicode() != item2->IsUnicode()) return false;
    // A checkpoint on the second item prevents the join because JoinItems disposes of that item;
    // one on the first item does not matter, since that item stays.
    if (item1->Hint() != item2->Hint() || !AreTagsEqual(item1->Tag, item2->Tag, TagsArePChars()) || item2->Checkpoint)
        return false;
    // Protection can only be looked up in a style object, so without one the texts count as
    // joinable.
    const TRVStyle* style = GetRVStyle();
    return !style || !RVTextStyleConcateProtected(*style, item1->StyleNo);
}

// Appends the text of nextNo to itemNo and disposes of the second item, but leaves its slot empty
// in the list. The caller must remove that slot, as ConcateItems does with Delete and
// MassSimpleConcate with Compact.
void TCustomRVData::JoinItems(int itemNo, int nextNo) {
    TCustomRVItemInfo* item1 = GetItem(itemNo);
    TCustomRVItemInfo* item2 = GetItem(nextNo);
    // An empty first item takes over the style and raw form of the second, otherwise the text
    // would show in the style of an item that had nothing to show.
    if (item1->ItemText.empty() && !item2->ItemText.empty()) {
        item1->StyleNo = item2->StyleNo;
        // The joined text keeps the raw form of the text it now holds.
        if (item2->IsUnicode()) item1->ItemOptions.Include(TRVItemOption::rvioUnicode);
        else item1->ItemOptions.Exclude(TRVItemOption::rvioUnicode);
        // The tag of the second item is taken only when the first has none, so an existing tag is
        // not overwritten.
        if (item1->Tag.IsZero()) item1->Tag = std::move(item2->Tag);
    }
    item1->ItemText += item2->ItemText;
    DisposeItem(FItems->Release(nextNo), false);
}

void TCustomRVData::ConcateItems(int itemNo) {
    JoinItems(itemNo, itemNo + 1);
    FItems->Delete(itemNo + 1);
}

// Joins neighbouring texts within the range, which is first cut to the items that exist. Working
// from the back lets a whole run collapse into its first item: with joinable texts a, b, c, d in 0
// to 3, item 2 becomes cd, item 1 becomes bcd and item 0 becomes abcd. The slot just emptied is
// never read again, because the next step looks at i - 1 and the item before it.
void TCustomRVData::MassSimpleConcate(int firstItemNo, int lastItemNo) {
    firstItemNo = std::max(firstItemNo, 0);
    lastItemNo = std::min(lastItemNo, ItemCount() - 1);
    // Joined items leave empty slots behind (only after the position being worked on), removed in one
    // pass at the end: joining many runs stays linear.
    bool joined = false;
    for (int i = lastItemNo; i > firstItemNo; --i) {
        NormaliseSubDocuments(i);
        if (CanConcateItems(i - 1, GetItem(i - 1), false, GetItem(i))) {
            JoinItems(i - 1, i);
            joined = true;
        }
    }
    // The loop stops above firstItemNo, so the first item's sub-documents are handled here; the
    // test skips an empty range, where there is no such item.
    if (firstItemNo <= lastItemNo) NormaliseSubDocuments(firstItemNo);
    if (joined) FItems->Compact();
}

void TCustomRVData::NormaliseSubDocuments(int itemNo) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    std::unique_ptr<TRVStoreSubRVData> state;
    for (TCustomRVData* sub = item->GetSubRVData(state, TRVSubRVDataPos::rvdFirst); sub;
         sub = item->GetSubRVData(state, TRVSubRVDataPos::rvdNext))
        sub->MassSimpleConcateAll(); // normalises the sub-document's own sub-documents once each
}

// Numbered lists -------------------------------------------------------------------------------------------

void TCustomRVData::AddSeqInList(int itemNo) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    if (!item->IsSequenceField()) return;
    TRVSeqList* list = GetSeqList(true);
    // An item already listed is left where it is, so calling this twice for one item does not
    // enter it twice.
    if (!list || list->IndexOf(item) >= 0) return;
    // The nearest earlier field of this list: note texts keep lists of their own, so the fields inside
    // them are passed over.
    const TCustomRVItemInfo* prev =
        FindPreviousItem(itemNo - 1, [list](const TCustomRVItemInfo& i) { return list->Contains(&i); });
    // The list follows document order: the field goes in behind the nearest earlier one, and prev
    // is null when there is none. Counters are then recalculated from the new position, since the
    // fields after it may change their numbers.
    const int index = list->InsertAfter(item, prev);
    list->RecalcCounters(index, GetRVStyle());
}

// Removes the field from its list and renumbers from the place it held. With clearing set the
// renumbering is left out, which saves a recalculation for each item when all of them are going. A
// list that becomes empty is destroyed in either case.
void TCustomRVData::DeleteSeqFromList(TCustomRVItemInfo* item, bool clearing) {
    if (!item || !item->IsSequenceField()) return;
    TRVSeqList* list = GetSeqList(false);
    // Asking with false avoids creating a list merely to find that the item is not in it.
    const int index = list ? list->IndexOf(item) : -1;
    if (index < 0) return;
    list->Delete(index);
    if (list->Count() == 0) DestroySeqList();
    else if (!clearing) list->RecalcCounters(index, GetRVStyle());
}

// Both removal functions can be called for an item of any kind, as each tests the kind itself.
// LeavingDocument then lets the item deal with what it contains.
void TCustomRVData::TakeOutOfLists(TCustomRVItemInfo* item, bool clearing) {
    if (!item) return;
    DeleteSeqFromList(item, clearing);
    DeleteMarkerFromList(item, clearing);
    item->LeavingDocument(clearing);
}

void TCustomRVData::AddMarkerInList(int itemNo) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    if (item->StyleNo != rvsnListMarker) return;
    TRVMarkerList* list = GetMarkers(true);
    if (!list || list->IndexOf(item) >= 0) return;
    // As for sequence fields, the nearest earlier marker that is in this very list decides the
    // position, so markers belonging to another list are ignored.
    const TCustomRVItemInfo* prev =
        FindPreviousItem(itemNo - 1, [list](const TCustomRVItemInfo& i) { return list->Contains(&i); });
    const int index = list->InsertAfter(item, prev);
    list->RecalcCounters(index, GetRVStyle());
}

// The counterpart of DeleteSeqFromList for markers, with the same rules for clearing and for a
// list that becomes empty.
void TCustomRVData::DeleteMarkerFromList(TCustomRVItemInfo* item, bool clearing) {
    if (!item || item->StyleNo != rvsnListMarker) return;
    TRVMarkerList* list = GetMarkers(false);
    const int index = list ? list->IndexOf(item) : -1;
    if (index < 0) return;
    list->Delete(index);
    if (list->Count() == 0) DestroyMarkers();
    else if (!clearing) list->RecalcCounters(index, GetRVStyle());
}

void TCustomRVData::RecalcMarker(int itemNo, bool allowCreateList) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    if (item->StyleNo != rvsnListMarker) return;
    TRVMarkerList* list = GetMarkers(allowCreateList);
    // A marker that is not in the list is left alone, even when allowCreateList is true; entering
    // it is the task of AddMarkerInList.
    const int index = list ? list->IndexOf(item) : -1;
    if (index >= 0) list->RecalcCounters(index, GetRVStyle());
}

// Accepts any item of the paragraph, since the marker is looked for at the paragraph's start.
// Nothing happens when the paragraph has no marker.
void TCustomRVData::RemoveListMarker(int itemNo) {
    const int start = FindParaStart(itemNo);
    if (GetItem(start)->StyleNo != rvsnListMarker) return;
    DeleteItems(start, 1);
    // After the deletion, start is the number of the item that followed the marker, and it has to
    // open the paragraph now. The bounds test covers a marker that was the last item of the
    // document.
    if (start < ItemCount()) GetItem(start)->SetSameAsPrev(false);
}

// Sets the marker of the paragraph that contains itemNo, or appends a new marker when itemNo lies
// outside the document. Returns the marker's item number, or -1 when the paragraph begins with a
// full-width item, which cannot share its line with a marker.
int TCustomRVData::SetListMarkerInfo(int itemNo, int listNo, int listLevel, int startFrom, int paraNo,
                                     bool useStartFrom) {
    const bool append = itemNo < 0 || itemNo >= ItemCount();
    const int position = append ? ItemCount() : FindParaStart(itemNo);
    if (!append) {
        TCustomRVItemInfo* first = GetItem(position);
        if (first->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) return -1;
        // An existing marker is changed in place and keeps its position in the list, so only the
        // counters from there on need recalculating.
        if (auto* marker = dynamic_cast<TRVMarkerItemInfo*>(first)) {
            marker->ListNo = listNo;
            marker->Level = listLevel;
            marker->StartFrom = startFrom;
            marker->Reset = useStartFrom;
            if (TRVMarkerList* list = GetMarkers(false)) {
                if (const int index = list->IndexOf(marker); index >= 0) list->RecalcCounters(index, GetRVStyle());
            }
            return position;
        }
    }
    auto marker = std::make_unique<TRVMarkerItemInfo>(this, listNo, listLevel, startFrom, useStartFrom);
    TRVRawByteString text;
    marker->Inserting(this, text, false);
    if (append) {
        // A negative paraNo means the paragraph style of the last item, or 0 in an empty document.
        // With -1 and a last item in style 3, the marker gets 3.
        marker->ParaNo = paraNo >= 0 ? paraNo : ItemCount() > 0 ? GetItem(ItemCount() - 1)->ParaNo : 0;
    } else {
        // The paragraph number and page break are copied while this item still opens the
        // paragraph; only then is it turned into a continuation of the marker's line.
        TCustomRVItemInfo* first = GetItem(position);
        // The marker starts the paragraph now; a page break before it stays with the paragraph.
        marker->ParaNo = first->ParaNo;
        if (first->PageBreakBefore()) marker->SetPageBreakBefore(true);
        first->SetSameAsPrev(true);
    }
    TCustomRVItemInfo* added = marker.get();
    FItems->InsertObject(position, std::move(text), std::move(marker));
    added->Inserted(this, position);
    // The marker joins the list only once it stands in the document, because its place is found by
    // searching back from position.
    AddMarkerInList(position);
    return position;
}

// Looks at the start of the paragraph that contains itemNo. When no marker is there, the result is
// -1 and the output arguments keep their previous values.
int TCustomRVData::GetListMarkerInfo(int itemNo, int& listNo, int& listLevel, int& startFrom, bool& useStartFrom) const {
    const int start = FindParaStart(itemNo);
    const auto* marker = dynamic_cast<const TRVMarkerItemInfo*>(GetItem(start));
    if (!marker) return -1;
    listNo = marker->ListNo;
    listLevel = marker->Level;
    startFrom = marker->StartFrom;
    useStartFrom = marker->Reset;
    return start;
}

// The result is a position in the list of sequence fields, not an item number. The search runs
// from the end down to startIndex inclusive, and a negative startIndex counts as 0.
int TCustomRVData::FindLastSeqInNames(int startIndex, std::span<const String> names) {
    const TRVSeqList* list = GetSeqList(false);
    if (!list) return -1;
    for (int i = list->Count() - 1; i >= std::max(startIndex, 0); --i) {
        const TRVSeqItemInfo* seq = list->Seq(i);
        if (!seq) continue;
        for (const String& name : names)
            if (AnsiSameText(seq->SeqName, name)) return i;
    }
    return -1;
}

// Works like FindLastSeqInNames on the marker list: the result is a list position, and -1 stands
// for no list or no match. An empty listNos matches nothing.
int TCustomRVData::FindLastMarkerInLists(int startIndex, std::span<const int> listNos) {
    const TRVMarkerList* list = GetMarkers(false);
    if (!list) return -1;
    for (int i = list->Count() - 1; i >= std::max(startIndex, 0); --i) {
        const TRVMarkerItemInfo* marker = list->Marker(i);
        if (marker && std::find(listNos.begin(), listNos.end(), marker->ListNo) != listNos.end()) return i;
    }
    return -1;
}

} // namespace brimlow
