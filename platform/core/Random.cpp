/*
 * Draws repeatable numbers from a 32-bit seed and, separately, random bytes from the operating
 * system. The free functions share one generator and take gLock around each use of it, whereas a
 * RandomSource object of one's own has no lock.
 */
#include "platform/core/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>
#include <random>

#include "platform/core/Exceptions.h"

namespace brimlow {

uint32_t RandomSource::Step() {
    FSeed = FSeed * 134775813u + 1u; // unsigned arithmetic wraps mod 2^32
    return FSeed;
}

int32_t RandomSource::Next(int32_t n) {
    const uint32_t s = Step();
    if (n <= 0) return 0;
    // The product's upper half is the result, so it stays below n. From seed 0, two calls with n =
    // 100 step to 1 and 134775814 and return 0 and 3.
    return static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint32_t>(n)) >> 32);
}

double RandomSource::NextDouble() { return static_cast<double>(Step()) / 4294967296.0; }

void RandomSource::Randomize() {
    std::random_device rd;
    FSeed = rd();
}

namespace {
std::mutex gLock;
RandomSource& Global() {
    static RandomSource source;
    return source;
}
} // namespace

int32_t Random(int32_t n) {
    std::lock_guard<std::mutex> g(gLock);
    return Global().Next(n);
}
double RandomDouble() {
    std::lock_guard<std::mutex> g(gLock);
    return Global().NextDouble();
}
void Randomize() {
    std::lock_guard<std::mutex> g(gLock);
    Global().Randomize();
}
uint32_t RandSeed() {
    std::lock_guard<std::mutex> g(gLock);
    return Global().Seed();
}
void SetRandSeed(uint32_t seed) {
    std::lock_guard<std::mutex> g(gLock);
    Global().SetSeed(seed);
}

void SystemRandomBytes(void* buffer, size_t size) {
    auto* b = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until the buffer is full.
    while (got < size) {
        const ssize_t n = getrandom(b + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInvalidOperation("Cannot obtain random bytes from the system");
        }
        got += static_cast<size_t>(n);
    }
}

} // namespace brimlow
