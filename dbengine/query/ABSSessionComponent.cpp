/*
 * Runs the process-wide session list, the sessions in it and each session's databases. A session
 * joins the list when constructed and is activated on first need through Handle, which makes its
 * handle the current one. Names lead to sessions and databases, and databases opened by name are
 * held by reference count. gSessionsLock serialises activation and opening by name, FLock guards
 * the list of session pointers, and changes to the sessions or databases raise a generation number
 * by which a remembered lookup is known to be stale.
 */
#include "dbengine/query/ABSSessionComponent.h"

#include <algorithm>
#include <atomic>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Collation.h"
#include "platform/core/Format.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

// --- engine errors ---------------------------------------------------------------------------------------

namespace {
String EngineErrorText(int32_t code, StringView argument) {
    switch (code) {
    case -13: return u"Table is locked";
    case -12: return u"Record is locked";
    case -11: return u"Cannot cancel operation in temporary mode";
    case -10: return u"Cannot delete record in temporary mode";
    case -9: return u"Cannot update record in temporary mode";
    case -8: return String(argument);
    case -7: return u"Error deleting record - record was deleted by other process";
    case -6: return u"Error updating record - record was deleted by other process";
    case -5: return u"Error deleting record - record was modified by other process";
    case -4: return u"Error updating record - record was modified by other process";
    case -3: return u"Error deleting record";
    case -2: return u"Error updating record";
    case -1: return u"Error adding record";
    default: return String();
    }
}
} // namespace

// The text is worked out twice, once inside the numbered message and once alone for
// ErrorMessage(). For codes other than -8 the errorMessage argument is dropped: -12 gives 'Record
// is locked' whatever was passed.
EABSEngineError::EABSEngineError(int32_t errorCode, StringView errorMessage, std::exception_ptr cause)
    : EDatabaseError(Format(u"Rizizivu Engine Error # %d %s", errorCode, EngineErrorText(errorCode, errorMessage))),
      FErrorCode(errorCode), FErrorMessage(EngineErrorText(errorCode, errorMessage)), FCause(std::move(cause)) {}

// --- process-wide state -----------------------------------------------------------------------------------

namespace {
// Re-entrant because calls nest: OpenDatabase holds it while FindDatabase takes it again, and
// Handle may run SetActive, which locks too.
std::recursive_mutex gSessionsLock;            // the sessions' lock
std::unique_ptr<TABSSessionList> gSessionList;
std::unique_ptr<TABSSessionComponentManager> gEngineHandle; // the default session's handle
// Written by any thread that makes a session current, read under the session list's own lock: atomic.
std::atomic<TABSSessionComponentManager*> gCurrentHandle{nullptr};
std::atomic<uint64_t> gDatabaseLookupGeneration{1}; // see ABSDatabaseLookupGeneration

TABSSessionComponentManager* InitializeEngine() {
    if (!gEngineHandle) gEngineHandle = std::make_unique<TABSSessionComponentManager>();
    return gEngineHandle.get();
}

void FinalizeEngine() noexcept {
    // Cleared before the handle is freed, so gCurrentHandle is not left pointing at it; another
    // session's handle stays current.
    if (gCurrentHandle == gEngineHandle.get()) gCurrentHandle = nullptr;
    gEngineHandle.reset();
}

bool SameText(StringView a, StringView b) { return AnsiSameText(a, b); }
} // namespace

namespace session_detail {
void CreateSessionList() { gSessionList = std::make_unique<TABSSessionList>(); }
void FreeSessionList() noexcept {
    if (!gSessionList) return;
    // Runs while gSessionList still points at the list, because each session's destructor reaches
    // it through Sessions() to leave it and give back its number.
    gSessionList->FreeAll();
    gSessionList.reset();
}
} // namespace session_detail

TABSSessionList* Sessions() { return gSessionList.get(); }

uint64_t ABSDatabaseLookupGeneration() { return gDatabaseLookupGeneration.load(); }

void ABSNewDatabaseLookupGeneration() { gDatabaseLookupGeneration.fetch_add(1); }

// --- session list -----------------------------------------------------------------------------------------

TABSSessionList::~TABSSessionList() { FreeAll(); }

// Sessions made by OpenSession are freed through FOwnedSessions, the others by a plain delete, so
// a session still listed here must live on the heap.
void TABSSessionList::FreeAll() noexcept {
    // Every session, last first; each leaves the list before it is destroyed.
    while (true) {
        TABSSession* last = nullptr;
        {
            // Held only to take the last session off; the destructor, which takes gSessionsLock
            // and closes databases, runs without FLock.
            std::lock_guard guard(FLock);
            if (FSessions.empty()) break;
            last = FSessions.back();
            FSessions.pop_back();
        }
        auto owned = std::find_if(FOwnedSessions.begin(), FOwnedSessions.end(),
                                  [&](const auto& s) { return s.get() == last; });
        if (owned != FOwnedSessions.end()) {
            std::unique_ptr<TABSSession> s = std::move(*owned);
            FOwnedSessions.erase(owned);
            s.reset();
        } else {
            delete last;
        }
    }
    FOwnedSessions.clear();
}

int32_t TABSSessionList::Count() {
    std::lock_guard guard(FLock);
    return static_cast<int32_t>(FSessions.size());
}

void TABSSessionList::AddSession(TABSSession* session) {
    std::lock_guard guard(FLock);
    // Whichever session finds the list empty becomes the default. RemoveSession passes the flag to
    // nobody, so once the default has left, DefaultSession gives nullptr while the others remain.
    if (FSessions.empty()) session->FDefault = true;
    FSessions.push_back(session);
    ABSNewDatabaseLookupGeneration();
}

void TABSSessionList::RemoveSession(TABSSession* session) {
    std::lock_guard guard(FLock);
    FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), session), FSessions.end());
    ABSNewDatabaseLookupGeneration();
}

TABSSession* TABSSessionList::DefaultSession() {
    std::lock_guard guard(FLock);
    for (TABSSession* s : FSessions)
        if (s->FDefault) return s;
    return nullptr;
}

TABSSession* TABSSessionList::FindSession(StringView sessionName) {
    if (sessionName.empty()) return DefaultSession();
    std::lock_guard guard(FLock);
    for (TABSSession* s : FSessions)
        if (SameText(s->SessionName(), sessionName)) return s;
    return nullptr;
}

TABSSession* TABSSessionList::GetSession(StringView sessionName) {
    TABSSession* s = FindSession(sessionName);
    if (!s) RaiseABSError(20002, "Invalid session name '%s'", String(sessionName));
    return s;
}

void TABSSessionList::GetSessionNames(std::vector<String>& list) {
    std::lock_guard guard(FLock);
    list.clear();
    for (TABSSession* s : FSessions) list.push_back(s->SessionName());
}

TABSSession* TABSSessionList::OpenSession(StringView sessionName) {
    TABSSession* s = FindSession(sessionName);
    if (!s) {
        // The constructor already puts the session into FSessions; FOwnedSessions adds only the
        // ownership. If SetSessionName raises, made frees the session and its destructor takes it
        // off the list again.
        auto made = std::make_unique<TABSSession>();
        made->SetSessionName(sessionName);
        s = made.get();
        FOwnedSessions.push_back(std::move(made));
    }
    s->SetActive(true);
    return s;
}

TABSSession* TABSSessionList::CurrentSession() {
    std::lock_guard guard(FLock);
    TABSSessionComponentManager* const current = gCurrentHandle.load();
    // Without this test a null handle would match the first inactive session, whose FHandle is
    // null too.
    if (!current) return nullptr;
    for (TABSSession* s : FSessions)
        if (s->FHandle == current) return s;
    return nullptr;
}

void TABSSessionList::SetCurrentSession(TABSSession* session) {
    if (session) gCurrentHandle = session->Handle();
}

int32_t TABSSessionList::TakeSessionNumber() {
    std::lock_guard guard(gSessionsLock);
    // Takes the first free slot and grows only when there is none: with 0, 1 and 2 taken and 1
    // released, the next call gives 1 and the one after it 3.
    size_t i = 0;
    while (i < FSessionNumbers.size() && FSessionNumbers[i]) ++i;
    if (i == FSessionNumbers.size()) FSessionNumbers.push_back(false);
    FSessionNumbers[i] = true;
    return static_cast<int32_t>(i);
}

void TABSSessionList::ReleaseSessionNumber(int32_t number) {
    std::lock_guard guard(gSessionsLock);
    if (number >= 0 && static_cast<size_t>(number) < FSessionNumbers.size())
        FSessionNumbers[static_cast<size_t>(number)] = false;
}

// --- session ----------------------------------------------------------------------------------------------

TABSSession::TABSSession(TComponent* owner) {
    if (owner) {
        // The checks run before the session joins the owner.
        for (int32_t i = 0; i < owner->ComponentCount(); ++i)
            if (auto* other = dynamic_cast<TABSSession*>(owner->Components(i)); other && other->FAutoSessionName)
                DatabaseErrorFmt(u"Cannot add a session to the form or data-module while session '%s' has "
                                 u"AutoSessionName enabled",
                                 other->Name());
    }
    // Comes after the checks because a constructor that throws gets no destructor call, so an
    // entry made earlier would stay in the list as a dangling pointer.
    if (Sessions()) Sessions()->AddSession(this);
    if (owner) JoinOwner(owner);
}

TABSSession::~TABSSession() {
    Destroying();
    try {
        SetActive(false);
    } catch (...) { // a database that fails to close is given up
    }
    if (FSessionNumber >= 0 && Sessions()) Sessions()->ReleaseSessionNumber(FSessionNumber);
    if (Sessions()) Sessions()->RemoveSession(this);
    // Declared databases that outlive their session forget it.
    for (TABSDatabase* db : FDatabases) db->FSession = nullptr;
    FDatabases.clear();
}

void TABSSession::CheckInactive() {
    if (Active()) DatabaseError(u"Cannot perform this operation on an active session", this);
}

void TABSSession::SetActive(bool value) {
    // During loading the wish is only noted; Loaded acts on it once the name is settled.
    if (ComponentState().Contains(TComponentStateFlag::csLoading)) {
        FStreamedActive = value;
        return;
    }
    if (value == Active()) return;
    std::lock_guard guard(gSessionsLock);
    if (value) {
        // Runs before the name test and while FHandle is still null, so the handler can still set
        // the session name.
        if (OnStartup) OnStartup(this);
        if (FSessionName.empty()) DatabaseError(u"Session name missing", this);
        if (!FDefault) {
            // Activating the default session re-enters gSessionsLock and ends there, as the
            // default takes the other branch. It also makes the default's handle current, which
            // the assignment below replaces with this session's.
            if (TABSSession* d = Sessions() ? Sessions()->DefaultSession() : nullptr) d->SetActive(true);
            FOwnHandle = std::make_unique<TABSSessionComponentManager>();
            FHandle = FOwnHandle.get();
        } else {
            FHandle = InitializeEngine();
        }
        gCurrentHandle = FHandle;
        return;
    }
    gCurrentHandle = FHandle;
    // Raised before any database closes, so OpenFoundDatabase, which compares under the lock held
    // here, turns down lookups made earlier.
    ABSNewDatabaseLookupGeneration();
    // Walks backwards because a deleted temporary database removes itself from FDatabases. The
    // index is tested again in case a step removes more than one entry: if the step at index 2 of
    // three removes two, index 1 is skipped and index 0 follows.
    for (size_t i = FDatabases.size(); i-- > 0;) {
        if (i >= FDatabases.size()) continue;
        TABSDatabase* db = FDatabases[i];
        if (db->Temporary())
            delete db; // leaves FDatabases in its destructor
        else
            db->Close();
    }
    if (!FDefault) {
        FOwnHandle.reset();
        TABSSession* d = Sessions() ? Sessions()->DefaultSession() : nullptr;
        gCurrentHandle = d ? d->FHandle : nullptr;
    } else {
        FinalizeEngine();
    }
    // Cleared last, so a database whose Close raises leaves the session active.
    FHandle = nullptr;
}

TABSSessionComponentManager* TABSSession::Handle() {
    if (!Active()) SetActive(true);
    gCurrentHandle = FHandle;
    return FHandle;
}

void TABSSession::LockSession() {
    gSessionsLock.lock();
    try {
        Handle();
    } catch (...) {
        // Callers arrange UnlockSession only after this method has returned, so a failed
        // activation must give the lock back here.
        gSessionsLock.unlock();
        throw;
    }
}

void TABSSession::UnlockSession() { gSessionsLock.unlock(); }

void TABSSession::SetSessionName(StringView value) {
    if (FAutoSessionName && !FUpdatingAutoSessionName)
        DatabaseError(u"Cannot modify SessionName while AutoSessionName is enabled", this);
    CheckInactive();
    // FindSession ignores letter case, so 'main' is refused while another session is called
    // 'Main', yet a session may change the case of its own name. An empty name skips the test
    // because FindSession would answer the default session for it.
    if (!value.empty() && Sessions()) {
        TABSSession* other = Sessions()->FindSession(value);
        if (other && other != this) DatabaseErrorFmt(u"Duplicate session name '%s'", value, this);
    }
    FSessionName = String(value);
    ABSNewDatabaseLookupGeneration();
}

void TABSSession::CheckOwnerSessions(bool allSessions) {
    TComponent* owner = Owner();
    if (!owner) return;
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TABSSession*>(owner->Components(i));
        if (!other || other == this) continue;
        if (allSessions)
            DatabaseError(u"Cannot enable AutoSessionName property with more than one session on a form or data-module",
                          this);
        if (other->FAutoSessionName)
            DatabaseErrorFmt(u"Cannot add a session to the form or data-module while session '%s' has "
                             u"AutoSessionName enabled",
                             other->Name(), this);
    }
}

void TABSSession::SetAutoSessionName(bool value) {
    if (value == FAutoSessionName) return;
    if (value) {
        CheckInactive();
        CheckOwnerSessions(true);
        FAutoSessionName = true;
        FSessionNumber = Sessions() ? Sessions()->TakeSessionNumber() : 0;
        UpdateAutoSessionName();
    } else {
        // The number becomes free for reuse, while the session keeps its last automatic name.
        if (FSessionNumber > -1 && Sessions()) Sessions()->ReleaseSessionNumber(FSessionNumber);
        FSessionNumber = -1;
        FAutoSessionName = false;
    }
}

void TABSSession::UpdateAutoSessionName() {
    FUpdatingAutoSessionName = true;
    ScopeGuard done([this] { FUpdatingAutoSessionName = false; });
    // A component named Main with number 0 becomes 'Main_1'. The flag set above lets this call
    // past the AutoSessionName test, and the guard lowers it even when the name is refused.
    SetSessionName(Format(u"%s_%d", Name(), FSessionNumber + 1));
    // The owner's databases follow the new name.
    if (TComponent* owner = Owner())
        for (int32_t i = 0; i < owner->ComponentCount(); ++i)
            if (auto* db = dynamic_cast<TABSDatabase*>(owner->Components(i)); db && !SameText(db->SessionName(), FSessionName))
                db->SetSessionName(FSessionName);
}

void TABSSession::Loaded() {
    // Must precede activation, since SetSessionName refuses an active session.
    if (FAutoSessionName) UpdateAutoSessionName();
    if (FStreamedActive) SetActive(true);
}

void TABSSession::SetName(StringView name) {
    TComponent::SetName(name);
    if (FAutoSessionName) UpdateAutoSessionName();
}

TABSDatabase* TABSSession::FindDatabase(StringView databaseName) {
    LockSession();
    ScopeGuard unlock([this] { UnlockSession(); });
    // A declared database without a name is passed over, so an empty databaseName cannot lead to
    // one.
    for (TABSDatabase* db : FDatabases)
        if ((!db->DatabaseName().empty() || db->Temporary()) && SameText(db->DatabaseName(), databaseName)) return db;
    return nullptr;
}

TABSDatabase* TABSSession::FindDatabaseForOwner(TComponent* owner, StringView databaseName) {
    // A database with a shared handle on the same owner wins over an earlier one of that name in
    // the session, so two forms that each hold a 'Main' each get their own.
    if (owner)
        for (TABSDatabase* db : FDatabases)
            if (db->Owner() == owner && db->HandleShared() && SameText(db->DatabaseName(), databaseName)) return db;
    return FindDatabase(databaseName);
}

TABSDatabase* TABSSession::OpenDatabase(StringView databaseName) {
    LockSession();
    ScopeGuard unlock([this] { UnlockSession(); });
    TABSDatabase* db = FindDatabaseForOwner(nullptr, databaseName);
    bool made = false;
    if (!db) {
        db = new TABSDatabase(this); // owned by this session
        made = true;
        try {
            db->SetDatabaseName(databaseName);
        } catch (...) {
            delete db;
            throw;
        }
        db->SetKeepConnection(FKeepConnections);
        // From here on the session may delete the database: on deactivation, in DropConnections,
        // or in CloseDatabase at count 0 when KeepConnection is off.
        db->FTemporary = true;
        db->SetSilentMode(true);
    }
    try {
        db->Open();
    } catch (...) {
        // A database that was found, not made here, survives a failed open, and its count is
        // unchanged because it rises only after Open.
        if (made) delete db;
        throw;
    }
    ++db->FRefCount;
    return db;
}

TABSDatabase* TABSSession::OpenFoundDatabase(TABSSession* session, TABSDatabase* database, uint64_t generation) {
    // The generation changes under this lock wherever a database leaves a session's list.
    std::lock_guard guard(gSessionsLock);
    // RemoveDatabase starts a new generation under this same lock, so equal numbers mean database
    // is still listed. Neither pointer is used before this test.
    if (generation != gDatabaseLookupGeneration.load()) return nullptr;
    session->LockSession();
    ScopeGuard unlock([session] { session->UnlockSession(); });
    database->Open();
    ++database->FRefCount;
    return database;
}

void TABSSession::CloseDatabase(TABSDatabase* database) {
    if (!database) return;
    if (database->FRefCount > 0) --database->FRefCount;
    // With KeepConnection on, the database stays open at count 0, and a temporary one then waits
    // for DropConnections or deactivation. One already being destroyed is not deleted a second
    // time.
    if (database->FRefCount == 0 && !database->KeepConnection()) {
        if (!database->Temporary())
            database->Close();
        else if (!database->ComponentState().Contains(TComponentStateFlag::csDestroying))
            delete database;
    }
}

void TABSSession::DropConnections() {
    for (size_t i = FDatabases.size(); i-- > 0;) {
        if (i >= FDatabases.size()) continue;
        TABSDatabase* db = FDatabases[i];
        // Unlike CloseDatabase, this ignores KeepConnection, so it also ends idle connections that
        // were being kept.
        if (db->Temporary() && db->FRefCount == 0) delete db;
    }
}

void TABSSession::GetDatabaseNames(std::vector<String>& list) {
    list.clear();
    for (TABSDatabase* db : FDatabases) list.push_back(db->DatabaseName());
    std::sort(list.begin(), list.end(), [](const String& a, const String& b) { return AnsiCompareText(a, b) < 0; });
}

void TABSSession::GetTableNames(StringView databaseName, std::vector<String>& list) {
    list.clear();
    // OpenDatabase would otherwise make a nameless temporary database for an empty name.
    if (databaseName.empty()) return;
    TABSDatabase* db = OpenDatabase(databaseName);
    ScopeGuard release([&] { CloseDatabase(db); });
    db->Handle()->GetTablesList(list);
}

void TABSSession::AddDatabase(TABSDatabase* database) {
    FDatabases.push_back(database);
    ABSNewDatabaseLookupGeneration();
    DBNotification(TABSDatabaseEvent::dbAdd, database);
}

void TABSSession::RemoveDatabase(TABSDatabase* database) {
    {
        // Erasing and starting the new generation form one step under the lock, which
        // OpenFoundDatabase relies on. The notification waits until this block has released it.
        std::lock_guard guard(gSessionsLock);
        FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), database), FDatabases.end());
        ABSNewDatabaseLookupGeneration();
    }
    DBNotification(TABSDatabaseEvent::dbRemove, database);
}

void TABSSession::DBNotification(TABSDatabaseEvent event, TABSDatabase* database) {
    if (OnDBNotify) OnDBNotify(event, database);
}

} // namespace brimlow
