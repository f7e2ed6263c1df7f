// The join operator: rows of two inputs paired through a hash of the right rows' keys or by nested
// loops, streamed to the parent one at a time (or written into the result table).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "dbengine/query/ABSAdvancedDefs.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/query/ABSRowKeys.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
// Null bits of a record, inline on the per-row paths (same layout as ABSGetBit / ABSSetBit).
inline bool NullBit(const uint8_t* record, int32_t field) { return (record[field >> 3] >> (field & 7)) & 1; }
inline void PutNullBit(uint8_t* record, int32_t field, bool null) {
    const auto mask = static_cast<uint8_t>(1u << (field & 7));
    record[field >> 3] = null ? static_cast<uint8_t>(record[field >> 3] | mask) : static_cast<uint8_t>(record[field >> 3] & ~mask);
}
bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

// Copies one column's bytes; the common sizes as single moves.
inline void CopyColumn(uint8_t* to, const uint8_t* from, int32_t size) {
    switch (size) {
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    case 2: std::memcpy(to, from, 2); return;
    case 1: *to = *from; return;
    default: std::memcpy(to, from, static_cast<size_t>(size));
    }
}

// Copies n null bits (n <= 56) from bit 0 of from to bit at of to, leaving the other bits of to.
inline void MoveNullBits(uint8_t* to, int32_t at, const uint8_t* from, int32_t n) {
    if (n <= 8 && (at & 7) + n <= 8) { // one byte to one byte
        const auto mask = static_cast<uint8_t>(((1u << n) - 1) << (at & 7));
        uint8_t& b = to[at >> 3];
        b = static_cast<uint8_t>((b & ~mask) | ((static_cast<unsigned>(from[0]) << (at & 7)) & mask));
        return;
    }
    uint64_t bits = 0;
    for (int32_t b = 0; b < (n + 7) / 8; ++b) bits |= static_cast<uint64_t>(from[b]) << (8 * b);
    bits &= (uint64_t{1} << n) - 1;
    uint8_t* first = to + (at >> 3);
    const int32_t shift = at & 7, bytes = (shift + n + 7) / 8;
    uint64_t old = 0;
    for (int32_t b = 0; b < bytes; ++b) old |= static_cast<uint64_t>(first[b]) << (8 * b);
    const uint64_t mask = ((uint64_t{1} << n) - 1) << shift;
    const uint64_t result = (old & ~mask) | (bits << shift);
    for (int32_t b = 0; b < bytes; ++b) first[b] = static_cast<uint8_t>(result >> (8 * b));
}

// Rows written into a plain result table are gathered and appended this many at a time.
constexpr int32_t kStagedRowsMax = 256;

// Whether a key column of this type is read straight from the record as a number.
bool ReadsKeyDirectly(TABSBaseFieldType t) {
    using B = TABSBaseFieldType;
    return (t >= B::bftSignedInt8 && t <= B::bftDouble && t != B::bftExtended);
}

// The number of a key column read straight from the record: the value a TABSVariant converts the
// column to (integers through long double, as the engine converts them).
double ReadKeyNumber(const uint8_t* p, TABSBaseFieldType t) {
    using B = TABSBaseFieldType;
    auto load = [p](auto v) {
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    switch (t) {
    case B::bftSignedInt8: return static_cast<double>(load(int8_t{}));
    case B::bftSignedInt16: return static_cast<double>(load(int16_t{}));
    case B::bftSignedInt32: return static_cast<double>(load(int32_t{}));
    case B::bftSignedInt64: return static_cast<double>(static_cast<long double>(load(int64_t{})));
    case B::bftUnsignedInt8: return static_cast<double>(load(uint8_t{}));
    case B::bftUnsignedInt16: return static_cast<double>(load(uint16_t{}));
    case B::bftUnsignedInt32: return static_cast<double>(load(uint32_t{}));
    case B::bftSingle: return static_cast<double>(load(float{}));
    default: return load(double{});
    }
}

bool IsIntegerType(TABSBaseFieldType t) {
    using B = TABSBaseFieldType;
    return t >= B::bftSignedInt8 && t <= B::bftUnsignedInt32;
}


// A whole-number key that is its own hash (KeyHash's first case): false for NULL, hash untouched.
inline bool OwnValueHash(const uint8_t* record, int32_t physical, int32_t offset, TABSBaseFieldType type, uint64_t& hash) {
    if (NullBit(record, physical)) return false;
    hash = static_cast<uint64_t>(ABSReadWholeNumber(record + offset, type));
    return true;
}

// Mixes one 64-bit value into a hash.
uint64_t Mix(uint64_t hash, uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    hash ^= hash >> 31;
    hash *= 0xbf58476d1ce4e5b9ULL;
    return hash ^ (hash >> 29);
}
} // namespace

TABSAOJoin::TABSAOJoin(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSJoinType joinType, bool natural,
                       const std::vector<String>* usingFields, std::unique_ptr<TABSExpression> onCondition,
                       const TABSSelectList* fieldList1, const TABSSelectList* fieldList2)
    : TABSAO(std::move(left), std::move(right), u"", u"") {
    FIsMaterialized = false;
    FComposesRowsInResult = true;
    try {
        Build(joinType, natural, usingFields, std::move(onCondition), fieldList1, fieldList2);
    } catch (...) {
        // A constructor that fails runs no destructor of its own: the composed row goes here.
        FreeComposedRow();
        throw;
    }
}

int32_t TABSAOJoin::ResolveColumn(StringView qualifier, StringView fieldName) const {
    int32_t found = -1;
    for (int32_t k = 0; k < static_cast<int32_t>(FColumns.size()); ++k) {
        const TABSJoinColumn& c = FColumns[static_cast<size_t>(k)];
        if (!SameName(c.FieldName, fieldName)) continue;
        if (!qualifier.empty() && !SameName(c.Qualifier, qualifier)) continue;
        // Two matches are ambiguous, also under one qualifier (two inputs of the same alias).
        if (found >= 0) return -2;
        found = k;
    }
    return found;
}

bool TABSAOJoin::NamesInput(StringView qualifier) const {
    for (const TABSJoinColumn& c : FColumns)
        if (SameName(c.Qualifier, qualifier)) return true;
    return false;
}

void TABSAOJoin::RenameReferences(TABSExpression& expression) const {
    std::function<void(TABSExprNode*)> walk = [&](TABSExprNode* node) {
        if (!node) return;
        if (auto* field = dynamic_cast<TABSExprNodeField*>(node); field && !field->FGetFromParent) {
            const int32_t k = ResolveColumn(field->FTableName, field->FFieldName);
            if (k >= 0) {
                field->FFieldName = FFieldLinks[static_cast<size_t>(k)].FieldName;
                field->FTableName.clear();
            } else if (k == -2) {
                // A name that fits two columns is ambiguous and counts as not found: no column is picked.
                RaiseABSError(30115, "Field '%s' not found", field->FFieldName);
            } else if (!field->FTableName.empty() && NamesInput(field->FTableName)) {
                // The table or alias is one of the join's inputs and has no such column: binding by
                // the name alone would take another input's column of that name.
                RaiseABSError(30115, "Field '%s' not found", field->FFieldName);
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

TABSAOJoin::TInput TABSAOJoin::InputOf(TABSAO& ao) {
    TInput in;
    in.ao = &ao;
    in.cursor = ao.ResultDataset() ? ao.ResultDataset()->Handle() : nullptr;
    if (!in.cursor) RaiseABSError(10308, "Nil pointer occured");
    if (auto* join = dynamic_cast<TABSAOJoin*>(&ao)) {
        in.columns = join->Columns();
        for (int32_t k = 0; k < static_cast<int32_t>(in.columns.size()); ++k) in.physical.push_back(k);
        return in;
    }
    in.tableName = ao.TableName();
    const String qualifier = ao.TableAlias().empty() ? ao.TableName() : ao.TableAlias();
    for (int32_t i = 0; i < in.cursor->FieldDefs.Count(); ++i) {
        in.columns.push_back(TABSJoinColumn{qualifier, in.cursor->FieldDefs.GetFieldDef(i)->Name});
        in.physical.push_back(i);
    }
    return in;
}

void TABSAOJoin::FreeComposedRow() noexcept {
    if (!FRow) return;
    if (TABSCursor* dest = FResultDataset ? FResultDataset->Handle() : nullptr; dest && dest->FCurrentRecordBuffer == FRow)
        dest->FCurrentRecordBuffer = nullptr;
    std::free(FRow);
    FRow = nullptr;
}

TABSAOJoin::~TABSAOJoin() {
    FLeftScan.Release(); // before the children go
    GiveBackMergeRecords();
    FreeComposedRow();
    // The right cursor may show a record image held here.
    if (FHashed && FRight.cursor && FRightAO) FRight.cursor->FCurrentRecordBuffer = nullptr;
}

void TABSAOJoin::Build(TABSJoinType joinType, bool natural, const std::vector<String>* usingFields,
                       std::unique_ptr<TABSExpression> onCondition, const TABSSelectList* fieldList1,
                       const TABSSelectList* fieldList2) {
    FJoinType = joinType;
    FLeftAO->Execute(false);
    FRightAO->Execute(false);
    // A join below this one is read in several passes: its rows are written once.
    for (TABSAO* child : {FLeftAO.get(), FRightAO.get()})
        if (auto* join = dynamic_cast<TABSAOJoin*>(child)) join->MaterializeRows();
    FLeft = InputOf(*FLeftAO);
    FRight = InputOf(*FRightAO);
    const TInput& left = FLeft;
    const TInput& right = FRight;
    // The columns: the left input's, then the right's, with names made unique.
    auto addColumns = [&](const TInput& in) {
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
            FFieldLinks.push_back(std::move(link));
            FColumns.push_back(in.columns[i]);
        }
    };
    addColumns(left);
    addColumns(right);
    // The pairs of equal columns: USING names, or for a natural join the names both sides have.
    auto position = [](const TInput& in, StringView name) {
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
            FPairs.emplace_back(i, j);
        }
    } else if (fieldList1 && fieldList2) {
        if (fieldList1->size() != fieldList2->size())
            RaiseABSError(10330, "Error - different list lengths. L1 = %d, L2 = %d", static_cast<int32_t>(fieldList1->size()),
                          static_cast<int32_t>(fieldList2->size()));
        // A column as the query named it: by its table's alias (or name) and its name, or by its name
        // alone when only one column of the side has it.
        auto find = [](const TInput& in, const TABSSelectListItem& item) {
            int32_t found = -1;
            for (int32_t i = 0; i < static_cast<int32_t>(in.columns.size()); ++i) {
                const TABSJoinColumn& c = in.columns[static_cast<size_t>(i)];
                if (!SameName(c.FieldName, item.FieldName)) continue;
                if (!item.TableName.empty() && !SameName(c.Qualifier, item.TableName) &&
                    !(!in.tableName.empty() && SameName(in.tableName, item.TableName)))
                    continue;
                if (found >= 0) return -2;
                found = i;
            }
            return found;
        };
        for (size_t n = 0; n < fieldList1->size(); ++n) {
            const TABSSelectListItem& a = (*fieldList1)[n];
            const TABSSelectListItem& b = (*fieldList2)[n];
            const int32_t i = find(left, a), j = find(right, b);
            if (i < 0)
                RaiseABSError(10331, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                              a.TableName, a.FieldName, static_cast<int32_t>(n), i == -2 ? 2 : 0);
            if (j < 0)
                RaiseABSError(10332, "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                              b.TableName, b.FieldName, static_cast<int32_t>(n), j == -2 ? 2 : 0);
            FPairs.emplace_back(i, j);
        }
    } else if (natural) {
        for (int32_t i = 0; i < static_cast<int32_t>(left.columns.size()); ++i)
            if (const int32_t j = position(right, left.columns[static_cast<size_t>(i)].FieldName); j >= 0)
                FPairs.emplace_back(i, j);
    }
    // Whether the ON condition is nothing but equalities that became pairs.
    bool conditionIsPairs = true;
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
            // Every other AND part is checked by the condition: cleared again below for a pair.
            const bool wasPairs = conditionIsPairs;
            conditionIsPairs = false;
            if (node->Operator != TABSDataOperator::doEQ || node->Children.size() != 2) return;
            auto* a = dynamic_cast<TABSExprNodeField*>(node->Children[0].get());
            auto* b = dynamic_cast<TABSExprNodeField*>(node->Children[1].get());
            if (!a || !b || a->FGetFromParent || b->FGetFromParent) return;
            int32_t ka = -1, kb = -1;
            for (int32_t k = 0; k < FieldCount(); ++k) {
                if (SameName(FFieldLinks[static_cast<size_t>(k)].FieldName, a->FFieldName)) ka = k;
                if (SameName(FFieldLinks[static_cast<size_t>(k)].FieldName, b->FFieldName)) kb = k;
            }
            const int32_t leftColumns = static_cast<int32_t>(left.columns.size());
            if (ka < 0 || kb < 0 || (ka < leftColumns) == (kb < leftColumns)) return;
            if (ka > kb) std::swap(ka, kb);
            FPairs.emplace_back(ka, kb - leftColumns);
            conditionIsPairs = wasPairs && dynamic_cast<TABSExprNodeComparison*>(node) != nullptr;
        };
        collect(onCondition->Root());
    }

    CreateResultTable(FNames, FDisplayNames);
    TABSCursor* dest = FResultDataset->Handle();
    if (!dest) RaiseABSError(10308, "Nil pointer occured");
    // Links read the composed row of the result table.
    for (int32_t k = 0; k < FieldCount(); ++k) {
        FFieldLinks[static_cast<size_t>(k)].Dataset = FResultDataset.get();
        FFieldLinks[static_cast<size_t>(k)].FieldNo = k;
    }
    FRow = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(dest->FRecordBufferSize) + 16, 1));
    if (!FRow) throw std::bad_alloc();
    PlanInputs();
    if (onCondition && !onCondition->IsEmpty()) {
        FCondition = std::move(onCondition);
        FCondition->AssignCursor(dest);
    }
    // Equal numbers or dates: the right rows are held in memory under their key values, so each left
    // row meets only the right rows of its key. Texts (compared by the collation) and inputs with
    // BLOBs are joined by nested loops.
    FHashed = !FPairs.empty() && joinType != TABSJoinType::ajtCross;
    for (const auto& [i, j] : FPairs) {
        const TABSFieldDef& a = *left.cursor->FieldDefs.GetFieldDef(left.physical[static_cast<size_t>(i)]);
        const TABSFieldDef& b = *right.cursor->FieldDefs.GetFieldDef(right.physical[static_cast<size_t>(j)]);
        for (const TABSFieldDef* d : {&a, &b})
            FHashed = FHashed && (ABSIsNumericBaseFieldType(d->BaseFieldType) || ABSIsDateTimeBaseFieldType(d->BaseFieldType));
    }
    for (int32_t p : right.physical)
        FHashed = FHashed && !ABSIsBlobBaseFieldType(right.cursor->FieldDefs.GetFieldDef(p)->BaseFieldType);
    // Other keys (texts, logicals), and keys over an input with BLOB columns, are merged: both sides
    // ordered by key.
    FMerged = !FHashed && !FPairs.empty() && joinType != TABSJoinType::ajtCross && MergeableKeys();
    // A hashed or merged join compares every pair itself (a NULL never pairs), so an ON condition made
    // of those equalities alone has nothing left to decide.
    FConditionIsPairs = (FHashed || FMerged) && FCondition && conditionIsPairs;
}

void TABSAOJoin::PlanInputs() {
    TABSCursor* dest = FResultDataset->Handle();
    int32_t k = 0;
    FPlainCompose = true;
    for (TInput* in : {&FLeft, &FRight}) {
        in->copies.clear();
        for (size_t i = 0; i < in->physical.size(); ++i, ++k) {
            TCopy c;
            c.from = in->physical[i];
            c.to = k;
            const TABSFieldDef& src = *in->cursor->FieldDefs.GetFieldDef(c.from);
            const TABSFieldDef& dst = *dest->FieldDefs.GetFieldDef(k);
            c.fromOffset = src.MemoryOffset;
            c.toOffset = dst.MemoryOffset;
            c.size = src.MemoryDataSize;
            if (ABSIsBlobBaseFieldType(src.BaseFieldType)) c.mode = TCopyMode::Blob;
            else if (src.BaseFieldType == dst.BaseFieldType && src.MemoryDataSize == dst.MemoryDataSize) c.mode = TCopyMode::Bytes;
            else c.mode = TCopyMode::Value;
            FPlainCompose = FPlainCompose && c.mode == TCopyMode::Bytes;
            in->copies.push_back(c);
        }
        // Columns 0 .. n - 1 of the input that land on neighbouring columns of the row: their null
        // bits move together.
        in->nullRunStart = -1;
        bool together = !in->copies.empty() && in->copies.size() <= 56;
        for (size_t i = 0; together && i < in->copies.size(); ++i)
            together = in->copies[i].from == static_cast<int32_t>(i) && in->copies[i].to == in->copies[0].to + static_cast<int32_t>(i);
        if (together) in->nullRunStart = in->copies[0].to;
        // Byte copies next to each other in both records move as one run.
        in->runs.clear();
        for (const TCopy& c : in->copies) {
            if (c.mode != TCopyMode::Bytes) continue;
            if (!in->runs.empty()) {
                TRun& last = in->runs.back();
                if (last.fromOffset + last.size == c.fromOffset && last.toOffset + last.size == c.toOffset) {
                    last.size += c.size;
                    continue;
                }
            }
            in->runs.push_back(TRun{c.fromOffset, c.toOffset, c.size});
        }
        in->keys.clear();
        for (const auto& [i, j] : FPairs) {
            TKeyColumn key;
            key.physical = in->physical[static_cast<size_t>(in == &FLeft ? i : j)];
            const TABSFieldDef& def = *in->cursor->FieldDefs.GetFieldDef(key.physical);
            key.offset = def.MemoryOffset;
            key.type = def.BaseFieldType;
            key.size = def.MemoryDataSize;
            in->keys.push_back(key);
        }
    }
}

void TABSAOJoin::Execute(bool isRootAO) {
    FIsRootAO = isRootAO;
    if (!FIsMaterialized) {
        // BLOB values cannot live in a record that is never posted: such a join writes its rows.
        bool blobs = false;
        for (const TABSFieldLink& l : FFieldLinks)
            blobs = blobs || ABSIsBlobBaseFieldType(ABSAdvancedToBaseFieldType(l.FieldType));
        if (blobs || isRootAO || !FResultIndexFieldsList.empty()) MaterializeRows();
    }
    ApplyResultIndex(true);
}

void TABSAOJoin::MaterializeRows() {
    if (FIsMaterialized) return;
    FWritesRows = true;
    // Rows of a plain result table are appended as composed (a post would only copy them).
    FPlainAppend = ABSPlainAppendTarget(FResultDataset->Handle());
    {
        ScopeGuard stopWriting([this] {
            FWritesRows = false;
            FPlainAppend = nullptr;
            FStagedRows = 0; // rows of a walk that failed are dropped
        });
        for (InternalFirst(); !InternalEof(); InternalNext()) {
        }
        AppendStagedRows();
    }
    FLeftScan.Release();
    TABSCursor* dest = FResultDataset->Handle();
    if (dest->FCurrentRecordBuffer == FRow) dest->FCurrentRecordBuffer = nullptr;
    if (FHashed && FRight.cursor) FRight.cursor->FCurrentRecordBuffer = nullptr;
    GiveBackMergeRecords();
    FinishMaterialization(FNames, FDisplayNames);
    FLeft = TInput();
    FRight = TInput();
    FRightBlock.Release();
    FBucketStart.Release();
    FEntries.Release();
    FStaged.Release();
    FRightRows = 0;
    for (TMergeSide* side : {&FMergeLeft, &FMergeRight}) {
        side->images.Release();
        side->ids = {};
        side->keys = {};
        side->order = {};
    }
}

void TABSAOJoin::AppendStagedRows() {
    if (FStagedRows > 0 && FPlainAppend) FPlainAppend->AppendRecords(FStaged.Data(), FStagedStride, FStagedRows);
    FStagedRows = 0;
}

int64_t TABSAOJoin::InternalRecordCount() {
    if (FIsMaterialized) return TABSAO::InternalRecordCount();
    int64_t count = 0;
    for (InternalFirst(); !InternalEof(); InternalNext()) ++count;
    return count;
}

bool TABSAOJoin::KeyHash(bool leftSide, uint64_t& hash) {
    const TInput& in = leftSide ? FLeft : FRight;
    const uint8_t* record = in.cursor->FCurrentRecordBuffer;
    hash = 0;
    if (FKeysByValue && FIntegerKeys) {
        // One key of whole-number types on both sides: its value, read as it is stored.
        const TKeyColumn& key = in.keys.front();
        return OwnValueHash(record, key.physical, key.offset, key.type, hash);
    }
    for (const TKeyColumn& key : in.keys) {
        if (NullBit(record, key.physical)) return false;
        // Equal values hash alike: numbers of every type as doubles, -0 as 0.
        double d = 0;
        if (ReadsKeyDirectly(key.type)) {
            d = ReadKeyNumber(record + key.offset, key.type);
        } else {
            in.cursor->GetFieldValue(FValue, key.physical, true);
            d = FValue.IsDateTimeDataType() ? FValue.AsTDateTime() : FValue.AsDouble();
        }
        d += 0.0;
        // One whole-number key may stand for itself: neighbouring keys then share cache lines of
        // the buckets and of the right rows (read in key order, both sides walk memory in order).
        if (FKeysByValue && d >= -9.2e18 && d <= 9.2e18 && d == std::trunc(d)) {
            hash = static_cast<uint64_t>(static_cast<int64_t>(d));
            continue;
        }
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        hash = Mix(hash, bits);
    }
    return true;
}

bool TABSAOJoin::PairsEqual() {
    const uint8_t* leftRecord = FLeft.cursor->FCurrentRecordBuffer;
    const uint8_t* rightRecord = FRight.cursor->FCurrentRecordBuffer;
    for (size_t p = 0; p < FPairs.size(); ++p) {
        const auto& [i, j] = FPairs[p];
        // Integers of one type and size compare by their bytes.
        const TKeyColumn& a = FLeft.keys[p];
        const TKeyColumn& b = FRight.keys[p];
        if (IsIntegerType(a.type) && IsIntegerType(b.type)) {
            // Whole numbers of any integer types: equal when their values are (exactly, at 64 bits).
            if (NullBit(leftRecord, a.physical) || NullBit(rightRecord, b.physical)) return false;
            if (ABSReadWholeNumber(leftRecord + a.offset, a.type) != ABSReadWholeNumber(rightRecord + b.offset, b.type)) return false;
            continue;
        }
        FLeft.cursor->GetFieldValue(FValue, FLeft.physical[static_cast<size_t>(i)], true);
        FRight.cursor->GetFieldValue(FOther, FRight.physical[static_cast<size_t>(j)], true);
        if (FValue.IsNull() || FOther.IsNull()) return false;
        // A BLOB or memo column is compared by its contents (its record holds a reference).
        if (ABSIsBlobBaseFieldType(a.type)) ABSReadBlobValue(*FLeft.cursor, a.physical, FLeft.cursor->FCurrentRecordBuffer, FValue);
        if (ABSIsBlobBaseFieldType(b.type)) ABSReadBlobValue(*FRight.cursor, b.physical, FRight.cursor->FCurrentRecordBuffer, FOther);
        if (FValue.Compare(FOther, false, false, false) != TABSCompareResult::cmprEqual) return false;
    }
    return true;
}

void TABSAOJoin::SelectRight(size_t rightRow) {
    FRight.cursor->FCurrentRecordBuffer = RightRow(rightRow);
}

bool TABSAOJoin::RightRowKeyed(const uint8_t* record) const {
    for (const TKeyColumn& key : FRight.keys)
        if (NullBit(record, key.physical)) return false;
    return true;
}

uint64_t TABSAOJoin::SortRightRowsIntoBuckets() {
    const size_t buckets = FBucketMask + 1;
    FBucketStart.Reserve((buckets + 1) * sizeof(uint32_t));
    std::memset(FBucketStart.Data(), 0, (buckets + 1) * sizeof(uint32_t));
    size_t keyed = 0;
    for (size_t j = 0; j < FRightRows; ++j) {
        if (!RightRowKeyed(RightRow(j))) continue;
        ++BucketStart(RightRowHash(j) & FBucketMask);
        ++keyed;
    }
    // Counts become bucket ends; rows placed from the last one down leave each bucket in reading
    // order and each count at its bucket's start.
    uint64_t cost = 0;
    uint32_t end = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const uint64_t n = BucketStart(b);
        cost += n * (n + 1) / 2;
        end += static_cast<uint32_t>(n);
        BucketStart(b) = end;
    }
    BucketStart(buckets) = static_cast<uint32_t>(keyed);
    FEntries.Reserve(std::max<size_t>(keyed, 1) * sizeof(TRightEntry));
    for (size_t j = FRightRows; j-- > 0;) {
        if (!RightRowKeyed(RightRow(j))) continue;
        const uint64_t hash = RightRowHash(j);
        Entry(--BucketStart(hash & FBucketMask)) = TRightEntry{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(j)};
    }
    return cost;
}

void TABSAOJoin::BuildRightTable() {
    if (FRightBuilt) return;
    TABSCursor& c = *FRight.cursor;
    const auto recordSize = static_cast<size_t>(c.FRecordBufferSize);
    FRightHashOffset = (recordSize + 7) / 8 * 8;
    FRightStride = FRightHashOffset + sizeof(uint64_t);
    FRightRows = 0;
    FKeysByValue = FPairs.size() == 1;
    FIntegerKeys = FKeysByValue && IsIntegerType(FLeft.keys.front().type) && IsIntegerType(FRight.keys.front().type);
    TABSScanPageHold scan(FRightAO->IsAOTable() ? &c : nullptr);
    for (FRightAO->First(); !FRightAO->Eof(); FRightAO->Next()) {
        if (FRightRows >= UINT32_MAX) throw std::bad_alloc(); // row numbers of the buckets are 32-bit
        FRightBlock.Reserve((FRightRows + 1) * FRightStride);
        std::memcpy(RightRow(FRightRows), c.FCurrentRecordBuffer, recordSize);
        uint64_t hash = 0; // a NULL key leaves 0; such rows are in no bucket
        if (FKeysByValue && FIntegerKeys) {
            const TKeyColumn& key = FRight.keys.front();
            OwnValueHash(c.FCurrentRecordBuffer, key.physical, key.offset, key.type, hash);
        } else {
            KeyHash(false, hash);
        }
        RightRowHash(FRightRows) = hash;
        ++FRightRows;
    }
    size_t buckets = 16;
    while (buckets < FRightRows) buckets *= 2;
    FBucketMask = buckets - 1;
    const uint64_t byValue = SortRightRowsIntoBuckets();
    // Keys by value crowd into few buckets when they step by a multiple of the bucket count: when
    // the rows' chains cost far more to walk than mixed hashes would, hash them mixed.
    if (FKeysByValue && byValue > 2 * static_cast<uint64_t>(FRightRows) + 64) {
        uint8_t* shown = c.FCurrentRecordBuffer;
        auto rehash = [&](bool byKeyValue) {
            FKeysByValue = byKeyValue;
            for (size_t j = 0; j < FRightRows; ++j) {
                SelectRight(j);
                uint64_t hash = 0;
                KeyHash(false, hash);
                RightRowHash(j) = hash;
            }
            return SortRightRowsIntoBuckets();
        };
        if (rehash(false) >= byValue) rehash(true);
        c.FCurrentRecordBuffer = shown;
    }
    FRightMatched.assign(FRightRows, false);
    FRightBuilt = true;
}

bool TABSAOJoin::Compose(bool withLeft, bool withRight, bool checkCondition) {
    TABSCursor* dest = FResultDataset->Handle();
    dest->FCurrentRecordBuffer = FRow;
    // A row of byte copies sets every column and its null bit below; the rest needs a clean record.
    const bool posts = FWritesRows && !FPlainAppend;
    if (!FPlainCompose || posts) dest->InternalInitRecord(FRow, true);
    if (posts) dest->InternalInsert();
    if (FPlainCompose && !posts) {
        ComposeBytes(FLeft, withLeft);
        ComposeBytes(FRight, withRight);
    } else {
        ComposeValues(withLeft, withRight);
    }
    return FinishComposedRow(checkCondition, posts);
}

void TABSAOJoin::ComposeBytes(const TInput& in, bool present) {
    if (!present) {
        for (const TCopy& c : in.copies) PutNullBit(FRow, c.to, true);
        return;
    }
    // The bytes of a NULL column come along unread; its null bit says what it holds.
    const uint8_t* record = in.cursor->FCurrentRecordBuffer;
    for (const TRun& r : in.runs) CopyColumn(FRow + r.toOffset, record + r.fromOffset, r.size);
    if (in.nullRunStart >= 0) MoveNullBits(FRow, in.nullRunStart, record, static_cast<int32_t>(in.copies.size()));
    else
        for (const TCopy& c : in.copies) PutNullBit(FRow, c.to, NullBit(record, c.from));
}

void TABSAOJoin::ComposeValues(bool withLeft, bool withRight) {
    TABSCursor* dest = FResultDataset->Handle();
    for (const TInput* in : {&FLeft, &FRight}) {
        const bool present = in == &FLeft ? withLeft : withRight;
        const uint8_t* record = in->cursor->FCurrentRecordBuffer;
        for (const TCopy& c : in->copies) {
            if (!present) {
                PutNullBit(FRow, c.to, true);
                continue;
            }
            if (c.mode == TCopyMode::Blob) {
                in->cursor->CopyFieldValue(c.from, true, c.to, dest);
                continue;
            }
            if (NullBit(record, c.from)) {
                PutNullBit(FRow, c.to, true);
                continue;
            }
            if (c.mode == TCopyMode::Bytes) {
                PutNullBit(FRow, c.to, false);
                CopyColumn(FRow + c.toOffset, record + c.fromOffset, c.size);
                continue;
            }
            in->cursor->GetFieldValue(FValue, c.from, true);
            ABSTrimTextToLength(FValue);
            dest->SetFieldValue(FValue, c.to, true, FRow);
        }
    }
}

bool TABSAOJoin::FinishComposedRow(bool checkCondition, bool posts) {
    TABSCursor* dest = FResultDataset->Handle();
    if (checkCondition && FCondition && !FConditionIsPairs) {
        FCondition->AssignCursorBuffer(FRow, false);
        if (!FCondition->GetResult()) {
            if (posts) dest->InternalCancel(true);
            return false;
        }
    }
    if (FWritesRows && FRowFilter) {
        FRowFilter->AssignCursorBuffer(FRow, false);
        if (!FRowFilter->GetResult()) {
            if (posts) dest->InternalCancel(true);
            return true;
        }
    }
    if (FPlainAppend) {
        // Gathered in a block that goes to the table in one append (under one lock of the table).
        const auto size = static_cast<size_t>(dest->FRecordBufferSize);
        if (FStagedRows == 0) {
            FStagedStride = (size + 7) / 8 * 8;
            FStaged.Reserve(FStagedStride * kStagedRowsMax);
        }
        std::memcpy(FStaged.Data() + FStagedStride * static_cast<size_t>(FStagedRows), FRow, size);
        if (++FStagedRows == kStagedRowsMax) AppendStagedRows();
    } else if (FWritesRows) {
        dest->InternalPost(true);
        CheckEngineError(*dest);
    }
    return true;
}

// --- the merged join ---------------------------------------------------------------------------------

bool TABSAOJoin::MergeableKeys() {
    FMergeLeft.keyColumns.clear();
    FMergeRight.keyColumns.clear();
    for (size_t p = 0; p < FPairs.size(); ++p) {
        const TKeyColumn& a = FLeft.keys[p];
        const TKeyColumn& b = FRight.keys[p];
        const TABSKeyKind kind = ABSKeyKindOf(a.type, b.type);
        if (kind == TABSKeyKind::None) return false;
        FMergeLeft.keyColumns.push_back(ABSKeyColumnOf(*FLeft.cursor, a.physical, kind));
        FMergeRight.keyColumns.push_back(ABSKeyColumnOf(*FRight.cursor, b.physical, kind));
    }
    return true;
}

void TABSAOJoin::ReadMergeSide(TInput& in, TABSAO& ao, TMergeSide& side) {
    TABSCursor& c = *in.cursor;
    bool blobs = false;
    for (int32_t i = 0; i < c.FieldDefs.Count(); ++i) blobs = blobs || ABSIsBlobBaseFieldType(c.FieldDefs.GetFieldDef(i)->BaseFieldType);
    const auto recordSize = static_cast<size_t>(c.FRecordBufferSize);
    side.stride = (recordSize + 7) / 8 * 8;
    side.rows = 0;
    {
        TABSScanPageHold scan(ao.IsAOTable() ? &c : nullptr);
        for (ao.First(); !ao.Eof(); ao.Next()) {
            if (side.rows >= UINT32_MAX) throw std::bad_alloc(); // row numbers are 32-bit
            // A record of an input with BLOB columns may hold the values read so far: it is read
            // again by id rather than copied.
            if (blobs) {
                side.ids.push_back(c.CurrentRecordID);
            } else {
                side.images.Reserve((side.rows + 1) * side.stride);
                std::memcpy(side.images.Data() + side.rows * side.stride, c.FCurrentRecordBuffer, recordSize);
            }
            ++side.rows;
        }
    }
    side.shown = c.FCurrentRecordBuffer;
    if (blobs) side.buffer = c.AllocateRecordBuffer();
}

void TABSAOJoin::ShowMergeRow(TInput& in, TMergeSide& side, uint32_t row) {
    TABSCursor& c = *in.cursor;
    if (side.ids.empty()) {
        c.FCurrentRecordBuffer = side.images.Data() + row * side.stride;
        return;
    }
    c.CurrentRecordID = side.ids[row];
    c.FirstPosition = c.LastPosition = false;
    c.FCurrentRecordBuffer = side.buffer;
    if (c.GetRecordBuffer(TABSGetRecordMode::grmCurrent) != TABSGetRecordResult::grrOK)
        RaiseABSError(10308, "Nil pointer occured");
}

void TABSAOJoin::GiveBackMergeRecords() noexcept {
    for (auto [in, side] : {std::pair{&FLeft, &FMergeLeft}, std::pair{&FRight, &FMergeRight}}) {
        if (!in->cursor) continue;
        if (side->buffer) {
            in->cursor->FCurrentRecordBuffer = side->shown;
            in->cursor->FreeRecordBuffer(side->buffer);
        } else if (side->stride != 0) {
            in->cursor->FCurrentRecordBuffer = side->shown;
        }
        side->stride = 0;
    }
}

bool TABSAOJoin::MakeMergeKeys(TInput& in, TMergeSide& side, bool collated) {
    side.keys.clear();
    side.order.clear();
    side.order.reserve(side.rows);
    for (uint32_t row = 0; row < side.rows; ++row) {
        ShowMergeRow(in, side, row);
        TMergeEntry e;
        e.row = row;
        e.keyStart = static_cast<uint32_t>(side.keys.size());
        const TABSRowKeyResult made = ABSAppendRowKey(*in.cursor, side.keyColumns, collated, false, side.keys, FValue);
        if (made == TABSRowKeyResult::NeedsCollation) return false;
        e.keyed = made == TABSRowKeyResult::Made;
        if (side.keys.size() > UINT32_MAX) throw std::bad_alloc(); // key places are 32-bit
        e.keyEnd = static_cast<uint32_t>(side.keys.size());
        side.order.push_back(e);
    }
    // Rows without a key first, then by key; rows of one key in reading order.
    std::sort(side.order.begin(), side.order.end(), [&](const TMergeEntry& a, const TMergeEntry& b) {
        if (a.keyed != b.keyed) return !a.keyed;
        const int c = CompareMergeKeys(a, side, b, side);
        return c != 0 ? c < 0 : a.row < b.row;
    });
    return true;
}

int TABSAOJoin::CompareMergeKeys(const TMergeEntry& a, const TMergeSide& sa, const TMergeEntry& b,
                                 const TMergeSide& sb) const {
    return ABSCompareKeys(sa.keys.data() + a.keyStart, a.keyEnd - a.keyStart, sb.keys.data() + b.keyStart,
                          b.keyEnd - b.keyStart);
}

void TABSAOJoin::BuildMergeSides() {
    if (FMergeBuilt) return;
    ReadMergeSide(FLeft, *FLeftAO, FMergeLeft);
    ReadMergeSide(FRight, *FRightAO, FMergeRight);
    // Texts as bytes where every text of both sides allows it, else every text by its collation key.
    if (!MakeMergeKeys(FLeft, FMergeLeft, false) || !MakeMergeKeys(FRight, FMergeRight, false)) {
        MakeMergeKeys(FLeft, FMergeLeft, true);
        MakeMergeKeys(FRight, FMergeRight, true);
    }
    FMergeBuilt = true;
}

void TABSAOJoin::AdvanceMerged() {
    const bool keepLeft = FJoinType == TABSJoinType::ajtLeftOuter || FJoinType == TABSJoinType::ajtFullOuter;
    const bool keepRight = FJoinType == TABSJoinType::ajtRightOuter || FJoinType == TABSJoinType::ajtFullOuter;
    const std::vector<TMergeEntry>& left = FMergeLeft.order;
    const std::vector<TMergeEntry>& right = FMergeRight.order;
    while (FPhase == TPhase::LeftRows) {
        if (!FInLeftRow) {
            if (FMergeLeftPos >= left.size()) {
                FPhase = keepRight ? TPhase::UnmatchedRight : TPhase::Done;
                FRightPos = 0;
                break;
            }
            const TMergeEntry& e = left[FMergeLeftPos];
            FInLeftRow = true;
            FLeftMatched = false;
            FRunPos = FRunEnd = FMergeRightPos;
            if (e.keyed) {
                // The right rows of this key: the walk over the right side only moves on, as the
                // left keys only grow; the run is walked again for each left row of the key.
                while (FMergeRightPos < right.size() &&
                       (!right[FMergeRightPos].keyed || CompareMergeKeys(right[FMergeRightPos], FMergeRight, e, FMergeLeft) < 0))
                    ++FMergeRightPos;
                FRunPos = FRunEnd = FMergeRightPos;
                while (FRunEnd < right.size() && CompareMergeKeys(right[FRunEnd], FMergeRight, e, FMergeLeft) == 0) ++FRunEnd;
            }
            ShowMergeRow(FLeft, FMergeLeft, e.row);
        }
        while (FRunPos < FRunEnd) {
            const uint32_t j = right[FRunPos++].row;
            ShowMergeRow(FRight, FMergeRight, j);
            if (!Compose(true, true, true)) continue;
            FLeftMatched = true;
            FRightMatched[j] = true;
            return;
        }
        // The left row's partners are done; it is shown once with NULLs when it found none.
        FInLeftRow = false;
        ++FMergeLeftPos;
        if (!FLeftMatched && keepLeft) {
            Compose(true, false, false);
            return;
        }
    }
    if (FPhase != TPhase::UnmatchedRight) return;
    while (FRightPos < right.size()) {
        const uint32_t j = right[FRightPos++].row;
        if (FRightMatched[j]) continue;
        ShowMergeRow(FRight, FMergeRight, j);
        Compose(false, true, false);
        return;
    }
    FPhase = TPhase::Done;
}

void TABSAOJoin::InternalFirst() {
    if (FReadsNoRows) {
        FPhase = TPhase::Done;
        return;
    }
    if (FHashed) {
        BuildRightTable();
        FRightMatched.assign(FRightRows, false);
    } else if (FMerged) {
        BuildMergeSides();
        FRightMatched.assign(FMergeRight.rows, false);
    } else {
        FRightMatched.assign(FRightMatched.size(), false);
    }
    FPhase = TPhase::LeftRows;
    FInLeftRow = FLeftNeedsNext = false;
    if (FMerged) {
        FMergeLeftPos = FMergeRightPos = FRunPos = FRunEnd = 0;
        FRightPos = 0;
        AdvanceMerged();
        return;
    }
    FLeftScan.Hold(FLeftAO->IsAOTable() ? FLeft.cursor : nullptr);
    FLeftAO->First();
    Advance();
}

void TABSAOJoin::InternalNext() {
    if (FPhase == TPhase::Done) return;
    if (FMerged) AdvanceMerged();
    else Advance();
}

void TABSAOJoin::Advance() {
    const bool cross = FJoinType == TABSJoinType::ajtCross;
    const bool keepLeft = FJoinType == TABSJoinType::ajtLeftOuter || FJoinType == TABSJoinType::ajtFullOuter;
    const bool keepRight = FJoinType == TABSJoinType::ajtRightOuter || FJoinType == TABSJoinType::ajtFullOuter;
    while (FPhase == TPhase::LeftRows) {
        if (FLeftNeedsNext) {
            FLeftAO->Next();
            FLeftNeedsNext = FInLeftRow = false;
        }
        if (!FInLeftRow) {
            if (FLeftAO->Eof()) {
                FLeftScan.Release();
                FPhase = keepRight ? TPhase::UnmatchedRight : TPhase::Done;
                FRightPos = 0;
                if (keepRight && !FHashed) FRightAO->First();
                break;
            }
            FInLeftRow = true;
            FLeftMatched = false;
            if (FHashed) {
                FCandidate = FCandidateEnd = 0;
                bool keyed = false;
                if (FKeysByValue && FIntegerKeys) {
                    const TKeyColumn& key = FLeft.keys.front();
                    keyed = OwnValueHash(FLeft.cursor->FCurrentRecordBuffer, key.physical, key.offset, key.type, FLeftHash);
                } else {
                    keyed = KeyHash(true, FLeftHash);
                }
                if (keyed) {
                    const size_t b = FLeftHash & FBucketMask;
                    FCandidate = BucketStart(b);
                    FCandidateEnd = BucketStart(b + 1);
                }
            } else {
                FRightAO->First();
                FRightPos = 0;
            }
        }
        if (FHashed) {
            while (FCandidate < FCandidateEnd) {
                const TRightEntry& entry = Entry(FCandidate++);
                if (entry.tag != static_cast<uint32_t>(FLeftHash >> 32)) continue;
                const size_t j = entry.row;
                // A whole-number key that is its own hash: equal hashes are equal keys.
                if (FKeysByValue && FIntegerKeys ? RightRowHash(j) != FLeftHash : (SelectRight(j), !PairsEqual())) continue;
                SelectRight(j);
                if (!Compose(true, true, true)) continue;
                FLeftMatched = true;
                FRightMatched[j] = true;
                return;
            }
        } else {
            while (!FRightAO->Eof()) {
                const size_t j = FRightPos;
                if (FRightMatched.size() <= j) FRightMatched.push_back(false);
                const bool emitted = (cross || PairsEqual()) && Compose(true, true, !cross);
                FRightAO->Next();
                ++FRightPos;
                if (!emitted) continue;
                FLeftMatched = true;
                FRightMatched[j] = true;
                return;
            }
        }
        // The left row's partners are done; it is shown once with NULLs when it found none.
        FLeftNeedsNext = true;
        if (!FLeftMatched && keepLeft) {
            Compose(true, false, false);
            return;
        }
    }
    if (FPhase != TPhase::UnmatchedRight) return;
    if (FHashed) {
        while (FRightPos < FRightRows) {
            const size_t j = FRightPos++;
            if (FRightMatched[j]) continue;
            SelectRight(j);
            Compose(false, true, false);
            return;
        }
    } else {
        while (!FRightAO->Eof()) {
            const size_t j = FRightPos++;
            const bool unmatched = j >= FRightMatched.size() || !FRightMatched[j];
            if (unmatched) Compose(false, true, false);
            FRightAO->Next();
            if (unmatched) return;
        }
    }
    FPhase = TPhase::Done;
}

} // namespace brimlow
