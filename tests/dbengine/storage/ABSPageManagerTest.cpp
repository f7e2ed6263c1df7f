// The page cache of the page manager base, over a storage kept in memory by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <span>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSPageManager.h"
#include "testing/MemoryPageStore.h"
#include "platform/core/Random.h"

namespace brimlow {
namespace page_manager_test {

using namespace brimlow::testing;

// Pages in a map, numbered from 10; records the storage calls.
class MemoryPages : public MemoryPageStore {
public:
    MemoryPages() : MemoryPageStore(128) { FPageCount = 10; }
    std::vector<int32_t> Reads, Writes, Removed;

    void InternalRemovePage(int32_t pageNo) override {
        Removed.push_back(pageNo);
        MemoryPageStore::InternalRemovePage(pageNo);
    }
    bool InternalReadPage(TABSPage* page) override {
        Reads.push_back(page->PageNo());
        return MemoryPageStore::InternalReadPage(page);
    }
    void InternalWritePage(TABSPage* page) override {
        Writes.push_back(page->PageNo());
        MemoryPageStore::InternalWritePage(page);
    }
    // Runs read ahead, each as (first page, count); RefuseRuns makes the storage read none.
    std::vector<std::pair<int32_t, int32_t>> Runs;
    bool RefuseRuns = false;
    bool InternalReadPageRun(std::span<TABSPage* const> pages, std::span<uint8_t>) override {
        Runs.emplace_back(pages.front()->PageNo(), static_cast<int32_t>(pages.size()));
        if (RefuseRuns) return false;
        for (TABSPage* p : pages) {
            auto it = Store.find(p->PageNo());
            if (it == Store.end()) return false;
            std::memcpy(p->PageBuffer(), it->second.data(), PageSize());
        }
        return true;
    }
    // Together: the storage reads many runs in one call, each recorded as a list of its runs.
    bool Together = false;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> Calls;
    bool InternalReadsRunsTogether() const override { return Together; }
    bool InternalReadPageRuns(std::span<const std::span<TABSPage* const>> runs, std::vector<uint8_t>& read,
                              std::span<uint8_t>) override {
        if (!Together) return false;
        Calls.emplace_back();
        read.assign(runs.size(), 0);
        for (size_t i = 0; i < runs.size(); ++i) {
            Calls.back().emplace_back(runs[i].front()->PageNo(), static_cast<int32_t>(runs[i].size()));
            read[i] = 1;
            for (TABSPage* p : runs[i]) {
                auto it = Store.find(p->PageNo());
                if (it == Store.end()) {
                    read[i] = 0;
                    break;
                }
                std::memcpy(p->PageBuffer(), it->second.data(), PageSize());
            }
        }
        return true;
    }
    // Pages the storage cannot take into a run (system pages, pages whose copy lies elsewhere).
    std::vector<int32_t> OutOfRuns;
    bool InternalPageFitsRun(int32_t pageNo) const override {
        return std::find(OutOfRuns.begin(), OutOfRuns.end(), pageNo) == OutOfRuns.end();
    }
    // A stored page of the given type whose first data byte is `mark`.
    void Put(int32_t pageNo, uint16_t type, uint8_t mark) {
        std::vector<uint8_t> b(PageSize(), 0);
        TABSDiskPageHeader(b.data()).Init();
        TABSDiskPageHeader(b.data()).SetPageType(type);
        b[kDiskPageHeaderSize] = mark;
        Store[pageNo] = b;
    }
};

TEST(ABSPageManager, SessionSeesItsOwnChangedCopy) {
    MemoryPages pm;
    pm.Put(5, ptTableRecord, 1);
    {
        TABSPageRef page(pm, pm.GetPage(0, 5, ptTableRecord));
        page->PageData()[0] = 2;
        page->SetIsDirty(true);
    }
    {
        TABSPageRef mine(pm, pm.GetPage(0, 5, ptTableRecord));
        EXPECT_EQ(mine->PageData()[0], 2);
    }
    {
        TABSPageRef other(pm, pm.GetPage(1, 5, ptTableRecord)); // read anew: the change is not committed
        EXPECT_EQ(other->PageData()[0], 1);
    }
    pm.ApplyChanges(0);
    EXPECT_EQ(pm.Store[5][kDiskPageHeaderSize], 2);
    TABSPageRef after(pm, pm.GetPage(1, 5, ptTableRecord));
    EXPECT_EQ(after->PageData()[0], 2);
}

TEST(ABSPageManager, PageInUseBelongsToOneSession) {
    MemoryPages pm;
    pm.Put(5, ptTableRecord, 1);
    TABSPageRef first(pm, pm.GetPage(0, 5, ptTableRecord));
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(1, 5, ptTableRecord); }), 20090);
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(kInvalidSessionID, 5, ptTableRecord); }), 20186);
    EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 20152); // page 5 not put back
}

// A commit is refused while the session still uses a shared page, however it took it (twice, through
// a seen address) and whatever became of the page meanwhile (replaced by another session's commit);
// another session's pages in use never block it.
TEST(ABSPageManager, CommitRefusedUntilEverySharedPageIsPutBack) {
    MemoryPages pm;
    for (int32_t p : {5, 6, 7}) pm.Put(p, ptTableRecord, static_cast<uint8_t>(p));
    {
        TABSPageRef a(pm, pm.GetPage(0, 5, ptTableRecord));
        TABSPageRef b(pm, pm.GetPage(0, 5, ptTableRecord));
        TABSPageRef other(pm, pm.GetPage(1, 6, ptTableRecord));
        a.Reset();
        EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 20152); // one use of page 5 is left
        b.Reset();
        pm.ApplyChanges(0); // session 1 still uses page 6
        EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(1); }), 20152);
    }
    pm.ApplyChanges(1);

    TABSPage* seven = TABSPageRef(pm, pm.GetPage(0, 7, ptTableRecord)).get();
    {
        TABSPageRef seen(pm, pm.GetSeenSharedPage(0, 7, seven, pm.SharedPageStamp()));
        ASSERT_EQ(seen.get(), seven);
        EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 20152);
    }
    pm.ApplyChanges(0);

    // Session 0 changes page 5; session 1 uses the committed copy, which session 0's commit replaces.
    {
        TABSPageRef mine(pm, pm.GetPage(0, 5, ptTableRecord));
        mine->PageData()[0] = 50;
        mine->SetIsDirty(true);
    }
    TABSPageRef old(pm, pm.GetPage(1, 5, ptTableRecord));
    EXPECT_EQ(old->PageData()[0], 5);
    pm.ApplyChanges(0);
    EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(1); }), 20152);
    old.Reset();
    pm.ApplyChanges(1);
    // A shared page changed while in use joins the session's changes at its last put and is written.
    {
        TABSPageRef page(pm, pm.GetPage(1, 6, ptTableRecord));
        page->PageData()[0] = 60;
        page->SetIsDirty(true);
        EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(1); }), 20152);
    }
    pm.Writes.clear();
    pm.ApplyChanges(1);
    EXPECT_EQ(pm.Writes, std::vector<int32_t>{6});
    TABSPageRef now(pm, pm.GetPage(0, 5, ptTableRecord));
    EXPECT_EQ(now->PageData()[0], 50);
}

TEST(ABSPageManager, ReadFailuresAndWrongTypesLeaveNothingCached) {
    MemoryPages pm;
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 5, ptTableRecord); }), 20299);
    pm.Put(6, ptTableBlob, 1);
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 6, ptTableRecord); }), 20153);
    EXPECT_EQ(pm.SharedPageCount(), 0);
    TABSPageRef any(pm, pm.GetPage(0, 6, ptAny));
    EXPECT_EQ(any->PageHeader().PageType(), ptTableBlob);
}

TEST(ABSPageManager, ReadAheadReadsUncachedRunsOnce) {
    MemoryPages pm;
    for (int32_t p = 10; p < 20; ++p) pm.Put(p, ptTableBlob, static_cast<uint8_t>(p));
    pm.Put(14, ptTableRecord, 14);
    TABSPageRef(pm, pm.GetPage(0, 12, ptTableBlob)); // cached
    {
        TABSPageRef mine(pm, pm.GetPage(0, 16, ptTableBlob)); // session 0's uncommitted copy
        mine->PageData()[0] = 99;
        mine->SetIsDirty(true);
    }
    pm.Reads.clear();
    const std::vector<int32_t> walk{10, 11, 12, 13, 14, 15, 16, 17, 18, 3};
    pm.ReadAhead(0, walk, ptTableBlob);
    // Cached and changed pages split the runs; a lone page is left to GetPage.
    const std::vector<std::pair<int32_t, int32_t>> runs{{10, 2}, {13, 3}, {17, 2}};
    EXPECT_EQ(pm.Runs, runs);
    for (int32_t p : {10, 11, 13, 15, 17, 18, 16}) {
        TABSPageRef page(pm, pm.GetPage(0, p, ptTableBlob));
        EXPECT_EQ(page->PageData()[0], p == 16 ? 99 : p) << p;
    }
    EXPECT_TRUE(pm.Reads.empty());
    // The page of another type was left out: asked for, it is read and refused as before.
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 14, ptTableBlob); }), 20153);
    EXPECT_EQ(pm.Reads, std::vector<int32_t>{14});
    // Another session sees the committed page 16, not session 0's change.
    TABSPageRef other(pm, pm.GetPage(1, 16, ptTableBlob));
    EXPECT_EQ(other->PageData()[0], 16);
}

// Listed pages up to two numbers apart share one read; the pages between them, and a listed page that
// a list holds already, are read only to be dropped: the cache gains the listed pages and the pages read
// along that a walk of that type may ask for (of its type, or index pages), and the copies held before
// (cached, or changed by the session) stay the ones GetPage gives.
TEST(ABSPageManager, ReadAheadReadsAcrossSmallGapsAndCachesThePagesItRead) {
    MemoryPages pm;
    for (int32_t p = 10; p < 30; ++p)
        pm.Put(p, p == 11 ? ptTableBlob : p == 14 ? ptTableIndex : ptTableRecord, static_cast<uint8_t>(p));
    TABSPageRef(pm, pm.GetPage(0, 22, ptTableRecord)); // cached
    pm.Put(22, ptTableRecord, 122);                     // the storage changes behind the cached copy
    {
        TABSPageRef mine(pm, pm.GetPage(0, 24, ptTableRecord)); // session 0's uncommitted copy
        mine->PageData()[0] = 99;
        mine->SetIsDirty(true);
    }
    pm.Runs.clear();
    pm.Reads.clear();
    const std::vector<int32_t> walk{10, 12, 13, 16, 20, 21, 22, 23, 24, 27};
    pm.ReadAhead(0, walk, ptTableRecord, 2);
    // 10..16 (gaps of one and two), then 20..23 (16 -> 20 is too far; 22 is read and dropped); 24 is
    // held and 27 is three pages past the run's last page to keep, and alone. Of the gap pages read
    // along, the record page 15 and the index page 14 are cached, the BLOB page 11 is not.
    const std::vector<std::pair<int32_t, int32_t>> runs{{10, 7}, {20, 4}};
    EXPECT_EQ(pm.Runs, runs);
    for (int32_t p : {10, 12, 13, 14, 15, 16, 20, 21, 23}) EXPECT_TRUE(pm.IsPageHeld(1, p)) << p;
    for (int32_t p : {11, 24, 27}) EXPECT_FALSE(pm.IsPageHeld(1, p)) << p << " is not cached";
    for (int32_t p : {10, 12, 15, 16, 21, 22, 23, 24}) {
        TABSPageRef page(pm, pm.GetPage(0, p, ptTableRecord));
        EXPECT_EQ(page->PageData()[0], p == 24 ? 99 : p) << p;
    }
    // A page cached along passes the type check of the one who asks for it.
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 14, ptTableRecord); }), 20153);
    EXPECT_EQ(TABSPageRef(pm, pm.GetPage(0, 14, ptTableIndex))->PageData()[0], 14);
    EXPECT_TRUE(pm.Reads.empty());
    EXPECT_EQ(TABSPageRef(pm, pm.GetPage(0, 11, ptTableBlob))->PageData()[0], 11);
    EXPECT_EQ(pm.Reads, std::vector<int32_t>{11});
}

// A page the storage cannot take into a run ends the run before it, listed or read along in a gap,
// instead of failing the whole run: the pages on both sides are read in runs of their own, and the
// page itself is left to GetPage.
TEST(ABSPageManager, ReadAheadRunsStopAtPagesTheStorageCannotReadInARun) {
    MemoryPages pm;
    for (int32_t p = 10; p < 30; ++p) pm.Put(p, ptTableRecord, static_cast<uint8_t>(p));
    pm.OutOfRuns = {15, 22};
    std::vector<int32_t> walk;
    for (int32_t p = 10; p < 20; ++p) walk.push_back(p);
    // 21 joins the run from 16 across the gap of 20; 23 is two pages on, but the gap holds 22: the
    // run ends at 21, and 23 and 24 make one of their own.
    for (int32_t p : {21, 23, 24}) walk.push_back(p);
    pm.ReadAhead(0, walk, ptTableRecord, 2);
    const std::vector<std::pair<int32_t, int32_t>> runs{{10, 5}, {16, 6}, {23, 2}};
    EXPECT_EQ(pm.Runs, runs);
    for (int32_t p : {10, 14, 16, 19, 20, 21, 23, 24}) EXPECT_TRUE(pm.IsPageHeld(0, p)) << p;
    for (int32_t p : {15, 22}) EXPECT_FALSE(pm.IsPageHeld(0, p)) << p;
    pm.Reads.clear();
    for (int32_t p : {14, 15, 16, 22}) EXPECT_EQ(TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord))->PageData()[0], p);
    EXPECT_EQ(pm.Reads, (std::vector<int32_t>{15, 22}));
}

// A storage that reads many runs in one call gets every run of a read-ahead at once, lone pages
// among them (a table's record pages between its BLOB pages); a run it cannot read, a page of another
// type and a page listed twice leave the cache as it would be after reading each page on its own.
TEST(ABSPageManager, ReadAheadHandsLonePagesAndRunsToTheStorageTogether) {
    MemoryPages pm;
    pm.Together = true;
    for (int32_t p : {10, 20, 30, 31, 40, 50, 60}) pm.Put(p, p == 40 ? ptTableBlob : ptTableRecord, static_cast<uint8_t>(p));
    TABSPageRef(pm, pm.GetPage(0, 50, ptTableRecord)); // cached
    pm.Reads.clear();
    // 70 is not stored (its run fails alone); 20 comes twice.
    const std::vector<int32_t> walk{10, 20, 30, 31, 40, 50, 70, 20, 60};
    pm.ReadAhead(0, walk, ptTableRecord);
    const std::vector<std::pair<int32_t, int32_t>> runs{{10, 1}, {20, 1}, {30, 2}, {40, 1}, {70, 1}, {20, 1}, {60, 1}};
    ASSERT_EQ(pm.Calls.size(), 1u);
    EXPECT_EQ(pm.Calls[0], runs);
    EXPECT_TRUE(pm.Runs.empty());
    for (int32_t p : {10, 20, 30, 31, 50, 60}) EXPECT_TRUE(pm.IsPageHeld(1, p)) << p;
    for (int32_t p : {40, 70}) EXPECT_FALSE(pm.IsPageHeld(1, p)) << p;
    for (int32_t p : {10, 20, 30, 31, 60}) EXPECT_EQ(TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord))->PageData()[0], p);
    EXPECT_TRUE(pm.Reads.empty());
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 70, ptTableRecord); }), 20299);
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 40, ptTableRecord); }), 20153);
    // A storage that reads runs one by one leaves lone pages to GetPage, as a read-ahead saves nothing.
    MemoryPages single;
    for (int32_t p : {10, 20, 30, 31}) single.Put(p, ptTableRecord, static_cast<uint8_t>(p));
    single.ReadAhead(0, std::vector<int32_t>{10, 20, 30, 31}, ptTableRecord);
    EXPECT_EQ(single.Runs, (std::vector<std::pair<int32_t, int32_t>>{{30, 2}}));
    EXPECT_FALSE(single.IsPageHeld(0, 10));
}

TEST(ABSPageManager, ReadAheadIsBoundedAndNeverFails) {
    MemoryPages pm;
    pm.SetCacheCapacity(10); // at most half the cache: 5 pages
    std::vector<int32_t> walk;
    for (int32_t p = 100; p < 120; ++p) {
        pm.Put(p, ptTableBlob, 1);
        walk.push_back(p);
    }
    pm.ReadAhead(0, walk, ptAny);
    EXPECT_EQ(pm.Runs, (std::vector<std::pair<int32_t, int32_t>>{{100, 5}}));
    EXPECT_EQ(pm.SharedPageCount(), 5);
    // A storage that cannot read the run, or a run past the stored pages, caches nothing.
    pm.Runs.clear();
    pm.RefuseRuns = true;
    pm.ReadAhead(0, std::vector<int32_t>{110, 111, 112}, ptAny);
    pm.RefuseRuns = false;
    pm.ReadAhead(0, std::vector<int32_t>{200, 201}, ptAny);
    EXPECT_EQ(pm.Runs.size(), 2u);
    EXPECT_EQ(pm.SharedPageCount(), 5);
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 200, ptAny); }), 20299);
    pm.ReadAhead(kInvalidSessionID, walk, ptAny); // nothing for no session
    EXPECT_EQ(pm.Runs.size(), 2u);
}

TEST(ABSPageManager, PagesReusedAfterEvictionCarryNothingOver) {
    // An evicted page object is reused for the next read: nothing of the page it held may show.
    MemoryPages pm;
    pm.SetCacheCapacity(1);
    pm.Put(5, ptTableRecord, 5);
    pm.Put(6, ptTableBlob, 6);
    {
        TABSPageRef page(pm, pm.GetPage(0, 5, ptTableRecord));
        page->SetAttachment(std::make_unique<TABSPageAttachment>(&pm));
    }
    TABSPageRef(pm, pm.GetPage(0, 6, ptTableBlob)); // 5 leaves the cache
    {
        TABSPageRef five(pm, pm.GetPage(0, 5, ptTableRecord)); // read into a reused object
        EXPECT_EQ(five->Attachment(), nullptr);
        EXPECT_EQ(five->PageData()[0], 5);
    }
    TABSPageRef six(pm, pm.GetPage(1, 6, ptTableBlob)); // 6 had left when 5 came back
    EXPECT_EQ(pm.Reads, (std::vector<int32_t>{5, 6, 5, 6}));
    EXPECT_FALSE(six->IsDirty());
    EXPECT_EQ(six->UseCount(), 1);
    EXPECT_EQ(six->SessionID(), 1);
    EXPECT_EQ(six->BufferSize(), 128);
    EXPECT_EQ(six->PageHeader().PageType(), ptTableBlob);
    EXPECT_EQ(six->PageData()[0], 6);
}

// A page object that left the cache, or one whose committed page the full cache did not keep, is
// used again for an added page: the page starts as a new one, nothing of the old one shows.
TEST(ABSPageManager, AddedPagesInReusedObjectsStartEmpty) {
    MemoryPages pm;
    pm.SetCacheCapacity(1);
    pm.Put(5, ptTableRecord, 5);
    pm.Put(6, ptTableRecord, 6);
    TABSPage* five = nullptr;
    {
        TABSPageRef page(pm, pm.GetPage(0, 5, ptTableRecord));
        five = page.get();
        std::memset(page->PageBuffer(), 0xAB, page->BufferSize());
        page->SetAttachment(std::make_unique<TABSPageAttachment>(&pm));
        page->SetTableState(0, 9);
    }
    TABSPageRef(pm, pm.GetPage(0, 6, ptTableRecord)); // 5 leaves the cache
    const auto expectNew = [&](TABSPage* page) {
        std::vector<uint8_t> fresh(pm.PageSize(), 0);
        TABSDiskPageHeader(fresh.data()).Init();
        TABSDiskPageHeader(fresh.data()).SetPageType(ptTableBlob);
        TABSDiskPageHeader(fresh.data()).SetState(page->PageHeader().State());
        EXPECT_EQ(std::vector<uint8_t>(page->PageBuffer(), page->PageBuffer() + page->BufferSize()), fresh);
        EXPECT_EQ(page->Attachment(), nullptr);
        int32_t state = 0;
        EXPECT_FALSE(page->GetTableState(0, state));
        EXPECT_TRUE(page->IsDirty());
    };
    TABSPage* added = nullptr;
    int32_t addedNo = -1;
    {
        TABSPageRef page(pm, pm.AddPage(0, ptTableBlob));
        ASSERT_EQ(page.get(), five);
        expectNew(page.get());
        std::memset(page->PageData(), 0xCD, page->PageDataSize());
        page->SetAttachment(std::make_unique<TABSPageAttachment>(&pm));
        added = page.get();
        addedNo = page->PageNo();
    }
    pm.ApplyChanges(0); // the cache holds page 6: the committed page's object is kept spare
    EXPECT_EQ(pm.Store.at(addedNo)[kDiskPageHeaderSize], 0xCD);
    TABSPageRef again(pm, pm.AddPage(0, ptTableBlob));
    ASSERT_EQ(again.get(), added);
    expectNew(again.get());
}

// A caller that kept a page object's address takes it again without a look-up only while the object
// is surely still that shared page: not for another number, not after it left the cache and was
// reused for another page, not once a session's changes hold the page.
TEST(ABSPageManager, SeenSharedPageIsTakenOnlyWhileItStaysListed) {
    MemoryPages pm;
    pm.SetCacheCapacity(1);
    for (int32_t p : {5, 6, 7}) pm.Put(p, ptTableRecord, static_cast<uint8_t>(p));
    TABSPage* five = TABSPageRef(pm, pm.GetPage(0, 5, ptTableRecord)).get();
    ASSERT_TRUE(pm.IsSharedPage(five));
    uint64_t stamp = pm.SharedPageStamp();
    pm.Reads.clear();
    {
        TABSPageRef again(pm, pm.GetSeenSharedPage(0, 5, five, stamp));
        ASSERT_EQ(again.get(), five);
        EXPECT_EQ(five->UseCount(), 1);
        EXPECT_EQ(five->PageData()[0], 5);
        EXPECT_EQ(pm.GetSeenSharedPage(0, 6, five, stamp), nullptr);
        EXPECT_EQ(NativeErrorOf([&] { (void)pm.GetSeenSharedPage(1, 5, five, stamp); }), 20090);
        EXPECT_EQ(pm.GetSeenSharedPage(kInvalidSessionID, 5, five, stamp), nullptr);
    }
    EXPECT_EQ(five->UseCount(), 0);
    EXPECT_TRUE(pm.Reads.empty());

    TABSPageRef(pm, pm.GetPage(0, 6, ptTableRecord)); // 5 leaves the cache; its object is kept spare
    TABSPage* seven = TABSPageRef(pm, pm.GetPage(0, 7, ptTableRecord)).get();
    ASSERT_EQ(seven, five); // the object now holds page 7
    EXPECT_EQ(pm.GetSeenSharedPage(0, 5, five, stamp), nullptr);
    EXPECT_EQ(pm.GetSeenSharedPage(0, 7, five, stamp), nullptr); // seen as page 5: the stamp moved

    stamp = pm.SharedPageStamp();
    {
        TABSPageRef page(pm, pm.GetSeenSharedPage(0, 7, seven, stamp));
        ASSERT_EQ(page.get(), seven);
        page->PageData()[0] = 70;
        page->SetIsDirty(true);
    }
    // Session 0's changed copy left the shared list; the next reader of the committed page reads it.
    EXPECT_EQ(pm.GetSeenSharedPage(0, 7, seven, stamp), nullptr);
    EXPECT_EQ(pm.GetSeenSharedPage(1, 7, seven, stamp), nullptr);
    TABSPageRef mine(pm, pm.GetPage(0, 7, ptTableRecord));
    EXPECT_EQ(mine->PageData()[0], 70);
}

TEST(ABSPageManager, CacheEvictsLeastRecentlyUsed) {
    MemoryPages pm;
    pm.SetCacheCapacity(2);
    for (int32_t p : {5, 6, 7}) pm.Put(p, ptTableRecord, 0);
    for (int32_t p : {5, 6, 7}) TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord));
    EXPECT_EQ(pm.SharedPageCount(), 2);
    pm.Reads.clear();
    TABSPageRef(pm, pm.GetPage(0, 6, ptTableRecord));
    TABSPageRef(pm, pm.GetPage(0, 7, ptTableRecord));
    EXPECT_TRUE(pm.Reads.empty()); // 6 and 7 stayed
    TABSPageRef(pm, pm.GetPage(0, 5, ptTableRecord));
    EXPECT_EQ(pm.Reads, std::vector<int32_t>{5}); // 5 was evicted
}

TEST(ABSPageManager, PageUsedBetweenColdPagesStaysCached) {
    // Pages among the newer half of the use order keep their place when used again: a page used every
    // few reads must still never be the one that leaves a full cache.
    MemoryPages pm;
    pm.SetCacheCapacity(16);
    pm.Put(1, ptTableRecord, 0);
    for (int32_t p = 100; p < 400; ++p) pm.Put(p, ptTableRecord, 0);
    for (int32_t p = 100; p < 400; ++p) {
        if (p % 5 == 0) TABSPageRef(pm, pm.GetPage(0, 1, ptTableRecord));
        TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord));
    }
    EXPECT_EQ(std::count(pm.Reads.begin(), pm.Reads.end(), 1), 1);
    EXPECT_EQ(pm.SharedPageCount(), 16);
    // The cold pages left oldest first: the newest ones are still there.
    pm.Reads.clear();
    for (int32_t p = 390; p < 400; ++p) TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord));
    EXPECT_TRUE(pm.Reads.empty());
}

// A walk in page order over more pages than the cache holds, run again and again: with the pages it
// has passed marked, they leave a full cache first, so each run finds most pages the run before it
// left; plain least-recently-used order pushes out each page just before the walk comes back to it.
// A page used at every step (an index root) stays either way.
TEST(ABSPageManager, PagesAWalkHasPassedLeaveAFullCacheFirst) {
    for (const bool mark : {false, true}) {
        MemoryPages pm;
        pm.SetCacheCapacity(20);
        pm.Put(1, ptTableIndex, 0);
        for (int32_t p = 100; p < 124; ++p) pm.Put(p, ptTableRecord, 0);
        const auto walk = [&] {
            pm.Reads.clear();
            for (int32_t p = 100; p < 124; ++p) {
                TABSPageRef(pm, pm.GetPage(0, 1, ptTableIndex));
                TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord));
                if (mark) pm.MarkPageUsedUp(p);
            }
            return pm.Reads.size();
        };
        EXPECT_EQ(walk(), 25u);
        // 24 record pages and the index page in a cache of 20: at least five pages come again each run.
        for (int run = 0; run < 3; ++run) {
            if (mark)
                EXPECT_EQ(walk(), 5u) << run;
            else
                EXPECT_EQ(walk(), 24u) << run;
        }
        EXPECT_TRUE(pm.IsPageHeld(0, 1));
        EXPECT_EQ(pm.SharedPagesRead(), 25 + 3 * (mark ? 5 : 24));
    }
}

// Other work fills the cache, then a walk longer than the cache runs again and again. Pages nobody
// uses while twice the cache's capacity of pages come and go leave before the walk's passed pages, so
// from the third run on the walk reads only what does not fit; a page someone uses between the runs
// and the index page the walk uses at every step stay. Pages used up for good leave before them all.
TEST(ABSPageManager, PagesNobodyUsesGiveWayToAWalksPassedPages) {
    MemoryPages pm;
    pm.SetCacheCapacity(20);
    pm.Put(1, ptTableIndex, 0);
    pm.Put(300, ptTableRecord, 0); // the other work's page it keeps using
    for (int32_t p = 100; p < 124; ++p) pm.Put(p, ptTableRecord, 0);
    for (int32_t p = 200; p < 220; ++p) pm.Put(p, ptTableRecord, 0);
    for (int32_t p = 200; p < 220; ++p) TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord));
    const auto walk = [&] {
        pm.Reads.clear();
        TABSPageRef(pm, pm.GetPage(0, 300, ptTableRecord));
        for (int32_t p = 100; p < 124; ++p) {
            TABSPageRef(pm, pm.GetPage(0, 1, ptTableIndex));
            TABSPageRef(pm, pm.GetPage(0, p, ptTableRecord));
            pm.MarkPageUsedUp(p);
        }
        return pm.Reads;
    };
    EXPECT_EQ(walk().size(), 26u);
    walk();
    // 24 record pages beside the index page and page 300 in a cache of 20: six come again each run.
    for (int run = 0; run < 3; ++run) {
        const std::vector<int32_t> reads = walk();
        EXPECT_EQ(reads.size(), 6u) << run;
        EXPECT_TRUE(std::all_of(reads.begin(), reads.end(), [](int32_t p) { return p >= 100 && p < 124; })) << run;
    }
    for (int32_t p = 200; p < 220; ++p) EXPECT_FALSE(pm.IsPageHeld(0, p)) << p;

    // A page used up for good leaves before every other, even one nobody has used for long (page 10,
    // while page 11, passed again and again, counts uses).
    MemoryPages small;
    small.SetCacheCapacity(4);
    for (int32_t p = 10; p < 15; ++p) small.Put(p, ptTableRecord, 0);
    TABSPageRef(small, small.GetPage(0, 10, ptTableRecord));
    for (int i = 0; i < 12; ++i) {
        TABSPageRef(small, small.GetPage(0, 11, ptTableRecord));
        small.MarkPageUsedUp(11);
    }
    small.PutUsedUpPage(small.GetPage(0, 12, ptTableRecord));
    for (int32_t p : {13, 14}) TABSPageRef(small, small.GetPage(0, p, ptTableRecord));
    EXPECT_FALSE(small.IsPageHeld(0, 12));
    EXPECT_TRUE(small.IsPageHeld(0, 10));
}

TEST(ABSPageManager, CommitAndCancelRules) {
    MemoryPages pm;
    TABSPage* added = pm.AddPage(0, ptTableRecord);
    EXPECT_TRUE(added->IsDirty());
    EXPECT_LT(added->PageHeader().State(), kPageStateRandomLimit);
    EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 20086); // still in use
    EXPECT_EQ(NativeErrorOf([&] { pm.CancelChanges(0); }), 20088);
    pm.PutPage(added);
    pm.CancelChanges(0);
    EXPECT_EQ(pm.Removed, std::vector<int32_t>{10}); // the added page goes back to storage
    EXPECT_TRUE(pm.Writes.empty());

    TABSPageRef(pm, pm.AddPage(0, ptTableRecord)); // page 10 again: the store reuses numbers
    pm.Put(5, ptTableRecord, 0);
    pm.RemovePage(0, 5);
    pm.ApplyChanges(0);
    EXPECT_EQ(pm.Writes, std::vector<int32_t>{10});
    EXPECT_EQ(pm.Removed, (std::vector<int32_t>{10, 5}));
    EXPECT_FALSE(pm.HasChanges(0));
}

TEST(ABSPageManager, SortedListGrowsByDoublingSteps) {
    TABSSortedPageList list;
    list.SetSize(1);
    EXPECT_EQ(list.Capacity(), 2000);
    list.SetSize(2001);
    EXPECT_EQ(list.Capacity(), 6000); // step 4000
    list.SetSize(0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(ABSPageManager, CommitWritesInPageNumberOrder) {
    MemoryPages pm;
    for (int32_t p : {9, 3, 7, 40, 1}) pm.Put(p, ptTableRecord, 0);
    for (int32_t p : {9, 3, 7, 40, 1}) {
        TABSPageRef page(pm, pm.GetPage(0, p, ptTableRecord));
        page->SetIsDirty(true);
    }
    pm.ApplyChanges(0);
    EXPECT_EQ(pm.Writes, (std::vector<int32_t>{1, 3, 7, 9, 40}));
}

// The list against a model: a map by page number and the order of last use.
TEST(ABSPageManager, SortedListAgreesWithModel) {
    MemoryPages pm;
    TABSSortedPageList list;
    std::map<int32_t, TABSPage*> byNumber;
    std::list<int32_t> byUse; // least recently used first
    RandomSource rnd(5);
    auto checkAll = [&] {
        ASSERT_EQ(list.Count(), static_cast<int32_t>(byNumber.size()));
        std::vector<TABSPage*> expected;
        for (const auto& [no, page] : byNumber) expected.push_back(page);
        EXPECT_EQ(list.PagesByNumber(), expected);
        std::vector<int32_t> walk;
        for (TABSPage* p = list.FirstByLRU(); p != nullptr; p = list.NextByLRU()) walk.push_back(p->PageNo());
        EXPECT_EQ(walk, std::vector<int32_t>(byUse.begin(), byUse.end()));
    };
    for (int32_t op = 0; op < 20000; ++op) {
        // Numbers from a dense range and a sparse one, so that probe runs collide and wrap.
        const int32_t no = rnd.Next(2) ? rnd.Next(3000) : rnd.Next(1 << 30);
        const int32_t what = rnd.Next(10);
        TABSPage* found = list.Find(no);
        ASSERT_EQ(found, byNumber.count(no) ? byNumber[no] : nullptr);
        if (found == nullptr && what < 6) {
            auto page = std::make_unique<TABSPage>(&pm);
            page->SetPageNo(no);
            byNumber[no] = page.get();
            list.Insert(std::move(page));
            byUse.push_back(no);
        } else if (found != nullptr && what < 8) {
            EXPECT_EQ(list.Delete(no).get(), found);
            byNumber.erase(no);
            byUse.remove(no);
        } else if (found != nullptr) {
            list.UpdateLRU(found);
            byUse.remove(no);
            byUse.push_back(no);
        }
        if (op % 2000 == 0) checkAll();
    }
    checkAll();
    EXPECT_EQ(NativeErrorOf([&] { list.Delete(-5); }), list.Count() > 0 ? 20166 : 20165);
    TABSPage stranger(&pm);
    EXPECT_EQ(NativeErrorOf([&] { list.UpdateLRU(&stranger); }), 20167);
    list.SetSize(0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FirstByLRU(), nullptr);
}

// The walk goes by the counters: after the page it stands on is deleted it goes on with the next one;
// a page used again during the walk comes again at its end.
TEST(ABSPageManager, LRUWalkWhileTheListChanges) {
    MemoryPages pm;
    TABSSortedPageList list;
    TABSPage* pages[5];
    for (int32_t i = 0; i < 5; ++i) {
        auto page = std::make_unique<TABSPage>(&pm);
        page->SetPageNo(50 - i); // used in the order 50, 49, 48, 47, 46
        pages[i] = page.get();
        list.Insert(std::move(page));
    }
    std::vector<int32_t> walk;
    TABSPage* p = list.FirstByLRU();
    walk.push_back(p->PageNo());
    list.Delete(p->PageNo()); // 50 goes
    p = list.NextByLRU();
    walk.push_back(p->PageNo()); // 49
    list.UpdateLRU(p);           // 49 is now the most recent
    list.UpdateLRU(pages[4]);    // and then 46
    for (p = list.NextByLRU(); p != nullptr; p = list.NextByLRU()) walk.push_back(p->PageNo());
    EXPECT_EQ(walk, (std::vector<int32_t>{50, 49, 48, 47, 49, 46}));
    auto late = std::make_unique<TABSPage>(&pm);
    late->SetPageNo(1);
    list.Insert(std::move(late));
    ASSERT_NE(list.NextByLRU(), nullptr); // a page stamped after the walk ended is still ahead of it
}

TEST(ABSPageManager, EnlargeKeepsThePage) {
    MemoryPages pm;
    TABSPageRef page(pm, pm.AddPage(0, ptTableIndex));
    page->PageData()[0] = 42;
    EXPECT_EQ(NativeErrorOf([&] { page->EnlargePageBuffer(100); }), 20039);
    page->EnlargePageBuffer(300);
    EXPECT_EQ(page->BufferSize(), 300);
    EXPECT_EQ(page->PageData()[0], 42);
    page->SetIsDirty(true);
    page.Reset();
    pm.ApplyChanges(0);
}

} // namespace
} // namespace brimlow
