#include "dbengine/storage/ABSRedoLog.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"
#include "platform/core/FileLock.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"

namespace brimlow {

namespace redo_log_io {

constexpr char kMagic[8] = {'R', 'E', 'D', 'O', '-', 'L', 'O', 'G'};
constexpr uint32_t kVersion = 3;
// The format before pending frames: read, never written.
constexpr uint32_t kVersionWithoutPending = 2;
bool ReadableVersion(uint32_t v) { return v == kVersion || v == kVersionWithoutPending; }
// The header area of a database file is 380 bytes, more when the file starts with foreign bytes; a
// log naming more than this is not one of ours.
constexpr int64_t kMaxHeaderArea = int64_t(1) << 24;
// The most bytes of a log a scan reads at once.
constexpr int64_t kScanWindow = int64_t(256) << 10;

template <typename Byte, typename Call>
bool TransferAll(Call call, int fd, Byte* p, int64_t count, int64_t offset) {
    while (count > 0) {
        const ssize_t n = call(fd, p, size_t(count), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        count -= n;
        offset += n;
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, int64_t count, int64_t offset) {
    return TransferAll(::pwrite, fd, p, count, offset);
}
bool ReadAll(int fd, uint8_t* p, int64_t count, int64_t offset) { return TransferAll(::pread, fd, p, count, offset); }

bool SyncFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ABSRecordFileOp(TABSFileOpKind::fokSyncFolder, FromFileSystemName(folder));
    const bool ok = !ABSDeviceSyncs() || ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace redo_log_io

using namespace redo_log_io;

namespace {
std::atomic<bool> gDirectWrites{true};
}

void TABSRedoLog::SetDirectWrites(bool allowed) { gDirectWrites = allowed; }

void TABSRedoLog::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

namespace changed_runs {

constexpr int32_t kWord = 8;
constexpr int32_t kBlockWords = 64;
constexpr int32_t kBlock = kWord * kBlockWords;
// A run ends after this many equal words.
constexpr int32_t kGapWords = kRedoRunGap / kWord;
static_assert(kRedoRunGap % kWord == 0 && kGapWords == 4, "the gap test below looks for four equal words");

// Bit k set when word k of the words from a and b differs (words up to the buffers' end; a last one
// shorter than a word compares its bytes).
uint64_t WordsDiffer(const uint8_t* a, const uint8_t* b, int32_t bytes) {
    uint64_t m = 0;
    for (int32_t k = 0; k * kWord < bytes; ++k) {
        const int32_t n = std::min(kWord, bytes - k * kWord);
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + k * kWord, size_t(n));
        std::memcpy(&y, b + k * kWord, size_t(n));
        m |= uint64_t(x != y) << k;
    }
    return m;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same for a whole block, four words per comparison.
__attribute__((target("avx2"))) uint64_t BlockWordsDifferWide(const uint8_t* a, const uint8_t* b) {
    uint64_t equal = 0;
    for (int32_t k = 0; k < kBlockWords / 4; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32 * k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * k));
        const int e = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(x, y)));
        equal |= uint64_t(unsigned(e)) << (4 * k);
    }
    return ~equal;
}

bool WideSupported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}
#endif

uint64_t BlockWordsDiffer(const uint8_t* a, const uint8_t* b) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (WideSupported()) return BlockWordsDifferWide(a, b);
#endif
    return WordsDiffer(a, b, kBlock);
}

// Groups differing words into runs: a word joins the open run when fewer than kGapWords equal words
// lie between it and the run's last word.
class TRunBuilder {
public:
    TRunBuilder(int32_t size, std::vector<std::pair<int32_t, int32_t>>& runs) : FSize(size), FRuns(runs) {}

    // m: which of the words from word `base` on differ.
    void Take(int32_t base, uint64_t m) {
        while (m != 0) {
            const int w = __builtin_ctzll(m);
            if (FFirst < 0 || base + w - FLast > kGapWords) {
                Close();
                FFirst = base + w;
            }
            // The run goes on to the last differing word before four equal ones in a row (bit i of
            // gaps: words i to i + 3 are equal; the words past the mask count as differing here,
            // a gap across its end is seen by the test above).
            const uint64_t equal = ~m;
            uint64_t gaps = equal & (equal >> 1) & (equal >> 2) & (equal >> 3);
            gaps &= ~uint64_t(0) << w;
            const uint64_t before = gaps == 0 ? ~uint64_t(0) : (uint64_t(1) << __builtin_ctzll(gaps)) - 1;
            FLast = base + 63 - __builtin_clzll(m & before);
            m &= ~before;
        }
    }
    void Close() {
        if (FFirst < 0) return;
        const int32_t from = FFirst * kWord;
        FRuns.emplace_back(from, std::min((FLast + 1) * kWord, FSize) - from);
        FFirst = -1;
    }

private:
    int32_t FSize;
    std::vector<std::pair<int32_t, int32_t>>& FRuns;
    int32_t FFirst = -1; // words of the open run
    int32_t FLast = -1;
};

} // namespace changed_runs

void ABSFindChangedRuns(const uint8_t* before, const uint8_t* after, int32_t size,
                        std::vector<std::pair<int32_t, int32_t>>& runs) {
    using namespace changed_runs;
    runs.clear();
    TRunBuilder builder(size, runs);
    // A block of words at a time: a page that changed in a few places passes over its equal blocks
    // with a few comparisons each, and a page that changed throughout takes its words in long runs.
    int32_t at = 0;
    for (; size - at >= kBlock; at += kBlock) builder.Take(at / kWord, BlockWordsDiffer(before + at, after + at));
    if (at < size) builder.Take(at / kWord, WordsDiffer(before + at, after + at, size - at));
    builder.Close();
}

String TABSRedoLog::PathFor(StringView bookPath) { return String(bookPath) + u"-log"; }

TABSRedoLog::TABSRedoLog(StringView bookPath) : FPath(PathFor(bookPath)), FSysPath(FileSystemName(FPath)) {}

TABSRedoLog::~TABSRedoLog() {
    CloseDirect();
    if (FFd >= 0) ::close(FFd);
}

void TABSRedoLog::CloseDirect() {
    if (FDirectFd >= 0) ::close(FDirectFd);
    FDirectFd = -1;
    FTailValid = false;
}

bool TABSRedoLog::OpenForWriting(bool& created) {
    created = false;
    if (FFd >= 0) return true;
    FFd = ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
    if (FFd < 0 && errno == ENOENT) {
        FFd = ::open(FSysPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        created = FFd >= 0;
        if (created) ABSRecordFileOp(TABSFileOpKind::fokCreate, FPath);
    }
    if (FFd < 0) return false;
    (void)::fchmod(FFd, 0600); // the log holds the book's bytes: the owner's only
    struct stat st;
    FFileSize = ::fstat(FFd, &st) == 0 ? st.st_size : 0;
    return true;
}

void TABSRedoLog::RaiseWriteError(int err) {
    RaiseABSError(20311, "Cannot write redo log '%s'. ErrorCode:%d. ErrorMessage: %s", FPath, err,
                  SystemErrorMessage(err));
}

void TABSRedoLog::Reset(int32_t pageSize, int64_t headerAreaSize) {
    bool created = false;
    if (!OpenForWriting(created)) RaiseWriteError(errno);
    FCreated = FCreated || created;
    // The new salt differs from the one the file holds, so none of its frames checks out afterwards.
    uint8_t old[kHeaderSize] = {};
    const bool hadHeader = ReadAll(FFd, old, kHeaderSize, 0);
    const uint32_t oldSalt = hadHeader ? LoadLE<uint32_t>(old + 24) : FSalt;
    uint32_t salt = 0;
    SystemRandomBytes(&salt, sizeof salt);
    while (salt == oldSalt || salt == FSalt) ++salt;
    uint8_t h[kHeaderSize];
    std::memcpy(h, kMagic, 8);
    StoreLE<uint32_t>(h + 8, kVersion);
    StoreLE<uint32_t>(h + 12, uint32_t(pageSize));
    StoreLE<int64_t>(h + 16, headerAreaSize);
    StoreLE<uint32_t>(h + 24, salt);
    StoreLE<uint32_t>(h + 28, ABSCalcCRC32(0, h, 28));
    ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, 0, h, kHeaderSize);
    if (!WriteAll(FFd, h, kHeaderSize, 0)) {
        FEnd = 0;
        RaiseWriteError(errno);
    }
    // The earlier frames must never replay once new ones are written over them: a power loss could
    // keep the earlier header and first frames with the rest overwritten, and a replay of only the
    // first of them would take the database file back to an older state. So the new header is on
    // the device before any new frame is written.
    // Frames appended without a sync since the last one are cut off first (the database file holds
    // them: the caller synced it), so that the sync need not write them.
    // A shared log is cut in any case: its followers tell a log with no new frame by its size.
    if (hadHeader) {
        if (FUnsyncedFrames || FShared) {
            ABSRecordFileOp(TABSFileOpKind::fokSetSize, FPath, kHeaderSize);
            if (::ftruncate(FFd, kHeaderSize) != 0) {
                FEnd = 0;
                RaiseWriteError(errno);
            }
            FFileSize = kHeaderSize;
        }
        ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
        if (ABSDeviceSyncs() && ::fdatasync(FFd) != 0) {
            FEnd = 0;
            RaiseWriteError(errno);
        }
        FUnsyncedFrames = false;
    }
    // A shared log is synced by whichever process checkpoints, which cannot know that the file is new
    // and would leave its name off the device: a power loss could then take the log with every frame
    // while the book kept part of what the checkpoint wrote back. So the process that creates a shared
    // log puts its name on the device before any frame goes in.
    if (FShared && FCreated) {
        if (!SyncFolder(FSysPath)) {
            FEnd = 0;
            RaiseWriteError(errno);
        }
        FCreated = false;
    }
    FSalt = salt;
    FEnd = kHeaderSize;
    FFileSize = std::max(FFileSize, kHeaderSize);
    FTailValid = false;
}

int64_t TABSRedoLog::StoreFrameHead(const TABSRedoFrame& frame, uint8_t* p) const {
    const bool closes = !frame.Pending && frame.Transaction != 0;
    uint32_t n = uint32_t(frame.Records.size());
    if (frame.Pending)
        n |= kPendingFlag;
    else if (closes)
        n |= kClosesTransactionFlag;
    StoreLE<uint32_t>(p, n);
    StoreLE<int64_t>(p + 4, frame.Pending ? int64_t(frame.Transaction) : frame.MinSize);
    StoreLE<int64_t>(p + 12, frame.FinalSize);
    StoreLE<uint32_t>(p + 20, ABSCalcCRC32(FSalt, p, 20));
    if (!closes) return kFrameHeadSize;
    StoreLE<uint32_t>(p + kFrameHeadSize, frame.Transaction);
    StoreLE<uint32_t>(p + kFrameHeadSize + 4, frame.PendingFrames);
    return kFrameHeadSize + kCommitTransactionSize;
}

void TABSRedoLog::Append(const TABSRedoFrame& frame, bool sync, std::vector<int64_t>* positions) {
    if (FFd < 0 || FEnd < kHeaderSize) RaiseWriteError(EBADF);
    if (frame.Records.size() > kMaxRecords || (frame.Pending && frame.Transaction == 0)) RaiseWriteError(EINVAL);
    const int64_t headSize = kFrameHeadSize + (!frame.Pending && frame.Transaction != 0 ? kCommitTransactionSize : 0);
    int64_t frameSize = headSize + kFrameEndSize;
    for (const TABSRedoRecord& rec : frame.Records) {
        if (rec.Size <= 0 || rec.Bytes == nullptr) RaiseWriteError(EINVAL); // no frame could read back
        frameSize += kRecordHead + rec.Size;
    }
    const int64_t start = FEnd;
    const auto notePositions = [&] {
        if (positions == nullptr) return;
        positions->clear();
        int64_t at = start + headSize;
        for (const TABSRedoRecord& rec : frame.Records) {
            positions->push_back(at + kRecordHead);
            at += kRecordHead + rec.Size;
        }
    };
    FLastDirect = false;
    // Frames appended without a sync need one that covers them; a frame that grows the file goes
    // through the cache too (the growth is written ahead and synced with it).
    if (sync && !FShared && !FUnsyncedFrames && FEnd + frameSize <= FFileSize && gDirectWrites &&
        AppendDirect(frame, frameSize)) {
        FLastDirect = true;
        notePositions();
        return;
    }
    FTailValid = false;
    // The frame goes out in one gathered write from the caller's bytes; its checksum runs over every
    // byte once.
    const size_t count = frame.Records.size();
    FHeads.resize(size_t(headSize) + count * size_t(kRecordHead) + size_t(kFrameEndSize));
    uint8_t* const p = FHeads.data();
    StoreFrameHead(frame, p);
    uint32_t crc = ABSCalcCRC32(FSalt, p, headSize);
    std::vector<iovec>& iov = FParts;
    iov.clear();
    iov.push_back({p, size_t(headSize)});
    int64_t size = headSize;
    uint8_t* r = p + headSize;
    for (const TABSRedoRecord& rec : frame.Records) {
        StoreLE<int64_t>(r, rec.Offset);
        StoreLE<int32_t>(r + 8, rec.Size);
        crc = ABSCalcCRC32(crc, r, kRecordHead);
        crc = ABSCalcCRC32(crc, rec.Bytes, rec.Size);
        iov.push_back({r, size_t(kRecordHead)});
        iov.push_back({const_cast<uint8_t*>(rec.Bytes), size_t(rec.Size)});
        size += kRecordHead + rec.Size;
        r += kRecordHead;
    }
    StoreLE<uint32_t>(r, crc);
    iov.push_back({r, size_t(kFrameEndSize)});
    size += kFrameEndSize;
    if (ABSRecordingFileOps()) {
        std::vector<uint8_t> whole;
        whole.reserve(size_t(size));
        for (const iovec& v : iov)
            whole.insert(whole.end(), static_cast<const uint8_t*>(v.iov_base),
                         static_cast<const uint8_t*>(v.iov_base) + v.iov_len);
        ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, FEnd, whole.data(), size);
    }
    bool ok = WriteGatheredAt(FFd, iov.data(), iov.size(), FEnd, ENOSPC);
    // A durable frame that reaches past the file's end grows the file ahead of it with zeros, to twice
    // its size (at most 1 MiB more): a sync after the file grew writes its metadata as well, and
    // growing ahead keeps that to a few syncs (and lets the next durable frames be written straight
    // to the device). A frame without a sync needs none of it: the one sync that covers a run of them
    // writes the size once however far they grew the file. Zeros never check out as a frame; writing
    // them is a separate write after the frame's (it may fail: the frame stands).
    int64_t grown = FEnd + size;
    if (ok && sync && !FShared && grown > FFileSize) {
        const int64_t from = grown;
        grown = std::max(grown, std::min(2 * FFileSize, FFileSize + (int64_t(1) << 20)));
        grown = (grown + kDirectBlock - 1) / kDirectBlock * kDirectBlock; // whole blocks for direct writes
        static const uint8_t kZeros[64 * 1024] = {};
        for (int64_t at = from; at < grown; at += int64_t(sizeof kZeros)) {
            const int64_t n = std::min<int64_t>(grown - at, sizeof kZeros);
            ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, at, kZeros, n);
            if (!WriteAll(FFd, kZeros, n, at)) {
                grown = at;
                break;
            }
        }
    }
    if (ok && !sync) FUnsyncedFrames = true;
    if (ok && sync) {
        ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
        ok = !ABSDeviceSyncs() || ::fdatasync(FFd) == 0;
        if (ok) FUnsyncedFrames = false;
        if (ok && FCreated) ok = SyncFolder(FSysPath);
        if (ok) FCreated = false;
    }
    if (!ok) SpoilFrameAndRaise(errno);
    notePositions();
    FEnd += size;
    FFileSize = std::max(FFileSize, grown);
}

void TABSRedoLog::ReadBack(int64_t position, uint8_t* out, int32_t size) {
    if (FFd < 0 || size < 0 || position < kHeaderSize || position > FEnd - size || !ReadAll(FFd, out, size, position))
        RaiseABSError(20311, "Cannot read redo log '%s'", FPath);
}

void TABSRedoLog::SpoilFrameAndRaise(int err) {
    // Whatever of the frame reached the file must never replay: its head is spoilt (a frame of
    // zeros fails its check), and the next frame is written where this one began.
    FTailValid = false;
    const uint8_t zeros[kFrameHeadSize] = {};
    ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, FEnd, zeros, kFrameHeadSize);
    if (WriteAll(FFd, zeros, kFrameHeadSize, FEnd) && ABSDeviceSyncs()) (void)::fdatasync(FFd);
    ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
    RaiseWriteError(err);
}

bool TABSRedoLog::AppendDirect(const TABSRedoFrame& frame, int64_t size) {
    // The descriptor waits for the device's cache as well, unless syncs are off (tests).
    const bool syncs = ABSDeviceSyncs();
    if (FDirectFd >= 0 && FDirectSyncs != syncs) CloseDirect();
    if (FDirectFd < 0) {
        if (FDirectFailed) return false;
        FDirectFd = ::open(FSysPath.c_str(), O_WRONLY | O_CLOEXEC | O_DIRECT | (syncs ? O_DSYNC : 0));
        if (FDirectFd < 0) {
            FDirectFailed = true; // the file system cannot: appends stay with the cache
            return false;
        }
        FDirectSyncs = syncs;
        FTailValid = false;
    }
    const int64_t first = FEnd / kDirectBlock * kDirectBlock;
    const int64_t lead = FEnd - first;
    const int64_t end = FEnd + size;
    const int64_t last = (end + kDirectBlock - 1) / kDirectBlock * kDirectBlock;
    const size_t total = size_t(last - first);
    if (total > FDirectCapacity) {
        const size_t capacity = std::max(total, size_t(64 * 1024));
        FDirectBuffer.reset(static_cast<uint8_t*>(std::aligned_alloc(size_t(kDirectBlock), capacity)));
        FDirectCapacity = FDirectBuffer ? capacity : 0;
        if (!FDirectBuffer) return false;
    }
    uint8_t* const block = FDirectBuffer.get();
    // The log's bytes before the frame in its first block: the last direct write's, or read (through
    // the cache, which a direct write leaves consistent with the file).
    if (lead > 0) {
        if (FTailValid && int64_t(FTail.size()) == lead)
            std::memcpy(block, FTail.data(), size_t(lead));
        else if (!ReadAll(FFd, block, lead, first))
            return false;
    }
    uint8_t* p = block + lead;
    p += StoreFrameHead(frame, p);
    for (const TABSRedoRecord& rec : frame.Records) {
        StoreLE<int64_t>(p, rec.Offset);
        StoreLE<int32_t>(p + 8, rec.Size);
        std::memcpy(p + kRecordHead, rec.Bytes, size_t(rec.Size));
        p += kRecordHead + rec.Size;
    }
    StoreLE<uint32_t>(p, ABSCalcCRC32(FSalt, block + lead, size - kFrameEndSize));
    p += kFrameEndSize;
    std::memset(p, 0, size_t(last - end)); // zeros never check out as a frame
    ssize_t n = 0;
    do {
        n = ::pwrite(FDirectFd, block, total, static_cast<off_t>(first));
    } while (n < 0 && errno == EINTR);
    // A file system that opens files for direct writes but refuses the first one (EINVAL: blocks it
    // does not take) wrote nothing: the log's appends go through the cache from then on.
    if (n < 0 && errno == EINVAL && !FDirectWorked) {
        CloseDirect();
        FDirectFailed = true;
        return false;
    }
    bool ok = n >= 0 && (size_t(n) == total || WriteAll(FDirectFd, block + n, int64_t(total) - n, first + n));
    int err = ok ? 0 : errno;
    ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, first, block, int64_t(total));
    ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
    if (ok && FCreated && !SyncFolder(FSysPath)) {
        ok = false;
        err = errno;
    }
    if (!ok) SpoilFrameAndRaise(err);
    FCreated = false;
    FDirectWorked = true;
    const int64_t tailFrom = end / kDirectBlock * kDirectBlock;
    FTail.assign(block + (tailFrom - first), block + (end - first));
    FTailValid = true;
    FEnd = end;
    FFileSize = std::max(FFileSize, last);
    return true;
}

void TABSRedoLog::Sync() {
    if (FFd < 0) return;
    ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
    if (ABSDeviceSyncs() && ::fdatasync(FFd) != 0) RaiseWriteError(errno);
    FUnsyncedFrames = false;
    if (FCreated && !SyncFolder(FSysPath)) RaiseWriteError(errno);
    FCreated = false;
}

void TABSRedoLog::EmptyDurably() {
    FTailValid = false;
    if (FFd < 0) {
        if (!HasContent()) return;
        bool created = false;
        if (!OpenForWriting(created)) RaiseWriteError(errno);
    }
    ABSRecordFileOp(TABSFileOpKind::fokSetSize, FPath, 0);
    if (::ftruncate(FFd, 0) != 0) RaiseWriteError(errno);
    FFileSize = 0;
    ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
    if (ABSDeviceSyncs() && ::fdatasync(FFd) != 0) RaiseWriteError(errno);
    FEnd = 0;
}

void TABSRedoLog::Remove() {
    CloseDirect();
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (::unlink(FSysPath.c_str()) == 0) ABSRecordFileOp(TABSFileOpKind::fokRemove, FPath);
    FEnd = 0;
    FFileSize = 0;
    FCreated = false;
}

uint32_t TABSRedoLog::ForeignVersion() const {
    const int fd = ::open(FSysPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint8_t h[kHeaderSize];
    const bool read = ReadAll(fd, h, kHeaderSize, 0);
    ::close(fd);
    if (!read || std::memcmp(h, kMagic, 8) != 0 || LoadLE<uint32_t>(h + 28) != ABSCalcCRC32(0, h, 28)) return 0;
    const uint32_t version = LoadLE<uint32_t>(h + 8);
    return ReadableVersion(version) ? 0 : version;
}

bool TABSRedoLog::HasContent() const {
    struct stat st;
    return ::stat(FSysPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int64_t TABSRedoLog::Follow(int32_t pageSize, int64_t headerAreaSize, FollowPoint& point,
                            const TABSRedoTarget& target) {
    if (FFd < 0) {
        // Kept open between follows: the log is reached by name only while it does not exist.
        FFd = ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
        if (FFd < 0 && errno == EACCES) FFd = ::open(FSysPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (FFd < 0) {
            if (point.End != 0 && target.Restart) target.Restart();
            point = {};
            return 0;
        }
    }
    return Scan(pageSize, headerAreaSize, &target, &point);
}

bool TABSRedoLog::MayHaveNewFrames(const FollowPoint& point) {
    if (FFd < 0) {
        FFd = ::open(FSysPath.c_str(), O_RDWR | O_CLOEXEC);
        if (FFd < 0 && errno == EACCES) FFd = ::open(FSysPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (FFd < 0) return point.End != 0;
    }
    struct stat st;
    if (::fstat(FFd, &st) != 0 || st.st_size != point.End) return true;
    uint8_t h[kHeaderSize];
    return !ReadAll(FFd, h, kHeaderSize, 0) || LoadLE<uint32_t>(h + 24) != point.Salt;
}

void TABSRedoLog::AppendAt(const FollowPoint& point) {
    if (FFd < 0 || point.End < kHeaderSize) RaiseWriteError(EBADF);
    FSalt = point.Salt;
    FEnd = point.End;
    // Other processes' frames may wait for a sync; a reset cuts them off (the caller has written
    // them back then).
    FUnsyncedFrames = true;
    FTailValid = false;
    struct stat st;
    FFileSize = ::fstat(FFd, &st) == 0 ? st.st_size : FEnd;
}

int64_t TABSRedoLog::Scan(int32_t pageSize, int64_t headerAreaSize, const TABSRedoTarget* target,
                          FollowPoint* follow) {
    const int fd = FFd >= 0 ? FFd : ::open(FSysPath.c_str(), O_RDONLY | O_CLOEXEC);
    // A follower that finds no log (or no sound one) starts over when one comes.
    const auto noLog = [&]() -> int64_t {
        if (follow != nullptr) {
            if (follow->End != 0 && target != nullptr && target->Restart) target->Restart();
            *follow = {};
        }
        return 0;
    };
    if (fd < 0) return noLog();
    struct Closer {
        int Fd;
        bool Own;
        ~Closer() {
            if (Own) ::close(Fd);
        }
    } closer{fd, fd != FFd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kHeaderSize) return noLog();
    const int64_t size = st.st_size;
    uint8_t h[kHeaderSize];
    if (!ReadAll(fd, h, kHeaderSize, 0) || std::memcmp(h, kMagic, 8) != 0 || !ReadableVersion(LoadLE<uint32_t>(h + 8)) ||
        LoadLE<uint32_t>(h + 28) != ABSCalcCRC32(0, h, 28))
        return noLog();
    const bool pendingKnown = LoadLE<uint32_t>(h + 8) != kVersionWithoutPending;
    const int64_t area = LoadLE<int64_t>(h + 16);
    const uint32_t salt = LoadLE<uint32_t>(h + 24);
    if (int32_t(LoadLE<uint32_t>(h + 12)) != pageSize || area != headerAreaSize || pageSize <= 0 || area <= 0 ||
        area > kMaxHeaderArea)
        return noLog();
    // Page numbers are 32-bit: no commit sets a larger size.
    const int64_t maxSize = area + (int64_t(1) << 31) * pageSize;
    const int64_t maxRecord = std::max<int64_t>(area, pageSize);
    // The log's bytes are read through a window of up to kScanWindow bytes: a follower mostly takes
    // every frame since its last follow in one read, and checks and hands on the records from there.
    // The window never holds more than the file does past where it starts.
    std::unique_ptr<uint8_t[]> window;
    int64_t windowCapacity = 0, windowAt = 0, windowSize = 0;
    uint64_t windowFills = 0; // moves whenever the window's bytes are read again
    const auto readAt = [&](int64_t from, int64_t n) -> const uint8_t* {
        if (from >= windowAt && from + n <= windowAt + windowSize) return window.get() + (from - windowAt);
        const int64_t take = std::min(kScanWindow, size - from);
        if (n > take) return nullptr;
        windowSize = 0;
        ++windowFills;
        if (take > windowCapacity) {
            window.reset(new uint8_t[size_t(take)]);
            windowCapacity = take;
        }
        if (!ReadAll(fd, window.get(), take, from)) return nullptr;
        windowAt = from;
        windowSize = take;
        return window.get();
    };
    std::vector<uint8_t> buffer; // a record longer than the window, grown only as far as the file holds its bytes
    // A frame whose head checked out: where its records begin, how many, and the size they end in.
    struct Frame {
        int64_t Records = 0;
        int64_t Count = 0;
        int64_t FinalSize = 0;
        int64_t MinSize = -1; // a record of part of a page lies below it (-1: no such rule)
    };
    // The record at from (its head, then its bytes) when its shape is one the layout allows and the
    // file holds all of it; nullptr otherwise.
    const auto readRecord = [&](int64_t from, int64_t finalSize, int64_t& offset, int32_t& n) -> const uint8_t* {
        if (size - from < kRecordHead + 1) return nullptr;
        const uint8_t* rh = readAt(from, kRecordHead);
        if (rh == nullptr) return nullptr;
        offset = LoadLE<int64_t>(rh);
        n = LoadLE<int32_t>(rh + 8);
        if (n < 1 || n > maxRecord || offset < 0 || offset > finalSize - n) return nullptr;
        const bool inArea = offset + n <= area;
        const bool inPage = offset >= area && (offset - area) / pageSize == (offset + n - 1 - area) / pageSize;
        if ((!inArea && !inPage) || size - from - kRecordHead < n) return nullptr;
        if (const uint8_t* whole = readAt(from, kRecordHead + n)) return whole;
        if (buffer.size() < size_t(kRecordHead + n)) buffer.resize(size_t(kRecordHead + n));
        if (!ReadAll(fd, buffer.data(), kRecordHead + n, from)) return nullptr;
        return buffer.data();
    };
    // Pass over a frame's records from f.Records with the checksum of its head: every record's shape
    // and the frame's end must check out. Answers where the frame ends, or -1.
    const auto checkFrame = [&](const Frame& f, uint32_t crc) -> int64_t {
        int64_t r = f.Records;
        int64_t baseMissingAt = -1;
        for (int64_t i = 0; i < f.Count; ++i) {
            int64_t offset = 0;
            int32_t n = 0;
            const uint8_t* record = readRecord(r, f.FinalSize, offset, n);
            if (record == nullptr) return -1;
            crc = ABSCalcCRC32(crc, record, kRecordHead + n);
            const int64_t pageEnd = offset < area ? area : area + ((offset - area) / pageSize + 1) * pageSize;
            if (f.MinSize >= 0 && offset >= area && n < pageSize && pageEnd > f.MinSize) {
                // Checked when the rest of the frame checks out: a frame cut short is no error.
                if (baseMissingAt < 0) baseMissingAt = pageEnd - pageSize;
            }
            r += kRecordHead + n;
        }
        if (size - r < kFrameEndSize) return -1;
        const uint8_t* end = readAt(r, kFrameEndSize);
        if (end == nullptr || LoadLE<uint32_t>(end) != crc) return -1;
        if (baseMissingAt >= 0)
            RaiseABSError(20311,
                          "Cannot read redo log '%s': a commit changes part of the page at %d, which it cut off or "
                          "added: the page's other bytes are missing",
                          FPath, baseMissingAt);
        return r + kFrameEndSize;
    };
    // The same bytes again, written as they are read; nobody changes the log meanwhile, and a log
    // that did anyway ends the replay with an error (it stays for the next attempt). verified: the
    // window has held the whole frame since its check, so the records are handed on from the very
    // bytes that were checked and not checksummed again.
    const auto writeFrame = [&](const Frame& f, uint32_t crc, uint32_t expected, bool verified) {
        int64_t w = f.Records;
        for (int64_t i = 0; i < f.Count; ++i) {
            int64_t offset = 0;
            int32_t n = 0;
            const uint8_t* record = readRecord(w, f.FinalSize, offset, n);
            if (record == nullptr) RaiseABSError(20311, "Cannot read redo log '%s'", FPath);
            if (!verified) crc = ABSCalcCRC32(crc, record, kRecordHead + n);
            target->Write(offset, record + kRecordHead, n);
            w += kRecordHead + n;
        }
        if (!verified && crc != expected) RaiseABSError(20311, "Cannot read redo log '%s'", FPath);
    };
    // The pending frames of open transactions (by number): their records, and the checksum of their
    // head to start from and the one their end holds.
    struct PendingFrame {
        Frame F;
        uint32_t HeadCrc = 0;
        uint32_t EndCrc = 0;
    };
    std::map<uint32_t, std::vector<PendingFrame>> pending;
    int64_t frames = 0;
    int64_t at = kHeaderSize;
    if (follow != nullptr) {
        if (follow->Salt == salt && follow->End >= kHeaderSize && follow->End <= size) {
            at = follow->End;
        } else if (target != nullptr && target->Restart) {
            target->Restart();
        }
    }
    // Wherever the scan stops, a follower stands there; one that failed in the middle of a frame
    // (part of it handed on) starts over the next time.
    struct FollowNote {
        FollowPoint* Follow;
        uint32_t Salt;
        const int64_t& At;
        int Exceptions = std::uncaught_exceptions();
        ~FollowNote() {
            if (Follow == nullptr) return;
            if (std::uncaught_exceptions() > Exceptions)
                *Follow = {};
            else
                *Follow = {Salt, At};
        }
    } note{follow, salt, at};
    for (;;) {
        uint8_t head[kFrameHeadSize + kCommitTransactionSize];
        if (size - at < kFrameHeadSize + kFrameEndSize) return frames;
        const uint8_t* headBytes = readAt(at, kFrameHeadSize);
        if (headBytes == nullptr) return frames;
        std::memcpy(head, headBytes, kFrameHeadSize);
        if (LoadLE<uint32_t>(head + 20) != ABSCalcCRC32(salt, head, 20)) return frames;
        const uint32_t word = LoadLE<uint32_t>(head);
        const bool isPending = pendingKnown && (word & kPendingFlag) != 0;
        const bool closes = pendingKnown && (word & kClosesTransactionFlag) != 0;
        if (isPending && closes) return frames;
        const int64_t count = pendingKnown ? (word & kMaxRecords) : word;
        const int64_t minSize = LoadLE<int64_t>(head + 4);
        const int64_t finalSize = LoadLE<int64_t>(head + 12);
        int64_t headSize = kFrameHeadSize;
        uint32_t transaction = 0, pendingFrames = 0;
        if (closes) {
            if (size - at < kFrameHeadSize + kCommitTransactionSize + kFrameEndSize) return frames;
            const uint8_t* part = readAt(at + kFrameHeadSize, kCommitTransactionSize);
            if (part == nullptr) return frames;
            std::memcpy(head + kFrameHeadSize, part, kCommitTransactionSize);
            transaction = LoadLE<uint32_t>(head + kFrameHeadSize);
            pendingFrames = LoadLE<uint32_t>(head + kFrameHeadSize + 4);
            headSize += kCommitTransactionSize;
        }
        if (isPending) {
            if (minSize < 1 || minSize > 0xFFFFFFFFll) return frames;
            transaction = uint32_t(minSize);
        } else if (minSize < area || minSize > finalSize) {
            return frames;
        }
        if (finalSize > maxSize || count > (size - at - headSize - kFrameEndSize) / (kRecordHead + 1)) return frames;
        // The pending frames of a closing commit may hold the pages its runs change.
        const Frame frame{at + headSize, count, finalSize, isPending || closes ? -1 : minSize};
        const uint32_t headCrc = ABSCalcCRC32(salt, head, headSize);
        const int64_t next = checkFrame(frame, headCrc);
        if (next < 0) return frames;
        const bool checkedInWindow = frame.Records >= windowAt && next <= windowAt + windowSize;
        const uint64_t checkedFills = windowFills;
        if (isPending) {
            // Kept for the commit of its transaction; nothing replays yet.
            const uint8_t* end = readAt(next - kFrameEndSize, kFrameEndSize);
            if (end == nullptr) return frames;
            pending[transaction].push_back({frame, headCrc, LoadLE<uint32_t>(end)});
            at = next;
            continue;
        }
        std::vector<PendingFrame> own;
        if (closes) {
            // A commit that misses one of its pending frames is not whole: the log ends before it.
            const auto found = pending.find(transaction);
            if (found != pending.end()) {
                own = std::move(found->second);
                pending.erase(found);
            }
            if (own.size() != pendingFrames) return frames;
        }
        if (target != nullptr) {
            target->Cut(minSize);
            for (const PendingFrame& p : own) writeFrame(p.F, p.HeadCrc, p.EndCrc, false);
            const uint8_t* end = readAt(next - kFrameEndSize, kFrameEndSize);
            if (end == nullptr) RaiseABSError(20311, "Cannot read redo log '%s'", FPath);
            const uint32_t expected = LoadLE<uint32_t>(end);
            writeFrame(frame, headCrc, expected, checkedInWindow && checkedFills == windowFills);
            target->Resize(finalSize);
        }
        ++frames;
        at = next;
    }
}

} // namespace brimlow
