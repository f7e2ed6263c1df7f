/*
 * Decodes a mode word into access and share settings for a file handle, then reads and writes
 * through that handle at a position the stream keeps itself. Construction either leaves an open
 * handle or raises, so the other methods start with one. Read, Write, Seek and SetSize share the
 * position and move it only after their step has succeeded, so a failed call leaves it where it
 * was.
 */
#include "platform/core/FileStream.h"

#include <cerrno>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"

namespace brimlow {

namespace {
// Maps the share bits of a mode word; false for a value with no meaning.
bool ShareFromMode(uint16_t mode, bool create, TFileShare& share) {
    switch (mode & 0xF0) {
    // fmCreate alone (0xFF00) has share bits 0 and so ends up exclusive, while 0xFF40 creates the
    // file with fmShareDenyNone.
    case fmShareCompat: share = create ? TFileShare::fsExclusive : TFileShare::fsDenyNone; return true;
    case fmShareExclusive: share = TFileShare::fsExclusive; return true;
    case fmShareDenyWrite: share = TFileShare::fsDenyWrite; return true;
    case fmShareDenyRead: share = TFileShare::fsDenyRead; return true;
    case fmShareDenyNone: share = TFileShare::fsDenyNone; return true;
    default: return false;
    }
}
} // namespace

TFileStream::TFileStream(StringView fileName, uint16_t mode) : FFileName(fileName), FMode(mode) {
    const bool create = (mode & fmCreate) == fmCreate;
    TFileShare share{};
    bool opened = false;
    // Remains the reported reason when no open is attempted: share bits such as 0x50, or access
    // value 3.
    int err = EINVAL;
    if (ShareFromMode(mode, create, share)) {
        if (create) {
            opened = FHandle.Create(fileName, share);
        } else if ((mode & 3) != 3) {
            const TFileAccess access = (mode & 3) == fmOpenRead    ? TFileAccess::faRead
                                       : (mode & 3) == fmOpenWrite ? TFileAccess::faWrite
                                                                   : TFileAccess::faReadWrite;
            opened = FHandle.Open(fileName, access, share);
        }
        if (!opened) err = FHandle.LastError();
    }
    if (!opened) {
        const String text = u"\"" + String(fileName) + u"\". " + SystemErrorMessage(err);
        if (create) throw EFCreateError(u"Cannot create file " + text);
        throw EFOpenError(u"Cannot open file " + text);
    }
}

std::unique_ptr<TFileStream> TFileStream::CreateAnonymous() {
    // The default constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TFileStream> stream(new TFileStream());
    const String dir = GetTempDirectory();
    if (!stream->FHandle.CreateAnonymous(dir))
        throw EFCreateError(u"Cannot create file \"" + dir + u"/\". " + stream->FHandle.LastErrorMessage());
    return stream;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition < 0) return 0;
    const int64_t n = FHandle.ReadAt(FPosition, buffer, count);
    if (n <= 0) return 0;
    // Fewer bytes than asked for may arrive; the position follows the actual number.
    FPosition += n;
    return n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0 || FPosition < 0) return 0;
    if (!FHandle.WriteAt(FPosition, buffer, count)) return 0;
    FPosition += count;
    return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    // The size is queried only for soEnd, so a failing query cannot refuse a seek from another
    // origin.
    const int64_t size = origin == TSeekOrigin::soEnd ? FHandle.Size() : 0;
    int64_t pos;
    if (size < 0 || !ResolveSeek(offset, origin, FPosition, size, pos) || pos < 0) return -1;
    FPosition = pos;
    return pos;
}

int64_t TFileStream::Size() { return FHandle.Size(); }

void TFileStream::SetSize(int64_t newSize) {
    if (!FHandle.SetSize(newSize))
        throw EStreamError(u"Cannot set the size of file \"" + FFileName + u"\" to " + IntToStr(newSize) +
                           u" bytes. " + FHandle.LastErrorMessage());
    FPosition = newSize;
}

} // namespace brimlow
