/*
 * Checks the engine's field type conversions, storage sizes and type predicates against a
 * tab-separated table read from disk and against expectations written out here. Enumerator names
 * become enum values through their position in the name lists, and the same positions drive loops
 * that pass each listed ordinal to the function under test. Row order in the table matters:
 * several rows share a type, and a look-up has to answer with the first of them. Error cases
 * compare the whole message or the native code.
 */
#include "dbengine/storage/ABSTypes.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"

using namespace brimlow;
using namespace brimlow::testing;
using B = TABSBaseFieldType;
using A = TABSAdvancedFieldType;

namespace types_test {

// The enumerators in their stored order (which pins every ordinal).
const std::vector<std::string> kBaseNames = {
    "bftUnknown", "bftChar", "bftWideChar", "bftVarchar", "bftWideVarchar", "bftSignedInt8", "bftSignedInt16",
    "bftSignedInt32", "bftSignedInt64", "bftUnsignedInt8", "bftUnsignedInt16", "bftUnsignedInt32", "bftSingle",
    "bftDouble", "bftExtended", "bftDate", "bftTime", "bftDateTime", "bftBlob", "bftClob", "bftWideClob",
    "bftLogical", "bftCurrency", "bftBytes", "bftVarBytes", "bftBFile"};
// The castable set further down is a slice of this list by position, from 1 (aftChar) up to but
// excluding 29 (aftBytes), so an insertion before aftBytes shifts that slice as well as the
// ordinals.
const std::vector<std::string> kAdvancedNames = {
    "aftUnknown", "aftChar", "aftString", "aftWideChar", "aftWideString", "aftShortint", "aftSmallint",
    "aftInteger", "aftLargeint", "aftByte", "aftWord", "aftCardinal", "aftAutoInc", "aftAutoIncShortint",
    "aftAutoIncSmallint", "aftAutoIncInteger", "aftAutoIncLargeint", "aftAutoIncByte", "aftAutoIncWord",
    "aftAutoIncCardinal", "aftSingle", "aftDouble", "aftExtended", "aftBoolean", "aftCurrency", "aftDate",
    "aftTime", "aftDateTime", "aftTimeStamp", "aftBytes", "aftVarBytes", "aftBlob", "aftGraphic", "aftMemo",
    "aftFormattedMemo", "aftWideMemo", "aftGuid"};
// A position here also appears in an expected error text: ftSingle, the last of the 52 names, has
// no SQL row and is reported as DataType '51'.
const std::vector<std::string> kFieldNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
    "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
    "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
    "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo",
    "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection",
    "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle"};

// Turns an enumerator name into its number by linear search. A name that is not in the list
// records a test failure but does not stop the run; the result is then names.size(), one past the
// last ordinal (26 for kBaseNames).
int Ordinal(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << name;
    return static_cast<int>(it - names.begin());
}

// One table line with its enumerator names already resolved. Name stays UTF-8, so the engine's
// UTF-16 names are converted before they are compared with it.
struct Row {
    std::string Name;
    A Advanced;
    B Base;
    TFieldType Field;
};

// Reads the expected table afresh for each caller. The five cells of a line are the row number,
// the SQL name, and then the advanced, base and field type as enumerator names.
std::vector<Row> TranscribedTable() {
    std::vector<Row> rows;
    for (const auto& cells : ReadDataTable("sql_types.tsv")) {
        EXPECT_EQ(cells.size(), 5u);
        // The check runs before the push, so rows.size() is still the count of earlier rows: 0 for
        // the first line, which must therefore carry number 1. A dropped, doubled or swapped line
        // shows up here.
        EXPECT_EQ(std::stoi(cells[0]), static_cast<int>(rows.size()) + 1) << "rows are numbered from 1";
        rows.push_back({cells[1], static_cast<A>(Ordinal(kAdvancedNames, cells[2])),
                        static_cast<B>(Ordinal(kBaseNames, cells[3])),
                        static_cast<TFieldType>(Ordinal(kFieldNames, cells[4]))});
    }
    return rows;
}

TEST(SQLTypeTable, HoldsTheTranscribedRowsInOrder) {
    const auto expected = TranscribedTable();
    const auto table = SQLFieldTypes();
    // The fixed count guards against a data file and an engine table that lost the same row. Both
    // size checks are fatal because the loop below indexes the two sequences with one counter.
    ASSERT_EQ(expected.size(), 62u);
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) {
        // Failures are reported with the number used in the data file, which is one more than the
        // index.
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(Utf16ToUtf8(table[i].SqlName), expected[i].Name);
        EXPECT_EQ(table[i].AdvancedFieldType, expected[i].Advanced);
        EXPECT_EQ(table[i].BaseFieldType, expected[i].Base);
        EXPECT_EQ(table[i].FieldType, expected[i].Field);
    }
}

// Every look-up answers with the first row of the transcribed table that matches.
TEST(SQLTypeTable, LookupsTakeTheFirstMatchingRow) {
    // With 62 rows for 37 advanced, 26 base and 52 field types, some values must occur more than
    // once. Scanning the rows from the top gives the reference answer in each loop, so reordering
    // rows with a shared type can change what the engine is expected to return.
    const auto rows = TranscribedTable();
    for (int a = 0; a < static_cast<int>(kAdvancedNames.size()); ++a) {
        SCOPED_TRACE(kAdvancedNames[a]);
        auto it = std::find_if(rows.begin(), rows.end(), [a](const Row& r) { return int(r.Advanced) == a; });
        // A type without a row is no error in this direction: the conversions answer with the
        // unknown enumerator and the name look-up with the text "Unknown".
        const bool found = it != rows.end();
        EXPECT_EQ(ABSAdvancedToBaseFieldType(A(a)), found ? it->Base : B::bftUnknown);
        EXPECT_EQ(ABSAdvancedFieldTypeToFieldType(A(a)), found ? it->Field : TFieldType::ftUnknown);
        EXPECT_EQ(Utf16ToUtf8(ABSAdvancedFieldTypeName(A(a))), found ? it->Name : "Unknown");
    }
    for (int b = 0; b < static_cast<int>(kBaseNames.size()); ++b) {
        SCOPED_TRACE(kBaseNames[b]);
        auto it = std::find_if(rows.begin(), rows.end(), [b](const Row& r) { return int(r.Base) == b; });
        const bool found = it != rows.end();
        EXPECT_EQ(ABSBaseToAdvancedFieldType(B(b)), found ? it->Advanced : A::aftUnknown);
        EXPECT_EQ(Utf16ToUtf8(ABSBaseFieldTypeName(B(b))), found ? it->Name : "Unknown");
    }
    for (int f = 0; f < static_cast<int>(kFieldNames.size()); ++f) {
        SCOPED_TRACE(kFieldNames[f]);
        auto it = std::find_if(rows.begin(), rows.end(), [f](const Row& r) { return int(r.Field) == f; });
        if (it != rows.end()) {
            EXPECT_EQ(ABSFieldTypeToAdvancedFieldType(TFieldType(f)), it->Advanced);
        } else {
            // Field types differ from the two loops above: one without a row raises 30289, and the
            // message quotes the ordinal because there is no SQL name to show.
            EXPECT_EQ(Utf8ErrorTextOf([&] { ABSFieldTypeToAdvancedFieldType(TFieldType(f)); }),
                      "Unknown DataType: '" + std::to_string(f) + "' - Native error: 30289");
        }
    }
    // Rows that share an SQL name must all resolve to the advanced type of the first such row. The
    // inner search cannot come back empty, as it meets r itself at the latest, so its result can
    // be dereferenced.
    for (const auto& r : rows) EXPECT_EQ(ABSSqlNameToAdvancedFieldType(Utf8ToUtf16(r.Name)),
                                         std::find_if(rows.begin(), rows.end(), [&](const Row& x) {
                                             return x.Name == r.Name;
                                         })->Advanced);
}

// Spells out single answers as literals, independent of the data file, so a mistake made in both
// the file and the engine table would still be noticed for these types.
TEST(SQLTypeTable, NotableAnswers) {
    EXPECT_EQ(ABSBaseFieldTypeName(B::bftDouble), u"FLOAT");
    EXPECT_EQ(ABSAdvancedFieldTypeName(A::aftGuid), u"GUID");
    EXPECT_EQ(ABSBaseFieldTypeName(B::bftBFile), u"Unknown");
    EXPECT_EQ(ABSBaseToAdvancedFieldType(B::bftSignedInt32), A::aftInteger);
    EXPECT_EQ(ABSAdvancedToBaseFieldType(A::aftAutoIncWord), B::bftUnsignedInt16);
    EXPECT_EQ(ABSAdvancedToBaseFieldType(A::aftGuid), B::bftChar);
    // The first-row rule at work: a wide string field maps to aftWideChar, not to aftWideString.
    EXPECT_EQ(ABSFieldTypeToAdvancedFieldType(TFieldType::ftWideString), A::aftWideChar);
    EXPECT_EQ(CodeOf([] { ABSFieldTypeToAdvancedFieldType(TFieldType::ftSingle); }), 30289);
    // Mixed case is accepted in SQL names. A name that is not known, as on the next line, gives
    // aftUnknown and raises nothing.
    EXPECT_EQ(ABSSqlNameToAdvancedFieldType(u"varChar2"), A::aftString);
    EXPECT_EQ(ABSSqlNameToAdvancedFieldType(u"NUMBER"), A::aftUnknown);
}

// Covers all 26 base types: 24 have a size and the remaining two raise.
TEST(FieldTypes, DataSizes) {
    struct Case { B type; int32_t size; int32_t bytes; };
    // Character and byte types need one element more than the declared size: 10 gives 11 bytes,
    // and wide types double that, (10 + 1) * 2 = 22. The other types are asked with size 0 and
    // have a fixed width, 10 bytes for the three blob types.
    const Case cases[] = {
        {B::bftChar, 10, 11}, {B::bftVarchar, 10, 11}, {B::bftBytes, 10, 11}, {B::bftVarBytes, 10, 11},
        {B::bftWideChar, 10, 22}, {B::bftWideVarchar, 10, 22}, {B::bftSignedInt8, 0, 1}, {B::bftUnsignedInt8, 0, 1},
        {B::bftSignedInt16, 0, 2}, {B::bftUnsignedInt16, 0, 2}, {B::bftLogical, 0, 2}, {B::bftSignedInt32, 0, 4},
        {B::bftUnsignedInt32, 0, 4}, {B::bftSingle, 0, 4}, {B::bftDate, 0, 4}, {B::bftTime, 0, 4},
        {B::bftSignedInt64, 0, 8}, {B::bftDouble, 0, 8}, {B::bftDateTime, 0, 8}, {B::bftCurrency, 0, 8},
        {B::bftExtended, 0, 10}, {B::bftBlob, 0, 10}, {B::bftClob, 0, 10}, {B::bftWideClob, 0, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ABSGetBaseFieldTypeDataSize(c.type, c.size), c.bytes) << kBaseNames[size_t(c.type)];
    // Both types raise the same text, with 'Unknown' in place of a name, so the message does not
    // tell them apart.
    for (B t : {B::bftUnknown, B::bftBFile})
        EXPECT_EQ(Utf8ErrorTextOf([t] { ABSGetBaseFieldTypeDataSize(t, 0); }),
                  "Unknown DataType: 'Unknown' - Native error: 30050");
}

// Runs each predicate over the complete list of names, which catches a type wrongly accepted as
// well as one wrongly rejected. An enumerator left out of the name lists would not be tested at
// all.
TEST(FieldTypes, Predicates) {
    using BSet = std::set<std::string>;
    struct BaseCase { const char* rule; bool (*pred)(B); BSet members; };
    const BaseCase baseCases[] = {
        {"blob", ABSIsBlobBaseFieldType, {"bftBlob", "bftClob", "bftWideClob"}},
        {"string", ABSIsStringBaseFieldType, {"bftChar", "bftWideChar", "bftVarchar", "bftWideVarchar"}},
        {"wide string", ABSIsWideStringBaseFieldType, {"bftWideChar", "bftWideVarchar"}},
        {"numeric", ABSIsNumericBaseFieldType,
         {"bftSignedInt8", "bftSignedInt16", "bftSignedInt32", "bftSignedInt64", "bftUnsignedInt8",
          "bftUnsignedInt16", "bftUnsignedInt32", "bftSingle", "bftDouble", "bftExtended", "bftCurrency"}},
        {"date/time", ABSIsDateTimeBaseFieldType, {"bftDate", "bftTime", "bftDateTime"}},
    };
    // The ordinal i is both the argument and, through the name list, the key into the member set;
    // count is 0 or 1, so it serves as the expected answer.
    for (const auto& c : baseCases)
        for (size_t i = 0; i < kBaseNames.size(); ++i)
            EXPECT_EQ(c.pred(B(i)), c.members.count(kBaseNames[i]) == 1) << c.rule << " " << kBaseNames[i];

    const BSet autoincs = {"aftAutoInc", "aftAutoIncShortint", "aftAutoIncSmallint", "aftAutoIncInteger",
                           "aftAutoIncLargeint", "aftAutoIncByte", "aftAutoIncWord", "aftAutoIncCardinal"};
    // Auto-increment types count as numeric too, so this set starts as a copy of theirs.
    BSet numeric = autoincs;
    numeric.insert({"aftShortint", "aftSmallint", "aftInteger", "aftLargeint", "aftByte", "aftWord", "aftCardinal",
                    "aftSingle", "aftDouble", "aftExtended", "aftCurrency"});
    // The end of the range is exclusive, so position 28 is the last one taken. Together with the
    // three memo types this leaves out aftUnknown, aftBytes, aftVarBytes, aftBlob, aftGraphic and
    // aftGuid; the last is a string type, yet neither sized nor castable.
    BSet castable(kAdvancedNames.begin() + 1, kAdvancedNames.begin() + 29); // aftChar .. aftTimeStamp
    castable.insert({"aftMemo", "aftFormattedMemo", "aftWideMemo"});
    struct AdvCase { const char* rule; bool (*pred)(A); BSet members; };
    const AdvCase advCases[] = {
        {"blob", ABSIsBlobAdvancedFieldType, {"aftBlob", "aftGraphic", "aftMemo", "aftFormattedMemo", "aftWideMemo"}},
        {"string", ABSIsStringAdvancedFieldType, {"aftChar", "aftString", "aftWideChar", "aftWideString", "aftGuid"}},
        {"wide string", ABSIsWideStringAdvancedFieldType, {"aftWideChar", "aftWideString"}},
        {"bytes", ABSIsBytesAdvancedFieldType, {"aftBytes", "aftVarBytes"}},
        {"autoinc", ABSIsAutoincAdvancedFieldType, autoincs},
        {"numeric", ABSIsNumericAdvancedFieldType, numeric},
        {"date/time", ABSIsDateTimeAdvancedFieldType, {"aftDate", "aftTime", "aftDateTime", "aftTimeStamp"}},
        {"sized", ABSIsSizedAdvancedFieldType,
         {"aftChar", "aftString", "aftWideChar", "aftWideString", "aftBytes", "aftVarBytes"}},
        {"castable", ABSIsCastableAdvancedFieldType, castable},
    };
    for (const auto& c : advCases)
        for (size_t i = 0; i < kAdvancedNames.size(); ++i)
            EXPECT_EQ(c.pred(A(i)), c.members.count(kAdvancedNames[i]) == 1) << c.rule << " " << kAdvancedNames[i];
}

} // namespace types_test
