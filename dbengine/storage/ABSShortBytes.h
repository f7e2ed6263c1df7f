// Short byte runs tested inline: key comparisons test key prefixes for equal bytes and find the end of
// their texts on every probe of a search, where a call of memcmp or memchr costs more than the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brimlow {

namespace absbytes {
inline uint64_t Word(const void* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}
} // namespace absbytes

// Whether the n bytes at p and q are the same. Runs of 8 to 32 bytes are compared as two or four
// machine words that may overlap; others go to memcmp.
inline bool ABSSameBytes(const void* p, const void* q, size_t n) {
    using absbytes::Word;
    if (n < 8 || n > 32) return std::memcmp(p, q, n) == 0;
    const auto* a = static_cast<const unsigned char*>(p);
    const auto* b = static_cast<const unsigned char*>(q);
    if (n <= 16) return ((Word(a) ^ Word(b)) | (Word(a + n - 8) ^ Word(b + n - 8))) == 0;
    return ((Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8)) | (Word(a + n - 16) ^ Word(b + n - 16)) |
            (Word(a + n - 8) ^ Word(b + n - 8))) == 0;
}

// The offset of the first zero among the n bytes at p, or n when there is none. Runs of up to 32 bytes
// are searched a machine word at a time (little-endian order: the lowest zero byte found in a word is
// the first); others go to memchr.
inline size_t ABSZeroOffset(const void* p, size_t n) {
    const auto* a = static_cast<const unsigned char*>(p);
    if (n > 32) {
        const void* zero = std::memchr(a, 0, n);
        return zero != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - a) : n;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n >= 8) {
        // A word's high bit per byte is set at its first zero byte (and, by the borrow, maybe at bytes
        // after it, never before). The last word may overlap bytes already found not zero.
        auto zeros = [](uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; };
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            if (const uint64_t z = zeros(absbytes::Word(a + i)); z != 0)
                return i + static_cast<size_t>(__builtin_ctzll(z)) / 8;
        if (i < n)
            if (const uint64_t z = zeros(absbytes::Word(a + n - 8)); z != 0)
                return n - 8 + static_cast<size_t>(__builtin_ctzll(z)) / 8;
        return n;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (a[i] == 0) return i;
    return n;
}

} // namespace brimlow
