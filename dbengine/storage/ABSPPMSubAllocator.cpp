// The PPM model memory and its sub-allocator (layout in ABSPPMModel.h).
#include "dbengine/storage/ABSPPMModel.h"

#include <cstring>

namespace brimlow::ppm {

namespace {

// Block sizes in units by list index: 1-4 by one, 6-12 by two, 15-24 by three, 28-128 by four.
struct TSizeTables {
    uint8_t IndexUnits[kIndexCount] = {};
    uint8_t UnitsIndex[128] = {}; // the smallest list whose blocks hold n + 1 units
};

constexpr TSizeTables MakeSizeTables() {
    TSizeTables t;
    int i = 0, k = 1;
    for (; i < 4; ++i, k += 1) t.IndexUnits[i] = static_cast<uint8_t>(k);
    for (++k; i < 8; ++i, k += 2) t.IndexUnits[i] = static_cast<uint8_t>(k);
    for (++k; i < 12; ++i, k += 3) t.IndexUnits[i] = static_cast<uint8_t>(k);
    for (++k; i < kIndexCount; ++i, k += 4) t.IndexUnits[i] = static_cast<uint8_t>(k);
    for (int n = 0, j = 0; n < 128; ++n) {
        j += t.IndexUnits[j] < n + 1;
        t.UnitsIndex[n] = static_cast<uint8_t>(j);
    }
    return t;
}

constexpr TSizeTables kSizes = MakeSizeTables();
static_assert(kSizes.IndexUnits[kIndexCount - 1] == 128 && kSizes.IndexUnits[11] == 24);
static_assert(kSizes.UnitsIndex[127] == kIndexCount - 1 && kSizes.UnitsIndex[4] == 4);

constexpr uint32_t Bytes(uint32_t units) { return units * kUnitSize; }

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

} // namespace

void TPPMSubAllocator::Start(uint32_t size) {
    // One unit in front keeps offset 0 free; one behind keeps a block's neighbour test inside.
    const int64_t total = int64_t(size) + 2 * kUnitSize;
    FMemory = ABSMemPtr(static_cast<uint8_t*>(MemoryManager().GetMem(total)));
    FBase = FMemory.get();
    FHeapEnd = kUnitSize + size;
    std::memset(FBase, 0, kUnitSize);
    std::memset(FBase + FHeapEnd, 0, kUnitSize);
    FUnitPhase = FHeapEnd % kUnitSize;
    Restart();
}

void TPPMSubAllocator::Restart() {
    std::memset(FFreeList, 0, sizeof FFreeList);
    const uint32_t size = FHeapEnd - kUnitSize;
    FHiUnit = FHeapEnd;
    // The units take seven eighths, the text the rest.
    FLoUnit = UnitsStart = FHiUnit - Bytes(size / 8 / kUnitSize * 7);
    Text = kUnitSize;
    FGlueCount = 0;
}

void TPPMSubAllocator::InsertNode(uint32_t at, int index) {
    Store32(FBase + at, FFreeList[index]);
    FFreeList[index] = at;
}

uint32_t TPPMSubAllocator::RemoveNode(int index) {
    const uint32_t at = FFreeList[index];
    FFreeList[index] = Load32(FBase + at);
    return at;
}

// Keeps the first IndexUnits[newIndex] units of a free block of list oldIndex and frees the rest.
void TPPMSubAllocator::SplitBlock(uint32_t at, int oldIndex, int newIndex) {
    uint32_t rest = kSizes.IndexUnits[oldIndex] - kSizes.IndexUnits[newIndex];
    uint32_t p = at + Bytes(kSizes.IndexUnits[newIndex]);
    int i = kSizes.UnitsIndex[rest - 1];
    if (kSizes.IndexUnits[i] != rest) {
        // No list of exactly that size: the largest that fits, and a remainder of 1-3 units.
        --i;
        InsertNode(p, i);
        p += Bytes(kSizes.IndexUnits[i]);
        rest -= kSizes.IndexUnits[i];
    }
    InsertNode(p, kSizes.UnitsIndex[rest - 1]);
}

// Joins free blocks that lie side by side and sorts the results back into the lists. The free map
// marks where each free block starts, so a block's neighbour is known free without reading it.
void TPPMSubAllocator::GlueFreeBlocks() {
    if (!FFreeMap) FFreeMap = ABSAllocBuffer((FHeapEnd / kUnitSize + 64) / 8 + 8); // cleared; small runs never glue
    uint8_t* map = FFreeMap.get();
    const auto bit = [&](uint32_t at) { return at / kUnitSize; };
    const auto isSet = [&](uint32_t b) { return (map[b >> 3] >> (b & 7)) & 1; };
    const auto flip = [&](uint32_t b) { map[b >> 3] ^= static_cast<uint8_t>(1u << (b & 7)); };
    for (int i = 0; i < kIndexCount; ++i)
        while (FFreeList[i] != 0) {
            const uint32_t at = RemoveNode(i);
            Store32(FBase + at + 4, kSizes.IndexUnits[i]);
            flip(bit(at));
        }
    // Units lie only between UnitsStart and the end; walk their bits in address order, 64 at a time.
    const uint32_t firstWord = bit(UnitsStart) / 64, endWord = bit(FHeapEnd) / 64 + 1;
    for (uint32_t w = firstWord; w < endWord; ++w) {
        for (;;) {
            uint64_t word;
            std::memcpy(&word, map + w * 8, 8);
            if (word == 0) break;
            const uint32_t b = w * 64 + static_cast<uint32_t>(__builtin_ctzll(word));
            flip(b);
            uint32_t at = b * kUnitSize + FUnitPhase;
            uint32_t nu = Load32(FBase + at + 4);
            for (uint32_t next = at + Bytes(nu); next < FHeapEnd && isSet(bit(next)); next = at + Bytes(nu)) {
                flip(bit(next));
                nu += Load32(FBase + next + 4);
            }
            for (; nu > 128; nu -= 128, at += Bytes(128)) InsertNode(at, kIndexCount - 1);
            int i = kSizes.UnitsIndex[nu - 1];
            if (kSizes.IndexUnits[i] != nu) {
                const uint32_t k = nu - kSizes.IndexUnits[--i];
                InsertNode(at + Bytes(nu - k), static_cast<int>(k) - 1);
            }
            InsertNode(at, i);
        }
    }
}

uint32_t TPPMSubAllocator::AllocUnitsRare(int index) {
    if (FGlueCount == 0) {
        FGlueCount = 255;
        GlueFreeBlocks();
        if (FFreeList[index] != 0) return RemoveNode(index);
    }
    int i = index;
    do {
        if (++i == kIndexCount) {
            // No larger free block: take the units from the top of the text area while it has room.
            --FGlueCount;
            const uint32_t bytes = Bytes(kSizes.IndexUnits[index]);
            if (UnitsStart - Text <= bytes) return 0;
            UnitsStart -= bytes;
            return UnitsStart;
        }
    } while (FFreeList[i] == 0);
    const uint32_t at = RemoveNode(i);
    SplitBlock(at, i, index);
    return at;
}

uint32_t TPPMSubAllocator::AllocContext() {
    if (FHiUnit != FLoUnit) return FHiUnit -= kUnitSize;
    if (FFreeList[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
}

uint32_t TPPMSubAllocator::AllocUnits(uint32_t nu) {
    const int index = kSizes.UnitsIndex[nu - 1];
    if (FFreeList[index] != 0) return RemoveNode(index);
    const uint32_t bytes = Bytes(kSizes.IndexUnits[index]);
    if (FHiUnit - FLoUnit >= bytes) {
        const uint32_t at = FLoUnit;
        FLoUnit += bytes;
        return at;
    }
    return AllocUnitsRare(index);
}

uint32_t TPPMSubAllocator::ExpandUnits(uint32_t at, uint32_t oldNU) {
    const int i0 = kSizes.UnitsIndex[oldNU - 1], i1 = kSizes.UnitsIndex[oldNU];
    if (i0 == i1) return at;
    const uint32_t moved = AllocUnits(oldNU + 1);
    if (moved != 0) {
        std::memcpy(FBase + moved, FBase + at, Bytes(oldNU));
        InsertNode(at, i0);
    }
    return moved;
}

uint32_t TPPMSubAllocator::ShrinkUnits(uint32_t at, uint32_t oldNU, uint32_t newNU) {
    const int i0 = kSizes.UnitsIndex[oldNU - 1], i1 = kSizes.UnitsIndex[newNU - 1];
    if (i0 == i1) return at;
    if (FFreeList[i1] != 0) {
        const uint32_t moved = RemoveNode(i1);
        std::memcpy(FBase + moved, FBase + at, Bytes(newNU));
        InsertNode(at, i0);
        return moved;
    }
    SplitBlock(at, i0, i1);
    return at;
}

void TPPMSubAllocator::FreeUnits(uint32_t at, uint32_t nu) { InsertNode(at, kSizes.UnitsIndex[nu - 1]); }

} // namespace brimlow::ppm
