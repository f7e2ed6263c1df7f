/*
 * Exercises the memory manager's accounting, guards, limit and resizing, then the overlapping
 * copy. Each manager test builds its own TABSMemoryManager, so its byte total starts at zero, and
 * failures are compared by native error code through CodeOf. The total counts requested bytes
 * only, so the tests can follow it by plain addition, as in 1 + 100 = 101.
 */
#include "dbengine/storage/ABSMemory.h"

#include <cstring>

#include <gtest/gtest.h>

#include "StorageTestSupport.h"

using namespace brimlow;
using brimlow::testing::CodeOf;

TEST(MemoryManager, SizeTotalAndAlignment) {
    TABSMemoryManager mm;
    void* p = mm.GetMem(1);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), 1);
    EXPECT_EQ(mm.TotalMemAllocated(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    void* q = mm.AllocMem(100);
    EXPECT_EQ(mm.TotalMemAllocated(), 101);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<uint8_t*>(q)[i], 0);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(p, nullptr);
    mm.FreeMem(q);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
    EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
}

TEST(MemoryManager, GuardsDetectOverrunAndForeignPointers) {
    TABSMemoryManager mm;
    void* p = mm.GetMem(8);
    // The write itself goes unnoticed; the damage is reported when the block is freed.
    static_cast<uint8_t*>(p)[8] = 0; // one byte past the end
    EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(p); }), 30137);
    EXPECT_EQ(p, nullptr) << "the block is released and the variable cleared";
    EXPECT_EQ(mm.TotalMemAllocated(), 0);

    // The offset of 16 keeps f aligned like a real block and leaves zeroed bytes of the array on
    // both sides of it.
    alignas(16) uint8_t foreign[64] = {};
    void* f = foreign + 16;
    EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(f); }), 30001);
    EXPECT_EQ(f, foreign + 16) << "nothing is freed";
    EXPECT_EQ(CodeOf([&] { mm.GetMemoryBufferSize(f); }), 30005);
    EXPECT_EQ(CodeOf([&] { mm.ReallocMem(f, 10); }), 30014);
}

TEST(MemoryManager, ZeroSizeAndLimit) {
    TABSMemoryManager mm(100);
    EXPECT_EQ(CodeOf([&] { mm.GetMem(0); }), 30286);
    EXPECT_EQ(CodeOf([&] { mm.GetMem(101); }), 30004);
    void* p = mm.GetMem(100);
    // The limit applies to the running total: 100 bytes are held, so even 1 more is refused until
    // they are freed.
    EXPECT_EQ(CodeOf([&] { mm.GetMem(1); }), 30004);
    mm.FreeMem(p);
    EXPECT_EQ(CodeOf([&] { mm.GetMem(-5); }), 30015);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
    try {
        mm.GetMem(101);
    } catch (const EABSException& e) {
        EXPECT_EQ(e.Message(), u"Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
    }
}

TEST(MemoryManager, ReallocKeepsContentsAndClearsTail) {
    TABSMemoryManager mm;
    void* p = mm.GetMem(4);
    std::memcpy(p, "abcd", 4);
    void* old = p;
    mm.ReallocMemAndClearTail(p, 8);
    EXPECT_NE(p, old);
    EXPECT_EQ(std::memcmp(p, "abcd\0\0\0\0", 8), 0);
    mm.ReallocMem(p, 2);
    EXPECT_EQ(mm.GetMemoryBufferSize(p), 2);
    EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
    EXPECT_EQ(mm.TotalMemAllocated(), 2);
    mm.FreeMem(p);
}

TEST(MemoryManager, ABSMoveHandlesOverlap) {
    char buf[12] = "0123456789";
    // Source comes first, destination second. A plain forward copy would overwrite '1' before
    // reading it and fill the buffer with '0'.
    ABSMove(buf, buf + 1, 10);
    EXPECT_EQ(std::string(buf + 1, 10), "0123456789");
    char down[12] = "0123456789";
    ABSMove(down + 1, down, 9);
    EXPECT_EQ(std::string(down, 9), "123456789");
    ABSMove(down, down + 1, 0);
}
