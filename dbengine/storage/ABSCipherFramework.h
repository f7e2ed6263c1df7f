// The cipher framework: TCipher (a protection) with its eight chaining modes, key setup from a
// password through a hash, the fixed initial block and the registry of cipher classes. The block
// functions of each cipher live in ABSCipher<Name>.h/.cpp, the mode loops in ABSCipherModes.h.
//
// Modes (B = block size, F = feedback, E/D = one block, r = bytes after the whole blocks):
//   cmCTS     C := E(P xor F); F := C xor F       P := D(C) xor F; F := C xor F   last r bytes: X := E(F);
//                                                                                  out := in xor X; F := X xor F
//   cmCBC     C := E(P xor F); F := C             P := D(C) xor F; F := C         as cmCTS
//   cmCFB     per byte: X := E(F); c := p xor X[0]; F := F shifted left one byte, c appended
//   cmOFB     per byte: X := E(F); c := p xor X[0]; F := F shifted left one byte, X[0] appended
//   cmECB     C := E(P)                           P := D(C)                       as cmCTS
//   cmCTSMAC  X := E(P xor F); F := X xor F (no output)                           X := E(F); F := X xor F
//   cmCBCMAC  F := E(P xor F) (no output)                                         X := E(F); F := X xor F
//   cmCFBMAC  per byte: X := E(F); F shifted left one byte, p xor X[0] appended (no output)
// A buffer shorter than a block is coded by the last-bytes rule alone. The MAC modes leave the
// destination untouched; their result is the feedback. Done() starts the next buffer's chain again
// from the vector.
//
// The fixed block. Protect() leaves it in the vector and the feedback; a cipher keyed with its own
// vector as the initial vector (the page encryption does) therefore starts every buffer from it. Blocks
// shorter than 24 bytes take its first B bytes. Every encrypted database depends on these bytes:
//   offset  0: 42 52 49 4D 4C 4F 57 3A   "BRIMLOW:"
//   offset  8: 46 49 58 45 44 3A 50 41   "FIXED:PA"
//   offset 16: 47 45 3A 43 48 41 49 4E   "GE:CHAIN"
// It is no secret and must never change.
//
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/ABSDecUtil.h"
#include "dbengine/storage/ABSHash.h"

namespace brimlow {

enum class TCipherMode : uint8_t { cmCTS, cmCBC, cmCFB, cmOFB, cmECB, cmCTSMAC, cmCBCMAC, cmCFBMAC };
static_assert(static_cast<uint8_t>(TCipherMode::cmCFBMAC) == 7);

inline constexpr int32_t kCipherFixedBlockSize = 24;
// The largest block of any cipher class (the chaining areas hold this many bytes).
inline constexpr int32_t kCipherLargestBlockSize = 32;
extern const uint8_t kCipherFixedBlock[kCipherFixedBlockSize];

class ECipherException : public Exception {
public:
    ECipherException(int32_t errorCode, const std::string& message);
    int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    int32_t FErrorCode;
};

class TCipher;

// What a cipher class offers before an object exists.
struct TCipherClass {
    const char* ClassName;
    int32_t BufSize;  // block size
    int32_t KeySize;  // maximum key length
    int32_t UserSize; // key schedule bytes
    std::shared_ptr<TCipher> (*Create)(std::string_view password, std::shared_ptr<TProtection> protection);
    bool (*SelfTest)();
};

class TCipher : public TProtection {
public:
    ~TCipher() override; // wipes the key schedule and the chaining state

    const TCipherClass& Class() const { return *FClass; }
    const char* ClassName() const override { return Class().ClassName; }
    int32_t KeySize() const { return Class().KeySize; }
    int32_t BufSize() const { return Class().BufSize; }
    int32_t UserSize() const { return Class().UserSize; }

    TCipherMode Mode() const { return FMode; }
    void SetMode(TCipherMode mode) { FMode = mode; }
    // The key-setup hash (default RIPEMD-256); created on first use. Setting another class releases
    // the hash object.
    const THashClass& HashClass() const { return *FHashClass; }
    void SetHashClass(const THashClass& cls);
    THash& Hash();

    std::span<const uint8_t> Vector() const { return {FVector.data(), size_t(BufSize())}; }
    std::span<const uint8_t> Feedback() const { return {FFeedback.data(), size_t(BufSize())}; }
    [[nodiscard]] bool Initialized() const { return (FFlags & kInitialized) != 0; }
    [[nodiscard]] bool HasHashKey() const { return (FFlags & kHasHashKey) != 0; }

    // Keys the cipher with the first `size` bytes of key (cut to the maximum, padded with zeros). With
    // iVector nullptr the vector is the fixed block encoded under the new key; else BufSize bytes are
    // copied from iVector (which may be Vector() itself: the fixed block, as Init wipes first).
    void Init(const void* key, int32_t size, const void* iVector);
    // Keys the cipher with the digest of key under the hash class; the digest is then encoded in
    // place so that no clear digest stays.
    void InitKey(std::string_view key, const void* iVector);
    // Code size bytes in the current mode; source and dest may be the same buffer. Raise
    // ECipherException 3 "%s is not initialized call Init() or InitKey() before." when not keyed.
    void EncodeBuffer(const void* source, void* dest, int32_t size);
    void DecodeBuffer(const void* source, void* dest, int32_t size);
    // Starts the next buffer's chain from the vector (the last feedback is kept in the work block).
    void Done();
    // Wipes the key schedule and the chaining state; the cipher is then not keyed.
    void Protect();
    // One block in place, without mode.
    virtual void EncodeBlock(void* block) = 0;
    virtual void DecodeBlock(void* block) = 0;

protected:
    explicit TCipher(const TCipherClass& cls, std::shared_ptr<TProtection> protection);

    // The key schedule from a key area of KeySize bytes of which `size` were given.
    virtual void SetupKey(const uint8_t* key, int32_t size) = 0;
    // The whole buffer in the mode; the class instantiates the mode loops for its block.
    virtual void CodeModes(const uint8_t* source, uint8_t* dest, int32_t size, bool decode) = 0;
    // The key schedule, to be wiped.
    virtual std::span<uint8_t> UserArea() = 0;

    void CodeInit(TPAction action) override;
    void CodeDone(TPAction action) override;
    void CodeBuf(void* buffer, int32_t size, TPAction action) override;

    uint8_t* FeedbackData() { return FFeedback.data(); }

private:
    static constexpr int32_t kHasHashKey = 1;
    static constexpr int32_t kInitialized = 2;
    // The chaining areas hold the first BufSize bytes; the rest stays zero, so whole areas compare and
    // copy with fixed sizes (Done runs after every page).
    using TBlockArea = std::array<uint8_t, kCipherLargestBlockSize>;
    void CheckInitialized() const;
    void FillFixedBlock(TBlockArea& area) const;

    const TCipherClass* FClass;
    TCipherMode FMode = TCipherMode::cmCTS;
    std::shared_ptr<THash> FHash;
    const THashClass* FHashClass;
    TBlockArea FBuffer{};
    TBlockArea FVector{};
    TBlockArea FFeedback{};
    int32_t FFlags = 0;
};

// A new cipher of the class; with a password it is keyed by InitKey(password, nullptr) through the
// default hash.
template <class C>
std::shared_ptr<C> CreateCipher(std::string_view password = {}, std::shared_ptr<TProtection> protection = nullptr) {
    auto cipher = std::make_shared<C>(std::move(protection));
    if (!password.empty()) cipher->InitKey(password, nullptr);
    return cipher;
}

// The cipher registry (holds Rijndael from the start). A class registered again replaces its entry;
// without a name the class name without "T" and the part up to the first "_" is used.
void RegisterCipher(const TCipherClass& cls, std::string_view name = {});
void UnregisterCipher(const TCipherClass& cls);
const TCipherClass* FindCipher(std::string_view name);
std::vector<std::pair<std::string, const TCipherClass*>> RegisteredCiphers();

} // namespace brimlow
