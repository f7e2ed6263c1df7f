// Field definitions of a table and the record layout they give.
//
// Record layout (memory and disk form of one table; n fields, B = ceil(n / 8) bytes of null bitmap):
//   offset                 size                          content
//   0                      B                             null bitmap: field i is null when bit (i mod 8),
//                                                        least significant first, of byte (i div 8) is 1
//   B + sum of sizes 0..i-1  MemoryDataSize / DiskDataSize  field i, packed without alignment or padding
// Memory and disk forms differ only in the BLOB kinds (10 bytes in memory, 6 on disk).
// Limits: a record is at most kABSMaxRecordSize bytes in memory form; a sized field holds at most
// kABSMaxFieldSize characters or bytes, so that the largest wide text still fits a record.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSExpressionIntf.h"
#include "dbengine/storage/ABSMetaObjectDefs.h"
#include "dbengine/storage/ABSTypes.h"
#include "dbengine/storage/ABSVariant.h"

namespace brimlow {

// Largest memory record (16 MiB): every cursor and every full-key comparison allocates record buffers,
// so a definition read from a damaged file must not be able to ask for gigabytes.
constexpr int32_t kABSMaxRecordSize = 16 * 1024 * 1024;
// Largest declared size of a sized field: (size + 1) x 2 bytes of wide text, plus a one-byte null
// bitmap, fill a record.
constexpr int32_t kABSMaxFieldSize = kABSMaxRecordSize / 2 - 2;
// Bytes of a BLOB field in a memory record and in a disk record.
constexpr int32_t kABSBlobMemoryDataSize = 10;
constexpr int32_t kABSBlobDiskDataSize = 6;

// The base types whose slot size depends on the declared size (texts and bytes).
bool ABSIsSizedBaseFieldType(TABSBaseFieldType t);

class TABSFieldDef : public TABSMetaObjectDef {
public:
    TABSFieldDef();
    ~TABSFieldDef() override;

    // Copies every field except FieldNoReference; the default value into an own buffer; then rebuilds
    // DefaultValueExpr. (A field added here is compared in SameAsCopyOf too.)
    void Assign(const TABSMetaObjectDef& source) override;
    // Whether this definition is what Assign(source) would make of it: every field Assign copies
    // equal (the default value byte for byte) and FieldNoReference equal to fieldNoReference.
    bool SameAsCopyOf(const TABSFieldDef& source, int32_t fieldNoReference = 0) const;
    // Whether the two define the same column: SameAsCopyOf but for the object id, the offsets and
    // FieldNoReference (a table made from either has the same record layout).
    bool SameColumnAs(const TABSFieldDef& other) const;
    // Reading sets the data sizes and rebuilds DefaultValueExpr; BLOB settings not stored keep their
    // defaults. Type ordinals out of range and sizes out of range raise their read errors.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // Sets the advanced type and derives the base type; bftUnknown raises 30007 "Unsupported data type
    // '%s'". Then FieldSize and the data sizes.
    void SetFieldDefDataType(TABSAdvancedFieldType advancedFieldType, int32_t fieldSize);
    // Sets the base type and derives the advanced type; aftUnknown raises 30008 "Unsupported data type
    // '%s'". Then the data sizes.
    void SetFieldDefDataType(TABSBaseFieldType baseFieldType, int32_t fieldSize);
    // MemoryDataSize and DiskDataSize from the base type and FieldSize. A sized type (texts, bytes)
    // with a FieldSize outside 0 .. kABSMaxFieldSize raises 30500 "Field size %d of field '%s' is out of range".
    void UpdateDataSizes();
    // Drops DefaultValueExpr and makes it anew through the installed default-value parser.
    void UpdateDefaultValueExpr();

    TABSBaseFieldType BaseFieldType = TABSBaseFieldType::bftUnknown;
    TABSAdvancedFieldType AdvancedFieldType = TABSAdvancedFieldType::aftUnknown;
    int32_t FieldSize = 0;
    int32_t DiskDataSize = 0;     // computed
    int32_t MemoryDataSize = 0;   // computed
    int32_t DiskOffset = 0;       // computed by RecalcFieldOffsets
    int32_t MemoryOffset = 0;     // computed by RecalcFieldOffsets
    int32_t FieldNoReference = 0; // in a cursor's visible field list: the physical field shown
    TABSVariant DefaultValue;     // null of bftUnknown by default
    std::unique_ptr<TABSBaseExpression> DefaultValueExpr; // when the default is an expression
    TABSCompressionAlgorithm BLOBCompressionAlgorithm = TABSCompressionAlgorithm::acaNone;
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize;        // the engine's default BLOB block size
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
};

class TABSFieldDefs : public TABSMetaObjectDefs {
public:
    TABSFieldDef* GetFieldDef(int32_t index) const { return static_cast<TABSFieldDef*>(Item(index)); }
    TABSFieldDef* GetFieldDefByName(StringView name) const {
        return static_cast<TABSFieldDef*>(GetDefByName(name));
    }
    // Appends a new empty definition and returns it (owned by the collection).
    TABSFieldDef* AddCreated() { return static_cast<TABSFieldDef*>(InternalAddCreated()); }
    int32_t Add(std::unique_ptr<TABSFieldDef> def) { return AddDef(std::move(def)); }
    void Insert(int32_t index, std::unique_ptr<TABSFieldDef> def) { InsertDef(index, std::move(def)); }
    // Exchanges the definitions with other's, nothing copied.
    void Swap(TABSFieldDefs& other) noexcept { SwapItems(other); }

    // Reads the count, then the definitions, each appended once read; a record larger than
    // kABSMaxRecordSize raises 30501 as it would when the definitions were made.
    void LoadFromStream(TStream& stream) override;

    // Sets every field's MemoryOffset and DiskOffset (layout above). A record of more than
    // kABSMaxRecordSize bytes raises 30501 "Record size %d exceeds the largest record size".
    virtual void RecalcFieldOffsets();
    // Bytes of the null bitmap: ceil(Count / 8).
    int32_t NullBitmapSize() const { return (Count() + 7) / 8; }
    // Bitmap plus the sum of the fields' memory / disk data sizes; 30501 beyond kABSMaxRecordSize.
    int32_t GetMemoryRecordBufferSize() const;
    int32_t GetDiskRecordBufferSize() const;

protected:
    TABSMetaObjectDef* InternalAddCreated() override;
    const char* ClassName() const override { return "TABSFieldDefs"; }
};

} // namespace brimlow
