#include "platform/core/FileLock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Files.h"

namespace brimlow {

namespace {

// Share-mode marks: single bytes beyond every lockable range. Each open holds a shared (read) lock
// on the marks that describe it; a conflicting open is one whose marks are held by another handle.
constexpr int64_t kMarkReadAccess = TFileHandle::kLockAreaEnd + 0;  // the open reads
constexpr int64_t kMarkWriteAccess = TFileHandle::kLockAreaEnd + 1; // the open writes
constexpr int64_t kMarkDenyRead = TFileHandle::kLockAreaEnd + 2;    // the open denies readers
constexpr int64_t kMarkDenyWrite = TFileHandle::kLockAreaEnd + 3;   // the open denies writers

// How long an open waits for another open of the same file to finish its share-mode check.
constexpr int kGateTries = 5000;
constexpr uint32_t kGatePauseMs = 1;

struct flock MakeLock(short type, int64_t offset, int64_t length) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(offset);
    l.l_len = static_cast<off_t>(length);
    l.l_pid = 0; // required by open-file-description locks
    return l;
}

// Non-blocking; returns 0 or an errno.
int SetLock(int fd, short type, int64_t offset, int64_t length) {
    struct flock l = MakeLock(type, offset, length);
    while (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// 1 when another open file description holds a lock that overlaps the range, 0 when none does,
// -errno on failure. With `found`, the first such lock's start and length (0: to the end of the file).
int HeldElsewhere(int fd, int64_t offset, int64_t length, std::pair<int64_t, int64_t>* found = nullptr) {
    struct flock l = MakeLock(F_WRLCK, offset, length);
    if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return -errno;
    if (l.l_type == F_UNLCK) return 0;
    if (found) *found = {l.l_start, l.l_len};
    return 1;
}

// Blocking lock waits. A thread that waits for a range sleeps in the system's blocking lock call; a
// timer of its own, armed for the wait, sends it a signal whose handler does nothing but end that call
// (the handler is installed without restarting interrupted calls). The timer fires again every
// kWakeRepeatMs after the timeout, so a signal that came just before the call was entered still ends
// the wait. A signal number the program already uses, or one this thread blocks, turns the waits off.
constexpr uint32_t kWakeRepeatMs = 2;

void IgnoreWake(int) {}

int WakeSignal() {
    static const int sig = [] {
        const int candidate = SIGRTMIN + 6;
        if (candidate > SIGRTMAX) return 0;
        struct sigaction old {};
        if (::sigaction(candidate, nullptr, &old) != 0) return 0;
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return 0;
        struct sigaction sa {};
        sa.sa_handler = IgnoreWake;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the blocked lock call returns EINTR
        return ::sigaction(candidate, &sa, nullptr) == 0 ? candidate : 0;
    }();
    return sig;
}

// The calling thread's wake timer, made at its first wait and deleted when the thread ends.
class TWakeTimer {
public:
    ~TWakeTimer() {
        if (FMade) ::timer_delete(FTimer);
    }
    bool Ready() {
        const int sig = WakeSignal();
        if (sig == 0) return false;
        sigset_t blocked;
        if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, sig) == 1) return false;
        if (FMade) return true;
        struct sigevent ev {};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = sig;
#ifdef sigev_notify_thread_id
        ev.sigev_notify_thread_id = ::gettid();
#else
        ev._sigev_un._tid = ::gettid();
#endif
        FMade = ::timer_create(CLOCK_MONOTONIC, &ev, &FTimer) == 0;
        return FMade;
    }
    bool Arm(uint32_t ms) {
        struct itimerspec t {};
        t.it_value.tv_sec = ms / 1000;
        t.it_value.tv_nsec = long(ms % 1000) * 1000000L;
        t.it_interval.tv_nsec = long(kWakeRepeatMs) * 1000000L;
        return ::timer_settime(FTimer, 0, &t, nullptr) == 0;
    }
    void Disarm() {
        struct itimerspec t {};
        ::timer_settime(FTimer, 0, &t, nullptr);
    }

private:
    timer_t FTimer{};
    bool FMade = false;
};

TWakeTimer& ThreadWakeTimer() {
    thread_local TWakeTimer timer;
    return timer;
}

// Takes the lock, sleeping while another open file description holds the range, at most timeoutMs;
// 0, EAGAIN after the timeout, or another errno.
int SetLockWaiting(int fd, short type, int64_t offset, int64_t length, uint32_t timeoutMs) {
    struct flock l = MakeLock(type, offset, length);
    if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
    if (timeoutMs == 0) return EAGAIN;
    TWakeTimer& timer = ThreadWakeTimer();
    if (!timer.Ready() || !timer.Arm(timeoutMs)) return EAGAIN;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int err = 0;
    for (;;) {
        l = MakeLock(type, offset, length);
        if (::fcntl(fd, F_OFD_SETLKW, &l) == 0) break;
        if (errno != EINTR) {
            // No deadlock is detected between open file descriptions; a report of one is a conflict.
            err = errno == EDEADLK ? EAGAIN : errno;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            err = EAGAIN;
            break;
        }
    }
    timer.Disarm();
    return err;
}

int OpenFlags(TFileAccess access) {
    switch (access) {
    case TFileAccess::faRead: return O_RDONLY;
    case TFileAccess::faWrite: return O_WRONLY;
    case TFileAccess::faReadWrite: return O_RDWR;
    }
    return O_RDONLY;
}

int RetryOnInterrupt(int fd, int op) {
    int r;
    do r = ::flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r;
}

} // namespace

TFileHandle::~TFileHandle() { Close(); }

bool TFileHandle::Fail(int err) {
    FLastError = err;
    return false;
}

bool TFileHandle::CheckOpen() { return FFd >= 0 || Fail(EBADF); }

String TFileHandle::LastErrorMessage() const { return SystemErrorMessage(FLastError); }

bool TFileHandle::Open(StringView path, TFileAccess access, TFileShare share) {
    return OpenImpl(path, access, share, false);
}

bool TFileHandle::Create(StringView path, TFileShare share) {
    return OpenImpl(path, TFileAccess::faReadWrite, share, true);
}

bool TFileHandle::OpenImpl(StringView path, TFileAccess access, TFileShare share, bool create) {
    if (FFd >= 0) return Fail(EBUSY);
    const std::string name = FileSystemName(path);
    if (name.empty()) return Fail(ENOENT);
    int fd = -1;
    bool createdNew = false;
    if (!create) {
        fd = ::open(name.c_str(), OpenFlags(access) | O_CLOEXEC);
    } else {
        // Create a new file, or open the existing one without truncating it: its contents may only go
        // once the share check has admitted this open.
        for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
            fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) { createdNew = true; break; }
            if (errno != EEXIST) break;
            fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 && errno != ENOENT) break;
        }
    }
    if (fd < 0) return Fail(errno);
    struct stat st;
    const int statErr = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (statErr != 0) {
        ::close(fd);
        return Fail(statErr);
    }
    FFd = fd;
    FAccess = access;
    FFileName = String(path);
    FDeleteOnClose = false;
    if (!ApplyShareMode(access, share)) {
        // A file created here stays (empty): the open that refused us may already use it.
        const int err = FLastError;
        Close();
        return Fail(err);
    }
    if (create && !createdNew && ::ftruncate(FFd, 0) != 0) {
        const int err = errno;
        Close();
        return Fail(err);
    }
    return true;
}

bool TFileHandle::ApplyShareMode(TFileAccess access, TFileShare share) {
    const bool reads = access != TFileAccess::faWrite;
    const bool writes = access != TFileAccess::faRead;
    const bool othersMayRead = share == TFileShare::fsDenyWrite || share == TFileShare::fsDenyNone;
    const bool othersMayWrite = share == TFileShare::fsDenyRead || share == TFileShare::fsDenyNone;

    // Marks are shared locks, which need a readable descriptor.
    int markFd = FFd;
    if (!reads) {
        FMarkFd = ::open(FileSystemName(FFileName).c_str(), O_RDONLY | O_CLOEXEC);
        // Without read permission this open cannot show its marks; it still respects the others'.
        markFd = FMarkFd >= 0 ? FMarkFd : -1;
    }

    // The gate serialises the take-and-check step of concurrent opens of the file.
    int tries = 0;
    while (RetryOnInterrupt(FFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return Fail(errno);
        if (++tries >= kGateTries) return Fail(kErrSharingViolation);
        Clock().Sleep(kGatePauseMs);
    }

    int err = 0;
    const struct { bool take; int64_t mark; } marks[] = {
        {reads, kMarkReadAccess}, {writes, kMarkWriteAccess},
        {!othersMayRead, kMarkDenyRead}, {!othersMayWrite, kMarkDenyWrite}};
    if (markFd >= 0) {
        for (const auto& m : marks) {
            if (m.take && (err = SetLock(markFd, F_RDLCK, m.mark, 1)) != 0) break;
        }
    }
    if (err == EAGAIN || err == EACCES) err = kErrSharingViolation;
    // A conflict is a mark of another open that denies what this one does, or does what this one denies.
    const struct { bool check; int64_t mark; } checks[] = {
        {reads, kMarkDenyRead}, {writes, kMarkDenyWrite},
        {!othersMayRead, kMarkReadAccess}, {!othersMayWrite, kMarkWriteAccess}};
    const int probeFd = markFd >= 0 ? markFd : FFd;
    for (const auto& c : checks) {
        if (err != 0) break;
        if (!c.check) continue;
        const int held = HeldElsewhere(probeFd, c.mark, 1);
        if (held < 0) err = -held;
        else if (held > 0) err = kErrSharingViolation;
    }
    RetryOnInterrupt(FFd, LOCK_UN);
    return err == 0 || Fail(err);
}

bool TFileHandle::CreateAnonymous(StringView directory) {
    if (FFd >= 0) return Fail(EBUSY);
    std::string dir = FileSystemName(directory);
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // The file system has no unnamed files: create a named one and remove its name at once.
        std::string templ = dir + "/.tmpXXXXXX";
        fd = ::mkostemp(templ.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(templ.c_str());
    }
    if (fd < 0) return Fail(errno);
    FFd = fd;
    FAccess = TFileAccess::faReadWrite;
    FFileName.clear();
    FDeleteOnClose = false;
    return true;
}

void TFileHandle::Close() {
    if (FFd < 0) return;
    if (FDeleteOnClose && !FFileName.empty()) ::unlink(FileSystemName(FFileName).c_str());
    if (FMarkFd >= 0) ::close(FMarkFd);
    ::close(FFd);
    FFd = -1;
    FMarkFd = -1;
    FDeleteOnClose = false;
    FHeld.clear();
}

int64_t TFileHandle::ReadAt(int64_t offset, void* buffer, int64_t count) {
    if (!CheckOpen()) return -1;
    if (offset < 0 || count < 0 || count > INT64_MAX - offset) {
        Fail(EINVAL);
        return -1;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, int64_t(1) << 30));
        const ssize_t n = ::pread(FFd, p + done, chunk, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
            return -1;
        }
        if (n == 0) break; // end of file
        done += n;
    }
    return done;
}

namespace {
// Parts of one vectored read: a read-ahead of a cache's run of small pages (64 KiB of 512-byte pages
// plus the pages read along between them) in one call, and within every system's limit of parts.
#ifdef IOV_MAX
constexpr int kMaxReadParts = IOV_MAX < 256 ? IOV_MAX : 256;
#else
constexpr int kMaxReadParts = 16; // the least any system allows
#endif
} // namespace

int64_t TFileHandle::ReadBlocksAt(int64_t offset, uint8_t* const* blocks, int64_t count, int64_t blockSize) {
    if (!CheckOpen()) return -1;
    if (offset < 0 || count < 0 || blockSize <= 0 || count > (INT64_MAX - offset) / blockSize) {
        Fail(EINVAL);
        return -1;
    }
    const int64_t total = count * blockSize;
    int64_t done = 0;
    while (done < total) {
        // The blocks still to fill, from the one the last partial read stopped in.
        iovec parts[kMaxReadParts];
        int n = 0;
        for (int64_t at = done; at < total && n < kMaxReadParts; ++n) {
            const int64_t block = at / blockSize, within = at % blockSize;
            parts[n].iov_base = blocks[block] + within;
            parts[n].iov_len = static_cast<size_t>(blockSize - within);
            at += blockSize - within;
        }
        const ssize_t got = ::preadv(FFd, parts, n, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
            return -1;
        }
        if (got == 0) break; // end of file
        done += got;
    }
    return done;
}

bool TFileHandle::ReadRequestsAt(std::span<TReadRequest> requests) {
    if (!CheckOpen()) return false;
    for (const TReadRequest& r : requests)
        if (r.Offset < 0 || r.BlockCount < 1 || r.BlockSize < 1 || r.Blocks == nullptr ||
            int64_t(r.BlockCount) * r.BlockSize > INT64_MAX - r.Offset)
            return Fail(EINVAL);
    const int err = ReadQueueRun(FFd, requests);
    return err == 0 || Fail(err);
}

bool TFileHandle::WriteAt(int64_t offset, const void* buffer, int64_t count) {
    if (!CheckOpen()) return false;
    if (offset < 0 || count < 0 || count > INT64_MAX - offset) return Fail(EINVAL);
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, int64_t(1) << 30));
        const ssize_t n = ::pwrite(FFd, p + done, chunk, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (n == 0) return Fail(EIO);
        done += n;
    }
    return true;
}

bool WriteGatheredAt(int fd, iovec* parts, size_t count, int64_t offset, int noProgressError) {
    size_t i = 0;
    while (i < count && parts[i].iov_len == 0) ++i;
    while (i < count) {
        const int n = int(std::min<size_t>(count - i, IOV_MAX));
        ssize_t wrote = ::pwritev(fd, parts + i, n, static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = noProgressError;
            return false;
        }
        offset += wrote;
        while (wrote > 0) {
            if (size_t(wrote) >= parts[i].iov_len) {
                wrote -= ssize_t(parts[i].iov_len);
                ++i;
            } else {
                parts[i].iov_base = static_cast<uint8_t*>(parts[i].iov_base) + wrote;
                parts[i].iov_len -= size_t(wrote);
                wrote = 0;
            }
        }
        while (i < count && parts[i].iov_len == 0) ++i;
    }
    return true;
}

bool TFileHandle::WriteBlocksAt(int64_t offset, const uint8_t* const* blocks, const int64_t* sizes, int64_t count) {
    if (!CheckOpen()) return false;
    if (offset < 0 || count < 0) return Fail(EINVAL);
    int64_t total = 0;
    std::vector<iovec> parts;
    parts.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        if (sizes[i] < 0 || sizes[i] > INT64_MAX - offset - total) return Fail(EINVAL);
        total += sizes[i];
        if (sizes[i] > 0) parts.push_back({const_cast<uint8_t*>(blocks[i]), static_cast<size_t>(sizes[i])});
    }
    if (!WriteGatheredAt(FFd, parts.data(), parts.size(), offset, EIO)) return Fail(errno);
    return true;
}

int64_t TFileHandle::Size() {
    if (!CheckOpen()) return -1;
    struct stat st;
    if (::fstat(FFd, &st) != 0) {
        Fail(errno);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool TFileHandle::SetSize(int64_t size) {
    if (!CheckOpen()) return false;
    if (size < 0) return Fail(EINVAL);
    while (::ftruncate(FFd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return Fail(errno);
    }
    return true;
}

bool TFileHandle::Flush() {
    if (!CheckOpen()) return false;
    return ::fdatasync(FFd) == 0 || Fail(errno);
}

bool TFileHandle::OverlapsHeld(int64_t offset, int64_t length) const {
    auto it = FHeld.upper_bound(offset); // first range starting after offset
    if (it != FHeld.end() && it->first < offset + length) return true;
    if (it != FHeld.begin()) {
        --it;
        if (it->first + it->second > offset) return true;
    }
    return false;
}

namespace {
bool ValidRange(int64_t offset, int64_t length) {
    return length > 0 && offset >= 0 && offset <= TFileHandle::kLockAreaEnd - length;
}
} // namespace

bool TFileHandle::LockRange(int64_t offset, int64_t length) {
    if (!CheckOpen()) return false;
    if (!ValidRange(offset, length)) return Fail(EINVAL);
    if (OverlapsHeld(offset, length)) return Fail(EAGAIN);
    if (FAccess != TFileAccess::faRead) {
        if (const int err = SetLock(FFd, F_WRLCK, offset, length); err != 0) return Fail(err);
    } else {
        // A read-only descriptor cannot take a write lock. A shared lock keeps writers out; it is
        // exclusive among readers too once no other handle holds any lock on the range, which is
        // checked after taking it (two readers racing may both back off, never both succeed).
        if (const int err = SetLock(FFd, F_RDLCK, offset, length); err != 0) return Fail(err);
        const int held = HeldElsewhere(FFd, offset, length);
        if (held != 0) {
            SetLock(FFd, F_UNLCK, offset, length);
            return Fail(held < 0 ? -held : EAGAIN);
        }
    }
    FHeld.emplace(offset, length);
    return true;
}

bool TFileHandle::CanWaitForRange(int64_t offset, int64_t length) const {
    return FFd >= 0 && FAccess != TFileAccess::faRead && ValidRange(offset, length) && !OverlapsHeld(offset, length) &&
           ThreadWakeTimer().Ready();
}

bool TFileHandle::LockRangeWait(int64_t offset, int64_t length, uint32_t timeoutMs) {
    if (!CheckOpen()) return false;
    if (!ValidRange(offset, length)) return Fail(EINVAL);
    if (OverlapsHeld(offset, length) || FAccess == TFileAccess::faRead) return Fail(EAGAIN);
    if (const int err = SetLockWaiting(FFd, F_WRLCK, offset, length, timeoutMs); err != 0) return Fail(err);
    FHeld.emplace(offset, length);
    return true;
}

bool TFileHandle::LockRangeShared(int64_t offset, int64_t length) {
    if (!CheckOpen()) return false;
    if (!ValidRange(offset, length)) return Fail(EINVAL);
    if (OverlapsHeld(offset, length)) return Fail(EAGAIN);
    if (const int err = SetLock(FFd, F_RDLCK, offset, length); err != 0) return Fail(err);
    FHeld.emplace(offset, length);
    return true;
}

bool TFileHandle::IsRangeLockedElsewhere(int64_t offset, int64_t length) {
    if (!CheckOpen() || !ValidRange(offset, length)) return true;
    const int held = HeldElsewhere(FFd, offset, length);
    if (held < 0) Fail(-held);
    return held != 0;
}

bool TFileHandle::UnlockRange(int64_t offset, int64_t length) {
    if (!CheckOpen()) return false;
    const auto it = FHeld.find(offset);
    if (it == FHeld.end() || it->second != length) return Fail(EINVAL);
    if (const int err = SetLock(FFd, F_UNLCK, offset, length); err != 0) return Fail(err);
    FHeld.erase(it);
    return true;
}

bool TFileHandle::IsRangeLocked(int64_t offset, int64_t length) {
    if (!CheckOpen() || !ValidRange(offset, length)) return true;
    if (OverlapsHeld(offset, length)) return true;
    const int held = HeldElsewhere(FFd, offset, length);
    if (held < 0) Fail(-held);
    return held != 0;
}

bool TFileHandle::IsRangeLockedBesides(int64_t offset, int64_t length, int64_t skip) {
    if (!CheckOpen() || !ValidRange(offset, length)) return true;
    const int64_t end = offset + length;
    const bool skipInside = skip >= offset && skip < end;
    if (!skipInside) return IsRangeLocked(offset, length);
    if ((skip > offset && OverlapsHeld(offset, skip - offset)) || (skip + 1 < end && OverlapsHeld(skip + 1, end - skip - 1)))
        return true;
    const auto held = [&](int64_t from, int64_t n, std::pair<int64_t, int64_t>* found = nullptr) {
        if (n <= 0) return false;
        const int h = HeldElsewhere(FFd, from, n, found);
        if (h < 0) Fail(-h);
        return h != 0;
    };
    std::pair<int64_t, int64_t> first{-1, 0}; // stays so when the question fails, which counts as held
    if (!held(offset, length, &first)) return false;
    if (first != std::pair<int64_t, int64_t>{skip, 1}) return true;
    // Another handle holds the skipped byte: the bytes on either side are asked apart.
    return held(offset, skip - offset) || held(skip + 1, end - skip - 1);
}

} // namespace brimlow
