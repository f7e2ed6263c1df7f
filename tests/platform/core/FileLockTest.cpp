/*
 * Checks byte-range locks, share modes and block reads and writes of TFileHandle, both between
 * handles of one process and between processes. The other process is a helper program: RunHelper
 * lets it try one thing and takes the answer from its exit code, while HeldByChild keeps it alive
 * holding an open or a lock until Release. Each test starts from the fixture's fresh ten-byte
 * file. Most tests open it deny-none, so that the share modes do not get in the way of the locks
 * under test.
 */
#include "platform/core/FileLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Files.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/BuildPaths.h"

using namespace brimlow;
using brimlow::testing::ChildProcess;
using brimlow::testing::RunChildProcess;
using brimlow::testing::TempDir;

namespace file_lock_test {

constexpr TFileAccess R = TFileAccess::faRead;
constexpr TFileAccess W = TFileAccess::faWrite;
constexpr TFileAccess RW = TFileAccess::faReadWrite;
constexpr TFileShare X = TFileShare::fsExclusive;
constexpr TFileShare DW = TFileShare::fsDenyWrite;
constexpr TFileShare DN = TFileShare::fsDenyNone;

const char* AccessArg(TFileAccess a) { return a == R ? "r" : a == W ? "w" : "rw"; }
const char* ShareArg(TFileShare s) {
    switch (s) {
    case TFileShare::fsExclusive: return "x";
    case TFileShare::fsDenyWrite: return "dw";
    case TFileShare::fsDenyRead: return "dr";
    case TFileShare::fsDenyNone: return "dn";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "?";
}

// A negative offset leaves the range arguments out altogether, which is how the share-mode tests
// have the helper hold just an open file without a lock.
std::vector<std::string> HelperArgs(const char* command, const String& path, TFileAccess access,
                                    TFileShare share, int64_t offset = -1, int64_t length = 0) {
    std::vector<std::string> args = {brimlow::testing::HelperProgram("LOCK"), command, FileSystemName(path),
                                     AccessArg(access), ShareArg(share)};
    if (offset >= 0) {
        args.push_back(std::to_string(offset));
        args.push_back(std::to_string(length));
    }
    return args;
}

// Runs the helper to its end; its exit code (0 = yes).
int RunHelper(const std::vector<std::string>& args) { return RunChildProcess(args); }

// The helper in "hold" mode: keeps its open (and lock) until Release or the end of the object.
class HeldByChild {
public:
    explicit HeldByChild(const std::vector<std::string>& args) : FChild(args) {
        // Only the exact line "ready" counts. Anything else leaves Ready() false, so a test must
        // check it before relying on the child's open or lock.
        FReady = FChild.ReadLine() == "ready";
    }
    bool Ready() const { return FReady; }
    // Ends the child (its opens and locks go with it); its exit code.
    int Release() { return FChild.Finish(); }

private:
    ChildProcess FChild;
    bool FReady = false;
};

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handle is local and gone when SetUp returns, so it does not stand in the way of a
        // test that opens the file exclusively.
        TFileHandle f;
        ASSERT_TRUE(f.Create(FPath, DN)) << Utf16ToUtf8(f.LastErrorMessage());
        ASSERT_TRUE(f.WriteAt(0, "0123456789", 10));
    }
    TempDir FDir;
    // Built from FDir, which therefore has to be declared first: members are initialised in the
    // order of their declaration.
    String FPath = FDir.File("db.dat");
};

TEST_F(FileLockTest, AnotherProcessCannotLockAByteThisHandleHoldsUntilItIsUnlocked) {
    TFileHandle h;
    ASSERT_TRUE(h.Open(FPath, RW, DN));
    // Byte 358 lies far past the end of the ten-byte file. Locks do not need the bytes they cover
    // to exist.
    ASSERT_TRUE(h.LockRange(358, 1));
    // For "lock" the exit code 0 means the helper got the lock and 1 that it was refused. For
    // "test" below, 0 means the range was found locked.
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, RW, DN, 358, 1)), 1);
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, R, DN, 358, 1)), 1) << "read-only handle";
    // Bytes 350 to 359, which include the held one.
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, RW, DN, 350, 10)), 1) << "overlapping range";
    EXPECT_EQ(RunHelper(HelperArgs("test", FPath, R, DN, 358, 1)), 0) << "seen as locked";
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, RW, DN, 359, 1)), 0) << "neighbouring byte is free";
    ASSERT_TRUE(h.UnlockRange(358, 1));
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, RW, DN, 358, 1)), 0);
    EXPECT_EQ(RunHelper(HelperArgs("test", FPath, R, DN, 358, 1)), 1);
}

TEST_F(FileLockTest, LocksHeldByAnotherProcessEndWithIt) {
    for (const TFileAccess childAccess : {RW, R}) {
        // The child holds bytes 1000 to 1003. The attempt on 1003 meets its last byte, and the
        // question about 990 to 1009 surrounds it entirely.
        HeldByChild child(HelperArgs("hold", FPath, childAccess, DN, 1000, 4));
        ASSERT_TRUE(child.Ready()) << AccessArg(childAccess);
        TFileHandle h;
        ASSERT_TRUE(h.Open(FPath, RW, DN));
        EXPECT_FALSE(h.LockRange(1003, 1)) << AccessArg(childAccess);
        EXPECT_TRUE(h.IsRangeLocked(990, 20));
        EXPECT_EQ(child.Release(), 0);
        // Nothing unlocked the range explicitly: it became free because the child ended.
        EXPECT_FALSE(h.IsRangeLocked(990, 20));
        EXPECT_TRUE(h.LockRange(1003, 1));
    }
}

TEST_F(FileLockTest, OneHandleNeitherLocksTwiceNorUnlocksWhatItDoesNotHoldExactly) {
    TFileHandle h;
    ASSERT_TRUE(h.Open(FPath, RW, DN));
    ASSERT_TRUE(h.LockRange(100, 10));
    EXPECT_FALSE(h.LockRange(100, 10)) << "same range";
    EXPECT_FALSE(h.LockRange(105, 1)) << "inside";
    // Bytes 95 to 100 share just byte 100 with the held range 100 to 109.
    EXPECT_FALSE(h.LockRange(95, 6)) << "overlapping the start";
    EXPECT_TRUE(h.LockRange(110, 1)) << "adjacent";
    // An unlock has to name a range just as it was locked. Neither a part of one nor 100 to 110,
    // which spans two adjacent locks, releases anything.
    EXPECT_FALSE(h.UnlockRange(100, 1)) << "part of a held range";
    EXPECT_FALSE(h.UnlockRange(100, 11)) << "two held ranges together";
    EXPECT_FALSE(h.UnlockRange(200, 1)) << "never locked";
    EXPECT_TRUE(h.UnlockRange(100, 10));
    EXPECT_FALSE(h.UnlockRange(100, 10)) << "already unlocked";
    // The adjacent lock survives the unlock of its neighbour.
    TFileHandle other;
    ASSERT_TRUE(other.Open(FPath, RW, DN));
    EXPECT_FALSE(other.LockRange(110, 1));
    EXPECT_TRUE(other.LockRange(100, 10));
    // Only the lock on 110 remains for h. The range other has just taken is not counted here.
    EXPECT_EQ(h.HeldRangeCount(), 1u);
}

TEST_F(FileLockTest, TwoHandlesInOneProcessExcludeEachOther) {
    // The second handle is tried read-write and read-only, since exclusion must not depend on its
    // access.
    for (const TFileAccess second : {RW, R}) {
        TFileHandle a, b;
        ASSERT_TRUE(a.Open(FPath, RW, DN));
        ASSERT_TRUE(b.Open(FPath, second, DN));
        ASSERT_TRUE(a.LockRange(7, 1));
        EXPECT_FALSE(b.LockRange(7, 1));
        EXPECT_TRUE(b.IsRangeLocked(7, 1));
        EXPECT_TRUE(b.LockRange(8, 1));
        // Exclusion works in both directions: b's lock on byte 8 keeps a out just as a's lock on
        // byte 7 keeps b out.
        EXPECT_FALSE(a.LockRange(8, 1));
        a.Close(); // closing drops the handle's locks
        EXPECT_TRUE(b.LockRange(7, 1));
    }
}

TEST_F(FileLockTest, ReadOnlyHandlesLockExclusivelyToo) {
    TFileHandle a, b, c;
    ASSERT_TRUE(a.Open(FPath, R, DN));
    ASSERT_TRUE(b.Open(FPath, R, DN));
    ASSERT_TRUE(c.Open(FPath, RW, DN));
    // Taken through a read-only handle, and still it keeps other readers out, so it is a real
    // exclusive lock and not a shared one.
    ASSERT_TRUE(a.LockRange(20, 2));
    EXPECT_FALSE(b.LockRange(21, 1)) << "another reader";
    EXPECT_FALSE(c.LockRange(20, 1)) << "a writer";
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, R, DN, 20, 1)), 1) << "a reader in another process";
    ASSERT_TRUE(a.UnlockRange(20, 2));
    EXPECT_TRUE(b.LockRange(21, 1));
    // Bytes 20 and 21 are asked for, and b now holds 21. One byte held elsewhere is enough to
    // refuse the whole range.
    EXPECT_FALSE(a.LockRange(20, 2)) << "held by b now";
}

TEST_F(FileLockTest, SharedLocksAdmitEachOtherAndKeepExclusiveOnesOut) {
    TFileHandle a, b, c;
    ASSERT_TRUE(a.Open(FPath, RW, DN));
    ASSERT_TRUE(b.Open(FPath, R, DN));
    ASSERT_TRUE(c.Open(FPath, RW, DN));
    EXPECT_FALSE(a.IsRangeLockedElsewhere(5, 1));
    ASSERT_TRUE(a.LockRangeShared(5, 1));
    // IsRangeLockedElsewhere leaves out the asking handle's own locks, whereas IsRangeLocked
    // counts them too.
    EXPECT_FALSE(a.IsRangeLockedElsewhere(5, 1)) << "its own lock only";
    EXPECT_TRUE(b.LockRangeShared(5, 1)) << "a reader shares it";
    EXPECT_TRUE(a.IsRangeLockedElsewhere(5, 1));
    // Sharing is between handles. One handle cannot take the same range twice, not even shared.
    EXPECT_FALSE(a.LockRangeShared(5, 1)) << "held by this handle already";
    EXPECT_FALSE(c.LockRange(5, 1)) << "an exclusive lock waits for the shared ones";
    EXPECT_TRUE(c.IsRangeLocked(5, 1));
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, RW, DN, 5, 1)), 1) << "in another process too";
    ASSERT_TRUE(b.UnlockRange(5, 1));
    EXPECT_FALSE(a.IsRangeLockedElsewhere(5, 1));
    ASSERT_TRUE(a.UnlockRange(5, 1));
    // Possible only now that both shared locks are gone. From here on the roles are swapped, and
    // the exclusive lock keeps a shared one out.
    ASSERT_TRUE(c.LockRange(5, 1));
    EXPECT_FALSE(a.LockRangeShared(5, 1)) << "held exclusively elsewhere";
    EXPECT_TRUE(a.IsRangeLockedElsewhere(5, 1));
}

TEST_F(FileLockTest, TestingARangeAnswersWithoutTakingOrDroppingLocks) {
    TFileHandle h, other;
    ASSERT_TRUE(h.Open(FPath, RW, DN));
    ASSERT_TRUE(other.Open(FPath, RW, DN));
    ASSERT_TRUE(h.LockRange(376, 4));
    EXPECT_TRUE(h.IsRangeLocked(376, 4)) << "own range";
    EXPECT_TRUE(h.IsRangeLocked(379, 1)) << "a byte of it";
    // A test done by locking and unlocking the range would have dropped h's own lock, and other
    // could take the byte.
    EXPECT_FALSE(other.LockRange(376, 1)) << "the test kept the lock";
    EXPECT_FALSE(h.IsRangeLocked(380, 1));
    // Had the question about byte 380 left a lock behind, this attempt by another handle would
    // fail.
    EXPECT_TRUE(other.LockRange(380, 1)) << "the test left no lock behind";
    EXPECT_TRUE(h.IsRangeLocked(380, 1));
    EXPECT_EQ(h.HeldRangeCount(), 1u);
}

// A waiting lock sleeps while another handle holds the range and takes it once that one lets it go;
// a range that stays held ends the wait with EAGAIN and leaves nothing taken. The handle that holds
// a byte of the range itself, and a read-only one, cannot wait so: they fail at once.
TEST_F(FileLockTest, AWaitingLockIsTakenWhenTheHolderLetsGoAndTimesOutOtherwise) {
    TFileHandle holder, waiter;
    ASSERT_TRUE(holder.Open(FPath, RW, DN));
    ASSERT_TRUE(waiter.Open(FPath, RW, DN));
    ASSERT_TRUE(holder.LockRange(40, 4));
    ASSERT_TRUE(waiter.CanWaitForRange(41, 1));

    // Atomic because the main thread and the waiting thread both use them.
    std::atomic<bool> released{false}, seenReleased{false};
    std::thread t([&] {
        EXPECT_TRUE(waiter.LockRangeWait(41, 1, 60000)) << Utf16ToUtf8(waiter.LastErrorMessage());
        // Read after the lock was obtained, so it records whether the holder had already begun to
        // let go by then.
        seenReleased = released.load();
    });
    // The outcome does not hang on this pause. A waiter that starts late finds the range free, and
    // released is already true by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // lets the waiter go to sleep first
    // Set before the unlock. The other way round, the waiter could get the lock and still read
    // false.
    released = true;
    ASSERT_TRUE(holder.UnlockRange(40, 4));
    // The main thread uses waiter again below, so the thread has to be finished with it first.
    t.join();
    EXPECT_TRUE(seenReleased) << "taken only after the holder let go";
    EXPECT_FALSE(holder.LockRange(41, 1)) << "the waiter holds it now";
    EXPECT_EQ(RunHelper(HelperArgs("lock", FPath, RW, DN, 41, 1)), 1) << "in another process too";

    // Held by another process for good: the wait ends at its timeout.
    HeldByChild child(HelperArgs("hold", FPath, RW, DN, 50, 1));
    ASSERT_TRUE(child.Ready());
    EXPECT_FALSE(waiter.LockRangeWait(50, 1, 30));
    EXPECT_EQ(waiter.LastError(), EAGAIN);
    // The one range is byte 41 from the first wait.
    EXPECT_EQ(waiter.HeldRangeCount(), 1u) << "nothing taken by the failed wait";
    EXPECT_EQ(child.Release(), 0);
    EXPECT_TRUE(waiter.LockRangeWait(50, 1, 30)) << "free: taken at once";

    // Its own byte, and a read-only handle.
    EXPECT_FALSE(waiter.CanWaitForRange(41, 1));
    // Bytes 40 and 41 include the waiter's own 41. No other handle could ever end that wait, so it
    // has to fail at once despite the long timeout.
    EXPECT_FALSE(waiter.LockRangeWait(40, 2, 60000));
    EXPECT_EQ(waiter.LastError(), EAGAIN);
    TFileHandle reader;
    ASSERT_TRUE(reader.Open(FPath, R, DN));
    EXPECT_FALSE(reader.CanWaitForRange(60, 1));
}

// Whether a range is locked with one byte set aside: every lock of this handle or another counts but
// the one on that byte (which is the asking session's own in a table of per-session lock bytes).
TEST_F(FileLockTest, ARangeLockedBesidesOneByte) {
    TFileHandle mine, other;
    ASSERT_TRUE(mine.Open(FPath, RW, DN));
    ASSERT_TRUE(other.Open(FPath, RW, DN));
    struct Case {
        const char* what;
        int64_t mineAt, otherAt; // -1: no lock
        int64_t skip;
        bool locked;
    };
    // The range asked about is bytes 96 to 111, so the cases touch its first and last byte as well
    // as the middle. In the last case the skipped byte 90 lies outside, so it excuses nothing and
    // the lock on 96 counts.
    const Case cases[] = {
        {"nothing held", -1, -1, 104, false},
        {"only the skipped byte, here", 104, -1, 104, false},
        {"only the skipped byte, elsewhere", -1, 104, 104, false},
        {"another byte, elsewhere", -1, 100, 104, true},
        {"another byte, here", 107, -1, 104, true},
        {"the skipped byte elsewhere and another here", 100, 104, 104, true},
        {"the skipped byte here and another elsewhere", 104, 111, 104, true},
        {"the first byte skipped, the last held", -1, 111, 96, true},
        {"skip outside the range", -1, 96, 90, true},
    };
    for (const Case& c : cases) {
        if (c.mineAt >= 0) {
            ASSERT_TRUE(mine.LockRange(c.mineAt, 1));
        }
        if (c.otherAt >= 0) {
            ASSERT_TRUE(other.LockRange(c.otherAt, 1));
        }
        EXPECT_EQ(mine.IsRangeLockedBesides(96, 16, c.skip), c.locked) << c.what;
        // Each case gives its locks back, as the next one expects to start with nothing held.
        if (c.mineAt >= 0) {
            ASSERT_TRUE(mine.UnlockRange(c.mineAt, 1));
        }
        if (c.otherAt >= 0) {
            ASSERT_TRUE(other.UnlockRange(c.otherAt, 1));
        }
    }
    // A lock over several bytes around the skipped one counts.
    ASSERT_TRUE(other.LockRange(103, 3));
    EXPECT_TRUE(mine.IsRangeLockedBesides(96, 16, 104));
}

TEST_F(FileLockTest, RefusesRangesOutsideTheLockArea) {
    TFileHandle h;
    ASSERT_TRUE(h.Open(FPath, RW, DN));
    // An empty range is refused rather than treated as a lock on nothing.
    EXPECT_FALSE(h.LockRange(0, 0));
    EXPECT_FALSE(h.LockRange(-1, 1));
    EXPECT_FALSE(h.LockRange(TFileHandle::kLockAreaEnd, 1));
    // Starts on the last byte of the lock area and runs one past its end. The same start with
    // length 1 is accepted below.
    EXPECT_FALSE(h.LockRange(TFileHandle::kLockAreaEnd - 1, 2));
    EXPECT_EQ(h.LastError(), EINVAL);
    EXPECT_TRUE(h.LockRange(TFileHandle::kLockAreaEnd - 1, 1));
    TFileHandle closed;
    // The range itself is valid, but the handle was never opened, so the error is EBADF and not
    // EINVAL.
    EXPECT_FALSE(closed.LockRange(0, 1));
    EXPECT_EQ(closed.LastError(), EBADF);
}

// Whether a second open is admitted while a first one exists, as the share modes decide.
struct ShareCase {
    const char* rule;
    TFileAccess firstAccess;
    TFileShare firstShare;
    TFileAccess secondAccess;
    TFileShare secondShare;
    bool admitted;
};

// The check goes both ways: the new access must be allowed by the existing share mode, and the
// existing access by the new one. A deny-write reader is refused beside a deny-write writer
// because it would deny the writing that is already going on.
const ShareCase kShareCases[] = {
    {"exclusive excludes a later reader", R, X, R, DN, false},
    {"exclusive excludes a later writer", RW, X, RW, DN, false},
    {"an exclusive open fails while a reader exists", R, DN, R, X, false},
    {"an exclusive open fails while a writer exists", RW, DN, RW, X, false},
    {"deny-write readers coexist", R, DW, R, DW, true},
    {"deny-write admits a deny-none reader", R, DW, R, DN, true},
    {"deny-write refuses a writer", R, DW, RW, DN, false},
    {"deny-write refuses a write-only open", R, DW, W, DN, false},
    {"deny-write fails while a writer exists", RW, DN, R, DW, false},
    {"deny-write fails while a write-only open exists", W, DN, R, DW, false},
    {"a deny-write writer admits a deny-none reader", RW, DW, R, DN, true},
    {"a deny-write writer refuses a deny-write reader", RW, DW, R, DW, false},
    {"deny-none writers coexist", RW, DN, RW, DN, true},
    {"deny-none readers and writers coexist", R, DN, RW, DN, true},
};

TEST_F(FileLockTest, ShareModesAcrossProcesses) {
    for (const auto& c : kShareCases) {
        // No range is passed, so the child holds only the open itself and the share modes alone
        // decide.
        HeldByChild first(HelperArgs("hold", FPath, c.firstAccess, c.firstShare));
        ASSERT_TRUE(first.Ready()) << c.rule;
        TFileHandle second;
        EXPECT_EQ(second.Open(FPath, c.secondAccess, c.secondShare), c.admitted) << c.rule;
        if (!c.admitted) {
            EXPECT_EQ(second.LastError(), kErrSharingViolation) << c.rule;
        }
        second.Close();
        first.Release();
        // The same open now succeeds in every case, which shows that an earlier refusal came from
        // the first open and not from the file or the arguments.
        EXPECT_TRUE(second.Open(FPath, c.secondAccess, c.secondShare)) << c.rule << ": after the first ended";
    }
}

TEST_F(FileLockTest, ShareModesBetweenHandlesOfOneProcess) {
    for (const auto& c : kShareCases) {
        {
            // Both handles live only in the inner block, so they are closed before the next open
            // is tried.
            TFileHandle first, second;
            ASSERT_TRUE(first.Open(FPath, c.firstAccess, c.firstShare)) << c.rule;
            EXPECT_EQ(second.Open(FPath, c.secondAccess, c.secondShare), c.admitted) << c.rule;
        }
        // Closed and refused opens leave nothing behind.
        TFileHandle again;
        // Exclusive read-write conflicts with any other open, so it would notice whatever a closed
        // or refused one had left behind.
        EXPECT_TRUE(again.Open(FPath, RW, X)) << c.rule;
    }
}

TEST_F(FileLockTest, CreatingOverAFileInUseLeavesItsContent) {
    HeldByChild reader(HelperArgs("hold", FPath, R, DN));
    ASSERT_TRUE(reader.Ready());
    TFileHandle h;
    // The reader is deny-none, but creating with exclusive share is refused because the reader
    // exists. The size check shows that the refusal comes before the content is cut off.
    EXPECT_FALSE(h.Create(FPath, X));
    EXPECT_EQ(h.LastError(), kErrSharingViolation);
    EXPECT_EQ(FileSize(FPath), 10);
    // Beside a deny-none reader this creation is allowed, and it empties the file although the
    // reader still has it open.
    EXPECT_TRUE(h.Create(FPath, DN)) << "deny-none creation beside a deny-none reader";
    EXPECT_EQ(FileSize(FPath), 0);
}

// Buffers written together land one after the other from the offset, empty ones included, also when
// there are more of them than one system call takes (64); the file grows as needed.
TEST_F(FileLockTest, BlocksWrittenTogetherLandOneAfterAnother) {
    struct Case {
        int64_t Offset;
        std::vector<int64_t> Sizes;
        const char* Rule;
    };
    // Seventy buffers go past the limit of 64, and the empty one at index 5 falls inside the first
    // batch. Together they hold 69 * 3 = 207 bytes.
    std::vector<int64_t> many(70, 3);
    many[5] = 0;
    for (const Case& c : {Case{2, {3, 0, 4}, "inside the file, an empty buffer between"},
                          Case{8, many, "seventy buffers, past the end"}, Case{4, {}, "no buffer"}}) {
        SCOPED_TRACE(c.Rule);
        TFileHandle h;
        ASSERT_TRUE(h.Open(FPath, RW, DN));
        // All cases share one file, so each first empties it and writes the ten digits again.
        ASSERT_TRUE(h.SetSize(0));
        ASSERT_TRUE(h.WriteAt(0, "0123456789", 10));
        std::vector<std::string> blocks;
        std::string joined;
        for (size_t i = 0; i < c.Sizes.size(); ++i) {
            // Each buffer is filled with its own letter, repeating after 26, so neighbours written
            // in the wrong order would show.
            blocks.emplace_back(size_t(c.Sizes[i]), char('a' + i % 26));
            joined += blocks.back();
        }
        std::vector<const uint8_t*> pointers;
        // Collected only after all blocks exist: a growing vector moves its strings, and pointers
        // into short ones would be left dangling.
        for (const std::string& b : blocks) pointers.push_back(reinterpret_cast<const uint8_t*>(b.data()));
        ASSERT_TRUE(h.WriteBlocksAt(c.Offset, pointers.data(), c.Sizes.data(), int64_t(c.Sizes.size())));
        std::string expected = "0123456789";
        // The file grows only where the blocks reach past its end. From offset 2, seven bytes end
        // at 9, so the size stays 10 and the final digit survives. From offset 8, 207 bytes make
        // it 215.
        expected.resize(std::max(expected.size(), size_t(c.Offset) + joined.size()));
        expected.replace(size_t(c.Offset), joined.size(), joined);
        // Asks for four bytes more than expected, so that a file that grew too long would show in
        // the count returned.
        std::string got(expected.size() + 4, '?');
        EXPECT_EQ(h.ReadAt(0, got.data(), int64_t(got.size())), int64_t(expected.size()));
        got.resize(expected.size());
        EXPECT_EQ(got, expected);
    }
}

// Blocks read together are filled one after the other from the offset, also when there are more of
// them than one system call takes (256); a read that meets the end of the file stops there and says
// how many bytes it read, leaving the rest of the blocks as they were.
TEST_F(FileLockTest, BlocksReadTogetherFillOneAfterAnotherUpToTheEndOfTheFile) {
    constexpr int64_t kBlock = 8;
    std::string content;
    // Each step adds a letter and a digit, with cycles of 26 and 7, so the text repeats only after
    // 364 bytes and a block filled from a wrong place nearby is noticed.
    for (int i = 0; content.size() < 300 * kBlock + 5; ++i) content += char('A' + i % 26) + std::to_string(i % 7);
    content.resize(300 * kBlock + 5);
    struct Case {
        int64_t Offset, Count;
        const char* Rule;
    };
    for (const Case& c : {Case{0, 300, "three hundred blocks inside the file"},
                          Case{3, 2, "two blocks from an offset inside a block"},
                          Case{kBlock * 290, 20, "the end of the file within the eleventh block"},
                          Case{int64_t(content.size()) + 1, 3, "past the end of the file"}}) {
        SCOPED_TRACE(c.Rule);
        TFileHandle h;
        ASSERT_TRUE(h.Open(FPath, RW, DN));
        ASSERT_TRUE(h.SetSize(0));
        ASSERT_TRUE(h.WriteAt(0, content.data(), int64_t(content.size())));
        // The content has no question marks, so each one still there afterwards marks a byte the
        // read did not touch.
        std::vector<std::string> blocks(size_t(c.Count), std::string(size_t(kBlock), '?'));
        std::vector<uint8_t*> pointers;
        for (std::string& b : blocks) pointers.push_back(reinterpret_cast<uint8_t*>(b.data()));
        // The bytes between the offset and the end of the file, at most what was asked for. From
        // 2320 in a file of 2405 that is 85, ten full blocks and five bytes of the eleventh. For
        // an offset past the end the difference is -1, which is raised to 0.
        const int64_t inFile = std::clamp<int64_t>(int64_t(content.size()) - c.Offset, 0, c.Count * kBlock);
        EXPECT_EQ(h.ReadBlocksAt(c.Offset, pointers.data(), c.Count, kBlock), inFile);
        std::string joined;
        for (const std::string& b : blocks) joined += b;
        // The offset is capped at the content's length because substr throws for a start beyond
        // it, which the last case would cause.
        std::string expected = content.substr(size_t(std::min<int64_t>(c.Offset, int64_t(content.size()))), size_t(inFile));
        expected.resize(size_t(c.Count * kBlock), '?');
        EXPECT_EQ(joined, expected);
    }
}

} // namespace file_lock_test
