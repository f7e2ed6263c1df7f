// The group-by operator: groups of an ordered child, aggregates fed row by row, HAVING as filter.
#include <algorithm>
#include <cstring>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"

namespace brimlow {

namespace {
bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }
} // namespace

TABSAOGroupBy::TABSAOGroupBy(std::unique_ptr<TABSAO> child, const TABSSelectList& items,
                             const TABSSelectList& groupByList)
    : TABSAO(std::move(child), nullptr, u"", u""), FAllFields(groupByList.empty()) {
    FIsMaterialized = false;
    for (int32_t j = 0; j < FLeftAO->FieldCount(); ++j) {
        AddFieldLinkFromChild(j, false);
        TABSFieldLink& l = FFieldLinks.back();
        l.IsHidden = true;
        l.DisplayName.clear();
        l.FieldPrecision = 0;
    }
    for (size_t i = 0; i < groupByList.size(); ++i) {
        const TABSSelectListItem& g = groupByList[i];
        int32_t found = FieldExists(g.FieldName, g.TableName, true, &FFields, false, false);
        if (found == 0 && g.TableName.empty()) {
            // The alias of a select-list column groups by that column.
            for (const TABSSelectListItem& item : items) {
                if (item.Pseudonym.empty() || !SameName(item.Pseudonym, g.FieldName)) continue;
                if (item.ValueExpr && item.ValueExpr->IsAggregated()) break;
                if (!item.IsExpression && !item.AllFields)
                    found = FieldExists(item.FieldName, item.TableName, true, &FFields, false, false);
                break;
            }
        }
        if (found == 0)
            RaiseABSError(20245, "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                          g.TableName, g.FieldName, static_cast<int32_t>(i), found);
        FFields.resize(FFields.size() - static_cast<size_t>(found) + 1);
        if (!FGroupByFields.empty()) FGroupByFields += u';';
        FGroupByFields += FFieldLinks[static_cast<size_t>(FFields.back())].FieldName;
    }
    if (!FAllFields) FLeftAO->SetIndex(FGroupByFields, u"", u"");
}

void TABSAOGroupBy::SetResultFields(TABSSelectList& items, bool) {
    std::vector<String> groupNames;
    for (int32_t no : FFields) groupNames.push_back(AsciiUpperCase(FFieldLinks[static_cast<size_t>(no)].FieldName));
    for (const TABSSelectListItem& item : items) {
        if (item.IsExpression || item.AllFields) continue;
        std::vector<int32_t> numbers;
        if (FieldExists(item.FieldName, item.TableName, false, &numbers, false, false) == 0)
            RaiseABSError(10341, "Cannot find field %s in table %s", item.FieldName, item.TableName);
        if (std::find(FFields.begin(), FFields.end(), numbers.front()) == FFields.end())
            RaiseABSError(10342,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field name = '%s'",
                          item.TableName, item.FieldName, numbers.front(),
                          FFieldLinks[static_cast<size_t>(numbers.front())].FieldName);
    }
    const size_t before = FFieldLinks.size();
    TABSAO::SetResultFields(items, false);
    for (size_t j = before; j < FFieldLinks.size(); ++j) {
        TABSFieldLink& l = FFieldLinks[j];
        if (!l.IsExpression || l.IsHidden) continue;
        l.IsAggregate = l.Expr->IsAggregated();
        if (!l.Expr->CanBeUsedInGroupBy(groupNames))
            RaiseABSError(20269,
                          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly expression is not aggregate, but it uses fields not included into group fields",
                          l.FieldName, l.DisplayName);
    }
}

template <typename Visit>
void TABSAOGroupBy::ForEachAggregateHolder(Visit visit) {
    if (FFilterExpr) visit(*FFilterExpr);
    for (TABSFieldLink& l : FFieldLinks)
        if (l.IsExpression && l.Expr) visit(*l.Expr);
}

void TABSAOGroupBy::AccumulateCurrentRow() {
    TABSCursor* c = SourceCursor();
    uint8_t* buffer = c ? c->FCurrentRecordBuffer : nullptr;
    ForEachAggregateHolder([&](TABSExpression& e) {
        e.AssignCursorBuffer(buffer, false);
        e.Accumulate();
    });
}

bool TABSAOGroupBy::SameGroupAsKey() {
    for (size_t i = 0; i < FFields.size(); ++i) {
        GetFieldValue(FCompareValue, FFields[i], true);
        if (FCompareValue.Compare(*FKey[i], false, false, false) != TABSCompareResult::cmprEqual) return false;
    }
    return true;
}

void TABSAOGroupBy::InternalFirst() {
    FEOF = false;
    TABSCursor* c = SourceCursor();
    // The child has executed by now: a materialised child reads from its own result table.
    for (TABSFieldLink& l : FFieldLinks)
        if (l.IsExpression && l.Expr && c) l.Expr->AssignCursor(c);
    if (FFilterExpr && c) FFilterExpr->AssignCursor(c);
    FChildRowBuffer = nullptr;
    if (!FAllFields) {
        FLeftAO->First();
        ReadGroup();
        return;
    }
    ForEachAggregateHolder([](TABSExpression& e) { e.Init(); });
    bool countsOnly = !FFilterExpr && FLeftAO->IsAOTable() && !FLeftAO->Filter();
    bool anyCount = false;
    for (const TABSFieldLink& l : FFieldLinks) {
        if (!l.IsExpression || !l.Expr || !l.Expr->IsAggregated()) continue;
        anyCount = true;
        countsOnly = countsOnly && l.Expr->IsAggregatedCountAll();
    }
    if (countsOnly && anyCount) {
        // COUNT(*) alone needs no row: the table knows its count.
        const int64_t count = FLeftAO->RecordCount();
        ForEachAggregateHolder([&](TABSExpression& e) { e.SetCountAll(count); });
        return;
    }
    for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next()) AccumulateCurrentRow();
}

void TABSAOGroupBy::InternalNext() {
    if (FAllFields) {
        FEOF = true;
        return;
    }
    ReadGroup();
}

void TABSAOGroupBy::ReadGroup() {
    TABSCursor* c = SourceCursor();
    if (c && FChildRowBuffer) c->FCurrentRecordBuffer = FChildRowBuffer;
    if (FLeftAO->Eof()) {
        FEOF = true;
        return;
    }
    ForEachAggregateHolder([](TABSExpression& e) { e.Init(); });
    FKey.resize(FFields.size());
    for (size_t i = 0; i < FFields.size(); ++i) {
        if (!FKey[i]) FKey[i] = std::make_unique<TABSVariant>();
        GetFieldValue(*FKey[i], FFields[i], true);
    }
    const size_t size = c ? static_cast<size_t>(c->FRecordBufferSize) + 16 : 0;
    FLastRow.assign(size, 0);
    do {
        AccumulateCurrentRow();
        if (c && c->FCurrentRecordBuffer) std::memcpy(FLastRow.data(), c->FCurrentRecordBuffer, size - 16);
        FLeftAO->Next();
    } while (!FLeftAO->Eof() && SameGroupAsKey());
    // The group's row reads its last record; the child's buffer already holds the next group's first.
    if (c) {
        FChildRowBuffer = c->FCurrentRecordBuffer;
        c->FCurrentRecordBuffer = FLastRow.data();
    }
}

} // namespace brimlow
