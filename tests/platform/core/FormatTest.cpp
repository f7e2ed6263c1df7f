/*
 * Pins down the formatting language: which text each specifier yields, and which calls must raise.
 * The first table compares results for integers, strings, floats and variants, and the second
 * lists formats that do not fit their arguments. Arguments are taken from left to right unless an
 * index moves the place, and a star takes its number from the same list. Bad specifiers and
 * missing arguments raise the same exception type and are told apart by their message, which
 * quotes the whole format.
 */
#include "platform/core/Format.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"

using namespace brimlow;

TEST(Format, ConversionsWidthsAndPrecision) {
    struct Case { const char* rule; String got; String want; };
    // Every Format call runs while this table is being built, so one that throws ends the test
    // before any row is compared. For %e the precision counts significant digits: %.3e turns
    // -0.000123456 into -1.23E-004, and 9.96 at two digits carries over to 1.0E+001. Its exponent
    // has at least three digits, while %g writes the shortest one, as in 1E20. With %.3g, 1234.5
    // has more integer digits than the precision allows and so becomes 1.23E3. Fixed output rounds
    // halves away from zero: 0.125 gives 0.13 and -2.25 gives -2.3.
    const Case cases[] = {
        {"plain decimal", Format(u"%d", 42), u"42"},
        {"width pads left", Format(u"[%5d]", 42), u"[   42]"},
        {"minus pads right", Format(u"[%-5d]", 42), u"[42   ]"},
        {"precision zero-pads after the sign", Format(u"%.5d", -12), u"-00012"},
        {"width and precision", Format(u"[%5.3d]", 7), u"[  007]"},
        {"no zero flag: 05 is a width", Format(u"[%05d]", 7), u"[    7]"},
        {"64-bit decimal", Format(u"%d", int64_t(-9223372036854775807LL - 1)), u"-9223372036854775808"},
        {"u of negative 32-bit", Format(u"%u", -1), u"4294967295"},
        {"u of negative 64-bit", Format(u"%u", int64_t(-1)), u"18446744073709551615"},
        {"unsigned 64-bit", Format(u"%d", uint64_t(18446744073709551615ULL)), u"18446744073709551615"},
        {"hex is upper case", Format(u"%x", 255), u"FF"},
        {"hex precision", Format(u"%.4x", 255), u"00FF"},
        {"hex of negative 32-bit", Format(u"%x", -1), u"FFFFFFFF"},
        {"RTF level byte", Format(u"\\'%.2x", 10), u"\\'0A"},
        {"string", Format(u"%s", u"abc"), u"abc"},
        {"string width", Format(u"[%5s]", String(u"abc")), u"[  abc]"},
        {"string minus", Format(u"[%-5s]", StringView(u"abc")), u"[abc  ]"},
        {"string precision truncates", Format(u"%.2s", u"abc"), u"ab"},
        {"8-bit string and char", Format(u"%s%s%s", AnsiString("ab"), 'c', u'd'), u"abcd"},
        {"null C string is empty", Format(u"[%s]", static_cast<const char*>(nullptr)), u"[]"},
        {"percent", Format(u"100%%"), u"100%"},
        {"index reorders", Format(u"%1:s-%0:s-%1:s", u"a", u"b"), u"b-a-b"},
        {"after an index the next argument follows it", Format(u"%1:s %s", u"a", u"b", u"c"), u"b c"},
        {"star width", Format(u"[%*d]", 5, 42), u"[   42]"},
        {"star width and minus", Format(u"[%-*d]", 4, 7), u"[7   ]"},
        {"star precision", Format(u"%.*d", 3, 7), u"007"},
        {"upper-case type letters", Format(u"%D %S", 1, u"x"), u"1 x"},
        {"fixed default two decimals", Format(u"%f", 1.5), u"1.50"},
        {"fixed rounds decimal halves up", Format(u"%.2f", 0.125), u"0.13"},
        {"fixed no decimals", Format(u"%.0f", 2.5), u"3"},
        {"fixed negative", Format(u"%.1f", -2.25), u"-2.3"},
        {"fixed value rounding to zero has no sign", Format(u"%.1f", -0.04), u"0.0"},
        {"fixed long double", Format(u"%.3f", 1.0625L), u"1.063"},
        {"scientific default 15 digits", Format(u"%e", 1500.0), u"1.50000000000000E+003"},
        {"scientific precision", Format(u"%.3e", -0.000123456), u"-1.23E-004"},
        {"scientific zero", Format(u"%.2e", 0.0), u"0.0E+000"},
        {"scientific carry", Format(u"%.2e", 9.96), u"1.0E+001"},
        {"general", Format(u"%g", 1.5), u"1.5"},
        {"general large", Format(u"%g", 1e20), u"1E20"},
        {"general small", Format(u"%g", 0.00001), u"1E-5"},
        {"general 0.0001 is fixed", Format(u"%g", 0.0001), u"0.0001"},
        {"general integer", Format(u"%g", 123456.0), u"123456"},
        {"general precision", Format(u"%.3g", 1234.5), u"1.23E3"},
        {"number groups", Format(u"%n", 1234567.891), u"1,234,567.89"},
        {"number carry into a new group", Format(u"%.0n", 999.5), u"1,000"},
        {"number negative", Format(u"%.1n", -1234.0), u"-1,234.0"},
        {"float width", Format(u"[%8.2f]", 3.14159), u"[    3.14]"},
        {"NaN", Format(u"%f", std::numeric_limits<double>::quiet_NaN()), u"NAN"},
        {"minus infinity", Format(u"%e", -std::numeric_limits<double>::infinity()), u"-INF"},
        {"variant arguments", Format(u"%d %s %.1f", Variant(5), Variant(u"x"), Variant(2.25)), u"5 x 2.3"},
        {"native error suffix", Format(u" - Native error: %5d", 42), u" - Native error:    42"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.rule;
}

TEST(Format, EightBitForm) {
    // The 8-bit form takes 8-bit and 16-bit strings as well as single characters; 'e' is padded on
    // the right to four places.
    EXPECT_EQ(FormatA("%d-%s-%s|%-4s|", 5, "ab", String(u"cd"), 'e'), "5-ab-cd|e   |");
    // 171 is 10 * 16 + 11, hence AB, and the doubled percent sign leaves one.
    EXPECT_EQ(FormatA("%.2x%%", 171), "AB%");
    // Indexes count from 0, so 8 picks the ninth argument.
    EXPECT_EQ(FormatA("%8:s", "a", "b", "c", "d", "e", "f", "g", "h", "i"), "i");
    EXPECT_THROW(FormatA("%d", "x"), EConvertError);
}

TEST(Format, MismatchesAndMalformedSpecifiersRaise) {
    // Each call is wrapped in a function so that it runs inside EXPECT_THROW below; called while
    // the table was being built, the first one would end the test.
    struct Case { const char* rule; std::function<String()> run; };
    // Types are not converted silently: an integer is refused for %f and a character for %d. A
    // variant is converted, so it fails only when its text is no number. Huge widths and
    // precisions raise instead of producing enormous padding, whether they are written in the
    // format or come through a star.
    const Case cases[] = {
        {"float for d", [] { return Format(u"%d", 1.5); }},
        {"string for d", [] { return Format(u"%d", u"1"); }},
        {"integer for s", [] { return Format(u"%s", 5); }},
        {"integer for f", [] { return Format(u"%f", 5); }},
        {"string for x", [] { return Format(u"%x", String(u"F")); }},
        {"char for d", [] { return Format(u"%d", 'a'); }},
        {"unknown type", [] { return Format(u"%q", 1); }},
        {"pointer type is not supported", [] { return Format(u"%p", 1); }},
        {"money type is not supported", [] { return Format(u"%m", 1.0); }},
        {"percent at the end", [] { return Format(u"50%"); }},
        {"specifier without type", [] { return Format(u"%5", 1); }},
        {"string for star", [] { return Format(u"%*d", u"5", 1); }},
        {"absurd width", [] { return Format(u"%1000000d", 1); }},
        {"absurd star width", [] { return Format(u"%*d", 2000000000, 1); }},
        {"absurd precision", [] { return Format(u"%.1000000d", 1); }},
        {"text that is no number for d", [] { return Format(u"%d", Variant(u"abc")); }},
    };
    for (const auto& c : cases) EXPECT_THROW(c.run(), EConvertError) << c.rule;

    try {
        Format(u"Value %d", 1.5);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        // Compares the full text, since the exception type alone does not separate a mismatch from
        // a missing argument.
        EXPECT_EQ(e.Message(), u"Format 'Value %d' invalid or incompatible with argument");
    }
}

TEST(Format, MissingArgumentsRaise) {
    try {
        // The first %d uses up the only argument, so it is the second one that fails.
        Format(u"%d %d", 1);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"No argument for format '%d %d'");
    }
    EXPECT_THROW(Format(u"%s"), EConvertError);
    EXPECT_THROW(Format(u"%5:s", u"a"), EConvertError);
    // The star consumes the 5 as its width, which leaves nothing for the number itself.
    EXPECT_THROW(Format(u"%*d", 5), EConvertError);
    // Here the star supplies the index. A negative one must be refused, as it would point before
    // the first argument.
    EXPECT_THROW(Format(u"%*:s", -1, u"a"), EConvertError);
}
