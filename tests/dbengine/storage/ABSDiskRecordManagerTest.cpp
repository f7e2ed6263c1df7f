// Record pages and the record manager of tables in a database file: the record manager contract, the
// page layout as bytes in the file, slot reuse and page removal, record numbers, navigation from a
// remembered record whose page went away, and the stored state across a reopen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DiskTableTestSupport.h"
#include "dbengine/storage/ABSDiskRecordManager.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSStream.h"
#include "platform/core/Endian.h"
#include "tests/dbengine/storage/RecordManagerContract.h"

namespace brimlow {
namespace testing {

// Tests record storage in a database file at three levels: the arithmetic of slots per page, a
// view over the bytes of one page, and the record manager that spreads a table over pages and
// keeps an index of them. The class here lets the shared record manager contract run on a disk
// table by carrying its own database. Later tests add, delete and read records through the
// manager, commit through the page manager, and compare record positions, raw page bytes or the
// reopened table. A committed delete of a page's last record gives the page back, which several
// tests rely on.
class OwningDiskRecordManager : private DiskTableFixture, public TABSDiskRecordManager {
public:
    // Passing pm and fm on is sound because DiskTableFixture is the first base: bases are built in
    // the order they are listed and destroyed in reverse, so both outlive the record manager that
    // uses them.
    explicit OwningDiskRecordManager(int32_t recordSize) : TABSDiskRecordManager(pm, fm, 77) {
        DefineBytesTable(fm, recordSize);
        Init(recordSize, fm.FieldDefs().GetDiskRecordBufferSize(), 1);
        CreateRecordPageIndex();
        pm.ApplyChanges(kSystemSessionID);
    }
};

// Gives every contract test a manager with a database of its own. The returned pointer owns that
// database too, as the fixture is a base of the object.
struct DiskRecordManagerFactory {
    static std::unique_ptr<TABSBaseRecordManager> Create(int32_t size) {
        return std::make_unique<OwningDiskRecordManager>(size);
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Disk, RecordManagerContract, DiskRecordManagerFactory);

} // namespace testing

namespace disk_record_manager_test {

using namespace brimlow::testing;
using Bytes = std::vector<uint8_t>;

TEST(ABSSmallRecordPage, RecordsPerPageFollowTheDataArea) {
    struct Case {
        int32_t pageSize, recordSize, expected;
    };
    // trunc((PageSize - 41) / (R + 1/8)): one bitmap bit per slot, one byte kept back.
    for (const Case& c : {Case{512, 40, 11}, Case{512, 10, 46}, Case{512, 470, 1}, Case{512, 471, 0},
                          Case{4096, 100, 40}, Case{512, 299, 1}, Case{4096, 299, 13}})
        EXPECT_EQ(ABSMaxRecordsOnPage(c.pageSize - 40, c.recordSize), c.expected) << c.pageSize << "/" << c.recordSize;

    DiskTableFixture f;
    DefineBytesTable(f.fm, 471);
    TABSDiskRecordManager rm(f.pm, f.fm, 5);
    EXPECT_EQ(NativeErrorOf([&] { rm.Init(471, 471, 1); }), 20174) << "no record of 471 bytes fits a page of 512";
    // The same manager is used again: a refused Init leaves it fit for a second one.
    rm.Init(470, 470, 1);
    EXPECT_EQ(rm.MaxRecordsOnPage(), 1);
}

TEST(ABSSmallRecordPage, ViewsRefuseSlotsBeyondThePage) {
    DiskTableFixture f;
    TABSPageRef page(f.pm, f.pm.AddPage(0, ptTableRecord));
    EXPECT_EQ(NativeErrorOf([&] { TABSSmallRecordPage(page.get(), 40, 12); }), 20140) << "2 + 12 x 40 > 472";
    // Eleven slots need 2 + 11 x 40 = 442 of the 472 data bytes, so this view is accepted.
    TABSSmallRecordPage view(page.get(), 40, 11);
    const Bytes r(40, 0xAB);
    TABSPageItemID id;
    for (int i = 0; i < 11; ++i) view.AddRecord(r.data(), id);
    EXPECT_EQ(NativeErrorOf([&] { view.AddRecord(r.data(), id); }), 20141);
    EXPECT_EQ(view.RecordCount(), 11);
    // Slots count from 0, so number 11 is the twelfth and the first one outside the page.
    TABSPageItemID beyond{page->PageNo(), 11};
    EXPECT_FALSE(view.DeleteRecord(beyond)) << "a slot past M is empty, whatever the bitmap's spare bits say";
    // Eleven records use all of byte 0 and bits 0 to 2 of byte 1, so a full page holds 0x07 here
    // and 0xFF adds five bits that belong to no slot.
    page->PageData()[1] = 0xFF; // spare bits 11..15 set by damage
    EXPECT_EQ(view.RecordCount(), 11);
    EXPECT_FALSE(view.GetNextRecordID(id)) << "the walk stops at M";
    // The view keeps no copy of the bitmap, so clearing the two bytes empties the page at once,
    // and each way of finding a record then ends in its own error.
    page->PageData()[0] = 0;
    page->PageData()[1] = 0;
    EXPECT_EQ(NativeErrorOf([&] { view.GetFirstRecordID(id); }), 20143);
    EXPECT_EQ(NativeErrorOf([&] { view.GetLastRecordID(id); }), 20144);
    EXPECT_EQ(NativeErrorOf([&] { view.GetRecordID(0, id); }), 20146);
}

// The fixture of the page tests: a 40-byte record table (M = 11, B = 2 at page size 512).
class ABSDiskRecordManagerTest : public ::testing::Test {
protected:
    static constexpr int32_t kTableID = 4242;
    static constexpr int32_t kSize = 40;
    void SetUp() override { Open(true); }
    // With create false, the field definitions still held by f.fm are used again and no index is
    // made. The caller must then load the metadata and the most updated values before using the
    // records.
    void Open(bool create) {
        rm = std::make_unique<TABSDiskRecordManager>(f.pm, f.fm, kTableID);
        if (create) DefineBytesTable(f.fm, kSize);
        rm->Init(kSize, kSize, 1);
        if (create) rm->CreateRecordPageIndex();
        f.pm.ApplyChanges(kSystemSessionID);
    }
    static Bytes Record(uint8_t fill) {
        Bytes b(kSize, fill);
        // Byte 0 is the null bitmap, where a set bit means null. The fill value therefore starts
        // at byte 1, which is where the tests look for it.
        b[0] = 0; // not null
        return b;
    }
    TABSPageItemID Add(uint8_t fill) {
        TABSPageItemID id;
        const Bytes b = Record(fill);
        // An ASSERT would not compile here, because it returns without a value and this method
        // returns the identifier.
        EXPECT_TRUE(rm->AddRecord(0, b.data(), id));
        return id;
    }
    // Makes one move from a remembered record and returns the whole navigation block, so that
    // callers see both the result and the record reached. A buffer, when given, must hold kSize
    // bytes.
    TABSNavigationInfo Step(TABSGetRecordMode mode, TABSPageItemID from, Bytes* out = nullptr) {
        TABSNavigationInfo info;
        info.GetRecordMode = mode;
        info.RecordID = from;
        info.RecordBuffer = out ? out->data() : nullptr;
        rm->GetRecordBuffer(0, info);
        return info;
    }
    // Declared before rm, so that it is destroyed after the manager that refers to its pm and fm.
    DiskTableFixture f;
    std::unique_ptr<TABSDiskRecordManager> rm;
};

TEST_F(ABSDiskRecordManagerTest, APageInTheFileHoldsTheBitmapAndSlotsAsLaidOut) {
    const TABSPageItemID a = Add(0x11), b = Add(0x22), c = Add(0x33);
    ASSERT_EQ(a.PageNo, b.PageNo);
    EXPECT_EQ(a.PageItemNo, 0);
    EXPECT_EQ(c.PageItemNo, 2);
    // DeleteRecord takes the identifier by reference and may change it, so the tests hand it a
    // copy and keep the original for later checks.
    TABSPageItemID gone = b;
    ASSERT_TRUE(rm->DeleteRecord(0, gone));
    f.pm.ApplyChanges(0);
    f.pm.CloseDatabase();

    const Bytes file = ReadAllBytes(f.dir.File("t.abs"));
    const Bytes page = PageBytes(file, 512, a.PageNo);
    // Header: type 10 at 8, the table's id at 22.
    EXPECT_EQ(LoadLE<uint16_t>(&page[8]), 10);
    EXPECT_EQ(LoadLE<int32_t>(&page[22]), kTableID);
    // Bitmap at 40: slots 0 and 2 used (the deleted slot 1 only lost its bit), second byte clear.
    EXPECT_EQ(page[40], 0x05);
    EXPECT_EQ(page[41], 0x00);
    // Slot i at 42 + 40 i; the deleted record's bytes stay until the slot is reused.
    for (int slot = 0; slot < 3; ++slot) {
        // Gives 0x11, 0x22 and 0x33, the values added above. Slot 1 is expected to hold 0x22
        // although its record was deleted.
        const uint8_t fill = static_cast<uint8_t>(0x11 * (slot + 1));
        EXPECT_EQ(page[42 + 40 * slot], 0) << "null bitmap of slot " << slot;
        for (int k = 1; k < 40; ++k) ASSERT_EQ(page[42 + 40 * slot + k], fill) << "slot " << slot << " byte " << k;
    }
    // The three slots end at 42 + 120 = 162. Everything after them is still zero, so a new page
    // starts out cleared.
    for (int k = 42 + 3 * 40; k < 512; ++k) ASSERT_EQ(page[k], 0) << "unused byte " << k;
}

TEST_F(ABSDiskRecordManagerTest, FullPagesSpillOverFreedSlotsAreReusedAndEmptyPagesGo) {
    std::vector<TABSPageItemID> ids;
    // 22 records are exactly two full pages of 11.
    for (int i = 0; i < 22; ++i) ids.push_back(Add(static_cast<uint8_t>(i)));
    EXPECT_EQ(ids[10].PageNo, ids[0].PageNo);
    EXPECT_NE(ids[11].PageNo, ids[0].PageNo) << "record M + 1 starts a new page";
    EXPECT_EQ(ids[11].PageItemNo, 0);

    TABSPageItemID hole = ids[4];
    ASSERT_TRUE(rm->DeleteRecord(0, hole));
    EXPECT_EQ(Add(0x99), ids[4]) << "the full page is offered again and its lowest free slot taken";

    // The hole is filled again and both pages are full, so this record has to open a third page.
    const TABSPageItemID third = Add(0x98);
    EXPECT_EQ(third.PageItemNo, 0);
    TABSPageItemID only = third;
    ASSERT_TRUE(rm->DeleteRecord(0, only));
    int32_t last = -1;
    // The index drops the empty page at once, while its release in the file is looked at only
    // after the commit below.
    ASSERT_TRUE(rm->RecordPageIndex().GetLastRecordPage(0, last));
    EXPECT_EQ(last, ids[11].PageNo) << "a page without records leaves the index";
    f.pm.ApplyChanges(0);
    EXPECT_FALSE(f.pm.FreeSpaceManager().GetPageUsageFromPFS(third.PageNo)) << "and the file";
    // 22 added, one deleted, two added and one deleted leave 22.
    EXPECT_EQ(rm->RecordCount(), 22);
    rm->ValidateRecordPageIndex(0);
}

TEST_F(ABSDiskRecordManagerTest, RecordNumbersRunInPhysicalOrder) {
    std::vector<TABSPageItemID> ids;
    for (int i = 0; i < 30; ++i) ids.push_back(Add(static_cast<uint8_t>(i)));
    // Leaves holes where counting is easily wrong: the first slot of the table, one inside page
    // one, the first two slots of page two and the very last record.
    for (int k : {0, 5, 11, 12, 29}) {
        TABSPageItemID g = ids[k];
        ASSERT_TRUE(rm->DeleteRecord(0, g));
    }
    std::vector<TABSPageItemID> live;
    for (int i = 0; i < 30; ++i)
        if (i != 0 && i != 5 && i != 11 && i != 12 && i != 29) live.push_back(ids[i]);
    for (size_t k = 0; k < live.size(); ++k) {
        TABSPageItemID got;
        rm->SetRecNo(0, static_cast<int64_t>(k) + 1, got);
        EXPECT_EQ(got, live[k]) << "record number " << k + 1;
        EXPECT_EQ(rm->GetRecNo(0, live[k]), static_cast<int64_t>(k) + 1);
    }
    TABSPageItemID got;
    // 25 records are left and numbers start at 1, so 26 is the first one out of range.
    EXPECT_EQ(NativeErrorOf([&] { rm->SetRecNo(0, 26, got); }), 20113);
    // live[3] is record number 4 exactly, yet the approximation answers 12, so it must not stand
    // in for GetRecNo where the exact number counts.
    EXPECT_EQ(rm->GetApproximateRecNo(0, live[3]), 12);
}

TEST_F(ABSDiskRecordManagerTest, PositionsAtTheEndsAndRemembersOfVanishedPages) {
    using M = TABSGetRecordMode;
    using R = TABSGetRecordResult;
    EXPECT_EQ(Step(M::grmNext, {}).GetRecordResult, R::grrEOF) << "empty table";
    const TABSPageItemID first = Add(1);
    // Ten of these fill page one and the eleventh takes slot 0 of page two.
    for (int i = 0; i < 11; ++i) Add(2);
    const TABSPageItemID last = Add(3); // slot 1 of the second page
    struct Case {
        bool firstPos, lastPos;
        M mode;
        R expected;
    };
    // The ends are positions without a record: reading the current one is an error, and moving
    // further out gives the end again.
    for (const Case& c : {Case{true, false, M::grmPrior, R::grrBOF}, Case{true, false, M::grmCurrent, R::grrError},
                          Case{false, true, M::grmNext, R::grrEOF}, Case{false, true, M::grmCurrent, R::grrError}}) {
        TABSNavigationInfo info;
        info.GetRecordMode = c.mode;
        info.FirstPosition = c.firstPos;
        info.LastPosition = c.lastPos;
        rm->GetRecordBuffer(0, info);
        EXPECT_EQ(info.GetRecordResult, c.expected);
    }
    // The second page goes away (all its records deleted) while a cursor remembers its last record.
    TABSPageItemID gone = last;
    ASSERT_TRUE(rm->DeleteRecord(0, gone));
    TABSPageItemID other{last.PageNo, 0};
    ASSERT_TRUE(rm->DeleteRecord(0, other));
    f.pm.ApplyChanges(0);
    Bytes buffer(kSize);
    EXPECT_EQ(Step(M::grmNext, last, &buffer).GetRecordResult, R::grrEOF);
    EXPECT_EQ(Step(M::grmCurrent, last, &buffer).GetRecordResult, R::grrError);
    // The remembered page is gone, so the search goes on at the page before it and finds slot 10,
    // the last of page one.
    const TABSNavigationInfo prior = Step(M::grmPrior, last, &buffer);
    EXPECT_EQ(prior.GetRecordResult, R::grrOK);
    EXPECT_EQ(prior.RecordID, (TABSPageItemID{first.PageNo, 10})) << "the table's last record";
    // A page of another table at the remembered number is not this table's record.
    TABSPageRef foreign(f.pm, f.pm.AddPage(0, ptTableRecord));
    // The owner's identifier in the page header is what tells one table's record pages from
    // another's.
    foreign->PageHeader().SetObjectID(kTableID + 1);
    const TABSPageItemID there{foreign->PageNo(), 0};
    foreign.Reset();
    f.pm.ApplyChanges(0);
    EXPECT_EQ(Step(M::grmCurrent, there, &buffer).GetRecordResult, R::grrError);
}

// Records read by id in page order with pages held (a bitmap's rows): each read keeps its page, and
// a change to the table between two reads is seen by the next one, also when it removes the page.
TEST_F(ABSDiskRecordManagerTest, ReadsByIdWithPagesHeldSeeChangesBetweenThem) {
    using M = TABSGetRecordMode;
    using R = TABSGetRecordResult;
    std::vector<TABSPageItemID> ids;
    for (int i = 0; i < 14; ++i) ids.push_back(Add(static_cast<uint8_t>(i + 1))); // 11 on page one, 3 on page two
    ASSERT_NE(ids[13].PageNo, ids[0].PageNo);
    // From here on the manager keeps the page of the last read, so the reads below would show
    // stale data if a change did not reach the held page.
    rm->HoldScanPages(true);
    Bytes buffer(kSize);
    for (int i = 0; i < 14; ++i) {
        ASSERT_EQ(Step(M::grmCurrent, ids[i], &buffer).GetRecordResult, R::grrOK) << i;
        EXPECT_EQ(buffer[1], i + 1) << i;
    }
    // Changes while page two is held: an update and a delete on it, then the removal of the page.
    ASSERT_TRUE(rm->UpdateRecord(0, Record(0x77).data(), ids[12]));
    ASSERT_EQ(Step(M::grmCurrent, ids[12], &buffer).GetRecordResult, R::grrOK);
    EXPECT_EQ(buffer[1], 0x77);
    // Removes slots 0 and 2 of page two but leaves slot 1, so the page itself stays and its
    // remaining record must still be readable.
    for (int i : {11, 13}) {
        TABSPageItemID gone = ids[i];
        ASSERT_TRUE(rm->DeleteRecord(0, gone));
        EXPECT_EQ(Step(M::grmCurrent, ids[i], &buffer).GetRecordResult, R::grrError) << i;
    }
    ASSERT_EQ(Step(M::grmCurrent, ids[12], &buffer).GetRecordResult, R::grrOK);
    TABSPageItemID last = ids[12];
    ASSERT_TRUE(rm->DeleteRecord(0, last));
    f.pm.ApplyChanges(0);
    EXPECT_EQ(Step(M::grmCurrent, ids[12], &buffer).GetRecordResult, R::grrError) << "its page left the table";
    // ids[10] is the last slot of page one, and without page two nothing follows it.
    EXPECT_EQ(Step(M::grmNext, ids[10], &buffer).GetRecordResult, R::grrEOF);
    ASSERT_EQ(Step(M::grmCurrent, ids[10], &buffer).GetRecordResult, R::grrOK);
    EXPECT_EQ(buffer[1], 11);
    rm->HoldScanPages(false);
}

TEST_F(ABSDiskRecordManagerTest, StoredStateReopensAndRepairRebuildsTheIndex) {
    for (int i = 0; i < 25; ++i) Add(static_cast<uint8_t>(i + 1));
    // Adds a 26th record and deletes it, so that the saved count of 25 differs from the number of
    // records ever added.
    TABSPageItemID g{Add(0x7F)};
    ASSERT_TRUE(rm->DeleteRecord(0, g));
    TMemoryStream metadata;
    rm->SaveMetadata(metadata);
    // Holds two 4-byte values, TableState at 0 and RecordCount at 4. The save moves offset on by
    // the 8 bytes it wrote.
    Bytes mostUpdated(8);
    int32_t offset = 0;
    rm->SaveMostUpdated(mostUpdated, offset);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(LoadLE<int32_t>(&mostUpdated[4]), 25) << "RecordCount after the state's TableState";
    const int32_t state = rm->TableState();
    EXPECT_EQ(LoadLE<int32_t>(&mostUpdated[0]), state);
    f.pm.ApplyChanges(0);
    f.pm.CloseDatabase();

    (void)OpenTestDatabase(f.pm, f.dir.File("t.abs"));
    Open(false);
    // The save left the stream at its end, so it has to be rewound before loading; offset is reset
    // below for the same reason.
    metadata.SetPosition(0);
    rm->LoadMetadata(metadata);
    offset = 0;
    rm->LoadMostUpdated(mostUpdated, offset);
    EXPECT_EQ(rm->RecordCount(), 25);
    EXPECT_EQ(rm->TableState(), state);
    rm->ValidateRecordPageIndex(0);
    Bytes buffer(kSize);
    TABSNavigationInfo info;
    info.GetRecordMode = TABSGetRecordMode::grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = buffer.data();
    for (int i = 0; i < 25; ++i) {
        // The same navigation block is passed each time: the call records where it stands, so the
        // next one goes on from there.
        rm->GetRecordBuffer(0, info);
        ASSERT_EQ(info.GetRecordResult, TABSGetRecordResult::grrOK);
        EXPECT_EQ(buffer, Record(static_cast<uint8_t>(i + 1)));
    }

    // A stored count that disagrees with the index fails validation; the rebuild recounts the pages.
    Bytes wrong = mostUpdated;
    StoreLE<int32_t>(&wrong[4], 24);
    offset = 0;
    // Loading takes the wrong count as it is. Only the validation compares it with the index.
    rm->LoadMostUpdated(wrong, offset);
    EXPECT_EQ(NativeErrorOf([&] { rm->ValidateRecordPageIndex(0); }), 20292);
    rm->RebuildRecordPageIndex(0);
    EXPECT_EQ(rm->RecordCount(), 25);
    rm->ValidateRecordPageIndex(0);
    f.pm.ApplyChanges(0);
}

} // namespace
} // namespace brimlow
