// A write the engine refuses leaves the book byte for byte as it was and nothing beside it (no journal,
// no redo log): it is refused before anything is written, or what was written is taken back before
// the error is raised.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSFreeSpaceManager.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/BookFile.h"

namespace brimlow {
namespace refused_write_test {

using namespace brimlow::testing;

BookRecipe Recipe(int32_t id, size_t blobSize) {
    std::mt19937 rng(static_cast<uint32_t>(id));
    BookRecipe r;
    r.ID = id;
    r.Name = "recipe " + std::to_string(id);
    r.Blobs[0] = RvfLike(rng, blobSize);
    r.Blobs[3] = RvfLike(rng, 40);
    return r;
}

bool LeftBeside(const String& book) {
    for (const String& f : {TABSRollbackJournal::PathFor(book), TABSRedoLog::PathFor(book)})
        if (FileExists(f) && FileSize(f) > 0) return true;
    return false;
}

class RefusedWrite : public ::testing::Test {
protected:
    void SetUp() override {
        BookFile::Create(File, 512);
        BookFile book(File);
        for (int32_t id = 1; id <= 5; ++id) book.Insert(Recipe(id, 700));
    }
    TempDir Dir;
    const String File = Dir.File("book.qbk");
};

// A session that asked only to read: every kind of write is refused at once with the read-only error,
// before a page, a map, a journal or a log is touched; reading goes on.
TEST_F(RefusedWrite, AReadOnlySessionIsRefusedUpFrontAndLeavesNothing) {
    const std::vector<uint8_t> before = ReadAllBytes(File);
    BookOpenOptions options;
    options.ReadOnly = true;
    const struct {
        const char* rule;
        std::function<void(BookFile&)> write;
    } writes[] = {
        {"insert", [](BookFile& b) { b.Insert(Recipe(10, 3000)); }},
        {"update of a value",
         [](BookFile& b) {
             ASSERT_TRUE(b.FindID(2));
             b.SetBlob(kRecipesBlobFields[0], std::string(5000, 'u'));
             (void)b.Post(false);
         }},
        {"delete",
         [](BookFile& b) {
             ASSERT_TRUE(b.FindID(3));
             (void)b.Table().DeleteRecord(&b.Cursor());
         }},
        {"empty the table", [](BookFile& b) { b.EmptyTable(u"Recipes"); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.rule);
        {
            BookFile book(File, options);
            EXPECT_EQ(NativeErrorOf([&] { w.write(book); }), kABSReadOnlyWriteError);
            book.OpenTable(u"Recipes");
            EXPECT_TRUE(book.FindID(3)) << "reading goes on";
            EXPECT_FALSE(LeftBeside(File));
        }
        EXPECT_EQ(ReadAllBytes(File), before);
        EXPECT_FALSE(LeftBeside(File));
    }
}

// A write into a book whose free-space map calls a live page free, found only after the write took the
// truly free pages before it (20331): the refusal comes after pages were handed out, the maps changed
// and the file grown in memory. All of that is taken back, and neither the write nor the close leaves
// a byte changed. Page p starts at 380 + p * 512, its type at +8; PFS page 0 holds one bit per page
// from +40, EAM page 1 two bits per extent of 8 pages (1: the extent has a free page).
TEST_F(RefusedWrite, AWriteRefusedAfterItTookPagesLeavesTheFileAsItWas) {
    {
        // Free pages below the used end: rows deleted.
        BookFile book(File);
        for (int32_t id : {2, 4}) {
            ASSERT_TRUE(book.FindID(id));
            ASSERT_TRUE(book.Table().DeleteRecord(&book.Cursor()));
        }
    }
    std::vector<uint8_t> damaged = ReadAllBytes(File);
    const auto pageAt = [](int32_t p) { return 380 + size_t(p) * 512; };
    const auto pages = static_cast<int32_t>((damaged.size() - 380) / 512);
    const auto used = [&](int32_t p) { return (damaged[pageAt(0) + 40 + size_t(p) / 8] >> (p % 8)) & 1; };
    int32_t freeBelow = 0, lastRecordPage = -1;
    for (int32_t p = 2; p < pages; ++p) {
        if (!used(p)) ++freeBelow;
        else if (LoadLE<uint16_t>(damaged.data() + pageAt(p) + 8) == ptTableRecord) lastRecordPage = p;
    }
    ASSERT_GT(freeBelow, 0);
    ASSERT_GT(lastRecordPage, 0);
    damaged[pageAt(0) + 40 + size_t(lastRecordPage) / 8] &= uint8_t(~(1 << (lastRecordPage % 8)));
    const int32_t x = lastRecordPage / 8;
    uint8_t& codes = damaged[pageAt(1) + 40 + size_t(x) / 4];
    codes = uint8_t((codes & ~(3 << (2 * (x % 4)))) | (1 << (2 * (x % 4))));
    WriteAllBytes(File, damaged);
    {
        BookFile book(File);
        // A value of more pages than the book has free.
        EXPECT_EQ(NativeErrorOf([&] { book.Insert(Recipe(50, size_t(freeBelow + 4) * 472)); }), kDamagedFreeSpaceMapError);
        EXPECT_EQ(ReadAllBytes(File), damaged) << "after the refusal";
    }
    EXPECT_EQ(ReadAllBytes(File), damaged) << "after the close";
    EXPECT_FALSE(LeftBeside(File));
}

} // namespace refused_write_test
} // namespace brimlow
