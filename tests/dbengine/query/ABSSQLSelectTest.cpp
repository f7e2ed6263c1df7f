// SELECT through the query component over a small table: projection, aliases, WHERE, DISTINCT,
// ORDER BY (names, numbers, directions), TOP with a first row, live and copied results, parameters,
// and the errors of the dispatcher, the parser and the operators. Expected rows are written by hand
// from the table below.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "platform/core/Files.h"
#include "QueryRows.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_select_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// T: ID (autoincrement 1..6), A, S, F.
struct Row {
    int32_t a;
    const char16_t* s; // nullptr: NULL
    double f;
};
const Row kRows[] = {
    {3, u"pear", 1.5}, {1, u"fig", 2.25}, {4, u"pear", -1}, {1, u"apple", 0}, {5, nullptr, 10}, {2, u"fig", 3},
};

class ABSSQLSelect : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"SQLDB");
        db->SetDatabaseFileName(dir.File("sql.qbk"));
        db->SetPageSize(4096);
        db->CreateDatabase();
        db->Open();
        TABSTable t;
        t.SetDatabaseName(u"SQLDB");
        t.SetTableName(u"T");
        t.AdvFieldDefs().Add(u"ID", A::aftAutoInc);
        t.AdvFieldDefs().Add(u"A", A::aftInteger);
        t.AdvFieldDefs().Add(u"S", A::aftString, 20);
        t.AdvFieldDefs().Add(u"F", A::aftDouble);
        t.IndexDefs().Add(u"idxID", u"ID", TIndexOptions{TIndexOption::ixPrimary, TIndexOption::ixUnique});
        t.CreateTable();
        t.Open();
        for (const Row& r : kRows) {
            t.Append();
            t.FieldByName(u"A")->SetAsInteger(r.a);
            if (r.s) t.FieldByName(u"S")->SetAsString(r.s);
            t.FieldByName(u"F")->SetAsFloat(r.f);
            t.Post();
        }
    }
    void TearDown() override {
        query.reset();
        db->Close();
        db.reset();
    }
    TABSQuery& Query(StringView sql, bool live = false) {
        query = std::make_unique<TABSQuery>();
        query->SetDatabaseName(u"SQLDB");
        query->SetRequestLive(live);
        query->SetSQLText(sql);
        return *query;
    }
    // Header line, then one line per row: values joined by "|", NULL as "-".
    std::string Run(StringView sql, bool live = false) {
        TABSQuery& q = Query(sql, live);
        q.Open();
        return NamesAndRowLines(q);
    }

    // Each case's rows, for a copied result and, with live, for a live one too.
    struct Case {
        const char* rule;
        const char16_t* sql;
        const char* rows;
    };
    template <size_t N>
    void ExpectRows(const Case (&cases)[N], std::initializer_list<bool> modes) {
        for (const Case& c : cases)
            for (bool live : modes) {
                SCOPED_TRACE(std::string(c.rule) + (live ? " (live)" : " (copy)"));
                try {
                    EXPECT_EQ(Run(c.sql, live), c.rows);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
                }
            }
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    std::unique_ptr<TABSQuery> query;
};

TEST_F(ABSSQLSelect, RowsOfEachClause) {
    const Case cases[] = {
        {"* gives every column in table order", u"select * from T where ID <= 2",
         "ID|A|S|F\n1|3|pear|1.5\n2|1|fig|2.25"},
        {"alias names the column; WHERE on it", u"select A as X from T where X > 3 order by X desc", "X\n5\n4"},
        {"ORDER BY two columns, one descending", u"select S, A from T where S is not null order by S, A desc",
         "S|A\napple|1\nfig|2\nfig|1\npear|4\npear|3"},
        {"ORDER BY a column number", u"select S, ID from T where ID < 5 order by 2 desc",
         "S|ID\napple|4\npear|3\nfig|2\npear|1"},
        {"ORDER BY n over * takes the table's n-th column", u"select * from T where ID > 3 order by 3",
         "ID|A|S|F\n5|5|-|10\n4|1|apple|0\n6|2|fig|3"},
        {"ORDER BY a column that is not selected", u"select S from T where ID in (1, 2, 3) order by F desc",
         "S\nfig\npear\npear"},
        {"DISTINCT keeps one of equal rows", u"select distinct S from T where S is not null order by S",
         "S\napple\nfig\npear"},
        {"DISTINCT over a condition", u"select distinct A from T where A < 3 or S is null order by A",
         "A\n1\n2\n5"},
        {"DISTINCT counts NULL as one value", u"select distinct S from T where A > 2 order by S", "S\n-\npear"},
        {"TOP n of the ordered rows", u"select top 2 A from T order by A desc", "A\n5\n4"},
        {"TOP n, m starts at row m", u"select top 2, 3 ID from T order by ID", "ID\n3\n4"},
        {"TOP n, m past the end", u"select top 5, 6 ID from T order by ID", "ID\n6"},
        {"TOP 0 gives no rows", u"select top 0 ID from T", "ID"},
        {"TOP counts rows after the condition", u"select top 2 ID from T where A = 1 or A = 2 order by ID", "ID\n2\n4"},
        {"a repeated column gets a numbered name", u"select A, A, A as Z from T where ID = 1", "A|A_1|Z\n3|3|3"},
        {"expressions are computed per row", u"select ID * 10 + A as V, S || '!' as E from T where ID = 3",
         "V|E\n34|pear!"},
        {"LIKE prefix and BETWEEN", u"select ID from T where S like 'p%' and A between 3 and 4 order by ID",
         "ID\n1\n3"},
        {"a \"_\" in a prefix pattern is compared as itself", u"select ID from T where S like '_i%' order by ID", "ID"},
        {"elsewhere it matches any character", u"select ID from T where S like '_i%g' order by ID", "ID\n2\n6"},
        {"a qualified column of the table", u"select T.S from T where T.ID = 6", "S\nfig"},
        {"T.* selects every column", u"select T.* from T where ID = 4", "ID|A|S|F\n4|1|apple|0"},
    };
    ExpectRows(cases, {false, true});
}

// A number (or another non-text operand) in a concatenation joins as its text, and the column the
// concatenation makes is declared wide enough for that text: an integer takes 11 characters ("-2147483648").
TEST_F(ABSSQLSelect, ConcatenationOfTextAndNumbers) {
    const Case cases[] = {
        {"a text constant and an integer constant", u"select 'a' || 1 as c from T where ID = 1", "c\na1"},
        {"a number first", u"select ID || S as c from T where ID = 3", "c\n3pear"},
        {"integers of every digit", u"select 'n' || A || 2147483647 || (0 - 2147483647) as c from T where ID = 1",
         "c\nn32147483647-2147483647"},
        {"a float column", u"select S || F as c from T where ID = 2", "c\nfig2.25"},
        {"plus with a text is a concatenation", u"select 'x' + A as c from T where ID = 5", "c\nx5"},
    };
    ExpectRows(cases, {false, true});
    Query(u"select 'a' || 1 as c, S || A as d from T").Open();
    EXPECT_EQ(query->Fields()[0]->Size(), 1 + 11);
    // A string column counts its record slot, the terminator included.
    EXPECT_EQ(query->Fields()[1]->Size(), (20 + 1) + 11);
}

// The dialect's own rules where SQL engines differ (tools/brimlow-sql/README.md lists them with the
// rows another engine gives).
TEST_F(ABSSQLSelect, DialectRules) {
    const Case cases[] = {
        {"'' is NULL", u"select ID from T where '' is null and ID < 3", "ID\n1\n2"},
        {"a comparison with NULL is false, never NULL", u"select ID from T where not (S = null) and ID < 3",
         "ID\n1\n2"},
        {"so is an OR of them, also over one column", u"select ID from (select ID, case when S is null then null else A end as N from T) d "
         u"where not (N = 1 or N = 4 or N = 7) order by ID", "ID\n1\n5\n6"},
        {"an IN list of NULL is NULL", u"select ID from (select ID, case when S is null then null else A end as N from T) d "
         u"where not (N in (1, 4, 7)) order by ID", "ID\n1\n6"},
        {"IN ignores case", u"select ID from T where S in ('PEAR', 'Fig') order by ID", "ID\n1\n2\n3\n6"},
        {"BETWEEN ignores case", u"select ID from T where S between 'A' and 'G' order by ID", "ID\n2\n4\n6"},
        {"a number against text compares as text", u"select ID from T where A < '10' order by ID", "ID\n2\n4"},
        {"text order is the collation's", u"select ID from T where 'B' > 'a' and ID = 1", "ID\n1"},
        {"TOP n, m starts at row m", u"select top 1, 2 ID from T order by ID", "ID\n2"},
        {"ROUND halves to even and takes negative digits", u"select round(2.5) as a, round(1250, -2) as b from T where ID = 1",
         "a|b\n2|1200"},
        {"LOG is the natural logarithm", u"select round(log(100), 3) as x from T where ID = 1", "x\n4.605"},
        {"MIN and MAX ignore case", u"select min(case when A = 1 then 'a' else 'B' end) as m from T", "m\na"},
        {"a simple CASE ignores case", u"select case S when 'PEAR' then 1 else 0 end as c from T where ID = 1", "c\n1"},
        {"IN a subquery is case-sensitive", u"select ID from T where S in (select upper(S) from T where S is not null)", "ID"},
        {"IN a subquery finds NULL", u"select ID from T where S in (select S from T where ID = 5)", "ID\n5"},
        {"a prefix pattern compares its \"_\" as itself", u"select ID from T where S like 'f_%' order by ID", "ID"},
        {"every value is above NULL in ALL", u"select ID from T where A > all (select null from T where ID = 1) order by ID",
         "ID\n1\n2\n3\n4\n5\n6"},
        {"ALL over no rows is false", u"select ID from T where A > all (select A from T where ID > 10)", "ID"},
    };
    ExpectRows(cases, {false});
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select ID from T where A = (select A from T where ID > 10)"); }), 20249)
        << "a scalar subquery compared directly must give one row";
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select extract(year from date '2001-01-01' + 1) from T"); }), 20282)
        << "EXTRACT takes a primary";
    EXPECT_EQ(ErrorTextOf([&] { Run(u"select date '2001-01-01' + 1 as d from T where ID = 1"); }),
              u"Invalid date value of DATE '2001-01-01' + 1 in function '+' - Native error: 20396")
        << "\"+\" after a DATE literal joins texts, which make no date";
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select A * 1000000000 as x from T where ID = 1"); }), 20390)
        << "integer arithmetic keeps its type and does not wrap";
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select sum(distinct A) from T"); }), 30102) << "DISTINCT stands before \"(\"";
    EXPECT_NE(NativeErrorOf([&] { Run(u"select ID from T where A != 1"); }), 0) << "\"!=\" is no operator";
    const std::string unnamed = Run(u"select A + 1 from T where ID = 1");
    EXPECT_EQ(unnamed.substr(0, 5), "Expr{") << "an unnamed expression column is Expr and a GUID";
}

TEST_F(ABSSQLSelect, AggregatesAndGroups) {
    const Case cases[] = {
        {"COUNT(*) counts the rows", u"select count(*) as n from T", "n\n6"},
        {"COUNT(*) twice", u"select count(*) as a, count(*) as b from T", "a|b\n6|6"},
        {"COUNT(*) of no rows is 0, SUM NULL", u"select count(*) as n, sum(A) as s from T where A > 100", "n|s\n0|-"},
        {"one row per group in grouping order, NULLs one group first", u"select S, count(*) as n from T group by S",
         "S|n\n-|1\napple|1\nfig|2\npear|2"},
        {"grouping by a select-list alias", u"select S as X, count(S) as n from T group by X having X is not null",
         "X|n\napple|1\nfig|2\npear|2"},
        {"HAVING removes whole groups", u"select A, count(*) as n from T group by A having count(*) > 1", "A|n\n1|2"},
        {"SUM, AVG, MIN, MAX per group",
         u"select S, sum(A) as t, avg(F) as m, min(F) as lo, max(F) as hi from T where S is not null group by S",
         "S|t|m|lo|hi\napple|1|0|0|0\nfig|3|2.625|2.25|3\npear|7|0.25|-1|1.5"},
        {"DISTINCT aggregates take each value once", u"select count distinct (A) as n, sum distinct (A) as s from T",
         "n|s\n5|15"},
        {"COUNT of a column skips NULL", u"select count(S) as n from T", "n\n5"},
        {"AVG over NULLs only is NULL", u"select avg(A) as m from T where S is null and A > 5", "m\n-"},
        {"an expression of aggregates", u"select max(A) - min(A) as r from T", "r\n4"},
        {"ORDER BY an aggregate", u"select S, count(*) as n from T where S is not null group by S order by n desc, S",
         "S|n\nfig|2\npear|2\napple|1"},
    };
    ExpectRows(cases, {false, true});
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select A, S from T group by A"); }), 10342);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select A + F as x from T group by A"); }), 20269);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select A from T group by Q"); }), 20245);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select A from T group by A + 1"); }), 10409);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select sum(distinct A) from T"); }), 30102);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select count(* A) from T"); }), 30073);
}

TEST_F(ABSSQLSelect, SubqueriesCaseCastAndDates) {
    const Case cases[] = {
        {"a scalar subquery in WHERE", u"select ID from T where A = (select max(A) from T)", "ID\n5"},
        {"a scalar subquery in the select list", u"select ID, (select min(F) from T) as m from T where ID = 2",
         "ID|m\n2|-1"},
        {"a subquery operand of arithmetic", u"select ID from T where A * 2 > (select max(A) from T) + 1 order by ID",
         "ID\n3\n5"},
        {"IN a subquery", u"select ID from T where A in (select A from T where S = 'fig') order by ID", "ID\n2\n4\n6"},
        {"NOT IN a subquery", u"select ID from T where A not in (select A from T where S = 'fig') order by ID",
         "ID\n1\n3\n5"},
        {"EXISTS", u"select count(*) as n from T where exists (select * from T where A > 4)", "n\n6"},
        {"NOT EXISTS", u"select count(*) as n from T where not exists (select * from T where A > 5)", "n\n6"},
        {"> ALL", u"select ID from T where A > all (select A from T where S = 'fig') order by ID", "ID\n1\n3\n5"},
        {"> ANY", u"select ID from T where A > any (select A from T where S = 'fig') order by ID", "ID\n1\n3\n5\n6"},
        {"ALL over no rows is false", u"select count(*) as n from T where A > all (select A from T where ID > 100)", "n\n0"},
        {"ANY over no rows fails", u"select count(*) as n from T where A = some (select A from T where ID > 100)", "n\n0"},
        {"simple CASE", u"select ID, case A when 1 then 'one' when 2 then 'two' else 'many' end as c from T where ID < 4 order by ID",
         "ID|c\n1|many\n2|one\n3|many"},
        {"searched CASE without ELSE", u"select case when A > 3 then 'big' when A > 1 then 'mid' end as c from T order by ID",
         "c\nmid\n-\nbig\n-\nbig\nmid"},
        {"a NULL condition does not match", u"select case when null then 1 else 2 end as c from T where ID = 1", "c\n2"},
        {"CASE of integer and float branches", u"select case when ID = 1 then 1 else 2.5 end as c from T where ID < 3 order by ID",
         "c\n1\n2.5"},
        {"COALESCE", u"select coalesce(S, 'none') as c from T where ID in (4, 5) order by ID", "c\napple\nnone"},
        {"COALESCE of NULLs", u"select coalesce(null, null) as a, coalesce(null, 2, 3) as b from T where ID = 1", "a|b\n-|2"},
        {"CAST", u"select cast(A as varchar(3)) || 'x' as c, cast('12' as integer) + 1 as d from T where ID = 1",
         "c|d\n3x|13"},
        {"CAST cuts text to its length", u"select cast(S as varchar(2)) as c from T where ID = 1", "c\npe"},
        {"ROUND", u"select round(2.5) as a, round(3.5) as b, round(2.567, 2) as c, round(1234, -2) as d, round(2.567, 2, rnddown) as e from T where ID = 1",
         "a|b|c|d|e\n2|4|2.57|1200|2.56"},
        {"TODATE, TOSTRING, EXTRACT",
         u"select tostring(todate('2001-02-03', 'YYYY-MM-DD'), 'DD.MM.YYYY') as d, extract(month from (todate('2001-02-03', 'YYYY-MM-DD'))) as m, extract(hour from date '2001-02-03') as h from T where ID = 1",
         "d|m|h\n03.02.2001|2|0"},
        {"MIMETOBIN", u"select mimetobin('QUJD') as b, mimetobin('') as e from T where ID = 1", "b|e\nABC|-"},
    };
    ExpectRows(cases, {false, true});
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select ID from T where A = (select A from T where ID > 10)"); }), 20249);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select ID from T where A = (select A from T where ID < 3)"); }), 20247);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select ID from T where A in (select A, S from T)"); }), 20246);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select ID from T where exists ((select * from T) and A = 1)"); }), 30492);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select coalesce(A +) from T"); }), 20275);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select coalesce() from T"); }), 20276);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select case A when 1 then 2 from T"); }), 30472);
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select case when A > 1 then 2 from T"); }), 30478);
    EXPECT_EQ(ErrorTextOf([&] { Run(u"select cast(A as blob) from T"); }),
              u"Cannot convert an expression to specified type: 'BLOB' - Native error: 30077");
    EXPECT_EQ(ErrorTextOf([&] { Run(u"select cast(A as nosuchtype) from T"); }),
              u"Cannot convert an expression to specified type: 'Unknown' - Native error: 30077");
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select extract(year from date '2001-01-01' + 1) from T"); }), 20282);
    // A filter has no statement a subquery could run in.
    TABSTable t;
    t.SetDatabaseName(u"SQLDB");
    t.SetTableName(u"T");
    t.SetFilterText(u"A in (select A from T)");
    t.SetFiltered(true);
    EXPECT_EQ(NativeErrorOf([&] { t.Open(); }), 20290);
}

TEST_F(ABSSQLSelect, ErrorsNameTheirCodeAndPlace) {
    struct Case {
        const char16_t* sql;
        const char16_t* message;
    };
    const Case cases[] = {
        {u" ; ", u"Blank SQL command - Native error: 30145"},
        {u"select A from T x y", u"End of SQL command expected, but 'y' found at line 1, column 19 - Native error: 20260"},
        {u"select A into 5 from T", u"Table name expected, but '5' found at line 1, column 15 - Native error: 30165"},
        {u"hello", u"SQL token expected, but 'hello' found at line 1, column 1 - Native error: 30154"},
        {u"values (1)", u"SQL token expected, but 'values' found at line 1, column 1 - Native error: 30153"},
        {u"select top x A from T", u"Integer expected, but 'x' found at line 1, column 12 - Native error: 30158"},
        {u"select A T", u"Token 'FROM' expected, but '' found at line 1, column 10 - Native error: 30184"},
        {u"select Q from T", u"Cannot find field Q - Native error: 10305"},
        {u"select A from T order by Q", u"Column 'Q' from ORDER BY clause not found - Native error: 30195"},
        {u"select A from T order by 2", u"Invalid field number in ORDER BY clause: 2 - Native error: 20243"},
        {u"select A from T where Q = 1", u"Search condition is not applicable - Native error: 30144"},
        {u"select U.A from T", u"Invalid table name in reference. Table name = T, table alias = , tname = U - Native error: 30327"},
        {u"select A from (select A into X from T) x",
         u"A query in FROM cannot have an INTO clause (at line 1, column 16) - Native error: 20380"},
        {u"select A from select A from T", u"Table name expected, but 'select' found at line 1, column 15 - Native error: 30180"},
        {u"select Q from (select A from T) x", u"Cannot find field Q - Native error: 10305"},
        {u"select y.A from (select A from T) x",
         u"Invalid table name in reference. Table name = X, table alias = X, tname = Y - Native error: 30327"},
        {u"select A from (select Missing from T) x", u"Cannot find field Missing - Native error: 10305"},
        {u"select A from (select A from T) x, (select S from T where Q) y", u"Search condition is not applicable - Native error: 30144"},
        {u"select A from T password x",
         u"Quoted password expected (for PASSWORD \"passwordData\"), but '***' found at line 1, column 26 - Native error: 30178"},
        {u"select A from Missing", u""},
        // A join refused while it is built frees what it held (the sanitizer's leak check tells).
        {u"select * from T x join T y on x.Q = y.ID", u"Field 'Q' not found - Native error: 30115"},
        {u"select * from T x left join (select ID from T) y on x.ID = y.ID and y.Q = 1",
         u"Field 'Q' not found - Native error: 30115"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        const String text = ErrorTextOf([&] { Run(c.sql); });
        if (*c.message) EXPECT_EQ(text, c.message);
        else EXPECT_NE(text, u"(no error)");
    }
}

// A query in FROM (a derived table) gives its output columns under their output names; the outer
// query reads it like a table: WHERE, expressions, grouping, joins with tables and with other derived
// tables, nesting, and derived tables inside subqueries.
TEST_F(ABSSQLSelect, DerivedTablesAreReadLikeTables) {
    const Case cases[] = {
        {"rows and columns of the inner query", u"select * from (select A, S from T where A > 2) x order by A",
         "A|S\n3|pear\n4|pear\n5|-"},
        {"AS alias, qualified names, WHERE on an aggregate column",
         u"select x.S, x.N from (select S, count(*) as N from T group by S) as x where x.N > 1 order by x.S",
         "S|N\nfig|2\npear|2"},
        {"an expression column under its alias", u"select K * 10 as K10 from (select ID + A as K from T) d where K > 6 order by 1",
         "K10\n70\n80\n100"},
        {"joined with the table it was made from",
         u"select T.S, d.M from T join (select S, max(A) as M from T group by S) d on T.S = d.S where T.A = d.M order by T.ID",
         "S|M\npear|4\napple|1\nfig|2"},
        {"left join: no partner gives NULL",
         u"select T.ID, d.C from T left join (select A, count(*) as C from T group by A) d on T.A = d.A + 1 order by T.ID",
         "ID|C\n1|1\n2|-\n3|1\n4|-\n5|1\n6|2"},
        {"two derived tables joined with USING",
         u"select a.ID, a.A, b.S from (select ID, A from T where ID < 4) a join (select ID, S from T where ID > 1) b using (ID) order by 1",
         "ID|A|S\n2|1|fig\n3|4|pear"},
        {"a comma list of derived tables",
         u"select x.ID, y.ID from (select ID from T where ID < 3) x, (select ID from T where ID > 4) y order by 1, 2",
         "ID|ID_1\n1|5\n1|6\n2|5\n2|6"},
        {"nested derived tables", u"select max(B) as M from (select A * 2 as B from (select A from T where S = 'fig') y) z",
         "M\n4"},
        {"a set operation; NULL groups with NULL", u"select count(*) as N from (select S from T union select S from T) u", "N\n4"},
        {"a parenthesised query expression",
         u"select * from ((select A from T where ID = 1) union all (select A from T where ID = 2)) u order by A", "A\n1\n3"},
        {"TOP and ORDER BY inside", u"select * from (select top 2 ID from T order by F desc) x order by ID", "ID\n5\n6"},
        {"without an alias", u"select count(*) as N from (select * from T where A = 1)", "N\n2"},
        {"inside an IN subquery",
         u"select ID from T where A in (select A from (select A from T where S = 'pear') p) order by ID", "ID\n1\n3"},
    };
    ExpectRows(cases, {false, true});

    // A derived table is a copy: a live request gives a read-only result, and DELETE cannot use it.
    TABSQuery& live = Query(u"select * from (select ID, A from T) x where A = 1", true);
    live.Open();
    EXPECT_TRUE(live.ReadOnly());
    EXPECT_EQ(live.RecordCount(), 2);
    live.Close();
    EXPECT_EQ(NativeErrorOf([&] {
                  TABSQuery& q = Query(u"delete from (select ID from T) x");
                  q.ExecSQL();
              }),
              20361);
    EXPECT_EQ(Run(u"select count(*) as N from T"), "N\n6");
}

TEST_F(ABSSQLSelect, ALiveResultIsTheTableItselfACopyIsReadOnly) {
    TABSQuery& live = Query(u"select ID, S as Name from T where A = 1 order by ID", true);
    live.Open();
    EXPECT_FALSE(live.ReadOnly());
    EXPECT_EQ(live.FieldByName(u"ID")->DataType(), TFieldType::ftAutoInc);
    EXPECT_EQ(live.RecordCount(), 2);
    live.Edit();
    live.FieldByName(u"Name")->SetAsString(u"plum");
    live.Post();
    live.Close();
    EXPECT_EQ(Run(u"select S from T where ID = 2"), "S\nplum");

    TABSQuery& copy = Query(u"select ID, S from T order by S desc", false);
    copy.Open();
    EXPECT_TRUE(copy.ReadOnly());
    EXPECT_EQ(copy.FieldByName(u"ID")->DataType(), TFieldType::ftInteger) << "autoincrement becomes plain";
    EXPECT_FALSE(copy.CanModify());
    EXPECT_EQ(copy.RecordCount(), 6);
}

// The tables of a copied result live while the query holds the result: all of them are gone once the
// query closes, runs again or fails while it fills one.
TEST_F(ABSSQLSelect, ACopiedResultsTablesGoWithTheResult) {
    TABSLocalSession temp;
    temp.DatabaseName = u"TEMP";
    TABSDatabaseData* tempData = DatabaseDataList().FindForSession(temp);
    ASSERT_NE(tempData, nullptr);
    const int32_t before = tempData->TableDataCount();
    const Case cases[] = {
        {"one row by the index", u"select ID, S from T where ID = 2", "2|fig"},
        {"ordered and distinct", u"select distinct S from T order by S", "-\napple\nfig\npear"},
        {"grouped", u"select A, count(*) from T group by A order by A", "1|2\n2|1\n3|1\n4|1\n5|1"},
        {"a union", u"select A from T where A < 2 union select A from T where A > 4", "1\n5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSQuery& q = Query(c.sql);
        q.Open();
        const int32_t open = tempData->TableDataCount();
        EXPECT_GT(open, before) << "the result is a table of its own";
        EXPECT_EQ(RowLines(q), c.rows);
        q.Close();
        EXPECT_EQ(tempData->TableDataCount(), before);
        q.Open();
        EXPECT_EQ(tempData->TableDataCount(), open) << "running again makes the same tables, not more";
        EXPECT_EQ(RowLines(q), c.rows);
        query.reset();
        EXPECT_EQ(tempData->TableDataCount(), before);
    }
    // A division by zero while the result's rows are made ends the statement and leaves no table.
    EXPECT_THROW(Query(u"select ID, 10 / (A - 1) from T order by S").Open(), EABSException);
    query.reset();
    EXPECT_EQ(tempData->TableDataCount(), before);
}

// A dropped result table is kept, emptied, for the next result of the same columns: what it held
// never shows again, two results open at once stay apart, and each run copies the table as it is then.
TEST_F(ABSSQLSelect, AResultTableKeptForItsColumnsStartsEmpty) {
    TABSLocalSession temp;
    temp.DatabaseName = u"TEMP";
    auto* tempData = dynamic_cast<TABSTemporaryDatabaseData*>(DatabaseDataList().FindForSession(temp));
    ASSERT_NE(tempData, nullptr);
    const int32_t tables = tempData->TableDataCount();
    const auto open = [](TABSQuery& q, const char16_t* sql) {
        q.SetDatabaseName(u"SQLDB");
        q.SetSQLText(sql);
        q.Open();
        return RowLines(q);
    };
    const auto Exec = [this](StringView sql) { Query(sql).ExecSQL(); };
    const char16_t* const ones = u"select ID, S from T where A = 1";
    TABSQuery first, second, third;
    EXPECT_EQ(open(first, ones), "2|fig\n4|apple");
    EXPECT_EQ(open(second, ones), "2|fig\n4|apple");
    first.Close();
    const size_t spares = tempData->SpareTableCount();
    ASSERT_GE(spares, 1u) << "the closed result's table is kept";
    Exec(u"insert into T (A, S, F) values (1, 'kiwi', 7)");
    EXPECT_EQ(open(third, ones), "2|fig\n4|apple\n7|kiwi") << "the kept table holds this run's rows only";
    EXPECT_EQ(tempData->SpareTableCount(), spares - 1) << "the run took the kept table";
    EXPECT_EQ(RowLines(second), "2|fig\n4|apple") << "a result open meanwhile keeps its own rows";
    Exec(u"delete from T where S = 'kiwi'");
    EXPECT_EQ(RowLines(third), "2|fig\n4|apple\n7|kiwi");
    third.Close();
    EXPECT_EQ(open(third, ones), "2|fig\n4|apple");
    second.Close();
    third.Close();
    EXPECT_EQ(tempData->TableDataCount(), tables);

    // A run that fails after copying some rows drops its table; the next run of the same columns
    // (which may take that table) shows only its own rows.
    EXPECT_THROW(Run(u"select ID, 60 / (A - 1) as X from T"), EABSException);
    query.reset();
    EXPECT_EQ(Run(u"select ID, 60 / (A + 1) as X from T"), "ID|X\n1|15\n2|30\n3|12\n4|30\n5|10\n6|20");
    // Other columns, or the same columns in another order, make a table of their own.
    EXPECT_EQ(Run(u"select S, ID from T where A = 1"), "S|ID\nfig|2\napple|4");
    EXPECT_EQ(Run(u"select ID, S as Name from T where A = 1"), "ID|Name\n2|fig\n4|apple");

    // An ordered result's table is kept without its index: a result of its columns in table order
    // takes it up, and the next ordered result orders its own rows.
    EXPECT_EQ(Run(u"select ID, S from T where A = 1 order by S desc"), "ID|S\n2|fig\n4|apple");
    query.reset();
    const size_t kept = tempData->SpareTableCount();
    ASSERT_GE(kept, 1u);
    EXPECT_EQ(Run(ones), "ID|S\n2|fig\n4|apple");
    EXPECT_EQ(tempData->SpareTableCount(), kept - 1) << "the ordered result's table was taken up";
    query.reset();
    EXPECT_EQ(Run(u"select ID, S from T where A = 1 order by S"), "ID|S\n4|apple\n2|fig");
    query.reset();
    EXPECT_EQ(Run(u"select distinct A from T order by A desc"), "A\n5\n4\n3\n2\n1");
    query.reset();
    EXPECT_EQ(Run(u"select A from T where A < 3 order by A"), "A\n1\n1\n2") << "a kept unique index is gone";

    // A kept table with BLOB columns starts with no values either.
    Exec(u"create table M (ID integer, B blob)");
    Exec(u"insert into M (ID, B) values (1, 'first value')");
    EXPECT_EQ(Run(u"select ID, B from M"), "ID|B\n1|first value");
    query.reset();
    Exec(u"delete from M");
    Exec(u"insert into M (ID, B) values (2, 'second')");
    Exec(u"insert into M (ID) values (3)");
    EXPECT_EQ(Run(u"select ID, B from M"), "ID|B\n2|second\n3|-");
    query.reset();
    EXPECT_EQ(tempData->TableDataCount(), tables);
}

TEST_F(ABSSQLSelect, ParametersAreNamedOutsideQuotes) {
    TABSQuery& q = Query(u"select S, ':x' as Q from T where A = :a and S <> \":b\" order by ID");
    ASSERT_EQ(q.ParamCount(), 1);
    EXPECT_EQ(q.Text(), u"select S, ':x' as Q from T where A = ? and S <> \":b\" order by ID");
    q.ParamByName(u"a")->Value = Variant(int32_t(1));
    q.Open();
    std::vector<String> names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.FieldByName(u"S")->AsString());
    EXPECT_EQ(names, (std::vector<String>{u"fig", u"apple"}));
    EXPECT_EQ(q.FieldByName(u"Q")->AsString(), u":x");

    // A new text keeps the values of parameters of the same name.
    q.SetSQLText(u"select ID from T where A = :a or A = :c");
    EXPECT_FALSE(q.Active());
    ASSERT_EQ(q.ParamCount(), 2);
    EXPECT_EQ(q.ParamByName(u"a")->Value.AsInteger(), 1);
    EXPECT_EQ(ErrorTextOf([&] { q.ParamByName(u"zz"); }), u"Parameter 'zz' not found");
}

TEST_F(ABSSQLSelect, AParameterNamesATableOfTheQuerysOwnDatabase) {
    TABSQuery& q = Query(u"select A from :t where ID = 1");
    q.ParamByName(u"t")->Value = Variant(String(u"T"));
    q.Open();
    EXPECT_EQ(q.FieldByName(u"A")->AsInteger(), 3);
    q.Close();
    // A file name inside the value is not opened: the whole value is a table name.
    q.ParamByName(u"t")->Value = Variant(String(u"\"" + dir.File("other.qbk") + u"\".T"));
    EXPECT_NE(ErrorTextOf([&] { q.Open(); }), u"(no error)");
    EXPECT_FALSE(FileExists(dir.File("other.qbk")));
    TABSQuery& dotted = Query(u"select A from :t.T");
    dotted.ParamByName(u"t")->Value = Variant(String(u"x"));
    EXPECT_EQ(ErrorTextOf([&] { dotted.Open(); }),
              u"Table name expected, but '.' found at line 1, column 17 - Native error: 30180");
}

TEST_F(ABSSQLSelect, PreparingAndRowsAffected) {
    TABSQuery& q = Query(u"select A from T");
    EXPECT_EQ(q.RowsAffected(), -1);
    q.Prepare();
    EXPECT_TRUE(q.Prepared());
    EXPECT_EQ(q.RowsAffected(), 0);
    q.Open();
    EXPECT_EQ(NativeErrorOf([&] { q.Prepare(); }), 30141);
    EXPECT_EQ(ErrorTextOf([&] { q.ExecSQL(); }), u"Cannot perform this operation on an open dataset");
    q.Close();
    q.UnPrepare();
    EXPECT_FALSE(q.Prepared());

    TABSQuery& tiny = Query(u"s");
    EXPECT_EQ(NativeErrorOf([&] { tiny.Open(); }), 30142);
    TABSQuery& none = Query(u"");
    EXPECT_EQ(NativeErrorOf([&] { none.Open(); }), 20034);
}

// DISTINCT over the columns of a unique index has nothing to remove, and is not run; it still removes
// what a unique index lets through: equal NULL keys where the index takes them, other columns' values.
// UNION without ALL removes repeated rows of integers by their stored bytes, NULL equal to NULL.
TEST_F(ABSSQLSelect, DistinctOverAUniqueKey) {
    TABSTable u;
    u.SetDatabaseName(u"SQLDB");
    u.SetTableName(u"U");
    u.AdvFieldDefs().Add(u"K", A::aftInteger);
    u.AdvFieldDefs().Add(u"V", A::aftInteger);
    u.IndexDefs().Add(u"idxK", u"K", TIndexOptions{TIndexOption::ixUnique});
    u.CreateTable();
    u.Open();
    auto add = [&](std::optional<int32_t> k, int32_t v) {
        u.Append();
        if (k) u.FieldByName(u"K")->SetAsInteger(*k);
        u.FieldByName(u"V")->SetAsInteger(v);
        try {
            u.Post();
        } catch (const std::exception&) {
            u.Cancel(); // a second NULL key refused by the index
        }
    };
    add(std::nullopt, 7);
    add(std::nullopt, 7);
    add(1, 7);
    add(2, 8);
    add(0, 9); // stored after larger keys
    const Case cases[] = {
        {"the table's unique key selected", u"select distinct ID, A from T where ID < 4", "ID|A\n1|3\n2|1\n3|4"},
        {"NULL keys are one value", u"select distinct K from U where V = 7 order by K", "K\n-\n1"},
        {"a column outside the key", u"select distinct V from U order by V", "V\n7\n8\n9"},
        {"UNION of integers keeps one NULL and one of each value",
         u"select case when A > 2 then A end as x from T union select case when A > 3 then A end as x from T order by x",
         "x\n-\n3\n4\n5"},
        {"UNION of a table's rows with themselves", u"select A, ID from T union select A, ID from T where ID < 3 order by ID",
         "A|ID\n3|1\n1|2\n4|3\n1|4\n5|5\n2|6"},
    };
    ExpectRows(cases, {false, true});
    // A live DISTINCT walks the distinct columns' index: every row once, in the index's order.
    const Case live[] = {
        {"a live DISTINCT over the unique key", u"select distinct K from U", "K\n-\n0\n1\n2"},
        {"a live DISTINCT over the key and another column", u"select distinct V, K from U where V > 7",
         "V|K\n8|2\n9|0"},
    };
    ExpectRows(live, {true});
}

// The operator's own result table (what SELECT ... INTO and imports read) shows the columns of the
// result, in the result's order: its fields were once those of every column it stored, in stored order.
// A copied result names its columns as the select list writes them (letter case and aliases as
// written), also where it holds exactly its table's columns under names that differ only so; a live
// result shows a column under its stored name when the written one differs only in letter case.
TEST_F(ABSSQLSelect, ResultColumnsAreNamedAsTheSelectListWritesThem) {
    const Case copied[] = {
        {"another letter case", u"select s, Id from T where ID < 3", "s|Id\npear|1\nfig|2"},
        {"an alias in another letter case", u"select ID as id, S from T where ID < 3", "id|S\n1|pear\n2|fig"},
        {"an alias", u"select ID as Num, S from T where ID < 3", "Num|S\n1|pear\n2|fig"},
    };
    ExpectRows(copied, {false});
    const Case live[] = {
        {"the names as stored", u"select ID, S from T where ID < 3", "ID|S\n1|pear\n2|fig"},
        {"the stored name for another letter case", u"select s, Id from T where ID < 3", "S|ID\npear|1\nfig|2"},
    };
    ExpectRows(live, {true});
}

// A name in WHERE or ON is the table's column when the table has one of that name, though a select-list
// alias be spelled so; an alias is read in its place only where no column has its name. The result
// columns are the items under their aliases, and ORDER BY n orders by the n-th of them.
TEST_F(ABSSQLSelect, WhereNamesTheTablesColumnsBeforeTheAliases) {
    const Case cases[] = {
        {"aliases that swap two column names", u"select S as ID, ID as S from T where ID < 3 and S <> 'x' order by 2",
         "ID|S\npear|1\nfig|2"},
        {"an alias spelled as another column", u"select S as ID from T where ID >= 5 order by 1", "ID\n-\nfig"},
        {"ORDER BY the second of swapped columns, descending",
         u"select S as ID, ID as S from T where ID < 4 order by 2 desc", "ID|S\npear|3\nfig|2\npear|1"},
        {"an alias that is no column's name", u"select ID as N from T where N = 4", "N\n4"},
        {"ON and WHERE of a join", u"select x.S as K from T x join (select ID as K from T) y on K = x.ID + 1 where K < 4 "
                                   u"order by 1",
         "K\nfig\npear"},
    };
    ExpectRows(cases, {false, true});
}

TEST_F(ABSSQLSelect, HavingNamesTheGroupsByAliasAndTheRowsInsideAnAggregate) {
    // The alias A is also the name of the table's number column A.
    const Case cases[] = {
        {"outside an aggregate the alias, inside it the column",
         u"select S as A, count(*) as C from T group by S having max(A) >= 4 and A > 'a'", "A|C\npear|2"},
        {"an aggregate of the column the alias hides",
         u"select S as A, count(*) as C from T group by S having min(A) = 1 order by 1", "A|C\napple|1\nfig|2"},
        {"an aggregate over a join", u"select x.S as A, count(*) as C from T x join (select ID as K from T) y "
                                     u"on y.K = x.ID group by x.S having sum(A) = 7",
         "A|C\npear|2"},
        {"inside an aggregate an alias that is no column's name",
         u"select A as Q, count(*) as C from T group by A having sum(Q) = 2 order by 1", "Q|C\n1|2\n2|1"},
    };
    ExpectRows(cases, {false, true});
}

TEST_F(ABSSQLSelect, AResultTablesFieldsAreItsVisibleColumns) {
    const Case cases[] = {
        {"select-list order differs from the stored order", u"select count(*) as n, S from T group by S",
         "n|S\n1|-\n1|apple\n2|fig\n2|pear"},
        {"a grouping column left out of the select list", u"select count(*) as n from T group by S", "n\n1\n1\n2\n2"},
        {"a live projection of the table", u"select S, ID from T where ID < 3", "S|ID\npear|1\nfig|2"},
    };
    int32_t copyNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSQuery& q = Query(c.sql, true);
        q.Open();
        TABSTable* result = q.StmtHandle()->Command()->GetResultDataset();
        ASSERT_NE(result, nullptr);
        auto text = [](TDataSet& d) {
            std::string out;
            for (int32_t i = 0; i < d.FieldCount(); ++i) out += (i ? "|" : "") + Utf16ToUtf8(d.Fields()[i]->FieldName());
            for (d.First(); !d.Eof(); d.Next()) {
                out += "\n";
                for (int32_t i = 0; i < d.FieldCount(); ++i)
                    out += (i ? "|" : "") + (d.Fields()[i]->IsNull() ? std::string("-") : Utf16ToUtf8(d.Fields()[i]->AsString()));
            }
            return out;
        };
        EXPECT_EQ(text(*result), c.rows);
        // An import reads the result through its fields.
        TABSTable copy;
        copy.SetDatabaseName(u"SQLDB");
        copy.SetTableName(u"Copy" + Utf8ToUtf16(std::to_string(copyNo++)));
        String log;
        copy.ImportTable(result, log);
        copy.Open();
        EXPECT_EQ(text(copy), c.rows);
    }
}

// A WHERE that no row can meet (a constant that is false or NULL, or an AND with such a part) ends a
// join before its rows are made: twenty tables of six rows would give 6^20 combinations. A constant
// that holds, or one that cannot be computed, leaves the rows to the condition as before.
TEST_F(ABSSQLSelect, AConditionNoRowMeetsEndsAJoinBeforeItsRows) {
    // "T t2<join>T t3 ... T tn".
    const auto more = [](const char* join, int n) {
        String from;
        for (int i = 2; i <= n; ++i) from += Utf8ToUtf16(std::string(i > 2 ? join : "") + "T t" + std::to_string(i));
        return from;
    };
    const struct {
        const char* rule;
        String sql;
        const char* rows;
    } cases[] = {
        {"a false comparison", u"select count(*) as n from T t1, " + more(", ", 20) + u" where 1 = 0", "n\n0"},
        {"a false part of an AND", u"select t1.ID from T t1 cross join " + more(" cross join ", 14) + u" where t1.ID > 0 and 2 < 1",
         "ID"},
        {"NULL, over an outer join", u"select t1.ID from T t1 left join T t0 on t1.ID = t0.ID, " + more(", ", 14) + u" where null",
         "ID"},
        {"a query in FROM", u"select t1.ID from (select ID from T) t1, " + more(", ", 14) + u" where 'a' = 'b'", "ID"},
        {"a true constant keeps the rows", u"select count(*) as n from T t1, T t2 where 1 = 1 and t1.ID < 3", "n\n12"},
    };
    for (const auto& c : cases)
        for (bool live : {false, true}) {
            SCOPED_TRACE(std::string(c.rule) + (live ? " (live)" : ""));
            EXPECT_EQ(Run(c.sql, live), c.rows);
        }
    EXPECT_EQ(NativeErrorOf([&] { Run(u"select count(*) as n from T t1, T t2 where 1 / 0 = 1"); }), 30128);
}

// A long IN list of constants finds the same rows whether it is read item by item or, once it has
// served a few rows, searched in sorted order: texts without regard to case, numbers of either kind,
// a NULL value matching nothing. The pairs of tables give each list 36 rows to test.
TEST_F(ABSSQLSelect, ALongListOfConstantsFindsItsRowsEveryRow) {
    // "<first>, ..., <items>": 38 items that match no row, then the given ones.
    const auto list = [](const char* pattern, const char* items) {
        String text;
        for (int i = 0; i < 38; ++i) {
            char item[32];
            std::snprintf(item, sizeof item, pattern, 1000 + i);
            text += Utf8ToUtf16(item) + u", ";
        }
        return text + Utf8ToUtf16(items);
    };
    const struct {
        const char* rule;
        String sql;
        const char* rows;
    } cases[] = {
        {"texts, any case", u"select count(*) as n from T a, T b where a.S in (" + list("'no %d'", "'PEAR', 'Fig'") + u")", "n\n24"},
        {"NOT IN leaves out a NULL", u"select count(*) as n from T a, T b where a.S not in (" + list("'no %d'", "'PEAR', 'Fig'") + u")",
         "n\n6"},
        {"a short list", u"select count(*) as n from T a, T b where a.S in ('PEAR', 'Fig')", "n\n24"},
        {"integers", u"select count(*) as n from T a, T b where a.A in (" + list("%d", "5, 4") + u")", "n\n12"},
        {"integers and a float", u"select count(*) as n from T a, T b where a.A in (" + list("%d", "3.0, 2") + u")", "n\n12"},
        {"floats", u"select count(*) as n from T a, T b where a.F in (" + list("%d.5", "2.25, 1.5") + u")", "n\n12"},
        {"the rows themselves", u"select distinct a.ID from T a, T b where a.S in (" + list("'%d'", "'apple', 'pear'") + u") order by a.ID",
         "ID\n1\n3\n4"},
    };
    for (const auto& c : cases)
        for (bool live : {false, true}) {
            SCOPED_TRACE(std::string(c.rule) + (live ? " (live)" : ""));
            EXPECT_EQ(Run(c.sql, live), c.rows);
        }
}

// Comparisons with NULL follow the dialect's rule, the same with and without an index on the column:
// a column compared with the NULL keyword, with a NULL parameter or with '' (an empty text is a NULL
// text) uses two-valued logic, where NULL equals NULL and sorts below every value; "=" and "<>"
// against a NULL text or date mean IS NULL and IS NOT NULL. Any other comparison with a NULL operand
// is False (three-valued logic: a column against a number, two columns, an expression against NULL).
// NOT of such a False is True; IN, BETWEEN and NOT of a NULL give NULL. A NULL bound read through an
// index is the lowest key, never an open end of the range. Rows by hand from those rules.
TEST_F(ABSSQLSelect, NullOperandsCompareByTheDialectsRuleWithAndWithoutAnIndex) {
    Query(u"insert into T (A, S, F) values (null, 'kiwi', 7)").ExecSQL(); // ID 7: A is NULL; ID 5: S is NULL
    const Case reads[] = {
        {"column >= NULL: every row", u"select ID from T where A >= NULL order by ID", "ID\n1\n2\n3\n4\n5\n6\n7"},
        {"column > NULL: the non-NULL rows", u"select ID from T where A > NULL order by ID", "ID\n1\n2\n3\n4\n5\n6"},
        {"column < NULL: none", u"select ID from T where A < NULL order by ID", "ID"},
        {"column <= NULL and = NULL: the NULL rows", u"select ID from T where A <= NULL or A = NULL order by ID", "ID\n7"},
        {"column <> NULL: the non-NULL rows", u"select ID from T where A <> NULL and ID > 4 order by ID", "ID\n5\n6"},
        {"NULL on the left mirrors", u"select ID from T where NULL < A and NULL >= A order by ID", "ID"},
        {"NULL on the left: NULL >= column", u"select ID from T where NULL >= A order by ID", "ID\n7"},
        {"a NULL lower bound with an upper one", u"select ID from T where A > NULL and A < 3 order by ID", "ID\n2\n4\n6"},
        {"an expression against NULL: three-valued", u"select ID from T where A + 0 >= NULL order by ID", "ID"},
        {"NOT of a two-valued True", u"select ID from T where not (A >= NULL) order by ID", "ID"},
        {"a column against a number: NULL gives False, NOT makes it True",
         u"select ID from T where not (A > 2) order by ID", "ID\n2\n4\n6\n7"},
        {"= '' is IS NULL", u"select ID from T where S = '' order by ID", "ID\n5"},
        {"<> '' is IS NOT NULL", u"select ID from T where S <> '' and ID > 3 order by ID", "ID\n4\n6\n7"},
        {"text column > NULL", u"select ID from T where S > NULL and ID > 3 order by ID", "ID\n4\n6\n7"},
        {"text column < ''", u"select ID from T where S < '' order by ID", "ID"},
        {"a text column against a text: a NULL text is below every text, so <> and < hold for it",
         u"select ID from T where S <> 'pear' and S < 'g' order by ID", "ID\n2\n4\n5\n6"},
        {"a number column against a number: <> and < are False for NULL",
         u"select ID from T where A <> 2 and A < 9 order by ID", "ID\n1\n2\n3\n4\n5"},
        {"BETWEEN with a NULL bound is NULL", u"select ID from T where A between NULL and 3 order by ID", "ID"},
        {"a NULL list item never matches", u"select ID from T where A in (NULL, 1) order by ID", "ID\n2\n4"},
        {"ON of a join", u"select x.ID from T x left join T y on y.ID = x.ID and y.A > NULL where y.ID is null",
         "ID\n7"},
        {"HAVING on the grouped column", u"select A, count(*) as N from T group by A having A <= NULL", "A|N\n-|1"},
        {"HAVING keeps the non-NULL groups", u"select A, count(*) as N from T group by A having A > NULL and A < 3 order by A",
         "A|N\n1|2\n2|1"},
        {"CASE", u"select ID, case when A > NULL then 'y' else 'n' end as C from T where ID >= 5 order by ID",
         "ID|C\n5|y\n6|y\n7|n"},
    };
    struct Write {
        const char* rule;
        const char16_t* sql;
        int32_t rows;
    };
    const Write writes[] = {
        {"UPDATE where column <= NULL", u"update T set F = 100 where A <= NULL", 1},
        {"UPDATE where column < NULL", u"update T set F = 100 where A < NULL", 0},
        {"DELETE where column > NULL and below 2", u"delete from T where A > NULL and A < 2", 2},
        {"DELETE where column >= NULL", u"delete from T where A >= NULL", 7},
    };
    struct Parameter {
        const char* rule;
        const char16_t* sql;
        TFieldType type;
        const char* rows;
    };
    const Parameter parameters[] = {
        {"a NULL integer parameter: two-valued", u"select ID from T where A >= :p and ID > 5 order by ID",
         TFieldType::ftInteger, "ID\n6\n7"},
        {"a NULL text parameter: = is IS NULL", u"select ID from T where S = :p order by ID", TFieldType::ftString,
         "ID\n5"},
        {"a NULL text parameter: > holds for the non-NULL rows", u"select ID from T where S > :p and ID > 4 order by ID",
         TFieldType::ftString, "ID\n6\n7"},
    };
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with indexes on A and S" : "without an index");
        if (indexed) {
            Query(u"create index ByA on T (A)").ExecSQL();
            Query(u"create index ByS on T (S)").ExecSQL();
        }
        ExpectRows(reads, {false, true});
        for (const Write& w : writes) {
            SCOPED_TRACE(w.rule);
            Query(u"start transaction").ExecSQL();
            TABSQuery& q = Query(w.sql);
            q.ExecSQL();
            EXPECT_EQ(q.RowsAffected(), w.rows);
            Query(u"rollback").ExecSQL();
        }
        for (const Parameter& p : parameters) {
            SCOPED_TRACE(p.rule);
            TABSQuery& q = Query(p.sql);
            q.ParamByName(u"p")->DataType = p.type;
            q.ParamByName(u"p")->Clear();
            q.Open();
            std::string out = "ID";
            for (q.First(); !q.Eof(); q.Next()) out += "\n" + Utf16ToUtf8(q.Fields()[0]->AsString());
            EXPECT_EQ(out, p.rows);
        }
    }
}

// A computed text is stored whole in a result record: one byte, and decoded bytes that carry no
// terminator (MIMETOBIN gives the bytes as they are). Texts are the base64 decodings (python3).
TEST_F(ABSSQLSelect, ShortAndUnterminatedComputedTextsAreStoredWhole) {
    const Case cases[] = {
        {"one byte", u"select ID, mimetobin('QQ==') as M from T where ID <= 2 order by ID", "ID|M\n1|A\n2|A"},
        {"no terminator", u"select ID, mimetobin('S2l3aQ==') as M from T where ID <= 2 order by ID",
         "ID|M\n1|Kiwi\n2|Kiwi"},
        {"one byte beside a column's text", u"select ID, case when ID = 1 then mimetobin('QQ==') else S end as M from T "
                                            u"where ID <= 2 order by ID",
         "ID|M\n1|A\n2|fig"},
        {"DISTINCT", u"select distinct mimetobin('QUI=') as M from T", "M\nAB"},
        {"GROUP BY", u"select A, mimetobin('QQ==') as M from T where A = 1 group by A", "A|M\n1|A"},
        {"an empty text constant is a column of NULLs", u"select ID, '' as E from T where ID <= 2 order by ID",
         "ID|E\n1|-\n2|-"},
        {"an empty text cast without a size", u"select cast('' as varchar) as E from T where ID = 1", "E\n-"},
        {"an empty text in a grouped list", u"select A, '' as E from T where A = 1 group by A", "A|E\n1|-"},
    };
    ExpectRows(cases, {false, true});
}

// A qualified column that a derived table lacks is an unknown column, reported as for a base table,
// even where another table of the query has a column of that name (it must not be read instead);
// with the derived table empty as well as with rows.
TEST_F(ABSSQLSelect, UnknownColumnOfADerivedTableIsReported) {
    const struct {
        const char16_t* sql;
        const char16_t* message;
    } cases[] = {
        {u"select * from T x join (select ID from T) y on x.ID = y.A", u"Field 'A' not found - Native error: 30115"},
        {u"select * from T x join (select ID from T where ID < 0) y on x.ID = y.A",
         u"Field 'A' not found - Native error: 30115"},
        {u"select * from T x left join (select ID from T) y on y.A = x.ID", u"Field 'A' not found - Native error: 30115"},
        {u"select * from (select ID from T) y join T x on x.ID = y.A", u"Field 'A' not found - Native error: 30115"},
        {u"select * from T x, (select ID from T) y where x.ID = y.A",
         u"Search condition is not applicable - Native error: 30144"},
        {u"select y.A + 1 as Z from T x, (select ID from T) y", u"Field 'A' not found - Native error: 30115"},
        {u"select count(*) as N from T x, (select ID from T) y group by x.A having y.A > 1",
         u"Field 'A' not found - Native error: 30115"},
        {u"select y.A from T x, (select ID from T) y", u"Cannot find field A - Native error: 10305"},
        {u"select x.ID from T x, (select ID from T) y order by y.A",
         u"Column 'A' from ORDER BY clause not found - Native error: 30195"},
        {u"select count(*) as N from T x, (select ID from T) y group by y.A",
         u"Invalid field for 'GROUP BY.' Table name = 'y', FieldName = 'A', i = 0, FieldExists = 0 - Native error: 20245"},
        {u"select * from (select ID from T) y where y.A = 1", u"Search condition is not applicable - Native error: 30144"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        EXPECT_EQ(ErrorTextOf([&] { Run(c.sql); }), c.message);
    }
    // The outer query's columns stay reachable from a join in a subquery.
    EXPECT_EQ(Run(u"select ID from T x where exists (select * from T a join (select ID from T) b on a.ID = b.ID "
                  u"and a.ID = x.ID and x.A = 1) order by ID"),
              "ID\n2\n4");
}

} // namespace
} // namespace brimlow
