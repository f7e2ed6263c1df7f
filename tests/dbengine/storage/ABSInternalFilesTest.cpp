// Internal files: chains of pages with a 10-byte header, transacted or direct, and the two system files.
#include <gtest/gtest.h>

#include <numeric>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSInternalFiles.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Endian.h"

namespace brimlow {
namespace internal_files_test {

using namespace brimlow::testing;

// Fixture with a new database file of 512-byte pages, opened through pm. Tests that damage the
// file first close pm, change the bytes on disk and open it again, so that the damage is read from
// the file. The order of the members counts: file is named from dir, and pm goes away before the
// directory does.
class ABSInternalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages = CreateTestDatabase(file);
        OpenTestDatabase(pm, file);
    }
    // The page numbers of a transacted chain, read through the cache.
    std::vector<int32_t> Chain(int32_t start, uint16_t type) {
        std::vector<int32_t> chain;
        // The next page number -1 ends a chain. The limit of 100 stops the loop should the pages
        // form a ring.
        for (int32_t p = start; p != -1 && chain.size() < 100;) {
            chain.push_back(p);
            TABSPageRef page(pm, pm.GetPage(0, p, type));
            // Read while the page is still held, as the reference ends with the loop's body.
            p = page->PageHeader().NextPageNo();
        }
        return chain;
    }
    // Runs 1, 2 up to 255, then 0 and on again, so content that is shifted by a few bytes does not
    // compare equal.
    static std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> b(n);
        std::iota(b.begin(), b.end(), uint8_t(1));
        return b;
    }

    TempDir dir;
    String file = dir.File("files.abs");
    TABSSystemFilePages pages;
    TABSDiskPageManager pm;
};

TEST_F(ABSInternalFilesTest, ContentPositionsAndChainLength) {
    TABSInternalDBTransactedAccessFile f(pm, ptTableMetaData);
    f.CreateFile(0);
    const std::vector<uint8_t> b462 = Bytes(462), b463 = Bytes(463);
    f.WriteFile(0, b462.data(), 462);
    EXPECT_EQ(Chain(f.StartPageNo(), ptTableMetaData).size(), 1u); // 462 + 10 = 472 = D
    // One byte more gives 473 with the header, which no longer fits the 472 data bytes of one
    // page.
    f.WriteFile(0, b463.data(), 463);
    const std::vector<int32_t> chain = Chain(f.StartPageNo(), ptTableMetaData);
    ASSERT_EQ(chain.size(), 2u);
    {
        TABSPageRef second(pm, pm.GetPage(0, chain[1], ptTableMetaData));
        EXPECT_EQ(second->PageData()[0], b463[462]); // content byte 462: data byte 0 of the second page
    }
    const std::vector<uint8_t> b1000 = Bytes(1000);
    // 1000 + 10 = 1010 bytes: two pages hold 944, so a third is needed.
    f.WriteFile(0, b1000.data(), 1000);
    EXPECT_EQ(Chain(f.StartPageNo(), ptTableMetaData).size(), 3u);
    // A shorter write has to cut the chain back to one page, and the write after it has to grow it
    // again.
    f.WriteFile(0, b1000.data(), 10);
    EXPECT_EQ(Chain(f.StartPageNo(), ptTableMetaData).size(), 1u);
    f.WriteFile(0, b1000.data(), 1000);
    EXPECT_EQ(Chain(f.StartPageNo(), ptTableMetaData).size(), 3u);
    pm.ApplyChanges(0);
    std::vector<uint8_t> back(1000);
    // Read by session 1, which sees the content because session 0 has applied it.
    f.ReadFile(1, back.data(), 1000);
    EXPECT_EQ(back, b1000);
    // One byte more than the content holds is refused and not cut to what is there.
    EXPECT_EQ(NativeErrorOf([&] { f.ReadFile(1, back.data(), 1001); }), 30387);
}

TEST_F(ABSInternalFilesTest, CompressedContent) {
    TABSInternalDBTransactedAccessFile f(pm, ptTableMetaData);
    f.CreateFile(0);
    // Equal bytes compress well. Uncompressed, 5010 bytes with the header would take 11 pages,
    // whereas the test expects one.
    const std::vector<uint8_t> text(5000, 'a');
    f.WriteFile(0, text.data(), 5000, TABSCompressionAlgorithm::acaZLIB, 6);
    // The size reported is that of the content before compression, which is what a reader must
    // allocate.
    EXPECT_EQ(f.GetSize(0), 5000);
    EXPECT_EQ(Chain(f.StartPageNo(), ptTableMetaData).size(), 1u);
    pm.ApplyChanges(0);
    std::vector<uint8_t> back(5000);
    f.ReadFile(0, back.data(), 5000);
    EXPECT_EQ(back, text);

    // Damage the stored bytes after the header.
    const int32_t start = f.StartPageNo();
    pm.CloseDatabase();
    std::vector<uint8_t> b = ReadAllBytes(file);
    // The file has 380 bytes before page 0 and each page starts with 40 bytes of its own. Adding
    // 12 passes the 10-byte header and lands on the third compressed byte, and the XOR is sure to
    // change it.
    b[380 + start * 512 + 40 + 12] ^= 0x55;
    WriteAllBytes(file, b);
    OpenTestDatabase(pm, file);
    TABSInternalDBTransactedAccessFile g(pm, ptTableMetaData);
    g.OpenFile(start);
    EXPECT_EQ(NativeErrorOf([&] { g.ReadFile(0, back.data(), 5000); }), 20189);
}

TEST_F(ABSInternalFilesTest, ImpossibleSizesAndBrokenChains) {
    TABSInternalDBTransactedAccessFile f(pm, ptTableMetaData);
    f.CreateFile(0);
    const std::vector<uint8_t> b1000 = Bytes(1000);
    f.WriteFile(0, b1000.data(), 1000);
    pm.ApplyChanges(0);
    const int32_t start = f.StartPageNo();
    const std::vector<int32_t> chain = Chain(start, ptTableMetaData);
    pm.CloseDatabase();
    const std::vector<uint8_t> valid = ReadAllBytes(file);
    // Each call patches a fresh copy of the valid file, so no damage carries over to the next
    // case. It returns the native error of reading, with 0 for none. Opening stands outside the
    // checked part and has to succeed.
    const auto openAndRead = [&](size_t offset, std::vector<uint8_t> patch) {
        std::vector<uint8_t> b = valid;
        std::copy(patch.begin(), patch.end(), b.begin() + offset);
        WriteAllBytes(file, b);
        TABSDiskPageManager m;
        OpenTestDatabase(m, file);
        TABSInternalDBTransactedAccessFile g(m, ptTableMetaData);
        g.OpenFile(start);
        return NativeErrorOf([&] {
            std::vector<uint8_t> back(g.GetSize(0));
            g.ReadFile(0, back.data(), static_cast<int32_t>(back.size()));
        });
    };
    // The header lies at the start of the first page's data: byte 0 is its own size, the stored
    // size begins at byte 1 and the decompressed size at byte 5.
    const size_t header = 380 + size_t(start) * 512 + 40;
    // The four bytes are INT32_MAX in little-endian order.
    EXPECT_EQ(openAndRead(header + 1, {0xFF, 0xFF, 0xFF, 0x7F}), 20237) << "size beyond the file";
    EXPECT_EQ(openAndRead(header + 5, {0xFF, 0xFF, 0xFF, 0x7F}), 20237) << "decompressed size beyond the size";
    EXPECT_EQ(openAndRead(header, {11}), 20237) << "header size";
    // The second page points back at the first: the walk ends after the pages the size needs.
    std::vector<uint8_t> loop(4);
    StoreLE<int32_t>(loop.data(), start);
    // The number of the next page stands at byte 10 of a page. Only the absence of an error is
    // checked here, not the content read.
    EXPECT_EQ(openAndRead(380 + size_t(chain[1]) * 512 + 10, loop), 0);
    // The first page ends the chain early.
    EXPECT_EQ(openAndRead(380 + size_t(start) * 512 + 10, {0xFF, 0xFF, 0xFF, 0xFF}), 30388);
}

TEST_F(ABSInternalFilesTest, DirectFile) {
    TABSInternalDBDirectAccessFile f(pm, ptTableLocks);
    f.CreateFile(1000);
    EXPECT_EQ(f.FilePages().size(), 3u);
    // The new pages belong to the system session and are applied before the direct writes reach
    // for them in the file.
    pm.ApplyChanges(kSystemSessionID);
    const std::vector<uint8_t> b = Bytes(600);
    // Writes content bytes 300 to 899. The first page ends at content byte 461, so the write has
    // to be split between two pages.
    f.WriteBuffer(b.data(), 600, 300);
    TABSInternalDBDirectAccessFile g(pm, ptTableLocks);
    g.OpenFile(f.StartPageNo());
    EXPECT_EQ(g.FileSize(), 1000);
    std::vector<uint8_t> back(600);
    g.ReadBuffer(back.data(), 600, 300);
    EXPECT_EQ(back, b);
    // The read starts past the end, and the write below starts inside at 999 but would end one
    // byte beyond 1000.
    EXPECT_EQ(NativeErrorOf([&] { g.ReadBuffer(back.data(), 1, 1001); }), 20159);
    EXPECT_EQ(NativeErrorOf([&] { g.WriteBuffer(back.data(), 2, 999); }), 20158);
    EXPECT_EQ(NativeErrorOf([&] { g.OpenFile(pages.TableListPageNo); }), 20155);

    TABSInternalDBDirectAccessFile one(pm, ptTableLocks);
    one.CreateFile(5);
    pm.ApplyChanges(kSystemSessionID);
    TABSInternalDBDirectAccessFile reopened(pm, ptTableLocks);
    reopened.OpenFile(one.StartPageNo());
    EXPECT_EQ(reopened.FileSize(), 472 - 10); // one page: its whole capacity
    // The size given at creation is kept apart from the room in the page.
    EXPECT_EQ(reopened.GetSize(), 5);
    // A file object that was neither created nor opened has no size to give.
    TABSInternalDBDirectAccessFile closed(pm, ptTableLocks);
    EXPECT_EQ(NativeErrorOf([&] { closed.GetSize(); }), 20156);
}

TEST_F(ABSInternalFilesTest, DirectFileLocksByContentByte) {
    TABSInternalDBDirectAccessFile f(pm, ptTableLocks);
    f.CreateFile(1000);
    pm.ApplyChanges(kSystemSessionID);
    // Content byte 462 is the first data byte of the second page.
    const int64_t secondPage = pm.GetPageOffset(f.FilePages()[1]);
    EXPECT_TRUE(f.LockByte(462));
    EXPECT_TRUE(pm.DatabaseFile().IsByteLocked(secondPage + 40));
    // Bytes 400 to 499 include the locked one, a region from 463 on just misses it, and an empty
    // region covers nothing.
    EXPECT_TRUE(f.IsRegionLocked(400, 100));
    EXPECT_FALSE(f.IsRegionLocked(463, 100));
    EXPECT_FALSE(f.IsRegionLocked(462, 0));
    EXPECT_TRUE(f.UnlockByte(462));
    // The region runs over all three pages, so in the file it consists of separate pieces with
    // page headers between them.
    EXPECT_TRUE(f.LockRegion(0, 1000));
    EXPECT_TRUE(f.IsRegionLocked(999, 1));
    // A byte inside a region already locked is refused even to the object that holds the lock.
    EXPECT_FALSE(f.LockByte(500));
    EXPECT_TRUE(f.UnlockRegion(0, 1000));
    EXPECT_FALSE(f.IsRegionLocked(0, 1000));
    EXPECT_TRUE(f.LockFile()); // byte 0 of the first page, apart from the content
    EXPECT_TRUE(f.LockByte(0));
    EXPECT_TRUE(f.UnlockFile());
    EXPECT_FALSE(f.LockByte(1000)); // past the content
}

TEST_F(ABSInternalFilesTest, SystemDirectoryAndTableList) {
    TABSSystemDirectory directory(pm);
    directory.LoadDirectory();
    EXPECT_EQ(directory.GetFileFirstPageNo(TABSDBFileType::dbftActiveSessionsList), pages.ActiveSessionsPageNo);
    // A file type without an entry gives -1, the same number that ends a chain.
    EXPECT_EQ(directory.GetFileFirstPageNo(TABSDBFileType::dbftUnknown), -1);
    EXPECT_EQ(NativeErrorOf([&] { TABSSystemDirectory(pm).CreateDirectory(); }), 30392);
    // Drops what the refused creation may have left pending, because the system session is applied
    // further down and would store it.
    pm.CancelChanges(kSystemSessionID);

    TABSTableListFile list(pm);
    list.OpenFile(pages.TableListPageNo);
    EXPECT_EQ(NativeErrorOf([&] { list.OpenFile(pages.TableListPageNo); }), 30393);
    list.AddTable(1, "Recipes", -1, -1, -1);
    list.AddTable(2, "Settings", -1, -1, -1);
    // Names are compared without regard to case, so this one collides with "Recipes".
    EXPECT_EQ(NativeErrorOf([&] { list.AddTable(3, "RECIPES", -1, -1, -1); }), 30395);
    // A rename that changes only the case must not collide with the table's own entry.
    list.RenameTable("recipes", "RECIPES");
    EXPECT_TRUE(list.TableExists("Recipes"));
    EXPECT_TRUE(list.TableExists("rEcIpEs"));
    EXPECT_EQ(list.Items().size(), 2u);
    EXPECT_EQ(NativeErrorOf([&] { list.RemoveTable("Nothing"); }), 30405);
    EXPECT_EQ(NativeErrorOf([&] { list.RenameTable("Nothing", "X"); }), 30397);
    int32_t id, meta, most, locks;
    EXPECT_EQ(NativeErrorOf([&] { list.OpenTable("Nothing", id, meta, most, locks); }), 30396);
    // Save hands the list to the system session, and only applying that session makes it part of
    // the file.
    list.Save();
    pm.ApplyChanges(kSystemSessionID);
    list.RemoveTable("Settings"); // only in memory
    std::vector<std::string> names;
    list.GetTablesList(names); // reloads from the file
    // The new spelling of the first name was saved, and "Settings" is back since its removal never
    // was.
    EXPECT_EQ(names, (std::vector<std::string>{"RECIPES", "Settings"}));
    list.OpenTable("settings", id, meta, most, locks);
    EXPECT_EQ(id, 2);
    pm.CloseDatabase();
    EXPECT_TRUE(CheckDatabaseFile(file).Ok());
}

// A damaged header of a compressed table list claims a huge decompressed size: the check reports it
// without allocating what the header claims.
TEST_F(ABSInternalFilesTest, CheckOfClaimedSizesStaysInBoundedMemory) {
    TABSTableListFile list(pm);
    list.OpenFile(pages.TableListPageNo);
    for (int32_t id = 1; id <= 40; ++id) list.AddTable(id, "Table" + std::to_string(id), -1, -1, -1);
    list.Save();
    pm.ApplyChanges(kSystemSessionID);
    // Rewrites the table list through the plain file class: the content is read in full, then
    // stored again with bzip2 in the same chain.
    TABSInternalDBTransactedAccessFile f(pm, ptTableList);
    f.OpenFile(pages.TableListPageNo);
    std::vector<uint8_t> content(static_cast<size_t>(f.GetSize(0)));
    f.ReadFile(0, content.data(), static_cast<int32_t>(content.size()));
    f.WriteFile(0, content.data(), static_cast<int32_t>(content.size()), TABSCompressionAlgorithm::acaBZIP, 9);
    pm.ApplyChanges(0);
    pm.CloseDatabase();
    ASSERT_TRUE(CheckDatabaseFile(file).Ok()) << "a bzip2 table list is read";

    const std::vector<uint8_t> valid = ReadAllBytes(file);
    // The decompressed size is at byte 5 of the content header, which follows the 380 file bytes,
    // the pages before it and 40 page bytes.
    const size_t decompressedSize = 380 + size_t(pages.TableListPageNo) * 512 + 40 + 5;
    for (const int32_t claimed : {kMaxUnsizedDecompression, INT32_MAX}) {
        std::vector<uint8_t> b = valid;
        StoreLE<int32_t>(b.data() + decompressedSize, claimed);
        WriteAllBytes(file, b);
        // The bzip2 decoder's own tables take about 3.7 MB; nothing near the claimed size is allowed.
        MemoryManager().ResetPeakMemAllocated();
        // Taken right before the check, so the difference below covers only what the check itself
        // allocates at its highest point.
        const int64_t before = MemoryManager().TotalMemAllocated();
        EXPECT_FALSE(CheckDatabaseFile(file).Ok()) << claimed;
        // The limit is 8 MiB: room for the decoder's tables, yet far below the 2 GB that INT32_MAX
        // claims.
        EXPECT_LT(MemoryManager().PeakMemAllocated() - before, 8 << 20) << claimed;
    }
}

} // namespace internal_files_test
} // namespace brimlow
