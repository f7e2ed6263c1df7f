/*
 * Writes and reads trees of components in Delphi's binary form stream format, and wraps such
 * streams as hexadecimal text or sized blocks. A component is its class name, its name, a list of
 * named property values and a list of child components, each list closed by a zero byte; each
 * value starts with a type byte. TRVWriter walks the property tables recursively, and TRVReader
 * looks the names up again in the same tables. Properties outside the tables go through
 * DefineProperties, which both sides call with themselves as the filer. Malformed input ends in
 * EReadError, which the string functions at the end turn into false.
 */
#include "richtext/formats/RVComponentStream.h"

#include <cstring>
#include <map>

#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "richtext/formats/RVFMisc.h"

namespace brimlow {

namespace {

// A first byte with all four high bits set is a prefix that holds flags in its low half, not the
// length of a class name.
constexpr uint8_t kFilerPrefixMask = 0xF0;
constexpr uint8_t ffChildPos = 2;

// A static inside a function is built on first use, so classes can be registered from static
// initialisers of other source files in any order. std::less<> allows lookups by string_view
// without building a string.
std::map<std::string, TRVComponentFactory, std::less<>>& ComponentClasses() {
    static std::map<std::string, TRVComponentFactory, std::less<>> classes;
    return classes;
}

bool IsIntegerType(TValueType t) {
    return t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32 || t == TValueType::vaInt64;
}

// The UTF-8 text cut to at most max bytes without splitting a character.
std::string_view CutUtf8(std::string_view s, size_t max) {
    if (s.size() <= max) return s;
    // Steps back from the cut while the byte after it continues a character. In 256 bytes that end
    // in a two-byte character, byte 255 is a continuation, so the result is 254 bytes long.
    size_t n = max;
    while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Undoes one successful EnterNesting on every way out, exceptions included. It must be created
// right after that call.
struct NestingGuard {
    int& Depth;
    ~NestingGuard() { --Depth; }
};

} // namespace

// Registering a name again replaces its factory.
void RegisterComponentClass(std::string_view className, TRVComponentFactory factory) {
    ComponentClasses()[std::string(className)] = factory;
}

// The name must match exactly, including case; an unknown name gives null and the caller decides
// whether that is an error.
std::unique_ptr<TRVComponent> CreateComponentByClassName(std::string_view className) {
    const auto& classes = ComponentClasses();
    const auto it = classes.find(className);
    return it == classes.end() ? nullptr : it->second();
}

// --- TRVWriter ---------------------------------------------------------------------------------------------

void TRVWriter::WriteValue(TValueType value) {
    const auto b = static_cast<uint8_t>(value);
    Write(&b, 1);
}

void TRVWriter::WriteSignature() { Write("TPF0", 4); }

// The length is a single byte, so longer text is cut to 255 bytes at a character boundary.
void TRVWriter::WriteStr(std::string_view utf8) {
    const std::string_view s = CutUtf8(utf8, 255);
    const auto len = static_cast<uint8_t>(s.size());
    Write(&len, 1);
    Write(s.data(), s.size());
}

// Takes the narrowest type that holds the value. 100 takes a type byte and one byte, while 200 is
// beyond int8 and takes a type byte and two.
void TRVWriter::WriteInteger(int64_t value) {
    if (value >= INT8_MIN && value <= INT8_MAX) {
        WriteValue(TValueType::vaInt8);
        const auto v = static_cast<int8_t>(value);
        Write(&v, 1);
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        WriteValue(TValueType::vaInt16);
        WriteLE<int16_t>(FStream, static_cast<int16_t>(value));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteValue(TValueType::vaInt32);
        WriteLE<int32_t>(FStream, static_cast<int32_t>(value));
    } else {
        WriteValue(TValueType::vaInt64);
        WriteLE<int64_t>(FStream, value);
    }
}

void TRVWriter::WriteFloat(long double value) {
    WriteValue(TValueType::vaExtended);
    WriteExtendedLE(FStream, value);
}

void TRVWriter::WriteString(StringView value) {
    const std::string utf8 = Utf16ToUtf8(value);
    // UTF-16 is chosen when UTF-8 would be no shorter. Two Cyrillic letters take 4 bytes either
    // way and go out as vaWString; with an ASCII "!" added it is 5 bytes against 6, so UTF-8 wins.
    // Empty text would pass the comparison as 0 >= 0 and is sent on to vaString.
    if (utf8.size() >= 2 * value.size() && !value.empty()) {
        WriteValue(TValueType::vaWString);
        WriteLE<int32_t>(FStream, static_cast<int32_t>(value.size()));
        for (char16_t u : value) WriteLE<uint16_t>(FStream, u);
        return;
    }
    bool high = false;
    for (char c : utf8) high = high || static_cast<uint8_t>(c) >= 128;
    // vaString and vaLString are read back through the ANSI code page, so they are used for pure
    // ASCII and any other text is marked as UTF-8.
    if (high) {
        WriteValue(TValueType::vaUTF8String);
        WriteLE<int32_t>(FStream, static_cast<int32_t>(utf8.size()));
    } else if (utf8.size() <= 255) {
        WriteValue(TValueType::vaString);
        const auto len = static_cast<uint8_t>(utf8.size());
        Write(&len, 1);
    } else {
        WriteValue(TValueType::vaLString);
        WriteLE<int32_t>(FStream, static_cast<int32_t>(utf8.size()));
    }
    Write(utf8.data(), utf8.size());
}

// These four words have type bytes of their own and are matched without regard to case. ReadIdent
// turns the bytes back into the same words.
void TRVWriter::WriteIdent(std::string_view ident) {
    if (AsciiSameText(ident, std::string_view("False"))) WriteValue(TValueType::vaFalse);
    else if (AsciiSameText(ident, std::string_view("True"))) WriteValue(TValueType::vaTrue);
    else if (AsciiSameText(ident, std::string_view("Null"))) WriteValue(TValueType::vaNull);
    else if (AsciiSameText(ident, std::string_view("nil"))) WriteValue(TValueType::vaNil);
    else {
        WriteValue(TValueType::vaIdent);
        WriteStr(ident);
    }
}

// The data's size is not known until writeData has run, so the block is opened before it and
// closed after it. ReadBinary expects a four-byte count ahead of the bytes.
void TRVWriter::WriteBinary(const std::function<void(TStream&)>& writeData) {
    WriteValue(TValueType::vaBinary);
    const int64_t start = BeginRVFSizedBlock(FStream);
    writeData(FStream);
    EndRVFSizedBlock(FStream, start);
}

// The path holds the enclosing objects, each followed by a dot, so Name inside Font is written as
// "Font.Name".
void TRVWriter::WritePropName(std::string_view name) { WriteStr(FPropPath + std::string(name)); }

void TRVWriter::WriteOrdinal(const TRVPropertyInfo& prop, int64_t value) {
    switch (prop.Kind) {
    case TRVPropertyKind::Boolean: WriteBoolean(value != 0); return;
    case TRVPropertyKind::Enum:
        // A value without a name is written as a number, which ReadOrdinalValue also accepts for
        // an enumeration.
        if (value >= 0 && static_cast<size_t>(value) < prop.Names.size()) WriteIdent(prop.Names[static_cast<size_t>(value)]);
        else WriteInteger(value);
        return;
    case TRVPropertyKind::Set:
        WriteValue(TValueType::vaSet);
        for (size_t bit = 0; bit < 64; ++bit)
            if ((static_cast<uint64_t>(value) >> bit) & 1u)
                WriteStr(bit < prop.Names.size() ? std::string_view(prop.Names[bit]) : std::string_view());
        // The empty name closes the set; the reader collects names until it meets one.
        WriteStr({});
        return;
    case TRVPropertyKind::Color:
        // A colour without an identifier leaves the switch and is written as an integer, as are
        // the other kinds when no identifier fits.
        if (const auto ident = ColorToIdent(static_cast<TColor>(value))) {
            WriteIdent(Utf16ToUtf8(*ident));
            return;
        }
        break;
    default:
        if (prop.Idents)
            if (const auto ident = prop.Idents->ToIdent(value)) {
                WriteIdent(Utf16ToUtf8(*ident));
                return;
            }
        break;
    }
    WriteInteger(value);
}

void TRVWriter::WriteProperty(const TRVPersistent& instance, const TRVPropertyInfo& prop) {
    switch (prop.Kind) {
    case TRVPropertyKind::Object: {
        // A nested object has no value of its own in the stream. Its properties are written flat
        // under a longer path, and the old path is put back so that the following properties are
        // not named as if they were inside it.
        const std::string saved = FPropPath;
        FPropPath += std::string(prop.Name) + ".";
        WriteProperties(*prop.GetObject(instance));
        FPropPath = saved;
        return;
    }
    case TRVPropertyKind::Collection:
        WritePropName(prop.Name);
        WriteCollection(static_cast<const TRVCollection&>(*prop.GetObject(instance)));
        return;
    case TRVPropertyKind::String:
        WritePropName(prop.Name);
        WriteString(prop.GetString(instance));
        return;
    case TRVPropertyKind::Float:
        WritePropName(prop.Name);
        WriteFloat(prop.GetFloat(instance));
        return;
    default:
        WritePropName(prop.Name);
        WriteOrdinal(prop, prop.GetOrdinal(instance));
        return;
    }
}

// Values that IsStoredValue turns down are left out, so the reader leaves those properties as the
// object has them. DefineProperties is not const because it serves reading too, hence the cast.
void TRVWriter::WriteProperties(const TRVPersistent& instance) {
    for (const TRVPropertyInfo& prop : instance.Properties())
        if (prop.IsStoredValue(instance)) WriteProperty(instance, prop);
    const_cast<TRVPersistent&>(instance).DefineProperties(*this);
}

void TRVWriter::WriteCollection(const TRVCollection& collection) {
    WriteValue(TValueType::vaCollection);
    // Names inside an item are relative to that item, so the path starts empty and is restored
    // afterwards. Without this, items of a collection inside an object would carry the object's
    // prefix.
    const std::string saved = std::move(FPropPath);
    FPropPath.clear();
    for (int i = 0; i < collection.Count(); ++i) {
        WriteListBegin();
        WriteProperties(collection.ItemAt(i));
        WriteListEnd();
    }
    // Closes the collection itself, after the ends of its items. An empty collection is thus its
    // type byte and this end.
    WriteListEnd();
    FPropPath = saved;
}

// The two list ends are both needed even when a list is empty: the first separates the properties
// from the children, the second ends the children. A component without either still writes both.
void TRVWriter::WriteComponent(const TRVComponent& component) {
    WriteStr(component.ClassName());
    WriteStr(Utf16ToUtf8(component.Name));
    const std::string saved = std::move(FPropPath);
    FPropPath.clear();
    WriteProperties(component);
    WriteListEnd();
    for (int i = 0; i < component.ChildCount(); ++i) WriteComponent(component.Child(i));
    WriteListEnd();
    FPropPath = saved;
}

// The name goes out only when there is data and a writer for it, since a name without a value
// would throw the reader out of step. The read callback has no use here.
void TRVWriter::DefineProperty(std::string_view name, const std::function<void(TRVReader&)>&,
                               const std::function<void(TRVWriter&)>& writeData, bool hasData) {
    if (!hasData || !writeData) return;
    WritePropName(name);
    writeData(*this);
}

void TRVWriter::DefineBinaryProperty(std::string_view name, const std::function<void(TStream&)>&,
                                     const std::function<void(TStream&)>& writeData, bool hasData) {
    if (!hasData || !writeData) return;
    WritePropName(name);
    WriteBinary(writeData);
}

// --- TRVReader ---------------------------------------------------------------------------------------------

const uint8_t* TRVReader::Take(size_t count) {
    // Compares with what is left instead of adding count to FPos, so a huge count cannot wrap
    // around. FPos never exceeds the size, so the subtraction cannot either. On failure FPos has
    // not moved.
    if (count > FData.size() - FPos) throw EReadError(u"Stream read error");
    const uint8_t* p = FData.data() + FPos;
    FPos += count;
    return p;
}

int32_t TRVReader::ReadCount() {
    const int32_t n = LoadLE<int32_t>(Take(4));
    // Refuses a negative count or one larger than the remaining data before a caller uses it as a
    // length. It counts bytes, so vaWString, which counts two-byte units, makes its own check.
    if (n < 0 || static_cast<size_t>(n) > FData.size() - FPos) throw EReadError(u"Stream read error");
    return n;
}

// Always throws, which is why the switches in the readers can end on it without returning a value.
void TRVReader::InvalidValue() { throw EReadError(u"Invalid property value"); }

void TRVReader::EnterNesting() {
    if (++FNesting > kMaxComponentNesting) {
        // The caller's NestingGuard does not exist yet when this throws, so the level has to be
        // taken back here. The limit keeps deeply nested input from exhausting the stack.
        --FNesting;
        throw EReadError(u"Invalid stream format");
    }
}

TValueType TRVReader::ReadValue() {
    const uint8_t b = ReadByte();
    if (b > static_cast<uint8_t>(TValueType::vaDouble)) InvalidValue();
    return static_cast<TValueType>(b);
}

// Looks at the type byte without consuming it, for callers that choose between readers which each
// consume the type byte themselves.
TValueType TRVReader::NextValue() const {
    if (AtEnd()) throw EReadError(u"Stream read error");
    const uint8_t b = FData[FPos];
    if (b > static_cast<uint8_t>(TValueType::vaDouble)) InvalidValue();
    return static_cast<TValueType>(b);
}

// The zero byte that ends a list is also the length of an empty name, so the same test works
// before a value, a property name or a child component.
bool TRVReader::EndOfList() const {
    if (AtEnd()) throw EReadError(u"Stream read error");
    return FData[FPos] == 0;
}

void TRVReader::ReadListBegin() {
    if (ReadValue() != TValueType::vaList) InvalidValue();
}

void TRVReader::ReadListEnd() {
    if (ReadValue() != TValueType::vaNull) InvalidValue();
}

void TRVReader::ReadSignature() {
    // The length is tested first so that memcmp never reads past the data.
    if (FData.size() - FPos < 4 || std::memcmp(FData.data() + FPos, "TPF0", 4) != 0)
        throw EReadError(u"Invalid stream format");
    FPos += 4;
}

AnsiString TRVReader::ReadStr() {
    const uint8_t len = ReadByte();
    const uint8_t* p = Take(len);
    return AnsiString(reinterpret_cast<const char*>(p), len);
}

int64_t TRVReader::ReadInteger() {
    switch (ReadValue()) {
    // The cast to a signed type keeps the sign: the byte 0xFF reads as -1, not 255.
    case TValueType::vaInt8: return static_cast<int8_t>(ReadByte());
    case TValueType::vaInt16: return LoadLE<int16_t>(Take(2));
    case TValueType::vaInt32: return LoadLE<int32_t>(Take(4));
    case TValueType::vaInt64: return LoadLE<int64_t>(Take(8));
    default: InvalidValue();
    }
}

bool TRVReader::ReadBoolean() {
    const TValueType t = ReadValue();
    if (t == TValueType::vaTrue) return true;
    if (t == TValueType::vaFalse) return false;
    InvalidValue();
}

long double TRVReader::ReadFloat() {
    const TValueType t = NextValue();
    // Whole numbers are accepted for a float property. The type was only peeked at, because
    // ReadInteger consumes it itself.
    if (IsIntegerType(t)) return static_cast<long double>(ReadInteger());
    ReadValue();
    switch (t) {
    case TValueType::vaExtended: return LoadExtended(Take(kExtendedSize));
    case TValueType::vaSingle: return LoadLE<float>(Take(4));
    case TValueType::vaDouble:
    case TValueType::vaDate: return LoadLE<double>(Take(8));
    // Currency is an integer count of ten-thousandths: 12500 reads as 1.25.
    case TValueType::vaCurrency: return static_cast<long double>(LoadLE<int64_t>(Take(8))) / 10000;
    default: InvalidValue();
    }
}

String TRVReader::ReadString() {
    switch (ReadValue()) {
    case TValueType::vaString: {
        const uint8_t len = ReadByte();
        return AnsiToString(std::string_view(reinterpret_cast<const char*>(Take(len)), len));
    }
    case TValueType::vaLString: {
        const int32_t n = ReadCount();
        return AnsiToString(std::string_view(reinterpret_cast<const char*>(Take(static_cast<size_t>(n))), static_cast<size_t>(n)));
    }
    case TValueType::vaUTF8String: {
        const int32_t n = ReadCount();
        return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(Take(static_cast<size_t>(n))), static_cast<size_t>(n)));
    }
    case TValueType::vaWString: {
        const int32_t units = LoadLE<int32_t>(Take(4));
        // Limits the units by half the remaining bytes before the string is allocated: with 10
        // bytes left, 5 units pass and 6 fail.
        if (units < 0 || static_cast<size_t>(units) > (FData.size() - FPos) / 2) throw EReadError(u"Stream read error");
        const uint8_t* p = Take(static_cast<size_t>(units) * 2);
        String s(static_cast<size_t>(units), u'\0');
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(LoadLE<uint16_t>(p + 2 * i));
        return s;
    }
    default: InvalidValue();
    }
}

AnsiString TRVReader::ReadIdent() {
    switch (ReadValue()) {
    case TValueType::vaIdent: return ReadStr();
    case TValueType::vaFalse: return "False";
    case TValueType::vaTrue: return "True";
    case TValueType::vaNull: return "Null";
    case TValueType::vaNil: return "nil";
    default: InvalidValue();
    }
}

// The result points into FData without copying, so it must not outlive that data.
std::span<const uint8_t> TRVReader::ReadBinary() {
    if (ReadValue() != TValueType::vaBinary) InvalidValue();
    const int32_t n = ReadCount();
    return {Take(static_cast<size_t>(n)), static_cast<size_t>(n)};
}

// Steps over one value of any type without storing it, so that reading can go on at the next
// property. Lists and collections recurse, and the nesting limit covers them too.
void TRVReader::SkipValue() {
    EnterNesting();
    NestingGuard guard{FNesting};
    switch (ReadValue()) {
    case TValueType::vaNull:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil: return;
    case TValueType::vaList:
        while (!EndOfList()) SkipValue();
        ReadListEnd();
        return;
    case TValueType::vaInt8: Take(1); return;
    case TValueType::vaInt16: Take(2); return;
    case TValueType::vaInt32:
    case TValueType::vaSingle: Take(4); return;
    case TValueType::vaExtended: Take(kExtendedSize); return;
    case TValueType::vaInt64:
    case TValueType::vaCurrency:
    case TValueType::vaDate:
    case TValueType::vaDouble: Take(8); return;
    case TValueType::vaString:
    case TValueType::vaIdent: Take(ReadByte()); return;
    // ReadByte consumes the length while testing for the end, so the position is moved back one
    // byte for ReadStr to read it again. The final zero stays consumed.
    case TValueType::vaSet:
        while (ReadByte() != 0) --FPos, ReadStr();
        return;
    case TValueType::vaBinary:
    case TValueType::vaLString:
    case TValueType::vaUTF8String: Take(static_cast<size_t>(ReadCount())); return;
    case TValueType::vaWString: {
        const int32_t units = LoadLE<int32_t>(Take(4));
        if (units < 0) throw EReadError(u"Stream read error");
        Take(static_cast<size_t>(units) * 2);
        return;
    }
    case TValueType::vaCollection:
        while (!EndOfList()) {
            // An item may be preceded by an integer, which is passed over; then comes a list of
            // name and value pairs.
            if (IsIntegerType(NextValue())) ReadInteger();
            ReadListBegin();
            while (!EndOfList()) {
                ReadStr();
                SkipValue();
            }
            ReadListEnd();
        }
        ReadListEnd();
        return;
    }
}

// Must be called with the name consumed and its value still unread. When OnError marks the error
// as handled, the value is skipped and reading goes on; otherwise, or with no handler, it throws.
void TRVReader::PropertyError(std::string_view name) {
    const String message = u"Property " + Utf8ToUtf16(name) + u" does not exist";
    bool handled = false;
    if (OnError) OnError(*this, message, handled);
    if (!handled) throw EReadError(message);
    SkipValue();
}

int64_t TRVReader::ReadOrdinalValue(const TRVPropertyInfo& prop) {
    const TValueType t = NextValue();
    switch (prop.Kind) {
    case TRVPropertyKind::Set: {
        if (ReadValue() != TValueType::vaSet) InvalidValue();
        uint64_t bits = 0;
        // Each name sets the bit of its ordinal: names with ordinals 0 and 2 give 1 + 4 = 5. An
        // unknown name rejects the whole value, and so does an ordinal of 64 or more, which a
        // 64-bit shift cannot take.
        for (AnsiString name = ReadStr(); !name.empty(); name = ReadStr()) {
            const auto bit = prop.OrdinalOfName(name);
            if (!bit || *bit >= 64) InvalidValue();
            bits |= uint64_t(1) << *bit;
        }
        return static_cast<int64_t>(bits);
    }
    case TRVPropertyKind::Boolean:
    case TRVPropertyKind::Enum: {
        // Numbers are returned as they are; whether the property can hold them is decided by
        // AcceptsOrdinal in ReadPropValue.
        if (IsIntegerType(t)) return ReadInteger();
        const AnsiString ident = ReadIdent();
        if (prop.Kind == TRVPropertyKind::Boolean) {
            if (AsciiSameText(ident, std::string_view("True"))) return 1;
            if (AsciiSameText(ident, std::string_view("False"))) return 0;
            InvalidValue();
        }
        if (const auto v = prop.OrdinalOfName(ident)) return *v;
        InvalidValue();
    }
    case TRVPropertyKind::Color:
        // Identifiers are tried against the known colours and an unknown one is an error;
        // everything else has to be an integer.
        if (t == TValueType::vaIdent) {
            if (const auto c = IdentToColor(Utf8ToUtf16(ReadIdent()))) return *c;
            InvalidValue();
        }
        return ReadInteger();
    default:
        if (t == TValueType::vaIdent) {
            const String ident = Utf8ToUtf16(ReadIdent());
            if (prop.Idents)
                if (const auto v = prop.Idents->FromIdent(ident)) return *v;
            InvalidValue();
        }
        return ReadInteger();
    }
}

void TRVReader::ReadPropValue(TRVPersistent& instance, const TRVPropertyInfo& prop) {
    switch (prop.Kind) {
    case TRVPropertyKind::Collection: {
        if (ReadValue() != TValueType::vaCollection) InvalidValue();
        ReadCollection(static_cast<TRVCollection&>(*prop.GetObject(instance)));
        return;
    }
    case TRVPropertyKind::Object:
        // An object's contents arrive as separate dotted names, so the only value accepted under
        // its own name is nil, and that changes nothing.
        if (ReadValue() != TValueType::vaNil) InvalidValue();
        return;
    case TRVPropertyKind::String: {
        // The value is read even if the property has no setter, because the stream must move past
        // it.
        const String s = ReadString();
        if (prop.SetString) prop.SetString(instance, s);
        return;
    }
    case TRVPropertyKind::Float: {
        const long double v = ReadFloat();
        if (prop.SetFloat) prop.SetFloat(instance, v);
        return;
    }
    default: {
        const int64_t v = ReadOrdinalValue(prop);
        // A value the property cannot hold is ignored: the property keeps its value.
        if (prop.SetOrdinal && prop.AcceptsOrdinal(v)) prop.SetOrdinal(instance, v);
        return;
    }
    }
}

void TRVReader::ReadProperty(TRVPersistent& instance) {
    const AnsiString fullName = ReadStr();
    TRVPersistent* target = &instance;
    std::string_view rest = fullName;
    // Follows the dotted path one object at a time. For "Font.Name" the loop moves target to the
    // Font object and leaves "Name" in rest for the lookup below. A part that is missing or is not
    // an object is reported, and the value is then skipped or the read ends.
    for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
        const TRVPropertyInfo* p = target->Properties().Find(rest.substr(0, dot));
        if (!p || p->Kind != TRVPropertyKind::Object || !p->GetObject) {
            PropertyError(rest.substr(0, dot));
            return;
        }
        target = p->GetObject(*target);
        rest.remove_prefix(dot + 1);
    }
    const TRVPropertyInfo* prop = target->Properties().Find(rest);
    if (prop && (prop->SetOrdinal || prop->SetString || prop->SetFloat || prop->GetObject)) {
        ReadPropValue(*target, *prop);
        return;
    }
    // Offers the name to the object's own DefineProperties. The DefineProperty call that matches
    // it clears FPropName and reads the value, so a name still present afterwards was claimed by
    // nobody.
    FPropName.assign(rest);
    target->DefineProperties(*this);
    if (!FPropName.empty()) {
        // Moved to a local first, so that FPropName is already empty if the error handler throws
        // or PropertyError does.
        const AnsiString name = std::move(FPropName);
        FPropName.clear();
        PropertyError(name);
    }
}

void TRVReader::ReadCollection(TRVCollection& collection) {
    EnterNesting();
    NestingGuard guard{FNesting};
    collection.BeginUpdate();
    // Pairs BeginUpdate with EndUpdate on every way out, so that a read error does not leave the
    // collection locked in its updating state.
    struct EndUpdate {
        TRVCollection& C;
        ~EndUpdate() { C.EndUpdate(); }
    } endUpdate{collection};
    // The stream's items replace the existing ones, but an empty list in the stream leaves the
    // collection as it is.
    if (!EndOfList()) collection.Clear();
    while (!EndOfList()) {
        if (IsIntegerType(NextValue())) ReadInteger();
        TRVCollectionItem& item = collection.AddItem();
        ReadListBegin();
        while (!EndOfList()) ReadProperty(item);
        ReadListEnd();
    }
    ReadListEnd();
}

// Fills root if one is given, whatever class name the stream holds, and then returns null because
// nothing was created. Otherwise it creates the component from the class name and returns it; an
// unknown class throws.
std::unique_ptr<TRVComponent> TRVReader::ReadComponent(TRVComponent* root) {
    EnterNesting();
    NestingGuard guard{FNesting};
    if (!AtEnd() && (FData[FPos] & kFilerPrefixMask) == kFilerPrefixMask) {
        const uint8_t flags = ReadByte() & 0x0F;
        // The prefix may announce a child position, which is consumed and dropped. WriteComponent
        // writes no prefix.
        if (flags & ffChildPos) ReadInteger();
    }
    const AnsiString className = ReadStr();
    const AnsiString name = ReadStr();
    std::unique_ptr<TRVComponent> created;
    TRVComponent* component = root;
    if (!component) {
        created = ClassFactory ? ClassFactory(className) : CreateComponentByClassName(className);
        if (!created) throw EReadError(u"Class " + Utf8ToUtf16(className) + u" not found");
        component = created.get();
    }
    component->Name = Utf8ToUtf16(name);
    while (!EndOfList()) ReadProperty(*component);
    ReadListEnd();
    while (!EndOfList()) component->AddChild(ReadComponent(nullptr));
    ReadListEnd();
    return created;
}

std::unique_ptr<TRVComponent> TRVReader::ReadRootComponent(TRVComponent* root) {
    ReadSignature();
    return ReadComponent(root);
}

// Acts only when name is the one ReadProperty is looking for, so an object may define several
// properties in a row and a single one of them reads.
void TRVReader::DefineProperty(std::string_view name, const std::function<void(TRVReader&)>& readData,
                               const std::function<void(TRVWriter&)>&, bool) {
    if (FPropName.empty() || !AsciiSameText(std::string_view(FPropName), name) || !readData) return;
    // Cleared before the callback, because that callback may read nested properties that use
    // FPropName themselves, and because the empty name tells ReadProperty that the value was
    // taken.
    FPropName.clear();
    readData(*this);
}

void TRVReader::DefineBinaryProperty(std::string_view name, const std::function<void(TStream&)>& readData,
                                     const std::function<void(TStream&)>&, bool) {
    if (FPropName.empty() || !AsciiSameText(std::string_view(FPropName), name) || !readData) return;
    FPropName.clear();
    // The whole block is taken first, so the reader stands after it however much of the stream the
    // callback consumes.
    const std::span<const uint8_t> bytes = ReadBinary();
    TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    readData(stream);
}

// --- components in RVF data lines -------------------------------------------------------------------------

AnsiString ComponentToHexText(const TRVComponent& component) {
    TMemoryStream data;
    TRVWriter(data).WriteRootComponent(component);
    return StreamToHexText(data);
}

// Puts a size around the component but, unlike WriteBinary, no type byte in front.
void WriteSizedComponent(TStream& stream, const TRVComponent& component) {
    const int64_t start = BeginRVFSizedBlock(stream);
    TRVWriter(stream).WriteRootComponent(component);
    EndRVFSizedBlock(stream, start);
}

bool BinaryStringToComponent(std::string_view s, std::unique_ptr<TRVComponent>& component,
                             std::string_view className, const TRVReader::TErrorHandler& onError) {
    // A given class name replaces whatever component held, and an unknown one throws out of this
    // function, since the check stands before the try. With an empty name, an existing component
    // is filled in place and a null one is created from the class in the stream.
    if (!className.empty()) {
        component = CreateComponentByClassName(className);
        if (!component) throw EReadError(u"Class " + Utf8ToUtf16(className) + u" not found");
    }
    try {
        TRVReader reader(s);
        reader.OnError = onError;
        std::unique_ptr<TRVComponent> created = reader.ReadRootComponent(component.get());
        // Null means the data went into the component passed as root, which is then kept.
        if (created) component = std::move(created);
        return true;
    } catch (const Exception&) {
        // A component that was only partly read is dropped, so after false the caller finds null
        // here.
        component.reset();
        return false;
    }
}

bool HexTextToComponent(std::string_view s, std::unique_ptr<TRVComponent>& component, std::string_view className,
                        const TRVReader::TErrorHandler& onError) {
    TMemoryStream data;
    if (!HexTextToStream(s, data)) {
        // Text that is not valid hexadecimal still gives a fresh component of the named class, or
        // null if that class is not registered. Without a class name, component is left as it was.
        if (!className.empty()) component = CreateComponentByClassName(className);
        return false;
    }
    return BinaryStringToComponent(data.View(), component, className, onError);
}

} // namespace brimlow
