// TMetafile: an enhanced metafile (EMF) or a placeable Windows metafile (WMF), kept as its bytes and
// never interpreted beyond its header: the bytes round-trip unchanged.
//
// EMF (little-endian), the header record:
//   offset size  meaning
//   0      4     record type 1 (EMR_HEADER)
//   4      4     header record size (88 or more)
//   8      16    bounds in device units
//   24     16    frame in 0.01 mm: left, top, right, bottom
//   40     4     signature " EMF" (0x464D4520)
//   48     4     size of the whole metafile in bytes (88 .. the bytes given; only these are kept)
// Width and height are the frame's extent (MMWidth, MMHeight) at 96 pixels per inch.
//
// Placeable WMF (little-endian): a 22-byte header, then the metafile records (a metafile header of
// type 1 or 2 and header size 9 words must follow):
//   0      4     key 0x9AC6CDD7
//   4      2     handle (0)
//   6      8     bounding box: left, top, right, bottom (int16, in units)
//   14     2     units per inch (0: the box is in pixels)
//   16     4     reserved
//   20     2     checksum (not checked)
// Width and height are the box's extent converted from units per inch to 96 pixels per inch. The
// component-stream form is a 32-bit size that counts itself, then the bytes.
//
// FromBitmap makes the smallest metafile that shows a bitmap at its own size (96 pixels per inch):
//   WMF: the placeable header (box 0, 0, width, height at 96 units per inch), the metafile header
//        (type 1, 9 words, version 0x300), SetWindowOrg (0, 0), SetWindowExt (width, height), one
//        StretchDIB record (function 0x0F43: raster operation SRCCOPY, DIB_RGB_COLORS, source and
//        destination 0, 0, width, height, then the packed DIB: the bitmap file without its 14-byte
//        file header) and the end record. Width and height at most 32767 (16-bit coordinates).
//   EMF: the 88-byte header record (bounds 0, 0, width-1, height-1; frame in 0.01 mm), one
//        StretchDIBits record (type 81: the bitmap's info header and colours, then its pixel rows,
//        destination 0, 0, width, height, SRCCOPY) and the end-of-file record (type 14).
#pragma once

#include "platform/graphics/Graphic.h"

namespace brimlow {

class TBitmap;

class TMetafile : public TGraphic {
public:
    // A metafile that draws the bitmap at its own size (see above). Raises EInvalidOperation for a WMF
    // of a bitmap wider or higher than 32767 pixels.
    static std::unique_ptr<TMetafile> FromBitmap(const TBitmap& bitmap, bool enhanced);

    const char* ClassName() const override { return "TMetafile"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TMetafile>(); }

    bool Enhanced() const { return FEnhanced; }
    // Units per inch of a placeable metafile (0 for an enhanced one, or when the header gives none).
    // Setting it changes Width and Height, not the kept bytes.
    int Inch() const { return FInch; }
    void SetInch(int value);
    // The extent in 0.01 mm.
    int32_t MMWidth() const { return FMMWidth; }
    int32_t MMHeight() const { return FMMHeight; }

    void ReadData(TStream& stream) override { ReadSizedData(stream, true); }
    void WriteData(TStream& stream) const override { WriteSizedData(stream, true); }
    void Assign(const TGraphic& source) override;

protected:
    THeaderInfo ParseHeader(std::string_view bytes) const override;
    void Loaded() override;

private:
    void UpdateSizes();
    bool FEnhanced = false;
    int FInch = 0;
    int32_t FMMWidth = 0, FMMHeight = 0;
    int64_t FUnitsWidth = 0, FUnitsHeight = 0; // WMF box extent
};

} // namespace brimlow
