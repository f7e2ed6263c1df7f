// The local cursor: tables (create, delete, empty, rename), opening and closing, the field lists and
// record layout, table and table-data locks, indexes, distinct and filters.
#include "dbengine/query/ABSExpressionParse.h"
#include "dbengine/query/ABSKeptTables.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDiskEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "platform/core/Collation.h"
#include "platform/core/ScopeGuard.h"

#include <cassert>
#include <optional>

namespace brimlow {

namespace {
// Holds a database data's critical section for a scope.
class TDatabaseDataLock {
public:
    explicit TDatabaseDataLock(TABSDatabaseData* data) : FData(data) { FData->Lock(); }
    ~TDatabaseDataLock() { FData->Unlock(); }
    TDatabaseDataLock(const TDatabaseDataLock&) = delete;
    TDatabaseDataLock& operator=(const TDatabaseDataLock&) = delete;

private:
    TABSDatabaseData* FData;
};

String AsciiUpper(StringView s) {
    String r(s);
    for (char16_t& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return r;
}
} // namespace

TABSLocalCursor::TABSLocalCursor() = default;

TABSLocalCursor::~TABSLocalCursor() {
    try {
        CloseTable();
    } catch (...) { // leaving the table does not fail; a damaged buffer is reported elsewhere
    }
    FreeRecordBuffer(FOwnRecordBuffer);
}

TABSDatabaseData* TABSLocalCursor::SessionDatabaseData() {
    if (TABSDatabaseData* data = Session ? Session->LocalDatabaseData() : nullptr) FDatabaseData = data;
    if (!FDatabaseData) RaiseABSError(20151, "Pointer is nil");
    return FDatabaseData;
}

uint8_t TABSLocalCursor::TableKind() const {
    if (FKindOf != FTableData || FTableData == nullptr) { // reset wherever FTableData is set
        FKindOf = FTableData;
        FKind = FTableData && FTableData->IsDiskTableData()        ? kDiskTableKind
                : FTableData && FTableData->IsTemporaryTableData() ? kTemporaryTableKind
                                                                   : kOtherTableKind;
    }
    return FKind;
}

bool TABSLocalCursor::MultiUserDisk() const { return Session && Session->MultiUser && IsDiskTable(); }

// --- tables -----------------------------------------------------------------------------------------------

void TABSLocalCursor::CreateTable(const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                                  const TABSConstraintDefs& constraintDefs) {
    TABSDatabaseData* db = SessionDatabaseData();
    TDatabaseDataLock lock(db);
    CloseTable();
    ScopeGuard close(QuietAction([this] { CloseTable(); }));
    if (db->TableExists(TableName)) DeleteTable();
    const bool made = db->FindTableData(this) == nullptr;
    FTableData = db->FindOrCreateTableData(this);
    FKindOf = nullptr;
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    try {
        FTableData->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
    } catch (...) {
        // In the in-memory and temporary databases the table data is the table: one left without
        // its definitions would stand in the table list as a table that cannot be opened.
        if (made && !dynamic_cast<TABSDiskDatabaseData*>(db)) {
            TABSTableData* unfinished = FTableData;
            FTableData = nullptr;
            FKindOf = nullptr;
            QuietAction([db, unfinished] { db->FreeTableData(unfinished); })();
        }
        throw;
    }
}

void TABSLocalCursor::DeleteTable() {
    ABSReleaseKeptTablesOfThread(); // a kept INSERT target would hold the table open
    TABSDatabaseData* db = SessionDatabaseData();
    TDatabaseDataLock lock(db);
    CloseTable();
    ScopeGuard close(QuietAction([this] { CloseTable(); }));
    if (!db->TableExists(TableName)) RaiseABSError(20132, "Table '%s' not found", TableName);
    TABSTableData* table = db->FindOrCreateTableData(this);
    if (!table) RaiseABSError(10027, "Table not found, table name = %s", TableName);
    if (Session && table->FieldManager()) {
        const TABSFieldDefs& defs = table->FieldManager()->FieldDefs();
        for (int32_t i = 0; i < defs.Count(); ++i) Session->DeleteObject(defs.GetFieldDef(i)->ObjectID);
    }
    // Deleting frees the table data (it leaves the database's list): the cursor forgets it first.
    FTableData = nullptr;
    FKindOf = nullptr;
    table->DeleteTable(this, false);
}

void TABSLocalCursor::EmptyTable() {
    ABSReleaseKeptTablesOfThread();
    TABSDatabaseData* db = SessionDatabaseData();
    TDatabaseDataLock lock(db);
    CloseTable();
    ScopeGuard close(QuietAction([this] { CloseTable(); }));
    if (!db->TableExists(TableName)) RaiseABSError(20133, "Table '%s' not found", TableName);
    TABSTableData* table = db->FindOrCreateTableData(this);
    if (!table) RaiseABSError(10073, "Table not found, table name = %s", TableName);
    table->EmptyTable(this);
}

void TABSLocalCursor::RenameTable(StringView newTableName) {
    ABSReleaseKeptTablesOfThread();
    TABSDatabaseData* db = SessionDatabaseData();
    TDatabaseDataLock lock(db);
    CloseTable();
    ScopeGuard close(QuietAction([this] { CloseTable(); }));
    if (!db->TableExists(TableName)) RaiseABSError(20134, "Table '%s' not found", TableName);
    if (AsciiUpper(newTableName) != AsciiUpper(TableName) && db->TableExists(newTableName))
        RaiseABSError(30451, "Table %s already exists", String(newTableName));
    if (newTableName == TableName) RaiseABSError(30452, "Cannot rename table '%s' into itself", String(newTableName));
    TABSTableData* table = db->FindOrCreateTableData(this);
    if (!table) RaiseABSError(10151, "Table not found, table name = %s", TableName);
    table->RenameTable(newTableName, this);
    TableName = String(newTableName);
}

// --- opening ----------------------------------------------------------------------------------------------

void TABSLocalCursor::SetRecordLayout() {
    const int32_t n = FieldDefs.Count();
    FFieldValuesOffset = n > 0 ? FieldDefs.GetFieldDef(0)->MemoryOffset : 0;
    FBookmarkOffset = n > 0 ? FieldDefs.GetFieldDef(n - 1)->MemoryOffset + FieldDefs.GetFieldDef(n - 1)->MemoryDataSize : 0;
    FKeyOffset = FBookmarkOffset;
    FKeyBufferSize = FBookmarkOffset + kABSBookmarkSize;
    FRecordSize = FBookmarkOffset + kABSBookmarkSize + 1;
    FRecordBufferSize = FRecordSize;
    FCalculatedFieldsOffset = FRecordSize;
}

void TABSLocalCursor::InternalInitFieldDefs() {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    const TABSBaseFieldManager& fieldManager = *FTableData->FieldManager();
    const TABSFieldDefs& tableFields = fieldManager.FieldDefs();
    const uint64_t fieldsVersion = fieldManager.DefinitionsVersion();
    const TABSBaseConstraintManager* cm = FTableData->ConstraintManager();
    // A cursor asked again (opening a query asks its result cursor two or three times) whose lists are
    // all at the managers' current versions has them as the steps below would leave them: only the
    // record layout figures, which an open may change (the calculated fields' room), are set again.
    const bool listsCurrent = FFieldDefsVersion == fieldsVersion && FieldDefs.Count() > 0 &&
                              FieldDefs.Count() == tableFields.Count() &&
                              (FSettingProjection ||
                               (FVisibleDefsVersion == fieldsVersion && VisibleFieldDefs.Count() == tableFields.Count())) &&
                              cm && FConstraintDefs && FConstraintDefsVersion == cm->DefinitionsVersion();
    if (listsCurrent) {
        SetRecordLayout();
        return;
    }
    // Opening a query initialises the same cursor's definitions several times over, and each query
    // opens a new cursor on its tables: a copy that still matches the table's, this cursor's own or
    // the lists the table kept from its last cursor, is kept instead of being made again. A copy
    // found equal at the field manager's current definitions version is equal still.
    FTableData->TakeCursorDefs(FieldDefs, FFieldDefsVersion, FSettingProjection ? nullptr : &VisibleFieldDefs,
                               &FVisibleDefsVersion, cm ? &FConstraintDefs : nullptr, FConstraintDefsVersion);
    bool current = FieldDefs.Count() == tableFields.Count();
    if (FFieldDefsVersion != fieldsVersion)
        for (int32_t i = 0; current && i < tableFields.Count(); ++i)
            current = FieldDefs.GetFieldDef(i)->SameAsCopyOf(*tableFields.GetFieldDef(i));
    if (!current) {
        FieldDefs.Clear();
        FieldDefs.Assign(tableFields);
        FieldDefs.RecalcFieldOffsets();
    }
    FFieldDefsVersion = fieldsVersion;
    SetRecordLayout();
    if (!FSettingProjection) {
        bool visibleCurrent = VisibleFieldDefs.Count() == tableFields.Count();
        if (FVisibleDefsVersion != fieldsVersion)
            for (int32_t i = 0; visibleCurrent && i < tableFields.Count(); ++i)
                visibleCurrent = VisibleFieldDefs.GetFieldDef(i)->SameAsCopyOf(*tableFields.GetFieldDef(i), i);
        if (!visibleCurrent) {
            // FieldDefs is a copy of tableFields: their names were checked when it was made.
            VisibleFieldDefs.AssignDistinctNames(tableFields);
            for (int32_t i = 0; i < VisibleFieldDefs.Count(); ++i) VisibleFieldDefs.GetFieldDef(i)->FieldNoReference = i;
        }
        FVisibleDefsVersion = fieldsVersion;
    }
    if (!cm) {
        FConstraintDefs = std::make_unique<TABSConstraintDefs>();
        FConstraintDefsVersion = 0;
        return;
    }
    if (!FConstraintDefs || FConstraintDefsVersion != cm->DefinitionsVersion()) {
        FConstraintDefs = std::make_unique<TABSConstraintDefs>();
        FConstraintDefs->Assign(cm->ConstraintDefs());
        FConstraintDefsVersion = cm->DefinitionsVersion();
    }
}

void TABSLocalCursor::FinishOpen() {
    FirstPosition = true;
    LastPosition = false;
    // The copy of the index definitions the table's last cursor left serves while they are unchanged
    // (both opens hold the table's database lock, which is the table data's).
    FIndexDefs.reset();
    FIndexDefsVersion = 0;
    const TABSBaseIndexManager* im = FTableData->IndexManager();
    if (im) FTableData->TakeCursorIndexDefsLocked(FIndexDefs, FIndexDefsVersion);
    if (!FIndexDefs || !im || FIndexDefsVersion != im->DefinitionsVersion()) {
        FIndexDefs = std::make_unique<TABSIndexDefs>();
        FIndexDefsVersion = 0;
        if (im) {
            FIndexDefs->Assign(im->IndexDefs());
            FIndexDefsVersion = im->DefinitionsVersion();
        }
    }
    FBLOBStreams.emplace();
    FIsOpen = true;
}

void TABSLocalCursor::OpenTableByFieldDefs(const TABSFieldDefs& fieldDefs, const TABSIndexDefs& indexDefs,
                                           const TABSConstraintDefs& constraintDefs) {
    if (FIsOpen && FTableData) return;
    if (Exclusive) ABSReleaseKeptTablesOfThread();
    TABSDatabaseData* db = SessionDatabaseData();
    TDatabaseDataLock lock(db);
    TABSTableData* table = db->FindTableDataLocked(this);
    bool created = false;
    if (!table) {
        if (dynamic_cast<TABSDiskDatabaseData*>(db)) {
            table = db->CreateTableData(this);
        } else if (FIsDesignMode) {
            created = true;
            // A table of the same columns dropped earlier serves, emptied, where the database kept one.
            table = db->TakeSpareTableData(this, fieldDefs, indexDefs, constraintDefs);
            if (!table) {
                table = db->CreateTableData(this);
                try {
                    table->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
                } catch (...) {
                    db->FreeTableData(table);
                    throw;
                }
            }
        } else {
            RaiseABSError(10028, "Table not found, table name = %s", TableName);
        }
    }
    assert(table->DatabaseData() == db); // FinishOpen relies on holding the table data's lock
    table->SetIsRepairing(FIsRepairing);
    try {
        table->OpenTableLocked(this);
    } catch (...) {
        // A design-mode table made here that no cursor holds goes again.
        if (created && table->CursorList().empty()) db->FreeTableData(table);
        throw;
    }
    FTableData = table;
    FKindOf = nullptr;
    FRecordBitmap.emplace(FTableData);
    FinishOpen();
}

void TABSLocalCursor::OpenTable(TABSTableData* tableData) {
    CloseTable();
    if (Exclusive) ABSReleaseKeptTablesOfThread();
    FDatabaseData = tableData->DatabaseData();
    TDatabaseDataLock lock(FDatabaseData);
    tableData->OpenTableLocked(this);
    FTableData = tableData;
    FKindOf = nullptr;
    FinishOpen();
    InternalInitFieldDefs();
    FRecordBitmap.emplace(FTableData);
    FreeRecordBuffer(FOwnRecordBuffer);
    FOwnRecordBuffer = AllocateRecordBuffer();
    FCurrentRecordBuffer = FOwnRecordBuffer;
    FIndexID = -1;
    CurrentRecordID = TABSPageItemID{0, 0};
}

void TABSLocalCursor::ReleaseVisibleFieldDefs() {
    // A list of all the fields (as InternalInitFieldDefs makes it) serves the table's next cursor.
    if (FTableData && !IsTemporaryTable() && VisibleFieldDefs.Count() == FieldDefs.Count())
        FTableData->KeepCursorFieldDefs(nullptr, 0, &VisibleFieldDefs, FVisibleDefsVersion);
    VisibleFieldDefs.Clear();
    FVisibleDefsVersion = 0;
}

void TABSLocalCursor::CloseTable() {
    // The database data is reached through the open table only: without one it may be gone already.
    std::optional<TDatabaseDataLock> lock;
    if (FTableData) {
        lock.emplace(FTableData->DatabaseData());
        // The next cursor on a table in a file or in memory takes the definition lists over
        // (InternalInitFieldDefs): the visible list only when it shows every field, not a projection.
        // So does the next cursor of a temporary table that goes with this one and is kept as a spare
        // of its columns.
        if (!IsTemporaryTable() || FIsDesignMode) {
            const bool full = !FSettingProjection && VisibleFieldDefs.Count() == FieldDefs.Count();
            FTableData->KeepCursorDefsLocked(&FieldDefs, FFieldDefsVersion, full ? &VisibleFieldDefs : nullptr,
                                             full ? FVisibleDefsVersion : 0, FConstraintDefs, FConstraintDefsVersion,
                                             FIndexDefs, FIndexDefsVersion);
        }
        TABSTableData* t = FTableData;
        FTableData = nullptr;
        FKindOf = nullptr;
        // The streams write nothing back once the table is gone: they are dropped first.
        if (FBLOBStreams) FBLOBStreams->clear();
        t->CloseTableLocked(this);
        // A design-mode cursor's table in MEMORY or TEMP goes with its last cursor; a table in a file
        // frees its managers after its last cursor by itself.
        if (FIsDesignMode && !dynamic_cast<TABSDiskTableData*>(t)) t->DeleteTable(this, true);
    }
    FRecordBitmap.reset();
    FKeptScanPlan.reset();
    FFilterExpression.reset();
    FieldDefs.Clear();
    if (!FSettingProjection) VisibleFieldDefs.Clear();
    FIndexDefs.reset();
    FBLOBStreams.reset();
    FConstraintDefs.reset();
    FFieldDefsVersion = FVisibleDefsVersion = FConstraintDefsVersion = FIndexDefsVersion = 0;
    if (FCurrentRecordBuffer == FOwnRecordBuffer) FCurrentRecordBuffer = nullptr;
    FreeRecordBuffer(FOwnRecordBuffer);
}

// --- locks ------------------------------------------------------------------------------------------------

void TABSLocalCursor::LockTableData() {
    if (!FTableData) RaiseABSError(10260, "Nil pointer occured");
    FTableData->Lock();
}

void TABSLocalCursor::UnlockTableData() {
    if (!FTableData) RaiseABSError(10261, "Nil pointer occured");
    FTableData->Unlock();
}

bool TABSLocalCursor::LockTable(TABSLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) {
    if (lockType == TABSLockType::ltX) ABSReleaseKeptTablesOfThread(); // see DeleteTable
    if (!FTableData) RaiseABSError(20221, "Pointer is nil");
    if (!FTableData->IsDiskTableData()) return true;
    auto* disk = static_cast<TABSDiskTableData*>(FTableData);
    return disk->LockTable(Session ? Session->SessionID : -1, lockType, tryCount, delay, allowXIRWAfterSIRW);
}

bool TABSLocalCursor::UnlockTable(TABSLockType lockType, bool ignoreIfNoLock) {
    if (!FTableData) RaiseABSError(20222, "Pointer is nil");
    if (!FTableData->IsDiskTableData()) return true;
    auto* disk = static_cast<TABSDiskTableData*>(FTableData);
    return disk->UnlockTable(Session ? Session->SessionID : -1, lockType, ignoreIfNoLock);
}

bool TABSLocalCursor::LockTableForChange(bool& hasXIRW, bool retry) {
    hasXIRW = true;
    if (!FTableData) RaiseABSError(20221, "Pointer is nil");
    if (!FTableData->IsDiskTableData()) return true;
    auto* disk = static_cast<TABSDiskTableData*>(FTableData);
    return disk->LockTableForChange(Session ? Session->SessionID : -1, hasXIRW, retry);
}

// --- fields and indexes -----------------------------------------------------------------------------------

void TABSLocalCursor::RenameField(StringView fieldName, StringView newFieldName) {
    ABSReleaseKeptTablesOfThread();
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    FTableData->RenameField(fieldName, newFieldName);
}

TABSIndexDefs& TABSLocalCursor::GetIndexDefs() {
    if (FIndexDefs && FTableData && FTableData->IndexManager()) FIndexDefs->Assign(FTableData->IndexManager()->IndexDefs());
    // The caller may change the copy: it is no longer known to equal the table's.
    FIndexDefsVersion = 0;
    return TABSCursor::GetIndexDefs();
}

namespace {
void ReassignDefinitions(TABSLocalCursor& c) {
    TABSTableData* t = c.TableData();
    // The cursor keeps the version of its copy before the change, older than the manager's now: a later
    // cursor handed this copy copies the definitions anew.
    if (c.FIndexDefs && t->IndexManager()) c.FIndexDefs->Assign(t->IndexManager()->IndexDefs());
    if (c.FConstraintDefs && t->ConstraintManager()) c.FConstraintDefs->Assign(t->ConstraintManager()->ConstraintDefs());
}

// Names of visible fields that are no physical field become the names of the fields they show.
void TranslateVisibleNames(const TABSLocalCursor& c, TABSStringList& fieldNames) {
    for (String& name : fieldNames) {
        if (c.FieldDefs.GetFieldDefByName(name)) continue;
        if (const TABSFieldDef* visible = c.VisibleFieldDefs.GetFieldDefByName(name)) {
            const int32_t physical = visible->FieldNoReference;
            if (physical >= 0 && physical < c.FieldDefs.Count()) name = c.FieldDefs.GetFieldDef(physical)->Name;
        }
    }
}
} // namespace

void TABSLocalCursor::AddIndex(TABSIndexDef& indexDef) {
    ABSReleaseKeptTablesOfThread();
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    if (GetIndexDefs().GetIndexDefByName(indexDef.Name))
        RaiseABSError(20022, "Cannot create index '%s'. Index already exists", indexDef.Name);
    FTableData->AddIndex(indexDef, this);
    ReassignDefinitions(*this);
}

void TABSLocalCursor::DeleteIndex(StringView name) {
    ABSReleaseKeptTablesOfThread();
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    const TABSIndexDef* def = GetIndexDefs().GetIndexDefByName(name);
    if (!def) RaiseABSError(20021, "Cannot delete index '%s'. Index not found", String(name));
    FTableData->DeleteIndex(def->ObjectID, this);
    ReassignDefinitions(*this);
}

void TABSLocalCursor::DeleteAllIndexes() {
    ABSReleaseKeptTablesOfThread();
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    FTableData->DeleteAllIndexes(this);
    ReassignDefinitions(*this);
}

String TABSLocalCursor::FindOrCreateIndex(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                          const TABSStringList& caseSensitivityList, bool& isCreated) {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    TranslateVisibleNames(*this, fieldNames);
    String name = FTableData->FindOrCreateIndex(this, fieldNames, ascDescList, caseSensitivityList, isCreated);
    GetIndexDefs();
    return name;
}

bool TABSLocalCursor::IndexExists(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                  const TABSStringList& caseSensitivityList) {
    if (!FTableData) RaiseABSError(20151, "Pointer is nil");
    TranslateVisibleNames(*this, fieldNames);
    return FTableData->IndexExists(this, fieldNames, ascDescList, caseSensitivityList);
}

void TABSLocalCursor::ApplyDistinct(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                    const TABSStringList& caseSensitivityList) {
    LockTableData();
    ScopeGuard unlock([this] { UnlockTableData(); });
    bool isCreated = false;
    FBuildingDistinctIndex = true;
    ScopeGuard built([this] { FBuildingDistinctIndex = false; });
    SetIndexName(FindOrCreateIndex(fieldNames, ascDescList, caseSensitivityList, isCreated));
    FDistinctFieldCount = static_cast<int32_t>(fieldNames.size());
    DisableRecordBitmap();
}

void TABSLocalCursor::ActivateFilters(StringView filterText, bool caseInsensitive, bool partialKey) {
    FFilterExpression.reset();
    const auto& parse = ABSExpressionParsers().ParseForFilter;
    if (!parse) RaiseABSError(20309, "Not implemented yet");
    FFilterExpression = parse(this, filterText, caseInsensitive, partialKey);
    DisableRecordBitmap();
}

void TABSLocalCursor::DeactivateFilters() {
    FFilterExpression.reset();
    DisableRecordBitmap();
}

} // namespace brimlow
