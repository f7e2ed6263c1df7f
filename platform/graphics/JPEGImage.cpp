/*
 * Reads a JPEG's pixel size by walking the marker segments up to the first frame header, without
 * decoding image data.
 */
#include "platform/graphics/JPEGImage.h"

namespace brimlow {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("JPEG image is not valid"); }

uint32_t BE16(std::string_view b, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 8) | static_cast<uint8_t>(b[at + 1]);
}

bool IsFrameHeader(uint8_t code) {
    // C4, C8 and CC lie inside the range but mark Huffman tables, a reserved code and arithmetic
    // coding settings.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

} // namespace

TGraphic::THeaderInfo TJPEGImage::ParseHeader(std::string_view b) const {
    if (b.size() < 2 || static_cast<uint8_t>(b[0]) != 0xFF || static_cast<uint8_t>(b[1]) != 0xD8) Invalid();
    size_t p = 2;
    for (;;) {
        // Every step moves p forward, so the walk ends within the bytes.
        if (p >= b.size() || static_cast<uint8_t>(b[p]) != 0xFF) Invalid();
        while (p < b.size() && static_cast<uint8_t>(b[p]) == 0xFF) ++p;
        if (p >= b.size()) Invalid();
        const auto code = static_cast<uint8_t>(b[p++]);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
        if (code == 0xD8 || code == 0xD9 || code == 0xDA || code == 0x00) Invalid();
        if (p + 2 > b.size()) Invalid();
        const uint32_t length = BE16(b, p);
        // The length includes its own two bytes and p stands on them, so a length of 16 moves p by
        // 16 to the next marker.
        if (length < 2 || length > b.size() - p) Invalid();
        if (IsFrameHeader(code)) {
            // Two length bytes, precision, height and width make 7, so the reads up to p + 6 stay
            // in the segment.
            if (length < 2 + 5) Invalid();
            const uint32_t height = BE16(b, p + 3);
            const uint32_t width = BE16(b, p + 5);
            if (width == 0 || height == 0) Invalid();
            return {static_cast<int32_t>(width), static_cast<int32_t>(height), b.size()};
        }
        p += length;
    }
}

} // namespace brimlow
