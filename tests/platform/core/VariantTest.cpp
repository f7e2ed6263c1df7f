/*
 * Checks the Variant value type: its type codes, conversions, equality and arrays. Scalars are
 * built through constructors or the From functions and read back through the As methods or
 * VarAsType, with failures expected as particular exception types. Arrays are created from pairs
 * of bounds or from a list of values, then read and written by index. Empty and Null are kept
 * apart throughout: Empty converts to zero or empty text, while Null refuses most conversions.
 */
#include "platform/core/Variant.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using namespace brimlow;

TEST(Variant, TypeCodes) {
    struct Case { Variant v; TVarType type; };
    // The codes are written as numbers, so renumbering a constant makes the test fail. The kind of
    // literal picks the type: u"a" gives 8 and "a" gives 0x100. An array adds 0x2000 to its
    // element type, so a list of variants is 0x200C.
    const Case cases[] = {
        {Variant(), 0},       {Variant::Null(), 1},          {Variant(int16_t(1)), 2},
        {Variant(1), 3},      {Variant(1.0f), 4},            {Variant(1.0), 5},
        {Variant::FromCurrency(1), 6},                       {Variant::FromDate(1), 7},
        {Variant(u"a"), 8},   {Variant(true), 11},           {Variant(int8_t(1)), 16},
        {Variant(uint8_t(1)), 17},                           {Variant(uint16_t(1)), 18},
        {Variant(1u), 19},    {Variant(int64_t(1)), 20},     {Variant("a"), 0x100},
        {Variant::FromUString(u"a"), 0x102},                 {VarArrayOf({1}), 0x200C},
    };
    for (const auto& c : cases) EXPECT_EQ(VarType(c.v), c.type) << Utf16ToUtf8(VarTypeAsText(c.type));
    EXPECT_TRUE(VarIsNull(Variant::Null()));
    EXPECT_TRUE(VarIsEmpty(Variant()));
    EXPECT_FALSE(VarIsNull(Variant()));
    EXPECT_EQ(VarTypeAsText(varArray | varByte), u"Array Byte");
    // 2^63 is the first unsigned value that a signed 64-bit integer cannot hold, so construction
    // itself raises.
    EXPECT_THROW(Variant(uint64_t(1) << 63), EVariantOverflowError);
}

TEST(Variant, NumberConversions) {
    EXPECT_EQ(Variant(u"42").AsInteger(), 42);
    EXPECT_EQ(Variant(" -7 ").AsInteger(), -7);
    EXPECT_EQ(Variant(u"2.5").AsInteger(), 2) << "text decimals round halves to even";
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    // The currency argument counts ten-thousandths: 25000 is 2.5 and rounds to 2, while -35000 is
    // -3.5 and rounds to -4, both to the even neighbour.
    EXPECT_EQ(Variant::FromCurrency(25000).AsInteger(), 2);
    EXPECT_EQ(Variant::FromCurrency(-35000).AsInteger(), -4);
    // True becomes -1, not 1, so callers must not test the converted value against 1.
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant(false).AsInt64(), 0);
    EXPECT_EQ(Variant().AsInteger(), 0);
    EXPECT_EQ(Variant(1e10).AsInt64(), 10000000000);
    // All 32 bits are set; the value must widen as unsigned and not turn into -1.
    EXPECT_EQ(Variant(4294967295u).AsInt64(), 4294967295);
    EXPECT_EQ(Variant(u"1.25").AsDouble(), 1.25);
    EXPECT_EQ(Variant::FromCurrency(12345).AsDouble(), 1.2345);
    // 1.23456 times 10000 is 12345.6, which rounds to 12346 ten-thousandths.
    EXPECT_EQ(Variant(1.23456).AsCurrency(), 12346);
    EXPECT_EQ(Variant(3).AsCurrency(), 30000);
    // Dates are day counts with the time as a fraction: 36526 is 1 January 2000 and noon adds 0.5.
    EXPECT_EQ(Variant(u"2000-01-01 12:00").AsDateTime(), 36526.5);
    EXPECT_EQ(Variant(36526).AsDateTime(), 36526);
}

TEST(Variant, ConversionFailures) {
    struct Case { const char* rule; std::function<void()> run; };
    // Text that cannot be parsed raises EConvertError, while the second table expects
    // EVariantError for wrong kinds and ranges. The lambdas delay each conversion until
    // EXPECT_THROW runs it.
    const Case textCases[] = {
        {"text to integer", [] { (void)Variant(u"abc").AsInteger(); }},
        {"text with a comma to double", [] { (void)Variant(u"1,25").AsDouble(); }},
        {"text to Boolean", [] { (void)Variant(u"yes").AsBoolean(); }},
        {"text to date", [] { (void)Variant(u"soon").AsDateTime(); }},
    };
    for (const auto& c : textCases) EXPECT_THROW(c.run(), EConvertError) << c.rule;
    // 1e10 fails only because the target has 32 bits, whereas NaN has no integer value even in 64.
    // Narrowing is refused rather than wrapped, so 300 does not become byte 44, nor -1 word 65535.
    const Case variantCases[] = {
        {"null to integer", [] { (void)Variant::Null().AsInteger(); }},
        {"null to double", [] { (void)Variant::Null().AsDouble(); }},
        {"null to Boolean", [] { (void)Variant::Null().AsBoolean(); }},
        {"null to text", [] { (void)Variant::Null().AsString(); }},
        {"array to integer", [] { (void)VarArrayOf({1}).AsInteger(); }},
        {"too large for 32 bits", [] { (void)Variant(1e10).AsInteger(); }},
        {"NaN to integer", [] { (void)Variant(std::nan("")).AsInt64(); }},
        {"300 to byte", [] { (void)VarAsType(Variant(300), varByte); }},
        {"-1 to word", [] { (void)VarAsType(Variant(-1), varWord); }},
        {"huge to single", [] { (void)VarAsType(Variant(1e300), varSingle); }},
        {"unknown target type", [] { (void)VarAsType(Variant(1), 9); }},
    };
    for (const auto& c : variantCases) EXPECT_THROW(c.run(), EVariantError) << c.rule;
}

TEST(Variant, TextConversions) {
    EXPECT_EQ(Variant(-5).AsString(), u"-5");
    EXPECT_EQ(Variant(1.5).AsString(), u"1.5");
    // Widened to double and printed with 15 digits, 0.1f would read 0.100000001490116.
    EXPECT_EQ(Variant(0.1f).AsString(), u"0.1") << "single keeps its own precision";
    EXPECT_EQ(Variant(true).AsString(), u"True");
    EXPECT_EQ(Variant::FromCurrency(15000).AsString(), u"1.5");
    // The whole part is 0, so the minus sign has to be carried separately from it.
    EXPECT_EQ(Variant::FromCurrency(-1).AsString(), u"-0.0001");
    EXPECT_EQ(Variant::FromDate(36526.5).AsString(), u"01.01.2000 12:00:00");
    EXPECT_EQ(Variant("abc").AsString(), u"abc");
    EXPECT_EQ(Variant(u"abc").AsAnsiString(), "abc");
    // VarToStr accepts Null and gives empty text, where AsString on Null raises.
    EXPECT_EQ(VarToStr(Variant::Null()), u"");
    EXPECT_EQ(VarToStr(Variant()), u"");
    // Boolean words are matched without regard to case or surrounding blanks. Numeric text also
    // counts, with any value other than zero meaning true.
    EXPECT_TRUE(Variant(u" TRUE ").AsBoolean());
    EXPECT_FALSE(Variant(u"false").AsBoolean());
    EXPECT_FALSE(Variant(u"0").AsBoolean());
    EXPECT_TRUE(Variant(u"2").AsBoolean());
    const Variant small = VarAsType(Variant(u"12"), varSmallint);
    EXPECT_EQ(small.Type(), varSmallint);
    EXPECT_EQ(small.AsInteger(), 12);
    EXPECT_EQ(VarAsType(Variant(5), varOleStr).AsString(), u"5");
    EXPECT_EQ(VarAsType(Variant(u"x"), varString).Type(), varString);
}

TEST(Variant, Equality) {
    // Numbers are equal by value, whatever their types.
    EXPECT_EQ(Variant(1), Variant(1.0));
    EXPECT_EQ(Variant(int16_t(7)), Variant(int64_t(7)));
    // Text against a number is compared as a number. Text that does not parse, as in 1 against "x"
    // below, makes the two unequal instead of raising.
    EXPECT_EQ(Variant(u"1.5"), Variant(1.5));
    EXPECT_EQ(Variant("abc"), Variant(u"abc"));
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_NE(Variant::Null(), Variant());
    EXPECT_NE(Variant::Null(), Variant(0));
    EXPECT_NE(Variant(1), Variant(u"x"));
    EXPECT_NE(Variant(u"a"), Variant(u"A"));
    EXPECT_EQ(VarArrayOf({1, u"a"}), VarArrayOf({1, u"a"}));
    EXPECT_NE(VarArrayOf({1, u"a"}), VarArrayOf({1, u"b"}));
}

TEST(VariantArray, BoundsAndTypedElements) {
    // The bounds are inclusive, so 1 to 3 gives three elements, each starting at 0.
    Variant a = VarArrayCreate({1, 3}, varInteger);
    EXPECT_EQ(VarType(a), varArray | varInteger);
    EXPECT_TRUE(VarIsArray(a));
    EXPECT_EQ(VarArrayDimCount(a), 1);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayGet(a, {1}).Type(), varInteger);
    EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 0);
    // The text is converted to the array's element type on the way in, so 7 is stored as an
    // integer. Text that cannot be converted raises, as "x" does below.
    VarArrayPut(a, Variant(u"7"), {2});
    EXPECT_EQ(VarArrayGet(a, {2}).Type(), varInteger);
    EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 7);
    EXPECT_THROW(VarArrayGet(a, {0}), EVariantBadIndexError);
    EXPECT_THROW(VarArrayGet(a, {4}), EVariantBadIndexError);
    // The number of indexes must match the number of dimensions, even when each index is in range.
    EXPECT_THROW(VarArrayGet(a, {1, 1}), EVariantBadIndexError);
    EXPECT_THROW(VarArrayPut(a, Variant(u"x"), {1}), EConvertError);
    // Dimensions are counted from 1, so a one-dimensional array has no dimension 2.
    EXPECT_THROW(VarArrayLowBound(a, 2), EVariantBadIndexError);

    Variant copy = a;
    VarArrayPut(copy, Variant(9), {1});
    EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 0) << "copies own their elements";
}

TEST(VariantArray, ArrayOfMultiDimensionalAndEmpty) {
    const Variant keys = VarArrayOf({Variant(1), Variant(u"a"), Variant::Null()});
    EXPECT_EQ(VarArrayLowBound(keys, 1), 0);
    EXPECT_EQ(VarArrayHighBound(keys, 1), 2);
    EXPECT_EQ(VarArrayGet(keys, {1}).Type(), varOleStr);
    EXPECT_TRUE(VarIsNull(VarArrayGet(keys, {2})));

    // Bounds come in low and high pairs: 0 to 1, then -1 to 2, which makes 2 x 4 = 8 elements.
    Variant grid = VarArrayCreate({0, 1, -1, 2}, varVariant);
    EXPECT_EQ(VarArrayDimCount(grid), 2);
    EXPECT_EQ(VarArrayLowBound(grid, 2), -1);
    EXPECT_EQ(VarArrayHighBound(grid, 2), 2);
    VarArrayPut(grid, Variant(u"x"), {1, -1});
    VarArrayPut(grid, Variant(5), {0, 2});
    EXPECT_EQ(VarArrayGet(grid, {1, -1}).AsString(), u"x");
    EXPECT_EQ(VarArrayGet(grid, {0, 2}).AsInteger(), 5);
    // Elements never written stay Empty, not Null.
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(grid, {0, -1})));

    // A high bound one below the low one is allowed and makes an array without elements, so even
    // index 0 is refused.
    const Variant none = VarArrayCreate({0, -1}, varVariant);
    EXPECT_EQ(VarArrayHighBound(none, 1), -1);
    EXPECT_THROW(VarArrayGet(none, {0}), EVariantBadIndexError);

    // A scalar reports zero dimensions without raising, but asking for its bounds raises.
    EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
    EXPECT_THROW(VarArrayLowBound(Variant(1), 1), EVariantBadIndexError);
}

TEST(VariantArray, RefusedCreations) {
    // A single bound has no partner, and 5 to 3 lies more than one below its start, so it is not
    // taken as an empty array.
    EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({5, 3}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, 100000000}, varByte), EVariantArrayCreateError);
    // Each dimension is modest, but their product is 100 million elements, so the limit has to
    // apply to the total.
    EXPECT_THROW(VarArrayCreate({0, 9999, 0, 9999}, varByte), EVariantArrayCreateError);
    // This range spans 2^32 elements, a count that would wrap to 0 in 32 bits and slip past a size
    // check.
    EXPECT_THROW(VarArrayCreate({-2147483647 - 1, 2147483647}, varByte), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantArrayCreateError);
}

TEST(VariantArray, Bytes) {
    // The length is given because the first byte is zero and would end the literal at once.
    const std::string raw("\x00\xFF\x10", 3);
    const Variant v = VarArrayFromBytes(raw);
    EXPECT_EQ(VarType(v), varArray | varByte);
    EXPECT_EQ(VarArrayGet(v, {1}).AsInteger(), 255);
    EXPECT_EQ(VarArrayToBytes(v), raw);
    // Elements of a general array are converted one by one: 65 becomes A and the text "66" becomes
    // B.
    EXPECT_EQ(VarArrayToBytes(VarArrayOf({65, u"66"})), "AB");
    // 256 is one past the largest byte and must raise, not be cut to 0.
    EXPECT_THROW(VarArrayToBytes(VarArrayOf({256})), EVariantOverflowError);
    EXPECT_THROW(VarArrayToBytes(Variant(1)), EVariantTypeCastError);
}
