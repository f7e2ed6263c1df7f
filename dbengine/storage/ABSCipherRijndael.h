// Rijndael (AES, FIPS 197) on 16-byte blocks: a key of up to 16 bytes gives AES-128 (10 rounds), up to
// 24 AES-192 (12), else AES-256 (14); shorter keys are padded with zeros.
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSCipherModes.h"

namespace brimlow {

struct TRijndaelKey {
    static constexpr const char* kClassName = "TCipher_Rijndael";
    static constexpr int32_t kUserSize = 480;
    static constexpr int32_t kBlockSize = 16;
    static constexpr int32_t kMaxKeySize = 32;
    static const TCipherClass& Class();
    static const TCipherSelfTest kSelfTest;

    void SetKey(const uint8_t* key, int32_t size);
    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;

    // The key schedule (480 bytes): round keys for encoding, and for decoding in the order the
    // equivalent inverse cipher uses them.
    uint32_t Enc[60];
    uint32_t Dec[60];
    int32_t FRounds;
};
static_assert(sizeof(TRijndaelKey::Enc) + sizeof(TRijndaelKey::Dec) == 480);

extern template class TBlockCipher<TRijndaelKey>;

class TCipher_Rijndael final : public TBlockCipher<TRijndaelKey> {
public:
    using TBlockCipher::TBlockCipher;
    // 10, 12 or 14 once keyed.
    int32_t Rounds() const { return FKey.FRounds; }
};

const TCipherClass& CipherClassRijndael();

} // namespace brimlow
