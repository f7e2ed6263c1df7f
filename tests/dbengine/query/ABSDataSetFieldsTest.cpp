// Field values through the table component: the stored bytes of every advanced type written through a
// field object, field copies between tables, BLOB streams, keys and ranges, master-detail and the
// table definition operations, on tables of the memory database.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/query/ABSBLOBStream.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSFieldValueCopy.h"
#include "testing/EngineErrors.h"
#include "MemoryTables.h"

namespace brimlow {
namespace data_set_fields_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;

// Writes values through field objects into memory tables and checks them at two levels: the raw
// bytes in the record slot, which this function renders as two lower-case hex digits per byte in
// memory order, and the values read back through the fields. Further tests cover BLOB defaults,
// copies and streams, then key lookups, ranges and master-detail links, then creating, renaming
// and indexing tables. Many of them depend on the dataset state, since Insert, Edit or SetKey has
// to come before an assignment and Post or Cancel ends it.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Each case has a table with the single column V, writes one value and compares the whole slot,
// including the bytes after a short value. For example, -300 in a Smallint is 0xFED4 and is stored
// as d4fe, and "abc" in a string of size 5 fills 6 bytes, the rest zero.
TEST_F(ABSMemoryTables, EveryAdvancedTypeStoresItsBytesThroughAFieldObject) {
    struct Case {
        A type;
        int32_t size;
        std::function<void(TField&)> write;
        const char* stored; // the record slot, little-endian, from the engine's storage forms
    } cases[] = {
        {A::aftShortint, 0, [](TField& f) { f.SetAsInteger(-5); }, "fb"},
        {A::aftSmallint, 0, [](TField& f) { f.SetAsInteger(-300); }, "d4fe"},
        {A::aftInteger, 0, [](TField& f) { f.SetAsInteger(123456); }, "40e20100"},
        {A::aftLargeint, 0, [](TField& f) { f.SetAsLargeInt(-5000000000); }, "000efad5feffffff"},
        {A::aftByte, 0, [](TField& f) { f.SetAsInteger(200); }, "c8"},
        {A::aftWord, 0, [](TField& f) { f.SetAsInteger(60000); }, "60ea"},
        {A::aftCardinal, 0, [](TField& f) { f.SetAsLargeInt(4000000000); }, "00286bee"},
        {A::aftSingle, 0, [](TField& f) { f.SetAsFloat(1.5); }, "0000c03f"},
        {A::aftDouble, 0, [](TField& f) { f.SetAsFloat(2.5); }, "0000000000000440"},
        {A::aftExtended, 0, [](TField& f) { f.SetAsFloat(1.0); }, "0000000000000080ff3f"},
        {A::aftCurrency, 0, [](TField& f) { f.SetAsFloat(12.34); }, "ae47e17a14ae2840"},
        {A::aftBoolean, 0, [](TField& f) { f.SetAsBoolean(true); }, "0100"},
        // 2024-03-01 is day 738946 counted from 0001-01-01 as day 1; 12:34:56.789 is 45296789 ms.
        {A::aftDate, 0, [](TField& f) { f.SetAsDateTime(45352.0); }, "82460b00"},
        {A::aftTime, 0, [](TField& f) { f.SetAsDateTime(45296789.0 / 86400000.0); }, "952cb302"},
        {A::aftDateTime, 0, [](TField& f) { f.SetAsDateTime(45352.0 + 45296789.0 / 86400000.0); }, "82460b00952cb302"},
        {A::aftString, 5, [](TField& f) { f.SetAsString(u"abc"); }, "616263000000"},
        {A::aftWideString, 3, [](TField& f) { f.SetAsString(u"Жи"); }, "1604380400000000"},
        {A::aftBytes, 3, [](TField& f) { f.SetAsVariant(VarArrayFromBytes(std::string_view("\x01\x02\x03", 3))); }, "01020300"},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(ABSAdvancedFieldTypeName(c.type)));
        // The tables of earlier cases are still there, so the counter gives each case a name of
        // its own: types0, types1 and so on.
        TABSTable& t = Table((u"types" + Utf8ToUtf16(std::to_string(n++))).c_str());
        t.AdvFieldDefs().Add(u"V", c.type, c.size);
        t.CreateTable();
        t.Open();
        t.Insert();
        c.write(*t.FieldByName(u"V"));
        t.Post();
        const TABSFieldDef* def = t.Handle()->FieldDefs.GetFieldDef(0);
        ASSERT_NE(t.ActiveBuffer(), nullptr);
        // After Post the active buffer holds the posted row, and the field definition tells where
        // the slot of V starts in it and how long it is.
        EXPECT_EQ(Hex(t.ActiveBuffer() + def->MemoryOffset, static_cast<size_t>(def->MemoryDataSize)), c.stored);
        // And the value reads back through the field as it was written.
        const Variant written = t.FieldByName(u"V")->AsVariant();
        // Closing and opening again forces the row to be fetched from the table, so the comparison
        // does not merely read the buffer that was just written.
        t.Close();
        t.Open();
        EXPECT_TRUE(t.FieldByName(u"V")->AsVariant() == written);
    }
}

// Each table gets three rows: a text as long as the column takes, a short one and a null. Reading
// the short row after the long one would expose characters left over from the long text.
TEST_F(ABSMemoryTables, TextReadsLeaveUnzeroedOnlyBytesTheEngineWrites) {
    // A text field's read zeroes only the bytes past its ReadFill, so the engine must write every
    // one of those on each read of a non-null value, whatever the buffer held before.
    struct Case {
        A type;
        int32_t size;
        String longer, shorter;
    } cases[] = {
        {A::aftString, 5, u"abcde", u"x"},
        {A::aftString, 255, String(255, u'q'), u"ab"},
        {A::aftChar, 10, u"0123456789", u"z"},
        {A::aftGuid, 0, u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", u"{00000000-0000-0000-0000-000000000001}"},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(ABSAdvancedFieldTypeName(c.type)) + " " + std::to_string(c.size));
        TABSTable& t = Table((u"texts" + Utf8ToUtf16(std::to_string(n++))).c_str());
        t.AdvFieldDefs().Add(u"ID", A::aftInteger);
        t.AdvFieldDefs().Add(u"V", c.type, c.size);
        t.IndexDefs().Add(u"idx", u"ID", TIndexOptions{TIndexOption::ixUnique});
        t.CreateTable();
        t.Open();
        t.SetIndexName(u"idx");
        // The third entry is not written to the table; it is the empty text that AsString is
        // expected to give for the null row.
        const String values[] = {c.longer, c.shorter, String()};
        for (int32_t id = 1; id <= 3; ++id) {
            t.Append();
            t.FieldByName(u"ID")->SetAsInteger(id);
            if (id < 3) t.FieldByName(u"V")->SetAsString(values[id - 1]);
            t.Post();
        }
        TField* v = t.FieldByName(u"V");
        // ReadFill is the length of the leading part that the read does not zero, so it has to be
        // above 0 for this test to check anything and must not exceed the buffer size.
        const auto fill = static_cast<size_t>(v->ReadFill());
        const auto size = static_cast<size_t>(v->ReadBufferSize());
        EXPECT_GT(fill, 0u) << "the text read zeroes its whole buffer";
        EXPECT_LE(fill, size);
        int32_t row = 0;
        for (t.First(); !t.Eof(); t.Next(), ++row) {
            // The same row is read into two buffers filled with opposite patterns. A byte the
            // engine leaves alone stays 0xAA in one and 0x55 in the other, so comparing the first
            // fill bytes finds it.
            std::vector<uint8_t> a(size, 0xAA), b(size, 0x55);
            const bool set = t.GetFieldData(v, a.data());
            ASSERT_EQ(t.GetFieldData(v, b.data()), set);
            // Rows 0 and 1 hold texts and row 2 is null. For the null row GetFieldData returns
            // false and the buffers are not compared.
            EXPECT_EQ(set, row < 2);
            if (set) {
                EXPECT_EQ(std::memcmp(a.data(), b.data(), fill), 0) << "row " << row;
            }
            // Read after the longer text, the shorter one comes back alone.
            EXPECT_EQ(v->AsString(), values[row]) << "row " << row;
        }
        EXPECT_EQ(row, 3);
    }
}

TEST_F(ABSMemoryTables, DatesReadAsTheirDayNumbersAndTimesKeepMilliseconds) {
    TABSTable& t = Table(u"dates");
    t.AdvFieldDefs().Add(u"D", A::aftDate);
    t.AdvFieldDefs().Add(u"T", A::aftTime);
    t.CreateTable();
    t.Open();
    t.Insert();
    // A date value counts days from 1899-12-30, which is day 693594 when 0001-01-01 is day 1, so
    // -693593 becomes 693594 - 693593 = 1.
    t.FieldByName(u"D")->SetAsDateTime(-693593.0); // 0001-01-01
    t.FieldByName(u"T")->SetAsDateTime(1.0 / 86400000.0 * 1234);
    t.Post();
    uint8_t native[16] = {};
    ASSERT_TRUE(t.FieldByName(u"D")->GetData(native));
    EXPECT_EQ(native[0], 1); // the platform's date 1
    ASSERT_TRUE(t.FieldByName(u"T")->GetData(native));
    // The native time is a count of milliseconds with the low byte first: 1234 is 0x04D2, so the
    // first two bytes are D2 and 04.
    EXPECT_EQ(native[0] | native[1] << 8, 1234);
}

TEST_F(ABSMemoryTables, TimeStampFieldsConvertBetweenTheirStampAndTheEnginesDateAndTime) {
    TABSTable& t = Table(u"stamps");
    t.AdvFieldDefs().Add(u"S", A::aftTimeStamp);
    t.CreateTable();
    t.Open();
    TField* s = t.FieldByName(u"S");
    ASSERT_EQ(s->DataType(), TFieldType::ftTimeStamp);
    const TABSFieldDef* def = t.Handle()->FieldDefs.GetFieldDef(0);
    // Reads the slot from the active buffer at each call, so the same lambda serves after the
    // first post, after the edit and after the cancelled edit.
    const auto stored = [&] {
        return Hex(t.ActiveBuffer() + def->MemoryOffset, static_cast<size_t>(def->MemoryDataSize));
    };
    // Day numbers from 0001-01-01 as day 1 and milliseconds of the day, as python3's datetime and
    // struct give them; the native stamp is Int16 year, five UInt16 and UInt32 milliseconds.
    t.Insert();
    s->SetAsDateTime(45352.0 + 45296789.0 / 86400000.0); // 2024-03-01 12:34:56.789
    t.Post();
    EXPECT_EQ(stored(), "82460b00952cb302");
    uint8_t native[32] = {};
    ASSERT_TRUE(s->GetData(native));
    // In pairs of bytes this is e807 = 2024, 0300 = month 3, 0100 = day 1, 0c00 = 12, 2200 = 34
    // and 3800 = 56; the last four bytes, 15030000, are 789 milliseconds.
    EXPECT_EQ(Hex(native, 16), "e807030001000c002200380015030000");

    t.Edit();
    TSQLTimeStamp stamp;
    stamp.Year = 1999;
    stamp.Month = 12;
    stamp.Day = 31;
    stamp.Hour = 23;
    stamp.Minute = 59;
    stamp.Second = 59;
    stamp.Fractions = 999;
    StoreSQLTimeStamp(native, stamp);
    s->SetData(native);
    t.Post();
    // 1999-12-31 is day 730119, or 0x0B2407, and 23:59:59.999 is 86399999 ms, or 0x05265BFF, the
    // last millisecond of a day.
    EXPECT_EQ(stored(), "07240b00ff5b2605");

    t.Edit();
    // Only the month changes in the stamp that was accepted before, so the month alone causes the
    // error. The stored bytes must be the same after Cancel.
    stamp.Month = 13;
    StoreSQLTimeStamp(native, stamp);
    EXPECT_THROW(s->SetData(native), EConvertError) << "a stamp that is no date";
    t.Cancel();
    EXPECT_EQ(stored(), "07240b00ff5b2605");
}

TEST_F(ABSMemoryTables, NewRecordsCarryTheirBlobDefaults) {
    TABSTable& t = Table(u"defaults");
    TABSAdvFieldDefs& f = t.AdvFieldDefs();
    f.Add(u"ID", A::aftInteger);
    f.Add(u"Data", A::aftBlob)->DefaultValue.SetAsAnsiString("abc");
    f.Add(u"Memo", A::aftMemo)->DefaultValue.SetAsAnsiString("UPPER('abc')");
    f.Add(u"Plain", A::aftBlob);
    f.Add(u"Kept", A::aftBlob)->DefaultValue.SetAsAnsiString("zzz");
    t.CreateTable();
    t.Open();
    // The event fills Kept although that field has a default of its own, which shows that a
    // default goes only into a field the event left empty.
    t.OnNewRecord = [](TDataSet* ds) { static_cast<TBlobField*>(ds->FieldByName(u"Kept"))->SetAsBytes("mine"); };
    const auto blob = [&](const char16_t* name) { return static_cast<TBlobField*>(t.FieldByName(name))->AsBytes(); };
    const auto check = [&] {
        EXPECT_EQ(blob(u"Data"), "abc") << "a plain default";
        EXPECT_EQ(blob(u"Memo"), "ABC") << "an expression default is computed";
        EXPECT_TRUE(t.FieldByName(u"Plain")->IsNull());
        EXPECT_EQ(blob(u"Kept"), "mine") << "a value of the new-record event stays";
    };
    t.Insert();
    check();
    t.FieldByName(u"ID")->SetAsInteger(1);
    t.Post();
    t.Close();
    // With the event gone and the table opened again, the second check reads the values from the
    // stored row.
    t.OnNewRecord = nullptr;
    t.Open();
    check();
}

// Pic and Bin receive the same 108 bytes and both go into BLOB columns, so the different results
// come from the source field's type, graphic or plain, and not from the content.
TEST_F(ABSMemoryTables, AssignFieldValueCopiesBlobsExactlyAndDropsOnlyAPicturesHeader) {
    TABSTable& src = Table(u"src");
    src.AdvFieldDefs().Add(u"Pic", A::aftGraphic);
    src.AdvFieldDefs().Add(u"Bin", A::aftBlob);
    src.AdvFieldDefs().Add(u"Big", A::aftLargeint);
    src.AdvFieldDefs().Add(u"W", A::aftWideString, 10);
    src.CreateTable();
    TABSTable& dst = Table(u"dst");
    dst.AdvFieldDefs().Add(u"Pic", A::aftBlob);
    dst.AdvFieldDefs().Add(u"Bin", A::aftBlob);
    dst.AdvFieldDefs().Add(u"Big", A::aftLargeint);
    dst.AdvFieldDefs().Add(u"W", A::aftBlob);
    dst.CreateTable();
    // 8 header bytes (1, 0x0100, 100) and 100 bytes of picture.
    std::string picture("\x01\x00\x00\x01\x64\x00\x00\x00", 8);
    // The cast keeps the low byte of i * 7, so the values wrap: i = 37 gives 259, which is stored
    // as 3.
    for (int i = 0; i < 100; ++i) picture += static_cast<char>(i * 7);
    src.Open();
    src.Insert();
    static_cast<TBlobField*>(src.FieldByName(u"Pic"))->SetAsBytes(picture);
    static_cast<TBlobField*>(src.FieldByName(u"Bin"))->SetAsBytes(picture);
    // A double cannot hold this number exactly, so a copy by way of floating point would change
    // it.
    src.FieldByName(u"Big")->SetAsLargeInt(INT64_MAX - 1);
    src.FieldByName(u"W")->SetAsString(u"Щи");
    src.Post();
    dst.Open();
    dst.Insert();
    for (const char16_t* f : {u"Pic", u"Bin", u"Big", u"W"}) ABSAssignFieldValue(src.FieldByName(f), dst.FieldByName(f));
    dst.Post();
    EXPECT_EQ(static_cast<TBlobField*>(dst.FieldByName(u"Pic"))->AsBytes(), picture.substr(8)); // 100 of 108
    EXPECT_EQ(static_cast<TBlobField*>(dst.FieldByName(u"Bin"))->AsBytes(), picture);           // all 108
    EXPECT_EQ(dst.FieldByName(u"Big")->AsLargeInt(), INT64_MAX - 1);
    // The wide text arrives as its UTF-16 code units, low byte first and without a terminator:
    // U+0429 gives 29 04 and U+0438 gives 38 04.
    EXPECT_EQ(static_cast<TBlobField*>(dst.FieldByName(u"W"))->AsBytes(), std::string("\x29\x04\x38\x04", 4));
}

TEST_F(ABSMemoryTables, BlobStreamsStartEmptyForWritingAndReportOnlyRealChanges) {
    TABSTable& t = Keyed(u"blobs", {{u"B", A::aftBlob}});
    t.Insert();
    t.FieldByName(u"ID")->SetAsInteger(1);
    static_cast<TBlobField*>(t.FieldByName(u"B"))->SetAsBytes("hello");
    t.Post();
    int32_t changes = 0;
    t.FieldByName(u"B")->OnChange = [&](TField*) { ++changes; };
    t.Edit();
    {
        // The inner block ends the life of the stream before the changes are counted, and Cancel
        // comes only after that.
        auto s = t.CreateBlobStream(t.FieldByName(u"B"), TBlobStreamMode::bmWrite);
        EXPECT_EQ(s->Size(), 0); // a write stream starts on an empty value
        char c;
        EXPECT_EQ(s->Read(&c, 1), 0);
    }
    EXPECT_EQ(changes, 1); // opened for writing: the value was emptied
    t.Cancel();
    EXPECT_EQ(static_cast<TBlobField*>(t.FieldByName(u"B"))->AsBytes(), "hello");
    t.Edit();
    // Cancel brought "hello" back, so the next two streams start from a value of 5 bytes and the
    // count starts again at 0.
    changes = 0;
    {
        auto s = t.CreateBlobStream(t.FieldByName(u"B"), TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(s->Write("", 0), 0);
    }
    EXPECT_EQ(changes, 0); // nothing written: no change
    {
        auto s = t.CreateBlobStream(t.FieldByName(u"B"), TBlobStreamMode::bmReadWrite);
        s->SetSize(5); // the size it has still marks it modified
    }
    EXPECT_EQ(changes, 1);
    // A stream still held while the row is posted is detached, never freed under its holder.
    std::unique_ptr<TStream> held = t.CreateBlobStream(t.FieldByName(u"B"), TBlobStreamMode::bmWrite);
    // The stream is kept open across Post on purpose. These 3 bytes are written before the post
    // and belong to the row; the byte written after it is refused with a count of 0, so the stored
    // value stays "bye".
    held->WriteBuffer("bye", 3);
    t.Post();
    EXPECT_EQ(held->Write("x", 1), 0);
    held.reset();
    EXPECT_EQ(static_cast<TBlobField*>(t.FieldByName(u"B"))->AsBytes(), "bye");
    t.SetReadOnly(true);
    EXPECT_EQ(NativeErrorOf([&] { t.CreateBlobStream(t.FieldByName(u"B"), TBlobStreamMode::bmWrite); }), 10107);
}

TEST_F(ABSMemoryTables, KeysFindNearestAndKeyEditing) {
    TABSTable& t = Keyed(u"keys", {});
    AddRows(t, {1, 3, 5});
    ASSERT_TRUE(t.FindKey({Variant(5)}));
    // A failed FindKey leaves the table on the record found before, here 5.
    EXPECT_FALSE(t.FindKey({Variant(6)}));
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 5);
    t.FindNearest({Variant(4)});
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 5);
    t.FindNearest({Variant(9)}); // above every key: the last record
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 5);
    // SetKey opens the key buffer for editing: the field assignments that follow go into the
    // lookup key and not into a record, and Post keeps the key for GotoNearest and GotoKey.
    t.SetKey();
    t.FieldByName(u"ID")->SetAsInteger(3);
    t.SetKeyExclusive(true);
    EXPECT_TRUE(t.KeyExclusive());
    t.Post();
    t.GotoNearest(); // exclusive: the record after the key
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 5);
    t.EditKey();
    t.FieldByName(u"ID")->SetAsInteger(1);
    t.Cancel(); // undone: the lookup still holds 3
    // The exclusive setting affects only the nearest search here: GotoNearest skipped the record
    // equal to 3, while GotoKey still finds it.
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 3);
    // The key buffer is no longer being edited after Post and Cancel, and its exclusive setting
    // can be read only during that state.
    EXPECT_EQ(ErrorTextOf([&] { t.KeyExclusive(); }), u"Dataset not in edit or insert mode");
    // The index has one field, so a second key value has no field to go to.
    EXPECT_EQ(ErrorTextOf([&] { t.FindKey({Variant(1), Variant(2)}); }), u"Field index out of range");
}

TEST_F(ABSMemoryTables, TheSetKeyStateTakesOnlyIndexFields) {
    TABSTable& t = Keyed(u"setkey", {{u"Other", A::aftInteger}});
    t.SetKey();
    EXPECT_EQ(NativeErrorOf([&] { t.FieldByName(u"Other")->SetAsInteger(1); }), 20019);
    t.Cancel();
    // An empty index name switches back to physical order, which lifts the limit to index fields.
    t.SetIndexName(u"");
    t.SetKey(); // without an active index every data field may be assigned
    t.FieldByName(u"Other")->SetAsInteger(1);
    t.Cancel();
}

TEST_F(ABSMemoryTables, RangesShowOnlyTheirKeys) {
    TABSTable& t = Keyed(u"ranges", {});
    AddRows(t, {1, 2, 3, 4, 5});
    t.SetRange({Variant(2)}, {Variant(4)});
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 2);
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{2, 3, 4}));
    // Moves off the first record of the range, so an ApplyRange that positioned the table anew
    // would show 2 instead of 4.
    t.Last();
    t.ApplyRange(); // the same range again does not move
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 4);
    t.CancelRange();
    EXPECT_EQ(Ids(t), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(ABSMemoryTables, KeyFieldCountSearchesOnTheLeadingColumns) {
    TABSTable& t = Keyed(u"twocols", {{u"Sub", A::aftInteger}}, u"ID;Sub");
    for (auto [id, sub] : {std::pair{1, 10}, {2, 20}, {2, 21}, {3, 30}}) {
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(id);
        t.FieldByName(u"Sub")->SetAsInteger(sub);
        t.Post();
    }
    t.SetKey();
    t.FieldByName(u"ID")->SetAsInteger(2);
    // Limits the comparison to ID, so the unset Sub takes no part in it. Of the two rows with ID
    // 2, the search stops at the first in index order, Sub 20.
    t.SetKeyFieldCount(1);
    t.Post();
    ASSERT_TRUE(t.GotoKey());
    EXPECT_EQ(t.FieldByName(u"Sub")->AsInteger(), 20);
}

// The detail index begins with ID, the linked field, so the rows of one master record form a range
// in it. Each move of the master sets a new range: ID 1 shows two lines and ID 2 shows one.
TEST_F(ABSMemoryTables, ADetailFollowsItsMaster) {
    TABSTable& master = Keyed(u"master", {});
    AddRows(master, {1, 2});
    TABSTable& detail = Keyed(u"detail", {{u"Line", A::aftInteger}}, u"ID;Line");
    for (auto [id, line] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
        detail.Append();
        detail.FieldByName(u"ID")->SetAsInteger(id);
        detail.FieldByName(u"Line")->SetAsInteger(line);
        detail.Post();
    }
    TDataSource source;
    source.SetDataSet(&master);
    detail.SetMasterFields(u"ID");
    detail.SetMasterSource(&source);
    master.First();
    EXPECT_EQ(detail.RecordCount(), 2); // the count follows the range
    EXPECT_EQ(Ids(detail), (std::vector<int32_t>{1, 1}));
    master.Next();
    EXPECT_EQ(Ids(detail), (std::vector<int32_t>{2}));
    detail.Insert(); // a new detail row gets the master's key
    EXPECT_EQ(detail.FieldByName(u"ID")->AsInteger(), 2);
    detail.Cancel();
    TDataSource detailSource;
    detailSource.SetDataSet(&detail);
    // The detail already follows the master, so making the master follow the detail would close a
    // loop, and the link is refused when it is set.
    EXPECT_EQ(ErrorTextOf([&] { master.SetMasterSource(&detailSource); }), u"Circular datalinks are not allowed");
}

// The definitions are checked inside CreateTable and not when they are added, so each faulty one
// is cleared before the next is tried. The later part shows which operations an open transaction
// forbids.
TEST_F(ABSMemoryTables, DefinitionOperationsCheckTheirDefinitionsAndTransactions) {
    TABSTable& t = Table(u"defs");
    t.AdvFieldDefs().Add(u"S", A::aftString, 0);
    EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(); }), 30453);
    t.AdvFieldDefs().Clear();
    t.AdvFieldDefs().Add(u"B", A::aftBlob, 0, false, TCompressionAlgorithm::caZLIB, 0);
    EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(); }), 20257);
    t.AdvFieldDefs().Clear();
    t.AdvFieldDefs().Add(u"", A::aftInteger);
    EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(); }), 30499);
    t.AdvFieldDefs().Clear();
    t.AdvFieldDefs().Add(u"N", A::aftSmallint, 10); // a size of a type without sizes becomes 0
    t.AdvFieldDefs().Add(u"B", A::aftBlob);
    t.CreateTable();
    EXPECT_EQ(t.AdvFieldDefs()[0]->Size, 0);
    t.Open();
    t.Insert();
    t.FieldByName(u"N")->SetAsInteger(1);
    t.Post();
    // The table is closed before it is created again, and likewise before the index and rename
    // operations further down.
    t.Close();
    t.CreateTable(); // creating again replaces the table and its rows
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    t.Close();
    t.AddIndex(u"byN", u"N", TIndexOptions());
    // Clearing the flag makes Update read the definitions from the table again, so the index is
    // found in what was stored.
    t.IndexDefs().Updated = false;
    t.IndexDefs().Update();
    EXPECT_NE(t.IndexDefs().Find(u"byN"), nullptr);
    EXPECT_EQ(t.AdvIndexDefs().Find(u"byN")->MaxIndexedSizes, u"20");
    t.DeleteIndex(u"byN");
    t.RenameTable(u"defs2");
    EXPECT_EQ(t.TableName(), u"defs2");
    // The table already has this name, so the new name is taken and the rename fails.
    EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(u"defs2"); }) != 0, true);
    EXPECT_EQ(t.TableName(), u"defs2"); // unchanged by a failed rename
    EXPECT_THROW(t.RenameField(u"missing", u"x"), EABSException);
    EXPECT_FALSE(t.Exclusive());
    EXPECT_FALSE(t.Active());
    // Creating, deleting, renaming and indexing are each refused with an error number of their own
    // while the transaction is open. EmptyTable is allowed, and 0 here means that no error was
    // raised.
    db->StartTransaction();
    EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(); }), 20182);
    EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(); }), 20183);
    EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(u"x"); }), 20181);
    EXPECT_EQ(NativeErrorOf([&] { t.AddIndex(u"i", u"N", TIndexOptions()); }), 20175);
    EXPECT_EQ(NativeErrorOf([&] { t.EmptyTable(); }), 0);
    db->Rollback();
}

TEST_F(ABSMemoryTables, BindingAndOpeningRules) {
    TABSTable& t = Table(u"binding");
    t.SetDatabaseName(u"memory");
    EXPECT_TRUE(t.InMemory());
    // Clearing InMemory leaves the database name as it was, so the name and the flag can differ
    // from here on. Temporary behaves alike: setting it changes the name to TEMP, and clearing it
    // does not bring the old name back.
    t.SetInMemory(false);
    EXPECT_EQ(t.DatabaseName(), u"memory");
    EXPECT_FALSE(t.InMemory());
    t.SetTemporary(true);
    EXPECT_EQ(t.DatabaseName(), u"TEMP");
    t.SetTemporary(false);
    EXPECT_EQ(t.DatabaseName(), u"TEMP");
    // Without a database name Exists answers false instead of raising an error, while Open raises
    // one and leaves the table inactive.
    t.SetDatabaseName(u"");
    EXPECT_FALSE(t.Exists());
    EXPECT_EQ(ErrorTextOf([&] { t.Open(); }), u"DatabaseName property is blank");
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(TABSDataSet::CurrentVersion(), u"6.07 ");
}

} // namespace data_set_fields_test
} // namespace brimlow
