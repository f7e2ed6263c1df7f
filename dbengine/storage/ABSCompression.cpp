#include "dbengine/storage/ABSCompression.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dbengine/storage/ABSBZip2.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPPM.h"
#include "dbengine/storage/ABSZlib.h"

namespace brimlow {

namespace {

const char16_t* const kAlgorithmNames[] = {u"NONE", u"ZLIB", u"BZIP", u"PPM"};

// Runs one codec call; any failure, raised or reported as an empty result, ends as false with no
// buffer. A call that does nothing for the algorithm (none, unknown values) is a failure too.
template <typename Run>
bool Guarded(void*& outBuf, int32_t& outSize, Run run) {
    try {
        run();
    } catch (const std::exception&) {
        // Reported below as a failure.
    }
    if (outBuf != nullptr && outSize > 0) return true;
    MemoryManager().FreeAndNillMem(outBuf);
    outSize = 0;
    return false;
}

} // namespace

const char16_t* ABSCompressionAlgorithmName(TABSCompressionAlgorithm algorithm) {
    const auto i = static_cast<uint8_t>(algorithm);
    return i < 4 ? kAlgorithmNames[i] : u"";
}

TABSCompressionAlgorithm ABSStrToCompressionAlgorithm(StringView name) {
    const String upper = AsciiUpperCase(name);
    for (uint8_t i = 0; i < 4; ++i)
        if (upper == kAlgorithmNames[i]) return static_cast<TABSCompressionAlgorithm>(i);
    return TABSCompressionAlgorithm::acaNone;
}

bool CompressBuffer(TABSCompressionAlgorithm algorithm, uint8_t mode, const void* inBuf, int32_t inSize,
                    void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 1 || inBuf == nullptr) return false;
    return Guarded(outBuf, outSize, [&] {
        if (algorithm == TABSCompressionAlgorithm::acaZLIB) ZCompressBuf(inBuf, inSize, mode, outBuf, outSize);
        if (algorithm == TABSCompressionAlgorithm::acaBZIP) BZCompressBuf(inBuf, inSize, mode, outBuf, outSize);
        if (algorithm == TABSCompressionAlgorithm::acaPPM) (void)ABSPPMCompressBuf(mode, inBuf, inSize, outBuf, outSize);
    });
}

bool DecompressBuffer(TABSCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize, void*& outBuf,
                      int32_t& outSize) {
    const int32_t expected = outSize;
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 1 || inBuf == nullptr) return false;
    return Guarded(outBuf, outSize, [&] {
        if (algorithm == TABSCompressionAlgorithm::acaZLIB)
            ZDecompressBuf(inBuf, inSize, expected, kMaxUnsizedDecompression, outBuf, outSize);
        if (algorithm == TABSCompressionAlgorithm::acaBZIP)
            BZDecompressBuf(inBuf, inSize, expected, kMaxUnsizedDecompression, outBuf, outSize);
        if (algorithm == TABSCompressionAlgorithm::acaPPM)
            (void)ABSPPMDecompressBuf(inBuf, inSize, expected, kMaxUnsizedDecompression, outBuf, outSize);
    });
}

namespace crc32_folding {

// The CRC's polynomial P = x^32 + x^26 + x^23 + ... + 1 with bit i for x^i (x^32 included): the
// reflected 0xEDB88320 read the other way round.
constexpr uint64_t kPolynomial = 0x104C11DB7u;

// x^n mod P, bit i for x^i: starts from 1 and multiplies by x n times, taking P away whenever the
// x^32 term appears.
constexpr uint32_t XPowerModP(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if ((r >> 32) != 0) r ^= kPolynomial;
    }
    return static_cast<uint32_t>(r);
}

constexpr uint32_t Reflect32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        if ((v >> i) & 1u) r |= 1u << (31 - i);
    return r;
}

// Register layout of the folding: the CRC reads each byte from its lowest bit, so a 16-byte lane
// loaded as it lies in memory holds its first bit, the highest power, at bit 0 and its last, x^0, at
// bit 127. A lane D bits ahead of another is worth lane * x^D at the other's place. Split into its
// first half H (bits 0..63, x^127..x^64) and second half L (x^63..x^0), that is
//   H * x^(64 + D) + L * x^D  ==  H * x^32 * (x^(D + 32) mod P) + L * x^32 * (x^(D - 32) mod P)  (mod P),
// a polynomial below x^96 that is XORed into the other lane in place of the lane itself.
// Read in the lane's layout, the carry-less product of two halves (each x^63 at bit 0) is their product
// times x, and a remainder reversed into bits 1..32 of a half is worth itself times x^31: so the
// multiplier of H is Reflect32(x^(D + 32) mod P) << 1 and that of L Reflect32(x^(D - 32) mod P) << 1.
constexpr uint64_t Multiplier(int n) { return uint64_t(Reflect32(XPowerModP(n))) << 1; }

// Four lanes at a time (a fold by 512 bits), then one (128 bits).
constexpr uint64_t kBy512ForH = Multiplier(512 + 32);
constexpr uint64_t kBy512ForL = Multiplier(512 - 32);
constexpr uint64_t kBy128ForH = Multiplier(128 + 32);
constexpr uint64_t kBy128ForL = Multiplier(128 - 32);

// Below this many bytes the byte-table loop is as fast: the folding's last lane goes through it too.
constexpr int64_t kFolding16MinSize = 64;
// Below this the 64-byte vectors have no four of them to fold.
constexpr int64_t kFolding64MinSize = 256;

uint32_t Bytewise(uint32_t crc, const void* buffer, int64_t size) {
    if (buffer == nullptr || size < 1) return crc;
    // zlib's crc32 inverts on entry and on exit; inverting around it gives the plain register value.
    return ~static_cast<uint32_t>(
        crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), static_cast<size_t>(size)));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define BRIMLOW_CRC32_FOLDING 1

__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i FoldInto(__m128i lane, __m128i multipliers,
                                                                               __m128i next) {
    const __m128i h = _mm_clmulepi64_si128(lane, multipliers, 0x00);
    const __m128i l = _mm_clmulepi64_si128(lane, multipliers, 0x11);
    return _mm_xor_si128(_mm_xor_si128(h, l), next);
}

__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i Load16(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("pclmul,sse4.1"))) __m128i Multipliers16(uint64_t forH, uint64_t forL) {
    return _mm_set_epi64x(static_cast<long long>(forL), static_cast<long long>(forH));
}

// Folds lane x3 over the whole 16-byte lanes at p, then takes the lane and the bytes after it through
// the byte-table loop: the lane is congruent to all the data up to its end, so its CRC from 0 is the
// data's, and the bytes after it follow on.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishLanes(__m128i x3, const uint8_t* p, int64_t size) {
    const __m128i by128 = Multipliers16(kBy128ForH, kBy128ForL);
    for (; size >= 16; p += 16, size -= 16) x3 = FoldInto(x3, by128, Load16(p));
    alignas(16) uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), x3);
    return Bytewise(Bytewise(0, lane, 16), p, size);
}

// size >= kFolding16MinSize.
__attribute__((target("pclmul,sse4.1"))) uint32_t Fold16(uint32_t crc, const uint8_t* p, int64_t size) {
    const __m128i by512 = Multipliers16(kBy512ForH, kBy512ForL);
    const __m128i by128 = Multipliers16(kBy128ForH, kBy128ForL);
    // The running value enters as the first 32 bits of the data: the register after the bytes is
    // (crc * x^(8 * size) + data * x^32) mod P.
    __m128i x0 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load16(p + 16);
    __m128i x2 = Load16(p + 32);
    __m128i x3 = Load16(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = FoldInto(x0, by512, Load16(p));
        x1 = FoldInto(x1, by512, Load16(p + 16));
        x2 = FoldInto(x2, by512, Load16(p + 32));
        x3 = FoldInto(x3, by512, Load16(p + 48));
    }
    x1 = FoldInto(x0, by128, x1);
    x2 = FoldInto(x1, by128, x2);
    x3 = FoldInto(x2, by128, x3);
    return FinishLanes(x3, p, size);
}

#define BRIMLOW_CRC32_WIDE_TARGET target("avx512f,vpclmulqdq,pclmul,sse4.1")

// The same four lanes in each 64-byte vector: a fold by 2048 bits over four vectors at a time, then
// by 512 bits, then the vector's lanes one into the next.
constexpr uint64_t kBy2048ForH = Multiplier(2048 + 32);
constexpr uint64_t kBy2048ForL = Multiplier(2048 - 32);

__attribute__((BRIMLOW_CRC32_WIDE_TARGET, always_inline)) inline __m512i FoldInto64(__m512i x, __m512i multipliers,
                                                                                 __m512i next) {
    const __m512i h = _mm512_clmulepi64_epi128(x, multipliers, 0x00);
    const __m512i l = _mm512_clmulepi64_epi128(x, multipliers, 0x11);
    return _mm512_ternarylogic_epi64(h, l, next, 0x96); // h ^ l ^ next
}

// size >= kFolding64MinSize.
__attribute__((BRIMLOW_CRC32_WIDE_TARGET)) uint32_t Fold64(uint32_t crc, const uint8_t* p, int64_t size) {
    // The pair of multipliers in every lane.
    const auto h2048 = static_cast<long long>(kBy2048ForH), l2048 = static_cast<long long>(kBy2048ForL);
    const auto h512 = static_cast<long long>(kBy512ForH), l512 = static_cast<long long>(kBy512ForL);
    const __m512i by2048 = _mm512_set_epi64(l2048, h2048, l2048, h2048, l2048, h2048, l2048, h2048);
    const __m512i by512 = _mm512_set_epi64(l512, h512, l512, h512, l512, h512, l512, h512);
    const __m128i by128 = Multipliers16(kBy128ForH, kBy128ForL);
    const __m512i first = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc)));
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), first);
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    size -= 256;
    for (; size >= 256; p += 256, size -= 256) {
        x0 = FoldInto64(x0, by2048, _mm512_loadu_si512(p));
        x1 = FoldInto64(x1, by2048, _mm512_loadu_si512(p + 64));
        x2 = FoldInto64(x2, by2048, _mm512_loadu_si512(p + 128));
        x3 = FoldInto64(x3, by2048, _mm512_loadu_si512(p + 192));
    }
    x1 = FoldInto64(x0, by512, x1);
    x2 = FoldInto64(x1, by512, x2);
    x3 = FoldInto64(x2, by512, x3);
    for (; size >= 64; p += 64, size -= 64) x3 = FoldInto64(x3, by512, _mm512_loadu_si512(p));
    __m128i lane = _mm512_maskz_extracti32x4_epi32(0xF, x3, 0);
    lane = FoldInto(lane, by128, _mm512_maskz_extracti32x4_epi32(0xF, x3, 1));
    lane = FoldInto(lane, by128, _mm512_maskz_extracti32x4_epi32(0xF, x3, 2));
    lane = FoldInto(lane, by128, _mm512_maskz_extracti32x4_epi32(0xF, x3, 3));
    return FinishLanes(lane, p, size);
}
#undef BRIMLOW_CRC32_WIDE_TARGET

// The widest method the CPU has.
TABSCRC32Method Widest() {
    static const TABSCRC32Method widest = [] {
        __builtin_cpu_init(); // may run before the runtime's own initialisation
        if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1")) return TABSCRC32Method::Bytewise;
        if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("vpclmulqdq"))
            return TABSCRC32Method::Folding16;
        return TABSCRC32Method::Folding64;
    }();
    return widest;
}
#else
TABSCRC32Method Widest() { return TABSCRC32Method::Bytewise; }
#endif

} // namespace crc32_folding

bool ABSCRC32MethodSupported(TABSCRC32Method method) {
    return static_cast<int>(method) <= static_cast<int>(crc32_folding::Widest());
}

uint32_t ABSCalcCRC32With(TABSCRC32Method method, uint32_t crc, const void* buffer, int64_t size) {
    using namespace crc32_folding;
    if (!ABSCRC32MethodSupported(method) || buffer == nullptr) method = TABSCRC32Method::Bytewise;
#ifdef BRIMLOW_CRC32_FOLDING
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (method == TABSCRC32Method::Folding64 && size >= kFolding64MinSize) return Fold64(crc, p, size);
    if (method != TABSCRC32Method::Bytewise && size >= kFolding16MinSize) return Fold16(crc, p, size);
#endif
    return Bytewise(crc, buffer, size);
}

uint32_t ABSCalcCRC32(uint32_t crc, const void* buffer, int64_t size) {
    return ABSCalcCRC32With(crc32_folding::Widest(), crc, buffer, size);
}

} // namespace brimlow
