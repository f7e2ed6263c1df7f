// A cursor's search keeps the index scan it planned for the next step of the same walk. These tests
// change what such a plan was made from while the cursor stays open, and check that every step shows
// the view as it is then: the filter text changed, and rows another component writes under an open
// live result. Expected rows are written by hand from the statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/query/ABSQuery.h"
#include "MemoryTables.h"

namespace brimlow {
namespace ABSSearchPlanReuseTest {

using namespace brimlow::testing;

class ABSSearchPlanReuse : public ABSMemoryTables {
protected:
    // The first column of every row, sorted (the statements order nothing: a live result walks the
    // table in the order its rows were written).
    static std::vector<int32_t> Column(TDataSet& d) {
        std::vector<int32_t> out;
        for (d.First(); !d.Eof(); d.Next()) out.push_back(d.Fields()[0]->AsInteger());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Each filter text of the same open table component, on the indexed column and off it, answers for
// itself: never the rows of the filter before it.
TEST_F(ABSSearchPlanReuse, AChangedFilterTextIsPlannedAgain) {
    TABSTable& t = Keyed(u"F", {{u"N", TABSAdvancedFieldType::aftInteger}});
    AddRows(t, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Case {
        const char16_t* filter;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {u"ID = 3", {3}},
        {u"ID = 7", {7}},
        {u"ID > 8", {9, 10}},
        {u"ID < 3", {1, 2}},
        {u"ID >= 4 and ID <= 5", {4, 5}},
        {u"ID = 11", {}},
    };
    t.SetFiltered(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.filter));
        t.SetFilter(c.filter);
        EXPECT_EQ(Ids(t), c.expected);
        EXPECT_EQ(Ids(t), c.expected) << "walked again under the same filter";
    }
    t.SetFiltered(false);
    EXPECT_EQ(Ids(t).size(), 10u) << "no filter";
}

// An open live result over an index range sees the rows another component of the same table adds
// and deletes once it walks again, and a walk of an unchanged table gives the same rows again.
TEST_F(ABSSearchPlanReuse, AnOpenLiveResultSeesRowsWrittenByAnotherComponent) {
    TABSTable& t = Keyed(u"L", {});
    AddRows(t, {1, 5, 10, 15, 20});
    TABSQuery q;
    q.SetDatabaseName(u"MEMORY");
    q.SetRequestLive(true);
    q.SetSQLText(u"select ID from L where ID >= 10");
    q.Open();
    EXPECT_EQ(Column(q), (std::vector<int32_t>{10, 15, 20}));
    EXPECT_EQ(Column(q), (std::vector<int32_t>{10, 15, 20}));
    AddRows(t, {12, 30, 2});
    EXPECT_EQ(Column(q), (std::vector<int32_t>{10, 12, 15, 20, 30}));
    ASSERT_TRUE(t.Locate(u"ID", Variant(int32_t(15)), {}));
    t.Delete();
    EXPECT_EQ(Column(q), (std::vector<int32_t>{10, 12, 20, 30}));
    q.Close();
}

// An equality walked row by row in the table's order goes on from the row before it through the run
// of equal keys (a plain index and a unique one, a live and a copied result), and rows written and
// deleted between two walks are seen by the next.
TEST_F(ABSSearchPlanReuse, AnEqualityWalkGoesOnThroughItsRunOfEqualKeys) {
    const auto exec = [](const char16_t* sql) {
        TABSQuery q;
        q.SetDatabaseName(u"MEMORY");
        q.SetSQLText(sql);
        q.ExecSQL();
    };
    exec(u"create table E (ID integer, K integer)");
    Table(u"E"); // dropped at the end
    exec(u"create index idxK on E (K)");
    exec(u"create unique index idxID on E (ID)");
    for (const char16_t* row : {u"(1, 5)", u"(2, 3)", u"(3, 5)", u"(4, 5)", u"(5, 1)", u"(6, 5)"})
        exec((String(u"insert into E (ID, K) values ") + row).c_str());
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "copied");
        TABSQuery q;
        q.SetDatabaseName(u"MEMORY");
        q.SetRequestLive(live);
        q.SetSQLText(u"select ID from E where K = 5");
        q.Open();
        std::vector<int32_t> walked;
        for (q.First(); !q.Eof(); q.Next()) walked.push_back(q.Fields()[0]->AsInteger());
        EXPECT_EQ(walked, (std::vector<int32_t>{1, 3, 4, 6})) << "in the order the rows were written";
        q.Close();
        TABSQuery one;
        one.SetDatabaseName(u"MEMORY");
        one.SetRequestLive(live);
        one.SetSQLText(u"select ID from E where ID = 4");
        one.Open();
        EXPECT_EQ(Column(one), (std::vector<int32_t>{4}));
        one.Close();
    }
    TABSQuery q;
    q.SetDatabaseName(u"MEMORY");
    q.SetRequestLive(true);
    q.SetSQLText(u"select ID from E where K = 5");
    q.Open();
    EXPECT_EQ(Column(q), (std::vector<int32_t>{1, 3, 4, 6}));
    exec(u"delete from E where ID = 4");
    exec(u"insert into E (ID, K) values (7, 5)");
    exec(u"insert into E (ID, K) values (8, 3)");
    EXPECT_EQ(Column(q), (std::vector<int32_t>{1, 3, 6, 7}));
    exec(u"update E set K = 5 where ID = 2");
    EXPECT_EQ(Column(q), (std::vector<int32_t>{1, 2, 3, 6, 7}));
    q.Close();
}

} // namespace ABSSearchPlanReuseTest
} // namespace brimlow
