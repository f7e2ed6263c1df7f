// The shared state of one database file in this process: one object per file, shared by every session
// connected to it. It creates new files, opens the file for the first session and closes it after the
// last, registers sessions in the file's active-sessions file (single-user: the process takes every
// slot; multi-user: one slot per session), keeps the table list, hands out object ids, commits and
// rolls back a session's page changes and serialises schema changes between processes through the
// file's tables lock.
//
// Every change reaches the file through the page manager's commit and FlushBuffers only.
// Thread safety: every operation but FlushBuffers, TruncateDatabase, GetDBFileConnectionsCount,
// LockTables, UnlockTables and the SuppressDBHeaderErrors accessors runs in the critical section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/ABSCryptoTypes.h"
#include "dbengine/storage/ABSDatabaseData.h"

namespace brimlow {

class TABSActiveSessionsFile;
class TABSDatabaseTableLockManager;
class TABSDiskPageManager;
class TABSSystemDirectory;
class TABSTableListFile;

// Where a table's internal files start, as the table list keeps them.
struct TABSTableListEntry {
    int32_t TableID = -1;
    int32_t MetadataFilePageNo = -1;
    int32_t MostUpdatedFilePageNo = -1;
    int32_t LocksFilePageNo = -1;
};

class TABSDiskDatabaseData : public TABSDatabaseData {
public:
    TABSDiskDatabaseData();
    // Closes the file when it is still open (uncommitted changes are dropped). Never throws.
    ~TABSDiskDatabaseData() override;

    // Settings, given before the first use.
    void SetPassword(const TABSPassword& password) { FPassword = password; }
    const TABSPassword& Password() const { return FPassword; }
    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(int32_t v) { FMaxSessionCount = v; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t v) { FPageSize = v; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t v) { FPageCountInExtent = v; }
    // Whether the open file is encrypted (false while closed).
    bool Encrypted() const;
    bool IsOpened() const { return FDiskPageManager != nullptr; }

    // Opens the file for the first session. A session whose MultiUser differs from the open file's
    // mode raises 20235. Multi-user: the session gets a free slot; single-user: SessionID 0, and a
    // database not opened read-only takes the file's single-user connection. An open that asked to
    // write and cannot raises 20235 when another process holds the file in the other mode, 20330 when
    // another program holds it otherwise (never a silent read-only open); one that asked to read takes
    // no connection and keeps no writer out.
    void ConnectSession(TABSStorageSession* session) override;
    // Frees the session's slot; after the last session its open transaction is rolled back and the
    // file is closed. The single-user writer that leaves after committing first cuts the unused pages
    // off the file's end.
    void DisconnectSession(TABSStorageSession* session) override;
    // The names in the file's table list (20129 while closed).
    void GetTablesList(std::vector<String>& list) override;
    // Creates a new file with its system directory, active-sessions file and empty table list, then
    // closes it again. Requires: the object is closed.
    void CreateDatabase() override;
    TABSTableData* CreateTableData(TABSStorageCursor* cursor) override;
    int32_t GetNewObjectId() override;
    // Multi-user: RW locks on the modified tables first (20233 and nothing applied when they cannot be
    // had), transaction locks cleared after.
    void Commit(int32_t sessionID, bool doFlushBuffers) override;
    void Rollback(int32_t sessionID) override;
    void FlushBuffers() override;
    // The file alone holds everything committed, on the device (see TABSDiskPageManager::Checkpoint).
    void Checkpoint();

    void TruncateDatabase();
    int32_t GetDBFileConnectionsCount();
    // The file's tables lock: 4500 tries 20 ms apart, then 20210; releasing fails with 20211. Shared:
    // for a reader of the table list, which other readers may hold at once (a change of the list
    // takes the lock alone).
    void LockTables(bool shared = false);
    void UnlockTables();
    bool GetSuppressDBHeaderErrors();
    void SetSuppressDBHeaderErrors(bool value);

    // The table list (each saved at once; a closed list raises 20129 / 20130 / 20131). Names are
    // stored in the system 8-bit code page.
    void AddTableToList(StringView tableName, const TABSTableListEntry& entry);
    TABSTableListEntry OpenTableInList(StringView tableName);
    void RemoveTableFromList(StringView tableName);
    void RenameTableInList(StringView tableName, StringView newTableName);

    // The open file's parts (nullptr while closed).
    TABSDiskPageManager* DiskPageManager() const { return FDiskPageManager.get(); }
    TABSDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }

private:
    void OpenFile(TABSStorageSession* session);
    [[noreturn]] void RaiseWriteRefused(bool multiUser);
    void CloseFile() noexcept;
    TABSTableListFile& TableList(int32_t errorCode);

    std::unique_ptr<TABSDiskPageManager> FDiskPageManager;
    std::unique_ptr<TABSSystemDirectory> FSystemDir;
    std::unique_ptr<TABSActiveSessionsFile> FActiveSessionsFile;
    std::unique_ptr<TABSTableListFile> FTableListFile;
    std::unique_ptr<TABSDatabaseTableLockManager> FTableLockManager;
    TABSPassword FPassword;
    int32_t FMaxSessionCount = 64;
    int32_t FPageSize = 4096;
    int32_t FPageCountInExtent = 16;
    bool FSingleUserConnected = false;
    bool FWriteAsked = false; // the file was opened for a database not set read-only
    // Set when this process changes the table list; the only writer reads the list again only then
    // (a change whose commit was cancelled leaves the loaded list ahead of the file).
    bool FTableListChanged = false;
};

} // namespace brimlow
