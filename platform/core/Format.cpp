/*
 * Expands "%" templates into UTF-16 or byte strings and lays out floating-point values as decimal
 * text. One Formatter template serves both character types, with Text<CharT> supplying the string
 * conversions. Floating values pass through ToDecimal and RoundDigits, and the layout functions
 * then work on the digit string alone. Numbers are built as ASCII and widened at the end. Indexes,
 * "*" fields and values all go through one argument cursor, so the order in which a specifier is
 * parsed decides which argument it gets.
 */
#include "platform/core/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"

namespace brimlow {

namespace {

// Numbers read from a format saturate at one more than this, so an oversized value stays
// recognisable without overflowing an int.
constexpr int kMaxWidth = 100000;
constexpr int kMaxFloatDigits = 18;

// A decimal value 0.d1d2d3... * 10^Exp (no trailing zeros in Digits; empty Digits is zero).
struct Decimal {
    bool Negative = false;
    std::string Digits;
    // 1234.5 is Digits "12345" with Exp 4; 0.05 is Digits "5" with Exp -1.
    int Exp = 0;
};

// Requires a finite value: the text of a NaN or an infinity has no "e" to find, which is why
// callers test SpecialValue first.
Decimal ToDecimal(long double v) {
    Decimal d;
    d.Negative = std::signbit(v);
    // Zero keeps its sign bit here; the layout functions drop the minus when Digits is empty.
    if (v == 0) return d;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Le", kMaxFloatDigits - 1, std::fabs(v)); // d.ddd...e+XX, 18 digits
    const char* e = std::strchr(buf, 'e');
    // Copying only digits skips the decimal separator, whatever character the locale uses for it.
    for (const char* p = buf; p < e; ++p)
        if (*p >= '0' && *p <= '9') d.Digits.push_back(*p);
    // The printed form has one digit before the point and Decimal has none, hence the 1: 1234.5
    // prints with e+03 and gets Exp 4.
    d.Exp = std::atoi(e + 1) + 1;
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
    return d;
}

// Keeps `keep` significant digits, rounding the rest half up (on the decimal digits, not on the binary value).
void RoundDigits(Decimal& d, int keep) {
    if (keep >= static_cast<int>(d.Digits.size())) return;
    // The first digit lies at least one place below the rounding digit, so the value cannot round
    // up: 0.004 to one decimal has Exp -2, keep -1, and becomes zero.
    if (keep < 0) {
        d.Digits.clear();
        return;
    }
    // The sign is stored apart, so halves round away from zero: -0.125 to two decimals gives
    // -0.13.
    const bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[static_cast<size_t>(i)] == '9') d.Digits[static_cast<size_t>(i--)] = '0';
        // The carry ran past the first digit. 9.96 to two digits turns "99" into "00", then "100",
        // cut to "10" with Exp raised from 1 to 2. With keep 0 a single "1" must remain: 0.06 to
        // one decimal becomes 0.1.
        if (i < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            d.Digits.resize(static_cast<size_t>(std::max(keep, 1)));
            ++d.Exp;
        } else {
            ++d.Digits[static_cast<size_t>(i)];
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
}

const char* SpecialValue(long double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    return nullptr;
}

// Here precision counts all significant digits, not decimals as in C: 1234.5 with precision 3
// gives "1.23E+003".
std::string FormatExponent(long double v, int precision) {
    if (const char* s = SpecialValue(v)) return s;
    precision = std::clamp(precision, 1, kMaxFloatDigits);
    Decimal d = ToDecimal(v);
    RoundDigits(d, precision);
    std::string out = d.Negative && !d.Digits.empty() ? "-" : "";
    // Restores the zeros that RoundDigits strips, and gives zero the first digit that the next
    // steps read.
    d.Digits.resize(static_cast<size_t>(precision), '0');
    out += d.Digits[0];
    if (precision > 1) {
        out += '.';
        out.append(d.Digits, 1);
    }
    // Zero has Exp 0, which would otherwise print as an exponent of -1.
    const int exp = d.Digits[0] == '0' ? 0 : d.Exp - 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "E%c%03d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + buf;
}

std::string FormatFixed(long double v, int decimals, bool groups) {
    if (const char* s = SpecialValue(v)) return s;
    decimals = std::clamp(decimals, 0, kMaxFloatDigits);
    Decimal d = ToDecimal(v);
    if (d.Exp > kMaxFloatDigits) return FormatExponent(v, 15); // too many integer digits for fixed notation
    // Exp digits stand before the point, so 1234.567 with two decimals keeps 4 + 2 digits and
    // becomes 1234.57. A negative Exp reduces the count in the same way.
    RoundDigits(d, d.Exp + decimals);
    std::string intPart;
    if (d.Exp <= 0 || d.Digits.empty()) {
        intPart = "0";
    } else {
        intPart = d.Digits.substr(0, std::min(d.Digits.size(), static_cast<size_t>(d.Exp)));
        // Trailing zeros are not stored: 1200 is "12" with Exp 4 and needs two appended.
        intPart.append(static_cast<size_t>(d.Exp) - intPart.size(), '0');
    }
    if (groups) {
        // Working from the right keeps the positions still to come valid: 1234567 becomes
        // "1234,567", then "1,234,567".
        for (int pos = static_cast<int>(intPart.size()) - 3; pos > 0; pos -= 3)
            intPart.insert(static_cast<size_t>(pos), 1, ',');
    }
    // A value that rounded to zero loses its minus: -0.001 with two decimals is "0.00".
    std::string out = d.Negative && !d.Digits.empty() ? "-" : "";
    out += intPart;
    if (decimals > 0) {
        out += '.';
        for (int k = 0; k < decimals; ++k) {
            const int idx = d.Exp + k; // digit index of the k-th decimal
            // An index outside Digits stands for a zero. For 0.05 the indexes are -1 and 0, giving
            // "05".
            out += (idx >= 0 && idx < static_cast<int>(d.Digits.size())) ? d.Digits[static_cast<size_t>(idx)] : '0';
        }
    }
    return out;
}

} // namespace

std::string FloatToStrGeneral(long double v, int precision) {
    if (const char* s = SpecialValue(v)) return s;
    precision = std::clamp(precision, 1, kMaxFloatDigits);
    Decimal d = ToDecimal(v);
    RoundDigits(d, precision);
    if (d.Digits.empty()) return "0";
    std::string out = d.Negative ? "-" : "";
    // Tested after rounding, which may have raised Exp. With precision 15, 0.0001 (Exp -3) stays
    // in plain notation, 0.00001 becomes "1E-5" and 1e15 becomes "1E15".
    if (d.Exp > precision || d.Exp < -3) {
        out += d.Digits[0];
        if (d.Digits.size() > 1) {
            out += '.';
            out.append(d.Digits, 1);
        }
        out += 'E';
        out += std::to_string(d.Exp - 1);
    } else if (d.Exp <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-d.Exp), '0');
        out += d.Digits;
    } else if (d.Digits.size() <= static_cast<size_t>(d.Exp)) {
        out += d.Digits;
        out.append(static_cast<size_t>(d.Exp) - d.Digits.size(), '0');
    } else {
        out.append(d.Digits, 0, static_cast<size_t>(d.Exp));
        out += '.';
        out.append(d.Digits, static_cast<size_t>(d.Exp));
    }
    return out;
}

namespace {

template <typename CharT>
struct Text;
template <>
struct Text<char16_t> {
    using Str = String;
    static Str FromAnsi(std::string_view s) { return AnsiToString(s); }
    static Str FromWide(StringView s) { return String(s); }
    static Str FromVariant(const Variant& v) { return VarToStr(v); }
    static String ForMessage(StringView s) { return String(s); }
};
template <>
struct Text<char> {
    using Str = AnsiString;
    static Str FromAnsi(std::string_view s) { return AnsiString(s); }
    static Str FromWide(StringView s) { return StringToAnsi(s); }
    static Str FromVariant(const Variant& v) {
        // A variant already holding bytes is passed on as bytes, without a detour through UTF-16.
        return v.Type() == varString ? v.AsAnsiString() : StringToAnsi(VarToStr(v));
    }
    static String ForMessage(std::string_view s) { return AnsiToString(s); }
};

// Holds only views of the format and the arguments, so both must outlive Run. The cursor is not
// reset, so each object serves one Run.
template <typename CharT>
class Formatter {
public:
    using View = std::basic_string_view<CharT>;
    using Str = std::basic_string<CharT>;

    Formatter(View fmt, std::span<const FormatArg> args) : FFmt(fmt), FArgs(args) {}

    Str Run() {
        Str out;
        out.reserve(FFmt.size() + 16 * FArgs.size());
        size_t i = 0;
        const size_t n = FFmt.size();
        while (i < n) {
            const size_t next = FFmt.find(CharT('%'), i);
            if (next == View::npos) {
                out.append(FFmt, i);
                break;
            }
            out.append(FFmt, i, next - i);
            i = next + 1;
            // A "%" at the very end has no type letter and is an error.
            if (i >= n) Invalid();
            // Only an immediate "%%" is a literal percent sign and takes no argument; "%5%" is
            // rejected as an unknown type.
            if (FFmt[i] == CharT('%')) {
                out.push_back(CharT('%'));
                ++i;
                continue;
            }
            FormatOne(i, out);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError(u"Format '" + Text<CharT>::ForMessage(FFmt) + u"' invalid or incompatible with argument");
    }
    [[noreturn]] void Missing() const {
        throw EConvertError(u"No argument for format '" + Text<CharT>::ForMessage(FFmt) + u"'");
    }

    const FormatArg& NextArg() {
        // An explicit index is not checked where it is parsed; one past the end is caught here
        // when an argument is taken.
        if (FNext >= FArgs.size()) Missing();
        return FArgs[FNext++];
    }

    // Reads a number or "*" at i. Returns false when there is neither.
    bool ReadNumber(size_t& i, int& value) {
        if (i < FFmt.size() && FFmt[i] == CharT('*')) {
            ++i;
            const FormatArg& a = NextArg();
            int64_t v;
            if (a.ArgKind() == FormatArg::Kind::Int32 || a.ArgKind() == FormatArg::Kind::Int64) v = a.Int();
            else if (a.ArgKind() == FormatArg::Kind::UInt32 || a.ArgKind() == FormatArg::Kind::UInt64)
                v = a.UInt() > uint64_t(kMaxWidth) ? kMaxWidth + 1 : static_cast<int64_t>(a.UInt());
            else Invalid();
            // The limits fit an int and can be negated without overflow, yet still lie outside the
            // accepted range.
            value = static_cast<int>(std::clamp<int64_t>(v, -kMaxWidth - 1, kMaxWidth + 1));
            return true;
        }
        const size_t start = i;
        int64_t v = 0;
        while (i < FFmt.size() && FFmt[i] >= CharT('0') && FFmt[i] <= CharT('9')) {
            // Further digits are still consumed after saturation, so parsing resumes behind the
            // whole number.
            v = std::min<int64_t>(v * 10 + (FFmt[i] - CharT('0')), kMaxWidth + 1);
            ++i;
        }
        value = static_cast<int>(v);
        return i > start;
    }

    // Parses index ":", "-", width, "." precision and type, in that order, with all but the type
    // optional. "*" arguments are taken before the value, so "%*.*f" reads width, precision, then
    // the number.
    void FormatOne(size_t& i, Str& out) {
        int num = 0;
        bool left = false;
        int width = -1, precision = -1;
        // The first number is an index only if ":" follows; otherwise it is already the width, as
        // in "%5d" against "%1:5d".
        bool has = ReadNumber(i, num);
        if (has && i < FFmt.size() && FFmt[i] == CharT(':')) {
            if (num < 0) Missing();
            // Moves the cursor for later specifiers too: "%1:s %s" takes arguments 1 and 2,
            // counted from 0.
            FNext = static_cast<size_t>(num);
            ++i;
            has = false;
        }
        if (!has) {
            if (i < FFmt.size() && FFmt[i] == CharT('-')) {
                left = true;
                ++i;
            }
            has = ReadNumber(i, num);
        }
        if (has) {
            // Only "*" can deliver a negative width: -8 means width 8, left-aligned.
            if (num < 0) {
                left = true;
                num = -num;
            }
            width = num;
        }
        if (i < FFmt.size() && FFmt[i] == CharT('.')) {
            ++i;
            if (!ReadNumber(i, precision)) precision = 0;
            if (precision < 0) precision = -1; // a negative "*" precision means none
        }
        // Precision is not limited here: Integer checks its own, the float layouts clamp it, and
        // for strings it can only shorten.
        if (i >= FFmt.size() || width > kMaxWidth) Invalid();
        const CharT type = FFmt[i++];
        Str text;
        switch (type) {
        case 'd': case 'D': text = Widen(Integer(precision, false, false)); break;
        case 'u': case 'U': text = Widen(Integer(precision, true, false)); break;
        case 'x': case 'X': text = Widen(Integer(precision, true, true)); break;
        case 'e': case 'E': text = Widen(FormatExponent(FloatArg(), precision < 0 ? 15 : precision)); break;
        case 'f': case 'F': text = Widen(FormatFixed(FloatArg(), precision < 0 ? 2 : precision, false)); break;
        // Unlike "f", where precision 0 means no decimals, "g" treats 0 as the default of 15
        // digits.
        case 'g': case 'G': text = Widen(FloatToStrGeneral(FloatArg(), precision <= 0 ? 15 : precision)); break;
        case 'n': case 'N': text = Widen(FormatFixed(FloatArg(), precision < 0 ? 2 : precision, true)); break;
        case 's': case 'S':
            text = StringArg();
            // For strings, precision is a maximum length in code units.
            if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(static_cast<size_t>(precision));
            break;
        default: Invalid();
        }
        // Width is a minimum; longer text is never cut.
        if (width > 0 && text.size() < static_cast<size_t>(width)) {
            const size_t pad = static_cast<size_t>(width) - text.size();
            if (left) text.append(pad, CharT(' '));
            else text.insert(0, pad, CharT(' '));
        }
        out += text;
    }

    static Str Widen(const std::string& ascii) { return Str(ascii.begin(), ascii.end()); }

    std::string Integer(int precision, bool asUnsigned, bool hex) {
        if (precision > kMaxWidth) Invalid();
        const FormatArg& a = NextArg();
        bool negative = false;
        uint64_t magnitude;
        switch (a.ArgKind()) {
        case FormatArg::Kind::Int32:
        case FormatArg::Kind::Int64: {
            const int64_t v = a.Int();
            if (asUnsigned) {
                // A 32-bit argument keeps its own width: -1 under "x" gives FFFFFFFF, not sixteen
                // Fs.
                magnitude = a.ArgKind() == FormatArg::Kind::Int32 ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
            } else {
                negative = v < 0;
                // Negating in unsigned arithmetic also handles the lowest int64_t, whose magnitude
                // has no signed 64-bit form.
                magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            }
            break;
        }
        case FormatArg::Kind::UInt32:
        case FormatArg::Kind::UInt64: magnitude = a.UInt(); break;
        case FormatArg::Kind::Var: {
            // Variants are taken as 64-bit, so -1 under "x" gives sixteen Fs.
            const int64_t v = a.Var().AsInt64();
            if (asUnsigned) {
                magnitude = static_cast<uint64_t>(v);
            } else {
                negative = v < 0;
                magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            }
            break;
        }
        default: Invalid();
        }
        std::string digits;
        // Digits come out lowest first and are reversed at the end; the loop runs at least once so
        // that 0 yields "0".
        do {
            const unsigned d = static_cast<unsigned>(magnitude % (hex ? 16 : 10));
            digits.push_back(static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
            magnitude /= hex ? 16 : 10;
        } while (magnitude != 0);
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
            digits.append(static_cast<size_t>(precision) - digits.size(), '0');
        // Added after the zero padding, so the sign does not count towards precision: -42 with
        // precision 5 is "-00042".
        if (negative) digits.push_back('-');
        std::reverse(digits.begin(), digits.end());
        return digits;
    }

    // Integer arguments are refused rather than converted; only floating values and variants pass.
    long double FloatArg() {
        const FormatArg& a = NextArg();
        if (a.ArgKind() == FormatArg::Kind::Float) return a.Float();
        if (a.ArgKind() == FormatArg::Kind::Var) return a.Var().AsDouble();
        Invalid();
    }

    // Plain numeric arguments raise here; a number reaches "s" only inside a variant.
    Str StringArg() {
        const FormatArg& a = NextArg();
        switch (a.ArgKind()) {
        case FormatArg::Kind::WideStr: return Text<CharT>::FromWide(a.Wide());
        case FormatArg::Kind::AnsiStr: return Text<CharT>::FromAnsi(a.Ansi());
        case FormatArg::Kind::WideChar: { const char16_t c = a.Char(); return Text<CharT>::FromWide(StringView(&c, 1)); }
        case FormatArg::Kind::AnsiChar: { const char c = static_cast<char>(a.Char()); return Text<CharT>::FromAnsi(std::string_view(&c, 1)); }
        case FormatArg::Kind::Var: return Text<CharT>::FromVariant(a.Var());
        default: Invalid();
        }
    }

    View FFmt;
    std::span<const FormatArg> FArgs;
    size_t FNext = 0;
};

} // namespace

String FormatV(StringView fmt, std::span<const FormatArg> args) { return Formatter<char16_t>(fmt, args).Run(); }

AnsiString FormatVA(std::string_view fmt, std::span<const FormatArg> args) { return Formatter<char>(fmt, args).Run(); }

} // namespace brimlow
