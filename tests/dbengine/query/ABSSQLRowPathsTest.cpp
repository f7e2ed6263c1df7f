// The per-row paths of SELECT against SQLite over the same rows: conditions that compare whole-number
// columns of every width with constants (decided on the record's bytes), with NULLs, the extremes of
// each type, constants on either side and constants of another kind (which take the general path);
// joins and UNION ALL over tables long enough to be read ahead in several blocks (NULL and repeated
// keys, outer rows without a partner, sides of different types, empty sides, ORDER BY, subqueries).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/storage/ABSExcept.h"
#include "testing/TempDir.h"

#include "SqlTextRows.h"

namespace brimlow {
namespace sql_row_paths_test {

using namespace brimlow::testing;
using Rows = TextRows;

class ABSSQLRowPaths : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetDatabaseName(u"ROWPATHS");
        db.SetDatabaseFileName(dir.File("rows.qbk"));
        db.CreateDatabase();
        db.Open();
        ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_close(peer);
        db.Close();
    }
    // Runs a statement on both sides (ours first); the peer's text where its dialect differs.
    void Both(const std::string& sql, const std::string& peerSql = {}) {
        TABSQuery q;
        q.SetDatabaseName(u"ROWPATHS");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
        const std::string theirs = peerSql.empty() ? sql : peerSql;
        ASSERT_EQ(sqlite3_exec(peer, theirs.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << theirs;
    }
    Rows Ours(const std::string& sql) { return OurTextRows(u"ROWPATHS", sql, false); }
    Rows Peer(const std::string& sql) { return PeerTextRows(peer, sql); }
    // Both sides' rows of a query, compared in order when ordered, else as multisets.
    void ExpectSameRows(const std::string& sql, bool ordered, const std::string& peerSql = {}) {
        SCOPED_TRACE(sql);
        Rows ours = Ours(sql), theirs = Peer(peerSql.empty() ? sql : peerSql);
        if (!ordered) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        EXPECT_EQ(ours, theirs);
    }

    // A(ID, K, V) with n rows: K = ID mod 7 (NULL for every 10th row), V = ID * 3; B(ID, K, W) with
    // m rows: K = ID mod 11 - 2 (NULL for every 13th row), W = ID mod 5. Enough rows for several
    // blocks of rows read ahead.
    void MakeJoinTables(int n, int m) {
        Both("create table A (ID integer, K integer, V largeint)", "CREATE TABLE A (ID INTEGER, K INTEGER, V INTEGER)");
        Both("create table B (ID integer, K smallint, W integer)", "CREATE TABLE B (ID INTEGER, K INTEGER, W INTEGER)");
        Both("start transaction", "BEGIN");
        for (int id = 1; id <= n; ++id)
            Both("insert into A values (" + std::to_string(id) + ", " + (id % 10 ? std::to_string(id % 7) : "NULL") +
                 ", " + std::to_string(id * 3) + ")");
        for (int id = 1; id <= m; ++id)
            Both("insert into B values (" + std::to_string(id) + ", " + (id % 13 ? std::to_string(id % 11 - 2) : "NULL") +
                 ", " + std::to_string(id % 5) + ")");
        Both("commit", "COMMIT");
    }

    TempDir dir;
    TABSDatabase db;
    sqlite3* peer = nullptr;
};

TEST_F(ABSSQLRowPaths, WholeNumberConditionsGiveThePeersRows) {
    Both("create table N (ID integer, I8 shortint, I16 smallint, I32 integer, I64 largeint, U8 byte, U16 word, "
         "U32 cardinal)",
         "CREATE TABLE N (ID INTEGER, I8 INTEGER, I16 INTEGER, I32 INTEGER, I64 INTEGER, U8 INTEGER, U16 INTEGER, "
         "U32 INTEGER)");
    // Each type's extremes, zero, small values around the constants below, and NULLs in every column.
    const char* rows[] = {
        "1, -128, -32768, -2147483648, -9223372036854775807, 0, 0, 0",
        "2, 127, 32767, 2147483647, 9223372036854775807, 255, 65535, 4294967295",
        "3, 0, 0, 0, 0, 0, 0, 0",
        "4, 5, 5, 5, 5, 5, 5, 5",
        "5, -5, -5, -5, -5, 4, 6, 3000000000",
        "6, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
        "7, 6, 4, 2147483646, 4294967296, 200, 40000, 2147483648",
        "8, NULL, 5, NULL, 5, NULL, 5, NULL",
    };
    for (const char* r : rows) Both(std::string("insert into N values (") + r + ")");
    const char* conditions[] = {
        // each operator, each width
        "I8 = 5", "I8 <> 5", "I8 < 0", "I8 <= -128", "I8 > 6", "I8 >= 127",
        "I16 = -32768", "I16 < 5", "I16 >= 5",
        "I32 > 2147483646", "I32 <= -5", "I32 <> 0",
        "I64 < -9223372036854775806", "I64 > 4294967295", "I64 = 5",
        "U8 >= 200", "U8 < 5", "U16 > 32767", "U16 <> 65535",
        "U32 > 2147483647", "U32 >= 4294967295", "U32 < 3000000000",
        // the constant first: the operator reads from the constant's side
        "5 < I16", "2147483648 <= U32", "-5 = I32", "0 <> U8",
        // AND of quick parts, with a NULL part deciding nothing and a false part deciding
        "I8 >= 0 and U8 <= 5", "I16 = 5 and I64 = 5 and U16 = 5", "I8 > 0 and I16 > 0",
        // the general path: other constants, two columns, OR, NOT (over a column without NULLs: a
        // comparison with a NULL operand is false here, not unknown, so NOT of it holds)
        "I32 < 2.5", "I16 > I8", "I8 = 5 or U32 > 4000000000", "not (ID < 4)", "I8 is null and I16 = 5",
    };
    for (const char* c : conditions) {
        ExpectSameRows(std::string("select ID from N where ") + c + " order by ID", true);
        ExpectSameRows(std::string("select count(*) from N where ") + c, true);
    }
}

TEST_F(ABSSQLRowPaths, JoinsGiveThePeersRows) {
    MakeJoinTables(520, 300);
    const char* queries[] = {
        // repeated keys on both sides, NULL keys never pairing
        "select A.ID, B.ID, B.W from A join B on A.K = B.K",
        // keys of different widths and a key that is unique
        "select A.ID, B.W from A join B on A.ID = B.ID",
        // left rows without a partner keep NULLs (B's K lies in -2 .. 8, A's in 0 .. 6, and NULLs)
        "select A.ID, A.K, B.ID from A left join B on A.K = B.K + 3",
        "select A.ID, B.ID from A left join B on A.ID = B.ID * 5",
        // a residual condition and a WHERE over the joined rows
        "select A.ID, B.ID from A join B on A.K = B.K and B.W > 2 where A.V < 600",
        // rows of the right side without a partner
        "select A.ID, B.ID from A right join B on A.ID = B.ID + 470",
    };
    for (const char* q : queries) ExpectSameRows(q, false);
}

// A join whose select list only names columns hands its own result table to the query (shown
// through a projection), writing only the rows its WHERE holds for; a computed column, DISTINCT,
// ORDER BY or TOP above it still copies.
TEST_F(ABSSQLRowPaths, JoinResultHandedOverGivesThePeersRows) {
    MakeJoinTables(520, 300);
    Both("create table T (ID integer, S varchar(12), R float)", "CREATE TABLE T (ID INTEGER, S TEXT, R REAL)");
    Both("insert into T values (1, 'one', 1.5)");
    Both("insert into T values (2, NULL, NULL)");
    Both("insert into T values (7, 'seven', -2.25)");
    struct Case {
        const char* sql;
        bool ordered;
        const char* peerSql;
    };
    const Case cases[] = {
        // columns in another order than the join's, a column twice, aliases
        {"select B.W, A.ID, B.ID from A join B on A.ID = B.ID", false, nullptr},
        {"select A.ID as X, A.ID as Y, B.K as BK from A join B on A.ID = B.ID", false, nullptr},
        // every column of both sides, with the right side's repeated names
        {"select * from A join B on A.ID = B.ID", false, nullptr},
        {"select * from A left join T on A.ID = T.ID", false, nullptr},
        // text and float columns, NULLs, a side without a partner
        {"select T.S, T.R, A.V from T left join A on T.ID = A.ID", false, nullptr},
        {"select A.ID, T.S from A cross join T where A.ID < 4", false, nullptr},
        // a join of three tables
        {"select A.ID, B.W, T.S from A join B on A.ID = B.ID join T on B.ID = T.ID", false, nullptr},
        // a WHERE filters the joined rows after the outer rows got their NULLs (it is not an ON part)
        {"select A.ID, B.ID from A left join B on A.ID = B.ID where B.ID is null", false, nullptr},
        {"select A.ID, B.W from A left join B on A.K = B.K where B.W > 2 or B.W is null", false, nullptr},
        {"select A.ID, B.ID from A right join B on A.ID = B.ID + 470 where A.ID is null", false, nullptr},
        {"select A.ID, B.ID from A join B on A.ID = B.ID where B.W in (select W from B where ID < 3)", false, nullptr},
        {"select A.ID, B.ID from A join B on A.ID = B.ID where 1 = 0", false, nullptr},
        // above the join: ORDER BY, TOP, DISTINCT, computed columns, aggregates
        {"select A.ID, B.W from A join B on A.K = B.K order by A.ID desc, B.W, B.ID", false, nullptr},
        {"select top 5 A.ID, B.ID from A join B on A.ID = B.ID order by A.ID desc", true,
         "select A.ID, B.ID from A join B on A.ID = B.ID order by A.ID desc limit 5"},
        {"select distinct A.K, B.W from A join B on A.ID = B.ID", false, nullptr},
        {"select A.ID + B.W, B.ID from A join B on A.ID = B.ID", false, nullptr},
        {"select B.W, count(*), sum(A.V) from A join B on A.K = B.K group by B.W", false, nullptr},
        // as a side of UNION ALL, as a derived table and in a subquery
        {"select A.ID, B.W from A join B on A.ID = B.ID union all select ID, K from A where ID < 20", false, nullptr},
        {"select count(*), sum(J.W) from (select A.ID, B.W from A join B on A.ID = B.ID) J", true, nullptr},
        {"select ID from A where ID in (select B.ID from A join B on A.ID = B.ID where B.W = 3)", false, nullptr},
    };
    for (const Case& c : cases) ExpectSameRows(c.sql, c.ordered, c.peerSql ? c.peerSql : "");
}

// The handed-over result is an ordinary read-only result: read backwards and again, counted, and
// refusing edits though a live result was asked for.
TEST_F(ABSSQLRowPaths, JoinResultHandedOverReadsLikeACopy) {
    MakeJoinTables(520, 300);
    TABSQuery q;
    q.SetDatabaseName(u"ROWPATHS");
    q.SetRequestLive(true);
    q.SetSQLText(u"select B.W, A.ID from A join B on A.ID = B.ID");
    q.Open();
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(Utf16ToUtf8(q.Fields()[0]->FieldName()), "W");
    EXPECT_EQ(Utf16ToUtf8(q.Fields()[1]->FieldName()), "ID");
    EXPECT_EQ(q.RecordCount(), 300);
    EXPECT_FALSE(q.CanModify());
    std::vector<int64_t> forward, backward;
    for (q.First(); !q.Eof(); q.Next()) forward.push_back(q.Fields()[1]->AsLargeInt() * 10 + q.Fields()[0]->AsLargeInt());
    for (q.Last(); !q.BOF(); q.Prior()) backward.push_back(q.Fields()[1]->AsLargeInt() * 10 + q.Fields()[0]->AsLargeInt());
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    ASSERT_EQ(forward.size(), 300u);
    for (size_t i = 0; i < forward.size(); ++i) EXPECT_EQ(forward[i] % 10, forward[i] / 10 % 5) << i; // W = ID mod 5
    q.First();
    EXPECT_EQ(q.Fields()[1]->AsLargeInt(), forward.front() / 10);
    q.Close();
}

// Joined rows of many columns carry every column's NULL to its place, also where a side's columns
// start inside a byte of the row's null bits or span several bytes, and where a side is absent.
// Keys that share a bucket and the high half of their hash still pair only with equal keys.
TEST_F(ABSSQLRowPaths, JoinsOfWideRowsAndCrowdedKeysGiveThePeersRows) {
    // W7(ID, C1..C6), W4(ID, D1..D3), W10(ID, E1..E9): column c of row id is NULL in a pattern of its own.
    auto make = [&](const std::string& name, const std::string& prefix, int columns, int rows, int every) {
        std::string ours = "create table " + name + " (ID integer", theirs = "CREATE TABLE " + name + " (ID INTEGER";
        for (int c = 1; c < columns; ++c) {
            ours += ", " + prefix + std::to_string(c) + (c % 2 ? " smallint" : " integer");
            theirs += ", " + prefix + std::to_string(c) + " INTEGER";
        }
        Both(ours + ")", theirs + ")");
        Both("start transaction", "BEGIN");
        for (int id = 1; id <= rows; ++id) {
            std::string values = std::to_string(id);
            for (int c = 1; c < columns; ++c) values += (id + c) % every == 0 ? ", NULL" : ", " + std::to_string(id * c % 101);
            Both("insert into " + name + " values (" + values + ")");
        }
        Both("commit", "COMMIT");
    };
    make("W7", "C", 7, 300, 3);
    make("W4", "D", 4, 280, 4);
    make("W10", "E", 10, 290, 5);
    // L(K) and R(K, X): R's keys 1 + 1024 i fall in one bucket with one high half; L has those and
    // neighbours of the same low bits, negatives among them.
    Both("create table R (K largeint, X integer)", "CREATE TABLE R (K INTEGER, X INTEGER)");
    Both("create table L (K integer)", "CREATE TABLE L (K INTEGER)");
    for (int i = 0; i < 7; ++i) Both("insert into R values (" + std::to_string(1 + 1024 * i) + ", " + std::to_string(i) + ")");
    Both("insert into R values (-15, 7)");
    for (const char* k : {"1", "17", "33", "1025", "1041", "-15", "-31", "4097", "6145", "NULL"})
        Both(std::string("insert into L values (") + k + ")");
    const char* queries[] = {
        "select * from W7 join W4 on W7.ID = W4.ID",
        "select * from W4 join W7 on W4.D2 = W7.ID",
        "select * from W4 left join W7 on W4.ID = W7.C1 + 200",
        "select * from W7 right join W4 on W7.ID = W4.ID + 250",
        "select * from W10 join W7 on W10.ID = W7.ID where W10.E8 is null or W7.C6 > 50",
        "select * from W7 left join W10 on W7.C2 = W10.ID join W4 on W7.ID = W4.ID",
        "select L.K, R.X from L join R on L.K = R.K",
        "select L.K, R.X from L left join R on L.K = R.K",
        "select L.K, R.K, R.X from R left join L on R.K = L.K",
    };
    for (const char* q : queries) ExpectSameRows(q, false);
}

TEST_F(ABSSQLRowPaths, UnionAllGivesThePeersRows) {
    MakeJoinTables(520, 300);
    Both("create table E (ID integer, K integer)", "CREATE TABLE E (ID INTEGER, K INTEGER)");
    Both("create table F (X float, S varchar(10))", "CREATE TABLE F (X REAL, S TEXT)");
    Both("insert into F values (2.5, 'two')");
    Both("insert into F values (NULL, 'none')");
    // halves by a range, by an unindexed condition (the side read whole), and with an empty side
    ExpectSameRows("select ID, V from A where ID <= 260 union all select ID, V from A where ID > 260", false);
    ExpectSameRows("select ID, K from A where K < 3 union all select ID, W from B where W >= 3", false);
    ExpectSameRows("select ID, K from A union all select ID, K from E", false);
    ExpectSameRows("select ID, K from E union all select ID, K from B where ID < 40", false);
    // both sides: the same rows twice
    ExpectSameRows("select ID, K from B union all select ID, K from B", false);
    // ordered as a whole
    ExpectSameRows("select ID, K from A where ID < 30 union all select ID, K from B where ID < 30 order by 1, 2", true);
    // a float and text side before an integer one: the integers keep their values in the float column
    ExpectSameRows("select X, S from F union all select ID, 'a' from A where ID < 4", false);
    // inside a subquery and as a derived table
    ExpectSameRows("select count(*), sum(ID) from (select ID from A union all select ID from B) U", true);
    ExpectSameRows("select ID from A where ID in (select ID from B where W = 1 union all select ID from B where W = 2) "
                   "order by ID",
                   true);
}

// Copied results of many rows (more than one run of rows appended at a time) hold the peer's rows:
// an index range, every column, NULLs, computed columns and TOP, which stops in the middle of a run;
// a statement that fails while its rows are copied leaves nothing behind for the next one.
TEST_F(ABSSQLRowPaths, CopiedResultsOfManyRowsGiveThePeersRows) {
    Both("create table R (ID integer, K integer, L largeint, S varchar(20))",
         "CREATE TABLE R (ID INTEGER, K INTEGER, L INTEGER, S TEXT)");
    Both("create index ByID on R (ID)");
    Both("start transaction", "BEGIN");
    for (int id = 1; id <= 1500; ++id)
        Both("insert into R values (" + std::to_string(id) + ", " + (id % 7 ? std::to_string(id % 50 - 25) : "NULL") +
             ", " + std::to_string(int64_t{id} << 33) + ", " + (id % 11 ? "'row " + std::to_string(id) + "'" : "NULL") +
             ")");
    Both("commit", "COMMIT");
    ExpectSameRows("select ID, S from R where ID >= 200 and ID < 1400", false);
    ExpectSameRows("select * from R", false);
    ExpectSameRows("select L, K, ID from R where K is null", false);
    ExpectSameRows("select ID, ID + K, S from R where ID > 100", false);
    ExpectSameRows("select ID, L from R where ID > 1490", false);
    ExpectSameRows("select top 300 ID, S from R where ID > 500 order by ID", true,
                   "select ID, S from R where ID > 500 order by ID limit 300");
    EXPECT_THROW(Ours("select ID, 10 / (ID - 700) from R"), EABSException);
    ExpectSameRows("select ID, K from R where ID < 900", false);
}

} // namespace sql_row_paths_test
} // namespace brimlow
