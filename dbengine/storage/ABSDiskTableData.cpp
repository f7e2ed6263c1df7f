#include "dbengine/storage/ABSDiskTableData.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSCursorBLOBStream.h"
#include "dbengine/storage/ABSDiskDatabaseData.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStorageSession.h"
#include "dbengine/storage/ABSStream.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTableLockManager.h"
#include "dbengine/storage/ABSTempEngine.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
bool InTransaction(const TABSStorageCursor* cursor) {
    return cursor && cursor->Session && cursor->Session->InTransaction;
}

// Holds the file's tables lock for a scope (schema changes between processes); shared for a scope
// that only reads the table list.
class TablesLock {
public:
    explicit TablesLock(TABSDiskDatabaseData& db, bool shared = false) : FDB(db) { FDB.LockTables(shared); }
    ~TablesLock() {
        try {
            FDB.UnlockTables();
        } catch (...) { // the lock byte goes with the file handle at the latest
        }
    }
    TablesLock(const TablesLock&) = delete;
    TablesLock& operator=(const TablesLock&) = delete;

private:
    TABSDiskDatabaseData& FDB;
};

// Keeps FollowOtherCommits from looking at the shared redo log again for a scope (see
// TABSDiskPageManager::HoldFollowedCommits).
class FollowedCommitsHold {
public:
    explicit FollowedCommitsHold(TABSDiskPageManager& pages) : FPages(pages) { FPages.HoldFollowedCommits(); }
    ~FollowedCommitsHold() { FPages.ReleaseFollowedCommits(); }
    FollowedCommitsHold(const FollowedCommitsHold&) = delete;
    FollowedCommitsHold& operator=(const FollowedCommitsHold&) = delete;

private:
    TABSDiskPageManager& FPages;
};

// Makes the cursor exclusive (and marks the table list as changing) for a scope.
class ExclusiveUse {
public:
    ExclusiveUse(TABSStorageCursor* cursor, bool& changingTableList, bool changesTableList)
        : FCursor(cursor), FChanging(changingTableList), FSavedChanging(changingTableList) {
        if (FCursor) {
            FSavedExclusive = FCursor->Exclusive;
            FCursor->Exclusive = true;
        }
        if (changesTableList) FChanging = true;
    }
    ~ExclusiveUse() {
        if (FCursor) FCursor->Exclusive = FSavedExclusive;
        FChanging = FSavedChanging;
    }
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;

private:
    TABSStorageCursor* FCursor;
    bool& FChanging;
    bool FSavedChanging;
    bool FSavedExclusive = false;
};
} // namespace

TABSDiskTableData::TABSDiskTableData(TABSDiskDatabaseData* databaseData) : TABSTableData(databaseData) {
    FPageManager = databaseData->PageManager();
}

TABSDiskTableData::~TABSDiskTableData() {
    DropKeptManagers();
    FreeManagers();
}

TABSDiskDatabaseData& TABSDiskTableData::DiskDatabase() const { return static_cast<TABSDiskDatabaseData&>(*FDatabaseData); }

TABSDiskPageManager& TABSDiskTableData::DiskPageManager() const { return static_cast<TABSDiskPageManager&>(*FPageManager); }

bool TABSDiskTableData::MultiUser() const { return FDatabaseData->MultiUser(); }

TABSDiskRecordManager* TABSDiskTableData::DiskRecordManager() const {
    return static_cast<TABSDiskRecordManager*>(FRecordManager.get());
}

void TABSDiskTableData::CreateFieldManager(const TABSFieldDefs& fieldDefs) {
    FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
    TABSTableData::CreateFieldManager(fieldDefs);
}

void TABSDiskTableData::CreateRecordManager() {
    FRecordManager.reset();
    auto rm = std::make_unique<TABSDiskRecordManager>(*FPageManager, *FFieldManager, FTableID);
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    rm->Init(defs.GetMemoryRecordBufferSize(), defs.GetDiskRecordBufferSize(), defs.Count());
    FRecordManager = std::move(rm);
}

void TABSDiskTableData::CreateIndexManager(const TABSIndexDefs& indexDefs) {
    FIndexManager.reset();
    // No clear key of an encrypted file's table reaches a temporary file.
    FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles || DiskDatabase().Encrypted());
    FIndexManager = std::make_unique<TABSBaseIndexManager>(*this, *FPageManager, *FTemporaryPageManager);
    TABSTableData::CreateIndexManager(indexDefs);
}

void TABSDiskTableData::CreateConstraintManager(const TABSConstraintDefs& constraintDefs) {
    for (int32_t i = 0; i < constraintDefs.Count(); ++i)
        if (constraintDefs.GetConstraintDef(i)->ConstraintType == TABSConstraintType::ctFK)
            RaiseABSError(30040, "Not implemented yet");
    TABSTableData::CreateConstraintManager(constraintDefs);
}

void TABSDiskTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
    if (FMostUpdatedUnsaved && FTableMostUpdatedFile && FRecordManager) {
        SaveMostUpdated(FMostUpdatedSession);
        FMostUpdatedUnsaved = false;
    }
    TABSTableData::ApplyChanges(sessionID, inTransaction);
    if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(sessionID);
}

void TABSDiskTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
    DropMostUpdatedMark();
    FMostUpdatedUnsaved = false;
    DropKeptManagers();
    TABSTableData::CancelChanges(sessionID, inTransaction);
    if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(sessionID);
}

void TABSDiskTableData::CreateManagers() {
    DropMostUpdatedMark();
    CreateRecordManager();
    FBlobManager = std::make_unique<TABSDiskBlobManager>(*FPageManager, *FFieldManager, *FRecordManager);
}

void TABSDiskTableData::FreeManagers() noexcept {
    DropMostUpdatedMark();
    FreeMetadataManagers();
    FTableMetadataFile.reset();
    FTableMostUpdatedFile.reset();
    FTableLocksFile.reset();
}

// --- managers kept between cursors ---

bool TABSDiskTableData::MayKeepManagers() const {
    const TABSDiskPageManager& pages = DiskPageManager();
    if (FIsRepairing) return false;
    if (MultiUser()) return true;
    if (pages.ReadOnly()) return false;
    return pages.SoleWriter() || pages.Exclusive();
}

namespace {
// Temporary indexes belong to the cursors that made them and go with the last one.
bool HasTemporaryIndexes(const TABSBaseIndexManager& indexes) {
    const TABSIndexDefs& defs = indexes.IndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
        if (defs.GetIndexDef(i)->Temporary) return true;
    return false;
}
} // namespace

void TABSDiskTableData::KeepManagers() {
    DropMostUpdatedMark();
    auto kept = std::make_unique<TKeptManagers>();
    kept->TableID = FTableID;
    kept->MetadataFilePageNo = FTableMetadataFile->StartPageNo();
    kept->MostUpdatedFilePageNo = FTableMostUpdatedFile->StartPageNo();
    kept->LocksFilePageNo = FLocksFilePageNo;
    kept->DisableTempFiles = FDisableTempFiles;
    kept->LocksFile = std::move(FTableLocksFile);
    kept->MetadataFile = std::move(FTableMetadataFile);
    kept->MostUpdatedFile = std::move(FTableMostUpdatedFile);
    kept->FieldManager = std::move(FFieldManager);
    kept->TemporaryPageManager = std::move(FTemporaryPageManager);
    kept->IndexManager = std::move(FIndexManager);
    kept->ConstraintManager = std::move(FConstraintManager);
    kept->RecordManager = std::move(FRecordManager);
    kept->BlobManager = std::move(FBlobManager);
    FKept = std::move(kept);
}

bool TABSDiskTableData::TakeKeptManagers(const TABSTableListEntry& entry) {
    DropMostUpdatedMark();
    std::unique_ptr<TKeptManagers> kept = std::move(FKept);
    if (!kept || !MayKeepManagers() || kept->TableID != entry.TableID ||
        kept->MetadataFilePageNo != entry.MetadataFilePageNo || kept->MostUpdatedFilePageNo != entry.MostUpdatedFilePageNo ||
        kept->LocksFilePageNo != entry.LocksFilePageNo || kept->DisableTempFiles != FDisableTempFiles)
        return false;
    FTableLocksFile = std::move(kept->LocksFile);
    FTableMetadataFile = std::move(kept->MetadataFile);
    FTableMostUpdatedFile = std::move(kept->MostUpdatedFile);
    FFieldManager = std::move(kept->FieldManager);
    FTemporaryPageManager = std::move(kept->TemporaryPageManager);
    FIndexManager = std::move(kept->IndexManager);
    FConstraintManager = std::move(kept->ConstraintManager);
    FRecordManager = std::move(kept->RecordManager);
    FBlobManager = std::move(kept->BlobManager);
    return true;
}

void TABSDiskTableData::DropKeptManagers() noexcept {
    DropMostUpdatedMark();
    std::unique_ptr<TKeptManagers> kept = std::move(FKept);
    if (!kept) return;
    // In the order FreeManagers frees them: users before what they use.
    kept->BlobManager.reset();
    kept->RecordManager.reset();
    kept->ConstraintManager.reset();
    kept->IndexManager.reset();
    kept->TemporaryPageManager.reset();
    kept->FieldManager.reset();
}

// --- stored state ---

void TABSDiskTableData::SaveMetadata(int32_t sessionID) {
    TMemoryStream stream;
    FFieldManager->SaveMetadata(stream);
    FIndexManager->SaveMetadata(stream);
    FConstraintManager->SaveMetadata(stream);
    DiskRecordManager()->SaveMetadata(stream);
    FBlobManager->SaveMetadata(stream);
    FTableMetadataFile->WriteFile(sessionID, stream.Memory(), static_cast<int32_t>(stream.Size()),
                                  TABSCompressionAlgorithm::acaZLIB, 1);
}

std::vector<uint8_t> TABSDiskTableData::ReadMetadataBytes(int32_t sessionID) {
    if (!FTableMetadataFile) RaiseABSError(20176, "Pointer is nil");
    int32_t stored = 0, size = 0;
    TABSCompressionAlgorithm algorithm{};
    bool changed = false;
    FTableMetadataFile->GetFileSize(sessionID, stored, size, algorithm, changed, true);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    FTableMetadataFile->ReadFileSized(sessionID, bytes.data(), static_cast<int32_t>(bytes.size()), stored, size,
                                      algorithm, true);
    return bytes;
}

void TABSDiskTableData::LoadMetadata(int32_t sessionID) {
    if (!FTableMetadataFile) RaiseABSError(20176, "Pointer is nil");
    DropMostUpdatedMark();
    // The stamp before the bytes: a change between the two reads leaves an older stamp, which only
    // makes the next check load the metadata once more.
    FMetadataStamp = FTableMetadataFile->ChangeStamp(sessionID);
    ++MetadataLoads;
    const std::vector<uint8_t> bytes = ReadMetadataBytes(sessionID);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
    FFieldManager->LoadMetadata(stream);
    if (FFieldManager->FieldDefs().Count() == 0) RaiseABSError(20164, "Invalid table header data");
    FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles || DiskDatabase().Encrypted());
    FIndexManager = std::make_unique<TABSBaseIndexManager>(*this, *FPageManager, *FTemporaryPageManager);
    FIndexManager->LoadMetadata(stream);
    FConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
    FConstraintManager->LoadMetadata(stream);
    CreateManagers();
    DiskRecordManager()->LoadMetadata(stream);
    FBlobManager->LoadMetadata(stream);
}

// Users before what they use.
void TABSDiskTableData::FreeMetadataManagers() noexcept {
    DropMostUpdatedMark();
    FBlobManager.reset();
    FRecordManager.reset();
    FConstraintManager.reset();
    FIndexManager.reset();
    FTemporaryPageManager.reset();
    FFieldManager.reset();
}

// Another process changes a table's metadata in place (an index added or dropped, a column renamed)
// only under its exclusive lock of the table, and creates or drops tables under the tables lock with
// an exclusive lock of the table too. The caller holds a table lock, which no exclusive lock of
// another process coexists with: the stamp read now stays until the caller's lock goes, and with it
// the managers made under it.
void TABSDiskTableData::ReloadChangedMetadata(int32_t sessionID) {
    if (!MultiUser() || !FTableMetadataFile || FTableMetadataFile->ChangeStamp(sessionID) == FMetadataStamp) return;
    FreeMetadataManagers();
    LoadMetadata(sessionID);
    LoadMostUpdated(sessionID);
}

void TABSDiskTableData::LoadMostUpdated(int32_t sessionID) {
    if (!FTableMostUpdatedFile || !FRecordManager) RaiseABSError(20176, "Pointer is nil");
    if (FMostUpdatedUnsaved) return;
    const TMostUpdatedMark mark = FMostUpdatedMark;
    DropMostUpdatedMark();
    if (mark.Valid && mark.SessionID == sessionID && mark.Stamp == DiskPageManager().ContentStamp() && !MultiUser())
        return;
    const int64_t limit = (static_cast<int64_t>(FFieldManager->FieldDefs().Count()) * 8 + 8) * 4;
    // Within one hold of a table lock no other process changes the state: once it is loaded, the
    // cached pages of the file are taken as they are.
    auto& cache = DiskPageManager().TablePagesCacheManager();
    const bool synchronize = !MultiUser() || !cache.GetIsMostUpdatedLoaded(sessionID, FTableID);
    // The state is read as the commits of other processes up to this table lock left it.
    if (MultiUser() && synchronize) DiskPageManager().FollowOtherCommits();
    // Every page of the state is read as that follow left it, and none follows the log again: under
    // this session's S or RW lock on the table no other session commits to it, so the follow holds
    // for every page of the state; without such a lock, looking at the log again between the reads
    // of the state's pages (its first page mostly: the state is a few hundred bytes) could only join
    // pages of two commits. The state's own pages are judged by no table's state: another table
    // worked with meanwhile says nothing of them, so each is checked against the followed content.
    std::optional<FollowedCommitsHold> followed;
    if (MultiUser() && synchronize) followed.emplace(DiskPageManager());
    const int32_t work = MultiUser() && cache.TableLocked(sessionID, FTableID)
                             ? TABSDiskTablePagesCacheManager::kLockedTableState
                             : TABSDiskTablePagesCacheManager::kNoWorkTable;
    cache.BeginWorkWithTable(sessionID, work);
    auto endWork = ScopeGuard([&] { cache.EndWorkWithTable(sessionID, work); });
    int32_t stored = 0, size = 0;
    TABSCompressionAlgorithm algorithm{};
    bool changed = false;
    FTableMostUpdatedFile->GetFileSize(sessionID, stored, size, algorithm, changed, synchronize);
    if (size < 0 || size > limit) RaiseABSError(20164, "Invalid table header data");
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    FTableMostUpdatedFile->ReadFileSized(sessionID, buffer.data(), size, stored, size, algorithm, synchronize || changed);
    int32_t offset = 0;
    FFieldManager->LoadMostUpdated(buffer, offset);
    DiskRecordManager()->LoadMostUpdated(buffer, offset);
    FLastUsedTableState = FRecordManager->TableState();
    // Pages found current under this state stay current while it holds (each change of the table,
    // here or in another process, moves it): they are not read again. Only a shared or read-write
    // lock's hold ends in a note that it is loaded no more: a load under any other lock (a
    // transaction's) or none leaves no note that the next load, after other commits, would trust.
    if (MultiUser() && cache.TableLocked(sessionID, FTableID))
        cache.SetIsMostUpdatedLoaded(sessionID, FTableID, FLastUsedTableState);
}

void TABSDiskTableData::SaveMostUpdated(int32_t sessionID) {
    std::vector<uint8_t> buffer(
        static_cast<size_t>(FFieldManager->MostUpdatedSize() + TABSDiskRecordManager::kMostUpdatedSize));
    int32_t offset = 0;
    FFieldManager->SaveMostUpdated(buffer, offset);
    DiskRecordManager()->SaveMostUpdated(buffer, offset);
    FTableMostUpdatedFile->WriteFile(sessionID, buffer.data(), offset);
    FLastUsedTableState = FRecordManager->TableState();
    if (!MultiUser()) FMostUpdatedMark = {true, sessionID, DiskPageManager().ContentStamp()};
}

void TABSDiskTableData::NoteMostUpdated(TABSStorageCursor* cursor) {
    if (cursor->FBatchUpdate && !MultiUser()) {
        FMostUpdatedUnsaved = true;
        FMostUpdatedSession = SessionOf(cursor);
        return;
    }
    SaveMostUpdated(SessionOf(cursor));
}

// --- schema ---

void TABSDiskTableData::CreateTable(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs,
                                    const TABSIndexDefs& indexDefs, const TABSConstraintDefs& constraintDefs) {
    TABSTableDataLock lock(this);
    DiskPageManager().RefuseWriteIfNotWritable();
    DropKeptManagers();
    if (fieldDefs.Count() == 0) RaiseABSError(20128, "Error creating table - no fields were specified");
    if (cursor) {
        FTableName = cursor->TableName;
        FDisableTempFiles = cursor->FDisableTempFiles;
    }
    FTableID = FDatabaseData->GetNewObjectId();
    TablesLock tables(DiskDatabase());
    auto cancel = ScopeGuard([this] {
        try {
            FPageManager->CancelChanges(kSystemSessionID);
        } catch (...) { // the failure that got here is the one to report
        }
        FreeManagers();
    });
    FTableLocksFile = std::make_unique<TABSTableLocksFile>(DiskPageManager());
    const int32_t locksPageNo = FTableLocksFile->CreateFile(DiskDatabase().MaxSessionCount());
    FTableMetadataFile = std::make_unique<TABSInternalDBTransactedAccessFile>(*FPageManager, ptTableMetaData);
    FTableMetadataFile->CreateFile(kSystemSessionID);
    FTableMostUpdatedFile = std::make_unique<TABSInternalDBTransactedAccessFile>(*FPageManager, ptTableMostUpdated);
    FTableMostUpdatedFile->CreateFile(kSystemSessionID);
    CreateFieldManager(fieldDefs);
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateManagers();
    SaveMostUpdated(kSystemSessionID);
    DiskRecordManager()->CreateRecordPageIndex();
    if (FFieldManager->BlobFieldsPresent()) FBlobManager->CreateBlobPageIndex();
    FIndexManager->CreateIndexesByIndexDefs(kSystemSessionID, nullptr); // empty trees
    SaveMetadata(kSystemSessionID);
    DiskDatabase().AddTableToList(FTableName, {FTableID, FTableMetadataFile->StartPageNo(),
                                               FTableMostUpdatedFile->StartPageNo(), locksPageNo});
    FPageManager->ApplyChanges(kSystemSessionID);
    cancel.Dismiss();
    FreeManagers(); // opened again by OpenTable
}

void TABSDiskTableData::OpenTableLocked(TABSStorageCursor* cursor) {
    if (!FCursorList.empty() && cursor->Exclusive && !FExclusive)
        RaiseABSError(20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
                      FTableName);
    if (FCursorList.empty()) {
        // The tables lock keeps another process from changing the table list while it is read; the
        // file's only writer has no such process. Opens only read the list and the table's stored
        // state, so they share the lock (a repairing open, which writes, takes it alone): another
        // process's open proceeds meanwhile, a change of the list waits for both.
        std::unique_ptr<TablesLock> tables;
        if (!FIsChangingTableList && !DiskPageManager().SoleWriter() &&
            !(DiskPageManager().Exclusive() && !DiskPageManager().ReadOnly()))
            tables = std::make_unique<TablesLock>(DiskDatabase(), !FIsRepairing);
        auto close = ScopeGuard([this] { FreeManagers(); });
        FDisableTempFiles = cursor->FDisableTempFiles;
        TABSTableListEntry e;
        {
            // Every change of the table list is committed under the tables lock, and taking the lock
            // followed the other processes' commits: none of them reaches the list's pages until the
            // lock goes, so the list is read without looking at the log again for each of its pages.
            std::optional<FollowedCommitsHold> followed;
            if (tables) followed.emplace(DiskPageManager());
            e = DiskDatabase().OpenTableInList(FTableName);
        }
        FTableID = e.TableID;
        FLocksFilePageNo = e.LocksFilePageNo;
        const int32_t sessionID = SessionOf(cursor);
        // The kept managers hold what LoadMetadata would read; the most-updated state is read below.
        const bool keptManagers = TakeKeptManagers(e);
        if (!keptManagers) {
            FTableLocksFile = std::make_unique<TABSTableLocksFile>(DiskPageManager());
            FTableLocksFile->OpenFile(e.LocksFilePageNo);
            FTableMetadataFile = std::make_unique<TABSInternalDBTransactedAccessFile>(*FPageManager, ptTableMetaData);
            FTableMetadataFile->OpenFile(e.MetadataFilePageNo);
            FTableMostUpdatedFile =
                std::make_unique<TABSInternalDBTransactedAccessFile>(*FPageManager, ptTableMostUpdated);
            FTableMostUpdatedFile->OpenFile(e.MostUpdatedFilePageNo);
            LoadMetadata(sessionID);
        }
        if (!FIsRepairing) {
            {
                // No table lock orders this load after other processes' commits: it reads the state
                // as the follow of the tables lock left it (looking at the log again would make it no
                // more current than any later moment). Every read and change of the table loads the
                // state again under the table's lock.
                std::optional<FollowedCommitsHold> followed;
                if (tables) followed.emplace(DiskPageManager());
                LoadMostUpdated(sessionID);
            }
            if (!keptManagers) CheckStoredTable(sessionID, e);
        } else {
            try {
                LoadMostUpdated(sessionID);
                DiskRecordManager()->ValidateRecordPageIndex(sessionID);
            } catch (const EABSException&) {
                if (DiskRecordManager()->DiskRecordBufferSize() >= FPageManager->PageDataSize())
                    RaiseABSError(10512, "Cannot repair page index for large table. Table name: \"%s\"", FTableName);
                DiskRecordManager()->RebuildRecordPageIndex(kSystemSessionID);
                SaveMetadata(kSystemSessionID);
                SaveMostUpdated(kSystemSessionID);
                FPageManager->ApplyChanges(kSystemSessionID);
            }
            // A page the index names that another table's owner field claims holds that table's
            // records: read with this table's definitions it gives rows never written. The repair
            // then reads the table from the pages its owner field proves are its own.
            const int32_t foreign = DiskRecordManager()->RecordPagesOwnedBy(sessionID, OtherTableIDs());
            if (foreign > 0)
                RaiseABSError(kDamagedFileError,
                              "The database file is damaged: %d of the record pages of table '%s' belong to another "
                              "table",
                              foreign, FTableName);
        }
        FExclusive = cursor->Exclusive;
        close.Dismiss();
    }
    FCursorList.push_back(cursor);
    const int32_t sessionID = SessionOf(cursor);
    const bool exclusive = cursor->Exclusive;
    if (!LockTable(sessionID, exclusive ? TABSLockType::ltX : TABSLockType::ltIS, 50, 100, true)) {
        TABSTableData::CloseTableLocked(cursor);
        if (FCursorList.empty()) FreeManagers();
        if (exclusive)
            RaiseABSError(20208, "Cannot access table '%s' in exclusive mode. Table is open by another user", FTableName);
        RaiseABSError(20209, "Cannot open table '%s'. Table is locked", FTableName);
    }
    cursor->FTableLockedByCursor = true;
    // The managers were made (or kept) before the lock: another process may have changed the
    // table's metadata until it was taken.
    if (FCursorList.size() == 1 && !FIsRepairing) {
        try {
            ReloadChangedMetadata(sessionID);
        } catch (...) {
            (void)UnlockTable(sessionID, exclusive ? TABSLockType::ltX : TABSLockType::ltIS, true);
            cursor->FTableLockedByCursor = false;
            TABSTableData::CloseTableLocked(cursor);
            if (FCursorList.empty()) FreeManagers();
            throw;
        }
    }
}

// A stored record count that differs from what the record page index holds is refused: a write would
// carry it on, and a count brought to zero hides every row still in the table. Checked once per table
// this object loads from the file (kept managers and later opens of the same table passed it; a table
// another process dropped and made again under the name is checked anew). In multi-user mode the
// check runs under a shared table lock, so that no writer changes the count and the index between
// their reads (which would report a sound table as damaged); a lock not had within about a second (a
// session of this process keeps the table in a transaction) leaves the check to a later open.
void TABSDiskTableData::CheckStoredTable(int32_t sessionID, const TABSTableListEntry& entry) {
    const TCheckedTable table{entry.TableID, entry.MetadataFilePageNo, entry.MostUpdatedFilePageNo};
    if (FCheckedTable == table) return;
    const bool shared = MultiUser();
    if (shared && !LockTable(sessionID, TABSLockType::ltS, 50, 20, true)) return;
    auto unlock = ScopeGuard([&] {
        if (!shared) return;
        try {
            (void)UnlockTable(sessionID, TABSLockType::ltS, false);
        } catch (...) { // the check's own failure is the one to report
        }
    });
    if (shared) LoadMostUpdated(sessionID);
    DiskRecordManager()->CheckRecordPageOwner(sessionID);
    DiskRecordManager()->ValidateRecordPageIndex(sessionID);
    FCheckedTable = table;
}

std::vector<int32_t> TABSDiskTableData::OtherTableIDs() {
    std::vector<String> names;
    std::vector<int32_t> ids;
    try {
        DiskDatabase().GetTablesList(names);
    } catch (const EABSException&) { // a list that does not read names no owner
        return ids;
    }
    for (const String& name : names) {
        try {
            const int32_t id = DiskDatabase().OpenTableInList(name).TableID;
            if (id >= 0 && id != FTableID) ids.push_back(id);
        } catch (const EABSException&) { // an entry that does not read names no owner
        }
    }
    return ids;
}

void TABSDiskTableData::CloseTableLocked(TABSStorageCursor* cursor) {
    const bool listed = std::find(FCursorList.begin(), FCursorList.end(), cursor) != FCursorList.end();
    if (listed && FTableLocksFile && cursor->FTableLockedByCursor) {
        (void)UnlockTable(SessionOf(cursor), cursor->Exclusive ? TABSLockType::ltX : TABSLockType::ltIS, true);
        cursor->FTableLockedByCursor = false;
    }
    TABSTableData::CloseTableLocked(cursor);
    if (!FCursorList.empty() || !listed) return;
    if (FMostUpdatedUnsaved && FRecordManager && FTableMostUpdatedFile) {
        // A batch left open by its last cursor: its changes stay pending for the session, and so
        // does the state that goes with them.
        SaveMostUpdated(FMostUpdatedSession);
        FMostUpdatedUnsaved = false;
    }
    const bool cachesHeld = FBlobManager && FBlobManager->CacheCount() != 0;
    DropKeptManagers();
    if (!cachesHeld && FRecordManager && FIndexManager && FTableMetadataFile && FTableMostUpdatedFile &&
        !HasTemporaryIndexes(*FIndexManager) && MayKeepManagers()) {
        try {
            KeepManagers();
        } catch (...) { // without memory for the record of them they are freed as usual
        }
    }
    FreeManagers();
    FExclusive = false;
    if (cachesHeld) RaiseABSError(20150, "Blob cache not released");
}

void TABSDiskTableData::DeleteTable(TABSStorageCursor* cursor, bool designMode) {
    DiskPageManager().RefuseWriteIfNotWritable();
    DropKeptManagers();
    TABSTableData::DeleteTable(cursor, designMode);
    {
        TABSTableDataLock lock(this);
        TablesLock tables(DiskDatabase());
        ExclusiveUse exclusive(cursor, FIsChangingTableList, true);
        auto cancel = ScopeGuard([this] {
            try {
                FPageManager->CancelChanges(kSystemSessionID);
            } catch (...) { // the failure that got here is the one to report
            }
        });
        OpenTable(cursor);
        {
            auto close = ScopeGuard([&] {
                try {
                    CloseTable(cursor);
                } catch (...) { // closing after a failure: the first failure is reported
                }
            });
            FIndexManager->DropAllIndexes(kSystemSessionID);
            FBlobManager->Delete(kSystemSessionID);
            DiskRecordManager()->Delete(kSystemSessionID);
            FTableMetadataFile->DeleteFile(kSystemSessionID);
            FTableMostUpdatedFile->DeleteFile(kSystemSessionID);
        }
        // The locks file's pages go with the schema session's changes.
        TABSTableLocksFile locks(DiskPageManager());
        locks.OpenFile(DiskDatabase().OpenTableInList(FTableName).LocksFilePageNo);
        locks.DeleteFile();
        DiskDatabase().RemoveTableFromList(FTableName);
        FPageManager->ApplyChanges(kSystemSessionID);
        cancel.Dismiss();
    }
    if (designMode && !FCursorList.empty()) return;
    FDatabaseData->FreeTableData(this); // destroys this object
}

void TABSDiskTableData::EmptyTable(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    DiskPageManager().RefuseWriteIfNotWritable();
    DropKeptManagers();
    ExclusiveUse exclusive(cursor, FIsChangingTableList, false);
    OpenTable(cursor);
    auto close = ScopeGuard([&] {
        try {
            CloseTable(cursor);
        } catch (...) { // closing after a failure: the first failure is reported
        }
    });
    const int32_t sessionID = SessionOf(cursor);
    Change(cursor, [&] {
        TABSTableData::EmptyTable(cursor);
        FBlobManager->Empty(sessionID);
        FRecordManager->Empty(sessionID);
        SaveMostUpdated(sessionID);
        return true;
    });
    ApplyChanges(sessionID, InTransaction(cursor));
}

void TABSDiskTableData::RenameTable(StringView newTableName, TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    DiskPageManager().RefuseWriteIfNotWritable();
    DropKeptManagers();
    TablesLock tables(DiskDatabase());
    {
        ExclusiveUse exclusive(cursor, FIsChangingTableList, true);
        OpenTable(cursor); // proves that no other cursor has the table
        CloseTable(cursor);
    }
    DiskDatabase().RenameTableInList(FTableName, newTableName);
    FPageManager->ApplyChanges(kSystemSessionID);
}

void TABSDiskTableData::RenameField(StringView fieldName, StringView newFieldName) {
    TABSTableDataLock lock(this);
    DiskPageManager().RefuseWriteIfNotWritable();
    DropKeptManagers();
    TABSTableData::RenameField(fieldName, newFieldName);
    SaveMetadata(kSystemSessionID);
    FPageManager->ApplyChanges(kSystemSessionID);
}

void TABSDiskTableData::AddIndex(TABSIndexDef& indexDef, TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!indexDef.Temporary) DiskPageManager().RefuseWriteIfNotWritable();
    DropKeptManagers();
    const int32_t sessionID = SessionOf(cursor);
    const bool inTransaction = InTransaction(cursor);
    try {
        TABSTableData::AddIndex(indexDef, cursor);
        SaveMetadata(sessionID);
    } catch (...) {
        CancelChanges(sessionID, inTransaction);
        throw;
    }
    ApplyChanges(sessionID, inTransaction);
}

void TABSDiskTableData::DeleteIndex(int32_t indexID, TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    DropKeptManagers();
    const auto* def = static_cast<const TABSIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(indexID));
    const bool temporary = def && def->Temporary;
    if (!temporary) DiskPageManager().RefuseWriteIfNotWritable();
    const int32_t sessionID = SessionOf(cursor);
    const bool inTransaction = InTransaction(cursor);
    try {
        TABSTableData::DeleteIndex(indexID, cursor);
        if (!temporary) SaveMetadata(sessionID);
    } catch (...) {
        CancelChanges(sessionID, inTransaction);
        throw;
    }
    ApplyChanges(sessionID, inTransaction);
}

void TABSDiskTableData::SynchronizeTemporaryIndexes(TABSStorageCursor* cursor) {
    if (!MultiUser() || !FIndexManager) return;
    bool changed = false;
    FIndexManager->SynchronizeTemporaryIndexes(cursor, changed);
    if (changed) FTemporaryPageManager->ApplyChanges(SessionOf(cursor));
}

// --- locks ---

bool TABSDiskTableData::LockTable(int32_t sessionID, TABSLockType lockType, int32_t tryCount, int32_t delayMs,
                                  bool allowXIRWAfterSIRW) {
    if (!MultiUser()) return true;
    TABSDatabaseTableLockManager* locks = DiskDatabase().TableLockManager();
    if (!locks || !FTableLocksFile) return false;
    if (!locks->LockTable(sessionID, lockType, *FTableLocksFile, tryCount, delayMs, false, allowXIRWAfterSIRW))
        return false;
    if (lockType == TABSLockType::ltS) DiskPageManager().TablePagesCacheManager().TableIsSLocked(sessionID, FTableID);
    if (lockType == TABSLockType::ltRW) DiskPageManager().TablePagesCacheManager().TableIsRWLocked(sessionID, FTableID);
    return true;
}

bool TABSDiskTableData::LockTableForChange(int32_t sessionID, bool& hasXIRW, bool retry) {
    hasXIRW = true;
    if (!MultiUser()) return true;
    hasXIRW = false;
    TABSDatabaseTableLockManager* locks = DiskDatabase().TableLockManager();
    if (!locks || !FTableLocksFile) return false;
    if (!locks->LockTableForChange(sessionID, *FTableLocksFile, hasXIRW, retry)) return false;
    DiskPageManager().TablePagesCacheManager().TableIsRWLocked(sessionID, FTableID);
    return true;
}

bool TABSDiskTableData::UnlockTable(int32_t sessionID, TABSLockType lockType, bool ignoreIfNoLock) {
    if (!MultiUser()) return true;
    TABSDatabaseTableLockManager* locks = DiskDatabase().TableLockManager();
    if (!locks || !FTableLocksFile) return false;
    if (!locks->UnlockTable(sessionID, lockType, *FTableLocksFile, ignoreIfNoLock, false)) return false;
    if (lockType == TABSLockType::ltS) DiskPageManager().TablePagesCacheManager().TableIsSUnlocked(sessionID, FTableID);
    if (lockType == TABSLockType::ltRW)
        DiskPageManager().TablePagesCacheManager().TableIsRWUnlocked(sessionID, FTableID);
    return true;
}

bool TABSDiskTableData::LockRecord(int32_t sessionID, const TABSPageItemID& recordID, int32_t tryCount, int32_t delayMs) {
    if (!MultiUser()) return true;
    TABSDatabaseTableLockManager* locks = DiskDatabase().TableLockManager();
    return locks && FTableLocksFile && locks->LockRecord(sessionID, *FTableLocksFile, recordID, tryCount, delayMs);
}

bool TABSDiskTableData::UnlockRecord(int32_t sessionID, const TABSPageItemID& recordID) {
    if (!MultiUser()) return true;
    TABSDatabaseTableLockManager* locks = DiskDatabase().TableLockManager();
    return locks && FTableLocksFile && locks->UnlockRecord(sessionID, *FTableLocksFile, recordID);
}

template <typename Op>
auto TABSDiskTableData::InReadFrame(TABSStorageCursor* cursor, int32_t lockedCode, bool synchronize, Op&& op) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(20135, "Nil pointer occured");
    if (!MultiUser()) {
        TABSDiskPageManager& pages = DiskPageManager();
        if (!pages.FollowsWriter()) return op();
        // Another process may write the book: the read waits for its commit, and a table whose pages
        // it changed takes up its state again, as a multi-user reader does under its table lock.
        if (!pages.BeginFollowedRead()) {
            if constexpr (std::is_same_v<decltype(op()), TABSGetRecordResult>) {
                if (lockedCode == 0) return TABSGetRecordResult::grrError;
            }
            RaiseABSError(lockedCode, "Table is locked");
        }
        auto end = ScopeGuard([&] { pages.EndFollowedRead(); });
        if (FFollowedGeneration != pages.FollowedGeneration()) {
            LoadMostUpdated(SessionOf(cursor));
            FFollowedGeneration = pages.FollowedGeneration();
        }
        return op();
    }
    const int32_t sessionID = SessionOf(cursor);
    if (!LockTable(sessionID, TABSLockType::ltS, 2250, 40, true)) {
        if constexpr (std::is_same_v<decltype(op()), TABSGetRecordResult>) {
            if (lockedCode == 0) return TABSGetRecordResult::grrError;
        }
        RaiseABSError(lockedCode, "Table is locked");
    }
    auto unlock = ScopeGuard([&] {
        try {
            (void)UnlockTable(sessionID, TABSLockType::ltS, false);
        } catch (...) { // the operation's own failure is the one to report
        }
    });
    LoadMostUpdated(sessionID);
    auto& cache = DiskPageManager().TablePagesCacheManager();
    cache.BeginWorkWithTable(sessionID, FTableID);
    auto endWork = ScopeGuard([&] { cache.EndWorkWithTable(sessionID, FTableID); });
    if (synchronize) SynchronizeTemporaryIndexes(cursor);
    return op();
}

// --- records ---

template <typename Op>
bool TABSDiskTableData::Change(TABSStorageCursor* cursor, Op&& op) {
    // A file open only to read takes no change: refused before anything is touched.
    DiskPageManager().RefuseWriteIfNotWritable();
    const int32_t sessionID = SessionOf(cursor);
    // The change may fail after changing the managers' state: only its own save marks it again.
    DropMostUpdatedMark();
    if (MultiUser()) {
        LoadMostUpdated(sessionID);
        SynchronizeTemporaryIndexes(cursor);
    }
    // The change's pages are judged by this table's state, whatever table a statement reads meanwhile.
    auto& cache = DiskPageManager().TablePagesCacheManager();
    cache.BeginWorkWithTable(sessionID, FTableID);
    auto endWork = ScopeGuard([&] { cache.EndWorkWithTable(sessionID, FTableID); });
    // Outside a transaction a failed change leaves nothing behind: the session's page changes (an old
    // BLOB value deleted, the new one not stored yet) are dropped and the stored state reloaded, and
    // what the free space staged for it (pages handed out, the file grown) is taken back first, so
    // that the file stays byte for byte as it was.
    const bool statement = !InTransaction(cursor);
    if (statement) DiskPageManager().BeginStatement();
    auto undo = ScopeGuard([&] {
        if (!statement) return;
        try {
            DiskPageManager().EndStatement(false);
            CancelChanges(sessionID, false);
            LoadMostUpdated(sessionID);
        } catch (...) { // the change's own failure is the one to report
        }
    });
    const bool done = op();
    undo.Dismiss();
    if (statement) {
        DiskPageManager().EndStatement(done);
        if (!done) {
            CancelChanges(sessionID, false);
            LoadMostUpdated(sessionID);
        }
    }
    return done;
}

void TABSDiskTableData::FinishChange(TABSStorageCursor* cursor) {
    cursor->FirstPosition = false;
    cursor->LastPosition = false;
    NoteMostUpdated(cursor);
}

bool TABSDiskTableData::InsertRecord(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(20135, "Nil pointer occured");
    if (!cursor->FCurrentRecordBuffer) RaiseABSError(20136, "Nil pointer occured");
    const int32_t sessionID = SessionOf(cursor);
    const bool done = Change(cursor, [&] {
        // The reload in Change restores the stored last values; the ones this record took stay.
        FFieldManager->KeepAutoincsOfRecordBuffer(cursor->FCurrentRecordBuffer);
        FBlobManager->WriteBlobs(sessionID, cursor->FCurrentRecordBuffer);
        TABSPageItemID id;
        if (!FRecordManager->AddRecord(sessionID, cursor->FCurrentRecordBuffer, id)) return false;
        cursor->CurrentRecordID = id;
        KeepRecordBitmap(cursor, false, FRecordManager->TableState());
        FIndexManager->InsertRecord(sessionID, cursor->FCurrentRecordBuffer, id);
        FinishChange(cursor);
        return true;
    });
    if (done && !cursor->FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
    return done;
}

bool TABSDiskTableData::UpdateRecord(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(20138, "Nil pointer occured");
    if (!cursor->FCurrentRecordBuffer) RaiseABSError(20139, "Nil pointer occured");
    const int32_t sessionID = SessionOf(cursor);
    const bool done = Change(cursor, [&] {
        const TABSPageItemID id = cursor->CurrentRecordID;
        // The index entries leave with the stored values and come back with the new ones. A row the
        // statement has just read is stored as its edit buffer holds it: it is not read again.
        std::vector<uint8_t> copy;
        const uint8_t* stored = cursor->FChangesRowsJustRead ? cursor->FEditRecordBuffer : nullptr;
        if (!stored) {
            copy.resize(static_cast<size_t>(FRecordManager->RecordBufferSize()));
            if (!ReadStoredRecord(sessionID, id, copy.data())) return false;
            stored = copy.data();
        }
        FIndexManager->UpdateRecord(sessionID, stored, cursor->FCurrentRecordBuffer, id, true);
        FBlobManager->WriteBlobs(sessionID, cursor->FCurrentRecordBuffer, stored);
        if (!FRecordManager->UpdateRecord(sessionID, cursor->FCurrentRecordBuffer, id)) return false;
        FIndexManager->UpdateRecord(sessionID, stored, cursor->FCurrentRecordBuffer, id, false);
        KeepRecordBitmap(cursor, false, FRecordManager->TableState());
        FinishChange(cursor);
        return true;
    });
    if (done && !cursor->FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
    return done;
}

bool TABSDiskTableData::UpdateRecords(TABSStorageCursor* cursor, const std::vector<TABSPageItemID>& recordIDs,
                                      const std::vector<uint8_t>& stored, const std::vector<uint8_t>& changed) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(20138, "Nil pointer occured");
    const size_t size = static_cast<size_t>(cursor->FRecordSize);
    if (MultiUser() || FFieldManager->BlobFieldsPresent() || stored.size() != recordIDs.size() * size ||
        changed.size() != stored.size() || size < static_cast<size_t>(FRecordManager->RecordBufferSize()))
        RaiseABSError(20399, "Records of table '%s' cannot be updated together", FTableName);
    if (recordIDs.empty()) return true;
    if (cursor->FRecordBitmap && cursor->FRecordBitmap->Active()) return false;
    if (!FIndexManager->EntriesStay(stored.data(), changed.data(), size, recordIDs.size())) return false;
    const int32_t sessionID = SessionOf(cursor);
    const bool done = Change(cursor, [&] {
        if (!DiskRecordManager()->UpdateRecords(sessionID, recordIDs, changed.data(), size)) return false;
        FIndexManager->NoteRecordsUpdatedInPlace(recordIDs.size());
        cursor->CurrentRecordID = recordIDs.back();
        FinishChange(cursor);
        return true;
    });
    if (done && !cursor->FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
    return done;
}

bool TABSDiskTableData::DeleteRecord(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(20137, "Nil pointer occured");
    const int32_t sessionID = SessionOf(cursor);
    if (MultiUser()) LoadMostUpdated(sessionID);
    // The record that becomes current afterwards: the next one, else the previous one.
    bool found = false;
    TABSPageItemID neighbour;
    if (!cursor->FChangesRowsJustRead && !cursor->FStatementPlacesCursor) {
        uint8_t* scratch = cursor->AllocateRecordBuffer();
        uint8_t* saved = cursor->FCurrentRecordBuffer;
        cursor->FCurrentRecordBuffer = scratch;
        auto restore = ScopeGuard([&] {
            cursor->FCurrentRecordBuffer = saved;
            cursor->FreeRecordBuffer(scratch);
        });
        TABSCursorPositionGuard position(cursor);
        for (TABSGetRecordMode mode : {TABSGetRecordMode::grmNext, TABSGetRecordMode::grmPrior}) {
            TABSCursorPositionGuard attempt(cursor);
            if (TABSTableData::GetRecordBuffer(cursor, mode) == TABSGetRecordResult::grrOK) {
                found = true;
                neighbour = cursor->CurrentRecordID;
                break;
            }
        }
    }
    if (cursor->FCurrentRecordBuffer) ClearBLOBFieldsInRecordBuffer(cursor->FCurrentRecordBuffer);
    int32_t stateBefore = 0;
    const bool done = Change(cursor, [&] {
        // The stored values go with the stored record, whatever the cursor's buffer holds now; a row
        // the statement has just read is that buffer itself, unless BLOB references were cleared in it.
        std::vector<uint8_t> copy;
        uint8_t* stored = nullptr;
        if (cursor->FChangesRowsJustRead && cursor->FCurrentRecordBuffer && !FFieldManager->BlobFieldsPresent())
            stored = cursor->FCurrentRecordBuffer;
        TABSPageItemID id = cursor->CurrentRecordID;
        if (!stored) {
            copy.resize(static_cast<size_t>(FRecordManager->RecordBufferSize()));
            if (!ReadStoredRecord(sessionID, id, copy.data())) return false;
            stored = copy.data();
        }
        FBlobManager->DeleteBlobs(sessionID, stored);
        FIndexManager->DeleteRecord(sessionID, stored, id);
        stateBefore = FRecordManager->TableState();
        if (!FRecordManager->DeleteRecord(sessionID, id)) return false;
        NoteMostUpdated(cursor);
        return true;
    });
    if (!done) return false;
    if (!cursor->FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
    KeepRecordBitmap(cursor, true, stateBefore);
    cursor->LastPosition = false;
    cursor->FirstPosition = !found;
    if (found) cursor->CurrentRecordID = neighbour;
    return true;
}

bool TABSDiskTableData::DeleteRecords(TABSStorageCursor* cursor, const std::vector<TABSPageItemID>& recordIDs,
                                      const std::vector<uint8_t>& records) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(20137, "Nil pointer occured");
    const size_t size = static_cast<size_t>(cursor->FRecordSize);
    if (MultiUser() || FFieldManager->BlobFieldsPresent() || records.size() != recordIDs.size() * size)
        RaiseABSError(20399, "Records of table '%s' cannot be deleted together", FTableName);
    const int32_t sessionID = SessionOf(cursor);
    const bool done = Change(cursor, [&] {
        FIndexManager->DeleteStoredRecords(sessionID, records.data(), size, recordIDs);
        if (!DiskRecordManager()->DeleteRecords(sessionID, recordIDs)) return false;
        NoteMostUpdated(cursor);
        return true;
    });
    if (!done) return false;
    if (!cursor->FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
    if (cursor->FRecordBitmap && cursor->FRecordBitmap->Active())
        for (const TABSPageItemID& id : recordIDs) cursor->FRecordBitmap->HideRecord(id);
    cursor->LastPosition = false;
    cursor->FirstPosition = true;
    return true;
}

bool TABSDiskTableData::ReadStoredRecord(int32_t sessionID, const TABSPageItemID& recordID, uint8_t* buffer) {
    TABSNavigationInfo info;
    info.GetRecordMode = TABSGetRecordMode::grmCurrent;
    info.RecordID = recordID;
    info.RecordBuffer = buffer;
    FRecordManager->GetRecordBuffer(sessionID, info);
    return info.GetRecordResult == TABSGetRecordResult::grrOK;
}

TABSGetRecordResult TABSDiskTableData::GetRecordBuffer(TABSStorageCursor* cursor, TABSGetRecordMode getRecordMode) {
    // The frame holds the table data's lock.
    return InReadFrame(cursor, 0, true, [&] { return GetRecordBufferLocked(cursor, getRecordMode); });
}

int32_t TABSDiskTableData::ReadFollowingRecords(TABSStorageCursor* cursor, uint8_t* rows, size_t stride,
                                                int32_t maxRows, TABSPageItemID* ids) {
    return InReadFrame(cursor, 10026, true,
                       [&] { return TABSTableData::ReadFollowingRecords(cursor, rows, stride, maxRows, ids); });
}

bool TABSDiskTableData::WalkIndexRange(TABSStorageCursor* cursor, const std::function<bool()>& visit) {
    return InReadFrame(cursor, 10026, true, [&] { return TABSTableData::WalkIndexRange(cursor, visit); });
}

bool TABSDiskTableData::CollectViewRecords(TABSStorageCursor* cursor, std::vector<TABSPageItemID>& ids,
                                           std::vector<uint8_t>* records) {
    return InReadFrame(cursor, 10026, true, [&] { return TABSTableData::CollectViewRecords(cursor, ids, records); });
}

bool TABSDiskTableData::Locate(TABSStorageCursor* cursor, TABSBaseExpression* searchExpression) {
    return InReadFrame(cursor, 20214, true, [&] { return TABSTableData::Locate(cursor, searchExpression); });
}

bool TABSDiskTableData::FindKey(TABSStorageCursor* cursor, TABSSearchCondition searchCondition) {
    return InReadFrame(cursor, 20215, true, [&] { return TABSTableData::FindKey(cursor, searchCondition); });
}

void TABSDiskTableData::SetRecNo(TABSStorageCursor* cursor, int64_t recNo) {
    InReadFrame(cursor, 20216, true, [&] {
        TABSTableData::SetRecNo(cursor, recNo);
        return 0;
    });
}

int64_t TABSDiskTableData::GetRecNo(TABSStorageCursor* cursor) {
    return InReadFrame(cursor, 20217, true, [&] { return TABSTableData::GetRecNo(cursor); });
}

void TABSDiskTableData::InternalSetRecNo(TABSStorageCursor* cursor, int64_t recNo) {
    InReadFrame(cursor, 20219, false, [&] {
        const int64_t count = FRecordManager->RecordCount();
        if (count == 0 || recNo > count) return 0;
        TABSPageItemID id;
        DiskRecordManager()->SetRecNo(SessionOf(cursor), std::max<int64_t>(recNo, 1), id);
        cursor->CurrentRecordID = id;
        return 0;
    });
}

int64_t TABSDiskTableData::InternalGetRecNo(TABSStorageCursor* cursor) {
    return InReadFrame(cursor, 20220, false,
                       [&] { return DiskRecordManager()->GetRecNo(SessionOf(cursor), cursor->CurrentRecordID); });
}

int64_t TABSDiskTableData::InternalGetRecordCount(TABSStorageCursor* cursor) {
    return InReadFrame(cursor, 20218, false, [&] { return FRecordManager->RecordCount(); });
}

void TABSDiskTableData::BuildRecordBitmap(TABSStorageCursor* cursor) {
    InReadFrame(cursor, 20218, true, [&] {
        TABSTableData::BuildRecordBitmap(cursor);
        return 0;
    });
}

int64_t TABSDiskTableData::LastAutoincValue(int32_t fieldNo, TABSStorageSession* session) {
    TABSTableDataLock lock(this);
    return FFieldManager->GetLastAutoinc(session, fieldNo);
}

void TABSDiskTableData::RaiseLastAutoincValue(TABSStorageCursor* cursor, int32_t fieldNo, int64_t value) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(20176, "Pointer is nil");
    const int32_t sessionID = SessionOf(cursor);
    // Stored like the last value an insert leaves: in the most-updated block, in the session's commit.
    const bool done = Change(cursor, [&] {
        FFieldManager->UpdateLastAutoinc(nullptr, fieldNo, value);
        SaveMostUpdated(sessionID);
        return true;
    });
    if (done && !cursor->FBatchUpdate) ApplyChanges(sessionID, InTransaction(cursor));
}

void TABSDiskTableData::Rollback(int32_t sessionID) {
    TABSTableDataLock lock(this);
    DropMostUpdatedMark();
    DropKeptManagers();
    if (FRecordManager) LoadMostUpdated(sessionID);
    if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(sessionID);
    TABSTableData::Rollback(sessionID);
    if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(sessionID);
}

int64_t TABSDiskTableData::GetRecordBitmapSize(int32_t sessionID) {
    TABSTableDataLock lock(this);
    TABSDiskRecordManager* rm = DiskRecordManager();
    int32_t last = -1;
    if (!rm || !rm->RecordPageIndex().GetLastRecordPage(sessionID, last)) return 1;
    return (static_cast<int64_t>(last) + 1) * rm->MaxRecordsOnPage();
}

int64_t TABSDiskTableData::RecordIDToBitNo(const TABSPageItemID& recordID) {
    return static_cast<int64_t>(recordID.PageNo) * DiskRecordManager()->MaxRecordsOnPage() + recordID.PageItemNo;
}

TABSPageItemID TABSDiskTableData::BitNoToRecordID(int64_t bitNo) {
    const int32_t m = DiskRecordManager()->MaxRecordsOnPage();
    return TABSPageItemID{static_cast<int32_t>(bitNo / m), static_cast<uint16_t>(bitNo % m)};
}

// --- BLOB values ---

void TABSDiskTableData::ClearBlobsCacheInRecordBuffer(uint8_t* buffer) {
    TABSTableDataLock lock(this);
    ClearBLOBFieldsInRecordBuffer(buffer);
}

void TABSDiskTableData::ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) {
    if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(recordBuffer, fieldNo, false);
}

void TABSDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* recordBuffer) {
    TABSTableDataLock lock(this);
    if (!FBlobManager || !FFieldManager) return;
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
        if (ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType))
            FBlobManager->ClearBlobInRecordBuffer(recordBuffer, i, true);
}

void TABSDiskTableData::WriteBLOBFieldToRecordBuffer(TABSStorageCursor* cursor, int32_t fieldNo,
                                                     TABSStream& blobStream) {
    TABSTableDataLock lock(this);
    auto* local = dynamic_cast<TABSLocalBLOBStream*>(&blobStream);
    if (!local) RaiseABSError(30058, "Not implemented yet");
    if (!local->Modified() || !cursor->FCurrentRecordBuffer) return;
    TABSBLOBDescriptor descriptor;
    std::vector<uint8_t> bytes = local->StoredBytes(descriptor); // fills the descriptor
    FBlobManager->SetBlobValue(cursor->FCurrentRecordBuffer, fieldNo, static_cast<int32_t>(descriptor.NumBlocks),
                               descriptor.UncompressedSize, std::move(bytes));
    ABSSetBit(local->Size() <= 0, fieldNo, cursor->FCurrentRecordBuffer);
}

std::unique_ptr<TABSStream> TABSDiskTableData::InternalCreateBlobStream(TABSStorageCursor* cursor, bool /*toInsert*/,
                                                                        int32_t fieldNo, TABSBLOBOpenMode openMode) {
    TABSTableDataLock lock(this);
    TABSBLOBDescriptor descriptor = NewBlobDescriptor(fieldNo);
    // Values of an encrypted file never reach a temporary file in the clear.
    const bool disableTempFiles = FDisableTempFiles || DiskDatabase().Encrypted();
    uint8_t* buffer = cursor ? cursor->FCurrentRecordBuffer : nullptr;
    if (openMode == TABSBLOBOpenMode::bomRead && buffer && !ABSGetBit(fieldNo, buffer)) {
        // A value only read is read from its pages as the caller reads, straight into the caller's
        // buffer; it is copied here only when the manager cannot give a reader.
        if (auto reader = FBlobManager->OpenValueReader(SessionOf(cursor), buffer, fieldNo, this, disableTempFiles)) {
            if (reader->UncompressedSize() < 0) RaiseABSError(20248, "Invalid blob field size");
            descriptor.NumBlocks = reader->NumBlocks();
            descriptor.UncompressedSize = reader->UncompressedSize();
            auto compressed = std::make_unique<TABSCompressedBLOBStream>(*reader, descriptor, false, false);
            return std::make_unique<TABSLocalBLOBStream>(std::move(reader), std::move(compressed), cursor, openMode,
                                                         fieldNo);
        }
    }
    auto storage = std::make_unique<TABSTemporaryStream>(disableTempFiles);
    bool toCreate = true;
    if (openMode != TABSBLOBOpenMode::bomWrite && buffer && !ABSGetBit(fieldNo, buffer)) {
        int32_t numBlocks = 0;
        int64_t uncompressedSize = 0;
        FBlobManager->CopyBlobToStream(SessionOf(cursor), buffer, fieldNo, numBlocks, uncompressedSize, *storage);
        // The stored bytes now live in the stream; the buffer keeps only a value still to be stored.
        FBlobManager->ClearBlobInRecordBuffer(buffer, fieldNo, false);
        if (uncompressedSize < 0) RaiseABSError(20248, "Invalid blob field size");
        descriptor.NumBlocks = numBlocks;
        descriptor.UncompressedSize = uncompressedSize;
        storage->SetPosition(0);
        toCreate = false;
    }
    auto compressed = std::make_unique<TABSCompressedBLOBStream>(*storage, descriptor, toCreate, false);
    return std::make_unique<TABSLocalBLOBStream>(std::move(storage), std::move(compressed), cursor, openMode, fieldNo);
}

void TABSDiskTableData::GetDirectBlobData(TABSStorageCursor* cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                          TABSPartialTemporaryBLOBDescriptor& descriptor, ABSMemPtr& blobData) {
    TABSTableDataLock lock(this);
    blobData.reset();
    const uint8_t* data = nullptr;
    FBlobManager->GetDirectBlobInfo(SessionOf(cursor), recordBuffer, fieldNo, descriptor, data);
    if (descriptor.CompressedSize > 0 && data) {
        blobData = ABSAllocBuffer(descriptor.CompressedSize);
        std::memcpy(blobData.get(), data, static_cast<size_t>(descriptor.CompressedSize));
    }
    // The copy is the caller's: the cache is freed unless it holds a value still to be stored.
    FBlobManager->ClearBlobInRecordBuffer(recordBuffer, fieldNo, false);
}

void TABSDiskTableData::SetDirectBlobData(TABSStorageCursor* /*cursor*/, int32_t fieldNo, uint8_t* recordBuffer,
                                          const TABSPartialTemporaryBLOBDescriptor& descriptor,
                                          const uint8_t* blobData) {
    TABSTableDataLock lock(this);
    FBlobManager->SetDirectBlobInfo(recordBuffer, fieldNo, descriptor, blobData);
}

} // namespace brimlow
