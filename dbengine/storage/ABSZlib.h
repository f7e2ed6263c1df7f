// Whole-buffer deflate and inflate through zlib, with zlib's working memory taken from the engine
// memory manager. The output buffers are blocks of the engine memory manager.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Exceptions.h"

namespace brimlow {

class EZlibError : public Exception { public: using Exception::Exception; };
class ECompressionError : public EZlibError { public: using EZlibError::EZlibError; };

// Deflates inSize bytes (zlib format) at `level` (0-9) into a new buffer. Raises ECompressionError
// "error" for any zlib failure; outBuf is then nullptr.
void ZCompressBuf(const void* inBuf, int32_t inSize, int level, void*& outBuf, int32_t& outSize);

// Inflates a complete zlib stream. expectedSize > 0: at most that much output (more than deflate can
// give from inSize bytes fails at once); a stream that produces more, ends early or is corrupt raises
// EZlibError. expectedSize <= 0: up to maxSize bytes. The output grows as the stream produces it.
// Requires: inSize > 0.
void ZDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize, void*& outBuf,
                    int32_t& outSize);

// Inflates the start of a zlib stream whose end is missing (a file cut short): the bytes it gives up to
// where the input ends, at most maxSize. Stops at the first error too: only a stream that is whole as
// far as it goes gives its true start.
std::vector<uint8_t> ZDecompressPrefix(const void* inBuf, int32_t inSize, int32_t maxSize);

} // namespace brimlow
