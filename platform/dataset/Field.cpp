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

void TField::SetFieldName(StringView name) {
    FFieldName = String(name);
    if (FOwner) FOwner->ForgetNames();
}

bool TField::IsBlob() const { return IsBlobType(FDataType); }

int32_t TField::DataSize() const { return 0; }

bool TField::GetData(void* buffer) const {
    if (!FDataSet) return false;
    return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
    if (!FDataSet) DatabaseErrorFmt(u"Field '%s' has no dataset", FFieldName);
    FDataSet->SetFieldData(this, buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

bool TField::ReadNative(std::vector<uint8_t>& buffer) const {
    buffer.assign(static_cast<size_t>(ReadBufferSize()), 0);
    return GetData(buffer.data());
}

void TField::AccessError(const char16_t* typeName) const {
    DatabaseError(Format(u"Cannot access field '%s' as type %s", FFieldName, String(typeName)));
}

void TField::RangeError(double value, double min, double max) const {
    DatabaseError(Format(u"%s is not a valid value for field '%s'. The allowed range is %s to %s",
                         FloatToStr(value), FFieldName, FloatToStr(min), FloatToStr(max)));
}

int32_t TField::AsInteger() const {
    const Variant v = AsVariant();
    return v.IsNull() ? 0 : v.AsInteger();
}
void TField::SetAsInteger(int32_t value) { SetAsVariant(Variant(value)); }
int64_t TField::AsLargeInt() const {
    const Variant v = AsVariant();
    return v.IsNull() ? 0 : v.AsInt64();
}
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
// A scratch buffer for one native value, on the stack for the usual sizes. Its first zeroed bytes
// are zeroed (all of them unless said otherwise); the rest is left as it is.
class TNativeBuffer {
public:
    explicit TNativeBuffer(size_t size, size_t zeroed = SIZE_MAX) {
        if (size > sizeof FLocal) {
            FHeap = std::make_unique<uint8_t[]>(size); // value-initialised: zeroed
            FData = FHeap.get();
        } else {
            if (zeroed > 0) std::memset(FLocal, 0, std::min(zeroed, size));
            FData = FLocal;
        }
    }
    uint8_t* Data() { return FData; }

private:
    uint8_t FLocal[520];
    std::unique_ptr<uint8_t[]> FHeap;
    uint8_t* FData;
};
} // namespace

String TStringField::AsString() const {
    const int32_t size = DataSize();
    // The text is read up to its zero but never past size bytes. Of these, the dataset writes the
    // first ReadFill itself: only the others need zeroing, and most often there are none.
    const int32_t fill = std::min(ReadFill(), size);
    TNativeBuffer b(static_cast<size_t>(ReadBufferSizeFor(size)), 0);
    if (fill < size) std::memset(b.Data() + fill, 0, static_cast<size_t>(size - fill));
    if (!GetData(b.Data())) return String();
    const char* p = reinterpret_cast<const char*>(b.Data());
    return AnsiToString(std::string_view(p, strnlen(p, static_cast<size_t>(size))));
}

void TStringField::SetAsString(StringView value) {
    AnsiString bytes = StringToAnsi(value);
    if (bytes.size() > static_cast<size_t>(Size())) bytes.resize(static_cast<size_t>(Size()));
    TNativeBuffer b(static_cast<size_t>(DataSize()) + 1);
    std::memcpy(b.Data(), bytes.data(), bytes.size());
    SetData(b.Data());
}

Variant TStringField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsString()); }
void TStringField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsString(value.AsString());
}

String TWideStringField::AsString() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return String();
    String s;
    for (size_t i = 0; i + 1 < b.size() && static_cast<int32_t>(s.size()) < Size(); i += 2) {
        const char16_t c = LoadLE<uint16_t>(b.data() + i);
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

void TWideStringField::SetAsString(StringView value) {
    const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
    std::vector<uint8_t> b(static_cast<size_t>(DataSize()) + 2, 0);
    for (size_t i = 0; i < n; ++i) StoreLE<uint16_t>(b.data() + 2 * i, value[i]);
    SetData(b.data());
}

Variant TWideStringField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsString()); }
void TWideStringField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsString(value.AsString());
}

// --- integers -----------------------------------------------------------------------------------------------

int32_t TIntegerKindField::DataSize() const {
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

int64_t TIntegerKindField::AsLargeInt() const {
    uint8_t b[16] = {};
    if (!GetData(b)) return 0;
    switch (DataType()) {
    case TFieldType::ftSmallint: return LoadLE<int16_t>(b);
    case TFieldType::ftWord: return LoadLE<uint16_t>(b);
    case TFieldType::ftLargeint: return LoadLE<int64_t>(b);
    default: return LoadLE<int32_t>(b);
    }
}

int32_t TIntegerKindField::AsInteger() const {
    const int64_t v = TIntegerKindField::AsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) throw EConvertError(Format(u"Value of field '%s' does not fit an integer", FieldName()));
    return static_cast<int32_t>(v);
}

void TIntegerKindField::SetAsLargeInt(int64_t value) {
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
    return IsNull() ? String() : Utf8ToUtf16(std::to_string(AsLargeInt()));
}

void TIntegerKindField::SetAsString(StringView value) {
    if (value.empty()) Clear();
    else SetAsLargeInt(Variant(value).AsInt64());
}

Variant TIntegerKindField::AsVariant() const {
    if (IsNull()) return Variant::Null();
    const int64_t v = AsLargeInt();
    if (DataType() == TFieldType::ftLargeint) return Variant(static_cast<long long>(v));
    return Variant(static_cast<int32_t>(v));
}

void TIntegerKindField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsLargeInt(value.AsInt64());
}

// --- floats, Booleans, dates ---------------------------------------------------------------------------------

double TFloatField::AsFloat() const {
    uint8_t b[16] = {};
    return GetData(b) ? LoadLE<double>(b) : 0.0;
}
void TFloatField::SetAsFloat(double value) {
    uint8_t b[8];
    StoreLE<double>(b, value);
    SetData(b);
}
Variant TFloatField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsFloat()); }
void TFloatField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsFloat(value.AsDouble());
}

bool TBooleanField::AsBoolean() const {
    uint8_t b[16] = {};
    return GetData(b) && LoadLE<uint16_t>(b) != 0;
}
void TBooleanField::SetAsBoolean(bool value) {
    uint8_t b[2];
    StoreLE<uint16_t>(b, value ? 1 : 0);
    SetData(b);
}
Variant TBooleanField::AsVariant() const { return IsNull() ? Variant::Null() : Variant(AsBoolean()); }
void TBooleanField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsBoolean(value.AsBoolean());
}

TDateTime TDateTimeField::AsDateTime() const {
    uint8_t b[16] = {};
    if (!GetData(b)) return 0.0;
    switch (DataType()) {
    case TFieldType::ftDate: return static_cast<double>(LoadLE<int32_t>(b)) - kDateDelta;
    case TFieldType::ftTime: return static_cast<double>(LoadLE<int32_t>(b)) / kMSecsPerDay;
    default: return LoadLE<double>(b) / kMSecsPerDay - kDateDelta;
    }
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
    if (!std::isfinite(value)) throw EConvertError(Format(u"Invalid date and time for field '%s'", FieldName()));
    uint8_t b[8] = {};
    switch (DataType()) {
    case TFieldType::ftDate: {
        const double days = std::trunc(value) + kDateDelta;
        if (days < 1 || days > INT32_MAX) throw EConvertError(Format(u"Invalid date for field '%s'", FieldName()));
        StoreLE<int32_t>(b, static_cast<int32_t>(days));
        break;
    }
    case TFieldType::ftTime: {
        const double ms = std::nearbyint(std::fabs(value - std::trunc(value)) * kMSecsPerDay);
        StoreLE<int32_t>(b, static_cast<int32_t>(std::min(ms, kMSecsPerDay - 1)));
        break;
    }
    default: StoreLE<double>(b, (value + kDateDelta) * kMSecsPerDay); break;
    }
    SetData(b);
}

Variant TDateTimeField::AsVariant() const { return IsNull() ? Variant::Null() : Variant::FromDate(AsDateTime()); }
void TDateTimeField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsDateTime(value.AsDateTime());
}

// --- time stamps -----------------------------------------------------------------------------------------------

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    if (!std::isfinite(value)) throw EConvertError(u"Invalid date and time");
    TSQLTimeStamp t;
    uint16_t year = 0, msec = 0;
    DecodeDate(value, year, t.Month, t.Day);
    DecodeTime(value, t.Hour, t.Minute, t.Second, msec);
    t.Year = static_cast<int16_t>(year);
    t.Fractions = msec;
    return t;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& t) {
    if (t.Year <= 0 || t.Fractions > 999) throw EConvertError(u"Invalid argument to date encode");
    const TDateTime date = EncodeDate(static_cast<uint16_t>(t.Year), t.Month, t.Day);
    const TDateTime time = EncodeTime(t.Hour, t.Minute, t.Second, static_cast<uint16_t>(t.Fractions));
    return date >= 0 ? date + time : date - time;
}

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

TDateTime TSQLTimeStampField::AsDateTime() const {
    uint8_t b[24] = {};
    if (!GetData(b)) return 0.0;
    return SQLTimeStampToDateTime(LoadSQLTimeStamp(b));
}

void TSQLTimeStampField::SetAsDateTime(TDateTime value) {
    uint8_t b[16] = {};
    StoreSQLTimeStamp(b, DateTimeToSQLTimeStamp(value));
    SetData(b);
}

Variant TSQLTimeStampField::AsVariant() const { return IsNull() ? Variant::Null() : Variant::FromDate(AsDateTime()); }
void TSQLTimeStampField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else SetAsDateTime(value.AsDateTime());
}

// --- bytes -----------------------------------------------------------------------------------------------------

String TBytesField::AsString() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return String();
    return String(b.begin(), b.begin() + Size());
}

Variant TBytesField::AsVariant() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return Variant::Null();
    return VarArrayFromBytes(std::string_view(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(Size())));
}

void TBytesField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) {
        Clear();
        return;
    }
    RawBytes bytes = value.IsArray() ? VarArrayToBytes(value) : value.AsAnsiString();
    std::vector<uint8_t> b(static_cast<size_t>(Size()) + 2, 0);
    std::memcpy(b.data(), bytes.data(), std::min(bytes.size(), static_cast<size_t>(Size())));
    SetData(b.data());
}

// --- BLOBs ------------------------------------------------------------------------------------------------------

RawBytes TBlobField::AsBytes() const {
    if (!DataSet()) return RawBytes();
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    RawBytes bytes;
    char chunk[8192];
    for (int64_t n; (n = s->Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
    return bytes;
}

void TBlobField::SetAsBytes(std::string_view bytes) {
    if (!DataSet()) DatabaseErrorFmt(u"Field '%s' has no dataset", FieldName());
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

String TBlobField::AsString() const {
    const RawBytes bytes = AsBytes();
    if (DataType() == TFieldType::ftWideMemo) {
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
            if (c > 0xFF) throw EConvertError(Format(u"Field '%s' takes only 8-bit text", FieldName()));
            bytes.push_back(static_cast<char>(c));
        }
    }
    SetAsBytes(bytes);
}

Variant TBlobField::AsVariant() const {
    if (IsNull()) return Variant::Null();
    if (DataType() == TFieldType::ftWideMemo || DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo)
        return Variant(AsString());
    return VarArrayFromBytes(AsBytes());
}

void TBlobField::SetAsVariant(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) Clear();
    else if (value.IsArray()) SetAsBytes(VarArrayToBytes(value));
    else SetAsString(value.AsString());
}

void TBlobField::LoadFromStream(TStream& stream) {
    if (!DataSet()) DatabaseErrorFmt(u"Field '%s' has no dataset", FieldName());
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    char chunk[8192];
    for (int64_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;) s->WriteBuffer(chunk, n);
}

void TBlobField::SaveToStream(TStream& stream) const {
    if (!DataSet()) return;
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    char chunk[8192];
    for (int64_t n; (n = s->Read(chunk, sizeof chunk)) > 0;) stream.WriteBuffer(chunk, n);
}

int64_t TBlobField::BlobSize() const {
    if (!DataSet() || IsNull()) return 0;
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    return s->Size();
}

// --- classes and the list ------------------------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int32_t size) {
    using T = TFieldType;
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

TField* TFields::Add(std::unique_ptr<TField> field, TDataSet* dataSet) {
    field->FDataSet = dataSet;
    field->FIndex = Count();
    field->FOwner = this;
    FItems.push_back(std::move(field));
    ForgetNames();
    return FItems.back().get();
}

void TFields::Clear() {
    ForgetNames();
    FItems.clear();
}

TField* TFields::SearchField(StringView name) const {
    // The exact spelling first: the common case needs no collation.
    for (const auto& f : FItems)
        if (SameSpelling(f->FieldName(), name)) {
            FNameCache[NameSlot(name)] = f.get();
            return f.get();
        }
    for (const auto& f : FItems)
        if (AnsiSameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

void TFields::NotFound(StringView name) const {
    const TDataSet* ds = FItems.empty() ? nullptr : FItems.front()->DataSet();
    DatabaseErrorFmt(u"Field '%s' not found", name, ds);
}

TField* TFields::FieldByNumber(int32_t fieldNo) const {
    for (const auto& f : FItems)
        if (f->FieldNo() == fieldNo && f->FieldKind == TFieldKind::fkData) return f.get();
    return nullptr;
}

} // namespace brimlow
