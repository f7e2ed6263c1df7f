// The join operator: nested loops over two materialised inputs into a result table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>

#include "dbengine/query/ABSAdvancedDefs.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

// One input of a join: its cursor, its columns (qualifier, name) and their physical numbers.
struct TJoinInput {
    TABSAO* ao = nullptr;
    TABSCursor* cursor = nullptr;
    std::vector<TABSJoinColumn> columns;
    std::vector<int32_t> physical;
};

TJoinInput InputOf(TABSAO& ao) {
    TJoinInput in;
    in.ao = &ao;
    in.cursor = ao.ResultDataset() ? ao.ResultDataset()->Handle() : nullptr;
    if (!in.cursor) RaiseABSError(10308, "Nil pointer occured");
    if (auto* join = dynamic_cast<TABSAOJoin*>(&ao)) {
        in.columns = join->Columns();
        for (int32_t k = 0; k < static_cast<int32_t>(in.columns.size()); ++k) in.physical.push_back(k);
        return in;
    }
    const String qualifier = ao.TableAlias().empty() ? ao.TableName() : ao.TableAlias();
    for (int32_t i = 0; i < in.cursor->FieldDefs.Count(); ++i) {
        in.columns.push_back(TABSJoinColumn{qualifier, in.cursor->FieldDefs.GetFieldDef(i)->Name});
        in.physical.push_back(i);
    }
    return in;
}
} // namespace

TABSAOJoin::TABSAOJoin(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSJoinType joinType, bool natural,
                       const std::vector<String>* usingFields, std::unique_ptr<TABSExpression> onCondition)
    : TABSAO(std::move(left), std::move(right), u"", u"") {
    FIsMaterialized = false;
    Build(joinType, natural, usingFields, std::move(onCondition));
}

int32_t TABSAOJoin::ResolveColumn(StringView qualifier, StringView fieldName) const {
    int32_t found = -1;
    for (int32_t k = 0; k < static_cast<int32_t>(FColumns.size()); ++k) {
        const TABSJoinColumn& c = FColumns[static_cast<size_t>(k)];
        if (!SameName(c.FieldName, fieldName)) continue;
        if (!qualifier.empty() && !SameName(c.Qualifier, qualifier)) continue;
        if (!qualifier.empty()) return k;
        if (found >= 0) return -2;
        found = k;
    }
    return found;
}

void TABSAOJoin::RenameReferences(TABSExpression& expression) const {
    std::function<void(TABSExprNode*)> walk = [&](TABSExprNode* node) {
        if (!node) return;
        if (auto* field = dynamic_cast<TABSExprNodeField*>(node)) {
            const int32_t k = ResolveColumn(field->FTableName, field->FFieldName);
            if (k >= 0) {
                field->FFieldName = FFieldLinks[static_cast<size_t>(k)].FieldName;
                field->FTableName.clear();
            } else if (k == -2) {
                RaiseABSError(10331, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                              field->FTableName, field->FFieldName, 0, 2);
            }
        }
        for (auto& child : node->Children) walk(child.get());
    };
    walk(expression.Root());
}

int32_t TABSAOJoin::FieldExists(StringView fieldName, StringView tableName, bool unhide, std::vector<int32_t>* fieldNumbers,
                                bool, bool) {
    int32_t count = 0;
    for (int32_t k = 0; k < FieldCount(); ++k) {
        const TABSJoinColumn& c = FColumns[static_cast<size_t>(k)];
        const bool all = fieldName == u"*";
        if (!tableName.empty() && !SameName(c.Qualifier, tableName)) continue;
        if (!all && !SameName(c.FieldName, fieldName) && !SameName(FFieldLinks[static_cast<size_t>(k)].FieldName, fieldName))
            continue;
        if (fieldNumbers) fieldNumbers->push_back(k);
        if (unhide) FFieldLinks[static_cast<size_t>(k)].IsHidden = false;
        ++count;
        if (!all) break;
    }
    return count;
}

void TABSAOJoin::Build(TABSJoinType joinType, bool natural, const std::vector<String>* usingFields,
                       std::unique_ptr<TABSExpression> onCondition) {
    FLeftAO->Execute(false);
    FRightAO->Execute(false);
    TJoinInput left = InputOf(*FLeftAO), right = InputOf(*FRightAO);
    // The columns: the left input's, then the right's, with names made unique.
    auto addColumns = [&](const TJoinInput& in) {
        for (size_t i = 0; i < in.columns.size(); ++i) {
            const TABSFieldDef& def = *in.cursor->FieldDefs.GetFieldDef(in.physical[i]);
            TABSFieldLink link;
            link.FieldName = in.columns[i].FieldName;
            for (int32_t n = 1;; ++n) {
                bool taken = false;
                for (const TABSFieldLink& l : FFieldLinks) taken = taken || SameName(l.FieldName, link.FieldName);
                if (!taken) break;
                link.FieldName = in.columns[i].FieldName + u"_" + Utf8ToUtf16(std::to_string(n));
            }
            link.FieldType = def.AdvancedFieldType;
            link.FieldSize = def.FieldSize;
            link.BLOBCompressionAlgorithm = ABSToCompressionAlgorithm(def.BLOBCompressionAlgorithm);
            link.BLOBCompressionMode = def.BLOBCompressionMode;
            link.BLOBBlockSize = def.BLOBBlockSize;
            link.Dataset = in.ao->ResultDataset();
            link.FieldNo = in.physical[i];
            FFieldLinks.push_back(std::move(link));
            FColumns.push_back(in.columns[i]);
        }
    };
    addColumns(left);
    addColumns(right);
    // The pairs of equal columns: USING names, or for a natural join the names both sides have.
    std::vector<std::pair<int32_t, int32_t>> pairs; // positions in left.columns and right.columns
    auto position = [](const TJoinInput& in, StringView name) {
        for (int32_t i = 0; i < static_cast<int32_t>(in.columns.size()); ++i)
            if (SameName(in.columns[static_cast<size_t>(i)].FieldName, name)) return i;
        return -1;
    };
    if (usingFields) {
        for (size_t n = 0; n < usingFields->size(); ++n) {
            const String& name = (*usingFields)[n];
            const int32_t i = position(left, name), j = position(right, name);
            if (i < 0)
                RaiseABSError(10331, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                              String(), name, static_cast<int32_t>(n), 0);
            if (j < 0)
                RaiseABSError(10332, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                              String(), name, static_cast<int32_t>(n), 0);
            pairs.emplace_back(i, j);
        }
    } else if (natural) {
        for (int32_t i = 0; i < static_cast<int32_t>(left.columns.size()); ++i)
            if (const int32_t j = position(right, left.columns[static_cast<size_t>(i)].FieldName); j >= 0)
                pairs.emplace_back(i, j);
    }
    if (onCondition && !onCondition->IsEmpty()) {
        RenameReferences(*onCondition);
        // Equalities of a left and a right column among the ON condition's AND parts are pairs too
        // (the condition still checks them).
        std::function<void(TABSExprNode*)> collect = [&](TABSExprNode* node) {
            if (!node) return;
            if (node->Operator == TABSDataOperator::doAND) {
                for (auto& child : node->Children) collect(child.get());
                return;
            }
            if (node->Operator != TABSDataOperator::doEQ || node->Children.size() != 2) return;
            auto* a = dynamic_cast<TABSExprNodeField*>(node->Children[0].get());
            auto* b = dynamic_cast<TABSExprNodeField*>(node->Children[1].get());
            if (!a || !b) return;
            int32_t ka = -1, kb = -1;
            for (int32_t k = 0; k < FieldCount(); ++k) {
                if (SameName(FFieldLinks[static_cast<size_t>(k)].FieldName, a->FFieldName)) ka = k;
                if (SameName(FFieldLinks[static_cast<size_t>(k)].FieldName, b->FFieldName)) kb = k;
            }
            const int32_t leftColumns = static_cast<int32_t>(left.columns.size());
            if (ka < 0 || kb < 0 || (ka < leftColumns) == (kb < leftColumns)) return;
            if (ka > kb) std::swap(ka, kb);
            pairs.emplace_back(ka, kb - leftColumns);
        };
        collect(onCondition->Root());
    }

    TABSStringList names, displayNames;
    CreateResultTable(names, displayNames);
    TABSCursor* dest = FResultDataset->Handle();
    if (!dest) RaiseABSError(10308, "Nil pointer occured");
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(dest->FRecordBufferSize) + 16, 1));
    if (!buffer) throw std::bad_alloc();
    ScopeGuard freeBuffer([&] {
        dest->FCurrentRecordBuffer = nullptr;
        std::free(buffer);
    });
    const bool hasCondition = onCondition && !onCondition->IsEmpty();
    if (hasCondition) onCondition->AssignCursor(dest);
    TABSVariant value, other;
    const int32_t leftCount = static_cast<int32_t>(left.columns.size());
    // Fills the columns of one input into the new row (an absent input: NULLs).
    auto fill = [&](const TJoinInput* in, int32_t offset, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = offset + i;
            if (!in) {
                ABSSetBit(true, k, buffer);
                continue;
            }
            const int32_t from = in->physical[static_cast<size_t>(i)];
            const TABSFieldDef& def = *in->cursor->FieldDefs.GetFieldDef(from);
            if (ABSIsBlobBaseFieldType(def.BaseFieldType)) {
                in->cursor->CopyFieldValue(from, true, k, dest);
                continue;
            }
            in->cursor->GetFieldValue(value, from, true);
            ABSTrimTextToLength(value);
            dest->SetFieldValue(value, k, true, buffer);
        }
    };
    auto startRow = [&] {
        dest->FCurrentRecordBuffer = buffer;
        dest->InternalInitRecord(buffer, true);
        dest->InternalInsert();
    };
    // Keeps the new row when the ON condition holds for it (or is not asked).
    auto finishRow = [&](bool checkCondition) {
        if (checkCondition && hasCondition) {
            onCondition->AssignCursorBuffer(buffer, false);
            if (!onCondition->GetResult()) {
                dest->InternalCancel(true);
                return false;
            }
        }
        dest->InternalPost(true);
        CheckEngineError(dest->ErrorCode, dest->ErrorMessage);
        return true;
    };
    // Builds the row of a left and a right row (either may be absent) and keeps it when wanted.
    auto emit = [&](const TJoinInput* l, const TJoinInput* r, bool checkCondition) {
        startRow();
        fill(l, 0, leftCount);
        fill(r, leftCount, static_cast<int32_t>(right.columns.size()));
        return finishRow(checkCondition);
    };
    auto pairsEqual = [&] {
        for (const auto& [i, j] : pairs) {
            left.cursor->GetFieldValue(value, left.physical[static_cast<size_t>(i)], true);
            right.cursor->GetFieldValue(other, right.physical[static_cast<size_t>(j)], true);
            if (value.IsNull() || other.IsNull()) return false;
            if (value.Compare(other, false, false, false) != TABSCompareResult::cmprEqual) return false;
        }
        return true;
    };
    const bool keepLeft = joinType == TABSJoinType::ajtLeftOuter || joinType == TABSJoinType::ajtFullOuter;
    const bool keepRight = joinType == TABSJoinType::ajtRightOuter || joinType == TABSJoinType::ajtFullOuter;
    std::vector<bool> rightMatched;
    // Equal numbers or dates: the right rows are held in memory under their key values, so each left
    // row meets only the right rows of its key. Texts (compared by the collation) and inputs with
    // BLOBs are joined by nested loops.
    bool hashed = !pairs.empty() && joinType != TABSJoinType::ajtCross;
    for (const auto& [i, j] : pairs) {
        const TABSFieldDef& a = *left.cursor->FieldDefs.GetFieldDef(left.physical[static_cast<size_t>(i)]);
        const TABSFieldDef& b = *right.cursor->FieldDefs.GetFieldDef(right.physical[static_cast<size_t>(j)]);
        for (const TABSFieldDef* d : {&a, &b})
            hashed = hashed && (ABSIsNumericBaseFieldType(d->BaseFieldType) || ABSIsDateTimeBaseFieldType(d->BaseFieldType));
    }
    for (int32_t p : right.physical)
        hashed = hashed && !ABSIsBlobBaseFieldType(right.cursor->FieldDefs.GetFieldDef(p)->BaseFieldType);
    if (hashed) {
        auto keyOf = [&](TABSCursor& c, const std::vector<int32_t>& physical, bool leftSide, std::string& key) {
            key.clear();
            for (const auto& [i, j] : pairs) {
                c.GetFieldValue(value, physical[static_cast<size_t>(leftSide ? i : j)], true);
                if (value.IsNull()) return false;
                char text[40];
                std::snprintf(text, sizeof text, "%.17g|", value.IsDateTimeDataType() ? value.AsTDateTime() : value.AsDouble());
                key += text;
            }
            return true;
        };
        std::vector<std::vector<std::unique_ptr<TABSVariant>>> rows;
        std::unordered_map<std::string, std::vector<size_t>> byKey;
        std::string key;
        for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next()) {
            auto& row = rows.emplace_back();
            for (int32_t p : right.physical) {
                auto v = std::make_unique<TABSVariant>();
                right.cursor->GetFieldValue(*v, p, true);
                row.push_back(std::move(v));
            }
            if (keyOf(*right.cursor, right.physical, false, key)) byKey[key].push_back(rows.size() - 1);
        }
        rightMatched.assign(rows.size(), false);
        auto emitRow = [&](const std::vector<std::unique_ptr<TABSVariant>>* row, bool withLeft, bool checkCondition) {
            startRow();
            fill(withLeft ? &left : nullptr, 0, leftCount);
            for (size_t c = 0; c < right.columns.size(); ++c) {
                const int32_t k = leftCount + static_cast<int32_t>(c);
                if (!row || (*row)[c]->IsNull()) ABSSetBit(true, k, buffer);
                else {
                    value.Assign(*(*row)[c], true);
                    ABSTrimTextToLength(value);
                    dest->SetFieldValue(value, k, true, buffer);
                }
            }
            return finishRow(checkCondition);
        };
        for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next()) {
            bool matched = false;
            if (keyOf(*left.cursor, left.physical, true, key))
                if (auto found = byKey.find(key); found != byKey.end())
                    for (size_t j : found->second) {
                        bool equal = true;
                        for (const auto& [a, b] : pairs) {
                            left.cursor->GetFieldValue(value, left.physical[static_cast<size_t>(a)], true);
                            equal = equal && value.Compare(*rows[j][static_cast<size_t>(b)], false, false, false) ==
                                                 TABSCompareResult::cmprEqual;
                        }
                        if (equal && emitRow(&rows[j], true, true)) {
                            matched = true;
                            rightMatched[j] = true;
                        }
                    }
            if (!matched && keepLeft) emitRow(nullptr, true, false);
        }
        if (keepRight)
            for (size_t j = 0; j < rows.size(); ++j)
                if (!rightMatched[j]) emitRow(&rows[j], false, false);
        FinishMaterialization(names, displayNames);
        return;
    }
    for (FLeftAO->First(); !FLeftAO->Eof(); FLeftAO->Next()) {
        bool matched = false;
        size_t j = 0;
        for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next(), ++j) {
            if (rightMatched.size() <= j) rightMatched.push_back(false);
            if (joinType != TABSJoinType::ajtCross && !pairsEqual()) continue;
            if (emit(&left, &right, joinType != TABSJoinType::ajtCross)) {
                matched = true;
                rightMatched[j] = true;
            }
        }
        if (!matched && keepLeft) emit(&left, nullptr, false);
    }
    if (keepRight) {
        size_t j = 0;
        for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next(), ++j)
            if (j >= rightMatched.size() || !rightMatched[j]) emit(nullptr, &right, false);
    }
    FinishMaterialization(names, displayNames);
}

void TABSAOJoin::Execute(bool isRootAO) {
    FIsRootAO = isRootAO;
    ApplyResultIndex(true);
}

} // namespace brimlow
