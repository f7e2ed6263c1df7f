// Sessions, table locks and record locks: within one process, and between two processes sharing a file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "PageStoreTestSupport.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSTableLockManager.h"
#include "platform/core/Clock.h"
#include "testing/ChildProcess.h"
#include "testing/BuildPaths.h"

namespace brimlow {
namespace locks_test {

using namespace brimlow::testing;
using LT = TABSLockType;

// The compatibility table as printed: row = held by another session, column = requested, in the order
// ltIS ltS ltSIRW ltXIRW ltRW ltU ltX.
const char* const kMatrix[kLockTypeCount] = {
    "1111110", // ltIS
    "1111010", // ltS
    "1110110", // ltSIRW
    "1100010", // ltXIRW
    "1010010", // ltRW
    "1111110", // ltU
    "0000000", // ltX
};

TEST(ABSLockTypes, CompatibilityAndStrength) {
    for (int held = 0; held < kLockTypeCount; ++held)
        for (int requested = 0; requested < kLockTypeCount; ++requested)
            EXPECT_EQ(LockTypesCompatible(LT(held), LT(requested)), kMatrix[held][requested] == '1')
                << held << " " << requested;
    EXPECT_TRUE(LockAtLeastAsStrong(LT::ltS, LT::ltIS));
    EXPECT_FALSE(LockAtLeastAsStrong(LT::ltIS, LT::ltS));
    EXPECT_TRUE(LockAtLeastAsStrong(LT::ltX, LT::ltRW));
    EXPECT_FALSE(LockAtLeastAsStrong(LT::ltRW, LT::ltXIRW));
    EXPECT_TRUE(LockAtLeastAsStrong(LT::ltXIRW, LT::ltSIRW));
}

// A database with two tables' locks files, open multi-user in pm.
class ABSLocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        system = CreateTestDatabase(file, 512, 8, kSessions);
        OpenTestDatabase(pm, file, true);
        TABSTableLocksFile a(pm), b(pm);
        tableA = a.CreateFile(kSessions);
        tableB = b.CreateFile(kSessions);
        pm.ApplyChanges(kSystemSessionID);
        locksA.OpenFile(tableA);
        locksB.OpenFile(tableB);
    }
    const TABSTableLockEntry* Entry(int32_t session, LT type, int32_t table) {
        for (const auto& e : manager.SessionLocks(session).Items())
            if (e.LockType == type && e.LocksFilePageNo == table) return &e;
        return nullptr;
    }
    bool ByteLocked(TABSTableLocksFile& f, LT type, int32_t session) {
        TABSInternalDBDirectAccessFile d(pm, ptTableLocks);
        d.OpenFile(f.StartPageNo());
        return d.IsByteLocked(int32_t(type) * kSessions + session);
    }

    static constexpr int32_t kSessions = 8;
    TempDir dir;
    String file = dir.File("locks.abs");
    TABSSystemFilePages system;
    TABSDiskPageManager pm;
    int32_t tableA = -1, tableB = -1;
    TABSTableLocksFile locksA{pm}, locksB{pm};
    TABSDatabaseTableLockManager manager{kSessions, pm};
};

TEST_F(ABSLocksTest, WeakerLocksCountOnStrongerOnes) {
    ASSERT_TRUE(manager.LockTable(0, LT::ltS, locksA, 1, 0));
    EXPECT_TRUE(ByteLocked(locksA, LT::ltS, 0));
    ASSERT_TRUE(manager.LockTable(0, LT::ltIS, locksA, 1, 0));
    EXPECT_FALSE(Entry(0, LT::ltIS, tableA)->HasPhysicalLock);
    EXPECT_FALSE(ByteLocked(locksA, LT::ltIS, 0));
    ASSERT_TRUE(manager.LockTable(0, LT::ltIS, locksB, 1, 0));
    EXPECT_TRUE(Entry(0, LT::ltIS, tableB)->HasPhysicalLock);
    // Releasing the S lock gives the IS lock its own byte first.
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltS, locksA));
    EXPECT_FALSE(ByteLocked(locksA, LT::ltS, 0));
    EXPECT_TRUE(ByteLocked(locksA, LT::ltIS, 0));
    EXPECT_TRUE(Entry(0, LT::ltIS, tableA)->HasPhysicalLock);
    // A second SIRW is refused; counted locks go one by one.
    EXPECT_TRUE(manager.LockTable(0, LT::ltSIRW, locksA, 1, 0));
    EXPECT_FALSE(manager.LockTable(0, LT::ltSIRW, locksA, 1, 0));
    EXPECT_TRUE(manager.LockTable(0, LT::ltIS, locksA, 1, 0));
    EXPECT_EQ(Entry(0, LT::ltIS, tableA)->Count, 2);
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltIS, locksA));
    EXPECT_TRUE(ByteLocked(locksA, LT::ltIS, 0));
    EXPECT_EQ(NativeErrorOf([&] { manager.UnlockTable(0, LT::ltRW, locksA); }), 20202);
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltRW, locksA, true));
}

TEST_F(ABSLocksTest, SessionsOfOneProcessExcludeEachOther) {
    ASSERT_TRUE(manager.LockTable(0, LT::ltRW, locksA, 1, 0));
    EXPECT_FALSE(manager.LockTable(1, LT::ltS, locksA, 1, 0));
    EXPECT_TRUE(manager.LockTable(1, LT::ltIS, locksA, 1, 0));
    EXPECT_EQ(NativeErrorOf([&] { manager.LockTable(kSessions, LT::ltIS, locksA, 1, 0); }), 20200);
    EXPECT_EQ(NativeErrorOf([&] { locksA.LockTable(kSessions, LT::ltIS); }), 20200);
}

TEST_F(ABSLocksTest, RecordLocks) {
    ManualClock clock;
    ScopedClockOverride useClock(clock);
    const TABSPageItemID r1{10, 1}, r2{10, 2};
    ASSERT_TRUE(manager.LockRecord(1, locksA, r1, 1, 0));
    EXPECT_FALSE(manager.LockRecord(1, locksA, r2, 1, 0)); // one record lock per session and table
    EXPECT_TRUE(locksA.IsRecordLockedByAnyOtherSession(0, r1));
    EXPECT_FALSE(locksA.IsRecordLockedByAnyOtherSession(0, r2));
    EXPECT_FALSE(locksA.IsRecordLockedByAnyOtherSession(1, r1));
    // Another session's record lock keeps ltX out; the wait ends by the clock.
    EXPECT_FALSE(manager.LockTable(0, LT::ltX, locksA, 5, 20));
    EXPECT_FALSE(manager.LockRecord(0, locksA, r1, 50, 20));
    EXPECT_LE(clock.TotalSlept(), 4u * 20u + 49u * 20u);
    EXPECT_TRUE(manager.LockRecord(0, locksA, r2, 1, 0));
    EXPECT_TRUE(manager.UnlockRecord(1, locksA, r1));
    EXPECT_FALSE(manager.LockRecord(1, locksA, r2, 1, 0)); // r2 is session 0's now
    EXPECT_TRUE(manager.UnlockRecord(0, locksA, r2));
    EXPECT_TRUE(manager.LockTable(0, LT::ltX, locksA, 1, 0));
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltX, locksA));
}

// A clock that stands still and, at the yield numbered ReleaseAt, runs OnYield (another handle
// letting go of what it holds).
class YieldCountingClock : public IClock {
public:
    uint64_t TickCountMs() override { return FInner.TickCountMs(); }
    TDateTime NowDateTime() override { return FInner.NowDateTime(); }
    void Sleep(uint32_t ms) override { FInner.Sleep(ms); }
    void SleepMicros(uint32_t us) override {
        if (us == 0 && ++Yields == ReleaseAt && OnYield) OnYield();
        FInner.SleepMicros(us);
    }
    uint64_t SleptMicros() const { return FInner.TotalSleptMicros(); }
    int Yields = 0;
    int ReleaseAt = -1;
    std::function<void()> OnYield;

private:
    ManualClock FInner;
};

// The locks file's mutex, held for a moment by another handle, is no conflict: a single try of a
// table or record lock yields and asks again (no sleep); a mutex that stays held fails the try after
// a bounded number of yields.
TEST_F(ABSLocksTest, AMutexHeldForAMomentByAnotherHandleIsNoConflict) {
    TABSDiskPageManager other;
    OpenTestDatabase(other, file, true);
    TABSTableLocksFile theirs(other);
    theirs.OpenFile(tableA);
    YieldCountingClock clock;
    ScopedClockOverride useClock(clock);
    const auto holdMutexUntilYield = [&](int n) {
        ASSERT_TRUE(theirs.LockFile());
        clock.Yields = 0;
        clock.ReleaseAt = n;
        clock.OnYield = [&] { EXPECT_TRUE(theirs.UnlockFile()); };
    };
    holdMutexUntilYield(3);
    EXPECT_TRUE(manager.LockTable(0, LT::ltS, locksA, 1, 0)) << "one try";
    EXPECT_EQ(clock.Yields, 3);
    holdMutexUntilYield(1);
    EXPECT_TRUE(manager.LockRecord(1, locksA, {10, 1}, 1, 0)) << "one try";
    holdMutexUntilYield(2);
    EXPECT_TRUE(manager.UnlockRecord(1, locksA, {10, 1}));
    holdMutexUntilYield(-1); // held on
    EXPECT_FALSE(manager.LockTable(1, LT::ltIS, locksA, 1, 0));
    EXPECT_EQ(clock.Yields, TABSDatabaseTableLockManager::kMutexYields);
    EXPECT_FALSE(manager.LockRecord(1, locksA, {10, 2}, 1, 0));
    EXPECT_EQ(clock.SleptMicros(), 0u);
    EXPECT_TRUE(theirs.UnlockFile());
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltS, locksA));
}

// With the system's clock, the waits for a lock another handle (another process) holds sleep until
// it is let go: the header lock of a commit and the locks file's mutex are taken once the other
// side lets go. A mutex that stays held fails a single try after a short sleep, leaving nothing set.
TEST_F(ABSLocksTest, LocksHeldByAnotherHandleAreWaitedForAndTakenWhenLetGo) {
    ASSERT_TRUE(ClockIsSystem());
    TABSDiskPageManager other;
    OpenTestDatabase(other, file, true);
    TABSTableLocksFile theirs(other);
    theirs.OpenFile(tableA);
    const auto letGoLater = [](std::atomic<bool>& released, std::function<void()> letGo) {
        return std::thread([&released, letGo] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the waiter is asleep by then
            released = true;
            letGo();
        });
    };

    ASSERT_TRUE(other.LockDBHeader());
    std::atomic<bool> headerReleased{false};
    std::thread t = letGoLater(headerReleased, [&] { EXPECT_TRUE(other.UnlockDBHeader()); });
    EXPECT_TRUE(pm.LockDBHeaderWaiting());
    EXPECT_TRUE(headerReleased) << "taken only once the other handle let go";
    t.join();
    EXPECT_FALSE(other.LockDBHeader()) << "held here now";
    EXPECT_TRUE(pm.UnlockDBHeader());

    ASSERT_TRUE(theirs.LockFile());
    EXPECT_FALSE(manager.LockTable(1, LT::ltIS, locksA, 1, 0)) << "one try, the mutex held on";
    EXPECT_TRUE(manager.SessionLocks(1).Items().empty());
    std::atomic<bool> mutexReleased{false};
    t = letGoLater(mutexReleased, [&] { EXPECT_TRUE(theirs.UnlockFile()); });
    EXPECT_TRUE(manager.LockTable(0, LT::ltS, locksA, 4500, 20));
    EXPECT_TRUE(mutexReleased);
    t.join();
    EXPECT_TRUE(ByteLocked(locksA, LT::ltS, 0));
    EXPECT_FALSE(theirs.IsTableLockAllowed(1, LT::ltRW, false)) << "seen by the other handle";
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltS, locksA));
}

TEST_F(ABSLocksTest, CommitLocks) {
    ASSERT_TRUE(manager.LockTable(0, LT::ltXIRW, locksA, 1, 0, false, true));
    ASSERT_TRUE(manager.AddRWLocksBeforeCommit(0));
    EXPECT_TRUE(ByteLocked(locksA, LT::ltRW, 0));
    EXPECT_FALSE(manager.LockTable(1, LT::ltS, locksA, 1, 0));
    ASSERT_TRUE(manager.ClearTransactionLocks(0));
    EXPECT_TRUE(manager.SessionLocks(0).Items().empty());
    EXPECT_TRUE(manager.LockTable(1, LT::ltS, locksA, 1, 0));
}

// The locks of a statement that changes rows, taken in one try: ltRW where no other session's lock
// stands against it, and with it ltXIRW where none stands against that either (the compatibility
// table's columns RW and XIRW). A refused try leaves nothing set; what was taken goes with two
// unlocks. The other session is another handle's, as in another process.
TEST_F(ABSLocksTest, TheLocksOfAChangeAreTakenTogetherAsTheTableAllows) {
    TABSDiskPageManager other;
    OpenTestDatabase(other, file, true);
    TABSTableLocksFile theirs(other);
    theirs.OpenFile(tableA);
    TABSDatabaseTableLockManager theirManager(kSessions, other);
    for (int held = -1; held < kLockTypeCount; ++held) {
        const bool nothing = held < 0;
        const LT type = nothing ? LT::ltIS : LT(held);
        if (type == LT::ltX) continue; // held through the mutex: no try could even look
        SCOPED_TRACE(nothing ? std::string("nothing held") : "held " + std::to_string(held));
        if (nothing) {
        } else if (type == LT::ltU) {
            ASSERT_TRUE(theirManager.LockRecord(1, theirs, {7, 0}, 1, 0));
        } else {
            ASSERT_TRUE(theirManager.LockTable(1, type, theirs, 1, 0));
        }
        const bool rw = nothing || kMatrix[held][int(LT::ltRW)] == '1';
        const bool xirw = rw && (nothing || kMatrix[held][int(LT::ltXIRW)] == '1');
        bool hasXIRW = !xirw;
        EXPECT_EQ(manager.LockTableForChange(0, locksA, hasXIRW), rw);
        EXPECT_EQ(hasXIRW, xirw);
        EXPECT_EQ(ByteLocked(locksA, LT::ltRW, 0), rw);
        EXPECT_EQ(ByteLocked(locksA, LT::ltXIRW, 0), xirw);
        if (rw) {
            ASSERT_NE(Entry(0, LT::ltRW, tableA), nullptr);
            EXPECT_TRUE(Entry(0, LT::ltRW, tableA)->HasPhysicalLock);
            EXPECT_EQ(Entry(0, LT::ltXIRW, tableA) != nullptr, xirw);
            // Another session of this process is kept out as by separate takes.
            EXPECT_FALSE(manager.LockTable(2, LT::ltS, locksA, 1, 0));
            EXPECT_EQ(manager.LockTable(2, LT::ltSIRW, locksA, 1, 0), !xirw);
            if (!xirw) {
                EXPECT_TRUE(manager.UnlockTable(2, LT::ltSIRW, locksA));
            } else {
                EXPECT_TRUE(manager.UnlockTable(0, LT::ltXIRW, locksA));
            }
            EXPECT_TRUE(manager.UnlockTable(0, LT::ltRW, locksA));
        }
        EXPECT_TRUE(manager.SessionLocks(0).Items().empty());
        EXPECT_FALSE(ByteLocked(locksA, LT::ltRW, 0));
        EXPECT_FALSE(ByteLocked(locksA, LT::ltXIRW, 0));
        if (nothing) {
        } else if (type == LT::ltU) {
            ASSERT_TRUE(theirManager.UnlockRecord(1, theirs, {7, 0}));
        } else {
            ASSERT_TRUE(theirManager.UnlockTable(1, type, theirs));
        }
    }
    // A session that holds ltRW already counts it once more and takes ltXIRW on its own.
    ASSERT_TRUE(manager.LockTable(0, LT::ltRW, locksA, 1, 0));
    bool hasXIRW = false;
    ASSERT_TRUE(manager.LockTableForChange(0, locksA, hasXIRW));
    EXPECT_TRUE(hasXIRW);
    EXPECT_EQ(Entry(0, LT::ltRW, tableA)->Count, 2);
    EXPECT_TRUE(ByteLocked(locksA, LT::ltXIRW, 0));
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltXIRW, locksA));
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltRW, locksA));
    EXPECT_TRUE(ByteLocked(locksA, LT::ltRW, 0));
    EXPECT_TRUE(manager.UnlockTable(0, LT::ltRW, locksA));
    EXPECT_TRUE(manager.SessionLocks(0).Items().empty());
}

TEST_F(ABSLocksTest, SessionSlotsOfTwoHandles) {
    TABSActiveSessionsFile mine(pm);
    mine.OpenFile(system.ActiveSessionsPageNo);
    EXPECT_EQ(mine.MaxSessionCount(), kSessions);
    TABSDiskPageManager other;
    OpenTestDatabase(other, file, true);
    TABSActiveSessionsFile theirs(other);
    theirs.OpenFile(system.ActiveSessionsPageNo);
    EXPECT_EQ(mine.MultiUserConnect(), 0);
    EXPECT_EQ(theirs.MultiUserConnect(), 1);
    EXPECT_EQ(mine.MultiUserConnect(), 2);
    EXPECT_EQ(theirs.GetDBFileConnectionsCount(), 3);
    EXPECT_FALSE(theirs.SingleUserConnect());
    mine.MultiUserDisconnect(0);
    mine.MultiUserDisconnect(2);
    theirs.MultiUserDisconnect(1);
    EXPECT_TRUE(theirs.SingleUserConnect());
    EXPECT_FALSE(mine.SingleUserConnect());
    EXPECT_EQ(mine.GetDBFileConnectionsCount(), kSessions);
    theirs.SingleUserDisconnect();
    EXPECT_EQ(mine.GetDBFileConnectionsCount(), 0);
}

// ===== two processes =====

// The helper program, with its standard input and output joined to this process by pipes.
class Helper : public ChildProcess {
public:
    explicit Helper(std::vector<std::string> args) : ChildProcess(WithProgram(std::move(args))) {}
    std::string Line() { return ReadLine(); }

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args) {
        args.insert(args.begin(), brimlow::testing::HelperProgram("PAGESTORE"));
        return args;
    }
};

TEST(ABSTwoProcesses, MultiUserSlotsAndSingleUserReadOnly) {
    TempDir dir;
    const String file = dir.File("shared.abs");
    CreateTestDatabase(file);
    const std::string path = FileSystemName(file);
    {
        Helper a({"connect", path, "multi"});
        EXPECT_EQ(a.Line(), "slot 0");
        Helper b({"connect", path, "multi"}); // started once the first is connected
        EXPECT_EQ(b.Line(), "slot 1");
        EXPECT_EQ(a.Line(), "readonly 0");
        EXPECT_EQ(b.Line(), "readonly 0");
        Helper c({"connect", path, "single"}); // cannot share the file with multi-user sessions
        EXPECT_EQ(c.Line(), "single 0");
        EXPECT_EQ(c.Line(), "readonly 1");
        EXPECT_EQ(a.Finish(), 0);
        EXPECT_EQ(b.Finish(), 0);
        EXPECT_EQ(c.Finish(), 0);
    }
    Helper first({"connect", path, "single"});
    EXPECT_EQ(first.Line(), "single 1");
    EXPECT_EQ(first.Line(), "readonly 0");
    EXPECT_EQ(first.Line(), "ready");
    Helper second({"connect", path, "single"});
    EXPECT_EQ(second.Line(), "single 0");
    EXPECT_EQ(second.Line(), "readonly 1"); // opened read-only, kept out of the connection
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_EQ(first.Finish(), 0);
}

TEST(ABSTwoProcesses, TableLockMatrix) {
    TempDir dir;
    const String file = dir.File("matrix.abs");
    CreateTestDatabase(file, 512, 8, 4);
    TABSDiskPageManager pm;
    OpenTestDatabase(pm, file, true);
    TABSTableLocksFile locks(pm);
    const int32_t table = locks.CreateFile(4);
    pm.ApplyChanges(kSystemSessionID);
    TABSDatabaseTableLockManager manager(4, pm);
    for (int held = 0; held < kLockTypeCount; ++held) {
        const LT type = LT(held);
        if (type == LT::ltU)
            ASSERT_TRUE(manager.LockRecord(0, locks, {7, 0}, 1, 0));
        else
            ASSERT_TRUE(manager.LockTable(0, type, locks, 1, 0));
        Helper other({"trylocks", FileSystemName(file), std::to_string(table), "1"});
        EXPECT_EQ(other.Line(), kMatrix[held]) << "held " << held;
        EXPECT_EQ(other.Finish(), 0);
        if (type == LT::ltU)
            ASSERT_TRUE(manager.UnlockRecord(0, locks, {7, 0}));
        else
            ASSERT_TRUE(manager.UnlockTable(0, type, locks));
    }
}

} // namespace locks_test
} // namespace brimlow
