/*
 * Picks the cheapest way to run a search, then tests records against the conditions that way
 * leaves unchecked. ABSChooseScan asks DirectChoice for a condition that needs no arithmetic;
 * failing that, it walks the conditions, pairs neighbours through MakeARange, prices them with
 * RangeCost and sets the winner against FullScanCost. Choices are item numbers in the condition
 * array, and ABSOtherConditionsExist and ABSRecordMeetsConditions skip those numbers, so the array
 * must keep its order between choosing and testing. Nothing is stored here between calls.
 */
#include "dbengine/storage/ABSScanPlan.h"

#include <utility>

#include "dbengine/storage/ABSExpressionIntf.h"
#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"

namespace brimlow {

namespace {

// A null Expression is what marks a key condition, so Expression may be dereferenced only once
// this has returned false.
bool IsKeyCondition(const TABSScanSearchCondition& c) { return c.Expression == nullptr; }

// An absent choice is -1, which equals no item number; with both at -1 no condition is skipped.
bool IsChosen(int32_t i, int32_t s, int32_t e) { return i == s || i == e; }

bool IsLowerBound(TABSSearchCondition c) { return c == TABSSearchCondition::scGreater || c == TABSSearchCondition::scGreaterEqual; }
bool IsUpperBound(TABSSearchCondition c) { return c == TABSSearchCondition::scLower || c == TABSSearchCondition::scLowerEqual; }

// Two neighbouring key conditions make one range when they lie on one index and bound it from opposite
// sides; two bounds on one side (which the merge table may leave apart) would make a scan that skips
// the tighter one.
bool MakeARange(const TABSScanSearchCondition& a, const TABSScanSearchCondition& b) {
    // Only b is tested for being a key condition, because ABSChooseScan has already passed over an
    // a that is not one.
    if (!IsKeyCondition(b) || a.IndexID != b.IndexID) return false;
    return (IsLowerBound(a.Condition) && IsUpperBound(b.Condition)) ||
           (IsUpperBound(a.Condition) && IsLowerBound(b.Condition));
}

// The first = key condition on a single-record index, or the only key condition when it lies on the
// cursor's index; -1 otherwise.
int32_t DirectChoice(TABSScanSearchConditionArray& conditions, const TABSScanPlanInputs& inputs) {
    int32_t keyConditions = 0, onlyKey = -1;
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TABSScanSearchCondition& c = conditions.Item(i);
        if (!IsKeyCondition(c)) continue;
        // Such a key wins on whichever index it lies and however many key conditions came before
        // it, so the count below matters only when there is none.
        if (c.Condition == TABSSearchCondition::scEqual && inputs.IsSingleRecordIndex(c.IndexID)) return i;
        ++keyConditions;
        onlyKey = i;
    }
    if (keyConditions == 1 && conditions.Item(onlyKey).IndexID == inputs.CursorIndexID) return onlyKey;
    return -1;
}

// With n = 1000, entries of 20 bytes, records of 100 and pages of 4000, the entries take 5 pages.
// Having to read the records adds 25, giving 30, and lying on another index than the cursor's adds
// 5 more, giving 35. A cursor in physical order (-1) has no index to differ from, so there only
// the other conditions can add the record pages.
double RangeCost(TABSScanSearchConditionArray& conditions, const TABSScanPlanInputs& inputs, int32_t recordSize,
                 int32_t s, int32_t e) {
    const TABSScanSearchCondition& start = conditions.Item(s);
    const TABSScanSearchCondition* end = e >= 0 ? &conditions.Item(e) : nullptr;
    const double n = double(inputs.ApproxRangeRecordCount(start, end));
    const double page = double(inputs.PageDataSize > 0 ? inputs.PageDataSize : 1);
    const double entryPages = n * double(inputs.IndexEntrySize(start.IndexID)) / page;
    const bool onOtherIndex = inputs.CursorIndexID != -1 && start.IndexID != inputs.CursorIndexID;
    double cost = entryPages;
    if (onOtherIndex || ABSOtherConditionsExist(conditions, s, e, inputs.FilterRecordSet))
        cost += n * (double(recordSize) / page);
    if (onOtherIndex) cost += entryPages;
    return cost;
}

// In index order each remaining record counts as a whole page. For 1000 remaining records of 100
// bytes and pages of 4000 that makes 1000, against 25 in physical order.
double FullScanCost(const TABSScanPlanInputs& inputs, int32_t recordSize) {
    const double remaining = double(inputs.RecordsAfterCurrent);
    if (inputs.CursorIndexID != -1) return remaining;
    const double page = double(inputs.PageDataSize > 0 ? inputs.PageDataSize : 1);
    return remaining * double(recordSize) / page;
}

} // namespace

bool ABSIsSingleRecordIndex(const TABSIndexDef& indexDef, const TABSFieldDefs& fieldDefs) {
    if (indexDef.ColumnCount() != 1) return false;
    if (indexDef.Unique || indexDef.Primary) return true;
    // Reached only for an index that is neither unique nor primary; a column without a field
    // definition gives false.
    const TABSFieldDef* field = fieldDefs.GetFieldDefByName(indexDef.GetColumn(0).FieldName);
    return field != nullptr && ABSIsAutoincAdvancedFieldType(field->AdvancedFieldType);
}

bool ABSConditionHolds(TABSSearchCondition condition, int32_t comparison) {
    switch (condition) {
    case TABSSearchCondition::scNone: return true;
    case TABSSearchCondition::scEqual: return comparison == 0;
    case TABSSearchCondition::scLower: return comparison < 0;
    case TABSSearchCondition::scGreater: return comparison > 0;
    case TABSSearchCondition::scLowerEqual: return comparison <= 0;
    case TABSSearchCondition::scGreaterEqual: return comparison >= 0;
    }
    return false;
}

bool ABSOtherConditionsExist(TABSScanSearchConditionArray& conditions, int32_t scanConditionNo,
                             int32_t scanEndConditionNo, bool filterRecordSet) {
    if (filterRecordSet) return true;
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TABSScanSearchCondition& c = conditions.Item(i);
        if (IsChosen(i, scanConditionNo, scanEndConditionNo) || c.CreatedFromExpression) continue;
        if (IsKeyCondition(c) || !c.Expression->IsEmpty()) return true;
    }
    return false;
}

// Key conditions created from an expression are tested here as well, although
// ABSOtherConditionsExist passes over them.
bool ABSRecordMeetsConditions(TABSScanSearchConditionArray& conditions, int32_t scanConditionNo,
                              int32_t scanEndConditionNo, const uint8_t* recordBuffer,
                              const TABSKeyBufferCompare& compare) {
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        if (IsChosen(i, scanConditionNo, scanEndConditionNo)) continue;
        const TABSScanSearchCondition& c = conditions.Item(i);
        if (!IsKeyCondition(c)) {
            if (!c.Expression->IsEmpty() && !c.Expression->GetResult()) return false;
        } else if (!ABSConditionHolds(c.Condition,
                                      compare(c.IndexID, recordBuffer, c.KeyRecordBuffer(), c.KeyFieldCount))) {
            return false;
        }
    }
    return true;
}

TABSScanChoice ABSChooseScan(TABSScanSearchConditionArray& conditions, const TABSScanPlanInputs& inputs, bool goForward) {
    TABSScanChoice choice;
    choice.ScanConditionNo = DirectChoice(conditions, inputs);
    if (choice.ScanConditionNo >= 0) return choice;

    const int32_t recordSize = inputs.DiskRecordFieldDefs ? inputs.DiskRecordFieldDefs->GetDiskRecordBufferSize()
                                                          : inputs.DiskRecordBufferSize;
    // The record count is the first limit, so a range must cost fewer pages than the table has
    // records to be taken at all. The comparison below is strict, so of two equally cheap ranges
    // the earlier one stays.
    double best = double(inputs.RecordCount);
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TABSScanSearchCondition& c = conditions.Item(i);
        if (!IsKeyCondition(c)) continue;
        const int32_t pair = i + 1 < conditions.Count() && MakeARange(c, conditions.Item(i + 1)) ? i + 1 : -1;
        const double cost = RangeCost(conditions, inputs, recordSize, i, pair);
        if (cost < best) {
            choice = {i, pair};
            best = cost;
        }
        // The partner has been priced as the end of this range, so it is not weighed again as a
        // start: after 0 and 1 pair up, the loop goes on at 2.
        if (pair >= 0) ++i;
    }
    // A full scan has to be strictly cheaper; on a tie the range is kept.
    if (choice.ScanConditionNo >= 0 && FullScanCost(inputs, recordSize) < best) return {};

    if (choice.ScanConditionNo >= 0 && choice.ScanEndConditionNo >= 0) {
        // Say item 0 is > 5 and item 1 is < 9 on an ascending index. Item 0 lies lower, so going
        // forward the choice stays {0, 1}, while going backward it becomes {1, 0} and the scan
        // condition is the upper bound.
        const bool scanIsLower = inputs.CompareConditions(conditions.Item(choice.ScanConditionNo),
                                                          conditions.Item(choice.ScanEndConditionNo)) < 0;
        if (scanIsLower != goForward) std::swap(choice.ScanConditionNo, choice.ScanEndConditionNo);
    }
    return choice;
}

} // namespace brimlow
