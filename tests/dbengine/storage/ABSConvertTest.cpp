/*
 * Checks how a typed variant converts its value to other types and how two values are ordered.
 * Each test fills a variant, either through a typed setter or with raw bytes, then converts it in
 * place with Cast or reads it through an As method, which leaves the stored value alone. Refusals
 * are checked by native error number: 30051 when the types convert but this value does not, 30052
 * when the two types have no conversion at all. The later tests do the same for comparison, and a
 * few call the conversion and comparison functions directly, without a variant. Variants are
 * reused within a test, so the order of the steps matters.
 */
#include "dbengine/storage/ABSConvert.h"

#include <cmath>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSVariant.h"
#include "platform/core/CodePage.h"

using namespace brimlow;
using namespace brimlow::testing;
using B = TABSBaseFieldType;
using R = TABSCompareResult;

namespace convert_test {

// Day numbers from python3's date.toordinal().
constexpr int32_t k20240102 = 738887;
// 32 days after the day above: 29 days to 31 January, then 3 more.
constexpr int32_t k20240203 = 738919;

// A value of the given type holding raw bytes.
void Hold(TABSVariant& v, B type, std::string_view bytes) {
    // The size comes from the view, so no terminator is added: "123" is stored as three bytes.
    // Bytes containing zeros must be passed as a std::string with an explicit length, or the view
    // would stop at the first zero.
    v.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
}

void Text(TABSVariant& v, B type, std::string_view text) {
    // An earlier Cast may have left the variant as another type. Clearing it to the wanted type
    // first makes the text be stored as that type.
    v.Clear(type);
    v.SetAsAnsiString(text);
}

TEST(ABSConvert, TextToNumbers) {
    TABSVariant v;
    Text(v, B::bftVarchar, "12");
    v.Cast(B::bftSignedInt8);
    EXPECT_EQ(v.AsShortint(), 12);
    // 300 is 0x12C, and its low byte 0x2C is 44. An integer too large for the small target is cut
    // without an error, while a fraction, as in the next case, is refused.
    Text(v, B::bftVarchar, "300");
    v.Cast(B::bftSignedInt8);
    EXPECT_EQ(v.AsShortint(), 44) << "the low byte";
    Text(v, B::bftVarchar, "1.5");
    EXPECT_EQ(Utf8ErrorTextOf([&] { v.Cast(B::bftSignedInt8); }),
              "Cannot cast from 'STRING' to 'SHORTINT' - Native error: 30051");
    EXPECT_EQ(v.DataType(), B::bftVarchar) << "a failed cast leaves the value as it was";
    EXPECT_EQ(v.AsAnsiString(), "1.5");
    // 9000000000 is above 2147483647, so a 32-bit target refuses it instead of cutting it. The
    // failed cast leaves the text in place, which is why the 64-bit cast below can use it without
    // setting it again.
    Text(v, B::bftVarchar, "9000000000");
    EXPECT_EQ(CodeOf([&] { v.Cast(B::bftSignedInt32); }), 30051);
    v.Cast(B::bftSignedInt64);
    EXPECT_EQ(v.AsInt64(), 9000000000);
    // Where long double is wider than double, 0.1L and 0.1 are different values, so a detour
    // through double would show up here.
    Text(v, B::bftVarchar, "0.1");
    v.Cast(B::bftExtended);
    EXPECT_EQ(v.AsExtended(), 0.1L) << "extended targets keep full precision";
    Text(v, B::bftVarchar, "1.23456");
    v.Cast(B::bftCurrency);
    EXPECT_EQ(v.AsCurrency(), 1.2346) << "currency text keeps four decimals";

    for (const char* t : {"true", "TRUE", "1"}) {
        Text(v, B::bftVarchar, t);
        EXPECT_TRUE(v.AsBoolean()) << t;
    }
    // Text that is not a recognised true value reads as False and raises no error, unlike text
    // that is not a number.
    Text(v, B::bftVarchar, "yes");
    EXPECT_FALSE(v.AsBoolean());

    // A CLOB's text is all its bytes; 64-bit targets read it as a 32-bit integer.
    Hold(v, B::bftClob, "123");
    v.Cast(B::bftSignedInt64);
    EXPECT_EQ(v.AsInt64(), 123);
    // The same digits as a VARCHAR converted to 64 bits above. As a CLOB they must fit 32 bits
    // first, so the cast fails.
    Hold(v, B::bftClob, "9000000000");
    EXPECT_EQ(CodeOf([&] { v.Cast(B::bftSignedInt64); }), 30051);
}

TEST(ABSConvert, TextToDatesAndTimes) {
    TABSVariant v;
    Text(v, B::bftVarchar, "2024-02-03");
    v.Cast(B::bftDate);
    EXPECT_EQ(v.AsABSDate(), k20240203);
    Text(v, B::bftVarchar, "2024-02-30");
    EXPECT_EQ(CodeOf([&] { v.Cast(B::bftDate); }), 30051) << "an impossible ISO date is not retried";
    Text(v, B::bftVarchar, "03.02.2024");
    v.Cast(B::bftDate);
    EXPECT_EQ(v.AsABSDate(), k20240203);

    TABSVariant wide;
    wide.SetAsWideString(u"2024-02-03");
    EXPECT_EQ(CodeOf([&] { wide.Cast(B::bftDate); }), 30051) << "wide text is read in the system form only";
    wide.Clear();
    wide.SetAsWideString(u"03.02.2024");
    wide.Cast(B::bftDate);
    EXPECT_EQ(wide.AsABSDate(), k20240203);

    // Times are milliseconds since midnight: 10 * 3600 * 1000 = 36000000.
    Text(v, B::bftVarchar, "2024-01-02 10:00:00");
    v.Cast(B::bftDateTime);
    EXPECT_EQ(v.AsABSDateTime(), (TABSDateTime{k20240102, 36000000}));
    Text(v, B::bftVarchar, "02.01.2024 10:00");
    v.Cast(B::bftDateTime);
    EXPECT_EQ(v.AsABSDateTime(), (TABSDateTime{k20240102, 36000000}));
    Text(v, B::bftVarchar, "10:00:00");
    v.Cast(B::bftTime);
    EXPECT_EQ(v.AsABSTime(), 36000000);
}

TEST(ABSConvert, ValuesToText) {
    struct Case { const char* rule; B type; std::string bytes; const char* text; };
    auto le32 = [](int32_t x) {
        std::string b(4, '\0');
        // The shift works on the unsigned value, lowest byte first, so -5 becomes FB FF FF FF
        // whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(uint32_t(x) >> (8 * i));
        return b;
    };
    // An absent date, and a time of 0, print as nothing, so a date-time at midnight shows its date
    // alone. A single is widened to double before its 15 digits are printed, which makes its
    // rounding error visible.
    const Case cases[] = {
        {"signed", B::bftSignedInt32, le32(-5), "-5"},
        {"unsigned", B::bftUnsignedInt32, le32(-1), "4294967295"},
        {"double, 15 digits", B::bftDouble, std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8), "0.1"},
        {"single widened", B::bftSingle, std::string("\xcd\xcc\xcc\x3d", 4), "0.100000001490116"},
        {"currency, ten-thousandths", B::bftCurrency, std::string("\x38\x32\x8f\xfc\xc1\xc0\xf3\x3f", 8), "1.2346"},
        {"date", B::bftDate, le32(k20240102), "02.01.2024"},
        {"no date", B::bftDate, le32(ABSNoDate), ""},
        {"time", B::bftTime, le32(36000000), "10:00:00"},
        {"time 0", B::bftTime, le32(0), ""},
        {"date and time", B::bftDateTime, le32(k20240102) + le32(36000000), "02.01.2024 10:00:00"},
        {"date-time at midnight", B::bftDateTime, le32(k20240102) + le32(0), "02.01.2024"},
        {"no date, time 0", B::bftDateTime, le32(ABSNoDate) + le32(0), ""},
        {"no date, a time", B::bftDateTime, le32(ABSNoDate) + le32(36000000), "10:00:00"},
        {"logical", B::bftLogical, std::string("\x01\x00", 2), "True"},
    };
    for (const auto& c : cases) {
        TABSVariant v;
        Hold(v, c.type, c.bytes);
        EXPECT_EQ(v.AsAnsiString(), c.text) << c.rule;
        EXPECT_EQ(v.AsWideString(), Utf8ToUtf16(c.text)) << c.rule;
    }
}

TEST(ABSConvert, NumbersDatesAndLogicals) {
    TABSVariant v;
    // The whole part is the day number and the fraction is the share of a day: 0.75 * 86400000 =
    // 64800000.
    v.SetAsDouble(730000.75);
    v.Cast(B::bftDateTime);
    EXPECT_EQ(v.AsABSDateTime(), (TABSDateTime{730000, 64800000}));
    v.Clear();
    v.SetAsDouble(-7.9);
    EXPECT_EQ(v.AsInteger(), -7) << "truncated toward zero";
    // The double first becomes a 64-bit integer, and its low four bytes are kept: 3000000000 -
    // 4294967296 = -1294967296. Only values that do not fit 64 bits, or are not numbers, raise the
    // error.
    v.SetAsDouble(3e9);
    EXPECT_EQ(v.AsInteger(), -1294967296) << "low bytes of the 64-bit value";
    v.SetAsDouble(std::nan(""));
    EXPECT_EQ(CodeOf([&] { v.AsInteger(); }), 30051);
    v.SetAsDouble(1e30);
    EXPECT_EQ(CodeOf([&] { v.AsInt64(); }), 30051);
    v.SetAsDouble(1e300);
    EXPECT_EQ(CodeOf([&] { v.AsSingle(); }), 30051);
    // Truncation gives -90000000, and the remainder by 86400000 keeps the sign of the dividend:
    // -3600000.
    v.SetAsDouble(-90000000.5);
    EXPECT_EQ(v.AsABSTime(), -3600000) << "remainder of the truncated value";

    TABSVariant dt;
    dt.SetAsABSDateTime({10, 43200000});
    EXPECT_EQ(dt.AsDouble(), 10.5);
    // A missing date counts as day 0 in the sum, so only the half day remains.
    dt.SetAsABSDateTime({ABSNoDate, 43200000});
    EXPECT_EQ(dt.AsDouble(), 0.5);
    EXPECT_TRUE(dt.AsBoolean());
    // An integer takes the day part alone and a time takes the time part alone.
    dt.SetAsABSDateTime({5, 100});
    EXPECT_EQ(dt.AsInteger(), 5);
    EXPECT_EQ(dt.AsABSTime(), 100);

    TABSVariant date;
    // 100000000 - 86400000 = 13600000.
    date.SetAsABSDate(100000000);
    EXPECT_EQ(date.AsABSTime(), 13600000) << "day number modulo a day's milliseconds";
    EXPECT_TRUE(date.AsBoolean());
    TABSVariant time;
    time.SetAsABSTime(5);
    time.Cast(B::bftDateTime);
    EXPECT_EQ(time.AsABSDateTime(), (TABSDateTime{ABSNoDate, 5}));

    TABSVariant logical;
    logical.SetAsBoolean(true);
    EXPECT_EQ(logical.AsInteger(), 1);
    EXPECT_EQ(logical.AsDouble(), 1.0);
    EXPECT_EQ(Utf8ErrorTextOf([&] { logical.AsABSDate(); }), "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
    EXPECT_EQ(CodeOf([&] { logical.AsCurrency(); }), 30052);

    TABSVariant currency;
    currency.SetAsCurrency(-2.75);
    EXPECT_EQ(currency.AsInteger(), -2);
    EXPECT_EQ(CodeOf([&] { currency.AsABSDate(); }), 30052);
}

TEST(ABSConvert, BlobsClobsAndUnjoinedPairs) {
    TABSVariant blob;
    Hold(blob, B::bftBlob, "abc");
    EXPECT_EQ(Utf8ErrorTextOf([&] { blob.Cast(B::bftVarchar); }), "Cannot cast from 'BLOB' to 'STRING' - Native error: 30052");
    TABSVariant clob;
    Hold(clob, B::bftClob, "abc");
    // The CLOB holds three bytes; as a VARCHAR it gains a terminator, which DataSize counts. The
    // cast from text to BLOB below keeps that fourth byte.
    clob.Cast(B::bftVarchar);
    EXPECT_EQ(clob.DataSize(), 4);
    EXPECT_EQ(clob.AsAnsiString(), "abc");
    TABSVariant text;
    Text(text, B::bftVarchar, "abc");
    EXPECT_EQ(CodeOf([&] { text.Cast(B::bftClob); }), 30052) << "nothing converts to a CLOB";
    text.Cast(B::bftBlob);
    EXPECT_EQ(text.DataSize(), 4);
    TABSVariant wideClob;
    Hold(wideClob, B::bftWideClob, std::string("\x36\x04\x43\x04\x3A\x04", 6));
    EXPECT_EQ(wideClob.AsWideString(), u"жук");
    EXPECT_EQ(wideClob.AsAnsiString(), StringToAnsi(u"жук"));

    // The odd starting value shows that a refused conversion does not touch the output size.
    int32_t size = -7;
    EXPECT_EQ(CodeOf([&] { ABSConvertData("x", 2, B::bftBytes, B::bftVarchar, size); }), 30052);
    EXPECT_EQ(size, -7);
    // With -1 as the size, the function finds the end of the text itself. The block it returns
    // belongs to the caller and must go back to the same memory manager.
    void* block = ABSConvertData("42", -1, B::bftVarchar, B::bftSignedInt16, size);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(MemoryManager().GetMemoryBufferSize(block), 2);
    EXPECT_EQ(static_cast<uint8_t*>(block)[0], 42);
    MemoryManager().FreeMem(block);
}

TEST(ABSConvert, IndependentOfTheDecimalSeparatorOfTheCLocale) {
    // Stays in force until the end of the test, so both reading and printing run under a locale
    // whose decimal separator is a comma. The point must still be the only one accepted.
    ScopedCommaLocale comma;
    TABSVariant v;
    Text(v, B::bftVarchar, "3.25");
    v.Cast(B::bftDouble);
    EXPECT_EQ(v.AsDouble(), 3.25);
    EXPECT_EQ(v.AsAnsiString(), "3.25");
    Text(v, B::bftVarchar, "3,25");
    EXPECT_EQ(CodeOf([&] { v.Cast(B::bftDouble); }), 30051);
    Text(v, B::bftVarchar, "0.1");
    v.Cast(B::bftExtended);
    EXPECT_EQ(v.AsExtended(), 0.1L);
    EXPECT_EQ(v.AsAnsiString(), "0.1");
    v.Clear();
    v.SetAsCurrency(1234.5);
    EXPECT_EQ(v.AsWideString(), u"1234.5");
    v.Clear();
    v.SetAsSingle(2.5f);
    EXPECT_EQ(v.AsAnsiString(), "2.5");
}

// The flags of Compare are, in order: report nulls with results of their own, ignore case, and let
// the left value match on a partial key.
TEST(ABSCompare, TextsNullsAndPartialKeys) {
    TABSVariant a, b;
    Text(a, B::bftVarchar, "abc");
    Text(b, B::bftVarchar, "ABC");
    EXPECT_EQ(a.Compare(b, false, true, false), R::cmprEqual);
    EXPECT_NE(a.Compare(b, false, false, false), R::cmprEqual);
    Text(a, B::bftVarchar, "abcdef");
    Text(b, B::bftVarchar, "abc");
    // The partial match works one way: the extra "def" on the left is ignored, but a left value
    // shorter than the right one still orders lower.
    EXPECT_EQ(a.Compare(b, false, false, true), R::cmprEqual);
    EXPECT_EQ(a.Compare(b, false, false, false), R::cmprGreater);
    EXPECT_EQ(b.Compare(a, false, false, true), R::cmprLower) << "a shorter prefix orders first";
    Text(a, B::bftVarchar, "abc ");
    EXPECT_EQ(a.Compare(b, false, false, false), R::cmprGreater) << "trailing blanks count";

    TABSVariant null(B::bftSignedInt32), five, otherNull(B::bftVarchar);
    five.SetAsInteger(5);
    EXPECT_EQ(null.Compare(five, false, false, false), R::cmprLower);
    EXPECT_EQ(null.Compare(five, true, false, false), R::cmprLeftNull);
    EXPECT_EQ(five.Compare(null, false, false, false), R::cmprGreater);
    EXPECT_EQ(five.Compare(null, true, false, false), R::cmprRightNull);
    // Two nulls are equal even though their types differ.
    EXPECT_EQ(null.Compare(otherNull, false, false, false), R::cmprEqual);
    EXPECT_EQ(null.Compare(otherNull, true, false, false), R::cmprBothNull);

    TABSVariant wa, wb;
    wa.SetAsWideString(u"ёлка");
    wb.SetAsWideString(u"ЁЛКА");
    EXPECT_EQ(wa.Compare(wb, false, true, false), R::cmprEqual);
    wb.Clear();
    wb.SetAsWideString(u"жук");
    // By code units ё (U+0451) would come after ж (U+0436); the collation puts it before.
    EXPECT_EQ(wa.Compare(wb, false, false, false), R::cmprLower) << "collation order, not code units";
}

TEST(ABSCompare, MixedTypes) {
    TABSVariant text, nine, date, logical, blob;
    Text(text, B::bftVarchar, "10");
    nine.SetAsInteger(9);
    // As texts, "10" comes before "9" because the first characters decide.
    EXPECT_EQ(text.Compare(nine, false, false, false), R::cmprLower) << "compared as texts";
    Text(text, B::bftVarchar, "2024-01-02");
    date.SetAsABSDate(k20240102);
    EXPECT_EQ(text.Compare(date, false, false, false), R::cmprEqual) << "compared as dates";
    EXPECT_EQ(date.Compare(text, false, false, false), R::cmprEqual);

    TABSVariant minusOne, one;
    minusOne.SetAsShortint(-1);
    one.SetAsCardinal(1);
    // -1 becomes 4294967295 as an unsigned 32-bit number, which is greater than 1.
    EXPECT_EQ(minusOne.Compare(one, false, false, false), R::cmprGreater) << "compared as unsigned 32-bit";
    TABSVariant half, halfSingle;
    half.SetAsDouble(1.5);
    halfSingle.SetAsSingle(1.5f);
    EXPECT_EQ(half.Compare(halfSingle, false, false, false), R::cmprEqual);

    TABSVariant clob;
    Hold(clob, B::bftClob, "abd");
    Text(text, B::bftVarchar, "abc");
    EXPECT_EQ(clob.Compare(text, false, false, false), R::cmprGreater);
    EXPECT_EQ(clob.Compare(clob, false, false, false), R::cmprEqual);

    TABSVariant t1, t2;
    Hold(t1, B::bftLogical, std::string("\x01\x00", 2));
    t2.SetAsBoolean(true);
    EXPECT_EQ(t1.Compare(t2, false, false, false), R::cmprEqual) << "any non-zero value is True";
    TABSVariant d1, d2;
    // The dates are equal, so the time part decides.
    d1.SetAsABSDateTime({10, 500});
    d2.SetAsABSDateTime({10, 600});
    EXPECT_EQ(d1.Compare(d2, false, false, false), R::cmprLower);

    logical.SetAsBoolean(true);
    EXPECT_EQ(Utf8ErrorTextOf([&] { date.Compare(logical, false, false, false); }),
              "Cannot compare Incompatible DataTypes: 'DATE' and 'LOGICAL' - Native error: 30044");
    // A BLOB has no ordering, so even comparing one with itself is an error.
    Hold(blob, B::bftBlob, "abc");
    EXPECT_EQ(Utf8ErrorTextOf([&] { blob.Compare(blob, false, false, false); }),
              "Unknown DataType: 'BLOB' - Native error: 30047");
    EXPECT_EQ(CodeOf([&] { ABSCompareValues(nullptr, "a", B::bftVarchar, B::bftVarchar, false, false, -1, false); }),
              30140);
    // Two null pointers give -1 here and 0 in the last check; the sixth argument is all that
    // differs between the two calls.
    EXPECT_EQ(ABSCompareValuesSign(nullptr, nullptr, B::bftDate, B::bftDate, true, false, -1, false), -1);
    EXPECT_EQ(ABSCompareValuesSign("b", "a", B::bftVarchar, B::bftVarchar, false, false, -1, false), 1);
    EXPECT_EQ(ABSCompareValuesSign(nullptr, nullptr, B::bftDate, B::bftDate, true, true, -1, false), 0);
}

} // namespace convert_test
