// The conversion between 8-bit text (AnsiString, in the system 8-bit code page) and UTF-16 that Format
// and Variant use when a text of one kind meets the other. The code-page unit installs the system code
// page's conversion at start-up through SetSystemAnsiConversion; until then bytes map to U+0000..U+00FF
// and other characters become '?'.
#pragma once

#include "platform/core/String.h"

namespace brimlow {

using AnsiToStringFn = String (*)(std::string_view);
using StringToAnsiFn = AnsiString (*)(StringView);

String SystemAnsiToString(std::string_view s);
AnsiString StringToSystemAnsi(StringView s);

// Requires: both functions are thread-safe and never null. Call once at start-up, before other threads run.
void SetSystemAnsiConversion(AnsiToStringFn toString, StringToAnsiFn toAnsi);

} // namespace brimlow
