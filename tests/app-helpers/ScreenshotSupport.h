// Shared by the programs that grab the screen under Xvfb: a home of their own and pixel counting.
#pragma once

#include <cstdlib>

#include <QImage>
#include <QRect>
#include <QTemporaryDir>

namespace brimlow::testing {

// Points HOME and the XDG folders at home, so that settings and caches stay out of the user's.
inline void UseHomeFolder(const QTemporaryDir& home) {
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, home.path().toUtf8());
}

// The pixels of area within tolerance of color (the sum of the three channel differences).
inline int CountColor(const QImage& img, const QRect& area, QRgb color, int tolerance) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (std::abs(qRed(c) - qRed(color)) + std::abs(qGreen(c) - qGreen(color)) + std::abs(qBlue(c) - qBlue(color)) <=
                tolerance)
                ++n;
        }
    return n;
}

} // namespace brimlow::testing
