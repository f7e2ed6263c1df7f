/*
 * Converts numbers to and from 8-bit text and searches strings by C rules. Most of the work goes
 * to the platform's converters; the code here adds the exceptions, the range limits and a form for
 * numbers too large for a double.
 */
#include "richtext/model/RVStrFuncs.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {
std::string_view UpToNul(std::string_view s) {
    const size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// The general form of a number beyond the range of a double: "d.ddd" without trailing
// zeros, "E" and the exponent ("1.5E4000", "-2E-4000").
std::string GeneralFormLarge(long double value) {
    char buffer[64];
    // One digit before the point and 14 after it make 15 significant digits.
    std::snprintf(buffer, sizeof buffer, "%.14LE", value);
    std::string text(buffer);
    const size_t e = text.find('E');
    std::string mantissa = text.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    // Parsing the exponent drops its plus sign and leading zeros, so "1.50000000000000E+4000" ends
    // as "1.5E4000".
    const int exponent = std::stoi(text.substr(e + 1));
    return mantissa + "E" + std::to_string(exponent);
}
} // namespace

TRVAnsiString RVIntToStr(int32_t value) { return std::to_string(value); }

TRVAnsiString RVIntToHex(int32_t value, int digits) {
    // The digit count is only a minimum: -1 with 4 digits still gives "FFFFFFFF".
    if (digits > 32 || digits < 0) digits = 0;
    return Utf16ToUtf8(IntToHex(static_cast<uint32_t>(value), digits));
}

int32_t RVStrToInt(std::string_view s) {
    if (const auto v = TryStrToInt(s)) return *v;
    throw EConvertError(u"'" + AnsiToString(s) + u"' is not a valid integer value");
}

int32_t RVStrToIntDef(std::string_view s, int32_t defaultValue) { return TryStrToInt(s).value_or(defaultValue); }

TRVAnsiString RVFloatToStr(long double value) {
    // Infinities and NaN skip this branch and go to FloatToStrA. Where long double is no wider
    // than double, the branch is never taken.
    if (std::isfinite(value) && std::fabs(value) > static_cast<long double>(DBL_MAX)) return GeneralFormLarge(value);
    return FloatToStrA(static_cast<double>(value));
}

long double RVStrToFloat(std::string_view s) {
    if (const auto v = TryStrToFloat(s, '.')) return *v;
    throw EConvertError(u"'" + AnsiToString(s) + u"' is not a valid floating point value");
}

int RVPos(std::string_view subStr, std::string_view s) {
    subStr = UpToNul(subStr);
    s = UpToNul(s);
    // Needed because find would report an empty string at offset 0, which would come out as
    // position 1.
    if (subStr.empty()) return 0;
    const size_t pos = s.find(subStr);
    return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

} // namespace brimlow
