#include "platform/graphics/PngImage.h"

namespace brimlow {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

uint32_t BE32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

} // namespace

TGraphic::THeaderInfo TPngImage::ParseHeader(std::string_view b) const {
    // Signature, IHDR length and type, width and height, and the rest of IHDR with its CRC.
    if (b.size() < 8 + 8 + 13 + 4 || b.substr(0, 8) != kSignature || BE32(b, 8) != 13 || b.substr(12, 4) != "IHDR")
        throw EInvalidGraphic("PNG image is not valid");
    const uint32_t width = BE32(b, 16), height = BE32(b, 20);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        throw EInvalidGraphic("PNG image is not valid");
    return {static_cast<int32_t>(width), static_cast<int32_t>(height), b.size()};
}

} // namespace brimlow
