// UTF-16 text helpers. String is the system's text type (UTF-16 code units); AnsiString and RawBytes
// hold 8-bit text and plain bytes. Everything here is locale-independent: case mapping is ASCII only
// (see Collation.h for the locale-aware forms) and numbers always use ".".
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace brimlow {

using String = std::u16string;
using StringView = std::u16string_view;
using AnsiString = std::string;
using RawBytes = std::string;

// UTF-8 <-> UTF-16. Invalid input (bad UTF-8 sequences, unpaired surrogates) becomes U+FFFD.
String Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(StringView utf16);

// Shorthand for literals and diagnostics: u"..." is preferred in code; S("...") converts UTF-8.
inline String S(std::string_view utf8) { return Utf8ToUtf16(utf8); }

// ASCII-only case mapping and comparison (other characters are left as they are).
char16_t AsciiUpper(char16_t c);
char16_t AsciiLower(char16_t c);
String AsciiUpperCase(StringView s);
String AsciiLowerCase(StringView s);
std::string AsciiUpperCase(std::string_view s);
std::string AsciiLowerCase(std::string_view s);
// Three-way comparisons: negative, 0 or positive.
int CompareStr(StringView a, StringView b);                 // by code unit
int AsciiCompareText(StringView a, StringView b);           // ignoring ASCII case
bool AsciiSameText(StringView a, StringView b);
int AsciiCompareText(std::string_view a, std::string_view b);
bool AsciiSameText(std::string_view a, std::string_view b);
namespace detail {
template <typename Word>
inline Word LoadWord(const unsigned char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
} // namespace detail

// Exact equality: the lengths first, then the code units as one block of memory (quicker than the
// string's own comparison, which goes unit by unit). A text of up to 8 units (a name, mostly) is
// compared in place as two words that overlap where it is shorter than both.
inline bool SameCodeUnits(StringView a, StringView b) {
    if (a.size() != b.size()) return false;
    const size_t bytes = a.size() * sizeof(char16_t);
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    using detail::LoadWord;
    if (bytes > 16) return std::memcmp(p, q, bytes) == 0;
    if (bytes >= 8)
        return LoadWord<uint64_t>(p) == LoadWord<uint64_t>(q) &&
               LoadWord<uint64_t>(p + bytes - 8) == LoadWord<uint64_t>(q + bytes - 8);
    if (bytes >= 4)
        return LoadWord<uint32_t>(p) == LoadWord<uint32_t>(q) &&
               LoadWord<uint32_t>(p + bytes - 4) == LoadWord<uint32_t>(q + bytes - 4);
    return bytes == 0 || LoadWord<uint16_t>(p) == LoadWord<uint16_t>(q);
}

// Removes characters <= ' ' at both ends / at the start / at the end.
String Trim(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);
std::string Trim(std::string_view s);

// Strict integer parsing: optional sign, then decimal digits, or "$"/"0x"/"0X" followed by hex digits
// No surrounding blanks, no trailing text, no overflow.
std::optional<int32_t> TryStrToInt(StringView s);
std::optional<int64_t> TryStrToInt64(StringView s);
std::optional<int32_t> TryStrToInt(std::string_view s);
std::optional<int64_t> TryStrToInt64(std::string_view s);
// Raise EConvertError "'%s' is not a valid integer value" on failure.
int32_t StrToInt(StringView s);
int64_t StrToInt64(StringView s);
int32_t StrToIntDef(StringView s, int32_t def);
int64_t StrToInt64Def(StringView s, int64_t def);

String IntToStr(int64_t v);
String UIntToStr(uint64_t v);
String IntToHex(uint64_t v, int digits); // upper-case hex, at least `digits` digits

// Floating point with a fixed "." decimal separator, independent of the C locale.
// FloatToStr: the shortest text of up to 15 significant digits in general format
// ("1", "0.5", "1E20", "1.5E-7": exponent form when the decimal exponent is < -4 or >= 15;
// "NAN", "INF", "-INF" for the special values).
String FloatToStr(double v);
std::string FloatToStrA(double v);
// Fixed notation with `digits` digits after the point ("%.*f", rounding halves away from zero as printf does).
std::string FloatToStrFixed(double v, int digits);
// Parses an optional sign, digits with an optional fraction and an optional exponent; surrounding blanks
// allowed. `decimalSeparator` is the only accepted separator.
std::optional<double> TryStrToFloat(StringView s, char16_t decimalSeparator = u'.');
std::optional<double> TryStrToFloat(std::string_view s, char decimalSeparator = '.');
// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(StringView s, char16_t decimalSeparator = u'.');

} // namespace brimlow
