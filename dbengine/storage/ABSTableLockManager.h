// Table and record locks of the sessions of one process. Each session's locks are counted in a list;
// the first lock of a type on a table takes the lock byte in the table's locks file (the "physical"
// lock), further ones and ones covered by a stronger lock only count. The order of taking is always:
// the manager's critical section, then a locks file's mutex, then the lock bytes. Waits sleep through
// the injectable clock and leave the critical section while sleeping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/storage/ABSLockFiles.h"

namespace brimlow {

class TABSDiskPageManager;

struct TABSTableLockEntry {
    TABSLockType LockType = TABSLockType::ltIS;
    int32_t LocksFilePageNo = -1; // the table: first page of its locks file
    int32_t Count = 0;
    bool HasPhysicalLock = false;
    bool IsXIRWAfterSIRWAllowed = false;
};

// One session's locks in this process.
class TABSTableLockList {
public:
    void AddLock(TABSLockType lockType, int32_t locksFilePageNo, bool hasPhysicalLock, bool isXIRWAfterSIRWAllowed);
    // Counts one lock down; the entry goes at 0 or with ignoreCount, and hasPhysicalLock answers its
    // flag then (else false). Raises 20202 when there is no such lock.
    void RemoveLock(TABSLockType lockType, int32_t locksFilePageNo, bool& hasPhysicalLock, bool ignoreCount);
    bool LockExists(TABSLockType lockType, int32_t locksFilePageNo) const;
    bool LockExists(TABSLockType lockType, int32_t locksFilePageNo, bool isXIRWAfterSIRWAllowed) const;
    // Another entry of the table (of another type) at least as strong as lockType.
    bool StrongerLockExists(TABSLockType lockType, int32_t locksFilePageNo) const;
    void SetPhysicalLock(int32_t itemNo) { FLockList[itemNo].HasPhysicalLock = true; }
    bool IsWeakerNonPhysicalLock(int32_t itemNo, TABSLockType lockType) const;
    // Raises 20201 "Some table locks still exist" while entries remain.
    void CheckEmpty() const;
    const std::vector<TABSTableLockEntry>& Items() const { return FLockList; }

private:
    int32_t IndexOf(TABSLockType lockType, int32_t locksFilePageNo) const;
    std::vector<TABSTableLockEntry> FLockList;
};

class TABSDatabaseTableLockManager {
public:
    // Requires: pageManager outlives the manager.
    TABSDatabaseTableLockManager(int32_t maxSessionCount, TABSDiskPageManager& pageManager);

    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    // How many times one try of a lock yields the processor and asks again for the locks file's
    // mutex while another session holds it, before the try fails.
    static constexpr int32_t kMutexYields = 4;
    // How long one take of the mutex sleeps while another process holds it (it is held for a few
    // lock calls, or through an X lock) before the try counts as failed.
    static constexpr uint32_t kMutexWaitMs = 2;
    const TABSTableLockList& SessionLocks(int32_t sessionID) const;

    // Takes a table lock for the session, trying tryCount times delayMs (plus a random part) apart.
    // noThreadLock: the caller holds the critical section already. True at once on an exclusive file.
    bool LockTable(int32_t sessionID, TABSLockType lockType, TABSTableLocksFile& tableLocksFile, int32_t tryCount,
                   int32_t delayMs, bool noThreadLock = false, bool allowXIRWAfterSIRW = false);
    // One try of ltRW (as LockTable with allowXIRWAfterSIRW) and, once it is granted, one of ltXIRW,
    // both set within one hold of the locks file's mutex. hasXIRW answers whether ltXIRW was taken.
    // A retry first asks without the mutex whether ltRW is still refused, and then leaves the mutex
    // to the sessions that use it: waiters do not queue on it while the table is held.
    bool LockTableForChange(int32_t sessionID, TABSTableLocksFile& tableLocksFile, bool& hasXIRW, bool retry = false);
    bool UnlockTable(int32_t sessionID, TABSLockType lockType, TABSTableLocksFile& tableLocksFile,
                     bool ignoreIfNoLock = false, bool ignoreCount = false);
    // One record lock per session and table; the whole wait is limited to tryCount * delayMs ms.
    bool LockRecord(int32_t sessionID, TABSTableLocksFile& tableLocksFile, const TABSPageItemID& recordID,
                    int32_t tryCount, int32_t delayMs);
    bool UnlockRecord(int32_t sessionID, TABSTableLocksFile& tableLocksFile, const TABSPageItemID& recordID);
    // At commit: RW locks on the tables the session holds XIRW on. Raises 20234 when a taken RW lock
    // cannot be released again after a failure.
    bool AddRWLocksBeforeCommit(int32_t sessionID);
    // At commit and rollback: record locks become SIRW table locks, XIRW and RW locks are released.
    bool ClearTransactionLocks(int32_t sessionID);

private:
    TABSTableLockList& List(int32_t sessionID);
    bool Pause(bool holdsSection, int32_t delayMs, bool randomised, const std::function<bool()>& ready = {});
    bool LockTableLocked(int32_t sessionID, TABSLockType lockType, TABSTableLocksFile& file, int32_t tryCount,
                         int32_t delayMs, bool noThreadLock, bool allowXIRWAfterSIRW);
    bool UnlockTableLocked(int32_t sessionID, TABSLockType lockType, TABSTableLocksFile& file, bool ignoreIfNoLock,
                           bool ignoreCount);
    bool TakeFileMutex(TABSTableLocksFile& file);
    // One take of the locks file's mutex: asleep up to kMutexWaitMs while another process holds it,
    // asked again after a yield while another session of this process does (at most kMutexYields
    // times).
    // mayWait false: the yields only (the asks between a wait's short pauses).
    bool LockFileMutex(TABSTableLocksFile& file, bool mayWait);

    std::vector<TABSTableLockList> FSessionLockList;
    int32_t FMaxSessionCount;
    std::recursive_mutex FCSect;
    TABSDiskPageManager& LPageManager;
};

} // namespace brimlow
