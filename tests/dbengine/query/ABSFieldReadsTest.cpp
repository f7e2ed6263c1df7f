// Reading values through field objects: IsNull, the typed readers and AsVariant agree with what was
// written, for every field type of a table, null and not, in the browse, edit and insert states, for
// calculated fields, and after a query's columns change between two openings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "dbengine/query/ABSTable.h"
#include "platform/core/CodePage.h"
#include "platform/core/ScopeGuard.h"
#include "MemoryTables.h"

namespace brimlow {
namespace abs_field_reads_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// One column: its type and the two values a test writes into it (through SetAsVariant), with the
// text AsString gives for each.
struct Column {
    const char16_t* name;
    A type;
    int32_t size;
    Variant first, second;
    // An empty text means AsString is not compared for that value. The two date columns, E and G,
    // use this and are checked through AsVariant and AsDateTime alone.
    String firstText, secondText;
};

// The columns in record order. B (a byte under a two-byte field) lies just before a column whose
// bytes are never zero, so a read past B's one byte would show.
std::vector<Column> Columns() {
    // Both arrays hold a zero byte, one of them at the very start, so a reader that stops at a
    // zero would return fewer than three bytes. The expected texts for Y pass their length, 3, for
    // the same reason: without it the literal would be cut at its first zero.
    const uint8_t bytes1[] = {1, 0, 255}, bytes2[] = {0, 7, 0};
    // Several values sit at the edge of their type, so a wrong width or sign changes the result:
    // W's 65535 read as signed would give -1. B's 200 is the byte C8 and M's -1 is four bytes FF,
    // so a two-byte little-endian read of B running into M would give 65480. M's second value is
    // FE in all four bytes, which exposes the same mistake when B is 0.
    return {
        {u"I", A::aftInteger, 0, Variant(int32_t{-123456}), Variant(int32_t{2147483647}), u"-123456", u"2147483647"},
        {u"B", A::aftByte, 0, Variant(int32_t{200}), Variant(int32_t{0}), u"200", u"0"},
        {u"M", A::aftInteger, 0, Variant(int32_t{-1}), Variant(int32_t{-16843010}), u"-1", u"-16843010"},
        {u"S", A::aftSmallint, 0, Variant(int32_t{-32768}), Variant(int32_t{300}), u"-32768", u"300"},
        {u"W", A::aftWord, 0, Variant(int32_t{65535}), Variant(int32_t{1}), u"65535", u"1"},
        {u"L", A::aftLargeint, 0, Variant(static_cast<long long>(INT64_MIN)), Variant(static_cast<long long>(INT64_MAX)),
         u"-9223372036854775808", u"9223372036854775807"},
        // Stored narrower or wider than their field: converted on every read.
        {u"T", A::aftShortint, 0, Variant(int32_t{-128}), Variant(int32_t{127}), u"-128", u"127"},
        {u"C", A::aftCardinal, 0, Variant(static_cast<long long>(4000000000LL)), Variant(int32_t{5}), u"4000000000", u"5"},
        {u"D", A::aftDouble, 0, Variant(2.5), Variant(-0.125), u"2.5", u"-0.125"},
        {u"F", A::aftSingle, 0, Variant(1.5), Variant(-3.0), u"1.5", u"-3"},
        {u"K", A::aftBoolean, 0, Variant(true), Variant(false), u"True", u"False"},
        {u"N", A::aftString, 20, Variant(String(u"Щи да каша")), Variant(String(u"x")), u"Щи да каша", u"x"},
        {u"X", A::aftString, 5, Variant(String(u"abcde")), Variant(String(u"q")), u"abcde", u"q"},
        {u"U", A::aftWideString, 6, Variant(String(u"Жи\u4E2Dш")), Variant(String(u"zzzzzz")), u"Жи\u4E2Dш", u"zzzzzz"},
        {u"Y", A::aftBytes, 3, VarArrayFromBytes(std::string_view(reinterpret_cast<const char*>(bytes1), 3)),
         VarArrayFromBytes(std::string_view(reinterpret_cast<const char*>(bytes2), 3)), String(u"\x01\x00\xFF", 3),
         String(u"\x00\x07\x00", 3)},
        // 2024-03-01 is 45352 days after 1899-12-30; 45352.5 is its noon.
        {u"E", A::aftDate, 0, Variant::FromDate(45352.0), Variant::FromDate(1.0), {}, {}},
        {u"G", A::aftDateTime, 0, Variant::FromDate(45352.5), Variant::FromDate(2.25), {}, {}},
    };
}

// Checks every reader of field against value (null when isNull).
void ExpectReads(const TField& f, const Column& c, bool isNull, const Variant& value, const String& text,
                 const std::string& where) {
    // The trace names the row and column in any failure below, which is needed because the same
    // checks run in loops over both.
    SCOPED_TRACE(where + " column " + Utf16ToUtf8(c.name));
    EXPECT_EQ(f.IsNull(), isNull);
    const Variant v = f.AsVariant();
    // A null must still answer through the typed readers: empty text here, and 0, 0.0 or false in
    // the switch below. When isNull is true, value and text are never looked at, so callers may
    // pass anything for them.
    if (isNull) {
        EXPECT_TRUE(v.IsNull());
        EXPECT_EQ(f.AsString(), String());
    } else {
        EXPECT_TRUE(v == value) << Utf16ToUtf8(v.AsString()) << " for " << Utf16ToUtf8(value.AsString());
        if (!text.empty() || c.type == A::aftBytes) {
            EXPECT_EQ(f.AsString(), text);
        }
    }
    switch (c.type) {
    case A::aftInteger: case A::aftByte: case A::aftSmallint: case A::aftWord: case A::aftLargeint:
    case A::aftShortint: case A::aftCardinal:
        EXPECT_EQ(f.AsLargeInt(), isNull ? 0 : value.AsInt64());
        // AsInteger is compared only where the value fits 32 bits. L's two extremes and C's
        // 4000000000 do not, so for them AsLargeInt is the only integer reader checked.
        if (!isNull && value.AsInt64() >= INT32_MIN && value.AsInt64() <= INT32_MAX) {
            EXPECT_EQ(f.AsInteger(), value.AsInt64());
        }
        break;
    // Exact comparison works because 2.5, -0.125, 1.5 and -3 are all exact in binary, even in
    // single precision. A value such as 0.1 would come back from F slightly changed and fail here.
    case A::aftDouble: case A::aftSingle: EXPECT_EQ(f.AsFloat(), isNull ? 0.0 : value.AsDouble()); break;
    case A::aftBoolean: EXPECT_EQ(f.AsBoolean(), !isNull && value.AsBoolean()); break;
    case A::aftDate: case A::aftDateTime: EXPECT_EQ(f.AsDateTime(), isNull ? 0.0 : value.AsDateTime()); break;
    default: break;
    }
}

// Shares one column list between creating the table, filling a row and checking it, so a column
// added to Columns() is covered by each of those steps without further changes.
class FieldReads : public ABSMemoryTables {
protected:
    // Returns the table created but still closed, letting a test add persistent fields before
    // opening it. ID comes first and is not part of columns, so ExpectRow does not check it.
    TABSTable& AllTypes(const char16_t* name) {
        TABSTable& t = Table(name);
        t.AdvFieldDefs().Add(u"ID", A::aftInteger);
        for (const Column& c : columns) t.AdvFieldDefs().Add(c.name, c.type, c.size);
        t.IndexDefs().Add(u"idx", u"ID", TIndexOptions{TIndexOption::ixUnique});
        t.CreateTable();
        return t;
    }
    // Row id: the first values (id 1), the second (id 2) or nulls (id 3).
    void Write(TABSTable& t, int32_t id) {
        // The table must already be in the insert or edit state. ID is set even for the null row,
        // since the index and the lookups by key depend on it.
        t.FieldByName(u"ID")->SetAsInteger(id);
        for (const Column& c : columns) {
            TField* f = t.FieldByName(c.name);
            if (id == 3) f->Clear();
            else f->SetAsVariant(id == 1 ? c.first : c.second);
        }
    }
    void ExpectRow(TABSTable& t, int32_t id, const std::string& where) {
        for (const Column& c : columns)
            ExpectReads(*t.FieldByName(c.name), c, id == 3, id == 1 ? c.first : c.second,
                        id == 1 ? c.firstText : c.secondText, where + " row " + std::to_string(id));
    }
    std::vector<Column> columns = Columns();
};

TEST_F(FieldReads, EveryTypeReadsWhatWasWrittenInBrowseEditAndInsert) {
    TABSTable& t = AllTypes(u"reads");
    t.Open();
    t.SetIndexName(u"idx");
    // Each row is checked twice: before Post, while its values exist only in the record being
    // inserted, and again after it is stored.
    for (int32_t id = 1; id <= 3; ++id) {
        t.Append();
        Write(t, id);
        ExpectRow(t, id, "insert");
        t.Post();
        ExpectRow(t, id, "after post");
    }
    // Reopening makes the browse pass read through a fresh opening. The index is then selected
    // again so that rows arrive in ID order, which lets the counter stand for the expected row.
    t.Close();
    t.Open();
    t.SetIndexName(u"idx");
    int32_t id = 1;
    for (t.First(); !t.Eof(); t.Next(), ++id) ExpectRow(t, id, "browse");
    // Three rows leave the counter at 4. Without this check a loop that ended early, or never ran,
    // would pass.
    EXPECT_EQ(id, 4);

    // Edit: the fields read the record being changed, then the stored one again after Cancel.
    const int32_t swaps[][2] = {{1, 2}, {2, 3}, {3, 1}};
    // The pairs cover a value replaced by another value, a value by null, and null by a value.
    // Write also changes ID to one that another row already has, so these edits can only be
    // cancelled: posting one would break the unique index.
    for (const auto& [stored, written] : swaps) {
        // A failed search ends the test here, because the edit would otherwise run on some other
        // record and the later checks would mislead.
        ASSERT_TRUE(t.FindKey({Variant(stored)}));
        t.Edit();
        Write(t, written);
        ExpectRow(t, written, "edit of " + std::to_string(stored));
        t.Cancel();
        ExpectRow(t, stored, "cancelled edit of " + std::to_string(stored));
    }
    // An empty table: no record, every field null.
    t.Close();
    t.EmptyTable();
    t.Open();
    for (const Column& c : columns) ExpectReads(*t.FieldByName(c.name), c, true, Variant::Null(), String(), "empty");
}

TEST_F(FieldReads, CalculatedFieldsReadTheirOwnValuesBesideStoredOnes) {
    TABSTable& t = AllTypes(u"calc");
    // Persistent fields: the stored ID and N, and three calculated ones made from them.
    t.AddField(CreateFieldOfType(TFieldType::ftInteger, 0))->SetFieldName(u"ID");
    t.AddField(CreateFieldOfType(TFieldType::ftString, 20))->SetFieldName(u"N");
    TField* twice = t.AddField(CreateFieldOfType(TFieldType::ftLargeint, 0));
    TField* label = t.AddField(CreateFieldOfType(TFieldType::ftString, 12));
    TField* wide = t.AddField(CreateFieldOfType(TFieldType::ftWideString, 8));
    twice->SetFieldName(u"Twice");
    label->SetFieldName(u"Label");
    wide->SetFieldName(u"Wide");
    // These three names match no column that AllTypes creates, so the fields are marked as
    // calculated before the table is opened.
    for (TField* f : {twice, label, wide}) f->FieldKind = TFieldKind::fkCalculated;
    // Even rows leave the calculated fields null.
    t.OnCalcFields = [](TDataSet* ds) {
        const int64_t id = ds->FieldByName(u"ID")->AsLargeInt();
        // Returning without assigning is what leaves the fields null. As row 2 follows row 1,
        // values left over from the previous row would show up as a failed null check.
        if (id % 2 == 0) return;
        ds->FieldByName(u"Twice")->SetAsLargeInt(id * 2);
        ds->FieldByName(u"Label")->SetAsString(u"№" + ds->FieldByName(u"N")->AsString());
        ds->FieldByName(u"Wide")->SetAsString(u"ж" + ds->FieldByName(u"N")->AsString());
    };
    t.Open();
    t.SetIndexName(u"idx");
    const String names[] = {u"один", u"два", u"три"};
    for (int32_t id = 1; id <= 3; ++id) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(id);
        t.FieldByName(u"N")->SetAsString(names[id - 1]);
        t.Post();
    }
    int32_t id = 1;
    for (t.First(); !t.Eof(); t.Next(), ++id) {
        SCOPED_TRACE("row " + std::to_string(id));
        // Row 1 should give 2, "№один" and "жодин"; row 2 gives nulls; row 3 gives 6, "№три" and
        // "жтри". The longest wide text has 5 characters, so the cut at 8 leaves every one whole.
        const bool odd = id % 2 == 1;
        const String& name = names[id - 1];
        EXPECT_EQ(t.FieldByName(u"N")->AsString(), name);
        EXPECT_EQ(twice->IsNull(), !odd);
        EXPECT_EQ(twice->AsLargeInt(), odd ? id * 2 : 0);
        EXPECT_EQ(twice->AsString(), odd ? Utf8ToUtf16(std::to_string(id * 2)) : String());
        EXPECT_EQ(label->IsNull(), !odd);
        EXPECT_EQ(label->AsString(), odd ? u"№" + name : String());
        EXPECT_EQ(wide->AsString(), odd ? (u"ж" + name).substr(0, 8) : String());
        EXPECT_TRUE(wide->AsVariant() == (odd ? Variant((u"ж" + name).substr(0, 8)) : Variant::Null()));
    }
    EXPECT_EQ(id, 4);
}

TEST_F(FieldReads, TextsDecodeInTheSystemCodePageOfTheMomentOfTheRead) {
    // The stored bytes from the code pages' tables (python3: "Щи".encode("cp1251") and so on).
    struct Case {
        int codePage;
        String text;
        const char* bytes;
    } cases[] = {
        {1251, u"Щи", "\xD9\xE8"},
        {866, u"Щи", "\x99\xA8"},
        {1252, u"café", "caf\xE9"},
        {65001, u"Щи", "\xD0\xA9\xD0\xB8"},
    };
    const int before = GetACP();
    // The code page is a process-wide setting, so the guard puts it back however the test ends;
    // otherwise later tests would run under the last page set here.
    ScopeGuard restore([before] { CodePageSettings::SetAnsiCodePage(before); });
    TABSTable& t = Table(u"pages");
    t.AdvFieldDefs().Add(u"N", A::aftString, 10);
    t.CreateTable();
    t.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        CodePageSettings::SetAnsiCodePage(c.codePage);
        t.Append();
        t.FieldByName(u"N")->SetAsString(c.text);
        t.Post();
        const TABSFieldDef* def = t.Handle()->FieldDefs.GetFieldDef(0);
        // Looks at the record buffer directly, so a wrong encoding on write cannot be hidden by an
        // equally wrong decoding on read. N is the table's only column, hence definition 0. The
        // std::string is built up to the first zero byte, so the check also relies on the stored
        // text being zero-terminated.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.ActiveBuffer() + def->MemoryOffset)), c.bytes);
        EXPECT_EQ(t.FieldByName(u"N")->AsString(), c.text);
        EXPECT_TRUE(t.FieldByName(u"N")->AsVariant() == Variant(c.text));
    }
    // Read again under another code page, the same bytes give that page's characters.
    CodePageSettings::SetAnsiCodePage(1251);
    // The first row is the one written under 1251, holding the bytes D9 E8.
    t.First();
    EXPECT_EQ(t.FieldByName(u"N")->AsString(), u"Щи");
    CodePageSettings::SetAnsiCodePage(866);
    // The cursor has not moved since the previous read, so text kept from that read, instead of
    // being decoded anew, would still give "Щи" and fail.
    EXPECT_EQ(t.FieldByName(u"N")->AsString(), u"\u2518\u0448") << "0xD9 0xE8 in code page 866";
}

TEST_F(FieldReads, AQueryReopenedWithOtherColumnsReadsThemWhereTheyNowLie) {
    TABSTable& t = AllTypes(u"q");
    t.Open();
    t.SetIndexName(u"idx");
    for (int32_t id = 1; id <= 3; ++id) {
        t.Append();
        Write(t, id);
        t.Post();
    }
    t.Close();
    TABSQuery q;
    q.SetDatabaseName(u"MEMORY");
    const char16_t* texts[] = {u"select ID, I, N, L from q order by ID", u"select N, L, ID, I from q order by ID",
                               u"select L, ID from q order by ID"};
    // One query object runs all six openings, so a position remembered from an earlier column list
    // would make a field read the wrong bytes.
    for (const bool live : {true, false}) {
        q.SetRequestLive(live);
        for (const char16_t* text : texts) {
            SCOPED_TRACE(Utf16ToUtf8(text) + (live ? " live" : " copy"));
            q.SetSQLText(text);
            q.Open();
            int32_t id = 1;
            for (q.First(); !q.Eof(); q.Next(), ++id) {
                EXPECT_EQ(q.FieldByName(u"ID")->AsInteger(), id);
                for (const Column& c : columns) {
                    TField* f = q.FindField(c.name);
                    // FindField gives null for a column that the current text does not select, and
                    // such columns are skipped.
                    if (!f) continue;
                    ExpectReads(*f, c, id == 3, id == 1 ? c.first : c.second, id == 1 ? c.firstText : c.secondText,
                                "row " + std::to_string(id));
                }
            }
            EXPECT_EQ(id, 4);
            q.Close();
        }
    }
}

} // namespace abs_field_reads_test
} // namespace brimlow
