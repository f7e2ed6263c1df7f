// Simplifying the key conditions of one search before a scan is chosen.
//
// Two key conditions on one index become one where the merge table allows it; a pair that no key can
// satisfy proves the search empty before any record is read. The table is data, one row per cell:
// for kept condition A and new condition B (their operators) and the sign of comparing A's key with
// B's key over the smaller of their key field counts, the outcome and, for some cells, a test on the
// two counts that must hold for the merge (otherwise both stay).
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSSearchCondition.h"

namespace brimlow {

enum class TABSConditionMergeOutcome : uint8_t {
    KeepA,         // A stays as it is
    TakeB,         // A becomes a copy of B
    Longer,        // A becomes a copy of the one with the larger key field count (A on a tie)
    Shorter,       // A becomes a copy of the one with the smaller key field count (A on a tie)
    LongerAsEqual, // as Longer, then the condition becomes =
    Empty,         // no key satisfies both
    NoMerge,       // both stay
};

// The count test of a cell; "larger" and "smaller" mean equal to the maximum / minimum of the two.
enum class TABSConditionMergeTest : uint8_t { Always, ACountIsLarger, ACountIsSmaller, BCountIsLarger, BCountIsSmaller, CountsEqual };

struct TABSConditionMergeCell {
    TABSSearchCondition A;
    TABSSearchCondition B;
    int8_t Sign; // of comparing A's key with B's: -1, 0, 1
    TABSConditionMergeOutcome Outcome;
    TABSConditionMergeTest Test = TABSConditionMergeTest::Always; // when it fails: NoMerge
};

// The merge table: 75 rows, by A's operator, B's operator, then the sign (operators in the order
// =, <, >, <=, >=).
std::span<const TABSConditionMergeCell> ABSConditionMergeTable();

// Compares the first count key columns of two key record buffers on an index (its columns' order and
// case rules): negative when key1 sorts first. A plain function, with or without a context it is
// called with; it owns nothing, so the context must outlive it. It is called for every record a
// filtered scan tests: no allocation and no indirection beyond the one call.
class TABSKeyBufferCompare {
public:
    using Plain = int32_t (*)(int32_t indexID, const uint8_t* key1, const uint8_t* key2, int32_t count);
    using WithContext = int32_t (*)(void* context, int32_t indexID, const uint8_t* key1, const uint8_t* key2,
                                    int32_t count);

    TABSKeyBufferCompare(WithContext function, void* context) : FWithContext(function), FContext(context) {}
    // A function without context; a lambda without captures converts to one.
    template <class F>
        requires std::is_convertible_v<F, Plain>
    TABSKeyBufferCompare(F function) : FPlain(static_cast<Plain>(function)) {}

    int32_t operator()(int32_t indexID, const uint8_t* key1, const uint8_t* key2, int32_t count) const {
        return FPlain ? FPlain(indexID, key1, key2, count) : FWithContext(FContext, indexID, key1, key2, count);
    }

private:
    Plain FPlain = nullptr;
    WithContext FWithContext = nullptr;
    void* FContext = nullptr;
};

// False only for an = condition with a < or > condition when the = condition's key field count is the
// smaller of the two.
bool ABSCanMergeConditions(const TABSScanSearchCondition& a, const TABSScanSearchCondition& b);

enum class TABSMergeResult : uint8_t { Merged, NotMerged, Empty };
// Merges B into A by the table, given the sign of comparing A's key with B's.
// Requires: both are key conditions with an operator, and they may be merged.
TABSMergeResult ABSMergeConditions(TABSScanSearchCondition& a, const TABSScanSearchCondition& b, int32_t sign);

// Replaces the array by its simplified form: per index (in order of first appearance), every key
// condition is merged into the ones kept before it or kept itself; equal key conditions are kept once;
// the expression conditions follow in their order. False when the conditions prove that no record can
// qualify (the array is then left as it was).
bool ABSSimplifyScanConditions(TABSScanSearchConditionArray& conditions, const TABSKeyBufferCompare& compare);

} // namespace brimlow
