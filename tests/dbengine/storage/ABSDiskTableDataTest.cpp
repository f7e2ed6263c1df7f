// Tables in database files driven through cursors: the book's Recipes table at page sizes 512 and
// 4096 with BLOB values at the sizes where their storage changes, updates that grow, shrink, cross
// between small and large and empty a value, deletes, reopening, a seeded model test, the record
// page as bytes, schema operations and the failures that must leave the file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "DiskTableTestSupport.h"
#include "StorageTestSupport.h"
#include "testing/BookFile.h"
#include "testing/BuildPaths.h"
#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSSession.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskEngine.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {
namespace disk_table_data_test {

using namespace brimlow::testing;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kBlobFields[] = {5, 6, 7, 8};

// One row of the model: its ID, name and the stored bytes of its four BLOB values (empty: null).
struct Row {
    int32_t ID = 0;
    std::string Name;
    Bytes Blobs[4];
    friend bool operator==(const Row&, const Row&) = default;
};

class DiskTable : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        file = dir.File("book.abs");
        auto db = std::make_unique<TABSDiskDatabaseData>();
        db->SetDatabaseName(file);
        db->SetPageSize(GetParam());
        db->SetPageCountInExtent(8);
        db->SetMaxSessionCount(8);
        db->CreateDatabase();
        Connect();
        TABSLocalCursor maker;
        maker.TableName = u"Recipes";
        maker.Session = &session;
        TABSTableData* t = data->CreateTableData(&maker);
        TABSFieldDefs defs;
        DefineRecipesFields(defs);
        TABSIndexDefs indexes;
        DefineRecipesIndexes(indexes);
        t->CreateTable(&maker, defs, indexes, TABSConstraintDefs());
    }
    void TearDown() override {
        cursor.reset();
        Disconnect();
        if (!::testing::Test::HasFailure()) {
            const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
            EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? "" : report.Problems[0]);
        }
    }
    void Connect() {
        data = static_cast<TABSDiskDatabaseData*>(DatabaseDataList().Add(std::make_unique<TABSDiskDatabaseData>()));
        data->SetDatabaseName(file);
        data->ConnectSession(&session);
    }
    void Disconnect() {
        if (!data) return;
        data->DisconnectSession(&session);
        EXPECT_TRUE(data->FreeIfNoSessionsConnected());
        data = nullptr;
    }
    void Reopen() {
        cursor.reset();
        Disconnect();
        Connect();
        Open();
    }
    TABSDiskTableData* Table() const { return static_cast<TABSDiskTableData*>(cursor->TableData()); }
    void Open() {
        cursor = std::make_unique<TABSLocalCursor>();
        cursor->TableName = u"Recipes";
        cursor->Session = &session;
        cursor->OpenTable(data->FindOrCreateTableData(cursor.get()));
    }
    const TABSFieldDef* Field(int32_t i) const { return cursor->FieldDefs.GetFieldDef(i); }
    uint8_t* Buffer() const { return cursor->FCurrentRecordBuffer; }
    void Fill(const Row& row) {
        uint8_t* b = Buffer();
        StoreLE<int32_t>(b + Field(0)->MemoryOffset, row.ID);
        ABSSetBit(false, 0, b);
        std::memset(b + Field(4)->MemoryOffset, 0, static_cast<size_t>(Field(4)->MemoryDataSize));
        std::memcpy(b + Field(4)->MemoryOffset, row.Name.data(), row.Name.size());
        ABSSetBit(row.Name.empty(), 4, b);
        for (int k = 0; k < 4; ++k) {
            const Bytes& v = row.Blobs[k];
            TABSPartialTemporaryBLOBDescriptor d{1, static_cast<int64_t>(v.size()) * 2, static_cast<int64_t>(v.size())};
            Table()->SetDirectBlobData(cursor.get(), kBlobFields[k], b, d, v.data());
        }
    }
    Row Current() {
        Row row;
        uint8_t* b = Buffer();
        row.ID = LoadLE<int32_t>(b + Field(0)->MemoryOffset);
        if (!ABSGetBit(4, b)) row.Name = reinterpret_cast<const char*>(b + Field(4)->MemoryOffset);
        for (int k = 0; k < 4; ++k) {
            TABSPartialTemporaryBLOBDescriptor d;
            ABSMemPtr data;
            Table()->GetDirectBlobData(cursor.get(), kBlobFields[k], b, d, data);
            if (d.CompressedSize > 0) row.Blobs[k].assign(data.get(), data.get() + d.CompressedSize);
            if (expectStoredSizes) {
                EXPECT_EQ(d.UncompressedSize, d.CompressedSize * 2);
            }
        }
        return row;
    }
    TABSPageItemID Insert(const Row& row) {
        std::memset(Buffer(), 0, static_cast<size_t>(cursor->FRecordSize));
        Fill(row);
        TABSCursor* c = cursor.get();
        EXPECT_TRUE(Table()->InsertRecord(c));
        return cursor->CurrentRecordID;
    }
    void GoTo(const TABSPageItemID& id) {
        cursor->FirstPosition = cursor->LastPosition = false;
        cursor->CurrentRecordID = id;
        ASSERT_EQ(cursor->GetRecordBuffer(TABSGetRecordMode::grmCurrent), TABSGetRecordResult::grrOK);
    }
    void Update(const TABSPageItemID& id, const Row& row) {
        GoTo(id);
        Fill(row);
        EXPECT_TRUE(Table()->UpdateRecord(cursor.get()));
    }
    int32_t IdxID() const {
        const TABSMetaObjectDef* def = Table()->IndexManager()->IndexDefs().GetDefByName(u"idxID");
        return def ? def->ObjectID : -1;
    }
    // The rows in physical order (indexID -1) or in the order of the index.
    std::vector<Row> Walk(bool forward, int32_t indexID = -1) {
        std::vector<Row> rows;
        cursor->FIndexID = indexID;
        auto physical = ScopeGuard([&] { cursor->FIndexID = -1; });
        cursor->FirstPosition = forward;
        cursor->LastPosition = !forward;
        while (cursor->GetRecordBuffer(forward ? TABSGetRecordMode::grmNext : TABSGetRecordMode::grmPrior) ==
               TABSGetRecordResult::grrOK)
            rows.push_back(Current());
        if (!forward) std::reverse(rows.begin(), rows.end());
        return rows;
    }

    // Finds the row of the ID through idxID; the cursor stands on it when found.
    bool FindID(int32_t id) {
        std::vector<uint8_t> key(static_cast<size_t>(cursor->FRecordBufferSize), 0);
        StoreLE<int32_t>(key.data() + Field(0)->MemoryOffset, id);
        cursor->FIndexID = IdxID();
        cursor->FKeyBuffer = key.data();
        cursor->FKeyFieldCount = 1;
        auto reset = ScopeGuard([&] {
            cursor->FKeyBuffer = nullptr;
            cursor->FKeyFieldCount = 0;
            cursor->FIndexID = -1;
        });
        cursor->FirstPosition = true;
        if (!Table()->FindKey(cursor.get(), TABSSearchCondition::scEqual)) return false;
        return cursor->GetRecordBuffer(TABSGetRecordMode::grmCurrent) == TABSGetRecordResult::grrOK;
    }
    // Walks through idxID both ways and finds every row by its ID: the rows in ID order.
    void ExpectIndexed(std::vector<Row> rows) {
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ID < b.ID; });
        ASSERT_GE(IdxID(), 0);
        EXPECT_EQ(Walk(true, IdxID()), rows);
        EXPECT_EQ(Walk(false, IdxID()), rows);
        for (const Row& r : rows) {
            ASSERT_TRUE(FindID(r.ID)) << r.ID;
            EXPECT_EQ(Current(), r);
        }
        EXPECT_FALSE(FindID(-5));
    }

    bool expectStoredSizes = true; // off while damaged files are read
    TempDir dir;
    String file;
    TABSBaseSession session;
    TABSDiskDatabaseData* data = nullptr;
    std::unique_ptr<TABSLocalCursor> cursor;
};

Bytes Value(size_t size, uint32_t seed) {
    Bytes b(size);
    std::mt19937 rng(seed);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// A recipe text as the rich-text writer stores it: binary RVF of tests/dbengine/storage/data/rvf.
Bytes RvfFile(const char* name) {
    std::ifstream in(brimlow::testing::SourceDir() + "/tests/dbengine/storage/data/rvf/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing data file " << name;
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

TEST_P(DiskTable, RecipesWithValuesAtTheSizesThatMatterReadBackAfterReopening) {
    Open();
    const int32_t d = GetParam() - 40;
    // Sizes: none, 1 byte, the largest small value, the smallest large one, a large value whose data
    // ends at a page end, 60 KB.
    const std::vector<size_t> sizes = {0, 1, size_t(d - 25), size_t(d - 24), size_t(d - 32 + d), 60000};
    std::vector<Row> rows;
    std::vector<TABSPageItemID> ids;
    for (size_t i = 0; i < sizes.size(); ++i) {
        Row r;
        r.ID = static_cast<int32_t>((i * 5 + 3) % sizes.size()) + 1; // not in physical order
        r.Name = "Рецепт " + std::to_string(i);
        for (int k = 0; k < 4; ++k) r.Blobs[k] = Value(sizes[(i + static_cast<size_t>(k)) % sizes.size()], uint32_t(i * 4 + k));
        ids.push_back(Insert(r));
        rows.push_back(r);
    }
    // Two recipes whose texts are real documents (1.0 to 2.0 KB each, one of 62 KB with a picture).
    const Bytes cyrillic = RvfFile("cyrillic_1251.rvf"), lists = RvfFile("list_table.rvf"),
                notes = RvfFile("notes.rvf"), pictures = RvfFile("pictures.rvf"), photo = RvfFile("photo_recipe.rvf");
    rows.push_back(Row{7, "Борщ", {cyrillic, lists, notes, pictures}});
    rows.push_back(Row{8, "Щи", {photo, {}, pictures, cyrillic}});
    for (size_t i = 6; i < rows.size(); ++i) ids.push_back(Insert(rows[i]));
    EXPECT_EQ(Walk(true), rows);
    ExpectIndexed(rows);
    Reopen();
    EXPECT_EQ(Walk(true), rows);
    EXPECT_EQ(Walk(false), rows);
    ExpectIndexed(rows);
    EXPECT_EQ(Table()->InternalGetRecordCount(cursor.get()), 8);

    // Updates: grow small -> large, shrink large -> small, large -> larger, empty a value; a text
    // replaced by a 62 KB one and the 62 KB one by a short one.
    rows[1].Blobs[0] = Value(30000, 100);
    rows[4].Blobs[1] = Value(3, 101);
    rows[5].Blobs[0] = Value(61000, 102);
    rows[2].Blobs[2].clear();
    rows[3].Name = "Окрошка";
    rows[3].ID = 40; // the row moves in idxID
    rows[6].Blobs[2] = photo;
    rows[7].Blobs[0] = notes;
    rows[7].Blobs[1] = lists;
    for (int i : {1, 4, 5, 2, 3, 6, 7}) Update(ids[static_cast<size_t>(i)], rows[static_cast<size_t>(i)]);
    EXPECT_EQ(Walk(true), rows);
    ExpectIndexed(rows);
    // Deletes: the first, a middle and the last record.
    for (int i : {5, 2, 0}) {
        GoTo(ids[static_cast<size_t>(i)]);
        ASSERT_TRUE(Table()->DeleteRecord(cursor.get()));
        rows.erase(rows.begin() + i);
    }
    Reopen();
    EXPECT_EQ(Walk(true), rows);
    ExpectIndexed(rows);
    EXPECT_EQ(Table()->InternalGetRecordCount(cursor.get()), 5);
}

TEST_P(DiskTable, SeededChangesMatchAModelAcrossCommitsAndReopens) {
    Open();
    std::mt19937 rng(1213u + static_cast<uint32_t>(GetParam()));
    std::map<int32_t, std::pair<TABSPageItemID, Row>> model;
    const size_t sizeChoices[] = {0, 1, 20, 300, 447, 448, 900, 5000, 20000};
    auto randomRow = [&](int32_t id) {
        Row r;
        r.ID = id;
        r.Name = "item " + std::to_string(rng() % 1000);
        for (auto& b : r.Blobs) b = Value(sizeChoices[rng() % std::size(sizeChoices)], rng());
        return r;
    };
    for (int step = 0; step < 160; ++step) {
        const uint32_t op = rng() % 10;
        if (op < 5 || model.empty()) {
            int32_t id;
            do id = static_cast<int32_t>(rng() % 100000); while (model.count(id));
            Row r = randomRow(id);
            model[r.ID] = {Insert(r), r};
        } else {
            auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
            if (op < 8) {
                Row r = randomRow(it->first);
                Update(it->second.first, r);
                it->second.second = r;
            } else {
                GoTo(it->second.first);
                ASSERT_TRUE(Table()->DeleteRecord(cursor.get()));
                model.erase(it);
            }
        }
        {
            // Every change is committed: the file as it stands is consistent.
            const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
            ASSERT_TRUE(report.Ok()) << "step " << step << ": " << report.Problems[0];
        }
        if (step % 40 == 39) {
            Reopen();
            std::vector<Row> expected;
            std::vector<std::pair<TABSPageItemID, Row>> byPosition;
            for (auto& [id, entry] : model) byPosition.push_back(entry);
            std::sort(byPosition.begin(), byPosition.end(), [](const auto& a, const auto& b) {
                return a.first.PageNo != b.first.PageNo ? a.first.PageNo < b.first.PageNo
                                                        : a.first.PageItemNo < b.first.PageItemNo;
            });
            for (auto& e : byPosition) expected.push_back(e.second);
            ASSERT_EQ(Walk(true), expected) << "step " << step;
            ExpectIndexed(expected);
            cursor.reset();
            Disconnect();
            const TABSDatabaseCheckReport report = CheckDatabaseFile(file);
            ASSERT_TRUE(report.Ok()) << report.Problems[0];
            Connect();
            Open();
        }
    }
}

TEST_P(DiskTable, ARecipesRecordPageHoldsTheRowAsLaidOut) {
    if (GetParam() != 512) GTEST_SKIP() << "the page is written out at 512";
    Open();
    Row r;
    r.ID = 0x01020304;
    r.Name = "Soup";
    r.Blobs[0] = Value(10, 1);
    const TABSPageItemID id = Insert(r);
    EXPECT_EQ(id.PageItemNo, 0);
    cursor.reset();
    Disconnect();
    const Bytes page = PageBytes(ReadAllBytes(file), 512, id.PageNo);
    ASSERT_EQ(page.size(), 512u);
    EXPECT_EQ(LoadLE<uint16_t>(&page[8]), 10);
    // One 299-byte slot a page (M = 1, B = 1): bitmap 01, then the disk record at 41.
    EXPECT_EQ(page[40], 0x01);
    const uint8_t* rec = &page[41];
    // Null bitmap (11 fields, 2 bytes): the empty values Struct(6), Cook(7) and Comment(8) are null.
    EXPECT_EQ(rec[0], 0xC0);
    EXPECT_EQ(rec[1], 0x01);
    EXPECT_EQ(LoadLE<int32_t>(rec + 2), 0x01020304) << "ID at 2";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 14)), "Soup") << "Name at 2+4+4+2+2";
    const TABSPageItemID descr = LoadPageItemID({rec + 14 + 256, 6}, 0);
    EXPECT_GT(descr.PageNo, 0) << "Descr's reference at 270, a small value";
    EXPECT_NE(descr.PageItemNo, 65535);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(LoadPageItemID({rec + 270 + 6 * k, 6}, 0).PageNo, 0);
    for (int k = 41 + 299; k < 512; ++k) ASSERT_EQ(page[k], 0);
}

TEST_P(DiskTable, SchemaOperationsAndTheirFailures) {
    // Exclusive use while another cursor has the table open.
    Open();
    TABSLocalCursor second;
    second.TableName = u"Recipes";
    second.Session = &session;
    second.Exclusive = true;
    EXPECT_EQ(NativeErrorOf([&] { second.OpenTable(data->FindOrCreateTableData(&second)); }), 20242);
    Row r;
    r.ID = 7;
    r.Blobs[0] = Value(2000, 3);
    Insert(r);
    cursor.reset();

    // A table without fields leaves nothing behind.
    TABSLocalCursor maker;
    maker.TableName = u"Empty";
    maker.Session = &session;
    TABSTableData* t = data->CreateTableData(&maker);
    EXPECT_EQ(NativeErrorOf([&] { t->CreateTable(&maker, TABSFieldDefs(), TABSIndexDefs(), TABSConstraintDefs()); }),
              20128);
    data->FreeTableData(t);
    // A second table of an existing name is refused and its pages go back.
    maker.TableName = u"recipes";
    t = data->CreateTableData(&maker);
    TABSFieldDefs defs;
    DefineRecipesFields(defs);
    EXPECT_EQ(NativeErrorOf([&] { t->CreateTable(&maker, defs, TABSIndexDefs(), TABSConstraintDefs()); }), 30395);
    data->FreeTableData(t);
    std::vector<String> tables;
    data->GetTablesList(tables);
    EXPECT_EQ(tables, std::vector<String>{u"Recipes"});

    // Emptying keeps the table; renaming moves the entry; deleting removes it and its pages.
    maker.TableName = u"Recipes";
    data->FindOrCreateTableData(&maker)->EmptyTable(&maker);
    Open();
    EXPECT_EQ(Walk(true), std::vector<Row>{});
    cursor.reset();
    data->FindOrCreateTableData(&maker)->RenameTable(u"Dishes", &maker);
    tables.clear();
    data->GetTablesList(tables);
    EXPECT_EQ(tables, std::vector<String>{u"Dishes"});
    maker.TableName = u"Dishes";
    data->FindOrCreateTableData(&maker)->DeleteTable(&maker, false);
    tables.clear();
    data->GetTablesList(tables);
    EXPECT_TRUE(tables.empty());
    Disconnect();
    // Every page of the table went back: the file uses what a new file of the same geometry uses.
    auto fresh = std::make_unique<TABSDiskDatabaseData>();
    fresh->SetDatabaseName(dir.File("fresh.abs"));
    fresh->SetPageSize(GetParam());
    fresh->SetPageCountInExtent(8);
    fresh->SetMaxSessionCount(8);
    fresh->CreateDatabase();
    EXPECT_EQ(CheckDatabaseFile(file).UsedPageCount, CheckDatabaseFile(dir.File("fresh.abs")).UsedPageCount);
    Connect();
}

TEST_P(DiskTable, AFailedUpdateLeavesNoHalfOfItInTheFile) {
    Open();
    Row r;
    r.ID = 1;
    r.Blobs[0] = Value(100, 1);
    r.Blobs[1] = Value(5000, 2);
    const TABSPageItemID id = Insert(r);
    // The first value is replaced (its old value deleted, the new one stored) before the second
    // field's reference, damaged in the buffer, makes the update fail.
    GoTo(id);
    Row changed = r;
    changed.Blobs[0] = Value(200, 3);
    changed.Blobs[1] = Value(300, 4);
    Fill(changed);
    StorePageItemID({Buffer() + Field(6)->MemoryOffset, 6}, 0, TABSPageItemID{2, 7});
    EXPECT_NE(NativeErrorOf([&] { (void)Table()->UpdateRecord(cursor.get()); }), 0);
    Table()->ClearModifiedBLOBFieldsInRecordBuffer(Buffer());
    EXPECT_EQ(Walk(true), std::vector<Row>{r}) << "the stored row and both old values are intact";
    Reopen();
    EXPECT_EQ(Walk(true), std::vector<Row>{r});
    EXPECT_EQ(Table()->InternalGetRecordCount(cursor.get()), 1);
}

TEST_P(DiskTable, AnotherOpenerSeesAMultiUserInsertAtOnceAndExclusiveUseConflicts) {
    // Two openers of one file, each with its own handle, page cache and locks, as two processes have.
    // Lock waits pass on a manual clock.
    ManualClock clock;
    ScopedClockOverride useClock(clock);
    Disconnect();
    session.MultiUser = true;
    Connect();
    Open();
    auto other = std::make_unique<TABSDiskDatabaseData>();
    other->SetDatabaseName(file);
    TABSBaseSession otherSession;
    otherSession.MultiUser = true;
    other->ConnectSession(&otherSession);
    {
        TABSLocalCursor c;
        c.TableName = u"Recipes";
        c.Session = &otherSession;
        c.OpenTable(other->FindOrCreateTableData(&c));
        EXPECT_EQ(Table()->InternalGetRecordCount(cursor.get()), 0);
        std::memset(c.FCurrentRecordBuffer, 0, static_cast<size_t>(c.FRecordSize));
        TABSCursor* pc = &c;
        ASSERT_TRUE(c.TableData()->InsertRecord(pc));
        EXPECT_EQ(Table()->InternalGetRecordCount(cursor.get()), 1) << "counted at once by the other opener";

        TABSLocalCursor exclusive;
        exclusive.TableName = u"Recipes";
        exclusive.Session = &otherSession;
        exclusive.Exclusive = true;
        TABSDiskDatabaseData* otherData = other.get();
        EXPECT_EQ(NativeErrorOf([&] { exclusive.OpenTable(otherData->FindOrCreateTableData(&exclusive)); }), 20242)
            << "the opener's own cursor has the table";
    }
    {
        TABSLocalCursor exclusive;
        exclusive.TableName = u"Recipes";
        exclusive.Session = &otherSession;
        exclusive.Exclusive = true;
        TABSDiskDatabaseData* otherData = other.get();
        EXPECT_EQ(NativeErrorOf([&] { exclusive.OpenTable(otherData->FindOrCreateTableData(&exclusive)); }), 20208)
            << "the first opener's cursor holds its shared lock";
    }
    other->DisconnectSession(&otherSession);
    other.reset();
    cursor.reset();
    Disconnect();
    session.MultiUser = false;
    Connect();
}

TEST_P(DiskTable, DamagedPagesOfEveryStructureEndInEngineErrors) {
    Open();
    std::mt19937 rng(77u + static_cast<uint32_t>(GetParam()));
    for (int i = 0; i < 12; ++i) {
        Row r;
        r.ID = i + 1;
        r.Name = "r" + std::to_string(i);
        for (auto& b : r.Blobs) b = Value(std::vector<size_t>{0, 5, 440, 2000, 9000}[rng() % 5], rng());
        Insert(r);
    }
    cursor.reset();
    Disconnect();
    const Bytes original = ReadAllBytes(file);
    const size_t pageSize = static_cast<size_t>(GetParam());
    expectStoredSizes = false;
    // The record, BLOB and index pages of the file and the pages of its internal files.
    std::vector<size_t> pages;
    for (size_t p = 0; 380 + (p + 1) * pageSize <= original.size(); ++p) {
        const uint16_t type = LoadLE<uint16_t>(&original[380 + p * pageSize + 8]);
        if (type == ptTableRecord || type == ptTableBlob || type == ptTableIndex || type == ptTableMetaData ||
            type == ptTableMostUpdated || type == ptTableList || type == ptFileSystemDirectory)
            pages.push_back(p);
    }
    ASSERT_FALSE(pages.empty());
    for (int round = 0; round < 80; ++round) {
        Bytes damaged = original;
        const size_t page = pages[rng() % pages.size()];
        for (int k = 0; k < 4; ++k) {
            // Bytes of the page's data area, including BLOB counts, sizes and page lists.
            const size_t at = 380 + page * pageSize + 40 + rng() % (pageSize - 40);
            damaged[at] = static_cast<uint8_t>(rng());
        }
        WriteAllBytes(file, damaged);
        try {
            Connect();
            Open();
            (void)Walk(true);
            (void)Walk(false, IdxID());
            if (FindID(5)) {
                TABSCursor* c = cursor.get();
                (void)Table()->DeleteRecord(c);
            }
        } catch (const EABSException&) {
            // an engine error is the expected answer to damage
        }
        cursor.reset();
        Disconnect();
    }
    WriteAllBytes(file, original);
}

TEST_P(DiskTable, BlobStreamsOfACursorWriteAndReadTheValues) {
    Open();
    const std::string text = SampleText(60000, 5);
    std::memset(Buffer(), 0, static_cast<size_t>(cursor->FRecordSize));
    for (int k = 1; k < 4; ++k) ABSSetBit(true, kBlobFields[k], Buffer());
    {
        std::unique_ptr<TABSStream> blob = Table()->InternalCreateBlobStream(cursor.get(), true, 5, TABSBLOBOpenMode::bomWrite);
        blob->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        Table()->WriteBLOBFieldToRecordBuffer(cursor.get(), 5, *blob);
    }
    TABSCursor* c = cursor.get();
    ASSERT_TRUE(Table()->InsertRecord(c));
    const TABSPageItemID id = cursor->CurrentRecordID;
    Reopen();
    GoTo(id);
    std::unique_ptr<TABSStream> blob = Table()->InternalCreateBlobStream(cursor.get(), false, 5, TABSBLOBOpenMode::bomRead);
    ASSERT_EQ(blob->Size(), static_cast<int64_t>(text.size()));
    std::string back(text.size(), '\0');
    blob->ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, text);
    // Without compression the stored bytes are the text itself.
    TABSPartialTemporaryBLOBDescriptor d;
    ABSMemPtr stored;
    Table()->GetDirectBlobData(cursor.get(), 5, Buffer(), d, stored);
    EXPECT_EQ(d.UncompressedSize, static_cast<int64_t>(text.size()));
    ASSERT_EQ(d.CompressedSize, static_cast<int64_t>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.get()), text.size()), text);
    blob.reset();
    // An empty value written through a stream makes the field null.
    std::unique_ptr<TABSStream> empty = Table()->InternalCreateBlobStream(cursor.get(), false, 5, TABSBLOBOpenMode::bomWrite);
    empty->SetSize(0);
    Table()->WriteBLOBFieldToRecordBuffer(cursor.get(), 5, *empty);
    EXPECT_TRUE(ABSGetBit(5, Buffer()));
    Table()->ClearModifiedBLOBFieldsInRecordBuffer(Buffer());
}

TEST(DiskTableEncrypted, BlobStreamsOfAnEncryptedFileStayInMemory) {
    TempDir dir;
    PrivateTempDirectory temp;
    TABSPassword password;
    password.Password = "kitchen";
    auto db = std::make_unique<TABSDiskDatabaseData>();
    db->SetDatabaseName(dir.File("secret.abs"));
    db->SetPassword(password);
    db->SetPageSize(4096);
    db->CreateDatabase();
    TABSBaseSession session;
    auto* data = static_cast<TABSDiskDatabaseData*>(DatabaseDataList().Add(std::move(db)));
    data->ConnectSession(&session);
    ASSERT_TRUE(data->Encrypted());
    {
        TABSLocalCursor c;
        c.TableName = u"Recipes";
        c.Session = &session;
        TABSFieldDefs defs;
        DefineRecipesFields(defs);
        data->CreateTableData(&c)->CreateTable(&c, defs, TABSIndexDefs(), TABSConstraintDefs());
        c.OpenTable(data->FindOrCreateTableData(&c));
        // Past the memory limit of a temporary stream (1 MiB) an unencrypted table's stream would
        // move into a temporary file.
        const std::string text = SampleText(1200000, 9);
        auto blob = c.TableData()->InternalCreateBlobStream(&c, true, 5, TABSBLOBOpenMode::bomWrite);
        blob->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        EXPECT_TRUE(std::filesystem::is_empty(temp.Path())) << "no temporary file holds the clear value";
    }
    data->DisconnectSession(&session);
    EXPECT_TRUE(data->FreeIfNoSessionsConnected());
}

INSTANTIATE_TEST_SUITE_P(PageSizes, DiskTable, ::testing::Values(512, 4096));

} // namespace
} // namespace brimlow
