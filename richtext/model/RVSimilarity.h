// Scores that tell how close two values are, used when an imported style is matched against the
// styles of a style sheet. Higher is closer; a score may be negative. Results saturate at the limits
// of a 32-bit integer instead of wrapping.
#pragma once

#include <cstdint>

#include "platform/core/Color.h"

namespace brimlow {

// Weight for equal values, falling with the relative difference |a - b| / |a| (negative beyond 1);
// for a = 0: (1 - |b|) * weight. Rounded to the nearest integer, halves to even.
int32_t IntSimilarity(int32_t a, int32_t b, int32_t weight);

// Two clNone: 3 * weight + bonus; one clNone: 0. Otherwise, with both colours resolved to RGB
// (system colours through the fixed table): minus |difference| * weight div 255 for each of red, green,
// blue, plus bonus when both colours or neither have a channel above 64.
int32_t ColorSimilarity(TColor color1, TColor color2, int32_t weight, int32_t bonus);

// Clamps a 64-bit sum of scores to the 32-bit range.
int32_t SaturateScore(int64_t score);

} // namespace brimlow
