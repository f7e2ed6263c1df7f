// Field objects: one column (or calculated value) of a dataset's current record, with typed access.
// A field keeps no value of its own: it reads and writes its dataset's record buffer through
// TDataSet::GetFieldData / SetFieldData in the field type's native form:
//
//   type                         native form                                   DataSize
//   ftString, ftFixedChar, ftGuid 8-bit text in the system code page, zero-ended  Size + 1
//   ftWideString                 UTF-16 text, zero-ended                        (Size + 1) x 2
//   ftSmallint                   Int16                                          2
//   ftWord                       UInt16                                         2
//   ftInteger, ftAutoInc         Int32                                          4
//   ftLargeint                   Int64                                          8
//   ftBoolean                    UInt16, 0 false, anything else true            2
//   ftFloat, ftCurrency          Double                                         8
//   ftDate                       Int32, days since 0001-01-01 counting from 1   4
//   ftTime                       Int32, milliseconds of the day                 4
//   ftDateTime                   Double, milliseconds since 0001-01-01          8
//   ftTimeStamp                  Year Int16, Month, Day, Hour, Minute, Second   16
//                                UInt16 each, Fractions UInt32 (milliseconds)
//   ftBytes, ftVarBytes          the bytes                                      Size
//   BLOB types                   none (streams, TDataSet::CreateBlobStream)     0
//
// Values are read into zeroed buffers of ReadBufferSize bytes: a dataset may copy a narrower stored
// value (a 1-byte column under a 2-byte ftWord field) or one byte more (bytes fields copy Size + 1).
// Bytes a dataset says it always writes (TField::ReadFill) need not be zeroed first.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "platform/core/Variant.h"
#include "platform/dataset/FieldType.h"

namespace brimlow {

class TDataSet;
class TFields;

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// A field's value as its dataset finds it for one read (TDataSet::GetFieldValue): Data is nullptr
// when the value is null or there is no record; otherwise it points at Size bytes of the native form,
// and the bytes past Size read as zero. Valid until the dataset moves, changes state or stores a value.
struct TFieldValueRef {
    const uint8_t* Data = nullptr;
    int32_t Size = 0;
};

// Room for one value that a dataset converts while reading it: inline for the usual sizes, on the heap
// past them, and nothing is zeroed or allocated until a dataset asks for it.
class TFieldScratch {
public:
    TFieldScratch() {}
    TFieldScratch(const TFieldScratch&) = delete;
    TFieldScratch& operator=(const TFieldScratch&) = delete;
    // size zeroed bytes, valid while the scratch lives (or until the next call).
    uint8_t* Zeroed(size_t size) {
        uint8_t* p = FLocal;
        if (size > sizeof FLocal) {
            FHeap = std::make_unique<uint8_t[]>(size);
            p = FHeap.get();
        }
        std::memset(p, 0, size);
        return p;
    }

private:
    alignas(8) uint8_t FLocal[520];
    std::unique_ptr<uint8_t[]> FHeap;
};
enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// Days between 0001-01-01 (day 1) and 1899-12-30 (TDateTime 0).
inline constexpr int32_t kDateDelta = 693594;
inline constexpr double kMSecsPerDay = 86400000.0;

class TField {
public:
    TField(TFieldType dataType, int32_t size);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const String& FieldName() const { return FFieldName; }
    void SetFieldName(StringView name);
    const String& DisplayName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    int32_t Size() const { return FSize; }
    void SetSize(int32_t size) { FSize = size; }
    // 1-based column number of a data field; 0 for calculated and lookup fields.
    int32_t FieldNo() const { return FFieldNo; }
    TDataSet* DataSet() const { return FDataSet; }
    // Position in the dataset's field list.
    int32_t Index() const { return FIndex; }
    bool Calculated() const { return FieldKind == TFieldKind::fkCalculated; }
    bool Lookup() const { return FieldKind == TFieldKind::fkLookup; }
    bool IsBlob() const;

    TFieldKind FieldKind = TFieldKind::fkData;
    bool Required = false;
    bool ReadOnly = false;
    // Offset of the field's flag byte in the calculated area (calculated and lookup fields).
    int32_t Offset = 0;

    // Bytes of the native form (table above).
    virtual int32_t DataSize() const;
    int32_t ReadBufferSize() const { return ReadBufferSizeFor(DataSize()); }
    static int32_t ReadBufferSizeFor(int32_t dataSize) { return dataSize + 8; }
    // Bytes at the start of the read buffer that the dataset writes on every read of a non-null value
    // (0: it does not say). A text read zeroes its buffer past these bytes only. The dataset sets it
    // when it binds its fields; unbinding makes it 0 again.
    int32_t ReadFill() const { return FReadFill; }
    void SetReadFill(int32_t bytes) { FReadFill = bytes < 0 ? 0 : bytes; }
    // Copies the value into buffer (nullptr: only asks); false when it is null.
    bool GetData(void* buffer) const;
    // Stores a native value; nullptr makes the field null.
    void SetData(const void* buffer);
    bool IsNull() const;
    void Clear() { SetData(nullptr); }
    // The value found once, for reading it in place (TFieldValueRef); a field without dataset is null.
    TFieldValueRef ReadValue(TFieldScratch& scratch) const;

    // Typed access. A null value reads as 0, 0.0, False, "" (AsVariant: a null variant). Writes
    // convert from the given kind and raise EConvertError (or EDatabaseError for a value outside the
    // field's range) when the value does not fit.
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    virtual String AsString() const;
    virtual void SetAsString(StringView value);
    virtual Variant AsVariant() const;
    virtual void SetAsVariant(const Variant& value);
    // The generic assignment: the source's value as a variant (null clears).
    virtual void Assign(const TField& source);

    // Runs OnValidate before a value is stored (buffer: the native value, nullptr for null).
    void Validate(const void* buffer);
    // Runs OnChange after a value was stored.
    void Change();
    std::function<void(TField* sender)> OnValidate;
    std::function<void(TField* sender)> OnChange;

    // Raises "Cannot access field '%s' as type %s".
    [[noreturn]] void AccessError(const char16_t* typeName) const;
    [[noreturn]] void RangeError(double value, double min, double max) const;

protected:
    // Reads the native value into a zeroed scratch buffer; false when null.
    bool ReadNative(std::vector<uint8_t>& buffer) const;
    // A field kind's own settings as a new field has them (ResetAsMade).
    virtual void ResetOwnState() {}

private:
    friend class TDataSet;
    friend class TFields;
    // A dataset's default fields (TDataSet::CreateFields): made for a definition of that size, with the
    // size the field then had; such a field is used again for the same definition (ResetAsMade).
    bool MadeByDataSet() const { return FMadeByDataSet; }
    bool MadeFor(TFieldType type, int32_t definitionSize) const {
        return FMadeByDataSet && FDataType == type && FMadeForSize == definitionSize;
    }
    void MarkMade(int32_t definitionSize) {
        FMadeByDataSet = true;
        FMadeForSize = definitionSize;
        FMadeSize = FSize;
    }
    // Every setting as CreateFieldOfType leaves it (the name, required flag and number are the
    // caller's to set, as for a new field).
    void ResetAsMade() {
        FieldKind = TFieldKind::fkData;
        Required = false;
        ReadOnly = false;
        Offset = 0;
        OnValidate = nullptr;
        OnChange = nullptr;
        FSize = FMadeSize;
        FFieldNo = 0;
        FIndex = -1;
        FReadFill = 0;
        ResetOwnState();
    }
    String FFieldName;
    TFieldType FDataType;
    int32_t FSize;
    int32_t FFieldNo = 0;
    int32_t FIndex = -1;
    int32_t FReadFill = 0;
    TDataSet* FDataSet = nullptr;
    TFields* FOwner = nullptr; // the list holding the field, told when the name changes
    bool FMadeByDataSet = false;
    int32_t FMadeForSize = 0;
    int32_t FMadeSize = 0;
};

class TStringField : public TField {
public:
    explicit TStringField(int32_t size = 20, TFieldType type = TFieldType::ftString) : TField(type, size) {}
    int32_t DataSize() const override { return Size() + 1; }
    String AsString() const override;
    void SetAsString(StringView value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
};

class TGuidField : public TStringField {
public:
    TGuidField() : TStringField(38, TFieldType::ftGuid) {}
};

class TWideStringField : public TField {
public:
    explicit TWideStringField(int32_t size = 20) : TField(TFieldType::ftWideString, size) {}
    int32_t DataSize() const override { return (Size() + 1) * 2; }
    String AsString() const override;
    void SetAsString(StringView value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
};

// Integer kinds: ftSmallint, ftWord, ftInteger, ftAutoInc, ftLargeint.
class TIntegerKindField : public TField {
public:
    explicit TIntegerKindField(TFieldType type) : TField(type, 0) {}
    int32_t DataSize() const override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
    String AsString() const override;
    void SetAsString(StringView value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
    int64_t MinValue() const;
    int64_t MaxValue() const;

private:
    // The value through one lookup; false (value 0) when null.
    bool ReadLargeInt(int64_t& value) const;
};

class TSmallintField : public TIntegerKindField { public: TSmallintField() : TIntegerKindField(TFieldType::ftSmallint) {} };
class TWordField : public TIntegerKindField { public: TWordField() : TIntegerKindField(TFieldType::ftWord) {} };
class TIntegerField : public TIntegerKindField { public: TIntegerField() : TIntegerKindField(TFieldType::ftInteger) {} };
class TAutoIncField : public TIntegerKindField { public: TAutoIncField() : TIntegerKindField(TFieldType::ftAutoInc) {} };
class TLargeintField : public TIntegerKindField { public: TLargeintField() : TIntegerKindField(TFieldType::ftLargeint) {} };

// ftFloat and ftCurrency.
class TFloatField : public TField {
public:
    explicit TFloatField(TFieldType type = TFieldType::ftFloat) : TField(type, 0) {}
    int32_t DataSize() const override { return 8; }
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
};

class TBooleanField : public TField {
public:
    TBooleanField() : TField(TFieldType::ftBoolean, 0) {}
    int32_t DataSize() const override { return 2; }
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
};

// ftDate, ftTime, ftDateTime (native forms in the table above).
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TFieldType type = TFieldType::ftDateTime) : TField(type, 0) {}
    int32_t DataSize() const override { return DataType() == TFieldType::ftDateTime ? 8 : 4; }
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    double AsFloat() const override { return AsDateTime(); }
    // ftDate: the date alone; ftTime: the time of day alone; ftDateTime: both (DateTimeToStr).
    String AsString() const override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
};

// The native form of ftTimeStamp (table above), with its conversions to and from TDateTime. A stamp
// that names no real date and time raises EConvertError.
struct TSQLTimeStamp {
    int16_t Year = 0;
    uint16_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    uint32_t Fractions = 0;
};
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp);
void StoreSQLTimeStamp(uint8_t* p, const TSQLTimeStamp& stamp);
TSQLTimeStamp LoadSQLTimeStamp(const uint8_t* p);

class TSQLTimeStampField : public TField {
public:
    TSQLTimeStampField() : TField(TFieldType::ftTimeStamp, 0) {}
    int32_t DataSize() const override { return 16; }
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    double AsFloat() const override { return AsDateTime(); }
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
};

// ftBytes and ftVarBytes: the value as a byte array variant; AsString gives the bytes 1:1.
class TBytesField : public TField {
public:
    TBytesField(TFieldType type, int32_t size) : TField(type, size) {}
    int32_t DataSize() const override { return Size(); }
    String AsString() const override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
};

// BLOB fields (ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftWideMemo, ...): values through streams of the
// dataset. AsString reads a memo as 8-bit text in the system code page, a wide memo as UTF-16, other
// BLOBs byte for byte as 8-bit text.
class TBlobField : public TField {
public:
    explicit TBlobField(TFieldType type = TFieldType::ftBlob) : TField(type, 0) {}
    int32_t DataSize() const override { return 0; }
    // The whole value (empty for null).
    RawBytes AsBytes() const;
    void SetAsBytes(std::string_view bytes);
    String AsString() const override;
    void SetAsString(StringView value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& value) override;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    int64_t BlobSize() const;
    // Set when a stream wrote into the field since the record was read.
    bool Modified = false;

protected:
    void ResetOwnState() override { Modified = false; }
};

// The field class of a field type; nullptr for a type without one.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int32_t size);

// The dataset's fields in order; owns the fields it creates.
class TFields {
public:
    TFields() = default;
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TField* Fields(int32_t index) const { return FItems[static_cast<size_t>(index)].get(); }
    TField* operator[](int32_t index) const { return Fields(index); }
    // Takes the field (owned) for dataset.
    TField* Add(std::unique_ptr<TField> field, TDataSet* dataSet);
    void Clear();
    // Empties the list, appending its fields to into, each belonging to no list and no dataset.
    void TakeAll(std::vector<std::unique_ptr<TField>>& into);
    // Add for each of fields in order, fields left empty. Requires: the list is empty.
    void AddAll(std::vector<std::unique_ptr<TField>>& fields, TDataSet* dataSet);
    // Letter case aside; nullptr when none. A name spelled exactly as a field's is answered from a
    // small cache after its first search (a scan asks for the same few names on every row).
    TField* FindField(StringView name) const {
        TField* f = FNameCache[NameSlot(name)];
        return f && SameSpelling(f->FieldName(), name) ? f : SearchField(name);
    }
    // FindField raising "Field '%s' not found" (with the dataset's name in front).
    TField* FieldByName(StringView name) const {
        TField* f = FindField(name);
        if (!f) NotFound(name);
        return f;
    }
    // The same for a name in a char16_t array, most often a literal: its length is then known when
    // compiling, and so are the cache slot and the letters to compare. The name ends at the first
    // zero or at the end of the array.
    template <size_t N>
    TField* FindField(const char16_t (&name)[N]) const {
        return FindField(StringView(name, LengthInArray(name)));
    }
    template <size_t N>
    TField* FieldByName(const char16_t (&name)[N]) const {
        return FieldByName(StringView(name, LengthInArray(name)));
    }
    // The data field of that column number; nullptr when none.
    TField* FieldByNumber(int32_t fieldNo) const;

private:
    friend class TField;
    template <size_t N>
    static constexpr size_t LengthInArray(const char16_t (&name)[N]) {
        size_t n = 0;
        while (n < N && name[n] != 0) ++n;
        return n;
    }
    // Length, first and last letter: enough to keep a table's field names apart, cheap to compute.
    static size_t NameSlot(StringView name) {
        const size_t n = name.size();
        return n == 0 ? 0 : (n * 5 + name[0] * 3 + name[n - 1]) % std::tuple_size_v<decltype(FNameCache)>;
    }
    static bool SameSpelling(const String& a, StringView b) {
        size_t n = b.size();
        if (a.size() != n) return false;
        // Four letters at a time: most field names are short, and this runs on every lookup.
        const char16_t* x = a.data();
        const char16_t* y = b.data();
        for (; n >= 4; n -= 4, x += 4, y += 4) {
            uint64_t u, v;
            std::memcpy(&u, x, sizeof u);
            std::memcpy(&v, y, sizeof v);
            if (u != v) return false;
        }
        for (; n > 0; --n)
            if (*x++ != *y++) return false;
        return true;
    }
    [[noreturn]] void NotFound(StringView name) const;
    // FindField past the cache; remembers an exact match.
    TField* SearchField(StringView name) const;
    // Empties the name cache: a field was added, renamed or removed.
    void ForgetNames() const { FNameCache.fill(nullptr); }

    std::vector<std::unique_ptr<TField>> FItems;
    // Fields found by their exact name, in the slot of the name's hash; a hit is checked against the
    // field's name.
    mutable std::array<TField*, 16> FNameCache{};
};

} // namespace brimlow
