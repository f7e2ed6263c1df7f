// Streams: the abstract TStream and the memory streams (an owning, growable one and a read-only view).
// Positions and sizes are 64-bit byte counts.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/String.h"

namespace brimlow {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
public:
    TStream() = default;
    virtual ~TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Transfer up to `count` bytes at the position and advance it; return the bytes moved (0 for a
    // negative count or nothing to move).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position relative to the origin; returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size(); // by seeking to the end and back
    // Changes the size. The base raises EStreamError (a stream that cannot change its size).
    virtual void SetSize(int64_t newSize);
    // Ends writing: what the stream still holds back goes where it belongs, and a failure to put it
    // there raises. A writer calls it before it lets the stream go, since a destructor cannot report.
    // Closing twice is closing once. The base holds nothing back and does nothing.
    virtual void Close() {}

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Exactly `count` bytes or EReadError "Stream read error" / EWriteError "Stream write error".
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies `count` bytes from the source's position; count <= 0 copies the whole source from its
    // beginning. Returns the bytes copied; a short source raises EReadError.
    int64_t CopyFrom(TStream& source, int64_t count);

protected:
    // The position `offset` bytes from `origin` for a stream at `position` with `size` bytes; false when
    // it does not fit in 64 bits.
    static bool ResolveSeek(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size, int64_t& result);
};

// Memory streams: the bytes are addressable as one block. The position may lie beyond the size: a read
// there yields nothing. Seek checks no bounds.
class TCustomMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }

    const uint8_t* Memory() const { return FMemory; }
    std::string_view View() const; // the bytes 0..Size()-1
    void SaveToStream(TStream& target);    // writes every byte (nothing when empty)
    void SaveToFile(StringView fileName);  // creates or truncates the file

protected:
    // Requires: `memory` holds `size` bytes.
    void SetPointer(uint8_t* memory, int64_t size);
    uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

// A memory stream that owns its block. Capacity grows through Realloc, which rounds to 8 KiB; a
// descendant changes the rounding by overriding Realloc. Writing beyond the size, or growing it with
// SetSize, fills any gap with zero bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
    // The largest capacity a memory stream accepts.
    static constexpr int64_t kMaxCapacity = int64_t(1) << 40;

    TMemoryStream() = default;
    ~TMemoryStream() override;

    uint8_t* Memory() { return FMemory; }
    const uint8_t* Memory() const { return FMemory; }
    int64_t Capacity() const { return FCapacity; }

    int64_t Write(const void* buffer, int64_t count) override;
    // Sets capacity and size; a position beyond the new size moves to the end. Raises EStreamError for
    // a negative size or when memory runs out (the stream then keeps its buffer, size and capacity).
    void SetSize(int64_t newSize) override;
    void Clear(); // frees the block; size and position 0
    // Replaces the content by the whole source, read from its beginning.
    void LoadFromStream(TStream& source);
    void LoadFromFile(StringView fileName); // opened for reading, others may only read

protected:
    // Returns the block for `newCapacity`, which it may round up (stored back). Raises EStreamError
    // "Out of memory while expanding memory stream" and keeps the old block when that fails.
    virtual void* Realloc(int64_t& newCapacity);
    // The common part of Realloc: rounds a request above 0 that differs from the size up to a multiple
    // of `step`; raises when the request is negative or above kMaxCapacity.
    int64_t RoundCapacity(int64_t newCapacity, int64_t step) const;
    // Resizes the block to exactly `newCapacity` bytes (0 frees it); the contents up to the smaller size
    // stay. Raises as Realloc does.
    void* ResizeBlock(int64_t newCapacity);
    void SetCapacity(int64_t newCapacity);

private:
    int64_t FCapacity = 0;
};

// A read-only stream over bytes owned elsewhere; writes move nothing and SetSize raises.
// Requires: the bytes outlive the stream.
class TReadOnlyMemoryStream : public TCustomMemoryStream {
public:
    TReadOnlyMemoryStream(const void* data, int64_t size);
    explicit TReadOnlyMemoryStream(std::string_view bytes)
        : TReadOnlyMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size())) {}
    int64_t Write(const void* buffer, int64_t count) override;
};

} // namespace brimlow
