// The table metadata stream: the Recipes table of a book written byte for byte as the layout gives it,
// read back, and refused when truncated, hostile or not storable.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dbengine/query/ABSBase.h"
#include "dbengine/storage/ABSMetadataStream.h"
#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "platform/core/Endian.h"
#include "platform/core/Stream.h"
#include "tests/dbengine/storage/StorageTestSupport.h"
#include "tests/dbengine/query/RecipesMetadataBytes.h"

namespace brimlow {
namespace metadata_stream_test {

using A = TABSAdvancedFieldType;
using testing::CodeOf;
using testing::MessageOf;
using testing::Bytes;
using testing::FieldBytes;
using testing::RecipesBytes;

// Builds in memory the definitions whose saved form must equal RecipesBytes(). Object IDs run on
// through the three collections: the columns take 1 to 11, the index 12 and the constraints 13 and
// 14. A column added here would take 12 and clash with the index, and the expected bytes would
// have to change as well.
struct RecipesDefs {
    TABSFieldDefs Fields;
    TABSIndexDefs Indexes;
    TABSConstraintDefs Constraints;

    RecipesDefs() {
        const std::pair<const char16_t*, A> columns[] = {
            {u"ID", A::aftAutoInc},      {u"ParentID", A::aftInteger}, {u"ItemType", A::aftSmallint},
            {u"Mark", A::aftSmallint},   {u"Name", A::aftString},      {u"Descr", A::aftBlob},
            {u"Struct", A::aftBlob},     {u"Cook", A::aftBlob},        {u"Comment", A::aftBlob},
            {u"Level", A::aftByte},      {u"SortCode", A::aftInteger},
        };
        for (const auto& [name, type] : columns) {
            TABSFieldDef* f = Fields.AddCreated();
            f->SetName(name);
            // Count() already includes the field just added, so ID gets 1 and SortCode gets 11.
            f->ObjectID = Fields.Count();
            f->SetFieldDefDataType(type, type == A::aftString ? 255 : 0);
        }
        TABSIndexDef* idx = Indexes.AddCreated();
        idx->SetName(u"idxID");
        idx->ObjectID = 12;
        idx->Primary = idx->Unique = true;
        idx->RootPageNo = 5;
        idx->AssignByNames({u"ID"}, {u"ASC"}, {u"CASE"});
        TABSConstraintDefNotNull* nn = Constraints.AddNotNull();
        nn->SetName(u"$C_NotNull$Recipes$ID");
        nn->ObjectID = 13;
        nn->SetNames(u"ID", u"Recipes", u"");
        nn->ColumnObjectID = 1;
        // The primary key constraint is derived from the index and lands in Constraints as the
        // second entry, after the not-null one. The index therefore needs its name, flags and
        // columns before this call; the object ID, table name and column ID are filled in
        // afterwards.
        TABSConstraintDef* pk = ABSIndexDefToConstraintDef(*idx, Constraints);
        pk->ObjectID = 14;
        auto* unique = static_cast<TABSConstraintDefUnique*>(pk);
        unique->TableName = u"Recipes";
        unique->Columns[0].ColumnObjectID = 1;
    }
    // The collections carry no marker saying which one comes next, so Read must load them in this
    // same order. The two closing integers belong to no collection and are written by hand.
    void Save(TStream& s) const {
        Fields.SaveToStream(s);
        Indexes.SaveToStream(s);
        Constraints.SaveToStream(s);
        WriteLE<int32_t>(s, 3);
        WriteLE<int32_t>(s, 4);
    }
};

std::string Written(const std::function<void(TStream&)>& write) {
    TMemoryStream s;
    write(s);
    // The bytes are copied into the string because the stream ends with this function.
    return std::string(s.View());
}

// Reads the three collections from bytes; returns the stream position reached.
int64_t Read(const std::string& bytes, TABSFieldDefs& f, TABSIndexDefs& i, TABSConstraintDefs& c) {
    TReadOnlyMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    // A load that throws leaves the later collections untouched, and the caller's objects keep
    // whatever was read before the failure. On success the position stops before the two closing
    // integers, which are not read here.
    f.LoadFromStream(s);
    i.LoadFromStream(s);
    c.LoadFromStream(s);
    return s.Position();
}

TEST(ABSMetadataStream, RecipesTableIsWrittenByteForByte) {
    RecipesDefs defs;
    EXPECT_EQ(Written([&](TStream& s) { defs.Save(s); }), RecipesBytes());
}

TEST(ABSMetadataStream, RecipesTableIsReadBack) {
    const std::string bytes = RecipesBytes();
    TABSBaseFieldManager fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    TReadOnlyMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The fields go through the field manager here, while the expected bytes come from the plain
    // collections, so both routes have to agree on one format.
    fields.LoadMetadata(s);
    indexes.LoadFromStream(s);
    constraints.LoadFromStream(s);
    EXPECT_EQ(ReadLE<int32_t>(s), 3);
    EXPECT_EQ(ReadLE<int32_t>(s), 4);
    EXPECT_EQ(s.Position(), static_cast<int64_t>(bytes.size()));

    const TABSFieldDefs& f = fields.FieldDefs();
    ASSERT_EQ(f.Count(), 11);
    EXPECT_EQ(f.LoadedItemCount, 11);
    const TABSFieldDef* name = f.GetFieldDefByName(u"name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->ObjectID, 5);
    EXPECT_EQ(name->BaseFieldType, TABSBaseFieldType::bftVarchar);
    // One byte more than the declared size of 255.
    EXPECT_EQ(name->MemoryDataSize, 256);
    EXPECT_EQ(f.GetFieldDef(0)->AdvancedFieldType, A::aftAutoInc);
    EXPECT_EQ(f.GetFieldDef(0)->AutoincMaxValue, INT64_MAX);
    EXPECT_EQ(f.GetFieldDef(5)->BLOBBlockSize, 102400);
    // SortCode is the last column, so its offset sums up everything before it: 2 bytes ahead of
    // the first column, 4 + 4 + 2 + 2 for the integers, 256 for Name, four BLOB columns of 10 and
    // 1 for Level, which makes 311.
    EXPECT_EQ(f.GetFieldDef(10)->MemoryOffset, 2 + 4 + 4 + 2 + 2 + 256 + 4 * 10 + 1);
    EXPECT_EQ(f.GetMemoryRecordBufferSize(), 2 + 4 + 4 + 2 + 2 + 256 + 4 * 10 + 1 + 4);
    // A BLOB column takes 6 bytes on disk against 10 in memory, so the disk record is 4 * 4 = 16
    // bytes shorter: 299 instead of 315.
    EXPECT_EQ(f.GetDiskRecordBufferSize(), 2 + 4 + 4 + 2 + 2 + 256 + 4 * 6 + 1 + 4);
    // There is one entry for each of the 11 columns, not just for the autoincrement one.
    EXPECT_EQ(fields.LastAutoIncValues().size(), 11u);

    ASSERT_EQ(indexes.Count(), 1);
    const TABSIndexDef* idx = indexes.GetIndexDef(0);
    EXPECT_EQ(idx->Name, u"idxID");
    EXPECT_TRUE(idx->Primary && idx->Unique && !idx->Temporary);
    EXPECT_EQ(idx->RootPageNo, 5);
    ASSERT_EQ(idx->ColumnCount(), 1);
    EXPECT_EQ(idx->GetColumn(0).FieldName, u"ID");
    EXPECT_EQ(idx->GetColumn(0).MaxIndexedSize, 20);

    ASSERT_EQ(constraints.Count(), 2);
    const auto* nn = dynamic_cast<const TABSConstraintDefNotNull*>(constraints.GetConstraintDef(0));
    ASSERT_NE(nn, nullptr);
    EXPECT_EQ(nn->TableName, u"Recipes");
    EXPECT_EQ(nn->ColumnName, u"ID");
    EXPECT_EQ(nn->ColumnObjectID, 1);
    EXPECT_EQ(constraints.GetConstraintDef(1)->ConstraintType, TABSConstraintType::ctPK);
    // Everything else read comes back byte for byte:

    const std::string again = Written([&](TStream& out) {
        // Saving what was loaded catches values that the checks above do not look at, since a
        // field lost or changed in reading would alter the bytes.
        fields.SaveMetadata(out);
        indexes.SaveToStream(out);
        constraints.SaveToStream(out);
        WriteLE<int32_t>(out, 3);
        WriteLE<int32_t>(out, 4);
    });
    EXPECT_EQ(again, bytes);
}

TEST(ABSMetadataStream, ValuesTemporaryIndexesAndCheckConstraints) {
    TABSFieldDefs fields;
    TABSFieldDef* f = fields.AddCreated();
    f->SetName(u"Код");
    f->SetFieldDefDataType(A::aftString, 10);
    f->BLOBBlockSize = 7; // not stored for a text field
    // The four bytes all differ, so a wrong byte order would show in the stream.
    f->DefaultValue.SetAsInteger(0x01020304);
    TABSIndexDefs indexes;
    indexes.AddCreated()->SetName(u"A");
    TABSIndexDef* temp = indexes.AddCreated();
    temp->SetName(u"T");
    temp->Temporary = true;
    TABSConstraintDefs constraints;
    TABSConstraintDefCheck* check = constraints.AddCheck();
    check->SetNames(u"Mark", u"R", u"");
    check->MinValue.SetAsSmallint(0);

    Bytes x;
    // Field count, then the name behind its length byte, the object ID, the base and advanced type
    // bytes and the size. An object ID that was never set is stored as -1 for fields and indexes,
    // but as 0 for the constraint below.
    x.i32(1).header("\xCA\xEE\xE4", -1).u8(3).u8(2).i32(10);       // the name in code page 1251
    // Four 64-bit autoincrement values and a one-byte fifth are stored even for this text field.
    // The default value follows as a type byte, a null byte, a length of 4 and the data.
    x.i64(1).i64(0).i64(0).i64(INT64_MAX).u8(0).u8(7).u8(0).i32(4).i32(0x01020304);
    // The stored count is 1 although the collection holds two indexes, so the count has to leave
    // out temporary ones too; otherwise the reader would take the constraint bytes for a second
    // index.
    x.i32(1).header("A", -1).u8(0).u8(0).u8(0).i32(0).i32(-1);     // the temporary index is not stored
    // Type byte 4 selects the check constraint. The names are stored in the reverse of the
    // SetNames argument order, so the empty one comes first and Mark last.
    x.i32(1).u8(4).header("", 0).i32(0).i32(0).i32(0).name1("").name1("R").name1("Mark");
    x.u8(6).u8(0).i32(2).u8(0).u8(0).u8(0).u8(0xFF);              // MinValue 0 (Int16), MaxValue null
    const std::string bytes = Written([&](TStream& s) {
        fields.SaveToStream(s);
        indexes.SaveToStream(s);
        constraints.SaveToStream(s);
    });
    EXPECT_EQ(bytes, x.b);

    TABSFieldDefs f2;
    TABSIndexDefs i2;
    TABSConstraintDefs c2;
    EXPECT_EQ(Read(bytes, f2, i2, c2), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(f2.GetFieldDef(0)->Name, u"Код");
    // The 7 set above was never stored, so the reader falls back on the default block size.
    EXPECT_EQ(f2.GetFieldDef(0)->BLOBBlockSize, 102400);
    EXPECT_EQ(f2.GetFieldDef(0)->DefaultValue.AsInteger(), 0x01020304);
    EXPECT_EQ(i2.Count(), 1);
    const auto* c = dynamic_cast<const TABSConstraintDefCheck*>(c2.GetConstraintDef(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->MinValue.AsInteger(), 0);
    EXPECT_TRUE(c->MaxValue.IsNull());
}

TEST(ABSMetadataStream, TruncatedStreamsEndWithTheElementsReadError) {
    const std::string bytes = RecipesBytes();
    // Each cut ends inside the three collections, the longest one losing just the final byte of
    // the last constraint, so no prefix may load without an error.
    for (size_t cut = 0; cut + 8 < bytes.size(); ++cut) { // the last 8 bytes are the two root pages
        TABSFieldDefs f;
        TABSIndexDefs i;
        TABSConstraintDefs c;
        EXPECT_NE(CodeOf([&] { Read(bytes.substr(0, cut), f, i, c); }), 0) << "cut at " << cut;
    }
    // The first field: count 4, header 1 + 2 + 4, types and size 6; then the five autoincrement values.
    const size_t autoinc = 4 + 7 + 6;
    // The autoincrement values start at byte 17. Cutting there leaves the first one missing, and
    // each 8 bytes more moves the failure to the next value and its own code. The fifth value is a
    // single byte, hence the step from 32 to 33. A cut at 2 falls inside the field count.
    const std::pair<size_t, int32_t> cuts[] = {
        {autoinc, 30407}, {autoinc + 8, 30408}, {autoinc + 16, 30409}, {autoinc + 24, 30410},
        {autoinc + 32, 30411}, {autoinc + 33, 10183}, {autoinc + 34, 10184}, {2, 10159},
    };
    for (const auto& [cut, code] : cuts) {
        TABSFieldDefs f;
        TABSIndexDefs i;
        TABSConstraintDefs c;
        EXPECT_EQ(CodeOf([&] { Read(bytes.substr(0, cut), f, i, c); }), code) << "cut at " << cut;
    }
}

TEST(ABSMetadataStream, HostileValuesAreRefused) {
    const std::string good = RecipesBytes();
    // Offsets are found by searching for a name together with its length byte, then stepping back
    // over what precedes it, here the 4-byte count.
    const size_t indexes = good.find(std::string("\x05idxID", 6)) - 4; // the index count
    // The step back is 5 because the first constraint's type byte stands between the count and the
    // name: 4 + 1.
    const size_t constraints = good.find(std::string("\x15" "$C_NotNull$Recipes$ID", 22)) - 5; // the constraint count
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // \x07 escape.
    const size_t pk = good.find(std::string("\x07" "C_PK$ID", 8)) - 1;                 // its type byte
    // The replacement covers as many bytes as it brings, so the stream keeps its length and all
    // the other offsets stay valid.
    auto patched = [&](size_t at, const std::string& with) { std::string b = good; b.replace(at, with.size(), with); return b; };
    auto i32 = [](int32_t v) { return Bytes().i32(v).b; };
    struct Case { std::string bytes; int32_t code; const char* rule; };
    // The offsets follow the layout. Byte 11 is the first field's base type, after the count (4)
    // and header (7). In a constraint, the type byte, name, object ID and 12 further bytes come
    // before the first stored name. An empty stored name takes 2 bytes behind a one-byte prefix
    // and 5 behind a four-byte one, which gives the + 2 and + 5. The prefix counts the length byte
    // too, so a prefix of 9 allows a length of at most 8.
    const Case cases[] = {
        {patched(0, i32(-1)), 10159, "a negative field count"},
        {patched(0, i32(0x7FFFFFFF)), 10159, "more fields than the stream holds"},
        {patched(11, std::string(1, '\x1A')), 10187, "a base type past bftBFile"},
        {patched(12, std::string(1, '\x25')), 10188, "an advanced type past aftGuid"},
        {patched(indexes, i32(-5)), 10159, "a negative index count"},
        {patched(indexes + 4 + 6 + 4, std::string(1, '\x02')), 10349, "an unknown index type"},
        {patched(indexes + 4 + 6 + 4 + 3, i32(-1)), 10352, "a negative column count"},
        {patched(constraints, i32(1000000)), 10159, "more constraints than the stream holds"},
        {patched(constraints + 4, std::string(1, '\x01')), 30316, "a foreign-key type byte"},
        {patched(pk, std::string(1, '\x05')), 30316, "type byte 5"},
        {patched(constraints + 4 + 1 + 22 + 4 + 12, std::string(1, '\x00')), 10252, "a one-byte prefix of 0"},
        {patched(constraints + 4 + 1 + 22 + 4 + 12 + 2, std::string("\x09\x09", 2)), 10255, "a length byte above P - 1"},
        {patched(pk + 1 + 8 + 4 + 12, i32(0)), 30305, "a four-byte prefix of 0"},
        {patched(pk + 1 + 8 + 4 + 12, i32(257)), 30305, "a four-byte prefix above 256"},
        {patched(pk + 1 + 8 + 4 + 12 + 5, i32(-8)), 30307, "a negative four-byte prefix"},
    };
    for (const Case& c : cases) {
        TABSFieldDefs f;
        TABSIndexDefs i;
        TABSConstraintDefs k;
        EXPECT_EQ(CodeOf([&] { Read(c.bytes, f, i, k); }), c.code) << c.rule;
    }
    TABSFieldDefs f;
    TABSIndexDefs i;
    TABSConstraintDefs k;
    // Index 8 is the foreign-key case, so inserting a case before it means changing this number.
    EXPECT_NE(MessageOf([&] { Read(cases[8].bytes, f, i, k); }).find(u"Unknown Constraint Type: '1'"), String::npos);
    EXPECT_EQ(k.Count(), 0); // the definitions read before the failure stay; here none
    EXPECT_EQ(MessageOf([&] { Read(cases[0].bytes, f, i, k); }),
              u"Cannot read from stream. Invalid value -1 before position 4 - Native error: 10159");

    // A sized field whose size cannot make a record.
    Bytes field;
    // The stream ends right after the size. Code 10189 therefore shows that the size is checked
    // before anything further is read; otherwise the missing autoincrement value would be
    // reported, as in the truncation test.
    field.i32(1).header("N", 1).u8(3).u8(2).i32(-2);
    TABSFieldDefs g;
    TReadOnlyMemoryStream s(field.b.data(), static_cast<int64_t>(field.b.size()));
    EXPECT_EQ(CodeOf([&] { g.LoadFromStream(s); }), 10189);
}

// Sizes that would make the engine allocate absurd buffers: a record, a BLOB block or a key part.
TEST(ABSMetadataStream, SizesBeyondTheLimitsAreRefusedBothWays) {
    const std::string good = RecipesBytes();
    // The two zero bytes in the pattern tell the index column from the ID field, whose name is
    // followed by object ID 1 and so by a byte of 1. The length 5 is given explicitly because the
    // literal contains zeros.
    const size_t maxIndexed = good.find(std::string("\x02" "ID\x00\x00", 5)) + 5; // idxID's column
    // Past the length byte and name (6) come the object ID (4), the types and size (6) and two
    // more bytes, so the block size starts 18 bytes after the match.
    const size_t blockSize = good.find(std::string("\x05" "Descr", 6)) + 6 + 4 + 6 + 2;
    auto patched = [&](size_t at, int32_t v) { std::string b = good; b.replace(at, 4, Bytes().i32(v).b); return b; };
    // Two text fields of 0x3FFFFFFE bytes (a 114-byte stream found in a damaged file): their record
    // would take 2 GiB.
    Bytes huge;
    huge.i32(2);
    FieldBytes(huge, "A", 1, 3, 2, 0x3FFFFFFE);
    FieldBytes(huge, "B", 2, 3, 2, 0x3FFFFFFE);
    // Two zero counts stand for empty index and constraint collections, so the fields are all that
    // can be refused.
    huge.i32(0).i32(0);
    // Three fields of the largest size: each one is allowed, together they pass the largest record.
    Bytes three;
    three.i32(3);
    for (const char* name : {"A", "B", "C"}) FieldBytes(three, name, 1, 3, 2, kABSMaxFieldSize);
    three.i32(0).i32(0);
    struct Case { std::string bytes; int32_t code; const char* rule; };
    // The last two cases separate two checks: 0x3FFFFFFE already fails as the size of a single
    // field, with 10189, while three fields of kABSMaxFieldSize pass one by one and fail only as a
    // record, with 30501.
    const Case cases[] = {
        {patched(maxIndexed, -1), 20168, "a negative MaxIndexedSize"},
        {patched(maxIndexed, kABSMaxRecordSize + 1), 20168, "a MaxIndexedSize beyond any record"},
        {patched(blockSize, -1), 10194, "a negative BLOB block size"},
        {patched(blockSize, 0x7FFFFFFF), 10194, "a BLOB block size of 2 GiB"},
        {huge.b, 10189, "text fields of 0x3FFFFFFE bytes"},
        {three.b, 30501, "fields whose record passes the largest record size"},
    };
    for (const Case& c : cases) {
        TABSFieldDefs f;
        TABSIndexDefs i;
        TABSConstraintDefs k;
        EXPECT_EQ(CodeOf([&] { Read(c.bytes, f, i, k); }), c.code) << c.rule;
    }
    // The limits themselves are read.
    TABSFieldDefs f;
    TABSIndexDefs i;
    TABSConstraintDefs k;
    std::string edge = patched(blockSize, kABSMaxBLOBBlockSize);
    // Both patches swap 4 bytes for 4, so the offset found in the undamaged stream still holds
    // after the first one.
    edge.replace(maxIndexed, 4, Bytes().i32(kABSMaxRecordSize).b);
    Read(edge, f, i, k);
    EXPECT_EQ(f.GetFieldDef(5)->BLOBBlockSize, kABSMaxBLOBBlockSize);
    EXPECT_EQ(i.GetIndexDef(0)->GetColumn(0).MaxIndexedSize, kABSMaxRecordSize);

    // What the reader refuses is not written either.
    TMemoryStream out;
    TABSFieldDefs blob;
    TABSFieldDef* d = blob.AddCreated();
    d->SetFieldDefDataType(A::aftBlob, 0);
    // One above the largest size accepted in the read just before. Writer and reader report the
    // same rule under different codes, 10177 here and 10194 there.
    d->BLOBBlockSize = kABSMaxBLOBBlockSize + 1;
    EXPECT_EQ(CodeOf([&] { blob.SaveToStream(out); }), 10177);
    TABSIndexDef index;
    index.AssignByNames({u"ID"}, {u""}, {u""});
    index.GetColumn(0).MaxIndexedSize = -1;
    EXPECT_EQ(CodeOf([&] { index.SaveToStream(out); }), 20169);
}

TEST(ABSMetadataStream, RandomDamageOnlyRaisesEngineErrors) {
    const std::string good = RecipesBytes();
    // The fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; ++round) {
        std::string b = good;
        // Between one and four bytes are overwritten in each round. A position may be hit twice or
        // receive the value it already had.
        for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) b[rng() % b.size()] = static_cast<char>(rng());
        TABSFieldDefs f;
        TABSIndexDefs i;
        TABSConstraintDefs c;
        try {
            Read(b, f, i, c);
        } catch (const EABSException&) {
        }
    }
}

TEST(ABSMetadataStream, NamesThatCannotBeReadBackAreRefused) {
    TMemoryStream s;
    TABSFieldDefs fields;
    // The length of a field name is stored in one byte, which ends at 255, so 256 characters
    // cannot be represented.
    fields.AddCreated()->Name = String(256, u'n');
    EXPECT_EQ(CodeOf([&] { fields.SaveToStream(s); }), 10164);

    TABSIndexDef index;
    index.AssignByNames({String(256, u'c')}, {u""}, {u""});
    EXPECT_EQ(CodeOf([&] { index.SaveToStream(s); }), 10354);

    // Behind a one-byte prefix a name holds at most 254 characters; behind four bytes 255.
    TABSConstraintDefs constraints;
    // The prefix holds the name length plus one: 254 gives 255, the largest value of a byte. The
    // four-byte prefix is accepted up to 256, which allows 255 characters.
    constraints.AddNotNull()->TableName = String(254, u't');
    TABSConstraintDefUnique* unique = constraints.AddUnique();
    unique->IndexName = String(255, u'i');
    const std::string bytes = Written([&](TStream& out) { constraints.SaveToStream(out); });
    TABSConstraintDefs back;
    TReadOnlyMemoryStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    back.LoadFromStream(in);
    EXPECT_EQ(static_cast<TABSConstraintDefNotNull*>(back.GetConstraintDef(0))->TableName.size(), 254u);
    EXPECT_EQ(static_cast<TABSConstraintDefUnique*>(back.GetConstraintDef(1))->IndexName.size(), 255u);
    // One character more than the name accepted above: 255 + 1 = 256 no longer fits the one-byte
    // prefix.
    constraints.AddNotNull()->ColumnName = String(255, u'c');
    EXPECT_EQ(CodeOf([&] { constraints.SaveToStream(s); }), 10247);
    // The refused constraint has to go first, or the next save would stop at it again and never
    // reach the check constraint.
    constraints.Delete(2);
    constraints.AddCheck()->TableSchemaName = String(300, u's');
    EXPECT_EQ(CodeOf([&] { constraints.SaveToStream(s); }), 10221);
}

} // namespace
} // namespace brimlow
