/*
 * Converts between 8-bit text and UTF-16 through two replaceable function pointers, which start as
 * Latin-1 conversions. A release store in the setter pairs with the acquire load in each
 * conversion.
 */
#include "platform/core/AnsiConversion.h"

#include <atomic>

namespace brimlow {

namespace {

String Latin1ToString(std::string_view s) {
    String r(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i) r[i] = static_cast<unsigned char>(s[i]);
    return r;
}

AnsiString StringToLatin1(StringView s) {
    AnsiString r(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i) r[i] = s[i] <= 0xFF ? static_cast<char>(s[i]) : '?';
    return r;
}

std::atomic<AnsiToStringFn> gToString{&Latin1ToString};
std::atomic<StringToAnsiFn> gToAnsi{&StringToLatin1};

} // namespace

String SystemAnsiToString(std::string_view s) { return gToString.load(std::memory_order_acquire)(s); }
AnsiString StringToSystemAnsi(StringView s) { return gToAnsi.load(std::memory_order_acquire)(s); }

// A null argument leaves its direction unchanged. The two directions are stored one after the
// other, not as one atomic change.
void SetSystemAnsiConversion(AnsiToStringFn toString, StringToAnsiFn toAnsi) {
    if (toString) gToString.store(toString, std::memory_order_release);
    if (toAnsi) gToAnsi.store(toAnsi, std::memory_order_release);
}

} // namespace brimlow
