// DES (FIPS 46) on 8-byte blocks, and two triple-DES classes built on it: TCipher_3DES (encrypt with K1,
// decrypt with K2, encrypt with K3 on 8-byte blocks) and TCipher_3TDES, the same three passes over a
// 24-byte block seen as six 32-bit words w0..w5, i.e. three DES blocks:
//   encode: E(K1) on each DES block; exchange w1, w2; D(K2) on each; exchange w1, w2; E(K3) on each
//   decode: D(K3) on each; exchange w1, w2; E(K2) on each; exchange w1, w2; D(K1) on each
// (w3 and w4 are never exchanged). Keys are zero-padded to 8 (DES) or 24 bytes (K1, K2, K3 = bytes
// 0-7, 8-15, 16-23); parity bits are ignored.
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSCipherModes.h"

namespace brimlow {

// One DES key schedule: 16 rounds of two words (the S-box inputs 0, 2, 4, 6 and 1, 3, 5, 7).
struct TDESSchedule {
    uint32_t K[32];
};

struct TDES1Key {
    static constexpr const char* kClassName = "TCipher_1DES";
    static constexpr int32_t kUserSize = 256;
    static constexpr int32_t kBlockSize = 8;
    static constexpr int32_t kMaxKeySize = 8;
    static const TCipherClass& Class();
    static const TCipherSelfTest kSelfTest;

    void SetKey(const uint8_t* key, int32_t size);
    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;

    TDESSchedule Enc; // key schedule (256 bytes): encryption and decryption
    TDESSchedule Dec;
};
static_assert(sizeof(TDES1Key) == 256);

struct TDES3Key {
    static constexpr const char* kClassName = "TCipher_3DES";
    static constexpr int32_t kUserSize = 768;
    static constexpr int32_t kBlockSize = 8;
    static constexpr int32_t kMaxKeySize = 24;
    static const TCipherClass& Class();
    static const TCipherSelfTest kSelfTest;

    void SetKey(const uint8_t* key, int32_t size);
    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;

    // Key schedule (768 bytes): E(K1), D(K2), E(K3) for encoding; D(K3), E(K2), D(K1) for decoding.
    TDESSchedule S[6];
};
static_assert(sizeof(TDES3Key) == 768);

struct TDES3TKey : TDES3Key {
    static constexpr int32_t kBlockSize = 24;
    static const TCipherClass& Class();
    static const TCipherSelfTest kSelfTest;

    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;
};
static_assert(sizeof(TDES3TKey) == 768);

extern template class TBlockCipher<TDES1Key>;
extern template class TBlockCipher<TDES3Key>;
extern template class TBlockCipher<TDES3TKey>;

class TCipher_1DES final : public TBlockCipher<TDES1Key> {
public:
    using TBlockCipher::TBlockCipher;
};

class TCipher_3DES final : public TBlockCipher<TDES3Key> {
public:
    using TBlockCipher::TBlockCipher;
};

class TCipher_3TDES final : public TBlockCipher<TDES3TKey> {
public:
    using TBlockCipher::TBlockCipher;
};

const TCipherClass& CipherClass1DES();
const TCipherClass& CipherClass3DES();
const TCipherClass& CipherClass3TDES();

} // namespace brimlow
