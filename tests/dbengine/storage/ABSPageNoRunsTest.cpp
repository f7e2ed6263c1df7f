// Runs of page numbers against a plain set of the same numbers.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "dbengine/storage/ABSPageNoRuns.h"

namespace brimlow {

// Random inserts and erases over a small range (so that runs meet, split and merge) answer every
// membership question as a set does, and the runs are as few as the set's gaps allow.
TEST(ABSPageNoRuns, AnswersAsASetOfTheSameNumbersWithOneRunPerGap) {
    std::mt19937 rng(11);
    TABSPageNoRuns runs;
    std::set<int32_t> model;
    for (int step = 0; step < 20000; ++step) {
        const int32_t page = int32_t(rng() % 96);
        if (rng() % 3 != 0) {
            runs.Insert(page);
            model.insert(page);
        } else {
            runs.Erase(page);
            model.erase(page);
        }
        if (step % 97 != 0) continue;
        size_t gaps = 0;
        for (int32_t p = -1; p <= 97; ++p) {
            ASSERT_EQ(runs.Contains(p), model.contains(p)) << "page " << p << " after step " << step;
            if (model.contains(p) && !model.contains(p - 1)) ++gaps;
        }
        ASSERT_EQ(runs.RunCount(), gaps) << "after step " << step;
        int64_t counted = 0;
        runs.ForEachRun([&](int32_t first, int64_t end) {
            EXPECT_TRUE(model.contains(first) && model.contains(int32_t(end - 1)) && !model.contains(int32_t(end)));
            counted += end - first;
        });
        ASSERT_EQ(counted, int64_t(model.size()));
    }
    runs.Clear();
    EXPECT_TRUE(runs.Empty());
    // Pages added one after another, in either direction, and the largest page number.
    for (int32_t p = 1000; p < 1000000; ++p) runs.Insert(p);
    for (int32_t p = 999; p >= 500; --p) runs.Insert(p);
    runs.Insert(INT32_MAX);
    EXPECT_EQ(runs.RunCount(), 2u);
    EXPECT_TRUE(runs.Contains(500) && runs.Contains(999999) && runs.Contains(INT32_MAX));
    EXPECT_FALSE(runs.Contains(499) || runs.Contains(1000000) || runs.Contains(INT32_MAX - 1));
    runs.Erase(INT32_MAX);
    EXPECT_EQ(runs.RunCount(), 1u);
}

} // namespace brimlow
