/*
 * Turns the virtual Read, Write and Seek of a stream into whole transfers, copies and size
 * queries, and implements the memory streams over one block described by FMemory, FSize and
 * FPosition. Growth in the owning stream runs from Write or SetSize through SetCapacity to the
 * virtual Realloc, which rounds the request and resizes the block. Only SetCapacity stores the new
 * block and capacity, and it does so before the callers touch the size, so a failed allocation
 * raises with the old state intact.
 */
#include "platform/core/Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"

namespace brimlow {

namespace {
constexpr int64_t kCopyBufferSize = 64 * 1024;
constexpr int64_t kMemoryDelta = 8 * 1024;

[[noreturn]] void RaiseOutOfMemory() {
    throw EStreamError(u"Out of memory while expanding memory stream");
}
} // namespace

// --- TStream ---

int64_t TStream::Size() {
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(u"Stream size cannot be changed"); }

// A short transfer is an error here, while Read itself may return fewer bytes. A count of 0
// returns without calling Read, so a null buffer is fine then.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(u"Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer never exceeds 64 KiB: a count of 150000 moves 65536, 65536 and 18928 bytes. The
    // lower bound of 1 keeps the buffer non-empty when the source is empty and the loop does not
    // run.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, kCopyBufferSize)));
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min(left, kCopyBufferSize);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

bool TStream::ResolveSeek(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size, int64_t& result) {
    int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = position; break;
    case TSeekOrigin::soEnd: base = size; break;
    }
    // The builtin returns true on overflow, hence the negation. A negative sum that fits still
    // counts as success, so the caller has to deal with positions before the start.
    return !__builtin_add_overflow(base, offset, &result);
}

// --- TCustomMemoryStream ---

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
    // Seek accepts any position that fits in 64 bits, so negative ones and those past the end are
    // turned away here, before the subtraction and the pointer arithmetic.
    if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t pos;
    if (!ResolveSeek(offset, origin, FPosition, FSize, pos)) throw EStreamError(u"Stream position out of range");
    FPosition = pos;
    return pos;
}

std::string_view TCustomMemoryStream::View() const {
    if (FSize == 0) return {};
    return {reinterpret_cast<const char*>(FMemory), static_cast<size_t>(FSize)};
}

void TCustomMemoryStream::SaveToStream(TStream& target) {
    // The whole block is written whatever FPosition is, and FPosition does not move.
    if (FSize != 0) target.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(StringView fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TCustomMemoryStream::SetPointer(uint8_t* memory, int64_t size) {
    FMemory = memory;
    FSize = size;
}

// --- TMemoryStream ---

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

int64_t TMemoryStream::RoundCapacity(int64_t newCapacity, int64_t step) const {
    // Checking the range first also keeps the rounding sum below from overflowing.
    if (newCapacity < 0 || newCapacity > kMaxCapacity) RaiseOutOfMemory();
    // With a step of 8192 a request for 10000 becomes 16384. A request equal to the current size
    // is kept exact, as is 0, which frees the block.
    if (newCapacity > 0 && newCapacity != FSize) newCapacity = (newCapacity + step - 1) / step * step;
    if (newCapacity > kMaxCapacity) RaiseOutOfMemory();
    return newCapacity;
}

// FMemory is not updated here and may point to freed memory on return, so the caller must store
// the result at once.
void* TMemoryStream::ResizeBlock(int64_t newCapacity) {
    if (newCapacity == FCapacity) return FMemory;
    if (newCapacity == 0) {
        std::free(FMemory);
        return nullptr;
    }
    // realloc leaves the old block untouched when it fails.
    void* block = FMemory == nullptr ? std::malloc(static_cast<size_t>(newCapacity))
                                     : std::realloc(FMemory, static_cast<size_t>(newCapacity));
    if (block == nullptr) RaiseOutOfMemory();
    return block;
}

void* TMemoryStream::Realloc(int64_t& newCapacity) {
    newCapacity = RoundCapacity(newCapacity, kMemoryDelta);
    return ResizeBlock(newCapacity);
}

void TMemoryStream::SetCapacity(int64_t newCapacity) {
    // Realloc writes the rounded capacity back into newCapacity. If it raises, neither field below
    // has changed.
    void* block = Realloc(newCapacity);
    FMemory = static_cast<uint8_t*>(block);
    FCapacity = newCapacity;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    int64_t end;
    // A write of 0 bytes beyond the size goes on and extends the stream up to the position; at
    // position 0 it ends here.
    if (FPosition < 0 || count < 0 || __builtin_add_overflow(FPosition, count, &end) || end <= 0) return 0;
    if (end > FSize) {
        // Growing by half the capacity keeps a long run of writes linear (fixed steps copy the block
        // once per step).
        if (end > FCapacity) SetCapacity(std::max(end, std::min(kMaxCapacity, FCapacity + FCapacity / 2)));
        // The gap may hold uninitialised bytes or leftovers from before the stream shrank.
        if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
        FSize = end;
    }
    if (count > 0) std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError(u"Invalid stream size");
    const int64_t oldSize = FSize;
    // This also shrinks: from 10000 bytes down to 100 the capacity becomes 8192.
    SetCapacity(newSize);
    if (newSize > oldSize) std::memset(FMemory + oldSize, 0, static_cast<size_t>(newSize - oldSize));
    FSize = newSize;
    if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t count = source.Size();
    // The old content is gone from here on, even if reading the source then fails. The position
    // stays, or moves to the new end if it lay beyond it.
    SetSize(count);
    if (count != 0) source.ReadBuffer(FMemory, count);
}

void TMemoryStream::LoadFromFile(StringView fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

// --- TReadOnlyMemoryStream ---

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void* data, int64_t size) {
    // A null pointer is accepted only for an empty block.
    if (size < 0 || (data == nullptr && size != 0)) throw EStreamError(u"Invalid memory block");
    // The bytes are never written through this pointer: Write moves nothing.
    SetPointer(static_cast<uint8_t*>(const_cast<void*>(data)), size);
}

// Returning 0 makes WriteBuffer raise EWriteError for any count other than 0.
int64_t TReadOnlyMemoryStream::Write(const void*, int64_t) { return 0; }

} // namespace brimlow
