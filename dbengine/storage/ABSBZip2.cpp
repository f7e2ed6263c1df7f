#include "dbengine/storage/ABSBZip2.h"

#include <algorithm>
#include <climits>

#include <bzlib.h>

#include "dbengine/storage/ABSCodecMemory.h"
#include "platform/core/Format.h"

namespace brimlow {

namespace {

void* BZAlloc(void*, int items, int size) {
    if (items < 0 || size < 0) return nullptr;
    return CodecAlloc(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void BZFree(void*, void* address) {
    CodecFree(address);
}

[[noreturn]] void RaiseCompress(int code) {
    throw EBZCompressionError(Format(u"error %d", code));
}
[[noreturn]] void RaiseDecompress(int code) {
    throw EBZDecompressionError(Format(u"error %d", code));
}

int64_t TotalOut(const bz_stream& s) {
    return (int64_t(s.total_out_hi32) << 32) | s.total_out_lo32;
}

} // namespace

void BZCompressBuf(const void* inBuf, int32_t inSize, int blockSize100k, void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 0) RaiseCompress(BZ_PARAM_ERROR);
    bz_stream s{};
    s.bzalloc = BZAlloc;
    s.bzfree = BZFree;
    const int init = BZ2_bzCompressInit(&s, blockSize100k, 0, 0);
    if (init != BZ_OK) RaiseCompress(init);
    struct End { bz_stream* s; ~End() { BZ2_bzCompressEnd(s); } } end{&s};

    const int64_t capacity = (int64_t(inSize) + inSize / 10 + 12 + 255) / 256 * 256;
    TABSCodecOutput out(capacity);
    s.next_in = static_cast<char*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<unsigned>(inSize);
    s.next_out = reinterpret_cast<char*>(out.Data());
    s.avail_out = static_cast<unsigned>(out.Capacity());
    for (;;) {
        const int rc = BZ2_bzCompress(&s, BZ_FINISH);
        if (rc == BZ_STREAM_END) break;
        if (rc < 0) RaiseCompress(rc);
        if (s.avail_out != 0) RaiseCompress(rc); // no progress with room left
        const int64_t grown = out.Capacity() + std::max<int64_t>(256, out.Capacity() / 4);
        if (grown > INT32_MAX) RaiseCompress(BZ_OUTBUFF_FULL);
        out.Grow(grown);
        s.next_out = reinterpret_cast<char*>(out.Data()) + TotalOut(s);
        s.avail_out = static_cast<unsigned>(out.Capacity() - TotalOut(s));
    }
    outSize = static_cast<int32_t>(TotalOut(s));
    outBuf = out.Release(outSize);
}

void BZDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize, void*& outBuf,
                     int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 1) RaiseDecompress(-1);
    const int64_t limit = expectedSize > 0 ? expectedSize : maxSize;
    const int64_t first =
        expectedSize > 0 ? expectedSize : std::min<int64_t>(limit, std::max<int64_t>(256, (inSize + 255) / 256 * 256));

    bz_stream s{};
    s.bzalloc = BZAlloc;
    s.bzfree = BZFree;
    const int init = BZ2_bzDecompressInit(&s, 0, 0);
    if (init != BZ_OK) RaiseDecompress(init);
    struct End { bz_stream* s; ~End() { BZ2_bzDecompressEnd(s); } } end{&s};

    TABSCodecOutput out(first);
    s.next_in = static_cast<char*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<unsigned>(inSize);
    s.next_out = reinterpret_cast<char*>(out.Data());
    s.avail_out = static_cast<unsigned>(out.Capacity());
    char probe = 0;
    bool probing = false; // the output is full at its limit: any further byte is one too many
    for (;;) {
        const unsigned inBefore = s.avail_in;
        const int64_t outBefore = TotalOut(s);
        const int rc = BZ2_bzDecompress(&s);
        if (rc == BZ_STREAM_END) {
            if (probing && s.avail_out == 0) RaiseDecompress(-1);
            break;
        }
        if (rc != BZ_OK) RaiseDecompress(rc);
        if (probing) RaiseDecompress(-1);
        if (s.avail_out == 0) {
            if (out.Capacity() >= limit) {
                probing = true;
                s.next_out = &probe;
                s.avail_out = 1;
                continue;
            }
            out.Grow(std::min<int64_t>(limit, out.Capacity() * 2));
            s.next_out = reinterpret_cast<char*>(out.Data()) + TotalOut(s);
            s.avail_out = static_cast<unsigned>(out.Capacity() - TotalOut(s));
            continue;
        }
        // Room for output is left: the input was used up before the end of the stream, or nothing moved.
        if (s.avail_in == 0 || (s.avail_in == inBefore && TotalOut(s) == outBefore)) RaiseDecompress(-1);
    }
    outSize = static_cast<int32_t>(TotalOut(s));
    outBuf = out.Release(outSize);
}

} // namespace brimlow
