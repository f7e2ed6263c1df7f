// A table component whose cursor is made without opening the dataset (the way the operators of a
// query read a table): the cursor knows the columns, follows the index chosen and an index added
// meanwhile, is taken over by a later Open and freed by Close.
#include <gtest/gtest.h>

#include "dbengine/query/ABSCursor.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSConstraintManager.h"
#include "dbengine/storage/ABSTableData.h"
#include "MemoryTables.h"
#include "QueryRows.h"
#include "testing/EngineErrors.h"
#include "platform/core/ScopeGuard.h"
#include "testing/TempDir.h"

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

// One table component opened and closed again and again while the table changes in between (rows,
// an index it reads by dropped and made again, a column added, the table renamed away and back,
// dropped and made with other columns, another component holding it exclusively, a rolled-back
// transaction): each open reads what a component made for that open reads, and a closed component
// stands in nobody's way. In the in-memory database and in files of page size 512 and 4096.
TEST(ABSTableOpenedAgain, EachOpenReadsWhatANewComponentReads) {
    for (const int32_t pageSize : {0, 512, 4096}) {
        SCOPED_TRACE(pageSize);
        TempDir dir;
        TABSDatabase db;
        String database = u"MEMORY";
        if (pageSize) {
            database = u"OPENEDAGAIN";
            db.SetDatabaseName(database);
            db.SetDatabaseFileName(dir.File("again.qbk"));
            db.SetPageSize(pageSize);
            db.CreateDatabase();
            db.Open();
        }
        const auto exec = [&](StringView sql) { ExecIn(database, sql); };
        QuietAction([&] { exec(u"drop table T"); })();
        exec(u"create table T (ID integer, A integer, S varchar(10), primary key (ID))");
        exec(u"create index IA on T (A)");
        exec(u"insert into T values (1, 30, 'one'), (2, 20, 'two'), (3, 10, 'three')");
        const auto component = [&](TABSTable& t) {
            t.SetDatabaseName(database);
            t.SetTableName(u"T");
            t.SetIndexName(u"IA");
        };
        TABSTable again;
        component(again);
        TABSTable exclusive;
        component(exclusive);
        exclusive.SetIndexName(u"");
        exclusive.SetExclusive(true);
        struct Step {
            const char* rule;
            std::vector<const char16_t*> change;
            bool heldExclusively = false;
        };
        const Step steps[] = {
            {"as made", {}},
            {"rows written", {u"insert into T values (4, 5, 'four')", u"update T set A = 40 where ID = 1"}},
            {"the index it reads by dropped", {u"drop index T.IA"}},
            {"and made again over another column", {u"create index IA on T (S)"}},
            {"a column added", {u"alter table T add (B integer)", u"update T set B = ID * 2"}},
            {"renamed away", {u"alter table T rename to U"}},
            {"and back", {u"alter table U rename to T"}},
            {"held exclusively by another component", {}, true},
            {"a rolled-back transaction", {u"start transaction", u"delete from T where ID = 2", u"rollback"}},
            {"dropped and made with other columns",
             {u"drop table T", u"create table T (K varchar(4), ID integer)", u"create index IA on T (K)",
              u"insert into T values ('b', 1), ('a', 2)"}},
            {"dropped", {u"drop table T"}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.rule);
            for (const char16_t* sql : step.change) ASSERT_NO_THROW(exec(sql)) << Utf16ToUtf8(sql);
            if (step.heldExclusively) exclusive.Open();
            TABSTable fresh;
            component(fresh);
            const std::string expected = OpenReadAndClose(fresh);
            EXPECT_EQ(OpenReadAndClose(again), expected);
            EXPECT_EQ(OpenReadAndClose(again), expected);
            if (step.heldExclusively) exclusive.Close();
            // Closed, the component holds nothing that keeps another from the table.
            if (fresh.Exists()) {
                EXPECT_NO_THROW(exclusive.Open());
                exclusive.Close();
            }
        }
        if (pageSize) db.Close();
    }
}

} // namespace table_cursor_only_test
} // namespace brimlow
