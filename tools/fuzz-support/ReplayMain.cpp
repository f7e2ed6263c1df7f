// The replay driver of a fuzz target: runs the target over the files given (folders: every file in
// them), or writes the seed corpus with --seeds DIR: the target's seed inputs and, when the target
// names a fixture folder of the tests (FUZZ_FIXTURES), every file of it with the extension
// FUZZ_SEED_EXT behind each option byte of FUZZ_FIXTURE_OPTIONS (a list of numbers).
// Built by brimlow_fuzz_tool (FuzzTool.cmake) with FUZZ_TOOL_NAME and FUZZ_SEED_EXT defined.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzTarget.h"
#include "testing/BuildPaths.h"

namespace fs = std::filesystem;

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

} // namespace

int main(int argc, char** argv) {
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
        std::fprintf(stderr, "usage: %s FILE|DIR...   or   %s --seeds DIR\n", FUZZ_TOOL_NAME, FUZZ_TOOL_NAME);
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
