// The database component: opens one database (a file, or the process's MEMORY or TEMP database) for
// its session component, with the settings a file is opened or created with; makes the engine session
// object (TABSLocalSession) when it opens and frees it when it closes; asks for a password and decides
// about repair through the engine's dialogs (ABSEngineUi.h).
//
// The password never appears in a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/storage/ABSCryptoTypes.h"
#include "platform/dataset/Component.h"

namespace brimlow {

class TABSLocalSession;
class TABSDataSet;

// The address that the repair failure (20238) asks the user to write to: none until the program
// names one (the message then ends after its first sentence). Setting answers the one it replaces.
String ABSSupportAddress();
String ABSSetSupportAddress(StringView address);

using TABSDatabaseProgressEvent = std::function<void(TComponent* sender, int32_t percentDone, bool& cont)>;
using TABSPasswordEvent = std::function<void(TComponent* sender, bool& continueOpen)>;
using TABSOnNeedRepairEvent = std::function<void(TComponent* sender, bool& doRepair)>;

class TABSDatabase : public TComponent {
public:
    // Joins owner when it is a session component, else the default session.
    explicit TABSDatabase(TComponent* owner = nullptr);
    // Closes and leaves the session. Never throws.
    ~TABSDatabase() override;

    // Opens: the session object connects to the database. A missing file (unless temporary) raises
    // "Database file '%s' does not exist"; a wrong password asks OnPassword or the engine's prompt
    // (not in SilentMode) and tries again while the answer is to continue, else 30445 passes on. A
    // file that needs repair is repaired in place when the decision is to repair (OnNeedRepair, else
    // the user; an older format after a notice), its log shown as a warning; a failed repair raises
    // 20238. SilentMode or NoRequestAutoRepair open without repair. After a failure the database is
    // closed.
    void Open();
    void Close();
    bool Connected() const { return FHandle != nullptr; }
    void SetConnected(bool value);

    // Creates the file with this component's page settings, password and maximum connections; the
    // database stays closed. Raises 20092 for a file this process has open.
    void CreateDatabase();
    // Deletes the file: raises 20306 when it cannot be deleted, 20308 while this process has it open.
    void DeleteDatabase();
    // Renames the file (never over an existing file): raises 20307 when it cannot be renamed, 20308
    // while this process has it open; DatabaseFileName follows only a successful rename.
    void RenameDatabase(StringView newDatabaseFileName);
    // The table names; opens for the call when closed (and closes again, also on failure).
    void GetTablesList(std::vector<String>& list);
    // Opens when closed (and stays open).
    bool TableExists(StringView tableName);
    void StartTransaction();
    void Commit(bool doFlushBuffers = true);
    void Rollback();
    void FlushBuffers();
    // The database file alone holds every commit, on the device, so that a copy of it misses none
    // (commits may wait in the redo log otherwise). Outside a transaction.
    void Checkpoint();
    int32_t GetDBFileConnectionsCount();
    bool InTransaction() const;
    // Whether DatabaseFileName exists.
    bool Exists() const;
    // Raises "Duplicate database name '%s'" when another database of the session has the name (two
    // with HandleShared are tolerated; an unreferenced temporary one is freed).
    void ValidateName(StringView name);

    // The engine session object while open (nullptr while closed); not owned by the caller.
    TABSBaseSession* Handle() const { return FHandle; }
    // Hands in a session object of this component's session (closing first).
    void SetHandle(TABSBaseSession* value);
    TABSSession* Session() const { return FSession; }

    const String& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(StringView value);
    const String& DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(StringView value);
    const String& SessionName() const { return FSessionName; }
    void SetSessionName(StringView value);
    void SetPassword(StringView value) { FPassword = String(value); }
    bool HasPassword() const { return !FPassword.empty(); }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { FExclusive = value; }
    bool HandleShared() const { return FHandleShared; }
    void SetHandleShared(bool value) { FHandleShared = value; }
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool value);
    bool Temporary() const { return FTemporary; }
    int32_t MaxConnections() const { return FMaxConnections; }
    void SetMaxConnections(int32_t value) { FMaxConnections = value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool value) { FMultiUser = value; }
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool value) { FSilentMode = value; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
    bool NoRequestAutoRepair() const { return FNoRequestAutoRepair; }
    void SetNoRequestAutoRepair(bool value) { FNoRequestAutoRepair = value; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t value) { FPageSize = value; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t value) { FPageCountInExtent = value; }
    TABSCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
    void SetCryptoAlgorithm(TABSCryptoAlgorithm value) { FCryptoAlgorithm = value; }
    static String CurrentVersion() { return u"6.07 "; }
    int32_t RefCount() const { return FRefCount; }
    // The datasets that hold this database (not owned); closing the database closes them first, so no
    // cursor outlives its session object.
    int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
    TABSDataSet* DataSets(int32_t index) const { return FDataSets[static_cast<size_t>(index)]; }
    void AddDataSet(TABSDataSet* dataSet);
    void RemoveDataSet(TABSDataSet* dataSet);
    void CloseDataSets();

    // --- maintenance (ABSDatabaseMaintenance.cpp) ------------------------------------------------
    // Every rewrite copies all tables into a new file written beside the target (mode 0600, flushed,
    // given the replaced file's permission bits, renamed over the target in one step, folder flushed):
    // the target changes only on success; a failed or aborted rewrite removes its new file. Refused
    // before anything is written: a named target that is the database itself (20340), a target or an
    // in-place source this process has open (20341). Requires: the database is closed.

    // Into a new file: false never (a failed rewrite raises 30456 with the log).
    bool CompactDatabase(StringView newDatabaseFileName);
    bool CompactDatabase();
    // Tables or rows that cannot be copied are left out and named in the log. Before the source is
    // opened a flushed byte copy of it is kept as the first free name of "<file>.bak", "<file>.bak.1",
    // ..., named in the log's last line; the log starts with the file check's findings.
    bool RepairDatabase(StringView newDatabaseFileName, String& log);
    // In place; answers the log ("Unknown error" for a failure that left none).
    String RepairDatabase();
    String ChangePassword(StringView newPassword, TABSCryptoAlgorithm newCryptoAlgorithm);
    String ChangePassword(StringView newPassword);
    // In place with all five values; NewMaxConnections <= 0 raises 20274 before anything is written.
    bool ChangeDatabaseSettings(String& log, bool ignoreErrors, StringView newPassword,
                                TABSCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                                int32_t newPageCountInExtent, int32_t newMaxConnections);
    // Cuts unused pages off the end of the file.
    void TruncateDatabase();
    // Writes the stub followed by the database into exeDbFileName (through a new file renamed into
    // place); an output that is the database or the stub is refused (20342).
    void MakeExecutableDatabase(StringView exeStubFileName, StringView exeDbFileName);

    TABSPasswordEvent OnPassword;
    TABSOnNeedRepairEvent OnNeedRepair;
    TNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact, BeforeChangePassword,
        AfterChangePassword, BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
    TABSDatabaseProgressEvent OnRepairProgress, OnCompactProgress, OnChangePasswordProgress,
        OnChangeDatabaseSettingsProgress;

protected:
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TABSSession;
    void CheckDatabaseName();
    void CheckSessionName(bool required);
    void CheckActive();
    void CheckInactive();
    void CheckClosed();
    // Opens the database file's session object once; 30445 and repair decisions pass to Open.
    void Connect();
    void CreateHandle();
    void FreeHandle() noexcept;
    bool DecideRepair();
    void RepairOnOpen();
    // The maintenance operations' common rewrite (see ABSDatabaseMaintenance.cpp).
    struct TRewrite;
    bool RebuildDatabase(const TRewrite& rw, String& log);
    void OpenAndCloseOnce();
    // Whether a session object of this process has DatabaseFileName open.
    bool FileOpenInProcess() const;

    std::unique_ptr<TABSLocalSession> FOwnHandle; // the session object this component made
    std::vector<TABSDataSet*> FDataSets;
    TABSBaseSession* FHandle = nullptr;
    TABSSession* FSession = nullptr;
    bool FKeepConnection = true;
    bool FTemporary = false;
    bool FStreamedConnected = false;
    bool FAcquiredHandle = false;
    bool FHandleShared = false;
    bool FReadOnly = false;
    bool FExclusive = false;
    int32_t FRefCount = 0;
    String FSessionName;
    String FDatabaseName;
    String FDatabaseFileName;
    String FPassword;
    TABSCryptoAlgorithm FCryptoAlgorithm = TABSCryptoAlgorithm::craRijndael_128;
    int32_t FPageSize = 4096;
    int32_t FPageCountInExtent = 8;
    bool FNoRequestAutoRepair = false;
    bool FSilentMode = false;
    bool FMultiUser = false;
    int32_t FMaxConnections = 500;
    bool FDisableTempFiles = false;
};

} // namespace brimlow
