// The subquery node: a query inside an expression, parsed where it stands and run from the statement's
// lexer when its value is first needed. The result's first column is kept, in result order and sorted
// for IN, for every later evaluation.
#include <algorithm>

#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {

using O = TABSDataOperator;
using C = TABSCompareResult;

// The link numbers of the operator's output columns.
std::vector<int32_t> VisibleLinks(TABSAO& ao) {
    if (!ao.ResultFieldsOrder().empty()) return ao.ResultFieldsOrder();
    std::vector<int32_t> links;
    for (int32_t j = 0; j < ao.FieldCount(); ++j)
        if (!ao.Link(j).IsHidden) links.push_back(j);
    return links;
}

bool Holds(O op, C c) {
    switch (op) {
    case O::doEQ: return c == C::cmprEqual;
    case O::doNE: return c == C::cmprLower || c == C::cmprGreater;
    case O::doGT: return c == C::cmprGreater;
    case O::doLT: return c == C::cmprLower;
    case O::doGE: return c == C::cmprEqual || c == C::cmprGreater;
    case O::doLE: return c == C::cmprEqual || c == C::cmprLower;
    default: RaiseABSError(30117, "Unknown operator: '%s'", ABSDataOperatorName(op));
    }
}

bool IsNullResult(C c) { return c == C::cmprLeftNull || c == C::cmprRightNull || c == C::cmprBothNull; }

} // namespace

TABSExprNodeSubquery::TABSExprNodeSubquery(bool mustHaveOneField, bool mustHaveOneRow, TABSDataSet* dataset,
                                           TABSLexer* lexer)
    : TABSExprNode(O::doUNDEFINED, true, false), FMustHaveOneField(mustHaveOneField), FMustHaveOneRow(mustHaveOneRow),
      LDataset(dataset), LLexer(lexer) {
    FTokenNo = lexer->GetCurrentTokenNo();
    FCommandNo = lexer->CurrentCommandNo();
    // Parsing finds where the query text ends and reports its errors now.
    TABSSQLUnion query(*lexer, dataset);
    query.Parse();
}

TABSExprNodeSubquery::TABSExprNodeSubquery(const TABSExprNodeSubquery& other, int)
    : TABSExprNode(O::doUNDEFINED, true, false), FMustHaveOneField(other.FMustHaveOneField),
      FMustHaveOneRow(other.FMustHaveOneRow), LDataset(other.LDataset), LLexer(other.LLexer), FTokenNo(other.FTokenNo),
      FCommandNo(other.FCommandNo) {}

TABSExprNodeSubquery::~TABSExprNodeSubquery() = default;

std::unique_ptr<TABSExprNode> TABSExprNodeSubquery::CloneOwn() const {
    return std::unique_ptr<TABSExprNode>(new TABSExprNodeSubquery(*this, 0));
}

String TABSExprNodeSubquery::Describe() const { return u"SUBQUERY(" + IntToStr(FTokenNo) + u")"; }

void TABSExprNodeSubquery::RunSubquery() {
    if (FHasRun) return;
    // The query is read again where it stands; the lexer goes back to where it was afterwards (the
    // statement may have moved on to its next command by the time a live result reads its rows).
    const int32_t savedCommand = LLexer->CurrentCommandNo();
    LLexer->SetCurrentCommandNo(FCommandNo);
    struct RestoreLexer {
        TABSLexer* L;
        int32_t Command;
        int32_t Token;
        ~RestoreLexer() {
            L->SetCurrentTokenNo(Token);
            L->SetCurrentCommandNo(Command);
        }
    } restore{LLexer, savedCommand, LLexer->GetCurrentTokenNo()};
    LLexer->SetCurrentTokenNo(FTokenNo);
    TABSSQLUnion query(*LLexer, LDataset);
    query.Parse();
    bool readOnly = true;
    query.ExecSQL(false, false, readOnly);
    TABSAO& root = *query.RootAO();
    const std::vector<int32_t> links = VisibleLinks(root);
    FFieldCount = static_cast<int32_t>(links.size());
    if (FMustHaveOneField && FFieldCount != 1)
        RaiseABSError(20246, "Subquery must have only one result field, but subquery's FieldCount=%d", FFieldCount);
    if (!links.empty()) {
        FType = root.Link(links[0]).FieldType;
        FSize = root.Link(links[0]).FieldSize;
    }
    FTypeKnown = true;
    FRows.clear();
    FRowCount = 0;
    FFirstRow.clear();
    for (const int32_t link : links) {
        FFirstRow.push_back(std::make_unique<TABSVariant>());
        FFirstRow.back()->Clear(ABSAdvancedToBaseFieldType(root.Link(link).FieldType));
    }
    for (root.First(); !root.Eof(); root.Next()) {
        ++FRowCount;
        if (FRowCount == 1)
            for (size_t i = 0; i < links.size(); ++i) root.GetFieldValue(*FFirstRow[i], links[i], true);
        if (!FMustHaveOneField) continue;
        auto v = std::make_unique<TABSVariant>();
        root.GetFieldValue(*v, links[0], true);
        FRows.push_back(std::move(v));
    }
    FSorted.clear();
    for (auto& v : FRows) FSorted.push_back(v.get());
    std::stable_sort(FSorted.begin(), FSorted.end(), [](const TABSVariant* a, const TABSVariant* b) {
        return a->Compare(*b, false, false, false) == C::cmprLower;
    });
    FHasRun = true;
}

TABSVariant& TABSExprNodeSubquery::GetDataValue() {
    RunSubquery();
    if (FMustHaveOneRow) {
        if (FRowCount == 0) RaiseABSError(20249, "Subquery must have one row, but it contains 0 rows");
        if (FRowCount > 1) RaiseABSError(20247, "Subquery must have only one row");
    }
    if (FRows.empty()) Value.Clear(ABSAdvancedToBaseFieldType(FType));
    else Value.Assign(*FRows.front(), true);
    return Value;
}

TABSAdvancedFieldType TABSExprNodeSubquery::GetDataType() {
    RunSubquery();
    return FType;
}

int32_t TABSExprNodeSubquery::GetDataSize() {
    RunSubquery();
    return FSize;
}

int32_t TABSExprNodeSubquery::SubqueryFieldCount() {
    RunSubquery();
    return FFieldCount;
}

TABSVariant* TABSExprNodeSubquery::GetSubqueryFieldValue(int32_t fieldNo) {
    RunSubquery();
    if (fieldNo < 0 || fieldNo >= static_cast<int32_t>(FFirstRow.size())) return nullptr;
    return FFirstRow[static_cast<size_t>(fieldNo)].get();
}

bool TABSExprNodeSubquery::Exists() {
    RunSubquery();
    return FRowCount > 0;
}

bool TABSExprNodeSubquery::IsValueIn(const TABSVariant& value) {
    RunSubquery();
    auto at = std::lower_bound(FSorted.begin(), FSorted.end(), &value, [](const TABSVariant* a, const TABSVariant* b) {
        return a->Compare(*b, false, false, false) == C::cmprLower;
    });
    return at != FSorted.end() && value.Compare(**at, false, false, false) == C::cmprEqual;
}

bool TABSExprNodeSubquery::QuantifiedCompare(TABSDataOperator op, TABSQuantifier quantifier, const TABSVariant& value,
                                             bool caseInsensitive) {
    RunSubquery();
    // ANY: some row satisfies "value op row". ALL: no row contradicts it (so no rows: True); a NULL row
    // neither satisfies nor contradicts.
    for (const auto& row : FRows) {
        const C c = value.Compare(*row, true, caseInsensitive, false);
        if (IsNullResult(c)) continue;
        const bool holds = Holds(op, c);
        if (quantifier == TABSQuantifier::qANY && holds) return true;
        if (quantifier == TABSQuantifier::qALL && !holds) return false;
    }
    return quantifier == TABSQuantifier::qALL;
}

} // namespace brimlow
