// Record buffers in their two forms, the field exchange with datasets, default values and
// autoincrement values of the field manager.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dbengine/query/ABSSession.h"
#include "dbengine/storage/ABSBlobHandles.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace field_manager_test {

using A = TABSAdvancedFieldType;
using Bytes = std::vector<uint8_t>;
using testing::CodeOf;

TABSFieldDef* AddField(TABSBaseFieldManager& m, StringView name, A type, int32_t size = 0) {
    TABSFieldDef* def = m.EditFieldDefs().AddCreated();
    def->SetName(name);
    def->ObjectID = 100 + m.FieldDefs().Count();
    def->SetFieldDefDataType(type, size);
    return def;
}

// ID Integer, Descr Blob, Mark Smallint: memory record 1 + 4 + 10 + 2, disk record 1 + 4 + 6 + 2.
struct ThreeFields : ::testing::Test {
    TABSBaseFieldManager m;
    ThreeFields() {
        AddField(m, u"ID", A::aftInteger);
        AddField(m, u"Descr", A::aftBlob);
        AddField(m, u"Mark", A::aftSmallint);
        m.RecalcFieldOffsets();
        m.InitLastAutoIncValues();
    }
};

TEST_F(ThreeFields, DiskAndMemoryFormsDifferOnlyInTheBlobHandle) {
    const Bytes disk = {0x04, 0x2A, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0x03, 0x00};
    Bytes memory(17, 0xEE);
    m.DiskRecordBufferToMemRecordBuffer(disk.data(), memory.data());
    EXPECT_EQ(memory, (Bytes{0x04, 0x2A, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0x03, 0x00}));

    ABSSetBlobHandle(memory.data() + 5, 0x00100001);
    EXPECT_EQ(memory[11], 0x01);
    Bytes back(13, 0xEE);
    m.MemRecordBufferToDiskRecordBuffer(memory.data(), back.data());
    EXPECT_EQ(back, disk);
}

// BLOB slots first, side by side and last: each one ends a run of copied bytes, and only the handle
// part of each memory slot is cleared.
TEST(FieldManagerForms, BlobSlotsAtEitherEndAndSideBySide) {
    TABSBaseFieldManager m;
    AddField(m, u"Descr", A::aftBlob);
    AddField(m, u"Cook", A::aftBlob);
    AddField(m, u"ID", A::aftInteger);
    AddField(m, u"Note", A::aftBlob);
    m.RecalcFieldOffsets();
    const Bytes disk = {0x05, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                        0x2A, 0,    0,    0,    0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
    const Bytes memoryForm = {0x05, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0, 0, 0, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                              0,    0,    0,    0,    0x2A, 0,    0,    0, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0, 0, 0, 0};
    Bytes memory(35, 0xEE);
    m.DiskRecordBufferToMemRecordBuffer(disk.data(), memory.data());
    EXPECT_EQ(memory, memoryForm);

    for (const size_t handle : {7u, 17u, 31u}) std::memset(memory.data() + handle, 0x99, 4);
    Bytes back(23, 0xEE);
    m.MemRecordBufferToDiskRecordBuffer(memory.data(), back.data());
    EXPECT_EQ(back, disk);
}

// The conversion steps are worked out with the offsets. A layout changed behind the field manager's
// back (offsets recomputed on the definitions themselves) is converted by what it is now, never by
// the steps of the old layout: a field added, and a field widened (the count stays).
TEST_F(ThreeFields, ALayoutChangedAfterThePlanConvertsByTheNewLayout) {
    AddField(m, u"Level", A::aftSmallint);
    m.EditFieldDefs().RecalcFieldOffsets();
    // ID Integer, Descr Blob, Mark Smallint, Level Smallint: memory 1 + 4 + 10 + 2 + 2, disk 1 + 4 + 6 + 2 + 2.
    const Bytes disk = {0x00, 0x2A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0x03, 0x00, 0x09, 0x00};
    Bytes memory(19, 0xEE);
    m.DiskRecordBufferToMemRecordBuffer(disk.data(), memory.data());
    EXPECT_EQ(memory, (Bytes{0x00, 0x2A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0x03, 0x00, 0x09, 0x00}));
    Bytes back(15, 0xEE);
    m.MemRecordBufferToDiskRecordBuffer(memory.data(), back.data());
    EXPECT_EQ(back, disk);

    // Level becomes an Integer after the steps were made for four fields: the count stays, the last
    // field ends two bytes further on.
    m.RecalcFieldOffsets();
    m.FieldDefs().GetFieldDef(3)->SetFieldDefDataType(A::aftInteger, 0);
    m.EditFieldDefs().RecalcFieldOffsets();
    const Bytes wider = {0x00, 0x2A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0x03, 0x00, 0x09, 0x08, 0x07, 0x06};
    Bytes memoryWider(21, 0xEE);
    m.DiskRecordBufferToMemRecordBuffer(wider.data(), memoryWider.data());
    EXPECT_EQ(memoryWider,
              (Bytes{0x00, 0x2A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0x03, 0x00, 0x09, 0x08, 0x07, 0x06}));

    // Worked out again through the field manager: the same bytes.
    m.RecalcFieldOffsets();
    Bytes again(21, 0xEE);
    m.DiskRecordBufferToMemRecordBuffer(wider.data(), again.data());
    EXPECT_EQ(again, memoryWider);
}

TEST_F(ThreeFields, EqualityComparesBitmapAndWholeSlots) {
    Bytes a(17, 0), b(17, 0);
    StoreLE<int32_t>(a.data() + 1, 256);
    StoreLE<int32_t>(b.data() + 1, 512);
    EXPECT_FALSE(m.CompareRecordBuffers(a.data(), b.data())); // differ after a zero byte
    StoreLE<int32_t>(b.data() + 1, 256);
    EXPECT_TRUE(m.CompareRecordBuffers(a.data(), b.data()));
    b[16] = 1; // the bytes of a null field count too
    ABSSetBit(true, 2, a.data());
    ABSSetBit(true, 2, b.data());
    EXPECT_FALSE(m.CompareRecordBuffers(a.data(), b.data()));
    b[16] = 0;
    b[0] = 0;
    EXPECT_FALSE(m.CompareRecordBuffers(a.data(), b.data()));

    EXPECT_TRUE(ABSIsBufferEqual(a.data(), b.data(), 0));
    EXPECT_FALSE(ABSIsBufferEqual(a.data(), b.data(), 1));
    EXPECT_EQ(CodeOf([&] { ABSIsBufferEqual(nullptr, b.data(), 1); }), 10122);
    EXPECT_EQ(CodeOf([&] { ABSIsBufferEqual(a.data(), nullptr, 1); }), 10123);
}

TEST_F(ThreeFields, BlobFieldsPresentChecksTheFirstBlobField) {
    EXPECT_TRUE(m.BlobFieldsPresent());
    m.FieldDefs().GetFieldDef(1)->BLOBBlockSize = 0;
    EXPECT_EQ(CodeOf([&] { m.BlobFieldsPresent(); }), 10421);
    TABSBaseFieldManager none;
    AddField(none, u"ID", A::aftInteger);
    EXPECT_FALSE(none.BlobFieldsPresent());
}

TEST(ABSFieldExchange, DatasetFormsOfEachType) {
    TABSBaseFieldManager m;
    AddField(m, u"S", A::aftShortint);
    AddField(m, u"C", A::aftCardinal);
    AddField(m, u"F", A::aftSingle);
    AddField(m, u"E", A::aftExtended);
    AddField(m, u"W", A::aftWideString, 4);
    AddField(m, u"T", A::aftString, 4);
    AddField(m, u"B", A::aftBlob);
    AddField(m, u"I", A::aftInteger);
    AddField(m, u"N", A::aftInteger); // nine fields: two bitmap bytes
    m.RecalcFieldOffsets();
    const TABSFieldDefs& defs = m.FieldDefs();
    Bytes record(static_cast<size_t>(defs.GetMemoryRecordBufferSize()), 0xFF);

    uint8_t in[16] = {}, out[16] = {};
    StoreLE<int16_t>(in, -5);
    ABSSetFieldDataInRecordBuffer(0, defs, in, record.data());
    EXPECT_EQ(record[defs.GetFieldDef(0)->MemoryOffset], 0xFB);
    ASSERT_TRUE(ABSGetFieldDataFromRecordBuffer(0, defs, out, record.data()));
    EXPECT_EQ(LoadLE<int16_t>(out), -5);

    StoreLE<int64_t>(in, 0x1FFFFFFFFLL);
    ABSSetFieldDataInRecordBuffer(1, defs, in, record.data());
    ASSERT_TRUE(ABSGetFieldDataFromRecordBuffer(1, defs, out, record.data()));
    EXPECT_EQ(LoadLE<int64_t>(out), 0xFFFFFFFFLL); // the low 32 bits, zero-extended

    StoreLE<double>(in, 1e300);
    ABSSetFieldDataInRecordBuffer(2, defs, in, record.data());
    ASSERT_TRUE(ABSGetFieldDataFromRecordBuffer(2, defs, out, record.data()));
    EXPECT_EQ(LoadLE<double>(out), INFINITY);
    StoreLE<double>(in, 0.5);
    ABSSetFieldDataInRecordBuffer(3, defs, in, record.data());
    EXPECT_EQ(LoadExtended(record.data() + defs.GetFieldDef(3)->MemoryOffset), 0.5L);
    ASSERT_TRUE(ABSGetFieldDataFromRecordBuffer(3, defs, out, record.data()));
    EXPECT_EQ(LoadLE<double>(out), 0.5);

    // Empty texts and a nil buffer make the field null; reading a null field leaves the buffer alone.
    const char16_t emptyWide[] = u"";
    ABSSetFieldDataInRecordBuffer(4, defs, emptyWide, record.data());
    EXPECT_TRUE(ABSGetBit(4, record.data()));
    ABSSetFieldDataInRecordBuffer(5, defs, "", record.data());
    EXPECT_TRUE(ABSGetBit(5, record.data()));
    ABSSetFieldDataInRecordBuffer(5, defs, "abcd", record.data());
    EXPECT_FALSE(ABSGetBit(5, record.data()));
    ABSSetFieldDataInRecordBuffer(8, defs, nullptr, record.data());
    std::memset(out, 0x77, sizeof out);
    EXPECT_FALSE(ABSGetFieldDataFromRecordBuffer(8, defs, out, record.data()));
    EXPECT_EQ(out[0], 0x77);
    EXPECT_TRUE(ABSGetFieldDataFromRecordBuffer(5, defs, nullptr, record.data()));
    ABSSetBit(false, 6, record.data());
    EXPECT_TRUE(ABSGetFieldDataFromRecordBuffer(6, defs, out, record.data())); // BLOB: nothing copied
    EXPECT_EQ(out[0], 0x77);

    // The field number is checked before its null bit: bit 9 lies inside the bitmap's second byte.
    EXPECT_EQ(CodeOf([&] { (void)ABSGetFieldDataFromRecordBuffer(9, defs, out, record.data()); }), 10000);
    EXPECT_EQ(CodeOf([&] { (void)ABSGetFieldDataFromRecordBuffer(-1, defs, out, record.data()); }), 10000);
    EXPECT_EQ(CodeOf([&] { (void)ABSGetFieldDataFromRecordBuffer(0, defs, out, nullptr); }), 10003);
    EXPECT_EQ(CodeOf([&] { ABSSetFieldDataInRecordBuffer(9, defs, in, record.data()); }), 10004);
}

// A default-value expression that always yields one value.
class ConstantExpression : public TABSBaseExpression {
public:
    explicit ConstantExpression(int32_t v) { FValue.SetAsInteger(v); }
    TABSVariant* GetValue(bool) override { return &FValue; }
    bool GetResult() override { return true; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool IsEmpty() const override { return false; }

private:
    TABSVariant FValue;
};

TEST(ABSFieldManager, DefaultValuesAreConvertedAndLimitedToTheSlot) {
    TABSBaseFieldManager m;
    AddField(m, u"I", A::aftInteger)->DefaultValue.SetAsAnsiString("42");
    AddField(m, u"T", A::aftString, 3)->DefaultValue.SetAsAnsiString("abc");
    AddField(m, u"B", A::aftBlob)->DefaultValue.SetAsAnsiString("x");
    AddField(m, u"E", A::aftSmallint)->DefaultValueExpr = std::make_unique<ConstantExpression>(-2);
    m.FieldDefs().GetFieldDef(3)->DefaultValue.SetAsAnsiString("expr");
    AddField(m, u"N", A::aftInteger);
    m.RecalcFieldOffsets();
    Bytes record(static_cast<size_t>(m.FieldDefs().GetMemoryRecordBufferSize()), 0);
    record[0] = 0x1F;
    m.ApplyDefaultValuesToRecordBuffer(nullptr, record.data());
    EXPECT_EQ(record[0], 0x14); // B and N stay null
    EXPECT_EQ(LoadLE<int32_t>(record.data() + 1), 42);
    EXPECT_EQ(std::memcmp(record.data() + 5, "abc", 4), 0);
    EXPECT_EQ(LoadLE<int16_t>(record.data() + 19), -2);

    m.FieldDefs().GetFieldDef(1)->DefaultValue.SetAsAnsiString("abcd"); // one character too many
    EXPECT_EQ(CodeOf([&] { m.ApplyDefaultValuesToRecordBuffer(nullptr, record.data()); }), 20056);
}

TEST(ABSFieldManager, AutoincrementSequence) {
    TABSBaseFieldManager m;
    TABSFieldDef* a = AddField(m, u"A", A::aftAutoInc);
    a->AutoincIncrement = 0;
    TABSFieldDef* b = AddField(m, u"B", A::aftAutoIncLargeint);
    b->AutoincIncrement = 5;
    b->AutoincInitialValue = 100;
    TABSFieldDef* c = AddField(m, u"C", A::aftAutoIncSmallint);
    c->AutoincMaxValue = 10;
    c->AutoincMinValue = 3;
    c->AutoincInitialValue = 9;
    c->AutoincCycled = true;
    AddField(m, u"D", A::aftInteger);
    m.InitLastAutoIncValues();
    EXPECT_EQ(m.LastAutoIncValues(), (std::vector<int64_t>{0, 100, 9, 0}));

    EXPECT_EQ(m.IncrementAutoinc(0), 1); // increment 0 counts as 1
    EXPECT_EQ(m.IncrementAutoinc(1), 105);
    EXPECT_EQ(m.IncrementAutoinc(2), 10);
    EXPECT_EQ(m.IncrementAutoinc(2), 3); // cycled to the minimum itself
    c->AutoincCycled = false;
    EXPECT_EQ(m.IncrementAutoinc(2), 4);
    m.UpdateLastAutoinc(nullptr, 2, 10);
    EXPECT_EQ(CodeOf([&] { m.IncrementAutoinc(2); }), 20160);
    EXPECT_EQ(m.LastAutoIncValues()[2], 11); // left advanced

    // Past the Int64 range: as past the maximum.
    m.UpdateLastAutoinc(nullptr, 1, INT64_MAX - 2);
    EXPECT_EQ(CodeOf([&] { m.IncrementAutoinc(1); }), 20160);
    EXPECT_EQ(m.LastAutoIncValues()[1], INT64_MAX);
    b->AutoincCycled = true;
    EXPECT_EQ(m.IncrementAutoinc(1), 0);

    EXPECT_EQ(CodeOf([&] { m.IncrementAutoinc(4); }), 30402);
    AddField(m, u"E", A::aftAutoInc);
    EXPECT_EQ(CodeOf([&] { m.IncrementAutoinc(4); }), 30403);
}

TEST(ABSFieldManager, AutoincValuesInRecordsAndSessions) {
    TABSBaseFieldManager m;
    AddField(m, u"ID", A::aftAutoInc);
    AddField(m, u"Small", A::aftAutoIncSmallint)->AutoincInitialValue = 0x1FF;
    AddField(m, u"Name", A::aftString, 5);
    m.RecalcFieldOffsets();
    m.InitLastAutoIncValues();
    TABSBaseSession session;
    Bytes record(static_cast<size_t>(m.FieldDefs().GetMemoryRecordBufferSize()), 0);
    record[0] = 0x07;
    m.ApplyAutoincsToRecordBuffer(&session, record.data());
    EXPECT_EQ(record[0], 0x04);
    EXPECT_EQ((Bytes(record.begin() + 1, record.begin() + 7)), (Bytes{1, 0, 0, 0, 0x00, 0x02}));
    EXPECT_EQ(m.GetLastAutoinc(&session, 0), 1);

    // An explicit 50 after 40 moves the sequence on; 30 afterwards changes nothing.
    m.UpdateLastAutoinc(&session, 0, 40);
    StoreLE<int32_t>(record.data() + 1, 50);
    m.ApplyAutoincsToRecordBuffer(&session, record.data());
    EXPECT_EQ(m.GetNextAutoinc(&session, 0), 51);
    StoreLE<int32_t>(record.data() + 1, 30);
    m.ApplyAutoincsToRecordBuffer(&session, record.data());
    EXPECT_EQ(m.GetLastAutoinc(&session, 0), 51);

    // A session that never saw a value: the table's value, or an error in multi-user mode.
    TABSBaseSession other;
    EXPECT_EQ(m.GetLastAutoinc(&other, 0), 51);
    EXPECT_EQ(m.GetLastAutoinc(&other, 2), 0);
    other.MultiUser = true;
    EXPECT_EQ(CodeOf([&] { m.GetLastAutoinc(&other, 0); }), 30012);
}

TEST(ABSFieldManager, AutoincrementBlockOfTheMostUpdatedFile) {
    TABSBaseFieldManager m;
    AddField(m, u"ID", A::aftAutoInc)->AutoincInitialValue = 0x0102030405060708;
    AddField(m, u"X", A::aftInteger);
    m.InitLastAutoIncValues();
    Bytes buffer(3 + 4 + 16, 0xEE);
    int32_t offset = 3;
    m.SaveMostUpdated(buffer, offset);
    EXPECT_EQ(offset, 23);
    const Bytes expected = {0xEE, 0xEE, 0xEE, 2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(buffer, expected);

    TABSBaseFieldManager loaded;
    offset = 3;
    loaded.LoadMostUpdated(expected, offset);
    EXPECT_EQ(offset, 23);
    EXPECT_EQ(loaded.LastAutoIncValues(), (std::vector<int64_t>{0x0102030405060708, 0}));

    for (const Bytes& bad : {Bytes{2, 0, 0, 0, 1, 2, 3}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{1, 0}}) {
        offset = 0;
        EXPECT_EQ(CodeOf([&] { loaded.LoadMostUpdated(bad, offset); }), 20301);
    }
}

// Restarting the values a second time does nothing while they are still the restarted ones; each
// way of moving a value on, loading them or editing the definitions makes the next restart real.
TEST(ABSFieldManager, EveryChangeOfTheValuesOrDefinitionsIsUndoneByTheNextRestart) {
    struct Case {
        const char* change;
        std::function<void(TABSBaseFieldManager&)> apply;
        std::vector<int64_t> restarted;
    };
    const Bytes block = {2, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"incremented", [](TABSBaseFieldManager& m) { m.IncrementAutoinc(0); }, {100, 0}},
        {"updated by an insert", [](TABSBaseFieldManager& m) { m.UpdateLastAutoinc(nullptr, 0, 500); }, {100, 0}},
        {"loaded from a file's block",
         [&](TABSBaseFieldManager& m) {
             int32_t offset = 0;
             m.LoadMostUpdated(block, offset);
         },
         {100, 0}},
        {"the first value edited",
         [](TABSBaseFieldManager& m) { m.EditFieldDefs().GetFieldDef(0)->AutoincInitialValue = 7; },
         {7, 0}},
        {"a field added",
         [](TABSBaseFieldManager& m) { AddField(m, u"Z", A::aftAutoInc)->AutoincInitialValue = 3; },
         {100, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TABSBaseFieldManager m;
        AddField(m, u"ID", A::aftAutoInc)->AutoincInitialValue = 100;
        AddField(m, u"X", A::aftInteger);
        m.InitLastAutoIncValues();
        m.InitLastAutoIncValues();
        ASSERT_EQ(m.LastAutoIncValues(), (std::vector<int64_t>{100, 0}));
        c.apply(m);
        m.InitLastAutoIncValues();
        EXPECT_EQ(m.LastAutoIncValues(), c.restarted);
        EXPECT_EQ(m.IncrementAutoinc(0), c.restarted[0] + 1);
    }
}

TEST(ABSBlobHandleTable, StaleHandlesFindNothing) {
    TABSBlobHandleTable<int> table;
    EXPECT_EQ(table.Get(0), nullptr);
    const uint32_t h1 = table.Add(std::make_unique<int>(1));
    const uint32_t h2 = table.Add(std::make_unique<int>(2));
    EXPECT_NE(h1, 0u);
    EXPECT_EQ(*table.Get(h2), 2);
    auto taken = table.Remove(h1);
    EXPECT_EQ(*taken, 1);
    EXPECT_EQ(table.Get(h1), nullptr);
    EXPECT_EQ(table.Remove(h1), nullptr);
    const uint32_t h3 = table.Add(std::make_unique<int>(3)); // reuses the slot with a new generation
    EXPECT_NE(h3, h1);
    EXPECT_EQ(h3 & 0xFFFFF, h1 & 0xFFFFF);
    EXPECT_EQ(table.Get(h1), nullptr);
    EXPECT_EQ(*table.Get(h3), 3);
    EXPECT_EQ(table.Count(), 2);

    // A slot whose generations are used up is retired: no later handle equals an old one.
    uint32_t h = h3;
    for (int i = 0; i < 5000; ++i) {
        table.Remove(h);
        h = table.Add(std::make_unique<int>(i));
        EXPECT_NE(h, h1);
    }
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Get(0xFFFFFFFF), nullptr);
}

} // namespace
} // namespace brimlow
