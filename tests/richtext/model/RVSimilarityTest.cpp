/*
 * Pins the two scoring functions beneath the similarity values of styles, with tables of inputs
 * and exact results. Each row carries the rule it checks, printed when it fails.
 */
#include "richtext/model/RVSimilarity.h"

#include <climits>

#include <gtest/gtest.h>

using namespace brimlow;

namespace rv_similarity_test {

// The argument a is the reference against which the difference is measured, so swapping a and b
// can change the score.
struct IntCase {
    const char* rule;
    int32_t a, b, weight, expected;
};

// For a other than 0 the score is (1 - |a - b| / |a|) * weight, rounded with halves going to the
// even number. With 4, 5 and 6 that is 0.75 * 6 = 4.5, hence 4.
TEST(IntSimilarity, Table) {
    const IntCase cases[] = {
        {"equal zeros give the weight", 0, 0, 1000, 1000},
        {"a = 0: (1 - |b|) * weight in integers", 0, 3, 10, -20},
        {"a = 0, negative b", 0, -1, 10, 0},
        {"relative difference one half", 10, 15, 100, 50},
        {"the first argument is the reference", 15, 10, 100, 67},
        {"equal values give the weight", -7, -7, 300, 300},
        {"beyond |a| the score turns negative", 10, 25, 100, -50},
        {"1.5 rounds to 2", 4, 5, 2, 2},
        {"4.5 rounds to the even 4", 4, 5, 6, 4},
        {"0.5 rounds to the even 0", 4, 7, 2, 0},
        {"no overflow for extreme a", INT_MIN, INT_MAX, 1000, -1000},
        {"a far from b saturates", 1, INT_MIN, 100000, INT_MIN},
        {"a = 0 with huge b saturates", 0, INT_MIN, 100000, INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(IntSimilarity(c.a, c.b, c.weight), c.expected) << c.rule;
}

struct ColorCase {
    const char* rule;
    TColor c1, c2;
    int32_t weight, bonus, expected;
};

// Each channel costs difference * weight / 255, cut to an integer before summing. A red difference
// of 30 at weight 255 costs 30, and the last row costs 254 / 255 = 0 three times rather than 762 /
// 255 = 2.
TEST(ColorSimilarity, Table) {
    const ColorCase cases[] = {
        {"black and white: only white is bright, no bonus", clBlack, clWhite, 100, 7, -300},
        {"two clNone outscore identical colours", clNone, clNone, 100, 7, 307},
        {"one clNone", clNone, clBlack, 100, 7, 0},
        {"one clNone, other side", clRed, clNone, 100, 7, 0},
        {"identical bright colours: the bonus", clRed, clRed, 100, 7, 7},
        {"both dark: the bonus", RGBColor(10, 20, 30), RGBColor(40, 20, 30), 255, 5, -30 + 5},
        {"channel 64 is not bright, 65 is", RGBColor(64, 0, 0), RGBColor(65, 0, 0), 255, 9, -1},
        {"system colours resolve through the fixed table", clWindow, clWhite, 3333, 3000, 3000},
        {"integer division per channel", RGBColor(1, 1, 1), RGBColor(0, 0, 0), 254, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorSimilarity(c.c1, c.c2, c.weight, c.bonus), c.expected) << c.rule;
}

} // namespace rv_similarity_test
