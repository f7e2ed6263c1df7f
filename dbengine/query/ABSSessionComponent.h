// Session components: the process-wide list of sessions (with the default session "Default", made at
// engine start-up), each session's database components, and the engine error that the dataset
// components raise for a cursor's result codes -13 to -1.
//
// One process-wide re-entrant lock (LockSession) covers activation, deactivation, database opens and
// creations and the automatic session numbers; the list's own lock covers adding, finding and listing.
#pragma once

#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/query/ABSSession.h"
#include "platform/dataset/Component.h"

namespace brimlow {

class TABSDatabase;
class TABSSession;

// The dataset layer's error for a cursor's result code: "Rizizivu Engine Error # ", the code, one
// blank and the code's text (the errorMessage argument for -8; empty for codes without a text). For
// -8 it may carry the failure that stopped the post (a constraint's engine error), which the SQL
// layer raises in its place.
class EABSEngineError : public EDatabaseError {
public:
    EABSEngineError(int32_t errorCode, StringView errorMessage, std::exception_ptr cause = nullptr);
    int32_t ErrorCode() const { return FErrorCode; }
    const String& ErrorMessage() const { return FErrorMessage; }
    const std::exception_ptr& Cause() const { return FCause; }

private:
    int32_t FErrorCode;
    String FErrorMessage;
    std::exception_ptr FCause;
};

enum class TABSDatabaseEvent : uint8_t { dbOpen = 0, dbClose = 1, dbAdd = 2, dbRemove = 3 };
using TABSDatabaseNotifyEvent = std::function<void(TABSDatabaseEvent event, TABSDatabase* database)>;
using TNotifyEvent = std::function<void(TComponent* sender)>;

class TABSSessionList {
public:
    TABSSessionList() = default;
    // Frees every session from the last to the first. Never throws.
    ~TABSSessionList();
    TABSSessionList(const TABSSessionList&) = delete;
    TABSSessionList& operator=(const TABSSessionList&) = delete;

    int32_t Count();
    // An empty name gives the default session; otherwise the first session of that name, letter case
    // aside; nullptr when none.
    TABSSession* FindSession(StringView sessionName);
    // FindSession, raising 20002 "Invalid session name '%s'" when there is none.
    TABSSession* GetSession(StringView sessionName);
    // Every session's name in list order (the list is cleared first).
    void GetSessionNames(std::vector<String>& list);
    // The session of that name, made (without owner, owned by this list) when there is none; active.
    TABSSession* OpenSession(StringView sessionName);
    // The session whose handle is current (nullptr when none); setting makes its handle current.
    TABSSession* CurrentSession();
    void SetCurrentSession(TABSSession* session);
    TABSSession* DefaultSession();

    // Frees every session, last first (shut-down).
    void FreeAll() noexcept;

private:
    friend class TABSSession;
    void AddSession(TABSSession* session);
    void RemoveSession(TABSSession* session);
    // The lowest free automatic-name number, taken.
    int32_t TakeSessionNumber();
    void ReleaseSessionNumber(int32_t number);

    std::recursive_mutex FLock;
    std::vector<TABSSession*> FSessions;
    std::vector<bool> FSessionNumbers;
    std::vector<std::unique_ptr<TABSSession>> FOwnedSessions; // made by OpenSession
};

// The engine's session list; nullptr outside start-up and shut-down (ABSEngineStartup.h).
TABSSessionList* Sessions();

// The number of the current state of the session list and the sessions' database lists: every change
// that can change which session and database a session name and a database name lead to (a session
// or database added, removed, renamed or closed, a session deactivated) gives a new one. Never 0.
uint64_t ABSDatabaseLookupGeneration();
// Starts a new lookup generation (the session and database components call it on such a change).
void ABSNewDatabaseLookupGeneration();

class TABSSession : public TComponent {
public:
    // Joins the session list (the first session ever added is the default one). Raises when the
    // owner holds a session with AutoSessionName on.
    explicit TABSSession(TComponent* owner = nullptr);
    // Deactivates and leaves the session list. Never throws.
    ~TABSSession() override;

    bool Active() const { return FHandle != nullptr; }
    // Activating: OnStartup, "Session name missing" for an empty name, the default session first,
    // then a handle. Deactivating closes the declared databases and frees the temporary ones.
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool value);
    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool value) { FKeepConnections = value; }
    const String& SessionName() const { return FSessionName; }
    void SetSessionName(StringView value);
    bool IsDefault() const { return FDefault; }
    int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
    TABSDatabase* Databases(int32_t index) const { return FDatabases[static_cast<size_t>(index)]; }
    // The handle; activates the session first when inactive, and makes it current.
    TABSSessionComponentManager* Handle();

    // The process-wide session lock with this session made current (activated when inactive).
    void LockSession();
    void UnlockSession();

    // The first database of that name, letter case aside; nullptr when none.
    TABSDatabase* FindDatabase(StringView databaseName);
    // A database of that name, or a new temporary silent one; opened, its reference count raised.
    TABSDatabase* OpenDatabase(StringView databaseName);
    // OpenDatabase once more of the database a name lookup through session found while the lookup
    // generation was generation: nullptr (nothing done) when the generation has changed since, as
    // the same names could then lead elsewhere and database may be gone.
    static TABSDatabase* OpenFoundDatabase(TABSSession* session, TABSDatabase* database, uint64_t generation);
    // Lowers the reference count; at 0 without KeepConnection a declared database closes and a
    // temporary one is freed.
    void CloseDatabase(TABSDatabase* database);
    // Frees every temporary database that nobody references.
    void DropConnections();
    // The names of the session's databases, sorted.
    void GetDatabaseNames(std::vector<String>& list);
    void GetTableNames(StringView databaseName, std::vector<String>& list);

    TNotifyEvent OnStartup;
    TABSDatabaseNotifyEvent OnDBNotify;

    // With AutoSessionName, the session name follows.
    void SetName(StringView name) override;

protected:
    void Loaded() override;

private:
    friend class TABSDatabase;
    friend class TABSSessionList;
    void AddDatabase(TABSDatabase* database);
    void RemoveDatabase(TABSDatabase* database);
    void DBNotification(TABSDatabaseEvent event, TABSDatabase* database);
    void CheckInactive();
    void CheckOwnerSessions(bool allSessions);
    void UpdateAutoSessionName();
    TABSDatabase* FindDatabaseForOwner(TComponent* owner, StringView databaseName);

    std::unique_ptr<TABSSessionComponentManager> FOwnHandle; // a non-default session's own handle
    TABSSessionComponentManager* FHandle = nullptr;
    std::vector<TABSDatabase*> FDatabases;
    bool FStreamedActive = false;
    bool FKeepConnections = true;
    bool FDefault = false;
    bool FAutoSessionName = false;
    bool FUpdatingAutoSessionName = false;
    String FSessionName;
    int32_t FSessionNumber = -1;
};

// The process-wide session state that start-up makes and shut-down frees (ABSEngineStartup.cpp).
namespace session_detail {
void CreateSessionList();
void FreeSessionList() noexcept;
} // namespace session_detail

} // namespace brimlow
