#include "dbengine/storage/ABSCipherSquare.h"

#include <array>

#include "dbengine/storage/ABSCipherField.h"

namespace brimlow {

namespace {

using GF = GF256<0x1F5>; // x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1

// The substitution: the field inverse, then an affine map over GF(2) (the images of the eight unit
// bytes) and the constant 0xB1.
constexpr uint8_t kAffine[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
constexpr uint8_t kAffineConstant = 0xB1;

// Row mixing c(x) and its inverse d(x), coefficients of 1, x, x^2, x^3.
constexpr uint8_t kC[4] = {2, 1, 1, 3};
constexpr uint8_t kD[4] = {0x0E, 0x09, 0x0D, 0x0B};

constexpr uint32_t Rotl(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

struct Tables {
    uint8_t S[256];
    uint8_t InvS[256];
    uint32_t Te[4][256]; // row mixing of a substituted byte, by the row it came from
    uint32_t Td[4][256];
};

// The row of c(x) times a byte in column 0: byte j holds c[j] * v.
constexpr uint32_t MixColumn0(const uint8_t (&c)[4], uint8_t v) {
    uint32_t w = 0;
    for (int j = 0; j < 4; ++j) w |= uint32_t(GF::Mul(c[j], v)) << (8 * j);
    return w;
}

constexpr Tables MakeTables() {
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t inv = GF::Inverse(static_cast<uint8_t>(x));
        uint8_t s = kAffineConstant;
        for (int bit = 0; bit < 8; ++bit)
            if ((inv >> bit) & 1) s ^= kAffine[bit];
        t.S[x] = s;
        t.InvS[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x)
        for (int m = 0; m < 4; ++m) {
            t.Te[m][x] = Rotl(MixColumn0(kC, t.S[x]), 8 * m);
            t.Td[m][x] = Rotl(MixColumn0(kD, t.InvS[x]), 8 * m);
        }
    return t;
}

constexpr Tables T = MakeTables();

inline uint8_t Byte(uint32_t x, int i) { return static_cast<uint8_t>(x >> (8 * i)); }

// One row multiplied by c(x) (or d(x)): byte j = sum over m of coef[(j - m) mod 4] * byte m.
uint32_t MixRow(uint32_t row, const uint8_t (&coef)[4]) {
    uint32_t out = 0;
    for (int j = 0; j < 4; ++j) {
        uint8_t b = 0;
        for (int m = 0; m < 4; ++m) b ^= GF::Mul(coef[(j - m + 4) % 4], Byte(row, m));
        out |= uint32_t(b) << (8 * j);
    }
    return out;
}

// Row i of the next state: the bytes in column i of every row, substituted, transposed and mixed.
inline uint32_t RoundRow(const uint32_t (&table)[4][256], const uint32_t* s, int i) {
    return table[0][Byte(s[0], i)] ^ table[1][Byte(s[1], i)] ^ table[2][Byte(s[2], i)] ^ table[3][Byte(s[3], i)];
}

// The last round: substituted and transposed, without mixing.
inline uint32_t LastRow(const uint8_t (&box)[256], const uint32_t* s, int i) {
    return uint32_t(box[Byte(s[0], i)]) | uint32_t(box[Byte(s[1], i)]) << 8 | uint32_t(box[Byte(s[2], i)]) << 16 |
           uint32_t(box[Byte(s[3], i)]) << 24;
}

void Rounds(const uint32_t (&table)[4][256], const uint8_t (&box)[256], const uint32_t (&keys)[9][4],
            const uint8_t* in, uint8_t* out) {
    uint32_t s[4], n[4];
    for (int i = 0; i < 4; ++i) s[i] = Load32LE(in + 4 * i) ^ keys[0][i];
    for (int round = 1; round < 8; ++round) {
        for (int i = 0; i < 4; ++i) n[i] = RoundRow(table, s, i) ^ keys[round][i];
        for (int i = 0; i < 4; ++i) s[i] = n[i];
    }
    for (int i = 0; i < 4; ++i) n[i] = LastRow(box, s, i) ^ keys[8][i];
    for (int i = 0; i < 4; ++i) Store32LE(out + 4 * i, n[i]);
}

// Square with the zero key and zero block (the first vector of the designers' validation data).
constexpr uint8_t kTestKey[16] = {};
constexpr uint8_t kTestPlain[16] = {};
constexpr uint8_t kTestCipher[16] = {0x3C, 0x00, 0x42, 0x8F, 0x8A, 0xBB, 0xC0, 0xB8,
                                     0x4F, 0x05, 0x7C, 0xC1, 0x9C, 0x26, 0xF8, 0xCF};

} // namespace

void TSquareKey::SetKey(const uint8_t* key, int32_t) {
    // Round keys k0..k8: k(t) row 0 = k(t-1) row 0 xor row 3 rotated one byte xor the round constant
    // (1, 2, 4, ... in the first byte); rows 1..3 = k(t-1) row i xor the new row i - 1.
    uint32_t k[9][4];
    for (int i = 0; i < 4; ++i) k[0][i] = Load32LE(key + 4 * i);
    uint8_t constant = 1;
    for (int t = 1; t <= 8; ++t) {
        const uint32_t rotated = (k[t - 1][3] >> 8) | (k[t - 1][3] << 24);
        k[t][0] = k[t - 1][0] ^ rotated ^ constant;
        for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
        constant = GF::Mul(constant, 2);
    }
    // Encoding keeps the state after each mixing: the mixed keys k0..k7, then k8 as it is. Decoding
    // runs the rounds backwards with k8..k1 and the mixed k0.
    for (int t = 0; t <= 8; ++t)
        for (int i = 0; i < 4; ++i) {
            Enc[t][i] = t < 8 ? MixRow(k[t][i], kC) : k[t][i];
            Dec[t][i] = t < 8 ? k[8 - t][i] : MixRow(k[0][i], kC);
        }
    WipeBytes(k, sizeof k);
}

void TSquareKey::Encrypt(const uint8_t* in, uint8_t* out) const { Rounds(T.Te, T.S, Enc, in, out); }

void TSquareKey::Decrypt(const uint8_t* in, uint8_t* out) const { Rounds(T.Td, T.InvS, Dec, in, out); }

const TCipherSelfTest TSquareKey::kSelfTest{kTestKey, 16, kTestPlain, kTestCipher};

template class TBlockCipher<TSquareKey>;

const TCipherClass& TSquareKey::Class() { return CipherClassSquare(); }

const TCipherClass& CipherClassSquare() { return CipherClassOf<TCipher_Square>(); }

} // namespace brimlow
