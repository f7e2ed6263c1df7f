// The one way the program hands an address to the desktop. Only web and mail addresses leave the
// program: http, https and ftp URLs that name a host, and mailto URLs that name an address (scheme and
// host checked on the parsed URL). Anything else (local paths, file: URLs, other schemes, text with
// control characters or that does not parse) is refused and nothing happens.
#pragma once

#include "platform/core/String.h"

namespace brimlow {

// Whether OpenLink would hand this target to the desktop.
bool IsOpenableLink(StringView target);
// Opens an openable target with the desktop's handler; false when it was refused or not opened.
bool OpenLink(StringView target);

} // namespace brimlow
