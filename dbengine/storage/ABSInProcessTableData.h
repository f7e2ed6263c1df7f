// What the tables that live only in this process have in common: the in-memory tables of the "MEMORY"
// database and the temporary tables of the "TEMP" database. Each owns its page manager (the index
// pages), uses the plain field and index managers, frees itself when it is deleted, and applies its
// page changes at once outside a transaction. The two kinds differ in how they keep records and BLOB
// values, and in the error codes they raise, which they pass in.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/storage/ABSDatabaseData.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSTableData.h"

namespace brimlow {

class TABSInProcessTableData : public TABSTableData {
public:
    void CreateFieldManager(const TABSFieldDefs& fieldDefs) override;
    // Indexes in the table's own page manager.
    void CreateIndexManager(const TABSIndexDefs& indexDefs) override;
    // The base, then the session's page changes are applied (outside a transaction).
    void AddIndex(TABSIndexDef& indexDef, TABSStorageCursor* cursor) override;
    void DeleteIndex(int32_t indexID, TABSStorageCursor* cursor) override;
    // After the base check the table data frees itself (except in design mode while cursors remain):
    // the caller must not touch it afterwards.
    void DeleteTable(TABSStorageCursor* cursor, bool designMode) override;
    void OpenTableLocked(TABSStorageCursor* cursor) override;
    int64_t LastAutoincValue(int32_t fieldNo, TABSStorageSession* session) override;

protected:
    TABSInProcessTableData(TABSDatabaseData* databaseData, int32_t allocRecordsBy);
    // Applies the page changes of the cursor's session when it is not in a transaction.
    virtual void ApplySessionChanges(TABSStorageCursor* cursor) = 0;
    // Called when an inserted record has been stored, before its index entries are made.
    virtual void RecordStored(const uint8_t* /*recordBuffer*/) {}
    // Inserts the cursor's record buffer: stored, counted in the cursor's record bitmap, indexed; the
    // cursor stands on it. False when the record manager refused it. The codes are those raised
    // without a record manager or without a record buffer.
    bool InsertCursorRecord(TABSStorageCursor* cursor, int32_t noRecordManagerCode, int32_t noBufferCode);
    // The record count (noRecordManagerCode without a record manager).
    int64_t CountRecords(int32_t noRecordManagerCode);
    // Drops the indexes, empties the records, applies and frees the managers and the own page manager:
    // the end of the table, for the destructors. Never throws.
    void ReleaseStorage() noexcept;

    int32_t FAllocRecordsBy;
    std::unique_ptr<TABSPageManager> FOwnPageManager;
};

// A database of in-process tables: object ids counted from 1 and its tables freed with it.
class TABSInProcessDatabaseData : public TABSDatabaseData {
public:
    // Deletes every table. Never throws.
    ~TABSInProcessDatabaseData() override;
    int32_t GetNewObjectId() override;

protected:
    explicit TABSInProcessDatabaseData(const String& name);

private:
    int32_t FLastObjectID = 0;
};

} // namespace brimlow
