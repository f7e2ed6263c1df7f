// Tables that live only in the process: the "MEMORY" database, its tables, their records in one
// contiguous block and their index pages in memory. Nothing is written to a file.
//
// Records: record i occupies bytes [i * RecordBufferSize, (i + 1) * RecordBufferSize) of one block;
// its id is (PageNo = i, PageItemNo = 0). A new record takes FLastRecordID + 1 (0 in an empty table);
// deleted slots are not reused until the table is emptied. Delete flags: bit i (byte i / 8, bit i % 8,
// least significant first) is 1 while record i is deleted.
// Invariants: FFirstRecordID <= FLastRecordID < FAllocatedRecordCount while records exist, both are
// the lowest and highest live ids; RecordCount live records lie between them.
//
// BLOB fields: the 10-byte memory slot keeps its handle (ABSBlobHandles.h) into the table's handle
// table, which owns one TABSMemoryBlobBlock per value; a null field has none.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSBlobHandles.h"
#include "dbengine/storage/ABSContainers.h"
#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSInProcessTableData.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSTableData.h"

namespace brimlow {

class TABSMemoryRecordManager : public TABSBaseRecordManager {
public:
    // A record size of 0 raises 10011 "Invalid record size = 0" (unless allowZeroSize, the designer).
    TABSMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy, bool allowZeroSize = false);
    ~TABSMemoryRecordManager() override;

    void Empty(int32_t sessionID) override;
    [[nodiscard]] bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID& recordID) override;
    // False for an id outside the live range or a deleted record.
    [[nodiscard]] bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                    const TABSPageItemID& recordID) override;
    // A deleted highest record moves recordID to the new highest.
    [[nodiscard]] bool DeleteRecord(int32_t sessionID, TABSPageItemID& recordID) override;
    void GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info) override;
    int32_t CompareRecordID(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) override;
    int64_t GetApproximateRecNo(int32_t sessionID, const TABSPageItemID& recordID) override;

    // The recNo-th live record in id order (1-based); false for recNo outside 1 .. RecordCount.
    bool RecordIDByRecNo(int64_t recNo, TABSPageItemID& recordID) const;
    // Live records among ids 0 .. recordID; -1 for an id outside the allocated records.
    int64_t RecNoByRecordID(const TABSPageItemID& recordID) const;
    // The stored record (nullptr for an id that is not live).
    const uint8_t* RecordAt(const TABSPageItemID& recordID) const;

    int32_t FirstRecordID() const { return FFirstRecordID; }
    int32_t LastRecordID() const { return FLastRecordID; }
    int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }

private:
    bool IsDeleted(int32_t id) const { return (FDeleteFlagBuffer[id >> 3] >> (id & 7)) & 1; }
    void SetDeleted(int32_t id, bool deleted);
    bool IsLive(int32_t id) const;
    void Grow();
    uint8_t* Slot(int32_t id) const { return FRecordBuffer + static_cast<int64_t>(id) * FRecordBufferSize; }

    uint8_t* FRecordBuffer = nullptr;     // engine memory
    uint8_t* FDeleteFlagBuffer = nullptr; // engine memory
    int32_t FAllocatedRecordCount = 0;
    int32_t FAllocRecordsBy;
    int32_t FFirstRecordID = 0;
    int32_t FLastRecordID = 0;
    bool FNoRecordsDeleted = true;
};

// Pages in memory for the indexes of one in-memory table. A page has no header; page n's committed
// bytes stay in the manager's buffer n, which is kept (zeroed on reuse) after the page is removed.
//
// Stream form (SaveToStream / LoadFromStream), little-endian:
//   Int32 AllocatedPageCount, Int32 LastAllocatedPageNo, Int32 AllocateBy, UInt16 PageSize,
//   UInt16 PageHeaderSize, Int32 PageCount, the page map (TABSBitsArray's stream form), then
//   AllocatedPageCount page buffers of PageSize bytes.
class TABSMemoryPageManager : public TABSPageManager {
public:
    explicit TABSMemoryPageManager(uint16_t pageSize = 4096);
    ~TABSMemoryPageManager() override;

    // Every count and size is checked against the bytes the stream still holds before anything is
    // allocated; a stream that does not fit raises the read error of the value that does not fit.
    void LoadFromStream(TABSStream& stream) override;
    void SaveToStream(TABSStream& stream) override;

    int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
    int32_t LastAllocatedPageNo() const { return FLastAllocatedPageNo; }

protected:
    // The temporary page manager keeps its memory pages in one of these.
    friend class TABSTemporaryPageManager;
    void InternalAddPage(TABSPage* page) override;
    void InternalRemovePage(int32_t pageNo) override;
    [[nodiscard]] bool InternalReadPage(TABSPage* page) override;
    void InternalWritePage(TABSPage* page) override;

private:
    bool IsAllocated(int32_t pageNo) const;

    TABSBitsArray FAllocatedPageMap;
    int32_t FAllocatedPageCount = 0;
    int32_t FAllocateBy = 50;
    int32_t FLastAllocatedPageNo = -1;
    std::vector<ABSMemPtr> FDataPtrs;
};

// One BLOB value of an in-memory table: its descriptor and the stored bytes of its compressed stream.
struct TABSMemoryBlobBlock {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    std::vector<uint8_t> Data;
};

class TABSMemoryDatabaseData;

// One in-memory table. Closing its last cursor does not free it: it lives until DeleteTable or the
// end of its database.
class TABSMemoryTableData : public TABSInProcessTableData {
public:
    // pageSize: the index pages' size.
    TABSMemoryTableData(TABSDatabaseData* databaseData, int32_t allocRecordsBy, uint16_t pageSize = 4096);
    // Empties the table and frees its pages. Never throws.
    ~TABSMemoryTableData() override;

    void CreateRecordManager() override;
    // As the base, but a foreign key raises 30040.
    void CreateConstraintManager(const TABSConstraintDefs& constraintDefs) override;
    // 10025 without fields; sets the managers up and the cursor's record size, then builds the indexes.
    void CreateTable(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                     const TABSConstraintDefs& constraintDefs) override;
    void EmptyTable(TABSStorageCursor* cursor) override;
    // FLastRecordID + 1: every live record's bit lies below it, also after deletes.
    int64_t GetRecordBitmapSize(int32_t sessionID) override;
    int64_t RecordIDToBitNo(const TABSPageItemID& recordID) override { return recordID.PageNo; }
    TABSPageItemID BitNoToRecordID(int64_t bitNo) override { return TABSPageItemID{static_cast<int32_t>(bitNo), 0}; }
    // Of a written local BLOB stream: a new value in the cursor's current record, pending until that
    // record is inserted or updated (a value the buffer held pending before is freed).
    void WriteBLOBFieldToRecordBuffer(TABSStorageCursor* cursor, int32_t fieldNo, TABSStream& blobStream) override;
    // Frees the buffer's pending values (the stored record's values stay).
    void ClearBlobsCacheInRecordBuffer(uint8_t* buffer) override;
    // Frees the field's BLOB value and makes the field null.
    void ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) override;
    // A local BLOB stream over a copy of the field's value (empty for bomWrite or a null field); 20149
    // for a BLOB block size of 0.
    std::unique_ptr<TABSStream> InternalCreateBlobStream(TABSStorageCursor* cursor, bool toInsert, int32_t fieldNo,
                                                         TABSBLOBOpenMode openMode) override;
    void GetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                           TABSPartialTemporaryBLOBDescriptor& descriptor, ABSMemPtr& blobData) override;
    void SetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                           const TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* blobData) override;
    // Insert and update keep the buffer's pending values; an update frees the values it replaces and
    // a delete the stored record's values.
    [[nodiscard]] bool InsertRecord(TABSStorageCursor* cursor) override;
    [[nodiscard]] bool DeleteRecord(TABSStorageCursor* cursor) override;
    [[nodiscard]] bool UpdateRecord(TABSStorageCursor* cursor) override;
    void InternalSetRecNo(TABSStorageCursor* cursor, int64_t recNo) override;
    int64_t InternalGetRecNo(TABSStorageCursor* cursor) override;
    int64_t InternalGetRecordCount(TABSStorageCursor* cursor) override;

    TABSMemoryRecordManager* MemoryRecordManager() const;
    // Index keys read stored records where they are instead of copies.
    const uint8_t* RecordForKeyInPlace(int32_t sessionID, const uint8_t* recordID) override;
    // The BLOB value of a record buffer's field (nullptr for a null field or a stale handle).
    const TABSMemoryBlobBlock* BlobBlock(const uint8_t* recordBuffer, int32_t fieldNo) const;
    int32_t BlobValueCount() const { return FBlobs.Count(); }

private:
    uint8_t* BlobSlot(uint8_t* recordBuffer, int32_t fieldNo) const;
    // Replaces the field's value by block (nullptr: the field becomes null).
    void StoreBlobBlock(uint8_t* recordBuffer, int32_t fieldNo, std::unique_ptr<TABSMemoryBlobBlock> block);
    // Outside a transaction, the page changes of the cursor's session (-2 without cursor) are applied.
    void ApplySessionChanges(TABSStorageCursor* cursor) override;
    // An inserted record's pending values become stored ones.
    void RecordStored(const uint8_t* recordBuffer) override { KeepPendingBlobs(recordBuffer); }
    void FreeAllBlobs() noexcept;
    // Pending values of a buffer become stored ones.
    void KeepPendingBlobs(const uint8_t* recordBuffer);
    bool IsPending(uint32_t handle) const;
    void DropPending(uint32_t handle);

    int32_t FLoadedRecordCount = 0;
    TABSBlobHandleTable<TABSMemoryBlobBlock> FBlobs;
    std::vector<uint32_t> FPendingBlobs; // values written into record buffers, not yet stored
};

// The "MEMORY" database: ids for its objects, its in-memory tables.
class TABSMemoryDatabaseData : public TABSInProcessDatabaseData {
public:
    TABSMemoryDatabaseData();

    void ConnectSession(TABSStorageSession* session) override;
    TABSTableData* CreateTableData(TABSStorageCursor* cursor) override;
};

} // namespace brimlow
