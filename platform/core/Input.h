// Mouse buttons and the modifier state of keyboard and mouse, as controls report them to their events.
#pragma once

#include <cstdint>

#include "platform/core/EnumSet.h"

namespace brimlow {

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

enum class TShiftStateFlag : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
BRIMLOW_ENUM_LAST(TShiftStateFlag, TShiftStateFlag::ssDouble)
using TShiftState = EnumSet<TShiftStateFlag>;

} // namespace brimlow
