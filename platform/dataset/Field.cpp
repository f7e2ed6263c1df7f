/*
 * Converts between the native bytes a dataset keeps for a field and the typed values callers use,
 * and keeps the ordered list of a dataset's fields. Reads of the fixed-size types ask the dataset
 * for a value reference, test its data pointer for null and decode little-endian bytes. Writes
 * check or trim the value, encode it into a local buffer and hand that to SetData. BLOB fields go
 * through streams made by the dataset instead. The base class routes its typed accessors through
 * AsVariant and SetAsVariant, so a field class must supply at least those two. The list stamps
 * dataset, index and owner on the fields it takes in, and drops its name cache when it changes.
 */
#include "platform/dataset/Field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/DateTime.h"
#include "platform/core/Endian.h"
#include "platform/core/Format.h"
#include "platform/dataset/DataSet.h"

namespace brimlow {

namespace {
// The one list of BLOB types, used both by IsBlob and by CreateFieldOfType, so a type added here
// is treated as a BLOB in both places.
bool IsBlobType(TFieldType t) {
    switch (t) {
    case TFieldType::ftBlob: case TFieldType::ftMemo: case TFieldType::ftGraphic: case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle: case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob: case TFieldType::ftOraClob: case TFieldType::ftWideMemo: return true;
    default: return false;
    }
}
} // namespace

TField::TField(TFieldType dataType, int32_t size) : FDataType(dataType), FSize(size) {}
TField::~TField() = default;

// The owning list caches lookups by name, so a rename has to clear that cache or the old name
// could still find this field.
void TField::SetFieldName(StringView name) {
    FFieldName.assign(name.data(), name.size());
    if (FOwner) FOwner->ForgetNames();
}

bool TField::IsBlob() const { return IsBlobType(FDataType); }

int32_t TField::DataSize() const { return 0; }

// A field without a dataset reads as null. SetData differs on purpose-relevant ground: it raises
// an error there, since a write must not vanish silently.
bool TField::GetData(void* buffer) const {
    if (!FDataSet) return false;
    return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
    if (!FDataSet) DatabaseErrorFmt(u"Field '%s' has no dataset", FFieldName);
    FDataSet->SetFieldData(this, buffer);
}

// The null buffer asks only whether a value exists; nothing is copied out.
bool TField::IsNull() const { return !GetData(nullptr); }

// Without a dataset the result is an empty reference, which callers treat as null by testing Data.
// Keep the scratch alive as long as the reference, since the dataset may place the value's bytes
// in it.
TFieldValueRef TField::ReadValue(TFieldScratch& scratch) const {
    if (!FDataSet) return {};
    return FDataSet->GetFieldValue(const_cast<TField*>(this), scratch);
}

// The buffer is resized and zeroed before the read, so bytes the dataset does not fill are zero.
// The result is false for a null field.
bool TField::ReadNative(std::vector<uint8_t>& buffer) const {
    buffer.assign(static_cast<size_t>(ReadBufferSize()), 0);
    return GetData(buffer.data());
}

// Must not return: AsVariant below calls it and has no return statement of its own.
void TField::AccessError(const char16_t* typeName) const {
    DatabaseError(Format(u"Cannot access field '%s' as type %s", FFieldName, String(typeName)));
}

void TField::RangeError(double value, double min, double max) const {
    DatabaseError(Format(u"%s is not a valid value for field '%s'. The allowed range is %s to %s",
                         FloatToStr(value), FFieldName, FloatToStr(min), FloatToStr(max)));
}

// This and the other base getters turn null into the type's zero value (0, 0.0, false or empty
// text), so only IsNull or AsVariant tells a null from a real zero.
int32_t TField::AsInteger() const {
    const Variant v = AsVariant();
    return v.IsNull() ? 0 : v.AsInteger();
}
void TField::SetAsInteger(int32_t value) { SetAsVariant(Variant(value)); }
int64_t TField::AsLargeInt() const {
    const Variant v = AsVariant();
    return v.IsNull() ? 0 : v.AsInt64();
}
// The cast names one exact type for the Variant constructor, because int64_t is long on some
// platforms and long long on others.
void TField::SetAsLargeInt(int64_t value) { SetAsVariant(Variant(static_cast<long long>(value))); }
double TField::AsFloat() const {
    const Variant v = AsVariant();
    return v.IsNull() ? 0.0 : v.AsDouble();
}
void TField::SetAsFloat(double value) { SetAsVariant(Variant(value)); }
bool TField::AsBoolean() const {
    const Variant v = AsVariant();
    return v.IsNull() ? false : v.AsBoolean();
}
void TField::SetAsBoolean(bool value) { SetAsVariant(Variant(value)); }
TDateTime TField::AsDateTime() const {
    const Variant v = AsVariant();
    return v.IsNull() ? 0.0 : v.AsDateTime();
}
void TField::SetAsDateTime(TDateTime value) { SetAsVariant(Variant::FromDate(value)); }
String TField::AsString() const {
    const Variant v = AsVariant();
    return v.IsNull() ? String() : v.AsString();
}
void TField::SetAsString(StringView value) { SetAsVariant(Variant(value)); }
Variant TField::AsVariant() const { AccessError(u"Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError(u"Variant"); }

// Null is tested first so that it is copied as null. Other values travel as a variant, which lets
// the target's SetAsVariant convert between field types and apply its own range checks.
void TField::Assign(const TField& source) {
    if (source.IsNull()) {
        Clear();
        return;
    }
    SetAsVariant(source.AsVariant());
}

void TField::Validate(const void*) {
    if (OnValidate) OnValidate(this);
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// --- text ------------------------------------------------------------------------------------------------

namespace {
// A little-endian T from the start of a found value, the bytes past its size reading as zero (a
// column stored narrower than its field).
template <class T>
T LoadFieldValue(const TFieldValueRef& v) {
    // Needs a non-null Data, which callers test first. For example, the two stored bytes 34 12
    // read as a 32-bit integer take the padded path below and give 0x1234.
    if (v.Size >= static_cast<int32_t>(sizeof(T))) return LoadLE<T>(v.Data);
    uint8_t b[sizeof(T)] = {};
    std::memcpy(b, v.Data, static_cast<size_t>(std::max(v.Size, 0)));
    return LoadLE<T>(b);
}

// The byte -> character table of the system 8-bit code page when it decodes byte by byte (Table
// nullptr otherwise), remembered per code page: asking the code page module takes a lock on every
// call. AsciiSame: the table maps the bytes below 0x80 to themselves.
struct TAnsiDecoding {
    // Starts at a value no code page has, so the first call on each thread fills the entry.
    int CodePage = -1;
    const char16_t* Table = nullptr;
    bool AsciiSame = false;
};
const TAnsiDecoding& AnsiDecoding() {
    // One copy per thread needs no lock. The returned reference outlives the call, but its
    // contents change when a later call on the same thread finds another code page.
    thread_local TAnsiDecoding cached;
    const int codePage = GetACP();
    if (codePage != cached.CodePage) {
        cached.Table = SingleByteDecodeTable(codePage);
        cached.AsciiSame = cached.Table != nullptr;
        for (int b = 0; b < 0x80 && cached.AsciiSame; ++b) cached.AsciiSame = cached.Table[b] == b;
        // Recorded last, so if the table lookup throws, the next call tries again instead of
        // trusting a half-filled entry.
        cached.CodePage = codePage;
    }
    return cached;
}

// The text of an 8-bit text field's value: up to its zero, never past dataSize bytes, decoded
// straight into the result.
String StringFieldText(const TFieldValueRef& v, int32_t dataSize) {
    const char* p = reinterpret_cast<const char*>(v.Data);
    const size_t n = strnlen(p, static_cast<size_t>(std::min(v.Size, dataSize)));
    const TAnsiDecoding& d = AnsiDecoding();
    // No table means the code page does not decode byte by byte, so the text goes through the
    // general converter.
    if (!d.Table) return AnsiToString(std::string_view(p, n));
    // Eight bytes at a time: most texts are ASCII, and these widen as they are.
    uint64_t seen = 0;
    size_t i = 0;
    // The loop only gathers bits and has no early exit. A text of 20 bytes takes two rounds here
    // and four single bytes in the loop below. memcpy is used because the text need not be aligned
    // for a 64-bit load.
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        seen |= word;
    }
    for (; i < n; ++i) seen |= static_cast<uint8_t>(p[i]);
    // A set top bit in some byte, such as 0xE9, survives in seen and fails this test, whatever its
    // position. ASCII bytes may be widened directly only if the code page also maps them to
    // themselves.
    if ((seen & 0x8080808080808080ull) == 0 && d.AsciiSame) return String(p, p + n);
    String s(n, u'\0');
    // The cast matters: where char is signed, a byte of 0x80 or more would otherwise be a negative
    // index.
    for (size_t k = 0; k < n; ++k) s[k] = d.Table[static_cast<uint8_t>(p[k])];
    return s;
}

// The text of a wide text field's value: up to its zero, never past chars code units.
String WideFieldText(const TFieldValueRef& v, int32_t chars) {
    // The size is in bytes and the limit in code units, hence the halving: 7 stored bytes give at
    // most 3 units, and the odd byte is ignored. Negative sizes count as zero.
    const size_t most = std::min(static_cast<size_t>(std::max(v.Size, 0)) / 2, static_cast<size_t>(std::max(chars, 0)));
    size_t n = 0;
    while (n < most && LoadLE<uint16_t>(v.Data + 2 * n) != 0) ++n;
    String s(n, u'\0');
    for (size_t i = 0; i < n; ++i) s[i] = LoadLE<uint16_t>(v.Data + 2 * i);
    return s;
}

// Decimal digits of v, written straight into the result.
String DecimalText(int64_t v) {
    // Room for the longest result, 19 digits and a sign. Digits are written from the end
    // backwards, lowest first: for -42 the loop puts down 2, then 4, and the sign follows. The
    // loop body runs at least once, so zero gives "0".
    char16_t digits[24];
    char16_t* end = digits + sizeof digits / sizeof digits[0];
    char16_t* p = end;
    // Negating as unsigned keeps INT64_MIN defined: its magnitude, 9223372036854775808, does not
    // fit int64_t but fits uint64_t.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        *--p = static_cast<char16_t>(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = u'-';
    return String(p, end);
}

// A scratch buffer for one native value, on the stack for the usual sizes. Its first zeroed bytes
// are zeroed (all of them unless said otherwise); the rest is left as it is.
class TNativeBuffer {
public:
    explicit TNativeBuffer(size_t size, size_t zeroed = SIZE_MAX) {
        if (size > sizeof FLocal) {
            FHeap = std::make_unique<uint8_t[]>(size); // value-initialised: zeroed
            FData = FHeap.get();
        } else {
            // The default for zeroed is SIZE_MAX, so it has to be capped at size or memset would
            // run past the local array.
            if (zeroed > 0) std::memset(FLocal, 0, std::min(zeroed, size));
            FData = FLocal;
        }
    }
    uint8_t* Data() { return FData; }

private:
    uint8_t FLocal[520];
    std::unique_ptr<uint8_t[]> FHeap;
    // Points into this same object for the usual sizes, so a moved buffer would still point at the
    // old one. Use it only as a local variable that stays in place.
    uint8_t* FData;
};
} // namespace

String TStringField::AsString() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? StringFieldText(v, DataSize()) : String();
}

// Text that is too long is cut without an error, and the cut counts encoded bytes, not characters:
// with Size 5, "Brimlow" is stored as "Briml". The buffer starts zeroed, so the bytes after the
// text are zero and end it.
void TStringField::SetAsString(StringView value) {
    AnsiString bytes = StringToAnsi(value);
    if (bytes.size() > static_cast<size_t>(Size())) bytes.resize(static_cast<size_t>(Size()));
    TNativeBuffer b(static_cast<size_t>(DataSize()) + 1);
    std::memcpy(b.Data(), bytes.data(), bytes.size());
    SetData(b.Data());
}

Variant TStringField::AsVariant() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? Variant(StringFieldText(v, DataSize())) : Variant::Null();
}
// Only a null or empty variant clears the field. A variant holding zero-length text goes to
// SetAsString, which writes a zeroed buffer instead.
void TStringField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsString(value.AsString());
}

String TWideStringField::AsString() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? WideFieldText(v, Size()) : String();
}

// Cuts without an error at Size code units, here counted in UTF-16 units and not bytes. The two
// extra zero bytes leave room for the ending zero.
void TWideStringField::SetAsString(StringView value) {
    const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
    std::vector<uint8_t> b(static_cast<size_t>(DataSize()) + 2, 0);
    for (size_t i = 0; i < n; ++i) StoreLE<uint16_t>(b.data() + 2 * i, value[i]);
    SetData(b.data());
}

Variant TWideStringField::AsVariant() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? Variant(WideFieldText(v, Size())) : Variant::Null();
}
void TWideStringField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsString(value.AsString());
}

// --- integers -----------------------------------------------------------------------------------------------

int32_t TIntegerKindField::DataSize() const {
    // These widths have to agree with the types loaded in ReadLargeInt and stored in
    // SetAsLargeInt. The default covers the 32-bit kinds.
    switch (DataType()) {
    case TFieldType::ftSmallint: case TFieldType::ftWord: return 2;
    case TFieldType::ftLargeint: return 8;
    default: return 4;
    }
}

int64_t TIntegerKindField::MinValue() const {
    switch (DataType()) {
    case TFieldType::ftSmallint: return INT16_MIN;
    case TFieldType::ftWord: return 0;
    case TFieldType::ftLargeint: return INT64_MIN;
    default: return INT32_MIN;
    }
}

int64_t TIntegerKindField::MaxValue() const {
    switch (DataType()) {
    case TFieldType::ftSmallint: return INT16_MAX;
    case TFieldType::ftWord: return UINT16_MAX;
    case TFieldType::ftLargeint: return INT64_MAX;
    default: return INT32_MAX;
    }
}

// Reads at the type's own width and signedness before widening: the bytes FF FF are -1 for
// ftSmallint but 65535 for ftWord. For null it returns false and sets value to 0, which lets
// AsLargeInt ignore the result.
inline bool TIntegerKindField::ReadLargeInt(int64_t& value) const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    if (!v.Data) {
        value = 0;
        return false;
    }
    switch (DataType()) {
    case TFieldType::ftSmallint: value = LoadFieldValue<int16_t>(v); break;
    case TFieldType::ftWord: value = LoadFieldValue<uint16_t>(v); break;
    case TFieldType::ftLargeint: value = LoadFieldValue<int64_t>(v); break;
    default: value = LoadFieldValue<int32_t>(v); break;
    }
    return true;
}

int64_t TIntegerKindField::AsLargeInt() const {
    int64_t v = 0;
    ReadLargeInt(v);
    return v;
}

int32_t TIntegerKindField::AsInteger() const {
    // The qualified name calls this class's own reader directly, without virtual dispatch. Only an
    // ftLargeint value can fail the check below, since the other kinds fit in 32 bits.
    const int64_t v = TIntegerKindField::AsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) throw EConvertError(Format(u"Value of field '%s' does not fit an integer", FieldName()));
    return static_cast<int32_t>(v);
}

void TIntegerKindField::SetAsLargeInt(int64_t value) {
    // Checked before anything is stored, because the casts below would wrap: 70000 in an ftWord
    // field would become 4464. RangeError raises instead, quoting 0 to 65535 as the allowed range.
    if (value < MinValue() || value > MaxValue())
        RangeError(static_cast<double>(value), static_cast<double>(MinValue()), static_cast<double>(MaxValue()));
    uint8_t b[8] = {};
    switch (DataType()) {
    case TFieldType::ftSmallint: StoreLE<int16_t>(b, static_cast<int16_t>(value)); break;
    case TFieldType::ftWord: StoreLE<uint16_t>(b, static_cast<uint16_t>(value)); break;
    case TFieldType::ftLargeint: StoreLE<int64_t>(b, value); break;
    default: StoreLE<int32_t>(b, static_cast<int32_t>(value)); break;
    }
    SetData(b);
}

String TIntegerKindField::AsString() const {
    int64_t v = 0;
    return ReadLargeInt(v) ? DecimalText(v) : String();
}

// Empty text means null here, unlike in the text fields, because no number could stand for it.
void TIntegerKindField::SetAsString(StringView value) {
    if (value.empty()) Clear();
    else SetAsLargeInt(Variant(value).AsInt64());
}

Variant TIntegerKindField::AsVariant() const {
    int64_t v = 0;
    if (!ReadLargeInt(v)) return Variant::Null();
    // Only ftLargeint yields a 64-bit variant; the narrower kinds, ftWord included, fit a 32-bit
    // one.
    if (DataType() == TFieldType::ftLargeint) return Variant(static_cast<long long>(v));
    return Variant(static_cast<int32_t>(v));
}

void TIntegerKindField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsLargeInt(value.AsInt64());
}

// --- floats, Booleans, dates ---------------------------------------------------------------------------------

double TFloatField::AsFloat() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? LoadFieldValue<double>(v) : 0.0;
}
void TFloatField::SetAsFloat(double value) {
    // Needs no zeroing, as the store fills all eight bytes.
    uint8_t b[8];
    StoreLE<double>(b, value);
    SetData(b);
}
Variant TFloatField::AsVariant() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? Variant(LoadFieldValue<double>(v)) : Variant::Null();
}
void TFloatField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsFloat(value.AsDouble());
}

bool TBooleanField::AsBoolean() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    // A Boolean is stored as a 16-bit number in which anything but zero is true, so FF FF reads as
    // true as well. Writing stores 1 for true.
    return v.Data && LoadFieldValue<uint16_t>(v) != 0;
}
void TBooleanField::SetAsBoolean(bool value) {
    uint8_t b[2];
    StoreLE<uint16_t>(b, value ? 1 : 0);
    SetData(b);
}
Variant TBooleanField::AsVariant() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? Variant(LoadFieldValue<uint16_t>(v) != 0) : Variant::Null();
}
void TBooleanField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsBoolean(value.AsBoolean());
}

namespace {
// The date and time of a found value of a date, time or date-time field.
TDateTime DateTimeOfValue(const TFieldValueRef& v, TFieldType type) {
    // Three encodings: ftDate holds whole days and ftTime milliseconds since midnight, both as
    // 32-bit integers; the default holds milliseconds as a double, counted from the same origin as
    // ftDate. kDateDelta moves between that origin and TDateTime's. A stored time of 43200000
    // gives 0.5, which is noon. SetAsDateTime has to mirror these formulas.
    switch (type) {
    case TFieldType::ftDate: return static_cast<double>(LoadFieldValue<int32_t>(v)) - kDateDelta;
    case TFieldType::ftTime: return static_cast<double>(LoadFieldValue<int32_t>(v)) / kMSecsPerDay;
    default: return LoadFieldValue<double>(v) / kMSecsPerDay - kDateDelta;
    }
}
} // namespace

TDateTime TDateTimeField::AsDateTime() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? DateTimeOfValue(v, DataType()) : 0.0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
    // Tested first because a NaN would pass the day check below, where comparisons with it are
    // false, and converting it to an integer is undefined.
    if (!std::isfinite(value)) throw EConvertError(Format(u"Invalid date and time for field '%s'", FieldName()));
    uint8_t b[8] = {};
    switch (DataType()) {
    case TFieldType::ftDate: {
        // Drops the time of day by truncating towards zero, so -1.25 belongs to day -1. Stored day
        // numbers start at 1; anything lower is refused.
        const double days = std::trunc(value) + kDateDelta;
        if (days < 1 || days > INT32_MAX) throw EConvertError(Format(u"Invalid date for field '%s'", FieldName()));
        StoreLE<int32_t>(b, static_cast<int32_t>(days));
        break;
    }
    case TFieldType::ftTime: {
        // The time is the size of the fraction, whatever the sign of the date: 2.25 and -1.25 both
        // mean 06:00.
        const double ms = std::nearbyint(std::fabs(value - std::trunc(value)) * kMSecsPerDay);
        // Rounding can reach a full day when the time is a fraction of a millisecond before
        // midnight. The cap then stores 86399999, that is 23:59:59.999, so the value stays within
        // one day.
        StoreLE<int32_t>(b, static_cast<int32_t>(std::min(ms, kMSecsPerDay - 1)));
        break;
    }
    default: StoreLE<double>(b, (value + kDateDelta) * kMSecsPerDay); break;
    }
    SetData(b);
}

String TDateTimeField::AsString() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    if (!v.Data) return String();
    const TDateTime value = DateTimeOfValue(v, DataType());
    switch (DataType()) {
    case TFieldType::ftDate: return DateToStr(value);
    case TFieldType::ftTime: return TimeToStr(value);
    default: return DateTimeToStr(value);
    }
}

Variant TDateTimeField::AsVariant() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? Variant::FromDate(DateTimeOfValue(v, DataType())) : Variant::Null();
}
void TDateTimeField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsDateTime(value.AsDateTime());
}

// --- time stamps -----------------------------------------------------------------------------------------------

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    // Refuses NaN and infinities before the date and time are decoded.
    if (!std::isfinite(value)) throw EConvertError(u"Invalid date and time");
    TSQLTimeStamp t;
    uint16_t year = 0, msec = 0;
    DecodeDate(value, year, t.Month, t.Day);
    DecodeTime(value, t.Hour, t.Minute, t.Second, msec);
    t.Year = static_cast<int16_t>(year);
    // Fractions holds milliseconds here, 0 to 999, and the reverse conversion rejects anything
    // larger.
    t.Fractions = msec;
    return t;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& t) {
    if (t.Year <= 0 || t.Fractions > 999) throw EConvertError(u"Invalid argument to date encode");
    const TDateTime date = EncodeDate(static_cast<uint16_t>(t.Year), t.Month, t.Day);
    const TDateTime time = EncodeTime(t.Hour, t.Minute, t.Second, static_cast<uint16_t>(t.Fractions));
    // Before day zero the time still counts as a positive fraction, so it is subtracted: day -1 at
    // 06:00 is -1.25, not -0.75.
    return date >= 0 ? date + time : date - time;
}

// Writes 16 bytes at fixed offsets: six 16-bit parts from 0 to 11, then the 32-bit fraction at 12.
// Storing part by part keeps the format independent of the structure's padding and the machine's
// byte order. LoadSQLTimeStamp has to use the same offsets.
void StoreSQLTimeStamp(uint8_t* p, const TSQLTimeStamp& t) {
    StoreLE<int16_t>(p, t.Year);
    StoreLE<uint16_t>(p + 2, t.Month);
    StoreLE<uint16_t>(p + 4, t.Day);
    StoreLE<uint16_t>(p + 6, t.Hour);
    StoreLE<uint16_t>(p + 8, t.Minute);
    StoreLE<uint16_t>(p + 10, t.Second);
    StoreLE<uint32_t>(p + 12, t.Fractions);
}

TSQLTimeStamp LoadSQLTimeStamp(const uint8_t* p) {
    TSQLTimeStamp t;
    t.Year = LoadLE<int16_t>(p);
    t.Month = LoadLE<uint16_t>(p + 2);
    t.Day = LoadLE<uint16_t>(p + 4);
    t.Hour = LoadLE<uint16_t>(p + 6);
    t.Minute = LoadLE<uint16_t>(p + 8);
    t.Second = LoadLE<uint16_t>(p + 10);
    t.Fractions = LoadLE<uint32_t>(p + 12);
    return t;
}

namespace {
// A found time stamp value; a value stored narrower than 16 bytes reads as zeros past its size.
TSQLTimeStamp TimeStampOfValue(const TFieldValueRef& v) {
    if (v.Size >= 16) return LoadSQLTimeStamp(v.Data);
    uint8_t b[16] = {};
    std::memcpy(b, v.Data, static_cast<size_t>(std::max(v.Size, 0)));
    return LoadSQLTimeStamp(b);
}
} // namespace

// Null reads as 0.0, but a value that is present with year 0, such as one of all zero bytes,
// raises a conversion error.
TDateTime TSQLTimeStampField::AsDateTime() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? SQLTimeStampToDateTime(TimeStampOfValue(v)) : 0.0;
}

void TSQLTimeStampField::SetAsDateTime(TDateTime value) {
    uint8_t b[16] = {};
    StoreSQLTimeStamp(b, DateTimeToSQLTimeStamp(value));
    SetData(b);
}

Variant TSQLTimeStampField::AsVariant() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    return v.Data ? Variant::FromDate(SQLTimeStampToDateTime(TimeStampOfValue(v))) : Variant::Null();
}
void TSQLTimeStampField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsDateTime(value.AsDateTime());
}

// --- bytes -----------------------------------------------------------------------------------------------------

namespace {
// The Size bytes of a found bytes value, zeros past what the dataset stores.
RawBytes BytesOfValue(const TFieldValueRef& v, int32_t size) {
    // The result has exactly Size bytes: with Size 4, the stored bytes AB CD become AB CD 00 00,
    // and a longer value is cut.
    RawBytes bytes(static_cast<size_t>(std::max(size, 0)), '\0');
    std::memcpy(bytes.data(), v.Data, std::min(bytes.size(), static_cast<size_t>(std::max(v.Size, 0))));
    return bytes;
}
} // namespace

String TBytesField::AsString() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    if (!v.Data) return String();
    const RawBytes bytes = BytesOfValue(v, Size());
    String s(bytes.size(), u'\0');
    // Each byte becomes one character from 0 to 255 with no code page involved. The cast prevents
    // sign extension, which would turn E9 into FFE9. Zero bytes are kept, so the text has Size
    // characters.
    for (size_t i = 0; i < bytes.size(); ++i) s[i] = static_cast<uint8_t>(bytes[i]);
    return s;
}

Variant TBytesField::AsVariant() const {
    TFieldScratch scratch;
    const TFieldValueRef v = ReadValue(scratch);
    if (!v.Data) return Variant::Null();
    return VarArrayFromBytes(BytesOfValue(v, Size()));
}

void TBytesField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) {
        Clear();
        return;
    }
    // An array variant supplies its bytes as they are; any other value is first turned into 8-bit
    // text. Either is then cut or padded with zeros to Size.
    RawBytes bytes = value.IsArray() ? VarArrayToBytes(value) : value.AsAnsiString();
    std::vector<uint8_t> b(static_cast<size_t>(Size()) + 2, 0);
    std::memcpy(b.data(), bytes.data(), std::min(bytes.size(), static_cast<size_t>(Size())));
    SetData(b.data());
}

// --- BLOBs ------------------------------------------------------------------------------------------------------

RawBytes TBlobField::AsBytes() const {
    // No dataset gives an empty result, not an error. Null is not tested here either, so callers
    // that must tell null from empty ask IsNull first, as AsVariant does.
    if (!DataSet()) return RawBytes();
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    RawBytes bytes;
    char chunk[8192];
    // A short read does not end the loop; only a count of zero or less does.
    for (int64_t n; (n = s->Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
    return bytes;
}

void TBlobField::SetAsBytes(std::string_view bytes) {
    if (!DataSet()) DatabaseErrorFmt(u"Field '%s' has no dataset", FieldName());
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    // For an empty value nothing is written, but the stream is still opened for writing and
    // closed.
    if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->Close(); // stores the value: a failure shows here
}

String TBlobField::AsString() const {
    const RawBytes bytes = AsBytes();
    if (DataType() == TFieldType::ftWideMemo) {
        // Two bytes make one character, low byte first, and an odd last byte is dropped. The two
        // memo types below are decoded with the system code page instead.
        String s(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < s.size(); ++i) s[i] = LoadLE<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * i);
        return s;
    }
    if (DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo) return AnsiToString(bytes);
    return String(bytes.begin(), bytes.end());
}

void TBlobField::SetAsString(StringView value) {
    RawBytes bytes;
    if (DataType() == TFieldType::ftWideMemo) {
        bytes.resize(value.size() * 2);
        for (size_t i = 0; i < value.size(); ++i) StoreLE<uint16_t>(reinterpret_cast<uint8_t*>(bytes.data()) + 2 * i, value[i]);
    } else if (DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo) {
        bytes = StringToAnsi(value);
    } else {
        for (char16_t c : value) {
            // The whole text is checked and encoded before the write stream is opened, so a
            // refused character leaves the stored value as it was. U+00E9 passes as one byte;
            // U+20AC is refused.
            if (c > 0xFF) throw EConvertError(Format(u"Field '%s' takes only 8-bit text", FieldName()));
            bytes.push_back(static_cast<char>(c));
        }
    }
    SetAsBytes(bytes);
}

Variant TBlobField::AsVariant() const {
    // Null has to be settled first, because an empty byte string cannot show it. Memo types then
    // give text and the other BLOB types a byte array.
    if (IsNull()) return Variant::Null();
    if (DataType() == TFieldType::ftWideMemo || DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo)
        return Variant(AsString());
    return VarArrayFromBytes(AsBytes());
}

// The array test comes before the text conversion so that binary data is stored byte for byte and
// not by way of characters.
void TBlobField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else if (value.IsArray()) SetAsBytes(VarArrayToBytes(value));
    else SetAsString(value.AsString());
}

// Copies from the source's current position, without rewinding it, until a read gives zero or
// less. If reading or writing throws, the explicit Close is not reached.
void TBlobField::LoadFromStream(TStream& stream) {
    if (!DataSet()) DatabaseErrorFmt(u"Field '%s' has no dataset", FieldName());
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    char chunk[8192];
    for (int64_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;) s->WriteBuffer(chunk, n);
    s->Close();
}

// Writes at the target's current position. Without a dataset it writes nothing and reports no
// error.
void TBlobField::SaveToStream(TStream& stream) const {
    if (!DataSet()) return;
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    char chunk[8192];
    for (int64_t n; (n = s->Read(chunk, sizeof chunk)) > 0;) stream.WriteBuffer(chunk, n);
}

// The size is in bytes, so ftWideMemo text counts two for each UTF-16 unit. Null gives 0 without
// opening a stream.
int64_t TBlobField::BlobSize() const {
    if (!DataSet() || IsNull()) return 0;
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    return s->Size();
}

// --- classes and the list ------------------------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int32_t size) {
    using T = TFieldType;
    // The size reaches only the string, wide string and bytes classes; the others ignore it. A
    // type that is neither listed nor a BLOB gives nullptr, so callers have to check the result.
    switch (type) {
    case T::ftString: case T::ftFixedChar: return std::make_unique<TStringField>(size, type);
    case T::ftGuid: return std::make_unique<TGuidField>();
    case T::ftWideString: return std::make_unique<TWideStringField>(size);
    case T::ftSmallint: return std::make_unique<TSmallintField>();
    case T::ftWord: return std::make_unique<TWordField>();
    case T::ftInteger: return std::make_unique<TIntegerField>();
    case T::ftAutoInc: return std::make_unique<TAutoIncField>();
    case T::ftLargeint: return std::make_unique<TLargeintField>();
    case T::ftFloat: case T::ftCurrency: return std::make_unique<TFloatField>(type);
    case T::ftBoolean: return std::make_unique<TBooleanField>();
    case T::ftDate: case T::ftTime: case T::ftDateTime: return std::make_unique<TDateTimeField>(type);
    case T::ftTimeStamp: return std::make_unique<TSQLTimeStampField>();
    case T::ftBytes: case T::ftVarBytes: return std::make_unique<TBytesField>(type, size);
    default: break;
    }
    if (IsBlobType(type)) return std::make_unique<TBlobField>(type);
    return nullptr;
}

// The index is taken before the push, so it equals the field's position. The list owns the field
// from here on; the returned pointer stays valid as the list grows, because only the owning
// pointers move.
TField* TFields::Add(std::unique_ptr<TField> field, TDataSet* dataSet) {
    field->FDataSet = dataSet;
    field->FIndex = Count();
    field->FOwner = this;
    FItems.push_back(std::move(field));
    ForgetNames();
    return FItems.back().get();
}

void TFields::Clear() {
    // The cache holds plain pointers to the fields, so it is emptied before they are destroyed.
    ForgetNames();
    FItems.clear();
}

// Hands the fields over alive but detached: until AddAll or Add attaches them again they have no
// dataset and read as null. Fields already in the target vector stay in front, in order.
void TFields::TakeAll(std::vector<std::unique_ptr<TField>>& into) {
    ForgetNames();
    for (std::unique_ptr<TField>& f : FItems) {
        f->FOwner = nullptr;
        f->FDataSet = nullptr;
        f->FIndex = -1;
    }
    // Into an empty vector the lists trade places; either way the room stays for the next fields.
    if (into.empty()) {
        into.swap(FItems);
        return;
    }
    for (std::unique_ptr<TField>& f : FItems) into.push_back(std::move(f));
    FItems.clear();
}

void TFields::AddAll(std::vector<std::unique_ptr<TField>>& fields, TDataSet* dataSet) {
    FItems.swap(fields);
    // After the swap this vector holds the list's former fields, so clearing it destroys them: the
    // call replaces the list's contents and does not append. The loop below then renumbers the
    // fields from 0.
    fields.clear();
    for (size_t i = 0; i < FItems.size(); ++i) {
        TField* f = FItems[i].get();
        f->FDataSet = dataSet;
        f->FIndex = static_cast<int32_t>(i);
        f->FOwner = this;
    }
    ForgetNames();
}

TField* TFields::SearchField(StringView name) const {
    // The exact spelling first: the common case needs no collation.
    for (const auto& f : FItems)
        if (SameSpelling(f->FieldName(), name)) {
            // Only exact matches are cached; a name found by the looser comparison below is
            // searched for again each time. With fields "id" and "ID", the name "ID" finds the
            // second, while "Id" falls through to the first.
            FNameCache[NameSlot(name)] = f.get();
            return f.get();
        }
    for (const auto& f : FItems)
        if (AnsiSameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

void TFields::NotFound(StringView name) const {
    // The first field serves only to name the dataset in the error; an empty list has none to
    // offer.
    const TDataSet* ds = FItems.empty() ? nullptr : FItems.front()->DataSet();
    DatabaseErrorFmt(u"Field '%s' not found", name, ds);
}

// Fields of a kind other than fkData are skipped even if their number matches. The first match
// wins, and nullptr means there is none.
TField* TFields::FieldByNumber(int32_t fieldNo) const {
    for (const auto& f : FItems)
        if (f->FieldNo() == fieldNo && f->FieldKind == TFieldKind::fkData) return f.get();
    return nullptr;
}

} // namespace brimlow
