// The compressed BLOB stream: the uncompressed bytes of one BLOB as an ordinary seekable stream, kept
// in an underlying stream (not owned) as a chain of independently compressed blocks.
//
// Layout in the underlying stream, from the descriptor's StartPosition, for NumBlocks blocks:
//   header 0 | compressed bytes of block 0 | header 1 | compressed bytes of block 1 | ...
// Block header (20 bytes, little-endian):
//   offset  size  field
//   0       4     CompressedSize      Int32, bytes of compressed data after the header (>= 1)
//   4       4     UncompressedSize    Int32, clear bytes of the block: BlockSize, except in the last
//                                     block (1 .. BlockSize)
//   8       4     Crc32               UInt32, ABSCalcCRC32 from 0 over the block's clear bytes
//   12      8     OffsetToNextHeader  Int64, 20 + CompressedSize
// Block i holds the clear bytes [i x BlockSize, min((i + 1) x BlockSize, size)); its compressed bytes
// are the output of CompressBuffer for that block alone. Bytes after the last block are not part of
// the BLOB. Without compression (acaNone) the BLOB is its plain bytes from StartPosition, no headers.
//
// Invariants: the chain only grows at its end (a write inside the data writes nothing); only the last
// block may be short. Loading checks every header against the bytes really present (sizes, offsets,
// the block size) before anything is allocated; a damaged chain raises EABSException.
//
// One block of clear bytes is cached. Appending to the last block collects the bytes in the cache and
// compresses the block once it is full, so appending in small pieces costs one compression per block.
// The underlying stream holds the last, partial block only after Flush (or Close); BLOBDescriptor(),
// CompressedStream(), CompressedSize() and CompressionRate() flush first. The destructor writes
// nothing: bytes a writer left unflushed go with the stream, as the value they belong to was never
// taken (a destructor could not report a failure to compress them).
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSContainers.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSStream.h"

namespace brimlow {

// What a table storage hands to the stream and stores back from it.
struct TABSBLOBDescriptor {
    int32_t BlockSize = 0; // clear bytes per block; 0 in a new descriptor: the default of the mode
    int64_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    int64_t StartPosition = 0;
    TABSCompressionAlgorithm CompressionAlgorithm = TABSCompressionAlgorithm::acaNone;
    uint8_t CompressionMode = 0;
    uint8_t Reserved[2] = {0, 0};
};

constexpr int32_t kBLOBBlockHeaderSize = 20;

// Largest BLOB block size a field definition may hold (each block is one buffer in memory, twice when
// compressed).
constexpr int32_t kABSMaxBLOBBlockSize = 16 * 1024 * 1024;

// The default block size of a compression mode: 0: 102400; 1-3: 524288; 4-6: 1048576; 7 and up: 1572864.
int32_t ABSDefaultBLOBBlockSize(uint8_t compressionMode);

// For tests: while set to an algorithm, every BLOB block this process compresses with it fails as a
// compressor that returns false fails (10085), so that the roads of a value that cannot be stored can
// be tried with any coder. acaNone (the default) turns it off.
void ABSSetFailingBLOBCompression(TABSCompressionAlgorithm algorithm);

class TABSCompressedBLOBStream : public TABSStream {
public:
    // toCreate: a new, empty BLOB; else the one the descriptor describes. toRepair: a chain cut short
    // (or damaged) in the underlying stream loads as far as whole, sound blocks remain.
    // Raises 10103, 10079-10084 (opening and loading the chain). Requires: `stream` outlives this object.
    TABSCompressedBLOBStream(TStream& stream, const TABSBLOBDescriptor& descriptor, bool toCreate, bool toRepair);
    ~TABSCompressedBLOBStream() override;

    // Reads and writes work on the uncompressed bytes. Write appends only: at a position inside the data
    // it writes nothing and returns 0; past the end it first zero-fills the gap.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FUncompressedSize; }
    // Grows with zero bytes or truncates the chain (rewriting a partial last block).
    void SetSize(int64_t newSize) override;

    // Writes the cached last block if it holds bytes not yet in the underlying stream. Raises 10085
    // when the block cannot be compressed, and the write errors of the underlying stream.
    void Flush();
    void Close() override { Flush(); }

    TStream& CompressedStream();                 // flushes
    const TABSBLOBDescriptor& BLOBDescriptor();  // flushes; to be stored by the caller
    int64_t CompressedSize();                    // flushes; the blocks' compressed bytes (the size for acaNone)
    double CompressionRate();                    // flushes; percent saved
    TABSCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
    uint8_t CompressionMode() const { return FCompressionMode; }

private:
    bool Compressed() const { return FCompressionAlgorithm != TABSCompressionAlgorithm::acaNone; }
    void LoadChain();
    void LoadBlock(int64_t block);          // into the cache, flushing a different dirty block first
    void WriteBlock(bool truncating);       // the cached block, at its header position
    void ReserveCache(int64_t bytes);
    void DropCache();
    int64_t AppendCompressed(const uint8_t* buffer, int64_t count);
    void Truncate(int64_t newSize);
    void Extend(int64_t newSize);
    void RecomputeCompressedSize();
    void UpdateRate();

    TStream* FCompressedStream;
    bool FRepair;
    std::unique_ptr<TABSCompressedStreamBlockHeadersArray> FHeaders; // header positions in the stream
    int64_t FUncompressedSize = 0;
    int64_t FCompressedSize = 0;
    int64_t FStartPosition = 0;
    int64_t FPosition = 0;
    uint8_t FCompressionMode = 0;
    TABSCompressionAlgorithm FCompressionAlgorithm = TABSCompressionAlgorithm::acaNone;
    double FCompressionRate = 0;
    TABSBLOBDescriptor FBLOBDescriptor;

    // The one cached block of clear bytes.
    ABSMemPtr FCache;
    int64_t FCacheCapacity = 0;
    int64_t FCacheBlock = -1; // -1: nothing cached
    int64_t FCacheSize = 0;
    bool FCacheDirty = false; // the underlying stream does not hold the cached bytes yet
};

} // namespace brimlow
