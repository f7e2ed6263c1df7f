// Compresses and decompresses one text with the PPM coder at modes 1, 5 and 9 (one call each way, as
// one BLOB block is) and prints MB/s and the stored size beside python3's ppmd module (a C coder of the
// same family, variant H) at the same maximum order and model memory, timed inside python around its
// encoder and decoder only; zlib level 6 and bzip2 900k on the same text are printed for scale. Each
// figure is the best of several runs, the two coders taking turns.
//
// Usage: ppm_codec_bench [FILE] [--quick]   (default: 1 MiB of recipe-like text; --quick: 256 KiB)
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPPM.h"
#include "testing/QuickOption.h"

using namespace brimlow;

namespace {

// Times one call of f on the monotonic clock, so a change of the system time cannot distort it;
// results leave f through reference captures.
double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Recipe-like text: words of a small vocabulary, quantities and line breaks.
std::string SampleText(size_t size) {
    // The last two entries are bytes above 0x7F, so the text is not pure ASCII.
    static const char* words[] = {"flour", "sugar", "butter", "salt", "eggs", "milk", "bake", "minutes", "stir",
                                  "oven", "cup", "spoon", "pinch", "dough", "cream", "pepper", "onion", "garlic",
                                  "\xD0\xBC\xD1\x83\xD0\xBA\xD0\xB0", "\xD1\x81\xD0\xBE\xD0\xBB\xD1\x8C"};
    // The seed is fixed and the standard defines this generator's output exactly, so each run of a
    // given size measures the same text.
    std::mt19937 rng(2024);
    std::string out;
    while (out.size() < size) {
        out += words[rng() % std::size(words)];
        // One draw decides both extras: 0 adds a quantity, as in "flour 250g ", 1 ends the line
        // instead of adding a space, and 2 to 15 add just the space.
        const uint32_t r = rng() % 16;
        if (r == 0) out += " " + std::to_string(rng() % 500) + "g";
        out += r == 1 ? '\n' : ' ';
    }
    // The last word can overshoot the requested size, so the text is cut to it, possibly inside a
    // word or a multi-byte character; the coders work on bytes and don't mind.
    out.resize(size);
    return out;
}

// Speeds count uncompressed megabytes (10^6 bytes) in both directions. They start at zero so that
// the first run always wins in Best.
struct Figures {
    double packMBs = 0, unpackMBs = 0;
    size_t size = 0;
};

// Does one full round trip and aborts if a call fails or the text comes back different, so no
// speed is reported for a broken result. Sizes are passed as int32_t, which limits the data to
// less than 2 GiB.
Figures Ours(const std::string& data, uint8_t mode) {
    const double mb = double(data.size()) / 1e6;
    void* packed = nullptr;
    int32_t packedSize = 0;
    const double w = Seconds([&] {
        if (!CompressBuffer(TABSCompressionAlgorithm::acaPPM, mode, data.data(), int32_t(data.size()), packed, packedSize))
            std::abort();
    });
    void* back = nullptr;
    int32_t backSize = int32_t(data.size());
    const double r = Seconds([&] {
        if (!DecompressBuffer(TABSCompressionAlgorithm::acaPPM, packed, packedSize, back, backSize)) std::abort();
    });
    // Checked outside the timed calls, and size first, so that memcmp compares buffers of equal
    // length.
    if (backSize != int32_t(data.size()) || std::memcmp(back, data.data(), data.size()) != 0) std::abort();
    MemoryManager().FreeMem(packed);
    MemoryManager().FreeMem(back);
    return {mb / w, mb / r, size_t(packedSize)};
}

// python3-ppmd at the same order and memory: its own timing of encoder and decoder, and the size.
bool Theirs(const std::string& file, double mb, int order, int memoryMB, Figures& f) {
    // The script reads the file before starting its clock, and the shift turns megabytes into
    // bytes (16 becomes 16777216). Errors go to /dev/null, so a missing module or a failed assert
    // shows up only as absent output.
    const std::string cmd =
        "/usr/bin/python3 -c \"import ppmd,io,sys,time\n"
        "d=open(sys.argv[1],'rb').read(); o=int(sys.argv[2]); m=int(sys.argv[3])<<20\n"
        "t=time.perf_counter(); b=io.BytesIO(); e=ppmd.Ppmd7Encoder(b,o,m); e.encode(d); e.flush(); e.close()\n"
        "w=time.perf_counter()-t; c=b.getvalue()\n"
        "t=time.perf_counter(); x=ppmd.Ppmd7Decoder(io.BytesIO(c),o,m); y=x.decode(len(d)); r=time.perf_counter()-t\n"
        "assert y==d\n"
        "print(len(c), w, r)\" '" + file + "' " + std::to_string(order) + " " + std::to_string(memoryMB) + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    double size = 0, w = 0, r = 0;
    // Fewer than three numbers means the script failed. The pipe is closed before the result is
    // judged, so both outcomes release it.
    const bool ok = std::fscanf(p, "%lf %lf %lf", &size, &w, &r) == 3;
    pclose(p);
    if (!ok || w <= 0 || r <= 0) return false;
    f = {mb / w, mb / r, size_t(size)};
    return true;
}

// The two speeds are maximized separately and may come from different runs; the size is that of
// the latest run.
void Best(Figures& best, const Figures& f) {
    best.packMBs = std::max(best.packMBs, f.packMBs);
    best.unpackMBs = std::max(best.unpackMBs, f.unpackMBs);
    best.size = f.size;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the argc test: a --quick still in argv[1] would be taken for a file name.
    const bool quick = brimlow::testing::TakeQuickOption(argc, argv);
    std::string data;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        data = SampleText(quick ? 256 * 1024 : 1024 * 1024);
    }
    // A file that cannot be opened also ends here, as it leaves data empty; the percentages below
    // divide by this size.
    if (data.empty()) return 2;
    const std::string file = "/tmp/ppm_codec_bench." + std::to_string(::getpid());
    // The temporary stream is closed at the end of this statement, so the whole text is written
    // before python opens the file.
    std::ofstream(file, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    const double mb = double(data.size()) / 1e6;
    const int runs = quick ? 2 : 3;
    std::printf("PPM coder, %zu bytes of %s, best of %d runs each (peer: python3-ppmd, variant H, its C core timed "
                "inside python)\n\n", data.size(), argc > 1 ? argv[1] : "recipe-like text", runs);
    for (uint8_t mode : {1, 5, 9}) {
        TABSPPMParams p;
        if (!ABSPPMParamsForMode(mode, p)) return 2;
        Figures ours, theirs;
        bool peer = true;
        for (int i = 0; i < runs; ++i) {
            // Even rounds run python first and odd rounds ours, so neither coder always has the
            // same place.
            if (i % 2 == 1) Best(ours, Ours(data, mode));
            Figures t;
            // After one failure python is not started again for this mode, and its line is
            // replaced by the notice; the next mode tries afresh.
            if (peer && Theirs(file, mb, p.MaxOrder, p.MemoryMB, t)) Best(theirs, t);
            else peer = false;
            if (i % 2 == 0) Best(ours, Ours(data, mode));
        }
        std::printf("  mode %d (order %2d, %3d MB)  ours   %8zu bytes (%5.1f%%)  compress %6.2f MB/s  decompress %6.2f MB/s\n",
                    mode, p.MaxOrder, p.MemoryMB, ours.size, 100.0 * double(ours.size) / double(data.size()), ours.packMBs,
                    ours.unpackMBs);
        // Time ratios are inverted speeds: python at 20 MB/s against ours at 10 gives 2.00,
        // meaning ours takes twice as long.
        if (peer)
            std::printf("                              python %8zu bytes (%5.1f%%)  compress %6.2f MB/s  decompress %6.2f MB/s"
                        "   size ratio %.3f  time ratio %.2f / %.2f\n",
                        theirs.size, 100.0 * double(theirs.size) / double(data.size()), theirs.packMBs, theirs.unpackMBs,
                        double(ours.size) / double(theirs.size), theirs.packMBs / ours.packMBs,
                        theirs.unpackMBs / ours.unpackMBs);
        else
            std::printf("                              python3-ppmd not available (scripts/setup --test installs it)\n");
    }
    // For scale: the other two algorithms of the engine on the same text.
    {
        std::vector<uint8_t> packed(compressBound(data.size()));
        // Holds the buffer's capacity going in and the compressed size coming out; m below works
        // likewise.
        uLongf n = packed.size();
        const double w = Seconds([&] { compress2(packed.data(), &n, (const Bytef*)data.data(), data.size(), 6); });
        std::vector<uint8_t> back(data.size());
        uLongf m = back.size();
        const double r = Seconds([&] { uncompress(back.data(), &m, packed.data(), n); });
        std::printf("\n  zlib level 6                ours   %8lu bytes (%5.1f%%)  compress %6.2f MB/s  decompress %6.2f MB/s\n",
                    (unsigned long)n, 100.0 * double(n) / double(data.size()), mb / w, mb / r);
    }
    {
        // bzip2 asks for room for the input plus 1% plus 600 bytes: 1048576 bytes of text get
        // 1059661.
        std::vector<char> packed(data.size() + data.size() / 100 + 600);
        unsigned n = unsigned(packed.size());
        const double w = Seconds([&] {
            BZ2_bzBuffToBuffCompress(packed.data(), &n, const_cast<char*>(data.data()), unsigned(data.size()), 9, 0, 0);
        });
        std::vector<char> back(data.size());
        unsigned m = unsigned(back.size());
        const double r = Seconds([&] { BZ2_bzBuffToBuffDecompress(back.data(), &m, packed.data(), n, 0, 0); });
        std::printf("  bzip2 900k                         %8u bytes (%5.1f%%)  compress %6.2f MB/s  decompress %6.2f MB/s\n", n,
                    100.0 * double(n) / double(data.size()), mb / w, mb / r);
    }
    // Removed only after the mode loop, as every python run reads it again.
    std::remove(file.c_str());
    return 0;
}
