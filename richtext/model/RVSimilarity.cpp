/*
 * Scores the closeness of two integers or two colours, computing in 64-bit or floating point and
 * clamping to 32 bits only at the end.
 */
#include "richtext/model/RVSimilarity.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/core/MathUtil.h"

namespace brimlow {

int32_t SaturateScore(int64_t score) {
    if (score > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (score < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(score);
}

int32_t IntSimilarity(int32_t a, int32_t b, int32_t weight) {
    // A relative difference to zero does not exist, so the absolute one is used: b = 3 with weight
    // 10 gives -20.
    if (a == 0) return SaturateScore((1 - std::llabs(int64_t(b))) * int64_t(weight));
    const double relative = static_cast<double>(std::llabs(int64_t(a) - int64_t(b))) / std::llabs(int64_t(a));
    // For a = 10, b = 15 and weight 100 the relative difference is 0.5 and the score 50.
    const double score = (1.0 - relative) * weight;
    // Cuts off huge scores before rounding, so the rounded value fits 64 bits.
    if (score >= 4.0e9) return std::numeric_limits<int32_t>::max();
    if (score <= -4.0e9) return std::numeric_limits<int32_t>::min();
    return SaturateScore(RoundHalfEven(score));
}

namespace {
bool HasBrightChannel(int32_t rgb) { return GetRValue(rgb) > 64 || GetGValue(rgb) > 64 || GetBValue(rgb) > 64; }
} // namespace

int32_t ColorSimilarity(TColor color1, TColor color2, int32_t weight, int32_t bonus) {
    if (color1 == clNone || color2 == clNone) {
        if (color1 == color2) return SaturateScore(3 * int64_t(weight) + bonus);
        return 0;
    }
    const int32_t rgb1 = ColorToRGB(color1);
    const int32_t rgb2 = ColorToRGB(color2);
    int64_t score = 0;
    // Multiplies before dividing, and each channel truncates on its own: a difference of 100 with
    // weight 10 costs 3.
    score -= std::abs(GetRValue(rgb1) - GetRValue(rgb2)) * int64_t(weight) / 255;
    score -= std::abs(GetGValue(rgb1) - GetGValue(rgb2)) * int64_t(weight) / 255;
    score -= std::abs(GetBValue(rgb1) - GetBValue(rgb2)) * int64_t(weight) / 255;
    if (HasBrightChannel(rgb1) == HasBrightChannel(rgb2)) score += bonus;
    return SaturateScore(score);
}

} // namespace brimlow
