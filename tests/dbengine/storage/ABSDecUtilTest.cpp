// The protection framework: chains, coding streams, files and strings through a chain; CRC-16, byte
// swapping and the scrambler.
#include <gtest/gtest.h>

#include <random>

#include "CipherTestSupport.h"
#include "dbengine/storage/ABSCipher.h"
#include "dbengine/storage/ABSDecUtil.h"
#include "platform/core/FileStream.h"
#include "platform/core/Stream.h"

namespace brimlow {
namespace dec_util_test {

using namespace brimlow::testing;

// Adds `delta` to every byte it codes (subtracts when decoding), and logs the steps it sees.
class AddProtection : public TProtection {
public:
    explicit AddProtection(uint8_t delta, std::shared_ptr<TProtection> next = nullptr)
        : TProtection(std::move(next)), FDelta(delta) {}
    const char* ClassName() const override { return "TAddProtection"; }
    std::string Log;

protected:
    void CodeInit(TPAction a) override {
        Log += "I" + std::to_string(int(a));
        TProtection::CodeInit(a);
    }
    void CodeDone(TPAction a) override {
        Log += "D" + std::to_string(int(a));
        TProtection::CodeDone(a);
    }
    // The base CodeBuf hands the buffer on to the next protection, so its place decides the order.
    // Decoding takes off its own delta before passing on, and encoding adds it after the rest of
    // the chain is done, so one undoes the other step by step.
    void CodeBuf(void* buffer, int32_t size, TPAction a) override {
        auto* p = static_cast<uint8_t*>(buffer);
        if (a == TPAction::paDecode) {
            for (int32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(p[i] - FDelta);
            TProtection::CodeBuf(buffer, size, a);
        } else {
            TProtection::CodeBuf(buffer, size, a);
            for (int32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(p[i] + FDelta);
        }
        Log += "B" + std::to_string(size);
    }

private:
    uint8_t FDelta;
};

TEST(ABSDecUtilTest, ChainsRefuseCycles) {
    auto c = std::make_shared<AddProtection>(1);
    auto b = std::make_shared<AddProtection>(2, c);
    auto a = std::make_shared<AddProtection>(3, b);
    // The chain runs from a to b to c. Each refused call would close a loop (a on itself, c back
    // to a, b back to a), and the refusal must leave the existing link as it was.
    EXPECT_THROW(a->SetProtection(a), EProtection);
    EXPECT_EQ(a->Protection(), b) << "the old chain stays";
    EXPECT_THROW(c->SetProtection(a), EProtection);
    EXPECT_EQ(c->Protection(), nullptr);
    try {
        b->SetProtection(a);
        FAIL();
    } catch (const EProtection& e) {
        EXPECT_STREQ(e.what(), "Circular Protection detected, Protection Object is invalid.");
    }
    EXPECT_EQ(b->Protection(), c);
    // The chain still works: encoding runs the last protection first, decoding the first.
    uint8_t data[2] = {10, 20};
    // The deltas 1, 2 and 3 add up: 10 becomes 16 and 20 becomes 26. Decoding takes the same 6 off
    // again.
    a->CodeBuffer(data, 2, TPAction::paEncode);
    EXPECT_EQ(data[0], 16);
    // A single init, one two-byte buffer and a single done reach the far end of the chain; 0 is
    // paEncode.
    EXPECT_EQ(c->Log, "I0B2D0");
    a->CodeBuffer(data, 2, TPAction::paDecode);
    EXPECT_EQ(data[1], 20);
    EXPECT_EQ(AddProtection(1).Actions().toBits(), 0x1F);
}

// A cipher coding a stream in 4096-byte pieces gives the bytes of one EncodeBuffer over the whole.
TEST(ABSDecUtilTest, CodeStreamInPlaceAndToAnotherStream) {
    std::mt19937 rng(3);
    const std::vector<uint8_t> plain = RandomVector(10000, rng);
    auto expectedCipher = CreateCipher<TCipher_Rijndael>("stream key");
    std::vector<uint8_t> expected(plain.size());
    expectedCipher->EncodeBuffer(plain.data(), expected.data(), static_cast<int32_t>(plain.size()));

    std::vector<std::pair<int64_t, int64_t>> progress;
    // The callback is not tied to one cipher object and refers to the local vector, so it is
    // cleared after the first coding, before later CodeStream calls could add pairs and before the
    // vector goes away.
    SetProtectionProgress([&](const TProtection*, int64_t current, int64_t maximal) {
        progress.emplace_back(current, maximal);
    });
    auto cipher = CreateCipher<TCipher_Rijndael>("stream key");
    TMemoryStream source, dest;
    source.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    source.SetPosition(123); // a negative size codes from position 0
    cipher->CodeStream(&source, &dest, -1, TPAction::paEncode);
    SetProtectionProgress(nullptr);
    ASSERT_EQ(dest.Size(), int64_t(plain.size()));
    EXPECT_EQ(std::string(dest.View()), std::string(expected.begin(), expected.end()));
    // Positions after pieces of 4096, 4096 and 1808 bytes, with the start before them and a
    // closing pair of zeros.
    const std::vector<std::pair<int64_t, int64_t>> steps = {{0, 10000}, {4096, 10000}, {8192, 10000},
                                                            {10000, 10000}, {0, 0}};
    EXPECT_EQ(progress, steps);

    // In place, a part from the current position.
    cipher->CodeStream(&dest, nullptr, -1, TPAction::paDecode);
    EXPECT_EQ(std::string(dest.View()), std::string(plain.begin(), plain.end()));
    dest.SetPosition(16);
    // From position 16 with size 32, only bytes 16 to 47 may change; the checks below compare the
    // 16 bytes before them and everything from 48 on.
    cipher->CodeStream(&dest, nullptr, 32, TPAction::paEncode);
    EXPECT_EQ(HexOf(dest.View().substr(0, 16)), HexOf(plain.data(), 16));
    EXPECT_NE(HexOf(dest.View().substr(16, 32)), HexOf(plain.data() + 16, 32));
    EXPECT_EQ(HexOf(dest.View().substr(48)), HexOf(plain.data() + 48, plain.size() - 48));

    // paCalc writes nothing.
    TMemoryStream untouched;
    cipher->CodeStream(&source, &untouched, -1, TPAction::paCalc);
    EXPECT_EQ(untouched.Size(), 0);
}

TEST(ABSDecUtilTest, CodeFileAndCodeString) {
    TempDir dir;
    std::mt19937 rng(4);
    const std::vector<uint8_t> plain = RandomVector(5000, rng);
    const std::string a = dir.Path() + "/a.bin", b = dir.Path() + "/b.bin";
    WriteFile(a, std::string(plain.begin(), plain.end()));
    WriteFile(b, std::string(9000, 'z')); // a longer destination is cut

    auto cipher = CreateCipher<TCipher_Blowfish>("file key");
    cipher->CodeFile(a, b, TPAction::paEncode);
    std::vector<uint8_t> expected = plain;
    // The expected bytes come from the same cipher object that wrote the file, so the match also
    // relies on CodeFile leaving it ready for a new pass. Done ends this direct pass before the
    // file is decoded.
    cipher->EncodeBuffer(expected.data(), expected.data(), static_cast<int32_t>(expected.size()));
    cipher->Done();
    // Comparing the whole file also checks its length: 5000 bytes must remain of the 9000 written
    // before.
    EXPECT_EQ(HexOf(ReadFile(b)), HexOf(expected));
    cipher->CodeFile(b, "", TPAction::paDecode); // in place
    EXPECT_EQ(HexOf(ReadFile(b)), HexOf(plain));

    const std::string text = cipher->CodeString("Pancakes, 4 servings", TPAction::paEncode, 16);
    // Format 16 writes two hexadecimal digits for a byte, so 20 characters become 40.
    EXPECT_EQ(text.size(), 40u);
    EXPECT_EQ(cipher->CodeString(text, TPAction::paDecode, 16), "Pancakes, 4 servings");
    EXPECT_EQ(cipher->CodeString(cipher->CodeString("x", TPAction::paEncode), TPAction::paDecode), "x")
        << "the default form";
    EXPECT_EQ(cipher->CodeString("", TPAction::paEncode), "");
}

TEST(ABSDecUtilTest, ChecksumsSwapsAndScrambling) {
    EXPECT_EQ(CRC16(0, "abc", 3), 0x9738);
    EXPECT_EQ(CRC16(0, "123456789", 9), 0xBB3D);
    // With nothing to read, through a zero count or a null pointer, the start value comes back
    // unchanged.
    EXPECT_EQ(CRC16(0x4321, "abc", 0), 0x4321);
    EXPECT_EQ(CRC16(0x4321, nullptr, 5), 0x4321);
    // The identity of a class: not CRC-16 from 0x1234 over its name.
    EXPECT_EQ(CreateCipher<TCipher_Rijndael>()->Identity(), static_cast<uint16_t>(~CRC16(0x1234, "TCipher_Rijndael", 16)));

    EXPECT_EQ(SwapInteger(0x11223344u), 0x44332211u);
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8];
    // The count is in 32-bit integers, not bytes: 2 covers all eight bytes, and each group of four
    // is reversed on its own.
    SwapIntegerBuffer(in, out, 2);
    EXPECT_EQ(HexOf(out, 8), "0403020108070605");
    EXPECT_GE(GetCPUType(), 4);

    // seed := ((seed with its low byte xor the byte) * 134775813 + 1) mod 2^32; byte := seed >> 24.
    uint8_t b[2] = {0x10, 0x20};
    // 134775813 is 0x08088405, so s1 is 0x80884051 and the first byte becomes 0x80. For the second
    // byte, 0x51 xor 0x20 gives 0x71, and 0x80884071 is the number multiplied next.
    const uint32_t s1 = ((0u ^ 0x10u) * 134775813u + 1u);
    const uint32_t s2 = (((s1 & 0xFFFFFF00u) | ((s1 ^ 0x20u) & 0xFFu)) * 134775813u + 1u);
    EXPECT_EQ(ScrambleBuffer(0, b, 2), s2);
    EXPECT_EQ(b[0], s1 >> 24);
    EXPECT_EQ(b[1], s2 >> 24);
}

} // namespace dec_util_test
} // namespace brimlow
