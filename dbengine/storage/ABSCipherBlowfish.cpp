/*
 * Implements the Blowfish key schedule and the coding of single 8-byte blocks, and registers the
 * result as a cipher class. SetKey must run first, since it fills the P and S tables that both
 * directions read. It builds them with the same EncryptHalves that Encrypt uses, while Decrypt
 * walks P backwards.
 */
#include "dbengine/storage/ABSCipherBlowfish.h"

#include <cstring>

namespace brimlow {

namespace {

// The published vector: zero key, zero block.
constexpr uint8_t kTestKey[8] = {};
constexpr uint8_t kTestPlain[8] = {};
constexpr uint8_t kTestCipher[8] = {0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78};

inline uint32_t F(const uint32_t (&s)[4][256], uint32_t x) {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

// Two rounds per pass let the halves trade roles without a swap; the crossed assignment at the end
// gives the output order.
inline void EncryptHalves(const TBlowfishKey& k, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= k.P[i];
        r ^= F(k.S, l);
        r ^= k.P[i + 1];
        l ^= F(k.S, r);
    }
    left = r ^ k.P[17];
    right = l ^ k.P[16];
}

} // namespace

void TBlowfishKey::SetKey(const uint8_t* key, int32_t size) {
    static const uint8_t kZeroByte = 0;
    // An empty key becomes one zero byte, because the modulo below needs a size above 0.
    if (size <= 0) {
        key = &kZeroByte;
        size = 1;
    }
    std::memcpy(P, kBlowfishInitialP, sizeof P);
    std::memcpy(S, kBlowfishInitialS, sizeof S);
    int32_t at = 0;
    for (uint32_t& p : P) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | key[at];
            // The key repeats cyclically: bytes A B C give the words ABCA, BCAB and so on.
            at = (at + 1) % size;
        }
        p ^= word;
    }
    // l and r carry on from one call to the next through P and then S, and each call already uses
    // the entries replaced so far, so this order determines the key.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptHalves(*this, l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (auto& box : S)
        for (int i = 0; i < 256; i += 2) {
            EncryptHalves(*this, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void TBlowfishKey::Encrypt(const uint8_t* in, uint8_t* out) const {
    // Both halves are loaded before anything is stored, so in and out may be the same block.
    uint32_t l = Load32BE(in), r = Load32BE(in + 4);
    EncryptHalves(*this, l, r);
    Store32BE(out, l);
    Store32BE(out + 4, r);
}

void TBlowfishKey::Decrypt(const uint8_t* in, uint8_t* out) const {
    uint32_t l = Load32BE(in), r = Load32BE(in + 4);
    for (int i = 17; i > 1; i -= 2) {
        l ^= P[i];
        r ^= F(S, l);
        r ^= P[i - 1];
        l ^= F(S, r);
    }
    Store32BE(out, r ^ P[0]);
    Store32BE(out + 4, l ^ P[1]);
}

const TCipherSelfTest TBlowfishKey::kSelfTest{kTestKey, 8, kTestPlain, kTestCipher};

template class TBlockCipher<TBlowfishKey>;

const TCipherClass& TBlowfishKey::Class() { return CipherClassBlowfish(); }

const TCipherClass& CipherClassBlowfish() { return CipherClassOf<TCipher_Blowfish>(); }

} // namespace brimlow
