/*
 * Keeps whole tables in process memory: records in one growing array, BLOB values in a handle
 * table and index pages in a page manager of the table's own. A record's number is its index in
 * the array, and a bit per record marks deleted ones. Record buffers carry only a BLOB handle, and
 * a value written into a cursor's buffer stays on a pending list until its record is stored or the
 * buffer is cleared. The table methods take the table lock, then keep BLOBs, index entries and
 * records in step, which makes their order of calls matter.
 */
#include "dbengine/storage/ABSMemEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dbengine/storage/ABSCompressedBLOBStream.h"
#include "dbengine/storage/ABSCursorBLOBStream.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStream.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {

// The highest id needs a slot count one larger, and that count must still fit in an int32_t.
constexpr int32_t kMaxRecordID = INT32_MAX - 1;

// Live records among ids [0, count): those whose delete flag is 0.
int64_t CountLive(const uint8_t* flags, int64_t count) {
    // Whole bytes are counted at once and the last few ids bit by bit. For count 10 with two flags
    // set in byte 0, that is 6 plus a look at ids 8 and 9. The rest of the last byte must not be
    // counted: unused ids have flag 0 too and would pass as live.
    int64_t live = 0;
    const int64_t fullBytes = count / 8;
    for (int64_t b = 0; b < fullBytes; ++b) live += 8 - std::popcount(static_cast<unsigned>(flags[b]));
    for (int64_t id = fullBytes * 8; id < count; ++id) live += ((flags[id >> 3] >> (id & 7)) & 1) ? 0 : 1;
    return live;
}

// The null flags are a bit array at the start of the record buffer; a set bit means null.
bool ABSIsNullField(const uint8_t* recordBuffer, int32_t fieldNo) { return ABSGetBit(fieldNo, recordBuffer); }
void ABSSetNullField(uint8_t* recordBuffer, int32_t fieldNo, bool isNull) { ABSSetBit(isNull, fieldNo, recordBuffer); }

} // namespace

TABSMemoryRecordManager::TABSMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy, bool allowZeroSize)
    : TABSBaseRecordManager(recordBufferSize), FAllocRecordsBy(allocRecordsBy > 0 ? allocRecordsBy : 1) {
    // Records without bytes are possible when allowed: they still have ids and delete flags, and
    // the copies below are skipped for them.
    if (recordBufferSize == 0 && !allowZeroSize) RaiseABSError(10011, "Invalid record size = 0");
}

TABSMemoryRecordManager::~TABSMemoryRecordManager() {
    try {
        Empty(-2);
    } catch (...) { // freeing damaged engine memory is reported by the memory manager's checks
    }
}

void TABSMemoryRecordManager::Empty(int32_t /*sessionID*/) {
    MemoryManager().FreeAndNillMem(FRecordBuffer);
    MemoryManager().FreeAndNillMem(FDeleteFlagBuffer);
    // Numbering starts again at 0, and with no flags left FNoRecordsDeleted may be true again,
    // which turns the direct record number arithmetic back on.
    FAllocatedRecordCount = 0;
    FRecordCount = 0;
    FFirstRecordID = 0;
    FLastRecordID = 0;
    FNoRecordsDeleted = true;
    // Emptying is a change like any other: bitmaps and temporary indexes of other cursors go stale.
    AdvanceTableState();
}

void TABSMemoryRecordManager::SetDeleted(int32_t id, bool deleted) {
    // Eight ids share a byte: id 10 is bit 2 of byte 1.
    const uint8_t mask = static_cast<uint8_t>(1u << (id & 7));
    if (deleted)
        FDeleteFlagBuffer[id >> 3] |= mask;
    else
        FDeleteFlagBuffer[id >> 3] &= static_cast<uint8_t>(~mask);
}

bool TABSMemoryRecordManager::IsLive(int32_t id) const {
    // The count is tested first because an empty table also has first and last id 0, and its flag
    // buffer may not exist. The range test keeps the flag lookup inside the ids in use.
    return FRecordCount > 0 && id >= FFirstRecordID && id <= FLastRecordID && !IsDeleted(id);
}

void TABSMemoryRecordManager::Grow() {
    // Grows by half at least: a fixed step would copy the whole table at every step (quadratic time).
    const int64_t newCount =
        static_cast<int64_t>(FAllocatedRecordCount) + std::max<int64_t>(FAllocRecordsBy, FAllocatedRecordCount / 2);
    // With a step of 1000 the sizes run 1000, 2000, 3000, 4500. The cap matches the highest id
    // that AddRecord allows.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(newCount, INT32_MAX));
    const int64_t recordBytes = static_cast<int64_t>(count) * FRecordBufferSize;
    const int64_t flagBytes = (static_cast<int64_t>(count) + 7) / 8;
    void* records = FRecordBuffer;
    void* flags = FDeleteFlagBuffer;
    if (records)
        MemoryManager().ReallocMem(records, recordBytes > 0 ? recordBytes : 1);
    else
        records = MemoryManager().GetMem(recordBytes > 0 ? recordBytes : 1);
    // Stored before the flags are allocated: the old address may be gone already, and an exception
    // from the next call would leave the member pointing to it. Pointers handed out by RecordAt
    // also end here.
    FRecordBuffer = static_cast<uint8_t*>(records);
    if (flags)
        MemoryManager().ReallocMemAndClearTail(flags, flagBytes);
    else
        flags = MemoryManager().AllocMem(flagBytes);
    FDeleteFlagBuffer = static_cast<uint8_t*>(flags);
    // Raised last, so the count never promises slots that one of the two buffers lacks.
    FAllocatedRecordCount = count;
}

bool TABSMemoryRecordManager::AddRecord(int32_t /*sessionID*/, const uint8_t* recordBuffer, TABSPageItemID& recordID) {
    if (FRecordCount != 0 && FLastRecordID >= kMaxRecordID) RaiseABSError(20303, "Too many records in memory table");
    // A new record goes behind the last live one. Gaps further down stay empty until the table is
    // emptied, but ids above the last live record are used again, and a table whose records are
    // all deleted starts at 0.
    const int32_t id = FRecordCount == 0 ? 0 : FLastRecordID + 1;
    if (id >= FAllocatedRecordCount) Grow();
    if (FRecordBufferSize > 0) std::memcpy(Slot(id), recordBuffer, static_cast<size_t>(FRecordBufferSize));
    // A reused id still carries the flag from its deletion.
    SetDeleted(id, false);
    if (FRecordCount == 0) {
        FFirstRecordID = id;
        FLastRecordID = id;
    } else {
        if (id < FFirstRecordID) FFirstRecordID = id;
        if (id > FLastRecordID) FLastRecordID = id;
    }
    ++FRecordCount;
    AdvanceTableState();
    recordID = TABSPageItemID{id, 0};
    return true;
}

bool TABSMemoryRecordManager::UpdateRecord(int32_t /*sessionID*/, const uint8_t* recordBuffer,
                                           const TABSPageItemID& recordID) {
    if (!IsLive(recordID.PageNo)) return false;
    if (FRecordBufferSize > 0) std::memcpy(Slot(recordID.PageNo), recordBuffer, static_cast<size_t>(FRecordBufferSize));
    AdvanceTableState();
    return true;
}

bool TABSMemoryRecordManager::DeleteRecord(int32_t /*sessionID*/, TABSPageItemID& recordID) {
    recordID.PageItemNo = 0;
    // Only the flag changes; the record's bytes stay in place and no other record moves, so other
    // ids remain valid.
    const int32_t id = recordID.PageNo;
    if (!IsLive(id)) return false;
    SetDeleted(id, true);
    --FRecordCount;
    if (FRecordCount > 0) {
        // The bounds move inward to the nearest live record. The scans need no limit because at
        // least one live record remains between them.
        if (id == FFirstRecordID)
            while (IsDeleted(FFirstRecordID)) ++FFirstRecordID;
        if (id == FLastRecordID) {
            while (IsDeleted(FLastRecordID)) --FLastRecordID;
            // The caller gets the new last record. With ids 0 to 4 live except 3, deleting 4 makes
            // the last id 2 and returns 2.
            recordID.PageNo = FLastRecordID;
        }
    } else {
        FFirstRecordID = 0;
        FLastRecordID = 0;
    }
    FNoRecordsDeleted = false;
    AdvanceTableState();
    return true;
}

void TABSMemoryRecordManager::GetRecordBuffer(int32_t /*sessionID*/, TABSNavigationInfo& info) {
    using R = TABSGetRecordResult;
    using M = TABSGetRecordMode;
    // An empty table answers end of file in every mode, even for a backward or current read.
    if (FRecordCount == 0) {
        info.GetRecordResult = R::grrEOF;
        return;
    }
    // Ids are held in 64 bits here so that adding or subtracting one cannot overflow.
    int64_t id = -1;
    R result = R::grrOK;
    // FirstPosition stands before the first record and LastPosition behind the last, so neither
    // has a current record: one direction gives a record, the other the end of the table, and
    // grmCurrent an error.
    if (info.FirstPosition) {
        if (info.GetRecordMode == M::grmNext)
            id = FFirstRecordID;
        else
            result = info.GetRecordMode == M::grmPrior ? R::grrBOF : R::grrError;
    } else if (info.LastPosition) {
        if (info.GetRecordMode == M::grmPrior)
            id = FLastRecordID;
        else
            result = info.GetRecordMode == M::grmNext ? R::grrEOF : R::grrError;
    } else {
        const int64_t cur = info.RecordID.PageNo;
        if (info.GetRecordMode == M::grmCurrent) {
            if (cur < INT32_MIN || !IsLive(static_cast<int32_t>(cur)))
                result = R::grrError;
            else
                id = cur;
        } else if (info.GetRecordMode == M::grmNext) {
            result = R::grrEOF;
            // The start is moved up to the first id, so a position on a deleted or vanished record
            // still works. With 2 and 5 live and the cursor on 2 or 3, the next record is 5.
            for (int64_t i = std::max<int64_t>(cur + 1, FFirstRecordID); i <= FLastRecordID; ++i)
                if (!IsDeleted(static_cast<int32_t>(i))) {
                    id = i;
                    result = R::grrOK;
                    break;
                }
        } else {
            result = R::grrBOF;
            for (int64_t i = std::min<int64_t>(cur - 1, FLastRecordID); i >= FFirstRecordID; --i)
                if (!IsDeleted(static_cast<int32_t>(i))) {
                    id = i;
                    result = R::grrOK;
                    break;
                }
        }
    }
    info.GetRecordResult = result;
    // Without a record, the caller's position, flags and buffer stay as they were.
    if (result != R::grrOK) return;
    info.RecordID = TABSPageItemID{static_cast<int32_t>(id), 0};
    info.FirstPosition = false;
    info.LastPosition = false;
    if (FRecordBufferSize > 0)
        std::memcpy(info.RecordBuffer, Slot(static_cast<int32_t>(id)), static_cast<size_t>(FRecordBufferSize));
}

int32_t TABSMemoryRecordManager::CompareRecordID(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) {
    return recordID1.PageNo < recordID2.PageNo ? -1 : (recordID1.PageNo > recordID2.PageNo ? 1 : 0);
}

int64_t TABSMemoryRecordManager::GetApproximateRecNo(int32_t /*sessionID*/, const TABSPageItemID& recordID) {
    const int32_t id = recordID.PageNo;
    if (FRecordCount == 0 || id < FFirstRecordID || id > FLastRecordID) return -1;
    // Also avoids a division by zero below.
    if (FRecordCount == 1 || FLastRecordID == FFirstRecordID) return 1;
    // The id's place between the first and the last id, scaled to the records that remain.
    const double share = static_cast<double>(id - FFirstRecordID) / (FLastRecordID - FFirstRecordID);
    // With ids 0 to 10, 5 live records and id 5, the share is 0.5 and the answer is 0.5 * 4 + 1 =
    // 3. No flags are read, so the cost does not grow with the table.
    return static_cast<int64_t>(std::nearbyint(share * static_cast<double>(FRecordCount - 1))) + 1;
}

bool TABSMemoryRecordManager::RecordIDByRecNo(int64_t recNo, TABSPageItemID& recordID) const {
    if (recNo < 1 || recNo > FRecordCount) return false;
    // Without deletions the ids have no gaps, so record number n is id n - 1.
    if (FNoRecordsDeleted) {
        recordID = TABSPageItemID{static_cast<int32_t>(recNo - 1), 0};
        return true;
    }
    int64_t remaining = recNo;
    int64_t byte = 0;
    // Skips whole bytes by their number of live records. With ids 0 and 2 deleted, byte 0 holds 6,
    // so record 7 leaves 1 to find in byte 1 and is id 8. The loop has no bound because recNo was
    // checked against the live count.
    for (;; ++byte) {
        const int64_t live = 8 - std::popcount(static_cast<unsigned>(FDeleteFlagBuffer[byte]));
        if (live >= remaining) break;
        remaining -= live;
    }
    for (int32_t bit = 0; bit < 8; ++bit)
        if (!((FDeleteFlagBuffer[byte] >> bit) & 1) && --remaining == 0) {
            recordID = TABSPageItemID{static_cast<int32_t>(byte * 8 + bit), 0};
            return true;
        }
    return false;
}

int64_t TABSMemoryRecordManager::RecNoByRecordID(const TABSPageItemID& recordID) const {
    const int32_t id = recordID.PageNo;
    if (id < 0 || id >= FAllocatedRecordCount) return -1;
    if (FNoRecordsDeleted) return static_cast<int64_t>(id) + 1;
    // Counts the live records up to and including this id. A deleted id therefore gets the number
    // of the live record before it.
    return CountLive(FDeleteFlagBuffer, static_cast<int64_t>(id) + 1);
}

// Points into the record array without a copy. The pointer holds only until the array grows or is
// emptied, so it must not be kept past an insert.
const uint8_t* TABSMemoryRecordManager::RecordAt(const TABSPageItemID& recordID) const {
    return IsLive(recordID.PageNo) ? Slot(recordID.PageNo) : nullptr;
}



// ---------------------------------------------------------------------------------------------------
// Memory page manager

TABSMemoryPageManager::TABSMemoryPageManager(uint16_t pageSize) { SetPageGeometry(pageSize, 0); }

TABSMemoryPageManager::~TABSMemoryPageManager() { ClearAllPages(); }

// The size test comes first because the map covers only numbers up to the allocated count.
bool TABSMemoryPageManager::IsAllocated(int32_t pageNo) const {
    return pageNo >= 0 && pageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(pageNo);
}

void TABSMemoryPageManager::InternalAddPage(TABSPage* page) {
    int32_t pageNo = -1;
    // A free number inside the map is taken first. Only a full map makes the file longer, by
    // FAllocateBy numbers at once.
    if (!FAllocatedPageMap.FindBit(false, pageNo)) {
        pageNo = FLastAllocatedPageNo + 1;
        if (pageNo >= FAllocatedPageCount) {
            FAllocatedPageCount += FAllocateBy;
            FAllocatedPageMap.SetSize(FAllocatedPageCount);
        }
    }
    if (FAllocatedPageMap.GetBit(pageNo)) RaiseABSError(20037, "Page allocation not released");
    FAllocatedPageMap.SetBit(pageNo, true);
    ++FPageCount;
    if (pageNo > FLastAllocatedPageNo) FLastAllocatedPageNo = pageNo;
    // Grows by at least FAllocateBy entries so that adding pages one at a time does not resize the
    // vector each time.
    if (static_cast<size_t>(pageNo) >= FDataPtrs.size())
        FDataPtrs.resize(std::max<size_t>(static_cast<size_t>(pageNo) + 1, FDataPtrs.size() + FAllocateBy));
    if (FDataPtrs[pageNo])
        std::memset(FDataPtrs[pageNo].get(), 0, PageSize()); // a reused number starts empty
    else
        FDataPtrs[pageNo] = ABSAllocBuffer(PageSize());
    page->SetPageNo(pageNo);
    page->AllocPageBuffer();
}

void TABSMemoryPageManager::InternalRemovePage(int32_t pageNo) {
    if (!IsAllocated(pageNo)) return;
    // Only the map bit is cleared. The buffer stays for the next page that gets this number, and
    // FLastAllocatedPageNo is not lowered.
    FAllocatedPageMap.SetBit(pageNo, false);
    --FPageCount;
}

bool TABSMemoryPageManager::InternalReadPage(TABSPage* page) {
    if (!IsAllocated(page->PageNo())) RaiseABSError(10392, "Page allocation not released");
    if (!page->PageBuffer()) page->AllocPageBuffer();
    // The page object works on its own copy; changes reach the stored bytes only through
    // InternalWritePage.
    std::memcpy(page->PageBuffer(), FDataPtrs[page->PageNo()].get(), PageSize());
    return true;
}

void TABSMemoryPageManager::InternalWritePage(TABSPage* page) {
    if (!IsAllocated(page->PageNo())) RaiseABSError(10393, "Page allocation not released");
    std::memcpy(FDataPtrs[page->PageNo()].get(), page->PageBuffer(), PageSize());
}

void TABSMemoryPageManager::SaveToStream(TABSStream& stream) {
    uint8_t head[20];
    StoreLE<int32_t>(head, FAllocatedPageCount);
    StoreLE<int32_t>(head + 4, FLastAllocatedPageNo);
    StoreLE<int32_t>(head + 8, FAllocateBy);
    StoreLE<uint16_t>(head + 12, PageSize());
    StoreLE<uint16_t>(head + 14, PageHeaderSize());
    StoreLE<int32_t>(head + 16, FPageCount);
    // The fields are written one by one so that each has its own error code. LoadFromStream must
    // read them in the same order and with the same widths.
    ABSSaveDataToStream(head, 4, stream, 10362);
    ABSSaveDataToStream(head + 4, 4, stream, 10363);
    ABSSaveDataToStream(head + 8, 4, stream, 10364);
    ABSSaveDataToStream(head + 12, 2, stream, 10365);
    ABSSaveDataToStream(head + 14, 2, stream, 10366);
    ABSSaveDataToStream(head + 16, 4, stream, 10367);
    FAllocatedPageMap.SaveToStream(stream);
    std::vector<uint8_t> zero(PageSize(), 0);
    for (int32_t i = 0; i < FAllocatedPageCount; ++i) {
        // Every number up to the allocated count takes a full page in the stream, with zeros where
        // no buffer was ever made. The loader relies on this when it computes the size it needs.
        const uint8_t* data = static_cast<size_t>(i) < FDataPtrs.size() && FDataPtrs[i] ? FDataPtrs[i].get() : zero.data();
        ABSSaveDataToStream(data, PageSize(), stream, 10368);
    }
}

void TABSMemoryPageManager::LoadFromStream(TABSStream& stream) {
    CheckNoUncommittedPages();
    uint8_t head[20];
    ABSLoadDataFromStream(head, 4, stream, 10369);
    ABSLoadDataFromStream(head + 4, 4, stream, 10370);
    ABSLoadDataFromStream(head + 8, 4, stream, 10371);
    ABSLoadDataFromStream(head + 12, 2, stream, 10372);
    ABSLoadDataFromStream(head + 14, 2, stream, 10373);
    ABSLoadDataFromStream(head + 16, 4, stream, 10374);
    // All values are read into locals and checked before the manager changes, so a damaged stream
    // raises an error and leaves the present pages alone.
    const int32_t allocated = LoadLE<int32_t>(head);
    const int32_t lastPageNo = LoadLE<int32_t>(head + 4);
    const int32_t allocateBy = LoadLE<int32_t>(head + 8);
    const uint16_t pageSize = LoadLE<uint16_t>(head + 12);
    const uint16_t headerSize = LoadLE<uint16_t>(head + 14);
    const int32_t pageCount = LoadLE<int32_t>(head + 16);
    auto bad = [&](int32_t code, int64_t blockSize) {
        RaiseABSReadError(code, stream.Position(), stream.Size(), blockSize, 0);
    };
    if (allocated < 0) bad(10369, 4);
    // -1 stands for no page allocated yet.
    if (lastPageNo < -1 || lastPageNo >= allocated) bad(10370, 4);
    if (allocateBy < 1) bad(10371, 4);
    if (pageSize == 0) bad(10372, 2);
    if (headerSize >= pageSize) bad(10373, 2);
    if (pageCount < 0 || pageCount > allocated) bad(10374, 4);
    // The map (8 bytes of counts and its bits) and the pages must all be there before any is read.
    const int64_t pageBytes = static_cast<int64_t>(allocated) * pageSize;
    // For 20 pages of 4096 bytes this is 8 + 3 + 81920 = 81931. Computed in 64 bits, since a
    // damaged count could overflow 32, and checked first so that such a count does not lead to a
    // huge allocation.
    const int64_t needed = 8 + (static_cast<int64_t>(allocated) + 7) / 8 + pageBytes;
    const int64_t available = stream.Size() - stream.Position();
    if (available < needed) RaiseABSReadError(10375, stream.Position(), stream.Size(), needed, std::max<int64_t>(available, 0));
    TABSBitsArray map;
    map.LoadFromStream(stream);
    // The map must agree with both counts in the head, as later additions and removals keep
    // adjusting them from there.
    if (map.Size() != allocated || map.NonZeroBitCount() != pageCount) bad(10374, 4);
    std::vector<ABSMemPtr> buffers(static_cast<size_t>(allocated));
    for (auto& b : buffers) {
        b = ABSAllocBuffer(pageSize);
        ABSLoadDataFromStream(b.get(), pageSize, stream, 10375);
    }
    // From here on the old content is replaced; everything from the stream is already in memory.
    ClearAllPages();
    SetPageGeometry(pageSize, headerSize);
    FAllocatedPageCount = allocated;
    FLastAllocatedPageNo = lastPageNo;
    FAllocateBy = allocateBy;
    FPageCount = pageCount;
    // Set to size 0 first so that no bit of the former map remains.
    FAllocatedPageMap.SetSize(0);
    FAllocatedPageMap.SetSize(allocated);
    for (int32_t i = 0; i < allocated; ++i)
        if (map.GetBit(i)) FAllocatedPageMap.SetBit(i, true);
    FDataPtrs = std::move(buffers);
}

// ---------------------------------------------------------------------------------------------------
// Memory table data

TABSMemoryTableData::TABSMemoryTableData(TABSDatabaseData* databaseData, int32_t allocRecordsBy, uint16_t pageSize)
    : TABSInProcessTableData(databaseData, allocRecordsBy) {
    FOwnPageManager = std::make_unique<TABSMemoryPageManager>(pageSize);
    FPageManager = FOwnPageManager.get();
    FDisableTempFiles = true;
}

TABSMemoryTableData::~TABSMemoryTableData() {
    FreeAllBlobs();
    ReleaseStorage();
}

TABSMemoryRecordManager* TABSMemoryTableData::MemoryRecordManager() const {
    // The cast holds because CreateRecordManager stores this type. Before that call the result is
    // null, which callers that may come early test for.
    return static_cast<TABSMemoryRecordManager*>(FRecordManager.get());
}

const uint8_t* TABSMemoryTableData::RecordForKeyInPlace(int32_t, const uint8_t* recordID) {
    const TABSMemoryRecordManager* records = MemoryRecordManager();
    if (records == nullptr) return nullptr;
    // The key holds the record id as 4 bytes of page number and 2 of item number. The answer is
    // the stored record itself, or null for a deleted one, and ends with the next growth of the
    // array.
    return records->RecordAt(TABSPageItemID{LoadLE<int32_t>(recordID), LoadLE<uint16_t>(recordID + 4)});
}

void TABSMemoryTableData::CreateRecordManager() {
    // Frees the old records before the new manager is built, so both never take memory together.
    FRecordManager.reset();
    FRecordManager = std::make_unique<TABSMemoryRecordManager>(FFieldManager->FieldDefs().GetMemoryRecordBufferSize(),
                                                               FAllocRecordsBy);
}

void TABSMemoryTableData::CreateConstraintManager(const TABSConstraintDefs& constraintDefs) {
    // Foreign keys are refused before the base class builds anything.
    for (int32_t i = 0; i < constraintDefs.Count(); ++i)
        if (constraintDefs.GetConstraintDef(i)->ConstraintType == TABSConstraintType::ctFK)
            RaiseABSError(30040, "Not implemented yet");
    TABSTableData::CreateConstraintManager(constraintDefs);
}

void TABSMemoryTableData::CreateTable(TABSStorageCursor* cursor, const TABSFieldDefs& fieldDefs,
                                      const TABSIndexDefs& indexDefs, const TABSConstraintDefs& constraintDefs) {
    TABSTableDataLock lock(this);
    if (fieldDefs.Count() == 0) RaiseABSError(10025, "Error creating table - no fields were specified");
    if (cursor) FTableName = cursor->TableName;
    // The field manager comes first because CreateRecordManager takes the record size from its
    // definitions. Indexes are built last, when records and cursor are set up, and the pages they
    // add are then applied.
    CreateFieldManager(fieldDefs);
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateRecordManager();
    if (cursor) InitCursorRecordSize(cursor);
    FIndexManager->CreateIndexesByIndexDefs(SessionOf(cursor), cursor);
    ApplySessionChanges(cursor);
}

void TABSMemoryTableData::EmptyTable(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    TABSTableData::EmptyTable(cursor);
    FreeAllBlobs();
    if (FRecordManager) FRecordManager->Empty(kSystemSessionID);
    FPageManager->ApplyChanges(kSystemSessionID);
}

int64_t TABSMemoryTableData::GetRecordBitmapSize(int32_t /*sessionID*/) {
    TABSTableDataLock lock(this);
    const TABSMemoryRecordManager* rm = MemoryRecordManager();
    if (!rm || rm->RecordCount() == 0) return 0;
    // Sized by the last id, not by the number of records, since ids keep their gaps: with ids 0 to
    // 9 and three deleted in the middle, the size is 10, not 7.
    return static_cast<int64_t>(rm->LastRecordID()) + 1;
}

uint8_t* TABSMemoryTableData::BlobSlot(uint8_t* recordBuffer, int32_t fieldNo) const {
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    if (fieldNo < 0 || fieldNo >= defs.Count()) RaiseABSError(30402, "Field #%d not found", fieldNo);
    return recordBuffer + defs.GetFieldDef(fieldNo)->MemoryOffset;
}

const TABSMemoryBlobBlock* TABSMemoryTableData::BlobBlock(const uint8_t* recordBuffer, int32_t fieldNo) const {
    if (ABSIsNullField(recordBuffer, fieldNo)) return nullptr;
    // The const_cast only lets readers share BlobSlot with writers; nothing is written through it.
    return FBlobs.Get(ABSGetBlobHandle(BlobSlot(const_cast<uint8_t*>(recordBuffer), fieldNo)));
}

void TABSMemoryTableData::StoreBlobBlock(uint8_t* recordBuffer, int32_t fieldNo,
                                         std::unique_ptr<TABSMemoryBlobBlock> block) {
    uint8_t* slot = BlobSlot(recordBuffer, fieldNo);
    const uint32_t old = ABSGetBlobHandle(slot);
    // The new block is added before the old one is removed, so a failed allocation leaves the old
    // value in place. A null block gives handle 0, which goes together with the null flag.
    const uint32_t handle = block ? FBlobs.Add(std::move(block)) : 0;
    if (old != 0) FBlobs.Remove(old);
    ABSSetBlobHandle(slot, handle);
    ABSSetNullField(recordBuffer, fieldNo, handle == 0);
}

void TABSMemoryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) {
    if (!FFieldManager->BlobFieldsPresent() || ABSIsNullField(recordBuffer, fieldNo)) return;
    // A field that is not null must have a handle; 0 here means that flag and slot disagree.
    if (ABSGetBlobHandle(BlobSlot(recordBuffer, fieldNo)) == 0) RaiseABSError(10118, "Nil pointer occured");
    StoreBlobBlock(recordBuffer, fieldNo, nullptr);
}

void TABSMemoryTableData::FreeAllBlobs() noexcept {
    // Handles still present in record buffers mean nothing after this, so the records must go too,
    // as EmptyTable does right afterwards.
    FBlobs = TABSBlobHandleTable<TABSMemoryBlobBlock>();
    FPendingBlobs.clear();
}

bool TABSMemoryTableData::IsPending(uint32_t handle) const {
    return handle != 0 && std::find(FPendingBlobs.begin(), FPendingBlobs.end(), handle) != FPendingBlobs.end();
}

void TABSMemoryTableData::DropPending(uint32_t handle) {
    FPendingBlobs.erase(std::remove(FPendingBlobs.begin(), FPendingBlobs.end(), handle), FPendingBlobs.end());
}

// Called once a record is stored: its BLOBs now belong to the record, so a later clearing of the
// buffer must not free them. Handles that are not pending are simply not found in the list.
void TABSMemoryTableData::KeepPendingBlobs(const uint8_t* recordBuffer) {
    if (FPendingBlobs.empty()) return;
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
        if (ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType))
            DropPending(ABSGetBlobHandle(recordBuffer + defs.GetFieldDef(i)->MemoryOffset));
}

void TABSMemoryTableData::ClearBlobsCacheInRecordBuffer(uint8_t* buffer) {
    TABSTableDataLock lock(this);
    if (FPendingBlobs.empty() || !buffer || !FFieldManager) return;
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
        if (!ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType)) continue;
        uint8_t* slot = buffer + defs.GetFieldDef(i)->MemoryOffset;
        const uint32_t h = ABSGetBlobHandle(slot);
        // A handle that is not pending belongs to a stored record and was only copied into this
        // buffer, so its value must survive.
        if (!IsPending(h)) continue;
        DropPending(h);
        FBlobs.Remove(h);
        ABSSetBlobHandle(slot, 0);
        ABSSetNullField(buffer, i, true);
    }
}

void TABSMemoryTableData::WriteBLOBFieldToRecordBuffer(TABSStorageCursor* cursor, int32_t fieldNo,
                                                       TABSStream& blobStream) {
    TABSTableDataLock lock(this);
    auto* local = dynamic_cast<TABSLocalBLOBStream*>(&blobStream);
    if (!local) RaiseABSError(30058, "Not implemented yet");
    // An unchanged stream leaves the field and its handle alone.
    if (!local->Modified() || !cursor->FCurrentRecordBuffer) return;
    uint8_t* slot = BlobSlot(cursor->FCurrentRecordBuffer, fieldNo);
    uint32_t handle = 0;
    if (local->Size() > 0) {
        auto block = std::make_unique<TABSMemoryBlobBlock>();
        TABSBLOBDescriptor descriptor;
        block->Data = local->StoredBytes(descriptor);
        block->NumBlocks = static_cast<int32_t>(descriptor.NumBlocks);
        block->UncompressedSize = descriptor.UncompressedSize;
        handle = FBlobs.Add(std::move(block));
        // The record does not own the value yet. If a stored record has handle 5, a first write
        // may give 8 and a second 9: the second frees 8, while 5 stays until UpdateRecord replaces
        // it.
        FPendingBlobs.push_back(handle);
    }
    // A value written earlier into this buffer and never stored goes; the stored record's stays.
    const uint32_t old = ABSGetBlobHandle(slot);
    if (IsPending(old)) {
        DropPending(old);
        FBlobs.Remove(old);
    }
    ABSSetBlobHandle(slot, handle);
    ABSSetNullField(cursor->FCurrentRecordBuffer, fieldNo, handle == 0);
}

std::unique_ptr<TABSStream> TABSMemoryTableData::InternalCreateBlobStream(TABSStorageCursor* cursor, bool /*toInsert*/,
                                                                          int32_t fieldNo, TABSBLOBOpenMode openMode) {
    TABSTableDataLock lock(this);
    TABSBLOBDescriptor descriptor = NewBlobDescriptor(fieldNo);
    auto storage = std::make_unique<TABSMemoryStream>();
    bool toCreate = true;
    const uint8_t* buffer = cursor ? cursor->FCurrentRecordBuffer : nullptr;
    // The stream works on a copy of the stored bytes, so edits do not touch the record until
    // WriteBLOBFieldToRecordBuffer is called. Opening for writing only, or on a null field, starts
    // with an empty stream.
    if (openMode != TABSBLOBOpenMode::bomWrite && buffer && !ABSIsNullField(buffer, fieldNo)) {
        if (const TABSMemoryBlobBlock* block = BlobBlock(buffer, fieldNo)) {
            if (!block->Data.empty()) storage->WriteBuffer(block->Data.data(), static_cast<int64_t>(block->Data.size()));
            descriptor.NumBlocks = block->NumBlocks;
            descriptor.UncompressedSize = block->UncompressedSize;
            storage->SetPosition(0);
            toCreate = false;
        }
    }
    auto compressed = std::make_unique<TABSCompressedBLOBStream>(*storage, descriptor, toCreate, false);
    // The compressed stream refers to the storage object, so both are handed over together; moving
    // the pointer does not move the object.
    return std::make_unique<TABSLocalBLOBStream>(std::move(storage), std::move(compressed), cursor, openMode, fieldNo);
}

void TABSMemoryTableData::GetDirectBlobData(TABSStorageCursor* /*cursor*/, int32_t fieldNo, uint8_t* recordBuffer,
                                            TABSPartialTemporaryBLOBDescriptor& descriptor, ABSMemPtr& blobData) {
    TABSTableDataLock lock(this);
    // Cleared first, so a null field gives an empty descriptor and no data.
    descriptor = TABSPartialTemporaryBLOBDescriptor{};
    blobData.reset();
    if (ABSIsNullField(recordBuffer, fieldNo)) return;
    const TABSMemoryBlobBlock* block = BlobBlock(recordBuffer, fieldNo);
    if (!block) RaiseABSError(10511, "Nil pointer occured");
    descriptor.NumBlocks = block->NumBlocks;
    descriptor.UncompressedSize = block->UncompressedSize;
    // The bytes are passed on as stored, without decompression, so they can go straight to
    // SetDirectBlobData of another table.
    descriptor.CompressedSize = static_cast<int64_t>(block->Data.size());
    if (!block->Data.empty()) {
        blobData = ABSAllocBuffer(static_cast<int64_t>(block->Data.size()));
        std::memcpy(blobData.get(), block->Data.data(), block->Data.size());
    }
}

void TABSMemoryTableData::SetDirectBlobData(TABSStorageCursor* /*cursor*/, int32_t fieldNo, uint8_t* recordBuffer,
                                            const TABSPartialTemporaryBLOBDescriptor& descriptor,
                                            const uint8_t* blobData) {
    TABSTableDataLock lock(this);
    // Without stored bytes the field becomes null and its former value is freed.
    if (descriptor.CompressedSize <= 0) {
        StoreBlobBlock(recordBuffer, fieldNo, nullptr);
        return;
    }
    auto block = std::make_unique<TABSMemoryBlobBlock>();
    block->NumBlocks = descriptor.NumBlocks;
    block->UncompressedSize = descriptor.UncompressedSize;
    block->Data.assign(blobData, blobData + descriptor.CompressedSize);
    // The value is not put on the pending list, so ClearBlobsCacheInRecordBuffer will not free it;
    // the record buffer owns it from here.
    StoreBlobBlock(recordBuffer, fieldNo, std::move(block));
}

void TABSMemoryTableData::ApplySessionChanges(TABSStorageCursor* cursor) {
    // Inside a transaction the page changes stay unapplied. This concerns index pages only: the
    // record manager changes its array at once.
    if (!(cursor && cursor->Session && cursor->Session->InTransaction)) FPageManager->ApplyChanges(SessionOf(cursor));
}

bool TABSMemoryTableData::InsertRecord(TABSStorageCursor* cursor) { return InsertCursorRecord(cursor, 10010, 10018); }

bool TABSMemoryTableData::DeleteRecord(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10013, "Nil pointer occured");
    const int32_t sessionID = cursor->Session ? cursor->Session->SessionID : kSystemSessionID;
    // The record that becomes current afterwards: the next one, else the previous one.
    bool found = false;
    TABSPageItemID neighbour;
    {
        // The search for the neighbour reads into a scratch buffer, since the cursor's own buffer
        // may hold values the caller still needs. Restore puts the buffer back even when a read
        // raises an error.
        uint8_t* scratch = cursor->AllocateRecordBuffer();
        uint8_t* saved = cursor->FCurrentRecordBuffer;
        cursor->FCurrentRecordBuffer = scratch;
        struct Restore {
            TABSStorageCursor* c;
            uint8_t* saved;
            uint8_t*& scratch;
            ~Restore() {
                c->FCurrentRecordBuffer = saved;
                c->FreeRecordBuffer(scratch);
            }
        } restore{cursor, saved, scratch};
        TABSCursorPositionGuard position(cursor);
        for (TABSGetRecordMode mode : {TABSGetRecordMode::grmNext, TABSGetRecordMode::grmPrior}) {
            // Puts the cursor back after each try, so the backward read starts from the record
            // being deleted. With ids 0 to 4, deleting 2 finds 3, and deleting 4 finds nothing
            // ahead and then 3.
            TABSCursorPositionGuard attempt(cursor);
            if (GetRecordBuffer(cursor, mode) == TABSGetRecordResult::grrOK) {
                found = true;
                neighbour = cursor->CurrentRecordID;
                break;
            }
        }
    }
    // Read after the guards have restored the position, so this is the record to delete and not
    // the neighbour.
    TABSPageItemID id = cursor->CurrentRecordID;
    // The stored record's values go (the cursor's buffer may hold other, pending ones).
    if (const uint8_t* stored = MemoryRecordManager()->RecordAt(id)) {
        // Clearing also changes slots and null flags, so it works on a copy of the read-only
        // stored record.
        std::vector<uint8_t> copy(stored, stored + FRecordManager->RecordBufferSize());
        ClearBLOBFieldsInRecordBuffer(copy.data());
    }
    if (cursor->FCurrentRecordBuffer) ClearBlobsCacheInRecordBuffer(cursor->FCurrentRecordBuffer);
    if (FIndexManager) {
        std::vector<uint8_t> stored(static_cast<size_t>(std::max(FRecordManager->RecordBufferSize(), 1)));
        FIndexManager->DeleteRecord(sessionID, stored.data(), id);
    }
    // Taken before the deletion, which advances the table state.
    const int32_t stateBefore = FRecordManager->TableState();
    if (!FRecordManager->DeleteRecord(sessionID, id)) return false;
    if (!cursor->FBatchUpdate) ApplySessionChanges(cursor);
    KeepRecordBitmap(cursor, true, stateBefore);
    if (found) {
        cursor->FirstPosition = false;
        cursor->LastPosition = false;
        cursor->CurrentRecordID = neighbour;
    } else {
        // No other record was found, so the cursor goes before the start.
        cursor->FirstPosition = true;
        cursor->LastPosition = false;
    }
    return true;
}

bool TABSMemoryTableData::UpdateRecord(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10014, "Nil pointer occured");
    if (!cursor->FCurrentRecordBuffer) RaiseABSError(10017, "Nil pointer occured");
    const int32_t sessionID = SessionOf(cursor);
    const TABSPageItemID id = cursor->CurrentRecordID;
    const uint8_t* stored = MemoryRecordManager()->RecordAt(id);
    if (!stored) return false;
    // The index entries leave with the stored values and come back with the new ones.
    std::vector<uint8_t> before(stored, stored + FRecordManager->RecordBufferSize());
    if (FIndexManager) FIndexManager->UpdateRecord(sessionID, before.data(), cursor->FCurrentRecordBuffer, id, true);
    if (!FRecordManager->UpdateRecord(sessionID, cursor->FCurrentRecordBuffer, id)) return false;
    if (FIndexManager) FIndexManager->UpdateRecord(sessionID, before.data(), cursor->FCurrentRecordBuffer, id, false);
    // Values the update replaced go; the new ones are stored now.
    const TABSFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
        if (!ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType)) continue;
        const int32_t offset = defs.GetFieldDef(i)->MemoryOffset;
        const uint32_t old = ABSGetBlobHandle(before.data() + offset);
        // An equal handle means the field was not changed and the record keeps the value. The old
        // value goes only now, after the record has been replaced, so an update that fails earlier
        // loses none.
        if (old != 0 && old != ABSGetBlobHandle(cursor->FCurrentRecordBuffer + offset)) FBlobs.Remove(old);
    }
    KeepPendingBlobs(cursor->FCurrentRecordBuffer);
    KeepRecordBitmap(cursor, false, FRecordManager->TableState());
    if (!cursor->FBatchUpdate) ApplySessionChanges(cursor);
    return true;
}

void TABSMemoryTableData::InternalSetRecNo(TABSStorageCursor* cursor, int64_t recNo) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10074, "Nil pointer occured");
    TABSPageItemID id;
    // A number out of range leaves the cursor where it is.
    if (MemoryRecordManager()->RecordIDByRecNo(recNo, id)) cursor->CurrentRecordID = id;
}

int64_t TABSMemoryTableData::InternalGetRecNo(TABSStorageCursor* cursor) {
    TABSTableDataLock lock(this);
    if (!FRecordManager) RaiseABSError(10033, "Nil pointer occured");
    // The position counts live records in id order, whatever index the cursor uses.
    return MemoryRecordManager()->RecNoByRecordID(cursor->CurrentRecordID);
}

int64_t TABSMemoryTableData::InternalGetRecordCount(TABSStorageCursor* /*cursor*/) { return CountRecords(10009); }

// ---------------------------------------------------------------------------------------------------
// Memory database data

TABSMemoryDatabaseData::TABSMemoryDatabaseData() : TABSInProcessDatabaseData(u"MEMORY") {}

void TABSMemoryDatabaseData::ConnectSession(TABSStorageSession* session) {
    // Every session of a memory database gets number 0, set before the base class connects it.
    session->SessionID = 0;
    TABSDatabaseData::ConnectSession(session);
}

TABSTableData* TABSMemoryDatabaseData::CreateTableData(TABSStorageCursor* cursor) {
    std::lock_guard guard(FCSect);
    // The 1000 is the smallest number of record slots added at a time. The list of tables is
    // guarded by FCSect and takes over the new object.
    auto table = std::make_unique<TABSMemoryTableData>(this, 1000);
    if (cursor) table->SetTableName(cursor->TableName);
    return AddTableData(std::move(table));
}

} // namespace brimlow
