/*
 * Makes GUIDs from random bytes and converts them between the struct, the 38-character text and
 * the 16 stored bytes. The two forms differ in byte order: D1 = 0x00112233 reads "00112233" in
 * text but is stored as 33 22 11 00. Shifts set both orders, so the results do not depend on the
 * machine's own byte order.
 */
#include "platform/core/Guid.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Random.h"

namespace brimlow {

TGUID CreateGUID() {
    uint8_t b[16];
    SystemRandomBytes(b, sizeof b);
    TGUID g = GUIDFromBytes(std::span<const uint8_t, 16>(b, 16));
    // The top four bits of D3 become 4, so the third text group starts with 4: 0xABCD turns into
    // 0x4BCD.
    g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000); // version 4
    // The top two bits become 10, so the fourth text group starts with 8, 9, A or B.
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80); // RFC 4122 variant
    return g;
}

// Fills exactly 38 characters and adds no terminator.
void GUIDToChars(const TGUID& g, char16_t* out) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    size_t at = 0;
    const auto put = [&](uint32_t value, size_t digits) {
        // Digits are set from the last one back, since the lowest four bits belong rightmost: 0x1A
        // with two digits writes A, then 1 before it.
        for (size_t k = digits; k-- > 0; value >>= 4) out[at + k] = kHex[value & 15];
        at += digits;
    };
    out[at++] = u'{';
    put(g.D1, 8);
    out[at++] = u'-';
    put(g.D2, 4);
    out[at++] = u'-';
    put(g.D3, 4);
    out[at++] = u'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) out[at++] = u'-';
        put(g.D4[i], 2);
    }
    out[at] = u'}';
}

String GUIDToString(const TGUID& g) {
    // Written in place: temporary tables and indexes are named by a GUID each.
    String s(kGUIDTextLength, u'-');
    GUIDToChars(g, s.data());
    return s;
}

namespace {
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}
} // namespace

std::optional<TGUID> TryStringToGUID(StringView s) {
    // The length is tested first, which keeps every index below inside the text.
    if (s.size() != 38 || s[0] != u'{' || s[37] != u'}') return std::nullopt;
    // Positions of the hex digits, two per byte, in the order of the stored fields' big-endian text.
    uint8_t v[16];
    size_t pos = 1;
    for (int i = 0; i < 16; ++i) {
        if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
            if (s[pos] != u'-') return std::nullopt;
            ++pos;
        }
        // A dash in any other place fails here, as HexValue gives -1 for it.
        const int hi = HexValue(s[pos]), lo = HexValue(s[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i] = static_cast<uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    TGUID g;
    // Widened before the shift: a first byte of 0x80 or more would not fit a signed int.
    g.D1 = (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 8) | v[3];
    g.D2 = static_cast<uint16_t>((v[4] << 8) | v[5]);
    g.D3 = static_cast<uint16_t>((v[6] << 8) | v[7]);
    for (int i = 0; i < 8; ++i) g.D4[i] = v[8 + i];
    return g;
}

TGUID StringToGUID(StringView s) {
    auto g = TryStringToGUID(s);
    if (!g) throw EConvertError(u"'" + String(s) + u"' is not a valid GUID value");
    return *g;
}

std::array<uint8_t, 16> GUIDToBytes(const TGUID& g) {
    std::array<uint8_t, 16> b{};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.D1 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(g.D2 >> (8 * i));
    for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(g.D3 >> (8 * i));
    for (int i = 0; i < 8; ++i) b[8 + i] = g.D4[i];
    return b;
}

TGUID GUIDFromBytes(std::span<const uint8_t, 16> b) {
    TGUID g;
    g.D1 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    g.D2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
    g.D3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
    for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
    return g;
}

} // namespace brimlow
