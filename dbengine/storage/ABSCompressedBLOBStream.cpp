/*
 * Presents one BLOB as a stream of clear bytes over a chain of compressed blocks, or over its
 * plain bytes when no compression is set. Opening reads only the block headers into FHeaders; a
 * block's data is decompressed by LoadBlock when a read, an append or a truncation needs it, and
 * goes into the single cached block. Appended bytes gather in that cache until WriteBlock
 * compresses them and puts header and data into the underlying stream. FHeaders, the cache, the
 * size totals and the descriptor copy all describe the same chain, so a change to one has to be
 * carried through the others.
 */
#include "dbengine/storage/ABSCompressedBLOBStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

// Written field by field, not as a copy of the struct: the 64-bit field sits at offset 12, where a
// naturally aligned struct would put it at 16. LoadHeader must use the same offsets.
void StoreHeader(uint8_t* p, const TABSCompressedStreamBlockHeader& h) {
    StoreLE<int32_t>(p, h.CompressedSize);
    StoreLE<int32_t>(p + 4, h.UncompressedSize);
    StoreLE<uint32_t>(p + 8, h.Crc32);
    StoreLE<int64_t>(p + 12, h.OffsetToNextHeader);
}

// Checks nothing; LoadChain decides whether the values can be used.
TABSCompressedStreamBlockHeader LoadHeader(const uint8_t* p) {
    TABSCompressedStreamBlockHeader h;
    h.CompressedSize = LoadLE<int32_t>(p);
    h.UncompressedSize = LoadLE<int32_t>(p + 4);
    h.Crc32 = LoadLE<uint32_t>(p + 8);
    h.OffsetToNextHeader = LoadLE<int64_t>(p + 12);
    return h;
}

// `needed` is a size of the whole underlying stream, counted from its beginning, not from the
// BLOB's start.
[[noreturn]] void RaiseStreamTooSmall(int32_t code, int64_t streamSize, int64_t needed) {
    RaiseABSError(code, "Stream size = %d too small. Should be at least = %d", streamSize, needed);
}

// Takes ownership of a raw buffer handed out by the codecs, so that an exception raised afterwards
// still frees it.
ABSMemPtr Adopt(void* block) {
    return ABSMemPtr(static_cast<uint8_t*>(block));
}

// acaNone matches no stream in WriteBlock, since blocks are written for compressed streams only.
// Atomic because streams on other threads may read it while it is set.
std::atomic<TABSCompressionAlgorithm> gFailingCompression{TABSCompressionAlgorithm::acaNone};

} // namespace

void ABSSetFailingBLOBCompression(TABSCompressionAlgorithm algorithm) { gFailingCompression.store(algorithm); }

int32_t ABSDefaultBLOBBlockSize(uint8_t compressionMode) {
    if (compressionMode == 0) return 102400;
    if (compressionMode <= 3) return 524288;
    if (compressionMode <= 6) return 1048576;
    return 1572864;
}

// --- opening ---

TABSCompressedBLOBStream::TABSCompressedBLOBStream(TStream& stream, const TABSBLOBDescriptor& descriptor,
                                                   bool toCreate, bool toRepair)
    : FCompressedStream(&stream), FRepair(toRepair), FBLOBDescriptor(descriptor) {
    FCompressionAlgorithm = descriptor.CompressionAlgorithm;
    FCompressionMode = descriptor.CompressionMode;
    // Both branches below compare the position reached here with FStartPosition before they trust
    // any size.
    ABSSetStreamPosition(stream, 10103, descriptor.StartPosition);
    FBlockSize = descriptor.BlockSize;
    FStartPosition = descriptor.StartPosition;

    if (!Compressed()) {
        const int64_t position = stream.Position();
        if (position != FStartPosition) RaiseABSPositionError(10079, FStartPosition, position, stream.Size());
        if (toCreate) {
            FBLOBDescriptor.UncompressedSize = 0;
        } else {
            const int64_t size = descriptor.UncompressedSize;
            if (size < 0) RaiseStreamTooSmall(10081, stream.Size(), position);
            // With StartPosition 100, a size of 50 and a stream of 120 bytes, 20 < 50 raises and
            // reports 150 as needed. In repair mode the descriptor's size is taken as it is.
            if (!FRepair && stream.Size() - position < size) RaiseStreamTooSmall(10081, stream.Size(), position + size);
            FUncompressedSize = FCompressedSize = size;
        }
        UpdateRate();
        return;
    }

    // Exists for compressed streams only; without compression FHeaders stays null, so code that
    // uses it has to be behind a Compressed() check.
    FHeaders = std::make_unique<TABSCompressedStreamBlockHeadersArray>();
    // A stored BLOB without a block size gets the mode's default as well; its headers must agree with it.
    if (FBLOBDescriptor.BlockSize <= 0) FBLOBDescriptor.BlockSize = ABSDefaultBLOBBlockSize(FCompressionMode);
    // With NumBlocks at 0 LoadChain runs no round, so a new BLOB and a stored one share the same
    // path.
    if (toCreate) {
        FBLOBDescriptor.NumBlocks = 0;
        FBLOBDescriptor.UncompressedSize = 0;
    }
    // Set a second time because the default may just have replaced a missing block size.
    FBlockSize = FBLOBDescriptor.BlockSize;
    LoadChain();
    UpdateRate();
}

// Walks from header to header and skips the compressed bytes, so opening costs one small read per
// block. Checksums are not verified here but in LoadBlock. In repair mode the first bad header
// ends the walk, and what was loaded before it becomes the BLOB.
void TABSCompressedBLOBStream::LoadChain() {
    TStream& s = *FCompressedStream;
    int64_t position = s.Position();
    if (position != FStartPosition) RaiseABSPositionError(10080, FStartPosition, position, s.Size());
    FHeaders->SetSize(0);
    FUncompressedSize = FCompressedSize = 0;
    const int64_t streamSize = s.Size();
    // A negative block count is treated as an empty chain.
    const int64_t wanted = std::max<int64_t>(FBLOBDescriptor.NumBlocks, 0);
    for (int64_t i = 0; i < wanted; ++i) {
        if (streamSize - position < kBLOBBlockHeaderSize) {
            if (FRepair) break;
            RaiseStreamTooSmall(10082, streamSize, position + kBLOBBlockHeaderSize);
        }
        uint8_t raw[kBLOBBlockHeaderSize];
        ABSLoadDataFromStream(raw, kBLOBBlockHeaderSize, s, 10082);
        const TABSCompressedStreamBlockHeader h = LoadHeader(raw);
        // A short block may only be the last one, because Read finds a block by dividing the
        // position by FBlockSize; a short block in the middle would shift all bytes behind it.
        const bool previousWhole = i == 0 || FHeaders->Items[i - 1].UncompressedSize == FBlockSize;
        const bool sound = h.CompressedSize >= 1 && h.UncompressedSize >= 1 && h.UncompressedSize <= FBlockSize &&
                           h.OffsetToNextHeader == int64_t(kBLOBBlockHeaderSize) + h.CompressedSize && previousWhole;
        if (!sound) {
            if (FRepair) break;
            RaiseABSError(10084,
                          "Invalid BLOB block header. Block = %d, CompressedSize = %d, UncompressedSize = %d, "
                          "OffsetToNextHeader = %d, BlockSize = %d",
                          i, h.CompressedSize, h.UncompressedSize, h.OffsetToNextHeader, FBlockSize);
        }
        const int64_t next = position + h.OffsetToNextHeader;
        // A block that ends exactly at the end of the stream is accepted.
        if (next > streamSize) {
            if (FRepair) break;
            RaiseStreamTooSmall(10082, streamSize, next);
        }
        FUncompressedSize += h.UncompressedSize;
        FCompressedSize += h.CompressedSize;
        FHeaders->AppendItem(h, position);
        ABSSetStreamPosition(s, 10083, next);
        position = next;
    }
    // The descriptor takes the counts really loaded; after a repair they can be lower than the
    // stored ones.
    FBLOBDescriptor.NumBlocks = FHeaders->ItemCount;
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
}

TABSCompressedBLOBStream::~TABSCompressedBLOBStream() = default;

// --- the block cache ---

void TABSCompressedBLOBStream::ReserveCache(int64_t bytes) {
    // Requires bytes <= FBlockSize, as the capacity is capped there. Doubling keeps small appends
    // from reallocating each time: with a block size of 102400, capacity 1000 and 1001 bytes
    // wanted give 2000, while capacity 60000 and 70000 wanted give 102400.
    if (bytes <= FCacheCapacity) return;
    const int64_t capacity = std::min<int64_t>(FBlockSize, std::max<int64_t>(bytes, FCacheCapacity * 2));
    if (!FCache) {
        FCache = ABSAllocBuffer(capacity);
    } else {
        // FCache lets go of the pointer while ReallocMem may move the block; the catch hands it
        // back, so a failed reallocation leaves no buffer without an owner.
        void* p = FCache.release();
        try {
            MemoryManager().ReallocMem(p, capacity);
        } catch (...) {
            FCache.reset(static_cast<uint8_t*>(p));
            throw;
        }
        FCache.reset(static_cast<uint8_t*>(p));
    }
    FCacheCapacity = capacity;
}

// Discards the bytes even when they are dirty, so call it only for a block that is being cut off.
void TABSCompressedBLOBStream::DropCache() {
    FCache.reset();
    FCacheCapacity = 0;
    FCacheBlock = -1;
    FCacheSize = 0;
    FCacheDirty = false;
}

void TABSCompressedBLOBStream::LoadBlock(int64_t block) {
    // Must return before any read: if this block is dirty, the cache holds newer bytes than the
    // underlying stream.
    if (FCacheBlock == block) return;
    Flush();
    const TABSCompressedStreamBlockHeader& h = FHeaders->Items[block];
    TStream& s = *FCompressedStream;
    const int64_t dataPosition = FHeaders->Positions[block] + kBLOBBlockHeaderSize;
    const int64_t at = s.Seek(dataPosition, TSeekOrigin::soBeginning);
    if (at != dataPosition) RaiseABSPositionError(10090, dataPosition, at, s.Size());
    ABSMemPtr packed = ABSAllocBuffer(h.CompressedSize);
    const int64_t got = s.Read(packed.get(), h.CompressedSize);
    if (got != h.CompressedSize) RaiseABSReadError(10086, dataPosition, s.Size(), h.CompressedSize, got);

    void* clear = nullptr;
    // Goes in as the expected size and comes back as the size really produced.
    int32_t clearSize = h.UncompressedSize;
    if (!DecompressBuffer(FCompressionAlgorithm, packed.get(), h.CompressedSize, clear, clearSize))
        RaiseABSError(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                      int32_t(FCompressionAlgorithm), h.CompressedSize, clearSize);
    // Owned at once, since the checks below can raise.
    ABSMemPtr owner = Adopt(clear);
    if (clearSize != h.UncompressedSize)
        RaiseABSError(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d", clearSize,
                      h.UncompressedSize);
    const uint32_t crc = ABSCalcCRC32(0, clear, clearSize);
    if (crc != h.Crc32)
        RaiseABSError(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", crc, h.Crc32);
    // The cache is replaced only after all checks have passed, so a failed load leaves the
    // previous block cached and usable.
    FCache = std::move(owner);
    FCacheCapacity = FCacheSize = clearSize;
    FCacheBlock = block;
    FCacheDirty = false;
}

// Compresses the first FCacheSize bytes of the cache and writes them at the block's header
// position. Writing in place works because only the last block is ever changed: a larger result
// cannot run into a following header, and a smaller one just leaves old bytes behind the chain.
void TABSCompressedBLOBStream::WriteBlock(bool truncating) {
    const int64_t block = FCacheBlock;
    const int32_t n = static_cast<int32_t>(FCacheSize);
    TABSCompressedStreamBlockHeader& h = FHeaders->Items[block];
    void* packed = nullptr;
    int32_t packedSize = 0;
    // A failure raises before the header, the totals or the stream are touched; a dirty cache
    // stays dirty, so the next Flush tries again.
    if (gFailingCompression.load(std::memory_order_relaxed) == FCompressionAlgorithm ||
        !CompressBuffer(FCompressionAlgorithm, FCompressionMode, FCache.get(), n, packed, packedSize))
        RaiseABSError(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                      int32_t(FCompressionAlgorithm), int32_t(FCompressionMode), n, packedSize);
    ABSMemPtr owner = Adopt(packed);
    // Swaps the block's old share for the new one: 500 before and 620 now adds 120.
    FCompressedSize += packedSize - h.CompressedSize;
    h.UncompressedSize = n;
    h.Crc32 = ABSCalcCRC32(0, FCache.get(), n);
    h.CompressedSize = packedSize;
    h.OffsetToNextHeader = int64_t(packedSize) + kBLOBBlockHeaderSize;

    TStream& s = *FCompressedStream;
    const int64_t headerPosition = FHeaders->Positions[block];
    if (truncating) {
        // Cuts the underlying stream at this header, which removes the block's old bytes and
        // everything stored behind them; the block is then written anew at the end.
        s.SetSize(headerPosition);
        if (s.Size() != headerPosition)
            RaiseABSError(10093, "Invalid stream size = %d. Should be = %d", s.Size(), headerPosition);
        const int64_t at = s.Seek(0, TSeekOrigin::soEnd);
        if (at != headerPosition) RaiseABSPositionError(10094, headerPosition, at, s.Size());
    } else {
        const int64_t at = s.Seek(headerPosition, TSeekOrigin::soBeginning);
        if (at != headerPosition) RaiseABSPositionError(10099, headerPosition, at, s.Size());
    }
    uint8_t raw[kBLOBBlockHeaderSize];
    StoreHeader(raw, h);
    int64_t written = s.Write(raw, kBLOBBlockHeaderSize);
    if (written != kBLOBBlockHeaderSize) {
        if (truncating) RaiseABSError(10095, "Error writing to stream");
        RaiseABSWriteError(10100, headerPosition, s.Size(), kBLOBBlockHeaderSize, written);
    }
    written = s.Write(packed, packedSize);
    if (written != packedSize) {
        if (truncating) RaiseABSError(10096, "Error writing to stream");
        RaiseABSWriteError(10101, headerPosition + kBLOBBlockHeaderSize, s.Size(), packedSize, written);
    }
    // Cleared only after header and data are both fully written.
    FCacheDirty = false;
}

void TABSCompressedBLOBStream::Flush() {
    if (FCacheDirty) WriteBlock(false);
}

// --- reading ---

int64_t TABSCompressedBLOBStream::Read(void* buffer, int64_t count) {
    if (!Compressed()) {
        if (count < 1 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
        TStream& s = *FCompressedStream;
        s.Seek(FStartPosition + FPosition, TSeekOrigin::soBeginning);
        // Clamped to the BLOB's size, because other data may follow it in the underlying stream.
        const int64_t got = s.Read(buffer, std::min(count, FUncompressedSize - FPosition));
        FPosition = s.Position() - FStartPosition;
        return got;
    }
    if (count < 1 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && FPosition < FUncompressedSize) {
        // With a block size of 102400, position 250000 is block 2, offset 45200. A read across a
        // border continues in the next round with the next block at offset 0.
        const int64_t block = FPosition / FBlockSize;
        const int64_t offset = FPosition % FBlockSize;
        LoadBlock(block);
        const int64_t n = std::min({FCacheSize - offset, count - done, FUncompressedSize - FPosition});
        if (n <= 0) break; // the headers promised more bytes than the block holds (cannot pass loading)
        std::memcpy(out + done, FCache.get() + offset, static_cast<size_t>(n));
        done += n;
        FPosition += n;
    }
    return done;
}

int64_t TABSCompressedBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = 0;
    if (!ResolveSeek(offset, origin, FPosition, FUncompressedSize, target)) return FPosition;
    if (!Compressed()) {
        TStream& s = *FCompressedStream;
        FPosition = s.Seek(FStartPosition + target, TSeekOrigin::soBeginning) - FStartPosition;
        return FPosition;
    }
    // Only the logical position moves; the underlying stream is positioned when a block is loaded
    // or written.
    FPosition = std::max<int64_t>(target, 0);
    return FPosition;
}

// --- writing ---

int64_t TABSCompressedBLOBStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    if (!Compressed()) {
        if (count < 1 || FPosition < 0) return 0;
        TStream& s = *FCompressedStream;
        s.Seek(FStartPosition + FPosition, TSeekOrigin::soBeginning);
        done = s.Write(buffer, count);
        FPosition = s.Position() - FStartPosition;
        // Plain bytes can be overwritten in place, so the size grows only when the write ends
        // beyond it.
        FUncompressedSize = std::max(FUncompressedSize, FPosition);
    } else if (count >= 1 && FPosition >= FUncompressedSize) {
        if (FPosition > FUncompressedSize) {
            // With size 100 and position 150, SetSize first appends 50 zero bytes, and the data
            // then starts at 150.
            const int64_t wanted = FPosition;
            FPosition = 0;
            SetSize(wanted);
            FPosition = wanted;
            if (FUncompressedSize != wanted)
                RaiseABSError(10092, "Invalid stream size = %d. Should be = %d", FUncompressedSize, wanted);
        }
        done = AppendCompressed(static_cast<const uint8_t*>(buffer), count);
    }
    if (done > 0) FModified = true;
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    UpdateRate();
    return done;
}

// Requires FPosition == FUncompressedSize, which Write and Extend see to. With a block size of
// 102400 and 100000 bytes present, appending 5000 puts 2400 into the last block, which is then
// full and written, and 2600 into a new block that stays in the cache.
int64_t TABSCompressedBLOBStream::AppendCompressed(const uint8_t* buffer, int64_t count) {
    int64_t done = 0;
    const int64_t partial = FUncompressedSize % FBlockSize;
    if (partial > 0) { // fill the last block first
        // Costs nothing when the last block is still cached, as it is in a run of small appends.
        LoadBlock(FHeaders->ItemCount - 1);
        const int64_t n = std::min<int64_t>(FBlockSize - partial, count);
        ReserveCache(partial + n);
        std::memcpy(FCache.get() + partial, buffer, static_cast<size_t>(n));
        FCacheSize = partial + n;
        FHeaders->Items[FCacheBlock].UncompressedSize = static_cast<int32_t>(FCacheSize);
        FCacheDirty = true;
        if (FCacheSize == FBlockSize) WriteBlock(false);
        done = n;
    }
    while (done < count) { // new blocks behind the last one, which is whole and written
        Flush();
        const int64_t last = FHeaders->ItemCount - 1;
        // The last block must have been written by now, as WriteBlock is what sets its
        // OffsetToNextHeader.
        const int64_t headerPosition =
            last < 0 ? FStartPosition : FHeaders->Positions[last] + FHeaders->Items[last].OffsetToNextHeader;
        const int64_t n = std::min<int64_t>(FBlockSize, count - done);
        TABSCompressedStreamBlockHeader h;
        h.UncompressedSize = static_cast<int32_t>(n);
        FHeaders->AppendItem(h, headerPosition);
        FCacheBlock = FHeaders->ItemCount - 1;
        FCacheSize = 0;
        ReserveCache(n);
        std::memcpy(FCache.get(), buffer + done, static_cast<size_t>(n));
        FCacheSize = n;
        FCacheDirty = true;
        // A short block waits in the cache for more bytes or for Flush.
        if (n == FBlockSize) WriteBlock(false);
        done += n;
    }
    FUncompressedSize += done;
    FPosition += done;
    FBLOBDescriptor.NumBlocks = FHeaders->ItemCount;
    return done;
}

// --- sizing ---

void TABSCompressedBLOBStream::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    if (!Compressed()) {
        // Sets the end of the whole underlying stream, so anything stored behind a plain BLOB is
        // cut off as well.
        FCompressedStream->SetSize(FStartPosition + newSize);
        FUncompressedSize = newSize;
    } else if (newSize > FUncompressedSize) {
        Extend(newSize);
    } else if (newSize < FUncompressedSize) {
        Truncate(newSize);
    } else {
        return;
    }
    FModified = true;
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    // Truncation drops headers without taking their compressed sizes off the total, so the sum is
    // built again.
    RecomputeCompressedSize();
    if (FPosition > FUncompressedSize) FPosition = FUncompressedSize;
}

void TABSCompressedBLOBStream::Extend(int64_t newSize) {
    // Appending needs the position at the end; after growing, it is left at the new end.
    FPosition = FUncompressedSize;
    const int64_t extension = newSize - FUncompressedSize;
    if (extension <= 0)
        RaiseABSError(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d", newSize,
                      FUncompressedSize, extension);
    // One buffer of at most a block serves all rounds. Growing from 100000 to 300000 with a block
    // size of 102400 appends 102400 and then 97600 bytes.
    const int64_t chunk = std::min<int64_t>(FBlockSize, extension);
    ABSMemPtr zeros = ABSAllocBuffer(chunk);
    while (FUncompressedSize < newSize) {
        const int64_t n = std::min<int64_t>(chunk, newSize - FUncompressedSize);
        const int64_t at = FPosition;
        const int64_t written = AppendCompressed(zeros.get(), n);
        if (written != n) RaiseABSWriteError(10097, at, FUncompressedSize, n, written);
    }
}

void TABSCompressedBLOBStream::Truncate(int64_t newSize) {
    // `keep` counts the blocks that stay whole and `rest` the bytes left in the one after them:
    // with a block size of 102400, a new size of 250000 gives 2 and 45200.
    const int64_t keep = newSize / FBlockSize;
    const int64_t rest = newSize % FBlockSize;
    // Has to come before LoadBlock, whose Flush would otherwise compress and write a block that is
    // about to go.
    if (FCacheBlock > keep || (FCacheBlock == keep && rest == 0)) DropCache(); // cut off: not to be written
    if (rest > 0) {
        LoadBlock(keep);
        // Shortening FCacheSize is enough to cut the block, as WriteBlock takes its length,
        // checksum and compressed data from it.
        FCacheSize = rest;
        FHeaders->SetSize(keep + 1);
        WriteBlock(true);
    } else {
        // On a block border nothing is rewritten and the underlying stream keeps its length; the
        // lower NumBlocks alone ends the chain.
        FHeaders->SetSize(keep);
    }
    FBLOBDescriptor.NumBlocks = FHeaders->ItemCount;
    FUncompressedSize = newSize;
}

// --- sizes and rate ---

void TABSCompressedBLOBStream::RecomputeCompressedSize() {
    if (!Compressed()) {
        FCompressedSize = FUncompressedSize;
    } else {
        FCompressedSize = 0;
        // A block not yet flushed counts with the size it had when last written, so an exact sum
        // needs a Flush first.
        for (int64_t i = 0; i < FHeaders->ItemCount; ++i) FCompressedSize += FHeaders->Items[i].CompressedSize;
    }
    UpdateRate();
}

void TABSCompressedBLOBStream::UpdateRate() {
    // Also keeps an empty BLOB out of the division below.
    if (!Compressed() || FUncompressedSize <= 0) {
        FCompressedSize = FUncompressedSize;
        FCompressionRate = 0;
    } else {
        // 25000 compressed bytes for 100000 clear ones give 75. Block headers are not counted, and
        // data that grows under compression gives a negative rate.
        FCompressionRate = (1.0 - double(FCompressedSize) / double(FUncompressedSize)) * 100.0;
    }
}

TStream& TABSCompressedBLOBStream::CompressedStream() {
    // The caller may move the returned stream's position, since reads and writes here seek before
    // they use it.
    Flush();
    return *FCompressedStream;
}

const TABSBLOBDescriptor& TABSCompressedBLOBStream::BLOBDescriptor() {
    // The flush makes the underlying stream hold all the blocks the descriptor counts. The
    // reference shows later changes too, so copy it if a fixed state is needed.
    Flush();
    return FBLOBDescriptor;
}

int64_t TABSCompressedBLOBStream::CompressedSize() {
    Flush();
    UpdateRate();
    return FCompressedSize;
}

double TABSCompressedBLOBStream::CompressionRate() {
    Flush();
    RecomputeCompressedSize();
    return FCompressionRate;
}

} // namespace brimlow
