/*
 * Keeps, per session and table, the lock counts and the recorded table state that decide whether
 * cached pages count as current. The lock and unlock methods drive the counts,
 * SetIsMostUpdatedLoaded records a state that lasts until the last lock goes, and a stack of work
 * tables selects the table GetWorkTableState answers for. Looking up a session or table adds its
 * entry when missing, so even the query methods can grow the vectors. No mutex is taken here, so
 * calls from several threads need a lock outside.
 */
#include "dbengine/storage/ABSTablePagesCache.h"

#include <algorithm>

namespace brimlow {

TABSDTPCSessionInfo* TABSDiskTablePagesCacheManager::Session(int32_t sessionID) {
    // Widened to 64 bits before adding, so the largest identifier cannot overflow. Session -2 gets
    // index 0, session 5 index 7.
    const int64_t i = int64_t(sessionID) + 2;
    if (i < 0) return nullptr;
    // Growing may move every entry: a pointer from an earlier Session or Table call must not be
    // used after a lookup that can add one.
    if (i >= int64_t(FSessionInfo.size())) FSessionInfo.resize(i + 1);
    return &FSessionInfo[i];
}

TABSDTPCTableInfo* TABSDiskTablePagesCacheManager::Table(int32_t sessionID, int32_t tableID) {
    TABSDTPCSessionInfo* s = Session(sessionID);
    return s == nullptr ? nullptr : &Table(*s, tableID);
}

TABSDTPCTableInfo& TABSDiskTablePagesCacheManager::Table(TABSDTPCSessionInfo& session, int32_t tableID) {
    for (auto& t : session.FTableInfo)
        if (t.TableID == tableID) return t;
    session.FTableInfo.push_back({});
    session.FTableInfo.back().TableID = tableID;
    return session.FTableInfo.back();
}

void TABSDiskTablePagesCacheManager::ResetWhenUnlocked(TABSDTPCTableInfo& t) {
    if (t.TableSLockCount == 0 && t.TableRWLockCount == 0) {
        t.IsMostUpdatedLoaded = false;
        t.TableState = -1;
    }
}

void TABSDiskTablePagesCacheManager::TableIsSLocked(int32_t sessionID, int32_t tableID) {
    if (TABSDTPCTableInfo* t = Table(sessionID, tableID)) {
        // Done before counting: a state recorded while no lock was held is dropped at the first
        // lock, while a nested lock keeps it.
        ResetWhenUnlocked(*t);
        ++t->TableSLockCount;
    }
}

void TABSDiskTablePagesCacheManager::TableIsSUnlocked(int32_t sessionID, int32_t tableID) {
    if (TABSDTPCTableInfo* t = Table(sessionID, tableID)) {
        // An unlock without a matching lock leaves the count at 0 instead of -1, which would
        // swallow the next lock.
        t->TableSLockCount = std::max(t->TableSLockCount - 1, 0);
        ResetWhenUnlocked(*t);
    }
}

void TABSDiskTablePagesCacheManager::TableIsRWLocked(int32_t sessionID, int32_t tableID) {
    if (TABSDTPCTableInfo* t = Table(sessionID, tableID)) {
        ResetWhenUnlocked(*t);
        ++t->TableRWLockCount;
    }
}

void TABSDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t sessionID, int32_t tableID) {
    if (TABSDTPCTableInfo* t = Table(sessionID, tableID)) {
        t->TableRWLockCount = std::max(t->TableRWLockCount - 1, 0);
        ResetWhenUnlocked(*t);
    }
}

bool TABSDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID) {
    const TABSDTPCTableInfo* t = Table(sessionID, tableID);
    return t != nullptr && t->IsMostUpdatedLoaded;
}

void TABSDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID, int32_t tableState) {
    TABSDTPCTableInfo* t = Table(sessionID, tableID);
    // After state 7 is recorded, a call with 9 changes nothing until both lock counts have been
    // back to 0.
    if (t == nullptr || t->IsMostUpdatedLoaded) return;
    t->IsMostUpdatedLoaded = true;
    t->TableState = tableState;
}

bool TABSDiskTablePagesCacheManager::TableLocked(int32_t sessionID, int32_t tableID) {
    const TABSDTPCTableInfo* t = Table(sessionID, tableID);
    return t != nullptr && (t->TableSLockCount > 0 || t->TableRWLockCount > 0);
}

bool TABSDiskTablePagesCacheManager::ReadsLockedTableState(int32_t sessionID) {
    const TABSDTPCSessionInfo* s = Session(sessionID);
    return s != nullptr && !s->FWorkTableIDs.empty() && s->FWorkTableIDs.back() == kLockedTableState;
}

void TABSDiskTablePagesCacheManager::BeginWorkWithTable(int32_t sessionID, int32_t tableID) {
    if (TABSDTPCSessionInfo* s = Session(sessionID)) s->FWorkTableIDs.push_back(tableID);
}

void TABSDiskTablePagesCacheManager::EndWorkWithTable(int32_t sessionID, int32_t tableID) {
    TABSDTPCSessionInfo* s = Session(sessionID);
    if (s == nullptr) return;
    const auto it = std::find(s->FWorkTableIDs.rbegin(), s->FWorkTableIDs.rend(), tableID);
    // Removes the latest entry for the table, even when it is not on top. A reverse iterator's
    // base lies one element further, hence the std::next: from 4, 7, 4 the last 4 goes.
    if (it != s->FWorkTableIDs.rend()) s->FWorkTableIDs.erase(std::next(it).base());
}

bool TABSDiskTablePagesCacheManager::GetWorkTableState(int32_t sessionID, int32_t& workTableState) {
    int32_t tableID = 0;
    return GetWorkTableState(sessionID, workTableState, tableID);
}

bool TABSDiskTablePagesCacheManager::GetWorkTableState(int32_t sessionID, int32_t& workTableState,
                                                       int32_t& workTableID) {
    TABSDTPCSessionInfo* s = Session(sessionID);
    if (s == nullptr || s->FWorkTableIDs.empty()) return false;
    // Asked for every page a walk reads: the session's entry is looked up once, the table's in it.
    const TABSDTPCTableInfo* t = &Table(*s, s->FWorkTableIDs.back());
    // Both outputs are set even when the result is false for want of a lock or a loaded state;
    // with an empty stack they stay untouched.
    workTableState = t->TableState;
    workTableID = t->TableID;
    return (t->TableSLockCount > 0 || t->TableRWLockCount > 0) && t->IsMostUpdatedLoaded;
}

} // namespace brimlow
