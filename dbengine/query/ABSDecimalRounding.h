// Rounding a floating-point number to a number of decimal digits under one of ten modes. The value is
// scaled by a power of ten, rounded to an integer with a tolerance for the value's own representation
// error (so 2.675, stored a hair below, still rounds as the tie it was written as) and scaled back.
#pragma once

#include <cstdint>

namespace brimlow {

enum class TDecimalRoundingMode : uint8_t {
    None,     // no rounding
    HalfEven, // to nearest, ties to the even neighbour
    HalfPos,  // to nearest, ties toward positive
    HalfNeg,  // to nearest, ties toward negative
    HalfDown, // to nearest, ties toward zero
    HalfUp,   // to nearest, ties away from zero
    RndNeg,   // toward negative (floor)
    RndPos,   // toward positive (ceiling)
    RndDown,  // toward zero (truncation)
    RndUp,    // away from zero
};
static_assert(static_cast<int>(TDecimalRoundingMode::RndUp) == 9);

const char* DecimalRoundingModeName(TDecimalRoundingMode mode);
const char* DecimalRoundingModeDescription(TDecimalRoundingMode mode);

// Value rounded to ndfd decimal fraction digits (negative: to tens, hundreds, ...); maxRel is the
// relative error tolerated in value. NaN and infinities come back unchanged, and so does a value whose
// scaled magnitude reaches 2^63. ndfd is clamped to -308 .. 308.
long double DecimalRound(long double value, int32_t ndfd, double maxRel, TDecimalRoundingMode mode);
// DecimalRound with the tolerance of a double (about two and a half units in the last place).
double DecimalRoundDouble(double value, int32_t ndfd, TDecimalRoundingMode mode);

} // namespace brimlow
