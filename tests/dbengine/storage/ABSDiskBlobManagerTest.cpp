// BLOB pages and the BLOB manager of tables in database files: the small/large threshold, small pages
// and large chains as bytes in the file (written by hand from the layouts), item ids, deleting, the
// caches of record buffers, damaged values, and values read on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "DiskTableTestSupport.h"
#include "dbengine/storage/ABSDiskBlobManager.h"
#include "dbengine/storage/ABSDiskRecordManager.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTableData.h"
#include "platform/core/Endian.h"

namespace brimlow {
namespace disk_blob_manager_test {

using namespace brimlow::testing;
using Bytes = std::vector<uint8_t>;

// A table (ID Int32, Data BLOB) with its record and BLOB managers.
class ABSDiskBlobManagerTest : public ::testing::Test {
protected:
    ABSDiskBlobManagerTest() {
        AddTestField(f.fm, TABSBaseFieldType::bftSignedInt32);
        AddTestField(f.fm, TABSBaseFieldType::bftBlob);
        rm = std::make_unique<TABSDiskRecordManager>(f.pm, f.fm, 9);
        rm->Init(f.fm.FieldDefs().GetMemoryRecordBufferSize(), f.fm.FieldDefs().GetDiskRecordBufferSize(), 2);
        rm->CreateRecordPageIndex();
        bm = std::make_unique<TABSDiskBlobManager>(f.pm, f.fm, *rm);
        bm->CreateBlobPageIndex();
        f.pm.ApplyChanges(kSystemSessionID);
    }
    void TearDown() override { EXPECT_EQ(bm->CacheCount(), 0) << "every cache released"; }
    Bytes NewRecord() const { return Bytes(static_cast<size_t>(f.fm.FieldDefs().GetMemoryRecordBufferSize()), 0); }
    uint8_t* Slot(Bytes& record) const { return record.data() + f.fm.FieldDefs().GetFieldDef(1)->MemoryOffset; }
    TABSPageItemID Ref(Bytes& record) const { return LoadPageItemID({Slot(record), 6}, 0); }
    static Bytes Value(size_t size, uint32_t seed) {
        Bytes b(size);
        std::mt19937 rng(seed);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
    // Stores value into the record's field and answers the reference.
    TABSPageItemID Store(Bytes& record, const Bytes& value, int32_t numBlocks = 1) {
        bm->SetBlobValue(record.data(), 1, numBlocks, static_cast<int64_t>(value.size()) * 3, value.data(),
                         static_cast<int64_t>(value.size()));
        bm->WriteBlob(0, record.data(), 1);
        EXPECT_EQ(bm->Cache(record.data(), 1), nullptr) << "written values leave memory";
        return Ref(record);
    }
    TABSDiskBLOBCache Read(const TABSPageItemID& ref) {
        TABSDiskBLOBCache c;
        bm->ReadValue(0, ref, c);
        return c;
    }
    bool PageUsed(int32_t pageNo) { return f.pm.FreeSpaceManager().GetPageUsageFromPFS(pageNo); }
    std::unique_ptr<TABSDiskBlobValueReader> Open(Bytes& record) {
        return bm->OpenValueReader(0, record.data(), 1, nullptr, true);
    }
    // Up to n bytes of the reader from position at.
    static Bytes ReadAt(TABSDiskBlobValueReader& r, int64_t at, int64_t n) {
        EXPECT_EQ(r.Seek(at, TSeekOrigin::soBeginning), at);
        Bytes b(static_cast<size_t>(n));
        b.resize(static_cast<size_t>(std::max<int64_t>(r.Read(b.data(), n), 0)));
        return b;
    }
    static Bytes Slice(const Bytes& b, int64_t at, int64_t n) {
        const auto from = static_cast<size_t>(std::min<int64_t>(at, static_cast<int64_t>(b.size())));
        const auto to = static_cast<size_t>(std::min<int64_t>(at + n, static_cast<int64_t>(b.size())));
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
    }

    DiskTableFixture f;
    std::unique_ptr<TABSDiskRecordManager> rm;
    std::unique_ptr<TABSDiskBlobManager> bm;
};

TEST_F(ABSDiskBlobManagerTest, ValuesUpTo447BytesShareAPageAtSize512) {
    Bytes r1 = NewRecord(), r2 = NewRecord(), r3 = NewRecord();
    const TABSPageItemID small = Store(r1, Value(447, 1));
    const TABSPageItemID large = Store(r2, Value(448, 2));
    EXPECT_NE(small.PageItemNo, kLargeBlobItemNo) << "447 + 24 < 472";
    EXPECT_EQ(large.PageItemNo, kLargeBlobItemNo) << "448 + 24 = 472";
    const TABSPageItemID empty = Store(r3, Value(1, 3));
    EXPECT_NE(empty.PageNo, small.PageNo) << "a page with 447 bytes has no room for another item";
    f.pm.ApplyChanges(0);
    f.Reopen();
    for (auto [ref, size, seed] : {std::tuple{small, 447, 1}, std::tuple{large, 448, 2}, std::tuple{empty, 1, 3}}) {
        const TABSDiskBLOBCache c = Read(ref);
        EXPECT_EQ(c.BlobData, Value(static_cast<size_t>(size), static_cast<uint32_t>(seed)));
        EXPECT_EQ(c.UncompressedSize, size * 3);
        EXPECT_EQ(c.NumBlocks, 1);
        EXPECT_FALSE(c.Modified);
    }
}

TEST_F(ABSDiskBlobManagerTest, SmallItemsAsLaidOutDeletedItemsCloseTheGap) {
    Bytes r0 = NewRecord(), r1 = NewRecord(), r2 = NewRecord(), r3 = NewRecord();
    const Bytes v0(5, 0xA0), v1(7, 0xB1), v2(3, 0xC2), v3(2, 0xD3);
    const TABSPageItemID a = Store(r0, v0, 1), b = Store(r1, v1, 2), c = Store(r2, v2, 3);
    ASSERT_EQ(a.PageNo, b.PageNo);
    ASSERT_EQ(a.PageNo, c.PageNo);
    EXPECT_EQ((std::vector<int>{a.PageItemNo, b.PageItemNo, c.PageItemNo}), (std::vector<int>{0, 1, 2}));
    bm->DeleteBlob(0, r1.data(), 1);
    EXPECT_EQ(Ref(r1), (TABSPageItemID{-1, 65535})) << "a deleted value leaves (-1, 65535)";
    const TABSPageItemID d = Store(r3, v3, 4);
    EXPECT_EQ(d.PageItemNo, 3) << "ids start at the count (2), which is taken";
    EXPECT_EQ(bm->BlobPageIndex().GetBlobPageAllocatedSpace(0, a.PageNo), 22 * 3 + 5 + 3 + 2);
    f.pm.ApplyChanges(0);
    f.pm.CloseDatabase();

    // Count 3, then items 0 (5 bytes), 2 (3 bytes), 3 (2 bytes); each header: id, NumBlocks,
    // DataSize, UncompressedSize (= 3 x DataSize here).
    Bytes expected = Hex("0300"
                         "0000 01000000 0500000000000000 0f00000000000000 a0a0a0a0a0"
                         "0200 03000000 0300000000000000 0900000000000000 c2c2c2"
                         "0300 04000000 0200000000000000 0600000000000000 d3d3");
    const Bytes page = f.FilePage(a.PageNo);
    EXPECT_EQ(LoadLE<uint16_t>(&page[8]), 11);
    EXPECT_EQ(Bytes(page.begin() + 40, page.begin() + 40 + static_cast<long>(expected.size())), expected);
    for (size_t k = 40 + expected.size(); k < page.size(); ++k) ASSERT_EQ(page[k], 0) << "byte " << k;
}

// A large value's pages at 512 (D = 472): first page header, locator, 440 data bytes; data pages of 472.
struct LargeCase {
    const char* rule;
    size_t size;
    int32_t dataPages;
    bool listOnOwnPage;
};

TEST_F(ABSDiskBlobManagerTest, LargeValuesKeepTheirPageListAfterTheDataOrOnAPageOfTheirOwn) {
    for (const LargeCase& c : {LargeCase{"the list follows 100 bytes on the last data page", 440 + 100, 2, false},
                               LargeCase{"the data ends at a page end", 440 + 472, 2, true},
                               LargeCase{"two bytes left: the list starts there with no entry", 440 + 470, 2, true}}) {
        SCOPED_TRACE(c.rule);
        Bytes r = NewRecord();
        const Bytes value = Value(c.size, static_cast<uint32_t>(c.size));
        const TABSPageItemID ref = Store(r, value, 7);
        ASSERT_EQ(ref.PageItemNo, 65535);
        f.pm.ApplyChanges(0);
        const int32_t p0 = ref.PageNo;
        const Bytes first = f.FilePage(p0);
        EXPECT_EQ(LoadLE<uint16_t>(&first[8]), 11);
        EXPECT_EQ(LoadLE<uint16_t>(&first[40]), 65535);
        EXPECT_EQ(LoadLE<int32_t>(&first[42]), 7);
        EXPECT_EQ(LoadLE<int64_t>(&first[46]), static_cast<int64_t>(c.size));
        EXPECT_EQ(LoadLE<int64_t>(&first[54]), static_cast<int64_t>(c.size) * 3);
        const int32_t listPage = LoadLE<int32_t>(&first[62]);
        const uint16_t listOffset = LoadLE<uint16_t>(&first[66]);
        EXPECT_EQ(LoadLE<int32_t>(&first[68]), c.dataPages);
        EXPECT_EQ(Bytes(first.begin() + 72, first.begin() + 72 + std::min<long>(440, static_cast<long>(c.size))),
                  Bytes(value.begin(), value.begin() + std::min<long>(440, static_cast<long>(c.size))));
        // Data pages follow the first one; their numbers make up the list.
        std::vector<int32_t> pages{p0};
        size_t at = 440;
        for (int32_t i = 1; i < c.dataPages; ++i) {
            const int32_t pn = p0 + i;
            const Bytes page = f.FilePage(pn);
            EXPECT_EQ(LoadLE<uint16_t>(&page[8]), 11);
            const size_t n = std::min<size_t>(472, c.size - at);
            EXPECT_EQ(Bytes(page.begin() + 40, page.begin() + 40 + static_cast<long>(n)),
                      Bytes(value.begin() + static_cast<long>(at), value.begin() + static_cast<long>(at + n)));
            at += n;
            pages.push_back(pn);
        }
        const int32_t lastData = p0 + c.dataPages - 1;
        const size_t endOffset = c.dataPages == 1 ? 32 + c.size : c.size - 440 - 472 * size_t(c.dataPages - 2);
        int32_t entryPage = listPage;
        size_t entryOffset = listOffset;
        if (c.listOnOwnPage && endOffset + 4 > 472 && endOffset < 472) {
            EXPECT_EQ(listPage, lastData);
            EXPECT_EQ(listOffset, endOffset) << "the list starts right after the data";
            entryPage = LoadLE<int32_t>(&f.FilePage(lastData)[10]); // NextPageNo
            entryOffset = 0;
        } else if (c.listOnOwnPage) {
            EXPECT_EQ(listPage, lastData + 1);
            EXPECT_EQ(listOffset, 0);
        } else {
            EXPECT_EQ(listPage, lastData);
            EXPECT_EQ(listOffset, endOffset);
        }
        const Bytes list = f.FilePage(entryPage);
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(LoadLE<int32_t>(&list[40 + entryOffset + 4 * i]), pages[i]) << "entry " << i;
        EXPECT_EQ(Read(ref).BlobData, value);

        // Deleting frees every data and list page once.
        std::vector<int32_t> dataPages, listPages;
        bm->LargeValuePages(0, p0, dataPages, listPages);
        bm->DeleteBlob(0, r.data(), 1);
        f.pm.ApplyChanges(0);
        for (int32_t p : dataPages) EXPECT_FALSE(PageUsed(p)) << "data page " << p;
        for (int32_t p : listPages) EXPECT_FALSE(PageUsed(p)) << "list page " << p;
    }
}

TEST_F(ABSDiskBlobManagerTest, RecordBuffersHoldCachesUntilTheyAreCleared) {
    Bytes r = NewRecord();
    const TABSPageItemID ref = Store(r, Value(30, 5));
    bm->ReadBlob(0, r.data(), 1);
    ASSERT_NE(bm->Cache(r.data(), 1), nullptr);
    Bytes copy = r;
    EXPECT_EQ(NativeErrorOf([&] { bm->CheckCachesReleased(); }), 20150);
    bm->ClearBlobInRecordBuffer(r.data(), 1, false);
    EXPECT_EQ(bm->Cache(copy.data(), 1), nullptr) << "a copy's handle of a freed cache is stale";
    // A modified cache survives a clear without force; a zero-size modified value replacing a stored
    // one leaves the deleted reference.
    bm->SetBlobValue(r.data(), 1, 0, 0, nullptr, 0);
    bm->ClearBlobInRecordBuffer(r.data(), 1, false);
    ASSERT_NE(bm->Cache(r.data(), 1), nullptr);
    bm->WriteBlob(0, r.data(), 1);
    EXPECT_EQ(Ref(r), (TABSPageItemID{-1, 65535}));
    EXPECT_EQ(NativeErrorOf([&] { (void)Read(ref); }), 20162) << "the old item is gone";
    bm->CheckCachesReleased();
}

TEST(ABSDiskBlobPages, SmallItemIdsSkip255) {
    // At page size 8192 a page takes 354 one-byte items: enough to pass 255.
    DiskTableFixture f(8192);
    AddTestField(f.fm, TABSBaseFieldType::bftBlob);
    TABSDiskRecordManager rm(f.pm, f.fm, 3);
    rm.Init(f.fm.FieldDefs().GetMemoryRecordBufferSize(), f.fm.FieldDefs().GetDiskRecordBufferSize(), 1);
    TABSDiskBlobManager bm(f.pm, f.fm, rm);
    bm.CreateBlobPageIndex();
    f.pm.ApplyChanges(kSystemSessionID);
    TABSDiskBLOBCache value;
    value.UncompressedSize = 1;
    value.BlobData = {0x5A};
    std::vector<TABSPageItemID> refs;
    for (int i = 0; i < 300; ++i) refs.push_back(bm.WriteValue(0, value));
    EXPECT_EQ(refs[299].PageNo, refs[0].PageNo);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(refs[i].PageItemNo, i < 255 ? i : i + 1) << i;
    for (const auto& r : refs) {
        TABSDiskBLOBCache c;
        bm.ReadValue(0, r, c);
        EXPECT_EQ(c.BlobData, value.BlobData);
    }
}

TEST_F(ABSDiskBlobManagerTest, LargeValuesReadFromAColdCacheWhateverTheirLayout) {
    // Values are read from a reopened file, so every page comes from the file: a value on adjacent
    // pages, one whose pages have a gap (it took the pages a deleted value freed), and one whose middle
    // data page is of another type.
    Bytes ra = NewRecord(), rb = NewRecord(), rc = NewRecord(), rd = NewRecord();
    Store(ra, Value(2000, 1));
    const TABSPageItemID b = Store(rb, Value(2000, 2));
    f.pm.ApplyChanges(0);
    bm->DeleteBlob(0, ra.data(), 1);
    f.pm.ApplyChanges(0);
    const TABSPageItemID c = Store(rc, Value(6000, 3));
    const TABSPageItemID d = Store(rd, Value(3000, 4));
    f.pm.ApplyChanges(0);
    std::vector<int32_t> dataPages, listPages;
    bm->LargeValuePages(0, c.PageNo, dataPages, listPages);
    ASSERT_FALSE(std::is_sorted(dataPages.begin(), dataPages.end()) &&
                 dataPages.back() - dataPages.front() + 1 == static_cast<int32_t>(dataPages.size()))
        << "the value's pages have a gap";
    bm->LargeValuePages(0, d.PageNo, dataPages, listPages);
    {
        TABSPageRef middle(f.pm, f.pm.GetPage(0, dataPages[3], ptTableBlob));
        middle->PageHeader().SetPageType(ptTableRecord);
        middle->SetIsDirty(true);
    }
    f.pm.ApplyChanges(0);
    for (int round = 0; round < 2; ++round) { // second round: the pages are cached
        SCOPED_TRACE(round);
        if (round == 0) f.Reopen();
        EXPECT_EQ(Read(c).BlobData, Value(6000, 3));
        EXPECT_EQ(Read(b).BlobData, Value(2000, 2));
        EXPECT_EQ(NativeErrorOf([&] { (void)Read(d); }), 20162);
    }
}

TEST_F(ABSDiskBlobManagerTest, DamagedLargeValuesReadAsErrorsAndFreeNothing) {
    Bytes r = NewRecord();
    const TABSPageItemID ref = Store(r, Value(2000, 9));
    f.pm.ApplyChanges(0);
    std::vector<int32_t> dataPages, listPages;
    bm->LargeValuePages(0, ref.PageNo, dataPages, listPages);
    ASSERT_EQ(dataPages.size(), 5u) << "440 + 3 x 472 < 2000 <= 440 + 4 x 472";
    // Each damage is written into the first page or the list page, then undone.
    struct Damage {
        const char* rule;
        int32_t page; // 0: first page, 1: list page
        int32_t offset;
        int32_t value;
    };
    const int32_t listPage = listPages[0];
    int32_t listOffset = 0;
    {
        TABSPageRef p(f.pm, f.pm.GetPage(0, ref.PageNo, ptTableBlob));
        listOffset = LoadLE<uint16_t>(p->PageData() + 26);
    }
    for (const Damage& d : {Damage{"Count too small for the size", 0, 28, 4}, Damage{"Count too large", 0, 28, 7},
                            Damage{"a size beyond Count pages", 0, 6, -5}, Damage{"list page outside the file", 0, 22, 100000},
                            Damage{"list page is the file header's", 0, 22, 0},
                            Damage{"a data page listed twice", 1, 8, dataPages[1]},
                            Damage{"a data page outside the file", 1, 12, 1 << 30},
                            Damage{"a free-space page listed", 1, 4, 1}}) {
        SCOPED_TRACE(d.rule);
        const int32_t pageNo = d.page == 0 ? ref.PageNo : listPage;
        const int32_t at = d.page == 0 ? d.offset : listOffset + d.offset;
        int32_t saved = 0;
        {
            TABSPageRef p(f.pm, f.pm.GetPage(0, pageNo, ptTableBlob));
            saved = LoadLE<int32_t>(p->PageData() + at);
            StoreLE<int32_t>(p->PageData() + at, d.value);
            p->SetIsDirty(true);
        }
        f.pm.ApplyChanges(0);
        EXPECT_EQ(NativeErrorOf([&] { (void)Read(ref); }), 20162);
        Bytes copy = r;
        EXPECT_EQ(NativeErrorOf([&] { bm->DeleteBlob(0, copy.data(), 1); }), 20162);
        EXPECT_FALSE(f.pm.HasChanges(0)) << "nothing freed";
        {
            TABSPageRef p(f.pm, f.pm.GetPage(0, pageNo, ptTableBlob));
            StoreLE<int32_t>(p->PageData() + at, saved);
            p->SetIsDirty(true);
        }
        f.pm.ApplyChanges(0);
    }
    EXPECT_EQ(Read(ref).BlobData, Value(2000, 9));
}

// At 512-byte pages (D = 472) a large value's first page holds 440 bytes and every further page 472:
// sizes around those bounds, small values, and values ending at a page end (912 = 440 + 472), read at
// every offset with counts that end inside, at and past page boundaries, from the file and from the
// cache.
TEST_F(ABSDiskBlobManagerTest, ValueReadersReadEveryRangeAcrossPageBoundaries) {
    const std::vector<size_t> sizes = {1, 447, 448, 912, 913, 1384, 2000, 6000};
    std::vector<Bytes> records;
    for (size_t size : sizes) {
        records.push_back(NewRecord());
        Store(records.back(), Value(size, static_cast<uint32_t>(size)));
    }
    f.pm.ApplyChanges(0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "from the file" : "cached");
        if (round == 0) f.Reopen();
        for (size_t v = 0; v < sizes.size(); ++v) {
            SCOPED_TRACE(sizes[v]);
            const Bytes value = Value(sizes[v], static_cast<uint32_t>(sizes[v]));
            const auto size = static_cast<int64_t>(value.size());
            auto reader = Open(records[v]);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->Size(), size);
            EXPECT_EQ(reader->NumBlocks(), 1);
            EXPECT_EQ(reader->UncompressedSize(), size * 3);
            const int64_t step = size > 2000 ? 13 : 1;
            for (int64_t at = 0; at <= size; at += step)
                for (int64_t n : {int64_t(1), int64_t(471), int64_t(473), size + 1}) {
                    if (ReadAt(*reader, at, n) != Slice(value, at, n)) {
                        ADD_FAILURE() << "at " << at << ", " << n << " bytes";
                        break;
                    }
                }
            // Reads go on from where the last one stopped; positions past the end read nothing.
            ASSERT_EQ(ReadAt(*reader, 0, 5), Slice(value, 0, 5));
            Bytes next(3);
            next.resize(static_cast<size_t>(reader->Read(next.data(), 3)));
            EXPECT_EQ(next, Slice(value, 5, 3));
            EXPECT_EQ(reader->Seek(-1, TSeekOrigin::soEnd), size - 1);
            EXPECT_EQ(reader->Seek(2, TSeekOrigin::soCurrent), size + 1);
            EXPECT_EQ(reader->Read(next.data(), 3), 0);
            EXPECT_EQ(reader->Write(next.data(), 3), 0) << "read only";
            EXPECT_TRUE(reader->ReadsPages());
        }
    }
    Bytes null = NewRecord();
    ABSSetBit(true, 1, null.data());
    EXPECT_EQ(Open(null), nullptr) << "a null field has no stored value";
}

// Open readers keep the bytes they opened with when the table's values change under them: a large
// value rewritten (its pages freed and, after the commit, used again) and a small one whose item moves
// when an earlier item of its page is deleted. While a session holds uncommitted pages no reader opens
// (a rollback could change pages behind the manager); the manager going leaves its readers readable.
TEST_F(ABSDiskBlobManagerTest, ValueReadersKeepTheirBytesWhenValuesChangeUnderThem) {
    Bytes large = NewRecord(), first = NewRecord(), second = NewRecord();
    Store(large, Value(3000, 1));
    Store(first, Value(100, 2));
    const TABSPageItemID s = Store(second, Value(120, 3));
    ASSERT_EQ(Ref(first).PageNo, s.PageNo) << "both small values on one page";
    f.pm.ApplyChanges(0);
    auto largeReader = Open(large), smallReader = Open(second);
    ASSERT_TRUE(largeReader && smallReader);
    EXPECT_EQ(ReadAt(*largeReader, 0, 1000), Slice(Value(3000, 1), 0, 1000));
    EXPECT_EQ(ReadAt(*smallReader, 0, 10), Slice(Value(120, 3), 0, 10));

    bm->SetBlobValue(large.data(), 1, 1, 9000, Value(3000, 4).data(), 3000);
    bm->WriteBlob(0, large.data(), 1);
    EXPECT_EQ(Open(first), nullptr) << "uncommitted pages";
    bm->DeleteBlob(0, first.data(), 1);
    f.pm.ApplyChanges(0);
    Bytes reuse = NewRecord();
    Store(reuse, Value(3000, 5)); // takes the pages the old large value freed
    f.pm.ApplyChanges(0);

    EXPECT_FALSE(largeReader->ReadsPages());
    EXPECT_EQ(ReadAt(*largeReader, 1000, 3000), Slice(Value(3000, 1), 1000, 3000));
    EXPECT_EQ(ReadAt(*largeReader, 0, 3000), Value(3000, 1));
    EXPECT_EQ(ReadAt(*smallReader, 10, 200), Slice(Value(120, 3), 10, 200));
    auto fresh = Open(large);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ReadAt(*fresh, 0, 3000), Value(3000, 4)) << "a reader opened after the change reads the new value";
    EXPECT_TRUE(fresh->ReadsPages());

    bm.reset();
    EXPECT_EQ(ReadAt(*fresh, 0, 3000), Value(3000, 4)) << "the manager is gone";
    bm = std::make_unique<TABSDiskBlobManager>(f.pm, f.fm, *rm);
}

// The chain is checked when a reader opens; a data page of another type is found when a read reaches
// it (440 + 2 x 472 = 1384 bytes lie before the fourth page), and reads as 20162, as does a reader
// opened on a value whose page count does not fit its size.
TEST_F(ABSDiskBlobManagerTest, ValueReadersReportADamagedChainWhereTheReadReachesIt) {
    Bytes r = NewRecord(), counted = NewRecord();
    const TABSPageItemID ref = Store(r, Value(3000, 6));
    const TABSPageItemID countRef = Store(counted, Value(2000, 7));
    f.pm.ApplyChanges(0);
    std::vector<int32_t> dataPages, listPages;
    bm->LargeValuePages(0, ref.PageNo, dataPages, listPages);
    {
        TABSPageRef middle(f.pm, f.pm.GetPage(0, dataPages[3], ptTableBlob));
        middle->PageHeader().SetPageType(ptTableRecord);
        middle->SetIsDirty(true);
        TABSPageRef head(f.pm, f.pm.GetPage(0, countRef.PageNo, ptTableBlob));
        StoreLE<int32_t>(head->PageData() + 28, 7); // Count 7 for 2000 bytes
        head->SetIsDirty(true);
    }
    f.pm.ApplyChanges(0);
    f.Reopen();
    auto reader = Open(r);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(ReadAt(*reader, 0, 1384), Slice(Value(3000, 6), 0, 1384));
    EXPECT_EQ(NativeErrorOf([&] { (void)ReadAt(*reader, 1000, 1000); }), 20162);
    EXPECT_EQ(ReadAt(*reader, 200, 100), Slice(Value(3000, 6), 200, 100)) << "the sound pages still read";
    EXPECT_EQ(NativeErrorOf([&] { (void)Open(counted); }), 20162);
}

// Readers opened one after another (each taking over the page list of the one closed before it) read
// their own value: a long value, then a shorter one, then the long one rewritten between two opens.
// A chain whose data pages are listed out of order (two pages swapped, with their bytes) still reads
// whole, from the file and from the cache, and a page listed twice in it is still refused.
TEST_F(ABSDiskBlobManagerTest, ReadersOneAfterAnotherReadTheirOwnValueInWhateverPageOrder) {
    Bytes longer = NewRecord(), shorter = NewRecord();
    Store(longer, Value(6000, 11));
    const TABSPageItemID s = Store(shorter, Value(2000, 12));
    f.pm.ApplyChanges(0);
    const auto readWhole = [&](Bytes& record) {
        auto reader = Open(record);
        EXPECT_NE(reader, nullptr);
        return reader ? ReadAt(*reader, 0, reader->Size()) : Bytes();
    };
    EXPECT_EQ(readWhole(longer), Value(6000, 11));
    EXPECT_EQ(readWhole(shorter), Value(2000, 12));
    bm->SetBlobValue(longer.data(), 1, 1, 9000, Value(3000, 13).data(), 3000);
    bm->WriteBlob(0, longer.data(), 1);
    f.pm.ApplyChanges(0);
    EXPECT_EQ(readWhole(longer), Value(3000, 13)) << "the value rewritten since the last open";
    EXPECT_EQ(readWhole(shorter), Value(2000, 12));

    // The shorter value's second and third data pages change places, in the list and in the file.
    std::vector<int32_t> dataPages, listPages;
    bm->LargeValuePages(0, s.PageNo, dataPages, listPages);
    ASSERT_EQ(dataPages.size(), 5u);
    ASSERT_EQ(listPages.size(), 1u);
    int32_t listOffset = 0;
    {
        TABSPageRef head(f.pm, f.pm.GetPage(0, s.PageNo, ptTableBlob));
        listOffset = LoadLE<uint16_t>(head->PageData() + 26);
    }
    const int32_t a = dataPages[1], b = dataPages[2];
    {
        TABSPageRef pa(f.pm, f.pm.GetPage(0, a, ptTableBlob)), pb(f.pm, f.pm.GetPage(0, b, ptTableBlob));
        std::swap_ranges(pa->PageData(), pa->PageData() + pa->PageDataSize(), pb->PageData());
        pa->SetIsDirty(true);
        pb->SetIsDirty(true);
    }
    {
        TABSPageRef list(f.pm, f.pm.GetPage(0, listPages[0], ptTableBlob));
        StoreLE<int32_t>(list->PageData() + listOffset + 4, b);
        StoreLE<int32_t>(list->PageData() + listOffset + 8, a);
        list->SetIsDirty(true);
    }
    f.pm.ApplyChanges(0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "from the file" : "cached");
        if (round == 0) f.Reopen();
        EXPECT_EQ(readWhole(shorter), Value(2000, 12));
        EXPECT_EQ(Read(s).BlobData, Value(2000, 12));
        bm->LargeValuePages(0, s.PageNo, dataPages, listPages);
        EXPECT_EQ(dataPages[1], b);
        EXPECT_EQ(dataPages[2], a);
    }
    {
        TABSPageRef list(f.pm, f.pm.GetPage(0, listPages[0], ptTableBlob));
        StoreLE<int32_t>(list->PageData() + listOffset + 12, a); // listed twice, out of order
        list->SetIsDirty(true);
    }
    f.pm.ApplyChanges(0);
    EXPECT_EQ(NativeErrorOf([&] { (void)Open(shorter); }), 20162);
}

// A large value's pages, read to their end through a reader, are the first to leave a full cache: the
// pages used before them (small values' pages here, a table's record and index pages in use) stay.
TEST_F(ABSDiskBlobManagerTest, ALargeValueReadThroughLeavesAFullCacheBeforeOlderPages) {
    Bytes large = NewRecord();
    Store(large, Value(6000, 21));
    std::vector<Bytes> smalls;
    std::vector<int32_t> smallPages;
    for (uint32_t i = 0; i < 5; ++i) {
        smalls.push_back(NewRecord());
        smallPages.push_back(Store(smalls.back(), Value(400, 30 + i)).PageNo);
    }
    ASSERT_EQ(std::set<int32_t>(smallPages.begin(), smallPages.end()).size(), 5u) << "one small value a page";
    f.pm.ApplyChanges(0);
    std::vector<int32_t> dataPages, listPages;
    bm->LargeValuePages(0, Ref(large).PageNo, dataPages, listPages);
    ASSERT_EQ(dataPages.size(), 13u);
    f.Reopen();
    for (size_t i = 0; i < 4; ++i) TABSPageRef used(f.pm, f.pm.GetPage(0, smallPages[i], ptTableBlob));
    {
        auto reader = Open(large);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(ReadAt(*reader, 0, 6000), Value(6000, 21));
    }
    const auto heldOf = [&](const std::vector<int32_t>& pageNos) {
        return std::count_if(pageNos.begin(), pageNos.end(), [&](int32_t p) { return f.pm.IsPageHeld(0, p); });
    };
    ASSERT_EQ(heldOf(dataPages), 13);
    f.pm.SetCacheCapacity(f.pm.SharedPageCount() - 3);
    TABSPageRef(f.pm, f.pm.GetPage(0, smallPages[4], ptTableBlob)).Reset(); // one page more: four leave
    EXPECT_EQ(heldOf(dataPages), 9) << "four of the value's pages left";
    EXPECT_EQ(heldOf(smallPages), 5) << "the pages used before the value stayed";
    f.pm.SetCacheCapacity(kMaxCacheCapacity);
}

// A damaged reference naming a cached page of another structure (a record page laid out like a small
// BLOB page, item 1 included) is refused like one read from the file: reading and deleting it give
// 20162, and the page keeps every byte.
TEST_F(ABSDiskBlobManagerTest, AReferenceToACachedPageOfAnotherTypeNeitherReadsNorChangesIt) {
    int32_t pageNo = 0;
    {
        TABSPageRef page(f.pm, f.pm.AddPage(0, ptTableRecord));
        pageNo = page->PageNo();
        uint8_t* d = page->PageData();
        StoreLE<uint16_t>(d, 1);          // BlobCount
        StoreLE<uint16_t>(d + 2, 1);      // item id
        StoreLE<int32_t>(d + 4, 1);       // NumBlocks
        StoreLE<int64_t>(d + 8, 10);      // DataSize
        StoreLE<int64_t>(d + 16, 30);     // UncompressedSize
        std::memset(d + 24, 0x5A, 10);
    }
    f.pm.ApplyChanges(0);
    Bytes before;
    {
        TABSPageRef page(f.pm, f.pm.GetPage(0, pageNo, ptTableRecord));
        before.assign(page->PageBuffer(), page->PageBuffer() + f.pm.PageSize());
    }
    ASSERT_TRUE(f.pm.IsPageHeld(0, pageNo)) << "the record page is cached";
    Bytes record = NewRecord();
    StorePageItemID({Slot(record), 6}, 0, TABSPageItemID{pageNo, 1});
    EXPECT_EQ(NativeErrorOf([&] { (void)Read(Ref(record)); }), 20162);
    EXPECT_EQ(NativeErrorOf([&] { (void)Open(record); }), 20162);
    EXPECT_EQ(NativeErrorOf([&] { bm->DeleteBlob(0, record.data(), 1); }), 20162);
    EXPECT_FALSE(f.pm.HasChanges(0)) << "nothing changed or freed";
    TABSPageRef page(f.pm, f.pm.GetPage(0, pageNo, ptTableRecord));
    EXPECT_EQ(Bytes(page->PageBuffer(), page->PageBuffer() + f.pm.PageSize()), before);
}

// A scan: records read in file order, each value through a reader. Sixty values of 200 to 3100 bytes
// (the small ones share pages, possibly pages before the record's neighbours) lie on about 300 pages at
// 512, more than one read-ahead window of 128 pages, so values straddle window ends. Every value reads
// its bytes whether its pages come from the file, from the cache or both (every third value read
// first), and a data page of another type anywhere makes only its own value 20162.
class ABSDiskBlobScanTest : public ABSDiskBlobManagerTest {
protected:
    static constexpr int kValues = 60;
    static size_t SizeOf(int i) { return 200 + static_cast<size_t>((i * 733) % 2900); }
    void SetUp() override {
        for (int i = 0; i < kValues; ++i) {
            records.push_back(NewRecord());
            refs.push_back(Store(records.back(), Value(SizeOf(i), static_cast<uint32_t>(i))));
            f.pm.ApplyChanges(0); // committed one by one, as a table's inserts are
        }
        for (const TABSPageItemID& ref : refs) {
            std::vector<int32_t> dataPages, listPages;
            if (bm->IsLarge(0, ref)) bm->LargeValuePages(0, ref.PageNo, dataPages, listPages);
            pages.push_back(dataPages);
        }
    }
    // Reads value i whole through a reader: its bytes, or the engine error.
    int32_t ReadWhole(int i, Bytes& out) {
        return NativeErrorOf([&] {
            auto reader = Open(records[static_cast<size_t>(i)]);
            ASSERT_NE(reader, nullptr);
            out = ReadAt(*reader, 0, reader->Size());
        });
    }
    void SetPageType(int32_t pageNo, uint16_t type) {
        {
            TABSPageRef p(f.pm, f.pm.GetPage(0, pageNo, ptAny));
            p->PageHeader().SetPageType(type);
            p->SetIsDirty(true);
        }
        f.pm.ApplyChanges(0);
    }
    std::vector<Bytes> records;
    std::vector<TABSPageItemID> refs;
    std::vector<std::vector<int32_t>> pages; // data pages of each large value
};

TEST_F(ABSDiskBlobScanTest, ScansReadEveryValueWithPagesFromFileAndCacheAndOnlyTheDamagedOneFails) {
    ASSERT_GT(f.pm.PageCountLimit(), 2 * f.pm.ReadAheadLimit()) << "values span several windows";
    // The damaged page: none, then every fifth data page of every large value (the first page, inner
    // pages and the last page of values at every place in the file and in the windows).
    struct Damage {
        int owner;
        int32_t pageNo;
    };
    std::vector<Damage> damages = {{-1, 0}};
    for (int i = 0; i < kValues; ++i)
        for (size_t k = static_cast<size_t>(i) % 5; k < pages[static_cast<size_t>(i)].size(); k += 5)
            damages.push_back({i, pages[static_cast<size_t>(i)][k]});
    ASSERT_GT(damages.size(), 40u);
    for (const Damage& d : damages)
        for (bool warm : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "damaged page " << d.pageNo << " of value " << d.owner
                                            << (warm ? ", every third value read first" : ""));
            if (d.owner >= 0) SetPageType(d.pageNo, ptTableRecord);
            f.Reopen();
            Bytes got;
            if (warm)
                for (int i = 0; i < kValues; i += 3) (void)ReadWhole(i, got);
            for (int i = 0; i < kValues; ++i) {
                got.clear();
                const int32_t error = ReadWhole(i, got);
                if (i == d.owner) {
                    EXPECT_EQ(error, 20162) << "value " << i;
                } else {
                    EXPECT_EQ(error, 0) << "value " << i;
                    EXPECT_TRUE(got == Value(SizeOf(i), static_cast<uint32_t>(i))) << "value " << i;
                }
            }
            if (d.owner >= 0) SetPageType(d.pageNo, ptTableBlob);
        }
}

// When a value's chain runs past the pages read ahead so far, the read of its last pages goes on for a
// window: the next value's first page is then held, so it needs no read of its own.
TEST_F(ABSDiskBlobScanTest, AScanReadsOnPastAValueThatLeavesTheWindow) {
    f.Reopen();
    int straddling = 0;
    Bytes got;
    for (int i = 0; i + 1 < kValues; ++i) {
        const auto& own = pages[static_cast<size_t>(i)];
        const bool straddles = !own.empty() && f.pm.IsPageHeld(0, own.front()) && !f.pm.IsPageHeld(0, own.back());
        ASSERT_EQ(ReadWhole(i, got), 0);
        EXPECT_TRUE(got == Value(SizeOf(i), static_cast<uint32_t>(i)));
        if (!straddles) continue;
        ++straddling;
        EXPECT_TRUE(f.pm.IsPageHeld(0, refs[static_cast<size_t>(i) + 1].PageNo)) << "value " << i + 1;
    }
    EXPECT_GT(straddling, 0) << "some value runs past a window";
}

} // namespace
} // namespace brimlow
