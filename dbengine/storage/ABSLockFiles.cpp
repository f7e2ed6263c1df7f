/*
 * Lets processes that share a database file see each other through locks on single bytes of that
 * file. One class hands out connection slots, the other turns a lock type and a session number
 * into a byte position and asks which conflicting bytes other sessions hold. Except for the record
 * slots, it is the lock on a byte that carries meaning, not its value. Both classes need an open
 * internal file first, and all byte positions depend on FMaxSessionCount, which OpenFile derives
 * from the file's own size so that every process computes the same positions.
 */
#include "dbengine/storage/ABSLockFiles.h"

#include <algorithm>

#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {

// Row: the type held by another session; column: the type requested.
constexpr bool kCompatible[kLockTypeCount][kLockTypeCount] = {
    // IS  S  SIRW XIRW RW  U  X
    {1, 1, 1, 1, 1, 1, 0}, // ltIS
    {1, 1, 1, 1, 0, 1, 0}, // ltS
    {1, 1, 1, 0, 1, 1, 0}, // ltSIRW
    {1, 1, 0, 0, 0, 1, 0}, // ltXIRW
    {1, 0, 1, 0, 0, 1, 0}, // ltRW
    {1, 1, 1, 1, 1, 1, 0}, // ltU
    {0, 0, 0, 0, 0, 0, 0}, // ltX
};

int Ord(TABSLockType t) { return static_cast<int>(t); }

} // namespace

bool LockTypesCompatible(TABSLockType held, TABSLockType requested) {
    return kCompatible[Ord(held)][Ord(requested)];
}

// Compares two rows of the table. ltRW against ltS gives true, since ltRW admits IS, SIRW and U
// and ltS admits all of these. ltRW and ltXIRW give false both ways: ltRW admits SIRW, ltXIRW
// admits S, and neither admits the other's.
bool LockAtLeastAsStrong(TABSLockType a, TABSLockType b) {
    for (int t = 0; t < kLockTypeCount; ++t)
        if (kCompatible[Ord(a)][t] && !kCompatible[Ord(b)][t]) return false;
    return true;
}

// ===== active sessions =====

TABSActiveSessionsFile::TABSActiveSessionsFile(TABSDiskPageManager& pageManager) : LPageManager(pageManager) {}

TABSInternalDBDirectAccessFile& TABSActiveSessionsFile::Handle() const {
    if (!FHandle) RaiseABSError(20156, "Cannot perform this operation (%s) on closed internal file", "LockFile");
    return *FHandle;
}

int32_t TABSActiveSessionsFile::StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }

int32_t TABSActiveSessionsFile::CreateFile(int32_t maxSessionCount) {
    // The file object is local, so nothing stays open here: OpenFile must be called with the
    // returned page before a session can connect.
    TABSInternalDBDirectAccessFile file(LPageManager, ptActiveSessionList);
    file.CreateFile(std::max(maxSessionCount, 0));
    return file.StartPageNo();
}

void TABSActiveSessionsFile::OpenFile(int32_t startPageNo) {
    auto file = std::make_unique<TABSInternalDBDirectAccessFile>(LPageManager, ptActiveSessionList);
    file->OpenFile(startPageNo);
    // The stored size is cut to what the page chain holds, so no slot number can point outside the
    // file. The members change only after the new file has been opened and its size read.
    FMaxSessionCount = std::clamp(file->GetSize(), 0, file->FileSize());
    FHandle = std::move(file);
}

void TABSActiveSessionsFile::CloseFile() {
    FHandle.reset();
    FMaxSessionCount = 0;
}

void TABSActiveSessionsFile::LockMutex() {
    TABSInternalDBDirectAccessFile& file = Handle();
    // Another process holds the mutex only for a short scan, so a failed try is repeated up to
    // kLockTryCount times before the error.
    if (!ABSTryLock(kLockTryCount, kLockDelayMs, [&file] { return file.LockFile(); }))
        RaiseABSError(kSessionsFileLockedError, "Database is locked");
}

void TABSActiveSessionsFile::UnlockMutex(int32_t errorCode) {
    if (!Handle().UnlockFile()) RaiseABSError(errorCode, "Cannot unlock sessions file");
}

void TABSActiveSessionsFile::CheckHasSlots() const {
    // Every file is made with a slot for each connection it allows; a size of 0 is damage, not a file
    // that another program holds whole.
    if (FMaxSessionCount <= 0) RaiseABSError(20237, "Invalid database format");
}

int32_t TABSActiveSessionsFile::MultiUserConnect() {
    if (!LPageManager.MultiUser()) return 0;
    CheckHasSlots();
    LockMutex();
    int32_t slot = -1;
    try {
        // The first slot whose byte can be locked becomes the session number. With slots 0 and 1
        // taken, the answer is 2. The byte lock outlives the mutex and is what marks the slot as
        // connected.
        for (int32_t s = 0; s < FMaxSessionCount && slot < 0; ++s)
            if (FHandle->LockByte(s)) slot = s;
    } catch (...) {
        // UnlockFile is called directly because UnlockMutex could raise an error of its own and
        // hide the one being rethrown.
        FHandle->UnlockFile();
        throw;
    }
    UnlockMutex(20093);
    if (slot < 0) {
        RaiseABSError(20094, "Cannot connect session. Maximum connections quantity exceeded or database is open in "
                             "single-user mode");
    }
    return slot;
}

void TABSActiveSessionsFile::MultiUserDisconnect(int32_t sessionID) {
    if (!LPageManager.MultiUser()) return;
    LockMutex();
    // The result is kept until the mutex is released, so the error below is never raised while
    // other processes wait for it. The range tests come first so that a bad number does not reach
    // UnlockByte.
    const bool ok = sessionID >= 0 && sessionID < FMaxSessionCount && FHandle->UnlockByte(sessionID);
    UnlockMutex(20096);
    if (!ok) RaiseABSError(20095, "Cannot disconnect session");
}

bool TABSActiveSessionsFile::SingleUserConnect() {
    CheckHasSlots();
    LockMutex();
    bool connected = false;
    try {
        // The test and the lock run under one hold of the mutex, so no session can take a slot
        // between them.
        connected = !FHandle->IsRegionLocked(0, FMaxSessionCount) &&
                    FHandle->LockRegion(0, FMaxSessionCount);
    } catch (...) {
        FHandle->UnlockFile();
        throw;
    }
    UnlockMutex(20240);
    return connected;
}

void TABSActiveSessionsFile::SingleUserDisconnect() {
    LockMutex();
    if (FMaxSessionCount > 0) FHandle->UnlockRegion(0, FMaxSessionCount);
    UnlockMutex(20241);
}

int32_t TABSActiveSessionsFile::GetDBFileConnectionsCount() {
    LockMutex();
    int32_t count = 0;
    try {
        for (int32_t s = 0; s < FMaxSessionCount; ++s)
            if (FHandle->IsByteLocked(s)) ++count;
    } catch (...) {
        FHandle->UnlockFile();
        throw;
    }
    UnlockMutex(30484);
    return count;
}

// ===== table locks =====

TABSTableLocksFile::TABSTableLocksFile(TABSDiskPageManager& pageManager) : LPageManager(pageManager) {}

TABSInternalDBDirectAccessFile& TABSTableLocksFile::Handle(int32_t errorCode) const {
    if (!FHandle) RaiseABSError(errorCode, "Nil pointer occured");
    return *FHandle;
}

int32_t TABSTableLocksFile::StartPageNo() const { return Handle(10483).StartPageNo(); }

int32_t TABSTableLocksFile::CreateFile(int32_t maxSessionCount) {
    auto file = std::make_unique<TABSInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
    // With N sessions, the lock byte of a type lies at ordinal * N + session, the record-lock
    // bytes start at 5 * N and the record slots at 6 * N. For N = 10 and session 3, ltRW is byte
    // 43 and the record lock byte 53.
    file->CreateFile(std::max(maxSessionCount, 0) * kTableLocksBytesPerSession);
    FMaxSessionCount = std::max(maxSessionCount, 0);
    FHandle = std::move(file);
    return FHandle->StartPageNo();
}

void TABSTableLocksFile::DeleteFile() {
    Handle(10483).DeleteFile();
    CloseFile();
}

void TABSTableLocksFile::OpenFile(int32_t startPageNo) {
    auto file = std::make_unique<TABSInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
    file->OpenFile(startPageNo);
    // Undoes the multiplication in CreateFile; a changed count would move every byte position.
    FMaxSessionCount = std::clamp(file->GetSize(), 0, file->FileSize()) / kTableLocksBytesPerSession;
    FHandle = std::move(file);
}

void TABSTableLocksFile::CloseFile() {
    FHandle.reset();
    FMaxSessionCount = 0;
}

bool TABSTableLocksFile::LockFile() { return Handle(10483).LockFile(); }
bool TABSTableLocksFile::LockFileWaiting(uint32_t waitMs) { return Handle(10483).LockFileWaiting(waitMs, false); }
bool TABSTableLocksFile::UnlockFile() { return Handle(10483).UnlockFile(); }

// A session number past the end would land in the next type's block: with 10 slots, ltIS for
// session 12 would be byte 12, which is ltS of session 2.
void TABSTableLocksFile::CheckSession(int32_t sessionID) const {
    if (sessionID < 0 || sessionID >= FMaxSessionCount) {
        RaiseABSError(20200,
                      "Cannot set table lock. Try to repair database or to increase number of allowed connections");
    }
}

bool TABSTableLocksFile::LockTable(int32_t sessionID, TABSLockType lockType) {
    TABSInternalDBDirectAccessFile& file = Handle(10489);
    CheckSession(sessionID);
    // Ordinal 6 has no lock bytes; its position would fall into the record slots.
    if (lockType == TABSLockType::ltX) return false;
    return file.LockByte(Ord(lockType) * FMaxSessionCount + sessionID);
}

bool TABSTableLocksFile::UnlockTable(int32_t sessionID, TABSLockType lockType) {
    TABSInternalDBDirectAccessFile& file = Handle(10494);
    CheckSession(sessionID);
    if (lockType == TABSLockType::ltX) return false;
    return file.UnlockByte(Ord(lockType) * FMaxSessionCount + sessionID);
}

bool TABSTableLocksFile::IsTableLockedByAnyOtherSession(int32_t sessionID, TABSLockType lockType) {
    TABSInternalDBDirectAccessFile& file = Handle(10490);
    if (lockType == TABSLockType::ltX) return false;
    const int32_t first = Ord(lockType) * FMaxSessionCount;
    // A caller without a slot has no byte of its own to leave out, so the whole block is asked
    // about.
    if (FMaxSessionCount <= 0) return false;
    // The session's own byte aside, in one question where the answer allows.
    if (sessionID < 0 || sessionID >= FMaxSessionCount) return file.IsRegionLocked(first, FMaxSessionCount);
    return file.IsRegionLockedBesides(first, FMaxSessionCount, first + sessionID);
}

// Only types that conflict with the request are looked up. For ltRW these are S, XIRW and RW; ltX
// conflicts too but has no byte, so its lookup answers false. The session's own locks do not
// count. The caller must hold the file's mutex from this call until LockTable, or another session
// could lock in between.
bool TABSTableLocksFile::IsTableLockAllowed(int32_t sessionID, TABSLockType lockType, bool allowXIRWAfterSIRW) {
    for (int t = 0; t < kLockTypeCount; ++t) {
        const auto held = static_cast<TABSLockType>(t);
        if (LockTypesCompatible(held, lockType)) continue;
        if (allowXIRWAfterSIRW && lockType == TABSLockType::ltXIRW && held == TABSLockType::ltSIRW) continue;
        if (IsTableLockedByAnyOtherSession(sessionID, held)) return false;
    }
    return true;
}

bool TABSTableLocksFile::IsTableLockAllowedAfter(int32_t sessionID, TABSLockType lockType, TABSLockType granted) {
    for (int t = 0; t < kLockTypeCount; ++t) {
        const auto held = static_cast<TABSLockType>(t);
        // For ltXIRW after ltSIRW only SIRW and RW are looked up: a held XIRW conflicts with
        // ltSIRW as well and was already ruled out.
        if (LockTypesCompatible(held, lockType) || !LockTypesCompatible(held, granted)) continue;
        if (IsTableLockedByAnyOtherSession(sessionID, held)) return false;
    }
    return true;
}

bool TABSTableLocksFile::LockRecord(int32_t sessionID, const TABSPageItemID& recordID) {
    TABSInternalDBDirectAccessFile& file = Handle(10491);
    CheckSession(sessionID);
    // One byte and one slot per session means one locked record at a time. The slot is written
    // only after the byte is locked.
    if (!file.LockByte(5 * FMaxSessionCount + sessionID)) return false;
    uint8_t slot[kPageItemIDSize];
    StorePageItemID(slot, 0, recordID);
    file.WriteBuffer(slot, kPageItemIDSize, 6 * FMaxSessionCount + kPageItemIDSize * sessionID);
    return true;
}

bool TABSTableLocksFile::UnlockRecord(int32_t sessionID, const TABSPageItemID&) {
    TABSInternalDBDirectAccessFile& file = Handle(10492);
    CheckSession(sessionID);
    // The slot keeps its old record number, which does no harm because a slot is read only while
    // its byte is locked.
    return file.UnlockByte(5 * FMaxSessionCount + sessionID);
}

bool TABSTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t sessionID, const TABSPageItemID& recordID) {
    TABSInternalDBDirectAccessFile& file = Handle(10493);
    // ltU has ordinal 5, so this one question covers the whole record-lock block and spares the
    // loop when no other session has a record locked.
    if (!IsTableLockedByAnyOtherSession(sessionID, TABSLockType::ltU)) return false;
    for (int32_t s = 0; s < FMaxSessionCount; ++s) {
        if (s == sessionID || !file.IsByteLocked(5 * FMaxSessionCount + s)) continue;
        uint8_t slot[kPageItemIDSize];
        file.ReadBuffer(slot, kPageItemIDSize, 6 * FMaxSessionCount + kPageItemIDSize * s);
        if (LoadPageItemID(slot, 0) == recordID) return true;
    }
    return false;
}

} // namespace brimlow
