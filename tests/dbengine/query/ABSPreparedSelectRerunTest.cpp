// Prepared SELECTs run again and again with new parameter values while the table under them changes:
// rows inserted, deleted and updated (a key moved away and back), an index added and dropped, a column
// added, the table dropped and made anew with other columns and types, a transaction rolled back,
// another session writing. After each step every prepared query, live and copied, must give exactly
// what a query made afresh for the same text and values gives (the rows, or the same error); a stale
// parse, plan, cursor or result would show as a difference. Between steps the table is opened
// exclusively: a closed prepared query holds nothing open.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/query/ABSTable.h"
#include "SharedFileConnections.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"
#include "QueryRows.h"

namespace brimlow {
namespace ABSPreparedSelectRerunTest {

using namespace brimlow::testing;

// The field names joined by "|", then one line per row (NULL as "-"); an engine error as "error <code>".
std::string OpenAndRead(TABSQuery& q) {
    std::string out;
    const int32_t code = NativeErrorOf([&] {
        q.Open();
        for (int32_t i = 0; i < q.FieldCount(); ++i) out += (i ? "|" : "") + Utf16ToUtf8(q.Fields()[i]->FieldName());
        for (q.First(); !q.Eof(); q.Next()) {
            out += "\n";
            for (int32_t i = 0; i < q.FieldCount(); ++i) {
                const TField* f = q.Fields()[i];
                out += (i ? "|" : "") + (f->IsNull() ? std::string("-") : Utf16ToUtf8(f->AsString()));
            }
        }
    });
    q.Close();
    return code ? "error " + std::to_string(code) : out;
}

// The texts under test: an equality on the unique key (the lookup by ID), on a plain index, with the
// constant on the left, a range, two parameters, a parameter inside an expression, a name used twice,
// an aggregate, a LIKE of a parameter, TOP, an order another index serves, aliases ordered by,
// DISTINCT, a WHERE that counts the rows it has seen (a run reads with a count of its own), and
// aliases in no order (a copy shows its result table's columns under other names).
const std::vector<const char16_t*> kTexts = {
    u"select * from T where ID = :id",
    u"select ID, S from T where A = :a order by ID",
    u"select S, ID from T where :id = ID",
    u"select * from T where ID between :lo and :hi order by ID desc",
    u"select ID from T where ID >= :lo and A <> :a order by ID",
    u"select ID, A from T where A = :a + 10 order by ID",
    u"select ID from T where ID = :id or A = :id order by ID",
    u"select count(*) as N, max(A) as M from T where A >= :a",
    u"select ID from T where S like :s order by ID",
    u"select top 2 ID from T where ID > :lo order by ID",
    u"select ID, A from T where ID >= :lo order by A, ID",
    u"select S as Name, ID as K from T where ID >= :lo and S <> 'none' order by K desc",
    u"select ID from T where ID >= :lo and rownum <= 2",
    u"select distinct A from T where ID >= :lo",
    u"select S as Name, A, ID as K from T where ID = :id",
};

struct Values {
    Variant Id, A, Lo, Hi, S;
};

struct Step {
    const char* rule;
    std::vector<const char16_t*> change; // statements run before the queries run again
    Values values;
};

Values Ints(int32_t id, int32_t a, int32_t lo, int32_t hi, const char16_t* s = u"t%") {
    return {Variant(id), Variant(a), Variant(lo), Variant(hi), Variant(String(s))};
}

void SetValues(TABSQuery& q, const Values& v) {
    const std::pair<const char16_t*, const Variant*> all[] = {
        {u"id", &v.Id}, {u"a", &v.A}, {u"lo", &v.Lo}, {u"hi", &v.Hi}, {u"s", &v.S}};
    for (const auto& [name, value] : all) {
        TParam* p = q.Params().FindParam(name);
        if (!p) continue;
        p->Clear();
        p->DataType = TFieldType::ftUnknown;
        if (!value->IsEmpty()) p->Value = *value;
    }
}

const char16_t* const kMakeTable[] = {
    u"create table T (ID integer, A integer, S varchar(10), primary key (ID))",
    u"create index IA on T (A)",
    u"insert into T values (1, 30, 'one'), (2, 20, 'two'), (3, 10, 'three'), (4, 20, 'four')",
};

// Table T of the in-memory database made anew (one a failed test left behind is dropped first).
void MakeMemoryTable() {
    {
        TABSTable t;
        t.SetDatabaseName(u"MEMORY");
        t.SetTableName(u"T");
        if (t.Exists()) t.DeleteTable();
    }
    for (const char16_t* sql : kMakeTable) ExecIn(u"MEMORY", sql);
}

const std::vector<Step> kSteps = {
    {"as made", {}, Ints(2, 20, 1, 3)},
    {"new values only", {}, Ints(3, 10, 2, 4)},
    {"the same values again", {}, Ints(3, 10, 2, 4)},
    {"a key not there yet", {}, Ints(7, 70, 5, 9)},
    {"the row inserted", {u"insert into T values (7, 70, 'seven')"}, Ints(7, 70, 5, 9)},
    {"its key moved away", {u"update T set ID = 8 where ID = 7"}, Ints(7, 70, 5, 9)},
    {"and back", {u"update T set ID = 7 where ID = 8"}, Ints(7, 70, 5, 9)},
    {"another column of the row changed", {u"update T set A = 71, S = 'sieben' where ID = 7"}, Ints(7, 71, 5, 9)},
    {"the row deleted", {u"delete from T where ID = 7"}, Ints(7, 71, 5, 9)},
    {"a fraction and a large integer",
     {},
     {Variant(2.0), Variant(int64_t(20)), Variant(1.5), Variant(3.5), Variant(String(u"f%"))}},
    {"a fraction between two keys", {}, {Variant(2.5), Variant(20.5), Variant(2.5), Variant(9), Variant(String(u"%o"))}},
    {"a text for a number", {}, {Variant(String(u"2")), Variant(String(u"20")), Variant(int32_t(1)), Variant(int32_t(2)), Variant(String(u"_wo"))}},
    {"NULL values", {}, {Variant(), Variant(), Variant(), Variant(), Variant()}},
    {"integers again", {}, Ints(1, 30, 0, 9)},
    {"the plain index dropped", {u"drop index T.IA"}, Ints(2, 20, 1, 4)},
    {"a unique index added", {u"delete from T where ID = 4", u"create unique index UA on T (A)"}, Ints(2, 20, 1, 4)},
    {"a column added", {u"alter table T add (B integer)", u"update T set B = ID * 100 where ID = 2"}, Ints(2, 20, 1, 4)},
    {"rows inserted under a rolled-back transaction",
     {u"start transaction", u"insert into T (ID, A, S) values (5, 50, 'five')", u"rollback"},
     Ints(5, 50, 1, 9)},
    {"the table dropped", {u"drop table T"}, Ints(2, 20, 1, 4)},
    {"made anew with other columns and types",
     {u"create table T (ID integer, A varchar(8), S integer, primary key (ID))",
      u"insert into T values (2, '20', 7), (6, '30', 8)"},
     Ints(2, 20, 1, 9)},
    {"texts for the new text column",
     {},
     {Variant(int32_t(6)), Variant(String(u"30")), Variant(int32_t(1)), Variant(int32_t(9)), Variant(String(u"3%"))}},
};

// Runs the steps on database: each prepared query (both modes) against a fresh one after every step.
void RunSteps(StringView database, const std::vector<Step>& steps, const std::function<void(StringView)>& change,
              const std::vector<const char16_t*>& texts = kTexts) {
    std::vector<std::unique_ptr<TABSQuery>> prepared;
    for (const bool live : {false, true})
        for (const char16_t* text : texts) {
            auto q = std::make_unique<TABSQuery>();
            q->SetDatabaseName(database);
            q->SetRequestLive(live);
            q->SetSQLText(text);
            q->Prepare();
            prepared.push_back(std::move(q));
        }
    for (const Step& step : steps) {
        for (const char16_t* sql : step.change) ASSERT_NO_THROW(change(sql)) << step.rule << ": " << Utf16ToUtf8(sql);
        for (const std::unique_ptr<TABSQuery>& q : prepared) {
            SCOPED_TRACE(std::string(step.rule) + ": " + Utf16ToUtf8(q->SQLText()) +
                         (q->RequestLive() ? " (live)" : " (copy)"));
            TABSQuery fresh;
            fresh.SetDatabaseName(database);
            fresh.SetRequestLive(q->RequestLive());
            fresh.SetSQLText(q->SQLText());
            SetValues(fresh, step.values);
            SetValues(*q, step.values);
            const std::string expected = OpenAndRead(fresh);
            EXPECT_EQ(OpenAndRead(*q), expected);
            // Run twice: a run must not leave anything the next one of the same values reads.
            EXPECT_EQ(OpenAndRead(*q), expected);
        }
        // Nothing of a closed prepared query holds the table.
        TABSTable t;
        t.SetDatabaseName(database);
        t.SetTableName(u"T");
        if (t.Exists()) {
            t.SetExclusive(true);
            EXPECT_NO_THROW(t.Open()) << step.rule;
            t.Close();
        }
    }
}

// Which texts keep their parse over Close for the next run: those whose every parameter is a value
// compared with a column; a parameter the parse turns into something else (a LIKE prefix, part of an
// expression, TOP, IN) or a statement that uses up what it parsed makes the next run parse anew.
TEST(ABSPreparedSelectRerun, OnlyParameterComparisonsKeepTheirParse) {
    MakeMemoryTable();
    struct Case {
        const char16_t* text;
        bool kept;
    };
    const std::vector<Case> cases = {
        {u"select * from T where ID = :id", true},
        {u"select S, ID from T where :id = ID and A <> :a order by ID", true},
        {u"select * from T", true},
        {u"select ID from T where S like :s", false},
        {u"select ID from T where A = :a + 10", false},
        {u"select top 2 ID from T where ID > :lo", true},
        {u"select top :lo ID from T", false},
        {u"select ID from T where A in (:a, :id)", false},
        {u"select ID, A * 2 as B from T where ID = :id", false},
        {u"select A, count(*) as N from T where ID > :lo group by A", false},
        {u"select ID from T where ID = (select max(ID) from T where A = :a)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        TABSQuery q;
        q.SetDatabaseName(u"MEMORY");
        q.SetSQLText(c.text);
        SetValues(q, Ints(2, 20, 1, 3));
        q.Prepare();
        EXPECT_NE(OpenAndRead(q).rfind("error", 0), 0u);
        EXPECT_EQ(q.StmtHandle()->Command() != nullptr, c.kept);
        if (c.kept) {
            // A parameter of another type: parsed anew, and kept again for the runs after it.
            if (TParam* p = q.Params().FindParam(u"lo")) p->Value = Variant(1.5);
            if (TParam* p = q.Params().FindParam(u"id")) p->Value = Variant(int64_t(3));
            EXPECT_NE(OpenAndRead(q).rfind("error", 0), 0u);
            EXPECT_NE(q.StmtHandle()->Command(), nullptr);
        }
    }
    ExecIn(u"MEMORY", u"drop table T");
}

// Copied results of one text, prepared twice and open at the same time: each run of either query shows
// the rows of its own values as they were when it opened, whatever the other runs and the table's
// rows do meanwhile (each query keeps its own closed result table for its next run).
TEST(ABSPreparedSelectRerun, CopiedResultsOpenTogetherShowTheirOwnRows) {
    MakeMemoryTable();
    const auto rowsOf = [](TABSQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next())
            for (int32_t i = 0; i < q.FieldCount(); ++i)
                out += (i ? "|" : "\n") + Utf16ToUtf8(q.Fields()[i]->AsString());
        return out;
    };
    for (const char16_t* text : {u"select * from T where ID = :id", u"select S, ID from T where ID >= :id order by ID"}) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        const auto fresh = [&](int32_t id) {
            TABSQuery q;
            q.SetDatabaseName(u"MEMORY");
            q.SetSQLText(text);
            q.ParamByName(u"id")->Value = Variant(id);
            q.Open();
            return rowsOf(q);
        };
        TABSQuery first, second;
        for (TABSQuery* q : {&first, &second}) {
            q->SetDatabaseName(u"MEMORY");
            q->SetSQLText(text);
            q->Prepare();
        }
        for (int32_t round = 0; round < 3; ++round) {
            first.ParamByName(u"id")->Value = Variant(2);
            first.Open();
            const std::string firstRows = fresh(2);
            for (const int32_t id : {1, 3, 4}) {
                second.ParamByName(u"id")->Value = Variant(id);
                second.Open();
                EXPECT_EQ(rowsOf(second), fresh(id)) << round << " " << id;
                second.Close();
            }
            ExecIn(u"MEMORY", u"update T set S = 'changed' where ID >= 2");
            EXPECT_EQ(rowsOf(first), firstRows) << round;
            first.Close();
            ExecIn(u"MEMORY", u"update T set S = 'two' where ID = 2");
        }
    }
    ExecIn(u"MEMORY", u"drop table T");
}

// A copied result's table stays open between runs of its prepared query, emptied: each run shows its own
// rows only (more, fewer or none than the last), a filter the caller set on one run stays out of the
// next, and the temporary database component closed under the kept table (its cursor closed with it)
// or the whole session closed between runs leaves the next run as a fresh query's.
TEST(ABSPreparedSelectRerun, ACopiedResultsKeptTableStartsEachRunAsNew) {
    MakeMemoryTable();
    TABSSession session;
    session.SetSessionName(u"KeptResult");
    session.Open();
    const char16_t* text = u"select * from T where ID >= :id";
    const auto setUp = [&](TABSQuery& q, int32_t id, StringView filter) {
        q.SetSessionName(u"KeptResult");
        q.SetDatabaseName(u"MEMORY");
        if (q.SQLText().empty()) q.SetSQLText(text);
        q.ParamByName(u"id")->Value = Variant(id);
        q.SetFilter(filter);
        q.SetFiltered(!filter.empty());
    };
    TABSQuery kept;
    setUp(kept, 1, u"");
    kept.Prepare();
    enum class Between { Nothing, TempDatabaseClosed, SessionClosed };
    struct Run {
        int32_t id;
        const char16_t* filter;
        Between before;
    };
    const Run runs[] = {
        {1, u"", Between::Nothing},       {4, u"", Between::Nothing},
        {9, u"", Between::Nothing},       {1, u"", Between::Nothing},
        {1, u"A = 20", Between::Nothing}, {2, u"", Between::Nothing},
        {3, u"", Between::TempDatabaseClosed}, {1, u"", Between::Nothing},
        {2, u"", Between::SessionClosed},      {1, u"", Between::Nothing},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(std::to_string(run.id) + " " + Utf16ToUtf8(run.filter) + " " + std::to_string(static_cast<int>(run.before)));
        if (run.before == Between::TempDatabaseClosed) {
            TABSDatabase* temp = session.FindDatabase(u"TEMP");
            ASSERT_NE(temp, nullptr);
            temp->Close();
        } else if (run.before == Between::SessionClosed) {
            session.Close();
            session.Open();
        }
        TABSQuery fresh;
        setUp(fresh, run.id, run.filter);
        setUp(kept, run.id, run.filter);
        const std::string expected = OpenAndRead(fresh);
        EXPECT_EQ(OpenAndRead(kept), expected);
    }
    kept.UnPrepare();
    ExecIn(u"MEMORY", u"drop table T");
}

// The columns a prepared query's WHERE names renamed, dropped and added again between its runs: each
// run, live and copied, gives what a fresh query of the same text and values gives (its rows, or its
// error).
TEST(ABSPreparedSelectRerun, ColumnsOfTheWhereChangeBetweenRuns) {
    MakeMemoryTable();
    const char16_t* texts[] = {u"select ID, S from T where A = :a", u"select * from T where S = :s and ID >= :lo"};
    const char16_t* changes[] = {
        nullptr,
        u"alter table T rename S to W",
        u"alter table T rename W to S",
        u"drop index T.IA",
        u"alter table T drop A",
        u"alter table T add (A integer)",
        u"update T set A = 20 where ID = 4",
        u"alter table T drop S",
        u"alter table T add (S varchar(10))",
        u"update T set S = 'four' where ID = 4",
    };
    std::vector<std::unique_ptr<TABSQuery>> prepared;
    for (const bool live : {false, true})
        for (const char16_t* text : texts) {
            auto q = std::make_unique<TABSQuery>();
            q->SetDatabaseName(u"MEMORY");
            q->SetRequestLive(live);
            q->SetSQLText(text);
            q->Prepare();
            prepared.push_back(std::move(q));
        }
    const Values values{Variant(4), Variant(20), Variant(1), Variant(9), Variant(String(u"four"))};
    for (const char16_t* change : changes) {
        if (change) {
            ASSERT_NO_THROW(ExecIn(u"MEMORY", change)) << Utf16ToUtf8(change);
        }
        for (const std::unique_ptr<TABSQuery>& q : prepared) {
            SCOPED_TRACE((change ? Utf16ToUtf8(change) : std::string("as made")) + ": " + Utf16ToUtf8(q->SQLText()) +
                         (q->RequestLive() ? " (live)" : " (copy)"));
            TABSQuery fresh;
            fresh.SetDatabaseName(u"MEMORY");
            fresh.SetRequestLive(q->RequestLive());
            fresh.SetSQLText(q->SQLText());
            SetValues(fresh, values);
            SetValues(*q, values);
            const std::string expected = OpenAndRead(fresh);
            EXPECT_EQ(OpenAndRead(*q), expected);
        }
    }
    prepared.clear();
    ExecIn(u"MEMORY", u"drop table T");
}

// Rows changed through a prepared live query's own result (edited, deleted, inserted), inside and
// outside a transaction that is committed or rolled back: its next run, and a copied query's, shows the
// table as a fresh query does. In a file, whose transactions undo what they did.
TEST(ABSPreparedSelectRerun, EditsThroughALiveResultAreSeenAtTheNextRun) {
    TempDir dir;
    TABSDatabase db;
    db.SetDatabaseName(u"RERUNEDITS");
    db.SetDatabaseFileName(dir.File("edits.qbk"));
    db.CreateDatabase();
    db.Open();
    for (const char16_t* sql : kMakeTable) ExecIn(u"RERUNEDITS", sql);
    TABSQuery live, copied;
    for (TABSQuery* q : {&live, &copied}) {
        q->SetDatabaseName(u"RERUNEDITS");
        q->SetRequestLive(q == &live);
        q->SetSQLText(u"select * from T where ID = :id");
        q->Prepare();
    }
    enum class Edit { Change, Delete, Insert };
    struct Case {
        Edit edit;
        int32_t id;
        const char* transaction; // "", "commit" or "rollback"
    };
    const Case cases[] = {
        {Edit::Change, 2, ""},       {Edit::Change, 2, "rollback"}, {Edit::Change, 3, "commit"},
        {Edit::Insert, 9, ""},       {Edit::Delete, 9, "rollback"}, {Edit::Delete, 9, ""},
        {Edit::Insert, 8, "commit"}, {Edit::Delete, 1, "commit"},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::to_string(static_cast<int>(c.edit)) + " " + std::to_string(c.id) + " " + c.transaction);
        if (*c.transaction) db.StartTransaction();
        live.ParamByName(u"id")->Value = Variant(c.edit == Edit::Insert ? 1 : c.id);
        live.Open();
        if (c.edit == Edit::Change) {
            ASSERT_FALSE(live.Eof());
            live.Edit();
            live.FieldByName(u"S")->SetAsString(u"edit " + String(1, static_cast<char16_t>(u'0' + n)));
            live.Post();
        } else if (c.edit == Edit::Delete) {
            ASSERT_FALSE(live.Eof());
            live.Delete();
        } else {
            live.Append();
            live.FieldByName(u"ID")->SetAsInteger(c.id);
            live.FieldByName(u"A")->SetAsInteger(c.id * 10);
            live.Post();
        }
        live.Close();
        if (*c.transaction) {
            if (std::string(c.transaction) == "commit") db.Commit();
            else db.Rollback();
        }
        for (const int32_t id : {1, 2, 3, 8, 9}) {
            TABSQuery fresh;
            fresh.SetDatabaseName(u"RERUNEDITS");
            fresh.SetSQLText(u"select * from T where ID = :id");
            fresh.ParamByName(u"id")->Value = Variant(id);
            const std::string expected = OpenAndRead(fresh);
            for (TABSQuery* q : {&live, &copied}) {
                q->ParamByName(u"id")->Value = Variant(id);
                EXPECT_EQ(OpenAndRead(*q), expected) << id << (q == &live ? " live" : " copied");
            }
        }
    }
    live.UnPrepare();
    copied.UnPrepare();
    db.Close();
}

TEST(ABSPreparedSelectRerun, EachRunEqualsAFreshQueryInTheInMemoryDatabase) {
    MakeMemoryTable();
    RunSteps(u"MEMORY", kSteps, [](StringView sql) { ExecIn(u"MEMORY", sql); });
    ExecIn(u"MEMORY", u"drop table T");
}

TEST(ABSPreparedSelectRerun, EachRunEqualsAFreshQueryInAFileDatabase) {
    TempDir dir;
    TABSDatabase db;
    db.SetDatabaseName(u"RERUNFILE");
    db.SetDatabaseFileName(dir.File("rerun.qbk"));
    db.SetPageSize(4096);
    db.CreateDatabase();
    db.Open();
    for (const char16_t* sql : kMakeTable) ExecIn(u"RERUNFILE", sql);
    RunSteps(u"RERUNFILE", kSteps, [](StringView sql) { ExecIn(u"RERUNFILE", sql); });
    db.Close();
}

// Results of every shape run after one another, each against a fresh query: no row, one row, many
// rows of more than a few columns (and more than the result table's first block of records), an
// autoincrement column, computed columns, BLOB values (with NULLs), after rows were added, a column
// was added and the table was made anew with other types. A result
// table kept from the last run, emptied, and the dataset's fields kept over it must show each run as
// a new query does; the narrow lookup on T comes first, so that each wider read follows a narrower one.
TEST(ABSPreparedSelectRerun, ResultsOfEveryShapeEqualAFreshQueryAtEachRun) {
    MakeMemoryTable();
    String wide = u"create table W (ID autoinc, N integer, S varchar(250)";
    String values = u"insert into W (N, S";
    for (int i = 1; i <= 16; ++i) {
        wide += u", C" + Utf8ToUtf16(std::to_string(i)) + u" integer";
        values += u", C" + Utf8ToUtf16(std::to_string(i));
    }
    wide += u", primary key (ID))";
    values += u") values ";
    for (int row = 1; row <= 5; ++row) {
        values += (row > 1 ? u", (" : u"(") + Utf8ToUtf16(std::to_string(row * 10)) + u", 'row " +
                  Utf8ToUtf16(std::to_string(row)) + u"'";
        for (int i = 1; i <= 16; ++i) values += u", " + Utf8ToUtf16(std::to_string(row * 100 + i));
        values += u")";
    }
    for (const String& sql : {wide, values, String(u"create table WB (ID integer, B blob, primary key (ID))"),
                              String(u"insert into WB values (1, mimetobin('AQID')), (2, NULL), (3, mimetobin('BAUGBwg='))")})
        ExecIn(u"MEMORY", sql);
    const std::vector<const char16_t*> texts = {
        u"select ID from T where ID >= :id",
        u"select ID, S from W where ID = :id",
        u"select * from W where ID >= :id",
        u"select ID, ID * 2 as D, N + C1 as E from W where ID >= :id",
        u"select * from WB where ID >= :id",
        u"select B from WB where ID = :id",
    };
    const std::vector<Step> steps = {
        {"one row", {}, Ints(2, 0, 0, 0)},
        {"no row", {}, Ints(99, 0, 0, 0)},
        {"one row again", {}, Ints(3, 0, 0, 0)},
        {"every row", {}, Ints(1, 0, 0, 0)},
        {"rows added",
         {u"insert into W (N, S) values (60, 'six'), (70, 'seven')", u"insert into WB values (4, mimetobin('AAEC'))"},
         Ints(1, 0, 0, 0)},
        {"rows for more than one block of the result",
         std::vector<const char16_t*>(9, u"insert into W (N, S, C1) select N + 1, S, C1 from W"),
         Ints(1, 0, 0, 0)},
        {"one row after many", {}, Ints(3, 0, 0, 0)},
        {"many rows changed", {u"update W set C1 = ID * 7, S = 'changed'"}, Ints(2, 0, 0, 0)},
        {"a column added", {u"alter table W add (X integer)", u"update W set X = ID * 3"}, Ints(1, 0, 0, 0)},
        {"one row of the new column", {}, Ints(6, 0, 0, 0)},
        {"the tables made anew with other types",
         {u"drop table W", u"create table W (ID integer, N varchar(4), S integer, C1 integer, primary key (ID))",
          u"insert into W values (2, 'x', 5, 6), (3, NULL, 7, NULL)", u"drop table WB",
          u"create table WB (ID integer, B varchar(10), primary key (ID))", u"insert into WB values (1, 'b')"},
         Ints(2, 0, 0, 0)},
        {"every row of the new tables", {}, Ints(1, 0, 0, 0)},
    };
    RunSteps(u"MEMORY", steps, [](StringView sql) { ExecIn(u"MEMORY", sql); }, texts);
    for (const char16_t* sql : {u"drop table W", u"drop table WB", u"drop table T"}) ExecIn(u"MEMORY", sql);
}

// The file open multi-user by two sessions: the second writes rows and changes the table's indexes
// and columns; the first session's prepared queries see each change at their next run.
TEST(ABSPreparedSelectRerun, AnotherSessionsWritesAreSeenAtTheNextRun) {
    TempDir dir;
    SharedFileConnections connections(dir.File("shared.qbk"));
    for (const char16_t* sql : kMakeTable) SharedFileConnections::Other(sql);
    const std::vector<Step> steps = {
        {"as made", {}, Ints(2, 20, 1, 3)},
        {"a row inserted", {u"insert into T values (7, 70, 'seven')"}, Ints(7, 70, 5, 9)},
        {"its key moved", {u"update T set ID = 8 where ID = 7"}, Ints(7, 70, 5, 9)},
        {"found under the new key", {}, Ints(8, 70, 5, 9)},
        {"deleted", {u"delete from T where ID = 8"}, Ints(8, 70, 5, 9)},
        {"the index dropped", {u"drop index T.IA"}, Ints(2, 20, 1, 4)},
        {"a column added", {u"alter table T add (B integer)", u"update T set B = 5 where ID = 2"}, Ints(2, 20, 1, 4)},
        {"made anew", {u"drop table T", u"create table T (ID integer, A integer)", u"insert into T values (2, 9)"},
         Ints(2, 9, 1, 4)},
    };
    RunSteps(u"First", steps, [](StringView sql) { SharedFileConnections::Other(sql); });
}

// Between runs of prepared queries in this thread, another thread with its own session opens the table
// exclusively, drops it, makes it anew with other columns and renames a column: a closed prepared
// query holds nothing that stands in its way, and its next run shows the table as it is now. In the
// in-memory database and in a file.
TEST(ABSPreparedSelectRerun, AnotherThreadsChangesOfTheTableBetweenRuns) {
    for (const bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "in-memory");
        TempDir dir;
        TABSDatabase db;
        String database = u"MEMORY";
        if (inFile) {
            database = u"RERUNTHREADS";
            db.SetDatabaseName(database);
            db.SetDatabaseFileName(dir.File("threads.qbk"));
            db.SetPageSize(4096);
            db.CreateDatabase();
            db.Open();
            for (const char16_t* sql : kMakeTable) ExecIn(database, sql);
        } else {
            MakeMemoryTable();
        }
        std::vector<std::unique_ptr<TABSQuery>> prepared;
        for (const bool live : {false, true})
            for (int copy = 0; copy < 2; ++copy) { // two queries of one text
                auto q = std::make_unique<TABSQuery>();
                q->SetDatabaseName(database);
                q->SetRequestLive(live);
                q->SetSQLText(u"select * from T where ID = :id");
                q->Prepare();
                q->ParamByName(u"id")->Value = Variant(int32_t{2});
                prepared.push_back(std::move(q));
            }
        const auto inOtherThread = [&](const std::vector<const char16_t*>& statements) {
            std::string failure;
            std::thread other([&] {
                try {
                    TABSSession session;
                    session.SetSessionName(u"OtherThread");
                    String name = u"MEMORY";
                    if (inFile) {
                        name = u"RERUNTHREADS2";
                        auto* own = new TABSDatabase(&session); // owned by the session
                        own->SetDatabaseName(name);
                        own->SetDatabaseFileName(dir.File("threads.qbk"));
                        own->Open();
                    }
                    {
                        TABSTable t;
                        t.SetSessionName(u"OtherThread");
                        t.SetDatabaseName(name);
                        t.SetTableName(u"T");
                        t.SetExclusive(true);
                        t.Open();
                        t.Close();
                    }
                    for (const char16_t* sql : statements) ExecIn(name, sql, u"OtherThread");
                } catch (const Exception& e) {
                    failure = Utf16ToUtf8(e.Message());
                }
            });
            other.join();
            return failure;
        };
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenAndRead(*q), "ID|A|S\n2|20|two");
        EXPECT_EQ(inOtherThread({u"drop table T", u"create table T (ID integer, Z varchar(5))",
                                 u"insert into T values (2, 'zz'), (3, 'yy')"}),
                  "");
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenAndRead(*q), "ID|Z\n2|zz");
        EXPECT_EQ(inOtherThread({u"alter table T rename Z to W", u"update T set W = 'ww' where ID = 2"}), "");
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenAndRead(*q), "ID|W\n2|ww");
        EXPECT_EQ(inOtherThread({u"drop table T"}), "");
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenAndRead(*q).substr(0, 6), "error ");
        prepared.clear();
        if (inFile) db.Close();
    }
}

} // namespace ABSPreparedSelectRerunTest
} // namespace brimlow
