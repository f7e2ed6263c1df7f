// TABSVariant arithmetic: unary minus and the four binary operators of SQL expressions.
//
// A binary operation casts the left operand to the common operation type of both, reads both operands as
// that type, computes and stores the result in the left operand. An integer result is the exact result
// when that fits the operation type (8 to 64 bits, signed or unsigned); when it does not, nothing wraps:
// EIntOverflow is raised, for every operator and width alike (the smallest signed value negated or
// divided by -1 included). Integer and floating-point division by zero raise their arithmetic errors;
// Division turns them into 30128 "Division error: %s".
#include <cmath>
#include <limits>

#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSVariant.h"
#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;

enum class Op : uint8_t { Add, Sub, Mul, Div };

[[noreturn]] void NotNumeric(Op op) {
    static const int32_t codes[] = {30124, 30125, 30126, 30127};
    static const char* const signs[] = {"+", "-", "*", "/"};
    const auto i = static_cast<size_t>(op);
    RaiseABSError(codes[i], "Not numeric argument in numeric operator '%s'", signs[i]);
}

// Integer operation of operands of `bits` bits, signed or not: the exact result, which must fit that
// type (else EIntOverflow). Division truncates toward zero.
int64_t IntOp(Op op, int64_t a, int64_t b, bool isSigned, int bits) {
    __int128 r = 0;
    switch (op) {
    case Op::Add: r = static_cast<__int128>(a) + b; break;
    case Op::Sub: r = static_cast<__int128>(a) - b; break;
    case Op::Mul: r = static_cast<__int128>(a) * b; break;
    case Op::Div:
        if (b == 0) throw EDivByZero();
        r = static_cast<__int128>(a) / b;
        break;
    }
    const __int128 low = isSigned ? -(static_cast<__int128>(1) << (bits - 1)) : 0;
    const __int128 high = isSigned ? (static_cast<__int128>(1) << (bits - 1)) - 1 : (static_cast<__int128>(1) << bits) - 1;
    if (r < low || r > high) throw EIntOverflow();
    return static_cast<int64_t>(r);
}

int32_t Int32Op(Op op, int32_t a, int32_t b) { return static_cast<int32_t>(IntOp(op, a, b, true, 32)); }

template <typename F>
F FloatOp(Op op, F a, F b) {
    switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: break;
    }
    if (b == 0) {
        if (a == 0 || std::isnan(a)) throw EInvalidOp();
        throw EZeroDivide();
    }
    const F r = a / b;
    if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) throw EInvalidOp();
    return r;
}

// Date op Date and Time op Time, then whole days of the time move into the date: a subtraction brings
// the time into 0..86399999 (a negative time borrows days), the other operations carry a time of one
// day or more.
TABSDateTime DateTimeOp(Op op, TABSDateTime a, TABSDateTime b) {
    int64_t date = Int32Op(op, a.Date, b.Date);
    int64_t time = Int32Op(op, a.Time, b.Time);
    int64_t days = 0;
    if (op == Op::Sub) {
        days = time / ABSMSecsPerDay - (time % ABSMSecsPerDay < 0 ? 1 : 0);
    } else if (time >= ABSMSecsPerDay) {
        days = time / ABSMSecsPerDay;
    }
    date += days;
    time -= days * ABSMSecsPerDay;
    return {static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(date))), static_cast<int32_t>(time)};
}

void Compute(TABSVariant& left, const TABSVariant& right, Op op) {
    const bool leftIsText = ABSIsStringBaseFieldType(left.DataType());
    if (right.IsNull()) {
        if (!(op == Op::Add && leftIsText)) left.Clear(left.DataType());
        return;
    }
    if (left.IsNull()) {
        if (op == Op::Add && leftIsText) left.Assign(right, true);
        return;
    }
    const B c = ABSGetCommonBaseFieldType(left.DataType(), right.DataType(), false);
    // Two values of the 32- or 64-bit signed type they compute in (a column and a literal, the common
    // case): read from their bytes, without the general reads; the same result and overflow error.
    if (op != Op::Div && left.DataType() == c && right.DataType() == c &&
        (c == B::bftSignedInt32 || c == B::bftSignedInt64) && left.pData() && right.pData()) {
        // The result of a op b in T, or the overflow error.
        const auto exact = [op]<typename T>(T a, T b) {
            T r = 0;
            const bool overflow = op == Op::Add   ? __builtin_add_overflow(a, b, &r)
                                  : op == Op::Sub ? __builtin_sub_overflow(a, b, &r)
                                                  : __builtin_mul_overflow(a, b, &r);
            if (overflow) throw EIntOverflow();
            return r;
        };
        if (c == B::bftSignedInt32 && left.DataSize() >= 4 && right.DataSize() >= 4) {
            left.SetAsInteger(exact(LoadLE<int32_t>(left.pData()), LoadLE<int32_t>(right.pData())));
            return;
        }
        if (c == B::bftSignedInt64 && left.DataSize() >= 8 && right.DataSize() >= 8) {
            left.SetAsInt64(exact(LoadLE<int64_t>(left.pData()), LoadLE<int64_t>(right.pData())));
            return;
        }
    }
    left.Cast(c);
    switch (c) {
    case B::bftChar: case B::bftVarchar:
        if (op != Op::Add) NotNumeric(op);
        left.SetAsAnsiString(left.AsAnsiString() + right.AsAnsiString());
        return;
    case B::bftWideChar: case B::bftWideVarchar:
        if (op != Op::Add) NotNumeric(op);
        left.SetAsWideString(left.AsWideString() + right.AsWideString());
        return;
    case B::bftSignedInt8:
        left.SetAsShortint(static_cast<int8_t>(IntOp(op, left.AsShortint(), right.AsShortint(), true, 8)));
        return;
    case B::bftSignedInt16:
        left.SetAsSmallint(static_cast<int16_t>(IntOp(op, left.AsSmallint(), right.AsSmallint(), true, 16)));
        return;
    case B::bftSignedInt32:
        left.SetAsInteger(static_cast<int32_t>(IntOp(op, left.AsInteger(), right.AsInteger(), true, 32)));
        return;
    case B::bftSignedInt64:
        left.SetAsInt64(IntOp(op, left.AsInt64(), right.AsInt64(), true, 64));
        return;
    case B::bftUnsignedInt8:
        left.SetAsByte(static_cast<uint8_t>(IntOp(op, left.AsByte(), right.AsByte(), false, 8)));
        return;
    case B::bftUnsignedInt16:
        left.SetAsWord(static_cast<uint16_t>(IntOp(op, left.AsWord(), right.AsWord(), false, 16)));
        return;
    case B::bftUnsignedInt32:
        left.SetAsCardinal(static_cast<uint32_t>(IntOp(op, left.AsCardinal(), right.AsCardinal(), false, 32)));
        return;
    case B::bftSingle: left.SetAsSingle(FloatOp(op, left.AsSingle(), right.AsSingle())); return;
    case B::bftDouble: left.SetAsDouble(FloatOp(op, left.AsDouble(), right.AsDouble())); return;
    case B::bftExtended: left.SetAsExtended(FloatOp(op, left.AsExtended(), right.AsExtended())); return;
    case B::bftCurrency: left.SetAsCurrency(FloatOp(op, left.AsCurrency(), right.AsCurrency())); return;
    case B::bftDate: left.SetAsABSDate(Int32Op(op, left.AsABSDate(), right.AsABSDate())); return;
    case B::bftTime: left.SetAsABSTime(Int32Op(op, left.AsABSTime(), right.AsABSTime())); return;
    case B::bftDateTime: left.SetAsABSDateTime(DateTimeOp(op, left.AsABSDateTime(), right.AsABSDateTime())); return;
    case B::bftLogical: left.SetAsBoolean(left.AsBoolean() || right.AsBoolean()); return;
    default: NotNumeric(op);
    }
}

} // namespace

void TABSVariant::InvertValue() {
    if (IsNull()) return;
    // Integers: 0 - v in the value's own type, so a result the type cannot hold raises.
    const auto negated = [this](int64_t v, bool isSigned, int bits) { return IntOp(Op::Sub, 0, v, isSigned, bits); };
    switch (FDataType) {
    case B::bftSignedInt8: SetAsShortint(static_cast<int8_t>(negated(AsShortint(), true, 8))); return;
    case B::bftSignedInt16: SetAsSmallint(static_cast<int16_t>(negated(AsSmallint(), true, 16))); return;
    case B::bftSignedInt32: SetAsInteger(static_cast<int32_t>(negated(AsInteger(), true, 32))); return;
    case B::bftDate: SetAsABSDate(static_cast<int32_t>(negated(AsABSDate(), true, 32))); return;
    case B::bftSignedInt64: SetAsInt64(negated(AsInt64(), true, 64)); return;
    case B::bftUnsignedInt8: SetAsByte(static_cast<uint8_t>(negated(AsByte(), false, 8))); return;
    case B::bftUnsignedInt16: SetAsWord(static_cast<uint16_t>(negated(AsWord(), false, 16))); return;
    case B::bftUnsignedInt32: SetAsCardinal(static_cast<uint32_t>(negated(AsCardinal(), false, 32))); return;
    case B::bftSingle: SetAsSingle(-AsSingle()); return;
    case B::bftDouble: SetAsDouble(-AsDouble()); return;
    case B::bftExtended: SetAsExtended(-AsExtended()); return;
    case B::bftCurrency: SetAsCurrency(-AsCurrency()); return;
    case B::bftLogical: SetAsBoolean(!AsBoolean()); return;
    default:
        RaiseABSError(30123, "Cannot invert value with not numeric type '%s'", ABSBaseFieldTypeName(FDataType));
    }
}

void TABSVariant::Add(const TABSVariant& value) { Compute(*this, value, Op::Add); }
void TABSVariant::Sub(const TABSVariant& value) { Compute(*this, value, Op::Sub); }
void TABSVariant::Mul(const TABSVariant& value) { Compute(*this, value, Op::Mul); }

void TABSVariant::Division(const TABSVariant& value) {
    try {
        Compute(*this, value, Op::Div);
    } catch (const EABSException&) {
        throw;
    } catch (const std::exception& e) {
        RaiseABSError(30128, "Division error: %s", ExceptionMessage(e));
    }
}

} // namespace brimlow
