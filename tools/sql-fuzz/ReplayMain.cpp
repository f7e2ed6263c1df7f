// sql-fuzz-replay: runs the fuzz target over the files given (folders: every file in them), writes the
// seed corpus with --seeds DIR, or searches by seeded random mutation of the seeds with
// --mutate SECONDS SEED (bytes replaced, inserted, deleted, duplicated and spliced from SQL pieces).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "SQLFuzzTarget.h"

namespace fs = std::filesystem;

namespace {

// Replayed files and mutated inputs both reach the target here, as a pointer and length, so zero
// bytes inside the text are kept.
void RunBytes(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int Run(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    RunBytes(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    return 1;
}

// Mutates until the time is up, checking the clock only between inputs. The same seed number
// repeats the same sequence of inputs; the speed of the run decides how far it gets.
int Mutate(double seconds, unsigned seed) {
    const std::vector<std::string> seeds = brimlow::fuzz::SeedInputs();
    const char* pieces[] = {"(", ")", "'", "\"", "[", "]", "`", ":", "?", ";", "--", "/*", "*/", ",", ".", "||",
                            "<>", ">=", " AND ", " OR ", " NOT ", " IS ", " NULL ", " LIKE ", " ESCAPE ", " IN ",
                            " BETWEEN ", " SELECT ", "E", "e+", "9999999999999999999", "%", "_", "\n", "\r", "\\"};
    std::mt19937 random(seed);
    const auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    std::string current;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        // Run 0 and each 64th run after it start from a fresh seed; the runs between build on the
        // current text.
        if (runs % 64 == 0) current = seeds[random() % seeds.size()];
        std::string input = current;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < edits; ++i) {
            // Insertions land before an existing byte, or at 0 in an empty input. Position 0 holds
            // the option byte, so an edit there changes the target's mode: an inserted "(" is 40,
            // which sets bits 3 and 5.
            const size_t at = input.empty() ? 0 : random() % input.size();
            switch (random() % 6) {
            case 0: if (!input.empty()) input[at] = static_cast<char>(random()); break;
            case 1: input.insert(at, pieces[random() % std::size(pieces)]); break;
            // The erase stops at the end of the text: at position 9 of 10 bytes it removes one,
            // even when four were drawn.
            case 2: if (!input.empty()) input.erase(at, 1 + random() % 4); break;
            case 3: input.insert(at, input.substr(at, random() % 16)); break;
            case 4: input.insert(at, std::string(1 + random() % 40, "(("[0])); break;
            // The seed's option byte is dropped, so that only its text is spliced in.
            default: input.insert(at, seeds[random() % seeds.size()].substr(1)); break;
            }
        }
        // Cut after the edits, so long seeds such as the chain of 2000 OR terms run only in part.
        if (input.size() > 4096) input.resize(4096);
        RunBytes(input);
        // About one input in four becomes the base of the next, so edits pile up between fresh
        // seeds.
        if (random() % 4 == 0) current = input;
        ++runs;
    }
    std::printf("%lld mutated inputs ran clean (seed %u)\n", static_cast<long long>(runs), seed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) {
        fs::create_directories(argv[2]);
        int n = 0;
        for (const std::string& seed : brimlow::fuzz::SeedInputs()) {
            std::ofstream out(fs::path(argv[2]) / ("seed-" + std::to_string(n++) + ".sql"), std::ios::binary);
            out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
        }
        std::printf("%d seeds written\n", n);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--mutate") == 0)
        return Mutate(std::atof(argv[2]), static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    if (argc < 2) {
        std::fputs("usage: sql-fuzz-replay FILE|DIR...   or   --seeds DIR   or   --mutate SECONDS SEED\n", stderr);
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
    // Reached only when no input ended the process, as the target's failed checks do by aborting.
    std::printf("%d inputs ran clean\n", runs);
    return 0;
}
