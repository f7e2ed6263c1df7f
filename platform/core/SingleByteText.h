// Decoding 8-bit text of a single-byte code page to UTF-16 through the code page's decoding table, for
// the places that decode many short texts (the texts of index keys compared by collation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brimlow {

class SingleByteDecoder {
public:
    SingleByteDecoder() = default;
    // table: 256 UTF-16 units, one per byte (SingleByteDecodeTable), or nullptr.
    explicit SingleByteDecoder(const char16_t* table) : FTable(table) {
        if (table == nullptr) return;
        FAsciiSame = true;
        for (int b = 0; b < 0x80; ++b)
            if (table[b] != static_cast<char16_t>(b)) FAsciiSame = false;
    }

    const char16_t* Table() const { return FTable; }

    // dst[i] = table[src[i]] for n bytes. Where the table keeps ASCII as it is (most code pages), runs of
    // eight ASCII bytes are widened at once; a text of at least eight bytes ends with its last eight,
    // which may overlap what was widened before.
    void Decode(const char* src, size_t n, char16_t* dst) const {
        size_t i = 0;
        if (FAsciiSame && n >= 8) {
            for (; i + 8 <= n && IsAscii8(src + i); i += 8) Widen8(src + i, dst + i);
            if (i < n && i + 8 > n && IsAscii8(src + n - 8)) {
                Widen8(src + n - 8, dst + n - 8);
                return;
            }
        }
        for (; i < n; ++i) dst[i] = FTable[static_cast<uint8_t>(src[i])];
    }

private:
    static bool IsAscii8(const char* src) {
        uint64_t word;
        std::memcpy(&word, src, 8);
        return (word & 0x8080808080808080ull) == 0;
    }
    static void Widen8(const char* src, char16_t* dst) {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
        for (int k = 0; k < 8; ++k) dst[k] = static_cast<uint8_t>(src[k]);
#endif
    }

    const char16_t* FTable = nullptr;
    bool FAsciiSame = false;
};

} // namespace brimlow
