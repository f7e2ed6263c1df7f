// What a fuzz target provides (its .cpp): the libFuzzer entry point and the seeds of its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace brimlow::fuzz {
// Inputs that make good seeds (behind the option byte a target may read first).
std::vector<std::string> SeedInputs();
// Optional: true for a target whose inputs are laid out at fixed offsets, which the replay driver's
// --mutate then edits in place (ReplayMain.cpp; false when the target does not define it).
bool KeepInputLength();
} // namespace brimlow::fuzz
