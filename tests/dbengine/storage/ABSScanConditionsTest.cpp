// Index scan conditions, their array and the index position cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace scan_conditions_test {

using testing::CodeOf;
using testing::MessageOf;
using SC = TABSSearchCondition;

// An expression that records what is asked of it. It makes one condition on index 7 and extends
// conditions on multi-field indexes up to `Extensions` times.
class FakeExpression : public TABSIndexScanExpression {
public:
    explicit FakeExpression(std::vector<std::string>& log, std::string name) : FLog(log), FName(std::move(name)) {}
    int32_t MakeConditionOnIndex = -1;
    int32_t Extensions = 0;

    TABSVariant* GetValue(bool) override { return nullptr; }
    bool GetResult() override { return true; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool IsEmpty() const override { return false; }

    void CreateIndexScanConditions(const TABSIndexDefs*, TABSScanSearchConditionArray& conditions, int32_t) override {
        FLog.push_back(FName + ".create");
        if (MakeConditionOnIndex < 0) return;
        TABSScanSearchCondition c;
        c.IndexID = MakeConditionOnIndex;
        c.Condition = SC::scEqual;
        c.KeyFieldCount = 1;
        c.CreatedFromExpression = true;
        c.ParentExpressions.push_back(this);
        conditions.AddCondition(c);
    }
    bool ExtendMultiFieldIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef&) override {
        FLog.push_back(FName + ".extend");
        if (Extensions == 0) return false;
        --Extensions;
        ++condition.KeyFieldCount;
        return true;
    }
    void RemoveExtractedNodes(TABSScanSearchConditionArray&, int32_t a, int32_t b) override {
        FLog.push_back(FName + ".remove " + std::to_string(a) + " " + std::to_string(b));
    }
    void AddNode(TABSExprNode* node) override {
        FLog.push_back(FName + ".add " + std::to_string(reinterpret_cast<uintptr_t>(node)));
    }

private:
    std::vector<std::string>& FLog;
    std::string FName;
};

TABSExprNode* Node(uintptr_t n) { return reinterpret_cast<TABSExprNode*>(n); }

TEST(ABSScanSearchCondition, FreshConditionAndCopies) {
    TABSScanSearchCondition fresh;
    EXPECT_EQ(fresh.IndexID, -1);
    EXPECT_EQ(fresh.Condition, SC::scNone);
    EXPECT_EQ(fresh.KeyRecordBuffer(), nullptr);

    uint8_t outside[4] = {1, 2, 3, 4};
    TABSScanSearchCondition source(true);
    source.SetKeyRecordBuffer(outside, 4);
    source.Condition = SC::scGreaterEqual;
    source.KeyFieldCount = 2;
    source.IndexID = 9;
    source.PartialCompare = true;
    source.ParentExpressionNodes = {Node(1), Node(2)};
    {
        TABSScanSearchCondition copy;
        copy.Assign(source);
        ASSERT_NE(copy.KeyRecordBuffer(), nullptr);
        EXPECT_NE(copy.KeyRecordBuffer(), outside);
        EXPECT_FALSE(copy.ExternalKeyRecordBuffer());
        EXPECT_EQ(std::vector<uint8_t>(copy.KeyRecordBuffer(), copy.KeyRecordBuffer() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(copy.Condition, SC::scGreaterEqual);
        EXPECT_EQ(copy.KeyFieldCount, 2);
        EXPECT_EQ(copy.IndexID, 9);
        EXPECT_TRUE(copy.PartialCompare);
        EXPECT_EQ(copy.ParentExpressionNodes.size(), 2u);
    } // the copy frees its own buffer only
    EXPECT_EQ(source.KeyRecordBuffer(), outside);
    source.ClearKeyRecordBuffer(); // external: not freed
    EXPECT_EQ(outside[3], 4);
}

TEST(ABSScanSearchConditionArray, AddAndDelete) {
    TABSScanSearchConditionArray a;
    TABSScanSearchCondition none;
    EXPECT_EQ(MessageOf([&] { a.AddCondition(none); }),
              u"Invalid scan condition - indexID = -1, count = 0 - Native error: 10388");
    std::vector<std::string> log;
    FakeExpression e(log, "e");
    a.AddExpression(&e);
    TABSScanSearchCondition onIndex;
    onIndex.IndexID = 3;
    onIndex.AllocKeyRecordBuffer(16)[0] = 5;
    a.AddCondition(onIndex);
    a.AddCondition(onIndex);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Item(0).Expression, &e);
    EXPECT_EQ(a.Item(2).KeyRecordBuffer()[0], 5);
    EXPECT_EQ(MessageOf([&] { a.Delete(5); }), u"Invalid item number - ItemNo = 5, ItemCount = 3 - Native error: 10413");
    EXPECT_EQ(CodeOf([&] { a.Delete(-1); }), 10413);
    a.Delete(1);
    EXPECT_EQ(a.Count(), 2);
}

TEST(ABSScanSearchConditionArray, RemoveUnusedKeepsTheChosenNumbersOnTheirItems) {
    TABSScanSearchConditionArray a;
    std::vector<std::string> log;
    FakeExpression e(log, "e");
    a.AddExpression(&e);
    for (int32_t id : {1, 2, 3}) { // A, B, C
        TABSScanSearchCondition c;
        c.IndexID = id;
        c.CreatedFromExpression = true;
        a.AddCondition(c);
    }
    int32_t start = 2, end = 3;
    a.RemoveUnusedConditionsCreatedFromExpressions(start, end);
    EXPECT_EQ(std::pair(start, end), std::pair(1, 2));
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Item(0).Expression, &e);
    EXPECT_EQ(a.Item(1).IndexID, 2);
    EXPECT_EQ(a.Item(2).IndexID, 3);

    // The last item is never examined.
    int32_t none = -1, none2 = -1;
    a.RemoveUnusedConditionsCreatedFromExpressions(none, none2);
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Item(1).IndexID, 3);
}

TEST(ABSScanSearchConditionArray, ConditionsFromExpressionsAreExtendedUntilNoneExtends) {
    TABSIndexDefs defs;
    TABSIndexDef* twoColumns = defs.AddCreated();
    twoColumns->ObjectID = 7;
    twoColumns->SetColumnCount(2);
    TABSIndexDef* oneColumn = defs.AddCreated();
    oneColumn->ObjectID = 8;
    oneColumn->SetColumnCount(1);

    std::vector<std::string> log;
    FakeExpression e1(log, "e1"), e2(log, "e2");
    e1.MakeConditionOnIndex = 7;
    e2.MakeConditionOnIndex = 8;
    e2.Extensions = 1;
    TABSScanSearchConditionArray a;
    a.AddExpression(&e1);
    a.AddExpression(&e2);
    a.CreateIndexScanConditionsFromExpressions(&defs, 0);
    ASSERT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Item(2).KeyFieldCount, 2); // on index 7, extended once by e2
    EXPECT_EQ(a.Item(3).KeyFieldCount, 1); // one column: never offered
    // e1 first, then e2 extends and the offer starts again from e1.
    EXPECT_EQ(log, (std::vector<std::string>{"e1.create", "e2.create", "e1.extend", "e2.extend", "e1.extend", "e2.extend"}));

    log.clear();
    a.ExtractChosenConditionsFromExpressions(3, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"e1.remove 3 2", "e2.remove 3 2"}));
    log.clear();
    a.Item(3).ParentExpressionNodes = {Node(30)};
    a.Item(2).ParentExpressionNodes = {Node(20)};
    a.ReturnExtractedConditionsToExpressions(3, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"e1.add 20", "e2.add 30"}));
    log.clear();
    a.ReturnExtractedConditionsToExpressions(2, 2); // one chosen item: its nodes go back once
    EXPECT_EQ(log, (std::vector<std::string>{"e1.add 20"}));
}

// Keeping some items in a new order frees the others and leaves the kept ones where they were in
// memory; a bad list of numbers raises before anything changes.
TEST(ABSScanSearchConditionArray, KeepItemsReordersAndFreesTheRest) {
    std::vector<std::string> log;
    FakeExpression e(log, "e");
    TABSScanSearchConditionArray a;
    a.AddExpression(&e);
    for (int32_t id : {1, 2, 3}) {
        TABSScanSearchCondition c;
        c.IndexID = id;
        c.AllocKeyRecordBuffer(8)[0] = static_cast<uint8_t>(id);
        a.AddCondition(c);
    }
    const TABSScanSearchCondition* third = &a.Item(3);
    const int32_t bad[][2] = {{3, 4}, {-1, 0}, {2, 2}};
    for (const auto& nos : bad) {
        EXPECT_EQ(CodeOf([&] { a.KeepItems(nos); }), 10413) << nos[0] << " " << nos[1];
        ASSERT_EQ(a.Count(), 4);
        EXPECT_EQ(&a.Item(3), third);
    }
    const int32_t order[] = {3, 1, 0};
    a.KeepItems(order);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(&a.Item(0), third);
    EXPECT_EQ(a.Item(0).KeyRecordBuffer()[0], 3);
    EXPECT_EQ(a.Item(1).IndexID, 1);
    EXPECT_EQ(a.Item(2).Expression, &e);

    auto replacement = std::make_unique<TABSScanSearchCondition>();
    replacement->IndexID = 9;
    a.ReplaceItem(1, std::move(replacement));
    EXPECT_EQ(a.Item(1).IndexID, 9);
    EXPECT_EQ(CodeOf([&] { a.ReplaceItem(3, std::make_unique<TABSScanSearchCondition>()); }), 10413);
    EXPECT_EQ(CodeOf([&] { a.ReplaceItem(0, nullptr); }), 10414);

    // An item with neither expression nor index is refused as AddCondition refuses it.
    a.AddExpression(nullptr);
    const int32_t withEmpty[] = {0, 3};
    EXPECT_EQ(CodeOf([&] { a.KeepItems(withEmpty); }), 10388);
    EXPECT_EQ(a.Count(), 4);
}

// The few plain values a condition lists stay in place up to the list's room and move to the heap
// past it; every step keeps the same items in the same order as a vector given the same steps.
TEST(ABSInlineList, MatchesAVectorAcrossItsInlineRoom) {
    struct Step {
        int Push;     // push this value, or
        int EraseAt;  // (Push < 0) remove the item at this place
    };
    const std::vector<Step> steps = {{1, 0}, {2, 0}, {3, 0}, {-1, 1}, {4, 0}, {5, 0}, {6, 0},
                                     {-1, 0}, {-1, 3}, {7, 0}, {-1, 3}, {-1, 0}, {8, 0}};
    TABSInlineList<int, 3> list;
    std::vector<int> model;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].Push >= 0) {
            list.push_back(steps[i].Push);
            model.push_back(steps[i].Push);
        } else {
            list.erase_at(static_cast<size_t>(steps[i].EraseAt));
            model.erase(model.begin() + steps[i].EraseAt);
        }
        ASSERT_EQ(std::vector<int>(list.begin(), list.end()), model) << "after step " << i;
        const TABSInlineList<int, 3> copy = list;
        ASSERT_EQ(std::vector<int>(copy.begin(), copy.end()), model) << "copy after step " << i;
    }
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(9);
    EXPECT_EQ(list[0], 9);

    // A condition copies every parent, beyond the inline room too.
    TABSScanSearchCondition source;
    for (uintptr_t n = 1; n <= 6; ++n) source.ParentExpressionNodes.push_back(Node(n));
    TABSScanSearchCondition copy;
    copy.Assign(source);
    ASSERT_EQ(copy.ParentExpressionNodes.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(copy.ParentExpressionNodes[i], Node(i + 1));
}

TEST(ABSIndexPositionCache, FreshCacheNeverMatches) {
    TABSIndexPositionCache cache;
    EXPECT_EQ(cache.IndexID, -1);
    EXPECT_EQ(cache.TableState, -1);
    EXPECT_EQ(cache.RecordID, (TABSPageItemID{0, 0}));
    EXPECT_EQ(cache.Position.Count(), 0);
}

} // namespace
} // namespace brimlow
