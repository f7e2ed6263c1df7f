// The engine side of the query layer: the engine-wide list of open databases, the local session that
// connects to one of them, and the local cursor, the cursor that works directly on a table data.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSCryptoTypes.h"
#include "dbengine/storage/ABSCursorBLOBStream.h"
#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/Files.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSTableData;

// Every open database data of the process, owned, under a lock of its own (taken before no database
// data's section is held by the same call, so the two never nest the other way round). A database in
// a file is known by the file's identity (device and inode; the normalised absolute path while the
// file does not exist) and the session name, so every spelling of one file (letter case, "..", a
// symbolic link) finds the one database data.
class TABSDatabaseDataList : public TABSDatabaseDataOwner {
public:
    TABSDatabaseDataList() = default;
    ~TABSDatabaseDataList();
    TABSDatabaseDataList(const TABSDatabaseDataList&) = delete;
    TABSDatabaseDataList& operator=(const TABSDatabaseDataList&) = delete;

    // Takes the database data into the list and returns it. isFile: a database in the file named by
    // its DatabaseName (else a process-wide database such as MEMORY or TEMP).
    TABSDatabaseData* Add(std::unique_ptr<TABSDatabaseData> databaseData, bool isFile = false);
    // The database data a session connects to: for the session's DatabaseName "MEMORY" or "TEMP"
    // (exactly), the process-wide database of that name; otherwise the database of the same file
    // (DatabaseFileName) and the same session name (letter case aside). nullptr when none.
    TABSDatabaseData* FindForSession(const TABSBaseSession& session);
    // The database data of that file under any session name; nullptr when none.
    TABSDatabaseData* FindFile(StringView fileName);
    // The lock, for callers that find and then add or connect as one step.
    std::recursive_mutex& Lock() { return FLock; }
    // Takes the database data out of the list and hands it over; nullptr when it is not there.
    std::unique_ptr<TABSDatabaseData> Remove(TABSDatabaseData* databaseData) override;
    // Drops the entry of a database data that is being destroyed (its destructor calls it).
    void Forget(TABSDatabaseData* databaseData) noexcept override;
    // The first database data whose DatabaseName equals name, letter case aside; nullptr when none.
    TABSDatabaseData* Find(StringView name);
    bool Contains(const TABSDatabaseData* databaseData);
    int32_t Count();
    // Destroys every database data (the end of the engine).
    void Clear() noexcept;

private:
    TABSDatabaseData* FindFileEntry(StringView fileName, const String* sessionName);
    struct TFileKey {
        bool IsFile = false;
        TFileIdentity File;
    };
    std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TABSDatabaseData>> FItems;
    std::vector<TFileKey> FKeys; // parallel to FItems
};

// The one engine-wide list.
TABSDatabaseDataList& DatabaseDataList();

// The session object of one open database component: connects to the shared database data of its
// database (created for a file on first use, freed after the last disconnect) and runs its
// transactions there.
class TABSLocalSession : public TABSBaseSession {
public:
    TABSLocalSession() = default;
    // Disconnects. Never throws.
    ~TABSLocalSession() override;

    bool GetConnected() override { return FDatabaseData != nullptr; }
    TABSDatabaseData* LocalDatabaseData() const override { return FDatabaseData; }
    // Connects (finding or creating the database data) or disconnects; nothing when unchanged. A
    // second session on an open encrypted file with another password raises 20298 and stays
    // connected (the caller disconnects it).
    void SetConnected(bool value) override;
    bool GetSuppressDBHeaderErrors() override;
    void SetSuppressDBHeaderErrors(bool value) override;
    // Creates and formats the file with the session's settings, then closes it. A file this process
    // has open (any spelling) raises 20092 and is not touched.
    void CreateDatabase() override;
    // The component deletes and renames files itself.
    void DeleteDatabase() override {}
    void RenameDatabase(StringView) override {}
    // Requires: connected.
    void GetTablesList(std::vector<String>& list) override;
    bool TableExists(StringView tableName) override;
    // A database open read-only has nothing to commit: 20332.
    void StartTransaction() override;
    // Outside a transaction: 20229.
    void Commit(bool doFlushBuffers) override;
    void Rollback() override;
    void FlushBuffers() override;
    void Checkpoint();
    void TruncateDatabase();
    // Sessions connected to the file (0 for MEMORY and TEMP).
    int32_t GetDBFileConnectionsCount();

    TABSDatabaseData* DatabaseData() const { return FDatabaseData; }
    TABSPassword& Password() { return FPassword; }
    int32_t PageSize = 4096;
    int32_t PageCountInExtent = 8;

private:
    TABSDatabaseData* FindOrCreateDatabaseData();
    TABSDatabaseData* RequireDatabaseData();

    TABSDatabaseData* FDatabaseData = nullptr;
    TABSPassword FPassword;
};

// The cursor over one table data of the session's database (a file, MEMORY or TEMP). Table operations,
// opening and closing run in the database data's critical section. Record operations report lock
// conflicts, records changed or deleted by another process and failed writes through ErrorCode (the
// owner raises EABSEngineError for it); table and record locks between processes are taken only for
// tables in files opened multi-user, and are released on every way out of an edit, post, cancel or
// delete (a successful edit keeps them until its post or cancel; a transaction keeps them until it
// ends).
class TABSLocalCursor : public TABSCursor {
public:
    TABSLocalCursor();
    // Closes the table (the cursor leaves the table's cursor list) and frees its buffers. Never throws.
    ~TABSLocalCursor() override;
    TABSLocalCursor* AsLocalCursor() override { return this; }

    // Tables (each closes the cursor first and again at the end).
    void CreateTable(const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                     const TABSConstraintDefs& constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(StringView newTableName) override;

    void InternalInitFieldDefs() override;
    uint64_t FieldDefsVersion() const override { return FTableData ? FFieldDefsVersion : 0; }
    // The list of all the table's fields at FieldDefs' version, else a projection made at it.
    uint64_t VisibleDefsVersion() const override {
        if (!FTableData || FFieldDefsVersion == 0) return 0;
        if (FVisibleDefsVersion != 0) return FVisibleDefsVersion == FFieldDefsVersion ? FFieldDefsVersion : 0;
        return FProjectionDefsVersion == FFieldDefsVersion ? FFieldDefsVersion : 0;
    }
    bool VisibleDefsListAllFields() const override {
        return FTableData && FFieldDefsVersion != 0 && FVisibleDefsVersion == FFieldDefsVersion;
    }
    uint64_t ConstraintDefsVersion() const override { return FTableData && FConstraintDefs ? FConstraintDefsVersion : 0; }
    // Opens the table of TableName (created from the definitions for a design-mode cursor of a missing
    // MEMORY or TEMP table; else 10028 for a missing one); the owner then calls InternalInitFieldDefs.
    void OpenTableByFieldDefs(const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                              const TABSConstraintDefs& constraintDefs) override;
    // Opens the cursor on a table data the storage engine holds: fields and layout included, and a
    // current record buffer of its own. The caller sets Session and TableName first.
    void OpenTable(TABSTableData* tableData);
    void CloseTable() override;
    void ReleaseVisibleFieldDefs() override;
    void LockTableData() override;
    void UnlockTableData() override;
    bool LockTable(TABSLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) override;
    bool UnlockTable(TABSLockType lockType, bool ignoreIfNoLock) override;
    // Sets both within one hold of the table locks file's mutex.
    bool LockTableForChange(bool& hasXIRW, bool retry = false) override;
    void RenameField(StringView fieldName, StringView newFieldName) override;
    TABSIndexDefs& GetIndexDefs() override;
    void AddIndex(TABSIndexDef& indexDef) override;
    void DeleteIndex(StringView name) override;
    void DeleteAllIndexes() override;
    String FindOrCreateIndex(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                             const TABSStringList& caseSensitivityList, bool& isCreated) override;
    bool IndexExists(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                     const TABSStringList& caseSensitivityList) override;
    void ApplyDistinct(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                       const TABSStringList& caseSensitivityList) override;
    // Filters, Locate and IsAnyRecordMatchCondition parse through the installed expression parser
    // (ABSExpressionIntf.h); without one they raise 20309 "Not implemented yet".
    void ActivateFilters(StringView filterText, bool caseInsensitive, bool partialKey) override;
    void DeactivateFilters() override;

    // Records.
    void CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo, TABSCursor* destCursor) override;
    void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) override;
    void FreeRecordBuffer(uint8_t*& buffer) override;
    int64_t GetRecordCount() override;
    TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode getRecordMode) override;
    void SetRecNo(int64_t value) override;
    int64_t GetRecNo() override;
    int32_t CompareRecordsOrder(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInsert() override {}
    void InternalEdit() override;
    void InternalCancel(bool toInsert) override;
    void InternalPost(bool toInsert) override;
    void InternalDelete() override;
    // A record shown by a walk that filled the index's fields alone (FKeyFieldsOnly) gets its other
    // fields from the stored record (the one its bookmark names); the index's fields stay as shown, so
    // an edit or delete still finds the record changed when its key changed since. Nothing happens
    // outside that walk, or when the record is gone (the edit or delete reports that itself).
    void ReadShownRecordWhole(uint8_t* buffer);
    bool Locate(StringView keyFields, const Variant& keyValues, bool caseInsensitive, bool partialKey) override;
    bool FindKey(TABSSearchCondition searchCondition) override;
    bool IsAnyRecordMatchCondition(StringView fieldName, TABSDataOperator op, const TABSVariant& value) override;
    int64_t LastAutoincValue(int32_t fieldNo) override;
    void BeginBatchUpdate() override;
    void EndBatchUpdate() override;
    void CancelBatchUpdate() override;
    bool CheckConstraints(bool toInsert) override;

    // BLOB streams.
    TABSStream* InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo, TABSBLOBOpenMode openMode,
                                         bool canDoGetRecordBuffer) override;
    // Stores a written value in the current record. A value that cannot be stored raises here, and the
    // cursor keeps the failure: the post of the row raises it too (the stream's holder may have freed
    // it unclosed and could not report), until the field is written again or the row is cancelled or
    // started anew.
    void InternalCloseBLOB(int32_t fieldNo) override;
    void ClearBLOBStreams(bool writeOnly) override;
    // The open BLOB streams (nullptr while closed).
    const std::vector<std::unique_ptr<TABSLocalBLOBStream>>* BLOBStreams() const {
        return FBLOBStreams ? &*FBLOBStreams : nullptr;
    }

    TABSTableData* TableData() const { return FTableData; }
    TABSDatabaseData* DatabaseData() const { return FDatabaseData; }
    // A table of a database file (its record buffers cache BLOB values read).
    bool IsDiskTable() const { return TableKind() == kDiskTableKind; }

private:
    // The kind of FTableData, worked out once per table data (posts ask it for every row).
    enum : uint8_t { kOtherTableKind, kDiskTableKind, kTemporaryTableKind };
    uint8_t TableKind() const;
    mutable const TABSTableData* FKindOf = nullptr;
    mutable uint8_t FKind = kOtherTableKind;

private:
    // The session's database data, fetched anew (20151 without one).
    TABSDatabaseData* SessionDatabaseData();
    void FinishOpen();
    // The record layout's offsets and sizes, from FieldDefs.
    void SetRecordLayout();
    bool IsTemporaryTable() const { return TableKind() == kTemporaryTableKind; }
    bool MultiUserDisk() const;
    // Table lock with the table-data lock released between tries.
    bool LockTablePolling(TABSLockType lockType, int32_t tries, uint32_t sleepMs);
    // The record lock of a delete that holds the table lock tableLock: each failed try gives the
    // table lock up for the pause, so that the holder's post (which needs it) can end its edit.
    // -12 when the record stayed locked through every try, -13 when the table lock could not be
    // had again (it is then no longer held), 0 with both held.
    int32_t LockRecordForDelete(TABSLockType tableLock, const TABSPageItemID& id);
    // Stores a written stream's value (unless store is false: the row is being cancelled), drops a
    // read value's cache and detaches the component stream.
    void CloseEntry(TABSLocalBLOBStream& entry, bool store = true);
    void CloseEntries(bool writeOnly, bool store);
    // Raises the first failure to store a written value of this row (see InternalCloseBLOB).
    void RaiseUnstoredBLOB();
    // Reads the stored record id into `into`; the position and the current buffer stay.
    TABSGetRecordResult ReadStoredRecord(const TABSPageItemID& id, uint8_t* into);
    // Whether a stored record still holds what buffer holds (content: BLOB handles aside).
    bool SameRecordContent(const uint8_t* a, const uint8_t* b) const;

    TABSTableData* FTableData = nullptr;
    TABSDatabaseData* FDatabaseData = nullptr;
    uint8_t* FOwnRecordBuffer = nullptr; // the current record buffer OpenTable allocated
    // The definitions versions (ABSNewDefinitionsVersion) of the table's managers that FieldDefs,
    // VisibleFieldDefs and FConstraintDefs were last found equal to; 0: not known to be equal.
    uint64_t FFieldDefsVersion = 0, FVisibleDefsVersion = 0, FConstraintDefsVersion = 0;
    // The index manager's definitions version FIndexDefs was copied at; 0: not known to be equal.
    uint64_t FIndexDefsVersion = 0;
    // In the cursor itself: an open makes no allocation for the (mostly empty) list.
    std::optional<std::vector<std::unique_ptr<TABSLocalBLOBStream>>> FBLOBStreams;
    // Written values of the row that could not be stored, by physical field number.
    std::map<int32_t, std::exception_ptr> FUnstoredBLOBs;
};

} // namespace brimlow
