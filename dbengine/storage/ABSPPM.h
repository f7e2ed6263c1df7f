// The PPM coder of the engine's buffer compression: its parameters by mode, the header word that
// opens a PPM-compressed buffer, and the whole-buffer coder and decoder.
//
// PPM compressed buffer:
//   offset  size  content
//   0       4     header word, little-endian: bits 0-3 maximum model order - 1; bits 4-11 model memory
//                 in MB (1048576 bytes) - 1; bits 12-15 the coder variant, 6 ("G" - "A"); bits 16-31 zero
//   4       rest  the range coder's bytes: every input byte and then the end-of-data symbol, ending with
//                 the coder's final 4 bytes
// The decoder takes order and memory from the header word, never from a mode, and refuses any other
// variant. Each run takes its model memory from the engine memory manager and gives it back at its end;
// runs are serialised by one process-wide lock (ABSPPMLock).
#pragma once

#include <cstdint>
#include <mutex>

namespace brimlow {

struct TABSPPMParams {
    int32_t MaxOrder = 0;
    int32_t MemoryMB = 0;
};

constexpr uint32_t kPPMVariantG = 6;

// The table entry of modes 1-9; false for any other mode.
[[nodiscard]] bool ABSPPMParamsForMode(uint8_t mode, TABSPPMParams& params);
// The header word of a buffer coded with these parameters (variant G).
uint32_t ABSPPMHeaderWord(const TABSPPMParams& params);
// The parameters of a header word; false when its variant is not G or its high bits are not zero.
[[nodiscard]] bool ABSPPMParseHeaderWord(uint32_t word, TABSPPMParams& params);

// The global PPM lock: every coder and decoder run holds it.
std::recursive_mutex& ABSPPMLock();

// Codes inSize bytes with the order and memory of `mode` (1-9) into a new buffer of the engine memory
// manager of inSize + inSize div 20 + 50 bytes, cut to the bytes written. Returns false (outBuf nullptr,
// outSize 0) for another mode, inSize < 1, output that would not fit that buffer, or model memory the
// memory manager refuses.
[[nodiscard]] bool ABSPPMCompressBuf(uint8_t mode, const void* inBuf, int32_t inSize, void*& outBuf,
                                     int32_t& outSize);

// Decodes a PPM compressed buffer. expectedSize > 0: the output may hold at most that many bytes, and
// a size beyond what inSize bytes can stand for fails at once; expectedSize <= 0: at most maxSize. The output grows as the decoder produces it (so a damaged size
// costs only what the stream really gives). Returns false (outBuf nullptr, outSize 0) for a header of
// another variant, input that is cut short or is not such a stream, more output than allowed, or model
// memory the memory manager refuses; on true outSize is the number of bytes decoded.
[[nodiscard]] bool ABSPPMDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize,
                                       void*& outBuf, int32_t& outSize);

} // namespace brimlow
