// The hashes: published vectors, random data against libcrypto++ (RIPEMD-128/256) and the openssl
// command (MD4), the stream, file and string forms and the hash as a protection.
#include <gtest/gtest.h>

#include <random>

#include "CipherTestSupport.h"
#include "dbengine/storage/ABSHash.h"
#include "platform/core/Stream.h"

namespace brimlow {
namespace hash_test {

using namespace brimlow::testing;

// Form 1016 yields the digest as lowercase hex, the spelling used by the published vectors and by
// the outside tools it is compared with. Form 16 gives the same digits in capitals.
std::string Digest(const THashClass& cls, std::string_view data) { return THash::CalcString(cls, data, nullptr, 1016); }

TEST(ABSHashTest, PublishedVectors) {
    const THashClass& md4 = THash_MD4::ClassInfo();
    const THashClass& r128 = THash_RipeMD128::ClassInfo();
    const THashClass& r256 = THash_RipeMD256::ClassInfo();
    const std::string million(1000000, 'a');
    const struct {
        const THashClass& Class;
        std::string Data;
        const char* Digest;
    } vectors[] = {
        // RFC 1320 A.5
        {md4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {md4, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {md4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {md4, "message digest", "d9130a8164549fe818874806e1c7014b"},
        {md4, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {md4, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {md4, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
        // the designers' vectors
        {r128, "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {r128, "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {r128, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
        {r128, million, "4a7f5723f954eba1216c9d8f6320431f"},
        {r256, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {r256, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {r256, "message digest", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
        {r256, million, "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
    };
    // Only the first 20 characters of the data go into the failure message, otherwise a failing
    // million-byte vector would flood the log.
    for (const auto& v : vectors)
        EXPECT_EQ(Digest(v.Class, v.Data), v.Digest) << v.Class.ClassName << " of " << v.Data.substr(0, 20);
}

// Lengths around the 64-byte block and its padding, hashed whole and in uneven pieces.
TEST(ABSHashTest, RandomDataMatchesIndependentImplementations) {
    // The seed is fixed and the same engine also draws the piece sizes further down, so a failing
    // run can be repeated.
    std::mt19937 rng(1408);
    TempDir dir;
    std::vector<std::string> data;
    // Padding adds one marker byte and an 8-byte length. 55 + 1 + 8 = 64 just fills a block, while
    // 56 spills into a second one; 119 and 120 are the same edge one block later.
    for (size_t n : {0u, 1u, 3u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 4109u, 100000u}) {
        const std::vector<uint8_t> b = RandomVector(n, rng);
        data.emplace_back(b.begin(), b.end());
    }
    // Two requests go in for each data item, so the answers for item i are at 2 * i (RIPEMD-128)
    // and 2 * i + 1 (RIPEMD-256).
    std::vector<std::string> requests;
    for (const std::string& d : data) {
        requests.push_back("ripemd128 " + HexOf(d));
        requests.push_back("ripemd256 " + HexOf(d));
    }
    const std::vector<std::string> answers = CryptoHelper(requests);
    std::string files;
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(Digest(THash_RipeMD128::ClassInfo(), data[i]), answers[2 * i]) << "length " << data[i].size();
        EXPECT_EQ(Digest(THash_RipeMD256::ClassInfo(), data[i]), answers[2 * i + 1]) << "length " << data[i].size();
        const std::string file = dir.Path() + "/d" + std::to_string(i);
        WriteFile(file, data[i]);
        // The files are listed in data order, so line i of the openssl output belongs to data[i].
        files += " '" + file + "'";
    }
    // openssl prints "MD4(<file>)= <digest>" per file.
    const std::vector<std::string> md4 =
        CommandLines("openssl dgst -md4 -provider legacy -provider default" + files + " 2>&1");
    // The loop below indexes md4 by i, so a wrong line count has to stop the test here. Error
    // output is merged into the lines, which lets the message show why openssl failed.
    ASSERT_EQ(md4.size(), data.size()) << (md4.empty() ? "" : md4.front());
    for (size_t i = 0; i < data.size(); ++i) {
        // The digest follows the last space, so spaces in the file path would do no harm.
        const std::string expected = md4[i].substr(md4[i].rfind(' ') + 1);
        EXPECT_EQ(Digest(THash_MD4::ClassInfo(), data[i]), expected) << "length " << data[i].size();
        // In uneven pieces.
        THash_RipeMD256 h;
        h.Init();
        // Pieces are 1 to 90 bytes long, so some stay inside a 64-byte block and others cross its
        // end. For the empty item the loop never runs, and the digest comes from Init and Done
        // alone.
        for (size_t at = 0; at < data[i].size();) {
            const size_t n = std::min<size_t>(data[i].size() - at, 1 + rng() % 90);
            h.Calc(data[i].data() + at, static_cast<int64_t>(n));
            at += n;
        }
        h.Done();
        EXPECT_EQ(h.DigestStr(1016), answers[2 * i + 1]);
    }
}

TEST(ABSHashTest, StreamFileAndForms) {
    TempDir dir;
    const std::string text = SampleText(10000, 5);
    const THashClass& cls = THash_RipeMD128::ClassInfo();
    const std::string hex = Digest(cls, text);
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // Writing has left the position at the end, yet the digest of the whole text is expected: a
    // size of -1 must cover the stream from its start.
    EXPECT_EQ(THash::CalcStream(cls, stream, -1, nullptr, 1016), hex);
    stream.SetPosition(100);
    // An explicit size counts from the current position, here bytes 100 to 149.
    EXPECT_EQ(THash::CalcStream(cls, stream, 50, nullptr, 1016), Digest(cls, text.substr(100, 50)));
    WriteFile(dir.Path() + "/t", text);
    EXPECT_EQ(THash::CalcFile(cls, dir.Path() + "/t", nullptr, 1016), hex);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(THash::CalcBuffer(cls, text.data(), static_cast<int64_t>(text.size()), nullptr, 16), upper);
    // python3: base64.b64encode(bytes.fromhex("c14a12199c66e4ba84636b0f69144c77"))
    EXPECT_EQ(THash::CalcString(cls, "abc"), "wUoSGZxm5LqEY2sPaRRMdw==") << "the default Base64 form";
}

// As a protection: paEncode xors each digest-sized piece with a digest stream and paDecode undoes it;
// paScramble replaces each piece by its digest.
TEST(ABSHashTest, HashAsProtection) {
    const std::string plain = SampleText(100, 6);
    THash_RipeMD128 h;
    std::string b = plain;
    h.CodeBuffer(b.data(), static_cast<int32_t>(b.size()), TPAction::paEncode);
    EXPECT_NE(b, plain);
    // The same object decodes with no Init in between, so the digest stream must start over with
    // each call for the text to come back.
    h.CodeBuffer(b.data(), static_cast<int32_t>(b.size()), TPAction::paDecode);
    EXPECT_EQ(b, plain);

    h.CodeBuffer(b.data(), static_cast<int32_t>(b.size()), TPAction::paScramble);
    EXPECT_EQ(HexOf(b.substr(0, 16)), Digest(THash_RipeMD128::ClassInfo(), plain.substr(0, 16)));
    // 100 bytes make six 16-byte pieces and a tail of 4. The tail is replaced by the first 4 bytes
    // of its own digest, which are 8 hex digits.
    EXPECT_EQ(HexOf(b.substr(96)), Digest(THash_RipeMD128::ClassInfo(), plain.substr(96)).substr(0, 8));

    // paCalc digests what passes and leaves it unchanged.
    b = plain;
    h.CodeBuffer(b.data(), static_cast<int32_t>(b.size()), TPAction::paCalc);
    EXPECT_EQ(b, plain);
    // The digest covers the 100 bytes as one message, not piece by piece, and nothing from the
    // earlier calls on this object may remain in it.
    EXPECT_EQ(h.DigestStr(1016), Digest(THash_RipeMD128::ClassInfo(), plain));
}

} // namespace hash_test
} // namespace brimlow
