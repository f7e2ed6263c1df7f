// Small helpers that HTML output and link targets share.
#pragma once

#include "platform/core/String.h"

namespace brimlow {

// 0-9 for the digits, 10-15 for A-F and a-f, 0 for any other character.
int HexDigitValue(char16_t ch);
// True for the 22 hexadecimal digit characters.
bool IsHexDigitW(char16_t ch);
// Replaces every "%" followed by two hexadecimal digits by the character of that value, scanning once
// from the start (a decoded "%" is not decoded again). With decodeLineBreaks False, %0D and %0A stay
// encoded.
String DecodePercentEscapes(StringView s, bool decodeLineBreaks);

} // namespace brimlow
