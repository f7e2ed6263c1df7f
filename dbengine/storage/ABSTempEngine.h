// Temporary tables (the "TEMP" database): rows that are appended and read, never updated or deleted,
// such as the query layer's results, and the per-session temporary indexes of tables in files. They
// live in memory and spill into temporary files of platform/core (mode 0600, without a name, gone
// when closed) unless temporary files are disabled.
//
// Records: record i (0-based, in insertion order) has id {PageNo = low 32 bits of i, PageItemNo = the
// next 16 bits}. Records 0 .. MaxCachedRecordCount - 1 (as many as a tenth of the engine's free memory
// holds when the table is made; all of them when temporary files are disabled) live in memory blocks
// added as the table grows: the first of AllocRecordsBy records, each next one as large as all before
// it up to about 8 MB, blocks of 64 KB .. 8 MB taken from and given back to a pool kept across tables.
// A block never moves, so a record's memory stays where it is while the table lives. Records are
// copied into the last block one by one (AddRecord), in runs (AddRecords), or composed in place in its
// free slots (ReserveRecords, then AddReservedRecords counts them in). Record i at or beyond
// MaxCachedRecordCount lies at byte (i - MaxCachedRecordCount) x RecordBufferSize of the record file,
// written RecordsPerPage records at a time through a write buffer that is flushed before any read
// from the file.
//
// Pages (index pages, 4096 bytes, no header): numbers below MaxMemoryPageCount (all of them when
// temporary files are disabled) belong to an inner memory page manager, page n at or above it lies
// at byte n x 4096 of the page file. File space of removed pages is not reused.
//
// BLOB file (one per table, appended to): per value a 20-byte descriptor {NumBlocks Int32,
// UncompressedSize Int64, CompressedSize Int64} and CompressedSize stored bytes; the record's field
// keeps the descriptor's Int64 offset in the first 8 bytes of its memory slot.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSContainers.h"
#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSMemEngine.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSTableData.h"

namespace brimlow {

class TFileStream;

// Gives a block of record memory back: to the engine memory manager, or (PoolClass >= 0) to the pool
// of blocks of that size class that later result tables take again (ABSTempEngine.cpp).
struct TABSRecordBlockRelease {
    int32_t PoolClass = -1;
    void operator()(uint8_t* block) const noexcept;
};
using TABSRecordBlockPtr = std::unique_ptr<uint8_t[], TABSRecordBlockRelease>;

class TABSTemporaryRecordManager : public TABSBaseRecordManager {
public:
    // A record size of 0 raises 10124 "Invalid record size = 0".
    TABSTemporaryRecordManager(int32_t recordBufferSize, int32_t recordsPerPage, int32_t allocRecordsBy,
                               bool disableTempFiles);
    // Empties the table. Never throws.
    ~TABSTemporaryRecordManager() override;

    // Count 0; the memory block and the record file are freed.
    void Empty(int32_t sessionID) override;
    // Empty, but the first memory block stays for the records to come (not cleared: each slot is
    // written whole before it is read).
    void EmptyKeepingFirstBlock();
    // Appends the record; its id is its position.
    [[nodiscard]] bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID& recordID) override;
    // Appends count records, stride bytes apart from rows on; those that fit the memory block in use
    // are copied there in one run.
    void AddRecords(const uint8_t* rows, size_t stride, int32_t count);
    // The free record slots at the end of the memory block in use (a new block when it is full), at
    // most wanted, for records composed in place; nullptr (granted 0) when the next record goes to the
    // record file. The slots stay outside the table until AddReservedRecords counts them in.
    uint8_t* ReserveRecords(int32_t wanted, int32_t& granted);
    // Appends the first count slots of the last reservation (10126 for more than it granted).
    void AddReservedRecords(int32_t count);
    // Records are never changed: false, nothing done.
    [[nodiscard]] bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                    const TABSPageItemID& recordID) override;
    [[nodiscard]] bool DeleteRecord(int32_t sessionID, TABSPageItemID& recordID) override;
    void GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info) override;
    int32_t CompareRecordID(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) override;
    // Position + 1; -1 for a position past the records.
    int64_t GetApproximateRecNo(int32_t sessionID, const TABSPageItemID& recordID) override;

    // The record at position while it lies in memory; nullptr for one in the record file or past
    // the records.
    const uint8_t* RecordInMemory(int64_t position) {
        if (position < 0 || position >= FCachedRecordCount) return nullptr;
        const size_t block = FLastCacheBlock;
        // Records are mostly read in order: the block of the last one found first.
        if (block < FCacheBlockStart.size() && position >= FCacheBlockStart[block] &&
            (block + 1 == FCacheBlockStart.size() || position < FCacheBlockStart[block + 1]))
            return FCacheBlocks[block].get() + (position - FCacheBlockStart[block]) * FRecordBufferSize;
        return CachedRecord(position);
    }
    static int64_t Position(const TABSPageItemID& recordID);
    static TABSPageItemID RecordIDAt(int64_t position);
    // Records kept in memory before the file is used (from the engine's free memory at creation).
    int32_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
    void SetMaxCachedRecordCount(int32_t v) { FMaxCachedRecordCount = v < 0 ? 0 : v; }
    bool HasRecordFile() const { return FTempPageFile != nullptr; }

private:
    void FlushTempPage();
    // One more memory block of records after the last.
    void AddCacheBlock();
    void ReadRecord(int64_t position, uint8_t* recordBuffer);
    // The memory of a cached record (10129 for a position outside the blocks).
    uint8_t* CachedRecord(int64_t position);

    int32_t FRecordsPerPage;
    int32_t FPageSize;
    int32_t FCachedRecordCount = 0;
    // The records kept in memory, in blocks: the first of FAllocRecordsBy records, each next one twice
    // the last up to about 8 MB. Appending never moves or copies the records already held. Blocks of
    // the largest size come from a pool kept across tables.
    std::vector<TABSRecordBlockPtr> FCacheBlocks;
    std::vector<int64_t> FCacheBlockStart; // position of each block's first record
    size_t FLastCacheBlock = 0;            // the block CachedRecord found last
    int32_t FAllocatedRecordCount = 0;
    ABSMemPtr FTempPage;
    int32_t FTempPageRecordCount = 0;
    std::unique_ptr<TFileStream> FTempPageFile;
    int32_t FMaxCachedRecordCount;
    int32_t FAllocRecordsBy;
    bool FDisableTempFiles;
};

class TABSTemporaryPageManager : public TABSPageManager {
public:
    explicit TABSTemporaryPageManager(bool disableTempFiles);
    ~TABSTemporaryPageManager() override;

    int32_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
    void SetMaxMemoryPageCount(int32_t v) { FMaxMemoryPageCount = v < 0 ? 0 : v; }
    bool HasPageFile() const { return FTempPageFile != nullptr; }

protected:
    void InternalAddPage(TABSPage* page) override;
    void InternalRemovePage(int32_t pageNo) override;
    [[nodiscard]] bool InternalReadPage(TABSPage* page) override; // 10396 for a page not allocated
    void InternalWritePage(TABSPage* page) override;              // 10397

private:
    bool InFile(int32_t pageNo) const { return !FDisableTempFiles && pageNo >= FMaxMemoryPageCount; }
    TFileStream& PageFile();

    TABSBitsArray FAllocatedPageMap;
    int32_t FAllocatedPageCount = 0;
    std::unique_ptr<TFileStream> FTempPageFile;
    int32_t FMaxMemoryPageCount;
    TABSMemoryPageManager FMemoryPageManager;
    bool FDisableTempFiles;
};

// One temporary table. Closing its last cursor does not free it: it lives until DeleteTable or the
// end of its database.
class TABSTemporaryTableData : public TABSInProcessTableData {
public:
    TABSTemporaryTableData(TABSDatabaseData* databaseData, int32_t recordsPerPage, int32_t allocRecordsBy);
    // Empties the table and frees its pages. Never throws.
    ~TABSTemporaryTableData() override;

    bool IsTemporaryTableData() const override { return true; }
    void CreateRecordManager() override;
    // 10132 without fields; a new page manager, the managers, the cursor's record size and the BLOB file.
    void CreateTable(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                     const TABSConstraintDefs& constraintDefs) override;
    // Frees the BLOB values; the next BLOB write makes a new BLOB file.
    void EmptyTable(TABSStorageCursor* cursor) override;
    // EmptyTable for a table about to be filled again (a statement's result run again): the first
    // memory block of records is kept for the new ones.
    void EmptyForRefill(TABSStorageCursor* cursor);
    // After the base check the table is emptied and its database keeps it as a spare for a later
    // table of the same columns (TABSTemporaryDatabaseData::KeepSpareTable), or it frees itself; the
    // caller must not touch it afterwards.
    void DeleteTable(TABSStorageCursor* cursor, bool designMode) override;
    // Whether this table, empty, can stand for a new table of these definitions made for cursor: the
    // same columns, no index or constraint on either side, the same use of temporary files.
    bool FitsAsSpare(const TABSStorageCursor& cursor, const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                     const TABSConstraintDefs& constraintDefs) const;
    // Drops the indexes (an ordered result's) and their pages: a new page manager, an empty index
    // manager.
    void DropIndexesForSpare();
    // Takes the table up again as the cursor's new table: its name, the cursor's record size, a BLOB
    // file where it has BLOB columns. Its columns keep their object ids.
    void ReuseAsNew(TABSStorageCursor* cursor);
    int64_t GetRecordBitmapSize(int32_t sessionID) override;
    int64_t RecordIDToBitNo(const TABSPageItemID& recordID) override {
        return TABSTemporaryRecordManager::Position(recordID);
    }
    TABSPageItemID BitNoToRecordID(int64_t bitNo) override { return TABSTemporaryRecordManager::RecordIDAt(bitNo); }
    void WriteBLOBFieldToRecordBuffer(TABSStorageCursor* cursor, int32_t fieldNo, TABSStream& blobStream) override;
    std::unique_ptr<TABSStream> InternalCreateBlobStream(TABSStorageCursor* cursor, bool toInsert, int32_t fieldNo,
                                                         TABSBLOBOpenMode openMode) override;
    void GetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                           TABSPartialTemporaryBLOBDescriptor& descriptor, ABSMemPtr& blobData) override;
    // Appends the value to the BLOB file (a size of 0 makes the field null).
    void SetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                           const TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* blobData) override;
    [[nodiscard]] bool InsertRecord(TABSStorageCursor* cursor) override;
    // A cursor that shows every record in insertion order (no index, filter, range or distinct: how a
    // query's copied result is read) steps from position to position in the record manager; any other
    // cursor is served by the general search.
    TABSGetRecordResult GetRecordBuffer(TABSStorageCursor* cursor, TABSGetRecordMode getRecordMode) override;
    // Whether the table has no index, BLOB or autoincrement column (a query's plain result table):
    // an insert then only copies the record, which AppendRecord does without a cursor's post.
    bool TakesPlainAppends() const;
    // Appends a finished record image (TakesPlainAppends holds; no cursor of the table shows a
    // filtered set of records meanwhile).
    void AppendRecord(const uint8_t* recordBuffer);
    // Appends count finished record images, stride bytes apart from rows on, under one lock of the
    // table (as AppendRecord each).
    void AppendRecords(const uint8_t* rows, size_t stride, int32_t count);
    // Room at the end of the table's memory for up to wanted finished record images, which the caller
    // composes in place and then appends with AppendReserved (no copy); nullptr when the next record
    // goes to the table's file (AppendRecord serves then). Requires: TakesPlainAppends; nothing else
    // appends to the table between the two calls.
    uint8_t* ReserveAppend(int32_t wanted, int32_t& granted);
    // Appends the first count record images of the last reservation.
    void AppendReserved(int32_t count);
    // Temporary records are never changed: false.
    [[nodiscard]] bool DeleteRecord(TABSStorageCursor* cursor) override;
    [[nodiscard]] bool UpdateRecord(TABSStorageCursor* cursor) override;
    void InternalSetRecNo(TABSStorageCursor* cursor, int64_t recNo) override;
    int64_t InternalGetRecNo(TABSStorageCursor* cursor) override;
    int64_t InternalGetRecordCount(TABSStorageCursor* cursor) override;

    TABSTemporaryRecordManager* TemporaryRecordManager() const;
    TABSStream* BLOBFile() const { return FBLOBFile.get(); }

private:
    // Within a session that is not in a transaction, its page changes are applied.
    void ApplySessionChanges(TABSStorageCursor* cursor) override;
    TABSStream& BlobFileForWriting();
    void EmptyRecords(TABSStorageCursor* cursor, bool keepFirstBlock);
    // Appends the value to the BLOB file and points the field at it.
    void AppendValue(uint8_t* recordBuffer, int32_t fieldNo, const TABSPartialTemporaryBLOBDescriptor& descriptor,
                     const uint8_t* blobData);
    int64_t BlobOffset(const uint8_t* recordBuffer, int32_t fieldNo) const;

    std::unique_ptr<TABSStream> FBLOBFile;
    int32_t FRecordsPerPage;
    // Whether no column is a BLOB or autoincrement one, worked out for the field definitions at
    // version FPlainColumnsVersion (0: not yet).
    mutable uint64_t FPlainColumnsVersion = 0;
    mutable bool FPlainColumns = false;
};

// The "TEMP" database: ids for its objects, its temporary tables.
//
// A query's copied result makes a temporary table and drops it again; the next query of the same
// columns would make the same structures anew. So a dropped table without constraint is emptied,
// loses its indexes (an ordered result's) and is kept aside (the latest kMaxSpareTables, outside the
// list of tables: no name finds it), and a cursor that makes a table of the same columns and no index
// or constraint takes it up instead (TakeSpareTableData).
class TABSTemporaryDatabaseData : public TABSInProcessDatabaseData {
public:
    static constexpr size_t kMaxSpareTables = 4;

    TABSTemporaryDatabaseData();

    TABSTableData* CreateTableData(TABSStorageCursor* cursor) override;
    TABSTableData* TakeSpareTableData(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs,
                                      const TABSIndexDefs& indexDefs,
                                      const TABSConstraintDefs& constraintDefs) override;
    // Takes the table (in the list, no cursor on it) out of the list, empties it and keeps it as a
    // spare without its indexes (the oldest spare goes when there are kMaxSpareTables), and answers
    // true: the table is no longer the caller's (one that fails to empty is freed). False, having done
    // nothing, when it has a constraint.
    bool KeepSpareTable(TABSTemporaryTableData* table) noexcept;
    // The spares kept now.
    size_t SpareTableCount();

private:
    std::vector<std::unique_ptr<TABSTableData>> FSpareTables; // oldest first
};

} // namespace brimlow
