// The record storage of a table as the table data sees it: a record-reading request with its answer,
// and the abstract record manager that each kind of table (in memory, temporary, in a file) supplies.
//
// A record id (TABSPageItemID) means what its record manager makes of it; record managers only promise
// that CompareRecordID orders ids as records lie physically and that GetRecordBuffer walks that order.
// TableState is a change counter: it moves on every add, update, delete and empty, and wraps (never a
// signed overflow), so a record bitmap or a temporary index that remembered it can tell it is stale.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "dbengine/storage/ABSDiskLayout.h"

namespace brimlow {

enum class TABSGetRecordMode : uint8_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };
enum class TABSGetRecordResult : uint8_t { grrOK = 0, grrBOF = 1, grrEOF = 2, grrError = 3 };

// A request to read a record and its answer. Not stored.
struct TABSNavigationInfo {
    TABSGetRecordMode GetRecordMode = TABSGetRecordMode::grmCurrent;
    int32_t IndexID = -1;                 // -1: physical order
    TABSPageItemID RecordID{0, 0};        // the record to read (grmCurrent) or to step from
    uint8_t* RecordBuffer = nullptr;      // memory record buffer filled on grrOK (not owned)
    bool FirstPosition = false;           // the position lies before the first record
    bool LastPosition = false;            // the position lies after the last record
    TABSGetRecordResult GetRecordResult = TABSGetRecordResult::grrError;
    // When set (DecodeFieldCount entries), a record manager that decodes stored records may fill only
    // the null bitmap and these fields of RecordBuffer and leave the other fields' bytes as they were:
    // a scan that first tests a condition needs only the fields the condition reads.
    const int32_t* DecodeFieldNos = nullptr;
    int32_t DecodeFieldCount = 0;
    // A step along an index whose short keys hold their fields whole may fill RecordBuffer's index
    // fields (values and null bits) from the entry's key instead of reading the record: the other
    // fields keep what they held. For a reader that looks at those fields alone.
    bool KeyFieldsOnly = false;
};

// The records of one page that a walk of stored records hands over: record k lies in its stored form
// (the null bitmap, then every field at its disk offset) at Base + Slots[k] x Stride, and its id is
// (PageNo, Slots[k]). Valid only during the visit.
struct TABSStoredRecordRun {
    int32_t PageNo = 0;
    const uint8_t* Base = nullptr;
    size_t Stride = 0;
    std::span<const uint16_t> Slots;
};
// Answers the position in the run of the record a walk stops at, or -1 to go on.
using TABSStoredRecordVisitor = std::function<int32_t(const TABSStoredRecordRun&)>;

// Adds one to a change counter, wrapping from the largest value to the smallest.
inline int32_t ABSNextTableState(int32_t state) {
    return static_cast<int32_t>(static_cast<uint32_t>(state) + 1u);
}

class TABSBaseRecordManager {
public:
    explicit TABSBaseRecordManager(int32_t recordBufferSize) : FRecordBufferSize(recordBufferSize) {}
    virtual ~TABSBaseRecordManager() = default;
    TABSBaseRecordManager(const TABSBaseRecordManager&) = delete;
    TABSBaseRecordManager& operator=(const TABSBaseRecordManager&) = delete;

    int64_t RecordCount() const { return FRecordCount; }
    int32_t TableState() const { return FTableState; }
    int32_t RecordBufferSize() const { return FRecordBufferSize; }

    // Removes every record.
    virtual void Empty(int32_t sessionID) = 0;
    // Stores a new record from a memory record buffer of RecordBufferSize bytes; recordID receives its id.
    [[nodiscard]] virtual bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID& recordID) = 0;
    // Replaces the stored record recordID; false when there is no such record.
    [[nodiscard]] virtual bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                            const TABSPageItemID& recordID) = 0;
    // Deletes the record; false when there is none. recordID may be moved to a neighbour.
    [[nodiscard]] virtual bool DeleteRecord(int32_t sessionID, TABSPageItemID& recordID) = 0;
    // grmCurrent reads RecordID (grrError when it does not exist); grmNext / grmPrior step in physical
    // order, from the first / last record when FirstPosition / LastPosition is set (grrEOF / grrBOF at
    // the ends). Sets RecordID, the position flags and GetRecordResult.
    // Requires: info.RecordBuffer holds RecordBufferSize bytes.
    virtual void GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info) = 0;
    // Steps grmNext up to maxRows times from info (as GetRecordBuffer would, info.RecordBuffer
    // ignored), each record into rows + k x stride and its id into ids[k]; returns how many were read.
    // info is left as the last step left it (grrOK after maxRows records, else the step that ended).
    virtual int32_t ReadFollowingRecords(int32_t sessionID, TABSNavigationInfo& info, uint8_t* rows, size_t stride,
                                         int32_t maxRows, TABSPageItemID* ids);
    // Reads the records ids name (grmCurrent each) into records, stride bytes apart (RecordBufferSize
    // of each written): false when one of them cannot be read. The base reads them one by one.
    virtual bool ReadRecordsByID(int32_t sessionID, std::span<const TABSPageItemID> ids, uint8_t* records,
                                 size_t stride) {
        for (size_t i = 0; i < ids.size(); ++i) {
            TABSNavigationInfo info;
            info.RecordID = ids[i];
            info.RecordBuffer = records + i * stride;
            GetRecordBuffer(sessionID, info);
            if (info.GetRecordResult != TABSGetRecordResult::grrOK || !(info.RecordID == ids[i])) return false;
        }
        return true;
    }
    // A forward walk in physical order as grmNext steps go from info's position (FirstPosition: from
    // the first record), handing visit the records a page at a time in their stored form. It ends with
    // info on the record visit stopped at (grrOK) or past the last record (grrEOF); a remembered
    // record whose page is gone ends it as a step would. False, with info untouched, when the manager
    // keeps no stored form to hand over (the caller steps with GetRecordBuffer).
    // Requires: nothing changes the table during the walk (visit included).
    virtual bool WalkStoredRecords(int32_t /*sessionID*/, TABSNavigationInfo& /*info*/,
                                   const TABSStoredRecordVisitor& /*visit*/) {
        return false;
    }
    // Negative, 0 or positive: the physical order of two record ids.
    virtual int32_t CompareRecordID(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) = 0;
    // The approximate 1-based physical position of a record.
    virtual int64_t GetApproximateRecNo(int32_t sessionID, const TABSPageItemID& recordID) = 0;
    // Between HoldScanPages(true) and HoldScanPages(false) a forward walk may keep the page it read
    // last and read the following records from it (calls nest). Only for walks that change nothing
    // under the table's lock; any change to the table drops the page.
    virtual void HoldScanPages(bool /*hold*/) {}
    // For walks in another order (an index): whether reading recordID now would read its page from
    // storage, and how many pages one read-ahead takes at most (below 2: none). A manager that reads
    // no storage answers false / 0.
    virtual bool RecordPageMissing(int32_t /*sessionID*/, const TABSPageItemID& /*recordID*/) { return false; }
    // Hints for a walk in another order that knows the records it reads next: the first asks memory for
    // what finds a cached record page (its page-cache slot), the second, a few steps later, for the page
    // and the record's bytes. Prefetches only: what a read finds is the same with or without them.
    virtual void PrefetchRecordPageSlot(int32_t /*pageNo*/) const {}
    virtual void PrefetchRecord(const TABSPageItemID& /*recordID*/) const {}
    // Pages read from storage so far (a counter that moves when a read found its page missing).
    virtual int64_t RecordPagesRead() const { return 0; }
    // The most records one page of the table holds; 0 where records do not lie on pages (in memory).
    virtual int32_t RecordsOnPage() const { return 0; }
    virtual int32_t RecordReadAheadLimit() const { return 0; }
    // Reads those of the listed record pages (ascending, distinct) that nothing holds yet, neighbours
    // in one call. False, reading nothing, when no two of them lie close enough to share a call: the
    // walk's records are scattered and reading ahead would save nothing.
    virtual bool ReadAheadRecordPages(int32_t /*sessionID*/, std::span<const int32_t> /*pageNos*/) { return false; }
    // A forward walk in physical order has left the record page for a later one: the page may leave a
    // full cache before pages asked for again and again. A manager that keeps no cache ignores it.
    virtual void RecordPageUsedUp(int32_t /*pageNo*/) {}
    // Filling an empty table in one batch: between StartAppending and StopAppending, AddRecord may put
    // each record after the one before it without looking for room elsewhere, and may keep the
    // bookkeeping of the page being filled until it moves on. StopAppending(keep) completes that
    // bookkeeping; without keep it drops it (the caller discards the batch's changes). Requires: nothing
    // reads, changes or deletes the table's records between the two but AddRecord.
    virtual void StartAppending() {}
    virtual void StopAppending(int32_t /*sessionID*/, bool /*keep*/) {}

protected:
    void AdvanceTableState() { FTableState = ABSNextTableState(FTableState); }

    int64_t FRecordCount = 0;
    int32_t FTableState = 0;
    int32_t FRecordBufferSize;
};

inline int32_t TABSBaseRecordManager::ReadFollowingRecords(int32_t sessionID, TABSNavigationInfo& info, uint8_t* rows,
                                                           size_t stride, int32_t maxRows, TABSPageItemID* ids) {
    info.GetRecordMode = TABSGetRecordMode::grmNext;
    info.GetRecordResult = TABSGetRecordResult::grrOK;
    int32_t n = 0;
    while (n < maxRows) {
        info.RecordBuffer = rows + stride * static_cast<size_t>(n);
        GetRecordBuffer(sessionID, info);
        if (info.GetRecordResult != TABSGetRecordResult::grrOK) break;
        ids[n++] = info.RecordID;
    }
    return n;
}

} // namespace brimlow
