/*
 * Collects the terms of a scan condition, places them on the stored record layout and evaluates
 * them on raw bytes in three-valued logic. BeginGroup and the Add methods fill FTerms, a flat list
 * in which LastInGroup marks where one OR group ends. Bind must follow the last addition: each
 * accepted term clears FBound, and until Bind succeeds Decide answers Unknown. Bind also turns
 * integer operators into ranges and chooses between DecideIntegers, a plain loop, and DecideTerms,
 * which combines groups through Evaluate.
 */
#include "dbengine/storage/ABSStoredRecordTest.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSValueData.h"
#include "platform/core/Collation.h"

namespace brimlow {

namespace {

using B = TABSBaseFieldType;

// Bytes a whole-number type occupies; 0 for other types.
int32_t WholeNumberWidth(B type) {
    switch (type) {
    case B::bftSignedInt8:
    case B::bftUnsignedInt8: return 1;
    case B::bftSignedInt16:
    case B::bftUnsignedInt16: return 2;
    case B::bftSignedInt32:
    case B::bftUnsignedInt32: return 4;
    case B::bftSignedInt64: return 8;
    default: return 0;
    }
}

// Copies the bytes because a packed field may start at an address not aligned for T. Widening
// keeps the value of each type used here, so a uint32_t of 4294967295 stays positive.
template <typename T>
int64_t Load(const uint8_t* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    return static_cast<int64_t>(x);
}

int64_t LoadWholeNumber(const uint8_t* p, B type) {
    switch (type) {
    case B::bftSignedInt8: return Load<int8_t>(p);
    case B::bftUnsignedInt8: return Load<uint8_t>(p);
    case B::bftSignedInt16: return Load<int16_t>(p);
    case B::bftUnsignedInt16: return Load<uint16_t>(p);
    case B::bftSignedInt32: return Load<int32_t>(p);
    case B::bftUnsignedInt32: return Load<uint32_t>(p);
    default: return Load<int64_t>(p);
    }
}

} // namespace

void TABSStoredRecordTest::BeginGroup() {
    // A group's end is known only when the next one begins, or in Bind for the last group, so its
    // last term is marked afterwards.
    if (!FTerms.empty()) FTerms.back().LastInGroup = true;
    FGroupOpen = true;
    FBound = false;
}

bool TABSStoredRecordTest::AddInteger(const TColumn& column, TOp op, int64_t value) {
    if (WholeNumberWidth(column.Type) == 0) return false;
    TTerm& t = FTerms.emplace_back();
    t.Kind = TKind::Integer;
    t.Op = op;
    t.Column = column;
    t.Number = value;
    FGroupOpen = false;
    FBound = false;
    return true;
}

bool TABSStoredRecordTest::AddTextEquality(const TColumn& column, TOp op, std::string text, bool ignoreCase,
                                           int32_t prefixLength) {
    if ((column.Type != B::bftChar && column.Type != B::bftVarchar) || (op != TOp::Equal && op != TOp::NotEqual) ||
        column.Size < 0)
        return false;
    // Cuts the constant as Evaluate cuts the stored text: with prefixLength 3, "abcdef" becomes
    // "abc" and can equal a stored "abcxyz".
    if (prefixLength >= 0 && text.size() > static_cast<size_t>(prefixLength)) text.resize(static_cast<size_t>(prefixLength));
    TTerm& t = FTerms.emplace_back();
    t.Kind = TKind::Text;
    t.Op = op;
    t.Column = column;
    t.Text = std::move(text);
    t.IgnoreCase = ignoreCase;
    t.PrefixLength = prefixLength;
    FGroupOpen = false;
    FBound = false;
    return true;
}

void TABSStoredRecordTest::AddNullTest(const TColumn& column, bool isNull) {
    TTerm& t = FTerms.emplace_back();
    t.Kind = isNull ? TKind::IsNull : TKind::IsNotNull;
    t.Column = column;
    FGroupOpen = false;
    FBound = false;
}

bool TABSStoredRecordTest::Bind(const TABSFieldDefs& fieldDefs) {
    FBound = false;
    // A group without terms (an empty OR) is left to the expression.
    if (FTerms.empty() || FGroupOpen) return false;
    FTerms.back().LastInGroup = true;
    const int64_t recordSize = fieldDefs.GetDiskRecordBufferSize();
    for (TTerm& t : FTerms) {
        TColumn& c = t.Column;
        if (c.FieldNo < 0 || c.FieldNo >= fieldDefs.Count()) return false;
        const TABSFieldDef* def = fieldDefs.GetFieldDef(c.FieldNo);
        // The expression must read the column where the memory record keeps it, and the stored bytes
        // must be those bytes: a BLOB column keeps a reference of another size on disk (and its value
        // may be read from elsewhere even to tell NULL).
        const int32_t width = t.Kind == TKind::Integer ? WholeNumberWidth(c.Type) : t.Kind == TKind::Text ? c.Size : 0;
        // Null tests read only the null bit, so their width is 0. The sum is taken in 64 bits so
        // that a large offset cannot wrap past the size check.
        if (def->BaseFieldType != c.Type || def->MemoryOffset != c.Offset || ABSIsBlobBaseFieldType(def->BaseFieldType) ||
            def->DiskDataSize != def->MemoryDataSize || width > def->DiskDataSize || def->DiskOffset < 0 ||
            int64_t(def->DiskOffset) + width > recordSize)
            return false;
        // From here Offset is the disk position, so a second Bind on the same terms would compare
        // this value with MemoryOffset.
        c.Offset = def->DiskOffset;
        // Field 10 gives byte 1 and mask 4; a set bit means NULL.
        t.NullByte = c.FieldNo / 8;
        t.NullMask = static_cast<uint8_t>(1u << (c.FieldNo % 8));
        if (t.Kind != TKind::Integer) continue;
        // Every operator as a range of the column's values (an empty range: Low > High).
        const int64_t y = t.Number;
        t.Outside = t.Op == TOp::NotEqual;
        t.Low = INT64_MIN;
        t.High = INT64_MAX;
        switch (t.Op) {
        case TOp::Equal:
        case TOp::NotEqual: t.Low = t.High = y; break;
        case TOp::Lower:
            // y - 1 would overflow here, and no value is below INT64_MIN, so the range 1 to 0
            // matches nothing. Otherwise x < 10 becomes High = 9.
            if (y == INT64_MIN) t.Low = 1, t.High = 0;
            else t.High = y - 1;
            break;
        case TOp::LowerEqual: t.High = y; break;
        case TOp::Greater:
            if (y == INT64_MAX) t.Low = 1, t.High = 0;
            else t.Low = y + 1;
            break;
        case TOp::GreaterEqual: t.Low = y; break;
        }
    }
    FIntegerAnd = true;
    // LastInGroup on every term means that no group has a second term, so a single false term can
    // fail the record.
    for (const TTerm& t : FTerms) FIntegerAnd = FIntegerAnd && t.Kind == TKind::Integer && t.LastInGroup;
    FBound = true;
    return true;
}

TABSStoredRecordTest::TTruth TABSStoredRecordTest::Evaluate(const TTerm& t, const uint8_t* stored) const {
    const bool isNull = (stored[t.NullByte] & t.NullMask) != 0;
    switch (t.Kind) {
    case TKind::Integer: {
        if (isNull) return TTruth::Unknown;
        const int64_t x = LoadWholeNumber(stored + t.Column.Offset, t.Column.Type);
        // For <> 5 the range is 5 to 5 with Outside set: 7 lies outside it and gives True, 5 lies
        // inside and gives False.
        return ((x >= t.Low && x <= t.High) != t.Outside) ? TTruth::True : TTruth::False;
    }
    case TKind::IsNull: return isNull ? TTruth::True : TTruth::False;
    case TKind::IsNotNull: return isNull ? TTruth::False : TTruth::True;
    case TKind::Text: {
        if (isNull) return TTruth::Unknown;
        bool equal = false;
        const int32_t size = t.PrefixLength >= 0 ? std::min(t.Column.Size, t.PrefixLength) : t.Column.Size;
        // When the bytes cannot decide, the value left in equal has no meaning and must not be
        // used.
        if (!CollateEqualByBytes(ABSAnsiTextOf(stored + t.Column.Offset, size), t.Text, t.IgnoreCase, equal))
            return TTruth::Unknown;
        return equal == (t.Op == TOp::Equal) ? TTruth::True : TTruth::False;
    }
    }
    return TTruth::Unknown;
}

TABSStoredRecordTest::TVerdict TABSStoredRecordTest::DecideIntegers(const uint8_t* stored) const {
    bool unknown = false;
    for (const TTerm& t : FTerms) {
        if ((stored[t.NullByte] & t.NullMask) != 0) {
            // NULL does not end the loop, since a later false term still makes the whole AND
            // false; Unknown is returned only when no term failed.
            unknown = true;
            continue;
        }
        const int64_t x = LoadWholeNumber(stored + t.Column.Offset, t.Column.Type);
        if ((x >= t.Low && x <= t.High) == t.Outside) return TVerdict::Fail;
    }
    return unknown ? TVerdict::Unknown : TVerdict::Pass;
}

TABSStoredRecordTest::TVerdict TABSStoredRecordTest::DecideTerms(const uint8_t* stored) const {
    bool unknown = false;
    TTruth group = TTruth::False;
    for (const TTerm& t : FTerms) {
        // A group already true skips its other terms.
        if (group != TTruth::True) {
            const TTruth x = Evaluate(t, stored);
            // Within an OR, True wins over Unknown and Unknown over False: False, Unknown, True
            // gives True, while Unknown, False stays Unknown.
            if (x != TTruth::False) group = x == TTruth::True ? TTruth::True : TTruth::Unknown;
        }
        if (!t.LastInGroup) continue;
        if (group == TTruth::False) return TVerdict::Fail;
        if (group == TTruth::Unknown) unknown = true;
        group = TTruth::False;
    }
    return unknown ? TVerdict::Unknown : TVerdict::Pass;
}

} // namespace brimlow
