/*
 * Records a descent as one item per level and turns such a path into other forms: an ordering
 * against another path, an approximate fraction of the tree, and a single integer that can be
 * unpacked again. AddItem fills the array from the root down, and the other methods read just the
 * first FCount items, so leftovers beyond that count do no harm.
 */
#include "dbengine/storage/ABSBTreeKeyPath.h"

#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

// FVisits and LeafPageNo are not copied: the target goes on with its own visit budget and last
// worked leaf.
void TABSKeyPath::Assign(const TABSKeyPath& source) {
    FCount = source.FCount;
    FItemNo = source.FItemNo;
    PositionType = source.PositionType;
    IndexState = source.IndexState;
    for (int32_t i = 0; i < FCount; ++i) FItems[static_cast<size_t>(i)] = source.FItems[static_cast<size_t>(i)];
}

void TABSKeyPath::AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount) {
    // FItemNo is tested apart from FCount because IncLevel and DecLevel move it alone. All tests
    // come before the write, so a refused item leaves the stored items unchanged.
    if (FItemNo < 0 || FItemNo >= kMaxKeyPathDepth || FCount >= kMaxKeyPathDepth || ++FVisits > kMaxKeyPathVisits)
        RaiseABSError(20036, "Index key path is too deep. PageNo=%d", pageNo);
    FItems[static_cast<size_t>(FItemNo)] = {pageNo, entryNo, entryCount};
    ++FItemNo;
    ++FCount;
}

bool TABSKeyPath::PageExists(int32_t pageNo) const {
    for (int32_t i = 0; i < FCount; ++i)
        if (FItems[static_cast<size_t>(i)].PageNo == pageNo) return true;
    return false;
}

int32_t TABSKeyPath::Compare(const TABSKeyPath& other) const {
    if (FCount != other.FCount) RaiseABSError(20051, "Invalid index key path");
    for (int32_t i = 0; i < FCount; ++i) {
        const TABSKeyPathItem& a = FItems[static_cast<size_t>(i)];
        const TABSKeyPathItem& b = other.FItems[static_cast<size_t>(i)];
        if (a.PageNo != b.PageNo) RaiseABSError(20052, "Invalid index key path");
        // Returning here matters: below differing entries the two paths lead to different pages,
        // which the page check would report as an error.
        if (a.EntryNo != b.EntryNo) return a.EntryNo < b.EntryNo ? -1 : 1;
    }
    return 0;
}

double TABSKeyPath::GetApproxRecNoInPercents() const {
    // Exact in doubles for every tree the engine builds (products stay far below 2^53).
    double m = 1, s = 0;
    // Works from the leaf up, m being the positions below the current level. Entry 1 of 4 in the
    // root and 5 of 10 in the leaf give s = 5 + 1 * 10 = 15, m = 40, so 0.375.
    for (int32_t i = FCount - 1; i >= 0; --i) {
        const TABSKeyPathItem& item = FItems[static_cast<size_t>(i)];
        s += double(item.EntryNo) * m;
        m *= double(item.EntryCount);
    }
    // An empty path gives 0 / 1; a recorded entry count of 0 makes m zero and must not be divided
    // by.
    return m > 0 ? s / m : 0.0;
}

int64_t TABSKeyPath::GetBitmapRecNoByIndexPosition(int32_t maxEntriesPerPage) const {
    const int64_t base = int64_t(maxEntriesPerPage) + 1;
    int64_t result = 0;
    for (int32_t i = 0; i < FCount; ++i) {
        // Digits start at 1, so leading entry 0 still counts as a level. With at most 9 entries
        // per page, entries 1 and 4 become digits 2 and 5, hence 25; an empty path gives 0.
        const int64_t digit = int64_t(FItems[static_cast<size_t>(i)].EntryNo) + 1;
        if (base < 2 || digit < 1 || digit >= base || __builtin_mul_overflow(result, base, &result) ||
            __builtin_add_overflow(result, digit, &result))
            RaiseABSError(20040, "Invalid index position for a bitmap record number");
    }
    return result;
}

void TABSKeyPath::FillItemsByBitmapRecNo(int64_t recordNo, int32_t maxEntriesPerPage) {
    const int64_t base = int64_t(maxEntriesPerPage) + 1;
    if (recordNo < 0 || base < 2) RaiseABSError(20040, "Invalid index position for a bitmap record number");
    int32_t digits = 0;
    // Counts the levels first, since the remainders below come out leaf first. 25 in base 10 has
    // two digits, restoring entry 4, then entry 1.
    for (int64_t r = recordNo; r > 0; r /= base) ++digits;
    if (digits > kMaxKeyPathDepth) RaiseABSError(20040, "Invalid index position for a bitmap record number");
    Clear();
    FCount = digits;
    FItemNo = digits;
    int64_t r = recordNo;
    for (int32_t i = digits - 1; i >= 0; --i) {
        FItems[static_cast<size_t>(i)] = {-1, static_cast<int32_t>(r % base) - 1, 0};
        r /= base;
    }
}

} // namespace brimlow
