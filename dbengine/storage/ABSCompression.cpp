#include "dbengine/storage/ABSCompression.h"

#include <zlib.h>

#include "dbengine/storage/ABSBZip2.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSZlib.h"

namespace brimlow {

namespace {

const char16_t* const kAlgorithmNames[] = {u"NONE", u"ZLIB", u"BZIP", u"PPM"};

void Clear(void*& outBuf, int32_t& outSize) {
    MemoryManager().FreeAndNillMem(outBuf);
    outSize = 0;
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
    if (algorithm == TABSCompressionAlgorithm::acaNone || inSize < 1 || inBuf == nullptr) return false;
    try {
        switch (algorithm) {
        case TABSCompressionAlgorithm::acaZLIB: ZCompressBuf(inBuf, inSize, mode, outBuf, outSize); break;
        case TABSCompressionAlgorithm::acaBZIP: BZCompressBuf(inBuf, inSize, mode, outBuf, outSize); break;
        default: break; // acaPPM: no coder (ABSPPM.h); unknown values: nothing to do
        }
    } catch (const std::exception&) {
        Clear(outBuf, outSize);
        return false;
    }
    if (outSize > 0) return true;
    Clear(outBuf, outSize);
    return false;
}

bool DecompressBuffer(TABSCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize, void*& outBuf,
                      int32_t& outSize) {
    const int32_t expected = outSize;
    outBuf = nullptr;
    outSize = 0;
    if (algorithm == TABSCompressionAlgorithm::acaNone || inSize < 1 || inBuf == nullptr) return false;
    try {
        switch (algorithm) {
        case TABSCompressionAlgorithm::acaZLIB:
            ZDecompressBuf(inBuf, inSize, expected, kMaxUnsizedDecompression, outBuf, outSize);
            break;
        case TABSCompressionAlgorithm::acaBZIP:
            BZDecompressBuf(inBuf, inSize, expected, kMaxUnsizedDecompression, outBuf, outSize);
            break;
        default: break; // acaPPM: no coder (ABSPPM.h)
        }
    } catch (const std::exception&) {
        Clear(outBuf, outSize);
        return false;
    }
    if (outSize > 0) return true;
    Clear(outBuf, outSize);
    return false;
}

uint32_t ABSCalcCRC32(uint32_t crc, const void* buffer, int64_t size) {
    if (buffer == nullptr || size < 1) return crc;
    // zlib's crc32 inverts on entry and on exit; inverting around it gives the plain register value.
    return ~static_cast<uint32_t>(
        crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), static_cast<size_t>(size)));
}

} // namespace brimlow
