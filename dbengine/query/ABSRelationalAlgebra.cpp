// The relational operators: links, column look-up, values, locking, materialisation into result
// tables, DISTINCT, ORDER BY and TOP.
#include "dbengine/query/ABSRelationalAlgebra.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <unordered_set>
#include <vector>

#include <sys/mman.h>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSRecordKeyRef.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTableData.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
constexpr size_t kMappedBlockMin = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

// Mappings of finished blocks kept for the next ones, up to a bound: a page the process has touched
// before is filled at memory speed, a fresh one costs a fault and the kernel's clearing first.
class TKeptMappings {
public:
    TKeptMappings() { FKept.reserve(kMaxKept); } // Give never allocates
    // The smallest kept mapping of at least bytes (its size in size), else nullptr.
    void* Take(size_t bytes, size_t& size) {
        std::lock_guard<std::mutex> lock(FLock);
        size_t best = FKept.size();
        for (size_t i = 0; i < FKept.size(); ++i)
            if (FKept[i].second >= bytes && (best == FKept.size() || FKept[i].second < FKept[best].second)) best = i;
        if (best == FKept.size()) return nullptr;
        void* mapping = FKept[best].first;
        size = FKept[best].second;
        FBytes -= size;
        FKept.erase(FKept.begin() + static_cast<std::ptrdiff_t>(best));
        return mapping;
    }
    void Give(void* mapping, size_t size) noexcept {
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FKept.size() < kMaxKept && FBytes + size <= kMaxBytes) {
                FKept.emplace_back(mapping, size);
                FBytes += size;
                return;
            }
        }
        ::munmap(mapping, size);
    }

private:
    static constexpr size_t kMaxKept = 8;
    static constexpr size_t kMaxBytes = size_t{128} << 20;
    std::mutex FLock;
    std::vector<std::pair<void*, size_t>> FKept;
    size_t FBytes = 0;
};

TKeptMappings& KeptMappings() {
    // Never destroyed: blocks may be released while the program ends.
    static auto* kept = new TKeptMappings;
    return *kept;
}
} // namespace

namespace {
// One small heap block a row block gave back, kept for the thread's next row block: a statement run
// again reads ahead into a block of the same size on each run.
constexpr size_t kSpareBlockMax = size_t{64} << 10;
struct TSpareRowBlock {
    uint8_t* Data = nullptr;
    size_t Capacity = 0;
    bool Ended = false; // the thread is ending: nothing is kept any more
    ~TSpareRowBlock() {
        std::free(Data);
        Data = nullptr;
        Ended = true;
    }
};
thread_local TSpareRowBlock tSpareRowBlock;
} // namespace

void TABSRowBlock::Grow(size_t bytes) {
    TSpareRowBlock& spare = tSpareRowBlock;
    if (!FData && spare.Data && spare.Capacity >= bytes) {
        FData = std::exchange(spare.Data, nullptr);
        FCapacity = std::exchange(spare.Capacity, 0);
        return;
    }
    size_t capacity = std::max({bytes, FCapacity * 2, size_t{4096}});
    if (capacity < kMappedBlockMin) {
        auto* grown = static_cast<uint8_t*>(std::realloc(FData, capacity));
        if (!grown) throw std::bad_alloc();
        FData = grown;
        FCapacity = capacity;
        return;
    }
    capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    size_t keptSize = 0;
    if (void* kept = KeptMappings().Take(capacity, keptSize)) {
        if (FData) std::memcpy(kept, FData, FCapacity);
        Release();
        FData = static_cast<uint8_t*>(kept);
        FCapacity = keptSize;
        FMapped = true;
        return;
    }
    void* grown = MAP_FAILED;
    if (FMapped) {
        // Moving a mapping moves its pages: nothing is copied.
        grown = ::mremap(FData, FCapacity, capacity, MREMAP_MAYMOVE);
    } else {
        grown = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown != MAP_FAILED && FData) std::memcpy(grown, FData, FCapacity);
    }
    if (grown == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(grown, capacity, MADV_HUGEPAGE); // a hint: the block works the same without
#endif
    if (!FMapped) std::free(FData);
    FData = static_cast<uint8_t*>(grown);
    FCapacity = capacity;
    FMapped = true;
}

void TABSRowBlock::Release() noexcept {
    TSpareRowBlock& spare = tSpareRowBlock;
    if (FMapped) {
        KeptMappings().Give(FData, FCapacity);
    } else if (FData && !spare.Data && !spare.Ended && FCapacity <= kSpareBlockMax) {
        spare.Data = FData;
        spare.Capacity = FCapacity;
    } else {
        std::free(FData);
    }
    FData = nullptr;
    FCapacity = 0;
    FMapped = false;
}

namespace {
// Null bits of a record, inline on the per-row paths (same layout as ABSGetBit / ABSSetBit).
inline bool NullBit(const uint8_t* record, int32_t field) { return (record[field >> 3] >> (field & 7)) & 1; }
// A copy of a few bytes: the sizes of whole-number slots without a call.
inline void CopyShortBytes(uint8_t* to, const uint8_t* from, int32_t size) {
    switch (size) {
    case 1: *to = *from; return;
    case 2: std::memcpy(to, from, 2); return;
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    default: std::memcpy(to, from, static_cast<size_t>(size));
    }
}
inline void PutNullBit(uint8_t* record, int32_t field, bool null) {
    const auto mask = static_cast<uint8_t>(1u << (field & 7));
    record[field >> 3] = null ? static_cast<uint8_t>(record[field >> 3] | mask) : static_cast<uint8_t>(record[field >> 3] & ~mask);
}
bool SameName(StringView a, StringView b) { return AsciiCompareText(a, b) == 0; }

String JoinNames(const TABSStringList& names) {
    String out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += u';';
        out += names[i];
    }
    return out;
}

// The plain type of an autoincrement type (same base type); other types unchanged.
TABSAdvancedFieldType PlainType(TABSAdvancedFieldType t) {
    using A = TABSAdvancedFieldType;
    if (t < A::aftAutoInc || t > A::aftAutoIncCardinal) return t;
    return ABSBaseToAdvancedFieldType(ABSAdvancedToBaseFieldType(t));
}

int32_t TopLimit(int64_t firstRowNo, int64_t topRowCount) {
    const int64_t skip = firstRowNo > 1 ? firstRowNo - 1 : 0;
    return static_cast<int32_t>(std::min<int64_t>(skip + topRowCount, INT32_MAX));
}
} // namespace

void ABSTrimTextToLength(TABSVariant& value) {
    if (value.IsNull() || !value.IsStringDataType()) return;
    if (value.DataType() == TABSBaseFieldType::bftWideChar || value.DataType() == TABSBaseFieldType::bftWideVarchar)
        value.SetAsWideString(value.AsWideString());
    else value.SetAsAnsiString(value.AsAnsiString());
}

void SplitUpperCaseNames(StringView text, TABSStringList& names) {
    names.clear();
    if (text.empty()) return;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(u';', start);
        names.push_back(AsciiUpperCase(Trim(text.substr(start, end == StringView::npos ? StringView::npos : end - start))));
        if (end == StringView::npos) break;
        start = end + 1;
    }
}

namespace {
// The record manager of the local cursor's table; nullptr for another cursor or none.
TABSBaseRecordManager* RecordManagerOf(TABSCursor* cursor) {
    TABSLocalCursor* local = cursor ? cursor->AsLocalCursor() : nullptr;
    return local && local->TableData() ? local->TableData()->RecordManager() : nullptr;
}
} // namespace

// Freed a few times each run, mostly with nothing in it: its members' destructors are inlined.
[[gnu::flatten]] TABSSpareResultTable::~TABSSpareResultTable() = default;

void TABSResultFillPlan::TFree::operator()(TABSResultFillPlan* plan) const noexcept { delete plan; }

TABSTemporaryTableData* ABSPlainAppendTarget(TABSCursor* dest) {
    TABSLocalCursor* local = dest ? dest->AsLocalCursor() : nullptr;
    if (!local || (local->FRecordBitmap && local->FRecordBitmap->Active())) return nullptr;
    TABSTableData* data = local->TableData();
    auto* table = data && data->IsTemporaryTableData() ? static_cast<TABSTemporaryTableData*>(data) : nullptr;
    return table && table->TakesPlainAppends() ? table : nullptr;
}

void TABSScanPageHold::Hold(TABSCursor* cursor) {
    Release();
    FRecords = RecordManagerOf(cursor);
    if (FRecords) FRecords->HoldScanPages(true);
}

void TABSScanPageHold::Release() noexcept {
    if (FRecords) FRecords->HoldScanPages(false);
    FRecords = nullptr;
}

// --- construction ---------------------------------------------------------------------------------------

TABSAO::TABSAO(std::unique_ptr<TABSAO> leftAO, std::unique_ptr<TABSAO> rightAO, StringView tableName,
               StringView tableAlias, std::unique_ptr<TABSTable> resultDataset)
    : FTableName(tableName), FTableAlias(tableAlias), FResultDataset(std::move(resultDataset)), FLeftAO(std::move(leftAO)),
      FRightAO(std::move(rightAO)) {
    if (!FResultDataset) FResultDataset = std::make_unique<TABSTable>();
    for (TABSAO* child : {FLeftAO.get(), FRightAO.get()})
        if (child && child->FResultDataset) FResultDataset->SetSessionName(child->FResultDataset->SessionName());
    FDisableTempFiles = (FLeftAO && FLeftAO->FDisableTempFiles) || (FRightAO && FRightAO->FDisableTempFiles);
}

TABSAO::~TABSAO() {
    try {
        if (FIsAOTable && FIsLocked && FResultDataset && FResultDataset->Handle())
            (void)FResultDataset->Handle()->UnlockTable(TABSLockType::ltS, true);
    } catch (...) { // a lock the engine no longer knows: nothing to release
    }
    FFieldLinks.clear();
    if (FResultDataset) {
        try {
            // A result table made with its handle (CreateTemporaryHandle) goes with the handle.
            const TABSCursor* handle = FResultDataset->Handle();
            const bool temporary = FResultDataset->Temporary() && (FResultDataset->Active() || handle) &&
                                   !(handle && handle->FIsDesignMode);
            FResultDataset->Close();
            if (temporary) FResultDataset->DeleteTable();
        } catch (...) { // a result table that cannot be dropped goes with its temporary database
        }
        if (FRowBuffer) {
            std::free(FRowBuffer);
            FRowBuffer = nullptr;
        }
        FResultDataset.reset();
    }
    if (FRowBuffer) std::free(FRowBuffer);
}

// --- rows -------------------------------------------------------------------------------------------------

int64_t TABSAO::InternalRecordCount() {
    return FIsMaterialized && FResultDataset && FResultDataset->Handle() ? FResultDataset->Handle()->RecordCount() : 0;
}

void TABSAO::OpenRowReader() {
    TABSCursor* c = FResultDataset ? FResultDataset->Handle() : nullptr;
    if (!c) RaiseABSError(10308, "Nil pointer occured");
    if (!FRowBuffer) {
        FRowBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(c->FRecordBufferSize) + 16, 1));
        if (!FRowBuffer) throw std::bad_alloc();
    }
    c->FCurrentRecordBuffer = FRowBuffer;
}

TABSAO::TAheadView TABSAO::ViewOf(const TABSCursor& c) {
    return TAheadView{c.FIndexID,        c.FFilterExpression.get(), c.FSQLFilterExpression, c.FRangeStartBuffer,
                      c.FRangeEndBuffer, c.FDistinctFieldCount,     static_cast<bool>(c.FilterRecord)};
}

void TABSAO::DropRowsAhead() {
    FAheadCount = FAheadPos = 0;
    FAheadEnded = false;
}

void TABSAO::StartRowsAhead(TABSCursor& cursor) {
    FAheadData = nullptr;
    DropRowsAhead();
    auto* local = dynamic_cast<TABSLocalCursor*>(&cursor);
    TABSTableData* data = local ? local->TableData() : nullptr;
    // BLOB values may own memory behind their record bytes: such records are not copied.
    if (!data || !data->FieldManager() || data->FieldManager()->BlobFieldsPresent()) return;
    FAheadData = data;
    FAheadStride = (static_cast<size_t>(cursor.FRecordBufferSize) + 7) / 8 * 8;
    FAheadBlock = 16; // grows to kAheadRowsMax: a parent that stops early has read little ahead
}

namespace {
constexpr int32_t kAheadRowsMax = 256;
}

bool TABSAO::ReadRowAhead(TABSCursor& c) {
    // The cursor stands on the row shown last: a walk in another view, or after a change, reads
    // on from there.
    const TAheadView view = ViewOf(c);
    if ((FAheadPos < FAheadCount || FAheadEnded) &&
        (FAheadData->GetRecordsTableState() != FAheadState || !(view == FAheadView)))
        DropRowsAhead();
    if (FAheadPos == FAheadCount) {
        if (FAheadEnded) {
            c.CurrentRecordID = FAheadEndID;
            c.FirstPosition = FAheadEndFirst;
            c.LastPosition = FAheadEndLast;
            FRowEof = true;
            return true;
        }
        // The rows, then their ids, in one block.
        static_assert(alignof(TABSPageItemID) <= 8, "the ids follow rows of whole multiples of 8 bytes");
        FAheadIDsAt = FAheadStride * static_cast<size_t>(FAheadBlock);
        FAheadRows.Reserve(FAheadIDsAt + sizeof(TABSPageItemID) * static_cast<size_t>(FAheadBlock));
        FAheadCount =
            FAheadData->ReadFollowingRecords(&c, FAheadRows.Data(), FAheadStride, FAheadBlock, AheadIDs());
        FAheadPos = 0;
        FAheadState = FAheadData->GetRecordsTableState();
        FAheadView = view;
        FAheadEnded = FAheadCount < FAheadBlock;
        FAheadEndID = c.CurrentRecordID;
        FAheadEndFirst = c.FirstPosition;
        FAheadEndLast = c.LastPosition;
        FAheadBlock = std::min(FAheadBlock * 2, kAheadRowsMax);
        if (FAheadCount == 0) {
            FRowEof = true;
            return true;
        }
    }
    std::memcpy(FRowBuffer, FAheadRows.Data() + static_cast<size_t>(FAheadPos) * FAheadStride,
                static_cast<size_t>(c.FRecordBufferSize));
    c.CurrentRecordID = AheadIDs()[FAheadPos];
    c.FirstPosition = c.LastPosition = false;
    ++FAheadPos;
    FRowEof = false;
    return true;
}

void TABSAO::ReadRow(TABSGetRecordMode mode) {
    TABSCursor* c = FResultDataset->Handle();
    c->FCurrentRecordBuffer = FRowBuffer;
    if (FAheadData && mode == TABSGetRecordMode::grmNext && ReadRowAhead(*c)) return;
    if (mode != TABSGetRecordMode::grmNext) DropRowsAhead(); // the cursor was placed anew
    const TABSGetRecordResult r = c->GetRecordBuffer(mode);
    if (r == TABSGetRecordResult::grrError) RaiseABSError(10026, "Cannot retrieve record");
    FRowEof = r != TABSGetRecordResult::grrOK;
}

void TABSAO::First() {
    if (!FIsMaterialized) return InternalFirst();
    if (FReadsNoRows) {
        FRowEof = true;
        return;
    }
    OpenRowReader();
    FResultDataset->Handle()->InternalFirst();
    StartRowsAhead(*FResultDataset->Handle());
    ReadRow(TABSGetRecordMode::grmNext);
}

void TABSAO::Next() {
    if (!FIsMaterialized) return InternalNext();
    ReadRow(TABSGetRecordMode::grmNext);
}

bool TABSAO::Eof() { return FIsMaterialized ? FRowEof : InternalEof(); }

int64_t TABSAO::RecordCount() { return FIsMaterialized ? InternalRecordCount() : InternalRecordCount(); }

bool TABSAO::WalkConditionRange(const std::function<bool()>& visit) {
    if (!FIsAOTable || !FIsMaterialized || !FFilterExpr || FReadsNoRows || FDistinctApplied || !FResultDataset) return false;
    auto* c = dynamic_cast<TABSLocalCursor*>(FResultDataset->Handle());
    if (!c || !c->TableData() || c->FSQLFilterExpression != FFilterExpr.get() || c->FFilterExpression) return false;
    OpenRowReader();
    DropRowsAhead();
    return c->TableData()->WalkIndexRange(c, visit);
}

TABSTable* TABSAO::OpenResultDataset() {
    if (FResultDataset && !FResultDataset->Active() && FResultDataset->Handle()) FResultDataset->Open();
    return FResultDataset.get();
}

TABSCursor* TABSAO::SourceCursor() const {
    const TABSAO* ao = this;
    while (ao && !ao->FIsAOTable) {
        if (ao->FIsMaterialized || ao->FComposesRowsInResult) return ao->FResultDataset ? ao->FResultDataset->Handle() : nullptr;
        ao = ao->FLeftAO.get();
    }
    return ao && ao->FResultDataset ? ao->FResultDataset->Handle() : nullptr;
}

// --- building ---------------------------------------------------------------------------------------------

void TABSAO::SetFilter(std::unique_ptr<TABSExpression> filterExpr) {
    if (!filterExpr) return;
    if (!FFilterExpr) {
        FFilterExpr = std::move(filterExpr);
        return;
    }
    std::unique_ptr<TABSExprNode> both = std::make_unique<TABSExprNodeBoolean>(TABSDataOperator::doAND, false, false);
    both->AddChild(FFilterExpr->ReleaseRoot());
    both->AddChild(filterExpr->ReleaseRoot());
    FFilterExpr->SetRoot(std::move(both));
    FFilterExpr->MoveAndNodesToRoot();
}

void TABSAO::ReadNoRows() {
    FReadsNoRows = true;
    if (FLeftAO) FLeftAO->ReadNoRows();
    if (FRightAO) FRightAO->ReadNoRows();
}

void TABSAO::Execute(bool isRootAO) {
    FIsRootAO = isRootAO;
    // A condition that no row meets (WHERE 1 = 0) ends the work before a single row of the children,
    // a join of any size, is made.
    if (FFilterExpr && FFilterExpr->HoldsForNoRow()) ReadNoRows();
    if (FLeftAO) FLeftAO->Execute(false);
    if (FRightAO) FRightAO->Execute(false);
    if (!FLeftAO && !FRightAO) {
        ApplyResultIndex(true);
        return;
    }
    if (FFilterExpr) {
        if (TABSCursor* c = SourceCursor()) FFilterExpr->AssignCursor(c);
    }
    Materialize();
    ApplyResultIndex(true);
}

void TABSAO::SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) {
    if (FDistinctApplied || !FResultIndexFieldsList.empty()) return;
    FTopRowCount = topRowCount;
    FFirstRowNo = firstRowNo >= 0 ? firstRowNo : 1;
}

void TABSAO::SetResultFields(TABSSelectList& items, bool distinct) {
    // Mostly each link once ("*"), or each item once.
    FResultFieldsOrder.reserve(FResultFieldsOrder.size() + std::max(FFieldLinks.size(), items.size()));
    for (TABSSelectListItem& item : items) {
        if (item.IsExpression && item.ValueExpr) {
            TABSFieldLink link;
            link.Expr = std::move(item.ValueExpr);
            if (TABSCursor* c = SourceCursor()) link.Expr->AssignCursor(c);
            link.FieldName = item.Pseudonym.empty() ? ABSGenerateTemporaryName(u"Expr") : item.Pseudonym;
            link.DisplayName = link.FieldName;
            link.FieldType = link.Expr->GetDataType();
            link.FieldSize = link.Expr->GetDataSize();
            // A text or bytes column needs a size of at least one: an empty text constant ('') has
            // size 0, and a column of it still holds its NULLs and empty texts.
            if (link.FieldSize < 1 && ABSIsSizedAdvancedFieldType(link.FieldType))
                link.FieldSize = 1;
            link.AO = this;
            link.IsExpression = true;
            FExpressionsExists = true;
            FFieldLinks.push_back(std::move(link));
            FResultFieldsOrder.push_back(FieldCount() - 1);
            item.IsExpression = false;
            item.FieldName = FFieldLinks.back().FieldName;
            item.TableName.clear();
            continue;
        }
        const String name = item.AllFields ? String(u"*") : item.FieldName;
        const size_t before = FResultFieldsOrder.size();
        const int32_t found = FieldExists(name, item.TableName, true, &FResultFieldsOrder, false, false);
        if (found == 0) RaiseABSError(10305, "Cannot find field %s", name);
        if (name == u"*") continue;
        FResultFieldsOrder.resize(before + 1);
        TABSFieldLink& link = FFieldLinks[static_cast<size_t>(FResultFieldsOrder.back())];
        link.DisplayName = item.Pseudonym.empty() ? name : item.Pseudonym;
    }
    if (items.empty()) FieldExists(u"*", u"", true, &FResultFieldsOrder, false, false);
    String distinctFields;
    for (int32_t no : FResultFieldsOrder) {
        TABSFieldLink& link = FFieldLinks[static_cast<size_t>(no)];
        if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
        if (distinct) {
            if (!distinctFields.empty()) distinctFields += u';';
            distinctFields += link.FieldName;
        }
    }
    if (distinct) {
        // Rows over a unique key are distinct already. A copy then has nothing to remove; the table
        // operator still walks the distinct columns' index, for the same row order, but without
        // searching past each row's group.
        FDistinctRowsUnique = ResultHoldsUniqueKey();
        if (!FDistinctRowsUnique || FIsAOTable) ApplyDistinct(distinctFields);
    }
    FHasSetResultFields = true;
}

bool TABSAO::ResultHoldsUniqueKey() const {
    // Only the table operator itself or a copy straight over one: its rows are the table's rows, each once.
    if (!FIsAOTable && (!FLeftAO || FRightAO || !FLeftAO->FIsAOTable)) return false;
    const TABSAO& table = FIsAOTable ? *this : *FLeftAO;
    TABSCursor* c = table.FResultDataset ? table.FResultDataset->Handle() : nullptr;
    if (!c) return false;
    std::vector<int32_t> columns; // physical columns of the table among the output columns
    for (int32_t no : FResultFieldsOrder) {
        const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(no)];
        if (l.IsExpression) continue;
        if (!FIsAOTable && l.AO != FLeftAO.get()) continue;
        const TABSFieldLink& base = FIsAOTable ? l : table.Link(l.FieldNo);
        if (base.Dataset == table.FResultDataset.get()) columns.push_back(base.FieldNo);
    }
    const TABSIndexDefs& indexes = c->GetIndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        const TABSIndexDef& index = *indexes.GetIndexDef(i);
        if ((!index.Unique && !index.Primary) || index.ColumnCount() == 0) continue;
        bool covered = true;
        for (int32_t k = 0; k < index.ColumnCount() && covered; ++k) {
            const int32_t physical = c->FieldDefs.GetDefNumberByName(index.GetColumn(k).FieldName);
            // Numbers and dates only: the index's equality of them is the one DISTINCT uses (NULL
            // equal to NULL); texts compare by collation and key prefix there.
            const TABSFieldDef* def = physical >= 0 ? c->FieldDefs.GetFieldDef(physical) : nullptr;
            covered = def && (ABSIsNumericBaseFieldType(def->BaseFieldType) || ABSIsDateTimeBaseFieldType(def->BaseFieldType)) &&
                      std::find(columns.begin(), columns.end(), physical) != columns.end();
        }
        if (covered) return true;
    }
    return false;
}

int32_t TABSAO::FieldExists(StringView fieldName, StringView tableName, bool unhide, std::vector<int32_t>* fieldNumbers,
                            bool unhideChildrenOnly, bool scanOnlyVisibleFields) {
    if (FIsAOTable && !tableName.empty() && !SameName(tableName, FTableName) && !SameName(tableName, FTableAlias))
        return 0;
    int32_t count = 0;
    auto take = [&](int32_t j) {
        ++count;
        if (fieldNumbers) fieldNumbers->push_back(j);
        if (unhide && !unhideChildrenOnly) FFieldLinks[static_cast<size_t>(j)].IsHidden = false;
    };
    if (fieldName == u"*") {
        std::vector<int32_t> scratch;
        if (FLeftAO) FLeftAO->FieldExists(u"*", tableName, unhide, &scratch, false, false);
        for (int32_t j = 0; j < FieldCount(); ++j) {
            const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(j)];
            const bool fromChild = FLeftAO && l.AO == FLeftAO.get() &&
                                   std::find(scratch.begin(), scratch.end(), l.FieldNo) != scratch.end();
            if (FIsAOTable || (l.IsExpression && SameName(tableName, FTableName)) || fromChild) take(j);
        }
        return count;
    }
    if (FLeftAO) {
        std::vector<int32_t> scratch;
        FLeftAO->FieldExists(fieldName, tableName, unhide, &scratch, false, false);
        for (int32_t n : scratch)
            for (int32_t j = 0; j < FieldCount(); ++j) {
                const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(j)];
                if (l.AO != FLeftAO.get() || l.FieldNo != n) continue;
                if (scanOnlyVisibleFields && l.IsHidden) continue;
                take(j);
            }
    }
    // A column's own name comes before another column's display name: with "select S as ID, ID as S"
    // the name S is the column S, not the column shown as S.
    for (const bool byOwnName : {true, false}) {
        for (int32_t j = 0; j < FieldCount(); ++j) {
            TABSFieldLink& l = FFieldLinks[static_cast<size_t>(j)];
            if (!SameName(byOwnName ? l.FieldName : l.DisplayName, fieldName)) continue;
            if (!tableName.empty() && !SameName(tableName, FTableName) && !SameName(tableName, FTableAlias)) continue;
            if (scanOnlyVisibleFields && l.IsHidden) continue;
            if (!fieldNumbers || std::find(fieldNumbers->begin(), fieldNumbers->end(), j) == fieldNumbers->end()) {
                if (fieldNumbers) fieldNumbers->push_back(j);
                ++count;
            }
            if (unhide && !unhideChildrenOnly) l.IsHidden = false;
            return count;
        }
    }
    return count;
}

void TABSAO::SetIndex(StringView indexFieldNames, StringView descFields, StringView caseInsensitiveFields) {
    SplitUpperCaseNames(indexFieldNames, FResultIndexFieldsList);
    TABSStringList desc, caseIns;
    SplitUpperCaseNames(descFields, desc);
    SplitUpperCaseNames(caseInsensitiveFields, caseIns);
    FResultIndexAscDescFieldsList.clear();
    FResultIndexCaseInsFieldsList.clear();
    for (const String& name : FResultIndexFieldsList) {
        const bool d = std::find(desc.begin(), desc.end(), name) != desc.end();
        const bool ci = std::find(caseIns.begin(), caseIns.end(), name) != caseIns.end();
        FResultIndexAscDescFieldsList.push_back(d ? u"DESC" : u"ASC");
        FResultIndexCaseInsFieldsList.push_back(ci ? u"NO_CASE" : u"CASE");
    }
    if (FDistinctApplied) ApplyDistinct(FDistinctFields);
}

void TABSAO::DropOrderBy() {
    FResultIndexFieldsList.clear();
    FResultIndexAscDescFieldsList.clear();
    FResultIndexCaseInsFieldsList.clear();
}

void TABSAO::ApplyDistinct(StringView distinctFields) {
    TABSStringList names;
    SplitUpperCaseNames(distinctFields, names);
    FDistinctApplied = !names.empty();
    if (!FDistinctApplied) return;
    FDistinctFields = String(distinctFields);
    FDistinctFieldsMap.assign(names.size(), 0);
    const auto named = [&](int32_t j, const String& name) {
        return SameName(FFieldLinks[static_cast<size_t>(j)].FieldName, name);
    };
    for (size_t i = 0; i < names.size(); ++i) {
        // A result column first: a computed column may have the name of a column of the rows it is
        // computed from ("select distinct 'x' as B from T" where T has a column B).
        const auto output = std::find_if(FResultFieldsOrder.begin(), FResultFieldsOrder.end(),
                                         [&](int32_t j) { return named(j, names[i]); });
        if (output != FResultFieldsOrder.end()) {
            FDistinctFieldsMap[i] = *output;
            continue;
        }
        for (int32_t j = 0; j < FieldCount(); ++j)
            if (named(j, names[i])) {
                FDistinctFieldsMap[i] = j;
                break;
            }
    }
}

void TABSAO::ApplyResultIndex(bool dropLists) {
    if (!FResultDataset) RaiseABSError(10308, "Nil pointer occured");
    if (FResultIndexFieldsList.empty()) return;
    TABSCursor* c = FResultDataset->Handle();
    if (c && FResultDataset->IndexName().empty() && FResultDataset->IndexFieldNames().empty()) {
        bool created = false;
        TABSStringList names = FResultIndexFieldsList;
        const String index = c->FindOrCreateIndex(names, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList,
                                                  created);
        FResultDataset->SetIndexName(index);
    }
    if (dropLists) DropOrderBy();
}

bool TABSAO::LockTables() {
    if (FIsAOTable) {
        TABSCursor* c = FResultDataset ? FResultDataset->Handle() : nullptr;
        FIsLocked = c && c->LockTable(TABSLockType::ltS, 2, 20, true);
        return FIsLocked;
    }
    bool ok = true;
    if (FLeftAO) ok = FLeftAO->LockTables();
    if (ok && FRightAO) ok = FRightAO->LockTables();
    return ok;
}

bool TABSAO::UnlockTables() {
    if (FIsAOTable) {
        if (!FIsLocked) return true;
        TABSCursor* c = FResultDataset ? FResultDataset->Handle() : nullptr;
        if (!c) return false;
        FIsLocked = !c->UnlockTable(TABSLockType::ltS, true);
        return !FIsLocked;
    }
    bool ok = true;
    if (FLeftAO) ok = FLeftAO->UnlockTables();
    if (ok && FRightAO) ok = FRightAO->UnlockTables();
    return ok;
}

bool TABSAO::OpenTables() {
    if (FIsAOTable) {
        if (!FResultDataset->Active()) FResultDataset->OpenHandle();
        return true;
    }
    bool ok = true;
    if (FLeftAO) ok = FLeftAO->OpenTables();
    if (ok && FRightAO) ok = FRightAO->OpenTables();
    return ok;
}

// --- columns ----------------------------------------------------------------------------------------------

void TABSAO::GetFieldValue(TABSVariant& value, int32_t fieldNo, bool accessToHidden, bool blobContents) {
    if (fieldNo < 0 || fieldNo >= FieldCount())
        RaiseABSError(10307, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo, FieldCount());
    value.SetNull();
    TABSFieldLink& l = FFieldLinks[static_cast<size_t>(fieldNo)];
    if (!l.IsExpression && !l.Dataset && !l.AO)
        RaiseABSError(10309, "Invalid field link: table name = %s, FieldNo = %d", FTableName, fieldNo);
    if (!accessToHidden && l.IsHidden)
        RaiseABSError(10310, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
                      FTableName, l.FieldName, l.DisplayName, fieldNo);
    if (l.IsExpression) {
        if (TABSCursor* c = SourceCursor()) l.Expr->AssignCursorBuffer(c->FCurrentRecordBuffer, false);
        if (TABSVariant* v = l.Expr->GetValue(true)) value.Assign(*v, true);
        return;
    }
    if (!l.Dataset) {
        l.AO->GetFieldValue(value, l.FieldNo, true, blobContents);
        return;
    }
    TABSCursor* c = l.Dataset->Handle();
    if (!c) RaiseABSError(10003, "Nil pointer occured");
    if (!c->FCurrentRecordBuffer) return;
    c->GetFieldValue(value, l.FieldNo, true);
    if (blobContents && !value.IsNull() && ABSIsBlobBaseFieldType(value.DataType()))
        ABSReadBlobValue(*c, l.FieldNo, c->FCurrentRecordBuffer, value);
}

String TABSAO::GetFieldName(int32_t fieldNo, bool applyOrderBy) {
    if (fieldNo < 0 || fieldNo >= FieldCount())
        RaiseABSError(10306, "Invalid field number - FieldNo = %d, FieldCount = %d", fieldNo, FieldCount());
    const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(fieldNo)];
    if (l.Dataset && l.Dataset != FResultDataset.get())
        return l.Dataset->Handle()->FieldDefs.GetFieldDef(l.FieldNo)->Name;
    if (l.Dataset || applyOrderBy || !l.AO || l.IsExpression) return l.FieldName;
    return l.AO->GetFieldName(l.FieldNo, false);
}

String TABSAO::GetFieldNameByVisibleNumber(int32_t visibleFieldNo) {
    if (visibleFieldNo < 0 || visibleFieldNo >= static_cast<int32_t>(FResultFieldsOrder.size()))
        RaiseABSError(20243, "Invalid field number in ORDER BY clause: %d", visibleFieldNo + 1);
    return FFieldLinks[static_cast<size_t>(FResultFieldsOrder[static_cast<size_t>(visibleFieldNo)])].DisplayName;
}

bool TABSAO::FindFieldInFieldLinks(StringView fieldName, int32_t& fieldNo) const {
    for (int32_t j = 0; j < FieldCount(); ++j) {
        const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(j)];
        if (SameName(l.FieldName, fieldName) || SameName(l.DisplayName, fieldName)) {
            fieldNo = j;
            return true;
        }
    }
    return false;
}

void TABSAO::AddFieldLinkFromChild(int32_t childLinkNo, bool skipHidden) {
    const TABSFieldLink& c = FLeftAO->Link(childLinkNo);
    if (FLeftAO->FHasSetResultFields && c.IsHidden && skipHidden) return;
    TABSFieldLink l;
    l.AO = FLeftAO.get();
    l.FieldNo = childLinkNo;
    l.IsHidden = c.IsHidden;
    l.FieldName = FLeftAO->FHasSetResultFields && !c.DisplayName.empty() ? c.DisplayName : c.FieldName;
    l.FieldType = c.FieldType;
    l.FieldSize = c.FieldSize;
    l.FieldPrecision = c.FieldPrecision;
    l.BLOBCompressionAlgorithm = c.BLOBCompressionAlgorithm;
    l.BLOBCompressionMode = c.BLOBCompressionMode;
    l.BLOBBlockSize = c.BLOBBlockSize;
    FFieldLinks.push_back(std::move(l));
}

// --- materialisation --------------------------------------------------------------------------------------

void TABSAO::Materialize() {
    if (FIsMaterialized) return;
    FMaterializedNames.clear();
    FMaterializedDisplayNames.clear();
    CreateResultTable(FMaterializedNames, FMaterializedDisplayNames);
    FillResultTable();
    FinishMaterialization(FMaterializedNames, FMaterializedDisplayNames);
}

String TABSAO::CreateResultIndex(bool asDefinition) {
    String fields = JoinNames(FResultIndexFieldsList), desc, caseIns;
    for (size_t i = 0; i < FResultIndexFieldsList.size(); ++i) {
        if (FResultIndexAscDescFieldsList[i] == u"DESC") desc += (desc.empty() ? u"" : u";") + FResultIndexFieldsList[i];
        if (FResultIndexCaseInsFieldsList[i] == u"NO_CASE")
            caseIns += (caseIns.empty() ? u"" : u";") + FResultIndexFieldsList[i];
    }
    const String name = ABSGenerateTemporaryName(u"TEMPORARY_INDEX_");
    if (asDefinition)
        FResultDataset->AdvIndexDefs().Add(name, fields, TIndexOptions(), false, desc, caseIns);
    else
        FResultDataset->AddIndex(name, fields, TIndexOptions(), desc, caseIns);
    return name;
}

void TABSAO::HoldOfferedResult(TABSSpareResultTable&& spare, bool madeFromLinks) {
    // Only a table kept by TakeBackResultTable (always a temporary one, closed or with its cursor
    // alone) is such a spare.
    FHoldsOfferedTable = FResultDataset && FResultDataset->Temporary() && !FResultDataset->Active() &&
                         (!FResultDataset->Handle() || (spare.HoldsCursor && FResultDataset->HandleOnly()));
    if (FHoldsOfferedTable) FOfferedResult = std::move(spare);
    else TABSSpareResultTable dropped(std::move(spare)); // a spare that does not serve goes now
    FOfferedFitsLinks = madeFromLinks && FHoldsOfferedTable;
    FOfferedLinkCount = FFieldLinks.size();
}

namespace {
// The cursor of a plain result table whose run is over (its rows read, the dataset over it closed),
// made ready for the next run of the statement: the table emptied and the cursor as a new cursor of
// the table starts. Only a cursor that shows the records as they are (no index, filter, range,
// distinct or record selection, edit, BLOB stream or batch) qualifies, outside a transaction (its end
// would meet the emptied records); false, with nothing done, otherwise or when emptying fails.
bool ResetResultCursor(TABSCursor& c, bool readOnly) {
    TABSTemporaryTableData* table = ABSPlainAppendTarget(&c);
    if (!table || c.IsIndexApplied() || c.IsViewRestricted() || c.FEditRecordBuffer || c.FBatchUpdate || c.Exclusive ||
        c.FTableLockedByCursor || c.FBuildingDistinctIndex || !c.Session || c.Session->InTransaction || !c.IndexName.empty())
        return false;
    const auto& local = static_cast<const TABSLocalCursor&>(c); // ABSPlainAppendTarget found a local cursor
    if (local.BLOBStreams() && !local.BLOBStreams()->empty()) return false;
    try {
        table->EmptyForRefill(&c);
    } catch (...) {
        return false;
    }
    c.FirstPosition = true;
    c.LastPosition = false;
    c.CurrentRecordID = TABSPageItemID{0, 0};
    c.FKeptScanPlan.reset();
    // No position is cached (the path's items are read only up to its count).
    c.FIndexPositionCache.Position.Clear();
    c.FIndexPositionCache.IndexID = -1;
    c.FIndexPositionCache.RecordID = TABSPageItemID{0, 0};
    c.FIndexPositionCache.TableState = -1;
    c.FWholeTableWalk = 0;
    c.FWholeTableWalkState = 0;
    c.FChangesRowsJustRead = false;
    c.FStatementPlacesCursor = false;
    // The buffers and the dataset were the run's (freed with it).
    c.FCurrentRecordBuffer = nullptr;
    c.FKeyBuffer = nullptr;
    c.FKeyFieldCount = 0;
    c.Dataset = nullptr;
    c.FReadOnly = readOnly;
    c.ErrorCode = 0;
    c.ErrorMessage.clear();
    c.ErrorCause = nullptr;
    // The record layout without the dataset's calculated fields, all the table's columns visible.
    c.FSettingProjection = false;
    c.InternalInitFieldDefs();
    return true;
}

bool SameColumn(const TABSSpareResultTable::TColumn& c, const TABSFieldLink& l) {
    return c.Type == PlainType(l.FieldType) && c.Size == l.FieldSize &&
           c.BLOBCompressionAlgorithm == l.BLOBCompressionAlgorithm && c.BLOBCompressionMode == l.BLOBCompressionMode &&
           c.BLOBBlockSize == l.BLOBBlockSize && SameCodeUnits(c.Name, l.FieldName);
}
} // namespace

void TABSAO::CreateResultTable(TABSStringList& names, TABSStringList& displayNames) {
    // A table of its columns alone (no index, DISTINCT or TOP order) may serve the next run again.
    // Read in place: what is left of it goes with the operator (nothing reads it after this).
    TABSSpareResultTable& offered = FOfferedResult;
    const bool held = FHoldsOfferedTable;
    FHoldsOfferedTable = false;
    FShownAsOffered = false;
    // The spare was made from the links this operator still has, and only those: its columns and
    // names are theirs without comparing them.
    const bool fits = held && FOfferedFitsLinks && FFieldLinks.size() == FOfferedLinkCount && FResultIndexFieldsList.empty();
    FOfferedFitsLinks = false;
    FResultColumns.clear();
    const bool plain = !FDistinctApplied && !(FTopRowCount >= 0 && !FResultIndexFieldsList.empty());
    static const String noSession;
    const bool sessionOfChild = FLeftAO && FLeftAO->FResultDataset;
    const String& sessionName = sessionOfChild ? FLeftAO->FResultDataset->SessionName() : noSession;
    // A spare's cursor open on its emptied table serves as it stands.
    const bool keptCursor = held && offered.HoldsCursor && FResultDataset->Handle();
    bool reuse = held && plain && !FResultDataset->Active() && (keptCursor || !FResultDataset->Handle()) &&
                 FResultDataset->DisableTempFiles() == FDisableTempFiles &&
                 (!sessionOfChild || offered.SessionName == sessionName);
    if (reuse && !fits) {
        // The very same columns, compared with the links as they stand (a spare made from these
        // links has theirs).
        size_t k = 0;
        for (const TABSFieldLink& l : FFieldLinks) {
            if (l.IsHidden) continue;
            if (k == offered.Columns.size() || !SameColumn(offered.Columns[k], l)) {
                reuse = false;
                break;
            }
            ++k;
        }
        reuse = reuse && k == offered.Columns.size();
    }
    if (reuse) {
        FResultColumns = std::move(offered.Columns);
    } else if (plain) {
        FResultColumns.reserve(FFieldLinks.size());
        for (const TABSFieldLink& l : FFieldLinks)
            if (!l.IsHidden)
                FResultColumns.push_back({l.FieldName, PlainType(l.FieldType), l.FieldSize, l.BLOBCompressionAlgorithm,
                                          l.BLOBCompressionMode, l.BLOBBlockSize});
    }
    if (held && !reuse) {
        // A spare that does not serve is freed (it holds no cursor); a new component as the
        // constructor makes one takes its place.
        FResultDataset = std::make_unique<TABSTable>();
        if (sessionOfChild) FResultDataset->SetSessionName(sessionName);
    }
    TABSTable& t = *FResultDataset;
    if (!reuse) {
        t.FieldDefs().Clear();
        t.IndexDefs().Clear();
        t.AdvFieldDefs().Clear();
        t.AdvIndexDefs().Clear();
    }
    auto define = [&](const TABSFieldLink& l) {
        TABSAdvFieldDef* d = t.AdvFieldDefs().Add(l.FieldName, PlainType(l.FieldType), l.FieldSize);
        d->BLOBCompressionAlgorithm = l.BLOBCompressionAlgorithm;
        d->BLOBCompressionMode = l.BLOBCompressionMode;
        if (l.BLOBBlockSize > 0) d->BLOBBlockSize = l.BLOBBlockSize;
    };
    // The names go into the spare's lists where it serves: mostly the very names of its last run,
    // kept without a copy.
    bool sameNames = reuse && names.empty() && displayNames.empty() && offered.Names.size() == offered.DisplayNames.size();
    if (sameNames) {
        names = std::move(offered.Names);
        displayNames = std::move(offered.DisplayNames);
    } else {
        names.reserve(FFieldLinks.size());
        displayNames.reserve(FFieldLinks.size());
    }
    // Names of the spare made from these links are what the steps below would put.
    const bool namesFit = fits && sameNames;
    size_t count = 0;
    const auto put = [&](const String& name, const String& display) {
        if (count < names.size()) {
            if (!SameCodeUnits(names[count], name)) {
                names[count] = name;
                sameNames = false;
            }
            if (!SameCodeUnits(displayNames[count], display)) {
                displayNames[count] = display;
                sameNames = false;
            }
        } else {
            names.push_back(name);
            displayNames.push_back(display);
            sameNames = false;
        }
        ++count;
    };
    if (namesFit) {
        // The spare's names stand.
    } else if (!FResultFieldsOrder.empty()) {
        for (int32_t no : FResultFieldsOrder) {
            const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(no)];
            if (l.IsHidden)
                RaiseABSError(10312, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
                              FTableName, l.FieldName, l.DisplayName, no);
            if (l.DisplayName.empty()) continue;
            put(l.FieldName, l.DisplayName);
        }
    } else {
        static const String noDisplay;
        for (const TABSFieldLink& l : FFieldLinks)
            if (!l.IsHidden) put(l.FieldName, noDisplay);
    }
    if (!namesFit && count != names.size()) {
        sameNames = false;
        names.resize(count);
        displayNames.resize(count);
    }
    if (reuse) {
        // The definitions made for the earlier run stand; the table itself is made anew by the cursor.
        // Names as at that run show the table's columns as they did then.
        FShownAsOffered = sameNames && offered.ShownAsTheyAre;
        if (keptCursor) {
            FFillPlan = std::move(offered.FillPlan); // checked against the cursor by the fill
            return;
        }
        t.SetNewTemporaryName(u"TEMPORARY_TABLE_");
        t.ReopenTemporaryHandle();
        return;
    }
    for (const TABSFieldLink& l : FFieldLinks)
        if (!l.IsHidden) define(l);
    if (FTopRowCount >= 0 && !FResultIndexFieldsList.empty()) {
        t.SetIndexName(CreateResultIndex(true));
        FResultIndexCreated = true;
    }
    t.SetTemporary(true);
    t.SetDisableTempFiles(FDisableTempFiles);
    if (sessionOfChild) t.SetSessionName(sessionName);
    t.SetTableName(ABSGenerateTemporaryName(u"TEMPORARY_TABLE_"));
    if (FDistinctApplied)
        t.AdvIndexDefs().Add(ABSGenerateTemporaryName(u"TEMPORARY_INDEX_"), FDistinctFields,
                             TIndexOptions{TIndexOption::ixUnique});
    // Rows are written and read through the cursor; the dataset opens only for a statement that
    // asks for it (OpenResultDataset). The table goes with the cursor.
    t.CreateTemporaryHandle();
}

TABSSpareResultTable TABSAO::TakeBackResultTable() {
    TABSSpareResultTable spare;
    if (FResultColumns.empty() || FResultIndexCreated || !FIsMaterialized || !FResultDataset ||
        FResultDataset->Active() || !FResultDataset->Handle() || !FResultDataset->Temporary() ||
        !FResultDataset->IndexName().empty())
        return spare;
    // A cursor that showed the table's columns as they are (no projection) stays open, emptied: the
    // next run of the same columns writes into it. Any other is closed.
    spare.HoldsCursor = FShownAsTheyAre && FResultDataset->HandleOnly() &&
                        ResetResultCursor(*FResultDataset->Handle(), FResultDataset->ReadOnly());
    if (!spare.HoldsCursor) {
        try {
            FResultDataset->Close(); // the cursor goes, and the table with it
        } catch (...) {
            return spare; // left to the operator's own end
        }
        if (FResultDataset->Active() || FResultDataset->Handle()) return spare;
    }
    if (spare.HoldsCursor) spare.FillPlan = std::move(FFillPlan);
    spare.Table = std::move(FResultDataset);
    spare.Columns = std::move(FResultColumns);
    FResultColumns.clear();
    spare.Names = std::move(FMaterializedNames);
    spare.DisplayNames = std::move(FMaterializedDisplayNames);
    spare.ShownAsTheyAre = FShownAsTheyAre;
    spare.SessionName = spare.Table->SessionName();
    return spare;
}

void ABSWriteBlobValue(TABSCursor& dest, int32_t visibleNo, const TABSVariant& value) {
    const TABSFieldDef& def = *dest.FieldDefs.GetFieldDef(dest.VisibleFieldDefs.GetFieldDef(visibleNo)->FieldNoReference);
    std::string bytes;
    if (def.BaseFieldType == TABSBaseFieldType::bftWideClob) {
        for (char16_t ch : value.AsWideString()) {
            bytes.push_back(static_cast<char>(ch & 0xFF));
            bytes.push_back(static_cast<char>(ch >> 8));
        }
    } else if (!value.IsByteData() && (def.BaseFieldType == TABSBaseFieldType::bftClob || value.IsStringDataType())) {
        bytes = value.AsAnsiString();
    } else {
        bytes.assign(reinterpret_cast<const char*>(value.pData()), static_cast<size_t>(value.DataSize()));
    }
    TABSStream* stream = dest.InternalCreateBlobStream(true, false, visibleNo, TABSBLOBOpenMode::bomWrite, false);
    if (!stream) RaiseABSError(20291, "Cannot write BLOB field value");
    {
        ScopeGuard drop(QuietAction([&] { dest.InternalCloseBLOB(visibleNo); }));
        if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream->SetModified(true);
        drop.Dismiss();
    }
    dest.InternalCloseBLOB(visibleNo); // writes the value into the record
}

namespace {

bool IsWholeNumberType(TABSBaseFieldType t) {
    using B = TABSBaseFieldType;
    return t == B::bftSignedInt8 || t == B::bftSignedInt16 || t == B::bftSignedInt32 || t == B::bftSignedInt64 ||
           t == B::bftUnsignedInt8 || t == B::bftUnsignedInt16 || t == B::bftUnsignedInt32;
}

} // namespace

namespace {
// Whether the index's columns are all numbers or dates of the cursor's table (kept whole in its keys)
// and include every field of fields (the table's field numbers that fieldOf gives).
template <typename Items, typename FieldOf>
bool IndexKeysHoldFields(TABSCursor& cursor, const TABSIndexDef& index, const Items& fields, FieldOf fieldOf) {
    if (index.ColumnCount() == 0) return false;
    std::vector<int32_t> columns;
    for (int32_t k = 0; k < index.ColumnCount(); ++k) {
        const int32_t physical = cursor.FieldDefs.GetDefNumberByName(index.GetColumn(k).FieldName);
        const TABSFieldDef* def = physical >= 0 ? cursor.FieldDefs.GetFieldDef(physical) : nullptr;
        if (!def || !(ABSIsNumericBaseFieldType(def->BaseFieldType) || ABSIsDateTimeBaseFieldType(def->BaseFieldType)))
            return false;
        columns.push_back(physical);
    }
    return std::all_of(fields.begin(), fields.end(), [&](const auto& f) {
        return std::find(columns.begin(), columns.end(), fieldOf(f)) != columns.end();
    });
}

// The object id of an index of the cursor's table whose keys hold every field of fields whole
// (IndexKeysHoldFields); -1 when there is none. Only the table's own indexes are taken: a temporary
// one (made for a view, kept up by its session) or one waiting to be rebuilt is not.
template <typename Items, typename FieldOf>
int32_t IndexHoldingFields(TABSCursor& cursor, const Items& fields, FieldOf fieldOf) {
    const TABSIndexDefs& indexes = cursor.GetIndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        const TABSIndexDef& index = *indexes.GetIndexDef(i);
        if (!index.NeedRebuild && !index.Temporary && IndexKeysHoldFields(cursor, index, fields, fieldOf))
            return index.ObjectID;
    }
    return -1;
}
} // namespace

void TABSAO::FillResultTable() {
    TABSCursor* dest = FResultDataset->Handle();
    if (!dest) RaiseABSError(10308, "Nil pointer occured");
    // The row buffer and, after it, the table's empty record, in one block: the cursor's, kept for its
    // next fill (a result table kept for the statement's next run), zeroed as a new block would be.
    const size_t bufferSize = static_cast<size_t>(dest->FRecordBufferSize) + 16;
    dest->FFillBuffer.assign(2 * bufferSize, 0);
    uint8_t* buffer = dest->FFillBuffer.data();
    ScopeGuard forgetBuffer([&] { dest->FCurrentRecordBuffer = nullptr; });
    std::vector<std::unique_ptr<TABSVariant>> previous;
    if (FDistinctApplied)
        for (size_t i = 0; i < FDistinctFieldsMap.size(); ++i) previous.push_back(std::make_unique<TABSVariant>());
    // The column lists of a run are held in place up to kInlineColumns columns (a lookup's result
    // mostly), else on the heap.
    constexpr size_t kInlineColumns = 16;
    const auto linkCount = static_cast<size_t>(FieldCount());
    std::array<int32_t, kInlineColumns> visibleInline{};
    std::vector<int32_t> visibleHeap;
    if (linkCount > kInlineColumns) visibleHeap.resize(linkCount);
    int32_t* const visibleAt = linkCount > kInlineColumns ? visibleHeap.data() : visibleInline.data();
    size_t visibleCount = 0;
    for (size_t j = 0; j < linkCount; ++j)
        if (!FFieldLinks[j].IsHidden) visibleAt[visibleCount++] = static_cast<int32_t>(j);
    const std::span<const int32_t> visible(visibleAt, visibleCount);
    // Each output column that is a column of a dataset is copied record to record: its bytes as
    // they are when type and size agree, else through the cursor (BLOBs without decoding).
    struct TColumnCopy {
        TABSCursor* from = nullptr; // nullptr: the link's value
        int32_t fromField = 0, toField = 0;
        int32_t fromOffset = 0, toOffset = 0, size = 0;
        bool bytes = false;
        bool blob = false; // a BLOB column: a computed value is written as the column's value
    };
    std::array<TColumnCopy, kInlineColumns> copiesInline;
    std::vector<TColumnCopy> copiesHeap;
    if (visibleCount > kInlineColumns) copiesHeap.resize(visibleCount);
    const std::span<TColumnCopy> copies(visibleCount > kInlineColumns ? copiesHeap.data() : copiesInline.data(),
                                        visibleCount);
    // Rows of a plain result table are composed in place in the table's own memory, in runs of free
    // record slots it hands out, and counted in a run at a time under one lock of the table (a post
    // would only copy them). Where the table's records go to its file, a row is appended as composed.
    TABSTemporaryTableData* plain = FDistinctApplied ? nullptr : ABSPlainAppendTarget(dest);
    // The plan of the last fill into this cursor serves while the cursor's fields are as they were
    // then; a plain table's (no BLOB column, so no unstored BLOB the record's init would forget) is
    // kept for the next.
    const uint64_t destVersion = plain && dest->VisibleDefsListAllFields() ? dest->FieldDefsVersion() : 0;
    TABSResultFillPlan* plan = FFillPlan.get();
    if (plan && (destVersion == 0 || plan->Cursor != dest || plan->Version != destVersion ||
                 plan->Columns.size() != visibleCount))
        plan = nullptr;
    const bool planned = plan != nullptr;
    if (!planned && destVersion != 0) {
        if (!FFillPlan) FFillPlan.reset(new TABSResultFillPlan);
        plan = FFillPlan.get();
        plan->Cursor = dest;
        plan->Version = 0; // set once it is made whole
        plan->Columns.assign(visibleCount, {});
    } else if (!planned) {
        FFillPlan.reset();
    }
    // A result table's empty record is always the same: made once, copied for each row.
    uint8_t* const blank = buffer + bufferSize;
    size_t recordSize;
    if (planned) {
        recordSize = plan->Blank.size();
        std::memcpy(blank, plan->Blank.data(), recordSize);
    } else {
        recordSize = static_cast<size_t>(dest->FieldDefs.GetMemoryRecordBufferSize());
        dest->InternalInitRecord(blank, true);
        if (plan) plan->Blank.assign(blank, blank + recordSize);
    }
    for (size_t k = 0; k < visible.size(); ++k) {
        const TABSAO* ao = this;
        int32_t no = visible[k];
        while (!ao->FFieldLinks[static_cast<size_t>(no)].Dataset && !ao->FFieldLinks[static_cast<size_t>(no)].IsExpression &&
               ao->FFieldLinks[static_cast<size_t>(no)].AO) {
            const TABSFieldLink& step = ao->FFieldLinks[static_cast<size_t>(no)];
            ao = step.AO;
            no = step.FieldNo;
        }
        const TABSFieldLink& end = ao->FFieldLinks[static_cast<size_t>(no)];
        TColumnCopy& c = copies[k];
        TABSResultFillPlan::TColumn* p = plan ? &plan->Columns[k] : nullptr;
        const TABSFieldDef* dst = nullptr;
        if (planned) {
            c.toField = p->ToField;
            c.blob = p->Blob;
        } else {
            c.toField = dest->VisibleFieldDefs.GetFieldDef(static_cast<int32_t>(k))->FieldNoReference;
            dst = dest->FieldDefs.GetFieldDef(c.toField);
            c.blob = ABSIsBlobBaseFieldType(dst->BaseFieldType);
            if (p) {
                p->ToField = c.toField;
                p->ToOffset = dst->MemoryOffset;
                p->Blob = c.blob;
            }
        }
        if (FFieldLinks[static_cast<size_t>(visible[k])].IsExpression || !end.Dataset || !end.Dataset->Handle()) {
            if (p) p->FromVersion = 0;
            continue;
        }
        c.from = end.Dataset->Handle();
        c.fromField = end.FieldNo;
        const uint64_t fromVersion = p ? c.from->FieldDefsVersion() : 0;
        if (planned && fromVersion != 0 && p->FromVersion == fromVersion && p->FromField == c.fromField) {
            c.bytes = p->Bytes;
            c.fromOffset = p->FromOffset;
            c.toOffset = p->ToOffset;
            c.size = p->Size;
            continue;
        }
        if (!dst) dst = dest->FieldDefs.GetFieldDef(c.toField);
        const TABSFieldDef& src = *c.from->FieldDefs.GetFieldDef(c.fromField);
        c.bytes = src.BaseFieldType == dst->BaseFieldType && !ABSIsBlobBaseFieldType(src.BaseFieldType) &&
                  src.MemoryDataSize == dst->MemoryDataSize;
        c.fromOffset = src.MemoryOffset;
        c.toOffset = dst->MemoryOffset;
        c.size = src.MemoryDataSize;
        if (p) {
            p->FromVersion = fromVersion;
            p->FromField = c.fromField;
            p->FromOffset = c.fromOffset;
            p->Size = c.size;
            p->Bytes = c.bytes;
        }
    }
    if (plan) plan->Version = destVersion;
    // Where every column is copied as bytes into slots in column order, a row is made of the columns'
    // slots (from the source, or from the empty record for a NULL) and the rest of the empty record:
    // the null bits and any bytes between slots, a few short runs instead of the whole empty record.
    constexpr size_t kMaxGaps = 4;
    std::pair<int32_t, int32_t> gaps[kMaxGaps]; // offset, size
    size_t gapCount = 0;
    bool slotsCover = !copies.empty();
    {
        int32_t at = 0;
        const auto size = static_cast<int32_t>(recordSize);
        const auto gap = [&](int32_t offset, int32_t end) {
            if (end <= offset) return;
            if (gapCount == kMaxGaps) slotsCover = false;
            else gaps[gapCount++] = {offset, end - offset};
        };
        for (const TColumnCopy& c : copies) {
            if (!slotsCover || !c.from || !c.bytes || c.toOffset < at || c.toOffset + c.size > size) {
                slotsCover = false;
                break;
            }
            gap(at, c.toOffset);
            at = c.toOffset + c.size;
        }
        if (slotsCover) gap(at, size);
    }
    TABSCursor* source = SourceCursor();
    if (FFilterExpr && source) FFilterExpr->AssignCursor(source);
    constexpr int32_t kSlotRun = 256;
    uint8_t* slots = nullptr;
    int32_t slotCount = 0, slotsUsed = 0;
    bool slotsEnded = false; // the table's records go to its file from here on
    const auto appendSlots = [&] {
        dest->FCurrentRecordBuffer = buffer; // not into slots that are about to be handed out again
        slots = nullptr;
        const int32_t used = slotsUsed;
        slotCount = slotsUsed = 0;
        plain->AppendReserved(used);
    };
    int64_t counter = 0, inserted = 0;
    bool any = false;
    // DISTINCT: the whole numbers of the distinct columns of every row put in so far, when none was
    // NULL. A row whose numbers are among them is one the table's unique index would refuse: it is
    // skipped before it is composed and looked up in the index. Other rows take the index's test.
    std::unordered_set<std::string> rowsIn;
    std::string rowKey;
    bool keyed = false;
    // Raw keys of at most eight bytes (their length is the same for every row) as numbers instead.
    std::unordered_set<uint64_t> shortRowsIn;
    uint64_t shortKey = 0;
    const auto packShortKey = [&] {
        shortKey = 0;
        std::memcpy(&shortKey, rowKey.data(), rowKey.size());
    };
    // Where every distinct column is a whole-number column copied as its bytes, a row's key is made of
    // those bytes straight from the source record (equal bytes, equal numbers): no value is read.
    // Such keys and the numbers above never meet in one set: a row goes the other way only with a
    // NULL, and a row with a NULL has no key.
    std::vector<const TColumnCopy*> rawKeyColumns;
    bool previousHeld = false;
    if (FDistinctApplied) {
        for (const int32_t no : FDistinctFieldsMap) {
            const auto at = std::find(visible.begin(), visible.end(), no);
            const TColumnCopy* c = at == visible.end() ? nullptr : &copies[static_cast<size_t>(at - visible.begin())];
            if (!c || !c->from || !c->bytes || !IsWholeNumberType(c->from->FieldDefs.GetFieldDef(c->fromField)->BaseFieldType)) {
                rawKeyColumns.clear();
                break;
            }
            rawKeyColumns.push_back(c);
        }
    }
    // Rows read straight from a table keep the record page they stand on at hand: the step to the next
    // record does not look the page up again, and the rest of the page is read in one pass.
    TABSScanPageHold hold(FLeftAO && FLeftAO->IsAOTable() ? source : nullptr);
    // Where every column is the bytes of a column of the table read and nothing else looks at its
    // rows, a record read is decoded in those columns alone: where they are a few of the table's
    // (a decode field by field costs more than one of the whole record's runs of fields).
    ScopeGuard wholeRecords([source] {
        if (source) source->FDecodeFieldNos.clear();
    });
    const bool copiesTableBytes =
        source && FLeftAO && FLeftAO->IsAOTable() && !FFilterExpr && !copies.empty() &&
        std::all_of(copies.begin(), copies.end(), [source](const TColumnCopy& c) { return c.from == source && c.bytes; });
    if (copiesTableBytes && copies.size() * 4 <= static_cast<size_t>(source->FieldDefs.Count())) {
        source->FDecodeFieldNos.clear();
        for (const TColumnCopy& c : copies) source->FDecodeFieldNos.push_back(c.fromField);
    }
    // DISTINCT rows copied from a table as they are, in no order asked for, whose columns are all
    // whole-valued fields of one index of the table: the rows are read from the index's keys along the
    // index, without reading the records (each distinct row is a distinct key there), where the table's
    // pages hold few records each. A step along the index costs about what a step in physical order
    // costs over pages of two records; over fuller pages the physical walk is the cheaper one.
    constexpr int32_t kKeyReadMostRecordsOnPage = 2;
    const int32_t keptIndexID = source ? source->FIndexID : -1;
    ScopeGuard recordsAgain([source, keptIndexID] {
        if (!source || !source->FKeyFieldsOnly) return;
        source->FKeyFieldsOnly = false;
        source->FIndexID = keptIndexID;
    });
    const TABSBaseRecordManager* sourceRecords = copiesTableBytes ? RecordManagerOf(source) : nullptr;
    const int32_t recordsOnPage = sourceRecords ? sourceRecords->RecordsOnPage() : 0;
    if (copiesTableBytes && (FDistinctApplied || FDistinctRowsUnique) && FTopRowCount < 0 && FFirstRowNo < 0 &&
        keptIndexID == -1 && !source->IsViewRestricted() && recordsOnPage > 0 &&
        recordsOnPage <= kKeyReadMostRecordsOnPage) {
        const int32_t indexID = IndexHoldingFields(*source, copies, [](const TColumnCopy& c) { return c.fromField; });
        if (indexID != -1) {
            source->FIndexID = indexID;
            source->FKeyFieldsOnly = true;
        }
    }
    if (!FReadsNoRows) First();
    for (; !FReadsNoRows && !Eof(); Next()) {
        ++counter;
        if (FTopRowCount >= 0 && inserted >= FTopRowCount) break;
        if (FFirstRowNo >= 0 && counter < FFirstRowNo) continue;
        if (FFilterExpr) {
            if (source) FFilterExpr->AssignCursorBuffer(source->FCurrentRecordBuffer, false);
            if (!FFilterExpr->GetResult()) continue;
        }
        bool rawKeyed = false;
        if (!rawKeyColumns.empty()) {
            rowKey.clear();
            rawKeyed = true;
            for (const TColumnCopy* c : rawKeyColumns) {
                const uint8_t* record = c->from->FCurrentRecordBuffer;
                if (!record || NullBit(record, c->fromField)) {
                    rawKeyed = false;
                    break;
                }
                rowKey.append(reinterpret_cast<const char*>(record + c->fromOffset), static_cast<size_t>(c->size));
            }
            keyed = rawKeyed;
            // A row the set holds is a repeat; any other goes to the table, whose index decides.
            if (rawKeyed && rowKey.size() <= sizeof shortKey) {
                packShortKey();
                if (shortRowsIn.count(shortKey) != 0) continue;
            } else if (rawKeyed && rowsIn.count(rowKey) != 0) {
                continue;
            }
        }
        if (FDistinctApplied && !rawKeyed) {
            // The values read last stand for a row already offered to the table (rows with raw keys
            // leave them as they were): only such a row's repeat is skipped here.
            bool different = !any || !previousHeld;
            previousHeld = true;
            rowKey.clear();
            keyed = true;
            for (size_t i = 0; i < FDistinctFieldsMap.size(); ++i) {
                GetFieldValue(FValue, FDistinctFieldsMap[i], true);
                if (any && FValue.Compare(*previous[i], false, false, false) != TABSCompareResult::cmprEqual)
                    different = true;
                if (keyed && !FValue.IsNull() && IsWholeNumberType(FValue.DataType())) {
                    const int64_t v = FValue.AsInt64();
                    rowKey.append(reinterpret_cast<const char*>(&v), sizeof v);
                } else {
                    keyed = false;
                }
                previous[i]->Assign(FValue, true);
            }
            if (!rawKeyColumns.empty()) keyed = false; // the set holds raw keys only
            if (!different) continue;
            if (keyed && rowsIn.count(rowKey) != 0) continue;
        }
        if (plain && !slotsEnded && slotsUsed == slotCount) {
            if (slotsUsed > 0) appendSlots();
            slots = plain->ReserveAppend(kSlotRun, slotCount);
            slotsEnded = !slots;
        }
        uint8_t* const row = slots ? slots + static_cast<size_t>(slotsUsed) * recordSize : buffer;
        dest->FCurrentRecordBuffer = row;
        if (slotsCover && plain &&
            std::all_of(copies.begin(), copies.end(), [](const TColumnCopy& c) { return c.from->FCurrentRecordBuffer; })) {
            for (size_t g = 0; g < gapCount; ++g)
                CopyShortBytes(row + gaps[g].first, blank + gaps[g].first, gaps[g].second);
            for (const TColumnCopy& c : copies) {
                const uint8_t* record = c.from->FCurrentRecordBuffer;
                const bool null = NullBit(record, c.fromField);
                CopyShortBytes(row + c.toOffset, null ? blank + c.toOffset : record + c.fromOffset, c.size);
                PutNullBit(row, c.toField, null);
            }
            if (slots) ++slotsUsed;
            else plain->AppendRecord(buffer);
            ++inserted;
            any = true;
            continue;
        }
        std::memcpy(row, blank, recordSize);
        if (!plain) dest->InternalInsert();
        for (size_t k = 0; k < visible.size(); ++k) {
            const int32_t j = visible[k];
            const TColumnCopy& c = copies[k];
            if (c.from && c.from->FCurrentRecordBuffer) {
                const uint8_t* record = c.from->FCurrentRecordBuffer;
                if (!c.bytes) {
                    c.from->CopyFieldValue(c.fromField, true, static_cast<int32_t>(k), dest);
                } else if (NullBit(record, c.fromField)) {
                    PutNullBit(row, c.toField, true);
                } else {
                    PutNullBit(row, c.toField, false);
                    std::memcpy(row + c.toOffset, record + c.fromOffset, static_cast<size_t>(c.size));
                }
                continue;
            }
            GetFieldValue(FValue, j, true);
            if (FValue.IsNull())
                ABSSetBit(true, dest->VisibleFieldDefs.GetFieldDef(static_cast<int32_t>(k))->FieldNoReference, row);
            else if (c.blob)
                ABSWriteBlobValue(*dest, static_cast<int32_t>(k), FValue);
            else
                dest->SetFieldValue(FValue, static_cast<int32_t>(k), false, row);
            FValue.SetNull();
        }
        // A row whose raw key the sets lack is new: every row put in with a raw key is in them, and
        // any other had a NULL in a distinct column, which this row has not. The index has nothing to say.
        if (FDistinctApplied && !rawKeyed && !dest->CheckConstraints(true)) {
            dest->InternalCancel(true);
            continue;
        }
        if (slots) {
            ++slotsUsed;
        } else if (plain) {
            plain->AppendRecord(buffer);
        } else {
            dest->InternalPost(true);
            CheckEngineError(*dest);
        }
        if (FDistinctApplied && rawKeyed && rowKey.size() <= sizeof shortKey)
            shortRowsIn.insert(shortKey);
        else if (FDistinctApplied && keyed)
            rowsIn.insert(rowKey);
        ++inserted;
        any = true;
    }
    if (slotsUsed > 0) appendSlots();
    FTopRowCount = -1;
}

namespace {
// A hidden column is not copied into the result table, and the children it read from are freed
// with the copy: the link keeps its name but no source, so that a read of it raises 10309 (an
// invalid link) instead of reaching an operator that no longer exists.
void DropLinkSource(TABSFieldLink& l) {
    l.AO = nullptr;
    l.Dataset = nullptr;
    l.Expr.reset();
    l.IsExpression = false;
    l.IsAggregate = false;
}
} // namespace

namespace {
// Whether showing names (under displayNames, empty: the name) of the cursor's table shows its columns
// as they are: every column in table order under its own name, as the cursor shows them already.
bool ShowsColumnsAsTheyAre(const TABSCursor& c, const TABSStringList& names, const TABSStringList& displayNames) {
    const int32_t n = c.FieldDefs.Count();
    if (static_cast<int32_t>(names.size()) != n || displayNames.size() != names.size() || c.VisibleFieldDefs.Count() != n)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const TABSFieldDef& column = *c.FieldDefs.GetFieldDef(i);
        const TABSFieldDef& shown = *c.VisibleFieldDefs.GetFieldDef(i);
        const String& display = displayNames[static_cast<size_t>(i)];
        if (shown.FieldNoReference != i || shown.Name != column.Name ||
            !ABSWideSameUpperCase(column.Name, names[static_cast<size_t>(i)]) || (!display.empty() && display != column.Name))
            return false;
    }
    return true;
}
} // namespace

void TABSAO::FinishMaterialization(const TABSStringList& names, const TABSStringList& displayNames) {
    if (!FResultIndexFieldsList.empty() && !FDistinctApplied && !FResultIndexCreated) {
        for (size_t i = 0; i < displayNames.size(); ++i) {
            bool isName = false;
            for (const String& n : names) isName = isName || SameName(n, displayNames[i]);
            if (isName) continue;
            for (String& entry : FResultIndexFieldsList)
                if (SameName(entry, displayNames[i])) entry = AsciiUpperCase(names[i]);
        }
        FResultDataset->SetIndexName(CreateResultIndex(false));
    }
    FShownAsTheyAre = false;
    if (!names.empty()) {
        TABSCursor* c = FResultDataset->Handle();
        c->FSettingProjection = true;
        // A result table holds the columns shown, in their order: mostly under their own names.
        FShownAsTheyAre = FShownAsOffered || ShowsColumnsAsTheyAre(*c, names, displayNames);
        if (!FShownAsTheyAre) {
            c->ApplyProjection(names, displayNames);
            // The result table's fields were made when it opened, from all of its columns.
            FResultDataset->RefreshFieldsFromCursor();
        }
    }
    // Links now read the result table (physical numbering: the visible links in link order).
    int32_t k = 0;
    for (TABSFieldLink& l : FFieldLinks) {
        if (l.IsHidden) {
            DropLinkSource(l);
            continue;
        }
        l.AO = nullptr;
        l.Expr.reset();
        l.IsExpression = false;
        l.IsAggregate = false;
        l.Dataset = FResultDataset.get();
        l.FieldNo = k++;
    }
    FIsMaterialized = true;
    FFilterExpr.reset();
    FLeftAO.reset();
    FRightAO.reset();
}

bool TABSAO::TakeOverJoinResult() {
    // A table operator is no join: the common copy of one table's rows asks no type.
    auto* join = FLeftAO && !FLeftAO->FIsAOTable ? dynamic_cast<TABSAOJoin*>(FLeftAO.get()) : nullptr;
    if (!join || FIsMaterialized || (FFilterExpr && FFilterExpr->HoldsForNoRow()) || FExpressionsExists ||
        FDistinctApplied || FTopRowCount >= 0 || FFirstRowNo >= 0 || !FResultIndexFieldsList.empty())
        return false;
    // The shown columns as CreateResultTable would make them: each a plain link to a join column.
    std::vector<int32_t> shown;
    TABSStringList displayNames;
    if (!FResultFieldsOrder.empty()) {
        for (int32_t no : FResultFieldsOrder) {
            const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(no)];
            if (l.IsHidden) return false; // the copy reports it
            if (l.DisplayName.empty()) continue;
            shown.push_back(no);
            displayNames.push_back(l.DisplayName);
        }
    } else {
        for (int32_t no = 0; no < FieldCount(); ++no)
            if (!FFieldLinks[static_cast<size_t>(no)].IsHidden) {
                shown.push_back(no);
                displayNames.push_back(String());
            }
    }
    if (shown.empty()) return false;
    for (const TABSFieldLink& l : FFieldLinks)
        if (!l.IsHidden && (l.IsExpression || l.Dataset || l.AO != join || l.FieldNo < 0 || l.FieldNo >= join->FieldCount() ||
                            join->Link(l.FieldNo).IsHidden))
            return false;
    if (FFilterExpr) {
        // Read from the join's composed row, as the copy would read it (a join over BLOB columns
        // writes its rows as it executes).
        FFilterExpr->AssignCursor(join->FResultDataset->Handle());
        join->SetRowFilter(std::move(FFilterExpr));
    }
    join->Execute(false);
    join->MaterializeRows();
    if (!join->FResultDataset || !join->FResultDataset->Handle()) RaiseABSError(10308, "Nil pointer occured");
    FResultDataset = std::move(join->FResultDataset);
    // The join's links read its result table by physical column now.
    TABSStringList names;
    for (int32_t no : shown)
        names.push_back(join->Link(FFieldLinks[static_cast<size_t>(no)].FieldNo).FieldName);
    for (TABSFieldLink& l : FFieldLinks) {
        if (l.IsHidden) {
            DropLinkSource(l);
            continue;
        }
        const TABSFieldLink& from = join->Link(l.FieldNo);
        l.AO = nullptr;
        l.Dataset = FResultDataset.get();
        l.FieldNo = from.FieldNo;
    }
    TABSCursor* c = FResultDataset->Handle();
    c->FSettingProjection = true;
    c->ApplyProjection(names, displayNames);
    FResultDataset->RefreshFieldsFromCursor();
    FIsMaterialized = true;
    FLeftAO.reset();
    return true;
}

// --- the table operator -----------------------------------------------------------------------------------

TABSAOTable::TABSAOTable(StringView tableName, StringView tableAlias, TABSDatabase* db, std::unique_ptr<TABSTable> table)
    : TABSAO(nullptr, nullptr, tableName, tableAlias, std::move(table)), FDatabase(db) {
    FDisableTempFiles = db && db->DisableTempFiles();
    FIsAOTable = true;
    // The operators read and write the table through its cursor: the dataset itself (its field
    // definitions, fields and record buffers) opens only when a statement asks for it
    // (OpenResultDataset).
    if (!FResultDataset->Active()) FResultDataset->OpenHandle();
    LinkTableFields();
}

TABSAOTable::TABSAOTable(StringView tableName, StringView tableAlias, TABSKeptTableOperator& kept)
    : TABSAO(nullptr, nullptr, tableName, tableAlias, std::move(kept.Table)), FDatabase(nullptr) {
    FIsAOTable = true;
    if (!FResultDataset->Active()) FResultDataset->OpenHandle();
    TABSCursor* c = FResultDataset->Handle();
    // Nothing kept depends on the table's indexes (the order and the scan are chosen by each run):
    // an index made or dropped, also a temporary one for an order, leaves the build as it is.
    const bool current = kept.HasBuild && kept.FieldsVersion != 0 && c->FieldDefsVersion() == kept.FieldsVersion &&
                         c->ConstraintDefsVersion() == kept.ConstraintsVersion;
    if (!current) {
        kept.DropBuild();
        LinkTableFields();
        return;
    }
    // The links point into this very component (the kept one), whose fields are the same ones.
    FFieldLinks = std::move(kept.Links);
    FResultFieldsOrder = std::move(kept.ResultFieldsOrder);
    FHasSetResultFields = kept.HasSetResultFields;
    FFilterExpr = std::move(kept.Filter);
    FProjected = kept.Projected;
    FProjectionNames = std::move(kept.ProjectionNames);
    FProjectionAliases = std::move(kept.ProjectionAliases);
    kept.DropBuild();
    FBuildKept = true;
    // The cursor is new: the projection is its own, and the WHERE's columns bind to it.
    if (FProjected) {
        c->FSettingProjection = true;
        c->ApplyProjection(FProjectionNames, FProjectionAliases);
        FResultDataset->RefreshFieldsFromCursor();
    }
    if (FFilterExpr) FFilterExpr->AssignCursor(c);
}

void TABSAOTable::LinkTableFields() {
    TABSCursor* c = FResultDataset->Handle();
    FFieldLinks.reserve(static_cast<size_t>(c->FieldDefs.Count()));
    for (int32_t i = 0; i < c->FieldDefs.Count(); ++i) {
        const TABSFieldDef* d = c->FieldDefs.GetFieldDef(i);
        TABSFieldLink l;
        l.FieldName = d->Name;
        l.FieldType = d->AdvancedFieldType;
        l.FieldSize = ABSFieldDefDataSetSize(*d);
        l.BLOBCompressionAlgorithm = ABSToCompressionAlgorithm(d->BLOBCompressionAlgorithm);
        l.BLOBCompressionMode = d->BLOBCompressionMode;
        l.BLOBBlockSize = d->BLOBBlockSize;
        l.Dataset = FResultDataset.get();
        l.FieldNo = i;
        l.IsHidden = true;
        FFieldLinks.push_back(std::move(l));
    }
}

void TABSKeptTableOperator::DropBuild() {
    HasBuild = false;
    FieldsVersion = ConstraintsVersion = 0;
    Links.clear();
    ResultFieldsOrder.clear();
    HasSetResultFields = false;
    Projected = false;
    ProjectionNames.clear();
    ProjectionAliases.clear();
    Filter.reset();
}

TABSAOTable::~TABSAOTable() {
    if (!FTableKeeper || !FResultDataset) return;
    // What the base destructor does, with the component kept: a failure leaves it to that destructor.
    try {
        TABSKeptTableOperator& kept = *FTableKeeper;
        kept.DropBuild();
        if (FIsLocked && FResultDataset->Handle()) (void)FResultDataset->Handle()->UnlockTable(TABSLockType::ltS, true);
        FIsLocked = false;
        // The definitions the build was made for, read before the cursor goes.
        const TABSCursor* c = FResultDataset->Handle();
        const bool keepBuild = FKeepBuild && c && !FPickedTopRows && !FDistinctApplied && FTopRowCount < 0;
        if (keepBuild) {
            kept.FieldsVersion = c->FieldDefsVersion();
            kept.ConstraintsVersion = c->ConstraintDefsVersion();
        }
        // The cursor closes first: a scan gives the WHERE's nodes back as it ends.
        FResultDataset->Close();
        // The order this run set is not the next run's (its index may be gone by then).
        FResultDataset->SetIndexName(u"");
        if (FResultDataset->Active() || FResultDataset->Handle() || FResultDataset->ReadOnly()) {
            kept.DropBuild();
            FFieldLinks.clear();
            return;
        }
        if (keepBuild && kept.FieldsVersion != 0) {
            kept.Links = std::move(FFieldLinks);
            kept.ResultFieldsOrder = std::move(FResultFieldsOrder);
            kept.HasSetResultFields = FHasSetResultFields;
            kept.Filter = std::move(FFilterExpr);
            kept.Projected = FProjected;
            kept.ProjectionNames = std::move(FProjectionNames);
            kept.ProjectionAliases = std::move(FProjectionAliases);
            kept.HasBuild = true;
        } else {
            kept.DropBuild();
        }
        FFieldLinks.clear();
        kept.Table = std::move(FResultDataset);
    } catch (...) {
        FTableKeeper->DropBuild();
    }
}

void TABSAOTable::SetResultFields(TABSSelectList& items, bool distinct) {
    if (items.empty()) {
        TABSAO::SetResultFields(items, distinct);
        return;
    }
    for (const TABSSelectListItem& item : items)
        if (!item.TableName.empty() && !SameName(item.TableName, FTableName) && !SameName(item.TableName, FTableAlias))
            RaiseABSError(30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                          AsciiUpperCase(FTableName), AsciiUpperCase(FTableAlias), AsciiUpperCase(item.TableName));
    for (const TABSSelectListItem& item : items)
        if (item.AllFields) {
            // "*" leaves the table's own columns as they are: all of them, in table order, no projection.
            if (distinct) {
                String all;
                for (const TABSFieldLink& l : FFieldLinks) all += (all.empty() ? u"" : u";") + l.FieldName;
                ApplyDistinct(all);
            }
            return;
        }
    TABSAO::SetResultFields(items, distinct);
    TABSStringList names, aliases;
    for (int32_t no : FResultFieldsOrder) {
        const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(no)];
        names.push_back(l.FieldName);
        aliases.push_back(SameName(l.DisplayName, l.FieldName) ? String() : l.DisplayName);
    }
    TABSCursor* c = FResultDataset->Handle();
    c->FSettingProjection = true;
    c->ApplyProjection(names, aliases);
    FResultDataset->RefreshFieldsFromCursor();
    if (FTableKeeper) {
        FProjected = true;
        FProjectionNames = std::move(names);
        FProjectionAliases = std::move(aliases);
    }
}

void TABSAOTable::SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) {
    TABSAO::SetTopRowCount(firstRowNo, topRowCount);
    if (!FDistinctApplied && !FResultIndexFieldsList.empty()) FOrderedTopLimit = topRowCount;
}

int64_t& TABSAOTable::TopRowsLimit() {
    static int64_t limit = 100000;
    return limit;
}

int64_t& TABSAOTable::TopRowsBudget() {
    static int64_t budget = 32 << 20;
    return budget;
}

namespace {
// Whether a condition gives a row a different answer depending on when (or how often) it is asked:
// ROWNUM counts the rows it has seen, RAND draws. Such a WHERE has to see the rows in the order.
bool DependsOnReadingOrder(const TABSExprNode* node) {
    if (!node) return false;
    if (node->Operator == TABSDataOperator::doROWNUM || node->Operator == TABSDataOperator::doRAND) return true;
    for (const auto& child : node->Children)
        if (DependsOnReadingOrder(child.get())) return true;
    return false;
}
} // namespace

int64_t& TABSAOTable::TopRowPicks() {
    static int64_t picks = 0;
    return picks;
}

bool TABSAOTable::PickTopRows() {
    FPickedTopRows = false;
    if (FOrderedTopLimit < 0 || FDistinctApplied || FResultIndexFieldsList.empty()) return false;
    auto* c = dynamic_cast<TABSLocalCursor*>(Cursor());
    if (!c || !c->TableData() || !FResultDataset->IndexName().empty() || !FResultDataset->IndexFieldNames().empty())
        return false;
    if (FOrderedTopLimit > TopRowsLimit()) return false;
    if (FFilterExpr && DependsOnReadingOrder(FFilterExpr->Root())) return false;
    {
        // An index that serves the order gives its first rows without reading the rest.
        TABSStringList names = FResultIndexFieldsList;
        if (c->IndexExists(names, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList)) return false;
    }
    // The rows are ordered exactly as a temporary index over the same columns orders them: by the
    // full keys of its columns (collation, NULLs first, DESC reversed), ties by record id.
    TABSIndexDef def;
    def.AssignByNames(FResultIndexFieldsList, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList);
    TABSRecordKeyRef key;
    key.Assign(def, c->TableData());
    const size_t keySize = static_cast<size_t>(key.FullKeySize());
    const size_t limit = static_cast<size_t>(FOrderedTopLimit);
    if (static_cast<int64_t>((limit + 1) * (keySize + sizeof(TABSPageItemID) + 8)) > TopRowsBudget()) return false;

    if (FFilterExpr) {
        FFilterExpr->AssignCursor(c);
        c->SetSQLFilter(FFilterExpr.get());
    }
    FPickedTopRows = true;
    ++TopRowPicks();
    FTopRows.clear();
    FTopRowNo = 0;
    FIsMaterialized = false;
    DropOrderBy();
    if (limit == 0 || FReadsNoRows) return true;

    // A max-heap of the rows kept so far (the last of them in the order on top); each keeps a slot
    // of keys, and one more slot takes the key of the row being read.
    struct TKept {
        size_t Slot;
        TABSPageItemID Id;
    };
    std::vector<uint8_t> keys((limit + 1) * keySize);
    std::vector<TKept> heap;
    heap.reserve(limit);
    size_t scratch = 0;
    auto before = [&](const TKept& a, const TKept& b) {
        const int32_t r = key.CompareFullKeys(keys.data() + a.Slot * keySize, keys.data() + b.Slot * keySize);
        if (r != 0) return r < 0;
        if (a.Id.PageNo != b.Id.PageNo) return a.Id.PageNo < b.Id.PageNo;
        return a.Id.PageItemNo < b.Id.PageItemNo;
    };
    OpenRowReader();
    TABSScanPageHold hold(c);
    c->InternalFirst();
    for (;;) {
        c->FCurrentRecordBuffer = FRowBuffer;
        const TABSGetRecordResult r = c->GetRecordBuffer(TABSGetRecordMode::grmNext);
        if (r == TABSGetRecordResult::grrError) RaiseABSError(10026, "Cannot retrieve record");
        if (r != TABSGetRecordResult::grrOK) break;
        key.MakeFullKeyFromRecordBuffer(FRowBuffer, keys.data() + scratch * keySize);
        const TKept row{scratch, c->CurrentRecordID};
        if (heap.size() < limit) {
            heap.push_back(row);
            std::push_heap(heap.begin(), heap.end(), before);
            scratch = heap.size();
            continue;
        }
        // Most rows come after the last kept one: it is the left of the comparison, so that a text key
        // compared with row after row keeps its decoded form.
        const TKept& last = heap.front();
        const int32_t toLast = key.CompareFullKeys(keys.data() + last.Slot * keySize, keys.data() + row.Slot * keySize);
        if (toLast < 0 || (toLast == 0 && !before(row, last))) continue;
        std::pop_heap(heap.begin(), heap.end(), before);
        scratch = heap.back().Slot;
        heap.back() = row;
        std::push_heap(heap.begin(), heap.end(), before);
    }
    // The rows kept have met the WHERE; showing them again does not ask it a second time.
    c->SetSQLFilter(nullptr);
    std::sort_heap(heap.begin(), heap.end(), before);
    FTopRows.reserve(heap.size());
    for (const TKept& k : heap) FTopRows.push_back(k.Id);
    return true;
}

void TABSAOTable::ShowTopRow() {
    if (FTopRowNo >= FTopRows.size()) return;
    TABSCursor* c = Cursor();
    OpenRowReader();
    c->CurrentRecordID = FTopRows[FTopRowNo];
    c->FirstPosition = c->LastPosition = false;
    ReadRow(TABSGetRecordMode::grmCurrent);
    if (FRowEof) RaiseABSError(10026, "Cannot retrieve record");
}

void TABSAOTable::InternalFirst() {
    FTopRowNo = 0;
    ShowTopRow();
}

void TABSAOTable::InternalNext() {
    ++FTopRowNo;
    ShowTopRow();
}

int64_t TABSAOTable::InternalRecordCount() {
    return FPickedTopRows ? static_cast<int64_t>(FTopRows.size()) : TABSAO::InternalRecordCount();
}

void TABSAOTable::Execute(bool isRootAO) {
    if (PickTopRows()) {
        FIsRootAO = isRootAO;
        return;
    }
    if (!FResultIndexFieldsList.empty()) ApplyResultIndex(!FDistinctApplied);
    if (FDistinctApplied) {
        ApplyDistinctToTable(isRootAO);
        DropOrderBy();
    }
    TABSCursor* c = FResultDataset->Handle();
    if (FFilterExpr) {
        FFilterExpr->AssignCursor(c);
        c->SetSQLFilter(FFilterExpr.get());
    }
    FIsRootAO = isRootAO;
}

bool TABSAOTable::IndexHoldsShownFields(TABSCursor& c) const {
    const TABSIndexDef* index = c.FIndexID == -1 ? nullptr : c.GetIndexDefs().GetIndexDefByObjectId(c.FIndexID);
    // An expression has no field of the table (-1), which no index column is.
    return index && !FResultFieldsOrder.empty() &&
           IndexKeysHoldFields(c, *index, FResultFieldsOrder, [this](int32_t no) {
               const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(no)];
               return l.IsExpression ? -1 : l.FieldNo;
           });
}

void TABSAOTable::ApplyDistinctToTable(bool isRootAO) {
    TABSStringList names = FResultIndexFieldsList, ascDesc = FResultIndexAscDescFieldsList,
                   caseIns = FResultIndexCaseInsFieldsList, distinct;
    SplitUpperCaseNames(FDistinctFields, distinct);
    for (const String& n : distinct)
        if (std::find(names.begin(), names.end(), n) == names.end()) {
            names.push_back(n);
            ascDesc.push_back(u"ASC");
            caseIns.push_back(u"CASE");
        }
    TABSCursor* c = FResultDataset->Handle();
    if (FDistinctRowsUnique) {
        bool created = false;
        FResultDataset->SetIndexName(c->FindOrCreateIndex(names, ascDesc, caseIns, created));
        // The result itself, whose columns are all whole-valued fields of the index it walks: each
        // step takes them from the index entry's key, without reading the record (an edit or delete
        // through the result reads the rest of it first, TABSDataSet::ReadShownRecordWhole).
        if (isRootAO && IndexHoldsShownFields(*c)) c->FKeyFieldsOnly = true;
        return;
    }
    c->ApplyDistinct(names, ascDesc, caseIns);
    FResultDataset->SetIndexName(c->IndexName);
}

bool TABSAOTable::TransferIndexToParentIfNeeded(TABSStringList& fieldNames, TABSStringList& ascDesc,
                                                TABSStringList& caseIns) {
    if (!FResultDataset) RaiseABSError(10513, "Nil pointer occured");
    if (FResultIndexFieldsList.empty() || !FResultDataset->IndexName().empty()) return false;
    TABSStringList names = FResultIndexFieldsList;
    if (FResultDataset->Handle()->IndexExists(names, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList))
        return false;
    fieldNames = std::move(FResultIndexFieldsList);
    ascDesc = std::move(FResultIndexAscDescFieldsList);
    caseIns = std::move(FResultIndexCaseInsFieldsList);
    DropOrderBy();
    return true;
}

// --- the table-expression and TOP operators ---------------------------------------------------------------

TABSAOOverChild::TABSAOOverChild(std::unique_ptr<TABSAO> child, std::unique_ptr<TABSTable> resultDataset,
                                 std::vector<TABSFieldLink>* links)
    : TABSAO(std::move(child), nullptr, u"", u"", std::move(resultDataset)) {
    FIsMaterialized = false;
    if (links) {
        FFieldLinks = std::move(*links);
        return;
    }
    FFieldLinks.reserve(FLeftAO->HasSetResultFields() ? FLeftAO->ResultFieldsOrder().size()
                                                      : static_cast<size_t>(FLeftAO->FieldCount()));
    if (FLeftAO->HasSetResultFields())
        for (int32_t no : FLeftAO->ResultFieldsOrder()) AddFieldLinkFromChild(no, true);
    else
        for (int32_t j = 0; j < FLeftAO->FieldCount(); ++j) AddFieldLinkFromChild(j, true);
}

TABSAOTableExpr::TABSAOTableExpr(std::unique_ptr<TABSAO> child, TABSSpareResultTable&& spare)
    : TABSAOOverChild(std::move(child), std::move(spare.Table)) {
    HoldOfferedResult(std::move(spare));
}

TABSAOTableExpr::TABSAOTableExpr(std::unique_ptr<TABSAO> child, TABSSpareResultTable&& spare, TABSKeptCopyLinks& links)
    : TABSAOOverChild(std::move(child), std::move(spare.Table), &links.Links) {
    for (size_t i = 0; i < FFieldLinks.size(); ++i) {
        TABSFieldLink& l = FFieldLinks[i];
        l.AO = FLeftAO.get();
        l.Dataset = nullptr;
        l.FieldNo = links.ChildLinks[i];
    }
    FChildLinks = std::move(links.ChildLinks);
    FResultFieldsOrder = std::move(links.ResultFieldsOrder);
    FHasSetResultFields = links.HasSetResultFields;
    const bool madeFromLinks = links.MadeSpare; // the spare's table is the result table now
    links.Clear();
    HoldOfferedResult(std::move(spare), madeFromLinks);
}

void TABSKeptCopyLinks::Clear() {
    MadeSpare = false;
    Links.clear();
    ChildLinks.clear();
    ResultFieldsOrder.clear();
    HasSetResultFields = false;
}

bool TABSAOTableExpr::NoteChildLinks() {
    FChildLinks.clear();
    if (FIsMaterialized || FExpressionsExists || FDistinctApplied || !FLeftAO) return false;
    FChildLinks.reserve(FFieldLinks.size());
    for (const TABSFieldLink& l : FFieldLinks) {
        if (l.AO != FLeftAO.get() || l.IsExpression || l.IsHidden || l.Dataset) {
            FChildLinks.clear();
            return false;
        }
        FChildLinks.push_back(l.FieldNo);
    }
    return !FChildLinks.empty();
}

bool TABSAOTableExpr::TakeBackLinks(TABSKeptCopyLinks& into) {
    into.Clear();
    if (FChildLinks.empty() || FChildLinks.size() != FFieldLinks.size() || !FIsMaterialized || FLeftAO ||
        FDistinctApplied || FExpressionsExists || !FResultIndexFieldsList.empty())
        return false;
    for (const TABSFieldLink& l : FFieldLinks)
        if (l.IsHidden || l.IsExpression) return false;
    // The links read the result table now: they go back as links of the child's columns.
    for (size_t i = 0; i < FFieldLinks.size(); ++i) {
        TABSFieldLink& l = FFieldLinks[i];
        l.AO = nullptr;
        l.Dataset = nullptr;
        l.FieldNo = FChildLinks[i];
    }
    into.Links = std::move(FFieldLinks);
    into.ChildLinks = std::move(FChildLinks);
    into.ResultFieldsOrder = std::move(FResultFieldsOrder);
    into.HasSetResultFields = FHasSetResultFields;
    FFieldLinks.clear();
    FChildLinks.clear();
    FResultFieldsOrder.clear();
    return true;
}

void TABSAOTableExpr::SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) {
    TABSAO::SetTopRowCount(firstRowNo, topRowCount);
    if (FTopRowCount >= 0) FLeftAO->SetTopRowCount(-1, TopLimit(FFirstRowNo, FTopRowCount));
}

void TABSAOTableExpr::Execute(bool isRootAO) {
    if (FLeftAO->IsAOTable()) {
        TABSStringList names, ascDesc, caseIns;
        auto* table = static_cast<TABSAOTable*>(FLeftAO.get());
        if (table->TransferIndexToParentIfNeeded(names, ascDesc, caseIns)) {
            FResultIndexFieldsList = std::move(names);
            FResultIndexAscDescFieldsList = std::move(ascDesc);
            FResultIndexCaseInsFieldsList = std::move(caseIns);
            for (String& entry : FResultIndexFieldsList) {
                int32_t own = -1;
                // The entry is a column's own name in the table: the copy orders by its link over that
                // column, whatever name the copy shows it under ("select S as ID, ID as S ... order by 2").
                int32_t column = -1;
                for (int32_t j = 0; j < FLeftAO->FieldCount() && column < 0; ++j)
                    if (SameName(FLeftAO->Link(j).FieldName, entry)) column = j;
                for (int32_t j = 0; j < FieldCount() && column >= 0 && own < 0; ++j) {
                    const TABSFieldLink& l = FFieldLinks[static_cast<size_t>(j)];
                    if (!l.IsExpression && l.AO == FLeftAO.get() && l.FieldNo == column) own = j;
                }
                if (own >= 0) {
                    entry = AsciiUpperCase(FFieldLinks[static_cast<size_t>(own)].FieldName);
                    continue;
                }
                if (FindFieldInFieldLinks(entry, own)) continue;
                int32_t childNo = -1;
                if (!FLeftAO->FindFieldInFieldLinks(entry, childNo)) continue;
                const TABSFieldLink& c = FLeftAO->Link(childNo);
                if (!c.DisplayName.empty() && c.DisplayName != c.FieldName) {
                    entry = AsciiUpperCase(c.DisplayName);
                    if (FindFieldInFieldLinks(entry, own)) continue;
                }
                AddFieldLinkFromChild(childNo, false);
                FFieldLinks.back().IsHidden = false;
                FFieldLinks.back().FieldName = AsciiUpperCase(c.FieldName);
                entry = FFieldLinks.back().FieldName;
            }
        }
    }
    if (TakeOverJoinResult()) {
        FIsRootAO = isRootAO;
        ApplyResultIndex(true);
        return;
    }
    TABSAO::Execute(isRootAO);
}

void TABSAOSQLTopRowCount::SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) {
    TABSAO::SetTopRowCount(firstRowNo, topRowCount);
    FLeftAO->SetTopRowCount(-1, TopLimit(FFirstRowNo, FTopRowCount));
}

} // namespace brimlow
