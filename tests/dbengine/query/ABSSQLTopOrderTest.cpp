// TOP n with an ORDER BY that no index serves picks its rows while the table is read once. Each query
// runs twice here, picking and sorting the whole table through a temporary index, and the two results
// must be the same rows in the same order (ties included); the ORDER BY keys of the rows must also be
// those SQLite gives for the same query over the same rows (its order among ties is its own).
// The table has many ties, NULLs in both key columns and lower-case ASCII texts, which both engines
// order alike.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/query/ABSTable.h"
#include "testing/TempDir.h"

#include "SqlTextRows.h"

namespace brimlow {
namespace sql_top_order_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;
using Rows = TextRows;

constexpr int kRows = 400;

struct Row {
    int id;
    int v;       // -1: NULL
    std::string s; // empty: NULL
};

std::vector<Row> MakeRows() {
    std::mt19937 rng(55);
    std::vector<Row> rows;
    for (int i = 0; i < kRows; ++i) {
        Row r{i + 1, static_cast<int>(rng() % 12) - 1, std::string()};
        if (rng() % 7 != 0)
            for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) r.s += static_cast<char>('a' + rng() % 3);
        rows.push_back(r);
    }
    return rows;
}

// One query: ours and SQLite's text, and which output columns are the ORDER BY keys.
struct Case {
    const char* ours;
    const char* peer;
    std::vector<int> keyColumns;
};

class ABSSQLTopOrder : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"TOPDB");
        db->SetDatabaseFileName(dir.File("top.qbk"));
        db->CreateDatabase();
        db->Open();
        TABSTable t;
        t.SetDatabaseName(u"TOPDB");
        t.SetTableName(u"T");
        t.AdvFieldDefs().Add(u"ID", A::aftInteger);
        t.AdvFieldDefs().Add(u"V", A::aftInteger);
        t.AdvFieldDefs().Add(u"S", A::aftString, 20);
        t.CreateTable();
        t.Open();
        ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
        PeerExec("create table T (ID integer, V integer, S text)");
        for (const Row& r : MakeRows()) {
            t.Append();
            t.Fields()[0]->SetAsInteger(r.id);
            if (r.v >= 0) t.Fields()[1]->SetAsInteger(r.v);
            if (!r.s.empty()) t.Fields()[2]->SetAsString(Utf8ToUtf16(r.s));
            t.Post();
            PeerExec("insert into T values (" + std::to_string(r.id) + ", " + (r.v >= 0 ? std::to_string(r.v) : "NULL") +
                     ", " + (r.s.empty() ? std::string("NULL") : "'" + r.s + "'") + ")");
        }
        t.Close();
    }
    void TearDown() override {
        TABSAOTable::TopRowsLimit() = savedLimit;
        sqlite3_close(peer);
        db->Close();
    }

    void PeerExec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    Rows Ours(const std::string& sql) { return OurTextRows(u"TOPDB", sql, false, "-"); }

    Rows Peer(const std::string& sql) { return PeerTextRows(peer, sql, "-"); }

    static Rows Keys(const Rows& rows, const std::vector<int>& columns) {
        Rows keys;
        for (const auto& row : rows) {
            std::vector<std::string> k;
            for (int c : columns) k.push_back(row[static_cast<size_t>(c)]);
            keys.push_back(k);
        }
        return keys;
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    sqlite3* peer = nullptr;
    const int64_t savedLimit = TABSAOTable::TopRowsLimit();
};

TEST_F(ABSSQLTopOrder, PicksTheRowsTheFullSortGivesFirst) {
    const Case cases[] = {
        {"select top 10 ID, V from T order by V", "select ID, V from T order by V limit 10", {1}},
        {"select top 10 ID, V from T order by V desc", "select ID, V from T order by V desc limit 10", {1}},
        {"select top 25 ID, S from T order by S", "select ID, S from T order by S limit 25", {1}},
        {"select top 15 ID, V, S from T order by S desc, V", "select ID, V, S from T order by S desc, V limit 15", {2, 1}},
        {"select top 12 S, V, ID from T order by V desc, S desc", "select S, V, ID from T order by V desc, S desc limit 12",
         {1, 0}},
        {"select top 8 ID, V as X from T order by X desc, ID", "select ID, V as X from T order by X desc, ID limit 8", {1, 0}},
        {"select top 9 ID, S from T order by 2 desc", "select ID, S from T order by 2 desc limit 9", {1}},
        {"select top 10 ID, V from T where V > 3 and S <> 'a' order by V desc",
         "select ID, V from T where V > 3 and S <> 'a' order by V desc limit 10", {1}},
        {"select top 5, 8 ID, V, S from T order by V, S", "select ID, V, S from T order by V, S limit 5 offset 7", {1, 2}},
        {"select top 1000 ID, V from T order by V desc", "select ID, V from T order by V desc limit 1000", {1}},
        {"select top 10 ID, V from T where V > 100 order by V", "select ID, V from T where V > 100 order by V limit 10", {1}},
        {"select top 0 ID, V from T order by V", "select ID, V from T order by V limit 0", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        TABSAOTable::TopRowsLimit() = savedLimit;
        const int64_t picks = TABSAOTable::TopRowPicks();
        const Rows picked = Ours(c.ours);
        EXPECT_EQ(TABSAOTable::TopRowPicks(), picks + 1);
        TABSAOTable::TopRowsLimit() = -1; // the whole table sorted through a temporary index
        const Rows sorted = Ours(c.ours);
        EXPECT_EQ(TABSAOTable::TopRowPicks(), picks + 1);
        EXPECT_EQ(picked, sorted);
        const Rows expected = Peer(c.peer);
        EXPECT_EQ(picked.size(), expected.size());
        EXPECT_EQ(Keys(picked, c.keyColumns), Keys(expected, c.keyColumns));
    }
}

// ROWNUM in the WHERE counts the rows in the order they are read: the whole table is sorted first.
TEST_F(ABSSQLTopOrder, AWhereThatCountsRowsSeesThemInTheOrder) {
    const char* sql = "select top 5 ID, V from T where rownum <= 50 order by V desc";
    const int64_t picks = TABSAOTable::TopRowPicks();
    const Rows rows = Ours(sql);
    EXPECT_EQ(TABSAOTable::TopRowPicks(), picks);
    EXPECT_EQ(Keys(rows, {1}), Keys(Peer("select ID, V from T order by V desc limit 5"), {1}));
}

TEST_F(ABSSQLTopOrder, AnIndexThatServesTheOrderIsReadInstead) {
    TABSTable t;
    t.SetDatabaseName(u"TOPDB");
    t.SetTableName(u"T");
    t.AddIndex(u"BY_V", u"V", TIndexOptions(), u"V");
    const int64_t picks = TABSAOTable::TopRowPicks();
    const Rows rows = Ours("select top 6 ID, V from T order by V desc");
    EXPECT_EQ(TABSAOTable::TopRowPicks(), picks);
    EXPECT_EQ(Keys(rows, {1}), Keys(Peer("select ID, V from T order by V desc limit 6"), {1}));
}

} // namespace sql_top_order_test
} // namespace brimlow
