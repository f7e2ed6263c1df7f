// A recipe book through the table component, as the application works with it: the database
// component, both tables created from advanced definitions, rows inserted, found by ID, edited with
// their BLOBs rewritten through streams, cancelled, deleted, bookmarks, and reopening.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dbengine/query/ABSBLOBStream.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "platform/core/Endian.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "testing/BookSchema.h"
#include "RecipesMetadataBytes.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace table_book_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// The columns of a book's Recipes table as the application declares them.
void DeclareRecipes(TABSTable& t) {
    TABSAdvFieldDefs& f = t.AdvFieldDefs();
    f.Clear();
    f.Add(u"ID", A::aftAutoInc, 0, true);
    f.Add(u"ParentID", A::aftInteger);
    f.Add(u"ItemType", A::aftSmallint);
    f.Add(u"Mark", A::aftSmallint);
    f.Add(u"Name", A::aftString, 255);
    f.Add(u"Descr", A::aftBlob);
    f.Add(u"Struct", A::aftBlob);
    f.Add(u"Cook", A::aftBlob);
    f.Add(u"Comment", A::aftBlob);
    f.Add(u"Level", A::aftByte);
    f.Add(u"SortCode", A::aftInteger);
    t.IndexDefs().Clear();
    t.IndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
}

// Per Recipes row of a qbk-dump output: ID, Name, the Descr length (or null), and whether the Descr
// bytes hash as the file DIR/ID.descr (absent for null).
constexpr const char* kRowsOfDump = R"(
import hashlib, json, os, sys
rows = []
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    if o.get('table') != 'Recipes' or 'values' not in o:
        continue
    v, b = o['values'], o['blobs']['Descr']
    path = os.path.join(sys.argv[2], '%d.descr' % v['ID'])
    if b is None:
        ok = not os.path.exists(path)
        length = 'null'
    else:
        ok = hashlib.sha256(open(path, 'rb').read()).hexdigest() == b['sha256']
        length = b['length']
    rows.append((v['ID'], '%d %s %s %s' % (v['ID'], v['Name'], length, ok)))
for _, text in sorted(rows):
    print(text)
)";

// Whether the closed file passes the independent file check (the first problem otherwise).
std::string FileProblems(const String& file) {
    const TABSDatabaseCheckReport r = CheckDatabaseFile(file);
    return r.Ok() ? std::string() : r.Problems.front();
}

std::string Bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

// A BLOB written as the application writes it: a write stream, position 0, Truncate, CopyFrom.
void WriteBlob(TABSTable& t, const char16_t* field, const std::string& bytes) {
    TMemoryStream source;
    if (!bytes.empty()) source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    source.SetPosition(0);
    std::unique_ptr<TStream> s = t.CreateBlobStream(t.FieldByName(field), TBlobStreamMode::bmWrite);
    s->SetPosition(0);
    static_cast<TABSBLOBStream*>(s.get())->Truncate();
    if (!bytes.empty()) s->CopyFrom(source, static_cast<int64_t>(bytes.size()));
}

std::string ReadBlob(TABSTable& t, const char16_t* field) {
    return static_cast<TBlobField*>(t.FieldByName(field))->AsBytes();
}

struct BookParam {
    bool inFile;
    int32_t pageSize;
};

class ABSTableBook : public ::testing::TestWithParam<BookParam> {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"DB1");
        if (GetParam().inFile) {
            db->SetDatabaseFileName(dir.File("book.qbk"));
            db->SetPageSize(GetParam().pageSize);
            db->CreateDatabase();
        } else {
            db->SetDatabaseName(u"MEMORY");
        }
        db->Open();
        recipes = MakeTable(u"Recipes");
        settings = MakeTable(u"Settings");
    }
    void TearDown() override {
        recipes.reset();
        settings.reset();
        if (GetParam().inFile) db->Close();
        db.reset();
        if (!GetParam().inFile) {
            // The memory database outlives the component: its tables go with the test.
            auto cleaner = std::make_unique<TABSDatabase>();
            cleaner->SetDatabaseName(u"MEMORY");
            cleaner->Open();
            for (const char16_t* name : {u"Recipes", u"Settings"}) {
                auto t = std::make_unique<TABSTable>();
                t->SetDatabaseName(u"MEMORY");
                t->SetTableName(name);
                if (t->Exists()) t->DeleteTable();
            }
        }
    }
    std::unique_ptr<TABSTable> MakeTable(const char16_t* name) {
        auto t = std::make_unique<TABSTable>();
        t->SetDatabaseName(db->DatabaseName());
        t->SetTableName(name);
        return t;
    }
    void CreateBook() {
        DeclareRecipes(*recipes);
        recipes->CreateTable();
        settings->AdvFieldDefs().Clear();
        settings->AdvFieldDefs().Add(u"Version", A::aftSmallint);
        settings->AdvFieldDefs().Add(u"Styles", A::aftBlob);
        settings->CreateTable();
        settings->Open();
        settings->Insert();
        settings->FieldByName(u"Version")->SetAsInteger(6);
        settings->Post();
        settings->Close();
    }
    int32_t AddRecipe(const char16_t* name, int32_t mark, const std::string& descr) {
        recipes->Append();
        EXPECT_EQ(recipes->RecNo(), -1); // while inserting
        recipes->FieldByName(u"ParentID")->SetAsInteger(0);
        recipes->FieldByName(u"Name")->SetAsString(name);
        recipes->FieldByName(u"Mark")->SetAsInteger(mark);
        WriteBlob(*recipes, u"Descr", descr);
        recipes->Post();
        return recipes->FieldByName(u"ID")->AsInteger();
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    std::unique_ptr<TABSTable> recipes, settings;
};

TEST_P(ABSTableBook, CreatedTablesReadBackTheDeclaredDefinitions) {
    CreateBook();
    if (GetParam().inFile) {
        db->Close();
        EXPECT_EQ(FileProblems(db->DatabaseFileName()), "");
        db->Open();
    }
    EXPECT_TRUE(recipes->Exists());
    EXPECT_TRUE(settings->Exists());
    recipes->Open();
    // The engine's definitions of the open table against the book's schema written by hand.
    TABSFieldDefs expected;
    DefineRecipesFields(expected);
    const TABSFieldDefs& got = recipes->Handle()->FieldDefs;
    ASSERT_EQ(got.Count(), expected.Count());
    for (int32_t i = 0; i < expected.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.GetFieldDef(i)->Name, expected.GetFieldDef(i)->Name);
        EXPECT_EQ(got.GetFieldDef(i)->AdvancedFieldType, expected.GetFieldDef(i)->AdvancedFieldType);
        EXPECT_EQ(got.GetFieldDef(i)->FieldSize, expected.GetFieldDef(i)->FieldSize);
    }
    recipes->IndexDefs().Updated = false;
    recipes->UpdateIndexDefs();
    const TABSAdvIndexDef* idx = recipes->AdvIndexDefs().Find(u"idxID");
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx->Fields, u"ID");
    EXPECT_EQ(idx->MaxIndexedSizes, u"20");
    EXPECT_EQ(idx->Options, (TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique}));
    // Dataset field types: the autoincrement ID is not required; Level (a byte) shows as a word.
    EXPECT_EQ(recipes->FieldByName(u"ID")->DataType(), TFieldType::ftAutoInc);
    EXPECT_FALSE(recipes->FieldByName(u"ID")->Required);
    EXPECT_EQ(recipes->FieldByName(u"Level")->DataType(), TFieldType::ftWord);
    EXPECT_EQ(recipes->FieldByName(u"Name")->Size(), 255);
    settings->Open();
    EXPECT_EQ(settings->RecordCount(), 1);
    EXPECT_EQ(settings->FieldByName(u"Version")->AsInteger(), 6);
}

TEST_P(ABSTableBook, StoredRecipesDefinitionsAreTheStreamWrittenByHand) {
    if (!GetParam().inFile) GTEST_SKIP() << "only a file keeps a metadata stream";
    CreateBook();
    recipes->Open();
    auto* cursor = dynamic_cast<TABSLocalCursor*>(recipes->Handle());
    ASSERT_NE(cursor, nullptr);
    auto* table = dynamic_cast<TABSDiskTableData*>(cursor->TableData());
    ASSERT_NE(table, nullptr);
    const std::vector<uint8_t> stored = table->ReadMetadataBytes(cursor->Session->SessionID);
    const std::string bytes(stored.begin(), stored.end());
    // Object ids and root pages are wherever this file put the table: the first field's id, the
    // index's root from its definition, the record-page and BLOB-page roots from the last eight bytes.
    // A created table's null defaults carry their field's type.
    ASSERT_GE(bytes.size(), 8u);
    const TABSIndexDef* idx = cursor->FIndexDefs->GetIndexDefByName(u"idxID");
    ASSERT_NE(idx, nullptr);
    RecipesStreamForm form;
    form.FirstObjectID = cursor->FieldDefs.GetFieldDef(0)->ObjectID;
    form.TypedNullDefaults = true;
    form.IndexRoot = idx->RootPageNo;
    form.RecordPagesRoot = LoadLE<int32_t>(stored.data() + stored.size() - 8);
    form.BlobPagesRoot = LoadLE<int32_t>(stored.data() + stored.size() - 4);
    EXPECT_EQ(bytes, RecipesBytes(form));
}

TEST_P(ABSTableBook, RowsAreInsertedFoundEditedCancelledAndDeleted) {
    CreateBook();
    recipes->Open();
    recipes->SetIndexName(u"idxID");
    const std::string d1 = Bytes(447, 1), d2 = Bytes(448, 2), d3 = Bytes(4096, 3), big = Bytes(200 * 1024, 4);
    EXPECT_EQ(AddRecipe(u"Борщ", 1, d1), 1);
    EXPECT_EQ(AddRecipe(u"Щи", 2, d2), 2);
    EXPECT_EQ(AddRecipe(u"Каша", 3, ""), 3);
    // An explicit ID is kept.
    recipes->Insert();
    recipes->FieldByName(u"ID")->SetAsInteger(10);
    recipes->FieldByName(u"Name")->SetAsString(u"Десять");
    recipes->Post();
    EXPECT_EQ(recipes->FieldByName(u"ID")->AsInteger(), 10);
    EXPECT_EQ(recipes->RecordCount(), 4);

    ASSERT_TRUE(recipes->FindKey({Variant(2)}));
    EXPECT_EQ(recipes->FieldByName(u"Name")->AsString(), u"Щи");
    EXPECT_FALSE(recipes->FindKey({Variant(5)}));
    EXPECT_EQ(recipes->FieldByName(u"ID")->AsInteger(), 2); // not found: the row stays
    EXPECT_EQ(ReadBlob(*recipes, u"Descr"), d2);

    // Edit after reading the BLOB, as the application saves an item.
    recipes->Edit();
    recipes->FieldByName(u"Name")->SetAsString(u"Щи суточные");
    recipes->FieldByName(u"Mark")->SetAsInteger(5);
    WriteBlob(*recipes, u"Descr", big);
    WriteBlob(*recipes, u"Cook", d3);
    recipes->Post();
    ASSERT_TRUE(recipes->FindKey({Variant(2)}));
    EXPECT_EQ(recipes->FieldByName(u"Name")->AsString(), u"Щи суточные");
    EXPECT_EQ(recipes->FieldByName(u"Mark")->AsInteger(), 5);
    EXPECT_EQ(ReadBlob(*recipes, u"Descr"), big);
    EXPECT_EQ(ReadBlob(*recipes, u"Cook"), d3);

    // Cancel leaves the row and its BLOBs as they were.
    recipes->Edit();
    recipes->FieldByName(u"Name")->SetAsString(u"не то");
    WriteBlob(*recipes, u"Descr", d1);
    recipes->Cancel();
    EXPECT_EQ(recipes->FieldByName(u"Name")->AsString(), u"Щи суточные");
    EXPECT_EQ(ReadBlob(*recipes, u"Descr"), big);

    // Bookmarks.
    const TBookmark b2 = recipes->GetBookmark();
    ASSERT_EQ(b2.size(), 7u);
    recipes->First();
    EXPECT_EQ(recipes->FieldByName(u"ID")->AsInteger(), 1);
    const TBookmark b1 = recipes->GetBookmark();
    EXPECT_LT(recipes->CompareBookmarks(b1, b2), 0);
    EXPECT_EQ(recipes->CompareBookmarks(b2, b2), 0);
    EXPECT_EQ(recipes->CompareBookmarks(b1, TBookmark()), -1);
    EXPECT_EQ(recipes->CompareBookmarks(TBookmark(), b1), 1);
    EXPECT_TRUE(recipes->BookmarkValid(b2));
    recipes->GotoBookmark(b2);
    EXPECT_EQ(recipes->FieldByName(u"ID")->AsInteger(), 2);
    EXPECT_EQ(recipes->RecNo(), 2);

    // Delete.
    ASSERT_TRUE(recipes->FindKey({Variant(3)}));
    recipes->Delete();
    EXPECT_EQ(recipes->RecordCount(), 3);
    EXPECT_FALSE(recipes->FindKey({Variant(3)}));
    EXPECT_FALSE(recipes->BookmarkValid(TBookmark()));

    // Navigation over what is left, in index order.
    std::vector<int32_t> ids;
    for (recipes->First(); !recipes->Eof(); recipes->Next()) ids.push_back(recipes->FieldByName(u"ID")->AsInteger());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 10}));
    ids.clear();
    for (recipes->Last(); !recipes->BOF(); recipes->Prior()) ids.push_back(recipes->FieldByName(u"ID")->AsInteger());
    EXPECT_EQ(ids, (std::vector<int32_t>{10, 2, 1}));

    if (!GetParam().inFile) return;
    // Reopening reads the same rows. Closing the database closes the table on it first.
    db->Close();
    EXPECT_FALSE(recipes->Active());
    EXPECT_EQ(db->DataSetCount(), 0);
    db->Open();
    recipes->Open();
    recipes->SetIndexName(u"idxID");
    ASSERT_TRUE(recipes->FindKey({Variant(2)}));
    EXPECT_EQ(recipes->FieldByName(u"Name")->AsString(), u"Щи суточные");
    EXPECT_EQ(ReadBlob(*recipes, u"Descr"), big);
    ASSERT_TRUE(recipes->FindKey({Variant(1)}));
    EXPECT_EQ(ReadBlob(*recipes, u"Descr"), d1);
    EXPECT_EQ(recipes->RecordCount(), 3);
    recipes->Close();
    db->Close();
    EXPECT_EQ(FileProblems(db->DatabaseFileName()), "");

    // A second process reads the same rows.
    for (auto [id, bytes] : {std::pair{1, &d1}, {2, &big}}) {
        std::ofstream(dir.Path() + "/" + std::to_string(id) + ".descr", std::ios::binary) << *bytes;
    }
    ChildProcess dump({HelperProgram("QBK_DUMP"), FileSystemName(db->DatabaseFileName())});
    const std::string out = dir.Path() + "/dump.jsonl";
    {
        std::ofstream o(out);
        for (std::string line; !(line = dump.ReadLine()).empty();) o << line << "\n";
    }
    EXPECT_EQ(dump.Finish(), 0);
    ChildProcess check({"/usr/bin/python3", "-c", kRowsOfDump, out, dir.Path()});
    std::vector<std::string> rows;
    for (std::string line; !(line = check.ReadLine()).empty();) rows.push_back(line);
    EXPECT_EQ(check.Finish(), 0);
    EXPECT_EQ(rows, (std::vector<std::string>{"1 Борщ 447 True", "2 Щи суточные 204800 True", "10 Десять null True"}));
}

TEST_P(ABSTableBook, FindKeyWithoutAnActiveIndexAndWritesOutsideEditAreRefused) {
    CreateBook();
    recipes->Open();
    EXPECT_EQ(ErrorTextOf([&] { recipes->FindKey({Variant(1)}); }), u"No index currently active");
    EXPECT_EQ(NativeErrorOf([&] { recipes->FieldByName(u"Name")->SetAsString(u"x"); }), 10007);
    EXPECT_EQ(NativeErrorOf([&] { recipes->CreateBlobStream(recipes->FieldByName(u"Descr"), TBlobStreamMode::bmWrite); }),
              10111);
    // A read stream works on an empty dataset and reads nothing.
    auto s = recipes->CreateBlobStream(recipes->FieldByName(u"Descr"), TBlobStreamMode::bmRead);
    char c;
    EXPECT_EQ(s->Read(&c, 1), 0);
    s.reset();
    // A value outside the column's storage range is refused, not cut to its low bits.
    recipes->Insert();
    EXPECT_THROW(recipes->FieldByName(u"Level")->SetAsInteger(256), EConvertError);
    recipes->FieldByName(u"Level")->SetAsInteger(255);
    recipes->Post();
    EXPECT_EQ(recipes->FieldByName(u"Level")->AsInteger(), 255);
    // A closed table answers no last autoincrement value.
    recipes->Close();
    EXPECT_EQ(NativeErrorOf([&] { recipes->LastAutoincValue(0); }), 10312);
    EXPECT_EQ(recipes->RecordCount(), 0);
}

// Two connections of a multi-user book: a table open in one keeps the other from adding an index,
// which gives up after 50 tries about 100 ms apart (on the manual clock); once closed, the index is added.
TEST(ABSTableMultiUser, AddIndexWaitsForTheExclusiveLockThenGivesUp) {
    TempDir dir;
    const String file = dir.File("shared.qbk");
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    {
        TABSDatabase maker;
        maker.SetDatabaseName(u"Maker");
        maker.SetDatabaseFileName(file);
        maker.SetPageSize(512);
        maker.CreateDatabase();
    }
    TABSSession second;
    second.SetSessionName(u"Second");
    std::unique_ptr<TABSDatabase> dbs[2];
    std::unique_ptr<TABSTable> tables[2];
    for (int i = 0; i < 2; ++i) {
        dbs[i] = std::make_unique<TABSDatabase>();
        if (i == 1) dbs[i]->SetSessionName(u"Second");
        dbs[i]->SetDatabaseName(i == 0 ? u"First" : u"Other");
        dbs[i]->SetDatabaseFileName(file);
        dbs[i]->SetMultiUser(true);
        dbs[i]->Open();
        tables[i] = std::make_unique<TABSTable>();
        if (i == 1) tables[i]->SetSessionName(u"Second");
        tables[i]->SetDatabaseName(dbs[i]->DatabaseName());
        tables[i]->SetTableName(u"Recipes");
    }
    DeclareRecipes(*tables[0]);
    tables[0]->CreateTable();
    tables[1]->Open();

    const uint64_t slept = clock.TotalSlept();
    EXPECT_EQ(NativeErrorOf([&] { tables[0]->AddIndex(u"byName", u"Name", TIndexOptions()); }), 20228);
    // 50 tries, each followed by a sleep of 50 to 99 ms.
    EXPECT_GE(clock.TotalSlept() - slept, 50u * 50u) << "it kept trying";
    EXPECT_LT(clock.TotalSlept() - slept, 50u * 100u);
    tables[0]->IndexDefs().Updated = false;
    tables[0]->UpdateIndexDefs();
    EXPECT_EQ(tables[0]->IndexDefs().Find(u"byName"), nullptr);

    tables[1]->Close();
    tables[0]->AddIndex(u"byName", u"Name", TIndexOptions());
    tables[0]->IndexDefs().Updated = false;
    tables[0]->UpdateIndexDefs();
    EXPECT_NE(tables[0]->IndexDefs().Find(u"byName"), nullptr);
    for (auto& t : tables) t.reset();
    for (auto& d : dbs) d->Close();
}

// A process that ends through exit() with a book and its table still open (no destructors of the
// caller's objects run) closes the book on the way out: the exit handlers finish, the row posted is in
// the file and no log is left beside it.
TEST(ABSEngineExit, AProcessEndingWithABookOpenClosesTheBookAndEnds) {
    TempDir dir;
    const String file = dir.File("open-at-exit.qbk");
    EXPECT_EXIT(
        {
            ::alarm(60); // a hang in the exit handlers ends the child by a signal instead
            // Held by statics: what the exit leaves alive stays reachable, as in a program's globals.
            static auto* db = new TABSDatabase;
            db->SetDatabaseName(u"AtExit");
            db->SetDatabaseFileName(file);
            db->SetPageSize(4096);
            db->CreateDatabase();
            db->Open();
            static auto* t = new TABSTable;
            t->SetDatabaseName(u"AtExit");
            t->SetTableName(u"Recipes");
            DeclareRecipes(*t);
            t->CreateTable();
            t->Open();
            t->Append();
            t->FieldByName(u"Name")->SetAsString(u"posted before the exit");
            t->Post();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(FileExists(file + u"-log"));
    EXPECT_EQ(FileProblems(file), "");
    TABSDatabase db;
    db.SetDatabaseName(u"AfterExit");
    db.SetDatabaseFileName(file);
    db.Open();
    TABSTable t;
    t.SetDatabaseName(u"AfterExit");
    t.SetTableName(u"Recipes");
    t.Open();
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName(u"Name")->AsString(), u"posted before the exit");
    t.Close();
    db.Close();
}

INSTANTIATE_TEST_SUITE_P(Books, ABSTableBook,
                         ::testing::Values(BookParam{true, 512}, BookParam{true, 4096}, BookParam{false, 4096}),
                         [](const ::testing::TestParamInfo<BookParam>& p) {
                             return p.param.inFile ? "File" + std::to_string(p.param.pageSize) : std::string("Memory");
                         });

} // namespace table_book_test
} // namespace brimlow
