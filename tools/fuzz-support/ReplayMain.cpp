// The replay driver of a fuzz target: runs the target over the files given (folders: every file in
// them), or writes the seed corpus with --seeds DIR: the target's seed inputs and, when the target
// names a fixture folder of the tests (FUZZ_FIXTURES), every file of it with the extension
// FUZZ_SEED_EXT behind each option byte of FUZZ_FIXTURE_OPTIONS (a list of numbers).
// Where no libFuzzer build is at hand, --mutate SECONDS SEED searches by seeded random mutation of the
// seed inputs (bytes replaced, single bits flipped, bytes inserted, deleted, repeated, and pieces of
// other seeds spliced in); half of the edits fall in the first 4 KiB, where headers and maps sit. A
// target whose inputs are laid out at fixed offsets (the pages of a file) answers KeepInputLength()
// true: its edits then replace bytes in place, bits or runs copied from elsewhere, and keep the length.
// Built by brimlow_fuzz_tool (FuzzTool.cmake) with FUZZ_TOOL_NAME and FUZZ_SEED_EXT defined.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "testing/BuildPaths.h"

namespace fs = std::filesystem;

namespace brimlow::fuzz {
// Targets that do not define it let their inputs change length.
__attribute__((weak)) bool KeepInputLength() { return false; }
} // namespace brimlow::fuzz

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Run(const fs::path& file) {
    const std::string bytes = ReadAll(file);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

int Mutate(double seconds, unsigned seed) {
    const std::vector<std::string> seeds = brimlow::fuzz::SeedInputs();
    if (seeds.empty()) return 2;
    std::mt19937 random(seed);
    const auto start = std::chrono::steady_clock::now();
    long long runs = 0;
    const bool inPlace = brimlow::fuzz::KeepInputLength();
    size_t largest = 65536;
    if (inPlace)
        for (const std::string& s : seeds) largest = std::max(largest, s.size());
    std::string current;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if (runs % 64 == 0) current = seeds[random() % seeds.size()];
        std::string input = current;
        for (int edits = 1 + static_cast<int>(random() % 8); edits > 0; --edits) {
            const size_t span = random() % 2 == 0 ? std::min<size_t>(input.size(), 4096) : input.size();
            const size_t at = span == 0 ? 0 : 1 + random() % span; // byte 0 is the option byte
            const std::string& other = seeds[random() % seeds.size()];
            if (inPlace) {
                if (at >= input.size()) continue;
                const size_t n = std::min<size_t>(1 + random() % 32, input.size() - at);
                switch (random() % 4) {
                case 0: input[at] = static_cast<char>(random()); break;
                case 1: input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8))); break;
                case 2: {
                    const size_t from = 1 + random() % (input.size() - 1);
                    input.replace(at, n, input.substr(from, n));
                    input.resize(current.size());
                    break;
                }
                default:
                    if (at < other.size()) input.replace(at, std::min(n, other.size() - at), other.substr(at, n));
                    input.resize(current.size());
                }
                continue;
            }
            switch (random() % 6) {
            case 0: if (at < input.size()) input[at] = static_cast<char>(random()); break;
            case 5: if (at < input.size()) input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8))); break;
            case 1: input.insert(std::min(at, input.size()), 1, static_cast<char>(random())); break;
            case 2: if (at < input.size()) input.erase(at, 1 + random() % 8); break;
            case 3: if (at < input.size()) input.insert(at, input.substr(at, 1 + random() % 32)); break;
            default: {
                const size_t from = other.size() > 1 ? 1 + random() % (other.size() - 1) : 0;
                input.insert(std::min(at, input.size()), other.substr(from, 1 + random() % 32));
            }
            }
        }
        if (input.size() > largest) input.resize(largest);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        if (random() % 4 == 0) current = input;
        ++runs;
    }
    std::printf("%lld mutated inputs ran clean (seed %u)\n", runs, seed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--mutate") == 0)
        return Mutate(std::atof(argv[2]), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) {
        fs::create_directories(argv[2]);
        int n = 0;
        auto write = [&](const std::string& seed) {
            std::ofstream out(fs::path(argv[2]) / ("seed-" + std::to_string(n++) + FUZZ_SEED_EXT), std::ios::binary);
            out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
        };
        for (const std::string& seed : brimlow::fuzz::SeedInputs()) write(seed);
#ifdef FUZZ_FIXTURES
        const fs::path fixtures = fs::path(brimlow::testing::SourceDir()) / FUZZ_FIXTURES;
        if (fs::is_directory(fixtures))
            for (const auto& entry : fs::recursive_directory_iterator(fixtures))
                if (entry.is_regular_file() && entry.path().extension() == FUZZ_SEED_EXT)
                    for (int option : {FUZZ_FIXTURE_OPTIONS})
                        write(std::string(1, static_cast<char>(option)) + ReadAll(entry.path()));
#endif
        std::printf("%d seeds written\n", n);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|DIR...   or   %s --seeds DIR   or   %s --mutate SECONDS SEED\n",
                     FUZZ_TOOL_NAME, FUZZ_TOOL_NAME, FUZZ_TOOL_NAME);
        return 2;
    }
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto& entry : fs::recursive_directory_iterator(p))
                if (entry.is_regular_file()) runs += Run(entry.path());
        } else {
            runs += Run(p);
        }
    }
    std::printf("%d inputs ran clean\n", runs);
    return 0;
}
