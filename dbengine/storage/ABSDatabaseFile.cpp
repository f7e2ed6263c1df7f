#include "dbengine/storage/ABSDatabaseFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Clock.h"
#include "platform/core/Endian.h"
#include "platform/core/Files.h"

namespace brimlow {

bool ABSTryLock(int32_t tryCount, int32_t delayMs, const std::function<bool()>& lockFunction) {
    for (int32_t i = 0; i < tryCount; ++i) {
        if (lockFunction()) return true;
        if (i + 1 < tryCount && delayMs > 0) Clock().Sleep(static_cast<uint32_t>(delayMs));
    }
    return false;
}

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
    if (::stat(sysName.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0)
        ::chmod(sysName.c_str(), st.st_mode | S_IWUSR); // a read-only file is replaced too
    if (!FHandle.Create(fileName, TFileShare::fsExclusive)) {
        const int err = FHandle.LastError();
        RaiseABSError(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", String(fileName), err,
                      SystemErrorMessage(err));
    }
    FFileName = String(fileName);
    FAccessMode = TABSAccessMode::amReadWrite;
    FShareMode = TABSShareMode::smExclusive;
    FIsOpened = true;
    FWasCriticalError = false;
    FPosition = 0;
}

void TABSDatabaseFile::OpenFile(StringView fileName, TABSAccessMode accessMode, TABSShareMode shareMode) {
    if (FIsOpened) RaiseABSError(30377, "Cannot perform this operation (%s) on a opened file", "OpenFile");
    FFileName = String(fileName);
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
    FHandle.Close();
    FIsOpened = false;
}

bool TABSDatabaseFile::ReopenDatabaseFile() {
    if (FHandle.IsOpen() && FHandle.Size() >= 0) return true;
    FHandle.Close();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (FHandle.Open(FFileName, FileAccess(), FileShare())) return true;
        if (attempt < 2) Clock().Sleep(1000);
    }
    return false;
}

bool TABSDatabaseFile::Retry(const std::function<bool()>& call) {
    if (call()) return true;
    return ReopenDatabaseFile() && call();
}

void TABSDatabaseFile::RaiseIOError(const char* what, int32_t code, int64_t position, int64_t count) {
    const int err = FHandle.LastError();
    const int64_t size = FHandle.Size();
    RaiseABSError(code,
                  "Cannot %s file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                  "ErrorCode:%d. ErrorMessage: %s",
                  what, FFileName, position, count, FPosition, size, err, SystemErrorMessage(err));
}

bool TABSDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position) {
    CheckOpened("ReadBuffer");
    if (count <= 0) return count == 0;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t got = -1;
    const bool ok = Retry([&] {
        got = FHandle.ReadAt(position, p, count);
        return got >= 0;
    });
    if (!ok) return false;
    if (got < count) std::memset(p + got, 0, static_cast<size_t>(count - got));
    FPosition = position + got;
    return true;
}

void TABSDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position, int32_t errorCode) {
    CheckOpened("ReadBuffer");
    if (count <= 0) return;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t got = FHandle.ReadAt(position, p, count);
    if (got < 0) {
        IsRegionLocked(position, count); // probe, as a read of a locked region may fail once
        got = FHandle.ReadAt(position, p, count);
    }
    if (got < 0 && ReopenDatabaseFile()) got = FHandle.ReadAt(position, p, count);
    if (got < 0) RaiseIOError("Read from", errorCode, position, count);
    if (got < count) std::memset(p + got, 0, static_cast<size_t>(count - got));
    FPosition = position + got;
}

void TABSDatabaseFile::WriteBuffer(const void* buffer, int64_t count, int64_t position, int32_t errorCode) {
    CheckOpened("WriteBuffer");
    if (count <= 0) return;
    if (!Retry([&] { return FHandle.WriteAt(position, buffer, count); }))
        RaiseIOError("Write to", errorCode, position, count);
    FPosition = position + count;
}

void TABSDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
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
    if (!Retry([&] { return FHandle.SetSize(size); })) {
        const int err = FHandle.LastError();
        RaiseABSError(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s", FFileName,
                      size, err, SystemErrorMessage(err));
    }
    FPosition = size;
}

// A failed lock call is a conflict, or the handle broke: then it is reopened once and the call made
// again. A failure is always reported as such, also after a critical error.
bool TABSDatabaseFile::LockCall(const std::function<bool()>& call) {
    if (call()) return true;
    if (!FWasCriticalError) FWasCriticalError = IsCriticalFileError(FHandle.LastError());
    if (!ReopenDatabaseFile()) return false;
    FWasCriticalError = false;
    return call();
}

bool TABSDatabaseFile::LockByte(int64_t offset, int64_t count) {
    CheckOpened("LockByte");
    return LockCall([&] { return FHandle.LockRange(offset, count); });
}

bool TABSDatabaseFile::UnlockByte(int64_t offset, int64_t count) {
    CheckOpened("UnlockByte");
    return LockCall([&] { return FHandle.UnlockRange(offset, count); });
}

bool TABSDatabaseFile::IsRegionLocked(int64_t offset, int64_t count) {
    CheckOpened("IsRegionLocked");
    return FHandle.IsRangeLocked(offset, count);
}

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
        if (n < kWindow) break;
        window += kWindow - (kTested - 1);
    }
    FPosition = savedPosition;
    return found;
}

} // namespace brimlow
