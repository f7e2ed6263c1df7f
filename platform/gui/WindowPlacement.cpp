/*
 * Writes a window's normal rectangle and maximised state to a settings section and applies them
 * again. Restoring parses and checks the rectangle first, sets it only when every check passes,
 * and then handles the maximised state on its own, so a bad position does not lose it.
 */
#include "platform/gui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/gui/QtString.h"
#include "platform/gui/SettingsStore.h"

namespace brimlow {

namespace {

constexpr int kShowNormal = 1;
constexpr int kShowMaximized = 3;
constexpr int kMinSize = 100;
constexpr int kMaxSize = 16384;

} // namespace

void SaveWindowPlacement(TSettingsStore& store, StringView section, const QWidget& window) {
    // The normal geometry is stored even while the window is maximised, so that leaving that state
    // later has a size to return to.
    const QRect r = window.normalGeometry();
    store.WriteInteger(section, u"ShowCmd", window.isMaximized() ? kShowMaximized : kShowNormal);
    // Right and bottom are left + width and top + height, one more than QRect::right() and
    // bottom() give: left 100 and width 800 store 900, and restoring takes 900 - 100 = 800.
    store.WriteString(section, u"NormPos",
                      FromQString(QStringLiteral("%1,%2,%3,%4")
                                      .arg(r.left())
                                      .arg(r.top())
                                      .arg(r.left() + r.width())
                                      .arg(r.top() + r.height())));
    store.WriteInteger(section, u"PixelsPerInch", window.logicalDpiY());
}

void RestoreWindowPlacement(const TSettingsStore& store, StringView section, QWidget& window) {
    if (auto pos = store.ReadText(section, u"NormPos")) {
        const QStringList parts = ToQString(*pos).split(QLatin1Char(','));
        int v[4] = {};
        bool ok = parts.size() == 4;
        for (int i = 0; ok && i < 4; ++i) {
            const auto n = ParseDecimalInt32(FromQString(parts[i].trimmed()));
            // The bounds also keep the subtractions below far from overflow.
            ok = n.has_value() && *n > -kMaxSize && *n < 2 * kMaxSize;
            if (ok) v[i] = *n;
        }
        const QRect r(QPoint(v[0], v[1]), QSize(v[2] - v[0], v[3] - v[1]));
        ok = ok && r.width() >= kMinSize && r.width() <= kMaxSize && r.height() >= kMinSize &&
             r.height() <= kMaxSize;
        bool onScreen = false;
        for (const QScreen* screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(r);
        if (ok && onScreen) window.setGeometry(r);
    }
    if (store.ReadInteger(section, u"ShowCmd", kShowNormal) == kShowMaximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

} // namespace brimlow
