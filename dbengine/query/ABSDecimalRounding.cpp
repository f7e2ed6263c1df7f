// Decimal rounding of floating-point numbers.
#include "dbengine/query/ABSDecimalRounding.h"

#include <algorithm>
#include <cmath>

namespace brimlow {

namespace {

// Indexed by the enum's numeric value, so the order must follow TDecimalRoundingMode;
// kDescriptions keeps the same order.
const char* const kNames[10] = {"None", "HalfEven", "HalfPos", "HalfNeg", "HalfDown",
                                "HalfUp", "RndNeg", "RndPos", "RndDown", "RndUp"};
const char* const kDescriptions[10] = {
    "No rounding.",
    "Round to nearest or to even whole number (a.k.a Bankers) ",
    "Round to nearest or toward positive",
    "Round to nearest or toward negative",
    "Round to nearest or toward zero",
    "Round to nearest or away from zero",
    "Round toward negative. (a.k.a. Floor) ",
    "Round toward positive. (a.k.a. Ceil ) ",
    "Round toward zero. (a.k.a. Trunc) ",
    "Round away from zero.",
};

// 2^63: the first magnitude a 64-bit integer cannot hold.
constexpr long double kInt64Limit = 9223372036854775808.0L;

// Nearest integer, ties to even (the processor's default rounding).
long double RoundEven(long double v) { return std::nearbyintl(v); }

} // namespace

const char* DecimalRoundingModeName(TDecimalRoundingMode mode) {
    const auto i = static_cast<size_t>(mode);
    return i < 10 ? kNames[i] : "";
}

const char* DecimalRoundingModeDescription(TDecimalRoundingMode mode) {
    const auto i = static_cast<size_t>(mode);
    return i < 10 ? kDescriptions[i] : "";
}

// RoundEven does the rounding in each mode; the modes differ in how they shift the scaled value by
// err beforehand. With 2.675, two digits and the tolerance of DecimalRoundDouble, x is about
// 267.49999999999998 and err about 1.5e-13: HalfUp rounds 267.5000000000001 to 268 and gives 2.68,
// while HalfDown stays below the tie and gives 2.67.
long double DecimalRound(long double value, int32_t ndfd, double maxRel, TDecimalRoundingMode mode) {
    using M = TDecimalRoundingMode;
    if (mode == M::None || !std::isfinite(value)) return value;
    // Clamped before std::abs, which is undefined for the lowest int32_t; this also bounds the
    // loop to 308 steps.
    ndfd = std::clamp(ndfd, -308, 308);
    long double scale = 1.0L;
    for (int32_t i = 0; i < std::abs(ndfd); ++i) scale *= 10.0L;
    const long double x = ndfd < 0 ? value / scale : value * scale;
    const long double err = ndfd < 0 ? std::fabs(value * maxRel) / scale : std::fabs(value * maxRel) * scale;
    const long double ax = std::fabs(x);
    // Beyond 2^63 the rounding cannot be held in a 64-bit integer: nothing to round at this scale.
    if (!std::isfinite(x) || !std::isfinite(err) || ax + err + 1.0L >= kInt64Limit) return value;
    long double r = 0;
    switch (mode) {
    case M::HalfEven: {
        // The two ends differ when a tie lies within the tolerance, and then the even one is
        // taken: 2.675 at two digits gives 267 and 268, so 268.
        const long double lo = RoundEven(x - err), hi = RoundEven(x + err);
        r = std::fmod(lo, 2.0L) != 0 ? hi : lo;
        break;
    }
    case M::HalfPos: r = RoundEven(x + err); break;
    case M::HalfNeg: r = RoundEven(x - err); break;
    case M::HalfDown: r = RoundEven(ax - err); break;
    case M::HalfUp: r = RoundEven(ax + err); break;
    // Shifting by a half turns rounding to nearest into a floor: 2.3 becomes 1.8 and gives 2. The
    // added err keeps an exact 3 at 3, where a plain 2.5 would go to the even 2.
    case M::RndNeg: r = RoundEven(x + (err - 0.5L)); break;
    case M::RndPos: r = RoundEven(x - (err - 0.5L)); break;
    case M::RndDown: r = RoundEven(ax + (err - 0.5L)); break;
    case M::RndUp: r = RoundEven(ax - (err - 0.5L)); break;
    default: r = RoundEven(x); break;
    }
    long double result = ndfd < 0 ? r * scale : r / scale;
    // These modes rounded the magnitude, so a negative value gets its sign back here.
    if ((mode == M::HalfDown || mode == M::HalfUp || mode == M::RndDown || mode == M::RndUp) && !(value >= 0))
        result = -result;
    return result;
}

double DecimalRoundDouble(double value, int32_t ndfd, TDecimalRoundingMode mode) {
    // The double whose bits are 3CC3C0000001E5ED.
    constexpr double kMaxRel = 5.481726184209375e-16;
    return static_cast<double>(DecimalRound(value, ndfd, kMaxRel, mode));
}

} // namespace brimlow
