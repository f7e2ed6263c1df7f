// The platform's variant: a value of one of a fixed set of kinds, identified by the platform's type codes,
// with the platform's conversion rules between them.
//
// Conversions (AsInteger, AsInt64, AsDouble, AsBoolean, AsString, ...):
//   empty                 -> 0, 0.0, false, "" ;  null -> EVariantTypeCastError (VarToStr gives "")
//   Boolean               -> -1 / 0 as a number, "True" / "False" as text
//   floating, currency    -> integers by rounding halves to even; too large -> EVariantOverflowError
//   text                  -> numbers by reading an integer or a "." decimal; "True"/"False" (any case)
//                            to Boolean; anything else raises EConvertError
//   numbers               -> text as IntToStr / FloatToStr (single: 7 digits) / currency up to 4 decimals
//   date                  -> a number of days; text "dd.mm.yyyy h:nn:ss" (see DateTime.h)
//   arrays                -> no conversion (EVariantTypeCastError)
// Variant arrays hold Variants; an array created with an element type other than varVariant converts each
// stored value to that type. Copying a Variant copies its array.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/String.h"

namespace brimlow {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000, varNull = 0x0001, varSmallint = 0x0002, varInteger = 0x0003,
    varSingle = 0x0004, varDouble = 0x0005, varCurrency = 0x0006, varDate = 0x0007, varOleStr = 0x0008,
    varBoolean = 0x000B, varVariant = 0x000C, varShortInt = 0x0010, varByte = 0x0011, varWord = 0x0012,
    varLongWord = 0x0013, varInt64 = 0x0014, varString = 0x0100, varUString = 0x0102,
    varTypeMask = 0x0FFF, varArray = 0x2000;

class EVariantError : public Exception { public: using Exception::Exception; };
// A value that cannot be converted to the kind asked for (null to a number, an array to a scalar, ...).
class EVariantTypeCastError : public EVariantError { public: using EVariantError::EVariantError; };
class EVariantOverflowError : public EVariantError { public: using EVariantError::EVariantError; };
// An array index outside the bounds, or an array operation on a non-array.
class EVariantBadIndexError : public EVariantError { public: using EVariantError::EVariantError; };
class EVariantArrayCreateError : public EVariantError { public: using EVariantError::EVariantError; };

struct VarArrayData;

class Variant {
public:
    Variant() = default; // empty
    Variant(bool v);
    Variant(int8_t v);
    Variant(uint8_t v);
    Variant(int16_t v);
    Variant(uint16_t v);
    Variant(int32_t v);
    Variant(uint32_t v);
    Variant(long v);        // varInt64
    Variant(long long v);   // varInt64
    Variant(unsigned long v);      // varInt64; EVariantOverflowError above INT64_MAX
    Variant(unsigned long long v); // likewise
    Variant(float v);
    Variant(double v);
    Variant(String v);             // varOleStr
    Variant(StringView v);
    Variant(const char16_t* v);
    Variant(AnsiString v);         // varString
    Variant(std::string_view v);
    Variant(const char* v);
    Variant(char) = delete;        // ambiguous: give a string or an integer
    Variant(const void*) = delete;

    static Variant Null();
    static Variant FromCurrency(int64_t scaledBy10000);
    static Variant FromDate(TDateTime dt);
    static Variant FromUString(String v); // varUString

    TVarType Type() const { return FType; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    bool IsArray() const { return (FType & varArray) != 0; }

    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    int64_t AsCurrency() const; // scaled by 10000
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    String AsString() const;
    AnsiString AsAnsiString() const; // UTF-16 text converts through the system ANSI code page

    // Equal kinds of value compare by value: numbers numerically, texts exactly, arrays element by element;
    // a number and a text compare after the text is read as a number (unequal when it is none).
    // Empty equals empty only; null equals null only.
    friend bool operator==(const Variant& a, const Variant& b);

private:
    friend struct VarArrayAccess;
    // Owns an array and copies it with the Variant.
    struct ArrayBox {
        std::unique_ptr<VarArrayData> P;
        explicit ArrayBox(std::unique_ptr<VarArrayData> p);
        ArrayBox(const ArrayBox& o);
        ArrayBox(ArrayBox&& o) noexcept;
        ArrayBox& operator=(const ArrayBox& o);
        ArrayBox& operator=(ArrayBox&& o) noexcept;
        ~ArrayBox();
    };
    Variant(TVarType type, int64_t i) : FType(type), FValue(i) {}
    Variant(TVarType type, double d) : FType(type), FValue(d) {}
    [[noreturn]] void CastError(TVarType to) const;
    [[noreturn]] void OverflowError(TVarType to) const;
    int64_t ToInt64(TVarType to) const;

    TVarType FType = varEmpty;
    std::variant<std::monostate, int64_t, double, String, AnsiString, ArrayBox> FValue;
};

TVarType VarType(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsArray(const Variant& v);
// The text of a value; null and empty give "".
String VarToStr(const Variant& v);
// Converts to the given scalar type code (empty, null, numbers, date, currency, Boolean, texts).
Variant VarAsType(const Variant& v, TVarType type);
// The platform's name of a type code ("Integer", "OleStr", "Array Variant", ...).
String VarTypeAsText(TVarType type);

// Creates an array: `bounds` holds low and high bound pairs, one pair per dimension (1 to 16 dimensions,
// high >= low - 1, at most 2^24 elements). Elements start as empty (varVariant) or as the element type's
// zero. Raises EVariantArrayCreateError otherwise.
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elementType);
// A one-dimensional varVariant array 0 .. n-1 of the given values.
Variant VarArrayOf(std::initializer_list<Variant> values);
// Dimensions are numbered from 1. Non-arrays give 0 dimensions; the bound functions raise
// EVariantBadIndexError for a non-array or a dimension out of range.
int32_t VarArrayDimCount(const Variant& v);
int32_t VarArrayLowBound(const Variant& v, int32_t dim);
int32_t VarArrayHighBound(const Variant& v, int32_t dim);
// One index per dimension; EVariantBadIndexError outside the bounds.
Variant VarArrayGet(const Variant& v, std::initializer_list<int32_t> indices);
void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int32_t> indices);
// Byte arrays (varArray | varByte, bounds 0 .. n-1) to and from raw bytes.
Variant VarArrayFromBytes(std::string_view bytes);
RawBytes VarArrayToBytes(const Variant& v); // EVariantTypeCastError unless a one-dimensional array

} // namespace brimlow
