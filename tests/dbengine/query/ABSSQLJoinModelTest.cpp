// Joins against a nested-loop model: small seeded tables with duplicate and NULL keys, every join
// kind (inner, left, right, full, natural, USING, comma list with WHERE, cross) with and without a
// residual condition. The model pairs rows by hand; a NULL key never matches, a comparison with NULL
// is false. Rows are compared as multisets of "left ID|right ID" ("-" for a missing side).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"
#include "QueryRows.h"

namespace brimlow {
namespace sql_join_model_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

struct ModelRow {
    int id;
    std::optional<int> k;  // the join key
    std::optional<int> v;  // a value for residual conditions
};

class ABSSQLJoinModel : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"JOINDB");
        db->SetDatabaseFileName(dir.File("join.qbk"));
        db->CreateDatabase();
        db->Open();
    }
    void TearDown() override { db->Close(); }

    // Tables L(ID, K, V) and R(RID, K, W) filled from the rows (K is the only name they share).
    void Fill(const char16_t* name, const char16_t* valueName, const std::vector<ModelRow>& rows) {
        const char16_t* idName = name == String(u"R") ? u"RID" : u"ID";
        TABSTable t;
        t.SetDatabaseName(u"JOINDB");
        t.SetTableName(name);
        if (t.Exists()) t.DeleteTable();
        t.AdvFieldDefs().Clear();
        t.AdvFieldDefs().Add(idName, A::aftInteger);
        t.AdvFieldDefs().Add(u"K", A::aftInteger);
        t.AdvFieldDefs().Add(valueName, A::aftInteger);
        t.CreateTable();
        t.Open();
        for (const ModelRow& r : rows) {
            t.Append();
            t.FieldByName(idName)->SetAsInteger(r.id);
            if (r.k) t.FieldByName(u"K")->SetAsInteger(*r.k);
            if (r.v) t.FieldByName(valueName)->SetAsInteger(*r.v);
            t.Post();
        }
        t.Close();
    }

    std::vector<std::string> Ours(const std::string& sql) { return testing::SortedPairRows(u"JOINDB", sql); }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
};

// The model: every pair that matches, then the unmatched rows the join keeps.
std::vector<std::string> Model(const std::vector<ModelRow>& l, const std::vector<ModelRow>& r, bool keepLeft,
                               bool keepRight, bool keyed, bool residual) {
    std::vector<std::string> rows;
    std::vector<bool> rightUsed(r.size(), false);
    for (const ModelRow& a : l) {
        bool used = false;
        for (size_t j = 0; j < r.size(); ++j) {
            const ModelRow& b = r[j];
            if (keyed && !(a.k && b.k && *a.k == *b.k)) continue;
            if (residual && !(a.v && b.v && *a.v < *b.v)) continue;
            rows.push_back(std::to_string(a.id) + "|" + std::to_string(b.id));
            used = true;
            rightUsed[j] = true;
        }
        if (!used && keepLeft) rows.push_back(std::to_string(a.id) + "|-");
    }
    if (keepRight)
        for (size_t j = 0; j < r.size(); ++j)
            if (!rightUsed[j]) rows.push_back("-|" + std::to_string(r[j].id));
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(ABSSQLJoinModel, SeededTablesJoinAsTheModelPairsThem) {
    struct Kind {
        const char* join; // between "from L " and " R"
        const char* on;   // the join's condition, with the residual part as %s
        bool keepLeft, keepRight, keyed;
    };
    const Kind kinds[] = {
        {"join", "on L.K = R.K", false, false, true},
        {"inner join", "on R.K = L.K", false, false, true},
        {"left join", "on L.K = R.K", true, false, true},
        {"left outer join", "on L.K = R.K", true, false, true},
        {"right join", "on L.K = R.K", false, true, true},
        {"full outer join", "on L.K = R.K", true, true, true},
        {"join", "using (K)", false, false, true},
        {"left join", "using (K)", true, false, true},
        {"full join", "using (K)", true, true, true},
        {"natural join", "", false, false, true},
        {"natural left join", "", true, false, true},
        {"natural full join", "", true, true, true},
        {"cross join", "", false, false, false},
    };
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        auto maybe = [&](int n) -> std::optional<int> {
            const int x = static_cast<int>(rng() % static_cast<uint32_t>(n + 1));
            return x == n ? std::nullopt : std::optional<int>(x);
        };
        std::vector<ModelRow> l, r;
        const size_t nl = rng() % 7, nr = rng() % 7; // empty sides included
        for (size_t i = 0; i < nl; ++i) l.push_back({static_cast<int>(i + 1), maybe(3), maybe(6)});
        for (size_t i = 0; i < nr; ++i) r.push_back({static_cast<int>(i + 101), maybe(3), maybe(6)});
        Fill(u"L", u"V", l);
        Fill(u"R", u"W", r);
        for (const Kind& k : kinds) {
            for (bool residual : {false, true}) {
                const bool natural = std::string(k.join).rfind("natural", 0) == 0;
                const bool cross = std::string(k.join) == "cross join";
                if (residual && (natural || cross || std::string(k.on).rfind("using", 0) == 0)) continue;
                const std::string sql = std::string("select L.ID, R.RID from L ") + k.join + " R " + k.on +
                                        (residual ? " and L.V < R.W" : "");
                SCOPED_TRACE("seed " + std::to_string(seed) + ": " + sql);
                try {
                    EXPECT_EQ(Ours(sql), Model(l, r, k.keepLeft, k.keepRight, k.keyed, residual));
                } catch (const std::exception& e) {
                    ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
                }
            }
        }
        // A comma list with the pairs in WHERE is an inner join; the residual part filters it.
        SCOPED_TRACE("seed " + std::to_string(seed) + ": comma list");
        EXPECT_EQ(Ours("select L.ID, R.RID from L, R where L.K = R.K"), Model(l, r, false, false, true, false));
        EXPECT_EQ(Ours("select L.ID, R.RID from L, R where R.K = L.K and L.V < R.W"), Model(l, r, false, false, true, true));
        EXPECT_EQ(Ours("select L.ID, R.RID from L, R"), Model(l, r, false, false, false, false));
    }
}

TEST_F(ABSSQLJoinModel, ColumnsAndErrorsOfJoins) {
    Fill(u"L", u"V", {{1, 1, 5}, {2, 2, 6}});
    Fill(u"R", u"W", {{101, 1, 7}});
    TABSQuery q;
    q.SetDatabaseName(u"JOINDB");
    q.SetSQLText(u"select * from L join R on L.K = R.K");
    q.Open();
    std::string names;
    for (int32_t i = 0; i < q.FieldCount(); ++i) names += (i ? "," : "") + Utf16ToUtf8(q.Fields()[i]->FieldName());
    EXPECT_EQ(names, "ID,K,V,RID,K_1,W") << "both sides' columns, named uniquely";
    q.Close();
    q.SetSQLText(u"select * from L a join L b on a.K = b.K");
    q.Open();
    EXPECT_EQ(q.FieldCount(), 6);
    EXPECT_EQ(Utf16ToUtf8(q.Fields()[3]->FieldName()), "ID_1") << "two tables with a column ID expose ID and ID_1";
    q.Close();
    EXPECT_EQ(Ours("select a.ID, b.ID from L a join L b on a.K < b.K"), std::vector<std::string>{"1|2"})
        << "a self join told apart by aliases";
    EXPECT_EQ(NativeErrorOf([&] { Ours("select L.ID, R.ID from L join R using (V)"); }), 10332);
    EXPECT_EQ(NativeErrorOf([&] { Ours("select L.ID, R.ID from L join R using (W)"); }), 10331);
    EXPECT_EQ(NativeErrorOf([&] { Ours("select K, W from L join R on L.K = R.K"); }), 10305)
        << "an unqualified name both sides have is ambiguous and counts as not found";
    EXPECT_EQ(ErrorTextOf([&] { Ours("select L.ID, R.ID from L left R on L.K = R.K"); }),
              u"Unexpected token 'R' found at line 1, column 31 - Native error: 30171");
    EXPECT_EQ(ErrorTextOf([&] { Ours("select L.ID, R.ID from L natural R"); }),
              u"Unexpected token 'R' found at line 1, column 34 - Native error: 30169");
    EXPECT_EQ(ErrorTextOf([&] { Ours("select L.ID, R.ID from L natural where R"); }),
              u"Token 'JOIN' expected, but 'where' found at line 1, column 34 - Native error: 30175");
}

// Rows a join hands on one at a time, and the joins that write theirs: a join below another join, a
// join carrying a BLOB column, a condition that pairs nothing by column (nested loops).
TEST_F(ABSSQLJoinModel, ChainedJoinsBlobColumnsAndConditionsWithoutPairs) {
    Fill(u"L", u"V", {{1, 1, 5}, {2, 2, 6}, {3, std::nullopt, 7}});
    Fill(u"R", u"W", {{101, 1, 7}, {102, 1, 4}, {103, 9, 1}});
    TABSTable n;
    n.SetDatabaseName(u"JOINDB");
    n.SetTableName(u"N");
    n.AdvFieldDefs().Add(u"NID", A::aftInteger);
    n.AdvFieldDefs().Add(u"K", A::aftInteger);
    n.AdvFieldDefs().Add(u"Note", A::aftMemo);
    n.CreateTable();
    n.Open();
    for (const auto& [id, text] : std::vector<std::pair<int, const char16_t*>>{{1, u"one"}, {2, u"two"}}) {
        n.Append();
        n.FieldByName(u"NID")->SetAsInteger(id);
        n.FieldByName(u"K")->SetAsInteger(id);
        n.FieldByName(u"Note")->SetAsString(text);
        n.Post();
    }
    n.Close();
    using Rows = std::vector<std::string>;
    EXPECT_EQ(Ours("select L.ID, x.ID from L join R on L.K = R.K join L x on x.ID = R.RID - 100"), (Rows{"1|1", "1|2"}));
    EXPECT_EQ(Ours("select N.Note, L.V from L left join N on L.K = N.K"), (Rows{"-|7", "one|5", "two|6"}));
    EXPECT_EQ(Ours("select L.ID, N.NID from L join N on L.K + 0 = N.K * 1 where N.NID > 1"), (Rows{"2|2"}));
    EXPECT_EQ(Ours("select L.ID, R.RID from L full join R on L.K = R.K where L.ID is null or R.RID is null"),
              (Rows{"-|103", "2|-", "3|-"}));
}

} // namespace
} // namespace brimlow
