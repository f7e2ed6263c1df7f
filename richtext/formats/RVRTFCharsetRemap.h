// Text in fonts of the OEM (charset 254, code page 437) and Macintosh (charset 77) charsets reaches the
// reader's text event in Windows-1252 bytes: bytes 128-255 are remapped to the 1252 byte of the same
// character; where 1252 has none, box-drawing characters of 437 become "+" ("|" and "-" for the
// straight ones) and a few look-alikes stand in; every other such byte becomes "?".
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/String.h"

namespace brimlow {

// The 128 bytes that bytes 128-255 become, for charset 254 or 77; empty for any other charset.
std::span<const uint8_t> RVRTFCharsetRemapTable(uint8_t charset);
// Remaps text in place for charsets 254 and 77 (other charsets leave it unchanged).
void RVRTFRemapCharset(uint8_t charset, AnsiString& text);

} // namespace brimlow
