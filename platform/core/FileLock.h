// A file handle with positional I/O, share modes and per-handle byte-range locks.
//
// Byte-range locks are exclusive and non-blocking. They belong to the handle, not to the process: two
// handles on one file in the same process exclude each other exactly as two processes do. A handle
// cannot lock a range that overlaps one it already holds, unlocks only a range it locked (exactly),
// and asks "is this range locked?" without disturbing its own locks. Closing the handle (or ending the
// process) drops every lock it holds. Locks are advisory: they do not stop reads or writes through
// other handles; every party that shares a file coordinates through the locks alone.
//
// Share modes say which other opens of the same file may exist while this handle is open: an open is refused (error kErrSharingViolation) when its access is denied by an
// existing open's share mode, or when its own share mode denies the access of an existing open.
// Exclusive denies everything; deny-write admits others that only read; deny-none admits everything
// that does not itself deny our access. Only opens through TFileHandle (and TFileStream) take part.
//
// The locks live in the system's open-file-description locks, so a spawned child process never
// inherits them (descriptors are close-on-exec); a forked child without exec would share them.
// Offsets from kLockAreaEnd upwards are reserved for the share-mode marks and cannot be locked.
//
// Not thread-safe: the owner serialises calls on one handle.
#pragma once

#include <cstdint>
#include <map>

#include <span>

#include "platform/core/ReadQueue.h"
#include "platform/core/String.h"

struct iovec;

namespace brimlow {

// Writes the `count` parts one after the other from `offset` on the descriptor, as few calls as the
// system allows, going on after short writes and interruptions (the parts are used up on the way).
// False with errno set; a write that makes no progress sets `noProgressError`.
bool WriteGatheredAt(int fd, iovec* parts, size_t count, int64_t offset, int noProgressError);

enum class TFileAccess : uint8_t { faRead, faWrite, faReadWrite };
enum class TFileShare : uint8_t { fsExclusive, fsDenyWrite, fsDenyRead, fsDenyNone };

class TFileHandle {
public:
    // Offsets at or beyond this value are reserved (share-mode marks).
    static constexpr int64_t kLockAreaEnd = int64_t(1) << 62;

    TFileHandle() = default;
    ~TFileHandle(); // closes
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens an existing file. False on failure (LastError() tells why). Requires: closed.
    bool Open(StringView path, TFileAccess access, TFileShare share);
    // Creates the file, or truncates an existing one, for reading and writing (new files get mode
    // 0666 less the umask). An existing file is truncated only once the share mode admits this open.
    bool Create(StringView path, TFileShare share);
    // Creates an anonymous read-write file in `directory` (mode 0600) that vanishes when closed.
    bool CreateAnonymous(StringView directory);
    // Closes (removing the file first when DeleteOnClose is set); drops every lock. Idempotent.
    void Close();

    bool IsOpen() const { return FFd >= 0; }
    const String& FileName() const { return FFileName; }
    TFileAccess Access() const { return FAccess; }
    // Removes the file by name when the handle closes (named temporary files).
    void SetDeleteOnClose(bool value) { FDeleteOnClose = value; }
    // errno of the last failed call (kErrSharingViolation for a share-mode conflict; EAGAIN or EACCES
    // for a lock held elsewhere), and its text.
    int LastError() const { return FLastError; }
    String LastErrorMessage() const;

    // Reads up to `count` bytes at `offset`; returns the bytes read (fewer at the end of the file) or
    // -1 on failure.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
    // Reads `count` blocks of `blockSize` bytes at `offset` into the blocks' own buffers in one call
    // where the system allows; returns the bytes read (fewer at the end of the file) or -1 on failure.
    int64_t ReadBlocksAt(int64_t offset, uint8_t* const* blocks, int64_t count, int64_t blockSize);
    // Makes every request (each at its own offset), as few calls as the system allows (ReadQueue.h);
    // each request's Got receives its bytes read (fewer at the end of the file). False on a failure
    // (LastError tells why; the failed request's Got and those not made are -1).
    bool ReadRequestsAt(std::span<TReadRequest> requests);
    // Writes all `count` bytes at `offset` (growing the file as needed).
    bool WriteAt(int64_t offset, const void* buffer, int64_t count);
    // Writes the `count` buffers one after the other from `offset` (buffer i holds sizes[i] bytes), in
    // one call where the system allows.
    bool WriteBlocksAt(int64_t offset, const uint8_t* const* blocks, const int64_t* sizes, int64_t count);
    int64_t Size();               // -1 on failure
    bool SetSize(int64_t size);   // grows (zero-filled) or truncates
    bool Flush();                 // writes the file's data to the device (fdatasync)

    // Byte-range locks. Requires: length > 0, offset >= 0, offset + length <= kLockAreaEnd.
    bool LockRange(int64_t offset, int64_t length);   // false when held elsewhere or by this handle
    // As LockRange, but while another handle holds the range it sleeps until that one lets it go or
    // timeoutMs pass (then false with EAGAIN); the system wakes it, nothing polls. Requires
    // CanWaitForRange: a range this handle holds, a read-only handle or a thread that cannot be woken
    // fails at once.
    bool LockRangeWait(int64_t offset, int64_t length, uint32_t timeoutMs);
    // True when LockRangeWait can sleep for the range: the handle may write, holds no byte of the range
    // itself, and the calling thread can be woken at the timeout.
    bool CanWaitForRange(int64_t offset, int64_t length) const;
    bool UnlockRange(int64_t offset, int64_t length); // false unless exactly this range is held here
    // True when any byte of the range is locked by this handle or by any other; changes nothing.
    bool IsRangeLocked(int64_t offset, int64_t length);
    // As IsRangeLocked, but the byte at `skip` (inside the range or not) does not count: one call to
    // the system for the whole range where the answer allows.
    bool IsRangeLockedBesides(int64_t offset, int64_t length, int64_t skip);
    // A shared lock: other handles may hold the range shared as well, none exclusively meanwhile.
    // Released with UnlockRange. False when held exclusively elsewhere or by this handle.
    bool LockRangeShared(int64_t offset, int64_t length);
    // True when a handle other than this one holds a lock (shared or not) on any byte of the range.
    bool IsRangeLockedElsewhere(int64_t offset, int64_t length);
    size_t HeldRangeCount() const { return FHeld.size(); }

private:
    bool OpenImpl(StringView path, TFileAccess access, TFileShare share, bool create);
    bool ApplyShareMode(TFileAccess access, TFileShare share);
    bool Fail(int err);
    bool CheckOpen();
    bool OverlapsHeld(int64_t offset, int64_t length) const;

    int FFd = -1;
    int FMarkFd = -1; // a readable descriptor for the share marks when FFd is write-only, else -1
    TFileAccess FAccess = TFileAccess::faRead;
    String FFileName;
    bool FDeleteOnClose = false;
    int FLastError = 0;
    std::map<int64_t, int64_t> FHeld; // offset -> length of the ranges this handle has locked
};

} // namespace brimlow
