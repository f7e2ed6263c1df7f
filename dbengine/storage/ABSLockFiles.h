// The lock targets that processes sharing a database file coordinate through: the active sessions file
// (one byte per session slot, locked while the slot's session is connected) and one table locks file
// per table (a lock byte per lock type and session, a record-lock byte per session and the record each
// session has locked; layout in ABSDiskLayout.h). Both are direct-access internal files; byte 0 of each
// file's first page is the file's mutex.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSInternalFiles.h"

namespace brimlow {

class TABSDiskPageManager;

// Table lock types; a session's lock list also uses ltU for a record lock, and ltX is held through the
// locks file's mutex, not a byte. The ordinals 0..5 address bytes of the table locks file.
enum class TABSLockType : uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };
static_assert(static_cast<uint8_t>(TABSLockType::ltRW) == 4 && static_cast<uint8_t>(TABSLockType::ltX) == 6);
inline constexpr int kLockTypeCount = 7;

// Whether `requested` may be granted while another session holds `held`.
bool LockTypesCompatible(TABSLockType held, TABSLockType requested);
// a is at least as strong as b: every type compatible with a is compatible with b.
bool LockAtLeastAsStrong(TABSLockType a, TABSLockType b);

// Waiting for a lock file's mutex failed: "Database is locked".
inline constexpr int32_t kSessionsFileLockedError = 20091;

class TABSActiveSessionsFile {
public:
    // Requires: pageManager outlives the object.
    explicit TABSActiveSessionsFile(TABSDiskPageManager& pageManager);

    int32_t StartPageNo() const;
    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    // Creates the file with one slot byte per connection and answers its first page.
    int32_t CreateFile(int32_t maxSessionCount);
    void OpenFile(int32_t startPageNo);
    void CloseFile();

    // Multi-user: locks the first free slot and answers it (20094 when none is free); single-user: 0.
    // Both connects raise the damaged-file error 20237 when the file holds no slot at all.
    int32_t MultiUserConnect();
    void MultiUserDisconnect(int32_t sessionID); // 20095
    // Takes every slot when none is taken by anyone; false otherwise.
    bool SingleUserConnect();
    void SingleUserDisconnect();
    // Slots connected now, in every process.
    int32_t GetDBFileConnectionsCount();

private:
    TABSInternalDBDirectAccessFile& Handle() const;
    void LockMutex();
    void UnlockMutex(int32_t errorCode);
    void CheckHasSlots() const;

    TABSDiskPageManager& LPageManager;
    std::unique_ptr<TABSInternalDBDirectAccessFile> FHandle;
    int32_t FMaxSessionCount = 0;
};

class TABSTableLocksFile {
public:
    // Requires: pageManager outlives the object.
    explicit TABSTableLocksFile(TABSDiskPageManager& pageManager);

    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    int32_t StartPageNo() const; // raises 10483 without a file
    // Creates the file for maxSessionCount sessions (left open) and answers its first page.
    int32_t CreateFile(int32_t maxSessionCount);
    void DeleteFile();
    void OpenFile(int32_t startPageNo);
    void CloseFile();
    bool LockFile();
    // As LockFile, asleep at most waitMs while another process holds the mutex; false at once when
    // this process holds it (another session) or cannot wait so.
    bool LockFileWaiting(uint32_t waitMs);
    bool UnlockFile();

    // Locks the byte of the lock type for the session; ltX answers false. Raises 20200 for a session
    // beyond the file's slots.
    bool LockTable(int32_t sessionID, TABSLockType lockType);
    bool UnlockTable(int32_t sessionID, TABSLockType lockType);
    bool IsTableLockedByAnyOtherSession(int32_t sessionID, TABSLockType lockType);
    bool IsTableLockAllowed(int32_t sessionID, TABSLockType lockType, bool allowXIRWAfterSIRW);
    // The same for lockType once `granted` is known to be allowed under the same hold of the mutex:
    // only the types that stand against lockType and not against `granted` are looked at.
    bool IsTableLockAllowedAfter(int32_t sessionID, TABSLockType lockType, TABSLockType granted);
    // Locks the session's record-lock byte and records the record in its slot.
    bool LockRecord(int32_t sessionID, const TABSPageItemID& recordID);
    bool UnlockRecord(int32_t sessionID, const TABSPageItemID& recordID);
    bool IsRecordLockedByAnyOtherSession(int32_t sessionID, const TABSPageItemID& recordID);

private:
    TABSInternalDBDirectAccessFile& Handle(int32_t errorCode) const;
    void CheckSession(int32_t sessionID) const;

    TABSDiskPageManager& LPageManager;
    std::unique_ptr<TABSInternalDBDirectAccessFile> FHandle;
    int32_t FMaxSessionCount = 0;
};

} // namespace brimlow
