/*
 * Checks the conversions between TDateTime, a double counting days with the time as its fraction,
 * and a pair of integers: a day number and the milliseconds of the day. Other tests cover two
 * families of text readers, and the writers. The readers return a bool and pass the value back
 * through a reference, which a refusal must leave alone. They differ on impossible dates: the
 * strict parsers raise EConvertError, the system-text readers return false.
 */
#include "dbengine/storage/ABSDateTime.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

using namespace brimlow;

// Day numbers from python3's date.toordinal(), which also counts 0001-01-01 as day 1.
TEST(ABSDateTime, DayNumbersAndMilliseconds) {
    // The two scales lie 693594 days apart: 36526 + 693594 = 730120.
    EXPECT_EQ(TDateTimeToABSDate(36526.0), 730120); // 2000-01-01
    EXPECT_EQ(ABSDateToTDateTime(730120), 36526.0);
    EXPECT_EQ(ABSDateToTDateTime(1), EncodeDate(1, 1, 1));
    EXPECT_EQ(TDateTimeToABSDate(EncodeDate(2024, 2, 3)), 738919);
    // -1.5 becomes -1 and gives 693594 - 1 = 693593; rounding down would give 693592.
    EXPECT_EQ(TDateTimeToABSDate(-1.5), 693593) << "truncation toward zero";
    EXPECT_EQ(TDateTimeToABSTime(0.5), 43200000);
    EXPECT_EQ(TDateTimeToABSTime(-0.25), -21600000);
    // 0.99999999999 of 86400000 ms is about 86399999.999, which rounds up to the full day. Reading
    // that count back gives 0.0, not 1.0, so the extra day is dropped.
    EXPECT_EQ(TDateTimeToABSTime(0.99999999999), 86400000) << "rounding may reach a whole day";
    EXPECT_EQ(ABSTimeToTDateTime(86400000), 0.0);
    EXPECT_EQ(ABSTimeToTDateTime(21600000), 0.25);
    EXPECT_EQ(ABSDateTimeToTDateTime({730120, 43200000}), 36526.5);
    EXPECT_EQ(TDateTimeToABSDateTime(36526.75), (TABSDateTime{730120, 64800000}));
    // The sum 3000693594 does not fit a signed 32-bit integer and wraps to 3000693594 - 4294967296
    // = -1294273702 without raising.
    EXPECT_EQ(TDateTimeToABSDate(3e9), static_cast<int32_t>(uint32_t(3000000000u + 693594u))) << "low 32 bits";
}

TEST(ABSDateTime, ValuesWithoutAnIntegerFormRaise) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(TDateTimeToABSDate(nan), EConvertError);
    EXPECT_THROW(TDateTimeToABSDate(1e300), EConvertError);
    EXPECT_THROW(TDateTimeToABSTime(nan), EConvertError);
    EXPECT_THROW(TDateTimeToABSTime(std::numeric_limits<double>::infinity()), EConvertError);
    EXPECT_TRUE(std::isfinite(ABSDateToTDateTime(ABSNoDate)));
}

TEST(ABSDateTime, StrictParsers) {
    struct Case { const char* text; bool (*parse)(std::string_view, TDateTime&); bool ok; TDateTime value; };
    auto date = [](uint16_t y, uint16_t m, uint16_t d) { return EncodeDate(y, m, d); };
    const Case cases[] = {
        {"2024-01-02", ABSTryParseDate, true, date(2024, 1, 2)},
        {"2024/01/02", ABSTryParseDate, true, date(2024, 1, 2)},
        {"2024.01.02", ABSTryParseDate, true, date(2024, 1, 2)},
        {"2024-01-02 ", ABSTryParseDate, true, date(2024, 1, 2)},
        {"2024-01-02  ", ABSTryParseDate, false, 0},
        {"2024-1-02", ABSTryParseDate, false, 0},
        {"20240102", ABSTryParseDate, false, 0},
        {"2024-01-02 10:00:00", ABSTryParseDate, false, 0},
        {"", ABSTryParseDate, false, 0},
        {"10:20:30", ABSTryParseTime, true, EncodeTime(10, 20, 30, 0)},
        {"10:20", ABSTryParseTime, false, 0},
        {"2024-01-02 10:00:00", ABSTryParseTimestamp, true, date(2024, 1, 2) + 10.0 / 24},
        {"2024-01-02", ABSTryParseTimestamp, false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -7, so finding it unchanged shows that a refused text wrote nothing.
        TDateTime v = -7;
        EXPECT_EQ(c.parse(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
    }
    TDateTime v;
    EXPECT_TRUE(ABSTryParseDate(StringView(u"2024-01-02"), v));
    // Shape and value are judged apart: a text of the wrong shape returns false, one of the right
    // shape with an impossible day or hour raises.
    EXPECT_THROW((void)ABSTryParseDate("2024-02-30", v), EConvertError) << "well formed, impossible";
    EXPECT_THROW((void)ABSTryParseTime("24:00:00", v), EConvertError);
}

TEST(ABSDateTime, SystemTextForms) {
    const TDateTime d = EncodeDate(2024, 1, 2);
    EXPECT_EQ(ABSDateToText(d), u"02.01.2024");
    EXPECT_EQ(ABSTimeToText(EncodeTime(9, 5, 7, 0)), u"9:05:07");
    EXPECT_EQ(ABSDateTimeToText(d + 0.5), u"02.01.2024 12:00:00");
    // At midnight the time part is left out, so the reader below has to accept a date alone.
    EXPECT_EQ(ABSDateTimeToText(d), u"02.01.2024");

    struct Case { const char16_t* text; bool (*read)(StringView, TDateTime&); bool ok; TDateTime value; };
    // For ABSTryTextToDateTime either half may stand alone: a lone date means midnight, and a lone
    // 12:00:00 gives 0.5, day zero plus half a day.
    const Case cases[] = {
        {u"02.01.2024", ABSTryTextToDate, true, d},
        {u" 2.1.2024 ", ABSTryTextToDate, true, d},
        {u"2024-01-02", ABSTryTextToDate, false, 0},
        {u"31.02.2024", ABSTryTextToDate, false, 0},
        {u"02.01.2024x", ABSTryTextToDate, false, 0},
        {u"10:00", ABSTryTextToTime, true, 10.0 / 24},
        {u"10:00:30", ABSTryTextToTime, true, EncodeTime(10, 0, 30, 0)},
        {u"10", ABSTryTextToTime, false, 0},
        {u"02.01.2024 12:00", ABSTryTextToDateTime, true, d + 0.5},
        {u"02.01.2024", ABSTryTextToDateTime, true, d},
        {u"12:00:00", ABSTryTextToDateTime, true, 0.5},
        {u"2024-01-02 12:00", ABSTryTextToDateTime, false, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -7;
        EXPECT_EQ(c.read(c.text, v), c.ok) << Utf16ToUtf8(c.text);
        EXPECT_EQ(v, c.ok ? c.value : -7) << Utf16ToUtf8(c.text);
    }
}
