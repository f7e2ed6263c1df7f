/*
 * Checks that the random source repeats a fixed sequence for a given seed, both as an object and
 * through the global functions. Each draw advances the seed once and then scales it to the
 * requested range.
 */
#include "platform/core/Random.h"

#include <vector>

#include <gtest/gtest.h>

using namespace brimlow;

// Expected sequences computed with python3 from seed' = seed * 134775813 + 1 mod 2^32.
TEST(Random, ReproducesTheLinearCongruentialSequence) {
    RandomSource r(0);
    std::vector<int32_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(r.Next(100));
    // Seed 0 steps to 1, which scales to 0; the next seed, 134775814, is about 0.0314 of 2^32 and
    // gives 3.
    EXPECT_EQ(got, (std::vector<int32_t>{0, 3, 86, 20, 27}));

    RandomSource d(12345);
    EXPECT_DOUBLE_EQ(d.NextDouble(), 0.3853505323641002);
    EXPECT_DOUBLE_EQ(d.NextDouble(), 0.2893544191028923);
    EXPECT_DOUBLE_EQ(d.NextDouble(), 0.07973503787070513);
    EXPECT_EQ(d.Seed(), 342459380u);
}

TEST(Random, NonPositiveRangeGivesZeroAndStillAdvances) {
    RandomSource r(0);
    EXPECT_EQ(r.Next(0), 0);
    EXPECT_EQ(r.Next(-5), 0);
    // Two draws took the seed from 0 to 1 to 134775814, so an empty range still uses up a step.
    EXPECT_EQ(r.Seed(), 134775814u);
}

TEST(Random, GlobalSourceIsSeedable) {
    SetRandSeed(0);
    const int32_t first = Random(100), second = Random(100);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
    SetRandSeed(12345);
    EXPECT_DOUBLE_EQ(RandomDouble(), 0.3853505323641002);
}
