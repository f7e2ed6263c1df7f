// UNION ALL (and UNION) whose sides read an indexed table through a range of its index, against SQLite
// over the same rows: the records lie in another order than the index's, the indexed column holds
// NULLs and repeated values, the ranges are open, closed, single-valued, empty, with a further
// condition; sides of different types, the union inside a subquery, a derived table and INSERT ...
// SELECT, and the result read back and forth, counted, marked and searched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "testing/TempDir.h"

#include "SqlTextRows.h"

namespace brimlow {
namespace sql_union_range_test {

using namespace brimlow::testing;

constexpr int kRows = 700; // enough for several blocks of index entries per side

class ABSSQLUnionRange : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetDatabaseName(u"UNIONRANGE");
        db.SetDatabaseFileName(dir.File("union.qbk"));
        db.CreateDatabase();
        db.Open();
        ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
        // R(ID, K, V, X): ID runs through 1..kRows in a scrambled order (records stored out of the
        // index's order); every 50th ID is NULL, every 30th repeats an earlier one; K = ID mod 9
        // (NULL for every 11th row), V a text, X a float.
        Both("create table R (ID integer, K integer, V varchar(12), X float)",
             "CREATE TABLE R (ID INTEGER, K INTEGER, V TEXT, X REAL)");
        Both("create index iID on R (ID)", "CREATE INDEX iID ON R (ID)");
        Both("start transaction", "BEGIN");
        for (int n = 0; n < kRows; ++n) {
            const int scrambled = (n * 337) % kRows + 1; // 337 is prime to kRows: a permutation
            const int id = n % 30 == 29 ? scrambled / 2 + 1 : scrambled;
            const std::string idText = n % 50 == 49 ? "NULL" : std::to_string(id);
            const std::string k = n % 11 == 10 ? "NULL" : std::to_string(id % 9);
            Both("insert into R values (" + idText + ", " + k + ", 'v" + std::to_string(n) + "', " +
                 std::to_string(n) + ".5)");
        }
        Both("commit", "COMMIT");
        Both("create table S (ID integer, K integer)", "CREATE TABLE S (ID INTEGER, K INTEGER)");
        Both("create index iSID on S (ID)", "CREATE INDEX iSID ON S (ID)");
        for (int id : {5, 3, 9, 1}) Both("insert into S values (" + std::to_string(id) + ", " + std::to_string(-id) + ")");
    }
    void TearDown() override {
        sqlite3_close(peer);
        db.Close();
    }
    void Both(const std::string& sql, const std::string& peerSql = {}) {
        TABSQuery q;
        q.SetDatabaseName(u"UNIONRANGE");
        q.SetSQLText(Utf8ToUtf16(sql));
        q.ExecSQL();
        const std::string theirs = peerSql.empty() ? sql : peerSql;
        ASSERT_EQ(sqlite3_exec(peer, theirs.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << theirs;
    }
    // Both sides' rows, in order when the query orders them, else as multisets.
    void ExpectSameRows(const std::string& sql, bool ordered) {
        SCOPED_TRACE(sql);
        TextRows ours = OurTextRows(u"UNIONRANGE", sql), theirs = PeerTextRows(peer, sql);
        if (!ordered) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        EXPECT_EQ(ours, theirs);
    }

    TempDir dir;
    TABSDatabase db;
    sqlite3* peer = nullptr;
};

TEST_F(ABSSQLUnionRange, RangeSidesGiveThePeersRows) {
    const char* queries[] = {
        // halves by open ranges (NULL IDs in neither), repeated IDs on both sides of the split
        "select ID, K from R where ID <= 350 union all select ID, K from R where ID > 350",
        "select ID, V from R where ID < 100 union all select ID, V from R where ID >= 600",
        // closed and single-valued ranges, a range with a further condition (NULL K never passes)
        "select ID, X from R where ID between 200 and 260 union all select ID, X from R where ID = 7",
        "select ID, K from R where ID < 300 and K = 4 union all select ID, K from R where ID > 300 and K is null",
        // an empty range on either side, both sides empty
        "select ID, K from R where ID > 100000 union all select ID, K from R where ID < 20",
        "select ID, K from R where ID < 20 union all select ID, K from R where ID < 0",
        "select ID, K from R where ID < 0 union all select ID, K from R where ID > 100000",
        // the NULL IDs themselves (no range serves IS NULL the same way everywhere)
        "select ID, V from R where ID is null union all select ID, V from R where ID <= 3",
        // a range side beside a side read whole, and beside another table's range
        "select ID, K from R where ID >= 690 union all select ID, K from R where K = 8",
        "select ID, K from S where ID < 4 union all select ID, K from R where ID <= 12",
        "select ID, K from S union all select ID, K from R where ID > 680",
        // sides of different types: text and float columns take the other side's whole numbers
        "select V, X from R where ID < 15 union all select K, ID from R where ID > 690",
        "select X, K from R where ID <= 10 union all select ID, K from S where ID > 2",
        // without ALL: each row once
        "select ID, K from R where ID <= 400 union select ID, K from R where ID >= 300",
        "select K from R where ID < 500 union select K from R where ID > 100",
    };
    for (const char* sql : queries) ExpectSameRows(sql, false);
    // ordered as a whole
    ExpectSameRows("select ID, V from R where ID < 40 union all select ID, V from R where ID > 680 order by 1, 2", true);
}

// A comparison never holds for NULL, also where an index range bounded on the side of the NULL keys
// (they sort first) reads the rows: ascending and descending index, constant on either side.
TEST_F(ABSSQLUnionRange, IndexRangesLeaveNullKeysOut) {
    Both("create table D (ID integer, K integer)", "CREATE TABLE D (ID INTEGER, K INTEGER)");
    Both("create index iKDesc on D (K desc)", "CREATE INDEX iKDesc ON D (K DESC)");
    Both("start transaction", "BEGIN");
    for (int id = 1; id <= 400; ++id)
        Both("insert into D values (" + std::to_string(id) + ", " + (id % 7 == 0 ? "NULL" : std::to_string(id % 50)) + ")");
    Both("commit", "COMMIT");
    const char* conditions[] = {
        "ID < 20", "ID <= 5", "20 > ID", "ID < 30 and ID > 3", "ID < 0", "ID > 690", "ID >= 1",
    };
    for (const char* c : conditions) {
        ExpectSameRows(std::string("select ID, V from R where ") + c, false);
        ExpectSameRows(std::string("select count(*) from R where ") + c, true);
    }
    const char* descConditions[] = {
        "K < 3", "K <= 3", "3 > K", "K > 45", "K >= 45", "K < 4 and K > 1", "K < 0", "K >= 0",
    };
    for (const char* c : descConditions) {
        ExpectSameRows(std::string("select ID, K from D where ") + c, false);
        ExpectSameRows(std::string("select count(*) from D where ") + c, true);
    }
}

// An equality on the first column of a two-column index and bounds on the second read one key range
// over both columns: the rows are those of the conditions, with NULLs in either column, ascending
// and descending second columns, one or two bounds, BETWEEN and bounds that admit nothing.
TEST_F(ABSSQLUnionRange, TwoColumnRangesGiveThePeersRows) {
    for (const char* table : {"P", "Q"}) {
        const std::string t = table;
        Both("create table " + t + " (ID integer, A integer, B integer)",
             "CREATE TABLE " + t + " (ID INTEGER, A INTEGER, B INTEGER)");
        Both("create index i" + t + " on " + t + (t == "P" ? " (A, B)" : " (A, B desc)"),
             "CREATE INDEX i" + t + " ON " + t + (t == "P" ? " (A, B)" : " (A, B DESC)"));
        Both("start transaction", "BEGIN");
        for (int id = 1; id <= 400; ++id) {
            const std::string a = id % 17 == 0 ? "NULL" : std::to_string(id % 4);
            const std::string b = id % 11 == 0 ? "NULL" : std::to_string(id * 37 % 100);
            Both("insert into " + t + " values (" + std::to_string(id) + ", " + a + ", " + b + ")");
        }
        Both("commit", "COMMIT");
        const char* conditions[] = {
            "A = 1 and B between 20 and 40", "A = 2 and B >= 20 and B <= 40", "A = 3 and B > 20 and B < 40",
            "B > 90 and A = 0",              "A = 1 and B < 10",              "A = 1 and 10 >= B",
            "A = 2 and B between 40 and 20", "A = 2 and B between 37 and 37", "A = 3 and B > 50 and ID < 200",
            "A = 1 and B >= 0",
        };
        for (const char* c : conditions) {
            ExpectSameRows("select ID, A, B from " + t + " where " + c + " order by A, B", false);
            ExpectSameRows("select count(*) from " + t + " where " + c, true);
        }
    }
}

TEST_F(ABSSQLUnionRange, NestedUnionsGiveThePeersRows) {
    ExpectSameRows("select count(*), sum(ID), sum(K) from (select ID, K from R where ID <= 350 union all "
                   "select ID, K from R where ID > 350) U",
                   true);
    ExpectSameRows("select ID, V from R where ID in (select ID from R where ID < 30 union all select ID from S where ID > 4) "
                   "order by ID, V",
                   true);
    Both("create table T (ID integer, K integer)", "CREATE TABLE T (ID INTEGER, K INTEGER)");
    Both("insert into T select ID, K from R where ID < 250 union all select ID, K from R where ID >= 640");
    ExpectSameRows("select ID, K from T", false);
}

// The result read as a cursor: the same rows forwards and backwards, counted, a bookmark returns to its
// row, and a search finds a row of the second side.
TEST_F(ABSSQLUnionRange, ResultMovesBackAndForth) {
    const std::string sql = "select ID, V from R where ID <= 300 union all select ID, V from R where ID > 650";
    TextRows expected = PeerTextRows(peer, sql);
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 300u);

    TABSQuery q;
    q.SetDatabaseName(u"UNIONRANGE");
    q.SetSQLText(Utf8ToUtf16(sql));
    q.Open();
    auto row = [&q] {
        return std::vector<std::string>{Utf16ToUtf8(q.Fields()[0]->AsString()), Utf16ToUtf8(q.Fields()[1]->AsString())};
    };
    EXPECT_EQ(q.RecordCount(), static_cast<int64_t>(expected.size()));
    TextRows forward, backward;
    for (q.First(); !q.Eof(); q.Next()) forward.push_back(row());
    for (q.Last(); !q.BOF(); q.Prior()) backward.push_back(row());
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    TextRows sorted = forward;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);

    q.First();
    q.MoveBy(123);
    const std::vector<std::string> marked = row();
    const TBookmark mark = q.GetBookmark();
    q.Last();
    q.GotoBookmark(mark);
    EXPECT_EQ(row(), marked);
    EXPECT_EQ(row(), forward[123]);

    // V is unique per record: the search lands on the row of the second side that holds it.
    const auto it = std::find_if(forward.begin(), forward.end(),
                                 [](const std::vector<std::string>& r) { return !r[0].empty() && std::stoi(r[0]) > 650; });
    ASSERT_NE(it, forward.end());
    q.First();
    ASSERT_TRUE(q.Locate(u"V", Variant(Utf8ToUtf16((*it)[1])), {}));
    EXPECT_EQ(row(), *it);
    q.Close();
}

} // namespace sql_union_range_test
} // namespace brimlow
