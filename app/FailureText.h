// What the user reads about a failure. The program's own messages are Russian; the engine's and the
// runtime's are English (with the file names and system reasons they carry). A failure is shown as a
// Russian sentence that says what could not be done, and the system's own wording, when it is not the
// program's, goes into the box's unfoldable details.
#pragma once

#include <exception>

#include "platform/core/String.h"

namespace brimlow {

// The program's own wording: a message whose first letter is Cyrillic (the others start in English).
bool IsProgramText(StringView text);

struct TFailureText {
    String Reason;  // Russian: the program's own message, or what kind of failure it was
    String Details; // the system's own wording when it is not the program's; else empty
};
TFailureText DescribeFailure(const std::exception& e);

// An error box: `what` (a Russian sentence naming the operation and its file; may be empty), then the
// failure's reason, with the system's wording as details.
void ShowFailure(const String& what, const std::exception& e);

} // namespace brimlow
