// Date format strings and decimal rounding: the rules' cases by hand, then seeded random dates and
// values against python3's datetime and decimal modules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/query/ABSDateFormat.h"
#include "dbengine/query/ABSDecimalRounding.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace date_format_test {

using D = TDateFormatType;
using M = TDecimalRoundingMode;

// Runs a python3 script and returns what it printed ("" when it failed).
std::string RunPython(const std::string& script) {
    // The folder with the script is removed on return, after pclose has waited for the interpreter
    // to end.
    testing::TempDir dir;
    const std::string path = Utf16ToUtf8(dir.File("script.py"));
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    std::string out;
    if (FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        // A script that breaks off with an error may have printed some lines already. They are
        // dropped, so callers only have to test for an empty result.
        if (pclose(p) != 0) out.clear();
    }
    return out;
}

// Reduces the tokens to their types, so that a wrong split shows apart from wrong texts.
std::vector<D> Kinds(const TDateFormater& f) {
    std::vector<D> kinds;
    for (const TDateFormatToken& t : f.Tokens()) kinds.push_back(t.TokenType);
    return kinds;
}

// Year 0 stands for a time without a date, on the zero day. Before the zero day the time is
// subtracted, because the fraction counts as a positive time of day there too: day -2 at 06:00 is
// -2 - 0.25 = -2.25, not -1.75.
TDateTime At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
    const TDateTime date = y ? EncodeDate(y, mo, d) : 0.0, time = EncodeTime(h, mi, s, 0);
    return date < 0 ? date - time : date + time;
}

TEST(ABSDateFormat, FormatsCutIntoTokens) {
    struct Case { const char16_t* format; std::vector<D> kinds; std::vector<String> texts; };
    const Case cases[] = {
        // Names are matched longest first and without case; other characters are literal text.
        {u"YYYY-MM-DD", {D::dfYYYY, D::dfText, D::dfMM, D::dfText, D::dfDD}, {u"YYYY", u"-", u"MM", u"-", u"DD"}},
        {u"dd.mm.yyyy", {D::dfDD, D::dfText, D::dfMM, D::dfText, D::dfYYYY}, {u"dd", u".", u"mm", u".", u"yyyy"}},
        {u"'Year' YYYY", {D::dfText, D::dfText, D::dfYYYY}, {u"Year", u" ", u"YYYY"}},
        {u"YYY", {D::dfYY, D::dfText}, {u"YY", u"Y"}},
        {u"MONTH MON HH24 HH", {D::dfMONTH, D::dfText, D::dfMON, D::dfText, D::dfHH24, D::dfText, D::dfHH},
         {u"MONTH", u" ", u"MON", u" ", u"HH24", u" ", u"HH"}},
        // The other quote kind inside quotes is text; an unterminated quote runs to the end.
        {u"\"it's\"D'x", {D::dfText, D::dfD, D::dfText}, {u"it's", u"D", u"x"}},
        {u"''", {D::dfText}, {u""}},
    };
    for (const Case& c : cases) {
        TDateFormater f(c.format);
        EXPECT_EQ(Kinds(f), c.kinds) << Utf16ToUtf8(c.format);
        std::vector<String> texts;
        for (const TDateFormatToken& t : f.Tokens()) texts.push_back(t.Text);
        EXPECT_EQ(texts, c.texts) << Utf16ToUtf8(c.format);
    }
    // Pins the whole listing: numbers from 1, the type's name, the text in quotes and a line break
    // of two characters after each token, the last one included.
    EXPECT_EQ(TDateFormater(u"YY-'x'").DebugGetTotenList(), u"1 <dfYY> = 'YY'\r\n2 <dfText> = '-'\r\n3 <dfText> = 'x'\r\n");
}

TEST(ABSDateFormat, TypesAndSizes) {
    EXPECT_EQ(TDateFormater(u"YYYY").GetDataType(), TABSAdvancedFieldType::aftDate);
    EXPECT_EQ(TDateFormater(u"HH24").GetDataType(), TABSAdvancedFieldType::aftTime);
    EXPECT_EQ(TDateFormater(u"YYYYHH24").GetDataType(), TABSAdvancedFieldType::aftDateTime);
    // A format with literal text alone names neither a date nor a time part, and gets the combined
    // type.
    EXPECT_EQ(TDateFormater(u"'text'").GetDataType(), TABSAdvancedFieldType::aftDateTime);
    EXPECT_EQ(TDateFormater(u"DY").GetStringMaxSize(), 3);
    // The sizes add up for the longest month name, September: 2 + 1 + 9 + 1 + 4 = 17.
    EXPECT_EQ(TDateFormater(u"DD MONTH YYYY").GetStringMaxSize(), 17);
    EXPECT_EQ(TDateFormater(u"RM DAY AMPM").GetStringMaxSize(), 4 + 1 + 12 + 1 + 2);
}

TEST(ABSDateFormat, WritesAndReadsTheRulesCases) {
    // Noon is hour 0 of the afternoon, and reads back as noon.
    TDateFormater twelve(u"HH12:NN AMPM");
    // The hour is written modulo 12 with two digits, so 12:30 gives 00 and not 12.
    EXPECT_EQ(twelve.ToString(At(0, 0, 0, 12, 30)), u"00:30 PM");
    EXPECT_EQ(twelve.ToDate(u"00:30 PM"), At(0, 0, 0, 12, 30));
    // 12 with AM is midnight, with PM noon.
    EXPECT_EQ(twelve.ToDate(u"12:05 AM"), At(0, 0, 0, 0, 5));
    EXPECT_EQ(twelve.ToDate(u"12:05 pm"), At(0, 0, 0, 12, 5));
    // Format elements of one letter also read the hour; 7 with PM gives 7 + 12 = 19.
    EXPECT_EQ(TDateFormater(u"H:NN AMPM").ToDate(u"7:15 PM"), At(0, 0, 0, 19, 15));
    EXPECT_EQ(TDateFormater(u"H12 AMPM").ToDate(u"11 AM"), At(0, 0, 0, 11));
    try {
        (void)twelve.ToDate(u"10:20 XM");
        ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
        // An unknown half-day mark raises the engine's own exception with a code, unlike the
        // malformed input at the end of this test, which raises EConvertError.
        EXPECT_EQ(e.NativeError(), 30129);
    }
    TDateFormater yy(u"YY-MM-DD");
    // The border for years of two digits lies between 29 and 30: 29 is read as 2029 and 30 as
    // 1930.
    EXPECT_EQ(yy.ToDate(u"29-01-02"), At(2029, 1, 2));
    EXPECT_EQ(yy.ToDate(u"30-01-02"), At(1930, 1, 2));
    // A quarter stands for its first month: quarter 2 gives (2 - 1) * 3 + 1 = 4, April.
    EXPECT_EQ(TDateFormater(u"Q/DD/YYYY").ToDate(u"2/15/2001"), At(2001, 4, 15));
    // Without a day, or with month 00, the date part is the zero day.
    EXPECT_EQ(TDateFormater(u"Q/YYYY").ToDate(u"2/2001"), 0.0);
    EXPECT_EQ(TDateFormater(u"YYYY-MM-DD").ToDate(u"2001-00-05"), 0.0);
    EXPECT_EQ(TDateFormater(u"HH24:NN").ToDate(u"10:20"), At(0, 0, 0, 10, 20));
    // Month names (either case) and Roman month numbers.
    EXPECT_EQ(TDateFormater(u"DD MONTH YYYY").ToDate(u"03 february 2024"), At(2024, 2, 3));
    EXPECT_EQ(TDateFormater(u"DD-MON-YYYY").ToDate(u"03-DEC-2024"), At(2024, 12, 3));
    EXPECT_EQ(TDateFormater(u"DD.RM.YYYY").ToDate(u"03.VIII.2024"), At(2024, 8, 3));
    EXPECT_EQ(TDateFormater(u"DD MONTH YYYY RM").ToString(At(2024, 9, 3)), u"03 September 2024 IX");
    // DDD is the short day name and DY the day of the year, which is 366 because 2024 is a leap
    // year. DW counts from Monday as 1, so Tuesday is 2.
    EXPECT_EQ(TDateFormater(u"DDD DAY DW DY").ToString(At(2024, 12, 31)), u"Tue Tuesday 2 366");
    // Malformed numbers and impossible dates are conversion errors.
    EXPECT_THROW((void)TDateFormater(u"YYYY-MM-DD").ToDate(u"20x1-01-01"), EConvertError);
    EXPECT_THROW((void)TDateFormater(u"YYYY-MM-DD").ToDate(u"2001-02-30"), EConvertError);
    // Empty input is an error, not the zero day that an incomplete date gives above.
    EXPECT_THROW((void)TDateFormater(u"YYYY-MM-DD").ToDate(u""), EConvertError);
    EXPECT_THROW((void)TDateFormater(u"MON").ToDate(u"Foo"), EConvertError);
}

TEST(ABSDateFormat, WritesSeededDatesAsPythonDoesAndReadsThemBack) {
    // The fixed seed makes each run test the same 400 moments. The range of seconds covers the
    // years 1 to 9999 exactly. The script writes h % 12 to follow the rule that noon is hour 00.
    const std::string out = RunPython(R"(
import datetime, random
random.seed(19)
base = datetime.datetime(1, 1, 1)
for _ in range(400):
    t = base + datetime.timedelta(seconds=random.randrange(0, 315537897600))
    y, mo, d, h, mi, s = t.year, t.month, t.day, t.hour, t.minute, t.second
    a = '%04d-%02d-%02d %02d:%02d:%02d' % (y, mo, d, h, mi, s)
    b = '%d/%d/%04d %02d:%02d:%02d %s' % (mo, d, y, h % 12, mi, s, 'PM' if h >= 12 else 'AM')
    c = '%02d.%02d.%02d Q%d %d %d' % (d, mo, y % 100, (mo - 1) // 3 + 1, t.timetuple().tm_yday, t.isoweekday())
    print(y, mo, d, h, mi, s, a, b, c, sep='|')
)");
    ASSERT_FALSE(out.empty()) << "python3 failed";
    // In the third format the quoted Q is literal text and the second Q is the quarter, so a date
    // in May gives "Q2".
    TDateFormater a(u"YYYY-MM-DD HH24:NN:SS"), b(u"M/D/YYYY HH12:NN:SS AMPM"), c(u"DD.MM.YY 'Q'Q DY DW");
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
        // Six numbers for the moment and the three texts expected for it.
        ASSERT_EQ(f.size(), 9u) << line;
        const TDateTime dt = At(static_cast<uint16_t>(std::stoi(f[0])), static_cast<uint16_t>(std::stoi(f[1])),
                                static_cast<uint16_t>(std::stoi(f[2])), static_cast<uint16_t>(std::stoi(f[3])),
                                static_cast<uint16_t>(std::stoi(f[4])), static_cast<uint16_t>(std::stoi(f[5])));
        EXPECT_EQ(Utf16ToUtf8(a.ToString(dt)), f[6]);
        EXPECT_EQ(Utf16ToUtf8(b.ToString(dt)), f[7]);
        // This format is only written and not read back, as its two-digit year does not tell the
        // century.
        EXPECT_EQ(Utf16ToUtf8(c.ToString(dt)), f[8]);
        // Whole seconds read back exactly (compared in milliseconds, the unit of the time part).
        EXPECT_EQ(std::llround(a.ToDate(Utf8ToUtf16(f[6])) * 86400000.0), std::llround(dt * 86400000.0)) << f[6];
        EXPECT_EQ(std::llround(b.ToDate(Utf8ToUtf16(f[7])) * 86400000.0), std::llround(dt * 86400000.0)) << f[7];
        ++count;
    }
    // Catches output that stops early, which the loop alone would accept.
    EXPECT_EQ(count, 400);
}

TEST(ABSDecimalRounding, RulesCases) {
    EXPECT_EQ(DecimalRoundDouble(2.5, 0, M::HalfEven), 2.0);
    EXPECT_EQ(DecimalRoundDouble(3.5, 0, M::HalfEven), 4.0);
    // The half modes go by magnitude: HalfUp takes -2.5 away from zero to -3, and HalfDown takes
    // it towards zero to -2.
    EXPECT_EQ(DecimalRoundDouble(-2.5, 0, M::HalfUp), -3.0);
    EXPECT_EQ(DecimalRoundDouble(-2.5, 0, M::HalfDown), -2.0);
    // Negative digits round to the left of the decimal point: 1234 is 12.34 hundreds, which
    // becomes 12 and then 1200.
    EXPECT_EQ(DecimalRoundDouble(1234, -2, M::HalfEven), 1200.0);
    EXPECT_EQ(DecimalRoundDouble(2.567, 2, M::RndDown), 2.56);
    // A value written as a tie but stored a hair below it still rounds as the tie.
    EXPECT_EQ(DecimalRoundDouble(2.675, 2, M::HalfUp), 2.68);
    EXPECT_EQ(DecimalRoundDouble(2.675, 2, M::None), 2.675);
    // NaN is not equal to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(DecimalRoundDouble(std::nan(""), 2, M::HalfEven)));
    EXPECT_EQ(DecimalRoundDouble(INFINITY, 2, M::HalfEven), INFINITY);
    // Digits beyond 308 are clamped; a scaled value of 2^63 or more comes back unchanged.
    EXPECT_EQ(DecimalRoundDouble(1.5, 100000, M::HalfEven), 1.5);
    EXPECT_EQ(DecimalRoundDouble(1.5, -100000, M::HalfEven), 0.0);
    EXPECT_EQ(DecimalRoundDouble(1e19, 0, M::HalfEven), 1e19);
    // Scaled by 20 digits the value is 1.25e19, above 2^63 (about 9.22e18), so it is returned as
    // it is.
    EXPECT_EQ(DecimalRoundDouble(0.125, 20, M::RndUp), 0.125);
    EXPECT_STREQ(DecimalRoundingModeName(M::RndPos), "RndPos");
}

TEST(ABSDecimalRounding, EveryModeMatchesPythonsDecimalModule) {
    // The values are integers divided by a power of two up to 64, which a double holds exactly, so
    // ties such as 2.5 are true ties. The second and third modes depend on the sign because their
    // ties go to the larger or the smaller number: -2.5 gives -2 in the second and -3 in the
    // third.
    const std::string out = RunPython(R"(
import random
from decimal import Decimal, getcontext, ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_HALF_DOWN, ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN, ROUND_UP
getcontext().prec = 60
random.seed(7)
for _ in range(600):
    v = random.randint(-2000000, 2000000) / 2 ** random.randint(0, 6)
    d = random.randint(-3, 4)
    q = Decimal(1).scaleb(-d)
    x = Decimal(v)
    modes = [ROUND_HALF_EVEN, ROUND_HALF_UP if v >= 0 else ROUND_HALF_DOWN, ROUND_HALF_DOWN if v >= 0 else ROUND_HALF_UP,
             ROUND_HALF_DOWN, ROUND_HALF_UP, ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN, ROUND_UP]
    print(repr(v), d, ' '.join(repr(float(x.quantize(q, rounding=m))) for m in modes))
)");
    ASSERT_FALSE(out.empty()) << "python3 failed";
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string valueText;
        int digits = 0;
        f >> valueText >> digits;
        const double value = std::stod(valueText);
        // The numbers 1 to 9 must follow the order of the script's list, as each expected value is
        // matched to its mode by position alone.
        for (int mode = 1; mode <= 9; ++mode) {
            std::string expectedText;
            f >> expectedText;
            // Compared with a tolerance of a few units in the last place, because a result such as
            // 0.07 has no exact double.
            EXPECT_DOUBLE_EQ(DecimalRoundDouble(value, digits, static_cast<M>(mode)), std::stod(expectedText))
                << valueText << " digits " << digits << " mode " << DecimalRoundingModeName(static_cast<M>(mode));
        }
        ++count;
    }
    EXPECT_EQ(count, 600);
}

} // namespace
} // namespace brimlow
