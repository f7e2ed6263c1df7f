// Identifiers of the four clipboard formats of the rich-text code. The platform clipboard layer maps
// each identifier to its name (and the name to the host's own format); the document code only keeps
// and compares the identifiers. Identifiers are fixed numbers from the range of named formats.
#pragma once

#include <cstdint>

#include "platform/core/String.h"

namespace brimlow {

inline uint16_t ClipboardFormatRVF = 0xC100;  // "RaveDove Format": 32-bit LE byte count, then RVF
inline uint16_t ClipboardFormatRTF = 0xC101;  // "Rich Text Format"
inline uint16_t ClipboardFormatURL = 0xC102;  // "UniformResourceLocator"
inline uint16_t ClipboardFormatHTML = 0xC103; // "HTML Format"

// The registered name of one of the four identifiers; empty for any other value.
StringView RVClipboardFormatName(uint16_t format);

} // namespace brimlow
