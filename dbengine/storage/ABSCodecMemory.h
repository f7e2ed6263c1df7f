// Memory for the compression libraries: their working storage and the growable output block, both
// taken from the engine memory manager. Internal to the codec wrappers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brimlow {

// A block of `size` bytes from the engine memory manager, or nullptr when it refuses (never raises);
// for the libraries' allocation callbacks.
void* CodecAlloc(size_t size) noexcept;
void CodecFree(void* block) noexcept;

// An output block that grows on demand and is handed over with Release.
class TABSCodecOutput {
public:
    // Requires: capacity > 0.
    explicit TABSCodecOutput(int64_t capacity);
    ~TABSCodecOutput();
    TABSCodecOutput(const TABSCodecOutput&) = delete;
    TABSCodecOutput& operator=(const TABSCodecOutput&) = delete;

    uint8_t* Data() const { return FData; }
    int64_t Capacity() const { return FCapacity; }
    // Keeps the contents. Requires: newCapacity > Capacity().
    void Grow(int64_t newCapacity);
    // The block, cut to `size` bytes when that is smaller; the caller frees it.
    void* Release(int64_t size);

private:
    uint8_t* FData = nullptr;
    int64_t FCapacity = 0;
};

} // namespace brimlow
