// The engine's memory manager. Every engine buffer (records, pages, keys, value data, stream blocks)
// comes from the one global MemoryManager, which frames each block with guard words, keeps a running
// total of the bytes handed out and can enforce an upper limit.
//
// Block layout (a request of N bytes; the caller's pointer points at offset 16):
//   offset   size  content
//   0        8     N (requested size, little-endian)
//   8        1     allocation method (0 = general heap; the only method used)
//   9        3     zero
//   12       4     head guard 0xACCACCAC (the four bytes right before the caller's bytes)
//   16       N     the caller's bytes (16-byte aligned)
//   16 + N   4     tail guard 0xACCEACCE
// Invariants: TotalMemAllocated is the sum of N over all live blocks; with a limit set it never
// exceeds the limit (the check and the update are one atomic step).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace brimlow {

class TABSMemoryManager {
public:
    TABSMemoryManager() = default;
    explicit TABSMemoryManager(int64_t maxMemorySize) : FMaxMemorySize(maxMemorySize) {}
    TABSMemoryManager(const TABSMemoryManager&) = delete;
    TABSMemoryManager& operator=(const TABSMemoryManager&) = delete;

    int64_t MaxMemorySize() const { return FMaxMemorySize.load(); }
    void SetMaxMemorySize(int64_t limit) { FMaxMemorySize.store(limit); }
    int64_t TotalMemAllocated() const { return FTotalMemAllocated.load(); }
    // The highest TotalMemAllocated since the last ResetPeakMemAllocated (which sets it to the current
    // total): how much memory an operation needed at most.
    int64_t PeakMemAllocated() const { return FPeakMemAllocated.load(); }
    void ResetPeakMemAllocated() { FPeakMemAllocated.store(FTotalMemAllocated.load()); }

    // A new block of bufferSize bytes (contents undefined). Raises 30286 for 0 bytes, 30004 over the
    // limit, 30015 for any other failure.
    void* GetMem(int64_t bufferSize);
    // GetMem, then the bytes are set to zero.
    void* AllocMem(int64_t bufferSize);
    // Replaces buffer by a new block with the old contents (always a new block). Raises 30014 wrapping
    // any failure (30002 for a foreign pointer). Requires: buffer is a block of this manager.
    void ReallocMem(void*& buffer, int64_t bufferSize, bool clearTail = false);
    void ReallocMemAndClearTail(void*& buffer, int64_t bufferSize) { ReallocMem(buffer, bufferSize, true); }
    // Frees the block and sets the variable to nullptr (a nullptr is left alone). Raises 30001 for a
    // foreign pointer (nothing freed) and 30137 after freeing a block whose tail guard was overwritten.
    void FreeAndNillMem(void*& buffer);
    template <typename T>
    void FreeAndNillMem(T*& buffer) {
        void* p = buffer;
        buffer = nullptr;
        FreeAndNillMem(p);
    }
    // As FreeAndNillMem; the caller's variable is left as it is.
    void FreeMem(void* buffer);
    // The requested size of the block; 0 for nullptr. Raises 30005 for a foreign pointer.
    int64_t GetMemoryBufferSize(const void* buffer) const;
    // Memory that may still be used: the available physical memory, or the smaller of it and the limit.
    int64_t GetFreeMemorySize();

private:
    std::atomic<int64_t> FMaxMemorySize{0};
    std::atomic<int64_t> FTotalMemAllocated{0};
    std::atomic<int64_t> FPeakMemAllocated{0};
    std::atomic<int64_t> FFreeSystemMemorySize{0};
};

// The one global engine memory manager.
TABSMemoryManager& MemoryManager();

// A byte copy that is correct for overlapping ranges; count <= 0 copies nothing.
void ABSMove(const void* source, void* dest, int32_t count);

// Owning handle to a block of the global memory manager.
struct ABSMemDeleter {
    void operator()(void* p) const noexcept;
};
using ABSMemPtr = std::unique_ptr<uint8_t[], ABSMemDeleter>;
inline ABSMemPtr ABSAllocBuffer(int64_t size) {
    return ABSMemPtr(static_cast<uint8_t*>(MemoryManager().AllocMem(size)));
}

} // namespace brimlow
