// The search of a table data for one cursor: every restriction of the cursor (filters, range,
// distinct) and of the caller (a search expression, a key condition) becomes an index scan condition;
// the conditions are simplified (ABSConditionMerge.h), a scan is chosen by cost (ABSScanPlan.h) and run.
// Navigation under a restricted view, filling the record bitmap, Locate and FindKey all run through it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSConditionMerge.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSIndexManager.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSScanPlan.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStoredRecordTest.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

bool StandsOnRecord(const TABSStorageCursor& cursor) { return !cursor.FirstPosition && !cursor.LastPosition; }

[[noreturn]] void ABSRaiseDamagedIndex(int32_t indexID, TABSPageItemID recordID) {
    RaiseABSError(kDamagedFileError,
                  "The database file is damaged: an entry of index %d names record %d:%d, whose key lies outside the "
                  "range searched. Nothing was written; the database needs repair",
                  indexID, recordID.PageNo, int32_t(recordID.PageItemNo));
}

// A filter that offers no index conditions: it only answers for records.
class TABSPlainScanExpression : public TABSIndexScanExpression {
public:
    explicit TABSPlainScanExpression(TABSBaseExpression& expression) : FExpression(expression) {}
    TABSVariant* GetValue(bool trueFalseNullLogic) override { return FExpression.GetValue(trueFalseNullLogic); }
    bool GetResult() override { return FExpression.GetResult(); }
    void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override {
        FExpression.AssignCursorBuffer(buffer, applyToParentQueryFields);
    }
    bool IsEmpty() const override { return FExpression.IsEmpty(); }
    void CreateIndexScanConditions(const TABSIndexDefs*, TABSScanSearchConditionArray&, int32_t) override {}
    bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition&, const TABSIndexDef&) override { return false; }
    void RemoveExtractedNodes(TABSScanSearchConditionArray&, int32_t, int32_t) override {}
    void AddNode(TABSExprNode*) override {}

private:
    TABSBaseExpression& FExpression;
};

} // namespace

// One run of the search for one cursor: its conditions, the chosen scan and the record buffer every
// candidate is read into.
class TABSRecordScan {
public:
    TABSRecordScan(TABSTableData& table, TABSStorageCursor& cursor, bool goForward)
        : FTable(table), FCursor(cursor), FSessionID(cursor.Session ? cursor.Session->SessionID : kSystemSessionID),
          FGoForward(goForward), FBufferSize(std::max(table.RecordManager()->RecordBufferSize(), 1)) {}

    TABSScanSearchConditionArray Conditions;
    int32_t S = -1, E = -1;
    // The conditions compiled for a walk of stored records, once tried (kept with a kept plan).
    std::shared_ptr<TABSStoredRecordTest> StoredTest;
    bool StoredTestTried = false;
    // The search goes on with the plan the step before it kept: a walk of many steps.
    bool ContinuesWalk = false;
    // The index range scan's state after the record it found last (see TABSKeptScanPlan).
    TABSOwnedSearchInfo Search;
    TABSPageItemID SearchAt{};
    int32_t SearchIndexID = -1;
    bool SearchAtFirst = false;
    // FieldsConditionsRead's answer, once asked (ConditionFieldsKnown: 1 listed, 2 not known).
    std::vector<int32_t> ConditionFieldNos;
    uint8_t ConditionFieldsKnown = 0;

    // The caller's and the cursor's restrictions as conditions, in the search's order.
    void Collect(TABSBaseExpression* searchExpression, const TABSScanSearchCondition* keyCondition) {
        if (keyCondition) {
            if (keyCondition->IndexID == -1)
                RaiseABSError(20258,
                              "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
            Conditions.AddCondition(*keyCondition);
        }
        for (TABSBaseExpression* e : {searchExpression, FCursor.FFilterExpression.get(), FCursor.FSQLFilterExpression})
            if (e) Conditions.AddExpression(AsScanExpression(*e));
        if (FCursor.IsRangeApplied() && FCursor.IsIndexApplied()) {
            if (FCursor.FRangeStartBuffer)
                AddKey(FCursor.FRangeStartExclusive ? TABSSearchCondition::scGreater : TABSSearchCondition::scGreaterEqual,
                       FCursor.FRangeStartBuffer, FCursor.FKeyBufferSize, FCursor.FRangeStartKeyFieldCount);
            if (FCursor.FRangeEndBuffer)
                AddKey(FCursor.FRangeEndExclusive ? TABSSearchCondition::scLower : TABSSearchCondition::scLowerEqual,
                       FCursor.FRangeEndBuffer, FCursor.FKeyBufferSize, FCursor.FRangeEndKeyFieldCount);
        }
        if (FCursor.IsDistinctApplied() && FCursor.IsIndexApplied() && FCursor.FDistinctRecordBuffer &&
            StandsOnRecord(FCursor))
            AddKey(FGoForward ? TABSSearchCondition::scGreater : TABSSearchCondition::scLower,
                   FCursor.FDistinctRecordBuffer, FCursor.FRecordBufferSize, FCursor.FDistinctFieldCount);
    }

    TABSKeyBufferCompare Compare() {
        return {[](void* table, int32_t indexID, const uint8_t* k1, const uint8_t* k2, int32_t count) {
                    TABSIndex& index = static_cast<TABSTableData*>(table)->IndexManager()->OpenIndex(indexID);
                    return index.CompareRecordBuffersByIndex(k1, k2, count);
                },
                &FTable};
    }

    TABSScanPlanInputs PlanInputs() {
        TABSScanPlanInputs in;
        TABSBaseRecordManager& records = *FTable.RecordManager();
        TABSBaseIndexManager& indexes = *FTable.IndexManager();
        in.CursorIndexID = FCursor.FIndexID;
        in.RecordCount = records.RecordCount();
        in.RecordsAfterCurrent =
            StandsOnRecord(FCursor) ? records.RecordCount() - records.GetApproximateRecNo(FSessionID, FCursor.CurrentRecordID)
                                    : records.RecordCount();
        in.PageDataSize = FTable.PageManager() ? FTable.PageManager()->PageDataSize() : 1;
        in.DiskRecordFieldDefs = &FTable.FieldManager()->FieldDefs();
        in.FilterRecordSet = static_cast<bool>(FCursor.FilterRecord);
        in.IsSingleRecordIndex = [this, &indexes](int32_t indexID) {
            const TABSIndexDef* def = indexes.IndexDefs().GetIndexDefByObjectId(indexID);
            return def != nullptr && ABSIsSingleRecordIndex(*def, FTable.FieldManager()->FieldDefs());
        };
        in.IndexEntrySize = [&indexes](int32_t indexID) { return indexes.OpenIndex(indexID).GetEntrySize(); };
        in.ApproxRangeRecordCount = [this](const TABSScanSearchCondition& c1, const TABSScanSearchCondition* c2) {
            return FTable.IndexManager()->OpenIndex(c1.IndexID).GetApproxRangeRecordCount(
                FSessionID, FTable.RecordManager()->RecordCount(), c1, c2);
        };
        in.CompareConditions = [&indexes](const TABSScanSearchCondition& c1, const TABSScanSearchCondition& c2) {
            return indexes.OpenIndex(c1.IndexID).CompareConditions(c1, c2);
        };
        return in;
    }

    // Takes the key condition the only expression of the search kept from an earlier plan, with the
    // expression's value now written into its key, as the chosen scan (TABSKeptKeyCondition); false
    // when there is none, the table's definitions have changed since, or the expression finds it
    // does not hold for its value now (a plan is then made).
    bool TakeKeptKeyCondition() {
        if (Conditions.Count() != 1) return false;
        TABSIndexScanExpression* e = Conditions.Item(0).Expression;
        std::shared_ptr<TABSKeptKeyCondition>* slot = e ? e->KeptKeyConditionSlot() : nullptr;
        if (!slot || !*slot) return false;
        TABSKeptKeyCondition& kept = **slot;
        const TABSBaseIndexManager& indexes = *FTable.IndexManager();
        if (kept.Lent || !kept.Condition || kept.IndexDefsVersion != indexes.DefinitionsVersion() ||
            kept.FieldDefsVersion != FTable.FieldManager()->DefinitionsVersion() ||
            !e->RekeyKeptCondition(kept, indexes.IndexDefs(), indexes.DefinitionsVersion(), FSessionID))
            return false;
        Conditions.TakeKeptCondition(*slot);
        S = 0;
        E = -1;
        return true;
    }

    // After a plan of the conditions of one expression alone (collected: the items before the
    // expression offered its conditions; created: the conditions it offered): when it offered one
    // key condition and the plan took it directly, an = on a single-record index, whatever its value
    // would have led to the same plan, and the expression keeps the condition for its next searches.
    void KeepKeyCondition(int32_t collected, int32_t created) {
        if (collected != 1 || created != 1 || Conditions.Count() != 2 || S != 0 || E != -1) return;
        const TABSScanSearchCondition& c = Conditions.Item(0);
        TABSIndexScanExpression* e = Conditions.Item(1).Expression;
        if (!e || c.Expression || !c.CreatedFromExpression || c.Condition != TABSSearchCondition::scEqual ||
            c.KeyFieldCount != 1 || c.PartialCompare || c.ExternalKeyRecordBuffer() ||
            c.ParentExpressions.size() != 1 || c.ParentExpressions[0] != e)
            return;
        const TABSBaseIndexManager& indexes = *FTable.IndexManager();
        const TABSIndexDef* def = indexes.IndexDefs().GetIndexDefByObjectId(c.IndexID);
        if (!def || !ABSIsSingleRecordIndex(*def, FTable.FieldManager()->FieldDefs())) return;
        std::shared_ptr<TABSKeptKeyCondition>* slot = e->KeptKeyConditionSlot();
        if (!slot) return;
        if (!*slot) *slot = std::make_shared<TABSKeptKeyCondition>();
        if ((*slot)->Lent) return; // another search holds the one kept before
        (*slot)->IndexDefsVersion = indexes.DefinitionsVersion();
        (*slot)->FieldDefsVersion = FTable.FieldManager()->DefinitionsVersion();
        Conditions.KeepConditionIn(0, *slot);
    }

    // For a walk of the view in one index range: collects the cursor's restrictions and chooses the
    // range a search from the first record would walk, taking its conditions out of the expressions
    // (ReturnChosenRange puts them back) and binding the rest. 1 when a range is chosen, 0 when no
    // record can pass, -1 when no index range serves the view.
    int32_t ChooseRange() {
        Collect(nullptr, nullptr);
        Conditions.CreateIndexScanConditionsFromExpressions(&FTable.IndexManager()->IndexDefs(), FSessionID);
        if (!ABSSimplifyScanConditions(Conditions, Compare())) return 0;
        const TABSScanChoice choice = ABSChooseScan(Conditions, PlanInputs(), true);
        if (choice.ScanConditionNo < 0) return -1;
        S = choice.ScanConditionNo;
        E = choice.ScanEndConditionNo;
        if (S >= Conditions.Count()) RaiseABSError(10382, "Invalid condition number = %d, count = %d", S, Conditions.Count());
        Conditions.RemoveUnusedConditionsCreatedFromExpressions(S, E);
        Conditions.ExtractChosenConditionsFromExpressions(S, E);
        FRangeTaken = true;
        BindExpressions();
        return 1;
    }
    void ReturnChosenRange() {
        if (!FRangeTaken) return;
        FRangeTaken = false;
        Conditions.ReturnExtractedConditionsToExpressions(S, E);
    }

    // The fields of the scan buffer that deciding Passes reads, when that is known: every condition
    // but the chosen ones is an expression that names its fields, and there is no record filter
    // (it sees the whole record).
    bool FieldsConditionsRead(std::vector<int32_t>& fieldNos) {
        if (FCursor.FilterRecord) return false;
        for (int32_t i = 0; i < Conditions.Count(); ++i) {
            if (i == S || i == E) continue;
            const TABSScanSearchCondition& c = Conditions.Item(i);
            if (!c.Expression || !c.Expression->GetBoundFieldsRead(fieldNos)) return false;
        }
        std::sort(fieldNos.begin(), fieldNos.end());
        fieldNos.erase(std::unique(fieldNos.begin(), fieldNos.end()), fieldNos.end());
        return true;
    }

    // The conditions a walk tests (all but the chosen ones) as one test on stored records, when each
    // of them is an expression that can be put so and no record filter looks at the record; false
    // otherwise (test is then of no use).
    bool CompileStoredTest(TABSStoredRecordTest& test, const TABSFieldDefs& fieldDefs) {
        if (FCursor.FilterRecord) return false;
        for (int32_t i = 0; i < Conditions.Count(); ++i) {
            if (i == S || i == E) continue;
            TABSIndexScanExpression* e = Conditions.Item(i).Expression;
            if (!e) return false; // a key condition compares by the index's rules
            if (e->IsEmpty()) continue;
            if (!e->CompileStoredRecordTest(Buffer(), test)) return false;
        }
        return test.Bind(fieldDefs);
    }

    // Every expression condition reads the scan's record buffer.
    void BindExpressions() {
        for (int32_t i = 0; i < Conditions.Count(); ++i)
            if (TABSIndexScanExpression* e = Conditions.Item(i).Expression) e->AssignCursorBuffer(Buffer(), false);
    }

    // Whether the record in the scan buffer has a key in the index range the scan walked (conditions S
    // and E). A record that an entry of the range names but whose own key lies outside it was reached
    // through a damaged index: it is not the record the entry stands for.
    bool InScannedRange(const uint8_t* record = nullptr) {
        for (const int32_t i : {S, E}) {
            if (i < 0) continue;
            const TABSScanSearchCondition& c = Conditions.Item(i);
            if (c.PartialCompare || !c.KeyRecordBuffer()) continue; // a prefix is not compared whole
            const int32_t order = Compare()(c.IndexID, record ? record : Buffer(), c.KeyRecordBuffer(), c.KeyFieldCount);
            if (!ABSConditionHolds(c.Condition, order)) return false;
        }
        return true;
    }

    // Raises the damaged-file error unless the record (default: the scan buffer's) is InScannedRange.
    void CheckInScannedRange(TABSPageItemID recordID, const uint8_t* record = nullptr) {
        if (!InScannedRange(record)) ABSRaiseDamagedIndex(Conditions.Item(S).IndexID, recordID);
    }

    // Reads a record into the scan buffer; false when it does not exist.
    bool Read(TABSPageItemID recordID) {
        TABSNavigationInfo read;
        read.RecordID = recordID;
        read.RecordBuffer = Buffer();
        FTable.RecordManager()->GetRecordBuffer(FSessionID, read);
        return read.GetRecordResult == TABSGetRecordResult::grrOK && read.RecordID == recordID;
    }

    // The record in the scan buffer meets every condition the scan does not cover, then the cursor's
    // record filter, which sees a copy in a record buffer of the cursor with the record id at the
    // cursor's bookmark offset.
    bool Passes(TABSPageItemID recordID) {
        if (!ABSRecordMeetsConditions(Conditions, S, E, Buffer(), Compare())) return false;
        if (!FCursor.FilterRecord) return true;
        const int32_t recordSize = FTable.RecordManager()->RecordBufferSize();
        const int32_t size = FCursor.FRecordBufferSize;
        const int32_t at = FCursor.FBookmarkOffset;
        if (size < recordSize || at < 0 || int64_t(at) + kPageItemIDSize > size)
            RaiseABSError(20305, "Record id offset %d does not fit in a record buffer of %d bytes", at, size);
        uint8_t* copy = FCursor.AllocateRecordBuffer();
        ScopeGuard freeCopy([&] {
            FTable.ClearBlobsCacheInRecordBuffer(copy);
            FCursor.FreeRecordBuffer(copy);
        });
        std::memcpy(copy, Buffer(), static_cast<size_t>(recordSize));
        StorePageItemID(std::span<uint8_t>(copy, static_cast<size_t>(size)), static_cast<size_t>(at), recordID);
        return FCursor.FilterRecord(copy, FCursor.Dataset);
    }

    // The record buffer, made on first use unless a kept one of the same size was taken.
    uint8_t* Buffer() {
        if (!FBuffer) FBuffer = ABSAllocBuffer(FBufferSize);
        return FBuffer.get();
    }
    void TakeBuffer(ABSMemPtr& buffer, int32_t size) {
        if (!FBuffer && buffer && size == FBufferSize) FBuffer = std::move(buffer);
    }
    ABSMemPtr GiveBuffer(int32_t& size) {
        size = FBufferSize;
        return std::move(FBuffer);
    }
    // The fields deciding Passes reads, as FieldsConditionsRead lists them (asked once); nullptr when
    // that is not known.
    const std::vector<int32_t>* ConditionFields() {
        if (ConditionFieldsKnown == 0) ConditionFieldsKnown = FieldsConditionsRead(ConditionFieldNos) ? 1 : 2;
        return ConditionFieldsKnown == 1 ? &ConditionFieldNos : nullptr;
    }
    int32_t SessionID() const { return FSessionID; }
    // Whether a filter without index conditions is wrapped for this scan alone.
    bool WrapsPlainFilters() const { return !FPlain.empty(); }

private:
    TABSIndexScanExpression* AsScanExpression(TABSBaseExpression& e) {
        if (TABSIndexScanExpression* scan = e.AsIndexScanExpression()) return scan;
        FPlain.push_back(std::make_unique<TABSPlainScanExpression>(e));
        return FPlain.back().get();
    }

    void AddKey(TABSSearchCondition condition, uint8_t* key, int32_t keySize, int32_t keyFieldCount) {
        TABSScanSearchCondition c(true);
        c.Condition = condition;
        c.IndexID = FCursor.FIndexID;
        c.KeyFieldCount = keyFieldCount;
        c.SetKeyRecordBuffer(key, keySize);
        Conditions.AddCondition(c);
    }

    TABSTableData& FTable;
    TABSStorageCursor& FCursor;
    int32_t FSessionID;
    bool FGoForward;
    bool FRangeTaken = false; // ChooseRange took the chosen conditions out of the expressions
    int32_t FBufferSize;
    ABSMemPtr FBuffer;
    std::vector<std::unique_ptr<TABSPlainScanExpression>> FPlain;
};

namespace {

// The passing record nearest to the current one in some order.
struct TABSNearest {
    bool Found = false;
    TABSPageItemID RecordID{};
    TABSKeyPath Position; // in the cursor's index when the order is that index's
};

[[noreturn]] void RaisePositionError(int32_t code, int32_t indexID, TABSPageItemID id) {
    RaiseABSError(code, "Cannot find record position in index %d, RecordID = %d %d", indexID, id.PageNo,
                  int32_t(id.PageItemNo));
}

} // namespace

void TABSSearchInfoDelete::operator()(TABSIndexSearchInfo* info) const noexcept { delete info; }

namespace {

// The table's indexes as one number: their count and object ids.
uint64_t KeptPlanIndexesKey(const TABSIndexDefs& defs) {
    const int32_t count = defs.Count();
    uint64_t key = static_cast<uint64_t>(count);
    for (int32_t i = 0; i < count; ++i)
        key = key * 1000003u + static_cast<uint32_t>(defs.GetIndexDef(i)->ObjectID);
    return key;
}

// Whether a filter lets a plan be kept: none, or an expression whose conditions stay (its version).
bool KeptPlanVersion(TABSBaseExpression* filter, uint64_t& version) {
    version = 0;
    if (!filter) return true;
    const TABSIndexScanExpression* scan = filter->AsIndexScanExpression();
    version = scan ? scan->ScanConditionsVersion() : 0;
    return version != 0;
}

// Whether a step of RunScan goes on from the search its plan kept (a step of a walk from the record
// the step before found, in the search's direction) instead of searching the index: in the cursor's
// own order, or in physical order from the first record of an equality on a one-column index.
bool ResumesKeptSearch(const TABSRecordScan& scan, const TABSStorageCursor& cursor, const TABSScanSearchCondition& s,
                       TABSIndex& index, bool goForward, bool restart, bool fillBitmap) {
    if (restart || fillBitmap || !scan.ContinuesWalk || !scan.Search || !scan.Search->Started ||
        scan.SearchIndexID != s.IndexID || !(scan.SearchAt == cursor.CurrentRecordID) || !StandsOnRecord(cursor))
        return false;
    if (s.IndexID == cursor.FIndexID) return true;
    return cursor.FIndexID == -1 && goForward && scan.Search->Forward && s.Condition == TABSSearchCondition::scEqual &&
           index.IndexDef()->ColumnCount() == 1 && !s.PartialCompare;
}

// What a kept plan was made from (TABSKeptScanPlan's fields of the same names).
struct TABSKeptPlanInputs {
    uint8_t Direction = 0;
    int32_t TableState = 0;
    int32_t CursorIndexID = -1;
    const void* Filter = nullptr;
    const void* SQLFilter = nullptr;
    uint64_t FilterVersion = 0;
    uint64_t SQLFilterVersion = 0;
    bool FilterRecordSet = false;
    uint64_t IndexesKey = 0;
};

bool SameKeptPlanInputs(const TABSKeptScanPlan& a, const TABSKeptPlanInputs& b) {
    return a.Direction == b.Direction && a.TableState == b.TableState && a.CursorIndexID == b.CursorIndexID &&
           a.Filter == b.Filter && a.SQLFilter == b.SQLFilter && a.FilterVersion == b.FilterVersion &&
           a.SQLFilterVersion == b.SQLFilterVersion && a.FilterRecordSet == b.FilterRecordSet &&
           a.IndexesKey == b.IndexesKey;
}

} // namespace

bool TABSTableData::ScanForRecord(TABSStorageCursor* cursor, TABSBaseExpression* searchExpression, bool fillBitmap,
                                  TABSRecordBitmap* bitmap, TABSPageItemID* foundRecordID, bool goForward,
                                  bool restart, const TABSScanSearchCondition* keyCondition) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    if (!FIndexManager) RaiseABSError(10380, "Nil pointer occured");
    if (FRecordManager->RecordCount() == 0) return false;
    if (bitmap && (fillBitmap || bitmap->Outdated())) bitmap->InitRecordBitmap(cursor->IsIndexApplied());
    if (bitmap && bitmap->Active()) {
        TABSPageItemID found{};
        if (!FindInActiveBitmap(*cursor, *bitmap, goForward, restart, found)) return false;
        if (foundRecordID) *foundRecordID = found;
        return true;
    }

    TABSRecordScan scan(*this, *cursor, goForward);
    const uint8_t direction = goForward ? 1 : 2;
    const int32_t state = GetRecordsTableState();
    // A search of the cursor's own view (no caller's condition, range or distinct) plans the same
    // scan as the search before it while nothing the plan was made from has changed: the kept plan
    // is used again, and a new one is kept.
    const bool ownView = !fillBitmap && !searchExpression && !keyCondition && !cursor->IsRangeApplied() &&
                         !cursor->IsDistinctApplied();
    TABSKeptPlanInputs key;
    bool keepable = false;
    if (ownView) {
        key.Direction = direction;
        key.TableState = state;
        key.CursorIndexID = cursor->FIndexID;
        key.Filter = cursor->FFilterExpression.get();
        key.SQLFilter = cursor->FSQLFilterExpression;
        key.FilterRecordSet = static_cast<bool>(cursor->FilterRecord);
        key.IndexesKey = KeptPlanIndexesKey(FIndexManager->IndexDefs());
        keepable = KeptPlanVersion(cursor->FFilterExpression.get(), key.FilterVersion) &&
                   KeptPlanVersion(cursor->FSQLFilterExpression, key.SQLFilterVersion);
    }
    std::unique_ptr<TABSKeptScanPlan>& kept = cursor->FKeptScanPlan;
    std::unique_ptr<TABSKeptScanPlan> spare; // the taken plan's object, to keep the next one in
    if (keepable && kept && SameKeptPlanInputs(*kept, key)) {
        scan.Conditions = std::move(kept->Conditions);
        scan.S = kept->S;
        scan.E = kept->E;
        scan.StoredTest = std::move(kept->StoredTest);
        scan.StoredTestTried = kept->StoredTestTried;
        scan.ContinuesWalk = true;
        scan.Search = std::move(kept->Search);
        scan.SearchAt = kept->SearchAt;
        scan.SearchIndexID = kept->SearchIndexID;
        scan.SearchAtFirst = kept->SearchAtFirst;
        scan.ConditionFieldNos = std::move(kept->ConditionFieldNos);
        scan.ConditionFieldsKnown = kept->ConditionFieldsKnown;
        scan.TakeBuffer(kept->Buffer, kept->BufferSize);
        spare = std::move(kept);
    } else {
        kept.reset();
        scan.Collect(searchExpression, keyCondition);
        bool planned = false;
        int32_t collected = 0, created = 0;
        // The next step of a walk of the cursor's own view goes on as the step before it chose:
        // while the table is unchanged, a walk that found no index range worth scanning still
        // finds none.
        const bool plainStep = ownView && !restart;
        if (plainStep && cursor->FWholeTableWalk == direction && cursor->FWholeTableWalkState == state) {
            scan.S = -1;
            scan.E = -1;
            keepable = false;
        } else if (!scan.TakeKeptKeyCondition()) {
            planned = true;
            collected = scan.Conditions.Count();
            scan.Conditions.CreateIndexScanConditionsFromExpressions(&FIndexManager->IndexDefs(), scan.SessionID());
            created = scan.Conditions.Count() - collected;
            if (!ABSSimplifyScanConditions(scan.Conditions, scan.Compare())) return false;
            const TABSScanChoice choice = ABSChooseScan(scan.Conditions, scan.PlanInputs(), goForward);
            scan.S = choice.ScanConditionNo;
            scan.E = choice.ScanEndConditionNo;
        }
        if (scan.S >= scan.Conditions.Count())
            RaiseABSError(10382, "Invalid condition number = %d, count = %d", scan.S, scan.Conditions.Count());
        scan.Conditions.RemoveUnusedConditionsCreatedFromExpressions(scan.S, scan.E);
        if (planned) scan.KeepKeyCondition(collected, created);
        keepable = keepable && !scan.WrapsPlainFilters();
    }
    cursor->FWholeTableWalk = ownView && scan.S < 0 ? direction : 0;
    cursor->FWholeTableWalkState = state;
    TABSPageItemID found{};
    bool isFound = false;
    // Steps the search the kept plan holds answers without a scan (the plan is kept only while the
    // table's records are as they were):
    // - a restart while the search still stands on the first record the restart before found, and the
    //   index range alone decides (no other condition, no record filter): a descent finds it again.
    //   The bitmap stays as that restart left it (not active: it showed that record alone);
    // - the step after the entry that ends the search's range, where RunScan would go on from the
    //   kept search: no entry of the range follows.
    bool answered = false;
    if (scan.ContinuesWalk && scan.Search && scan.Search->Started && !fillBitmap && scan.S >= 0) {
        const TABSScanSearchCondition& s = scan.Conditions.Item(scan.S);
        if (restart) {
            answered = scan.SearchAtFirst && scan.Search->Forward == goForward && scan.SearchIndexID == s.IndexID &&
                       !(bitmap && bitmap->Active());
            if (answered) {
                found = scan.SearchAt;
                isFound = true;
            }
        } else {
            const TABSIndexSearchInfo& search = *scan.Search;
            answered = search.EndPosition && search.CurrentPosition.Compare(*search.EndPosition) == 0 &&
                       ResumesKeptSearch(scan, *cursor, s, FIndexManager->OpenIndex(s.IndexID), goForward, restart,
                                         fillBitmap);
        }
    }
    if (!answered) {
        scan.Conditions.ExtractChosenConditionsFromExpressions(scan.S, scan.E);
        ScopeGuard giveBack([&scan] { scan.Conditions.ReturnExtractedConditionsToExpressions(scan.S, scan.E); });
        scan.BindExpressions();
        isFound = RunScan(*cursor, scan, fillBitmap, bitmap, goForward, restart, found);
        // The record an index range led to is checked against the range before anyone reads or
        // changes it as the record searched for.
        if (isFound && !fillBitmap && scan.S >= 0 && scan.Read(found)) scan.CheckInScannedRange(found);
    }
    if (keepable) {
        // A new plan of these inputs, in the taken plan's object when there is one (every field set).
        kept = spare ? std::move(spare) : std::make_unique<TABSKeptScanPlan>();
        kept->Direction = key.Direction;
        kept->TableState = key.TableState;
        kept->CursorIndexID = key.CursorIndexID;
        kept->Filter = key.Filter;
        kept->SQLFilter = key.SQLFilter;
        kept->FilterVersion = key.FilterVersion;
        kept->SQLFilterVersion = key.SQLFilterVersion;
        kept->FilterRecordSet = key.FilterRecordSet;
        kept->IndexesKey = key.IndexesKey;
        kept->Conditions = std::move(scan.Conditions);
        kept->S = scan.S;
        kept->E = scan.E;
        kept->StoredTest = std::move(scan.StoredTest);
        kept->StoredTestTried = scan.StoredTestTried;
        kept->ConditionFieldNos = std::move(scan.ConditionFieldNos);
        kept->ConditionFieldsKnown = scan.ConditionFieldsKnown;
        kept->Buffer = scan.GiveBuffer(kept->BufferSize);
        if (isFound && !fillBitmap) {
            kept->Search = std::move(scan.Search);
            kept->SearchAt = scan.SearchAt;
            kept->SearchIndexID = scan.SearchIndexID;
            kept->SearchAtFirst = scan.SearchAtFirst;
        } else {
            kept->Search.reset();
            kept->SearchAt = TABSPageItemID{};
            kept->SearchIndexID = -1;
            kept->SearchAtFirst = false;
        }
    }
    // A search the plan does not keep goes back to its index for the next one.
    if (scan.Search) {
        if (TABSIndex* index = FIndexManager->FindOpenIndex(scan.SearchIndexID)) {
            std::unique_ptr<TABSIndexSearchInfo> search(scan.Search.release());
            index->FreeSearchInfo(search);
        }
    }
    if (fillBitmap && bitmap) bitmap->SetActive(true);
    if (restart && bitmap && bitmap->Active() && cursor->IsDistinctApplied() && cursor->IsIndexApplied())
        FIndexManager->OpenIndex(cursor->FIndexID)
            .ApplyDistinctToRecordBitmap(scan.SessionID(), bitmap, cursor->FDistinctFieldCount);
    if (fillBitmap) return false;
    if (isFound && foundRecordID) *foundRecordID = found;
    return isFound;
}

bool TABSTableData::RunScan(TABSStorageCursor& cursor, TABSRecordScan& scan, bool fillBitmap, TABSRecordBitmap* bitmap,
                            bool goForward, bool restart, TABSPageItemID& found) {
    if (scan.S < 0) return RunFullScan(cursor, scan, fillBitmap, bitmap, goForward, restart, found);
    const int32_t sessionID = scan.SessionID();
    const TABSScanSearchCondition& s = scan.Conditions.Item(scan.S);
    const TABSScanSearchCondition* e = scan.E >= 0 ? &scan.Conditions.Item(scan.E) : nullptr;
    TABSIndex& index = FIndexManager->OpenIndex(s.IndexID);
    const bool otherConditions =
        ABSOtherConditionsExist(scan.Conditions, scan.S, scan.E, static_cast<bool>(cursor.FilterRecord));
    // The state of a scan that does not go on from the kept one (made by the branch that needs it).
    std::unique_ptr<TABSIndexSearchInfo> info;
    ScopeGuard freeInfo([&] {
        if (info) index.FreeSearchInfo(info);
    });
    const auto passes = [&](TABSPageItemID id) {
        ++ScanRecordsRead;
        return !otherConditions || (scan.Read(id) && scan.Passes(id));
    };
    if (s.IndexID == cursor.FIndexID) {
        // In the cursor's own order the first passing entry of the range is the answer.
        TABSPageItemID id = cursor.CurrentRecordID;
        // A walk's step from the record its step before found goes on from the index entry found
        // then: the kept plan holds while the table is unchanged, and the cursor still stands there.
        const bool resume = ResumesKeptSearch(scan, cursor, s, index, goForward, restart, fillBitmap);
        if (!resume) info = index.CreateSearchInfo();
        TABSIndexSearchInfo* search = resume ? scan.Search.get() : info.get();
        if (!resume && !restart && !scan.Read(id)) return false;
        bool first = true;
        while (index.FindRecord(sessionID, first && restart, goForward, &s, e, scan.Buffer(), id, search)) {
            first = false;
            if (!passes(id)) continue;
            if (bitmap) bitmap->ShowRecord(cursor.FIndexID, search->CurrentPosition);
            if (!fillBitmap) {
                found = id;
                if (!resume) scan.Search.reset(info.release());
                scan.SearchAt = id;
                scan.SearchIndexID = s.IndexID;
                scan.SearchAtFirst = restart && !otherConditions;
                return true;
            }
            if (bitmap && !otherConditions) {
                // The rest of the range is shown by position alone: no record or record ID is read.
                const int32_t indexID = cursor.FIndexID;
                index.VisitRange(sessionID, *search, INT32_MAX, false, [&](const TABSKeyPath& at, TABSPageItemID) {
                    ++ScanRecordsRead;
                    bitmap->ShowRecord(indexID, at);
                });
                break;
            }
        }
        return false;
    }

    // Another order: the range is scanned and the passing record nearest to the current one wins.
    const bool physical = cursor.FIndexID == -1;
    const bool singleKey = s.Condition == TABSSearchCondition::scEqual && index.IndexDef()->ColumnCount() == 1;
    if (restart && bitmap) bitmap->InitRecordBitmap(!physical);
    TABSIndex* cursorIndex = physical ? nullptr : &FIndexManager->OpenIndex(cursor.FIndexID);
    TABSKeyPath current;
    bool searchFromCurrent = false;
    if (!restart && !physical) {
        TABSNavigationInfo read;
        read.RecordID = cursor.CurrentRecordID;
        read.RecordBuffer = scan.Buffer();
        FRecordManager->GetRecordBuffer(sessionID, read);
        if (read.GetRecordResult != TABSGetRecordResult::grrOK) RaisePositionError(10387, cursor.FIndexID, cursor.CurrentRecordID);
        if (!(read.RecordID == cursor.CurrentRecordID)) RaisePositionError(10415, cursor.FIndexID, cursor.CurrentRecordID);
        TABSPageItemID located = cursor.CurrentRecordID;
        if (!cursorIndex->GetIndexPosition(sessionID, located, scan.Buffer(), current))
            RaisePositionError(10386, cursor.FIndexID, cursor.CurrentRecordID);
        if (!(located == cursor.CurrentRecordID)) RaisePositionError(10414, cursor.FIndexID, cursor.CurrentRecordID);
    }
    const bool takeFirst = physical && singleKey && !s.PartialCompare && (restart || goForward);
    // A forward step of a walk from the record the step before took first of the = range goes on from
    // that record's index entry, kept with the plan (the table is unchanged): no descent, and for a
    // unique key the entry after it ends the range at once.
    const bool resume = takeFirst && ResumesKeptSearch(scan, cursor, s, index, goForward, restart, fillBitmap);
    if (!resume) info = index.CreateSearchInfo();
    TABSIndexSearchInfo* search = resume ? scan.Search.get() : info.get();
    if (resume) {
        searchFromCurrent = true;
    } else if (!restart && physical && singleKey) {
        // Continuing inside the = range from the current record; a record outside it starts the range anew.
        searchFromCurrent = scan.Read(cursor.CurrentRecordID) &&
                            index.CompareRecordBuffersByIndex(scan.Buffer(), s.KeyRecordBuffer(), s.KeyFieldCount) == 0;
    }
    const auto positionOrder = [&](const TABSKeyPath& a, const TABSKeyPath& b) {
        return cursorIndex->CompareRecordPositionsInIndex(&a, &b);
    };
    TABSNearest best;
    if (physical && restart && bitmap && !otherConditions && !takeFirst) {
        // The view is the range itself: its entries' record ids are shown a block at a time (no record
        // is read), and the walk starts at the first (last) of them in physical order.
        TABSPageItemID at{};
        if (!index.FindRecord(sessionID, true, goForward, &s, e, scan.Buffer(), at, info.get())) {
            if (!fillBitmap) bitmap->SetActive(true);
            return false;
        }
        std::vector<TABSPageItemID> block{at};
        // Every entry names one record: more entries than records is a damaged index.
        int64_t left = FRecordManager->RecordCount();
        while (!block.empty()) {
            left -= static_cast<int64_t>(block.size());
            if (left < 0) RaiseABSError(10026, "Cannot retrieve record");
            ScanRecordsRead += static_cast<int64_t>(block.size());
            bitmap->ShowRecords(block);
            for (const TABSPageItemID& recordID : block) {
                const int32_t toBest = best.Found ? FRecordManager->CompareRecordID(recordID, best.RecordID) : 0;
                if (!best.Found || (goForward ? toBest < 0 : toBest > 0)) {
                    best.Found = true;
                    best.RecordID = recordID;
                }
            }
            block.clear();
            index.VisitRange(sessionID, *info, 256, true,
                             [&](const TABSKeyPath&, TABSPageItemID entry) { block.push_back(entry); });
        }
        if (!fillBitmap) bitmap->SetActive(true);
        found = best.RecordID;
        return true;
    }
    TABSPageItemID id = cursor.CurrentRecordID;
    bool first = true;
    // In physical order the whole range is read (to fill the bitmap or to find the nearest record)
    // unless its first record is taken: after the first entry the record IDs come from the index a
    // block at a time.
    const bool inBlocks = physical && (fillBitmap || !takeFirst);
    std::vector<TABSPageItemID> block;
    size_t blockAt = 0;
    const auto nextID = [&] {
        if (first || !inBlocks) return index.FindRecord(sessionID, first && !searchFromCurrent, goForward, &s, e,
                                                        scan.Buffer(), id, search);
        if (blockAt == block.size()) {
            block.clear();
            blockAt = 0;
            index.VisitRange(sessionID, *info, 256, true,
                             [&](const TABSKeyPath&, TABSPageItemID entry) { block.push_back(entry); });
            if (block.empty()) return false;
        }
        id = block[blockAt++];
        return true;
    };
    while (nextID()) {
        first = false;
        if (!passes(id)) continue;
        if (physical) {
            if (bitmap) bitmap->ShowRecord(id);
            const int32_t toCurrent = FRecordManager->CompareRecordID(id, cursor.CurrentRecordID);
            const bool after = restart || (goForward ? toCurrent > 0 : toCurrent < 0);
            if (takeFirst && after && !fillBitmap) {
                found = id;
                if (!resume) scan.Search.reset(info.release());
                scan.SearchAt = id;
                scan.SearchIndexID = s.IndexID;
                scan.SearchAtFirst = restart && !otherConditions;
                return true;
            }
            const int32_t toBest = best.Found ? FRecordManager->CompareRecordID(id, best.RecordID) : 0;
            const bool nearer = !best.Found || (goForward ? toBest < 0 : toBest > 0);
            if (after && nearer) {
                best.Found = true;
                best.RecordID = id;
            }
            continue;
        }
        // The record's place in the cursor's index (the scan buffer holds the record once read).
        if (!otherConditions && !scan.Read(id)) continue;
        TABSKeyPath position;
        TABSPageItemID located = id;
        if (!cursorIndex->GetIndexPosition(sessionID, located, scan.Buffer(), position))
            RaisePositionError(10432, cursor.FIndexID, id);
        if (bitmap) bitmap->ShowRecord(cursor.FIndexID, position);
        const bool after = restart || (goForward ? positionOrder(position, current) > 0 : positionOrder(position, current) < 0);
        const bool nearer =
            !best.Found || (goForward ? positionOrder(position, best.Position) < 0 : positionOrder(position, best.Position) > 0);
        if (after && nearer) {
            best.Found = true;
            best.RecordID = id;
            best.Position.Assign(position);
        }
    }
    if (restart && bitmap && !fillBitmap) bitmap->SetActive(true);
    if (best.Found) found = best.RecordID;
    return best.Found;
}

bool TABSTableData::RunFullScan(TABSStorageCursor& cursor, TABSRecordScan& scan, bool fillBitmap,
                                TABSRecordBitmap* bitmap, bool goForward, bool restart, TABSPageItemID& found) {
    const int32_t sessionID = scan.SessionID();
    // Every record qualifies: a dense numbering (as many bits as records, as a table in a file has
    // only while every slot of its pages holds a record) lets the bitmap be set whole.
    if (fillBitmap && bitmap && scan.Conditions.Count() == 0 && !cursor.FilterRecord &&
        cursor.FIndexID == -1 && GetRecordBitmapSize(sessionID) == FRecordManager->RecordCount()) {
        bitmap->SetSize(GetRecordBitmapSize(sessionID));
        bitmap->SetAllBits();
        return false;
    }
    TABSIndexPositionCache cache;
    TABSNavigationInfo info;
    info.GetRecordMode = goForward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior;
    info.IndexID = cursor.FIndexID;
    info.RecordID = cursor.CurrentRecordID;
    info.RecordBuffer = scan.Buffer();
    info.FirstPosition = restart ? goForward : cursor.FirstPosition;
    info.LastPosition = restart ? !goForward : cursor.LastPosition;
    TABSIndex* cursorIndex = cursor.FIndexID == -1 ? nullptr : &FIndexManager->OpenIndex(cursor.FIndexID);
    // A physical walk reads the records of one page after another: the page stays at hand meanwhile.
    const bool holdPages = cursor.FIndexID == -1;
    // A physical walk decides on the fields its conditions read; the record it finds is read whole by
    // the caller, and a bitmap keeps record ids only. A walk in an index's order decodes whole
    // records (its bitmap positions and steps read the index's fields).
    const std::vector<int32_t>* conditionFields =
        holdPages && ScanDecodesConditionFieldsOnly() ? scan.ConditionFields() : nullptr;
    if (conditionFields) {
        info.DecodeFieldNos = conditionFields->data();
        info.DecodeFieldCount = static_cast<int32_t>(conditionFields->size());
    }
    if (holdPages) FRecordManager->HoldScanPages(true);
    ScopeGuard releasePages([&] {
        if (holdPages) FRecordManager->HoldScanPages(false);
    });
    // A forward physical walk with no record filter takes the records a page at a time as stored.
    if (holdPages && goForward && !cursor.FilterRecord) {
        bool isFound = false;
        if (WalkStoredForScan(scan, info, fillBitmap, bitmap, isFound, found)) return isFound;
    }
    // Every step reads one record; the record count bounds the walk even over a damaged chain.
    for (int64_t steps = 0; steps <= FRecordManager->RecordCount(); ++steps) {
        ReadRecords(sessionID, info, FRecordManager->TableState(), &cache);
        if (info.GetRecordResult != TABSGetRecordResult::grrOK) return false;
        ++ScanRecordsRead;
        if (info.DecodeFieldNos) ++ScanRecordsReadInPart;
        info.FirstPosition = info.LastPosition = false;
        if (!scan.Passes(info.RecordID)) continue;
        if (bitmap) {
            if (bitmap->IndexBased() && cursorIndex) {
                TABSKeyPath position;
                if (cursorIndex->GetIndexPosition(sessionID, info.RecordID, scan.Buffer(), position))
                    bitmap->ShowRecord(cursor.FIndexID, position);
            } else {
                bitmap->ShowRecord(info.RecordID);
            }
        }
        if (!fillBitmap) {
            found = info.RecordID;
            return true;
        }
    }
    return false;
}

bool TABSTableData::WalkStoredForScan(TABSRecordScan& scan, TABSNavigationInfo& info, bool fillBitmap,
                                      TABSRecordBitmap* bitmap, bool& isFound, TABSPageItemID& found) {
    // A walk that looks for one record often stops after a few: the conditions are compiled once it
    // has tested this many records, at once when it reads them all for a bitmap or goes on with the
    // plan the step before it kept (the steps of a walk of the cursor's own view, which keep the
    // compiled conditions with the plan).
    constexpr int64_t kCompileAfter = 16;
    const TABSBaseFieldManager& fields = *FFieldManager;
    const bool inPart = info.DecodeFieldNos != nullptr;
    const bool mayCompile = ScanDecodesConditionFieldsOnly();
    const TABSStoredRecordTest* test = mayCompile ? scan.StoredTest.get() : nullptr;
    bool compileTried = scan.StoredTestTried, compiled = test != nullptr;
    uint8_t* const buffer = scan.Buffer();
    // The record count bounds the walk even over a damaged chain, as a walk by steps is bounded.
    const int64_t limit = FRecordManager->RecordCount() + 1;
    int64_t tested = 0;
    bool stopped = false, shownAny = false;
    TABSPageItemID lastShown{};
    using V = TABSStoredRecordTest::TVerdict;
    // The record whose test the compiled conditions leave open: decoded and tested as a step would.
    const auto passesDecoded = [&](const uint8_t* stored, TABSPageItemID id) {
        if (inPart) {
            fields.DiskRecordFieldsToMemRecordBuffer(stored, buffer, info.DecodeFieldNos, info.DecodeFieldCount);
            ++ScanRecordsReadInPart;
        } else {
            fields.DiskRecordBufferToMemRecordBuffer(stored, buffer);
        }
        return scan.Passes(id);
    };
    const auto visit = [&](const TABSStoredRecordRun& run) -> int32_t {
        const auto count = static_cast<int32_t>(run.Slots.size());
        for (int32_t k = 0; k < count; ++k) {
            if (tested >= limit) {
                stopped = true;
                return k;
            }
            if (!compileTried && mayCompile && (fillBitmap || scan.ContinuesWalk || tested >= kCompileAfter)) {
                compileTried = scan.StoredTestTried = true;
                auto made = std::make_shared<TABSStoredRecordTest>();
                if (scan.CompileStoredTest(*made, fields.FieldDefs())) scan.StoredTest = std::move(made);
                test = scan.StoredTest.get();
                compiled = test != nullptr;
            }
            ++tested;
            ++ScanRecordsRead;
            const uint16_t slot = run.Slots[static_cast<size_t>(k)];
            const uint8_t* stored = run.Base + slot * run.Stride;
            bool passes;
            if (compiled) {
                const V verdict = test->Decide(stored);
                if (verdict != V::Unknown) ++ScanRecordsReadInPart;
                passes = verdict == V::Pass || (verdict == V::Unknown && passesDecoded(stored, {run.PageNo, slot}));
            } else {
                passes = passesDecoded(stored, {run.PageNo, slot});
            }
            if (!passes) continue;
            if (bitmap) {
                lastShown = TABSPageItemID{run.PageNo, slot};
                shownAny = true;
                bitmap->ShowRecord(lastShown);
            }
            if (!fillBitmap) {
                found = TABSPageItemID{run.PageNo, slot};
                return k;
            }
        }
        return -1;
    };
    // A bitmap filled by the walk gets its bits in ascending order, each growing it to hold that bit:
    // it is given room for every record at once and cut back after its last set bit at the end, which
    // leaves it as growing bit by bit would (nothing reads it meanwhile).
    const bool presized = fillBitmap && bitmap && !bitmap->IndexBased() && bitmap->Size() == 0;
    if (presized) bitmap->SetSize(GetRecordBitmapSize(scan.SessionID()));
    ScopeGuard cutBack(QuietAction([&] {
        if (presized) bitmap->SetSize(shownAny ? RecordIDToBitNo(lastShown) + 1 : 0);
    }));
    // Handed on through one reference: small enough for the callable's own room, no allocation per walk.
    const auto visitRef = [&visit](const TABSStoredRecordRun& run) { return visit(run); };
    if (!FRecordManager->WalkStoredRecords(scan.SessionID(), info, visitRef)) return false;
    isFound = !stopped && info.GetRecordResult == TABSGetRecordResult::grrOK;
    return true;
}

bool TABSTableData::CollectViewRecords(TABSStorageCursor* cursor, std::vector<TABSPageItemID>& ids,
                                       std::vector<uint8_t>* records) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    if (!FIndexManager) RaiseABSError(10380, "Nil pointer occured");
    // Only a view in record-id order whose every restriction is an expression qualifies.
    if (cursor->FIndexID != -1 || cursor->IsRangeApplied() || cursor->IsDistinctApplied() || cursor->FilterRecord)
        return false;
    const int32_t recordSize = FRecordManager->RecordBufferSize();
    if (records && cursor->FRecordSize < recordSize) return false;
    ids.clear();
    if (records) records->clear();
    if (FRecordManager->RecordCount() == 0) return true;
    TABSRecordScan scan(*this, *cursor, true);
    ScopeGuard giveBack([&scan] { scan.ReturnChosenRange(); });
    const int32_t chosen = scan.ChooseRange();
    if (chosen <= 0) return chosen == 0; // no index range: the walk reads every record anyway
    const int32_t sessionID = scan.SessionID();
    const TABSScanSearchCondition& s = scan.Conditions.Item(scan.S);
    const TABSScanSearchCondition* e = scan.E >= 0 ? &scan.Conditions.Item(scan.E) : nullptr;
    TABSIndex& index = FIndexManager->OpenIndex(s.IndexID);
    const bool otherConditions = ABSOtherConditionsExist(scan.Conditions, scan.S, scan.E, false);
    {
        std::unique_ptr<TABSIndexSearchInfo> info = index.CreateSearchInfo();
        ScopeGuard freeInfo([&] { index.FreeSearchInfo(info); });
        TABSPageItemID first{};
        if (index.FindRecord(sessionID, true, true, &s, e, scan.Buffer(), first, info.get())) {
            ids.push_back(first);
            // Every entry names one record: more entries than records after the first is a damaged
            // index, which must not grow the list without end.
            const auto room = static_cast<int32_t>(std::min<int64_t>(FRecordManager->RecordCount(), INT32_MAX));
            if (index.VisitRange(sessionID, *info, room, true,
                                 [&](const TABSKeyPath&, TABSPageItemID id) { ids.push_back(id); }) >= room)
                RaiseABSError(10026, "Cannot retrieve record");
        }
    }
    ScanRecordsRead += static_cast<int64_t>(ids.size());
    const auto idOrder = [this](const TABSPageItemID& a, const TABSPageItemID& b) {
        return FRecordManager->CompareRecordID(a, b) < 0;
    };
    // Rows stored in key order come sorted already.
    if (!std::is_sorted(ids.begin(), ids.end(), idOrder)) std::sort(ids.begin(), ids.end(), idOrder);
    // Every record is checked against the range before it is taken as a row of the view: a record an
    // entry of a damaged index names may lie outside it.
    const auto size = static_cast<size_t>(recordSize), stride = static_cast<size_t>(cursor->FRecordSize);
    if (records && !otherConditions) {
        // The range decides alone: the records are read a page at a time into their places.
        records->assign(ids.size() * stride, 0); // the cursor's own part after each record: zeros
        if (!FRecordManager->ReadRecordsByID(sessionID, ids, records->data(), stride))
            RaiseABSError(10026, "Cannot retrieve record");
        for (size_t i = 0; i < ids.size(); ++i) scan.CheckInScannedRange(ids[i], records->data() + i * stride);
        return true;
    }
    // Each record is read once, in page order (a page stays at hand while its records are read); the
    // conditions the range does not cover decide on it there.
    FRecordManager->HoldScanPages(true);
    ScopeGuard releasePages([&] { FRecordManager->HoldScanPages(false); });
    if (records) records->reserve(ids.size() * stride);
    size_t kept = 0;
    for (const TABSPageItemID& id : ids) {
        if (!scan.Read(id)) RaiseABSError(10026, "Cannot retrieve record");
        scan.CheckInScannedRange(id);
        if (otherConditions && !scan.Passes(id)) continue;
        ids[kept++] = id;
        if (!records) continue;
        records->insert(records->end(), scan.Buffer(), scan.Buffer() + size);
        records->resize(records->size() + stride - size); // the cursor's own part after the record: zeros
    }
    ids.resize(kept);
    return true;
}

bool& TABSTableData::ScanDecodesConditionFieldsOnly() {
    static bool on = true;
    return on;
}

bool TABSTableData::FindInActiveBitmap(TABSStorageCursor& cursor, TABSRecordBitmap& bitmap, bool goForward,
                                       bool restart, TABSPageItemID& found) {
    if (!bitmap.IndexBased()) return bitmap.FindRecord(restart, goForward, cursor.CurrentRecordID, found);
    const int32_t sessionID = SessionOf(&cursor);
    TABSIndex& index = FIndexManager->OpenIndex(cursor.FIndexID);
    TABSKeyPath current, next;
    if (!restart) {
        ABSMemPtr buffer = ABSAllocBuffer(std::max(FRecordManager->RecordBufferSize(), 1));
        TABSNavigationInfo read;
        read.RecordID = cursor.CurrentRecordID;
        read.RecordBuffer = buffer.get();
        FRecordManager->GetRecordBuffer(sessionID, read);
        if (read.GetRecordResult != TABSGetRecordResult::grrOK) return false;
        TABSPageItemID located = cursor.CurrentRecordID;
        if (!index.GetIndexPosition(sessionID, located, buffer.get(), current)) return false;
    }
    if (!bitmap.FindRecord(restart, goForward, current, next, cursor.FIndexID)) return false;
    return index.GetRecordIDByIndexPosition(sessionID, next, found);
}

void TABSTableData::ReadBitmapPagesAhead(TABSStorageCursor& cursor, TABSRecordBitmap& bitmap,
                                         const TABSPageItemID& read) {
    // Bits follow the record ids, so the pages come in order: those up to the last one listed were
    // read then or are left to be read one by one.
    if (read.PageNo <= bitmap.AheadListedPage()) return;
    TABSBaseRecordManager* records = ReadAheadRecordManager();
    if (!records) return;
    const int32_t limit = records->RecordReadAheadLimit();
    if (limit < 2) return;
    std::vector<int32_t> pageNos;
    TABSPageItemID id = read;
    while (static_cast<int32_t>(pageNos.size()) < limit && bitmap.FindRecord(false, true, id, id))
        if (id.PageNo != read.PageNo && (pageNos.empty() || id.PageNo != pageNos.back())) pageNos.push_back(id.PageNo);
    bitmap.SetAheadListedPage(pageNos.empty() ? read.PageNo : pageNos.back());
    if (pageNos.size() >= 2) records->ReadAheadRecordPages(SessionOf(&cursor), pageNos);
}

bool TABSTableData::WalkIndexRange(TABSStorageCursor* cursor, const std::function<bool()>& visit) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10015, "Nil pointer occured");
    if (!FIndexManager) RaiseABSError(10380, "Nil pointer occured");
    if (!cursor->FCurrentRecordBuffer) RaiseABSError(10016, "Nil pointer occured");
    if (cursor->IsIndexApplied() || cursor->IsRangeApplied() || cursor->IsDistinctApplied() || cursor->FilterRecord ||
        (!cursor->FFilterExpression && !cursor->FSQLFilterExpression))
        return false;
    if (!FFieldManager || FFieldManager->BlobFieldsPresent()) return false;
    const auto recordSize = static_cast<size_t>(FRecordManager->RecordBufferSize());
    if (cursor->FRecordBufferSize < static_cast<int32_t>(recordSize)) return false;
    // The range is chosen as a search from the first record would choose it.
    cursor->FirstPosition = true;
    cursor->LastPosition = false;
    if (FRecordManager->RecordCount() == 0) return true;
    TABSRecordScan scan(*this, *cursor, true);
    ScopeGuard giveBack([&scan] { scan.ReturnChosenRange(); });
    const int32_t chosen = scan.ChooseRange();
    if (chosen <= 0) return chosen == 0; // 0: no record can pass

    const int32_t sessionID = scan.SessionID();
    const TABSScanSearchCondition& s = scan.Conditions.Item(scan.S);
    const TABSScanSearchCondition* e = scan.E >= 0 ? &scan.Conditions.Item(scan.E) : nullptr;
    TABSIndex& index = FIndexManager->OpenIndex(s.IndexID);
    const bool otherConditions = ABSOtherConditionsExist(scan.Conditions, scan.S, scan.E, false);
    std::unique_ptr<TABSIndexSearchInfo> info = index.CreateSearchInfo();
    ScopeGuard freeInfo([&] { index.FreeSearchInfo(info); });
    // Neighbouring entries mostly name records of one page: the page stays at hand between them.
    FRecordManager->HoldScanPages(true);
    ScopeGuard releasePages([&] { FRecordManager->HoldScanPages(false); });
    // After the first entry the record ids come from the index a block at a time.
    std::vector<TABSPageItemID> block;
    TABSPageItemID id{};
    if (!index.FindRecord(sessionID, true, true, &s, e, scan.Buffer(), id, info.get())) return true;
    block.push_back(id);
    // Every entry names one record; the record count bounds the walk even over a damaged index.
    int64_t left = FRecordManager->RecordCount();
    while (!block.empty()) {
        for (const TABSPageItemID& at : block) {
            if (left-- <= 0) RaiseABSError(10026, "Cannot retrieve record");
            ++ScanRecordsRead;
            if (!scan.Read(at) || (otherConditions && !scan.Passes(at))) continue;
            std::memcpy(cursor->FCurrentRecordBuffer, scan.Buffer(), recordSize);
            cursor->CurrentRecordID = at;
            cursor->FirstPosition = false;
            cursor->LastPosition = false;
            if (!visit()) return true;
        }
        block.clear();
        index.VisitRange(sessionID, *info, 256, true, [&](const TABSKeyPath&, TABSPageItemID entry) { block.push_back(entry); });
    }
    cursor->LastPosition = true;
    return true;
}

bool TABSTableData::Locate(TABSStorageCursor* cursor, TABSBaseExpression* searchExpression) {
    if (!searchExpression) RaiseABSError(10272, "Nil pointer occured");
    TABSTableDataLock lock(this);
    ABSMemPtr saved = cursor->SavePosition();
    bool found = false;
    ScopeGuard restore([&] {
        if (!found) cursor->RestorePosition(saved.get());
    });
    TABSPageItemID id{};
    if (!ScanForRecord(cursor, searchExpression, false, nullptr, &id, true, true, nullptr)) return false;
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    cursor->CurrentRecordID = id;
    found = true;
    GetRecordBuffer(cursor, TABSGetRecordMode::grmCurrent);
    return true;
}

bool TABSTableData::FindKey(TABSStorageCursor* cursor, TABSSearchCondition searchCondition) {
    TABSTableDataLock lock(this);
    if (cursor->FIndexID == -1)
        RaiseABSError(20258, "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    ABSMemPtr saved = cursor->SavePosition();
    bool found = false;
    ScopeGuard restore([&] {
        if (!found) cursor->RestorePosition(saved.get());
    });
    TABSScanSearchCondition key(true);
    key.Condition = searchCondition;
    key.SetKeyRecordBuffer(cursor->FKeyBuffer, cursor->FKeyBufferSize);
    key.KeyFieldCount = cursor->FKeyFieldCount;
    key.IndexID = cursor->FIndexID;
    TABSPageItemID id{};
    if (!ScanForRecord(cursor, nullptr, false, nullptr, &id, true, true, &key)) return false;
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    cursor->CurrentRecordID = id;
    found = true;
    return true;
}

} // namespace brimlow
