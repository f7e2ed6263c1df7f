// Buffer compression and the engine's CRC-32.
//
// The engine compresses whole buffers (BLOB blocks, internal files) with zlib's deflate, bzip2 or a
// PPM coder, chosen by TABSCompressionAlgorithm and a one-byte mode whose meaning depends on the
// algorithm:
//   acaZLIB  zlib compression level 0-9 (0 stores)
//   acaBZIP  bzip2 block size in units of 100 kB, 1-9
//   acaPPM   index 1-9 into the PPM parameter table (ABSPPM.h)
// CompressBuffer and DecompressBuffer never raise: every failure (bad mode, library error, exhausted
// memory, truncated or corrupt input) is the result false, and the callers raise their own errors.
#pragma once

#include <cstdint>

#include "platform/core/String.h"

namespace brimlow {

// Stored as one byte; the order is part of the file format.
enum class TABSCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };
static_assert(static_cast<uint8_t>(TABSCompressionAlgorithm::acaPPM) == 3);

// Carried in TABSCompression; the routines of this unit do not read it.
enum class TABSCompressionLevel : uint8_t { aclNone = 0, aclFastest = 1, aclNormal = 2, aclMaximum = 3 };
static_assert(static_cast<uint8_t>(TABSCompressionLevel::aclMaximum) == 3);

// A column's or table's compression choice; stored as 3 bytes in this order.
struct TABSCompression {
    TABSCompressionAlgorithm CompressionAlgorithm = TABSCompressionAlgorithm::acaNone;
    uint8_t CompressionMode = 0;
    TABSCompressionLevel CompressionLevel = TABSCompressionLevel::aclNone;
};

// "NONE", "ZLIB", "BZIP", "PPM" by ordinal.
const char16_t* ABSCompressionAlgorithmName(TABSCompressionAlgorithm algorithm);
// The algorithm whose name equals `name` upper-cased (ASCII); acaNone for any other name.
TABSCompressionAlgorithm ABSStrToCompressionAlgorithm(StringView name);

// Compresses inSize bytes. On success returns true, outBuf is a new block of the engine memory manager
// (the caller frees it) and outSize > 0. On failure (acaNone, inSize < 1, any compressor error) returns
// false with outBuf nullptr and outSize 0.
[[nodiscard]] bool CompressBuffer(TABSCompressionAlgorithm algorithm, uint8_t mode, const void* inBuf, int32_t inSize,
                    void*& outBuf, int32_t& outSize);

// Decompresses inSize bytes. On entry outSize is the expected uncompressed size: when it is above 0 a
// stream that would produce more fails, and so does a size beyond what the algorithm can make of
// inSize bytes. With outSize <= 0 the output may reach kMaxUnsizedDecompression bytes. Either way the
// output grows as the stream produces it, never ahead of it by more than a small multiple of inSize. On success returns true, outBuf is a
// new block of the engine memory manager (the caller frees it) and outSize the bytes produced; the
// caller compares that with what it expected. Truncated, corrupt or overlong input returns false with
// outBuf nullptr and outSize 0, in time and memory bounded by the input and the expected size.
[[nodiscard]] bool DecompressBuffer(TABSCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize, void*& outBuf,
                      int32_t& outSize);
constexpr int32_t kMaxUnsizedDecompression = 64 * 1024 * 1024;

// CRC over `size` bytes with the reflected polynomial 0xEDB88320, without the usual initial and final
// inversion: for each byte crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]. Callers start with 0.
// A nullptr buffer or size < 1 returns crc unchanged.
uint32_t ABSCalcCRC32(uint32_t crc, const void* buffer, int64_t size);

// The ways ABSCalcCRC32 computes the same value, for tests and benchmarks to reach each one: a
// byte-table loop that runs anywhere, and folding by carry-less multiplication of 16-byte lanes
// (x86-64 with PCLMULQDQ and SSE4.1) or of 64-byte vectors (with AVX-512F and VPCLMULQDQ as well).
// ABSCalcCRC32 takes the widest the CPU has. A folding method hands what is too short for it to the
// narrower ones; a method the CPU lacks runs the byte-table loop.
enum class TABSCRC32Method { Bytewise, Folding16, Folding64 };
bool ABSCRC32MethodSupported(TABSCRC32Method method);
uint32_t ABSCalcCRC32With(TABSCRC32Method method, uint32_t crc, const void* buffer, int64_t size);

} // namespace brimlow
