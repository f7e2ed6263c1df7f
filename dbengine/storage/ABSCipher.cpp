#include "dbengine/storage/ABSCipher.h"

#include <array>
#include <cstring>

#include "dbengine/storage/ABSSecret.h"

namespace brimlow {

namespace {

constexpr uint8_t kAlgorithmCount = 8;

const TABSCryptoAlgorithmInfo kAlgorithms[kAlgorithmCount] = {
    {"Rijndael_128", &CipherClassRijndael, &THash_RipeMD128::ClassInfo},
    {"Rijndael_256", &CipherClassRijndael, &THash_RipeMD256::ClassInfo},
    {"DES_Single", &CipherClass1DES, &THash_RipeMD128::ClassInfo},
    {"DES_Triple", &CipherClass3TDES, &THash_RipeMD128::ClassInfo},
    {"Blowfish", &CipherClassBlowfish, &THash_RipeMD256::ClassInfo},
    {"Twofish_128", &CipherClassTwofish, &THash_RipeMD128::ClassInfo},
    {"Twofish_256", &CipherClassTwofish, &THash_RipeMD256::ClassInfo},
    {"Square", &CipherClassSquare, &THash_RipeMD128::ClassInfo},
};

// A cipher of the algorithm keyed as the page coding needs it: the algorithm's hash, the key from
// the password, the fixed block as the vector (InitKey with the cipher's own vector: Init wipes the
// vector to the fixed block before copying it), mode cmCTS.
std::shared_ptr<TCipher> KeyedCipher(const TABSCryptoAlgorithmInfo& info, std::string_view password) {
    std::shared_ptr<TCipher> cipher = info.Cipher().Create({}, nullptr);
    cipher->SetHashClass(info.Hash());
    cipher->InitKey(password, cipher->Vector().data());
    return cipher;
}

bool CodeOnce(uint8_t algorithm, uint8_t* buffer, int32_t size, std::string_view password, bool decode) {
    if (algorithm >= kAlgorithmCount || buffer == nullptr || size < 0) return false;
    try {
        const TABSCryptoAlgorithmInfo& info = kAlgorithms[algorithm];
        // Created with the password, as the format defines (keys once through the default hash), then
        // keyed again under the algorithm's hash.
        std::shared_ptr<TCipher> cipher = info.Cipher().Create(password, nullptr);
        cipher->SetHashClass(info.Hash());
        cipher->InitKey(password, cipher->Vector().data());
        if (decode)
            cipher->DecodeBuffer(buffer, buffer, size);
        else
            cipher->EncodeBuffer(buffer, buffer, size);
        return true;
    } catch (...) {
        return false;
    }
}

// The page coding keyed once. Each buffer starts from the vector (Done after every buffer), so it
// gives the bytes of a freshly keyed cipher.
class TABSKeyedPageCipher final : public TABSPageCipher {
public:
    TABSKeyedPageCipher(TABSCryptoAlgorithm algorithm, std::string_view password)
        : FAlgorithm(algorithm), FInfo(kAlgorithms[static_cast<uint8_t>(algorithm)]), FCipher(KeyedCipher(FInfo, password)) {
        FKeySize = std::min(FInfo.Hash().DigestSize, FCipher->KeySize());
        KeyCheck(password, FKeyCheck);
    }
    ~TABSKeyedPageCipher() override { WipeBytes(FKeyCheck.data(), FKeyCheck.size()); }

    TABSCryptoAlgorithm Algorithm() const override { return FAlgorithm; }

    bool EncryptBuffer(uint8_t* buffer, int32_t size) noexcept override { return Code(buffer, size, false); }
    bool DecryptBuffer(uint8_t* buffer, int32_t size) noexcept override { return Code(buffer, size, true); }

    bool KeyMatches(std::string_view password) noexcept override {
        try {
            std::array<uint8_t, 32> check{};
            KeyCheck(password, check);
            const bool equal = ConstantTimeEqual(check.data(), FKeyCheck.data(), check.size());
            WipeBytes(check.data(), check.size());
            return equal;
        } catch (...) {
            return false;
        }
    }

private:
    bool Code(uint8_t* buffer, int32_t size, bool decode) noexcept {
        if (buffer == nullptr || size < 0) return false;
        try {
            if (decode)
                FCipher->DecodeBuffer(buffer, buffer, size);
            else
                FCipher->EncodeBuffer(buffer, buffer, size);
            FCipher->Done();
            return true;
        } catch (...) {
            return false;
        }
    }

    // The key bytes a password gives, encoded under this cipher's own key: equal exactly when the
    // keys are equal (the coding is a permutation), and no clear key is kept.
    void KeyCheck(std::string_view password, std::array<uint8_t, 32>& out) {
        std::shared_ptr<THash> hash = FInfo.Hash().Create(nullptr);
        hash->Init();
        hash->Calc(password.data(), static_cast<int64_t>(password.size()));
        hash->Done();
        out.fill(0);
        std::memcpy(out.data(), hash->DigestKey(), static_cast<size_t>(FKeySize));
        hash->Init();
        FCipher->EncodeBuffer(out.data(), out.data(), FKeySize);
        FCipher->Done();
    }

    TABSCryptoAlgorithm FAlgorithm;
    const TABSCryptoAlgorithmInfo& FInfo;
    std::shared_ptr<TCipher> FCipher;
    int32_t FKeySize = 0;
    std::array<uint8_t, 32> FKeyCheck{};
};

} // namespace

std::span<const TCipherClass* const> AllCipherClasses() {
    static const TCipherClass* const classes[] = {&CipherClassRijndael(), &CipherClassBlowfish(), &CipherClass1DES(),
                                                  &CipherClass3DES(),     &CipherClass3TDES(),    &CipherClassTwofish(),
                                                  &CipherClassSquare()};
    return classes;
}

const TABSCryptoAlgorithmInfo& CryptoAlgorithmInfo(TABSCryptoAlgorithm algorithm) {
    return kAlgorithms[static_cast<uint8_t>(algorithm) % kAlgorithmCount];
}

std::span<const std::string> CryptoAlgorithmNames() {
    static const std::array<std::string, kAlgorithmCount> names = [] {
        std::array<std::string, kAlgorithmCount> n;
        for (uint8_t i = 0; i < kAlgorithmCount; ++i) n[i] = kAlgorithms[i].Name;
        return n;
    }();
    return names;
}

bool EncryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, std::string_view password) {
    return CodeOnce(algorithm, buffer, size, password, false);
}

bool DecryptBuffer(uint8_t algorithm, uint8_t* buffer, int32_t size, std::string_view password) {
    return CodeOnce(algorithm, buffer, size, password, true);
}

std::unique_ptr<TABSPageCipher> CreateKeyedPageCipher(uint8_t algorithm, std::string_view password) {
    if (algorithm >= kAlgorithmCount) return nullptr;
    return std::make_unique<TABSKeyedPageCipher>(static_cast<TABSCryptoAlgorithm>(algorithm), password);
}

} // namespace brimlow
