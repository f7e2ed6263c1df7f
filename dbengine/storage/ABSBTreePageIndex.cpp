/*
 * Keeps one amount per page in a B-tree: the key is the page number, the 2-byte reference is the
 * number of records on a record page or the space taken on a BLOB page. FRootPageNo is the shared
 * state; while it is negative there is no tree and calls that need the root raise. Lookups descend
 * from the root into a key path, and the leaf is then fetched again through that path to read or
 * change the entry. AddToPage creates an entry on a page's first use and RemoveFromPage deletes it
 * when its amount reaches zero. Counting and listing follow the leaf chain instead of descending
 * for each page.
 */
#include "dbengine/storage/ABSBTreePageIndex.h"

#include <algorithm>

#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {

struct PageKey {
    uint8_t Bytes[4];
    explicit PageKey(int32_t pageNo) { StoreLE<int32_t>(Bytes, pageNo); }
};

struct PageValue {
    uint8_t Bytes[2];
    explicit PageValue(int32_t value) { StoreLE<uint16_t>(Bytes, static_cast<uint16_t>(value)); }
};

// An amount must fit the UInt16 reference, so 1 to 65535 pass. Zero is refused because a page with
// nothing on it leaves the index instead of keeping an entry. The argument is 64-bit so that a sum
// of two Int32 values arrives here without wrapping.
void CheckValue(int64_t value, int32_t pageNo) {
    if (value < 1 || value > 0xFFFF)
        RaiseABSError(20042, "Index error: page value out of range. PageNo=%d, value=%d", pageNo, value);
}

} // namespace

// The caller passes its own error code for the case of no tree. The returned reference holds the
// root page, so in a chained call such as Root(...)->FindByCondition(...) the page stays held
// until that statement ends.
TABSBTreePageRef TABSBTreePageIndex::Root(int32_t sessionID, int32_t noRootCode) {
    if (FRootPageNo < 0) RaiseABSError(noRootCode, "Index error: invalid page number");
    return Factory().GetIndexPage(sessionID, FRootPageNo);
}

// Bound on the leaves one walk may visit, so that a damaged chain that loops ends in an error.
// With a PageCountLimit of 10, 11 leaves are accepted and the twelfth raises; a negative limit
// counts as 0.
int64_t TABSBTreePageIndex::WalkLimit() const { return std::max<int64_t>(LPageManager->PageCountLimit(), 0) + 1; }

// Calls visit for each leaf from leafPageNo on, until it answers false or the chain ends at a
// negative page number. Each leaf is put back before the next one is fetched, so visit must not
// keep pointers into it.
template <typename Visit>
void TABSBTreePageIndex::WalkLeaves(int32_t sessionID, int32_t leafPageNo, bool toTheRight, Visit&& visit) {
    const int64_t limit = WalkLimit();
    for (int64_t steps = 0; leafPageNo >= 0; ++steps) {
        TABSBTreePageRef leaf = Factory().GetIndexPage(sessionID, leafPageNo);
        if (steps >= limit || !leaf->IsLeaf()) leaf->RaiseDamaged();
        if (!visit(*leaf)) return;
        leafPageNo = toTheRight ? leaf->RightPageNo() : leaf->LeftPageNo();
    }
}

// The root page number is held only in FRootPageNo here. A tree created earlier is not freed, so
// call DropIndex first when there is one.
void TABSBTreePageIndex::CreateIndex(int32_t sessionID) {
    TABSBTreePageRef root = Factory().AddIndexPage(sessionID);
    root->InitAsRoot();
    root->SetIsDirty(true);
    FRootPageNo = root->PageNo();
}

// Does nothing when there is no tree, so it can be called twice.
void TABSBTreePageIndex::DropIndex(int32_t sessionID) {
    if (FRootPageNo >= 0) Root(sessionID, 20117)->FreeAllPages(sessionID, false);
    FRootPageNo = -1;
}

// Frees every page but the root and turns that one back into an empty leaf, so a root page number
// stored elsewhere stays valid.
void TABSBTreePageIndex::EmptyIndex(int32_t sessionID) {
    TABSBTreePageRef root = Root(sessionID, 20117);
    root->FreeAllPages(sessionID, true);
    root->InitAsRoot();
    root->SetIsDirty(true);
}

// --- positions ---

bool TABSBTreePageIndex::First(int32_t sessionID, TABSKeyPath& position) {
    // A descent appends its levels to the path, so a path used before must be emptied first;
    // otherwise old levels would stay in front of the new ones. The other searches clear it for
    // the same reason.
    position.Clear();
    return Root(sessionID, 20115)->GetFirstPosition(sessionID, position);
}

bool TABSBTreePageIndex::Last(int32_t sessionID, TABSKeyPath& position) {
    position.Clear();
    return Root(sessionID, 20116)->GetLastPosition(sessionID, position);
}

bool TABSBTreePageIndex::Next(int32_t sessionID, TABSKeyPath& position) {
    return Factory().StepNext(sessionID, position, 20099, 20100);
}

bool TABSBTreePageIndex::Prior(int32_t sessionID, TABSKeyPath& position) {
    return Factory().StepPrior(sessionID, position, 20101, 20102);
}

bool TABSBTreePageIndex::FindPage(int32_t sessionID, int32_t pageNo, TABSKeyPath& position) {
    position.Clear();
    PageKey key(pageNo);
    return Root(sessionID, 20117)->FindByCondition(sessionID, true, key.Bytes, TABSSearchCondition::scEqual, position);
}

// Finds the smallest page number above pageNo, which itself need not be in the index.
// FindPageBefore mirrors this by taking the last entry that is lower.
bool TABSBTreePageIndex::FindPageAfter(int32_t sessionID, int32_t pageNo, TABSKeyPath& position) {
    position.Clear();
    PageKey key(pageNo);
    return Root(sessionID, 20117)->FindByCondition(sessionID, true, key.Bytes, TABSSearchCondition::scGreater, position);
}

bool TABSBTreePageIndex::FindPageBefore(int32_t sessionID, int32_t pageNo, TABSKeyPath& position) {
    position.Clear();
    PageKey key(pageNo);
    return Root(sessionID, 20117)->FindByCondition(sessionID, false, key.Bytes, TABSSearchCondition::scLower, position);
}

int32_t TABSBTreePageIndex::ValueAt(int32_t sessionID, const TABSKeyPath& position) {
    TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20107);
    return LoadLE<uint16_t>(leaf->GetPReference(position.Last().EntryNo));
}

// The value is not range-checked: the caller must pass 1 to 65535, since PageValue keeps only the
// low 16 bits (65537 would be stored as 1).
void TABSBTreePageIndex::SetValueAt(int32_t sessionID, const TABSKeyPath& position, int32_t value) {
    TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20108);
    leaf->UpdateReference(position.Last().EntryNo, PageValue(value).Bytes);
    leaf->SetIsDirty(true);
}

// Fetches the leaf again because callers hold only the position by then, and the damage error is
// raised on a page object.
void TABSBTreePageIndex::RaiseDamagedLeaf(int32_t sessionID, const TABSKeyPath& position) {
    Factory().GetPositionLeaf(sessionID, position, 20103)->RaiseDamaged();
}

int32_t TABSBTreePageIndex::PageNoAt(int32_t sessionID, const TABSKeyPath& position) {
    TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20103);
    return LoadLE<int32_t>(leaf->GetPKey(position.Last().EntryNo));
}

// --- values ---

bool TABSBTreePageIndex::FindRoom(int32_t sessionID, int32_t amount, bool take, int32_t& pageNo) {
    TABSKeyPath position;
    // The highest page numbers first: the last leaf from its end, then the first leaf from its start.
    for (const bool fromLast : {true, false}) {
        if (!(fromLast ? Last(sessionID, position) : First(sessionID, position))) return false;
        TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20107);
        const int32_t n = leaf->EntryCount();
        // A full leaf holds hundreds of entries, mostly of full pages: the walk reads the values in
        // place at the entries' fixed stride against one bound.
        const int64_t limit = RoomLimit(amount);
        const uint8_t* entries = leaf->GetPKey(0);
        const int32_t stride = leaf->EntrySize();
        const int32_t valueOffset = leaf->KeyPrefixSize();
        // With several entries each pass leaves out the one at its far end: for n = 4 the last
        // leaf is read at 3, 2, 1 and the first leaf at 0, 1, 2. When both are the same leaf, the
        // two passes together cover all its entries. A single entry is read in either pass.
        for (int32_t k = 0; k < std::max(n - 1, 1); ++k) {
            const int32_t i = n == 1 ? 0 : (fromLast ? n - 1 - k : k);
            const uint8_t* entry = entries + static_cast<ptrdiff_t>(i) * stride;
            const int32_t value = LoadLE<uint16_t>(entry + valueOffset);
            if (value < limit) {
                pageNo = LoadLE<int32_t>(entry);
                if (take) {
                    // The bound need not take amount into account (the record index ignores it),
                    // so the sum can still pass the UInt16 range.
                    if (int64_t(value) + amount > 0xFFFF) RaiseABSError(20106, "Cannot add data item to page. Page is full");
                    CheckValue(int64_t(value) + amount, pageNo);
                    leaf->UpdateReference(i, PageValue(value + amount).Bytes);
                    leaf->SetIsDirty(true);
                }
                return true;
            }
        }
    }
    return false;
}

void TABSBTreePageIndex::AddToPage(int32_t sessionID, int32_t amount, int32_t pageNo) {
    // Tested before FindPage, which would report a missing tree with its own code 20117.
    if (FRootPageNo < 0) RaiseABSError(20118, "Index error: invalid page number");
    TABSKeyPath position;
    if (FindPage(sessionID, pageNo, position)) {
        // The value is read and written in one visit of its leaf.
        TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20107);
        const int32_t entry = position.Last().EntryNo;
        const int32_t value = LoadLE<uint16_t>(leaf->GetPReference(entry));
        if (!CanAddToPage(value, amount) || int64_t(value) + amount > 0xFFFF)
            RaiseABSError(20106, "Cannot add data item to page. Page is full");
        CheckValue(int64_t(value) + amount, pageNo);
        // Changing the reference in place keeps the leaf sorted: entries are ordered by key first,
        // and a page number is inserted only when FindPage did not find it.
        leaf->UpdateReference(entry, PageValue(value + amount).Bytes);
        leaf->SetIsDirty(true);
        return;
    }
    CheckValue(amount, pageNo);
    PageKey key(pageNo);
    // The failed search may have left its descent in the path, and the insertion needs an empty
    // one.
    position.Clear();
    Root(sessionID, 20118)->InsertLeafEntry(sessionID, key.Bytes, PageValue(amount).Bytes, position);
}

// A newValue of 0 or more replaces the stored amount and amount is ignored; a negative newValue
// means subtract amount. With 5 stored, amount 2 and newValue -1 leave 3, while amount 5 gives 0
// and the entry is deleted. Subtracting more than is stored gives a negative result, which
// CheckValue refuses.
void TABSBTreePageIndex::RemoveFromPage(int32_t sessionID, int32_t amount, int32_t newValue, int32_t pageNo) {
    if (FRootPageNo < 0) RaiseABSError(20110, "Invalid page number");
    TABSKeyPath position;
    if (!FindPage(sessionID, pageNo, position)) RaiseABSError(20111, "Invalid page number");
    // Declared outside the block because the deletion below needs the stored amount, while the
    // leaf must be put back before the tree is descended again.
    int32_t value = 0;
    {
        // The value is read and, unless the page leaves the index, written in one visit of its leaf.
        TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20107);
        const int32_t entry = position.Last().EntryNo;
        value = LoadLE<uint16_t>(leaf->GetPReference(entry));
        int64_t result = newValue;
        if (newValue < 0) {
            if (value == 0) RaiseABSError(20112, "Index error: page is empty");
            result = int64_t(value) - amount;
        }
        if (result != 0) {
            CheckValue(result, pageNo);
            leaf->UpdateReference(entry, PageValue(static_cast<int32_t>(result)).Bytes);
            leaf->SetIsDirty(true);
            return;
        }
    }
    PageKey key(pageNo);
    // The tree finds the entry to delete by key and reference together, so the amount must be
    // passed exactly as it is stored.
    PageValue current(value);
    position.Clear();
    if (!Root(sessionID, 20110)->DeleteLeafEntry(sessionID, key.Bytes, current.Bytes, position))
        RaiseABSError(20111, "Invalid page number");
}

// --- record pages ---

int64_t TABSBTreeRecordPageIndex::RoomLimit(int32_t) const { return FMaxRecordsOnPage; }

bool TABSBTreeRecordPageIndex::GetFirstRecordPage(int32_t sessionID, int32_t& pageNo) {
    TABSKeyPath position;
    if (!First(sessionID, position)) return false;
    pageNo = PageNoAt(sessionID, position);
    return true;
}

bool TABSBTreeRecordPageIndex::GetLastRecordPage(int32_t sessionID, int32_t& pageNo) {
    TABSKeyPath position;
    if (!Last(sessionID, position)) return false;
    pageNo = PageNoAt(sessionID, position);
    return true;
}

// currentPageNo must be in the index, otherwise this raises; GetRecordPageAfter and
// GetRecordPageBefore accept a page that has already left it. False means that there is no page on
// that side.
bool TABSBTreeRecordPageIndex::Neighbour(int32_t sessionID, int32_t currentPageNo, bool next, int32_t& pageNo) {
    TABSKeyPath position;
    if (!FindPage(sessionID, currentPageNo, position)) RaiseABSError(next ? 20104 : 20105, "Invalid page number");
    if (!(next ? Next(sessionID, position) : Prior(sessionID, position))) return false;
    pageNo = PageNoAt(sessionID, position);
    // Page numbers ascend along the leaves: a neighbour that does not lies in a damaged leaf, and a
    // walk that took it would come back to pages it passed.
    if (next ? pageNo <= currentPageNo : pageNo >= currentPageNo)
        RaiseDamagedLeaf(sessionID, position);
    return true;
}

bool TABSBTreeRecordPageIndex::GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& nextPageNo) {
    return Neighbour(sessionID, currentPageNo, true, nextPageNo);
}

bool TABSBTreeRecordPageIndex::GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& priorPageNo) {
    return Neighbour(sessionID, currentPageNo, false, priorPageNo);
}

bool TABSBTreeRecordPageIndex::GetRecordPageAfter(int32_t sessionID, int32_t pageNo, int32_t& nextPageNo) {
    TABSKeyPath position;
    if (!FindPageAfter(sessionID, pageNo, position)) return false;
    nextPageNo = PageNoAt(sessionID, position);
    if (nextPageNo <= pageNo) RaiseDamagedLeaf(sessionID, position);
    return true;
}

bool TABSBTreeRecordPageIndex::GetRecordPageBefore(int32_t sessionID, int32_t pageNo, int32_t& priorPageNo) {
    TABSKeyPath position;
    if (!FindPageBefore(sessionID, pageNo, position)) return false;
    priorPageNo = PageNoAt(sessionID, position);
    if (priorPageNo >= pageNo) RaiseDamagedLeaf(sessionID, position);
    return true;
}

// Collects up to maxCount page numbers after currentPageNo with one descent and a walk, where
// repeated GetNextRecordPage calls would descend each time. An unknown currentPageNo raises even
// when maxCount is 0.
void TABSBTreeRecordPageIndex::GetNextRecordPages(int32_t sessionID, int32_t currentPageNo, int32_t maxCount,
                                                  std::vector<int32_t>& pages) {
    pages.clear();
    TABSKeyPath position;
    if (!FindPage(sessionID, currentPageNo, position)) RaiseABSError(20104, "Invalid page number");
    if (maxCount <= 0) return;
    int32_t from = position.Last().EntryNo + 1;
    int32_t last = currentPageNo;
    WalkLeaves(sessionID, position.Last().PageNo, true, [&](TABSBTreePage& leaf) {
        for (int32_t i = from; i < leaf.EntryCount(); ++i) {
            const int32_t pageNo = LoadLE<int32_t>(leaf.GetPKey(i));
            // Strictly ascending, or the walk would come back to pages it passed.
            if (pageNo <= last) leaf.RaiseDamaged();
            pages.push_back(last = pageNo);
            if (static_cast<int32_t>(pages.size()) >= maxCount) return false;
        }
        // Only the first leaf starts behind the current page; the following ones are read from
        // their first entry.
        from = 0;
        return true;
    });
}

// Turns a record number counted from 0 over the whole table into a page and a position on it by
// adding up counts in page order. With counts 3, 2, 4 and recNo 4, the sums run 3, 5; 5 exceeds 4,
// so it is the second page, position 4 - (5 - 2) = 1. The cost grows with the number of pages
// passed. A negative number, or one past the total, raises and leaves the outputs unset.
void TABSBTreeRecordPageIndex::GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo,
                                                int32_t& recNoOnPage) {
    TABSKeyPath position;
    bool found = false;
    if (recNo >= 0 && First(sessionID, position)) {
        int64_t sum = 0;
        WalkLeaves(sessionID, position.Last().PageNo, true, [&](TABSBTreePage& leaf) {
            for (int32_t i = 0; i < leaf.EntryCount(); ++i) {
                const int32_t count = LoadLE<uint16_t>(leaf.GetPReference(i));
                sum += count;
                if (sum > recNo) {
                    pageNo = LoadLE<int32_t>(leaf.GetPKey(i));
                    recNoOnPage = static_cast<int32_t>(recNo - (sum - count));
                    found = true;
                    return false;
                }
            }
            return true;
        });
    }
    if (!found) RaiseABSError(20113, "Cannot set RecNo greater than RecordCount");
}

// The reverse of GetRecordByRecNo: adds the counts of all pages before this one, walking the
// leaves to the left. With counts 3, 2, 4, position 1 on the third page gives 3 + 2 + 1 = 6.
// recNoOnPage is added unchecked.
void TABSBTreeRecordPageIndex::GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t recNoOnPage,
                                                int64_t& recNo) {
    TABSKeyPath position;
    if (!FindPage(sessionID, pageNo, position)) RaiseABSError(20114, "Invalid page number");
    const int32_t entryNo = position.Last().EntryNo;
    int64_t sum = 0;
    bool own = true;
    WalkLeaves(sessionID, position.Last().PageNo, false, [&](TABSBTreePage& leaf) {
        // In the page's own leaf only the entries before it count; leaves further left count in
        // full.
        const int32_t end = own ? std::min(entryNo, leaf.EntryCount()) : leaf.EntryCount();
        for (int32_t i = 0; i < end; ++i) sum += LoadLE<uint16_t>(leaf.GetPReference(i));
        own = false;
        return true;
    });
    recNo = sum + recNoOnPage;
}

// Compares the sum of all page counts with the record count stored elsewhere and raises on a
// difference; nothing is corrected. An empty index counts as 0 records.
void TABSBTreeRecordPageIndex::Validate(int32_t sessionID, int64_t storedRecordCount) {
    int64_t sum = 0;
    TABSKeyPath position;
    if (First(sessionID, position)) {
        WalkLeaves(sessionID, position.Last().PageNo, true, [&](TABSBTreePage& leaf) {
            for (int32_t i = 0; i < leaf.EntryCount(); ++i) sum += LoadLE<uint16_t>(leaf.GetPReference(i));
            return true;
        });
    }
    if (sum != storedRecordCount)
        RaiseABSError(20292,
                      "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                      "MostUpdated.RecordCount=%d",
                      sum, storedRecordCount);
}

// --- BLOB pages ---

// A page holding currentValue takes amount more while currentValue + amount < PageDataSize - 2.
int64_t TABSBTreeBlobPageIndex::RoomLimit(int32_t amount) const {
    // With a PageDataSize of 4000 and amount 100 the limit is 3898: a page at 3897 is taken and
    // ends at 3997, one at 3898 is not. An amount too large for any page gives a limit of 0 or
    // less, which no stored value is below.
    return int64_t(PageManager().PageDataSize()) - 2 - amount;
}

int32_t TABSBTreeBlobPageIndex::GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo) {
    TABSKeyPath position;
    // -1 marks a page that is not in the index; it cannot be mistaken for a stored amount, which
    // is read as unsigned.
    if (!FindPage(sessionID, pageNo, position)) return -1;
    return ValueAt(sessionID, position);
}

} // namespace brimlow
