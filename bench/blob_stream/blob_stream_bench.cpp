// Writes and reads 64 MiB through the compressed BLOB stream in 4 KiB pieces, without compression,
// with zlib and with bzip2, and prints MB/s beside zlib and bzip2 run on the same data in one buffer.
// The stream should stay within 2x of the plain codec of the same algorithm.
//
// Usage: blob_stream_bench [MiB] [--quick]   (default 64; --quick: 8)
#include <bzlib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "testing/QuickOption.h"

using namespace brimlow;

namespace {

constexpr size_t kPiece = 4096;

// Wall time of one call of f, on the steady clock so that a change of the system time cannot
// distort it.
double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Recipe-like text: words, numbers and line breaks, compressible about as well as real RVF text.
std::vector<uint8_t> SampleData(size_t size) {
    static const char* words[] = {"flour", "sugar", "butter", "salt", "eggs", "milk", "bake", "minutes", "stir",
                                  "oven", "cup", "spoon", "pinch", "dough", "cream", "pepper", "onion", "garlic"};
    // The fixed seed gives the same bytes for the same size on each run, so figures from different
    // runs compare the same work.
    std::mt19937 rng(2024);
    std::vector<uint8_t> out;
    // The last round may overshoot size: the longest word (7), a number such as " 499g" (5) and
    // the separator (1) make 13 bytes, so the 64 spare bytes avoid a reallocation.
    out.reserve(size + 64);
    while (out.size() < size) {
        const char* w = words[rng() % std::size(words)];
        out.insert(out.end(), w, w + std::strlen(w));
        const uint32_t r = rng() % 16;
        if (r == 0) {
            char n[16];
            const int len = std::snprintf(n, sizeof n, " %ug", static_cast<unsigned>(rng() % 500));
            out.insert(out.end(), n, n + len);
        }
        out.push_back(r == 1 ? '\n' : ' ');
    }
    // Cuts the overshoot, possibly in the middle of a word.
    out.resize(size);
    return out;
}

struct Result {
    double writeMBs, readMBs;
};

// Writes data through the BLOB stream and reads it back, timing each direction. Exits the program
// if the bytes differ.
Result RunStream(const std::vector<uint8_t>& data, TABSCompressionAlgorithm alg, uint8_t mode) {
    // Decimal megabytes, although the size is given in MiB: 64 MiB is 67.1 MB, so a pass of 0.5 s
    // prints as 134.2 MB/s.
    const double mb = double(data.size()) / 1e6;
    // The underlying stream is allocated and touched up front, as the plain codecs' buffers are, so the
    // figures show the BLOB stream, not the growth of the memory stream under it.
    TABSMemoryStream compressed(nullptr, static_cast<int64_t>(data.size() + data.size() / 8 + 65536));
    std::memset(compressed.Buffer(), 0, static_cast<size_t>(compressed.AllocatedSize()));
    TABSBLOBDescriptor d;
    d.CompressionAlgorithm = alg;
    d.CompressionMode = mode;
    // The stream lives inside the timed lambda, so its construction and destruction are part of
    // the write time.
    const double w = Seconds([&] {
        TABSCompressedBLOBStream s(compressed, d, true, false);
        for (size_t at = 0; at < data.size(); at += kPiece)
            if (s.Write(data.data() + at, static_cast<int64_t>(std::min(kPiece, data.size() - at))) <= 0) std::abort();
        // Taken after the last write, because the read pass opens the stream with this descriptor
        // and the printout uses its NumBlocks and BlockSize.
        d = s.BLOBDescriptor();
    });
    bool same = true;
    const double r = Seconds([&] {
        TABSCompressedBLOBStream s(compressed, d, false, false);
        uint8_t piece[kPiece];
        for (size_t at = 0; at < data.size(); at += kPiece) {
            const size_t n = std::min(kPiece, data.size() - at);
            // A short read counts as a difference too. The comparison runs inside the timed
            // section, so its cost is part of the read figure.
            if (s.Read(piece, static_cast<int64_t>(n)) != static_cast<int64_t>(n) ||
                std::memcmp(piece, data.data() + at, n) != 0)
                same = false;
        }
    });
    if (!same) {
        std::fprintf(stderr, "read-back differs\n");
        std::exit(1);
    }
    std::printf("  stream %-5s  blocks %5lld of %7d bytes, stored %6.1f%%   write %8.1f MB/s   read %8.1f MB/s\n",
                alg == TABSCompressionAlgorithm::acaNone ? "none" : alg == TABSCompressionAlgorithm::acaZLIB ? "zlib" : "bzip2",
                static_cast<long long>(d.NumBlocks), d.BlockSize, 100.0 * double(compressed.Size()) / double(data.size()),
                mb / w, mb / r);
    return {mb / w, mb / r};
}

Result RunPlainZlib(const std::vector<uint8_t>& data, int level) {
    const double mb = double(data.size()) / 1e6;
    // compressBound is zlib's worst case for this size, so compress2 cannot run out of room even
    // on incompressible data.
    std::vector<uint8_t> packed(compressBound(data.size()));
    // In and out: the capacity before compress2, the packed length after it, which uncompress then
    // needs as its input size.
    uLongf packedSize = packed.size();
    const double w = Seconds([&] {
        if (compress2(packed.data(), &packedSize, data.data(), data.size(), level) != Z_OK) std::abort();
    });
    std::vector<uint8_t> back(data.size());
    uLongf backSize = back.size();
    const double r = Seconds([&] {
        if (uncompress(back.data(), &backSize, packed.data(), packedSize) != Z_OK) std::abort();
    });
    if (back != data) std::abort();
    std::printf("  plain  zlib   one buffer, level %d                          compress %6.1f MB/s   decompress %6.1f MB/s\n",
                level, mb / w, mb / r);
    return {mb / w, mb / r};
}

Result RunPlainBzip2(const std::vector<uint8_t>& data, int blockSize100k) {
    const double mb = double(data.size()) / 1e6;
    // bzip2 asks for room of 1% plus 600 bytes over the input; 64 MiB gives 67,780,552 bytes.
    std::vector<char> packed(data.size() + data.size() / 100 + 600);
    unsigned packedSize = static_cast<unsigned>(packed.size());
    const double w = Seconds([&] {
        // The cast is needed because bzip2 takes a non-const source, which it only reads. The two
        // zeros mean no messages and the default work factor.
        if (BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, (char*)data.data(), static_cast<unsigned>(data.size()),
                                     blockSize100k, 0, 0) != BZ_OK)
            std::abort();
    });
    std::vector<uint8_t> back(data.size());
    unsigned backSize = static_cast<unsigned>(back.size());
    const double r = Seconds([&] {
        if (BZ2_bzBuffToBuffDecompress((char*)back.data(), &backSize, packed.data(), packedSize, 0, 0) != BZ_OK) std::abort();
    });
    if (back != data) std::abort();
    std::printf("  plain  bzip2  one buffer, block size %d00k                  compress %6.1f MB/s   decompress %6.1f MB/s\n",
                blockSize100k, mb / w, mb / r);
    return {mb / w, mb / r};
}

bool Report(const char* name, const Result& stream, const Result& plain) {
    // Dividing the plain speed by the stream speed gives stream time over plain time, as both
    // handle the same data: 100 MB/s against 40 MB/s is 2.5 and misses the limit, against 60 it is
    // 1.67 and passes.
    const double w = plain.writeMBs / stream.writeMBs, r = plain.readMBs / stream.readMBs;
    const bool ok = w <= 2.0 && r <= 2.0;
    std::printf("  %s: plain/stream time ratio  write %.2f  read %.2f  -> %s\n\n", name, w, r,
                ok ? "within 2x" : "SLOWER THAN 2x");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = brimlow::testing::TakeQuickOption(argc, argv);
    // An explicit size wins over --quick: "32 --quick" runs with 32 MiB.
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : quick ? 8 : 64;
    const std::vector<uint8_t> data = SampleData(mib * 1024 * 1024);
    std::printf("compressed BLOB stream over a preallocated memory stream, %zu MiB in %zu-byte pieces\n\n", mib, kPiece);
    // Has no plain codec to compare with, so its result is dropped and does not affect the exit
    // code.
    RunStream(data, TABSCompressionAlgorithm::acaNone, 0);
    std::printf("\n");
    // Kept in a variable so that the stream runs and prints before the plain codec. The 6 must
    // match the level given to RunPlainZlib, as must the 9 for bzip2 below, or the ratio compares
    // different settings.
    const Result zlibStream = RunStream(data, TABSCompressionAlgorithm::acaZLIB, 6);
    bool ok = Report("zlib", zlibStream, RunPlainZlib(data, 6));
    const Result bzip2Stream = RunStream(data, TABSCompressionAlgorithm::acaBZIP, 9);
    // Report stands left of && so that the bzip2 comparison runs and prints even when zlib has
    // already missed its limit.
    ok = Report("bzip2", bzip2Stream, RunPlainBzip2(data, 9)) && ok;
    return ok ? 0 : 1;
}
