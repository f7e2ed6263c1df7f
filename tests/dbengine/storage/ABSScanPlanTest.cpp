// Planning a search: direct choices, the page-counting cost model against a full scan, the order of a
// chosen pair, and the test of records against the conditions a scan does not cover.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSScanPlan.h"

namespace brimlow {
namespace scan_plan_test {

using SC = TABSSearchCondition;

// A filter expression with a fixed answer.
class FixedExpression : public TABSIndexScanExpression {
public:
    FixedExpression(bool empty, bool result) : FEmpty(empty), FResult(result) {}
    TABSVariant* GetValue(bool) override { return nullptr; }
    bool GetResult() override { return FResult; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool IsEmpty() const override { return FEmpty; }
    void CreateIndexScanConditions(const TABSIndexDefs*, TABSScanSearchConditionArray&, int32_t) override {}
    bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition&, const TABSIndexDef&) override { return false; }
    void RemoveExtractedNodes(TABSScanSearchConditionArray&, int32_t, int32_t) override {}
    void AddNode(TABSExprNode*) override {}

private:
    bool FEmpty, FResult;
};

struct Key {
    SC op;
    int32_t indexID;
    int32_t value = 0;
    bool fromExpression = false;
};

// Keys hold one integer column.
void AddKeys(TABSScanSearchConditionArray& array, const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        TABSScanSearchCondition c;
        c.Condition = k.op;
        c.IndexID = k.indexID;
        c.KeyFieldCount = 1;
        c.CreatedFromExpression = k.fromExpression;
        std::memcpy(c.AllocKeyRecordBuffer(4), &k.value, 4);
        array.AddCondition(c);
    }
}

int32_t ValueOf(const uint8_t* key) {
    int32_t v;
    std::memcpy(&v, key, 4);
    return v;
}

const TABSKeyBufferCompare kCompare = [](int32_t, const uint8_t* k1, const uint8_t* k2, int32_t) {
    const int32_t a = ValueOf(k1), b = ValueOf(k2);
    return a < b ? -1 : a > b ? 1 : 0;
};

// 1000 records, pages of 1000 data bytes, index entries of 20 bytes, disk records of 100 bytes; index 9
// is unique on one column; ranges hold the number of records given per index.
struct Planner {
    std::map<int32_t, int64_t> rangeRecords;
    TABSScanPlanInputs inputs;
    Planner() {
        inputs.RecordCount = 1000;
        inputs.RecordsAfterCurrent = 1000;
        inputs.PageDataSize = 1000;
        inputs.DiskRecordBufferSize = 100;
        inputs.IsSingleRecordIndex = [](int32_t id) { return id == 9; };
        inputs.IndexEntrySize = [](int32_t) { return 20; };
        inputs.ApproxRangeRecordCount = [this](const TABSScanSearchCondition& c, const TABSScanSearchCondition*) {
            return rangeRecords.at(c.IndexID);
        };
        inputs.CompareConditions = [](const TABSScanSearchCondition& a, const TABSScanSearchCondition& b) {
            return kCompare(0, a.KeyRecordBuffer(), b.KeyRecordBuffer(), 1);
        };
    }
    TABSScanChoice Choose(const std::vector<Key>& keys, bool forward = true) {
        TABSScanSearchConditionArray array;
        AddKeys(array, keys);
        return ABSChooseScan(array, inputs, forward);
    }
};

TEST(ScanPlan, KeysNamingOneRecordAreTakenAtOnce) {
    Planner p; // no range estimates: the cost model must not be asked
    EXPECT_EQ(p.Choose({{SC::scLower, 3}, {SC::scEqual, 9}, {SC::scEqual, 9}}), (TABSScanChoice{1, -1}));
    // The only key condition, on the cursor's index.
    p.inputs.CursorIndexID = 3;
    EXPECT_EQ(p.Choose({{SC::scGreater, 3}}), (TABSScanChoice{0, -1}));
}

TEST(ScanPlan, SingleRecordIndexesHaveOneUniqueOrAutoincrementColumn) {
    TABSFieldDefs fields;
    for (const auto& [name, type] : {std::pair{u"ID", TABSAdvancedFieldType::aftAutoInc}, {u"N", TABSAdvancedFieldType::aftInteger}}) {
        TABSFieldDef* f = fields.AddCreated();
        f->SetName(name);
        f->SetFieldDefDataType(type, 0);
    }
    struct Case {
        std::vector<String> columns;
        bool unique, primary, expected;
    };
    const Case cases[] = {
        {{u"n"}, true, false, true},
        {{u"N"}, false, true, true},
        {{u"id"}, false, false, true}, // an autoincrement column, found without regard to case
        {{u"N"}, false, false, false},
        {{u"N", u"ID"}, true, true, false},
        {{u"Missing"}, false, false, false},
    };
    for (const Case& c : cases) {
        TABSIndexDef index;
        index.AssignByNames(c.columns, TABSStringList(c.columns.size()), TABSStringList(c.columns.size()));
        index.Unique = c.unique;
        index.Primary = c.primary;
        EXPECT_EQ(ABSIsSingleRecordIndex(index, fields), c.expected) << Utf16ToUtf8(c.columns[0]);
    }
}

TEST(ScanPlan, TheCheapestRangeWins) {
    struct Case {
        const char* rule;
        int32_t cursorIndex;
        int64_t range3, range4;
        bool filterRecord;
        int32_t recordSize;
        TABSScanChoice expected;
    };
    const Case cases[] = {
        // Physical order: index 3's range costs 100 x 20 / 1000 = 2 pages, index 4's 10 x 20 / 1000 = 0.2.
        {"the smaller range", -1, 100, 10, false, 100, {1, -1}},
        // On the cursor's index 3: index 4 also reads its records and the cursor's entries:
        // 10 x (20 + 100 + 20) / 1000 = 1.4 < 2.
        {"another index pays for records and entries", 3, 100, 10, false, 100, {1, -1}},
        // 15 x 140 / 1000 = 2.1 > 2 (without the cursor's entries it would be 1.8).
        {"another index that costs more", 3, 100, 15, false, 100, {0, -1}},
        // A record filter reads every record of the range: 100 x 120 / 1000 = 12 against 2.8.
        {"a record filter reads the records", 3, 100, 20, true, 100, {1, -1}},
        // Nothing cheaper than the record count: 1000 x (20 + 20000) / 1000 pages.
        {"no range pays", -1, 1000, 1000, true, 20000, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Planner p;
        p.inputs.CursorIndexID = c.cursorIndex;
        p.inputs.FilterRecordSet = c.filterRecord;
        p.inputs.DiskRecordBufferSize = c.recordSize;
        p.rangeRecords = {{3, c.range3}, {4, c.range4}};
        // Made from expressions: neither makes the other's records be read.
        EXPECT_EQ(p.Choose({{SC::scGreater, 3, 0, true}, {SC::scLower, 4, 0, true}}), c.expected);
    }
    // A key condition that the scan does not cover is tested on the record: 100 x (20 + 100) / 1000 = 12
    // for index 3 against 10 x (20 + 100) / 1000 = 1.2 for index 4.
    Planner p;
    p.rangeRecords = {{3, 100}, {4, 10}};
    EXPECT_EQ(p.Choose({{SC::scGreater, 3}, {SC::scLower, 4}}), (TABSScanChoice{1, -1}));
    p.rangeRecords = {{3, 100}, {4, 200}}; // 12 against 24
    EXPECT_EQ(p.Choose({{SC::scGreater, 3}, {SC::scLower, 4}}), (TABSScanChoice{0, -1}));
}

TEST(ScanPlan, AFullScanFromNearTheEndBeatsARange) {
    Planner p;
    p.rangeRecords = {{3, 100}, {4, 100}};
    const std::vector<Key> keys = {{SC::scGreater, 3, 0, true}, {SC::scLower, 4, 0, true}};
    // Physical order: 10 remaining records of 100 bytes cost 1 page, the best range 2.
    p.inputs.RecordsAfterCurrent = 10;
    EXPECT_EQ(p.Choose(keys), (TABSScanChoice{-1, -1}));
    // In index order the remaining records count one each: 10 > 2.
    p.inputs.CursorIndexID = 3;
    EXPECT_EQ(p.Choose(keys), (TABSScanChoice{0, -1}));
}

TEST(ScanPlan, APairOnOneIndexIsOrderedByTheDirection) {
    Planner p;
    p.rangeRecords = {{3, 10}, {4, 500}};
    // The upper bound first in the array; index 4's condition stands alone.
    const std::vector<Key> keys = {{SC::scLowerEqual, 3, 50}, {SC::scGreaterEqual, 3, 20}, {SC::scLower, 4}};
    EXPECT_EQ(p.Choose(keys, true), (TABSScanChoice{1, 0}));
    EXPECT_EQ(p.Choose(keys, false), (TABSScanChoice{0, 1}));
    // Two upper bounds are no range: the first stands alone and the next pair is the range.
    const std::vector<Key> oneSide = {{SC::scLowerEqual, 3, 50}, {SC::scLower, 3, 40}, {SC::scGreaterEqual, 3, 20}};
    EXPECT_EQ(p.Choose(oneSide, true), (TABSScanChoice{0, -1}));
}

TEST(ScanPlan, OtherConditionsAreThoseTheScanDoesNotCover) {
    FixedExpression empty(true, false), filter(false, true);
    TABSScanSearchConditionArray array;
    AddKeys(array, {{SC::scGreater, 3}, {SC::scLower, 3, 0, true}});
    array.AddExpression(&empty);
    EXPECT_FALSE(ABSOtherConditionsExist(array, 0, -1, false)); // made from an expression, and an empty one
    EXPECT_TRUE(ABSOtherConditionsExist(array, 0, -1, true));   // a record filter
    EXPECT_TRUE(ABSOtherConditionsExist(array, 1, -1, false));  // the key condition left over
    array.AddExpression(&filter);
    EXPECT_TRUE(ABSOtherConditionsExist(array, 0, 1, false));
}

TEST(ScanPlan, RecordsMeetEveryConditionButTheChosenOnes) {
    FixedExpression yes(false, true), no(false, false), empty(true, false);
    TABSScanSearchConditionArray array;
    AddKeys(array, {{SC::scGreaterEqual, 3, 10}, {SC::scLower, 3, 20}, {SC::scNone, 3, 99}});
    array.AddExpression(&yes);
    array.AddExpression(&empty);
    const auto meets = [&](int32_t value, int32_t s, int32_t e) {
        return ABSRecordMeetsConditions(array, s, e, reinterpret_cast<const uint8_t*>(&value), kCompare);
    };
    for (const auto& [value, expected] : std::vector<std::pair<int32_t, bool>>{{9, false}, {10, true}, {19, true}, {20, false}})
        EXPECT_EQ(meets(value, -1, -1), expected) << value;
    EXPECT_TRUE(meets(25, 1, -1)); // the upper bound is the scan's
    EXPECT_TRUE(meets(5, 1, 0));
    array.AddExpression(&no);
    EXPECT_FALSE(meets(15, -1, -1));
}

} // namespace
} // namespace brimlow
