// Advanced field and index definitions and the conversions between the dataset's, the advanced and
// the engine's definitions, as tables of cases.
#include <gtest/gtest.h>

#include "dbengine/query/ABSAdvancedDefs.h"
#include "dbengine/storage/ABSTypes.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace advanced_defs_test {

using namespace brimlow::testing;
using A = TABSAdvancedFieldType;
using O = TIndexOption;

// Add hands back a pointer to the definition the list itself holds, so the test can compare what
// Find returns with it by address. "NAME" must reach the field added as "Name": lookup ignores
// case.
TEST(ABSAdvancedDefs, AddGivesTheDefaults) {
    TABSAdvFieldDefs defs;
    const TABSAdvFieldDef* d = defs.Add(u"Name", A::aftString, 255);
    EXPECT_EQ(d->ObjectID, -1);
    EXPECT_EQ(d->BLOBBlockSize, 102400);
    EXPECT_EQ(d->AutoincIncrement, 1);
    EXPECT_EQ(d->AutoincMaxValue, INT64_MAX);
    EXPECT_FALSE(d->Required);
    EXPECT_TRUE(d->DefaultValue.IsNull());
    EXPECT_EQ(d->BLOBCompressionAlgorithm, TCompressionAlgorithm::caNone);
    EXPECT_EQ(defs.Find(u"NAME"), d);
    // "Nam" is only the beginning of the stored name, so the delete must raise 30349 and remove
    // nothing. The next delete, which differs from the stored name in case alone, then brings the
    // count to 0.
    EXPECT_EQ(NativeErrorOf([&] { defs.DeleteFieldDef(u"Nam"); }), 30349);
    defs.DeleteFieldDef(u"name");
    EXPECT_EQ(defs.Count(), 0);
}

TEST(ABSAdvancedDefs, IndexNamesCompareWhole) {
    TABSAdvIndexDefs defs;
    defs.Add(u"idxID", u"ID");
    EXPECT_NE(defs.Find(u"IDXID"), nullptr);
    EXPECT_EQ(defs.Find(u"idx"), nullptr);
    EXPECT_EQ(NativeErrorOf([&] { defs.DeleteIndexDef(u"idx"); }), 20190);
    // Two indexes that a copy made with Assign(defs, true) must leave out: the first is marked
    // only by its name, the second only by the true passed as fourth argument. Of the three added,
    // idxID alone is expected in the copy.
    defs.Add(u"TEMPORARY_INDEX_1", u"ID");
    defs.Add(u"tmp", u"ID", TIndexOptions(), true);
    TABSAdvIndexDefs copy;
    copy.Assign(defs, true);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy[0]->Name, u"idxID");
}

TEST(ABSAdvancedDefs, TheBookIndexBecomesOneAscendingColumnOfSize20AndThePrimaryKey) {
    TFieldDefs fields;
    fields.Add(u"ID", TFieldType::ftAutoInc);
    // Every definition list except the dataset fields is built anew in each pass, so the temporary
    // flag is the one difference between the two runs.
    for (bool temporary : {false, true}) {
        SCOPED_TRACE(temporary);
        TABSAdvIndexDefs adv;
        adv.Add(u"idxID", u"ID", TIndexOptions{O::ixPrimary, O::ixUnique});
        TABSIndexDefs engine;
        AdvIndexDefsToABSIndexDefs(adv, engine, fields);
        ASSERT_EQ(engine.Count(), 1);
        const TABSIndexDef& d = *engine.GetIndexDef(0);
        EXPECT_TRUE(d.Primary);
        EXPECT_TRUE(d.Unique);
        ASSERT_EQ(d.ColumnCount(), 1);
        EXPECT_EQ(d.GetColumn(0).FieldName, u"ID");
        EXPECT_FALSE(d.GetColumn(0).Descending);
        EXPECT_FALSE(d.GetColumn(0).CaseInsensitive);
        // The index was added without a list of sizes, so this 20 is the default for a column.
        EXPECT_EQ(d.GetColumn(0).MaxIndexedSize, 20);
        TABSAdvFieldDefs advFields;
        advFields.Add(u"ID", A::aftAutoInc, 0, true);
        TABSFieldDefs engineFields;
        TABSConstraintDefs constraints;
        // The engine index list filled above goes in together with the fields, because the primary
        // key constraint comes from the index and the not-null one from the required field. The
        // index conversion therefore has to run first.
        AdvFieldDefsToABSDefs(advFields, engineFields, engine, temporary, constraints);
        // A temporary table keeps the index's constraint but none from its fields.
        ASSERT_EQ(constraints.Count(), temporary ? 1 : 2);
        // The primary key constraint is expected last: position 1 of 2 in a permanent table, after
        // the not-null one of ID, and position 0 of 1 in a temporary table.
        const TABSConstraintDef* pk = constraints.GetConstraintDef(constraints.Count() - 1);
        EXPECT_EQ(pk->ConstraintType, TABSConstraintType::ctPK);
        EXPECT_EQ(pk->Name, u"C_PK$ID");
        if (!temporary) {
            EXPECT_EQ(constraints.GetConstraintDef(0)->ConstraintType, TABSConstraintType::ctNotNull);
        }
    }
}

TEST(ABSAdvancedDefs, IndexColumnsTakeDirectionsCaseAndSizesFromTheLists) {
    TFieldDefs fields;
    // The fields are 10 wide, yet the cases expect index sizes of 20 by default and 30 where asked
    // for: the size is not cut to the field's width.
    for (const char16_t* n : {u"a", u"b", u"c"}) fields.Add(n, TFieldType::ftString, 10);
    // The three expected vectors hold one entry per index column, in column order, and must have
    // equal lengths: the length of descending gives the expected column count, and the same index
    // then reads all three.
    struct Case {
        const char* rule;
        const char16_t* fields;
        TIndexOptions options;
        const char16_t* desc;
        const char16_t* caseIns;
        const char16_t* sizes;
        std::vector<bool> descending, caseInsensitive;
        std::vector<int32_t> maxSizes;
    } cases[] = {
        {"a comma separates like a semicolon", u"a, b", {}, u"a, b", u"", u"", {true, true}, {false, false}, {20, 20}},
        {"ixDescending with no list: every column", u"a;b", {O::ixDescending}, u"", u"", u"", {true, true}, {false, false}, {20, 20}},
        {"a list names the descending ones", u"a;b", {O::ixDescending}, u"b", u"", u"", {false, true}, {false, false}, {20, 20}},
        {"case-insensitive list", u"a;b", {}, u"", u"B", u"", {false, false}, {false, true}, {20, 20}},
        {"ixCaseInsensitive with no list", u"a;b", {O::ixCaseInsensitive}, u"", u"", u"", {false, false}, {true, true}, {20, 20}},
        {"sizes 10, empty, 30", u"a;b;c", {}, u"", u"", u"10;;30", {false, false, false}, {false, false, false}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        TABSIndexDef d;
        FillABSIndexDef(d, u"i", c.fields, fields, c.sizes, c.caseIns, c.desc, false, c.options);
        // A wrong count must end the test here, as the loop below would otherwise read past the
        // end of the expected vectors.
        ASSERT_EQ(d.ColumnCount(), static_cast<int32_t>(c.descending.size()));
        for (int32_t i = 0; i < d.ColumnCount(); ++i) {
            EXPECT_EQ(d.GetColumn(i).Descending, c.descending[i]) << i;
            EXPECT_EQ(d.GetColumn(i).CaseInsensitive, c.caseInsensitive[i]) << i;
            EXPECT_EQ(d.GetColumn(i).MaxIndexedSize, c.maxSizes[i]) << i;
        }
        // Back from the engine, only primary and unique stay options; directions stay in the lists.
        TABSAdvIndexDef back;
        ABSIndexDefToAdvIndexDef(d, back);
        EXPECT_EQ(back.Options, TIndexOptions());
    }
    // One definition serves all four failing calls, each with a single bad argument: no index
    // name, no columns, a column missing from the fields, and a size that is not a number. Only
    // the first three are checked by native error number.
    TABSIndexDef d;
    EXPECT_EQ(NativeErrorOf([&] { FillABSIndexDef(d, u"", u"a", fields, u"", u"", u"", false, {}); }), 20048);
    EXPECT_EQ(NativeErrorOf([&] { FillABSIndexDef(d, u"i", u"", fields, u"", u"", u"", false, {}); }), 20049);
    EXPECT_EQ(NativeErrorOf([&] { FillABSIndexDef(d, u"i", u"z", fields, u"", u"", u"", false, {}); }), 20050);
    EXPECT_THROW(FillABSIndexDef(d, u"i", u"a", fields, u"x", u"", u"", false, {}), EConvertError);
}

TEST(ABSAdvancedDefs, FieldTypesConvertThroughTheTypeTable) {
    struct ToAdvanced {
        TFieldType from;
        A to;
    } toAdvanced[] = {
        {TFieldType::ftBCD, A::aftDouble},        {TFieldType::ftWideString, A::aftWideChar},
        {TFieldType::ftFixedChar, A::aftChar},    {TFieldType::ftString, A::aftString},
        {TFieldType::ftTypedBinary, A::aftBlob},  {TFieldType::ftFmtMemo, A::aftFormattedMemo},
        {TFieldType::ftGuid, A::aftGuid},         {TFieldType::ftWord, A::aftWord},
    };
    // Checked in this direction only, since the mapping can lose detail: ftBCD becomes aftDouble,
    // for example.
    for (const ToAdvanced& c : toAdvanced) EXPECT_EQ(ABSFieldTypeToAdvancedFieldType(c.from), c.to);
    EXPECT_EQ(NativeErrorOf([] { ABSFieldTypeToAdvancedFieldType(TFieldType::ftADT); }), 30289);

    // Engine definitions back to the dataset's: type and size.
    struct ToDataSet {
        A from;
        int32_t size;
        TFieldType to;
        int32_t dataSetSize;
    } toDataSet[] = {
        {A::aftCardinal, 0, TFieldType::ftLargeint, 0}, {A::aftByte, 0, TFieldType::ftWord, 0},
        {A::aftGuid, 38, TFieldType::ftGuid, 0},        {A::aftWideString, 30, TFieldType::ftWideString, 30},
        {A::aftAutoIncWord, 0, TFieldType::ftAutoInc, 0}, {A::aftExtended, 0, TFieldType::ftFloat, 0},
        {A::aftVarBytes, 7, TFieldType::ftVarBytes, 7},
    };
    for (const ToDataSet& c : toDataSet) {
        TABSFieldDefs engine;
        TABSFieldDef* e = engine.AddCreated();
        e->SetName(u"f");
        e->SetFieldDefDataType(c.from, c.size);
        // The object ID ties the constraint to the field: ColumnObjectID below repeats this 7, and
        // the Required values expected further down rest on that match.
        e->ObjectID = 7;
        e->FieldNoReference = 0;
        TABSConstraintDefs constraints;
        // Every case gets the not-null constraint, so a difference in Required can only come from
        // the field's type.
        TABSConstraintDefNotNull* nn = constraints.AddNotNull();
        nn->ColumnObjectID = 7;
        TFieldDefs out;
        ABSFieldDefsToFieldDefs(engine, constraints, out);
        ASSERT_EQ(out.Count(), 1);
        EXPECT_EQ(out.Items(0)->DataType, c.to);
        EXPECT_EQ(out.Items(0)->Size, c.dataSetSize);
        // A not-null constraint makes the field required, except an autoincrement one.
        EXPECT_EQ(out.Items(0)->Required, c.to != TFieldType::ftAutoInc);
        TABSAdvFieldDefs adv;
        ABSFieldDefsToAdvFieldDefs(engine, engine, constraints, adv);
        // Unlike the dataset's definition, the advanced one stays required for an autoincrement
        // field too.
        EXPECT_TRUE(adv[0]->Required);
        // A GUID's engine size of 38 is dropped to 0, while other sizes pass unchanged, such as 7
        // for aftVarBytes.
        EXPECT_EQ(adv[0]->Size, c.from == A::aftGuid ? 0 : c.size);
    }
}

TEST(ABSAdvancedDefs, PlatformIndexOptionsFollowTheLists) {
    TABSAdvIndexDefs adv;
    // Only ixUnique is passed as an option. The other two options expected below must come from
    // the two column lists, one of which has outer spaces and capitals, so names are matched after
    // trimming and without regard to case.
    adv.Add(u"i", u"a;b", TIndexOptions{O::ixUnique}, false, u" A;B ", u"a;b");
    TIndexDefs platform;
    AdvIndexDefsToIndexDefs(adv, platform);
    EXPECT_EQ(platform.Items(0)->Options, (TIndexOptions{O::ixUnique, O::ixDescending, O::ixCaseInsensitive}));
    TABSAdvIndexDefs back;
    // The way back is expected to yield an empty size list and an index that is not temporary.
    IndexDefsToAdvIndexDefs(platform, back);
    EXPECT_EQ(back[0]->MaxIndexedSizes, u"");
    EXPECT_FALSE(back[0]->Temporary);
}

} // namespace advanced_defs_test
} // namespace brimlow
