// TJPEGImage: a JPEG file kept as its bytes.
//
// A JPEG file is a series of markers: byte FF, any number of fill bytes FF, a marker code. SOI (D8)
// comes first; the standalone markers TEM (01) and RST0..RST7 (D0..D7) carry nothing; every other
// marker is followed by a 16-bit big-endian length that counts itself and the segment's bytes. The size
// is read from the first frame header SOFn (C0..C3, C5..C7, C9..CB, CD..CF): precision (1 byte),
// height (2), width (2), big-endian. A file that reaches SOS (DA) or EOI (D9) without a frame header,
// whose segment runs past the bytes, or whose frame is 0 pixels wide or high, is invalid. All bytes are
// kept (also any after the image); the component-stream form is a 32-bit size and the bytes.
#pragma once

#include "platform/graphics/Graphic.h"

namespace brimlow {

class TJPEGImage : public TGraphic {
public:
    const char* ClassName() const override { return "TJPEGImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TJPEGImage>(); }

    void ReadData(TStream& stream) override { ReadSizedData(stream, false); }
    void WriteData(TStream& stream) const override { WriteSizedData(stream, false); }

protected:
    THeaderInfo ParseHeader(std::string_view bytes) const override;
};

} // namespace brimlow
