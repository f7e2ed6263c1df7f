// SELECT through the query component over a small table: projection, aliases, WHERE, DISTINCT,
// ORDER BY (names, numbers, directions), TOP with a first row, live and copied results, parameters,
// and the errors of the dispatcher, the parser and the operators. Expected rows are written by hand
// from the table below.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/Files.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace {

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
        std::string out;
        for (int32_t i = 0; i < q.FieldCount(); ++i) out += (i ? "|" : "") + Utf16ToUtf8(q.Fields()[i]->FieldName());
        for (q.First(); !q.Eof(); q.Next()) {
            out += "\n";
            for (int32_t i = 0; i < q.FieldCount(); ++i) {
                const TField* f = q.Fields()[i];
                out += (i ? "|" : "") + (f->IsNull() ? std::string("-") : Utf16ToUtf8(f->AsString()));
            }
        }
        return out;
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
        {"a \"_\" before the \"%\" matches any character", u"select ID from T where S like '_i%' order by ID",
         "ID\n2\n6"},
        {"a qualified column of the table", u"select T.S from T where T.ID = 6", "S\nfig"},
        {"T.* selects every column", u"select T.* from T where ID = 4", "ID|A|S|F\n4|1|apple|0"},
    };
    ExpectRows(cases, {false, true});
}

// The dialect's own rules where SQL engines differ (tools/brimlow-sql/README.md lists them with the
// rows another engine gives).
TEST_F(ABSSQLSelect, DialectRules) {
    const Case cases[] = {
        {"'' is NULL", u"select ID from T where '' is null and ID < 3", "ID\n1\n2"},
        {"a comparison with NULL is false, never NULL", u"select ID from T where not (S = null) and ID < 3",
         "ID\n1\n2"},
        {"IN ignores case", u"select ID from T where S in ('PEAR', 'Fig') order by ID", "ID\n1\n2\n3\n6"},
        {"BETWEEN ignores case", u"select ID from T where S between 'A' and 'G' order by ID", "ID\n2\n4\n6"},
        {"a number against text compares as text", u"select ID from T where A < '10' order by ID", "ID\n2\n4"},
        {"text order is the collation's", u"select ID from T where 'B' > 'a' and ID = 1", "ID\n1"},
        {"integer arithmetic wraps", u"select A * 1000000000 as x from T where ID = 1", "x\n-1294967296"},
        {"TOP n, m starts at row m", u"select top 1, 2 ID from T order by ID", "ID\n2"},
    };
    ExpectRows(cases, {false});
    EXPECT_NE(NativeErrorOf([&] { Run(u"select ID from T where A != 1"); }), 0) << "\"!=\" is no operator";
    const std::string unnamed = Run(u"select A + 1 from T where ID = 1");
    EXPECT_EQ(unnamed.substr(0, 5), "Expr{") << "an unnamed expression column is Expr and a GUID";
}

TEST_F(ABSSQLSelect, ErrorsNameTheirCodeAndPlace) {
    struct Case {
        const char16_t* sql;
        const char16_t* message;
    };
    const Case cases[] = {
        {u" ; ", u"Blank SQL command - Native error: 30145"},
        {u"select A from T x y", u"End of SQL command expected, but 'y' found at line 1, column 19 - Native error: 20260"},
        {u"update T set A = 1", u"Not implemented yet: 'update' at line 1, column 1 - Native error: 20309"},
        {u"hello", u"SQL token expected, but 'hello' found at line 1, column 1 - Native error: 30154"},
        {u"values (1)", u"SQL token expected, but 'values' found at line 1, column 1 - Native error: 30153"},
        {u"select top x A from T", u"Integer expected, but 'x' found at line 1, column 12 - Native error: 30158"},
        {u"select A T", u"Token 'FROM' expected, but '' found at line 1, column 10 - Native error: 30184"},
        {u"select Q from T", u"Cannot find field Q - Native error: 10305"},
        {u"select A from T order by Q", u"Column 'Q' from ORDER BY clause not found - Native error: 30195"},
        {u"select A from T order by 2", u"Invalid field number in ORDER BY clause: 2 - Native error: 20243"},
        {u"select A from T where Q = 1", u"Search condition is not applicable - Native error: 30144"},
        {u"select A from T having A > 1", u"'Having' condition is not applicable - Native error: 20244"},
        {u"select U.A from T", u"Invalid table name in reference. Table name = T, table alias = , tname = U - Native error: 30327"},
        {u"select A from T, T", u"Not implemented yet: ',' at line 1, column 16 - Native error: 20309"},
        {u"select A from T password x",
         u"Quoted password expected (for PASSWORD \"passwordData\"), but '***' found at line 1, column 26 - Native error: 30178"},
        {u"select A from Missing", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        const String text = ErrorTextOf([&] { Run(c.sql); });
        if (*c.message) EXPECT_EQ(text, c.message);
        else EXPECT_NE(text, u"(no error)");
    }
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

} // namespace
} // namespace brimlow
