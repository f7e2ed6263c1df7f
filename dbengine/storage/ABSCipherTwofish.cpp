/*
 * Expands a key once into tables and then runs 16-byte blocks through them with lookups,
 * additions, xors and rotations. The two byte permutations q0 and q1 are built at compile time;
 * SetKey passes key words through them and the MDS matrix to fill K and SBox, the only state that
 * Encrypt and Decrypt read. SetKey must therefore run before either of them. Decrypt walks the
 * same round keys backwards, so a change to how Encrypt indexes K has to be mirrored there.
 */
#include "dbengine/storage/ABSCipherTwofish.h"

#include <array>

#include "dbengine/storage/ABSCipherField.h"

namespace brimlow {

namespace {

// The 4-bit permutations from which q0 and q1 are built.
constexpr uint8_t kQ0T[4][16] = {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                                 {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                                 {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                                 {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}};
constexpr uint8_t kQ1T[4][16] = {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                                 {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                                 {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                                 {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}};

constexpr uint8_t kMDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
// Folds each 8-byte group of the key into one 4-byte word for the S-boxes: row r yields byte r of
// the word.
constexpr uint8_t kRS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Rotates a 4-bit value right by one. The mask drops what x << 3 pushes above bit 3, so 1 becomes
// 8 and 0xE becomes 7.
constexpr uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 15); }

// Splits x into two nibbles, then mixes and substitutes them twice. With kQ0T and x = 0: a1 = b1 =
// 0 gives a2 = 8, b2 = 0xE; then a3 = 6, b3 = 8 ^ 7 = 0xF gives a4 = 9, b4 = 0xA. The nibbles are
// swapped on return, so the result is 0xA9.
constexpr uint8_t QPermute(const uint8_t (&t)[4][16], uint8_t x) {
    const uint8_t a0 = x >> 4, b0 = x & 15;
    const uint8_t a1 = a0 ^ b0, b1 = static_cast<uint8_t>(a0 ^ Ror4(b0) ^ ((8 * a0) & 15));
    const uint8_t a2 = t[0][a1], b2 = t[1][b1];
    const uint8_t a3 = a2 ^ b2, b3 = static_cast<uint8_t>(a2 ^ Ror4(b2) ^ ((8 * a2) & 15));
    const uint8_t a4 = t[2][a3], b4 = t[3][b3];
    return static_cast<uint8_t>(16 * b4 + a4);
}

struct QTables {
    uint8_t Q[2][256];
};

constexpr QTables MakeQ() {
    QTables t{};
    for (int x = 0; x < 256; ++x) {
        t.Q[0][x] = QPermute(kQ0T, static_cast<uint8_t>(x));
        t.Q[1][x] = QPermute(kQ1T, static_cast<uint8_t>(x));
    }
    return t;
}

constexpr QTables Q = MakeQ();

using MDSField = GF256<0x169>; // x^8 + x^6 + x^5 + x^3 + 1
using RSField = GF256<0x14D>;  // x^8 + x^6 + x^3 + x^2 + 1

// MDS column j times y (bytes little-endian in the word).
constexpr uint32_t MDSColumn(int j, uint8_t y) {
    uint32_t z = 0;
    // Row i lands in byte i: column 0 with y = 1 gives 0xEFEF5B01.
    for (int i = 0; i < 4; ++i) z |= uint32_t(MDSField::Mul(kMDS[i][j], y)) << (8 * i);
    return z;
}

// Both rotations need n in 1..31, since a shift by 32 is undefined.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint8_t Byte(uint32_t x, int i) { return static_cast<uint8_t>(x >> (8 * i)); }

// Which q byte j passes through before the xor with list word 3 (k = 4 only), 2 (k >= 3), 1 and 0,
// and after the last xor.
constexpr int kQOrder[4][4] = {{1, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}};
constexpr int kQLast[4] = {1, 0, 1, 0};

// The key-dependent permutation of byte position j: q stages with xors of the list words' bytes.
uint8_t SBoxByte(int j, uint8_t x, const uint32_t* l, int k) {
    // Longer keys add stages in front of the two that always run. For j = 0 and k = 2 the path is
    // q0, xor l[1], q0, xor l[0], q1.
    if (k == 4) x = Q.Q[kQOrder[0][j]][x] ^ Byte(l[3], j);
    if (k >= 3) x = Q.Q[kQOrder[1][j]][x] ^ Byte(l[2], j);
    x = Q.Q[kQOrder[2][j]][x] ^ Byte(l[1], j);
    x = Q.Q[kQOrder[3][j]][x] ^ Byte(l[0], j);
    return Q.Q[kQLast[j]][x];
}

// The matrix product is linear, so it can be summed column by column with xor. SetKey uses this
// function only for the round keys; the SBox tables hold the same terms precomputed for the S-box
// words.
uint32_t H(uint32_t x, const uint32_t* l, int k) {
    uint32_t z = 0;
    for (int j = 0; j < 4; ++j) z ^= MDSColumn(j, SBoxByte(j, Byte(x, j), l, k));
    return z;
}

// Twofish-128 with the zero key and zero block (the first vector of the designers' tables).
constexpr uint8_t kTestKey[16] = {};
constexpr uint8_t kTestPlain[16] = {};
constexpr uint8_t kTestCipher[16] = {0x9F, 0x58, 0x9F, 0x5C, 0xF6, 0x12, 0x2C, 0x32,
                                     0xB6, 0xBF, 0xEC, 0x2F, 0x2A, 0xE8, 0xC3, 0x5A};

} // namespace

void TTwofishKey::SetKey(const uint8_t* key, int32_t size) {
    // k counts 8-byte key groups, and the loop below reads 8 * k bytes whatever size says: a size
    // of 17 gives k = 3 and reads 24 bytes, so the buffer must be padded that far.
    const int k = size <= 16 ? 2 : size <= 24 ? 3 : 4;
    uint32_t even[4] = {}, odd[4] = {}, s[4] = {};
    for (int i = 0; i < k; ++i) {
        even[i] = Load32LE(key + 8 * i);
        odd[i] = Load32LE(key + 8 * i + 4);
        uint32_t word = 0;
        for (int r = 0; r < 4; ++r) {
            uint8_t b = 0;
            for (int c = 0; c < 8; ++c) b ^= RSField::Mul(kRS[r][c], key[8 * i + c]);
            word |= uint32_t(b) << (8 * r);
        }
        // Stored in reverse, so the first key group is xored in first by SBoxByte: with k = 2,
        // group 0 goes to s[1] and group 1 to s[0].
        s[k - 1 - i] = word;
    }
    constexpr uint32_t kRho = 0x01010101;
    for (int i = 0; i < 20; ++i) {
        // Multiplying by kRho copies the counter into all four bytes, 6 becoming 0x06060606. The
        // largest counter is 39, so no byte carries into the next.
        const uint32_t a = H(2 * i * kRho, even, k);
        const uint32_t b = Rotl(H((2 * i + 1) * kRho, odd, k), 8);
        K[2 * i] = a + b;
        K[2 * i + 1] = Rotl(a + 2 * b, 9);
    }
    // Each entry takes a byte through its q stages and its MDS column at once, which leaves four
    // lookups and three xors per word for G0 and G1.
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x) SBox[j][x] = MDSColumn(j, SBoxByte(j, static_cast<uint8_t>(x), s, k));
    WipeBytes(even, sizeof even);
    WipeBytes(odd, sizeof odd);
    WipeBytes(s, sizeof s);
}

namespace {
inline uint32_t G0(const TTwofishKey& t, uint32_t x) {
    return t.SBox[0][Byte(x, 0)] ^ t.SBox[1][Byte(x, 1)] ^ t.SBox[2][Byte(x, 2)] ^ t.SBox[3][Byte(x, 3)];
}
// g of x rotated left by 8 bits.
inline uint32_t G1(const TTwofishKey& t, uint32_t x) {
    // Byte 3 indexes SBox[0] because a left rotation by 8 moves it to position 0; choosing the
    // bytes this way saves the rotation.
    return t.SBox[0][Byte(x, 3)] ^ t.SBox[1][Byte(x, 0)] ^ t.SBox[2][Byte(x, 1)] ^ t.SBox[3][Byte(x, 2)];
}
} // namespace

void TTwofishKey::Encrypt(const uint8_t* in, uint8_t* out) const {
    // K[0..3] whiten the input, K[4..7] the output, and K[8..39] serve the rounds. All words are
    // loaded before any is stored, so in and out may be the same buffer.
    uint32_t r0 = Load32LE(in) ^ K[0], r1 = Load32LE(in + 4) ^ K[1];
    uint32_t r2 = Load32LE(in + 8) ^ K[2], r3 = Load32LE(in + 12) ^ K[3];
    // One pass does two rounds, the halves trading roles instead of being swapped. The last pass,
    // round = 14, uses K[36..39].
    for (int round = 0; round < 16; round += 2) {
        uint32_t t0 = G0(*this, r0), t1 = G1(*this, r1);
        r2 = Rotr(r2 ^ (t0 + t1 + K[2 * round + 8]), 1);
        r3 = Rotl(r3, 1) ^ (t0 + 2 * t1 + K[2 * round + 9]);
        t0 = G0(*this, r2);
        t1 = G1(*this, r3);
        r0 = Rotr(r0 ^ (t0 + t1 + K[2 * round + 10]), 1);
        r1 = Rotl(r1, 1) ^ (t0 + 2 * t1 + K[2 * round + 11]);
    }
    // r2 and r3 go out first, which undoes the swap of the last round; Decrypt loads them in the
    // same order.
    Store32LE(out, r2 ^ K[4]);
    Store32LE(out + 4, r3 ^ K[5]);
    Store32LE(out + 8, r0 ^ K[6]);
    Store32LE(out + 12, r1 ^ K[7]);
}

void TTwofishKey::Decrypt(const uint8_t* in, uint8_t* out) const {
    uint32_t r2 = Load32LE(in) ^ K[4], r3 = Load32LE(in + 4) ^ K[5];
    uint32_t r0 = Load32LE(in + 8) ^ K[6], r1 = Load32LE(in + 12) ^ K[7];
    for (int round = 14; round >= 0; round -= 2) {
        uint32_t t0 = G0(*this, r2), t1 = G1(*this, r3);
        // Undoes r0 = Rotr(r0 ^ f, 1) as Rotl(r0, 1) ^ f. The value f can be recomputed because r2
        // and r3 still hold what Encrypt fed into it, so this half must be restored before r2 and
        // r3 change.
        r0 = Rotl(r0, 1) ^ (t0 + t1 + K[2 * round + 10]);
        r1 = Rotr(r1 ^ (t0 + 2 * t1 + K[2 * round + 11]), 1);
        t0 = G0(*this, r0);
        t1 = G1(*this, r1);
        r2 = Rotl(r2, 1) ^ (t0 + t1 + K[2 * round + 8]);
        r3 = Rotr(r3 ^ (t0 + 2 * t1 + K[2 * round + 9]), 1);
    }
    Store32LE(out, r0 ^ K[0]);
    Store32LE(out + 4, r1 ^ K[1]);
    Store32LE(out + 8, r2 ^ K[2]);
    Store32LE(out + 12, r3 ^ K[3]);
}

const TCipherSelfTest TTwofishKey::kSelfTest{kTestKey, 16, kTestPlain, kTestCipher};

template class TBlockCipher<TTwofishKey>;

const TCipherClass& TTwofishKey::Class() { return CipherClassTwofish(); }

const TCipherClass& CipherClassTwofish() { return CipherClassOf<TCipher_Twofish>(); }

} // namespace brimlow
