/*
 * Connects a database component to its session and to the engine handle that does the work. Open
 * resolves the session, then borrows the handle of a sharing component of the same name or builds
 * its own through Connect, which may repair the file and connect again. FHandle is the pointer
 * used for calls, FOwnHandle owns the object when it was built here, and FAcquiredHandle marks one
 * that belongs to someone else. Close undoes an open in a fixed order: kept tables, datasets,
 * session notice, then the handle. File operations such as create, delete and rename need the
 * component closed.
 */
#include "dbengine/query/ABSDatabaseComponent.h"

#include <algorithm>

#include "dbengine/query/ABSDataSet.h"
#include "dbengine/query/ABSDatabaseMaintenance.h"
#include "dbengine/query/ABSKeptTables.h"
#include "dbengine/query/ABSEngineUi.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/storage/ABSDiskDatabaseData.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
// Ignores letter case, so "Orders" and "ORDERS" count as the same database name.
bool SameText(StringView a, StringView b) { return AnsiSameText(a, b); }
// The one native error code on which Open asks for another password; other engine errors go
// straight to the caller.
constexpr int32_t kWrongPassword = 30445;
} // namespace

TABSDatabase::TABSDatabase(TComponent* owner) : TComponent(owner) {
    // The cast gives null for an owner that is not a session, and the default session then steps
    // in.
    FSession = dynamic_cast<TABSSession*>(owner);
    if (!FSession && Sessions()) FSession = Sessions()->DefaultSession();
    if (FSession) {
        FSessionName = FSession->SessionName();
        FSession->AddDatabase(this);
    }
}

// Close comes before RemoveDatabase because it still sends its notice through FSession. Exceptions
// are swallowed since one leaving a destructor would end the program. When the session list is
// gone, FSession is not touched.
TABSDatabase::~TABSDatabase() {
    Destroying();
    try {
        Close();
    } catch (...) { // closing gives up the connection whatever happens
    }
    if (FSession && Sessions()) FSession->RemoveDatabase(this);
}

// --- checks -----------------------------------------------------------------------------------------------

void TABSDatabase::CheckDatabaseName() {
    if (FDatabaseName.empty() && !FTemporary) DatabaseError(u"Database name missing", this);
}

// With required set, the session is looked up through GetSession and made active. Without it, a
// session that is not found is accepted and the component stays with the one it had. A different
// session moves the registration from the old one to the new one.
void TABSDatabase::CheckSessionName(bool required) {
    TABSSessionList* list = Sessions();
    if (!list) RaiseABSError(20007, "Database Engine is not initialized");
    TABSSession* found = required ? list->GetSession(FSessionName) : list->FindSession(FSessionName);
    if (found && found != FSession) {
        if (FSession) FSession->RemoveDatabase(this);
        FSession = found;
        // Makes the session report its own destruction to Notification, which then drops the
        // pointer.
        FSession->FreeNotification(this);
        FSession->AddDatabase(this);
        // The name was checked against the old session's databases, so it can clash in the new
        // one. In that case the name is cleared and the error passed on, but the component stays
        // registered with the new session.
        try {
            ValidateName(FDatabaseName);
        } catch (...) {
            FDatabaseName.clear();
            ABSNewDatabaseLookupGeneration();
            throw;
        }
    }
    if (required && FSession) FSession->SetActive(true);
}

void TABSDatabase::CheckActive() {
    if (!FHandle) DatabaseError(u"Cannot perform this operation on a closed database", this);
}

void TABSDatabase::CheckInactive() {
    if (FHandle) DatabaseError(u"Cannot perform this operation on an open database", this);
}

void TABSDatabase::CheckClosed() {
    if (Connected()) DatabaseError(u"Cannot perform this operation on an open database", this);
}

// Keeps names unique within a session, apart from two exceptions: components that both share
// handles, and a temporary database with a reference count of zero, which is deleted. An empty
// name or a missing session passes unchecked.
void TABSDatabase::ValidateName(StringView name) {
    if (name.empty() || !FSession) return;
    FSession->LockSession();
    // The guard also releases the lock when the duplicate error is thrown.
    ScopeGuard unlock([this] { FSession->UnlockSession(); });
    for (size_t i = 0; i < FSession->FDatabases.size(); ++i) {
        TABSDatabase* other = FSession->FDatabases[i];
        if (other == this || !SameText(other->FDatabaseName, name)) continue;
        // Open relies on this exception, as it finds a handle to borrow by looking for a sharing
        // component of the same name.
        if (FHandleShared && other->FHandleShared) continue;
        if (!other->FTemporary || other->FRefCount != 0) DatabaseErrorFmt(u"Duplicate database name '%s'", name, this);
        // The destructor calls RemoveDatabase on the session whose list is being indexed here, so
        // the walk stops right after it.
        delete other; // an unreferenced temporary database gives way
        return;
    }
}

// --- properties -------------------------------------------------------------------------------------------

void TABSDatabase::SetDatabaseName(StringView value) {
    // While loading, the session name may not have been read yet, so the name is stored unchecked.
    // CheckSessionName validates it later if it moves the component to another session.
    if (ComponentState().Contains(TComponentStateFlag::csLoading)) {
        FDatabaseName = String(value);
        ABSNewDatabaseLookupGeneration();
        return;
    }
    if (FDatabaseName == value) return;
    CheckInactive();
    ValidateName(value);
    FDatabaseName = String(value);
    ABSNewDatabaseLookupGeneration();
}

// Unlike SetDatabaseName, which raises an error on an open database, this closes the connection
// and then takes the new file.
void TABSDatabase::SetDatabaseFileName(StringView value) {
    if (FDatabaseFileName == value) return;
    SetConnected(false);
    FDatabaseFileName = String(value);
}

void TABSDatabase::SetSessionName(StringView value) {
    // Comes before the comparison, so outside loading even setting the same name raises an error
    // on an open database.
    if (!ComponentState().Contains(TComponentStateFlag::csLoading)) CheckInactive();
    if (FSessionName == value) return;
    FSessionName = String(value);
    if (!ComponentState().Contains(TComponentStateFlag::csDestroying)) CheckSessionName(false);
}

void TABSDatabase::SetKeepConnection(bool value) {
    if (FKeepConnection == value) return;
    FKeepConnection = value;
    // With no references left, nothing else would trigger the close, so it happens at once.
    if (!value && FRefCount == 0) Close();
}

void TABSDatabase::SetConnected(bool value) {
    // A connection asked for during loading is only noted; Loaded opens it once the other
    // properties are in place.
    if (ComponentState().Contains(TComponentStateFlag::csLoading)) {
        FStreamedConnected = value;
        return;
    }
    if (value == Connected()) return;
    if (value)
        Open();
    else
        Close();
}

bool TABSDatabase::InTransaction() const { return FHandle && FHandle->InTransaction; }

bool TABSDatabase::Exists() const { return FileExists(FDatabaseFileName); }

void TABSDatabase::Loaded() {
    if (FStreamedConnected)
        Open();
    else
        CheckSessionName(false);
}

void TABSDatabase::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FSession && FSession && !FSession->IsDefault()) {
        // Must run while FSession is still set, because Close sends dbClose through it.
        Close();
        FSession = nullptr;
        FSessionName.clear();
        ABSNewDatabaseLookupGeneration();
    }
}

// --- session object ---------------------------------------------------------------------------------------

void TABSDatabase::CreateHandle() {
    // Copies the component's properties into a new session object without connecting it; the
    // callers connect it or create a file with it, and free it on failure.
    auto s = std::make_unique<TABSLocalSession>();
    s->DatabaseName = FDatabaseName;
    s->DatabaseFileName = FDatabaseFileName;
    // The password is turned into bytes of the system's ANSI code page, so characters beyond ASCII
    // may give other bytes on a machine with a different code page.
    s->Password().Password = TABSSecretText(StringToMultiByte(GetACP(), FPassword));
    s->Password().CryptoAlgorithm = FCryptoAlgorithm;
    s->PageSize = FPageSize;
    s->PageCountInExtent = FPageCountInExtent;
    s->MaxSessionCount = FMaxConnections;
    s->ReadOnly = FReadOnly;
    s->Exclusive = FExclusive;
    s->MultiUser = FMultiUser;
    // Single-user sessions of one file share its database data; each multi-user session name has its own.
    if (FMultiUser) s->SessionName = FSessionName;
    s->SessionComponentManager = FSession ? FSession->FHandle : nullptr;
    FOwnHandle = std::move(s);
    // A plain pointer into FOwnHandle, valid until FreeHandle resets the owner.
    FHandle = FOwnHandle.get();
    FAcquiredHandle = false;
}

// Runs from scope guards during unwinding, hence noexcept and the swallowed errors. Calling it
// with no own handle just clears FHandle. Close does not use it for a borrowed handle.
void TABSDatabase::FreeHandle() noexcept {
    if (FOwnHandle) {
        try {
            FOwnHandle->SetConnected(false);
        } catch (...) { // disconnecting gives up the file whatever happens
        }
        FOwnHandle.reset();
    }
    FHandle = nullptr;
}

// Asked after connecting, since RepairNeeded and the header version are read from the connected
// session. Silent mode and a repair already under way answer no. An old format answers yes after a
// message, without a choice.
bool TABSDatabase::DecideRepair() {
    auto* local = dynamic_cast<TABSLocalSession*>(FHandle);
    if (!local || !local->RepairNeeded || FSilentMode || FNoRequestAutoRepair) return false;
    auto* disk = dynamic_cast<TABSDiskDatabaseData*>(local->DatabaseData());
    if (disk && disk->DiskPageManager() && disk->DiskPageManager()->DBHeader().Version < kMinVersionWithoutRepair) {
        EngineUi().ShowInformation(
            u"Database file you are opening is of old format. It will be converted to the current Rizizivu "
            u"Database format now. It is recommended to make a backup of the database before continuing.");
        return true;
    }
    // The file was not closed correctly: a handler decides, else the user.
    bool doRepair = true;
    // The flag starts as true, so a handler that leaves it alone agrees to the repair.
    if (OnNeedRepair) {
        OnNeedRepair(this, doRepair);
        return doRepair;
    }
    return EngineUi().AskYesNo(u"Database file was not correctly closed last time. Do you want to repair it?");
}

namespace {
String& SupportAddress() {
    static String address;
    return address;
}
} // namespace

String ABSSupportAddress() { return SupportAddress(); }

String ABSSetSupportAddress(StringView address) {
    // Hands back the old address so that a caller can restore it later.
    String previous = std::move(SupportAddress());
    SupportAddress() = String(address);
    return previous;
}

void TABSDatabase::RepairOnOpen() {
    const bool oldNoRequest = FNoRequestAutoRepair;
    // Makes DecideRepair answer no if this component is opened during the repair, which would
    // otherwise start another one. The guard puts the old value back even when the repair throws.
    FNoRequestAutoRepair = true;
    ScopeGuard restore([&] { FNoRequestAutoRepair = oldNoRequest; });
    String log;
    // A failed repair is reported as error 20238 in place of the original exception, and the open
    // fails with it. A non-empty log is only a warning, and the open goes on.
    try {
        log = RepairDatabase();
    } catch (const Exception&) {
        const String address = ABSSupportAddress();
        throw EABSException(20238, address.empty() ? String(u"Cannot convert database to the new format.")
                                                   : u"Cannot convert database to the new format. Please contact " +
                                                         address + u" with this issue");
    }
    if (!log.empty()) EngineUi().ShowWarning(log);
}

void TABSDatabase::Connect() {
    CreateHandle();
    // A throw at any later step leaves no handle behind, so Open can call Connect again with
    // another password.
    ScopeGuard fail([this] { FreeHandle(); });
    FOwnHandle->SetConnected(true);
    if (DecideRepair()) {
        // The repair rewrites the closed file; the open goes on with the repaired one.
        FreeHandle();
        RepairOnOpen();
        CreateHandle();
        // DecideRepair is not asked a second time, so one open repairs at most once.
        FOwnHandle->SetConnected(true);
    }
    fail.Dismiss();
}

void TABSDatabase::Open() {
    if (FHandle) return;
    CheckDatabaseName();
    CheckSessionName(true);
    // Borrowing returns early: it skips the session lock, the file check, the copying of settings
    // and the dbOpen notice below. FAcquiredHandle keeps Close from freeing the other component's
    // handle.
    if (FHandleShared)
        for (TABSDatabase* other : FSession->FDatabases)
            if (other != this && other->FHandle && other->FHandleShared && SameText(other->FDatabaseName, FDatabaseName)) {
                FHandle = other->FHandle;
                FAcquiredHandle = true;
                return;
            }
    FSession->LockSession();
    ScopeGuard unlock([this] { FSession->UnlockSession(); });
    // These names are compared exactly, unlike in SameText: "MEMORY" needs no file, while "memory"
    // is treated as a file database.
    const bool shared = FDatabaseName == u"MEMORY" || FDatabaseName == u"TEMP";
    if (!FTemporary && !shared && !FileExists(FDatabaseFileName))
        DatabaseErrorFmt(u"Database file '%s' does not exist", FDatabaseFileName, this);
    // Repeats until a connect succeeds, the password is given up or another error occurs. A
    // handler has to set its flag to true and supply the new password itself; the prompt's text is
    // stored only when confirmed. Silent mode without a handler gives up at the first refusal.
    while (true) {
        try {
            Connect();
            break;
        } catch (const EABSException& e) {
            if (e.NativeError() != kWrongPassword) throw;
            bool again = false;
            if (OnPassword) {
                OnPassword(this, again);
            } else if (!FSilentMode) {
                String password;
                again = EngineUi().PromptPassword(password);
                if (again) FPassword = std::move(password);
            }
            if (!again) throw;
        }
    }
    if (auto* local = dynamic_cast<TABSLocalSession*>(FHandle)) {
        // Takes the mode the session ended up with, not the one requested, and must precede the
        // cleanup below, which is skipped for read-only databases.
        FReadOnly = local->ReadOnly;
        // What a rewrite of this file killed half-way left beside it goes now (only what is proven stale).
        if (!FTemporary && !shared && !FReadOnly) (void)ABSRemoveStaleRewriteFiles(FDatabaseFileName);
        if (!shared) {
            // After connecting, the session's values replace the requested ones, so the properties
            // describe the opened database.
            FCryptoAlgorithm = local->Password().CryptoAlgorithm;
            FPageSize = local->PageSize;
            FPageCountInExtent = local->PageCountInExtent;
            FMaxConnections = local->MaxSessionCount;
        }
    }
    FSession->DBNotification(TABSDatabaseEvent::dbOpen, this);
}

void TABSDatabase::AddDataSet(TABSDataSet* dataSet) {
    // Adding a dataset twice keeps a single entry.
    if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end()) FDataSets.push_back(dataSet);
}

void TABSDatabase::RemoveDataSet(TABSDataSet* dataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

void TABSDatabase::CloseDataSets() {
    // Loops over a copy because a dataset may call RemoveDataSet while disconnecting, which would
    // invalidate iterators into FDataSets.
    for (TABSDataSet* ds : std::vector<TABSDataSet*>(FDataSets)) ds->Disconnect();
}

// Kept tables are released even without a handle. Datasets disconnect and the session hears
// dbClose while the handle still exists; only then is it freed, or merely forgotten if borrowed.
// The reference count restarts at zero.
void TABSDatabase::Close() {
    ABSReleaseKeptTables(this);
    if (!FHandle) return;
    ABSNewDatabaseLookupGeneration();
    CloseDataSets();
    if (!FHandle) return; // a dataset's close handed the database back and closed it
    if (FSession) FSession->DBNotification(TABSDatabaseEvent::dbClose, this);
    if (!FAcquiredHandle)
        FreeHandle();
    else
        FAcquiredHandle = false;
    FHandle = nullptr;
    FRefCount = 0;
}

// Attaches a handle that stays the caller's property, so Close will not free it. Null just closes
// the current connection. The session is resolved first because the handle must belong to that
// same session.
void TABSDatabase::SetHandle(TABSBaseSession* value) {
    if (Connected()) Close();
    if (!value) return;
    CheckDatabaseName();
    CheckSessionName(true);
    if (value->SessionComponentManager != FSession->Handle())
        DatabaseError(u"Database handle owned by a different session", this);
    FHandle = value;
    FSession->DBNotification(TABSDatabaseEvent::dbOpen, this);
    FAcquiredHandle = true;
}

// --- files ------------------------------------------------------------------------------------------------

void TABSDatabase::CreateDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    FSession->LockSession();
    ScopeGuard unlock([this] { FSession->UnlockSession(); });
    CreateHandle();
    // Frees the handle on success as well as on failure, so the component stays closed after
    // creating the file and needs a separate Open.
    ScopeGuard free([this] { FreeHandle(); });
    FOwnHandle->CreateDatabase();
}

bool TABSDatabase::FileOpenInProcess() const { return DatabaseDataList().FindFile(FDatabaseFileName) != nullptr; }

void TABSDatabase::DeleteDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    // CheckClosed covers this component alone; the process-wide list also finds the file when
    // another component has it open.
    if (FileOpenInProcess())
        throw EABSException(20308, u"Cannot delete or rename database file '%s'. Database is open", FDatabaseFileName);
    if (!DeleteFile(FDatabaseFileName))
        throw EABSException(20306, u"Cannot delete database file '%s'", FDatabaseFileName);
}

void TABSDatabase::RenameDatabase(StringView newDatabaseFileName) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    if (FileOpenInProcess())
        throw EABSException(20308, u"Cannot delete or rename database file '%s'. Database is open", FDatabaseFileName);
    if (!RenameFile(FDatabaseFileName, newDatabaseFileName))
        throw EABSException(20307, u"Cannot rename database file '%s' into '%s'", FDatabaseFileName,
                            String(newDatabaseFileName));
    // Changed only after the rename has succeeded, so a failure leaves the component pointing at
    // the existing file.
    FDatabaseFileName = String(newDatabaseFileName);
}

// --- tables, transactions ---------------------------------------------------------------------------------

void TABSDatabase::GetTablesList(std::vector<String>& list) {
    // A connection opened just for this call is closed again, even on an error, while one that was
    // already open is left alone.
    const bool opened = !Connected();
    if (opened) Open();
    ScopeGuard close([&] {
        if (opened) Close();
    });
    FHandle->GetTablesList(list);
}

bool TABSDatabase::TableExists(StringView tableName) {
    // Unlike GetTablesList, this leaves the database open afterwards.
    if (!Connected()) Open();
    return FHandle->TableExists(tableName);
}

void TABSDatabase::StartTransaction() {
    CheckActive();
    // Transactions do not nest, and the check comes before the kept tables are released, so a
    // refused start changes nothing.
    if (FHandle->InTransaction) throw EDatabaseError(u"Database is already within a transaction");
    ABSReleaseKeptTables(this);
    FHandle->StartTransaction();
}

void TABSDatabase::Commit(bool doFlushBuffers) {
    CheckActive();
    // Kept tables go before the handle ends the transaction, the same order as in StartTransaction
    // and Rollback.
    ABSReleaseKeptTables(this);
    FHandle->Commit(doFlushBuffers);
}

void TABSDatabase::Rollback() {
    CheckActive();
    ABSReleaseKeptTables(this);
    FHandle->Rollback();
}

void TABSDatabase::FlushBuffers() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckActive();
    FHandle->FlushBuffers();
}

void TABSDatabase::Checkpoint() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckActive();
    // Does nothing for a handle that is not a local session.
    if (auto* local = dynamic_cast<TABSLocalSession*>(FHandle)) local->Checkpoint();
}

int32_t TABSDatabase::GetDBFileConnectionsCount() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckActive();
    auto* local = dynamic_cast<TABSLocalSession*>(FHandle);
    // Reports 0 for a handle of another kind, so 0 does not mean that the database is closed; that
    // case raises an error above.
    return local ? local->GetDBFileConnectionsCount() : 0;
}

} // namespace brimlow
