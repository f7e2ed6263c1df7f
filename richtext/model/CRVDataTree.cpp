// The tree of documents: walking all items, searching backwards across sub-documents and parents,
// and comparing two positions of the tree.
#include <algorithm>

#include "richtext/model/CRVData.h"
#include "richtext/model/RVError.h"

namespace brimlow {

namespace {

// Calls visit(sub) for each sub-document of item, first to last (or last to first); stops when visit
// answers true and answers that.
template <typename Visit>
bool ForEachSubDocument(TCustomRVItemInfo& item, bool backwards, Visit visit) {
    // The state object is the cursor of the walk: GetSubRVData fills it on the first call and uses
    // it to find the neighbour on the later ones, so it must live as long as the loop.
    std::unique_ptr<TRVStoreSubRVData> state;
    TCustomRVData* sub = item.GetSubRVData(state, backwards ? TRVSubRVDataPos::rvdLast : TRVSubRVDataPos::rvdFirst);
    while (sub) {
        if (visit(*sub)) return true;
        sub = item.GetSubRVData(state, backwards ? TRVSubRVDataPos::rvdPrev : TRVSubRVDataPos::rvdNext);
    }
    return false;
}

} // namespace

// Visits each item before the contents of its sub-documents. Returns false when proc ended the
// walk, which every outer level passes on at once.
bool TCustomRVData::EnumItems(const TRVEnumItemsProc& proc) {
    for (int i = 0; i < ItemCount(); ++i) {
        bool continueWalk = true;
        proc(*this, i, continueWalk);
        if (!continueWalk) return false;
        // The two conventions are opposite: EnumItems answers false for a stopped walk, while a
        // visitor answers true to stop, hence the negation.
        if (ForEachSubDocument(*GetItem(i), false, [&](TCustomRVData& sub) { return !sub.EnumItems(proc); }))
            return false;
    }
    return true;
}

TCustomRVItemInfo* TCustomRVData::FindPreviousItemHere(int itemNo, const TRVItemPredicate& isKind) {
    // Starting numbers past the end are cut to the last item, and a negative one finds nothing,
    // which callers use when they pass itemNo - 1 for the first item.
    for (int i = std::min(itemNo, ItemCount() - 1); i >= 0; --i) {
        TCustomRVItemInfo* item = GetItem(i);
        // The item itself is tested before its contents, so a matching container is preferred to a
        // match inside it.
        if (isKind(*item)) return item;
        TCustomRVItemInfo* found = nullptr;
        ForEachSubDocument(*item, true, [&](TCustomRVData& sub) {
            found = sub.FindPreviousItemHere(sub.ItemCount() - 1, isKind);
            return found != nullptr;
        });
        if (found) return found;
    }
    return nullptr;
}

// Searches this document backwards from itemNo, then climbs. From a table cell it goes through the
// earlier cells of that table, then the items before the table, then the next parent in the same
// way. The containing item itself is not tested on the way up.
TCustomRVItemInfo* TCustomRVData::FindPreviousItem(int itemNo, const TRVItemPredicate& isKind) {
    if (TCustomRVItemInfo* found = FindPreviousItemHere(itemNo, isKind)) return found;
    TCustomRVData* data = this;
    for (;;) {
        int parentItemNo;
        std::unique_ptr<TRVStoreSubRVData> location;
        // GetParentInfo also supplies the location of this sub-document within its holder, and
        // that same object serves below as the cursor for stepping to earlier ones.
        data->GetParentInfo(parentItemNo, location);
        TCustomRVData* parent = data->GetAbsoluteParentData();
        if (parentItemNo < 0 || !parent) return nullptr;
        TCustomRVItemInfo* holder = parent->GetItem(parentItemNo);
        // The holder's sub-documents before this one, each from its end.
        TCustomRVData* sub = holder->GetSubRVData(location, TRVSubRVDataPos::rvdPrev);
        while (sub) {
            if (TCustomRVItemInfo* found = sub->FindPreviousItemHere(sub->ItemCount() - 1, isKind)) return found;
            sub = holder->GetSubRVData(location, TRVSubRVDataPos::rvdPrev);
        }
        if (TCustomRVItemInfo* found = parent->FindPreviousItemHere(parentItemNo - 1, isKind)) return found;
        data = parent;
    }
}

TCustomRVItemInfo* TCustomRVData::FindPreviousMarker(int itemNo) {
    return FindPreviousItem(itemNo, [](const TCustomRVItemInfo& item) { return item.StyleNo == rvsnListMarker; });
}

TCustomRVItemInfo* TCustomRVData::FindPreviousSeq(int itemNo) {
    return FindPreviousItem(itemNo, [](const TCustomRVItemInfo& item) { return item.IsSequenceField(); });
}

// Returns the number of an item of this document: the one sought, or the one whose sub-documents
// contain it at any depth.
int TCustomRVData::FindItemOrContainer(int startItemNo, const TCustomRVItemInfo* item) {
    for (int i = std::max(startItemNo, 0); i < ItemCount(); ++i) {
        TCustomRVItemInfo* entry = GetItem(i);
        if (entry == item) return i;
        if (ForEachSubDocument(*entry, false,
                               [&](TCustomRVData& sub) { return sub.FindItemOrContainer(0, item) >= 0; }))
            return i;
    }
    return -1;
}

// Answers -1, 0 or 1 for a position before, equal to or after the other. For each ancestor of the
// first position, the second is climbed from its start until the same document is met. For item 4
// of a cell in table item 7 against item 9 of the main document, the first round finds no meeting
// point; the second compares 7 with 9 and gives -1.
int TCustomRVData::ComparePositions(TCustomRVData* rvData1, int itemNo1, TCustomRVData* rvData2, int itemNo2) {
    TCustomRVData* d1 = rvData1->GetSourceRVData();
    TCustomRVData* const start2 = rvData2->GetSourceRVData();
    std::unique_ptr<TRVStoreSubRVData> loc1;
    for (;;) {
        TCustomRVData* d2 = start2;
        int i2 = itemNo2;
        std::unique_ptr<TRVStoreSubRVData> loc2;
        while (d2 != d1) {
            int parentItemNo;
            std::unique_ptr<TRVStoreSubRVData> location;
            d2->GetParentInfo(parentItemNo, location);
            TCustomRVData* parent = d2->GetAbsoluteParentData();
            if (parentItemNo < 0 || !parent) break;
            d2 = parent;
            i2 = parentItemNo;
            loc2 = std::move(location);
        }
        if (d2 == d1) {
            // Different item numbers in the common document decide at once. With equal numbers,
            // two locations are compared within the shared item, and a position inside the item
            // comes after the item itself.
            if (itemNo1 != i2) return itemNo1 < i2 ? -1 : 1;
            if (loc1 && loc2) return loc1->Compare(*loc2);
            if (loc1) return 1;
            if (loc2) return -1;
            return 0;
        }
        int parentItemNo;
        std::unique_ptr<TRVStoreSubRVData> location;
        d1->GetParentInfo(parentItemNo, location);
        TCustomRVData* parent = d1->GetAbsoluteParentData();
        // The first position has reached its root without meeting the second, so they belong to
        // different trees and have no order.
        if (parentItemNo < 0 || !parent) RaiseRVError(errRVCompare);
        d1 = parent;
        itemNo1 = parentItemNo;
        loc1 = std::move(location);
    }
}

} // namespace brimlow
