/*
 * Turns whole buffers into bzip2 streams and back. Each direction points a bz_stream at the
 * complete input, wraps one library call in a step lambda and passes it to RunCompressor or
 * RunDecompressor, which supplies the output room. Library errors are raised inside the step, and
 * a false result from the runner is raised as an error afterwards.
 */
#include "dbengine/storage/ABSBZip2.h"

#include <bzlib.h>

#include "dbengine/storage/ABSCodecRun.h"
#include "platform/core/Format.h"

namespace brimlow {

namespace {

// A negative count would wrap to a huge size_t, so it is refused; bzip2 reports a null block as
// BZ_MEM_ERROR.
void* BZAlloc(void*, int items, int size) {
    if (items < 0 || size < 0) return nullptr;
    return CodecAlloc(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void BZFree(void*, void* address) {
    CodecFree(address);
}

// The most a bzip2 stream can give per input byte. A block takes at least 21 bytes (its 48-bit
// marker, CRC, origin pointer, symbol map, two coding tables, one selector and the end-of-block
// symbol: 173 bits) and holds at most 900,000 bytes before the last run-length stage, which turns
// every 5 of them into at most 255: 45,900,000 bytes per block.
constexpr int64_t kMaxInflateRatio = 45900000 / 21 + 1;

[[noreturn]] void RaiseCompress(int code) {
    throw EBZCompressionError(Format(u"error %d", code));
}
[[noreturn]] void RaiseDecompress(int code) {
    throw EBZDecompressionError(Format(u"error %d", code));
}

// Must be finished before the init call: the library's state keeps the address of its bz_stream,
// so the struct may not be copied or moved afterwards.
bz_stream NewStream(const void* inBuf, int32_t inSize) {
    bz_stream s{};
    s.bzalloc = BZAlloc;
    s.bzfree = BZFree;
    s.next_in = static_cast<char*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<unsigned>(inSize);
    return s;
}

} // namespace

void BZCompressBuf(const void* inBuf, int32_t inSize, int blockSize100k, void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 0) RaiseCompress(BZ_PARAM_ERROR);
    bz_stream s = NewStream(inBuf, inSize);
    const int init = BZ2_bzCompressInit(&s, blockSize100k, 0, 0);
    if (init != BZ_OK) RaiseCompress(init);
    // Declared only after a successful init, so it also releases the library's state when the step
    // raises.
    struct End { bz_stream* s; ~End() { BZ2_bzCompressEnd(s); } } end{&s};
    const auto step = [&](uint8_t* out, int64_t room) {
        s.next_out = reinterpret_cast<char*>(out);
        s.avail_out = static_cast<unsigned>(room);
        const int rc = BZ2_bzCompress(&s, BZ_FINISH);
        // BZ_FINISH_OK is positive and means output is still pending, so only negative codes are
        // errors.
        if (rc < 0) RaiseCompress(rc);
        return TABSCodecStep{room - static_cast<int64_t>(s.avail_out), rc == BZ_STREAM_END, true, s.avail_in == 0};
    };
    // Starting size is input plus a tenth plus 12, rounded up to 256: 1000 bytes give 1112, then
    // 1280.
    if (!RunCompressor((int64_t(inSize) + inSize / 10 + 12 + 255) / 256 * 256, step, outBuf, outSize))
        RaiseCompress(BZ_OUTBUFF_FULL);
}

void BZDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize, void*& outBuf,
                     int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    // The 64-bit product avoids overflow: 100 input bytes allow at most 218,571,500. An expected
    // size of 0 or less skips this limit.
    if (inSize < 1 || (expectedSize > 0 && expectedSize > int64_t(inSize) * kMaxInflateRatio)) RaiseDecompress(-1);
    bz_stream s = NewStream(inBuf, inSize);
    const int init = BZ2_bzDecompressInit(&s, 0, 0);
    if (init != BZ_OK) RaiseDecompress(init);
    struct End { bz_stream* s; ~End() { BZ2_bzDecompressEnd(s); } } end{&s};
    const auto step = [&](uint8_t* out, int64_t room) {
        s.next_out = reinterpret_cast<char*>(out);
        s.avail_out = static_cast<unsigned>(room);
        const unsigned inBefore = s.avail_in;
        const int rc = BZ2_bzDecompress(&s);
        if (rc != BZ_OK && rc != BZ_STREAM_END) RaiseDecompress(rc);
        const int64_t produced = room - static_cast<int64_t>(s.avail_out);
        // On a truncated stream the library returns BZ_OK without reading or writing, which makes
        // the third value false.
        return TABSCodecStep{produced, rc == BZ_STREAM_END, produced > 0 || s.avail_in != inBefore, s.avail_in == 0};
    };
    if (!RunDecompressor(inSize, expectedSize, maxSize, step, outBuf, outSize)) RaiseDecompress(-1);
}

} // namespace brimlow
