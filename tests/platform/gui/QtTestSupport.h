// Shared by the Qt test suites: a QApplication on the offscreen platform whose settings, data and
// runtime folders point into a temporary folder, and a bounded wait that keeps events flowing.
#pragma once

#include <functional>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace brimlow::testing {

// Runs the suite inside a QApplication; the user's real folders are never touched.
inline int RunQtTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
        qputenv(var, home.path().toUtf8());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// Lets events through until `done` holds or `timeoutMs` has passed; true when it holds.
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace brimlow::testing
