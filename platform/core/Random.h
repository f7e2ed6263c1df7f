// A seedable pseudo-random source: a 32-bit linear congruential generator, so a given seed always
// gives the same sequence (callers that must regenerate stored random identifiers rely on it):
//   seed := seed * 134775813 + 1 (mod 2^32)
//   Next(n)      = (uint64(seed) * n) >> 32        (0 .. n-1)
//   NextDouble() = seed / 2^32                      (0 <= x < 1)
// Not for secrets: those take SystemRandomBytes, the operating system's random source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brimlow {

class RandomSource {
public:
    explicit RandomSource(uint32_t seed = 0) : FSeed(seed) {}
    uint32_t Seed() const { return FSeed; }
    void SetSeed(uint32_t seed) { FSeed = seed; }
    // 0 .. n-1; 0 when n <= 0 (the seed still advances).
    int32_t Next(int32_t n);
    double NextDouble();
    // Seeds from the operating system's random source.
    void Randomize();

private:
    uint32_t Step();
    uint32_t FSeed;
};

// The process-wide source (starts with seed 0). The functions lock, so threads may share it.
int32_t Random(int32_t n);
double RandomDouble();
void Randomize();
uint32_t RandSeed();
void SetRandSeed(uint32_t seed);

// Fills the buffer from the operating system's random source (GUIDs, key material, password check
// blocks). Raises EInvalidOperation when the source fails.
void SystemRandomBytes(void* buffer, size_t size);

} // namespace brimlow
