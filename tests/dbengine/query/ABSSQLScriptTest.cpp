// The SQL script of a table: CREATE TABLE against a hand-written script, the INSERTs of seeded rows run
// by python3's sqlite3 (read as code page 1251) against the generator's values, under the C and a
// comma-decimal locale, and the refusals (a character outside the code page, an open table).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MemoryTables.h"
#include "tests/dbengine/storage/StorageTestSupport.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/FileStream.h"
#include "testing/ChildProcess.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_script_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

class ABSSQLScript : public ABSMemoryTables {};

// Binary mode keeps the CR LF pairs that the tests compare. A file that cannot be opened gives an
// empty string rather than an error, so a missing script shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each field below exercises one clause or one quoting case. The definitions are turned into a
// table first, and the script is then taken from that table while it is closed. The later checks
// reuse the same table with options switched off one after another.
TEST_F(ABSSQLScript, CreateTableWritesEveryClauseAndQuotesOddNames) {
    TABSTable& t = Table(u"Odd Table");
    TABSAdvFieldDefs& f = t.AdvFieldDefs();
    f.Add(u"ID", A::aftAutoInc, 0, true);
    f.Add(u"Name", A::aftString, 30, true)->DefaultValue.SetAsWideString(u"O'Brien");
    TABSAdvFieldDef* ab = f.Add(u"a.b", A::aftInteger);
    ab->DefaultValue.SetAsInteger(5);
    ab->MinValue.SetAsInteger(-3);
    ab->MaxValue.SetAsInteger(100);
    f.Add(u"Select", A::aftDouble)->DefaultValue.SetAsDouble(0.1);
    f.Add(u"x,y", A::aftDate)->DefaultValue.SetAsTDate(EncodeDate(2024, 2, 29));
    f.Add(u":p", A::aftTime)->DefaultValue.SetAsTTime(EncodeTime(12, 34, 56, 789));
    // The three-digit year checks zero padding: 987 has to come out as 0987.
    f.Add(u"When_2", A::aftDateTime)->DefaultValue.SetAsTDateTime(EncodeDate(987, 6, 5) + EncodeTime(4, 3, 2, 0));
    f.Add(u"Flag", A::aftBoolean)->DefaultValue.SetAsBoolean(true);
    f.Add(u"Price", A::aftCurrency)->DefaultValue.SetAsCurrency(1234.5678);
    TABSAdvFieldDef* data = f.Add(u"Data", A::aftBlob, 0, false, TCompressionAlgorithm::caZLIB, 5);
    // The block size, algorithm and mode set here let the script be told apart from the Memo
    // column, which sets none of them and is expected to show 102400, NONE and 0.
    data->BLOBBlockSize = 2048;
    f.Add(u"Memo", A::aftMemo);
    f.Add(u"W", A::aftWideString, 10);
    f.Add(u"Raw", A::aftBytes, 4);
    f.Add(u"it's", A::aftLargeint);
    t.AdvIndexDefs().Add(u"pk", u"ID", TIndexOptions{TIndexOption::ixPrimary});
    // The last two arguments list the descending and the case-insensitive columns, which is why
    // the script has Name DESC NOCASE. The Pair index below passes only the descending list, and
    // only for its second column.
    t.AdvIndexDefs().Add(u"Name Idx", u"Name", TIndexOptions{TIndexOption::ixUnique}, false, u"Name", u"Name");
    t.AdvIndexDefs().Add(u"Pair", u"a.b;Select", TIndexOptions(), false, u"Select");
    t.CreateTable();
    // The BLOB clauses expected for Data and Memo depend on this option.
    t.ExportToSqlOptions().BlobSettings = true;

    // By hand from the rules: quoted names are those that are no plain word or are reserved words
    // (SELECT); the type names are the first rows of the type table; doubles and currency in their
    // shortest form; dates, times and date-times as their INSERT literals (milliseconds dropped).
    const String expected =
        u"DROP TABLE 'Odd Table';\r\n"
        u"CREATE TABLE 'Odd Table' (\r\n"
        u"  ID AUTOINC NOT NULL,\r\n"
        u"  Name VARCHAR(30) DEFAULT 'O''Brien' NOT NULL,\r\n"
        u"  'a.b' INTEGER DEFAULT 5 MINVALUE -3 MAXVALUE 100,\r\n"
        u"  'Select' FLOAT DEFAULT 0.1,\r\n"
        u"  'x,y' DATE DEFAULT '2024-02-29',\r\n"
        u"  ':p' TIME DEFAULT ToDate('12:34:56','HH24:NN:SS'),\r\n"
        u"  When_2 DATETIME DEFAULT '0987-06-05 04:03:02',\r\n"
        u"  Flag LOGICAL DEFAULT True,\r\n"
        u"  Price CURRENCY DEFAULT 1234.5678,\r\n"
        u"  Data BLOB BLOBBlockSize 2048 BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 5,\r\n"
        u"  Memo MEMO BLOBBlockSize 102400 BLOBCompressionAlgorithm NONE BLOBCompressionMode 0,\r\n"
        u"  W WIDESTRING(10),\r\n"
        u"  Raw BYTES(4),\r\n"
        u"  'it''s' LARGEINT,\r\n"
        u"  PRIMARY KEY pk (ID),\r\n"
        u"  UNIQUE INDEX 'Name Idx' (Name DESC NOCASE),\r\n"
        u"  INDEX Pair ('a.b', 'Select' DESC)\r\n"
        u");\r\n"
        u"\r\n";
    // Both sides are converted to UTF-8 so that a mismatch is printed as readable text.
    EXPECT_EQ(Utf16ToUtf8(t.ExportToSQL()), Utf16ToUtf8(expected));
    EXPECT_FALSE(t.Active());

    // The options stay on the table between exports, so each change below adds to the ones before
    // it.
    t.ExportToSqlOptions().AddDropTable = false;
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test: without the DROP line, CREATE TABLE must come first.
    EXPECT_EQ(t.ExportToSQL().rfind(u"CREATE TABLE 'Odd Table' (\r\n", 0), 0u);
    t.ExportToSqlOptions().Structure = false;
    // With the structure off and no data asked for, only the closing blank line remains.
    EXPECT_EQ(t.ExportToSQL(), u"\r\n");
}

TEST_F(ABSSQLScript, AnOpenTableIsRefusedAndNothingIsWritten) {
    TABSTable& t = Keyed(u"t", {{u"Name", A::aftString}});
    TMemoryStream out;
    EXPECT_NE(ErrorTextOf([&] { t.ExportToSQL(out); }), u"(no error)");
    // An empty stream shows that the refusal comes before the first byte is written, and the next
    // check that the caller's table is not closed on the way.
    EXPECT_EQ(out.Size(), 0);
    EXPECT_TRUE(t.Active());
}

// --- the INSERTs against python3's sqlite3 -------------------------------------------------------------------

// One seeded row; a cell that is std::nullopt is NULL.
struct Row {
    int32_t id = 0;
    std::optional<std::string> s;        // code page 1251 bytes
    std::optional<String> w;
    std::optional<std::string> memo;     // code page 1251 bytes
    std::optional<int64_t> big;
    std::optional<double> d;
    // A multiple of 1/10000, the four decimals a currency keeps.
    std::optional<double> money;
    // Year, month, day.
    std::optional<std::array<int, 3>> date;
    // Hour, minute, second. Milliseconds are added when the table is filled and are not part of
    // the expected value.
    std::optional<std::array<int, 3>> time;
    std::optional<std::array<int, 6>> stamp;
    std::optional<std::string> blob;
    std::optional<bool> flag;
};

// The rows depend on the seed and on the order of the draws: adding or moving a draw changes every
// value after it. Ids run from 1 to count, in the order of the vector.
std::vector<Row> SeededRows(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1; n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // Pieces that a script must keep inside its quotes; the Cyrillic ones in code page 1251.
    const std::vector<std::string> pieces = {"'", "''", "\r\n", ";", "--", "/*", "a", "Z 9", "\xcf\xf0\xe8\xe2\xe5\xf2",
                                             "\xb8\xa8", "\"", "\\", "\t", "%s", "?", ":p", "\x88"};
    // Never empty: the engine keeps an empty text as NULL.
    auto text = [&] {
        std::string s;
        // One to seven pieces. The longest piece has 6 bytes, so a text has at most 42 characters
        // and fits the 200 of the columns S and W. Pieces that meet can also form new sequences,
        // such as three quotes in a row.
        for (int i = 1 + pick(7); i > 0; --i) s += pieces[static_cast<size_t>(pick(static_cast<int>(pieces.size())))];
        return s;
    };
    const int64_t extremes[] = {INT64_MIN, INT64_MAX, 0, -1, 2147483648LL, -2147483649LL};
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row r;
        r.id = i + 1;
        // Of 60 rows these are the ids 5, 10 and so on up to 60. They take nothing from the random
        // generator.
        const bool nulls = i % 5 == 4; // every fifth row is NULL in every column that allows it
        if (!nulls) {
            r.s = text();
            // Built from code page bytes although the column is wide, so that the script file can
            // hold every character. The refusal of other characters has its own test at the end.
            r.w = MultiByteToString(1251, text());
            r.memo = text() + text();
            r.big = i < 6 ? extremes[i] : static_cast<int64_t>((uint64_t(rng()) << 32) | rng());
            double d;
            // Random bits reach very large, very small and negative values alike. Infinities and
            // NaNs are drawn again, since they have no plain numeric literal.
            do {
                const uint64_t bits = (uint64_t(rng()) << 32) | rng();
                std::memcpy(&d, &bits, sizeof d);
            } while (!std::isfinite(d));
            // The first three rows get a fraction with no exact binary form, the smallest positive
            // double and a whole number. The random value was drawn anyway, so the later draws do
            // not shift.
            r.d = i == 0 ? 0.1 : i == 1 ? 5e-324 : i == 2 ? 1.0 : d;
            // From -100000.0000 to 99999.9999 in steps of 0.0001.
            r.money = static_cast<double>(static_cast<int64_t>(rng() % 2000000000) - 1000000000) / 10000.0;
            // Days stop at 28 so that every month and year gives a valid date.
            r.date = {1 + pick(9999), 1 + pick(12), 1 + pick(28)};
            r.time = {pick(24), pick(60), pick(60)};
            // Date-times from 1900 on: earlier ones count their time backwards from the day.
            r.stamp = {1900 + pick(8100), 1 + pick(12), 1 + pick(28), pick(24), pick(60), pick(60)};
            std::string blob;
            // The first row holds each byte value once, zero and the quote included; the others
            // hold 1 to 300 random bytes, so no blob is empty.
            if (i == 0)
                for (int b = 0; b < 256; ++b) blob.push_back(static_cast<char>(b));
            else
                for (int n = 1 + pick(300); n > 0; --n) blob.push_back(static_cast<char>(pick(256)));
            r.blob = blob;
            r.flag = pick(2) == 1;
        }
        rows.push_back(r);
    }
    return rows;
}

// The python side: the table made with columns of no declared type (values keep the kind they were
// written as), MimeToBin and ToDate registered, the script read as code page 1251 and run, and every
// cell printed as kind:hex (i integer as decimal text, r the 8 bytes of a double little-endian, t UTF-8
// text, b bytes, n NULL).
const char* const kPythonRunner = R"(
import base64, sqlite3, struct, sys
db = sqlite3.connect(':memory:')
db.create_function('MimeToBin', 1, lambda s: base64.b64decode(s, validate=True))
def to_date(text, fmt):
    assert fmt == 'HH24:NN:SS', fmt
    return text
db.create_function('ToDate', 2, to_date)
db.execute('create table "Seeded rows" (ID, S, W, "Memo text", Big, D, Money, Day, Clock, Stamp, Data, Flag)')
script = open(sys.argv[1], encoding='cp1251', newline='').read()
db.executescript(script)
def cell(v, real):
    if v is None: return 'n:'
    if isinstance(v, bytes): return 'b:' + v.hex()
    if isinstance(v, str): return 't:' + v.encode('utf-8').hex()
    if real or isinstance(v, float): return 'r:' + struct.pack('<d', float(v)).hex()
    return 'i:' + str(v)
for row in db.execute('select * from "Seeded rows" order by ID'):
    print(' '.join(cell(v, i in (5, 6)) for i, v in enumerate(row)))
)";

// The loop variable is unsigned on purpose: a negative char would be widened with its sign, and
// 0xcf would print as ffffffcf instead of cf. The buffer holds two digits and the terminator.
std::string Hex(std::string_view bytes) {
    std::string out;
    char buf[3];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

std::string Text(const std::string& utf8) { return "t:" + Hex(utf8); }
// Compares doubles by their exact bits, so a literal that loses the last digit fails. The bytes
// are in the machine's own order, which matches the runner's little-endian output on a
// little-endian machine.
std::string Real(double d) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &d, 8);
    return "r:" + Hex(bytes);
}

// The line python should print for the row.
std::string ExpectedLine(const Row& r) {
    // Follows the route the text takes through python: code page 1251 to Unicode to UTF-8. The
    // byte 88, the euro sign, becomes e282ac.
    auto ansi = [](const std::optional<std::string>& s) {
        return s ? Text(Utf16ToUtf8(MultiByteToString(1251, *s))) : std::string("n:");
    };
    char buf[64];
    std::vector<std::string> cells;
    // The cells must stand in the column order of the runner's table and of SeededTable, because
    // the runner prints select * by position.
    cells.push_back("i:" + std::to_string(r.id));
    cells.push_back(ansi(r.s));
    cells.push_back(r.w ? Text(Utf16ToUtf8(*r.w)) : "n:");
    cells.push_back(ansi(r.memo));
    cells.push_back(r.big ? "i:" + std::to_string(*r.big) : "n:");
    // The runner prints this column and Money as doubles even when sqlite read a whole number as
    // an integer, so 1.0 matches however its literal is written.
    cells.push_back(r.d ? Real(*r.d) : "n:");
    cells.push_back(r.money ? Real(*r.money) : "n:");
    if (r.date) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", (*r.date)[0], (*r.date)[1], (*r.date)[2]);
        cells.push_back(Text(buf));
    } else {
        cells.push_back("n:");
    }
    if (r.time) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (*r.time)[0], (*r.time)[1], (*r.time)[2]);
        cells.push_back(Text(buf));
    } else {
        cells.push_back("n:");
    }
    if (r.stamp) {
        const auto& s = *r.stamp;
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", s[0], s[1], s[2], s[3], s[4], s[5]);
        cells.push_back(Text(buf));
    } else {
        cells.push_back("n:");
    }
    cells.push_back(r.blob ? "b:" + Hex(*r.blob) : "n:");
    // A boolean has to reach sqlite as the integer 1 or 0, not as text.
    cells.push_back(r.flag ? (*r.flag ? "i:1" : "i:0") : "n:");
    std::string line;
    // Apart from the separators a line has no spaces, since texts and blobs are in hex; a space
    // inside a value cannot shift the cells.
    for (const std::string& c : cells) line += (line.empty() ? "" : " ") + c;
    return line;
}

// The parameter true means the comma-decimal locale together with field names in the INSERTs;
// false means neither.
class ABSSQLScriptData : public ABSSQLScript, public ::testing::WithParamInterface<bool> {
protected:
    // Creates and fills the table and returns it closed, as an export requires, with the options
    // set to write data only. The runner makes its own table, so the script must not create one.
    TABSTable& SeededTable(const std::vector<Row>& rows) {
        TABSTable& t = Table(u"Seeded rows");
        TABSAdvFieldDefs& f = t.AdvFieldDefs();
        f.Add(u"ID", A::aftInteger, 0, true);
        f.Add(u"S", A::aftString, 200);
        f.Add(u"W", A::aftWideString, 200);
        f.Add(u"Memo text", A::aftMemo);
        f.Add(u"Big", A::aftLargeint);
        f.Add(u"D", A::aftDouble);
        f.Add(u"Money", A::aftCurrency);
        f.Add(u"Day", A::aftDate);
        f.Add(u"Clock", A::aftTime);
        f.Add(u"Stamp", A::aftDateTime);
        f.Add(u"Data", A::aftBlob);
        f.Add(u"Flag", A::aftBoolean);
        t.AdvIndexDefs().Add(u"pk", u"ID", TIndexOptions{TIndexOption::ixPrimary});
        t.CreateTable();
        t.Open();
        for (const Row& r : rows) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(r.id);
            // A cell without a value is never assigned, which leaves the field of the appended
            // record NULL. The same holds for the columns below.
            if (r.s) t.FieldByName(u"S")->SetAsString(MultiByteToString(1251, *r.s));
            if (r.w) t.FieldByName(u"W")->SetAsString(*r.w);
            // The memo takes the code page bytes as they are, while S above is set from UTF-16.
            if (r.memo) static_cast<TBlobField*>(t.FieldByName(u"Memo text"))->SetAsBytes(*r.memo);
            if (r.big) t.FieldByName(u"Big")->SetAsLargeInt(*r.big);
            if (r.d) t.FieldByName(u"D")->SetAsFloat(*r.d);
            if (r.money) t.FieldByName(u"Money")->SetAsFloat(*r.money);
            if (r.date) t.FieldByName(u"Day")->SetAsDateTime(EncodeDate(static_cast<uint16_t>((*r.date)[0]),
                                                                        static_cast<uint16_t>((*r.date)[1]),
                                                                        static_cast<uint16_t>((*r.date)[2])));
            // The 999 milliseconds are missing from the expected text, so the export must cut and
            // not round: 12:34:56.999 has to give 12:34:56.
            if (r.time)
                t.FieldByName(u"Clock")->SetAsDateTime(EncodeTime(static_cast<uint16_t>((*r.time)[0]),
                                                                  static_cast<uint16_t>((*r.time)[1]),
                                                                  static_cast<uint16_t>((*r.time)[2]), 999));
            if (r.stamp) {
                const auto& s = *r.stamp;
                const TDateTime day = EncodeDate(static_cast<uint16_t>(s[0]), static_cast<uint16_t>(s[1]),
                                                 static_cast<uint16_t>(s[2]));
                // Half a second, again to be cut off in the script.
                const TDateTime clock = EncodeTime(static_cast<uint16_t>(s[3]), static_cast<uint16_t>(s[4]),
                                                   static_cast<uint16_t>(s[5]), 500);
                t.FieldByName(u"Stamp")->SetAsDateTime(day + clock);
            }
            if (r.blob) static_cast<TBlobField*>(t.FieldByName(u"Data"))->SetAsBytes(*r.blob);
            if (r.flag) t.FieldByName(u"Flag")->SetAsBoolean(*r.flag);
            t.Post();
        }
        t.Close();
        t.ExportToSqlOptions().Structure = false;
        t.ExportToSqlOptions().Data = true;
        return t;
    }
};

TEST_P(ABSSQLScriptData, InsertsRunBySqliteGiveTheGeneratorsValues) {
    // Declared first so that the locale covers the filling of the table and both exports. The
    // optional leaves the false case in the locale it started with.
    std::optional<ScopedCommaLocale> locale;
    if (GetParam()) locale.emplace();
    // Different seeds give the two runs different rows.
    const std::vector<Row> rows = SeededRows(GetParam() ? 2027 : 1251, 60);
    TABSTable& t = SeededTable(rows);
    t.ExportToSqlOptions().FieldNamesInInserts = GetParam();
    TempDir dir;
    const String path = dir.File("seeded.sql");
    t.ExportToSQL(path);

    // The string form holds the same script.
    const std::string bytes = ReadFile(FileSystemName(path));
    // The file is in code page 1251 and the string in UTF-16, so the bytes are decoded before the
    // two are compared.
    EXPECT_EQ(Utf16ToUtf8(t.ExportToSQL()), Utf16ToUtf8(MultiByteToString(1251, bytes)));
    // DAY is a reserved word.
    const std::string head = GetParam() ? "INSERT INTO 'Seeded rows' (ID, S, W, 'Memo text', Big, D, Money, 'Day', Clock, "
                                          "Stamp, Data, Flag) values (1, '"
                                        : "INSERT INTO 'Seeded rows' values (1, '";
    // The head ends in an opening quote because row 1 is not a NULL row and its S is a text.
    EXPECT_EQ(bytes.rfind(head, 0), 0u) << bytes.substr(0, 200);

    // With -c, the argument after the code is sys.argv[1], where the runner looks for the script.
    ChildProcess python({"/usr/bin/python3", "-c", kPythonRunner, FileSystemName(path)});
    ASSERT_TRUE(python.Started());
    // The runner orders by ID, which is the order of the vector, so the lines pair up with the
    // rows.
    for (const Row& r : rows) EXPECT_EQ(python.ReadLine(), ExpectedLine(r)) << "row " << r.id;
    // Nothing may follow the last row; the exit code below then catches an exception in the
    // runner, for instance from a statement that sqlite rejects.
    EXPECT_EQ(python.ReadLine(), "");
    EXPECT_EQ(python.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, ABSSQLScriptData, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Test names may hold only letters, digits and underscores.
                             return info.param ? std::string("CommaLocaleNamedFields") : std::string("CLocale");
                         });

TEST_F(ABSSQLScript, ACharacterOutsideTheCodePageRaisesAndLeavesTheFileAsItWas) {
    TABSTable& t = Table(u"Words");
    t.AdvFieldDefs().Add(u"ID", A::aftInteger);
    t.AdvFieldDefs().Add(u"W", A::aftWideString, 10);
    t.CreateTable();
    t.Open();
    // The second word, a Cyrillic letter and the euro sign, exists in code page 1251; the third, a
    // Chinese character, does not. The failure therefore comes only after two records that can be
    // written.
    for (const char16_t* w : {u"ok", u"\u0416\u20ac", u"\u4e2d"}) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(static_cast<int32_t>(t.RecordCount()) + 1);
        t.FieldByName(u"W")->SetAsString(w);
        t.Post();
    }
    t.Close();
    t.ExportToSqlOptions().Data = true;
    TempDir dir;
    const String path = dir.File("words.sql");
    { std::ofstream(FileSystemName(path)) << "old"; }

    EXPECT_EQ(ErrorTextOf([&] { t.ExportToSQL(path); }),
              u"Cannot export table 'Words' to SQL: record 3, field 'W' holds a character that code page 1251 lacks - "
              u"Native error: 20351");
    // The old content must survive although two records were already convertible, so the target
    // may not be overwritten before the whole script has succeeded.
    EXPECT_EQ(ReadFile(FileSystemName(path)), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // no temporary file left
    // The failed export must leave the table closed, or the export to a string below would be
    // refused.
    EXPECT_FALSE(t.Active());
    // The string form has no code page.
    EXPECT_NE(t.ExportToSQL().find(u"'\u4e2d');\r\n"), String::npos);
}

} // namespace
} // namespace brimlow
