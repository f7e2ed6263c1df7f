// What the user reads about a failure. The program's own messages are Russian; the engine's and the
// runtime's are English (with the file names and system reasons they carry). A failure is shown as a
// Russian sentence that says what could not be done and why: a book another program holds, a reason the
// system gave (in Russian where the system has it), a change refused because the book is open only to
// read, or data of the book the engine could not use. The
// system's own wording, when it is not the program's, goes into the box's unfoldable details.
#pragma once

#include <cstdint>
#include <exception>

#include "platform/core/Exceptions.h"
#include "platform/core/String.h"

namespace brimlow {

// The program's own wording: a message whose first letter is Cyrillic (the others start in English).
bool IsProgramText(StringView text);

enum class TFailureKind : uint8_t {
    fkProgram,              // the program's own message
    fkHeldByAnotherProgram, // another program (or another copy of this one) has the book open
    fkSystem,               // the system refused, for a reason it names
    fkReadOnly,             // the book is open only to read: a change was refused, nothing is damaged
    fkDamaged,              // the engine met book data it cannot use
    fkOther,
};

struct TFailureText {
    String Reason;  // Russian: the program's own message, or what kind of failure it was
    String Details; // the system's own wording when it is not the program's; else empty
    TFailureKind Kind = TFailureKind::fkOther;
};
TFailureText DescribeFailure(const std::exception& e);

// A cancellation the user chose (answering "Нет" to a question): it ends the operation like a failure
// but is reported nowhere.
class EOperationCancelled : public Exception {
public:
    EOperationCancelled() : Exception(u"Операция отменена") {}
};

// An error box: `what` (a Russian sentence naming the operation and its file; may be empty), then the
// failure's reason, with the system's wording as details. Nothing for EOperationCancelled.
void ShowFailure(const String& what, const std::exception& e);

} // namespace brimlow
