/*
 * Exercises the stream classes against exact byte contents, sizes, positions and error texts. A
 * test writes known bytes, then reads them back through Content, which leaves the position as it
 * found it, so position checks can follow content checks. Block copies, the checked helpers and
 * the move from memory to a file go through the same read, write and seek calls. Failures are
 * compared as whole message strings, so a changed word, number or error code breaks a test. Inner
 * scopes close a stream before its file is opened again or looked for.
 */
#include "dbengine/storage/ABSStream.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Files.h"
#include "tests/dbengine/storage/StorageTestSupport.h"
#include "testing/TempDir.h"

using namespace brimlow;
using brimlow::testing::MessageOf;

namespace stream_test {

// Reads from offset 0 wherever the stream stands and then restores the old position, so a test can
// call this in the middle of a sequence of writes and seeks.
std::string Content(TStream& s) {
    const int64_t at = s.Position();
    std::string bytes(static_cast<size_t>(s.Size()), '\0');
    s.SetPosition(0);
    s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(at);
    return bytes;
}

TEST(TABSMemoryStream, AllocationDoublesTheSizeThatFirstExceedsIt) {
    TABSMemoryStream s;
    std::vector<int64_t> allocated;
    for (int i = 0; i < 12; ++i) {
        const char c = static_cast<char>('a' + i);
        ASSERT_EQ(s.Write(&c, 1), 1);
        allocated.push_back(s.AllocatedSize());
    }
    // The first write gets exactly its one byte. After that, a size that no longer fits allocates
    // twice that size: size 2 exceeds 1 and gives 4, size 5 exceeds 4 and gives 10, size 11
    // exceeds 10 and gives 22.
    EXPECT_EQ(allocated, (std::vector<int64_t>{1, 4, 4, 4, 10, 10, 10, 10, 10, 10, 22, 22}));
    EXPECT_EQ(Content(s), "abcdefghijkl");

    // Size zero releases the block altogether, so the next write counts as a first allocation and
    // is not doubled.
    s.SetSize(0);
    EXPECT_EQ(s.Buffer(), nullptr);
    EXPECT_EQ(s.AllocatedSize(), 0);
    EXPECT_EQ(s.Position(), 0);
    ASSERT_EQ(s.Write("xyz", 3), 3);
    EXPECT_EQ(s.AllocatedSize(), 3) << "after a reset exactly the bytes needed";
}

TEST(TABSMemoryStream, PositionsOutsideTheBytes) {
    TABSMemoryStream s;
    s.Write("abc", 3);
    // A seek past the end is accepted and changes nothing by itself: 3 bytes plus 10 gives
    // position 13. A read there returns 0, and the size grows to 14 with the one-byte write,
    // leaving offsets 3 to 12 as the gap.
    EXPECT_EQ(s.Seek(10, TSeekOrigin::soEnd), 13);
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4), 0);
    ASSERT_EQ(s.Write("z", 1), 1);
    EXPECT_EQ(s.Size(), 14);
    EXPECT_EQ(Content(s), std::string("abc") + std::string(10, '\0') + "z") << "the gap reads as zeros";

    // Position 14 less 20 gives -6. A negative position can be held, but reads and writes there
    // transfer nothing and report 0 instead of raising.
    EXPECT_EQ(s.Seek(-20, TSeekOrigin::soCurrent), -6);
    EXPECT_EQ(s.Read(buf, 4), 0) << "nothing before the block";
    EXPECT_EQ(s.Write("q", 1), 0);
    EXPECT_EQ(s.Size(), 14);

    // Shrinking below the position pulls it back to the new end, here from 12 to 5.
    s.SetPosition(12);
    s.SetSize(5);
    EXPECT_EQ(s.Position(), 5);
    s.SetSize(8);
    EXPECT_EQ(Content(s), std::string("abc\0\0\0\0\0", 8)) << "growing by SetSize clears the new bytes";
}

TEST(TABSMemoryStream, TakesOverAnEngineBlock) {
    void* block = MemoryManager().GetMem(5);
    std::memcpy(block, "hello", 5);
    // Only the pointer is passed, so the size of 5 has to come from the memory manager's own
    // record of the block. The stream owns the block from here on; the test does not free it.
    TABSMemoryStream s(block);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.AllocatedSize(), 5);
    EXPECT_EQ(Content(s), "hello");
    // With no block, the second argument reserves capacity without adding bytes, so the size stays
    // 0.
    TABSMemoryStream t(nullptr, 100);
    EXPECT_EQ(t.Size(), 0);
    EXPECT_EQ(t.AllocatedSize(), 100);
}

TEST(TABSStream, BlockwiseCopiesReportProgressAndRestorePositions) {
    TABSMemoryStream src;
    std::string data(1000, '\0');
    // The values differ from byte to byte and repeat only after 256, so a block copied to a wrong
    // offset or twice shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    src.Write(data.data(), 1000);
    src.SetPosition(17);
    src.SetBlockSize(300);
    std::vector<double> progress;
    src.OnProgress = [&](TABSStream* sender, double p) {
        EXPECT_EQ(sender, &src);
        progress.push_back(p);
    };
    TABSMemoryStream dst;
    dst.Write("head", 4);
    // The copy takes the source from its start, not from position 17, and writes at the target's
    // position 4. Both positions are put back afterwards.
    src.SaveToStream(dst);
    EXPECT_EQ(Content(dst), "head" + data);
    EXPECT_EQ(src.Position(), 17);
    EXPECT_EQ(dst.Position(), 4);
    // Blocks of 300 end at 300, 600, 900 and 1000 of 1000 bytes, giving 30, 60, 90 and 100 after
    // the opening 0; the last 100 marks the end of the copy. An empty stream reports just the
    // opening and closing values.
    EXPECT_EQ(progress, (std::vector<double>{0, 30, 60, 90, 100, 100}));

    TABSMemoryStream part;
    part.Write("old", 3);
    part.SetBlockSize(64);
    // Loading replaces the old content rather than appending to it, and the block size used is
    // that of the receiving stream, 64.
    part.LoadFromStreamWithPosition(src, 100, 250);
    EXPECT_EQ(Content(part), data.substr(100, 250));
    EXPECT_EQ(src.Position(), 17);

    TABSMemoryStream empty, target;
    progress.clear();
    empty.OnProgress = [&](TABSStream*, double p) { progress.push_back(p); };
    empty.SaveToStream(target);
    EXPECT_EQ(target.Size(), 0);
    EXPECT_EQ(progress, (std::vector<double>{0, 100}));

    src.SetBlockSize(0);
    EXPECT_EQ(MessageOf([&] { src.SaveToStream(dst); }), u"Stream block size = 0 is not allowed - Native error: 10418");
    EXPECT_EQ(MessageOf([&] { src.LoadFromStream(dst); }), u"Stream block size = 0 is not allowed - Native error: 10419");
    src.SetBlockSize(300);
    // From 900 the first block of 64 succeeds and the second, at 964, finds 36 bytes left. The
    // message gives the start of the failing block, not the start of the copy.
    EXPECT_EQ(MessageOf([&] { part.LoadFromStreamWithPosition(src, 900, 250); }),
              u"Cannot read from stream. Position = 964, Stream size = 1000, Block size = 64, Bytes Read = 36"
              u" - Native error: 10148");
    TReadOnlyMemoryStream readOnly("", 0);
    EXPECT_EQ(MessageOf([&] { src.SaveToStream(readOnly); }),
              u"Cannot write to stream. Position = 0, Stream size = 0, Block size = 300, Bytes Write = 0"
              u" - Native error: 10147");
}

TEST(TABSStream, CheckedHelpersRaiseTheCallersCode) {
    TABSMemoryStream s;
    s.Write("abc", 3);
    s.SetPosition(1);
    char buf[8];
    // The position in the text is the one before the failed read: 5 bytes asked at position 1 of 3
    // yield 2. The code is set right-aligned in five columns, which is why 777 appears below with
    // extra blanks.
    EXPECT_EQ(MessageOf([&] { ABSLoadDataFromStream(buf, 5, s, 12345); }),
              u"Cannot read from stream. Position = 1, Stream size = 3, Block size = 5, Bytes Read = 2 - Native error: 12345");
    s.SetPosition(0);
    ABSLoadDataFromStream(buf, 3, s, 1);
    EXPECT_EQ(std::string(buf, 3), "abc");
    TReadOnlyMemoryStream ro("xy", 2);
    EXPECT_EQ(MessageOf([&] { ABSSaveDataToStream("abcd", 4, ro, 777); }),
              u"Cannot write to stream. Position = 0, Stream size = 2, Block size = 4, Bytes Write = 0 - Native error:   777");

    brimlow::testing::TempDir dir;
    TABSFileStream f(dir.File("pos"), kABSCreateFileMode, false);
    ABSSetStreamPosition(f, 1, 100);
    EXPECT_EQ(f.Position(), 100);
    // The error code comes before the position in this helper, unlike the load and save helpers,
    // where it is last. After the refused seek the message shows position -1, not the 100 set
    // before.
    EXPECT_EQ(MessageOf([&] { ABSSetStreamPosition(f, 4242, -5); }),
              u"Cannot set stream position to -5. Position = -1, Size = 0 - Native error:  4242");
}

TEST(TABSFileStream, CreateOpenTemporaryAndSize) {
    brimlow::testing::TempDir dir;
    const String name = dir.File("a.bin");
    {
        TABSFileStream f(name, kABSCreateFileMode, false);
        f.Write("0123456789", 10);
        // Cutting to 5 moves position 8 to the end; growing from 5 to 7 leaves position 2 alone
        // and adds two bytes, which the reopened file shows as zeros.
        f.SetPosition(8);
        f.SetSize(5);
        EXPECT_EQ(f.Position(), 5) << "a position beyond the new end moves to it";
        f.SetPosition(2);
        f.SetSize(7);
        EXPECT_EQ(f.Position(), 2);
    }
    {
        TABSFileStream f(name, fmOpenRead | fmShareDenyWrite, false);
        EXPECT_EQ(Content(f), std::string("01234\0\0", 7));
    }
    const String temp = dir.File("t.tmp");
    {
        TABSFileStream t(temp, kABSCreateFileMode, true);
        t.Write("x", 1);
        EXPECT_TRUE(FileExists(temp));
        EXPECT_TRUE(t.IsTemporary());
    }
    EXPECT_FALSE(FileExists(temp)) << "a temporary file goes with its stream";

    const String missing = dir.File("none");
    EXPECT_EQ(MessageOf([&] { TABSFileStream f(missing, fmOpenRead, false); }),
              u"Cannot open file. FileName = " + missing + u", Mode = 0 - Native error: 10105");
    // The parent directory does not exist, so creating fails too, with a code of its own that
    // tells it apart from a failed open.
    const String noDir = dir.File("no/dir");
    EXPECT_EQ(MessageOf([&] { TABSFileStream f(noDir, kABSCreateFileMode, false); }),
              u"Cannot create file. FileName = " + noDir + u" - Native error: 10104");

    TABSMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(m.Size(), 7);
    m.SaveToFile(dir.File("copy"));
    EXPECT_EQ(FileSize(dir.File("copy")), 7);
}

TEST(TABSTemporaryStream, MovesToAFileOncePastTheLimit) {
    TABSTemporaryStream s(false);
    EXPECT_EQ(s.MemoryLimit(), 1048576);
    std::string chunk(1048576, 'm');
    ASSERT_EQ(s.Write(chunk.data(), 1048576), 1048576);
    EXPECT_TRUE(s.InMemory()) << "exactly the limit stays in memory";
    s.SetPosition(1000);
    // The test for the limit adds the write length to the current size, 1048576 + 1, without
    // regard to the position. So even this overwrite inside the existing bytes triggers the move,
    // while the size stays the same.
    ASSERT_EQ(s.Write("F", 1), 1); // the size plus the bytes to write pass the limit
    ASSERT_FALSE(s.InMemory());
    EXPECT_EQ(s.MemoryStream(), nullptr);
    ASSERT_NE(s.FileStream(), nullptr);
    EXPECT_EQ(s.Position(), 1001) << "the position moves with the bytes";
    EXPECT_EQ(s.Size(), 1048576);
    const String file = s.FileName();
    EXPECT_TRUE(FileExists(file));
    char c[2];
    s.SetPosition(1000);
    s.ReadBuffer(c, 1);
    EXPECT_EQ(c[0], 'F');
    s.SetSize(10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_FALSE(s.InMemory()) << "never returns to memory";

    TABSTemporaryStream held(true);
    // With files disabled the limit has no effect: 100 bytes against a limit of 10 stay in memory.
    held.SetMemoryLimit(10);
    held.Write(chunk.data(), 100);
    EXPECT_TRUE(held.InMemory()) << "temporary files disabled";
}

TEST(TABSTemporaryStream, FileIsRemovedWithTheStream) {
    String name;
    {
        TABSTemporaryStream s(false);
        s.SetMemoryLimit(4);
        s.Write("abcdef", 6);
        // The name is taken while the stream lives, because the check after the scope needs it
        // once the stream is gone.
        name = s.FileName();
        ASSERT_TRUE(FileExists(name));
    }
    EXPECT_FALSE(FileExists(name));
}

} // namespace stream_test
