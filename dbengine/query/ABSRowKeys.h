// Byte keys of rows for the operators that order rows by their values and merge two such orders
// (equi-joins, INTERSECT and EXCEPT): the key of a row is its key columns' values one after another,
// each as bytes whose unsigned order and equality are those of the values as the engine compares
// them (case-sensitive), so that sorting and merging need nothing but byte comparisons.
//
//   whole number   8 bytes, big-endian, sign bit flipped
//   other number,  the double it reads as (a date or time as its day count), 8 bytes big-endian with
//   date or time   the sign bit flipped, or every bit for a negative number; -0 as 0
//   logical        1 byte, 0 or 1
//   text           in byte mode its bytes and a terminating zero, taken only where the collation
//                  orders and tells apart every character of it as bytes do (printable ASCII, see
//                  CollateEqualByBytes); otherwise its collation key (which ends in its only zero)
//   NULL           where NULL is a value: a mark byte 0 before the column, 1 before a value; elsewhere
//                  a NULL column makes the row keyless
//
// Every column's bytes end where its encoding says, so no key is a prefix of another key of the same
// columns. Two sides keyed in the same mode compare as their values do; byte mode is a choice for
// both sides at once (a text that needs the collation's key puts both into collation mode).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/storage/ABSTypes.h"
#include "dbengine/storage/ABSVariant.h"

namespace brimlow {

class TABSCursor;

enum class TABSKeyKind : uint8_t { None, Integer, Number, Text, Logical };

// How a column of type a and one of type b are keyed alike; None when they have no common key (a
// text and a number, BLOBs, bytes).
// A whole number of an integer column type read from record bytes (the type's own width and sign).
int64_t ABSReadWholeNumber(const uint8_t* p, TABSBaseFieldType t);

TABSKeyKind ABSKeyKindOf(TABSBaseFieldType a, TABSBaseFieldType b);

// One key column of a cursor's records.
struct TABSKeyColumn {
    int32_t Physical = 0; // field number in the cursor's FieldDefs
    int32_t Offset = 0;   // in the record
    TABSBaseFieldType Type = TABSBaseFieldType::bftUnknown;
    TABSKeyKind Kind = TABSKeyKind::None;
};

// The key column of field `physical` of the cursor, keyed as kind.
TABSKeyColumn ABSKeyColumnOf(const TABSCursor& cursor, int32_t physical, TABSKeyKind kind);

enum class TABSRowKeyResult : uint8_t { Made, Keyless, NeedsCollation };

// Appends the key of the cursor's current record to out. Keyless: a NULL column where NULL is no value
// (out is left as it was); NeedsCollation: a text that byte mode cannot key (out is left unfinished;
// key every row of both sides again with collated set). scratch is a value to read columns into.
TABSRowKeyResult ABSAppendRowKey(TABSCursor& cursor, const std::vector<TABSKeyColumn>& columns, bool collated,
                                 bool nullIsValue, std::string& out, TABSVariant& scratch);

// Orders two keys (of the same columns) as their values: memcmp, the shorter first where one is the
// other's start (which the encoding never gives for different values).
inline int ABSCompareKeys(const char* a, size_t aSize, const char* b, size_t bSize) {
    const int c = std::memcmp(a, b, aSize < bSize ? aSize : bSize);
    if (c != 0) return c;
    return aSize < bSize ? -1 : aSize > bSize ? 1 : 0;
}

} // namespace brimlow
