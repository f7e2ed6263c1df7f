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

    // Blocks the group entries take at most.
    static constexpr int32_t kGroupBlocks = 8;

    void SetKey(const uint8_t* key, int32_t size);
    void Encrypt(const uint8_t* in, uint8_t* out) const;
    void Decrypt(const uint8_t* in, uint8_t* out) const;
    // Code n (1 to kGroupBlocks) independent blocks: block i of out from block i of in; in may equal out.
    // The same bytes as n calls of Encrypt or Decrypt, worked on side by side.
    void EncryptBlocks(const uint8_t* in, uint8_t* out, int32_t n) const;
    void DecryptBlocks(const uint8_t* in, uint8_t* out, int32_t n) const;
    // Deciphers a CBC (cts false) or CTS buffer as the mode loops do, where the processor's AES
    // instructions are used; false (nothing done) with the tables.
    bool DecryptChain(bool cts, uint8_t* feedback, const uint8_t* in, uint8_t* out, int32_t size) const;

    // The key schedule (480 bytes): round keys for encoding, and for decoding in the order the
    // equivalent inverse cipher uses them.
    uint32_t Enc[60];
    uint32_t Dec[60];
    int32_t FRounds;
    // The same round keys as bytes in cipher order (each word stored big-endian), as the processor's
    // AES instructions take them.
    alignas(16) uint8_t EncBytes[240];
    alignas(16) uint8_t DecBytes[240];
};
static_assert(sizeof(TRijndaelKey::Enc) + sizeof(TRijndaelKey::Dec) == 480);

// Whether Rijndael codes with the processor's AES instructions: on by default where the processor has
// them. Switching off gives the table-driven code (for tests and benchmarks; the bytes are the same);
// switching on where the processor lacks them changes nothing. Takes effect for blocks coded afterwards.
void SetRijndaelProcessorInstructions(bool enabled);
bool RijndaelProcessorInstructions();

extern template class TBlockCipher<TRijndaelKey>;

class TCipher_Rijndael final : public TBlockCipher<TRijndaelKey> {
public:
    using TBlockCipher::TBlockCipher;
    // 10, 12 or 14 once keyed.
    int32_t Rounds() const { return FKey.FRounds; }
};

const TCipherClass& CipherClassRijndael();

} // namespace brimlow
