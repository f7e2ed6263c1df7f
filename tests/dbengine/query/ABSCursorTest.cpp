// The cursor state the storage engine uses: saved positions, record buffers and the view tests.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "dbengine/query/ABSLocalEngine.h"

namespace brimlow {
namespace cursor_test {

// Sets the public state of a local cursor directly, with no table opened, and checks what the
// cursor makes of it: the byte layout of a saved position, its restoring by hand or by a guard,
// the life of a record buffer, and which settings count as restricting the view. The filter stub
// accepts every record and calls itself empty, so the view test shows that the presence of an
// expression counts, not its content.
struct EmptyFilter : TABSBaseExpression {
    TABSVariant* GetValue(bool) override { return nullptr; }
    bool GetResult() override { return true; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool IsEmpty() const override { return true; }
};

TEST(ABSCursor, ASavedPositionIsEightBytesAndComesBackWhole) {
    TABSLocalCursor c;
    c.FirstPosition = false;
    c.LastPosition = true;
    c.CurrentRecordID = {0x01020304, 0xA0B0};
    // The total is taken before saving so that the last check can show that freeing the position
    // gives back all it took.
    const int64_t before = MemoryManager().TotalMemAllocated();
    ABSMemPtr pos = c.SavePosition();
    EXPECT_EQ(MemoryManager().GetMemoryBufferSize(pos.get()), 8);
    // The layout is one byte for each flag, then the page number in four bytes and the item number
    // in two, both little-endian. No two bytes of the number pair are alike, so a swapped order
    // would show.
    EXPECT_EQ(std::vector<uint8_t>(pos.get(), pos.get() + 8),
              (std::vector<uint8_t>{0, 1, 0x04, 0x03, 0x02, 0x01, 0xB0, 0xA0}));
    // Each part is overwritten with a different value, so a part that RestorePosition skipped
    // could not pass unnoticed.
    c.FirstPosition = true;
    c.LastPosition = false;
    c.CurrentRecordID = {7, 0};
    c.RestorePosition(pos.get());
    EXPECT_FALSE(c.FirstPosition);
    EXPECT_TRUE(c.LastPosition);
    EXPECT_EQ(c.CurrentRecordID, (TABSPageItemID{0x01020304, 0xA0B0}));
    TABSCursor::FreePosition(pos);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(MemoryManager().TotalMemAllocated(), before);
}

TEST(ABSCursor, ThePositionGuardRestoresOnEveryPath) {
    TABSLocalCursor c;
    c.CurrentRecordID = {3, 0};
    try {
        // The guard is a local of the try block, so unwinding destroys it, and restores the
        // position, before the handler runs.
        TABSCursorPositionGuard guard(&c);
        c.CurrentRecordID = {9, 0};
        c.FirstPosition = true;
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(c.CurrentRecordID, (TABSPageItemID{3, 0}));
    EXPECT_FALSE(c.FirstPosition);
}

TEST(ABSCursor, RecordBuffersAreZeroedBlocksOfTheBufferSize) {
    TABSLocalCursor c;
    c.FRecordBufferSize = 23;
    uint8_t* b = c.AllocateRecordBuffer();
    EXPECT_EQ(MemoryManager().GetMemoryBufferSize(b), 23);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 23), std::vector<uint8_t>(23, 0));
    c.FreeRecordBuffer(b);
    // Freeing also clears the caller's pointer, which is what makes the second call below a call
    // on null.
    EXPECT_EQ(b, nullptr);
    c.FreeRecordBuffer(b); // nothing to free
}

TEST(ABSCursor, ViewRestrictionsFollowFiltersRangesAndDistinct) {
    uint8_t range[4] = {};
    struct Case {
        const char* rule;
        // A plain function pointer takes only lambdas without captures, so the range buffer comes
        // in as a parameter and the SQL filter, which the cursor holds by raw pointer, is a
        // static.
        void (*set)(TABSCursor&, uint8_t*);
        bool filter, rangeApplied, distinct;
    };
    const Case cases[] = {
        {"nothing applied", [](TABSCursor&, uint8_t*) {}, false, false, false},
        {"owner's filter", [](TABSCursor& c, uint8_t*) { c.FFilterExpression = std::make_unique<EmptyFilter>(); }, true, false, false},
        {"record filter callback", [](TABSCursor& c, uint8_t*) { c.FilterRecord = [](uint8_t*, TABSDataSet*) { return true; }; }, true, false, false},
        {"SQL filter", [](TABSCursor& c, uint8_t*) { static EmptyFilter f; c.FSQLFilterExpression = &f; }, true, false, false},
        {"range start only", [](TABSCursor& c, uint8_t* r) { c.FRangeStartBuffer = r; }, false, true, false},
        {"range end only", [](TABSCursor& c, uint8_t* r) { c.FRangeEndBuffer = r; }, false, true, false},
        {"distinct on one field", [](TABSCursor& c, uint8_t*) { c.FDistinctFieldCount = 1; }, false, false, true},
    };
    for (const Case& k : cases) {
        // A fresh cursor for each case keeps the settings from adding up.
        TABSLocalCursor c;
        k.set(c, range);
        EXPECT_EQ(c.IsFilterApplied(), k.filter) << k.rule;
        EXPECT_EQ(c.IsRangeApplied(), k.rangeApplied) << k.rule;
        EXPECT_EQ(c.IsDistinctApplied(), k.distinct) << k.rule;
        EXPECT_EQ(c.IsViewRestricted(), k.filter || k.rangeApplied || k.distinct) << k.rule;
        EXPECT_FALSE(c.IsIndexApplied()) << k.rule;
    }
    TABSLocalCursor c;
    c.FIndexID = 0;
    EXPECT_TRUE(c.IsIndexApplied()) << "index id 0 is an index; only -1 is physical order";
}

} // namespace cursor_test
} // namespace brimlow
