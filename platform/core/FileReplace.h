// Writing a file in place of another without ever leaving a half-written file under the target's name.
#pragma once

#include <cstdint>

#include "platform/core/Stream.h"
#include "platform/core/String.h"

namespace brimlow {

// A stream whose bytes become the file `target` only on Commit. They go into a new temporary file
// beside the target (a unique name starting with "." and the target's name, created exclusively, mode
// 0600). Commit flushes it to the disk, gives it the permission bits of the file it replaces (those of a
// new file when there is none), renames it over the target in one step and flushes the folder.
// Destroyed without Commit, the stream removes its temporary file and the target stays as it was.
class TFileReplaceStream : public TStream {
public:
    // Raises EFCreateError "Cannot create file \"%s\". <reason>" (the target's name) when the temporary
    // file cannot be made.
    explicit TFileReplaceStream(StringView target);
    ~TFileReplaceStream() override;

    const String& TargetName() const { return FTarget; }
    const String& TempName() const { return FTempName; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    // Raises EFCreateError (naming the target and the reason) when flushing, setting the permission bits
    // or renaming fails; the temporary file is removed then and the target is unchanged. Requires: not
    // committed before.
    void Commit();

private:
    void Discard() noexcept;

    String FTarget;
    String FTempName;
    int FHandle = -1;
};

} // namespace brimlow
