/*
 * Translates field types between the three type levels and SQL names with the help of one constant
 * table, and answers yes-or-no questions about single types. A look-up by base type, dataset type
 * or name walks the table through FirstRow. A look-up by advanced type uses an index that is built
 * once and keeps the same first-row answers. Some predicates compare ordinals instead, so they
 * depend on the enumeration order that the assertions check at compile time.
 */
#include "dbengine/storage/ABSTypes.h"

#include <array>
#include <iterator>

#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

using B = TABSBaseFieldType;
using A = TABSAdvancedFieldType;
using F = TFieldType;

// Stored ordinals.
static_assert(static_cast<int>(B::bftChar) == 1 && static_cast<int>(B::bftSignedInt8) == 5);
// These assertions hold enumerators at chosen points, among them bftExtended, the end of a range
// tested below. Inserting an enumerator before a pinned one then fails to compile instead of
// shifting the meaning of bytes already stored.
static_assert(static_cast<int>(B::bftUnsignedInt32) == 11 && static_cast<int>(B::bftExtended) == 14);
static_assert(static_cast<int>(B::bftDateTime) == 17 && static_cast<int>(B::bftWideClob) == 20);
static_assert(static_cast<int>(B::bftCurrency) == 22 && static_cast<int>(B::bftBFile) == 25);
static_assert(static_cast<int>(A::aftShortint) == 5 && static_cast<int>(A::aftAutoInc) == 12);
static_assert(static_cast<int>(A::aftAutoIncCardinal) == 19 && static_cast<int>(A::aftSingle) == 20);
static_assert(static_cast<int>(A::aftTimeStamp) == 28 && static_cast<int>(A::aftBlob) == 31);
static_assert(static_cast<int>(A::aftMemo) == 33 && static_cast<int>(A::aftGuid) == 36);
static_assert(static_cast<int>(TABSCompareResult::cmprLower) == 1);
static_assert(static_cast<int>(TABSCompareResult::cmprBothNull) == 5);

namespace {

// Row order is behaviour. bftSignedInt32 occurs under INTEGER, SIGNEDINT32, AUTOINC and
// AUTOINCINTEGER; INTEGER comes first, so the base type translates to aftInteger and is named
// "INTEGER". In the same way ftSmallint gives aftSmallint, not aftShortint, and GUID must stay
// behind CHAR for bftChar to give aftChar. A repeated name, as with FLOAT and BLOB, adds a dataset
// type that maps in, while the way back uses the first of these rows.
constexpr TSQLFieldType kSQLFieldTypes[] = {
    {u"CHAR", A::aftChar, B::bftChar, F::ftFixedChar},
    {u"FIXEDCHAR", A::aftChar, B::bftChar, F::ftFixedChar},
    {u"STRING", A::aftString, B::bftVarchar, F::ftString},
    {u"VARCHAR", A::aftString, B::bftVarchar, F::ftString},
    {u"VARCHAR2", A::aftString, B::bftVarchar, F::ftString},
    {u"WIDECHAR", A::aftWideChar, B::bftWideChar, F::ftWideString},
    {u"FIXEDWIDECHAR", A::aftWideChar, B::bftWideChar, F::ftWideString},
    {u"WIDESTRING", A::aftWideString, B::bftWideVarchar, F::ftWideString},
    {u"WIDEVARCHAR", A::aftWideString, B::bftWideVarchar, F::ftWideString},
    {u"SMALLINT", A::aftSmallint, B::bftSignedInt16, F::ftSmallint},
    {u"SIGNEDINT16", A::aftSmallint, B::bftSignedInt16, F::ftSmallint},
    {u"SHORTINT", A::aftShortint, B::bftSignedInt8, F::ftSmallint},
    {u"SIGNEDINT8", A::aftShortint, B::bftSignedInt8, F::ftSmallint},
    {u"INTEGER", A::aftInteger, B::bftSignedInt32, F::ftInteger},
    {u"SIGNEDINT32", A::aftInteger, B::bftSignedInt32, F::ftInteger},
    {u"LARGEINT", A::aftLargeint, B::bftSignedInt64, F::ftLargeint},
    {u"INT64", A::aftLargeint, B::bftSignedInt64, F::ftLargeint},
    {u"SIGNEDINT64", A::aftLargeint, B::bftSignedInt64, F::ftLargeint},
    {u"WORD", A::aftWord, B::bftUnsignedInt16, F::ftWord},
    {u"UNSIGNEDINT16", A::aftWord, B::bftUnsignedInt16, F::ftWord},
    {u"BYTE", A::aftByte, B::bftUnsignedInt8, F::ftWord},
    {u"UNSIGNEDINT8", A::aftByte, B::bftUnsignedInt8, F::ftWord},
    {u"CARDINAL", A::aftCardinal, B::bftUnsignedInt32, F::ftLargeint},
    {u"UNSIGNEDINT32", A::aftCardinal, B::bftUnsignedInt32, F::ftLargeint},
    {u"AUTOINC", A::aftAutoInc, B::bftSignedInt32, F::ftAutoInc},
    {u"AUTOINCSHORTINT", A::aftAutoIncShortint, B::bftSignedInt8, F::ftAutoInc},
    {u"AUTOINCSMALLINT", A::aftAutoIncSmallint, B::bftSignedInt16, F::ftAutoInc},
    {u"AUTOINCINTEGER", A::aftAutoIncInteger, B::bftSignedInt32, F::ftAutoInc},
    {u"AUTOINCLARGEINT", A::aftAutoIncLargeint, B::bftSignedInt64, F::ftLargeint},
    {u"AUTOINCBYTE", A::aftAutoIncByte, B::bftUnsignedInt8, F::ftAutoInc},
    {u"AUTOINCWORD", A::aftAutoIncWord, B::bftUnsignedInt16, F::ftAutoInc},
    {u"AUTOINCCARDINAL", A::aftAutoIncCardinal, B::bftUnsignedInt32, F::ftAutoInc},
    {u"FLOAT", A::aftDouble, B::bftDouble, F::ftFloat},
    {u"FLOAT", A::aftDouble, B::bftDouble, F::ftBCD},
    {u"SINGLE", A::aftSingle, B::bftSingle, F::ftFloat},
    {u"DOUBLE", A::aftDouble, B::bftDouble, F::ftFloat},
    {u"EXTENDED", A::aftExtended, B::bftExtended, F::ftFloat},
    {u"LOGICAL", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {u"BOOLEAN", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {u"BOOL", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {u"BIT", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {u"CURRENCY", A::aftCurrency, B::bftCurrency, F::ftCurrency},
    {u"MONEY", A::aftCurrency, B::bftCurrency, F::ftCurrency},
    {u"DATE", A::aftDate, B::bftDate, F::ftDate},
    {u"TIME", A::aftTime, B::bftTime, F::ftTime},
    {u"DATETIME", A::aftDateTime, B::bftDateTime, F::ftDateTime},
    {u"TIMESTAMP", A::aftTimeStamp, B::bftDateTime, F::ftTimeStamp},
    {u"BYTES", A::aftBytes, B::bftBytes, F::ftBytes},
    {u"VARBYTES", A::aftVarBytes, B::bftVarBytes, F::ftVarBytes},
    {u"BLOB", A::aftBlob, B::bftBlob, F::ftBlob},
    {u"BLOB", A::aftBlob, B::bftBlob, F::ftParadoxOle},
    {u"BLOB", A::aftBlob, B::bftBlob, F::ftTypedBinary},
    {u"BLOB", A::aftBlob, B::bftBlob, F::ftDBaseOle},
    {u"BLOB", A::aftBlob, B::bftBlob, F::ftOraBlob},
    {u"BLOB", A::aftBlob, B::bftBlob, F::ftOraClob},
    {u"GRAPHIC", A::aftGraphic, B::bftBlob, F::ftGraphic},
    {u"MEMO", A::aftMemo, B::bftClob, F::ftMemo},
    {u"CLOB", A::aftMemo, B::bftClob, F::ftMemo},
    {u"FORMATTEDMEMO", A::aftFormattedMemo, B::bftClob, F::ftFmtMemo},
    {u"WIDEMEMO", A::aftWideMemo, B::bftWideClob, F::ftWideMemo},
    {u"WIDECLOB", A::aftWideMemo, B::bftWideClob, F::ftWideMemo},
    {u"GUID", A::aftGuid, B::bftChar, F::ftGuid},
};
// Catches a row that is added or dropped while the count stated in the header stays the same.
static_assert(std::size(kSQLFieldTypes) == 62);

const char16_t kUnknownName[] = u"Unknown";

// Returns the address of a row in the constant table, valid for the whole run, or null when no row
// matches. Each caller turns null into its own unknown answer or into an error.
template <typename Match>
const TSQLFieldType* FirstRow(Match match) {
    for (const auto& row : kSQLFieldTypes)
        if (match(row)) return &row;
    return nullptr;
}

const TSQLFieldType* RowOf(A t) {
    // The first row of each advanced type, by its ordinal: asked for every column of every open.
    static const std::array<const TSQLFieldType*, 256> rows = [] {
        // 256 slots cover each value a uint8_t enumeration can hold, so even an ordinal outside
        // the enumerators stays within the array and finds null.
        std::array<const TSQLFieldType*, 256> byType{};
        for (const auto& row : kSQLFieldTypes) {
            const auto at = static_cast<size_t>(row.AdvancedFieldType);
            // Keeps the earlier row, as FirstRow would: aftDouble holds the FLOAT row with
            // ftFloat, not the later one with ftBCD, and aftBlob holds the row with ftBlob.
            if (!byType[at]) byType[at] = &row;
        }
        return byType;
    }();
    return rows[static_cast<size_t>(t)];
}
const TSQLFieldType* RowOf(B t) {
    return FirstRow([t](const TSQLFieldType& r) { return r.BaseFieldType == t; });
}

} // namespace

std::span<const TSQLFieldType> SQLFieldTypes() { return kSQLFieldTypes; }

TABSBaseFieldType ABSAdvancedToBaseFieldType(TABSAdvancedFieldType advancedType) {
    const auto* r = RowOf(advancedType);
    return r ? r->BaseFieldType : B::bftUnknown;
}

TABSAdvancedFieldType ABSBaseToAdvancedFieldType(TABSBaseFieldType baseType) {
    const auto* r = RowOf(baseType);
    return r ? r->AdvancedFieldType : A::aftUnknown;
}

// Several dataset types fold into one advanced type, so a round trip can change them: ftOraClob
// gives aftBlob, which goes back to ftBlob.
TABSAdvancedFieldType ABSFieldTypeToAdvancedFieldType(TFieldType fieldType) {
    const auto* r = FirstRow([fieldType](const TSQLFieldType& row) { return row.FieldType == fieldType; });
    // Unlike the other look-ups, this one raises when nothing matches. The message carries the
    // ordinal, as there is no row to take a name from.
    if (!r) RaiseABSError(30289, "Unknown DataType: '%s'", IntToStr(static_cast<int>(fieldType)));
    return r->AdvancedFieldType;
}

TFieldType ABSAdvancedFieldTypeToFieldType(TABSAdvancedFieldType advancedType) {
    const auto* r = RowOf(advancedType);
    return r ? r->FieldType : F::ftUnknown;
}

String ABSAdvancedFieldTypeName(TABSAdvancedFieldType advancedType) {
    const auto* r = RowOf(advancedType);
    return r ? r->SqlName : kUnknownName;
}

// A base type borrows the SQL name of its first row, so bftVarchar reads "STRING" and
// bftSignedInt64 reads "LARGEINT".
String ABSBaseFieldTypeName(TABSBaseFieldType baseType) {
    const auto* r = RowOf(baseType);
    return r ? r->SqlName : kUnknownName;
}

// The table names are in upper case, so only the input is folded: "VarChar" becomes "VARCHAR" and
// gives aftString. The match is exact, so a name with blanks around it or a length behind it is
// unknown.
TABSAdvancedFieldType ABSSqlNameToAdvancedFieldType(StringView sqlName) {
    const String upper = AsciiUpperCase(sqlName);
    const auto* r = FirstRow([&upper](const TSQLFieldType& row) { return upper == row.SqlName; });
    return r ? r->AdvancedFieldType : A::aftUnknown;
}

// The declared size counts only for text and byte types: bftVarchar of 20 takes 21 bytes,
// bftWideVarchar of 20 takes (20 + 1) x 2 = 42. The other types ignore it, so callers can pass 0
// for them.
int32_t ABSGetBaseFieldTypeDataSize(TABSBaseFieldType baseType, int32_t size) {
    switch (baseType) {
    case B::bftChar: case B::bftVarchar: case B::bftBytes: case B::bftVarBytes: return size + 1;
    case B::bftWideChar: case B::bftWideVarchar: return (size + 1) * 2;
    case B::bftSignedInt8: case B::bftUnsignedInt8: return 1;
    case B::bftSignedInt16: case B::bftUnsignedInt16: case B::bftLogical: return 2;
    case B::bftSignedInt32: case B::bftUnsignedInt32: case B::bftSingle: case B::bftDate: case B::bftTime:
        return 4;
    case B::bftSignedInt64: case B::bftDouble: case B::bftDateTime: case B::bftCurrency: return 8;
    // For the three BLOB kinds the result does not depend on the content, so it must not be taken
    // for the content's length.
    case B::bftExtended: case B::bftBlob: case B::bftClob: case B::bftWideClob: return 10;
    case B::bftUnknown: case B::bftBFile: break;
    }
    // Neither bftUnknown nor bftBFile has a table row, so the name in this message is "Unknown"
    // for both.
    RaiseABSError(30050, "Unknown DataType: '%s'", ABSBaseFieldTypeName(baseType));
}

bool ABSIsBlobBaseFieldType(TABSBaseFieldType t) {
    return t == B::bftBlob || t == B::bftClob || t == B::bftWideClob;
}

// Must agree with the table: these are the five types whose rows have a BLOB kind as base type.
bool ABSIsBlobAdvancedFieldType(TABSAdvancedFieldType t) {
    return t == A::aftBlob || t == A::aftGraphic || t == A::aftMemo || t == A::aftFormattedMemo ||
           t == A::aftWideMemo;
}

bool ABSIsStringBaseFieldType(TABSBaseFieldType t) {
    return t == B::bftChar || t == B::bftWideChar || t == B::bftVarchar || t == B::bftWideVarchar;
}

// aftGuid counts as a string because its row stores it as bftChar.
bool ABSIsStringAdvancedFieldType(TABSAdvancedFieldType t) {
    return t == A::aftChar || t == A::aftString || t == A::aftWideChar || t == A::aftWideString ||
           t == A::aftGuid;
}

bool ABSIsWideStringBaseFieldType(TABSBaseFieldType t) { return t == B::bftWideChar || t == B::bftWideVarchar; }

bool ABSIsWideStringAdvancedFieldType(TABSAdvancedFieldType t) {
    return t == A::aftWideChar || t == A::aftWideString;
}

bool ABSIsBytesAdvancedFieldType(TABSAdvancedFieldType t) { return t == A::aftBytes || t == A::aftVarBytes; }

// Relies on the auto-increment types being adjacent, at ordinals 12 to 19; one added outside that
// range would be missed.
bool ABSIsAutoincAdvancedFieldType(TABSAdvancedFieldType t) {
    return t >= A::aftAutoInc && t <= A::aftAutoIncCardinal;
}

// The range spans ordinals 5 to 14, from the integers to the reals. bftCurrency stands apart at 22
// and needs its own test; bftLogical at 21 does not count as numeric.
bool ABSIsNumericBaseFieldType(TABSBaseFieldType t) {
    return (t >= B::bftSignedInt8 && t <= B::bftExtended) || t == B::bftCurrency;
}

// Asks the base type, so auto-increment types count as numeric. A type without a row becomes
// bftUnknown and gives false.
bool ABSIsNumericAdvancedFieldType(TABSAdvancedFieldType t) {
    return ABSIsNumericBaseFieldType(ABSAdvancedToBaseFieldType(t));
}

bool ABSIsDateTimeBaseFieldType(TABSBaseFieldType t) {
    return t == B::bftDate || t == B::bftTime || t == B::bftDateTime;
}

// aftTimeStamp is included, since its base type is bftDateTime.
bool ABSIsDateTimeAdvancedFieldType(TABSAdvancedFieldType t) {
    return ABSIsDateTimeBaseFieldType(ABSAdvancedToBaseFieldType(t));
}

// Compared with the string test, this adds the two byte types and leaves out aftGuid.
bool ABSIsSizedAdvancedFieldType(TABSAdvancedFieldType t) {
    return t == A::aftChar || t == A::aftString || t == A::aftWideChar || t == A::aftWideString ||
           t == A::aftBytes || t == A::aftVarBytes;
}

// Ordinals 1 to 28 run from aftChar to aftTimeStamp, auto-increment types included. With the memo
// types added, aftUnknown, the byte types, aftBlob, aftGraphic and aftGuid stay out.
bool ABSIsCastableAdvancedFieldType(TABSAdvancedFieldType t) {
    return (t >= A::aftChar && t <= A::aftTimeStamp) || t == A::aftMemo || t == A::aftFormattedMemo ||
           t == A::aftWideMemo;
}

} // namespace brimlow
