/*
 * Keeps each message in UTF-16 and UTF-8 together, so what() needs no conversion.
 */
#include "platform/core/Exceptions.h"

#include "platform/core/String.h"

namespace brimlow {

// FMessage is declared before FUtf8, so it is already filled when the conversion reads it.
Exception::Exception(String message) : FMessage(std::move(message)), FUtf8(Utf16ToUtf8(FMessage)) {}

Exception::Exception(const char* utf8Message) : FMessage(Utf8ToUtf16(utf8Message)), FUtf8(utf8Message) {}

void Exception::SetMessage(String message) {
    FMessage = std::move(message);
    FUtf8 = Utf16ToUtf8(FMessage);
}

void RaiseListIndexError(long long index) {
    throw EListError(("List index out of bounds (" + std::to_string(index) + ")").c_str());
}

} // namespace brimlow
