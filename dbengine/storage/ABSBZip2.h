// Whole-buffer bzip2 compression and decompression, with the library's working memory taken from the
// engine memory manager. The output buffers are blocks of the engine memory manager.
#pragma once

#include <cstdint>

#include "platform/core/Exceptions.h"

namespace brimlow {

class EBZip2Error : public Exception { public: using Exception::Exception; };
class EBZCompressionError : public EBZip2Error { public: using EBZip2Error::EBZip2Error; };
class EBZDecompressionError : public EBZip2Error { public: using EBZip2Error::EBZip2Error; };

// Compresses inSize bytes with a block size of blockSize100k x 100 kB (1-9). Raises
// EBZCompressionError "error %d" with the library's code; outBuf is then nullptr.
void BZCompressBuf(const void* inBuf, int32_t inSize, int blockSize100k, void*& outBuf, int32_t& outSize);

// Decompresses a complete bzip2 stream; the size rules are those of ZDecompressBuf. An expected size
// beyond what inSize bytes of bzip2 can give fails at once. Raises EBZDecompressionError "error %d"
// (the library's code, or -1 for a stream that ends early, makes no progress or produces too much).
// Requires: inSize > 0.
void BZDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize, void*& outBuf,
                     int32_t& outSize);

} // namespace brimlow
