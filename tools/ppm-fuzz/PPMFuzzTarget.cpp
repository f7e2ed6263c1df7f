// Fuzz target: the first byte is an option, the rest is both a PPM compressed buffer (header word and
// coded bytes) and data to code.
//   - DecompressBuffer decodes the buffer with the expected size the option byte names and with 2 GiB;
//     a buffer it accepts must decode the same with exactly the size it gave, and fail with one byte
//     less (above one byte: an expected size of 0 means unknown);
//   - the same bytes as data go through the coder and the decoder with a model of order
//     1 + option mod 16 in 1 MB (memory runs out and the model starts over within a few kilobytes
//     at high orders): the output must fit the bound and decode to the data.
// False is the decoder's normal answer to a damaged buffer; crashes, sanitizer reports, hangs, huge
// allocations, a decoded result that changes with the expected size and a round trip that does not
// return the data are findings. The seeds are buffers the coder wrote at every order in 1 MB and at
// modes 1 and 2. Buffers whose header asks for more than 4 MB of model memory are not decoded: the
// size changes nothing but where the model starts over, and the sanitizers' cost grows with it.
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSPPM.h"
#include "dbengine/storage/ABSPPMModel.h"

using namespace brimlow;

namespace {

using Alg = TABSCompressionAlgorithm;
constexpr uint32_t kSmallMemory = 1 << 20;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

std::string Take(void* buf, int32_t size) {
    ABSMemPtr owner(static_cast<uint8_t*>(buf));
    return std::string(static_cast<const char*>(buf), static_cast<size_t>(size));
}

// Decodes `in` with the expected size given; false when DecompressBuffer refuses it.
bool Decode(const std::string& in, int32_t expected, std::string& out) {
    void* buf = nullptr;
    int32_t size = expected;
    if (!DecompressBuffer(Alg::acaPPM, in.data(), static_cast<int32_t>(in.size()), buf, size)) {
        if (buf != nullptr || size != 0) Finding("a failed decode left a buffer");
        return false;
    }
    out = Take(buf, size);
    return true;
}

// The data coded with a model of `order` in 1 MB, header word first; "" when the coder fails.
std::string PackSmall(int order, const std::string& data) {
    std::string out(4 + data.size() + data.size() / 20 + 50, '\0');
    const uint32_t word = ABSPPMHeaderWord({order, 1});
    for (int i = 0; i < 4; ++i) out[size_t(i)] = static_cast<char>(word >> (8 * i));
    ppm::TPPMSubAllocator memory;
    memory.Start(kSmallMemory);
    const int64_t n = ppm::PPMEncodeStream(memory, order, reinterpret_cast<const uint8_t*>(data.data()),
                                           static_cast<int64_t>(data.size()), reinterpret_cast<uint8_t*>(&out[4]),
                                           static_cast<int64_t>(out.size()) - 4);
    if (n < 0) return {};
    out.resize(size_t(4 + n));
    return out;
}

} // namespace

namespace brimlow::fuzz {

std::vector<std::string> SeedInputs() {
    std::vector<std::string> seeds;
    std::mt19937 rng(17);
    const char* words[] = {"flour ", "sugar ", "\xD0\xBC\xD0\xB0\xD1\x81\xD0\xBB\xD0\xBE ", "eggs ", "\r\n", "200 g "};
    std::string text;
    while (text.size() < 3000) text += words[rng() % 6];
    std::string binary;
    for (int i = 0; i < 600; ++i) binary += static_cast<char>(i % 7 == 0 ? rng() : i & 0x1F);
    const std::string inputs[] = {text, binary, std::string(1, 'a'), std::string(300, '\0')};
    // Option: the data's own size when it is below 256, else unknown; its low four bits also choose
    // the round trip's order.
    const auto option = [](const std::string& in) { return std::string(1, static_cast<char>(in.size() < 256 ? in.size() : 0)); };
    for (int order = 1; order <= 16; ++order)
        for (const std::string& in : inputs) {
            const std::string packed = PackSmall(order, in);
            if (!packed.empty()) seeds.push_back(option(in) + packed);
        }
    for (uint8_t mode : {1, 2})
        for (const std::string& in : inputs) {
            void* buf = nullptr;
            int32_t size = 0;
            if (CompressBuffer(Alg::acaPPM, mode, in.data(), static_cast<int32_t>(in.size()), buf, size))
                seeds.push_back(option(in) + Take(buf, size));
        }
    return seeds;
}

} // namespace brimlow::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t option = data[0];
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string out, again;
    // Header words of at most 4 MB of model memory (see above).
    const bool smallModel = in.size() >= 4 && ((uint8_t(in[0]) >> 4) | (uint8_t(in[1]) & 0xF) << 4) < 4;
    for (const int32_t expected : {int32_t(option), INT32_MAX}) {
        if (!smallModel) break;
        if (!Decode(in, expected, out)) continue;
        if (expected > 0 && out.size() > size_t(expected)) Finding("more output than expected");
        if (!Decode(in, static_cast<int32_t>(out.size()), again) || again != out)
            Finding("the exact size decodes otherwise");
        if (out.size() > 1 && Decode(in, static_cast<int32_t>(out.size()) - 1, again))
            Finding("one byte less than the stream gives was accepted");
    }
    if (!in.empty()) {
        const std::string packed = PackSmall(1 + option % 16, in);
        if (packed.empty()) Finding("compression failed");
        if (packed.size() > in.size() + in.size() / 20 + 50) Finding("output past the bound");
        if (!Decode(packed, static_cast<int32_t>(in.size()), out) || out != in) Finding("round trip changed the data");
    }
    return 0;
}
