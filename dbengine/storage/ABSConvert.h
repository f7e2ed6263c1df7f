// Value conversion and comparison between base field types.
//
// Value bytes are always in the storage form of their base type (ABSTypes.h). Conversions parse
// floating-point text with "." whatever the C locale says, and write numbers, dates and times in the
// system's fixed text forms ("." decimal separator, "dd.mm.yyyy", "h:nn:ss"), so results never depend on
// the process locale.
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSTypes.h"

namespace brimlow {

// The type two operands are brought to before an operation (forComparison false) or a comparison
// (true); bftUnknown when they cannot be combined. Not symmetric.
TABSBaseFieldType ABSGetCommonBaseFieldType(TABSBaseFieldType left, TABSBaseFieldType right, bool forComparison);
// The same on advanced types: Left when the common base type is Left's base type, else Right when it is
// Right's, else the advanced type of the common base type.
TABSAdvancedFieldType ABSGetCommonAdvancedFieldType(TABSAdvancedFieldType left, TABSAdvancedFieldType right,
                                                    bool forComparison);

// Converts the value at `source` (sourceSize bytes, -1 when not known) from sourceType to destType.
// Returns a new block of the engine memory manager that the caller releases, and its size.
// Raises 30052 "Cannot cast from '%s' to '%s'" for a pair of types that are not joined, and 30051 with
// the same text when the data do not convert (bad number or date text, a value out of range).
void* ABSConvertData(const void* source, int32_t sourceSize, TABSBaseFieldType sourceType,
                     TABSBaseFieldType destType, int32_t& destSize);
void* ABSConvertData(const void* source, int32_t sourceSize, TABSBaseFieldType sourceType,
                     TABSBaseFieldType destType);

// Compares two values given by their bytes. Nulls first (cmprBothNull, cmprLeftNull, cmprRightNull);
// then equal types directly, other pairs in their common comparison type. Texts compare with the
// locale-aware collation; compareLength -1 compares whole texts, else that many characters of each
// side. `locale` is accepted for the callers' sake: comparisons always follow the collation setting.
// leftSize / rightSize bound the bytes read (-1: texts run to their terminator; CLOB values need it).
// Raises 30044 (no common type), 30140 (a side without bytes), 30047 (a type without comparison) and
// the conversion errors.
TABSCompareResult ABSCompareValues(const void* leftData, const void* rightData, TABSBaseFieldType leftType,
                                   TABSBaseFieldType rightType, bool leftIsNull, bool rightIsNull,
                                   int32_t compareLength, bool caseInsensitive, int32_t locale = 1024,
                                   int32_t leftSize = -1, int32_t rightSize = -1);
// -1 for cmprLower and cmprLeftNull, 1 for cmprGreater and cmprRightNull, 0 otherwise.
int32_t ABSCompareValuesSign(const void* leftData, const void* rightData, TABSBaseFieldType leftType,
                             TABSBaseFieldType rightType, bool leftIsNull, bool rightIsNull,
                             int32_t compareLength, bool caseInsensitive, int32_t locale = 1024,
                             int32_t leftSize = -1, int32_t rightSize = -1);

} // namespace brimlow
