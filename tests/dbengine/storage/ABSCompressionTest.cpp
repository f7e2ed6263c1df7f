/*
 * Checks the storage compression layer: the raw CRC32 register, compression and decompression
 * through CompressBuffer and DecompressBuffer, algorithm names, and the PPM header word. The CRC
 * tests hold each method to zlib's own result, in-process or through a Python script. The buffer
 * tests go through the Compress and Decompress helpers, which also check that a refused call
 * leaves a null buffer and a zero size, and which hand successful output to Take for copying and
 * release. Memory limits are measured through the counters of the global memory manager, so those
 * tests read a level before the call and compare it afterwards.
 */
#include "dbengine/storage/ABSCompression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPPM.h"
#include "tests/dbengine/storage/StorageTestSupport.h"
#include "testing/TempDir.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace compression_test {

using Alg = TABSCompressionAlgorithm;

// Takes over an output buffer of CompressBuffer / DecompressBuffer.
std::string Take(void* buf, int32_t size) {
    // The buffer gets its owner before the string is built, so it is released even if the copy
    // throws.
    ABSMemPtr owner(static_cast<uint8_t*>(buf));
    return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(size));
}

bool Compress(Alg a, uint8_t mode, const std::string& in, std::string& out) {
    // Both outputs start with junk values, a non-null pointer and -1, so the checks after a
    // refusal prove that the call itself reset them.
    void* buf = reinterpret_cast<void*>(1);
    int32_t size = -1;
    const bool ok = CompressBuffer(a, mode, in.data(), static_cast<int32_t>(in.size()), buf, size);
    if (!ok) {
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(size, 0);
        return false;
    }
    EXPECT_GT(size, 0);
    out = Take(buf, size);
    return true;
}

// The expected size goes in through the same variable that brings the real size back. Passing 0
// means the size is not known, and the returned string has the length the stream gave, which may
// be less than expected.
bool Decompress(Alg a, const std::string& in, int32_t expected, std::string& out) {
    void* buf = reinterpret_cast<void*>(1);
    int32_t size = expected;
    const bool ok = DecompressBuffer(a, in.data(), static_cast<int32_t>(in.size()), buf, size);
    if (!ok) {
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(size, 0);
        return false;
    }
    out = Take(buf, size);
    return true;
}

TEST(ABSCalcCRC32, RawRegisterWithoutInversion) {
    // The register starts at the given value and is returned as it stands, unlike zlib's crc32,
    // which inverts at both ends.
    EXPECT_EQ(ABSCalcCRC32(0, "abc", 3), 0xCA6598D0u);
    EXPECT_EQ(ABSCalcCRC32(0x1234, "abc", 0), 0x1234u) << "no bytes";
    EXPECT_EQ(ABSCalcCRC32(0x1234, nullptr, 5), 0x1234u) << "no buffer";
    // Cutting 1000 bytes into 400 and 600 and feeding the first result into the second call must
    // equal one pass, which is what lets callers checksum data in pieces.
    const std::string d = RandomBytes(1000, 7);
    EXPECT_EQ(ABSCalcCRC32(ABSCalcCRC32(0, d.data(), 400), d.data() + 400, 600), ABSCalcCRC32(0, d.data(), 1000))
        << "continues from a running value";
}

TEST(ABSCalcCRC32, MatchesPythonZlibOnRandomData) {
    TempDir dir;
    // Python's crc32 inverts its start value and its result. Starting it at FFFFFFFF makes the
    // inner register 0, and the final xor undoes the closing inversion, so the script prints the
    // raw register.
    std::string script = "import zlib,sys\nfor p in sys.argv[1:]:\n"
                         "    print('%08X' % (zlib.crc32(open(p,'rb').read(), 0xFFFFFFFF) ^ 0xFFFFFFFF))\n";
    WriteFile(dir.Path() + "/crc.py", script);
    std::string args = "'" + dir.Path() + "/crc.py'";
    std::string expected;
    const size_t sizes[] = {1, 2, 255, 4096, 100003};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string d = RandomBytes(sizes[i], static_cast<uint32_t>(i + 1));
        const std::string path = dir.Path() + "/d" + std::to_string(i);
        WriteFile(path, d);
        // Paths are quoted for the shell and appended in the order of the expected lines, because
        // the script prints one line per argument and the two texts are compared whole.
        args += " '" + path + "'";
        char hex[16];
        // Eight hex digits, a newline and the terminator take 10 of the 16 bytes, and the format
        // matches the script's print call exactly.
        std::snprintf(hex, sizeof hex, "%08X\n", ABSCalcCRC32(0, d.data(), static_cast<int64_t>(d.size())));
        expected += hex;
    }
    const auto r = RunPython(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, expected);
}

// zlib's crc32, an implementation apart from ours, as a raw register: it inverts on entry and exit.
uint32_t ZlibRegister(uint32_t crc, const uint8_t* p, size_t n) {
    // For a start of 0, zlib receives FFFFFFFF and inverts it back to 0, then inverts the result,
    // which the outer complement undoes.
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, p, n));
}

constexpr TABSCRC32Method kCRC32Methods[] = {TABSCRC32Method::Bytewise, TABSCRC32Method::Folding16,
                                             TABSCRC32Method::Folding64};

// Every method (one the CPU lacks takes the byte loop, which is then checked twice) at every length
// up to several blocks of the widest folding, some large ones, each start alignment within a lane and
// starting values that are not zero.
TEST(ABSCalcCRC32, EveryMethodMatchesZlibAtEveryLengthAndAlignment) {
    // The 64 spare bytes keep the largest length inside the buffer at the highest start offset:
    // 1048576 + 15 is still below 1048576 + 64.
    const std::string data = RandomBytes((size_t(1) << 20) + 64, 11);
    const auto* base = reinterpret_cast<const uint8_t*>(data.data());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
    // The length 40961 + 64 + 16 is 41041, which leaves 1 byte after whole 16-byte lanes and 17
    // after whole 64-byte blocks, so the tail code runs after a long folded part.
    for (size_t n : {size_t(4096), size_t(40960), size_t(40961 + 64 + 16), size_t(1) << 20}) lengths.push_back(n);
    const uint32_t starts[] = {0, 0xFFFFFFFFu, 0x89ABCDEFu};
    for (const size_t n : lengths)
        for (size_t align = 0; align < 16; ++align) {
            // Lengths above 1100 run at offsets 0, 5, 10 and 15, which keeps the test quick while
            // still covering aligned and unaligned starts.
            if (n > 1100 && align % 5 != 0 && align != 15) continue; // the large ones at a few alignments
            const uint8_t* p = base + align;
            for (const uint32_t start : starts) {
                // The reference is computed once for a length, offset and start value, then shared
                // by the methods and the plain entry point below.
                const uint32_t want = ZlibRegister(start, p, n);
                for (const TABSCRC32Method method : kCRC32Methods)
                    ASSERT_EQ(ABSCalcCRC32With(method, start, p, int64_t(n)), want)
                        << "method " << int(method) << ", " << n << " bytes at +" << align;
                ASSERT_EQ(ABSCalcCRC32(start, p, int64_t(n)), want) << n << " bytes at +" << align;
            }
        }
    // A missing CPU feature is reported but does not fail the test, since the results above must
    // be right in either case.
    for (const TABSCRC32Method method : kCRC32Methods)
        if (!ABSCRC32MethodSupported(method)) std::printf("method %d not available on this CPU\n", int(method));
}

TEST(ABSCalcCRC32, RunningValueOverPiecesOfRandomSizes) {
    const std::string data = RandomBytes(300000, 12);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    const uint32_t want = ZlibRegister(0, p, data.size());
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(5);
    for (const TABSCRC32Method method : kCRC32Methods)
        for (int round = 0; round < 10; ++round) {
            // Pieces from empty to many folding blocks, so each piece ends anywhere within a lane.
            const size_t most = round % 2 == 0 ? 300 : 5000;
            uint32_t crc = 0;
            for (size_t at = 0; at < data.size();) {
                // The piece length runs from 0 to most inclusive and is capped by what is left. A
                // length of 0 leaves the position unchanged and checks that an empty piece keeps
                // the running value.
                const size_t n = std::min(data.size() - at, size_t(rng() % (most + 1)));
                crc = ABSCalcCRC32With(method, crc, p + at, int64_t(n));
                at += n;
            }
            ASSERT_EQ(crc, want) << "method " << int(method) << ", round " << round;
        }
}

TEST(CompressBuffer, RefusesNothingToDoWithoutAllocating) {
    // The counter is read before the refused calls, so a buffer left allocated by one of them
    // would show as a difference at the end.
    const int64_t before = MemoryManager().TotalMemAllocated();
    std::string out;
    // Two reasons to refuse are tried in both directions: the algorithm that does no compression,
    // and empty input with a real algorithm.
    EXPECT_FALSE(Compress(Alg::acaNone, 6, "abc", out));
    EXPECT_FALSE(Compress(Alg::acaZLIB, 6, "", out));
    EXPECT_FALSE(Decompress(Alg::acaNone, "abc", 3, out));
    EXPECT_FALSE(Decompress(Alg::acaZLIB, "", 3, out));
    EXPECT_EQ(MemoryManager().TotalMemAllocated(), before);
}

TEST(CompressBuffer, RoundTripsByAlgorithmAndMode) {
    const std::string text = SampleText(300000, 1);
    const std::string noise = RandomBytes(5000, 2);
    // The ok column says whether the compressor must accept the mode. Rows with false are boundary
    // cases just outside the accepted range, or an enum value that names no algorithm.
    const struct { Alg alg; uint8_t mode; bool ok; const char* rule; } rows[] = {
        {Alg::acaZLIB, 0, true, "zlib level 0 stores"},
        {Alg::acaZLIB, 1, true, "zlib fastest"},
        {Alg::acaZLIB, 9, true, "zlib best"},
        {Alg::acaZLIB, 10, false, "no zlib level 10"},
        {Alg::acaBZIP, 1, true, "bzip2 100k blocks"},
        {Alg::acaBZIP, 9, true, "bzip2 900k blocks"},
        {Alg::acaBZIP, 0, false, "bzip2 refuses block size 0"},
        {Alg::acaPPM, 1, true, "PPM order 2"},
        {Alg::acaPPM, 10, false, "no PPM mode 10"},
        {static_cast<Alg>(7), 1, false, "unknown algorithm"},
    };
    for (const auto& r : rows) {
        // The text has repetition to exploit, while the random bytes do not shrink, so the second
        // input exercises output that may be larger than its source.
        for (const std::string* in : {&text, &noise}) {
            std::string packed, back;
            ASSERT_EQ(Compress(r.alg, r.mode, *in, packed), r.ok) << r.rule;
            if (!r.ok) continue;
            // Level 0 copies the data and adds framing, so the result must be longer than the
            // input. The one accepted row with mode 0 is the zlib one.
            if (r.mode == 0) {
                EXPECT_GT(packed.size(), in->size()) << r.rule;
            } else if (in == &text) {
                EXPECT_LT(packed.size(), in->size() / 3) << r.rule;
            }
            // Four size claims are tried on one stream. For the 5000 noise bytes, 5000 and 0 give
            // the data back, 5100 succeeds and reports 5000, and 4999 fails because the stream
            // gives more than was allowed.
            ASSERT_TRUE(Decompress(r.alg, packed, static_cast<int32_t>(in->size()), back)) << r.rule;
            EXPECT_TRUE(back == *in) << r.rule;
            ASSERT_TRUE(Decompress(r.alg, packed, 0, back)) << r.rule << ": size not known";
            EXPECT_TRUE(back == *in) << r.rule;
            ASSERT_TRUE(Decompress(r.alg, packed, static_cast<int32_t>(in->size()) + 100, back)) << r.rule;
            EXPECT_EQ(back.size(), in->size()) << r.rule << ": the caller compares sizes";
            EXPECT_FALSE(Decompress(r.alg, packed, static_cast<int32_t>(in->size()) - 1, back))
                << r.rule << ": more output than expected";
        }
    }
}

// Compatibility is checked both ways: Python reads our streams, and we read Python's. The levels
// differ between the two sides (6 and 9 for zlib, 9 and 1 for bzip2), so a decoder cannot depend
// on our own settings.
TEST(CompressBuffer, StreamsAreThoseOfPythonZlibAndBz2) {
    TempDir dir;
    const std::string d = SampleText(200000, 3);
    std::string z, b;
    ASSERT_TRUE(Compress(Alg::acaZLIB, 6, d, z));
    ASSERT_TRUE(Compress(Alg::acaBZIP, 9, d, b));
    WriteFile(dir.Path() + "/raw", d);
    WriteFile(dir.Path() + "/our.z", z);
    WriteFile(dir.Path() + "/our.bz2", b);
    const std::string script = "import zlib,bz2,sys\nd=sys.argv[1]\nraw=open(d+'/raw','rb').read()\n"
                               "assert zlib.decompress(open(d+'/our.z','rb').read())==raw\n"
                               "assert bz2.decompress(open(d+'/our.bz2','rb').read())==raw\n"
                               "open(d+'/py.z','wb').write(zlib.compress(raw,9))\n"
                               "open(d+'/py.bz2','wb').write(bz2.compress(raw,1))\nprint('ok')\n";
    WriteFile(dir.Path() + "/check.py", script);
    const auto r = RunPython("'" + dir.Path() + "/check.py' '" + dir.Path() + "'");
    // A failed assert in the script gives a non-zero exit code. The test must stop here in that
    // case, because the files read below are written after those asserts.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string back;
    ASSERT_TRUE(Decompress(Alg::acaZLIB, ReadFile(dir.Path() + "/py.z"), static_cast<int32_t>(d.size()), back));
    EXPECT_TRUE(back == d);
    ASSERT_TRUE(Decompress(Alg::acaBZIP, ReadFile(dir.Path() + "/py.bz2"), static_cast<int32_t>(d.size()), back));
    EXPECT_TRUE(back == d);
}

TEST(DecompressBuffer, TruncatedOrCorruptInputFails) {
    const std::string d = SampleText(20000, 4);
    for (Alg alg : {Alg::acaZLIB, Alg::acaBZIP}) {
        std::string packed, back;
        ASSERT_TRUE(Compress(alg, alg == Alg::acaZLIB ? 6 : 1, d, packed));
        // The step grows with the position: cuts 1 to 8 are taken one by one, 8 is followed by 10
        // and 80 by 91. This tries the headers closely and the body in larger strides, and stays
        // short of the full stream.
        for (size_t cut = 1; cut < packed.size(); cut += 1 + cut / 8) {
            EXPECT_FALSE(Decompress(alg, packed.substr(0, cut), static_cast<int32_t>(d.size()), back)) << cut;
            EXPECT_FALSE(Decompress(alg, packed.substr(0, cut), 0, back)) << cut;
        }
        std::mt19937 rng(5);
        for (int i = 0; i < 200; ++i) {
            std::string bad = packed;
            // The xor value lies between 1 and 255, so the chosen byte really changes.
            bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
            // A changed byte is allowed to decode, but only to the original data. What must not
            // happen is success with wrong contents.
            if (Decompress(alg, bad, static_cast<int32_t>(d.size()), back)) {
                EXPECT_TRUE(back == d);
            }
        }
        EXPECT_FALSE(Decompress(alg, RandomBytes(3000, 6), 10000, back));
    }
    std::string tiny, back;
    ASSERT_TRUE(Compress(Alg::acaZLIB, 6, std::string(64, 'x'), tiny));
    // Deflate expands by at most about 1032 to 1, so a stream for 64 equal bytes cannot reach 1
    // GiB and the claim alone is enough to refuse it.
    EXPECT_FALSE(Decompress(Alg::acaZLIB, tiny, 1 << 30, back)) << "an expected size no zlib stream of this length reaches";
}

// A damaged header may claim any decompressed size: the output grows only as the stream proves it,
// and a claim beyond what the input can give fails before anything is allocated.
TEST(DecompressBuffer, ClaimedSizesCostOnlyWhatTheStreamGives) {
    const std::string text = SampleText(15000, 9);
    struct Case { Alg alg; std::string packed; int32_t claimed; bool ok; const char* rule; };
    std::vector<Case> cases;
    for (Alg alg : {Alg::acaZLIB, Alg::acaBZIP}) {
        std::string small, large;
        // 5000 equal bytes shrink to a very short stream, while the sample text keeps a longer one
        // that can be cut further down.
        ASSERT_TRUE(Compress(alg, alg == Alg::acaZLIB ? 6 : 9, std::string(5000, 'x'), small));
        ASSERT_TRUE(Compress(alg, alg == Alg::acaZLIB ? 6 : 9, text, large));
        cases.push_back({alg, small, INT32_MAX, false, "a short stream claiming 2 GiB"});
        // deflate cannot give 64 MiB from a few dozen bytes; bzip2 could, so it decodes and answers 5000.
        cases.push_back({alg, small, kMaxUnsizedDecompression, alg == Alg::acaBZIP, "a short stream claiming 64 MiB"});
        // Dropping the last 20 bytes removes the end of the stream together with its closing
        // checksum, so decoding cannot finish.
        cases.push_back({alg, large.substr(0, large.size() - 20), kMaxUnsizedDecompression, false,
                         "a cut stream claiming 64 MiB"});
        cases.push_back({alg, large, static_cast<int32_t>(text.size()), true, "the size the stream gives"});
    }
    for (const Case& c : cases) {
        // The bzip2 decoder's own tables take about 3.7 MB; nothing near the claimed size is allowed.
        MemoryManager().ResetPeakMemAllocated();
        // The peak was just reset to the current level, so the peak minus this value is the most
        // that one decompression held at a time.
        const int64_t before = MemoryManager().TotalMemAllocated();
        std::string back;
        EXPECT_EQ(Decompress(c.alg, c.packed, c.claimed, back), c.ok) << int(c.alg) << ": " << c.rule;
        // The limit of 8 MiB leaves room for the decoder tables and the small outputs, yet is far
        // below the 64 MiB and 2 GiB claims.
        EXPECT_LT(MemoryManager().PeakMemAllocated() - before, 8 << 20) << int(c.alg) << ": " << c.rule;
    }
    // bzip2 turns a few dozen bytes into tens of megabytes (5 equal bytes and a run length give 255):
    // such a stream still decompresses to the size it claims.
    const std::string run(10000000, 'a');
    std::string packed, back;
    ASSERT_TRUE(Compress(Alg::acaBZIP, 9, run, packed));
    // Under 100 bytes for 10,000,000 means a ratio above 100,000 to 1, so a size check built on
    // deflate's ratio would wrongly refuse this stream.
    ASSERT_LT(packed.size(), 100u);
    ASSERT_TRUE(Decompress(Alg::acaBZIP, packed, static_cast<int32_t>(run.size()), back));
    EXPECT_TRUE(back == run);
}

TEST(ABSCompressionAlgorithm, NamesAndPPMHeaderWord) {
    // Lookup ignores case, and a name that is not known, such as BZIP2 or the empty one, gives
    // acaNone instead of an error.
    const struct { const char16_t* name; Alg alg; } names[] = {
        {u"none", Alg::acaNone}, {u"ZLIB", Alg::acaZLIB}, {u"bZiP", Alg::acaBZIP}, {u"ppm", Alg::acaPPM},
        {u"BZIP2", Alg::acaNone}, {u"", Alg::acaNone}};
    for (const auto& n : names) EXPECT_EQ(ABSStrToCompressionAlgorithm(n.name), n.alg);
    EXPECT_EQ(String(ABSCompressionAlgorithmName(Alg::acaBZIP)), u"BZIP");

    TABSPPMParams p;
    ASSERT_TRUE(ABSPPMParamsForMode(9, p));
    // The low four bits hold the order minus 1, the next eight the megabytes minus 1, and the top
    // four the variant counted from A. For 663F that is F for 16, 63 hex (99) for 100 MB, and 6
    // for G.
    EXPECT_EQ(ABSPPMHeaderWord(p), 0x663Fu) << "order 16, 100 MB, variant G";
    ASSERT_TRUE(ABSPPMParamsForMode(1, p));
    EXPECT_EQ(ABSPPMHeaderWord(p), 0x6011u) << "order 2, 2 MB";
    // Modes 1 and 9 are accepted above, and their neighbours 0 and 10 are refused.
    EXPECT_FALSE(ABSPPMParamsForMode(0, p));
    EXPECT_FALSE(ABSPPMParamsForMode(10, p));
    // Parsing is the reverse: the low digit F gives order 16, and 18 hex is 24, which gives 25 MB.
    ASSERT_TRUE(ABSPPMParseHeaderWord(0x618Fu, p));
    EXPECT_EQ(p.MaxOrder, 16);
    EXPECT_EQ(p.MemoryMB, 25);
    EXPECT_FALSE(ABSPPMParseHeaderWord(0x763Fu, p)) << "variant H";

    std::string back;
    // The length 6 is passed explicitly because the text contains zero bytes that would end it
    // early. Read low byte first, it opens with the valid word 663F, so the failure has to come
    // from what follows the header.
    EXPECT_FALSE(Decompress(Alg::acaPPM, std::string("\x3F\x66\0\0\x01\x02", 6), 10, back));
}

} // namespace compression_test
