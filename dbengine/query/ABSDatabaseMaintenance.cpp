// Database maintenance of the database component: every rewrite (compaction, repair, password and
// settings changes) copies each table into a new database file and puts that file in place of the
// target in one rename; truncation; executable databases.
//
// A rewrite never deletes or writes over the original before the new file is whole:
//   1. refusals (named target = the source by device and inode; a target or in-place source open in
//      this process), before anything is written;
//   2. new files of earlier rewrites of the target whose process died are removed (only those proven
//      stale: ABSRemoveStaleRewriteFiles); free space in the target's folder (twice the source's size when a backup is kept);
//   3. with IgnoreErrors: a flushed byte copy of the source as "<file>.bak[.n]" (its repair pass writes
//      into the source), then the file check's findings start the log;
//   4. a new file, created exclusively with mode 0600 beside the target and marked as in use by a lock
//      while the rewrite lives, gets every table. With IgnoreErrors, a table that cannot be copied as it
//      stands is read out of the byte copy instead (ABSFileSalvage.h: its readable record pages, with
//      the definitions the file still states), and so is every table of a source that cannot be
//      opened at all because its header or its table list is damaged (when the pages prove the layout;
//      a table whose entry in the list is cut short is completed from its pages);
//   5. it is truncated, flushed and given the replaced file's permission bits, renamed over the target,
//      and the folder is flushed. The source stays open exclusively until the rename, so no other
//      opener can change it meanwhile.
// A failure or an abort at any step removes the new file (and its journal or redo log) and leaves the target.
#include "dbengine/query/ABSDatabaseMaintenance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineUi.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSSalvageCopy.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFileSalvage.h"
#include "dbengine/storage/ABSRedoLog.h"
#include "dbengine/storage/ABSRollbackJournal.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"
#include "platform/core/FileLock.h"
#include "platform/core/Files.h"
#include "platform/core/Format.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

constexpr const char16_t* kLineEnd = u"\n";

std::mutex& InjectionLock() {
    static std::mutex m;
    return m;
}
TABSFreeSpaceQuery& FreeSpaceQuery() {
    static TABSFreeSpaceQuery q;
    return q;
}
TABSRewriteStepHook& StepHook() {
    static TABSRewriteStepHook h;
    return h;
}

void Step(const char* name) {
    TABSRewriteStepHook hook;
    {
        std::lock_guard g(InjectionLock());
        hook = StepHook();
    }
    if (hook) hook(name);
}

std::optional<int64_t> FreeSpaceIn(StringView folder) {
    TABSFreeSpaceQuery q;
    {
        std::lock_guard g(InjectionLock());
        q = FreeSpaceQuery();
    }
    return q ? q(folder) : ABSSystemFreeSpace(folder);
}

// The folder of a path for system calls ("." for a bare name).
std::string FolderOf(StringView path) {
    const std::string p = FileSystemName(path);
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

[[noreturn]] void RaiseSystemError(int32_t code, StringView what, StringView file, int err) {
    throw EABSException(code, u"%s '%s': %s", String(what), String(file), SystemErrorMessage(err));
}

void SyncFd(int fd) {
    if (ABSDeviceSyncs() && ::fsync(fd) != 0) throw errno;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return; // a folder that cannot be opened cannot be synced either; the rename stands
    if (ABSDeviceSyncs()) (void)::fsync(fd);
    ::close(fd);
}

// Permission bits of an existing file, or nothing.
std::optional<mode_t> ModeOf(StringView path) {
    struct stat st;
    if (::stat(FileSystemName(path).c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 07777;
}

// Copies all of `from` to the open descriptor `to`; errno on failure.
void CopyBytes(StringView from, int to) {
    const int in = ::open(FileSystemName(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw errno;
    ScopeGuard close([in] { ::close(in); });
    std::string buf(1 << 16, '\0');
    while (true) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw errno;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw errno;
            }
            done += w;
        }
    }
}

// Flushes the new file and gives it the permission bits.
void FlushWithMode(const TABSNewFileBeside& file, std::optional<mode_t> mode) {
    const int fd = file.Fd();
    try {
        if (mode && ::fchmod(fd, *mode) != 0) throw errno;
        SyncFd(fd);
    } catch (int err) {
        RaiseSystemError(20344, u"Cannot flush the new file", file.Name(), err);
    }
}

// Renames the flushed new file over the target in one step and flushes the folder. A rollback journal
// or redo log left beside a replaced target belongs to the old file: it goes first, so it can never be
// applied to the new one.
void PutInPlace(TABSNewFileBeside& file, StringView target) {
    for (const String& companion : {TABSRollbackJournal::PathFor(target), TABSRedoLog::PathFor(target)}) {
        if (::unlink(FileSystemName(companion).c_str()) != 0 && errno != ENOENT)
            RaiseSystemError(20344, u"Cannot replace database file", target, errno);
    }
    if (::rename(file.SysName().c_str(), FileSystemName(target).c_str()) != 0)
        RaiseSystemError(20344, u"Cannot replace database file", target, errno);
    file.Keep();
    Step(kRewriteNewFileRenamed);
    SyncFolder(FolderOf(target));
    Step(kRewriteFolderFlushed);
}

// The byte whose lock says "a rewrite is making this file": beyond every data byte and beyond the
// share-mode marks of file handles, so no lock of the engine ever overlaps it.
constexpr off_t kNewFileInUseMark = static_cast<off_t>(TFileHandle::kLockAreaEnd + 64);

// Takes the in-use mark (a read lock for the file's maker, a write lock for a clean-up); false when
// another open file description holds a lock that conflicts.
bool TakeInUseMark(int fd, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = kNewFileInUseMark;
    l.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &l) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Whether another open file description holds any lock on any byte of the file (true when the
// system cannot tell).
bool LockedElsewhere(int fd) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0; // to the end of every offset
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return true;
    return l.l_type != F_UNLCK;
}

bool IsNameLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string JournalOf(const std::string& sysName) {
    return FileSystemName(TABSRollbackJournal::PathFor(FromFileSystemName(sysName)));
}

std::string LogOf(const std::string& sysName) {
    return FileSystemName(TABSRedoLog::PathFor(FromFileSystemName(sysName)));
}

// A regular file of this user with one link (a symbolic link is not followed).
bool IsOwnPlainFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Removes a rewrite's new file that its maker left: see ABSRemoveStaleRewriteFiles for what proves it.
bool RemoveIfStale(const std::string& path) {
    // Only a plain file is ever opened (a device or a pipe under such a name is not touched).
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0 || !IsOwnPlainFile(named)) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    ScopeGuard close([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !IsOwnPlainFile(st)) return false;
    // An open of the engine that is under way holds this lock while it sets its marks; holding it here
    // makes later opens wait until the file is gone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    if (!TakeInUseMark(fd, F_WRLCK) || LockedElsewhere(fd)) return false;
    if (st.st_size != 0) {
        char head[kSignatureSize];
        if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
            std::string_view(head, sizeof head) != kABSSignature)
            return false;
    }
    // The name must still be this file, not one made under the same name meanwhile.
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace

TABSNewFileBeside::TABSNewFileBeside(StringView target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tmpl = FileSystemName(target) + ".XXXXXX";
        const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // O_EXCL, mode 0600
        if (fd < 0) RaiseSystemError(20344, u"Cannot create a new file beside", target, errno);
        // The mark goes on before anything is written. When a clean-up got the new file first (it holds
        // the mark, or already removed the name), the file is the clean-up's: another name is drawn.
        struct stat st;
        if (TakeInUseMark(fd, F_RDLCK) && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            FFd = fd;
            FSysName = tmpl;
            FName = FromFileSystemName(tmpl);
            return;
        }
        ::close(fd);
    }
    throw EABSException(20344, u"Cannot create a new file beside '%s'", String(target));
}

TABSNewFileBeside::~TABSNewFileBeside() {
    // The file goes while its mark is still held, so no clean-up looks at it half removed.
    if (!FKept) {
        (void)::unlink(FSysName.c_str());
        (void)::unlink(JournalOf(FSysName).c_str());
        (void)::unlink(LogOf(FSysName).c_str());
    }
    ::close(FFd);
}

int32_t ABSRemoveStaleRewriteFiles(StringView target) {
    try {
        const std::string path = FileSystemName(target);
        const std::string folder = FolderOf(target);
        const size_t slash = path.find_last_of('/');
        const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
        const std::string journalSuffix = JournalOf(std::string()); // "-journal"
        const std::string logSuffix = LogOf(std::string());         // "-log"
        std::vector<std::string> files;
        std::vector<std::pair<std::string, size_t>> companions; // journals and logs, with their suffix's length
        {
            DIR* d = ::opendir(folder.c_str());
            if (!d) return 0;
            ScopeGuard closeDir([d] { ::closedir(d); });
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() < prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
                const std::string rest = name.substr(prefix.size());
                if (!std::all_of(rest.begin(), rest.begin() + 6, IsNameLetterOrDigit)) continue;
                if (rest.size() == 6) files.push_back(folder + "/" + name);
                else if (rest.substr(6) == journalSuffix) companions.emplace_back(folder + "/" + name, journalSuffix.size());
                else if (rest.substr(6) == logSuffix) companions.emplace_back(folder + "/" + name, logSuffix.size());
            }
        }
        int32_t removed = 0;
        for (const std::string& file : files) {
            if (!RemoveIfStale(file)) continue;
            ++removed;
            if (::unlink(JournalOf(file).c_str()) == 0) ++removed;
            if (::unlink(LogOf(file).c_str()) == 0) ++removed;
        }
        // A journal or log outlives its file only when the file's maker died between the removals.
        for (const auto& [journal, suffixSize] : companions) {
            struct stat st;
            const std::string file = journal.substr(0, journal.size() - suffixSize);
            if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) continue;
            if (::lstat(journal.c_str(), &st) != 0 || !IsOwnPlainFile(st)) continue;
            if (::unlink(journal.c_str()) == 0) ++removed;
        }
        return removed;
    } catch (...) {
        return 0; // a clean-up that cannot run leaves everything as it was
    }
}

String ABSWriteBackupCopy(StringView file) {
    const std::optional<mode_t> mode = ModeOf(file);
    for (int n = 0; n < 10000; ++n) {
        const String name = String(file) + u".bak" + (n == 0 ? String() : u"." + IntToStr(n));
        const int fd = ::open(FileSystemName(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0600));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            RaiseSystemError(20343, u"Cannot make a backup copy of database file", file, errno);
        }
        try {
            ScopeGuard close([fd] { ::close(fd); });
            CopyBytes(file, fd);
            SyncFd(fd);
        } catch (int err) {
            (void)::unlink(FileSystemName(name).c_str());
            RaiseSystemError(20343, u"Cannot make a backup copy of database file", file, err);
        }
        SyncFolder(FolderOf(name));
        Step(kRewriteBackupWritten);
        return name;
    }
    throw EABSException(20343, u"Cannot make a backup copy of database file '%s': no free name", String(file));
}

namespace {

String CountText(int64_t v) { return Utf8ToUtf16(std::to_string(v)); }

// What the log says of a table whose entry in the table list names another table's definitions.
String ForeignDefinitionsText(const TABSSalvagedTable& table) {
    return table.DefinitionsFrom >= 0
               ? u"the table list names another table's definitions for it; its own were found at page " +
                     CountText(table.DefinitionsFrom)
               : String(u"the table list names another table's definitions for it and its own were not found: its "
                        u"records could not be read");
}

// A source whose header states no usable layout (the salvage may still establish one from the pages).
bool LayoutRefused(const EABSException& e) { return e.NativeError() == 20237 || e.NativeError() == 10470; }

// A source whose own structures (the table list while it opens, say) run into pages that are not what they
// name: a chain cut by the end of the file or overwritten. Its pages are read by the salvage instead.
bool PagesDamaged(const EABSException& e) {
    switch (e.NativeError()) {
    case 20153: case 20155: // a page of another type than its chain's
    case 20299: case 20300: // a page that cannot be read (past the end of the file)
    case 20187: case 20189: case 30387: case 30388: // an internal file that does not read whole
    case 30446: // an enciphered page that does not decipher to its CRC-32
    case 30434: // a chain that leads to a free-space page
        return true;
    default:
        return LayoutRefused(e);
    }
}

// The repair's road for tables that cannot be copied as they stand: they are read out of the byte copy
// of the damaged file (made before anything was written into it), never out of the file itself.
class SalvageRoad {
public:
    SalvageRoad(const String& copy, const String& password) : FCopy(copy), FPassword(password) {}

    // The copy read by the salvage; raises when its layout cannot be established.
    TABSFileSalvage& File() {
        if (!FFile) FFile = std::make_unique<TABSFileSalvage>(FCopy, StringToMultiByte(GetACP(), FPassword));
        return *FFile;
    }

    // Table `name` (the table list's spelling) as the salvage reads it; null when it cannot read the
    // file's layout, the table list or the table's definitions.
    std::unique_ptr<TABSSalvagedTable> Read(const String& name) {
        try {
            for (const TABSTableListItem& entry : File().Tables())
                if (AnsiSameText(AnsiToString(entry.TableName), name)) return File().ReadTable(entry);
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception&) {
        }
        return nullptr;
    }

    // Copies table `name` into the target in place of what a copy as it stood left there (the log says
    // why: `reason`); false, with nothing changed, when the salvage cannot read the table.
    bool CopyTable(const String& name, const String& reason, TABSDatabase& target, String& log, bool& cont,
                   const TABSSalvageProgress& progress) {
        std::unique_ptr<TABSSalvagedTable> table = Read(name);
        return table && CopyTable(*table, name, reason, target, log, cont, progress);
    }

    // After a copy as it stood that finished: when the table's pages hold records the copy lacks (the
    // structures it walks were damaged past what it noticed), the table is read from its pages instead;
    // when its stored count says more records than the copy holds, the log says how many were lost.
    // logBefore: where the copy's lines begin (they go with the copy when it is replaced).
    void CheckCopy(const String& name, size_t logBefore, TABSDatabase& target, String& log, bool& cont,
                   const TABSSalvageProgress& progress) {
        std::unique_ptr<TABSSalvagedTable> table = Read(name);
        if (!table) return;
        if (table->ListedDefinitionsForeign) {
            // The copy as it stood read the table with another table's definitions.
            if (table->DefinitionsFrom >= 0) {
                const String attempt = log.substr(logBefore);
                log.resize(logBefore);
                if (CopyTable(*table, name, ForeignDefinitionsText(*table), target, log, cont, progress)) return;
                log += attempt;
            }
            log += u"Table '" + name + u"': " + ForeignDefinitionsText(*table) + kLineEnd;
            return;
        }
        int64_t readable = 0, count = 0;
        try {
            File().ForEachRecord(*table, [&](const uint8_t*, int32_t, int32_t) { return ++readable, true; });
            TABSTable copied;
            copied.SetSessionName(target.SessionName());
            copied.SetDatabaseName(target.DatabaseName());
            copied.SetTableName(name);
            copied.Open();
            count = copied.RecordCount();
            copied.Close();
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception&) { // the copy stands as it is
            return;
        }
        if (readable > count) {
            const String attempt = log.substr(logBefore);
            log.resize(logBefore);
            if (CopyTable(*table, name,
                          Format(u"%s of the %s records its pages hold were copied", CountText(count), CountText(readable)),
                          target, log, cont, progress))
                return;
            log += attempt;
        }
        if (table->StoredCount > count)
            log += Format(u"Table '%s': %s of its %s records could not be read", name,
                          CountText(table->StoredCount - count), CountText(table->StoredCount)) +
                   kLineEnd;
    }

private:
    bool CopyTable(const TABSSalvagedTable& table, const String& name, const String& reason, TABSDatabase& target,
                   String& log, bool& cont, const TABSSalvageProgress& progress) {
        TABSTable left;
        left.SetSessionName(target.SessionName());
        left.SetDatabaseName(target.DatabaseName());
        left.SetTableName(name);
        if (left.Exists()) left.DeleteTable();
        log += Format(u"Table '%s' could not be copied as it stood ('%s'): its records are read from its pages", name,
                      reason) +
               kLineEnd;
        if (table.ListedDefinitionsForeign && reason != ForeignDefinitionsText(table))
            log += u"Table '" + name + u"': " + ForeignDefinitionsText(table) + kLineEnd;
        try {
            (void)ABSCopySalvagedTable(File(), table, target, log, cont, progress);
        } catch (const EOutOfMemory&) {
            throw;
        } catch (const Exception& e) {
            log += Format(u"Problem occured while copying table '%s': '%s'", name, e.Message()) + kLineEnd;
        }
        return true;
    }

    String FCopy;
    String FPassword;
    std::unique_ptr<TABSFileSalvage> FFile;
};

// Copies one table of the open source database into the new file with the table's own copy: its
// progress goes to the rewrite's hook, its own wait form is never made.
void CopyTableForRewrite(TABSTable& source, const String& newFile, const String& password, String& log, bool& cont,
                         bool ignoreErrors, int32_t minProgress, int32_t maxProgress,
                         const TABSProgressEvent& onProgress) {
    source.OnCopyProgress = onProgress;
    source.BeforeCopy = [](TComponent*) {};
    source.AfterCopy = [](TComponent*) {};
    (void)source.CopyTable(source.TableName(), log, cont, newFile, password, ignoreErrors, false, true, minProgress,
                           maxProgress);
}

} // namespace

TABSFreeSpaceQuery ABSSetFreeSpaceQuery(TABSFreeSpaceQuery query) {
    std::lock_guard g(InjectionLock());
    std::swap(FreeSpaceQuery(), query);
    return query;
}

std::optional<int64_t> ABSSystemFreeSpace(StringView folder) {
    struct statvfs st;
    if (::statvfs(FileSystemName(folder).c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

TABSRewriteStepHook ABSSetRewriteStepHook(TABSRewriteStepHook hook) {
    std::lock_guard g(InjectionLock());
    std::swap(StepHook(), hook);
    return hook;
}

// What one rewrite does: where to, with which settings, and the operation's events and wait text.
struct TABSDatabase::TRewrite {
    // A rewrite into target with the database's own settings, reported through the three events.
    TRewrite(const TABSDatabase& db, StringView target, const TNotifyEvent& before,
             const TABSDatabaseProgressEvent& progress, const TNotifyEvent& after, const char16_t* waitText)
        : Target(target), Before(&before), Progress(&progress), After(&after), WaitText(waitText),
          MaxConnections(db.FMaxConnections), PageCountInExtent(db.FPageCountInExtent), PageSize(db.FPageSize),
          Cipher(db.FCryptoAlgorithm), Password(db.FPassword) {}

    String Target;
    bool InPlace = false;
    const TNotifyEvent* Before;
    const TABSDatabaseProgressEvent* Progress;
    const TNotifyEvent* After;
    const char16_t* WaitText;
    bool RevealWait = false; // the repair shows its wait form at once
    int32_t MaxConnections;
    int32_t PageCountInExtent;
    int32_t PageSize;
    TABSCryptoAlgorithm Cipher;
    String Password;
    bool IgnoreErrors = false;
};

bool TABSDatabase::RebuildDatabase(const TRewrite& rw, String& log) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    log.clear();
    const String source = FDatabaseFileName;
    if (!rw.InPlace && FileIdentity(rw.Target) == FileIdentity(source))
        throw EABSException(20340, u"Cannot rewrite database file '%s' into itself", source);
    if (DatabaseDataList().FindFile(rw.Target))
        throw EABSException(20341, u"Database file '%s' is open in this process", rw.Target);

    const bool oldExclusive = FExclusive, oldSilent = FSilentMode;
    bool waitMade = false;
    auto progress = [&](TComponent*, int32_t percentDone, bool& cont) {
        if (*rw.Progress) {
            (*rw.Progress)(this, percentDone, cont);
        } else if (!FSilentMode && waitMade) {
            if (rw.RevealWait) EngineUi().RevealWait();
            cont = EngineUi().WaitProgress(percentDone);
        }
    };
    if (*rw.Before) {
        (*rw.Before)(this);
    } else if (!FSilentMode) {
        EngineUi().ShowWait(rw.WaitText);
        waitMade = true;
        if (rw.RevealWait) EngineUi().RevealWait();
    }

    std::unique_ptr<TABSDatabase> target;
    std::unique_ptr<TABSNewFileBeside> newFile;
    String backup;
    auto cleanUp = [&]() noexcept {
        if (Connected()) {
            try {
                FHandle->SetSuppressDBHeaderErrors(false);
            } catch (...) { // the source closes in any case
            }
            try {
                Close();
            } catch (...) { // closing gives up the connection whatever happens
            }
        }
        target.reset();
        newFile.reset(); // removes the new file unless it took the target's place
        FExclusive = oldExclusive;
        FSilentMode = oldSilent;
        if (!backup.empty()) log += Format(u"Backup copy of the database file before the repair: '%s'", backup) + kLineEnd;
    };
    auto after = [&] {
        if (*rw.After)
            (*rw.After)(this);
        else if (!FSilentMode && waitMade)
            EngineUi().CloseWait();
    };

    bool result = false;
    try {
        (void)ABSRemoveStaleRewriteFiles(rw.Target);
        const int64_t size = std::max<int64_t>(FileSize(source), 0);
        const int64_t needed = rw.IgnoreErrors ? 2 * size : size;
        if (const std::optional<int64_t> available = FreeSpaceIn(FromFileSystemName(FolderOf(rw.Target)));
            available && needed > *available)
            throw EABSException(20303, u"There is not enough free space on drive to perform required operation "
                                       u"with the database file.");
        if (rw.IgnoreErrors) {
            backup = ABSWriteBackupCopy(source);
            const TABSDatabaseCheckReport report = CheckDatabaseFile(source, StringToMultiByte(GetACP(), FPassword));
            for (const std::string& p : report.Problems) log += MultiByteToString(GetACP(), p) + kLineEnd;
        }

        newFile = std::make_unique<TABSNewFileBeside>(rw.Target);
        target = std::make_unique<TABSDatabase>(nullptr);
        try {
            target->SetSessionName(FSessionName);
            target->SetDatabaseName(ABSGenerateTemporaryName(u"TempDatabase"));
            target->SetDatabaseFileName(newFile->Name());
            target->SetPassword(rw.Password);
            target->SetCryptoAlgorithm(rw.Cipher);
            target->SetPageSize(rw.PageSize);
            target->SetPageCountInExtent(rw.PageCountInExtent);
            target->SetMaxConnections(rw.MaxConnections);
            target->SetSilentMode(true);
            target->CreateDatabase();
            // The new file is this rewrite's alone: held exclusively, its writes take no file locks and
            // no other opener sees it half made.
            target->SetExclusive(true);
            target->Open();
        } catch (const Exception& e) {
            const String message = Format(u"Create database error: '%s'", e.Message());
            log += message + kLineEnd;
            if (!rw.IgnoreErrors) throw EABSException(30449, message);
            cleanUp();
            after();
            return false;
        }
        Step(kRewriteNewFileCreated);

        FExclusive = true;
        FSilentMode = true;
        // A source that cannot be opened because of its header or damaged pages, or whose table list
        // cannot be read, is read out of the byte copy as a whole when the repair may ignore errors.
        std::optional<EABSException> unreadable;
        try {
            Open();
        } catch (const EABSException& e) {
            FSilentMode = oldSilent;
            if (!rw.IgnoreErrors || !PagesDamaged(e)) throw;
            unreadable = e;
        } catch (...) {
            FSilentMode = oldSilent;
            throw;
        }
        FSilentMode = oldSilent;
        std::vector<String> tables;
        if (!unreadable) {
            FHandle->SetSuppressDBHeaderErrors(true);
            try {
                FHandle->GetTablesList(tables);
            } catch (const EABSException& e) {
                if (!rw.IgnoreErrors) throw; // a table list that cannot be read fails the rewrite
                unreadable = e;
                try {
                    FHandle->SetSuppressDBHeaderErrors(false);
                } catch (...) { // the source closes in any case
                }
                Close();
            }
        }
        SalvageRoad salvage(backup, FPassword);
        bool cont = true;
        if (unreadable) {
            // What a failed open could not apply (a journal or a redo log beside the file) would be
            // missing from what the pages hold: such a file is not read around it.
            if (TABSRollbackJournal(source).HasContent() || TABSRedoLog(source).HasContent()) throw *unreadable;
            TABSFileSalvage& file = salvage.File();
            log += Format(u"The database file could not be opened as it stood ('%s'): its tables are read from its pages",
                          unreadable->Message()) +
                   kLineEnd;
            if (file.HeaderRepaired())
                log += Format(u"The file header is damaged: the page size %s was established from the pages",
                              IntToStr(file.PageSize())) +
                       kLineEnd;
            const std::vector<TABSTableListItem> entries = file.Tables();
            if (file.ListFoundByPages())
                log += String(u"The system directory is damaged: the table list was found by its pages") + kLineEnd;
            const auto n = static_cast<int32_t>(entries.size());
            for (int32_t i = 0; i < n && cont; ++i) {
                const String name = AnsiToString(entries[size_t(i)].TableName);
                if (file.FoundByPages(entries[size_t(i)]))
                    log += Format(u"Table '%s': its entry in the table list is cut short; the rest of it was found "
                                  u"by its pages",
                                  name) +
                           kLineEnd;
                try {
                    const std::unique_ptr<TABSSalvagedTable> table = file.ReadTable(entries[size_t(i)]);
                    if (table->ListedDefinitionsForeign)
                        log += u"Table '" + name + u"': " + ForeignDefinitionsText(*table) + kLineEnd;
                    (void)ABSCopySalvagedTable(file, *table, *target, log, cont, [&](int32_t percent, bool& c) {
                        progress(this, i * 100 / n + percent / n, c);
                    });
                } catch (const EOutOfMemory&) {
                    throw;
                } catch (const Exception& e) {
                    log += Format(u"Problem occured while copying table '%s': '%s'", name, e.Message()) + kLineEnd;
                }
            }
        }
        const int32_t n = static_cast<int32_t>(tables.size());
        for (int32_t i = 0; i < n && cont; ++i) {
            const size_t logBefore = log.size();
            try {
                TABSTable table(nullptr);
                table.SetSessionName(FSessionName);
                table.SetDatabaseName(FDatabaseName);
                table.SetTableName(tables[size_t(i)]);
                if (rw.IgnoreErrors) table.OpenForRepair();
                table.Open();
                table.Close();
                CopyTableForRewrite(table, newFile->Name(), rw.Password, log, cont, rw.IgnoreErrors, i * 100 / n,
                                    (i + 1) * 100 / n, progress);
                if (rw.IgnoreErrors && cont)
                    salvage.CheckCopy(tables[size_t(i)], logBefore, *target, log, cont, [&](int32_t percent, bool& c) {
                        progress(this, i * 100 / n + percent / n, c);
                    });
            } catch (const EOutOfMemory&) {
                throw;
            } catch (const Exception& e) {
                // A table that cannot be copied as it stands is read out of the byte copy when the
                // salvage can read its definitions (what the failed copy logged goes with the rows it
                // had copied); else it is lost, and the log says so.
                const String attempt = log.substr(logBefore);
                log.resize(logBefore);
                if (rw.IgnoreErrors &&
                    salvage.CopyTable(tables[size_t(i)], e.Message(), *target, log, cont, [&](int32_t percent, bool& c) {
                        progress(this, i * 100 / n + percent / n, c);
                    }))
                    continue;
                log += attempt;
                const String message =
                    Format(u"Problem occured while copying table '%s': '%s'", tables[size_t(i)], e.Message());
                log += message + kLineEnd;
                if (!rw.IgnoreErrors) throw EABSException(20199, message);
            }
        }
        if (cont) {
            Step(kRewriteTablesCopied);
            bool ignored = true;
            progress(this, 100, ignored);
            target->Close();
            target->TruncateDatabase();
            target.reset();
            result = rw.IgnoreErrors || log.empty();
            if (result) {
                const std::optional<mode_t> replacedMode = ModeOf(rw.Target);
                FlushWithMode(*newFile, replacedMode ? replacedMode : ModeOf(source));
                Step(kRewriteNewFileFlushed);
                PutInPlace(*newFile, rw.Target);
            }
        }
    } catch (...) {
        cleanUp();
        after();
        throw;
    }
    cleanUp();
    after();
    return result;
}

void TABSDatabase::OpenAndCloseOnce() {
    Open();
    Close();
}

bool TABSDatabase::CompactDatabase(StringView newDatabaseFileName) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckInactive();
    OpenAndCloseOnce();
    TRewrite rw(*this, newDatabaseFileName, BeforeCompact, OnCompactProgress, AfterCompact, u"Compacting Database...");
    rw.InPlace = FileIdentity(rw.Target) == FileIdentity(FDatabaseFileName) && rw.Target == FDatabaseFileName;
    String log;
    if (!RebuildDatabase(rw, log))
        throw EABSException(30456, u"Operation %s failed: %s", String(u"CompactDatabase"), log);
    return true;
}

bool TABSDatabase::CompactDatabase() { return CompactDatabase(FDatabaseFileName); }

bool TABSDatabase::RepairDatabase(StringView newDatabaseFileName, String& log) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    {
        // The repair is what the open would ask for: it runs once, here. A header that states no
        // usable layout is the repair's to mend (from the pages, where they prove it).
        const bool oldNoRequest = FNoRequestAutoRepair;
        FNoRequestAutoRepair = true;
        ScopeGuard restore([&] { FNoRequestAutoRepair = oldNoRequest; });
        try {
            OpenAndCloseOnce();
        } catch (const EABSException& e) {
            if (!PagesDamaged(e)) throw;
        }
    }
    TRewrite rw(*this, newDatabaseFileName, BeforeRepair, OnRepairProgress, AfterRepair, u"Repairing Database...");
    rw.InPlace = rw.Target == FDatabaseFileName;
    rw.RevealWait = true;
    rw.IgnoreErrors = true;
    return RebuildDatabase(rw, log);
}

String TABSDatabase::RepairDatabase() {
    String log;
    if (!RepairDatabase(FDatabaseFileName, log) && log.empty()) log = u"Unknown error";
    return log;
}

String TABSDatabase::ChangePassword(StringView newPassword, TABSCryptoAlgorithm newCryptoAlgorithm) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    TRewrite rw(*this, FDatabaseFileName, BeforeChangePassword, OnChangePasswordProgress, AfterChangePassword,
                u"Changing Database Password...");
    rw.InPlace = true;
    rw.Cipher = newCryptoAlgorithm;
    rw.Password = String(newPassword);
    String log;
    if (RebuildDatabase(rw, log)) {
        FPassword = String(newPassword);
        FCryptoAlgorithm = newCryptoAlgorithm;
    }
    return log;
}

String TABSDatabase::ChangePassword(StringView newPassword) { return ChangePassword(newPassword, FCryptoAlgorithm); }

bool TABSDatabase::ChangeDatabaseSettings(String& log, bool ignoreErrors, StringView newPassword,
                                          TABSCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                                          int32_t newPageCountInExtent, int32_t newMaxConnections) {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    OpenAndCloseOnce();
    if (newMaxConnections <= 0) throw EABSException(20274, u"MaxConnections value must be positive ( >= 0)");
    TRewrite rw(*this, FDatabaseFileName, BeforeChangeDatabaseSettings, OnChangeDatabaseSettingsProgress,
                AfterChangeDatabaseSettings, u"Changing Database Settings...");
    rw.InPlace = true;
    rw.MaxConnections = newMaxConnections;
    rw.PageCountInExtent = newPageCountInExtent;
    rw.PageSize = newPageSize;
    rw.Cipher = newCryptoAlgorithm;
    rw.Password = String(newPassword);
    rw.IgnoreErrors = ignoreErrors;
    const bool ok = RebuildDatabase(rw, log);
    if (ok) {
        FPassword = String(newPassword);
        FCryptoAlgorithm = newCryptoAlgorithm;
    }
    return ok;
}

void TABSDatabase::TruncateDatabase() {
    CheckDatabaseName();
    CheckSessionName(true);
    CheckClosed();
    const bool oldExclusive = FExclusive;
    ScopeGuard restore([&] { FExclusive = oldExclusive; });
    FExclusive = true;
    Open();
    ScopeGuard close([this] { Close(); });
    if (auto* local = dynamic_cast<TABSLocalSession*>(FHandle)) local->TruncateDatabase();
}

void TABSDatabase::MakeExecutableDatabase(StringView exeStubFileName, StringView exeDbFileName) {
    const TFileIdentity out = FileIdentity(exeDbFileName);
    if (out == FileIdentity(FDatabaseFileName) || out == FileIdentity(exeStubFileName))
        throw EABSException(20342, u"Executable database file '%s' cannot be the database or the stub file",
                            String(exeDbFileName));
    TABSNewFileBeside file(exeDbFileName);
    const int fd = ::open(file.SysName().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) RaiseSystemError(20344, u"Cannot write executable database file", exeDbFileName, errno);
    try {
        ScopeGuard close([fd] { ::close(fd); });
        CopyBytes(exeStubFileName, fd);
        CopyBytes(FDatabaseFileName, fd);
        if (const std::optional<mode_t> mode = ModeOf(exeStubFileName)) {
            if (::fchmod(fd, *mode) != 0) throw errno;
        }
        SyncFd(fd);
    } catch (int err) {
        RaiseSystemError(20344, u"Cannot write executable database file", exeDbFileName, err);
    }
    if (::rename(file.SysName().c_str(), FileSystemName(exeDbFileName).c_str()) != 0)
        RaiseSystemError(20344, u"Cannot write executable database file", exeDbFileName, errno);
    file.Keep();
    SyncFolder(FolderOf(exeDbFileName));
}

} // namespace brimlow
