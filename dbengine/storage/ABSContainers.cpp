/*
 * Implements three growable arrays: integers, block headers of a compressed stream with their
 * positions, and bits. The first two share one growth rule and keep spare slots behind ItemCount,
 * so their code goes by ItemCount and not by the vector's size. The bit array stores a single
 * window of its bytes, in a buffer inside the object or in a block of the memory manager, and
 * bytes outside the window count as clear. Within the window a dirty range bounds the bytes that
 * may be non-zero, and searches and counts visit just its words. FNonZeroBitCount has to follow
 * each change of a bit, because ranks and shortcuts rely on it.
 */
#include "dbengine/storage/ABSContainers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSStream.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

// One growth or shrink decision of the engine's arrays: the new capacity, or -1 to keep it.
template <typename T>
T NewCapacity(T newSize, T itemCount, T capacity, T& allocBy, T& deAllocBy, T maxAllocBy) {
    // Size 0 gives all memory back, whatever the steps are.
    if (newSize == 0) return 0;
    if (newSize > capacity) {
        // The step doubles before it is used, up to maxAllocBy; comparing with half the maximum
        // first keeps 2 * allocBy from overflowing. With capacity 10, step 10 and a large maximum,
        // size 11 makes the step 20 and the capacity 30. A size beyond capacity plus step is taken
        // exactly.
        allocBy = std::min<T>(allocBy > maxAllocBy / 2 ? maxAllocBy : 2 * allocBy, maxAllocBy);
        return capacity + allocBy > newSize ? capacity + allocBy : newSize;
    }
    // Shrinks only when items are really dropped and the slack exceeds the step, which then
    // doubles so that later shrinks come less often. Capacity 100 with step 10, going from 95
    // items to 80, has a slack of 20: the capacity becomes 80 and the step 20.
    if (newSize < itemCount && capacity - newSize > deAllocBy) {
        deAllocBy = std::min<T>(deAllocBy > maxAllocBy / 2 ? maxAllocBy : 2 * deAllocBy, maxAllocBy);
        return newSize;
    }
    return -1;
}

template <typename V>
void SetLength(V& v, size_t length) {
    v.resize(length);
    // resize alone does not return memory. A length of 40 in a vector with room for 100 is below
    // half and asks for the release; 60 keeps the room.
    if (length < v.capacity() / 2 || length == 0) v.shrink_to_fit();
}

} // namespace

// --- TABSIntegerArray ---

TABSIntegerArray::TABSIntegerArray(int32_t size, int32_t defaultAllocBy, int32_t maximumAllocBy)
    : AllocBy(defaultAllocBy), deAllocBy(defaultAllocBy), MaxAllocBy(maximumAllocBy) {
    SetSize(size);
}

void TABSIntegerArray::SetSize(int32_t newSize) {
    const int32_t capacity = NewCapacity<int32_t>(newSize, ItemCount, AllocItemCount, AllocBy, deAllocBy, MaxAllocBy);
    if (capacity >= 0) {
        SetLength(Items, static_cast<size_t>(capacity));
        AllocItemCount = capacity;
    }
    // Slots gained within the capacity are not cleared: after a Delete they still hold old values,
    // so a caller that enlarges the array has to fill them.
    ItemCount = newSize;
}

void TABSIntegerArray::Append(int32_t value) {
    SetSize(ItemCount + 1);
    Items[ItemCount - 1] = value;
}

void TABSIntegerArray::Insert(int32_t itemNo, int32_t value) {
    const int32_t oldCount = ItemCount;
    SetSize(ItemCount + 1);
    // Inserting 9 at 1 into 1, 2, 3 gives 1, 9, 2, 3. An itemNo at or past the old end appends
    // instead of leaving a gap. The copy runs backwards because source and target overlap.
    if (oldCount > 0 && itemNo < ItemCount - 1) {
        std::copy_backward(Items.begin() + itemNo, Items.begin() + oldCount, Items.begin() + oldCount + 1);
        Items[itemNo] = value;
    } else {
        Items[ItemCount - 1] = value;
    }
}

void TABSIntegerArray::Delete(int32_t itemNo) {
    std::copy(Items.begin() + itemNo + 1, Items.begin() + ItemCount, Items.begin() + itemNo);
    // Lowered before SetSize, so that the new size equals ItemCount there and the shrink rule does
    // not apply; a run of deletes then causes no reallocation until the array is empty.
    --ItemCount;
    SetSize(ItemCount); // keeps the capacity; releases it at 0
}

void TABSIntegerArray::Assign(const TABSIntegerArray& v) {
    // Values are copied, but the growth steps and the spare room remain this array's own.
    SetSize(v.ItemCount);
    std::copy(v.Items.begin(), v.Items.begin() + v.ItemCount, Items.begin());
}

int32_t TABSIntegerArray::IndexOf(int32_t value) const {
    // Ends at ItemCount, since the spare slots behind it may hold old values that must not be
    // found.
    const auto end = Items.begin() + ItemCount;
    const auto it = std::find(Items.begin(), end, value);
    return it == end ? -1 : static_cast<int32_t>(it - Items.begin());
}

void TABSIntegerArray::MoveTo(int32_t itemNo, int32_t newItemNo) {
    if (itemNo == newItemNo) return;
    if (itemNo - newItemNo == 1 || newItemNo - itemNo == 1) {
        std::swap(Items[itemNo], Items[newItemNo]);
    } else if (newItemNo < itemNo) {
        // The item goes to newItemNo and those between move up by one: moving 3 to 0 in a, b, c, d
        // gives d, a, b, c.
        std::rotate(Items.begin() + newItemNo, Items.begin() + itemNo, Items.begin() + itemNo + 1);
    } else {
        std::rotate(Items.begin() + itemNo, Items.begin() + itemNo + 1, Items.begin() + newItemNo);
    }
}

void TABSIntegerArray::CopyTo(int32_t* buffer, int32_t startItem, int32_t count) const {
    // Requires startItem + count to stay within ItemCount and the buffer to hold count values; the
    // count is not cut to fit.
    if (ItemCount > 0 && count > 0) std::copy_n(Items.begin() + startItem, count, buffer);
}

// --- TABSCompressedStreamBlockHeadersArray ---

void TABSCompressedStreamBlockHeadersArray::SetSize(int64_t newSize) {
    const int64_t capacity = NewCapacity<int64_t>(newSize, ItemCount, AllocItemCount, AllocBy, DeAllocBy, MaxAllocBy);
    if (capacity >= 0) {
        SetLength(Items, static_cast<size_t>(capacity));
        // Positions is resized together with Items, because one index addresses a header and its
        // position.
        SetLength(Positions, static_cast<size_t>(capacity));
        AllocItemCount = capacity;
    }
    ItemCount = newSize;
}

void TABSCompressedStreamBlockHeadersArray::AppendItem(const TABSCompressedStreamBlockHeader& value, int64_t pos) {
    SetSize(ItemCount + 1);
    // Positions have to be appended in ascending order, as FindPosition searches them by halving.
    Items[ItemCount - 1] = value;
    Positions[ItemCount - 1] = pos;
}

int64_t TABSCompressedStreamBlockHeadersArray::FindPosition(int64_t pos) const {
    const auto end = Positions.begin() + ItemCount;
    const auto it = std::upper_bound(Positions.begin(), end, pos); // first block beyond pos
    // Gives the last block that starts at or before pos. With positions 0, 100 and 250, pos 120
    // and pos 100 both give 1, and pos 900 gives 2. A pos before the first block gives 0, and so
    // does an empty array, so the caller must know that there are blocks.
    return it == Positions.begin() ? 0 : (it - Positions.begin()) - 1;
}

// --- TABSBitsArray ---

namespace {

uint8_t LowBits(int32_t count) { // the lowest `count` bits of a byte, 0 <= count <= 8
    return static_cast<uint8_t>((1u << count) - 1);
}

int64_t RoundUpToWord(int64_t byteNo) { return (byteNo + 7) & ~int64_t(7); }

// The logical bytes of the largest array (INT32_MAX bits), rounded up to a word.
constexpr int64_t kMaxWindowEnd = (int64_t(INT32_MAX) / 8 + 1 + 7) & ~int64_t(7);

[[noreturn]] void RaiseBitNo(int32_t code, int32_t bitNo, int32_t bitCount) {
    RaiseABSError(code, "Invalid bit no = %d, number of bits = %d", bitNo, bitCount);
}

} // namespace

TABSBitsArray::~TABSBitsArray() {
    try {
        ReleaseBlock();
    } catch (...) {
        // A damaged guard word; the manager has released the block.
    }
}

void TABSBitsArray::ReleaseBlock() {
    // The object is put back to its empty inline state before the block is freed, so it stays
    // usable if the memory manager raises. The bit counts are left to the caller.
    uint8_t* block = FBits;
    FBits = FInline;
    FBase = 0;
    FCapacityBytes = kInlineBytes;
    std::memset(FInline, 0, sizeof FInline);
    FDirtyFrom = FDirtyTo = 0;
    if (block != FInline) MemoryManager().FreeAndNillMem(block);
}

uint64_t TABSBitsArray::WindowWord(int64_t wordNo) const {
    // Requires the word to lie in the window. Read as little-endian, bit n of the array is bit n %
    // 64 of word n / 64 on any platform.
    return LoadLE<uint64_t>(FBits + (wordNo * 8 - FBase));
}

void TABSBitsArray::LiveWords(int64_t& from, int64_t& to) const {
    if (FDirtyFrom >= FDirtyTo) {
        from = to = 0;
        return;
    }
    // Turns the dirty bytes into a half-open range of words: bytes 10 up to but not including 17
    // give from 1 and to 3, that is words 1 and 2.
    from = FDirtyFrom / 8;
    to = (int64_t(FDirtyTo) + 7) / 8; // inside the window: it ends on a word
}

int32_t TABSBitsArray::CountBits(int64_t fromBit, int64_t toBit) const {
    int64_t lw = 0, hw = 0;
    LiveWords(lw, hw);
    // Counts the half-open range fromBit..toBit, cut to the live words, as all others are clear.
    // Bits past the array's size are not left out here, so toBit must not exceed FBitCount.
    fromBit = std::max(fromBit, lw * 64);
    toBit = std::min(toBit, hw * 64);
    if (fromBit >= toBit) return 0;
    const int64_t first = fromBit / 64, last = (toBit - 1) / 64;
    int32_t result = 0;
    for (int64_t w = first; w <= last; ++w) {
        uint64_t x = WindowWord(w);
        // The masks trim the two end words. For bits 70 up to 130, word 1 loses its lowest 6 bits
        // and word 2 keeps its lowest 2, bits 128 and 129; when both ends fall in one word, both
        // masks apply.
        if (w == first) x &= ~uint64_t(0) << (fromBit % 64);
        if (w == last) x &= ~uint64_t(0) >> (63 - (toBit - 1) % 64);
        result += std::popcount(x);
    }
    return result;
}

void TABSBitsArray::ClearBytes(int32_t from, int32_t to) {
    from = std::max(from, FDirtyFrom);
    to = std::min(to, FDirtyTo);
    if (from >= to) return;
    std::memset(FBits + (from - FBase), 0, static_cast<size_t>(to - from));
    // The range shrinks only when an end of it was cleared; a hole in the middle leaves it as it
    // is, since it is just an outer bound. FNonZeroBitCount is not touched, so the caller corrects
    // it.
    if (from == FDirtyFrom) FDirtyFrom = to;
    else if (to == FDirtyTo) FDirtyTo = from;
    if (FDirtyFrom >= FDirtyTo) FDirtyFrom = FDirtyTo = 0;
}

void TABSBitsArray::SetWindow(int64_t from, int64_t to) {
    const int64_t capacity = to - from;
    uint8_t* const old = FBits;
    uint8_t* block = FInline;
    alignas(8) uint8_t inlineBytes[kInlineBytes];
    // Moves the contents to a window over bytes from..to. Requires both to be multiples of 8 and
    // the dirty range, unless empty, to lie inside. Members change only after the new block is
    // allocated and filled, so an allocation that raises leaves the array as it was.
    const uint8_t* source = old + (FDirtyFrom - FBase);
    if (capacity > kInlineBytes) {
        block = static_cast<uint8_t*>(MemoryManager().GetMem(capacity));
    } else if (old == FInline) { // within the object: the bytes move through a copy
        std::memcpy(inlineBytes, FInline, sizeof inlineBytes);
        source = inlineBytes + (FDirtyFrom - FBase);
    }
    // The inline buffer is used at its full size even when less was asked for, so the window may
    // reach past to.
    const int64_t blockBytes = std::max<int64_t>(capacity, block == FInline ? kInlineBytes : 0);
    const int64_t dirty = FDirtyTo - FDirtyFrom;
    if (dirty > 0) {
        const int64_t at = FDirtyFrom - from;
        // Just the dirty bytes are copied, and the rest of the block is zeroed on both sides,
        // because a new block holds arbitrary values and bytes outside the dirty range must read
        // as clear.
        std::memset(block, 0, static_cast<size_t>(at));
        std::memcpy(block + at, source, static_cast<size_t>(dirty));
        std::memset(block + at + dirty, 0, static_cast<size_t>(blockBytes - at - dirty));
    } else {
        std::memset(block, 0, static_cast<size_t>(blockBytes));
    }
    FBits = block;
    FBase = static_cast<int32_t>(from);
    FCapacityBytes = static_cast<int32_t>(blockBytes);
    if (old != FInline && old != block) {
        uint8_t* p = old;
        MemoryManager().FreeAndNillMem(p);
    }
}

void TABSBitsArray::WidenTo(int32_t byteNo) {
    const int32_t word = byteNo & ~7;
    if (FNonZeroBitCount == 0) {
        // Every bit is clear; only the high bits of a last byte past the size may hold values. The
        // block is kept and placed over the new bit: from 0 when it reaches that far.
        const int32_t last = ByteCount() - 1;
        if (last >= FBase && last < FBase + FCapacityBytes) FBits[last - FBase] = 0;
        FDirtyFrom = FDirtyTo = 0;
        // With a capacity of 64 bytes, byte 40 is reached from 0, but byte 100 puts the base at
        // 96, the start of its word.
        FBase = word + 8 <= FCapacityBytes ? 0 : word;
        return;
    }
    // Half again, so that a scan setting its bits in order (either way) copies O(n) bytes.
    const int64_t step = (int64_t(FCapacityBytes) / 2 + 64) & ~int64_t(7);
    int64_t from = FBase, to = int64_t(FBase) + FCapacityBytes;
    if (word < from) from = std::max<int64_t>(0, word - step);
    else to = std::min(std::max<int64_t>(word + 8, to + step), kMaxWindowEnd);
    SetWindow(from, to);
}

void TABSBitsArray::SetSize(int32_t newBitCount) {
    if (newBitCount <= 0) {
        FBitCount = FNonZeroBitCount = 0;
        ReleaseBlock();
        return;
    }
    if (newBitCount >= FBitCount) {
        // Bits past the old end inside its last byte may still hold values (left by a shrink or by
        // SetAllBits): clear them so that the new bits start clear and the count stays true. The bytes
        // past it are clear already.
        const int32_t last = ByteCount() - 1;
        // After a shrink from 20 bits to 13, byte 1 may still hold bits 13 to 15; growing keeps
        // its lowest 5 bits. Growing allocates nothing, since bytes outside the window already
        // read as clear.
        if (FBitCount % 8 != 0 && last >= FBase && last < FBase + FCapacityBytes)
            FBits[last - FBase] &= LowBits(FBitCount % 8);
        FBitCount = newBitCount;
        return;
    }
    // The dropped bits must be counted while they are still there, so this comes before ClearBytes
    // and before FBitCount changes.
    FNonZeroBitCount -= CountBits(newBitCount, FBitCount);
    // Divided first and then rounded up, because newBitCount + 7 could overflow near the largest
    // size.
    const int32_t bytes = newBitCount / 8 + (newBitCount % 8 ? 1 : 0);
    ClearBytes(bytes, ByteCount()); // the high bits of the new last byte keep their values
    FBitCount = newBitCount;
    // Give memory back on a big shrink.
    if (FBits != FInline) {
        if (FDirtyFrom >= FDirtyTo) {
            SetWindow(0, kInlineBytes);
        } else {
            const int64_t from = FDirtyFrom & ~7, to = RoundUpToWord(FDirtyTo);
            // The block is replaced only when the live bytes fill less than a quarter of it, so
            // that small shrinks do not copy each time.
            if (to - from < FCapacityBytes / 4) SetWindow(from, to);
        }
    }
}

void TABSBitsArray::Empty() {
    // Keeps the window and its block for reuse, where SetSize(0) gives the block back.
    ClearBytes(FDirtyFrom, FDirtyTo);
    FBitCount = FNonZeroBitCount = 0;
}

bool TABSBitsArray::GetBit(int32_t bitNo) const {
    if (bitNo >= FBitCount) RaiseBitNo(10394, bitNo, FBitCount);
    // Requires bitNo >= 0. As an unsigned number, a byte before the window becomes very large, so
    // one comparison covers both sides: byte 12 with base 16 gives 4294967292, which is outside,
    // and the bit reads as clear.
    const uint32_t at = static_cast<uint32_t>(bitNo / 8 - FBase);
    return at < static_cast<uint32_t>(FCapacityBytes) && ((FBits[at] >> (bitNo % 8)) & 1);
}

void TABSBitsArray::SetBit(int32_t bitNo, bool value) {
    if (bitNo >= FBitCount) RaiseBitNo(10395, bitNo, FBitCount);
    const int32_t byteNo = bitNo / 8;
    if (static_cast<uint32_t>(byteNo - FBase) >= static_cast<uint32_t>(FCapacityBytes)) {
        if (!value) return; // outside the window every bit is clear
        WidenTo(byteNo);
    }
    // Taken after WidenTo, which may change both FBits and FBase.
    uint8_t& b = FBits[byteNo - FBase];
    const uint8_t mask = static_cast<uint8_t>(1u << (bitNo % 8));
    // A bit that already has the value must not touch the count. Clearing a bit below leaves the
    // dirty range alone, so the range may come to cover zero bytes.
    if (((b & mask) != 0) == value) return;
    if (value) {
        b |= mask;
        MarkDirty(byteNo, byteNo + 1);
        ++FNonZeroBitCount;
    } else {
        b &= static_cast<uint8_t>(~mask);
        --FNonZeroBitCount;
    }
}

void TABSBitsArray::SetAllBits() {
    const int32_t bytes = ByteCount();
    if (bytes == 0) return;
    if (FBase != 0 || FCapacityBytes < bytes) SetWindow(0, RoundUpToWord(bytes));
    // Whole bytes are filled, so 10 bits set 16. The count is still FBitCount, and code that reads
    // words must leave out the bits past the size.
    std::memset(FBits, 0xFF, static_cast<size_t>(bytes));
    MarkDirty(0, bytes);
    FNonZeroBitCount = FBitCount;
}

bool TABSBitsArray::FindBit(bool value, int32_t& bitNo) const {
    if (value) return Find(true, true, 0, bitNo);
    if (FBitCount == 0) return false;
    int64_t lw = 0, hw = 0;
    LiveWords(lw, hw);
    int64_t n = 0; // bits before the live words are clear
    // When the live words start later than word 0, bit 0 is clear and n stays 0. Otherwise the
    // first word with a clear bit decides.
    if (lw == 0 && hw > 0) {
        n = hw * 64; // the bits after the live words are clear too
        for (int64_t w = 0; w < hw; ++w) {
            const uint64_t x = ~WindowWord(w);
            if (x == 0) continue;
            n = w * 64 + std::countr_zero(x);
            break;
        }
    }
    // With 10 bits all set, the first clear bit may turn up at 16, past the size, which means
    // there is none; bitNo is then left unchanged.
    if (n >= FBitCount) return false;
    bitNo = static_cast<int32_t>(n);
    return true;
}

bool TABSBitsArray::Find(bool restart, bool goForward, int32_t curBitNo, int32_t& foundBitNo) const {
    // The search starts next to curBitNo and does not return curBitNo itself; with restart it
    // starts at an end and ignores curBitNo.
    int64_t n = restart ? (goForward ? 0 : int64_t(FBitCount) - 1) : (goForward ? int64_t(curBitNo) + 1 : int64_t(curBitNo) - 1);
    if (n < 0 || n >= FBitCount) return false;
    int64_t lw = 0, hw = 0;
    LiveWords(lw, hw);
    if (goForward) {
        n = std::max(n, lw * 64);
        for (int64_t w = n / 64; w < hw; ++w) {
            uint64_t x = WindowWord(w);
            if (w == n / 64) x &= ~uint64_t(0) << (n % 64);
            if (x == 0) continue;
            const int64_t found = w * 64 + std::countr_zero(x);
            if (found >= FBitCount) return false; // a high bit of the last byte, past the size
            foundBitNo = static_cast<int32_t>(found);
            return true;
        }
        return false;
    }
    n = std::min(n, hw * 64 - 1);
    // Without live words n is -1, and -1 / 64 is 0, so w >= lw alone would let the loop read a
    // word; hence the test of n. Bits past the size need no check in this direction, since n
    // starts below FBitCount.
    for (int64_t w = n / 64; w >= lw && n >= 0; --w) {
        uint64_t x = WindowWord(w);
        if (w == n / 64) x &= ~uint64_t(0) >> (63 - n % 64);
        if (x == 0) continue;
        foundBitNo = static_cast<int32_t>(w * 64 + 63 - std::countl_zero(x));
        return true;
    }
    return false;
}

int32_t TABSBitsArray::GetBitNoByBitPosition(int32_t bitPosition) const {
    if (bitPosition >= FNonZeroBitCount) RaiseBitNo(10428, bitPosition, FNonZeroBitCount);
    // With all bits set, rank and bit number are the same.
    if (FBitCount == FNonZeroBitCount) return bitPosition;
    int64_t lw = 0, hw = 0;
    LiveWords(lw, hw);
    int32_t counted = 0;
    for (int64_t w = lw; w < hw; ++w) {
        uint64_t x = WindowWord(w);
        const int64_t valid = int64_t(FBitCount) - w * 64; // bits of this word below the size
        if (valid < 64) x &= valid <= 0 ? 0 : ~uint64_t(0) >> (64 - valid);
        const int c = std::popcount(x);
        if (counted + c <= bitPosition) {
            counted += c;
            continue;
        }
        // With bits 3, 5 and 9 set, position 2 drops 3 and then 5, and the lowest bit left is 9.
        // Words that end before the position were skipped whole by their count.
        for (; counted < bitPosition; ++counted) x &= x - 1; // drop the lower set bits
        return static_cast<int32_t>(w * 64 + std::countr_zero(x));
    }
    RaiseBitNo(10428, bitPosition, FNonZeroBitCount); // not reached while the count is true
}

int32_t TABSBitsArray::GetBitPositionByBitNo(int32_t bitNo) const {
    if (bitNo >= FBitCount) RaiseBitNo(10429, bitNo, FBitCount);
    if (FBitCount == FNonZeroBitCount) return bitNo;
    // The inverse of GetBitNoByBitPosition for a set bit: with 3, 5 and 9 set, bit 5 gives 1. A
    // clear bit gives the position of the nearest set bit below it, so 7 also gives 1, and 2 gives
    // -1.
    return CountBits(0, int64_t(bitNo) + 1) - 1;
}

void TABSBitsArray::SaveToStream(TStream& stream) const {
    uint8_t head[8];
    StoreLE<int32_t>(head, FBitCount);
    StoreLE<int32_t>(head + 4, FNonZeroBitCount);
    ABSSaveDataToStream(head, 4, stream, 10398);
    ABSSaveDataToStream(head + 4, 4, stream, 10427);
    // The bytes: clear ones outside the window.
    static const uint8_t zeros[4096] = {};
    const auto saveZeros = [&](int64_t count) {
        for (; count > 0; count -= int64_t(sizeof zeros))
            ABSSaveDataToStream(zeros, std::min<int64_t>(count, sizeof zeros), stream, 10400);
    };
    const int64_t bytes = ByteCount();
    // Both ends are cut to the array's bytes. With base 16, a capacity of 64 and 100 bytes in all,
    // 16 zeros, the 64 window bytes and 20 zeros are written. A window wholly past the end makes
    // from equal to bytes, and zeros fill the whole length.
    const int64_t from = std::min<int64_t>(FBase, bytes);
    const int64_t to = std::min<int64_t>(int64_t(FBase) + FCapacityBytes, bytes);
    saveZeros(from);
    if (to > from) ABSSaveDataToStream(FBits, to - from, stream, 10400);
    saveZeros(bytes - std::max(from, to));
}

void TABSBitsArray::LoadFromStream(TStream& stream) {
    uint8_t head[8];
    ABSLoadDataFromStream(head, 4, stream, 10401);
    ABSLoadDataFromStream(head + 4, 4, stream, 10426);
    const int32_t bitCount = LoadLE<int32_t>(head);
    if (bitCount < 0) RaiseABSError(10401, "Invalid number of bits = %d", bitCount);
    const int64_t bytes = bitCount / 8 + (bitCount % 8 ? 1 : 0);
    const int64_t position = stream.Position();
    const int64_t available = stream.Size() - position;
    // Checked before the old contents are dropped and before memory is taken, so a count larger
    // than the remaining stream raises with the array unchanged.
    if (available < bytes) RaiseABSReadError(10402, position, stream.Size(), bytes, std::max<int64_t>(available, 0));
    // Releasing first puts the base back to 0 with nothing dirty, so the window set below starts
    // at byte 0 and has no old bytes to copy.
    SetSize(0);
    SetSize(bitCount);
    if (bitCount > 0) {
        if (FCapacityBytes < bytes) SetWindow(0, RoundUpToWord(bytes));
        // Needed for the count at the end: CountBits looks only inside the dirty range, and bytes
        // read without this mark would count as clear.
        MarkDirty(0, static_cast<int32_t>(bytes));
        try {
            ABSLoadDataFromStream(FBits, bytes, stream, 10402);
        } catch (...) {
            SetSize(0); // no bits rather than bits the count does not know of
            throw;
        }
    }
    // The stored count is taken only when it matches the bits; the bits are what the ranks are made of.
    FNonZeroBitCount = CountBits(0, bitCount);
}

} // namespace brimlow
