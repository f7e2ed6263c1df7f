// Field types of the engine on three levels, and the SQL type table that ties them together.
//
// - TABSAdvancedFieldType: what schema definitions and SQL see (aftString, aftAutoInc, aftMemo ...).
// - TABSBaseFieldType: how a value is stored and computed (bftVarchar, bftSignedInt32, bftClob ...).
// - TFieldType: the dataset interface's type shown to the application.
// Every translation between the levels searches the SQL type table from its first row and takes the
// first row that matches, so the order of the rows decides each answer.
//
// Storage form of a value of each base type (all numbers little-endian):
//   bftChar, bftVarchar          8-bit characters, then one zero byte
//   bftWideChar, bftWideVarchar  UTF-16 code units, then one zero unit
//   bftSignedInt8..64            1, 2, 4, 8 bytes, two's complement
//   bftUnsignedInt8..32          1, 2, 4 bytes
//   bftSingle, bftDouble         IEEE 754, 4 and 8 bytes
//   bftExtended                  80-bit extended real, 10 bytes
//   bftDate                      Int32 day number (0001-01-01 is 1)
//   bftTime                      Int32 milliseconds of the day
//   bftDateTime                  Int32 day number, then Int32 milliseconds
//   bftBlob                      the content bytes
//   bftClob / bftWideClob        the content as 8-bit / UTF-16 text, no terminator
//   bftLogical                   16 bits: 0 is False, anything else True; True is written as 0xFFFF
//   bftCurrency                  IEEE 754 double holding the amount itself (not scaled)
//   bftBytes, bftVarBytes        bytes;  bftUnknown, bftBFile: never stored
// The ordinals of all three enumerations below are stored in files: never reorder them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/String.h"
#include "platform/dataset/FieldType.h"

namespace brimlow {

enum class TABSBaseFieldType : uint8_t {
    bftUnknown, bftChar, bftWideChar, bftVarchar, bftWideVarchar, bftSignedInt8, bftSignedInt16,
    bftSignedInt32, bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32, bftSingle,
    bftDouble, bftExtended, bftDate, bftTime, bftDateTime, bftBlob, bftClob, bftWideClob, bftLogical,
    bftCurrency, bftBytes, bftVarBytes, bftBFile
};

enum class TABSAdvancedFieldType : uint8_t {
    aftUnknown, aftChar, aftString, aftWideChar, aftWideString, aftShortint, aftSmallint, aftInteger,
    aftLargeint, aftByte, aftWord, aftCardinal, aftAutoInc, aftAutoIncShortint, aftAutoIncSmallint,
    aftAutoIncInteger, aftAutoIncLargeint, aftAutoIncByte, aftAutoIncWord, aftAutoIncCardinal, aftSingle,
    aftDouble, aftExtended, aftBoolean, aftCurrency, aftDate, aftTime, aftDateTime, aftTimeStamp, aftBytes,
    aftVarBytes, aftBlob, aftGraphic, aftMemo, aftFormattedMemo, aftWideMemo, aftGuid
};

// The result of every value comparison. The last three say which side was null.
enum class TABSCompareResult : uint8_t {
    cmprEqual, cmprLower, cmprGreater, cmprLeftNull, cmprRightNull, cmprBothNull
};

// One row of the SQL type table.
struct TSQLFieldType {
    const char16_t* SqlName;
    TABSAdvancedFieldType AdvancedFieldType;
    TABSBaseFieldType BaseFieldType;
    TFieldType FieldType;
};

// The 62 rows, in look-up order.
std::span<const TSQLFieldType> SQLFieldTypes();

// Look-ups (first matching row wins).
TABSBaseFieldType ABSAdvancedToBaseFieldType(TABSAdvancedFieldType advancedType);  // bftUnknown when none
TABSAdvancedFieldType ABSBaseToAdvancedFieldType(TABSBaseFieldType baseType);      // aftUnknown when none
// Raises 30289 "Unknown DataType: '%s'" (the ordinal) for a dataset type without a row.
TABSAdvancedFieldType ABSFieldTypeToAdvancedFieldType(TFieldType fieldType);
TFieldType ABSAdvancedFieldTypeToFieldType(TABSAdvancedFieldType advancedType);    // ftUnknown when none
String ABSAdvancedFieldTypeName(TABSAdvancedFieldType advancedType);                // "Unknown" when none
String ABSBaseFieldTypeName(TABSBaseFieldType baseType);                            // "Unknown" when none
// The advanced type of an SQL type name (ASCII letters upper-cased); aftUnknown when none.
TABSAdvancedFieldType ABSSqlNameToAdvancedFieldType(StringView sqlName);

// Bytes a value of the base type occupies for the declared size (for BLOB kinds: the record slot).
// Raises 30050 "Unknown DataType: '%s'" for bftUnknown and bftBFile.
int32_t ABSGetBaseFieldTypeDataSize(TABSBaseFieldType baseType, int32_t size);

// Type predicates.
bool ABSIsBlobBaseFieldType(TABSBaseFieldType t);
bool ABSIsBlobAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsStringBaseFieldType(TABSBaseFieldType t);
bool ABSIsStringAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsWideStringBaseFieldType(TABSBaseFieldType t);
bool ABSIsWideStringAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsBytesAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsAutoincAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsNumericBaseFieldType(TABSBaseFieldType t);
bool ABSIsNumericAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsDateTimeBaseFieldType(TABSBaseFieldType t);
bool ABSIsDateTimeAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsSizedAdvancedFieldType(TABSAdvancedFieldType t);
bool ABSIsCastableAdvancedFieldType(TABSAdvancedFieldType t);

} // namespace brimlow
