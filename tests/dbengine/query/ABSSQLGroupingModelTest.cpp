// GROUP BY and aggregates against a model: seeded random tables with NULLs in the grouping columns and
// in the aggregated column, grouped by one and by two columns, with COUNT(*), COUNT, SUM, MIN, MAX,
// AVG, the DISTINCT forms and HAVING. The model groups with an ordered map, whose key order (NULL
// first) is the order the engine's grouping index gives.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSRelationalAlgebra.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_grouping_model_test {

using A = TABSAdvancedFieldType;
using Value = std::optional<double>;
using Row = std::vector<Value>;

struct Record {
    std::optional<int> g, h, v;
};

class ABSSQLGroupingModel : public ::testing::Test {
protected:
    void Fill(uint32_t seed, int count) {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"GROUPS");
        db->SetDatabaseFileName(dir.File("groups" + std::to_string(seed) + ".qbk"));
        db->CreateDatabase();
        db->Open();
        TABSTable t;
        t.SetDatabaseName(u"GROUPS");
        t.SetTableName(u"R");
        for (const char16_t* name : {u"G", u"H", u"V"}) t.AdvFieldDefs().Add(name, A::aftInteger);
        t.CreateTable();
        t.Open();
        std::mt19937 rng(seed);
        auto maybe = [&](int nullOneIn, int lo, int hi) -> std::optional<int> {
            if (rng() % static_cast<uint32_t>(nullOneIn) == 0) return std::nullopt;
            return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
        };
        records.clear();
        for (int i = 0; i < count; ++i) {
            Record r{maybe(6, 0, 5), maybe(5, -2, 2), maybe(4, -50, 50)};
            t.Append();
            if (r.g) t.FieldByName(u"G")->SetAsInteger(*r.g);
            if (r.h) t.FieldByName(u"H")->SetAsInteger(*r.h);
            if (r.v) t.FieldByName(u"V")->SetAsInteger(*r.v);
            t.Post();
            records.push_back(r);
        }
    }
    void TearDown() override {
        if (db) db->Close();
    }

    std::vector<Row> Ours(const std::u16string& sql) {
        TABSQuery q;
        q.SetDatabaseName(u"GROUPS");
        q.SetSQLText(sql);
        q.Open();
        std::vector<Row> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            Row& row = rows.emplace_back();
            for (int32_t i = 0; i < q.FieldCount(); ++i) {
                const TField* f = q.Fields()[i];
                row.push_back(f->IsNull() ? Value() : Value(f->AsFloat()));
            }
        }
        return rows;
    }

    // The aggregates of one group: COUNT(*), COUNT(V), SUM, MIN, MAX, AVG, COUNT DISTINCT, SUM DISTINCT.
    static Row Aggregates(const std::vector<int>& values, int rowCount) {
        Row row{double(rowCount), double(values.size())};
        if (values.empty()) {
            row.insert(row.end(), {Value(), Value(), Value(), Value(), 0.0, Value()});
            return row;
        }
        double sum = 0, lo = values[0], hi = values[0];
        for (int v : values) {
            sum += v;
            lo = std::min(lo, double(v));
            hi = std::max(hi, double(v));
        }
        const std::set<int> distinct(values.begin(), values.end());
        double distinctSum = 0;
        for (int v : distinct) distinctSum += v;
        row.insert(row.end(), {sum, lo, hi, sum / double(values.size()), double(distinct.size()), distinctSum});
        return row;
    }

    template <typename Key, typename KeyOf, typename KeyColumns>
    std::vector<Row> Model(KeyOf keyOf, KeyColumns keyColumns, int minRows) {
        std::map<Key, std::pair<std::vector<int>, int>> groups;
        for (const Record& r : records) {
            auto& g = groups[keyOf(r)];
            ++g.second;
            if (r.v) g.first.push_back(*r.v);
        }
        std::vector<Row> rows;
        for (const auto& [key, g] : groups) {
            if (g.second <= minRows) continue;
            Row row = keyColumns(key);
            const Row aggregates = Aggregates(g.first, g.second);
            row.insert(row.end(), aggregates.begin(), aggregates.end());
            rows.push_back(row);
        }
        return rows;
    }

    static void ExpectSame(const std::vector<Row>& ours, const std::vector<Row>& model) {
        ASSERT_EQ(ours.size(), model.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].size(), model[i].size()) << "row " << i;
            for (size_t k = 0; k < ours[i].size(); ++k) {
                ASSERT_EQ(ours[i][k].has_value(), model[i][k].has_value()) << "row " << i << " column " << k;
                if (ours[i][k]) {
                    EXPECT_NEAR(*ours[i][k], *model[i][k], 1e-9) << "row " << i << " column " << k;
                }
            }
        }
    }

    testing::TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    std::vector<Record> records;
};

const char16_t* const kAggregates =
    u"count(*), count(V), sum(V), min(V), max(V), avg(V), count distinct (V), sum distinct (V)";

TEST_F(ABSSQLGroupingModel, GroupsOfRandomTablesMatchTheModel) {
    auto opt = [](std::optional<int> v) { return v ? Value(double(*v)) : Value(); };
    for (uint32_t seed : {3u, 11u, 29u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Fill(seed, 150 + static_cast<int>(seed));
        for (int minRows : {0, 5}) {
            SCOPED_TRACE("having count(*) > " + std::to_string(minRows));
            const std::u16string having = minRows ? u" having count(*) > " + Utf8ToUtf16(std::to_string(minRows)) : u"";
            ExpectSame(Ours(u"select G, " + std::u16string(kAggregates) + u" from R group by G" + having),
                       Model<std::optional<int>>([](const Record& r) { return r.g; },
                                                 [&](std::optional<int> k) { return Row{opt(k)}; }, minRows));
            using Pair = std::pair<std::optional<int>, std::optional<int>>;
            ExpectSame(Ours(u"select G, H, " + std::u16string(kAggregates) + u" from R group by G, H" + having),
                       Model<Pair>([](const Record& r) { return Pair{r.g, r.h}; },
                                   [&](const Pair& k) { return Row{opt(k.first), opt(k.second)}; }, minRows));
        }
        // Without GROUP BY the whole table is one group.
        ExpectSame(Ours(u"select " + std::u16string(kAggregates) + u" from R"),
                   Model<int>([](const Record&) { return 0; }, [](int) { return Row{}; }, 0));
        db->Close();
        db.reset();
    }
}

// Grouping by a hash of integer columns against the index grouping it replaces: every query runs both
// ways and must give the same rows in the same order. The table has NULLs in every column, 16- and
// 64-bit keys on both sides of zero and beyond 32 bits, and mixed-case texts (text keys stay with the
// index: the hash must not take them).
TEST(ABSSQLHashGrouping, GivesTheIndexGroupingsRowsInItsOrder) {
    testing::TempDir dir;
    TABSDatabase db;
    db.SetDatabaseName(u"HASHGROUPS");
    db.SetDatabaseFileName(dir.File("hash.qbk"));
    db.CreateDatabase();
    db.Open();
    for (const char16_t* name : {u"R", u"E"}) {
        TABSTable t;
        t.SetDatabaseName(u"HASHGROUPS");
        t.SetTableName(name);
        t.AdvFieldDefs().Add(u"G", A::aftInteger);
        t.AdvFieldDefs().Add(u"H", A::aftSmallint);
        t.AdvFieldDefs().Add(u"L", A::aftLargeint);
        t.AdvFieldDefs().Add(u"V", A::aftInteger);
        t.AdvFieldDefs().Add(u"S", A::aftString, 10);
        t.CreateTable();
    }
    {
        TABSTable t;
        t.SetDatabaseName(u"HASHGROUPS");
        t.SetTableName(u"R");
        t.Open();
        std::mt19937 rng(17);
        const char16_t* texts[] = {u"abc", u"ABC", u"Abc", u"b", u"B"};
        const int64_t longs[] = {-(int64_t{1} << 40), -1, 0, 1, int64_t{1} << 33, (int64_t{1} << 33) + 1};
        for (int i = 0; i < 400; ++i) {
            t.Append();
            if (rng() % 7) t.FieldByName(u"G")->SetAsInteger(static_cast<int32_t>(rng() % 9) - 4);
            if (rng() % 5) t.FieldByName(u"H")->SetAsInteger(static_cast<int32_t>(rng() % 3) - 1);
            if (rng() % 6) t.FieldByName(u"L")->SetAsLargeInt(longs[rng() % 6]);
            if (rng() % 4) t.FieldByName(u"V")->SetAsInteger(static_cast<int32_t>(rng() % 101) - 50);
            if (rng() % 5) t.FieldByName(u"S")->SetAsString(texts[rng() % 5]);
            t.Post();
        }
    }
    auto rows = [](const std::u16string& sql) {
        TABSQuery q;
        q.SetDatabaseName(u"HASHGROUPS");
        q.SetSQLText(sql);
        q.Open();
        std::vector<std::vector<String>> out;
        for (q.First(); !q.Eof(); q.Next()) {
            auto& row = out.emplace_back();
            for (int32_t i = 0; i < q.FieldCount(); ++i)
                row.push_back(q.Fields()[i]->IsNull() ? String(u"NULL") : q.Fields()[i]->AsString());
        }
        return out;
    };
    struct Case {
        const char16_t* sql;
        bool hashed;
    };
    const Case cases[] = {
        {u"select G, count(*), count(V), sum(V), min(V), max(V), avg(V) from R group by G", true},
        {u"select G, H, count(*), sum(V) from R group by G, H", true},
        {u"select H, G, count(*) from R group by H, G having count(*) > 3", true},
        {u"select L, count(*), min(S), max(S) from R group by L", true},
        {u"select G + 1 as P, count(*) * 2, max(V) - min(V) from R group by G having max(V) > 10", true},
        {u"select H, sum(V) from R where V > 0 group by H order by 2 desc", true},
        {u"select G, count(*), sum(V) from E group by G", true},
        {u"select top 3 G, count(*), avg(V) from R group by G", true}, // stops before the last group
        {u"select S, count(*), sum(V) from R group by S", false},
        {u"select G, S, count(*) from R group by G, S", false},
        {u"select G, count distinct (V), sum(V) from R group by G", false},
    };
    bool& allowed = TABSAOGroupBy::HashGroupingAllowed();
    int64_t& budget = TABSAOGroupBy::HashGroupingBudget();
    const int64_t defaultBudget = budget;
    struct Restore {
        bool& a;
        int64_t& b;
        int64_t v;
        ~Restore() {
            a = true;
            b = v;
        }
    } restore{allowed, budget, defaultBudget};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        allowed = false;
        const auto byIndex = rows(c.sql);
        allowed = true;
        const int64_t before = TABSAOGroupBy::HashGroupingsDone();
        EXPECT_EQ(rows(c.sql), byIndex);
        EXPECT_EQ(TABSAOGroupBy::HashGroupingsDone() - before, c.hashed ? 1 : 0);
        // Over the budget at the first group, and after a few (1000 bytes hold at most five groups:
        // each takes its record copy and at least 144 bytes more): the index takes over, same rows.
        for (int64_t small : {int64_t{1}, int64_t{1000}}) {
            budget = small;
            const int64_t fallbackBefore = TABSAOGroupBy::HashGroupingsDone();
            EXPECT_EQ(rows(c.sql), byIndex) << "budget " << small;
            if (byIndex.size() > (small == 1 ? 0u : 5u)) {
                EXPECT_EQ(TABSAOGroupBy::HashGroupingsDone(), fallbackBefore) << "budget " << small;
            }
        }
        budget = defaultBudget;
    }
    EXPECT_FALSE(rows(cases[0].sql).empty());
    db.Close();
}

// A grouping operator keeps a hidden link to each column of its input that it does not group by. Once
// it has copied its groups into its result table its input is freed: a hidden link, unhidden by a
// name lookup afterwards, is an invalid link (10309) and never reaches the freed input. Plans with
// hidden links over copied operators run twice through SQL with the same rows.
TEST_F(ABSSQLGroupingModel, HiddenLinksOfACopiedOperatorHaveNoSource) {
    Fill(5, 40);
    for (bool hashed : {true, false}) {
        SCOPED_TRACE(hashed ? "hash grouping" : "index grouping");
        bool& allowed = TABSAOGroupBy::HashGroupingAllowed();
        const bool was = allowed;
        allowed = hashed;
        auto table = std::make_unique<TABSTable>();
        table->SetDatabaseName(u"GROUPS");
        table->SetTableName(u"R");
        TABSSelectList items(1), groupBy(1);
        items[0].FieldName = u"G";
        groupBy[0].FieldName = u"G";
        TABSAOGroupBy group(std::make_unique<TABSAOTable>(u"R", u"", nullptr, std::move(table)), items, groupBy);
        group.SetResultFields(items, false);
        group.Execute(true);
        allowed = was;
        ASSERT_TRUE(group.IsMaterialized());
        std::vector<int32_t> numbers;
        ASSERT_EQ(group.FieldExists(u"V", u"", true, &numbers, false, false), 1);
        TABSVariant value;
        EXPECT_EQ(testing::NativeErrorOf([&] { group.GetFieldValue(value, numbers.front(), true); }), 10309);
    }

    // The model's groups of G with the largest V of each, and those whose rows hold a V above 40.
    std::map<Value, Value> largest;
    for (const Record& r : records) {
        const Value g = r.g ? Value(*r.g) : Value();
        Value& m = largest.try_emplace(g).first->second;
        if (r.v && (!m || *r.v > *m)) m = *r.v;
    }
    std::vector<Row> expected, above;
    for (const auto& [g, m] : largest) {
        expected.push_back({g, m});
        if (m && *m > 40) above.push_back({g});
    }
    const std::pair<const char16_t*, const std::vector<Row>*> statements[] = {
        {u"select G, max(V) from R group by G order by G", &expected},
        {u"select x.G from (select G, max(V) as M from R group by G) x where x.M > 40 order by x.G", &above},
        {u"select G from R r1 group by G having exists (select * from R r2 where r2.G = r1.G and r2.V > 40) order by G",
         &above},
    };
    for (const auto& [sql, rows] : statements) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        TABSQuery q;
        q.SetDatabaseName(u"GROUPS");
        q.SetSQLText(sql);
        for (int run = 0; run < 2; ++run) {
            q.Open();
            std::vector<Row> got;
            for (q.First(); !q.Eof(); q.Next()) {
                Row& row = got.emplace_back();
                for (int32_t i = 0; i < q.FieldCount(); ++i)
                    row.push_back(q.Fields()[i]->IsNull() ? Value() : Value(q.Fields()[i]->AsFloat()));
            }
            q.Close();
            EXPECT_EQ(got, *rows) << "run " << run;
        }
    }
}

} // namespace
} // namespace brimlow
