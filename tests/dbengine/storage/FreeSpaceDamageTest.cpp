// Books whose free-space map (or the header's used end) is damaged: a write that would put a new page
// where data may live is refused before anything is written, the open already reports that the book
// needs repair, and the repair builds the maps anew. Healthy books that free and reuse pages are never
// refused. The damage is made by hand from the file layout: page p starts at 380 + p * 512, its State
// is at +4 and its type at +8; PFS page 0 holds, from page offset 40, one bit per page (bit j of byte i
// is page 8i + j, 1 = used); the header's LastUsedPageNo is at 34.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSFreeSpaceManager.h"
#include "platform/core/Endian.h"
#include "testing/BookFile.h"
#include "BookRowsTestSupport.h"
#include "PageStoreTestSupport.h"

namespace brimlow {
namespace free_space_damage_test {

using namespace brimlow::testing;

constexpr int32_t kPage = 512;

size_t PageAt(int32_t p) { return 380 + size_t(p) * kPage; }
uint16_t PageTypeOf(const std::vector<uint8_t>& file, int32_t p) { return LoadLE<uint16_t>(file.data() + PageAt(p) + 8); }
int32_t PageCount(const std::vector<uint8_t>& file) { return int32_t((file.size() - 380) / kPage); }
void SetUsedBit(std::vector<uint8_t>& file, int32_t p, bool used) {
    uint8_t& b = file[PageAt(0) + 40 + size_t(p) / 8];
    b = static_cast<uint8_t>(used ? b | (1 << (p % 8)) : b & ~(1 << (p % 8)));
}
bool UsedBit(const std::vector<uint8_t>& file, int32_t p) { return (file[PageAt(0) + 40 + size_t(p) / 8] >> (p % 8)) & 1; }
// Pages 0 and 1 are the PFS and EAM pages of a small file at this page size.
bool SystemPage(int32_t p) { return p == 0 || p == 1; }

// The first page of the given type.
int32_t FirstPageOfType(const std::vector<uint8_t>& file, uint16_t type) {
    for (int32_t p = 2; p < PageCount(file); ++p)
        if (UsedBit(file, p) && PageTypeOf(file, p) == type) return p;
    return -1;
}

BookRecipe Recipe(int32_t id, uint32_t seed) {
    std::mt19937 rng(seed);
    BookRecipe r;
    r.ID = id;
    r.Name = "recipe " + std::to_string(id);
    const size_t sizes[4] = {100 + rng() % 2000, 3000, rng() % 300, 900};
    for (int k = 0; k < 4; ++k) r.Blobs[k] = RvfLike(rng, sizes[k]);
    return r;
}

class FreeSpaceDamage : public ::testing::Test {
protected:
    // A book that freed pages (deleted rows) and took some of them again, closed: free pages lie
    // below its used end, each carrying the freed State.
    static void SetUpTestSuite() {
        Dir = new TempDir;
        const String file = Dir->File("pristine.qbk");
        BookFile::Create(file, kPage);
        {
            BookFile book(file);
            for (int32_t id = 1; id <= 12; ++id) book.Insert(Recipe(id, id));
            for (int32_t id : {3, 4, 8}) {
                ASSERT_TRUE(book.FindID(id));
                ASSERT_TRUE(book.Table().DeleteRecord(&book.Cursor()));
            }
            book.Insert(Recipe(13, 13));
            Rows = new std::map<int32_t, BookRecipe>(RowsAlongFile(book));
        }
        Pristine = new std::vector<uint8_t>(ReadAllBytes(file));
    }
    static void TearDownTestSuite() {
        delete Pristine;
        delete Rows;
        delete Dir;
    }
    static TempDir* Dir;
    static std::vector<uint8_t>* Pristine;
    static std::map<int32_t, BookRecipe>* Rows;
    TempDir Temp;
};
TempDir* FreeSpaceDamage::Dir = nullptr;
std::vector<uint8_t>* FreeSpaceDamage::Pristine = nullptr;
std::map<int32_t, BookRecipe>* FreeSpaceDamage::Rows = nullptr;

TEST_F(FreeSpaceDamage, TheHealthyBookHasFreePagesBelowItsUsedEndAndNeedsNoRepair) {
    const std::vector<uint8_t>& file = *Pristine;
    const int32_t lastUsed = LoadLE<int32_t>(file.data() + 34);
    int32_t freeBelow = 0;
    for (int32_t p = 2; p < lastUsed; ++p) {
        if (UsedBit(file, p)) continue;
        ++freeBelow;
        EXPECT_EQ(LoadLE<int32_t>(file.data() + PageAt(p) + 4), 0x7FFFFFFF) << "free page " << p << " carries the freed State";
    }
    EXPECT_GT(freeBelow, 0) << "the fixture frees more pages than it takes again";
    const String copy = Temp.File("healthy.qbk");
    WriteAllBytes(copy, file);
    BookFile book(copy);
    EXPECT_FALSE(book.Session().RepairNeeded);
    book.Insert(Recipe(20, 20)); // takes the freed pages
    EXPECT_TRUE(CheckDatabaseFile(copy).Ok());
}

TEST_F(FreeSpaceDamage, AWriteThatWouldTakeALivePageIsRefusedAndLeavesTheFileAsItWas) {
    struct Case {
        const char* rule;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"a page of the idxID index marked free (one bit cleared)",
         [](std::vector<uint8_t>& f) { SetUsedBit(f, FirstPageOfType(f, 12), false); }},
        {"a record page marked free", [](std::vector<uint8_t>& f) { SetUsedBit(f, FirstPageOfType(f, 10), false); }},
        {"a BLOB page marked free", [](std::vector<uint8_t>& f) { SetUsedBit(f, FirstPageOfType(f, 11), false); }},
        {"every used page marked free",
         [](std::vector<uint8_t>& f) {
             for (int32_t p = 0; p < PageCount(f); ++p) SetUsedBit(f, p, SystemPage(p));
         }},
        {"the header's used end lost (LastUsedPageNo -1)", [](std::vector<uint8_t>& f) { StoreLE<int32_t>(f.data() + 34, -1); }},
        {"the header's used end at 0 and the first six used pages past it marked free",
         [](std::vector<uint8_t>& f) {
             int32_t cleared = 0;
             for (int32_t p = 2; p < PageCount(f) && cleared < 6; ++p)
                 if (UsedBit(f, p)) SetUsedBit(f, p, false), ++cleared;
             StoreLE<int32_t>(f.data() + 34, 0);
         }},
        {"the header's used end below a used page, no free page in the maps",
         [](std::vector<uint8_t>& f) {
             for (int32_t p = 0; p < PageCount(f); ++p) SetUsedBit(f, p, true);
             StoreLE<int32_t>(f.data() + 34, FirstPageOfType(f, 12) - 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<uint8_t> damaged = *Pristine;
        c.damage(damaged);
        ASSERT_NE(damaged, *Pristine);
        const String file = Temp.File("damaged.qbk");
        WriteAllBytes(file, damaged);
        {
            BookFile book(file);
            EXPECT_TRUE(book.Session().RepairNeeded) << "the open finds the maps contradict the pages";
            EXPECT_EQ(NativeErrorOf([&] { book.Insert(Recipe(40, 40)); }), kDamagedFreeSpaceMapError);
            // The next write is refused as well, and reading goes on.
            EXPECT_EQ(NativeErrorOf([&] { book.Insert(Recipe(41, 41)); }), kDamagedFreeSpaceMapError);
            EXPECT_EQ(RowsAlongFile(book), *Rows);
        }
        EXPECT_EQ(ReadAllBytes(file), damaged) << "a refused write writes nothing, at the write or at the close";
    }
}

TEST_F(FreeSpaceDamage, ALivePageMarkedFreeAmongPagesAllMarkedUsedIsFoundWhereverItLies) {
    // Every page up to the used end marked used (free ones then only leak, which contradicts
    // nothing), so the map is long runs of full bytes; then one live page marked free, each live page
    // in turn: at the start, middle and end of a byte and of a run of full bytes.
    std::vector<uint8_t> allUsed = *Pristine;
    const int32_t lastUsed = LoadLE<int32_t>(allUsed.data() + 34);
    for (int32_t p = 0; p <= lastUsed; ++p) SetUsedBit(allUsed, p, true);
    const String full = Temp.File("all-used.qbk");
    WriteAllBytes(full, allUsed);
    {
        BookFile book(full);
        EXPECT_FALSE(book.Session().RepairNeeded) << "pages marked used that are free contradict nothing";
    }
    int32_t tried = 0;
    for (int32_t p = 2; p <= lastUsed; ++p) {
        if (SystemPage(p) || !UsedBit(*Pristine, p)) continue;
        SCOPED_TRACE(p);
        std::vector<uint8_t> damaged = allUsed;
        SetUsedBit(damaged, p, false);
        const String file = Temp.File("one-free.qbk");
        WriteAllBytes(file, damaged);
        BookFile book(file);
        EXPECT_TRUE(book.Session().RepairNeeded);
        ++tried;
    }
    EXPECT_GT(tried, 64);
}

TEST_F(FreeSpaceDamage, ALivePagePastAUsedEndThatAgreesWithTheMapIsNeverTaken) {
    // The last used pages marked free and the header's used end moved down to the last page still
    // marked used: map and header agree, so the open finds nothing, but the pages past the used end
    // hold data and carry no freed State.
    for (const int32_t lost : {1, 3}) {
        SCOPED_TRACE(lost);
        std::vector<uint8_t> damaged = *Pristine;
        int32_t p = LoadLE<int32_t>(damaged.data() + 34);
        for (int32_t cleared = 0; cleared < lost; --p) {
            if (!UsedBit(damaged, p) || SystemPage(p)) continue;
            ASSERT_NE(LoadLE<int32_t>(damaged.data() + PageAt(p) + 4), 0x7FFFFFFF);
            SetUsedBit(damaged, p, false);
            ++cleared;
        }
        while (!UsedBit(damaged, p) || SystemPage(p)) --p;
        StoreLE<int32_t>(damaged.data() + 34, p);
        const String file = Temp.File("past-end.qbk");
        WriteAllBytes(file, damaged);
        // A row larger than all the free pages below the used end: its pages run past it.
        BookRecipe large = Recipe(40, 40);
        std::mt19937 rng(40);
        large.Blobs[1] = RvfLike(rng, 40000);
        {
            BookFile book(file);
            EXPECT_FALSE(book.Session().RepairNeeded);
            EXPECT_EQ(NativeErrorOf([&] { book.Insert(large); }), kDamagedFreeSpaceMapError);
            EXPECT_EQ(RowsAlongFile(book), *Rows);
        }
        // The pages the insert took before the refusal go back to the maps, which the cancel writes
        // again as they were: only their write counters (State) move.
        std::vector<uint8_t> after = ReadAllBytes(file);
        for (int32_t system : {0, 1})
            for (size_t i = 4; i < 8; ++i) after[PageAt(system) + i] = damaged[PageAt(system) + i];
        EXPECT_EQ(after, damaged) << "a refused write changes no page";
    }
}

TEST_F(FreeSpaceDamage, TheRepairRoadBuildsTheMapsAnew) {
    std::vector<uint8_t> damaged = *Pristine;
    SetUsedBit(damaged, FirstPageOfType(damaged, 12), false);
    StoreLE<int32_t>(damaged.data() + 34, -1);
    const String file = Temp.File("repair.qbk");
    WriteAllBytes(file, damaged);
    {
        TABSDatabase db;
        db.SetDatabaseName(u"REPAIRMAPS");
        db.SetDatabaseFileName(file);
        bool asked = false;
        db.OnNeedRepair = [&](TComponent*, bool& doRepair) {
            asked = true;
            doRepair = true;
        };
        db.Open();
        EXPECT_TRUE(asked);
        db.Close();
    }
    const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
    EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? "" : report.Problems.front());
    BookFile book(file);
    EXPECT_FALSE(book.Session().RepairNeeded);
    book.Insert(Recipe(40, 40));
    std::map<int32_t, BookRecipe> expected = *Rows;
    expected[40] = Recipe(40, 40);
    EXPECT_EQ(RowsAlongFile(book), expected);
}

} // namespace free_space_damage_test
} // namespace brimlow
