/*
 * Computes MD4, RIPEMD-128 and RIPEMD-256 digests and uses them to digest, replace or mask data as
 * a protection step. Bytes enter through Calc, which gathers them into 64-byte blocks for the
 * virtual Transform; Done pads, compresses the last block and writes FDigestBytes. Init comes
 * before the first Calc of an object, and Done leaves the running state fresh again while the
 * digest stays readable. The RIPEMD classes inherit this flow and replace the compression,
 * RIPEMD-256 also the start values. The static Calc functions and CodeBuf drive the same sequence
 * for buffers, streams and files.
 */
#include "dbengine/storage/ABSHash.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSSecret.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"

namespace brimlow {

namespace {

constexpr int32_t kStreamChunk = 4096;

// Needs 0 < n < 32: with n = 0 the right shift would be by 32, which is undefined. The rotations
// used here run from 3 to 19.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The copy allows any alignment of p, which matters because Calc passes blocks straight from
// caller memory. The word takes the host's byte order, so a little-endian host is required: bytes
// 61 62 63 80 become 0x80636261.
inline uint32_t Load32LE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t F1(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t F2(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t F3(uint32_t x, uint32_t y, uint32_t z) { return (x | ~y) ^ z; }
inline uint32_t F4(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }

// The RIPEMD word orders and rotations of the left and right lines, four rounds of 16 steps.
constexpr uint8_t kRL[64] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                             7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                             3, 10, 14, 4, 9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                             1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2};
constexpr uint8_t kRR[64] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                             6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                             15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                             8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr uint8_t kSL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                             7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                             11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                             11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kSR[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                             9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                             9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                             15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t kKL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t kKR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

inline uint32_t LeftF(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
    case 0: return F1(x, y, z);
    case 1: return F2(x, y, z);
    case 2: return F3(x, y, z);
    default: return F4(x, y, z);
    }
}

// The right line takes the same four functions in reverse order: round 0 uses F4 and round 3 uses
// F1.
inline uint32_t RightF(int round, uint32_t x, uint32_t y, uint32_t z) { return LeftF(3 - round, x, y, z); }

// One round (16 steps) of each line on its own registers.
inline void RipeRound(int round, const uint32_t* x, uint32_t (&l)[4], uint32_t (&r)[4]) {
    for (int i = 16 * round; i < 16 * round + 16; ++i) {
        // The tables are indexed by the overall step, the constants by the round. At i = 16 the
        // left line adds word 7 and rotates by 7, while the right line adds word 6 and rotates by
        // 9. The registers then move one place, and after 16 steps, a multiple of four, they are
        // back in their roles, so callers can combine them by fixed index.
        uint32_t t = Rotl(l[0] + LeftF(round, l[1], l[2], l[3]) + x[kRL[i]] + kKL[round], kSL[i]);
        l[0] = l[3];
        l[3] = l[2];
        l[2] = l[1];
        l[1] = t;
        t = Rotl(r[0] + RightF(round, r[1], r[2], r[3]) + x[kRR[i]] + kKR[round], kSR[i]);
        r[0] = r[3];
        r[3] = r[2];
        r[2] = r[1];
        r[1] = t;
    }
}

void LoadBlock(const uint8_t* block, uint32_t (&x)[16]) {
    for (int i = 0; i < 16; ++i) x[i] = Load32LE(block + 4 * i);
}

template <class H>
std::shared_ptr<THash> CreateHash(std::shared_ptr<TProtection> protection) {
    return std::make_shared<H>(std::move(protection));
}

// The published vectors "abc" of each algorithm.
template <class H>
bool HashSelfTest(const char* expectedHex) {
    // An exception in any step counts as a failed test, so the caller gets false instead of a
    // throw.
    try {
        H hash;
        hash.Init();
        hash.Calc("abc", 3);
        hash.Done();
        return StrToFormat(std::string_view(reinterpret_cast<const char*>(hash.DigestKey()),
                                            static_cast<size_t>(hash.DigestKeySize())),
                           1016) == expectedHex;
    } catch (...) {
        return false;
    }
}

} // namespace

// --- the framework ---

THash::~THash() = default;

// Formats whatever DigestKey holds at the moment, so call it after Done and before the next Init,
// which wipes those bytes.
std::string THash::DigestStr(int32_t format) {
    return StrToFormat(std::string_view(reinterpret_cast<const char*>(DigestKey()), static_cast<size_t>(DigestKeySize())),
                       format);
}

std::string THash::CalcBuffer(const THashClass& cls, const void* buffer, int64_t bufferSize,
                              std::shared_ptr<TProtection> protection, int32_t format) {
    std::shared_ptr<THash> hash = cls.Create(std::move(protection));
    // An empty buffer skips the loop below and still yields a digest, that of no data.
    hash->CodeInit(TPAction::paCalc);
    // The chained protections see the data in pieces the size of an int32_t.
    const auto* p = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t> piece;
    for (int64_t done = 0; done < bufferSize;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(bufferSize - done, 1 << 20));
        // The data is copied because CodeBuf takes a writable buffer and a chained protection may
        // change it; the caller's buffer is const. A buffer of 2.5 MiB goes through as pieces of
        // 1048576, 1048576 and 524288 bytes.
        piece.assign(p + done, p + done + n);
        hash->CodeBuf(piece.data(), n, TPAction::paCalc);
        done += n;
    }
    WipeBytes(piece.data(), piece.size());
    hash->CodeDone(TPAction::paCalc);
    return hash->DigestStr(format);
}

std::string THash::CalcString(const THashClass& cls, std::string_view data, std::shared_ptr<TProtection> protection,
                              int32_t format) {
    return CalcBuffer(cls, data.data(), static_cast<int64_t>(data.size()), std::move(protection), format);
}

std::string THash::CalcStream(const THashClass& cls, TStream& stream, int64_t streamSize,
                              std::shared_ptr<TProtection> protection, int32_t format) {
    std::shared_ptr<THash> hash = cls.Create(std::move(protection));
    hash->CodeStream(&stream, nullptr, streamSize, TPAction::paCalc);
    return hash->DigestStr(format);
}

std::string THash::CalcFile(const THashClass& cls, const std::string& fileName, std::shared_ptr<TProtection> protection,
                            int32_t format) {
    TFileStream file(FromFileSystemName(fileName), fmOpenRead | fmShareDenyNone);
    return CalcStream(cls, file, -1, std::move(protection), format);
}

void THash::CodeInit(TPAction action) {
    TProtection::CodeInit(action);
    Init();
    if (action == TPAction::paWipe) ScrambleBuffer(TimeSeed(), DigestKey(), DigestKeySize());
}

void THash::CodeDone(TPAction action) {
    TProtection::CodeDone(action);
    // After paCalc the digest is the result and must be kept. After the other actions it was just
    // working material, so Init wipes it and the running state.
    if (action == TPAction::paCalc)
        Done();
    else
        Init();
}

void THash::CodeBuf(void* buffer, int32_t size, TPAction action) {
    // The inherited step runs before this hash's own step, but after it for paDecode: decoding has
    // to undo the steps in the reverse order of encoding.
    if (action != TPAction::paDecode) TProtection::CodeBuf(buffer, size, action);
    if (Actions().Contains(action)) {
        auto* p = static_cast<uint8_t*>(buffer);
        const int32_t d = DigestKeySize();
        switch (action) {
        case TPAction::paCalc:
            Calc(buffer, size);
            break;
        case TPAction::paScramble:
        case TPAction::paWipe:
            for (int32_t at = 0; at < size; at += d) {
                const int32_t n = std::min(d, size - at);
                // Starting afresh makes each piece depend on its own bytes alone. With a 16-byte
                // digest, 40 bytes are handled as 16, 16 and 8, and the last piece receives just
                // the first 8 bytes of its digest.
                Init();
                Calc(p + at, n);
                Done();
                std::memcpy(p + at, DigestKey(), static_cast<size_t>(n));
            }
            break;
        case TPAction::paEncode:
        case TPAction::paDecode:
            for (int32_t at = 0; at < size; at += d) {
                const int32_t n = std::min(d, size - at);
                // The key stream depends on the previous digest and not on the data, so the same
                // xor both encodes and decodes. The unused tail of a digest is dropped at the end
                // of a buffer, so both directions must split the data alike: with 16-byte digests,
                // 20 then 12 bytes use three digests, 32 bytes at once use two.
                Calc(DigestKey(), d);
                Done();
                const uint8_t* key = DigestKey();
                for (int32_t i = 0; i < n; ++i) p[at + i] ^= key[i];
            }
            break;
        }
    }
    if (action == TPAction::paDecode) TProtection::CodeBuf(buffer, size, action);
}

// --- the 64-byte block family ---

THash_MD4::~THash_MD4() {
    WipeBytes(FBuffer, sizeof FBuffer);
    WipeBytes(FDigest, sizeof FDigest);
    WipeBytes(FDigestBytes, sizeof FDigestBytes);
}

// The description is built on the first call and the same object is returned from then on, so
// references to it stay valid. DigestSize is also what Done goes by when it decides how many state
// words to write out.
const THashClass& THash_MD4::ClassInfo() {
    static const THashClass cls{"THash_MD4", 16, &CreateHash<THash_MD4>,
                                [] { return HashSelfTest<THash_MD4>("a448017aaf21d8525fc10ae87aa6729d"); }};
    return cls;
}

const THashClass& THash_RipeMD128::ClassInfo() {
    static const THashClass cls{"THash_RipeMD128", 16, &CreateHash<THash_RipeMD128>,
                                [] { return HashSelfTest<THash_RipeMD128>("c14a12199c66e4ba84636b0f69144c77"); }};
    return cls;
}

// The size of 32 makes the inherited Done write eight state words instead of four.
const THashClass& THash_RipeMD256::ClassInfo() {
    static const THashClass cls{
        "THash_RipeMD256", 32, &CreateHash<THash_RipeMD256>, [] {
            return HashSelfTest<THash_RipeMD256>("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
        }};
    return cls;
}

// Kept apart from Init so that Done can restart the state without wiping the finished digest.
void THash_MD4::InitState() {
    FDigest[0] = 0x67452301;
    FDigest[1] = 0xEFCDAB89;
    FDigest[2] = 0x98BADCFE;
    FDigest[3] = 0x10325476;
}

// The first four words start the left line as in MD4, the other four start the right line.
void THash_RipeMD256::InitState() {
    THash_MD4::InitState();
    FDigest[4] = 0x76543210;
    FDigest[5] = 0xFEDCBA98;
    FDigest[6] = 0x89ABCDEF;
    FDigest[7] = 0x01234567;
}

void THash_MD4::Init() {
    WipeBytes(FBuffer, sizeof FBuffer);
    WipeBytes(FDigest, sizeof FDigest);
    WipeBytes(FDigestBytes, sizeof FDigestBytes);
    FCount = 0;
    // Has to come last: wiping FDigest after it would destroy the start values. The call is
    // virtual, so RIPEMD-256 gets its eight words here.
    InitState();
}

void THash_MD4::Calc(const void* data, int64_t dataSize) {
    if (data == nullptr || dataSize <= 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    // The fill level of FBuffer is not stored but follows from FCount, so it must be read before
    // FCount grows. With 10 bytes waiting and 100 arriving, 54 complete the block, 46 are kept,
    // and FCount becomes 110, where 110 % 64 is 46 again.
    size_t used = static_cast<size_t>(FCount % 64);
    FCount += static_cast<uint64_t>(dataSize);
    size_t left = static_cast<size_t>(dataSize);
    if (used > 0) {
        const size_t n = std::min(left, 64 - used);
        std::memcpy(FBuffer + used, p, n);
        p += n;
        left -= n;
        used += n;
        // The input is used up and the block is still partial; going on would compress it too
        // early.
        if (used < 64) return;
        Transform(FBuffer);
    }
    // Full blocks are compressed where they lie, without a copy through FBuffer.
    for (; left >= 64; p += 64, left -= 64) Transform(p);
    if (left > 0) std::memcpy(FBuffer, p, left);
}

void THash_MD4::Done() {
    const uint64_t bits = FCount * 8;
    size_t used = static_cast<size_t>(FCount % 64);
    // Calc never leaves a full block behind, so used is at most 63 and the marker byte fits.
    FBuffer[used++] = 0x80;
    // The length needs the last 8 bytes of a block. After 55 bytes of data the marker brings used
    // to 56 and one block is enough; after 56 bytes it is 57, so this block is filled with zeros
    // and the length goes into another. For "abc", zeros fill bytes 4 to 55 and byte 56 holds 24,
    // the length in bits.
    if (used > 56) {
        std::memset(FBuffer + used, 0, 64 - used);
        Transform(FBuffer);
        used = 0;
    }
    std::memset(FBuffer + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) FBuffer[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
    Transform(FBuffer);
    // Four words for a 16-byte digest, eight for a 32-byte one. The shifts put out the low byte
    // first on any host.
    const int32_t words = DigestKeySize() / 4;
    for (int32_t i = 0; i < words; ++i)
        for (int b = 0; b < 4; ++b) FDigestBytes[4 * i + b] = static_cast<uint8_t>(FDigest[i] >> (8 * b));
    // The running state starts over; the digest stays readable until the next Init.
    WipeBytes(FBuffer, sizeof FBuffer);
    WipeBytes(FDigest, sizeof FDigest);
    FCount = 0;
    InitState();
}

void THash_MD4::Transform(const uint8_t* block) {
    uint32_t x[16];
    LoadBlock(block, x);
    uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    // The registers are not moved between steps; the calls rotate their roles instead, updating a,
    // d, c and b in turn.
    auto step = [](uint32_t& v, uint32_t f, uint32_t w, uint32_t k, int s) { v = Rotl(v + f + w + k, s); };
    for (int i = 0; i < 16; i += 4) {
        step(a, F2(b, c, d), x[i], 0, 3);
        step(d, F2(a, b, c), x[i + 1], 0, 7);
        step(c, F2(d, a, b), x[i + 2], 0, 11);
        step(b, F2(c, d, a), x[i + 3], 0, 19);
    }
    // Majority: a result bit is set when at least two of the three input bits are.
    auto g = [](uint32_t u, uint32_t v, uint32_t w) { return (u & v) | (u & w) | (v & w); };
    for (int i = 0; i < 4; ++i) {
        step(a, g(b, c, d), x[i], 0x5A827999, 3);
        step(d, g(a, b, c), x[i + 4], 0x5A827999, 5);
        step(c, g(d, a, b), x[i + 8], 0x5A827999, 9);
        step(b, g(c, d, a), x[i + 12], 0x5A827999, 13);
    }
    // Gives the third round the word order 0, 8, 4, 12, then 2, 10, 6, 14, then 1, 9, 5, 13, then
    // 3, 11, 7, 15.
    constexpr int kOrder3[4] = {0, 2, 1, 3};
    for (int i : kOrder3) {
        step(a, F1(b, c, d), x[i], 0x6ED9EBA1, 3);
        step(d, F1(a, b, c), x[i + 8], 0x6ED9EBA1, 9);
        step(c, F1(d, a, b), x[i + 4], 0x6ED9EBA1, 11);
        step(b, F1(c, d, a), x[i + 12], 0x6ED9EBA1, 15);
    }
    // The block's result is added to the old state, not stored over it, which chains each block to
    // those before it.
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    WipeBytes(x, sizeof x);
}

void THash_RipeMD128::Transform(const uint8_t* block) {
    uint32_t x[16];
    LoadBlock(block, x);
    uint32_t l[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    uint32_t r[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    for (int round = 0; round < 4; ++round) RipeRound(round, x, l, r);
    // The two lines are combined crosswise with the old state, each sum going one word along. The
    // new word 0 waits in t because the old FDigest[0] is still needed for FDigest[3].
    const uint32_t t = FDigest[1] + l[2] + r[3];
    FDigest[1] = FDigest[2] + l[3] + r[0];
    FDigest[2] = FDigest[3] + l[0] + r[1];
    FDigest[3] = FDigest[0] + l[1] + r[2];
    FDigest[0] = t;
    WipeBytes(x, sizeof x);
}

void THash_RipeMD256::Transform(const uint8_t* block) {
    uint32_t x[16];
    LoadBlock(block, x);
    uint32_t l[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    uint32_t r[4] = {FDigest[4], FDigest[5], FDigest[6], FDigest[7]};
    // After round n the lines exchange their register n (A, B, C, D).
    for (int round = 0; round < 4; ++round) {
        RipeRound(round, x, l, r);
        // This exchange is the one place where the two halves mix. Without it the digest would be
        // two independent 128-bit results side by side.
        std::swap(l[round], r[round]);
    }
    // Each line is added to its own half of the state, without the crosswise sums of RIPEMD-128.
    for (int i = 0; i < 4; ++i) {
        FDigest[i] += l[i];
        FDigest[4 + i] += r[i];
    }
    WipeBytes(x, sizeof x);
}

} // namespace brimlow
