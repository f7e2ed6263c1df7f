/*
 * Converts text between UTF-8 and UTF-16, changes and compares case for ASCII letters only, trims,
 * and translates numbers to and from text. The narrow and wide overloads of comparing, trimming
 * and parsing share one template each, so both accept the same input. Parsing is layered: a
 * template returns an empty optional on bad input, the Try functions fix its range or separator,
 * and the Str functions above them raise EConvertError or return a default. Number formatting
 * builds ASCII first and widens it through Utf8ToUtf16.
 */
#include "platform/core/String.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <limits>

#include "platform/core/Exceptions.h"

namespace brimlow {

String Utf8ToUtf16(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    // An ASCII start widens as it stands, in one pass.
    size_t i = 0;
    while (i < n && p[i] < 0x80) ++i;
    String out(i, u'\0');
    for (size_t k = 0; k < i; ++k) out[k] = p[k];
    if (i == n) return out;
    // The byte count is enough room for the units: a sequence of four bytes gives two units,
    // shorter ones give one, and a rejected byte gives one.
    out.reserve(n);
    while (i < n) {
        unsigned c = p[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        // A sequence cut off by the end of the input gives U+FFFD for its lead byte alone; the
        // bytes after it are then examined on their own.
        if (i + len > n) { out.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Reject overlong forms, surrogates and values above U+10FFFF.
        static const uint32_t minForLen[5] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 80 decode to 0, below the 0x80 that two bytes must reach, so they are
        // refused. Only the lead byte is skipped: E2 82 41 gives U+FFFD twice and then "A", so a
        // valid character after a broken sequence is not lost.
        if (!ok || cp < minForLen[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper ten bits give D83D and its lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

namespace {
// The code point at in[i] (a pair of surrogates joined, a lone one U+FFFD); i moves past it.
uint32_t Utf16CodePointAt(StringView in, size_t& i) {
    uint32_t cp = in[i++];
    // The second unit is consumed only when it completes the pair, so a high surrogate followed by
    // a letter gives U+FFFD and the letter is still read next. D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF)
        return 0x10000 + ((cp - 0xD800) << 10) + (in[i++] - 0xDC00);
    return cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp;
}
} // namespace

std::string Utf16ToUtf8(StringView in) {
    // Measured first, then written through a pointer: every printed value and every name passes
    // through here, and appending byte by byte costs more than the conversion. Most of them are
    // ASCII, whose leading run is measured and copied unit by unit, without decoding.
    size_t ascii = 0;
    while (ascii < in.size() && in[ascii] < 0x80) ++ascii;
    if (ascii == in.size()) {
        std::string out(ascii, '\0');
        for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(in[i]);
        return out;
    }
    size_t bytes = ascii;
    for (size_t i = ascii; i < in.size();) {
        const uint32_t cp = Utf16CodePointAt(in, i);
        // These limits must match the branches that write below, or the pointer would run past the
        // string or leave zero bytes at its end. A lone surrogate counts three bytes, as U+FFFD.
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    std::string out(bytes, '\0');
    char* o = out.data();
    for (size_t i = 0; i < ascii; ++i) *o++ = static_cast<char>(in[i]);
    for (size_t i = ascii; i < in.size();) {
        const uint32_t cp = Utf16CodePointAt(in, i);
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

String AsciiUpperCase(StringView s) {
    String r(s);
    for (auto& c : r) c = AsciiUpper(c);
    return r;
}
String AsciiLowerCase(StringView s) {
    String r(s);
    for (auto& c : r) c = AsciiLower(c);
    return r;
}
// Bytes from 0x80 up pass unchanged, so UTF-8 sequences survive the case change.
std::string AsciiUpperCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
    return r;
}
std::string AsciiLowerCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
    return r;
}

// Orders by code unit, not by language rules, and reduces the result to -1, 0 or 1.
int CompareStr(StringView a, StringView b) {
    int r = a.compare(b);
    return (r > 0) - (r < 0);
}

namespace {
// Letters are compared as capitals, which decides their order against the signs between "Z" and
// "a": "a" sorts before "_", since 65 < 95. The unsigned cast puts bytes from 0x80 up after ASCII
// where char is signed. When one text is the start of the other, the shorter comes first.
template <typename View>
int CompareTextImpl(View a, View b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned ca = AsciiUpper(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(a[i])));
        unsigned cb = AsciiUpper(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(b[i])));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace

int AsciiCompareText(StringView a, StringView b) { return CompareTextImpl(a, b); }
// The length test settles most unequal texts without looking at a character.
bool AsciiSameText(StringView a, StringView b) { return a.size() == b.size() && CompareTextImpl(a, b) == 0; }
int AsciiCompareText(std::string_view a, std::string_view b) { return CompareTextImpl(a, b); }
bool AsciiSameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareTextImpl(a, b) == 0; }

namespace {
// Removes the control characters as well as the space. A negative char becomes a huge unsigned
// value, so bytes from 0x80 up stay. In a blank text the left scan reaches the end and the result
// is empty.
template <typename Str, typename View>
Str TrimImpl(View s, bool left, bool right) {
    size_t b = 0, e = s.size();
    if (left) while (b < e && static_cast<unsigned>(s[b]) <= ' ') ++b;
    if (right) while (e > b && static_cast<unsigned>(s[e - 1]) <= ' ') --e;
    return Str(s.substr(b, e - b));
}

// Reads an optional sign, an optional "$", "0x" or "0X" for hexadecimal, then at least one digit
// up to the end: "-$10" gives -16, while "0x" alone and text with blanks around it give no value.
// Hexadecimal obeys the same range as decimal, so "$FFFFFFFF" is refused for 32 bits instead of
// becoming -1.
template <typename View>
std::optional<int64_t> ParseInt(View s, int64_t lo, int64_t hi) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) { neg = s[i] == '-'; ++i; }
    int base = 10;
    if (i < s.size() && s[i] == '$') { base = 16; ++i; }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; i += 2; }
    if (i >= s.size()) return std::nullopt;
    // Accumulate as a negative number so the smallest value fits.
    const int64_t limit = neg ? lo : -hi;
    int64_t acc = 0;
    for (; i < s.size(); ++i) {
        unsigned c = static_cast<unsigned>(s[i]);
        int d;
        if (c >= '0' && c <= '9') d = static_cast<int>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<int>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<int>(c - 'A' + 10);
        else return std::nullopt;
        // Tests before multiplying, so acc cannot overflow. For 2147483648 in 32 bits, acc is
        // -214748364 and d is 8; (-2147483647 + 8) / 10 is -214748363, which acc is below, so the
        // number is refused. With a last digit of 7 the bound is -214748364 and it passes.
        if (acc < (limit + d) / base) return std::nullopt;
        acc = acc * base - d;
        if (acc < limit) return std::nullopt;
    }
    if (!neg) {
        return -acc;
    }
    return acc;
}
} // namespace

String Trim(StringView s) { return TrimImpl<String>(s, true, true); }
String TrimLeft(StringView s) { return TrimImpl<String>(s, true, false); }
String TrimRight(StringView s) { return TrimImpl<String>(s, false, true); }
std::string Trim(std::string_view s) { return TrimImpl<std::string>(s, true, true); }

std::optional<int32_t> TryStrToInt(StringView s) {
    auto v = ParseInt(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!v) return std::nullopt;
    // The cast loses nothing, since ParseInt was given the 32-bit range.
    return static_cast<int32_t>(*v);
}
std::optional<int64_t> TryStrToInt64(StringView s) {
    return ParseInt(s, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}
std::optional<int32_t> TryStrToInt(std::string_view s) {
    auto v = ParseInt(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
}
std::optional<int64_t> TryStrToInt64(std::string_view s) {
    return ParseInt(s, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

namespace {
[[noreturn]] void RaiseNotInteger(StringView s) {
    throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
}
} // namespace

int32_t StrToInt(StringView s) {
    auto v = TryStrToInt(s);
    if (!v) RaiseNotInteger(s);
    return *v;
}
int64_t StrToInt64(StringView s) {
    auto v = TryStrToInt64(s);
    if (!v) RaiseNotInteger(s);
    return *v;
}
// The default stands in for malformed text and for numbers out of range alike.
int32_t StrToIntDef(StringView s, int32_t def) { return TryStrToInt(s).value_or(def); }
int64_t StrToInt64Def(StringView s, int64_t def) { return TryStrToInt64(s).value_or(def); }

String IntToStr(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }
String UIntToStr(uint64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// The digits argument is a minimum: 0x1F with 4 gives "001F", and a longer value is not cut. The
// loop runs at least once, so 0 gives "0".
String IntToHex(uint64_t v, int digits) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    String r;
    do {
        r.insert(r.begin(), hex[v & 15]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(r.size()) < digits) r.insert(r.begin(), u'0');
    return r;
}

std::string FloatToStrA(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    // Negative zero compares equal to 0, so it loses its sign here.
    if (v == 0) return "0";
    // 15 significant digits in exponent form; snprintf's "%e" always uses "." in the "C" locale
    // conventions for the digits we take apart here (we never use its decimal point).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    // buf: [-]d.dddddddddddddde[+-]xx
    std::string s(buf);
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    size_t epos = s.find('e');
    int exp10 = std::atoi(s.c_str() + epos + 1);
    // Only the digits are kept, which drops the decimal point whatever character the locale uses.
    // 1234.5 is printed as 1.23450000000000e+03 and leaves "12345" with an exponent of 3.
    std::string digits;
    for (size_t i = 0; i < epos; ++i)
        if (s[i] >= '0' && s[i] <= '9') digits.push_back(s[i]);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    // Exponents from -4 to 14 are written out in full, others in E form: 1e15 gives "1E15" and
    // 0.00001 gives "1E-5".
    if (exp10 < -4 || exp10 >= 15) {
        out += digits[0];
        if (digits.size() > 1) { out += '.'; out += digits.substr(1); }
        out += 'E';
        out += std::to_string(exp10);
    } else if (exp10 < 0) {
        out += "0.";
        // 0.00125 has the digits "125" and exponent -3, so two zeros follow the point.
        out.append(static_cast<size_t>(-exp10 - 1), '0');
        out += digits;
    } else {
        size_t intLen = static_cast<size_t>(exp10) + 1;
        // Zeros trimmed earlier are put back when they belong to the integer part: 120 has the
        // digits "12" and needs three places.
        if (digits.size() <= intLen) {
            out += digits;
            out.append(intLen - digits.size(), '0');
        } else {
            out += digits.substr(0, intLen);
            out += '.';
            out += digits.substr(intLen);
        }
    }
    return out;
}

String FloatToStr(double v) { return Utf8ToUtf16(FloatToStrA(v)); }

std::string FloatToStrFixed(double v, int digits) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (digits < 0) digits = 0;
    // The limit keeps the text within buf: a sign, at most 309 integer digits, the point, 30
    // decimals and the closing zero come to 342 characters.
    if (digits > 30) digits = 30;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    // snprintf follows LC_NUMERIC; force ".".
    std::string r(buf);
    for (auto& c : r)
        if (c == ',') c = '.';
    return r;
}

namespace {
// Accepts blanks around the number, a sign, digits with at most one separator, and an exponent.
// Spelling the number anew keeps out forms that strtod would take by itself, such as "inf", "nan"
// and hexadecimal. With "," as separator "1,5" is read as 1.5 and "1.5" is refused.
template <typename View, typename Ch>
std::optional<double> ParseFloat(View s, Ch sep) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned>(s[e - 1]) <= ' ') --e;
    if (b == e) return std::nullopt;
    // Re-spell the number in a canonical ASCII form and let strtod (in the "C" form) read it.
    std::string t;
    size_t i = b;
    if (s[i] == '+' || s[i] == '-') t.push_back(static_cast<char>(s[i++]));
    size_t digitsBefore = 0, digitsAfter = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') { t.push_back(static_cast<char>(s[i++])); ++digitsBefore; }
    if (i < e && s[i] == sep) {
        ++i;
        t.push_back('.');
        while (i < e && s[i] >= '0' && s[i] <= '9') { t.push_back(static_cast<char>(s[i++])); ++digitsAfter; }
    }
    // One side of the separator may be empty, so ".5" and "5." are numbers, but a separator alone
    // is not.
    if (digitsBefore + digitsAfter == 0) return std::nullopt;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        t.push_back('e');
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) t.push_back(static_cast<char>(s[i++]));
        size_t expDigits = 0;
        while (i < e && s[i] >= '0' && s[i] <= '9') { t.push_back(static_cast<char>(s[i++])); ++expDigits; }
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (expDigits == 0) return std::nullopt;
    }
    if (i != e) return std::nullopt;
    // strtod honours LC_NUMERIC; convert "." into the locale's point if it differs.
    const char* point = std::localeconv()->decimal_point;
    if (point && point[0] != '.' && point[0] != 0) {
        for (auto& c : t)
            if (c == '.') c = point[0];
    }
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // If strtod stopped early, the value would cover only part of the number.
    if (end != t.c_str() + t.size()) return std::nullopt;
    // A number too large for a double is refused, while one too small is accepted with the tiny
    // value or zero that strtod returns.
    if (errno == ERANGE && std::isinf(v)) return std::nullopt;
    return v;
}
} // namespace

std::optional<double> TryStrToFloat(StringView s, char16_t sep) { return ParseFloat(s, sep); }
std::optional<double> TryStrToFloat(std::string_view s, char sep) { return ParseFloat(s, sep); }

// The message quotes the text as it was given, blanks included.
double StrToFloat(StringView s, char16_t sep) {
    auto v = TryStrToFloat(s, sep);
    if (!v) throw EConvertError(u"'" + String(s) + u"' is not a valid floating point value");
    return *v;
}

} // namespace brimlow
