/*
 * Keeps a cursor's set of visible records as bits and translates between three ways of naming a
 * record: its id or index position, its bit number, and its 1-based rank among the set bits.
 * Public calls turn an id or position into a bit number through the table, work on the bit array,
 * and translate the answer back. InitRecordBitmap comes first, since it fixes the kind of bit
 * numbers and the table state that Outdated compares against; it leaves the bitmap inactive until
 * SetActive is called. Lookups treat a bit past the end as not visible, while changes grow the
 * array to reach it.
 */
#include "dbengine/storage/ABSRecordBitmap.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {

// The bit array counts in 32 bits; a bit number beyond that is refused as the array refuses its own.
int32_t CheckedBitNo(int64_t bitNo, int64_t size) {
    // The maximum itself is refused too, so that bit + 1, the size needed to hold the bit, still
    // fits in 32 bits.
    if (bitNo < 0 || bitNo >= std::numeric_limits<int32_t>::max())
        RaiseABSError(10395, "Invalid bit no = %d, number of bits = %d", bitNo, size);
    return static_cast<int32_t>(bitNo);
}

} // namespace

TABSRecordBitmap::TABSRecordBitmap(TABSRecordBitmapTable* aTableData) : FTableData(aTableData) {
    if (!aTableData) RaiseABSError(10425, "Nil pointer occured");
}

void TABSRecordBitmap::SetSize(int64_t size) {
    FBitmap.SetSize(size <= 0 ? 0 : CheckedBitNo(size, size));
}

void TABSRecordBitmap::InitRecordBitmap(bool indexBased) {
    Clear();
    // Taken before the bitmap is filled, so a table change during the filling shows up as
    // Outdated.
    FTableState = FTableData->GetRecordsTableState();
    FIndexBased = indexBased;
}

void TABSRecordBitmap::Clear() {
    FActive = false;
    FBitmap.Empty(); // a cleared bitmap is mostly filled again, by the cursor's next scan
    FAheadListedPage = -1;
}

int64_t TABSRecordBitmap::IndexBitNo(int32_t indexID, const TABSKeyPath& indexPos) {
    return indexPos.GetBitmapRecNoByIndexPosition(FTableData->IndexMaxEntriesPerPage(indexID));
}

// With bits 2, 5 and 9 set, bit 5 has position 1 in the array and so rank 2; BitNoOfRank(2) leads
// back to 5.
int64_t TABSRecordBitmap::RankOfBit(int64_t bitNo) const {
    if (bitNo < 0 || bitNo >= Size()) return -1;
    return int64_t(FBitmap.GetBitPositionByBitNo(static_cast<int32_t>(bitNo))) + 1;
}

int32_t TABSRecordBitmap::BitNoOfRank(int64_t recNo) const {
    if (recNo < 1) recNo = 1;
    // An empty bitmap ends here for every recNo, because the rank was raised to at least 1 and the
    // count is 0.
    if (recNo > GetRecordCount())
        RaiseABSError(10428, "Invalid bit no = %d, number of bits = %d", recNo - 1, GetRecordCount());
    return FBitmap.GetBitNoByBitPosition(static_cast<int32_t>(recNo - 1));
}

int64_t TABSRecordBitmap::GetRecNoByRecordID(TABSPageItemID recordID) {
    return RankOfBit(FTableData->RecordIDToBitNo(recordID));
}

int64_t TABSRecordBitmap::GetRecNoByIndexPos(int32_t indexID, const TABSKeyPath& indexPos) {
    return RankOfBit(IndexBitNo(indexID, indexPos));
}

TABSPageItemID TABSRecordBitmap::GetRecordIDByRecNo(int64_t recNo) {
    return FTableData->BitNoToRecordID(BitNoOfRank(recNo));
}

void TABSRecordBitmap::GetIndexPosByRecNo(int32_t indexID, int64_t recNo, TABSKeyPath& indexPos) {
    indexPos.FillItemsByBitmapRecNo(BitNoOfRank(recNo), FTableData->IndexMaxEntriesPerPage(indexID));
}

bool TABSRecordBitmap::IsRecordVisible(TABSPageItemID recordID) {
    return IsBitSet(FTableData->RecordIDToBitNo(recordID));
}

bool TABSRecordBitmap::IsRecordVisible(int32_t indexID, const TABSKeyPath& indexPos) {
    return IsBitSet(IndexBitNo(indexID, indexPos));
}

void TABSRecordBitmap::ChangeRecord(TABSPageItemID recordID, bool visible) {
    // Clear keeps FIndexBased, so later calls by record id land here again until InitRecordBitmap
    // or SetIndexBased changes the kind.
    if (FIndexBased) {
        Clear();
        return;
    }
    ChangeBit(FTableData->RecordIDToBitNo(recordID), visible);
}

void TABSRecordBitmap::ShowRecords(std::span<const TABSPageItemID> recordIDs) {
    if (recordIDs.empty()) return;
    if (FIndexBased) {
        Clear();
        return;
    }
    // The bit numbers once; the bitmap grows to the highest of them, as showing them one by one would.
    thread_local std::vector<int32_t> bits;
    // The vector outlives the call to reuse its memory, so the previous call's bits must go first.
    bits.clear();
    int32_t top = -1;
    for (const TABSPageItemID& id : recordIDs) {
        // Every number is checked before the bitmap is touched: one bad id raises with no bit set
        // and the size unchanged.
        const int32_t bit = CheckedBitNo(FTableData->RecordIDToBitNo(id), Size());
        bits.push_back(bit);
        top = std::max(top, bit);
    }
    if (top >= FBitmap.Size()) FBitmap.SetSize(top + 1);
    for (const int32_t bit : bits) FBitmap.SetBit(bit, true);
}

void TABSRecordBitmap::ChangeBit(int64_t bitNo, bool visible) {
    const int32_t bit = CheckedBitNo(bitNo, Size());
    // Hiding a record past the end grows the bitmap as well; the new bits are clear anyway.
    if (bit >= FBitmap.Size()) FBitmap.SetSize(bit + 1);
    FBitmap.SetBit(bit, visible);
}

bool TABSRecordBitmap::FindBit(bool restart, bool goForward, int64_t curBitNo, int64_t& foundBitNo) const {
    // A current bit beyond the bitmap lies after every bit: going back starts at the last one.
    if (!restart && !goForward && curBitNo >= Size()) restart = true;
    // Past this line a current bit that is used lies below Size, so the cast to 32 bits loses
    // nothing.
    if (!restart && goForward && curBitNo >= Size()) return false;
    int32_t found = 0;
    if (!FBitmap.Find(restart, goForward, restart ? 0 : static_cast<int32_t>(curBitNo), found)) return false;
    foundBitNo = found;
    return true;
}

bool TABSRecordBitmap::FindRecord(bool restart, bool goForward, TABSPageItemID curRecordID,
                                  TABSPageItemID& foundRecordID) {
    const int64_t cur = restart ? 0 : FTableData->RecordIDToBitNo(curRecordID);
    int64_t found = 0;
    if (!FindBit(restart, goForward, cur, found)) return false;
    foundRecordID = FTableData->BitNoToRecordID(found);
    return true;
}

bool TABSRecordBitmap::FindRecord(bool restart, bool goForward, const TABSKeyPath& curIndexPos,
                                  TABSKeyPath& foundRecordIndexPos, int32_t indexID) {
    const int64_t cur = restart ? 0 : IndexBitNo(indexID, curIndexPos);
    int64_t found = 0;
    if (!FindBit(restart, goForward, cur, found)) return false;
    foundRecordIndexPos.FillItemsByBitmapRecNo(found, FTableData->IndexMaxEntriesPerPage(indexID));
    return true;
}

} // namespace brimlow
