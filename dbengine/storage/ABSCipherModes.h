// The chaining modes (drawn in ABSCipherFramework.h) over one cipher's block functions, and the class
// template that joins a key schedule to the framework. A cipher family supplies its key schedule as an
// engine type:
//   static constexpr const char* kClassName;
//   static constexpr int32_t kBlockSize, kMaxKeySize, kUserSize;  block, longest key, schedule bytes
//   static const TCipherClass& Class();            the class record (CipherClassOf)
//   static const TCipherSelfTest kSelfTest;        a published vector
//   void SetKey(const uint8_t* key, int32_t size); key: kMaxKeySize bytes, size of them given
//   void Encrypt(const uint8_t* in, uint8_t* out) const;   in may equal out
//   void Decrypt(const uint8_t* in, uint8_t* out) const;
// It may also code groups of independent blocks side by side (the modes then hand it whole groups where
// the blocks do not depend on each other: ECB, and deciphering CBC and CTS):
//   static constexpr int32_t kGroupBlocks;         at most this many blocks per call
//   void EncryptBlocks(const uint8_t* in, uint8_t* out, int32_t n) const;   in may equal out
//   void DecryptBlocks(const uint8_t* in, uint8_t* out, int32_t n) const;
// or decipher a whole CBC or CTS buffer itself (a page then costs one call, not one per group):
//   bool DecryptChain(bool cts, uint8_t* feedback, const uint8_t* in, uint8_t* out, int32_t size) const;
//       the same bytes and feedback as the mode loops, or false, having done nothing, to leave the
//       buffer to them
// and instantiates TBlockCipher<Engine> in its own source file, where its block functions inline into
// the mode loops.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "dbengine/storage/ABSCipherFramework.h"
#include "dbengine/storage/ABSSecret.h"

namespace brimlow {

// A published vector of a cipher: key, one block of plain text and its cipher text.
struct TCipherSelfTest {
    const uint8_t* Key;
    int32_t KeySize;
    const uint8_t* Plain;
    const uint8_t* Cipher;
};

// 32-bit words of a block in either byte order (the block functions' loads and stores).
inline uint32_t Load32BE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline void Store32BE(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline uint32_t Load32LE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32LE(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
static_assert(std::endian::native == std::endian::little, "the block loads assume a little-endian host");

namespace cipher_modes {

template <class Engine>
concept ChainEngine = requires(const Engine& k, uint8_t* feedback, const uint8_t* in, uint8_t* out, int32_t n) {
    { k.DecryptChain(true, feedback, in, out, n) } -> std::same_as<bool>;
};

template <class Engine>
concept GroupEngine = requires(const Engine& k, const uint8_t* in, uint8_t* out, int32_t n) {
    { Engine::kGroupBlocks } -> std::convertible_to<int32_t>;
    k.EncryptBlocks(in, out, n);
    k.DecryptBlocks(in, out, n);
};

// ECB over `whole` bytes (whole blocks) in groups.
template <int B, class Engine>
inline void GroupsECB(const Engine& k, const uint8_t* src, uint8_t* dst, int32_t whole, bool decrypt) {
    constexpr int32_t G = Engine::kGroupBlocks * B;
    for (int32_t i = 0; i < whole; i += G) {
        const int32_t n = std::min(G, whole - i) / B;
        if (decrypt)
            k.DecryptBlocks(src + i, dst + i, n);
        else
            k.EncryptBlocks(src + i, dst + i, n);
    }
}

// One block as a value the compiler keeps in a register where it can (16-byte blocks in a vector
// register), with xor, and loads and stores that need no alignment.
template <int B>
struct BlockValue {
    static_assert(B % 8 == 0);
    uint64_t W[B / 8];
    static BlockValue Load(const uint8_t* p) {
        BlockValue v;
        std::memcpy(v.W, p, B);
        return v;
    }
    void Store(uint8_t* p) const { std::memcpy(p, W, B); }
    BlockValue operator^(const BlockValue& o) const {
        BlockValue v;
        for (int i = 0; i < B / 8; ++i) v.W[i] = W[i] ^ o.W[i];
        return v;
    }
};
template <>
struct BlockValue<16> {
    typedef uint64_t Vector __attribute__((vector_size(16)));
    Vector V;
    static BlockValue Load(const uint8_t* p) {
        BlockValue v;
        std::memcpy(&v.V, p, 16);
        return v;
    }
    void Store(uint8_t* p) const { std::memcpy(p, &V, 16); }
    BlockValue operator^(const BlockValue& o) const { return {V ^ o.V}; }
};

// Deciphers `size` bytes of CBC (Cts false: F := C) or CTS (Cts true: F := F xor C): out := D(C) xor F
// for the whole blocks, in groups deciphered side by side; the feedback stays in a local, and each
// cipher block is read before its place is written (src may equal dst). A last part block is coded as
// PartialBlock codes it; its key stream E(F) depends only on the cipher text, so it is begun together
// with the last group and its latency hides behind the group's.
template <int B, bool Cts, class Engine>
inline void GroupsChainDecode(const Engine& k, uint8_t* feedback, const uint8_t* src, uint8_t* dst, int32_t size) {
    using V = BlockValue<B>;
    constexpr int32_t G = Engine::kGroupBlocks;
    const int32_t whole = size - size % B;
    V f = V::Load(feedback);
    alignas(16) uint8_t x[B];
    // The tail's key stream from the feedback before the blocks from `from` on; begun with the last group.
    auto beginTail = [&](int32_t from) {
        V last = f;
        if (Cts)
            for (int32_t i = from; i < whole; i += B) last = last ^ V::Load(src + i);
        else if (whole > from)
            last = V::Load(src + whole - B);
        alignas(16) uint8_t in[B];
        last.Store(in);
        k.Encrypt(in, x);
    };
    if (whole == 0 && size > 0) beginTail(0);
    alignas(16) uint8_t t[G * B];
    for (int32_t i = 0; i < whole;) {
        const int32_t n = std::min(G, (whole - i) / B);
        if (whole < size && i + n * B == whole) beginTail(i);
        k.DecryptBlocks(src + i, t, n);
        for (int32_t j = 0; j < n; ++j, i += B) {
            const V c = V::Load(src + i);
            (V::Load(t + j * B) ^ f).Store(dst + i);
            f = Cts ? f ^ c : c;
        }
    }
    if (whole < size) {
        for (int32_t j = 0; j < size - whole; ++j) dst[whole + j] = static_cast<uint8_t>(src[whole + j] ^ x[j]);
        f = f ^ V::Load(x);
    }
    f.Store(feedback);
}

// d := a xor b over B bytes (B a multiple of 8).
template <int B>
inline void XorBlock(uint8_t* d, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < B; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(d + i, &x, 8);
    }
}

// The feedback shifted left one byte, `c` appended.
template <int B>
inline void ShiftIn(uint8_t* f, uint8_t c) {
    std::memmove(f, f + 1, B - 1);
    f[B - 1] = c;
}

// The last r (< B) bytes of the chained modes: X := E(F); out := in xor X; F := X xor F.
template <int B, class Engine>
inline void PartialBlock(const Engine& k, uint8_t* f, const uint8_t* src, uint8_t* dst, int32_t r, bool write) {
    alignas(16) uint8_t x[B];
    k.Encrypt(f, x);
    if (write)
        for (int32_t j = 0; j < r; ++j) dst[j] = static_cast<uint8_t>(src[j] ^ x[j]);
    XorBlock<B>(f, x, f);
}

template <int B, class Engine>
void Encode(const Engine& k, TCipherMode mode, uint8_t* feedback, const uint8_t* src, uint8_t* dst, int32_t size) {
    alignas(16) uint8_t f[B], t[B];
    std::memcpy(f, feedback, B);
    const int32_t whole = size - size % B;
    int32_t i = 0;
    switch (mode) {
    case TCipherMode::cmCTS:
        for (; i < whole; i += B) {
            XorBlock<B>(t, src + i, f);
            k.Encrypt(t, t);
            XorBlock<B>(f, t, f);
            std::memcpy(dst + i, t, B);
        }
        break;
    case TCipherMode::cmCBC:
        for (; i < whole; i += B) {
            XorBlock<B>(t, src + i, f);
            k.Encrypt(t, f);
            std::memcpy(dst + i, f, B);
        }
        break;
    case TCipherMode::cmECB:
        if constexpr (GroupEngine<Engine>) {
            GroupsECB<B>(k, src, dst, whole, false);
            i = whole;
        } else {
            for (; i < whole; i += B) k.Encrypt(src + i, dst + i);
        }
        break;
    case TCipherMode::cmCTSMAC:
        for (; i < whole; i += B) {
            XorBlock<B>(t, src + i, f);
            k.Encrypt(t, t);
            XorBlock<B>(f, t, f);
        }
        break;
    case TCipherMode::cmCBCMAC:
        for (; i < whole; i += B) {
            XorBlock<B>(t, src + i, f);
            k.Encrypt(t, f);
        }
        break;
    case TCipherMode::cmCFB:
    case TCipherMode::cmOFB:
    case TCipherMode::cmCFBMAC:
        for (; i < size; ++i) {
            k.Encrypt(f, t);
            const uint8_t c = static_cast<uint8_t>(src[i] ^ t[0]);
            if (mode != TCipherMode::cmCFBMAC) dst[i] = c;
            ShiftIn<B>(f, mode == TCipherMode::cmOFB ? t[0] : c);
        }
        break;
    }
    if (i < size) {
        const bool mac = mode == TCipherMode::cmCTSMAC || mode == TCipherMode::cmCBCMAC;
        PartialBlock<B>(k, f, src + i, dst + i, size - i, !mac);
    }
    std::memcpy(feedback, f, B);
}

template <int B, class Engine>
void Decode(const Engine& k, TCipherMode mode, uint8_t* feedback, const uint8_t* src, uint8_t* dst, int32_t size) {
    alignas(16) uint8_t f[B], c[B], t[B];
    std::memcpy(f, feedback, B);
    const int32_t whole = size - size % B;
    int32_t i = 0;
    switch (mode) {
    case TCipherMode::cmCTS:
        if constexpr (ChainEngine<Engine>)
            if (k.DecryptChain(true, feedback, src, dst, size)) return;
        if constexpr (GroupEngine<Engine>) {
            GroupsChainDecode<B, true>(k, feedback, src, dst, size);
            return;
        }
        for (; i < whole; i += B) {
            std::memcpy(c, src + i, B);
            k.Decrypt(c, t);
            XorBlock<B>(dst + i, t, f);
            XorBlock<B>(f, c, f);
        }
        break;
    case TCipherMode::cmCBC:
        if constexpr (ChainEngine<Engine>)
            if (k.DecryptChain(false, feedback, src, dst, size)) return;
        if constexpr (GroupEngine<Engine>) {
            GroupsChainDecode<B, false>(k, feedback, src, dst, size);
            return;
        }
        for (; i < whole; i += B) {
            std::memcpy(c, src + i, B);
            k.Decrypt(c, t);
            XorBlock<B>(dst + i, t, f);
            std::memcpy(f, c, B);
        }
        break;
    case TCipherMode::cmECB:
        if constexpr (GroupEngine<Engine>) {
            GroupsECB<B>(k, src, dst, whole, true);
            i = whole;
        } else {
            for (; i < whole; i += B) k.Decrypt(src + i, dst + i);
        }
        break;
    case TCipherMode::cmCFB:
        for (; i < size; ++i) {
            k.Encrypt(f, t);
            const uint8_t ci = src[i];
            ShiftIn<B>(f, ci);
            dst[i] = static_cast<uint8_t>(ci ^ t[0]);
        }
        break;
    case TCipherMode::cmOFB:
    case TCipherMode::cmCTSMAC:
    case TCipherMode::cmCBCMAC:
    case TCipherMode::cmCFBMAC:
        // Decoding is encoding in these modes.
        Encode<B>(k, mode, feedback, src, dst, size);
        return;
    }
    if (i < size) PartialBlock<B>(k, f, src + i, dst + i, size - i, true);
    std::memcpy(feedback, f, B);
}

} // namespace cipher_modes

template <class EngineType>
class TBlockCipher : public TCipher {
public:
    using Engine = EngineType;
    static constexpr int32_t B = Engine::kBlockSize;
    static_assert(B <= kCipherLargestBlockSize);

    explicit TBlockCipher(std::shared_ptr<TProtection> protection = nullptr)
        : TCipher(Engine::Class(), std::move(protection)) {}
    ~TBlockCipher() override { WipeBytes(&FKey, sizeof FKey); }

    void EncodeBlock(void* block) override {
        auto* p = static_cast<uint8_t*>(block);
        FKey.Encrypt(p, p);
    }
    void DecodeBlock(void* block) override {
        auto* p = static_cast<uint8_t*>(block);
        FKey.Decrypt(p, p);
    }

    // Keys a new cipher with the published vector's key and a zero vector, encodes the vector's block
    // in cmCTS (one block: E(P)), compares, decodes it back and compares.
    [[nodiscard]] static bool SelfTest();

protected:
    void SetupKey(const uint8_t* key, int32_t size) override { FKey.SetKey(key, size); }
    void CodeModes(const uint8_t* source, uint8_t* dest, int32_t size, bool decode) override {
        if (decode)
            cipher_modes::Decode<B>(FKey, Mode(), FeedbackData(), source, dest, size);
        else
            cipher_modes::Encode<B>(FKey, Mode(), FeedbackData(), source, dest, size);
    }
    std::span<uint8_t> UserArea() override { return {reinterpret_cast<uint8_t*>(&FKey), sizeof FKey}; }

    Engine FKey{};
};

template <class EngineType>
bool TBlockCipher<EngineType>::SelfTest() {
    try {
        const TCipherSelfTest& v = Engine::kSelfTest;
        TBlockCipher<Engine> cipher;
        const uint8_t zero[B] = {};
        cipher.SetMode(TCipherMode::cmCTS);
        cipher.Init(v.Key, v.KeySize, zero);
        uint8_t block[B];
        cipher.EncodeBuffer(v.Plain, block, B);
        const bool encoded = std::memcmp(block, v.Cipher, B) == 0;
        cipher.Done();
        cipher.DecodeBuffer(block, block, B);
        return encoded && std::memcmp(block, v.Plain, B) == 0;
    } catch (...) {
        return false;
    }
}

// The class record of cipher class C (a TBlockCipher), from its engine's constants.
template <class C>
const TCipherClass& CipherClassOf() {
    using Engine = typename C::Engine;
    static_assert(sizeof(Engine) >= size_t(Engine::kUserSize));
    static const TCipherClass cls{
        Engine::kClassName, Engine::kBlockSize, Engine::kMaxKeySize, Engine::kUserSize,
        [](std::string_view password, std::shared_ptr<TProtection> protection) -> std::shared_ptr<TCipher> {
            return CreateCipher<C>(password, std::move(protection));
        },
        &TBlockCipher<Engine>::SelfTest};
    return cls;
}

} // namespace brimlow
