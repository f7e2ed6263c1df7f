// The page indexes of a disk table: small B-trees (pages of type 12, layout in ABSBTreePage.h) whose
// leaf entries are {key: page number, Int32; reference: a UInt16 value}, ordered by page number. The
// record-page index counts the records on each record page, the BLOB-page index the bytes allocated
// on each BLOB page. A page is in the index exactly while its value is not 0.
//
// Walks along the leaf chain are bounded by the page manager's page count (20035 past it); values
// stay within 1..65535 (20042 otherwise).
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/ABSBTreePage.h"

namespace brimlow {

class TABSBTreePageIndex {
public:
    // No tree until CreateIndex or OpenIndex. Requires: pageManager outlives the index.
    explicit TABSBTreePageIndex(TABSPageManager& pageManager) : LPageManager(&pageManager) {}
    virtual ~TABSBTreePageIndex() = default;
    TABSBTreePageIndex(const TABSBTreePageIndex&) = delete;
    TABSBTreePageIndex& operator=(const TABSBTreePageIndex&) = delete;

    // The root page; -1 while there is no tree. The owner stores it and passes it back to OpenIndex.
    int32_t RootPageNo() const { return FRootPageNo; }
    TABSPageKeyRef& KeyRef() { return FKeyRef; }
    TABSPageManager& PageManager() const { return *LPageManager; }

    // Whether a page holding currentValue can take amount more: whether currentValue is below
    // RoomLimit(amount).
    bool CanAddToPage(int32_t currentValue, int32_t amount) { return currentValue < RoomLimit(amount); }
    virtual int64_t RoomLimit(int32_t amount) const = 0;

    // A new empty tree (root leaf, dirty).
    void CreateIndex(int32_t sessionID);
    // Frees every page of the tree; RootPageNo becomes -1.
    void DropIndex(int32_t sessionID);
    // Frees every page but the root, which becomes an empty root leaf again.
    void EmptyIndex(int32_t sessionID);
    void OpenIndex(int32_t rootPageNo) { FRootPageNo = rootPageNo; }

protected:
    // The page with room for amount: the last leaf's entries from the end, then the first leaf's from
    // the start; false when neither has one.
    bool FindPageWithRoom(int32_t sessionID, int32_t amount, int32_t& pageNo) {
        return FindRoom(sessionID, amount, false, pageNo);
    }
    // As FindPageWithRoom, and adds amount to the value of the page found in the same visit of its
    // leaf (the tree's shape does not change).
    bool TakeRoom(int32_t sessionID, int32_t amount, int32_t& pageNo) { return FindRoom(sessionID, amount, true, pageNo); }
    // Adds amount to the page's value (20118 without a tree, 20106 when the page has no room), or
    // enters the page with value amount.
    void AddToPage(int32_t sessionID, int32_t amount, int32_t pageNo);
    // newValue >= 0 sets the value, else the value drops by amount (20110 without a tree, 20111 for a
    // page not in the index, 20112 for a value of 0); a value of 0 removes the page from the index.
    void RemoveFromPage(int32_t sessionID, int32_t amount, int32_t newValue, int32_t pageNo);

    // Positions (key paths) and the entries at them.
    bool First(int32_t sessionID, TABSKeyPath& position);
    bool Last(int32_t sessionID, TABSKeyPath& position);
    bool Next(int32_t sessionID, TABSKeyPath& position);
    bool Prior(int32_t sessionID, TABSKeyPath& position);
    bool FindPage(int32_t sessionID, int32_t pageNo, TABSKeyPath& position);
    // The first entry of a page number above pageNo; false when there is none.
    bool FindPageAfter(int32_t sessionID, int32_t pageNo, TABSKeyPath& position);
    // The last entry of a page number below pageNo; false when there is none.
    bool FindPageBefore(int32_t sessionID, int32_t pageNo, TABSKeyPath& position);
    int32_t ValueAt(int32_t sessionID, const TABSKeyPath& position);
    void SetValueAt(int32_t sessionID, const TABSKeyPath& position, int32_t value);
    int32_t PageNoAt(int32_t sessionID, const TABSKeyPath& position);
    // Raises 20035 for the leaf at the position: its entries are out of order.
    [[noreturn]] void RaiseDamagedLeaf(int32_t sessionID, const TABSKeyPath& position);
    // Calls visit(leaf) for the leaves from leafPageNo to the end of the chain in one direction until
    // it returns false; the walk is bounded by the page count.
    template <typename Visit>
    void WalkLeaves(int32_t sessionID, int32_t leafPageNo, bool toTheRight, Visit&& visit);

private:
    bool FindRoom(int32_t sessionID, int32_t amount, bool take, int32_t& pageNo);
    TABSBTreePageRef Root(int32_t sessionID, int32_t noRootCode);
    TABSBTreePage Factory() { return TABSBTreePage(*LPageManager, FKeyRef); }
    // The chain walk's step limit.
    int64_t WalkLimit() const;

    int32_t FRootPageNo = -1;
    TABSPageKeyRef FKeyRef;
    TABSPageManager* LPageManager;
};

// Record pages and their record counts.
class TABSBTreeRecordPageIndex : public TABSBTreePageIndex {
public:
    using TABSBTreePageIndex::TABSBTreePageIndex;

    int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    void SetMaxRecordsOnPage(int32_t v) { FMaxRecordsOnPage = v; }
    int64_t RoomLimit(int32_t amount) const override;

    bool FindPageForNewRecord(int32_t sessionID, int32_t& pageNo) { return FindPageWithRoom(sessionID, 1, pageNo); }
    // A page with room for one more record, counted already; false when there is none (a new page is
    // then entered with AddRecord).
    bool TakeRoomForNewRecord(int32_t sessionID, int32_t& pageNo) { return TakeRoom(sessionID, 1, pageNo); }
    void AddRecord(int32_t sessionID, int32_t pageNo, int32_t addCount) { AddToPage(sessionID, addCount, pageNo); }
    // newItemCount >= 0 sets the page's count, a negative one lowers it by 1.
    void DeleteRecord(int32_t sessionID, int32_t pageNo, int32_t newItemCount) {
        RemoveFromPage(sessionID, 1, newItemCount, pageNo);
    }
    // Smallest and largest page number; false when the index is empty.
    bool GetFirstRecordPage(int32_t sessionID, int32_t& pageNo);
    bool GetLastRecordPage(int32_t sessionID, int32_t& pageNo);
    // The neighbour in page-number order; false at the end. Raises 20104 / 20105 when currentPageNo
    // is not in the index. The page numbers these walks give strictly ascend (or descend): one out of
    // order is a damaged leaf (20035), so that no walk comes back to a page it passed.
    bool GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& nextPageNo);
    bool GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& priorPageNo);
    // The first record page after pageNo in page-number order, whether pageNo is in the index or not
    // (a page emptied and removed since a walk stood on it); false when there is none.
    bool GetRecordPageAfter(int32_t sessionID, int32_t pageNo, int32_t& nextPageNo);
    // The last record page before pageNo, likewise.
    bool GetRecordPageBefore(int32_t sessionID, int32_t pageNo, int32_t& priorPageNo);
    // Up to maxCount record pages after currentPageNo in page-number order, into pages (cleared
    // first): one search for currentPageNo, then along the leaves. Raises 20104 when currentPageNo
    // is not in the index.
    void GetNextRecordPages(int32_t sessionID, int32_t currentPageNo, int32_t maxCount, std::vector<int32_t>& pages);
    // 0-based record numbers across the pages in page-number order. Raises 20113 past the last record.
    void GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo, int32_t& recNoOnPage);
    // Raises 20114 when pageNo is not in the index.
    void GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t recNoOnPage, int64_t& recNo);
    // Raises 20292 when the counts do not add up to storedRecordCount.
    void Validate(int32_t sessionID, int64_t storedRecordCount);

private:
    bool Neighbour(int32_t sessionID, int32_t currentPageNo, bool next, int32_t& pageNo);
    int32_t FMaxRecordsOnPage = 0;
};

// BLOB pages and the bytes allocated on them.
class TABSBTreeBlobPageIndex : public TABSBTreePageIndex {
public:
    using TABSBTreePageIndex::TABSBTreePageIndex;

    int64_t RoomLimit(int32_t amount) const override;
    bool FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo) {
        return FindPageWithRoom(sessionID, blobSize, pageNo);
    }
    void AddBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) { AddToPage(sessionID, blobSize, pageNo); }
    void DeleteBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) { RemoveFromPage(sessionID, blobSize, -1, pageNo); }
    // The page's byte count; -1 when the page is not in the index.
    int32_t GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo);
};

} // namespace brimlow
