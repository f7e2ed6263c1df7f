#include "dbengine/storage/ABSZlib.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

#include "dbengine/storage/ABSCodecMemory.h"

namespace brimlow {

namespace {

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    return CodecAlloc(static_cast<size_t>(items) * size);
}
void ZFree(voidpf, voidpf address) {
    CodecFree(address);
}

// deflate cannot expand data more than about 1032 times; a larger expected size is not a zlib stream.
constexpr int64_t kMaxInflateRatio = 1040;

[[noreturn]] void RaiseZlib() {
    throw EZlibError("error");
}

} // namespace

void ZCompressBuf(const void* inBuf, int32_t inSize, int level, void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    z_stream s{};
    s.zalloc = ZAlloc;
    s.zfree = ZFree;
    if (inSize < 0 || deflateInit(&s, level) != Z_OK) throw ECompressionError("error");
    struct End { z_stream* s; ~End() { deflateEnd(s); } } end{&s};

    const int64_t capacity = (int64_t(inSize) + inSize / 10 + 12 + 255) / 256 * 256;
    TABSCodecOutput out(capacity);
    s.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<uInt>(inSize);
    s.next_out = out.Data();
    s.avail_out = static_cast<uInt>(out.Capacity());
    for (;;) {
        const int rc = deflate(&s, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw ECompressionError("error");
        if (s.avail_out != 0) throw ECompressionError("error"); // no progress with room left
        const int64_t grown = out.Capacity() + std::max<int64_t>(256, out.Capacity() / 4);
        if (grown > INT32_MAX) throw ECompressionError("error");
        out.Grow(grown);
        s.next_out = out.Data() + s.total_out;
        s.avail_out = static_cast<uInt>(out.Capacity() - static_cast<int64_t>(s.total_out));
    }
    outSize = static_cast<int32_t>(s.total_out);
    outBuf = out.Release(outSize);
}

void ZDecompressBuf(const void* inBuf, int32_t inSize, int32_t expectedSize, int32_t maxSize, void*& outBuf,
                    int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 1) RaiseZlib();
    if (expectedSize > 0 && expectedSize > int64_t(inSize) * kMaxInflateRatio + 1024) RaiseZlib();
    const int64_t limit = expectedSize > 0 ? expectedSize : maxSize;
    const int64_t first =
        expectedSize > 0 ? expectedSize : std::min<int64_t>(limit, std::max<int64_t>(256, (inSize + 255) / 256 * 256));

    z_stream s{};
    s.zalloc = ZAlloc;
    s.zfree = ZFree;
    if (inflateInit(&s) != Z_OK) RaiseZlib();
    struct End { z_stream* s; ~End() { inflateEnd(s); } } end{&s};

    TABSCodecOutput out(first);
    s.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<uInt>(inSize);
    s.next_out = out.Data();
    s.avail_out = static_cast<uInt>(out.Capacity());
    uint8_t probe = 0;
    bool probing = false; // the output is full at its limit: any further byte is one too many
    for (;;) {
        const uLong inBefore = s.avail_in;
        const uLong outBefore = s.total_out;
        const int rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            if (probing && s.avail_out == 0) RaiseZlib();
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) RaiseZlib();
        if (probing) RaiseZlib();
        if (s.avail_out == 0) {
            if (out.Capacity() >= limit) {
                probing = true;
                s.next_out = &probe;
                s.avail_out = 1;
                continue;
            }
            out.Grow(std::min<int64_t>(limit, out.Capacity() * 2));
            s.next_out = out.Data() + s.total_out;
            s.avail_out = static_cast<uInt>(out.Capacity() - static_cast<int64_t>(s.total_out));
            continue;
        }
        // Room for output is left: the input was used up before the end of the stream, or nothing moved.
        if (s.avail_in == 0 || (s.avail_in == inBefore && s.total_out == outBefore)) RaiseZlib();
    }
    outSize = static_cast<int32_t>(s.total_out);
    outBuf = out.Release(outSize);
}

} // namespace brimlow
