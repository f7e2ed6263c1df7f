/*
 * Keeps temporary tables within the process: records sit in memory blocks and, past a limit, in an
 * anonymous file, index pages are split the same way, and BLOB values are appended to a stream of
 * their own. Records are only appended, so a record's identifier is simply its position and stays
 * good until the table is emptied. The table data class takes the table lock and hands the work to
 * its record and page managers. A deleted table can be emptied and kept by the database data as a
 * spare, then handed out again for a table with the same columns. Record blocks pass through one
 * pool shared by the whole process.
 */
#include "dbengine/storage/ABSTempEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "dbengine/storage/ABSConstraintDefs.h"
#include "dbengine/storage/ABSConstraintManager.h"
#include "dbengine/storage/ABSCursorBLOBStream.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSIndexManager.h"
#include "dbengine/storage/ABSPage.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStorageSession.h"
#include "dbengine/storage/ABSStream.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"
#include "platform/core/FileStream.h"

namespace brimlow {

namespace {
constexpr int32_t kTempPageSize = 4096;
constexpr int32_t kBlobDescriptorSize = 20;

int32_t CountThatFits(int64_t bytes, int64_t unit) {
    // A unit of 0 gives 0 rather than a division fault: the record manager's initialisers call
    // this before its constructor body rejects such a size. With 1,000,000 bytes and a unit of
    // 4096 the result is 244.
    const int64_t n = unit > 0 ? bytes / unit : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
}

// A large block filled once from start to end is faulted in 4 KiB at a time, and on a virtual machine
// each fault costs more than writing the page: most of the cost of filling a large result table. The
// block's whole 2 MiB pages are offered to the kernel as huge pages (a hint; nothing changes where it
// does not take it).
void AskForLargePages(uint8_t* block, int64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (bytes < static_cast<int64_t>(kHuge)) return;
    // The start is rounded up and the end down, so only whole huge pages inside the block are
    // named. A 6 MiB block at address 3 MiB ends at 9 MiB and gets the range from 4 to 8 MiB.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(bytes)) & ~(kHuge - 1);
    // An unaligned block of just 2 MiB may hold no whole huge page; then both ends meet and
    // nothing is asked for. The result is ignored because the block works either way.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// Record blocks of finished result tables, kept for the next ones up to a bound: memory the process
// touched before is filled at memory speed, while fresh memory costs a page fault per 4 KiB, which
// made up a third to a half of the time of filling a result table (and the allocator hands large
// blocks back to the system when they are freed, so every new table faulted its blocks in again).
// Blocks come in sizes of 64 KiB times a power of two up to 8 MiB; a request takes the smallest size
// that holds it. The pool's blocks are plain heap memory outside the engine memory manager's count;
// how many records a table keeps in memory is bounded by that manager's free memory when the table
// is made (MaxCachedRecordCount).
constexpr size_t kSmallestPooledBlockBytes = size_t{64} << 10;
constexpr int32_t kPooledBlockClasses = 8; // 64 KiB .. 8 MiB
constexpr size_t kPooledBlockBytes = kSmallestPooledBlockBytes << (kPooledBlockClasses - 1);

size_t PooledBlockBytes(int32_t blockClass) { return kSmallestPooledBlockBytes << blockClass; }

// The smallest block class that holds bytes, or -1 when none does (or the request is too small to
// be worth keeping).
int32_t PooledBlockClass(int64_t bytes) {
    // Requests from 32 KiB up to 64 KiB still take the smallest block; below 32 KiB more than half
    // of it would lie idle.
    if (bytes < static_cast<int64_t>(kSmallestPooledBlockBytes) / 2 || bytes > static_cast<int64_t>(kPooledBlockBytes))
        return -1;
    // For 100,000 bytes the 65,536 of class 0 are too few and the 131,072 of class 1 are enough,
    // so the result is 1.
    int32_t blockClass = 0;
    while (static_cast<int64_t>(PooledBlockBytes(blockClass)) < bytes) ++blockClass;
    return blockClass;
}

// Blocks of whole 2 MiB pages are mapped on their own, aligned to 2 MiB and offered huge pages
// before the first write: heap blocks of that size start anywhere and may reuse memory already
// faulted in small pages, and writing records into small pages cost about ten times as much here.
// Smaller blocks come from the heap.
constexpr size_t kHugePageBytes = size_t{2} << 20;

bool MapsPooledBlock(int32_t blockClass) {
#if defined(__linux__)
    // True from class 5 on, since 64 KiB shifted by 5 is 2 MiB. NewPooledBlock and FreePooledBlock
    // both ask here, so that a block is released the way it was obtained.
    return PooledBlockBytes(blockClass) >= kHugePageBytes;
#else
    (void)blockClass;
    return false;
#endif
}

uint8_t* NewPooledBlock(int32_t blockClass) {
    const size_t bytes = PooledBlockBytes(blockClass);
#if defined(__linux__)
    if (MapsPooledBlock(blockClass)) {
        // One huge page more than needed, then the parts before and after the aligned block unmapped.
        void* raw = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping is reported as null, just like a failed malloc; Take turns either into
        // an error.
        if (raw == MAP_FAILED) return nullptr;
        const auto start = reinterpret_cast<uintptr_t>(raw);
        // For a 4 MiB block mapped at 5 MiB, the mapping runs to 11 MiB. The block becomes 6 to 10
        // MiB, and the 1 MiB on each side is unmapped.
        const uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        if (aligned > start) munmap(raw, aligned - start);
        const uintptr_t end = start + bytes + kHugePageBytes;
        // When the mapping happened to start aligned, the whole spare huge page lies behind the
        // block and is dropped here.
        if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
        AskForLargePages(reinterpret_cast<uint8_t*>(aligned), static_cast<int64_t>(bytes));
        return reinterpret_cast<uint8_t*>(aligned);
    }
#endif
    auto* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (block) AskForLargePages(block, static_cast<int64_t>(bytes));
    return block;
}

void FreePooledBlock(uint8_t* block, int32_t blockClass) noexcept {
#if defined(__linux__)
    if (MapsPooledBlock(blockClass)) {
        // The length is the block's own size, because the surplus around it was unmapped when it
        // was made.
        munmap(block, PooledBlockBytes(blockClass));
        return;
    }
#endif
    std::free(block);
}

// Idle blocks, one list per class, all behind one mutex. Blocks in use are not tracked: the holder
// has to remember the class and pass the same one to Give.
class TRecordBlockPool {
public:
    uint8_t* Take(int32_t blockClass) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            std::vector<uint8_t*>& free = FFree[static_cast<size_t>(blockClass)];
            if (!free.empty()) {
                // The block given back last is taken first. Its old contents are still in it, so
                // the taker must write a slot before reading it.
                uint8_t* block = free.back();
                free.pop_back();
                FKeptBytes -= PooledBlockBytes(blockClass);
                return block;
            }
        }
        // The lock is already released here, so a slow allocation does not hold up other tables.
        uint8_t* block = NewPooledBlock(blockClass);
        if (!block) RaiseABSError(30015, "GetMem error: %s", "Out of memory");
        return block;
    }
    // Called from a deleter and therefore noexcept: whatever goes wrong, the block is either kept
    // or freed before returning.
    void Give(uint8_t* block, int32_t blockClass) noexcept {
        {
            std::lock_guard<std::mutex> lock(FLock);
            // Counts idle blocks only. With a limit of 256 MiB and 250 MiB kept, an 8 MiB block
            // would make 258 and is freed instead.
            if (FKeptBytes + PooledBlockBytes(blockClass) <= FKeepBytes) {
                try {
                    FFree[static_cast<size_t>(blockClass)].push_back(block);
                    // Raised only after the entry is in the list, so a throwing push_back leaves
                    // the sum right.
                    FKeptBytes += PooledBlockBytes(blockClass);
                    return;
                } catch (...) {
                    // No room for the entry: the block goes back to the heap below.
                }
            }
        }
        FreePooledBlock(block, blockClass);
    }
    // The pool keeps at most a tenth of the memory free when it was first used, at most 256 MiB.
    void SetKeep(int64_t freeMemory) {
        // With 1 GiB free the limit is about 102 MiB, with 4 GiB it is the full 256 MiB. With no
        // free memory it is 0 and each block is freed at once.
        FKeepBytes = static_cast<size_t>(std::max<int64_t>(std::min<int64_t>(freeMemory / 10, int64_t{256} << 20), 0));
    }

private:
    std::mutex FLock;
    std::vector<uint8_t*> FFree[kPooledBlockClasses];
    size_t FKeptBytes = 0;
    size_t FKeepBytes = 0;
};

TRecordBlockPool& RecordBlockPool() {
    // Never destroyed: tables may give blocks back while the program ends.
    static TRecordBlockPool* pool = [] {
        auto* p = new TRecordBlockPool;
        // SetKeep takes no lock. That holds because it runs only here, inside the initialisation
        // of a function static, before another thread can reach the pool.
        p->SetKeep(MemoryManager().GetFreeMemorySize());
        return p;
    }();
    return *pool;
}

} // namespace

// The class stored beside the pointer tells where the block came from: 0 and up means the pool, -1
// the engine's memory manager. AddCacheBlock sets it together with the block, and mixing them up
// would free memory with the wrong allocator.
void TABSRecordBlockRelease::operator()(uint8_t* block) const noexcept {
    if (!block) return;
    if (PoolClass >= 0) {
        RecordBlockPool().Give(block, PoolClass);
        return;
    }
    try {
        MemoryManager().FreeMem(block);
    } catch (...) {
        // Destructors never throw; an overrun found here is already freed.
    }
}

// ---------------------------------------------------------------------------------------------------
// Temporary record manager

TABSTemporaryRecordManager::TABSTemporaryRecordManager(int32_t recordBufferSize, int32_t recordsPerPage,
                                                       int32_t allocRecordsBy, bool disableTempFiles)
    : TABSBaseRecordManager(recordBufferSize), FRecordsPerPage(std::max(recordsPerPage, 1)),
      FPageSize(FRecordsPerPage * recordBufferSize),
      FMaxCachedRecordCount(CountThatFits(MemoryManager().GetFreeMemorySize() / 10, recordBufferSize)),
      FAllocRecordsBy(std::max(allocRecordsBy, 1)), FDisableTempFiles(disableTempFiles) {
    // The memory limit was fixed by the initialisers: a tenth of the free memory divided by the
    // record size, so 1,000,000,000 free bytes and 100-byte records allow 1,000,000 records in
    // memory. It is not measured again later.
    if (recordBufferSize <= 0) RaiseABSError(10124, "Invalid record size = 0");
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() {
    FCacheBlocks.clear();
    FTempPage.reset();
    FTempPageFile.reset();
}

int64_t TABSTemporaryRecordManager::Position(const TABSPageItemID& recordID) {
    // PageNo carries the low 32 bits and PageItemNo the next 16. PageNo goes through uint32_t
    // first, since from position 2^31 on it is negative as a signed number and would otherwise
    // spread its sign over the upper bits.
    return static_cast<int64_t>(static_cast<uint32_t>(recordID.PageNo)) | (static_cast<int64_t>(recordID.PageItemNo) << 32);
}

TABSPageItemID TABSTemporaryRecordManager::RecordIDAt(int64_t position) {
    // The reverse of Position: 4,294,967,301, which is 2^32 + 5, becomes PageNo 5 and PageItemNo
    // 1. Bits above the 48th are lost, which is why appends stop at 2^48 records.
    return TABSPageItemID{static_cast<int32_t>(static_cast<uint32_t>(position & 0xFFFFFFFF)),
                          static_cast<uint16_t>((position >> 32) & 0xFFFF)};
}

// Gives up all blocks and the file but keeps the write buffer for later use. FLastCacheBlock may
// be left pointing past the end; CachedRecord checks it before using it.
void TABSTemporaryRecordManager::Empty(int32_t /*sessionID*/) {
    FRecordCount = 0;
    FCacheBlocks.clear();
    FCacheBlockStart.clear();
    FCachedRecordCount = 0;
    FAllocatedRecordCount = 0;
    FTempPageRecordCount = 0;
    FTempPageFile.reset(); // the file vanishes when closed
    AdvanceTableState();
}

void TABSTemporaryRecordManager::EmptyKeepingFirstBlock() {
    if (FCacheBlocks.empty()) return Empty(0);
    // The second block starts where the first one ends, so with starts 0 and 1310 the first holds
    // 1310 records. With a single block the whole allocated count is its size.
    const int64_t firstBlockRecords = FCacheBlockStart.size() > 1 ? FCacheBlockStart[1] : FAllocatedRecordCount;
    FRecordCount = 0;
    FCacheBlocks.erase(FCacheBlocks.begin() + 1, FCacheBlocks.end());
    FCacheBlockStart.resize(1);
    FLastCacheBlock = 0;
    FCachedRecordCount = 0;
    // Has to match the one block left: AddCacheBlock uses this count as the start of the next
    // block, and a larger value would leave positions without memory.
    FAllocatedRecordCount = static_cast<int32_t>(firstBlockRecords);
    FTempPageRecordCount = 0;
    FTempPageFile.reset(); // the file vanishes when closed
    AdvanceTableState();
}

// The bound is the allocated room, not the records written, because AddRecord asks for a slot
// before filling it. A read also updates FLastCacheBlock, so readers need the table lock as much
// as writers do.
uint8_t* TABSTemporaryRecordManager::CachedRecord(int64_t position) {
    if (position < 0 || position >= FAllocatedRecordCount || FCacheBlocks.empty())
        RaiseABSError(10129, "Invalid record position = %d", static_cast<int32_t>(position));
    // Records are mostly read in order: the block of the last one found is tried first.
    size_t block = FLastCacheBlock;
    if (block >= FCacheBlockStart.size() || position < FCacheBlockStart[block] ||
        (block + 1 < FCacheBlockStart.size() && position >= FCacheBlockStart[block + 1])) {
        // Finds the first block starting after the position; the one before it holds the record.
        // With starts 0, 1000 and 2000, position 1500 finds index 2 and so uses block 1, as does
        // position 1000.
        const auto after = std::upper_bound(FCacheBlockStart.begin(), FCacheBlockStart.end(), position);
        block = static_cast<size_t>(after - FCacheBlockStart.begin()) - 1;
        FLastCacheBlock = block;
    }
    return FCacheBlocks[block].get() + (position - FCacheBlockStart[block]) * FRecordBufferSize;
}

void TABSTemporaryRecordManager::FlushTempPage() {
    // Also covers a table that never spilled, for which no file exists yet.
    if (FTempPageRecordCount == 0) return;
    if (FTempPageRecordCount > FRecordsPerPage)
        RaiseABSError(10126, "Invalid record count = %d. Limit is %d", FTempPageRecordCount, FRecordsPerPage);
    // The buffered records are the last ones counted in FRecordCount, and the file starts with the
    // first record beyond the memory limit. With a limit of 1000, 1020 records and 10 buffered,
    // they go to slot 10 of the file.
    const int64_t position = (FRecordCount - FMaxCachedRecordCount - FTempPageRecordCount) * FRecordBufferSize;
    ABSSetStreamPosition(*FTempPageFile, 10128, position);
    ABSSaveDataToStream(FTempPage.get(), static_cast<int64_t>(FTempPageRecordCount) * FRecordBufferSize,
                        *FTempPageFile, 10125);
    // Cleared only after the write, so the records stay buffered if it throws.
    FTempPageRecordCount = 0;
}

bool TABSTemporaryRecordManager::AddRecord(int32_t /*sessionID*/, const uint8_t* recordBuffer, TABSPageItemID& recordID) {
    // A position has to fit the 48 bits that a record identifier can hold.
    if (FRecordCount >= (int64_t(1) << 48)) RaiseABSError(20303, "Too many records in temporary table");
    // Once the limit is reached the cached count stops growing, so every later record takes this
    // branch until the table is emptied. With temporary files disabled it is not taken at all, and
    // memory blocks have to hold everything.
    if (!FDisableTempFiles && FCachedRecordCount >= FMaxCachedRecordCount) {
        if (!FTempPageFile) FTempPageFile = TFileStream::CreateAnonymous();
        if (!FTempPage) FTempPage = ABSAllocBuffer(FPageSize);
        // The write buffer goes to the file once it is full.
        if (FTempPageRecordCount == FRecordsPerPage) FlushTempPage();
        // The flush has to come before this record is counted, because FlushTempPage works out the
        // file offset from FRecordCount and the number of buffered records.
        std::memcpy(FTempPage.get() + static_cast<int64_t>(FTempPageRecordCount) * FRecordBufferSize, recordBuffer,
                    static_cast<size_t>(FRecordBufferSize));
        ++FTempPageRecordCount;
        recordID = RecordIDAt(FRecordCount);
        ++FRecordCount;
        AdvanceTableState();
        return true;
    }
    // Comes before the record counts change, so a failed allocation leaves them as they were.
    if (FCachedRecordCount == FAllocatedRecordCount) AddCacheBlock();
    ++FCachedRecordCount;
    // No record is in the file on this path, so FRecordCount is also the index of the first free
    // slot in memory.
    std::memcpy(CachedRecord(FRecordCount), recordBuffer, static_cast<size_t>(FRecordBufferSize));
    recordID = RecordIDAt(FRecordCount);
    ++FRecordCount;
    // Appending changes the table like any other change: bitmaps and temporary indexes go stale.
    AdvanceTableState();
    return true;
}

void TABSTemporaryRecordManager::AddCacheBlock() {
    // One more block; the blocks already held stay where they are (no copy of the records).
    const int64_t largest = std::max<int64_t>(FAllocRecordsBy, (int64_t{8} << 20) / FRecordBufferSize);
    // The first block holds FAllocRecordsBy records; later ones ask for as many as are already
    // allocated, which doubles the room until a block reaches about 8 MiB. Large tables thus need
    // few blocks, and small ones waste little.
    int64_t records =
        FCacheBlocks.empty() ? FAllocRecordsBy
                             : std::min(largest, std::max<int64_t>(FAllocRecordsBy, FAllocatedRecordCount));
    // Added in 64 bits, since the allocated count is a 32-bit field that the sum could overflow.
    if (int64_t{FAllocatedRecordCount} + records > INT32_MAX)
        RaiseABSError(20303, "Too many records in temporary table");
    // Not cleared: each record slot is written whole before it can be read. A pooled block is
    // filled with as many records as it holds.
    const int32_t blockClass = PooledBlockClass(records * FRecordBufferSize);
    TABSRecordBlockPtr block;
    if (blockClass >= 0) {
        // The smart pointer owns the block before it enters the vector, so it returns to the pool
        // if push_back throws.
        block = TABSRecordBlockPtr(RecordBlockPool().Take(blockClass), TABSRecordBlockRelease{blockClass});
        // 1000 records of 100 bytes need 100,000 bytes and get a block of 131,072, which holds
        // 1310 records. The second bound keeps the total within 32 bits.
        records = std::min<int64_t>(static_cast<int64_t>(PooledBlockBytes(blockClass)) / FRecordBufferSize,
                                    INT32_MAX - int64_t{FAllocatedRecordCount});
    } else {
        // Requests below 32 KiB or above 8 MiB come here and get exactly the size asked for. Class
        // -1 sends the block back to the memory manager.
        block = TABSRecordBlockPtr(static_cast<uint8_t*>(MemoryManager().GetMem(records * FRecordBufferSize)),
                                   TABSRecordBlockRelease{-1});
    }
    FCacheBlocks.push_back(std::move(block));
    // Both vectors grow together: entry i is the position of the first record in block i, and the
    // rising order is what the binary search relies on.
    FCacheBlockStart.push_back(FAllocatedRecordCount);
    FAllocatedRecordCount += static_cast<int32_t>(records);
}

// Lends out free slots so that the caller can build rows in place. Nothing is counted until
// AddReservedRecords is told how many were written, and no other append or emptying may come
// between. With 1310 slots, 1300 of them used and 64 wanted, 10 are granted; null means the rows
// must go through AddRecords.
uint8_t* TABSTemporaryRecordManager::ReserveRecords(int32_t wanted, int32_t& granted) {
    granted = 0;
    // Only while every record is in memory and the next one stays there.
    if (wanted <= 0 || FCachedRecordCount != FRecordCount || FRecordCount + wanted > (int64_t(1) << 48)) return nullptr;
    // Tested before a block is added, so no memory is taken for records that belong in the file.
    if (!FDisableTempFiles && FCachedRecordCount >= FMaxCachedRecordCount) return nullptr;
    if (FCachedRecordCount == FAllocatedRecordCount) AddCacheBlock();
    int64_t room = FAllocatedRecordCount - int64_t{FCachedRecordCount};
    // A block may hold more slots than the memory limit allows; those beyond the limit are not
    // handed out.
    if (!FDisableTempFiles) room = std::min<int64_t>(room, int64_t{FMaxCachedRecordCount} - FCachedRecordCount);
    granted = static_cast<int32_t>(std::min<int64_t>(room, wanted));
    // A block is added only when the earlier ones are full, so the free slots are always in the
    // last block.
    return FCacheBlocks.back().get() + (FRecordCount - FCacheBlockStart.back()) * FRecordBufferSize;
}

// The rows already lie in their slots, so only the counts move. A count below the granted number
// is fine: the unused slots are filled by the next append.
void TABSTemporaryRecordManager::AddReservedRecords(int32_t count) {
    if (count <= 0) return;
    // Refuses a count that would take in slots that do not exist, or a call made after records
    // went to the file, where memory positions and record positions no longer agree.
    if (FCachedRecordCount != FRecordCount || int64_t{FCachedRecordCount} + count > FAllocatedRecordCount)
        RaiseABSError(10126, "Invalid record count = %d. Limit is %d", count, FAllocatedRecordCount - FCachedRecordCount);
    FCachedRecordCount += count;
    FRecordCount += count;
    AdvanceTableState();
}

// Copies as many rows at a time as the last block has room for and leaves each special case to
// AddRecord. With room for 10 and 25 rows to add, 10 are copied, one goes through AddRecord, which
// adds a block, and the other 14 are copied into that block if it has the room.
void TABSTemporaryRecordManager::AddRecords(const uint8_t* rows, size_t stride, int32_t count) {
    const auto size = static_cast<size_t>(FRecordBufferSize);
    while (count > 0) {
        // Room in the last memory block, while the records stay in memory (none in the file yet).
        int64_t room = FAllocatedRecordCount - int64_t{FCachedRecordCount};
        if (!FDisableTempFiles) room = std::min<int64_t>(room, int64_t{FMaxCachedRecordCount} - FCachedRecordCount);
        if (room <= 0 || FCachedRecordCount != FRecordCount || FCacheBlocks.empty() ||
            FRecordCount + count > (int64_t(1) << 48)) {
            // A new block, the file, or the limit: one record the ordinary way.
            TABSPageItemID id;
            // The record session is 0 because AddRecord does not use it. After this single record
            // the loop looks at the room again, so bulk copying resumes in a new block; once
            // records spill to the file, each row comes this way.
            if (!AddRecord(0, rows, id)) RaiseABSError(10134, "Cannot append record");
            rows += stride;
            --count;
            continue;
        }
        const auto n = static_cast<int32_t>(std::min<int64_t>(room, count));
        uint8_t* to = FCacheBlocks.back().get() + (FRecordCount - FCacheBlockStart.back()) * FRecordBufferSize;
        // Rows that lie back to back go in one copy; otherwise only the first record-size bytes of
        // each stride are taken.
        if (stride == size) {
            std::memcpy(to, rows, size * static_cast<size_t>(n));
        } else {
            for (int32_t i = 0; i < n; ++i) std::memcpy(to + size * static_cast<size_t>(i), rows + stride * static_cast<size_t>(i), size);
        }
        rows += stride * static_cast<size_t>(n);
        count -= n;
        FCachedRecordCount += n;
        FRecordCount += n;
        AdvanceTableState();
    }
}

// Neither updating nor deleting is supported. A deletion would shift the positions that
// identifiers, navigation and record numbers are built on.
bool TABSTemporaryRecordManager::UpdateRecord(int32_t, const uint8_t*, const TABSPageItemID&) { return false; }

bool TABSTemporaryRecordManager::DeleteRecord(int32_t, TABSPageItemID&) { return false; }

void TABSTemporaryRecordManager::ReadRecord(int64_t position, uint8_t* recordBuffer) {
    if (!FDisableTempFiles && position >= FMaxCachedRecordCount) {
        // The wanted record may still be in the write buffer. Writing it out early does no harm:
        // the next append starts the buffer afresh, and its offset is worked out from the counts.
        FlushTempPage();
        // The file holds only the records past the memory limit. With a limit of 1000 and 100-byte
        // records, position 1004 is read at byte 400.
        const int64_t at = (position - FMaxCachedRecordCount) * FRecordBufferSize;
        ABSSetStreamPosition(*FTempPageFile, 10129, at);
        ABSLoadDataFromStream(recordBuffer, FRecordBufferSize, *FTempPageFile, 10130);
        return;
    }
    std::memcpy(recordBuffer, CachedRecord(position), static_cast<size_t>(FRecordBufferSize));
}

void TABSTemporaryRecordManager::GetRecordBuffer(int32_t /*sessionID*/, TABSNavigationInfo& info) {
    using M = TABSGetRecordMode;
    using R = TABSGetRecordResult;
    // Set first, so that the bare returns below report an error, such as asking for the current
    // record while standing before the first one.
    info.GetRecordResult = R::grrError;
    if (FRecordCount == 0) {
        info.GetRecordResult = R::grrEOF;
        return;
    }
    int64_t position = -1;
    // Standing before the first record: stepping back stays at the beginning, stepping forward
    // gives position 0. LastPosition mirrors this behind the last record.
    if (info.FirstPosition) {
        if (info.GetRecordMode == M::grmPrior) info.GetRecordResult = R::grrBOF;
        if (info.GetRecordMode != M::grmNext) return;
        position = 0;
    } else if (info.LastPosition) {
        if (info.GetRecordMode == M::grmNext) info.GetRecordResult = R::grrEOF;
        if (info.GetRecordMode != M::grmPrior) return;
        position = FRecordCount - 1;
    } else {
        const int64_t current = Position(info.RecordID);
        switch (info.GetRecordMode) {
        case M::grmCurrent:
            if (current >= FRecordCount) return;
            position = current;
            break;
        case M::grmNext:
            // At the end only the result is set. The identifier and position flags keep their
            // values, so the caller still stands on the same record.
            if (current + 1 >= FRecordCount) {
                info.GetRecordResult = R::grrEOF;
                return;
            }
            position = current + 1;
            break;
        case M::grmPrior:
            if (current == 0) {
                info.GetRecordResult = R::grrBOF;
                return;
            }
            // An identifier can lie past the end when the table was emptied and refilled with
            // fewer records. From position 50 in a table of 10, the step back lands on 9, the last
            // record.
            position = std::min(current, FRecordCount) - 1;
            break;
        }
    }
    // Without a buffer the step only moves the position, which saves reading the file.
    if (info.RecordBuffer) ReadRecord(position, info.RecordBuffer);
    info.RecordID = RecordIDAt(position);
    info.FirstPosition = false;
    info.LastPosition = false;
    info.GetRecordResult = R::grrOK;
}

int32_t TABSTemporaryRecordManager::CompareRecordID(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) {
    // Compared as positions, which is the order of insertion. Comparing PageNo directly would go
    // wrong from 2^31 on, where it turns negative.
    const int64_t a = Position(recordID1), b = Position(recordID2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int64_t TABSTemporaryRecordManager::GetApproximateRecNo(int32_t, const TABSPageItemID& recordID) {
    const int64_t p = Position(recordID);
    // Exact here, since there are no gaps between records: position 0 is number 1. An identifier
    // past the end gives -1.
    return p < FRecordCount ? p + 1 : -1;
}

// ---------------------------------------------------------------------------------------------------
// Temporary page manager

TABSTemporaryPageManager::TABSTemporaryPageManager(bool disableTempFiles)
    : FMaxMemoryPageCount(CountThatFits(MemoryManager().GetFreeMemorySize() / 10, kTempPageSize)),
      FMemoryPageManager(kTempPageSize), FDisableTempFiles(disableTempFiles) {
    SetPageGeometry(kTempPageSize, 0);
}

TABSTemporaryPageManager::~TABSTemporaryPageManager() { ClearAllPages(); }

TFileStream& TABSTemporaryPageManager::PageFile() {
    // Created at the first page that needs it, so a table whose index pages fit in memory opens no
    // file.
    if (!FTempPageFile) FTempPageFile = TFileStream::CreateAnonymous();
    return *FTempPageFile;
}

void TABSTemporaryPageManager::InternalAddPage(TABSPage* page) {
    // The limit applies to page numbers handed out, not to pages in use: removing a page does not
    // lower FAllocatedPageCount.
    if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
        const int32_t pageNo = FAllocatedPageCount;
        TFileStream& file = PageFile();
        ++FAllocatedPageCount;
        FAllocatedPageMap.SetSize(FAllocatedPageCount);
        ++FPageCount;
        FAllocatedPageMap.SetBit(pageNo, true);
        const int64_t needed = int64_t(kTempPageSize) * FAllocatedPageCount;
        // Grows by half more than needed, so that the file is not resized for each page: 1000
        // pages need 4,096,000 bytes and the file gets 6,144,000. Offsets count from page 0, so
        // the room of the pages held in memory stays unused at the start.
        if (file.Size() < needed) file.SetSize(needed * 3 / 2);
        page->SetPageNo(pageNo);
        page->AllocPageBuffer();
        return;
    }
    FMemoryPageManager.InternalAddPage(page);
    const int32_t pageNo = page->PageNo();
    // The memory manager picks the number. The count and the map grow only when it lies beyond
    // those known so far.
    if (pageNo >= FAllocatedPageCount) {
        FAllocatedPageCount = pageNo + 1;
        FAllocatedPageMap.SetSize(FAllocatedPageCount);
    }
    FAllocatedPageMap.SetBit(pageNo, true);
    ++FPageCount;
}

void TABSTemporaryPageManager::InternalRemovePage(int32_t pageNo) {
    // Numbers out of range and pages already removed are ignored, so FPageCount is not lowered
    // twice for one page.
    if (pageNo < 0 || pageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(pageNo)) return;
    --FPageCount;
    FAllocatedPageMap.SetBit(pageNo, false);
    // For a page in the file, clearing the bit is all that happens; its place in the file is not
    // given back.
    if (!InFile(pageNo)) FMemoryPageManager.InternalRemovePage(pageNo);
}

bool TABSTemporaryPageManager::InternalReadPage(TABSPage* page) {
    const int32_t pageNo = page->PageNo();
    // The size is tested before the bit, which must exist to be read. A removed page raises an
    // error instead of returning what was last stored there.
    if (pageNo < 0 || pageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(pageNo))
        RaiseABSError(10396, "Page allocation not released");
    if (!InFile(pageNo)) return FMemoryPageManager.InternalReadPage(page);
    // A file page that is allocated but was never written can still be read, because
    // InternalAddPage made the file and sized it to cover the page.
    if (!FTempPageFile) RaiseABSError(30482, "Invalid pointer");
    if (!page->PageBuffer()) page->AllocPageBuffer();
    ABSSetStreamPosition(*FTempPageFile, 10129, int64_t(pageNo) * kTempPageSize);
    ABSLoadDataFromStream(page->PageBuffer(), kTempPageSize, *FTempPageFile, 10130);
    return true;
}

void TABSTemporaryPageManager::InternalWritePage(TABSPage* page) {
    const int32_t pageNo = page->PageNo();
    if (pageNo < 0 || pageNo >= FAllocatedPageMap.Size() || !FAllocatedPageMap.GetBit(pageNo))
        RaiseABSError(10397, "Page allocation not released");
    if (!InFile(pageNo)) {
        FMemoryPageManager.InternalWritePage(page);
        return;
    }
    TFileStream& file = PageFile();
    // Each page has its fixed place by number, so writing it again replaces the former contents.
    ABSSetStreamPosition(file, 10128, int64_t(pageNo) * kTempPageSize);
    ABSSaveDataToStream(page->PageBuffer(), kTempPageSize, file, 10125);
}

// ---------------------------------------------------------------------------------------------------
// Temporary table data

TABSTemporaryTableData::TABSTemporaryTableData(TABSDatabaseData* databaseData, int32_t recordsPerPage,
                                               int32_t allocRecordsBy)
    : TABSInProcessTableData(databaseData, allocRecordsBy), FRecordsPerPage(recordsPerPage) {}

TABSTemporaryTableData::~TABSTemporaryTableData() {
    FBLOBFile.reset();
    ReleaseStorage();
}

TABSTemporaryRecordManager* TABSTemporaryTableData::TemporaryRecordManager() const {
    // The unchecked cast rests on CreateRecordManager, which puts this type into FRecordManager.
    return static_cast<TABSTemporaryRecordManager*>(FRecordManager.get());
}

void TABSTemporaryTableData::CreateRecordManager() {
    // The old manager goes first, so that its blocks are back in the pool before the new one asks
    // for any.
    FRecordManager.reset();
    FRecordManager = std::make_unique<TABSTemporaryRecordManager>(
        FFieldManager->FieldDefs().GetMemoryRecordBufferSize(), FRecordsPerPage, FAllocRecordsBy, FDisableTempFiles);
}

void TABSTemporaryTableData::ApplySessionChanges(TABSStorageCursor* cursor) {
    // Outside a transaction page changes take effect at once; inside one they are left pending.
    // Without a cursor or session nothing is applied.
    if (cursor && cursor->Session && !cursor->Session->InTransaction) FPageManager->ApplyChanges(SessionOf(cursor));
}

void TABSTemporaryTableData::CreateTable(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs,
                                         const TABSIndexDefs& indexDefs, const TABSConstraintDefs& constraintDefs) {
    TABSTableDataLock lock(this);
    if (fieldDefs.Count() == 0) RaiseABSError(10132, "Error creating table - no fields were specified");
    // Taken over before anything is built, because the page manager, the record manager and the
    // BLOB stream all depend on FDisableTempFiles.
    if (cursor) {
        FTableName = cursor->TableName;
        FDisableTempFiles = cursor->FDisableTempFiles;
    }
    // The old parts that may use pages are dropped while their page manager still exists. The
    // plain pointer is cleared before its owner is replaced, so it does not point at a destroyed
    // object in between.
    FConstraintManager.reset();
    FIndexManager.reset();
    FRecordManager.reset();
    FPageManager = nullptr;
    FOwnPageManager = std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles);
    FPageManager = FOwnPageManager.get();
    CreateFieldManager(fieldDefs);
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    // Needs the field manager made above, since the record size comes from the field definitions.
    CreateRecordManager();
    if (cursor) InitCursorRecordSize(cursor);
    FBLOBFile.reset();
    // Made at once for tables with BLOB columns, because opening a value for reading raises an
    // error while there is no stream.
    if (FFieldManager->BlobFieldsPresent()) BlobFileForWriting();
    FIndexManager->CreateIndexesByIndexDefs(SessionOf(cursor), nullptr); // empty trees
    ApplySessionChanges(cursor);
}

TABSStream& TABSTemporaryTableData::BlobFileForWriting() {
    if (!FBLOBFile) {
        if (FDisableTempFiles)
            FBLOBFile = std::make_unique<TABSMemoryStream>(nullptr, 0x100000);
        else
            FBLOBFile = std::make_unique<TABSTemporaryStream>(false);
    }
    return *FBLOBFile;
}

void TABSTemporaryTableData::EmptyTable(TABSStorageCursor* cursor) {
    EmptyRecords(cursor, false);
}

void TABSTemporaryTableData::EmptyForRefill(TABSStorageCursor* cursor) {
    EmptyRecords(cursor, true);
}

void TABSTemporaryTableData::EmptyRecords(TABSStorageCursor* cursor, bool keepFirstBlock) {
    TABSTableDataLock lock(this);
    // The offsets in the records point into this stream, so both are emptied together under one
    // lock. The next stored value makes a new stream.
    FBLOBFile.reset();
    EmptyTableLocked(cursor);
    // A refill keeps the first block and can write to it without going back to the pool; otherwise
    // all blocks are given up.
    if (FRecordManager && keepFirstBlock) TemporaryRecordManager()->EmptyKeepingFirstBlock();
    else if (FRecordManager) FRecordManager->Empty(kSystemSessionID);
    // Pages changed under the system session are applied in any case, those of the cursor's
    // session only outside a transaction.
    if (FPageManager) FPageManager->ApplyChanges(kSystemSessionID);
    ApplySessionChanges(cursor); // the indexes were emptied with the cursor's session
}

void TABSTemporaryTableData::DeleteTable(TABSStorageCursor* cursor, bool designMode) {
    TABSTableData::DeleteTable(cursor, designMode);
    // In design mode a table that cursors still use stays with the database.
    if (designMode && !FCursorList.empty()) return;
    TABSDatabaseData* db = FDatabaseData;
    auto* temp = dynamic_cast<TABSTemporaryDatabaseData*>(db);
    // On true the object is a spare or already destroyed, so nothing of it may be touched
    // afterwards.
    if (temp && temp->KeepSpareTable(this)) return; // kept, or freed
    db->FreeTableData(this); // destroys this object
}

bool TABSTemporaryTableData::FitsAsSpare(const TABSStorageCursor& cursor, const TABSFieldDefs& fieldDefs,
                                         const TABSIndexDefs& indexDefs, const TABSConstraintDefs& constraintDefs) const {
    // Only plain tables are matched, with neither indexes nor constraints on either side. The
    // temporary file setting has to agree as well, because the managers a spare keeps were built
    // with it.
    if (!FFieldManager || !FRecordManager || !FPageManager || indexDefs.Count() != 0 || constraintDefs.Count() != 0 ||
        (FIndexManager && FIndexManager->IndexDefs().Count() != 0) ||
        (FConstraintManager && FConstraintManager->ConstraintDefs().Count() != 0) ||
        FDisableTempFiles != cursor.FDisableTempFiles)
        return false;
    const TABSFieldDefs& own = FFieldManager->FieldDefs();
    // Compared by place, so the same columns in another order do not match. The count comes first,
    // which keeps the index valid in both lists.
    if (own.Count() != fieldDefs.Count()) return false;
    for (int32_t i = 0; i < own.Count(); ++i)
        if (!own.GetFieldDef(i)->SameColumnAs(*fieldDefs.GetFieldDef(i))) return false;
    return true;
}

void TABSTemporaryTableData::DropIndexesForSpare() {
    TABSTableDataLock lock(this);
    if (!FIndexManager || FIndexManager->IndexDefs().Count() == 0) return;
    // The indexes are dropped through the page manager they live in and the change is applied,
    // before that page manager is replaced below.
    FIndexManager->DropAllIndexes(kSystemSessionID);
    FPageManager->ApplyChanges(kSystemSessionID);
    // The pages the indexes took go with their page manager: a spare holds no memory of them.
    FIndexManager.reset();
    FPageManager = nullptr;
    FOwnPageManager = std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles);
    FPageManager = FOwnPageManager.get();
    // An empty index manager takes the place of the old one, bound to the new page manager, so the
    // reused table can be given indexes like a new one.
    CreateIndexManager(TABSIndexDefs());
}

// Expects a table that FitsAsSpare accepted and that was emptied when it was put aside. The field,
// record and page managers stay, so only the name, the cursor's record size and the BLOB stream
// are set up.
void TABSTemporaryTableData::ReuseAsNew(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    FTableName = cursor->TableName;
    InitCursorRecordSize(cursor);
    FBLOBFile.reset();
    if (FFieldManager->BlobFieldsPresent()) BlobFileForWriting();
}

int64_t TABSTemporaryTableData::GetRecordBitmapSize(int32_t /*sessionID*/) {
    TABSTableDataLock lock(this);
    // Without deletions the positions have no holes, so the record count covers every position a
    // bitmap has to mark.
    return FRecordManager ? FRecordManager->RecordCount() : 0;
}

int64_t TABSTemporaryTableData::BlobOffset(const uint8_t* recordBuffer, int32_t fieldNo) const {
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    if (fieldNo < 0 || fieldNo >= defs.Count()) RaiseABSError(30402, "Field #%d not found", fieldNo);
    // A BLOB column's slot in the record holds only the place of the value in FBLOBFile, as 8
    // little-endian bytes. The callers test the null bit first, since a null column has no valid
    // offset.
    return LoadLE<int64_t>(recordBuffer + defs.GetFieldDef(fieldNo)->MemoryOffset);
}

void TABSTemporaryTableData::WriteBLOBFieldToRecordBuffer(TABSStorageCursor* cursor, int32_t fieldNo,
                                                          TABSStream& blobStream) {
    TABSTableDataLock lock(this);
    auto* local = dynamic_cast<TABSLocalBLOBStream*>(&blobStream);
    if (!local) RaiseABSError(10144, "Nil pointer occured");
    // An untouched stream leaves the record pointing at the value it already has.
    if (!local->Modified() || !cursor->FCurrentRecordBuffer) return;
    TABSBLOBDescriptor blob;
    const std::vector<uint8_t> bytes = local->StoredBytes(blob);
    if (local->Size() <= 0) {
        // A value emptied by the user is stored as null, with nothing written to the BLOB stream.
        ABSSetBit(true, fieldNo, cursor->FCurrentRecordBuffer);
        return;
    }
    const TABSPartialTemporaryBLOBDescriptor d{static_cast<int32_t>(blob.NumBlocks), blob.UncompressedSize,
                                               static_cast<int64_t>(bytes.size())};
    // A changed value is appended anew and the record turned to it. The former bytes stay in the
    // stream until the table is emptied.
    AppendValue(cursor->FCurrentRecordBuffer, fieldNo, d, bytes.data());
}

std::unique_ptr<TABSStream> TABSTemporaryTableData::InternalCreateBlobStream(TABSStorageCursor* cursor, bool toInsert,
                                                                             int32_t fieldNo, TABSBLOBOpenMode openMode) {
    TABSTableDataLock lock(this);
    if (!FBLOBFile && !toInsert && openMode != TABSBLOBOpenMode::bomWrite)
        RaiseABSError(10140, "Nil pointer occured");
    TABSBLOBDescriptor descriptor = NewBlobDescriptor(fieldNo);
    auto storage = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
    uint8_t* buffer = cursor ? cursor->FCurrentRecordBuffer : nullptr;
    // Stays true for an insert, for write mode, for a null column and without a record buffer. In
    // those cases the stream starts empty and nothing is read.
    bool toCreate = true;
    if (!toInsert && openMode != TABSBLOBOpenMode::bomWrite && buffer && !ABSGetBit(fieldNo, buffer)) {
        if (!FBLOBFile) RaiseABSError(10140, "Nil pointer occured");
        ABSSetStreamPosition(*FBLOBFile, 10141, BlobOffset(buffer, fieldNo));
        uint8_t head[kBlobDescriptorSize];
        ABSLoadDataFromStream(head, kBlobDescriptorSize, *FBLOBFile, 10142);
        // The stored head is 4 bytes of block count, 8 of uncompressed size and 8 of stored size,
        // so the stored size begins at byte 12.
        const int64_t size = LoadLE<int64_t>(head + 12);
        // Checked before the vector is made, so a damaged size cannot ask for a huge amount of
        // memory or read past the end.
        if (size < 0 || size > FBLOBFile->Size() - FBLOBFile->Position())
            RaiseABSReadError(10142, FBLOBFile->Position(), FBLOBFile->Size(), size, 0);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        ABSLoadDataFromStream(bytes.data(), size, *FBLOBFile, 10142);
        if (size > 0) storage->WriteBuffer(bytes.data(), size);
        // Rewound because the copying left the position at the end, while the compressed stream is
        // built on this storage next.
        storage->SetPosition(0);
        descriptor.NumBlocks = LoadLE<int32_t>(head);
        descriptor.UncompressedSize = LoadLE<int64_t>(head + 4);
        toCreate = false;
    }
    auto compressed = std::make_unique<TABSCompressedBLOBStream>(*storage, descriptor, toCreate, false);
    // The value is worked on as a private copy; it reaches the table when
    // WriteBLOBFieldToRecordBuffer appends it. Moving the pointer does not move the storage
    // object, so what the compressed stream was given stays in place.
    return std::make_unique<TABSLocalBLOBStream>(std::move(storage), std::move(compressed), cursor, openMode, fieldNo);
}

// Hands out the value in its stored form without unpacking it, so that SetDirectBlobData can put
// it into another table as it is. A null column gives a default descriptor and no data.
void TABSTemporaryTableData::GetDirectBlobData(TABSStorageCursor* /*cursor*/, int32_t fieldNo, uint8_t* recordBuffer,
                                               TABSPartialTemporaryBLOBDescriptor& descriptor, ABSMemPtr& blobData) {
    TABSTableDataLock lock(this);
    descriptor = TABSPartialTemporaryBLOBDescriptor{};
    blobData.reset();
    if (ABSGetBit(fieldNo, recordBuffer)) return;
    if (!FBLOBFile) RaiseABSError(10509, "Nil pointer occured");
    // The stream is shared by all values of the table, so its position is put back after the read.
    const int64_t saved = FBLOBFile->Position();
    ABSSetStreamPosition(*FBLOBFile, 10509, BlobOffset(recordBuffer, fieldNo));
    uint8_t head[kBlobDescriptorSize];
    ABSLoadDataFromStream(head, kBlobDescriptorSize, *FBLOBFile, 10510);
    descriptor.NumBlocks = LoadLE<int32_t>(head);
    descriptor.UncompressedSize = LoadLE<int64_t>(head + 4);
    descriptor.CompressedSize = LoadLE<int64_t>(head + 12);
    // The size comes from the file: it must lie within what the file holds after the descriptor.
    if (descriptor.CompressedSize < 0 || descriptor.CompressedSize > FBLOBFile->Size() - FBLOBFile->Position())
        RaiseABSReadError(10510, FBLOBFile->Position(), FBLOBFile->Size(), descriptor.CompressedSize, 0);
    // With a stored size of 0 the data pointer stays null, and the descriptor alone describes the
    // value.
    if (descriptor.CompressedSize > 0) {
        blobData = ABSAllocBuffer(descriptor.CompressedSize);
        ABSLoadDataFromStream(blobData.get(), descriptor.CompressedSize, *FBLOBFile, 10510);
    }
    FBLOBFile->SetPosition(saved);
}

void TABSTemporaryTableData::SetDirectBlobData(TABSStorageCursor* /*cursor*/, int32_t fieldNo, uint8_t* recordBuffer,
                                               const TABSPartialTemporaryBLOBDescriptor& descriptor,
                                               const uint8_t* blobData) {
    TABSTableDataLock lock(this);
    if (!FFieldManager) RaiseABSError(10506, "Nil pointer occured");
    // An empty value is marked null without using room in the stream.
    if (descriptor.UncompressedSize == 0) {
        ABSSetBit(true, fieldNo, recordBuffer);
        return;
    }
    AppendValue(recordBuffer, fieldNo, descriptor, blobData);
}

void TABSTemporaryTableData::AppendValue(uint8_t* recordBuffer, int32_t fieldNo,
                                         const TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* blobData) {
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    if (fieldNo < 0 || fieldNo >= defs.Count()) RaiseABSError(30402, "Field #%d not found", fieldNo);
    // An emptied table writes its values into a new BLOB file.
    TABSStream& file = BlobFileForWriting();
    // Values are always added at the end. In a stream of 500 bytes, a value of 30 stored bytes
    // gets offset 500: its head fills bytes 500 to 519, its data 520 to 549.
    const int64_t offset = file.Size();
    ABSSetStreamPosition(file, 10507, offset);
    uint8_t head[kBlobDescriptorSize];
    // The layout of 4, 8 and 8 bytes is the one InternalCreateBlobStream and GetDirectBlobData
    // read back; a change has to be made in all three places and in kBlobDescriptorSize.
    StoreLE<int32_t>(head, descriptor.NumBlocks);
    StoreLE<int64_t>(head + 4, descriptor.UncompressedSize);
    StoreLE<int64_t>(head + 12, descriptor.CompressedSize);
    ABSSaveDataToStream(head, kBlobDescriptorSize, file, 10508);
    if (descriptor.CompressedSize > 0) ABSSaveDataToStream(blobData, descriptor.CompressedSize, file, 10508);
    // The record is changed only after head and data are written, so a failed write leaves it with
    // its former value or null bit.
    StoreLE<int64_t>(recordBuffer + defs.GetFieldDef(fieldNo)->MemoryOffset, offset);
    ABSSetBit(false, fieldNo, recordBuffer);
}

bool TABSTemporaryTableData::InsertRecord(TABSStorageCursor* cursor) {
    return InsertCursorRecord(cursor, 10134, 10135);
}

// Tells whether rows may go straight to the record manager. The direct append methods fill in no
// auto-increment values, store no BLOBs and update no index, so a table that needs any of these
// has to use InsertRecord.
bool TABSTemporaryTableData::TakesPlainAppends() const {
    if (!FRecordManager || !FFieldManager) return false;
    if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) return false;
    // Asked a few times each run of a result: the columns are looked at once per version of them.
    const uint64_t version = FFieldManager->DefinitionsVersion();
    // The answer is kept until the definitions' version changes. Indexes are not part of that
    // version here and are therefore tested on every call.
    if (version != FPlainColumnsVersion) {
        const TABSFieldDefs& defs = FFieldManager->FieldDefs();
        bool plain = true;
        for (int32_t i = 0; plain && i < defs.Count(); ++i) {
            const TABSFieldDef* def = defs.GetFieldDef(i);
            plain = !ABSIsBlobBaseFieldType(def->BaseFieldType) && !ABSIsAutoincAdvancedFieldType(def->AdvancedFieldType);
        }
        FPlainColumns = plain;
        FPlainColumnsVersion = version;
    }
    return FPlainColumns;
}

// Takes the finished record as it is. Callers ask TakesPlainAppends first, because nothing here
// looks after indexes or special columns.
void TABSTemporaryTableData::AppendRecord(const uint8_t* recordBuffer) {
    TABSTableDataLock lock(this);
    TABSPageItemID id;
    if (!FRecordManager->AddRecord(0, recordBuffer, id)) RaiseABSError(10134, "Cannot append record");
}

void TABSTemporaryTableData::AppendRecords(const uint8_t* rows, size_t stride, int32_t count) {
    if (count <= 0) return;
    TABSTableDataLock lock(this);
    TemporaryRecordManager()->AddRecords(rows, stride, count);
}

// The lock ends with this call, yet the returned memory is filled after it. Until AppendReserved
// is called, nobody else may append to or empty the table, or the slots would be given out twice
// or freed.
uint8_t* TABSTemporaryTableData::ReserveAppend(int32_t wanted, int32_t& granted) {
    TABSTableDataLock lock(this);
    return TemporaryRecordManager()->ReserveRecords(wanted, granted);
}

// Count is the number of rows really filled, at most the number granted; 0 gives the whole
// reservation up.
void TABSTemporaryTableData::AppendReserved(int32_t count) {
    if (count <= 0) return;
    TABSTableDataLock lock(this);
    TemporaryRecordManager()->AddReservedRecords(count);
}

TABSGetRecordResult TABSTemporaryTableData::GetRecordBuffer(TABSStorageCursor* cursor,
                                                            TABSGetRecordMode getRecordMode) {
    // The short way serves plain walks in record order. An index, a restricted view or a missing
    // buffer needs the general search of the base class.
    if (cursor->IsIndexApplied() || cursor->IsViewRestricted() || !cursor->FCurrentRecordBuffer || !FRecordManager)
        return TABSInProcessTableData::GetRecordBuffer(cursor, getRecordMode);
    TABSTableDataLock lock(this);
    TABSTemporaryRecordManager& records = *TemporaryRecordManager();
    if (getRecordMode == TABSGetRecordMode::grmNext && !cursor->LastPosition) {
        // A step forward onto a record in memory: copied from its slot.
        const int64_t position =
            cursor->FirstPosition ? 0 : TABSTemporaryRecordManager::Position(cursor->CurrentRecordID) + 1;
        // A null leads on to the full step below, which can also read from the file and reports
        // the end of the table.
        if (const uint8_t* record = records.RecordInMemory(position)) {
            std::memcpy(cursor->FCurrentRecordBuffer, record, static_cast<size_t>(records.RecordBufferSize()));
            cursor->CurrentRecordID = TABSTemporaryRecordManager::RecordIDAt(position);
            cursor->FirstPosition = false;
            return TABSGetRecordResult::grrOK;
        }
    }
    // The general search's last step, without its index and view tests (none applies here).
    TABSNavigationInfo info;
    info.GetRecordMode = getRecordMode;
    info.RecordID = cursor->CurrentRecordID;
    info.RecordBuffer = cursor->FCurrentRecordBuffer;
    info.FirstPosition = cursor->FirstPosition;
    info.LastPosition = cursor->LastPosition;
    // Naming the class makes this a direct call instead of a virtual one, which counts in a loop
    // over all records.
    records.TABSTemporaryRecordManager::GetRecordBuffer(0, info);
    // Copied back whatever the result; at either end of the table info still holds the values put
    // in, so the cursor does not move.
    cursor->CurrentRecordID = info.RecordID;
    cursor->FirstPosition = info.FirstPosition;
    cursor->LastPosition = info.LastPosition;
    return info.GetRecordResult;
}

bool TABSTemporaryTableData::DeleteRecord(TABSStorageCursor* /*cursor*/) { return false; }

bool TABSTemporaryTableData::UpdateRecord(TABSStorageCursor* /*cursor*/) { return false; }

void TABSTemporaryTableData::InternalSetRecNo(TABSStorageCursor* cursor, int64_t recNo) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10136, "Nil pointer occured");
    // Record numbers start at 1, positions at 0: number 5 goes to position 4, and anything below 2
    // to the first record. The number is not compared with the record count here; reading the
    // current record reports an error when it lies past the end.
    cursor->CurrentRecordID = TABSTemporaryRecordManager::RecordIDAt(recNo >= 2 ? recNo - 1 : 0);
}

int64_t TABSTemporaryTableData::InternalGetRecNo(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10137, "Nil pointer occured");
    return TABSTemporaryRecordManager::Position(cursor->CurrentRecordID) + 1;
}

int64_t TABSTemporaryTableData::InternalGetRecordCount(TABSStorageCursor* /*cursor*/) { return CountRecords(10133); }

// ---------------------------------------------------------------------------------------------------
// Temporary database data

TABSTemporaryDatabaseData::TABSTemporaryDatabaseData() : TABSInProcessDatabaseData(u"TEMP") {}

TABSTableData* TABSTemporaryDatabaseData::CreateTableData(TABSStorageCursor* cursor) {
    std::lock_guard guard(FCSect);
    // The write buffer for the file holds 10 records, and the first memory block is asked to hold
    // 1000.
    auto table = std::make_unique<TABSTemporaryTableData>(this, 10, 1000);
    if (cursor) table->SetTableName(cursor->TableName);
    return AddTableData(std::move(table));
}

TABSTableData* TABSTemporaryDatabaseData::TakeSpareTableData(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs,
                                                            const TABSIndexDefs& indexDefs,
                                                            const TABSConstraintDefs& constraintDefs) {
    // A spare takes its name and settings from the cursor, so without one there is nothing to
    // match it with.
    if (!cursor) return nullptr;
    std::unique_ptr<TABSTableData> taken;
    {
        std::lock_guard guard(FCSect);
        // The most recent spare first: its memory is the likeliest still in the processor's cache.
        for (size_t i = FSpareTables.size(); i-- > 0;) {
            // The cast holds because KeepSpareTable, which fills this list, accepts only temporary
            // tables.
            auto* spare = static_cast<TABSTemporaryTableData*>(FSpareTables[i].get());
            if (!spare->FitsAsSpare(*cursor, fieldDefs, indexDefs, constraintDefs)) continue;
            taken = std::move(FSpareTables[i]);
            // Erasing keeps the others in order, oldest first, which KeepSpareTable relies on when
            // it drops one.
            FSpareTables.erase(FSpareTables.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        if (!taken) return nullptr;
        // Set up before it joins the list of tables, so it appears there under its new name. The
        // table's own lock is taken while FCSect is held, the same order as in KeepSpareTable.
        static_cast<TABSTemporaryTableData*>(taken.get())->ReuseAsNew(cursor);
        return AddTableData(std::move(taken));
    }
}

bool TABSTemporaryDatabaseData::KeepSpareTable(TABSTemporaryTableData* table) noexcept {
    std::lock_guard guard(FCSect);
    try {
        // A table that cursors still use, or one with constraints, is not kept. Indexes are no
        // obstacle, since they are dropped below.
        if (!table->CursorList().empty() ||
            (table->ConstraintManager() && table->ConstraintManager()->ConstraintDefs().Count() != 0))
            return false;
        // The room is made while the database still owns the table, so the push_back at the end
        // needs no memory and cannot fail halfway.
        FSpareTables.reserve(kMaxSpareTables);
        std::unique_ptr<TABSTableData> owned = ReleaseTableData(table);
        if (!owned) return false;
        try {
            // Gives back all record blocks, the file and the BLOB values, so a waiting spare holds
            // little more than its column definitions and managers.
            table->EmptyTable(nullptr);
            table->DropIndexesForSpare();
        } catch (...) {
            return true; // owned frees the table
        }
        // The name is cleared so that a waiting spare does not carry that of the deleted table;
        // ReuseAsNew sets the next one.
        table->SetTableName(u"");
        // The columns of the latest results are the likeliest to come again: the oldest spare goes.
        if (FSpareTables.size() >= kMaxSpareTables) FSpareTables.erase(FSpareTables.begin());
        FSpareTables.push_back(std::move(owned));
        return true;
    } catch (...) { // no room to keep it: the caller frees it
        return false;
    }
}

size_t TABSTemporaryDatabaseData::SpareTableCount() {
    std::lock_guard guard(FCSect);
    return FSpareTables.size();
}

} // namespace brimlow
