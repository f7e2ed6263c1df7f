#include "dbengine/query/ABSCursor.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"

namespace brimlow {

TABSCursor::TABSCursor() = default;

TABSCursor::~TABSCursor() {
    try {
        TABSCursor::FreeRecordBuffer(FDistinctRecordBuffer);
    } catch (...) { // a damaged guard word is reported by the memory manager's own checks elsewhere
    }
}

ABSMemPtr TABSCursor::SavePosition() const {
    ABSMemPtr pos = ABSAllocBuffer(kABSSavedPositionSize);
    pos[0] = FirstPosition ? 1 : 0;
    pos[1] = LastPosition ? 1 : 0;
    StoreLE<int32_t>(pos.get() + 2, CurrentRecordID.PageNo);
    StoreLE<uint16_t>(pos.get() + 6, CurrentRecordID.PageItemNo);
    return pos;
}

void TABSCursor::RestorePosition(const uint8_t* pos) {
    FirstPosition = pos[0] != 0;
    LastPosition = pos[1] != 0;
    CurrentRecordID.PageNo = LoadLE<int32_t>(pos + 2);
    CurrentRecordID.PageItemNo = LoadLE<uint16_t>(pos + 6);
}

uint8_t* TABSCursor::AllocateRecordBuffer() const {
    return static_cast<uint8_t*>(MemoryManager().AllocMem(FRecordBufferSize));
}

void TABSCursor::FreeRecordBuffer(uint8_t*& buffer) {
    if (buffer) MemoryManager().FreeAndNillMem(buffer);
    buffer = nullptr;
}

} // namespace brimlow

// --- implemented operations, fields and the view ------------------------------------------------------------

namespace brimlow {

namespace {
[[noreturn]] void RaiseFieldNo(int32_t code, int32_t fieldNo, int32_t count) {
    RaiseABSError(code, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo, count);
}
} // namespace

bool TABSCursor::LockTableForChange(bool& hasXIRW, bool) {
    hasXIRW = false;
    if (!LockTable(TABSLockType::ltRW, 1, 0, true)) return false;
    hasXIRW = LockTable(TABSLockType::ltXIRW, 1, 0, false);
    return true;
}

void TABSCursor::RenameField(StringView fieldName, StringView newFieldName) {
    TABSFieldDef* def = FieldDefs.GetFieldDefByName(fieldName);
    if (!def) RaiseABSError(30345, "Field '%s' not found", String(fieldName));
    if (FieldDefs.GetFieldDefByName(newFieldName))
        RaiseABSError(30346, "Cannot rename field '%s'. Field '%s' already exists", String(fieldName),
                      String(newFieldName));
    def->Name = ABSShortString(newFieldName);
}

TABSIndexDefs& TABSCursor::GetIndexDefs() {
    if (!FIndexDefs) FIndexDefs = std::make_unique<TABSIndexDefs>();
    return *FIndexDefs;
}

bool TABSCursor::GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer) {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.Count()) RaiseFieldNo(10005, fieldNo, VisibleFieldDefs.Count());
    return ABSGetFieldDataFromRecordBuffer(VisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference, FieldDefs, buffer,
                                           recordBuffer);
}

void TABSCursor::SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer) {
    if (fieldNo < 0 || fieldNo >= VisibleFieldDefs.Count()) RaiseFieldNo(10006, fieldNo, VisibleFieldDefs.Count());
    ABSSetFieldDataInRecordBuffer(VisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference, FieldDefs, buffer,
                                  recordBuffer);
}

namespace {
// The physical field of a field number in one of the two numberings.
const TABSFieldDef* PhysicalField(const TABSCursor& c, int32_t fieldNo, bool directAccess, int32_t directCode,
                                  int32_t visibleCode, int32_t& physicalNo) {
    if (directAccess) {
        if (fieldNo < 0 || fieldNo >= c.FieldDefs.Count()) RaiseFieldNo(directCode, fieldNo, c.FieldDefs.Count());
        physicalNo = fieldNo;
    } else {
        if (fieldNo < 0 || fieldNo >= c.VisibleFieldDefs.Count())
            RaiseFieldNo(visibleCode, fieldNo, c.VisibleFieldDefs.Count());
        physicalNo = c.VisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference;
    }
    if (physicalNo < 0 || physicalNo >= c.FieldDefs.Count()) RaiseFieldNo(directCode, physicalNo, c.FieldDefs.Count());
    return c.FieldDefs.GetFieldDef(physicalNo);
}
} // namespace

void TABSCursor::GetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess) {
    int32_t physical = 0;
    const TABSFieldDef* def = PhysicalField(*this, fieldNo, directAccess, 20191, 10317, physical);
    if (!FCurrentRecordBuffer) RaiseABSError(10003, "Nil pointer occured");
    if (ABSGetBit(physical, FCurrentRecordBuffer)) {
        value.SetNull();
        return;
    }
    value.SetData(FCurrentRecordBuffer + def->MemoryOffset, def->MemoryDataSize, def->BaseFieldType, true);
}

void TABSCursor::SetFieldValue(TABSVariant& value, int32_t fieldNo, bool directAccess, uint8_t* recordBuffer) {
    int32_t physical = 0;
    const TABSFieldDef* def = PhysicalField(*this, fieldNo, directAccess, 20192, 20193, physical);
    uint8_t* buffer = recordBuffer ? recordBuffer : FCurrentRecordBuffer;
    if (!buffer) RaiseABSError(10004, "Nil pointer occured");
    if (value.IsNull()) {
        ABSSetBit(true, physical, buffer);
        return;
    }
    ABSSetBit(false, physical, buffer);
    value.Cast(def->BaseFieldType);
    uint8_t* slot = buffer + def->MemoryOffset;
    const bool copied = value.CopyDataToAddress(slot, def->MemoryDataSize);
    if (!value.IsStringDataType()) return;
    // A text need not end in its terminator (decoded bytes carry none) and may be shorter than two
    // bytes, which the copy leaves out: the slot takes the text itself, ended where its data ends,
    // so that nothing of the slot's earlier value shows behind it; an empty text is a NULL field.
    const int32_t size = value.DataSize();
    const bool wide = value.IsWideStringDataType();
    if (!copied) {
        if (!wide && size == 1 && value.pData()[0] != 0 && def->MemoryDataSize >= 1) slot[0] = value.pData()[0];
        else {
            ABSSetBit(true, physical, buffer);
            return;
        }
    }
    for (int32_t i = size; i < std::min(size + (wide ? 2 : 1), def->MemoryDataSize); ++i) slot[i] = 0;
    if (slot[0] == 0 && (!wide || def->MemoryDataSize < 2 || slot[1] == 0)) ABSSetBit(true, physical, buffer);
}

void TABSCursor::ClearStringFieldsGarbage(uint8_t* recordBuffer) {
    for (int32_t i = 0; i < FieldDefs.Count(); ++i) {
        const TABSFieldDef* d = FieldDefs.GetFieldDef(i);
        const TABSBaseFieldType t = d->BaseFieldType;
        const bool narrow = t == TABSBaseFieldType::bftChar || t == TABSBaseFieldType::bftVarchar;
        const bool wide = t == TABSBaseFieldType::bftWideChar || t == TABSBaseFieldType::bftWideVarchar;
        if (!narrow && !wide) continue;
        uint8_t* p = recordBuffer + d->MemoryOffset;
        const int32_t size = d->MemoryDataSize;
        int32_t end = 0;
        if (!ABSGetBit(i, recordBuffer)) {
            // The text runs to its terminating zero (or the whole field when there is none).
            if (narrow) {
                while (end < size && p[end] != 0) ++end;
            } else {
                while (end + 1 < size && (p[end] != 0 || p[end + 1] != 0)) end += 2;
            }
        }
        if (end < size) std::memset(p + end, 0, static_cast<size_t>(size - end));
    }
}

uint8_t* TABSCursor::AllocateKeyRecordBuffer() const {
    return static_cast<uint8_t*>(MemoryManager().AllocMem(FKeyBufferSize));
}

void TABSCursor::InternalInitKeyBuffer(uint8_t* recordBuffer) {
    std::memset(recordBuffer, 0, static_cast<size_t>(FKeyBufferSize));
    InternalInitRecord(recordBuffer, false);
}

void TABSCursor::DisableRecordBitmap() {
    if (FRecordBitmap) FRecordBitmap->Clear();
    // The view changes: a kept plan of the old one is no longer the view's.
    FKeptScanPlan.reset();
}

void TABSCursor::ApplyProjection(const TABSStringList& fieldNames, const TABSStringList& aliases) {
    if (fieldNames.size() != aliases.size())
        RaiseABSError(10321, "Error - different list lengths. L1 = %d, L2 = %d", static_cast<int32_t>(fieldNames.size()),
                      static_cast<int32_t>(aliases.size()));
    if (fieldNames.empty()) RaiseABSError(10322, "No fields were specified while setting projection");
    // The physical fields by upper-cased name (the first of a name), and the names the visible fields
    // have taken so far: a projection of many columns costs no scan per column. A small one (the
    // usual statement over a table of a few columns) compares names in place instead of building
    // the map, which costs more than the few comparisons.
    const bool small = static_cast<int64_t>(FieldDefs.Count()) * static_cast<int64_t>(fieldNames.size()) <= 256;
    std::unordered_map<String, int32_t> physicalByName;
    if (!small)
        for (int32_t i = FieldDefs.Count() - 1; i >= 0; --i)
            physicalByName[ABSWideUpperCase(FieldDefs.GetFieldDef(i)->Name)] = i;
    const auto physicalOf = [&](const String& name) {
        if (small) {
            for (int32_t i = 0; i < FieldDefs.Count(); ++i)
                if (ABSWideSameUpperCase(FieldDefs.GetFieldDef(i)->Name, name)) return i;
            return -1;
        }
        const auto it = physicalByName.find(ABSWideUpperCase(name));
        return it == physicalByName.end() ? -1 : it->second;
    };
    // Every name is checked first, so that a missing one leaves the visible fields as they were.
    for (const String& name : fieldNames)
        if (physicalOf(name) < 0) RaiseABSError(10323, "Cannot find field %s", name);
    FProjectionDefsVersion = 0;
    ReleaseVisibleFieldDefs();
    std::unordered_set<String> taken;
    std::unordered_map<String, size_t> nextSuffix; // per alias, the suffix to try next
    const bool aliased = std::any_of(aliases.begin(), aliases.end(), [](const String& a) { return !a.empty(); });
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        const int32_t physical = physicalOf(fieldNames[i]);
        auto copy = std::make_unique<TABSFieldDef>();
        copy->Assign(*FieldDefs.GetFieldDef(physical));
        copy->FieldNoReference = physical;
        TABSFieldDef* entry = copy.get();
        VisibleFieldDefs.Add(std::move(copy));
        if (!aliases[i].empty()) {
            // The alias itself, else the alias with the first suffix _1, _2, ... no earlier field has
            // taken; the suffixes found taken for an alias are not tried again.
            size_t& next = nextSuffix[ABSWideUpperCase(aliases[i])]; // 0: the alias itself
            const auto named = [&](size_t k) { return k == 0 ? aliases[i] : aliases[i] + u"_" + Utf8ToUtf16(std::to_string(k)); };
            String candidate = named(next);
            while (taken.count(ABSWideUpperCase(candidate)) && next < fieldNames.size()) candidate = named(++next);
            ++next;
            entry->Name = ABSShortString(candidate);
        }
        // The names taken are read only when an alias is placed.
        if (aliased) taken.insert(ABSWideUpperCase(entry->Name));
    }
    FProjectionDefsVersion = FieldDefsVersion();
}

void TABSCursor::ResetRange() {
    FRangeStartBuffer = nullptr;
    FRangeEndBuffer = nullptr;
    DisableRecordBitmap();
}

void TABSCursor::ApplyRange(uint8_t* startBuffer, uint8_t* endBuffer, int32_t startKeyFieldCount,
                            int32_t endKeyFieldCount, bool startExclusive, bool endExclusive) {
    FRangeStartBuffer = startBuffer;
    FRangeEndBuffer = endBuffer;
    FRangeStartKeyFieldCount = startKeyFieldCount;
    FRangeEndKeyFieldCount = endKeyFieldCount;
    FRangeStartExclusive = startExclusive;
    FRangeEndExclusive = endExclusive;
    DisableRecordBitmap();
}

void TABSCursor::SetIndexName(StringView value) {
    FKeyFieldsOnly = false; // the fields shown were those of the index left
    IndexName = String(value);
    const TABSIndexDef* def = FIndexDefs ? FIndexDefs->GetIndexDefByName(value) : nullptr;
    FIndexID = def ? def->ObjectID : -1;
}

} // namespace brimlow
