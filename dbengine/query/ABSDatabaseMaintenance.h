// What the database rewrites of the database component (compaction, repair, password and settings
// changes; ABSDatabaseComponent.h) share with their callers: the new file beside a target and the
// clean-up of such files that a killed process left, the backup copy a repair makes, and what tests may
// put in place of the system (the free-space query and a hook called at each named step).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/String.h"

namespace brimlow {

// The named steps of a rewrite, in order; a rewrite stopped after any of them leaves the target as it
// was (before "new-file-renamed") or as it became (from there on).
inline constexpr const char* kRewriteBackupWritten = "backup-written"; // only with IgnoreErrors
inline constexpr const char* kRewriteNewFileCreated = "new-file-created";
inline constexpr const char* kRewriteTablesCopied = "tables-copied";
inline constexpr const char* kRewriteNewFileFlushed = "new-file-flushed";
inline constexpr const char* kRewriteNewFileRenamed = "new-file-renamed";
inline constexpr const char* kRewriteFolderFlushed = "folder-flushed";

// A new file beside a target, "<target>.XXXXXX" (six letters or digits), created exclusively with mode
// 0600, that its maker marks as in use for as long as this object lives: an open-file-description read
// lock on a byte far beyond any data (no engine lock touches it). Destroyed without Keep(), it removes
// the file and its journal and redo log. Raises 20344 when no such file can be made.
class TABSNewFileBeside {
public:
    explicit TABSNewFileBeside(StringView target);
    ~TABSNewFileBeside();
    TABSNewFileBeside(const TABSNewFileBeside&) = delete;
    TABSNewFileBeside& operator=(const TABSNewFileBeside&) = delete;

    const String& Name() const { return FName; }
    const std::string& SysName() const { return FSysName; }
    // A descriptor of the file, open for reading and writing while this object lives.
    int Fd() const { return FFd; }
    // The file took the target's place (or is kept for another reason): it is no longer removed.
    void Keep() { FKept = true; }

private:
    String FName;
    std::string FSysName;
    int FFd = -1;
    bool FKept = false;
};

// Removes what rewrites of `target` that never finished (a killed process) left beside it, and answers
// how many files went. A file goes only when all of this holds: its name is "<target>." and six letters
// or digits; it is a regular file of this user with one link; it is empty or starts with the database
// signature; no process holds its in-use mark or any other lock on it (every open of the engine holds
// some). Its "-journal" and "-log" go with it, and a "<target>.XXXXXX-journal" or "-log" whose file is gone goes too.
// Anything that cannot be proven stale is left; never raises.
int32_t ABSRemoveStaleRewriteFiles(StringView target);

// A flushed byte copy of the database file under the first free name of "<file>.bak",
// "<file>.bak.1", ... (the file's permission bits kept); answers the name. Raises 20343 when the copy
// cannot be written (no copy is left behind then).
String ABSWriteBackupCopy(StringView file);

// Bytes available to the caller in the folder; nullopt when the system cannot tell.
using TABSFreeSpaceQuery = std::function<std::optional<int64_t>(StringView folder)>;
// Installs a query (empty: the system's, statvfs) and answers the one it replaces.
TABSFreeSpaceQuery ABSSetFreeSpaceQuery(TABSFreeSpaceQuery query);
// The system's answer for the folder.
std::optional<int64_t> ABSSystemFreeSpace(StringView folder);

// Called with the step's name as a rewrite passes it (nothing installed by default).
using TABSRewriteStepHook = std::function<void(const char* step)>;
TABSRewriteStepHook ABSSetRewriteStepHook(TABSRewriteStepHook hook);

} // namespace brimlow
