// Temporary tables: the record manager (also through the record manager contract, in memory and
// spilling into its record file), the page manager across its memory and file pages, and tables
// driven through cursors with temporary files allowed and disabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/query/ABSBase.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSPage.h"
#include "dbengine/storage/ABSStream.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "testing/TempDir.h"
#include "tests/dbengine/storage/RecordManagerContract.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {

namespace testing {
struct TemporaryRecordManagerFactory {
    static constexpr bool kChanges = false;
    static std::unique_ptr<TABSBaseRecordManager> Create(int32_t size) {
        return std::make_unique<TABSTemporaryRecordManager>(size, 10, 7, true);
    }
};
// Five records in memory, the rest in the record file, written three at a time.
struct SpillingTemporaryRecordManagerFactory {
    static constexpr bool kChanges = false;
    static std::unique_ptr<TABSBaseRecordManager> Create(int32_t size) {
        auto rm = std::make_unique<TABSTemporaryRecordManager>(size, 3, 2, false);
        rm->SetMaxCachedRecordCount(5);
        return rm;
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Temporary, RecordManagerContract, TemporaryRecordManagerFactory);
INSTANTIATE_TYPED_TEST_SUITE_P(TemporarySpilling, RecordManagerContract, SpillingTemporaryRecordManagerFactory);
} // namespace testing

namespace temp_engine_test {

using testing::CodeOf;
using Bytes = std::vector<uint8_t>;

Bytes Record(int32_t size, uint32_t seed) {
    Bytes b(static_cast<size_t>(size));
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed * 13u + i);
    return b;
}

Bytes ReadAt(TABSBaseRecordManager& rm, const TABSPageItemID& id, int32_t size) {
    Bytes out(static_cast<size_t>(size));
    TABSNavigationInfo info;
    info.GetRecordMode = TABSGetRecordMode::grmCurrent;
    info.RecordID = id;
    info.RecordBuffer = out.data();
    rm.GetRecordBuffer(0, info);
    EXPECT_EQ(info.GetRecordResult, TABSGetRecordResult::grrOK);
    return out;
}

TEST(ABSTemporaryRecordManager, RecordsPastTheCacheReadBackWhileOthersWaitToBeWritten) {
    TABSTemporaryRecordManager rm(6, 4, 2, false);
    rm.SetMaxCachedRecordCount(3);
    std::vector<TABSPageItemID> ids;
    for (uint32_t i = 0; i < 3; ++i) {
        ids.emplace_back();
        ASSERT_TRUE(rm.AddRecord(0, Record(6, i).data(), ids.back()));
    }
    EXPECT_FALSE(rm.HasRecordFile()) << "the first three stay in memory";
    for (uint32_t i = 3; i < 14; ++i) {
        ids.emplace_back();
        ASSERT_TRUE(rm.AddRecord(0, Record(6, i).data(), ids.back()));
        // The newest record may still wait in the write buffer: reading it writes the buffer first.
        EXPECT_EQ(ReadAt(rm, ids.back(), 6), Record(6, i)) << i;
        EXPECT_EQ(ReadAt(rm, ids[i - 1], 6), Record(6, i - 1)) << i;
    }
    EXPECT_TRUE(rm.HasRecordFile());
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(ReadAt(rm, ids[i], 6), Record(6, i));
    EXPECT_EQ(ids[13], (TABSPageItemID{13, 0}));
    EXPECT_EQ(TABSTemporaryRecordManager::RecordIDAt(0x123400000005LL), (TABSPageItemID{5, 0x1234}));
    EXPECT_EQ(TABSTemporaryRecordManager::Position({5, 0x1234}), 0x123400000005LL);
    EXPECT_EQ(rm.GetApproximateRecNo(0, ids[13]), 14);
    EXPECT_EQ(rm.GetApproximateRecNo(0, {14, 0}), -1);
    rm.Empty(0);
    EXPECT_FALSE(rm.HasRecordFile()) << "emptying closes (and so removes) the record file";
    EXPECT_EQ(CodeOf([] { TABSTemporaryRecordManager(0, 1, 1, true); }), 10124);
}

// Records appended in runs land where one-by-one appends would put them: across the memory blocks
// (the first of two records, then 2, 4, ...), past the records kept in memory into the record file,
// in runs of every length, from rows spaced wider than a record.
TEST(ABSTemporaryRecordManager, RunsOfRecordsReadBackAsSingleAppends) {
    constexpr int32_t kSize = 6;
    constexpr size_t kStride = 16;
    struct Case {
        bool disableTempFiles;
        int32_t maxCached; // -1: as made
        std::vector<int32_t> runs;
    };
    const Case cases[] = {
        {true, -1, {1, 2, 3, 5, 8, 13, 1, 40}},
        {false, -1, {7, 0, 64, 1}},
        {false, 5, {3, 4, 1, 9, 2}},   // the run that crosses into the file, then runs in the file
        {false, 0, {10, 1}},           // everything in the file
        {true, 5, {20, 3}},            // the memory limit holds only with temporary files
    };
    for (const Case& c : cases) {
        TABSTemporaryRecordManager rm(kSize, 3, 2, c.disableTempFiles);
        if (c.maxCached >= 0) rm.SetMaxCachedRecordCount(c.maxCached);
        uint32_t next = 0;
        for (int32_t run : c.runs) {
            std::vector<uint8_t> rows(kStride * static_cast<size_t>(std::max(run, 1)), 0xEE);
            for (int32_t i = 0; i < run; ++i) {
                const Bytes r = Record(kSize, next + static_cast<uint32_t>(i));
                std::memcpy(rows.data() + kStride * static_cast<size_t>(i), r.data(), r.size());
            }
            rm.AddRecords(rows.data(), kStride, run);
            next += static_cast<uint32_t>(run);
        }
        ASSERT_EQ(rm.RecordCount(), static_cast<int64_t>(next));
        TABSPageItemID after;
        ASSERT_TRUE(rm.AddRecord(0, Record(kSize, next).data(), after));
        EXPECT_EQ(after, TABSTemporaryRecordManager::RecordIDAt(next)) << "a single append follows the runs";
        for (uint32_t i = 0; i <= next; ++i)
            ASSERT_EQ(ReadAt(rm, TABSTemporaryRecordManager::RecordIDAt(i), kSize), Record(kSize, i))
                << c.disableTempFiles << " " << c.maxCached << " record " << i;
        EXPECT_EQ(rm.HasRecordFile(), !c.disableTempFiles && c.maxCached >= 0);
    }
}

// Tables of several large record blocks, one after another: a later table reuses the blocks of an
// earlier one and must read back only its own records, including the last slots of each block.
TEST(ABSTemporaryRecordManager, LargeTablesOneAfterAnotherReadBackTheirOwnRecords) {
    constexpr int32_t kSize = 300;
    constexpr uint32_t kCount = 90000; // about 27 MB: several blocks of the largest size
    for (uint32_t table = 0; table < 3; ++table) {
        TABSTemporaryRecordManager rm(kSize, 10, 1000, true);
        std::vector<TABSPageItemID> ids(kCount);
        for (uint32_t i = 0; i < kCount; ++i) ASSERT_TRUE(rm.AddRecord(0, Record(kSize, i * 3 + table).data(), ids[i]));
        for (uint32_t i = 0; i < kCount; i += (i % 997 == 0 ? 1 : 331))
            ASSERT_EQ(ReadAt(rm, ids[i], kSize), Record(kSize, i * 3 + table)) << table << " " << i;
        ASSERT_EQ(ReadAt(rm, ids[kCount - 1], kSize), Record(kSize, (kCount - 1) * 3 + table)) << table;
    }
}

// Slots handed out for records composed in place join the table only when appended, and only as many
// as are appended; they come from the memory blocks (a new one when the last is full) and never once
// the next record goes to the record file, where records are appended the ordinary way.
TEST(ABSTemporaryRecordManager, ReservedSlotsJoinTheTableOnlyOnceAppended) {
    constexpr int32_t kSize = 6;
    struct Case {
        bool disableTempFiles;
        int32_t maxCached; // -1: as made
        bool fileExpected;
    };
    const Case cases[] = {{true, -1, false}, {false, 5, true}, {false, 0, true}, {true, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.disableTempFiles) + " " + std::to_string(c.maxCached));
        // Memory blocks of 2, 2, 4, 8, ... records: most runs below end at a block's end.
        TABSTemporaryRecordManager rm(kSize, 3, 2, c.disableTempFiles);
        if (c.maxCached >= 0) rm.SetMaxCachedRecordCount(c.maxCached);
        uint32_t next = 0;
        for (int32_t wanted : {1, 3, 4, 2, 9, 5, 1, 6}) {
            int32_t granted = -1;
            uint8_t* slots = rm.ReserveRecords(wanted, granted);
            if (!slots) {
                EXPECT_EQ(granted, 0);
                EXPECT_TRUE(c.fileExpected) << "slots refused while records stay in memory";
                TABSPageItemID id;
                ASSERT_TRUE(rm.AddRecord(0, Record(kSize, next).data(), id));
                EXPECT_EQ(id, TABSTemporaryRecordManager::RecordIDAt(next));
                ++next;
                continue;
            }
            ASSERT_GE(granted, 1);
            ASSERT_LE(granted, wanted);
            // One slot of a run of several stays unused: the next run starts there.
            const int32_t used = granted > 1 ? granted - 1 : 1;
            for (int32_t i = 0; i < used; ++i) {
                const Bytes r = Record(kSize, next + static_cast<uint32_t>(i));
                std::memcpy(slots + static_cast<size_t>(i) * kSize, r.data(), r.size());
            }
            EXPECT_EQ(rm.RecordCount(), static_cast<int64_t>(next)) << "composed slots are not records yet";
            rm.AddReservedRecords(used);
            next += static_cast<uint32_t>(used);
            ASSERT_EQ(rm.RecordCount(), static_cast<int64_t>(next));
        }
        EXPECT_EQ(rm.HasRecordFile(), c.fileExpected);
        for (uint32_t i = 0; i < next; ++i)
            ASSERT_EQ(ReadAt(rm, TABSTemporaryRecordManager::RecordIDAt(i), kSize), Record(kSize, i)) << i;
        EXPECT_EQ(CodeOf([&] { rm.AddReservedRecords(1 << 20); }), 10126) << "more slots than the memory holds";
        EXPECT_EQ(rm.RecordCount(), static_cast<int64_t>(next));
    }
}

TEST(ABSTemporaryPageManager, PagesBeyondTheMemoryShareGoToThePageFile) {
    for (bool disable : {false, true}) {
        SCOPED_TRACE(disable ? "files disabled" : "files allowed");
        TABSTemporaryPageManager pm(disable);
        pm.SetMaxMemoryPageCount(2);
        EXPECT_EQ(pm.PageSize(), 4096);
        EXPECT_EQ(pm.PageHeaderSize(), 0);
        std::vector<int32_t> pages;
        for (int i = 0; i < 5; ++i) {
            TABSPageRef page(pm, pm.AddPage(0, ptTableIndex));
            std::memset(page->PageBuffer(), 0x30 + i, 4096);
            pages.push_back(page->PageNo());
        }
        pm.ApplyChanges(0);
        EXPECT_EQ(pm.HasPageFile(), !disable);
        EXPECT_EQ(std::set<int32_t>(pages.begin(), pages.end()).size(), 5u);
        pm.SetCacheCapacity(0); // every read goes to the storage
        pm.ApplyChanges(0);
        for (int i = 0; i < 5; ++i) {
            TABSPageRef page(pm, pm.GetPage(0, pages[i], ptAny));
            EXPECT_EQ(page->PageBuffer()[0], 0x30 + i);
            EXPECT_EQ(page->PageBuffer()[4095], 0x30 + i);
        }
        pm.RemovePage(0, pages[3]);
        pm.ApplyChanges(0);
        EXPECT_EQ(pm.PageCount(), 4);
        EXPECT_EQ(CodeOf([&] { TABSPageRef p(pm, pm.GetPage(0, pages[3], ptAny)); }), 10396)
            << "a removed page cannot be read";
    }
}

// The "TEMP" database with table "R" (ID Int32, Data BLOB) and a session.
struct TemporaryTable : ::testing::Test {
    TABSTemporaryDatabaseData* db = static_cast<TABSTemporaryDatabaseData*>(
        DatabaseDataList().Add(std::make_unique<TABSTemporaryDatabaseData>()));
    TABSBaseSession session;
    TABSLocalCursor maker;
    TABSTemporaryTableData* table = nullptr;

    // withBlob false: Data is a 64-bit integer instead.
    void Create(bool disableTempFiles, const TABSIndexDefs& indexes = TABSIndexDefs(), bool withBlob = true) {
        db->ConnectSession(&session);
        TABSFieldDefs defs;
        TABSFieldDef* id = defs.AddCreated();
        id->SetName(u"ID");
        id->SetFieldDefDataType(TABSAdvancedFieldType::aftInteger, 0);
        TABSFieldDef* data = defs.AddCreated();
        data->SetName(u"Data");
        data->SetFieldDefDataType(withBlob ? TABSAdvancedFieldType::aftBlob : TABSAdvancedFieldType::aftLargeint, 0);
        data->BLOBCompressionAlgorithm = TABSCompressionAlgorithm::acaZLIB;
        data->BLOBCompressionMode = 5;
        maker.TableName = u"R";
        maker.Session = &session;
        maker.FDisableTempFiles = disableTempFiles;
        table = static_cast<TABSTemporaryTableData*>(db->CreateTableData(&maker));
        table->CreateTable(&maker, defs, indexes, TABSConstraintDefs());
    }
    ~TemporaryTable() override {
        db->DisconnectSession(&session);
        if (DatabaseDataList().Contains(db)) {
            EXPECT_TRUE(db->FreeIfNoSessionsConnected());
        }
    }
    void Open(TABSLocalCursor& c) {
        c.TableName = u"r";
        c.Session = &session;
        c.OpenTable(db->FindOrCreateTableData(&c));
    }
    // Inserts a record with ID id and a BLOB value of the given stored bytes.
    void Insert(TABSLocalCursor& c, int32_t id, const Bytes& blob) {
        std::memset(c.FCurrentRecordBuffer, 0, static_cast<size_t>(c.FRecordSize));
        StoreLE<int32_t>(c.FCurrentRecordBuffer + c.FieldDefs.GetFieldDef(0)->MemoryOffset, id);
        TABSPartialTemporaryBLOBDescriptor d{2, static_cast<int64_t>(blob.size()) * 2, static_cast<int64_t>(blob.size())};
        table->SetDirectBlobData(&c, 1, c.FCurrentRecordBuffer, d, blob.data());
        TABSCursor* cursor = &c;
        ASSERT_TRUE(table->InsertRecord(cursor));
    }
    Bytes BlobOf(TABSLocalCursor& c) {
        TABSPartialTemporaryBLOBDescriptor d;
        ABSMemPtr data;
        table->GetDirectBlobData(&c, 1, c.FCurrentRecordBuffer, d, data);
        EXPECT_EQ(d.UncompressedSize, d.CompressedSize * 2);
        return d.CompressedSize > 0 ? Bytes(data.get(), data.get() + d.CompressedSize) : Bytes{};
    }
    static std::set<std::string> TempFolder() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(FileSystemName(GetTempDirectory())))
            names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(TemporaryTable, WithTemporaryFilesDisabledEverythingStaysInMemory) {
    // Other processes make files in the shared temporary folder: look at a folder of this test's own.
    const brimlow::testing::PrivateTempDirectory temp;
    const auto before = TempFolder();
    Create(true);
    EXPECT_FALSE(table->TakesPlainAppends()) << "a BLOB column";
    TABSLocalCursor c;
    Open(c);
    table->TemporaryRecordManager()->SetMaxCachedRecordCount(2);
    for (int32_t i = 0; i < 50; ++i) Insert(c, i, Bytes(static_cast<size_t>(3000 + i), static_cast<uint8_t>(i)));
    EXPECT_FALSE(table->TemporaryRecordManager()->HasRecordFile());
    EXPECT_NE(dynamic_cast<TABSMemoryStream*>(table->BLOBFile()), nullptr);
    EXPECT_EQ(TempFolder(), before);
    c.FirstPosition = true;
    for (int32_t i = 0; i < 50; ++i) {
        ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
        EXPECT_EQ(LoadLE<int32_t>(c.FCurrentRecordBuffer + c.FieldDefs.GetFieldDef(0)->MemoryOffset), i);
        EXPECT_EQ(BlobOf(c), Bytes(static_cast<size_t>(3000 + i), static_cast<uint8_t>(i)));
    }
}

TEST_F(TemporaryTable, RecordsAreOnlyAppendedAndEmptyingStartsANewBlobFile) {
    Create(false);
    TABSLocalCursor c;
    Open(c);
    table->TemporaryRecordManager()->SetMaxCachedRecordCount(3);
    for (int32_t i = 0; i < 8; ++i) Insert(c, i, Bytes(5, static_cast<uint8_t>(i)));
    EXPECT_TRUE(table->TemporaryRecordManager()->HasRecordFile());
    EXPECT_FALSE(table->UpdateRecord(&c));
    EXPECT_FALSE(table->DeleteRecord(&c));
    EXPECT_EQ(table->InternalGetRecordCount(&c), 8);
    for (auto [recNo, position] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}, std::pair{8, 7}}) {
        table->InternalSetRecNo(&c, recNo);
        EXPECT_EQ(TABSTemporaryRecordManager::Position(c.CurrentRecordID), position) << recNo;
    }
    EXPECT_EQ(table->InternalGetRecNo(&c), 8);
    EXPECT_EQ(table->GetRecordBitmapSize(0), 8);

    // A second value for the same field is appended; the field refers to the later one.
    c.FirstPosition = true;
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
    const int64_t sizeBefore = table->BLOBFile()->Size();
    TABSPartialTemporaryBLOBDescriptor d{1, 8, 4};
    const Bytes second = {9, 8, 7, 6};
    table->SetDirectBlobData(&c, 1, c.FCurrentRecordBuffer, d, second.data());
    EXPECT_EQ(table->BLOBFile()->Size(), sizeBefore + 20 + 4);
    EXPECT_EQ(LoadLE<int64_t>(c.FCurrentRecordBuffer + c.FieldDefs.GetFieldDef(1)->MemoryOffset), sizeBefore);

    table->EmptyTable(&c);
    EXPECT_EQ(table->InternalGetRecordCount(&c), 0);
    EXPECT_EQ(table->BLOBFile(), nullptr);
    Insert(c, 99, Bytes(7, 0x77));
    ASSERT_NE(table->BLOBFile(), nullptr) << "the next value makes a new BLOB file";
    c.FirstPosition = true;
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
    EXPECT_EQ(BlobOf(c), Bytes(7, 0x77));
}

// A table of plain columns takes finished records appended without a cursor's post, in memory and
// past it; they read back in order. A BLOB column or an index needs the post.
TEST_F(TemporaryTable, PlainTablesTakeAppendedRecords) {
    Create(false, TABSIndexDefs(), false);
    ASSERT_TRUE(table->TakesPlainAppends());
    TABSLocalCursor c;
    Open(c);
    table->TemporaryRecordManager()->SetMaxCachedRecordCount(4);
    const int32_t idAt = c.FieldDefs.GetFieldDef(0)->MemoryOffset, dataAt = c.FieldDefs.GetFieldDef(1)->MemoryOffset;
    Bytes record(static_cast<size_t>(c.FRecordSize));
    for (int32_t i = 0; i < 10; ++i) {
        StoreLE<int32_t>(record.data() + idAt, i);
        StoreLE<int64_t>(record.data() + dataAt, int64_t{i} << 40);
        table->AppendRecord(record.data());
    }
    EXPECT_TRUE(table->TemporaryRecordManager()->HasRecordFile());
    EXPECT_EQ(table->InternalGetRecordCount(&c), 10);
    c.FirstPosition = true;
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK) << i;
        EXPECT_EQ(LoadLE<int32_t>(c.FCurrentRecordBuffer + idAt), i);
        EXPECT_EQ(LoadLE<int64_t>(c.FCurrentRecordBuffer + dataAt), int64_t{i} << 40);
    }
    EXPECT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrEOF);
}

// A cursor over a plain table in insertion order steps across the memory blocks (1,000 records, then
// 1,000, then 2,000) and into the record file, both ways, from either end and from a record placed by
// number; each step lands on the record one further, and the ends answer EOF and BOF.
TEST_F(TemporaryTable, CursorsStepThroughEveryRecordBothWays) {
    Create(false, TABSIndexDefs(), false);
    TABSLocalCursor c;
    Open(c);
    table->TemporaryRecordManager()->SetMaxCachedRecordCount(2300);
    constexpr int32_t kCount = 2500;
    const int32_t idAt = c.FieldDefs.GetFieldDef(0)->MemoryOffset;
    Bytes rows(static_cast<size_t>(c.FRecordSize) * kCount, 0);
    for (int32_t i = 0; i < kCount; ++i) StoreLE<int32_t>(rows.data() + static_cast<size_t>(i) * c.FRecordSize + idAt, i);
    // Appended in runs that end where no block does.
    for (int32_t at = 0; at < kCount; at += 333)
        table->AppendRecords(rows.data() + static_cast<size_t>(at) * c.FRecordSize, static_cast<size_t>(c.FRecordSize),
                             std::min(333, kCount - at));
    ASSERT_TRUE(table->TemporaryRecordManager()->HasRecordFile());
    const auto id = [&] { return LoadLE<int32_t>(c.FCurrentRecordBuffer + idAt); };
    const auto step = [&](TABSGetRecordMode mode) { return c.GetRecordBuffer(mode); };
    using M = TABSGetRecordMode;
    using R = TABSGetRecordResult;

    c.FirstPosition = true;
    c.LastPosition = false;
    EXPECT_EQ(step(M::grmPrior), R::grrBOF);
    for (int32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(step(M::grmNext), R::grrOK) << i;
        ASSERT_EQ(id(), i);
        ASSERT_EQ(TABSTemporaryRecordManager::Position(c.CurrentRecordID), i);
    }
    EXPECT_EQ(step(M::grmNext), R::grrEOF);
    EXPECT_EQ(id(), kCount - 1) << "the end leaves the record as it was";
    for (int32_t i = kCount - 2; i >= 0; --i) {
        ASSERT_EQ(step(M::grmPrior), R::grrOK) << i;
        ASSERT_EQ(id(), i);
    }
    EXPECT_EQ(step(M::grmPrior), R::grrBOF);

    c.FirstPosition = false;
    c.LastPosition = true;
    EXPECT_EQ(step(M::grmNext), R::grrEOF);
    ASSERT_EQ(step(M::grmPrior), R::grrOK);
    EXPECT_EQ(id(), kCount - 1);

    // Placed by number on each side of the block and file boundaries, then a step each way.
    for (const int32_t recNo : {1, 999, 1000, 1001, 2000, 2001, 2300, 2301, kCount}) {
        table->InternalSetRecNo(&c, recNo);
        c.FirstPosition = c.LastPosition = false;
        ASSERT_EQ(step(M::grmCurrent), R::grrOK) << recNo;
        EXPECT_EQ(id(), recNo - 1);
        if (recNo < kCount) {
            ASSERT_EQ(step(M::grmNext), R::grrOK) << recNo;
            EXPECT_EQ(id(), recNo);
            ASSERT_EQ(step(M::grmPrior), R::grrOK) << recNo;
            EXPECT_EQ(id(), recNo - 1);
        }
    }
}

TEST_F(TemporaryTable, AnIndexRefusesPlainAppends) {
    TABSIndexDefs indexes;
    TABSIndexDef* d = indexes.AddCreated();
    d->SetName(u"ByID");
    d->AssignByNames({u"ID"}, {u"ASC"}, {u""});
    Create(false, indexes, false);
    EXPECT_FALSE(table->TakesPlainAppends());
}

// Adds an index over ID (descending when asked).
TABSIndexDef& AddIDIndex(TABSIndexDefs& indexes, const char16_t* name, bool descending) {
    TABSIndexDef* d = indexes.AddCreated();
    d->SetName(name);
    d->AssignByNames({u"ID"}, {descending ? u"DESC" : u"ASC"}, {u""});
    return *d;
}

TEST_F(TemporaryTable, IndexesOrderRecordsAndKeepTheirPagesInThePageFile) {
    TABSIndexDefs indexes;
    AddIDIndex(indexes, u"byID", false);
    Create(false, indexes);
    auto& pages = static_cast<TABSTemporaryPageManager&>(*table->PageManager());
    pages.SetMaxMemoryPageCount(1);
    TABSLocalCursor c;
    Open(c);
    table->TemporaryRecordManager()->SetMaxCachedRecordCount(5);
    std::mt19937 rng(4);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 400; ++i) {
        ids.push_back(static_cast<int32_t>(rng() % 100000));
        Insert(c, ids.back(), Bytes(3, static_cast<uint8_t>(i)));
    }
    EXPECT_TRUE(table->TemporaryRecordManager()->HasRecordFile());
    EXPECT_TRUE(pages.HasPageFile()) << "400 index entries take more than one 4096-byte page";
    // An index added over the records there are, and the one made with the table.
    TABSIndexDefs more;
    TABSIndexDef& added = AddIDIndex(more, u"byIDDesc", true);
    table->AddIndex(added, &c);
    auto walk = [&](int32_t indexID) {
        std::vector<int32_t> seen;
        c.FIndexID = indexID;
        c.FirstPosition = true;
        c.LastPosition = false;
        while (c.GetRecordBuffer(TABSGetRecordMode::grmNext) == TABSGetRecordResult::grrOK)
            seen.push_back(LoadLE<int32_t>(c.FCurrentRecordBuffer + c.FieldDefs.GetFieldDef(0)->MemoryOffset));
        c.FIndexID = -1;
        return seen;
    };
    std::vector<int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walk(table->IndexManager()->IndexDefs().GetDefByName(u"byID")->ObjectID), sorted);
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(walk(added.ObjectID), sorted);
    EXPECT_EQ(walk(-1), ids);
}

TEST_F(TemporaryTable, BlobStreamsWriteCompressedValuesAndReadThemBack) {
    Create(false);
    TABSLocalCursor c;
    Open(c);
    const std::string text = testing::SampleText(50000, 3);
    std::memset(c.FCurrentRecordBuffer, 0, static_cast<size_t>(c.FRecordSize));
    {
        auto blob = table->InternalCreateBlobStream(&c, true, 1, TABSBLOBOpenMode::bomWrite);
        blob->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        table->WriteBLOBFieldToRecordBuffer(&c, 1, *blob);
    }
    TABSCursor* cursor = &c;
    ASSERT_TRUE(table->InsertRecord(cursor));
    c.FirstPosition = true;
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
    auto blob = table->InternalCreateBlobStream(&c, false, 1, TABSBLOBOpenMode::bomRead);
    ASSERT_EQ(blob->Size(), static_cast<int64_t>(text.size()));
    std::string back(text.size(), '\0');
    blob->ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, text);
    EXPECT_LT(table->BLOBFile()->Size(), static_cast<int64_t>(text.size()) / 2) << "stored compressed";
}

TEST_F(TemporaryTable, DamagedBlobOffsetsAreStreamErrors) {
    Create(true);
    TABSLocalCursor c;
    Open(c);
    Insert(c, 1, Bytes(10, 1));
    c.FirstPosition = true;
    ASSERT_EQ(c.GetRecordBuffer(TABSGetRecordMode::grmNext), TABSGetRecordResult::grrOK);
    uint8_t* slot = c.FCurrentRecordBuffer + c.FieldDefs.GetFieldDef(1)->MemoryOffset;
    StoreLE<int64_t>(slot, 25); // past the one value: no descriptor there
    EXPECT_EQ(CodeOf([&] { BlobOf(c); }), 10510);
    StoreLE<int64_t>(slot, 0);
    table->BLOBFile()->SetPosition(12);
    const int64_t huge = int64_t(1) << 40;
    table->BLOBFile()->WriteBuffer(&huge, 8); // a stored size far past the file
    EXPECT_EQ(CodeOf([&] { BlobOf(c); }), 10510);
}

} // namespace
} // namespace brimlow
