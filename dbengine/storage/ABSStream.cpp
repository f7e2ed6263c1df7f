/*
 * Copies data between streams block by block and implements streams over a managed memory block,
 * over a file, and over memory that moves to a temporary file when it would pass a limit. A short
 * read or write in the helpers and copy loops becomes a raised error carrying the position and
 * sizes. The copy loops work through a stream's own Read, Write, Position and Size. The temporary
 * stream makes its move inside Write, at most once, and from then on writes to the file.
 */
#include "dbengine/storage/ABSStream.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Files.h"

namespace brimlow {

// --- checked helpers ---

void RaiseABSWriteError(int32_t errorCode, int64_t position, int64_t streamSize, int64_t blockSize,
                        int64_t bytesWritten) {
    RaiseABSError(errorCode, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                  position, streamSize, blockSize, bytesWritten);
}

void RaiseABSReadError(int32_t errorCode, int64_t position, int64_t streamSize, int64_t blockSize, int64_t bytesRead) {
    RaiseABSError(errorCode, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                  position, streamSize, blockSize, bytesRead);
}

void RaiseABSPositionError(int32_t errorCode, int64_t wanted, int64_t actual, int64_t streamSize) {
    RaiseABSError(errorCode, "Cannot set stream position to %d. Position = %d, Size = %d", wanted, actual, streamSize);
}

void ABSSaveDataToStream(const void* buffer, int64_t count, TStream& stream, int32_t errorCode) {
    const int64_t position = stream.Position();
    const int64_t written = stream.Write(buffer, count);
    if (written < count) RaiseABSWriteError(errorCode, position, stream.Size(), count, written);
}

void ABSLoadDataFromStream(void* buffer, int64_t count, TStream& stream, int32_t errorCode) {
    const int64_t position = stream.Position();
    const int64_t read = stream.Read(buffer, count);
    if (read < count) RaiseABSReadError(errorCode, position, stream.Size(), count, read);
}

void ABSSetStreamPosition(TStream& stream, int32_t errorCode, int64_t position) {
    const int64_t actual = stream.Seek(position, TSeekOrigin::soBeginning);
    if (actual != position) RaiseABSPositionError(errorCode, position, actual, stream.Size());
}

String ABSGetTempFileName() {
    return CreateTempFileName(u"ABS");
}

// --- TABSStream ---

void TABSStream::SaveToStream(TStream& stream) {
    // A block size of 0 would make each step copy 0 bytes, and the loop would never end.
    if (FBlockSize <= 0) RaiseABSError(10418, "Stream block size = 0 is not allowed");
    const int64_t ownPosition = Position();
    const int64_t otherPosition = stream.Position();
    // The whole content is copied from 0 to wherever the target stands. Both positions are put
    // back at the end, so the target is left at the start of the copied data; an error leaves them
    // where the copy stopped.
    SetPosition(0);
    Progress(0);
    const int64_t size = Size();
    if (size > 0) {
        ABSMemPtr buffer = ABSAllocBuffer(std::min<int64_t>(FBlockSize, size));
        for (int64_t done = 0; done < size;) {
            // With FBlockSize 100 and size 250 the blocks are 100, 100 and 50, and Progress gets
            // 40, 80 and 100.
            const int64_t n = std::min<int64_t>(FBlockSize, size - done);
            const int64_t readAt = Position();
            const int64_t got = Read(buffer.get(), n);
            if (got != n) RaiseABSReadError(10146, readAt, size, n, got);
            const int64_t writeAt = stream.Position();
            const int64_t put = stream.Write(buffer.get(), n);
            if (put != n) RaiseABSWriteError(10147, writeAt, stream.Size(), n, put);
            done += n;
            Progress(double(done) / double(size) * 100.0);
        }
    }
    SetPosition(ownPosition);
    stream.SetPosition(otherPosition);
    Progress(100);
}

void TABSStream::LoadFromStreamWithPosition(TStream& stream, int64_t fromPosition, int64_t streamSize) {
    if (FBlockSize <= 0) RaiseABSError(10419, "Stream block size = 0 is not allowed");
    const int64_t ownPosition = Position();
    const int64_t otherPosition = stream.Position();
    stream.SetPosition(fromPosition);
    SetSize(0);
    SetPosition(0);
    Progress(0);
    const int64_t end = fromPosition + std::max<int64_t>(streamSize, 0);
    if (end > fromPosition) {
        ABSMemPtr buffer = ABSAllocBuffer(std::min<int64_t>(FBlockSize, end - fromPosition));
        // The source position drives the loop: from 100 with streamSize 250 and FBlockSize 100 it
        // reads at 100, 200 and 300, the last time 50 bytes.
        for (int64_t at = stream.Position(); at < end; at = stream.Position()) {
            const int64_t n = std::min<int64_t>(FBlockSize, end - at);
            const int64_t got = stream.Read(buffer.get(), n);
            if (got != n) RaiseABSReadError(10148, at, stream.Size(), n, got);
            const int64_t writeAt = Position();
            const int64_t put = Write(buffer.get(), n);
            if (put != n) RaiseABSWriteError(10149, writeAt, Size(), n, put);
            // Progress is measured against the whole source, not the requested range: a range
            // ending at 350 of 1000 reaches 35 before the final 100.
            const int64_t total = stream.Size();
            Progress(total > 0 ? double(stream.Position()) / double(total) * 100.0 : 100.0);
        }
    }
    SetPosition(ownPosition);
    stream.SetPosition(otherPosition);
    Progress(100);
}

void TABSStream::LoadFromFile(StringView fileName) {
    TABSFileStream file(fileName, fmOpenRead | fmShareDenyWrite, false);
    LoadFromStream(file);
}

void TABSStream::SaveToFile(StringView fileName) {
    TABSFileStream file(fileName, kABSCreateFileMode, false);
    SaveToStream(file);
}

// --- TABSMemoryStream ---

TABSMemoryStream::TABSMemoryStream(void* buffer, int64_t defaultAllocatedSize) {
    // The stream takes over the block and frees it in the destructor, so it must come from
    // MemoryManager; its whole size counts as content. A default size only reserves room and
    // leaves FBufferSize alone.
    if (buffer != nullptr) {
        FBuffer = static_cast<uint8_t*>(buffer);
        FBufferSize = FAllocatedBufferSize = MemoryManager().GetMemoryBufferSize(buffer);
    } else if (defaultAllocatedSize > 0) {
        FBuffer = static_cast<uint8_t*>(MemoryManager().GetMem(defaultAllocatedSize));
        FAllocatedBufferSize = defaultAllocatedSize;
    }
}

TABSMemoryStream::~TABSMemoryStream() {
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
        MemoryManager().FreeAndNillMem(FBuffer);
    } catch (...) {
        // A damaged guard word: the manager has released the block and reported it; nothing to add here.
    }
}

int64_t TABSMemoryStream::Read(void* buffer, int64_t count) {
    if (count < 1 || FPosition < 0 || FPosition >= FBufferSize) return 0;
    const int64_t n = std::min(count, FBufferSize - FPosition);
    std::memcpy(buffer, FBuffer + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TABSMemoryStream::Write(const void* buffer, int64_t count) {
    // The last test keeps FPosition + count from overflowing.
    if (count < 1 || FPosition < 0 || count > INT64_MAX - FPosition) return 0;
    const int64_t end = FPosition + count;
    if (end > FBufferSize) {
        const int64_t oldSize = FBufferSize;
        Resize(end);
        // Resize does not clear new bytes. With size 10, position 15 and 4 bytes to write, bytes
        // 10 to 14 are zeroed and the size becomes 19.
        if (FPosition > oldSize) std::memset(FBuffer + oldSize, 0, static_cast<size_t>(FPosition - oldSize));
    }
    std::memcpy(FBuffer + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TABSMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t result = 0;
    // A refused seek returns the unchanged position, which ABSSetStreamPosition notices by
    // comparing.
    if (ResolveSeek(offset, origin, FPosition, FBufferSize, result)) FPosition = result;
    return FPosition;
}

void TABSMemoryStream::SetSize(int64_t newSize) {
    const int64_t oldSize = FBufferSize;
    Resize(newSize);
    // Shrinking to a size above 0 keeps the allocation, so old bytes could reappear on growth
    // without this.
    if (FBufferSize > oldSize) std::memset(FBuffer + oldSize, 0, static_cast<size_t>(FBufferSize - oldSize));
}

void TABSMemoryStream::Resize(int64_t newSize) {
    if (newSize <= 0) {
        MemoryManager().FreeAndNillMem(FBuffer);
        FBufferSize = FAllocatedBufferSize = 0;
    } else if (FAllocatedBufferSize == 0) {
        FBuffer = static_cast<uint8_t*>(MemoryManager().GetMem(newSize));
        FBufferSize = FAllocatedBufferSize = newSize;
    } else {
        if (newSize > FAllocatedBufferSize) {
            // Doubling lets repeated small writes reallocate rarely: growing from 100 to 150
            // allocates 300. Above half of INT64_MAX doubling would overflow, so the exact size is
            // used.
            const int64_t allocate = newSize <= INT64_MAX / 2 ? 2 * newSize : newSize;
            void* p = FBuffer;
            MemoryManager().ReallocMem(p, allocate);
            FBuffer = static_cast<uint8_t*>(p);
            FAllocatedBufferSize = allocate;
        }
        FBufferSize = newSize;
    }
    // Shrinking from 100 to 40 moves a position of 70 to 40; a growing Write is not affected.
    if (FPosition > FBufferSize) FPosition = FBufferSize;
}

// --- TABSFileStream ---

TABSFileStream::TABSFileStream(StringView fileName, uint16_t mode, bool isTemporary)
    : FFileName(fileName), FMode(mode), FIsTemporary(isTemporary) {
    try {
        FFile = std::make_unique<TFileStream>(fileName, mode);
    } catch (const EStreamError&) {
        if (mode == kABSCreateFileMode) RaiseABSError(10104, "Cannot create file. FileName = %s", FFileName);
        RaiseABSError(10105, "Cannot open file. FileName = %s, Mode = %d", FFileName, int32_t(mode));
    }
    // Both conditions are needed: an existing file opened with isTemporary set does not get
    // delete-on-close.
    if (mode == kABSCreateFileMode && isTemporary) FFile->SetDeleteOnClose(true);
}

void TABSFileStream::SetSize(int64_t newSize) {
    const int64_t position = FFile->Position();
    FFile->SetSize(newSize);
    FFile->Seek(std::min(position, newSize), TSeekOrigin::soBeginning);
}

// --- TABSTemporaryStream ---

TABSTemporaryStream::TABSTemporaryStream(bool disableTempFiles)
    : FMemoryStream(std::make_unique<TABSMemoryStream>()), FDisableTempFiles(disableTempFiles) {}

TABSTemporaryStream::~TABSTemporaryStream() = default;

TABSStream& TABSTemporaryStream::Active() const {
    if (FInMemory) return *FMemoryStream;
    return *FFileStream;
}

int64_t TABSTemporaryStream::Write(const void* buffer, int64_t count) {
    // Adds count to the size whatever the position: with a limit of 100, size 90 and 20 bytes to
    // write at 0, the move happens though the content would still fit.
    if (FInMemory && !FDisableTempFiles && count > 0 && FMemoryStream->Size() + count > FMemoryLimit) {
        String name = ABSGetTempFileName();
        std::unique_ptr<TABSFileStream> file;
        try {
            file = std::make_unique<TABSFileStream>(name, kABSCreateFileMode, true);
        } catch (...) {
            DeleteFile(name);
            throw;
        }
        // The copy is finished before a member changes, so if it raises, the memory stream stays
        // in use.
        file->LoadFromStream(*FMemoryStream);
        // The pending write must continue where the memory stream stood, not where the copy left
        // the file.
        file->SetPosition(FMemoryStream->Position());
        FFileName = std::move(name);
        FFileStream = std::move(file);
        FMemoryStream.reset();
        FInMemory = false;
    }
    return Active().Write(buffer, count);
}

} // namespace brimlow
