// TABSVariant: storage, ownership, stream form and typed access.
#include "dbengine/storage/ABSVariant.h"

#include <cstring>

#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSValueData.h"
#include "dbengine/storage/ABSStream.h"
#include "platform/core/Endian.h"

namespace brimlow {

using B = TABSBaseFieldType;

namespace {

// The highest type ordinal LoadFromStream accepts; a type added after bftBFile must move it.
constexpr uint8_t kLastBaseFieldType = static_cast<uint8_t>(B::bftBFile);

} // namespace

// A type given here sticks: SetTyped converts later values to it. With bftUnknown, the first typed
// value decides the type.
TABSVariant::TABSVariant(TABSBaseFieldType dataType) : FDataType(dataType) {}

TABSVariant::~TABSVariant() {
    // Clear can throw while freeing, and an exception that leaves a destructor ends the program.
    try {
        Clear();
    } catch (...) {
        // An overrun found while freeing: the block is released already.
    }
}

void TABSVariant::Clear(TABSBaseFieldType dataType) {
    // Only a block of its own is freed: linked bytes belong to someone else, and inline bytes are
    // part of this object. This must be worked out before the flags are reset.
    uint8_t* own = FIsDataLinked || FIsInline ? nullptr : FPData;
    FPData = nullptr;
    FDataType = dataType;
    FDataSize = 0;
    FIsDataLinked = false;
    FIsInline = false;
    FIsNull = true;
    FIsByteData = false;
    // Freed last: if FreeMem throws, the fields already describe an empty value and no pointer to
    // the block is left for a second free.
    if (own) MemoryManager().FreeMem(own);
}

// Only the flag changes. Type, size and block stay, so a following SetTyped of the same fixed type
// and size writes into the same block.
void TABSVariant::SetNull() { FIsNull = true; }

void TABSVariant::SetDataType(TABSBaseFieldType newDataType) {
    // A present value is cast. When that throws a std::exception, the value is dropped and the
    // variant becomes null under the new type, without an error for the caller.
    if (!IsNull()) {
        try {
            Cast(newDataType);
        } catch (const std::exception&) {
            Clear(newDataType);
        }
    } else if (FPData) {
        // A null value can still hold a block, because SetNull leaves it. It goes here, so that no
        // bytes of the old type remain under the new one.
        Clear(newDataType);
    } else {
        FDataType = newDataType;
    }
}

void TABSVariant::TakeInline(const void* bytes, int32_t size, TABSBaseFieldType dataType) {
    // The caller must have cleared the value, or an old block would be lost, and size must be at
    // most kInlineSize.
    std::memcpy(FInline, bytes, static_cast<size_t>(size));
    TakeBlock(FInline, size, dataType);
    // Set after TakeBlock, which resets the flag. Without it Clear would pass FInline to FreeMem.
    FIsInline = true;
}

// Takes over the block without freeing what was held, so callers run Clear first. Unless
// TakeInline marks it as inline, the block must come from the memory manager, because Clear
// returns it there.
void TABSVariant::TakeBlock(uint8_t* block, int32_t size, TABSBaseFieldType dataType) {
    FIsInline = false;
    FPData = block;
    FDataSize = size;
    FDataType = dataType;
    FIsDataLinked = false;
    FIsNull = false;
    FIsByteData = false;
}

void TABSVariant::SetData(const void* buffer, int32_t size, TABSBaseFieldType dataType, bool copyDataFlag) {
    // Linking stores the caller's pointer, so the buffer must stay valid until this value is
    // cleared or replaced. The in-place writes here, in Assign and in SetTyped test FIsDataLinked
    // and so do not write into it.
    if (!copyDataFlag) {
        Clear(FDataType);
        FPData = static_cast<uint8_t*>(const_cast<void*>(buffer));
        FIsDataLinked = true;
    } else if (FPData && !FIsDataLinked && FDataSize == size) {
        // Uses memmove because buffer may overlap the block being overwritten.
        std::memmove(FPData, buffer, static_cast<size_t>(size));
    } else {
        // Copy first: buffer may be this value's own bytes.
        ABSMemPtr block(static_cast<uint8_t*>(MemoryManager().GetMem(size)));
        std::memcpy(block.get(), buffer, static_cast<size_t>(size));
        Clear(FDataType);
        // Handed over only after Clear, so the new block still has an owner if Clear throws.
        FPData = block.release();
    }
    FDataType = dataType;
    FDataSize = size;
    FIsNull = false;
    FIsByteData = false;
}

void TABSVariant::SetBytes(std::string_view bytes, TABSBaseFieldType dataType) {
    // Zero bytes make a null value, not an empty one.
    if (bytes.empty()) {
        Clear(dataType);
        return;
    }
    SetData(bytes.data(), static_cast<int32_t>(bytes.size()), dataType, true);
    // Set after SetData, which resets the flag.
    FIsByteData = true;
}

void TABSVariant::Assign(const TABSVariant& source, bool copyDataFlag) {
    // Self-assignment has to stop here: the general path below runs Clear before it reads the
    // source's fields.
    if (&source == this) return;
    // The test does not ask whether this value is null, so a block kept by SetNull is used again.
    if (copyDataFlag && !source.IsNull() && source.FDataSize > 0 && !FIsDataLinked && FPData &&
        FDataSize == source.FDataSize) {
        // A value of the same size goes into the block this one owns: no allocation per value.
        std::memmove(FPData, source.FPData, static_cast<size_t>(source.FDataSize));
        FDataType = source.FDataType;
        FIsNull = false;
        FIsByteData = source.FIsByteData;
        return;
    }
    if (copyDataFlag && !source.IsNull() && source.FDataSize > 0 && source.FDataSize <= kInlineSize) {
        // Copied first: the source may be linked to this value's own bytes.
        uint8_t bytes[kInlineSize];
        std::memcpy(bytes, source.FPData, static_cast<size_t>(source.FDataSize));
        const TABSBaseFieldType type = source.FDataType;
        const bool byteData = source.FIsByteData;
        const int32_t size = source.FDataSize;
        // May free the block that source is linked to, so source.FPData is not read after this.
        Clear(B::bftUnknown);
        TakeInline(bytes, size, type);
        FIsByteData = byteData;
        return;
    }
    ABSMemPtr block;
    if (copyDataFlag && !source.IsNull() && source.FDataSize > 0) {
        // Allocated and filled before Clear, so a failed allocation leaves this value as it was.
        block.reset(static_cast<uint8_t*>(MemoryManager().GetMem(source.FDataSize)));
        std::memcpy(block.get(), source.FPData, static_cast<size_t>(source.FDataSize));
    }
    Clear(B::bftUnknown);
    FDataType = source.FDataType;
    FDataSize = source.FDataSize;
    FIsNull = source.FIsNull;
    FIsByteData = source.FIsByteData;
    // A linked copy points at the source's bytes, which for an inline source lie inside the source
    // object itself. It holds only while the source lives and keeps its data.
    FIsDataLinked = !copyDataFlag;
    // A null source passes on its type and size but no pointer. A present value of size 0 also
    // ends up with a null pointer when copied.
    if (!source.IsNull()) FPData = copyDataFlag ? block.release() : source.FPData;
}

bool TABSVariant::CopyDataToAddress(void* buffer, int32_t maxSize) const {
    if (IsNull()) return false;
    // The terminator counts: "abc" as bftVarchar has 4 bytes, so a maxSize of 3 raises. A maxSize
    // of -1 turns the check off.
    if (maxSize != -1 && FDataSize > maxSize) RaiseABSError(20056, "Buffer size exceeded");
    // A text of 1 byte is only its terminator; it is reported like null, and buffer stays
    // untouched.
    if (IsStringDataType() && FDataSize < 2) return false;
    std::memcpy(buffer, FPData, static_cast<size_t>(FDataSize));
    return true;
}

int32_t TABSVariant::StrLen() const {
    if (IsNull() || !IsStringDataType()) return -1;
    // Takes off the terminator: "abc" has 4 bytes as 8-bit text and 8 as wide text, and both give
    // 3. The result comes from the size alone, without a search for a zero.
    return IsWideStringDataType() ? FDataSize / 2 - 1 : FDataSize - 1;
}

void TABSVariant::SaveToStream(TStream& stream) const {
    // The order is type byte, null byte, size, data, and LoadFromStream must read the same. A
    // bftSignedInt32 of 5 becomes 07 00 04 00 00 00 05 00 00 00, and a null one just 07 FF.
    // FIsByteData is not written, so it is false after loading.
    const uint8_t type = static_cast<uint8_t>(FDataType);
    const uint8_t isNull = IsNull() ? 0xFF : 0;
    ABSSaveDataToStream(&type, 1, stream, 10179);
    ABSSaveDataToStream(&isNull, 1, stream, 10180);
    if (isNull) return;
    uint8_t size[4];
    StoreLE<int32_t>(size, FDataSize);
    ABSSaveDataToStream(size, 4, stream, 10181);
    if (FDataSize > 0) ABSSaveDataToStream(FPData, FDataSize, stream, 10182);
}

void TABSVariant::LoadFromStream(TStream& stream) {
    // The fields are filled only after the reads have succeeded, so an error on the way leaves a
    // null value of type bftUnknown.
    Clear(B::bftUnknown);
    uint8_t type = 0, isNull = 0, sizeBytes[4];
    ABSLoadDataFromStream(&type, 1, stream, 10183);
    if (type > kLastBaseFieldType) RaiseABSError(10183, "Invalid data type %d in stream", int32_t(type));
    ABSLoadDataFromStream(&isNull, 1, stream, 10184);
    if (isNull != 0) {
        // Clear has already made the value null, and in the stream neither size nor data follows
        // the flag.
        FDataType = static_cast<B>(type);
        return;
    }
    ABSLoadDataFromStream(sizeBytes, 4, stream, 10185);
    const int32_t size = LoadLE<int32_t>(sizeBytes);
    // The size comes from outside: it must lie within what the stream still holds.
    const int64_t position = stream.Position(), streamSize = stream.Size();
    // Runs before the allocation, so a damaged size cannot request a huge block.
    if (size < 0 || size > streamSize - position)
        RaiseABSReadError(10186, position, streamSize, size, 0);
    ABSMemPtr block;
    if (size > 0) {
        block.reset(static_cast<uint8_t*>(MemoryManager().GetMem(size)));
        ABSLoadDataFromStream(block.get(), size, stream, 10186);
    }
    FDataType = static_cast<B>(type);
    FDataSize = size;
    FPData = block.release();
    FIsNull = false;
}

// ---- typed access -----------------------------------------------------------------------------------

void TABSVariant::SetTyped(TABSBaseFieldType t, const void* bytes, int32_t size) {
    // The type already held decides the stored form; t only describes the incoming bytes. Same
    // type and size overwrite the owned block. Strings take the longer way, because an empty one
    // has to become null.
    const bool isString = ABSIsStringBaseFieldType(t);
    if (FDataType == t && FPData && !FIsDataLinked && !isString && FDataSize == size) {
        std::memcpy(FPData, bytes, static_cast<size_t>(size));
        FIsNull = false;
        FIsByteData = false;
        return;
    }
    // bytes must not lie in this value's own block, which may be freed here. The old type is
    // passed on so that it survives.
    Clear(FDataType);
    if (FDataType == B::bftUnknown) FDataType = t;
    // size includes the terminator, so 1 byte of 8-bit text or 2 bytes of wide text mean no
    // characters.
    if (isString && size <= (ABSIsWideStringBaseFieldType(t) ? 2 : 1)) return; // an empty text stays null
    if (FDataType == t && size <= kInlineSize) {
        TakeInline(bytes, size, t);
    } else if (FDataType == t) {
        ABSMemPtr block(static_cast<uint8_t*>(MemoryManager().GetMem(size)));
        std::memcpy(block.get(), bytes, static_cast<size_t>(size));
        TakeBlock(block.release(), size, t);
    } else {
        // Here the held type differs from t: SetAsInteger(5) on a bftDouble value stores the
        // 8-byte double 5. If the conversion raises, the value stays null, since Clear has already
        // run.
        int32_t newSize = 0;
        void* block = ABSConvertData(bytes, size, t, FDataType, newSize);
        TakeBlock(static_cast<uint8_t*>(block), newSize, FDataType);
    }
}

void TABSVariant::GetFixed(TABSBaseFieldType t, uint8_t* out) const {
    // The number, date and boolean getters end here for null, while the string getters return an
    // empty text and AsVariant a null Variant.
    if (IsNull()) RaiseABSError(30016, "Value is Null");
    const int32_t need = ABSGetBaseFieldTypeDataSize(t, 0);
    if (FDataType == t) {
        // Data given to SetData or read from a stream can be shorter than its type needs. Of
        // longer data only the first bytes are used.
        if (FDataSize < need)
            RaiseABSError(30051, "Cannot cast from '%s' to '%s'", ABSBaseFieldTypeName(t), ABSBaseFieldTypeName(t));
        std::memcpy(out, FPData, static_cast<size_t>(need));
        return;
    }
    // A whole number read as a 64-bit integer or a double (sums, averages, comparisons of every
    // record) is widened here without the general conversion's allocated block; the result is the
    // conversion's.
    if ((t == B::bftSignedInt64 || t == B::bftDouble) && FDataType >= B::bftSignedInt8 &&
        FDataType <= B::bftUnsignedInt32 && FDataSize >= ABSGetBaseFieldTypeDataSize(FDataType, 0)) {
        // int64_t holds the range of each source type exactly. The sign matters: a byte 0xFF gives
        // -1 as bftSignedInt8 but 255 as bftUnsignedInt8.
        int64_t v = 0;
        switch (FDataType) {
        case B::bftSignedInt8: v = static_cast<int8_t>(FPData[0]); break;
        case B::bftSignedInt16: v = LoadLE<int16_t>(FPData); break;
        case B::bftSignedInt32: v = LoadLE<int32_t>(FPData); break;
        case B::bftSignedInt64: v = LoadLE<int64_t>(FPData); break;
        case B::bftUnsignedInt8: v = FPData[0]; break;
        case B::bftUnsignedInt16: v = LoadLE<uint16_t>(FPData); break;
        default: v = LoadLE<uint32_t>(FPData); break;
        }
        // The integer result is exact. A double is exact up to 2^53; beyond that it rounds, so
        // 9007199254740993 becomes 9007199254740992.
        if (t == B::bftSignedInt64) StoreLE<int64_t>(out, v);
        else StoreLE<double>(out, static_cast<double>(static_cast<long double>(v)));
        return;
    }
    int32_t size = 0;
    ABSMemPtr converted(static_cast<uint8_t*>(ABSConvertData(FPData, FDataSize, FDataType, t, size)));
    std::memcpy(out, converted.get(), static_cast<size_t>(need));
}

template <typename T>
T TABSVariant::GetAs(TABSBaseFieldType t) const {
    // sizeof(T) must equal the storage size of t, because GetFixed writes that many bytes into b.
    // bftCurrency takes 8 bytes and therefore goes with double.
    uint8_t b[sizeof(T)];
    GetFixed(t, b);
    return LoadLE<T>(b);
}

template <typename T>
void TABSVariant::SetAs(TABSBaseFieldType t, T v) {
    uint8_t b[sizeof(T)];
    StoreLE<T>(b, v);
    SetTyped(t, b, sizeof(T));
}

// Each getter converts from the type held and each setter to it, so SetAsShortint(5) gives a
// bftSignedInt8 only when the value had that type or bftUnknown before.
int8_t TABSVariant::AsShortint() const { return GetAs<int8_t>(B::bftSignedInt8); }
void TABSVariant::SetAsShortint(int8_t v) { SetAs(B::bftSignedInt8, v); }
int16_t TABSVariant::AsSmallint() const { return GetAs<int16_t>(B::bftSignedInt16); }
void TABSVariant::SetAsSmallint(int16_t v) { SetAs(B::bftSignedInt16, v); }
int32_t TABSVariant::AsInteger() const { return GetAs<int32_t>(B::bftSignedInt32); }
void TABSVariant::SetAsInteger(int32_t v) { SetAs(B::bftSignedInt32, v); }
int64_t TABSVariant::AsInt64() const { return GetAs<int64_t>(B::bftSignedInt64); }
void TABSVariant::SetAsInt64(int64_t v) { SetAs(B::bftSignedInt64, v); }
uint8_t TABSVariant::AsByte() const { return GetAs<uint8_t>(B::bftUnsignedInt8); }
void TABSVariant::SetAsByte(uint8_t v) { SetAs(B::bftUnsignedInt8, v); }
uint16_t TABSVariant::AsWord() const { return GetAs<uint16_t>(B::bftUnsignedInt16); }
void TABSVariant::SetAsWord(uint16_t v) { SetAs(B::bftUnsignedInt16, v); }
uint32_t TABSVariant::AsCardinal() const { return GetAs<uint32_t>(B::bftUnsignedInt32); }
void TABSVariant::SetAsCardinal(uint32_t v) { SetAs(B::bftUnsignedInt32, v); }
float TABSVariant::AsSingle() const { return GetAs<float>(B::bftSingle); }
void TABSVariant::SetAsSingle(float v) { SetAs(B::bftSingle, v); }
double TABSVariant::AsDouble() const { return GetAs<double>(B::bftDouble); }
void TABSVariant::SetAsDouble(double v) { SetAs(B::bftDouble, v); }
double TABSVariant::AsCurrency() const { return GetAs<double>(B::bftCurrency); }
void TABSVariant::SetAsCurrency(double v) { SetAs(B::bftCurrency, v); }
int32_t TABSVariant::AsABSDate() const { return GetAs<int32_t>(B::bftDate); }
void TABSVariant::SetAsABSDate(int32_t v) { SetAs(B::bftDate, v); }
int32_t TABSVariant::AsABSTime() const { return GetAs<int32_t>(B::bftTime); }
void TABSVariant::SetAsABSTime(int32_t v) { SetAs(B::bftTime, v); }

long double TABSVariant::AsExtended() const {
    // Does not use GetAs, because sizeof(long double) varies by platform while the stored form has
    // the fixed size kExtendedSize.
    uint8_t b[kExtendedSize];
    GetFixed(B::bftExtended, b);
    return LoadExtended(b);
}

void TABSVariant::SetAsExtended(long double v) {
    uint8_t b[kExtendedSize];
    StoreExtended(b, v);
    SetTyped(B::bftExtended, b, kExtendedSize);
}

TABSDateTime TABSVariant::AsABSDateTime() const {
    uint8_t b[8];
    GetFixed(B::bftDateTime, b);
    return {LoadLE<int32_t>(b), LoadLE<int32_t>(b + 4)};
}

void TABSVariant::SetAsABSDateTime(TABSDateTime v) {
    uint8_t b[8];
    StoreLE<int32_t>(b, v.Date);
    StoreLE<int32_t>(b + 4, v.Time);
    SetTyped(B::bftDateTime, b, 8);
}

bool TABSVariant::AsBoolean() const {
    uint8_t b[2];
    GetFixed(B::bftLogical, b);
    return LoadLE<uint16_t>(b) != 0;
}

void TABSVariant::SetAsBoolean(bool v) {
    uint8_t b[2];
    StoreLE<uint16_t>(b, v ? 0xFFFF : 0);
    SetTyped(B::bftLogical, b, 2);
}

// The TDateTime accessors go through the engine's day and millisecond forms, so type conversion
// and the null error are those of the getters and setters they call.
TDateTime TABSVariant::AsTDate() const { return ABSDateToTDateTime(AsABSDate()); }
void TABSVariant::SetAsTDate(TDateTime v) { SetAsABSDate(TDateTimeToABSDate(v)); }
TDateTime TABSVariant::AsTTime() const { return ABSTimeToTDateTime(AsABSTime()); }
void TABSVariant::SetAsTTime(TDateTime v) { SetAsABSTime(TDateTimeToABSTime(v)); }
TDateTime TABSVariant::AsTDateTime() const { return ABSDateTimeToTDateTime(AsABSDateTime()); }
void TABSVariant::SetAsTDateTime(TDateTime v) { SetAsABSDateTime(TDateTimeToABSDateTime(v)); }

AnsiString TABSVariant::AsAnsiString() const {
    if (IsNull()) return {};
    if (FDataType == B::bftChar || FDataType == B::bftVarchar) return AnsiString(ABSAnsiTextOf(FPData, FDataSize));
    int32_t size = 0;
    ABSMemPtr converted(static_cast<uint8_t*>(ABSConvertData(FPData, FDataSize, FDataType, B::bftVarchar, size)));
    // size counts the terminator: the integer 42 converts to "42" with size 3, and 2 characters
    // are taken.
    return AnsiString(reinterpret_cast<const char*>(converted.get()), static_cast<size_t>(size - 1));
}

void TABSVariant::SetAsAnsiString(std::string_view v) {
    const TABSValueBlock text = ABSNewAnsiValue(v);
    SetTyped(B::bftVarchar, text.Data.get(), text.Size);
}

String TABSVariant::AsWideString() const {
    if (IsNull()) return {};
    if (IsWideStringDataType()) return ABSWideTextOf(FPData, FDataSize);
    int32_t size = 0;
    ABSMemPtr converted(static_cast<uint8_t*>(ABSConvertData(FPData, FDataSize, FDataType, B::bftWideVarchar, size)));
    // size - 2 takes off the terminator. The CLOB reader then takes all remaining units, so a zero
    // inside the converted text does not end it.
    return ABSWideClobTextOf(converted.get(), size - 2);
}

void TABSVariant::SetAsWideString(StringView v) {
    // Cuts the text at its first zero unit, where ABSWideTextOf would stop reading. Without a
    // zero, find returns npos and substr keeps everything. An empty result becomes null in
    // SetTyped when the held type is unknown or a string.
    const TABSValueBlock text = ABSNewWideValue(v.substr(0, v.find(u'\0')));
    SetTyped(B::bftWideVarchar, text.Data.get(), text.Size);
}

Variant TABSVariant::AsVariant() const {
    if (IsNull()) return Variant::Null();
    switch (FDataType) {
    case B::bftChar: case B::bftVarchar: return Variant(AsAnsiString());
    case B::bftWideChar: case B::bftWideVarchar: return Variant(AsWideString());
    case B::bftSignedInt8: return Variant(AsShortint());
    case B::bftSignedInt16: return Variant(AsSmallint());
    case B::bftSignedInt32: return Variant(AsInteger());
    case B::bftSignedInt64: return Variant(static_cast<long long>(AsInt64()));
    case B::bftUnsignedInt8: return Variant(AsByte());
    case B::bftUnsignedInt16: return Variant(AsWord());
    case B::bftUnsignedInt32: return Variant(AsCardinal());
    // bftExtended is narrowed to double here, so digits beyond double precision are lost.
    case B::bftSingle: case B::bftDouble: case B::bftExtended: case B::bftCurrency: return Variant(AsDouble());
    case B::bftDate: return Variant::FromDate(AsTDate());
    case B::bftTime: return Variant::FromDate(AsTTime());
    case B::bftDateTime: return Variant::FromDate(AsTDateTime());
    case B::bftLogical: return Variant(AsBoolean());
    case B::bftBlob: return Variant(AsAnsiString());
    // Reached by bftClob, bftWideClob, bftBytes and bftVarBytes, and by the two types that are
    // never stored.
    default: RaiseABSError(30114, "Unsupported Variant Type %s", ABSBaseFieldTypeName(FDataType));
    }
}

void TABSVariant::SetAsVariant(const Variant& v) {
    const TVarType type = v.Type();
    switch (type) {
    // Keeps the type and the block, so a column's type outlasts a null.
    case varEmpty: case varNull: SetNull(); return;
    case varSmallint: SetAsSmallint(static_cast<int16_t>(v.AsInteger())); return;
    case varInteger: SetAsInteger(v.AsInteger()); return;
    case varSingle: SetAsSingle(static_cast<float>(v.AsDouble())); return;
    case varDouble: SetAsDouble(v.AsDouble()); return;
    // The Variant delivers currency scaled by 10000, while the engine stores the amount itself:
    // 123400 becomes 12.34.
    case varCurrency: SetAsCurrency(static_cast<double>(v.AsCurrency()) / 10000); return;
    // Dates come in as date and time; when the held type is bftDate or bftTime, SetTyped converts
    // them.
    case varDate: SetAsTDateTime(v.AsDateTime()); return;
    case varOleStr: case varUString: SetAsWideString(v.AsString()); return;
    case varBoolean: SetAsBoolean(v.AsBoolean()); return;
    case varShortInt: SetAsShortint(static_cast<int8_t>(v.AsInteger())); return;
    case varByte: SetAsByte(static_cast<uint8_t>(v.AsInteger())); return;
    case varWord: SetAsWord(static_cast<uint16_t>(v.AsInteger())); return;
    // Read as 64 bits because a value such as 4000000000 does not fit the signed 32-bit AsInteger.
    case varLongWord: SetAsCardinal(static_cast<uint32_t>(v.AsInt64())); return;
    case varInt64: SetAsInt64(v.AsInt64()); return;
    default:
        // The cases above match first, so this range takes only the type numbers they leave and
        // reads them as 8-bit text.
        if (type >= 256 && type <= 287) {
            SetAsAnsiString(v.AsAnsiString());
            return;
        }
        RaiseABSError(30113, "Unsupported Variant Type %s", IntToStr(type));
    }
}

void ABSCopyDataToNewMemory(TABSBaseFieldType dataType, const void* value, void*& buffer, int32_t& size) {
    // The outputs are already empty at this point, so a type without data, or an error while
    // building, leaves the caller with null and 0.
    buffer = nullptr;
    size = 0;
    TABSValueBlock b;
    if (dataType == B::bftChar || dataType == B::bftVarchar) {
        // Text is measured up to its terminator, so value must point at zero-terminated
        // characters. An empty text still gives a block, of 1 byte.
        b = ABSNewAnsiValue(static_cast<const char*>(value));
    } else if (ABSIsWideStringBaseFieldType(dataType)) {
        b = ABSNewWideValue(static_cast<const char16_t*>(value));
    } else {
        // Returns early because ABSNewFixedValue would raise for these two types.
        if (dataType == B::bftUnknown || dataType == B::bftBFile) return; // no data size
        b = ABSNewFixedValue(dataType, value);
    }
    size = b.Size;
    // Ownership passes to the caller, who must give the block back to the memory manager.
    buffer = b.Data.release();
}

} // namespace brimlow
