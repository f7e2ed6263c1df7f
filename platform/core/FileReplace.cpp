/*
 * Replaces a file's contents in one step: new data goes to a temporary file beside the target, and
 * Commit renames it over the target, so an open by name finds either the old contents or the
 * complete new ones. Reading, writing, seeking and resizing act on the temporary's descriptor
 * alone. FHandle and FTempName carry the state: a negative handle means closed, an empty name
 * means no temporary is left to remove. A stream destroyed without Commit leaves the target as it
 * was.
 */
#include "platform/core/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Format.h"

namespace brimlow {

namespace {

[[noreturn]] void RaiseCreateError(StringView target, int code) {
    throw EFCreateError(Format(u"Cannot create file \"%s\". %s", target, SystemErrorMessage(code)));
}

// The permission bits a newly created file gets: 0666 without the process's umask (read from /proc so
// that no other thread sees a changed umask; 022 when it cannot be read).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // strtoul skips the blanks after the colon and reads octal: a mask of 0022 gives 0666 & ~022 =
    // 0644.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

// Flushes the folder's entry list, so that a rename survives a crash. Folders that cannot be opened
// or flushed (some file systems) are left as they are.
void FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::string FolderOf(StringView target) {
    const String path = ExtractFilePath(target);
    return path.empty() ? std::string(".") : FileSystemName(path);
}

} // namespace

TFileReplaceStream::TFileReplaceStream(StringView target) : FTarget(target) {
    // The temporary shares the target's folder because rename cannot cross file systems. For a
    // bare name b.txt the template is ./.b.txt.XXXXXX.
    std::string templ = FolderOf(target);
    if (templ.back() != '/') templ += '/';
    templ += "." + FileSystemName(ExtractFileName(target)) + ".XXXXXX";
    FHandle = ::mkostemp(templ.data(), O_CLOEXEC); // O_EXCL and mode 0600 come with it
    if (FHandle < 0) RaiseCreateError(target, errno);
    FTempName = FromFileSystemName(templ);
}

TFileReplaceStream::~TFileReplaceStream() { Discard(); }

// Repeatable: each step resets its own field, so the destructor finds nothing to do after a failed
// Commit.
void TFileReplaceStream::Discard() noexcept {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
    if (!FTempName.empty()) (void)::unlink(FileSystemName(FTempName).c_str());
    FTempName.clear();
}

int64_t TFileReplaceStream::Read(void* buffer, int64_t count) {
    if (FHandle < 0 || count <= 0) return 0;
    const ssize_t n = ::read(FHandle, buffer, static_cast<size_t>(count));
    return n < 0 ? 0 : n;
}

int64_t TFileReplaceStream::Write(const void* buffer, int64_t count) {
    if (FHandle < 0 || count <= 0) return 0;
    int64_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    // Short writes continue from where they stopped; on an error the result is less than count.
    while (done < count) {
        const ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileReplaceStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (FHandle < 0) return -1;
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(FHandle, offset, whence);
}

void TFileReplaceStream::SetSize(int64_t newSize) {
    // Leaves the position at the new end, so the next Write appends.
    if (FHandle < 0 || newSize < 0 || ::ftruncate(FHandle, newSize) != 0)
        throw EStreamError(Format(u"Cannot set the size of \"%s\"", FTarget));
    (void)Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileReplaceStream::Commit() {
    struct stat st;
    const std::string target = FileSystemName(FTarget);
    // An existing target's permission bits carry over; without this the result would keep the
    // temporary's 0600.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    int code = FHandle < 0 ? EBADF : 0;
    if (FHandle >= 0) {
        // Data must reach the device before the rename, or a crash could leave the target's name
        // on incomplete contents.
        if (::fsync(FHandle) != 0 || ::fchmod(FHandle, mode) != 0) code = errno;
        const int closed = ::close(FHandle);
        FHandle = -1; // released even when close reports an error
        if (code == 0 && closed != 0) code = errno;
    }
    if (code == 0 && ::rename(FileSystemName(FTempName).c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
        Discard();
        RaiseCreateError(FTarget, code);
    }
    // The temporary's name is gone after the rename, so the destructor must not unlink it.
    FTempName.clear();
    FlushFolder(FolderOf(FTarget));
}

} // namespace brimlow
