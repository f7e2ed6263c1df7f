/*
 * Stores a dynamically typed value as a type code in FType beside its data in FValue, and converts
 * it between integers, floats, currency, dates, text and arrays on request. The code decides which
 * alternative of FValue may be read, so both must be set together. The As... methods do the
 * converting, VarAsType picks one of them by target code and adds range checks, and failures
 * surface as exceptions naming source and target types. Arrays live in a separately owned block
 * that is copied along with its Variant; the VarArray functions reach it through VarArrayAccess
 * and reuse VarAsType to keep elements in the declared type.
 */
#include "platform/core/Variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Format.h"
#include "platform/core/MathUtil.h"

namespace brimlow {

// Array contents behind a Variant. Items is one flat list whose size equals the product of all
// Count values, with the first dimension varying fastest (see FlatIndex). Unless ElementType is
// varVariant, each item carries that type code.
struct VarArrayData {
    struct Bound {
        int32_t Low;
        // Stored instead of the high bound, so an empty dimension is simply 0; the high bound is
        // Low + Count - 1.
        int32_t Count;
    };
    std::vector<Bound> Bounds;
    TVarType ElementType = varVariant;
    std::vector<Variant> Items;
};

namespace {

constexpr size_t kMaxArrayElements = size_t(1) << 22;
constexpr size_t kMaxArrayDims = 16;

// Kinds whose FValue holds a plain int64_t. varCurrency also holds an int64_t but is left out
// because its number is scaled by 10000 and needs its own conversion.
bool IsIntegerKind(TVarType t) {
    switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varBoolean:
        return true;
    default:
        return false;
    }
}
// Kinds whose FValue holds a double; a varSingle is widened when stored, and a date is kept as its
// numeric value.
bool IsFloatKind(TVarType t) { return t == varSingle || t == varDouble || t == varDate; }
bool IsNumberKind(TVarType t) { return IsIntegerKind(t) || IsFloatKind(t) || t == varCurrency; }
bool IsTextKind(TVarType t) { return t == varOleStr || t == varUString || t == varString; }

struct IntRange {
    int64_t Lo, Hi;
};
// Limits used by VarAsType before it narrows. Types not listed get the full int64 range, so
// varInt64 passes unchanged.
IntRange RangeOf(TVarType t) {
    switch (t) {
    case varSmallint: return {INT16_MIN, INT16_MAX};
    case varInteger: return {INT32_MIN, INT32_MAX};
    case varShortInt: return {INT8_MIN, INT8_MAX};
    case varByte: return {0, UINT8_MAX};
    case varWord: return {0, UINT16_MAX};
    case varLongWord: return {0, UINT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
    }
}

// Round halves to even, or nothing when the value does not fit in int64.
std::optional<int64_t> RoundToInt64(long double v) {
    // NaN and infinities stop here too. The upper limit is 2^63 itself, the first value too large
    // for int64, written as a floating constant because INT64_MAX may not be exact in a floating
    // type.
    if (!std::isfinite(v) || v >= 9223372036854775808.0L || v < -9223372036854775808.5L) return std::nullopt;
    try {
        return RoundHalfEven(v);
    } catch (const EConvertError&) {
        // Turned into an empty result so that the caller can report an overflow naming the
        // Variant's own type and the target.
        return std::nullopt;
    }
}

// Currency (scaled by 10000) to an integer, halves to even.
int64_t CurrencyToInt(int64_t c) {
    // Division truncates toward zero, so r has the sign of c and the correction must move away
    // from zero. 25000 (2.5) gives q = 2, already even, and stays 2; 35000 (3.5) gives 4; -15000
    // (-1.5) gives q = -1 and becomes -2.
    int64_t q = c / 10000, r = c % 10000;
    const int64_t ar = r < 0 ? -r : r;
    if (ar > 5000 || (ar == 5000 && (q % 2) != 0)) q += r < 0 ? -1 : 1;
    return q;
}

// Works on the digits of the scaled integer, so no floating-point rounding can creep in. The sign
// is kept apart because the whole part may be 0: -5 becomes "-0.0005".
String CurrencyToStr(int64_t c) {
    const bool negative = c < 0;
    // Negating after the cast to unsigned is defined even for INT64_MIN, whose positive value does
    // not fit in int64_t.
    const uint64_t m = negative ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    std::string s = std::to_string(m / 10000);
    uint64_t frac = m % 10000;
    if (frac != 0) {
        std::string f = std::to_string(frac);
        // Restores the leading zeros that to_string drops: 10050 leaves frac = 50, padded to
        // "0050" and trimmed to "005", giving "1.005". As frac is not 0, the trimming loop stops
        // at a non-zero digit.
        f.insert(0, 4 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        s += '.' + f;
    }
    return Utf8ToUtf16((negative ? "-" : "") + s);
}

[[noreturn]] void RaiseNotNumber(const String& s, const char16_t* what) {
    throw EConvertError(u"'" + s + u"' is not a valid " + what);
}

[[noreturn]] void RaiseCast(TVarType from, TVarType to) {
    throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(from) + u") into type (" +
                                VarTypeAsText(to) + u")");
}

[[noreturn]] void RaiseOverflow(TVarType from, TVarType to) {
    throw EVariantOverflowError(u"Overflow while converting variant of type (" + VarTypeAsText(from) +
                                u") into type (" + VarTypeAsText(to) + u")");
}

} // namespace

// True is stored as 1 but reads as -1 through ToInt64 and AsDouble, so numeric code must go
// through those methods and not take the stored value.
Variant::Variant(bool v) : FType(varBoolean), FValue(int64_t(v ? 1 : 0)) {}
Variant::Variant(int8_t v) : FType(varShortInt), FValue(int64_t(v)) {}
Variant::Variant(uint8_t v) : FType(varByte), FValue(int64_t(v)) {}
Variant::Variant(int16_t v) : FType(varSmallint), FValue(int64_t(v)) {}
Variant::Variant(uint16_t v) : FType(varWord), FValue(int64_t(v)) {}
Variant::Variant(int32_t v) : FType(varInteger), FValue(int64_t(v)) {}
Variant::Variant(uint32_t v) : FType(varLongWord), FValue(int64_t(v)) {}
Variant::Variant(long v) : FType(varInt64), FValue(int64_t(v)) {}
Variant::Variant(long long v) : FType(varInt64), FValue(int64_t(v)) {}
Variant::Variant(unsigned long v) : Variant(static_cast<unsigned long long>(v)) {}
Variant::Variant(unsigned long long v) : FType(varInt64) {
    // There is no unsigned 64-bit kind here, so larger values are refused rather than wrapped to
    // negative. Code 21 serves just the message, where VarTypeAsText turns it into "UInt64".
    if (v > static_cast<unsigned long long>(INT64_MAX)) RaiseOverflow(21 /* UInt64 */, varInt64);
    FValue = static_cast<int64_t>(v);
}
Variant::Variant(float v) : FType(varSingle), FValue(double(v)) {}
Variant::Variant(double v) : FType(varDouble), FValue(v) {}
Variant::Variant(String v) : FType(varOleStr), FValue(std::move(v)) {}
Variant::Variant(StringView v) : FType(varOleStr), FValue(String(v)) {}
// A null pointer becomes empty text, not a Null or Empty Variant.
Variant::Variant(const char16_t* v) : FType(varOleStr), FValue(String(v ? v : u"")) {}
Variant::Variant(AnsiString v) : FType(varString), FValue(std::move(v)) {}
Variant::Variant(std::string_view v) : FType(varString), FValue(AnsiString(v)) {}
Variant::Variant(const char* v) : FType(varString), FValue(AnsiString(v ? v : "")) {}

Variant Variant::Null() {
    Variant v;
    v.FType = varNull;
    return v;
}
Variant Variant::FromCurrency(int64_t scaled) { return Variant(varCurrency, scaled); }
Variant Variant::FromDate(TDateTime dt) { return Variant(varDate, dt); }
// Builds a varOleStr first and then changes the code; both kinds keep a String in FValue, so the
// data stays valid.
Variant Variant::FromUString(String s) {
    Variant v(std::move(s));
    v.FType = varUString;
    return v;
}

Variant::ArrayBox::ArrayBox(std::unique_ptr<VarArrayData> p) : P(std::move(p)) {}
// Copies the whole block, so two Variants never share elements and writing to one leaves the other
// alone. The source must own a block: a box that has been moved from has none to copy.
Variant::ArrayBox::ArrayBox(const ArrayBox& o) : P(std::make_unique<VarArrayData>(*o.P)) {}
Variant::ArrayBox::ArrayBox(ArrayBox&& o) noexcept = default;
Variant::ArrayBox& Variant::ArrayBox::operator=(const ArrayBox& o) {
    if (this != &o) P = std::make_unique<VarArrayData>(*o.P);
    return *this;
}
Variant::ArrayBox& Variant::ArrayBox::operator=(ArrayBox&& o) noexcept = default;
// Defaulted here, where VarArrayData is a complete type, because unique_ptr needs the full
// definition to delete it.
Variant::ArrayBox::~ArrayBox() = default;

void Variant::CastError(TVarType to) const { RaiseCast(FType, to); }
void Variant::OverflowError(TVarType to) const { RaiseOverflow(FType, to); }

// Common path for the integer conversions. The argument `to` names the target in error messages
// and does not limit the result, so callers with a narrower type must check the range themselves.
// Empty counts as 0, while Null and arrays raise.
int64_t Variant::ToInt64(TVarType to) const {
    if (IsArray() || FType == varNull) CastError(to);
    if (FType == varEmpty) return 0;
    if (FType == varBoolean) return std::get<int64_t>(FValue) ? -1 : 0;
    if (IsIntegerKind(FType)) return std::get<int64_t>(FValue);
    if (FType == varCurrency) return CurrencyToInt(std::get<int64_t>(FValue));
    if (IsFloatKind(FType)) {
        auto r = RoundToInt64(std::get<double>(FValue));
        if (!r) OverflowError(to);
        return *r;
    }
    // Text: an integer, or a decimal number rounded.
    const String s = Trim(AsString());
    // The integer parse comes first because it is exact over all of int64 and accepts hex such as
    // "$10" (16); a double would lose digits above 2^53. Other text is parsed as a decimal and
    // rounded: "2.5" gives 2, "3.5" gives 4.
    if (auto i = TryStrToInt64(StringView(s))) return *i;
    if (auto d = TryStrToFloat(StringView(s))) {
        auto r = RoundToInt64(*d);
        if (!r) OverflowError(to);
        return *r;
    }
    // Quotes the text as stored, with its blanks, rather than the trimmed copy.
    RaiseNotNumber(AsString(), u"integer value");
}

int32_t Variant::AsInteger() const {
    const int64_t v = ToInt64(varInteger);
    if (v < INT32_MIN || v > INT32_MAX) OverflowError(varInteger);
    return static_cast<int32_t>(v);
}

int64_t Variant::AsInt64() const { return ToInt64(varInt64); }

// Follows the same rules as ToInt64 for Empty, Null, arrays and True. Text is not trimmed first
// since TryStrToFloat allows surrounding blanks.
double Variant::AsDouble() const {
    if (IsArray() || FType == varNull) CastError(varDouble);
    if (FType == varEmpty) return 0;
    if (FType == varBoolean) return std::get<int64_t>(FValue) ? -1 : 0;
    if (IsIntegerKind(FType)) return static_cast<double>(std::get<int64_t>(FValue));
    if (FType == varCurrency) return static_cast<double>(std::get<int64_t>(FValue)) / 10000.0;
    if (IsFloatKind(FType)) return std::get<double>(FValue);
    const String s = AsString();
    if (auto d = TryStrToFloat(StringView(s))) return *d;
    RaiseNotNumber(s, u"floating point value");
}

// Returns the amount scaled by 10000, so 1.5 comes back as 15000.
int64_t Variant::AsCurrency() const {
    if (FType == varCurrency) return std::get<int64_t>(FValue);
    // Whole numbers stay in int64 and remain exact. The limit is tested before multiplying because
    // signed overflow is undefined; the largest accepted value is 922337203685477.
    if (IsIntegerKind(FType) || FType == varEmpty) {
        const int64_t v = ToInt64(varCurrency);
        if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000) OverflowError(varCurrency);
        return v * 10000;
    }
    // Floats, dates and text are scaled in long double and rounded halves to even. Null and arrays
    // arrive here as well and are refused by AsDouble.
    auto r = RoundToInt64(static_cast<long double>(AsDouble()) * 10000);
    if (!r) OverflowError(varCurrency);
    return *r;
}

TDateTime Variant::AsDateTime() const {
    // Text is tried as a date first and then as a plain number, which is taken directly as the
    // date value. Other kinds convert through AsDouble.
    if (IsTextKind(FType)) {
        const String s = AsString();
        if (auto dt = TryStrToDateTime(s)) return *dt;
        if (auto d = TryStrToFloat(StringView(s))) return *d;
        RaiseNotNumber(s, u"date and time");
    }
    if (IsArray() || FType == varNull) CastError(varDate);
    return AsDouble();
}

bool Variant::AsBoolean() const {
    if (IsArray() || FType == varNull) CastError(varBoolean);
    if (FType == varEmpty) return false;
    // Currency can be tested without unscaling: the smallest amount, 0.0001, is stored as 1 and
    // counts as true.
    if (IsIntegerKind(FType) || FType == varCurrency) return std::get<int64_t>(FValue) != 0;
    if (IsFloatKind(FType)) return std::get<double>(FValue) != 0;
    const String s = Trim(AsString());
    // Words match in either case; other text must be a number, so "0" is False and "2.5" is True.
    if (AsciiSameText(StringView(s), StringView(u"True"))) return true;
    if (AsciiSameText(StringView(s), StringView(u"False"))) return false;
    if (auto d = TryStrToFloat(StringView(s))) return *d != 0;
    RaiseNotNumber(AsString(), u"boolean value");
}

String Variant::AsString() const {
    switch (FType) {
    case varEmpty: return String();
    case varBoolean: return std::get<int64_t>(FValue) ? u"True" : u"False";
    // A float widened to double shows digits it never had: 0.1f is about 0.10000000149. Seven
    // significant digits bring back "0.1".
    case varSingle: return Utf8ToUtf16(FloatToStrGeneral(std::get<double>(FValue), 7));
    case varDouble: return FloatToStr(std::get<double>(FValue));
    case varCurrency: return CurrencyToStr(std::get<int64_t>(FValue));
    case varDate: return DateTimeToStr(std::get<double>(FValue));
    case varOleStr:
    case varUString: return std::get<String>(FValue);
    case varString: return AnsiToString(std::get<AnsiString>(FValue));
    default:
        // varBoolean is also an integer kind, but its own case above catches it first. What
        // remains, Null and arrays included, raises; VarToStr is the form that accepts Null.
        if (IsIntegerKind(FType)) return IntToStr(std::get<int64_t>(FValue));
        CastError(varOleStr);
    }
}

AnsiString Variant::AsAnsiString() const {
    // Text already held in 8 bits is returned byte for byte, avoiding a round trip through UTF-16.
    if (FType == varString) return std::get<AnsiString>(FValue);
    return StringToAnsi(AsString());
}

// Compares by value across kinds: the integer 2, the double 2.0 and the text "2" are equal. Since
// True reads as -1, it equals the integer -1 and not 1.
bool operator==(const Variant& a, const Variant& b) {
    if (a.IsArray() || b.IsArray()) {
        // Also rejects an array against a non-array, which makes the std::get calls below valid.
        // The element type is part of the code, so a Byte array differs from a Variant array even
        // with equal numbers.
        if (a.FType != b.FType) return false;
        const auto& x = *std::get<Variant::ArrayBox>(a.FValue).P;
        const auto& y = *std::get<Variant::ArrayBox>(b.FValue).P;
        if (x.Bounds.size() != y.Bounds.size()) return false;
        for (size_t i = 0; i < x.Bounds.size(); ++i)
            if (x.Bounds[i].Low != y.Bounds[i].Low || x.Bounds[i].Count != y.Bounds[i].Count) return false;
        // Compares element by element through this same operator, so nested arrays work too.
        return x.Items == y.Items;
    }
    // Empty and Null each equal just their own kind. They must be settled before the conversions
    // below, where Empty would read as 0 and Null would raise.
    if (a.FType == varEmpty || a.FType == varNull || b.FType == varEmpty || b.FType == varNull)
        return a.FType == b.FType;
    if (IsTextKind(a.FType) && IsTextKind(b.FType)) return a.AsString() == b.AsString();
    // Integer pairs are compared as int64 because doubles would merge neighbours above 2^53, such
    // as 9007199254740992 and 9007199254740993.
    if (IsIntegerKind(a.FType) && IsIntegerKind(b.FType)) return a.AsInt64() == b.AsInt64();
    if (IsNumberKind(a.FType) && IsNumberKind(b.FType)) return a.AsDouble() == b.AsDouble();
    // A number and a text: compare numerically when the text is a number.
    const Variant& text = IsTextKind(a.FType) ? a : b;
    const Variant& number = IsTextKind(a.FType) ? b : a;
    auto d = TryStrToFloat(StringView(text.AsString()));
    return d && *d == number.AsDouble();
}

TVarType VarType(const Variant& v) { return v.Type(); }
bool VarIsNull(const Variant& v) { return v.IsNull(); }
bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
bool VarIsArray(const Variant& v) { return v.IsArray(); }

String VarToStr(const Variant& v) { return v.IsNull() ? String() : v.AsString(); }

String VarTypeAsText(TVarType type) {
    // Indexed by type code, so the order and the "$0F" filler at 15 must stay. Codes past the end
    // are named separately or shown in hex.
    static const char16_t* const kNames[] = {u"Empty", u"Null", u"Smallint", u"Integer", u"Single", u"Double",
        u"Currency", u"Date", u"OleStr", u"Dispatch", u"Error", u"Boolean", u"Variant", u"Unknown", u"Decimal",
        u"$0F", u"ShortInt", u"Byte", u"Word", u"LongWord", u"Int64", u"UInt64"};
    const TVarType base = type & varTypeMask;
    String name;
    if (base < std::size(kNames)) name = kNames[base];
    else if (base == varString) name = u"String";
    else if (base == varUString) name = u"UnicodeString";
    else name = u"$" + IntToHex(base, 4);
    return (type & varArray) ? u"Array " + name : name;
}

// Converts to the type code asked for and raises when the value cannot be represented. An array
// passes just for its own type or varVariant, both of which return a copy.
Variant VarAsType(const Variant& v, TVarType type) {
    if (type == v.Type()) return v;
    if (v.IsArray() && type != varVariant) RaiseCast(v.Type(), type);
    auto toInt = [&](TVarType t) {
        const int64_t i = t == varInteger ? v.AsInteger() : v.AsInt64();
        const IntRange r = RangeOf(t);
        // Without this check the narrowing casts below would drop high bits silently: 300 to
        // varByte would become 44 instead of raising.
        if (i < r.Lo || i > r.Hi) RaiseOverflow(v.Type(), t);
        return i;
    };
    switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varVariant: return v;
    case varSmallint: return Variant(static_cast<int16_t>(toInt(type)));
    case varInteger: return Variant(static_cast<int32_t>(toInt(type)));
    case varShortInt: return Variant(static_cast<int8_t>(toInt(type)));
    case varByte: return Variant(static_cast<uint8_t>(toInt(type)));
    case varWord: return Variant(static_cast<uint16_t>(toInt(type)));
    case varLongWord: return Variant(static_cast<uint32_t>(toInt(type)));
    case varInt64: return Variant(static_cast<int64_t>(toInt(type)));
    case varBoolean: return Variant(v.AsBoolean());
    case varDouble: return Variant(v.AsDouble());
    case varSingle: {
        const double d = v.AsDouble();
        // Finite values beyond the float range raise, while infinities and NaN exist in float and
        // pass through.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) RaiseOverflow(v.Type(), varSingle);
        return Variant(static_cast<float>(d));
    }
    case varCurrency: return Variant::FromCurrency(v.AsCurrency());
    case varDate: return Variant::FromDate(v.AsDateTime());
    case varOleStr: return Variant(v.AsString());
    case varUString: return Variant::FromUString(v.AsString());
    case varString: return Variant(v.AsAnsiString());
    default:
        RaiseCast(v.Type(), type);
    }
}

// Friend access to a Variant's array for the VarArray functions.
struct VarArrayAccess {
    static Variant Make(std::unique_ptr<VarArrayData> data) {
        Variant v;
        // The element type must be read before the next line moves data away.
        v.FType = static_cast<TVarType>(varArray | data->ElementType);
        v.FValue = Variant::ArrayBox(std::move(data));
        return v;
    }
    // Returns null for a non-array. The Variant keeps ownership, so the pointer is good until that
    // Variant is assigned to or destroyed. It is writable even from a const Variant, so readers
    // must leave the contents alone.
    static VarArrayData* Data(const Variant& v) {
        if (!v.IsArray()) return nullptr;
        return std::get<Variant::ArrayBox>(v.FValue).P.get();
    }
};

namespace {

bool IsElementType(TVarType t) {
    switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
    case varOleStr: case varBoolean: case varVariant: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varString: case varUString:
        return true;
    default:
        return false;
    }
}

VarArrayData& ArrayOf(const Variant& v) {
    VarArrayData* d = VarArrayAccess::Data(v);
    if (!d) throw EVariantBadIndexError("Variant is not an array");
    return *d;
}

// Maps one index per dimension to a position in Items, with the first index moving fastest. For
// dimensions 0..2 and 0..3, index (1, 2) gives 1 + 2 * 3 = 7. A dimension with Count 0 rejects
// each index.
size_t FlatIndex(const VarArrayData& d, std::initializer_list<int32_t> indices) {
    if (indices.size() != d.Bounds.size()) throw EVariantBadIndexError("Variant or safe array index out of bounds");
    size_t flat = 0, stride = 1;
    size_t k = 0;
    for (int32_t idx : indices) {
        const auto& b = d.Bounds[k++];
        // Widened first, since an index far from a negative low bound could overflow int32.
        const int64_t off = int64_t(idx) - b.Low;
        if (off < 0 || off >= b.Count) throw EVariantBadIndexError("Variant or safe array index out of bounds");
        flat += static_cast<size_t>(off) * stride;
        stride *= static_cast<size_t>(b.Count);
    }
    return flat;
}

} // namespace

// Takes bounds as low, high pairs, one per dimension, and fills the array with a default element.
Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elementType) {
    if (bounds.empty() || bounds.size() % 2 != 0 || bounds.size() / 2 > kMaxArrayDims || !IsElementType(elementType))
        throw EVariantArrayCreateError("Error creating variant or safe array");
    auto data = std::make_unique<VarArrayData>();
    data->ElementType = elementType;
    size_t total = 1;
    for (size_t i = 0; i < bounds.size(); i += 2) {
        // A high bound one below the low gives an empty dimension, so {0, -1} is valid; anything
        // lower, such as {5, 3} with -1, is refused.
        const int64_t count = int64_t(bounds[i + 1]) - bounds[i] + 1;
        if (count < 0 || static_cast<uint64_t>(count) > kMaxArrayElements)
            throw EVariantArrayCreateError("Error creating variant or safe array");
        total *= static_cast<size_t>(count);
        // Checked in each round so the product stays small: both factors are at most 2^22, giving
        // at most 2^44 in a 64-bit size_t.
        if (total > kMaxArrayElements) throw EVariantArrayCreateError("Error creating variant or safe array");
        data->Bounds.push_back({bounds[i], static_cast<int32_t>(count)});
    }
    // Elements start as Empty, empty text or 0 in the declared type, so reading a slot never
    // written still yields that type.
    const Variant zero = elementType == varVariant ? Variant()
                         : IsTextKind(elementType) ? VarAsType(Variant(String()), elementType)
                                                   : VarAsType(Variant(int32_t(0)), elementType);
    data->Items.assign(total, zero);
    return VarArrayAccess::Make(std::move(data));
}

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType) {
    return VarArrayCreate(std::vector<int32_t>(bounds), elementType);
}

// Builds a zero-based, one-dimensional array and relies on the default ElementType, varVariant, so
// each value keeps its own type. An empty list gives a high bound of -1.
Variant VarArrayOf(std::initializer_list<Variant> values) {
    auto data = std::make_unique<VarArrayData>();
    data->Bounds.push_back({0, static_cast<int32_t>(values.size())});
    data->Items.assign(values.begin(), values.end());
    return VarArrayAccess::Make(std::move(data));
}

// Gives 0 for a non-array, whereas the bound functions raise.
int32_t VarArrayDimCount(const Variant& v) {
    const VarArrayData* d = VarArrayAccess::Data(v);
    return d ? static_cast<int32_t>(d->Bounds.size()) : 0;
}

// Dimensions are numbered from 1, unlike the Bounds vector.
int32_t VarArrayLowBound(const Variant& v, int32_t dim) {
    const VarArrayData& d = ArrayOf(v);
    if (dim < 1 || static_cast<size_t>(dim) > d.Bounds.size())
        throw EVariantBadIndexError("Variant or safe array index out of bounds");
    return d.Bounds[static_cast<size_t>(dim - 1)].Low;
}

int32_t VarArrayHighBound(const Variant& v, int32_t dim) {
    const VarArrayData& d = ArrayOf(v);
    if (dim < 1 || static_cast<size_t>(dim) > d.Bounds.size())
        throw EVariantBadIndexError("Variant or safe array index out of bounds");
    const auto& b = d.Bounds[static_cast<size_t>(dim - 1)];
    // Added in 64 bits because Low + Count can pass INT32_MAX before the 1 is taken off. An empty
    // dimension yields Low - 1, so a loop from low to high does not run.
    return static_cast<int32_t>(int64_t(b.Low) + b.Count - 1);
}

// Returns a copy; changing it does not affect the array, and VarArrayPut is needed to store it
// back.
Variant VarArrayGet(const Variant& v, std::initializer_list<int32_t> indices) {
    const VarArrayData& d = ArrayOf(v);
    return d.Items[FlatIndex(d, indices)];
}

void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int32_t> indices) {
    VarArrayData& d = ArrayOf(v);
    Variant& slot = d.Items[FlatIndex(d, indices)];
    // Converting before the assignment keeps the items in the declared type, and a failed
    // conversion leaves the slot as it was. Storing 300 in a Byte array raises. An array can be
    // stored as an element just when the element type is varVariant.
    slot = d.ElementType == varVariant ? value : VarAsType(value, d.ElementType);
}

Variant VarArrayFromBytes(std::string_view bytes) {
    if (bytes.size() > kMaxArrayElements) throw EVariantArrayCreateError("Error creating variant or safe array");
    auto data = std::make_unique<VarArrayData>();
    data->ElementType = varByte;
    data->Bounds.push_back({0, static_cast<int32_t>(bytes.size())});
    data->Items.reserve(bytes.size());
    // The cast selects the varByte constructor and keeps high bytes positive: 0x80 is stored as
    // 128, not -128.
    for (char c : bytes) data->Items.emplace_back(static_cast<uint8_t>(c));
    return VarArrayAccess::Make(std::move(data));
}

// Accepts a one-dimensional array of whatever element type, provided each item converts to 0..255;
// otherwise the conversion raises. The low bound is not carried into the result.
RawBytes VarArrayToBytes(const Variant& v) {
    const VarArrayData* d = VarArrayAccess::Data(v);
    if (!d || d->Bounds.size() != 1) RaiseCast(v.Type(), varArray | varByte);
    RawBytes out;
    out.reserve(d->Items.size());
    for (const Variant& item : d->Items) out.push_back(static_cast<char>(VarAsType(item, varByte).AsInteger()));
    return out;
}

} // namespace brimlow
