// One piece of a benchmark's work run in a child process of its own, so that its peak memory is its own:
// the child is forked (it shares the parent's data, so nothing is built again), gives freed memory back
// to the system, resets its peak resident size to what it holds, runs the work and reports the work's
// own figure, its peak resident size and how far that peak rose above the start. What the work changes
// in memory stays in the child; what it writes to files stays on disk.
// Requires: no other thread runs in the process (the child holds only the forking thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace brimlow::testing {

struct ForkedRunResult {
    bool Ok = false;
    std::string Error;       // why not Ok: the work threw, the child died, or the report was unreadable
    double Value = 0;        // what the work answered (a time, for a timed phase)
    int64_t PeakBytes = 0;   // the child's peak resident size while the work ran
    int64_t AddedBytes = 0;  // that peak less the resident size when the work began
};

// Runs work in a forked child and waits for it; an exception of the work ends the child with its message.
ForkedRunResult RunForked(const std::function<double()>& work);

// This process's resident size and its peak since the start or the last ResetPeakResident (0 when the
// system does not tell).
int64_t ResidentBytes();
int64_t PeakResidentBytes();
// Makes the peak resident size the present one; false when the system does not allow it.
bool ResetPeakResident();

} // namespace brimlow::testing
