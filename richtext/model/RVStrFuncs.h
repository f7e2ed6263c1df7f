// Numbers <-> 8-bit text for the document code (RVF, RTF, HTML are written as 8-bit text), and a
// substring search with the C-string rules the formats rely on.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/String.h"

namespace brimlow {

// 8-bit text of the document code.
using TRVAnsiString = AnsiString;
// Raw item text: 8-bit characters, or UTF-16LE code units for Unicode text (two bytes each).
using TRVRawByteString = RawBytes;

// Decimal text, "-" before negative values.
TRVAnsiString RVIntToStr(int32_t value);
// Upper-case hexadecimal of the value taken as unsigned 32-bit, at least `digits` digits (padded with
// "0"); digits above 32 (or below 0) count as 0.
TRVAnsiString RVIntToHex(int32_t value, int digits);
// The integer written in s (decimal, or "$"/"0x" hexadecimal). Raises EConvertError
// "'%s' is not a valid integer value" for anything else.
int32_t RVStrToInt(std::string_view s);
int32_t RVStrToIntDef(std::string_view s, int32_t defaultValue);
// General format, 15 significant digits ("1.5", "1E20", "-2.5E-7"), "." as decimal separator (the
// decimal separator of the whole system).
TRVAnsiString RVFloatToStr(long double value);
// Raises EConvertError "'%s' is not a valid floating point value" for text that is no number.
long double RVStrToFloat(std::string_view s);
// 1-based position of the first occurrence of subStr in s, 0 when none. Both are read as C strings:
// nothing at or after the first NUL character of either takes part; an empty subStr is never found.
int RVPos(std::string_view subStr, std::string_view s);

} // namespace brimlow
