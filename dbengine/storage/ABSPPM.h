// The PPM compression parameters and the header word that opens a PPM-compressed buffer.
//
// PPM compressed buffer:
//   offset  size  content
//   0       4     header word, little-endian: bits 0-3 maximum model order - 1; bits 4-11 model memory
//                 in MB (1048576 bytes) - 1; bits 12-15 the coder variant, 6 ("G" - "A"); bits 16-31 zero
//   4       rest  the coder's output, ending with its final 4 bytes after the end-of-data symbol
// The decoder takes order and memory from the header word, never from a mode.
//
// The coder itself (variant G of the PPMd family) is not part of this build: its model and tables
// are not described precisely enough here to produce or read byte-compatible streams, and a stream in
// any other variant's format would be unreadable to every other reader of a book file. Compressing and
// decompressing with acaPPM therefore answer false, which the callers report as their engine error.
#pragma once

#include <cstdint>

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

} // namespace brimlow
