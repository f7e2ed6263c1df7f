// The fuzz target of RTF import (RTFFuzzTarget.cpp) and the seeds of its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace brimlow::fuzz {
// Inputs that make good seeds, each behind the option byte the target reads first.
std::vector<std::string> SeedInputs();
} // namespace brimlow::fuzz
