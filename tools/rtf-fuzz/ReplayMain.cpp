// rtf-fuzz-replay: runs the fuzz target over the files given (folders: every file in them), or writes
// the seed corpus with --seeds DIR (the RTF fixtures of the tests, behind an option byte).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RTFFuzzTarget.h"
#include "testing/BuildPaths.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as stored, so the target gets the file's exact bytes, option byte
// included.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns 1 so the caller can add up the runs. The target keeps only a view of the bytes, so they
// must live until it returns; a finding aborts the process there.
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
        // Both loops share n, so the numbering runs on from the built-in seeds to the fixtures.
        // The length is passed because a seed can start with a zero byte.
        auto write = [&](const std::string& seed) {
            std::ofstream out(fs::path(argv[2]) / ("seed-" + std::to_string(n++) + ".rtf"), std::ios::binary);
            out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
        };
        for (const std::string& seed : brimlow::fuzz::SeedInputs()) write(seed);
        // Each fixture gives two seeds. Option 0x55 sets bits 0, 2, 4 and 6: closest styles, no
        // Unicode, four spaces per tab, line breaks as paragraphs.
        const fs::path fixtures = fs::path(brimlow::testing::SourceDir()) / "tests/richtext/formats/rtf";
        if (fs::is_directory(fixtures))
            for (const auto& entry : fs::recursive_directory_iterator(fixtures))
                if (entry.is_regular_file() && entry.path().extension() == ".rtf")
                    for (char option : {'\0', '\x55'}) write(std::string(1, option) + ReadAll(entry.path()));
        std::printf("%d seeds written\n", n);
        return 0;
    }
    if (argc < 2) {
        std::fputs("usage: rtf-fuzz-replay FILE|DIR...   or   rtf-fuzz-replay --seeds DIR\n", stderr);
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
    // Reached only when no input ended the process.
    std::printf("%d inputs ran clean\n", runs);
    return 0;
}
