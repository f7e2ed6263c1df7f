/*
 * Holds the page cipher factory in one process-wide atomic pointer, so installing another affects
 * only ciphers created afterwards.
 */
#include "dbengine/storage/ABSPageCipher.h"

#include <atomic>

#include "dbengine/storage/ABSCipher.h"

namespace brimlow {

namespace {
std::atomic<TABSPageCipherFactory> gFactory{&CreateKeyedPageCipher};
constexpr uint8_t kLastAlgorithm = static_cast<uint8_t>(TABSCryptoAlgorithm::craSquare);
} // namespace

void SetPageCipherFactory(TABSPageCipherFactory factory) { gFactory.store(factory); }

TABSPageCipherFactory PageCipherFactory() { return gFactory.load(); }

bool PageCipherAvailable() { return gFactory.load() != nullptr; }

std::unique_ptr<TABSPageCipher> ABSCreatePageCipher(uint8_t algorithm, std::string_view password) {
    // Loaded once, so the pointer tested for null is the one called even if another thread stores
    // nullptr in between.
    const TABSPageCipherFactory factory = gFactory.load();
    // The number is unsigned, so only its upper bound needs a check.
    if (factory == nullptr || algorithm > kLastAlgorithm) return nullptr;
    return factory(algorithm, password);
}

} // namespace brimlow
