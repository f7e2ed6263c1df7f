// A comparison of a column with a value of another type gives the same rows whatever indexes the
// column has: the condition compares both sides in their common type (a number with a text as texts,
// a logical with a number as numbers), and a lookup through an index would write the value into the
// key in the column's type instead. Each comparison below runs without an index, with one on the
// column, and after a live ORDER BY on the column has left a temporary index in the session, in the
// in-memory database and in a file; a prepared query of the same text, made before all of them,
// runs three times in each, and every run gives what a fresh query gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "QueryRows.h"
#include "SqlDatabaseFixture.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace ABSMixedTypeComparisonTest {

using namespace brimlow::testing;

// The first column's values of the rows a query gives, sorted and joined by " ", or "error <code>".
std::string SortedKeys(TABSQuery& q) {
    std::vector<int32_t> keys;
    const int32_t code = NativeErrorOf([&] {
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) keys.push_back(q.Fields()[0]->AsInteger());
    });
    q.Close();
    if (code) return "error " + std::to_string(code);
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (int32_t k : keys) out += (out.empty() ? "" : " ") + std::to_string(k);
    return out;
}

const char16_t* const kColumns[] = {u"I", u"F", u"L", u"D", u"S"};

const char16_t* const kMakeTable[] = {
    u"create table M (K integer, I integer, F float, L logical, D date, S varchar(12))",
    u"insert into M values (1, 7, 10.5, true, date '2020-01-05', '10'), (2, 14, 9.0, false, date '2020-02-01', '9'), "
    u"(3, 16, 100, true, date '2019-12-31', '010'), (4, 3, 2.5, false, date '2021-01-01', 'abc'), "
    u"(5, null, null, null, null, null), (6, 10, 9.5, true, date '2020-01-06', '9.5')",
};

// A value compared with each column: a literal, or the parameter :v with a value of its own.
struct Value {
    const char16_t* sql;
    Variant param;
};

const std::vector<Value> kValues = {
    {u"'10'", {}},          {u"'07'", {}},         {u"'9.5'", {}}, {u"'2020-01-06'", {}},
    {u"'abc'", {}},         {u"10", {}},           {u"18", {}},    {u"9.5", {}},
    {u":v", Variant(String(u"10"))}, {u":v", Variant(int32_t(10))}, {u":v", Variant(9.5)},
};

const char16_t* const kOperators[] = {u"=", u"<", u">="};

// Rows the dialect's rules give (a number against a text compares as texts, a logical against a
// number as numbers, a date against a text as dates), whatever the indexes.
const std::pair<const char16_t*, const char*> kRuleRows[] = {
    {u"select K from M where I >= '10'", "1 2 3 4 6"},
    {u"select K from M where I = '07'", ""},
    {u"select K from M where I = 'abc'", ""},
    {u"select K from M where F >= '9.5'", "6"},
    {u"select K from M where L < 18", "1 2 3 4 6"},
    {u"select K from M where D >= '2020-01-06'", "2 4 6"},
    {u"select K from M where S >= 9", "2 4 6"},
};

enum class TIndexes { None, Created, Temporary };

void RunTable(StringView database) {
    for (const char16_t* sql : kMakeTable) ExecIn(database, sql);
    struct Case {
        String sql;
        Variant param;
        std::unique_ptr<TABSQuery> prepared;
        std::string withoutIndex;
    };
    std::vector<Case> cases;
    for (const char16_t* column : kColumns)
        for (const char16_t* op : kOperators)
            for (const Value& v : kValues)
                cases.push_back({u"select K from M where " + String(column) + u" " + op + u" " + v.sql, v.param, nullptr, ""});
    for (const auto& [sql, rows] : kRuleRows) cases.push_back({sql, {}, nullptr, ""});
    const auto setUp = [&](TABSQuery& q, const Case& c) {
        q.SetDatabaseName(database);
        q.SetSQLText(c.sql);
        if (!c.param.IsEmpty()) q.ParamByName(u"v")->Value = c.param;
    };
    for (Case& c : cases) {
        c.prepared = std::make_unique<TABSQuery>();
        setUp(*c.prepared, c);
        c.prepared->SetRequestLive(true);
        c.prepared->Prepare();
    }
    for (const TIndexes indexes : {TIndexes::None, TIndexes::Created, TIndexes::Temporary}) {
        for (const char16_t* column : kColumns) {
            const String index = u"X" + String(column);
            if (indexes == TIndexes::Created) ExecIn(database, u"create index " + index + u" on M (" + column + u")");
            if (indexes != TIndexes::Temporary) continue;
            ExecIn(database, u"drop index M." + index);
            // A live ORDER BY on a column no index serves leaves a temporary index in the session.
            TABSQuery ordered;
            ordered.SetDatabaseName(database);
            ordered.SetRequestLive(true);
            ordered.SetSQLText(u"select K from M order by " + String(column));
            ASSERT_EQ(OpenReadAndClose(ordered).substr(0, 2), "K\n");
        }
        for (Case& c : cases) {
            SCOPED_TRACE(Utf16ToUtf8(c.sql) + (c.param.IsEmpty() ? "" : " with :v = " + Utf16ToUtf8(c.param.AsString())) +
                         (indexes == TIndexes::None ? "" : indexes == TIndexes::Created ? ", indexed" : ", after ORDER BY"));
            TABSQuery fresh;
            setUp(fresh, c);
            const std::string rows = SortedKeys(fresh);
            if (indexes == TIndexes::None) c.withoutIndex = rows;
            EXPECT_EQ(rows, c.withoutIndex);
            for (int run = 0; run < 3; ++run) EXPECT_EQ(SortedKeys(*c.prepared), rows) << "prepared run " << run + 1;
        }
    }
    for (const auto& [sql, rows] : kRuleRows) {
        TABSQuery q;
        q.SetDatabaseName(database);
        q.SetSQLText(sql);
        EXPECT_EQ(SortedKeys(q), rows) << Utf16ToUtf8(sql);
    }
    for (Case& c : cases) c.prepared->UnPrepare();
}

struct ABSMixedTypeComparison : SqlDatabaseFixture {
    void TearDown() override {
        TABSTable t;
        t.SetDatabaseName(u"MEMORY");
        t.SetTableName(u"M");
        if (t.Exists()) t.DeleteTable();
        SqlDatabaseFixture::TearDown();
    }
};

TEST_F(ABSMixedTypeComparison, RowsNeverDependOnTheIndexesInMemory) { RunTable(u"MEMORY"); }

TEST_F(ABSMixedTypeComparison, RowsNeverDependOnTheIndexesInAFile) {
    OpenNewDatabase(u"MIXEDTYPES", "mixed.abs");
    RunTable(Name);
}

// A LOGICAL column with an index compared with an integer parameter, beside a condition on the
// primary key: every run of the prepared query finds the row (true, as a number 1, is below 18),
// as a fresh query does; the column made LOGICAL by ALTER TABLE, and after a live query ordered by it.
TEST_F(ABSMixedTypeComparison, APreparedQueryOnALogicalColumnGivesWhatItsFirstRunGave) {
    const char16_t* const makes[][2] = {
        {u"create table M (ID integer, A logical, S varchar(10), primary key (ID))", nullptr},
        {u"create table M (ID integer, A integer, S varchar(10), primary key (ID))", u"alter table M modify (A logical)"},
    };
    for (const auto& make : makes) {
        for (const char16_t* sql : make)
            if (sql) ExecIn(u"MEMORY", sql);
        ExecIn(u"MEMORY", u"create index IA on M (A)");
        TABSQuery ordered;
        ordered.SetDatabaseName(u"MEMORY");
        ordered.SetRequestLive(true);
        ordered.SetSQLText(u"select ID as K, A as V from M where ID >= 4 order by V, K");
        EXPECT_EQ(OpenReadAndClose(ordered), "K|V");
        ExecIn(u"MEMORY", u"insert into M (ID, A, S) values (10, 4, 'ab')");
        const char16_t* text = u"select ID, S from M where A < :a and ID > :lo";
        const auto bind = [&](TABSQuery& q) {
            q.SetDatabaseName(u"MEMORY");
            q.SetSQLText(text);
            q.ParamByName(u"a")->Value = Variant(int32_t(18));
            q.ParamByName(u"lo")->Value = Variant(int32_t(3));
        };
        TABSQuery prepared;
        bind(prepared);
        prepared.Prepare();
        for (int run = 0; run < 3; ++run) {
            TABSQuery fresh;
            bind(fresh);
            EXPECT_EQ(OpenReadAndClose(fresh), "ID|S\n10|ab") << Utf16ToUtf8(make[0]);
            EXPECT_EQ(OpenReadAndClose(prepared), "ID|S\n10|ab") << Utf16ToUtf8(make[0]) << ", run " << run + 1;
        }
        prepared.UnPrepare();
        ExecIn(u"MEMORY", u"drop table M");
    }
}

} // namespace ABSMixedTypeComparisonTest
} // namespace brimlow
