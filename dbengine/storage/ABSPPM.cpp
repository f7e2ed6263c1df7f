#include "dbengine/storage/ABSPPM.h"

namespace brimlow {

namespace {
// Maximum model order and model memory in MB, by mode 1-9.
constexpr TABSPPMParams kModeTable[9] = {{2, 2},   {3, 3},   {4, 7},    {5, 16},  {7, 22},
                                         {8, 25},  {10, 40}, {13, 100}, {16, 100}};
} // namespace

bool ABSPPMParamsForMode(uint8_t mode, TABSPPMParams& params) {
    if (mode < 1 || mode > 9) return false;
    params = kModeTable[mode - 1];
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

} // namespace brimlow
