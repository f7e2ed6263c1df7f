#include "platform/graphics/Metafile.h"

#include "platform/core/Endian.h"

namespace brimlow {

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520;
constexpr uint32_t kWmfKey = 0x9AC6CDD7;
constexpr size_t kEmfHeaderSize = 88;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr int64_t kScreenPPI = 96;

[[noreturn]] void Invalid() { throw EInvalidGraphic("Metafile is not valid"); }

bool IsEmf(std::span<const uint8_t> b) {
    return b.size() >= kEmfHeaderSize && GetLE<uint32_t>(b, 0) == 1 && GetLE<uint32_t>(b, 40) == kEmfSignature;
}

int32_t Clamp32(int64_t v) { return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// value * num / den rounded half away from zero, in 64 bits (0 for den 0).
int64_t Scale(int64_t value, int64_t num, int64_t den) {
    if (den == 0) return 0;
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
    SetSize(Clamp32(FInch == 0 ? FUnitsWidth : Scale(FUnitsWidth, kScreenPPI, FInch)),
            Clamp32(FInch == 0 ? FUnitsHeight : Scale(FUnitsHeight, kScreenPPI, FInch)));
    const int64_t inch = FInch == 0 ? kScreenPPI : FInch;
    FMMWidth = Clamp32(Scale(FUnitsWidth, 2540, inch));
    FMMHeight = Clamp32(Scale(FUnitsHeight, 2540, inch));
}

void TMetafile::SetInch(int value) {
    if (FEnhanced || Empty() || value < 0 || value > 65535) return;
    FInch = value;
    UpdateSizes();
}

void TMetafile::Assign(const TGraphic& source) {
    TGraphic::Assign(source);
    FInch = static_cast<const TMetafile&>(source).FInch;
    UpdateSizes();
}

} // namespace brimlow
