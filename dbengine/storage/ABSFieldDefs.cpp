/*
 * Describes a table's columns and turns them into a byte layout for records. A definition first
 * gets its type, which pairs the advanced with the base type and derives the slot sizes; the
 * collection then sums those sizes into offsets and record lengths. Sizes therefore have to be
 * settled before RecalcFieldOffsets runs, and a later change of them needs another run. Copying
 * takes computed sizes and offsets as they are and rebuilds only the default-value expression.
 */
#include "dbengine/storage/ABSFieldDefs.h"

#include <cstring>
#include <typeinfo>

#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

TABSFieldDef::TABSFieldDef() : BLOBBlockSize(ABSDefaultBLOBBlockSize(0)) {}

TABSFieldDef::~TABSFieldDef() = default;

void TABSFieldDef::Assign(const TABSMetaObjectDef& source) {
    if (&source == this) return;
    TABSMetaObjectDef::Assign(source);
    // Definitions are copied for every cursor that opens: the exact type is tested first.
    const auto* s = typeid(source) == typeid(TABSFieldDef) ? static_cast<const TABSFieldDef*>(&source)
                                                            : dynamic_cast<const TABSFieldDef*>(&source);
    // A source that is no TABSFieldDef has passed on just what the base class copies; the members
    // declared here then keep their values.
    if (!s) return;
    BaseFieldType = s->BaseFieldType;
    AdvancedFieldType = s->AdvancedFieldType;
    FieldSize = s->FieldSize;
    DiskDataSize = s->DiskDataSize;
    MemoryDataSize = s->MemoryDataSize;
    DiskOffset = s->DiskOffset;
    MemoryOffset = s->MemoryOffset;
    DefaultValue.Assign(s->DefaultValue, true);
    // No default value is no expression either.
    if (DefaultValue.IsNull()) DefaultValueExpr.reset();
    else UpdateDefaultValueExpr();
    BLOBCompressionAlgorithm = s->BLOBCompressionAlgorithm;
    BLOBCompressionMode = s->BLOBCompressionMode;
    BLOBBlockSize = s->BLOBBlockSize;
    AutoincIncrement = s->AutoincIncrement;
    AutoincInitialValue = s->AutoincInitialValue;
    AutoincMinValue = s->AutoincMinValue;
    AutoincMaxValue = s->AutoincMaxValue;
    AutoincCycled = s->AutoincCycled;
}

// FieldNoReference is held against the argument because Assign leaves it alone: a fresh definition
// still has 0, the argument's default.
bool TABSFieldDef::SameAsCopyOf(const TABSFieldDef& s, int32_t fieldNoReference) const {
    return ObjectID == s.ObjectID && DiskOffset == s.DiskOffset && MemoryOffset == s.MemoryOffset &&
           FieldNoReference == fieldNoReference && SameColumnAs(s);
}

bool TABSFieldDef::SameColumnAs(const TABSFieldDef& s) const {
    const auto sameDefault = [&] {
        const TABSVariant& a = DefaultValue;
        const TABSVariant& b = s.DefaultValue;
        if (a.DataType() != b.DataType() || a.IsNull() != b.IsNull()) return false;
        if (a.IsNull()) return true;
        // The sizes are compared first so that memcmp stays within both buffers. DefaultValueExpr
        // is left out because it is made from this value.
        return a.DataSize() == b.DataSize() &&
               std::memcmp(a.pData(), b.pData(), static_cast<size_t>(a.DataSize())) == 0;
    };
    // The numbers first: they are compared without a call.
    return SchemaID == s.SchemaID && BaseFieldType == s.BaseFieldType && AdvancedFieldType == s.AdvancedFieldType &&
           FieldSize == s.FieldSize && DiskDataSize == s.DiskDataSize && MemoryDataSize == s.MemoryDataSize &&
           BLOBCompressionAlgorithm == s.BLOBCompressionAlgorithm && BLOBCompressionMode == s.BLOBCompressionMode &&
           BLOBBlockSize == s.BLOBBlockSize && AutoincIncrement == s.AutoincIncrement &&
           AutoincInitialValue == s.AutoincInitialValue && AutoincMinValue == s.AutoincMinValue &&
           AutoincMaxValue == s.AutoincMaxValue && AutoincCycled == s.AutoincCycled && SameCodeUnits(Name, s.Name) &&
           SameCodeUnits(SchemaName, s.SchemaName) && sameDefault();
}

void TABSFieldDef::SetFieldDefDataType(TABSAdvancedFieldType advancedFieldType, int32_t fieldSize) {
    AdvancedFieldType = advancedFieldType;
    BaseFieldType = ABSAdvancedToBaseFieldType(advancedFieldType);
    // Both types are already replaced here, while FieldSize and the data sizes still belong to the
    // previous type; a caller that catches the error holds that mixture.
    if (BaseFieldType == TABSBaseFieldType::bftUnknown)
        RaiseABSError(30007, "Unsupported data type '%s'", ABSAdvancedFieldTypeName(advancedFieldType));
    FieldSize = fieldSize;
    UpdateDataSizes();
}

void TABSFieldDef::SetFieldDefDataType(TABSBaseFieldType baseFieldType, int32_t fieldSize) {
    BaseFieldType = baseFieldType;
    FieldSize = fieldSize;
    AdvancedFieldType = ABSBaseToAdvancedFieldType(baseFieldType);
    if (AdvancedFieldType == TABSAdvancedFieldType::aftUnknown)
        RaiseABSError(30008, "Unsupported data type '%s'", ABSBaseFieldTypeName(baseFieldType));
    UpdateDataSizes();
}

bool ABSIsSizedBaseFieldType(TABSBaseFieldType t) {
    using B = TABSBaseFieldType;
    return t == B::bftChar || t == B::bftVarchar || t == B::bftBytes || t == B::bftVarBytes ||
           t == B::bftWideChar || t == B::bftWideVarchar;
}

void TABSFieldDef::UpdateDataSizes() {
    // At the limit, wide text takes (8388606 + 1) x 2 = 16777214 bytes, and one bitmap byte makes
    // 16777215, just under the 16777216 of a record.
    if (ABSIsSizedBaseFieldType(BaseFieldType) && (FieldSize < 0 || FieldSize > kABSMaxFieldSize))
        RaiseABSError(30500, "Field size %d of field '%s' is out of range", FieldSize, Name);
    MemoryDataSize = ABSGetBaseFieldTypeDataSize(BaseFieldType, FieldSize);
    DiskDataSize = ABSIsBlobBaseFieldType(BaseFieldType) ? kABSBlobDiskDataSize : MemoryDataSize;
}

void TABSFieldDef::UpdateDefaultValueExpr() {
    DefaultValueExpr.reset();
    // With no parser installed the expression stays empty, and filling a record uses DefaultValue
    // itself.
    if (const auto& parser = ABSDefaultValueExprParser()) DefaultValueExpr = parser(DefaultValue);
}

// Fields of 4 bytes, a BLOB and 4 bytes have a bitmap of 1 byte, which gives memory offsets 1, 5
// and 15 and disk offsets 1, 5 and 11.
void TABSFieldDefs::RecalcFieldOffsets() {
    int64_t memoryOffset = NullBitmapSize();
    int64_t diskOffset = memoryOffset;
    for (int32_t i = 0; i < Count(); ++i) {
        TABSFieldDef* def = GetFieldDef(i);
        def->MemoryOffset = static_cast<int32_t>(memoryOffset);
        def->DiskOffset = static_cast<int32_t>(diskOffset);
        memoryOffset += def->MemoryDataSize;
        diskOffset += def->DiskDataSize;
        // Checked after each field, on 64-bit sums, so that the next offset fits the int32_t it is
        // cast to.
        if (memoryOffset > kABSMaxRecordSize || diskOffset > kABSMaxRecordSize)
            RaiseABSError(30501, "Record size %d exceeds the largest record size", memoryOffset);
    }
}

// Adds up sizes, not offsets, so the result does not depend on RecalcFieldOffsets having run.
int32_t TABSFieldDefs::GetMemoryRecordBufferSize() const {
    int64_t size = NullBitmapSize();
    for (int32_t i = 0; i < Count(); ++i) size += GetFieldDef(i)->MemoryDataSize;
    if (size > kABSMaxRecordSize) RaiseABSError(30501, "Record size %d exceeds the largest record size", size);
    return static_cast<int32_t>(size);
}

int32_t TABSFieldDefs::GetDiskRecordBufferSize() const {
    int64_t size = NullBitmapSize();
    for (int32_t i = 0; i < Count(); ++i) size += GetFieldDef(i)->DiskDataSize;
    if (size > kABSMaxRecordSize) RaiseABSError(30501, "Record size %d exceeds the largest record size", size);
    return static_cast<int32_t>(size);
}

// GetFieldDef casts without a check, so what the collection creates has to be a TABSFieldDef.
TABSMetaObjectDef* TABSFieldDefs::InternalAddCreated() {
    return Item(AddDef(std::make_unique<TABSFieldDef>()));
}

} // namespace brimlow
