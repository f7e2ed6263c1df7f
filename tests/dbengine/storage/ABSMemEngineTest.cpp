// The in-memory database: its record manager (also through the record manager contract), its page
// manager with the stream form, and its tables driven through cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbengine/query/ABSBase.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSMemEngine.h"
#include "dbengine/storage/ABSStream.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "tests/dbengine/storage/RecordManagerContract.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {

namespace testing {
// Type parameter for the typed contract suite: its tests ask Create for a record manager holding
// records of the given size, and so run unchanged against the in-memory implementation.
struct MemoryRecordManagerFactory {
    // A small growth step, so that growing the blocks is part of every run.
    static std::unique_ptr<TABSBaseRecordManager> Create(int32_t size) {
        return std::make_unique<TABSMemoryRecordManager>(size, 7);
    }
};
// The macro names the suite's generated helpers unqualified, so it has to stand in the namespace
// that declares the suite. The prefix must differ from that of any other instantiation of the same
// suite in the program.
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, RecordManagerContract, MemoryRecordManagerFactory);
} // namespace testing

namespace mem_engine_test {

using testing::CodeOf;
using Bytes = std::vector<uint8_t>;

// Ids are plain slot numbers kept in PageNo, with ItemNo left at 0. Six adds with a growth step of
// 3 need a second block, hence 6 allocated records.
TEST(ABSMemoryRecordManager, IdsGrowAndDeletedSlotsWaitForEmpty) {
    TABSMemoryRecordManager rm(4, 3);
    const Bytes r(4, 0x11);
    std::vector<TABSPageItemID> ids(6);
    for (auto& id : ids) ASSERT_TRUE(rm.AddRecord(0, r.data(), id));
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(ids[i], (TABSPageItemID{i, 0}));
    EXPECT_EQ(rm.AllocatedRecordCount(), 6);

    // DeleteRecord takes the id by reference and rewrites it to a neighbour, so each call gets its
    // own copy and the ids vector keeps the original values.
    TABSPageItemID last = ids[5];
    ASSERT_TRUE(rm.DeleteRecord(0, last));
    EXPECT_EQ(last, (TABSPageItemID{4, 0})) << "deleting the highest record moves the id to the new highest";
    TABSPageItemID first = ids[0];
    ASSERT_TRUE(rm.DeleteRecord(0, first));
    EXPECT_EQ(rm.FirstRecordID(), 1);
    TABSPageItemID next;
    // The highest live id is 4 by now, so the new record gets 4 + 1 = 5, while slot 0, freed just
    // above, stays unused. Only Empty starts the numbering at 0 again.
    ASSERT_TRUE(rm.AddRecord(0, r.data(), next));
    EXPECT_EQ(next, (TABSPageItemID{5, 0})) << "the deleted slot 5 is not reused: the id follows the highest";
    rm.Empty(0);
    ASSERT_TRUE(rm.AddRecord(0, r.data(), next));
    EXPECT_EQ(next, (TABSPageItemID{0, 0}));
    // A record size of 0 is accepted only when the third argument is true; without it the
    // constructor throws 10011.
    EXPECT_EQ(TABSMemoryRecordManager(0, 1, true).RecordBufferSize(), 0);
    EXPECT_EQ(CodeOf([] { TABSMemoryRecordManager(0, 1); }), 10011);
}

// Record numbers start at 1 and skip deleted slots, while ids start at 0 and keep their gaps. The
// test maps in both directions over a set of gaps and expects the two mappings to be exact
// inverses.
TEST(ABSMemoryRecordManager, RecordNumbersCountLiveRecordsInIdOrder) {
    TABSMemoryRecordManager rm(2, 100);
    const Bytes r(2, 0);
    TABSPageItemID id;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(rm.AddRecord(0, r.data(), id));
    EXPECT_EQ(rm.RecNoByRecordID({7, 0}), 8) << "no deletes: id + 1";
    // The gaps cover the first slot (0), single slots (3 and 17) and a run (8 to 10). Slot 19
    // stays live, so the highest id does not move.
    for (int32_t gone : {0, 3, 8, 9, 10, 17}) {
        // The loop value is copied into a local id because DeleteRecord overwrites what it is
        // given.
        TABSPageItemID g{gone, 0};
        ASSERT_TRUE(rm.DeleteRecord(0, g));
    }
    // Live ids: 1 2 4 5 6 7 11 12 13 14 15 16 18 19.
    const std::vector<int32_t> live = {1, 2, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 18, 19};
    ASSERT_EQ(rm.RecordCount(), static_cast<int64_t>(live.size()));
    // For k = 6 the id is 11 and the record number 7: slots 0 to 11 are twelve, less the five
    // deleted ones 0, 3, 8, 9 and 10.
    for (size_t k = 0; k < live.size(); ++k) {
        TABSPageItemID got;
        ASSERT_TRUE(rm.RecordIDByRecNo(static_cast<int64_t>(k) + 1, got));
        EXPECT_EQ(got.PageNo, live[k]) << "record number " << k + 1;
        EXPECT_EQ(rm.RecNoByRecordID(got), static_cast<int64_t>(k) + 1);
    }
    // The -5 is a marker that no lookup could return: a failed lookup must leave the caller's id
    // as it was. With 14 live records, 0 and 15 are the nearest numbers outside the range.
    TABSPageItemID untouched{-5, 0};
    EXPECT_FALSE(rm.RecordIDByRecNo(0, untouched));
    EXPECT_FALSE(rm.RecordIDByRecNo(15, untouched));
    EXPECT_EQ(untouched.PageNo, -5);
    EXPECT_EQ(rm.RecNoByRecordID({100, 0}), -1);
    EXPECT_EQ(rm.GetApproximateRecNo(0, {1, 0}), 1);
    EXPECT_EQ(rm.GetApproximateRecNo(0, {19, 0}), 14) << "the highest id is the last record, not past it";
    // Slot 0 is deleted, so even the approximate number is -1 and not that of a neighbour.
    EXPECT_EQ(rm.GetApproximateRecNo(0, {0, 0}), -1);
}

// --- page manager ------------------------------------------------------------------------------------

TEST(ABSMemoryPageManager, PagesKeepTheirBytesAndNumbersAreReusedLowestFirst) {
    // With pages of 512 bytes, offsets 0 and 511 are the first and last byte, so marking both
    // shows that the whole page is kept.
    TABSMemoryPageManager pm(512);
    std::vector<int32_t> numbers;
    for (uint8_t mark = 1; mark <= 3; ++mark) {
        // The reference lives for one turn of the loop, so none of the three pages is still held
        // when ApplyChanges runs below.
        TABSPageRef p(pm, pm.AddPage(0, 0));
        numbers.push_back(p->PageNo());
        p->PageData()[0] = mark;
        p->PageData()[511] = mark;
        p->SetIsDirty(true);
    }
    pm.ApplyChanges(0);
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(pm.PageCount(), 3);
    pm.SetCacheCapacity(0); // reads go to the manager's buffers
    pm.ApplyChanges(0);
    {
        // Page 1 was the second one added and so carries mark 2.
        TABSPageRef p(pm, pm.GetPage(0, 1, 0));
        EXPECT_EQ(p->PageData()[0], 2);
        EXPECT_EQ(p->PageData()[511], 2);
    }
    // Pages 1 and 2 stay in use, so the next page could get number 0 or 3; the lower one is
    // expected. The removal is applied first, and only then is a page added.
    pm.RemovePage(0, 0);
    pm.ApplyChanges(0);
    TABSPageRef again(pm, pm.AddPage(0, 0));
    EXPECT_EQ(again->PageNo(), 0);
    // The old page 0 had mark 1 in this byte, so a zero shows that the former content is gone.
    EXPECT_EQ(again->PageData()[0], 0) << "a reused number starts empty";
    // Releases the page before the changes are applied, since the reference would otherwise last
    // until the end of the test.
    again.Reset();
    pm.ApplyChanges(0);
}

// Pins the stream byte by byte, then loads it into a second manager. A change in field order or
// width fails the comparison even if saving and loading still agree with each other.
TEST(ABSMemoryPageManager, StreamFormFollowsTheLayoutAndLoadsBack) {
    TABSMemoryPageManager pm(16);
    {
        TABSPageRef a(pm, pm.AddPage(0, 0));
        a->PageData()[3] = 0xAB;
        a->SetIsDirty(true);
        TABSPageRef b(pm, pm.AddPage(0, 0));
    }
    pm.ApplyChanges(0);
    TABSMemoryStream s;
    pm.SaveToStream(s);
    // 50 allocated, last page 1, step 50, page size 16, header 0, 2 pages, the map (bit count 50,
    // 2 set bits, 7 bytes 0x03 0 ...), then 50 pages of 16 bytes.
    Bytes expected = {50, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0,
                      50, 0, 0, 0, 2, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0};
    // The head takes 20 bytes and the map 4 + 4 + 7 = 15, as 50 bits need 7 bytes, so the pages
    // start at offset 35. All 50 allocated pages are written, not just the 2 in use, which makes
    // 35 + 800 = 835 bytes.
    expected.resize(expected.size() + 50 * 16, 0);
    // Byte 3 of page 0, the only byte set in either page.
    expected[35 + 3] = 0xAB;
    ASSERT_EQ(s.Size(), static_cast<int64_t>(expected.size()));
    Bytes got(expected.size());
    s.Seek(0, TSeekOrigin::soBeginning);
    ASSERT_EQ(s.Read(got.data(), static_cast<int64_t>(got.size())), static_cast<int64_t>(got.size()));
    EXPECT_EQ(got, expected);

    // Built without a page size, so the 16 checked below can only have come from the stream.
    TABSMemoryPageManager loaded;
    s.Seek(0, TSeekOrigin::soBeginning);
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.PageSize(), 16);
    EXPECT_EQ(loaded.PageCount(), 2);
    TABSPageRef p(loaded, loaded.GetPage(0, 0, 0));
    EXPECT_EQ(p->PageData()[3], 0xAB);
}

// Each case writes a stream head with values that cannot hold and expects its own error code,
// almost no memory growth and an unchanged manager. This keeps the checks ahead of any allocation
// sized by the stream.
TEST(ABSMemoryPageManager, ADamagedStreamIsRefusedBeforeAnythingIsAllocated) {
    // The numbers stand in the order in which the stream holds them; rule is the text shown on
    // failure and code the expected native error.
    struct Case {
        const char* rule;
        int32_t allocated, last, step;
        uint16_t pageSize, header;
        int32_t count;
        int32_t code;
    };
    // The last five cases start from one valid head (1 allocated, last page 0, step 50, page size
    // 16, header 0, 1 page in use) and break a single value each. In the first case the values
    // agree with one another, and only the length of the stream contradicts them.
    const Case cases[] = {
        {"two billion pages of 64 KiB are claimed by a 40-byte stream", 0x7FFFFFFF, 0, 50, 65535, 0, 1, 10375},
        {"negative page count", 1, 0, 50, 16, 0, -1, 10374},
        {"more pages in use than allocated", 1, 0, 50, 16, 0, 2, 10374},
        {"last page outside the allocated ones", 1, 5, 50, 16, 0, 1, 10370},
        {"header as large as the page", 1, 0, 50, 16, 16, 1, 10373},
        {"zero growth step", 1, 0, 0, 16, 0, 1, 10371},
    };
    for (const Case& c : cases) {
        Bytes b(20);
        StoreLE<int32_t>(b.data(), c.allocated);
        StoreLE<int32_t>(b.data() + 4, c.last);
        StoreLE<int32_t>(b.data() + 8, c.step);
        StoreLE<uint16_t>(b.data() + 12, c.pageSize);
        StoreLE<uint16_t>(b.data() + 14, c.header);
        // Four bytes for the bit count, four for the number of set bits and one byte of bits: 9 in
        // all.
        StoreLE<int32_t>(b.data() + 16, c.count);
        // A map of one set bit.
        for (uint8_t x : {1, 0, 0, 0, 1, 0, 0, 0, 1}) b.push_back(x);
        // 20 + 9 + 11 = 40 bytes, the length that the first case speaks of.
        b.resize(b.size() + 11, 0);
        TABSMemoryStream s;
        s.Write(b.data(), static_cast<int64_t>(b.size()));
        s.Seek(0, TSeekOrigin::soBeginning);
        TABSMemoryPageManager pm;
        // Read once the stream and the manager exist, so that the growth measured below belongs to
        // the load alone.
        const int64_t before = MemoryManager().TotalMemAllocated();
        int64_t peakGrowth = 0;
        MemoryManager().ResetPeakMemAllocated();
        EXPECT_EQ(CodeOf([&] { pm.LoadFromStream(s); }), c.code) << c.rule;
        peakGrowth = MemoryManager().PeakMemAllocated() - before;
        // The limit is 1 MiB. Allocating what the first case claims would take about 2^31 pages of
        // 2^16 bytes, or 128 TiB.
        EXPECT_LT(peakGrowth, 1 << 20) << c.rule;
        EXPECT_EQ(pm.PageSize(), 4096) << c.rule << ": the manager is left as it was";
    }
}

// --- tables --------------------------------------------------------------------------------------------

// An in-memory database with table "T" (ID autoinc, Name string 10, Note blob) and a session.
struct MemoryTable : ::testing::Test {
    // The engine-wide list owns the database and this is a plain pointer to it. The destructor has
    // to get it freed, or it would stay in the list for the tests that follow.
    TABSMemoryDatabaseData* db = static_cast<TABSMemoryDatabaseData*>(
        DatabaseDataList().Add(std::make_unique<TABSMemoryDatabaseData>()));
    TABSBaseSession session;
    // Lends its table name and session to the creation and is never opened, so it does not count
    // as a cursor that has the table open.
    TABSLocalCursor maker;
    TABSMemoryTableData* table = nullptr;

    MemoryTable() {
        db->ConnectSession(&session);
        TABSFieldDefs defs;
        // Fields are numbered in the order of these calls: ID is 0, Name 1 and Note 2. The null
        // bits and GetFieldDef use the same numbers. The definition is returned so that settings
        // of one field type can be added to it.
        auto add = [&](const char16_t* name, TABSAdvancedFieldType t, int32_t size) {
            TABSFieldDef* d = defs.AddCreated();
            d->SetName(name);
            d->SetFieldDefDataType(t, size);
            return d;
        };
        add(u"ID", TABSAdvancedFieldType::aftAutoIncInteger, 0)->AutoincInitialValue = 100;
        add(u"Name", TABSAdvancedFieldType::aftString, 10);
        add(u"Note", TABSAdvancedFieldType::aftBlob, 0)->BLOBBlockSize = 1024;
        maker.TableName = u"T";
        maker.Session = &session;
        table = static_cast<TABSMemoryTableData*>(db->CreateTableData(&maker));
        table->CreateTable(&maker, defs, TABSIndexDefs(), TABSConstraintDefs());
    }
    // The session must be disconnected first, because the database refuses to free itself while
    // one is connected. The check is an EXPECT since the fatal ASSERT macros cannot be used in a
    // destructor.
    ~MemoryTable() override {
        db->DisconnectSession(&session);
        if (DatabaseDataList().Contains(db)) {
            EXPECT_TRUE(db->FreeIfNoSessionsConnected());
        }
    }
    // Reads the ID straight from a raw record, at the offset the table assigned to field 0.
    int32_t IdOf(const uint8_t* record) const {
        return LoadLE<int32_t>(record + table->FieldManager()->FieldDefs().GetFieldDef(0)->MemoryOffset);
    }
    // Inserts a record with ID id through a cursor.
    void Insert(TABSLocalCursor& c, int32_t id) {
        std::memset(c.FCurrentRecordBuffer, 0, static_cast<size_t>(c.FRecordSize));
        // A set bit in the bitmap at the start of the record means null: ID gets a value, while
        // Name and Note stay null.
        ABSSetBit(false, 0, c.FCurrentRecordBuffer);
        StoreLE<int32_t>(c.FCurrentRecordBuffer + c.FieldDefs.GetFieldDef(0)->MemoryOffset, id);
        ABSSetBit(true, 1, c.FCurrentRecordBuffer);
        ABSSetBit(true, 2, c.FCurrentRecordBuffer);
        TABSCursor* cursor = &c;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(table->InsertRecord(cursor));
    }
    // Starts before the first record or after the last and steps until the result is no longer
    // grrOK. The cursor ends up beyond the records, so a test that then places it by id clears
    // both position flags itself.
    std::vector<int32_t> Walk(TABSLocalCursor& c, bool forward) {
        c.FirstPosition = forward;
        c.LastPosition = !forward;
        std::vector<int32_t> ids;
        while (c.GetRecordBuffer(forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior) ==
               TABSGetRecordResult::grrOK)
            ids.push_back(IdOf(c.FCurrentRecordBuffer));
        return ids;
    }
    // Opening takes the cursor's spelling of the name.
    void Open(TABSLocalCursor& c, const char16_t* name = u"t") {
        // The name and session are set before the lookup, because FindOrCreateTableData gets
        // nothing but the cursor to work from.
        c.TableName = name;
        c.Session = &session;
        c.OpenTable(db->FindOrCreateTableData(&c));
    }
};

TEST_F(MemoryTable, ALocalCursorVisitsEveryRecordOnceAndDeletingMovesToTheNeighbour) {
    TABSLocalCursor c;
    Open(c);
    EXPECT_EQ(c.TableData(), table) << "the table is found whatever the letter case";
    EXPECT_EQ(c.FBookmarkOffset, 1 + 4 + 11 + 10) << "bitmap, integer, 10 characters and a zero, BLOB slot";
    // The records land in slots 0 to 3 in this order, so the slot is the ID minus 5: record 8 is
    // {3, 0}.
    for (int32_t id : {5, 6, 7, 8}) Insert(c, id);
    EXPECT_EQ(Walk(c, true), (std::vector<int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(Walk(c, false), (std::vector<int32_t>{8, 7, 6, 5}));

    c.CurrentRecordID = {3, 0}; // record 8, the last: the neighbour is the previous one
    // The backward walk ended before the first record. Without clearing the flags the cursor would
    // still count as being at an end and not on the record just set.
    c.FirstPosition = c.LastPosition = false;
    ASSERT_TRUE(table->DeleteRecord(&c));
    EXPECT_EQ(c.CurrentRecordID, (TABSPageItemID{2, 0}));
    c.CurrentRecordID = {0, 0}; // record 5: the next one follows
    ASSERT_TRUE(table->DeleteRecord(&c));
    EXPECT_EQ(c.CurrentRecordID, (TABSPageItemID{1, 0}));
    // The cursor stands on the neighbour itself, not in front of it.
    EXPECT_FALSE(c.FirstPosition);
    EXPECT_EQ(Walk(c, true), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(table->GetRecordBitmapSize(0), 3) << "highest id + 1, not the record count";

    // Slots 1 and 2 are left, so record number 2 is slot 2; the number counts live records and
    // only happens to equal the slot here.
    table->InternalSetRecNo(&c, 2);
    EXPECT_EQ(c.CurrentRecordID, (TABSPageItemID{2, 0}));
    EXPECT_EQ(table->InternalGetRecNo(&c), 2);
    table->InternalSetRecNo(&c, 9);
    EXPECT_EQ(c.CurrentRecordID, (TABSPageItemID{2, 0})) << "numbers outside the records change nothing";
    EXPECT_EQ(table->InternalGetRecordCount(&c), 2);

    // Deleting the only records left puts the cursor before the first.
    for (int i = 0; i < 2; ++i) {
        c.FirstPosition = true;
        ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
        ASSERT_TRUE(table->DeleteRecord(&c));
    }
    EXPECT_TRUE(c.FirstPosition);
    EXPECT_FALSE(c.LastPosition);
    EXPECT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrEOF);
}

TEST_F(MemoryTable, UpdatingADeletedRecordFailsAndEmptyingRestartsTheCountersAndMovesTheState) {
    TABSLocalCursor c;
    Open(c);
    Insert(c, 1);
    Insert(c, 2);
    // The counter starts at 100 and is raised before it is returned. Getting 101 also shows that
    // the two inserts, which brought their own IDs, did not move it.
    ASSERT_EQ(table->FieldManager()->IncrementAutoinc(0), 101);
    const TABSPageItemID first{0, 0};
    c.CurrentRecordID = first;
    ASSERT_TRUE(table->DeleteRecord(&c));
    // The delete moved the cursor on to slot 1, so it is put back on the deleted slot; otherwise
    // the update would reach a live record and succeed.
    c.CurrentRecordID = first;
    EXPECT_FALSE(table->UpdateRecord(&c)) << "a deleted record is not brought back by an update";
    const int32_t state = table->RecordManager()->TableState();
    table->EmptyTable(&c);
    EXPECT_NE(table->RecordManager()->TableState(), state);
    EXPECT_EQ(table->RecordManager()->RecordCount(), 0);
    EXPECT_EQ(table->FieldManager()->IncrementAutoinc(0), 101) << "autoincrement restarts at its initial value";
}

// Index keys compare stored records where the table keeps them: the same bytes a copy would hold,
// and no place for a deleted or unknown id (the key then reads a copy, which fails for those).
TEST_F(MemoryTable, IndexKeysFindStoredRecordsInPlace) {
    TABSLocalCursor c;
    Open(c);
    for (int32_t id : {1, 2, 3}) Insert(c, id);
    // Deletes the middle one of three, leaving slots 0 and 2 with a gap between them.
    c.CurrentRecordID = {1, 0};
    c.FirstPosition = c.LastPosition = false;
    ASSERT_TRUE(table->DeleteRecord(&c));
    const size_t size = static_cast<size_t>(table->RecordManager()->RecordBufferSize());
    // Builds a record reference as index keys hold it: 4 bytes of page number, then 2 bytes of
    // item number, little-endian, 6 in all.
    auto recordID = [](int32_t pageNo, uint16_t itemNo) {
        std::vector<uint8_t> bytes(6);
        StoreLE<int32_t>(bytes.data(), pageNo);
        StoreLE<uint16_t>(bytes.data() + 4, itemNo);
        return bytes;
    };
    for (const int32_t pageNo : {0, 2}) {
        const std::vector<uint8_t> id = recordID(pageNo, 0);
        const uint8_t* inPlace = table->RecordForKeyInPlace(0, id.data());
        ASSERT_NE(inPlace, nullptr) << pageNo;
        std::vector<uint8_t> copy(size);
        ASSERT_TRUE(table->ReadRecordForKey(0, id.data(), copy.data()));
        EXPECT_EQ(std::vector<uint8_t>(inPlace, inPlace + size), copy) << pageNo;
        // IDs 1, 2 and 3 went into slots 0, 1 and 2, so the ID is the slot plus one.
        EXPECT_EQ(IdOf(inPlace), pageNo + 1);
    }
    std::vector<uint8_t> copy(size);
    // In turn: the deleted slot, the first one past the highest, and two negative numbers that a
    // check of the upper bound alone would let through.
    for (const int32_t pageNo : {1, 3, -1, INT32_MIN}) {
        const std::vector<uint8_t> id = recordID(pageNo, 0);
        EXPECT_EQ(table->RecordForKeyInPlace(0, id.data()), nullptr) << pageNo;
        EXPECT_FALSE(table->ReadRecordForKey(0, id.data(), copy.data())) << pageNo;
    }
}

TEST_F(MemoryTable, DeleteAndRenameAreRefusedWhileAnotherCursorHasTheTableOpen) {
    // Held by pointer so that the cursor can be destroyed in the middle of the test.
    auto c = std::make_unique<TABSLocalCursor>();
    // Opened as "T" and not with the default "t", because the table takes over this spelling and
    // the message below quotes it.
    Open(*c, u"T");
    EXPECT_EQ(testing::MessageOf([&] { table->DeleteTable(nullptr, false); }),
              u"Cannot delete table 'T'. Table is open by another dataset - Native error: 20017");
    EXPECT_EQ(CodeOf([&] { table->RenameTable(u"U", nullptr); }), 10150);
    EXPECT_EQ(table->TableName(), u"T");
    table->DeleteTable(nullptr, true); // design mode: no check, and the table stays while opened
    EXPECT_EQ(db->TableDataCount(), 1);
    c.reset(); // the cursor leaves the table's list
    EXPECT_TRUE(table->CursorList().empty());
    table->RenameTable(u"U", nullptr);
    EXPECT_TRUE(db->TableExists(u"u"));
    // With no cursor left, the ordinary delete passes its check. The database no longer lists the
    // table afterwards, so the test does not touch the pointer again.
    table->DeleteTable(nullptr, false);
    EXPECT_EQ(db->TableDataCount(), 0);
    EXPECT_FALSE(db->TableExists(u"U"));
}

TEST_F(MemoryTable, RenamingAFieldChecksBothNames) {
    EXPECT_EQ(CodeOf([&] { table->RenameField(u"Missing", u"X"); }), 30343);
    EXPECT_EQ(CodeOf([&] { table->RenameField(u"ID", u"id"); }), 30344) << "its own name, letter case aside";
    EXPECT_EQ(CodeOf([&] { table->RenameField(u"ID", u"name"); }), 30344);
    // The field is found with its letter case aside, and the new name of 300 characters is cut to
    // 255 without an error.
    table->RenameField(u"name", String(300, u'N'));
    EXPECT_EQ(table->FieldManager()->FieldDefs().GetFieldDef(1)->Name, String(255, u'N'));
}

TEST_F(MemoryTable, BlobValuesTravelWithTheirRecordsAndAreFreedWithThem) {
    TABSLocalCursor c;
    Open(c);
    Insert(c, 1);
    const Bytes stored = {9, 8, 7, 6, 5};
    // One block, 40 bytes uncompressed, 5 compressed. The five bytes are stored as they are given;
    // nothing here packs or unpacks them, and the 40 is only carried along.
    TABSPartialTemporaryBLOBDescriptor d{1, 40, 5};
    // Puts the value into the cursor's record buffer and clears the null bit; the stored record
    // has it only after UpdateRecord.
    table->SetDirectBlobData(&c, 2, c.FCurrentRecordBuffer, d, stored.data());
    EXPECT_FALSE(ABSGetBit(2, c.FCurrentRecordBuffer));
    ASSERT_TRUE(table->UpdateRecord(&c));
    EXPECT_EQ(table->BlobValueCount(), 1);

    // Wipes the buffer, so that what is read back must come from the table and not from the
    // earlier call.
    std::memset(c.FCurrentRecordBuffer, 0, static_cast<size_t>(c.FRecordSize));
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
    TABSPartialTemporaryBLOBDescriptor got;
    ABSMemPtr data;
    table->GetDirectBlobData(&c, 2, c.FCurrentRecordBuffer, got, data);
    EXPECT_EQ(got.NumBlocks, 1);
    EXPECT_EQ(got.UncompressedSize, 40);
    ASSERT_EQ(got.CompressedSize, 5);
    EXPECT_EQ(Bytes(data.get(), data.get() + 5), stored);
    table->FreeDirectBlobData(data);

    ASSERT_TRUE(table->DeleteRecord(&c));
    EXPECT_EQ(table->BlobValueCount(), 0) << "deleting the record frees its BLOB value";

    Insert(c, 2);
    table->SetDirectBlobData(&c, 2, c.FCurrentRecordBuffer, d, stored.data());
    // Replaces a value that was set in the buffer but never stored with UpdateRecord. The count of
    // 0 shows that it is freed at once and does not wait for the record.
    table->SetDirectBlobData(&c, 2, c.FCurrentRecordBuffer, TABSPartialTemporaryBLOBDescriptor{}, nullptr);
    EXPECT_TRUE(ABSGetBit(2, c.FCurrentRecordBuffer)) << "an empty value makes the field null";
    EXPECT_EQ(table->BlobValueCount(), 0);
}

// --- database data ---------------------------------------------------------------------------------------

// A memory table that counts its rollbacks.
struct CountingTable : TABSMemoryTableData {
    using TABSMemoryTableData::TABSMemoryTableData;
    // Points to the counter in the owning database. The inherited constructors leave it unset, so
    // CreateTableData assigns it before the table is handed out.
    int* rollbacks;
    void Rollback(int32_t sessionID) override {
        ++*rollbacks;
        TABSMemoryTableData::Rollback(sessionID);
    }
};
struct CountingDatabase : TABSMemoryDatabaseData {
    int rollbacks = 0;
    // FindOrCreateTableData creates its tables through this override, which is how the tests get
    // counting tables without asking for them. The database takes ownership, and the caller gets a
    // plain pointer.
    TABSTableData* CreateTableData(TABSStorageCursor* cursor) override {
        auto t = std::make_unique<CountingTable>(this, 10);
        t->rollbacks = &rollbacks;
        t->SetTableName(cursor->TableName);
        return AddTableData(std::move(t));
    }
};

TEST(ABSDatabaseData, TablesAreFoundLetterCaseAsideAndOnlyOpenTablesExist) {
    CountingDatabase db;
    TABSLocalCursor c;
    // Cyrillic names show that the comparison folds letters outside ASCII as well.
    c.TableName = u"Рецепты";
    TABSTableData* t = db.FindOrCreateTableData(&c);
    c.TableName = u"РЕЦЕПТЫ";
    EXPECT_EQ(db.FindOrCreateTableData(&c), t);
    EXPECT_EQ(db.FindTableData(&c), t);
    EXPECT_TRUE(db.TableExists(u"рецепты"));
    EXPECT_FALSE(db.TableExists(u"Settings")) << "a table that is not open is not in the base list";
    c.TableName = u"Settings";
    EXPECT_EQ(db.FindTableData(&c), nullptr);
    db.FindOrCreateTableData(&c);
    std::vector<String> names;
    db.GetTablesList(names);
    // The list is in order of creation and keeps the spelling each table was created with, not the
    // capitals used in the later lookup.
    EXPECT_EQ(names, (std::vector<String>{u"Рецепты", u"Settings"}));
    EXPECT_EQ(db.GetNewObjectId(), 1);
    EXPECT_EQ(db.GetNewObjectId(), 2);
}

TEST(ABSDatabaseData, RollbackWithoutPageManagerStillRollsEveryTableBack) {
    CountingDatabase db;
    TABSLocalCursor c;
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        c.TableName = name;
        db.FindOrCreateTableData(&c);
    }
    // The precondition of this test: rolling back must reach the tables even with no page manager
    // to work through.
    ASSERT_EQ(db.PageManager(), nullptr);
    db.Rollback(0);
    EXPECT_EQ(db.rollbacks, 3);
    db.Commit(0, true); // nothing to apply
}

TEST(ABSDatabaseData, FreeingItselfWaitsForTheLastSessionAndLeavesTheEngineList) {
    // The list is shared by the whole program, so the test compares with the count at its start
    // and does not expect zero.
    const int32_t before = DatabaseDataList().Count();
    TABSDatabaseData* db = DatabaseDataList().Add(std::make_unique<TABSMemoryDatabaseData>());
    TABSBaseSession a, b;
    db->ConnectSession(&a);
    db->ConnectSession(&b);
    EXPECT_EQ(a.SessionID, 0);
    db->DisconnectSession(&a);
    EXPECT_FALSE(db->FreeIfNoSessionsConnected()) << "one session is still connected";
    EXPECT_TRUE(DatabaseDataList().Contains(db));
    db->DisconnectSession(&b);
    // The database has destroyed itself when this returns true, so db is not used after it.
    EXPECT_TRUE(db->FreeIfNoSessionsConnected());
    EXPECT_EQ(DatabaseDataList().Count(), before);

    // A database data destroyed by its owner leaves the list too.
    auto owned = std::make_unique<TABSMemoryDatabaseData>();
    owned->SetDatabaseName(u"SCRATCH");
    TABSMemoryDatabaseData standalone;
    EXPECT_FALSE(standalone.FreeIfNoSessionsConnected()) << "not in the list: nobody to free it";
    // Giving a database a name does not register it: the one held by owned is found only after
    // Add.
    EXPECT_EQ(DatabaseDataList().Find(u"scratch"), nullptr);
    DatabaseDataList().Add(std::move(owned));
    TABSDatabaseData* found = DatabaseDataList().Find(u"scratch");
    ASSERT_NE(found, nullptr);
    DatabaseDataList().Remove(found); // destroyed by the caller that took it
    EXPECT_EQ(DatabaseDataList().Count(), before);
}

} // namespace
} // namespace brimlow
