// Planning the scan of a search: which key condition (and which end condition on the same index) a
// range scan follows, or none for a full scan, by a small cost model that counts pages; and the test
// of a record against every condition the chosen scan does not cover.
//
// Costs, in pages read (n: the records an index range is estimated to hold; entry: the index's short
// key size plus reference size; page: the page manager's data bytes per page; record: the disk record
// buffer size):
//   range scan    n x entry / page
//                 + n x record / page   when other conditions must read the record, or the range lies
//                                       on another index than the cursor's
//                 + n x entry / page    when the range lies on another index than the cursor's
//   full scan     remaining             in the cursor's index order (remaining: the records after the
//                                       current one)
//                 remaining x record / page   in physical order
#pragma once

#include <cstdint>
#include <functional>

#include "dbengine/storage/ABSConditionMerge.h"
#include "dbengine/storage/ABSScanConditions.h"

namespace brimlow {

class TABSFieldDefs;
class TABSIndexDef;

// An index on one column that is unique, primary or an autoincrement field: an = key on it names at
// most one record, so a search takes it without weighing costs.
bool ABSIsSingleRecordIndex(const TABSIndexDef& indexDef, const TABSFieldDefs& fieldDefs);

// What planning reads of the table, its indexes and the cursor.
struct TABSScanPlanInputs {
    int32_t CursorIndexID = -1;       // -1: physical order
    int64_t RecordCount = 0;          // the table's records
    int64_t RecordsAfterCurrent = 0;  // the record count less the current record's approximate number
    int32_t PageDataSize = 1;
    int32_t DiskRecordBufferSize = 0;
    // When set, the disk record buffer size is read from these definitions instead, and only when a
    // cost is weighed (a direct choice needs none).
    const TABSFieldDefs* DiskRecordFieldDefs = nullptr;
    bool FilterRecordSet = false;     // the cursor's record filter callback is set
    // One column that is unique, primary or an autoincrement field: an = key names one record.
    std::function<bool(int32_t indexID)> IsSingleRecordIndex;
    // Short key size plus reference size of the index's entries.
    std::function<int32_t(int32_t indexID)> IndexEntrySize;
    // Estimated records of the range on condition1's index (condition2 nullptr: an open range).
    std::function<int64_t(const TABSScanSearchCondition& condition1, const TABSScanSearchCondition* condition2)>
        ApproxRangeRecordCount;
    // Negative when condition1's bound lies before condition2's in their index's order.
    std::function<int32_t(const TABSScanSearchCondition& condition1, const TABSScanSearchCondition& condition2)>
        CompareConditions;
};

// Item numbers of the chosen scan condition and end condition, -1 when none.
struct TABSScanChoice {
    int32_t ScanConditionNo = -1;
    int32_t ScanEndConditionNo = -1;
    friend bool operator==(const TABSScanChoice&, const TABSScanChoice&) = default;
};

// Chooses the scan. An = key on a single-record index is taken at once, as is the only key condition
// when it lies on the cursor's index; otherwise the cheapest range (a key condition, paired with the
// next one when that lies on the same index) against a full scan. A chosen pair is ordered by the
// direction: going forward the scan condition is the lower bound.
TABSScanChoice ABSChooseScan(TABSScanSearchConditionArray& conditions, const TABSScanPlanInputs& inputs, bool goForward);

// Whether records must be read and tested beyond the chosen scan: the record filter callback is set,
// or a condition other than the two chosen ones that was not made from an expression is a key
// condition or an expression condition with a non-empty expression.
bool ABSOtherConditionsExist(TABSScanSearchConditionArray& conditions, int32_t scanConditionNo,
                             int32_t scanEndConditionNo, bool filterRecordSet);

// True when the record meets every condition except the two chosen ones: a non-empty expression by its
// Boolean result (the expressions must be bound to recordBuffer), a key condition by comparing the
// record with its key on its index. The first failing condition rejects.
bool ABSRecordMeetsConditions(TABSScanSearchConditionArray& conditions, int32_t scanConditionNo,
                              int32_t scanEndConditionNo, const uint8_t* recordBuffer,
                              const TABSKeyBufferCompare& compare);

// Whether a comparison result (record against key: negative, 0, positive) satisfies the operator; a
// condition without an operator holds.
bool ABSConditionHolds(TABSSearchCondition condition, int32_t comparison);

} // namespace brimlow
