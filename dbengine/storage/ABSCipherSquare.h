// Square, the 128-bit block cipher of 8 rounds that preceded Rijndael, with a 16-byte key (shorter keys
// padded with zeros). The state is four rows of four bytes (block bytes 4i..4i+3 are row i); a round
// mixes each row with c(x) = 2 + x + x^2 + 3x^3 modulo x^4 + 1 over GF(2^8) with x^8 + x^7 + x^6 + x^5 +
// x^4 + x^2 + 1, substitutes every byte, transposes and adds the round key; the block first passes the
// inverse mixing and the key, and the round keys follow from the key by the published schedule.
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSCipherModes.h"

namespace brimlow {

struct TSquareKey {
    static constexpr const char* kClassName = "TCipher_Square";
    static constexpr int32_t kUserSize = 288;
    static constexpr int32_t kBlockSize = 16;
    static constexpr int32_t kMaxKeySize = 16;
    static const TCipherClass& Class();
    static const TCipherSelfTest kSelfTest;

    void SetKey(const uint8_t* key, int32_t size);
    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;

    // The key schedule (288 bytes): nine round keys for each direction, rows as little-endian words.
    uint32_t Enc[9][4];
    uint32_t Dec[9][4];
};
static_assert(sizeof(TSquareKey) == 288);

extern template class TBlockCipher<TSquareKey>;

class TCipher_Square final : public TBlockCipher<TSquareKey> {
public:
    using TBlockCipher::TBlockCipher;
};

const TCipherClass& CipherClassSquare();

} // namespace brimlow
