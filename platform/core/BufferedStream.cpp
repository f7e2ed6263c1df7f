/*
 * Collects small writes in a memory block that mirrors one window of the target stream, starting
 * at FBase and FLength bytes long. Write fills the window, and Flush moves the target to FBase and
 * writes the block out. The stream's own position is kept apart from the target's, so Seek merely
 * records a number. FTargetPosition is -1 while the target's place is unknown, which forces a seek
 * before the next transfer.
 */
#include "platform/core/BufferedStream.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Exceptions.h"

namespace brimlow {

TBufferedStream::TBufferedStream(TStream& target, int64_t blockSize)
    : FTarget(target), FCapacity(std::max<int64_t>(blockSize, 16)) {
    FBlock = std::make_unique<uint8_t[]>(static_cast<size_t>(FCapacity));
    FPosition = FBase = FTargetPosition = target.Position();
}

TBufferedStream::~TBufferedStream() {
    try {
        Flush();
    } catch (...) {
    }
}

void TBufferedStream::MoveTargetTo(int64_t position) {
    if (FTargetPosition == position) return;
    if (FTarget.Seek(position, TSeekOrigin::soBeginning) != position) throw EStreamError(u"Stream seek error");
    FTargetPosition = position;
}

void TBufferedStream::Flush() {
    if (FLength == 0) return;
    const int64_t length = FLength;
    FLength = 0;
    MoveTargetTo(FBase);
    // Where the target stands after a failed write is not known: the next call seeks again.
    FTargetPosition = -1;
    FTarget.WriteBuffer(FBlock.get(), length);
    FTargetPosition = FBase + length;
}

int64_t TBufferedStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t offset = FPosition - FBase;
    // With FBase 100 and 10 bytes held, writing 4 bytes at 104 overwrites inside the block.
    // Writing at 112 would leave a gap of bytes nobody wrote, so it starts a new window.
    if (FLength == 0 || offset < 0 || offset > FLength || offset + count > FCapacity) {
        // Outside the window: the block goes on, and a new window starts here.
        Flush();
        FBase = FPosition;
        if (count >= FCapacity) {
            MoveTargetTo(FPosition);
            // Set before the call, so the place counts as unknown if the target throws.
            FTargetPosition = -1;
            const int64_t written = FTarget.Write(buffer, count);
            FTargetPosition = -1;
            if (written > 0) FPosition += written;
            FBase = FPosition;
            return std::max<int64_t>(written, 0);
        }
    }
    const int64_t at = FPosition - FBase;
    std::memcpy(FBlock.get() + at, buffer, static_cast<size_t>(count));
    FLength = std::max(FLength, at + count);
    FPosition += count;
    return count;
}

int64_t TBufferedStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Buffered bytes have to reach the target first, or the read could return old data.
    Flush();
    MoveTargetTo(FPosition);
    FTargetPosition = -1;
    const int64_t got = FTarget.Read(buffer, count);
    if (got > 0) FPosition += got;
    FTargetPosition = FPosition;
    FBase = FPosition;
    return std::max<int64_t>(got, 0);
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t size = origin == TSeekOrigin::soEnd ? Size() : 0;
    int64_t position;
    if (!ResolveSeek(offset, origin, FPosition, size, position) || position < 0) return -1;
    FPosition = position;
    return position;
}

int64_t TBufferedStream::Size() {
    const int64_t target = FTarget.Size();
    FTargetPosition = -1; // a target may answer Size by seeking
    // The block may reach past the target's end: a target of 100 bytes with 10 held from 96 gives
    // 106.
    return FLength > 0 ? std::max(target, FBase + FLength) : target;
}

void TBufferedStream::SetSize(int64_t newSize) {
    // The held bytes go out before the resize; written later, they could lengthen a stream that
    // was just cut.
    Flush();
    FTargetPosition = -1;
    FTarget.SetSize(newSize);
    // The target decides where its position goes (to the new end, or kept within it).
    FPosition = FBase = FTargetPosition = FTarget.Position();
}

} // namespace brimlow
