// CAST and CASE (simple, searched and COALESCE) nodes.
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/storage/ABSConvert.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {
using A = TABSAdvancedFieldType;
// Length limit in characters for a cast to text whose size is absent or NULL.
constexpr int32_t kDefaultCastLength = 4096;
} // namespace

// --- CAST ------------------------------------------------------------------------------------------

TABSExprNodeCast::TABSExprNodeCast(std::unique_ptr<TABSExprNode> node, TABSAdvancedFieldType castType,
                                   std::unique_ptr<TABSExprNode> castSizeNode)
    : TABSExprNode(TABSDataOperator::doCAST, true, false), FCastType(castType) {
    // The operand has to be added first: GetDataValue and GetDataSize read it as child 0 and the
    // size as child 1.
    if (node) AddChild(std::move(node));
    if (castSizeNode) {
        LCastSizeNode = castSizeNode.get();
        AddChild(std::move(castSizeNode));
    }
}

std::unique_ptr<TABSExprNode> TABSExprNodeCast::CloneOwn() const {
    auto copy = std::make_unique<TABSExprNodeCast>(nullptr, FCastType, nullptr);
    // The constructor does not take this flag, so it is copied separately.
    copy->FImplicit = FImplicit;
    return copy;
}

// Converts the operand first and then cuts text to the allowed length: 12345 cast to text with
// size 3 becomes "123". Other target types and NULL return before the size is evaluated.
TABSVariant& TABSExprNodeCast::GetDataValue() {
    // A clone receives its children after construction: the size node is child 1 when there is one.
    LCastSizeNode = Children.size() > 1 ? Child(1) : nullptr;
    Value.Assign(Child(0)->GetDataValue(), true);
    Value.Cast(ABSAdvancedToBaseFieldType(FCastType));
    if (!ABSIsStringAdvancedFieldType(FCastType) || Value.IsNull()) return Value;
    int32_t maxLength = kDefaultCastLength;
    if (LCastSizeNode) {
        const TABSVariant& size = LCastSizeNode->GetDataValue();
        // A negative size counts as 0 and gives an empty text.
        maxLength = size.IsNull() ? kDefaultCastLength : std::max(size.AsInteger(), 0);
    }
    if (Value.StrLen() <= maxLength) return Value;
    if (Value.IsWideStringDataType()) {
        // Copied out first, so that the shortened view does not point into the value being
        // overwritten.
        const String text = Value.AsWideString();
        Value.SetAsWideString(StringView(text).substr(0, static_cast<size_t>(maxLength)));
    } else {
        const AnsiString text = Value.AsAnsiString();
        Value.SetAsAnsiString(std::string_view(text).substr(0, static_cast<size_t>(maxLength)));
    }
    return Value;
}

// An explicit size wins. Otherwise a cast to text reports the room its source type needs when
// written out, and a cast to another type reports 0.
int32_t TABSExprNodeCast::GetDataSize() {
    LCastSizeNode = Children.size() > 1 ? Child(1) : nullptr;
    if (LCastSizeNode) return LCastSizeNode->GetDataValue().AsInteger();
    if (!ABSIsStringAdvancedFieldType(FCastType)) return 0;
    const A source = Child(0)->GetDataType();
    switch (source) {
    case A::aftChar: case A::aftString: case A::aftWideChar: case A::aftWideString: case A::aftBytes:
    case A::aftVarBytes: case A::aftBlob: case A::aftGraphic: return Child(0)->GetDataSize();
    // The integer sizes count the digits of the longest number and its sign: -128 takes 4
    // characters, -32768 takes 6 and -2147483648 takes 11.
    case A::aftShortint: case A::aftAutoIncShortint: return 4;
    case A::aftSmallint: case A::aftAutoIncSmallint: return 6;
    case A::aftInteger: case A::aftAutoInc: case A::aftAutoIncInteger: return 11;
    case A::aftLargeint: case A::aftAutoIncLargeint: return 20;
    case A::aftByte: case A::aftAutoIncByte: return 3;
    // Both 65535 and the word False take 5 characters.
    case A::aftWord: case A::aftAutoIncWord: case A::aftBoolean: return 5;
    case A::aftCardinal: case A::aftAutoIncCardinal: return 10;
    case A::aftSingle: case A::aftDouble: case A::aftExtended: case A::aftDate: case A::aftTime: case A::aftDateTime:
    case A::aftTimeStamp: return 26;
    case A::aftCurrency: return 21;
    case A::aftMemo: case A::aftFormattedMemo: case A::aftWideMemo: return 4096;
    case A::aftGuid: return 38;
    default: RaiseABSError(30466, "Unsupported data type '%s'", ABSAdvancedFieldTypeName(source));
    }
}

// --- CASE and COALESCE -------------------------------------------------------------------------------

std::unique_ptr<TABSExprNodeCase> TABSExprNodeCase::CreateSimpleCase(std::unique_ptr<TABSExprNode> inputExpression) {
    // The parts of a CASE are kept as positions in Children, not as pointers. This lets CloneOwn
    // copy them as they are and lets GetDataSize replace a child in place.
    std::unique_ptr<TABSExprNodeCase> node(new TABSExprNodeCase());
    node->FInputExpression = 0;
    node->AddChild(std::move(inputExpression));
    return node;
}

std::unique_ptr<TABSExprNodeCase> TABSExprNodeCase::CreateSearchedCase() {
    // Sets no input expression, so GetDataValue tests each WHEN as a condition of its own.
    return std::unique_ptr<TABSExprNodeCase>(new TABSExprNodeCase());
}

std::unique_ptr<TABSExprNodeCase> TABSExprNodeCase::CreateCoalesce(std::vector<std::unique_ptr<TABSExprNode>> nodes) {
    std::unique_ptr<TABSExprNodeCase> node(new TABSExprNodeCase());
    node->FIsCoalesceExpression = true;
    for (auto& n : nodes) {
        // The position is taken before AddChild, when the current size is the index the new child
        // will get.
        node->FCoalesceNodes.push_back(static_cast<int32_t>(node->Children.size()));
        node->AddChild(std::move(n));
    }
    return node;
}

// WHEN and result expressions must be added in equal numbers and matching order, since
// GetDataValue uses the same k for both lists.
void TABSExprNodeCase::AddWhenExpression(std::unique_ptr<TABSExprNode> node) {
    FWhenExpressions.push_back(static_cast<int32_t>(Children.size()));
    AddChild(std::move(node));
}

void TABSExprNodeCase::AddResultExpression(std::unique_ptr<TABSExprNode> node) {
    FResultExpressions.push_back(static_cast<int32_t>(Children.size()));
    AddChild(std::move(node));
}

void TABSExprNodeCase::SetElseResultExpression(std::unique_ptr<TABSExprNode> node) {
    FElseResultExpression = static_cast<int32_t>(Children.size());
    AddChild(std::move(node));
}

std::unique_ptr<TABSExprNode> TABSExprNodeCase::CloneOwn() const {
    std::unique_ptr<TABSExprNodeCase> copy(new TABSExprNodeCase());
    // These positions hold in the copy only if its children are added in the same order as here.
    copy->FWhenExpressions = FWhenExpressions;
    copy->FResultExpressions = FResultExpressions;
    copy->FElseResultExpression = FElseResultExpression;
    copy->FInputExpression = FInputExpression;
    copy->FCoalesceNodes = FCoalesceNodes;
    copy->FIsCoalesceExpression = FIsCoalesceExpression;
    return copy;
}

// Lists the children whose value can become the result. The input and the WHEN expressions are
// left out, as they have no bearing on the result's type or size.
std::vector<int32_t> TABSExprNodeCase::BranchChildren() const {
    if (FIsCoalesceExpression) return FCoalesceNodes;
    std::vector<int32_t> branches = FResultExpressions;
    if (FElseResultExpression >= 0) branches.push_back(FElseResultExpression);
    return branches;
}

// Evaluates WHEN expressions in order and stops at the first match, so later ones and the results
// not chosen are never evaluated. For an input of 2 with WHEN 1 and WHEN 2, the second comparison
// matches and k = 1 picks the second result.
TABSVariant& TABSExprNodeCase::GetDataValue() {
    Value.SetNull();
    auto take = [&](int32_t child) -> TABSVariant& {
        Value.Assign(Child(static_cast<size_t>(child))->GetDataValue(), true);
        return Value;
    };
    if (FIsCoalesceExpression) {
        // Each argument is evaluated once, in order, up to the first that is not NULL.
        for (int32_t i : FCoalesceNodes) {
            const TABSVariant& v = Child(static_cast<size_t>(i))->GetDataValue();
            if (!v.IsNull()) {
                Value.Assign(v, true);
                return Value;
            }
        }
        return Value;
    }
    if (FInputExpression >= 0) {
        TABSVariant input;
        // The input is evaluated once and kept in its own variant for comparison with every WHEN
        // value.
        input.Assign(Child(static_cast<size_t>(FInputExpression))->GetDataValue(), true);
        for (size_t k = 0; k < FWhenExpressions.size(); ++k) {
            const TABSVariant& when = Child(static_cast<size_t>(FWhenExpressions[k]))->GetDataValue();
            // Text compares without case; a NULL input matches a NULL WHEN value.
            if (input.Compare(when, false, true, false) == TABSCompareResult::cmprEqual)
                return take(FResultExpressions[k]);
        }
    } else {
        for (size_t k = 0; k < FWhenExpressions.size(); ++k) {
            const TABSVariant& when = Child(static_cast<size_t>(FWhenExpressions[k]))->GetDataValue();
            // A NULL condition is not true: it does not match.
            if (!when.IsNull() && when.AsBoolean()) return take(FResultExpressions[k]);
        }
    }
    if (FElseResultExpression >= 0) return take(FElseResultExpression);
    // No match and no ELSE: the value is still the NULL set at the start.
    return Value;
}

TABSAdvancedFieldType TABSExprNodeCase::GetDataType() {
    const std::vector<int32_t> branches = BranchChildren();
    if (branches.empty()) return A::aftUnknown;
    A t = Child(static_cast<size_t>(branches[0]))->GetDataType();
    // Folds the branch types pairwise from the first, so a type met later can still change the
    // common one.
    for (size_t i = 1; i < branches.size(); ++i)
        t = ABSGetCommonAdvancedFieldType(t, Child(static_cast<size_t>(branches[i]))->GetDataType(), false);
    return t;
}

// Besides measuring, this changes the tree: a branch whose type differs from the common one is
// wrapped in an implicit cast. A second call adds no further wrapper, because a branch that is
// already a cast node is left alone.
int32_t TABSExprNodeCase::GetDataSize() {
    const A t = GetDataType();
    int32_t size = 0;
    for (int32_t i : BranchChildren()) {
        auto& slot = Children[static_cast<size_t>(i)];
        if (t != A::aftUnknown && slot->GetDataType() != t && !dynamic_cast<TABSExprNodeCast*>(slot.get())) {
            // The old branch moves into the cast as its operand, and the cast takes over the same
            // slot, so the stored positions stay valid.
            auto cast = std::make_unique<TABSExprNodeCast>(std::move(slot), t, nullptr);
            cast->FImplicit = true;
            slot = std::move(cast);
        }
        // Measured after the wrapping, so an integer branch cast to text counts with its 11
        // characters.
        size = std::max(size, slot->GetDataSize());
    }
    return size;
}

} // namespace brimlow
