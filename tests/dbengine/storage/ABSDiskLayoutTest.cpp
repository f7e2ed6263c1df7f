// The bytes of a database file, written by hand from the file layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSInternalFiles.h"

namespace brimlow {
namespace disk_layout_test {

using namespace brimlow::testing;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t from, size_t count) {
    return std::vector<uint8_t>(b.begin() + from, b.begin() + from + count);
}

TEST(ABSDiskLayout, NewFileHeadersAreExactBytes) {
    TempDir dir;
    const String file = dir.File("new.abs");
    {
        TABSDiskPageManager pm;
        pm.CreateAndOpenDatabase(file, TABSPassword(), 512, 8);
    }
    const std::vector<uint8_t> b = ReadAllBytes(file);
    ASSERT_EQ(b.size(), 380u); // headers only, no page yet
    std::vector<uint8_t> expected = Hex(
        "5A 49 56 30 45 44 49 52 41 52 49 44 45 56 55 44" // "ZIV0EDIRARIDEVUD"
        "4C 00"                                           // HeaderSize 76
        "48 E1 7A 14 AE 47 18 40"                         // Version 6.07
        "00 02 08 00"                                     // PageSize 512, PageCountInExtent 8
        "00 00 00 00 FF FF FF FF 00 00 00 00"             // TotalPageCount 0, LastUsedPageNo -1, State 0
        "02 00");                                         // WriteChangesState 2, clear
    expected.resize(76, 0);
    const std::vector<uint8_t> crypto = Hex("18 01"); // CryptoHeaderSize 280, the rest zero
    expected.insert(expected.end(), crypto.begin(), crypto.end());
    expected.resize(76 + 280, 0);
    const std::vector<uint8_t> locks = Hex("14 00"); // LockedByteSize 20, the rest zero
    expected.insert(expected.end(), locks.begin(), locks.end());
    expected.resize(380, 0); // lock bytes and the last object identifier 0
    EXPECT_EQ(b, expected);
}

TEST(ABSDiskLayout, SystemFilesPagesAndMaps) {
    TempDir dir;
    const String file = dir.File("sys.abs");
    const TABSSystemFilePages pages = CreateTestDatabase(file, 512, 8, 16);
    EXPECT_EQ(pages.ActiveSessionsPageNo, 3);
    EXPECT_EQ(pages.TableListPageNo, 4);
    const std::vector<uint8_t> b = ReadAllBytes(file);
    ASSERT_EQ(b.size(), 380u + 6 * 512); // the first growth adds 6 pages

    // TotalPageCount 6, LastUsedPageNo 4, State 1 after the commit, WriteChangesState 2.
    EXPECT_EQ(Slice(b, 30, 14), Hex("06 00 00 00 04 00 00 00 01 00 00 00 02 00"));

    // Page header of the system directory page: "ABSP", State (random), type 4, no next page, CRC 0,
    // the four type bytes 0, ObjectID -1, RecordID {-1, 0}, reserved zero.
    const std::vector<uint8_t> p2 = PageBytes(b, 512, 2);
    EXPECT_EQ(Slice(p2, 0, 4), Hex("41 42 53 50"));
    EXPECT_EQ(Slice(p2, 8, 32),
              Hex("04 00 FF FF FF FF 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 00 00 00"));
    const uint32_t state = p2[4] | p2[5] << 8 | p2[6] << 16 | uint32_t(p2[7]) << 24;
    EXPECT_GE(state, 1u); // a random start below 0x3FFFFFFF, plus one write
    EXPECT_LE(state, 0x3FFFFFFFu);
    // Directory content: header (10, size 10, decompressed 10, none), then the active sessions file
    // (type 2) at page 3 and the table list (type 1) at page 4.
    EXPECT_EQ(Slice(p2, 40, 20), Hex("0A 0A 00 00 00 0A 00 00 00 00 02 03 00 00 00 01 04 00 00 00"));

    // PFS page 0: type 3, pages 0 to 4 used (bits 0-4); EAM page 1: type 2, extent 0 has free pages.
    const std::vector<uint8_t> p0 = PageBytes(b, 512, 0);
    EXPECT_EQ(Slice(p0, 0, 4), Hex("41 42 53 50"));
    EXPECT_EQ(Slice(p0, 8, 6), Hex("03 00 FF FF FF FF"));
    EXPECT_EQ(p0[40], 0x1F);
    EXPECT_TRUE(std::all_of(p0.begin() + 41, p0.end(), [](uint8_t v) { return v == 0; }));
    const std::vector<uint8_t> p1 = PageBytes(b, 512, 1);
    EXPECT_EQ(Slice(p1, 8, 2), Hex("02 00"));
    EXPECT_EQ(p1[40], 0x01);
    EXPECT_TRUE(std::all_of(p1.begin() + 41, p1.end(), [](uint8_t v) { return v == 0; }));

    // Active sessions file: type 5, direct file of 16 bytes; table list: type 6, empty.
    const std::vector<uint8_t> p3 = PageBytes(b, 512, 3);
    EXPECT_EQ(Slice(p3, 8, 2), Hex("05 00"));
    EXPECT_EQ(Slice(p3, 40, 10), Hex("0A 10 00 00 00 00 00 00 00 00"));
    const std::vector<uint8_t> p4 = PageBytes(b, 512, 4);
    EXPECT_EQ(Slice(p4, 8, 2), Hex("06 00"));
    EXPECT_EQ(Slice(p4, 40, 10), Hex("0A 00 00 00 00 00 00 00 00 00"));
}

TEST(ABSDiskLayout, TableListItemsAcrossTwoPages) {
    TempDir dir;
    const String file = dir.File("tables.abs");
    const TABSSystemFilePages pages = CreateTestDatabase(file);
    {
        TABSDiskPageManager pm;
        OpenTestDatabase(pm, file);
        TABSTableListFile list(pm);
        list.OpenFile(pages.TableListPageNo);
        list.Load();
        list.AddTable(7, "Recipes", 9, 10, 11);
        list.AddTable(8, "Settings", 12, 13, 14);
        list.AddTable(9, "Third", 15, 16, 17);
        list.Save();
        pm.ApplyChanges(kSystemSessionID);
    }
    const std::vector<uint8_t> b = ReadAllBytes(file);
    const std::vector<uint8_t> first = PageBytes(b, 512, pages.TableListPageNo);
    // 3 items: 816 bytes (0x330) stored and decompressed, uncompressed, on two pages (816 + 10 > 472).
    EXPECT_EQ(Slice(first, 40, 10), Hex("0A 30 03 00 00 30 03 00 00 00"));
    std::vector<uint8_t> item0 = Hex("07 52 65 63 69 70 65 73"); // length 7, "Recipes"
    item0.resize(256, 0);
    const std::vector<uint8_t> ids = Hex("07 00 00 00 09 00 00 00 0A 00 00 00 0B 00 00 00");
    item0.insert(item0.end(), ids.begin(), ids.end());
    EXPECT_EQ(Slice(first, 50, 272), item0);
    const int32_t next = first[10] | first[11] << 8 | first[12] << 16 | first[13] << 24;
    ASSERT_GT(next, 0);
    // Item 2's numbers start at content byte 800: chain page 1, data offset (800 + 10) - 472 = 338.
    const std::vector<uint8_t> second = PageBytes(b, 512, next);
    EXPECT_EQ(Slice(second, 8, 6), Hex("06 00 FF FF FF FF"));
    EXPECT_EQ(Slice(second, 40 + 338, 16), Hex("09 00 00 00 0F 00 00 00 10 00 00 00 11 00 00 00"));
}

TEST(ABSDiskLayout, PageStateWrapsBeforeTheReservedValues) {
    EXPECT_EQ(NextPageState(0), 1);
    EXPECT_EQ(NextPageState(0x7FFFFFFB), 0x7FFFFFFC);
    EXPECT_EQ(NextPageState(0x7FFFFFFC), 0); // never 0x7FFFFFFD
    EXPECT_EQ(NextPageState(kPageStateFreed), 0);
}

TEST(ABSDiskLayout, PageTypeNames) {
    EXPECT_EQ(PageTypeName(ptEAM), u"EAM Page");
    EXPECT_EQ(PageTypeName(ptFileSystemDirectory), u"FileSystemDirectory Page");
    EXPECT_EQ(PageTypeName(ptTableIndex), u"TableIndex Page");
    EXPECT_EQ(NativeErrorOf([] { PageTypeName(13); }), 30382);
}

TEST(ABSDiskLayout, SystemPagePositions) {
    // PageSize 512: D = 472, a PFS page covers 3776 pages; with E = 8 an EAM page covers 15104 pages,
    // which is a PFS position too, so every EAM page is displaced by one.
    const TABSFreeSpaceGeometry g(512, 8);
    EXPECT_EQ(g.PFSPageNo(1), 3776);
    EXPECT_EQ(g.PFSPageNo(2), 7552);
    EXPECT_EQ(g.EAMPageNo(0), 1);
    EXPECT_EQ(g.EAMPageNo(1), 15105);
    EXPECT_EQ(g.EAMPageNo(2), 30209);
    for (int32_t p : {0, 1, 3776, 7552, 15104, 15105, 30208, 30209}) EXPECT_TRUE(g.IsSystemPage(p)) << p;
    for (int32_t p : {2, 3775, 3777, 15106, 30210}) EXPECT_FALSE(g.IsSystemPage(p)) << p;
    // PageSize 4096, E = 1: a PFS page covers 32448 pages, an EAM page 16224; every second EAM
    // position is a PFS position.
    const TABSFreeSpaceGeometry h(4096, 1);
    EXPECT_EQ(h.EAMPageNo(1), 16224); // not a PFS position: in place
    EXPECT_EQ(h.EAMPageNo(2), 32449);
    EXPECT_TRUE(h.IsSystemPage(16224));
    EXPECT_FALSE(h.IsSystemPage(16225));
}

// The system-page test computes its remainders by multiplication: it agrees with the plain definition
// for every geometry, near multiples of P and A and up to the largest page number.
TEST(ABSDiskLayout, SystemPageTestAgreesWithDivision) {
    for (const auto& [pageSize, extent] : {std::pair{512, 8}, {512, 1}, {4096, 1}, {4096, 8}, {1024, 3}, {32768, 255}}) {
        const TABSFreeSpaceGeometry g(pageSize, extent);
        const int64_t P = g.PFSPagesAddressed, A = g.EAMPagesAddressed;
        auto plain = [&](int64_t p) {
            return p % P == 0 || p % A == 0 || (p >= 1 && (p - 1) % P == 0 && (p - 1) % A == 0);
        };
        std::vector<int64_t> pages;
        for (int64_t base : {int64_t(0), P, A, P * A, (int64_t(INT32_MAX) / P) * P, (int64_t(INT32_MAX) / A) * A})
            for (int64_t d = -2; d <= 2; ++d) pages.push_back(base + d);
        for (int64_t p = 0; p < std::min<int64_t>(3 * A + 5, 100000); p += 7) pages.push_back(p);
        pages.push_back(INT32_MAX);
        for (const int64_t p : pages) {
            if (p < 0 || p > INT32_MAX) continue;
            EXPECT_EQ(g.IsSystemPage(static_cast<int32_t>(p)), plain(p)) << pageSize << "/" << extent << " page " << p;
        }
    }
}

TEST(ABSDiskLayout, RecordsRoundTripFieldByField) {
    TABSTableListItem item;
    item.TableName = std::string(300, 'x'); // cut to 255
    item.TableID = -5;
    uint8_t bytes[272] = {};
    item.Store(bytes, 0);
    EXPECT_EQ(bytes[0], 255);
    TABSTableListItem back;
    back.Load(bytes, 0);
    EXPECT_EQ(back.TableName, std::string(255, 'x'));
    EXPECT_EQ(back.TableID, -5);
    EXPECT_EQ(Hex("FB FF FF FF"), std::vector<uint8_t>(bytes + 256, bytes + 260));
}

} // namespace
} // namespace brimlow
