// What the compression wrappers share: the libraries' working memory from the engine memory manager,
// and the loops that run a library over one input buffer into a growing output block. Internal to the
// codec wrappers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace brimlow {

// A block of `size` bytes from the engine memory manager, or nullptr when it refuses (never raises);
// for the libraries' allocation callbacks.
void* CodecAlloc(size_t size) noexcept;
void CodecFree(void* block) noexcept;

// One call of a library: given `room` bytes of output space at `out`, how many it wrote, whether its
// stream ended, whether it moved at all, and whether its input is used up.
struct TABSCodecStep {
    int64_t produced = 0;
    bool streamEnd = false;
    bool progress = false;
    bool inputUsedUp = false;
};
using TABSCodecStepFn = std::function<TABSCodecStep(uint8_t* out, int64_t room)>;

// Compresses: calls `step` until the stream ends, starting with `capacity` bytes and growing the
// output whenever it is full. Returns false when a call makes no progress with room left or the output
// would pass 2 GiB. On true, out is a block of the engine memory manager (the caller frees it).
[[nodiscard]] bool RunCompressor(int64_t capacity, const TABSCodecStepFn& step, void*& out, int32_t& outSize);

// Decompresses inSize input bytes: calls `step` until the stream ends. The output may hold at most
// expectedSize bytes when that is above 0, else maxSize. It starts small (never more than a modest
// multiple of the input) and doubles as output arrives, so a damaged header that claims a huge size
// costs no more memory than the stream really produces. Returns false when the stream would produce
// more than allowed, when a call stops with room left because the input is used up, or when a call
// makes no progress. On true, out is a block of the engine memory manager (the caller frees it) and
// outSize the bytes produced.
[[nodiscard]] bool RunDecompressor(int32_t inSize, int32_t expectedSize, int32_t maxSize, const TABSCodecStepFn& step, void*& out,
                     int32_t& outSize);

} // namespace brimlow
