// A set of page numbers kept as runs of consecutive numbers. A transaction that takes pages one after
// another (pages added past a file's end, or a run of free pages) costs one entry per run instead of
// one per page.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

namespace brimlow {

class TABSPageNoRuns {
public:
    void Insert(int32_t pageNo) {
        auto next = FRuns.upper_bound(pageNo); // the first run that starts past pageNo
        if (next != FRuns.begin()) {
            const auto run = std::prev(next);
            if (pageNo < run->second) return; // in it already
            if (pageNo == run->second) {      // extends it, perhaps up to the next one
                run->second = int64_t(pageNo) + 1;
                if (next != FRuns.end() && next->first == run->second) {
                    run->second = next->second;
                    FRuns.erase(next);
                }
                return;
            }
        }
        if (next != FRuns.end() && next->first == int64_t(pageNo) + 1) { // starts the next run one earlier
            const int64_t end = next->second;
            FRuns.emplace_hint(FRuns.erase(next), pageNo, end);
            return;
        }
        FRuns.emplace_hint(next, pageNo, int64_t(pageNo) + 1);
    }
    void Erase(int32_t pageNo) {
        const auto next = FRuns.upper_bound(pageNo);
        if (next == FRuns.begin()) return;
        const auto run = std::prev(next);
        if (pageNo >= run->second) return;
        const int64_t end = run->second;
        if (run->first == pageNo)
            FRuns.erase(run);
        else
            run->second = pageNo;
        if (int64_t(pageNo) + 1 < end) FRuns.emplace_hint(next, pageNo + 1, end);
    }
    bool Contains(int32_t pageNo) const {
        const auto next = FRuns.upper_bound(pageNo);
        return next != FRuns.begin() && pageNo < std::prev(next)->second;
    }
    void Clear() { FRuns.clear(); }
    bool Empty() const { return FRuns.empty(); }
    size_t RunCount() const { return FRuns.size(); }
    // Calls f(first, end) for every run in ascending order; end is one past the run's last page.
    template <typename F>
    void ForEachRun(F f) const {
        for (const auto& [first, end] : FRuns) f(first, end);
    }

private:
    std::map<int32_t, int64_t> FRuns; // first page -> one past the last
};

} // namespace brimlow
