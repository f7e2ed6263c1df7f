// Globally unique identifiers.
//
// Stored form (16 bytes):
//   offset size meaning
//   0      4    D1, little-endian
//   4      2    D2, little-endian
//   6      2    D3, little-endian
//   8      8    D4[0..7], as they stand
// Text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, upper-case hex; D4[0..1] form the
// fourth group, D4[2..7] the fifth).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/String.h"

namespace brimlow {

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

inline constexpr TGUID GUID_NULL{};

// A random (version 4) GUID from the operating system's random source.
// Raises EInvalidOperation when the operating system gives no random bytes.
TGUID CreateGUID();

String GUIDToString(const TGUID& g);
// The text form written into out[0..37] ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
inline constexpr size_t kGUIDTextLength = 38;
void GUIDToChars(const TGUID& g, char16_t* out);
// Accepts exactly the text form (hex digits in either case). StringToGUID raises EConvertError
// "'%s' is not a valid GUID value".
std::optional<TGUID> TryStringToGUID(StringView s);
TGUID StringToGUID(StringView s);

std::array<uint8_t, 16> GUIDToBytes(const TGUID& g);
TGUID GUIDFromBytes(std::span<const uint8_t, 16> bytes);

} // namespace brimlow
