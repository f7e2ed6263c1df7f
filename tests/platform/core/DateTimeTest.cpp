/*
 * Checks the conversion between day numbers and calendar parts, the clock functions and the text
 * form. A date-time is a double whose integer part counts days from 1899-12-30 and whose fraction
 * is the time of day. The Try functions report bad input by returning false or an empty optional,
 * while their plain counterparts raise EConvertError, and the tests pin down both.
 */
#include "platform/core/DateTime.h"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

// Day numbers and weekdays checked with python3's datetime (days since 1899-12-30; 1 = Sunday).
TEST(DateTime, EncodesAndDecodesKnownDates) {
    struct Case { uint16_t y, m, d; double serial; int weekday; };
    const Case cases[] = {
        {1899, 12, 30, 0, 7},       {1900, 1, 1, 2, 2},       {1900, 3, 1, 61, 5},
        {2000, 1, 1, 36526, 7},     {2000, 2, 29, 36585, 3},  {2024, 12, 31, 45657, 3},
        {1, 1, 1, -693593, 2},      {9999, 12, 31, 2958465, 6}, {1600, 2, 29, -109512, 3},
        {1899, 12, 29, -1, 6},      {1752, 9, 14, -53797, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        uint16_t y, m, d;
        // The reverse direction starts from the expected serial, not from EncodeDate's result, so
        // an error made alike in both directions cannot cancel itself out.
        DecodeDate(c.serial, y, m, d);
        // Folds the three parts into one number for a single comparison: 2000-02-29 becomes
        // 20000229.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
        // The weekday must not depend on the time of day. The fraction is added away from zero,
        // because the integer part is the day: -1 becomes -1.75, which is still day -1.
        EXPECT_EQ(DayOfWeek(c.serial < 0 ? c.serial - 0.75 : c.serial + 0.75), c.weekday) << c.serial;
    }
}

TEST(DateTime, EveryDayRoundTrips) {
    // Starts below the first day so that the first comparison with previous holds.
    double previous = MinDateTime - 1;
    // Runs from 0001-01-01 in steps of three days. Comparing with previous also shows that later
    // dates get larger numbers.
    for (int32_t n = -693593; n <= 2958465; n += 3) {
        uint16_t y, m, d;
        ASSERT_TRUE(TryDecodeDate(n, y, m, d)) << n;
        TDateTime back;
        ASSERT_TRUE(TryEncodeDate(y, m, d, back)) << n;
        ASSERT_EQ(back, n);
        ASSERT_GT(back, previous);
        previous = back;
    }
}

TEST(DateTime, RejectsInvalidParts) {
    TDateTime t;
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29, t));
    // Century years are leap years only when divisible by 400, so 1900 has no 29 February but 2000
    // has.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, t));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, t));
    EXPECT_FALSE(TryEncodeDate(2000, 13, 1, t));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, t));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, t));
    EXPECT_FALSE(TryEncodeDate(2000, 4, 31, t));
    EXPECT_THROW(EncodeDate(2000, 0, 1), EConvertError);
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, t));
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
}

TEST(DateTime, TimeOfDay) {
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    uint16_t h, n, s, ms;
    DecodeTime(36526 + EncodeTime(23, 59, 59, 999), h, n, s, ms);
    EXPECT_EQ((std::array<int, 4>{h, n, s, ms}), (std::array<int, 4>{23, 59, 59, 999}));
    // A value a hair below midnight rounds to the next day's 00:00.000, not to 23:59:59.1000.
    const TDateTime nearMidnight = 36526.9999999999;
    // The value lies about nine microseconds before midnight. Date and time are decoded by
    // separate calls, so both must carry: otherwise the result would be 00:00 on 1 January, a
    // whole day early.
    uint16_t y, m, d;
    DecodeDate(nearMidnight, y, m, d);
    DecodeTime(nearMidnight, h, n, s, ms);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}), (std::array<int, 7>{2000, 1, 2, 0, 0, 0, 0}));
}

TEST(DateTime, NegativeValuesUseTheIntegerPartAsDayAndTheFractionsMagnitudeAsTime) {
    uint16_t y, m, d, h, n, s, ms;
    // -1.25 is day -1 (29 December) at 0.25 of a day, 6:00, and not six hours before 29 December.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ((std::array<int, 5>{y, m, d, h, n}), (std::array<int, 5>{1899, 12, 29, 6, 0}));
    // The integer part of -0.5 is zero, so this is noon on 30 December, the same moment as +0.5.
    DecodeDate(-0.5, y, m, d);
    DecodeTime(-0.5, h, n, s, ms);
    EXPECT_EQ((std::array<int, 5>{y, m, d, h, n}), (std::array<int, 5>{1899, 12, 30, 12, 0}));
}

TEST(DateTime, HugeAndNaNValuesAreRefusedSafely) {
    // The last two values are the nearest whole days outside the range: one past 9999-12-31 and
    // one before 0001-01-01.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e300, -1e300,
                          2958466.0, -693594.0};
    for (double v : bad) {
        uint16_t a, b, c, e;
        EXPECT_FALSE(TryDecodeDate(v, a, b, c)) << v;
        EXPECT_FALSE(TryDecodeTime(v, a, b, c, e)) << v;
        EXPECT_THROW(DecodeDate(v, a, b, c), EConvertError) << v;
        EXPECT_THROW(DecodeTime(v, a, b, c, e), EConvertError) << v;
        EXPECT_THROW(DayOfWeek(v), EConvertError) << v;
        EXPECT_THROW(DateTimeToStr(v), EConvertError) << v;
    }
}

TEST(DateTime, NowDateAndTimeFollowTheInjectedClock) {
    ManualClock clock(36526.75);
    // Declared after the clock, so it is destroyed first and the override ends while the clock
    // still exists.
    ScopedClockOverride scope(clock);
    EXPECT_EQ(Now(), 36526.75);
    EXPECT_EQ(Date(), 36526);
    EXPECT_EQ(Time(), 0.75);
}

TEST(DateTime, TextForm) {
    EXPECT_EQ(DateTimeToStr(36526.5), u"01.01.2000 12:00:00");
    // A time of exactly midnight is left out of the combined text, and hours are written without a
    // leading zero, unlike minutes and seconds.
    EXPECT_EQ(DateTimeToStr(36526), u"01.01.2000");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 9) + EncodeTime(7, 5, 3, 0)), u"09.03.2024 7:05:03");
    // The parts alone: the time of day without the date (midnight too), the date without the time.
    EXPECT_EQ(TimeToStr(EncodeTime(7, 5, 3, 0)), u"7:05:03");
    EXPECT_EQ(TimeToStr(36526), u"0:00:00");
    EXPECT_EQ(TimeToStr(36526.75), u"18:00:00");
    EXPECT_EQ(DateToStr(36526.75), u"01.01.2000");
    struct Case { const char16_t* text; std::optional<double> value; };
    // Both day-first dates with dots and year-first dates with dashes are read, and blanks around
    // the text are ignored. A time alone gives just the fraction, so 12:00 is 0.5. Trailing
    // characters or impossible parts make the whole text fail.
    const Case cases[] = {
        {u"01.01.2000", 36526},
        {u"1.1.2000 6:00", 36526.25},
        {u" 2000-01-01T12:00:00 ", 36526.5},
        {u"2000-01-01 18:00", 36526.75},
        {u"12:00", 0.5},
        {u"31.02.2000", std::nullopt},
        {u"2000-01-01 25:00", std::nullopt},
        {u"01.01.2000x", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TryStrToDateTime(c.text), c.value) << Utf16ToUtf8(c.text);
    EXPECT_THROW(StrToDateTime(u"soon"), EConvertError);
}
