// The group-by operator: groups of an ordered child (or of a hash over integer grouping values),
// aggregates fed row by row, HAVING as filter.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

// Grouping columns whose values are whole numbers: equal values are equal bits, so a hash of them
// groups exactly as the index does.
bool IsIntegerGroupingType(TABSAdvancedFieldType t) {
    using A = TABSAdvancedFieldType;
    switch (t) {
    case A::aftShortint: case A::aftSmallint: case A::aftInteger: case A::aftLargeint: case A::aftByte:
    case A::aftWord: case A::aftCardinal: case A::aftAutoInc: case A::aftAutoIncShortint:
    case A::aftAutoIncSmallint: case A::aftAutoIncInteger: case A::aftAutoIncLargeint: case A::aftAutoIncByte:
    case A::aftAutoIncWord: case A::aftAutoIncCardinal:
        return true;
    default: return false;
    }
}

void CollectAggregates(TABSExprNode* node, std::vector<TABSExprNodeAggregated*>& out) {
    if (!node) return;
    if (auto* aggregate = dynamic_cast<TABSExprNodeAggregated*>(node)) {
        out.push_back(aggregate);
        return; // its argument is evaluated, never accumulated
    }
    for (auto& child : node->Children) CollectAggregates(child.get(), out);
}

// A group's key: per grouping column a null flag (0 for NULL, so NULL sorts first) and the value.
using TGroupKey = std::vector<int64_t>;
struct TGroupKeyHash {
    size_t operator()(const TGroupKey& key) const noexcept {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (int64_t v : key) {
            h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
        }
        return static_cast<size_t>(h ^ (h >> 31));
    }
};
} // namespace

struct TABSAOGroupBy::THashGroup {
    TGroupKey Key;
    std::unique_ptr<TABSAggregateState[]> States;
    std::vector<uint8_t> LastRow;
};

struct TABSAOGroupBy::THashGroups {
    std::vector<TABSExprNodeAggregated*> Aggregates;
    std::vector<THashGroup> Groups;
    std::vector<uint32_t> Order; // groups by key
    size_t Shown = 0;
};

bool& TABSAOGroupBy::HashGroupingAllowed() {
    static bool allowed = true;
    return allowed;
}

int64_t& TABSAOGroupBy::HashGroupingsDone() {
    static int64_t done = 0;
    return done;
}

int64_t& TABSAOGroupBy::HashGroupingBudget() {
    static int64_t budget = int64_t{64} << 20;
    return budget;
}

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

TABSAOGroupBy::~TABSAOGroupBy() { ReleaseHashGroups(); }

void TABSAOGroupBy::Execute(bool isRootAO) {
    FHashing = HashGroupingAllowed() && HashableGrouping();
    // The child is read in its own order: no index over the grouping columns is built.
    if (FHashing) FLeftAO->SetIndex(u"", u"", u"");
    TABSAO::Execute(isRootAO);
}

bool TABSAOGroupBy::HashableGrouping() const {
    if (FAllFields || FFields.empty() || !FLeftAO->IsAOTable()) return false;
    for (int32_t no : FFields)
        if (!IsIntegerGroupingType(FFieldLinks[static_cast<size_t>(no)].FieldType)) return false;
    // DISTINCT aggregates remember every value of their group: all groups at once could be the table.
    std::vector<TABSExprNodeAggregated*> aggregates;
    const_cast<TABSAOGroupBy*>(this)->ForEachAggregateHolder(
        [&](TABSExpression& e) { CollectAggregates(e.Root(), aggregates); });
    return std::none_of(aggregates.begin(), aggregates.end(), [](auto* a) { return a->distinct; });
}

bool TABSAOGroupBy::BuildHashGroups() {
    TABSCursor* c = SourceCursor();
    if (!c) return false;
    FGroups = std::make_unique<THashGroups>();
    THashGroups& g = *FGroups;
    ForEachAggregateHolder([&](TABSExpression& e) { CollectAggregates(e.Root(), g.Aggregates); });
    const size_t aggregates = g.Aggregates.size(), keySize = FFields.size() * 2;
    const size_t rowSize = static_cast<size_t>(c->FRecordBufferSize) + 16;
    const int64_t groupBytes = static_cast<int64_t>(rowSize + aggregates * sizeof(TABSAggregateState) +
                                                    keySize * sizeof(int64_t) * 2 + 128);
    std::unordered_map<TGroupKey, uint32_t, TGroupKeyHash> index;
    TGroupKey key(keySize);
    TABSScanPageHold hold(c);
    for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next()) {
        for (size_t i = 0; i < FFields.size(); ++i) {
            GetFieldValue(FCompareValue, FFields[i], true);
            const bool null = FCompareValue.IsNull();
            key[2 * i] = null ? 0 : 1;
            key[2 * i + 1] = null ? 0 : FCompareValue.AsInt64();
        }
        auto at = index.find(key);
        if (at == index.end()) {
            if (static_cast<int64_t>(g.Groups.size() + 1) * groupBytes > HashGroupingBudget()) return false;
            THashGroup group;
            group.Key = key;
            group.States = std::make_unique<TABSAggregateState[]>(aggregates);
            group.LastRow.assign(rowSize, 0);
            for (size_t j = 0; j < aggregates; ++j) {
                g.Aggregates[j]->UseState(&group.States[j]);
                g.Aggregates[j]->Init();
            }
            g.Groups.push_back(std::move(group));
            at = index.emplace(key, static_cast<uint32_t>(g.Groups.size() - 1)).first;
        }
        THashGroup& group = g.Groups[at->second];
        for (size_t j = 0; j < aggregates; ++j) g.Aggregates[j]->UseState(&group.States[j]);
        AccumulateCurrentRow();
        if (c->FCurrentRecordBuffer) std::memcpy(group.LastRow.data(), c->FCurrentRecordBuffer, rowSize - 16);
    }
    g.Order.resize(g.Groups.size());
    std::iota(g.Order.begin(), g.Order.end(), 0u);
    std::sort(g.Order.begin(), g.Order.end(),
              [&](uint32_t a, uint32_t b) { return g.Groups[a].Key < g.Groups[b].Key; });
    FChildRowBuffer = c->FCurrentRecordBuffer;
    ++HashGroupingsDone();
    return true;
}

void TABSAOGroupBy::ShowHashGroup() {
    THashGroups& g = *FGroups;
    TABSCursor* c = SourceCursor();
    if (g.Shown >= g.Order.size()) {
        FEOF = true;
        ReleaseHashGroups();
        return;
    }
    THashGroup& group = g.Groups[g.Order[g.Shown++]];
    for (size_t j = 0; j < g.Aggregates.size(); ++j) g.Aggregates[j]->UseState(&group.States[j]);
    if (c) c->FCurrentRecordBuffer = group.LastRow.data();
}

void TABSAOGroupBy::ReleaseHashGroups() {
    if (!FGroups) return;
    // Once the rows are in the result table (TOP may have stopped before the last group), the
    // expressions and the child are gone: only the groups are left to free.
    if (!FIsMaterialized) {
        for (TABSExprNodeAggregated* a : FGroups->Aggregates) a->UseState(nullptr);
        // The child's cursor gets its own buffer back before the group copies go.
        if (TABSCursor* c = FLeftAO ? SourceCursor() : nullptr; c && FChildRowBuffer)
            c->FCurrentRecordBuffer = FChildRowBuffer;
    }
    FChildRowBuffer = nullptr;
    FGroups.reset();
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
    ReleaseHashGroups();
    FChildRowBuffer = nullptr;
    if (FHashing) {
        if (BuildHashGroups()) {
            ShowHashGroup();
            return;
        }
        // Too many groups for memory: the child is ordered by an index after all.
        ReleaseHashGroups();
        FHashing = false;
        FLeftAO->SetIndex(FGroupByFields, u"", u"");
        FLeftAO->Execute(false);
    }
    if (!FAllFields) {
        FLeftAO->First();
        ReadGroup();
        return;
    }
    ForEachAggregateHolder([](TABSExpression& e) { e.Init(); });
    // A condition of the table itself is its cursor's SQL filter: the cursor counts the records it
    // lets through in one scan that marks them (decoding only the fields the condition reads).
    const bool tableFilter = FLeftAO->Filter() && c && c->FSQLFilterExpression == FLeftAO->Filter();
    bool countsOnly = !FFilterExpr && FLeftAO->IsAOTable() && (!FLeftAO->Filter() || tableFilter);
    bool anyCount = false;
    for (const TABSFieldLink& l : FFieldLinks) {
        if (!l.IsExpression || !l.Expr || !l.Expr->IsAggregated()) continue;
        anyCount = true;
        countsOnly = countsOnly && l.Expr->IsAggregatedCountAll();
    }
    if (countsOnly && anyCount) {
        // COUNT(*) alone needs no row: the table knows its count.
        // The marks of an earlier scan may be out of date (the condition can read an outer query's row).
        if (tableFilter) c->DisableRecordBitmap();
        const int64_t count = FLeftAO->RecordCount();
        if (tableFilter) c->DisableRecordBitmap();
        ForEachAggregateHolder([&](TABSExpression& e) { e.SetCountAll(count); });
        return;
    }
    TABSScanPageHold hold(FLeftAO->IsAOTable() ? c : nullptr);
    // Where every column shown is an aggregate over the rows of a table read whole (its other columns
    // only carried along, unseen), a record read is decoded in the fields the aggregates read alone,
    // where they are a few of the table's.
    ScopeGuard wholeRecords([c] {
        if (c) c->FDecodeFieldNos.clear();
    });
    if (c && FLeftAO->IsAOTable() && !FLeftAO->Filter()) {
        std::vector<int32_t> read;
        bool known = std::all_of(FFieldLinks.begin(), FFieldLinks.end(), [](const TABSFieldLink& l) {
            return l.IsExpression ? l.Expr && l.Expr->IsAggregated() : l.IsHidden && l.DisplayName.empty();
        });
        ForEachAggregateHolder([&](TABSExpression& e) { known = known && e.GetBoundFieldsRead(read); });
        std::sort(read.begin(), read.end());
        read.erase(std::unique(read.begin(), read.end()), read.end());
        if (known && !read.empty() && read.size() * 4 <= static_cast<size_t>(c->FieldDefs.Count()))
            c->FDecodeFieldNos = std::move(read);
    }
    for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next()) AccumulateCurrentRow();
}

void TABSAOGroupBy::InternalNext() {
    if (FAllFields) {
        FEOF = true;
        return;
    }
    if (FHashing) {
        if (FGroups) ShowHashGroup();
        else FEOF = true;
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
