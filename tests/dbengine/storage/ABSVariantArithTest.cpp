/*
 * Exercises arithmetic on TABSVariant: the four binary operations, their null, type and overflow
 * rules, date and time values, and negation. Operands are described by small setter functions that
 * fill a fresh variant, which lets one table mix types and nulls. An operation writes its result
 * into the left operand, so the tests inspect that variant afterwards for type, null state and
 * text. Overflow surfaces as EIntOverflow from addition, subtraction, multiplication and negation,
 * but as native error 30128 from division.
 */
#include <cstdint>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "dbengine/storage/ABSVariant.h"
#include "platform/core/Exceptions.h"

using namespace brimlow;
using namespace brimlow::testing;
using B = TABSBaseFieldType;

namespace variant_arith_test {

using Setter = std::function<void(TABSVariant&)>;
// The setters capture their argument by value and touch no variant until they are called. Str and
// Wide capture only the pointer, so the text must outlive the setter, as the literals used here
// do.
Setter Int(int32_t x) { return [x](TABSVariant& v) { v.SetAsInteger(x); }; }
Setter Dbl(double x) { return [x](TABSVariant& v) { v.SetAsDouble(x); }; }
Setter Str(const char* x) { return [x](TABSVariant& v) { v.SetAsAnsiString(x); }; }
// Produces a null that still carries a type; the type matters, since a null text on the left of an
// addition behaves differently from a null number.
Setter Null(B t) { return [t](TABSVariant& v) { v.Clear(t); }; }
Setter Byte(uint8_t x) { return [x](TABSVariant& v) { v.SetAsByte(x); }; }
Setter Card(uint32_t x) { return [x](TABSVariant& v) { v.SetAsCardinal(x); }; }
Setter I64(int64_t x) { return [x](TABSVariant& v) { v.SetAsInt64(x); }; }
Setter Wide(const char16_t* x) { return [x](TABSVariant& v) { v.SetAsWideString(x); }; }
Setter Bool(bool x) { return [x](TABSVariant& v) { v.SetAsBoolean(x); }; }

enum class Op { Add, Sub, Mul, Div };
// Maps the table's operation to the member call. The result replaces l, while r is only read.
void Apply(Op op, TABSVariant& l, const TABSVariant& r) {
    switch (op) {
    case Op::Add: l.Add(r); break;
    case Op::Sub: l.Sub(r); break;
    case Op::Mul: l.Mul(r); break;
    case Op::Div: l.Division(r); break;
    }
}

// The expected type is part of each case because it follows from the operands: two operands of one
// type keep it, and 7 + 0.5 becomes a double.
TEST(ABSVariantArith, BinaryOperations) {
    struct Case { const char* rule; Op op; Setter left, right; B type; bool isNull; const char* text; };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
    // Null usually wins and the left type stays, so 5 * null of type double is a null integer.
    // Addition with text differs: a null on the right leaves the text alone, and a null text on
    // the left takes over the right operand along with its type. Text / null gives null, not the
    // error for text operands. Booleans combine with OR under all four operators, so False / False
    // is no division by zero.
    const Case cases[] = {
        {"'ab' + 'cd'", Op::Add, Str("ab"), Str("cd"), B::bftVarchar, false, "abcd"},
        {"text + null keeps the text", Op::Add, Str("ab"), Null(B::bftVarchar), B::bftVarchar, false, "ab"},
        {"null text + text copies the right", Op::Add, Null(B::bftVarchar), Str("cd"), B::bftVarchar, false, "cd"},
        {"null text + number copies the number", Op::Add, Null(B::bftVarchar), Int(5), B::bftSignedInt32, false, "5"},
        {"number + null", Op::Add, Int(5), Null(B::bftSignedInt32), B::bftSignedInt32, true, ""},
        {"null number + number", Op::Add, Null(B::bftDouble), Int(5), B::bftDouble, true, ""},
        {"5 - null", Op::Sub, Int(5), Null(B::bftSignedInt32), B::bftSignedInt32, true, ""},
        {"null - 5", Op::Sub, Null(B::bftSignedInt32), Int(5), B::bftSignedInt32, true, ""},
        {"5 * null", Op::Mul, Int(5), Null(B::bftDouble), B::bftSignedInt32, true, ""},
        {"text / null", Op::Div, Str("ab"), Null(B::bftVarchar), B::bftVarchar, true, ""},
        {"integer + float: the float type", Op::Add, Int(7), Dbl(0.5), B::bftDouble, false, "7.5"},
        {"bytes up to their largest", Op::Add, Byte(200), Byte(55), B::bftUnsignedInt8, false, "255"},
        {"text + number: the text type", Op::Add, Str("10"), Int(5), B::bftVarchar, false, "105"},
        {"32-bit sum up to the largest", Op::Add, Int(kMax - 1), Int(1), B::bftSignedInt32, false, "2147483647"},
        {"64-bit difference down to the smallest", Op::Sub, I64(-kMax64), I64(1), B::bftSignedInt64, false,
         "-9223372036854775808"},
        {"unsigned difference", Op::Sub, Card(2), Card(2), B::bftUnsignedInt32, false, "0"},
        {"wide text + text", Op::Add, Wide(u"ab"), Str("c"), B::bftWideVarchar, false, "abc"},
        {"7 / 2", Op::Div, Int(7), Int(2), B::bftSignedInt32, false, "3"},
        {"-7 / 2 truncates toward zero", Op::Div, Int(-7), Int(2), B::bftSignedInt32, false, "-3"},
        {"True + False is OR", Op::Add, Bool(true), Bool(false), B::bftLogical, false, "True"},
        {"True - False is OR", Op::Sub, Bool(true), Bool(false), B::bftLogical, false, "True"},
        {"True * False is OR", Op::Mul, Bool(true), Bool(false), B::bftLogical, false, "True"},
        {"False / False is OR", Op::Div, Bool(false), Bool(false), B::bftLogical, false, "False"},
    };
    for (const auto& c : cases) {
        // New variants for each case, because the operation overwrites the left one.
        TABSVariant l, r;
        c.left(l);
        c.right(r);
        Apply(c.op, l, r);
        EXPECT_EQ(l.DataType(), c.type) << c.rule;
        EXPECT_EQ(l.IsNull(), c.isNull) << c.rule;
        EXPECT_EQ(l.AsAnsiString(), c.text) << c.rule;
    }
    // A result beyond the operation type raises: nothing wraps.
    struct Overflow { const char* rule; Op op; Setter left, right; };
    // Each case passes a limit that the table above meets or keeps within: bytes 200 + 55 = 255
    // fits, 200 + 56 = 256 does not. 65536 * 65536 is 2^32, whose low 32 bits are 0, so a wrapped
    // product would look like a valid result.
    const Overflow overflows[] = {
        {"bytes", Op::Add, Byte(200), Byte(56)},
        {"32-bit sum", Op::Add, Int(kMax), Int(1)},
        {"64-bit product", Op::Mul, I64(kMax64), I64(2)},
        {"64-bit difference", Op::Sub, I64(-kMax64 - 1), I64(1)},
        {"unsigned difference below 0", Op::Sub, Card(1), Card(2)},
        {"32-bit product", Op::Mul, Int(65536), Int(65536)},
    };
    for (const auto& o : overflows) {
        TABSVariant l, r;
        o.left(l);
        o.right(r);
        EXPECT_THROW(Apply(o.op, l, r), EIntOverflow) << o.rule;
    }
}

// Division failures carry code 30128 with the cause inside the text, except for text operands,
// which are refused with 30127. The cause depends on the operation type: 7 / 0 is an integer
// error, while 7.0 / 0 is calculated as floating point, and 0.0 / 0.0 is reported as an invalid
// operation.
TEST(ABSVariantArith, Division) {
    struct Failure { const char* rule; Setter left, right; const char* text; };
    const Failure failures[] = {
        {"integer by zero", Int(7), Int(0), "Division error: Division by zero - Native error: 30128"},
        {"float by zero", Dbl(7.0), Int(0), "Division error: Floating point division by zero - Native error: 30128"},
        {"zero by zero", Dbl(0.0), Dbl(0.0), "Division error: Invalid floating point operation - Native error: 30128"},
        {"smallest by -1", Int(std::numeric_limits<int32_t>::min()), Int(-1),
         "Division error: Integer overflow - Native error: 30128"},
        {"text", Str("a"), Str("b"), "Not numeric argument in numeric operator '/' - Native error: 30127"},
    };
    for (const auto& f : failures) {
        TABSVariant l, r;
        f.left(l);
        f.right(r);
        EXPECT_EQ(Utf8ErrorTextOf([&] { l.Division(r); }), f.text) << f.rule;
    }
    TABSVariant s8, m1;
    // -128 / -1 is 128, one above the 8-bit maximum of 127. C++ would compute this in int without
    // trouble, so the limit has to be checked against the operand type.
    s8.SetAsShortint(-128);
    m1.SetAsShortint(-1);
    EXPECT_EQ(Utf8ErrorTextOf([&] { s8.Division(m1); }), "Division error: Integer overflow - Native error: 30128")
        << "128 is no 8-bit value";
    TABSVariant ud, uz;
    ud.SetAsWord(9);
    uz.SetAsWord(0);
    // An unsigned 16-bit divisor of zero reports the same code as the signed case.
    EXPECT_EQ(CodeOf([&] { ud.Division(uz); }), 30128);
}

TEST(ABSVariantArith, DatesTimesAndDateTimes) {
    TABSVariant a, b;
    a.SetAsABSDateTime({10, 80000000});
    b.SetAsABSDateTime({1, 10000000});
    a.Add(b);
    // The parts are days and milliseconds. 80000000 + 10000000 = 90000000 exceeds the 86400000 of
    // a day, so 3600000 remain and one day is carried: 10 + 1 + 1 = 12.
    EXPECT_EQ(a.AsABSDateTime(), (TABSDateTime{12, 3600000}));
    a.SetAsABSDateTime({10, 1000});
    b.SetAsABSDateTime({1, 2000});
    a.Sub(b);
    // The borrow goes the other way: 1000 - 2000 = -1000, plus 86400000 gives 86399000, and the
    // days become 10 - 1 - 1 = 8.
    EXPECT_EQ(a.AsABSDateTime(), (TABSDateTime{8, 86399000}));
    a.SetAsABSDateTime({10, 1000});
    b.SetAsABSDateTime({1, 0});
    // The divisor has a day part of 1, but its time part of 0 is enough to raise the division
    // error.
    EXPECT_EQ(CodeOf([&] { a.Division(b); }), 30128) << "Time / Time by zero";

    TABSVariant date, days;
    date.SetAsABSDate(738887);
    days.SetAsInteger(31);
    // Date plus integer counts days and stays a date: 738887 + 31 = 738918.
    date.Add(days);
    EXPECT_EQ(date.DataType(), B::bftDate);
    EXPECT_EQ(date.AsABSDate(), 738918);
    TABSVariant time, ms;
    time.SetAsABSTime(86000000);
    ms.SetAsABSTime(1000000);
    time.Add(ms);
    // 86000000 + 1000000 passes the 86400000 of a day and is kept as it is, since a plain time has
    // no day part to carry into.
    EXPECT_EQ(time.AsABSTime(), 87000000) << "no wrap at a day";
}

TEST(ABSVariantArith, NoCommonTypeAndNotNumeric) {
    TABSVariant logical, date;
    logical.SetAsBoolean(true);
    date.SetAsABSDate(5);
    EXPECT_EQ(Utf8ErrorTextOf([&] { logical.Add(date); }),
              "Cannot cast from 'LOGICAL' to 'Unknown' - Native error: 30052");
    // The failed addition must leave the left operand with its own type.
    EXPECT_EQ(logical.DataType(), B::bftLogical);
    TABSVariant a, b;
    // Only subtraction and multiplication are listed, as adding two texts joins them. Each
    // operator has its own error code.
    for (auto [op, text] : {std::pair{Op::Sub, "'-' - Native error: 30125"}, std::pair{Op::Mul, "'*' - Native error: 30126"}}) {
        a.SetAsAnsiString("x");
        b.SetAsAnsiString("y");
        EXPECT_EQ(Utf8ErrorTextOf([&] { Apply(op, a, b); }), std::string("Not numeric argument in numeric operator ") + text);
    }
}

// InvertValue negates in place and keeps the type, so the negated value must fit that type. For
// booleans it is logical NOT.
TEST(ABSVariantArith, InvertValue) {
    TABSVariant v;
    v.SetAsByte(1);
    EXPECT_THROW(v.InvertValue(), EIntOverflow) << "-1 is no byte";
    v.Clear();
    v.SetAsByte(0);
    v.InvertValue();
    // Zero is its own negative, so it can be inverted even in an unsigned type.
    EXPECT_EQ(v.AsByte(), 0);
    v.Clear();
    v.SetAsShortint(-128);
    EXPECT_THROW(v.InvertValue(), EIntOverflow) << "128 is no 8-bit value";
    v.Clear();
    v.SetAsShortint(-127);
    v.InvertValue();
    // -127 is the lowest 8-bit value that has a positive counterpart.
    EXPECT_EQ(v.AsShortint(), 127);
    v.Clear();
    v.SetAsBoolean(true);
    v.InvertValue();
    EXPECT_FALSE(v.AsBoolean());
    v.Clear();
    v.SetAsDouble(2.5);
    v.InvertValue();
    EXPECT_EQ(v.AsDouble(), -2.5);
    v.Clear();
    v.SetAsABSDate(7);
    v.InvertValue();
    // A date is negated like a plain day count and may become negative.
    EXPECT_EQ(v.AsABSDate(), -7);

    TABSVariant text;
    text.SetAsAnsiString("a");
    EXPECT_EQ(Utf8ErrorTextOf([&] { text.InvertValue(); }),
              "Cannot invert value with not numeric type 'STRING' - Native error: 30123");
    TABSVariant null(B::bftVarchar);
    // Text raises 30123, but a null of a text type passes through unchanged and stays null.
    null.InvertValue();
    EXPECT_TRUE(null.IsNull());
    TABSVariant smallest;
    smallest.SetAsInteger(std::numeric_limits<int32_t>::min());
    // The 32-bit minimum would become 2147483648, one above the maximum; the 64-bit minimum below
    // fails for the same reason.
    EXPECT_THROW(smallest.InvertValue(), EIntOverflow);
    TABSVariant smallest64;
    smallest64.SetAsInt64(std::numeric_limits<int64_t>::min());
    EXPECT_THROW(smallest64.InvertValue(), EIntOverflow);
}

} // namespace variant_arith_test
