// TBitmap: a BMP file kept as its bytes.
//
// BMP file (little-endian):
//   offset size  meaning
//   0      2     "BM"
//   2      4     file size (not relied on)
//   6      4     reserved
//   10     4     offset of the pixel array from the start of the file (0: right after the colour table)
//   14     4     size of the info header: 12 (core header) or 40 and more
//   core header:  18 width (uint16), 20 height (uint16), 22 planes (1), 24 bits per pixel
//   info header:  18 width (int32 > 0), 22 height (int32, negative: rows top-down), 26 planes (1),
//                 28 bits per pixel, 30 compression, 34 image size, 46 colours used
// Accepted: bits per pixel 1, 4, 8, 16, 24, 32; compression none (0), RLE8 (1, 8 bits), RLE4 (2,
// 4 bits), bit fields (3, 16 or 32 bits). The pixel array must lie inside the bytes: rows of
// ((width * bits + 31) / 32) * 4 bytes times |height| for uncompressed data, the image size for RLE.
// The whole file is kept; the stream form is the file, the component-stream form a 32-bit size and
// the file.
#pragma once

#include <functional>

#include "platform/graphics/Graphic.h"

namespace brimlow {

// How a transparent bitmap chooses its transparent colour.
enum class TTransparentMode : uint8_t { tmAuto, tmFixed };

class TBitmap : public TGraphic {
public:
    const char* ClassName() const override { return "TBitmap"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TBitmap>(); }

    // A 24-bit (or 32-bit) bitmap of width x height whose pixels the function gives (x, y from the top
    // left; the colour's RGB value). Requires: 0 < width, height <= 65535; bitsPerPixel 24 or 32.
    static std::unique_ptr<TBitmap> FromPixels(int32_t width, int32_t height,
                                               const std::function<TColor(int32_t x, int32_t y)>& pixel,
                                               int bitsPerPixel = 24);

    int BitsPerPixel() const { return FBitsPerPixel; }
    bool Monochrome() const { return FBitsPerPixel == 1; }
    // Bytes from one row of pixels to the next.
    int64_t RowBytes() const;

    // tmAuto: the colour of the lower-left pixel; tmFixed: TransparentColor. Setting a colour other
    // than clDefault makes the mode tmFixed; setting tmAuto resets the colour to clDefault.
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode value);
    TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(TColor value);

    void ReadData(TStream& stream) override { ReadSizedData(stream, false); }
    void WriteData(TStream& stream) const override { WriteSizedData(stream, false); }
    // Also copies the transparency settings of a bitmap.
    void Assign(const TGraphic& source) override;

protected:
    THeaderInfo ParseHeader(std::string_view bytes) const override;
    void Loaded() override;

private:
    int FBitsPerPixel = 0;
    TTransparentMode FTransparentMode = TTransparentMode::tmAuto;
    TColor FTransparentColor = clDefault;
};

} // namespace brimlow
