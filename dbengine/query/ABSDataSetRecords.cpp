// The record protocol of the engine's dataset: buffers, navigation, bookmarks, field data with the
// conversion of dates and times, and editing through the cursor.
#include <cmath>
#include <cstring>
#include <utility>

#include "dbengine/query/ABSDataSet.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDateTime.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/Endian.h"
#include "platform/core/Format.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
[[noreturn]] void NilPointer(int32_t code) { RaiseABSError(code, "Nil pointer occured"); }

// A record ID takes six bytes, little-endian: the page number in four, then the item number in
// two. Page 258, item 3 is 02 01 00 00 03 00. The buffers' bookmark areas and the bookmarks handed
// to callers share this layout, so WriteID must change together with this.
TABSPageItemID ReadID(const uint8_t* p) { return {LoadLE<int32_t>(p), LoadLE<uint16_t>(p + 4)}; }
void WriteID(uint8_t* p, TABSPageItemID id) {
    StoreLE<int32_t>(p, id.PageNo);
    StoreLE<uint16_t>(p + 4, id.PageItemNo);
}

// Field types whose native form the dataset converts to and from the engine's date and time forms.
bool IsDateTimeKind(TFieldType t) {
    // One test of a bit set: this runs on every read of a stored field.
    constexpr uint64_t kinds = uint64_t{1} << static_cast<unsigned>(TFieldType::ftDate) |
                               uint64_t{1} << static_cast<unsigned>(TFieldType::ftTime) |
                               uint64_t{1} << static_cast<unsigned>(TFieldType::ftDateTime) |
                               uint64_t{1} << static_cast<unsigned>(TFieldType::ftTimeStamp);
    // Shifting a 64-bit value by 64 or more is undefined, so the types in the set must lie below
    // 64, and the function tests its argument before it shifts.
    static_assert(static_cast<unsigned>(TFieldType::ftSingle) < 64, "field types fit a 64-bit set");
    return static_cast<unsigned>(t) < 64 && (kinds >> static_cast<unsigned>(t) & 1) != 0;
}

// These fields have no column in the cursor. Their values live in the calculated area of the
// record buffer, so reads and writes must branch off before a field number is used.
bool IsCalcKind(const TField* f) {
    return f->FieldKind == TFieldKind::fkCalculated || f->FieldKind == TFieldKind::fkLookup;
}

// The range a value of the column's storage type holds, for types stored narrower than their field.
bool StorageRange(TABSAdvancedFieldType t, int64_t& lo, int64_t& hi) {
    // False means that no extra check is needed, and lo and hi are then left alone. The ranges
    // matter where the field's type is wider: 300 fits a word field but not a byte column.
    switch (t) {
    case TABSAdvancedFieldType::aftByte: case TABSAdvancedFieldType::aftAutoIncByte: lo = 0; hi = 255; return true;
    case TABSAdvancedFieldType::aftShortint: case TABSAdvancedFieldType::aftAutoIncShortint:
        lo = -128; hi = 127; return true;
    case TABSAdvancedFieldType::aftCardinal: case TABSAdvancedFieldType::aftAutoIncCardinal:
        lo = 0; hi = UINT32_MAX; return true;
    default: return false;
    }
}
} // namespace

// --- buffers -------------------------------------------------------------------------------------------------

namespace {
// Record buffers a closed dataset keeps for its next open, at most.
constexpr size_t kSpareRecordBuffers = 8;
} // namespace

TRecordBuffer TABSDataSet::AllocRecordBuffer() {
    if (!FHandle) NilPointer(10052);
    // The size comes from the cursor of the present open, so spares kept from a structure with
    // another buffer size are passed over.
    const int64_t size = FHandle->FRecordBufferSize;
    if (!FSpareRecordBuffers.empty() && size == FSpareRecordBufferSize) {
        uint8_t* buffer = FSpareRecordBuffers.back();
        FSpareRecordBuffers.pop_back();
        // The old content must go. A leftover cell number in the calculated area would be taken by
        // FreeCalcCells for a cell that belongs to this buffer.
        std::memset(buffer, 0, static_cast<size_t>(size));
        return buffer;
    }
    return FHandle->AllocateRecordBuffer();
}

void TABSDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    if (!buffer) return;
    // The string cells are released while the buffer still holds their numbers; afterwards nothing
    // would lead to them.
    FreeCalcCells(buffer);
    // The cursor must not keep a pointer to a buffer that is about to be freed or put aside.
    if (FHandle && FHandle->FCurrentRecordBuffer == buffer) FHandle->FCurrentRecordBuffer = nullptr;
    // Closing (not freeing the dataset) keeps the buffers for the next open. A close reports no failure
    // of a release, so the memory manager's checks of the block may wait for its release.
    if (State() == TDataSetState::dsInactive && !ComponentState().Contains(TComponentStateFlag::csDestroying) &&
        FSpareRecordBuffers.size() < kSpareRecordBuffers) {
        // The size is asked of the memory manager because the cursor may already be gone during a
        // close. Spares share a single size, so a buffer of another size first empties the list.
        const int64_t size = MemoryManager().GetMemoryBufferSize(buffer);
        if (size != FSpareRecordBufferSize) {
            FreeSpareRecordBuffers();
            FSpareRecordBufferSize = size;
        }
        FSpareRecordBuffers.push_back(buffer);
        buffer = nullptr;
        return;
    }
    MemoryManager().FreeAndNillMem(buffer);
    buffer = nullptr;
}

void TABSDataSet::FreeSpareRecordBuffers() noexcept {
    for (uint8_t*& b : FSpareRecordBuffers) {
        try {
            MemoryManager().FreeAndNillMem(b);
        } catch (...) { // a damaged guard word is reported by the memory manager's own checks
        }
    }
    FSpareRecordBuffers.clear();
}

// FHandle is used without a check, so callers test it first. A field's slot in this area starts at
// its Offset: one byte that is nonzero when there is a value, then the value itself, or a
// four-byte cell number for a wide string.
uint8_t* TABSDataSet::CalcArea(TRecordBuffer buffer) const { return buffer + FHandle->FCalculatedFieldsOffset; }

void TABSDataSet::FreeCalcCells(TRecordBuffer buffer) noexcept {
    if (!buffer || !FHandle || FCalcFieldsSize == 0) return;
    for (int32_t i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Other calculated types keep their value inside the record and own no cell.
        if (!IsCalcKind(f) || f->DataType() != TFieldType::ftWideString) continue;
        uint8_t* cell = CalcArea(buffer) + f->Offset + 1;
        const uint32_t index = LoadLE<uint32_t>(cell);
        // Number 0 stands for no cell. A number past the table's end is ignored as well, so it
        // cannot damage the table.
        if (index == 0 || index >= FCalcCells.size()) continue;
        FCalcCells[index].clear();
        // The table does not shrink, since other buffers refer to cells by number; the freed
        // number waits for SetFieldData to use it again.
        FFreeCalcCells.push_back(index);
        // Zeroing the number makes a second call on the same buffer harmless. Otherwise one cell
        // would enter the free list twice and later be shared by two values.
        StoreLE<uint32_t>(cell, 0);
    }
}

void TABSDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (!buffer) NilPointer(10039);
    if (!FHandle) NilPointer(10040);
    if (FCalcFieldsSize <= 0) return;
    // This must come before the memset, which wipes the cell numbers.
    FreeCalcCells(buffer);
    std::memset(CalcArea(buffer), 0, static_cast<size_t>(FCalcFieldsSize));
}

TGetResult TABSDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    if (!FHandle) NilPointer(10041);
    // With this flag set the dataset looks empty from both ends, and the cursor is not touched.
    if (FBrowsesNoRows) return mode == TGetMode::gmPrior ? TGetResult::grBOF : TGetResult::grEOF;
    const TABSGetRecordMode m = mode == TGetMode::gmCurrent ? TABSGetRecordMode::grmCurrent
                                : mode == TGetMode::gmNext  ? TABSGetRecordMode::grmNext
                                                            : TABSGetRecordMode::grmPrior;
    // The cursor fills whatever buffer this points to, and the pointer stays on it after the call;
    // code that reads into a scratch buffer has to put the old pointer back itself.
    FHandle->FCurrentRecordBuffer = buffer;
    switch (FHandle->GetRecordBuffer(m)) {
    case TABSGetRecordResult::grrOK:
        // The record's ID is stored in the buffer itself, followed by the flag byte.
        // InternalSetToRecord and GetRecNo can later find the record from its buffer alone,
        // wherever the cursor has moved meanwhile.
        WriteID(buffer + FHandle->FBookmarkOffset, FHandle->CurrentRecordID);
        buffer[FHandle->FBookmarkOffset + kABSBookmarkSize] = 0;
        // Buffers are reused, so values calculated for the previous record are cleared, and their
        // string cells freed, before the new ones are computed.
        if (FCalcFieldsSize > 0) ClearCalcFields(buffer);
        GetCalcFields(buffer);
        return TGetResult::grOK;
    case TABSGetRecordResult::grrBOF: return TGetResult::grBOF;
    case TABSGetRecordResult::grrEOF: return TGetResult::grEOF;
    default:
        // Without doCheck the failure is returned as grError and the caller has to test for it;
        // FindRecord simply treats it as not found.
        if (doCheck) RaiseABSError(10026, "Cannot retrieve record");
        return TGetResult::grError;
    }
}

void TABSDataSet::InternalFirst() {
    if (!FHandle) NilPointer(10044);
    FHandle->InternalFirst();
}

void TABSDataSet::InternalLast() {
    if (!FHandle) NilPointer(10045);
    FHandle->InternalLast();
}

int64_t TABSDataSet::GetRecordCount() {
    if (!Active()) return 0;
    if (!FHandle) NilPointer(10056);
    return FHandle->GetRecordCount();
}

int64_t TABSDataSet::GetRecNo() {
    // A record being inserted has no place in the table yet, hence no number.
    if (State() == TDataSetState::dsInsert) return -1;
    if (!FHandle) NilPointer(10043);
    // While calculated fields are being computed, the record in question is the one in CalcBuffer,
    // which need not be the active one.
    uint8_t* buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!buffer) return -1;
    // The guard is needed because the lines below move the cursor merely to ask for a number.
    TABSCursorPositionGuard position(FHandle);
    // The two end markers are cleared so that the position is given by CurrentRecordID and not by
    // one of the ends.
    FHandle->FirstPosition = FHandle->LastPosition = false;
    FHandle->CurrentRecordID = ReadID(buffer + FHandle->FBookmarkOffset);
    return FHandle->GetRecNo();
}

void TABSDataSet::SetRecNoValue(int64_t value) {
    if (!FHandle) NilPointer(10042);
    // A pending edit is settled before the cursor moves away from its record.
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(this);
    FHandle->SetRecNo(value);
    // Without rmExact, Resync may settle on a neighbouring record if the wanted one cannot be
    // read.
    Resync(TResyncMode{TResyncModeFlag::rmCenter});
    if (AfterScroll) AfterScroll(this);
}

void TABSDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
    if (!bookmark) NilPointer(10037);
    if (!FHandle) NilPointer(10038);
    // Only the position is set and nothing is read, so a bookmark whose record has gone is not
    // noticed here but at the next read.
    FHandle->CurrentRecordID = ReadID(bookmark);
    FHandle->FirstPosition = FHandle->LastPosition = false;
}

void TABSDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    if (!FHandle) NilPointer(10046);
    if (!buffer) NilPointer(10047);
    InternalGotoBookmark(buffer + FHandle->FBookmarkOffset);
}

void TABSDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
    if (!buffer) NilPointer(10034);
    if (!data) NilPointer(10035);
    if (!FHandle) NilPointer(10036);
    std::memcpy(data, buffer + FHandle->FBookmarkOffset, kABSBookmarkSize);
    // One byte more than the bookmark size is written, so the caller's block must have room for
    // kABSBookmarkSize + 1 bytes.
    data[kABSBookmarkSize] = 0;
}

void TABSDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
    if (!FHandle) NilPointer(10058);
    if (!buffer) NilPointer(10061);
    // Null data leaves the stored bookmark as it was.
    if (data) std::memcpy(buffer + FHandle->FBookmarkOffset, data, kABSBookmarkSize);
}

TBookmarkFlag TABSDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    if (!buffer) NilPointer(10059);
    if (!FHandle) NilPointer(10060);
    const uint8_t flag = buffer[FHandle->FBookmarkOffset + kABSBookmarkSize];
    // A byte outside the enumeration's values is read as bfCurrent, so callers do not meet an
    // invalid flag.
    return flag <= 3 ? static_cast<TBookmarkFlag>(flag) : TBookmarkFlag::bfCurrent;
}

void TABSDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
    if (!FHandle || !buffer) NilPointer(10057);
    buffer[FHandle->FBookmarkOffset + kABSBookmarkSize] = static_cast<uint8_t>(value);
}

int32_t TABSDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
    // An empty bookmark sorts after a filled one: the result is 1 if just the first is empty, -1
    // if just the second is, and 0 if both are. This needs no cursor, so it also works on a closed
    // dataset.
    if (b1.empty() || b2.empty()) return b1.empty() == b2.empty() ? 0 : (b2.empty() ? -1 : 1);
    if (!FHandle) NilPointer(10063);
    // The length is checked before ReadID, which reads six bytes without knowing where the
    // bookmark ends. The order is then the cursor's, not the numeric order of the IDs.
    if (b1.size() < kABSBookmarkSize || b2.size() < kABSBookmarkSize) DatabaseError(u"Invalid bookmark", this);
    return FHandle->CompareRecordsOrder(ReadID(b1.data()), ReadID(b2.data()));
}

bool TABSDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (!FHandle || bookmark.size() < kABSBookmarkSize) return false;
    CursorPosChanged();
    // The test really reads the record, which moves the cursor and needs a buffer. This guard
    // covers the position; the one below puts back the buffer pointer and frees the scratch
    // buffer, also when the read raises.
    TABSCursorPositionGuard position(FHandle);
    uint8_t* const saved = FHandle->FCurrentRecordBuffer;
    uint8_t* scratch = FHandle->AllocateRecordBuffer();
    ScopeGuard restore([&] {
        FHandle->FCurrentRecordBuffer = saved;
        MemoryManager().FreeAndNillMem(scratch);
    });
    FHandle->FCurrentRecordBuffer = scratch;
    FHandle->FirstPosition = FHandle->LastPosition = false;
    FHandle->CurrentRecordID = ReadID(bookmark.data());
    return FHandle->GetRecordBuffer(TABSGetRecordMode::grmCurrent) == TABSGetRecordResult::grrOK;
}

bool TABSDataSet::GetCurrentRecord(uint8_t* buffer) {
    // A buffer with another flag, such as a record still being inserted, has no stored counterpart
    // to read.
    if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
    // The read below takes the record at the cursor, which may have wandered from the active
    // record while neighbours were fetched.
    UpdateCursorPos();
    uint8_t* const saved = FHandle->FCurrentRecordBuffer;
    ScopeGuard restore([&] { FHandle->FCurrentRecordBuffer = saved; });
    FHandle->FCurrentRecordBuffer = buffer;
    return FHandle->GetRecordBuffer(TABSGetRecordMode::grmCurrent) == TABSGetRecordResult::grrOK;
}

void TABSDataSet::InternalInitRecord(TRecordBuffer buffer) {
    if (!FHandle) NilPointer(10054);
    FHandle->InternalInitRecord(buffer, true);
}

void TABSDataSet::InitRecord(TRecordBuffer buffer) {
    // The base call comes first because it fills the buffer through InternalInitRecord, which also
    // checks FHandle. The bookmark is written afterwards so that the initialisation cannot
    // overwrite it.
    TDataSet::InitRecord(buffer);
    // This ID belongs to no stored record, and the bfInserted flag below makes GetCurrentRecord
    // answer false for the buffer.
    WriteID(buffer + FHandle->FBookmarkOffset, TABSPageItemID{-1, 0xFFFF});
    buffer[FHandle->FBookmarkOffset + kABSBookmarkSize] = static_cast<uint8_t>(TBookmarkFlag::bfInserted);
}

void TABSDataSet::InternalRefresh() {
    // A record handler may judge differently now: the cursor forgets which records passed.
    if (Active() && FHandle && IsFilterEventActive()) FHandle->DisableRecordBitmap();
}

// --- field data --------------------------------------------------------------------------------------------------

uint8_t* TABSDataSet::GetActiveRecordBuffer() {
    // The state alone decides which record the fields talk to. Filter handlers, searches and
    // WriteFieldsOf use this by setting a temporary state and FFilterBuffer. Null means that there
    // is no record, so callers must test for it: reads then report null and SetFieldData refuses
    // the write.
    switch (State()) {
    case TDataSetState::dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit: case TDataSetState::dsInsert: return ActiveBuffer();
    case TDataSetState::dsSetKey: return FKeyBuffer;
    case TDataSetState::dsCalcFields: return CalcBuffer();
    case TDataSetState::dsFilter: return FFilterBuffer;
    case TDataSetState::dsOldValue: return FEditRecordBuffer;
    default: return nullptr;
    }
}

namespace {
// The value of a calculated or lookup field, from the calculated area of the record; wide strings from
// the dataset's table of string cells. Kept apart from the common path of a stored field.
[[gnu::noinline]] bool ReadCalcField(const TField* field, void* buffer, const uint8_t* area,
                                     const std::vector<String>& cells) {
    if (area[0] == 0) return false;
    // A null buffer asks just whether there is a value.
    if (!buffer) return true;
    if (field->DataType() == TFieldType::ftWideString) {
        const uint32_t index = LoadLE<uint32_t>(area + 1);
        // An out-of-range number falls back to cell 0, so the table must hold at least that one.
        // SetFieldData treats number 0 as no cell assigned.
        const String& s = index < cells.size() ? cells[index] : cells[0];
        // The text is cut to the field's size and a terminator is added, so the caller's buffer
        // needs 2 * (Size + 1) bytes. With Size 10 and 14 characters stored, ten units fill bytes
        // 0 to 19 and the zero goes to byte 20.
        const size_t n = std::min(s.size(), static_cast<size_t>(field->Size()));
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < n; ++i) StoreLE<uint16_t>(out + 2 * i, s[i]);
        StoreLE<uint16_t>(out + 2 * n, 0);
    } else {
        std::memcpy(buffer, area + 1, static_cast<size_t>(field->DataSize()));
    }
    return true;
}

// A date, time or time-stamp field: the engine's stored form converted to the field's native form.
[[gnu::noinline]] bool ReadDateTimeField(TABSCursor& cursor, const TField* field, int32_t fieldNo, void* buffer,
                                         const uint8_t* record) {
    uint8_t engine[16] = {};
    if (!cursor.GetFieldData(fieldNo, engine, record)) return false;
    const TFieldType t = field->DataType();
    auto* out = static_cast<uint8_t*>(buffer);
    TDateTime dt = 0;
    // The conversion runs in two steps through TDateTime: here the column's type tells how to read
    // the stored bytes, below the field's type tells what to write. A date column can thus serve a
    // date-time field.
    switch (cursor.VisibleFieldDefs.GetFieldDef(fieldNo)->BaseFieldType) {
    case TABSBaseFieldType::bftDate: dt = ABSDateToTDateTime(LoadLE<int32_t>(engine)); break;
    case TABSBaseFieldType::bftTime: dt = ABSTimeToTDateTime(LoadLE<int32_t>(engine)); break;
    default: dt = ABSDateTimeToTDateTime({LoadLE<int32_t>(engine), LoadLE<int32_t>(engine + 4)}); break;
    }
    // A date goes out as a whole number of days shifted by kDateDelta, a time as milliseconds
    // since midnight, so a value of 1.5 gives the time 43,200,000. The time is rounded rather than
    // truncated, since a fraction of a day is seldom exact in binary. SetFieldData does the
    // reverse and must stay in step.
    if (t == TFieldType::ftDate) StoreLE<int32_t>(out, static_cast<int32_t>(std::trunc(dt)) + kDateDelta);
    else if (t == TFieldType::ftTime)
        StoreLE<int32_t>(out, static_cast<int32_t>(std::nearbyint((dt - std::trunc(dt)) * kMSecsPerDay)));
    else if (t == TFieldType::ftTimeStamp) StoreSQLTimeStamp(out, DateTimeToSQLTimeStamp(dt));
    else StoreLE<double>(out, (dt + kDateDelta) * kMSecsPerDay);
    return true;
}
} // namespace

void TABSDataSet::SetFieldReadFills() {
    // The old entries are dropped before the cursor test, so a dataset without a cursor is left
    // with no direct reads.
    FFieldReads.clear();
    FFieldReadsCursor = nullptr;
    if (!FHandle) return;
    // There is one entry per field, at the field's own index. An entry whose Field stays null has
    // no direct read, and GetFieldData takes the longer way.
    FFieldReads.resize(static_cast<size_t>(FFields.Count()));
    FFieldReadsCursor = FHandle;
    for (int32_t i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Field numbers count from 1 while the definitions count from 0; calculated and lookup
        // fields have no column to read.
        if (f->FieldKind != TFieldKind::fkData || f->FieldNo() < 1 || f->FieldNo() > FHandle->VisibleFieldDefs.Count())
            continue;
        // Two numberings meet here: the field points to a visible column, and that one refers to
        // the stored column, whose null bit and offset in the record are needed.
        const int32_t column = FHandle->VisibleFieldDefs.GetFieldDef(f->FieldNo() - 1)->FieldNoReference;
        if (column < 0 || column >= FHandle->FieldDefs.Count()) continue;
        const TABSFieldDef* def = FHandle->FieldDefs.GetFieldDef(column);
        const TFieldType t = f->DataType();
        switch (def->AdvancedFieldType) {
        // Converted on every read (ABSGetFieldDataFromRecordBuffer), or no value in the record.
        case TABSAdvancedFieldType::aftShortint: case TABSAdvancedFieldType::aftCardinal:
        case TABSAdvancedFieldType::aftSingle: case TABSAdvancedFieldType::aftExtended: break;
        default:
            // Date and time types are left out because their bytes need conversion, and BLOBs
            // because their content is not in the record. The null flag is one bit per stored
            // column: column 10 lies in byte 1 with mask 4.
            if (!IsDateTimeKind(t) && !ABSIsBlobAdvancedFieldType(def->AdvancedFieldType))
                FFieldReads[static_cast<size_t>(i)] = {f, column / 8, static_cast<uint8_t>(1u << (column % 8)),
                                                       def->MemoryOffset, def->MemoryDataSize, 0};
            break;
        }
        // A text column is handed over in its record form, the whole slot: GetFieldData writes all of
        // it for every non-null value, whatever the state's record. (Such a column has a read above:
        // TakeKeptFieldReads gives the fill from there.)
        if (t != TFieldType::ftString && t != TFieldType::ftFixedChar && t != TFieldType::ftGuid) continue;
        switch (def->AdvancedFieldType) {
        case TABSAdvancedFieldType::aftChar: case TABSAdvancedFieldType::aftString:
        case TABSAdvancedFieldType::aftGuid:
            f->SetReadFill(def->MemoryDataSize);
            FFieldReads[static_cast<size_t>(i)].ReadFill = f->ReadFill();
            break;
        default: break;
        }
    }
}

void TABSDataSet::TakeKeptFieldReads() {
    // The reads of the same structure for fields of the same types at the same places: only the
    // fields are this open's.
    if (FKeptFieldReads.size() != static_cast<size_t>(FFields.Count())) {
        // A different number of fields shows that the kept entries do not fit. The count is all
        // that is compared, so the caller must have made sure that the structure is otherwise the
        // same.
        SetFieldReadFills();
        return;
    }
    // The entries are moved, not copied, so the kept list is empty afterwards and cannot be
    // applied a second time.
    FFieldReads.swap(FKeptFieldReads);
    FKeptFieldReads.clear();
    FFieldReadsCursor = FHandle;
    for (size_t i = 0; i < FFieldReads.size(); ++i) {
        TFieldRead& r = FFieldReads[i];
        if (!r.Field) continue;
        TField* f = FFields[static_cast<int32_t>(i)];
        // The old pointer belongs to the field of an earlier open and must not be followed; the
        // offsets, sizes and null bits carry over as they are.
        r.Field = f;
        if (r.ReadFill != 0) f->SetReadFill(r.ReadFill);
    }
}

// Three routes are tried from cheapest to dearest: a plain copy out of the record for fields with
// a prepared read, the calculated area, and last the cursor, with a conversion for dates and
// times. False means null, and the buffer may itself be null when just that is asked.
bool TABSDataSet::GetFieldData(TField* field, void* buffer) {
    // Browsing is the common case: its record is the active buffer (none for an empty or closed set).
    uint8_t* record = State() == TDataSetState::dsBrowse ? ActiveBuffer() : GetActiveRecordBuffer();
    if (!record) return false;
    if (const TFieldRead* r = DirectRead(field)) {
        if (r->IsNullIn(record)) return false;
        if (buffer) std::memcpy(buffer, record + r->Offset, static_cast<size_t>(r->Size));
        return true;
    }
    if (!FHandle) NilPointer(10050);
    if (IsCalcKind(field)) return ReadCalcField(field, buffer, CalcArea(record) + field->Offset, FCalcCells);
    const int32_t fieldNo = field->FieldNo() - 1;
    // A null buffer goes to the cursor even for date types, because ReadDateTimeField writes its
    // result without testing the pointer.
    if (!buffer || !IsDateTimeKind(field->DataType())) return FHandle->GetFieldData(fieldNo, buffer, record);
    return ReadDateTimeField(*FHandle, field, fieldNo, buffer, record);
}

// For a field with a prepared read the result points into the record buffer and nothing is copied,
// so it must be used before the buffer is refilled or written. Other fields go through the base
// method, which is given the scratch space.
TFieldValueRef TABSDataSet::GetFieldValue(TField* field, TFieldScratch& scratch) {
    const uint8_t* record = State() == TDataSetState::dsBrowse ? ActiveBuffer() : GetActiveRecordBuffer();
    if (!record) return {};
    if (const TFieldRead* r = DirectRead(field))
        return r->IsNullIn(record) ? TFieldValueRef{} : TFieldValueRef{record + r->Offset, r->Size};
    return TDataSet::GetFieldValue(field, scratch);
}

void TABSDataSet::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState s = State();
    const bool writable = s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey ||
                          s == TDataSetState::dsCalcFields || s == TDataSetState::dsFilter ||
                          s == TDataSetState::dsNewValue || s == TDataSetState::dsInternalCalc;
    if (!writable) RaiseABSError(10007, "Dataset not in edit or insert mode");
    // In key state a field outside the current index is refused; with no index fields counted,
    // this part of the test is skipped.
    if (s == TDataSetState::dsSetKey &&
        (field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(field))))
        RaiseABSError(20019, "Field %s is not in the current index", field->DisplayName());
    if (!FHandle) NilPointer(10051);
    uint8_t* record = GetActiveRecordBuffer();
    // The new-value and internal-calculate states have no buffer here: a write is refused, never lost.
    if (!record) RaiseABSError(10007, "Dataset not in edit or insert mode");
    if (IsCalcKind(field)) {
        uint8_t* area = CalcArea(record) + field->Offset;
        // Writing null just clears the flag. A wide string's cell stays attached to the slot, so
        // the next value takes the same cell and FreeCalcCells can still release it.
        area[0] = buffer ? 1 : 0;
        if (buffer) {
            if (field->DataType() == TFieldType::ftWideString) {
                uint32_t index = LoadLE<uint32_t>(area + 1);
                // The slot has no cell yet: a freed number is preferred over growing the table.
                // The number is written to the record at once, since it is the sole link between
                // the record and its text.
                if (index == 0 || index >= FCalcCells.size()) {
                    if (!FFreeCalcCells.empty()) {
                        index = FFreeCalcCells.back();
                        FFreeCalcCells.pop_back();
                    } else {
                        index = static_cast<uint32_t>(FCalcCells.size());
                        FCalcCells.emplace_back();
                    }
                    StoreLE<uint32_t>(area + 1, index);
                }
                String text;
                const auto* in = static_cast<const uint8_t*>(buffer);
                // The text ends at its terminator or after Size characters, whichever comes first,
                // so an unterminated buffer is not read beyond the field's size.
                for (int32_t i = 0; i < field->Size(); ++i) {
                    const char16_t c = LoadLE<uint16_t>(in + 2 * i);
                    if (c == 0) break;
                    text.push_back(c);
                }
                FCalcCells[index] = std::move(text);
            } else {
                std::memcpy(area + 1, buffer, static_cast<size_t>(field->DataSize()));
            }
        }
    } else {
        // Validation comes before the record is touched, so a rejected value leaves it unchanged.
        field->Validate(buffer);
        const int32_t fieldNo = field->FieldNo() - 1;
        if (fieldNo < 0 || fieldNo >= FHandle->VisibleFieldDefs.Count())
            RaiseABSError(10006, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo,
                          FHandle->VisibleFieldDefs.Count());
        const TABSFieldDef* def = FHandle->VisibleFieldDefs.GetFieldDef(fieldNo);
        const TFieldType t = field->DataType();
        uint8_t engine[16] = {};
        const void* value = buffer;
        // This is the reverse of ReadDateTimeField: the field's type says how to read the caller's
        // bytes and the column's type which engine form to store. A time of 43,200,000
        // milliseconds becomes 0.5 of a day on the way.
        if (buffer && IsDateTimeKind(t)) {
            const auto* in = static_cast<const uint8_t*>(buffer);
            TDateTime dt = 0;
            if (t == TFieldType::ftDate) dt = static_cast<double>(LoadLE<int32_t>(in)) - kDateDelta;
            else if (t == TFieldType::ftTime) dt = static_cast<double>(LoadLE<int32_t>(in)) / kMSecsPerDay;
            else if (t == TFieldType::ftTimeStamp) dt = SQLTimeStampToDateTime(LoadSQLTimeStamp(in));
            else dt = LoadLE<double>(in) / kMSecsPerDay - kDateDelta;
            switch (def->BaseFieldType) {
            case TABSBaseFieldType::bftDate: StoreLE<int32_t>(engine, TDateTimeToABSDate(dt)); break;
            case TABSBaseFieldType::bftTime: StoreLE<int32_t>(engine, TDateTimeToABSTime(dt)); break;
            default: {
                const TABSDateTime v = TDateTimeToABSDateTime(dt);
                StoreLE<int32_t>(engine, v.Date);
                StoreLE<int32_t>(engine + 4, v.Time);
                break;
            }
            }
            value = engine;
        } else if (buffer) {
            int64_t lo = 0, hi = 0;
            if (StorageRange(def->AdvancedFieldType, lo, hi)) {
                const auto* in = static_cast<const uint8_t*>(buffer);
                int64_t v = 0;
                // The value is read at the width of the field's own type and widened, so that
                // signed and unsigned sources are compared with the range correctly.
                switch (t) {
                case TFieldType::ftSmallint: v = LoadLE<int16_t>(in); break;
                case TFieldType::ftWord: v = LoadLE<uint16_t>(in); break;
                case TFieldType::ftLargeint: v = LoadLE<int64_t>(in); break;
                default: v = LoadLE<int32_t>(in); break;
                }
                // Without this test the narrowing below would drop the high bits: 300 meant for a
                // byte column would be stored as 44.
                if (v < lo || v > hi)
                    throw EConvertError(Format(u"Value %s is out of range for field '%s' (%s to %s)",
                                               Utf8ToUtf16(std::to_string(v)), field->FieldName(),
                                               Utf8ToUtf16(std::to_string(lo)), Utf8ToUtf16(std::to_string(hi))));
                // The engine takes these columns in their own width (the field exchange reads Int16 and
                // Int64 for the signed byte and the cardinal).
                if (def->AdvancedFieldType == TABSAdvancedFieldType::aftShortint ||
                    def->AdvancedFieldType == TABSAdvancedFieldType::aftAutoIncShortint)
                    StoreLE<int16_t>(engine, static_cast<int16_t>(v));
                else if (def->AdvancedFieldType == TABSAdvancedFieldType::aftCardinal ||
                         def->AdvancedFieldType == TABSAdvancedFieldType::aftAutoIncCardinal)
                    StoreLE<int64_t>(engine, v);
                else engine[0] = static_cast<uint8_t>(v);
                value = engine;
            }
        }
        // With a null buffer, value is null too, and the cursor is asked to store a null.
        FHandle->SetFieldData(fieldNo, value, record);
    }
    // Writes made in these states fill calculated values or a temporary record, not the user's
    // edit, so no change is announced for them. Key, edit and insert states do announce it.
    if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue)
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TABSDataSet::WriteFieldsOf(uint8_t* record, const std::function<void()>& write) {
    if (!record) NilPointer(10007);
    // The filter state gives the fields a buffer of their own and sends no field-change events.
    uint8_t* const savedBuffer = std::exchange(FFilterBuffer, record);
    const TDataSetState savedState = SetTempState(TDataSetState::dsFilter);
    ScopeGuard restore([&] {
        RestoreState(savedState);
        FFilterBuffer = savedBuffer;
    });
    // Both calls run inside the temporary state, so the check for required fields looks at the
    // given record too. If either raises, the guard still restores state and buffer.
    write();
    CheckRequiredFields();
}

// --- editing -------------------------------------------------------------------------------------------------------

void TABSDataSet::ReleaseEditBuffer() noexcept {
    if (!FEditRecordBuffer) return;
    // The cursor shares this pointer, and it must be cleared there before the buffer is reused or
    // freed.
    if (FHandle && FHandle->FEditRecordBuffer == FEditRecordBuffer) FHandle->FEditRecordBuffer = nullptr;
    // One buffer is kept for the next edit; if a spare is already there, this one is freed.
    if (!FSpareEditBuffer) {
        FSpareEditBuffer = std::exchange(FEditRecordBuffer, nullptr);
        return;
    }
    FreeOwnBuffer(FEditRecordBuffer);
}

void TABSDataSet::FreeOwnBuffer(uint8_t*& buffer) noexcept {
    if (!buffer) return;
    try {
        MemoryManager().FreeAndNillMem(buffer);
    } catch (...) { // a damaged guard word is reported by the memory manager's own checks
    }
    buffer = nullptr;
}

void TABSDataSet::ReadShownRecordWhole(uint8_t* buffer) {
    // With this flag set the shown buffer may lack the other fields. InternalEdit and
    // InternalDelete therefore call this before they rely on the record's content.
    if (!FHandle->FKeyFieldsOnly) return;
    if (TABSLocalCursor* local = FHandle->AsLocalCursor()) local->ReadShownRecordWhole(buffer);
}

void TABSDataSet::InternalInsert() {
    // A read-only dataset is passed over silently here; it is InternalPost that raises the error.
    if (!FReadOnly && FHandle) FHandle->InternalInsert();
}

void TABSDataSet::InternalEdit() {
    if (FReadOnly) return;
    if (!FHandle) NilPointer(10065);
    uint8_t* active = ActiveBuffer();
    if (!active) NilPointer(10067);
    // This must precede the copy below, or the saved old record would be incomplete.
    ReadShownRecordWhole(active);
    ReleaseEditBuffer();
    // The buffer of the last edit is reused: edits come one after another.
    FEditRecordBuffer = FSpareEditBuffer ? std::exchange(FSpareEditBuffer, nullptr) : FHandle->AllocateRecordBuffer();
    // The copy holds the record as it was before editing and is what fields read in the old-value
    // state. FRecordSize covers just the record's own data, not the whole buffer.
    std::memcpy(FEditRecordBuffer, active, static_cast<size_t>(FHandle->FRecordSize));
    FHandle->FCurrentRecordBuffer = active;
    FHandle->FEditRecordBuffer = FEditRecordBuffer;
    FHandle->InternalEdit();
    // CheckEngineError is about to raise and the edit will not begin, so the saved copy is given
    // back first.
    if (FHandle->ErrorCode != 0) ReleaseEditBuffer();
    CheckEngineError(*FHandle);
}

void TABSDataSet::InternalPost() {
    // The base method checks the required fields, so a missing value stops the post before the
    // cursor is involved.
    TDataSet::InternalPost();
    if (!Active()) RaiseABSError(10029, "Dataset is not opened");
    const bool insert = State() == TDataSetState::dsInsert;
    if (!insert && State() != TDataSetState::dsEdit) RaiseABSError(10030, "Dataset is not in insert or edit mode");
    if (FReadOnly) RaiseABSError(10032, "Dataset is in read only mode");
    if (!FHandle) NilPointer(10048);
    FHandle->FCurrentRecordBuffer = ActiveBuffer();
    // The cursor gets the old record beside the new one; for an insert there is none.
    if (!insert) FHandle->FEditRecordBuffer = FEditRecordBuffer;
    FHandle->InternalPost(insert);
    // After a failed post the copy is kept, so that the edit can be corrected and posted again, or
    // cancelled. It must be released before the check below, which may raise.
    if (!insert && FHandle->ErrorCode == 0) ReleaseEditBuffer();
    CheckEngineError(*FHandle);
}

void TABSDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
    if (!Active()) RaiseABSError(10075, "Dataset is not opened");
    if (State() != TDataSetState::dsInsert) RaiseABSError(10076, "Dataset is not in insert or edit mode");
    if (FReadOnly) RaiseABSError(10077, "Dataset is in read only mode");
    if (!FHandle) NilPointer(10078);
    FHandle->FCurrentRecordBuffer = buffer;
    // The record is posted as an insert in one step, from the caller's buffer and not from the
    // active one. The unnamed flag is ignored, so appending and inserting are the same here.
    FHandle->InternalPost(true);
    CheckEngineError(*FHandle);
}

void TABSDataSet::InternalCancel() {
    if (!FHandle) NilPointer(10066);
    // The old copy is no longer needed, and releasing it also clears the cursor's pointer to it
    // before the cursor cancels.
    ReleaseEditBuffer();
    // If the state offers no record, the cursor keeps the pointer it had.
    if (uint8_t* b = GetActiveRecordBuffer()) FHandle->FCurrentRecordBuffer = b;
    FHandle->InternalCancel(State() == TDataSetState::dsInsert);
    CheckEngineError(*FHandle);
}

void TABSDataSet::InternalDelete() {
    if (!Active()) RaiseABSError(10068, "Dataset is not opened");
    if (FReadOnly) RaiseABSError(10069, "Dataset is in read only mode");
    if (!FHandle) NilPointer(10070);
    uint8_t* active = ActiveBuffer();
    if (!active) NilPointer(10071);
    // The cursor is given the complete record to delete, not one read with the key fields alone.
    ReadShownRecordWhole(active);
    FHandle->FCurrentRecordBuffer = active;
    FHandle->InternalDelete();
    CheckEngineError(*FHandle);
}

} // namespace brimlow
