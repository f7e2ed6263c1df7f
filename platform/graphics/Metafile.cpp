/*
 * Measures EMF and placeable WMF data from the header alone, and builds such data from a bitmap.
 * ParseHeader accepts or rejects the bytes; Loaded then takes the frame or box from the kept
 * bytes, and UpdateSizes turns it into pixels and 0.01 mm. SetInch and Assign set the units per
 * inch themselves and so run UpdateSizes again. FromBitmap cuts a bitmap file into its parts,
 * writes them into a picture record framed by header and end records, and loads the result like
 * any other metafile.
 */
#include "platform/graphics/Metafile.h"

#include <string>

#include "platform/core/Endian.h"
#include "platform/graphics/Bitmap.h"

namespace brimlow {

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520;
constexpr uint32_t kWmfKey = 0x9AC6CDD7;
constexpr size_t kEmfHeaderSize = 88;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr int64_t kScreenPPI = 96;
constexpr size_t kBitmapFileHeaderSize = 14;

[[noreturn]] void Invalid() { throw EInvalidGraphic("Metafile is not valid"); }

bool IsEmf(std::span<const uint8_t> b) {
    return b.size() >= kEmfHeaderSize && GetLE<uint32_t>(b, 0) == 1 && GetLE<uint32_t>(b, 40) == kEmfSignature;
}

int32_t Clamp32(int64_t v) { return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// value * num / den rounded half away from zero, in 64 bits (0 for den 0).
int64_t Scale(int64_t value, int64_t num, int64_t den) {
    if (den == 0) return 0;
    // Half the divisor is added away from zero before the truncating division: 5 * 1 / 2 gives (5
    // + 1) / 2 = 3, and -5 gives -3.
    const int64_t p = value * num;
    return (p >= 0 ? p + den / 2 : p - den / 2) / den;
}

} // namespace

// Sizes are set by Loaded, from the header values it keeps.
TGraphic::THeaderInfo TMetafile::ParseHeader(std::string_view bytes) const {
    const std::span<const uint8_t> b = AsBytes(bytes);
    if (IsEmf(b)) {
        const uint32_t recordSize = GetLE<uint32_t>(b, 4);
        const uint32_t total = GetLE<uint32_t>(b, 48);
        // The total may be smaller than the bytes given but must cover the header record; it is
        // returned as the number of bytes to keep.
        if (recordSize < kEmfHeaderSize || total < recordSize || total > b.size()) Invalid();
        return {0, 0, total};
    }
    if (b.size() < kPlaceableSize + kWmfHeaderSize || GetLE<uint32_t>(b, 0) != kWmfKey) Invalid();
    const uint16_t type = GetLE<uint16_t>(b, kPlaceableSize);
    if ((type != 1 && type != 2) || GetLE<uint16_t>(b, kPlaceableSize + 2) != 9) Invalid();
    return {0, 0, b.size()};
}

void TMetafile::Loaded() {
    const std::span<const uint8_t> b = AsBytes(Data());
    FEnhanced = IsEmf(b);
    FInch = 0;
    FUnitsWidth = FUnitsHeight = 0;
    if (FEnhanced) {
        // The subtraction runs in 64 bits because the two edges can be further apart than an
        // int32_t holds. A right edge left of the left edge gives 0.
        FMMWidth = Clamp32(int64_t(GetLE<int32_t>(b, 32)) - GetLE<int32_t>(b, 24));
        FMMHeight = Clamp32(int64_t(GetLE<int32_t>(b, 36)) - GetLE<int32_t>(b, 28));
    } else if (b.size() >= kPlaceableSize) {
        FUnitsWidth = int64_t(GetLE<int16_t>(b, 10)) - GetLE<int16_t>(b, 6);
        FUnitsHeight = int64_t(GetLE<int16_t>(b, 12)) - GetLE<int16_t>(b, 8);
        FInch = GetLE<uint16_t>(b, 14);
    }
    UpdateSizes();
}

void TMetafile::UpdateSizes() {
    if (Empty()) {
        FMMWidth = FMMHeight = 0;
        return;
    }
    if (FEnhanced) {
        SetSize(Clamp32(Scale(FMMWidth, kScreenPPI, 2540)), Clamp32(Scale(FMMHeight, kScreenPPI, 2540)));
        return;
    }
    // A box 1440 units wide at 1440 units per inch gives 96 pixels here and 2540 (25.4 mm) below.
    // With no units per inch the box counts as pixels, and the millimetres are then worked out at
    // 96 per inch.
    SetSize(Clamp32(FInch == 0 ? FUnitsWidth : Scale(FUnitsWidth, kScreenPPI, FInch)),
            Clamp32(FInch == 0 ? FUnitsHeight : Scale(FUnitsHeight, kScreenPPI, FInch)));
    const int64_t inch = FInch == 0 ? kScreenPPI : FInch;
    FMMWidth = Clamp32(Scale(FUnitsWidth, 2540, inch));
    FMMHeight = Clamp32(Scale(FUnitsHeight, 2540, inch));
}

void TMetafile::SetInch(int value) {
    // Out of range values, and calls on an enhanced or empty metafile, change nothing. 0 is
    // accepted and makes the box count as pixels.
    if (FEnhanced || Empty() || value < 0 || value > 65535) return;
    FInch = value;
    UpdateSizes();
}

void TMetafile::Assign(const TGraphic& source) {
    TGraphic::Assign(source);
    // The source's value may come from SetInch and differ from the one in its header, so it is
    // copied and the sizes follow it. The cast needs the source to be a TMetafile.
    FInch = static_cast<const TMetafile&>(source).FInch;
    UpdateSizes();
}

namespace {

// Little-endian values appended to a byte string.
class TByteWriter {
public:
    // The C++ type of the value decides how many bytes are written, so the casts at the calls fix
    // the record layout.
    template <LittleEndianValue T>
    TByteWriter& operator<<(T value) {
        uint8_t bytes[sizeof(T)];
        StoreLE(bytes, value);
        Bytes.append(reinterpret_cast<const char*>(bytes), sizeof(T));
        return *this;
    }
    std::string Bytes;
};

constexpr uint32_t kSrcCopy = 0x00CC0020;

std::string WmfFromDib(std::string_view dib, int32_t width, int32_t height) {
    if (width > 32767 || height > 32767) throw EInvalidOperation("Bitmap too large for a metafile");
    const auto w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
    // The format counts in 16-bit words; an odd byte count is rounded up here and matched by the
    // zero byte appended after the bitmap.
    const uint32_t dibWords = static_cast<uint32_t>((dib.size() + 1) / 2);
    // In words: size and function 3, raster operation 2, colour use 1, source and destination
    // coordinates 8, then the bitmap. The total below leaves out the placeable header.
    const uint32_t stretchWords = 3 + 2 + 1 + 8 + dibWords;
    const uint32_t totalWords = 9 + 5 + 5 + stretchWords + 3;
    TByteWriter out;
    // Placeable header; the checksum is the XOR of its first ten words.
    out << kWmfKey << uint16_t(0) << int16_t(0) << int16_t(0) << w << h << uint16_t(kScreenPPI) << uint32_t(0);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= GetLE<uint16_t>(AsBytes(out.Bytes), i);
    out << checksum;
    out << uint16_t(1) << uint16_t(9) << uint16_t(0x0300) << totalWords << uint16_t(0) << stretchWords << uint16_t(0);
    out << uint32_t(5) << uint16_t(0x020B) << int16_t(0) << int16_t(0); // SetWindowOrg: y, x
    out << uint32_t(5) << uint16_t(0x020C) << h << w;                  // SetWindowExt: y, x
    // StretchDIB: parameters in reverse order, then the DIB.
    out << stretchWords << uint16_t(0x0F43) << kSrcCopy << uint16_t(0) << h << w << int16_t(0) << int16_t(0) << h << w
        << int16_t(0) << int16_t(0);
    out.Bytes.append(dib);
    if (dib.size() % 2) out.Bytes.push_back('\0');
    out << uint32_t(3) << uint16_t(0); // end of the metafile
    return std::move(out.Bytes);
}

std::string EmfFromDib(std::string_view info, std::string_view bits, int32_t width, int32_t height) {
    // The rounding survives the way back: 100 pixels become 2646, and UpdateSizes turns 2646 into
    // 100 again.
    const auto mmWidth = static_cast<int32_t>(Scale(width, 2540, kScreenPPI));
    const auto mmHeight = static_cast<int32_t>(Scale(height, 2540, kScreenPPI));
    // The record has 80 fixed bytes, so the bitmap header starts at 80 and the pixels at 80 plus
    // its size; the offsets written below rely on this.
    const uint32_t stretchSize = static_cast<uint32_t>(80 + info.size() + bits.size());
    const uint32_t total = static_cast<uint32_t>(kEmfHeaderSize) + stretchSize + 20;
    TByteWriter out;
    out << uint32_t(1) << uint32_t(kEmfHeaderSize) << int32_t(0) << int32_t(0) << width - 1 << height - 1 << int32_t(0)
        << int32_t(0) << mmWidth << mmHeight << kEmfSignature << uint32_t(0x10000) << total << uint32_t(3)
        << uint16_t(1) << uint16_t(0) << uint32_t(0) << uint32_t(0) << uint32_t(0)
        << int32_t(1024) << int32_t(768) << int32_t(271) << int32_t(203); // a 96 pixels per inch reference device
    out << uint32_t(81) << stretchSize << int32_t(0) << int32_t(0) << width - 1 << height - 1 << int32_t(0) << int32_t(0)
        << int32_t(0) << int32_t(0) << width << height << uint32_t(80) << static_cast<uint32_t>(info.size())
        << static_cast<uint32_t>(80 + info.size()) << static_cast<uint32_t>(bits.size()) << uint32_t(0) << kSrcCopy
        << width << height;
    out.Bytes.append(info);
    out.Bytes.append(bits);
    // The last field repeats the record's size of 20, as the format asks of its end record.
    out << uint32_t(14) << uint32_t(20) << uint32_t(0) << uint32_t(16) << uint32_t(20);
    return std::move(out.Bytes);
}

} // namespace

std::unique_ptr<TMetafile> TMetafile::FromBitmap(const TBitmap& bitmap, bool enhanced) {
    const std::string_view file = bitmap.Data();
    // Offset 10 of a bitmap file holds the position of the pixels, which separates header and
    // colours from pixel rows.
    const uint32_t offBits = GetLE<uint32_t>(AsBytes(file), 10);
    if (offBits < kBitmapFileHeaderSize || offBits > file.size()) throw EInvalidOperation("Bitmap has no pixels");
    auto metafile = std::make_unique<TMetafile>();
    metafile->LoadFromBytes(
        enhanced ? EmfFromDib(file.substr(kBitmapFileHeaderSize, offBits - kBitmapFileHeaderSize), file.substr(offBits),
                              bitmap.Width(), bitmap.Height())
                 : WmfFromDib(file.substr(kBitmapFileHeaderSize), bitmap.Width(), bitmap.Height()));
    return metafile;
}

} // namespace brimlow
