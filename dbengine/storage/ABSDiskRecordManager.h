// Records of a table in a database file: record pages and the record manager over them.
//
// Record page (page type 10; PageDataSize = PageSize - 40; offsets from the start of the page):
//   offset           size       content
//   0                40         page header: PageType 10, ObjectID = the owning table's TableID
//   40               B          slot bitmap: bit i (byte i / 8, bit i % 8, least significant first)
//                               is 1 while slot i holds a record
//   40 + B           M x R      slots; slot i at 40 + B + i x R holds one record in disk form
//   40 + B + M x R   the rest   unused
// R = the table's disk record size (null bitmap plus the fields' disk sizes, a BLOB field 6 bytes),
// M = trunc((PageDataSize - 1) / (R + 0.125)), B = ceil(M / 8). Bits at or above M are ignored.
// A deleted record only clears its bit; its bytes stay until the slot is reused.
//
// Record id: (PageNo = record page, PageItemNo = slot). A record never moves; a freed slot may be
// reused by a later insert (the lowest free slot of a page the record-page index offers).
// Invariants after every operation: the record-page index lists exactly the table's record pages,
// each with the number of set bits below M on it (never 0: an emptied page is removed), and those
// numbers add up to RecordCount (while appending, the page being filled joins the index only when the
// append leaves it). Physical order is page-number order, then slot order.
//
// Stored state: the record-page index's root page (Int32) in the table's metadata; TableState Int32
// and the low 32 bits of RecordCount (Int32) in the table's most-updated file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/storage/ABSBTreePageIndex.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "platform/core/Stream.h"

namespace brimlow {

class TABSBaseFieldManager;
class TABSPage;
class TABSPageManager;

// Records per page for a page data area and a disk record size (0 when none fits).
int32_t ABSMaxRecordsOnPage(int32_t pageDataSize, int32_t recordSize);

// A short-lived view of one record page held by the caller. Identifiers it returns carry the page's
// number. A slot number outside 0 .. M - 1 is an empty slot.
class TABSSmallRecordPage {
public:
    // Raises 20140 "Invalid number of records on page" when B + M x R passes the page data area.
    TABSSmallRecordPage(TABSPage* page, int32_t recordBufferSize, int32_t maxRecordsOnPage);

    int64_t RecordCount() const;
    // Takes the lowest free slot (20141 when the page is full) and marks the page dirty. Requires:
    // the slots below fromSlot are used (the search starts there).
    void AddRecord(const uint8_t* recordBuffer, TABSPageItemID& recordID, int32_t fromSlot = 0);
    // False when the slot is empty.
    [[nodiscard]] bool UpdateRecord(const uint8_t* recordBuffer, const TABSPageItemID& recordID);
    [[nodiscard]] bool DeleteRecord(const TABSPageItemID& recordID);
    [[nodiscard]] bool GetRecordBuffer(const TABSPageItemID& recordID, uint8_t* recordBuffer) const;
    // The stored bytes of a used slot in the page itself (nullptr for a free slot): valid while the
    // page is held and unchanged.
    [[nodiscard]] const uint8_t* RecordBytes(const TABSPageItemID& recordID) const;
    void GetFirstRecordID(TABSPageItemID& recordID) const; // 20143 on an empty page
    void GetLastRecordID(TABSPageItemID& recordID) const;  // 20144
    // The used slot after / before recordID.PageItemNo; false when there is none.
    [[nodiscard]] bool GetNextRecordID(TABSPageItemID& recordID) const;
    [[nodiscard]] bool GetPriorRecordID(TABSPageItemID& recordID) const;
    // The recNoOnPage-th used slot (from 0); 20146 past the last.
    void GetRecordID(int32_t recNoOnPage, TABSPageItemID& recordID) const;
    // Used slots below recordID.PageItemNo.
    int32_t GetRecNoOnPage(const TABSPageItemID& recordID) const;
    // The used slots from fromSlot on, ascending, into slots (cleared first).
    void GetUsedSlots(int32_t fromSlot, std::vector<uint16_t>& slots) const;
    // Where slot 0 begins; slot i lies R x i bytes after it.
    const uint8_t* FirstSlot() const { return Slot(0); }

private:
    bool IsUsed(int32_t slot) const;
    void SetUsed(int32_t slot, bool used);
    uint8_t* Slot(int32_t slot) const;

    TABSPage* LPage;
    int32_t FRecordBufferSize;
    int32_t FMaxRecordsOnPage;
    int32_t FRecordDataOffset;
};

class TABSDiskPageManager;

class TABSDiskRecordManager : public TABSBaseRecordManager {
public:
    // Requires: pageManager and fieldManager outlive the record manager. tableID is written into the
    // header of every record page and checked when a remembered page is read again.
    TABSDiskRecordManager(TABSPageManager& pageManager, const TABSBaseFieldManager& fieldManager, int32_t tableID);
    ~TABSDiskRecordManager() override;

    // Sizes of the memory and disk records; 20174 when no record fits a page. RecordCount and
    // TableState start at 0.
    void Init(int32_t recordBufferSize, int32_t diskRecordBufferSize, int32_t fieldCount);
    int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
    int32_t TableID() const { return FTableID; }
    TABSBTreeRecordPageIndex& RecordPageIndex() { return FRecordPageIndex; }

    // The most-updated block (the stored change counter, RecordCount) at buffer[offset]; offset advances
    // by 8. TableState is this process's own counter: it moves with every change made here and again
    // whenever the stored counter read back differs from the one this manager wrote or read last (a
    // rollback, a cancelled change, another process's commit), so it never comes back to a number that
    // a bitmap, a temporary index or a cursor's position remembered for other contents.
    static constexpr int32_t kMostUpdatedSize = 8;
    void LoadMostUpdated(std::span<const uint8_t> buffer, int32_t& offset);
    void SaveMostUpdated(std::span<uint8_t> buffer, int32_t& offset) const;
    // The record-page index's root page in the table's metadata.
    void LoadMetadata(TStream& stream);
    void SaveMetadata(TStream& stream) const;
    // A new empty record-page index (session -2).
    void CreateRecordPageIndex();

    void Empty(int32_t sessionID) override;
    [[nodiscard]] bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID& recordID) override;
    [[nodiscard]] bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                    const TABSPageItemID& recordID) override;
    [[nodiscard]] bool DeleteRecord(int32_t sessionID, TABSPageItemID& recordID) override;
    // Deletes the records, listed in page order (then slot order), a page at a time: the record-page
    // index learns each page's new count once. False, with nothing of the missing record's page
    // changed, when one of them is not there.
    [[nodiscard]] bool DeleteRecords(int32_t sessionID, const std::vector<TABSPageItemID>& recordIDs);
    // Stores records[i * stride] (memory record buffers) over recordIDs[i], a run of ids on one page
    // at a time (page order: each page once). False, with nothing of that run's page changed, when
    // one of them is not there.
    [[nodiscard]] bool UpdateRecords(int32_t sessionID, const std::vector<TABSPageItemID>& recordIDs,
                                     const uint8_t* records, size_t stride);
    // A remembered record whose page is gone or belongs to something else now gives the first record
    // of the record page after it (next, grrEOF when there is none), the last record (prior) or
    // grrError (current); 20145-20148 when a listed slot cannot be read.
    void GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info) override;
    // While a walk holds its pages (HoldScanPages), the rest of the held page is read in one pass.
    int32_t ReadFollowingRecords(int32_t sessionID, TABSNavigationInfo& info, uint8_t* rows, size_t stride,
                                 int32_t maxRows, TABSPageItemID* ids) override;
    // The used slots of each record page straight from the page, the pages as NextRecordPage finds
    // them; the page stopped at stays held (HoldScanPages). 20143 / 20146 for a page the record-page
    // index lists that holds no record; 20035 for more pages than the file has.
    bool WalkStoredRecords(int32_t sessionID, TABSNavigationInfo& info, const TABSStoredRecordVisitor& visit) override;
    // A run of ids on one page reads that page once (page order: each page once).
    bool ReadRecordsByID(int32_t sessionID, std::span<const TABSPageItemID> ids, uint8_t* records,
                         size_t stride) override;
    int32_t CompareRecordID(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) override;
    // RecordCount / 2 whatever the record (record numbers are exact through GetRecNo).
    int64_t GetApproximateRecNo(int32_t sessionID, const TABSPageItemID& recordID) override;
    void HoldScanPages(bool hold) override;
    bool RecordPageMissing(int32_t sessionID, const TABSPageItemID& recordID) override;
    void PrefetchRecordPageSlot(int32_t pageNo) const override;
    void PrefetchRecord(const TABSPageItemID& recordID) const override;
    int64_t RecordPagesRead() const override { return LPageManager.SharedPagesRead(); }
    int32_t RecordsOnPage() const override { return FMaxRecordsOnPage; }
    int32_t RecordReadAheadLimit() const override;
    bool ReadAheadRecordPages(int32_t sessionID, std::span<const int32_t> pageNos) override;
    void RecordPageUsedUp(int32_t pageNo) override;
    // While appending, AddRecord fills the page it added last up to MaxRecordsOnPage, then adds a new
    // one; a page enters the record-page index with its count once, when the append leaves it.
    void StartAppending() override;
    void StopAppending(int32_t sessionID, bool keep) override;

    // Empties the table and drops the record-page index.
    void Delete(int32_t sessionID);
    // Record numbers from 1 in physical order (20113 past the last record).
    void SetRecNo(int32_t sessionID, int64_t recNo, TABSPageItemID& recordID);
    int64_t GetRecNo(int32_t sessionID, const TABSPageItemID& recordID);
    // Repair: a new index from every page of the file that is a used record page of this table.
    void RebuildRecordPageIndex(int32_t sessionID);
    // Raises 20292 when the index's counts do not add up to RecordCount.
    void ValidateRecordPageIndex(int32_t sessionID);
    // Repair: how many pages the record-page index names are live record pages whose owner field
    // names one of `otherTables` (their records are that table's, laid out by its definitions).
    int32_t RecordPagesOwnedBy(int32_t sessionID, const std::vector<int32_t>& otherTables);
    // Raises 20153 when the first page the record-page index names is not a record page of this
    // table: the table list then names the table by an ID its pages do not carry, and a row written
    // would go where no read of the table finds it.
    void CheckRecordPageOwner(int32_t sessionID);

private:
    // Whether a page read again is still one of this table's record pages.
    bool PagePasses(TABSPage* page) const;
    // Before the first record page goes (emptied): raises the damaged-file error when the page after
    // it, which becomes the first, fails CheckRecordPageOwner. The table would take the write and
    // then no longer open, losing every row that read before it.
    void CheckNextFirstPage(int32_t sessionID, int32_t goingPageNo);
    // A change made here: the stored counter and TableState both move.
    void Changed();
    // The held page when it is pageNo and the table has not changed since it was taken.
    TABSPage* HeldPage(int32_t pageNo) const;
    void KeepPage(TABSPageRef& page);
    bool ReadSlot(const TABSSmallRecordPage& page, const TABSPageItemID& id, TABSNavigationInfo& info);
    // The record page after pageNo in page-number order; false at the end. A walk forward takes the
    // next pages from the record-page index a batch at a time and reads the uncached ones in runs.
    bool NextRecordPage(int32_t sessionID, int32_t pageNo, int32_t& nextPageNo);
    // Prefetches (TABSPageManager::PrefetchSharedPage) FAheadPages[at] and the slot of the page
    // kPrefetchNear after it: NextRecordPage calls it for the page kPrefetchNear after the one it gives.
    static constexpr size_t kPrefetchNear = 2;
    void PrefetchAhead(size_t at) const;
    // AddRecord while appending.
    void AppendRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID& recordID);
    // Enters the page being appended to in the record-page index with its count.
    void EnterAppendPage(int32_t sessionID);
    TABSSmallRecordPage View(TABSPage* page) const {
        return TABSSmallRecordPage(page, FDiskRecordBufferSize, FMaxRecordsOnPage);
    }

    TABSPageManager& LPageManager;
    const TABSBaseFieldManager& LFieldManager;
    TABSBTreeRecordPageIndex FRecordPageIndex;
    int32_t FTableID;
    int32_t FMaxRecordsOnPage = 0;
    int32_t FDiskRecordBufferSize = 0;
    ABSMemPtr FTempDiskRecordBuffer;
    TABSDiskPageManager* FDiskPageManager; // LPageManager when it is a file's
    int32_t FHoldDepth = 0;
    TABSPageRef FHeldPage;
    int32_t FHeldTableState = 0;
    int32_t FStoredTableState = 0;     // the counter as the file holds it for this session's view
    bool FStoredTableStateRead = false; // set by the first LoadMostUpdated
    // The record pages after FAheadAfter in page-number order, as the index listed them. Valid only
    // while the table state and the page manager's content stamp are the ones they were taken under.
    std::vector<int32_t> FAheadPages;
    int32_t FAheadAfter = -1;
    int32_t FAheadTableState = 0;
    uint64_t FAheadStamp = 0;
    size_t FAheadReadTo = 0; // FAheadPages before this index were read ahead
    size_t FAheadGiven = 0;  // the index of the page NextRecordPage gave last (a walk asks after it next)
    // Appending: the page being filled (-1: none yet) and the records on it, not yet in the index.
    bool FAppending = false;
    int32_t FAppendPageNo = -1;
    int32_t FAppendCount = 0;
};

} // namespace brimlow
