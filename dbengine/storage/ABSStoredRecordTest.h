// A scan's condition compiled once into tests that read a record's stored bytes directly.
//
// The test is an AND of groups, each group an OR of terms. A term looks at one column:
//   integer    a column of a whole-number type (signed 8 to 64 bits, unsigned 8 to 32) against a
//              whole number, compared as 64-bit numbers (=, <>, <, <=, >, >=)
//   text       = or <> of an 8-bit text column and an 8-bit text (or of their first n bytes: a LIKE
//              prefix), decided on the bytes where the collation lets them decide (CollateEqualByBytes)
//   null       IS NULL / IS NOT NULL of a column other than a BLOB
// A comparison whose column is NULL, or a text the bytes cannot decide, is unknown. A record passes
// when every group holds a true term and fails when a group's terms are all false; otherwise the
// answer is Unknown and the caller evaluates the expression itself. The terms raise nothing and read
// nothing but the record, so every answer given is the one the expression gives.
//
// Terms are added in the layout of the memory record buffer the expression is bound to (the column's
// number, offset and type there) and then placed on the stored layout by Bind, which refuses a column
// whose stored bytes are not the memory bytes (a BLOB) or do not fit the stored record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/ABSTypes.h"

namespace brimlow {

class TABSFieldDefs;

class TABSStoredRecordTest {
public:
    enum class TVerdict : uint8_t { Fail, Pass, Unknown };
    enum class TOp : uint8_t { Equal, NotEqual, Lower, LowerEqual, Greater, GreaterEqual };
    // Where the expression reads a column: its number (the null bit), offset, type and bytes in the
    // bound memory record buffer.
    struct TColumn {
        int32_t FieldNo = -1;
        int32_t Offset = 0;
        TABSBaseFieldType Type = TABSBaseFieldType::bftUnknown;
        int32_t Size = 0;
    };

    // Starts a new group; terms added after it join it.
    void BeginGroup();
    // Requires: a group is begun. False (nothing added) when the column is not of a whole-number type.
    bool AddInteger(const TColumn& column, TOp op, int64_t value);
    // Requires: a group is begun. False when the column is not an 8-bit text or op is neither = nor <>.
    // prefixLength >= 0 compares the first prefixLength bytes of both (a LIKE prefix: the stored text
    // and the constant each cut there, as a partial key compares).
    bool AddTextEquality(const TColumn& column, TOp op, std::string text, bool ignoreCase, int32_t prefixLength = -1);
    void AddNullTest(const TColumn& column, bool isNull);
    // Places the terms on the stored layout of fieldDefs; false when a column cannot be read there.
    bool Bind(const TABSFieldDefs& fieldDefs);

    // Requires: Bind gave true; stored holds a whole stored record of those field definitions.
    TVerdict Decide(const uint8_t* stored) const {
        if (!FBound) return TVerdict::Unknown;
        return FIntegerAnd ? DecideIntegers(stored) : DecideTerms(stored);
    }

private:
    enum class TKind : uint8_t { Integer, Text, IsNull, IsNotNull };
    enum class TTruth : uint8_t { False, True, Unknown };
    struct TTerm {
        TKind Kind = TKind::Integer;
        TOp Op = TOp::Equal;
        bool LastInGroup = false;
        bool IgnoreCase = false;
        TColumn Column;
        int32_t PrefixLength = -1; // a text term: the bytes compared, -1: the whole text
        // Placed by Bind: the null bit, and an integer term as a range test (x in [Low, High]) != Outside.
        int32_t NullByte = 0;
        uint8_t NullMask = 0;
        bool Outside = false;
        int64_t Number = 0, Low = 0, High = 0;
        std::string Text;
    };
    TTruth Evaluate(const TTerm& term, const uint8_t* stored) const;
    TVerdict DecideIntegers(const uint8_t* stored) const;
    TVerdict DecideTerms(const uint8_t* stored) const;

    std::vector<TTerm> FTerms;
    bool FGroupOpen = false; // a group is begun and no term has joined it yet
    bool FIntegerAnd = false; // every group one integer term (the usual shape, decided in a short loop)
    bool FBound = false;
};

} // namespace brimlow
