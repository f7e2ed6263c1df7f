// A query's parameters by their declared type: a time parameter is a time of day whatever form its value
// has, the other types pass their values so that they match and store what they say, and a null of a
// declared type is a null of that type. Expected values are the row's own values, written by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSQuery.h"
#include "platform/core/DateTime.h"
#include "platform/dataset/Field.h"
#include "testing/EngineErrors.h"
#include "SqlDatabaseFixture.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace query_param_types_test {

using namespace brimlow::testing;

struct ParamCase {
    const char* rule;
    const char16_t* column;
    TFieldType type;
    Variant value;
};

class ABSQueryParamTypes : public SqlDatabaseFixture {
protected:
    void SetUp() override {
        OpenNewDatabase(u"PARAMDB", "params.qbk");
        Exec(u"create table T (ID integer, D date, Tm time, DT datetime, I integer, F float, B logical, "
             u"S varchar(20), M memo, W widememo)");
        Exec(u"insert into T (ID, D, Tm, DT, I, F, B, S) values (1, date '2024-03-15', time '12:30:05', "
             u"timestamp '2024-03-15 12:30:05', 42, 2.5, true, 'fig')");
        Exec(u"insert into T (ID, D, Tm, DT, I, F, B, S) values (2, date '2024-03-16', time '08:00:00', "
             u"timestamp '2024-03-16 08:00:00', 7, 0.5, false, 'kiwi')");
    }
    static void SetParam(TABSQuery& q, const ParamCase& c) {
        q.ParamByName(u"p")->DataType = c.type;
        q.ParamByName(u"p")->Value = c.value;
    }
    // The IDs of the rows where the case's column equals its parameter, "1,2," style.
    std::string Matching(const ParamCase& c) {
        TABSQuery& q = Query(String(u"select ID from T where ") + c.column + u" = :p order by ID");
        SetParam(q, c);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += Utf16ToUtf8(q.Fields()[0]->AsString()) + ",";
        return out;
    }
    // Inserts the case's parameter into its column of a new row and answers what the column holds.
    TField& Stored(const ParamCase& c) {
        TABSQuery& insert = Query(String(u"insert into T (ID, ") + c.column + u") values (9, :p)");
        SetParam(insert, c);
        insert.ExecSQL();
        TABSQuery& q = Query(String(u"select ") + c.column + u" from T where ID = 9");
        q.Open();
        EXPECT_EQ(q.RecordCount(), 1);
        return *q.Fields()[0];
    }
};

// A date field's text is its date, a time field's its time of day alone (no date of day 0), a
// date-and-time field's both, in the system's fixed forms "dd.mm.yyyy" and "h:nn:ss".
TEST_F(ABSQueryParamTypes, DateAndTimeFieldsShowTheirOwnPartsAsText) {
    TABSQuery& q = Query(u"select D, Tm, DT from T order by ID");
    q.Open();
    std::string out;
    for (q.First(); !q.Eof(); q.Next())
        for (int32_t i = 0; i < 3; ++i) out += Utf16ToUtf8(q.Fields()[i]->AsString()) + (i < 2 ? "|" : "\n");
    EXPECT_EQ(out, "15.03.2024|12:30:05|15.03.2024 12:30:05\n16.03.2024|8:00:00|16.03.2024 8:00:00\n");
}

// Each form of value of a time parameter stands for its time of day: a text with or without a date,
// a date-time of another day, a bare day fraction.
TEST_F(ABSQueryParamTypes, TimeParameterIsATimeOfDay) {
    const TDateTime time = EncodeTime(12, 30, 5, 0);
    const ParamCase cases[] = {
        {"a time text", u"Tm", TFieldType::ftTime, Variant(String(u"12:30:05"))},
        {"a date and time text of another day", u"Tm", TFieldType::ftTime, Variant(String(u"01.02.2031 12:30:05"))},
        {"a date-time of another day", u"Tm", TFieldType::ftTime, Variant::FromDate(EncodeDate(2031, 2, 1) + time)},
        {"a day fraction", u"Tm", TFieldType::ftTime, Variant(time)},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(Matching(c), "1,");
        TField& f = Stored(c);
        EXPECT_EQ(f.DataType(), TFieldType::ftTime);
        EXPECT_DOUBLE_EQ(f.AsDateTime(), time);
        Exec(u"delete from T where ID = 9");
    }
    const ParamCase notATime{"a text that is no time", u"Tm", TFieldType::ftTime, Variant(String(u"noon"))};
    EXPECT_EQ(ErrorTextOf([&] { (void)Matching(notATime); }), u"'noon' is not a valid date and time");
}

// The other declared types pass their value: it finds the row that holds it and is stored as given,
// also where it is given as text.
TEST_F(ABSQueryParamTypes, DeclaredTypesFindAndStoreTheirValue) {
    const ParamCase cases[] = {
        {"date", u"D", TFieldType::ftDate, Variant::FromDate(EncodeDate(2024, 3, 16))},
        {"date as text", u"D", TFieldType::ftDate, Variant(String(u"16.03.2024"))},
        {"date-time", u"DT", TFieldType::ftDateTime, Variant::FromDate(EncodeDate(2024, 3, 16) + EncodeTime(8, 0, 0, 0))},
        {"date-time as text", u"DT", TFieldType::ftDateTime, Variant(String(u"16.03.2024 08:00:00"))},
        {"integer", u"I", TFieldType::ftInteger, Variant(int32_t(7))},
        {"integer as text", u"I", TFieldType::ftInteger, Variant(String(u"7"))},
        {"float", u"F", TFieldType::ftFloat, Variant(0.5)},
        {"float as text", u"F", TFieldType::ftFloat, Variant(String(u"0.5"))},
        {"boolean", u"B", TFieldType::ftBoolean, Variant(false)},
        {"boolean as text", u"B", TFieldType::ftBoolean, Variant(String(u"False"))},
        {"string", u"S", TFieldType::ftString, Variant(String(u"kiwi"))},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(Matching(c), "2,");
        const ParamCase again{c.rule, c.column, c.type, Stored(c).AsVariant()};
        EXPECT_EQ(Matching(again), "2,9,") << "the stored value is the row's";
        Exec(u"delete from T where ID = 9");
    }
    // Memo parameters: an 8-bit text for a memo, UTF-16 text for a wide memo.
    const ParamCase memo{"memo", u"M", TFieldType::ftMemo, Variant(String(u"суп"))};
    EXPECT_EQ(Stored(memo).AsString(), u"суп");
    Exec(u"delete from T where ID = 9");
    const ParamCase wide{"wide memo", u"W", TFieldType::ftWideMemo, Variant(String(u"суп ℃"))};
    EXPECT_EQ(Stored(wide).AsString(), u"суп ℃");
}

// A null parameter of a declared type is a null of the engine type of that type: a select-list column
// made of it has that type. Without a declared type it is an integer; a type the engine has none for
// is refused.
TEST_F(ABSQueryParamTypes, NullOfADeclaredTypeHasThatType) {
    const struct {
        TFieldType declared, column;
    } cases[] = {
        {TFieldType::ftUnknown, TFieldType::ftInteger}, {TFieldType::ftInteger, TFieldType::ftInteger},
        {TFieldType::ftDate, TFieldType::ftDate},       {TFieldType::ftTime, TFieldType::ftTime},
        {TFieldType::ftDateTime, TFieldType::ftDateTime}, {TFieldType::ftFloat, TFieldType::ftFloat},
        {TFieldType::ftBoolean, TFieldType::ftBoolean}, {TFieldType::ftMemo, TFieldType::ftMemo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.declared));
        TABSQuery& q = Query(u"select :p as X from T where ID = 1");
        q.ParamByName(u"p")->DataType = c.declared;
        q.ParamByName(u"p")->Clear();
        q.Open();
        EXPECT_EQ(q.Fields()[0]->DataType(), c.column);
        EXPECT_TRUE(q.Fields()[0]->IsNull());
    }
    TABSQuery& q = Query(u"select :p as X from T where ID = 1");
    q.ParamByName(u"p")->DataType = TFieldType::ftVariant;
    q.ParamByName(u"p")->Clear();
    EXPECT_EQ(NativeErrorOf([&] { q.Open(); }), 30289);
}

} // namespace query_param_types_test
} // namespace brimlow
