/*
 * Checks how two operand field types combine into one common type, first for base types and then
 * for advanced types. The matrix test reads expected results from a data file, turns each short
 * label into an enum value through one lookup map, and compares every cell with the library's
 * answer, once for operations and once for comparisons. The remaining tests cover base types that
 * have no row in the matrix and the order of preference among advanced types.
 */
#include <map>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "dbengine/storage/ABSConvert.h"

using namespace brimlow;
using namespace brimlow::testing;
using B = TABSBaseFieldType;
using A = TABSAdvancedFieldType;

namespace common_type_test {

// Keys are case-sensitive: "Dt" is a date while "DT" is a date with time. "-" marks a pair with no
// common type.
const std::map<std::string, B> kAbbreviations = {
    {"-", B::bftUnknown}, {"Ch", B::bftChar}, {"WCh", B::bftWideChar}, {"VC", B::bftVarchar},
    {"WVC", B::bftWideVarchar}, {"I8", B::bftSignedInt8}, {"I16", B::bftSignedInt16}, {"I32", B::bftSignedInt32},
    {"I64", B::bftSignedInt64}, {"U8", B::bftUnsignedInt8}, {"U16", B::bftUnsignedInt16},
    {"U32", B::bftUnsignedInt32}, {"Sg", B::bftSingle}, {"Db", B::bftDouble}, {"Ex", B::bftExtended},
    {"Dt", B::bftDate}, {"Tm", B::bftTime}, {"DT", B::bftDateTime}, {"Bl", B::bftBlob}, {"Cl", B::bftClob},
    {"WCl", B::bftWideClob}, {"Lg", B::bftLogical}, {"Cu", B::bftCurrency}};

// An unknown label records a failure and yields bftUnknown instead of dereferencing end(), so the
// remaining cells are still checked.
B TypeOf(const std::string& abbreviation) {
    auto it = kAbbreviations.find(abbreviation);
    EXPECT_NE(it, kAbbreviations.end()) << abbreviation;
    return it == kAbbreviations.end() ? B::bftUnknown : it->second;
}

// The transcribed table: rows are the left operand, columns the right one; "A/B" gives A for
// operations and B for comparisons.
TEST(CommonBaseFieldType, MatchesTheTranscribedTable) {
    const auto rows = ReadDataTable("common_types.tsv");
    const std::vector<std::string> columns = {"Ch", "WCh", "VC", "WVC", "I8", "I16", "I32", "I64", "U8", "U16", "U32",
                                              "Sg", "Db", "Ex", "Dt", "Tm", "DT", "Bl", "Cl", "WCl", "Lg", "Cu"};
    ASSERT_EQ(rows.size(), 22u);
    for (const auto& row : rows) {
        // A row is its own label plus 22 results, hence row[c + 1] below; a shorter row would be
        // indexed past its end.
        ASSERT_EQ(row.size(), 23u);
        const B left = TypeOf(row[0]);
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string& cell = row[c + 1];
            const size_t slash = cell.find('/');
            // Without a slash, find gives npos, so substr takes the whole cell and the same type
            // is expected for comparisons too.
            const B op = TypeOf(cell.substr(0, slash));
            const B cmp = slash == std::string::npos ? op : TypeOf(cell.substr(slash + 1));
            const B right = TypeOf(columns[c]);
            EXPECT_EQ(ABSGetCommonBaseFieldType(left, right, false), op) << row[0] << " op " << columns[c];
            EXPECT_EQ(ABSGetCommonBaseFieldType(left, right, true), cmp) << row[0] << " cmp " << columns[c];
        }
    }
}

// Each outside type is tried on both sides against the enum values from 0 to bftBFile, which
// includes the outside types themselves.
TEST(CommonBaseFieldType, TypesOutsideTheTableCombineWithNothing) {
    for (B outside : {B::bftUnknown, B::bftBytes, B::bftVarBytes, B::bftBFile})
        for (int t = 0; t <= static_cast<int>(B::bftBFile); ++t)
            for (bool cmp : {false, true}) {
                EXPECT_EQ(ABSGetCommonBaseFieldType(outside, B(t), cmp), B::bftUnknown);
                EXPECT_EQ(ABSGetCommonBaseFieldType(B(t), outside, cmp), B::bftUnknown);
            }
}

TEST(CommonAdvancedFieldType, PrefersLeftThenRightThenTheTablesAnswer) {
    struct Case { const char* rule; A left, right, result; };
    const Case cases[] = {
        {"common type is the left's base type", A::aftAutoInc, A::aftInteger, A::aftAutoInc},
        {"common type is the right's base type", A::aftInteger, A::aftDouble, A::aftDouble},
        {"unsigned right wins", A::aftShortint, A::aftWord, A::aftWord},
        {"neither side: the table's advanced type", A::aftByte, A::aftShortint, A::aftSmallint},
        {"no common type", A::aftBlob, A::aftInteger, A::aftUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(ABSGetCommonAdvancedFieldType(c.left, c.right, false), c.result) << c.rule;
    // The comparison flag matters here: a string compared with a date is compared as a date.
    EXPECT_EQ(ABSGetCommonAdvancedFieldType(A::aftString, A::aftDate, true), A::aftDate);
}

} // namespace common_type_test
