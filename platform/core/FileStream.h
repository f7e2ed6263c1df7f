// A stream over a file, opened with the platform's mode word: an access value or fmCreate, combined
// with a share mode (see FileLock.h for what the share modes admit).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/FileLock.h"
#include "platform/core/Stream.h"

namespace brimlow {

// Mode word: bits 0-1 access, bits 4-7 share mode, 0xFF00 = create.
constexpr uint16_t fmCreate = 0xFF00;       // create or truncate, read-write; exclusive unless a share mode is added
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;  // opening: as fmShareDenyNone
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
public:
    // Raises EFCreateError "Cannot create file \"%s\". <reason>" (fmCreate) or
    // EFOpenError "Cannot open file \"%s\". <reason>".
    TFileStream(StringView fileName, uint16_t mode);
    ~TFileStream() override = default;

    // A read-write file without a name in GetTempDirectory() (mode 0600); it vanishes when closed.
    // Raises EFCreateError.
    static std::unique_ptr<TFileStream> CreateAnonymous();

    const String& FileName() const { return FFileName; }
    uint16_t Mode() const { return FMode; }
    TFileHandle& Handle() { return FHandle; }
    // Removes the file by name when the stream is destroyed (named temporary files).
    void SetDeleteOnClose(bool value) { FHandle.SetDeleteOnClose(value); }

    // A failed system call moves nothing and returns 0.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Positions may lie beyond the end of the file; a negative result is refused (returns -1 and the
    // position stays).
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // Sets the end of the file there and moves the position to it; raises EStreamError on failure.
    void SetSize(int64_t newSize) override;

private:
    TFileStream() = default;

    TFileHandle FHandle;
    String FFileName;
    uint16_t FMode = fmCreate;
    int64_t FPosition = 0;
};

} // namespace brimlow
