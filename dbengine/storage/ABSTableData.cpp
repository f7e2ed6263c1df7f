/*
 * Coordinates a table's field, index, constraint and record managers on behalf of the cursors
 * opened on it. Operations called from outside mostly take the table's lock and then delegate to a
 * manager, while the helpers ending in Locked leave the locking to their caller. FCursorList holds
 * the open cursors and is what stops a rename, or a delete outside design mode. Definition lists
 * that a cursor gives up are parked in one spare place per kind, with their version, for a later
 * cursor to take. Page changes are committed or cancelled here only when the session is not in a
 * transaction.
 */
#include "dbengine/storage/ABSTableData.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/Collation.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

TABSTableData::TABSTableData(TABSDatabaseData* databaseData) : FDatabaseData(databaseData) {}

// The managers are destroyed explicitly, constraints and indexes before the fields and records, so
// the order does not depend on how the members are declared. The database is told last, when the
// managers are already gone.
TABSTableData::~TABSTableData() {
    FConstraintManager.reset();
    FIndexManager.reset();
    FFieldManager.reset();
    FRecordManager.reset();
    if (FDatabaseData) FDatabaseData->ForgetTableData(this);
}

void TABSTableData::CreateFieldManager(const TABSFieldDefs& fieldDefs) {
    // FFieldManager must exist already. The new object ids go into the table's own list, so the
    // caller's definitions keep theirs, and the offsets and auto-increment values are set up only
    // once that list is complete.
    TABSFieldDefs& defs = FFieldManager->EditFieldDefs();
    defs.Assign(fieldDefs);
    for (int32_t i = 0; i < defs.Count(); ++i) defs.GetFieldDef(i)->ObjectID = FDatabaseData->GetNewObjectId();
    FFieldManager->RecalcFieldOffsets();
    FFieldManager->InitLastAutoIncValues();
}

int32_t TABSTableData::SessionOf(const TABSStorageCursor* cursor) {
    // A missing cursor, or a cursor without a session, makes the work run as the system session.
    return cursor && cursor->Session ? cursor->Session->SessionID : kSystemSessionID;
}

void TABSTableData::CreateIndexManager(const TABSIndexDefs& indexDefs) {
    // The ids are set in a local copy, so the caller does not see them in indexDefs. FIndexManager
    // must exist already.
    TABSIndexDefs defs;
    defs.Assign(indexDefs);
    for (int32_t i = 0; i < defs.Count(); ++i) defs.Item(i)->ObjectID = FDatabaseData->GetNewObjectId();
    FIndexManager->CreateIndexDefs(defs);
}

void TABSTableData::CreateConstraintManager(const TABSConstraintDefs& constraintDefs) {
    TABSConstraintDefs defs;
    defs.Assign(constraintDefs);
    for (int32_t i = 0; i < defs.Count(); ++i) {
        TABSConstraintDef* def = defs.GetConstraintDef(i);
        def->ObjectID = FDatabaseData->GetNewObjectId();
        switch (def->ConstraintType) {
        // Raised before FConstraintManager is replaced, so a list with a foreign key leaves the
        // present manager in place.
        case TABSConstraintType::ctFK: RaiseABSError(30058, "Not implemented yet");
        case TABSConstraintType::ctPK:
        // Whatever table name the definition came with, the copy is made to name this table.
        case TABSConstraintType::ctUnique: static_cast<TABSConstraintDefUnique*>(def)->TableName = FTableName; break;
        case TABSConstraintType::ctNotNull:
        case TABSConstraintType::ctCheck: static_cast<TABSConstraintDefNotNull*>(def)->TableName = FTableName; break;
        }
    }
    FConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
    FConstraintManager->EditConstraintDefs().Assign(defs);
    // Both steps work on the definitions the manager holds, so they must come after Assign.
    FConstraintManager->LinkObjectIds();
    FConstraintManager->FillConstraintAutoNames();
}

bool TABSTableData::IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                             const uint8_t* oldRecordBuffer, bool toInsert,
                                             TABSPageItemID& /*currentRecordID*/) {
    // True means the record would break uniqueness. Without records there is nothing to clash
    // with, and while entries are deferred the index cannot be relied on to hold the records added
    // so far, so both cases answer false without opening the index.
    if (!FRecordManager || FRecordManager->RecordCount() <= 0 || FIndexManager->EntriesDeferred()) return false;
    TABSIndex& index = FIndexManager->OpenIndex(indexID);
    // The index answers whether the change is allowed, hence the negation. The old record matters
    // for an update only; an insert ignores it.
    return toInsert ? !index.CanInsertRecord(sessionID, newRecordBuffer)
                    : !index.CanUpdateRecord(sessionID, oldRecordBuffer, newRecordBuffer);
}

int32_t TABSTableData::InitCursorRecordSize(TABSStorageCursor* cursor) {
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    // Must come before the next step, which reads field 0 to learn where the field values begin in
    // the record buffer.
    if (defs.Count() == 0) RaiseABSError(10131, "Error creating table - no fields were specified");
    cursor->FFieldValuesOffset = defs.GetFieldDef(0)->MemoryOffset;
    cursor->FRecordSize = defs.GetMemoryRecordBufferSize();
    return cursor->FRecordSize;
}

void TABSTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
    // Inside a transaction the pages stay pending, because committing them here would make part of
    // the transaction final. A table without a page manager has nothing to commit.
    if (!inTransaction && FPageManager) FPageManager->ApplyChanges(sessionID);
}

void TABSTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
    if (!inTransaction && FPageManager) FPageManager->CancelChanges(sessionID);
}

void TABSTableData::DeleteTable(TABSStorageCursor* /*cursor*/, bool designMode) {
    TABSTableDataLock lock(this);
    // This is a check and nothing more: no record, index or page is removed here. Design mode
    // skips it, so open cursors do not matter then.
    if (!designMode && !FCursorList.empty())
        RaiseABSError(20017, "Cannot delete table '%s'. Table is open by another dataset", FTableName);
}

void TABSTableData::EmptyTable(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    EmptyTableLocked(cursor);
}

void TABSTableData::EmptyTableLocked(TABSStorageCursor* cursor) {
    // Restarts the auto-increment values and empties the indexes; the records themselves are not
    // touched at this level.
    if (FFieldManager) FFieldManager->InitLastAutoIncValues();
    EmptyAllIndexes(SessionOf(cursor));
}

void TABSTableData::RenameTable(StringView newTableName, TABSStorageCursor* /*cursor*/) {
    TABSTableDataLock lock(this);
    // The cursor argument is not consulted, so a caller's own cursor blocks the rename too while
    // it is in the list.
    if (!FCursorList.empty())
        RaiseABSError(10150, "Cannot rename table '%s'. Table is open by another dataset", FTableName);
    FTableName = String(newTableName);
}

void TABSTableData::OpenTable(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    OpenTableLocked(cursor);
}

void TABSTableData::CloseTable(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    CloseTableLocked(cursor);
}

void TABSTableData::OpenTableLocked(TABSStorageCursor* cursor) { FCursorList.push_back(cursor); }

void TABSTableData::CloseTableLocked(TABSStorageCursor* cursor) {
    // Takes out one entry and ignores a cursor that is not listed. A cursor added twice therefore
    // has to be closed twice before the table counts as unused.
    auto it = std::find(FCursorList.begin(), FCursorList.end(), cursor);
    if (it != FCursorList.end()) FCursorList.erase(it);
}

void TABSTableData::KeepCursorFieldDefs(TABSFieldDefs* fieldDefs, uint64_t fieldDefsVersion,
                                       TABSFieldDefs* visibleFieldDefs, uint64_t visibleDefsVersion) noexcept {
    TABSTableDataLock lock(this);
    KeepFieldDefsLocked(fieldDefs, fieldDefsVersion, visibleFieldDefs, visibleDefsVersion);
}

void TABSTableData::KeepFieldDefsLocked(TABSFieldDefs* fieldDefs, uint64_t fieldDefsVersion,
                                        TABSFieldDefs* visibleFieldDefs, uint64_t visibleDefsVersion) noexcept {
    // The swap hands the cursor's list over without copying and leaves the cursor with the empty
    // one. Once the spare place is filled, later cursors keep their own lists until some cursor
    // takes the spare, so the first to arrive wins.
    if (fieldDefs && FSpareFieldDefs.Count() == 0) {
        FSpareFieldDefs.Swap(*fieldDefs);
        FSpareFieldDefsVersion = fieldDefsVersion;
    }
    if (visibleFieldDefs && FSpareVisibleFieldDefs.Count() == 0) {
        FSpareVisibleFieldDefs.Swap(*visibleFieldDefs);
        FSpareVisibleDefsVersion = visibleDefsVersion;
    }
}

namespace {
// A cursor's copy of a definitions list goes to the table's spare place while that is empty, with the
// version it was found equal at; it comes back to a cursor that has none.
template <class Defs>
void KeepSpareDefs(std::unique_ptr<Defs>& defs, uint64_t version, std::unique_ptr<Defs>& spare,
                   uint64_t& spareVersion) noexcept {
    // When the spare place is taken, the caller's pointer is left as it is and the caller still
    // owns the list.
    if (!defs || spare) return;
    spare = std::move(defs);
    spareVersion = version;
}
template <class Defs>
void TakeSpareDefs(std::unique_ptr<Defs>& defs, uint64_t& version, std::unique_ptr<Defs>& spare,
                   uint64_t& spareVersion) noexcept {
    if (defs || !spare) return;
    defs = std::move(spare);
    version = spareVersion;
    // The version leaves together with the list, so an empty spare place does not go on claiming a
    // version.
    spareVersion = 0;
}
} // namespace

void TABSTableData::TakeCursorIndexDefsLocked(std::unique_ptr<TABSIndexDefs>& indexDefs, uint64_t& version) noexcept {
    TakeSpareDefs(indexDefs, version, FSpareIndexDefs, FSpareIndexDefsVersion);
}

void TABSTableData::KeepCursorDefsLocked(TABSFieldDefs* fieldDefs, uint64_t fieldDefsVersion,
                                         TABSFieldDefs* visibleFieldDefs, uint64_t visibleDefsVersion,
                                         std::unique_ptr<TABSConstraintDefs>& constraintDefs,
                                         uint64_t constraintDefsVersion, std::unique_ptr<TABSIndexDefs>& indexDefs,
                                         uint64_t indexDefsVersion) noexcept {
    KeepFieldDefsLocked(fieldDefs, fieldDefsVersion, visibleFieldDefs, visibleDefsVersion);
    KeepSpareDefs(constraintDefs, constraintDefsVersion, FSpareConstraintDefs, FSpareConstraintDefsVersion);
    // Index definitions with version 0 stay with the cursor, as 0 is also what an emptied spare
    // place carries.
    if (indexDefsVersion != 0) KeepSpareDefs(indexDefs, indexDefsVersion, FSpareIndexDefs, FSpareIndexDefsVersion);
}

void TABSTableData::TakeCursorDefs(TABSFieldDefs& fieldDefs, uint64_t& fieldDefsVersion, TABSFieldDefs* visibleFieldDefs,
                                   uint64_t* visibleDefsVersion, std::unique_ptr<TABSConstraintDefs>* constraintDefs,
                                   uint64_t& constraintDefsVersion) noexcept {
    TABSTableDataLock lock(this);
    // A cursor that has fields already keeps them and its version. If the spare is empty as well,
    // the swap trades two empty lists, and the version handed out is 0 once an earlier cursor has
    // taken the spare.
    if (fieldDefs.Count() == 0) {
        fieldDefs.Swap(FSpareFieldDefs);
        fieldDefsVersion = FSpareFieldDefsVersion;
        FSpareFieldDefsVersion = 0;
    }
    if (visibleFieldDefs && visibleFieldDefs->Count() == 0) {
        visibleFieldDefs->Swap(FSpareVisibleFieldDefs);
        // The version is optional for the caller, but the spare's own version is cleared either
        // way because its list has gone.
        if (visibleDefsVersion) *visibleDefsVersion = FSpareVisibleDefsVersion;
        FSpareVisibleDefsVersion = 0;
    }
    if (constraintDefs)
        TakeSpareDefs(*constraintDefs, constraintDefsVersion, FSpareConstraintDefs, FSpareConstraintDefsVersion);
}

void TABSTableData::RenameField(StringView fieldName, StringView newFieldName) {
    TABSTableDataLock lock(this);
    TABSFieldDefs& defs = FFieldManager->EditFieldDefs();
    TABSFieldDef* def = defs.GetFieldDefByName(fieldName);
    if (!def) RaiseABSError(30343, "Field '%s' not found", String(fieldName));
    // The lookup also finds the field being renamed, so passing its present name as the new one
    // raises 30344.
    if (defs.GetFieldDefByName(newFieldName))
        RaiseABSError(30344, "Cannot rename field '%s'. Field '%s' already exists", String(fieldName), String(newFieldName));
    // Copied before SetName overwrites it, since the index manager needs both the old and the new
    // name to follow the change.
    const String oldName = def->Name;
    def->SetName(newFieldName);
    if (FIndexManager) FIndexManager->RenameField(oldName, def->Name);
}

void TABSTableData::AddIndex(TABSIndexDef& indexDef, TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    TABSCursorPositionGuard position(cursor);
    FIndexManager->CreateIndex(SessionOf(cursor), cursor, indexDef);
    // The constraint is derived from the index, so the index is created first. Temporary indexes,
    // and indexes added through a temporary cursor, leave the constraints unchanged.
    if (FConstraintManager && !indexDef.Temporary && !(cursor && cursor->FTemporary))
        FConstraintManager->AddConstraintFromIndex(indexDef);
}

void TABSTableData::DeleteIndex(int32_t indexID, TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (cursor && FConstraintManager && !cursor->FTemporary) {
        // The definition has to be looked up before DropIndex removes it, because its Temporary
        // flag decides whether a constraint goes too. Without a cursor the constraints are not
        // touched.
        const auto* def = static_cast<const TABSIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(indexID));
        if (def && !def->Temporary) FConstraintManager->DeleteConstraintForIndexID(indexID);
    }
    FIndexManager->DropIndex(SessionOf(cursor), indexID);
}

void TABSTableData::EmptyIndex(int32_t indexID, int32_t sessionID) {
    TABSTableDataLock lock(this);
    FIndexManager->EmptyIndex(sessionID, indexID);
}

void TABSTableData::DeleteAllIndexes(TABSStorageCursor* cursor) {
    // DeleteIndex takes the same lock again, so the lock must allow nesting within one thread. The
    // loop removes item 0 each time and ends because every drop shortens the list.
    TABSTableDataLock lock(this);
    if (!FIndexManager) return;
    while (FIndexManager->IndexDefs().Count() > 0) DeleteIndex(FIndexManager->IndexDefs().Item(0)->ObjectID, cursor);
}

void TABSTableData::EmptyAllIndexes(int32_t sessionID) {
    if (FIndexManager) FIndexManager->EmptyAllIndexes(sessionID);
}

String TABSTableData::FindOrCreateIndex(TABSStorageCursor* cursor, const TABSStringList& fieldNames,
                                        const TABSStringList& ascDescList, const TABSStringList& caseSensitivityList,
                                        bool& isCreated) {
    TABSTableDataLock lock(this);
    TABSCursorPositionGuard position(cursor);
    const int32_t sessionID = SessionOf(cursor);
    // Remembered for both outcomes: within a transaction, neither the commit on success nor the
    // cancel on failure happens here.
    const bool inTransaction = cursor && cursor->Session && cursor->Session->InTransaction;
    try {
        const int32_t id = FIndexManager->FindOrCreateIndex(sessionID, cursor, cursor->FieldDefs, fieldNames,
                                                            ascDescList, caseSensitivityList, isCreated);
        const auto* def = static_cast<TABSIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(id));
        if (!def) RaiseABSError(10324, "Cannot find index by ID = %d", id);
        // Copied while the definition is at hand, so the answer does not depend on the definition
        // after the commit. A commit that throws also lands in the handler, which cancels the
        // session's pages and passes the error on.
        const String name = def->Name;
        ApplyChanges(sessionID, inTransaction);
        return name;
    } catch (...) {
        CancelChanges(sessionID, inTransaction);
        throw;
    }
}

bool TABSTableData::IndexExists(TABSStorageCursor* cursor, const TABSStringList& fieldNames,
                                const TABSStringList& ascDescList, const TABSStringList& caseSensitivityList) {
    TABSTableDataLock lock(this);
    return FIndexManager->IsIndexExists(fieldNames, ascDescList, caseSensitivityList, SessionOf(cursor),
                                        cursor->FieldDefs);
}

void TABSTableData::DeferIndexEntries(int64_t expectedRecords) {
    TABSTableDataLock lock(this);
    // Opens a bulk load: records are appended first and their index entries come later. It is
    // ended by BuildDeferredIndexEntries, which makes the entries, or by
    // StopDeferringIndexEntries, which gives them up.
    if (FRecordManager) FRecordManager->StartAppending();
    if (FIndexManager) FIndexManager->DeferEntries(expectedRecords);
}

void TABSTableData::BuildDeferredIndexEntries(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    // Appending is finished before the index build starts, as the entries are made from the
    // records just appended.
    if (FRecordManager) FRecordManager->StopAppending(SessionOf(cursor), true);
    if (FIndexManager) FIndexManager->BuildDeferredEntries(SessionOf(cursor));
}

void TABSTableData::StopDeferringIndexEntries() {
    TABSTableDataLock lock(this);
    // The counterpart without a build: appending ends with false instead of true, and the index
    // manager stops deferring without being asked for the entries.
    if (FRecordManager) FRecordManager->StopAppending(0, false);
    if (FIndexManager) FIndexManager->StopDeferringEntries();
}

void TABSTableData::RebuildTemporaryIndexes(int32_t sessionID) {
    if (!FIndexManager) return;
    const std::vector<TABSStorageCursor*> cursors = FCursorList; // a rebuild opens cursors of its own
    for (TABSStorageCursor* c : cursors) {
        // Cursors of other sessions are passed over, so a rollback in one session leaves their
        // temporary indexes alone.
        if (SessionOf(c) != sessionID) continue;
        bool changed = false;
        FIndexManager->SynchronizeTemporaryIndexes(sessionID, c, changed);
    }
}

bool TABSTableData::ReadRecordForKey(int32_t sessionID, const uint8_t* recordID, uint8_t* recordBuffer) {
    TABSNavigationInfo info;
    info.GetRecordMode = TABSGetRecordMode::grmCurrent;
    // The id is six bytes, a little-endian 32-bit number followed by a 16-bit one, read bytewise
    // at any alignment. For example 05 00 00 00 03 00 becomes {5, 3}.
    info.RecordID = TABSPageItemID{LoadLE<int32_t>(recordID), LoadLE<uint16_t>(recordID + 4)};
    info.RecordBuffer = recordBuffer;
    ReadRecord(sessionID, info);
    // Any result other than grrOK answers false, and the buffer should then not be used. A missing
    // record manager raises 10015 instead.
    return info.GetRecordResult == TABSGetRecordResult::grrOK;
}

void TABSTableData::ReadRecord(int32_t sessionID, TABSNavigationInfo& info) {
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    FRecordManager->GetRecordBuffer(sessionID, info);
}

void TABSTableData::ForEachRecord(TABSStorageCursor* cursor, std::span<const int32_t> fieldNos,
                                  const std::function<void(const uint8_t* recordBuffer, TABSPageItemID recordID)>& visit) {
    // A walk in physical order straight through the record manager, under the table's lock: no cursor
    // and no per-record locking. The page read last stays at hand for the records that follow on it
    // (any change to the records drops it), and only the fields the visitor reads are decoded.
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    const int32_t sessionID = SessionOf(cursor);
    const int32_t bufferSize = std::max(FRecordManager->RecordBufferSize(), 1);
    ABSMemPtr buffer = ABSAllocBuffer(bufferSize);
    // Since only the requested fields may be decoded, zeroing gives the rest of the buffer a
    // defined content.
    std::memset(buffer.get(), 0, static_cast<size_t>(bufferSize));
    TABSNavigationInfo info;
    info.GetRecordMode = TABSGetRecordMode::grmNext;
    info.IndexID = -1;
    info.RecordBuffer = buffer.get();
    // Makes the first step start at the beginning of the table; the flag is cleared after that
    // step so that the walk moves on from the record just read.
    info.FirstPosition = true;
    if (!fieldNos.empty()) {
        info.DecodeFieldNos = fieldNos.data();
        info.DecodeFieldCount = static_cast<int32_t>(fieldNos.size());
    }
    FRecordManager->HoldScanPages(true);
    // Runs on the early return, at the end of the loop and when visit throws, so the held pages
    // are released in each case.
    ScopeGuard releasePages([&] { FRecordManager->HoldScanPages(false); });
    // Every step reads one record; the record count bounds the walk even over a damaged chain.
    for (int64_t steps = 0; steps <= FRecordManager->RecordCount(); ++steps) {
        // With 3 records the loop allows 4 reads: three deliver a record and the fourth finds the
        // end and returns.
        ReadRecords(sessionID, info, FRecordManager->TableState(), nullptr);
        if (info.GetRecordResult != TABSGetRecordResult::grrOK) return;
        info.FirstPosition = info.LastPosition = false;
        // The same buffer is filled again on the next step, so a visitor that wants to keep a
        // record must copy it.
        visit(buffer.get(), info.RecordID);
    }
}

void TABSTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* recordBuffer) {
    // Leaves early for tables without BLOB fields, which spares them the pass over the field list.
    if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
        if (ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType)) ClearBLOBFieldInRecordBuffer(recordBuffer, i);
}

// Temporary indexes of the session may reflect changes that were taken back, so they are
// synchronized with the records again.
void TABSTableData::Rollback(int32_t sessionID) { RebuildTemporaryIndexes(sessionID); }

std::vector<int64_t> TABSTableData::TableLastAutoincValues() {
    TABSTableDataLock lock(this);
    if (!FFieldManager) RaiseABSError(20151, "Pointer is nil");
    // A copy, so clearing entries below leaves the manager's values intact. With last values 17
    // and 5, where only the first field is auto-increment, the answer is 17 and 0.
    std::vector<int64_t> values = FFieldManager->LastAutoIncValues();
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()) && i < defs.Count(); ++i)
        if (!ABSIsAutoincAdvancedFieldType(defs.GetFieldDef(i)->AdvancedFieldType)) values[static_cast<size_t>(i)] = 0;
    return values;
}

void TABSTableData::RaiseLastAutoincValue(TABSStorageCursor*, int32_t fieldNo, int64_t value) {
    TABSTableDataLock lock(this);
    if (!FFieldManager) RaiseABSError(20151, "Pointer is nil");
    FFieldManager->UpdateLastAutoinc(nullptr, fieldNo, value);
}

TABSBLOBDescriptor TABSTableData::NewBlobDescriptor(int32_t fieldNo) const {
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    // Checked before the definition is fetched, so valid numbers run from 0 to the field count
    // less one.
    if (fieldNo < 0 || fieldNo >= defs.Count()) RaiseABSError(30402, "Field #%d not found", fieldNo);
    const TABSFieldDef* def = defs.GetFieldDef(fieldNo);
    // A block size of 0 cannot divide a stream into blocks, so it is refused before a descriptor
    // is built.
    if (def->BLOBBlockSize == 0) RaiseABSError(20149, "Stream block size = 0 is not allowed");
    TABSBLOBDescriptor descriptor;
    descriptor.BlockSize = def->BLOBBlockSize;
    descriptor.StartPosition = 0;
    descriptor.CompressionAlgorithm = def->BLOBCompressionAlgorithm;
    descriptor.CompressionMode = def->BLOBCompressionMode;
    return descriptor;
}

} // namespace brimlow
