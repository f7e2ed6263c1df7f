// Blowfish on 8-byte blocks (two big-endian 32-bit halves), 16 rounds, with the standard initial tables
// (ABSCipherBlowfishTables.cpp). The key bytes are used cyclically over their given length, up to 56;
// an empty key is taken as one zero byte.
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSCipherModes.h"

namespace brimlow {

extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4 * 256];

struct TBlowfishKey {
    static constexpr const char* kClassName = "TCipher_Blowfish";
    static constexpr int32_t kUserSize = 4168;
    static constexpr int32_t kBlockSize = 8;
    static constexpr int32_t kMaxKeySize = 56;
    static const TCipherClass& Class();
    static const TCipherSelfTest kSelfTest;

    void SetKey(const uint8_t* key, int32_t size);
    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;

    // The key schedule (4168 bytes).
    uint32_t P[18];
    uint32_t S[4][256];
};
static_assert(sizeof(TBlowfishKey) == 4168);

extern template class TBlockCipher<TBlowfishKey>;

class TCipher_Blowfish final : public TBlockCipher<TBlowfishKey> {
public:
    using TBlockCipher::TBlockCipher;
};

const TCipherClass& CipherClassBlowfish();

} // namespace brimlow
