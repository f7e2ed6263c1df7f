/*
 * Checks the text helpers: conversion between UTF-8 and UTF-16, ASCII-only case mapping and
 * comparison, trimming, and number parsing and formatting. Most tests run a table of inputs and
 * expected results and print the case's name or text on failure. The exact comparison is instead
 * checked against the string's own equality over many lengths and offsets. The float parsing test
 * changes the process-wide C locale and puts it back before it ends.
 */
#include "platform/core/String.h"

#include <clocale>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

TEST(Utf, RoundTripsAcrossPlanes) {
    // The characters take 1, 2, 2, 3 and 4 bytes, so each UTF-8 length occurs. The last one lies
    // beyond U+FFFF and needs a surrogate pair, which makes six UTF-16 units for five characters.
    const std::string utf8 = "a\xC3\xA9\xD0\x96\xE2\x82\xAC\xF0\x9F\x8D\xB0"; // a é Ж € 🍰
    const String utf16 = u"a\u00E9\u0416\u20AC\U0001F370";
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
}

TEST(Utf, AsciiRunsAndTheTextAfterThemConvert) {
    struct Case { const char* name; String in; std::string out; };
    const Case cases[] = {
        {"empty", u"", ""},
        {"all ASCII", u"recipe 12", "recipe 12"},
        {"ASCII, then two bytes, then ASCII", u"ab\u00E9cd", "ab\xC3\xA9" "cd"},
        {"the last ASCII unit and the first beyond it", u"\u007F\u0080", "\x7F\xC2\x80"},
        {"a lone surrogate after ASCII", String(u"x") + char16_t(0xD800) + u"y", "x\xEF\xBF\xBDy"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out) << c.name;
}

TEST(Utf, InvalidInputBecomesReplacementCharacter) {
    struct Case { const char* name; std::string in; String out; };
    // Each rejected byte gives its own U+FFFD, not each bad sequence: E2 82 yields two, ED A0 80
    // three and F4 90 80 80 four. Decoding then goes on with the next byte, so the "b" after 80
    // survives.
    const Case cases[] = {
        {"lone continuation byte", "a\x80" "b", u"a\uFFFDb"},
        {"truncated sequence at end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.name;
    EXPECT_EQ(Utf16ToUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Ascii, CaseMappingTouchesOnlyAscii) {
    EXPECT_EQ(AsciiUpperCase(u"abz\u0436"), u"ABZ\u0436");
    // Byte C0 is outside ASCII and must pass through unchanged, whatever letter a code page would
    // see in it.
    EXPECT_EQ(AsciiLowerCase(std::string("AbZ\xC0")), std::string("abz\xC0"));
    // Case is folded before comparing, so c against D gives -1. When one text is a prefix of the
    // other, the longer one is greater.
    EXPECT_EQ(AsciiCompareText(u"abc", u"ABD"), -1);
    EXPECT_EQ(AsciiCompareText(u"abc", u"AB"), 1);
    EXPECT_TRUE(AsciiSameText(std::string("Recipes"), std::string("RECIPES")));
    EXPECT_EQ(CompareStr(u"a", u"b"), -1);
}

// Exact equality of every length around the word sizes the comparison reads (2, 4, 8 and 16 bytes),
// with one unit changed at each place, against the string's own comparison. The texts are cut out of
// longer buffers at odd places, so that no read is aligned and the units past the end differ.
TEST(Ascii, SameCodeUnitsAgreesWithEqualityAtEveryLengthAndPlace) {
    const String base = u"ParentID_ItemType\u00e9\u4e2dSortCode";
    for (size_t n = 0; n <= 20; ++n) {
        // The left text starts after one unit and the right after two, so the two views sit at
        // different offsets. The trailing L and R differ, so a comparison that reads one unit too
        // far fails on equal texts.
        const String left = u"x" + base.substr(0, n) + u"L";
        for (size_t at = 0; at <= n; ++at) {
            // at == n: the same units; otherwise the unit at `at` differs (low byte, high byte).
            for (const char16_t flip : {char16_t(0x0001), char16_t(0x0100)}) {
                String right = u"yz" + base.substr(0, n) + u"R";
                // The index skips the two leading units "yz". Flipping a bit in either half of the
                // unit catches a comparison that looks at only one byte of it.
                if (at < n) right[2 + at] = static_cast<char16_t>(right[2 + at] ^ flip);
                const StringView a = StringView(left).substr(1, n);
                const StringView b = StringView(right).substr(2, n);
                EXPECT_EQ(SameCodeUnits(a, b), String(a) == String(b)) << "length " << n << ", change at " << at;
                // Swapping the arguments also swaps which side has which offset, so neither order
                // can hide a fault.
                EXPECT_EQ(SameCodeUnits(b, a), String(a) == String(b)) << "length " << n << ", change at " << at;
            }
        }
        // The first n units are equal here, so only the length can tell the two apart.
        EXPECT_FALSE(SameCodeUnits(StringView(left).substr(1, n), StringView(base).substr(0, n + 1)))
            << "length " << n << " against one unit more";
    }
    // A view without data and a view of an empty literal both have length 0 and must be equal.
    EXPECT_TRUE(SameCodeUnits(StringView(), StringView(u"")));
}

TEST(Trim, RemovesControlAndBlankCharacters) {
    // Control characters such as \x01 are trimmed like blanks, and so is the space before it.
    EXPECT_EQ(Trim(u" \t\r\nabc \x01"), u"abc");
    EXPECT_EQ(TrimLeft(u"  a "), u"a ");
    EXPECT_EQ(TrimRight(u"  a "), u"  a");
    EXPECT_EQ(Trim(std::string("   ")), "");
}

TEST(StrToInt, StrictParsing) {
    struct Case { const char* text; std::optional<int32_t> value; };
    // A sign may precede a hex prefix, so -$10 is -16, but a sign or prefix without digits is
    // refused. Blanks are not trimmed, unlike in TryStrToFloat. The limits are checked from both
    // sides: -2147483648 fits while 2147483648 does not.
    const Case cases[] = {
        {"0", 0}, {"-12", -12}, {"+7", 7}, {"$FF", 255}, {"0x1f", 31}, {"-$10", -16},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"1a", std::nullopt}, {"$", std::nullopt}, {"0x", std::nullopt}, {"12.5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TryStrToInt(std::string_view(c.text)), c.value) << c.text;
    // The negative range reaches one further than the positive, so the same digits are valid only
    // with the minus sign.
    EXPECT_EQ(TryStrToInt64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(TryStrToInt64(u"9223372036854775808"), std::nullopt);
    EXPECT_EQ(StrToIntDef(u"x", 5), 5);
    try {
        StrToInt(u"1x");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'1x' is not a valid integer value");
    }
}

TEST(FloatText, GeneralFormatWith15Digits) {
    struct Case { double v; const char* text; };
    // Fifteen significant digits are kept and trailing zeros dropped. 123456789012345 still prints
    // in full, while 1e15 would need a sixteenth digit and switches to an exponent; at the small
    // end the switch falls between 0.0001 and 0.00001.
    const Case cases[] = {
        {0, "0"}, {1, "1"}, {-0.5, "-0.5"}, {0.1, "0.1"}, {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1e20, "1E20"},
        {0.0001, "0.0001"}, {0.00001, "1E-5"}, {1.5e-7, "1.5E-7"}, {2.5, "2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStrA(c.v), c.text) << c.text;
    // The fixed format pads to the requested decimals, where the general one would print 2.5.
    EXPECT_EQ(FloatToStrFixed(2.5, 2), "2.50");
}

TEST(FloatText, ParsingIgnoresTheCLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = old ? old : "C";
    // A comma locale may be missing on the machine; the test still checks the "C" case then.
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(TryStrToFloat(u" 1.25 "), 1.25);
    EXPECT_EQ(TryStrToFloat(u"-3e2"), -300.0);
    // A comma is a decimal separator only when the caller passes it. The next line expects a
    // refusal even if the comma locale is active.
    EXPECT_EQ(TryStrToFloat(u"1,5", u','), 1.5);
    EXPECT_EQ(TryStrToFloat(u"1,5"), std::nullopt);
    EXPECT_EQ(TryStrToFloat(u"."), std::nullopt);
    EXPECT_EQ(TryStrToFloat(u"1e"), std::nullopt);
    // A value too large for a double counts as a failed parse, not as infinity.
    EXPECT_EQ(TryStrToFloat(u"1e999"), std::nullopt);
    EXPECT_EQ(FloatToStrA(0.5), "0.5");
    EXPECT_EQ(FloatToStrFixed(0.25, 2), "0.25");
    // The locale belongs to the whole process, so leaving it changed could affect tests that run
    // later.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_THROW(StrToFloat(u"abc"), EConvertError);
}
