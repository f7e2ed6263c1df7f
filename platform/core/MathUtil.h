// Rounding and scaling helpers without undefined behaviour:
// a value that does not fit the result raises instead of wrapping.
#pragma once

#include <cstdint>

namespace brimlow {

// Rounds to the nearest integer, halves to the even neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
// Raises EConvertError "Invalid floating point operation" for NaN, infinities and results outside int64.
int64_t RoundHalfEven(double v);
int64_t RoundHalfEven(long double v);

// Drops the fraction (towards zero). Same errors as RoundHalfEven.
int64_t Trunc(double v);
int64_t Trunc(long double v);

// a * b / c with a 64-bit intermediate, rounded to the nearest integer with halves away from zero.
// Returns -1 when c is 0 or the result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

} // namespace brimlow
