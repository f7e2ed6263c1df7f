// Twofish on 16-byte blocks: a key of up to 16 bytes gives Twofish-128, up to 24 Twofish-192, else
// Twofish-256, padded with zeros. The key schedule keeps the 40 round keys and the four key-dependent
// S-boxes already multiplied through the MDS matrix.
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSCipherModes.h"

namespace brimlow {

struct TTwofishKey {
    static constexpr const char* kClassName = "TCipher_Twofish";
    static constexpr int32_t kUserSize = 4256;
    static constexpr int32_t kBlockSize = 16;
    static constexpr int32_t kMaxKeySize = 32;
    static const TCipherClass& Class();
    static const TCipherSelfTest kSelfTest;

    void SetKey(const uint8_t* key, int32_t size);
    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;

    // The key schedule (4256 bytes).
    uint32_t SBox[4][256];
    uint32_t K[40];
};
static_assert(sizeof(TTwofishKey) == 4256);

extern template class TBlockCipher<TTwofishKey>;

class TCipher_Twofish final : public TBlockCipher<TTwofishKey> {
public:
    using TBlockCipher::TBlockCipher;
};

const TCipherClass& CipherClassTwofish();

} // namespace brimlow
