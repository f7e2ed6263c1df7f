/*
 * Finds the size of an icon by checking its ICO directory and choosing the entry nearest to 32 x
 * 32, and gives the count of all bytes as the size to keep.
 */
#include "platform/graphics/Icon.h"

#include <cstdlib>

#include "platform/core/Endian.h"

namespace brimlow {

namespace {
[[noreturn]] void Invalid() { throw EInvalidGraphic("Icon image is not valid"); }
constexpr int kSystemIconSize = 32;
} // namespace

TGraphic::THeaderInfo TIcon::ParseHeader(std::string_view bytes) const {
    const std::span<const uint8_t> b = AsBytes(bytes);
    if (b.size() < 6) Invalid();
    const uint16_t type = GetLE<uint16_t>(b, 2);
    const uint16_t count = GetLE<uint16_t>(b, 4);
    if (GetLE<uint16_t>(b, 0) != 0 || type > 1 || count == 0) Invalid();
    const size_t directoryEnd = 6 + size_t(16) * count;
    if (directoryEnd > b.size()) Invalid();

    size_t best = 0;
    int bestDistance = 0, bestBits = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t e = 6 + 16 * i;
        const int width = b[e] == 0 ? 256 : b[e];
        const int height = b[e + 1] == 0 ? 256 : b[e + 1];
        const int bits = GetLE<uint16_t>(b, e + 6);
        // Entries of 16 x 16 and 48 x 48 both score 32, so between them the bits per pixel decide.
        const int distance = std::abs(width - kSystemIconSize) + std::abs(height - kSystemIconSize);
        if (i == 0 || distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
            best = e;
            bestDistance = distance;
            bestBits = bits;
        }
    }
    const uint32_t size = GetLE<uint32_t>(b, best + 8);
    const uint32_t offset = GetLE<uint32_t>(b, best + 12);
    // The size is compared with what remains after the offset, since offset + size could wrap in
    // 32 bits; the test of the offset comes first so that the subtraction cannot go below zero.
    if (size == 0 || offset < directoryEnd || offset > b.size() || size > b.size() - offset) Invalid();
    return {b[best] == 0 ? 256 : b[best], b[best + 1] == 0 ? 256 : b[best + 1], b.size()};
}

} // namespace brimlow
