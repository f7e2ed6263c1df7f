// Expressions over memo columns (8-bit and wide): NULL tests, comparisons, LIKE and text functions in
// WHERE, in the select list (a computed memo keeps its whole text) and in UPDATE; and LASTAUTOINC, the
// last value a table's autoincrement column gave out. Each runs in a database file and in the memory
// database, whose tables keep BLOB values differently. Rows written by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QueryRows.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_memo_autoinc_test {

using namespace brimlow::testing;

class ABSSQLMemoAndAutoinc : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        if (InMemory()) {
            db->SetDatabaseName(u"MEMORY");
        } else {
            db->SetDatabaseName(u"MEMODB");
            db->SetDatabaseFileName(dir.File("memo.qbk"));
            db->CreateDatabase();
        }
        db->Open();
        Exec("CREATE TABLE notes (id INTEGER, m MEMO, w WIDEMEMO)");
        Exec("INSERT INTO notes VALUES (1, 'Soup of the day', 'Борщ'), (2, NULL, 'щи'), (3, 'Salad', NULL)");
        Exec("CREATE TABLE counters (id AUTOINC, v INTEGER)");
    }
    void TearDown() override {
        for (const char* table : {"notes", "counters"}) Exec(std::string("DROP TABLE ") + table);
        db->Close();
    }
    bool InMemory() const { return GetParam(); }
    const char16_t* Name() const { return InMemory() ? u"MEMORY" : u"MEMODB"; }
    void Exec(const std::string& sql) {
        TABSQuery q;
        q.SetDatabaseName(Name());
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
    }
    // Rows in the query's order, values joined by "|", NULL as "-".
    std::string Rows(const std::string& sql) {
        TABSQuery q;
        q.SetDatabaseName(Name());
        q.SetSQLText(Utf8ToUtf16(sql));
        q.Open();
        return RowLines(q);
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
};

TEST_P(ABSSQLMemoAndAutoinc, ExpressionsOverMemos) {
    const char* const cases[][3] = {
        {"IS NULL", "SELECT id FROM notes WHERE m IS NULL ORDER BY id", "2"},
        {"IS NOT NULL on the wide memo", "SELECT id FROM notes WHERE w IS NOT NULL ORDER BY id", "1\n2"},
        {"equality", "SELECT id FROM notes WHERE m = 'Salad'", "3"},
        {"LIKE", "SELECT id FROM notes WHERE m LIKE '%of the%'", "1"},
        {"a function in WHERE", "SELECT id FROM notes WHERE UPPER(m) = 'SALAD'", "3"},
        {"wide text compared and upper-cased", "SELECT UPPER(w) FROM notes WHERE w = 'Борщ'", "БОРЩ"},
        {"text functions keep the whole text in the result",
         "SELECT id, UPPER(m), m || '!', LENGTH(m) FROM notes ORDER BY id", // LENGTH(NULL) is 0 here
         "1|SOUP OF THE DAY|Soup of the day!|15\n2|-|-|0\n3|SALAD|Salad!|5"},
        {"a memo column beside a computed one", "SELECT m, LOWER(w) FROM notes WHERE id = 1", "Soup of the day|борщ"},
        {"memos of a join's rows", "SELECT n.id, k.m || '?' FROM notes n JOIN notes k ON k.id = n.id WHERE n.m LIKE 'S%' ORDER BY n.id",
         "1|Soup of the day?\n3|Salad?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c[0]) + ": " + c[1]);
        try {
            EXPECT_EQ(Rows(c[1]), c[2]);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
        }
    }
    // A long text is read whole, in a condition and in a computed column.
    Exec("UPDATE notes SET m = '" + std::string(5000, 'a') + "' WHERE id = 3");
    EXPECT_EQ(Rows("SELECT LENGTH(UPPER(m)) FROM notes WHERE m LIKE 'aaa%a'"), "5000");
    EXPECT_EQ(Rows("SELECT UPPER(m) FROM notes WHERE id = 3"), std::string(5000, 'A'));
    // UPDATE reads and writes memos of the rows it changes.
    Exec("UPDATE notes SET m = UPPER(m) || '.', w = w || 'x' WHERE m LIKE 'S%'");
    EXPECT_EQ(Rows("SELECT m, w FROM notes WHERE id = 1"), "SOUP OF THE DAY.|Борщx");
}

TEST_P(ABSSQLMemoAndAutoinc, LastAutoincIsTheLastValueGivenOut) {
    Exec("INSERT INTO counters (v) VALUES (10), (20), (30)");
    EXPECT_EQ(Rows("SELECT LASTAUTOINC(counters, id) FROM counters WHERE v = 10"), "3");
    // Within one script, after an insert of the same script; and as a value to insert.
    EXPECT_EQ(Rows("INSERT INTO counters (v) VALUES (40); SELECT v FROM counters WHERE id = LASTAUTOINC(counters, id)"),
              "40");
    Exec("INSERT INTO notes (id) VALUES (LASTAUTOINC(counters, id))");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM notes WHERE id = 4"), "1");
    EXPECT_EQ(NativeErrorOf([&] { Rows("SELECT LASTAUTOINC(counters, nothing) FROM notes"); }), 30337);
    EXPECT_NE(NativeErrorOf([&] { Rows("SELECT LASTAUTOINC(nowhere, id) FROM notes"); }), 0);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, ABSSQLMemoAndAutoinc, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

} // namespace sql_memo_autoinc_test
} // namespace brimlow
