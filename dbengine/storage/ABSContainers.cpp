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
    if (newSize == 0) return 0;
    if (newSize > capacity) {
        allocBy = std::min<T>(allocBy > maxAllocBy / 2 ? maxAllocBy : 2 * allocBy, maxAllocBy);
        return capacity + allocBy > newSize ? capacity + allocBy : newSize;
    }
    if (newSize < itemCount && capacity - newSize > deAllocBy) {
        deAllocBy = std::min<T>(deAllocBy > maxAllocBy / 2 ? maxAllocBy : 2 * deAllocBy, maxAllocBy);
        return newSize;
    }
    return -1;
}

template <typename V>
void SetLength(V& v, size_t length) {
    v.resize(length);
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
    ItemCount = newSize;
}

void TABSIntegerArray::Append(int32_t value) {
    SetSize(ItemCount + 1);
    Items[ItemCount - 1] = value;
}

void TABSIntegerArray::Insert(int32_t itemNo, int32_t value) {
    const int32_t oldCount = ItemCount;
    SetSize(ItemCount + 1);
    if (oldCount > 0 && itemNo < ItemCount - 1) {
        std::copy_backward(Items.begin() + itemNo, Items.begin() + oldCount, Items.begin() + oldCount + 1);
        Items[itemNo] = value;
    } else {
        Items[ItemCount - 1] = value;
    }
}

void TABSIntegerArray::Delete(int32_t itemNo) {
    std::copy(Items.begin() + itemNo + 1, Items.begin() + ItemCount, Items.begin() + itemNo);
    --ItemCount;
    SetSize(ItemCount); // keeps the capacity; releases it at 0
}

void TABSIntegerArray::Assign(const TABSIntegerArray& v) {
    SetSize(v.ItemCount);
    std::copy(v.Items.begin(), v.Items.begin() + v.ItemCount, Items.begin());
}

int32_t TABSIntegerArray::IndexOf(int32_t value) const {
    const auto end = Items.begin() + ItemCount;
    const auto it = std::find(Items.begin(), end, value);
    return it == end ? -1 : static_cast<int32_t>(it - Items.begin());
}

void TABSIntegerArray::MoveTo(int32_t itemNo, int32_t newItemNo) {
    if (itemNo == newItemNo) return;
    if (itemNo - newItemNo == 1 || newItemNo - itemNo == 1) {
        std::swap(Items[itemNo], Items[newItemNo]);
    } else if (newItemNo < itemNo) {
        std::rotate(Items.begin() + newItemNo, Items.begin() + itemNo, Items.begin() + itemNo + 1);
    } else {
        std::rotate(Items.begin() + itemNo, Items.begin() + itemNo + 1, Items.begin() + newItemNo);
    }
}

void TABSIntegerArray::CopyTo(int32_t* buffer, int32_t startItem, int32_t count) const {
    if (ItemCount > 0 && count > 0) std::copy_n(Items.begin() + startItem, count, buffer);
}

// --- TABSCompressedStreamBlockHeadersArray ---

void TABSCompressedStreamBlockHeadersArray::SetSize(int64_t newSize) {
    const int64_t capacity = NewCapacity<int64_t>(newSize, ItemCount, AllocItemCount, AllocBy, DeAllocBy, MaxAllocBy);
    if (capacity >= 0) {
        SetLength(Items, static_cast<size_t>(capacity));
        SetLength(Positions, static_cast<size_t>(capacity));
        AllocItemCount = capacity;
    }
    ItemCount = newSize;
}

void TABSCompressedStreamBlockHeadersArray::AppendItem(const TABSCompressedStreamBlockHeader& value, int64_t pos) {
    SetSize(ItemCount + 1);
    Items[ItemCount - 1] = value;
    Positions[ItemCount - 1] = pos;
}

int64_t TABSCompressedStreamBlockHeadersArray::FindPosition(int64_t pos) const {
    const auto end = Positions.begin() + ItemCount;
    const auto it = std::upper_bound(Positions.begin(), end, pos); // first block beyond pos
    return it == Positions.begin() ? 0 : (it - Positions.begin()) - 1;
}

// --- TABSBitsArray ---

namespace {

// Set bits of n bytes, eight at a time.
int32_t PopCount(const uint8_t* p, int32_t n) {
    int32_t result = 0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        result += std::popcount(w);
    }
    for (; i < n; ++i) result += std::popcount(p[i]);
    return result;
}

uint8_t LowBits(int32_t count) { // the lowest `count` bits of a byte, 0 <= count <= 8
    return static_cast<uint8_t>((1u << count) - 1);
}

[[noreturn]] void RaiseBitNo(int32_t code, int32_t bitNo, int32_t bitCount) {
    RaiseABSError(code, "Invalid bit no = %d, number of bits = %d", bitNo, bitCount);
}

} // namespace

TABSBitsArray::~TABSBitsArray() {
    try {
        MemoryManager().FreeAndNillMem(FBits);
    } catch (...) {
        // A damaged guard word; the manager has released the block.
    }
}

int32_t TABSBitsArray::CountBits(int32_t bitCount) const {
    if (bitCount <= 0) return 0;
    const int32_t whole = bitCount / 8;
    int32_t result = PopCount(FBits, whole);
    if (bitCount % 8) result += std::popcount(static_cast<uint8_t>(FBits[whole] & LowBits(bitCount % 8)));
    return result;
}

void TABSBitsArray::ClearBytes(int32_t from, int32_t to) {
    from = std::max(from, FDirtyFrom);
    to = std::min(to, FDirtyTo);
    if (from >= to) return;
    std::memset(FBits + from, 0, static_cast<size_t>(to - from));
    if (from == FDirtyFrom) FDirtyFrom = to;
    else if (to == FDirtyTo) FDirtyTo = from;
    if (FDirtyFrom >= FDirtyTo) FDirtyFrom = FDirtyTo = 0;
}

void TABSBitsArray::SetSize(int32_t newBitCount) {
    if (newBitCount <= 0) {
        MemoryManager().FreeAndNillMem(FBits);
        FBitCount = FNonZeroBitCount = 0;
        FCapacityBytes = 0;
        FDirtyFrom = FDirtyTo = 0;
        return;
    }
    const int32_t oldBytes = ByteCount();
    const int32_t bytes = newBitCount / 8 + (newBitCount % 8 ? 1 : 0);
    // A scan that sets its bits in ascending order grows the array a bit at a time: within the block
    // only the bytes it enters are cleared (as below).
    if (FBits != nullptr && newBitCount >= FBitCount && bytes <= FCapacityBytes) {
        if (FBitCount % 8 != 0) FBits[oldBytes - 1] &= LowBits(FBitCount % 8);
        if (bytes > oldBytes) ClearBytes(oldBytes, bytes);
        FBitCount = newBitCount;
        return;
    }
    if (FBits == nullptr) {
        // Cleared below with the rest of the new bytes.
        FBits = static_cast<uint8_t*>(MemoryManager().GetMem(bytes));
        FCapacityBytes = bytes;
        FDirtyFrom = 0;
        FDirtyTo = bytes;
    } else if (bytes > FCapacityBytes || bytes < FCapacityBytes / 4) {
        // Bitmaps grow a record at a time while a table is scanned: grow the block by half again
        // so that a scan of n records copies O(n) bytes, not O(n^2); give memory back on a big shrink.
        const int64_t grown = bytes > FCapacityBytes ? int64_t(FCapacityBytes) + FCapacityBytes / 2 + 64 : bytes;
        const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(bytes, grown), INT32_MAX));
        void* p = FBits;
        MemoryManager().ReallocMemAndClearTail(p, capacity);
        FBits = static_cast<uint8_t*>(p);
        FCapacityBytes = capacity;
        FDirtyTo = std::min(FDirtyTo, capacity);
        if (FDirtyFrom >= FDirtyTo) FDirtyFrom = FDirtyTo = 0;
    }
    if (bytes > oldBytes) // bytes past the old end may hold bits left by an earlier shrink
        ClearBytes(oldBytes, bytes);
    if (newBitCount < FBitCount) {
        FNonZeroBitCount = CountBits(newBitCount);
    } else if (FBitCount % 8 != 0 && oldBytes > 0) {
        // Bits past the old end inside its last byte may still hold values (left by a shrink or by
        // SetAllBits): clear them so that the new bits start clear and the count stays true.
        FBits[oldBytes - 1] &= LowBits(FBitCount % 8);
    }
    FBitCount = newBitCount;
}

void TABSBitsArray::Empty() {
    if (FBits) ClearBytes(0, FCapacityBytes);
    FBitCount = FNonZeroBitCount = 0;
}

bool TABSBitsArray::GetBit(int32_t bitNo) const {
    if (bitNo >= FBitCount) RaiseBitNo(10394, bitNo, FBitCount);
    return (FBits[bitNo / 8] >> (bitNo % 8)) & 1;
}

void TABSBitsArray::SetBit(int32_t bitNo, bool value) {
    if (bitNo >= FBitCount) RaiseBitNo(10395, bitNo, FBitCount);
    uint8_t& b = FBits[bitNo / 8];
    const uint8_t mask = static_cast<uint8_t>(1u << (bitNo % 8));
    if (((b & mask) != 0) == value) return;
    if (value) {
        b |= mask;
        MarkDirty(bitNo / 8, bitNo / 8 + 1);
        ++FNonZeroBitCount;
    } else {
        b &= static_cast<uint8_t>(~mask);
        --FNonZeroBitCount;
    }
}

void TABSBitsArray::SetAllBits() {
    if (FBits) std::memset(FBits, 0xFF, static_cast<size_t>(ByteCount()));
    MarkDirty(0, ByteCount());
    FNonZeroBitCount = FBitCount;
}

bool TABSBitsArray::FindBit(bool value, int32_t& bitNo) const {
    const uint8_t skip = value ? 0x00 : 0xFF;
    for (int32_t i = 0, bytes = ByteCount(); i < bytes; ++i) {
        if (FBits[i] == skip) continue;
        for (int32_t n = i * 8; n < std::min(FBitCount, i * 8 + 8); ++n)
            if (((FBits[i] >> (n % 8)) & 1) == value) {
                bitNo = n;
                return true;
            }
    }
    return false;
}

bool TABSBitsArray::Find(bool restart, bool goForward, int32_t curBitNo, int32_t& foundBitNo) const {
    int64_t n = restart ? (goForward ? 0 : int64_t(FBitCount) - 1) : (goForward ? int64_t(curBitNo) + 1 : int64_t(curBitNo) - 1);
    const int step = goForward ? 1 : -1;
    while (n >= 0 && n < FBitCount) {
        const uint8_t b = FBits[n / 8];
        if (b == 0) { // skip the rest of an empty byte
            n = goForward ? (n / 8 + 1) * 8 : (n / 8) * 8 - 1;
            continue;
        }
        if ((b >> (n % 8)) & 1) {
            foundBitNo = static_cast<int32_t>(n);
            return true;
        }
        n += step;
    }
    return false;
}

int32_t TABSBitsArray::GetBitNoByBitPosition(int32_t bitPosition) const {
    if (bitPosition >= FNonZeroBitCount) RaiseBitNo(10428, bitPosition, FNonZeroBitCount);
    if (FBitCount == FNonZeroBitCount) return bitPosition;
    int32_t counted = 0;
    int32_t i = 0;
    const int32_t whole = FBitCount / 8;
    for (; i + 8 <= whole; i += 8) { // whole words first
        uint64_t w;
        std::memcpy(&w, FBits + i, 8);
        const int c = std::popcount(w);
        if (counted + c > bitPosition) break;
        counted += c;
    }
    for (const int32_t bytes = ByteCount(); i < bytes; ++i) {
        const int32_t valid = i < whole ? 8 : FBitCount % 8;
        const uint8_t b = static_cast<uint8_t>(FBits[i] & LowBits(valid));
        const int c = std::popcount(b);
        if (counted + c <= bitPosition) {
            counted += c;
            continue;
        }
        for (int32_t bit = 0; bit < valid; ++bit)
            if ((b >> bit) & 1 && counted++ == bitPosition) return i * 8 + bit;
    }
    RaiseBitNo(10428, bitPosition, FNonZeroBitCount); // not reached while the count is true
}

int32_t TABSBitsArray::GetBitPositionByBitNo(int32_t bitNo) const {
    if (bitNo >= FBitCount) RaiseBitNo(10429, bitNo, FBitCount);
    if (FBitCount == FNonZeroBitCount) return bitNo;
    return CountBits(bitNo + 1) - 1;
}

void TABSBitsArray::SaveToStream(TStream& stream) const {
    uint8_t head[8];
    StoreLE<int32_t>(head, FBitCount);
    StoreLE<int32_t>(head + 4, FNonZeroBitCount);
    ABSSaveDataToStream(head, 4, stream, 10398);
    ABSSaveDataToStream(head + 4, 4, stream, 10427);
    if (FBitCount > 0) {
        if (FBits == nullptr) RaiseABSError(10399, "Nil pointer occured");
        ABSSaveDataToStream(FBits, ByteCount(), stream, 10400);
    }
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
    if (available < bytes) RaiseABSReadError(10402, position, stream.Size(), bytes, std::max<int64_t>(available, 0));
    SetSize(0);
    SetSize(bitCount);
    if (bitCount > 0) {
        MarkDirty(0, static_cast<int32_t>(bytes));
        ABSLoadDataFromStream(FBits, bytes, stream, 10402);
    }
    // The stored count is taken only when it matches the bits; the bits are what the ranks are made of.
    FNonZeroBitCount = CountBits(bitCount);
}

} // namespace brimlow
