// The engine's ciphers for encrypted database files: every cipher class, and the table of the eight
// algorithm choices a database file names, with the page coding built on them.
//
// Page encryption (TABSCryptoAlgorithm): the key is the first min(digest size, maximum key size) bytes
// of the password's digest under the algorithm's hash; mode cmCTS; the vector the fixed block.
//   value  name            cipher            hash        block  key bytes
//   0      Rijndael_128    TCipher_Rijndael  RIPEMD-128  16     16 (AES-128)
//   1      Rijndael_256    TCipher_Rijndael  RIPEMD-256  16     32 (AES-256)
//   2      DES_Single      TCipher_1DES      RIPEMD-128   8      8
//   3      DES_Triple      TCipher_3TDES     RIPEMD-128  24     16 (the third DES key is zero)
//   4      Blowfish        TCipher_Blowfish  RIPEMD-256   8     32
//   5      Twofish_128     TCipher_Twofish   RIPEMD-128  16     16
//   6      Twofish_256     TCipher_Twofish   RIPEMD-256  16     32
//   7      Square          TCipher_Square    RIPEMD-128  16     16
//
// Weak points the file format needs (kept so that files stay readable): the key is one unsalted,
// unstretched hash of the password, so guesses are cheap; DES keys have 56 bits; DES_Triple's third
// key is zero; the vector is fixed, so equal pages encrypt equally and equal page starts show; the
// clear CRC-32 of each page's data and of the password check block let a guess be tested offline;
// nothing authenticates a page, so changed cipher text decrypts to changed data unnoticed (the CRC-32
// is no protection against a deliberate change).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dbengine/storage/ABSCipherBlowfish.h"
#include "dbengine/storage/ABSCipherDES.h"
#include "dbengine/storage/ABSCipherFramework.h"
#include "dbengine/storage/ABSCipherRijndael.h"
#include "dbengine/storage/ABSCipherSquare.h"
#include "dbengine/storage/ABSCipherTwofish.h"
#include "dbengine/storage/ABSCryptoTypes.h"
#include "dbengine/storage/ABSPageCipher.h"

namespace brimlow {

// Every cipher class, in the order Rijndael, Blowfish, 1DES, 3DES, 3TDES, Twofish, Square.
std::span<const TCipherClass* const> AllCipherClasses();

// The algorithm choices of a database file.
struct TABSCryptoAlgorithmInfo {
    const char* Name;
    const TCipherClass& (*Cipher)();
    const THashClass& (*Hash)();
};
const TABSCryptoAlgorithmInfo& CryptoAlgorithmInfo(TABSCryptoAlgorithm algorithm);
// The names in enumerator order.
std::span<const std::string> CryptoAlgorithmNames();

// One buffer coded exactly as the format defines it: a cipher of the algorithm created with the
// password, given the algorithm's hash, keyed by InitKey(password, its own vector), the buffer coded
// in place in cmCTS, the cipher freed. False (buffer unchanged) when anything of that raises or the
// algorithm is above 7. Costs a hash and a key schedule per call: the page manager uses
// CreateKeyedPageCipher instead.
[[nodiscard]] bool EncryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, std::string_view password);
[[nodiscard]] bool DecryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, std::string_view password);

// The page coding of an algorithm keyed once: every buffer gives the bytes EncryptBuffer gives.
// nullptr for an algorithm above 7.
std::unique_ptr<TABSPageCipher> CreateKeyedPageCipher(uint8_t algorithm, std::string_view password);

} // namespace brimlow
