// What the database rewrites of the database component (compaction, repair, password and settings
// changes; ABSDatabaseComponent.h) share with their callers: the backup copy a repair makes, and what
// tests may put in place of the system (the free-space query and a hook called at each named step).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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
