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
#include "testing/TempDir.h"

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
    for (const Case& c : cases)
        for (const bool live : {false, true}) {
            SCOPED_TRACE(std::string(c.sql) + (live ? " (live)" : " (copy)"));
            TextRows ours = OurTextRows(u"DISTINCTS", c.sql, live), theirs = PeerTextRows(peer, c.sql);
            if (!c.ordered) {
                std::sort(ours.begin(), ours.end());
                std::sort(theirs.begin(), theirs.end());
            }
            EXPECT_EQ(ours, theirs);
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

} // namespace sql_distinct_test
} // namespace brimlow
