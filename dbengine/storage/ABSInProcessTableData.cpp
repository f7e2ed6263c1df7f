/*
 * Carries out index changes, inserts, deletion and teardown for tables held in this process, and
 * numbers the objects of their database. An insert goes from the cursor's buffer to the record
 * manager, then to the record bitmap and the indexes, and ApplySessionChanges then deals with the
 * page changes. Index changes, inserts and counts hold a TABSTableDataLock throughout.
 */
#include "dbengine/storage/ABSInProcessTableData.h"

#include <mutex>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexManager.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSStorageCursor.h"

namespace brimlow {

TABSInProcessTableData::TABSInProcessTableData(TABSDatabaseData* databaseData, int32_t allocRecordsBy)
    : TABSTableData(databaseData), FAllocRecordsBy(allocRecordsBy) {}

void TABSInProcessTableData::CreateFieldManager(const TABSFieldDefs& fieldDefs) {
    FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
    TABSTableData::CreateFieldManager(fieldDefs);
}

void TABSInProcessTableData::CreateIndexManager(const TABSIndexDefs& indexDefs) {
    // FPageManager must be set before this call, since it is dereferenced here. The same page
    // manager serves for both arguments.
    FIndexManager = std::make_unique<TABSBaseIndexManager>(*this, *FPageManager, *FPageManager);
    TABSTableData::CreateIndexManager(indexDefs);
}

void TABSInProcessTableData::AddIndex(TABSIndexDef& indexDef, TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    TABSTableData::AddIndex(indexDef, cursor);
    ApplySessionChanges(cursor);
}

void TABSInProcessTableData::DeleteIndex(int32_t indexID, TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    TABSTableData::DeleteIndex(indexID, cursor);
    ApplySessionChanges(cursor);
}

void TABSInProcessTableData::DeleteTable(TABSStorageCursor* cursor, bool designMode) {
    TABSTableData::DeleteTable(cursor, designMode);
    // The cursor list has to be read before FreeTableData, because no member exists afterwards.
    if (designMode && !FCursorList.empty()) return;
    FDatabaseData->FreeTableData(this); // destroys this object
}

void TABSInProcessTableData::OpenTableLocked(TABSStorageCursor* cursor) {
    FTableName = cursor->TableName;
    TABSTableData::OpenTableLocked(cursor);
}

int64_t TABSInProcessTableData::LastAutoincValue(int32_t fieldNo, TABSStorageSession* session) {
    return FFieldManager->GetLastAutoinc(session, fieldNo);
}

bool TABSInProcessTableData::InsertCursorRecord(TABSStorageCursor* cursor, int32_t noRecordManagerCode,
                                                int32_t noBufferCode) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(noRecordManagerCode, "Nil pointer occured");
    if (!cursor->FCurrentRecordBuffer) RaiseABSError(noBufferCode, "Nil pointer occured");
    const int32_t sessionID = SessionOf(cursor);
    TABSPageItemID id;
    // A refusal returns before the cursor is touched, so it keeps its record ID and position
    // flags.
    if (!FRecordManager->AddRecord(sessionID, cursor->FCurrentRecordBuffer, id)) return false;
    cursor->CurrentRecordID = id;
    RecordStored(cursor->FCurrentRecordBuffer);
    KeepRecordBitmap(cursor, false, FRecordManager->TableState());
    // Indexing comes after storing because the entries need the id that AddRecord assigned.
    if (FIndexManager) FIndexManager->InsertRecord(sessionID, cursor->FCurrentRecordBuffer, id);
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    // During a batch update the changes stay pending, so the code running the batch has to apply
    // them.
    if (!cursor->FBatchUpdate) ApplySessionChanges(cursor);
    return true;
}

int64_t TABSInProcessTableData::CountRecords(int32_t noRecordManagerCode) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(noRecordManagerCode, "Nil pointer occured");
    return FRecordManager->RecordCount();
}

void TABSInProcessTableData::ReleaseStorage() noexcept {
    try {
        // The null checks let a partly built table be released. If one step throws, the remaining
        // steps in this block are skipped, but the resets below still run.
        if (FIndexManager) FIndexManager->DropAllIndexes(kSystemSessionID);
        if (FRecordManager) FRecordManager->Empty(kSystemSessionID);
        if (FPageManager) FPageManager->ApplyChanges(kSystemSessionID);
    } catch (...) { // nothing of the table survives it; a failure here has nowhere to go
    }
    // The index manager was given references to the page manager, so it is freed first;
    // FPageManager is cleared before the owning pointer frees its object.
    FConstraintManager.reset();
    FIndexManager.reset();
    FRecordManager.reset();
    FPageManager = nullptr;
    FOwnPageManager.reset();
}

TABSInProcessDatabaseData::TABSInProcessDatabaseData(const String& name) { FDatabaseName = name; }

TABSInProcessDatabaseData::~TABSInProcessDatabaseData() { FreeAllTableData(); }

int32_t TABSInProcessDatabaseData::GetNewObjectId() {
    // Keeps two threads from drawing the same id. The increment comes first, so the first id is 1.
    std::lock_guard guard(FCSect);
    return ++FLastObjectID;
}

} // namespace brimlow
