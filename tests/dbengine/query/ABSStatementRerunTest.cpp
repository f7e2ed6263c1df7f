// One query component run again and again while the table under it changes: a prepared SELECT opened
// after columns were added or dropped, an index dropped, the table dropped or made again with other
// columns (in this session or by another session sharing the file), and with parameters of other
// types. Each run shows the table as it is then, or the error of a table that is gone; never the
// columns or rows of an earlier run. Expected rows are written by hand from the statements.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSession.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "QueryRows.h"
#include "SharedFileConnections.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace ABSStatementRerunTest {

using namespace brimlow::testing;

struct Step {
    const char* rule;
    std::vector<const char16_t*> change; // statements run (by this session) before the query runs again
    const char* expected;
};

class ABSStatementRerun : public ::testing::Test {
protected:
    void SetUp() override {
        db.SetDatabaseName(u"RERUN");
        db.SetDatabaseFileName(dir.File("rerun.qbk"));
        db.SetPageSize(4096);
        db.CreateDatabase();
        db.Open();
        MakeTable();
    }
    // T as made, in place of any T there is.
    void MakeTable() {
        TABSTable t;
        t.SetDatabaseName(u"RERUN");
        t.SetTableName(u"T");
        if (t.Exists()) t.DeleteTable();
        ExecIn(u"RERUN", u"create table T (ID integer, A integer, S varchar(10), primary key (ID))");
        ExecIn(u"RERUN", u"create index IA on T (A)");
        ExecIn(u"RERUN", u"insert into T values (1, 30, 'one'), (2, 20, 'two'), (3, 10, 'three')");
    }
    void TearDown() override { db.Close(); }
    TempDir dir;
    TABSDatabase db;
};

// The same prepared text, opened after each change of the table, in live and in copy mode.
TEST_F(ABSStatementRerun, APreparedSelectShowsTheTableAsItIsAtEachRun) {
    const std::vector<Step> steps = {
        {"the table as made", {}, "ID|A|S\n1|30|one\n2|20|two\n3|10|three"},
        {"an added column is shown, empty in the old rows",
         {u"alter table T add (B integer)", u"update T set B = ID * 100 where ID = 2"},
         "ID|A|S|B\n1|30|one|-\n2|20|two|200\n3|10|three|-"},
        {"its index dropped, then a column is gone", {u"drop index T.IA", u"alter table T drop A"},
         "ID|S|B\n1|one|-\n2|two|200\n3|three|-"},
        {"rows written between runs are seen", {u"insert into T (ID, S) values (4, 'four')", u"delete from T where ID = 1"},
         "ID|S|B\n2|two|200\n3|three|-\n4|four|-"},
        {"the table dropped: the error of a missing table", {u"drop table T"}, "error 30396"},
        {"made again with other columns: the new ones only",
         {u"create table T (ID integer, Z varchar(5))", u"insert into T values (7, 'z')"}, "ID|Z\n7|z"},
    };
    for (const bool live : {true, false}) {
        MakeTable();
        TABSQuery q;
        q.SetDatabaseName(u"RERUN");
        q.SetRequestLive(live);
        q.SetSQLText(u"select * from T where ID >= 1");
        q.Prepare();
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.rule) + (live ? " (live)" : " (copy)"));
            for (const char16_t* sql : step.change) ASSERT_NO_THROW(ExecIn(u"RERUN", sql)) << Utf16ToUtf8(sql);
            EXPECT_EQ(OpenReadAndClose(q), step.expected);
        }
        q.UnPrepare();
    }
}

// A condition answered by an index and by a scan once the index is dropped, and a column list naming
// a column that is then dropped.
TEST_F(ABSStatementRerun, AnIndexOrAColumnTheTextNamesGoesAway) {
    TABSQuery byA;
    byA.SetDatabaseName(u"RERUN");
    byA.SetSQLText(u"select ID, A from T where A = 20");
    byA.Prepare();
    EXPECT_EQ(OpenReadAndClose(byA), "ID|A\n2|20");
    ExecIn(u"RERUN", u"drop index T.IA");
    EXPECT_EQ(OpenReadAndClose(byA), "ID|A\n2|20") << "the same row without the index";
    ExecIn(u"RERUN", u"alter table T drop A");
    EXPECT_NE(OpenReadAndClose(byA).rfind("error ", 0), std::string::npos) << "the column is gone";
    ExecIn(u"RERUN", u"alter table T add (A integer)");
    ExecIn(u"RERUN", u"update T set A = 20 where ID = 3");
    EXPECT_EQ(OpenReadAndClose(byA), "ID|A\n3|20") << "a new column of the old name, with its own values";
}

// The parameter of a prepared text set to values of other types between runs: each run compares the
// column with the value it is given. A fraction compared with the indexed integer column is compared
// as the number it is, not cut to an integer key.
TEST_F(ABSStatementRerun, ParametersOfOtherTypesOnEachRun) {
    TABSQuery q;
    q.SetDatabaseName(u"RERUN");
    q.SetSQLText(u"select ID from T where ID >= :lo");
    q.Prepare();
    struct Value {
        const char* rule;
        Variant value;
        const char* expected;
    };
    const std::vector<Value> values = {
        {"an integer", Variant(int32_t(2)), "ID\n2\n3"},
        {"a float between two keys", Variant(2.5), "ID\n3"},
        {"a large integer", Variant(int64_t(1)), "ID\n1\n2\n3"},
        {"an integer again", Variant(int32_t(3)), "ID\n3"},
        {"a float with no fraction", Variant(2.0), "ID\n2\n3"},
        {"a float beyond every integer", Variant(1e300), "ID"},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.rule);
        q.ParamByName(u"lo")->Value = v.value;
        EXPECT_EQ(OpenReadAndClose(q), v.expected);
    }
}

// Prepared INSERT, UPDATE and DELETE texts run again and again with new parameter values: of other
// types, NULL, naming the table, inside an expression; between runs columns are added and dropped and
// a run fails. Each run writes what its own values say.
TEST_F(ABSStatementRerun, PreparedWritesTakeEachRunsParameters) {
    const auto prepared = [](StringView sql) {
        auto q = std::make_unique<TABSQuery>();
        q->SetDatabaseName(u"RERUN");
        q->SetSQLText(sql);
        q->Prepare();
        return q;
    };
    ExecIn(u"RERUN", u"create table T2 (ID integer, A integer, S varchar(10))");
    auto insert = prepared(u"insert into T (ID, A, S) values (:id, :a, :s)");
    auto insertInto = prepared(u"insert into :t (ID, A) values (:id, :a * 2)");
    auto update = prepared(u"update T set S = :s where ID = :id");
    auto remove = prepared(u"delete from T where ID = :id");
    auto two = prepared(u"insert into T2 (ID) values (:id); update T2 set A = ID + :add where ID = :id");
    struct Run {
        const char* rule;
        std::vector<const char16_t*> change; // statements run before this one
        TABSQuery* query;
        std::vector<std::pair<const char16_t*, Variant>> params; // Variant() leaves the parameter NULL
        int32_t expected;                                       // rows changed, or minus the error code
    };
    const std::vector<Run> runs = {
        {"an insert", {}, insert.get(), {{u"id", Variant(int32_t(10))}, {u"a", Variant(int32_t(1))}, {u"s", Variant(String(u"ten"))}}, 1},
        {"the same text, new values", {}, insert.get(), {{u"id", Variant(int32_t(11))}, {u"a", Variant(int32_t(2))}, {u"s", Variant(String(u"eleven"))}}, 1},
        {"a NULL where a number was", {}, insert.get(), {{u"id", Variant(int32_t(12))}, {u"a", Variant()}, {u"s", Variant(String(u"twelve"))}}, 1},
        {"a large integer and NULL text", {}, insert.get(), {{u"id", Variant(int64_t(13))}, {u"a", Variant(int32_t(4))}, {u"s", Variant()}}, 1},
        {"a key already there fails", {}, insert.get(), {{u"id", Variant(int32_t(10))}, {u"a", Variant(int32_t(5))}, {u"s", Variant(String(u"dup"))}}, -1},
        {"the run after the failure", {}, insert.get(), {{u"id", Variant(int32_t(14))}, {u"a", Variant(int32_t(6))}, {u"s", Variant(String(u"fourteen"))}}, 1},
        {"a column it names is gone", {u"alter table T drop S"}, insert.get(), {{u"id", Variant(int32_t(15))}, {u"a", Variant(int32_t(7))}, {u"s", Variant(String(u"x"))}}, -1},
        {"made again", {u"alter table T add (S varchar(10))"}, insert.get(), {{u"id", Variant(int32_t(15))}, {u"a", Variant(int32_t(7))}, {u"s", Variant(String(u"fifteen"))}}, 1},
        {"the table from a parameter", {}, insertInto.get(), {{u"t", Variant(String(u"T2"))}, {u"id", Variant(int32_t(1))}, {u"a", Variant(int32_t(3))}}, 1},
        {"another table from it", {}, insertInto.get(), {{u"t", Variant(String(u"T"))}, {u"id", Variant(int32_t(16))}, {u"a", Variant(int32_t(4))}}, 1},
        {"an update", {}, update.get(), {{u"s", Variant(String(u"x"))}, {u"id", Variant(int32_t(10))}}, 1},
        {"an update of another row", {}, update.get(), {{u"s", Variant(String(u"y"))}, {u"id", Variant(int32_t(11))}}, 1},
        {"an update of no row", {}, update.get(), {{u"s", Variant(String(u"z"))}, {u"id", Variant(int32_t(99))}}, 0},
        {"a delete", {}, remove.get(), {{u"id", Variant(int32_t(1))}}, 1},
        {"another delete", {}, remove.get(), {{u"id", Variant(int32_t(12))}}, 1},
        {"two statements", {}, two.get(), {{u"id", Variant(int32_t(20))}, {u"add", Variant(int32_t(1))}}, 2},
        {"the two again", {}, two.get(), {{u"id", Variant(int32_t(21))}, {u"add", Variant(int32_t(2))}}, 2},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.rule);
        for (const char16_t* sql : r.change) ASSERT_NO_THROW(ExecIn(u"RERUN", sql)) << Utf16ToUtf8(sql);
        for (const auto& [name, value] : r.params) {
            TParam* p = r.query->ParamByName(name);
            p->Clear();
            if (!value.IsEmpty()) p->Value = value;
        }
        int32_t changed = 0;
        const int32_t code = NativeErrorOf([&] {
            r.query->ExecSQL();
            changed = r.query->RowsAffected();
        });
        if (r.expected < 0) {
            EXPECT_NE(code, 0);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(changed, r.expected);
        }
    }
    TABSQuery all;
    all.SetDatabaseName(u"RERUN");
    all.SetSQLText(u"select ID, A, S from T order by ID");
    EXPECT_EQ(OpenReadAndClose(all), "ID|A|S\n2|20|-\n3|10|-\n10|1|x\n11|2|y\n13|4|-\n14|6|-\n15|7|fifteen\n16|8|-");
    all.SetSQLText(u"select ID, A from T2 order by ID");
    EXPECT_EQ(OpenReadAndClose(all), "ID|A\n1|6\n20|21\n21|23");
}

// One book open multi-user by two connections: "First" in the default session and "Other" in the
// session "Second"; Other(sql) runs a statement through the second.
class ABSStatementRerunShared : public ::testing::Test {
protected:
    static void Other(StringView sql) { SharedFileConnections::Other(sql); }
    TempDir Dir;
    SharedFileConnections Connections{Dir.File("shared.qbk")};
};

// Two sessions with the file open multi-user: the second changes the table's columns or makes it anew;
// the first session's prepared query shows the new columns at its next run.
TEST_F(ABSStatementRerunShared, AnotherSessionsSchemaChangeIsSeenAtTheNextRun) {
    Other(u"create table T (ID integer, A integer)");
    Other(u"insert into T values (1, 10), (2, 20)");
    TABSQuery q;
    q.SetDatabaseName(u"First");
    q.SetSQLText(u"select * from T");
    q.Prepare();
    EXPECT_EQ(OpenReadAndClose(q), "ID|A\n1|10\n2|20");
    Other(u"alter table T add (C varchar(4))");
    Other(u"update T set C = 'c' where ID = 1");
    EXPECT_EQ(OpenReadAndClose(q), "ID|A|C\n1|10|c\n2|20|-");
    Other(u"drop table T");
    EXPECT_EQ(OpenReadAndClose(q), "error 30396");
    Other(u"create table T (K integer)");
    Other(u"insert into T values (5)");
    EXPECT_EQ(OpenReadAndClose(q), "K\n5");
    q.UnPrepare();
}

// Two connections with the file open multi-user. The first keeps the table's metadata between its
// statements (read once, not once a statement) and takes up the second's index changes at its next
// statement: the unique index the second adds refuses the first's duplicate and finds the row the
// first inserts after it; once the second drops the index, the duplicate goes in.
TEST_F(ABSStatementRerunShared, TheTablesMetadataIsKeptBetweenStatementsUntilAnotherSessionChangesIt) {
    const auto otherRead = [](StringView sql) {
        TABSQuery q;
        q.SetSessionName(u"Second");
        q.SetDatabaseName(u"Other");
        q.SetSQLText(sql);
        return OpenReadAndClose(q);
    };
    const auto first = [](StringView sql) { return NativeErrorOf([&] { ExecIn(u"First", sql); }); };
    Other(u"create table T (ID integer, A integer)");
    Other(u"insert into T values (1, 10), (2, 20)");
    TABSDiskTableData* data = nullptr;
    {
        TABSTable t;
        t.SetDatabaseName(u"First");
        t.SetTableName(u"T");
        t.Open();
        data = dynamic_cast<TABSDiskTableData*>(static_cast<TABSLocalCursor*>(t.Handle())->TableData());
        t.Close();
    }
    ASSERT_NE(data, nullptr);
    const int64_t loads = data->MetadataLoads;
    EXPECT_EQ(first(u"insert into T values (3, 30)"), 0);
    EXPECT_EQ(first(u"update T set A = 31 where ID = 3"), 0);
    EXPECT_EQ(first(u"delete from T where ID = 3"), 0);
    EXPECT_EQ(data->MetadataLoads, loads) << "kept between the statements";

    Other(u"create unique index UA on T (A)");
    EXPECT_NE(first(u"insert into T values (4, 10)"), 0) << "the other session's unique index holds";
    EXPECT_EQ(data->MetadataLoads, loads + 1) << "read again once after the change";
    EXPECT_EQ(first(u"insert into T values (5, 50)"), 0);
    EXPECT_EQ(otherRead(u"select ID from T where A = 50"), "ID\n5") << "the first session's row is in the index";
    EXPECT_EQ(data->MetadataLoads, loads + 1);

    Other(u"drop index T.UA");
    EXPECT_EQ(first(u"insert into T values (6, 10)"), 0) << "the index is gone for the first session too";
    EXPECT_EQ(otherRead(u"select ID from T where A = 10 order by ID"), "ID\n1\n6");
    EXPECT_EQ(otherRead(u"select count(*) as N from T"), "N\n4");
    EXPECT_EQ(data->MetadataLoads, loads + 2);
}

} // namespace ABSStatementRerunTest
} // namespace brimlow
