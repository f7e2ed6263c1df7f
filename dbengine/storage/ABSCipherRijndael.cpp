#include "dbengine/storage/ABSCipherRijndael.h"

#include <array>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRIMLOW_RIJNDAEL_INSTRUCTIONS 1
#endif

#include "dbengine/storage/ABSCipherField.h"

namespace brimlow {

namespace {

using GF = GF256<0x11B>; // x^8 + x^4 + x^3 + x + 1

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
constexpr uint32_t Ror32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

struct Tables {
    uint8_t S[256];
    uint8_t InvS[256];
    uint32_t Te[4][256];
    uint32_t Td[4][256];
};

constexpr Tables MakeTables() {
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t inv = GF::Inverse(static_cast<uint8_t>(x));
        const uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
        t.S[x] = s;
        t.InvS[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.S[x];
        const uint32_t e = uint32_t(GF::Mul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | GF::Mul(s, 3);
        const uint8_t i = t.InvS[x];
        const uint32_t d = uint32_t(GF::Mul(i, 14)) << 24 | uint32_t(GF::Mul(i, 9)) << 16 | uint32_t(GF::Mul(i, 13)) << 8 |
                           GF::Mul(i, 11);
        for (int k = 0; k < 4; ++k) {
            t.Te[k][x] = Ror32(e, 8 * k);
            t.Td[k][x] = Ror32(d, 8 * k);
        }
    }
    return t;
}

constexpr Tables T = MakeTables();

inline uint32_t SubWord(uint32_t w) {
    return uint32_t(T.S[w >> 24]) << 24 | uint32_t(T.S[(w >> 16) & 0xFF]) << 16 | uint32_t(T.S[(w >> 8) & 0xFF]) << 8 |
           T.S[w & 0xFF];
}

// InvMixColumns of one round-key word (the decoding schedule of the equivalent inverse cipher).
inline uint32_t InvMixWord(uint32_t w) {
    return T.Td[0][T.S[w >> 24]] ^ T.Td[1][T.S[(w >> 16) & 0xFF]] ^ T.Td[2][T.S[(w >> 8) & 0xFF]] ^
           T.Td[3][T.S[w & 0xFF]];
}

// FIPS 197 Appendix C.1.
constexpr uint8_t kTestKey[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                  0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
constexpr uint8_t kTestPlain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr uint8_t kTestCipher[16] = {0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                                     0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};

} // namespace

void TRijndaelKey::SetKey(const uint8_t* key, int32_t size) {
    const int nk = size <= 16 ? 4 : size <= 24 ? 6 : 8;
    FRounds = nk + 6;
    const int total = 4 * (FRounds + 1);
    for (int i = 0; i < nk; ++i) Enc[i] = Load32BE(key + 4 * i);
    uint32_t rcon = 0x01000000;
    for (int i = nk; i < total; ++i) {
        uint32_t temp = Enc[i - 1];
        if (i % nk == 0) {
            temp = SubWord((temp << 8) | (temp >> 24)) ^ rcon;
            rcon = uint32_t(GF::Mul(static_cast<uint8_t>(rcon >> 24), 2)) << 24;
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        Enc[i] = Enc[i - nk] ^ temp;
    }
    for (int r = 0; r <= FRounds; ++r)
        for (int c = 0; c < 4; ++c) {
            const uint32_t w = Enc[4 * (FRounds - r) + c];
            Dec[4 * r + c] = (r == 0 || r == FRounds) ? w : InvMixWord(w);
        }
    for (int i = 0; i < total; ++i) {
        Store32BE(EncBytes + 4 * i, Enc[i]);
        Store32BE(DecBytes + 4 * i, Dec[i]);
    }
}

namespace {

// The rounds of either direction over N blocks side by side (their table look-ups overlap, where one
// block alone waits for each round's). Word j of a round takes its four bytes from the words j,
// j + step, j + 2 step and j + 3 step: the row shift (step 1) or its inverse (step 3). Every block is
// read before any is written, so in may equal out.
template <int Step, int N>
inline void Rounds(const uint32_t* rk, int rounds, const uint32_t (&table)[4][256], const uint8_t (&box)[256],
                   const uint8_t* in, uint8_t* out) {
    uint32_t s[N][4], t[N][4];
    for (int b = 0; b < N; ++b)
        for (int j = 0; j < 4; ++j) s[b][j] = Load32BE(in + 16 * b + 4 * j) ^ rk[j];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        for (int b = 0; b < N; ++b)
            for (int j = 0; j < 4; ++j)
                t[b][j] = table[0][s[b][j] >> 24] ^ table[1][(s[b][(j + Step) & 3] >> 16) & 0xFF] ^
                          table[2][(s[b][(j + 2 * Step) & 3] >> 8) & 0xFF] ^ table[3][s[b][(j + 3 * Step) & 3] & 0xFF] ^
                          rk[j];
        for (int b = 0; b < N; ++b)
            for (int j = 0; j < 4; ++j) s[b][j] = t[b][j];
    }
    rk += 4;
    for (int b = 0; b < N; ++b)
        for (int j = 0; j < 4; ++j) {
            const uint32_t w = uint32_t(box[s[b][j] >> 24]) << 24 | uint32_t(box[(s[b][(j + Step) & 3] >> 16) & 0xFF]) << 16 |
                               uint32_t(box[(s[b][(j + 2 * Step) & 3] >> 8) & 0xFF]) << 8 |
                               box[s[b][(j + 3 * Step) & 3] & 0xFF];
            t[b][j] = w ^ rk[j];
        }
    for (int b = 0; b < N; ++b)
        for (int j = 0; j < 4; ++j) Store32BE(out + 16 * b + 4 * j, t[b][j]);
}

// n blocks by the tables, two at a time.
template <int Step>
void TableBlocks(const uint32_t* rk, int rounds, const uint32_t (&table)[4][256], const uint8_t (&box)[256],
                 const uint8_t* in, uint8_t* out, int32_t n) {
    for (; n >= 2; n -= 2, in += 32, out += 32) Rounds<Step, 2>(rk, rounds, table, box, in, out);
    if (n == 1) Rounds<Step, 1>(rk, rounds, table, box, in, out);
}

#ifdef BRIMLOW_RIJNDAEL_INSTRUCTIONS

// The processor's AES instructions (compiled for them in these functions only; called only where the
// processor has them). A round key is 16 bytes in cipher order, so the state needs no byte swapping.
#define BRIMLOW_AES_TARGET __attribute__((target("aes,sse4.1")))

// N blocks side by side: each instruction's latency is covered by the other blocks' rounds.
template <bool Decrypting, int N>
BRIMLOW_AES_TARGET inline void InstructionGroup(const uint8_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    __m128i s[N];
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(rk));
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) s[b] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b)), first);
    for (int r = 1; r < rounds; ++r) {
        const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(rk + 16 * r));
#pragma GCC unroll 8
        for (int b = 0; b < N; ++b) s[b] = Decrypting ? _mm_aesdec_si128(s[b], k) : _mm_aesenc_si128(s[b], k);
    }
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(rk + 16 * rounds));
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) {
        s[b] = Decrypting ? _mm_aesdeclast_si128(s[b], last) : _mm_aesenclast_si128(s[b], last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), s[b]);
    }
}

template <bool Decrypting>
BRIMLOW_AES_TARGET void InstructionBlocks(const uint8_t* rk, int rounds, const uint8_t* in, uint8_t* out, int32_t n) {
    switch (n) {
    case 8: InstructionGroup<Decrypting, 8>(rk, rounds, in, out); break;
    case 7: InstructionGroup<Decrypting, 7>(rk, rounds, in, out); break;
    case 6: InstructionGroup<Decrypting, 6>(rk, rounds, in, out); break;
    case 5: InstructionGroup<Decrypting, 5>(rk, rounds, in, out); break;
    case 4: InstructionGroup<Decrypting, 4>(rk, rounds, in, out); break;
    case 3: InstructionGroup<Decrypting, 3>(rk, rounds, in, out); break;
    case 2: InstructionGroup<Decrypting, 2>(rk, rounds, in, out); break;
    default: InstructionGroup<Decrypting, 1>(rk, rounds, in, out); break;
    }
}

// One group of a CBC (Cts false) or CTS chain being deciphered: N (0 to 8) blocks from `in` to `out`
// (in may equal out: every block is read first), chained from the feedback f; returns the feedback
// after them. With Tail, one more lane enciphers the feedback after the group, the key stream of a
// last part block, into x: it runs beside the blocks' rounds instead of after them.
template <bool Cts, int N, bool Tail>
BRIMLOW_AES_TARGET inline __m128i ChainGroup(const uint8_t* dk, const uint8_t* ek, int rounds, __m128i f,
                                             const uint8_t* in, uint8_t* out, __m128i& x) {
    __m128i c[N > 0 ? N : 1], s[N > 0 ? N : 1];
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(dk));
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) {
        c[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b));
        s[b] = _mm_xor_si128(c[b], first);
    }
    if constexpr (Tail) {
        __m128i t = f;
        if constexpr (Cts) {
#pragma GCC unroll 8
            for (int b = 0; b < N; ++b) t = _mm_xor_si128(t, c[b]);
        } else if constexpr (N > 0) {
            t = c[N - 1];
        }
        x = _mm_xor_si128(t, _mm_load_si128(reinterpret_cast<const __m128i*>(ek)));
    }
    for (int r = 1; r < rounds; ++r) {
        const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(dk + 16 * r));
#pragma GCC unroll 8
        for (int b = 0; b < N; ++b) s[b] = _mm_aesdec_si128(s[b], k);
        if constexpr (Tail) x = _mm_aesenc_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(ek + 16 * r)));
    }
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(dk + 16 * rounds));
    if constexpr (Tail) x = _mm_aesenclast_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(ek + 16 * rounds)));
#pragma GCC unroll 8
    for (int b = 0; b < N; ++b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), _mm_xor_si128(_mm_aesdeclast_si128(s[b], last), f));
        f = Cts ? _mm_xor_si128(f, c[b]) : c[b];
    }
    return f;
}

// The last group of a chain, of n (0 to N) blocks.
template <bool Cts, bool Tail, int N = 8>
BRIMLOW_AES_TARGET inline __m128i LastChainGroup(int n, const uint8_t* dk, const uint8_t* ek, int rounds, __m128i f,
                                                 const uint8_t* in, uint8_t* out, __m128i& x) {
    if constexpr (N == 0) {
        return ChainGroup<Cts, 0, Tail>(dk, ek, rounds, f, in, out, x);
    } else {
        if (n == N) return ChainGroup<Cts, N, Tail>(dk, ek, rounds, f, in, out, x);
        return LastChainGroup<Cts, Tail, N - 1>(n, dk, ek, rounds, f, in, out, x);
    }
}

// A CBC or CTS buffer deciphered with the instructions: groups of eight blocks, then the last group
// with the last part block's key stream beside it; the bytes of GroupsChainDecode.
template <bool Cts>
BRIMLOW_AES_TARGET void InstructionChainDecode(const uint8_t* dk, const uint8_t* ek, int rounds, uint8_t* feedback,
                                               const uint8_t* in, uint8_t* out, int32_t size) {
    const int32_t whole = size - size % 16;
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    __m128i x = _mm_setzero_si128();
    int32_t i = 0;
    for (; whole - i > 128; i += 128) f = ChainGroup<Cts, 8, false>(dk, ek, rounds, f, in + i, out + i, x);
    const int n = (whole - i) / 16;
    if (whole == size) {
        f = LastChainGroup<Cts, false>(n, dk, ek, rounds, f, in + i, out + i, x);
    } else {
        f = LastChainGroup<Cts, true>(n, dk, ek, rounds, f, in + i, out + i, x);
        alignas(16) uint8_t stream[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(stream), x);
        for (int32_t j = 0; j < size - whole; ++j) out[whole + j] = static_cast<uint8_t>(in[whole + j] ^ stream[j]);
        f = _mm_xor_si128(f, x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
}

bool ProcessorHasAES() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

#else

bool ProcessorHasAES() { return false; }

#endif

// -1 until first asked, then 1 when the instructions are used, 0 when the tables are.
std::atomic<int8_t> gUseInstructions{-1};

inline bool UseInstructions() {
    int8_t use = gUseInstructions.load(std::memory_order_relaxed);
    if (use < 0) {
        use = ProcessorHasAES() ? 1 : 0;
        gUseInstructions.store(use, std::memory_order_relaxed);
    }
    return use != 0;
}

} // namespace

void SetRijndaelProcessorInstructions(bool enabled) {
    gUseInstructions.store(enabled && ProcessorHasAES() ? 1 : 0, std::memory_order_relaxed);
}

bool RijndaelProcessorInstructions() { return UseInstructions(); }

void TRijndaelKey::Encrypt(const uint8_t* in, uint8_t* out) const {
#ifdef BRIMLOW_RIJNDAEL_INSTRUCTIONS
    if (UseInstructions()) return InstructionBlocks<false>(EncBytes, FRounds, in, out, 1);
#endif
    Rounds<1, 1>(Enc, FRounds, T.Te, T.S, in, out);
}

void TRijndaelKey::Decrypt(const uint8_t* in, uint8_t* out) const {
#ifdef BRIMLOW_RIJNDAEL_INSTRUCTIONS
    if (UseInstructions()) return InstructionBlocks<true>(DecBytes, FRounds, in, out, 1);
#endif
    Rounds<3, 1>(Dec, FRounds, T.Td, T.InvS, in, out);
}

void TRijndaelKey::EncryptBlocks(const uint8_t* in, uint8_t* out, int32_t n) const {
#ifdef BRIMLOW_RIJNDAEL_INSTRUCTIONS
    if (UseInstructions()) return InstructionBlocks<false>(EncBytes, FRounds, in, out, n);
#endif
    TableBlocks<1>(Enc, FRounds, T.Te, T.S, in, out, n);
}

void TRijndaelKey::DecryptBlocks(const uint8_t* in, uint8_t* out, int32_t n) const {
#ifdef BRIMLOW_RIJNDAEL_INSTRUCTIONS
    if (UseInstructions()) return InstructionBlocks<true>(DecBytes, FRounds, in, out, n);
#endif
    TableBlocks<3>(Dec, FRounds, T.Td, T.InvS, in, out, n);
}

bool TRijndaelKey::DecryptChain(bool cts, uint8_t* feedback, const uint8_t* in, uint8_t* out, int32_t size) const {
#ifdef BRIMLOW_RIJNDAEL_INSTRUCTIONS
    if (UseInstructions()) {
        if (cts)
            InstructionChainDecode<true>(DecBytes, EncBytes, FRounds, feedback, in, out, size);
        else
            InstructionChainDecode<false>(DecBytes, EncBytes, FRounds, feedback, in, out, size);
        return true;
    }
#endif
    return false;
}

const TCipherSelfTest TRijndaelKey::kSelfTest{kTestKey, 16, kTestPlain, kTestCipher};

template class TBlockCipher<TRijndaelKey>;

const TCipherClass& TRijndaelKey::Class() { return CipherClassRijndael(); }

const TCipherClass& CipherClassRijndael() { return CipherClassOf<TCipher_Rijndael>(); }

} // namespace brimlow
