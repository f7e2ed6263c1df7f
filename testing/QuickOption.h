// The option "--quick" of the benchmark programs: a short run (smaller sizes, fewer runs) so that every
// benchmark can be run again in a few minutes. Taken out of the arguments wherever it stands, so the
// program parses the rest as before.
#pragma once

#include <cstring>

namespace brimlow::testing {

// True when "--quick" is among the arguments; removes it from argc and argv.
inline bool TakeQuickOption(int& argc, char** argv) {
    bool quick = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return quick;
}

} // namespace brimlow::testing
