// Text forms of byte strings (cipher texts, digests): a copy form, hexadecimal in two cases, Base64,
// UU and XX coding; and the process-wide registry that finds a form by its number.
//
//   form                    number  digits                            also in the table (skipped)
//   copy Input to Output         1  none: bytes are copied both ways  -
//   Hexadecimal                 16  0123456789ABCDEF                  X $ space abcdefhHx()[]{},;:-_/ \ *+ " ' tab LF CR
//   Hexadecimal lowercase     1016  0123456789abcdef                  X $ space ABCDEFhHx()[]{},;:-_/ \ *+ " ' tab LF CR
//   MIME Base 64              4196  A-Z a-z 0-9 + / and the pad =     space $()[]{},;:-_ \ * " ' tab LF CR
//   UU Coding                21845  ` then the codes 33 to 95 (! to _) space tab LF CR
//   XX Coding                22616  +- 0-9 A-Z a-z                    space " ()[] ' tab LF CR
//
// UU and XX write lines of at most 45 bytes, each a length digit then 4 digits per 3 bytes (a short
// last group padded with zero bits), one after another without separators. Decoders take outside
// input: the output is sized from the input and never written past.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Exceptions.h"

namespace brimlow {

class EStringFormat : public Exception {
public:
    using Exception::Exception;
    explicit EStringFormat(const std::string& message) : Exception(message.c_str()) {}
};

// A text form. Forms are stateless: the registry holds one object of each.
class TStringFormat {
public:
    virtual ~TStringFormat() = default;
    virtual const char* ClassName() const { return "TStringFormat"; }
    // The form's number; -1 keeps a form out of the registry.
    virtual int32_t Format() const { return 1; }
    // Its name; without an own one, the class name after its first "_".
    virtual std::string Name() const { return "copy Input to Output"; }
    // Decodes formatted text to bytes.
    virtual std::string ToStr(std::string_view value) const { return std::string(value); }
    // Encodes bytes to formatted text.
    virtual std::string StrTo(std::string_view value) const { return std::string(value); }
    // Whether value can be decoded (toStr) or encoded (!toStr).
    [[nodiscard]] virtual bool IsValid(std::string_view value, bool toStr) const;
    // Digits followed by the further characters.
    virtual std::string_view CharTable() const { return {}; }
};

class TStringFormat_HEX : public TStringFormat {
public:
    const char* ClassName() const override { return "TStringFormat_HEX"; }
    int32_t Format() const override { return 16; }
    std::string Name() const override { return "Hexadecimal"; }
    // Hex digits of either case give nibbles (high first); "X", "x" or "$" restart; other characters
    // are skipped; an odd last nibble is dropped.
    std::string ToStr(std::string_view value) const override;
    std::string StrTo(std::string_view value) const override;
    // Decoding: every character is in the table (exact case). Encoding: always.
    bool IsValid(std::string_view value, bool toStr) const override;
    std::string_view CharTable() const override;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    const char* ClassName() const override { return "TStringFormat_HEXL"; }
    int32_t Format() const override { return 1016; }
    std::string Name() const override { return "Hexadecimal lowercase"; }
    std::string_view CharTable() const override;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    const char* ClassName() const override { return "TStringFormat_MIME64"; }
    int32_t Format() const override { return 4196; }
    std::string Name() const override { return "MIME Base 64"; }
    // Keeps the 64 digits and "="; pads with "=" to whole groups; each "=" of a group shortens it by
    // one byte, at most by two.
    std::string ToStr(std::string_view value) const override;
    std::string StrTo(std::string_view value) const override;
    std::string_view CharTable() const override;
};

class TStringFormat_UU : public TStringFormat {
public:
    const char* ClassName() const override { return "TStringFormat_UU"; }
    int32_t Format() const override { return 21845; }
    std::string Name() const override { return "UU Coding"; }
    // Raises EStringFormat for a length digit above 45.
    std::string ToStr(std::string_view value) const override;
    std::string StrTo(std::string_view value) const override;
    // Decoding: every character in the table and the line lengths add up; encoding: always.
    bool IsValid(std::string_view value, bool toStr) const override;
    std::string_view CharTable() const override;
};

class TStringFormat_XX : public TStringFormat_UU {
public:
    const char* ClassName() const override { return "TStringFormat_XX"; }
    int32_t Format() const override { return 22616; }
    std::string Name() const override { return "XX Coding"; }
    std::string_view CharTable() const override;
};

// The registry (filled with the six forms on first use). A form whose number is registered already
// replaces the old entry; one with number -1 is skipped. Requires: the form outlives its entry.
void RegisterStringFormat(const TStringFormat& format);
void UnregisterStringFormat(const TStringFormat& format);
// The form with the number (-1: the default, 4196); nullptr when none.
const TStringFormat* FindStringFormat(int32_t format);
std::vector<const TStringFormat*> RegisteredStringFormats();
inline constexpr int32_t kDefaultStringFormat = 4196;

// Bytes to a form. Raises EStringFormat "String Format "%d" not exists." and "Input can not be convert
// to %s Format.".
std::string StrToFormat(std::string_view value, int32_t format = -1);
// A form to bytes. Raises EStringFormat "String Format "%d" not exists." and "Input is not an valid %s
// Format.". Empty input gives an empty result.
std::string FormatToStr(std::string_view value, int32_t format = -1);

} // namespace brimlow
