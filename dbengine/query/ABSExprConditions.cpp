// Comparison and Boolean nodes: their values and the index scan conditions they offer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStoredRecordTest.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSValueData.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"

namespace brimlow {

namespace {

using O = TABSDataOperator;
using C = TABSCompareResult;

bool IsComparisonLower(C c) { return c == C::cmprLower; }

// Writes a key value into the condition's key record and records the node it came from.
void AddFieldValueToScanCondition(const TABSVariant& value, TABSExprNodeField& field, TABSScanSearchCondition& condition,
                                  TABSExpression& expression, TABSExprNode* node) {
    TABSVariant copy;
    copy.Assign(value, true);
    field.LCursor->SetFieldValue(copy, field.FFieldNo, true, condition.KeyRecordBuffer());
    ++condition.KeyFieldCount;
    condition.ParentExpressions.push_back(&expression);
    condition.ParentExpressionNodes.push_back(node);
}

bool IsWholeNumberType(TABSBaseFieldType t) {
    using T = TABSBaseFieldType;
    switch (t) {
    case T::bftSignedInt8: case T::bftSignedInt16: case T::bftSignedInt32: case T::bftSignedInt64:
    case T::bftUnsignedInt8: case T::bftUnsignedInt16: case T::bftUnsignedInt32: return true;
    default: return false;
    }
}

// Whether a key holding the value, converted to the column's type, finds the records the comparison
// holds for. The key is compared in the column's type, the comparison in the common type of both
// sides (taken in the comparison's order: the column first when fieldLeft); they agree when that is
// the column's type, and where the conversion to the column's type loses nothing: a whole number
// that the integer column can hold, a text into a text column of the same width. Otherwise (a
// number against a text compares as texts, a logical against a number as numbers, a float against
// a wider float in the wider type) the index would find the records of another value, and the
// comparison is tested record by record instead.
bool KeyComparesAsCondition(TABSBaseFieldType column, const TABSVariant& value, bool fieldLeft) {
    using T = TABSBaseFieldType;
    const T type = value.DataType();
    if (type == column) return true;
    if (IsWholeNumberType(column) && IsWholeNumberType(type)) {
        if (value.IsNull()) return true;
        int64_t low = 0, high = 0;
        switch (column) {
        case T::bftSignedInt8: low = INT8_MIN, high = INT8_MAX; break;
        case T::bftSignedInt16: low = INT16_MIN, high = INT16_MAX; break;
        case T::bftSignedInt32: low = INT32_MIN, high = INT32_MAX; break;
        case T::bftSignedInt64: low = INT64_MIN, high = INT64_MAX; break;
        case T::bftUnsignedInt8: high = UINT8_MAX; break;
        case T::bftUnsignedInt16: high = UINT16_MAX; break;
        default: high = UINT32_MAX; break;
        }
        const int64_t v = value.AsInt64();
        return v >= low && v <= high;
    }
    const auto narrow = [](T t) { return t == T::bftChar || t == T::bftVarchar; };
    const auto wide = [](T t) { return t == T::bftWideChar || t == T::bftWideVarchar; };
    if ((narrow(column) && narrow(type)) || (wide(column) && wide(type))) return true;
    const T common = fieldLeft ? ABSGetCommonBaseFieldType(column, type, true) : ABSGetCommonBaseFieldType(type, column, true);
    return common == column;
}

TABSExprNodeField* FieldUnder(TABSExprNode* node) {
    if (auto* f = AsFieldNode(node)) return f;
    return node->Children.empty() ? nullptr : AsFieldNode(node->Child(0));
}

// The index column names the field, and a temporary index belongs to the session.
bool FieldFitsIndexColumn(const TABSExprNodeField& field, int32_t indexColumnNo, const TABSIndexDef& indexDef,
                          int32_t sessionID) {
    if (indexColumnNo >= indexDef.ColumnCount()) return false;
    if (!AsciiSameText(field.FFieldName, indexDef.GetColumn(indexColumnNo).FieldName)) return false;
    return indexColumnNo != 0 || !indexDef.Temporary || indexDef.SessionID == sessionID;
}

// Makes c a condition for the field's cursor on the index, key fields still to be added.
void InitCondition(TABSScanSearchCondition& c, TABSExprNodeField& field, const TABSIndexDef& indexDef,
                   TABSSearchCondition sc, bool partial) {
    c.Condition = sc;
    c.SetKeyRecordBuffer(field.LCursor->AllocateRecordBuffer(), field.LCursor->FRecordBufferSize);
    c.KeyFieldCount = 0;
    c.IndexID = indexDef.ObjectID;
    c.CreatedFromExpression = true;
    c.PartialCompare = partial;
}

// Appends a copy of the equality (a condition made from an expression over the index's first
// KeyFieldCount columns) one column longer: the field's value as its next column, and the relation
// "column op value" in the index's order. The copy stands for no node: the comparison stays in its
// expression and decides for every record, so the key range need only hold every record that passes.
void AddBoundAfterEquality(const TABSScanSearchCondition& equality, const TABSIndexDef& indexDef, TABSDataOperator op,
                           TABSExprNodeField& field, const TABSVariant& value, TABSScanSearchConditionArray& conditions) {
    const int32_t column = equality.KeyFieldCount;
    if (value.IsNull() || column < 1 || column >= indexDef.ColumnCount() || !field.LCursor ||
        equality.KeyRecordBufferSize() != field.LCursor->FRecordBufferSize)
        return;
    const bool desc = indexDef.GetColumn(column).Descending;
    using S = TABSSearchCondition;
    S sc = S::scNone;
    switch (op) {
    case O::doGT: sc = desc ? S::scLower : S::scGreater; break;
    case O::doLT: sc = desc ? S::scGreater : S::scLower; break;
    case O::doGE: sc = desc ? S::scLowerEqual : S::scGreaterEqual; break;
    case O::doLE: sc = desc ? S::scGreaterEqual : S::scLowerEqual; break;
    default: return;
    }
    auto c = std::make_unique<TABSScanSearchCondition>();
    c->Assign(equality);
    c->ParentExpressions.clear();
    c->ParentExpressionNodes.clear();
    c->Condition = sc;
    TABSVariant copy;
    copy.Assign(value, true);
    field.LCursor->SetFieldValue(copy, field.FFieldNo, true, c->KeyRecordBuffer());
    ++c->KeyFieldCount;
    conditions.TakeCondition(std::move(c));
}

} // namespace

// --- comparison ------------------------------------------------------------------------------------

TABSExprNodeComparison::TABSExprNodeComparison(TABSDataOperator op, std::unique_ptr<TABSExprNode> left,
                                               std::unique_ptr<TABSExprNode> right, bool trueFalseNullLogic,
                                               bool caseInsensitive, bool partialKey)
    : TABSExprNode(op, caseInsensitive, partialKey), F3ValueLogic(trueFalseNullLogic) {
    if (left) AddChild(std::move(left));
    if (right) AddChild(std::move(right));
}

std::unique_ptr<TABSExprNode> TABSExprNodeComparison::CloneOwn() const {
    auto copy = std::make_unique<TABSExprNodeComparison>(Operator, nullptr, nullptr, F3ValueLogic, FCaseInsensitive,
                                                         FPartialKey);
    copy->FQuantifier = FQuantifier;
    return copy;
}

String TABSExprNodeComparison::Describe() const {
    String out = TABSExprNode::Describe();
    // Two-valued logic and partial keys change what a comparison means: the listing shows them.
    if (!F3ValueLogic) out += u"~2";
    if (FPartialKey) out += u"~partial";
    return out;
}

namespace {

// Equality of two 8-bit texts of the same type on their bytes, where the collation allows that
// (CollateEqualByBytes); a partial key compares the right side's length of both, as the general
// comparison does. False when it cannot tell.
bool EqualAnsiTextsByBytes(const TABSVariant& l, const TABSVariant& r, bool partialKey, bool caseInsensitive,
                           bool& equal) {
    using B = TABSBaseFieldType;
    if (l.IsNull() || r.IsNull() || l.DataType() != r.DataType() ||
        (l.DataType() != B::bftChar && l.DataType() != B::bftVarchar))
        return false;
    std::string_view a = ABSAnsiTextOf(l.pData(), l.DataSize()), b = ABSAnsiTextOf(r.pData(), r.DataSize());
    if (partialKey) {
        // Printable ASCII is one byte a character, so the cut at the key's length is a byte count.
        const int32_t length = r.StrLen();
        if (length < 0) return false;
        a = a.substr(0, std::min(a.size(), static_cast<size_t>(length)));
        b = b.substr(0, std::min(b.size(), static_cast<size_t>(length)));
    }
    return CollateEqualByBytes(a, b, caseInsensitive, equal);
}

// A whole number of an integer type stored at p (false for other types).
bool LoadWholeNumber(const uint8_t* p, TABSBaseFieldType t, int64_t& v) {
    using B = TABSBaseFieldType;
    auto load = [p](auto x) {
        std::memcpy(&x, p, sizeof x);
        return static_cast<int64_t>(x);
    };
    switch (t) {
    case B::bftSignedInt8: v = load(int8_t{}); return true;
    case B::bftSignedInt16: v = load(int16_t{}); return true;
    case B::bftSignedInt32: v = load(int32_t{}); return true;
    case B::bftSignedInt64: v = load(int64_t{}); return true;
    case B::bftUnsignedInt8: v = load(uint8_t{}); return true;
    case B::bftUnsignedInt16: v = load(uint16_t{}); return true;
    case B::bftUnsignedInt32: v = load(uint32_t{}); return true;
    default: return false;
    }
}

} // namespace

bool TABSExprNodeComparison::QuickTruth(bool& result) {
    // A column of a whole-number type against a whole-number constant, both present: the values
    // compare exactly as 64-bit numbers, read straight from the record (a scan tests this for every
    // record; the general path makes a value of each side first). Anything else takes that path.
    if (Children.size() != 2 || FQuantifier != TABSQuantifier::qUNDEFINED) return false;
    TABSExprNode* a = Child(0);
    TABSExprNode* b = Child(1);
    const bool fieldFirst = a->Kind == TKind::Field;
    if (!fieldFirst && b->Kind != TKind::Field) return false;
    const auto* field = static_cast<const TABSExprNodeField*>(fieldFirst ? a : b);
    const TABSExprNode* constant = fieldFirst ? b : a;
    if (constant->Kind != TKind::Constant) return false;
    const TABSVariant& k = constant->Value;
    if (!field->LRecordBuffer || k.IsNull() || ABSGetBit(field->FFieldNo, field->LRecordBuffer)) return false;
    int64_t x = 0, y = 0;
    if (!LoadWholeNumber(field->LRecordBuffer + field->FFieldOffsetInBuffer, field->FBaseFieldType, x) ||
        !LoadWholeNumber(k.pData(), k.DataType(), y))
        return false;
    if (!fieldFirst) std::swap(x, y);
    switch (Operator) {
    case O::doEQ: result = x == y; return true;
    case O::doNE: result = x != y; return true;
    case O::doGT: result = x > y; return true;
    case O::doLT: result = x < y; return true;
    case O::doGE: result = x >= y; return true;
    case O::doLE: result = x <= y; return true;
    default: return false;
    }
}

namespace {

// Where a column node reads from buffer, when it reads this record's own column there.
bool StoredColumnOf(const TABSExprNode* node, const uint8_t* buffer, TABSStoredRecordTest::TColumn& column) {
    if (node->Kind != TABSExprNode::TKind::Field) return false;
    const auto* field = dynamic_cast<const TABSExprNodeField*>(node);
    if (!field || field->FGetFromParent || !buffer || field->LRecordBuffer != buffer || field->FFieldNo < 0) return false;
    column.FieldNo = field->FFieldNo;
    column.Offset = field->FFieldOffsetInBuffer;
    column.Type = field->FBaseFieldType;
    column.Size = field->FFieldSize;
    return true;
}

} // namespace

bool TABSExprNodeComparison::AddStoredRecordTerm(const uint8_t* buffer, TABSStoredRecordTest& test) const {
    using Op = TABSStoredRecordTest::TOp;
    if (Children.size() != 2 || FQuantifier != TABSQuantifier::qUNDEFINED) return false;
    const bool fieldFirst = Child(0)->Kind == TKind::Field;
    const TABSExprNode* constant = fieldFirst ? Child(1) : Child(0);
    TABSStoredRecordTest::TColumn column;
    if (constant->Kind != TKind::Constant || !StoredColumnOf(fieldFirst ? Child(0) : Child(1), buffer, column))
        return false;
    const TABSVariant& k = constant->Value;
    if (k.IsNull()) return false;
    // The operator as "column op constant".
    Op op = Op::Equal;
    switch (Operator) {
    case O::doEQ: op = Op::Equal; break;
    case O::doNE: op = Op::NotEqual; break;
    case O::doGT: op = fieldFirst ? Op::Greater : Op::Lower; break;
    case O::doLT: op = fieldFirst ? Op::Lower : Op::Greater; break;
    case O::doGE: op = fieldFirst ? Op::GreaterEqual : Op::LowerEqual; break;
    case O::doLE: op = fieldFirst ? Op::LowerEqual : Op::GreaterEqual; break;
    default: return false;
    }
    // Whole numbers on both sides: what QuickTruth decides.
    int64_t number = 0, probe = 0;
    const uint8_t zero[8] = {};
    if (LoadWholeNumber(zero, column.Type, probe)) {
        return LoadWholeNumber(k.pData(), k.DataType(), number) && test.AddInteger(column, op, number);
    }
    // 8-bit texts of one type: what EqualAnsiTextsByBytes decides (when it can); a partial key (a LIKE
    // prefix) cuts both at the constant's length, as it does with the constant on the right.
    if ((FPartialKey && !fieldFirst) || k.DataType() != column.Type) return false;
    const int32_t prefixLength = FPartialKey ? k.StrLen() : -1;
    if (FPartialKey && prefixLength < 0) return false;
    return test.AddTextEquality(column, op, std::string(ABSAnsiTextOf(k.pData(), k.DataSize())), FCaseInsensitive,
                                prefixLength);
}

bool TABSExprNodeComparison::IsJoinCondition(TABSAO& ao1, TABSAO& ao2) {
    if (Operator != O::doEQ || FQuantifier != TABSQuantifier::qUNDEFINED || Children.size() != 2) return false;
    auto* a = dynamic_cast<TABSExprNodeField*>(Children[0].get());
    auto* b = dynamic_cast<TABSExprNodeField*>(Children[1].get());
    if (!a || !b || a->FGetFromParent || b->FGetFromParent) return false;
    // Named once by one side and not at all by the other; the type of the column found, when it is.
    auto only = [](TABSExprNodeField& f, TABSAO& side, TABSAO& other, TABSBaseFieldType& type) {
        std::vector<int32_t> found;
        if (side.FieldExists(f.FFieldName, f.FTableName, false, &found, false, false) != 1 || found.size() != 1 ||
            other.FieldExists(f.FFieldName, f.FTableName, false, nullptr, false, false) != 0)
            return false;
        type = ABSAdvancedToBaseFieldType(side.Link(found.front()).FieldType);
        return true;
    };
    TABSBaseFieldType ta = TABSBaseFieldType::bftUnknown, tb = TABSBaseFieldType::bftUnknown;
    bool swapped = false;
    if (!only(*a, ao1, ao2, ta) || !only(*b, ao2, ao1, tb)) {
        if (!only(*a, ao2, ao1, ta) || !only(*b, ao1, ao2, tb)) return false;
        swapped = true;
    }
    // Only columns that pair as values of one kind (numbers, dates, texts, logicals): the join then
    // compares them exactly as the comparison would; others stay in the condition.
    if (ABSKeyKindOf(ta, tb) == TABSKeyKind::None) return false;
    if (swapped) std::swap(Children[0], Children[1]);
    return true;
}

TABSVariant& TABSExprNodeComparison::GetDataValue() {
    if (bool result = false; QuickTruth(result)) {
        Value.SetAsBoolean(result);
        return Value;
    }
    if (FQuantifier != TABSQuantifier::qUNDEFINED) {
        auto* query = dynamic_cast<TABSExprNodeSubquery*>(Child(1));
        if (!query) RaiseABSError(30117, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
        Value.SetAsBoolean(query->QuantifiedCompare(Operator, FQuantifier, Child(0)->GetDataValue()));
        return Value;
    }
    TABSVariant& l = Child(0)->GetDataValue();
    TABSVariant& r = Child(1)->GetDataValue();
    // Text equality (also a LIKE prefix) is decided on the bytes where the collation allows: most
    // records of a scan differ from the constant, and the collation's comparison is the costly part.
    bool equal = false;
    if ((Operator == O::doEQ || Operator == O::doNE) && EqualAnsiTextsByBytes(l, r, FPartialKey, FCaseInsensitive, equal)) {
        Value.SetAsBoolean(Operator == O::doEQ ? equal : !equal);
        return Value;
    }
    const C c = l.Compare(r, F3ValueLogic, FCaseInsensitive, FPartialKey);
    bool result = false;
    switch (Operator) {
    case O::doEQ: result = c == C::cmprEqual; break;
    case O::doNE: result = F3ValueLogic ? (c == C::cmprLower || c == C::cmprGreater) : c != C::cmprEqual; break;
    case O::doGT: result = c == C::cmprGreater; break;
    case O::doLT: result = IsComparisonLower(c); break;
    case O::doGE: result = c == C::cmprEqual || c == C::cmprGreater; break;
    case O::doLE: result = c == C::cmprEqual || c == C::cmprLower; break;
    default: RaiseABSError(30117, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
    }
    Value.SetAsBoolean(result);
    return Value;
}

void TABSExprNodeComparison::AdjustConstantTypes() {
    TABSExprNodeField* field = nullptr;
    TABSExprNodeConst* constant = nullptr;
    for (auto& child : Children) {
        if (auto* f = AsFieldNode(child.get())) field = f;
        if (auto* k = AsConstNode(child.get())) constant = k;
    }
    TABSExprNode::AdjustConstantTypes();
    if (!field || !constant || field->FFieldType == TABSAdvancedFieldType::aftUnknown) return;
    const TABSBaseFieldType fieldBase = ABSAdvancedToBaseFieldType(field->FFieldType);
    // A wide constant against an 8-bit column is narrowed only when no character is lost; otherwise
    // it stays wide and the comparison runs in UTF-16 (a lossy narrowing would turn letters into "?").
    if (ABSIsStringBaseFieldType(fieldBase) && !ABSIsWideStringBaseFieldType(fieldBase) &&
        constant->Value.IsWideStringDataType())
        constant->Value.TryToReduceWideStringToAnsiString();
}

void TABSExprNodeComparison::GetFieldAndConstNodes(TABSExprNodeField*& field, TABSExprNode*& constant) {
    field = nullptr;
    constant = nullptr;
    if (Children.size() < 2) return;
    for (size_t i = 0; i < 2; ++i)
        if (CanUseNodeAsConst(Child(i))) constant = Child(i);
    for (size_t i = 0; i < 2; ++i) {
        TABSExprNode* node = Child(i);
        if (!CanUseNodeAsField(node)) continue;
        if (auto* f = AsFieldNode(node)) {
            field = f;
            continue;
        }
        auto* k = AsConstNode(constant);
        const bool upper = node->Operator == O::doUPPER;
        if (!k || !(upper ? k->IsUpperCase() : k->IsLowerCase())) {
            field = nullptr;
            constant = nullptr;
            return;
        }
        // UPPER(x) = 'ABC' is x compared without case.
        node->FCaseInsensitive = true;
        FCaseInsensitive = true;
        field = FieldUnder(node);
    }
}

bool TABSExprNodeComparison::CanUseIndex(int32_t indexColumnNo, TABSSearchCondition conditionSoFar,
                                         const TABSIndexDef& indexDef, int32_t sessionID) {
    TABSExprNodeField* field = nullptr;
    TABSExprNode* constant = nullptr;
    if (!FitsIndexColumn(indexColumnNo, indexDef, sessionID, field, constant)) return false;
    if (indexColumnNo >= 1 && !(conditionSoFar == TABSSearchCondition::scEqual && Operator == O::doEQ)) return false;
    return true;
}

bool TABSExprNodeComparison::FitsIndexColumn(int32_t indexColumnNo, const TABSIndexDef& indexDef, int32_t sessionID,
                                             TABSExprNodeField*& field, TABSExprNode*& constant) {
    if (FQuantifier != TABSQuantifier::qUNDEFINED) return false;
    GetFieldAndConstNodes(field, constant);
    return NodesFitIndexColumn(indexColumnNo, indexDef, sessionID, field, constant);
}

bool TABSExprNodeComparison::NodesFitIndexColumn(int32_t indexColumnNo, const TABSIndexDef& indexDef,
                                                 int32_t sessionID, TABSExprNodeField* field,
                                                 TABSExprNode* constant) {
    if (!field || !constant || !field->LCursor) return false;
    return IndexColumnTakesField(indexColumnNo, indexDef, sessionID, *field) && ValueFitsField(*field, *constant);
}

bool TABSExprNodeComparison::IndexColumnTakesField(int32_t indexColumnNo, const TABSIndexDef& indexDef,
                                                   int32_t sessionID, const TABSExprNodeField& field) const {
    if (!FieldFitsIndexColumn(field, indexColumnNo, indexDef, sessionID)) return false;
    if (ABSIsBlobBaseFieldType(field.FBaseFieldType)) return false;
    const bool isString = ABSIsStringBaseFieldType(field.FBaseFieldType);
    if (isString && indexDef.GetColumn(indexColumnNo).CaseInsensitive != FCaseInsensitive) return false;
    if (FPartialKey) return false;
    return Operator == O::doEQ || Operator == O::doGT || Operator == O::doLT || Operator == O::doGE ||
           Operator == O::doLE;
}

bool TABSExprNodeComparison::ValueFitsField(const TABSExprNodeField& field, TABSExprNode& constant) const {
    // A text that does not fit the key column is never looked up through the index.
    if (ABSIsStringBaseFieldType(field.FBaseFieldType) && constant.GetDataSize() >= field.FFieldSize) return false;
    const bool fieldLeft = !Children.empty() && FieldUnder(Child(0)) == &field;
    return KeyComparesAsCondition(field.FBaseFieldType, constant.GetDataValue(), fieldLeft);
}

TABSDataOperator TABSExprNodeComparison::OperatorFromField(const TABSExprNodeField* field) {
    if (!(FieldUnder(Child(1)) == field && CanUseNodeAsField(Child(1)))) return Operator;
    switch (Operator) {
    case O::doGT: return O::doLT;
    case O::doLT: return O::doGT;
    case O::doGE: return O::doLE;
    case O::doLE: return O::doGE;
    default: return Operator;
    }
}

void TABSExprNodeComparison::AddAsIndexScanCondition(TABSScanSearchConditionArray& conditions,
                                                     const TABSIndexDef& indexDef, TABSExpression& expression) {
    TABSExprNodeField* field = nullptr;
    TABSExprNode* constant = nullptr;
    GetFieldAndConstNodes(field, constant);
    if (!field || !constant) RaiseABSError(20055, "Pointer is nil");
    if (!field->LCursor) RaiseABSError(20054, "Pointer is nil");
    if (indexDef.ColumnCount() == 0) RaiseABSError(20057, "Invalid index for search");
    const O op = OperatorFromField(field);
    const bool desc = indexDef.GetColumn(0).Descending;
    using S = TABSSearchCondition;
    S sc = S::scEqual;
    switch (op) {
    case O::doGT: sc = desc ? S::scLower : S::scGreater; break;
    case O::doLT: sc = desc ? S::scGreater : S::scLower; break;
    case O::doGE: sc = desc ? S::scLowerEqual : S::scGreaterEqual; break;
    case O::doLE: sc = desc ? S::scGreaterEqual : S::scLowerEqual; break;
    default: break;
    }
    auto c = std::make_unique<TABSScanSearchCondition>();
    InitCondition(*c, *field, indexDef, sc, FPartialKey);
    TABSVariant& value = constant->GetDataValue();
    AddFieldValueToScanCondition(value, *field, *c, expression, this);
    conditions.TakeCondition(std::move(c));
    // NULL keys sort first: a bound towards them alone takes them into the range. That is right in
    // two-valued logic (a column against a text or date, where NULL is below every value), but in
    // three-valued logic a comparison never holds for NULL: the range then also starts after them,
    // as IS NOT NULL does; that bound stands for no node of the expression (the comparison itself
    // still decides when only the bound is chosen).
    const bool towardsNulls = desc ? (sc == S::scGreater || sc == S::scGreaterEqual) : (sc == S::scLower || sc == S::scLowerEqual);
    if (towardsNulls && F3ValueLogic && !value.IsNull()) {
        auto notNull = std::make_unique<TABSScanSearchCondition>();
        InitCondition(*notNull, *field, indexDef, desc ? S::scLower : S::scGreater, false);
        TABSVariant null;
        field->LCursor->SetFieldValue(null, field->FFieldNo, true, notNull->KeyRecordBuffer());
        ++notNull->KeyFieldCount;
        conditions.TakeCondition(std::move(notNull));
    }
}

bool TABSExprNodeComparison::RekeyEqualityOnItsIndex(TABSKeptKeyCondition& kept, const TABSIndexDefs& indexDefs,
                                                     uint64_t indexDefsVersion, int32_t sessionID) {
    if (!kept.Condition) return false;
    TABSScanSearchCondition& condition = *kept.Condition;
    // CanUseIndex from the first column, over every index, with the nodes found once: they are the
    // same for each index (finding them sets nothing that their checks read differently later).
    if (indexDefs.Count() == 0 || FQuantifier != TABSQuantifier::qUNDEFINED) return false;
    TABSExprNodeField* field = nullptr;
    TABSExprNode* constant = nullptr;
    GetFieldAndConstNodes(field, constant);
    if (!field || !constant || !field->LCursor) return false;
    // An index fits when its column takes the field and the value fits the field: the value's part is
    // the same for every index, so the condition's index alone fits when it alone takes the field and
    // the value fits. Which indexes take the field changes only with the definitions (a new version),
    // the session (temporary indexes) or the field.
    const int32_t fieldType = static_cast<int32_t>(field->FBaseFieldType);
    if (indexDefsVersion == 0 || kept.FitIndexDefsVersion != indexDefsVersion || kept.FitSessionID != sessionID ||
        kept.FitIndexID != condition.IndexID || kept.FitField != field || kept.FitFieldType != fieldType) {
        kept.FitIndexDefsVersion = 0;
        bool onItsIndex = false;
        for (int32_t i = 0; i < indexDefs.Count(); ++i) {
            const TABSIndexDef& def = *indexDefs.GetIndexDef(i);
            const bool takes = IndexColumnTakesField(0, def, sessionID, *field);
            if (takes != (def.ObjectID == condition.IndexID)) return false;
            onItsIndex = onItsIndex || takes;
        }
        if (!onItsIndex) return false;
        kept.FitIndexDefsVersion = indexDefsVersion;
        kept.FitSessionID = sessionID;
        kept.FitIndexID = condition.IndexID;
        kept.FitField = field;
        kept.FitFieldType = fieldType;
    }
    if (!ValueFitsField(*field, *constant)) return false;
    if (OperatorFromField(field) != O::doEQ) return false;
    TABSVariant& value = constant->GetDataValue();
    uint8_t* key = condition.KeyRecordBuffer();
    if (value.IsNull() || !key || condition.KeyRecordBufferSize() != field->LCursor->FRecordBufferSize) return false;
    // A new condition's key record starts zeroed.
    std::memset(key, 0, static_cast<size_t>(condition.KeyRecordBufferSize()));
    TABSVariant copy;
    copy.Assign(value, true);
    field->LCursor->SetFieldValue(copy, field->FFieldNo, true, key);
    return true;
}

void TABSExprNodeComparison::ExtendIndexScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef&,
                                                      TABSExpression& expression) {
    TABSExprNodeField* field = nullptr;
    TABSExprNode* constant = nullptr;
    for (size_t i = 0; i < Children.size() && i < 2; ++i) {
        if (CanUseNodeAsField(Child(i))) field = FieldUnder(Child(i));
        if (CanUseNodeAsConst(Child(i))) constant = Child(i);
    }
    if (field && constant && field->LCursor)
        AddFieldValueToScanCondition(constant->GetDataValue(), *field, condition, expression, this);
}

void TABSExprNodeComparison::AddBoundsAfterEquality(const TABSScanSearchCondition& equality,
                                                    const TABSIndexDef& indexDef, TABSScanSearchConditionArray& conditions) {
    if (!(Operator == O::doGT || Operator == O::doLT || Operator == O::doGE || Operator == O::doLE)) return;
    TABSExprNodeField* field = nullptr;
    TABSExprNode* constant = nullptr;
    if (!FitsIndexColumn(equality.KeyFieldCount, indexDef, -1, field, constant)) return;
    AddBoundAfterEquality(equality, indexDef, OperatorFromField(field), *field, constant->GetDataValue(), conditions);
}

// --- Boolean ---------------------------------------------------------------------------------------

std::unique_ptr<TABSExprNode> TABSExprNodeBoolean::CloneOwn() const {
    auto copy = std::make_unique<TABSExprNodeBoolean>(Operator, FCaseInsensitive, FPartialKey, EscapeStr);
    copy->FNullIsFalse = FNullIsFalse;
    return copy;
}

bool TABSExprNodeBoolean::MatchLike(const TABSVariant& pattern) {
    TABSVariant& text = Child(0)->GetDataValue();
    const TABSBaseFieldType textType = text.IsNull() && text.DataType() == TABSBaseFieldType::bftUnknown
                                           ? pattern.DataType()
                                           : text.DataType();
    const TABSBaseFieldType t = ABSGetCommonBaseFieldType(textType, pattern.DataType(), false);
    if (!ABSIsStringBaseFieldType(t)) RaiseABSError(30120, "Not string argument in function '%s'", "LIKE");
    const bool useEscape = !EscapeStr.empty();
    const char16_t escape = useEscape ? EscapeStr[0] : u'\0';
    if (ABSIsWideStringBaseFieldType(t))
        return ABSMatchLikePatternWide(text.IsNull() ? String() : text.AsWideString(), pattern.AsWideString(), useEscape,
                                       escape, FCaseInsensitive);
    const AnsiString escapeAnsi = StringToAnsi(String(1, escape));
    return ABSMatchLikePattern(text.IsNull() ? AnsiString() : text.AsAnsiString(), pattern.AsAnsiString(), useEscape,
                               escapeAnsi.empty() ? '\0' : escapeAnsi[0], FCaseInsensitive);
}

// The constant items of an IN list, each brought to Common (the type Compare brings a value of the
// matching type and that item to) and sorted: texts by their collation keys ignoring case, other
// types by Compare itself. NULL items are left out, as they never match.
struct TABSExprNodeBoolean::TSortedItems {
    TABSBaseFieldType ValueType = TABSBaseFieldType::bftUnknown; // the value type the items were sorted for
    TABSBaseFieldType Common = TABSBaseFieldType::bftUnknown;
    bool ByKey = false;                            // Common is a text type
    std::string Keys;                              // ByKey: the items' keys, one after another
    std::vector<std::pair<uint32_t, uint32_t>> Spans; // ByKey: offset and length of each key, sorted
    std::vector<std::unique_ptr<TABSVariant>> Values; // otherwise: the items in Common, sorted
    std::string ValueKey;                          // the key of the value looked up
    TABSVariant Converted;                         // the value looked up, in Common

    std::string_view Key(const std::pair<uint32_t, uint32_t>& span) const {
        return std::string_view(Keys).substr(span.first, span.second);
    }
};

TABSExprNodeBoolean::TABSExprNodeBoolean(TABSDataOperator op, bool caseInsensitive, bool partialKey, StringView escapeStr)
    : TABSExprNode(op, caseInsensitive, partialKey), EscapeStr(escapeStr) {}

TABSExprNodeBoolean::~TABSExprNodeBoolean() = default;

namespace {

using B = TABSBaseFieldType;

// Types whose comparison the sorted search reproduces: texts, numbers, dates and times, logicals.
// CLOBs and BLOBs are left to the item-by-item test.
bool SortableType(B t) {
    return ABSIsStringBaseFieldType(t) || ABSIsNumericBaseFieldType(t) || ABSIsDateTimeBaseFieldType(t) ||
           t == B::bftLogical;
}

// Appends the collation key (case ignored) of a text value of type t, read as Compare reads it.
void AppendTextKey(const TABSVariant& v, B t, std::string& out) {
    if (ABSIsWideStringBaseFieldType(t)) {
        thread_local String wide;
        ABSWideTextOf(v.pData(), v.DataSize(), wide);
        AppendCollationKey(StringView(wide), true, out);
    } else {
        AppendCollationKey(ABSAnsiTextOf(v.pData(), v.DataSize()), true, out);
    }
}

bool IsNaN(const TABSVariant& v) {
    switch (v.DataType()) {
    case B::bftSingle: case B::bftDouble: case B::bftExtended: case B::bftCurrency: {
        const long double x = v.AsExtended();
        return x != x;
    }
    default: return false;
    }
}

} // namespace

std::unique_ptr<TABSExprNodeBoolean::TSortedItems> TABSExprNodeBoolean::SortItems(TABSBaseFieldType valueType) {
    // Compare(value, item) brings both to ABSGetCommonBaseFieldType(value type, item type): the items
    // are sorted only when that is one type for every item, so that each comparison of the search is
    // the one the item-by-item test would make.
    if (!SortableType(valueType)) return nullptr;
    auto sorted = std::make_unique<TSortedItems>();
    sorted->ValueType = valueType;
    std::vector<const TABSVariant*> items;
    items.reserve(Children.size() - 1);
    for (size_t i = 1; i < Children.size(); ++i) {
        if (typeid(*Children[i]) != typeid(TABSExprNodeConst)) return nullptr;
        const TABSVariant& item = Children[i]->Value;
        if (item.IsNull()) continue;
        const B common = ABSGetCommonBaseFieldType(valueType, item.DataType(), true);
        if (!SortableType(item.DataType()) || !SortableType(common)) return nullptr;
        if (items.empty())
            sorted->Common = common;
        else if (common != sorted->Common)
            return nullptr;
        items.push_back(&item);
    }
    if (items.empty()) return nullptr; // only NULL items: nothing to search, and no value to convert
    const B common = sorted->Common;
    sorted->ByKey = ABSIsStringBaseFieldType(common);
    if (sorted->ByKey) {
        // A key is about as long as its text plus a few level separators: room for all at once.
        size_t bytes = 0;
        for (const TABSVariant* item : items) bytes += static_cast<size_t>(std::max(item->DataSize(), 0)) + 8;
        sorted->Keys.reserve(bytes);
        sorted->Spans.reserve(items.size());
    } else {
        sorted->Values.reserve(items.size());
    }
    try {
        TABSVariant converted;
        for (const TABSVariant* item : items) {
            const TABSVariant* v = item;
            if (item->DataType() != common) {
                converted.Assign(*item, true);
                converted.Cast(common);
                v = &converted;
            }
            if (sorted->ByKey) {
                const size_t at = sorted->Keys.size();
                AppendTextKey(*v, common, sorted->Keys);
                if (sorted->Keys.size() > UINT32_MAX) return nullptr;
                sorted->Spans.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(sorted->Keys.size() - at));
            } else {
                if (IsNaN(*v)) return nullptr; // orders against nothing
                auto copy = std::make_unique<TABSVariant>();
                copy->Assign(*v, true);
                sorted->Values.push_back(std::move(copy));
            }
        }
    } catch (const Exception&) {
        return nullptr; // an item that does not convert raises only when the test reaches it
    }
    if (sorted->ByKey) {
        const TSortedItems& s = *sorted;
        std::sort(sorted->Spans.begin(), sorted->Spans.end(),
                  [&s](const auto& a, const auto& b) { return s.Key(a) < s.Key(b); });
    } else {
        std::sort(sorted->Values.begin(), sorted->Values.end(), [](const auto& a, const auto& b) {
            return a->Compare(*b, true, true, false) == TABSCompareResult::cmprLower;
        });
    }
    return sorted;
}

bool TABSExprNodeBoolean::ListHolds(const TABSVariant& value) {
    // A list is sorted only past this many items, and once it has been read whole for a row, so
    // that a short list or a statement over one row never pays for the sort.
    constexpr size_t kSortedListItems = 32;
    constexpr int32_t kRunsBeforeSorting = 1;
    if (FListOrder == TListOrder::NotYet && Children.size() > kSortedListItems && ++FListRuns > kRunsBeforeSorting) {
        FSorted = SortItems(value.DataType());
        FListOrder = FSorted ? TListOrder::Sorted : TListOrder::Unsortable;
    }
    if (FListOrder == TListOrder::Sorted && value.DataType() == FSorted->ValueType) {
        TSortedItems& s = *FSorted;
        const TABSVariant* v = &value;
        if (value.DataType() != s.Common) {
            // Raises as the first comparison of the item-by-item test would.
            s.Converted.Assign(value, true);
            s.Converted.Cast(s.Common);
            v = &s.Converted;
        }
        if (s.ByKey) {
            s.ValueKey.clear();
            AppendTextKey(*v, s.Common, s.ValueKey);
            const std::string_view key = s.ValueKey;
            const auto it = std::lower_bound(s.Spans.begin(), s.Spans.end(), key,
                                             [&s](const auto& span, std::string_view k) { return s.Key(span) < k; });
            return it != s.Spans.end() && s.Key(*it) == key;
        }
        const auto it = std::lower_bound(s.Values.begin(), s.Values.end(), v, [](const auto& item, const TABSVariant* x) {
            return item->Compare(*x, true, true, false) == TABSCompareResult::cmprLower;
        });
        return it != s.Values.end() && v->Compare(**it, true, true, false) == TABSCompareResult::cmprEqual;
    }
    for (size_t i = 1; i < Children.size(); ++i)
        if (value.Compare(Child(i)->GetDataValue(), true, true, false) == TABSCompareResult::cmprEqual) return true;
    return false;
}

void TABSExprNodeBoolean::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
    // A scan binds its record buffer for every record it returns: a long list is not walked each time.
    if ((Operator == O::doIN || Operator == O::doNOTIN) && Children.size() > 1) {
        if (FConstantItemsOf != Children.size()) {
            FConstantItems = std::all_of(Children.begin() + 1, Children.end(), [](const auto& item) {
                return item && typeid(*item) == typeid(TABSExprNodeConst);
            });
            FConstantItemsOf = Children.size();
        }
        if (FConstantItems) {
            Child(0)->AssignCursorBuffer(buffer, applyToParentQueryFields);
            return;
        }
    }
    TABSExprNode::AssignCursorBuffer(buffer, applyToParentQueryFields);
}

String TABSExprNodeBoolean::Describe() const {
    return FNullIsFalse ? TABSExprNode::Describe() + u"~nullfalse" : TABSExprNode::Describe();
}

bool TABSExprNodeBoolean::QuickTruth(bool& result) {
    // A part that cannot decide leaves the whole to GetDataValue (the parts decided so far only
    // compared columns with constants, so evaluating them again changes nothing).
    if (Operator != O::doAND || Children.empty()) return false;
    for (auto& child : Children) {
        bool part = false;
        if (!child->QuickTruth(part)) return false;
        if (!part) {
            result = false;
            return true;
        }
    }
    result = true;
    return true;
}

bool TABSExprNodeBoolean::AddStoredRecordTerm(const uint8_t* buffer, TABSStoredRecordTest& test) const {
    if ((Operator != O::doISNULL && Operator != O::doISNOTNULL) || Children.size() != 1) return false;
    TABSStoredRecordTest::TColumn column;
    if (!StoredColumnOf(Child(0), buffer, column)) return false;
    test.AddNullTest(column, Operator == O::doISNULL);
    return true;
}

TABSVariant& TABSExprNodeBoolean::GetDataValue() {
    Value.Clear(TABSBaseFieldType::bftLogical);
    // Sets the result: known (true/false) or null.
    const auto set = [this](bool isNull, bool v) -> TABSVariant& {
        if (isNull)
            Value.Clear(TABSBaseFieldType::bftLogical);
        else
            Value.SetAsBoolean(v);
        return Value;
    };
    switch (Operator) {
    case O::doNOT: {
        TABSVariant& v = Child(0)->GetDataValue();
        return set(v.IsNull(), v.IsNull() ? false : !v.AsBoolean());
    }
    case O::doAND: {
        bool sawNull = false;
        for (auto& child : Children) {
            TABSVariant& v = child->GetDataValue();
            if (v.IsNull())
                sawNull = true;
            else if (!v.AsBoolean())
                return set(false, false);
        }
        return set(sawNull, true);
    }
    case O::doOR: {
        bool sawNull = false;
        for (auto& child : Children) {
            TABSVariant& v = child->GetDataValue();
            if (v.IsNull())
                sawNull = true;
            else if (v.AsBoolean())
                return set(false, true);
        }
        return set(sawNull, false);
    }
    case O::doIN:
    case O::doNOTIN: {
        TempVal.Assign(Child(0)->GetDataValue(), true);
        if (Children.size() == 2) {
            // A subquery list compares case-sensitively and finds a NULL among its rows.
            if (auto* query = dynamic_cast<TABSExprNodeSubquery*>(Child(1))) {
                const bool in = query->IsValueIn(TempVal);
                return set(false, Operator == O::doIN ? in : !in);
            }
        }
        if (TempVal.IsNull()) return FNullIsFalse ? set(false, false) : set(true, false);
        const bool found = ListHolds(TempVal);
        return set(false, Operator == O::doIN ? found : !found);
    }
    case O::doBETWEEN:
    case O::doNOTBETWEEN: {
        TempVal.Assign(Child(0)->GetDataValue(), true);
        TABSVariant& low = Child(1)->GetDataValue();
        if (TempVal.IsNull() || low.IsNull()) return set(true, false);
        const TABSCompareResult cl = TempVal.Compare(low, true, true, false);
        TABSVariant& high = Child(2)->GetDataValue();
        if (high.IsNull()) return set(true, false);
        const TABSCompareResult ch = TempVal.Compare(high, true, true, false);
        const bool in = (cl == TABSCompareResult::cmprEqual || cl == TABSCompareResult::cmprGreater) &&
                        (ch == TABSCompareResult::cmprEqual || ch == TABSCompareResult::cmprLower);
        return set(false, Operator == O::doBETWEEN ? in : !in);
    }
    case O::doLIKE:
    case O::doNOTLIKE: {
        const TABSVariant& pattern = Child(1)->GetDataValue();
        if (pattern.IsNull()) return set(true, false);
        const bool match = MatchLike(pattern);
        return set(false, Operator == O::doLIKE ? match : !match);
    }
    case O::doEXISTS: {
        auto* query = dynamic_cast<TABSExprNodeSubquery*>(Child(0));
        if (!query) RaiseABSError(30116, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
        return set(false, query->Exists());
    }
    case O::doISNULL: return set(false, Child(0)->GetDataValue().IsNull());
    case O::doISNOTNULL: return set(false, !Child(0)->GetDataValue().IsNull());
    default: RaiseABSError(30116, "Unknown operator: '%s'", ABSDataOperatorName(Operator));
    }
}

bool TABSExprNodeBoolean::CanUseIndex(int32_t indexColumnNo, TABSSearchCondition conditionSoFar,
                                      const TABSIndexDef& indexDef, int32_t sessionID) {
    if (Operator != O::doISNULL && Operator != O::doISNOTNULL) return false;
    if (Children.empty() || !CanUseNodeAsField(Child(0))) return false;
    TABSExprNodeField* field = FieldUnder(Child(0));
    if (!field || !field->LCursor || !FieldFitsIndexColumn(*field, indexColumnNo, indexDef, sessionID)) return false;
    return indexColumnNo == 0 || (Operator == O::doISNULL && conditionSoFar == TABSSearchCondition::scEqual);
}

void TABSExprNodeBoolean::AddAsIndexScanCondition(TABSScanSearchConditionArray& conditions,
                                                  const TABSIndexDef& indexDef, TABSExpression& expression) {
    TABSExprNodeField* field = FieldUnder(Child(0));
    if (!field || !field->LCursor) RaiseABSError(20254, "Pointer is nil");
    if (indexDef.ColumnCount() == 0) RaiseABSError(20255, "Invalid index for search");
    using S = TABSSearchCondition;
    // Nulls sort first: "not null" is everything after them.
    const S sc = Operator == O::doISNULL ? S::scEqual : indexDef.GetColumn(0).Descending ? S::scLower : S::scGreater;
    auto c = std::make_unique<TABSScanSearchCondition>();
    InitCondition(*c, *field, indexDef, sc, false);
    AddFieldValueToScanCondition(TABSVariant(), *field, *c, expression, this);
    conditions.TakeCondition(std::move(c));
}

void TABSExprNodeBoolean::AddBoundsAfterEquality(const TABSScanSearchCondition& equality, const TABSIndexDef& indexDef,
                                                 TABSScanSearchConditionArray& conditions) {
    // BETWEEN compares without case: only columns that are no text, where case plays no part.
    if (Operator != O::doBETWEEN || Children.size() != 3) return;
    auto* field = dynamic_cast<TABSExprNodeField*>(Child(0));
    if (!field || !field->LCursor || !CanUseNodeAsField(field) || !CanUseNodeAsConst(Child(1)) ||
        !CanUseNodeAsConst(Child(2)))
        return;
    if (!FieldFitsIndexColumn(*field, equality.KeyFieldCount, indexDef, -1)) return;
    if (ABSIsBlobBaseFieldType(field->FBaseFieldType) || ABSIsStringBaseFieldType(field->FBaseFieldType)) return;
    const TABSVariant& low = Child(1)->GetDataValue();
    const TABSVariant& high = Child(2)->GetDataValue();
    if (!KeyComparesAsCondition(field->FBaseFieldType, low, true) ||
        !KeyComparesAsCondition(field->FBaseFieldType, high, true))
        return;
    AddBoundAfterEquality(equality, indexDef, O::doGE, *field, low, conditions);
    AddBoundAfterEquality(equality, indexDef, O::doLE, *field, high, conditions);
}

void TABSExprNodeBoolean::ExtendIndexScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef&,
                                                   TABSExpression& expression) {
    TABSExprNodeField* field = Children.empty() ? nullptr : FieldUnder(Child(0));
    if (field && field->LCursor) AddFieldValueToScanCondition(TABSVariant(), *field, condition, expression, this);
}

} // namespace brimlow
