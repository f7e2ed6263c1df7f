// The shared state of one open database: the sessions connected to it, its open tables (one table
// data per table, shared by every cursor on it) and its page manager. Its critical section is the lock
// of the whole database: table datas take it as their own lock, and the page manager's section is
// taken inside it. The in-memory, temporary and file databases implement it.
//
// Ownership: the database data owns its table datas (FreeTableData removes and destroys one; a table
// data destroyed otherwise leaves the list by itself). A database data lives in the engine-wide list
// of the query layer (ABSLocalEngine.h), which owns it; its destructor leaves that list.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/String.h"

namespace brimlow {

class TABSConstraintDefs;
class TABSDatabaseData;
class TABSFieldDefs;
class TABSIndexDefs;
class TABSPageManager;
class TABSStorageCursor;
class TABSStorageSession;
class TABSTableData;

// What a database data needs of the list that owns it (the engine-wide list, ABSLocalEngine.h).
class TABSDatabaseDataOwner {
public:
    // Takes the database data out of the list and hands it over; nullptr when it is not there.
    virtual std::unique_ptr<TABSDatabaseData> Remove(TABSDatabaseData* databaseData) = 0;
    // Drops the entry of a database data that is being destroyed (its destructor calls it).
    virtual void Forget(TABSDatabaseData* databaseData) noexcept = 0;

protected:
    ~TABSDatabaseDataOwner() = default;
};

class TABSDatabaseData {
public:
    TABSDatabaseData();
    // Frees every table data, then leaves the list that owns it. Never throws.
    virtual ~TABSDatabaseData();
    TABSDatabaseData(const TABSDatabaseData&) = delete;
    TABSDatabaseData& operator=(const TABSDatabaseData&) = delete;

    // Adds the session (not owned) and sets its SessionID to 0.
    virtual void ConnectSession(TABSStorageSession* session);
    virtual void DisconnectSession(TABSStorageSession* session);
    // With no session connected, the list that owns this object destroys it and true is returned; the
    // caller must not touch it afterwards. False (nothing freed) while a session is connected or when
    // the object is not in a list.
    virtual bool FreeIfNoSessionsConnected();
    // Appends the name of every open table, in list order.
    virtual void GetTablesList(std::vector<String>& list);
    virtual void CreateDatabase() {}
    // Creates the implementation's table data for the cursor's table and adds it to the list.
    virtual TABSTableData* CreateTableData(TABSStorageCursor* cursor) = 0;
    // A table data that stands for a new table of these definitions, for a cursor that makes the
    // table as it opens it: one the implementation kept from a dropped table of the same columns,
    // now empty, in the list under the cursor's table name and ready to open. nullptr (nothing done)
    // when it keeps none that fits; the caller then creates the table.
    virtual TABSTableData* TakeSpareTableData(TABSStorageCursor* /*cursor*/, const TABSFieldDefs& /*fieldDefs*/,
                                              const TABSIndexDefs& /*indexDefs*/,
                                              const TABSConstraintDefs& /*constraintDefs*/) {
        return nullptr;
    }
    // The first open table whose name equals the cursor's, letter case aside; nullptr when none.
    TABSTableData* FindTableData(const TABSStorageCursor* cursor);
    // The same for a caller that holds the lock (Lock) already.
    TABSTableData* FindTableDataLocked(const TABSStorageCursor* cursor) const;
    TABSTableData* FindOrCreateTableData(TABSStorageCursor* cursor);
    // A new object id, unique within the database (fields, indexes, constraints).
    virtual int32_t GetNewObjectId() = 0;
    // The page manager (when set) applies the session's changes.
    virtual void Commit(int32_t sessionID, bool doFlushBuffers);
    // The page manager (when set) drops the session's changes, then every table data rolls back.
    virtual void Rollback(int32_t sessionID);
    virtual void FlushBuffers() {}

    void Lock() { FCSect.lock(); }
    void Unlock() { FCSect.unlock(); }
    std::recursive_mutex& CriticalSection() { return FCSect; }
    // Whether GetTablesList names the table, letter case aside.
    bool TableExists(StringView tableName);

    // Takes a new table data into the list and returns it.
    TABSTableData* AddTableData(std::unique_ptr<TABSTableData> tableData);
    // Removes the table data from the list and destroys it; nothing when it is not in the list.
    void FreeTableData(TABSTableData* tableData);
    // Removes the table data from the list and hands it over; nullptr when it is not in the list.
    std::unique_ptr<TABSTableData> ReleaseTableData(TABSTableData* tableData);
    // Drops the list's entry for a table data that is being destroyed (its destructor calls it).
    void ForgetTableData(TABSTableData* tableData) noexcept;
    int32_t TableDataCount();
    TABSTableData* TableDataAt(int32_t index);

    const std::vector<TABSStorageSession*>& SessionList() const { return FSessionList; }
    const String& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(StringView v) { FDatabaseName = String(v); }
    // The database's page manager (owned by the implementation); nullptr until it sets one.
    TABSPageManager* PageManager() const { return FPageManager; }
    void SetPageManager(TABSPageManager* v) { FPageManager = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool v) { FMultiUser = v; }
    const String& SessionName() const { return FSessionName; }
    void SetSessionName(StringView v) { FSessionName = String(v); }
    int32_t TryCount() const { return FTryCount; }
    int32_t DelayMS() const { return FDelayMS; }
    // The list that owns this object (not owned); set by the list as it takes it in or hands it over.
    void SetOwner(TABSDatabaseDataOwner* owner) { FOwner = owner; }

protected:
    // Destroys every table data (the implementations' destructors call it while they are still whole).
    void FreeAllTableData() noexcept;

    std::recursive_mutex FCSect;
    std::vector<TABSStorageSession*> FSessionList;
    std::vector<std::unique_ptr<TABSTableData>> FTableDataList;
    String FDatabaseName;
    TABSPageManager* FPageManager = nullptr;
    bool FReadOnly = false;
    int32_t FTryCount = 20;
    int32_t FDelayMS = 50;
    bool FMultiUser = false;
    String FSessionName;
    TABSDatabaseDataOwner* FOwner = nullptr;
};

} // namespace brimlow
