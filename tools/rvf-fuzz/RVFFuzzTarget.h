// The fuzz target of the RVF readers (RVFFuzzTarget.cpp) and the seed documents of its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace brimlow::fuzz {
// Inputs that make good seeds: documents in both RVF forms, each behind the option byte the target
// reads first.
std::vector<std::string> SeedInputs();
} // namespace brimlow::fuzz
