#include "dbengine/storage/ABSMemory.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unistd.h>

#include "dbengine/storage/ABSExcept.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

constexpr uint32_t kHeadGuard = 0xACCACCAC;
constexpr uint32_t kTailGuard = 0xACCEACCE;
constexpr int64_t kHeaderSize = 16;
constexpr int64_t kOverhead = kHeaderSize + 4;
// Largest request: far beyond any real buffer, small enough that the framing arithmetic cannot overflow.
constexpr int64_t kMaxRequest = int64_t(1) << 46;

uint8_t* BlockStart(const void* buffer) { return static_cast<uint8_t*>(const_cast<void*>(buffer)) - kHeaderSize; }

bool HeadGuardOk(const void* buffer) {
    return LoadLE<uint32_t>(static_cast<const uint8_t*>(buffer) - 4) == kHeadGuard;
}

int64_t RecordedSize(const void* buffer) { return LoadLE<int64_t>(BlockStart(buffer)); }

// The system's free memory is read again at most this often: asking the kernel costs more than
// opening a table, and the figure only sizes caches.
constexpr int64_t kFreeMemoryRefreshNs = 100'000'000;
std::atomic<int64_t> gFreeMemoryReadAt{std::numeric_limits<int64_t>::min()};

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void* TABSMemoryManager::GetMem(int64_t bufferSize) {
    if (bufferSize == 0) RaiseABSError(30286, "Cannot allocate 0 bytes");
    // Reserve the bytes against the limit first; check and update are one atomic step.
    const int64_t limit = FMaxMemorySize.load();
    if (bufferSize > 0 && bufferSize <= kMaxRequest) {
        int64_t total = FTotalMemAllocated.load();
        do {
            if (limit != 0 && total + bufferSize > limit)
                RaiseABSError(30004, "Memory limit exceeded (Limit = %d bytes)", limit);
        } while (!FTotalMemAllocated.compare_exchange_weak(total, total + bufferSize));
        int64_t peak = FPeakMemAllocated.load();
        while (total + bufferSize > peak && !FPeakMemAllocated.compare_exchange_weak(peak, total + bufferSize)) {
        }
    }
    try {
        if (bufferSize < 0 || bufferSize > kMaxRequest)
            throw EOutOfMemory(Format(u"Invalid block size %d", bufferSize));
        auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize + kOverhead)));
        if (!block) throw EOutOfMemory("Out of memory");
        StoreLE<int64_t>(block, bufferSize);
        std::memset(block + 8, 0, 4);
        StoreLE<uint32_t>(block + 12, kHeadGuard);
        StoreLE<uint32_t>(block + kHeaderSize + bufferSize, kTailGuard);
        return block + kHeaderSize;
    } catch (const std::exception& e) {
        if (bufferSize > 0 && bufferSize <= kMaxRequest) FTotalMemAllocated.fetch_sub(bufferSize);
        RaiseABSError(30015, "GetMem error: %s", ExceptionMessage(e));
    }
}

void* TABSMemoryManager::AllocMem(int64_t bufferSize) {
    void* p = GetMem(bufferSize);
    std::memset(p, 0, static_cast<size_t>(bufferSize));
    return p;
}

void TABSMemoryManager::ReallocMem(void*& buffer, int64_t bufferSize, bool clearTail) {
    try {
        if (!buffer || !HeadGuardOk(buffer)) RaiseABSError(30002, "Invalid pointer");
        const int64_t oldSize = RecordedSize(buffer);
        void* fresh = GetMem(bufferSize);
        std::memcpy(fresh, buffer, static_cast<size_t>(std::min(oldSize, bufferSize)));
        if (clearTail && oldSize < bufferSize)
            std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0, static_cast<size_t>(bufferSize - oldSize));
        try {
            FreeAndNillMem(buffer);
        } catch (...) {
            // The old block was overrun; it is released already. Do not leak the new one.
            FreeMem(fresh);
            throw;
        }
        buffer = fresh;
    } catch (const std::exception& e) {
        RaiseABSError(30014, "ReallocMem error: %s", ExceptionMessage(e));
    }
}

void TABSMemoryManager::FreeAndNillMem(void*& buffer) {
    if (!buffer) return;
    if (!HeadGuardOk(buffer)) RaiseABSError(30001, "Invalid pointer");
    const int64_t size = RecordedSize(buffer);
    if (size <= 0 || size > kMaxRequest) RaiseABSError(30001, "Invalid pointer");
    const bool tailOk = LoadLE<uint32_t>(static_cast<uint8_t*>(buffer) + size) == kTailGuard;
    FTotalMemAllocated.fetch_sub(size);
    uint8_t* block = BlockStart(buffer);
    // Clear the head guard so that a second free of the same pointer is detected.
    StoreLE<uint32_t>(block + 12, 0);
    std::free(block);
    buffer = nullptr;
    if (!tailOk) RaiseABSError(30137, "Memory overrun detected");
}

void TABSMemoryManager::FreeMem(void* buffer) { FreeAndNillMem(buffer); }

int64_t TABSMemoryManager::GetMemoryBufferSize(const void* buffer) const {
    if (!buffer) return 0;
    if (!HeadGuardOk(buffer)) RaiseABSError(30005, "Invalid pointer");
    return RecordedSize(buffer);
}

int64_t TABSMemoryManager::GetFreeMemorySize() {
    const int64_t now = SteadyNs();
    // The time first: a figure stored before that time was stored is read with it.
    const int64_t readAt = gFreeMemoryReadAt.load();
    int64_t avail = FFreeSystemMemorySize.load();
    if (readAt == std::numeric_limits<int64_t>::min() || now - readAt >= kFreeMemoryRefreshNs || now < readAt) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        avail = (pages > 0 && pageSize > 0) ? int64_t(pages) * pageSize : 0;
        FFreeSystemMemorySize.store(avail);
        gFreeMemoryReadAt.store(now);
    }
    const int64_t limit = FMaxMemorySize.load();
    return limit == 0 ? avail : std::min(limit, avail);
}

TABSMemoryManager& MemoryManager() {
    // Never destroyed: engine objects with static lifetime may free blocks during exit.
    static auto* manager = new TABSMemoryManager();
    return *manager;
}

void ABSMove(const void* source, void* dest, int32_t count) {
    if (count <= 0 || source == dest) return;
    std::memmove(dest, source, static_cast<size_t>(count));
}

void ABSMemDeleter::operator()(void* p) const noexcept {
    try {
        MemoryManager().FreeMem(p);
    } catch (...) {
        // Destructors never throw; an overrun found here is already freed.
    }
}

} // namespace brimlow
