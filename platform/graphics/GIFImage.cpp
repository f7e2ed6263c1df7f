/*
 * Accepts a GIF by its signature and non-zero screen size, and keeps all the bytes given.
 */
#include "platform/graphics/GIFImage.h"

namespace brimlow {

TGraphic::THeaderInfo TGIFImage::ParseHeader(std::string_view b) const {
    constexpr size_t kHeaderSize = 13;
    if (b.size() < kHeaderSize || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a"))
        throw EInvalidGraphic("GIF image is not valid");
    // The casts to uint8_t stop bytes from 0x80 up being sign-extended; 0x40 0x01 gives 320.
    auto le16 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
    };
    const int32_t width = le16(6), height = le16(8);
    if (width == 0 || height == 0) throw EInvalidGraphic("GIF image is not valid");
    return {width, height, b.size()};
}

} // namespace brimlow
