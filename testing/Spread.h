#pragma once

#include <algorithm>
#include <vector>

// The least, median and greatest of a series of timings, as the benchmarks print them.
namespace brimlow::testing {

struct Spread {
    double Min = 0, Median = 0, Max = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace brimlow::testing
