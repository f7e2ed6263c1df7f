/*
 * Checks BMP files and composes new ones without decoding pixels. Loading in the base class calls
 * ParseHeader, which rejects a file whose header, depth, compression or pixel array does not fit
 * the bytes, and then Loaded, which reads the depth again from the bytes now held. FromPixels
 * builds a whole file in memory and sends it through that same loading path. The transparency mode
 * and colour sit beside the bytes and travel with Assign, not with the file.
 */
#include "platform/graphics/Bitmap.h"

#include "platform/core/Endian.h"

namespace brimlow {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

struct TBmpHeader {
    int64_t Width = 0, Height = 0; // height as stored (negative: top-down)
    int BitsPerPixel = 0;
    uint32_t Compression = 0;
    uint32_t ImageSize = 0;
};

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

// Reads the info header that starts at offset 14; bytes holds at least 14 + headerSize bytes.
TBmpHeader ReadInfoHeader(std::span<const uint8_t> b, uint32_t headerSize) {
    TBmpHeader h;
    // The core header has no compression or image size field, so both stay 0, and its unsigned
    // height is never negative.
    if (headerSize == kCoreHeaderSize) {
        h.Width = GetLE<uint16_t>(b, 18);
        h.Height = GetLE<uint16_t>(b, 20);
        if (GetLE<uint16_t>(b, 22) != 1) Invalid();
        h.BitsPerPixel = GetLE<uint16_t>(b, 24);
        return h;
    }
    h.Width = GetLE<int32_t>(b, 18);
    h.Height = GetLE<int32_t>(b, 22);
    if (GetLE<uint16_t>(b, 26) != 1) Invalid();
    h.BitsPerPixel = GetLE<uint16_t>(b, 28);
    h.Compression = GetLE<uint32_t>(b, 30);
    h.ImageSize = GetLE<uint32_t>(b, 34);
    return h;
}

// Rounds a row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// units, so 12 bytes.
int64_t RowBytesOf(int64_t width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

} // namespace

int64_t TBitmap::RowBytes() const { return RowBytesOf(Width(), FBitsPerPixel); }

TGraphic::THeaderInfo TBitmap::ParseHeader(std::string_view bytes) const {
    const std::span<const uint8_t> b = AsBytes(bytes);
    // Eighteen bytes cover both fields read next, the pixel offset at 10 and the header size at
    // 14, and keep the subtraction below from wrapping.
    if (b.size() < kFileHeaderSize + 4 || b[0] != 'B' || b[1] != 'M') Invalid();
    const uint32_t offBits = GetLE<uint32_t>(b, 10);
    const uint32_t headerSize = GetLE<uint32_t>(b, 14);
    if (headerSize != kCoreHeaderSize && headerSize < kInfoHeaderSize) Invalid();
    if (headerSize > b.size() - kFileHeaderSize) Invalid();
    const TBmpHeader h = ReadInfoHeader(b, headerSize);

    const int bpp = h.BitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Invalid();
    const bool rle = h.Compression == 1 || h.Compression == 2;
    switch (h.Compression) {
    case 0: break;
    case 1: if (bpp != 8) Invalid(); break;
    case 2: if (bpp != 4) Invalid(); break;
    case 3: if (bpp != 16 && bpp != 32) Invalid(); break;
    default: Invalid();
    }
    // Negated in 64 bits, since -2147483648 has no positive 32-bit counterpart; the INT32_MAX test
    // then turns it down.
    const int64_t height = h.Height < 0 ? -h.Height : h.Height;
    if (h.Width <= 0 || height <= 0 || height > INT32_MAX) Invalid();
    if (rle && h.Height < 0) Invalid();

    // The pixel array: where the header says, or right after the header, masks and colour table.
    int64_t pixels = offBits;
    if (pixels == 0) {
        const int64_t masks = h.Compression == 3 && headerSize == kInfoHeaderSize ? 12 : 0;
        const int64_t entry = headerSize == kCoreHeaderSize ? 3 : 4;
        const int64_t colours = bpp <= 8 ? int64_t(1) << bpp : 0;
        // An 8-bit file with a 40-byte header gives 14 + 40 + 0 + 256 * 4 = 1078; with the core
        // header it is 14 + 12 + 0 + 256 * 3 = 794.
        pixels = int64_t(kFileHeaderSize) + headerSize + masks + colours * entry;
    }
    if (pixels < int64_t(kFileHeaderSize) + headerSize || pixels > static_cast<int64_t>(b.size())) Invalid();
    const int64_t available = static_cast<int64_t>(b.size()) - pixels;
    // The length of RLE data does not follow from the dimensions, so the header's figure is used
    // and must not be 0; for uncompressed data the product below overwrites it.
    int64_t needed = int64_t(h.ImageSize);
    // Row bytes times height can pass 64 bits for a hostile header.
    if (!rle && __builtin_mul_overflow(RowBytesOf(h.Width, bpp), height, &needed)) Invalid();
    if (needed > available || (rle && needed == 0)) Invalid();
    return {static_cast<int32_t>(h.Width), static_cast<int32_t>(height), b.size()};
}

// ReadInfoHeader makes no size checks, so this relies on ParseHeader having accepted the bytes,
// either here or in the bitmap they were assigned from. An emptied picture gets depth 0.
void TBitmap::Loaded() {
    const std::string_view d = Data();
    if (d.size() < kFileHeaderSize + 4) {
        FBitsPerPixel = 0;
        return;
    }
    const std::span<const uint8_t> b = AsBytes(d);
    FBitsPerPixel = ReadInfoHeader(b, GetLE<uint32_t>(b, 14)).BitsPerPixel;
}

// Keeps the rule that tmAuto goes with clDefault; a change to tmFixed leaves the colour as it is.
void TBitmap::SetTransparentMode(TTransparentMode value) {
    if (value == FTransparentMode) return;
    FTransparentMode = value;
    if (value == TTransparentMode::tmAuto) FTransparentColor = clDefault;
}

void TBitmap::SetTransparentColor(TColor value) {
    FTransparentColor = value;
    FTransparentMode = value == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
}

void TBitmap::Assign(const TGraphic& source) {
    // Runs first because it throws for a different class, and the cast below depends on that
    // check.
    TGraphic::Assign(source);
    const auto& bitmap = static_cast<const TBitmap&>(source);
    FTransparentMode = bitmap.FTransparentMode;
    FTransparentColor = bitmap.FTransparentColor;
}

std::unique_ptr<TBitmap> TBitmap::FromPixels(int32_t width, int32_t height,
                                             const std::function<TColor(int32_t, int32_t)>& pixel, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        throw EInvalidOperation("Bitmap size out of range");
    if (bitsPerPixel != 24 && bitsPerPixel != 32) throw EInvalidOperation("Bitmap depth not supported");
    const size_t pixelBytes = static_cast<size_t>(bitsPerPixel / 8);
    const int64_t row = RowBytesOf(width, bitsPerPixel);
    const int64_t imageSize = row * height;
    const int64_t offBits = int64_t(kFileHeaderSize) + kInfoHeaderSize;
    // The zero fill supplies what is not written later: compression 0, row padding and the fourth
    // byte of 32-bit pixels. At 24 bits, 3 x 2 pixels take 54 + 2 * 12 = 78 bytes.
    std::string file(static_cast<size_t>(offBits + imageSize), '\0');
    const std::span<uint8_t> b(reinterpret_cast<uint8_t*>(file.data()), file.size());
    b[0] = 'B';
    b[1] = 'M';
    PutLE<uint32_t>(b, 2, static_cast<uint32_t>(file.size()));
    PutLE<uint32_t>(b, 10, static_cast<uint32_t>(offBits));
    PutLE<uint32_t>(b, 14, kInfoHeaderSize);
    PutLE<int32_t>(b, 18, width);
    PutLE<int32_t>(b, 22, height);
    PutLE<uint16_t>(b, 26, 1);
    PutLE<uint16_t>(b, 28, static_cast<uint16_t>(bitsPerPixel));
    PutLE<uint32_t>(b, 34, static_cast<uint32_t>(imageSize));
    PutLE<int32_t>(b, 38, 3780); // 96 pixels per inch, in pixels per metre
    PutLE<int32_t>(b, 42, 3780);
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom-up; each pixel as blue, green, red (and an unused byte at 32 bits).
        const size_t rowStart = static_cast<size_t>(offBits + int64_t(height - 1 - y) * row);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t rgb = ColorToRGB(pixel(x, y));
            const size_t p = rowStart + static_cast<size_t>(x) * pixelBytes;
            b[p] = GetBValue(rgb);
            b[p + 1] = GetGValue(rgb);
            b[p + 2] = GetRValue(rgb);
        }
    }
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(file);
    return bitmap;
}

} // namespace brimlow
