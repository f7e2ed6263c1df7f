// The comparison that an index scan bound asks for: an index key satisfies it when the key compares
// to the condition's key as the operator says. One byte; the ordinals are fixed.
#pragma once

#include <cstdint>

namespace brimlow {

enum class TABSSearchCondition : uint8_t { scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual };
static_assert(uint8_t(TABSSearchCondition::scNone) == 0 && uint8_t(TABSSearchCondition::scEqual) == 1 &&
              uint8_t(TABSSearchCondition::scLower) == 2 && uint8_t(TABSSearchCondition::scGreater) == 3 &&
              uint8_t(TABSSearchCondition::scLowerEqual) == 4 && uint8_t(TABSSearchCondition::scGreaterEqual) == 5);

} // namespace brimlow
