// The record bitmap of a cursor: one bit per possible record of its table (or per possible position in
// the cursor's index), set for the records its filters, range and distinct let it see.
//
// Bit numbers:
//   record-id based   bit = the table's RecordIDToBitNo (one-to-one, all below its bitmap size)
//   index-based       bit = the index position as a number in base (MaxEntriesPerPage + 1), one digit
//                     per tree level (TABSKeyPath::GetBitmapRecNoByIndexPosition)
// Record numbers inside the bitmap are 1-based ranks among the set bits.
// The bitmap is Active when it holds the complete visible set; it is Outdated when the table's record
// state has moved on since it was last reset.
#pragma once

#include <cstdint>
#include <span>

#include "dbengine/storage/ABSBTreeKeyPath.h"
#include "dbengine/storage/ABSContainers.h"
#include "dbengine/storage/ABSDiskLayout.h"

namespace brimlow {

// What a record bitmap reads of its table. The table data implements it.
class TABSRecordBitmapTable {
public:
    virtual ~TABSRecordBitmapTable() = default;
    // The bit of a record and back; one-to-one.
    virtual int64_t RecordIDToBitNo(const TABSPageItemID& recordID) = 0;
    virtual TABSPageItemID BitNoToRecordID(int64_t bitNo) = 0;
    // The record manager's change counter.
    virtual int32_t GetRecordsTableState() = 0;
    // The most entries one page of the index holds.
    virtual int32_t IndexMaxEntriesPerPage(int32_t indexID) = 0;
};

class TABSRecordBitmap {
public:
    // aTableData: the table (not owned); nullptr raises 10425 "Nil pointer occured".
    explicit TABSRecordBitmap(TABSRecordBitmapTable* aTableData);
    TABSRecordBitmap(const TABSRecordBitmap&) = delete;
    TABSRecordBitmap& operator=(const TABSRecordBitmap&) = delete;

    bool Active() const { return FActive; }
    void SetActive(bool value) { FActive = value; }
    bool IndexBased() const { return FIndexBased; }
    void SetIndexBased(bool value) { FIndexBased = value; }
    int32_t TableState() const { return FTableState; }
    void SetTableState(int32_t value) { FTableState = value; }
    // The table's record state differs from the one recorded at the last reset.
    bool Outdated() const { return FTableData->GetRecordsTableState() != FTableState; }
    int64_t Size() const { return FBitmap.Size(); }
    // New bits are clear. A size beyond the bit array's range raises 10395.
    void SetSize(int64_t size);

    // Clears the bitmap, records the table's record state and chooses the kind of bit numbers.
    void InitRecordBitmap(bool indexBased);

    // The number of set bits.
    int64_t GetRecordCount() const { return FBitmap.NonZeroBitCount(); }
    // The rank of the record's bit among the set bits (1-based); -1 when the bit lies beyond Size.
    int64_t GetRecNoByRecordID(TABSPageItemID recordID);
    int64_t GetRecNoByIndexPos(int32_t indexID, const TABSKeyPath& indexPos);
    // The record (or index position) of the recNo-th set bit; a number below 1 gives the first. A
    // number above the count raises 10428.
    TABSPageItemID GetRecordIDByRecNo(int64_t recNo);
    void GetIndexPosByRecNo(int32_t indexID, int64_t recNo, TABSKeyPath& indexPos);

    // False when the bit lies beyond Size, else the bit.
    bool IsRecordVisible(TABSPageItemID recordID);
    bool IsRecordVisible(int32_t indexID, const TABSKeyPath& indexPos);
    // Sets or clears the record's bit, growing the bitmap to hold it. On an index-based bitmap a record
    // id cannot be placed: the bitmap is cleared (inactive) instead.
    void ShowRecord(TABSPageItemID recordID) { ChangeRecord(recordID, true); }
    void HideRecord(TABSPageItemID recordID) { ChangeRecord(recordID, false); }
    // ShowRecord of each record, growing the bitmap once to hold them all.
    void ShowRecords(std::span<const TABSPageItemID> recordIDs);
    void ShowRecord(int32_t indexID, const TABSKeyPath& indexPos) { ChangeBit(IndexBitNo(indexID, indexPos), true); }
    void HideRecord(int32_t indexID, const TABSKeyPath& indexPos) { ChangeBit(IndexBitNo(indexID, indexPos), false); }

    // Sets every bit of the current size.
    void SetAllBits() { FBitmap.SetAllBits(); }
    // Inactive and empty.
    void Clear();

    // The next set bit after (goForward) or before the current record's bit, or the first / last set
    // bit when restart, as a record id; false when there is none.
    bool FindRecord(bool restart, bool goForward, TABSPageItemID curRecordID, TABSPageItemID& foundRecordID);
    // The same on index positions (curIndexPos is read only when not restart).
    bool FindRecord(bool restart, bool goForward, const TABSKeyPath& curIndexPos, TABSKeyPath& foundRecordIndexPos,
                    int32_t indexID);

    // The last record page a forward walk of a record-id based bitmap has had read ahead (-1: none):
    // the walk lists the pages of the records after it once, not again on every page it misses.
    int32_t AheadListedPage() const { return FAheadListedPage; }
    void SetAheadListedPage(int32_t pageNo) { FAheadListedPage = pageNo; }

private:
    int64_t IndexBitNo(int32_t indexID, const TABSKeyPath& indexPos);
    int64_t RankOfBit(int64_t bitNo) const;
    int32_t BitNoOfRank(int64_t recNo) const;
    bool IsBitSet(int64_t bitNo) const { return bitNo >= 0 && bitNo < Size() && FBitmap.GetBit(static_cast<int32_t>(bitNo)); }
    void ChangeRecord(TABSPageItemID recordID, bool visible);
    void ChangeBit(int64_t bitNo, bool visible);
    bool FindBit(bool restart, bool goForward, int64_t curBitNo, int64_t& foundBitNo) const;

    TABSBitsArray FBitmap;
    TABSRecordBitmapTable* FTableData;
    bool FActive = false;
    bool FIndexBased = false;
    int32_t FTableState = -1;
    int32_t FAheadListedPage = -1;
};

} // namespace brimlow
