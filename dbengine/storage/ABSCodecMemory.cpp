/*
 * Gives the compression libraries memory from the engine memory manager, and holds a growable
 * output block from the same source. The two allocation callbacks turn exceptions into a null
 * result or silence, while constructing or growing the output lets them through.
 */
#include "dbengine/storage/ABSCodecMemory.h"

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

TABSCodecOutput::TABSCodecOutput(int64_t capacity)
    : FData(static_cast<uint8_t*>(MemoryManager().GetMem(capacity))), FCapacity(capacity) {}

TABSCodecOutput::~TABSCodecOutput() {
    CodecFree(FData);
}

void TABSCodecOutput::Grow(int64_t newCapacity) {
    void* p = FData;
    // Works on a local pointer, so if this throws, FData and FCapacity keep their old values.
    MemoryManager().ReallocMem(p, newCapacity);
    FData = static_cast<uint8_t*>(p);
    FCapacity = newCapacity;
}

void* TABSCodecOutput::Release(int64_t size) {
    // A size of 0 or less, or one not below the capacity, returns the block uncut.
    if (size > 0 && size < FCapacity) {
        void* p = FData;
        MemoryManager().ReallocMem(p, size);
        FData = static_cast<uint8_t*>(p);
    }
    void* result = FData;
    FData = nullptr;
    FCapacity = 0;
    return result;
}

} // namespace brimlow
