// The fuzz target of the SQL lexer and the expression grammar (SQLFuzzTarget.cpp) and its seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace brimlow::fuzz {
// Inputs that make good seeds: statements, filters and value formulas, each behind the option byte
// the target reads first.
std::vector<std::string> SeedInputs();
} // namespace brimlow::fuzz
