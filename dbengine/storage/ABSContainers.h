// Three small containers of the engine: a growable array of 32-bit integers, the block directory of a
// compressed BLOB stream and a bit array that counts its set bits.
//
// Growth rule of the two arrays: a growth first doubles the step (capped at MaxAllocBy) and then makes
// the capacity capacity + step, or the new size when that is larger; a shrink below the count cuts the
// capacity to the new size only when more than the shrink threshold would stay unused, and doubles that
// threshold (same cap). Size 0 releases the storage.
//
// Stream form of a TABSBitsArray (little-endian):
//   offset  size                 field
//   0       4                    bit count, Int32
//   4       4                    number of set bits, Int32
//   8       ceil(bit count / 8)  the bit bytes; bit n is bit (n mod 8), least significant first, of
//                                byte n div 8 (absent when the bit count is 0)
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Stream.h"

namespace brimlow {

class TABSIntegerArray {
public:
    // `size` zero items; the step and the shrink threshold start at defaultAllocBy.
    TABSIntegerArray(int32_t size, int32_t defaultAllocBy, int32_t maximumAllocBy);

    void SetSize(int32_t newSize);
    void Append(int32_t value);
    // Requires: 0 <= itemNo <= ItemCount.
    void Insert(int32_t itemNo, int32_t value);
    // Requires: 0 <= itemNo < ItemCount.
    void Delete(int32_t itemNo);
    void Assign(const TABSIntegerArray& v);
    bool IsValueExists(int32_t value) const { return IndexOf(value) >= 0; }
    int32_t IndexOf(int32_t value) const; // first index, -1 when absent
    // Moves one item to newItemNo (to newItemNo - 1 when moving toward the back); the items between
    // shift by one. Requires: both indexes in range.
    void MoveTo(int32_t itemNo, int32_t newItemNo);
    // Copies count items from startItem. Requires: the range lies within the items in use.
    void CopyTo(int32_t* buffer, int32_t startItem, int32_t count) const;

    // Items.size() is the capacity (AllocItemCount); items 0 .. ItemCount-1 are in use.
    std::vector<int32_t> Items;
    int32_t ItemCount = 0;
    int32_t AllocBy;
    int32_t deAllocBy;
    int32_t MaxAllocBy;
    int32_t AllocItemCount = 0;
};

// The 20-byte header in front of every block of a compressed BLOB (layout in ABSCompressedBLOBStream.h).
struct TABSCompressedStreamBlockHeader {
    int32_t CompressedSize = 0;
    int32_t UncompressedSize = 0;
    uint32_t Crc32 = 0;
    int64_t OffsetToNextHeader = 0;
};

// Block headers with a parallel array of ascending positions, one per block.
class TABSCompressedStreamBlockHeadersArray {
public:
    TABSCompressedStreamBlockHeadersArray() = default;

    void SetSize(int64_t newSize);
    void AppendItem(const TABSCompressedStreamBlockHeader& value, int64_t pos);
    // The index of the last block whose position is <= pos; 0 when there is none or pos lies before
    // the first block.
    int64_t FindPosition(int64_t pos) const;

    int64_t AllocBy = 10;
    int64_t DeAllocBy = 10;
    int64_t MaxAllocBy = 10000;
    int64_t AllocItemCount = 0;
    std::vector<TABSCompressedStreamBlockHeader> Items; // size() is the capacity
    std::vector<int64_t> Positions;                      // parallel to Items
    int64_t ItemCount = 0;
};

// Bits with the count of set bits kept current. The bits live in a window over the bit numbers,
// logical bytes [FBase, FBase + FCapacityBytes): every bit outside it is clear. The window begins at the
// word of the first bit set since the bits were last all clear (at 0 when it reaches that far) and
// widens (by half again, so that a scan copies O(n) bytes) when a bit outside it is set: a bitmap of a
// large table with a few set records near each other holds a few words, and growing the size allocates
// and clears nothing. Windows of up to kInlineBytes live in the object; larger ones are blocks of the
// engine memory manager.
class TABSBitsArray {
public:
    TABSBitsArray() = default;
    ~TABSBitsArray();
    TABSBitsArray(const TABSBitsArray&) = delete;
    TABSBitsArray& operator=(const TABSBitsArray&) = delete;

    int32_t Size() const { return FBitCount; }
    // Resizes; new bits are clear. Shrinking recounts the set bits that remain.
    void SetSize(int32_t newBitCount);
    // No bits, as SetSize(0), but the block stays for the bits that follow: a bitmap emptied to be
    // filled again grows back without allocating, and without clearing more bytes than it had set.
    void Empty();
    int32_t NonZeroBitCount() const { return FNonZeroBitCount; }

    // bitNo >= Size() raises 10394 (GetBit) or 10395 (SetBit) "Invalid bit no = %d, number of bits = %d".
    // Requires: bitNo >= 0.
    bool GetBit(int32_t bitNo) const;
    void SetBit(int32_t bitNo, bool value);
    // Every bit set (the whole last byte too).
    void SetAllBits();
    // The lowest bit equal to `value`; false when there is none.
    bool FindBit(bool value, int32_t& bitNo) const;
    // The next set bit from curBitNo + 1 (forward) or curBitNo - 1 (backward), or from the first or
    // last bit when restart; false when the scan leaves the bits.
    bool Find(bool restart, bool goForward, int32_t curBitNo, int32_t& foundBitNo) const;
    // The bit whose 0-based rank among the set bits is bitPosition; raises 10428 when
    // bitPosition >= NonZeroBitCount().
    int32_t GetBitNoByBitPosition(int32_t bitPosition) const;
    // The number of set bits among 0 .. bitNo, minus 1; raises 10429 when bitNo >= Size().
    int32_t GetBitPositionByBitNo(int32_t bitNo) const;

    // The stream form above. Raises 10398/10427/10400 (writing), 10401/10426/10402 (reading; also for
    // a negative or impossible count or missing bit bytes).
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

private:
    static constexpr int32_t kInlineBytes = 16;
    int32_t ByteCount() const { return FBitCount / 8 + (FBitCount % 8 != 0); } // no overflow at INT32_MAX bits
    // The 64 bits of word `wordNo` (bit numbers wordNo * 64 ..); requires the word inside the window.
    uint64_t WindowWord(int64_t wordNo) const;
    // The words that may hold set bits: [from, to), empty when every bit is clear.
    void LiveWords(int64_t& from, int64_t& to) const;
    int32_t CountBits(int64_t fromBit, int64_t toBit) const; // set bits among fromBit .. toBit-1
    // Makes the window hold logical byte byteNo, which is to get a set bit.
    void WidenTo(int32_t byteNo);
    // Moves the bits to a window of [from, to) (multiples of 8 that hold every dirty byte).
    void SetWindow(int64_t from, int64_t to);
    void ReleaseBlock();

    uint8_t* FBits = FInline;
    alignas(8) uint8_t FInline[kInlineBytes] = {};
    int32_t FBitCount = 0;
    int32_t FNonZeroBitCount = 0;
    int32_t FBase = 0;                    // the logical byte at FBits[0]; a multiple of 8
    int32_t FCapacityBytes = kInlineBytes; // bytes at FBits; a multiple of 8
    // Logical bytes. Every byte of the window outside [FDirtyFrom, FDirtyTo) is zero (bytes inside may
    // be too); the range lies inside the window and below ByteCount(). So bytes past ByteCount() are
    // zero; only the high bits of the last byte past Size() may hold values (left by SetAllBits or a
    // shrink), which the reads mask.
    int32_t FDirtyFrom = 0;
    int32_t FDirtyTo = 0;
    void MarkDirty(int32_t from, int32_t to) {
        if (from >= to) return;
        if (FDirtyFrom >= FDirtyTo) {
            FDirtyFrom = from;
            FDirtyTo = to;
            return;
        }
        if (from < FDirtyFrom) FDirtyFrom = from;
        if (to > FDirtyTo) FDirtyTo = to;
    }
    // Zeroes the logical bytes [from, to) of the window that may not be zero.
    void ClearBytes(int32_t from, int32_t to);
};

} // namespace brimlow
