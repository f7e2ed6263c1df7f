#include "dbengine/storage/ABSCipherDES.h"

#include <array>

namespace brimlow {

namespace {

// The tables of FIPS 46; bit 1 is the most significant bit.
constexpr uint8_t kSBox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                            2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Bits of `in` (inBits wide, bit 1 the most significant) chosen by the table.
constexpr uint64_t Permute(uint64_t in, int inBits, const uint8_t* table, int outBits) {
    uint64_t out = 0;
    for (int j = 0; j < outBits; ++j) out = (out << 1) | ((in >> (inBits - table[j])) & 1);
    return out;
}

// The rounds work on halves rotated left by one bit, so that the eight 6-bit S-box inputs of the
// expansion are plain shifts: inputs 1, 3, 5, 7 are bytes 3..0 of the half (low six bits each), inputs
// 0, 2, 4, 6 those of the half rotated right by four. SP[i][v] is P of S-box i's output for input v,
// rotated the same way.
struct SPTables {
    uint32_t SP[8][64];
};

constexpr SPTables MakeSP() {
    SPTables t{};
    for (int i = 0; i < 8; ++i)
        for (int v = 0; v < 64; ++v) {
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            const uint32_t placed = uint32_t(kSBox[i][row][col]) << (28 - 4 * i);
            t.SP[i][v] = Rotl(static_cast<uint32_t>(Permute(placed, 32, kP, 32)), 1);
        }
    return t;
}

constexpr SPTables T = MakeSP();

inline uint32_t F(uint32_t r, const uint32_t* k) {
    const uint32_t u = Rotr(r, 4) ^ k[0];
    const uint32_t v = r ^ k[1];
    return T.SP[0][(u >> 24) & 63] ^ T.SP[2][(u >> 16) & 63] ^ T.SP[4][(u >> 8) & 63] ^ T.SP[6][u & 63] ^
           T.SP[1][(v >> 24) & 63] ^ T.SP[3][(v >> 16) & 63] ^ T.SP[5][(v >> 8) & 63] ^ T.SP[7][v & 63];
}

// Sixteen rounds on rotated halves; afterwards l is L16 and r is R16.
inline void Rounds(const TDESSchedule& s, uint32_t& l, uint32_t& r) {
    const uint32_t* k = s.K;
    for (int i = 0; i < 16; i += 2, k += 4) {
        l ^= F(r, k);
        r ^= F(l, k + 2);
    }
}

// The initial permutation as exchanges of bit groups; leaves both halves rotated left by one.
inline void InitialPermutation(uint32_t& l, uint32_t& r) {
    uint32_t w = ((l >> 4) ^ r) & 0x0F0F0F0Fu;
    r ^= w;
    l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000FFFFu;
    r ^= w;
    l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333u;
    l ^= w;
    r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00FF00FFu;
    l ^= w;
    r ^= w << 8;
    r = Rotl(r, 1);
    w = (l ^ r) & 0xAAAAAAAAu;
    l ^= w;
    r ^= w;
    l = Rotl(l, 1);
}

// The inverse of InitialPermutation.
inline void FinalPermutation(uint32_t& l, uint32_t& r) {
    l = Rotr(l, 1);
    uint32_t w = (l ^ r) & 0xAAAAAAAAu;
    l ^= w;
    r ^= w;
    r = Rotr(r, 1);
    w = ((r >> 8) ^ l) & 0x00FF00FFu;
    l ^= w;
    r ^= w << 8;
    w = ((r >> 2) ^ l) & 0x33333333u;
    l ^= w;
    r ^= w << 2;
    w = ((l >> 16) ^ r) & 0x0000FFFFu;
    r ^= w;
    l ^= w << 16;
    w = ((l >> 4) ^ r) & 0x0F0F0F0Fu;
    r ^= w;
    l ^= w << 4;
}

// One block through one, or three chained, schedules: the permutations between passes cancel.
template <int Passes>
inline void DESBlock(const TDESSchedule* const (&schedules)[Passes], const uint8_t* in, uint8_t* out) {
    uint32_t l = Load32BE(in), r = Load32BE(in + 4);
    InitialPermutation(l, r);
    for (int p = 0; p < Passes; ++p) {
        Rounds(*schedules[p], l, r);
        std::swap(l, r);
    }
    FinalPermutation(l, r);
    Store32BE(out, l);
    Store32BE(out + 4, r);
}

// The encryption and decryption schedules of one 8-byte key.
void MakeSchedules(const uint8_t* key, TDESSchedule& enc, TDESSchedule& dec) {
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = (k << 8) | key[i];
    const uint64_t cd = Permute(k, 64, kPC1, 56);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const uint64_t sub = Permute((uint64_t(c) << 28) | d, 56, kPC2, 48);
        uint32_t even = 0, odd = 0;
        for (int i = 0; i < 8; ++i) {
            const uint32_t six = static_cast<uint32_t>(sub >> (42 - 6 * i)) & 63;
            if (i % 2 == 0)
                even = (even << 8) | six;
            else
                odd = (odd << 8) | six;
        }
        enc.K[2 * round] = even;
        enc.K[2 * round + 1] = odd;
    }
    for (int round = 0; round < 16; ++round) {
        dec.K[2 * round] = enc.K[2 * (15 - round)];
        dec.K[2 * round + 1] = enc.K[2 * (15 - round) + 1];
    }
}

// The published DES vector: key 0123456789ABCDEF, "Now is t".
constexpr uint8_t kDESKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr uint8_t kDESPlain[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
constexpr uint8_t kDESCipher[8] = {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15};

// The triple-DES example of NIST SP 800-67 (first block).
constexpr uint8_t k3DESKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                                  0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
constexpr uint8_t k3DESPlain[8] = {'T', 'h', 'e', ' ', 'q', 'u', 'f', 'c'};
constexpr uint8_t k3DESCipher[8] = {0xA8, 0x26, 0xFD, 0x8C, 0xE5, 0x3B, 0x85, 0x5F};

// The 24-byte block has no published vector: this one was computed from the three-pass definition by
// an independent script over another DES implementation (same keys as above, "The qufck brown fox jump").
constexpr uint8_t k3TDESPlain[24] = {'T', 'h', 'e', ' ', 'q', 'u', 'f', 'c', 'k', ' ', 'b', 'r',
                                     'o', 'w', 'n', ' ', 'f', 'o', 'x', ' ', 'j', 'u', 'm', 'p'};
constexpr uint8_t k3TDESCipher[24] = {0x35, 0x89, 0xC8, 0x12, 0xF5, 0x69, 0x37, 0x5A, 0xF6, 0xA6, 0x95, 0x07,
                                      0x6F, 0x28, 0x08, 0xB0, 0x68, 0xD5, 0xC0, 0x5D, 0xD9, 0xB6, 0xB9, 0x00};

// Exchanges words 1 and 2 (bytes 4-7 and 8-11) of a 24-byte block.
inline void ExchangeWords(uint8_t* b) {
    uint32_t w1, w2;
    std::memcpy(&w1, b + 4, 4);
    std::memcpy(&w2, b + 8, 4);
    std::memcpy(b + 4, &w2, 4);
    std::memcpy(b + 8, &w1, 4);
}

inline void ThreeBlocks(const TDESSchedule& s, uint8_t* b) {
    const TDESSchedule* const one[1] = {&s};
    for (int i = 0; i < 24; i += 8) DESBlock<1>(one, b + i, b + i);
}

} // namespace

// --- single DES ---

void TDES1Key::SetKey(const uint8_t* key, int32_t) { MakeSchedules(key, Enc, Dec); }

void TDES1Key::Encrypt(const uint8_t* in, uint8_t* out) const {
    const TDESSchedule* const s[1] = {&Enc};
    DESBlock<1>(s, in, out);
}

void TDES1Key::Decrypt(const uint8_t* in, uint8_t* out) const {
    const TDESSchedule* const s[1] = {&Dec};
    DESBlock<1>(s, in, out);
}

const TCipherSelfTest TDES1Key::kSelfTest{kDESKey, 8, kDESPlain, kDESCipher};

// --- triple DES ---

void TDES3Key::SetKey(const uint8_t* key, int32_t) {
    // S: E(K1), D(K2), E(K3), D(K3), E(K2), D(K1).
    MakeSchedules(key, S[0], S[5]);
    MakeSchedules(key + 8, S[4], S[1]);
    MakeSchedules(key + 16, S[2], S[3]);
}

void TDES3Key::Encrypt(const uint8_t* in, uint8_t* out) const {
    const TDESSchedule* const s[3] = {&S[0], &S[1], &S[2]};
    DESBlock<3>(s, in, out);
}

void TDES3Key::Decrypt(const uint8_t* in, uint8_t* out) const {
    const TDESSchedule* const s[3] = {&S[3], &S[4], &S[5]};
    DESBlock<3>(s, in, out);
}

const TCipherSelfTest TDES3Key::kSelfTest{k3DESKey, 24, k3DESPlain, k3DESCipher};

// --- triple DES on 24-byte blocks ---

void TDES3TKey::Encrypt(const uint8_t* in, uint8_t* out) const {
    if (out != in) std::memcpy(out, in, 24);
    ThreeBlocks(S[0], out);
    ExchangeWords(out);
    ThreeBlocks(S[1], out);
    ExchangeWords(out);
    ThreeBlocks(S[2], out);
}

void TDES3TKey::Decrypt(const uint8_t* in, uint8_t* out) const {
    if (out != in) std::memcpy(out, in, 24);
    ThreeBlocks(S[3], out);
    ExchangeWords(out);
    ThreeBlocks(S[4], out);
    ExchangeWords(out);
    ThreeBlocks(S[5], out);
}

const TCipherSelfTest TDES3TKey::kSelfTest{k3DESKey, 24, k3TDESPlain, k3TDESCipher};

// --- classes ---

template class TBlockCipher<TDES1Key>;
template class TBlockCipher<TDES3Key>;
template class TBlockCipher<TDES3TKey>;

const TCipherClass& TDES1Key::Class() { return CipherClass1DES(); }
const TCipherClass& TDES3Key::Class() { return CipherClass3DES(); }
const TCipherClass& TDES3TKey::Class() { return CipherClass3TDES(); }

const TCipherClass& CipherClass1DES() { return CipherClassOf<TCipher_1DES>(); }

const TCipherClass& CipherClass3DES() { return CipherClassOf<TCipher_3DES>(); }

const TCipherClass& CipherClass3TDES() { return CipherClassOf<TCipher_3TDES>(); }

} // namespace brimlow
