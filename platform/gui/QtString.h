// Conversions between the system's String (UTF-16) and QString at the Qt edge.
#pragma once

#include <QString>

#include "platform/core/String.h"

namespace brimlow {

inline QString ToQString(StringView s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Text for a label or a message box. The program's messages break lines with CR (some with CR LF or
// LF CR); Qt breaks them only at LF and shows a lone CR as a space, so each of these becomes one LF.
inline QString ToQStringLines(StringView s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c != u'\r' && c != u'\n') {
            out.append(QChar(c));
            continue;
        }
        out.append(QChar(u'\n'));
        const char16_t pair = c == u'\r' ? u'\n' : u'\r';
        if (i + 1 < s.size() && s[i + 1] == pair) ++i;
    }
    return out;
}

inline String FromQString(const QString& s) {
    return String(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

} // namespace brimlow
