// Text in fonts of the OEM (charset 254, code page 437) and Macintosh (charset 77) charsets reaches the
// reader's text event in Windows-1252 bytes: bytes 128-255 are remapped to the 1252 byte of the same
// character; where 1252 has none, box-drawing characters of 437 become "+" ("|" and "-" for the
// straight ones) and a few look-alikes stand in; every other such byte becomes "?". Text in fonts of
// the Mac Cyrillic charset (89) reaches it in Windows-1251 bytes ("?" for what 1251 lacks).
//
// The Macintosh charsets of RTF name their code page whatever the system's Macintosh code page is:
// 77 Mac Roman (10000), 89 Mac Cyrillic (10017, the Mac Cyrillic of current systems, with U+0490 at
// 0xA2). The reader hands out their text as the characters it holds where it can.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/String.h"

namespace brimlow {

inline constexpr uint8_t MAC_CYRILLIC_CHARSET = 89;
inline constexpr uint32_t kRVRTFMacRomanCodePage = 10000;
inline constexpr uint32_t kRVRTFMacCyrillicCodePage = 10017;

// The 128 bytes that bytes 128-255 become, for charset 254 or 77; empty for any other charset.
std::span<const uint8_t> RVRTFCharsetRemapTable(uint8_t charset);
// Remaps text in place for charsets 254, 77 and 89 (other charsets leave it unchanged).
void RVRTFRemapCharset(uint8_t charset, AnsiString& text);
// The code page of a Macintosh charset (77, 89) of RTF; 0 for any other charset.
uint32_t RVRTFMacCharsetCodePage(uint8_t charset);
// The charset whose text 8-bit text of a font of this charset is stored in after the remap: 0 for 254
// and 77, 204 for 89; the charset itself for any other.
uint8_t RVRTFStoredCharset(uint8_t charset);

} // namespace brimlow
