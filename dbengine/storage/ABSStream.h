// The engine's streams: a base with a lock, a block size and block-wise copies with progress; a memory
// stream whose bytes are one block of the engine memory manager; a file stream that can create
// self-deleting temporary files; and a temporary stream that starts in memory and moves into a
// temporary file once it outgrows its memory limit. Also the checked read, write and position helpers
// through which the engine moves metadata, and the temporary-file namer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/FileStream.h"
#include "platform/core/Stream.h"

namespace brimlow {

class TABSStream;
using TABSNoCancelProgressEvent = std::function<void(TABSStream* sender, double percentDone)>;

constexpr int32_t kABSDefaultStreamBlockSize = 102400;

class TABSStream : public TStream {
public:
    TABSStream() = default;

    // The stream's own re-entrant lock, for callers that share a stream between threads.
    virtual void Lock() { FCSect.lock(); }
    virtual void Unlock() { FCSect.unlock(); }

    int32_t BlockSize() const { return FBlockSize; }
    void SetBlockSize(int32_t value) { FBlockSize = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    TABSNoCancelProgressEvent OnProgress;

    // Copies the whole content, from position 0, to `stream` at its position, in BlockSize pieces.
    // Both positions are restored afterwards. Raises 10418 (block size 0), 10146 (short read),
    // 10147 (short write).
    void SaveToStream(TStream& stream);
    // Replaces the content by streamSize bytes of `stream` from fromPosition. Both positions are
    // restored. Raises 10419 (block size 0), 10148 (short read), 10149 (short write).
    void LoadFromStreamWithPosition(TStream& stream, int64_t fromPosition, int64_t streamSize);
    void LoadFromStream(TStream& stream) { LoadFromStreamWithPosition(stream, 0, stream.Size()); }
    void LoadFromFile(StringView fileName); // opened for reading, others may read
    void SaveToFile(StringView fileName);   // created anew

protected:
    void Progress(double percentDone) {
        if (OnProgress) OnProgress(this, percentDone);
    }
    int32_t FBlockSize = kABSDefaultStreamBlockSize;
    bool FModified = false;

private:
    std::recursive_mutex FCSect;
};

// Bytes in one block of the engine memory manager. Growth past the allocated size allocates twice the
// new size; positions past the end are allowed (a write there zero-fills the gap).
class TABSMemoryStream : public TABSStream {
public:
    // buffer != nullptr: takes that block of the engine memory manager over (size = its user size).
    // Else defaultAllocatedSize > 0 allocates that much with size 0; else empty.
    explicit TABSMemoryStream(void* buffer = nullptr, int64_t defaultAllocatedSize = 0);
    ~TABSMemoryStream() override;

    uint8_t* Buffer() const { return FBuffer; }
    int64_t AllocatedSize() const { return FAllocatedBufferSize; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FBufferSize; }
    // 0 or less frees the block. Growing past the allocation allocates 2 x newSize; new bytes are zero.
    void SetSize(int64_t newSize) override;

private:
    void Resize(int64_t newSize); // as SetSize, without clearing the new bytes
    uint8_t* FBuffer = nullptr;
    int64_t FBufferSize = 0;
    int64_t FAllocatedBufferSize = 0;
    int64_t FPosition = 0;
};

constexpr uint16_t kABSCreateFileMode = 0xFF00;

// A stream over a file. Mode 0xFF00 creates the file anew (read-write, not shared); any other mode
// opens an existing file with the platform's open modes.
class TABSFileStream : public TABSStream {
public:
    // isTemporary (with mode 0xFF00): the file is removed when the stream closes.
    // Raises 10104 "Cannot create file. FileName = %s" or 10105 "Cannot open file. FileName = %s, Mode = %d".
    TABSFileStream(StringView fileName, uint16_t mode, bool isTemporary);

    const String& FileName() const { return FFileName; }
    uint16_t Mode() const { return FMode; }
    bool IsTemporary() const { return FIsTemporary; }
    TFileHandle& Handle() { return FFile->Handle(); }

    // A failed system call moves nothing and returns 0.
    int64_t Read(void* buffer, int64_t count) override { return FFile->Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return FFile->Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FFile->Seek(offset, origin); }
    int64_t Size() override { return FFile->Size(); }
    // Sets the end of the file; the position stays, or moves to the new end when it lay beyond it.
    // Raises EStreamError when the system refuses.
    void SetSize(int64_t newSize) override;

private:
    std::unique_ptr<TFileStream> FFile;
    String FFileName;
    uint16_t FMode;
    bool FIsTemporary;
};

constexpr int32_t kABSDefaultMemoryLimit = 1048576;

// Starts in memory; the first write that would take it past MemoryLimit moves its content into a new
// temporary file (removed when the stream is freed). It never returns to memory. With disableTempFiles
// it stays in memory whatever its size.
class TABSTemporaryStream : public TABSStream {
public:
    explicit TABSTemporaryStream(bool disableTempFiles);
    ~TABSTemporaryStream() override;

    int32_t MemoryLimit() const { return FMemoryLimit; }
    void SetMemoryLimit(int32_t value) { FMemoryLimit = value; }
    bool InMemory() const { return FInMemory; }
    const String& FileName() const { return FFileName; }
    TABSMemoryStream* MemoryStream() const { return FMemoryStream.get(); }
    TABSFileStream* FileStream() const { return FFileStream.get(); }

    int64_t Read(void* buffer, int64_t count) override { return Active().Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return Active().Seek(offset, origin); }
    int64_t Size() override { return Active().Size(); }
    void SetSize(int64_t newSize) override { Active().SetSize(newSize); }

private:
    TABSStream& Active() const;
    int32_t FMemoryLimit = kABSDefaultMemoryLimit;
    std::unique_ptr<TABSMemoryStream> FMemoryStream;
    std::unique_ptr<TABSFileStream> FFileStream;
    String FFileName;
    bool FInMemory = true;
    bool FDisableTempFiles;
};

// Writes count bytes; fewer raise errorCode with "Cannot write to stream. Position = %d, Stream size =
// %d, Block size = %d, Bytes Write = %d".
void ABSSaveDataToStream(const void* buffer, int64_t count, TStream& stream, int32_t errorCode);
// Reads count bytes; fewer raise errorCode with "Cannot read from stream. Position = %d, Stream size =
// %d, Block size = %d, Bytes Read = %d".
void ABSLoadDataFromStream(void* buffer, int64_t count, TStream& stream, int32_t errorCode);
// Sets the position and reads it back; a difference raises errorCode with "Cannot set stream position
// to %d. Position = %d, Size = %d".
void ABSSetStreamPosition(TStream& stream, int32_t errorCode, int64_t position);
// The raises of the three helpers, for other checked transfers of the engine.
[[noreturn]] void RaiseABSWriteError(int32_t errorCode, int64_t position, int64_t streamSize, int64_t blockSize,
                                     int64_t bytesWritten);
[[noreturn]] void RaiseABSReadError(int32_t errorCode, int64_t position, int64_t streamSize, int64_t blockSize,
                                    int64_t bytesRead);
[[noreturn]] void RaiseABSPositionError(int32_t errorCode, int64_t wanted, int64_t actual, int64_t streamSize);
// A new, empty, uniquely named file with the prefix "ABS" in the temporary folder; the caller removes it.
String ABSGetTempFileName();

} // namespace brimlow
