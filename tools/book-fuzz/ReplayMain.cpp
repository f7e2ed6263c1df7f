// book-fuzz-replay: runs the fuzz target over the files given (folders: every file in them), or writes
// the seed corpus with --seeds DIR (small books written by the engine).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BookFuzzTarget.h"

namespace fs = std::filesystem;

namespace {

int Run(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) {
        fs::create_directories(argv[2]);
        std::printf("%d seeds written\n", brimlow::fuzz::WriteSeedBooks(argv[2]));
        return 0;
    }
    if (argc < 2) {
        std::fputs("usage: book-fuzz-replay FILE|DIR...   or   book-fuzz-replay --seeds DIR\n", stderr);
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
