// The subquery node: a query inside an expression, parsed where it stands and run from the statement's
// lexer when its value is needed. The result's first column is kept, in result order and sorted for
// IN, and so is the first row.
//
// Scoping: a query nested in another sees the enclosing query's row through a chain of levels (one per
// enclosing query, innermost first), which the node that runs the nested query makes for the run. A
// column reference that names no column of its own query is looked up level by level; found, it reads
// the enclosing row and every node between the reference and that level becomes correlated. A
// correlated node runs its query again for each evaluation; an uncorrelated one keeps its result, and
// the node of the statement's own level keeps the results of uncorrelated queries deeper down, so a
// query that a correlated one contains but that does not depend on any row runs once per statement.
#include <algorithm>
#include <functional>
#include <map>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"

namespace brimlow {

namespace {

using O = TABSDataOperator;
using C = TABSCompareResult;

bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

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


} // namespace

// --- scopes ----------------------------------------------------------------------------------------------

int32_t TABSScopeColumns::Resolve(StringView qualifier, StringView name, bool byTableName) const {
    int32_t found = -1;
    bool tableKnown = false;
    for (int32_t k = 0; k < static_cast<int32_t>(Columns.size()); ++k) {
        const TABSScopeColumn& c = Columns[static_cast<size_t>(k)];
        if (!qualifier.empty()) {
            // An alias stands for its table: the table's own name then names nothing here.
            if (!SameName(byTableName || c.TableAlias.empty() ? c.TableName : c.TableAlias, qualifier)) continue;
            tableKnown = true;
        }
        if (!SameName(c.Name, name)) continue;
        // Two matches are ambiguous, also under one qualifier (two tables of the same alias).
        if (found >= 0) return -2;
        found = k;
    }
    return found < 0 && tableKnown ? -3 : found;
}

namespace {

// Binds field to the innermost enclosing level that has its column (by alias, or by the tables' own
// names); false when none has it.
bool BindToEnclosingRow(TABSExprNodeField& field, const TABSOuterScope* outer, bool byTableName) {
    int32_t depth = 0;
    for (const TABSOuterScope* level = outer; level; level = level->Parent, ++depth) {
        if (!level->Columns || !level->Cursor) continue;
        const int32_t k = level->Columns->Resolve(field.FTableName, field.FFieldName, byTableName);
        // A name that fits two columns of one level is ambiguous and counts as not found.
        if (k == -2) RaiseABSError(30115, "Field '%s' not found", field.FFieldName);
        if (k == -3) return false; // the named table has no such column: reported where it is bound
        if (k < 0) continue;
        const TABSScopeColumn& column = level->Columns->Columns[static_cast<size_t>(k)];
        const int32_t fieldNo = level->Cursor->FieldDefs.GetDefNumberByName(column.FieldName);
        if (fieldNo < 0) RaiseABSError(30115, "Field '%s' not found", field.FFieldName);
        field.BindToOuterRow(level->Cursor, fieldNo, level->RecordBuffer);
        // Every query from this one out to the level the value comes from depends on that row.
        const TABSOuterScope* l = outer;
        for (int32_t i = 0; i <= depth; ++i, l = l->Parent)
            if (l->Runner) l->Runner->MarkCorrelated();
        return true;
    }
    return false;
}

} // namespace

void ABSBindQueryScope(TABSExpression& expression, const std::shared_ptr<const TABSScopeColumns>& local,
                       const TABSOuterScope* outer, bool bindReferences) {
    expression.ForgetFieldsRead();
    std::function<void(TABSExprNode*)> walk = [&](TABSExprNode* node) {
        if (!node) return;
        if (auto* query = AsSubqueryNode(node)) {
            if (local) query->SetScope(local, outer);
            return;
        }
        auto* field = AsFieldNode(node);
        if (field && bindReferences && !field->FGetFromParent && outer &&
            (!local || local->Resolve(field->FTableName, field->FFieldName) == -1) &&
            !BindToEnclosingRow(*field, outer, false) && !field->FTableName.empty() &&
            (!local || local->Resolve(field->FTableName, field->FFieldName, true) == -1)) {
            // A qualifier that is no alias of any level: the table of that name, innermost first
            // ("groups.grp" where the enclosing query reads "groups g").
            BindToEnclosingRow(*field, outer, true);
        }
        for (auto& child : node->Children) walk(child.get());
    };
    walk(expression.Root());
}

// --- the node --------------------------------------------------------------------------------------------

struct TABSExprNodeSubquery::TResultCache {
    std::map<std::pair<int32_t, int32_t>, std::shared_ptr<const TResult>> Results;
};

TABSExprNodeSubquery::TABSExprNodeSubquery(bool mustHaveOneField, bool mustHaveOneRow, TABSDataSet* dataset,
                                           TABSLexer* lexer)
    : TABSExprNode(O::doUNDEFINED, true, false), FMustHaveOneField(mustHaveOneField), FMustHaveOneRow(mustHaveOneRow),
      LDataset(dataset), LLexer(lexer) {
    Kind = TKind::Subquery;
    FTokenNo = lexer->GetCurrentTokenNo();
    FCommandNo = lexer->CurrentCommandNo();
    // Parsing finds where the query text ends and reports its errors now.
    TABSSQLUnion query(*lexer, dataset);
    query.Parse();
}

TABSExprNodeSubquery::TABSExprNodeSubquery(const TABSExprNodeSubquery& other, int)
    : TABSExprNode(O::doUNDEFINED, true, false), FMustHaveOneField(other.FMustHaveOneField),
      FMustHaveOneRow(other.FMustHaveOneRow), LDataset(other.LDataset), LLexer(other.LLexer), FTokenNo(other.FTokenNo),
      FCommandNo(other.FCommandNo), LCursor(other.LCursor), LCursorRecordBuffer(other.LCursorRecordBuffer),
      FScopeColumns(other.FScopeColumns), FParentScope(other.FParentScope), FCorrelated(other.FCorrelated),
      FTypeKnown(other.FTypeKnown), FType(other.FType), FSize(other.FSize),
      FResult(other.FCorrelated ? nullptr : other.FResult) {
    Kind = TKind::Subquery;
}

TABSExprNodeSubquery::~TABSExprNodeSubquery() = default;

std::unique_ptr<TABSExprNode> TABSExprNodeSubquery::CloneOwn() const {
    return std::unique_ptr<TABSExprNode>(new TABSExprNodeSubquery(*this, 0));
}

String TABSExprNodeSubquery::Describe() const { return u"SUBQUERY(" + IntToStr(FTokenNo) + u")"; }

void TABSExprNodeSubquery::AssignCursor(TABSCursor* cursor) {
    LCursor = cursor;
    LCursorRecordBuffer = cursor ? cursor->FCurrentRecordBuffer : nullptr;
}

void TABSExprNodeSubquery::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
    if (!applyToParentQueryFields) LCursorRecordBuffer = buffer;
}

void TABSExprNodeSubquery::SetScope(std::shared_ptr<const TABSScopeColumns> columns, const TABSOuterScope* parent) {
    FScopeColumns = std::move(columns);
    FParentScope = parent;
}

void TABSExprNodeSubquery::ResetSubqueryFieldValues() {
    FResult.reset();
    FOwnCache.reset();
}

TABSExprNodeSubquery::TResultCache& TABSExprNodeSubquery::Cache() {
    TABSExprNodeSubquery* top = this;
    for (const TABSOuterScope* s = FParentScope; s; s = s->Parent)
        if (!s->Parent && s->Runner) top = s->Runner;
    if (!top->FOwnCache) top->FOwnCache = std::make_unique<TResultCache>();
    return *top->FOwnCache;
}

const TABSExprNodeSubquery::TResult& TABSExprNodeSubquery::RunSubquery(bool shapeOnly) {
    if (FResult && !FCorrelated) return *FResult;
    const std::pair<int32_t, int32_t> at{FCommandNo, FTokenNo};
    if (!FCorrelated && FParentScope) {
        TResultCache& cache = Cache();
        if (auto it = cache.Results.find(at); it != cache.Results.end()) {
            FResult = it->second;
            return *FResult;
        }
    }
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
    const TABSOuterScope level{FScopeColumns, LCursor, shapeOnly ? nullptr : LCursorRecordBuffer, this, FParentScope};
    TABSSQLUnion query(*LLexer, LDataset);
    query.LOuterScope = &level;
    query.Parse();
    query.BuildTree(false);
    const std::vector<int32_t> links = VisibleLinks(*query.RootAO());
    auto result = std::make_shared<TResult>();
    result->FieldCount = static_cast<int32_t>(links.size());
    if (FMustHaveOneField && result->FieldCount != 1)
        RaiseABSError(20246, "Subquery must have only one result field, but subquery's FieldCount=%d",
                      result->FieldCount);
    if (!links.empty()) {
        result->Type = query.RootAO()->Link(links[0]).FieldType;
        result->Size = query.RootAO()->Link(links[0]).FieldSize;
    }
    FType = result->Type;
    FSize = result->Size;
    FTypeKnown = true;
    // Without a row to read, a query that reads one is only described (its rows, and the errors of
    // running it over NULLs, would be of no row).
    static const TResult none;
    if (shapeOnly && FCorrelated) return none;
    bool readOnly = true;
    try {
        query.ExecuteTree(false, false, readOnly);
    } catch (...) {
        if (shapeOnly && FCorrelated) return none;
        throw;
    }
    if (shapeOnly && FCorrelated) return none;
    TABSAO& root = *query.RootAO();
    for (const int32_t link : links) {
        result->FirstRow.push_back(std::make_unique<TABSVariant>());
        result->FirstRow.back()->Clear(ABSAdvancedToBaseFieldType(root.Link(link).FieldType));
    }
    for (root.First(); !root.Eof(); root.Next()) {
        ++result->RowCount;
        if (result->RowCount == 1)
            for (size_t i = 0; i < links.size(); ++i) root.GetFieldValue(*result->FirstRow[i], links[i], true, true);
        if (!FMustHaveOneField) continue;
        auto v = std::make_unique<TABSVariant>();
        root.GetFieldValue(*v, links[0], true, true);
        result->Rows.push_back(std::move(v));
    }
    for (auto& v : result->Rows) result->Sorted.push_back(v.get());
    std::stable_sort(result->Sorted.begin(), result->Sorted.end(), [](const TABSVariant* a, const TABSVariant* b) {
        return a->Compare(*b, false, false, false) == C::cmprLower;
    });
    FResult = std::move(result);
    if (!FCorrelated && FParentScope) Cache().Results[at] = FResult;
    return *FResult;
}

TABSVariant& TABSExprNodeSubquery::GetDataValue() {
    const TResult& r = RunSubquery();
    // A scalar subquery stands for one value: several rows are an error wherever it is used.
    if (r.RowCount > 1) RaiseABSError(20247, "Subquery must have only one row");
    if (r.RowCount == 0 && FMustHaveOneRow) RaiseABSError(20249, "Subquery must have one row, but it contains 0 rows");
    if (r.Rows.empty()) Value.Clear(ABSAdvancedToBaseFieldType(r.Type));
    else Value.Assign(*r.Rows.front(), true);
    return Value;
}

TABSAdvancedFieldType TABSExprNodeSubquery::GetDataType() {
    if (!FTypeKnown) (void)RunSubquery(true);
    return FType;
}

int32_t TABSExprNodeSubquery::GetDataSize() {
    if (!FTypeKnown) (void)RunSubquery(true);
    return FSize;
}

int32_t TABSExprNodeSubquery::SubqueryFieldCount() { return RunSubquery().FieldCount; }

TABSVariant* TABSExprNodeSubquery::GetSubqueryFieldValue(int32_t fieldNo) {
    const TResult& r = RunSubquery();
    if (fieldNo < 0 || fieldNo >= static_cast<int32_t>(r.FirstRow.size())) return nullptr;
    return r.FirstRow[static_cast<size_t>(fieldNo)].get();
}

bool TABSExprNodeSubquery::Exists() { return RunSubquery().RowCount > 0; }

bool TABSExprNodeSubquery::IsValueIn(const TABSVariant& value) {
    const TResult& r = RunSubquery();
    auto at = std::lower_bound(r.Sorted.begin(), r.Sorted.end(), &value, [](const TABSVariant* a, const TABSVariant* b) {
        return a->Compare(*b, false, false, false) == C::cmprLower;
    });
    return at != r.Sorted.end() && value.Compare(**at, false, false, false) == C::cmprEqual;
}

bool TABSExprNodeSubquery::QuantifiedCompare(TABSDataOperator op, TABSQuantifier quantifier, const TABSVariant& value) {
    const TResult& r = RunSubquery();
    // No row: false for ALL as for ANY.
    if (r.Rows.empty()) return false;
    const bool all = quantifier == TABSQuantifier::qALL;
    for (const auto& row : r.Rows) {
        // Compared as everywhere in the dialect: case-sensitive, NULL below every value and equal to NULL.
        C c = value.Compare(*row, false, false, false);
        if (c == C::cmprLeftNull) c = C::cmprLower;
        else if (c == C::cmprRightNull) c = C::cmprGreater;
        else if (c == C::cmprBothNull) c = C::cmprEqual;
        const bool holds = Holds(op, c);
        // ANY: some row for which x op s holds; ALL: no row for which it fails.
        if (!all && holds) return true;
        if (all && !holds) return false;
    }
    return all;
}

} // namespace brimlow
