// Helpers of the book window that keep no state. For now: a recipe or picture name made usable as a
// file name.
#pragma once

#include "platform/core/String.h"

namespace brimlow {

// The name without blanks and control characters at both ends and without the characters " * / : < > ?
// \ | anywhere; every other character is kept. May be empty.
String MakeValidFileName(StringView Name);

} // namespace brimlow
