// INSERT ... SELECT, UPDATE and DELETE over tables with a primary key, a unique text index and a
// plain index, run by our engine and by SQLite (in memory) over the same rows: after each statement
// the number of rows it changed, whether it failed, and the table's rows (ordered by ID) must agree,
// and queries whose WHERE the indexes serve must find the same rows, so an index entry left behind
// or missing shows. The cases take the paths that change many rows at once: an empty table filled
// in one statement (its indexes built after the rows), with the build's memory small enough to spill
// to row-by-row entries; a key met twice; ranges over an index (with and without further conditions)
// and over no index; changes of unindexed, indexed and unique columns, of some rows' keys only, and
// of a required column; tables with BLOB columns; in and out of a transaction, with a rollback.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "platform/core/ScopeGuard.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_set_writes_test {

using namespace brimlow::testing;

// The source rows: T(ID, K, V, S) with ID = 1..kRows, K = ID mod 17, V = ID * 7919 mod 1009 and S a
// word unique per row that does not follow ID's order.
constexpr int kRows = 600;

std::string Word(int id) {
    std::string s;
    for (int n = (id * 389) % 997 + 1000; n > 0; n /= 26) s += static_cast<char>('a' + n % 26);
    return s;
}

class ABSSQLSetWrites : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"SETW");
        db->SetDatabaseFileName(dir.File("setw.qbk"));
        db->SetPageSize(4096);
        db->CreateDatabase();
        db->Open();
        ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
        Ours("create table T (ID integer, K integer, V integer, S varchar(12), primary key (ID))");
        Peer("CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER, S TEXT)");
        std::string values;
        for (int id = 1; id <= kRows; ++id) {
            values += (values.empty() ? "" : ", ") + std::string("(") + std::to_string(id) + ", " +
                      std::to_string(id % 17) + ", " + std::to_string(id * 7919 % 1009) + ", '" + Word(id) + "')";
            if (id % 100 == 0) {
                Both("insert into T values " + values);
                values.clear();
            }
        }
    }
    void TearDown() override {
        sqlite3_close(peer);
        db->Close();
    }

    // A fresh empty C(ID primary key, K indexed, V, S unique) on both sides.
    void FreshC() {
        if (created) Ours("drop table C");
        Peer("DROP TABLE IF EXISTS C");
        created = true;
        Ours("create table C (ID integer, K integer, V integer not null, S varchar(12), primary key (ID))");
        Peer("CREATE TABLE C (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER NOT NULL, S TEXT)");
        for (const char* index : {"create index iK on C (K)", "create unique index uS on C (S)"}) {
            Ours(index);
            Peer(index);
        }
    }
    int64_t Ours(const std::string& sql) {
        TABSQuery q;
        q.SetDatabaseName(u"SETW");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
        return q.RowsAffected();
    }
    int64_t Peer(const std::string& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, &error);
        const std::string text = error ? error : "";
        sqlite3_free(error);
        if (rc != SQLITE_OK) {
            lastPeerError = text;
            return -1;
        }
        return sqlite3_changes(peer);
    }
    // Runs sql on both sides: both succeed with the same count of rows changed, or both fail (ours
    // with the text failure in its error, the peer with peerFailure in its).
    void Both(const std::string& sql, const char16_t* failure = nullptr, const char* peerFailure = "UNIQUE") {
        SCOPED_TRACE(sql);
        int64_t mine = -1;
        const String error = ErrorTextOf([&] { mine = Ours(sql); });
        const int64_t theirs = Peer(sql);
        if (failure) {
            EXPECT_NE(error.find(failure), String::npos) << Utf16ToUtf8(error);
            EXPECT_EQ(theirs, -1) << "the peer succeeds";
            EXPECT_NE(lastPeerError.find(peerFailure), std::string::npos) << lastPeerError;
            return;
        }
        EXPECT_EQ(error, u"(no error)");
        EXPECT_EQ(mine, theirs) << lastPeerError;
    }
    std::vector<std::string> OurRows(const std::string& sql) {
        TABSQuery q;
        q.SetDatabaseName(u"SETW");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int32_t i = 0; i < q.FieldCount(); ++i)
                row += (i ? "|" : "") + (q.Fields()[i]->IsNull() ? std::string("-") : Utf16ToUtf8(q.Fields()[i]->AsString()));
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::string> PeerRows(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(peer, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(peer);
        std::vector<std::string> rows;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* text = sqlite3_column_text(st, i);
                row += (i ? "|" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : std::string("-"));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    // C's rows, and the rows found through each index (equalities and ranges on ID, K and S), agree.
    void SameC(const std::string& why) {
        SCOPED_TRACE(why);
        for (const std::string& sql : std::vector<std::string>{
                 "select ID, K, V, S from C order by ID", "select ID, V from C where K = 3 order by ID",
              "select ID from C where K >= 15 order by ID", "select ID from C where ID > 250 and ID <= 270 order by ID",
              "select ID, K from C where S = '" + Word(77) + "'", "select ID from C where S < 'c' order by ID",
              "select count(*) from C where K = 16", "select ID, V from C order by V, ID"})
            EXPECT_EQ(OurRows(sql), PeerRows(sql)) << sql;
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    sqlite3* peer = nullptr;
    std::string lastPeerError;
    bool created = false; // C exists
};

// An empty table filled by one INSERT ... SELECT holds the rows, and each index finds them, as the
// peer's does; later single rows keep the indexes in step and a key the fill stored is refused.
TEST_F(ABSSQLSetWrites, InsertSelectIntoAnEmptyTableFillsItsIndexes) {
    const size_t limit = TABSBTreeRecordIndex::BuildMemoryLimit();
    ScopeGuard restore([&] { TABSBTreeRecordIndex::SetBuildMemoryLimit(limit); });
    struct Case {
        const char* rule;
        const char* select;
        size_t memory; // the index build's memory; small: entries past it go in one by one
    };
    const Case cases[] = {
        {"every row", "select ID, K, V, S from T", limit},
        {"a WHERE over no index, rows in no key order", "select ID, K, V, S from T where V < 400", limit},
        {"the build spills to single entries", "select ID, K, V, S from T", 200 * 40},
        {"an empty result", "select ID, K, V, S from T where K > 100", limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSBTreeRecordIndex::SetBuildMemoryLimit(c.memory);
        FreshC();
        Both(std::string("insert into C ") + c.select);
        SameC("after the fill");
        Both("insert into C values (5000, 3, 1, 'zzzz')");
        Both("insert into C select ID + 10000, K, V, S || 'q' from T where ID <= 5");
        if (OurRows("select count(*) from C").front() != "6") {
            Both("insert into C values (" + OurRows("select max(ID) from C").front() + ", 1, 1, 'new')", u"30319");
            Both("insert into C values (9000, 1, 1, '" + OurRows("select min(S) from C").front() + "')", u"30320");
        }
        SameC("after single rows");
    }
}

// A fill that meets a key twice fails as a whole: the table stays as it was, on both sides, and
// takes rows again afterwards.
TEST_F(ABSSQLSetWrites, InsertSelectMeetingAKeyTwiceLeavesTheTableUnchanged) {
    const size_t limit = TABSBTreeRecordIndex::BuildMemoryLimit();
    ScopeGuard restore([&] { TABSBTreeRecordIndex::SetBuildMemoryLimit(limit); });
    struct Case {
        const char* rule;
        std::string select;
        const char16_t* error;
        size_t memory;
    };
    const std::string twice2 = "'" + Word(2) + "'", twice10 = "'" + Word(10) + "'";
    const Case cases[] = {
        {"primary key", "select case when ID > 300 then ID - 300 else ID end, K, V, S from T", u"30319", limit},
        {"unique text key", "select ID, K, V, case when ID = 400 then " + twice10 + " else S end from T", u"30320", limit},
        {"primary key met twice among keys in order", "select case when ID = 201 then 200 else ID end, K, V, S from T",
         u"30319", limit},
        {"primary key met after the build spilled", "select case when ID = 599 then 3 else ID end, K, V, S from T",
         u"30319", 200 * 40},
        {"unique key met after the build spilled", "select ID, K, V, case when ID = 590 then " + twice2 + " else S end from T",
         u"30320", 200 * 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSBTreeRecordIndex::SetBuildMemoryLimit(c.memory);
        FreshC();
        Both("insert into C " + c.select, c.error);
        SameC("after the failed fill");
        Both("insert into C values (0, 1, 1, 'one')");
        Both("insert into C " + c.select, c.error);
        SameC("after a failed fill of a table with a row");
    }
    // Inside a transaction the rows go in one by one: those before the failing one stay until the
    // rollback, which leaves nothing.
    FreshC();
    Ours("start transaction");
    EXPECT_NE(ErrorTextOf([&] { Ours("insert into C select case when ID > 300 then ID - 300 else ID end, K, V, S from T"); })
                  .find(u"30319"),
              String::npos);
    EXPECT_EQ(OurRows("select count(*) from C"), std::vector<std::string>{"300"});
    Ours("rollback");
    SameC("after the rollback");
}

// INSERT ... SELECT into an empty table whose columns differ from the source's: each value is stored
// as the peer stores it, whether its type agrees with the column's (its bytes copied) or not (converted);
// NULLs stay NULL rather than taking the column's default, the autoincrement column numbers the rows
// and goes on from the largest value given, a column left out takes its default and a BLOB column left
// out stays NULL.
TEST_F(ABSSQLSetWrites, InsertSelectStoresEachColumnAsThePeerDoes) {
    struct Case {
        const char* rule;
        std::string sql;
    };
    const Case cases[] = {
        {"rows read as the table holds them", "insert into D (I, G, S, W, T, F) select V, ID, S, S, ID, V from T"},
        {"computed rows with NULLs",
         "insert into D (I, G, S, W, T, F) select case when K = 3 then null else V end, ID, case when K = 5 then null "
         "else S end, case when K = 6 then null else S end, K, V from T where ID <= 300"},
        {"no row", "insert into D (I, G, S, W, T, F) select V, ID, S, S, ID, V from T where ID < 0"},
        {"autoincrement values given", "insert into D (N, I, S) select ID * 2, K, S from T where ID > 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        if (&c != cases) Ours("drop table D");
        Peer("DROP TABLE IF EXISTS D");
        Ours("create table D (N autoinc, I integer, G largeint, S varchar(12) default 'dflt', W varchar(30), "
             "T varchar(12), F float, R integer default 7, B blob, primary key (N))");
        Peer("CREATE TABLE D (N INTEGER PRIMARY KEY AUTOINCREMENT, I INTEGER, G INTEGER, S TEXT DEFAULT 'dflt', W TEXT, "
             "T TEXT, F REAL, R INTEGER DEFAULT 7, B BLOB)");
        Both(c.sql);
        // Opened again, the table's stored counts are checked against its pages.
        db->Close();
        db->Open();
        Both("insert into D (I) values (99)");
        for (const std::string& sql : std::vector<std::string>{
                 "select N, I, G, S, W, T, R from D order by N", "select count(*) from D where B is null",
                 "select count(*) from D where F = I", "select count(*) from D where S is null"})
            EXPECT_EQ(OurRows(sql), PeerRows(sql)) << sql;
    }
}

// DELETE and UPDATE over index ranges and over no index, of indexed and unique columns, change the
// rows the peer changes; a change that would store a key twice fails and leaves the table as it was;
// in a transaction the changes show at once and go with a rollback.
TEST_F(ABSSQLSetWrites, DeletesAndUpdatesChangeThePeersRows) {
    FreshC();
    Both("insert into C select ID, K, V, S from T");
    struct Step {
        const char* rule;
        const char* sql;
        const char16_t* error = nullptr; // a part of our error's text; the peer fails too
        const char* peerError = "UNIQUE";
    };
    const Step steps[] = {
        {"DELETE over a primary-key range", "delete from C where ID > 100 and ID <= 160"},
        {"DELETE over the plain index", "delete from C where K = 4"},
        {"DELETE over no index", "delete from C where V < 50"},
        {"DELETE of no row", "delete from C where ID > 100000"},
        {"DELETE over a key range with a condition it does not cover", "delete from C where ID >= 400 and V < 200"},
        {"UPDATE of an unindexed column over a key range", "update C set V = V + 1 where ID <= 90"},
        {"UPDATE over a key range with a condition it does not cover", "update C set V = V + 3 where ID <= 300 and V > 500"},
        {"UPDATE of the indexed column", "update C set K = K + 20 where V > 900"},
        {"UPDATE changing the indexed column of one row of the range",
         "update C set K = case when ID = 20 then K + 1 else K end, V = V + 1 where ID <= 60"},
        {"UPDATE setting the unique column to its own value", "update C set S = S, V = V - 1 where ID <= 30"},
        {"UPDATE of the unique column", "update C set S = S || 'x' where K = 5"},
        {"UPDATE of the primary key", "update C set ID = ID + 5000 where ID >= 200 and ID <= 260"},
        {"UPDATE storing a unique key twice", "update C set S = 'same' where K = 6", u"30320"},
        {"UPDATE storing a primary key twice", "update C set ID = 7 where ID > 500 and ID < 510", u"30319"},
        {"UPDATE making a required column NULL in the middle of a range",
         "update C set V = case when ID = 70 then null else V + 1 end where ID <= 80", u"must have a value",
         "NOT NULL"},
        {"DELETE of every row left over the plain index", "delete from C where K >= 20"},
    };
    for (const Step& step : steps) {
        Both(step.sql, step.error, step.peerError);
        SameC(step.rule);
    }
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        Ours("start transaction");
        Peer("BEGIN");
        Both("delete from C where ID > 300 and ID <= 400");
        Both("update C set V = V + 2 where ID <= 250");
        Both("update C set K = K + 1, S = S || 'y' where V < 300");
        Both("delete from C where V > 800");
        SameC("inside the transaction");
        Ours(commit ? "commit" : "rollback");
        Peer(commit ? "COMMIT" : "ROLLBACK");
        SameC("after the transaction");
    }
}

// A table with a BLOB column: DELETE and UPDATE over a key range (the rows' ids taken from the
// range, the rows changed one by one) change the rows the peer changes, in and out of a transaction.
TEST_F(ABSSQLSetWrites, RangeWritesOfATableWithABlobColumnChangeThePeersRows) {
    Ours("create table B (ID integer, V integer, D memo, primary key (ID))");
    Peer("CREATE TABLE B (ID INTEGER PRIMARY KEY, V INTEGER, D TEXT)");
    // Row values, not INSERT ... SELECT: a VARCHAR copied into a memo that way keeps its terminator.
    std::string values;
    for (int id = 1; id <= kRows; ++id) {
        values += (values.empty() ? "" : ", ") + std::string("(") + std::to_string(id) + ", " +
                  std::to_string(id * 7919 % 1009) + ", '" + Word(id) + "')";
        if (id % 100 == 0) {
            Both("insert into B values " + values);
            values.clear();
        }
    }
    const auto same = [&](const char* why) {
        SCOPED_TRACE(why);
        for (const char* sql : {"select ID, V, D from B order by ID", "select ID from B where ID > 100 and ID <= 140 order by ID"})
            EXPECT_EQ(OurRows(sql), PeerRows(sql)) << sql;
    };
    Both("update B set V = V + 1 where ID <= 120");
    same("an unindexed column over a key range");
    Both("update B set D = 'new', V = 0 where ID > 100 and ID <= 130 and V > 300");
    same("the BLOB column over a key range with a further condition");
    Both("delete from B where ID >= 500");
    same("DELETE over a key range");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        Ours("start transaction");
        Peer("BEGIN");
        Both("update B set V = V * 2 where ID <= 50");
        Both("delete from B where ID > 50 and ID <= 80");
        same("inside the transaction");
        Ours(commit ? "commit" : "rollback");
        Peer(commit ? "COMMIT" : "ROLLBACK");
        same("after the transaction");
    }
}

} // namespace sql_set_writes_test
} // namespace brimlow
