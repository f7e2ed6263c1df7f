// Defined properties: values that an object stores in its component stream after its published
// properties, under names of its own, and reads back itself (list levels keep their format strings and
// image-list tags this way, list styles their identifiers, picture containers their picture). The
// component stream code hands an object a filer: when writing, it writes each property defined with
// hasData (its name, then the value the write procedure gives); when reading a name that the object's
// published properties do not have, it calls the read procedure of the property defined with that name.
// An object defines the same properties whether it is written or read.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/core/Stream.h"
#include "platform/core/String.h"

namespace brimlow {

class TRVValueWriter {
public:
    virtual ~TRVValueWriter() = default;
    // An integer in its smallest integer form.
    virtual void WriteInteger(int32_t value) = 0;
    // 8-bit text written by hand in the string form: type 6 and a length byte for up to 255 bytes,
    // else type 12 and a 32-bit length; then the bytes.
    virtual void WriteAnsiString(std::string_view bytes) = 0;
};

class TRVValueReader {
public:
    virtual ~TRVValueReader() = default;
    // Any integer form; any other value raises.
    virtual int32_t ReadInteger() = 0;
    // Any string form; any other value raises.
    virtual String ReadString() = 0;
};

class TRVFiler {
public:
    using TReadProc = std::function<void(TRVValueReader&)>;
    using TWriteProc = std::function<void(TRVValueWriter&)>;
    // Binary properties: write fills the stream with the bytes of the value; read gets a stream that
    // holds exactly those bytes.
    using TStreamProc = std::function<void(TStream&)>;

    virtual ~TRVFiler() = default;
    virtual void DefineProperty(std::string_view name, const TReadProc& read, const TWriteProc& write,
                                bool hasData) = 0;
    virtual void DefineBinaryProperty(std::string_view name, const TStreamProc& read, const TStreamProc& write,
                                      bool hasData) = 0;
};

} // namespace brimlow
