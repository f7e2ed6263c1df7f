// INSERT, UPDATE, DELETE, the table and index definition statements, the transaction statements and
// SELECT ... INTO through the query component. Expected rows, counts, definitions and errors are
// written by hand from the table below and the statements' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "QueryRows.h"
#include "SharedFileConnections.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSSession.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/query/ABSTable.h"
#include "RecipesCursorSupport.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_statements_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

class ABSSQLStatements : public ::testing::Test {
protected:
    void SetUp() override {
        OpenDatabase(true);
        Exec(u"create table T (ID autoinc, A integer, S varchar(20), F double, primary key (ID))");
        Exec(u"insert into T (A, S, F) values (3, 'pear', 1.5), (1, 'fig', 2.25), (4, 'pear', -1), (1, 'apple', 0), "
             u"(5, null, 10), (2, 'fig', 3)");
    }
    void TearDown() override { CloseDatabase(); }
    void OpenDatabase(bool create) {
        db = std::make_unique<TABSDatabase>();
        db->SetDatabaseName(u"SQLDB");
        db->SetDatabaseFileName(dir.File("stmt.qbk"));
        if (create) {
            db->SetPageSize(4096);
            db->CreateDatabase();
        }
        db->Open();
    }
    void CloseDatabase() {
        query.reset();
        db->Close();
        db.reset();
    }
    TABSQuery& Query(StringView sql) {
        query = std::make_unique<TABSQuery>();
        query->SetDatabaseName(u"SQLDB");
        query->SetSQLText(sql);
        return *query;
    }
    // Runs a statement without a result; its RowsAffected.
    int32_t Exec(StringView sql) {
        TABSQuery& q = Query(sql);
        q.ExecSQL();
        return q.RowsAffected();
    }
    // One line per row, values joined by "|", NULL as "-".
    std::string Rows(StringView sql) {
        TABSQuery& q = Query(sql);
        q.Open();
        std::string out = RowLines(q);
        q.Close();
        return out;
    }
    std::string Table(StringView table = u"T") { return Rows(String(u"select * from ") + String(table) + u" order by 1"); }

    // The stored definitions of a table: "name type size required default" per field, then
    // "index: name fields desc caseins options" per index.
    std::string Definitions(StringView tableName) {
        TABSTable t;
        t.SetDatabaseName(u"SQLDB");
        t.SetTableName(tableName);
        t.Open();
        t.Close();
        std::string out;
        for (int32_t i = 0; i < t.RestructureFieldDefs().Count(); ++i) {
            const TABSAdvFieldDef& f = *t.RestructureFieldDefs()[i];
            out += Utf16ToUtf8(f.Name) + " " + std::to_string(static_cast<int>(f.DataType)) + " " +
                   std::to_string(f.Size) + (f.Required ? " required" : "") +
                   (f.DefaultValue.IsNull() ? "" : " default=" + Utf16ToUtf8(f.DefaultValue.AsWideString())) + "\n";
        }
        for (int32_t i = 0; i < t.RestructureIndexDefs().Count(); ++i) {
            const TABSAdvIndexDef& x = *t.RestructureIndexDefs()[i];
            out += "index: " + Utf16ToUtf8(x.Name) + " " + Utf16ToUtf8(x.Fields) + " desc=" + Utf16ToUtf8(x.DescFields) +
                   " nocase=" + Utf16ToUtf8(x.CaseInsFields) + (x.Options.Contains(TIndexOption::ixPrimary) ? " primary" : "") +
                   (x.Options.Contains(TIndexOption::ixUnique) ? " unique" : "") + "\n";
        }
        return out;
    }

    struct ErrorCase {
        const char16_t* sql;
        const char16_t* message;
    };
    template <size_t N>
    void ExpectErrors(const ErrorCase (&cases)[N]) {
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(Utf16ToUtf8(c.sql));
            EXPECT_EQ(ErrorTextOf([&] { Exec(c.sql); }), c.message);
        }
    }

    TempDir dir;
    std::unique_ptr<TABSDatabase> db;
    std::unique_ptr<TABSQuery> query;
};

const char* const kStartRows = "1|3|pear|1.5\n2|1|fig|2.25\n3|4|pear|-1\n4|1|apple|0\n5|5|-|10\n6|2|fig|3";

TEST_F(ABSSQLStatements, InsertRowsByNameByPositionAndFromSelect) {
    EXPECT_EQ(Table(), kStartRows);
    EXPECT_EQ(Exec(u"insert into T values (7, 9, 'kiwi')"), 1) << "values fill the first fields by position";
    EXPECT_EQ(Rows(u"select A, S, F from T where ID = 7"), "9|kiwi|-");
    EXPECT_EQ(Exec(u"insert into T (S, A) values ('lime', 8), ('plum', -3)"), 2);
    EXPECT_EQ(Rows(u"select ID, A, S from T where ID > 7"), "8|8|lime\n9|-3|plum");
    EXPECT_EQ(Exec(u"insert into T (A, S) select A + 100, S from T where A = 1"), 2);
    EXPECT_EQ(Exec(u"insert into T (A, S) (select A + 200, S from T where A = 1)"), 2) << "the parenthesised form";
    EXPECT_EQ(Rows(u"select A, S from T where A > 100 order by A, S"), "101|apple\n101|fig\n201|apple\n201|fig");
    EXPECT_EQ(Exec(u"insert into T (A, S) values (1 + 2 * 3, 'a' || 'b')"), 1) << "values are expressions";
    EXPECT_EQ(Rows(u"select A, S from T where S = 'ab'"), "7|ab");
}

// The target of a one-row INSERT: a table that browses no rows shows none of the stored ones, and a
// row inserted and posted through it is stored as by any table (the autoincrement value included).
TEST_F(ABSSQLStatements, ATableThatBrowsesNoRowsStillAddsThem) {
    TABSTable t;
    t.SetDatabaseName(u"SQLDB");
    t.SetTableName(u"T");
    t.SetBrowsesNoRows(true);
    t.Open();
    EXPECT_TRUE(t.Eof()) << "six rows are stored";
    t.Insert();
    t.FieldByName(u"A")->SetAsInteger(9);
    t.FieldByName(u"S")->SetAsString(u"kiwi");
    t.Post();
    EXPECT_TRUE(t.Eof());
    t.Close();
    EXPECT_EQ(Rows(u"select ID, A, S from T where A = 9"), "7|9|kiwi");
    EXPECT_EQ(Rows(u"select count(*) from T"), "7");
}

TEST_F(ABSSQLStatements, InsertSelectOfItsOwnTableDoublesOnce) {
    EXPECT_EQ(Exec(u"create table U (A integer, S varchar(10))"), 0);
    EXPECT_EQ(Exec(u"insert into U values (1, 'x'), (2, 'y'), (3, null)"), 3);
    EXPECT_EQ(Exec(u"insert into U select * from U"), 3);
    EXPECT_EQ(Rows(u"select A, S from U order by A, S"), "1|x\n1|x\n2|y\n2|y\n3|-\n3|-");
    EXPECT_EQ(Exec(u"insert into T (A, S, F) select A, S, F from T"), 6) << "a live-capable single-table SELECT too";
    EXPECT_EQ(Rows(u"select count(*) from T"), "12");
}

// Columns an INSERT ... SELECT leaves out take their defaults and the next autoincrement values; a
// NULL it gives stays NULL; a required column it leaves NULL refuses the statement, which then
// inserts none of its rows (inside a transaction those before the refused one, until the rollback).
TEST_F(ABSSQLStatements, InsertSelectFillsDefaultsAndChecksRequiredColumns) {
    Exec(u"create table D (ID autoinc, N integer, S varchar(20) default 'none' not null, W integer default 7, "
         u"primary key (ID))");
    EXPECT_EQ(Exec(u"insert into D (N) select A from T where A < 3"), 3);
    EXPECT_EQ(Exec(u"insert into D (N, W) select A, null from T where ID = 1"), 1);
    EXPECT_EQ(Exec(u"insert into D (W, N) select A, ID from T where ID = 6"), 1) << "columns in another order";
    const char* const filled = "1|1|none|7\n2|1|none|7\n3|2|none|7\n4|3|none|-\n5|6|none|2";
    EXPECT_EQ(Rows(u"select ID, N, S, W from D order by ID"), filled);
    const String error = ErrorTextOf([&] { Exec(u"insert into D (N, S) select A, S from T where ID >= 4"); });
    EXPECT_FALSE(error.empty()) << "the row of ID 5 has no S";
    EXPECT_EQ(Rows(u"select ID, N, S, W from D order by ID"), filled) << "none of the statement's rows stays";
    Exec(u"start transaction");
    EXPECT_FALSE(ErrorTextOf([&] { Exec(u"insert into D (N, S) select A, S from T where ID >= 4"); }).empty());
    EXPECT_EQ(Rows(u"select ID, N, S, W from D order by ID"), std::string(filled) + "\n6|1|apple|7")
        << "in a transaction the row before the failing one stays";
    Exec(u"rollback");
    EXPECT_EQ(Rows(u"select ID, N, S, W from D order by ID"), filled);
}

// A text copied into a memo column is stored as the text alone: no terminator after it.
TEST_F(ABSSQLStatements, InsertSelectOfTextIntoAMemoColumnStoresTheTextAlone) {
    Exec(u"create table M (ID integer, Note memo)");
    EXPECT_EQ(Exec(u"insert into M (ID, Note) select ID, S from T"), 6);
    EXPECT_EQ(Rows(u"select ID, Note, length(Note) from M where ID <> 5 order by ID"),
              "1|pear|4\n2|fig|3\n3|pear|4\n4|apple|5\n6|fig|3");
    EXPECT_EQ(Rows(u"select Note from M where ID = 5"), "-") << "a NULL stays NULL";
    EXPECT_EQ(Exec(u"insert into M (ID, Note) select 7, S || 'x' from T where ID = 2"), 1) << "an expression's text";
    EXPECT_EQ(Rows(u"select Note from M where ID = 7"), "figx");
}

TEST_F(ABSSQLStatements, InsertErrors) {
    const ErrorCase cases[] = {
        {u"insert into T (A, S) values (1)",
         u"Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column 31 - Native error: 20259"},
        {u"insert into T values (1 x 2)",
         u"')' or ',' symbol expected, but 'x' found at line 1, column 25 - Native error: 30212"},
        {u"insert into T values (1 2)",
         u"')' or ',' symbol expected, but '2' found at line 1, column 25 - Native error: 30212"},
        {u"insert into T values ()", u"Error parsing parameter ')' at line 1, column 23 - Native error: 30357"},
        {u"insert T values (1)", u"Token 'INTO' expected, but 'T' found at line 1, column 8 - Native error: 30206"},
        {u"insert into T", u"Unexpected end of SQL command found at line 1, column 13 - Native error: 30209"},
        {u"insert into T values 1", u"'(' symbol expected, but '1' found at line 1, column 22 - Native error: 30214"},
        {u"insert into T (A, 3) values (1, 2)", u"Field name expected, but '3' found at line 1, column 19 - Native error:  2156"},
        {u"insert into T values (1, 2, 'a', 4, 5)",
         u"Too many values for table 'T': 5 values, 4 fields - Native error: 20362"},
        {u"insert into T (A) select A, S from T",
         u"Number of field names does not equal the number of field values: 1 <> 2. Found at line 1, column 19 - Native error: 20259"},
        {u"insert into T (A) values (Q)", u""},
        {u"insert into T (A) (select A from T) 5",
         u"End of SQL command expected, but '5' found at line 1, column 37 - Native error: 20260"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        const String text = ErrorTextOf([&] { Exec(c.sql); });
        if (*c.message) EXPECT_EQ(text, c.message);
        else EXPECT_NE(text, u"(no error)");
    }
    EXPECT_EQ(Table(), kStartRows) << "no failed statement inserted a row";
}

// Whatever stops a statement reaches the caller as an engine error with its native code, and its
// message names the column, function or text at fault: a constraint of the engine (not the dataset's
// wrapper around it), a value a column refuses (never cut to fit it), a function that cannot compute.
TEST_F(ABSSQLStatements, EveryFailureCarriesItsEngineCode) {
    const ErrorCase cases[] = {
        {u"insert into T (ID, A) values (1, 0)", u"Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319"},
        {u"update T set ID = 2 where ID = 1", u"Primary Key constraint 'C_PK$ID' violated. Duplicate found. - Native error: 30319"},
        {u"insert into T (Q) values (1)", u"Field 'Q' not found - Native error: 20397"},
        {u"update T set Q = 1", u"Field 'Q' not found - Native error: 20397"},
        {u"insert into T (A) values (99999999999)",
         u"99999999999 is not a valid value for field 'A'. The allowed range is -2147483648 to 2147483647 - Native error: 20397"},
        {u"insert into T (A) values (4294967297)",
         u"4294967297 is not a valid value for field 'A'. The allowed range is -2147483648 to 2147483647 - Native error: 20397"},
        {u"update T set A = A * 1000000000", u"Integer overflow in '*' - Native error: 20390"},
        {u"select todate('xx', 'YYYY') from T", u"'xx' is not a valid integer value in function 'TODATE' - Native error: 20396"},
        {u"select power(10, 400) from T", u"Floating point overflow in function 'POWER' - Native error: 20391"},
        {u"select frob(A) from T", u"Unknown function 'frob' at line 1, column 8 - Native error: 20393"},
        {u"select ID from T where F > date '2024-02-30'", u"Invalid DATE literal '2024-02-30' at line 1, column 33 - Native error: 20392"},
        {u"select ID from T where S like 'pe%' escape '%'",
         u"LIKE pattern 'pe%' ends in its escape character, which escapes nothing - Native error: 20394"},
    };
    ExpectErrors(cases);
    EXPECT_EQ(Table(), kStartRows) << "no failed statement changed a row";
}

// The index entries of changed and deleted rows leave with the values the rows had: searches through
// the indexes afterwards find each row under its new values only, and deleted rows nowhere.
TEST_F(ABSSQLStatements, UpdateAndDeleteKeepTheIndexesOfTheirRows) {
    Exec(u"create index iA on T (A)");
    Exec(u"create index iS on T (S)");
    EXPECT_EQ(Exec(u"update T set A = A + 10, S = 'new' where ID <= 3"), 3);
    EXPECT_EQ(Rows(u"select ID from T where A = 13 order by ID"), "1");
    EXPECT_EQ(Rows(u"select ID from T where A = 3 order by ID"), "");
    EXPECT_EQ(Rows(u"select ID from T where S = 'new' order by ID"), "1\n2\n3");
    EXPECT_EQ(Rows(u"select ID from T where S = 'pear' order by ID"), "");
    EXPECT_EQ(Exec(u"delete from T where A >= 11"), 3);
    EXPECT_EQ(Rows(u"select ID from T where S = 'new'"), "");
    EXPECT_EQ(Rows(u"select ID, A from T where A >= 0 order by A, ID"), "4|1\n6|2\n5|5");
    EXPECT_EQ(Exec(u"update T set ID = ID + 100"), 3) << "the primary key itself";
    EXPECT_EQ(Rows(u"select ID, S from T where ID > 100 order by ID"), "104|apple\n105|-\n106|fig");
    EXPECT_EQ(Exec(u"insert into T (ID, A) values (4, 7)"), 1) << "the old key is free again";
}

// Key updates over a table of many index leaves: keys moved past every other row, before the first
// and onto keys other rows hold. The tables' indexes (a primary key and a descending composite with
// nulls) keep every row, a refused update changes no row, in a transaction as outside one.
TEST_F(ABSSQLStatements, KeyUpdatesOverManyLeavesKeepEveryIndexAndRefuseDuplicates) {
    Exec(u"create table K (N integer, G integer, primary key (N))");
    Exec(u"create index iGN on K (G desc, N)");
    Exec(u"start transaction");
    for (int32_t n = 1; n <= 2000; ++n)
        Exec(u"insert into K values (" + Utf8ToUtf16(std::to_string(n)) + u", " +
             (n % 9 == 0 ? String(u"null") : Utf8ToUtf16(std::to_string(n % 4))) + u")");
    Exec(u"commit");
    // The rows expected, kept here: N -> G (-1 for null).
    std::map<int32_t, int32_t> rows;
    for (int32_t n = 1; n <= 2000; ++n) rows[n] = n % 9 == 0 ? -1 : n % 4;
    const auto byKey = [&] {
        std::string out;
        for (const auto& [n, g] : rows) out += (out.empty() ? "" : "\n") + std::to_string(n);
        return out;
    };
    const auto byComposite = [&] {
        std::vector<std::pair<int32_t, int32_t>> v;
        for (const auto& [n, g] : rows) v.emplace_back(-g, n); // descending G, nulls last
        std::sort(v.begin(), v.end());
        std::string out;
        for (const auto& [g, n] : v) out += (out.empty() ? "" : "\n") + std::to_string(n);
        return out;
    };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Rows(u"select N from K order by N"), byKey());
        EXPECT_EQ(Rows(u"select N from K order by G desc, N"), byComposite());
        EXPECT_EQ(Rows(u"select count(*) from K where N >= -100000"), std::to_string(rows.size()));
    };
    EXPECT_EQ(Exec(u"update K set N = N + 100000 where N <= 700"), 700);
    for (int32_t n = 1; n <= 700; ++n) rows[n + 100000] = rows[n], rows.erase(n);
    check("moved past the last key");
    EXPECT_EQ(Exec(u"update K set N = -N where N >= 1500 and N <= 2000"), 501);
    for (int32_t n = 1500; n <= 2000; ++n) rows[-n] = rows[n], rows.erase(n);
    check("moved before the first key");

    const std::string before = Rows(u"select N, G from K order by N");
    const char16_t* const refused[] = {
        u"update K set N = N + 1 where N >= 701 and N <= 900",
        u"update K set N = 100001 where N = 800",
        u"update K set N = N - 99999 where N > 100000",
    };
    for (const char16_t* sql : refused) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        EXPECT_NE(ErrorTextOf([&] { Exec(sql); }).find(u"30319"), String::npos);
        EXPECT_EQ(Rows(u"select N, G from K order by N"), before);
        Exec(u"start transaction");
        EXPECT_EQ(Exec(u"update K set N = N + 200000 where N >= 1000 and N < 1100"), 100);
        EXPECT_NE(ErrorTextOf([&] { Exec(sql); }).find(u"30319"), String::npos);
        Exec(u"rollback");
        EXPECT_EQ(Rows(u"select N, G from K order by N"), before);
    }
    check("after the refused updates");
    EXPECT_EQ(Exec(u"update K set N = N + 100 where N >= 1400 and N < 1500"), 100) << "into the keys freed above";
    for (int32_t n = 1499; n >= 1400; --n) rows[n + 100] = rows[n], rows.erase(n);
    check("moved into keys freed before");
}

TEST_F(ABSSQLStatements, UpdateAndDeleteCountTheirRows) {
    EXPECT_EQ(Exec(u"update T set A = A + 1 where ID = 5"), 1);
    EXPECT_EQ(Rows(u"select A from T where ID = 5"), "6");
    EXPECT_EQ(Exec(u"update T set T.A = 0, S = S || '!' where S = 'fig'"), 2) << "the table's own name may qualify";
    EXPECT_EQ(Rows(u"select ID, A, S from T where A = 0 order by ID"), "2|0|fig!\n6|0|fig!");
    EXPECT_EQ(Exec(u"update T set A = A * 10 where A > 3 order by A desc"), 2) << "a change of order does not disturb the walk";
    EXPECT_EQ(Rows(u"select A from T order by ID"), "3\n0\n40\n1\n60\n0");
    EXPECT_EQ(Exec(u"update T set S = null, F = ID"), 6);
    EXPECT_EQ(Rows(u"select count(*), sum(F) from T where S is null"), "6|21");
    EXPECT_EQ(Exec(u"update T set A = 1 where ID > 100"), 0);
    EXPECT_EQ(Exec(u"delete from T where A > 1"), 3);
    EXPECT_EQ(Rows(u"select ID from T order by ID"), "2\n4\n6");
    EXPECT_EQ(Exec(u"delete from T"), 3);
    EXPECT_EQ(Table(), "");
    const ErrorCase cases[] = {
        {u"update T x set x.A = 1", u"Token '=' expected, but '.' found at line 1, column 17 - Native error: 30221"},
        {u"update T A = 1", u"Token 'SET' expected, but '=' found at line 1, column 12 - Native error: 30220"},
        {u"update T set A = 1 S = 2", u"Token ',' expected, but 'S' found at line 1, column 20 - Native error: 30222"},
        {u"update T set A = 1,", u"Unexpected end of SQL command found at line 1, column 19 - Native error: 30223"},
        {u"update T set A = 1 where", u""},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        const String text = ErrorTextOf([&] { Exec(c.sql); });
        if (*c.message) EXPECT_EQ(text, c.message);
        else EXPECT_NE(text, u"(no error)");
    }
}

// Each numeric column type takes an UPDATE's value as its field stores it: a value the column holds
// unchanged (the ends of its range included), one outside its range refused with the column named and
// no row changed, NULL and values of other types through the field's conversion. A row whose later
// value needs that conversion is changed once: its earlier columns are computed from the row as stored.
TEST_F(ABSSQLStatements, UpdateStoresNumbersInEachColumnTypeAsItsFieldWould) {
    Exec(u"create table N (ID integer, SI shortint, UB byte, SM smallint, WO word, I integer, CA cardinal, "
         u"LI largeint, D double, primary key (ID))");
    Exec(u"insert into N values (1, 0, 0, 0, 0, 0, 0, 0, 0), (2, 1, 1, 1, 1, 1, 1, 1, 1.5)");
    EXPECT_EQ(Exec(u"update N set SI = SI - 128, UB = UB + 255, SM = SM - 32768, WO = WO + 65535, I = I + 2147483647, "
                   u"CA = CA + 4294967295, LI = LI - 9223372036854775807 - 1, D = D + 0.25 where ID = 1"),
              1);
    const char* const ends = "1|-128|255|-32768|65535|2147483647|4294967295|-9223372036854775808|0.25\n"
                             "2|1|1|1|1|1|1|1|1.5";
    EXPECT_EQ(Table(u"N"), ends);
    struct Refused {
        const char16_t* sql;
        std::vector<const char16_t*> parts; // parts of the error's text
    };
    const Refused refused[] = {
        {u"update N set SI = I + 127 where ID = 2", {u"'SI'", u"128"}},
        {u"update N set UB = I + 255 where ID = 2", {u"'UB'", u"256"}},
        {u"update N set SM = I + 32767 where ID = 2", {u"'SM'", u"32768"}},
        {u"update N set WO = I - 2 where ID = 2", {u"'WO'", u"-1"}},
        {u"update N set SM = 0, I = I + 2147483648", {u"'I'", u"4294967295"}},
        {u"update N set CA = I - 2 where ID = 2", {u"'CA'", u"-1"}},
        {u"update N set LI = LI + 9223372036854775807", {u"Integer overflow in '+'"}}, // on the second row
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(Utf16ToUtf8(r.sql));
        const String text = ErrorTextOf([&] { Exec(r.sql); });
        for (const char16_t* part : r.parts) EXPECT_NE(text.find(part), String::npos) << Utf16ToUtf8(text);
        EXPECT_EQ(Table(u"N"), ends) << "no row changed";
    }
    struct Converted {
        const char16_t* sql;
        const char* row2; // row 2 afterwards
    };
    const Converted converted[] = {
        {u"update N set I = I + 1, SM = '7' where ID = 2", "2|1|1|7|1|2|1|1|1.5"},
        {u"update N set D = I, LI = D * 4 where ID = 2", "2|1|1|7|1|2|1|8|2"},
        {u"update N set SM = null, WO = WO + 1, SI = 2.0 where ID = 2", "2|2|1|-|2|2|1|8|2"},
    };
    for (const Converted& c : converted) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        EXPECT_EQ(Exec(c.sql), 1);
        EXPECT_EQ(Rows(u"select * from N where ID = 2"), c.row2);
    }
}

// UPDATE and DELETE change rows selected before the first change, however the change moves them in
// the order of the walk, and a statement that fails on a later row leaves none of its changes outside
// a transaction; inside one, the rollback brings the table back whole.
TEST_F(ABSSQLStatements, UpdateAndDeleteChangeTheRowsSelectedBeforeAnyChange) {
    EXPECT_EQ(Exec(u"update T set ID = ID + 10 where ID >= 1"), 6) << "each row moves ahead of the walk";
    EXPECT_EQ(Rows(u"select ID, A from T order by ID"), "11|3\n12|1\n13|4\n14|1\n15|5\n16|2");
    EXPECT_EQ(Exec(u"update T set ID = ID - 10, A = ID * 10 where ID <= 16"), 6) << "later values see the new ID";
    EXPECT_EQ(Rows(u"select ID, A from T order by ID"), "1|10\n2|20\n3|30\n4|40\n5|50\n6|60");
    EXPECT_EQ(Exec(u"delete from T where ID >= 2 and ID <= 5"), 4);
    EXPECT_EQ(Rows(u"select ID from T where ID >= 1 order by ID"), "1\n6");

    Exec(u"create table R (N integer, S varchar(10) not null, W smallint, primary key (N))");
    Exec(u"insert into R values (1, 'a', 0), (2, 'b', 0), (3, 'c', 0), (4, 'd', 0), (6, 'f', 0)");
    const char* const start = "1|a|0\n2|b|0\n3|c|0\n4|d|0\n6|f|0";
    ManualClock clock; // an UPDATE that failed on a lock would be tried again, 100 ms apart
    ScopedClockOverride useClock{clock};
    struct Failing {
        const char16_t* sql;
        const char16_t* part; // a part of the error's text
    };
    const Failing failing[] = {
        {u"update R set N = 10 - N", u"30319"},                     // 1, 2, 3 move; 4 would take 6's key
        {u"update R set N = N + 2 where N >= 3", u"30319"},         // 3 moves; 4 would take 6's key
        {u"update R set S = S || '+', W = N * 10000", u"40000"},    // 1 to 3 change; 40000 is no smallint
        {u"update R set S = case when N < 4 then 'x' else null end", u"Field 'S' must have a value - Native error: 20397"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(Utf16ToUtf8(f.sql));
        const uint64_t slept = clock.TotalSlept();
        const String text = ErrorTextOf([&] { Exec(f.sql); });
        EXPECT_NE(text.find(f.part), String::npos) << Utf16ToUtf8(text);
        EXPECT_EQ(clock.TotalSlept(), slept) << "a failure that would fail again is not retried";
        EXPECT_EQ(Rows(u"select N, S, W from R order by N"), start) << "outside a transaction";
        Exec(u"start transaction");
        Exec(u"delete from R where N = 1");
        EXPECT_NE(ErrorTextOf([&] { Exec(f.sql); }).find(f.part), String::npos);
        Exec(u"rollback");
        EXPECT_EQ(Rows(u"select N, S, W from R order by N"), start) << "after the rollback";
    }
    EXPECT_EQ(Exec(u"update R set N = 10 - N, W = N where N < 4"), 3) << "the table takes changes as before";
    EXPECT_EQ(Rows(u"select N, S, W from R order by N"), "4|d|0\n6|f|0\n7|c|7\n8|b|8\n9|a|9");
}

// SET (columns) = (query): each row takes the query's first row (NULLs when it has none), read before
// any column of the row changes. "T.col" or "alias.col" in the query reads the row being updated
// unless the query names that table or alias itself.
TEST_F(ABSSQLStatements, UpdateSetsColumnsFromARowQuery) {
    Exec(u"create table U (ID integer, C integer, D varchar(10))");
    Exec(u"insert into U values (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c')");
    Exec(u"create table V (ID integer, A integer, S varchar(20), F double)");
    struct Case {
        const char* rule;
        const char16_t* sql;
        int32_t rows;
        const char* table; // ID|A|S|F of V afterwards
    };
    const Case cases[] = {
        {"correlated on the table's name; no row gives NULLs", u"update V set (A, S) = (select C, D from U where U.ID = V.ID)", 6,
         "1|10|a|1.5\n2|20|b|2.25\n3|30|c|-1\n4|-|-|0\n5|-|-|10\n6|-|-|3"},
        {"uncorrelated, with WHERE", u"update V set (F, S) = (select max(C), min(D) from U) where A = 1", 2,
         "1|3|pear|1.5\n2|1|a|30\n3|4|pear|-1\n4|1|a|30\n5|5|-|10\n6|2|fig|3"},
        {"correlated on the alias; the query's own V is the inner table; a NULL of the row stands as the NULL "
         "literal does (S = NULL holds for a NULL S)",
         u"update V x set (A) = (select count(*) from V where V.S = x.S)", 6,
         "1|2|pear|1.5\n2|2|fig|2.25\n3|2|pear|-1\n4|1|apple|0\n5|1|-|10\n6|2|fig|3"},
        {"every value from the row as it was; a qualified SET column",
         u"update V set (V.A, F) = (select V.A + C, V.F * 2 + V.A from U where ID = 1) where ID <= 2", 2,
         "1|13|pear|6\n2|11|fig|5.5\n3|4|pear|-1\n4|1|apple|0\n5|5|-|10\n6|2|fig|3"},
        {"a NULL in the updated row", u"update V set (A) = (select count(*) from U where U.D = V.S or V.S is null)", 6,
         "1|0|pear|1.5\n2|0|fig|2.25\n3|0|pear|-1\n4|0|apple|0\n5|3|-|10\n6|0|fig|3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Exec(u"delete from V");
        Exec(u"insert into V select * from T");
        try {
            EXPECT_EQ(Exec(c.sql), c.rows);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
        }
        EXPECT_EQ(Rows(u"select ID, A, S, F from V order by ID"), c.table);
    }

    // A statement parameter before and inside the query: the values live in the statement's lexer and
    // in the tokens copied out of it.
    TABSQuery& q = Query(u"update T set (S) = (select D from U where ID = :u) where ID = :t");
    q.ParamByName(u"u")->Value = Variant(int32_t(3));
    q.ParamByName(u"t")->Value = Variant(int32_t(6));
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_EQ(Rows(u"select S from T where ID = 6"), "c");

    const std::string before = Table();
    const ErrorCase errors[] = {
        {u"update T set (A, S) = (select C from U)",
         u"Number of field names does not equal the number of subquery columns: 2 <> 1 - Native error: 20382"},
        {u"update T set (A S) = (select C, D from U)", u"Token ')' expected, but 'S' found at line 1, column 17 - Native error: 30494"},
        {u"update T set (A) (select C from U)", u"Token '=' expected, but '(' found at line 1, column 18 - Native error: 30495"},
        {u"update T set (A) = 5", u"Token '(' expected, but '5' found at line 1, column 20 - Native error: 20381"},
        {u"update T set (A) = (5)", u"Token 'SELECT' expected, but '5' found at line 1, column 21 - Native error: 20381"},
        {u"update T set (A) = (select C from U) S = 1",
         u"End of SQL command expected, but 'S' found at line 1, column 38 - Native error: 20260"},
        {u"update T set () = (select C from U)", u"Field name expected, but ')' found at line 1, column 15 - Native error:  2156"},
        {u"update T set (A) = (select C from U where ID = T.Missing)", u""},
    };
    for (const ErrorCase& c : errors) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        const String text = ErrorTextOf([&] { Exec(c.sql); });
        if (*c.message) EXPECT_EQ(text, c.message);
        else EXPECT_NE(text, u"(no error)");
    }
    EXPECT_EQ(Table(), before) << "no failed statement changed a row";
}

TEST_F(ABSSQLStatements, SeveralStatementsSumTheirCounts) {
    TABSQuery& q = Query(u"delete from T where ID < 3; update T set A = 0; select ID, A from T order by ID desc");
    q.Open();
    EXPECT_EQ(q.RowsAffected(), 6);
    q.First();
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 6);
    EXPECT_EQ(q.RecordCount(), 4);
}

// A text of several statements stops at its first failure, and what ran before it stays. A SELECT
// whose rows would be read only when fetched (a live result) is no exception: only the last
// statement's result is ever fetched, so the earlier ones are read as they run.
TEST_F(ABSSQLStatements, SeveralStatementsStopAtTheFirstFailure) {
    struct Case {
        const char16_t* sql;
        int32_t code;
        const char* rowsAfter; // the IDs left in T
    };
    const Case cases[] = {
        {u"select ID from T where 6 / (A - 1) > 0; delete from T", 30128, "1,2,3,4,5,6"},
        {u"select ID from T where A = (select A from T); delete from T", 20247, "1,2,3,4,5,6"},
        {u"delete from T where ID = 1; select Q from T; delete from T", 10305, "2,3,4,5,6"},
        {u"delete from T where ID = 2; insert into T (ID, A) values (3, 0); delete from T", 30319, "1,3,4,5,6"},
    };
    for (bool live : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(Utf16ToUtf8(c.sql) + (live ? " (live)" : ""));
            TABSQuery& q = Query(c.sql);
            q.SetRequestLive(live);
            EXPECT_EQ(NativeErrorOf([&] { q.ExecSQL(); }), c.code);
            std::string ids = Rows(u"select ID from T order by ID");
            std::replace(ids.begin(), ids.end(), '\n', ',');
            EXPECT_EQ(ids, c.rowsAfter);
            Exec(u"delete from T");
            Exec(u"insert into T (ID, A, S, F) values (1, 3, 'pear', 1.5), (2, 1, 'fig', 2.25), (3, 4, 'pear', -1), "
                 u"(4, 1, 'apple', 0), (5, 5, null, 10), (6, 2, 'fig', 3)");
        }
}

TEST_F(ABSSQLStatements, TransactionsRollBackAndCommitForGood) {
    Exec(u"start transaction");
    EXPECT_EQ(Exec(u"insert into T (A) values (100)"), 1);
    EXPECT_EQ(Exec(u"update T set A = 0"), 7);
    EXPECT_EQ(Exec(u"delete from T where ID = 1"), 1);
    EXPECT_EQ(Rows(u"select count(*) from T"), "6");
    Exec(u"rollback");
    EXPECT_EQ(Table(), kStartRows);

    Exec(u"start transaction");
    Exec(u"insert into T (A, S) values (7, 'kept'); delete from T where ID = 2");
    Exec(u"commit work flush");
    EXPECT_FALSE(db->InTransaction());
    CloseDatabase();
    OpenDatabase(false);
    EXPECT_EQ(Rows(u"select ID, A, S from T where ID = 2 or ID = 7"), "7|7|kept");

    const ErrorCase cases[] = {
        {u"start work", u"Token 'TRANSACTION' expected, but 'work' found at line 1, column 7 - Native error: 30460"},
        {u"start", u"Unexpected end of SQL command found at line 1, column 1 - Native error: 30459"},
    };
    ExpectErrors(cases);
    EXPECT_NE(ErrorTextOf([&] { Exec(u"commit"); }), u"(no error)") << "no transaction to commit";
}

TEST_F(ABSSQLStatements, CreateTableGivesExactlyItsDefinitions) {
    Exec(u"create table R (ID AUTOINC, Name VARCHAR(40) NOT NULL DEFAULT 'x', PRIMARY KEY (ID))");
    EXPECT_EQ(Definitions(u"R"), "ID " + std::to_string(static_cast<int>(A::aftAutoInc)) +
                                     " 0\nName " + std::to_string(static_cast<int>(A::aftString)) +
                                     " 40 required default=\"x\"\nindex: C_PK$ID ID desc= nocase= primary\n");
    Exec(u"create table K (A integer unique, B varchar(5) nocheck, C autoinc(smallint, increment 2, startvalue 10), "
         u"unique index (A, B), index Idx1 (A desc, B nocase), primary key Pk (C))");
    EXPECT_EQ(Definitions(u"K"),
              "A " + std::to_string(static_cast<int>(A::aftInteger)) + " 0\nB " +
                  std::to_string(static_cast<int>(A::aftString)) + " 5\nC " +
                  std::to_string(static_cast<int>(A::aftAutoIncSmallint)) +
                  " 0\nindex: C_Unique$A A desc= nocase= unique\nindex: C_Unique$A$B A;B desc= nocase= unique\n"
                  "index: Idx1 A;B desc=A nocase=B\nindex: Pk C desc= nocase= primary\n");
    EXPECT_EQ(Exec(u"insert into K (A, B) values (1, 'a'), (2, 'b')"), 2);
    EXPECT_EQ(Rows(u"select C from K order by C"), "12\n14") << "AUTOINC(SMALLINT, INCREMENT 2, STARTVALUE 10)";
    Exec(u"create table if not exists K (Z integer)");
    EXPECT_EQ(Rows(u"select count(*) from K"), "2") << "IF NOT EXISTS leaves the table alone";
    Exec(u"drop table Missing");
    Exec(u"drop table if exists K");
    EXPECT_NE(ErrorTextOf([&] { Rows(u"select * from K"); }), u"(no error)") << "K is gone";
    Exec(u"create table D (N integer default 7, W float default -2.5, Z date default now, Q integer null)");
    Exec(u"insert into D (Q) values (1)");
    EXPECT_EQ(Rows(u"select N, W, Q, case when Z is null then 0 else 1 end from D"), "7|-2.5|1|1");
}

TEST_F(ABSSQLStatements, CreateTableErrors) {
    const ErrorCase cases[] = {
        {u"create table T (Z integer)", u"Cannot create table. Table 'T' already exists - Native error: 30247"},
        {u"create table V (S varchar)", u"'(' symbol expected, but ')' found at line 1, column 26 - Native error: 30233"},
        {u"create table V (N integer(10))", u"')' or ',' symbol expected, but '10' found at line 1, column 27 - Native error: 30229"},
        {u"create table V (N autoincsmallint(integer))",
         u"Unexpected token 'integer' found at line 1, column 35 - Native error: 30294"},
        {u"create table V (N autoinc(double))",
         u"Unsupported Autoinc DataType (double) found at line 1, column 27 - Native error: 30295"},
        {u"create table V (N number)", u"Unknown field type 'number' at line 1, column 19 - Native error: 30232"},
        {u"create table V (N integer) x", u"Unexpected token 'x' found at line 1, column 28 - Native error: 30246"},
        {u"create table V N integer", u"Token '(' expected, but 'integer' found at line 1, column 18 - Native error: 30226"},
        {u"create table V (N integer not 5)", u"Unexpected end of SQL command found at line 1, column 31 - Native error: 30237"},
        {u"create table V (N integer not default)",
         u"'NULL' expected (for NOT NULL), but 'default' found at line 1, column 31 - Native error:  2011"},
        {u"create view V", u"Object type keyword expected, but 'view' found at line 1, column 8 - Native error: 30147"},
        {u"create", u"Unexpected end of SQL command found at line 1, column 1 - Native error: 30148"},
        {u"drop V", u"Object type keyword expected, but 'V' found at line 1, column 6 - Native error: 30149"},
        {u"alter index V", u"Object type keyword expected, but 'index' found at line 1, column 7 - Native error: 30151"},
        {u"rename", u"Unexpected end of SQL command found at line 1, column 1 - Native error: 30353"},
    };
    ExpectErrors(cases);
}

TEST_F(ABSSQLStatements, AlterRenameAndIndexes) {
    Exec(u"alter table T add (C integer, D varchar(3))");
    EXPECT_EQ(Rows(u"select ID, C, D from T where ID = 1"), "1|-|-");
    EXPECT_EQ(ErrorTextOf([&] { Exec(u"alter table T add (C integer)"); }),
              u"Field by name 'C' already exists - Native error: 30351");
    Exec(u"alter table T add (if not exists C integer, E integer)");
    Exec(u"alter table T modify (S varchar(80))");
    Exec(u"update T set S = 'a much longer name than twenty characters' where ID = 1");
    EXPECT_EQ(Rows(u"select S from T where ID = 1"), "a much longer name than twenty characters");
    Exec(u"alter table T drop C, D");
    Exec(u"alter table T drop (E)");
    Exec(u"alter table T rename column F to G");
    Exec(u"alter table T rename A to B");
    EXPECT_EQ(Rows(u"select * from T where ID = 2"), "2|1|fig|2.25");
    EXPECT_EQ(Rows(u"select B, G from T where ID = 2"), "1|2.25");
    Exec(u"alter table T rename to T2");
    Exec(u"rename table T2 to T3");
    Exec(u"rename T3 to T");
    EXPECT_EQ(Rows(u"select count(*) from T"), "6");

    Exec(u"create unique index X on T (B desc, S)");
    const std::string defs = Definitions(u"T");
    EXPECT_NE(defs.find("index: X B;S desc=B nocase= unique\n"), std::string::npos) << defs;
    Exec(u"drop index T.X");
    EXPECT_EQ(Definitions(u"T").find("index: X "), std::string::npos);
    EXPECT_EQ(ErrorTextOf([&] { Exec(u"alter table T drop Missing"); }).find(u"30349") != String::npos, true);
    EXPECT_EQ(ErrorTextOf([&] { Exec(u"alter table T modify (Missing integer)"); }),
              u"Field 'Missing' not found - Native error: 30259");
    Exec(u"truncate table T");
    Exec(u"insert into T (B) values (1)");
    EXPECT_EQ(Rows(u"select ID from T"), "1") << "TRUNCATE restarts the autoincrement values";
}

// A unique index over rows that already repeat a key is refused with the error a duplicate insert
// would give, and leaves no index and no constraint behind. Keys repeat when every part is equal
// (two NULLs too, as for inserts); texts that share the 20 bytes a tree keeps are told apart by their
// whole values. Both ways of building (sorted at once, and one by one past the build's memory).
TEST_F(ABSSQLStatements, AUniqueIndexOverRepeatedKeysIsRefusedAndLeavesNothing) {
    Exec(u"create table U (N integer, L varchar(60))");
    Exec(u"insert into U values (1, 'a shared beginning longer than twenty bytes: one'), "
         u"(2, 'a shared beginning longer than twenty bytes: two'), (null, 'x'), (null, 'y')");
    struct Case {
        const char16_t* sql;
        const char16_t* error; // nullptr: the index is made
    };
    const Case cases[] = {
        {u"create unique index X on T (A)", u"Constraint unique 'C_Unique$A' violated. Duplicate found. - Native error: 30320"},
        {u"create unique index X on T (S nocase)", u"Constraint unique 'C_Unique$S' violated. Duplicate found. - Native error: 30320"},
        {u"create unique index X on U (N)", u"Constraint unique 'C_Unique$N' violated. Duplicate found. - Native error: 30320"},
        {u"create unique index X on T (A, S)", nullptr},
        {u"create unique index X on U (L)", nullptr},
        {u"create index X on T (A)", nullptr},
    };
    const size_t limit = TABSBTreeRecordIndex::BuildMemoryLimit();
    for (size_t memory : {limit, size_t{1}}) {
        TABSBTreeRecordIndex::SetBuildMemoryLimit(memory);
        for (const Case& c : cases) {
            SCOPED_TRACE(Utf16ToUtf8(c.sql) + (memory == 1 ? " (one by one)" : ""));
            const String table = String(c.sql).find(u" on U ") != String::npos ? u"U" : u"T";
            EXPECT_EQ(ErrorTextOf([&] { Exec(c.sql); }), c.error ? c.error : u"(no error)");
            EXPECT_EQ(Definitions(table).find("index: X ") != std::string::npos, c.error == nullptr);
            if (!c.error) Exec(u"drop index " + table + u".X");
        }
    }
    TABSBTreeRecordIndex::SetBuildMemoryLimit(limit);
    EXPECT_EQ(Exec(u"insert into T (A) values (1)"), 1) << "no constraint was left on A";
    Exec(u"delete from T where A = 1");
    EXPECT_EQ(Exec(u"create unique index X on T (A)"), 0) << "once the repeats are gone";
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into T (A) values (3)"); }).find(u"30320"), String::npos);
}

// A multi-row INSERT ... VALUES whose later row fails keeps the rows posted before it, outside a
// transaction and inside one, in a file as in memory. INSERT ... SELECT outside a transaction writes in
// one batch, which its failure discards; inside one its rows before the failing one stay too. Inside a
// transaction the caller's rollback decides.
TEST_F(ABSSQLStatements, AFailingRowOfAnInsertKeepsTheRowsPostedBeforeIt) {
    struct Case {
        const char16_t* sql;
        const char* outside; // U's rows after the failure, U holding (1, 'one')
        const char* inside;  // ... inside a transaction, U also holding (50, 'kept')
    };
    const Case cases[] = {
        {u"insert into U values (2, 'two'), (1, 'again'), (3, 'three')", "1|one\n2|two", "1|one\n2|two\n50|kept"},
        {u"insert into U (N, S) select A, S from T where ID > 3 union all select 1, 'again' from T where ID = 1", "1|one",
         "1|one\n50|kept"},
        {u"insert into U select N + 10, S from U union all select 1, 'x' from U", "1|one",
         "1|one\n11|one\n50|kept\n60|kept"},
    };
    for (const char16_t* memory : {u"", u"memory "}) {
        const String u = String(memory) + u"U";
        for (const Case& c : cases) {
            // In memory, where no batch is discarded, the VALUES rows show the one rule of both kinds.
            if (memory[0] != 0 && String(c.sql).find(u"values") == String::npos) continue;
            String sql = c.sql;
            for (size_t at = 0; (at = sql.find(u" U", at)) != String::npos; at += u.size() + 1)
                if (at + 2 == sql.size() || sql[at + 2] == u' ') sql.replace(at + 1, 1, u);
            SCOPED_TRACE(Utf16ToUtf8(sql));
            Exec(u"create table " + u + u" (N integer, S varchar(10), primary key (N))");
            Exec(u"insert into " + u + u" values (1, 'one')");
            EXPECT_NE(ErrorTextOf([&] { Exec(sql); }).find(u"30319"), String::npos);
            EXPECT_EQ(Rows(u"select N, S from " + u + u" order by N"), c.outside);
            Exec(u"delete from " + u + u" where N <> 1");
            if (memory[0] == 0) { // a transaction is the file's
                Exec(u"start transaction");
                Exec(u"insert into U values (50, 'kept')");
                EXPECT_NE(ErrorTextOf([&] { Exec(sql); }).find(u"30319"), String::npos);
                EXPECT_EQ(Rows(u"select N, S from U order by N"), c.inside) << "in a transaction";
                Exec(u"rollback");
                EXPECT_EQ(Rows(u"select N, S from U order by N"), "1|one") << "rolled back";
            }
            Exec(u"drop table " + u);
        }
    }
    Exec(u"create table U (N integer, S varchar(10), primary key (N))");
    Exec(u"insert into U values (1, 'one')");
    EXPECT_EQ(Exec(u"insert into U values (2, 'two'), (3, 'three')"), 2) << "the table takes rows as before";
    EXPECT_EQ(Rows(u"select N from U order by N"), "1\n2\n3");
    EXPECT_EQ(Exec(u"insert into U select N + 10, S from U union all select N + 20, S from U where N < 3"), 5)
        << "every part of a query expression is inserted";
    EXPECT_EQ(Rows(u"select N from U order by N"), "1\n2\n3\n11\n12\n13\n21\n22");
}

// The inserts of a transaction into the table it keeps open: rows are not read back, a multi-row
// insert that fails keeps the rows before the failing one, and a refused row leaves the next row the
// autoincrement value it would have had without it.
TEST_F(ABSSQLStatements, InsertsIntoAKeptTableKeepTheirRowsAndTheirAutoincrement) {
    Exec(u"create table V (ID autoinc, N integer, primary key (ID))");
    Exec(u"create unique index uN on V (N)");
    Exec(u"start transaction");
    EXPECT_EQ(Exec(u"insert into V (N) values (10)"), 1);
    EXPECT_EQ(Exec(u"insert into V (N) values (20)"), 1);
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into V (N) values (30), (10)"); }).find(u"30320"), String::npos);
    EXPECT_EQ(Rows(u"select ID, N from V order by ID"), "1|10\n2|20\n3|30") << "the statement's first row stays";
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into V (N) values (20)"); }).find(u"30320"), String::npos);
    EXPECT_EQ(Exec(u"insert into V (N) values (40)"), 1);
    EXPECT_EQ(Exec(u"insert into V (N) values (50), (60)"), 2);
    Exec(u"commit");
    // The refused rows took no ID.
    EXPECT_EQ(Rows(u"select ID, N from V order by ID"), "1|10\n2|20\n3|30\n4|40\n5|50\n6|60");
}

// Statements open and close their tables one after another; what a table was loaded with must not
// outlive a change of it: a new table under an old name, indexes made and dropped, a rolled-back
// transaction that grew the table's trees.
TEST_F(ABSSQLStatements, TablesOpenedAgainSeeEveryChangeMadeMeanwhile) {
    Exec(u"create table U (N integer, S varchar(10), primary key (N))");
    Exec(u"insert into U values (1, 'one'), (2, 'two')");
    Exec(u"rename table U to Old");
    Exec(u"create table U (Z varchar(5), W integer)");
    EXPECT_EQ(Exec(u"insert into U values ('new', 7)"), 1);
    EXPECT_EQ(Rows(u"select * from U"), "new|7");
    EXPECT_EQ(Rows(u"select N, S from Old order by N"), "1|one\n2|two");
    Exec(u"drop table U");
    Exec(u"create table U (Q integer)");
    Exec(u"insert into U values (9)");
    EXPECT_EQ(Rows(u"select * from U"), "9");

    Exec(u"create unique index UQ on U (Q)");
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into U values (9)"); }).find(u"30320"), String::npos);
    Exec(u"drop index U.UQ");
    EXPECT_EQ(Exec(u"insert into U values (9)"), 1) << "the dropped index checks nothing";
    Exec(u"alter table U add (R integer)");
    EXPECT_EQ(Exec(u"insert into U values (10, 11)"), 1);
    EXPECT_EQ(Rows(u"select Q, R from U order by Q, R"), "9|-\n9|-\n10|11");

    // Enough rows to split the index and add record pages, then rolled back.
    Exec(u"start transaction");
    for (int i = 0; i < 10; ++i)
        Exec(u"insert into Old select N + " + Utf8ToUtf16(std::to_string(2 << i)) + u", S from Old");
    EXPECT_EQ(Rows(u"select count(*), max(N) from Old"), "2048|2048");
    Exec(u"rollback");
    EXPECT_EQ(Rows(u"select N, S from Old order by N"), "1|one\n2|two");
    EXPECT_EQ(Exec(u"insert into Old values (3, 'three')"), 1);
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into Old values (64, 'x'), (2, 'y')"); }).find(u"30319"), String::npos);
    EXPECT_EQ(Rows(u"select N from Old where N >= 2 order by N"), "2\n3\n64") << "the row before the failing one";
    EXPECT_EQ(Rows(u"select count(*) from Old where N = 64"), "1");
}

// INSERTs of one transaction into one table share that table opened once. Whatever else touches the
// table meanwhile must find it as if each INSERT had closed it: the transaction's end by the component,
// a drop or definition change from another database component of the file, an exclusive open, a failed
// INSERT, and statements that read or change the table between the INSERTs.
TEST_F(ABSSQLStatements, InsertsOfATransactionLeaveTheirTableToWhateverComesNext) {
    auto component = [](StringView database) {
        auto t = std::make_unique<TABSTable>();
        t->SetDatabaseName(database);
        t->SetTableName(u"U");
        return t;
    };
    auto insertTwo = [&](int first) {
        Exec(u"start transaction");
        for (int n = first; n < first + 2; ++n)
            EXPECT_EQ(Exec(u"insert into U (N, S) values (" + Utf8ToUtf16(std::to_string(n)) + u", 'r')"), 1);
    };
    TABSDatabase other;
    other.SetDatabaseName(u"SQLDB2");
    other.SetDatabaseFileName(dir.File("stmt.qbk"));
    other.Open();
    auto execOther = [](StringView sql) {
        TABSQuery q;
        q.SetDatabaseName(u"SQLDB2");
        q.SetSQLText(sql);
        q.ExecSQL();
    };
    Exec(u"create table U (N integer, S varchar(10), primary key (N))");

    // The transaction ended by the component, then the table dropped.
    insertTwo(1);
    db->Commit(false);
    component(u"SQLDB")->DeleteTable();
    EXPECT_FALSE(db->TableExists(u"U"));

    // Dropped by another component while the transaction is open: the next INSERT finds no table.
    Exec(u"create table U (N integer, S varchar(10), primary key (N))");
    insertTwo(1);
    component(u"SQLDB2")->DeleteTable();
    EXPECT_FALSE(db->TableExists(u"U"));
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into U values (3, 'gone')"); }).find(u"30396"), String::npos);
    db->Rollback();

    // A column and a unique index added by another component between two INSERTs: the next ones see both.
    Exec(u"create table U (N integer, S varchar(10), primary key (N))");
    insertTwo(1);
    execOther(u"alter table U add (X integer)");
    execOther(u"update U set X = -N");
    execOther(u"create unique index UX on U (X)");
    EXPECT_EQ(Exec(u"insert into U values (3, 'r', 30)"), 1);
    EXPECT_EQ(Exec(u"insert into U values (4, 'r', 40)"), 1);
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into U values (5, 'r', 40)"); }).find(u"30320"), String::npos)
        << "the unique index made between the statements is checked";
    EXPECT_NE(ErrorTextOf([&] { Exec(u"insert into U values (1, 'dup', 1)"); }).find(u"30319"), String::npos);
    EXPECT_EQ(Exec(u"insert into U values (5, 'r', 50)"), 1) << "a failed INSERT leaves the next one working";
    EXPECT_EQ(Rows(u"select count(*) from U"), "5") << "a SELECT between INSERTs sees their rows";
    EXPECT_EQ(Exec(u"update U set X = N * 2 where N < 3"), 2);
    EXPECT_EQ(Exec(u"insert into U values (6, 'r', 60)"), 1);
    EXPECT_EQ(Exec(u"delete from U where N = 5"), 1);
    EXPECT_EQ(Exec(u"insert into U values (5, 'again', 55)"), 1);
    {
        std::unique_ptr<TABSTable> alone = component(u"SQLDB");
        alone->SetExclusive(true);
        alone->Open();
        EXPECT_EQ(alone->RecordCount(), 6);
    }
    EXPECT_EQ(Exec(u"insert into U values (7, 'last', 70)"), 1);
    Exec(u"commit");
    EXPECT_EQ(Rows(u"select * from U order by N"),
              "1|r|2\n2|r|4\n3|r|30\n4|r|40\n5|again|55\n6|r|60\n7|last|70");
    other.Close();
}

// The same in the in-memory database, whose transaction's INSERTs keep their table too: a reading
// statement, a failed INSERT, an exclusive open, the transaction's end by the component or by SQL and a
// drop after it all find the table as if each INSERT had closed it.
TEST_F(ABSSQLStatements, InMemoryInsertsOfATransactionLeaveTheirTableToWhateverComesNext) {
    auto memory = [](StringView sql) { return ExecIn(u"MEMORY", sql); };
    auto memoryRows = [](StringView sql) { return RowLinesIn(u"MEMORY", sql); };
    auto component = [] {
        auto t = std::make_unique<TABSTable>();
        t->SetDatabaseName(u"MEMORY");
        t->SetTableName(u"M");
        return t;
    };
    TABSQuery insert; // one prepared INSERT run again with new parameters, as a load does
    insert.SetDatabaseName(u"MEMORY");
    insert.SetSQLText(u"insert into M (N, S) values (:n, :s)");
    insert.Prepare();
    auto insertRow = [&](int n, StringView s) {
        insert.ParamByName(u"n")->Value = Variant(n);
        insert.ParamByName(u"s")->Value = Variant(String(s));
        insert.ExecSQL();
        return insert.RowsAffected();
    };

    memory(u"create table M (N integer, S varchar(10), primary key (N))");
    memory(u"start transaction");
    EXPECT_EQ(insertRow(1, u"one"), 1);
    EXPECT_EQ(insertRow(2, u"two"), 1);
    EXPECT_NE(ErrorTextOf([&] { insertRow(1, u"dup"); }).find(u"30319"), String::npos);
    EXPECT_EQ(insertRow(3, u"three"), 1) << "a failed INSERT leaves the next one working";
    EXPECT_EQ(memoryRows(u"select N, S from M order by N"), "1|one\n2|two\n3|three") << "a SELECT sees their rows";
    EXPECT_EQ(insertRow(4, u"four"), 1);
    {
        std::unique_ptr<TABSTable> alone = component();
        alone->SetExclusive(true);
        alone->Open();
        EXPECT_EQ(alone->RecordCount(), 4);
    }
    EXPECT_EQ(insertRow(5, u"five"), 1);
    TABSDatabase* own = insert.Database();
    ASSERT_NE(own, nullptr);
    own->Commit(false);
    EXPECT_FALSE(own->InTransaction());
    EXPECT_EQ(memoryRows(u"select count(*), max(N) from M"), "5|5");

    // Kept again by the next transaction's INSERTs, which SQL ends: a table component drops the table,
    // and the prepared INSERT fills the table made anew under the name.
    memory(u"start transaction");
    EXPECT_EQ(insertRow(6, u"six"), 1);
    memory(u"commit");
    component()->DeleteTable();
    memory(u"create table M (X integer, S varchar(10), N integer)");
    memory(u"start transaction");
    EXPECT_EQ(insertRow(8, u"new"), 1);
    EXPECT_EQ(insertRow(9, u"new"), 1);
    own->Commit(false);
    EXPECT_EQ(memoryRows(u"select * from M order by N"), "-|new|8\n-|new|9");
    memory(u"drop table M");
}

TEST_F(ABSSQLStatements, SelectIntoCopiesTheResult) {
    EXPECT_EQ(Exec(u"select A, S as Name into X from T where ID < 3"), 0);
    EXPECT_EQ(Rows(u"select * from X order by A"), "1|fig\n3|pear");
    Exec(u"select count(*) as N, S into memory G from T group by S");
    EXPECT_EQ(Rows(u"select N, S from memory G where S is not null order by S"), "1|apple\n2|fig\n2|pear");
    Exec(u"drop table memory G");
}

TEST_F(ABSSQLStatements, SetOperationsOfQueryExpressions) {
    Exec(u"create table U (A integer, S varchar(20), B blob)");
    Exec(u"insert into U (A, S, B) values (1, 'fig', MimeToBin('aGk=')), (7, 'kiwi', null), (1, 'fig', null)");
    struct Case {
        const char* rule;
        const char16_t* sql;
        const char* rows;
    };
    const Case cases[] = {
        {"UNION gives each distinct row once", u"select A, S from T union select A, S from U order by A, S",
         "1|apple\n1|fig\n2|fig\n3|pear\n4|pear\n5|-\n7|kiwi"},
        {"UNION ALL gives the left rows, then the right ones", u"select S from T where ID < 3 union all select S from U",
         "pear\nfig\nfig\nkiwi\nfig"},
        {"INTERSECT keeps left rows with an equal right row", u"select A, S from T intersect select A, S from U", "1|fig"},
        {"INTERSECT ALL emits every qualifying left row", u"select A from T intersect all select A from U", "1\n1"},
        {"EXCEPT and MINUS are one operator", u"select A from T minus select A from U order by 1", "2\n3\n4\n5"},
        {"EXCEPT ALL drops every left row equal to a right one", u"select S from T except all select S from U order by 1",
         "-\napple\npear\npear"},
        {"INTERSECT binds tighter than UNION", u"select A from U union select A from T intersect select A from U order by 1",
         "1\n7"},
        {"parentheses group", u"(select A from U union select A from T) intersect select A from U order by 1", "1\n7"},
        {"the last SELECT's ORDER BY orders the whole result", u"select A from T union select A from U order by A desc",
         "7\n5\n4\n3\n2\n1"},
        {"CORRESPONDING pairs columns by name, in left order",
         u"select S, A from T where ID = 1 union corresponding select A, 'x' as Q, S from U where A = 7 order by 2",
         "pear|3\nkiwi|7"},
        {"the output carries the left names", u"select A as N from T where ID = 2 union select A from U where A = 7 order by N",
         "1\n7"},
        {"UNION ALL keeps BLOB columns", u"select A, B from U where A = 1 union all select A, B from U where A = 7",
         "1|hi\n1|-\n7|-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        try {
            const std::string rows = Rows(c.sql);
            EXPECT_EQ(rows, c.rows);
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(ExceptionMessage(e));
        }
    }
    EXPECT_EQ(Rows(u"select a.S || b.S as x from T a left join T b on b.ID = 99 where a.ID = 1"), "pear")
        << "a text joined with NULL keeps the text";
    const ErrorCase errors[] = {
        {u"select A into X from T union select A from U",
         u"UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) instead "
         u"- Native error: 20272"},
        {u"select A from T union A", u"Token 'SELECT' expected, but 'A' found at line 1, column 23 - Native error: 30194"},
        {u"select A from T union corresponding by A select A from U",
         u"Token '(' expected, but 'A' found at line 1, column 40 - Native error: 30193"},
        {u"select S from T union corresponding select A from U", u"Empty field list, item count = 0 - Native error: 10339"},
    };
    ExpectErrors(errors);
}

// One book file opened multi-user by two sessions: "First" (the default session) and "Other" (session
// "Second"), on a manual clock so that lock retries cost no time.
struct TwoSessionsOnOneFile {
    TempDir dir;
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    SharedFileConnections connections;
    explicit TwoSessionsOnOneFile(const char* name) : connections(dir.File(name)) {}
    // Runs a statement in the first session; its RowsAffected.
    static auto Exec(StringView sql) {
        TABSQuery q;
        q.SetDatabaseName(u"First");
        q.SetSQLText(sql);
        q.ExecSQL();
        return q.RowsAffected();
    }
    // Opens a table of the file in the second session.
    static void OpenInSecondSession(TABSTable& table, StringView name) {
        table.SetSessionName(u"Second");
        table.SetDatabaseName(u"Other");
        table.SetTableName(name);
        table.Open();
    }
};

// A table another session holds with a shared lock (which bars writers): UPDATE and DELETE try the table lock 1125 times, 80 ms
// apart on the injected clock, then raise 20223; nothing changed.
TEST(ABSSQLStatementLocks, ATableLockedByAnotherSessionEndsIn20223) {
    TwoSessionsOnOneFile files("locked.qbk");
    ManualClock& clock = files.clock;
    auto& dbs = files.connections.dbs;
    auto exec = &TwoSessionsOnOneFile::Exec;
    exec(u"create table L (A integer)");
    EXPECT_EQ(exec(u"insert into L values (1), (2)"), 2);
    TABSTable held;
    TwoSessionsOnOneFile::OpenInSecondSession(held, u"L");
    ASSERT_TRUE(held.Handle()->LockTable(TABSLockType::ltS, 1, 0, false));
    for (const char16_t* sql : {u"update L set A = 5", u"delete from L"}) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        const uint64_t slept = clock.TotalSlept();
        EXPECT_EQ(NativeErrorOf([&] { exec(sql); }), 20223);
        EXPECT_EQ(clock.TotalSlept() - slept, 1124u * 80u) << "1125 tries, 80 ms between them";
    }
    held.Handle()->UnlockTable(TABSLockType::ltS, false);
    held.Close();
    EXPECT_EQ(exec(u"update L set A = A + 10"), 2);
    EXPECT_EQ(exec(u"delete from L where A = 11"), 1);
    for (auto& db : dbs) db->Close();
}

// Another session's transaction that changed the table keeps the table from other writers to its
// end, not from readers: UPDATE and DELETE here end in 20223 after waiting for the table, with nothing
// of theirs done, while a SELECT here reads the rows as committed and the writer reads its own change.
// After the commit both sessions read the writer's value, and an UPDATE here builds on it.
TEST(ABSSQLStatementLocks, AWriterInATransactionKeepsUpdateAndDeleteOut) {
    TwoSessionsOnOneFile files("writer.qbk");
    auto& dbs = files.connections.dbs;
    auto exec = &TwoSessionsOnOneFile::Exec;
    auto other = [](StringView sql) {
        TABSQuery q;
        q.SetSessionName(u"Second");
        q.SetDatabaseName(u"Other");
        q.SetSQLText(sql);
        q.ExecSQL();
        return q.RowsAffected();
    };
    auto values = [](StringView database) {
        TABSQuery q;
        if (database == u"Other") q.SetSessionName(u"Second");
        q.SetDatabaseName(database);
        q.SetSQLText(u"select A from L order by A");
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += Utf16ToUtf8(q.Fields()[0]->AsString()) + " ";
        return out;
    };
    exec(u"create table L (A integer)");
    EXPECT_EQ(exec(u"insert into L values (1), (2)"), 2);
    other(u"start transaction");
    EXPECT_EQ(other(u"update L set A = A + 100 where A = 2"), 1);
    for (const char16_t* sql : {u"update L set A = A + 10", u"delete from L where A = 1"}) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        const uint64_t slept = files.clock.TotalSlept();
        EXPECT_EQ(NativeErrorOf([&] { exec(sql); }), 20223);
        EXPECT_EQ(files.clock.TotalSlept() - slept, 1124u * 80u) << "1125 tries, 80 ms between them";
    }
    EXPECT_EQ(values(u"First"), "1 2 ") << "a reader sees the rows as committed";
    EXPECT_EQ(values(u"Other"), "1 102 ") << "the writer reads its own change, and no other";
    other(u"commit");
    EXPECT_EQ(values(u"First"), "1 102 ");
    EXPECT_EQ(exec(u"update L set A = A + 10"), 2);
    EXPECT_EQ(exec(u"delete from L where A = 11"), 1);
    EXPECT_EQ(values(u"Other"), "112 ");
    for (auto& db : dbs) db->Close();
}

// A table another session holds with ltRW (a statement changing it), which bars readers too: UPDATE
// and DELETE end in "Table is locked" 20225, as their finding SELECT reports a table it cannot read,
// with nothing changed; once the lock goes both run.
TEST(ABSSQLStatementLocks, ATableAnotherSessionWritesEndsIn20225) {
    TwoSessionsOnOneFile files("written.qbk");
    auto& dbs = files.connections.dbs;
    auto exec = &TwoSessionsOnOneFile::Exec;
    exec(u"create table L (A integer)");
    EXPECT_EQ(exec(u"insert into L values (1), (2)"), 2);
    TABSTable held;
    TwoSessionsOnOneFile::OpenInSecondSession(held, u"L");
    ASSERT_TRUE(held.Handle()->LockTable(TABSLockType::ltRW, 1, 0, false));
    for (const char16_t* sql : {u"update L set A = 5", u"delete from L"})
        EXPECT_EQ(NativeErrorOf([&] { exec(sql); }), 20225) << Utf16ToUtf8(sql);
    held.Handle()->UnlockTable(TABSLockType::ltRW, false);
    held.Close();
    EXPECT_EQ(exec(u"update L set A = A + 10"), 2);
    EXPECT_EQ(exec(u"delete from L where A = 11"), 1);
    for (auto& db : dbs) db->Close();
}

// Another session edits the second of three rows (its record lock): DELETE and UPDATE fail on that row
// after changing the first, and nothing is left changed outside a transaction; inside one, the rollback
// brings the rows back. With the edit cancelled every row changes.
TEST(ABSSQLStatementLocks, ARecordLockedByAnotherSessionStopsTheStatementWithNothingChanged) {
    TwoSessionsOnOneFile files("rowlock.qbk");
    auto& dbs = files.connections.dbs;
    auto exec = &TwoSessionsOnOneFile::Exec;
    auto values = [] {
        TABSQuery q;
        q.SetDatabaseName(u"First");
        q.SetSQLText(u"select A from L order by A");
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += Utf16ToUtf8(q.Fields()[0]->AsString()) + " ";
        return out;
    };
    exec(u"create table L (A integer)");
    exec(u"insert into L values (1), (2), (3)");
    TABSTable held;
    TwoSessionsOnOneFile::OpenInSecondSession(held, u"L");
    held.First();
    held.Next();
    ASSERT_EQ(held.FieldByName(u"A")->AsInteger(), 2);
    held.Edit();
    uint64_t deleteSlept = 0; // the record lock's own tries in one attempt
    for (const char16_t* sql : {u"delete from L", u"update L set A = A + 10"}) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        const uint64_t slept = files.clock.TotalSlept();
        EXPECT_NE(ErrorTextOf([&] { exec(sql); }), u"(no error)");
        if (sql[0] == u'd') deleteSlept = files.clock.TotalSlept() - slept;
        else EXPECT_EQ(files.clock.TotalSlept() - slept, 15 * deleteSlept + 14 * 100) << "UPDATE tries 15 times, 100 ms apart";
        EXPECT_EQ(values(), "1 2 3 ");
        exec(u"start transaction");
        EXPECT_NE(ErrorTextOf([&] { exec(sql); }), u"(no error)");
        exec(u"rollback");
        EXPECT_EQ(values(), "1 2 3 ") << "after the rollback";
    }
    held.Cancel();
    held.Close();
    EXPECT_EQ(exec(u"update L set A = A + 10"), 3);
    EXPECT_EQ(values(), "11 12 13 ");
    EXPECT_EQ(exec(u"delete from L where A > 11"), 2);
    EXPECT_EQ(values(), "11 ");
    for (auto& db : dbs) db->Close();
}

// The same with the lock held by a spawned process (its own file handle and lock manager): UPDATE and
// DELETE give 20223 after 1125 tries 80 ms apart, INSERT ... SELECT gives 20224 after its lock's own
// tries (40 ms plus a random part below 40 between them), all on this process's manual clock; no row
// changed. Once the process lets go, UPDATE runs and the process reads the new values.
// A book file with the Recipes table shared by this process (database "First", multi-user) and a
// spawned cursor helper; statements run through exec, and rows read back as text.
struct SharedRecipesBook {
    TempDir dir;
    String file = dir.File("shared.qbk");
    TABSDatabase db;

    SharedRecipesBook() {
        {
            TABSDatabase maker;
            maker.SetDatabaseName(u"Maker");
            maker.SetDatabaseFileName(file);
            maker.SetPageSize(512);
            maker.CreateDatabase();
        }
        {
            TABSLocalSession session;
            session.DatabaseName = u"Book";
            session.DatabaseFileName = file;
            session.MultiUser = true;
            session.SessionName = u"Maker";
            session.SetConnected(true);
            TRecipesCursor::CreateTable(&session);
            session.SetConnected(false);
        }
        db.SetDatabaseName(u"First");
        db.SetDatabaseFileName(file);
        db.SetMultiUser(true);
        db.Open();
    }
    ~SharedRecipesBook() { db.Close(); }

    static int32_t exec(StringView sql) {
        TABSQuery q;
        q.SetDatabaseName(u"First");
        q.SetSQLText(sql);
        q.ExecSQL();
        return q.RowsAffected();
    }
    // The rows of a query as "a:b,c:d" (columns joined by ':', rows by ',').
    static std::string rows(StringView sql) {
        TABSQuery q;
        q.SetDatabaseName(u"First");
        q.SetSQLText(sql);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            if (!out.empty()) out += ",";
            for (int32_t i = 0; i < q.Fields().Count(); ++i)
                out += (i ? ":" : "") + Utf16ToUtf8(q.Fields()[i]->AsString());
        }
        return out;
    }
};

TEST(ABSSQLStatementLocks, ATableLockedByASpawnedProcessEndsInTableIsLocked) {
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    SharedRecipesBook book;
    const auto exec = SharedRecipesBook::exec;
    auto marks = [] { return SharedRecipesBook::rows(u"select Mark from Recipes order by ID"); };
    EXPECT_EQ(exec(u"insert into Recipes (ID, ParentID, Mark, Name) values (1, 1, 1, 'a'), (2, 2, 2, 'b')"), 2);

    ChildProcess helper({HelperProgram("CURSOR"), FileSystemName(book.file)});
    ASSERT_EQ(helper.ReadLine(), "open");
    ASSERT_TRUE(helper.WriteLine("read 2"));
    EXPECT_EQ(helper.ReadLine(), "1");
    ASSERT_TRUE(helper.WriteLine("mark"));
    EXPECT_EQ(helper.ReadLine(), "2");
    ASSERT_TRUE(helper.WriteLine("locktable"));
    ASSERT_EQ(helper.ReadLine(), "1");
    struct Case {
        const char16_t* sql;
        int32_t code;
        uint64_t minSlept, maxSlept;
    };
    const Case cases[] = {
        {u"update Recipes set Mark = 9", 20223, 1124u * 80u, 1124u * 80u},
        {u"update Recipes set (Mark, Name) = (select max(Mark), 'z' from Recipes)", 20223, 1124u * 80u, 1124u * 80u},
        {u"delete from Recipes where Mark = 1", 20223, 1124u * 80u, 1124u * 80u},
        {u"insert into Recipes (ParentID, Mark) select ParentID, Mark from Recipes", 20224, 1124u * 40u, 1124u * 80u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        const uint64_t slept = clock.TotalSlept();
        EXPECT_EQ(NativeErrorOf([&] { exec(c.sql); }), c.code);
        EXPECT_GE(clock.TotalSlept() - slept, c.minSlept);
        EXPECT_LE(clock.TotalSlept() - slept, c.maxSlept);
    }
    EXPECT_EQ(marks(), "1,2") << "no statement changed a row";

    ASSERT_TRUE(helper.WriteLine("unlocktable"));
    ASSERT_EQ(helper.ReadLine(), "ok");
    EXPECT_EQ(exec(u"update Recipes set Mark = Mark + 10"), 2);
    EXPECT_EQ(marks(), "11,12");
    ASSERT_TRUE(helper.WriteLine("read 2"));
    EXPECT_EQ(helper.ReadLine(), "1");
    ASSERT_TRUE(helper.WriteLine("mark"));
    EXPECT_EQ(helper.ReadLine(), "12") << "the other process reads the change";
    EXPECT_EQ(helper.Finish(), 0);
}

// Two processes run statements on one table at once (each its own brimlow-sql, multi-user), 100
// rounds each: one shared row's A + 1, an insert of a row of its own, the delete of its row before,
// and a count of its rows. No update is lost and every insert and delete holds: A ends at 200, and each
// process leaves 50 rows of its own.
TEST(ABSSQLStatementLocks, TwoProcessesChangingOneTableAtOnceLoseNoChange) {
    TempDir dir;
    const std::string file = dir.Path() + "/busy.qbk";
    {
        SharedFileConnections connections(FromFileSystemName(file));
        TABSQuery q;
        q.SetDatabaseName(u"First");
        for (const char16_t* sql : {u"create table L (ID integer, P integer, A integer)", u"create index ByID on L (ID)",
                                    u"insert into L values (1, 0, 0)"}) {
            q.SetSQLText(sql);
            q.ExecSQL();
        }
        for (auto& db : connections.dbs) db->Close();
    }
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int k = 1; k <= 2; ++k) {
        const std::string in = dir.Path() + "/in" + std::to_string(k) + ".sql";
        std::ofstream script(in);
        for (int i = 0; i < 100; ++i) {
            const int id = k * 1000 + i;
            script << "update L set A = A + 1 where ID = 1\n"
                   << "insert into L values (" << id << ", " << k << ", 0)\n";
            if (i % 2 == 1) script << "delete from L where ID = " << id - 1 << "\n";
            script << "select count(*) from L where P = " << k << "\n";
        }
        script.close();
        writers.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            "/bin/sh", "-c", "\"$0\" --multi-user \"$1\" < \"$2\" > /dev/null", HelperProgram("BRIMLOW_SQL"), file, in}));
        ASSERT_TRUE(writers.back()->Started());
    }
    for (auto& w : writers) EXPECT_EQ(w->Finish(), 0) << "every statement of the process ran";
    TABSDatabase db;
    db.SetDatabaseName(u"Check");
    db.SetDatabaseFileName(FromFileSystemName(file));
    db.Open();
    const auto value = [](StringView sql) {
        TABSQuery q;
        q.SetDatabaseName(u"Check");
        q.SetSQLText(sql);
        q.Open();
        return q.Fields()[0]->AsInteger();
    };
    EXPECT_EQ(value(u"select A from L where ID = 1"), 200) << "no update lost";
    EXPECT_EQ(value(u"select count(*) from L where P = 1"), 50);
    EXPECT_EQ(value(u"select count(*) from L where P = 2"), 50);
    db.Close();
}

// Rows inserted through SQL without an ID take the autoincrement's values 1, 2, ...; a second
// process finds them by ID through the index. The counter is shared through the file: a row the
// other process inserts with ID 7 moves the next value handed out here to 8.
TEST(ABSSQLStatementLocks, AutoincrementIDsAreSeenByAnotherProcess) {
    SharedRecipesBook book;
    const auto exec = SharedRecipesBook::exec;
    auto rows = [] { return SharedRecipesBook::rows(u"select ID, Mark from Recipes order by ID"); };
    EXPECT_EQ(exec(u"insert into Recipes (ParentID, Mark, Name) values (0, 1, 'a'), (0, 2, 'b')"), 2);
    EXPECT_EQ(rows(), "1:1,2:2");

    ChildProcess helper({HelperProgram("CURSOR"), FileSystemName(book.file)});
    ASSERT_EQ(helper.ReadLine(), "open");
    for (const auto& [id, found, mark] : {std::tuple{1, "1", "1"}, {2, "1", "2"}, {3, "0", ""}}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(helper.WriteLine("read " + std::to_string(id)));
        EXPECT_EQ(helper.ReadLine(), found);
        if (*mark == 0) continue;
        ASSERT_TRUE(helper.WriteLine("mark"));
        EXPECT_EQ(helper.ReadLine(), mark);
    }
    ASSERT_TRUE(helper.WriteLine("insert 7"));
    EXPECT_EQ(helper.ReadLine(), "0");
    EXPECT_EQ(exec(u"insert into Recipes (ParentID, Mark, Name) values (0, 3, 'c')"), 1);
    EXPECT_EQ(rows(), "1:1,2:2,7:,8:3");
    ASSERT_TRUE(helper.WriteLine("read 8"));
    EXPECT_EQ(helper.ReadLine(), "1");
    ASSERT_TRUE(helper.WriteLine("mark"));
    EXPECT_EQ(helper.ReadLine(), "3");
    EXPECT_EQ(helper.Finish(), 0);
}

} // namespace sql_statements_test
} // namespace brimlow
