// The field manager of a table: its field definitions, record buffers in their memory and disk forms,
// default values and autoincrement values.
//
// Record buffer (both forms; layout of the offsets in ABSFieldDefs.h):
//   offset               size                            content
//   0                    ceil(FieldCount / 8)            null bitmap, bit N = 1 when field N is null
//   MemoryOffset/DiskOffset  MemoryDataSize/DiskDataSize  the field values, little-endian, packed
// The forms differ only in BLOB slots (10 bytes in memory, 6 on disk; ABSBlobHandles.h). A null field
// keeps whatever its slot holds.
//
// Autoincrement block (inside a disk table's most-updated file), at a caller's offset:
//   offset  size       content
//   0       4          Count, Int32: entries (the field count when written)
//   4       8 x Count  the last autoincrement value of each field, Int64, in field order
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSStorageSession.h"
#include "platform/core/Stream.h"

namespace brimlow {

class TABSTableData;

// A number no definitions list of the process has had before: the version a field or constraint manager
// gives its definitions when it is made and each time they may change. A cursor that copied the
// definitions at one version knows its copy still equals them while the version is the same.
uint64_t ABSNewDefinitionsVersion();

class TABSBaseFieldManager {
public:
    // tableData: the owning table data (not owned; may be nullptr).
    explicit TABSBaseFieldManager(TABSTableData* tableData = nullptr);
    virtual ~TABSBaseFieldManager();
    TABSBaseFieldManager(const TABSBaseFieldManager&) = delete;
    TABSBaseFieldManager& operator=(const TABSBaseFieldManager&) = delete;

    // The definitions to change: their version changes (whether they are changed or not).
    TABSFieldDefs& EditFieldDefs() {
        FDefinitionsVersion = ABSNewDefinitionsVersion();
        FAutoIncValuesInitial = false;
        return FFieldDefs;
    }
    const TABSFieldDefs& FieldDefs() const { return FFieldDefs; }
    uint64_t DefinitionsVersion() const { return FDefinitionsVersion; }
    TABSTableData* TableData() const { return FTableData; }

    // Advances the field's last value by AutoincIncrement (1 when it is 0) and returns it. Above a
    // non-zero AutoincMaxValue (or past the Int64 range) the value becomes AutoincMinValue when cycled,
    // else 20160 "Autoinc max value exceeded for field '%s'" is raised with the value left advanced.
    // A field number outside the fields raises 30402, outside the last values 30403 "Field #%d not found".
    virtual int64_t IncrementAutoinc(int32_t fieldNo);
    // For every field but the BLOB kinds whose default is not null: the default (evaluated when it is an
    // expression) converted to the field's type is copied into the slot and the null bit cleared. A
    // value larger than the slot raises 20056 "Buffer size exceeded". session is not used.
    // Requires: recordBuffer holds a memory record.
    virtual void ApplyDefaultValuesToRecordBuffer(TABSStorageSession* session, uint8_t* recordBuffer);
    // For every autoincrement field: a null one gets GetNextAutoinc and its null bit cleared; a given
    // value is passed to UpdateLastAutoinc. Requires: recordBuffer holds a memory record.
    virtual void ApplyAutoincsToRecordBuffer(TABSStorageSession* session, uint8_t* recordBuffer);
    // IncrementAutoinc, remembered in the session (keyed by the field's ObjectID).
    virtual int64_t GetNextAutoinc(TABSStorageSession* session, int32_t fieldNo);
    // The session's last value of the field; without one: 30012 in a multi-user session, else the
    // table's last value (0 for a field that is not an autoincrement field).
    virtual int64_t GetLastAutoinc(TABSStorageSession* session, int32_t fieldNo);

    // The field collection from / to the table metadata stream (ABSMetadataStream.h); loading
    // recomputes the offsets and restarts the autoincrement values.
    void LoadMetadata(TStream& stream);
    void SaveMetadata(TStream& stream) const { FFieldDefs.SaveToStream(stream); }
    // The autoincrement block at buffer[offset]; offset advances past it. A block that does not fit the
    // buffer (or a negative count) raises 20301 "Invalid autoincrement block at offset %d".
    void LoadMostUpdated(std::span<const uint8_t> buffer, int32_t& offset);
    void SaveMostUpdated(std::span<uint8_t> buffer, int32_t& offset) const;
    // Bytes of the autoincrement block as SaveMostUpdated writes it.
    int32_t MostUpdatedSize() const;

    // Recomputes the offsets and the conversion steps between the two record forms.
    void RecalcFieldOffsets() {
        EditFieldDefs().RecalcFieldOffsets();
        PlanConversions();
    }
    // Every autoincrement field restarts at its AutoincInitialValue, every other field at 0. Nothing
    // to do while the values are still those of the last call for the same definitions.
    void InitLastAutoIncValues();

    // Conversions between the forms: the target is zeroed, then the bitmap and each field's disk bytes
    // are copied (a BLOB slot's handle bytes are dropped / zero). Requires: both buffers sized by the
    // field definitions.
    void DiskRecordBufferToMemRecordBuffer(const uint8_t* diskRecordBuffer, uint8_t* memRecordBuffer) const {
        ConvertRecordBuffer(diskRecordBuffer, memRecordBuffer, false);
    }
    void MemRecordBufferToDiskRecordBuffer(const uint8_t* memRecordBuffer, uint8_t* diskRecordBuffer) const {
        ConvertRecordBuffer(memRecordBuffer, diskRecordBuffer, true);
    }
    // The null bitmap and the listed fields of a disk record buffer into a memory record buffer, each
    // field as DiskRecordBufferToMemRecordBuffer gives it; the other fields' bytes stay as they were.
    // Falls back to the whole conversion for a field number out of range or a field whose memory slot
    // is narrower than its disk bytes.
    void DiskRecordFieldsToMemRecordBuffer(const uint8_t* diskRecordBuffer, uint8_t* memRecordBuffer,
                                           const int32_t* fieldNos, int32_t fieldCount) const;
    // True when the bitmaps and every field's whole memory slot are equal.
    bool CompareRecordBuffers(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2) const;
    // True when the table has a BLOB field; the first one's BLOBBlockSize 0 raises 10421 "BLOB block size
    // should be > 0 for field %s".
    bool BlobFieldsPresent() const;
    // Raises the last value to insertedValue when it is greater, and remembers it in the session.
    void UpdateLastAutoinc(TABSStorageSession* session, int32_t fieldNo, int64_t insertedValue);
    // For every autoincrement field that holds a value: UpdateLastAutoinc without a session. A disk
    // table in multi-user mode reloads its stored state just before it stores a new record; this
    // carries the values the record was given over that reload, so they are saved with it.
    void KeepAutoincsOfRecordBuffer(const uint8_t* recordBuffer);

    // The last autoincrement value of every field.
    const std::vector<int64_t>& LastAutoIncValues() const { return FLastAutoIncValues; }

private:
    // One step of a conversion between the forms: Length bytes copied from source + From to dest + To,
    // then Clear bytes zeroed behind them (the rest of a memory BLOB slot).
    struct ConversionStep {
        int32_t From, To, Length, Clear;
    };
    // The steps of both directions, worked out once per layout (every record read runs a conversion).
    // A layout out of the packed order gets no steps: the conversion then takes the general way.
    struct ConversionPlan {
        std::vector<ConversionStep> ToMemory, ToDisk;
        bool Packed = false;
        int32_t FieldCount = -1;         // the layout the steps were made for: its field count and the
        int32_t DiskEnd = 0, MemoryEnd = 0; // end of its last field in each form
    };
    void CheckAutoincFieldNo(int32_t fieldNo) const;
    void PlanConversions();
    bool PlanFits() const;
    void ConvertRecordBuffer(const uint8_t* source, uint8_t* dest, bool toDisk) const;

    TABSFieldDefs FFieldDefs;
    uint64_t FDefinitionsVersion = ABSNewDefinitionsVersion();
    TABSTableData* FTableData;
    std::vector<int64_t> FLastAutoIncValues;
    // FLastAutoIncValues are what InitLastAutoIncValues made of the definitions at their version
    // FDefinitionsVersion: every change of either clears it.
    bool FAutoIncValuesInitial = false;
    ConversionPlan FPlan;
};

// Field exchange with the dataset layer. Dataset field buffers hold: aftShortint as Int16, aftCardinal
// as Int64, aftSingle and aftExtended as Double, every other type in its record form
// (MemoryDataSize bytes).
//
// Copies field fieldNo of a memory record into buffer; false (nothing copied) when the field is null.
// A nil buffer only asks whether the field is null; BLOB types copy nothing. Raises 10003 "Nil pointer
// occured" without record, 10000 "Invalid field number - FieldNo = %d, FieldCount = %d" (checked before
// the null bit is read).
[[nodiscard]] bool ABSGetFieldDataFromRecordBuffer(int32_t fieldNo, const TABSFieldDefs& fieldDefs, void* buffer,
                                     const uint8_t* recordBuffer);
// Stores buffer into field fieldNo; a nil buffer or an empty text makes the field null. Raises 10004
// "Invalid field number - FieldNo = %d, FieldCount = %d". Requires: recordBuffer holds a memory record.
void ABSSetFieldDataInRecordBuffer(int32_t fieldNo, const TABSFieldDefs& fieldDefs, const void* buffer,
                                   uint8_t* recordBuffer);
// Byte equality of the first length bytes (true for length < 1). Nil buffers raise 10122 / 10123.
bool ABSIsBufferEqual(const uint8_t* buffer1, const uint8_t* buffer2, int32_t length);

} // namespace brimlow
