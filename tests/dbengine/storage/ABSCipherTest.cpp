// The ciphers: published vectors, blocks against independent implementations (python3-cryptography,
// libcrypto++), the eight modes and the page coding against a python3 reference written from the
// format's tables, key setup, self-tests and the errors of the framework.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "CipherTestSupport.h"
#include "dbengine/storage/ABSCipher.h"

namespace brimlow {
namespace cipher_test {

using namespace brimlow::testing;

// Codes whole blocks in cmECB with a raw key.
std::vector<uint8_t> Ecb(TCipher& c, const std::vector<uint8_t>& key, const std::vector<uint8_t>& data, bool decode) {
    // KeySetup shows that a null vector makes Init derive one from the fixed block. Passing a zero
    // vector of one block instead keeps that derivation out of the raw block checks.
    const std::vector<uint8_t> zero(c.BufSize());
    c.SetMode(TCipherMode::cmECB);
    // Each call sets mode and key anew, so one object can be passed in again with a key of another
    // size, as KeySetup does. The caller must hand in whole blocks: data.size() has to be a
    // multiple of BufSize().
    c.Init(key.data(), static_cast<int32_t>(key.size()), zero.data());
    std::vector<uint8_t> out(data.size());
    if (decode)
        c.DecodeBuffer(data.data(), out.data(), static_cast<int32_t>(data.size()));
    else
        c.EncodeBuffer(data.data(), out.data(), static_cast<int32_t>(data.size()));
    return out;
}

// No password is given because the callers key the result themselves, through Init directly or
// through Ecb.
std::shared_ptr<TCipher> New(const TCipherClass& cls) { return cls.Create({}, nullptr); }

std::string EcbCase(const std::string& cipher, const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
                    bool decrypt) {
    // The JSON is put together without escaping, which holds as long as the cipher name is a plain
    // word and the rest is hex digits.
    return R"({"op": "ecb", "cipher": ")" + cipher + R"(", "key": ")" + HexOf(key) + R"(", "data": ")" +
           HexOf(data) + R"(", "decrypt": )" + (decrypt ? "true" : "false") + "}";
}

// The vector files of the libcrypto++ test data: key, plain text, cipher text per line.
std::vector<std::array<std::string, 3>> VectorFile(const std::string& name) {
    std::ifstream in("/usr/share/crypto++/TestData/" + name);
    // The ASSERT macros return void and cannot be used in a function with a result, so a missing
    // file is reported here and the function goes on to return no rows.
    EXPECT_TRUE(in.good()) << name << " is missing (libcrypto++-utils, scripts/setup --test)";
    std::vector<std::array<std::string, 3>> rows;
    // Splitting is by white space, not by line end, so an incomplete triple at the end of the file
    // is dropped silently.
    std::string key, plain, cipher;
    while (in >> key >> plain >> cipher) rows.push_back({key, plain, cipher});
    return rows;
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold. Lower case matters since the vectors are compared as text with the
    // output of HexOf.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(ABSCipherTest, PublishedVectors) {
    struct Vector {
        const TCipherClass& (*Class)();
        std::string Key, Plain, Cipher;
        std::string Source;
    };
    // Key length alone selects the Rijndael variant: 16, 24 and 32 bytes for C.1 to C.3. The 24
    // bytes of the 3DES row are three DES blocks of 8 bytes, so that row also checks that
    // consecutive blocks are coded independently and in order.
    std::vector<Vector> vectors = {
        {&CipherClassRijndael, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a", "FIPS 197 C.1"},
        {&CipherClassRijndael, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191", "FIPS 197 C.2"},
        {&CipherClassRijndael, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", "FIPS 197 C.3"},
        {&CipherClass1DES, "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815", "DES, \"Now is t\""},
        {&CipherClassBlowfish, "0000000000000000", "0000000000000000", "4ef997456198dd78", "Blowfish, zero key"},
        {&CipherClass3DES, "0123456789abcdef23456789abcdef01456789abcdef0123",
         "54686520717566636b2062726f776e20666f78206a756d70", "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900",
         "NIST SP 800-67 example"},
    };
    for (const auto& row : VectorFile("twofishv.dat"))
        vectors.push_back({&CipherClassTwofish, Lower(row[0]), Lower(row[1]), Lower(row[2]), "twofishv.dat"});
    for (const auto& row : VectorFile("squareva.dat"))
        vectors.push_back({&CipherClassSquare, Lower(row[0]), Lower(row[1]), Lower(row[2]), "squareva.dat"});
    // Six rows above, nine from the Twofish file and eight from the Square file make 23. Without
    // this count a missing or shortened file would just give the loop below less to check.
    EXPECT_EQ(vectors.size(), 6u + 9 + 8);
    for (const Vector& v : vectors) {
        auto cipher = New(v.Class());
        const std::vector<uint8_t> key = BytesOfHex(v.Key);
        // Both directions start from the published text, not from each other's output, so an error
        // that cancels out in a round trip still shows.
        EXPECT_EQ(HexOf(Ecb(*cipher, key, BytesOfHex(v.Plain), false)), v.Cipher) << v.Source << " key " << v.Key;
        EXPECT_EQ(HexOf(Ecb(*cipher, key, BytesOfHex(v.Cipher), true)), v.Plain) << v.Source << " key " << v.Key;
    }
}

// Random keys and blocks against python3-cryptography (AES, Blowfish, DES, 3DES) and libcrypto++
// (Twofish, Square), in both directions; keys of odd lengths are padded with zeros on both sides.
TEST(ABSCipherTest, BlocksMatchIndependentImplementations) {
    // The fixed seed repeats the same keys and blocks on each run, so a failing case can be
    // reproduced. Adding or reordering draws changes the data of all later cases.
    std::mt19937 rng(1402);
    struct Check {
        const TCipherClass& (*Class)();
        std::string Name;
        // The size handed to our cipher, unpadded. With 20 here and 24 below, our side has to
        // supply the four missing zero bytes itself.
        size_t KeySize;
        size_t ReferenceKeySize; // the zero-padded key the reference is given
    };
    // The Blowfish rows have equal sizes on both sides because that cipher takes keys of variable
    // length, up to 56 bytes, and needs no padding to a fixed size.
    const Check python[] = {
        {&CipherClassRijndael, "aes", 16, 16},      {&CipherClassRijndael, "aes", 20, 24},
        {&CipherClassRijndael, "aes", 24, 24},      {&CipherClassRijndael, "aes", 32, 32},
        {&CipherClassRijndael, "aes", 5, 16},       {&CipherClassBlowfish, "blowfish", 8, 8},
        {&CipherClassBlowfish, "blowfish", 32, 32}, {&CipherClassBlowfish, "blowfish", 56, 56},
        {&CipherClass1DES, "des", 8, 8},            {&CipherClass3DES, "3des", 24, 24},
    };
    // Requests and our results are collected in parallel vectors so that the reference is called
    // once for the whole batch, here 10 checks of 4 rounds, 40 cases.
    std::vector<std::string> cases;
    std::vector<std::string> ours;
    for (const Check& c : python)
        for (int i = 0; i < 4; ++i) {
            auto cipher = New(c.Class());
            const std::vector<uint8_t> key = RandomVector(c.KeySize, rng);
            std::vector<uint8_t> padded = key;
            // The bytes added by resize are zero. The padded copy goes to the reference alone; Ecb
            // below still gets the short key.
            padded.resize(c.ReferenceKeySize);
            // Three blocks rather than one, 48 bytes for AES and 24 for Blowfish, so that stepping
            // from block to block is covered too.
            const std::vector<uint8_t> data = RandomVector(size_t(cipher->BufSize()) * 3, rng);
            // Odd rounds decrypt. Random bytes serve as cipher text because a block cipher maps
            // each block to exactly one other under a given key.
            const bool decrypt = i % 2 == 1;
            cases.push_back(EcbCase(c.Name, padded, data, decrypt));
            ours.push_back(HexOf(Ecb(*cipher, key, data, decrypt)));
        }
    // Answers are matched by position: the reference has to return one per case, in the order of
    // the requests.
    const std::vector<std::string> expected = CipherReference(cases);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << cases[i];

    const Check helper[] = {{&CipherClassTwofish, "twofish", 16, 16}, {&CipherClassTwofish, "twofish", 24, 24},
                            {&CipherClassTwofish, "twofish", 32, 32}, {&CipherClassTwofish, "twofish", 20, 24},
                            {&CipherClassTwofish, "twofish", 7, 16},  {&CipherClassSquare, "square", 16, 16}};
    std::vector<std::string> requests;
    // The python results must go first, or index i would compare them with the helper's answers.
    ours.clear();
    for (const Check& c : helper)
        for (int i = 0; i < 8; ++i) {
            auto cipher = New(c.Class());
            const std::vector<uint8_t> key = RandomVector(c.KeySize, rng);
            std::vector<uint8_t> padded = key;
            padded.resize(c.ReferenceKeySize);
            // Twofish and Square both have blocks of 16 bytes, so each request carries a single
            // block.
            const std::vector<uint8_t> block = RandomVector(16, rng);
            const bool decrypt = i % 2 == 1;
            // The helper takes a line of text instead of JSON: name with -e or -d, padded key,
            // block, such as "square-e" followed by two hex strings.
            requests.push_back(c.Name + (decrypt ? "-d " : "-e ") + HexOf(padded) + " " + HexOf(block));
            ours.push_back(HexOf(Ecb(*cipher, key, block, decrypt)));
        }
    const std::vector<std::string> answers = CryptoHelper(requests);
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(ours[i], answers[i]) << requests[i];
}

// Every mode, both directions, against the reference script: the output and the final feedback. The
// MAC modes must leave the destination as it was.
TEST(ABSCipherTest, ModesMatchReference) {
    std::mt19937 rng(1403);
    struct Family {
        const TCipherClass& (*Class)();
        std::string Name;
        size_t KeySize;
    };
    const Family families[] = {{&CipherClassRijndael, "aes", 16},
                               {&CipherClassBlowfish, "blowfish", 32},
                               {&CipherClass3TDES, "3tdes", 24}};
    std::vector<std::string> cases, ours;
    // The lengths are read against blocks of 16, 8 and 24 bytes. 16 is whole for AES and Blowfish
    // but short for 3TDES; 472 is 29 blocks and 8 bytes for AES, exactly 59 for Blowfish, and 19
    // blocks and 16 bytes for 3TDES. In all 3 * 8 * 6 * 2 = 288 cases.
    for (const Family& f : families)
        for (int mode = 0; mode < 8; ++mode)
            for (int32_t length : {1, 15, 16, 20, 47, 472})
                for (bool decode : {false, true}) {
                    auto cipher = New(f.Class());
                    const std::vector<uint8_t> key = RandomVector(f.KeySize, rng);
                    const std::vector<uint8_t> iv = RandomVector(size_t(cipher->BufSize()), rng);
                    const std::vector<uint8_t> data = RandomVector(size_t(length), rng);
                    // The same number goes to the reference as "mode", so the order of the
                    // enumerators in TCipherMode is part of the agreement with the script and must
                    // not change on one side alone.
                    cipher->SetMode(static_cast<TCipherMode>(mode));
                    cipher->Init(key.data(), static_cast<int32_t>(key.size()), iv.data());
                    std::vector<uint8_t> out = data; // MAC modes leave it so
                    if (decode)
                        cipher->DecodeBuffer(data.data(), out.data(), length);
                    else
                        cipher->EncodeBuffer(data.data(), out.data(), length);
                    // For the MAC modes the output is just the input again, so the feedback is
                    // what proves their calculation. For the others it shows that the chain is
                    // left in the right state for a following buffer.
                    ours.push_back(HexOf(out) + " " + HexOf(cipher->Feedback().data(), cipher->Feedback().size()));
                    cases.push_back(R"({"op": "mode", "cipher": ")" + f.Name + R"(", "key": ")" + HexOf(key) +
                                    R"(", "iv": ")" + HexOf(iv) + R"(", "mode": )" + std::to_string(mode) +
                                    R"(, "data": ")" + HexOf(data) + R"(", "decode": )" + (decode ? "true" : "false") +
                                    "}");
                }
    const std::vector<std::string> expected = CipherReference(cases);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << cases[i];
}

// Rijndael with the processor's AES instructions and with its tables (where the processor has the
// instructions; else the tables twice) against the reference: every mode, the three key sizes, both
// directions, coded in place as pages are, at lengths that fill several groups of blocks and end in
// part of a group and part of a block, that end with a whole group, and shorter than a block.
TEST(ABSCipherTest, RijndaelInstructionsAndTablesMatchReference) {
    // The switch outlives this test, so its state is kept here and put back below; otherwise later
    // tests would run with the tables.
    const bool initial = RijndaelProcessorInstructions();
    std::mt19937 rng(1408);
    std::vector<std::string> cases, ours;
    for (bool instructions : {true, false}) {
        SetRijndaelProcessorInstructions(instructions);
        // Asking for the instructions does not guarantee them, so the setting is read back to see
        // whether the request took effect.
        if (instructions && !RijndaelProcessorInstructions())
            std::printf("this processor has no AES instructions: the tables are checked twice\n");
        for (int mode = 0; mode < 8; ++mode)
            for (size_t keySize : {16, 24, 32})
                for (int32_t length : {7, 16, 40, 136, 255, 256, 4056})
                    for (bool decode : {false, true}) {
                        // These modes skip 255, 256 and 4056 and keep four lengths. One pass thus
                        // has 5 * 3 * 7 * 2 = 210 cases in the other modes and 3 * 3 * 4 * 2 = 72
                        // here, 282 together.
                        const bool bytewise = mode == 2 || mode == 3 || mode == 7;
                        if (bytewise && length > 136) continue; // one block coded per byte: the single-block path
                        auto cipher = New(CipherClassRijndael());
                        const std::vector<uint8_t> key = RandomVector(keySize, rng);
                        const std::vector<uint8_t> iv = RandomVector(16, rng);
                        const std::vector<uint8_t> data = RandomVector(size_t(length), rng);
                        cipher->SetMode(static_cast<TCipherMode>(mode));
                        cipher->Init(key.data(), static_cast<int32_t>(key.size()), iv.data());
                        // Source and destination are the same memory, so a chained decode must
                        // save each cipher block it still needs before the plain text overwrites
                        // it.
                        std::vector<uint8_t> buffer = data;
                        if (decode)
                            cipher->DecodeBuffer(buffer.data(), buffer.data(), length);
                        else
                            cipher->EncodeBuffer(buffer.data(), buffer.data(), length);
                        ours.push_back(HexOf(buffer) + " " + HexOf(cipher->Feedback().data(), 16));
                        cases.push_back(R"({"op": "mode", "cipher": "aes", "key": ")" + HexOf(key) + R"(", "iv": ")" +
                                        HexOf(iv) + R"(", "mode": )" + std::to_string(mode) + R"(, "data": ")" +
                                        HexOf(data) + R"(", "decode": )" + (decode ? "true" : "false") + "}");
                    }
    }
    // Put back before the comparisons, as the results are already gathered and the reference does
    // not depend on the switch.
    SetRijndaelProcessorInstructions(initial);
    const std::vector<std::string> expected = CipherReference(cases);
    // Both passes add the same number of cases, so the first half, 0 to 281, belongs to the
    // instructions and 282 to 563 to the tables. A length or mode skipped in one pass alone would
    // make this label wrong.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ours[i], expected[i]) << (i < cases.size() / 2 ? "instructions " : "tables ") << cases[i];
}

// Every length codes back in the chained and byte-wise modes (Twofish and Square have no python peer).
TEST(ABSCipherTest, EveryModeDecodesWhatItEncodes) {
    std::mt19937 rng(1404);
    // The MAC modes have no place in this list: they leave the destination as it was, so there
    // would be nothing to decode.
    for (const TCipherClass* cls : AllCipherClasses())
        for (TCipherMode mode : {TCipherMode::cmCTS, TCipherMode::cmCBC, TCipherMode::cmCFB, TCipherMode::cmOFB,
                                 TCipherMode::cmECB})
            for (int32_t length : {0, 1, 7, 16, 20, 25, 100}) {
                auto cipher = cls->Create("round trip", nullptr);
                cipher->SetMode(mode);
                const std::vector<uint8_t> data = RandomVector(size_t(length), rng);
                std::vector<uint8_t> buffer = data;
                cipher->EncodeBuffer(buffer.data(), buffer.data(), length);
                // Very short data may come out unchanged by chance, a single byte about once in
                // 256 times, and an empty buffer always equals itself. From 8 bytes on such a
                // match is practically impossible.
                if (length >= 8) {
                    EXPECT_NE(buffer, data) << cls->ClassName << " mode " << int(mode);
                }
                // Encoding has moved the feedback on. Without Done the decode would start from the
                // end of that chain instead of from the vector.
                cipher->Done();
                cipher->DecodeBuffer(buffer.data(), buffer.data(), length);
                EXPECT_EQ(buffer, data) << cls->ClassName << " mode " << int(mode) << " length " << length;
            }
}

// Whole blocks and broken ones are mixed: 256 is 16 blocks of 16 bytes, while 4056 is 253 blocks
// and 8 bytes over, so the handling of the tail is checked at page size too.
const std::vector<int32_t> kPageLengths = {1, 15, 16, 20, 256, 472, 4056};

// The page coding of the five algorithms that python3-cryptography has, with the password "abc": the
// reference keys with the published RIPEMD digests of "abc" and the documented fixed block.
TEST(ABSCipherTest, PageCodingMatchesReference) {
    std::mt19937 rng(1405);
    std::vector<std::string> cases, ours;
    // The request sent to the reference carries no password, so "abc" is fixed on both sides and
    // cannot be changed here alone.
    for (uint8_t algorithm = 0; algorithm <= 4; ++algorithm)
        for (int32_t length : kPageLengths)
            for (bool decode : {false, true}) {
                const std::vector<uint8_t> data = RandomVector(size_t(length), rng);
                // Two copies of the same input, because both ways of coding work in place.
                std::vector<uint8_t> keyed = data, once = data;
                std::unique_ptr<TABSPageCipher> cipher = CreateKeyedPageCipher(algorithm, "abc");
                ASSERT_TRUE(decode ? cipher->DecryptBuffer(keyed.data(), length)
                                   : cipher->EncryptBuffer(keyed.data(), length));
                ASSERT_TRUE(decode ? DecryptBuffer(algorithm, once.data(), length, "abc")
                                   : EncryptBuffer(algorithm, once.data(), length, "abc"));
                EXPECT_EQ(keyed, once) << "keyed once and keyed per buffer agree";
                ours.push_back(HexOf(keyed));
                cases.push_back(R"({"op": "page", "algorithm": )" + std::to_string(algorithm) + R"(, "data": ")" +
                                HexOf(data) + R"(", "decode": )" + (decode ? "true" : "false") + "}");
            }
    const std::vector<std::string> expected = CipherReference(cases);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << cases[i];
}

// Keyed once, every buffer starts its chain from the vector: a run of pages gives the bytes of a
// freshly keyed cipher per page, for every algorithm; and the key check compares passwords.
TEST(ABSCipherTest, KeyedPageCipherEqualsFreshlyKeyedCipher) {
    std::mt19937 rng(1406);
    for (uint8_t algorithm = 0; algorithm < 8; ++algorithm) {
        std::unique_ptr<TABSPageCipher> cipher = CreateKeyedPageCipher(algorithm, "Borscht 1987");
        ASSERT_NE(cipher, nullptr);
        EXPECT_EQ(uint8_t(cipher->Algorithm()), algorithm);
        // Length 472 comes first and last, with a longer and a shorter buffer between, so state
        // carried over from an earlier buffer would show up as a difference from the fresh cipher.
        for (int32_t length : {472, 4056, 100, 472}) {
            const std::vector<uint8_t> page = RandomVector(size_t(length), rng);
            std::vector<uint8_t> keyed = page, fresh = page;
            ASSERT_TRUE(cipher->EncryptBuffer(keyed.data(), length));
            ASSERT_TRUE(EncryptBuffer(algorithm, fresh.data(), length, "Borscht 1987"));
            EXPECT_EQ(keyed, fresh) << "algorithm " << int(algorithm) << " length " << length;
            EXPECT_NE(keyed, page);
            // The same object decodes straight after encoding, without a call to Done: unlike
            // TCipher, the page cipher restarts its chain by itself for each buffer.
            ASSERT_TRUE(cipher->DecryptBuffer(keyed.data(), length));
            EXPECT_EQ(keyed, page);
        }
        EXPECT_TRUE(cipher->KeyMatches("Borscht 1987"));
        // A password that differs in its last character alone must be refused, even though the
        // cipher has been used in between.
        EXPECT_FALSE(cipher->KeyMatches("Borscht 1988"));
        EXPECT_FALSE(cipher->KeyMatches(""));
    }
    // 8 is the first number past the last algorithm. Creation answers with null and the one-off
    // function with false; neither is expected to throw.
    EXPECT_EQ(CreateKeyedPageCipher(8, "x"), nullptr);
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_FALSE(EncryptBuffer(8, b, 4, "x"));
    EXPECT_EQ(HexOf(b, 4), "01020304") << "an algorithm above 7 leaves the buffer unchanged";
    // The names are indexed by algorithm number, so their order has to follow the numbering used
    // by CreateKeyedPageCipher.
    EXPECT_EQ(CryptoAlgorithmNames()[3], "DES_Triple");
    EXPECT_EQ(CryptoAlgorithmNames()[7], "Square");
}

TEST(ABSCipherTest, KeySetup) {
    // InitKey keys with the digest under the hash class, cut to the key size, and leaves no clear
    // digest in the hash object.
    const std::vector<uint8_t> digest = BytesOfHex("c14a12199c66e4ba84636b0f69144c77"); // RIPEMD-128("abc")
    // The same key is set up in two ways, from the password and from its known digest.
    // SetHashClass has to come before InitKey, which makes the digest with it.
    auto byPassword = CreateCipher<TCipher_Rijndael>();
    byPassword->SetHashClass(THash_RipeMD128::ClassInfo());
    byPassword->InitKey("abc", nullptr);
    EXPECT_TRUE(byPassword->HasHashKey());
    // The first 16 bytes held by the hash object must differ from the true digest once the key has
    // been set.
    EXPECT_NE(HexOf(byPassword->Hash().DigestKey(), 16), HexOf(digest));
    auto byKey = CreateCipher<TCipher_Rijndael>();
    byKey->Init(digest.data(), 16, nullptr);
    EXPECT_FALSE(byKey->HasHashKey());
    // The key schedules are not compared directly. Since each vector is the same block encoded
    // under the cipher's own key, equal vectors show equal keys.
    EXPECT_EQ(HexOf(byPassword->Vector().data(), 16), HexOf(byKey->Vector().data(), 16))
        << "without a vector the fixed block encoded under the key";
    // The fixed block has 24 bytes and Rijndael uses the first 16, "BRIMLOW:FIXED:PA". EncodeBlock
    // then works in place, on this copy.
    std::vector<uint8_t> fixed(kCipherFixedBlock, kCipherFixedBlock + 16);
    byKey->EncodeBlock(fixed.data());
    EXPECT_EQ(HexOf(byKey->Vector().data(), 16), HexOf(fixed));

    // Key sizes: a 20-byte key is AES-192 with four zero bytes; too long keys are cut.
    std::mt19937 rng(1407);
    const std::vector<uint8_t> key = RandomVector(64, rng);
    const std::vector<uint8_t> block = RandomVector(16, rng);
    TCipher_Rijndael aes;
    std::vector<uint8_t> padded(key.begin(), key.begin() + 20);
    padded.resize(24);
    EXPECT_EQ(Ecb(aes, std::vector<uint8_t>(key.begin(), key.begin() + 20), block, false), Ecb(aes, padded, block, false));
    // Twelve rounds are those of a 192-bit key and fourteen, below, those of 256 bits. Both Ecb
    // calls before each check leave the same count, so it does not matter which argument was
    // evaluated last.
    EXPECT_EQ(aes.Rounds(), 12);
    EXPECT_EQ(Ecb(aes, key, block, false), Ecb(aes, std::vector<uint8_t>(key.begin(), key.begin() + 32), block, false));
    EXPECT_EQ(aes.Rounds(), 14);
    // Blowfish with an empty key is keyed with one zero byte.
    TCipher_Blowfish bf;
    // An empty vector may return a null data pointer, so Init has to cope with size 0 before it
    // touches the key.
    EXPECT_EQ(Ecb(bf, {}, block, false), Ecb(bf, {0}, block, false));
    // DES_Triple keys its third DES key with zeros: the 16 digest bytes of RIPEMD-128.
    TCipher_3TDES tdes;
    std::vector<uint8_t> key16(key.begin(), key.begin() + 16), key24 = key16;
    // Bytes 16 to 23, the third DES key, become zero here, while the cipher keyed with key16 has
    // to fill them in itself.
    key24.resize(24);
    // 24 bytes are one block of this cipher, which chains in units of three DES blocks.
    const std::vector<uint8_t> block24 = RandomVector(24, rng);
    EXPECT_EQ(Ecb(tdes, key16, block24, false), Ecb(tdes, key24, block24, false));
}

TEST(ABSCipherTest, FixedBlockAndProtect) {
    // The length is passed explicitly, so the comparison does not rely on a terminating zero.
    // Changing a character of this block changes the vector of each cipher keyed without one, and
    // so the bytes of coded pages.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kCipherFixedBlock), kCipherFixedBlockSize),
              "BRIMLOW:FIXED:PAGE:CHAIN");
    auto des = CreateCipher<TCipher_1DES>("x");
    auto tdes = CreateCipher<TCipher_3TDES>("x");
    EXPECT_TRUE(des->Initialized());
    des->Protect();
    tdes->Protect();
    EXPECT_FALSE(des->Initialized());
    // Protect overwrites vector and feedback with the start of the fixed block, cut to the block
    // size: 8 bytes for DES, all 24 for 3TDES.
    EXPECT_EQ(std::string(des->Vector().begin(), des->Vector().end()), "BRIMLOW:");
    EXPECT_EQ(std::string(tdes->Feedback().begin(), tdes->Feedback().end()), "BRIMLOW:FIXED:PAGE:CHAIN");

    // Done starts the next chain from the vector.
    auto aes = CreateCipher<TCipher_Rijndael>("y");
    uint8_t data[32] = {};
    aes->EncodeBuffer(data, data, 32);
    // The feedback must have moved away from the vector first, or the check after Done would pass
    // even if Done did nothing.
    EXPECT_NE(HexOf(aes->Feedback().data(), 16), HexOf(aes->Vector().data(), 16));
    aes->Done();
    EXPECT_EQ(HexOf(aes->Feedback().data(), 16), HexOf(aes->Vector().data(), 16));
}

TEST(ABSCipherTest, SelfTestsAndRegistry) {
    for (const TCipherClass* cls : AllCipherClasses()) EXPECT_TRUE(cls->SelfTest()) << cls->ClassName;
    for (const THashClass* cls : {&THash_MD4::ClassInfo(), &THash_RipeMD128::ClassInfo(), &THash_RipeMD256::ClassInfo()})
        EXPECT_TRUE(cls->SelfTest()) << cls->ClassName;

    EXPECT_EQ(FindCipher("Rijndael"), &CipherClassRijndael()) << "registered from the start";
    RegisterCipher(CipherClassTwofish());
    // Registered without a name, a class is found under its own.
    EXPECT_EQ(FindCipher("Twofish"), &CipherClassTwofish());
    RegisterCipher(CipherClassTwofish(), "Twofish-2");
    EXPECT_EQ(FindCipher("Twofish"), nullptr) << "registered again: the entry is replaced";
    EXPECT_EQ(FindCipher("Twofish-2"), &CipherClassTwofish());
    // Removal goes by class, not by name, so the entry disappears although it now carries the name
    // "Twofish-2".
    UnregisterCipher(CipherClassTwofish());
    EXPECT_EQ(FindCipher("Twofish-2"), nullptr);
}

TEST(ABSCipherTest, UnkeyedCipherRaises) {
    auto cipher = CreateCipher<TCipher_Rijndael>();
    uint8_t b[16] = {};
    try {
        cipher->EncodeBuffer(b, b, 16);
        // Reached when no exception came; FAIL records the failure and leaves the test at once.
        FAIL();
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        // The text is compared exactly, including the class name at its start, so rewording the
        // message breaks this test.
        EXPECT_STREQ(e.what(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(cipher->CodeBuffer(b, 16, TPAction::paEncode), ECipherException);
    auto keyed = CreateCipher<TCipher_Square>("z");
    // Protect takes the key away again, so a cipher that was once keyed has to refuse work just
    // like one that never was.
    keyed->Protect();
    EXPECT_THROW(keyed->DecodeBuffer(b, b, 16), ECipherException);
}

} // namespace cipher_test
} // namespace brimlow
