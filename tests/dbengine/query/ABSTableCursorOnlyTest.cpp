// A table component whose cursor is made without opening the dataset (the way the operators of a
// query read a table): the cursor knows the columns, follows the index chosen and an index added
// meanwhile, is taken over by a later Open and freed by Close.
#include <gtest/gtest.h>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSConstraintManager.h"
#include "dbengine/storage/ABSTableData.h"
#include "MemoryTables.h"

namespace brimlow {
namespace table_cursor_only_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

class ABSTableCursorOnly : public ABSMemoryTables {
protected:
    // Table "t": ID (index "idx") and Name, rows given as (ID, Name), closed again.
    TABSTable& Filled(std::initializer_list<std::pair<int32_t, const char16_t*>> rows) {
        TABSTable& t = Keyed(u"t", {{u"Name", A::aftString}});
        for (const auto& [id, name] : rows) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            t.FieldByName(u"Name")->SetAsString(name);
            t.Post();
        }
        t.Close();
        t.SetIndexName(u"");
        return t;
    }
};

TEST_F(ABSTableCursorOnly, TheCursorIsTakenOverByOpenAndFreedByClose) {
    TABSTable& t = Filled({{3, u"c"}, {1, u"a"}, {2, u"b"}});
    t.OpenHandle();
    ASSERT_NE(t.Handle(), nullptr);
    EXPECT_FALSE(t.Active());
    EXPECT_TRUE(t.HandleOnly());
    EXPECT_EQ(t.Handle()->FieldDefs.Count(), 2);
    EXPECT_EQ(t.Handle()->VisibleFieldDefs.Count(), 2);
    // The index chosen now is the cursor's at once, and the open dataset reads in its order.
    t.SetIndexName(u"idx");
    EXPECT_NE(t.Handle()->FIndexID, -1);
    TABSCursor* cursor = t.Handle();
    t.Open();
    EXPECT_EQ(t.Handle(), cursor);
    EXPECT_FALSE(t.HandleOnly());
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{1, 2, 3}));
    t.Close();
    EXPECT_EQ(t.Handle(), nullptr);

    // Closed without being opened: the cursor goes, and with it the table's last user.
    t.OpenHandle();
    ASSERT_NE(t.Handle(), nullptr);
    t.Close();
    EXPECT_EQ(t.Handle(), nullptr);
    EXPECT_FALSE(t.HandleOnly());
    t.DeleteTable();
    EXPECT_FALSE(t.Exists());
}

TEST_F(ABSTableCursorOnly, AnIndexAddedMeanwhileIsKnownToTheCursor) {
    TABSTable& t = Filled({{1, u"pear"}, {2, u"apple"}, {3, u"fig"}});
    t.OpenHandle();
    t.AddIndex(u"byName", u"Name", TIndexOptions());
    t.SetIndexName(u"byName");
    EXPECT_NE(t.Handle()->FIndexID, -1);
    t.Open();
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{2, 3, 1}));
}

// The cursor's lists are made when it is made and asked for again by Open: a unique index (with its
// constraint) added to the table and a column renamed in between are what the open dataset shows.
TEST_F(ABSTableCursorOnly, DefinitionsChangedMeanwhileAreTheOpenDatasets) {
    TABSTable& t = Filled({{1, u"pear"}, {2, u"apple"}});
    t.OpenHandle();
    ASSERT_NE(t.Handle(), nullptr);
    TABSLocalCursor* cursor = t.Handle()->AsLocalCursor();
    ASSERT_NE(cursor, nullptr);
    const int32_t constraintsBefore = cursor->FConstraintDefs->Count();
    t.AddIndex(u"byName", u"Name", TIndexOptions{TIndexOption::ixUnique});
    cursor->TableData()->RenameField(u"Name", u"Title");
    ASSERT_EQ(cursor->TableData()->ConstraintManager()->ConstraintDefs().Count(), constraintsBefore + 1);
    t.Open();
    ASSERT_EQ(t.Handle(), cursor);
    EXPECT_EQ(cursor->FieldDefs.GetFieldDef(1)->Name, u"Title");
    EXPECT_EQ(cursor->VisibleFieldDefs.GetFieldDef(1)->Name, u"Title");
    EXPECT_EQ(cursor->FConstraintDefs->Count(), constraintsBefore + 1);
    ASSERT_NE(t.FindField(u"Title"), nullptr);
    EXPECT_EQ(t.FindField(u"Name"), nullptr);
    t.First();
    EXPECT_EQ(t.FieldByName(u"Title")->AsString(), u"pear");
}

TEST_F(ABSTableCursorOnly, RestructureDefinitionsOutliveTheClose) {
    TABSTable& t = Filled({{1, u"a"}});
    t.Open();
    t.Close();
    const TABSAdvFieldDefs& defs = t.RestructureFieldDefs();
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs[0]->Name, u"ID");
    EXPECT_EQ(defs[1]->Name, u"Name");
    EXPECT_EQ(t.AdvFieldDefs().Count(), 0);
}

} // namespace table_cursor_only_test
} // namespace brimlow
