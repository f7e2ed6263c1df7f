// The local session: connecting to the shared database data of a database, creating database files,
// transactions.
#include "dbengine/query/ABSLocalEngine.h"

#include "dbengine/storage/ABSDiskEngine.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {
// Connects a session to database data shared through one process-wide list, and forwards
// transaction and maintenance calls to it. SetConnected finds or adds the entry under the list's
// lock, registers the session with it and keeps the pointer in FDatabaseData, which the later
// calls work through. Operations meant for disk files test the entry's type by a cast that gives
// null for other kinds and for an unconnected session.
TABSDiskDatabaseData* AsDisk(TABSDatabaseData* data) { return dynamic_cast<TABSDiskDatabaseData*>(data); }
} // namespace

TABSLocalSession::~TABSLocalSession() {
    try {
        SetConnected(false);
    } catch (...) { // disconnecting gives up the file whatever happens
    }
}

// The session's settings go only into a new entry; one already listed is returned unchanged.
// Callers already hold the list's lock, so it must allow the same thread to take it again.
TABSDatabaseData* TABSLocalSession::FindOrCreateDatabaseData() {
    TABSDatabaseDataList& list = DatabaseDataList();
    std::lock_guard guard(list.Lock());
    if (TABSDatabaseData* found = list.FindForSession(*this)) return found;
    // These two are not created here: they must already be in the list, otherwise connecting
    // fails.
    if (DatabaseName == u"MEMORY" || DatabaseName == u"TEMP") RaiseABSError(20151, "Pointer is nil");
    auto data = std::make_unique<TABSDiskDatabaseData>();
    data->SetDatabaseName(DatabaseFileName);
    data->SetReadOnly(ReadOnly);
    data->SetMaxSessionCount(MaxSessionCount);
    data->SetPassword(FPassword);
    data->SetPageSize(PageSize);
    data->SetPageCountInExtent(PageCountInExtent);
    data->SetSessionName(SessionName);
    return list.Add(std::move(data), true);
}

void TABSLocalSession::SetConnected(bool value) {
    if (value == GetConnected()) return;
    TABSDatabaseDataList& list = DatabaseDataList();
    std::lock_guard guard(list.Lock());
    if (!value) {
        TABSDatabaseData* data = FDatabaseData;
        // Cleared before disconnecting, so a throw from DisconnectSession does not leave the
        // session pointing at the data.
        FDatabaseData = nullptr;
        data->DisconnectSession(this);
        if (AsDisk(data)) (void)data->FreeIfNoSessionsConnected();
        return;
    }
    TABSDatabaseData* data = FindOrCreateDatabaseData();
    try {
        data->ConnectSession(this);
    } catch (...) {
        // A database data that no session uses (its file failed to open) leaves the list.
        if (AsDisk(data)) (void)data->FreeIfNoSessionsConnected();
        throw;
    }
    FDatabaseData = data;
    // From here the session takes over the data's actual settings. If it asked for a page size of
    // 8192 but joined data that uses 4096, its PageSize becomes 4096.
    ReadOnly = data->ReadOnly();
    if (TABSDiskDatabaseData* disk = AsDisk(data)) {
        if (disk->Encrypted() && !disk->Password().Password.empty() &&
            !(disk->Password().Password == FPassword.Password))
            RaiseABSError(20298, "Database password is invalid.");
        FPassword = disk->Password();
        PageSize = disk->PageSize();
        PageCountInExtent = disk->PageCountInExtent();
        MaxSessionCount = disk->MaxSessionCount();
    }
}

bool TABSLocalSession::GetSuppressDBHeaderErrors() {
    TABSDiskDatabaseData* disk = AsDisk(FDatabaseData);
    return disk ? disk->GetSuppressDBHeaderErrors() : false;
}

void TABSLocalSession::SetSuppressDBHeaderErrors(bool value) {
    if (TABSDiskDatabaseData* disk = AsDisk(FDatabaseData)) disk->SetSuppressDBHeaderErrors(value);
}

// Leaves the session unconnected: the entry serves only to create the file and is then given up,
// on success and failure alike.
void TABSLocalSession::CreateDatabase() {
    TABSDatabaseDataList& list = DatabaseDataList();
    std::lock_guard guard(list.Lock());
    if (list.FindForSession(*this)) RaiseABSError(20092, "Cannot create database. Database is already open");
    TABSDatabaseData* data = FindOrCreateDatabaseData();
    try {
        data->CreateDatabase();
    } catch (...) {
        (void)data->FreeIfNoSessionsConnected();
        throw;
    }
    (void)data->FreeIfNoSessionsConnected();
    FDatabaseData = nullptr;
}

TABSDatabaseData* TABSLocalSession::RequireDatabaseData() {
    if (!FDatabaseData) RaiseABSError(20151, "Pointer is nil");
    return FDatabaseData;
}

void TABSLocalSession::GetTablesList(std::vector<String>& list) { RequireDatabaseData()->GetTablesList(list); }

bool TABSLocalSession::TableExists(StringView tableName) { return RequireDatabaseData()->TableExists(tableName); }

// Sets only the session's flag; the database data is first called at Commit or Rollback. Calls do
// not nest: after two starts, one Commit ends the transaction.
void TABSLocalSession::StartTransaction() {
    if (ReadOnly && AsDisk(FDatabaseData))
        RaiseABSError(20332, "Cannot start a transaction: database '%s' is open read-only", DatabaseFileName);
    InTransaction = true;
}

void TABSLocalSession::Commit(bool doFlushBuffers) {
    if (!InTransaction) RaiseABSError(20229, "Database is not within a transaction. Cannot perform operation");
    RequireDatabaseData()->Commit(SessionID, doFlushBuffers);
    // Reached only when the commit succeeded; after a throw the session is still in its
    // transaction and Rollback remains possible.
    InTransaction = false;
}

void TABSLocalSession::Rollback() {
    if (!InTransaction) RaiseABSError(20229, "Database is not within a transaction. Cannot perform operation");
    RequireDatabaseData()->Rollback(SessionID);
    InTransaction = false;
}

void TABSLocalSession::FlushBuffers() { RequireDatabaseData()->FlushBuffers(); }

// Does nothing without a connected disk database, whereas FlushBuffers raises 20151 when
// unconnected.
void TABSLocalSession::Checkpoint() {
    if (TABSDiskDatabaseData* disk = AsDisk(FDatabaseData)) disk->Checkpoint();
}

void TABSLocalSession::TruncateDatabase() {
    if (TABSDiskDatabaseData* disk = AsDisk(FDatabaseData)) disk->TruncateDatabase();
}

int32_t TABSLocalSession::GetDBFileConnectionsCount() {
    TABSDiskDatabaseData* disk = AsDisk(FDatabaseData);
    return disk ? disk->GetDBFileConnectionsCount() : 0;
}

} // namespace brimlow
