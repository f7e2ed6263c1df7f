/*
 * Checks the replaceable clock: a ManualClock put behind Clock() and Now() by a
 * ScopedClockOverride turns sleeps into elapsed time without waiting, and the override ends with
 * its scope.
 */
#include "platform/core/Clock.h"

#include <gtest/gtest.h>

#include "platform/core/DateTime.h"

using namespace brimlow;

TEST(Clock, ManualClockSleepsByAdvancingTime) {
    ManualClock clock(36526.0, 5000);
    ScopedClockOverride scope(clock);
    Clock().Sleep(250);
    Clock().Sleep(0);
    EXPECT_EQ(Clock().TickCountMs(), 5250u);
    // Date-times count days, so 250 ms is added as a fraction of a day.
    EXPECT_DOUBLE_EQ(Clock().NowDateTime(), 36526.0 + 250.0 / MSecsPerDay);
    clock.Advance(MSecsPerDay / 2);
    EXPECT_DOUBLE_EQ(Now(), 36526.5 + 250.0 / MSecsPerDay);
    // Advance moved the time by half a day but does not count as sleep.
    EXPECT_EQ(clock.TotalSlept(), 250u);
    clock.SetNow(1.25);
    EXPECT_EQ(Now(), 1.25);
    // Microsecond sleeps add up to whole milliseconds on the millisecond readings.
    const uint64_t tick = Clock().TickCountMs();
    for (int i = 0; i < 3; ++i) Clock().SleepMicros(400);
    // Rounding each 400 us sleep down by itself would give 0 here.
    EXPECT_EQ(Clock().TickCountMs(), tick + 1) << "1200 us read as 1 ms";
    EXPECT_EQ(clock.TotalSlept(), 251u);
    // 250 ms from before plus 3 * 400 us.
    EXPECT_EQ(clock.TotalSleptMicros(), 251200u);
    EXPECT_DOUBLE_EQ(Now(), 1.25 + 1.2 / MSecsPerDay);
}

TEST(Clock, OverridesNestAndRestore) {
    IClock& system = Clock();
    ManualClock outer, inner;
    {
        ScopedClockOverride a(outer);
        EXPECT_EQ(&Clock(), &outer);
        {
            ScopedClockOverride b(inner);
            EXPECT_EQ(&Clock(), &inner);
        }
        EXPECT_EQ(&Clock(), &outer);
    }
    EXPECT_EQ(&Clock(), &system);
}

TEST(Clock, SystemClockIsMonotonicAndCurrent) {
    SystemClock clock;
    const uint64_t a = clock.TickCountMs();
    const uint64_t b = clock.TickCountMs();
    // Equal readings are fine: both may fall in the same millisecond.
    EXPECT_LE(a, b);
    // Wide bounds catch a wrong day origin or unit without depending on today's date.
    EXPECT_GT(clock.NowDateTime(), EncodeDate(2020, 1, 1));
    EXPECT_LT(clock.NowDateTime(), EncodeDate(2200, 1, 1));
}
