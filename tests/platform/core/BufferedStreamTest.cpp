/*
 * Checks that TBufferedStream gathers small writes into blocks while showing its caller the size,
 * position and bytes an unbuffered stream would show. Memory streams serve as targets: one counts
 * the writes it gets and can refuse them, another is compared with a plain stream given the same
 * calls. A target's bytes are compared only after Flush, because until then some of them may still
 * be in the block.
 */
#include "platform/core/BufferedStream.h"

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

namespace buffered_stream_test {

// A memory stream that counts the writes it gets and can be told to refuse them.
class TCountingStream : public TMemoryStream {
public:
    int Writes = 0;
    bool Refuse = false;
    int64_t Write(const void* buffer, int64_t count) override {
        // Counted before the refusal is looked at, so a refused call counts too.
        ++Writes;
        return Refuse ? 0 : TMemoryStream::Write(buffer, count);
    }
};

std::string Contents(const TCustomMemoryStream& s) { return std::string(s.View()); }

TEST(BufferedStream, SmallWritesReachTheTargetInBlocks) {
    TCountingStream target;
    {
        TBufferedStream s(target, 1024);
        for (int i = 0; i < 10000; ++i) s.WriteBuffer("abc", 3);
        EXPECT_EQ(s.Size(), 30000) << "the size counts what is still in the block";
        s.Flush();
    }
    EXPECT_EQ(target.Size(), 30000);
    // 30000 bytes fill 29 blocks of 1024 (29696 bytes) and leave 304 for the flush, hence 30
    // writes.
    EXPECT_LE(target.Writes, 30) << "one write per block";
    EXPECT_EQ(Contents(target).substr(29997), "abc");
}

// Random writes, seeks (back into the block, beyond the end) and reads give the bytes a plain memory
// stream gives for the same calls; a tiny block makes every path run.
TEST(BufferedStream, AgreesWithAnUnbufferedStreamOnRandomCalls) {
    std::mt19937 random(53);
    for (int round = 0; round < 50; ++round) {
        TMemoryStream plain, target;
        {
            TBufferedStream buffered(target, 16);
            for (int step = 0; step < 200; ++step) {
                const int what = static_cast<int>(random() % 10);
                if (what < 6) {
                    // 1 to 40 bytes against a block of 16: some writes fit, others overrun it.
                    std::string bytes(random() % 40 + 1, '\0');
                    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
                    plain.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
                    buffered.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
                } else if (what < 8) {
                    // Reaches up to 19 bytes past the end; the 20 also keeps the modulus above
                    // zero while the stream is empty.
                    const int64_t to = static_cast<int64_t>(random() % static_cast<uint32_t>(plain.Size() + 20));
                    ASSERT_EQ(buffered.Seek(to, TSeekOrigin::soBeginning), plain.Seek(to, TSeekOrigin::soBeginning));
                } else if (what < 9) {
                    // With fewer than 3 bytes written, the seek goes back only to the start.
                    const int64_t back = std::min<int64_t>(3, plain.Size());
                    ASSERT_EQ(buffered.Seek(-back, TSeekOrigin::soEnd), plain.Seek(-back, TSeekOrigin::soEnd));
                } else {
                    // Both start zeroed, so after a short read the untouched tails compare equal.
                    char a[8] = {}, b[8] = {};
                    ASSERT_EQ(buffered.Read(a, 8), plain.Read(b, 8));
                    ASSERT_EQ(std::string(a, 8), std::string(b, 8));
                }
                ASSERT_EQ(buffered.Size(), plain.Size());
                ASSERT_EQ(buffered.Position(), plain.Position());
            }
            buffered.Flush();
        }
        ASSERT_EQ(Contents(target), Contents(plain)) << "round " << round;
    }
}

TEST(BufferedStream, ATargetThatRefusesWritesIsReportedByFlush) {
    TCountingStream target;
    TBufferedStream s(target, 64);
    s.WriteBuffer("abc", 3);
    // Set after the write: 3 bytes fit in the block of 64, so Flush is the first to meet the
    // refusal.
    target.Refuse = true;
    EXPECT_THROW(s.Flush(), EWriteError);
    EXPECT_NO_THROW(s.Flush()) << "the block was emptied: the bytes are not written twice";
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soBeginning), -1);
}

} // namespace buffered_stream_test
