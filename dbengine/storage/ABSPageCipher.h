// The hook through which the cipher unit enciphers page data areas and the password check block. Until
// a cipher is installed, both functions answer false and leave the buffer unchanged, and a database
// cannot be created encrypted.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/ABSCryptoTypes.h"

namespace brimlow {

struct TABSPageCipherHooks {
    // Ciphers `size` bytes in place with the algorithm and the password; false when that failed.
    bool (*EncryptBuffer)(TABSCryptoAlgorithm algorithm, uint8_t* buffer, int32_t size,
                          const std::string& password) = nullptr;
    bool (*DecryptBuffer)(TABSCryptoAlgorithm algorithm, uint8_t* buffer, int32_t size,
                          const std::string& password) = nullptr;
};

// Installs the cipher functions (process-wide). Requires: called before any database is opened.
void SetPageCipherHooks(const TABSPageCipherHooks& hooks);
bool PageCipherAvailable();
// The installed functions; false and the buffer unchanged when none is installed or the algorithm is
// above craSquare.
bool ABSEncryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, const std::string& password);
bool ABSDecryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, const std::string& password);

} // namespace brimlow
