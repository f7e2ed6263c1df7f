// The PPM coder through CompressBuffer and DecompressBuffer: round trips at every mode, the header
// word, the output bounds, damaged and foreign input, model memory the memory manager refuses, the
// global lock, and the compression ratio against python3's ppmd module (an independent coder of the
// same family, variants H and I: its streams differ from ours, its ratio at the same order and memory
// should not); and the model filling its memory, through the coder's own interface.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPPM.h"
#include "dbengine/storage/ABSPPMModel.h"
#include "tests/dbengine/storage/StorageTestSupport.h"
#include "testing/TempDir.h"

using namespace brimlow;
using namespace brimlow::testing;

namespace ppm_test {

using Alg = TABSCompressionAlgorithm;

std::string Take(void* buf, int32_t size) {
    ABSMemPtr owner(static_cast<uint8_t*>(buf));
    return std::string(static_cast<const char*>(buf), static_cast<size_t>(size));
}

bool Pack(uint8_t mode, const std::string& in, std::string& out) {
    void* buf = nullptr;
    int32_t size = -1;
    if (!CompressBuffer(Alg::acaPPM, mode, in.data(), static_cast<int32_t>(in.size()), buf, size)) {
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(size, 0);
        return false;
    }
    out = Take(buf, size);
    return true;
}

bool Unpack(const std::string& in, int32_t expected, std::string& out) {
    void* buf = reinterpret_cast<void*>(1);
    int32_t size = expected;
    if (!DecompressBuffer(Alg::acaPPM, in.data(), static_cast<int32_t>(in.size()), buf, size)) {
        EXPECT_EQ(buf, nullptr);
        EXPECT_EQ(size, 0);
        return false;
    }
    out = Take(buf, size);
    return true;
}

uint32_t HeaderWord(const std::string& packed) {
    return uint32_t(uint8_t(packed[0])) | uint32_t(uint8_t(packed[1])) << 8 | uint32_t(uint8_t(packed[2])) << 16 |
           uint32_t(uint8_t(packed[3])) << 24;
}

// Records of a little table: integers, doubles and short names, as binary data really looks.
std::string BinaryRecords(size_t count) {
    std::string s;
    std::mt19937 rng(3);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t id = static_cast<uint32_t>(i * 7 + 1000);
        s.append(reinterpret_cast<const char*>(&id), 4);
        const double price = double(rng() % 10000) / 100.0;
        s.append(reinterpret_cast<const char*>(&price), 8);
        std::string name = "item" + std::to_string(rng() % 50);
        name.resize(12, '\0');
        s += name;
    }
    return s;
}

// Real prose of some size: the headers of the storage engine, in a fixed order.
std::string EngineHeaderText(size_t size) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(SourceDir() + "/dbengine/storage"))
        if (e.path().extension() == ".h") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::string s;
    for (const std::string& f : files) {
        if (s.size() >= size) break;
        s += ReadFile(f);
    }
    s.resize(std::min(s.size(), size));
    return s;
}

TEST(PPMCompressBuffer, RoundTripsAtEveryModeWithTheModesHeaderWord) {
    // Header words written by hand from the mode table: order - 1 in bits 0-3, MB - 1 in bits 4-11, 6.
    const uint32_t words[10] = {0, 0x6011, 0x6022, 0x6063, 0x60F4, 0x6156, 0x6187, 0x6279, 0x663C, 0x663F};
    const struct {
        const char* name;
        std::string data;
    } inputs[] = {
        {"text", SampleText(6000, 1) + EngineHeaderText(10000)},
        {"binary records", BinaryRecords(400)},
        {"one byte", std::string(1, '\xE9')},
        {"one byte repeated", std::string(3000, '\0')},
        {"incompressible", RandomBytes(4000, 2)},
    };
    for (uint8_t mode = 1; mode <= 9; ++mode)
        for (const auto& in : inputs) {
            SCOPED_TRACE(std::string(in.name) + ", mode " + std::to_string(mode));
            const auto n = static_cast<int32_t>(in.data.size());
            std::string packed, back;
            ASSERT_TRUE(Pack(mode, in.data, packed));
            EXPECT_EQ(HeaderWord(packed), words[mode]);
            EXPECT_LE(packed.size(), size_t(n + n / 20 + 50)) << "the output bound";
            ASSERT_TRUE(Unpack(packed, n, back));
            EXPECT_TRUE(back == in.data);
            if (in.data.size() > 4000) {
                EXPECT_LT(packed.size(), in.data.size() / 2 + 600);
            }
        }
    std::string packed;
    ASSERT_TRUE(Pack(9, "abc", packed));
    EXPECT_EQ(packed.substr(0, 4), std::string("\x3F\x66\0\0", 4)) << "stored little-endian";
    ASSERT_TRUE(Pack(1, "abc", packed));
    EXPECT_EQ(packed.substr(0, 4), std::string("\x11\x60\0\0", 4));
}

TEST(PPMCompressBuffer, RefusesEmptyInputAndModesOutsideTheTable) {
    const int64_t before = MemoryManager().TotalMemAllocated();
    std::string out;
    EXPECT_FALSE(Pack(1, "", out)) << "empty";
    EXPECT_FALSE(Pack(0, "abc", out)) << "mode 0";
    EXPECT_FALSE(Pack(10, "abc", out)) << "mode 10";
    EXPECT_EQ(MemoryManager().TotalMemAllocated(), before);
}

// Random bytes cost a few percent more than they hold; the smaller the input, the more the coder's
// start and end weigh. Inputs of sizes up to a few thousand bytes fit the bound at the lowest and the
// highest order.
TEST(PPMCompressBuffer, IncompressibleInputStaysWithinTheBound) {
    const std::string noise = RandomBytes(6000, 9);
    std::vector<std::pair<uint8_t, size_t>> cases;
    for (size_t n = 1; n <= noise.size(); n += 1 + n / 3) cases.push_back({1, n});
    for (size_t n : {1, 40, 700, 1000, 1500, 6000}) cases.push_back({9, n});
    for (const auto& [mode, n] : cases) {
        const std::string in = noise.substr(0, n);
        std::string packed, back;
        ASSERT_TRUE(Pack(mode, in, packed)) << n << " bytes at mode " << int(mode);
        EXPECT_LE(packed.size(), n + n / 20 + 50);
        ASSERT_TRUE(Unpack(packed, static_cast<int32_t>(n), back));
        EXPECT_TRUE(back == in) << n;
    }
}

// The model memory is allocated per call (from the engine memory manager) and given back at its end.
TEST(PPMCompressBuffer, ModelMemoryComesAndGoesWithEachCall) {
    const std::string text = SampleText(3000, 4);
    const int64_t before = MemoryManager().TotalMemAllocated();
    MemoryManager().ResetPeakMemAllocated();
    std::string packed, back;
    ASSERT_TRUE(Pack(4, text, packed));
    EXPECT_GE(MemoryManager().PeakMemAllocated() - before, 16 << 20) << "16 MB at mode 4";
    EXPECT_EQ(MemoryManager().TotalMemAllocated(), before);

    const int64_t limit = MemoryManager().MaxMemorySize();
    MemoryManager().SetMaxMemorySize(before + (1 << 20));
    const bool packedUnderLimit = Pack(1, text, back);
    std::string unpacked;
    const bool unpackedUnderLimit = Unpack(packed, static_cast<int32_t>(text.size()), unpacked);
    MemoryManager().SetMaxMemorySize(limit);
    EXPECT_FALSE(packedUnderLimit) << "2 MB of model memory refused";
    EXPECT_FALSE(unpackedUnderLimit) << "16 MB of model memory refused";
    EXPECT_EQ(MemoryManager().TotalMemAllocated(), before);
}

TEST(PPMDecompressBuffer, OutputHoldsExactlyTheExpectedSize) {
    const std::string text = SampleText(30000, 5);
    std::string packed, back;
    ASSERT_TRUE(Pack(6, text, packed));
    const auto n = static_cast<int32_t>(text.size());
    EXPECT_FALSE(Unpack(packed, n - 1, back)) << "one byte more than expected";
    ASSERT_TRUE(Unpack(packed, n + 100, back)) << "the caller compares sizes";
    EXPECT_TRUE(back == text);
    ASSERT_TRUE(Unpack(packed, 0, back)) << "size not known";
    EXPECT_TRUE(back == text);
}

TEST(PPMDecompressBuffer, ForeignVariantsAndDamagedStreamsFail) {
    const std::string text = SampleText(3000, 6) + RandomBytes(300, 6);
    const auto n = static_cast<int32_t>(text.size());
    std::string packed, back;
    ASSERT_TRUE(Pack(1, text, packed));
    const struct {
        const char* rule;
        std::string header;
    } headers[] = {
        {"variant H", std::string("\x11\x70\0\0", 4)},
        {"variant A", std::string("\x11\x00\0\0", 4)},
        {"high bits set", std::string("\x11\x60\x01\0", 4)},
    };
    ASSERT_TRUE(Unpack(std::string("\x11\x60\0\0", 4) + packed.substr(4), n, back)) << "variant G";
    for (const auto& h : headers) EXPECT_FALSE(Unpack(h.header + packed.substr(4), n, back)) << h.rule;

    for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 16)
        EXPECT_FALSE(Unpack(packed.substr(0, cut), n, back)) << "cut to " << cut;
    EXPECT_FALSE(Unpack(packed + "x", n, back)) << "a byte after the end";

    // The stream carries no checksum of its own (the BLOB block's CRC covers it), but a changed
    // byte almost always shows as a count out of range, a wrong length or a wrong end.
    std::mt19937 rng(7);
    int wrong = 0;
    for (int i = 0; i < 100; ++i) {
        std::string bad = packed;
        bad[4 + rng() % (bad.size() - 4)] ^= static_cast<char>(1 + rng() % 255);
        if (Unpack(bad, n, back) && back != text) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "damaged streams decoded to other bytes";
    for (int i = 0; i < 40; ++i) {
        const std::string garbage = packed.substr(0, 4) + RandomBytes(1 + rng() % 3000, 100 + i);
        EXPECT_FALSE(Unpack(garbage, 1 << 20, back)) << i;
    }
}

// A damaged size costs only the memory the stream really gives: a size that many input bytes cannot
// stand for (no symbol costs less than 8.8e-5 bits, so a byte stands for at most 90,851) fails at
// once, and below that the output grows as it is decoded.
TEST(PPMDecompressBuffer, ClaimedSizeCostsOnlyWhatTheStreamGives) {
    const std::string run(3000, 'a');
    std::string packed, back;
    ASSERT_TRUE(Pack(1, run, packed));
    const auto most = static_cast<int32_t>(packed.size() * 90851);
    const struct {
        int32_t claimed;
        bool ok;
        const char* rule;
    } cases[] = {
        {INT32_MAX, false, "2 GiB from a few dozen bytes"},
        {most + 1, false, "one byte more than the input can stand for"},
        {most, true, "as much as the input can stand for"},
    };
    for (const auto& c : cases) {
        MemoryManager().ResetPeakMemAllocated();
        const int64_t before = MemoryManager().TotalMemAllocated();
        EXPECT_EQ(Unpack(packed, c.claimed, back), c.ok) << c.rule;
        if (c.ok) {
            EXPECT_TRUE(back == run) << c.rule;
        }
        EXPECT_LT(MemoryManager().PeakMemAllocated() - before, 8 << 20) << c.rule;
    }
}

// Every run holds the global PPM lock: one that starts while another thread holds it waits.
TEST(PPMCompressBuffer, RunsUnderTheGlobalLock) {
    const std::string text = SampleText(2000, 8);
    std::atomic<bool> done{false};
    std::string packed;
    std::thread worker;
    {
        const std::lock_guard<std::recursive_mutex> hold(ABSPPMLock());
        worker = std::thread([&] {
            EXPECT_TRUE(Pack(2, text, packed));
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done.load()) << "compressed while the lock was held";
    }
    worker.join();
    EXPECT_TRUE(done.load());
    std::string back;
    ASSERT_TRUE(Unpack(packed, static_cast<int32_t>(text.size()), back));
    EXPECT_TRUE(back == text);
}

// Several threads at once: each run is whole and right.
TEST(PPMCompressBuffer, ThreadsCompressAndDecompressAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const std::string text = SampleText(5000, 20 + t) + RandomBytes(300, 20 + t);
            for (int round = 0; round < 3; ++round) {
                void* buf = nullptr;
                int32_t size = 0;
                if (!CompressBuffer(Alg::acaPPM, uint8_t(1 + (t + round) % 9), text.data(), int32_t(text.size()), buf,
                                    size))
                    return;
                const std::string packed = Take(buf, size);
                int32_t outSize = int32_t(text.size());
                void* out = nullptr;
                if (!DecompressBuffer(Alg::acaPPM, packed.data(), int32_t(packed.size()), out, outSize)) return;
                if (Take(out, outSize) != text) return;
            }
            ++good;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 4);
}

// The ratio on real text against python3's ppmd module at the same maximum order and model memory:
// ours may be at most 5 % larger.
TEST(PPMCompressBuffer, RatioWithinFivePercentOfAnIndependentCoder) {
    TempDir dir;
    const std::string text = EngineHeaderText(150000);
    ASSERT_GT(text.size(), 100000u);
    WriteFile(dir.Path() + "/text", text);
    const std::string script = "import ppmd,io,sys\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "for a in sys.argv[2:]:\n"
                               "    o,m=map(int,a.split(':'))\n"
                               "    b=io.BytesIO(); e=ppmd.Ppmd7Encoder(b,o,m<<20); e.encode(d); e.flush(); e.close()\n"
                               "    print(len(b.getvalue()))\n";
    WriteFile(dir.Path() + "/ratio.py", script);
    const uint8_t modes[] = {1, 3, 5, 9};
    std::string args = "'" + dir.Path() + "/ratio.py' '" + dir.Path() + "/text'";
    for (uint8_t mode : modes) {
        TABSPPMParams p;
        ASSERT_TRUE(ABSPPMParamsForMode(mode, p));
        args += " " + std::to_string(p.MaxOrder) + ":" + std::to_string(p.MemoryMB);
    }
    const auto r = RunPython(args);
    ASSERT_EQ(r.exitCode, 0) << r.output << "(scripts/setup --test installs python3-ppmd)";
    std::istringstream theirs(r.output);
    for (uint8_t mode : modes) {
        size_t reference = 0;
        ASSERT_TRUE(theirs >> reference) << r.output;
        std::string packed;
        ASSERT_TRUE(Pack(mode, text, packed));
        EXPECT_LE(double(packed.size()), double(reference) * 1.05)
            << "mode " << int(mode) << ": ours " << packed.size() << ", python3-ppmd " << reference;
        EXPECT_LT(packed.size(), text.size() / 3) << "mode " << int(mode);
    }
}

// A model of order 16 in 1 MB fills its memory many times over on a few hundred kilobytes: it starts
// over each time (joining free blocks and taking units from the text area on the way there), on the
// coder's side and the decoder's alike, and loses no more than python3-ppmd does with the same limits.
TEST(PPMModel, StartsOverWhenItsMemoryIsFull) {
    const std::string data = EngineHeaderText(120000) + RandomBytes(40000, 10) + EngineHeaderText(200000).substr(120000);
    std::string packed(data.size() + data.size() / 20 + 50, '\0');
    int64_t n;
    {
        ppm::TPPMSubAllocator memory;
        memory.Start(1 << 20);
        n = ppm::PPMEncodeStream(memory, 16, reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()),
                                 reinterpret_cast<uint8_t*>(packed.data()), int64_t(packed.size()));
    }
    ASSERT_GT(n, 0);
    std::string back(data.size(), '\0');
    {
        ppm::TPPMSubAllocator memory;
        memory.Start(1 << 20);
        ppm::TPPMStreamDecoder decoder(memory, 16, reinterpret_cast<const uint8_t*>(packed.data()), n);
        EXPECT_EQ(decoder.Decode(reinterpret_cast<uint8_t*>(back.data()), int64_t(back.size())), int64_t(back.size()));
        uint8_t more = 0;
        EXPECT_EQ(decoder.Decode(&more, 1), 0);
        EXPECT_TRUE(decoder.Ended());
    }
    EXPECT_TRUE(back == data);

    TempDir dir;
    WriteFile(dir.Path() + "/data", data);
    WriteFile(dir.Path() + "/size.py", "import ppmd,io,sys\nd=open(sys.argv[1],'rb').read()\n"
                                       "b=io.BytesIO(); e=ppmd.Ppmd7Encoder(b,16,1<<20); e.encode(d); e.flush(); e.close()\n"
                                       "print(len(b.getvalue()))\n");
    const auto r = RunPython("'" + dir.Path() + "/size.py' '" + dir.Path() + "/data'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_LE(double(n + 4), std::stod(r.output) * 1.05) << "python3-ppmd: " << r.output;
}

} // namespace ppm_test
