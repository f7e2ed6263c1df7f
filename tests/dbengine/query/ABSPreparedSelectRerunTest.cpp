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
#include <tuple>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/ScopeGuard.h"
#include "SharedFileConnections.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"
#include "QueryRows.h"

namespace brimlow {
namespace ABSPreparedSelectRerunTest {

using namespace brimlow::testing;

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
    u"select ID, A from T where S = :s",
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
    // 2^32 + 2 and 20 - 2^32: cut to the 32-bit column they would find the rows of 2 and 20.
    {"integers beyond the key column",
     {},
     {Variant(int64_t(4294967298)), Variant(int64_t(-4294967276)), Variant(int64_t(1)), Variant(int64_t(4294967299)),
      Variant(String(u"two"))}},
    {"integers again after them", {}, Ints(2, 20, 1, 3, u"two")},
    {"NULL values", {}, {Variant(), Variant(), Variant(), Variant(), Variant()}},
    {"integers again", {}, Ints(1, 30, 0, 9)},
    {"the plain index dropped", {u"drop index T.IA"}, Ints(2, 20, 1, 4)},
    {"a unique index added", {u"delete from T where ID = 4", u"create unique index UA on T (A)"}, Ints(2, 20, 1, 4)},
    {"another value on the unique index", {}, Ints(3, 10, 1, 4)},
    {"the unique index replaced by a plain one with duplicates",
     {u"drop index T.UA", u"create index UA on T (A)", u"insert into T values (4, 20, 'four')"},
     Ints(2, 20, 1, 4)},
    {"a unique index on the text column",
     {u"create unique index US on T (S)", u"insert into T values (9, 90, 'abcdefghij')"},
     Ints(9, 90, 1, 9, u"abcdefghij")},
    {"another text on it", {}, Ints(2, 20, 1, 9, u"two")},
    // Cut to the column's 10 characters it would find row 9.
    {"a text longer than the column", {}, Ints(9, 90, 1, 9, u"abcdefghijk")},
    {"a text not there", {}, Ints(9, 90, 1, 9, u"abcdefghi")},
    {"the unique text index made again as a plain one with duplicates",
     {u"drop index T.US", u"create index US on T (S)", u"insert into T values (10, 100, 'abcdefghij')"},
     Ints(9, 90, 1, 9, u"abcdefghij")},
    {"the text index dropped", {u"drop index T.US"}, Ints(9, 90, 1, 9, u"abcdefghij")},
    {"and made unique again", {u"delete from T where ID = 10", u"create unique index US on T (S)"},
     Ints(9, 90, 1, 9, u"abcdefghij")},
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
        // The fresh queries first: each prepared one then runs right after the others' runs, as a
        // program's lookups follow one another, with nothing else opening the table in between.
        std::vector<std::string> expected;
        for (const std::unique_ptr<TABSQuery>& q : prepared) {
            TABSQuery fresh;
            fresh.SetDatabaseName(database);
            fresh.SetRequestLive(q->RequestLive());
            fresh.SetSQLText(q->SQLText());
            SetValues(fresh, step.values);
            expected.push_back(OpenReadAndClose(fresh));
        }
        for (size_t i = 0; i < prepared.size(); ++i) {
            TABSQuery& q = *prepared[i];
            SCOPED_TRACE(std::string(step.rule) + ": " + Utf16ToUtf8(q.SQLText()) +
                         (q.RequestLive() ? " (live)" : " (copy)"));
            SetValues(q, step.values);
            EXPECT_EQ(OpenReadAndClose(q), expected[i]);
            // Run twice: a run must not leave anything the next one of the same values reads.
            EXPECT_EQ(OpenReadAndClose(q), expected[i]);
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
        EXPECT_NE(OpenReadAndClose(q).rfind("error", 0), 0u);
        EXPECT_EQ(q.StmtHandle()->Command() != nullptr, c.kept);
        if (c.kept) {
            // A parameter of another type: parsed anew, and kept again for the runs after it.
            if (TParam* p = q.Params().FindParam(u"lo")) p->Value = Variant(1.5);
            if (TParam* p = q.Params().FindParam(u"id")) p->Value = Variant(int64_t(3));
            EXPECT_NE(OpenReadAndClose(q).rfind("error", 0), 0u);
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
        const std::string expected = OpenReadAndClose(fresh);
        EXPECT_EQ(OpenReadAndClose(kept), expected);
    }
    kept.UnPrepare();
    ExecIn(u"MEMORY", u"drop table T");
}

// The columns a prepared query's WHERE names renamed, dropped and added again between its runs: each
// run, live and copied, gives what a fresh query of the same text and values gives (its rows, or its
// error). The last text's result keeps its columns while the table's columns before S come, go and
// change their size, so that S is read from another place of the table's records at the next run.
TEST(ABSPreparedSelectRerun, ColumnsOfTheWhereChangeBetweenRuns) {
    MakeMemoryTable();
    const char16_t* texts[] = {u"select ID, S from T where A = :a", u"select * from T where S = :s and ID >= :lo",
                               u"select S, ID from T where ID >= :lo"};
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
        u"alter table T modify (A varchar(40))",
        u"alter table T modify (A integer)",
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
            const std::string expected = OpenReadAndClose(fresh);
            EXPECT_EQ(OpenReadAndClose(*q), expected);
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
            const std::string expected = OpenReadAndClose(fresh);
            for (TABSQuery* q : {&live, &copied}) {
                q->ParamByName(u"id")->Value = Variant(id);
                EXPECT_EQ(OpenReadAndClose(*q), expected) << id << (q == &live ? " live" : " copied");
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

// Table T, one row (2, 20, label), made anew in the database of that name.
void MakeOneRowTable(StringView database, const char16_t* label) {
    QuietAction([&] { ExecIn(database, u"drop table T"); })();
    ExecIn(database, u"create table T (ID integer, A integer, S varchar(10), primary key (ID))");
    ExecIn(database, u"insert into T values (2, 20, '" + String(label) + u"')");
}

// What the names of the session and the database lead to changes between runs: the database component
// renamed and another declared under its name, that one freed, the component pointed at another file,
// the session freed and made anew, the query's own database name switched. Each run of a prepared
// query, live and copied, and each open of a table component reads the table the names lead to now,
// as a fresh query does. Files of page size 512 and 4096, and the in-memory database.
TEST(ABSPreparedSelectRerun, EachRunReadsTheDatabaseItsNamesLeadToNow) {
    TempDir dir;
    const String small = dir.File("small.qbk"), large = dir.File("large.qbk");
    for (const auto& [file, pageSize, label] :
         {std::tuple{small, 512, u"small"}, std::tuple{large, 4096, u"large"}}) {
        TABSDatabase made;
        made.SetDatabaseName(u"RERUNMAKE");
        made.SetDatabaseFileName(file);
        made.SetPageSize(pageSize);
        made.CreateDatabase();
        made.Open();
        MakeOneRowTable(u"RERUNMAKE", label);
        made.Close();
    }
    MakeOneRowTable(u"MEMORY", u"memory");
    std::unique_ptr<TABSSession> session;
    const auto declare = [&session](StringView name, const String& file) {
        auto* db = new TABSDatabase(session.get()); // owned by the session
        db->SetDatabaseName(name);
        db->SetDatabaseFileName(file);
        return db;
    };
    // The session with LOOKUP and OTHER declared and MEMORY in use already (so that nothing joins its
    // list when a query switches database).
    const auto makeSession = [&] {
        session = std::make_unique<TABSSession>();
        session->SetSessionName(u"Lookup");
        ExecIn(u"MEMORY", u"update T set A = 20", u"Lookup");
        declare(u"OTHER", large);
        return declare(u"LOOKUP", small);
    };
    TABSDatabase* first = makeSession();
    TABSQuery live, copied;
    TABSTable table;
    for (TABSQuery* q : {&live, &copied}) {
        q->SetSessionName(u"Lookup");
        q->SetRequestLive(q == &live);
        q->SetSQLText(u"select * from T where ID = :id");
    }
    table.SetSessionName(u"Lookup");
    table.SetTableName(u"T");
    const auto useDatabase = [&](StringView database) {
        for (TABSQuery* q : {&live, &copied}) {
            q->UnPrepare();
            q->SetDatabaseName(database);
            q->Prepare();
            q->ParamByName(u"id")->Value = Variant(int32_t{2});
        }
        table.SetDatabaseName(database);
    };
    // The fresh query runs last: its own lookup must not be what puts the others right.
    const auto check = [&](const char* step, const char* label) {
        SCOPED_TRACE(step);
        std::vector<std::string> runs;
        for (int run = 0; run < 2; ++run) {
            table.Open();
            runs.push_back(Utf16ToUtf8(table.FieldByName(u"S")->AsString()));
            table.Close();
            runs.push_back(OpenReadAndClose(live));
            runs.push_back(OpenReadAndClose(copied));
        }
        TABSQuery fresh;
        fresh.SetSessionName(u"Lookup");
        fresh.SetDatabaseName(live.DatabaseName());
        fresh.SetSQLText(u"select * from T where ID = 2");
        const std::string expected = OpenReadAndClose(fresh);
        ASSERT_EQ(expected, std::string("ID|A|S\n2|20|") + label);
        EXPECT_EQ(runs, std::vector<std::string>({label, expected, expected, label, expected, expected}));
    };
    useDatabase(u"LOOKUP");
    check("declared", "small");
    first->Close();
    first->SetDatabaseName(u"LOOKUPOLD");
    TABSDatabase* second = declare(u"LOOKUP", large);
    check("renamed, and another declared under the name", "large");
    delete second;
    first->SetDatabaseName(u"LOOKUP");
    check("that one freed, and the first named back", "small");
    first->Close();
    first->SetDatabaseFileName(large);
    check("the component pointed at another file", "large");
    for (TABSQuery* q : {&live, &copied}) q->UnPrepare();
    makeSession();
    useDatabase(u"LOOKUP");
    check("the session freed and made anew", "small");
    useDatabase(u"MEMORY");
    check("the query's database name switched", "memory");
    useDatabase(u"OTHER");
    check("switched to another file's", "large");
    useDatabase(u"LOOKUP");
    check("and back", "small");
    for (TABSQuery* q : {&live, &copied}) q->UnPrepare();
    ExecIn(u"MEMORY", u"drop table T");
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
// Lookups by a key alone, run one after another with nothing between them that changes the table's
// definitions (no order or DISTINCT making a temporary index): each run after the first may take up
// the key condition the run before kept, with its new value, across values of every kind and changes
// of the indexes and rows under it.
const std::vector<const char16_t*> kKeyLookups = {
    u"select * from T where ID = :id",
    u"select ID, A from T where S = :s",
    u"select S, ID from T where :id = ID",
};

const std::vector<Step> kKeyLookupSteps = {
    {"as made", {u"create unique index US on T (S)"}, Ints(2, 20, 0, 0, u"two")},
    {"other keys", {}, Ints(3, 0, 0, 0, u"three")},
    {"keys not there", {}, Ints(7, 0, 0, 0, u"seven")},
    {"rows inserted", {u"insert into T values (7, 70, 'seven'), (9, 90, 'abcdefghij')"}, Ints(7, 0, 0, 0, u"seven")},
    {"a fraction", {}, {Variant(2.5), Variant(), Variant(), Variant(), Variant(String(u"two"))}},
    {"a whole fraction", {}, {Variant(3.0), Variant(), Variant(), Variant(), Variant(String(u"three"))}},
    // 2^32 + 2: cut to the 32-bit column it would find row 2; cut to 10 characters the text row 9.
    {"a number beyond the column and a text longer than it",
     {},
     {Variant(int64_t(4294967298)), Variant(), Variant(), Variant(), Variant(String(u"abcdefghijk"))}},
    {"the longest text the column holds", {}, Ints(9, 0, 0, 0, u"abcdefghij")},
    {"a text for a number", {}, {Variant(String(u"3")), Variant(), Variant(), Variant(), Variant(String(u"three"))}},
    {"NULL values", {}, {Variant(), Variant(), Variant(), Variant(), Variant()}},
    {"integers again", {}, Ints(2, 0, 0, 0, u"two")},
    {"the keys deleted", {u"delete from T where ID = 2"}, Ints(2, 0, 0, 0, u"two")},
    {"and inserted again", {u"insert into T values (2, 21, 'two')"}, Ints(2, 0, 0, 0, u"two")},
    {"the unique text index dropped", {u"drop index T.US"}, Ints(3, 0, 0, 0, u"three")},
    {"made again as a plain one with duplicates",
     {u"create index US on T (S)", u"insert into T values (11, 110, 'three')"},
     Ints(3, 0, 0, 0, u"three")},
    {"made unique again",
     {u"delete from T where ID = 11", u"drop index T.US", u"create unique index US on T (S)"},
     Ints(9, 0, 0, 0, u"abcdefghij")},
    {"the table made anew with a text key",
     {u"drop table T", u"create table T (ID varchar(4), A integer, S varchar(4), primary key (ID))",
      u"create unique index US on T (S)", u"insert into T values ('2', 20, 'two'), ('3', 30, 'abcd')"},
     {Variant(String(u"3")), Variant(), Variant(), Variant(), Variant(String(u"abcd"))}},
    {"a number for the text key and a longer text", {}, Ints(2, 0, 0, 0, u"abcde")},
};

TEST(ABSPreparedSelectRerun, KeyLookupsOneAfterAnotherInTheInMemoryDatabase) {
    MakeMemoryTable();
    RunSteps(u"MEMORY", kKeyLookupSteps, [](StringView sql) { ExecIn(u"MEMORY", sql); }, kKeyLookups);
    ExecIn(u"MEMORY", u"drop table T");
}

TEST(ABSPreparedSelectRerun, KeyLookupsOneAfterAnotherInAFileDatabase) {
    TempDir dir;
    TABSDatabase db;
    db.SetDatabaseName(u"KEYFILE");
    db.SetDatabaseFileName(dir.File("keys.qbk"));
    db.CreateDatabase();
    db.Open();
    for (const char16_t* sql : kMakeTable) ExecIn(u"KEYFILE", sql);
    RunSteps(u"KEYFILE", kKeyLookupSteps, [](StringView sql) { ExecIn(u"KEYFILE", sql); }, kKeyLookups);
    db.Close();
}

TEST(ABSPreparedSelectRerun, KeyLookupsOneAfterAnotherWhileAnotherSessionWrites) {
    TempDir dir;
    SharedFileConnections connections(dir.File("keys.qbk"));
    for (const char16_t* sql : kMakeTable) SharedFileConnections::Other(sql);
    RunSteps(u"First", kKeyLookupSteps, [](StringView sql) { SharedFileConnections::Other(sql); }, kKeyLookups);
}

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
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenReadAndClose(*q), "ID|A|S\n2|20|two");
        EXPECT_EQ(inOtherThread({u"drop table T", u"create table T (ID integer, Z varchar(5))",
                                 u"insert into T values (2, 'zz'), (3, 'yy')"}),
                  "");
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenReadAndClose(*q), "ID|Z\n2|zz");
        EXPECT_EQ(inOtherThread({u"alter table T rename Z to W", u"update T set W = 'ww' where ID = 2"}), "");
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenReadAndClose(*q), "ID|W\n2|ww");
        EXPECT_EQ(inOtherThread({u"drop table T"}), "");
        for (const std::unique_ptr<TABSQuery>& q : prepared) EXPECT_EQ(OpenReadAndClose(*q).substr(0, 6), "error ");
        prepared.clear();
        if (inFile) db.Close();
    }
}

// An equality on a unique index holds one row only when it covers every column of the index: on the
// first column of a two-column unique index it holds every row of that value (written by hand from
// the rows below: B runs 1 to A for A = 1 to 40, enough rows for the index to be worth its range),
// live and copied, run after run.
TEST(ABSPreparedSelectRerun, AnEqualityOnPartOfAUniqueKeyFindsEveryRowOfIt) {
    {
        TABSTable t;
        t.SetDatabaseName(u"MEMORY");
        t.SetTableName(u"U");
        if (t.Exists()) t.DeleteTable();
    }
    ExecIn(u"MEMORY", u"create table U (A integer, B integer)");
    ExecIn(u"MEMORY", u"create unique index UAB on U (A, B)");
    for (int32_t a = 1; a <= 40; ++a) {
        String values;
        for (int32_t b = 1; b <= a; ++b)
            values += (b > 1 ? u", (" : u"(") + IntToStr(a) + u", " + IntToStr(b) + u")";
        ExecIn(u"MEMORY", String(u"insert into U values ") + values);
    }
    const std::pair<int32_t, const char*> cases[] = {
        {3, "B\n1\n2\n3"}, {1, "B\n1"}, {41, "B"}, {2, "B\n1\n2"}, {3, "B\n1\n2\n3"}};
    for (const bool live : {false, true}) {
        TABSQuery q;
        q.SetDatabaseName(u"MEMORY");
        q.SetRequestLive(live);
        q.SetSQLText(u"select B from U where A = :a");
        q.Prepare();
        for (const auto& [a, expected] : cases) {
            q.ParamByName(u"a")->Value = Variant(a);
            EXPECT_EQ(OpenReadAndClose(q), expected) << a << (live ? " live" : " copied");
        }
    }
    ExecIn(u"MEMORY", u"drop table U");
}

// A unique key over a tree of several levels: each value finds its own row, the first and last keys
// and every key at a leaf's edge included (V = 3 * ID + 1 by the rows' making), and a key that is not
// there finds none, live and copied, run after run.
TEST(ABSPreparedSelectRerun, AUniqueKeyLookupFindsItsOwnRowAcrossTheTree) {
    constexpr int32_t kRows = 6000;
    ExecIn(u"MEMORY", u"create table K (ID integer, V integer)");
    ExecIn(u"MEMORY", u"create unique index KID on K (ID)");
    String insert = u"insert into K values ";
    for (int32_t id = 1; id <= kRows; ++id) {
        if (id > 1) insert += u", ";
        insert += Utf8ToUtf16("(" + std::to_string(id) + ", " + std::to_string(3 * id + 1) + ")");
    }
    ExecIn(u"MEMORY", insert);
    for (const bool live : {false, true}) {
        TABSQuery q;
        q.SetDatabaseName(u"MEMORY");
        q.SetRequestLive(live);
        q.SetSQLText(u"select V from K where ID = :id");
        q.Prepare();
        for (int32_t id : {1, kRows, 0, kRows + 1}) {
            q.ParamByName(u"id")->Value = Variant(id);
            const std::string expected = id >= 1 && id <= kRows ? "V\n" + std::to_string(3 * id + 1) : "V";
            EXPECT_EQ(OpenReadAndClose(q), expected) << id << (live ? " live" : " copied");
        }
        for (int32_t id = 2; id < kRows; id += 7) {
            q.ParamByName(u"id")->Value = Variant(id);
            ASSERT_EQ(OpenReadAndClose(q), "V\n" + std::to_string(3 * id + 1)) << id << (live ? " live" : " copied");
        }
    }
    ExecIn(u"MEMORY", u"drop table K");
}

} // namespace ABSPreparedSelectRerunTest
} // namespace brimlow
