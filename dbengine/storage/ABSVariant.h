// TABSVariant: the engine's one container for a single typed value (SQL constants and parameters,
// expression results, default values, field values taken out of record buffers).
//
// A value holds a base field type, its bytes in exactly the storage form of that type (ABSTypes.h) and
// a null flag. It either owns its bytes (a block of the engine memory manager) or is linked to bytes
// that belong to somebody else; linked bytes are never written, resized or released by the value.
// A value is null when its flag is set or it has no bytes. A string value holds its characters and one
// terminator, counted in DataSize; the typed setters never store an empty string (the value stays null).
//
// Stream form (part of the database file format: default values in table metadata):
//   offset  size      content
//   0       1         DataType: the TABSBaseFieldType ordinal
//   1       1         IsNull: 0xFF when null, 0 when not (reading: any non-zero byte means null)
//   2       4         DataSize, Int32 little-endian          (only when IsNull is 0)
//   6       DataSize  the value's bytes                      (only when IsNull is 0)
// Reading checks the type ordinal and that DataSize lies within the bytes the stream still holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbengine/storage/ABSDateTime.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "platform/core/Variant.h"

namespace brimlow {

class TABSVariant {
public:
    // A null value of the type, without bytes.
    explicit TABSVariant(TABSBaseFieldType dataType = TABSBaseFieldType::bftUnknown);
    virtual ~TABSVariant();
    TABSVariant(const TABSVariant&) = delete;
    TABSVariant& operator=(const TABSVariant&) = delete;

    TABSBaseFieldType DataType() const { return FDataType; }
    // A non-null value is cast to the new type; when that fails it becomes a null of the new type. A null
    // value drops its bytes and takes the type.
    void SetDataType(TABSBaseFieldType newDataType);
    int32_t DataSize() const { return FDataSize; }
    const uint8_t* pData() const { return FPData; }
    bool IsDataLinked() const { return FIsDataLinked; }
    bool IsNull() const { return FIsNull || FPData == nullptr; }

    // Releases own bytes; the value becomes a null of dataType without bytes.
    void Clear(TABSBaseFieldType dataType = TABSBaseFieldType::bftUnknown);
    // Sets the null flag only: type, size and bytes stay.
    void SetNull();
    // copyDataFlag false: links to `buffer` (which must outlive the link). True: copies `size` bytes into
    // an own block (reusing an own block of exactly that size). Either way the value is not null.
    void SetData(const void* buffer, int32_t size, TABSBaseFieldType dataType, bool copyDataFlag);
    // Takes type, size, null flag and byte-data mark of source; copies its bytes (copyDataFlag) or links
    // to them.
    void Assign(const TABSVariant& source, bool copyDataFlag);
    // Copies `bytes` as a value of dataType whose bytes are all data: no terminator, and a zero is a
    // byte like any other (decoded base64, BLOB contents). No bytes make a null of dataType.
    void SetBytes(std::string_view bytes, TABSBaseFieldType dataType);
    // Whether the value was made by SetBytes and kept its bytes since (any other setter clears the mark).
    // A BLOB column stores such a value whole; an 8-bit text is stored up to its terminator.
    bool IsByteData() const { return FIsByteData; }
    // False when null and for a string of only its terminator; raises 20056 "Buffer size exceeded" when
    // maxSize is not -1 and smaller than the size; else copies DataSize bytes to buffer.
    [[nodiscard]] bool CopyDataToAddress(void* buffer, int32_t maxSize) const;

    bool IsNumericDataType() const { return ABSIsNumericBaseFieldType(FDataType); }
    bool IsStringDataType() const { return ABSIsStringBaseFieldType(FDataType); }
    bool IsWideStringDataType() const { return ABSIsWideStringBaseFieldType(FDataType); }
    bool IsBlobDataType() const { return ABSIsBlobBaseFieldType(FDataType); }
    bool IsDateTimeDataType() const { return ABSIsDateTimeBaseFieldType(FDataType); }
    // Characters of a string value without the terminator; -1 for null and non-string values.
    int32_t StrLen() const;

    // The stream form above. Write failures raise 10179-10182, read failures 10183-10186.
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

    // Converts in place (ABSConvertData); a failure raises and leaves the value as it was.
    void Cast(TABSBaseFieldType newDataType);
    // Compares with value (ABSCompareValues). partialKey compares only value's StrLen characters; without
    // trueFalseNullLogic a null sorts below every value and equals a null.
    TABSCompareResult Compare(const TABSVariant& value, bool trueFalseNullLogic, bool caseInsensitive,
                              bool partialKey) const;
    // A wide string whose text survives the ANSI code page unchanged becomes a bftVarchar value.
    void TryToReduceWideStringToAnsiString();

    // Arithmetic in place, this value being the left operand. The left operand is cast to the common
    // operation type of both (ABSGetCommonBaseFieldType) and the result keeps that type; an integer
    // result that type cannot hold raises EIntOverflow (nothing wraps), logical values give OR. "+" joins
    // texts and takes a null text as empty; otherwise a null operand gives null. Raises 30052 without a
    // common type, 30124-30127 for a type without the operation, 30128 "Division error: %s" for a zero
    // divisor or a quotient the type cannot hold (the smallest signed value / -1).
    // InvertValue raises 30123 for types without negation and EIntOverflow where the negation does not
    // fit the value's own type (the smallest signed value, any unsigned value but 0; a null is left alone).
    void InvertValue();
    void Add(const TABSVariant& value);
    void Sub(const TABSVariant& value);
    void Mul(const TABSVariant& value);
    void Division(const TABSVariant& value);

    // Typed access. A getter of a non-string kind raises 30016 "Value is Null" on a null value; the string
    // getters give "". Getters and setters convert between the value's type and the accessor's base type;
    // a value of type bftUnknown takes the setter's type.
    int8_t AsShortint() const;             void SetAsShortint(int8_t v);
    int16_t AsSmallint() const;            void SetAsSmallint(int16_t v);
    int32_t AsInteger() const;             void SetAsInteger(int32_t v);
    int64_t AsInt64() const;               void SetAsInt64(int64_t v);
    uint8_t AsByte() const;                void SetAsByte(uint8_t v);
    uint16_t AsWord() const;               void SetAsWord(uint16_t v);
    uint32_t AsCardinal() const;           void SetAsCardinal(uint32_t v);
    uint32_t AsLongWord() const { return AsCardinal(); }
    void SetAsLongWord(uint32_t v) { SetAsCardinal(v); }
    float AsSingle() const;                void SetAsSingle(float v);
    double AsDouble() const;               void SetAsDouble(double v);
    long double AsExtended() const;        void SetAsExtended(long double v);
    AnsiString AsAnsiString() const;       void SetAsAnsiString(std::string_view v);
    String AsWideString() const;           void SetAsWideString(StringView v);
    int32_t AsABSDate() const;             void SetAsABSDate(int32_t v);
    int32_t AsABSTime() const;             void SetAsABSTime(int32_t v);
    TABSDateTime AsABSDateTime() const;    void SetAsABSDateTime(TABSDateTime v);
    TDateTime AsTDate() const;             void SetAsTDate(TDateTime v);
    TDateTime AsTTime() const;             void SetAsTTime(TDateTime v);
    TDateTime AsTDateTime() const;         void SetAsTDateTime(TDateTime v);
    bool AsBoolean() const;                void SetAsBoolean(bool v);
    bool AsLogical() const { return AsBoolean(); }
    void SetAsLogical(bool v) { SetAsBoolean(v); }
    double AsCurrency() const;             void SetAsCurrency(double v);
    // Null gives the Variant Null. Raises 30114 for types without a Variant form (CLOBs, bytes).
    Variant AsVariant() const;
    // Empty and Null make the value null (type kept). Raises 30113 for unsupported Variant types.
    void SetAsVariant(const Variant& v);

private:
    // Stores `size` bytes of a value of type t (its storage form) as the typed setters do.
    void SetTyped(TABSBaseFieldType t, const void* bytes, int32_t size);
    // Copies the value's bytes as type t into out (the fixed size of t). Requires: t is not a string kind.
    void GetFixed(TABSBaseFieldType t, uint8_t* out) const;
    template <typename T>
    T GetAs(TABSBaseFieldType t) const;
    template <typename T>
    void SetAs(TABSBaseFieldType t, T v);
    void TakeBlock(uint8_t* block, int32_t size, TABSBaseFieldType dataType);
    // Stores size (at most kInlineSize) bytes in the value itself. Requires: the value is cleared.
    void TakeInline(const void* bytes, int32_t size, TABSBaseFieldType dataType);

    // Values of this many bytes or fewer (numbers, dates, texts of up to 23 characters with their
    // terminator) live in the value itself, not in a block of the memory manager: a statement with
    // many short text constants allocates no block for each.
    static constexpr int32_t kInlineSize = 24;

    TABSBaseFieldType FDataType;
    int32_t FDataSize = 0;
    uint8_t* FPData = nullptr; // a block of the memory manager, FInline, or linked bytes
    bool FIsDataLinked = false;
    bool FIsNull = true;
    bool FIsByteData = false;
    bool FIsInline = false; // FPData is FInline
    alignas(8) uint8_t FInline[kInlineSize] = {};
};

// Copies one value in its platform form into a new block of the engine memory manager, in the storage
// form of dataType: the string kinds take a zero-terminated text (char for bftChar/bftVarchar, char16_t
// for the wide kinds; size length + 1 characters), every other type its ABSGetBaseFieldTypeDataSize
// (dataType, 0) bytes. A type without a data size leaves buffer nullptr and size 0.
void ABSCopyDataToNewMemory(TABSBaseFieldType dataType, const void* value, void*& buffer, int32_t& size);

} // namespace brimlow
