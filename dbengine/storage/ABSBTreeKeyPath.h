// A position in a B-tree: the (page, entry) pairs from the root down to a leaf entry, at most
// kMaxKeyPathDepth levels. Every tree operation that descends appends one item per level, so a tree
// whose pages link in a cycle, or deeper than the path can hold, ends in an engine error (20036)
// instead of an endless descent. The items appended and the neighbour pages stepped onto since the
// last Clear are counted too: a search that tries several children, or a walk along a level chain
// that a damaged page bends into a circle, cannot go on for ever.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brimlow {

enum class TABSKeyPathPosition : uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TABSKeyPathItem {
    int32_t PageNo = -1;
    int32_t EntryNo = 0;
    int32_t EntryCount = 0; // the page's entry count when the item was recorded
};

inline constexpr int32_t kMaxKeyPathDepth = 32;
// More pages than any search of a sound tree visits between two Clears.
inline constexpr int64_t kMaxKeyPathVisits = int64_t(1) << 24;

class TABSKeyPath {
public:
    void Clear() {
        FCount = 0;
        FItemNo = 0;
        FVisits = 0;
        LeafPageNo = -1;
    }
    // Copies Count, ItemNo, PositionType, IndexState and the valid items.
    void Assign(const TABSKeyPath& source);

    int32_t Count() const { return FCount; }
    int32_t ItemNo() const { return FItemNo; }
    const TABSKeyPathItem& Item(int32_t level) const { return FItems[static_cast<std::size_t>(level)]; }
    TABSKeyPathItem& Item(int32_t level) { return FItems[static_cast<std::size_t>(level)]; }
    const TABSKeyPathItem& Last() const { return FItems[static_cast<std::size_t>(FCount - 1)]; }
    TABSKeyPathItem& Last() { return FItems[static_cast<std::size_t>(FCount - 1)]; }

    // Writes item ItemNo, then advances ItemNo and Count. Raises 20036 when the path is full or after
    // kMaxKeyPathVisits items since the last Clear.
    void AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount);
    // Requires: Count > 0.
    void DeleteLastItem() {
        --FItemNo;
        --FCount;
    }
    void IncLevel() { ++FItemNo; }
    void DecLevel() { --FItemNo; }
    // The page of item ItemNo. Requires: 0 <= ItemNo < kMaxKeyPathDepth.
    int32_t CurrentPageNo() const { return FItems[static_cast<std::size_t>(FItemNo)].PageNo; }
    void SetCurrentPageNo(int32_t v) { FItems[static_cast<std::size_t>(FItemNo)].PageNo = v; }
    bool PageExists(int32_t pageNo) const;
    // Counts one step onto a neighbour page; the steps in this direction since the last Clear or turn.
    int64_t CountStep(bool forward) {
        if (forward != FStepForward) {
            FStepForward = forward;
            FVisits = 0;
        }
        return ++FVisits;
    }

    // Level by level from the root: the first different entry number decides (-1, 0, 1). Raises 20051
    // for different depths, 20052 for different pages on one level.
    int32_t Compare(const TABSKeyPath& other) const;
    // The relative place of the position in the tree, 0 (first entry) to just below 1.
    double GetApproxRecNoInPercents() const;
    // The position as a base (maxEntriesPerPage + 1) number of 1-based entry numbers, root first.
    // Raises 20040 when it does not fit in 63 bits.
    int64_t GetBitmapRecNoByIndexPosition(int32_t maxEntriesPerPage) const;
    // The inverse: entry numbers only (page numbers -1, entry counts 0), good for descending by entry
    // numbers. Raises 20040 for a negative number, a base below 2 or more levels than a path holds.
    void FillItemsByBitmapRecNo(int64_t recordNo, int32_t maxEntriesPerPage);

    TABSKeyPathPosition PositionType = TABSKeyPathPosition::kppUnknown;
    int32_t IndexState = 0;
    // The leaf an insert or delete of a leaf entry along this path worked in (-1: none yet).
    int32_t LeafPageNo = -1;

private:
    std::array<TABSKeyPathItem, kMaxKeyPathDepth> FItems{};
    int32_t FCount = 0;
    int32_t FItemNo = 0;
    int64_t FVisits = 0;
    bool FStepForward = true;
};

} // namespace brimlow
