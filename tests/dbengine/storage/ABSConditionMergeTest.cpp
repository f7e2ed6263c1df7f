// Simplifying the key conditions of a search: every cell of the merge table keeps exactly the keys that
// both of its conditions accept, checked by brute force over a grid of one- and two-column keys.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "dbengine/storage/ABSConditionMerge.h"

namespace brimlow {
namespace condition_merge_test {

using SC = TABSSearchCondition;
using Key = std::array<int32_t, 2>;

// Keys of two integer columns, compared column by column over the leading count columns.
int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2, int32_t count) {
    // The first differing column decides. With a count of 1, keys (1,9) and (1,2) are equal,
    // because the second column is not looked at.
    for (int32_t i = 0; i < count; ++i) {
        int32_t v1, v2;
        // Copying the bytes avoids reading an integer through a byte pointer that may not be
        // aligned for it.
        std::memcpy(&v1, key1 + 4 * i, 4);
        std::memcpy(&v2, key2 + 4 * i, 4);
        if (v1 != v2) return v1 < v2 ? -1 : 1;
    }
    return 0;
}

// The first argument is ignored, so keys of different indexes compare alike in these tests.
const TABSKeyBufferCompare kCompare = [](int32_t, const uint8_t* k1, const uint8_t* k2, int32_t count) {
    return CompareKeys(k1, k2, count);
};

// A compact description of a key condition. The index number comes last with a default, so tests
// on a single index can leave it out.
struct Cond {
    SC op;
    Key key;
    int32_t count;
    int32_t indexID = 1;
};

void SetKey(TABSScanSearchCondition& c, const Cond& d) {
    c.Condition = d.op;
    c.KeyFieldCount = d.count;
    c.IndexID = d.indexID;
    // Both columns are copied even when the count is 1, so the buffer has the same 8 bytes for
    // each condition and the count alone decides what is compared.
    std::memcpy(c.AllocKeyRecordBuffer(8), d.key.data(), 8);
}

TABSScanSearchConditionArray ArrayOf(const std::vector<Cond>& conds) {
    TABSScanSearchConditionArray array;
    for (const Cond& d : conds) {
        TABSScanSearchCondition c;
        SetKey(c, d);
        array.AddCondition(c);
    }
    return array;
}

// The sign comes from comparing the record with the key, record first, so scLower holds when the
// record lies below the key.
bool Holds(SC op, int32_t c) {
    switch (op) {
    case SC::scEqual: return c == 0;
    case SC::scLower: return c < 0;
    case SC::scGreater: return c > 0;
    case SC::scLowerEqual: return c <= 0;
    case SC::scGreaterEqual: return c >= 0;
    // A condition without an operator restricts nothing and falls through to true.
    case SC::scNone: break;
    }
    return true;
}

// The reference for the merge: a record passes if it meets each condition in turn, and an empty
// array accepts it. The comparison uses the condition's own column count, so a one-column key
// matches a record by its first value alone. The items must be key conditions, as the key buffer
// is read without a check.
bool Accepts(TABSScanSearchConditionArray& array, const Key& record) {
    for (int32_t i = 0; i < array.Count(); ++i) {
        const TABSScanSearchCondition& c = array.Item(i);
        const int32_t cmp = CompareKeys(reinterpret_cast<const uint8_t*>(record.data()), c.KeyRecordBuffer(), c.KeyFieldCount);
        if (!Holds(c.Condition, cmp)) return false;
    }
    return true;
}

// Records around and between the keys below.
std::vector<Key> RecordGrid() {
    // Values 0 to 3 in both columns give 16 records. The keys use 1 and 2, so there is a record
    // below, on and above each of them.
    std::vector<Key> grid;
    for (int32_t x = 0; x <= 3; ++x)
        for (int32_t y = 0; y <= 3; ++y) grid.push_back({x, y});
    return grid;
}

// One-column keys (the second value is never compared) and two-column keys.
std::vector<std::pair<Key, int32_t>> KeyGrid() {
    std::vector<std::pair<Key, int32_t>> keys;
    for (int32_t x = 1; x <= 2; ++x) {
        keys.push_back({{x, 9}, 1});
        for (int32_t y = 1; y <= 2; ++y) keys.push_back({{x, y}, 2});
    }
    return keys;
}

// The index number is left out of the comparison, and so are columns beyond the count. Tests that
// care about the index check it separately.
bool SameCondition(const TABSScanSearchCondition& c, const Cond& d) {
    return c.Condition == d.op && c.KeyFieldCount == d.count && CompareKeys(c.KeyRecordBuffer(),
                                                                             reinterpret_cast<const uint8_t*>(d.key.data()), d.count) == 0;
}

TEST(ConditionMerge, EveryCellKeepsExactlyTheKeysBothConditionsAccept) {
    using O = TABSConditionMergeOutcome;
    const std::vector<Key> records = RecordGrid();
    // An entry appears here when a row meets its first usable pair, so the number of entries at
    // the end is the number of rows exercised.
    std::map<size_t, int> casesPerRow;
    const auto table = ABSConditionMergeTable();
    for (size_t row = 0; row < table.size(); ++row) {
        const TABSConditionMergeCell& cell = table[row];
        for (const auto& [keyA, countA] : KeyGrid())
            for (const auto& [keyB, countB] : KeyGrid()) {
                // The operators come from the table row and the keys from the grid, giving 36 key
                // pairs to try for each row.
                const Cond a{cell.A, keyA, countA}, b{cell.B, keyB, countB};
                TABSScanSearchConditionArray both = ArrayOf({a, b});
                // Keys of different length can be ordered only on the columns they share. For
                // (1,9) with count 1 and (1,2) with count 2 the sign is 0.
                const int32_t c = CompareKeys(reinterpret_cast<const uint8_t*>(keyA.data()),
                                              reinterpret_cast<const uint8_t*>(keyB.data()), std::min(countA, countB));
                // The row applies to one sign, so pairs with another sign are left to other rows,
                // as are pairs that may not be merged.
                if (c != cell.Sign || !ABSCanMergeConditions(both.Item(0), both.Item(1))) continue;
                ++casesPerRow[row];
                SCOPED_TRACE(::testing::Message() << "row " << row << ": A op " << int(cell.A) << " key " << keyA[0]
                                                  << "," << keyA[1] << "/" << countA << ", B op " << int(cell.B) << " key "
                                                  << keyB[0] << "," << keyB[1] << "/" << countB);

                // Simplifying changes the array in place, so it works on a second copy while the
                // first stays as the reference.
                TABSScanSearchConditionArray simplified = ArrayOf({a, b});
                const bool possible = ABSSimplifyScanConditions(simplified, kCompare);
                bool anyAccepted = false;
                for (const Key& r : records) {
                    const bool expected = Accepts(both, r);
                    anyAccepted |= expected;
                    if (possible) {
                        // This is the property that matters: whatever the simplified form looks
                        // like, it must accept the same records as the original pair.
                        EXPECT_EQ(Accepts(simplified, r), expected) << "record " << r[0] << "," << r[1];
                    }
                }
                if (!possible) {
                    // An answer of false promises that no key can match. The reverse is not
                    // demanded: x > 1 and x < 2 has no integer between them, but a comparison of
                    // keys alone does not show that.
                    EXPECT_FALSE(anyAccepted);
                    EXPECT_EQ(cell.Outcome, O::Empty);
                    continue;
                }
                // The outcome the cell names, when its count test holds ("larger" and "smaller": equal to
                // the maximum and the minimum of the two counts); otherwise both stay.
                const bool largerB = countB > countA, smallerB = countB < countA;
                // Equal counts satisfy both the larger and the smaller tests. With counts 1 and 2,
                // A is the smaller and B the larger, and the opposite tests fail.
                bool testHolds = true;
                switch (cell.Test) {
                case TABSConditionMergeTest::Always: break;
                case TABSConditionMergeTest::ACountIsLarger: testHolds = countA == std::max(countA, countB); break;
                case TABSConditionMergeTest::ACountIsSmaller: testHolds = countA == std::min(countA, countB); break;
                case TABSConditionMergeTest::BCountIsLarger: testHolds = countB == std::max(countA, countB); break;
                case TABSConditionMergeTest::BCountIsSmaller: testHolds = countB == std::min(countA, countB); break;
                case TABSConditionMergeTest::CountsEqual: testHolds = countA == countB; break;
                }
                if (!testHolds) {
                    EXPECT_EQ(simplified.Count(), 2);
                    continue;
                }
                switch (cell.Outcome) {
                case O::KeepA: ASSERT_EQ(simplified.Count(), 1); EXPECT_TRUE(SameCondition(simplified.Item(0), a)); break;
                case O::TakeB: ASSERT_EQ(simplified.Count(), 1); EXPECT_TRUE(SameCondition(simplified.Item(0), b)); break;
                case O::Longer: ASSERT_EQ(simplified.Count(), 1); EXPECT_TRUE(SameCondition(simplified.Item(0), largerB ? b : a)); break;
                case O::Shorter: ASSERT_EQ(simplified.Count(), 1); EXPECT_TRUE(SameCondition(simplified.Item(0), smallerB ? b : a)); break;
                case O::LongerAsEqual:
                    ASSERT_EQ(simplified.Count(), 1);
                    // The operator changes to equality while the key and count are expected from
                    // A, so A must be at least as long as B in such a row.
                    EXPECT_TRUE(SameCondition(simplified.Item(0), Cond{SC::scEqual, keyA, countA}));
                    break;
                case O::NoMerge: EXPECT_EQ(simplified.Count(), 2); break;
                // Reaching this point means simplification reported a possible result for a row
                // that should have proved the opposite.
                case O::Empty: ADD_FAILURE() << "an empty cell left conditions"; break;
                }
            }
    }
    // Every cell met at least one pair of the grid.
    EXPECT_EQ(casesPerRow.size(), table.size());
}

TEST(ConditionMerge, EqualConditionsCountOnce) {
    // x > 0 and x < 3 both stay; x = 1 merges into each, and the two copies count once.
    TABSScanSearchConditionArray array = ArrayOf({{SC::scGreater, {0, 0}, 1}, {SC::scLower, {3, 0}, 1}, {SC::scEqual, {1, 0}, 1}});
    ASSERT_TRUE(ABSSimplifyScanConditions(array, kCompare));
    ASSERT_EQ(array.Count(), 1);
    EXPECT_TRUE(SameCondition(array.Item(0), {SC::scEqual, {1, 0}, 1}));

    // The same condition twice, on two indexes: once per index.
    array = ArrayOf({{SC::scLowerEqual, {2, 2}, 2, 1}, {SC::scLowerEqual, {2, 2}, 2, 7}, {SC::scLowerEqual, {2, 2}, 2, 1}});
    ASSERT_TRUE(ABSSimplifyScanConditions(array, kCompare));
    // The first and third conditions agree in index, operator and key and become one. The copy on
    // index 7 must stay, because conditions on different indexes are not interchangeable.
    ASSERT_EQ(array.Count(), 2);
    EXPECT_EQ(array.Item(0).IndexID, 1);
    EXPECT_EQ(array.Item(1).IndexID, 7);
}

TEST(ConditionMerge, ExclusiveStartAndEqualToItProveEmptiness) {
    // A range starting at 10 exclusive and a filter asking for 10.
    TABSScanSearchConditionArray array = ArrayOf({{SC::scGreater, {10, 0}, 1}, {SC::scEqual, {10, 0}, 1}});
    EXPECT_FALSE(ABSSimplifyScanConditions(array, kCompare));
    // On a proof of emptiness the caller gets false and an untouched array, so the result must be
    // tested before the conditions are used.
    EXPECT_EQ(array.Count(), 2); // left as it was
}

// An expression item only needs to be told apart from key conditions here.
class NoExpression : public TABSIndexScanExpression {
public:
    // The bodies are inert, because the test compares the addresses of these objects and does not
    // evaluate them.
    TABSVariant* GetValue(bool) override { return nullptr; }
    bool GetResult() override { return true; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool IsEmpty() const override { return false; }
    void CreateIndexScanConditions(const TABSIndexDefs*, TABSScanSearchConditionArray&, int32_t) override {}
    bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition&, const TABSIndexDef&) override { return false; }
    void RemoveExtractedNodes(TABSScanSearchConditionArray&, int32_t, int32_t) override {}
    void AddNode(TABSExprNode*) override {}
};

TEST(ConditionMerge, KeyConditionsGroupByIndexAndExpressionsFollow) {
    // The expressions are declared before the array, so they outlive the pointers it holds to
    // them.
    NoExpression e1, e2;
    TABSScanSearchConditionArray array;
    array.AddExpression(&e1);
    TABSScanSearchCondition c;
    // Conditions on indexes 2, 1 and 2 are interleaved on purpose, so grouping has to bring the
    // first and third together.
    for (const Cond& d : {Cond{SC::scLower, {5, 0}, 1, 2}, Cond{SC::scGreater, {1, 0}, 1, 1}, Cond{SC::scLower, {4, 0}, 1, 2}}) {
        SetKey(c, d);
        array.AddCondition(c);
    }
    array.AddExpression(&e2);
    // A condition without an operator takes part in no merge.
    SetKey(c, {SC::scNone, {0, 0}, 1, 1});
    array.AddCondition(c);

    ASSERT_TRUE(ABSSimplifyScanConditions(array, kCompare));
    // Six items become five. On index 2, x < 5 and x < 4 merge to x < 4. Index 2 comes first
    // because it appeared first, index 1 follows with its two conditions, and the expressions move
    // to the end in their own order although one was added before everything else.
    ASSERT_EQ(array.Count(), 5);
    EXPECT_EQ(array.Item(0).IndexID, 2);
    EXPECT_TRUE(SameCondition(array.Item(0), {SC::scLower, {4, 0}, 1}));
    EXPECT_EQ(array.Item(1).IndexID, 1);
    EXPECT_EQ(array.Item(2).Condition, SC::scNone);
    EXPECT_EQ(array.Item(3).Expression, &e1);
    EXPECT_EQ(array.Item(4).Expression, &e2);
}

} // namespace
} // namespace brimlow
