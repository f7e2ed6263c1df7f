#pragma once

#include <ctime>
#include <functional>

// Processor time of the whole process, for benchmarks that must not count time spent waiting for a busy
// machine.
namespace brimlow::testing {

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor seconds that f takes.
inline double ProcessCpuSecondsOf(const std::function<void()>& f) {
    const double start = ProcessCpuSeconds();
    f();
    return ProcessCpuSeconds() - start;
}

} // namespace brimlow::testing
