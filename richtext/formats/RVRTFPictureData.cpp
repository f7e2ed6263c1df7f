/*
 * Wraps raw picture bytes in the headers they lack, giving whole BMP files and placeable metafiles
 * in memory, and digs a lone bitmap out of a metafile. Bitmaps that come as a DIB pass through
 * RVDibPixelOffset, which measures header, masks and colour table, and then RVBmpFromPackedDib,
 * which puts the file header in front; both extractors end there too. The WMF extractor reads past
 * the placeable header that RVPlaceableWmf writes, so raw records must go through that function
 * first. The functions share no state, and refused input comes back as an empty optional.
 */
#include "richtext/formats/RVRTFPictureData.h"

#include <algorithm>
#include <span>

#include "platform/core/Endian.h"

namespace brimlow {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// Little-endian reads that answer false instead of reading past the end.
template <typename T>
bool Get(std::span<const uint8_t> b, size_t offset, T& value) {
    // The offset is compared first, so the subtraction cannot wrap; testing offset + sizeof(T)
    // instead could overflow for a huge offset and let it pass.
    if (offset > b.size() || sizeof(T) > b.size() - offset) return false;
    value = LoadLE<T>(b.data() + offset);
    return true;
}

void PutU16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& s, uint32_t v) {
    PutU16(s, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(s, static_cast<uint16_t>(v >> 16));
}

std::string FileHeader(size_t fileSize, size_t pixelOffset) {
    std::string h = "BM";
    // The size field has 32 bits; a larger file is written as the highest value rather than
    // wrapped to a small one.
    PutU32(h, static_cast<uint32_t>(std::min<size_t>(fileSize, UINT32_MAX)));
    PutU32(h, 0);
    PutU32(h, static_cast<uint32_t>(pixelOffset));
    return h;
}

} // namespace

// The result counts from the start of the DIB, not of a file. With a 40-byte header, 8 bits per
// pixel and no colour count it is 40 + 256 * 4 = 1064.
std::optional<size_t> RVDibPixelOffset(std::string_view dib) {
    const std::span<const uint8_t> b = AsBytes(dib);
    uint32_t headerSize = 0;
    if (!Get(b, 0, headerSize)) return std::nullopt;
    uint64_t offset = 0;
    if (headerSize == 12) {
        uint16_t bpp = 0;
        // The depth limit also keeps the shift in the next statement small.
        if (!Get(b, 10, bpp) || bpp == 0 || bpp > 32) return std::nullopt;
        // The core header has no colour count, so the table is taken as full: 4 bits per pixel
        // give 12 + 16 * 3 = 60.
        offset = 12 + (bpp <= 8 ? (uint64_t(1) << bpp) * 3 : 0);
    } else if (headerSize >= 40) {
        uint16_t bpp = 0;
        uint32_t compression = 0, colorsUsed = 0;
        if (!Get(b, 14, bpp) || !Get(b, 16, compression) || !Get(b, 32, colorsUsed)) return std::nullopt;
        if (bpp == 0 || bpp > 32) return std::nullopt;
        if (bpp <= 8 && colorsUsed > (uint32_t(1) << bpp)) return std::nullopt;
        // Only the 40-byte header has its masks behind it; in a longer one they are part of
        // headerSize and must not be counted twice.
        const uint64_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
        // Above 8 bits a colour table is optional and its stated count has no limit of its own.
        // The sum is made in 64 bits, so a huge count fails the size check below instead of
        // wrapping.
        const uint64_t colors = colorsUsed != 0 ? colorsUsed : bpp <= 8 ? uint64_t(1) << bpp : 0;
        offset = uint64_t(headerSize) + masks + colors * 4;
    } else {
        return std::nullopt;
    }
    if (offset > dib.size()) return std::nullopt;
    return static_cast<size_t>(offset);
}

std::optional<std::string> RVBmpFromPackedDib(std::string_view dib) {
    const std::optional<size_t> pixels = RVDibPixelOffset(dib);
    if (!pixels) return std::nullopt;
    // File offsets include the 14-byte file header: a 24-bit DIB with a 40-byte header and no
    // colours has its pixels at 54.
    std::string bmp = FileHeader(kFileHeaderSize + dib.size(), kFileHeaderSize + *pixels);
    bmp.append(dib);
    return bmp;
}

std::optional<std::string> RVBmpFromDdb(std::string_view bits, int32_t width, int32_t height, int32_t widthBytes,
                                        int32_t bitsPerPixel, int32_t planes) {
    // Device bits bring no palette, so only depths whose colours are known without one are taken.
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)) return std::nullopt;
    if (width <= 0 || height <= 0 || widthBytes <= 0) return std::nullopt;
    // Bytes that carry pixels, rounded up: 10 pixels at 1 bit need 2 bytes. The source row may be
    // longer than this, but not shorter.
    const uint64_t usedBytes = (uint64_t(width) * uint64_t(bitsPerPixel) + 7) / 8;
    if (uint64_t(widthBytes) < usedBytes) return std::nullopt;
    // This check is what keeps every substr in the row loop inside bits; the product of two
    // positive 32-bit values fits in 64 bits.
    if (uint64_t(widthBytes) * uint64_t(height) > bits.size()) return std::nullopt;
    // BMP rows are padded to 4 bytes: 5 pixels at 24 bits use 15 bytes and take 16.
    const uint64_t rowBytes = (uint64_t(width) * uint64_t(bitsPerPixel) + 31) / 32 * 4;
    const uint32_t paletteSize = bitsPerPixel == 1 ? 8 : 0;
    const uint64_t pixelOffset = kFileHeaderSize + 40 + paletteSize;
    std::string bmp = FileHeader(pixelOffset + rowBytes * uint64_t(height), pixelOffset);
    PutU32(bmp, 40);
    PutU32(bmp, static_cast<uint32_t>(width));
    PutU32(bmp, static_cast<uint32_t>(-height)); // rows top first, as the device bits are
    PutU16(bmp, 1);
    PutU16(bmp, static_cast<uint16_t>(bitsPerPixel));
    PutU32(bmp, 0);
    PutU32(bmp, static_cast<uint32_t>(std::min<uint64_t>(rowBytes * uint64_t(height), UINT32_MAX)));
    PutU32(bmp, 0);
    PutU32(bmp, 0);
    // Zero colours used means a full table for the depth, which is two entries at 1 bit, the 8
    // bytes already counted in pixelOffset.
    PutU32(bmp, 0);
    PutU32(bmp, 0);
    if (bitsPerPixel == 1) {
        PutU32(bmp, 0x000000);
        PutU32(bmp, 0xFFFFFF);
    }
    bmp.reserve(bmp.size() + rowBytes * uint64_t(height));
    for (int32_t y = 0; y < height; ++y) {
        // The source advances by widthBytes but only the pixel bytes are copied, so its padding is
        // dropped and the BMP padding is added after them.
        const std::string_view row = bits.substr(size_t(y) * size_t(widthBytes), static_cast<size_t>(usedBytes));
        bmp.append(row);
        bmp.append(static_cast<size_t>(rowBytes - usedBytes), '\0');
    }
    return bmp;
}

std::string RVPlaceableWmf(std::string_view wmf, int32_t width, int32_t height, int32_t unitsPerInch) {
    // Negative sizes become 0, and the resolution is at least 1 so that it is never written as 0.
    int64_t w = std::max(0, width), h = std::max(0, height), inch = std::max(1, unitsPerInch);
    // Halving all three keeps the physical size apart from rounding: 40000 x 20000 at 2540 becomes
    // 20000 x 10000 at 1270.
    while ((w > 32767 || h > 32767 || inch > 65535) && inch > 1) {
        w /= 2;
        h /= 2;
        inch /= 2;
    }
    // Takes effect only when the resolution has reached 1 and a side is still too long: 4000000 at
    // 96 is halved six times to 62500 and then cut to 32767.
    w = std::min<int64_t>(w, 32767);
    h = std::min<int64_t>(h, 32767);
    std::string out;
    PutU32(out, kPlaceableKey);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, static_cast<uint16_t>(w));
    PutU16(out, static_cast<uint16_t>(h));
    PutU16(out, static_cast<uint16_t>(inch));
    PutU32(out, 0);
    uint16_t checksum = 0;
    // The checksum is the exclusive or of the ten 16-bit words before it, so it must follow all
    // other header fields. The casts to uint8_t stop a negative char from spreading its sign bits.
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= static_cast<uint16_t>(static_cast<uint8_t>(out[i]) | (static_cast<uint8_t>(out[i + 1]) << 8));
    PutU16(out, checksum);
    out.append(wmf);
    return out;
}

// Walks the records one by one. Only listed types are passed over; an unlisted one ends the
// search, since dropping it could change the picture. Reaching the end of the bytes counts like an
// end record.
std::optional<std::string> RVExtractEmfBitmap(std::string_view emf) {
    const std::span<const uint8_t> b = AsBytes(emf);
    size_t pos = 0;
    std::optional<std::string> found;
    while (pos < b.size()) {
        uint32_t type = 0, size = 0;
        if (!Get(b, pos, type) || !Get(b, pos + 4, size)) return std::nullopt;
        // A size of at least 8 also guarantees that the loop moves forward.
        if (size < 8 || size % 4 != 0 || size > b.size() - pos) return std::nullopt;
        switch (type) {
        case 1: case 9: case 10: case 11: case 17: case 21: case 24: case 25: case 33: case 34: case 37: case 48:
        case 70: case 75:
            break;
        case 14:
            return found;
        case 80:   // set DIB bits to device
        case 81: { // stretch DIB bits
            // One BMP cannot stand for two drawn bitmaps, so a second one gives up the extraction.
            if (found) return std::nullopt;
            // The fields are read through the record's own span, so a short record cannot borrow
            // bytes from the next one.
            const std::span<const uint8_t> record = b.subspan(pos, size);
            uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0, usage = 0;
            if (!Get(record, 48, offBmi) || !Get(record, 52, cbBmi) || !Get(record, 56, offBits) ||
                !Get(record, 60, cbBits) || !Get(record, 64, usage))
                return std::nullopt;
            if (usage != 0) return std::nullopt; // palette indexes: no colours of its own
            // Offsets count from the start of the record. Each length is compared with what is
            // left after its offset, which avoids a sum that could wrap.
            if (offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits || cbBmi < 12)
                return std::nullopt;
            // Header and pixels may lie apart in the record; joining them makes the packed form
            // RVBmpFromPackedDib expects.
            std::string dib(emf.substr(pos + offBmi, cbBmi));
            dib.append(emf.substr(pos + offBits, cbBits));
            // The pixels follow the colour table directly.
            const std::optional<size_t> pixels = RVDibPixelOffset(dib);
            if (!pixels || *pixels != cbBmi) return std::nullopt;
            found = RVBmpFromPackedDib(dib);
            if (!found) return std::nullopt;
            break;
        }
        default:
            return std::nullopt;
        }
        pos += size;
    }
    return found;
}

std::optional<std::string> RVExtractWmfBitmap(std::string_view placeableWmf) {
    const std::span<const uint8_t> b = AsBytes(placeableWmf);
    uint32_t key = 0;
    uint16_t headerWords = 0;
    if (!Get(b, 0, key) || key != kPlaceableKey || !Get(b, kPlaceableSize + 2, headerWords) || headerWords != 9)
        return std::nullopt;
    // The first record starts at 22 + 18 = 40.
    size_t pos = kPlaceableSize + kWmfHeaderSize;
    std::optional<std::string> found;
    while (pos < b.size()) {
        uint32_t words = 0;
        uint16_t function = 0;
        if (!Get(b, pos, words) || !Get(b, pos + 4, function)) return std::nullopt;
        // Three words are the size and function fields alone. Dividing the remaining bytes, not
        // multiplying words, keeps the test free of overflow.
        if (words < 3 || words > (b.size() - pos) / 2) return std::nullopt;
        const size_t size = size_t(words) * 2;
        // Stays 0 for records that hold no bitmap; otherwise the distance from the record start to
        // its DIB.
        size_t dibOffset = 0;
        switch (function) {
        case 0x0000: // end of file
            return found;
        case 0x020C: case 0x020B: case 0x020E: case 0x0103: case 0x0107: case 0x0209: case 0x0201: case 0x001E:
        case 0x0127: case 0x012D: case 0x0234: case 0x0626: case 0x012C:
            break;
        case 0x0F43: { // stretch DIB
            uint16_t usage = 0;
            if (!Get(b, pos + 10, usage) || usage != 0) return std::nullopt;
            // 6 bytes of size and function, 4 of raster operation, 2 of usage and eight 16-bit
            // coordinates.
            dibOffset = 28;
            break;
        }
        case 0x0D33: { // set DIB to device
            uint16_t usage = 0;
            if (!Get(b, pos + 6, usage) || usage != 0) return std::nullopt;
            dibOffset = 24;
            break;
        }
        case 0x0B41: // DIB stretch blit
            dibOffset = 26;
            break;
        case 0x0940: // DIB bit blit
            dibOffset = 22;
            break;
        default:
            return std::nullopt;
        }
        if (dibOffset != 0) {
            // A record that ends at its parameters has no source bitmap, and a second bitmap is
            // refused as in the EMF form.
            if (found || size <= dibOffset) return std::nullopt;
            found = RVBmpFromPackedDib(placeableWmf.substr(pos + dibOffset, size - dibOffset));
            if (!found) return std::nullopt;
        }
        pos += size;
    }
    return found;
}

} // namespace brimlow
