// Free space: where new pages go, how the file grows in steps and shrinks at its end, and that the
// PFS and EAM maps agree with the file afterwards.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSFreeSpaceManager.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "testing/CrashImages.h"
#include "platform/core/Endian.h"
#include "platform/core/Random.h"

namespace brimlow {
namespace free_space_manager_test {

using namespace brimlow::testing;

class ABSFreeSpaceTest : public ::testing::Test {
protected:
    // A new file without system files, open in pm.
    void CreateEmpty(int32_t pageSize, int32_t extent = 8) {
        pm.CreateAndOpenDatabase(file, TABSPassword(), pageSize, extent);
    }
    // A new database with its system files, open in pm.
    void CreateDatabase(int32_t pageSize, int32_t extent = 8) {
        CreateTestDatabase(file, pageSize, extent);
        OpenTestDatabase(pm, file);
    }
    // Adds committed pages (with page headers) until the last used page reaches lastUsed.
    void AllocateUntil(int32_t lastUsed) {
        while (LastUsed() < lastUsed) TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
        pm.ApplyChanges(0);
    }
    TABSDatabaseFreeSpaceManager& Fsm() { return pm.FreeSpaceManager(); }
    // Frees a page as the engine does: its header carries the freed State first, so that a cut of
    // the file's tail finds nothing live on it.
    static void Free(TABSDiskPageManager& m, int32_t p) {
        m.InternalWritePageState(p, kPageStateFreed);
        m.FreeSpaceManager().FreePage(p);
    }
    void Free(int32_t p) { Free(pm, p); }
    int32_t Total() const { return pm.DBHeader().TotalPageCount; }
    int32_t LastUsed() const { return pm.DBHeader().LastUsedPageNo; }
    void ExpectConsistent() {
        pm.CloseDatabase();
        const TABSDatabaseCheckReport r = CheckDatabaseFile(file);
        for (const auto& p : r.Problems) ADD_FAILURE() << p;
        OpenTestDatabase(pm, file);
    }

    TempDir dir;
    String file = dir.File("fsm.abs");
    TABSDiskPageManager pm;
};

TEST_F(ABSFreeSpaceTest, FirstPageOfANewFile) {
    CreateEmpty(512);
    EXPECT_EQ(Fsm().GetPage(), 2);
    EXPECT_EQ(Total(), 6);
    EXPECT_EQ(LastUsed(), 2);
    EXPECT_TRUE(Fsm().GetPageUsageFromPFS(0));
    EXPECT_TRUE(Fsm().GetPageUsageFromPFS(1));
    EXPECT_TRUE(Fsm().GetPageUsageFromPFS(2));
    EXPECT_FALSE(Fsm().GetPageUsageFromPFS(3));
    EXPECT_EQ(Fsm().GetPage(), 3); // the next free page, no growth
    EXPECT_EQ(Total(), 6);
}

TEST_F(ABSFreeSpaceTest, FreeingAtTheEndTruncatesInWholeSteps) {
    CreateDatabase(512);
    AllocateUntil(102);
    ASSERT_EQ(Total(), 103); // 6, 14, 22, ..., 94, then 94 + 9 (94 div 10)
    ASSERT_EQ(Fsm().AddPagesStep(), 10);
    Free(102);
    EXPECT_EQ(LastUsed(), 101);
    EXPECT_EQ(Total(), 103); // one unused page: less than a step
    for (int32_t p = 101; p > 93; --p) Free(p);
    EXPECT_EQ(Total(), 103); // nine unused pages
    Free(93);
    EXPECT_EQ(LastUsed(), 92);
    EXPECT_EQ(Total(), 93); // ten unused pages: cut
    EXPECT_EQ(FileSize(file), 380 + 93 * 512);
    ExpectConsistent();
}

// Freeing the last used page makes the highest page still used the last one, wherever it lies in
// the map: past whole words of free pages, at the first or last bit of a byte (page p is bit p % 8 of
// byte p / 8 at 512).
TEST_F(ABSFreeSpaceTest, TheLastUsedPageIsTheHighestStillUsedAfterFrees) {
    CreateDatabase(512);
    AllocateUntil(200);
    std::set<int32_t> used;
    for (int32_t p = 0; p <= 200; ++p)
        if (!Fsm().IsSystemPage(p) && Fsm().GetPageUsageFromPFS(p)) used.insert(p);
    const std::set<int32_t> survivors = {199, 128, 127, 120, 65};
    const auto free = [&](int32_t p) {
        Free(p);
        used.erase(p);
        EXPECT_EQ(LastUsed(), used.empty() ? -1 : *used.rbegin()) << "after freeing page " << p;
    };
    for (int32_t p = 200; p >= 64; --p)
        if (used.contains(p) && !survivors.contains(p)) free(p);
    for (auto p = survivors.rbegin(); p != survivors.rend(); ++p) free(*p);
    ExpectConsistent();
}

// A page freed anywhere in a full file is the next one handed out. At page size 64 and extent 2 each
// pair of map pages covers 192 pages; a map word covers 64 of them (eight pages to a PFS byte, four
// extents to an EAM byte). The search passes over full extents and used pages a word at a time and
// must stop at the first free one, at a word's edge or inside one, in an earlier map page or the last.
TEST_F(ABSFreeSpaceTest, AFreedPageInAFullFileIsFoundWhereverItLies) {
    CreateDatabase(64, 2);
    AllocateUntil(1000);
    while (Fsm().GetPage() < Total() - 1) {
    } // the file's unused tail is taken too: no free page is left
    for (int32_t group : {0, 1, 2, 4}) {
        for (int32_t offset : {5, 62, 63, 64, 65, 127, 128, 129, 190}) {
            const int32_t p = 192 * group + offset;
            if (Fsm().IsSystemPage(p)) continue;
            ASSERT_TRUE(Fsm().GetPageUsageFromPFS(p)) << p;
            // Freed as the engine frees it: the page carries the freed State.
            pm.RemovePage(0, p);
            pm.ApplyChanges(0);
            EXPECT_EQ(Fsm().GetPage(), p) << "after freeing page " << p;
        }
    }
}

// A file grows by a tenth of its pages, but by at most 1 MiB: a large file keeps less than that unused
// at its end (4096-byte pages: 256 pages, reached past 2,560 pages), and freed pages at the end go in
// such steps too.
TEST_F(ABSFreeSpaceTest, LargeFilesGrowAndShrinkByAtMostAMebibyte) {
    CreateDatabase(4096, 16);
    AllocateUntil(1500);
    EXPECT_EQ(Fsm().AddPagesStep(), Total() / 10);
    AllocateUntil(3500);
    EXPECT_EQ(Fsm().AddPagesStep(), 256);
    EXPECT_LT(Total() - 1 - LastUsed(), 256) << "unused pages at the end";
    EXPECT_EQ(FileSize(file), 380 + int64_t(Total()) * 4096);
    const int32_t total = Total();
    for (int32_t p = LastUsed(); p > 3500 - 300; --p)
        if (!Fsm().IsSystemPage(p) && Fsm().GetPageUsageFromPFS(p)) Free(p);
    EXPECT_LT(Total(), total);
    EXPECT_GE(total - Total(), 256) << "a step at least";
    EXPECT_LT(Total() - 1 - LastUsed(), 256);
    ExpectConsistent();
}

// The header's extent size is stored as any 16-bit value; a damaged one (65535 pages, 32 MiB at 512
// bytes a page) must not make one change grow a small file by megabytes: an extent counts for at
// most kMaxExtentStep pages of a growth step.
TEST_F(ABSFreeSpaceTest, ADamagedExtentSizeDoesNotBlowUpTheGrowth) {
    CreateDatabase(512);
    AllocateUntil(200); // some 100 KB
    pm.CloseDatabase();
    std::vector<uint8_t> bytes = ReadAllBytes(file);
    StoreLE<uint16_t>(bytes.data() + 28, 65535); // PageCountInExtent
    WriteAllBytes(file, bytes);
    OpenTestDatabase(pm, file);
    const int32_t before = Total();
    while (Fsm().GetPage() < before) {
    } // the free pages left at the end first; then one growth
    EXPECT_GT(Total(), before);
    EXPECT_LE(Total() - before, std::max(before / 10, TABSDatabaseFreeSpaceManager::kMaxExtentStep) + 1)
        << "grown by " << Total() - before << " pages";
    EXPECT_EQ(FileSize(file), 380 + int64_t(Total()) * 512);
}

TEST_F(ABSFreeSpaceTest, FreedPagesAreHandedOutAgain) {
    CreateDatabase(512);
    AllocateUntil(20);
    pm.RemovePage(0, 7);
    pm.RemovePage(0, 5);
    pm.ApplyChanges(0);
    EXPECT_EQ(Fsm().GetPage(), 5);
    EXPECT_EQ(Fsm().GetPage(), 7);
    EXPECT_EQ(NativeErrorOf([&] { Fsm().FreePage(40); }), 30430); // past the end
    Fsm().FreePage(9);
    EXPECT_EQ(NativeErrorOf([&] { Fsm().FreePage(9); }), 30427);
    EXPECT_EQ(NativeErrorOf([&] { Fsm().CheckPageNoForSystemPages(0); }), 30434);
    EXPECT_EQ(NativeErrorOf([&] { pm.RemovePage(0, 1); }), 30434);
    EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, 0, ptPFS); }), 30434);
}

// PageSize 64: D = 24, PFS pages every 192 pages; extent 2: EAM pages every 192 pages as well, so each
// sits right after its PFS page. Growing never ends the file on a system page. Freeing from the top
// truncates past the map pages; where the plain step rule would keep a PFS page and cut its EAM page
// (freeing page 194 of 215 pages, step 21), the cut is smaller instead. Growing again afterwards
// recreates the maps. (Pages below LastUsedPageNo may be free: the last EAM page is searched first.)
TEST_F(ABSFreeSpaceTest, GrowAndShrinkAcrossMapPages) {
    CreateDatabase(64, 2);
    const auto freeDownTo = [&](int32_t floor) {
        int plainRuleEndsOnMapPage = 0;
        for (int32_t p = LastUsed(); p > floor; --p) {
            if (Fsm().IsSystemPage(p) || !Fsm().GetPageUsageFromPFS(p)) continue;
            const int32_t before = Total();
            const int32_t step = Fsm().AddPagesStep();
            // Freed as the engine frees: the page's freed State first, then the maps.
            pm.RemovePage(0, p);
            pm.ApplyChanges(0);
            const int32_t unused = before - 1 - LastUsed();
            if (unused >= step && Fsm().IsSystemPage(before - 1 - unused / step * step)) ++plainRuleEndsOnMapPage;
            EXPECT_FALSE(Fsm().IsSystemPage(Total() - 1)) << "after freeing " << p;
        }
        return plainRuleEndsOnMapPage;
    };
    AllocateUntil(196);
    EXPECT_EQ(freeDownTo(150), 1);
    ExpectConsistent();

    AllocateUntil(800);
    ASSERT_FALSE(Fsm().IsSystemPage(Total() - 1));
    for (int32_t p : {192, 193, 384, 385, 576, 577, 768, 769}) EXPECT_TRUE(Fsm().GetPageUsageFromPFS(p)) << p;
    ExpectConsistent();
    freeDownTo(150);
    EXPECT_LT(Total(), 192);
    ExpectConsistent();
    AllocateUntil(300);
    pm.TruncateDatabase();
    EXPECT_EQ(Total(), LastUsed() + 1);
    ExpectConsistent();
}

// On a file open exclusively, or by its single-user writer, the header and the maps stay in memory
// between calls; the pages handed out and the bytes left in the file are those of the same calls on a
// shared file, where every call re-reads them. (Page size 64 and extent 2 put map pages every 192
// pages, so growing and cutting cross them.)
TEST_F(ABSFreeSpaceTest, ExclusiveFileKeepsMapsInMemoryWithTheSameResult) {
    CreateDatabase(64, 2);
    pm.CloseDatabase();
    const String shared = dir.File("shared.abs"), sole = dir.File("sole.abs");
    WriteAllBytes(shared, ReadAllBytes(file));
    WriteAllBytes(sole, ReadAllBytes(file));
    enum Mode { exclusive, soleWriter, sharedFile };
    auto run = [](const String& f, Mode mode) {
        TABSDiskPageManager m;
        bool readOnly = false, repair = false, multiUser = false;
        m.OpenDatabase(f, TABSPassword(), readOnly, repair, mode == exclusive, multiUser);
        m.SetSoleWriter(mode == soleWriter);
        std::vector<int32_t> handedOut, used;
        RandomSource rnd(3);
        for (int32_t op = 0; op < 1500; ++op) {
            const bool shrinking = op >= 1000;
            if (used.empty() || rnd.Next(4) < (shrinking ? 1 : 3)) {
                used.push_back(m.FreeSpaceManager().GetPage());
                handedOut.push_back(used.back());
            } else {
                const size_t k = static_cast<size_t>(rnd.Next(static_cast<int32_t>(used.size())));
                Free(m, used[k]);
                used.erase(used.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        m.TruncateDatabase();
        handedOut.push_back(m.DBHeader().TotalPageCount);
        m.CloseDatabase();
        return handedOut;
    };
    const std::vector<int32_t> expected = run(shared, sharedFile);
    EXPECT_EQ(run(file, exclusive), expected);
    EXPECT_EQ(run(sole, soleWriter), expected);
    EXPECT_EQ(ReadAllBytes(file), ReadAllBytes(shared));
    EXPECT_EQ(ReadAllBytes(sole), ReadAllBytes(shared));
}

// A process killed anywhere while a shared file shrinks (each freed page a journalled change of its
// own) leaves a file that opens: the last used page never at or past the page count.
TEST_F(ABSFreeSpaceTest, AProcessKilledWhileTheFileShrinksLeavesAFileThatOpens) {
    NoDeviceSyncs noSyncs;
    CreateTestDatabase(file, 512);
    TABSDiskPageManager m;
    OpenTestDatabase(m, file);
    while (m.DBHeader().LastUsedPageNo < 102) TABSPageRef(m, m.AddPage(0, ptTableRecord));
    m.ApplyChanges(0);
    CrashFiles before;
    before[FileSystemName(file)] = {true, ReadAllBytes(file)};
    const String journalFile = TABSRollbackJournal::PathFor(file);
    before[FileSystemName(journalFile)] = {FileExists(journalFile), ReadAllBytes(journalFile)};
    FileOpLog log;
    for (int32_t p = 102; p > 20; --p) Free(m, p);
    ASSERT_LT(m.DBHeader().TotalPageCount, 100) << "the file shrank";
    m.CloseDatabase();
    const String image = dir.File("killed.abs");
    CrashFiles files = before; // the files a kill at operation k leaves
    for (size_t k = 0;; ++k) {
        WriteCrashFile(FileSystemName(image), files.at(FileSystemName(file)));
        WriteCrashFile(FileSystemName(TABSRollbackJournal::PathFor(image)), files.at(FileSystemName(journalFile)));
        TABSDiskPageManager reopened;
        bool repair = true;
        ASSERT_NO_THROW(repair = OpenTestDatabase(reopened, image)) << "killed at operation " << k;
        EXPECT_FALSE(repair) << "killed at operation " << k;
        EXPECT_LT(reopened.DBHeader().LastUsedPageNo, reopened.DBHeader().TotalPageCount);
        if (k == log.Ops.size()) break;
        ApplyFileOp(files, log.Ops[k]);
    }
}

TEST_F(ABSFreeSpaceTest, TwoHandlesAllocateDifferentPages) {
    CreateEmpty(512);
    Fsm().GetPage();
    pm.CloseDatabase();
    TABSDiskPageManager a, b;
    bool readOnly = false, repair = false, multi = true;
    a.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multi);
    multi = true;
    b.OpenDatabase(file, TABSPassword(), readOnly, repair, false, multi);
    std::set<int32_t> seen;
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(seen.insert(a.FreeSpaceManager().GetPage()).second);
        EXPECT_TRUE(seen.insert(b.FreeSpaceManager().GetPage()).second);
    }
    const int32_t low = *seen.begin();
    b.FreeSpaceManager().FreePage(low);
    EXPECT_EQ(a.FreeSpaceManager().GetPage(), low); // a re-reads the maps
}

// Pages the maps call used whose header carries the freed State (handed out by a commit of their own,
// which marks them so, and never filled: freed pages taken again, and pages the file grew by) go back,
// wherever they lie: next to map pages and on both sides of the runs of 256 pages whose headers are
// read at once; every filled page stays used, and so does a used page of zeros (nothing tells it from
// a page a structure names whose bytes were lost).
TEST_F(ABSFreeSpaceTest, UnfilledPagesGoBackAndFilledOnesStay) {
    const struct {
        int32_t pageSize, lastUsed;
        std::vector<int32_t> unfilled;
    } cases[] = {
        {64, 600, {20, 191, 194, 195, 383, 386}},                  // map pages every 192 pages
        {512, 1100, {20, 255, 256, 257, 258, 259, 511, 512, 700}}, // runs of 256 pages
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageSize);
        CreateDatabase(c.pageSize, 2);
        AllocateUntil(c.lastUsed);
        for (int32_t p : c.unfilled) {
            ASSERT_FALSE(Fsm().IsSystemPage(p)) << p;
            pm.RemovePage(0, p);
        }
        pm.ApplyChanges(0);
        std::set<int32_t> filled;
        for (int32_t p = 0; p <= LastUsed(); ++p)
            if (!Fsm().IsSystemPage(p) && Fsm().GetPageUsageFromPFS(p)) filled.insert(p);
        // Pages handed out until the freed ones are taken again and the file grew; none written.
        std::set<int32_t> handedOut;
        const auto allTaken = [&] {
            for (int32_t p : c.unfilled)
                if (!handedOut.count(p)) return false;
            return *handedOut.rbegin() > *filled.rbegin();
        };
        while (handedOut.empty() || !allTaken()) {
            handedOut.insert(Fsm().GetPage());
            ASSERT_LT(handedOut.size(), 200u);
        }
        // The last page the growth handed out stays zeros.
        const int32_t zeros = *handedOut.rbegin();
        handedOut.erase(zeros);
        for (int32_t p : handedOut) pm.InternalWritePageState(p, kPageStateFreed);
        EXPECT_EQ(Fsm().FreeUnfilledPages(), static_cast<int32_t>(handedOut.size()));
        for (int32_t p : handedOut) EXPECT_FALSE(Fsm().GetPageUsageFromPFS(p)) << p;
        for (int32_t p : filled) EXPECT_TRUE(Fsm().GetPageUsageFromPFS(p)) << p;
        EXPECT_TRUE(Fsm().GetPageUsageFromPFS(zeros));
        EXPECT_EQ(LastUsed(), zeros);
        EXPECT_EQ(Fsm().FreeUnfilledPages(), 0);
        Fsm().FreePage(zeros);
        ExpectConsistent();
        pm.CloseDatabase();
    }
}

} // namespace free_space_manager_test
} // namespace brimlow

namespace brimlow {
namespace free_space_manager_test {

using namespace brimlow::testing;

// Damaged files built by hand: the maps or the header say something the layout rules out.
class ABSDamagedFreeSpaceTest : public ::testing::Test {
protected:
    static constexpr int32_t kPageSize = 512;
    static constexpr size_t kFirstPage = 380;
    static constexpr size_t kData = 40;

    void SetUp() override {
        CreateTestDatabase(file, kPageSize);
        TABSDiskPageManager pm;
        OpenTestDatabase(pm, file);
        for (int i = 0; i < 40; ++i) TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
        pm.ApplyChanges(0);
    }
    size_t PageAt(int32_t pageNo) const { return kFirstPage + size_t(pageNo) * kPageSize; }

    TempDir dir;
    String file = dir.File("damaged.abs");
    TABSFreeSpaceGeometry geometry{kPageSize, 8};
};

TEST_F(ABSDamagedFreeSpaceTest, AMapThatCallsASystemPageFreeIsDamageAndThePageIsNeverHandedOut) {
    std::vector<uint8_t> b = ReadAllBytes(file);
    ASSERT_EQ(b[PageAt(0) + kData] & 1, 1) << "page 0 (the first PFS page) is marked used";
    b[PageAt(0) + kData] &= 0xFE;
    const size_t eam = PageAt(geometry.EAMPageNo(0)) + kData;
    b[eam] = static_cast<uint8_t>((b[eam] & ~3) | 1); // extent 0: "has a free page"
    WriteAllBytes(file, b);

    TABSDiskPageManager pm;
    OpenTestDatabase(pm, file);
    EXPECT_EQ(NativeErrorOf([&] { TABSPageRef(pm, pm.AddPage(0, ptTableRecord)); }), 20237);
    pm.CancelChanges(0);
    pm.CloseDatabase();
    EXPECT_EQ(ReadAllBytes(file), b) << "nothing was written over the map";
}

TEST_F(ABSDamagedFreeSpaceTest, AFileLongerThanItsHeaderTakesTheRepairRoadAndGrowingKeepsItsTail) {
    std::vector<uint8_t> b = ReadAllBytes(file);
    const int32_t total = LoadLE<int32_t>(b.data() + 30);
    const int32_t lastUsed = LoadLE<int32_t>(b.data() + 34);
    ASSERT_EQ(b.size(), kFirstPage + size_t(total) * kPageSize);
    // The header under-counts by 20 pages (and its last used page stays inside what it counts).
    StoreLE<int32_t>(b.data() + 30, total - 20);
    StoreLE<int32_t>(b.data() + 34, std::min(lastUsed, total - 21));
    WriteAllBytes(file, b);

    TABSDiskPageManager pm;
    EXPECT_TRUE(OpenTestDatabase(pm, file)) << "size and header disagree: repair needed";
    // Without the repair, growing from the header's count meets pages the maps call used (an engine
    // error, or new pages past them); either way the tail stays.
    try {
        for (int i = 0; i < 60; ++i) TABSPageRef(pm, pm.AddPage(0, ptTableRecord));
        pm.ApplyChanges(0);
    } catch (const EABSException&) {
        pm.CancelChanges(0);
    }
    pm.CloseDatabase();
    const std::vector<uint8_t> after = ReadAllBytes(file);
    ASSERT_GE(after.size(), b.size()) << "growth never makes the file shorter";
}

} // namespace free_space_manager_test
} // namespace brimlow
