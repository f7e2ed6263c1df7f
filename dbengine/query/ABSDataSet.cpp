#include "dbengine/query/ABSDataSet.h"

#include <cstring>
#include <utility>

#include "dbengine/query/ABSBLOBStream.h"
#include "dbengine/storage/ABSDateTime.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "platform/core/Collation.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

void CheckEngineError(int32_t errorCode, StringView errorMessage) {
    if (errorCode != 0) throw EABSEngineError(errorCode, errorMessage);
}

void CheckEngineError(const TABSCursor& cursor) {
    if (cursor.ErrorCode != 0)
        throw EABSEngineError(cursor.ErrorCode, cursor.ErrorMessage, cursor.ErrorCode == -8 ? cursor.ErrorCause : nullptr);
}

void RaiseEngineError(int32_t errorCode, StringView errorMessage) { throw EABSEngineError(errorCode, errorMessage); }

namespace {
[[noreturn]] void NilPointer(int32_t code) { RaiseABSError(code, "Nil pointer occured"); }
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
} // namespace

TABSDataSet::TABSDataSet(TComponent* owner) : TDataSet(owner) {
    FIndexDefs.OnUpdate = [this] { UpdateIndexDefs(); };
    FFieldDefs.OnUpdate = [this] { UpdateFieldDefs(); };
}

void TABSDataSet::UpdateFieldDefs() {
    // Definitions that may be taken again stay for InternalInitFieldDefs to compare; it clears them
    // itself where they differ.
    if (!FHandle || !FAdvFieldDefsKept) FFieldDefs.Clear();
    InitFieldDefs();
    FFieldDefs.Updated = true;
}

TABSDataSet::~TABSDataSet() {
    Destroying();
    try {
        SetActive(false);
    } catch (...) { // the base destructor closes whatever is left
    }
    FreeOwnBuffer(FEditRecordBuffer);
    FreeOwnBuffer(FSpareEditBuffer);
    FreeSpareRecordBuffers();
}

// --- binding ---------------------------------------------------------------------------------------------------

void TABSDataSet::SetDatabaseName(StringView value) {
    if (ComponentState().Contains(TComponentStateFlag::csLoading)) {
        FDatabaseName = String(value);
        FInMemory = AnsiSameText(FDatabaseName, u"MEMORY");
        FFoundGeneration = 0;
        return;
    }
    if (FDatabaseName == value) return;
    CheckInactive();
    if (FDatabase) DatabaseError(u"Cannot perform this operation on an open database", this);
    FDatabaseName = String(value);
    FInMemory = AnsiSameText(FDatabaseName, u"MEMORY");
    FFoundGeneration = 0;
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TABSDataSet::SetSessionName(StringView value) {
    CheckInactive();
    FSessionName = String(value);
    FFoundGeneration = 0;
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TABSDataSet::SetInMemory(bool value) {
    CheckInactive();
    FInMemory = value;
    if (value) FDatabaseName = u"MEMORY";
    FFoundGeneration = 0;
}

TABSSession* TABSDataSet::DBSession() const {
    if (FDatabase && FDatabase->Session()) return FDatabase->Session();
    if (!Sessions()) return nullptr;
    if (TABSSession* s = Sessions()->FindSession(FSessionName)) return s;
    return Sessions()->DefaultSession();
}

TABSDatabase* TABSDataSet::OpenDatabase() {
    if (!Sessions()) RaiseABSError(20002, "Invalid session name '%s'", FSessionName);
    // A dataset opened again mostly finds the same database: the last answer holds while nothing that
    // could change it happened since.
    if (FFoundGeneration != 0)
        if (TABSDatabase* db = TABSSession::OpenFoundDatabase(FFoundSession, FFoundDatabase, FFoundGeneration))
            return db;
    FFoundGeneration = 0;
    // Read before the lookup: a change while it runs leaves the answer unkept.
    const uint64_t generation = ABSDatabaseLookupGeneration();
    TABSSession* session = Sessions()->GetSession(FSessionName);
    TABSDatabase* db = session->OpenDatabase(FDatabaseName);
    FFoundSession = session;
    FFoundDatabase = db;
    FFoundGeneration = generation;
    return db;
}

void TABSDataSet::CloseDatabase(TABSDatabase* database) {
    if (database && database->Session()) database->Session()->CloseDatabase(database);
}

void TABSDataSet::GetDatabaseNameList(std::vector<String>& list) {
    list.clear();
    if (TABSSession* s = DBSession())
        for (int32_t i = 0; i < s->DatabaseCount(); ++i) list.push_back(s->Databases(i)->DatabaseName());
}

void TABSDataSet::SetDBFlag(int32_t flag, bool value) {
    const uint16_t bit = static_cast<uint16_t>(1u << flag);
    if (value && !(FDBFlags & bit)) {
        if (FDBFlags == 0) {
            FDatabase = OpenDatabase();
            FDatabase->AddDataSet(this);
        }
        FDBFlags |= bit;
    } else if (!value && (FDBFlags & bit)) {
        FDBFlags &= static_cast<uint16_t>(~bit);
        if (FDBFlags == 0 && FDatabase) {
            TABSDatabase* db = FDatabase;
            FDatabase = nullptr;
            db->RemoveDataSet(this);
            TABSSession* s = db->Session();
            if (s) {
                s->LockSession();
                ScopeGuard unlock([s] { s->UnlockSession(); });
                CloseDatabase(db);
            }
        }
    }
}

// --- opening and closing ----------------------------------------------------------------------------------

void TABSDataSet::SetActive(bool value) {
    if (FHandleOnly) {
        FHandleOnly = false;
        // Opening takes the cursor over (a failed open frees it) with the index definitions an open
        // reads; closing frees it here.
        if (value) UpdateIndexDefs();
        if (!value) {
            ScopeGuard release([this] { SetDBFlag(0, false); });
            DestroyHandle();
            return;
        }
    }
    if (!value && Active() && (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert))
        InternalCancel();
    TDataSet::SetActive(value);
}

void TABSDataSet::OpenHandle() {
    if (Active() || FHandle) return;
    if (FDatabaseName.empty()) DatabaseError(u"DatabaseName property is blank", this);
    SetDBFlag(0, true);
    try {
        FOpeningHandleOnly = true;
        ScopeGuard opened([this] { FOpeningHandleOnly = false; });
        FHandle = CreateHandle();
        if (!FHandle) RaiseABSError(20001, "Error creating table handle");
        // The cursor's definitions and record layout, as an open would make them (copying the
        // table's definitions refuses duplicate names).
        FHandle->InternalInitFieldDefs();
    } catch (...) {
        if (FHandle) DestroyHandle();
        SetDBFlag(0, false);
        throw;
    }
    FHandleOnly = true;
}

void TABSDataSet::OpenCursor(bool infoQuery) {
    if (FDatabaseName.empty()) DatabaseError(u"DatabaseName property is blank", this);
    SetDBFlag(0, true);
    if (!FHandle) FHandle = CreateHandle();
    if (!FHandle) RaiseABSError(20001, "Error creating table handle");
    TDataSet::OpenCursor(infoQuery);
}

void TABSDataSet::InternalInitFieldDefs() {
    // The stamp serves one open of default fields; any other making of the definitions ends it.
    const bool stamped = std::exchange(FStamp.Valid, false);
    const bool openingDefaultFields = std::exchange(FOpeningDefaultFields, false);
    FStructureAsStamped = false;
    if (!FHandle) {
        FFieldDefs.Clear();
        FAdvFieldDefsKept = false;
        return;
    }
    try {
        FHandle->InternalInitFieldDefs();
    } catch (...) {
        FFieldDefs.Clear();
        FAdvFieldDefsKept = false;
        throw;
    }
    const TABSConstraintDefs empty;
    const TABSConstraintDefs& constraints = FHandle->FConstraintDefs ? *FHandle->FConstraintDefs : empty;
    // A query run again mostly gets the same structure: where both lists of the last open still are
    // exactly what would be made now, they are taken again. Their names are those of the last open,
    // which were checked to differ. The cursor may show that it is the structure of the stamp, which
    // spares comparing them.
    const bool asStamped = stamped && openingDefaultFields && SameStructureAsStamp();
    if (asStamped || (FAdvFieldDefsKept && ABSFieldDefsConvertedAs(FHandle->VisibleFieldDefs, FHandle->FieldDefs,
                                                                   constraints, FFieldDefs, FRestructureFieldDefs))) {
        FABSFieldDefs.Clear();
        FAdvFieldDefs.Clear();
        FAdvFieldDefs.Swap(FRestructureFieldDefs);
        TakeRestructureFieldDefsLater();
        FFieldDefs.Updated = true;
        FStructureAsStamped = asStamped;
        return;
    }
    FAdvFieldDefsKept = false;
    FFieldDefs.Clear();
    // The visible fields' names must differ; the cursor keeps the definitions themselves (the
    // dataset's own copy is made only where it creates a table from them).
    FHandle->VisibleFieldDefs.CheckUniqueNames();
    FABSFieldDefs.Clear();
    ABSFieldDefsToFieldDefs(FHandle->VisibleFieldDefs, constraints, FFieldDefs);
    FRestructureFieldDefsPending = false; // replaced below
    ABSFieldDefsToAdvFieldDefs(FHandle->VisibleFieldDefs, FHandle->FieldDefs, constraints, FAdvFieldDefs);
    TakeRestructureFieldDefsLater();
    FFieldDefs.Updated = true;
}

bool TABSDataSet::SameStructureAsStamp() const {
    // The definitions, the default fields and their reads are the stamp's when nothing changed them
    // since (see TStructureStamp).
    if (!FAdvFieldDefsKept || FFieldDefsHandedOut || FFieldDefs.Changes() != FStamp.DefsChanges) return false;
    // The cursor's: the same table definitions (a version no other table or state of the table has),
    // its visible list made at them, the same constraints, and the same columns under the same names.
    const uint64_t version = FHandle->FieldDefsVersion();
    const uint64_t constraints = FHandle->ConstraintDefsVersion();
    if (version == 0 || version != FStamp.FieldsVersion || FHandle->VisibleDefsVersion() != version ||
        constraints == 0 || constraints != FStamp.ConstraintsVersion)
        return false;
    const TABSFieldDefs& visible = FHandle->VisibleFieldDefs;
    const int32_t n = visible.Count();
    if (n != FFieldDefs.Count() || static_cast<size_t>(n) != FStamp.Columns.size()) return false;
    // All the table's fields at the stamp's version then and now: the same list. A projection may
    // differ at the same version (other columns, aliases): its columns and names are compared.
    if (FStamp.AllFields && FHandle->VisibleDefsListAllFields()) return true;
    for (int32_t i = 0; i < n; ++i) {
        const TABSFieldDef* v = visible.GetFieldDef(i);
        if (v->FieldNoReference != FStamp.Columns[static_cast<size_t>(i)] || !SameCodeUnits(v->Name, FFieldDefs.Items(i)->Name))
            return false;
    }
    return true;
}

void TABSDataSet::StampStructure() {
    FStamp.Valid = false;
    if (!FDefaultFields || !FHandle) return;
    const uint64_t version = FHandle->FieldDefsVersion();
    const uint64_t constraints = FHandle->ConstraintDefsVersion();
    const TABSFieldDefs& visible = FHandle->VisibleFieldDefs;
    const int32_t n = visible.Count();
    if (version == 0 || FHandle->VisibleDefsVersion() != version || constraints == 0 || n != FFieldDefs.Count() ||
        n != FFields.Count() || FFieldReads.size() != static_cast<size_t>(n))
        return;
    FStamp.FieldsVersion = version;
    FStamp.ConstraintsVersion = constraints;
    FStamp.Columns.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) FStamp.Columns[static_cast<size_t>(i)] = visible.GetFieldDef(i)->FieldNoReference;
    FStamp.DefsChanges = FFieldDefs.Changes();
    FStamp.AllFields = FHandle->VisibleDefsListAllFields();
    FStamp.Valid = true;
}

void TABSDataSet::RefreshFieldsFromCursor() {
    if (!Active() || !FHandle) return;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    InternalInitFieldDefs();
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i)
        if (FFieldDefs.Items(i)->DataType == TFieldType::ftGuid) FFieldDefs.Items(i)->Size = 38;
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetFieldReadFills();
    ClearBuffers();
}

void TABSDataSet::InternalOpen() {
    if (!FHandle) return;
    SetBookmarkSize(kABSBookmarkSize + 1);
    FFieldDefs.Updated = false;
    FOpeningDefaultFields = FDefaultFields;
    FFieldDefs.Update();
    FOpeningDefaultFields = false;
    const bool asStamped = std::exchange(FStructureAsStamped, false);
    GetIndexInfo();
    ReleaseEditBuffer();
    // The stamp's definitions have the size already.
    if (!asStamped)
        for (int32_t i = 0; i < FFieldDefs.Count(); ++i)
            if (std::as_const(FFieldDefs).Items(i)->DataType == TFieldType::ftGuid) FFieldDefs.Items(i)->Size = 38;
    // The definitions' names differ (the cursor's visible list is checked for that): the default
    // fields are bound to their own definitions without a search.
    if (FDefaultFields) {
        CreateFields();
        BindCreatedFields();
    } else {
        BindFields(true);
    }
    if (asStamped) TakeKeptFieldReads();
    else SetFieldReadFills();
    FHandle->Dataset = this;
    if (FCalcFieldsSize > 0) FHandle->FRecordBufferSize = FHandle->FRecordSize + FCalcFieldsSize;
    if (Filtered()) ActivateFilters();
    else DeactivateFilters();
    AllocKeyBuffers();
    (void)ResetCursorRange();
    PrepareCursor();
    // An open of the stamp's structure leaves it as it was.
    if (asStamped) FStamp.Valid = FFieldDefs.Changes() == FStamp.DefsChanges;
    else StampStructure();
}

void TABSDataSet::CloseCursor() {
    ScopeGuard release([this] {
        if (FHandle) DestroyHandle();
        SetDBFlag(0, false);
    });
    TDataSet::CloseCursor();
}

void TABSDataSet::InternalClose() {
    if (FHandle) {
        if (FHandle->FEditRecordBuffer == FEditRecordBuffer) FHandle->FEditRecordBuffer = nullptr;
        FreeOwnBuffer(FEditRecordBuffer);
        FreeOwnBuffer(FSpareEditBuffer);
        if (FEmptyRecordBuffer) {
            FHandle->ClearBLOBStreams(false);
            MemoryManager().FreeAndNillMem(FEmptyRecordBuffer);
        }
        FreeKeyBuffers();
    }
    BindFields(false);
    if (FDefaultFields) DestroyFields();
    // The restructure definitions keep the definitions of the open dataset: a copy still owed is
    // made by handing them over, as they are cleared here in any case.
    if (FRestructureFieldDefsPending) {
        FRestructureFieldDefsPending = false;
        FRestructureFieldDefs.Swap(FAdvFieldDefs);
        FAdvFieldDefsKept = true;
    }
    FAdvFieldDefs.Clear();
    FABSFieldDefs.Clear();
    FAdvIndexDefs.Clear();
    FABSIndexDefs.Clear();
    FIndexFieldCount = 0;
    FIndexFieldMap.clear();
    FKeySize = 0;
}

void TABSDataSet::DestroyHandle() {
    if (FHandle && !FExternalHandle) {
        FHandle->FSettingProjection = false;
        // The cursor's current buffer is one of the dataset's: the cursor goes back to its own first.
        FreeHandle(FHandle);
    }
    FHandle = nullptr;
    FExternalHandle = nullptr;
    // Kept for an open of the same structure (TakeKeptFieldReads).
    FKeptFieldReads.swap(FFieldReads);
    FFieldReads.clear();
    FFieldReadsCursor = nullptr;
}

// --- index information -------------------------------------------------------------------------------------

void TABSDataSet::GetIndexInfo() {
    FIndexFieldCount = 0;
    FIndexFieldMap.clear();
    FKeySize = 0;
    if (!FHandle || FHandle->IndexName.empty()) return;
    const TABSIndexDef* def = FHandle->GetIndexDefs().GetIndexDefByName(FHandle->IndexName);
    if (!def) RaiseABSError(10325, "Cannot find index %s", FHandle->IndexName);
    FIndexFieldCount = def->ColumnCount();
    for (int32_t i = 0; i < def->ColumnCount(); ++i) {
        const String& name = def->GetColumn(i).FieldName;
        for (int32_t f = 0; f < FHandle->VisibleFieldDefs.Count(); ++f) {
            const TABSFieldDef* fd = FHandle->VisibleFieldDefs.GetFieldDef(f);
            if (!AnsiSameText(fd->Name, name)) continue;
            FIndexFieldMap.push_back(static_cast<uint16_t>(f + 1));
            FKeySize += fd->MemoryDataSize;
            break;
        }
    }
}

void TABSDataSet::SwitchToIndex(StringView indexName) {
    (void)ResetCursorRange();
    UpdateCursorPos();
    FHandle->SetIndexName(indexName);
    FKeySize = 0;
    FIndexFieldCount = 0;
    GetIndexInfo();
}

bool TABSDataSet::ResetCursorRange() {
    if (!FHandle) NilPointer(10287);
    uint8_t* start = FKeyBuffers[kiCurRangeStart];
    uint8_t* end = FKeyBuffers[kiCurRangeEnd];
    const int32_t at = FHandle->FKeyOffset;
    const bool modified = (start && start[at] != 0) || (end && end[at] != 0);
    if (modified) {
        InitKeyBuffer(start);
        InitKeyBuffer(end);
    }
    FHandle->ResetRange();
    return modified;
}

bool TABSDataSet::IsIndexActive() const {
    if (!FHandle) NilPointer(10381);
    return FHandle->FIndexID != -1;
}

uint8_t* TABSDataSet::InitKeyBuffer(uint8_t* buffer) {
    if (!FHandle) NilPointer(10280);
    if (buffer) FHandle->InternalInitKeyBuffer(buffer);
    return buffer;
}

void TABSDataSet::AllocKeyBuffers() {
    if (!FHandle) NilPointer(10281);
    // Most datasets never search by key or set a range: each buffer is made at its first use
    // (KeyBufferAt). One that is there already starts empty again.
    for (uint8_t* b : FKeyBuffers)
        if (b) InitKeyBuffer(b);
}

uint8_t* TABSDataSet::KeyBufferAt(size_t index) {
    uint8_t*& b = FKeyBuffers.at(index);
    if (!b) {
        if (!FHandle) NilPointer(10281);
        b = FHandle->AllocateKeyRecordBuffer();
        InitKeyBuffer(b);
    }
    return b;
}

void TABSDataSet::FreeKeyBuffers() noexcept {
    for (uint8_t*& b : FKeyBuffers) {
        if (!b) continue;
        try {
            MemoryManager().FreeAndNillMem(b);
        } catch (...) { // a damaged guard word is reported by the memory manager's own checks
        }
        b = nullptr;
    }
    FKeyBuffer = nullptr;
}

bool TABSDataSet::GetIsIndexField(const TField* field) const {
    if (!field || field->FieldNo() <= 0) return false;
    for (uint16_t n : FIndexFieldMap)
        if (n == field->FieldNo()) return true;
    return false;
}

} // namespace brimlow
