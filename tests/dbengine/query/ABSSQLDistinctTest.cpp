// DISTINCT over whole-number columns of every width, with NULLs that turn up after other values and
// again later, alone and beside a text column, under WHERE and ORDER BY, in a copied and a live result,
// against SQLite over the same rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "testing/TempDir.h"

#include "QueryRows.h"
#include "SharedFileConnections.h"
#include "SqlTextRows.h"

namespace brimlow {
namespace sql_distinct_test {

using namespace brimlow::testing;

class ABSSQLDistinct : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetDatabaseName(u"DISTINCTS");
        db.SetDatabaseFileName(dir.File("distinct.qbk"));
        db.CreateDatabase();
        db.Open();
        ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
        // D(A smallint, B integer, C largeint, T text): A = n mod 5, NULL for n mod 7 = 3 (first at the
        // fourth row, after three values); B = 37n mod 11 - 5 (negatives), NULL every 13th; C up to
        // beyond 32 bits, negative too, NULL every 17th; T one of three texts of one case.
        Both("create table D (A smallint, B integer, C largeint, T varchar(10))",
             "CREATE TABLE D (A INTEGER, B INTEGER, C INTEGER, T TEXT)");
        Both("start transaction", "BEGIN");
        for (int n = 0; n < 300; ++n) {
            const std::string a = n % 7 == 3 ? "NULL" : std::to_string(n % 5);
            const std::string b = n % 13 == 12 ? "NULL" : std::to_string((n * 37) % 11 - 5);
            const std::string c = n % 17 == 16 ? "NULL" : std::to_string(int64_t(n % 4) * 5000000000LL - 7000000000LL);
            Both("insert into D values (" + a + ", " + b + ", " + c + ", 'tx" + std::to_string(n % 3) + "')");
        }
        Both("commit", "COMMIT");
    }
    void TearDown() override {
        sqlite3_close(peer);
        db.Close();
    }
    void Both(const std::string& sql, const std::string& peerSql = {}) {
        TABSQuery q;
        q.SetDatabaseName(u"DISTINCTS");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
        const std::string theirs = peerSql.empty() ? sql : peerSql;
        ASSERT_EQ(sqlite3_exec(peer, theirs.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << theirs;
    }
    // The statement, copied and live, gives the peer's rows; in any order unless it asks for one.
    void ExpectThePeersRows(const std::string& sql, bool ordered) {
        for (const bool live : {false, true}) {
            SCOPED_TRACE(sql + (live ? " (live)" : " (copy)"));
            TextRows ours = OurTextRows(u"DISTINCTS", sql, live), theirs = PeerTextRows(peer, sql);
            if (!ordered) {
                std::sort(ours.begin(), ours.end());
                std::sort(theirs.begin(), theirs.end());
            }
            EXPECT_EQ(ours, theirs);
        }
    }

    TempDir dir;
    TABSDatabase db;
    sqlite3* peer = nullptr;
};

TEST_F(ABSSQLDistinct, WholeNumberColumnsGiveThePeersRows) {
    struct Case {
        const char* sql;
        bool ordered;
    };
    const Case cases[] = {
        {"select distinct A from D", false},
        {"select distinct B from D", false},
        {"select distinct C from D", false},
        {"select distinct A, B from D", false},
        {"select distinct B, A, C from D", false},
        {"select distinct A, T from D", false}, // a text column beside the number
        {"select distinct B from D where A > 1", false},
        {"select distinct A from D where A is null or A = 2", false},
        {"select distinct A from D order by A", true},
        {"select distinct C, A from D order by C, A", true},
    };
    for (const Case& c : cases) ExpectThePeersRows(c.sql, c.ordered);
}

// A table with BLOB columns is read record by record (no rows read ahead): a copy of a few of its
// columns decodes those columns alone. Rows with NULLs in other columns than the ones read, texts
// beside numbers, a filter that tests a column not selected, and more columns read after.
TEST_F(ABSSQLDistinct, CopiesOfSomeColumnsOfATableWithBlobsGiveThePeersRows) {
    Both("create table E (A smallint, M blob, B integer, T varchar(10), C largeint, P integer, Q blob, R integer, "
         "S varchar(6))",
         "CREATE TABLE E (A INTEGER, M BLOB, B INTEGER, T TEXT, C INTEGER, P INTEGER, Q BLOB, R INTEGER, S TEXT)");
    Both("start transaction", "BEGIN");
    for (int n = 0; n < 120; ++n) {
        const std::string a = n % 7 == 3 ? "NULL" : std::to_string(n % 5);
        const std::string m = n % 4 == 1 ? "NULL" : "'" + std::string(static_cast<size_t>(n % 9) * 7, 'm') + "'";
        const std::string b = n % 6 == 5 ? "NULL" : std::to_string((n * 13) % 9 - 4);
        const std::string t = n % 5 == 2 ? "NULL" : "'t" + std::to_string(n % 4) + "'";
        const std::string c = std::to_string(int64_t(n % 3) * 6000000000LL - n);
        const std::string others =
            n % 8 == 6 ? "NULL, NULL, NULL, NULL" : std::to_string(n) + ", 'q', " + std::to_string(-n) + ", 's'";
        Both("insert into E values (" + a + ", " + m + ", " + b + ", " + t + ", " + c + ", " + others + ")");
    }
    Both("commit", "COMMIT");
    const char* const queries[] = {
        "select distinct A from E",
        "select distinct B, A from E",
        "select distinct T, A from E",
        "select A, B from E",
        "select C, T from E",
        "select distinct B from E where C > 0",
        "select A, B, T, C, P, R, S from E",
    };
    for (const char* sql : queries) ExpectThePeersRows(sql, false);
}

// A copied DISTINCT whose columns an index holds whole is read from the index's keys where the table's
// pages hold few records (W's wide column leaves room for two a page): indexes over two columns (read
// for both, either, or one of them), a descending one and a unique one, after rows were changed,
// deleted and added with NULLs; beside copies the index cannot serve (a column it lacks, a filter, an
// order).
TEST_F(ABSSQLDistinct, CopiesReadFromAnIndexOfTheirColumnsGiveThePeersRows) {
    Both("create table W (A smallint, B integer, C largeint, T varchar(10), P varchar(1500))",
         "CREATE TABLE W (A INTEGER, B INTEGER, C INTEGER, T TEXT, P TEXT)");
    Both("insert into W (A, B, C, T) select A, B, C, T from D");
    Both("create index WAB on W (A, B)");
    Both("create index WCDown on W (C desc)");
    Both("create table U (ID integer, V integer, P varchar(1500))", "CREATE TABLE U (ID INTEGER, V INTEGER, P TEXT)");
    Both("create unique index UID on U (ID)");
    Both("start transaction", "BEGIN");
    for (int n = 0; n < 200; ++n)
        Both("insert into U (ID, V) values (" + std::to_string((n * 7919) % 1000 - 500) + ", " + std::to_string(n % 3) + ")");
    Both("update W set A = 9, B = -9 where B = 0");
    Both("delete from W where C is null or A = 4");
    Both("insert into W (A, B, C, T) values (NULL, NULL, NULL, 'tn')");
    Both("insert into W (A, B, C, T) values (7, NULL, 123, NULL)");
    Both("update U set ID = ID + 2000 where V = 1");
    Both("delete from U where V = 2");
    Both("commit", "COMMIT");
    struct Case {
        const char* sql;
        bool ordered;
    };
    const Case cases[] = {
        {"select distinct A, B from W", false},
        {"select distinct B, A from W", false},
        {"select distinct A from W", false},
        {"select distinct B from W", false},
        {"select distinct C from W", false},
        {"select distinct ID from U", false},
        {"select distinct C, A from W", false},
        {"select distinct A from W where B > 0", false},
        {"select distinct A, B from W order by B, A", true},
    };
    for (const Case& c : cases) ExpectThePeersRows(c.sql, c.ordered);
}

// A copy read from an index's keys sees what another connection to the file wrote since the last
// copy (rows added, deleted and given new keys): its rows are those of a plain read of the records.
TEST(ABSSQLDistinctShared, ACopyReadFromAnIndexSeesAnotherConnectionsWrites) {
    TempDir dir;
    SharedFileConnections files(dir.File("shared.qbk"), 512);
    const auto first = [](const std::string& sql) { ExecIn(u"First", Utf8ToUtf16(sql)); };
    first("create table U (ID integer, V integer, P varchar(300))"); // a record a page
    first("create unique index UID on U (ID)");
    for (int n = 0; n < 150; ++n)
        first("insert into U (ID, V) values (" + std::to_string(n * 3) + ", " + std::to_string(n % 4) + ")");
    const auto sorted = [](TextRows rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::string distinct = "select distinct ID from U", plain = "select ID from U";
    ASSERT_EQ(sorted(OurTextRows(u"First", distinct)), sorted(OurTextRows(u"First", plain)));
    SharedFileConnections::Other(u"insert into U (ID, V) values (1, 0)");
    SharedFileConnections::Other(u"insert into U (ID, V) values (NULL, 0)");
    SharedFileConnections::Other(u"delete from U where V = 2");
    SharedFileConnections::Other(u"update U set ID = ID + 1000 where V = 3");
    const TextRows after = sorted(OurTextRows(u"First", distinct));
    EXPECT_EQ(after, sorted(OurTextRows(u"First", plain)));
    EXPECT_EQ(after.size(), 150u - 37u + 2u);
}

// A live DISTINCT over the columns of a unique index shows each row of the table once, read from the
// index's keys, in the order of the distinct columns; beside it DISTINCT over one column of a
// two-column unique index, over a column of a plain index, over a column whose unique index is
// descending, over a unique key and another column, and under a WHERE; a NULL key among the rows.
// Live in order, copied in any order, against SQLite's.
TEST_F(ABSSQLDistinct, ALiveDistinctOverAUniqueKeyGivesThePeersRowsInOrder) {
    Both("create table K (ID integer, G integer, V integer, D integer, T varchar(8), P varchar(300))",
         "CREATE TABLE K (ID INTEGER, G INTEGER, V INTEGER, D INTEGER, T TEXT, P TEXT)");
    Both("create unique index KID on K (ID)");
    Both("create unique index KGV on K (G, V)");
    Both("create index KV on K (V)");
    Both("create unique index KDDown on K (D desc)");
    Both("start transaction", "BEGIN");
    for (int n = 0; n < 120; ++n) {
        const std::string id = n == 7 ? "NULL" : std::to_string((n * 37) % 120 - 60);
        Both("insert into K (ID, G, V, D, T) values (" + id + ", " + std::to_string(n % 9) + ", " + std::to_string(n / 9) +
             ", " + std::to_string(500 - n * 3) + ", 't" + std::to_string(n % 4) + "')");
    }
    Both("commit", "COMMIT");
    struct Case {
        const char* sql;
        const char* order; // the live result's order, the distinct columns' (none: the statement's own)
    };
    const Case cases[] = {
        {"select distinct ID from K", "ID"},
        {"select distinct G, V from K", "G, V"},
        {"select distinct V, G from K", "V, G"},
        {"select distinct G from K", "G"},
        {"select distinct V from K", "V"},
        {"select distinct D from K", "D"},
        {"select distinct ID, V from K", "ID, V"},
        {"select distinct ID from K where V > 5", "ID"},
        {"select distinct ID, T from K", "ID, T"},
        // Descending: a new index over the key, and the descending unique index itself.
        {"select distinct ID from K order by ID desc", nullptr},
        {"select distinct D from K order by D desc", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string ordered = c.order ? std::string(c.sql) + " order by " + c.order : std::string(c.sql);
        EXPECT_EQ(OurTextRows(u"DISTINCTS", c.sql, true), PeerTextRows(peer, ordered));
        TextRows copied = OurTextRows(u"DISTINCTS", c.sql), theirs = PeerTextRows(peer, c.sql);
        std::sort(copied.begin(), copied.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(copied, theirs);
    }
    // Backwards, and after a Locate, the live walk shows the same rows.
    TABSQuery q;
    q.SetDatabaseName(u"DISTINCTS");
    q.SetRequestLive(true);
    q.SetSQLText(u"select distinct ID from K");
    q.Open();
    TextRows backward;
    for (q.Last(); !q.BOF(); q.Prior())
        backward.push_back({q.FieldByName(u"ID")->IsNull() ? "<null>" : Utf16ToUtf8(q.FieldByName(u"ID")->AsString())});
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, PeerTextRows(peer, "select ID from K order by ID"));
    ASSERT_TRUE(q.Locate(u"ID", Variant(int32_t{-3}), {}));
    q.Next();
    EXPECT_EQ(q.FieldByName(u"ID")->AsInteger(), -2);
}

// Edits, deletes and inserts through a live DISTINCT over a unique key (its rows read from the index's
// keys) change the table as the same statements change the peer's: the columns the result does not
// show keep their values.
TEST_F(ABSSQLDistinct, ChangesThroughALiveDistinctOverAUniqueKeyKeepTheRowsOtherColumns) {
    Both("create table K (ID integer, V integer, T varchar(8), M blob, P varchar(300))",
         "CREATE TABLE K (ID INTEGER, V INTEGER, T TEXT, M BLOB, P TEXT)");
    Both("create unique index KID on K (ID)");
    Both("create index KV on K (V)");
    Both("start transaction", "BEGIN");
    for (int n = 0; n < 40; ++n)
        Both("insert into K values (" + std::to_string(n * 5) + ", " + std::to_string(n % 6) + ", 't" + std::to_string(n) +
             "', '" + std::string(static_cast<size_t>(n % 5) * 9 + 1, static_cast<char>('a' + n % 26)) + "', 'p" +
             std::to_string(n * 7) + "')");
    Both("commit", "COMMIT");
    {
        TABSQuery q;
        q.SetDatabaseName(u"DISTINCTS");
        q.SetRequestLive(true);
        q.SetSQLText(u"select distinct ID from K");
        q.Open();
        // The walk passes the rows first, so the buffers shown hold other rows' fields before.
        for (q.First(); !q.Eof(); q.Next()) {
        }
        ASSERT_TRUE(q.Locate(u"ID", Variant(int32_t{35}), {}));
        q.Next();
        q.Next(); // ID 45, reached by steps along the index
        ASSERT_EQ(q.FieldByName(u"ID")->AsInteger(), 45);
        q.Edit();
        q.FieldByName(u"ID")->SetAsInteger(1000);
        q.Post();
        q.First();
        q.Next(); // ID 5
        ASSERT_EQ(q.FieldByName(u"ID")->AsInteger(), 5);
        q.Delete();
        q.Last();
        q.Prior(); // ID 195
        ASSERT_EQ(q.FieldByName(u"ID")->AsInteger(), 195);
        q.Edit();
        q.FieldByName(u"ID")->SetAsInteger(-1);
        q.Post();
        q.Append();
        q.FieldByName(u"ID")->SetAsInteger(77);
        q.Post();
    }
    ASSERT_EQ(sqlite3_exec(peer,
                           "UPDATE K SET ID = 1000 WHERE ID = 45; DELETE FROM K WHERE ID = 5; "
                           "UPDATE K SET ID = -1 WHERE ID = 195; INSERT INTO K (ID) VALUES (77)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::string all = "select ID, V, T, M, P from K order by ID";
    EXPECT_EQ(OurTextRows(u"DISTINCTS", all), PeerTextRows(peer, all));
}

// Another connection's changes to the file: a live DISTINCT over a unique key opened after them shows
// them; a row whose key another connection changed after it was shown is refused to an edit and a
// delete with the error a live result of the table's whole records gives; a row whose other columns
// another connection changed is edited over their new values.
TEST(ABSSQLDistinctShared, ALiveDistinctOverAUniqueKeySeesAnotherConnectionsWrites) {
    TempDir dir;
    SharedFileConnections files(dir.File("live.qbk"), 512);
    const auto first = [](const std::string& sql) { ExecIn(u"First", Utf8ToUtf16(sql)); };
    first("create table U (ID integer, V integer, P varchar(300))");
    first("create unique index UID on U (ID)");
    for (int n = 0; n < 60; ++n)
        first("insert into U (ID, V) values (" + std::to_string(n * 3) + ", " + std::to_string(n % 4) + ")");
    const std::string distinct = "select distinct ID from U", plain = "select ID from U order by ID";
    ASSERT_EQ(OurTextRows(u"First", distinct, true), OurTextRows(u"First", plain));
    SharedFileConnections::Other(u"insert into U (ID, V) values (1, 0)");
    SharedFileConnections::Other(u"insert into U (ID, V) values (NULL, 0)");
    SharedFileConnections::Other(u"delete from U where V = 2");
    SharedFileConnections::Other(u"update U set ID = ID + 1000 where V = 3");
    const TextRows after = OurTextRows(u"First", distinct, true);
    EXPECT_EQ(after, OurTextRows(u"First", plain));
    EXPECT_EQ(after.size(), 60u - 15u + 2u);

    // The error of an edit and of a delete of a row whose key changed since it was shown.
    const auto refusals = [](const std::string& sql, int32_t id, int32_t changedTo) {
        TABSQuery q;
        q.SetDatabaseName(u"First");
        q.SetRequestLive(true);
        q.SetSQLText(Utf8ToUtf16(sql));
        q.Open();
        EXPECT_TRUE(q.Locate(u"ID", Variant(id), {}));
        q.Next();
        SharedFileConnections::Other(u"update U set ID = " + Utf8ToUtf16(std::to_string(changedTo)) + u" where ID = " +
                                     Utf8ToUtf16(std::to_string(q.FieldByName(u"ID")->AsInteger())));
        const auto codeOf = [](auto&& f) {
            try {
                f();
            } catch (const EABSEngineError& e) {
                return e.ErrorCode();
            }
            return 0;
        };
        const int32_t edit = codeOf([&] { q.Edit(); });
        const int32_t del = codeOf([&] { q.Delete(); });
        return std::pair{edit, del};
    };
    const auto whole = refusals("select ID, V, P from U", 0, 5000);
    EXPECT_NE(whole.first, 0);
    EXPECT_NE(whole.second, 0);
    EXPECT_EQ(refusals(distinct, 12, 5001), whole);

    // Another column of the shown row changed: the edit keeps the other connection's value.
    {
        TABSQuery q;
        q.SetDatabaseName(u"First");
        q.SetRequestLive(true);
        q.SetSQLText(Utf8ToUtf16(distinct));
        q.Open();
        ASSERT_TRUE(q.Locate(u"ID", Variant(int32_t{24}), {}));
        q.Next();
        const int32_t shown = q.FieldByName(u"ID")->AsInteger();
        SharedFileConnections::Other(u"update U set V = 40, P = 'other' where ID = " + Utf8ToUtf16(std::to_string(shown)));
        q.Edit();
        q.FieldByName(u"ID")->SetAsInteger(7777);
        q.Post();
    }
    EXPECT_EQ(OurTextRows(u"First", "select V, P from U where ID = 7777"), (TextRows{{"40", "other"}}));
}

// Aggregates over the whole of a table with many columns read only the columns they need: each
// aggregate of the row, an expression over two columns, a filter on a column no aggregate reads, and
// the same statements again after rows change.
TEST_F(ABSSQLDistinct, AggregatesOverAFewColumnsOfAWideTableGiveThePeersRows) {
    Both("create table W (A smallint, M blob, B integer, T varchar(10), C largeint, P integer, Q blob, R integer, "
         "S varchar(6))",
         "CREATE TABLE W (A INTEGER, M BLOB, B INTEGER, T TEXT, C INTEGER, P INTEGER, Q BLOB, R INTEGER, S TEXT)");
    Both("start transaction", "BEGIN");
    for (int n = 0; n < 150; ++n) {
        const std::string a = n % 7 == 3 ? "NULL" : std::to_string(n % 11);
        const std::string b = n % 6 == 5 ? "NULL" : std::to_string((n * 13) % 17 - 8);
        const std::string c = std::to_string(int64_t(n % 3) * 6000000000LL - n);
        const std::string r = n % 8 == 6 ? "NULL" : std::to_string(n % 23);
        Both("insert into W values (" + a + ", 'm', " + b + ", 't" + std::to_string(n % 4) + "', " + c + ", " +
             std::to_string(n) + ", 'q', " + r + ", 's')");
    }
    Both("commit", "COMMIT");
    struct Case {
        const char* ours;
        const char* theirs;
    };
    const Case cases[] = {
        {"select count distinct (A) from W", "select count(distinct A) from W"},
        {"select count distinct (A), count distinct (B) from W", "select count(distinct A), count(distinct B) from W"},
        {"select min(B), max(R), count(R) from W", nullptr},
        {"select max(C + P) from W", nullptr},
        {"select count(*), count distinct (R) from W", "select count(*), count(distinct R) from W"},
        {"select count distinct (B) from W where T = 't1'", "select count(distinct B) from W where T = 't1'"},
    };
    for (const int round : {0, 1}) {
        if (round == 1) {
            Both("update W set A = P, R = NULL where P > 120");
            Both("delete from W where P < 20");
        }
        for (const Case& c : cases)
            for (const bool live : {false, true}) {
                SCOPED_TRACE(std::string(c.ours) + (live ? " (live)" : " (copy)") + " round " + std::to_string(round));
                EXPECT_EQ(OurTextRows(u"DISTINCTS", c.ours, live), PeerTextRows(peer, c.theirs ? c.theirs : c.ours));
            }
    }
}

// A live distinct view over a column without an index shows the table's own rows: the row shown for a
// group, edited and posted, keeps every column it does not show.
TEST_F(ABSSQLDistinct, AnEditInALiveDistinctViewKeepsTheRowsOtherColumns) {
    std::string group;
    {
        TABSQuery q;
        q.SetDatabaseName(u"DISTINCTS");
        q.SetRequestLive(true);
        q.SetSQLText(u"select distinct T from D");
        q.Open();
        q.First();
        ASSERT_FALSE(q.Eof());
        group = Utf16ToUtf8(q.FieldByName(u"T")->AsString());
        q.Edit();
        q.FieldByName(u"T")->SetAsString(u"edited");
        q.Post();
    }
    const TextRows edited = OurTextRows(u"DISTINCTS", "select A, B, C from D where T = 'edited'");
    ASSERT_EQ(edited.size(), 1u);
    const TextRows before = PeerTextRows(peer, "select A, B, C from D where T = '" + group + "'");
    EXPECT_NE(std::find(before.begin(), before.end(), edited[0]), before.end());
    EXPECT_EQ(OurTextRows(u"DISTINCTS", "select count(*) from D"), TextRows{{"300"}});
    EXPECT_EQ(OurTextRows(u"DISTINCTS", "select count(*) from D where T = '" + group + "'"),
              PeerTextRows(peer, "select count(*) - 1 from D where T = '" + group + "'"));
}

// A live distinct view steps from group to group along its index: groups of one record, groups that
// end just before, at and after a run the step may walk, and groups over several index leaves (page
// 512), entered in an order unlike the key's; NULLs and texts. Forwards, backwards, both in turn,
// after a Locate and after an edit, the groups are the peer's ordered DISTINCT.
TEST(ABSSQLDistinctSteps, ALiveViewStepsThroughGroupsOfEverySizeBothWays) {
    TempDir dir;
    TABSDatabase db;
    db.SetDatabaseName(u"DISTINCTSTEPS");
    db.SetDatabaseFileName(dir.File("steps.qbk"));
    db.SetPageSize(512);
    db.CreateDatabase();
    db.Open();
    sqlite3* peer = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
    const auto both = [&](const std::string& sql, const std::string& peerSql) {
        TABSQuery q;
        q.SetDatabaseName(u"DISTINCTSTEPS");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
        ASSERT_EQ(sqlite3_exec(peer, peerSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << peerSql;
    };
    both("create table G (N integer, S integer, W varchar(12))", "CREATE TABLE G (N INTEGER, S INTEGER, W TEXT)");
    // S: group k holds sizes[k] records (NULL the third group); W: the group's text, NULL every 9th row.
    const int sizes[] = {1, 2, 40, 63, 64, 65, 66, 1, 130, 3, 500, 1, 127, 129, 1};
    std::vector<std::pair<std::string, std::string>> rows;
    for (int k = 0; k < static_cast<int>(std::size(sizes)); ++k)
        for (int i = 0; i < sizes[k]; ++i) {
            const int n = static_cast<int>(rows.size());
            rows.emplace_back(k == 2 ? "NULL" : std::to_string((k * 7) % 17 - 4),
                              n % 9 == 4 ? "NULL" : "'w" + std::to_string((n * 11) % 23) + "'");
        }
    both("start transaction", "BEGIN");
    for (size_t j = 0; j < rows.size(); ++j) {
        const size_t n = (j * 389) % rows.size(); // 389 is prime to the row count: every row once
        const std::string values =
            "(" + std::to_string(n) + ", " + rows[n].first + ", " + rows[n].second + ")";
        both("insert into G values " + values, "INSERT INTO G VALUES " + values);
    }
    both("commit", "COMMIT");

    for (const char* column : {"S", "W"}) {
        SCOPED_TRACE(column);
        const std::string name = column;
        std::vector<std::string> groups;
        for (const auto& row : PeerTextRows(peer, "select distinct " + name + " from G order by " + name))
            groups.push_back(row[0]);
        ASSERT_GT(groups.size(), 10u);
        TABSQuery q;
        q.SetDatabaseName(u"DISTINCTSTEPS");
        q.SetRequestLive(true);
        q.SetSQLText(Utf8ToUtf16("select distinct " + name + " from G"));
        q.Open();
        const auto shown = [&] {
            auto* f = q.FieldByName(Utf8ToUtf16(name));
            return f->IsNull() ? std::string("<null>") : Utf16ToUtf8(f->AsString());
        };
        std::vector<std::string> forward, backward;
        for (q.First(); !q.Eof(); q.Next()) forward.push_back(shown());
        EXPECT_EQ(forward, groups);
        for (q.Last(); !q.BOF(); q.Prior()) backward.push_back(shown());
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, groups);
        // Both ways in turn.
        q.First();
        for (int i = 0; i < 4; ++i) q.Next();
        EXPECT_EQ(shown(), groups[4]);
        q.Prior();
        EXPECT_EQ(shown(), groups[3]);
        q.Next();
        q.Next();
        EXPECT_EQ(shown(), groups[5]);
        // From a located group on.
        ASSERT_TRUE(q.Locate(Utf8ToUtf16(name), Variant(Utf8ToUtf16(groups[8])), {}));
        q.Next();
        EXPECT_EQ(shown(), groups[9]);
        q.Prior();
        q.Prior();
        EXPECT_EQ(shown(), groups[7]);
    }

    // An edit moves a record of the sixth group (130 records) into a new last group: the walk after it
    // sees each group once, the new one last.
    {
        TABSQuery q;
        q.SetDatabaseName(u"DISTINCTSTEPS");
        q.SetRequestLive(true);
        q.SetSQLText(u"select distinct S from G");
        q.Open();
        q.First();
        for (int i = 0; i < 5; ++i) q.Next();
        q.Edit();
        q.FieldByName(u"S")->SetAsInteger(1000);
        q.Post();
        std::vector<std::string> forward;
        for (q.First(); !q.Eof(); q.Next())
            forward.push_back(q.FieldByName(u"S")->IsNull() ? "<null>" : Utf16ToUtf8(q.FieldByName(u"S")->AsString()));
        std::vector<std::string> groups;
        for (const auto& row : PeerTextRows(peer, "select distinct S from G order by S")) groups.push_back(row[0]);
        groups.push_back("1000");
        EXPECT_EQ(forward, groups);
    }
    sqlite3_close(peer);
    db.Close();
}

} // namespace sql_distinct_test
} // namespace brimlow
