#include "dbengine/storage/ABSTableData.h"

#include <algorithm>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/Collation.h"

namespace brimlow {

TABSTableData::TABSTableData(TABSDatabaseData* databaseData) : FDatabaseData(databaseData) {}

TABSTableData::~TABSTableData() {
    FFieldManager.reset();
    FRecordManager.reset();
    if (FDatabaseData) FDatabaseData->ForgetTableData(this);
}

void TABSTableData::CreateFieldManager(const TABSFieldDefs& fieldDefs) {
    TABSFieldDefs& defs = FFieldManager->FieldDefs();
    defs.Assign(fieldDefs);
    for (int32_t i = 0; i < defs.Count(); ++i) defs.GetFieldDef(i)->ObjectID = FDatabaseData->GetNewObjectId();
    FFieldManager->RecalcFieldOffsets();
    FFieldManager->InitLastAutoIncValues();
}

int32_t TABSTableData::InitCursorRecordSize(TABSCursor* cursor) {
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    if (defs.Count() == 0) RaiseABSError(10131, "Error creating table - no fields were specified");
    cursor->FFieldValuesOffset = defs.GetFieldDef(0)->MemoryOffset;
    cursor->FRecordSize = defs.GetMemoryRecordBufferSize();
    return cursor->FRecordSize;
}

void TABSTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
    if (!inTransaction && FPageManager) FPageManager->ApplyChanges(sessionID);
}

void TABSTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
    if (!inTransaction && FPageManager) FPageManager->CancelChanges(sessionID);
}

void TABSTableData::DeleteTable(TABSCursor* /*cursor*/, bool designMode) {
    TABSTableDataLock lock(this);
    if (!designMode && !FCursorList.empty())
        RaiseABSError(20017, "Cannot delete table '%s'. Table is open by another dataset", FTableName);
}

void TABSTableData::EmptyTable(TABSCursor* /*cursor*/) {
    TABSTableDataLock lock(this);
    if (FFieldManager) FFieldManager->InitLastAutoIncValues();
}

void TABSTableData::RenameTable(StringView newTableName, TABSCursor* /*cursor*/) {
    TABSTableDataLock lock(this);
    if (!FCursorList.empty())
        RaiseABSError(10150, "Cannot rename table '%s'. Table is open by another dataset", FTableName);
    FTableName = String(newTableName);
}

void TABSTableData::OpenTable(TABSCursor* cursor) {
    TABSTableDataLock lock(this);
    FCursorList.push_back(cursor);
}

void TABSTableData::CloseTable(TABSCursor* cursor) {
    TABSTableDataLock lock(this);
    auto it = std::find(FCursorList.begin(), FCursorList.end(), cursor);
    if (it != FCursorList.end()) FCursorList.erase(it);
}

void TABSTableData::RenameField(StringView fieldName, StringView newFieldName) {
    TABSTableDataLock lock(this);
    TABSFieldDefs& defs = FFieldManager->FieldDefs();
    TABSFieldDef* def = defs.GetFieldDefByName(fieldName);
    if (!def) RaiseABSError(30343, "Field '%s' not found", String(fieldName));
    if (defs.GetFieldDefByName(newFieldName))
        RaiseABSError(30344, "Cannot rename field '%s'. Field '%s' already exists", String(fieldName), String(newFieldName));
    def->SetName(newFieldName);
}

TABSGetRecordResult TABSTableData::GetRecordBuffer(TABSCursor* cursor, TABSGetRecordMode getRecordMode) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    if (FRecordManager->RecordCount() == 0) return TABSGetRecordResult::grrEOF;
    if (!cursor->FCurrentRecordBuffer) RaiseABSError(10016, "Nil pointer occured");
    TABSNavigationInfo info;
    info.GetRecordMode = getRecordMode;
    info.IndexID = cursor->FIndexID;
    info.RecordID = cursor->CurrentRecordID;
    info.RecordBuffer = cursor->FCurrentRecordBuffer;
    info.FirstPosition = cursor->FirstPosition;
    info.LastPosition = cursor->LastPosition;
    if (info.IndexID != -1 && getRecordMode != TABSGetRecordMode::grmCurrent)
        RaiseABSError(10380, "Nil pointer occured"); // index order needs the index manager
    const int32_t sessionID = cursor->Session ? cursor->Session->SessionID : kSystemSessionID;
    FRecordManager->GetRecordBuffer(sessionID, info);
    cursor->CurrentRecordID = info.RecordID;
    cursor->FirstPosition = info.FirstPosition;
    cursor->LastPosition = info.LastPosition;
    return info.GetRecordResult;
}

void TABSTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* recordBuffer) {
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
        if (ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType)) ClearBLOBFieldInRecordBuffer(recordBuffer, i);
}

void TABSTableData::Rollback(int32_t /*sessionID*/) {}

} // namespace brimlow
