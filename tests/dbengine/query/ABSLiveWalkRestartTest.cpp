// A live result walked from its first row again right after Open: while the table is as the search of
// Open left it, the walk may start at the row that search found without searching the index anew.
// These tests change the table between Open and First in each way that must make the walk search
// again (rows inserted, deleted, moved to another key or onto the looked-up one, an index dropped and
// made again, an edit through the result itself), through another cursor of the same session and
// through another session sharing the file, and compare every walk with a query made afresh after
// the change. The indexes: a unique one, a plain one with duplicate keys and a descending one; the
// lookups: through a prepared query with a parameter (NULL among its values) and through a table
// component filtered on its own index.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "SharedFileConnections.h"
#include "testing/TempDir.h"
#include "QueryRows.h"

namespace brimlow {
namespace ABSLiveWalkRestartTest {

using namespace brimlow::testing;

// Every row from the first on, one line each ("ID S").
std::string Walk(TDataSet& d) {
    std::string out;
    for (d.First(); !d.Eof(); d.Next())
        out += std::to_string(d.FieldByName(u"ID")->AsInteger()) + " " + Utf16ToUtf8(d.FieldByName(u"S")->AsString()) + "\n";
    return out;
}

// The parameter's value; an empty one makes it NULL.
void SetValue(TABSQuery& q, const Variant& value) {
    TParam* p = q.ParamByName(u"v");
    p->Clear();
    p->DataType = TFieldType::ftUnknown;
    if (!value.IsEmpty()) p->Value = value;
}

const char16_t* const kMakeTable[] = {
    u"create table T (ID integer, K integer, D integer, S varchar(10))",
    u"create unique index UID on T (ID)",
    u"create index IK on T (K)",
    u"create index ID_DOWN on T (D desc)",
    u"insert into T values (1, 5, 50, 'a'), (2, 3, 30, 'b'), (3, 5, 50, 'c'), (4, 7, 70, 'd'), (5, 5, 50, 'e')",
};

// Table T made anew in database through make (one a failed test left behind is dropped first).
void MakeTable(StringView database, const std::function<void(StringView)>& make) {
    {
        TABSTable t;
        t.SetDatabaseName(database);
        t.SetTableName(u"T");
        if (t.Exists()) t.DeleteTable();
    }
    for (const char16_t* sql : kMakeTable) make(sql);
}

// The lookups: one per index, each with the value the changes below are about (5 names row 1 by ID,
// and rows 1, 3, 5 by K; 50 names them by D).
struct Lookup {
    const char16_t* sql;
    Variant value;
};
const Lookup kLookups[] = {
    {u"select * from T where ID = :v", Variant(int32_t{1})},
    {u"select * from T where K = :v", Variant(int32_t{5})},
    {u"select * from T where D = :v", Variant(int32_t{50})},
    {u"select * from T where K = :v", Variant()},
};

// Opens q as a live lookup on the database of that name with the lookup's value (prepared first when
// asked, so that the value is set on a prepared statement).
void OpenLookup(TABSQuery& q, StringView database, const Lookup& lookup, bool prepare = false) {
    q.SetDatabaseName(database);
    q.SetRequestLive(true);
    q.SetSQLText(lookup.sql);
    if (prepare) q.Prepare();
    SetValue(q, lookup.value);
    q.Open();
}

// The walk of the lookup made afresh.
std::string FreshWalk(StringView database, const Lookup& lookup) {
    TABSQuery fresh;
    OpenLookup(fresh, database, lookup);
    std::string walked = Walk(fresh);
    fresh.Close();
    return walked;
}

struct Change {
    const char* name;
    std::vector<const char16_t*> statements;
};
const std::vector<Change> kChanges = {
    {"nothing", {}},
    {"the first matching row deleted", {u"delete from T where ID = 1"}},
    {"a matching row inserted", {u"insert into T values (6, 5, 50, 'f')"}},
    {"a row with NULL keys inserted", {u"insert into T values (7, NULL, NULL, 'n')"}},
    {"the first matching row moved to other keys", {u"update T set ID = 9, K = 8, D = 80 where ID = 1"}},
    {"another row moved onto the keys",
     {u"delete from T where ID = 1", u"update T set ID = 1, K = 5, D = 50 where ID = 4"}},
    {"the first matching row deleted and its keys written anew", {u"delete from T where ID = 1", u"insert into T values (1, 5, 50, 'new')"}},
    {"a column off the keys changed", {u"update T set S = 'z' where ID in (1, 3)"}},
    {"the indexes dropped and made again",
     {u"drop index T.UID", u"drop index T.IK", u"drop index T.ID_DOWN", u"create unique index UID on T (ID)",
      u"create index IK on T (K)", u"create index ID_DOWN on T (D desc)"}},
};

// Where the table lives and how a change reaches it: database is the name the lookups use, change
// runs a statement through another cursor or session.
struct Place {
    String database;
    std::function<void(StringView)> change;
    // Indexes can be dropped and made while the lookup holds the table open (not from another
    // session: that needs the table to itself).
    bool indexesWhileOpen = true;
};

// For each change and lookup: the table made anew, the lookup opened, the change made, and the walk
// from the first row compared with a fresh lookup.
void CheckChangesBetweenOpenAndFirst(const Place& place) {
    for (const Change& change : kChanges)
        for (const Lookup& lookup : kLookups) {
            if (!place.indexesWhileOpen && std::string(change.name).find("indexes") != std::string::npos) continue;
            SCOPED_TRACE(std::string(change.name) + ": " + Utf16ToUtf8(lookup.sql) +
                         (lookup.value.IsEmpty() ? " NULL" : ""));
            MakeTable(place.database, place.change);
            TABSQuery q;
            OpenLookup(q, place.database, lookup, true);
            for (const char16_t* sql : change.statements) ASSERT_NO_THROW(place.change(sql)) << Utf16ToUtf8(sql);
            const std::string walked = Walk(q);
            q.Close();
            EXPECT_EQ(walked, FreshWalk(place.database, lookup));
            place.change(u"drop table T");
        }
}

// A walk standing on the last row of an equality (rows 1, 3, 5 of K = 5 and of D = 50) goes on to a
// matching row written after it meanwhile, and a walk that met its end finds nothing more.
void CheckARowWrittenBeforeTheStepAfterTheLast(const Place& place) {
    for (const Lookup& lookup : {kLookups[1], kLookups[2]}) {
        SCOPED_TRACE(Utf16ToUtf8(lookup.sql));
        MakeTable(place.database, place.change);
        TABSQuery q;
        OpenLookup(q, place.database, lookup);
        std::string walked;
        for (q.First(); !q.Eof(); q.Next()) {
            walked += std::to_string(q.FieldByName(u"ID")->AsInteger()) + " ";
            if (q.FieldByName(u"ID")->AsInteger() == 5) place.change(u"insert into T values (6, 5, 50, 'f')");
        }
        EXPECT_EQ(walked, "1 3 5 6 ");
        q.Close();
        place.change(u"drop table T");
    }
}

TEST(ABSLiveWalkRestart, ChangesByAnotherCursorInTheInMemoryDatabase) {
    TABSDatabase db;
    db.SetDatabaseName(u"MEMORY");
    db.Open();
    const Place place{u"MEMORY", [](StringView sql) { ExecIn(u"MEMORY", sql); }};
    CheckChangesBetweenOpenAndFirst(place);
    CheckARowWrittenBeforeTheStepAfterTheLast(place);
}

TEST(ABSLiveWalkRestart, ChangesByAnotherCursorInAFile) {
    for (const int32_t pageSize : {512, 4096}) {
        SCOPED_TRACE(pageSize);
        TempDir dir;
        TABSDatabase db;
        db.SetDatabaseName(u"RESTARTFILE");
        db.SetDatabaseFileName(dir.File("restart.qbk"));
        db.SetPageSize(pageSize);
        db.CreateDatabase();
        db.Open();
        const Place place{u"RESTARTFILE", [](StringView sql) { ExecIn(u"RESTARTFILE", sql); }};
        CheckChangesBetweenOpenAndFirst(place);
        CheckARowWrittenBeforeTheStepAfterTheLast(place);
        db.Close();
    }
}

TEST(ABSLiveWalkRestart, ChangesByAnotherSessionInASharedFile) {
    for (const int32_t pageSize : {512, 4096}) {
        SCOPED_TRACE(pageSize);
        TempDir dir;
        SharedFileConnections connections(dir.File("shared.qbk"), pageSize);
        const Place place{u"First", [](StringView sql) { SharedFileConnections::Other(sql); }, false};
        CheckChangesBetweenOpenAndFirst(place);
        CheckARowWrittenBeforeTheStepAfterTheLast(place);
    }
}

// The looked-up row edited through the live result itself (its keys moved away), deleted through it,
// and a matching row appended through it: the walk from the first row afterwards shows the table as a
// fresh lookup does.
TEST(ABSLiveWalkRestart, EditsThroughTheResultItselfBeforeFirst) {
    TABSDatabase db;
    db.SetDatabaseName(u"MEMORY");
    db.Open();
    enum class Edit { MoveKeys, Delete, Append };
    for (const Lookup& lookup : kLookups) {
        if (lookup.value.IsEmpty()) continue;
        for (const Edit edit : {Edit::MoveKeys, Edit::Delete, Edit::Append}) {
            SCOPED_TRACE(Utf16ToUtf8(lookup.sql) + " edit " + std::to_string(static_cast<int>(edit)));
            MakeTable(u"MEMORY", [](StringView sql) { ExecIn(u"MEMORY", sql); });
            TABSQuery q;
            OpenLookup(q, u"MEMORY", lookup);
            ASSERT_FALSE(q.Eof());
            if (edit == Edit::Delete) {
                q.Delete();
            } else {
                const bool append = edit == Edit::Append;
                if (append) q.Append();
                else q.Edit();
                q.FieldByName(u"ID")->SetAsInteger(append ? 8 : 9);
                q.FieldByName(u"K")->SetAsInteger(append ? 5 : 8);
                q.FieldByName(u"D")->SetAsInteger(append ? 50 : 80);
                q.FieldByName(u"S")->SetAsString(append ? u"app" : u"moved");
                q.Post();
            }
            const std::string walked = Walk(q);
            q.Close();
            EXPECT_EQ(walked, FreshWalk(u"MEMORY", lookup));
            ExecIn(u"MEMORY", u"drop table T");
        }
    }
}

// A table component filtered on the index it is ordered by (its filter is a range of that index):
// rows written by another cursor between Open and First are seen by the walk, as by a table component
// opened afresh.
TEST(ABSLiveWalkRestart, AFilteredTableOnItsOwnIndexSeesRowsWrittenBeforeFirst) {
    TABSDatabase db;
    db.SetDatabaseName(u"MEMORY");
    db.Open();
    struct Case {
        const char* name;
        const char16_t* index;
        const char16_t* filter;
        const char16_t* change;
    };
    const Case cases[] = {
        {"nothing", u"UID", u"ID = 1", nullptr},
        {"the row deleted", u"UID", u"ID = 1", u"delete from T where ID = 1"},
        {"its key moved away", u"UID", u"ID = 1", u"update T set ID = 9 where ID = 1"},
        {"another row moved onto the key", u"IK", u"K = 5", u"update T set K = 5 where ID = 2"},
        {"a row inserted", u"IK", u"K = 5", u"insert into T values (0, 5, 50, 'f')"},
        {"the first row deleted", u"ID_DOWN", u"D = 50", u"delete from T where ID = 1"},
        {"a row inserted before the first", u"ID_DOWN", u"D >= 50", u"insert into T values (6, 9, 90, 'g')"},
    };
    const auto open = [](TABSTable& t, const Case& c) {
        t.SetDatabaseName(u"MEMORY");
        t.SetTableName(u"T");
        t.SetIndexName(c.index);
        t.SetFilter(c.filter);
        t.SetFiltered(true);
        t.Open();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeTable(u"MEMORY", [](StringView sql) { ExecIn(u"MEMORY", sql); });
        std::string walked, expected;
        {
            TABSTable t;
            open(t, c);
            if (c.change) ExecIn(u"MEMORY", c.change);
            walked = Walk(t);
        }
        {
            TABSTable fresh;
            open(fresh, c);
            expected = Walk(fresh);
        }
        EXPECT_EQ(walked, expected);
        EXPECT_FALSE(expected.empty() && c.change == nullptr) << "the unchanged table has the row";
        ExecIn(u"MEMORY", u"drop table T");
    }
}

} // namespace ABSLiveWalkRestartTest
} // namespace brimlow
