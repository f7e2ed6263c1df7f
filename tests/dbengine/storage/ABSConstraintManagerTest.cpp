// The constraint manager: checking records against not-null, check, primary-key and unique
// constraints, linking names to object ids, generated names and constraints derived from indexes.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSConstraintManager.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "tests/dbengine/storage/StorageTestSupport.h"

namespace brimlow {
namespace constraint_manager_test {

using testing::CodeOf;
using testing::MessageOf;
using A = TABSAdvancedFieldType;

// A table with integer fields A (id 11), B (id 12) and C (id 13), the index "idxAB" (id 21) and a
// duplicate answer chosen by the test.
class FakeTable : public TABSConstrainedTable {
public:
    // The new definition is already counted when its number is set, so 10 plus the count gives 11,
    // 12 and 13.
    FakeTable() {
        for (const char16_t* name : {u"A", u"B", u"C"}) {
            TABSFieldDef* def = Fields.AddCreated();
            def->SetName(name);
            def->ObjectID = 10 + Fields.Count();
            def->SetFieldDefDataType(A::aftInteger, 0);
        }
        // Offsets depend on the types of the fields, so they are computed once after the last one
        // is defined. Record needs them to place its values.
        Fields.RecalcFieldOffsets();
        TABSIndexDef* index = Indexes.AddCreated();
        index->SetName(u"idxAB");
        index->ObjectID = 21;
    }
    const TABSFieldDefs& ConstraintFieldDefs() const override { return Fields; }
    const TABSIndexDefs& ConstraintIndexDefs() const override { return Indexes; }
    // Numbers start at 500, well away from the field and index numbers, so a test can recognise
    // one that was drawn here.
    int32_t GetNewObjectId() override { return NextObjectId++; }
    bool IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t*, const uint8_t*, bool toInsert,
                                  TABSPageItemID&) override {
        // The question is logged before the fixed answer is given. A test can thus see whether the
        // duplicate step was reached at all, and with which session, index and insert flag.
        DuplicateQuestions.push_back({sessionID, indexID, toInsert});
        return Duplicate;
    }

    struct Question {
        int32_t SessionID, IndexID;
        bool ToInsert;
        // The defaulted comparison lets whole lists of questions be compared in one expectation.
        friend bool operator==(const Question&, const Question&) = default;
    };
    TABSFieldDefs Fields;
    TABSIndexDefs Indexes;
    int32_t NextObjectId = 500;
    bool Duplicate = false;
    std::vector<Question> DuplicateQuestions;
};

// A record of the fake table; nullopt makes a field null.
std::vector<uint8_t> Record(const TABSFieldDefs& fields, std::optional<int32_t> a, std::optional<int32_t> b,
                            std::optional<int32_t> c = 1) {
    // The buffer has the size the field definitions ask for and starts zeroed, so bytes that no
    // field sets have a known value.
    std::vector<uint8_t> buffer(static_cast<size_t>(fields.GetMemoryRecordBufferSize()), 0);
    const std::optional<int32_t> values[] = {a, b, c};
    // The loop index is also the field's position in the table, so the values must stand in the
    // order A, B, C. A null pointer marks the field as null.
    for (int32_t i = 0; i < 3; ++i)
        ABSSetFieldDataInRecordBuffer(i, fields, values[i] ? &*values[i] : nullptr, buffer.data());
    return buffer;
}

class ConstraintCheck : public ::testing::Test {
protected:
    // The table comes before the manager that keeps its address, so it is constructed first and
    // destroyed last.
    FakeTable table;
    TABSBaseConstraintManager manager{&table};
    TABSPageItemID currentID{3, 4};

    // CheckConstraints as an insert into session 7.
    bool Check(const std::vector<uint8_t>& record, bool raise, bool checkUnique = true) {
        // There is no old record because this is an insert. Session 7 shows up again in the logged
        // questions.
        return manager.CheckConstraints(7, record.data(), nullptr, true, currentID, raise, checkUnique);
    }
    String Violation(const std::vector<uint8_t>& record) {
        return MessageOf([&] { Check(record, true); });
    }
    TABSConstraintDefNotNull* AddNotNull(StringView name, StringView column, int32_t columnID) {
        TABSConstraintDefNotNull* def = manager.EditConstraintDefs().AddNotNull();
        // SetNames supplies the column and table names that generated names and messages are built
        // from. The constraint's own name is set afterwards and may be empty, which leaves it to
        // be generated.
        def->SetNames(column, u"T", u"");
        def->SetName(name);
        def->ColumnObjectID = columnID;
        return def;
    }
    // A bound given as nullopt is not set, and the check then has no limit on that side.
    TABSConstraintDefCheck* AddCheck(StringView name, std::optional<int32_t> min, std::optional<int32_t> max) {
        TABSConstraintDefCheck* def = manager.EditConstraintDefs().AddCheck();
        def->SetNames(u"B", u"T", u"");
        def->SetName(name);
        def->ColumnObjectID = 12;
        if (min) def->MinValue.SetAsInteger(*min);
        if (max) def->MaxValue.SetAsInteger(*max);
        return def;
    }
    // Both kinds are filled through the unique-key type. The index and column numbers are given
    // directly, so a key made here can be checked without linking names first.
    TABSConstraintDefUnique* AddKey(bool primary, StringView name) {
        TABSConstraintDefUnique* def = primary ? manager.EditConstraintDefs().AddPK() : manager.EditConstraintDefs().AddUnique();
        def->SetName(name);
        def->IndexName = u"idxAB";
        def->IndexObjectID = 21;
        def->Columns = {{u"A", 11}, {u"B", 12}};
        return def;
    }
};

TEST_F(ConstraintCheck, NotNullRaisesOrAnswersFalse) {
    AddNotNull(u"NN_B", u"B", 12);
    const auto nullB = Record(table.Fields, 1, std::nullopt);
    EXPECT_EQ(Violation(nullB), u"Constraint 'NN_B' violated. Value in field 'B' cannot be null - Native error: 30026");
    EXPECT_FALSE(Check(nullB, false));
    EXPECT_TRUE(Check(Record(table.Fields, std::nullopt, 0), true)); // only B is constrained; 0 is a value
}

TEST_F(ConstraintCheck, CheckBoundsCompareAsValues) {
    // The value 9 would pass a comparison as text, where it sorts after 10, and -5 would pass as
    // an unsigned number. Both must fail here.
    AddCheck(u"Range", 10, std::nullopt);
    // A code of 0 stands for no error.
    struct Case {
        std::optional<int32_t> b;
        int32_t code;
    };
    // Only a minimum: a null passes, the minimum itself passes.
    for (const Case& c : {Case{9, 30029}, Case{-5, 30029}, Case{10, 0}, Case{1000000, 0}, Case{std::nullopt, 0}}) {
        SCOPED_TRACE(c.b ? *c.b : -1);
        const auto record = Record(table.Fields, 1, c.b);
        EXPECT_EQ(CodeOf([&] { Check(record, true); }), c.code);
        // The same record is checked again without raising, so the two ways of reporting must
        // agree.
        EXPECT_EQ(Check(record, false), c.code == 0);
    }
    EXPECT_EQ(Violation(Record(table.Fields, 1, 9)),
              u"Constraint 'Range' violated. Value in field 'B' cannot be lower than '10' - Native error: 30029");

    // The earlier constraint has to go, or its open upper end would be checked along with the new
    // one.
    manager.EditConstraintDefs().Clear();
    AddCheck(u"Range", 10, 20);
    // Both ends belong to the range: 10 and 20 pass, 9 fails with the code for the minimum and 21
    // with the one for the maximum. A null passes, since refusing it is the task of a not-null
    // constraint.
    for (const Case& c : {Case{9, 30029}, Case{10, 0}, Case{20, 0}, Case{21, 30030}, Case{std::nullopt, 0}}) {
        SCOPED_TRACE(c.b ? *c.b : -1);
        EXPECT_EQ(CodeOf([&] { Check(Record(table.Fields, 1, c.b), true); }), c.code);
    }
    EXPECT_EQ(Violation(Record(table.Fields, 1, 21)),
              u"Constraint 'Range' violated. Value in field 'B' cannot be greater than '20' - Native error: 30030");
}

TEST_F(ConstraintCheck, PrimaryKeyNeedsOneSetColumnAndNoDuplicate) {
    AddKey(true, u"PK");
    // The null step fails when the whole key is null, and its message lists the key columns joined
    // by commas.
    EXPECT_EQ(Violation(Record(table.Fields, std::nullopt, std::nullopt)),
              u"Constraint 'PK' violated. Value in field 'A,B' cannot be null - Native error: 30330");
    // An empty log shows that the null step comes first and spares the table a search.
    EXPECT_TRUE(table.DuplicateQuestions.empty());

    // One column set passes the null step and reaches the duplicate test, whichever column it is.
    EXPECT_TRUE(Check(Record(table.Fields, std::nullopt, 5), true));
    EXPECT_TRUE(Check(Record(table.Fields, 5, std::nullopt), true));
    // Two checks gave exactly two questions, with the session, index and insert flag passed on
    // unchanged.
    EXPECT_EQ(table.DuplicateQuestions, (std::vector<FakeTable::Question>{{7, 21, true}, {7, 21, true}}));

    table.Duplicate = true;
    EXPECT_EQ(Violation(Record(table.Fields, 1, 2)),
              u"Primary Key constraint 'PK' violated. Duplicate found. - Native error: 30319");
    EXPECT_FALSE(Check(Record(table.Fields, 1, 2), false));
}

TEST_F(ConstraintCheck, UniqueKeyAsksTheTableAboutDuplicates) {
    AddKey(false, u"UQ");
    const auto newRecord = Record(table.Fields, 1, 2);
    const auto oldRecord = Record(table.Fields, 1, 3);
    // This call is an update: it passes an old record and a false insert flag, and the flag must
    // reach the table as given.
    EXPECT_TRUE(manager.CheckConstraints(9, newRecord.data(), oldRecord.data(), false, currentID, true, true));
    EXPECT_EQ(table.DuplicateQuestions, (std::vector<FakeTable::Question>{{9, 21, false}}));
    table.Duplicate = true;
    EXPECT_EQ(Violation(newRecord), u"Constraint unique 'UQ' violated. Duplicate found. - Native error: 30320");
    // A null key is no violation of a unique constraint by itself.
    table.Duplicate = false;
    EXPECT_TRUE(Check(Record(table.Fields, std::nullopt, std::nullopt), true));
}

TEST_F(ConstraintCheck, KeysAreSkippedWithoutCheckUniqueIndexes) {
    AddKey(true, u"PK");
    AddKey(false, u"UQ");
    table.Duplicate = true;
    // This record would fail twice otherwise, by its null primary key and by the duplicate answer.
    // With unique checking off, both steps are skipped.
    EXPECT_TRUE(Check(Record(table.Fields, std::nullopt, std::nullopt), true, false));
    EXPECT_TRUE(table.DuplicateQuestions.empty());
}

TEST_F(ConstraintCheck, TheFirstViolationStopsTheWalk) {
    // The order of adding matters. The first record breaks all three constraints, with A null, a
    // duplicate key and B below 10, and the reported code must belong to the one added first.
    AddNotNull(u"NN_A", u"A", 11);
    AddKey(false, u"UQ");
    AddCheck(u"Range", 10, std::nullopt);
    table.Duplicate = true;
    EXPECT_EQ(CodeOf([&] { Check(Record(table.Fields, std::nullopt, 1), true); }), 30026);
    EXPECT_FALSE(Check(Record(table.Fields, std::nullopt, 1), false));
    EXPECT_TRUE(table.DuplicateQuestions.empty());
    // With A set, the unique key is now the first to fail. The range is broken too, but comes
    // later in the list.
    EXPECT_EQ(CodeOf([&] { Check(Record(table.Fields, 1, 1), true); }), 30320);
}

// A constraint kind the manager does not support.
class ForeignKeyDef : public TABSConstraintDef {
public:
    ForeignKeyDef() : TABSConstraintDef(TABSConstraintType::ctFK) {}
};

TEST_F(ConstraintCheck, BrokenDefinitionsRaiseEvenWithoutRaiseException) {
    const auto record = Record(table.Fields, 1, 2);
    // No field has the number 99. That is a fault in the definition and not in the record, so it
    // is raised even when the caller asked for a plain false.
    AddNotNull(u"NN", u"X", 99);
    EXPECT_EQ(MessageOf([&] { Check(record, false); }), u"Field #99 not found - Native error: 30024");
    manager.EditConstraintDefs().Clear();
    AddCheck(u"CK", 1, 2)->ColumnObjectID = 98;
    EXPECT_EQ(CodeOf([&] { Check(record, false); }), 30028);
    manager.EditConstraintDefs().Clear();
    // One unknown column is enough to make the key unusable, although the second still resolves.
    AddKey(true, u"PK")->Columns[0].ColumnObjectID = 97;
    EXPECT_EQ(CodeOf([&] { Check(record, false); }), 30329);
    manager.EditConstraintDefs().Clear();
    manager.EditConstraintDefs().Add(std::make_unique<ForeignKeyDef>());
    EXPECT_EQ(MessageOf([&] { Check(record, false); }), u"Not implemented yet - Native error: 30036");
}

TEST_F(ConstraintCheck, LinkingResolvesNamesWithoutRegardToCase) {
    TABSConstraintDefUnique* pk = AddKey(true, u"PK");
    // The names differ in case from the table's, the numbers are cleared, and the columns stand in
    // reverse order. Linking must keep that order and give 12 and then 11.
    pk->IndexName = u"IDXab";
    pk->IndexObjectID = 0;
    pk->Columns = {{u"b", 0}, {u"a", 0}};
    TABSConstraintDefNotNull* nn = AddNotNull(u"NN", u"c", 0);
    manager.LinkObjectIds();
    EXPECT_EQ(pk->IndexObjectID, 21);
    EXPECT_EQ(pk->Columns[0].ColumnObjectID, 12);
    EXPECT_EQ(pk->Columns[1].ColumnObjectID, 11);
    EXPECT_EQ(nn->ColumnObjectID, 13);

    struct Case {
        std::function<void(TABSConstraintDefs&)> add;
        const char16_t* message;
    };
    // The same message text carries a different code by constraint kind: a missing index is 30325
    // for a primary key and 30326 for a unique one, a missing column 30331 and 30332.
    const Case cases[] = {
        {[](TABSConstraintDefs& d) { d.AddPK()->IndexName = u"idxNone"; }, u"Index 'idxNone' not found - Native error: 30325"},
        {[](TABSConstraintDefs& d) { d.AddUnique()->IndexName = u"idxNone"; }, u"Index 'idxNone' not found - Native error: 30326"},
        {[](TABSConstraintDefs& d) {
             TABSConstraintDefUnique* k = d.AddPK();
             k->IndexName = u"idxAB";
             k->Columns = {{u"A", 0}, {u"Z", 0}};
         },
         u"Field 'Z' not found - Native error: 30331"},
        {[](TABSConstraintDefs& d) {
             TABSConstraintDefUnique* k = d.AddUnique();
             k->IndexName = u"idxAB";
             k->Columns = {{u"Z", 0}};
         },
         u"Field 'Z' not found - Native error: 30332"},
        {[](TABSConstraintDefs& d) { d.AddCheck()->ColumnName = u"Z"; }, u"Field 'Z' not found - Native error: 30027"},
        {[](TABSConstraintDefs& d) { d.Add(std::make_unique<ForeignKeyDef>()); }, u"Not implemented yet - Native error: 30037"},
    };
    for (const Case& c : cases) {
        // Linking stops at the first error, so a definition left from the previous case would hide
        // the one under test.
        manager.EditConstraintDefs().Clear();
        c.add(manager.EditConstraintDefs());
        EXPECT_EQ(MessageOf([&] { manager.LinkObjectIds(); }), c.message);
    }
}

TEST_F(ConstraintCheck, GeneratedNamesCarryANumberWhileTheNameIsTaken) {
    // The first name needs no number. The second draws 42, the third draws 42 again and then 7, so
    // exactly three numbers are used. The list must hold enough of them, because the generator
    // takes the front without checking for empty.
    std::vector<int32_t> numbers = {42, 42, 7};
    manager.SetRandomSuffix([&] {
        const int32_t n = numbers.front();
        numbers.erase(numbers.begin());
        return n;
    });
    for (int i = 0; i < 3; ++i) AddNotNull(u"", u"A", 11);
    manager.EditConstraintDefs().AddCheck()->SetNames(u"B", u"T", u"");
    manager.FillConstraintAutoNames();
    const TABSConstraintDefs& defs = manager.ConstraintDefs();
    EXPECT_EQ(defs.Item(0)->Name, u"$C_NotNull$T$A");
    EXPECT_EQ(defs.Item(1)->Name, u"$C_NotNull$T$A42");
    EXPECT_EQ(defs.Item(2)->Name, u"$C_NotNull$T$A7"); // 42 was taken: a new number was drawn
    EXPECT_EQ(defs.Item(3)->Name, u"$C_Check$T$B");
    // An empty list proves that no number was drawn for a name that was free to begin with.
    EXPECT_TRUE(numbers.empty());

    // A nameless key constraint gets its name from its index, never here.
    AddKey(false, u"");
    EXPECT_EQ(MessageOf([&] { manager.FillConstraintAutoNames(); }), u"Not implemented yet - Native error: 30038");
}

TEST_F(ConstraintCheck, TheRandomRetryIsBounded) {
    // Every draw gives 5, which is taken, as are 0 and the base name: the lowest free number is 1.
    int32_t draws = 0;
    manager.SetRandomSuffix([&] {
        ++draws;
        return 5;
    });
    // The base name is entered in lower case and still counts as taken, so the comparison of names
    // ignores case.
    for (const char16_t* name : {u"$c_notnull$t$a", u"$C_NotNull$T$A5", u"$C_NotNull$T$A0"}) AddNotNull(name, u"A", 11);
    AddNotNull(u"", u"A", 11);
    manager.FillConstraintAutoNames();
    EXPECT_EQ(manager.ConstraintDefs().Item(3)->Name, u"$C_NotNull$T$A1");
    // After 65535 failed draws the search turns to counting up from 0, which ends the loop even
    // with a generator that repeats itself.
    EXPECT_EQ(draws, 65535);
}

TEST_F(ConstraintCheck, LongGeneratedNamesKeepTheirNumberWithin255Characters) {
    // The prefix has 13 characters, so with this column the name would reach 273 and has to be cut
    // to 255.
    const String column(260, u'x');
    manager.SetRandomSuffix([] { return 123; });
    AddNotNull(u"", column, 11);
    AddNotNull(u"", column, 11);
    manager.FillConstraintAutoNames();
    const String& first = manager.ConstraintDefs().Item(0)->Name;
    const String& second = manager.ConstraintDefs().Item(1)->Name;
    EXPECT_EQ(first, (u"$C_NotNull$T$" + column).substr(0, 255));
    ASSERT_EQ(second.size(), 255u);
    // The number takes the last three places, and the base is shortened to 252 characters to make
    // room. Cutting after appending would lose the number and leave two equal names.
    EXPECT_EQ(second.substr(252), u"123");
}

TEST_F(ConstraintCheck, TheProcessGeneratorGivesNumbersInRange) {
    // No generator is installed in this test, so the second name takes its number from the
    // manager's default one.
    AddNotNull(u"", u"A", 11);
    AddNotNull(u"", u"A", 11);
    manager.FillConstraintAutoNames();
    const String& name = manager.ConstraintDefs().Item(1)->Name;
    const String prefix = u"$C_NotNull$T$A";
    ASSERT_EQ(name.substr(0, prefix.size()), prefix);
    const String digits = name.substr(prefix.size());
    ASSERT_FALSE(digits.empty());
    // At most five digits also keeps the sum built below far from overflow.
    ASSERT_LE(digits.size(), 5u);
    int32_t n = 0;
    for (char16_t ch : digits) {
        ASSERT_TRUE(ch >= u'0' && ch <= u'9');
        n = n * 10 + (ch - u'0');
    }
    EXPECT_LE(n, 65534);
}

TEST_F(ConstraintCheck, IndexesGiveAndTakeTheirKeyConstraints) {
    TABSIndexDef index;
    index.SetName(u"idxAB");
    index.ObjectID = 21;
    index.Primary = true;
    // The first column is written in lower case to show that fields are found without regard to
    // case, while the generated name keeps the spelling of the index.
    index.AssignByNames({u"a", u"B"}, {u"", u""}, {u"", u""});
    AddNotNull(u"NN", u"A", 11);
    manager.AddConstraintFromIndex(index);
    ASSERT_EQ(manager.ConstraintDefs().Count(), 2);
    // The new constraint stands second, behind the not-null one. The cast gives null for another
    // kind, which tells a primary key from a plain unique one.
    const auto* pk = dynamic_cast<const TABSConstraintDefPrimary*>(manager.ConstraintDefs().Item(1));
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->Name, u"C_PK$a$B");
    // The number is the first one handed out by the fake table, so the constraint got an object
    // number of its own instead of the index's.
    EXPECT_EQ(pk->ObjectID, 500);
    EXPECT_EQ(pk->IndexObjectID, 21);
    EXPECT_EQ(pk->Columns[0].ColumnObjectID, 11);
    EXPECT_EQ(pk->Columns[1].ColumnObjectID, 12);

    // A plain index gives nothing; a unique one whose column is unknown is not kept.
    index.Primary = false;
    manager.AddConstraintFromIndex(index);
    index.Unique = true;
    // Column 0 still resolves and column 1 does not, so the failure comes after part of the key
    // has been linked.
    index.GetColumn(1).FieldName = u"Z";
    EXPECT_EQ(CodeOf([&] { manager.AddConstraintFromIndex(index); }), 30332);
    // The count is unchanged after the error, so a caller does not find a half-linked constraint
    // in the list.
    EXPECT_EQ(manager.ConstraintDefs().Count(), 2);

    // A number that no key constraint refers to is not an error and removes nothing.
    manager.DeleteConstraintForIndexID(99);
    EXPECT_EQ(manager.ConstraintDefs().Count(), 2);
    manager.DeleteConstraintForIndexID(21);
    ASSERT_EQ(manager.ConstraintDefs().Count(), 1);
    // The primary key is gone and the not-null constraint on one of its columns remains.
    EXPECT_EQ(manager.ConstraintDefs().Item(0)->Name, u"NN");
    // A not-null constraint is never deleted for an index, even with a matching number in its column.
    manager.DeleteConstraintForIndexID(11);
    EXPECT_EQ(manager.ConstraintDefs().Count(), 1);
}

} // namespace
} // namespace brimlow
