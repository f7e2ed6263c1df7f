/*
 * Tests a typed value that holds null, a number, a date or time, a string or raw bytes, either in
 * storage of its own or as a link to bytes held elsewhere. Each test sets a value one way and
 * reads it back another, through getters, casts, raw bytes or the saved form. The helpers turn a
 * value into its stream bytes and back, so layouts can be compared with bytes written out by hand.
 * Refused operations are checked by native error number, some by the full message.
 */
#include "dbengine/storage/ABSVariant.h"

#include <cstring>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/DateTime.h"

using namespace brimlow;
using namespace brimlow::testing;
using B = TABSBaseFieldType;

namespace variant_test {

RawBytes Saved(const TABSVariant& v) {
    TMemoryStream s;
    v.SaveToStream(s);
    return RawBytes(s.View());
}

// Takes ints because a braced list of char would reject constants such as 0xFF as narrowing where
// char is signed.
RawBytes Bytes(std::initializer_list<int> b) {
    RawBytes r;
    for (int x : b) r.push_back(static_cast<char>(x));
    return r;
}

void LoadFrom(TABSVariant& v, const RawBytes& bytes) {
    TMemoryStream s;
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position after the last byte, so without the rewind the load would find
    // nothing to read.
    s.SetPosition(0);
    v.LoadFromStream(s);
}

TEST(ABSVariant, TypedSettersTakeOrKeepTheType) {
    TABSVariant v;
    v.SetAsInteger(5);
    EXPECT_EQ(v.DataType(), B::bftSignedInt32);
    EXPECT_EQ(v.DataSize(), 4);
    EXPECT_FALSE(v.IsNull());

    TABSVariant small(B::bftSignedInt16);
    // 70000 is 65536 + 4464; the type given at construction stays, so only 4464 remains.
    small.SetAsInteger(70000);
    EXPECT_EQ(small.DataType(), B::bftSignedInt16);
    EXPECT_EQ(small.AsSmallint(), 4464) << "the low 16 bits";

    TABSVariant text;
    // An empty string is stored as null, yet the value still becomes a varchar; the length -1
    // marks the null.
    text.SetAsAnsiString("");
    EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(text.DataType(), B::bftVarchar);
    EXPECT_EQ(text.StrLen(), -1);
    text.SetAsAnsiString("abc");
    // The data size counts the closing zero byte, the string length does not: 3 + 1 = 4.
    EXPECT_EQ(text.DataSize(), 4);
    EXPECT_EQ(text.StrLen(), 3);
    // The value is already a varchar, so the number is converted to text instead of changing the
    // type.
    text.SetAsInteger(-12);
    EXPECT_EQ(text.DataType(), B::bftVarchar);
    EXPECT_EQ(text.AsAnsiString(), "-12");

    TABSVariant wide;
    wide.SetAsWideString(u"жук");
    // Three units and the zero unit, two bytes each: 4 * 2 = 8.
    EXPECT_EQ(wide.DataSize(), 8);
    EXPECT_EQ(wide.StrLen(), 3);
    EXPECT_EQ(std::memcmp(wide.pData(), "\x36\x04\x43\x04\x3A\x04\0\0", 8), 0) << "UTF-16LE and a zero unit";

    TABSVariant logical;
    logical.SetAsBoolean(true);
    EXPECT_EQ(std::memcmp(logical.pData(), "\xFF\xFF", 2), 0) << "True is all ones";
}

TEST(ABSVariant, InPlaceOverwriteKeepsTheOwnBlock) {
    TABSVariant v;
    v.SetAsInt64(1);
    const uint8_t* block = v.pData();
    v.SetAsInt64(-2);
    EXPECT_EQ(v.pData(), block);
    EXPECT_EQ(v.AsInt64(), -2);
}

// Values of up to eight bytes live in the value itself, longer ones in a block: a value read back
// after each change of size, copied between the two forms, and assigned from a link to its own bytes
// (the sanitizer build reports a freed or leaked block).
TEST(ABSVariant, SmallAndLargeValuesReplaceEachOther) {
    TABSVariant v;
    v.SetAsInteger(7);
    EXPECT_EQ(v.AsInteger(), 7);
    v.Clear(B::bftUnknown); // a typed setter keeps a type the value has
    v.SetAsAnsiString("a text longer than eight bytes");
    EXPECT_EQ(v.AsAnsiString(), "a text longer than eight bytes");
    // If the value stayed a varchar, -5 would be stored as text, and the change from a long block
    // to an eight-byte number would go untested.
    v.Clear(B::bftUnknown);
    v.SetAsInt64(-5);
    EXPECT_EQ(v.AsInt64(), -5);
    TABSVariant large, small;
    large.SetAsAnsiString("another long text value");
    small.SetAsDouble(2.5);
    v.Assign(large, true);
    EXPECT_EQ(v.AsAnsiString(), "another long text value");
    v.Assign(small, true);
    EXPECT_EQ(v.AsDouble(), 2.5);
    small.SetAsDouble(4.0);
    EXPECT_EQ(v.AsDouble(), 2.5) << "a copy, not the source's bytes";
    TABSVariant link;
    link.Assign(v, false);
    // The link's data pointer leads back into v, so an assignment that released or overwrote v's
    // bytes before copying them would lose its own source.
    v.Assign(link, true);
    EXPECT_EQ(v.AsDouble(), 2.5) << "assigned from a link to its own bytes";
    // The result 2 rules out rounding halves up, but fits both truncation and rounding to even.
    v.Cast(B::bftSignedInt32);
    EXPECT_EQ(v.AsInteger(), 2);
    v.Clear();
    EXPECT_TRUE(v.IsNull());
}

TEST(ABSVariant, GettersOnNull) {
    // A value built from a type alone starts as null. AsInteger and AsTDateTime raise 30016 for
    // it, while the string getters give an empty string and AsVariant a Null variant.
    TABSVariant v(B::bftSignedInt32);
    EXPECT_EQ(Utf8ErrorTextOf([&] { v.AsInteger(); }), "Value is Null - Native error: 30016");
    EXPECT_EQ(CodeOf([&] { v.AsTDateTime(); }), 30016);
    EXPECT_EQ(v.AsAnsiString(), "");
    EXPECT_EQ(v.AsWideString(), u"");
    EXPECT_TRUE(v.AsVariant().IsNull());
}

// The form is a type byte, a null byte, a four-byte little-endian size and the data. A null value
// ends after its null byte, with no size.
TEST(ABSVariant, StreamFormAsWrittenByHand) {
    TABSVariant nullInt(B::bftSignedInt32);
    EXPECT_EQ(Saved(nullInt), Bytes({0x07, 0xFF}));
    TABSVariant one;
    one.SetAsInteger(1);
    EXPECT_EQ(Saved(one), Bytes({0x07, 0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0}));
    TABSVariant text;
    text.SetAsAnsiString("ab");
    EXPECT_EQ(Saved(text), Bytes({0x03, 0x00, 0x03, 0, 0, 0, 'a', 'b', 0}));
    TABSVariant extended;
    extended.SetAsExtended(1.0L);
    // The ten-byte x87 form of 1.0: a 64-bit significand with only its top bit set, then the
    // exponent 0x3FFF, low bytes first.
    EXPECT_EQ(Saved(extended), Bytes({0x0E, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
    TABSVariant dateTime;
    dateTime.SetAsABSDateTime({730120, 1000});
    // The day number comes first, 0x000B2408 = 730120, then the milliseconds, 0x03E8 = 1000.
    EXPECT_EQ(Saved(dateTime), Bytes({0x11, 0x00, 0x08, 0, 0, 0, 0x08, 0x24, 0x0B, 0x00, 0xE8, 0x03, 0, 0}));

    // Starts as a double so that the load has to replace the type as well as the value.
    TABSVariant back(B::bftDouble);
    LoadFrom(back, Bytes({0x07, 0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0}));
    EXPECT_EQ(back.DataType(), B::bftSignedInt32);
    EXPECT_EQ(back.AsInteger(), 1);
    EXPECT_FALSE(back.IsDataLinked());
    LoadFrom(back, Bytes({0x03, 0x01}));
    EXPECT_TRUE(back.IsNull()) << "any non-zero null byte means null";
    EXPECT_EQ(back.DataType(), B::bftVarchar);
}

TEST(ABSVariant, DamagedStreamFormsAreRefused) {
    TABSVariant v;
    // The stream ends after the type byte, so reading the null byte at position 1 gets 0 of 1
    // bytes.
    EXPECT_EQ(Utf8ErrorTextOf([&] { LoadFrom(v, Bytes({0x07})); }),
              "Cannot read from stream. Position = 1, Stream size = 1, Block size = 1, Bytes Read = 0 - Native error: 10184");
    EXPECT_EQ(CodeOf([&] { LoadFrom(v, Bytes({0x07, 0x00, 0x04})); }), 10185);
    // The size bytes 00 00 00 40 give 0x40000000 = 1073741824, while only two bytes follow
    // position 6.
    EXPECT_EQ(Utf8ErrorTextOf([&] { LoadFrom(v, Bytes({0x07, 0x00, 0x00, 0x00, 0x00, 0x40, 1, 2})); }),
              "Cannot read from stream. Position = 6, Stream size = 8, Block size = 1073741824, Bytes Read = 0 - "
              "Native error: 10186")
        << "a size beyond the stream is refused before anything is allocated";
    // All ones is -1 as a signed size and must not pass a check that only looks for sizes that are
    // too large.
    EXPECT_EQ(CodeOf([&] { LoadFrom(v, Bytes({0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})); }), 10186);
    EXPECT_EQ(CodeOf([&] { LoadFrom(v, Bytes({0x40, 0x00})); }), 10183);
    EXPECT_TRUE(v.IsNull());
}

TEST(ABSVariant, AssignLinksOrCopies) {
    TABSVariant source;
    source.SetAsAnsiString("abc");
    TABSVariant linked;
    // With false the two values share one address, so the link is usable only as long as the
    // source keeps those bytes.
    linked.Assign(source, false);
    EXPECT_TRUE(linked.IsDataLinked());
    EXPECT_EQ(linked.pData(), source.pData());
    linked.Clear();
    EXPECT_EQ(source.AsAnsiString(), "abc") << "clearing a link releases nothing";

    TABSVariant copy;
    copy.Assign(source, true);
    EXPECT_FALSE(copy.IsDataLinked());
    EXPECT_NE(copy.pData(), source.pData());
    EXPECT_EQ(copy.AsAnsiString(), "abc");

    // A linked CLOB cast to a string gets bytes of its own; the owner's bytes stay as they are.
    const char clob[3] = {'x', 'y', 'z'};
    TABSVariant c;
    c.SetData(clob, 3, B::bftClob, false);
    // The string needs a zero byte after its three characters, which the linked array has no room
    // for; hence four bytes.
    c.Cast(B::bftVarchar);
    EXPECT_FALSE(c.IsDataLinked());
    EXPECT_EQ(c.DataSize(), 4);
    EXPECT_EQ(c.AsAnsiString(), "xyz");
}

TEST(ABSVariant, SetDataAndCopyDataToAddress) {
    const uint8_t four[4] = {1, 0, 0, 0};
    TABSVariant v;
    v.SetData(four, 4, B::bftSignedInt32, true);
    const uint8_t* block = v.pData();
    const uint8_t two[4] = {2, 0, 0, 0};
    v.SetData(two, 4, B::bftSignedInt32, true);
    EXPECT_EQ(v.pData(), block) << "an own block of the same size is reused";
    EXPECT_EQ(v.AsInteger(), 2);

    uint8_t out[4] = {};
    EXPECT_EQ(Utf8ErrorTextOf([&] { (void)v.CopyDataToAddress(out, 3); }), "Buffer size exceeded - Native error: 20056");
    // A size of -1 applies no limit, so the caller must know that the buffer is large enough.
    EXPECT_TRUE(v.CopyDataToAddress(out, -1));
    EXPECT_EQ(out[0], 2);
    TABSVariant terminatorOnly;
    // A varchar of just its terminator copies as nothing: the result is false, as for a null.
    terminatorOnly.SetData("", 1, B::bftVarchar, true);
    EXPECT_FALSE(terminatorOnly.CopyDataToAddress(out, 4));
    EXPECT_FALSE(TABSVariant(B::bftSignedInt32).CopyDataToAddress(out, 4));
}

TEST(ABSVariant, DataTypeSetter) {
    TABSVariant v;
    v.SetAsAnsiString("abc");
    v.SetDataType(B::bftSignedInt32);
    EXPECT_TRUE(v.IsNull()) << "a failing cast leaves a null of the new type";
    EXPECT_EQ(v.DataType(), B::bftSignedInt32);
    v.SetAsInteger(42);
    v.SetDataType(B::bftWideVarchar);
    EXPECT_EQ(v.AsWideString(), u"42");
    v.SetNull();
    EXPECT_NE(v.pData(), nullptr) << "SetNull keeps the bytes";
    v.SetDataType(B::bftDouble);
    EXPECT_EQ(v.pData(), nullptr) << "a null value drops its bytes with a new type";
    EXPECT_EQ(v.DataType(), B::bftDouble);
}

TEST(ABSVariant, VariantForms) {
    TABSVariant v;
    v.SetAsVariant(Variant(int16_t(-3)));
    EXPECT_EQ(v.DataType(), B::bftSignedInt16);
    EXPECT_EQ(v.AsVariant().Type(), varSmallint);
    v.Clear();
    v.SetAsVariant(Variant(u"жук"));
    EXPECT_EQ(v.DataType(), B::bftWideVarchar);
    v.Clear();
    v.SetAsVariant(Variant("abc"));
    EXPECT_EQ(v.DataType(), B::bftVarchar);
    EXPECT_EQ(v.AsVariant().AsAnsiString(), "abc");
    v.Clear();
    // The raw currency amount counts ten-thousandths: 12345 / 10000 = 1.2345. Reading it back as a
    // variant gives a double, not a currency.
    v.SetAsVariant(Variant::FromCurrency(12345));
    EXPECT_EQ(v.DataType(), B::bftCurrency);
    EXPECT_EQ(v.AsCurrency(), 1.2345);
    EXPECT_EQ(v.AsVariant().Type(), varDouble);
    v.Clear();
    // Day 36526 is 1 January 2000, stored as day number 730120, an offset of 693594; the half day
    // is 43200000 of 86400000 milliseconds.
    v.SetAsVariant(Variant::FromDate(36526.5));
    EXPECT_EQ(v.DataType(), B::bftDateTime);
    EXPECT_EQ(v.AsABSDateTime(), (TABSDateTime{730120, 43200000}));
    EXPECT_EQ(v.AsVariant().AsDateTime(), 36526.5);
    // A Null variant empties the value but leaves its type.
    v.SetAsVariant(Variant::Null());
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), B::bftDateTime);

    // 8209 is the array flag 8192 plus the byte type 17.
    EXPECT_EQ(Utf8ErrorTextOf([&] { v.SetAsVariant(VarArrayFromBytes("ab")); }),
              "Unsupported Variant Type 8209 - Native error: 30113");
    TABSVariant clob;
    clob.SetData("abc", 3, B::bftClob, true);
    EXPECT_EQ(Utf8ErrorTextOf([&] { clob.AsVariant(); }), "Unsupported Variant Type MEMO - Native error: 30114");
    TABSVariant blob;
    blob.SetData("abc", 3, B::bftBlob, true);
    EXPECT_EQ(CodeOf([&] { blob.AsVariant(); }), 30052);
}

TEST(ABSVariant, DateAndTimeAccessors) {
    TABSVariant date;
    // The 0.75 is dropped: only the day is kept, 45325 + 693594 = 738919.
    date.SetAsTDate(EncodeDate(2024, 2, 3) + 0.75);
    EXPECT_EQ(date.DataType(), B::bftDate);
    EXPECT_EQ(date.AsABSDate(), 738919);
    EXPECT_EQ(date.AsTDate(), EncodeDate(2024, 2, 3));
    TABSVariant time;
    time.SetAsTTime(0.75);
    // Three quarters of 86400000 milliseconds.
    EXPECT_EQ(time.AsABSTime(), 64800000);
    EXPECT_EQ(time.AsTTime(), 0.75);
}

TEST(ABSVariant, ReduceWideStringToAnsi) {
    TABSVariant v;
    v.SetAsWideString(u"abc жук");
    v.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(v.DataType(), B::bftVarchar);
    EXPECT_EQ(v.AsWideString(), u"abc жук");
    TABSVariant cjk;
    // One character without a single-byte form keeps the whole string wide; nothing is replaced or
    // lost.
    cjk.SetAsWideString(u"a中");
    cjk.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(cjk.DataType(), B::bftWideVarchar);
    EXPECT_EQ(cjk.AsWideString(), u"a中");
}

TEST(ABSVariant, CopyDataToNewMemory) {
    void* buffer = nullptr;
    int32_t size = 0;
    ABSCopyDataToNewMemory(B::bftWideVarchar, u"ab", buffer, size);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::memcmp(buffer, "a\0b\0\0\0", 6), 0);
    // The buffer comes from the memory manager and belongs to the caller, who must free it there
    // before the pointer is used for the next copy.
    MemoryManager().FreeAndNillMem(buffer);
    ABSCopyDataToNewMemory(B::bftChar, "ab", buffer, size);
    EXPECT_EQ(size, 3);
    MemoryManager().FreeAndNillMem(buffer);
    const double d = 2.5;
    ABSCopyDataToNewMemory(B::bftDouble, &d, buffer, size);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(MemoryManager().GetMemoryBufferSize(buffer), 8);
    MemoryManager().FreeAndNillMem(buffer);
    // The size still holds 8 from the copy before, so the 0 below shows that it is reset.
    ABSCopyDataToNewMemory(B::bftBFile, &d, buffer, size);
    EXPECT_EQ(buffer, nullptr) << "a type without a data size gives nothing";
    EXPECT_EQ(size, 0);
}

} // namespace variant_test
