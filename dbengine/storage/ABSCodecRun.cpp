#include "dbengine/storage/ABSCodecRun.h"

#include <algorithm>
#include <climits>

#include "dbengine/storage/ABSMemory.h"

namespace brimlow {

void* CodecAlloc(size_t size) noexcept {
    if (size == 0 || size > static_cast<size_t>(INT64_MAX)) return nullptr;
    try {
        return MemoryManager().GetMem(static_cast<int64_t>(size));
    } catch (...) {
        return nullptr;
    }
}

void CodecFree(void* block) noexcept {
    try {
        MemoryManager().FreeMem(block);
    } catch (...) {
        // A damaged guard word was reported by the manager; the library cannot take an exception.
    }
}

namespace {

// An output block that grows on demand and is handed over, cut to size, by Release.
class TOutput {
public:
    // The bytes are not cleared: callers use only what the codec wrote.
    explicit TOutput(int64_t capacity)
        : FData(static_cast<uint8_t*>(MemoryManager().GetMem(capacity))), FCapacity(capacity) {}
    uint8_t* Data() const { return FData.get(); }
    int64_t Capacity() const { return FCapacity; }
    void Grow(int64_t capacity) {
        void* p = FData.get();
        MemoryManager().ReallocMem(p, capacity); // the old block is freed only on success
        FData.release();
        FData.reset(static_cast<uint8_t*>(p));
        FCapacity = capacity;
    }
    void* Release(int64_t size) {
        if (size > 0 && size < FCapacity) Grow(size);
        return FData.release();
    }

private:
    ABSMemPtr FData;
    int64_t FCapacity;
};

} // namespace

bool RunCompressor(int64_t capacity, const TABSCodecStepFn& step, void*& out, int32_t& outSize) {
    TOutput buf(capacity);
    int64_t total = 0;
    for (;;) {
        const int64_t room = buf.Capacity() - total;
        const TABSCodecStep s = step(buf.Data() + total, room);
        total += s.produced;
        if (s.streamEnd) break;
        if (total < buf.Capacity()) return false; // stopped with room left and no end: a library failure
        {
            const int64_t grown = buf.Capacity() + std::max<int64_t>(256, buf.Capacity() / 4);
            if (grown > INT32_MAX) return false;
            buf.Grow(grown);
        }
    }
    outSize = static_cast<int32_t>(total);
    out = buf.Release(total);
    return true;
}

bool RunDecompressor(int32_t inSize, int32_t expectedSize, int32_t maxSize, const TABSCodecStepFn& step, void*& out,
                     int32_t& outSize) {
    // A known size is taken whole when it is plausible for the input (up to 16 times it, or 1 MiB);
    // beyond that the output grows as the stream proves it.
    constexpr int64_t kTrustedRatio = 16, kTrustedSize = 1 << 20;
    const int64_t limit = std::max<int64_t>(1, expectedSize > 0 ? expectedSize : maxSize);
    const int64_t first = std::min(limit, std::max(int64_t(inSize) * kTrustedRatio, kTrustedSize));
    TOutput buf(first);
    int64_t total = 0;
    uint8_t probe = 0;
    for (;;) {
        // At the limit a one-byte probe tells a stream that ends here from one that would go on.
        const bool probing = total == buf.Capacity() && buf.Capacity() >= limit;
        if (total == buf.Capacity() && !probing) buf.Grow(std::min<int64_t>(limit, buf.Capacity() * 2));
        const int64_t room = probing ? 1 : buf.Capacity() - total;
        const TABSCodecStep s = step(probing ? &probe : buf.Data() + total, room);
        if (probing && s.produced > 0) return false;
        total += s.produced;
        if (s.streamEnd) break;
        if (s.produced == room) continue; // full: grow or probe
        if (s.inputUsedUp || !s.progress) return false;
    }
    outSize = static_cast<int32_t>(total);
    out = buf.Release(total);
    return true;
}

} // namespace brimlow
