#include "dbengine/storage/ABSCompression.h"

#include <zlib.h>

#include "dbengine/storage/ABSBZip2.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSZlib.h"

namespace brimlow {

namespace {

const char16_t* const kAlgorithmNames[] = {u"NONE", u"ZLIB", u"BZIP", u"PPM"};

// Runs one codec call; any failure, raised or reported as an empty result, ends as false with no
// buffer. A call that does nothing for the algorithm (none, PPM, unknown values) is a failure too.
template <typename Run>
bool Guarded(void*& outBuf, int32_t& outSize, Run run) {
    try {
        run();
    } catch (const std::exception&) {
        // Reported below as a failure.
    }
    if (outBuf != nullptr && outSize > 0) return true;
    MemoryManager().FreeAndNillMem(outBuf);
    outSize = 0;
    return false;
}

} // namespace

const char16_t* ABSCompressionAlgorithmName(TABSCompressionAlgorithm algorithm) {
    const auto i = static_cast<uint8_t>(algorithm);
    return i < 4 ? kAlgorithmNames[i] : u"";
}

TABSCompressionAlgorithm ABSStrToCompressionAlgorithm(StringView name) {
    const String upper = AsciiUpperCase(name);
    for (uint8_t i = 0; i < 4; ++i)
        if (upper == kAlgorithmNames[i]) return static_cast<TABSCompressionAlgorithm>(i);
    return TABSCompressionAlgorithm::acaNone;
}

bool CompressBuffer(TABSCompressionAlgorithm algorithm, uint8_t mode, const void* inBuf, int32_t inSize,
                    void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 1 || inBuf == nullptr) return false;
    return Guarded(outBuf, outSize, [&] {
        if (algorithm == TABSCompressionAlgorithm::acaZLIB) ZCompressBuf(inBuf, inSize, mode, outBuf, outSize);
        if (algorithm == TABSCompressionAlgorithm::acaBZIP) BZCompressBuf(inBuf, inSize, mode, outBuf, outSize);
        // acaPPM: no coder (ABSPPM.h)
    });
}

bool DecompressBuffer(TABSCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize, void*& outBuf,
                      int32_t& outSize) {
    const int32_t expected = outSize;
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 1 || inBuf == nullptr) return false;
    return Guarded(outBuf, outSize, [&] {
        if (algorithm == TABSCompressionAlgorithm::acaZLIB)
            ZDecompressBuf(inBuf, inSize, expected, kMaxUnsizedDecompression, outBuf, outSize);
        if (algorithm == TABSCompressionAlgorithm::acaBZIP)
            BZDecompressBuf(inBuf, inSize, expected, kMaxUnsizedDecompression, outBuf, outSize);
        // acaPPM: no coder (ABSPPM.h)
    });
}

uint32_t ABSCalcCRC32(uint32_t crc, const void* buffer, int64_t size) {
    if (buffer == nullptr || size < 1) return crc;
    // zlib's crc32 inverts on entry and on exit; inverting around it gives the plain register value.
    return ~static_cast<uint32_t>(
        crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), static_cast<size_t>(size)));
}

} // namespace brimlow
