// Walks through a table's rows under a WHERE: a walk of the whole table keeps the scan it chose
// while the table is unchanged, and COUNT(*) under the table's own condition counts the records the
// condition lets through without reading them out. A change to the table during a walk is seen by
// the rest of it, and a subquery over the outer row counts anew for each row. Rows are compared with
// SQLite's over the same tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RelatedTablesFixture.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSessionComponent.h"

namespace brimlow {
namespace filtered_walk_test {

using namespace brimlow::testing;

// nums(id, k, v): id 1..400 indexed, k = id mod 7, v = id * 13 mod 101 (no index on k or v);
// spans(s, lo, hi): ranges of ids of different lengths, some past the table's end.
class ABSFilteredWalk : public ABSRelatedTables {
protected:
    void SetUp() override {
        ABSRelatedTables::SetUp();
        for (const char* sql : {"CREATE TABLE nums (id INTEGER, k INTEGER, v INTEGER, PRIMARY KEY (id))",
                                "CREATE TABLE spans (s INTEGER, lo INTEGER, hi INTEGER)"}) {
            Exec(sql);
            PeerExec(sql);
        }
        std::string values;
        for (int id = 1; id <= 400; ++id)
            values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id % 7) + ", " +
                      std::to_string(id * 13 % 101) + ")";
        const std::string spans = "INSERT INTO spans VALUES (1, 0, 10), (2, 50, 250), (3, 100, 180), (4, 390, 500), "
                                  "(5, 10, 400), (6, 300, 200)";
        for (const std::string& sql : {"INSERT INTO nums VALUES " + values, spans}) {
            Exec(sql);
            PeerExec(sql);
        }
    }
    // The live result of sql walks the peer's rows (in id order) forward from its first row and
    // backward from its last, and counts them.
    void ExpectLiveWalkBothWays(const std::string& sql);
};

TEST_F(ABSFilteredWalk, WalksAndCountsUnderAConditionReturnSQLitesRows) {
    const char* const cases[][2] = {
        {"an index range read to its end", "SELECT id, v FROM nums WHERE id > 150 AND id <= 210 AND v < 60"},
        {"two index ranges of a UNION ALL", "SELECT id, v FROM nums WHERE id <= 60 UNION ALL SELECT id, v FROM nums "
                                            "WHERE id > 340 AND k <> 3"},
        {"a UNION of two halves", "SELECT id, k FROM nums WHERE id <= 250 UNION SELECT id, k FROM nums WHERE id > 150"},
        {"a whole-table walk", "SELECT id FROM nums WHERE v < 50 AND k <> 2"},
        {"UNION ALL of two sides that each read the whole table",
         "SELECT id, v FROM nums WHERE v < 30 UNION ALL SELECT id, k FROM nums WHERE k = 2 OR v > 90"},
        {"UNION ALL whose one side meets no row and the other only the last (v + id = 449 at id 400 alone)",
         "SELECT id FROM nums WHERE v > 1000 UNION ALL SELECT id FROM nums WHERE v + id = 449"},
        {"UNION of whole-table sides with repeated rows", "SELECT k FROM nums WHERE v < 20 UNION SELECT k FROM nums WHERE v > 80"},
        {"COUNT(*) under the table's condition", "SELECT COUNT(*) FROM nums WHERE k < 3 AND v > 10"},
        {"COUNT(*) under an index range", "SELECT COUNT(*) FROM nums WHERE id >= 33 AND id < 333"},
        {"a join whose inner side is walked under its own condition",
         "SELECT s.s, n.id FROM spans s JOIN nums n ON n.id > s.lo AND n.id <= s.hi WHERE n.k = 1"},
    };
    for (const auto& c : cases) ExpectSameRows(c[0], c[1]);
}

TEST_F(ABSFilteredWalk, ASubqueryOverTheOuterRowWalksAnewForEachRow) {
    const char* const cases[][2] = {
        {"COUNT(*) of each outer row's index range",
         "SELECT s, (SELECT COUNT(*) FROM nums n WHERE n.id > spans.lo AND n.id <= spans.hi) FROM spans"},
        {"COUNT(*) of each outer row's whole-table condition",
         "SELECT s, (SELECT COUNT(*) FROM nums n WHERE n.v > spans.lo AND n.v <= spans.hi) FROM spans"},
        {"SUM over each outer row's index range",
         "SELECT s, (SELECT SUM(v) FROM nums n WHERE n.id > spans.lo AND n.id <= spans.hi) FROM spans"},
        {"MAX over each outer row's whole-table condition",
         "SELECT s, (SELECT MAX(id) FROM nums n WHERE n.v >= spans.lo / 4 AND n.k = spans.s) FROM spans"},
        {"EXISTS over ranges that end past the table",
         "SELECT s FROM spans WHERE EXISTS (SELECT * FROM nums n WHERE n.id > spans.hi - 5 AND n.id <= spans.hi)"},
    };
    for (const auto& c : cases) ExpectSameRows(c[0], c[1]);
}

// COUNT DISTINCT (x) is this dialect's COUNT(DISTINCT x): integers are told apart by hashing, other
// values by their order, and a group that meets both compares them by value.
TEST_F(ABSFilteredWalk, CountDistinctCountsEachValueOnce) {
    const char* const cases[][3] = {
        {"integers with NULLs", "SELECT COUNT DISTINCT (price) FROM items", "SELECT COUNT(DISTINCT price) FROM items"},
        {"integers per group", "SELECT k, COUNT DISTINCT (v), COUNT(*) FROM nums GROUP BY k",
         "SELECT k, COUNT(DISTINCT v), COUNT(*) FROM nums GROUP BY k"},
        {"integers under a WHERE", "SELECT COUNT DISTINCT (k) FROM nums WHERE v > 50",
         "SELECT COUNT(DISTINCT k) FROM nums WHERE v > 50"},
        {"fractions", "SELECT COUNT DISTINCT (v / 4.0) FROM nums", "SELECT COUNT(DISTINCT v / 4.0) FROM nums"},
        {"texts", "SELECT COUNT DISTINCT (tag) FROM tags", "SELECT COUNT(DISTINCT tag) FROM tags"},
        {"integers, then fractions some of which equal them",
         "SELECT COUNT DISTINCT (CASE WHEN id < 200 THEN k ELSE v / 2.0 END) FROM nums",
         "SELECT COUNT(DISTINCT CASE WHEN id < 200 THEN k ELSE v / 2.0 END) FROM nums"},
        {"SUM and AVG of distinct integers", "SELECT SUM DISTINCT (k), AVG DISTINCT (k) FROM nums WHERE id < 100",
         "SELECT SUM(DISTINCT k), AVG(DISTINCT k) FROM nums WHERE id < 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c[0]) + ": " + c[1]);
        try {
            EXPECT_EQ(Ours(c[1]), Peer(c[2]));
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
        }
    }
}

// A live result read part of the way, the table changed by another statement, and the rest read.
TEST_F(ABSFilteredWalk, AChangeDuringAWalkIsSeenByTheRestOfIt) {
    struct Case {
        const char* rule;
        const char* where;
    };
    const Case cases[] = {
        {"a walk along an index range", "id > 100 AND id <= 200 AND k <> 5"},
        {"a walk of the whole table", "k <> 5 AND v >= 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string sql = std::string("SELECT id FROM nums WHERE ") + c.where;
        TABSQuery q;
        q.SetDatabaseName(u"CORR");
        q.SetRequestLive(true);
        q.SetSQLText(Utf8ToUtf16(sql));
        q.Open();
        std::vector<int64_t> ids;
        q.First();
        for (int i = 0; i < 40 && !q.Eof(); ++i, q.Next()) ids.push_back(q.Fields()[0]->AsLargeInt());
        ASSERT_EQ(ids.size(), 40u);
        // Rows ahead of the walk (the rows lie in id order): one leaves the view, one comes into it.
        int64_t leaves = ids.back() + 20, enters = ids.back() + 21;
        if (leaves % 7 == 5) ++leaves;
        while (enters % 7 != 5 || enters == leaves) ++enters;
        for (const std::string& change : {"UPDATE nums SET k = 5 WHERE id = " + std::to_string(leaves),
                                          "UPDATE nums SET k = 6 WHERE id = " + std::to_string(enters)}) {
            Exec(change);
            PeerExec(change);
        }
        for (; !q.Eof(); q.Next()) ids.push_back(q.Fields()[0]->AsLargeInt());
        q.Close();
        std::vector<int64_t> expected;
        for (const std::string& row : Peer(sql)) expected.push_back(std::stoll(row));
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
    }
}

// The ids of a live result, walked from the first row forward or from the last row backward.
std::vector<int64_t> LiveIds(TABSQuery& q, bool forward) {
    std::vector<int64_t> ids;
    if (forward)
        for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.Fields()[0]->AsLargeInt());
    else
        for (q.Last(); !q.BOF(); q.Prior()) ids.push_back(q.Fields()[0]->AsLargeInt());
    return ids;
}

void ABSFilteredWalk::ExpectLiveWalkBothWays(const std::string& sql) {
    std::vector<int64_t> expected;
    for (const std::string& row : Peer(sql)) expected.push_back(std::stoll(row));
    std::sort(expected.begin(), expected.end());
    TABSQuery q;
    q.SetDatabaseName(u"CORR");
    q.SetRequestLive(true);
    q.SetSQLText(Utf8ToUtf16(sql));
    q.Open();
    EXPECT_EQ(LiveIds(q, true), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(LiveIds(q, false), expected);
    EXPECT_EQ(q.RecordCount(), static_cast<int64_t>(expected.size()));
    q.Close();
}

// A live result of an index range alone walks the range's rows in their stored order (here the
// order they were inserted in, that of id) forward and backward, on ascending, descending and
// two-column indexes; NULL keys stay out, and an empty range gives no row.
TEST_F(ABSFilteredWalk, ALiveIndexRangeWalksItsRowsBothWays) {
    const std::string marks = "CREATE TABLE marks (id INTEGER, k INTEGER, v INTEGER)";
    Exec(marks);
    PeerExec(marks);
    Exec("CREATE INDEX iKDesc ON marks (k DESC)");
    Exec("CREATE INDEX iKV ON marks (k, v)");
    std::string values;
    for (int id = 1; id <= 300; ++id)
        values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + (id % 7 == 0 ? "NULL" : std::to_string(id % 11)) +
                  ", " + std::to_string(id * 13 % 101) + ")";
    Exec("INSERT INTO marks VALUES " + values);
    PeerExec("INSERT INTO marks VALUES " + values);
    const char* const cases[][3] = {
        {"closed below, open above", "nums", "id >= 100 AND id < 200"},
        {"open below, closed above", "nums", "id > 100 AND id <= 200"},
        {"up to the table's end", "nums", "id > 390"},
        {"below every key: empty", "nums", "id < 0"},
        {"bounds that cross: empty", "nums", "id > 300 AND id < 200"},
        {"descending index, NULL keys left out", "marks", "k < 3"},
        {"descending index, both bounds", "marks", "k >= 4 AND k <= 6"},
        {"two-column index: the first column equal, a range of the second", "marks", "k = 3 AND v >= 10 AND v < 60"},
    };
    for (const auto& c : cases) {
        const std::string sql = std::string("SELECT id FROM ") + c[1] + " WHERE " + c[2];
        SCOPED_TRACE(std::string(c[0]) + ": " + sql);
        ExpectLiveWalkBothWays(sql);
    }
}

// A live result of a few rows far apart in a larger table (m = id mod 1000 is not indexed) walks the
// same rows from either end: rows near the end only, rows spread over the table, the first and the
// last row, one row by its unique key, and none.
TEST_F(ABSFilteredWalk, ALiveWalkOfAFewRowsFarApartGoesBothWays) {
    const std::string create = "CREATE TABLE wide (id INTEGER, m INTEGER, PRIMARY KEY (id))";
    Exec(create);
    PeerExec(create);
    std::string values;
    for (int id = 1; id <= 6000; ++id)
        values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id % 1000) + ")";
    Exec("INSERT INTO wide VALUES " + values);
    PeerExec("INSERT INTO wide VALUES " + values);
    const char* const cases[][2] = {
        {"near the end only", "m > 990 AND id > 5000"},
        {"spread over the table", "m = 999"},
        {"the first and the last row", "m = 1 AND id < 1000 OR id = 6000"},
        {"one row by its unique key", "id = 5999"},
        {"none", "m > 5000"},
    };
    for (const auto& c : cases) {
        const std::string sql = std::string("SELECT id FROM wide WHERE ") + c[1];
        SCOPED_TRACE(std::string(c[0]) + ": " + sql);
        ExpectLiveWalkBothWays(sql);
    }
}

// A live range result edited through itself, then changed by statements and by another session's
// commit: each later walk shows the range as it is then, in stored order (a row that takes a key of
// the range keeps its place).
TEST_F(ABSFilteredWalk, ALiveIndexRangeFollowsChangesToItsRange) {
    TABSQuery q;
    q.SetDatabaseName(u"CORR");
    q.SetRequestLive(true);
    q.SetSQLText(u"SELECT id, k FROM nums WHERE id >= 100 AND id < 150");
    q.Open();
    std::vector<int64_t> expected;
    for (int64_t id = 100; id < 150; ++id) expected.push_back(id);
    ASSERT_EQ(LiveIds(q, true), expected);
    q.First();
    for (int i = 0; i < 10; ++i) q.Next();
    ASSERT_EQ(q.Fields()[0]->AsLargeInt(), 110);
    q.Edit();
    q.Fields()[0]->SetAsLargeInt(1110); // leaves the range
    q.Post();
    expected.erase(std::find(expected.begin(), expected.end(), 110));
    EXPECT_EQ(LiveIds(q, true), expected);
    Exec("UPDATE nums SET id = 1130 WHERE id = 130"); // leaves the range
    Exec("UPDATE nums SET id = 130 WHERE id = 390");  // enters it, stored after every other row
    expected.erase(std::find(expected.begin(), expected.end(), 130));
    expected.push_back(130);
    EXPECT_EQ(LiveIds(q, true), expected);
    {
        // Another session's commit takes a row out of the range.
        TABSSession second;
        second.SetSessionName(u"Second");
        TABSDatabase other;
        other.SetSessionName(u"Second");
        other.SetDatabaseName(u"OTHER");
        other.SetDatabaseFileName(dir.File("corr.qbk"));
        other.Open();
        TABSQuery change;
        change.SetSessionName(u"Second");
        change.SetDatabaseName(u"OTHER");
        change.SetSQLText(u"UPDATE nums SET id = 1141 WHERE id = 141");
        change.ExecSQL();
        other.Close();
    }
    expected.erase(std::find(expected.begin(), expected.end(), 141));
    EXPECT_EQ(LiveIds(q, true), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(LiveIds(q, false), expected);
    q.Close();
}

} // namespace filtered_walk_test
} // namespace brimlow
