// Equi-joins whose keys are numbers of different types, and UNION over more distinct rows than the
// first block of its set of seen rows holds, each against a model in the test: seeded tables with
// repeated keys and NULLs; rows compared as sorted "a|b" lines ("-" for NULL or a missing side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"
#include "QueryRows.h"

namespace brimlow {
namespace sql_keyed_operators_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// One row of L(ID, A smallint, B largeint, F double, V integer) or R(RID, A integer, B largeint,
// F double, W integer).
struct KeyRow {
    int id;
    std::optional<int> a;
    std::optional<int64_t> b;
    std::optional<double> f;
    std::optional<int> v;
};

class ABSSQLKeyedOperators : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"KEYDB");
        db->SetDatabaseFileName(dir.File("keys.qbk"));
        db->CreateDatabase();
        db->Open();
    }
    void TearDown() override { db->Close(); }

    void Make(const char16_t* name, const std::vector<std::pair<const char16_t*, A>>& columns,
              const std::function<void(TABSTable&, size_t)>& fill, size_t rows) {
        TABSTable t;
        t.SetDatabaseName(u"KEYDB");
        t.SetTableName(name);
        for (const auto& [column, type] : columns) t.AdvFieldDefs().Add(column, type);
        t.CreateTable();
        t.Open();
        for (size_t i = 0; i < rows; ++i) {
            t.Append();
            fill(t, i);
            t.Post();
        }
        t.Close();
    }

    void FillKeys(const char16_t* name, bool left, const std::vector<KeyRow>& rows) {
        Make(name,
             {{left ? u"ID" : u"RID", A::aftInteger},
              {u"A", left ? A::aftSmallint : A::aftInteger},
              {u"B", A::aftLargeint},
              {u"F", A::aftDouble},
              {left ? u"V" : u"W", A::aftInteger}},
             [&](TABSTable& t, size_t i) {
                 const KeyRow& r = rows[i];
                 t.Fields()[0]->SetAsInteger(r.id);
                 if (r.a) t.Fields()[1]->SetAsInteger(*r.a);
                 if (r.b) t.Fields()[2]->SetAsLargeInt(*r.b);
                 if (r.f) t.Fields()[3]->SetAsFloat(*r.f);
                 if (r.v) t.Fields()[4]->SetAsInteger(*r.v);
             },
             rows.size());
    }

    std::vector<std::string> Ours(const std::string& sql) { return testing::SortedPairRows(u"KEYDB", sql); }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
};

TEST_F(ABSSQLKeyedOperators, NumberKeysOfDifferentTypesPairByValue) {
    // Largeint keys beyond 2^53 differ in the last unit: as doubles they are equal.
    const int64_t big = int64_t{1} << 53;
    std::mt19937 rng(19);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto makeRows = [&](int firstId) {
        std::vector<KeyRow> rows;
        for (int i = 0; i < 150; ++i) {
            KeyRow r{firstId + i, {}, {}, {}, {}};
            if (pick(8)) r.a = pick(11) - 5;
            if (pick(8)) r.b = pick(2) ? big + pick(3) : int64_t{pick(7) - 3};
            const double floats[] = {-0.0, 0.0, 0.5, -1.5, 2.0, 3.0};
            if (pick(8)) r.f = floats[pick(6)];
            if (pick(8)) r.v = pick(20);
            rows.push_back(r);
        }
        return rows;
    };
    const std::vector<KeyRow> l = makeRows(1), r = makeRows(1001);
    FillKeys(u"L", true, l);
    FillKeys(u"R", false, r);

    struct Case {
        const char* on;
        std::function<bool(const KeyRow&, const KeyRow&)> pairs; // both keys present and equal
    };
    const Case cases[] = {
        {"L.A = R.A", [](const KeyRow& x, const KeyRow& y) { return x.a && y.a && *x.a == *y.a; }},
        {"L.B = R.B", [](const KeyRow& x, const KeyRow& y) { return x.b && y.b && *x.b == *y.b; }},
        {"L.F = R.F", [](const KeyRow& x, const KeyRow& y) { return x.f && y.f && *x.f == *y.f; }},
        {"R.A = L.F", [](const KeyRow& x, const KeyRow& y) { return x.f && y.a && *x.f == static_cast<double>(*y.a); }},
        {"L.A = R.A and L.B = R.B",
         [](const KeyRow& x, const KeyRow& y) { return x.a && y.a && *x.a == *y.a && x.b && y.b && *x.b == *y.b; }},
        // An equality within one side is no pair: the condition still rejects a NULL there (the
        // other parts first, as a pair after them must not hide them).
        {"L.V = L.V and L.A = R.A", [](const KeyRow& x, const KeyRow& y) { return x.a && y.a && *x.a == *y.a && x.v; }},
        {"L.V < R.W and L.B = R.B",
         [](const KeyRow& x, const KeyRow& y) { return x.b && y.b && *x.b == *y.b && x.v && y.v && *x.v < *y.v; }},
    };
    struct Kind {
        const char* join;
        bool keepLeft, keepRight;
    };
    const Kind kinds[] = {{"join", false, false}, {"left join", true, false}, {"right join", false, true}, {"full join", true, true}};
    for (const Case& c : cases)
        for (const Kind& k : kinds) {
            std::vector<std::string> expected;
            std::vector<bool> rightUsed(r.size(), false);
            for (const KeyRow& x : l) {
                bool used = false;
                for (size_t j = 0; j < r.size(); ++j)
                    if (c.pairs(x, r[j])) {
                        expected.push_back(std::to_string(x.id) + "|" + std::to_string(r[j].id));
                        used = rightUsed[j] = true;
                    }
                if (!used && k.keepLeft) expected.push_back(std::to_string(x.id) + "|-");
            }
            if (k.keepRight)
                for (size_t j = 0; j < r.size(); ++j)
                    if (!rightUsed[j]) expected.push_back("-|" + std::to_string(r[j].id));
            std::sort(expected.begin(), expected.end());
            const std::string sql = std::string("select L.ID, R.RID from L ") + k.join + " R on " + c.on;
            SCOPED_TRACE(sql);
            try {
                EXPECT_EQ(Ours(sql), expected);
            } catch (const std::exception& e) {
                ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
            }
        }
}

TEST_F(ABSSQLKeyedOperators, KeysOfAnySpacingFindTheirRows) {
    // Whole-number keys: dense, stepping by the bucket count (all in one bucket unless hashed
    // mixed), by 2^40, and negative ones; the left side holds every other key twice and misses some.
    struct Spacing {
        const char* name;
        std::function<int64_t(int)> key;
    };
    const Spacing spacings[] = {
        {"dense", [](int i) { return int64_t{i}; }},
        {"by 1024", [](int i) { return int64_t{i} * 1024; }},
        {"by 2^40", [](int i) { return int64_t{i} << 40; }},
        {"negative", [](int i) { return -int64_t{i} * 3 - 7; }},
    };
    int table = 0;
    for (const Spacing& spacing : spacings) {
        SCOPED_TRACE(spacing.name);
        const std::u16string left = u"KL" + Utf8ToUtf16(std::to_string(table)), right = u"KR" + Utf8ToUtf16(std::to_string(table));
        ++table;
        std::vector<std::pair<int, int64_t>> l, r;
        for (int i = 0; i < 700; ++i) r.push_back({1000 + i, spacing.key(i)});
        for (int i = 0; i < 800; ++i) l.push_back({i, spacing.key(i % 2 ? i : i / 2 + 600)});
        for (const auto& [name, rows] : {std::pair{left, &l}, std::pair{right, &r}})
            Make(name.c_str(), {{u"ID", A::aftInteger}, {u"K", A::aftLargeint}},
                 [rows = rows](TABSTable& t, size_t i) {
                     t.Fields()[0]->SetAsInteger((*rows)[i].first);
                     t.Fields()[1]->SetAsLargeInt((*rows)[i].second);
                 },
                 rows->size());
        std::vector<std::string> expected;
        for (const auto& [id, key] : l) {
            bool used = false;
            for (const auto& [rid, rkey] : r)
                if (key == rkey) {
                    expected.push_back(std::to_string(id) + "|" + std::to_string(rid));
                    used = true;
                }
            if (!used) expected.push_back(std::to_string(id) + "|-");
        }
        std::sort(expected.begin(), expected.end());
        const std::string l8 = Utf16ToUtf8(left), r8 = Utf16ToUtf8(right);
        EXPECT_EQ(Ours("select " + l8 + ".ID, " + r8 + ".ID from " + l8 + " left join " + r8 + " on " + l8 + ".K = " + r8 + ".K"),
                  expected);
    }
}

TEST_F(ABSSQLKeyedOperators, UnionOfManyRowsKeepsEachDistinctRowOnce) {
    // Up to 101 x 11 distinct (A, B) rows with NULLs, 1,500 rows a side: the set of rows seen
    // outgrows its first block.
    using Pair = std::pair<std::optional<int>, std::optional<int>>;
    std::mt19937 rng(7);
    auto makeRows = [&] {
        std::vector<Pair> rows;
        for (int i = 0; i < 1500; ++i) {
            const int a = static_cast<int>(rng() % 101), b = static_cast<int>(rng() % 11);
            rows.push_back({a == 100 ? std::nullopt : std::optional<int>(a - 50), b == 10 ? std::nullopt : std::optional<int>(b)});
        }
        return rows;
    };
    const std::vector<Pair> one = makeRows(), two = makeRows();
    for (const auto& [name, rows] : {std::pair{u"U1", &one}, std::pair{u"U2", &two}})
        Make(name, {{u"A", A::aftInteger}, {u"B", A::aftSmallint}},
             [rows = rows](TABSTable& t, size_t i) {
                 const Pair& p = (*rows)[i];
                 if (p.first) t.Fields()[0]->SetAsInteger(*p.first);
                 if (p.second) t.Fields()[1]->SetAsInteger(*p.second);
             },
             rows->size());
    auto line = [](const Pair& p) {
        return (p.first ? std::to_string(*p.first) : "-") + "|" + (p.second ? std::to_string(*p.second) : "-");
    };
    std::vector<std::string> all;
    for (const std::vector<Pair>* rows : {&one, &two})
        for (const Pair& p : *rows) all.push_back(line(p));
    std::sort(all.begin(), all.end());
    const std::set<std::string> distinct(all.begin(), all.end());
    ASSERT_GT(distinct.size(), 600u);

    EXPECT_EQ(Ours("select A, B from U1 union select A, B from U2"), std::vector<std::string>(distinct.begin(), distinct.end()));
    // B first: 11 values for 1,000 and more rows, so the rows crowd on their first column.
    std::vector<std::string> swapped;
    for (const std::string& row : distinct) {
        const size_t bar = row.find('|');
        swapped.push_back(row.substr(bar + 1) + "|" + row.substr(0, bar));
    }
    std::sort(swapped.begin(), swapped.end());
    EXPECT_EQ(Ours("select B, A from U1 union select B, A from U2"), swapped);
    EXPECT_EQ(Ours("select A, B from U1 union all select A, B from U2"), all);
    // One side twice: every row of it once.
    std::set<std::string> own;
    for (const Pair& p : one) own.insert(line(p));
    EXPECT_EQ(Ours("select A, B from U1 union select A, B from U1"), std::vector<std::string>(own.begin(), own.end()));
}

TEST(ABSRowBlock, GrowingKeepsTheBytesAcrossHeapAndMappedBlocks) {
    // The block starts on the heap, moves to a mapping past a megabyte and is remapped as it grows
    // further: every byte written before must read back after each step.
    auto pattern = [](size_t i) { return static_cast<uint8_t>((i * 131 + i / 4099) & 0xFF); };
    TABSRowBlock block;
    size_t written = 0;
    for (const size_t size : {size_t{100}, size_t{5000}, size_t{3} << 20, size_t{3} << 20, size_t{21} << 20}) {
        SCOPED_TRACE(size);
        block.Reserve(size);
        ASSERT_NE(block.Data(), nullptr);
        size_t wrong = 0;
        for (size_t i = 0; i < written; ++i) wrong += block.Data()[i] != pattern(i);
        EXPECT_EQ(wrong, 0u);
        for (size_t i = written; i < size; ++i) block.Data()[i] = pattern(i);
        written = size;
    }
    block.Release();
    EXPECT_EQ(block.Data(), nullptr);
    block.Reserve(10);
    block.Data()[9] = 7;
    EXPECT_EQ(block.Data()[9], 7);
}

} // namespace sql_keyed_operators_test
} // namespace brimlow
