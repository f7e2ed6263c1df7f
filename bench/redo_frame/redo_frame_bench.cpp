// Throughput of the CRC-32 by each of its methods over frame-sized buffers, and the time the
// changed-run finder takes over a 4 KB page that changed in a few places, throughout, or not at all.
// Prints the best of several rounds of each.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "dbengine/storage/ABSCompression.h"
#include "dbengine/storage/ABSRedoLog.h"

using namespace brimlow;

namespace {

// Calls work once per round and keeps the shortest time, since interruptions from the rest of the
// machine can only lengthen a round. The clock is a steady one, so adjustments of the system time
// don't disturb the difference.
template <typename Work>
double BestSeconds(int rounds, Work work) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Receives each round's checksum; a volatile write has to be performed, so the compiler can't
// discard the loop that computed it as unused work.
volatile uint32_t gSink;

} // namespace

int main() {
    // The fixed seed gives the same bytes on every run, which keeps results comparable.
    std::mt19937 rng(1);
    std::vector<uint8_t> data(size_t(1) << 20);
    for (uint8_t& b : data) b = uint8_t(rng());
    std::printf("CRC-32 in GB/s: byte table, 16-byte lanes%s, 64-byte vectors%s\n",
                ABSCRC32MethodSupported(TABSCRC32Method::Folding16) ? "" : " (not on this CPU)",
                ABSCRC32MethodSupported(TABSCRC32Method::Folding64) ? "" : " (not on this CPU)");
    for (const int64_t size : {int64_t(64), int64_t(256), int64_t(4096), int64_t(40960), int64_t(1) << 20}) {
        // Each round covers 64 MB whatever the buffer size: 1,048,576 passes over 64 bytes, or 64
        // passes over 1 MB.
        const int64_t reps = std::max<int64_t>(1, (int64_t(64) << 20) / size);
        const auto rate = [&](TABSCRC32Method method) {
            const double s = BestSeconds(5, [&] {
                uint32_t c = 0;
                // Each call starts from the preceding result, so the passes form one dependent
                // chain.
                for (int64_t i = 0; i < reps; ++i) c = ABSCalcCRC32With(method, c, data.data(), size);
                gSink = c;
            });
            return double(size) * double(reps) / s / 1e9;
        };
        std::printf("  %8lld bytes  %6.2f  %6.2f  %6.2f\n", static_cast<long long>(size),
                    rate(TABSCRC32Method::Bytewise), rate(TABSCRC32Method::Folding16), rate(TABSCRC32Method::Folding64));
    }
    constexpr int32_t kPage = 4096;
    std::vector<uint8_t> before(data.begin(), data.begin() + kPage);
    std::vector<std::pair<int32_t, int32_t>> runs;
    const auto pageTime = [&](const char* name, const std::vector<uint8_t>& after) {
        constexpr int kReps = 20000;
        const double s = BestSeconds(5, [&] {
            for (int i = 0; i < kReps; ++i) ABSFindChangedRuns(before.data(), after.data(), kPage, runs);
        });
        // Turns a round's seconds into nanoseconds per call: 0.002 s over 20,000 calls is 100 ns.
        std::printf("  %-28s %7.1f ns per page, %zu runs\n", name, s / kReps * 1e9, runs.size());
    };
    std::printf("Changed runs of a %d-byte page\n", kPage);
    pageTime("unchanged", before);
    std::vector<uint8_t> sparse = before;
    // Covers two adjacent bytes (700 and 701) and the page's last byte; flipping a bit guarantees
    // a difference.
    for (const int at : {10, 700, 701, 2000, 4095}) sparse[size_t(at)] ^= 1;
    pageTime("five bytes changed", sparse);
    std::vector<uint8_t> dense = before;
    // A complement never equals its original, so no byte matches.
    for (uint8_t& b : dense) b = uint8_t(~b);
    pageTime("every byte changed", dense);
    std::vector<uint8_t> striped = before;
    // Changes 41 bytes, at 0 to 4000, with 99 equal bytes between neighbours.
    for (int at = 0; at < kPage; at += 100) striped[size_t(at)] ^= 1;
    pageTime("a byte in every 100", striped);
    return 0;
}
