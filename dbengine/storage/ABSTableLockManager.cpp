/*
 * Keeps table and record locks between sessions in two places: a counted list for each session in
 * memory, and lock bytes in the locks file. A request looks in its own session's list first, where
 * a lock covered by a stronger one is merely counted. Otherwise it takes the file's mutex, checks
 * the other sessions' locks, writes its byte and adds a physical list entry. Unlocking counts down
 * in the list and goes to the file when a physical entry leaves it. FCSect guards the lists
 * between threads, while the file's mutex makes check and write one step between sessions.
 */
#include "dbengine/storage/ABSTableLockManager.h"

#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Clock.h"
#include "platform/core/Random.h"

namespace brimlow {

// ===== one session's lock list =====

int32_t TABSTableLockList::IndexOf(TABSLockType lockType, int32_t locksFilePageNo) const {
    for (size_t i = 0; i < FLockList.size(); ++i)
        if (FLockList[i].LockType == lockType && FLockList[i].LocksFilePageNo == locksFilePageNo)
            return static_cast<int32_t>(i);
    return -1;
}

// One entry stands for a lock type and table, however often it is taken. For a repeat only Count
// grows and both flags keep their first values: added as physical and then again as not physical,
// the entry has Count 2 and is still physical, so the last RemoveLock reports the byte to free.
void TABSTableLockList::AddLock(TABSLockType lockType, int32_t locksFilePageNo, bool hasPhysicalLock,
                                bool isXIRWAfterSIRWAllowed) {
    const int32_t i = IndexOf(lockType, locksFilePageNo);
    if (i >= 0) {
        ++FLockList[i].Count;
        return;
    }
    FLockList.push_back({lockType, locksFilePageNo, 1, hasPhysicalLock, isXIRWAfterSIRWAllowed});
}

// hasPhysicalLock comes back true only when the entry leaves the list and owned a physical lock.
// With Count 2 the first call leaves Count 1 and answers false, and the second erases the entry;
// ignoreCount erases it at any count. A lock that is not in the list raises 20202.
void TABSTableLockList::RemoveLock(TABSLockType lockType, int32_t locksFilePageNo, bool& hasPhysicalLock,
                                   bool ignoreCount) {
    const int32_t i = IndexOf(lockType, locksFilePageNo);
    if (i < 0) RaiseABSError(20202, "Cannot remove table lock. Lock not found");
    hasPhysicalLock = false;
    if (--FLockList[i].Count <= 0 || ignoreCount) {
        hasPhysicalLock = FLockList[i].HasPhysicalLock;
        FLockList.erase(FLockList.begin() + i);
    }
}

bool TABSTableLockList::LockExists(TABSLockType lockType, int32_t locksFilePageNo) const {
    return IndexOf(lockType, locksFilePageNo) >= 0;
}

// The flag must match exactly: an entry taken with the other value of isXIRWAfterSIRWAllowed
// counts as absent here.
bool TABSTableLockList::LockExists(TABSLockType lockType, int32_t locksFilePageNo, bool isXIRWAfterSIRWAllowed) const {
    const int32_t i = IndexOf(lockType, locksFilePageNo);
    return i >= 0 && FLockList[i].IsXIRWAfterSIRWAllowed == isXIRWAfterSIRWAllowed;
}

// An entry of the same type does not count as stronger, so callers test LockExists separately.
bool TABSTableLockList::StrongerLockExists(TABSLockType lockType, int32_t locksFilePageNo) const {
    for (const auto& e : FLockList)
        if (e.LocksFilePageNo == locksFilePageNo && e.LockType != lockType && LockAtLeastAsStrong(e.LockType, lockType))
            return true;
    return false;
}

bool TABSTableLockList::IsWeakerNonPhysicalLock(int32_t itemNo, TABSLockType lockType) const {
    const TABSTableLockEntry& e = FLockList[itemNo];
    return LockAtLeastAsStrong(lockType, e.LockType) && !e.HasPhysicalLock;
}

void TABSTableLockList::CheckEmpty() const {
    if (!FLockList.empty()) RaiseABSError(20201, "Some table locks still exist");
}

// ===== lock manager =====

TABSDatabaseTableLockManager::TABSDatabaseTableLockManager(int32_t maxSessionCount, TABSDiskPageManager& pageManager)
    : FSessionLockList(std::max(maxSessionCount, 0)), FMaxSessionCount(std::max(maxSessionCount, 0)),
      LPageManager(pageManager) {}

TABSTableLockList& TABSDatabaseTableLockManager::List(int32_t sessionID) {
    // Session ids index the list directly, so the valid range is 0 to FMaxSessionCount - 1; the
    // system session -2 raises 20200 here.
    if (sessionID < 0 || sessionID >= FMaxSessionCount) {
        RaiseABSError(20200,
                      "Cannot set table lock. Try to repair database or to increase number of allowed connections");
    }
    return FSessionLockList[sessionID];
}

const TABSTableLockList& TABSDatabaseTableLockManager::SessionLocks(int32_t sessionID) const {
    return const_cast<TABSDatabaseTableLockManager*>(this)->List(sessionID);
}

// The locks file's mutex is held only for the few lock calls of one try (or through an X lock): a
// try that finds it taken by another process sleeps until it is let go (at most kMutexWaitMs), and
// asks again after yielding the processor, a bounded number of times, so that a mutex held for
// microseconds by another session does not count as a conflict (a caller that tries once would
// fail, one that waits would sleep a whole pause).
bool TABSDatabaseTableLockManager::LockFileMutex(TABSTableLocksFile& file, bool mayWait) {
    if (mayWait ? file.LockFileWaiting(kMutexWaitMs) : file.LockFile()) return true;
    for (int32_t i = 0; i < kMutexYields; ++i) {
        // A sleep of 0 gives up the rest of the time slice without a timed pause.
        Clock().SleepMicros(0);
        if (file.LockFile()) return true;
    }
    return false;
}

// Waits outside the critical section when this call holds it; `ready` (asked between the short
// pauses of the wait, see ABSPauseUntil) runs inside it. When ready answers true the wait ends there
// with the section held, so that no other thread of the process comes between the try that
// succeeded and its use.
bool TABSDatabaseTableLockManager::Pause(bool holdsSection, int32_t delayMs, bool randomised,
                                         const std::function<bool()>& ready) {
    uint32_t ms = static_cast<uint32_t>(std::max(delayMs, 0));
    // A delay of 100 becomes 50 plus a random part bounded by 50, so that sessions refused
    // together do not all ask again at the same moment.
    if (randomised) ms = static_cast<uint32_t>(delayMs / 2 + Random(std::max(delayMs / 2, 0)));
    if (!holdsSection) return ABSPauseUntil(ms, ready);
    // The mutex is recursive and this gives back one level only: other threads can enter during
    // the wait only if this thread had entered once.
    FCSect.unlock();
    bool held = false;
    try {
        std::function<bool()> tryInSection;
        if (ready)
            tryInSection = [&] {
                FCSect.lock();
                // Set before ready runs: if ready throws, the handler below sees that the section
                // is held and does not lock it a second time.
                held = true;
                if (ready()) return true;
                held = false;
                FCSect.unlock();
                return false;
            };
        const bool done = ABSPauseUntil(ms, tryInSection);
        // Whether the wait succeeded or ran out, the section is held again on return, which the
        // caller's lock_guard relies on when it unlocks.
        if (!held) FCSect.lock();
        return done;
    } catch (...) {
        if (!held) FCSect.lock();
        throw;
    }
}

bool TABSDatabaseTableLockManager::LockTable(int32_t sessionID, TABSLockType lockType, TABSTableLocksFile& file,
                                             int32_t tryCount, int32_t delayMs, bool noThreadLock,
                                             bool allowXIRWAfterSIRW) {
    // In exclusive mode nothing is recorded. UnlockTable answers true in the same mode, so the
    // missing entry does not raise 20202.
    if (LPageManager.Exclusive()) return true;
    // With noThreadLock the section is not entered here, and the pauses do not let it go either; a
    // caller that holds it keeps it through the whole wait.
    if (noThreadLock) return LockTableLocked(sessionID, lockType, file, tryCount, delayMs, false, allowXIRWAfterSIRW);
    std::lock_guard<std::recursive_mutex> guard(FCSect);
    return LockTableLocked(sessionID, lockType, file, tryCount, delayMs, true, allowXIRWAfterSIRW);
}

bool TABSDatabaseTableLockManager::LockTableLocked(int32_t sessionID, TABSLockType lockType, TABSTableLocksFile& file,
                                                   int32_t tryCount, int32_t delayMs, bool holdsSection,
                                                   bool allowXIRWAfterSIRW) {
    TABSTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    if (list.LockExists(lockType, table)) {
        // ltSIRW is not counted twice: a second request by the session that already has it is
        // refused.
        if (lockType == TABSLockType::ltSIRW) return false;
        list.AddLock(lockType, table, false, allowXIRWAfterSIRW);
        return true;
    }
    // The stronger lock already keeps the others out, so this entry is marked as not physical and
    // no byte is written. If the stronger one is not ltX, UnlockTableLocked gives this entry its
    // own byte before that one goes.
    if (list.StrongerLockExists(lockType, table)) {
        list.AddLock(lockType, table, false, allowXIRWAfterSIRW);
        return true;
    }
    // Reached only when the file is needed: with tryCount 0, locks covered by the session's own
    // list still succeed and others fail at once.
    if (tryCount < 1) return false;
    // One try: the file's mutex, kept when the lock may be set.
    const auto allowed = [&](bool mayWait) {
        const bool mutex = LockFileMutex(file, mayWait);
        // True is returned with the file's mutex still held, so that no other session can set a
        // lock between this check and the write of the byte; the code after the tries lets it go.
        if (mutex && file.IsTableLockAllowed(sessionID, lockType, allowXIRWAfterSIRW)) return true;
        if (mutex) file.UnlockFile();
        return false;
    };
    // The tries within a wait leave the mutex alone while another session's lock still stands in the
    // way (locks are only taken under the mutex, so what is seen without it errs towards refusing),
    // and the asks between the short pauses of a wait do not sleep on it.
    const auto allowedAgain = [&](bool mayWait) {
        return file.IsTableLockAllowed(sessionID, lockType, allowXIRWAfterSIRW) && allowed(mayWait);
    };
    const auto ask = [&] { return allowedAgain(false); };
    bool granted = false;
    for (int32_t i = 0; i < tryCount && !granted; ++i) {
        granted = i == 0 ? allowed(true) : allowedAgain(true);
        // A true answer from Pause means that ask succeeded and the mutex is held, so the loop
        // ends without another try. With tryCount 3 there are at most three tries and two pauses,
        // none after the last.
        if (!granted && i + 1 < tryCount) granted = Pause(holdsSection, delayMs, true, ask);
    }
    if (!granted) return false;
    // ltX has no byte of its own: the mutex won above stays held and is the lock, until
    // UnlockTableLocked calls UnlockFile.
    if (lockType != TABSLockType::ltX && !file.LockTable(sessionID, lockType)) {
        file.UnlockFile();
        RaiseABSError(20203, "Cannot set table lock");
    }
    list.AddLock(lockType, table, true, allowXIRWAfterSIRW);
    if (lockType != TABSLockType::ltX) file.UnlockFile();
    return true;
}

// Takes ltRW and, if possible, ltXIRW under one hold of the mutex. The result tells about ltRW
// alone; a refused ltXIRW only leaves hasXIRW false and ltRW stays held. There are no pauses here:
// a caller that wants to wait calls again with retry, which first looks without the mutex and does
// not sleep on it.
bool TABSDatabaseTableLockManager::LockTableForChange(int32_t sessionID, TABSTableLocksFile& file, bool& hasXIRW,
                                                      bool retry) {
    hasXIRW = false;
    if (LPageManager.Exclusive()) return hasXIRW = true;
    std::lock_guard<std::recursive_mutex> guard(FCSect);
    TABSTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    const auto counted = [&](TABSLockType t) { return list.LockExists(t, table) || list.StrongerLockExists(t, table); };
    // A lock this session holds already only counts: the two are taken one by one then.
    if (counted(TABSLockType::ltRW) || counted(TABSLockType::ltXIRW)) {
        // One try and no delay, so neither call pauses. The answer for ltXIRW goes to hasXIRW and
        // does not undo ltRW.
        if (!LockTableLocked(sessionID, TABSLockType::ltRW, file, 1, 0, true, true)) return false;
        hasXIRW = LockTableLocked(sessionID, TABSLockType::ltXIRW, file, 1, 0, true, false);
        return true;
    }
    if (retry && !file.IsTableLockAllowed(sessionID, TABSLockType::ltRW, true)) return false;
    if (!LockFileMutex(file, !retry)) return false;
    // Asked under the mutex even when the look above allowed it, since another session may have
    // taken a lock in between.
    if (!file.IsTableLockAllowed(sessionID, TABSLockType::ltRW, true)) {
        file.UnlockFile();
        return false;
    }
    if (!file.LockTable(sessionID, TABSLockType::ltRW)) {
        file.UnlockFile();
        RaiseABSError(20203, "Cannot set table lock");
    }
    // Entered before ltXIRW is tried, so the list already matches the byte just written whatever
    // comes of the second lock.
    list.AddLock(TABSLockType::ltRW, table, true, true);
    // What stands against ltXIRW and not against ltRW: no other session's lock changes while the
    // mutex is held.
    hasXIRW = file.IsTableLockAllowedAfter(sessionID, TABSLockType::ltXIRW, TABSLockType::ltRW) &&
              file.LockTable(sessionID, TABSLockType::ltXIRW);
    if (hasXIRW) list.AddLock(TABSLockType::ltXIRW, table, true, false);
    file.UnlockFile();
    return true;
}

// Requires the critical section, which the pauses let go and take again. Other threads may change
// the lists meanwhile, so positions found in a list before this call must be looked up again after
// it. True leaves the mutex held for the caller to release.
bool TABSDatabaseTableLockManager::TakeFileMutex(TABSTableLocksFile& file) {
    const auto lock = [&] { return LockFileMutex(file, false); };
    for (int32_t i = 0; i < kLockTryCount; ++i) {
        if (LockFileMutex(file, true)) return true;
        if (i + 1 < kLockTryCount && Pause(true, kLockDelayMs, false, lock)) return true;
    }
    return false;
}

bool TABSDatabaseTableLockManager::UnlockTable(int32_t sessionID, TABSLockType lockType, TABSTableLocksFile& file,
                                               bool ignoreIfNoLock, bool ignoreCount) {
    if (LPageManager.Exclusive()) return true;
    std::lock_guard<std::recursive_mutex> guard(FCSect);
    return UnlockTableLocked(sessionID, lockType, file, ignoreIfNoLock, ignoreCount);
}

bool TABSDatabaseTableLockManager::UnlockTableLocked(int32_t sessionID, TABSLockType lockType,
                                                     TABSTableLocksFile& file, bool ignoreIfNoLock, bool ignoreCount) {
    TABSTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    if (!list.LockExists(lockType, table) && ignoreIfNoLock) return true;
    // Saved now because RemoveLock may erase the entry, and AddLock needs the flag if the lock has
    // to be put back.
    bool allowed = false;
    for (const auto& e : list.Items())
        if (e.LockType == lockType && e.LocksFilePageNo == table) allowed = e.IsXIRWAfterSIRWAllowed;
    bool hadPhysical = false;
    list.RemoveLock(lockType, table, hadPhysical, ignoreCount);
    // The file is left alone while the count is above zero, and also when the entry only counted
    // on a stronger lock and never had a byte.
    if (!hadPhysical || list.LockExists(lockType, table)) return true;

    bool ok = false;
    if (lockType == TABSLockType::ltX) {
        for (int32_t i = 0; i < kLockTryCount && !ok; ++i) {
            ok = file.UnlockFile();
            if (!ok && i + 1 < kLockTryCount) Pause(true, kLockDelayMs, false);
        }
    } else {
        bool handsOver = false;
        for (int32_t i = 0; i < int32_t(list.Items().size()); ++i) {
            const TABSTableLockEntry& e = list.Items()[i];
            // ltX is left out because it has no byte that could be written for it.
            if (e.LocksFilePageNo == table && list.IsWeakerNonPhysicalLock(i, lockType) && e.LockType != TABSLockType::ltX)
                handsOver = true;
        }
        if (!handsOver) {
            // Only this byte goes. The file's mutex orders a check of the bytes with the lock taken
            // after it; a byte let go meanwhile only makes a check stricter than it needs to be, so
            // letting it go needs no mutex.
            if (!file.UnlockTable(sessionID, lockType)) {
                // The byte is still in the file, so the entry returns to the list before the error
                // is raised; otherwise the session could no longer release it.
                list.AddLock(lockType, table, hadPhysical, allowed);
                RaiseABSError(20204, "Cannot unlock table");
            }
            return true;
        }
        // One hold of the file's mutex: weaker locks that only counted on this one take their own
        // bytes, then this one's byte goes, so no other session sees the table between the two.
        ok = TakeFileMutex(file);
        if (ok) {
            // The list is searched afresh, as TakeFileMutex may have let the section go since the
            // first search.
            for (int32_t i = 0; i < int32_t(list.Items().size()); ++i) {
                const TABSTableLockEntry& e = list.Items()[i];
                if (e.LocksFilePageNo == table && list.IsWeakerNonPhysicalLock(i, lockType) &&
                    e.LockType != TABSLockType::ltX && file.LockTable(sessionID, e.LockType))
                    list.SetPhysicalLock(i);
            }
            const bool unlocked = file.UnlockTable(sessionID, lockType);
            file.UnlockFile();
            if (!unlocked) RaiseABSError(20204, "Cannot unlock table");
        }
    }
    // The mutex could not be taken, or for ltX not released, so the lock still stands: the entry
    // goes back with a count of 1 and the caller may try again.
    if (!ok) list.AddLock(lockType, table, hadPhysical, allowed);
    return ok;
}

bool TABSDatabaseTableLockManager::LockRecord(int32_t sessionID, TABSTableLocksFile& file,
                                              const TABSPageItemID& recordID, int32_t tryCount, int32_t delayMs) {
    std::lock_guard<std::recursive_mutex> guard(FCSect);
    TABSTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    // A session has at most one record lock on a table at a time; a second request is refused,
    // even for the same record.
    if (list.LockExists(TABSLockType::ltU, table)) return false;
    // These table locks cover the record already, so the record lock is only counted. An ltXIRW
    // taken with allowXIRWAfterSIRW does not qualify.
    if (list.LockExists(TABSLockType::ltX, table) || list.LockExists(TABSLockType::ltXIRW, table, false)) {
        list.AddLock(TABSLockType::ltU, table, false, false);
        return true;
    }
    if (tryCount < 1) return false;
    // Waiting for the mutex takes time beyond the pauses, so the tries are bounded by the clock
    // too: 10 tries of 100 ms end after about 1000 ms. Widening before the multiplication keeps
    // large values from overflowing 32 bits.
    const uint64_t deadline = Clock().TickCountMs() + uint64_t(tryCount) * uint64_t(std::max(delayMs, 0));
    // One try: the file's mutex, kept when no other session holds the record.
    const auto recordFree = [&](bool mayWait) {
        if (!LockFileMutex(file, mayWait)) return false;
        if (!file.IsRecordLockedByAnyOtherSession(sessionID, recordID)) return true;
        file.UnlockFile();
        return false;
    };
    bool granted = false;
    for (int32_t i = 0; i < tryCount && !granted; ++i) {
        granted = recordFree(true);
        if (granted || i + 1 >= tryCount || Clock().TickCountMs() >= deadline) break;
        granted = Pause(true, delayMs, false, [&] { return recordFree(false); });
    }
    if (!granted) return false;
    if (!file.LockRecord(sessionID, recordID)) {
        file.UnlockFile();
        RaiseABSError(20205, "Cannot lock record");
    }
    // The list notes only the table, not the record, so UnlockRecord must be given the same
    // recordID again.
    list.AddLock(TABSLockType::ltU, table, true, false);
    file.UnlockFile();
    return true;
}

bool TABSDatabaseTableLockManager::UnlockRecord(int32_t sessionID, TABSTableLocksFile& file,
                                                const TABSPageItemID& recordID) {
    std::lock_guard<std::recursive_mutex> guard(FCSect);
    TABSTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    if (!list.LockExists(TABSLockType::ltU, table)) return false;
    bool physical = false;
    list.RemoveLock(TABSLockType::ltU, table, physical, false);
    if (!physical) return true;
    // Unlike the plain release of a table lock's byte, a record is unlocked under the file's
    // mutex. If that cannot be had, the entry is put back and false is returned.
    if (TakeFileMutex(file)) {
        const bool unlocked = file.UnlockRecord(sessionID, recordID);
        file.UnlockFile();
        if (!unlocked) RaiseABSError(20206, "Cannot unlock record");
        return true;
    }
    list.AddLock(TABSLockType::ltU, table, true, false);
    return false;
}

// Gives ltRW to each table on which the session has ltXIRW but neither ltRW nor a stronger lock.
// If one table cannot be had, the call fails and the session's ltRW locks are given back.
bool TABSDatabaseTableLockManager::AddRWLocksBeforeCommit(int32_t sessionID) {
    std::lock_guard<std::recursive_mutex> guard(FCSect);
    TABSTableLockList& list = List(sessionID);
    // The tables are collected first because LockTable appends to the same list, which may move
    // its entries and invalidate the loop's iterators.
    std::vector<int32_t> tables;
    for (const auto& e : list.Items()) {
        if (e.LockType == TABSLockType::ltXIRW && !list.LockExists(TABSLockType::ltRW, e.LocksFilePageNo) &&
            !list.StrongerLockExists(TABSLockType::ltRW, e.LocksFilePageNo))
            tables.push_back(e.LocksFilePageNo);
    }
    bool all = true;
    for (const int32_t table : tables) {
        TABSTableLocksFile file(LPageManager);
        file.OpenFile(table);
        if (!LockTable(sessionID, TABSLockType::ltRW, file, 900, 100, true, true)) {
            all = false;
            break;
        }
    }
    if (all) return true;
    std::vector<int32_t> rwTables;
    for (const auto& e : list.Items())
        if (e.LockType == TABSLockType::ltRW) rwTables.push_back(e.LocksFilePageNo);
    // Each ltRW entry of the session loses one count, including those it had before this call; an
    // entry that is still there afterwards raises 20234.
    for (const int32_t table : rwTables) {
        TABSTableLocksFile file(LPageManager);
        file.OpenFile(table);
        UnlockTable(sessionID, TABSLockType::ltRW, file, false, false);
        if (list.LockExists(TABSLockType::ltRW, table)) RaiseABSError(20234, "Some table locks still exist");
    }
    return false;
}

bool TABSDatabaseTableLockManager::ClearTransactionLocks(int32_t sessionID) {
    std::lock_guard<std::recursive_mutex> guard(FCSect);
    TABSTableLockList& list = List(sessionID);
    std::vector<int32_t> recordTables;
    for (const auto& e : list.Items())
        if (e.LockType == TABSLockType::ltU) recordTables.push_back(e.LocksFilePageNo);
    // Tables with a record lock get ltSIRW before anything is released, so a failure here returns
    // with the ltXIRW and ltRW locks untouched.
    for (const int32_t table : recordTables) {
        TABSTableLocksFile file(LPageManager);
        file.OpenFile(table);
        const bool holdsX = list.LockExists(TABSLockType::ltX, table);
        // LockTableLocked refuses a second ltSIRW, so a table that has one, and no ltX, is passed
        // over instead of failing the call.
        if (!holdsX && list.LockExists(TABSLockType::ltSIRW, table)) continue;
        if (!LockTable(sessionID, TABSLockType::ltSIRW, file, 900, 100, true, true)) return false;
    }
    for (const TABSLockType type : {TABSLockType::ltXIRW, TABSLockType::ltRW}) {
        std::vector<int32_t> tables;
        for (const auto& e : list.Items())
            if (e.LockType == type) tables.push_back(e.LocksFilePageNo);
        for (const int32_t table : tables) {
            TABSTableLocksFile file(LPageManager);
            file.OpenFile(table);
            // Each call takes off one count: a lock counted twice needs two, and only the second
            // can reach the file. A failed unlock ends the work, and the tables not yet reached
            // keep their locks.
            while (list.LockExists(type, table))
                if (!UnlockTable(sessionID, type, file, true, false)) return false;
        }
    }
    return true;
}

} // namespace brimlow
