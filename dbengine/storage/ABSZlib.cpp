/*
 * Compresses and inflates whole memory buffers by driving a zlib stream piece by piece. The two
 * buffer functions wrap one zlib call in a step lambda, which RunCompressor or RunDecompressor
 * calls with room for output and which reports what was produced, whether the stream ended and
 * whether it moved on. The prefix reader has its own loop and returns what it has got where the
 * others raise. The streams all start in NewStream, so zlib allocates through CodecAlloc and
 * CodecFree.
 */
#include "dbengine/storage/ABSZlib.h"

#include <zlib.h>

#include <algorithm>

#include "dbengine/storage/ABSCodecRun.h"

namespace brimlow {

namespace {

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    // The cast comes before the multiplication, so the product is not cut to the width of uInt.
    return CodecAlloc(static_cast<size_t>(items) * size);
}
void ZFree(voidpf, voidpf address) {
    CodecFree(address);
}

// deflate cannot expand data more than about 1032 times; a larger expected size is not a zlib stream.
constexpr int64_t kMaxInflateRatio = 1040;

// The allocators and the input have to be set before the Init calls, which read them. The stream
// keeps a pointer to the caller's buffer, which must therefore outlive it.
z_stream NewStream(const void* inBuf, int32_t inSize) {
    z_stream s{};
    s.zalloc = ZAlloc;
    s.zfree = ZFree;
    s.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<uInt>(inSize);
    return s;
}

} // namespace

void ZCompressBuf(const void* inBuf, int32_t inSize, int level, void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 0) throw ECompressionError("error");
    z_stream s = NewStream(inBuf, inSize);
    if (deflateInit(&s, level) != Z_OK) throw ECompressionError("error");
    // Declared after a successful init, so the stream is ended on every way out from here, also
    // when a step throws.
    struct End { z_stream* s; ~End() { deflateEnd(s); } } end{&s};
    const auto step = [&](uint8_t* out, int64_t room) {
        s.next_out = out;
        s.avail_out = static_cast<uInt>(room);
        const int rc = deflate(&s, Z_FINISH);
        // Z_OK and Z_BUF_ERROR mean here that the output room ran out, not that the data is bad;
        // the stream can go on with a fresh buffer.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw ECompressionError("error");
        return TABSCodecStep{room - static_cast<int64_t>(s.avail_out), rc == Z_STREAM_END, true, s.avail_in == 0};
    };
    // The first size is the input plus a tenth plus 12, rounded up to a multiple of 256: 1000
    // bytes give 1112, then 1280. The 64-bit sum cannot overflow for large inputs.
    if (!RunCompressor((int64_t(inSize) + inSize / 10 + 12 + 255) / 256 * 256, step, outBuf, outSize))
        throw ECompressionError("error");
}

void ZDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize, void*& outBuf,
                    int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    // For 10 input bytes the largest accepted expectedSize is 10 * 1040 + 1024 = 11424.
    if (inSize < 1 || (expectedSize > 0 && expectedSize > int64_t(inSize) * kMaxInflateRatio + 1024))
        throw EZlibError("error");
    z_stream s = NewStream(inBuf, inSize);
    if (inflateInit(&s) != Z_OK) throw EZlibError("error");
    struct End { z_stream* s; ~End() { inflateEnd(s); } } end{&s};
    const auto step = [&](uint8_t* out, int64_t room) {
        s.next_out = out;
        s.avail_out = static_cast<uInt>(room);
        const uInt inBefore = s.avail_in;
        const int rc = inflate(&s, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EZlibError("error");
        const int64_t produced = room - static_cast<int64_t>(s.avail_out);
        // A call that neither writes nor consumes anything reports no progress, which is how a
        // stream cut short shows itself once its input is used up.
        return TABSCodecStep{produced, rc == Z_STREAM_END, produced > 0 || s.avail_in != inBefore, s.avail_in == 0};
    };
    if (!RunDecompressor(inSize, expectedSize, maxSize, step, outBuf, outSize)) throw EZlibError("error");
}

std::vector<uint8_t> ZDecompressPrefix(const void* inBuf, int32_t inSize, int32_t maxSize) {
    std::vector<uint8_t> out;
    if (inSize < 1 || maxSize < 1) return out;
    z_stream s = NewStream(inBuf, inSize);
    if (inflateInit(&s) != Z_OK) return out;
    struct End { z_stream* s; ~End() { inflateEnd(s); } } end{&s};
    constexpr size_t kStep = 16384;
    while (out.size() < static_cast<size_t>(maxSize)) {
        const size_t at = out.size();
        // With maxSize 40000 the steps are 16384, 16384 and 7232 bytes.
        const size_t room = std::min(kStep, static_cast<size_t>(maxSize) - at);
        out.resize(at + room);
        // Set again on each pass, because resize may have moved the vector's memory.
        s.next_out = out.data() + at;
        s.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&s, Z_SYNC_FLUSH);
        // Trimmed before rc is looked at, so the bytes written ahead of an error are kept and the
        // unused room is not.
        out.resize(at + room - s.avail_out);
        if (rc != Z_OK) break; // the end of the stream, of the input, or an error
    }
    return out;
}

} // namespace brimlow
