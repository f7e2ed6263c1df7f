// Table definitions: record layout, look-ups, copying, index search and the constraints made from
// indexes.
#include <functional>

#include <gtest/gtest.h>

#include "dbengine/query/ABSBase.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace definitions_test {

using A = TABSAdvancedFieldType;
using B = TABSBaseFieldType;
using testing::CodeOf;

// The collection owns the new definition; the returned pointer lets a test set further fields.
// Names are not checked for duplicates here, which several tests rely on, and the offsets have to
// be worked out by a later RecalcFieldOffsets.
TABSFieldDef* AddField(TABSFieldDefs& defs, StringView name, A type, int32_t size = 0) {
    TABSFieldDef* def = defs.AddCreated();
    def->SetName(name);
    def->SetFieldDefDataType(type, size);
    return def;
}

TEST(ABSFieldDefs, RecordLayoutPacksFieldsAfterTheNullBitmap) {
    TABSFieldDefs defs;
    // Without fields there is not even a bitmap byte, so both sizes are 0.
    defs.RecalcFieldOffsets();
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 0);
    EXPECT_EQ(defs.GetDiskRecordBufferSize(), 0);

    // Types, their memory and disk slot sizes.
    struct Row { A type; int32_t size; int32_t memory; int32_t disk; };
    // Text slots hold one character more than the size: 20 + 1 = 21 bytes, and (3 + 1) * 2 = 8 for
    // wide text. Blob and memo take 10 bytes in memory and 6 on disk, and the size 77 given for
    // the blob has no effect on its slot.
    const Row rows[] = {
        {A::aftInteger, 0, 4, 4},   {A::aftString, 20, 21, 21}, {A::aftBlob, 77, 10, 10 - 4},
        {A::aftWideString, 3, 8, 8}, {A::aftSmallint, 0, 2, 2}, {A::aftMemo, 0, 10, 6},
        {A::aftExtended, 0, 10, 10}, {A::aftByte, 0, 1, 1},
    };
    for (const Row& r : rows) AddField(defs, u"F" + IntToStr(defs.Count()), r.type, r.size);
    defs.RecalcFieldOffsets();
    // These two keep the expected offset of the next field: each must start where the one before
    // ended, with no alignment gaps. They end at 1 + 66 = 67 and 1 + 58 = 59, which must be the
    // record sizes.
    int32_t memory = 1, disk = 1; // eight fields: one bitmap byte
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TABSFieldDef* f = defs.GetFieldDef(i);
        EXPECT_EQ(f->MemoryDataSize, rows[i].memory) << i;
        EXPECT_EQ(f->DiskDataSize, rows[i].disk) << i;
        EXPECT_EQ(f->MemoryOffset, memory) << i;
        EXPECT_EQ(f->DiskOffset, disk) << i;
        memory += rows[i].memory;
        disk += rows[i].disk;
    }
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), memory);
    EXPECT_EQ(defs.GetDiskRecordBufferSize(), disk);

    AddField(defs, u"Ninth", A::aftInteger); // nine fields: two bitmap bytes
    defs.RecalcFieldOffsets();
    EXPECT_EQ(defs.GetFieldDef(0)->MemoryOffset, 2);
    // The ninth null bit makes the bitmap one byte longer, which moves every earlier field up by
    // one: 67 + 1 + 4 = 72 bytes.
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), memory + 1 + 4);
}

TEST(ABSFieldDefs, DataTypeErrors) {
    TABSFieldDef def;
    EXPECT_EQ(CodeOf([&] { def.SetFieldDefDataType(A::aftUnknown, 0); }), 30007);
    EXPECT_EQ(CodeOf([&] { def.SetFieldDefDataType(B::bftBFile, 0); }), 30008);
    EXPECT_EQ(CodeOf([&] { def.SetFieldDefDataType(A::aftString, -1); }), 30500);
    EXPECT_EQ(CodeOf([&] { def.SetFieldDefDataType(A::aftWideString, kABSMaxFieldSize + 1); }), 30500);
    def.SetFieldDefDataType(A::aftWideString, kABSMaxFieldSize);
    EXPECT_EQ(def.MemoryDataSize, kABSMaxRecordSize - 2); // the widest text still fits a record
    // Given a base type, the definition picks the matching advanced type itself.
    def.SetFieldDefDataType(B::bftSignedInt32, 0);
    EXPECT_EQ(def.AdvancedFieldType, A::aftInteger);

    TABSFieldDefs defs; // two huge fields overflow a record
    // Each field passes the size check on its own; the sum is judged only when the layout or the
    // record size is asked for. Two slots of kABSMaxRecordSize - 2 bytes plus the bitmap come to
    // nearly twice the limit.
    AddField(defs, u"A", A::aftWideString, kABSMaxFieldSize);
    AddField(defs, u"B", A::aftWideString, kABSMaxFieldSize);
    EXPECT_EQ(CodeOf([&] { defs.RecalcFieldOffsets(); }), 30501);
    EXPECT_EQ(CodeOf([&] { defs.GetMemoryRecordBufferSize(); }), 30501);
}

TEST(ABSFieldDefs, NewDefinitionDefaults) {
    TABSFieldDef def;
    EXPECT_EQ(def.ObjectID, -1);
    EXPECT_EQ(def.BLOBBlockSize, 102400);
    EXPECT_EQ(def.AutoincIncrement, 1);
    EXPECT_EQ(def.AutoincMaxValue, INT64_MAX);
    EXPECT_TRUE(def.DefaultValue.IsNull());
    EXPECT_EQ(def.DefaultValue.DataType(), B::bftUnknown);
    // A name that is too long is cut to 255 characters without an error.
    def.SetName(String(300, u'x'));
    EXPECT_EQ(def.Name.size(), 255u);
}

TEST(ABSMetaObjectDefs, LookUpByNameIgnoresCaseAndFindsTheFirst) {
    TABSFieldDefs defs;
    AddField(defs, u"Name", A::aftInteger)->ObjectID = 7;
    AddField(defs, u"NAME", A::aftInteger)->ObjectID = 8;
    AddField(defs, u"Имя", A::aftInteger)->ObjectID = 9;
    // Name and NAME both match, and the lower position wins, so the second one can be reached only
    // by its position or object ID.
    EXPECT_EQ(defs.GetDefNumberByName(u"name"), 0);
    EXPECT_EQ(defs.GetDefNumberByName(u"ИМЯ"), 2);
    EXPECT_EQ(defs.GetDefNumberByName(u"Nam"), -1);
    EXPECT_EQ(defs.GetFieldDefByName(u"nAmE"), defs.GetFieldDef(0));
    EXPECT_EQ(defs.GetDefNumberByObjectId(8), 1);
    EXPECT_EQ(defs.GetDefByObjectId(5), nullptr);

    defs.Move(2, 0);
    EXPECT_EQ(defs.GetFieldDef(0)->ObjectID, 9);
    defs.Delete(0);
    EXPECT_EQ(defs.Count(), 2);
    EXPECT_THROW(defs.Delete(2), EListError);
    EXPECT_THROW(defs.GetFieldDef(-1), EListError);
    // Insert accepts a position equal to the count, which appends, while Delete and GetFieldDef
    // need an existing one. With two definitions left, 2 is fine for Insert and 3 is refused.
    EXPECT_THROW(defs.Insert(3, std::make_unique<TABSFieldDef>()), EListError);
    defs.Insert(2, std::make_unique<TABSFieldDef>());
    EXPECT_EQ(defs.Count(), 3);
}

// A default-value parser that makes an expression of every text starting with "=".
class FakeExpression : public TABSBaseExpression {
public:
    TABSVariant* GetValue(bool) override { return nullptr; }
    bool GetResult() override { return false; }
    void AssignCursorBuffer(uint8_t*, bool) override {}
    bool IsEmpty() const override { return true; }
};

// Installs a parser for the length of a scope. The setter returns the parser it replaces, and the
// destructor puts that one back, so the shared setting does not reach later tests even when a test
// leaves early.
class ScopedParser {
public:
    explicit ScopedParser(TABSDefaultValueExprParser p) : FSaved(ABSSetDefaultValueExprParser(std::move(p))) {}
    ~ScopedParser() { ABSSetDefaultValueExprParser(std::move(FSaved)); }

private:
    TABSDefaultValueExprParser FSaved;
};

TEST(ABSMetaObjectDefs, AssignCopiesDefinitionsAndRefusesDuplicateNames) {
    ScopedParser parser([](const TABSVariant& v) -> std::unique_ptr<TABSBaseExpression> {
        // The type test comes first, so AsWideString is called only on text values; the integer
        // default of the second field gets no expression.
        if (v.IsStringDataType() && v.AsWideString().starts_with(u"=")) return std::make_unique<FakeExpression>();
        return nullptr;
    });
    TABSFieldDefs source;
    TABSFieldDef* name = AddField(source, u"Name", A::aftString, 40);
    name->DefaultValue.SetAsWideString(u"=NOW");
    name->UpdateDefaultValueExpr();
    name->AutoincCycled = true;
    name->FieldNoReference = 5;
    AddField(source, u"Plain", A::aftInteger)->DefaultValue.SetAsInteger(3);

    TABSFieldDefs copy;
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    const TABSFieldDef* c = copy.GetFieldDef(0);
    EXPECT_EQ(c->Name, u"Name");
    EXPECT_EQ(c->MemoryDataSize, 41);
    EXPECT_TRUE(c->AutoincCycled);
    // The source holds 5 here; copying resets the reference instead of carrying it over.
    EXPECT_EQ(c->FieldNoReference, 0);
    EXPECT_EQ(c->DefaultValue.AsWideString(), u"=NOW");
    EXPECT_NE(c->DefaultValue.pData(), name->DefaultValue.pData()); // an own copy
    EXPECT_NE(c->DefaultValueExpr, nullptr);
    EXPECT_EQ(copy.GetFieldDef(1)->DefaultValueExpr, nullptr);
    EXPECT_EQ(copy.GetFieldDef(1)->DefaultValue.AsInteger(), 3);

    TABSFieldDefs dup;
    AddField(dup, u"ID", A::aftInteger);
    AddField(dup, u"id", A::aftSmallint);
    // Assign drops the old contents before it copies, so a failure does not bring back the two
    // earlier definitions: only ID, copied before the clash with id, is left.
    EXPECT_EQ(CodeOf([&] { copy.Assign(dup); }), 10424);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetFieldDef(0)->AdvancedFieldType, A::aftInteger);
}

// A copy refuses two names equal after upper-casing, in a table's few definitions and in a wide
// collection alike; names that differ in length or in a letter are kept.
TEST(ABSFieldDefs, AssignRefusesNamesEqualButForCase) {
    struct Row {
        const char16_t* first;
        const char16_t* second;
        bool duplicate;
    };
    // Ё lies apart from the other Russian capitals: it is 80 code points below ё, while А to Я are
    // 32 below their small letters. Upper-casing by a fixed shift would miss that row.
    const Row rows[] = {
        {u"Name", u"NAME", true}, {u"имя", u"ИМЯ", true}, {u"Ёлка", u"ёЛКА", true},
        {u"Name", u"Names", false}, {u"имя", u"имЯя", false}, {u"Level", u"Lever", false},
    };
    for (const int32_t width : {2, 40}) // a few definitions, and more than a pairwise check takes
        for (const Row& r : rows) {
            SCOPED_TRACE(Utf16ToUtf8(String(r.first) + u"/" + r.second) + " among " + std::to_string(width));
            TABSFieldDefs source;
            AddField(source, r.first, A::aftInteger);
            // The fillers stand between the pair: none for width 2, and 38 for width 40. The
            // duplicate therefore comes last, and a refused copy stops at 1 or 39 definitions.
            for (int32_t i = 2; i < width; ++i) AddField(source, u"Filler" + IntToStr(i), A::aftInteger);
            AddField(source, r.second, A::aftInteger);
            TABSFieldDefs copy;
            if (r.duplicate) {
                EXPECT_EQ(CodeOf([&] { copy.Assign(source); }), 10424);
                EXPECT_EQ(copy.Count(), width - 1); // the definitions before the duplicate stay
            } else {
                copy.Assign(source);
                ASSERT_EQ(copy.Count(), width);
                EXPECT_EQ(copy.GetDefNumberByName(r.second), width - 1);
            }
        }
}

// A definition matches a source only when it is what copying that source would make of it: any field
// the copy carries differing (the default value byte for byte) or a FieldNoReference set says no.
TEST(ABSFieldDefs, SameAsCopyOfComparesEveryCopiedField) {
    TABSFieldDefs sources;
    TABSFieldDef* source = AddField(sources, u"Name", A::aftString, 40);
    source->DefaultValue.SetAsWideString(u"soup");
    source->AutoincMaxValue = 99;
    struct Row {
        const char* change;
        std::function<void(TABSFieldDef&)> apply;
    };
    // The name is compared with its case, unlike in a look-up. soap is as long as soup, so only
    // the bytes tell the two apart. A FieldNoReference of 3 fails because a copy would hold 0.
    const Row rows[] = {
        {"name case", [](TABSFieldDef& d) { d.Name = u"NAME"; }},
        {"size", [](TABSFieldDef& d) { d.SetFieldDefDataType(A::aftString, 41); }},
        {"memory offset", [](TABSFieldDef& d) { d.MemoryOffset += 1; }},
        {"default value", [](TABSFieldDef& d) { d.DefaultValue.SetAsWideString(u"soap"); }},
        {"default value null", [](TABSFieldDef& d) { d.DefaultValue.Clear(); }},
        {"autoinc bound", [](TABSFieldDef& d) { d.AutoincMaxValue = 98; }},
        {"BLOB block size", [](TABSFieldDef& d) { d.BLOBBlockSize += 1; }},
        {"visible field reference", [](TABSFieldDef& d) { d.FieldNoReference = 3; }},
    };
    TABSFieldDef copy;
    copy.Assign(*source);
    EXPECT_TRUE(copy.SameAsCopyOf(*source));
    for (const Row& r : rows) {
        // A fresh copy for each row keeps the changes from adding up, so a false answer comes from
        // that row's change alone.
        TABSFieldDef changed;
        changed.Assign(*source);
        r.apply(changed);
        EXPECT_FALSE(changed.SameAsCopyOf(*source)) << r.change;
    }
}

TEST(ABSIndexDefs, AssignByNamesAndColumnCount) {
    TABSIndexDef def;
    // The words are matched exactly: DESC and NO_CASE count, while desc and no_case raise nothing
    // and leave the column ascending and case-sensitive.
    def.AssignByNames({u"A", u"B", u"C"}, {u"DESC", u"desc", u"ASC"}, {u"NO_CASE", u"CASE", u"no_case"});
    ASSERT_EQ(def.ColumnCount(), 3);
    EXPECT_TRUE(def.GetColumn(0).Descending);
    EXPECT_FALSE(def.GetColumn(1).Descending);
    EXPECT_TRUE(def.GetColumn(0).CaseInsensitive);
    EXPECT_FALSE(def.GetColumn(2).CaseInsensitive);
    EXPECT_EQ(def.GetColumn(2).MaxIndexedSize, 20);
    // Both word lists must be as long as the list of names; a wrong order list and a wrong case
    // list have separate codes.
    EXPECT_EQ(CodeOf([&] { def.AssignByNames({u"A"}, {}, {u""}); }), 10278);
    EXPECT_EQ(CodeOf([&] { def.AssignByNames({u"A"}, {u""}, {}); }), 10279);
    def.SetColumnCount(1);
    EXPECT_EQ(def.GetColumn(0).FieldName, u"A");
    EXPECT_THROW(def.GetColumn(1), EListError);
    // Growing again adds a blank column; the B dropped by the shrink does not come back.
    def.SetColumnCount(2);
    EXPECT_EQ(def.GetColumn(1).FieldName, u"");

    TABSIndexDef copy;
    def.RootPageNo = 12;
    def.Temporary = true;
    def.SessionID = 4;
    copy.Assign(def);
    EXPECT_EQ(copy.ColumnCount(), 2);
    EXPECT_EQ(copy.RootPageNo, 12);
    EXPECT_TRUE(copy.Temporary);
    EXPECT_EQ(copy.SessionID, 4);
}

TEST(ABSIndexDefs, FindIndexMatchesFieldsOrderAndCase) {
    TABSFieldDefs fields;
    AddField(fields, u"Level", A::aftByte);
    AddField(fields, u"SortCode", A::aftInteger);
    AddField(fields, u"Name", A::aftString, 40);
    TABSIndexDefs indexes;
    auto add = [&](int32_t id, const TABSStringList& names, const TABSStringList& orders, const TABSStringList& cases) {
        TABSIndexDef* d = indexes.AddCreated();
        d->ObjectID = id;
        d->AssignByNames(names, orders, cases);
        return d;
    };
    add(1, {u"Level", u"SortCode"}, {u"ASC", u"ASC"}, {u"", u""});
    add(2, {u"Name"}, {u"ASC"}, {u"NO_CASE"});
    add(3, {u"Name"}, {u"DESC"}, {u"CASE"});
    add(4, {u"SortCode"}, {u""}, {u"NO_CASE"});
    TABSIndexDef* temp = add(5, {u"Level"}, {u"DESC"}, {u""});
    temp->Temporary = true;
    temp->SessionID = 5;

    // The expected result is the ObjectID of the index, not its position, with -1 for none.
    struct Case { const char16_t* field; const char16_t* order; const char16_t* caseWord; int32_t session; int32_t found; const char* rule; };
    const Case cases[] = {
        {u"LEVEL", u"ASC", u"", 0, 1, "a prefix of a longer index serves; names ignore ASCII case"},
        {u"Level", u"DESC", u"", 6, -1, "DESC refuses an ascending column; a temporary index of another session is skipped"},
        {u"Level", u"DESC", u"", 5, 5, "the owner session finds its temporary index"},
        {u"Name", u"", u"CASE", 0, 3, "CASE refuses a case-insensitive column of a string field"},
        {u"Name", u"ASC", u"NO_CASE", 0, 2, "NO_CASE needs a case-insensitive column"},
        {u"SortCode", u"ASC", u"CASE", 0, 4, "CASE accepts a case-insensitive column of a number field"},
        {u"SortCode", u"ASC", u"NO_CASE", 0, 4, "NO_CASE over a number field finds only the case-insensitive column"},
        {u"Mark", u"", u"", 0, -1, "no index over the field"},
    };
    // Take Name with an empty order and CASE: index 1 starts with Level and index 2 is
    // case-insensitive, so index 3 is found. It is descending, which shows that an empty order
    // word accepts either direction. The SortCode rows pass over index 1, where that column is
    // second: the wanted fields must match from the first column on.
    for (const Case& c : cases)
        EXPECT_EQ(indexes.FindIndex({c.field}, {c.order}, {c.caseWord}, c.session, fields), c.found) << c.rule;
    EXPECT_TRUE(indexes.IsIndexExists({u"Level", u"SortCode"}, {u"", u""}, {u"", u""}, 0, fields));
    // An index may have more columns than asked for, but not fewer: index 1 has two and three are
    // wanted.
    EXPECT_FALSE(indexes.IsIndexExists({u"Level", u"SortCode", u"Name"}, {u"", u"", u""}, {u"", u"", u""}, 0, fields));
    EXPECT_EQ(CodeOf([&] { indexes.FindIndex({u"A"}, {}, {u""}, 0, fields); }), 10276);
    EXPECT_EQ(CodeOf([&] { indexes.FindIndex({u"A"}, {u""}, {}, 0, fields); }), 10277);

    // The new definition takes the place of the one at position 0, so the count stays 5.
    indexes.SetIndexDef(0, std::make_unique<TABSIndexDef>());
    EXPECT_EQ(indexes.GetIndexDef(0)->ColumnCount(), 0);
    EXPECT_EQ(indexes.Count(), 5);
}

// A constraint of a kind that cannot be copied.
class ForeignKey : public TABSConstraintDef {
public:
    ForeignKey() : TABSConstraintDef(TABSConstraintType::ctFK) {}
};

TEST(ABSConstraintDefs, KindsDefaultsAndCopies) {
    TABSConstraintDefs defs;
    TABSConstraintDefNotNull* notNull = defs.AddNotNull();
    // A new not-null constraint starts with ObjectID and SchemaID 0, but a primary key with -1, so
    // no single value marks a fresh constraint of either kind.
    EXPECT_EQ(notNull->ObjectID, 0);
    EXPECT_EQ(notNull->SchemaID, 0);
    notNull->SetNames(u"ID", String(300, u't'), u"S");
    EXPECT_EQ(notNull->TableName.size(), 255u);
    TABSConstraintDefCheck* check = defs.AddCheck();
    check->ColumnName = u"Mark";
    check->MinValue.SetAsInteger(0);
    check->MaxValue.SetAsInteger(4);
    TABSConstraintDefPrimary* pk = defs.AddPK();
    EXPECT_EQ(pk->ObjectID, -1);
    EXPECT_EQ(pk->SchemaID, -1);
    pk->Columns = {{u"ID", 3}};
    pk->IndexName = u"idxID";

    TABSConstraintDefs copy;
    copy.Assign(defs);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.GetConstraintDef(0)->ConstraintType, TABSConstraintType::ctNotNull);
    // The cast checks that the copy has the same class as its source; a copy of the base part
    // alone would lose the bounds.
    const auto* c = dynamic_cast<const TABSConstraintDefCheck*>(copy.GetConstraintDef(1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ColumnName, u"Mark");
    EXPECT_EQ(c->MaxValue.AsInteger(), 4);
    EXPECT_NE(c->MaxValue.pData(), check->MaxValue.pData());
    const auto* p = dynamic_cast<const TABSConstraintDefPrimary*>(copy.GetConstraintDef(2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ConstraintType, TABSConstraintType::ctPK);
    EXPECT_EQ(p->IndexName, u"idxID");
    EXPECT_EQ(p->Columns.at(0).ColumnObjectID, 3);

    defs.Add(std::make_unique<ForeignKey>());
    // Assign starts over, so the 3 definitions counted next are new copies, made before the
    // foreign key raised the error.
    EXPECT_EQ(CodeOf([&] { copy.Assign(defs); }), 30035);
    EXPECT_EQ(copy.Count(), 3); // the copies made before the foreign key stay
}

TEST(ABSConstraintDefs, ConstraintsMadeFromIndexes) {
    TABSConstraintDefs defs;
    TABSIndexDef index;
    index.SetName(u"idxID");
    index.ObjectID = 12;
    index.AssignByNames({u"ID"}, {u""}, {u""});
    // An index that is neither primary nor unique makes no constraint: the result is null and
    // nothing is added to defs.
    EXPECT_EQ(ABSIndexDefToConstraintDef(index, defs), nullptr);

    // With both flags set, primary wins and a single constraint is made. It goes into defs, and
    // the returned pointer only refers to it.
    index.Primary = index.Unique = true;
    auto* pk = dynamic_cast<TABSConstraintDefPrimary*>(ABSIndexDefToConstraintDef(index, defs));
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->Name, u"C_PK$ID");
    EXPECT_EQ(pk->IndexName, u"idxID");
    EXPECT_EQ(pk->IndexObjectID, 12);
    ASSERT_EQ(pk->Columns.size(), 1u);
    EXPECT_EQ(pk->Columns[0].ColumnName, u"ID");

    index.Primary = false;
    // C_Unique$Level$ has 15 characters and the second column name 250, so the joined name of 265
    // is cut to 255.
    index.AssignByNames({u"Level", String(250, u'x')}, {u"", u""}, {u"", u""});
    TABSConstraintDef* unique = ABSIndexDefToConstraintDef(index, defs);
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(unique->ConstraintType, TABSConstraintType::ctUnique);
    EXPECT_EQ(unique->Name.size(), 255u);
    EXPECT_TRUE(unique->Name.starts_with(u"C_Unique$Level$xxx"));
    EXPECT_EQ(defs.Count(), 2);
}

TEST(ABSSession, NamedObjectsAreReplacedByIdOrName) {
    TABSBaseSession session;
    session.SetObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(4, 10));
    session.SetObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(5, 20));
    // ID 4 is used a second time, so the value 11 takes the place of 10, while ID 5 keeps its own
    // entry.
    session.SetObject(std::make_unique<TABSSessionNamedObjectSequenceValue>(4, 11));
    auto* v = dynamic_cast<TABSSessionNamedObjectSequenceValue*>(session.GetObjectByID(4));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Value(), 11);
    session.SetObject(std::make_unique<TABSSessionNamedObject>(u"Seq"));
    TABSSessionNamedObject* named = session.GetObjectByName(u"SEQ");
    ASSERT_NE(named, nullptr);
    // Without regard to case, seq is the same name as Seq, so this replaces the earlier object.
    // The new one is built before SetObject can drop the old, which keeps their addresses apart.
    // From here on named may point to a destroyed object and serves only to compare addresses.
    session.SetObject(std::make_unique<TABSSessionNamedObject>(u"seq"));
    EXPECT_NE(session.GetObjectByName(u"Seq"), nullptr);
    EXPECT_NE(session.GetObjectByName(u"Seq"), named);
    session.DeleteObject(4);
    EXPECT_EQ(session.GetObjectByID(4), nullptr);
    EXPECT_NE(session.GetObjectByID(5), nullptr);
}

} // namespace definitions_test
} // namespace brimlow
