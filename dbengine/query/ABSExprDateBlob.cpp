// Date function nodes (SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING, EXTRACT) and MIMETOBIN.
#include <algorithm>
#include <cmath>

#include "dbengine/query/ABSDateFormat.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringFormats.h"
#include "platform/core/DateTime.h"

namespace brimlow {

namespace {
using O = TABSDataOperator;
using A = TABSAdvancedFieldType;
using B = TABSBaseFieldType;
using X = TABSDateTimeExtractField;
} // namespace

// Evaluates the date and time nodes of an expression tree and the node that turns MIME64 text into
// bytes. The constructor used decides what a date node holds: nothing, a formatter or an extract
// field. The operator then selects the branch in GetDataValue and GetDataType. Nodes with an
// argument evaluate child 0 first and answer a null argument with a null result.
TABSExprNodeDateFunction::TABSExprNodeDateFunction(TABSDataOperator op) : TABSExprNode(op, true, false) {}

// TODATE and TOSTRING must be built here, because GetDataValue uses DateFormater for them without
// testing it. The format text is kept as well, so that CloneOwn can build a formatter of its own
// for the copy.
TABSExprNodeDateFunction::TABSExprNodeDateFunction(TABSDataOperator op, std::unique_ptr<TABSExprNode> node,
                                                   StringView formatStr)
    : TABSExprNode(op, true, false), DateFormater(std::make_unique<TDateFormater>(formatStr)), FFormatStr(formatStr) {
    if (node) AddChild(std::move(node));
}

TABSExprNodeDateFunction::TABSExprNodeDateFunction(TABSDataOperator op, TABSDateTimeExtractField extractField,
                                                   std::unique_ptr<TABSExprNode> extractSource)
    : TABSExprNode(op, true, false), ExtractDateTimeField(extractField) {
    if (extractSource) AddChild(std::move(extractSource));
}

TABSExprNodeDateFunction::~TABSExprNodeDateFunction() = default;

// Copies the node without its children: the null operand makes the constructors skip AddChild. A
// copy that takes an argument needs its child added before it is evaluated.
std::unique_ptr<TABSExprNode> TABSExprNodeDateFunction::CloneOwn() const {
    if (DateFormater) return std::make_unique<TABSExprNodeDateFunction>(Operator, nullptr, FFormatStr);
    if (Operator == O::doEXTRACT) return std::make_unique<TABSExprNodeDateFunction>(Operator, ExtractDateTimeField, nullptr);
    return std::make_unique<TABSExprNodeDateFunction>(Operator);
}

TABSVariant& TABSExprNodeDateFunction::GetDataValue() {
    switch (Operator) {
    // The clock is read at every evaluation, so two calls on the same node can give different
    // values.
    case O::doSYSDATE: Value.SetAsTDateTime(Now()); return Value;
    case O::doCURRENT_DATE: Value.SetAsTDate(Date()); return Value;
    case O::doCURRENT_TIME: Value.SetAsTTime(Time()); return Value;
    case O::doTODATE: {
        const TABSVariant& arg = Child(0)->GetDataValue();
        if (arg.IsNull()) {
            Value.Clear(ABSAdvancedToBaseFieldType(DateFormater->GetDataType()));
            return Value;
        }
        TDateTime d{};
        ABSComputeNamed(u"TODATE", [&] { d = DateFormater->ToDate(arg.AsWideString()); });
        double whole = 0;
        // Splits days from time of day: 2.0 becomes a date, 0.75 a time (18:00) and 2.75 a
        // date-time.
        const double fraction = std::modf(d, &whole);
        // No time of day: a date, also on the zero day (30 December 1899, which a text without a date
        // part gives); no date part: a time; else both.
        if (fraction == 0) Value.SetAsTDate(d);
        else if (whole == 0) Value.SetAsTTime(d);
        else Value.SetAsTDateTime(d);
        return Value;
    }
    case O::doTOSTRING: {
        const TABSVariant& arg = Child(0)->GetDataValue();
        if (arg.IsNull()) {
            Value.Clear(B::bftVarchar);
            return Value;
        }
        ABSComputeNamed(u"TOSTRING", [&] {
            // A time of day, or a date-time without a date (a time cast), stands on the zero day.
            const bool timeOnly = arg.DataType() == B::bftTime ||
                                  (arg.DataType() == B::bftDateTime && arg.AsABSDateTime().Date == ABSNoDate);
            Value.SetAsWideString(DateFormater->ToString(timeOnly ? arg.AsTTime() : arg.AsTDateTime()));
        });
        Value.TryToReduceWideStringToAnsiString();
        return Value;
    }
    case O::doEXTRACT: {
        const TABSVariant& arg = Child(0)->GetDataValue();
        if (arg.IsNull()) {
            Value.Clear(B::bftUnsignedInt16);
            return Value;
        }
        uint16_t part = 0;
        ABSComputeNamed(u"EXTRACT", [&] {
            // Relies on the order of the enumeration: fields from dtefHour on are read from the
            // time, earlier ones from the date. For 14:35:20, dtefMinute gives 35.
            if (ExtractDateTimeField >= X::dtefHour) {
                uint16_t hour = 0, minute = 0, second = 0, msec = 0;
                DecodeTime(arg.AsTTime(), hour, minute, second, msec);
                part = ExtractDateTimeField == X::dtefHour ? hour : ExtractDateTimeField == X::dtefMinute ? minute : second;
            } else {
                uint16_t year = 0, month = 0, day = 0;
                DecodeDate(arg.AsTDate(), year, month, day);
                part = ExtractDateTimeField == X::dtefYear ? year : ExtractDateTimeField == X::dtefMonth ? month : day;
            }
        });
        Value.SetAsWord(part);
        return Value;
    }
    // This error number differs from the one in GetDataType, so it tells which of the two met the
    // operator.
    default: RaiseABSError(30130, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
    }
}

// For TODATE the type comes from the formatter before a value is seen, while GetDataValue chooses
// by the parsed result: a text parsed to midnight yields a date even where the formatter declares
// a date-time.
TABSAdvancedFieldType TABSExprNodeDateFunction::GetDataType() {
    switch (Operator) {
    case O::doSYSDATE: return A::aftDateTime;
    case O::doCURRENT_DATE: return A::aftDate;
    case O::doCURRENT_TIME: return A::aftTime;
    case O::doTODATE: return DateFormater->GetDataType();
    case O::doTOSTRING: return A::aftString;
    case O::doEXTRACT: return A::aftWord;
    default: RaiseABSError(30287, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
    }
}

// Only the text result has a size to declare; the other operators report 0.
int32_t TABSExprNodeDateFunction::GetDataSize() {
    return Operator == O::doTOSTRING && DateFormater ? DateFormater->GetStringMaxSize() : 0;
}

// --- MIMETOBIN -------------------------------------------------------------------------------------

std::unique_ptr<TABSExprNode> TABSExprNodeBlob::CloneOwn() const { return std::make_unique<TABSExprNodeBlob>(); }

// The size is known only by computing the value, so each call evaluates the child and decodes
// again. A null result still reports 1.
int32_t TABSExprNodeBlob::GetDataSize() {
    const TABSVariant& v = GetDataValue();
    return std::max(v.IsNull() ? 0 : v.DataSize(), 1);
}

TABSVariant& TABSExprNodeBlob::GetDataValue() {
    const TABSVariant& text = Child(0)->GetDataValue();
    // A null text is decoded as no bytes, so it ends as NULL just like an empty one. The
    // std::string carries its own length, so zero bytes inside the data survive.
    const std::string bytes = text.IsNull() ? std::string() : TStringFormat_MIME64().ToStr(text.AsAnsiString());
    // The bytes without a terminator, marked as data so that a BLOB column stores every one of them
    // (a zero at the end included); no bytes give NULL.
    Value.SetBytes(bytes, B::bftVarchar);
    return Value;
}

} // namespace brimlow
