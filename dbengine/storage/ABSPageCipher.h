// The hook through which the disk page manager enciphers page data areas and the password check
// block. A page cipher is keyed once, when a database is created or opened, and codes every buffer in
// place from the start of its chain; the page manager never derives keys per page. The hook's default
// is the engine's own ciphers (ABSCipher.h), so no start-up call is needed; tests may install another
// factory, or none (encrypted databases then raise 30440).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dbengine/storage/ABSCryptoTypes.h"

namespace brimlow {

class TABSPageCipher {
public:
    virtual ~TABSPageCipher() = default;
    virtual TABSCryptoAlgorithm Algorithm() const = 0;
    // Code size bytes in place; false when that failed (the buffer's content is then undefined).
    [[nodiscard]] virtual bool EncryptBuffer(uint8_t* buffer, int32_t size) noexcept = 0;
    [[nodiscard]] virtual bool DecryptBuffer(uint8_t* buffer, int32_t size) noexcept = 0;
    // Whether the password gives this cipher's key; the comparison takes the same time wherever the
    // keys differ.
    [[nodiscard]] virtual bool KeyMatches(std::string_view password) noexcept = 0;
};

// Makes the keyed cipher of an algorithm (0 to 7) for a password; may raise.
using TABSPageCipherFactory = std::unique_ptr<TABSPageCipher> (*)(uint8_t algorithm, std::string_view password);

// Installs a factory (process-wide); nullptr removes it. Requires: no database is open.
void SetPageCipherFactory(TABSPageCipherFactory factory);
TABSPageCipherFactory PageCipherFactory();
[[nodiscard]] bool PageCipherAvailable();
// The installed factory's cipher; nullptr when none is installed or the algorithm is above 7.
std::unique_ptr<TABSPageCipher> ABSCreatePageCipher(uint8_t algorithm, std::string_view password);

} // namespace brimlow
