// The fuzz target of book files (BookFuzzTarget.cpp) and the seeds of its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace brimlow::fuzz {
// Book files that make good seeds, written into dir (Recipes with values of the sizes where their
// storage changes, at page sizes 512 and 4096); answers how many.
int WriteSeedBooks(const std::string& dir);
// Opens the file with the engine and reads every table as the fuzz target does; answers the number of
// records read. Engine errors are the normal answer to a damaged file and end the read quietly.
int64_t ReadEveryTable(const std::string& file);
} // namespace brimlow::fuzz
