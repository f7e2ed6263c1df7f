// The binary component stream: the form in which RVF stores the style sheet's collections, tables and
// controls (one data line of a record). Writing and reading are generic over the property descriptor
// tables of the model (richtext/model/RVPropertyInfo.h) plus the properties a class defines itself
// (TRVPersistent::DefineProperties).
//
// Bytes (all numbers little-endian; a short string is one length byte 0..255 and that many bytes, UTF-8
// for names):
//   value       := type byte, payload
//     0 vaNull        (also the end of a list)      11 vaSet        short strings up to an empty one
//     1 vaList        values up to byte 0           12 vaLString    int32 length, 8-bit bytes
//     2 vaInt8        int8                          13 vaNil
//     3 vaInt16       int16                         14 vaCollection items up to byte 0
//     4 vaInt32       int32                         15 vaSingle     4-byte float
//     5 vaExtended    10-byte extended float        16 vaCurrency   int64, value x 10000
//     6 vaString      1 length byte, 8-bit bytes    17 vaDate       8-byte double
//     7 vaIdent       short string                  18 vaWString    int32 unit count, UTF-16LE
//     8 vaFalse       9 vaTrue                      19 vaInt64      int64
//    10 vaBinary      int32 count, bytes            20 vaUTF8String int32 length, UTF-8 bytes
//                                                   21 vaDouble     8-byte double
//   property    := short string name (nested objects: "Object.Property"), value
//   collection  := 14, { [integer value, ignored] 1 property* 0 }*, 0        (empty: 14 0)
//   component   := [prefix byte F0|flags, integer when ffChildPos] class name, name, property*, 0,
//                  component*, 0
//   root        := "TPF0" component
//
// Writing: published properties in table order (inherited first), each unless it is at its default
// (TRVPropertyInfo::IsStoredValue), then the class's defined properties. Integers take the smallest of
// vaInt8/vaInt16/vaInt32 (vaInt64 beyond 32 bits) or an identifier when the type names the value
// (colours, cursors, charsets); enumerations are identifiers (False/True as vaFalse/vaTrue); sets list
// their member names in ascending order; floats are vaExtended; a string of UTF-8 length U for N
// UTF-16 units is vaWString when U >= 2N, else vaUTF8String when it has a byte of 128 or more, else
// vaString (U <= 255) or vaLString.
//
// Reading is bounded by the bytes given: a count or length beyond them, nesting deeper than
// kMaxComponentNesting, a wrong value type or an unknown identifier raise EReadError ("Stream read
// error", "Invalid property value", "Invalid stream format", "Class %s not found"). A property the
// object does not have goes to the error handler with "Property %s does not exist"; when the handler
// declares it handled the value is skipped, else EReadError. An ordinal outside the property's range is
// ignored (the value is kept).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "richtext/model/RVCollection.h"

namespace brimlow {

enum class TValueType : uint8_t {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary, vaSet,
    vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String, vaDouble
};
static_assert(static_cast<int>(TValueType::vaCollection) == 14 && static_cast<int>(TValueType::vaDouble) == 21);

inline constexpr int kMaxComponentNesting = 64;

class TRVReader;
class TRVWriter;

// What a class's DefineProperties talks to: the writer asks for the data of each property that has
// data, the reader hands over the property whose name it has just read.
class TRVFiler {
public:
    virtual ~TRVFiler() = default;
    // A property stored as one value of the stream, written and read by the class.
    virtual void DefineProperty(std::string_view name, const std::function<void(TRVReader&)>& readData,
                                const std::function<void(TRVWriter&)>& writeData, bool hasData) = 0;
    // A property stored as a vaBinary value; the class sees a stream over its bytes.
    virtual void DefineBinaryProperty(std::string_view name, const std::function<void(TStream&)>& readData,
                                      const std::function<void(TStream&)>& writeData, bool hasData) = 0;
};

// A component: a persistent object with a name and owned child components, written as a root
// component (controls, table wrappers). Classes are created by name through RegisterComponentClass.
class TRVComponent : public TRVPersistent {
public:
    String Name;
    int ChildCount() const { return static_cast<int>(FChildren.size()); }
    TRVComponent& Child(int index) const { return *FChildren.at(static_cast<size_t>(index)); }
    void AddChild(std::unique_ptr<TRVComponent> child) { FChildren.push_back(std::move(child)); }

private:
    std::vector<std::unique_ptr<TRVComponent>> FChildren;
};

using TRVComponentFactory = std::unique_ptr<TRVComponent> (*)();
// Registers (or replaces) the class of that name.
void RegisterComponentClass(std::string_view className, TRVComponentFactory factory);
// A new component of the registered class, or none.
std::unique_ptr<TRVComponent> CreateComponentByClassName(std::string_view className);

class TRVWriter : public TRVFiler {
public:
    explicit TRVWriter(TStream& stream) : FStream(stream) {}

    void WriteValue(TValueType value);
    void WriteListBegin() { WriteValue(TValueType::vaList); }
    void WriteListEnd() { WriteValue(TValueType::vaNull); }
    void WriteSignature();
    // A short string (cut to 255 bytes at a character boundary).
    void WriteStr(std::string_view utf8);
    void WriteInteger(int64_t value);
    void WriteBoolean(bool value) { WriteValue(value ? TValueType::vaTrue : TValueType::vaFalse); }
    void WriteFloat(long double value);
    void WriteString(StringView value);
    // An identifier; False, True, Null and nil (any case) become vaFalse, vaTrue, vaNull, vaNil.
    void WriteIdent(std::string_view ident);
    void WriteBinary(const std::function<void(TStream&)>& writeData);
    // The name with the path of the object being written ("Border.").
    void WritePropName(std::string_view name);

    void WriteProperties(const TRVPersistent& instance);
    void WriteCollection(const TRVCollection& collection);
    void WriteComponent(const TRVComponent& component);
    // The signature and the component.
    void WriteRootComponent(const TRVComponent& component) { WriteSignature(); WriteComponent(component); }

    void DefineProperty(std::string_view name, const std::function<void(TRVReader&)>& readData,
                        const std::function<void(TRVWriter&)>& writeData, bool hasData) override;
    void DefineBinaryProperty(std::string_view name, const std::function<void(TStream&)>& readData,
                              const std::function<void(TStream&)>& writeData, bool hasData) override;

private:
    void WriteProperty(const TRVPersistent& instance, const TRVPropertyInfo& prop);
    void WriteOrdinal(const TRVPropertyInfo& prop, int64_t value);
    void Write(const void* data, size_t size) { FStream.WriteBuffer(data, static_cast<int64_t>(size)); }

    TStream& FStream;
    std::string FPropPath;
};

class TRVReader : public TRVFiler {
public:
    // message: the text of the error; set handled to go on (the property's value is skipped).
    using TErrorHandler = std::function<void(TRVReader& reader, const String& message, bool& handled)>;

    // Requires: the bytes outlive the reader.
    explicit TRVReader(std::span<const uint8_t> data) : FData(data) {}
    explicit TRVReader(std::string_view data)
        : FData(reinterpret_cast<const uint8_t*>(data.data()), data.size()) {}
    TRVReader(std::string&&) = delete; // the reader does not keep a temporary alive

    TErrorHandler OnError;
    // Makes the components the stream names by class when no object is given to read into (none: the
    // class is not found); unassigned, the registry of RegisterComponentClass.
    std::function<std::unique_ptr<TRVComponent>(std::string_view className)> ClassFactory;

    size_t Position() const { return FPos; }
    bool AtEnd() const { return FPos >= FData.size(); }
    TValueType ReadValue();
    TValueType NextValue() const;
    bool EndOfList() const;
    void ReadListBegin();
    void ReadListEnd();
    // "TPF0", else "Invalid stream format".
    void ReadSignature();
    AnsiString ReadStr();
    int64_t ReadInteger();
    bool ReadBoolean();
    long double ReadFloat();
    String ReadString();
    AnsiString ReadIdent();
    // The bytes of a vaBinary value.
    std::span<const uint8_t> ReadBinary();
    void SkipValue();

    void ReadProperty(TRVPersistent& instance);
    // After the vaCollection byte: the items (the collection is cleared first when any follow).
    void ReadCollection(TRVCollection& collection);
    // Fills root (its class name is not checked) or, for none, creates the component of the stream's
    // class and answers it (none when root was given).
    std::unique_ptr<TRVComponent> ReadComponent(TRVComponent* root);
    // The signature, then ReadComponent.
    std::unique_ptr<TRVComponent> ReadRootComponent(TRVComponent* root);

    void DefineProperty(std::string_view name, const std::function<void(TRVReader&)>& readData,
                        const std::function<void(TRVWriter&)>& writeData, bool hasData) override;
    void DefineBinaryProperty(std::string_view name, const std::function<void(TStream&)>& readData,
                              const std::function<void(TStream&)>& writeData, bool hasData) override;

private:
    const uint8_t* Take(size_t count);
    uint8_t ReadByte() { return *Take(1); }
    int32_t ReadCount();
    void ReadPropValue(TRVPersistent& instance, const TRVPropertyInfo& prop);
    int64_t ReadOrdinalValue(const TRVPropertyInfo& prop);
    void PropertyError(std::string_view name);
    [[noreturn]] static void InvalidValue();
    void EnterNesting();

    std::span<const uint8_t> FData;
    size_t FPos = 0;
    int FNesting = 0;
    AnsiString FPropName; // the name of the property being read, for DefineProperties
};

// Components in RVF data lines (control items): the root component form, as hexadecimal text or behind
// a 32-bit count. Reading: with a class name, a new component of that registered class is read into
// (an unregistered name raises EReadError "Class %s not found"); without one, the component is made
// from the stream's class. Bad hexadecimal text answers false; an error while reading answers false with
// component none.
AnsiString ComponentToHexText(const TRVComponent& component);
void WriteSizedComponent(TStream& stream, const TRVComponent& component);
bool HexTextToComponent(std::string_view s, std::unique_ptr<TRVComponent>& component, std::string_view className,
                        const TRVReader::TErrorHandler& onError);
bool BinaryStringToComponent(std::string_view s, std::unique_ptr<TRVComponent>& component,
                             std::string_view className, const TRVReader::TErrorHandler& onError);

} // namespace brimlow
