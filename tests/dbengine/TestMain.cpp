// Test entry of the engine suite: after every test the engine memory manager's running total must be
// back at the value it had before the test, so that each test shows it frees every engine buffer.
#include <gtest/gtest.h>

#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/storage/ABSMemory.h"

namespace test_main {

class MemoryBaselineListener : public testing::EmptyTestEventListener {
    int64_t FBaseline = 0;
    void OnTestStart(const testing::TestInfo&) override { FBaseline = brimlow::MemoryManager().TotalMemAllocated(); }
    void OnTestEnd(const testing::TestInfo& info) override {
        const int64_t now = brimlow::MemoryManager().TotalMemAllocated();
        if (now != FBaseline) {
            ADD_FAILURE() << info.test_suite_name() << "." << info.name()
                          << " left engine memory allocated: " << (now - FBaseline) << " bytes";
        }
    }
};

} // namespace test_main

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    brimlow::ABSEngineStartup();
    testing::UnitTest::GetInstance()->listeners().Append(new test_main::MemoryBaselineListener);
    const int result = RUN_ALL_TESTS();
    brimlow::ABSEngineShutdown();
    return result;
}
