/*
 * Keeps a table's autoincrement counters and moves record data between its disk form, its memory
 * form and callers' buffers. Loading the metadata reads the definitions, computes the offsets and
 * sets up the counters, after which stored counters can be read over them. Filling a record with
 * defaults or autoincrements clears the null bit of each field set, and the autoincrement step
 * takes a cleared bit as a value already given. Whole records are converted by a prepared plan of
 * block copies while it fits the definitions, and field by field otherwise. The free functions
 * near the end get and set single fields, changing the width of some numeric types on the way.
 */
#include "dbengine/storage/ABSFieldManager.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

// Stored counters are an int32_t count and then one int64_t each, so three counters take 4 + 3 x 8
// = 28 bytes. Loading, saving and sizing all rely on these widths.
constexpr int32_t kAutoincBlockHeaderSize = 4;
constexpr int32_t kAutoincEntrySize = 8;

// The nearest float / double; values beyond the range become infinities of their sign.
float NarrowToFloat(double v) {
    // Casting a finite value outside float's range is undefined in C++, so that case is settled
    // first: 1e39 becomes infinity. NaN and infinities go through the cast.
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return v > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(v);
}

double NarrowToDouble(long double v) {
    if (std::isfinite(v) && std::fabs(v) > DBL_MAX) return v > 0 ? INFINITY : -INFINITY;
    return static_cast<double>(v);
}

// An autoincrement slot's bytes (little-endian) zero-extended, also for the signed kinds.
int64_t AutoincSlotValue(const uint8_t* slot, int32_t width) {
    // The bytes 2C 01 00 00 at width 4 give 44 + (1 << 8) = 300. The width must not exceed 8, as a
    // shift by 64 bits is undefined; the callers clamp it.
    uint64_t value = 0;
    for (int32_t b = 0; b < width; ++b) value |= static_cast<uint64_t>(slot[b]) << (8 * b);
    return static_cast<int64_t>(value);
}

} // namespace

uint64_t ABSNewDefinitionsVersion() {
    static std::atomic<uint64_t> last{0};
    // Relaxed order is enough to give each call its own number, starting at 1, on whatever thread;
    // it orders no other memory.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TABSBaseFieldManager::TABSBaseFieldManager(TABSTableData* tableData) : FTableData(tableData) {}

TABSBaseFieldManager::~TABSBaseFieldManager() = default;

void TABSBaseFieldManager::CheckAutoincFieldNo(int32_t fieldNo) const {
    if (fieldNo < 0 || fieldNo >= FFieldDefs.Count()) RaiseABSError(30402, "Field #%d not found", fieldNo);
    // The counters can be fewer than the fields, because LoadMostUpdated sizes them by the count
    // it reads.
    if (fieldNo >= static_cast<int32_t>(FLastAutoIncValues.size()))
        RaiseABSError(30403, "Field #%d not found", fieldNo);
}

// With a last value of 8, step 3, maximum 10 and minimum 1, the sum 11 is past the maximum: a
// cycled field goes on with 1, any other raises 20160. A step of 0 counts as 1, and a maximum of 0
// leaves only the range of int64_t as the limit.
int64_t TABSBaseFieldManager::IncrementAutoinc(int32_t fieldNo) {
    CheckAutoincFieldNo(fieldNo);
    FAutoIncValuesInitial = false;
    const TABSFieldDef* def = FFieldDefs.GetFieldDef(fieldNo);
    const int64_t step = def->AutoincIncrement != 0 ? def->AutoincIncrement : 1;
    int64_t value;
    const bool overflow = __builtin_add_overflow(FLastAutoIncValues[fieldNo], step, &value);
    // After an overflow value holds the wrapped sum, so it is replaced by the limit in the step's
    // direction.
    if (overflow) value = step > 0 ? INT64_MAX : INT64_MIN;
    if (overflow || (def->AutoincMaxValue != 0 && value > def->AutoincMaxValue)) {
        if (!def->AutoincCycled) {
            FLastAutoIncValues[fieldNo] = value;
            RaiseABSError(20160, "Autoinc max value exceeded for field '%s'", def->Name);
        }
        value = def->AutoincMinValue;
    }
    FLastAutoIncValues[fieldNo] = value;
    return value;
}

// Defaults are written without looking at the null bits, so the record's own values have to be set
// after this call. BLOB fields and fields without a default keep their slot and bit as they were.
void TABSBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TABSStorageSession*, uint8_t* recordBuffer) {
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (ABSIsBlobBaseFieldType(def->BaseFieldType) || def->DefaultValue.IsNull()) continue;
        const TABSVariant* value = &def->DefaultValue;
        TABSVariant converted;
        if (def->DefaultValueExpr) {
            value = def->DefaultValueExpr->GetValue(true);
            if (!value || value->IsNull()) continue;
        }
        if (value->DataType() != def->BaseFieldType) {
            // Converting a local copy leaves the definition's default in its own type. The copy is
            // declared outside this block because value points to it until the slot is written.
            converted.Assign(*value, true);
            converted.Cast(def->BaseFieldType);
            value = &converted;
        }
        if (value->CopyDataToAddress(recordBuffer + def->MemoryOffset, def->MemoryDataSize))
            ABSSetBit(false, i, recordBuffer);
    }
}

// The null bit decides: a null field draws the next number, while a given value stays and lifts
// the counter if it is higher. With the counter at 5 and step 1, an inserted 9 makes the next
// number 10.
void TABSBaseFieldManager::ApplyAutoincsToRecordBuffer(TABSStorageSession* session, uint8_t* recordBuffer) {
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (!ABSIsAutoincAdvancedFieldType(def->AdvancedFieldType)) continue;
        uint8_t* slot = recordBuffer + def->MemoryOffset;
        const int32_t width = std::clamp(def->MemoryDataSize, 0, 8);
        if (ABSGetBit(i, recordBuffer)) {
            const auto value = static_cast<uint64_t>(GetNextAutoinc(session, i));
            for (int32_t b = 0; b < width; ++b) slot[b] = static_cast<uint8_t>(value >> (8 * b));
            ABSSetBit(false, i, recordBuffer);
        } else {
            UpdateLastAutoinc(session, i, AutoincSlotValue(slot, width));
        }
    }
}

void TABSBaseFieldManager::KeepAutoincsOfRecordBuffer(const uint8_t* recordBuffer) {
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (!ABSIsAutoincAdvancedFieldType(def->AdvancedFieldType) || ABSGetBit(i, recordBuffer)) continue;
        const int32_t width = std::clamp(def->MemoryDataSize, 0, 8);
        // Without a session only the table's counter is lifted; no session's last value changes.
        UpdateLastAutoinc(nullptr, i, AutoincSlotValue(recordBuffer + def->MemoryOffset, width));
    }
}

int64_t TABSBaseFieldManager::GetNextAutoinc(TABSStorageSession* session, int32_t fieldNo) {
    const int64_t value = IncrementAutoinc(fieldNo);
    // Stored under the field's ObjectID, where GetLastAutoinc looks for it. If the increment
    // raises, this step is not reached and the session keeps its earlier value.
    if (session)
        session->SetObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(
            FFieldDefs.GetFieldDef(fieldNo)->ObjectID, value));
    return value;
}

int64_t TABSBaseFieldManager::GetLastAutoinc(TABSStorageSession* session, int32_t fieldNo) {
    CheckAutoincFieldNo(fieldNo);
    const TABSFieldDef* def = FFieldDefs.GetFieldDef(fieldNo);
    if (session) {
        if (const auto* v = dynamic_cast<const TABSSessionNamedObjectSequenceValue*>(session->GetObjectByID(def->ObjectID)))
            return v->Value();
        // The table's counter does not tell which session drew the number, so a multi-user session
        // without a value of its own gets an error instead of that counter.
        if (session->MultiUser)
            RaiseABSError(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first", def->Name);
    }
    return ABSIsAutoincAdvancedFieldType(def->AdvancedFieldType) ? FLastAutoIncValues[fieldNo] : 0;
}

void TABSBaseFieldManager::UpdateLastAutoinc(TABSStorageSession* session, int32_t fieldNo, int64_t insertedValue) {
    CheckAutoincFieldNo(fieldNo);
    // Counters only move up here: an equal or lower value changes neither the counter nor the
    // session.
    if (insertedValue <= FLastAutoIncValues[fieldNo]) return;
    FAutoIncValuesInitial = false;
    FLastAutoIncValues[fieldNo] = insertedValue;
    if (session)
        session->SetObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(
            FFieldDefs.GetFieldDef(fieldNo)->ObjectID, insertedValue));
}

// Offsets are computed from the definitions just read, and the counters are sized by their number,
// hence the order. LoadMostUpdated has to come after this call, since the set-up overwrites
// counters that it has loaded.
void TABSBaseFieldManager::LoadMetadata(TStream& stream) {
    EditFieldDefs().LoadFromStream(stream);
    RecalcFieldOffsets();
    InitLastAutoIncValues();
}

void TABSBaseFieldManager::LoadMostUpdated(std::span<const uint8_t> buffer, int32_t& offset) {
    const int64_t available = static_cast<int64_t>(buffer.size()) - offset;
    if (offset < 0 || available < kAutoincBlockHeaderSize)
        RaiseABSError(20301, "Invalid autoincrement block at offset %d", offset);
    const int32_t count = LoadLE<int32_t>(buffer.data() + offset);
    // Tested in 64 bits and before the resize, so a damaged count cannot overflow the product or
    // ask for more memory than the buffer accounts for. With 28 bytes available a count of 3
    // passes (24 <= 24) and 4 is refused.
    if (count < 0 || static_cast<int64_t>(count) * kAutoincEntrySize > available - kAutoincBlockHeaderSize)
        RaiseABSError(20301, "Invalid autoincrement block at offset %d", offset);
    const uint8_t* p = buffer.data() + offset + kAutoincBlockHeaderSize;
    FAutoIncValuesInitial = false;
    FLastAutoIncValues.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) FLastAutoIncValues[i] = LoadLE<int64_t>(p + i * kAutoincEntrySize);
    offset += kAutoincBlockHeaderSize + count * kAutoincEntrySize;
}

int32_t TABSBaseFieldManager::MostUpdatedSize() const {
    return kAutoincBlockHeaderSize + static_cast<int32_t>(FLastAutoIncValues.size()) * kAutoincEntrySize;
}

void TABSBaseFieldManager::SaveMostUpdated(std::span<uint8_t> buffer, int32_t& offset) const {
    const auto count = static_cast<int32_t>(FLastAutoIncValues.size());
    PutLE<int32_t>(buffer, static_cast<size_t>(offset), count);
    for (int32_t i = 0; i < count; ++i)
        PutLE<int64_t>(buffer, static_cast<size_t>(offset) + kAutoincBlockHeaderSize + i * kAutoincEntrySize,
                       FLastAutoIncValues[i]);
    offset += MostUpdatedSize();
}

void TABSBaseFieldManager::InitLastAutoIncValues() {
    // The flag means that the counters still hold initial values; drawing, lifting or loading one
    // clears it, and this call then starts them afresh. Other fields get a 0 so that the field
    // number can index the vector.
    if (FAutoIncValuesInitial) return;
    FLastAutoIncValues.assign(static_cast<size_t>(FFieldDefs.Count()), 0);
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (ABSIsAutoincAdvancedFieldType(def->AdvancedFieldType)) FLastAutoIncValues[i] = def->AutoincInitialValue;
    }
    FAutoIncValuesInitial = true;
}

void TABSBaseFieldManager::PlanConversions() {
    // While the target's fields lie one after the other behind the bitmap (as the offsets are
    // computed), a conversion copies run by run and clears only the rest of each wider slot: the same
    // bytes as clearing the whole target first, in one pass. Fields whose bytes follow one another in
    // both forms are one run: only a BLOB slot, narrower on disk than in memory, ends a run (and has
    // its tail cleared). A field out of that order leaves the plan unpacked.
    FPlan = ConversionPlan();
    const int32_t count = FFieldDefs.Count();
    for (const bool toDisk : {false, true}) {
        std::vector<ConversionStep>& steps = toDisk ? FPlan.ToDisk : FPlan.ToMemory;
        // The first run begins with the null bitmap. For fields of 4 bytes, a BLOB and 4 bytes,
        // the steps to memory are {0, 0, 11, 4} and {11, 15, 4, 0}, and to disk {0, 0, 11, 0} and
        // {15, 11, 4, 0}, each as from, to, length and clear.
        int32_t runFrom = 0, runTo = 0, runLength = FFieldDefs.NullBitmapSize();
        for (int32_t i = 0; i < count; ++i) {
            const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
            const int32_t from = toDisk ? def->MemoryOffset : def->DiskOffset;
            const int32_t to = toDisk ? def->DiskOffset : def->MemoryOffset;
            const int32_t slot = toDisk ? def->DiskDataSize : def->MemoryDataSize;
            // Packed is still false on this return, so PlanFits keeps the steps gathered so far
            // from being used.
            if (to != runTo + runLength || slot < def->DiskDataSize) return;
            // The source has a gap when going to disk: the last 4 memory bytes of a BLOB are
            // skipped, and a new run starts behind them.
            if (from != runFrom + runLength) {
                steps.push_back({runFrom, runTo, runLength, 0});
                runFrom = from, runTo = to, runLength = 0;
            }
            runLength += def->DiskDataSize;
            if (slot > def->DiskDataSize) {
                steps.push_back({runFrom, runTo, runLength, slot - def->DiskDataSize});
                runFrom += runLength, runTo = to + slot, runLength = 0;
            }
        }
        if (runLength > 0) steps.push_back({runFrom, runTo, runLength, 0});
    }
    FPlan.Packed = true;
    FPlan.FieldCount = count;
    if (count > 0) {
        const TABSFieldDef* last = FFieldDefs.GetFieldDef(count - 1);
        FPlan.DiskEnd = last->DiskOffset + last->DiskDataSize;
        FPlan.MemoryEnd = last->MemoryOffset + last->MemoryDataSize;
    }
}

bool TABSBaseFieldManager::PlanFits() const {
    // The plan is remade with the offsets; a layout changed without that (fields added, sizes or
    // offsets set by hand) shows in the count or in where the last field ends.
    const int32_t count = FFieldDefs.Count();
    if (!FPlan.Packed || FPlan.FieldCount != count) return false;
    if (count == 0) return true;
    const TABSFieldDef* last = FFieldDefs.GetFieldDef(count - 1);
    return FPlan.DiskEnd == last->DiskOffset + last->DiskDataSize &&
           FPlan.MemoryEnd == last->MemoryOffset + last->MemoryDataSize;
}

void TABSBaseFieldManager::ConvertRecordBuffer(const uint8_t* source, uint8_t* dest, bool toDisk) const {
    if (PlanFits()) {
        for (const ConversionStep& s : toDisk ? FPlan.ToDisk : FPlan.ToMemory) {
            std::memcpy(dest + s.To, source + s.From, static_cast<size_t>(s.Length));
            if (s.Clear > 0) std::memset(dest + s.To + s.Length, 0, static_cast<size_t>(s.Clear));
        }
        return;
    }
    std::memset(dest, 0,
                static_cast<size_t>(toDisk ? FFieldDefs.GetDiskRecordBufferSize() : FFieldDefs.GetMemoryRecordBufferSize()));
    std::memcpy(dest, source, static_cast<size_t>(FFieldDefs.NullBitmapSize()));
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
        const int32_t from = toDisk ? def->MemoryOffset : def->DiskOffset;
        const int32_t to = toDisk ? def->DiskOffset : def->MemoryOffset;
        // The disk size is the length in both directions because it is the part both forms share.
        // The rest of a BLOB's memory slot stays zero from the memset.
        std::memcpy(dest + to, source + from, static_cast<size_t>(def->DiskDataSize));
    }
}

void TABSBaseFieldManager::DiskRecordFieldsToMemRecordBuffer(const uint8_t* diskRecordBuffer, uint8_t* memRecordBuffer,
                                                             const int32_t* fieldNos, int32_t fieldCount) const {
    // A copy per field costs about what a run of the whole record's plan does: with no fewer fields
    // than runs the whole record is decoded (the fields asked for among the rest).
    if (PlanFits() && static_cast<size_t>(fieldCount) >= FPlan.ToMemory.size()) {
        ConvertRecordBuffer(diskRecordBuffer, memRecordBuffer, false);
        return;
    }
    const int32_t count = FFieldDefs.Count();
    for (int32_t i = 0; i < fieldCount; ++i) {
        const int32_t no = fieldNos[i];
        // A field number out of range, or a slot narrower in memory than on disk, leads to the
        // whole-record conversion. All fields are checked before the first byte is written.
        if (no < 0 || no >= count || FFieldDefs.GetFieldDef(no)->MemoryDataSize < FFieldDefs.GetFieldDef(no)->DiskDataSize) {
            ConvertRecordBuffer(diskRecordBuffer, memRecordBuffer, false);
            return;
        }
    }
    // From here only the bitmap and the requested slots are written. The null bits of all fields
    // are right afterwards, but the other slots hold whatever the buffer held before.
    std::memcpy(memRecordBuffer, diskRecordBuffer, static_cast<size_t>(FFieldDefs.NullBitmapSize()));
    for (int32_t i = 0; i < fieldCount; ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(fieldNos[i]);
        std::memcpy(memRecordBuffer + def->MemoryOffset, diskRecordBuffer + def->DiskOffset,
                    static_cast<size_t>(def->DiskDataSize));
        if (def->MemoryDataSize > def->DiskDataSize)
            std::memset(memRecordBuffer + def->MemoryOffset + def->DiskDataSize, 0,
                        static_cast<size_t>(def->MemoryDataSize - def->DiskDataSize));
    }
}

// Equality is one of bytes, not of values: a field that is null in both records still has its slot
// compared.
bool TABSBaseFieldManager::CompareRecordBuffers(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2) const {
    if (std::memcmp(recordBuffer1, recordBuffer2, static_cast<size_t>(FFieldDefs.NullBitmapSize())) != 0) return false;
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (std::memcmp(recordBuffer1 + def->MemoryOffset, recordBuffer2 + def->MemoryOffset,
                        static_cast<size_t>(def->MemoryDataSize)) != 0)
            return false;
    }
    return true;
}

bool TABSBaseFieldManager::BlobFieldsPresent() const {
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TABSFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (!ABSIsBlobBaseFieldType(def->BaseFieldType)) continue;
        if (def->BLOBBlockSize == 0) RaiseABSError(10421, "BLOB block size should be > 0 for field %s", def->Name);
        return true;
    }
    return false;
}

bool ABSGetFieldDataFromRecordBuffer(int32_t fieldNo, const TABSFieldDefs& fieldDefs, void* buffer,
                                     const uint8_t* recordBuffer) {
    using A = TABSAdvancedFieldType;
    if (!recordBuffer) RaiseABSError(10003, "Nil pointer occured");
    if (fieldNo < 0 || fieldNo >= fieldDefs.Count())
        RaiseABSError(10000, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo, fieldDefs.Count());
    if (ABSGetBit(fieldNo, recordBuffer)) return false;
    // Without a buffer the call only tells whether the field has a value. A BLOB field also
    // returns true, with nothing written.
    if (!buffer) return true;
    const TABSFieldDef* def = fieldDefs.GetFieldDef(fieldNo);
    if (ABSIsBlobAdvancedFieldType(def->AdvancedFieldType)) return true;
    const uint8_t* slot = recordBuffer + def->MemoryOffset;
    auto* out = static_cast<uint8_t*>(buffer);
    // Some types are handed out wider than stored: a shortint byte FF is -1 and leaves as FF FF, a
    // cardinal takes 8 bytes, a single becomes a double. The buffer has to hold that width, or
    // MemoryDataSize bytes in the default case.
    switch (def->AdvancedFieldType) {
    case A::aftShortint: StoreLE<int16_t>(out, static_cast<int8_t>(slot[0])); break;
    case A::aftCardinal: StoreLE<int64_t>(out, LoadLE<uint32_t>(slot)); break;
    case A::aftSingle: StoreLE<double>(out, LoadLE<float>(slot)); break;
    case A::aftExtended: StoreLE<double>(out, NarrowToDouble(LoadExtended(slot))); break;
    default: std::memcpy(out, slot, static_cast<size_t>(def->MemoryDataSize)); break;
    }
    return true;
}

void ABSSetFieldDataInRecordBuffer(int32_t fieldNo, const TABSFieldDefs& fieldDefs, const void* buffer,
                                   uint8_t* recordBuffer) {
    using A = TABSAdvancedFieldType;
    if (fieldNo < 0 || fieldNo >= fieldDefs.Count())
        RaiseABSError(10004, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo, fieldDefs.Count());
    const TABSFieldDef* def = fieldDefs.GetFieldDef(fieldNo);
    const auto* in = static_cast<const uint8_t*>(buffer);
    bool isNull = in == nullptr;
    if (!isNull) {
        // Empty text is stored as null. Wide text needs both bytes of its first character to be
        // zero, since U+0100 also begins with a zero byte (00 01).
        switch (def->AdvancedFieldType) {
        case A::aftChar: case A::aftString: case A::aftGuid: isNull = in[0] == 0; break;
        case A::aftWideChar: case A::aftWideString: isNull = in[0] == 0 && in[1] == 0; break;
        default: break;
        }
    }
    ABSSetBit(isNull, fieldNo, recordBuffer);
    // For null only the bit changes; the slot keeps its old bytes.
    if (isNull) return;
    uint8_t* slot = recordBuffer + def->MemoryOffset;
    // Reverses the widening done on reading: of a 16-bit -1 (FF FF) the low byte FF is kept, and a
    // double beyond float's range becomes an infinity.
    switch (def->AdvancedFieldType) {
    case A::aftShortint: slot[0] = in[0]; break;
    case A::aftCardinal: StoreLE<uint32_t>(slot, static_cast<uint32_t>(LoadLE<uint64_t>(in))); break;
    case A::aftSingle: StoreLE<float>(slot, NarrowToFloat(LoadLE<double>(in))); break;
    case A::aftExtended: StoreExtended(slot, LoadLE<double>(in)); break;
    default: std::memcpy(slot, in, static_cast<size_t>(def->MemoryDataSize)); break;
    }
}

// The pointers are checked before the length, so a null buffer raises even when the length is 0.
bool ABSIsBufferEqual(const uint8_t* buffer1, const uint8_t* buffer2, int32_t length) {
    if (!buffer1) RaiseABSError(10122, "Nil pointer occured");
    if (!buffer2) RaiseABSError(10123, "Nil pointer occured");
    if (length < 1) return true;
    return std::memcmp(buffer1, buffer2, static_cast<size_t>(length)) == 0;
}

} // namespace brimlow
