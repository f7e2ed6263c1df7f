// Aggregates: the grouping slots of every node and the aggregate node that computes SUM, AVG, MIN,
// MAX, COUNT and COUNT(*) over the records of a group.
#include <algorithm>
#include <limits>

#include "dbengine/query/ABSExpressions.h"
#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"

namespace brimlow {

namespace {

using O = TABSDataOperator;
using A = TABSAdvancedFieldType;
using B = TABSBaseFieldType;

// A range test, so it relies on the integer types standing next to each other in the enumeration.
bool IsIntegerBaseType(B t) { return t >= B::bftSignedInt8 && t <= B::bftUnsignedInt32; }

// The order SELECT DISTINCT uses: case-sensitive, NULL equal to NULL.
bool Lower(const TABSVariant& a, const TABSVariant& b) {
    return a.Compare(b, false, false, false) == TABSCompareResult::cmprLower;
}

} // namespace

// --- the grouping slots of every node ------------------------------------------------------------

bool TABSExprNode::IsAggregated() const {
    // A node without children answers false here, so the answer comes from the aggregate nodes
    // further down the tree.
    return std::any_of(Children.begin(), Children.end(), [](const auto& c) { return c->IsAggregated(); });
}

void TABSExprNode::Init() {
    for (auto& child : Children) child->Init();
}

void TABSExprNode::Accumulate() {
    for (auto& child : Children) child->Accumulate();
}

void TABSExprNode::SetCountAll(int64_t recordCount) {
    for (auto& child : Children) child->SetCountAll(recordCount);
}

// Walks down to the fields: each must be a grouping field or come from an enclosing query. Grouped
// by A, the expression A + 1 passes and A + B does not; a constant has no children and passes. The
// names in groupByFields must already be in upper case, because only the field's own name is
// converted.
bool TABSExprNode::CanBeUsedInGroupBy(const std::vector<String>& groupByFields) const {
    if (auto* field = dynamic_cast<const TABSExprNodeField*>(this)) {
        if (field->FGetFromParent) return true; // one value for the whole query: an enclosing row's
        const String name = AsciiUpperCase(field->FFieldName);
        return std::find(groupByFields.begin(), groupByFields.end(), name) != groupByFields.end();
    }
    return std::all_of(Children.begin(), Children.end(),
                       [&](const auto& c) { return c->CanBeUsedInGroupBy(groupByFields); });
}

bool TABSExpression::IsAggregated() const { return FRootExprNode && FRootExprNode->IsAggregated(); }
bool TABSExpression::IsAggregatedCountAll() const { return FRootExprNode && FRootExprNode->IsAggregatedCountAll(); }
void TABSExpression::Init() {
    if (FRootExprNode) FRootExprNode->Init();
}
void TABSExpression::Accumulate() {
    if (FRootExprNode) FRootExprNode->Accumulate();
}
void TABSExpression::SetCountAll(int64_t recordCount) {
    if (FRootExprNode) FRootExprNode->SetCountAll(recordCount);
}
bool TABSExpression::CanBeUsedInGroupBy(const std::vector<String>& groupByFields) const {
    // An expression without a root has no field that could break the grouping.
    return !FRootExprNode || FRootExprNode->CanBeUsedInGroupBy(groupByFields);
}

// --- the aggregate node ------------------------------------------------------------------------------

TABSExprNodeAggregated::TABSExprNodeAggregated(TABSDataOperator op) : TABSExprNode(op, true, false) {}

TABSExprNodeAggregated::TABSExprNodeAggregated(TABSDataOperator op, bool distinctFlag, std::unique_ptr<TABSExprNode> node)
    : TABSExprNode(op, true, false), distinct(distinctFlag) {
    if (node) AddChild(std::move(node));
}

TABSExprNodeAggregated::~TABSExprNodeAggregated() = default;

std::unique_ptr<TABSExprNode> TABSExprNodeAggregated::CloneOwn() const {
    // Made without its operand, since a clone receives its children after construction.
    return std::make_unique<TABSExprNodeAggregated>(Operator, distinct, nullptr);
}

String TABSExprNodeAggregated::Describe() const {
    String out = TABSExprNode::Describe();
    // Relies on the base text holding an opening parenthesis; the mark goes just before it.
    if (distinct) out.insert(out.find(u'('), u"~distinct");
    return out;
}

// Must run before the first record of each group. The flags IntSum, DoubleAvg and SeenOnlyIntegers
// are reset along with the totals, because they decide which field holds the running sum and where
// seen values are looked up.
void TABSExprNodeAggregated::Init() {
    TABSAggregateState& s = *FState;
    s.count = 0;
    s.Value.SetNull();
    s.AvgSum.SetNull();
    s.Seen.clear();
    s.SeenIntegers.clear();
    s.SeenOnlyIntegers = true;
    s.IntSum = false;
    s.IntSumValue = 0;
    s.DoubleAvg = false;
    s.DoubleAvgSum = 0;
}

// Answers whether v already occurred in this group and records it if not. For 2, 3, 2 the hash set
// reports the third value as seen; a following 2.0 moves 2 and 3 into the sorted list, where it is
// found equal to 2.
bool TABSExprNodeAggregated::SeenBefore(const TABSVariant& v) {
    TABSAggregateState& s = *FState;
    auto& seen = s.Seen;
    // Integers compare equal exactly when their numbers are: a hash of the numbers decides, until a
    // value of another type arrives (it may equal an integer, as 2.0 equals 2): then the numbers
    // join the sorted values and every value is compared from there on.
    if (s.SeenOnlyIntegers) {
        if (IsIntegerBaseType(v.DataType())) return !s.SeenIntegers.insert(v.AsInt64()).second;
        s.SeenOnlyIntegers = false;
        for (int64_t n : s.SeenIntegers) {
            auto value = std::make_unique<TABSVariant>();
            value->SetAsInt64(n);
            seen.push_back(std::move(value));
        }
        s.SeenIntegers.clear();
        // The hash set gives its numbers in no useful order, and the binary search below needs
        // them sorted.
        std::sort(seen.begin(), seen.end(),
                  [](const std::unique_ptr<TABSVariant>& a, const std::unique_ptr<TABSVariant>& b) { return Lower(*a, *b); });
    }
    auto at = std::lower_bound(seen.begin(), seen.end(), &v,
                               [](const std::unique_ptr<TABSVariant>& a, const TABSVariant* b) { return Lower(*a, *b); });
    // lower_bound stops at the first value not lower than v; if v is not lower than that one
    // either, the two are equal.
    if (at != seen.end() && !Lower(v, **at)) return true;
    auto copy = std::make_unique<TABSVariant>();
    copy->Assign(v, true);
    // Inserting at the found place keeps the list sorted for the next search.
    seen.insert(at, std::move(copy));
    return false;
}

void TABSExprNodeAggregated::Accumulate() {
    TABSAggregateState& s = *FState;
    // COUNT(*) counts records and has no operand to look at, so it is handled before the child and
    // NULL tests.
    if (Operator == O::doCOUNTALL) {
        ++s.count;
        return;
    }
    if (Children.empty()) return;
    const TABSVariant& v = Child(0)->GetDataValue();
    if (v.IsNull()) return; // NULLs count for no aggregate but COUNT(*)
    // A repeated value cannot change a minimum or maximum, so those two skip the cost of
    // remembering values.
    if (distinct && Operator != O::doMIN && Operator != O::doMAX && SeenBefore(v)) return;
    switch (Operator) {
    case O::doSUM:
        if (!v.IsNumericDataType()) RaiseABSError(30132, "Not numeric argument in numeric operator '%s'", String(u"SUM"));
        // Integers add up in a plain 64-bit number until a value of another type arrives. For 2,
        // 3, 1.5 IntSumValue reaches 5, then moves to Value, and 1.5 is added there. From then on
        // Value is not NULL and IntSum is false, so later integers are added to Value too.
        if (IsIntegerBaseType(v.DataType()) && (s.IntSum || s.Value.IsNull())) {
            s.IntSum = true;
            int64_t sum = 0;
            // An overflow raises an error and leaves IntSumValue as it was, instead of wrapping
            // round to a wrong total.
            if (__builtin_add_overflow(s.IntSumValue, v.AsInt64(), &sum)) ABSRaiseComputeError(EIntOverflow(), u"SUM");
            s.IntSumValue = sum;
        } else {
            if (s.IntSum) {
                // A float after integers: the sum goes on in the value's arithmetic.
                s.Value.SetAsInt64(s.IntSumValue);
                s.IntSum = false;
            }
            if (s.Value.IsNull()) s.Value.Assign(v, true);
            else ABSComputeNamed(u"SUM", [&] { s.Value.Add(v); });
        }
        return;
    case O::doAVG:
        if (!v.IsNumericDataType()) RaiseABSError(30133, "Not numeric argument in numeric operator '%s'", String(u"AVG"));
        if ((s.DoubleAvg || s.AvgSum.IsNull()) &&
            ABSGetCommonBaseFieldType(B::bftDouble, v.DataType(), false) == B::bftDouble) {
            // What the variant sum computes (the value read as a double, added in double), without
            // a variant operation per record.
            s.DoubleAvgSum = s.DoubleAvg ? s.DoubleAvgSum + v.AsDouble() : v.AsDouble();
            s.DoubleAvg = true;
        } else {
            // Once the sum has moved to AvgSum it stays there until Init: AvgSum is no longer
            // NULL, which closes the fast path above.
            if (s.DoubleAvg) {
                s.AvgSum.SetAsDouble(s.DoubleAvgSum);
                s.DoubleAvg = false;
            }
            if (s.AvgSum.IsNull()) {
                s.AvgSum.Assign(v, true);
                if (s.AvgSum.DataType() != B::bftDouble) s.AvgSum.Cast(B::bftDouble);
            } else {
                ABSComputeNamed(u"AVG", [&] { s.AvgSum.Add(v); });
            }
        }
        // Counts just the values that went into the sum, so NULLs and skipped duplicates do not
        // lower the average.
        ++s.count;
        return;
    case O::doMIN:
    case O::doMAX: {
        if (s.Value.IsNull()) {
            s.Value.Assign(v, true);
            return;
        }
        // Only a strictly lower or greater value replaces the kept one, so the first of several
        // equal values stays.
        const TABSCompareResult c = v.Compare(s.Value, true, true, false);
        if (c == (Operator == O::doMIN ? TABSCompareResult::cmprLower : TABSCompareResult::cmprGreater))
            s.Value.Assign(v, true);
        return;
    }
    case O::doCOUNT: ++s.count; return;
    default: RaiseABSError(30134, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
    }
}

// Builds the result in Value and leaves the group's state untouched, so it can be read between
// records and accumulation can go on.
TABSVariant& TABSExprNodeAggregated::GetDataValue() {
    const TABSAggregateState& s = *FState;
    switch (Operator) {
    case O::doAVG:
        // For 1, 2 and a NULL the sum is 3 and the count 2, which gives 1.5. A group without
        // values takes the next branch and yields a NULL of type double instead of dividing by
        // zero.
        if (s.DoubleAvg && s.count != 0) Value.SetAsDouble(s.DoubleAvgSum / static_cast<double>(s.count));
        else if (s.AvgSum.IsNull() || s.count == 0) Value.Clear(B::bftDouble);
        else Value.SetAsDouble(s.AvgSum.AsDouble() / static_cast<double>(s.count));
        break;
    case O::doCOUNT:
    case O::doCOUNTALL:
        // Records are counted in 64 bits but the result is a 32-bit integer, so a larger count
        // raises an error instead of being cut.
        if (s.count > std::numeric_limits<int32_t>::max()) ABSRaiseComputeError(EIntOverflow(), ABSDataOperatorName(Operator));
        Value.SetAsInteger(static_cast<int32_t>(s.count));
        break;
    case O::doSUM:
        // With no value accumulated IntSum is false and the state's Value is still NULL, so the
        // SUM of an empty group is NULL and not 0.
        if (s.IntSum) Value.SetAsInt64(s.IntSumValue);
        else Value.Assign(s.Value, true);
        break;
    case O::doMIN:
    case O::doMAX: Value.Assign(s.Value, true); break;
    default: break;
    }
    return Value;
}

TABSAdvancedFieldType TABSExprNodeAggregated::GetDataType() {
    switch (Operator) {
    case O::doSUM: {
        if (Children.empty()) return A::aftUnknown;
        const A t = Child(0)->GetDataType();
        // Floating-point and currency operands keep their type; the rest report a large integer,
        // matching the 64-bit sum kept for integers.
        return t == A::aftSingle || t == A::aftDouble || t == A::aftExtended || t == A::aftCurrency ? t : A::aftLargeint;
    }
    case O::doAVG: return A::aftDouble;
    case O::doMIN:
    case O::doMAX: return Children.empty() ? A::aftUnknown : Child(0)->GetDataType();
    default: return A::aftInteger;
    }
}

int32_t TABSExprNodeAggregated::GetDataSize() {
    // The result of MIN and MAX is one of the operand's own values, so it needs the operand's
    // size.
    if ((Operator == O::doMIN || Operator == O::doMAX) && !Children.empty()) return Child(0)->GetDataSize();
    return TABSExprNode::GetDataSize();
}

} // namespace brimlow
