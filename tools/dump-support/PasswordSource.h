// The password of an encrypted book for the command-line tools. It is named on the command line by
// where it is, never by itself, so that it shows in no process list or shell history:
//   env:NAME   the value of the environment variable NAME
//   file:PATH  the first line of the file (without its line end), at most 1024 bytes
// The text is UTF-8. Nothing here prints it.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/String.h"

namespace brimlow::tools {

// The password from the source; false with a message in `error` (which never holds the password)
// when the source is malformed, missing or unreadable.
bool ReadPasswordSource(std::string_view source, String& password, std::string& error);

// Wipes the text's code units and empties it.
void WipePassword(String& password) noexcept;

} // namespace brimlow::tools
