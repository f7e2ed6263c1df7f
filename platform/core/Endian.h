// Little-endian values: integers of 8 to 64 bits, float, double and the 10-byte extended float.
// On a little-endian host a value is one copy of its bytes, elsewhere it is assembled byte by byte:
// either way the result does not depend on the host's byte order or on the layout of any C++ type. Three forms: on a raw pointer (the caller guarantees the bytes), on a
// span with bounds (a read or write past the end raises), and on a stream (through ReadBuffer and
// WriteBuffer, so a short transfer raises EReadError / EWriteError).
//
// Extended layout (10 bytes): bytes 0-7 the 64-bit significand with its explicit integer bit (bit 63),
// bytes 8-9 the sign (bit 15) and the exponent biased by 16383 (bits 0-14). 1.0 is
// 00 00 00 00 00 00 00 80 FF 3F.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/core/Stream.h"

namespace brimlow {

template <typename T>
concept LittleEndianValue = (std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
                            std::is_same_v<T, float> || std::is_same_v<T, double>;

constexpr size_t kExtendedSize = 10;

inline std::span<const uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// --- raw pointers. Requires: p addresses sizeof(T) (or kExtendedSize) bytes. ---

template <LittleEndianValue T>
T LoadLE(const uint8_t* p) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(LoadLE<uint32_t>(p));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(LoadLE<uint64_t>(p));
    } else if constexpr (std::endian::native == std::endian::little) {
        T v; // one load: the byte-wise form is not always merged into one by the compiler
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (static_cast<U>(p[i]) << (8 * i)));
        return static_cast<T>(u);
    }
}

template <LittleEndianValue T>
void StoreLE(uint8_t* p, T value) {
    if constexpr (std::is_same_v<T, float>) {
        StoreLE<uint32_t>(p, std::bit_cast<uint32_t>(value));
    } else if constexpr (std::is_same_v<T, double>) {
        StoreLE<uint64_t>(p, std::bit_cast<uint64_t>(value));
    } else if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, sizeof value);
    } else {
        using U = std::make_unsigned_t<T>;
        const U u = static_cast<U>(value);
        for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    }
}

// The extended value nearest to `value` (exact for long double on x86-64); NaN stays NaN, infinities
// keep their sign.
void StoreExtended(uint8_t* p, long double value);
// Any 10 bytes give a value: denormals and unnormals by their significand, exponent 0x7FFF gives an
// infinity (significand bits 0-62 zero) or a NaN.
long double LoadExtended(const uint8_t* p);

// --- spans with bounds. A range past the end raises EReadError / EWriteError. ---

// Raises the error for a range that does not fit; kept out of line so the check itself inlines.
[[noreturn]] void RaiseByteRangeError(size_t available, size_t offset, size_t count, bool writing);

inline void CheckByteRange(size_t available, size_t offset, size_t count, bool writing) {
    if (offset <= available && count <= available - offset) [[likely]]
        return;
    RaiseByteRangeError(available, offset, count, writing);
}

template <LittleEndianValue T>
T GetLE(std::span<const uint8_t> bytes, size_t offset) {
    CheckByteRange(bytes.size(), offset, sizeof(T), false);
    return LoadLE<T>(bytes.data() + offset);
}

template <LittleEndianValue T>
void PutLE(std::span<uint8_t> bytes, size_t offset, T value) {
    CheckByteRange(bytes.size(), offset, sizeof(T), true);
    StoreLE<T>(bytes.data() + offset, value);
}

long double GetExtendedLE(std::span<const uint8_t> bytes, size_t offset);
void PutExtendedLE(std::span<uint8_t> bytes, size_t offset, long double value);

// --- streams ---

template <LittleEndianValue T>
T ReadLE(TStream& stream) {
    uint8_t b[sizeof(T)];
    stream.ReadBuffer(b, sizeof(T));
    return LoadLE<T>(b);
}

template <LittleEndianValue T>
void WriteLE(TStream& stream, T value) {
    uint8_t b[sizeof(T)];
    StoreLE<T>(b, value);
    stream.WriteBuffer(b, sizeof(T));
}

long double ReadExtendedLE(TStream& stream);
void WriteExtendedLE(TStream& stream, long double value);

} // namespace brimlow
