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

} // namespace ABSSearchPlanReuseTest
} // namespace brimlow
