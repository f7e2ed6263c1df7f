// Hashes: the framework THash (a protection) and MD4, RIPEMD-128 and RIPEMD-256, the published
// algorithms with the usual padding (a 1 bit, zeros, the length in bits as 64 little-endian bits; the
// byte count is kept in 64 bits). The ciphers key themselves from a password through one of these.
//
// As a protection a hash digests what passes (paCalc), replaces each digest-sized piece by its digest
// (paScramble, paWipe) or xors each piece with a digest stream (paEncode, paDecode): before each piece
// the current digest is hashed on and the new digest is the piece's key stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/storage/ABSDecUtil.h"

namespace brimlow {

class THash;

// What a hash class offers before an object exists (the class references of the cipher framework).
struct THashClass {
    const char* ClassName;
    int32_t DigestSize;
    std::shared_ptr<THash> (*Create)(std::shared_ptr<TProtection> protection);
    bool (*SelfTest)();
};

class THash : public TProtection {
public:
    using TProtection::TProtection;
    ~THash() override;

    virtual const THashClass& Class() const = 0;
    // Starts a new digest.
    virtual void Init() = 0;
    virtual void Calc(const void* data, int64_t dataSize) = 0;
    // Finishes the digest; DigestKey then holds it.
    virtual void Done() = 0;
    // The digest (DigestKeySize bytes). Callers may code it in place.
    virtual uint8_t* DigestKey() = 0;
    int32_t DigestKeySize() const { return Class().DigestSize; }
    // The digest in a string form (ABSStringFormats.h; -1 the default form).
    std::string DigestStr(int32_t format = -1);

    // Hash the data with a new object of the class (chained to protection) and answer the digest in
    // the form. CalcStream reads streamSize bytes from the stream's position (< 0: all from 0).
    static std::string CalcBuffer(const THashClass& cls, const void* buffer, int64_t bufferSize,
                                  std::shared_ptr<TProtection> protection = nullptr, int32_t format = -1);
    static std::string CalcString(const THashClass& cls, std::string_view data,
                                  std::shared_ptr<TProtection> protection = nullptr, int32_t format = -1);
    static std::string CalcStream(const THashClass& cls, TStream& stream, int64_t streamSize,
                                  std::shared_ptr<TProtection> protection = nullptr, int32_t format = -1);
    static std::string CalcFile(const THashClass& cls, const std::string& fileName,
                                std::shared_ptr<TProtection> protection = nullptr, int32_t format = -1);

protected:
    void CodeInit(TPAction action) override;
    void CodeDone(TPAction action) override;
    void CodeBuf(void* buffer, int32_t size, TPAction action) override;
};

// MD4 and the RIPEMD family share the 64-byte block, the padding and the byte count.
class THash_MD4 : public THash {
public:
    using THash::THash;
    ~THash_MD4() override; // wipes the state

    static const THashClass& ClassInfo();
    const THashClass& Class() const override { return ClassInfo(); }
    const char* ClassName() const override { return Class().ClassName; }
    void Init() override;
    void Calc(const void* data, int64_t dataSize) override;
    void Done() override;
    uint8_t* DigestKey() override { return FDigestBytes; }

protected:
    // Compresses one 64-byte block into FDigest.
    virtual void Transform(const uint8_t* block);
    virtual void InitState();

    uint64_t FCount = 0;      // bytes hashed so far
    uint8_t FBuffer[64] = {}; // the partial block
    uint32_t FDigest[10] = {}; // the chaining state
    uint8_t FDigestBytes[40] = {};
};

class THash_RipeMD128 : public THash_MD4 {
public:
    using THash_MD4::THash_MD4;
    static const THashClass& ClassInfo();
    const THashClass& Class() const override { return ClassInfo(); }

protected:
    void Transform(const uint8_t* block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    using THash_MD4::THash_MD4;
    static const THashClass& ClassInfo();
    const THashClass& Class() const override { return ClassInfo(); }

protected:
    void Transform(const uint8_t* block) override;
    void InitState() override;
};

} // namespace brimlow
