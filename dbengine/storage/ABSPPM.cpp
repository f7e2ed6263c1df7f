#include "dbengine/storage/ABSPPM.h"

#include <exception>

#include "dbengine/storage/ABSCodecRun.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPPMModel.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace ppm_buffer {
// Maximum model order and model memory in MB, by mode 1-9.
constexpr TABSPPMParams kModeTable[9] = {{2, 2},   {3, 3},   {4, 7},    {5, 16},  {7, 22},
                                         {8, 25},  {10, 40}, {13, 100}, {16, 100}};
constexpr uint32_t kMegabyte = 1048576;
constexpr int32_t kHeaderSize = 4;
// The most bytes one input byte can stand for: no symbol is coded with a probability above
// 16383/16384 (a binary context), which still costs 8.8e-5 bits, and the coder's input holds at
// most 8 bits per byte of the information of what it codes: 8 / 8.8056e-5 < 90,851.
constexpr int64_t kMaxRatio = 90851;
} // namespace ppm_buffer


bool ABSPPMParamsForMode(uint8_t mode, TABSPPMParams& params) {
    if (mode < 1 || mode > 9) return false;
    params = ppm_buffer::kModeTable[mode - 1];
    return true;
}

uint32_t ABSPPMHeaderWord(const TABSPPMParams& params) {
    return (static_cast<uint32_t>(params.MaxOrder - 1) & 0xF) | ((static_cast<uint32_t>(params.MemoryMB - 1) & 0xFF) << 4) |
           (kPPMVariantG << 12);
}

bool ABSPPMParseHeaderWord(uint32_t word, TABSPPMParams& params) {
    if (((word >> 12) & 0xF) != kPPMVariantG || (word >> 16) != 0) return false;
    params.MaxOrder = static_cast<int32_t>(word & 0xF) + 1;
    params.MemoryMB = static_cast<int32_t>((word >> 4) & 0xFF) + 1;
    return true;
}

std::recursive_mutex& ABSPPMLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace ppm_buffer {

// Codes into `out` (capacity bytes, header word included); the bytes written, or -1.
int64_t Encode(const TABSPPMParams& params, const void* inBuf, int32_t inSize, uint8_t* out, int64_t capacity) {
    StoreLE<uint32_t>(out, ABSPPMHeaderWord(params));
    ppm::TPPMSubAllocator memory;
    memory.Start(static_cast<uint32_t>(params.MemoryMB) * kMegabyte);
    const int64_t coded = ppm::PPMEncodeStream(memory, params.MaxOrder, static_cast<const uint8_t*>(inBuf), inSize,
                                               out + kHeaderSize, capacity - kHeaderSize);
    return coded < 0 ? -1 : kHeaderSize + coded;
}

} // namespace ppm_buffer

bool ABSPPMCompressBuf(uint8_t mode, const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    TABSPPMParams params;
    if (!ABSPPMParamsForMode(mode, params) || inBuf == nullptr || inSize < 1) return false;
    const std::lock_guard<std::recursive_mutex> hold(ABSPPMLock());
    try {
        const int64_t capacity = int64_t(inSize) + inSize / 20 + 50;
        ABSMemPtr out(static_cast<uint8_t*>(MemoryManager().GetMem(capacity)));
        const int64_t total = ppm_buffer::Encode(params, inBuf, inSize, out.get(), capacity);
        if (total < 0) return false;
        void* block = out.get();
        if (total < capacity) MemoryManager().ReallocMem(block, total); // the old block is freed only on success
        (void)out.release();
        outBuf = block;
        outSize = static_cast<int32_t>(total);
        return true;
    } catch (const std::exception&) {
        return false; // memory refused
    }
}

bool ABSPPMDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize, void*& outBuf,
                         int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    TABSPPMParams params;
    if (inBuf == nullptr || inSize < ppm_buffer::kHeaderSize) return false;
    const auto* in = static_cast<const uint8_t*>(inBuf);
    if (!ABSPPMParseHeaderWord(LoadLE<uint32_t>(in), params)) return false;
    if (expectedSize > int64_t(inSize) * ppm_buffer::kMaxRatio) return false; // more than the input can give
    const std::lock_guard<std::recursive_mutex> hold(ABSPPMLock());
    try {
        ppm::TPPMSubAllocator memory;
        memory.Start(static_cast<uint32_t>(params.MemoryMB) * ppm_buffer::kMegabyte);
        ppm::TPPMStreamDecoder decoder(memory, params.MaxOrder, in + ppm_buffer::kHeaderSize,
                                       inSize - ppm_buffer::kHeaderSize);
        const auto step = [&](uint8_t* out, int64_t room) {
            const int64_t produced = decoder.Decode(out, room);
            if (produced < 0) return TABSCodecStep{0, false, false, true};
            return TABSCodecStep{produced, decoder.Ended(), produced > 0 || decoder.Ended(), false};
        };
        return RunDecompressor(inSize, expectedSize, maxSize, step, outBuf, outSize);
    } catch (const std::exception&) {
        return false; // memory refused
    }
}

} // namespace brimlow
