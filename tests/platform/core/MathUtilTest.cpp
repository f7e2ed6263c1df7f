/*
 * Fixes the rounding rules of three integer helpers, which deliberately differ on halves:
 * RoundHalfEven sends 2.5 to 2, Trunc drops the fraction, and MulDiv takes 5 * 1 / 2 to 3. The
 * first two raise when the result does not fit in 64 bits, while MulDiv signals failure by
 * returning -1.
 */
#include "platform/core/MathUtil.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case { double in; int64_t out; };
    // 4503599627370497 is 2^52 + 1, where doubles are whole numbers one apart. Adding 0.5 and
    // cutting off would give the even neighbour ending in 498, so such values must pass through
    // unchanged.
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                          {2.4999999, 2}, {2.5000001, 3}, {-2.5000001, -3}, {0.0, 0}, {-7.0, -7},
                          {4503599627370497.0, 4503599627370497}, {9.2e18, 9200000000000000000}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(RoundHalfEven(0.5L), 0);
    EXPECT_EQ(RoundHalfEven(5.5L), 6);
    EXPECT_EQ(RoundHalfEven(-9223372036854775808.0L), std::numeric_limits<int64_t>::min());
}

TEST(RoundHalfEven, ValuesOutsideSixtyFourBitsRaise) {
    // 9223372036854775808.0 is 2^63, one more than the largest 64-bit integer, whereas -2^63 still
    // fits and is accepted in the tests around this one.
    const double bad[] = {std::nan(""), INFINITY, -INFINITY, 9223372036854775808.0, -1e19, 1e300};
    for (double v : bad) {
        EXPECT_THROW(RoundHalfEven(v), EConvertError) << v;
        EXPECT_THROW(Trunc(v), EConvertError) << v;
    }
    // The value lies halfway between 2^63 - 1, which is odd, and 2^63, so it rounds up to the even
    // one and out of range.
    EXPECT_THROW(RoundHalfEven(9223372036854775807.5L), EConvertError);
}

TEST(Trunc, DropsTheFractionTowardsZero) {
    EXPECT_EQ(Trunc(1.9), 1);
    EXPECT_EQ(Trunc(-1.9), -1);
    EXPECT_EQ(Trunc(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Trunc(2.99999L), 2);
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndReportsFailureAsMinusOne) {
    struct Case { int32_t a, b, c, out; const char* rule; };
    // A result of -1 is ambiguous: the second row reaches it by rounding -0.5, others by failing.
    // In the row with three times 100000 the product is 10^10, beyond 32 bits, though the quotient
    // fits.
    const Case cases[] = {
        {1, 1, 2, 1, "0.5 up"},
        {-1, 1, 2, -1, "-0.5 down"},
        {3, 1, 2, 2, "1.5"},
        {5, 1, 2, 3, "2.5 away from zero, not to even"},
        {-5, 1, 2, -3, "-2.5"},
        {-7, 1, -2, 4, "two negatives"},
        {10, 10, 3, 33, "33.3"},
        {20, 1, 3, 7, "6.67"},
        {100000, 100000, 100000, 100000, "64-bit intermediate"},
        {96, 1440, 72, 1920, "pixels to twips style scaling"},
        {1, 1, 0, -1, "division by zero"},
        {2147483647, 2, 1, -1, "overflow"},
        {-2147483647 - 1, 1, 1, -2147483647 - 1, "smallest value fits"},
        {-2147483647 - 1, -1, 1, -1, "negated smallest value overflows"},
    };
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.out) << c.rule;
}
