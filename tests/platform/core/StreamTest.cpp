/*
 * Pins down how memory streams grow, seek, fail and copy. Two subclasses override the Realloc
 * hook, one to use a larger rounding step and one to fail on demand, so that capacity policy and
 * failed growth are both driven through ordinary writes and resizes. Contents turns a stream's
 * view into a string to compare with literals. The later tests cover transfers that must be
 * complete or raise, and copies between streams, with a read-only stream as the source and as a
 * target that refuses writes.
 */
#include "platform/core/Stream.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

namespace stream_test {

// The document code's memory stream rounds its capacity to 256 KiB through the same hook.
class TBigStepStream : public TMemoryStream {
protected:
    // The capacity is passed by reference, so the rounded figure goes back to the caller: a need
    // for 1 byte comes back as 262144, and one for 262145 as 524288.
    void* Realloc(int64_t& newCapacity) override {
        newCapacity = RoundCapacity(newCapacity, 256 * 1024);
        return ResizeBlock(newCapacity);
    }
};

// A memory stream whose allocator runs dry beyond 8 KiB.
class TExhaustedStream : public TMemoryStream {
protected:
    void* Realloc(int64_t& newCapacity) override {
        // The limit is checked before the base class touches the block, so a refused request
        // leaves the old buffer as it was. A request of exactly 8192 still passes.
        if (newCapacity > 8192) throw EStreamError(u"Out of memory while expanding memory stream");
        return TMemoryStream::Realloc(newCapacity);
    }
};

// Built from the view with its length, so zero bytes inside the stream count in the comparison.
std::string Contents(const TCustomMemoryStream& s) { return std::string(s.View()); }

TEST(MemoryStream, CapacityGrowsInEightKibSteps) {
    TMemoryStream s;
    EXPECT_EQ(s.Capacity(), 0);
    s.WriteBuffer("a", 1);
    EXPECT_EQ(s.Capacity(), 8192);
    const std::string block(8191, 'b');
    s.WriteBuffer(block.data(), 8191);
    EXPECT_EQ(s.Capacity(), 8192) << "8192 bytes fit";
    // Byte 8193 is the first that needs a second step. Capacity doubles to 16384 while the size
    // counts only the bytes written.
    s.WriteBuffer("c", 1);
    EXPECT_EQ(s.Capacity(), 16384);
    EXPECT_EQ(s.Size(), 8193);
    s.SetSize(10);
    EXPECT_EQ(s.Capacity(), 8192) << "shrinking rounds too";
    EXPECT_EQ(Contents(s), "a" + std::string(9, 'b'));
    s.Clear();
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.Memory(), nullptr);
    EXPECT_EQ(s.Position(), 0);

    TBigStepStream big;
    big.WriteBuffer("x", 1);
    EXPECT_EQ(big.Capacity(), 262144);
    // The position sits exactly at the end of the first step, so the next byte makes the size
    // 262145 and forces a second step.
    big.SetPosition(262144);
    big.WriteBuffer("y", 1);
    EXPECT_EQ(big.Capacity(), 524288);
}

TEST(MemoryStream, PositionBeyondTheSizeReadsNothingAndWritesFillTheGapWithZeros) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    // Seeking past the end is allowed and changes no size; only the write below extends the
    // stream. One byte at position 10 gives size 11: three letters, seven zeros and the z.
    EXPECT_EQ(s.Seek(10, TSeekOrigin::soBeginning), 10);
    char buf[4] = {};
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Size(), 3);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Size(), 11);
    // The explicit length 11 is needed because a string built from the bare literal would stop at
    // its first zero.
    EXPECT_EQ(Contents(s), std::string("abc\0\0\0\0\0\0\0z", 11));
    // Growing through SetSize zero-fills as well, even over bytes that were used before.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2) << "position beyond the new size moves to the end";
    // Index 2 held the 'c' before the shrink, so a grow that merely raised the size would bring it
    // back.
    s.SetSize(6);
    EXPECT_EQ(Contents(s), std::string("ab\0\0\0\0", 6));
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soCurrent), 3);
}

TEST(MemoryStream, NegativePositionsAndCountsMoveNothing) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    char buf[3];
    // Position 3 minus 5 is kept and returned as -2 instead of being refused. Reads and writes
    // from there report 0 bytes, which a caller must check for.
    EXPECT_EQ(s.Seek(-5, TSeekOrigin::soCurrent), -2);
    EXPECT_EQ(s.Read(buf, 3), 0);
    EXPECT_EQ(s.Write("x", 1), 0);
    s.SetPosition(0);
    EXPECT_EQ(s.Read(buf, -1), 0);
    EXPECT_EQ(s.Write(buf, -1), 0);
    EXPECT_EQ(Contents(s), "abc");
    // Unlike a negative count, which transfers nothing, a negative size raises.
    EXPECT_THROW(s.SetSize(-1), EStreamError);
}

TEST(MemoryStream, FailedGrowthKeepsBufferSizeAndCapacity) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    // Kept to show that the failed growth neither replaces nor drops the block.
    const uint8_t* before = s.Memory();
    try {
        s.SetSize(int64_t(1) << 50);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), u"Out of memory while expanding memory stream");
    }
    EXPECT_EQ(s.Memory(), before);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_EQ(s.Capacity(), 8192);
    // Moving the position this far succeeds, because memory is requested only when a write has to
    // extend the stream. That write raises instead of returning a short count.
    s.SetPosition(int64_t(1) << 50);
    EXPECT_THROW(s.Write("x", 1), EStreamError);
    EXPECT_EQ(Contents(s), "abc");

    TExhaustedStream dry;
    // Fills the largest capacity this allocator grants, so the one byte written next must fail.
    dry.SetSize(8192);
    dry.SetPosition(8192);
    EXPECT_THROW(dry.WriteBuffer("x", 1), EStreamError);
    EXPECT_EQ(dry.Size(), 8192);
    EXPECT_EQ(dry.Capacity(), 8192);
}

TEST(Stream, ShortTransfersRaise) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(1);
    char buf[4];
    try {
        // From position 1 only two of the three bytes remain, and a partial read counts as an
        // error here.
        s.ReadBuffer(buf, 3);
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    s.ReadBuffer(buf, 0); // nothing asked, nothing raised

    const char bytes[] = "xyz";
    TReadOnlyMemoryStream view(bytes, 3);
    try {
        view.WriteBuffer("q", 1);
        FAIL() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    EXPECT_THROW(view.SetSize(1), EStreamError);
    EXPECT_EQ(std::string(view.View()), "xyz");
}

TEST(Stream, CopyFromTakesTheWholeSourceForCountZeroElseFromItsPosition) {
    std::string big(200000, '\0');
    // Multiplying by 7 runs through all 256 byte values before repeating, so a block copied to a
    // place off by anything but a multiple of 256 shows up.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    TReadOnlyMemoryStream source(big);
    source.SetPosition(5);
    TMemoryStream target;
    // Count 0 means the whole source, so the position 5 set above must not cost the first five
    // bytes.
    EXPECT_EQ(target.CopyFrom(source, 0), 200000);
    EXPECT_EQ(Contents(target), big);

    source.SetPosition(100);
    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(source, 70000), 70000);
    EXPECT_EQ(Contents(part), big.substr(100, 70000));
    EXPECT_EQ(source.Position(), 70100);

    // Ten bytes are left and eleven are asked for, so the copy raises instead of ending short.
    source.SetPosition(199990);
    EXPECT_THROW(part.CopyFrom(source, 11), EReadError);
}

TEST(MemoryStream, LoadsFromAndSavesToStreams) {
    TReadOnlyMemoryStream source(std::string_view("hello world"));
    // Loading from position 6 would give only "world"; the whole source is expected, with the
    // loaded stream left at its start.
    source.SetPosition(6);
    TMemoryStream s;
    s.LoadFromStream(source);
    EXPECT_EQ(Contents(s), "hello world");
    EXPECT_EQ(s.Position(), 0);

    TMemoryStream target;
    target.WriteBuffer(">", 1);
    // Saving writes at the target's current position, after the ">", which makes 1 + 11 = 12
    // bytes.
    s.SaveToStream(target);
    EXPECT_EQ(Contents(target), ">hello world");

    TMemoryStream empty;
    empty.SaveToStream(target);
    EXPECT_EQ(target.Size(), 12);
    // Loading an empty stream must still discard the eleven bytes held before.
    s.LoadFromStream(empty);
    EXPECT_EQ(s.Size(), 0);
}

} // namespace stream_test
