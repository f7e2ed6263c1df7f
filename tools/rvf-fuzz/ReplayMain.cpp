// rvf-fuzz-replay: runs the fuzz target over the files given (folders: every file in them), or writes
// the seed corpus with --seeds DIR.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RVFFuzzTarget.h"

namespace fs = std::filesystem;

namespace {

// Feeds one whole file to the target and returns 1, which main adds up into its count of inputs.
int Run(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Binary mode hands over the stored bytes without newline translation. The extra parentheses
    // around the first iterator keep the line from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) {
        fs::create_directories(argv[2]);
        int n = 0;
        for (const std::string& seed : brimlow::fuzz::SeedInputs()) {
            // Names follow the order of the seed list, from seed-0.rvf on, and an existing file of
            // the same name is overwritten.
            std::ofstream out(fs::path(argv[2]) / ("seed-" + std::to_string(n++) + ".rvf"), std::ios::binary);
            out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
        }
        std::printf("%d seeds written\n", n);
        return 0;
    }
    if (argc < 2) {
        std::fputs("usage: rvf-fuzz-replay FILE|DIR...   or   rvf-fuzz-replay --seeds DIR\n", stderr);
        return 2;
    }
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            // Subfolders are walked too; entries that are not regular files are skipped and not
            // counted.
            for (const auto& entry : fs::recursive_directory_iterator(p))
                if (entry.is_regular_file()) runs += Run(entry.path());
        } else {
            runs += Run(p);
        }
    }
    std::printf("%d inputs ran clean\n", runs);
    return 0;
}
