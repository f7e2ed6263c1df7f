// TGIFImage: a GIF file kept as its bytes.
//
// A GIF file starts with a 13-byte header:
//   offset 0  6 bytes  signature "GIF87a" or "GIF89a"
//   offset 6  2 bytes  logical screen width, little-endian
//   offset 8  2 bytes  logical screen height, little-endian
//   offset 10 1 byte   flags (global colour table), 11 background colour index, 12 aspect ratio
// The picture's size is the logical screen's; a width or height of 0 is invalid. All bytes are kept;
// the component-stream form is a 32-bit size and the bytes.
#pragma once

#include "platform/graphics/Graphic.h"

namespace brimlow {

class TGIFImage : public TGraphic {
public:
    const char* ClassName() const override { return "TGIFImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TGIFImage>(); }

    void ReadData(TStream& stream) override { ReadSizedData(stream, false); }
    void WriteData(TStream& stream) const override { WriteSizedData(stream, false); }

protected:
    THeaderInfo ParseHeader(std::string_view bytes) const override;
};

} // namespace brimlow
