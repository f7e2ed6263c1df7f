// TPngImage: a PNG file kept as its bytes.
//
// PNG file: the 8-byte signature 89 50 4E 47 0D 0A 1A 0A, then chunks (32-bit big-endian length, 4-byte
// type, data, CRC). The first chunk must be IHDR of length 13: width (4), height (4), big-endian, each
// 1 .. 2^31-1. The whole file is kept; the component-stream form is the file.
#pragma once

#include "platform/graphics/Graphic.h"

namespace brimlow {

class TPngImage : public TGraphic {
public:
    const char* ClassName() const override { return "TPngImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPngImage>(); }

protected:
    THeaderInfo ParseHeader(std::string_view bytes) const override;
};

} // namespace brimlow
