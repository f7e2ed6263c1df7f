// File-system helpers: existence, deletion, renaming, sizes, file-name parts and temporary files.
// Names are UTF-16; the file system receives them as UTF-8. "/" is the only path separator and names
// are compared exactly: two names denote the same file only when they reach the same device and inode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/String.h"

namespace brimlow {

// The UTF-8 form of a name for system calls, and back.
std::string FileSystemName(StringView path);
String FromFileSystemName(std::string_view path);

// Text of a system error code (errno), or of kErrSharingViolation. The system's texts are taken in
// UTF-8 whatever the process's locale.
String SystemErrorMessage(int code);
// Error code of an open refused because another open of the file has an incompatible share mode.
constexpr int kErrSharingViolation = -1;
// The same text in Russian where the system has it (its ru_RU.UTF-8 messages), else as SystemErrorMessage.
String RussianSystemErrorMessage(int code);
// The error code whose system text (English, or in the process's own language) the message holds; the
// longest such text wins. 0 when it holds none.
int SystemErrorCodeIn(StringView message);

bool FileExists(StringView path);      // exists and is not a directory (symbolic links are followed)
bool DirectoryExists(StringView path); // exists and is a directory
bool DeleteFile(StringView path);      // removes a file (not a directory); false when it could not
// Renames or moves a file; fails (false) when newName already exists (never replaces a file).
bool RenameFile(StringView oldName, StringView newName);
int64_t FileSize(StringView path);     // size in bytes, -1 when the file cannot be examined
// True when both names exist and reach the same file (same device and inode).
bool SameFile(StringView a, StringView b);

// What names one file: its device and inode while it exists, else its absolute path with "." and ".."
// resolved (symbolic links of the existing folders on the way followed). Two names of one file have
// equal identities.
struct TFileIdentity {
    bool Exists = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    std::string Path; // only when it does not exist
    bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity FileIdentity(StringView path);

// Reads a regular file named by a relative path beneath a folder, for names that come from outside
// input: the path may not leave the folder (no "..", no absolute path, no symbolic link on the way),
// the file is opened without blocking (a FIFO or device is refused, never waited on), and a file larger
// than maxSize bytes is refused. Nothing when any of that fails.
std::optional<std::string> ReadFileBeneath(StringView folder, StringView relativePath, int64_t maxSize);
// Reads a regular file the user named, opened without blocking (a FIFO or device is refused, never
// waited on). Raises EFOpenError when it cannot be opened or is no regular file, EReadError when it is
// larger than maxSize bytes (nothing is read then).
std::string ReadFileLimited(StringView path, int64_t maxSize);

// Name parts. The extension starts at the last "." of the last path component.
String ExtractFileName(StringView path); // after the last "/"
String ExtractFilePath(StringView path); // up to and including the last "/"
String ExtractFileExt(StringView path);  // the extension with its ".", or empty
String ChangeFileExt(StringView path, StringView extension); // replaces or appends the extension

// The folder for temporary files: $TMPDIR when it is set and names a directory, else "/tmp".
// No trailing "/".
String GetTempDirectory();
// Creates a new empty file with a unique name that starts with `prefix` in GetTempDirectory(), with
// mode 0600, and returns its name. The caller removes it. Raises EFCreateError when that fails.
String CreateTempFileName(StringView prefix);

} // namespace brimlow
