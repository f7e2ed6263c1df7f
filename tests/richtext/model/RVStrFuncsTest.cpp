/*
 * Checks the conversions between numbers and text, including the exact messages of failed ones,
 * and the substring search. Numbers use a point as decimal separator, and errors are reported as
 * EConvertError.
 */
#include "richtext/model/RVStrFuncs.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;
using namespace std::string_literals;

namespace rv_str_funcs_test {

// Returns the message so that a test can compare its text. Only EConvertError is caught; another
// exception leaves the helper and fails the test.
template <typename F>
std::u16string ConvertMessage(F action) {
    try {
        action();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return u"no error";
}

TEST(RVStrFuncs, IntegersToText) {
    EXPECT_EQ(RVIntToStr(INT_MIN), "-2147483648");
    EXPECT_EQ(RVIntToStr(42), "42");
    // The digit count is a minimum: all eight digits of -1 appear although four were asked for.
    EXPECT_EQ(RVIntToHex(-1, 4), "FFFFFFFF");
    EXPECT_EQ(RVIntToHex(10, 40), "A") << "more than 32 digits count as none";
    EXPECT_EQ(RVIntToHex(255, 4), "00FF");
    // 32 is the largest width still honoured, here as 29 zeros and three digits.
    EXPECT_EQ(RVIntToHex(0xABC, 32), std::string(29, '0') + "ABC");
}

TEST(RVStrFuncs, TextToIntegers) {
    EXPECT_EQ(RVStrToInt("-17"), -17);
    EXPECT_EQ(RVStrToInt("$1F"), 31);
    EXPECT_EQ(ConvertMessage([] { RVStrToInt("12x"); }), u"'12x' is not a valid integer value");
    // This is one more than the largest 32-bit integer; it is reported as invalid and does not
    // wrap round.
    EXPECT_EQ(ConvertMessage([] { RVStrToInt("2147483648"); }), u"'2147483648' is not a valid integer value");
    // 8-bit text in the message goes through the system ANSI code page (1251: 0xC0 is А).
    EXPECT_EQ(ConvertMessage([] { RVStrToInt("\xC0"); }), u"'\u0410' is not a valid integer value");
    EXPECT_EQ(RVStrToIntDef("", 5), 5);
    EXPECT_EQ(RVStrToIntDef("7", 5), 7);
}

TEST(RVStrFuncs, FloatsAndText) {
    EXPECT_EQ(RVFloatToStr(1.5L), "1.5");
    EXPECT_EQ(RVFloatToStr(1e20L), "1E20");
    EXPECT_EQ(RVFloatToStr(0.1L), "0.1");
    // Holds only where long double has a wider exponent range than double.
    EXPECT_EQ(RVFloatToStr(1.5e4000L), "1.5E4000") << "beyond the range of a double";
    EXPECT_EQ(RVStrToFloat("2.25"), 2.25L);
    EXPECT_EQ(RVStrToFloat("-1E3"), -1000.0L);
    EXPECT_EQ(ConvertMessage([] { RVStrToFloat("2,5"); }), u"'2,5' is not a valid floating point value");
    EXPECT_EQ(ConvertMessage([] { RVStrToFloat(""); }), u"'' is not a valid floating point value");
}

// Positions count from 1, so 0 is free to mean not found. The s suffix on two of the literals
// keeps the bytes after the embedded NUL, which a plain literal would lose on conversion to
// std::string.
TEST(RVStrFuncs, PosReadsCStrings) {
    struct Case {
        const char* rule;
        std::string sub, s;
        int expected;
    } cases[] = {
        {"found", "b", "abc", 2},
        {"first of several", "ab", "xabab", 2},
        {"absent", "d", "abc", 0},
        {"empty substring is never found", "", "abc", 0},
        {"nothing after a NUL of S is found", "c", "ab\0c"s, 0},
        {"the substring ends at its NUL", "a\0z"s, "xa", 2},
        {"a match may not run past the end", "abc", "ab", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RVPos(c.sub, c.s), c.expected) << c.rule;
}

} // namespace rv_str_funcs_test
