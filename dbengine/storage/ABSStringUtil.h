// String, pattern and bit routines shared by the engine's value code, record buffers and the SQL layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/String.h"

namespace brimlow {

// SQL LIKE: "%" matches any run of characters (also none), "_" exactly one; with useEscape the escape
// character makes the next pattern character literal, whatever it is ("%", "_" or the escape character
// itself; the escape character may be "%" or "_"), and a pattern that ends in an escape character that
// escapes nothing raises 20394. Single characters compare with the locale-aware collation (ignoring
// case when asked). Runs in O(len(text) x len(pattern)). 8-bit text is in the system ANSI code page.
bool ABSMatchLikePattern(std::string_view text, std::string_view pattern, bool useEscape, char escapeChar,
                         bool caseInsensitive);
bool ABSMatchLikePatternWide(StringView text, StringView pattern, bool useEscape, char16_t escapeChar,
                             bool caseInsensitive);

// Locale-aware case mapping of UTF-16 text, per code unit (the length is kept).
String ABSWideUpperCase(StringView s);
String ABSWideLowerCase(StringView s);
// ABSWideUpperCase(a) == ABSWideUpperCase(b), without building either string.
bool ABSWideSameUpperCase(StringView a, StringView b);

// Bit (bitNo mod 8) of byte (bitNo div 8), bit 0 the least significant. Requires: bitNo >= 0 and the
// buffer holds that byte.
inline bool ABSGetBit(int32_t bitNo, const uint8_t* buffer) { return (buffer[bitNo / 8] >> (bitNo % 8)) & 1; }
void ABSSetBit(bool value, int32_t bitNo, uint8_t* buffer);

// prefix followed by a GUID in its 38-character text form ("{XXXXXXXX-...}"), a different one on every
// call within the process.
String ABSGenerateTemporaryName(StringView prefix);
// The same name written over name (its storage reused where it is large enough).
void ABSGenerateTemporaryName(StringView prefix, String& name);

} // namespace brimlow
