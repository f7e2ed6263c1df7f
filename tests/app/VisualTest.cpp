/*
 * Drives the progress window through whole operations on a manual clock, calling its timer handler
 * by hand so that no test waits for real time. Each test starts an operation, advances the clock,
 * ticks, and then looks at the window's widgets. A tick shows the window or refreshes its text
 * only once enough clock time has passed.
 */
#include "app/Visual.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/core/Clock.h"

using namespace brimlow;

namespace visual_test {

class VisualTest : public ::testing::Test {
protected:
    VisualTest() : Override(Time), Visual(&Owner) {}
    // The order of these members matters: the override refers to Time and so must be destroyed
    // before it, and Visual, made with Owner, goes before Owner.
    ManualClock Time;
    ScopedClockOverride Override;
    QWidget Owner;
    TVisual Visual;
};

TEST_F(VisualTest, NeverShownForAnOperationShorterThanHalfASecond) {
    Visual.Start(u"Загрузка", u"Открывается", 0, 3);
    EXPECT_TRUE(Visual.Timer->isActive());
    EXPECT_EQ(Visual.Timer->interval(), 500);
    for (int step = 0; step < 3; ++step) {
        Time.Advance(100);
        EXPECT_TRUE(Visual.NextVisual());
        Visual.TimerTimer();
        EXPECT_FALSE(Visual.isVisible()) << step;
    }
    Time.Advance(199); // 499 ms in all
    Visual.TimerTimer();
    EXPECT_FALSE(Visual.isVisible());
    Visual.Stop();
    EXPECT_FALSE(Visual.Timer->isActive());
    // The steps counted although the window was never shown: three NextVisual calls give 3.
    EXPECT_EQ(Visual.Progress->value(), 3);
}

TEST_F(VisualTest, ShownAfterHalfASecondAndTheTextRefreshedAtMostEveryHalfSecond) {
    Visual.Start(u"Поиск", u"first", 1, 2);
    Time.Advance(500);
    Visual.SetText(u"second");
    EXPECT_EQ(Visual.Label1->text(), QStringLiteral("first")); // only at the next refresh
    Visual.TimerTimer();
    EXPECT_TRUE(Visual.isVisible());
    EXPECT_EQ(Visual.windowTitle(), QString::fromUtf8("Поиск"));
    EXPECT_EQ(Visual.Label1->text(), QStringLiteral("second"));

    Visual.SetText(u"third");
    // The half second counts from the last refresh, at 500 ms: the tick at 999 changes nothing,
    // the one at 1000 does.
    Time.Advance(499);
    Visual.TimerTimer();
    EXPECT_EQ(Visual.Label1->text(), QStringLiteral("second"));
    Time.Advance(1);
    Visual.TimerTimer();
    EXPECT_EQ(Visual.Label1->text(), QStringLiteral("third"));

    // More steps than announced: the bar stays full.
    for (int i = 0; i < 4; ++i) Visual.NextVisual();
    EXPECT_EQ(Visual.Progress->value(), Visual.Progress->maximum());
    Visual.Stop();
    EXPECT_FALSE(Visual.isVisible());
}

TEST_F(VisualTest, StopButtonEndsTheOperation) {
    Visual.Start(u"Сжатие", u"", 1, 100);
    EXPECT_FALSE(Visual.btnStop->isHidden());
    EXPECT_EQ(Visual.height(), 128);
    EXPECT_TRUE(Visual.NextVisual());
    Visual.btnStop->click();
    EXPECT_FALSE(Visual.NextVisual());
    // Asking again does not use up the stop request; it holds until the next Start.
    EXPECT_FALSE(Visual.NextVisual());

    // Started again without bit 0: no Stop button, 25 pixels lower, the stop request forgotten.
    Visual.Start(u"Загрузка", u"", 0, 1);
    EXPECT_TRUE(Visual.btnStop->isHidden());
    EXPECT_EQ(Visual.height(), 103);
    EXPECT_TRUE(Visual.NextVisual());
}

} // namespace visual_test
