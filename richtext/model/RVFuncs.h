// Small texts that items and writers share: hint attributes, roman and alphabetic counters, and the
// font size of sub- and superscript text.
#pragma once

#include "platform/core/String.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {

// Empty for an empty hint; for HTML title="hint", for RTF \o "hint" (a double quote inside the hint
// becomes a single quote in both); other formats the hint itself.
String MakeHintAttribute(TRVSaveFormat saveFormat, StringView hint);
// 2 * size / 3 for a multiple of 3, else 2 * (size rounded up to a multiple of 3) / 3 - 1.
int SubSuperScriptFontSize(int size);
// Upper-case roman numeral; "?" below 1.
String RomanNumber(int n);
// 1 "A" .. 26 "Z", 27 "AA" ...; empty below 1.
String AlphaNumber(int n);

} // namespace brimlow
