// Bytes written into BLOB columns by SQL are stored whole, whatever zeros they hold or end in: decoded
// base64 text, a BLOB parameter, and a BLOB column read by INSERT ... SELECT and UPDATE ... SET.
// The base64 texts and their bytes come from python3 (base64.b64encode).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/dataset/Field.h"
#include "SqlDatabaseFixture.h"
#include "testing/EngineErrors.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace sql_blob_bytes_test {

using namespace brimlow::testing;

struct Bytes {
    const char* name;
    const char16_t* base64;
    std::string bytes;
};

// Hexadecimal digits of each byte, "" for none.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class ABSSQLBlobBytes : public SqlDatabaseFixture {
protected:
    void SetUp() override {
        OpenNewDatabase(u"BLOBDB", "blob.qbk");
        Exec(u"create table D (ID integer, B blob, C blob, S varchar(8))");
        Exec(u"create table E (ID integer, B blob)");
    }
    // The bytes of column `column` of the row ID = id of table `table`, in hexadecimal.
    std::string Stored(StringView table, StringView column, int id) {
        TABSQuery& q = Query(String(u"select ") + String(column) + u" from " + String(table) + u" where ID = " +
                             Utf8ToUtf16(std::to_string(id)));
        q.Open();
        EXPECT_EQ(q.RecordCount(), 1);
        auto* blob = dynamic_cast<TBlobField*>(q.Fields()[0]);
        EXPECT_NE(blob, nullptr);
        const std::string out = blob ? Hex(blob->AsBytes()) : "?";
        q.Close();
        return out;
    }
};

TEST_F(ABSSQLBlobBytes, EveryPathStoresTheBytesWhole) {
    using namespace std::string_literals;
    const Bytes cases[] = {
        {"ends in one zero", u"AQIA", "\x01\x02\x00"s},
        {"zero inside", u"AQAC", "\x01\x00\x02"s},
        {"ends in two zeros", u"AQIAAA==", "\x01\x02\x00\x00"s},
        {"text and a zero", u"QUIA", "AB\x00"s},
        {"only a zero", u"AA==", "\x00"s},
        {"two zeros", u"AAA=", "\x00\x00"s},
        {"high bytes around a zero", u"/wD+", "\xff\x00\xfe"s},
        {"no zero", u"AQID", "\x01\x02\x03"s},
        {"empty", u"", ""s},
    };
    int id = 0;
    for (const Bytes& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string want = Hex(c.bytes);
        const String n = Utf8ToUtf16(std::to_string(++id));
        const String decoded = String(u"mimetobin('") + c.base64 + u"')";

        Exec(u"insert into D (ID, B) values (" + n + u", " + decoded + u")");
        EXPECT_EQ(Stored(u"D", u"B", id), want) << "INSERT VALUES";

        Exec(u"update D set C = " + decoded + u" where ID = " + n);
        EXPECT_EQ(Stored(u"D", u"C", id), want) << "UPDATE SET to decoded text";

        Exec(u"update D set C = null where ID = " + n);
        Exec(u"update D set C = B where ID = " + n);
        EXPECT_EQ(Stored(u"D", u"C", id), want) << "UPDATE SET to another BLOB column";

        Exec(u"insert into E (ID, B) select ID, B from D where ID = " + n);
        EXPECT_EQ(Stored(u"E", u"B", id), want) << "INSERT ... SELECT";

        TABSQuery& q = Query(u"insert into E (ID, B) values (:i, :p)");
        q.ParamByName(u"i")->DataType = TFieldType::ftInteger;
        q.ParamByName(u"i")->Value = Variant(id + 1000);
        q.ParamByName(u"p")->DataType = TFieldType::ftBlob;
        q.ParamByName(u"p")->Value = Variant(AnsiString(c.bytes));
        q.ExecSQL();
        EXPECT_EQ(Stored(u"E", u"B", id + 1000), want) << "BLOB parameter";
    }
}

// An 8-bit text is stored up to its terminator, not with the zeros that fill its column's width.
TEST_F(ABSSQLBlobBytes, TextIntoBlobStopsAtItsTerminator) {
    Exec(u"insert into D (ID, S) values (1, 'fig')");
    Exec(u"update D set B = S, C = 'kiwi' where ID = 1");
    EXPECT_EQ(Stored(u"D", u"B", 1), "666967");
    EXPECT_EQ(Stored(u"D", u"C", 1), "6b697769");
}

// A union whose column is a BLOB column on one side and text on the other stores the text's bytes as
// the BLOB's contents (the text's bytes were taken for a BLOB reference before).
TEST_F(ABSSQLBlobBytes, UnionOfBlobAndTextColumns) {
    Exec(u"insert into D (ID, B, S) values (1, mimetobin('AQID'), 'fig')");
    Exec(u"insert into D (ID) values (2)");
    const struct {
        const char* rule;
        const char16_t* sql;
        const char* rows;
    } cases[] = {
        {"BLOB first, then a column's text", u"select ID, B from D union all select ID + 10, S from D order by 1",
         "1:010203 2:null 11:666967 12:null"},
        {"BLOB first, then computed text", u"select ID, B from D union all select ID + 10, mimetobin('S2l3aQ==') from D "
                                           u"where ID = 1 order by 1",
         "1:010203 2:null 11:4b697769"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSQuery& q = Query(c.sql);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            TField* f = q.Fields()[1];
            auto* blob = dynamic_cast<TBlobField*>(f);
            const std::string value = f->IsNull() ? "null" : blob ? Hex(blob->AsBytes()) : Hex(Utf16ToUtf8(f->AsString()));
            out += (out.empty() ? "" : " ") + Utf16ToUtf8(q.Fields()[0]->AsString()) + ":" + value;
        }
        EXPECT_EQ(out, c.rows);
    }
}

// A scalar subquery of a BLOB column stands for the BLOB's contents (zeros included), not for the
// reference its record holds; a NULL BLOB is NULL.
TEST_F(ABSSQLBlobBytes, ScalarSubqueryOfABlobColumnGivesItsContents) {
    Exec(u"insert into D (ID, B) values (1, mimetobin('AQAC'))");
    Exec(u"insert into D (ID) values (2)");
    const struct {
        const char* rule;
        const char16_t* sql;
        const char* bytes;
    } cases[] = {
        {"a BLOB with a zero inside", u"select ID, (select B from D where ID = 1) as X from D where ID = 1", "010002"},
        {"a NULL BLOB", u"select ID, (select B from D where ID = 2) as X from D where ID = 1", "null"},
        {"beside another row's column", u"select ID, (select B from D where ID = 1) as X from D where ID = 2", "010002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSQuery& q = Query(c.sql);
        q.Open();
        ASSERT_EQ(q.RecordCount(), 1);
        TField* f = q.Fields()[1];
        auto* blob = dynamic_cast<TBlobField*>(f);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(f->IsNull() ? "null" : Hex(blob->AsBytes()), c.bytes);
    }
}

// A union whose column is text on the first side and a BLOB on the other takes the BLOB's bytes as
// the text, up to a zero byte (the contents were lost to an empty text before).
TEST_F(ABSSQLBlobBytes, UnionOfTextAndBlobColumnsTakesTheBlobsBytesAsText) {
    Exec(u"insert into D (ID, B, S) values (1, mimetobin('a2l3aQ=='), 'fig')");
    Exec(u"insert into D (ID, B) values (2, mimetobin('QQBC'))");
    Exec(u"insert into D (ID) values (3)");
    for (const char16_t* sql : {u"select ID, S from D union all select ID + 10, B from D order by 1",
                                u"select ID, S from D union select ID + 10, B from D order by 1"}) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        TABSQuery& q = Query(sql);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            TField* f = q.Fields()[1];
            out += (out.empty() ? "" : " ") + Utf16ToUtf8(q.Fields()[0]->AsString()) + ":" +
                   (f->IsNull() ? "null" : Utf16ToUtf8(f->AsString()));
        }
        EXPECT_EQ(out, "1:fig 2:null 3:null 11:kiwi 12:A 13:null");
    }
}

// Removing repeated rows compares through a unique index, and a BLOB column cannot be a key: UNION,
// DISTINCT and GROUP BY over one refuse with 20295 instead of comparing the records' references (which
// would keep two rows of equal contents). UNION ALL keeps every row.
TEST_F(ABSSQLBlobBytes, RepeatedBlobRowsAreNotComparedByReference) {
    Exec(u"insert into D (ID, B) values (1, mimetobin('AQID'))");
    Exec(u"insert into D (ID, B) values (2, mimetobin('AQID'))");
    for (const char16_t* sql : {u"select B from D union select B from D", u"select ID, B from D union select ID, B from D",
                                u"select distinct B from D", u"select B, count(*) as N from D group by B"}) {
        SCOPED_TRACE(Utf16ToUtf8(sql));
        EXPECT_EQ(NativeErrorOf([&] { Query(sql).Open(); }), 20295);
    }
    TABSQuery& q = Query(u"select B from D union all select B from D");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 4);
}

// A text column on the left of a union with a BLOB column on the right is as wide as the longest
// BLOB's text: the BLOBs no longer fail with 20056 for being longer than the left side's text (a
// decoded constant, or a table's text column). Repeated rows are removed by their texts; UNION ALL
// keeps every row. The rows, sorted, are those python3's sqlite3 gives for the same table.
TEST_F(ABSSQLBlobBytes, UnionOfTextAndLongerBlobsKeepsTheirWholeText) {
    Exec(u"insert into D (ID, B, S) values (1, mimetobin('QUI='), 'fig')");
    Exec(u"insert into D (ID, B) values (2, mimetobin('YSB0ZXh0IGxvbmdlciB0aGFuIHRoZSBsZWZ0IGNvbHVtbiBob2xkcw=='))");
    Exec(u"insert into D (ID) values (3)");
    Exec(u"insert into D (ID, B) values (4, mimetobin('QUI='))");
    const std::string longer = "a text longer than the left column holds";
    const struct {
        const char16_t* sql;
        std::vector<std::string> rows;
    } cases[] = {
        {u"select mimetobin('QUI=') as B from D union select B from D", {"(null)", "AB", longer}},
        {u"select mimetobin('QUI=') as B from D union all select B from D",
         {"(null)", "AB", "AB", "AB", "AB", "AB", "AB", longer}},
        {u"select S from D union select B from D", {"(null)", "AB", longer, "fig"}},
        {u"select S from D union all select B from D",
         {"(null)", "(null)", "(null)", "(null)", "AB", "AB", longer, "fig"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        try {
            TABSQuery& q = Query(c.sql);
            q.Open();
            std::vector<std::string> rows;
            for (q.First(); !q.Eof(); q.Next()) {
                TField* f = q.Fields()[0];
                rows.push_back(f->IsNull() ? "(null)" : Utf16ToUtf8(f->AsString()));
            }
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, c.rows);
        } catch (const EABSException& e) {
            ADD_FAILURE() << Utf16ToUtf8(e.Message());
        }
    }
}

// DISTINCT compares a computed column by its own values also when its alias is the name of a BLOB
// column of the table (it compared the table's BLOB column, which raised 30047).
TEST_F(ABSSQLBlobBytes, DistinctComputedColumnNamedAsABlobColumn) {
    Exec(u"insert into D (ID, B, S) values (1, mimetobin('AQID'), 'fig')");
    Exec(u"insert into D (ID, B, S) values (2, mimetobin('AQIE'), 'fig')");
    Exec(u"insert into D (ID, B, S) values (3, mimetobin('AQIF'), 'kiwi')");
    const struct {
        const char16_t* sql;
        const char* rows;
    } cases[] = {
        {u"select distinct S as B from D order by 1", "fig kiwi"},
        {u"select distinct 'x' as C from D", "x"},
        {u"select distinct ID - ID as B from D", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.sql));
        for (bool live : {false, true}) {
            TABSQuery& q = Query(c.sql);
            q.SetRequestLive(live);
            try {
                q.Open();
                std::string out;
                for (q.First(); !q.Eof(); q.Next()) out += (out.empty() ? "" : " ") + Utf16ToUtf8(q.Fields()[0]->AsString());
                EXPECT_EQ(out, c.rows) << (live ? "live" : "copy");
            } catch (const EABSException& e) {
                ADD_FAILURE() << (live ? "live: " : "copy: ") << Utf16ToUtf8(e.Message());
            }
        }
    }
}

} // namespace sql_blob_bytes_test
} // namespace brimlow
