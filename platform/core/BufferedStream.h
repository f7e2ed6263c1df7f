// A stream that gathers writes in one block before they reach the stream beneath it. Writers of
// documents make hundreds of thousands of writes of a few bytes each; over a file every one of them
// would be a system call. The block covers one window of the target: writes inside the window (also
// after a seek back into it, as sized blocks of RVF do) change the block only; a write outside it
// passes the block on first. Reads, SetSize and Flush pass the block on; Size and Seek do not need to.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/Stream.h"

namespace brimlow {

class TBufferedStream final : public TStream {
public:
    static constexpr int64_t kDefaultBlock = 256 * 1024;

    // Requires: the target outlives this stream; nothing else moves the target's position meanwhile.
    // The stream starts at the target's position.
    explicit TBufferedStream(TStream& target, int64_t blockSize = kDefaultBlock);
    // Passes the block on; an error there is swallowed (call Flush to see it).
    ~TBufferedStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    // Everything is taken into the block (or written through when it is larger than the block); the
    // target's errors surface here or at the next Flush.
    int64_t Write(const void* buffer, int64_t count) override;
    // A position before the start is refused: -1, and the position stays.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;

    // Writes the block to the target. Raises the target's error (EWriteError for a short write); the
    // block is emptied either way, so the same bytes are never written twice.
    void Flush();

private:
    void MoveTargetTo(int64_t position);

    TStream& FTarget;
    std::unique_ptr<uint8_t[]> FBlock;
    int64_t FCapacity;
    int64_t FBase;               // the target position of the block's first byte
    int64_t FLength = 0;         // bytes of the block in use
    int64_t FPosition;           // this stream's position
    int64_t FTargetPosition;     // where the target stands (known after every call we make)
};

} // namespace brimlow
