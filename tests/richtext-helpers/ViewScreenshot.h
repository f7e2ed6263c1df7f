// Shared by the view's screen-grabbing helpers: lays the view out at 800 x 600, shows it on the display,
// grabs the window from the screen and saves the picture as PNG. Answers false (after a message on
// stderr) when the window was never shown or the file cannot be written.
#pragma once

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "richtext/controls/qt/ZIdodUvez.h"

namespace brimlow::testing {

inline bool ShowAndGrabView(ZIdodUvez& view, const char* outPath, QImage& shot) {
    view.setGeometry(0, 0, 800, 600);
    view.show();
    view.Format();
    view.ScrollTo(0);
    if (!QTest::qWaitForWindowExposed(&view, 10000)) {
        std::fprintf(stderr, "the window was never shown\n");
        return false;
    }
    view.viewport()->repaint();
    QGuiApplication::sync();
    QApplication::processEvents();
    shot = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QString out = QString::fromLocal8Bit(outPath);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!shot.save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", outPath);
        return false;
    }
    return true;
}

} // namespace brimlow::testing
