/*
 * Gives positioned reads, writes, sizes and range locks on one database file, with changes held in
 * memory above it. A read looks first at the staged units of the current change set, then at
 * deferred units waiting to be written back, then at kept copies of what was written, and last at
 * the file. Units are the header area [0, origin) as one piece and fixed-size pages after it, held
 * in maps keyed by their start. EndStaging hands a change set to the caller, who can write it with
 * WriteUnits or pass it to Defer; TakeDeferred later hands over the deferred units in the same
 * form. The waiting helpers at the top poll for locks with yields, a spin and growing sleeps.
 */
#include "dbengine/storage/ABSDatabaseFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>

#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"

namespace brimlow {

// Calls lockFunction up to tryCount times with a pause between calls but none after the last one;
// the pause itself also polls the lock when delayMs is above 1. With tryCount 3 that is call,
// pause, call, pause, call. A tryCount of 0 or less returns false without asking at all.
bool ABSTryLock(int32_t tryCount, int32_t delayMs, const std::function<bool()>& lockFunction) {
    for (int32_t i = 0; i < tryCount; ++i) {
        if (lockFunction()) return true;
        if (i + 1 < tryCount && delayMs > 0 && ABSPauseUntil(static_cast<uint32_t>(delayMs), lockFunction))
            return true;
    }
    return false;
}

namespace {

// The steps of a pause are tens of microseconds, which the thread's timer slack (50 us unless set
// otherwise) would stretch several times over: a lock let go after 20 us would be seen after 70. The
// slack is narrowed for the pause and put back after it. Only with the system clock (a test clock
// sleeps on its own).
class TFinePauseSleeps {
public:
    TFinePauseSleeps() {
        if (!ClockIsSystem()) return;
        const int previous = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        // FPrevious is set only when the slack really was changed, so the destructor restores
        // nothing otherwise. A failed query gives -1, which is not above kPauseSlackNs, and a
        // thread with a finer slack already keeps it. The setting belongs to the thread, so the
        // object must end on the thread that made it.
        if (previous > int(kPauseSlackNs) && prctl(PR_SET_TIMERSLACK, kPauseSlackNs, 0, 0, 0) == 0) FPrevious = previous;
    }
    ~TFinePauseSleeps() {
        if (FPrevious > 0) (void)prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(FPrevious), 0, 0, 0);
    }
    TFinePauseSleeps(const TFinePauseSleeps&) = delete;
    TFinePauseSleeps& operator=(const TFinePauseSleeps&) = delete;

private:
    static constexpr unsigned long kPauseSlackNs = 2000;
    int FPrevious = 0;
};

// A short while (hundreds to thousands of cycles, as the processor makes its pause) without a system
// call, telling the processor that this is a wait.
void RelaxProcessor() {
    for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield" ::: "memory");
#else
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }
}

} // namespace

// Returns kSpinReady when ready() came true, 0 when no spin took place, and otherwise the
// microseconds spent, which callers subtract from their wait. The time spent can exceed maxUs,
// because the clock is looked at only after a call of ready() has finished.
uint32_t ABSSpinUntil(uint32_t maxUs, const std::function<bool()>& ready) {
    // On one processor the holder cannot let go while the waiter keeps it.
    static const bool severalProcessors = std::thread::hardware_concurrency() > 1;
    if (maxUs == 0 || !ready || !ClockIsSystem() || !severalProcessors) return 0;
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point start = SteadyClock::now();
    const auto limit = std::chrono::microseconds(maxUs);
    for (;;) {
        RelaxProcessor();
        // Asked before the limit is checked, so even the shortest spin asks at least once.
        if (ready()) return kSpinReady;
        const auto spent = SteadyClock::now() - start;
        if (spent >= limit) return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count());
    }
}

// Waits up to about delayMs and returns true as soon as ready() does. It goes from yields to a
// spin to sleeps that double in length. A delay of 0 or 1 ms, or an empty function, is a plain
// sleep that asks nothing and returns false, so the caller has to ask again itself.
bool ABSPauseUntil(uint32_t delayMs, const std::function<bool()>& ready) {
    if (!ready || delayMs <= 1) {
        Clock().Sleep(delayMs);
        return false;
    }
    for (uint32_t i = 0; i < kPauseYields; ++i) {
        Clock().SleepMicros(0);
        if (ready()) return true;
    }
    uint64_t left = uint64_t(delayMs) * 1000;
    // A lock handed over within the first millisecond is seen at once: the waiter keeps its processor
    // (one asleep is woken late, an idle virtual processor later still) for a bounded time, then
    // sleeps in steps.
    const uint32_t spun = ABSSpinUntil(static_cast<uint32_t>(std::min<uint64_t>(kPauseSpinUs, left / 2)), ready);
    if (spun == kSpinReady) return true;
    // The spin may have run past what was left; without the clamp the unsigned subtraction would
    // wrap round to an enormous wait.
    left -= std::min<uint64_t>(spun, left);
    const TFinePauseSleeps fine; // the spin did not do: the steps follow
    // Steps double up to kPauseStepMaxUs, so a short hold is noticed early and a long one costs
    // few wake-ups. The count uses the nominal step lengths, not the time ready() takes.
    for (uint32_t step = kPauseFirstStepUs; left > step; step = std::min(step * 2, kPauseStepMaxUs)) {
        Clock().SleepMicros(step);
        left -= step;
        if (ready()) return true;
    }
    // The remainder, at most one step, is slept without a question after it: false means the time
    // is up, not that the lock was just found taken.
    Clock().SleepMicros(static_cast<uint32_t>(left));
    return false;
}

namespace {
IABSFileOpRecorder* gFileOpRecorder = nullptr;
std::atomic<bool> gDeviceSyncs{true};
} // namespace

void ABSSetDeviceSyncs(bool enabled) { gDeviceSyncs = enabled; }
bool ABSDeviceSyncs() { return gDeviceSyncs; }

void ABSSetFileOpRecorder(IABSFileOpRecorder* recorder) { gFileOpRecorder = recorder; }
bool ABSRecordingFileOps() { return gFileOpRecorder != nullptr; }

// The bytes are copied into the record, so the caller's buffer may change afterwards. For a size
// change the offset carries the new size and there is no data.
void ABSRecordFileOp(TABSFileOpKind kind, StringView path, int64_t offset, const void* data, int64_t count) {
    if (gFileOpRecorder == nullptr) return;
    TABSFileOp op;
    op.Kind = kind;
    op.Path = FileSystemName(path);
    op.Offset = offset;
    if (data != nullptr && count > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        op.Data.assign(p, p + count);
    }
    gFileOpRecorder->RecordFileOp(op);
}

// Tells errors that mean the handle, the device or the network connection is gone from ordinary
// failures such as a lock conflict or a full disk. LockCall remembers the answer in
// FWasCriticalError until a reopen succeeds.
bool IsCriticalFileError(int e) {
    switch (e) {
    case EBADF: case EIO: case EPERM: case ENXIO: case ENODEV: case ESTALE: case ENOTCONN:
    case ENETDOWN: case ENETUNREACH: case ENETRESET: case ECONNRESET: case ECONNABORTED:
    case EHOSTDOWN: case EHOSTUNREACH: case EREMOTEIO: case ENOLINK:
        return true;
    default:
        return false;
    }
}

TABSDatabaseFile::~TABSDatabaseFile() { FHandle.Close(); }

void TABSDatabaseFile::CheckOpened(const char* operation) const {
    if (!FIsOpened) RaiseABSError(30376, "Cannot perform this operation (%s) on a closed file", operation);
}

TFileAccess TABSDatabaseFile::FileAccess() const {
    return FAccessMode == TABSAccessMode::amReadOnly ? TFileAccess::faRead : TFileAccess::faReadWrite;
}

TFileShare TABSDatabaseFile::FileShare() const {
    switch (FShareMode) {
    case TABSShareMode::smShareDenyNone: return TFileShare::fsDenyNone;
    case TABSShareMode::smShareDenyWrite: return TFileShare::fsDenyWrite;
    default: return TFileShare::fsExclusive;
    }
}

void TABSDatabaseFile::CreateAndOpenFile(StringView fileName) {
    if (FIsOpened) RaiseABSError(30377, "Cannot perform this operation (%s) on a opened file", "CreateFile");
    if (fileName.empty()) RaiseABSError(30374, "Cannot create file with blank FileName");
    const std::string sysName = FileSystemName(fileName);
    struct stat st;
    // Only the owner's write bit is added and the other mode bits stay. The result of chmod is not
    // looked at: if the file still cannot be replaced, Create fails and reports it.
    if (::stat(sysName.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0)
        ::chmod(sysName.c_str(), st.st_mode | S_IWUSR); // a read-only file is replaced too
    if (!FHandle.Create(fileName, TFileShare::fsExclusive)) {
        const int err = FHandle.LastError();
        RaiseABSError(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", String(fileName), err,
                      SystemErrorMessage(err));
    }
    // The name and modes are stored after the create succeeded, so a failure leaves the object
    // closed with its former values.
    FFileName = String(fileName);
    ABSRecordFileOp(TABSFileOpKind::fokCreate, FFileName);
    FAccessMode = TABSAccessMode::amReadWrite;
    FShareMode = TABSShareMode::smExclusive;
    FIsOpened = true;
    FWasCriticalError = false;
    FPosition = 0;
}

void TABSDatabaseFile::OpenFile(StringView fileName, TABSAccessMode accessMode, TABSShareMode shareMode) {
    if (FIsOpened) RaiseABSError(30377, "Cannot perform this operation (%s) on a opened file", "OpenFile");
    FFileName = String(fileName);
    // The modes must be in place before Open, because FileAccess() and FileShare() translate these
    // fields; ReopenDatabaseFile uses the same fields and name later.
    FAccessMode = accessMode;
    FShareMode = shareMode;
    if (!FHandle.Open(fileName, FileAccess(), FileShare())) {
        const int err = FHandle.LastError();
        RaiseABSError(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", FFileName, err,
                      SystemErrorMessage(err));
    }
    FIsOpened = true;
    FWasCriticalError = false;
    FPosition = 0;
}

void TABSDatabaseFile::CloseFile() {
    CheckOpened("CloseFile");
    // Nothing is written here. Staged changes not taken with EndStaging and deferred units not
    // taken with TakeDeferred are dropped with the maps, so a caller that needs them must take
    // them before closing.
    DiscardStaging();
    FKept.clear();
    FDeferring = false;
    FDeferred.clear();
    FDeferredBytes = 0;
    FSpareUnits.clear();
    FSpareNodes.clear();
    FHandle.Close();
    FIsOpened = false;
}

// Returns true at once when the handle still answers a size query, which lets callers simply
// repeat their call on it. Otherwise the file is closed and opened again with the stored name and
// modes, three attempts with a second between them, so a failure can take about two seconds.
bool TABSDatabaseFile::ReopenDatabaseFile() {
    if (FHandle.IsOpen() && FHandle.Size() >= 0) return true;
    FHandle.Close();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (FHandle.Open(FFileName, FileAccess(), FileShare())) return true;
        if (attempt < 2) Clock().Sleep(1000);
    }
    return false;
}

void TABSDatabaseFile::RaiseIOError(const char* what, int32_t code, int64_t position, int64_t count) {
    // Read before Size(), whose own system call could replace the error that is to be reported.
    const int err = FHandle.LastError();
    const int64_t size = FHandle.Size();
    RaiseABSError(code,
                  "Cannot %s file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                  "ErrorCode:%d. ErrorMessage: %s",
                  what, FFileName, position, count, FPosition, size, err, SystemErrorMessage(err));
}

// Reads the current content and returns false on failure instead of raising. Bytes past the end
// are zeros: 4096 bytes at 8192 of a 10000-byte file give 1808 real bytes and 2288 zeros, and
// FPosition becomes 10000. While staging, FPosition moves by the full count instead.
bool TABSDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position) {
    CheckOpened("ReadBuffer");
    if (count <= 0) return count == 0;
    auto* p = static_cast<uint8_t*>(buffer);
    if (FStaging) {
        if (!StagedRead(p, count, position)) return false;
        FPosition = position + count;
        return true;
    }
    int64_t got = -1;
    const bool ok = Retry([&] {
        got = ContentReadAt(position, p, count);
        return got >= 0;
    });
    if (!ok) return false;
    if (got < count) std::memset(p + got, 0, static_cast<size_t>(count - got));
    FPosition = position + got;
    return true;
}

bool TABSDatabaseFile::ReadFileBlocks(uint8_t* const* blocks, int64_t count, int64_t blockSize, int64_t position) {
    int64_t got = -1;
    if (!Retry([&] {
            got = FHandle.ReadBlocksAt(position, blocks, count, blockSize);
            return got >= 0;
        }))
        return false;
    // Clears what the file did not supply. With 4096-byte blocks and got = 6000, the loop starts
    // at block 1 and clears it from byte 1904, then clears the later blocks whole.
    for (int64_t i = got / blockSize; i < count; ++i) {
        const int64_t from = i == got / blockSize ? got % blockSize : 0;
        std::memset(blocks[i] + from, 0, size_t(blockSize - from));
    }
    // The overlay comes after the zeros, because deferred units can lie past the file's end and
    // must win over them.
    if (FDeferring) OverlayDeferredBlocks(blocks, count, blockSize, position);
    return true;
}

// Puts the deferred content over blocks just read from the file. The fast path needs the whole
// range below FDeferMinSize and FDeferSize, since past either of them the file's bytes must become
// zeros too, which the per-block path does.
void TABSDatabaseFile::OverlayDeferredBlocks(uint8_t* const* blocks, int64_t count, int64_t blockSize,
                                             int64_t position) const {
    const int64_t end = position + count * blockSize;
    // Blocks that are whole deferred units inside the content: only the deferred ones among them
    // change, found in one walk of the map rather than one look-up per block (a scan reads runs of
    // many pages, and the redo log may defer thousands).
    if (blockSize == FDeferUnitSize && position >= FDeferOrigin && (position - FDeferOrigin) % blockSize == 0 &&
        end <= std::min(FDeferMinSize, FDeferSize)) {
        for (auto it = FDeferred.lower_bound(position); it != FDeferred.end() && it->first < end; ++it)
            std::memcpy(blocks[(it->first - position) / blockSize], it->second.data(), size_t(blockSize));
        return;
    }
    for (int64_t i = 0; i < count; ++i) OverlayDeferred(blocks[i], blockSize, position + i * blockSize);
}

// True when a block is exactly one unit, lies wholly in the part still backed by the file, and has
// no staged, deferred or kept copy. For such a block the file's bytes are the content, so
// neighbouring ones can share one read.
bool TABSDatabaseFile::ReadsFileWhileStaging(int64_t position, int64_t blockSize) const {
    const int64_t start = UnitStart(position);
    return start == position && UnitLength(start) == blockSize &&
           position + blockSize <= std::min(FStaged.MinSize, FStaged.FinalSize) && !FStaged.Units.contains(start) &&
           KeptUnit(start) == nullptr;
}

bool TABSDatabaseFile::ReadBlocks(uint8_t* const* blocks, int64_t count, int64_t blockSize, int64_t position) {
    CheckOpened("ReadBuffer");
    if (count <= 0 || blockSize <= 0) return count == 0;
    if (!FStaging) {
        if (!ReadFileBlocks(blocks, count, blockSize, position)) return false;
        FPosition = position + count * blockSize;
        return true;
    }
    // Blocks that staged or kept copies replace come from memory; each run of the others is one read.
    for (int64_t i = 0; i < count;) {
        // Blocks are taken in order. If block 2 of five is staged, blocks 0 and 1 are one file
        // read, block 2 comes from memory, and blocks 3 and 4 are a second read.
        const int64_t at = position + i * blockSize;
        if (!ReadsFileWhileStaging(at, blockSize)) {
            if (!StagedRead(blocks[i], blockSize, at)) return false;
            ++i;
            continue;
        }
        int64_t j = i + 1;
        while (j < count && ReadsFileWhileStaging(position + j * blockSize, blockSize)) ++j;
        if (!ReadFileBlocks(blocks + i, j - i, blockSize, at)) return false;
        i = j;
    }
    FPosition = position + count * blockSize;
    return true;
}

// Reads several runs with one combined request to the handle. While staging, or with fewer than
// two runs, each goes through ReadBlocks instead, which knows the staged copies.
bool TABSDatabaseFile::ReadBlockRuns(std::span<TReadRequest> runs) {
    CheckOpened("ReadBuffer");
    if (FStaging || runs.size() < 2) {
        for (TReadRequest& r : runs) {
            if (!ReadBlocks(r.Blocks, r.BlockCount, r.BlockSize, r.Offset)) return false;
            // ReadBlocks fills every block, with zeros where there is no content, so the run
            // counts as complete here.
            r.Got = int64_t(r.BlockCount) * r.BlockSize;
        }
        return true;
    }
    if (!Retry([&] { return FHandle.ReadRequestsAt(runs); })) return false;
    for (const TReadRequest& r : runs) {
        // Past the end of the file the blocks read as zeros, as ReadBlocks gives them.
        for (int64_t i = r.Got / r.BlockSize; i < r.BlockCount; ++i) {
            const int64_t from = i == r.Got / r.BlockSize ? r.Got % r.BlockSize : 0;
            std::memset(r.Blocks[i] + from, 0, size_t(r.BlockSize - from));
        }
        if (FDeferring) OverlayDeferredBlocks(r.Blocks, r.BlockCount, r.BlockSize, r.Offset);
    }
    const TReadRequest& last = runs.back();
    // The position follows the last run in the order given, not the one furthest into the file.
    FPosition = last.Offset + int64_t(last.BlockCount) * last.BlockSize;
    return true;
}

// The raising variant tries harder before it gives up: a read, a lock probe and a second read,
// then a reopen and a third read. Only after that does it raise errorCode.
void TABSDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position, int32_t errorCode) {
    CheckOpened("ReadBuffer");
    if (count <= 0) return;
    auto* p = static_cast<uint8_t*>(buffer);
    if (FStaging) {
        if (!StagedRead(p, count, position)) RaiseIOError("Read from", errorCode, position, count);
        FPosition = position + count;
        return;
    }
    int64_t got = ContentReadAt(position, p, count);
    if (got < 0) {
        IsRegionLocked(position, count); // probe, as a read of a locked region may fail once
        got = ContentReadAt(position, p, count);
    }
    if (got < 0 && ReopenDatabaseFile()) got = ContentReadAt(position, p, count);
    if (got < 0) RaiseIOError("Read from", errorCode, position, count);
    if (got < count) std::memset(p + got, 0, static_cast<size_t>(count - got));
    FPosition = position + got;
}

void TABSDatabaseFile::WriteBuffer(const void* buffer, int64_t count, int64_t position, int32_t errorCode) {
    CheckOpened("WriteBuffer");
    if (count <= 0) return;
    // While staging the file is not touched. The bytes go into staged units, and errorCode is not
    // used on this path.
    if (FStaging) {
        StagedWrite(static_cast<const uint8_t*>(buffer), count, position);
        FPosition = position + count;
        return;
    }
    PhysicalWrite(buffer, count, position, errorCode);
}

void TABSDatabaseFile::PhysicalWrite(const void* buffer, int64_t count, int64_t position, int32_t errorCode) {
    // Kept copies must equal the file, so they go before the write; a write that fails halfway
    // then leaves no copy that disagrees with it. With FKeptReplacedAfterWrites set they stay,
    // outdated, until KeepUnits swaps in the new bytes or drops them.
    if (!FKeptReplacedAfterWrites) DropKeptUnits(position, position + count);
    if (!Retry([&] { return FHandle.WriteAt(position, buffer, count); }))
        RaiseIOError("Write to", errorCode, position, count);
    // Recorded after the write succeeded, so a failed write leaves no entry.
    ABSRecordFileOp(TABSFileOpKind::fokWrite, FFileName, position, buffer, count);
    // Deferred units hide the file on reads and are written over it later. Without this step the
    // new bytes would be invisible now and overwritten by the write-back.
    if (FDeferring) MirrorDeferredWrite(static_cast<const uint8_t*>(buffer), count, position);
    FPosition = position + count;
}

// Writes to the file at once, even in the middle of staging, and patches the copies that staging
// holds. An unpatched staged unit would put the old bytes back when the change set is written, and
// an unpatched original would no longer show what the file held before it.
void TABSDatabaseFile::WriteThrough(const void* buffer, int64_t count, int64_t position, int32_t errorCode) {
    CheckOpened("WriteBuffer");
    if (count <= 0) return;
    PhysicalWrite(buffer, count, position, errorCode);
    if (!FStaging) return;
    // Keep staged copies of these bytes, and the file's bytes taken before staged changes, equal to the file.
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t pos = position; pos < position + count;) {
        const int64_t start = UnitStart(pos);
        // The part of the write that falls in this unit. With origin 1000 and unit size 100, 150
        // bytes at 1080 split into 20 bytes in unit 1000, 100 in unit 1100 and 30 in unit 1200.
        const int64_t n = std::min(position + count, start + UnitLength(start)) - pos;
        for (auto* units : {&FStaged.Units, &FStaged.Originals}) {
            auto it = units->find(start);
            if (it != units->end()) std::memcpy(it->second.data() + (pos - start), in + (pos - position), size_t(n));
        }
        // A savepoint's copy too: a rollback cannot take these bytes back from the file.
        for (size_t i = 0; i < FSavedCount; ++i)
            if (FSavedUnits[i].Start == start && FSavedUnits[i].Staged)
                std::memcpy(FSavedUnits[i].Bytes.data() + (pos - start), in + (pos - position), size_t(n));
        pos += n;
    }
}

// Reads the file itself, past staged, deferred and kept copies, and leaves FPosition alone. The
// result can therefore differ from what ReadBuffer returns for the same range.
bool TABSDatabaseFile::ReadDirect(void* buffer, int64_t count, int64_t position) {
    CheckOpened("ReadBuffer");
    if (count <= 0) return count == 0;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t got = -1;
    if (!Retry([&] { return (got = FHandle.ReadAt(position, p, count)) >= 0; })) return false;
    if (got < count) std::memset(p + got, 0, static_cast<size_t>(count - got));
    return true;
}

// Writes to the file but, unlike WriteThrough, leaves staged units as they are: a staged unit over
// the same bytes still wins on reads and when the change set is written. The saved originals do
// follow, because they stand for the file.
void TABSDatabaseFile::WriteDirect(const void* buffer, int64_t count, int64_t position, int32_t errorCode) {
    CheckOpened("WriteBuffer");
    if (count <= 0) return;
    PhysicalWrite(buffer, count, position, errorCode);
    if (!FStaging || FStaged.Originals.empty()) return;
    // The file's bytes taken before staged changes stay equal to the file.
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t pos = position; pos < position + count;) {
        const int64_t start = UnitStart(pos);
        const int64_t n = std::min(position + count, start + UnitLength(start)) - pos;
        const auto it = FStaged.Originals.find(start);
        if (it != FStaged.Originals.end() && int64_t(it->second.size()) >= pos - start + n)
            std::memcpy(it->second.data() + (pos - start), in + (pos - position), size_t(n));
        pos += n;
    }
}

void TABSDatabaseFile::SetSizeDirect(int64_t size) {
    CheckOpened("SetSize");
    ABSRecordFileOp(TABSFileOpKind::fokSetSize, FFileName, size);
    // Drops kept copies past the new end, including a page cut in its middle. Otherwise they would
    // bring back cut-off bytes if the file grew again.
    DropKeptUnits(size, std::numeric_limits<int64_t>::max());
    if (!Retry([&] { return FHandle.SetSize(size); })) {
        const int err = FHandle.LastError();
        RaiseABSError(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s", FFileName,
                      size, err, SystemErrorMessage(err));
    }
}

// Writes the units from position from onwards, with adjacent ones joined into runs of up to
// kMaxRunBytes. Units of 4096 bytes at 4096, 8192 and 16384 go out as 8192 bytes at 4096 and 4096
// bytes at 16384. A single unit longer than the limit still goes out whole.
void TABSDatabaseFile::WriteUnits(const std::map<int64_t, std::vector<uint8_t>>& units, int64_t from,
                                  int32_t errorCode, std::span<const uint8_t> lead, int32_t leadErrorCode) {
    CheckOpened("WriteBuffer");
    // Each run of adjacent units goes out in one gathered write straight from the units' bytes.
    std::vector<const uint8_t*> blocks;
    std::vector<int64_t> sizes;
    for (auto it = units.lower_bound(from); it != units.end();) {
        int64_t start = it->first;
        int64_t end = start;
        blocks.clear();
        sizes.clear();
        // The lead is placed directly before the unit that starts at from, so it ends where that
        // unit begins. If no unit starts exactly there, the lead is not written. An error in the
        // joined run is raised with leadErrorCode, even if the units caused it.
        const bool withLead = !lead.empty() && start == from;
        if (withLead) {
            blocks.push_back(lead.data());
            sizes.push_back(int64_t(lead.size()));
            start -= int64_t(lead.size());
        }
        do {
            blocks.push_back(it->second.data());
            sizes.push_back(int64_t(it->second.size()));
            end += int64_t(it->second.size());
            ++it;
        } while (it != units.end() && it->first == end && end - start + int64_t(it->second.size()) <= kMaxRunBytes);
        WriteBlocks(blocks.data(), sizes.data(), int64_t(blocks.size()), start, withLead ? leadErrorCode : errorCode);
    }
}

void TABSDatabaseFile::WriteBlocks(const uint8_t* const* blocks, const int64_t* sizes, int64_t count, int64_t position,
                                   int32_t errorCode) {
    CheckOpened("WriteBuffer");
    int64_t total = 0;
    for (int64_t i = 0; i < count; ++i) total += sizes[i];
    if (total <= 0) return;
    // Staged blocks must be split into units one by one, and a single block gains nothing from a
    // gathered write. Both go through WriteBuffer, which also moves FPosition.
    if (count == 1 || FStaging) {
        for (int64_t i = 0, at = position; i < count; at += sizes[i], ++i) WriteBuffer(blocks[i], sizes[i], at, errorCode);
        return;
    }
    if (!FKeptReplacedAfterWrites) DropKeptUnits(position, position + total);
    if (!Retry([&] { return FHandle.WriteBlocksAt(position, blocks, sizes, count); }))
        RaiseIOError("Write to", errorCode, position, total);
    if (ABSRecordingFileOps()) {
        // Reported as the one write it is.
        std::vector<uint8_t> whole;
        // The joined copy is built only when a recorder is set; the write itself needs no such
        // buffer.
        whole.reserve(size_t(total));
        for (int64_t i = 0; i < count; ++i) whole.insert(whole.end(), blocks[i], blocks[i] + sizes[i]);
        ABSRecordFileOp(TABSFileOpKind::fokWrite, FFileName, position, whole.data(), total);
    }
    if (FDeferring)
        for (int64_t i = 0, at = position; i < count; at += sizes[i], ++i) MirrorDeferredWrite(blocks[i], sizes[i], at);
    FPosition = position + total;
}

void TABSDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
    ABSRecordFileOp(TABSFileOpKind::fokSync, FFileName);
    // With device syncs switched off the call ends here, after the sync was recorded, so a
    // recording shows the same sequence either way.
    if (!ABSDeviceSyncs()) return;
    if (!Retry([&] { return FHandle.Flush(); })) {
        const int err = FHandle.LastError();
        RaiseABSError(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s", FFileName,
                      err, SystemErrorMessage(err));
    }
}

int64_t TABSDatabaseFile::Position() {
    CheckOpened("GetPosition");
    return FPosition;
}

// Just remembers the number: reads and writes carry their own positions, so no system call is made
// and a position past the end is accepted.
void TABSDatabaseFile::SetPosition(int64_t position, int32_t errorCode) {
    CheckOpened("SetPosition");
    if (position < 0) {
        RaiseABSError(errorCode, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                      position, FFileName, FPosition, FHandle.Size());
    }
    FPosition = position;
}

int64_t TABSDatabaseFile::Size() {
    CheckOpened("GetSize");
    // Order matters: staged changes lie on top of deferred ones, and those on top of the file, so
    // the topmost active layer knows the current size.
    if (FStaging) return FStaged.FinalSize;
    if (FDeferring) return FDeferSize;
    return FileSize();
}

int64_t TABSDatabaseFile::FileSize() {
    int64_t size = -1;
    if (!Retry([&] { return (size = FHandle.Size()) >= 0; })) {
        const int err = FHandle.LastError();
        RaiseABSError(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s", FFileName, err,
                      SystemErrorMessage(err));
    }
    return size;
}

void TABSDatabaseFile::SetSize(int64_t size) {
    CheckOpened("SetSize");
    if (FStaging) {
        StagedSetSize(size);
        FPosition = size;
        return;
    }
    if (FDeferring) {
        DeferredSetSize(size);
        FPosition = size;
        return;
    }
    SetSizeDirect(size);
    FPosition = size;
}

// A failed lock call is a conflict, or the handle broke: then it is reopened once and the call made
// again. A failure is always reported as such, also after a critical error. A conflict (another handle
// holds the range) is answered at once: callers that wait try again many times a second, and the
// handle need not be measured for that.
bool TABSDatabaseFile::LockCall(const std::function<bool()>& call) {
    if (call()) return true;
    if (const int err = FHandle.LastError(); err == EAGAIN || err == EACCES) return false;
    if (!FWasCriticalError) FWasCriticalError = IsCriticalFileError(FHandle.LastError());
    // Also true when the handle turns out to be healthy, so after an error other than a conflict
    // the call is repeated once on the same handle.
    if (!ReopenDatabaseFile()) return false;
    FWasCriticalError = false;
    return call();
}

bool TABSDatabaseFile::LockByte(int64_t offset, int64_t count) {
    CheckOpened("LockByte");
    return LockCall([&] { return FHandle.LockRange(offset, count); });
}

// Tries once, then spins briefly, then sleeps in the system until the range is let go or the wait
// is over. Where such a sleep is not possible it polls through ABSPauseUntil if pauseIfCannotSleep
// is set, and otherwise gives up after the first try. A waitMs of 0 means a single try.
bool TABSDatabaseFile::LockByteWaiting(int64_t offset, int64_t count, uint32_t waitMs, bool pauseIfCannotSleep) {
    CheckOpened("LockByte");
    if (LockByte(offset, count)) return true;
    if (waitMs == 0) return false;
    // Taken straight after the failed try, before another call on the handle can change it. An
    // error other than a conflict does not lead to the system wait.
    const int err = FHandle.LastError();
    // A test clock drives every wait through its own sleeps.
    if ((err == EAGAIN || err == EACCES) && ClockIsSystem() && FHandle.CanWaitForRange(offset, count)) {
        // Most holds last tens of microseconds: asked again without sleeping first, the byte is taken
        // as soon as it is let go; a longer hold is slept through in the system.
        const uint32_t spinUs = static_cast<uint32_t>(std::min<uint64_t>(kLockSpinUs, uint64_t(waitMs) * 500));
        // The spin gets at most half of the wait, since waitMs * 500 is half of it in
        // microseconds: for 10 ms no more than 5000.
        const uint32_t spun = ABSSpinUntil(spinUs, [&] { return LockByte(offset, count); });
        if (spun == kSpinReady) return true;
        // Spin time is rounded down to whole milliseconds: with waitMs 10 and 2600 microseconds
        // spun, 8 ms are left. A spin that did not take place returned 0 and leaves the full wait.
        const uint32_t left = waitMs - std::min(waitMs, spun / 1000);
        return left > 0 && LockCall([&] { return FHandle.LockRangeWait(offset, count, left); });
    }
    return pauseIfCannotSleep && ABSPauseUntil(waitMs, [&] { return LockByte(offset, count); });
}

bool TABSDatabaseFile::UnlockByte(int64_t offset, int64_t count) {
    CheckOpened("UnlockByte");
    return LockCall([&] { return FHandle.UnlockRange(offset, count); });
}

bool TABSDatabaseFile::LockByteShared(int64_t offset) {
    CheckOpened("LockByteShared");
    return LockCall([&] { return FHandle.LockRangeShared(offset, 1); });
}

bool TABSDatabaseFile::IsByteLockedElsewhere(int64_t offset) {
    CheckOpened("IsByteLockedElsewhere");
    return FHandle.IsRangeLockedElsewhere(offset, 1);
}

bool TABSDatabaseFile::IsRegionLocked(int64_t offset, int64_t count) {
    CheckOpened("IsRegionLocked");
    return FHandle.IsRangeLocked(offset, count);
}

bool TABSDatabaseFile::IsRegionLockedBesides(int64_t offset, int64_t count, int64_t skip) {
    CheckOpened("IsRegionLocked");
    return FHandle.IsRangeLockedBesides(offset, count, skip);
}

// --- staging ---

void TABSDatabaseFile::BeginStaging(int64_t origin, int32_t unitSize, int64_t knownSize) {
    CheckOpened("BeginStaging");
    // A caller that already knows the content size saves the query; a negative value asks for it.
    // Size() here still covers the deferred layer.
    const int64_t size = knownSize >= 0 ? knownSize : Size();
    FStaged = TABSStagedChanges();
    FStaged.Origin = origin;
    FStaged.UnitSize = unitSize;
    // MinSize is the smallest size reached since staging began, and file bytes past it are gone
    // even if the content grows back. Starting at 10000, a cut to 6000 and growth to 9000 give
    // MinSize 6000 and FinalSize 9000, and bytes 6000 to 8999 read as zeros unless written.
    FStaged.OriginalSize = FStaged.MinSize = FStaged.FinalSize = size;
    FStaging = true;
}

// Hands the changes to the caller without writing them; from here on reads show the file and
// deferred units without them. An open savepoint ends too, since the units it describes have left
// this object.
TABSStagedChanges TABSDatabaseFile::EndStaging() {
    FStaging = false;
    FSavepointDepth = 0;
    FSavedCount = 0;
    TABSStagedChanges out = std::move(FStaged);
    FStaged = TABSStagedChanges();
    return out;
}

void TABSDatabaseFile::DiscardStaging() { (void)EndStaging(); }

void TABSDatabaseFile::BeginSavepoint() {
    // Only the outermost savepoint records the sizes; inner ones just raise the depth. Without
    // staging the depth stays 0, which turns the matching release or rollback into a no-op.
    if (!FStaging || FSavepointDepth++ > 0) return;
    FSavedMinSize = FStaged.MinSize;
    FSavedFinalSize = FStaged.FinalSize;
    FSavedCount = 0;
}

void TABSDatabaseFile::ReleaseSavepoint() {
    if (FSavepointDepth == 0 || --FSavepointDepth > 0) return;
    FSavedCount = 0;
}

// Undoes the staged changes made since the outermost savepoint and returns true. For an inner
// savepoint it only lowers the depth and returns false, with nothing undone, so the caller has to
// roll back the outer one to get rid of the changes.
bool TABSDatabaseFile::RollbackSavepoint() {
    if (FSavepointDepth == 0 || --FSavepointDepth > 0) return false;
    for (size_t i = 0; i < FSavedCount; ++i) {
        TSavedUnit& saved = FSavedUnits[i];
        const auto it = FStaged.Units.find(saved.Start);
        // Three cases: a unit not staged before is removed again, one still staged gets its old
        // bytes back, and one that a size cut removed in between is inserted anew.
        if (!saved.Staged) {
            if (it != FStaged.Units.end()) EraseUnit(FStaged.Units, it);
        } else if (it != FStaged.Units.end()) {
            it->second.swap(saved.Bytes);
        } else {
            InsertUnit(FStaged.Units, saved.Start, NewUnit(saved.Bytes.data(), int64_t(saved.Bytes.size())));
        }
    }
    // The swapped-out newer bytes stay in the slots but no longer count. The slots and their
    // buffers are reused by the next savepoint.
    FSavedCount = 0;
    FStaged.MinSize = FSavedMinSize;
    FStaged.FinalSize = FSavedFinalSize;
    return true;
}

// Must be called before a unit is changed, created or removed, with its present bytes or nullptr
// when it is not staged. Only the first call for a unit counts: a later one would save bytes
// already changed since the savepoint.
void TABSDatabaseFile::NoteUnitChange(int64_t start, const std::vector<uint8_t>* staged) {
    if (FSavepointDepth == 0) return;
    for (size_t i = 0; i < FSavedCount; ++i)
        if (FSavedUnits[i].Start == start) return;
    if (FSavedCount == FSavedUnits.size()) FSavedUnits.emplace_back();
    TSavedUnit& saved = FSavedUnits[FSavedCount++];
    saved.Start = start;
    saved.Staged = staged != nullptr;
    if (staged) saved.Bytes.assign(staged->begin(), staged->end());
}

// Gives the start of the unit that holds a position. With origin 1000 and unit size 100, position
// 1234 belongs to unit 1200 and position 999 to the header unit at 0.
int64_t TABSDatabaseFile::UnitStart(int64_t position) const {
    if (position < FStaged.Origin) return 0;
    return FStaged.Origin + (position - FStaged.Origin) / FStaged.UnitSize * FStaged.UnitSize;
}

int64_t TABSDatabaseFile::UnitLength(int64_t start) const {
    return start < FStaged.Origin ? FStaged.Origin : FStaged.UnitSize;
}

// The file's bytes as they stood when staging began, less what was cut off since; zeros past that.
bool TABSDatabaseFile::ReadUnstaged(uint8_t* out, int64_t count, int64_t position) {
    const int64_t limit = std::min(FStaged.MinSize, FStaged.FinalSize);
    // Limits the read to what the file still backs: with a limit of 6000, 4096 bytes at 4096 read
    // 1904 bytes and the other 2192 become zeros. A position past the limit gives 0 and no read.
    const int64_t n = std::clamp<int64_t>(limit - position, 0, count);
    int64_t got = 0;
    if (n > 0) {
        got = ContentReadAt(position, out, n);
        if (got < 0) return false;
    }
    std::memset(out + got, 0, size_t(count - got));
    return true;
}

// Returns the staged copy of a unit for writing and makes one first if there is none, from a
// deferred or kept copy or else from the file. The caller writes into the returned bytes, so the
// savepoint note has to come before.
std::vector<uint8_t>& TABSDatabaseFile::StagedUnit(int64_t start) {
    auto it = FStaged.Units.find(start);
    NoteUnitChange(start, it != FStaged.Units.end() ? &it->second : nullptr);
    if (it != FStaged.Units.end()) return it->second;
    const std::vector<uint8_t>* kept = KeptUnit(start);
    const int64_t length = UnitLength(start);
    // A unit that a cut went through, or that lies past the end, is not whole. Its kept copy may
    // still hold cut-off bytes, so it is read through ReadUnstaged, which gives zeros there.
    const bool whole = start + length <= std::min(FStaged.MinSize, FStaged.FinalSize);
    if (kept != nullptr && whole && int64_t(kept->size()) == length)
        return InsertUnit(FStaged.Units, start, NewUnit(kept->data(), length))->second;
    std::vector<uint8_t> unit = NewUnit(nullptr, length);
    if (!ReadUnstaged(unit.data(), int64_t(unit.size()), start))
        RaiseIOError("Read from", 30371, start, int64_t(unit.size()));
    // Bytes read whole from the file before any change: the commit's journal takes its earlier bytes
    // from here.
    if (whole && FStaged.MinSize == FStaged.OriginalSize) InsertUnit(FStaged.Originals, start, NewUnit(unit.data(), length));
    return InsertUnit(FStaged.Units, start, std::move(unit))->second;
}

// Loads many pages with few large reads ahead of their changes, so that StagedUnit then finds them
// in memory. It does nothing once the content has been cut, because the bytes read would no longer
// count as the originals of an uncut file.
void TABSDatabaseFile::StageUnits(std::vector<int64_t> starts) {
    if (!FStaging || FStaged.MinSize != FStaged.OriginalSize) return;
    const int64_t limit = std::min(FStaged.MinSize, FStaged.FinalSize);
    const int64_t length = FStaged.UnitSize;
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // Leaves out the header unit, positions that are not unit starts, pages not wholly inside the
    // content, and pages that already have a copy in memory, which may be newer than the file.
    std::erase_if(starts, [&](int64_t start) {
        return start < FStaged.Origin || UnitStart(start) != start || start + length > limit ||
               FStaged.Units.contains(start) || KeptUnit(start) != nullptr;
    });
    std::vector<uint8_t> run;
    for (size_t i = 0; i < starts.size();) {
        size_t j = i + 1;
        while (j < starts.size() && starts[j] == starts[j - 1] + length && int64_t(j - i + 1) * length <= kMaxRunBytes)
            ++j;
        run.resize((j - i) * size_t(length));
        const int64_t got = ContentReadAt(starts[i], run.data(), int64_t(run.size()));
        // A run that fails or comes back short is passed over without an error. StagedUnit reads
        // those pages singly when they are needed and raises then.
        if (got == int64_t(run.size())) {
            for (size_t k = i; k < j; ++k) {
                const auto at = run.begin() + long(k - i) * length;
                NoteUnitChange(starts[k], nullptr); // not staged (see above)
                // Two copies are made because one will be changed as the staged unit while the
                // other must keep the earlier bytes.
                InsertUnit(FStaged.Originals, starts[k], NewUnit(&*at, length));
                InsertUnit(FStaged.Units, starts[k], NewUnit(&*at, length));
            }
        }
        i = j;
    }
}

// Stages a page whose bytes the caller already has, without a read. The bytes must be the page's
// current content and UnitSize long, since they are stored as its original too. False means the
// page cannot be staged this way.
bool TABSDatabaseFile::StageUnitCopy(int64_t start, const uint8_t* bytes) {
    if (!FStaging || FStaged.MinSize != FStaged.OriginalSize) return false;
    const int64_t length = FStaged.UnitSize;
    if (start < FStaged.Origin || UnitStart(start) != start || start + length > std::min(FStaged.MinSize, FStaged.FinalSize))
        return false;
    // A copy already in memory may hold newer changes, so it stays and the given bytes are
    // ignored.
    if (FStaged.Units.contains(start) || KeptUnit(start) != nullptr) return true;
    NoteUnitChange(start, nullptr);
    InsertUnit(FStaged.Originals, start, NewUnit(bytes, length));
    InsertUnit(FStaged.Units, start, NewUnit(bytes, length));
    return true;
}

void TABSDatabaseFile::KeepUnits(std::map<int64_t, std::vector<uint8_t>>&& units, int64_t origin, int32_t unitSize) {
    // Pages written again and again (maps, roots, the table's own pages) are in every batch: when the
    // copies run over, the older batches go.
    if (origin != FKeptOrigin || unitSize != FKeptUnitSize || FKept.size() + units.size() > kMaxKeptUnits)
        DropKeptUnits();
    FKeptOrigin = origin;
    FKeptUnitSize = unitSize;
    // Map nodes are moved rather than copied, so units is empty afterwards and the page buffers
    // change owner without an allocation.
    while (!units.empty()) {
        auto node = units.extract(units.begin());
        const int64_t start = node.key();
        std::vector<uint8_t>& bytes = node.mapped();
        const auto old = FKept.find(start);
        // Accepts a full page at or past the origin, or the header unit with its exact length,
        // while there is room. A unit that does not qualify still has to remove an older copy of
        // itself, as the branch below does.
        if (FKept.size() < kMaxKeptUnits + 1 &&
            ((start >= origin && int64_t(bytes.size()) == unitSize) || (start == 0 && int64_t(bytes.size()) == origin))) {
            if (old == FKept.end()) {
                FKept.insert(std::move(node));
                continue;
            }
            // After the swap the node carries the outdated bytes, and its buffer goes to the
            // spares below.
            old->second.swap(bytes);
        } else if (old != FKept.end()) {
            // A copy of the unit from before this write is stale now.
            EraseUnit(FKept, old);
        }
        RecycleNode(std::move(node));
    }
}

void TABSDatabaseFile::DropKeptUnits() { ReleaseUnits(FKept); }

// Takes the buffers of a finished change set back as spares for later units.
void TABSDatabaseFile::RecycleUnits(std::map<int64_t, std::vector<uint8_t>>&& units) { ReleaseUnits(units); }

// Fills in the earlier bytes of changed pages that have none yet, such as pages written whole or
// staged from a kept copy. It reads the current content, so it must run before the changes are
// written or deferred; after that it would read the new bytes as old ones.
void TABSDatabaseFile::AddPageOriginals(TABSStagedChanges& changes) {
    CheckOpened("AddPageOriginals");
    const int64_t length = changes.UnitSize;
    const int64_t limit = std::min(changes.MinSize, changes.OriginalSize);
    if (length <= 0) return;
    // Starts at the origin, so the header unit gets no original here.
    for (auto it = changes.Units.lower_bound(changes.Origin); it != changes.Units.end(); ++it) {
        const int64_t start = it->first;
        if (start + length > limit) break; // units are in order: the rest lie past the base too
        if (int64_t(it->second.size()) != length || changes.Originals.contains(start)) continue;
        std::vector<uint8_t> unit = NewUnit(nullptr, length);
        // A failed or short read leaves the page without an original and raises nothing; a caller
        // that depends on one has to look for it.
        if (ContentReadAt(start, unit.data(), length) != length) {
            RecycleUnit(std::move(unit));
            continue;
        }
        InsertUnit(changes.Originals, start, std::move(unit));
    }
}

// Puts a unit into a map, reusing a spare node where there is one. If the start is taken, the unit
// already there stays, the new one becomes a spare, and the iterator points to the old one.
TABSDatabaseFile::TUnitMap::iterator TABSDatabaseFile::InsertUnit(TUnitMap& map, int64_t start, std::vector<uint8_t>&& unit) {
    if (FSpareNodes.empty()) {
        // When the key exists, try_emplace leaves its argument unmoved, so the buffer is still
        // whole and can be recycled.
        auto [it, added] = map.try_emplace(start, std::move(unit));
        if (!added) RecycleUnit(std::move(unit));
        return it;
    }
    TUnitMap::node_type node = std::move(FSpareNodes.back());
    FSpareNodes.pop_back();
    // A key may be changed only while its node is outside a map, as it is here.
    node.key() = start;
    node.mapped() = std::move(unit);
    auto result = map.insert(std::move(node));
    if (!result.inserted) RecycleNode(std::move(result.node));
    return result.position;
}

TABSDatabaseFile::TUnitMap::iterator TABSDatabaseFile::EraseUnit(TUnitMap& map, TUnitMap::iterator it) {
    // Fetched first, because extracting the node takes it out of the walk. The callers' erase
    // loops go on from this iterator.
    const auto next = std::next(it);
    RecycleNode(map.extract(it));
    return next;
}

void TABSDatabaseFile::ReleaseUnits(TUnitMap& map) {
    while (!map.empty()) RecycleNode(map.extract(map.begin()));
}

// Splits a node in two: its byte buffer goes to the spare units and the emptied node to the spare
// nodes. Each store is limited to kMaxSpareUnits, and what does not fit is freed.
void TABSDatabaseFile::RecycleNode(TUnitMap::node_type&& node) {
    if (node.empty()) return;
    RecycleUnit(std::move(node.mapped()));
    if (FSpareNodes.size() < kMaxSpareUnits) FSpareNodes.push_back(std::move(node));
    node = TUnitMap::node_type();
}

// Spares are all of one size (pages); a unit of another size (the header area) is made anew.
std::vector<uint8_t> TABSDatabaseFile::NewUnit(const uint8_t* bytes, int64_t length) {
    // With bytes == nullptr the content is not defined: a spare still holds an old page, while a
    // new buffer holds zeros. Such a caller must fill the whole unit itself.
    std::vector<uint8_t> unit;
    if (!FSpareUnits.empty() && int64_t(FSpareUnits.back().size()) == length) {
        unit = std::move(FSpareUnits.back());
        FSpareUnits.pop_back();
    } else if (bytes != nullptr) {
        unit.assign(bytes, bytes + length); // a fresh copy, not cleared first
        return unit;
    } else {
        unit.resize(size_t(length));
    }
    if (bytes != nullptr && length > 0) std::memcpy(unit.data(), bytes, size_t(length));
    return unit;
}

void TABSDatabaseFile::RecycleUnit(std::vector<uint8_t>&& unit) {
    const bool pageSized = int64_t(unit.size()) == (FStaging ? FStaged.UnitSize : FKeptUnitSize) && !unit.empty();
    // Keeps the spares at one size. When the page size changes, the old ones go, and so NewUnit
    // needs to look only at the last one.
    if (pageSized && !FSpareUnits.empty() && FSpareUnits.back().size() != unit.size()) FSpareUnits.clear();
    if (pageSized && FSpareUnits.size() < kMaxSpareUnits) FSpareUnits.push_back(std::move(unit));
    unit = std::vector<uint8_t>();
}

const std::vector<uint8_t>* TABSDatabaseFile::KeptUnit(int64_t start) const {
    // A deferred unit is newer than the file and than a kept copy of it, so it is asked for first.
    // The pointer returned is good only while that unit stays in its map.
    if (FDeferring) {
        const auto deferred = FDeferred.find(start);
        if (deferred != FDeferred.end()) return &deferred->second;
    }
    const auto it = FKept.find(start);
    return it == FKept.end() ? nullptr : &it->second;
}

// Removes kept copies that overlap [from, to). With origin 1000 and page size 100, from = 1250
// starts the search at 1151 and so finds page 1200, which holds the byte, but not page 1100, which
// ends before it.
void TABSDatabaseFile::DropKeptUnits(int64_t from, int64_t to) {
    if (FKept.empty() || to <= from) return;
    if (from < FKeptOrigin) {
        const auto header = FKept.find(0);
        if (header != FKept.end()) EraseUnit(FKept, header);
    }
    // The first page unit that can overlap starts one unit before from.
    auto it = FKept.lower_bound(std::max<int64_t>(from - FKeptUnitSize + 1, 1));
    while (it != FKept.end() && it->first < to) it = EraseUnit(FKept, it);
}

// Fills the range unit by unit, from the staged unit if there is one, then from a deferred or kept
// copy, then from the file. A memory copy is used only for bytes below MinSize and FinalSize, as
// past them it may show content that was cut off.
bool TABSDatabaseFile::StagedRead(uint8_t* out, int64_t count, int64_t position) {
    for (int64_t pos = position; pos < position + count;) {
        const int64_t start = UnitStart(pos);
        const int64_t n = std::min(position + count, start + UnitLength(start)) - pos;
        uint8_t* dst = out + (pos - position);
        auto it = FStaged.Units.find(start);
        const std::vector<uint8_t>* kept = nullptr;
        if (it != FStaged.Units.end()) {
            std::memcpy(dst, it->second.data() + (pos - start), size_t(n));
        } else if (pos + n <= std::min(FStaged.MinSize, FStaged.FinalSize) && (kept = KeptUnit(start)) != nullptr &&
                   int64_t(kept->size()) == UnitLength(start)) {
            std::memcpy(dst, kept->data() + (pos - start), size_t(n));
        } else if (!ReadUnstaged(dst, n, pos)) {
            return false;
        }
        // Bytes past the staged size read as zero, as past the end of a file.
        const int64_t keep = std::clamp<int64_t>(FStaged.FinalSize - pos, 0, n);
        std::memset(dst + keep, 0, size_t(n - keep));
        pos += n;
    }
    return true;
}

void TABSDatabaseFile::StagedWrite(const uint8_t* in, int64_t count, int64_t position) {
    for (int64_t pos = position; pos < position + count;) {
        const int64_t start = UnitStart(pos);
        const int64_t length = UnitLength(start);
        const int64_t n = std::min(position + count, start + length) - pos;
        // A partial write needs the rest of the unit and so goes through StagedUnit, which may
        // read the file. A whole unit gets no original here; AddPageOriginals can supply it later.
        if (n == length) {
            // A whole unit: nothing of the file's copy is needed.
            const auto it = FStaged.Units.find(start);
            const bool added = it == FStaged.Units.end();
            if (FSavepointDepth > 0) NoteUnitChange(start, added ? nullptr : &it->second);
            if (added)
                InsertUnit(FStaged.Units, start, NewUnit(in + (pos - position), n));
            else
                it->second.assign(in + (pos - position), in + (pos - position) + n);
        } else {
            std::memcpy(StagedUnit(start).data() + (pos - start), in + (pos - position), size_t(n));
        }
        pos += n;
    }
    // A write past the end leaves a gap that reads as zeros: MinSize does not grow with FinalSize,
    // so the file's bytes are not taken for it.
    FStaged.FinalSize = std::max(FStaged.FinalSize, position + count);
}

// With origin 1000 and unit size 100, a cut to 1250 clears unit 1200 from its byte 50 and removes
// the units from 1300 on. Growth changes FinalSize alone.
void TABSDatabaseFile::StagedSetSize(int64_t size) {
    if (size < FStaged.FinalSize) {
        // Units past the new end go; a unit cut in its middle keeps zeros past the end.
        for (auto it = FStaged.Units.lower_bound(UnitStart(size)); it != FStaged.Units.end();) {
            // Saved before the unit is erased or cleared, so that a rollback can bring it back.
            NoteUnitChange(it->first, &it->second);
            if (it->first >= size) {
                it = EraseUnit(FStaged.Units, it);
            } else {
                std::fill(it->second.begin() + (size - it->first), it->second.end(), uint8_t(0));
                ++it;
            }
        }
        // Remembers the deepest cut, so growing again cannot bring the file's old bytes back into
        // view.
        FStaged.MinSize = std::min(FStaged.MinSize, size);
    }
    FStaged.FinalSize = size;
}

// --- deferred write-back ---

void TABSDatabaseFile::BeginDeferring(int64_t origin, int32_t unitSize) {
    // From here on the content is the file plus the units in FDeferred. FDeferMinSize marks how
    // far the file's own bytes still count and FDeferSize where the content ends, the same pair as
    // MinSize and FinalSize in staging. Deferred units left from before are dropped.
    CheckOpened("BeginDeferring");
    const int64_t size = Size();
    FDeferOrigin = origin;
    FDeferUnitSize = unitSize;
    FDeferMinSize = FDeferSize = size;
    FDeferred.clear();
    FDeferredBytes = 0;
    FDeferring = true;
}

int64_t TABSDatabaseFile::DeferredUnitStart(int64_t position) const {
    if (position < FDeferOrigin) return 0;
    return FDeferOrigin + (position - FDeferOrigin) / FDeferUnitSize * FDeferUnitSize;
}

int64_t TABSDatabaseFile::DeferredUnitLength(int64_t start) const {
    return start < FDeferOrigin ? FDeferOrigin : FDeferUnitSize;
}

// Corrects bytes already read from the file: deferred units replace them, bytes past FDeferMinSize
// in other units become zeros, and so does everything past FDeferSize. The last step applies to
// deferred units as well.
void TABSDatabaseFile::OverlayDeferred(uint8_t* out, int64_t count, int64_t position) const {
    for (int64_t pos = position; pos < position + count;) {
        const int64_t start = DeferredUnitStart(pos);
        const int64_t n = std::min(position + count, start + DeferredUnitLength(start)) - pos;
        uint8_t* dst = out + (pos - position);
        const auto it = FDeferred.find(start);
        if (it != FDeferred.end()) {
            std::memcpy(dst, it->second.data() + (pos - start), size_t(n));
        } else if (pos + n > FDeferMinSize) {
            const int64_t keep = std::max<int64_t>(FDeferMinSize - pos, 0);
            std::memset(dst + keep, 0, size_t(n - keep));
        }
        const int64_t inside = std::clamp<int64_t>(FDeferSize - pos, 0, n);
        std::memset(dst + inside, 0, size_t(n - inside));
        pos += n;
    }
}

// Reads the content below staging, which is the file with the deferred units over it. It returns
// -1 on failure and otherwise the number of content bytes, less than count where the content ends.
// Bytes beyond that number are not set, so callers clear them.
int64_t TABSDatabaseFile::ContentReadAt(int64_t position, uint8_t* out, int64_t count) {
    if (!FDeferring) return FHandle.ReadAt(position, out, count);
    const int64_t n = std::clamp<int64_t>(FDeferSize - position, 0, count);
    if (n == 0) return 0;
    // A read inside one deferred unit (a page) needs no call.
    const int64_t start = DeferredUnitStart(position);
    const bool inOneUnit = position + n <= start + DeferredUnitLength(start) && FDeferred.contains(start);
    // Reads from the file no further than FDeferMinSize, and nothing at all when one deferred unit
    // covers the whole range.
    const int64_t fromFile = inOneUnit ? 0 : std::clamp<int64_t>(FDeferMinSize - position, 0, n);
    int64_t got = 0;
    if (fromFile > 0 && (got = FHandle.ReadAt(position, out, fromFile)) < 0) return -1;
    // The file can be shorter than the content, so the gap is cleared before the overlay fills in
    // the units that exist.
    std::memset(out + got, 0, size_t(n - got));
    OverlayDeferred(out, n, position);
    return n;
}

// Brings the deferred units up to date with bytes written at a position. Normally it touches units
// already deferred or reaching past FDeferMinSize; with every set, each unit of the range becomes
// deferred.
void TABSDatabaseFile::MirrorDeferredWrite(const uint8_t* in, int64_t count, int64_t position, bool every) {
    for (int64_t pos = position; pos < position + count;) {
        const int64_t start = DeferredUnitStart(pos);
        const int64_t length = DeferredUnitLength(start);
        const int64_t n = std::min(position + count, start + length) - pos;
        auto it = FDeferred.find(start);
        // Past FDeferMinSize the file's bytes read as zeros, so a write there would stay invisible
        // unless its unit is deferred.
        if (it == FDeferred.end() && (every || start + length > FDeferMinSize)) {
            // The unit reads as deferred zeros past FDeferMinSize: it is deferred whole from now on.
            std::vector<uint8_t> unit = NewUnit(nullptr, length);
            // The buffer may be a spare holding an old page: what the content does not hold (past its
            // end, or all of it when the read fails) is zeros.
            const int64_t got = std::max<int64_t>(ContentReadAt(start, unit.data(), length), 0);
            std::fill(unit.begin() + got, unit.end(), uint8_t(0));
            FDeferredBytes += length;
            it = InsertUnit(FDeferred, start, std::move(unit));
        }
        if (it != FDeferred.end()) std::memcpy(it->second.data() + (pos - start), in + (pos - position), size_t(n));
        pos += n;
    }
    FDeferSize = std::max(FDeferSize, position + count);
}

void TABSDatabaseFile::DeferredSetSize(int64_t size) {
    if (size < FDeferSize) {
        // Kept copies of the file's bytes past the cut are not the content any more.
        DropKeptUnits(size, std::numeric_limits<int64_t>::max());
        for (auto it = FDeferred.lower_bound(DeferredUnitStart(size)); it != FDeferred.end();) {
            if (it->first >= size) {
                // FDeferredBytes must equal the summed length of the deferred units. EraseUnit
                // does not know the counter, so it is lowered here first.
                FDeferredBytes -= int64_t(it->second.size());
                it = EraseUnit(FDeferred, it);
            } else {
                std::fill(it->second.begin() + (size - it->first), it->second.end(), uint8_t(0));
                ++it;
            }
        }
        // As in staging, the lowest size stays in force: after a cut and renewed growth the file's
        // bytes beyond it read as zeros.
        FDeferMinSize = std::min(FDeferMinSize, size);
    }
    FDeferSize = size;
}

void TABSDatabaseFile::Defer(TABSStagedChanges&& changes) {
    // The deepest cut made during staging comes first, to drop older deferred units past it.
    // Applied after the new units it would remove them too, and left out, cut-off bytes would
    // reappear when FinalSize is larger again.
    if (changes.MinSize < FDeferSize) DeferredSetSize(changes.MinSize);
    // The units' nodes move over as they are.
    while (!changes.Units.empty()) {
        auto node = changes.Units.extract(changes.Units.begin());
        const int64_t start = node.key();
        std::vector<uint8_t>& bytes = node.mapped();
        // Units past the final size, or of a length that does not fit the deferred layout, are not
        // taken over. The change set therefore needs the origin and unit size given to
        // BeginDeferring.
        if (start < changes.FinalSize && int64_t(bytes.size()) == DeferredUnitLength(start)) {
            const auto it = FDeferred.find(start);
            if (it == FDeferred.end()) {
                FDeferredBytes += int64_t(bytes.size());
                FDeferred.insert(std::move(node));
                continue;
            }
            // Both buffers have the same length, so the byte count stays right without a change.
            it->second.swap(bytes);
        }
        RecycleNode(std::move(node));
    }
    // Sets the final size after the units are in: growth is noted, and a unit that reaches past
    // the end is cleared there.
    DeferredSetSize(changes.FinalSize);
}

TABSStagedChanges TABSDatabaseFile::TakeDeferred() {
    // Asked before anything is moved, so that if it raises, the deferred units are still in place.
    const int64_t size = FileSize();
    TABSStagedChanges out;
    out.Origin = FDeferOrigin;
    out.UnitSize = FDeferUnitSize;
    out.OriginalSize = size;
    // The file may be shorter than FDeferMinSize, and bytes it does not have cannot be counted as
    // its own.
    out.MinSize = std::min(FDeferMinSize, size);
    out.FinalSize = FDeferSize;
    out.Units = std::move(FDeferred);
    FDeferred.clear();
    FDeferredBytes = 0;
    // Reads now see the file without these changes. The caller has to write them or put them back
    // with RestoreDeferred.
    FDeferring = false;
    return out;
}

// Puts back what TakeDeferred handed over and resumes deferring, for instance when the changes
// were not written completely. Units deferred in between are replaced, not merged.
void TABSDatabaseFile::RestoreDeferred(TABSStagedChanges&& changes) {
    FDeferOrigin = changes.Origin;
    FDeferUnitSize = changes.UnitSize;
    FDeferred = std::move(changes.Units);
    changes.Units.clear();
    FDeferredBytes = 0;
    for (const auto& [start, bytes] : FDeferred) FDeferredBytes += int64_t(bytes.size());
    const int64_t size = FHandle.Size();
    // The file may have been cut since the units were taken, so the smaller size counts. If the
    // size cannot be read, the stored one is used and nothing is raised.
    FDeferMinSize = size >= 0 ? std::min(changes.MinSize, size) : changes.MinSize;
    FDeferSize = changes.FinalSize;
    FDeferring = true;
}

// Looks for the signature directly followed by the expected header size, first at the start and
// then through the whole content in windows. It returns the first match; offset is left unchanged
// when there is none.
bool TABSDatabaseFile::FindSignature(int64_t& offset) {
    CheckOpened("FindSignature");
    constexpr int64_t kWindow = 10000;
    constexpr int64_t kTested = kSignatureSize + 2; // signature and HeaderSize
    const int64_t savedPosition = FPosition;
    ABSMemPtr buf = ABSAllocBuffer(kWindow);
    const auto qualifies = [&](int64_t i) {
        return std::memcmp(buf.get() + i, kABSSignature.data(), kSignatureSize) == 0 &&
               LoadLE<int16_t>(buf.get() + i + kSignatureSize) == kDBHeaderSize;
    };
    bool found = false;
    const int64_t size = Size();
    if (size >= kTested) {
        // Bytes past the end of a short file come back as zeros, so the test never sees leftovers
        // in the buffer.
        ReadBuffer(buf.get(), kSignatureSize + kDBHeaderSize, 0, 30371);
        if (qualifies(0)) {
            offset = 0;
            found = true;
        }
    }
    // Consecutive windows overlap by kTested - 1 bytes, so every position is tested once in full.
    for (int64_t window = 0; !found && window < size;) {
        const int64_t n = std::min(kWindow, size - window);
        ReadBuffer(buf.get(), n, window, 30371);
        for (int64_t i = 0; i + kTested <= n; ++i) {
            if (qualifies(i)) {
                offset = window + i;
                found = true;
                break;
            }
        }
        // A window shorter than kWindow reached the end of the content, so none follows.
        if (n < kWindow) break;
        // In the first window the last start tested is kWindow - kTested. The next window begins
        // one byte after that, so a signature lying across the border is still found.
        window += kWindow - (kTested - 1);
    }
    // The reads above moved FPosition, and the search is not meant to show in it.
    FPosition = savedPosition;
    return found;
}

} // namespace brimlow
