// tools/brimlow-sql as a user runs it: SQL texts on stdin, one block of TAB-separated text per line on
// stdout, errors as ERROR lines, and its exit codes. The table is made through the table component;
// the expected text is written by hand from the values stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace brimlow_sql_tool_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// Runs the tool with the input text; its standard output and exit code.
// throughPipe feeds the input through a pipe instead of the file itself.
std::pair<std::string, int> RunTool(const TempDir& dir, const std::string& options, const std::string& file,
                                    const std::string& input, bool throughPipe = false) {
    const std::string in = dir.Path() + "/in.sql", out = dir.Path() + "/out.txt";
    std::ofstream(in) << input;
    const int code = RunChildProcess({"/bin/sh", "-c",
                                      throughPipe ? "cat \"$3\" | \"$0\" $1 \"$2\" > \"$4\" 2>/dev/null"
                                                  : "\"$0\" $1 \"$2\" < \"$3\" > \"$4\" 2>/dev/null",
                                      HelperProgram("BRIMLOW_SQL"), options, file, in, out});
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    return {text.str(), code};
}

TEST(BrimlowSqlTool, PrintsRowsAsEscapedTextAndGoesOnAfterErrors) {
    TempDir dir;
    const std::string file = dir.Path() + "/tool.qbk";
    {
        TABSDatabase db;
        db.SetDatabaseName(u"TOOLDB");
        db.SetDatabaseFileName(FromFileSystemName(file));
        db.CreateDatabase();
        db.Open();
        TABSTable t;
        t.SetDatabaseName(u"TOOLDB");
        t.SetTableName(u"V");
        t.AdvFieldDefs().Add(u"N", A::aftInteger);
        t.AdvFieldDefs().Add(u"S", A::aftString, 30);
        t.AdvFieldDefs().Add(u"F", A::aftDouble);
        t.AdvFieldDefs().Add(u"B", A::aftBoolean);
        t.AdvFieldDefs().Add(u"D", A::aftDate);
        t.AdvFieldDefs().Add(u"T", A::aftTime);
        t.AdvFieldDefs().Add(u"DT", A::aftDateTime);
        t.CreateTable();
        t.Open();
        t.Append();
        t.FieldByName(u"N")->SetAsInteger(-7);
        t.FieldByName(u"S")->SetAsString(u"a\tb\\c\r\nd");
        t.FieldByName(u"F")->SetAsFloat(0.1);
        t.FieldByName(u"B")->SetAsBoolean(true);
        t.FieldByName(u"D")->SetAsDateTime(EncodeDate(2026, 12, 14));
        t.FieldByName(u"T")->SetAsDateTime(EncodeTime(13, 5, 9, 0));
        t.FieldByName(u"DT")->SetAsDateTime(EncodeDate(1999, 1, 2) + EncodeTime(3, 4, 5, 0));
        t.Post();
        t.Append();
        t.FieldByName(u"N")->SetAsInteger(8);
        t.FieldByName(u"F")->SetAsFloat(2.5e-7);
        t.FieldByName(u"B")->SetAsBoolean(false);
        t.Post();
        t.Close();
        db.Close();
    }
    const auto [out, code] = RunTool(dir, "", file,
                                     "select * from V order by N\n"
                                     "\n"
                                     "  SELECT N * 2 AS Twice, F + 1 Plus FROM V WHERE N > 0\n"
                                     "select nothing from V\n"
                                     "update V set N = N * 1\n"
                                     "(select N from V)\n"
                                     "select x.N from (select N from V where N > 0) x\n"
                                     "update V set (F) = (select max(N) from V)\n"
                                     "select F from V order by N\n");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out,
              "N\tS\tF\tB\tD\tT\tDT\n"
              "-7\ta\\tb\\\\c\\r\\nd\t0.1\t1\t2026-12-14\t13:05:09\t1999-01-02 03:04:05\n"
              "8\t\\N\t2.5e-07\t0\t\\N\t\\N\t\\N\n"
              "\n"
              "Twice\tPlus\n"
              "16\t1.00000025\n"
              "\n"
              "ERROR\t10305\tCannot find field nothing - Native error: 10305\n"
              "\n"
              "RowsAffected\n2\n"
              "\n"
              "N\n-7\n8\n"
              "\n"
              "N\n8\n"
              "\n"
              "RowsAffected\n2\n"
              "\n"
              "F\n8\n8\n"
              "\n");
    EXPECT_EQ(RunTool(dir, "--live", file, "select N from V where N = 8\n"),
              std::make_pair(std::string("N\n8\n\n"), 0));
    // A transaction spans lines: the rolled-back row is gone, the committed one stays.
    EXPECT_EQ(RunTool(dir, "", file,
                      "start transaction\ninsert into V (N) values (99), (98)\nrollback\n"
                      "start transaction\ndelete from V where N = 8\ncommit work\nselect count(*) as C from V\n"),
              std::make_pair(std::string("RowsAffected\n0\n\nRowsAffected\n2\n\nRowsAffected\n0\n\n"
                                         "RowsAffected\n0\n\nRowsAffected\n1\n\nRowsAffected\n0\n\nC\n1\n\n"),
                             0));
    // A null integer prints as a null, not as 0.
    EXPECT_EQ(RunTool(dir, "", file, "insert into V (S) values ('z')\nselect N, S from V where S = 'z'\n"),
              std::make_pair(std::string("RowsAffected\n1\n\nN\tS\n\\N\tz\n\n"), 0));
    EXPECT_EQ(RunTool(dir, "--bad", file, "").second, 2);
    const std::string fresh = dir.Path() + "/fresh.qbk";
    EXPECT_EQ(RunTool(dir, "", fresh, "select * from V\n").second, 1);
    EXPECT_TRUE(FileExists(FromFileSystemName(fresh))) << "a missing file is created";
}

// The statements of a line run one after another with a block each, and the first failure ends the
// line: an error block in place of the failing statement's (also when its rows fail while they are
// read), nothing for the statements after it. Whether a statement yields rows is read from the
// statement itself, so a comment before it changes nothing. Errors carry the engine's code, a
// constraint's too.
TEST(BrimlowSqlTool, StatementsOfALineRunUntilTheFirstFailure) {
    TempDir dir;
    const std::string file = dir.Path() + "/lines.qbk";
    const std::string input =
        "create table V (N integer, S varchar(10)); insert into V values (1, 'a'), (2, 'b'), (3, null)\n"
        "create unique index VN on V (N)\n"
        "/* first */ select N from V where N < 3 order by N\n"
        "-- only a comment\n"
        "select N from V where 6 / (N - 2) > 0 order by N; delete from V\n"
        "insert into V values (4, 'd'); insert into V values (1, 'again'); delete from V\n"
        "select N, S from V order by N; select S from V x y; delete from V\n"
        "select count(*) as C from V -- all of them\n";
    const std::string expected =
        "RowsAffected\n0\n\nRowsAffected\n3\n\n"
        "RowsAffected\n0\n\n"
        "N\n1\n2\n\n"
        "ERROR\t30145\tBlank SQL command - Native error: 30145\n\n"
        "ERROR\t30128\tDivision error: Division by zero - Native error: 30128\n\n"
        "RowsAffected\n1\n\n"
        "ERROR\t30320\tConstraint unique 'C_Unique$N' violated. Duplicate found. - Native error: 30320\n\n"
        "N\tS\n1\ta\n2\tb\n3\t\\N\n4\td\n\n"
        "ERROR\t20260\tEnd of SQL command expected, but 'y' found at line 1, column 50 - Native error: 20260\n\n"
        "C\n4\n\n";
    for (const char* options : {"--live", ""}) {
        SCOPED_TRACE(options);
        std::filesystem::remove(file);
        EXPECT_EQ(RunTool(dir, options, file, input), std::make_pair(expected, 1));
    }
}

// Lines of one statement are told apart from the rest without the lexer: a last ";", blanks and
// comments around, a ";" or "into" inside quotes, CRLF line ends, a last line without its line feed,
// and a line longer than the tool's read block fed through a pipe, which arrives in many pieces.
TEST(BrimlowSqlTool, OneStatementLinesAndLongLinesRunWhole) {
    TempDir dir;
    const std::string file = dir.Path() + "/one.qbk";
    std::string longList;
    for (int i = 0; i < 100000; ++i) longList += "'x" + std::to_string(i) + "', ";
    const std::string input =
        "create table V (N integer, S varchar(10)); insert into V values (1, 'a'), (2, 'in;to')\r\n"
        "  /* rows */ SELECT N from V order by N; \t\r\n"
        "select N from V where S = 'in;to'\n"
        "Select-N as M from V where N = 1\n"
        "select N from V where S <> 'into' and N = 2\n"
        "update V set S = 'selected' where N = 1 -- select\n"
        "select count(*) as C from V where S in (" + longList + "'selected')\n"
        "select S from V order by N;";
    const std::string expected =
        "RowsAffected\n0\n\nRowsAffected\n2\n\n"
        "N\n1\n2\n\n"
        "N\n2\n\n"
        "M\n-1\n\n"
        "N\n2\n\n"
        "RowsAffected\n1\n\n"
        "C\n1\n\n"
        "S\nselected\nin;to\n\n";
    for (const bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe);
        std::filesystem::remove(file);
        EXPECT_EQ(RunTool(dir, "", file, input, throughPipe), std::make_pair(expected, 0));
    }
}

// A computed column without AS is printed as Expr1, Expr2, ... in output order, the same at every run:
// alone, beside a column whose name (letter case aside) a number would repeat, as aggregates of a
// GROUP BY, and as the column of a UNION ALL named by its first SELECT.
TEST(BrimlowSqlTool, ComputedColumnsWithoutANameHaveTheSameNameAtEveryRun) {
    TempDir dir;
    const std::string file = dir.Path() + "/expr.qbk";
    const std::string input =
        "create table V (N integer, S varchar(10)); insert into V values (1, 'a'), (2, 'b'), (3, 'a')\n"
        "select count(*) from V\n"
        "select N + 1, N * 5 as expr1, S, N - 1 from V where N = 1\n"
        "select S, count(*), max(N) from V group by S order by S\n"
        "select N + 10 from V where N = 1 union all select N from V where N = 3\n";
    const std::string expected =
        "RowsAffected\n0\n\nRowsAffected\n3\n\n"
        "Expr1\n3\n\n"
        "Expr2\texpr1\tS\tExpr3\n2\t5\ta\t0\n\n"
        "S\tExpr1\tExpr2\na\t2\t3\nb\t1\t2\n\n"
        "Expr1\n11\n3\n\n";
    for (const char* options : {"", "--live"}) {
        SCOPED_TRACE(options);
        std::filesystem::remove(file);
        EXPECT_EQ(RunTool(dir, options, file, input), std::make_pair(expected, 0));
    }
}

// A file held by this process (the other program) for the tool's runs.
std::unique_ptr<TABSDatabase> Holder(const std::string& file, bool multiUser) {
    auto db = std::make_unique<TABSDatabase>();
    db->SetDatabaseName(u"HOLDER");
    db->SetDatabaseFileName(FromFileSystemName(file));
    db->SetPassword(u"лук и соль");
    db->SetMultiUser(multiUser);
    db->Open();
    return db;
}

// An encrypted file is made and queried with its password from the environment (never from the
// command line itself); a file another program holds is read with --read-only (a transaction is then
// refused) and shared with --multi-user beside a multi-user holder.
TEST(BrimlowSqlTool, OpensEncryptedAndSharedFiles) {
    TempDir dir;
    const std::string file = dir.Path() + "/secret.qbk";
    ::setenv("BRIMLOW_SQL_TEST_PASSWORD", "лук и соль", 1);
    const std::string password = "--password env:BRIMLOW_SQL_TEST_PASSWORD";
    EXPECT_EQ(RunTool(dir, password, file, "create table T (N integer)\ninsert into T (N) values (5)\n").second, 0);
    std::string head(44, '\0');
    std::ifstream(file, std::ios::binary).read(head.data(), 44);
    EXPECT_EQ(static_cast<uint8_t>(head[43]), 0xFF) << "the new file is encrypted";
    EXPECT_EQ(RunTool(dir, "", file, "select N from T\n").second, 1) << "no password";
    EXPECT_EQ(RunTool(dir, password, file, "select N from T\n"), std::make_pair(std::string("N\n5\n\n"), 0));
    EXPECT_EQ(RunTool(dir, "--password 'лук и соль'", file, "").second, 2) << "a password on the command line";
    {
        auto holder = Holder(file, false);
        EXPECT_EQ(RunTool(dir, password, file, "select N from T\n"), std::make_pair(std::string(), 1))
            << "held by another program";
        const auto [out, code] = RunTool(dir, "--read-only " + password, file, "select N from T\nstart transaction\n");
        EXPECT_EQ(code, 1);
        EXPECT_EQ(out.rfind("N\n5\n\nERROR\t20332\t", 0), 0u) << out;
    }
    {
        auto holder = Holder(file, true);
        EXPECT_EQ(RunTool(dir, "--multi-user " + password, file, "insert into T (N) values (6)\n"),
                  std::make_pair(std::string("RowsAffected\n1\n\n"), 0));
        TABSQuery q;
        q.SetDatabaseName(u"HOLDER");
        q.SetSQLText(u"select count(*) as C from T");
        q.Open();
        EXPECT_EQ(q.FieldByName(u"C")->AsInteger(), 2);
        q.Close();
    }
    ::unsetenv("BRIMLOW_SQL_TEST_PASSWORD");
}

// The script statements on one line: line breaks outside quotes become spaces (the tool runs one text
// per line; the rows here hold no line breaks inside texts).
std::string OneLine(const String& script) {
    std::string out;
    char quote = 0; // the quote character of the text being read
    for (char c : Utf16ToUtf8(script)) {
        if (quote == 0 && (c == '\'' || c == '"')) quote = c;
        else if (c == quote) quote = 0;
        out += (quote == 0 && (c == '\r' || c == '\n')) ? ' ' : c;
    }
    return out + "\n";
}

TEST(BrimlowSqlTool, AnExportedScriptRebuildsTheSameTable) {
    TempDir dir;
    const std::string source = dir.Path() + "/source.qbk", copy = dir.Path() + "/copy.qbk";
    auto scriptOf = [](const std::string& file) {
        TABSDatabase db;
        db.SetDatabaseName(u"SCRIPTDB");
        db.SetDatabaseFileName(FromFileSystemName(file));
        db.Open();
        TABSTable t;
        t.SetDatabaseName(u"SCRIPTDB");
        t.SetTableName(u"Odd Table");
        t.ExportToSqlOptions().BlobSettings = true;
        t.ExportToSqlOptions().Data = true;
        const String script = t.ExportToSQL();
        db.Close();
        return script;
    };
    {
        TABSDatabase db;
        db.SetDatabaseName(u"SCRIPTDB");
        db.SetDatabaseFileName(FromFileSystemName(source));
        db.CreateDatabase();
        db.Open();
        TABSTable t;
        t.SetDatabaseName(u"SCRIPTDB");
        t.SetTableName(u"Odd Table");
        TABSAdvFieldDefs& f = t.AdvFieldDefs();
        f.Add(u"ID", A::aftAutoInc, 0, true);
        f.Add(u"Name", A::aftString, 30, true)->DefaultValue.SetAsWideString(u"\"O'Brien\""); // as CREATE TABLE keeps it
        TABSAdvFieldDef* ab = f.Add(u"a.b", A::aftInteger);
        ab->DefaultValue.SetAsInteger(5);
        ab->MinValue.SetAsInteger(-3);
        ab->MaxValue.SetAsInteger(100);
        f.Add(u"Select", A::aftDouble)->DefaultValue.SetAsDouble(0.1);
        f.Add(u"x,y", A::aftDate)->DefaultValue.SetAsTDate(EncodeDate(2024, 2, 29));
        f.Add(u"When_2", A::aftDateTime);
        f.Add(u"Flag", A::aftBoolean)->DefaultValue.SetAsBoolean(true);
        f.Add(u"Price", A::aftCurrency);
        f.Add(u"Data", A::aftBlob, 0, false, TCompressionAlgorithm::caZLIB, 5)->BLOBBlockSize = 2048;
        f.Add(u"Memo", A::aftMemo);
        f.Add(u"W", A::aftWideString, 10);
        f.Add(u"it's", A::aftLargeint);
        t.AdvIndexDefs().Add(u"pk", u"ID", TIndexOptions{TIndexOption::ixPrimary});
        t.AdvIndexDefs().Add(u"Name Idx", u"Name", TIndexOptions{TIndexOption::ixUnique}, false, u"Name", u"Name");
        t.AdvIndexDefs().Add(u"Pair", u"a.b;Select", TIndexOptions(), false, u"Select");
        t.CreateTable();
        t.Open();
        for (int i = 0; i < 5; ++i) {
            t.Append();
            t.FieldByName(u"Name")->SetAsString(i == 0 ? String(u"it's; -- not a comment") : u"n" + Utf8ToUtf16(std::to_string(i)));
            if (i != 1) t.FieldByName(u"a.b")->SetAsInteger(i * 7 - 3);
            t.FieldByName(u"Select")->SetAsFloat(i / 3.0);
            t.FieldByName(u"x,y")->SetAsDateTime(EncodeDate(1899 + i * 40, 12, 30));
            if (i != 2) t.FieldByName(u"When_2")->SetAsDateTime(EncodeDate(2020, 1, 1 + i) + EncodeTime(i, 59, 58, 0));
            t.FieldByName(u"Flag")->SetAsBoolean(i % 2 == 0);
            t.FieldByName(u"Price")->SetAsFloat(-12.25 * i - 1);
            if (i != 3) {
                std::string bytes;
                for (int b = 0; b < 40 * i; ++b) bytes += static_cast<char>((b * 37 + i) & 0xFF);
                static_cast<TBlobField*>(t.FieldByName(u"Data"))->SetAsBytes(bytes);
            }
            t.FieldByName(u"Memo")->SetAsString(u"Суп из щавеля " + Utf8ToUtf16(std::to_string(i)));
            t.FieldByName(u"W")->SetAsString(u"ώ" + Utf8ToUtf16(std::to_string(i)));
            t.FieldByName(u"it's")->SetAsLargeInt(i == 4 ? INT64_MIN : INT64_MAX - i);
            t.Post();
        }
        t.Close();
        db.Close();
    }
    const String script = scriptOf(source);
    ASSERT_NE(script.find(u"INSERT INTO"), String::npos);
    const auto [out, code] = RunTool(dir, "", copy, OneLine(script));
    EXPECT_EQ(code, 0) << out;
    // DROP TABLE, CREATE TABLE and one INSERT per record, each with its block.
    std::string blocks = "RowsAffected\n0\n\nRowsAffected\n0\n\n";
    for (int i = 0; i < 5; ++i) blocks += "RowsAffected\n1\n\n";
    EXPECT_EQ(out, blocks);
    EXPECT_EQ(Utf16ToUtf8(scriptOf(copy)), Utf16ToUtf8(script)) << "the copy's script is the source's";
}

} // namespace brimlow_sql_tool_test
} // namespace brimlow
