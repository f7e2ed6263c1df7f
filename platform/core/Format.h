// The system's printf-like message formatter, with checked conversions and arguments.
//
// A specifier is  "%" [index ":"] ["-"] [width] ["." precision] type ; index, width and precision are
// decimal numbers or "*" (taken from the next argument, which must be an integer). "%%" is a "%".
// Types (upper or lower case):
//   d  signed decimal; precision = minimum digits (zero-padded after the sign)
//   u  unsigned decimal (a negative 32-bit argument reads as its 32-bit pattern, a 64-bit one as 64 bits)
//   x  upper-case hexadecimal, same argument rules as u; precision = minimum digits
//   s  text (strings, characters, Variants); precision = maximum characters
//   e  scientific "d.ddd...E+ddd": precision = significant digits (default 15, at most 18)
//   f  fixed "ddd.dd": precision = digits after "." (default 2, at most 18)
//   g  shortest of fixed and scientific ("1.5", "1E20"); precision = significant digits (default 15)
//   n  as f with "," between groups of three digits ("1,234.50")
// Numbers always use "." and are locale-independent. width pads with blanks on the left ("-": right).
// d/u/x take integers only; e/f/g/n floating-point values only; s texts only (Variants convert to the
// kind asked for). A mismatch, an unknown type or a malformed specifier raises EConvertError
// "Format '%s' invalid or incompatible with argument"; a missing argument raises EConvertError
// "No argument for format '%s'". Widths and digit counts above 100000 count as malformed.
// 8-bit arguments of Format and UTF-16 arguments of FormatA convert through the system ANSI code page.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/String.h"

namespace brimlow {

class Variant;

// One argument of Format, referring to the caller's value for the duration of the call.
class FormatArg {
public:
    enum class Kind : uint8_t { Int32, Int64, UInt32, UInt64, Float, WideStr, AnsiStr, WideChar, AnsiChar, Var };

    template <std::signed_integral T>
    FormatArg(T v) : FKind(sizeof(T) <= 4 ? Kind::Int32 : Kind::Int64) { FInt = v; }
    template <std::unsigned_integral T>
    FormatArg(T v) : FKind(sizeof(T) <= 4 ? Kind::UInt32 : Kind::UInt64) { FUInt = v; }
    FormatArg(float v) : FKind(Kind::Float) { FFloat = v; }
    FormatArg(double v) : FKind(Kind::Float) { FFloat = v; }
    FormatArg(long double v) : FKind(Kind::Float) { FFloat = v; }
    FormatArg(char c) : FKind(Kind::AnsiChar) { FChar = static_cast<unsigned char>(c); }
    FormatArg(char16_t c) : FKind(Kind::WideChar) { FChar = c; }
    FormatArg(const String& s) : FKind(Kind::WideStr) { SetWide(s); }
    FormatArg(StringView s) : FKind(Kind::WideStr) { SetWide(s); }
    FormatArg(const char16_t* s) : FKind(Kind::WideStr) { SetWide(s ? StringView(s) : StringView()); }
    FormatArg(const std::string& s) : FKind(Kind::AnsiStr) { SetAnsi(s); }
    FormatArg(std::string_view s) : FKind(Kind::AnsiStr) { SetAnsi(s); }
    FormatArg(const char* s) : FKind(Kind::AnsiStr) { SetAnsi(s ? std::string_view(s) : std::string_view()); }
    FormatArg(const Variant& v) : FKind(Kind::Var) { FVar = &v; }
    // Not formatted: pass an integer or a text instead.
    FormatArg(bool) = delete;
    FormatArg(wchar_t) = delete;
    FormatArg(char8_t) = delete;
    FormatArg(char32_t) = delete;
    FormatArg(const void*) = delete;

    Kind ArgKind() const { return FKind; }
    int64_t Int() const { return FInt; }
    uint64_t UInt() const { return FUInt; }
    long double Float() const { return FFloat; }
    char16_t Char() const { return FChar; }
    StringView Wide() const { return StringView(FWide.P, FWide.N); }
    std::string_view Ansi() const { return std::string_view(FAnsi.P, FAnsi.N); }
    const Variant& Var() const { return *FVar; }

private:
    void SetWide(StringView s) { FWide = {s.data(), s.size()}; }
    void SetAnsi(std::string_view s) { FAnsi = {s.data(), s.size()}; }
    struct WideRef { const char16_t* P; size_t N; };
    struct AnsiRef { const char* P; size_t N; };
    Kind FKind;
    union {
        int64_t FInt;
        uint64_t FUInt;
        long double FFloat;
        char16_t FChar;
        WideRef FWide;
        AnsiRef FAnsi;
        const Variant* FVar;
    };
};

String FormatV(StringView fmt, std::span<const FormatArg> args);
AnsiString FormatVA(std::string_view fmt, std::span<const FormatArg> args);

template <typename... Args>
String Format(StringView fmt, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> a{FormatArg(args)...};
    return FormatV(fmt, a);
}

template <typename... Args>
AnsiString FormatA(std::string_view fmt, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> a{FormatArg(args)...};
    return FormatVA(fmt, a);
}

// The general number form of "%g" with `precision` significant digits (1..18): fixed notation unless the
// decimal exponent is below -4 or at least `precision`, then "d.dddE[-]x"; trailing zeros dropped.
std::string FloatToStrGeneral(long double v, int precision);

} // namespace brimlow
