// One table of a database file while cursors have it open: its three internal files, its records in
// record pages and its BLOB values in BLOB pages, shared by every cursor of the process.
//
// Internal files of a table (first pages in the file's table list):
//   metadata (page type 8, zlib): the field definitions, the index definitions, the constraint
//     definitions, the record-page index root (Int32), the BLOB-page index root (Int32, -1 without
//     BLOB fields);
//   most-updated state (page type 9, uncompressed): the autoincrement block (ABSFieldManager.h), then
//     TableState Int32 and RecordCount Int32; at most (FieldCount x 8 + 8) x 4 bytes (20164 beyond);
//   locks (page type 7): the table's lock slots shared between processes.
// Every change reaches the file through the page manager's commit only. A change that fails outside
// a transaction cancels the session's page changes and reloads the stored state, so no later commit
// stores half of it. In multi-user mode every read and write reloads the most-updated state first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSDiskBlobManager.h"
#include "dbengine/storage/ABSDiskRecordManager.h"
#include "dbengine/storage/ABSInternalFiles.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSTableData.h"

namespace brimlow {

class TABSDiskDatabaseData;
class TABSDiskPageManager;
struct TABSTableListEntry;

class TABSDiskTableData : public TABSTableData {
public:
    // Requires: databaseData is open (its page manager exists) and outlives the table data.
    explicit TABSDiskTableData(TABSDiskDatabaseData* databaseData);
    // Frees the managers and file objects. Never throws.
    ~TABSDiskTableData() override;

    bool IsDiskTableData() const override { return true; }
    void CreateRecordManager() override;
    void CreateFieldManager(const TABSFieldDefs& fieldDefs) override;
    // Indexes in the file's pages; the sessions' temporary indexes in a temporary page manager of the
    // table's own (in memory for an encrypted file).
    void CreateIndexManager(const TABSIndexDefs& indexDefs) override;
    // 30040 for a foreign key.
    void CreateConstraintManager(const TABSConstraintDefs& constraintDefs) override;
    // The file's changes of the session (outside a transaction), then the temporary indexes' changes.
    void ApplyChanges(int32_t sessionID, bool inTransaction) override;
    void CancelChanges(int32_t sessionID, bool inTransaction) override;
    // Creates the table in the file under the tables lock: 20128 without fields; any failure cancels
    // the schema session's page changes. The table stays closed.
    void CreateTable(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                     const TABSConstraintDefs& constraintDefs) override;
    // Removes the table and its pages from the file; then the table data frees itself (the caller must
    // not touch it afterwards).
    void DeleteTable(TABSStorageCursor* cursor, bool designMode) override;
    void EmptyTable(TABSStorageCursor* cursor) override;
    // Renames the table list entry after proving exclusive access; this object keeps its old name.
    void RenameTable(StringView newTableName, TABSStorageCursor* cursor) override;
    // The first cursor loads the table (30396 when it is not in the file); a cursor asking for
    // exclusive use of a table other cursors have open raises 20242; table locks 20208 / 20209.
    void OpenTableLocked(TABSStorageCursor* cursor) override;
    // After the last cursor the managers are freed; a BLOB cache still held then raises 20150. The
    // file's only writer keeps them aside instead: nothing but this object changes the table then, so
    // the next first cursor takes them back (after checking the table list entry) instead of loading
    // the table again. In multi-user mode they are kept as well, and the next first cursor takes them
    // back while the table list entry and the stored metadata's change stamp (read under the table
    // lock it takes) are the ones they were loaded with; another process's schema change loads the
    // table anew. Every other schema operation, a cancel and a rollback drop them.
    void CloseTableLocked(TABSStorageCursor* cursor) override;
    // Frees the managers kept aside by CloseTable. Never throws.
    void DropKeptManagers() noexcept;
    void RenameField(StringView fieldName, StringView newFieldName) override;
    // Builds the index and stores the definitions (a temporary index stays out of the file).
    void AddIndex(TABSIndexDef& indexDef, TABSStorageCursor* cursor) override;
    void DeleteIndex(int32_t indexID, TABSStorageCursor* cursor) override;
    // (last record page + 1) x records per page; 1 without record pages.
    int64_t GetRecordBitmapSize(int32_t sessionID) override;
    int64_t RecordIDToBitNo(const TABSPageItemID& recordID) override;
    TABSPageItemID BitNoToRecordID(int64_t bitNo) override;
    void ClearBlobsCacheInRecordBuffer(uint8_t* buffer) override;
    TABSGetRecordResult GetRecordBuffer(TABSStorageCursor* cursor, TABSGetRecordMode getRecordMode) override;
    // In one read frame ("Table is locked" 10026).
    int32_t ReadFollowingRecords(TABSStorageCursor* cursor, uint8_t* rows, size_t stride, int32_t maxRows,
                                 TABSPageItemID* ids) override;
    // In one read frame ("Table is locked" 10026).
    bool CollectViewRecords(TABSStorageCursor* cursor, std::vector<TABSPageItemID>& ids,
                            std::vector<uint8_t>* records) override;
    // Searches and record numbers in the read frame: "Table is locked" 20214 / 20215 / 20216 / 20217.
    bool Locate(TABSStorageCursor* cursor, TABSBaseExpression* searchExpression) override;
    bool WalkIndexRange(TABSStorageCursor* cursor, const std::function<bool()>& visit) override;
    bool FindKey(TABSStorageCursor* cursor, TABSSearchCondition searchCondition) override;
    void SetRecNo(TABSStorageCursor* cursor, int64_t recNo) override;
    int64_t GetRecNo(TABSStorageCursor* cursor) override;
    void WriteBLOBFieldToRecordBuffer(TABSStorageCursor* cursor, int32_t fieldNo, TABSStream& blobStream) override;
    void ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) override;
    std::unique_ptr<TABSStream> InternalCreateBlobStream(TABSStorageCursor* cursor, bool toInsert, int32_t fieldNo,
                                                         TABSBLOBOpenMode openMode) override;
    // blobData receives a copy of the stored bytes.
    void GetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                           TABSPartialTemporaryBLOBDescriptor& descriptor, ABSMemPtr& blobData) override;
    // A new modified value for the field, stored by the next insert or update of the buffer.
    void SetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                           const TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* blobData) override;
    [[nodiscard]] bool InsertRecord(TABSStorageCursor* cursor) override;
    [[nodiscard]] bool DeleteRecord(TABSStorageCursor* cursor) override;
    // Deletes a statement's rows at once: recordIDs in page order, records[i * cursor->FRecordSize]
    // the stored values of recordIDs[i] as the statement has just read them (the table data locked
    // since, no BLOB columns, no other process writing the file). The index entries leave with those
    // values, each record page changes once. False (nothing deleted outside a transaction) when a
    // record is missing; 20399 when the conditions above do not hold. The cursor is left before the
    // first record.
    [[nodiscard]] bool DeleteRecords(TABSStorageCursor* cursor, const std::vector<TABSPageItemID>& recordIDs,
                                     const std::vector<uint8_t>& records);
    [[nodiscard]] bool UpdateRecord(TABSStorageCursor* cursor) override;
    // Updates a statement's rows at once when no index entry changes: recordIDs (best in page order),
    // stored[i * cursor->FRecordSize] the stored values of recordIDs[i] as the statement has just
    // read them and changed[i * cursor->FRecordSize] the values to store, whose column constraints
    // the caller has checked (the table data locked since, no BLOB columns, no other process writing
    // the file). Each record page changes once. False, with nothing changed, when a row changes the
    // key of an index or the cursor keeps a record bitmap: those rows go one by one (UpdateRecord);
    // false also when a record is missing (nothing changed outside a transaction). 20399 when the
    // conditions above do not hold.
    [[nodiscard]] bool UpdateRecords(TABSStorageCursor* cursor, const std::vector<TABSPageItemID>& recordIDs,
                                     const std::vector<uint8_t>& stored, const std::vector<uint8_t>& changed);
    // Record numbers below 1 select the first record; numbers past the last change nothing.
    void InternalSetRecNo(TABSStorageCursor* cursor, int64_t recNo) override;
    int64_t InternalGetRecNo(TABSStorageCursor* cursor) override;
    int64_t InternalGetRecordCount(TABSStorageCursor* cursor) override;
    // The walk runs in one read frame ("Table is locked" 20218), as the count of an unrestricted view
    // does: under the table's lock no other process commits to the table, so the walk sees one state
    // and its pages are judged by that state instead of following the redo log page by page.
    void BuildRecordBitmap(TABSStorageCursor* cursor) override;
    int64_t LastAutoincValue(int32_t fieldNo, TABSStorageSession* session) override;
    void RaiseLastAutoincValue(TABSStorageCursor* cursor, int32_t fieldNo, int64_t value) override;
    void Rollback(int32_t sessionID) override;

    // The most-updated state from / to the file (20176 while the table is closed). A load while a
    // batch's state is still unsaved keeps the loaded state, which is the newer one.
    void LoadMostUpdated(int32_t sessionID);
    void SaveMostUpdated(int32_t sessionID);
    // Table and record locks between sessions and processes; every one succeeds in single-user mode.
    bool LockTable(int32_t sessionID, TABSLockType lockType, int32_t tryCount, int32_t delayMs,
                   bool allowXIRWAfterSIRW);
    bool UnlockTable(int32_t sessionID, TABSLockType lockType, bool ignoreIfNoLock);
    // One try of ltRW and with it of ltXIRW (TABSDatabaseTableLockManager::LockTableForChange).
    bool LockTableForChange(int32_t sessionID, bool& hasXIRW, bool retry = false);
    bool LockRecord(int32_t sessionID, const TABSPageItemID& recordID, int32_t tryCount, int32_t delayMs);
    bool UnlockRecord(int32_t sessionID, const TABSPageItemID& recordID);
    // Frees every BLOB cache of the buffer, modified ones too.
    void ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* recordBuffer);

    int32_t TableID() const { return FTableID; }
    bool IsOpen() const { return FRecordManager != nullptr; }
    TABSDiskRecordManager* DiskRecordManager() const;
    TABSDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
    // How often the table's metadata was read from the file and its managers made from it.
    int64_t MetadataLoads = 0;
    // The table's metadata stream as stored (ABSMetadataStream.h). Requires: the table is open.
    std::vector<uint8_t> ReadMetadataBytes(int32_t sessionID);

private:
    TABSDiskDatabaseData& DiskDatabase() const;
    TABSDiskPageManager& DiskPageManager() const;
    bool MultiUser() const;
    void SaveMetadata(int32_t sessionID);
    // Reads the metadata and makes the managers from it; notes the metadata's change stamp first.
    void LoadMetadata(int32_t sessionID);
    // Multi-user mode, under a table lock of the session: loads the metadata and the most-updated
    // state again when another process changed the metadata since the managers were made.
    void ReloadChangedMetadata(int32_t sessionID);
    void FreeMetadataManagers() noexcept;
    void CreateManagers();
    // Rebuilds the session's stale temporary indexes (another process changed the table) and keeps
    // their pages.
    void SynchronizeTemporaryIndexes(TABSStorageCursor* cursor);
    void FreeManagers() noexcept;
    // Runs op inside the multi-user read frame (table lock ltS, most-updated state reloaded); failing
    // to lock raises lockedCode (or answers grrError through lockFailed).
    // With synchronize the session's temporary indexes are brought up to date first.
    template <typename Op>
    auto InReadFrame(TABSStorageCursor* cursor, int32_t lockedCode, bool synchronize, Op&& op);
    // The record as stored; false when it does not exist.
    [[nodiscard]] bool ReadStoredRecord(int32_t sessionID, const TABSPageItemID& recordID, uint8_t* buffer);
    // Runs a record change; a failure outside a transaction cancels the session's page changes.
    template <typename Op>
    bool Change(TABSStorageCursor* cursor, Op&& op);
    void FinishChange(TABSStorageCursor* cursor);

    int32_t FTableID = -1;
    std::unique_ptr<TABSTableLocksFile> FTableLocksFile;
    std::unique_ptr<TABSInternalDBTransactedAccessFile> FTableMetadataFile;
    std::unique_ptr<TABSInternalDBTransactedAccessFile> FTableMostUpdatedFile;
    std::unique_ptr<TABSDiskBlobManager> FBlobManager;
    bool FExclusive = false;
    std::unique_ptr<TABSPageManager> FTemporaryPageManager; // pages of the temporary indexes
    bool FIsChangingTableList = false;
    int32_t FLastUsedTableState = -1;
    int32_t FMetadataStamp = -1; // the metadata file's change stamp the managers were made under
    uint64_t FFollowedGeneration = 0; // the change of a followed writer this table last took up
    // The table whose stored record count CheckStoredTable last found sound.
    struct TCheckedTable {
        int32_t TableID = -1, MetadataFilePageNo = -1, MostUpdatedFilePageNo = -1;
        bool operator==(const TCheckedTable&) const = default;
    };
    TCheckedTable FCheckedTable;
    void CheckStoredTable(int32_t sessionID, const TABSTableListEntry& entry);
    // The IDs the table list gives the file's other tables (those whose entries read).
    std::vector<int32_t> OtherTableIDs();
    // A change of a batch update in single-user mode leaves the most-updated state to be saved once,
    // when the batch's changes are applied (cancelled changes drop it): no other process reads it
    // meanwhile, and this process reads the loaded state.
    bool FMostUpdatedUnsaved = false;
    int32_t FMostUpdatedSession = 0;
    void NoteMostUpdated(TABSStorageCursor* cursor);
    // In single-user mode, what the last SaveMostUpdated left: the managers hold the state the
    // session's file holds while no page changed since (the page manager's ContentStamp) and no
    // change, reload or exchange of the managers came between. The next LoadMostUpdated of that
    // session then has nothing to read; any load takes the mark, since its caller may change the
    // loaded state (an insert takes autoincrement values) before saving it again.
    struct TMostUpdatedMark {
        bool Valid = false;
        int32_t SessionID = 0;
        uint64_t Stamp = 0;
    };
    TMostUpdatedMark FMostUpdatedMark;
    void DropMostUpdatedMark() noexcept { FMostUpdatedMark.Valid = false; }

    // The loaded table as the last cursor left it (see CloseTable).
    struct TKeptManagers {
        int32_t TableID = -1;
        int32_t MetadataFilePageNo = -1;
        int32_t MostUpdatedFilePageNo = -1;
        int32_t LocksFilePageNo = -1;
        bool DisableTempFiles = false;
        std::unique_ptr<TABSTableLocksFile> LocksFile;
        std::unique_ptr<TABSInternalDBTransactedAccessFile> MetadataFile;
        std::unique_ptr<TABSInternalDBTransactedAccessFile> MostUpdatedFile;
        std::unique_ptr<TABSBaseFieldManager> FieldManager;
        std::unique_ptr<TABSPageManager> TemporaryPageManager;
        std::unique_ptr<TABSBaseIndexManager> IndexManager;
        std::unique_ptr<TABSBaseConstraintManager> ConstraintManager;
        std::unique_ptr<TABSBaseRecordManager> RecordManager;
        std::unique_ptr<TABSDiskBlobManager> BlobManager;
    };
    std::unique_ptr<TKeptManagers> FKept;
    int32_t FLocksFilePageNo = -1; // of the open table
    // Whether CloseTable may keep the managers: this process is the file's only writer, or the file
    // is shared in multi-user mode (where OpenTable checks the metadata's change stamp).
    bool MayKeepManagers() const;
    void KeepManagers();
    // Takes the kept managers back when they belong to the entry; false (they are dropped) otherwise.
    bool TakeKeptManagers(const TABSTableListEntry& entry);
};

} // namespace brimlow
