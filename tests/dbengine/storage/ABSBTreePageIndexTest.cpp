// The record-page and BLOB-page indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "testing/BTreeFixtures.h"
#include "testing/MemoryPageStore.h"
#include "dbengine/storage/ABSBTreePageIndex.h"
#include "StorageTestSupport.h"
#include "platform/core/Random.h"

namespace brimlow {
namespace b_tree_page_index_test {

using namespace brimlow::testing;

// An in-memory store of 512-byte pages with a new record-page index in it, the start of most
// record-page tests here. Store stands before Index because members are built in order and Index
// is built on Store. The constructor sets the record limit, then creates the tree. The tests then
// add counts page by page and check what the index reports, failures by their error codes.
struct RecordPages {
    MemoryPageStore Store{512};
    TABSBTreeRecordPageIndex Index{Store};
    RecordPages(int32_t maxRecords = 10) {
        Index.SetMaxRecordsOnPage(maxRecords);
        Index.CreateIndex(0);
    }
};

TEST(ABSBTreeRecordPageIndex, CountsPerPage) {
    RecordPages p(4);
    // AddRecord takes the page number and then the number of records to count on it: 3 on page 10,
    // then 1 more, which reaches the limit of 4.
    p.Index.AddRecord(0, 10, 3);
    p.Index.AddRecord(0, 10, 1);
    EXPECT_EQ(CodeOf([&] { p.Index.AddRecord(0, 10, 1); }), 20106); // 4 records: full
    p.Index.AddRecord(0, 20, 2);
    p.Index.DeleteRecord(0, 20, -1);
    int32_t page = 0;
    ASSERT_TRUE(p.Index.GetLastRecordPage(0, page));
    EXPECT_EQ(page, 20);
    p.Index.DeleteRecord(0, 20, -1); // count 0: the page leaves the index
    ASSERT_TRUE(p.Index.GetLastRecordPage(0, page));
    EXPECT_EQ(page, 10);
    // A count of 0 takes the whole page out, whatever it holds (4 records here), where -1 takes
    // off a single record.
    p.Index.DeleteRecord(0, 10, 0);
    EXPECT_FALSE(p.Index.GetFirstRecordPage(0, page));
    EXPECT_FALSE(p.Index.FindPageForNewRecord(0, page));
    EXPECT_EQ(CodeOf([&] { p.Index.DeleteRecord(0, 10, -1); }), 20111);
    // 70000 is also over the limit of 4, yet the error is 20042, not the 20106 of a full page.
    EXPECT_EQ(CodeOf([&] { p.Index.AddRecord(0, 30, 70000); }), 20042); // does not fit the stored value
}

TEST(ABSBTreeRecordPageIndex, RecordNumbers) {
    RecordPages p;
    p.Index.AddRecord(0, 10, 3);
    p.Index.AddRecord(0, 20, 5);
    int32_t page = 0, onPage = 0;
    // Record numbers start at 0 and run through the pages in page-number order: page 10 holds 0 to
    // 2 and page 20 holds 3 to 7, so 8 is the first number out of range.
    p.Index.GetRecordByRecNo(0, 0, page, onPage);
    EXPECT_EQ(std::pair(page, onPage), std::pair(10, 0));
    p.Index.GetRecordByRecNo(0, 3, page, onPage);
    EXPECT_EQ(std::pair(page, onPage), std::pair(20, 0));
    EXPECT_EQ(CodeOf([&] { p.Index.GetRecordByRecNo(0, 8, page, onPage); }), 20113);
    int64_t recNo = 0;
    // The 3 records on page 10 come before, so position 2 on page 20 is record 3 + 2 = 5.
    p.Index.GetRecNoByRecord(0, 20, 2, recNo);
    EXPECT_EQ(recNo, 5);
    EXPECT_EQ(CodeOf([&] { p.Index.GetRecNoByRecord(0, 15, 0, recNo); }), 20114);
    p.Index.Validate(0, 8);
    EXPECT_EQ(MessageOf([&] { p.Index.Validate(0, 9); }),
              u"Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=8, "
              u"MostUpdated.RecordCount=9 - Native error: 20292");
}

TEST(ABSBTreeRecordPageIndex, PageWithRoomLooksAtTheEdgeLeaves) {
    RecordPages p(2);
    for (int32_t page : {3, 5, 8}) p.Index.AddRecord(0, page, page == 3 ? 1 : 2);
    int32_t page = 0;
    ASSERT_TRUE(p.Index.FindPageForNewRecord(0, page)); // 8 and 5 are full; 3 is found going forward
    EXPECT_EQ(page, 3);
    p.Index.AddRecord(0, 3, 1);
    EXPECT_FALSE(p.Index.FindPageForNewRecord(0, page));
}

// Taking room finds the page as FindPageForNewRecord does and counts the record on it at once.
TEST(ABSBTreeRecordPageIndex, TakingRoomCountsTheRecordOnThePageFound) {
    RecordPages p(2);
    // Pages 3 and 8 start with one free place each and page 5 with none. The search begins at the
    // end, so 8 is filled before 3.
    for (int32_t page : {3, 5, 8}) p.Index.AddRecord(0, page, page == 5 ? 2 : 1);
    int32_t page = 0;
    ASSERT_TRUE(p.Index.TakeRoomForNewRecord(0, page));
    EXPECT_EQ(page, 8);
    ASSERT_TRUE(p.Index.TakeRoomForNewRecord(0, page)); // 8 and 5 are full now
    EXPECT_EQ(page, 3);
    EXPECT_FALSE(p.Index.TakeRoomForNewRecord(0, page));
    EXPECT_FALSE(p.Index.FindPageForNewRecord(0, page));
    p.Index.Validate(0, 6); // 2 + 2 + 2 records
    int32_t onPage = 0;
    // Pages 3 and 5 hold records 0 to 3, so record 5 is the second one on page 8.
    p.Index.GetRecordByRecNo(0, 5, page, onPage);
    EXPECT_EQ(std::pair(page, onPage), std::pair(8, 1));
}

TEST(ABSBTreeRecordPageIndex, NoTree) {
    MemoryPageStore store(512);
    // Neither CreateIndex nor OpenIndex is called, so the index has no root page. Each operation
    // reports this with a code of its own, which tells the caller which one failed.
    TABSBTreeRecordPageIndex index(store);
    int32_t page = 0;
    EXPECT_EQ(CodeOf([&] { index.AddRecord(0, 1, 1); }), 20118);
    EXPECT_EQ(CodeOf([&] { index.DeleteRecord(0, 1, 0); }), 20110);
    EXPECT_EQ(CodeOf([&] { index.GetFirstRecordPage(0, page); }), 20115);
    EXPECT_EQ(CodeOf([&] { index.GetLastRecordPage(0, page); }), 20116);
    EXPECT_EQ(CodeOf([&] { index.GetNextRecordPage(0, 1, page); }), 20117);
}

// Hundreds of pages over several leaves: record numbers and (page, position) map to each other,
// neighbours follow page-number order, and emptying leaves nothing behind.
TEST(ABSBTreeRecordPageIndex, ManyPagesMapBothWays) {
    RecordPages p(60);
    RandomSource rnd(5);
    std::map<int32_t, int32_t> counts;
    while (counts.size() < 400) {
        const int32_t page = 3 + rnd.Next(5000);
        // A repeated page must be skipped: AddRecord would add to its count in the index while the
        // map kept just the newest one, and the two would disagree.
        if (counts.count(page)) continue;
        counts[page] = 1 + rnd.Next(40);
        p.Index.AddRecord(0, page, counts[page]);
    }
    p.Store.ApplyChanges(0);
    int64_t total = 0;
    int32_t previous = -1;
    // The map iterates in page-number order, as the index does, so total is the record number of
    // the first record on the current page.
    for (const auto& [page, count] : counts) {
        for (int32_t onPage = 0; onPage < count; onPage += 7) {
            int64_t recNo = 0;
            p.Index.GetRecNoByRecord(0, page, onPage, recNo);
            EXPECT_EQ(recNo, total + onPage);
            int32_t gotPage = 0, gotOnPage = 0;
            p.Index.GetRecordByRecNo(0, recNo, gotPage, gotOnPage);
            EXPECT_EQ(std::pair(gotPage, gotOnPage), std::pair(page, onPage));
        }
        total += count;
        if (previous >= 0) {
            int32_t next = 0, prior = 0;
            ASSERT_TRUE(p.Index.GetNextRecordPage(0, previous, next));
            EXPECT_EQ(next, page);
            ASSERT_TRUE(p.Index.GetPriorRecordPage(0, page, prior));
            EXPECT_EQ(prior, previous);
        }
        previous = page;
    }
    int32_t page = 0;
    EXPECT_FALSE(p.Index.GetNextRecordPage(0, previous, page));
    // The pages after one, a batch at a time along the leaves, to the end of the index.
    std::vector<int32_t> all;
    for (const auto& entry : counts) all.push_back(entry.first);
    std::vector<int32_t> batch;
    // The starts cover a full batch from the first page (positions 1 to 70), one from further in
    // (58 to 127), a short one of the 29 pages left, and an empty one after the last page. The
    // same vector is passed each time, so a call must replace what the one before left in it.
    for (const size_t from : {size_t(0), size_t(57), all.size() - 30, all.size() - 1}) {
        p.Index.GetNextRecordPages(0, all[from], 70, batch);
        const size_t end = std::min(all.size(), from + 1 + 70);
        EXPECT_EQ(batch, std::vector<int32_t>(all.begin() + std::ptrdiff_t(from) + 1, all.begin() + std::ptrdiff_t(end)))
            << "after the page at " << from;
    }
    // The page numbers made above start at 3, so 2 is not in the index.
    EXPECT_EQ(CodeOf([&] { p.Index.GetNextRecordPages(0, 2, 70, batch); }), 20104) << "a page not listed";
    p.Index.Validate(0, total);
    for (const auto& [pageNo, count] : counts) p.Index.DeleteRecord(0, pageNo, 0);
    p.Index.Validate(0, 0);
    p.Store.ApplyChanges(0);
    // The page still allocated is the empty tree's root; emptying the index by deletes does not
    // drop it.
    EXPECT_EQ(p.Store.Allocated, 1);
}

TEST(ABSBTreeRecordPageIndex, LeafChainCycleIsBounded) {
    RecordPages p;
    // The 200 page numbers alone take 800 bytes, more than one 512-byte page, so the first and
    // last leaves are different pages.
    for (int32_t page = 0; page < 200; ++page) p.Index.AddRecord(0, 1000 + page, 1);
    p.Store.ApplyChanges(0);
    MemoryPageStore damaged(512);
    damaged.Load(p.Store);
    TABSBTreeRecordPageIndex index(damaged);
    index.OpenIndex(p.Index.RootPageNo());
    int32_t last = 0;
    ASSERT_TRUE(index.GetLastRecordPage(0, last));
    int64_t recNo = 0;
    index.GetRecNoByRecord(0, last, 0, recNo);
    // The copy is still sound here: 199 records come before the last page. This shows that the
    // error below comes from the changed link.
    ASSERT_EQ(recNo, 199);
    // The first leaf's left link points at the last leaf: walking left never ends by itself.
    TABSBTreePage factory(damaged, index.KeyRef());
    TABSKeyPath first, tail;
    factory.GetIndexPage(0, index.RootPageNo())->GetFirstPosition(0, first);
    factory.GetIndexPage(0, index.RootPageNo())->GetLastPosition(0, tail);
    // The left link is the four bytes at offset 2 of the stored leaf.
    StoreLE<int32_t>(damaged.StoredData(first.Last().PageNo) + 2, tail.Last().PageNo);
    MemoryPageStore reread(512);
    reread.Load(damaged);
    TABSBTreeRecordPageIndex hostile(reread);
    hostile.OpenIndex(p.Index.RootPageNo());
    // Counting the records before the last page walks left through the leaves, so this call meets
    // the cycle and must stop with an error instead of looping.
    EXPECT_EQ(CodeOf([&] { hostile.GetRecNoByRecord(0, last, 0, recNo); }), 20035);
}

TEST(ABSBTreeBlobPageIndex, BytesPerPage) {
    MemoryPageStore store(512); // 472 data bytes
    TABSBTreeBlobPageIndex index(store);
    index.CreateIndex(0);
    // AddBlob takes the byte count first and the page number second, the reverse of AddRecord.
    index.AddBlob(0, 100, 7);
    EXPECT_TRUE(index.CanAddToPage(100, 369)); // 469 < 470
    EXPECT_FALSE(index.CanAddToPage(100, 370));
    EXPECT_EQ(CodeOf([&] { index.AddBlob(0, 370, 7); }), 20106);
    // The refused 370 bytes left the page at 100, so 369 more make 469.
    index.AddBlob(0, 369, 7);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 7), 469);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 8), -1);
    int32_t page = 0;
    EXPECT_FALSE(index.FindPageForNewBlob(0, 1, page));
    index.DeleteBlob(0, 369, 7);
    ASSERT_TRUE(index.FindPageForNewBlob(0, 300, page));
    EXPECT_EQ(page, 7);
    EXPECT_EQ(CodeOf([&] { index.DeleteBlob(0, 101, 7); }), 20042); // more than the page holds
    // Taking off the last bytes removes the page from the index, so its space reads -1, as for a
    // page not listed.
    index.DeleteBlob(0, 100, 7);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(0, 7), -1);
    index.EmptyIndex(0);
    index.DropIndex(0);
    EXPECT_EQ(index.RootPageNo(), -1);
    store.ApplyChanges(0);
    EXPECT_EQ(store.Allocated, 0);
}

// Over several leaves only the edge leaves are searched: the last one from its end, then the first one
// from its start. 300 pages of 472 data bytes hold 469 bytes each (full for any new value) except
// the listed ones, which hold 400: room for 69 bytes, not for 70.
TEST(ABSBTreeBlobPageIndex, PageWithRoomOverManyLeaves) {
    struct Case {
        std::vector<int32_t> withRoom; // positions among the pages, in page-number order
        int32_t amount;
        int32_t expected; // position found, -1 for none
    };
    // Room means that the sum stays below 470: 400 + 69 = 469 fits and 400 + 70 does not. With
    // room at 0 and 298 the last leaf wins; with room at 150 alone, in a middle leaf, even 1 byte
    // finds no page.
    const Case cases[] = {
        {{299}, 69, 299},      {{299}, 70, -1},      {{298, 299}, 69, 299}, {{0, 298}, 69, 298},
        {{0}, 69, 0},          {{1, 150}, 69, 1},    {{150}, 1, -1},        {{}, 1, -1},
    };
    for (const Case& c : cases) {
        MemoryPageStore store(512);
        TABSBTreeBlobPageIndex index(store);
        index.CreateIndex(0);
        const auto pageAt = [](int32_t position) { return 1000 + 3 * position; };
        for (int32_t i = 0; i < 300; ++i) {
            const bool room = std::find(c.withRoom.begin(), c.withRoom.end(), i) != c.withRoom.end();
            index.AddBlob(0, room ? 400 : 469, pageAt(i));
        }
        // A value that is no page number here, so a search that reports success without setting
        // the page fails the check below.
        int32_t page = -7;
        const bool found = index.FindPageForNewBlob(0, c.amount, page);
        EXPECT_EQ(found, c.expected >= 0) << "case expecting " << c.expected;
        if (found) {
            EXPECT_EQ(page, pageAt(c.expected)) << "case expecting " << c.expected;
        }
    }
}

} // namespace b_tree_page_index_test
} // namespace brimlow
