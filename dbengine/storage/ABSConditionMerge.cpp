/*
 * Reduces the key conditions of a search by looking pairs of them up in a 75-cell table, indexed
 * by both operators and the sign of the key comparison. ABSSimplifyScanConditions drives the work:
 * it groups conditions by index, asks ABSCanMergeConditions whether a pair may use the table,
 * compares the keys and passes the pair to ABSMergeConditions. Merges go into copies, so the
 * caller's array changes only at the end, once no pair has proved the search empty.
 */
#include "dbengine/storage/ABSConditionMerge.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/storage/ABSInlineList.h"

namespace brimlow {

namespace {

using SC = TABSSearchCondition;
using O = TABSConditionMergeOutcome;
using T = TABSConditionMergeTest;

constexpr SC EQ = SC::scEqual, LT = SC::scLower, GT = SC::scGreater, LE = SC::scLowerEqual, GE = SC::scGreaterEqual;

// Rows: A, B, sign of comparing A's key with B's, outcome, count test.
constexpr TABSConditionMergeCell kMergeTable[] = {
    // A is =
    {EQ, EQ, -1, O::Empty}, {EQ, EQ, 0, O::Longer}, {EQ, EQ, 1, O::Empty},
    {EQ, LT, -1, O::KeepA}, {EQ, LT, 0, O::Empty}, {EQ, LT, 1, O::Empty},
    {EQ, GT, -1, O::Empty}, {EQ, GT, 0, O::Empty}, {EQ, GT, 1, O::KeepA},
    {EQ, LE, -1, O::KeepA}, {EQ, LE, 0, O::KeepA, T::ACountIsLarger}, {EQ, LE, 1, O::Empty},
    {EQ, GE, -1, O::Empty}, {EQ, GE, 0, O::KeepA, T::ACountIsLarger}, {EQ, GE, 1, O::KeepA},
    // A is <
    {LT, EQ, -1, O::Empty}, {LT, EQ, 0, O::Empty}, {LT, EQ, 1, O::TakeB},
    {LT, LT, -1, O::KeepA}, {LT, LT, 0, O::Shorter}, {LT, LT, 1, O::TakeB},
    {LT, GT, -1, O::Empty}, {LT, GT, 0, O::Empty}, {LT, GT, 1, O::NoMerge},
    {LT, LE, -1, O::KeepA}, {LT, LE, 0, O::KeepA}, {LT, LE, 1, O::TakeB},
    {LT, GE, -1, O::Empty}, {LT, GE, 0, O::Empty, T::ACountIsSmaller}, {LT, GE, 1, O::NoMerge},
    // A is >
    {GT, EQ, -1, O::TakeB}, {GT, EQ, 0, O::Empty}, {GT, EQ, 1, O::Empty},
    {GT, LT, -1, O::NoMerge}, {GT, LT, 0, O::Empty}, {GT, LT, 1, O::Empty},
    {GT, GT, -1, O::TakeB}, {GT, GT, 0, O::Shorter}, {GT, GT, 1, O::KeepA},
    {GT, LE, -1, O::NoMerge}, {GT, LE, 0, O::Empty, T::ACountIsSmaller}, {GT, LE, 1, O::Empty},
    {GT, GE, -1, O::TakeB}, {GT, GE, 0, O::KeepA}, {GT, GE, 1, O::KeepA},
    // A is <=
    {LE, EQ, -1, O::Empty}, {LE, EQ, 0, O::TakeB, T::BCountIsLarger}, {LE, EQ, 1, O::TakeB},
    {LE, LT, -1, O::KeepA}, {LE, LT, 0, O::NoMerge}, {LE, LT, 1, O::TakeB},
    {LE, GT, -1, O::Empty}, {LE, GT, 0, O::Empty, T::BCountIsSmaller}, {LE, GT, 1, O::NoMerge},
    {LE, LE, -1, O::KeepA}, {LE, LE, 0, O::Longer}, {LE, LE, 1, O::TakeB},
    {LE, GE, -1, O::Empty}, {LE, GE, 0, O::LongerAsEqual, T::CountsEqual}, {LE, GE, 1, O::NoMerge},
    // A is >=
    {GE, EQ, -1, O::TakeB}, {GE, EQ, 0, O::TakeB, T::BCountIsLarger}, {GE, EQ, 1, O::Empty},
    {GE, LT, -1, O::NoMerge}, {GE, LT, 0, O::Empty, T::BCountIsSmaller}, {GE, LT, 1, O::Empty},
    {GE, GT, -1, O::TakeB}, {GE, GT, 0, O::TakeB}, {GE, GT, 1, O::KeepA},
    {GE, LE, -1, O::NoMerge}, {GE, LE, 0, O::LongerAsEqual, T::CountsEqual}, {GE, LE, 1, O::Empty},
    {GE, GE, -1, O::TakeB}, {GE, GE, 0, O::Longer}, {GE, GE, 1, O::KeepA},
};

// Operators 1..5 (= < > <= >=) and the sign give the row.
constexpr size_t RowOf(SC a, SC b, int32_t sign) {
    // Each operator of A spans 15 rows and each operator of B spans 3. For A >, B <= and sign 0
    // this gives (3 - 1) * 15 + (4 - 1) * 3 + 1 = 40. A sign outside -1..1 would select a
    // neighbouring cell or leave the table.
    return (static_cast<size_t>(a) - 1) * 15 + (static_cast<size_t>(b) - 1) * 3 + static_cast<size_t>(sign + 1);
}

// ABSMergeConditions indexes the table without checking the operators stored in the row, so a
// misplaced row would silently apply another pair's outcome. Checked at compile time, it stops the
// build instead.
constexpr bool TableIsInRowOrder() {
    if (std::size(kMergeTable) != 75) return false;
    for (size_t i = 0; i < std::size(kMergeTable); ++i)
        if (RowOf(kMergeTable[i].A, kMergeTable[i].B, kMergeTable[i].Sign) != i) return false;
    return true;
}
static_assert(TableIsInRowOrder(), "the merge table must list every cell once, in row order");

// Equal counts pass every test here. For x < 5 with (x, y) >= (5, 3), ACountIsSmaller holds (1 <=
// 2) and the pair is empty. For (x, y) < (5, 3) with x >= 5 it fails, and rightly so, since (5, 1)
// satisfies both.
bool CountTestHolds(T test, int32_t aCount, int32_t bCount) {
    switch (test) {
    case T::Always: return true;
    case T::ACountIsLarger: return aCount >= bCount;
    case T::ACountIsSmaller: return aCount <= bCount;
    case T::BCountIsLarger: return bCount >= aCount;
    case T::BCountIsSmaller: return bCount <= aCount;
    case T::CountsEqual: return aCount == bCount;
    }
    return false;
}

bool IsKeyCondition(const TABSScanSearchCondition& c) { return c.Expression == nullptr; }

bool HasOperator(const TABSScanSearchCondition& c) { return c.Condition != SC::scNone; }

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// Only the columns both keys have are compared, so 0 means equal leading columns, not necessarily
// equal keys. Both conditions must be on the same index, as only a's IndexID is passed on. Sign
// brings the result into the range RowOf needs.
int32_t CompareKeys(const TABSKeyBufferCompare& compare, const TABSScanSearchCondition& a,
                    const TABSScanSearchCondition& b) {
    return Sign(compare(a.IndexID, a.KeyRecordBuffer(), b.KeyRecordBuffer(), std::min(a.KeyFieldCount, b.KeyFieldCount)));
}

// The key comparison comes last because it means something only within one index; with equal
// counts its 0 covers every key column. Conditions without an operator never count as equal, so
// none is dropped as a duplicate.
bool AreEqualConditions(const TABSKeyBufferCompare& compare, const TABSScanSearchCondition& a,
                        const TABSScanSearchCondition& b) {
    return a.IndexID == b.IndexID && HasOperator(a) && a.Condition == b.Condition &&
           a.KeyFieldCount == b.KeyFieldCount && CompareKeys(compare, a, b) == 0;
}

std::unique_ptr<TABSScanSearchCondition> CopyOf(const TABSScanSearchCondition& c) {
    auto copy = std::make_unique<TABSScanSearchCondition>();
    copy->Assign(c);
    return copy;
}

} // namespace

std::span<const TABSConditionMergeCell> ABSConditionMergeTable() { return kMergeTable; }

// With x = 5 and (x, y) > (5, 3) the shared column compares 0, for which the table says Empty, yet
// (5, 4) satisfies both. Such pairs must therefore be held back before the table is consulted,
// whichever side has the =.
bool ABSCanMergeConditions(const TABSScanSearchCondition& a, const TABSScanSearchCondition& b) {
    const auto isStrict = [](SC c) { return c == LT || c == GT; };
    if (a.Condition == EQ && isStrict(b.Condition) && a.KeyFieldCount < b.KeyFieldCount) return false;
    if (b.Condition == EQ && isStrict(a.Condition) && b.KeyFieldCount < a.KeyFieldCount) return false;
    return true;
}

// a is written to only on the way to Merged: a failed count test, Empty and NoMerge all return
// before it is touched.
TABSMergeResult ABSMergeConditions(TABSScanSearchCondition& a, const TABSScanSearchCondition& b, int32_t sign) {
    const TABSConditionMergeCell& cell = kMergeTable[RowOf(a.Condition, b.Condition, Sign(sign))];
    if (!CountTestHolds(cell.Test, a.KeyFieldCount, b.KeyFieldCount)) return TABSMergeResult::NotMerged;
    switch (cell.Outcome) {
    case O::KeepA: break;
    case O::TakeB: a.Assign(b); break;
    case O::Longer:
    case O::LongerAsEqual:
        // With equal leading columns the longer key is the tighter bound for <= and >=: (x, y) <=
        // (5, 3) implies x <= 5. For < and > it is the reverse, x < 5 implying (x, y) < (5, 3), so
        // those cells use Shorter.
        if (b.KeyFieldCount > a.KeyFieldCount) a.Assign(b);
        // Only the key itself fits both bounds: x <= 5 and x >= 5 become x = 5.
        if (cell.Outcome == O::LongerAsEqual) a.Condition = EQ;
        break;
    case O::Shorter:
        if (b.KeyFieldCount < a.KeyFieldCount) a.Assign(b);
        break;
    case O::Empty: return TABSMergeResult::Empty;
    case O::NoMerge: return TABSMergeResult::NotMerged;
    }
    return TABSMergeResult::Merged;
}

bool ABSSimplifyScanConditions(TABSScanSearchConditionArray& conditions, const TABSKeyBufferCompare& compare) {
    // One key condition that owns its key (a find by key): nothing to merge, and rebuilding the array
    // would only copy it.
    if (conditions.Count() == 1) {
        const TABSScanSearchCondition& only = conditions.Item(0);
        if (IsKeyCondition(only) && only.IndexID != -1 && !only.ExternalKeyRecordBuffer()) return true;
    }
    // Index ids of the key conditions, in order of first appearance.
    TABSInlineList<int32_t, 8> indexIDs;
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TABSScanSearchCondition& c = conditions.Item(i);
        if (IsKeyCondition(c) && std::find(indexIDs.begin(), indexIDs.end(), c.IndexID) == indexIDs.end())
            indexIDs.push_back(c.IndexID);
    }

    // A kept condition is an item of the array as it stands, or a copy once a merge changes it (owned
    // by copies): the array keeps the items themselves, and only a changed one costs a copy.
    struct Kept {
        int32_t Source = -1;
        TABSScanSearchCondition* Changed = nullptr;
    };
    TABSInlineList<Kept, 8> kept;
    // Kept::Changed points at these objects; growing the vector moves only the unique_ptr
    // elements, so the pointers stay valid.
    std::vector<std::unique_ptr<TABSScanSearchCondition>> copies;
    const auto of = [&conditions](const Kept& k) -> TABSScanSearchCondition& {
        return k.Changed ? *k.Changed : conditions.Item(k.Source);
    };
    for (int32_t indexID : indexIDs) {
        const size_t first = kept.size(); // the kept conditions of this index start here
        for (int32_t i = 0; i < conditions.Count(); ++i) {
            const TABSScanSearchCondition& b = conditions.Item(i);
            if (!IsKeyCondition(b) || b.IndexID != indexID) continue;
            bool merged = false;
            // A condition without an operator skips this loop and is kept as it is, since the
            // table has rows for real operators only. The loop continues after a merge so that b
            // can also tighten the other kept conditions of its index.
            for (size_t k = first; HasOperator(b) && k < kept.size(); ++k) {
                if (!HasOperator(of(kept[k])) || !ABSCanMergeConditions(of(kept[k]), b)) continue;
                const int32_t sign = CompareKeys(compare, of(kept[k]), b);
                // The copy must exist before the merge, because ABSMergeConditions writes into its
                // first argument and a later Empty has to leave the array untouched.
                if (!kept[k].Changed) {
                    copies.push_back(CopyOf(conditions.Item(kept[k].Source)));
                    kept[k].Changed = copies.back().get();
                }
                switch (ABSMergeConditions(*kept[k].Changed, b, sign)) {
                case TABSMergeResult::Empty: return false;
                case TABSMergeResult::Merged: merged = true; break;
                case TABSMergeResult::NotMerged: break;
                }
            }
            if (!merged) kept.push_back({i, nullptr});
        }
    }

    // A condition merged into several kept ones can leave equal copies behind: keep one of each.
    for (size_t i = 0; kept.size() >= 2 && i < kept.size(); ++i)
        for (size_t j = i + 1; j < kept.size();) {
            // Take x >= 3, x <= 7, x = 5: the first two stay apart, then x = 5 replaces both, and
            // the second copy is dropped here. After an erase j stays put, as that position now
            // holds a condition not yet compared.
            if (AreEqualConditions(compare, of(kept[i]), of(kept[j])))
                kept.erase_at(j);
            else
                ++j;
        }

    // The kept conditions (a changed one in its source's place), then the expression conditions.
    TABSInlineList<int32_t, 8> order;
    for (const Kept& k : kept) order.push_back(k.Source);
    for (int32_t i = 0; i < conditions.Count(); ++i)
        if (!IsKeyCondition(conditions.Item(i))) order.push_back(i);
    // Replacing must precede KeepItems, because Source is a position in the original array. A copy
    // whose kept entry was dropped as a duplicate is not moved out and is freed with the vector.
    for (const Kept& k : kept) {
        if (!k.Changed) continue;
        for (auto& copy : copies)
            if (copy.get() == k.Changed) conditions.ReplaceItem(k.Source, std::move(copy));
    }
    conditions.KeepItems(std::span<const int32_t>(order.data(), order.size()));
    return true;
}

} // namespace brimlow
