// Fuzz target: the first byte chooses the options, the rest is UTF-8 text.
//   bit 0: ":" and "?" are parameters (a list of three is given), else ordinary characters;
//   bit 1: each command is read as a value expression, else as a condition;
//   bit 2: comparisons are case-insensitive; bit 3: partial keys;
//   bit 4: the tree is evaluated (fields are unbound, so most evaluations refuse; constants compute);
//   bit 5: each command is also read as a statement (SELECT and its clauses; nothing is run, no
//          database is named, so subqueries refuse);
//   bit 6: the whole text is also run by a query component against three small related tables of
//          the memory database, made afresh for the input: G(grp, name, lim), I(id, grp, price,
//          label), T(id, item, tag). A text that names those tables more than six times in all, or
//          that has more than 200 tokens, is not run (the work of a statement grows with the rows
//          of its tables to the power of how often it names them). A table K an input makes is
//          dropped before the next one runs.
//   bit 7 (with bit 6): the query asks for a live result, and its rows are also walked backwards.
// For every command the lexer cut, the grammar reads from each token position. A tree that was read
// must copy to a tree listed the same way (anything else aborts: a finding). Exceptions are the
// parser's normal way to refuse input; crashes, sanitizer reports, hangs and huge allocations are
// findings.
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSExpressions.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSQLProcessor.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/String.h"

namespace {

using namespace brimlow;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "finding: %s\n", what);
        std::abort();
    }
}

void ParseFrom(TABSLexer& lexer, int32_t tokenNo, uint8_t options) {
    TABSExpression e;
    e.FCaseInsensitive = (options & 4) != 0;
    e.FPartialKey = (options & 8) != 0;
    lexer.SetCurrentTokenNo(tokenNo);
    try {
        if (options & 2)
            e.ParseForValueExpression(lexer);
        else
            e.ParseForBooleanExpression(lexer);
    } catch (const std::exception&) {
        return;
    }
    if (e.Root()) Check(e.Root()->Clone()->Describe() == e.Describe(), "a copy of the tree lists differently");
    if (options & 16) {
        try {
            (void)e.GetValue(true);
        } catch (const std::exception&) {
        }
    }
}

void ParseStatement(TABSLexer& lexer) {
    lexer.SetCurrentTokenNo(0);
    TABSSQLUnion statement(lexer, nullptr);
    try {
        statement.Parse();
    } catch (const std::exception&) {
    }
}

void ExecQuietly(StringView sql) {
    TABSQuery q;
    q.SetDatabaseName(u"MEMORY");
    q.SetParamCheck(false);
    q.SetSQLText(sql);
    try {
        q.ExecSQL();
    } catch (const std::exception&) {
    }
}

// Whether running the text is bounded: few tokens, few references to the tables.
bool RunnableText(const String& text) {
    try {
        TABSLexer lexer(text, nullptr, true);
        int32_t tokens = 0, tables = 0;
        while (lexer.GetNextCommand()) {
            const TSQLCommand& command = lexer.Command(lexer.CurrentCommandNo());
            tokens += command.NumTokens();
            for (const TToken& t : command.AllTokens())
                for (const char16_t* name : {u"G", u"I", u"T"})
                    if (AsciiCompareText(t.Text, name) == 0) ++tables;
        }
        return tokens <= 200 && tables <= 6;
    } catch (const std::exception&) {
        return false;
    }
}

void RunText(const String& text, bool live) {
    if (!RunnableText(text)) return;
    static const bool started = [] {
        ABSEngineStartup();
        return true;
    }();
    (void)started;
    // Made after the engine's own objects, so it goes before them at exit.
    static TABSDatabase db;
    if (!db.Connected()) {
        db.SetDatabaseName(u"MEMORY");
        db.Open();
    }
    // K is the table the seeds make of their own.
    for (const char16_t* table : {u"G", u"I", u"T", u"K"}) ExecQuietly(u"DROP TABLE " + String(table));
    ExecQuietly(u"CREATE TABLE G (grp INTEGER, name VARCHAR(10), lim INTEGER, m MEMO)");
    ExecQuietly(u"CREATE TABLE I (id AUTOINC, grp INTEGER, price INTEGER, label VARCHAR(10))");
    ExecQuietly(u"CREATE TABLE T (id INTEGER, item INTEGER, tag VARCHAR(10))");
    ExecQuietly(u"INSERT INTO G VALUES (1, 'red', 15, 'soup'), (2, 'green', NULL, NULL), (3, NULL, 7, 'Salad')");
    ExecQuietly(u"INSERT INTO I (grp, price, label) VALUES (1, 10, 'a'), (1, NULL, 'b'), (2, 5, 'red')");
    ExecQuietly(u"INSERT INTO T VALUES (1, 1, 'red'), (2, 3, NULL), (3, 9, 'x')");
    TABSQuery q;
    q.SetDatabaseName(u"MEMORY");
    q.SetParamCheck(false);
    q.SetRequestLive(live);
    try {
        q.SetSQLText(text);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            for (int32_t i = 0; i < q.FieldCount(); ++i) (void)q.Fields()[i]->AsString();
        if (live)
            for (q.Last(); !q.BOF(); q.Prior())
                for (int32_t i = 0; i < q.FieldCount(); ++i) (void)q.Fields()[i]->AsString();
        q.Close();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    const uint8_t options = data[0];
    const String text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    TABSSQLParams params;
    TABSSQLParam& p1 = params.AddCreated();
    p1.Name = u"P1";
    p1.SetAsInteger(7);
    TABSSQLParam& p2 = params.AddCreated();
    p2.Name = u"name";
    p2.SetAsWideString(u"Щи");
    TABSSQLParam& p3 = params.AddCreated();
    p3.Name = u"empty";
    p3.Clear(TABSBaseFieldType::bftVarchar);
    try {
        TABSLexer lexer(text, (options & 1) ? &params : nullptr, (options & 1) == 0);
        while (lexer.GetNextCommand()) {
            const int32_t tokens = lexer.Command(lexer.CurrentCommandNo()).NumTokens();
            if (options & 32) ParseStatement(lexer);
            // Every start position for short commands; the first few for long ones.
            for (int32_t t = 0; t < tokens && t < 24; ++t) ParseFrom(lexer, t, options);
        }
    } catch (const std::exception&) {
    }
    if (options & 64) RunText(text, (options & 128) != 0);
    return 0;
}

namespace brimlow::fuzz {

std::vector<std::string> SeedInputs() {
    const char* texts[] = {
        "select ID, ParentID, ItemType, Mark, Name from Recipes order by Level,SortCode",
        "a = 1 AND b = 2 OR NOT c IS NULL",
        "Name LIKE 'Sa%' AND x IN (1 2, 3) AND y NOT BETWEEN 1 AND 5",
        "((('a'))) || UPPER(TRIM(Name)) + SUBSTRING(x FROM 2 FOR 3)",
        "ABS(-x) + POWER(2, 10) * SQRT(4) / (a - b + c)",
        "x = :P1 OR y = ? OR z = :[name] OR w = :empty",
        "d = DATE '2024-02-01' AND t = TIME '12:00:00' AND s = TIMESTAMP '2024-02-01 12:00:00'",
        "x IS NOT FALSE; [Level] = 1; Recipes.Level <> 2 -- comment\n/* block */ a",
        "POSITION('a' IN Name) > LENGTH('abc') AND ROWNUM < 5",
        "1e+5 + .5 - 3.14 * 2147483647 + 'it''s' + \"q\" + `back\\`quote`",
        "select distinct top 5, 2 ID, Name as N, Mark * 2 M2 from Recipes r where [Level] > 1 and N like 'a%' "
        "group by ID, r.Name having count(*) > 1 order by 2 desc, Name",
        "select all r.*, ID ID, ID from \"book.qbk\".[Recipes] r password 'secret' order by 1",
        "select count distinct (Mark), sum(ID), avg(ID), min(Name), max(Name) from :P1 group by Mark",
        "select case when a > 1 then 'x' else coalesce(b, 'y') end, cast(ID as varchar(10)) from t where "
        "ID in (select ID from u) and exists (select * from v)",
    };
    // Statements over the tables of the run mode: correlated subqueries, grouping by computed values.
    const char* runTexts[] = {
        "select g.grp, (select count(*) from I i where i.grp = g.grp) from G g",
        "select name from G g where exists (select * from I where price < lim and I.grp = g.grp)",
        "select i.id from I i where i.price > all (select price from I j where j.grp = i.grp and j.id <> i.id)",
        "select g.name from G g where g.lim in (select price from I i where i.grp = g.grp union select id from T t "
        "where t.item = g.grp)",
        "select g.grp, i.id, (select max(tag) from T t where t.item = i.id and t.tag <> g.name) from G g join I i on "
        "i.grp = g.grp and i.price = (select max(price) from I k where k.grp = g.grp)",
        "select grp, count(*), (select name from G g where g.grp = I.grp) from I group by grp having count(*) >= "
        "(select count(*) from T t where t.item <= I.grp)",
        "update G set lim = (select sum(price) from I i where i.grp = G.grp) where not exists (select * from T t "
        "where t.item = G.grp); select * from G",
        "delete from I where exists (select * from T t where t.item = I.id and t.tag = I.label); select * from I",
        "select grp * 10 as g10, count(*), sum(price) from I group by g10 having sum(price) > 1",
        "select case when price > 8 then 'high' else 'low' end as band, min(label) from I group by band order by 1",
        "select grp from I group by grp * 2",
        "select upper(m), m || '!' from G where m like 'S%' or m is null",
        "select lastautoinc(I, id), (select count(*) from T where T.item = lastautoinc(I, id)) from G",
        // Joins whose pairs come from a WHERE (numbers, texts), merged joins over texts and a memo, and
        // qualifiers that name no table (few names of the tables, so that these run).
        "select name, id, tag from G, I, T where I.grp = G.grp and tag = name and price > 1",
        "select name, id from G left join T on tag = name where lim is not null order by 1",
        "select tag, label from T full join I on label = tag; select name, tag from G join T on name = tag and m like 'S%'",
        "select grp from G, I where name = zz.label; select grp from G where c.v = 1",
        // Set operations by sort and merge, quantified comparisons, prefix patterns with "_".
        "select name from G intersect select tag from T; select grp, name from G except all select item, tag from T",
        "select label from I where label like 'r_%' or label like '_e%d'; select tag from T where "
        "tag > all (select null from G) or tag < some (select name from G where grp > 5)",
        // Grouping by an alias that is a column's name; dates and times as texts; out-of-range values.
        "select price / 10 as price, count(*) from I group by price; select tostring(current_time, 'HH24:NN') as s, "
        "tostring(todate('05', 'YY'), 'YYYY-MM-DD') as d from G",
        "select current_date + 3000000 from G; select date '9999-12-31' + 1 from G; select round(1e300), 1e400 from G",
        // Rows before a failing one stay; ALTER takes one alteration.
        "create table K (n integer, primary key (n)); insert into K values (1), (2), (1), (3); select * from K; "
        "alter table K add (z integer), drop n; drop table K",
    };
    // Long IN lists (searched in sorted order once they have served a row): texts in other case,
    // NULL items and values, numbers mixed with texts, dates against timestamps, duplicates.
    // count items, each the prefix, its number and the suffix, each with a comma after it.
    const auto items = [](const char* prefix, const char* suffix, int count) {
        std::string list;
        for (int i = 0; i < count; ++i) list += prefix + std::to_string(i) + suffix + ", ";
        return list;
    };
    const std::string longLists[] = {
        "select label from I where label in (" + items("'w", "'", 36) + "'RED', NULL, 'b', 'b') or grp not in (" +
            items("", "", 40) + "'1', 2.0)",
        "select name, grp from G where name not in (" + items("'n", "'", 40) + "'Green') and lim in (" +
            items("", ".5", 36) + "15, '7', null)",
        "select id from T where tag in (" + items("", "", 36) + "'X', 'red') or item not in (" + items("'", "'", 36) +
            "'1')",
        "select id from T where current_date not in (" + items("date '2001-01-1", "'", 9) +
            items("date '2001-02-1", "'", 9) + items("timestamp '2001-03-1", " 00:00:00'", 9) +
            items("date '2001-04-1", "'", 9) + "timestamp '2001-01-01 00:00:00')",
    };
    // Comparisons of columns with values of other types, with and without indexes, after a live
    // ORDER BY that leaves a temporary index (option 192: live), and prepared-like repeats.
    const char* mixedTypes[] = {
        "create index GX on G (grp); create index GL on G (lim); select name from G where grp >= '10' or grp = '01'; "
        "select name from G where grp = 'abc' or lim > '9.5' or lim < 2.5; select grp from G where name >= 2",
        "select grp from G order by lim; select grp from G where lim < '10' and grp > 0; select grp from G where lim "
        "between '1' and 9.5",
        "create table K (n integer, a logical, f float, d date, s varchar(9), primary key (n)); insert into K values "
        "(1, true, 9.5, date '2020-01-06', '10'), (2, false, 10.5, date '2021-01-01', '9'), (3, null, 100, null, 'abc'); "
        "create index KA on K (a); create index KF on K (f); create index KD on K (d); create index KS on K (s); "
        "select n from K where a < 18 and n > 0; select n from K where f > '9.5' or f = '100'; select n from K where "
        "d >= '2020-01-06' or d < 40000; select n from K where s >= 9 or s = 10.0; select n from K where n >= '10' or "
        "n = '07' or n = 2.0 or n < 4294967298; drop table K",
    };
    // Functions of text nested 30 deep in their first argument (each level read and evaluated once).
    const auto nest = [](const char* open, const char* inner, const char* close) {
        std::string text;
        for (int i = 0; i < 30; ++i) text += open;
        text += inner;
        for (int i = 0; i < 30; ++i) text += close;
        return text;
    };
    const std::string deep[] = {
        nest("UPPER(", "name", ")"),
        nest("TRIM(", "name", ")"),
        nest("SUBSTRING(", "name", " FROM 1)"),
        nest("(", "name", " || 'x')"),
        nest("COALESCE(", "lim", ", 1)"),
        nest("COALESCE(", "name", ", 'x') || '!'"),
    };
    std::vector<std::string> out;
    for (uint8_t options : {64, 192})
        for (const char* t : mixedTypes) out.push_back(std::string(1, static_cast<char>(options)) + t);
    for (const std::string& t : deep) {
        for (uint8_t options : {0, 2, 18, 34}) out.push_back(std::string(1, static_cast<char>(options)) + t);
        out.push_back(std::string(1, static_cast<char>(64)) + "select " + t + " from G");
    }
    for (uint8_t options : {64, 96})
        for (const std::string& t : longLists) out.push_back(std::string(1, static_cast<char>(options)) + t);
    for (uint8_t options : {0, 16, 17, 34}) out.push_back(std::string(1, static_cast<char>(options)) + longLists[0]);
    for (uint8_t options : {0, 1, 2, 3, 7, 11, 17, 18, 19, 32, 33, 34}) {
        for (const char* t : texts) out.push_back(std::string(1, static_cast<char>(options)) + t);
    }
    for (uint8_t options : {64, 96, 98})
        for (const char* t : runTexts) out.push_back(std::string(1, static_cast<char>(options)) + t);
    // Escapes, names that are no function, results no type holds; long flat runs and deep nesting
    // (the last one past the nesting limit).
    std::vector<std::string> more = {
        "Name LIKE '50%%' ESCAPE '%' OR Name LIKE 'a!_b' ESCAPE '!' OR Name LIKE 'x\\' ESCAPE '\\'",
        "frob(x) = 1 OR NULLIF(a, b) = 2 OR d = DATE '2024-02-30'",
        "2147483646 + 1 + 1 - 0 - 2147483646 * 65536 / 0 + LOG(0) + SQRT(-1) + CEIL(1e12)",
    };
    std::string ors = "x = 0", nested = "1", product = "x";
    for (int i = 1; i < 2000; ++i) ors += " OR x = " + std::to_string(i);
    for (int i = 0; i < 300; ++i) nested = "CASE WHEN x > " + std::to_string(i) + " THEN " + nested + " ELSE 0 END";
    for (int i = 0; i < 1200; ++i) product += " * 2";
    for (const std::string& t : {ors, nested, product}) more.push_back(t);
    for (uint8_t options : {0, 2, 18, 34})
        for (const std::string& t : more) out.push_back(std::string(1, static_cast<char>(options)) + t);
    return out;
}

} // namespace brimlow::fuzz
