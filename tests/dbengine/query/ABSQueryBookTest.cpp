// The book window's query on a real book file: "select ID, ParentID, ItemType, Mark, Name from Recipes
// order by Level,SortCode" opened live over a book of 2,000 items (512-byte pages, RVF-sized BLOBs).
// The rows must come in (Level, SortCode) order of the items the book was made from; a Name posted
// through the query is there after reopening; the file passes the file check and keeps only idxID.
// Without the live request the result is a read-only copy whose ID is a plain integer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "testing/BookFile.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace query_book_test {

using namespace brimlow::testing;

constexpr const char16_t* kTreeQuery = u"select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode";

class ABSQueryBook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        items = new std::vector<BookRecipe>(MakeBookTree(2000, 20261214u, 2048));
        dir = new TempDir();
        file = new String(dir->File("book.qbk"));
        BookFile::Create(*file, 512);
        BookFile book(*file);
        for (const BookRecipe& r : *items) book.Insert(r);
    }
    static std::string FileProblem() {
        const TABSDatabaseCheckReport report = CheckDatabaseFile(*file);
        return report.Problems.empty() ? std::string() : report.Problems.front();
    }
    static void TearDownTestSuite() {
        delete file;
        delete dir;
        delete items;
    }
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"BOOK");
        db->SetDatabaseFileName(*file);
        db->Open();
    }
    void TearDown() override {
        if (db) db->Close();
    }
    std::unique_ptr<TABSQuery> OpenTree(bool live) {
        auto q = std::make_unique<TABSQuery>();
        q->SetDatabaseName(u"BOOK");
        q->SetSQLText(kTreeQuery);
        q->SetRequestLive(live);
        q->Open();
        return q;
    }
    // Reads the rows as the book window does and checks them against the items.
    void CheckTreeRows(TABSQuery& q) {
        std::vector<String> names;
        for (int32_t i = 0; i < q.FieldCount(); ++i) names.push_back(q.Fields()[i]->FieldName());
        ASSERT_EQ(names, (std::vector<String>{u"ID", u"ParentID", u"ItemType", u"Mark", u"Name"}));
        std::set<int32_t> seen;
        std::pair<int, int32_t> previous{-1, -1};
        for (q.First(); !q.Eof(); q.Next()) {
            const int32_t id = q.FieldByName(u"ID")->AsInteger();
            ASSERT_TRUE(id >= 1 && id <= static_cast<int32_t>(items->size()));
            const BookRecipe& r = (*items)[static_cast<size_t>(id - 1)];
            ASSERT_TRUE(seen.insert(id).second) << "ID " << id << " twice";
            const std::pair<int, int32_t> key{r.Level, r.SortCode};
            ASSERT_LE(previous, key) << "ID " << id << " out of (Level, SortCode) order";
            previous = key;
            ASSERT_EQ(q.FieldByName(u"ParentID")->AsInteger(), r.ParentID);
            ASSERT_EQ(q.FieldByName(u"ItemType")->AsInteger(), r.ItemType);
            ASSERT_EQ(q.FieldByName(u"Mark")->AsInteger(), r.Mark);
            ASSERT_EQ(Utf16ToUtf8(q.FieldByName(u"Name")->AsString()), r.Name);
        }
        EXPECT_EQ(seen.size(), items->size());
    }

    static std::vector<BookRecipe>* items;
    static TempDir* dir;
    static String* file;
    std::unique_ptr<TABSDatabase> db;
};
std::vector<BookRecipe>* ABSQueryBook::items = nullptr;
TempDir* ABSQueryBook::dir = nullptr;
String* ABSQueryBook::file = nullptr;

TEST_F(ABSQueryBook, TheLiveTreeQueryReadsInOrderAndPostsANameThatStays) {
    db->Close();
    EXPECT_EQ(FileProblem(), "") << "as made";
    db->Open();
    std::unique_ptr<TABSQuery> q = OpenTree(true);
    EXPECT_FALSE(q->ReadOnly());
    EXPECT_EQ(q->FieldByName(u"ID")->DataType(), TFieldType::ftAutoInc);
    CheckTreeRows(*q);
    if (HasFatalFailure()) return;

    // The 700th row in tree order gets a new name through the query.
    q->First();
    q->MoveBy(699);
    const int32_t id = q->FieldByName(u"ID")->AsInteger();
    q->Edit();
    q->FieldByName(u"Name")->SetAsString(u"Борщ по-киевски");
    q->Post();
    q.reset();
    db->Close();
    db.reset();

    SetUp();
    TABSTable t;
    t.SetDatabaseName(u"BOOK");
    t.SetTableName(u"Recipes");
    t.Open();
    t.SetIndexName(u"idxID");
    ASSERT_TRUE(t.FindKey({Variant(id)}));
    EXPECT_EQ(t.FieldByName(u"Name")->AsString(), u"Борщ по-киевски");
    ASSERT_TRUE(t.FindKey({Variant(id + 1)}));
    EXPECT_EQ(Utf16ToUtf8(t.FieldByName(u"Name")->AsString()), (*items)[static_cast<size_t>(id)].Name);
    t.UpdateIndexDefs();
    ASSERT_EQ(t.IndexDefs().Count(), 1) << "the query's ordering index is not stored";
    EXPECT_EQ(t.IndexDefs().Items(0)->Name, u"idxID");
    t.Close();
    db->Close();
    db.reset();
    const TABSDatabaseCheckReport report = CheckDatabaseFile(*file);
    EXPECT_TRUE(report.Ok()) << (report.Problems.empty() ? std::string() : report.Problems.front());
    (*items)[static_cast<size_t>(id - 1)].Name = Utf16ToUtf8(u"Борщ по-киевски");
}

// The ordering index is built from the rows the session sees: rows added and removed in its open
// transaction count, and a row without a Level sorts before every level (nulls first).
TEST_F(ABSQueryBook, TheLiveTreeQueryOrdersTheRowsOfTheOpenTransaction) {
    db->StartTransaction();
    TABSTable t;
    t.SetDatabaseName(u"BOOK");
    t.SetTableName(u"Recipes");
    t.Open();
    struct Added {
        std::optional<int> level;
        int32_t sortCode;
        int32_t id = 0;
    };
    std::vector<Added> added = {{200, 1}, {std::nullopt, 5}, {0, -1}};
    for (Added& a : added) {
        t.Append();
        t.FieldByName(u"ParentID")->SetAsInteger(0);
        t.FieldByName(u"ItemType")->SetAsInteger(0);
        t.FieldByName(u"Name")->SetAsString(u"added");
        if (a.level) t.FieldByName(u"Level")->SetAsInteger(*a.level);
        t.FieldByName(u"SortCode")->SetAsInteger(a.sortCode);
        t.Post();
        a.id = t.FieldByName(u"ID")->AsInteger();
    }
    t.SetIndexName(u"idxID");
    ASSERT_TRUE(t.FindKey({Variant(3)}));
    t.Delete();
    t.Close();

    std::unique_ptr<TABSQuery> q = OpenTree(true);
    std::vector<int32_t> ids;
    for (q->First(); !q->Eof(); q->Next()) ids.push_back(q->FieldByName(u"ID")->AsInteger());
    q.reset();
    db->Rollback();
    ASSERT_EQ(ids.size(), items->size() + added.size() - 1);
    EXPECT_EQ(ids[0], added[1].id) << "no Level: first";
    EXPECT_EQ(ids[1], added[2].id) << "Level 0, SortCode -1: before the top level's first item";
    EXPECT_EQ(ids.back(), added[0].id) << "Level 200: last";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), 0) << "the deleted row is gone";
}

// The walk along the ordering index may take its rows from what the index's build read; a row
// changed after the query was opened must still show its stored values when the query is read again,
// whoever changed it: another component of the session, the query itself, a statement, another
// session's commit; a change rolled back shows the values as they were.
TEST_F(ABSQueryBook, TheLiveTreeQueryShowsRowsChangedAfterItWasRead) {
    std::unique_ptr<TABSQuery> q = OpenTree(true);
    CheckTreeRows(*q);
    if (HasFatalFailure()) return;
    const auto nameOf = [&](int32_t id) {
        std::u16string found;
        for (q->First(); !q->Eof(); q->Next())
            if (q->FieldByName(u"ID")->AsInteger() == id) found = q->FieldByName(u"Name")->AsString();
        return found;
    };
    const auto setName = [&](TABSTable& t, int32_t id, StringView name) {
        t.SetIndexName(u"idxID");
        ASSERT_TRUE(t.FindKey({Variant(id)}));
        t.Edit();
        t.FieldByName(u"Name")->SetAsString(String(name));
        t.Post();
    };
    TABSTable t;
    t.SetDatabaseName(u"BOOK");
    t.SetTableName(u"Recipes");
    t.Open();

    setName(t, 10, u"через таблицу");
    EXPECT_EQ(nameOf(10), u"через таблицу") << "another component of the session";

    q->First();
    q->MoveBy(300);
    const int32_t edited = q->FieldByName(u"ID")->AsInteger();
    q->Edit();
    q->FieldByName(u"Name")->SetAsString(u"через запрос");
    q->Post();
    EXPECT_EQ(nameOf(edited), u"через запрос") << "the query itself";

    {
        TABSQuery update;
        update.SetDatabaseName(u"BOOK");
        update.SetSQLText(u"update Recipes set Name = 'by statement' where ID = 20");
        update.ExecSQL();
    }
    EXPECT_EQ(nameOf(20), u"by statement") << "a statement";

    {
        TABSSession second;
        second.SetSessionName(u"Second");
        TABSDatabase other;
        other.SetSessionName(u"Second");
        other.SetDatabaseName(u"OTHER");
        other.SetDatabaseFileName(*file);
        other.Open();
        TABSTable ot;
        ot.SetSessionName(u"Second");
        ot.SetDatabaseName(u"OTHER");
        ot.SetTableName(u"Recipes");
        ot.Open();
        other.StartTransaction();
        setName(ot, 30, u"другой сеанс");
        other.Commit();
        ot.Close();
        other.Close();
    }
    EXPECT_EQ(nameOf(30), u"другой сеанс") << "another session's commit";

    // A rebuilt query reads the same; a change rolled back leaves the stored values.
    q->Close();
    q->Open();
    EXPECT_EQ(nameOf(10), u"через таблицу");
    db->StartTransaction();
    setName(t, 40, u"откатится");
    EXPECT_EQ(nameOf(40), u"откатится") << "in the open transaction";
    db->Rollback();
    EXPECT_EQ(Utf16ToUtf8(nameOf(40)), (*items)[39].Name) << "rolled back";
    t.Close();
    q.reset();

    (*items)[9].Name = Utf16ToUtf8(u"через таблицу");
    (*items)[static_cast<size_t>(edited - 1)].Name = Utf16ToUtf8(u"через запрос");
    (*items)[19].Name = "by statement";
    (*items)[29].Name = Utf16ToUtf8(u"другой сеанс");
    CheckTreeRows(*OpenTree(true));
}

TEST_F(ABSQueryBook, WithoutTheLiveRequestTheTreeIsAReadOnlyCopy) {
    std::unique_ptr<TABSQuery> q = OpenTree(false);
    EXPECT_TRUE(q->ReadOnly());
    EXPECT_EQ(q->FieldByName(u"ID")->DataType(), TFieldType::ftInteger);
    CheckTreeRows(*q);
    if (HasFatalFailure()) return;
    q->First();
    EXPECT_ANY_THROW(q->Edit());
}

// Opening a book and reading it as the book window does (both tables, the live tree query with its
// ordering index) writes nothing: the file keeps its bytes and its time. A book that may not be
// written (read-only permission) opens and reads the same way, and a transaction on it is refused.
TEST(ABSQueryBookOpen, OpeningAndReadingABookWritesNothing) {
    TempDir dir;
    const String file = dir.File("untouched.qbk");
    BookFile::Create(file, 512);
    {
        BookFile book(file);
        for (const BookRecipe& r : MakeBookTree(40, 7u, 600)) book.Insert(r);
    }
    const std::string path = FileSystemName(file);
    auto bytesOf = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A time long past, so that any write (within the same second too) shows.
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    const std::string bytes = bytesOf();
    auto modified = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mtim.tv_sec != past[1].tv_sec || st.st_mtim.tv_nsec != past[1].tv_nsec;
    };
    auto readAsTheWindowDoes = [&] {
        TABSDatabase db;
        db.SetDatabaseName(u"UNTOUCHED");
        db.SetDatabaseFileName(file);
        db.Open();
        TABSTable recipes, settings;
        for (auto [t, name] : {std::pair{&recipes, u"Recipes"}, std::pair{&settings, u"Settings"}}) {
            t->SetDatabaseName(u"UNTOUCHED");
            t->SetTableName(name);
            t->Open();
        }
        TABSQuery q;
        q.SetDatabaseName(u"UNTOUCHED");
        q.SetSQLText(kTreeQuery);
        q.SetRequestLive(true);
        q.Open();
        int32_t rows = 0;
        for (q.First(); !q.Eof(); q.Next()) ++rows;
        EXPECT_EQ(rows, 40);
        recipes.SetIndexName(u"idxID");
        EXPECT_TRUE(recipes.FindKey({Variant(17)}));
        const int32_t transaction = NativeErrorOf([&] { db.StartTransaction(); });
        const bool readOnly = db.ReadOnly();
        q.Close();
        db.Close();
        return std::pair{readOnly, transaction};
    };
    EXPECT_EQ(readAsTheWindowDoes(), std::pair(false, 0));
    EXPECT_EQ(bytesOf(), bytes);
    EXPECT_FALSE(modified()) << "the file's time changed";

    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(readAsTheWindowDoes(), std::pair(true, 20332));
    EXPECT_EQ(bytesOf(), bytes);
    EXPECT_FALSE(modified());
    ::chmod(path.c_str(), 0644);
}

} // namespace query_book_test
} // namespace brimlow
