// Colours between the platform's TColor and Qt. System colours go through the fixed table of
// platform/core, so they look the same on every desktop; clNone and clDefault have no Qt colour
// (ToQColor gives an invalid QColor for them).
#pragma once

#include <QColor>

#include "platform/core/Color.h"

namespace brimlow {

inline QColor ToQColor(TColor color) {
    if (color == clNone || color == clDefault) return {};
    const int32_t rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

inline TColor FromQColor(const QColor& color) {
    return RGBColor(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                    static_cast<uint8_t>(color.blue()));
}

} // namespace brimlow
