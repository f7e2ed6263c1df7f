// The page-encryption choices kept in a database file and the password given to open it. The ciphers
// (ABSCipher.h) plug in through the page-cipher hook of ABSPageCipher.h.
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSSecret.h"

namespace brimlow {

// Stored as one byte (encryption header and page header); the order is part of the file format.
enum class TABSCryptoAlgorithm : uint8_t {
    craRijndael_128,
    craRijndael_256,
    craDES_Single,
    craDES_Triple,
    craBlowfish,
    craTwofish_128,
    craTwofish_256,
    craSquare,
};
static_assert(static_cast<uint8_t>(TABSCryptoAlgorithm::craRijndael_128) == 0);
static_assert(static_cast<uint8_t>(TABSCryptoAlgorithm::craSquare) == 7);

// The database password: its 8-bit text (empty = no encryption; wiped when freed or replaced) and the
// cipher to use.
struct TABSPassword {
    TABSSecretText Password;
    TABSCryptoAlgorithm CryptoAlgorithm = TABSCryptoAlgorithm::craRijndael_128;
};

} // namespace brimlow
