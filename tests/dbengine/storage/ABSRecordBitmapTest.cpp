// The record bitmap: visible records as bits, their ranks as record numbers, stepping between them, and
// index-based bitmaps whose bits are index positions.
#include <gtest/gtest.h>

#include <vector>

#include "dbengine/storage/ABSRecordBitmap.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace record_bitmap_test {

using testing::CodeOf;

// Records numbered page x 10 + item; index pages of at most 3 entries.
class FakeTable : public TABSRecordBitmapTable {
public:
    int64_t RecordIDToBitNo(const TABSPageItemID& id) override { return int64_t(id.PageNo) * 10 + id.PageItemNo; }
    TABSPageItemID BitNoToRecordID(int64_t bitNo) override {
        return {static_cast<int32_t>(bitNo / 10), static_cast<uint16_t>(bitNo % 10)};
    }
    int32_t GetRecordsTableState() override { return State; }
    int32_t IndexMaxEntriesPerPage(int32_t indexID) override {
        EXPECT_EQ(indexID, 4);
        return 3;
    }
    int32_t State = 7;
};

TABSPageItemID Rec(int32_t page, uint16_t item) { return {page, item}; }

// A two-level index position: entry rootEntry of the root page, entry leafEntry of a leaf.
TABSKeyPath Pos(int32_t rootEntry, int32_t leafEntry) {
    TABSKeyPath path;
    path.AddItem(1, rootEntry, 3);
    path.AddItem(2 + rootEntry, leafEntry, 3);
    return path;
}

TEST(RecordBitmap, NeedsItsTable) {
    EXPECT_EQ(CodeOf([] { TABSRecordBitmap bitmap(nullptr); }), 10425);
}

TEST(RecordBitmap, RecordNumbersAreRanksAmongTheVisibleRecords) {
    FakeTable table;
    TABSRecordBitmap bitmap(&table);
    EXPECT_FALSE(bitmap.Active());
    EXPECT_EQ(bitmap.TableState(), -1);
    for (TABSPageItemID id : {Rec(0, 3), Rec(1, 2), Rec(4, 0), Rec(0, 5)}) bitmap.ShowRecord(id);
    bitmap.HideRecord(Rec(0, 5));
    EXPECT_EQ(bitmap.Size(), 41); // grown to hold bit 40
    EXPECT_EQ(bitmap.GetRecordCount(), 3);

    const std::vector<TABSPageItemID> visible = {Rec(0, 3), Rec(1, 2), Rec(4, 0)};
    for (size_t i = 0; i < visible.size(); ++i) {
        EXPECT_EQ(bitmap.GetRecNoByRecordID(visible[i]), int64_t(i) + 1);
        EXPECT_EQ(bitmap.GetRecordIDByRecNo(int64_t(i) + 1), visible[i]);
        EXPECT_TRUE(bitmap.IsRecordVisible(visible[i]));
    }
    EXPECT_FALSE(bitmap.IsRecordVisible(Rec(0, 5)));
    EXPECT_FALSE(bitmap.IsRecordVisible(Rec(9, 0))); // beyond the size
    EXPECT_EQ(bitmap.GetRecNoByRecordID(Rec(9, 0)), -1);
    EXPECT_EQ(bitmap.GetRecordIDByRecNo(0), Rec(0, 3)); // below 1: the first
    EXPECT_EQ(CodeOf([&] { bitmap.GetRecordIDByRecNo(4); }), 10428);
}

TEST(RecordBitmap, FindStepsBetweenVisibleRecords) {
    FakeTable table;
    TABSRecordBitmap bitmap(&table);
    for (TABSPageItemID id : {Rec(0, 3), Rec(1, 2), Rec(4, 0)}) bitmap.ShowRecord(id);
    struct Case {
        bool restart, forward;
        TABSPageItemID current;
        bool found;
        TABSPageItemID expected;
    };
    const Case cases[] = {
        {true, true, Rec(3, 3), true, Rec(0, 3)},   // restart ignores the current record
        {true, false, Rec(0, 0), true, Rec(4, 0)},
        {false, true, Rec(0, 3), true, Rec(1, 2)},
        {false, true, Rec(0, 4), true, Rec(1, 2)},  // from a hidden record
        {false, true, Rec(4, 0), false, {}},
        {false, false, Rec(0, 3), false, {}},
        {false, false, Rec(2, 0), true, Rec(1, 2)},
        {false, false, Rec(9, 9), true, Rec(4, 0)}, // from beyond the size: the last one
        {false, true, Rec(9, 9), false, {}},
    };
    for (const Case& c : cases) {
        TABSPageItemID found{-5, 5};
        EXPECT_EQ(bitmap.FindRecord(c.restart, c.forward, c.current, found), c.found);
        if (c.found) {
            EXPECT_EQ(found, c.expected);
        }
    }
    bitmap.Clear();
    TABSPageItemID found;
    EXPECT_FALSE(bitmap.FindRecord(true, true, Rec(0, 0), found));
    EXPECT_EQ(bitmap.Size(), 0);
}

// A few visible records far apart in a large table, shown from the last one down (as a backward scan
// shows them) and then one below and one above the others: a walk from either end meets them all in
// order, and their record numbers are their ranks.
TEST(RecordBitmap, AFewRecordsFarApartInALargeTableWalkBothWays) {
    FakeTable table;
    TABSRecordBitmap bitmap(&table);
    bitmap.InitRecordBitmap(false);
    std::vector<int64_t> bits = {99999, 99990, 99000, 70001, 12, 99998};
    for (const int64_t bit : bits) bitmap.ShowRecord(table.BitNoToRecordID(bit));
    bitmap.HideRecord(table.BitNoToRecordID(99990));
    bitmap.HideRecord(table.BitNoToRecordID(5)); // never shown
    bits = {12, 70001, 99000, 99998, 99999};
    EXPECT_EQ(bitmap.Size(), 100000);
    ASSERT_EQ(bitmap.GetRecordCount(), 5);

    std::vector<int64_t> forward, backward;
    TABSPageItemID id;
    for (bool restart = true; bitmap.FindRecord(restart, true, id, id); restart = false)
        forward.push_back(table.RecordIDToBitNo(id));
    for (bool restart = true; bitmap.FindRecord(restart, false, id, id); restart = false)
        backward.push_back(table.RecordIDToBitNo(id));
    EXPECT_EQ(forward, bits);
    EXPECT_EQ(backward, std::vector<int64_t>(bits.rbegin(), bits.rend()));
    for (size_t i = 0; i < bits.size(); ++i) {
        EXPECT_EQ(bitmap.GetRecNoByRecordID(table.BitNoToRecordID(bits[i])), int64_t(i) + 1);
        EXPECT_EQ(table.RecordIDToBitNo(bitmap.GetRecordIDByRecNo(int64_t(i) + 1)), bits[i]);
    }
    EXPECT_EQ(bitmap.GetRecNoByRecordID(table.BitNoToRecordID(50000)), 1); // hidden: the visible ones up to it
    EXPECT_FALSE(bitmap.IsRecordVisible(table.BitNoToRecordID(99990)));
    EXPECT_FALSE(bitmap.IsRecordVisible(table.BitNoToRecordID(0)));
}

// The highest bit number the bit array counts (2^31 - 2, size 2^31 - 1) is held, with one a word
// below it, and both are found from either end; the next one is refused.
TEST(RecordBitmap, TheHighestBitNumberIsHeldAndTheNextRefused) {
    FakeTable table;
    TABSRecordBitmap bitmap(&table);
    const int64_t top = (int64_t(1) << 31) - 2;
    bitmap.ShowRecord(table.BitNoToRecordID(top));
    bitmap.ShowRecord(table.BitNoToRecordID(top - 70));
    EXPECT_EQ(bitmap.Size(), top + 1);
    TABSPageItemID id;
    ASSERT_TRUE(bitmap.FindRecord(true, false, id, id));
    EXPECT_EQ(table.RecordIDToBitNo(id), top);
    ASSERT_TRUE(bitmap.FindRecord(false, false, id, id));
    EXPECT_EQ(table.RecordIDToBitNo(id), top - 70);
    ASSERT_TRUE(bitmap.FindRecord(false, true, id, id));
    EXPECT_EQ(table.RecordIDToBitNo(id), top);
    EXPECT_FALSE(bitmap.FindRecord(false, true, id, id));
    EXPECT_EQ(bitmap.GetRecNoByRecordID(table.BitNoToRecordID(top)), 2);
    EXPECT_EQ(table.RecordIDToBitNo(bitmap.GetRecordIDByRecNo(2)), top);
    EXPECT_EQ(CodeOf([&] { bitmap.ShowRecord(table.BitNoToRecordID(top + 1)); }), 10395);
}

TEST(RecordBitmap, ResetRecordsTheTableStateAndTheKind) {
    FakeTable table;
    TABSRecordBitmap bitmap(&table);
    bitmap.ShowRecord(Rec(0, 1));
    bitmap.SetActive(true);
    EXPECT_TRUE(bitmap.Outdated());
    bitmap.InitRecordBitmap(true);
    EXPECT_FALSE(bitmap.Active());
    EXPECT_TRUE(bitmap.IndexBased());
    EXPECT_EQ(bitmap.Size(), 0);
    EXPECT_FALSE(bitmap.Outdated());
    table.State = 8;
    EXPECT_TRUE(bitmap.Outdated());
}

TEST(RecordBitmap, IndexBasedBitsArePositions) {
    FakeTable table;
    TABSRecordBitmap bitmap(&table);
    bitmap.InitRecordBitmap(true);
    for (const TABSKeyPath& p : {Pos(0, 2), Pos(2, 0), Pos(1, 1)}) bitmap.ShowRecord(4, p);
    EXPECT_EQ(bitmap.GetRecordCount(), 3);
    // Index order: (0,2) < (1,1) < (2,0).
    EXPECT_EQ(bitmap.GetRecNoByIndexPos(4, Pos(0, 2)), 1);
    EXPECT_EQ(bitmap.GetRecNoByIndexPos(4, Pos(1, 1)), 2);
    EXPECT_EQ(bitmap.GetRecNoByIndexPos(4, Pos(2, 0)), 3);
    EXPECT_FALSE(bitmap.IsRecordVisible(4, Pos(1, 2)));

    TABSKeyPath p;
    bitmap.GetIndexPosByRecNo(4, 2, p);
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p.Item(0).EntryNo, 1);
    EXPECT_EQ(p.Item(1).EntryNo, 1);
    ASSERT_TRUE(bitmap.FindRecord(false, true, Pos(1, 1), p, 4));
    EXPECT_EQ(p.Item(0).EntryNo, 2);
    EXPECT_EQ(p.Item(1).EntryNo, 0);
    ASSERT_TRUE(bitmap.FindRecord(true, false, Pos(0, 0), p, 4));
    EXPECT_EQ(p.Item(0).EntryNo, 2);
    EXPECT_FALSE(bitmap.FindRecord(false, false, Pos(0, 2), p, 4));

    bitmap.HideRecord(4, Pos(1, 1));
    EXPECT_EQ(bitmap.GetRecNoByIndexPos(4, Pos(2, 0)), 2);

    // A record id cannot be placed among positions: the bitmap gives up its contents.
    bitmap.SetActive(true);
    bitmap.ShowRecord(Rec(0, 1));
    EXPECT_FALSE(bitmap.Active());
    EXPECT_EQ(bitmap.Size(), 0);
}

} // namespace
} // namespace brimlow
