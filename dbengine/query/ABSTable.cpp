/*
 * Works one table through a cursor: it picks the index, finds records by key, limits the view to a
 * range and follows a master record. MakeCursor builds the cursor, either as the dataset's handle
 * or as a short-lived one for reading definitions while a database flag is set. Key values are
 * first written to pending buffers; GotoKey and GotoNearest search with the lookup buffer, while
 * SetCursorRange copies the pending range to the buffers in force and hands those to the cursor.
 * Key work needs a handle, and filling a key switches the dataset to dsSetKey so that field
 * assignments land in FKeyBuffer.
 */
#include "dbengine/query/ABSTable.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include <sanitizer/asan_interface.h>

#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Collation.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
[[noreturn]] void NilPointer(int32_t code) { RaiseABSError(code, "Nil pointer occured"); }

// Shared table lock for the moment of a repositioning; a single-user database grants it at once.
class TShortSharedLock {
public:
    // A refused lock is only recorded: the repositioning goes on, and the destructor then has
    // nothing to release.
    explicit TShortSharedLock(TABSCursor* c) : FCursor(c) { FLocked = c->LockTable(TABSLockType::ltS, 900, 100, true); }
    ~TShortSharedLock() {
        if (!FLocked) return;
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program.
        try {
            (void)FCursor->UnlockTable(TABSLockType::ltS, false);
        } catch (...) { // the lock goes with the connection at worst
        }
    }
    // A copy would release the same lock a second time.
    TShortSharedLock(const TShortSharedLock&) = delete;
    TShortSharedLock& operator=(const TShortSharedLock&) = delete;

private:
    TABSCursor* FCursor;
    bool FLocked = false;
};
} // namespace

TABSTable::TABSTable(TComponent* owner) : TABSDataSet(owner) {
    // The link is a member of this table, so the captured pointer is valid for as long as the
    // callbacks are stored.
    FMasterLink.OnMasterChange = [this] { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TABSTable::~TABSTable() {
    Destroying();
    try {
        // Closing happens in this body because overrides such as FreeHandle are still reached
        // here; once the base destructors run, virtual calls no longer come to this class.
        SetActive(false);
    } catch (...) { // the base destructors close whatever is left
    }
}

void TABSTable::SetTableName(StringView value) {
    // While the component is loading, the name is stored as read, without the closed check or the
    // change event.
    if (ComponentState().Contains(TComponentStateFlag::csLoading)) {
        FTableName = String(value);
        return;
    }
    // Comes before the closed check, so setting the same name again is accepted on an open table.
    if (FTableName == value) return;
    CheckInactive();
    FTableName = String(value);
    // The definitions belong to the old name; the next UpdateIndexDefs reads them again.
    FIndexDefs.Updated = false;
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TABSTable::SetNewTemporaryName(StringView prefix) {
    CheckInactive();
    ABSGenerateTemporaryName(prefix, FTableName);
    FIndexDefs.Updated = false;
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TABSTable::SetTemporary(bool value) {
    CheckInactive();
    FTemporary = value;
    // Setting false leaves the database name as it is, so "TEMP" stays until another name is set.
    if (value) SetDatabaseName(u"TEMP");
}

// Characters with codes 0 to 32 count as blank, and a single one above 32 is enough to pass: a
// space followed by "a" is accepted at its second character.
void TABSTable::CheckTableName() const {
    // Blank: nothing but characters that trimming removes (no copy made for the check).
    for (const char16_t c : FTableName)
        if (static_cast<unsigned>(c) > ' ') return;
    DatabaseError(u"Missing TableName property", this);
}

void TABSTable::WithFlag(int32_t flag, const std::function<void()>& work) {
    SetDBFlag(flag, true);
    // Created after the flag is set, so if setting it raises, nothing is cleared and work does not
    // run.
    ScopeGuard clear([this, flag] { SetDBFlag(flag, false); });
    work();
}

bool TABSTable::Exists() {
    if (FDatabaseName.empty()) return false;
    // An attached database answers directly; only one opened below has to be closed again.
    if (FDatabase) return FDatabase->TableExists(FTableName);
    TABSDatabase* db = nullptr;
    try {
        db = OpenDatabase();
    } catch (const Exception&) {
        return false; // a database that cannot be opened has no tables
    }
    // Balances OpenDatabase even when TableExists raises; that error passes on, unlike a failure
    // to open.
    ScopeGuard close([this, db] { CloseDatabase(db); });
    return db->TableExists(FTableName);
}

// --- cursors ----------------------------------------------------------------------------------------------------

void TABSTable::TCursorRoomFree::operator()(void* room) const noexcept {
    // The allocator must get the memory back unpoisoned. No destructor is called here because
    // FreeHandle has already ended the object.
    ASAN_UNPOISON_MEMORY_REGION(room, sizeof(TABSLocalCursor));
    // The room came from a cursor made by new; the unsized form also builds where sized deallocation
    // is not on by default.
    ::operator delete(room);
}

void TABSTable::FreeHandle(TABSCursor* handle) {
    // Only a cursor of exactly the room's type (the handle is always one this table made).
    if (FCursorRoom || typeid(*handle) != typeid(TABSLocalCursor)) {
        // Also taken when a room is already kept, so one table holds at most one room.
        delete handle;
        return;
    }
    auto* cursor = static_cast<TABSLocalCursor*>(handle);
    cursor->~TABSLocalCursor(); // closes the table as delete would; never throws
    // Poisoned only after the destructor, which still works on this memory. From here on a stale
    // handle pointer is reported by the address checker.
    ASAN_POISON_MEMORY_REGION(static_cast<void*>(cursor), sizeof(TABSLocalCursor));
    FCursorRoom.reset(cursor);
}

std::unique_ptr<TABSCursor> TABSTable::MakeCursor(bool open, bool inRoom) {
    // The database must already be open: WithFlag sees to that for the short-lived cursors.
    if (!FDatabase || !FDatabase->Handle()) DatabaseError(u"Database is not open", this);
    std::unique_ptr<TABSLocalCursor> c;
    if (inRoom && FCursorRoom) {
        // A new cursor in the room, freed as one made by new is; the room stays kept if making fails.
        void* room = FCursorRoom.get();
        ASAN_UNPOISON_MEMORY_REGION(room, sizeof(TABSLocalCursor));
        try {
            // If the constructor throws, c stays empty and FCursorRoom still owns the memory. Once
            // it succeeds both point at the same block until the release below, so nothing that
            // can throw may be put between them.
            c.reset(new (room) TABSLocalCursor());
        } catch (...) {
            ASAN_POISON_MEMORY_REGION(room, sizeof(TABSLocalCursor));
            throw;
        }
        (void)FCursorRoom.release();
    } else {
        c = std::make_unique<TABSLocalCursor>();
    }
    // The settings have to be complete before OpenTableByFieldDefs, which opens the table with
    // them.
    c->Session = FDatabase->Handle();
    c->TableName = FTableName;
    c->Exclusive = FExclusive;
    c->FReadOnly = FReadOnly || FDatabase->ReadOnly();
    c->FInMemory = FInMemory;
    c->FTemporary = FTemporary;
    // An in-memory table does without temporary files whatever else is set. Otherwise the table's
    // own setting counts only in a temporary database; in any other, the database's setting
    // decides, so a table value of false gives true when the database says true.
    c->FDisableTempFiles = FInMemory || (FDatabase->Temporary() ? FDisableTempFiles : FDatabase->DisableTempFiles());
    c->FIsDesignMode = FHandleMakesTable;
    c->FIsRepairing = FIsRepairing;
    if (open) {
        c->OpenTableByFieldDefs(FABSFieldDefs, FABSIndexDefs, FABSConstraintDefs);
        // Takes over the flag as the cursor holds it after opening, which includes the database's
        // read-only state merged in above.
        FReadOnly = c->FReadOnly;
    }
    return c;
}

void TABSTable::OpenForRepair() {
    CheckTableName();
    WithFlag(11, [this] { // the flag holds the database open
        // MakeCursor copies this flag into the cursor; the guard resets it so that later cursors
        // open without repairing.
        FIsRepairing = true;
        ScopeGuard clear([this] { FIsRepairing = false; });
        (void)MakeCursor(true); // the cursor repairs while it opens and is freed at once
    });
}

TABSCursor* TABSTable::CreateHandle() {
    CheckTableName();
    FIndexDefs.Updated = false;
    // FHandle is set before the index work below because UpdateIndexDefs would otherwise open a
    // second cursor just to read the definitions. An external handle is used as it is; one made
    // here is given back through FreeHandle.
    FHandle = FExternalHandle ? FExternalHandle : MakeCursor(true, true).release();
    // The index definitions are read when they are asked for or the dataset opens.
    if (!FOpeningHandleOnly) UpdateIndexDefs();
    // A field list is resolved to an index name here. With no index chosen the name is empty and
    // the cursor keeps the index it opened with.
    const String name = ActualIndexName(FIndexName, FFieldsIndex);
    if (!name.empty()) FHandle->SetIndexName(name);
    return FHandle;
}

void TABSTable::InitFieldDefs() {
    if (FHandle) {
        TABSDataSet::InitFieldDefs();
        return;
    }
    WithFlag(4, [this] {
        CheckTableName();
        // Without a handle the definitions come from a cursor that lives only for this call, under
        // flag 4.
        std::unique_ptr<TABSCursor> c = MakeCursor(true);
        c->InternalInitFieldDefs();
        c->VisibleFieldDefs.CheckUniqueNames();
        // Cleared only now because MakeCursor passed these definitions to the cursor as it opened.
        FABSFieldDefs.Clear();
        // Stands in when the cursor has no constraint definitions, so the conversions below can
        // take a reference either way.
        const TABSConstraintDefs empty;
        const TABSConstraintDefs& constraints = c->FConstraintDefs ? *c->FConstraintDefs : empty;
        ABSFieldDefsToFieldDefs(c->VisibleFieldDefs, constraints, FFieldDefs);
        FRestructureFieldDefsPending = false; // replaced below
        ABSFieldDefsToAdvFieldDefs(c->VisibleFieldDefs, c->FieldDefs, constraints, FAdvFieldDefs);
        TakeRestructureFieldDefsLater();
    });
}

void TABSTable::UpdateIndexDefs() {
    if (FIndexDefs.Updated) return;
    WithFlag(5, [this] {
        // Owns the cursor when there is no handle; c merely points to whichever one is used.
        std::unique_ptr<TABSCursor> own;
        TABSCursor* c = FHandle;
        if (!c) {
            CheckTableName();
            own = MakeCursor(true);
            c = own.get();
        }
        ABSIndexDefsToAdvIndexDefs(c->GetIndexDefs(), FAdvIndexDefs);
        AdvIndexDefsToIndexDefs(FAdvIndexDefs, FIndexDefs);
        FRestructureIndexDefs.Assign(FAdvIndexDefs);
        // Set last, so a failure in the conversions leaves the definitions marked as out of date
        // and the next call reads them again.
        FIndexDefs.Updated = true;
    });
}

String TABSTable::ActualIndexName(StringView value, bool fieldsIndex) {
    if (value.empty()) return String();
    // Forces a fresh read, so an index made since the last one can be found. A plain index name is
    // returned unchecked; only a field list is looked up.
    FIndexDefs.Updated = false;
    UpdateIndexDefs();
    if (!fieldsIndex) return String(value);
    return FIndexDefs.FindIndexForFields(value)->Name;
}

void TABSTable::SetIndex(StringView name, bool fieldsIndex) {
    // A copy: the name may be the cursor's own, which switching the index replaces.
    const String value(name);
    if (Active()) CheckBrowseMode();
    if (FIndexName == value && FFieldsIndex == fieldsIndex) return;
    if (Active()) {
        SwitchToIndex(ActualIndexName(value, fieldsIndex));
        // The linked range was built for the columns of the old index and must be rebuilt for the
        // new one. SetCursorRange is enough, as the Resync at the end repositions the dataset.
        if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
            LinkRanges(FMasterLink.Fields());
            (void)SetCursorRange();
        }
    } else if (FHandle) {
        // A cursor without an open dataset (OpenHandle) follows at once; the dataset reads the
        // cursor's index when it opens.
        FHandle->SetIndexName(ActualIndexName(value, fieldsIndex));
    }
    // Stored after the switch, so an index that cannot be selected leaves the previous choice in
    // place.
    FIndexName = String(value);
    FFieldsIndex = fieldsIndex;
    if (Active()) Resync(TResyncMode());
}

void TABSTable::PrepareCursor() {
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        LinkRanges(FMasterLink.Fields());
        (void)SetCursorRange();
    }
}

namespace {
// A value as 8-bit text. A stored default is kept in its column's type, and a text made a BLOB value
// is in the 8-bit text form: its bytes up to the terminating zero.
AnsiString ValueText(const TABSVariant& v) {
    if (v.IsNull()) return AnsiString();
    if (v.IsBlobDataType()) {
        const auto* p = reinterpret_cast<const char*>(v.pData());
        // Bounded by the data size in case there is no terminating zero: four bytes "abc" plus
        // zero give "abc", four bytes "abcd" give all four.
        return AnsiString(p, strnlen(p, static_cast<size_t>(v.DataSize())));
    }
    return v.AsAnsiString();
}

// The default of a BLOB field as 8-bit text: its expression evaluated now, or the stored value when
// there is no expression or it cannot be evaluated.
AnsiString BlobDefaultText(const TABSFieldDef& def) {
    if (def.DefaultValueExpr) {
        try {
            // No result falls through to the stored default, while a result that holds null gives
            // an empty text.
            if (const TABSVariant* v = def.DefaultValueExpr->GetValue(true)) return ValueText(*v);
        } catch (const Exception&) { // the stored text stands in for a default that cannot be computed
        }
    }
    return ValueText(def.DefaultValue);
}
} // namespace

void TABSTable::DoOnNewRecord() {
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
        const std::vector<TField*>& master = FMasterLink.Fields();
        // Master fields pair with index columns by position, so the first linked field fills the
        // first index column. This runs before the base call, where the values can still be
        // replaced.
        for (size_t i = 0; i < master.size(); ++i) IndexField(static_cast<int32_t>(i))->Assign(*master[i]);
    }
    TABSDataSet::DoOnNewRecord();
    if (!FHandle) return;
    // BLOB defaults are written through streams (the cursor sets the scalar defaults itself). A value
    // the new-record event already gave the field is kept.
    for (int32_t i = 0; i < FHandle->VisibleFieldDefs.Count() && i < FFields.Count(); ++i) {
        const TABSFieldDef* d = FHandle->VisibleFieldDefs.GetFieldDef(i);
        if ((d->BaseFieldType != TABSBaseFieldType::bftBlob && d->BaseFieldType != TABSBaseFieldType::bftClob) ||
            d->DefaultValue.IsNull() || !FFields[i]->IsNull())
            continue;
        const AnsiString text = BlobDefaultText(*d);
        std::unique_ptr<TStream> s = CreateBlobStream(FFields[i], TBlobStreamMode::bmWrite);
        if (!text.empty()) s->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        s->Close();
    }
}

// --- keys and ranges ----------------------------------------------------------------------------------------------

void TABSTable::DoPost() {
    TABSDataSet::DoPost();
    // In key-edit state, Post and Cancel end the key edit: Post keeps the buffer and DoCancel puts
    // back the saved copy.
    if (State() == TDataSetState::dsSetKey) PostKeyBuffer(true);
}

void TABSTable::DoCancel() {
    TABSDataSet::DoCancel();
    if (State() == TDataSetState::dsSetKey) PostKeyBuffer(false);
}

void TABSTable::SetKeyBuffer(TABSKeyIndex index, bool clear) {
    if (!FHandle) NilPointer(10286);
    CheckBrowseMode();
    FKeyBuffer = KeyBufferAt(static_cast<size_t>(index));
    // Saved before the optional clearing, so a cancel brings back the previous key even after
    // SetKey.
    std::memcpy(KeyBufferAt(kiSave), FKeyBuffer, static_cast<size_t>(FHandle->FKeyBufferSize));
    if (clear) InitKeyBuffer(FKeyBuffer);
    SetState(TDataSetState::dsSetKey);
    // Carries over the header's first byte, so EditKey on a key already set, posted without
    // changes, still counts as modified.
    SetModified(FKeyBuffer[FHandle->FKeyOffset] != 0);
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TABSTable::PostKeyBuffer(bool commit) {
    if (!FHandle) NilPointer(10288);
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    if (commit) FKeyBuffer[FHandle->FKeyOffset] = Modified() ? 1 : 0;
    else std::memcpy(FKeyBuffer, KeyBufferAt(kiSave), static_cast<size_t>(FHandle->FKeyBufferSize));
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TABSTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TABSTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TABSTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TABSTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TABSTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TABSTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

String TABSTable::FindOrCreateIndex(TABSStringList& fieldNames, const TABSStringList& ascDescList,
                                    const TABSStringList& caseSensitivityList, bool& isCreated) {
    if (!FHandle) NilPointer(10311);
    return FHandle->FindOrCreateIndex(fieldNames, ascDescList, caseSensitivityList, isCreated);
}

TField* TABSTable::IndexField(int32_t position) {
    if (position < 0 || position >= FIndexFieldCount) DatabaseError(u"Field index out of range", this);
    // Positions count from 0 but the map holds field numbers from 1: a mapped number 3 is Items(2)
    // in the definitions.
    const int32_t fieldNo = FIndexFieldMap[static_cast<size_t>(position)];
    TField* f = FFields.FieldByNumber(fieldNo);
    if (!f) {
        const TFieldDef* d = fieldNo >= 1 && fieldNo <= FFieldDefs.Count() ? FFieldDefs.Items(fieldNo - 1) : nullptr;
        DatabaseErrorFmt(u"Cannot access index field '%s'", d ? d->Name : String(), this);
    }
    return f;
}

void TABSTable::SetKeyFields(TABSKeyIndex index, const std::vector<Variant>& values) {
    if (!FHandle) NilPointer(10289);
    if (FHandle->FIndexID == -1) DatabaseError(u"No index currently active", this);
    // In this state the field assignments below go to FKeyBuffer instead of the current record;
    // the guard restores the old state even when a value is refused.
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    ScopeGuard restore([this, saved] { RestoreState(saved); });
    FKeyBuffer = InitKeyBuffer(KeyBufferAt(static_cast<size_t>(index)));
    for (size_t i = 0; i < values.size(); ++i) IndexField(static_cast<int32_t>(i))->SetAsVariant(values[i]);
    // With the header at offset 40, two values store 1 at byte 40 and the count 2 in bytes 42 to
    // 45. An empty list stores 0, which the searches read as all index columns.
    StoreLE<int32_t>(FKeyBuffer + FHandle->FKeyOffset + 2, static_cast<int32_t>(values.size()));
    FKeyBuffer[FHandle->FKeyOffset] = values.empty() ? 0 : 1;
}

bool TABSTable::FindKey(const std::vector<Variant>& keyValues) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, keyValues);
    return GotoKey();
}

void TABSTable::FindNearest(const std::vector<Variant>& keyValues) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, keyValues);
    GotoNearest();
}

bool TABSTable::GotoKey() {
    if (!FHandle) NilPointer(10290);
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(this);
    CursorPosChanged();
    uint8_t* key = KeyBufferAt(kiLookup);
    const int32_t count = LoadLE<int32_t>(key + FHandle->FKeyOffset + 2);
    FHandle->FKeyBuffer = key;
    // On a three-column index a count of 1 compares the first column only, and a count of 0
    // compares all three.
    FHandle->FKeyFieldCount = count != 0 ? count : FIndexFieldCount;
    if (!FHandle->FindKey(TABSSearchCondition::scEqual)) return false;
    {
        // The inner block releases the lock before AfterScroll runs, so the event handler does not
        // hold it.
        TShortSharedLock lock(FHandle);
        Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
    }
    if (AfterScroll) AfterScroll(this);
    return true;
}

void TABSTable::GotoNearest() {
    if (!FHandle) NilPointer(10291);
    CheckBrowseMode();
    CursorPosChanged();
    uint8_t* key = KeyBufferAt(kiLookup);
    const int32_t count = LoadLE<int32_t>(key + FHandle->FKeyOffset + 2);
    FHandle->FKeyBuffer = key;
    FHandle->FKeyFieldCount = count != 0 ? count : FIndexFieldCount;
    // Over the keys 3, 5 and 8, a search for 5 stops at 5, or at 8 when exclusive. A search for 9
    // finds nothing and goes to the last record.
    const bool exclusive = key[FHandle->FKeyOffset + 1] != 0;
    TShortSharedLock lock(FHandle);
    if (!FHandle->FindKey(exclusive ? TABSSearchCondition::scGreater : TABSSearchCondition::scGreaterEqual)) {
        Last();
        return;
    }
    Resync(TResyncMode{TResyncModeFlag::rmCenter});
}

bool TABSTable::SetCursorRange() {
    if (!FHandle) NilPointer(10296);
    const size_t size = static_cast<size_t>(FHandle->FKeyBufferSize);
    for (TABSKeyIndex i : {kiRangeStart, kiCurRangeStart, kiRangeEnd, kiCurRangeEnd})
        FHandle->ClearStringFieldsGarbage(KeyBufferAt(i));
    // The comparison is byte by byte, header included, so a changed exclusive flag or field count
    // also makes a new range. False tells the caller that nothing changed.
    if (std::memcmp(KeyBufferAt(kiRangeStart), KeyBufferAt(kiCurRangeStart), size) == 0 &&
        std::memcmp(KeyBufferAt(kiRangeEnd), KeyBufferAt(kiCurRangeEnd), size) == 0)
        return false;
    std::memcpy(KeyBufferAt(kiCurRangeStart), KeyBufferAt(kiRangeStart), size);
    std::memcpy(KeyBufferAt(kiCurRangeEnd), KeyBufferAt(kiRangeEnd), size);
    // The cursor keeps pointers to the buffers in force, which later key edits do not touch.
    uint8_t* start = KeyBufferAt(kiCurRangeStart);
    uint8_t* end = KeyBufferAt(kiCurRangeEnd);
    const int32_t at = FHandle->FKeyOffset;
    const int32_t startCount = LoadLE<int32_t>(start + at + 2);
    const int32_t endCount = LoadLE<int32_t>(end + at + 2);
    FHandle->ApplyRange(start, end, startCount != 0 ? startCount : FIndexFieldCount,
                        endCount != 0 ? endCount : FIndexFieldCount, start[at + 1] != 0, end[at + 1] != 0);
    return true;
}

void TABSTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
    CheckBrowseMode();
    SetKeyFields(kiRangeStart, startValues);
    SetKeyFields(kiRangeEnd, endValues);
    ApplyRange();
}

void TABSTable::ApplyRange() {
    CheckBrowseMode();
    // An unchanged range keeps the current record; a new one starts at its first record, since the
    // old position may lie outside it.
    if (!SetCursorRange()) return;
    TShortSharedLock lock(FHandle);
    First();
}

void TABSTable::CancelRange() {
    CheckBrowseMode();
    // Puts the cursor on the current record while the range is still in force, so the Resync below
    // starts from there.
    UpdateCursorPos();
    if (!ResetCursorRange()) return;
    TShortSharedLock lock(FHandle);
    Resync(TResyncMode());
}

// The header accessors below work on the buffer that SetKeyBuffer selected, so they are refused
// outside a key edit.
void TABSTable::CheckSetKeyMode() {
    if (State() != TDataSetState::dsSetKey) DatabaseError(u"Dataset not in edit or insert mode", this);
}

bool TABSTable::KeyExclusive() {
    if (!FHandle) NilPointer(10282);
    CheckSetKeyMode();
    return FKeyBuffer[FHandle->FKeyOffset + 1] != 0;
}

void TABSTable::SetKeyExclusive(bool value) {
    if (!FHandle) NilPointer(10283);
    CheckSetKeyMode();
    FKeyBuffer[FHandle->FKeyOffset + 1] = value ? 1 : 0;
}

int32_t TABSTable::KeyFieldCount() {
    if (!FHandle) NilPointer(10284);
    CheckSetKeyMode();
    return LoadLE<int32_t>(FKeyBuffer + FHandle->FKeyOffset + 2);
}

void TABSTable::SetKeyFieldCount(int32_t value) {
    if (!FHandle) NilPointer(10285);
    CheckSetKeyMode();
    StoreLE<int32_t>(FKeyBuffer + FHandle->FKeyOffset + 2, value);
}

int64_t TABSTable::LastAutoincValue(int32_t fieldIndex) {
    if (!FHandle) NilPointer(10312);
    return FHandle->LastAutoincValue(fieldIndex);
}

int64_t TABSTable::LastAutoincValue(StringView fieldName) {
    if (!FHandle) NilPointer(10312);
    return LastAutoincValue(FieldByName(fieldName)->Index());
}

// --- master-detail --------------------------------------------------------------------------------------------------

void TABSTable::SetMasterSource(TDataSource* value) {
    // Tested before the link changes, so a refused source leaves the old one in place. Null is
    // accepted and simply passed on.
    if (value && IsLinkedTo(value)) DatabaseError(u"Circular datalinks are not allowed", this);
    FMasterLink.SetDataSource(value);
}

void TABSTable::LinkRanges(const std::vector<TField*>& masterFields) {
    if (!FHandle) NilPointer(10299);
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    ScopeGuard restore([this, saved] { RestoreState(saved); });
    FKeyBuffer = InitKeyBuffer(KeyBufferAt(kiRangeStart));
    FKeyBuffer[FHandle->FKeyOffset] = 1;
    for (size_t i = 0; i < masterFields.size(); ++i) IndexField(static_cast<int32_t>(i))->Assign(*masterFields[i]);
    // Only the linked columns are bound: with one master field on a two-column index the count is
    // 1 and the second column stays free.
    StoreLE<int32_t>(FKeyBuffer + FHandle->FKeyOffset + 2, static_cast<int32_t>(masterFields.size()));
    // Both ends get the same key, so a master value of 7 limits the view to detail rows with 7.
    std::memcpy(KeyBufferAt(kiRangeEnd), KeyBufferAt(kiRangeStart), static_cast<size_t>(FHandle->FKeyBufferSize));
}

void TABSTable::MasterChanged() {
    CheckBrowseMode();
    // Only fills the pending buffers. If the master moved to a record with the same linked values,
    // ApplyRange finds no difference and the detail keeps its position.
    LinkRanges(FMasterLink.Fields());
    ApplyRange();
}

void TABSTable::MasterDisabled() { CancelRange(); }

} // namespace brimlow
