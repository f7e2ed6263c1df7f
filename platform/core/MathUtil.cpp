#include "platform/core/MathUtil.h"

#include <cmath>

#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

[[noreturn]] void RaiseInvalidOp() { throw EConvertError("Invalid floating point operation"); }

// Converts an integral-valued long double to int64 after checking the range [-2^63, 2^63).
int64_t CheckedToInt64(long double r) {
    constexpr long double kTwo63 = 9223372036854775808.0L;
    if (!(r >= -kTwo63 && r < kTwo63)) RaiseInvalidOp(); // also catches NaN
    return static_cast<int64_t>(r);
}

int64_t RoundHalfEvenImpl(long double v) {
    if (!std::isfinite(v)) RaiseInvalidOp();
    const long double f = std::floor(v);
    const long double diff = v - f; // exact for binary floating point
    long double r = f;
    if (diff > 0.5L) {
        r = f + 1;
    } else if (diff == 0.5L) {
        // Halfway: take the even neighbour. fmod of an integral value by 2 is exact.
        if (std::fmod(f, 2.0L) != 0) r = f + 1;
    }
    return CheckedToInt64(r);
}

} // namespace

int64_t RoundHalfEven(double v) { return RoundHalfEvenImpl(static_cast<long double>(v)); }
int64_t RoundHalfEven(long double v) { return RoundHalfEvenImpl(v); }

int64_t Trunc(double v) { return Trunc(static_cast<long double>(v)); }
int64_t Trunc(long double v) {
    if (!std::isfinite(v)) RaiseInvalidOp();
    return CheckedToInt64(std::trunc(v));
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t p = static_cast<int64_t>(a) * b; // |p| <= 2^62
    const bool negative = (p < 0) != (c < 0);
    const uint64_t num = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
    const uint64_t den = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    const uint64_t q = (num + den / 2) / den; // halves away from zero
    if (negative) {
        if (q > 2147483648ULL) return -1;
        return static_cast<int32_t>(-static_cast<int64_t>(q));
    }
    if (q > 2147483647ULL) return -1;
    return static_cast<int32_t>(q);
}

} // namespace brimlow
