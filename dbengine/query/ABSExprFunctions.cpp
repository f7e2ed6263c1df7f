// Arithmetic, mathematical and text function nodes.
#include <cmath>
#include <limits>
#include <type_traits>

#include "dbengine/query/ABSDecimalRounding.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Random.h"

namespace brimlow {

namespace {

using O = TABSDataOperator;
using A = TABSAdvancedFieldType;

// A floating-point result that is not a number raises instead of travelling on as NaN or infinity.
double Checked(double result, bool poleIsZeroDivide = false) {
    if (std::isnan(result)) throw EInvalidOp();
    if (std::isinf(result)) {
        if (poleIsZeroDivide) throw EZeroDivide();
        throw EOverflow();
    }
    return result;
}

int32_t CheckedInt32(double v) {
    if (!(v >= double(std::numeric_limits<int32_t>::min()) && v <= double(std::numeric_limits<int32_t>::max())))
        throw EIntOverflow();
    return static_cast<int32_t>(v);
}

bool IsAnsiString(const TABSVariant& v) { return v.IsStringDataType() && !v.IsWideStringDataType(); }

// Characters up to and including the blank (blanks and control characters) are trimmed.
template <typename Text>
Text Trim(Text s, bool left, bool right) {
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(s[b])) <= 32) ++b;
    if (right)
        while (e > b && static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(s[e - 1])) <= 32)
            --e;
    return s.substr(b, e - b);
}

// Puts a text back into a value, keeping the value's type (an empty text leaves it null).
void SetText(TABSVariant& v, StringView wide) {
    const TABSBaseFieldType t = v.DataType();
    v.Clear(t);
    v.SetAsWideString(wide);
}
void SetText(TABSVariant& v, std::string_view ansi) {
    const TABSBaseFieldType t = v.DataType();
    v.Clear(t);
    v.SetAsAnsiString(ansi);
}

void CopyAsString(TABSVariant& dest, const TABSVariant& source) {
    dest.Assign(source, true);
    if (!dest.IsNull() && !dest.IsStringDataType()) dest.Cast(TABSBaseFieldType::bftVarchar);
}

int32_t TextLength(const TABSVariant& v) {
    if (v.IsNull()) return 0;
    return IsAnsiString(v) ? static_cast<int32_t>(v.AsAnsiString().size()) : static_cast<int32_t>(v.AsWideString().size());
}

} // namespace

// --- arithmetic ------------------------------------------------------------------------------------

std::unique_ptr<TABSExprNode> TABSExprNodeArithmetic::CloneOwn() const {
    return std::make_unique<TABSExprNodeArithmetic>(Operator, FCaseInsensitive, FPartialKey);
}

namespace {

// The function's name as written in SQL, for messages.
String MathFunctionName(O op) {
    static const char16_t* const names[] = {u"ABS",   u"ACOS", u"ASIN", u"ATAN", u"CEIL", u"COS", u"EXP", u"FLOOR",
                                            u"LOG",   u"POWER", u"RAND", u"ROUND", u"SIGN", u"SIN", u"SQR", u"SQRT"};
    const int i = static_cast<int>(op) - static_cast<int>(O::doABS);
    return i >= 0 && i < static_cast<int>(std::size(names)) ? String(names[i]) : ABSDataOperatorName(op);
}

// A child of a "+" run that is a negation: "a - b" reads as ADD(a, SUB(b)).
TABSExprNode* NegatedOperand(TABSExprNode* child) {
    return child->Operator == O::doSUB && child->Children.size() == 1 && dynamic_cast<TABSExprNodeArithmetic*>(child)
               ? child->Children[0].get()
               : nullptr;
}

// A date (or date-time) that "+" or "-" made must lie in the calendar's years 1 to 9999: one beyond
// them fails here, named by the operator, rather than wherever the value is read next.
void CheckDateResult(const TABSVariant& v, StringView what) {
    using B = TABSBaseFieldType;
    if (v.IsNull() || (v.DataType() != B::bftDate && v.DataType() != B::bftDateTime)) return;
    const int32_t date = v.DataType() == B::bftDate ? v.AsABSDate() : v.AsABSDateTime().Date;
    if (v.DataType() == B::bftDateTime && date == ABSNoDate) return;
    uint16_t year = 0, month = 0, day = 0;
    if (!TryDecodeDate(ABSDateToTDateTime(date), year, month, day) || year < 1 || year > 9999)
        ABSRaiseComputeError(EConvertError("Invalid date value"), what);
}

bool IsIntegerType(TABSBaseFieldType t) {
    using B = TABSBaseFieldType;
    switch (t) {
    case B::bftSignedInt8: case B::bftSignedInt16: case B::bftSignedInt32: case B::bftSignedInt64:
    case B::bftUnsignedInt8: case B::bftUnsignedInt16: case B::bftUnsignedInt32: return true;
    default: return false;
    }
}

} // namespace

TABSVariant& TABSExprNodeArithmetic::GetDataValue() {
    TABSVariant& first = Child(0)->GetDataValue();
    switch (Operator) {
    case O::doADD:
        Value.Assign(first, true);
        if (Value.IsNull()) return Value;
        for (size_t i = 1; i < Children.size(); ++i) {
            // An integer minus an integer is computed as a subtraction in their common type: negating
            // the right operand first could overflow where the difference does not (an unsigned value,
            // the smallest signed one). Any other operands add the negation, as the grammar built it.
            if (TABSExprNode* negated = NegatedOperand(Child(i))) {
                TABSVariant& v = negated->GetDataValue();
                if (!v.IsNull() && IsIntegerType(ABSGetCommonBaseFieldType(Value.DataType(), v.DataType(), false))) {
                    ABSComputeNamed(u"-", [&] { Value.Sub(v); });
                } else {
                    TABSVariant negation;
                    negation.Assign(v, true);
                    ABSComputeNamed(u"-", [&] { negation.InvertValue(); });
                    ABSComputeNamed(u"+", [&] { Value.Add(negation); });
                }
                continue;
            }
            TABSVariant& v = Child(i)->GetDataValue();
            ABSComputeNamed(u"+", [&] { Value.Add(v); });
        }
        CheckDateResult(Value, Children.size() == 2 && NegatedOperand(Child(1)) ? u"-" : u"+");
        return Value;
    case O::doSUB:
        Value.Assign(first, true);
        ABSComputeNamed(u"-", [&] { Value.InvertValue(); });
        return Value;
    case O::doMUL:
        Value.Assign(first, true);
        for (size_t i = 1; i < Children.size(); ++i) {
            TABSVariant& v = Child(i)->GetDataValue();
            ABSComputeNamed(u"*", [&] { Value.Mul(v); });
        }
        return Value;
    case O::doDIV: {
        Value.Assign(first, true);
        TABSVariant& v = Child(1)->GetDataValue();
        ABSComputeNamed(u"/", [&] { Value.Division(v); });
        return Value;
    }
    case O::doSQR:
        Value.Assign(first, true);
        ABSComputeNamed(u"SQR", [&] { Value.Mul(first); });
        return Value;
    default: break;
    }
    // The functions: a null argument gives a null result.
    if (first.IsNull()) {
        Value.Clear(ABSAdvancedToBaseFieldType(GetDataType()));
        return Value;
    }
    const String name = MathFunctionName(Operator);
    if (Operator == O::doABS) {
        Value.Assign(first, true);
        TABSVariant zero;
        zero.SetAsInteger(0);
        if (Value.Compare(zero, true, false, false) == TABSCompareResult::cmprLower)
            ABSComputeNamed(name, [&] { Value.InvertValue(); });
        return Value;
    }
    if (Operator == O::doROUND) {
        const double x = first.AsDouble();
        if (Children.size() == 1) {
            // The integer result: a value beyond its range (or no number) overflows, as CEIL does.
            if (!(std::fabs(x) < 2147483648.0)) ABSRaiseComputeError(EIntOverflow(), name);
            const int64_t r = RoundHalfEven(DecimalRoundDouble(x, 0, TDecimalRoundingMode::HalfEven));
            if (r < INT32_MIN || r > INT32_MAX) ABSRaiseComputeError(EIntOverflow(), name);
            Value.SetAsInteger(static_cast<int32_t>(r));
            return Value;
        }
        const TABSVariant& d = Child(1)->GetDataValue();
        if (d.IsNull()) {
            Value.Clear(TABSBaseFieldType::bftDouble);
            return Value;
        }
        const int32_t digits = d.AsInteger();
        TDecimalRoundingMode mode = TDecimalRoundingMode::HalfEven;
        if (Children.size() > 2) {
            // The mode is the number of its keyword; any other number rounds nothing.
            const int32_t word = Child(2)->GetDataValue().AsInteger();
            const int32_t halfEven = static_cast<int32_t>(TReservedWord::rwHALFEVEN);
            mode = word >= halfEven && word <= static_cast<int32_t>(TReservedWord::rwRNDUP)
                       ? static_cast<TDecimalRoundingMode>(word - halfEven + 1)
                       : TDecimalRoundingMode::None;
        }
        ABSComputeNamed(name, [&] { Value.SetAsDouble(DecimalRoundDouble(x, digits, mode)); });
        return Value;
    }
    if (Operator == O::doRAND) {
        const int32_t n = first.AsInteger();
        Value.SetAsInteger(n <= 0 ? 0 : Random(n));
        return Value;
    }
    const double x = first.AsDouble();
    if (Operator == O::doPOWER) {
        TABSVariant& e = Child(1)->GetDataValue();
        if (e.IsNull()) {
            Value.Clear(TABSBaseFieldType::bftDouble);
            return Value;
        }
        const double y = e.AsDouble();
        ABSComputeNamed(name, [&] { Value.SetAsDouble(Checked(std::pow(x, y), x == 0)); });
        return Value;
    }
    ABSComputeNamed(name, [&] {
        switch (Operator) {
        case O::doACOS: Value.SetAsDouble(Checked(std::acos(x))); break;
        case O::doASIN: Value.SetAsDouble(Checked(std::asin(x))); break;
        case O::doATAN: Value.SetAsDouble(Checked(std::atan(x))); break;
        case O::doCOS: Value.SetAsDouble(Checked(std::cos(x))); break;
        case O::doSIN: Value.SetAsDouble(Checked(std::sin(x))); break;
        case O::doEXP: Value.SetAsDouble(Checked(std::exp(x))); break;
        case O::doLOG: Value.SetAsDouble(Checked(std::log(x), x == 0)); break;
        case O::doSQRT: Value.SetAsDouble(Checked(std::sqrt(x))); break;
        case O::doCEIL: Value.SetAsInteger(CheckedInt32(std::ceil(x))); break;
        case O::doFLOOR: Value.SetAsInteger(CheckedInt32(std::floor(x))); break;
        case O::doSIGN: Value.SetAsInteger(x > 0 ? 1 : x < 0 ? -1 : 0); break;
        default: RaiseABSError(30121, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
        }
    });
    return Value;
}

TABSAdvancedFieldType TABSExprNodeArithmetic::GetDataType() {
    switch (Operator) {
    case O::doABS:
    case O::doSQR: return Children.empty() ? A::aftUnknown : Child(0)->GetDataType();
    case O::doACOS:
    case O::doASIN:
    case O::doATAN:
    case O::doCOS:
    case O::doEXP:
    case O::doLOG:
    case O::doPOWER:
    case O::doSIN:
    case O::doSQRT: return A::aftDouble;
    case O::doROUND: return Children.size() == 1 ? A::aftInteger : A::aftDouble;
    case O::doCEIL:
    case O::doFLOOR:
    case O::doRAND:
    case O::doSIGN: return A::aftInteger;
    default: return TABSExprNode::GetDataType();
    }
}

// --- text functions --------------------------------------------------------------------------------

std::unique_ptr<TABSExprNode> TABSExprNodeStringFunction::CloneOwn() const {
    auto copy = std::make_unique<TABSExprNodeStringFunction>(Operator, FCaseInsensitive, FPartialKey);
    copy->FWrittenOperators = FWrittenOperators;
    return copy;
}

namespace {
// A concatenation as written: its operands as written (not the casts that bring them to the
// result's type), joined by the operators written.
String ConcatenationText(const TABSExprNodeStringFunction& node) {
    String text;
    for (size_t i = 0; i < node.Children.size(); ++i) {
        if (i > 0) {
            const bool plus = i - 1 < node.FWrittenOperators.size() && node.FWrittenOperators[i - 1] == u'+';
            text += plus ? u" + " : u" || ";
        }
        const TABSExprNode* operand = node.Child(i);
        if (const auto* cast = dynamic_cast<const TABSExprNodeCast*>(operand); cast && cast->FImplicit && !cast->Children.empty())
            operand = cast->Child(0);
        text += operand->Describe();
    }
    return text;
}
} // namespace

TABSVariant& TABSExprNodeStringFunction::GetDataValue() {
    switch (Operator) {
    case O::doLENGTH: {
        TABSVariant text;
        CopyAsString(text, Child(0)->GetDataValue());
        Value.SetAsInteger(TextLength(text));
        return Value;
    }
    case O::doPOS: {
        TABSVariant sub, text;
        CopyAsString(sub, Child(0)->GetDataValue());
        CopyAsString(text, Child(1)->GetDataValue());
        int32_t pos = 0;
        if (!sub.IsNull() && !text.IsNull()) {
            size_t at = String::npos;
            if (IsAnsiString(sub) && IsAnsiString(text))
                at = text.AsAnsiString().find(sub.AsAnsiString());
            else
                at = text.AsWideString().find(sub.AsWideString());
            pos = at == String::npos ? 0 : static_cast<int32_t>(at) + 1;
        }
        Value.SetAsInteger(pos);
        return Value;
    }
    default: break;
    }
    CopyAsString(Value, Child(0)->GetDataValue());
    if (Operator == O::doCONCAT) {
        // A null first operand gives null; a null later one adds nothing.
        if (Value.IsNull()) return Value;
        for (size_t i = 1; i < Children.size(); ++i) {
            TABSVariant& next = Child(i)->GetDataValue();
            if (!next.IsNull()) Value.Add(next);
        }
        // A concatenation that declares a date or time type (a DATE literal joined to a number: "+"
        // between such operands joins their texts) must give a text of that type; one that is none
        // fails here, named, rather than where the column is stored.
        const TABSBaseFieldType declared = ABSAdvancedToBaseFieldType(GetDataType());
        if (ABSIsDateTimeBaseFieldType(declared)) {
            TABSVariant check;
            check.Assign(Value, true);
            try {
                check.Cast(declared);
            } catch (const std::exception&) {
                const String kind = declared == TABSBaseFieldType::bftDate   ? u"date"
                                    : declared == TABSBaseFieldType::bftTime ? u"time"
                                                                             : u"date and time";
                const bool plus = !FWrittenOperators.empty() && FWrittenOperators.front() == u'+';
                RaiseABSError(20396, "%s in function '%s'", u"Invalid " + kind + u" value of " + ConcatenationText(*this),
                              String(plus ? u"+" : u"||"));
            }
        }
        return Value;
    }
    if (Operator == O::doSUBSTRING) {
        int32_t start = Child(1)->GetDataValue().AsInteger();
        const int32_t length = Children.size() > 2 ? Child(2)->GetDataValue().AsInteger() : TextLength(Value);
        if (Value.IsNull()) return Value;
        const bool ansi = IsAnsiString(Value);
        if (start < 1) start = 1;
        if (ansi) {
            const AnsiString s = Value.AsAnsiString();
            const AnsiString part = static_cast<size_t>(start) > s.size() || length <= 0
                                        ? AnsiString()
                                        : s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
            SetText(Value, std::string_view(part));
        } else {
            const String s = Value.AsWideString();
            const String part = static_cast<size_t>(start) > s.size() || length <= 0
                                    ? String()
                                    : s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
            SetText(Value, StringView(part));
        }
        return Value;
    }
    if (Value.IsNull()) return Value;
    const bool ansi = IsAnsiString(Value);
    switch (Operator) {
    // 8-bit text is cased through UTF-16 and stored back in the code page (the length is kept).
    case O::doUPPER:
        if (ansi)
            SetText(Value, std::string_view(StringToAnsi(ABSWideUpperCase(Value.AsWideString()))));
        else
            SetText(Value, StringView(ABSWideUpperCase(Value.AsWideString())));
        break;
    case O::doLOWER:
        if (ansi)
            SetText(Value, std::string_view(StringToAnsi(ABSWideLowerCase(Value.AsWideString()))));
        else
            SetText(Value, StringView(ABSWideLowerCase(Value.AsWideString())));
        break;
    case O::doTRIM:
    case O::doLTRIM:
    case O::doRTRIM: {
        const bool left = Operator != O::doRTRIM, right = Operator != O::doLTRIM;
        if (ansi)
            SetText(Value, std::string_view(Trim(Value.AsAnsiString(), left, right)));
        else
            SetText(Value, StringView(Trim(Value.AsWideString(), left, right)));
        break;
    }
    default: RaiseABSError(30131, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
    }
    return Value;
}

TABSAdvancedFieldType TABSExprNodeStringFunction::GetDataType() {
    switch (Operator) {
    case O::doLENGTH:
    case O::doPOS: return A::aftInteger;
    case O::doCONCAT: {
        // The common type of the operands, each asked once (a nested concatenation asks its own, so
        // asking twice would double the work at every level). A text computed from a memo has no
        // size known before it is computed: it stays a memo (wide when a wide text takes part), so
        // a result column holds it whole.
        bool memo = false, wide = false;
        A common = A::aftUnknown;
        for (size_t i = 0; i < Children.size(); ++i) {
            const A t = Child(i)->GetDataType();
            const TABSBaseFieldType base = ABSAdvancedToBaseFieldType(t);
            memo = memo || base == TABSBaseFieldType::bftClob || base == TABSBaseFieldType::bftWideClob;
            wide = wide || ABSIsWideStringBaseFieldType(base) || base == TABSBaseFieldType::bftWideClob;
            common = i == 0 ? t : ABSGetCommonAdvancedFieldType(common, t, false);
        }
        if (memo) return wide ? A::aftWideMemo : A::aftMemo;
        if (common == A::aftUnknown && !Children.empty()) RaiseABSError(30283, "Cannot determine expression type");
        return common;
    }
    default: break;
    }
    const A t = Child(0)->GetDataType();
    const TABSBaseFieldType base = ABSAdvancedToBaseFieldType(t);
    if (base == TABSBaseFieldType::bftClob) return A::aftMemo;
    if (base == TABSBaseFieldType::bftWideClob) return A::aftWideMemo;
    return t;
}

int32_t TABSExprNodeStringFunction::GetDataSize() {
    if (Operator != O::doLENGTH && Operator != O::doPOS && ABSIsBlobBaseFieldType(ABSAdvancedToBaseFieldType(GetDataType())))
        return 0;
    switch (Operator) {
    case O::doCONCAT: {
        // An operand of another type (a number, a date, a narrower text) joins as its text in the result's
        // type: it is wrapped in a cast to that type once, so its size is that of its text (11 for an
        // integer) rather than the 0 of a number, and its values are converted where they are computed.
        const A t = GetDataType();
        int64_t sum = 0;
        for (auto& child : Children) {
            if (child->GetDataType() != t && !dynamic_cast<TABSExprNodeCast*>(child.get())) {
                auto cast = std::make_unique<TABSExprNodeCast>(std::move(child), t, nullptr);
                cast->FImplicit = true;
                child = std::move(cast);
            }
            sum += child->GetDataSize();
        }
        if (sum > INT32_MAX) throw EIntOverflow();
        return static_cast<int32_t>(sum);
    }
    case O::doSUBSTRING: {
        const int32_t size = Child(0)->GetDataSize();
        if (size != 0 || !ABSIsStringBaseFieldType(ABSAdvancedToBaseFieldType(GetDataType()))) return size;
        return Children.size() > 2 ? Child(2)->GetDataValue().AsInteger() : 4096;
    }
    case O::doLENGTH:
    case O::doPOS: return 0;
    default: return Child(0)->GetDataSize();
    }
}

} // namespace brimlow
