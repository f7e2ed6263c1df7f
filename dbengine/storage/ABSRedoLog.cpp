#include "dbengine/storage/ABSRedoLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"
#include "platform/core/Random.h"

namespace brimlow {

namespace redo_log_io {

constexpr char kMagic[8] = {'R', 'E', 'D', 'O', '-', 'L', 'O', 'G'};
constexpr uint32_t kVersion = 1;
// The header area of a database file is 380 bytes, more when the file starts with foreign bytes; a
// log naming more than this is not one of ours.
constexpr int64_t kMaxHeaderArea = int64_t(1) << 24;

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

String TABSRedoLog::PathFor(StringView bookPath) { return String(bookPath) + u"-log"; }

TABSRedoLog::TABSRedoLog(StringView bookPath) : FPath(PathFor(bookPath)), FSysPath(FileSystemName(FPath)) {}

TABSRedoLog::~TABSRedoLog() {
    if (FFd >= 0) ::close(FFd);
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
    if (FFd >= 0) (void)::fchmod(FFd, 0600); // the log holds the book's bytes: the owner's only
    return FFd >= 0;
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
    const uint32_t oldSalt = ReadAll(FFd, old, kHeaderSize, 0) ? LoadLE<uint32_t>(old + 24) : FSalt;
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
    FSalt = salt;
    FEnd = kHeaderSize;
}

void TABSRedoLog::Append(const TABSRedoFrame& frame, bool sync) {
    if (FFd < 0 || FEnd < kHeaderSize) RaiseWriteError(EBADF);
    int64_t size = kFrameHeadSize + 4;
    for (const TABSRedoRecord& r : frame.Records) size += kRecordHead + r.Size + 4;
    FOut.resize(size_t(size));
    uint8_t* p = FOut.data();
    StoreLE<uint32_t>(p, uint32_t(frame.Records.size()));
    StoreLE<int64_t>(p + 4, frame.MinSize);
    StoreLE<int64_t>(p + 12, frame.FinalSize);
    StoreLE<uint32_t>(p + 20, ABSCalcCRC32(FSalt, p, 20));
    uint8_t* r = p + kFrameHeadSize;
    for (const TABSRedoRecord& rec : frame.Records) {
        StoreLE<int64_t>(r, rec.Offset);
        StoreLE<int32_t>(r + 8, rec.Size);
        std::memcpy(r + kRecordHead, rec.Bytes, size_t(rec.Size));
        StoreLE<uint32_t>(r + kRecordHead + rec.Size, ABSCalcCRC32(FSalt, r, kRecordHead + rec.Size));
        r += kRecordHead + rec.Size + 4;
    }
    StoreLE<uint32_t>(r, ABSCalcCRC32(FSalt, p, size - 4));
    ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, FEnd, p, size);
    bool ok = WriteAll(FFd, p, size, FEnd);
    if (ok && sync) {
        ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
        ok = !ABSDeviceSyncs() || ::fdatasync(FFd) == 0;
        if (ok && FCreated) ok = SyncFolder(FSysPath);
        if (ok) FCreated = false;
    }
    if (!ok) {
        const int err = errno;
        // Whatever of the frame reached the file must never replay: its head is spoilt (a frame of
        // zeros fails its check), and the next frame is written where this one began.
        const uint8_t zeros[kFrameHeadSize] = {};
        ABSRecordFileOp(TABSFileOpKind::fokWrite, FPath, FEnd, zeros, kFrameHeadSize);
        if (WriteAll(FFd, zeros, kFrameHeadSize, FEnd) && ABSDeviceSyncs()) (void)::fdatasync(FFd);
        ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
        RaiseWriteError(err);
    }
    FEnd += size;
}

void TABSRedoLog::Sync() {
    if (FFd < 0) return;
    ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
    if (ABSDeviceSyncs() && ::fdatasync(FFd) != 0) RaiseWriteError(errno);
    if (FCreated && !SyncFolder(FSysPath)) RaiseWriteError(errno);
    FCreated = false;
}

void TABSRedoLog::EmptyDurably() {
    if (FFd < 0) {
        if (!HasContent()) return;
        bool created = false;
        if (!OpenForWriting(created)) RaiseWriteError(errno);
    }
    ABSRecordFileOp(TABSFileOpKind::fokSetSize, FPath, 0);
    if (::ftruncate(FFd, 0) != 0) RaiseWriteError(errno);
    ABSRecordFileOp(TABSFileOpKind::fokSync, FPath);
    if (ABSDeviceSyncs() && ::fdatasync(FFd) != 0) RaiseWriteError(errno);
    FEnd = 0;
}

void TABSRedoLog::Remove() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (::unlink(FSysPath.c_str()) == 0) ABSRecordFileOp(TABSFileOpKind::fokRemove, FPath);
    FEnd = 0;
    FCreated = false;
}

bool TABSRedoLog::HasContent() const {
    struct stat st;
    return ::stat(FSysPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int64_t TABSRedoLog::Scan(int32_t pageSize, int64_t headerAreaSize, const TABSRedoTarget* target) {
    const int fd = FFd >= 0 ? FFd : ::open(FSysPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct Closer {
        int Fd;
        bool Own;
        ~Closer() {
            if (Own) ::close(Fd);
        }
    } closer{fd, fd != FFd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kHeaderSize) return 0;
    const int64_t size = st.st_size;
    uint8_t h[kHeaderSize];
    if (!ReadAll(fd, h, kHeaderSize, 0) || std::memcmp(h, kMagic, 8) != 0 || LoadLE<uint32_t>(h + 8) != kVersion ||
        LoadLE<uint32_t>(h + 28) != ABSCalcCRC32(0, h, 28))
        return 0;
    const int64_t area = LoadLE<int64_t>(h + 16);
    const uint32_t salt = LoadLE<uint32_t>(h + 24);
    if (int32_t(LoadLE<uint32_t>(h + 12)) != pageSize || area != headerAreaSize || pageSize <= 0 || area <= 0 ||
        area > kMaxHeaderArea)
        return 0;
    // Page numbers are 32-bit: no commit sets a larger size.
    const int64_t maxSize = area + (int64_t(1) << 31) * pageSize;
    const int64_t minRecord = kRecordHead + std::min<int64_t>(area, pageSize) + 4;
    std::vector<uint8_t> buffer; // one record, grown only as far as the file holds its bytes
    int64_t frames = 0;
    for (int64_t at = kHeaderSize;; ++frames) {
        uint8_t head[kFrameHeadSize];
        if (size - at < kFrameHeadSize + 4 || !ReadAll(fd, head, kFrameHeadSize, at) ||
            LoadLE<uint32_t>(head + 20) != ABSCalcCRC32(salt, head, 20))
            return frames;
        const int64_t count = LoadLE<uint32_t>(head);
        const int64_t minSize = LoadLE<int64_t>(head + 4);
        const int64_t finalSize = LoadLE<int64_t>(head + 12);
        if (minSize < area || minSize > finalSize || finalSize > maxSize ||
            count > (size - at - kFrameHeadSize - 4) / minRecord)
            return frames;
        // Pass over the frame: every record and the frame's end must check out.
        uint32_t crc = ABSCalcCRC32(salt, head, kFrameHeadSize);
        int64_t r = at + kFrameHeadSize;
        const auto readRecord = [&](int64_t from, int64_t& offset, int32_t& n) {
            uint8_t rh[kRecordHead];
            if (size - from < minRecord || !ReadAll(fd, rh, kRecordHead, from)) return false;
            offset = LoadLE<int64_t>(rh);
            n = LoadLE<int32_t>(rh + 8);
            const bool shape = (offset == 0 && n == area) ||
                               (n == pageSize && offset >= area && (offset - area) % pageSize == 0);
            if (!shape || offset > finalSize - n || size - from < kRecordHead + int64_t(n) + 4) return false;
            buffer.resize(size_t(kRecordHead + n + 4));
            std::memcpy(buffer.data(), rh, kRecordHead);
            return ReadAll(fd, buffer.data() + kRecordHead, n + 4, from + kRecordHead) &&
                   LoadLE<uint32_t>(buffer.data() + kRecordHead + n) ==
                       ABSCalcCRC32(salt, buffer.data(), kRecordHead + n);
        };
        for (int64_t i = 0; i < count; ++i) {
            int64_t offset = 0;
            int32_t n = 0;
            if (!readRecord(r, offset, n)) return frames;
            crc = ABSCalcCRC32(crc, buffer.data(), kRecordHead + n + 4);
            r += kRecordHead + n + 4;
        }
        uint8_t end[4];
        if (size - r < 4 || !ReadAll(fd, end, 4, r) || LoadLE<uint32_t>(end) != crc) return frames;
        if (target != nullptr) {
            target->Cut(minSize);
            int64_t w = at + kFrameHeadSize;
            for (int64_t i = 0; i < count; ++i) {
                int64_t offset = 0;
                int32_t n = 0;
                if (!readRecord(w, offset, n))
                    RaiseABSError(20311, "Cannot read redo log '%s'", FPath);
                target->Write(offset, buffer.data() + kRecordHead, n);
                w += kRecordHead + n + 4;
            }
            target->Resize(finalSize);
        }
        at = r + 4;
    }
}

} // namespace brimlow
