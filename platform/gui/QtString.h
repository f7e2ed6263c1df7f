// Conversions between the system's String (UTF-16) and QString at the Qt edge.
#pragma once

#include <QString>

#include "platform/core/String.h"

namespace brimlow {

inline QString ToQString(StringView s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

inline String FromQString(const QString& s) {
    return String(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

} // namespace brimlow
