#include "dbengine/storage/ABSPageCipher.h"

#include <atomic>

namespace brimlow {

namespace {
std::atomic<bool (*)(TABSCryptoAlgorithm, uint8_t*, int32_t, const std::string&)> gEncrypt{nullptr};
std::atomic<bool (*)(TABSCryptoAlgorithm, uint8_t*, int32_t, const std::string&)> gDecrypt{nullptr};

constexpr uint8_t kLastAlgorithm = static_cast<uint8_t>(TABSCryptoAlgorithm::craSquare);
} // namespace

void SetPageCipherHooks(const TABSPageCipherHooks& hooks) {
    gEncrypt.store(hooks.EncryptBuffer);
    gDecrypt.store(hooks.DecryptBuffer);
}

bool PageCipherAvailable() { return gEncrypt.load() != nullptr && gDecrypt.load() != nullptr; }

bool ABSEncryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, const std::string& password) {
    auto fn = gEncrypt.load();
    if (fn == nullptr || algorithm > kLastAlgorithm || buffer == nullptr || size <= 0) return false;
    try {
        return fn(static_cast<TABSCryptoAlgorithm>(algorithm), buffer, size, password);
    } catch (...) {
        return false;
    }
}

bool ABSDecryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, const std::string& password) {
    auto fn = gDecrypt.load();
    if (fn == nullptr || algorithm > kLastAlgorithm || buffer == nullptr || size <= 0) return false;
    try {
        return fn(static_cast<TABSCryptoAlgorithm>(algorithm), buffer, size, password);
    } catch (...) {
        return false;
    }
}

} // namespace brimlow
