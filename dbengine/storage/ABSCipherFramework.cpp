/*
 * Keeps the state around a block cipher: its key setup, the vector and feedback that chain blocks
 * together, and a lookup from names to cipher classes. Init or InitKey must run before a buffer is
 * coded, because the coding calls throw on an unkeyed cipher. Buffers then go through CodeModes,
 * supplied by the concrete cipher, which advances the feedback until Done returns it to the
 * vector. The registry is separate, shared by the whole process and guarded by one mutex.
 */
#include "dbengine/storage/ABSCipherFramework.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSSecret.h"
#include "platform/core/Format.h"

namespace brimlow {

// "BRIMLOW:FIXED:PAGE:CHAIN"
const uint8_t kCipherFixedBlock[kCipherFixedBlockSize] = {
    0x42, 0x52, 0x49, 0x4D, 0x4C, 0x4F, 0x57, 0x3A, 0x46, 0x49, 0x58, 0x45,
    0x44, 0x3A, 0x50, 0x41, 0x47, 0x45, 0x3A, 0x43, 0x48, 0x41, 0x49, 0x4E,
};

ECipherException::ECipherException(int32_t errorCode, const std::string& message)
    : Exception(message.c_str()), FErrorCode(errorCode) {}

namespace {
constexpr int32_t kNotInitializedError = 3;
// The largest key any class takes (Blowfish: 56 bytes).
constexpr int32_t kLargestKeySize = 64;
} // namespace

// Wiping the whole area first keeps the bytes past the block zero, which Done relies on when it
// compares full areas. An 8-byte block gets "BRIMLOW:" and 24 zeros; a 32-byte block gets all 24
// fixed bytes and 8 zeros.
void TCipher::FillFixedBlock(TBlockArea& area) const {
    WipeBytes(area.data(), area.size());
    std::memcpy(area.data(), kCipherFixedBlock, std::min<size_t>(size_t(BufSize()), kCipherFixedBlockSize));
}

TCipher::TCipher(const TCipherClass& cls, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)),
      FClass(&cls),
      FHashClass(&THash_RipeMD256::ClassInfo()) {
    // The key schedule of the class starts zeroed; the chaining areas hold the fixed block.
    FillFixedBlock(FVector);
    FillFixedBlock(FFeedback);
}

// The derived part is already destroyed here, so UserArea() cannot be called and only the areas
// held by this class are wiped.
TCipher::~TCipher() {
    WipeBytes(FBuffer.data(), FBuffer.size());
    WipeBytes(FVector.data(), FVector.size());
    WipeBytes(FFeedback.data(), FFeedback.size());
}

void TCipher::SetHashClass(const THashClass& cls) {
    if (&cls == FHashClass) return;
    FHash.reset();
    FHashClass = &cls;
}

THash& TCipher::Hash() {
    if (!FHash) FHash = FHashClass->Create(nullptr);
    return *FHash;
}

void TCipher::Protect() {
    FFlags = 0;
    const std::span<uint8_t> user = UserArea();
    WipeBytes(user.data(), user.size());
    WipeBytes(FBuffer.data(), FBuffer.size());
    FillFixedBlock(FVector);
    FillFixedBlock(FFeedback);
}

void TCipher::Init(const void* key, int32_t size, const void* iVector) {
    Protect();
    size = std::clamp(size, 0, KeySize());
    // Zero-filled, so SetupKey sees a short key padded: 5 given bytes are followed by zeros.
    uint8_t area[kLargestKeySize] = {};
    static_assert(kLargestKeySize >= 56);
    if (size > 0) std::memcpy(area, key, static_cast<size_t>(size));
    try {
        SetupKey(area, size);
    } catch (...) {
        // A failed setup must leave neither the key copy nor a half-built schedule behind.
        WipeBytes(area, sizeof area);
        Protect();
        throw;
    }
    WipeBytes(area, sizeof area);
    // Protect has just put the fixed block into FVector, so it is encoded in place under the new
    // key. The other branch uses memmove because iVector may be FVector itself.
    if (iVector == nullptr)
        EncodeBlock(FVector.data());
    else
        std::memmove(FVector.data(), iVector, size_t(BufSize()));
    FFeedback = FVector;
    FFlags |= kInitialized;
}

void TCipher::InitKey(std::string_view key, const void* iVector) {
    THash& hash = Hash();
    hash.Init();
    hash.Calc(key.data(), static_cast<int64_t>(key.size()));
    hash.Done();
    // A digest longer than the key limit is cut: of 32 bytes, a cipher with an 8-byte limit uses
    // the first 8.
    const int32_t n = std::min(hash.DigestKeySize(), KeySize());
    Init(hash.DigestKey(), n, iVector);
    EncodeBuffer(hash.DigestKey(), hash.DigestKey(), hash.DigestKeySize());
    // Encoding the digest moved the feedback on, so the chain is put back to the vector. The flag
    // comes last because Init clears all flags through Protect.
    Done();
    FFlags |= kHasHashKey;
}

void TCipher::CheckInitialized() const {
    if (!Initialized())
        throw ECipherException(kNotInitializedError,
                               FormatA("%s is not initialized call Init() or InitKey() before.", ClassName()));
}

void TCipher::EncodeBuffer(const void* source, void* dest, int32_t size) {
    // Checked before the size, so an unkeyed cipher throws even for an empty buffer.
    CheckInitialized();
    if (size <= 0) return;
    CodeModes(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), size, false);
}

void TCipher::DecodeBuffer(const void* source, void* dest, int32_t size) {
    CheckInitialized();
    if (size <= 0) return;
    CodeModes(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest), size, true);
}

void TCipher::Done() {
    // Compared word by word: a library call here would cost as much as a short page's last block.
    uint64_t differ = 0;
    for (size_t i = 0; i < FFeedback.size(); i += 8) {
        uint64_t a, b;
        std::memcpy(&a, FFeedback.data() + i, 8);
        std::memcpy(&b, FVector.data() + i, 8);
        differ |= a ^ b;
    }
    // Returning early keeps FBuffer, so a second Done in a row does not overwrite the feedback
    // saved by the first.
    if (differ == 0) return;
    FBuffer = FFeedback;
    FFeedback = FVector;
}

// With paCalc the feedback is left alone, so a running MAC carries over and can still be read
// after CodeDone.
void TCipher::CodeInit(TPAction action) {
    CheckInitialized();
    if (action == TPAction::paWipe)
        ScrambleBuffer(TimeSeed(), FFeedback.data(), BufSize());
    else if (action != TPAction::paCalc)
        Done();
    TProtection::CodeInit(action);
}

void TCipher::CodeDone(TPAction action) {
    TProtection::CodeDone(action);
    CheckInitialized();
    if (action == TPAction::paWipe)
        ScrambleBuffer(TimeSeed(), FFeedback.data(), BufSize());
    else if (action != TPAction::paCalc)
        Done();
}

// Decoding runs this cipher before the base step and encoding runs it after, so the two directions
// mirror each other. Actions other than paDecode take the encoding path.
void TCipher::CodeBuf(void* buffer, int32_t size, TPAction action) {
    if (action == TPAction::paDecode) {
        if (Actions().Contains(action)) DecodeBuffer(buffer, buffer, size);
        TProtection::CodeBuf(buffer, size, action);
    } else {
        TProtection::CodeBuf(buffer, size, action);
        if (Actions().Contains(action)) EncodeBuffer(buffer, buffer, size);
    }
}

// --- registry ---

namespace {

struct CipherRegistry {
    std::mutex Lock;
    std::vector<std::pair<std::string, const TCipherClass*>> Entries{{"Rijndael", &CipherClassRijndael()}};
};

CipherRegistry& Registry() {
    // Built on first use, so registering from another file's static initializer works in any
    // order.
    static CipherRegistry registry;
    return registry;
}

// The class name without "T" and the part up to the first "_".
std::string DefaultCipherName(const TCipherClass& cls) {
    std::string_view name = cls.ClassName;
    if (!name.empty() && name.front() == 'T') name.remove_prefix(1);
    // "TCipher_Blowfish" becomes "Cipher_Blowfish" and then "Blowfish"; without an underscore only
    // the "T" goes.
    const size_t underscore = name.find('_');
    if (underscore != std::string_view::npos) name.remove_prefix(underscore + 1);
    return std::string(name);
}

} // namespace

void RegisterCipher(const TCipherClass& cls, std::string_view name) {
    std::string entryName = name.empty() ? DefaultCipherName(cls) : std::string(name);
    CipherRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // Entries are matched by class address, not by name, so a class has one entry while two
    // classes may share a name. FindCipher then returns the earlier one.
    for (auto& entry : r.Entries)
        if (entry.second == &cls) {
            entry.first = std::move(entryName);
            return;
        }
    r.Entries.emplace_back(std::move(entryName), &cls);
}

void UnregisterCipher(const TCipherClass& cls) {
    CipherRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    std::erase_if(r.Entries, [&](const auto& entry) { return entry.second == &cls; });
}

const TCipherClass* FindCipher(std::string_view name) {
    CipherRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    for (const auto& entry : r.Entries)
        if (entry.first == name) return entry.second;
    return nullptr;
}

std::vector<std::pair<std::string, const TCipherClass*>> RegisteredCiphers() {
    CipherRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    // The copy is made under the lock, so callers can walk it while others register.
    return r.Entries;
}

} // namespace brimlow
