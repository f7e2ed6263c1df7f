#include "dbengine/storage/ABSDiskDatabaseData.h"

#include <algorithm>

#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSDiskTableData.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSLockFiles.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStorageSession.h"
#include "dbengine/storage/ABSSystemFiles.h"
#include "dbengine/storage/ABSTableLockManager.h"
#include "platform/core/CodePage.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
std::string TableNameInList(StringView name) { return StringToMultiByte(GetACP(), name); }
} // namespace

TABSDiskDatabaseData::TABSDiskDatabaseData() = default;

TABSDiskDatabaseData::~TABSDiskDatabaseData() {
    FreeAllTableData();
    CloseFile();
}

bool TABSDiskDatabaseData::Encrypted() const { return FDiskPageManager && FDiskPageManager->Encrypted(); }

void TABSDiskDatabaseData::CreateDatabase() {
    std::lock_guard guard(FCSect);
    TABSDiskPageManager pageManager;
    pageManager.CreateAndOpenDatabase(FDatabaseName, FPassword, FPageSize, FPageCountInExtent);
    CreateSystemFiles(pageManager, FMaxSessionCount);
    pageManager.CloseDatabase();
}

void TABSDiskDatabaseData::OpenFile(TABSStorageSession* session) {
    FMultiUser = session->MultiUser;
    FWriteAsked = !FReadOnly;
    ScopeGuard guardClose([this] { CloseFile(); });
    FDiskPageManager = std::make_unique<TABSDiskPageManager>();
    bool readOnly = FReadOnly, repairNeeded = false, multiUser = FMultiUser;
    FDiskPageManager->OpenDatabase(FDatabaseName, FPassword, readOnly, repairNeeded, session->Exclusive, multiUser);
    FReadOnly = readOnly;
    session->RepairNeeded = repairNeeded;
    FMultiUser = multiUser;
    FPassword.CryptoAlgorithm = FDiskPageManager->Password().CryptoAlgorithm;
    FPageSize = FDiskPageManager->PageSize();
    FPageCountInExtent = FDiskPageManager->DBHeader().PageCountInExtent;

    FSystemDir = std::make_unique<TABSSystemDirectory>(*FDiskPageManager);
    FSystemDir->LoadDirectory();
    // Every file names both system files, on pages of their own: a directory that names fewer, or a
    // free-space page or itself for one, is damaged.
    const int32_t sessionsStart = FSystemDir->GetFileFirstPageNo(TABSDBFileType::dbftActiveSessionsList);
    const int32_t tableListStart = FSystemDir->GetFileFirstPageNo(TABSDBFileType::dbftTablesList);
    for (const int32_t start : {sessionsStart, tableListStart})
        if (start < 0 || start == kSystemDirectoryPageNo || FDiskPageManager->FreeSpaceManager().IsSystemPage(start))
            RaiseABSError(20237, "Invalid database format");
    FActiveSessionsFile = std::make_unique<TABSActiveSessionsFile>(*FDiskPageManager);
    FActiveSessionsFile->OpenFile(sessionsStart);
    FMaxSessionCount = FActiveSessionsFile->MaxSessionCount();
    FTableListFile = std::make_unique<TABSTableListFile>(*FDiskPageManager);
    FTableListFile->OpenFile(tableListStart);
    FTableListFile->Load();
    FTableLockManager = std::make_unique<TABSDatabaseTableLockManager>(FMaxSessionCount, *FDiskPageManager);
    // Asked to write, given only reading: another open holds the file.
    if (FWriteAsked && FDiskPageManager->SharingRefusedWrite()) RaiseWriteRefused(session->MultiUser);
    SetPageManager(FDiskPageManager.get());
    guardClose.Dismiss();
}

// Who keeps this process from writing: a single-user holder (for a multi-user opener the modes differ),
// multi-user sessions (which a single-user opener cannot join), or some other open of the file.
void TABSDiskDatabaseData::RaiseWriteRefused(bool multiUser) {
    const bool singleUserHeld = FDiskPageManager->SingleUserMarkHeld();
    const bool sessionsHeld = !singleUserHeld && FActiveSessionsFile->GetDBFileConnectionsCount() > 0;
    if ((multiUser && singleUserHeld) || (!multiUser && sessionsHeld))
        RaiseABSError(20235, "Cannot open database in multi-user and signle-user mode at the same time");
    TABSDiskPageManager::RaiseHeldByAnotherProgram(FDatabaseName);
}

namespace {
// Tables keep their managers between cursors only while this process stays the file's only writer
// with the same page manager.
void DropKeptManagers(const std::vector<std::unique_ptr<TABSTableData>>& tables) noexcept {
    for (const auto& t : tables)
        if (auto* disk = dynamic_cast<TABSDiskTableData*>(t.get())) disk->DropKeptManagers();
}
} // namespace

void TABSDiskDatabaseData::CloseFile() noexcept {
    DropKeptManagers(FTableDataList);
    SetPageManager(nullptr);
    FTableLockManager.reset();
    FTableListFile.reset();
    FActiveSessionsFile.reset();
    FSystemDir.reset();
    FSingleUserConnected = false;
    if (FDiskPageManager) {
        try {
            FDiskPageManager->CloseDatabase();
        } catch (...) {
            // Closing gives up the file whatever happens; the page manager's destructor tries again.
        }
        FDiskPageManager.reset();
    }
}

void TABSDiskDatabaseData::ConnectSession(TABSStorageSession* session) {
    std::lock_guard guard(FCSect);
    const bool opening = !FDiskPageManager;
    if (opening) OpenFile(session);
    // A file opened for a session that is then refused is closed again.
    ScopeGuard closeRefused([&] {
        if (opening && FSessionList.empty()) CloseFile();
    });
    if (session->MultiUser != FMultiUser)
        RaiseABSError(20235, "Cannot open database in multi-user and signle-user mode at the same time");
    if (FMultiUser) {
        try {
            session->SessionID = FActiveSessionsFile->MultiUserConnect();
        } catch (const EABSException& e) {
            // No free slot because a single-user process holds them all.
            if (e.NativeError() == 20094 && FDiskPageManager->SingleUserMarkHeld()) RaiseWriteRefused(true);
            throw;
        }
    } else {
        session->SessionID = 0;
        // A reader takes no connection: it keeps nobody from writing. A writer gets the file to
        // itself or an error that says who holds it.
        if (!FSingleUserConnected && !FReadOnly) {
            if (!FActiveSessionsFile->SingleUserConnect()) RaiseWriteRefused(false);
            if (!FDiskPageManager->LockSingleUserMark()) {
                FActiveSessionsFile->SingleUserDisconnect();
                RaiseWriteRefused(false);
            }
            DropKeptManagers(FTableDataList);
            FTableListChanged = true; // read once more as the only writer
            FSingleUserConnected = true;
            FDiskPageManager->SetSoleWriter(true);
        }
    }
    FSessionList.push_back(session);
    closeRefused.Dismiss();
}

void TABSDiskDatabaseData::DisconnectSession(TABSStorageSession* session) {
    std::lock_guard guard(FCSect);
    auto it = std::find(FSessionList.begin(), FSessionList.end(), session);
    if (it == FSessionList.end()) return;
    if (FActiveSessionsFile) {
        if (FMultiUser) {
            FActiveSessionsFile->MultiUserDisconnect(session->SessionID);
        } else if (FSessionList.size() == 1 && FSingleUserConnected) {
            // The file's only writer leaves after writing to it: the unused pages at its end (the
            // reserve the file grows by, pages freed last) go back to the file system. A file it did
            // not change stays as it is, byte for byte (one that needs repair among them). A failure
            // leaves the file as it was, only longer, so closing goes on.
            if (!session->InTransaction && FDiskPageManager->CommittedChanges()) {
                try {
                    FDiskPageManager->TruncateDatabase();
                } catch (...) {
                }
            }
            DropKeptManagers(FTableDataList);
            FDiskPageManager->SetSoleWriter(false);
            FDiskPageManager->UnlockSingleUserMark();
            FActiveSessionsFile->SingleUserDisconnect();
            FSingleUserConnected = false;
        }
    }
    FSessionList.erase(it);
    if (!FSessionList.empty()) return;
    if (session->InTransaction && FDiskPageManager) {
        Rollback(session->SessionID);
        session->InTransaction = false;
    }
    CloseFile();
}

TABSTableListFile& TABSDiskDatabaseData::TableList(int32_t errorCode) {
    if (!FTableListFile) RaiseABSError(errorCode, "Pointer is nil");
    return *FTableListFile;
}

void TABSDiskDatabaseData::GetTablesList(std::vector<String>& list) {
    std::lock_guard guard(FCSect);
    std::vector<std::string> names;
    TableList(20129).GetTablesList(names);
    for (const std::string& n : names) list.push_back(MultiByteToString(GetACP(), n));
}

TABSTableData* TABSDiskDatabaseData::CreateTableData(TABSStorageCursor* cursor) {
    std::lock_guard guard(FCSect);
    if (!FDiskPageManager) RaiseABSError(20129, "Pointer is nil");
    auto table = std::make_unique<TABSDiskTableData>(this);
    if (cursor) table->SetTableName(cursor->TableName);
    return AddTableData(std::move(table));
}

int32_t TABSDiskDatabaseData::GetNewObjectId() {
    std::lock_guard guard(FCSect);
    if (!FDiskPageManager) RaiseABSError(20129, "Pointer is nil");
    return FDiskPageManager->GetNextObjectID();
}

void TABSDiskDatabaseData::Commit(int32_t sessionID, bool doFlushBuffers) {
    std::lock_guard guard(FCSect);
    if (!FDiskPageManager) return;
    if (FMultiUser && !FTableLockManager->AddRWLocksBeforeCommit(sessionID))
        RaiseABSError(20233, "Cannot commit changes. Locks of modified tables failed");
    FDiskPageManager->ApplyChanges(sessionID, doFlushBuffers);
    if (FMultiUser) FTableLockManager->ClearTransactionLocks(sessionID);
}

void TABSDiskDatabaseData::Rollback(int32_t sessionID) {
    std::lock_guard guard(FCSect);
    if (FMultiUser && FTableLockManager) FTableLockManager->ClearTransactionLocks(sessionID);
    TABSDatabaseData::Rollback(sessionID);
}

void TABSDiskDatabaseData::FlushBuffers() {
    if (FDiskPageManager) FDiskPageManager->FlushBuffers();
}

void TABSDiskDatabaseData::Checkpoint() {
    std::lock_guard guard(FCSect);
    if (FDiskPageManager) FDiskPageManager->Checkpoint();
}

void TABSDiskDatabaseData::TruncateDatabase() {
    if (FDiskPageManager) FDiskPageManager->TruncateDatabase();
}

int32_t TABSDiskDatabaseData::GetDBFileConnectionsCount() {
    return FActiveSessionsFile ? FActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

void TABSDiskDatabaseData::LockTables(bool shared) {
    if (!FDiskPageManager || !ABSTryLock(kLockTryCount, kLockDelayMs, [this, shared] {
            return shared ? FDiskPageManager->LockTablesShared() : FDiskPageManager->LockTables();
        }))
        RaiseABSError(20210, "Database tables are locked");
    // The table list is read next: as other processes left it.
    try {
        FDiskPageManager->FollowOtherCommits();
    } catch (...) {
        FDiskPageManager->UnlockTables();
        throw;
    }
}

void TABSDiskDatabaseData::UnlockTables() {
    if (!FDiskPageManager || !FDiskPageManager->UnlockTables()) RaiseABSError(20211, "Cannot unlock database tables");
}

bool TABSDiskDatabaseData::GetSuppressDBHeaderErrors() {
    return FDiskPageManager && FDiskPageManager->FreeSpaceManager().SuppressDBHeaderErrors();
}

void TABSDiskDatabaseData::SetSuppressDBHeaderErrors(bool value) {
    if (FDiskPageManager) FDiskPageManager->FreeSpaceManager().SetSuppressDBHeaderErrors(value);
}

void TABSDiskDatabaseData::AddTableToList(StringView tableName, const TABSTableListEntry& entry) {
    std::lock_guard guard(FCSect);
    TABSTableListFile& list = TableList(20129);
    FTableListChanged = true;
    list.AddTable(entry.TableID, TableNameInList(tableName), entry.MetadataFilePageNo, entry.MostUpdatedFilePageNo,
                  entry.LocksFilePageNo);
    list.Save();
}

TABSTableListEntry TABSDiskDatabaseData::OpenTableInList(StringView tableName) {
    std::lock_guard guard(FCSect);
    TABSTableListFile& list = TableList(20129);
    // Another process may change the list at any time, this process's own cancelled change too.
    if (FTableListChanged || !FDiskPageManager || !FDiskPageManager->SoleWriter()) {
        list.Load();
        FTableListChanged = false;
    }
    TABSTableListEntry e;
    list.OpenTable(TableNameInList(tableName), e.TableID, e.MetadataFilePageNo, e.MostUpdatedFilePageNo,
                   e.LocksFilePageNo);
    return e;
}

void TABSDiskDatabaseData::RemoveTableFromList(StringView tableName) {
    std::lock_guard guard(FCSect);
    TABSTableListFile& list = TableList(20130);
    FTableListChanged = true;
    list.RemoveTable(TableNameInList(tableName));
    list.Save();
}

void TABSDiskDatabaseData::RenameTableInList(StringView tableName, StringView newTableName) {
    std::lock_guard guard(FCSect);
    TABSTableListFile& list = TableList(20131);
    FTableListChanged = true;
    list.RenameTable(TableNameInList(tableName), TableNameInList(newTableName));
    list.Save();
}

} // namespace brimlow
