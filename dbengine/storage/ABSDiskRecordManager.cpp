#include "dbengine/storage/ABSDiskRecordManager.h"

#include <algorithm>
#include <bit>
#include <span>
#include <cstring>

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSPage.h"
#include "platform/core/Endian.h"

namespace brimlow {

namespace {
// Files older than this format version carry no reliable page owner in their record pages.
constexpr double kFirstVersionWithPageOwners = 2.99;
// Page states above this mark a removed page.
constexpr int32_t kLastLivePageState = 0x7FFFFFFD;
// Pages of other kinds between two record pages that a walk's run read takes along (and drops): a
// table's record pages are usually interleaved with its BLOB and index pages, and a page read for
// nothing costs less than a read call of its own.
constexpr int32_t kScanReadGap = 2;
// Read-aheads' worth of record pages one search of the record page index lists for a walk.
constexpr int32_t kAheadListReads = 8;
} // namespace

int32_t ABSMaxRecordsOnPage(int32_t pageDataSize, int32_t recordSize) {
    if (recordSize <= 0 || pageDataSize <= 1) return 0;
    const double m = static_cast<double>(pageDataSize - 1) / (static_cast<double>(recordSize) + 0.125);
    return m >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(m);
}

// --- TABSSmallRecordPage ---

TABSSmallRecordPage::TABSSmallRecordPage(TABSPage* page, int32_t recordBufferSize, int32_t maxRecordsOnPage)
    : LPage(page), FRecordBufferSize(recordBufferSize), FMaxRecordsOnPage(maxRecordsOnPage),
      FRecordDataOffset((maxRecordsOnPage + 7) / 8) {
    if (maxRecordsOnPage < 0 || recordBufferSize < 0 ||
        static_cast<int64_t>(page->PageDataSize()) <
            FRecordDataOffset + static_cast<int64_t>(maxRecordsOnPage) * recordBufferSize)
        RaiseABSError(20140, "Invalid number of records on page");
}

bool TABSSmallRecordPage::IsUsed(int32_t slot) const {
    if (slot < 0 || slot >= FMaxRecordsOnPage) return false;
    return (LPage->PageData()[slot >> 3] >> (slot & 7)) & 1;
}

void TABSSmallRecordPage::SetUsed(int32_t slot, bool used) {
    uint8_t& b = LPage->PageData()[slot >> 3];
    const auto mask = static_cast<uint8_t>(1u << (slot & 7));
    b = used ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

uint8_t* TABSSmallRecordPage::Slot(int32_t slot) const {
    return LPage->PageData() + FRecordDataOffset + static_cast<int64_t>(slot) * FRecordBufferSize;
}

int64_t TABSSmallRecordPage::RecordCount() const {
    const uint8_t* bits = LPage->PageData();
    int64_t n = 0;
    const int32_t whole = FMaxRecordsOnPage / 8;
    // Eight bytes of used bits at a time: the count runs once per page change of a delete.
    int32_t i = 0;
    for (; i + 8 <= whole; i += 8) n += std::popcount(LoadLE<uint64_t>(bits + i));
    for (; i < whole; ++i) n += std::popcount(bits[i]);
    if (const int32_t rest = FMaxRecordsOnPage & 7)
        n += std::popcount(static_cast<uint8_t>(bits[whole] & ((1u << rest) - 1u)));
    return n;
}

void TABSSmallRecordPage::AddRecord(const uint8_t* recordBuffer, TABSPageItemID& recordID, int32_t fromSlot) {
    // The first free slot, a byte of the used bits at a time: full bytes are skipped whole.
    const uint8_t* bits = LPage->PageData();
    for (int32_t byte = std::max(fromSlot, 0) / 8; byte * 8 < FMaxRecordsOnPage; ++byte) {
        if (bits[byte] == 0xFF) continue;
        const int32_t slot = byte * 8 + std::countr_one(bits[byte]);
        if (slot >= FMaxRecordsOnPage) break;
        SetUsed(slot, true);
        std::memcpy(Slot(slot), recordBuffer, static_cast<size_t>(FRecordBufferSize));
        LPage->SetIsDirty(true);
        recordID = TABSPageItemID{LPage->PageNo(), static_cast<uint16_t>(slot)};
        return;
    }
    RaiseABSError(20141, "Cannot add record to page. Page is full");
}

bool TABSSmallRecordPage::UpdateRecord(const uint8_t* recordBuffer, const TABSPageItemID& recordID) {
    if (!IsUsed(recordID.PageItemNo)) return false;
    std::memcpy(Slot(recordID.PageItemNo), recordBuffer, static_cast<size_t>(FRecordBufferSize));
    LPage->SetIsDirty(true);
    return true;
}

bool TABSSmallRecordPage::DeleteRecord(const TABSPageItemID& recordID) {
    if (!IsUsed(recordID.PageItemNo)) return false;
    SetUsed(recordID.PageItemNo, false);
    LPage->SetIsDirty(true);
    return true;
}

bool TABSSmallRecordPage::GetRecordBuffer(const TABSPageItemID& recordID, uint8_t* recordBuffer) const {
    if (!IsUsed(recordID.PageItemNo)) return false;
    std::memcpy(recordBuffer, Slot(recordID.PageItemNo), static_cast<size_t>(FRecordBufferSize));
    return true;
}

const uint8_t* TABSSmallRecordPage::RecordBytes(const TABSPageItemID& recordID) const {
    return IsUsed(recordID.PageItemNo) ? Slot(recordID.PageItemNo) : nullptr;
}

void TABSSmallRecordPage::GetFirstRecordID(TABSPageItemID& recordID) const {
    for (int32_t slot = 0; slot < FMaxRecordsOnPage; ++slot)
        if (IsUsed(slot)) {
            recordID = TABSPageItemID{LPage->PageNo(), static_cast<uint16_t>(slot)};
            return;
        }
    RaiseABSError(20143, "Record not found. PageNo=%d, PageRecordCount=%d", LPage->PageNo(), RecordCount());
}

void TABSSmallRecordPage::GetLastRecordID(TABSPageItemID& recordID) const {
    for (int32_t slot = FMaxRecordsOnPage - 1; slot >= 0; --slot)
        if (IsUsed(slot)) {
            recordID = TABSPageItemID{LPage->PageNo(), static_cast<uint16_t>(slot)};
            return;
        }
    RaiseABSError(20144, "Record not found");
}

bool TABSSmallRecordPage::GetNextRecordID(TABSPageItemID& recordID) const {
    for (int32_t slot = recordID.PageItemNo + 1; slot < FMaxRecordsOnPage; ++slot)
        if (IsUsed(slot)) {
            recordID = TABSPageItemID{LPage->PageNo(), static_cast<uint16_t>(slot)};
            return true;
        }
    return false;
}

bool TABSSmallRecordPage::GetPriorRecordID(TABSPageItemID& recordID) const {
    const int32_t from = recordID.PageItemNo < FMaxRecordsOnPage ? recordID.PageItemNo : FMaxRecordsOnPage;
    for (int32_t slot = from - 1; slot >= 0; --slot)
        if (IsUsed(slot)) {
            recordID = TABSPageItemID{LPage->PageNo(), static_cast<uint16_t>(slot)};
            return true;
        }
    return false;
}

void TABSSmallRecordPage::GetRecordID(int32_t recNoOnPage, TABSPageItemID& recordID) const {
    int32_t seen = 0;
    for (int32_t slot = 0; slot < FMaxRecordsOnPage && recNoOnPage >= 0; ++slot) {
        if (!IsUsed(slot)) continue;
        if (seen++ == recNoOnPage) {
            recordID = TABSPageItemID{LPage->PageNo(), static_cast<uint16_t>(slot)};
            return;
        }
    }
    RaiseABSError(20146, "Record not found");
}

int32_t TABSSmallRecordPage::GetRecNoOnPage(const TABSPageItemID& recordID) const {
    int32_t n = 0;
    const int32_t end = recordID.PageItemNo < FMaxRecordsOnPage ? recordID.PageItemNo : FMaxRecordsOnPage;
    for (int32_t slot = 0; slot < end; ++slot) n += IsUsed(slot) ? 1 : 0;
    return n;
}

void TABSSmallRecordPage::GetUsedSlots(int32_t fromSlot, std::vector<uint16_t>& slots) const {
    slots.clear();
    const uint8_t* bits = LPage->PageData();
    const int32_t from = std::max(fromSlot, 0);
    // A byte of the used bits at a time: empty bytes are skipped whole.
    for (int32_t byte = from / 8; byte * 8 < FMaxRecordsOnPage; ++byte) {
        unsigned b = bits[byte];
        if (byte == from / 8) b &= 0xFFu << (from & 7);
        while (b != 0) {
            const int32_t slot = byte * 8 + std::countr_zero(b);
            if (slot >= FMaxRecordsOnPage) return;
            slots.push_back(static_cast<uint16_t>(slot));
            b &= b - 1;
        }
    }
}

// --- TABSDiskRecordManager ---

TABSDiskRecordManager::TABSDiskRecordManager(TABSPageManager& pageManager, const TABSBaseFieldManager& fieldManager,
                                             int32_t tableID)
    : TABSBaseRecordManager(0), LPageManager(pageManager), LFieldManager(fieldManager),
      FRecordPageIndex(pageManager), FTableID(tableID),
      FDiskPageManager(dynamic_cast<TABSDiskPageManager*>(&pageManager)) {}

TABSDiskRecordManager::~TABSDiskRecordManager() = default;

void TABSDiskRecordManager::HoldScanPages(bool hold) {
    FHoldDepth = std::max(FHoldDepth + (hold ? 1 : -1), 0);
    if (FHoldDepth == 0) FHeldPage.Reset();
}

TABSPage* TABSDiskRecordManager::HeldPage(int32_t pageNo) const {
    if (FHoldDepth == 0 || !FHeldPage || FHeldTableState != FTableState || FHeldPage->PageNo() != pageNo) return nullptr;
    return FHeldPage.get();
}

void TABSDiskRecordManager::KeepPage(TABSPageRef& page) {
    if (FHoldDepth == 0 || !page) return;
    FHeldPage = std::move(page);
    FHeldTableState = FTableState;
}

void TABSDiskRecordManager::Init(int32_t recordBufferSize, int32_t diskRecordBufferSize, int32_t /*fieldCount*/) {
    const int32_t m = ABSMaxRecordsOnPage(LPageManager.PageDataSize(), diskRecordBufferSize);
    if (m <= 0)
        RaiseABSError(20174, "Cannot create table. Record is too large to fit in current database page. Please "
                             "increase page size of database file or decrease record size");
    FRecordBufferSize = recordBufferSize;
    FDiskRecordBufferSize = diskRecordBufferSize;
    FTempDiskRecordBuffer = ABSAllocBuffer(diskRecordBufferSize);
    FMaxRecordsOnPage = m;
    FRecordPageIndex.SetMaxRecordsOnPage(m);
    FRecordCount = 0;
    FTableState = 0;
    FStoredTableState = 0;
    FStoredTableStateRead = false;
}

void TABSDiskRecordManager::Changed() {
    FStoredTableState = ABSNextTableState(FStoredTableState);
    AdvanceTableState();
}

void TABSDiskRecordManager::LoadMostUpdated(std::span<const uint8_t> buffer, int32_t& offset) {
    const auto stored = GetLE<int32_t>(buffer, static_cast<size_t>(offset));
    if (!FStoredTableStateRead) {
        FTableState = stored;
        FStoredTableStateRead = true;
    } else if (stored != FStoredTableState) {
        AdvanceTableState();
    }
    FStoredTableState = stored;
    FRecordCount = GetLE<int32_t>(buffer, static_cast<size_t>(offset) + 4);
    offset += kMostUpdatedSize;
}

void TABSDiskRecordManager::SaveMostUpdated(std::span<uint8_t> buffer, int32_t& offset) const {
    PutLE<int32_t>(buffer, static_cast<size_t>(offset), FStoredTableState);
    PutLE<int32_t>(buffer, static_cast<size_t>(offset) + 4, static_cast<int32_t>(FRecordCount));
    offset += kMostUpdatedSize;
}

void TABSDiskRecordManager::LoadMetadata(TStream& stream) { FRecordPageIndex.OpenIndex(ReadLE<int32_t>(stream)); }

void TABSDiskRecordManager::SaveMetadata(TStream& stream) const { WriteLE<int32_t>(stream, FRecordPageIndex.RootPageNo()); }

void TABSDiskRecordManager::CreateRecordPageIndex() { FRecordPageIndex.CreateIndex(kSystemSessionID); }

bool TABSDiskRecordManager::PagePasses(TABSPage* page) const {
    if (TABSDiskPageManager* disk = FDiskPageManager) {
        if (disk->FreeSpaceManager().SuppressDBHeaderErrors()) return true;
        if (disk->DBHeader().Version < kFirstVersionWithPageOwners) return true;
    }
    const TABSDiskPageHeader header = page->PageHeader();
    return header.State() <= kLastLivePageState && header.PageType() == ptTableRecord && header.ObjectID() == FTableID;
}

void TABSDiskRecordManager::Empty(int32_t sessionID) {
    FHeldPage.Reset(); // a change never runs on a page a scan holds
    std::vector<int32_t> pages;
    int32_t pageNo = 0;
    if (FRecordPageIndex.RootPageNo() >= 0 && FRecordPageIndex.GetFirstRecordPage(sessionID, pageNo)) {
        const int64_t limit = static_cast<int64_t>(LPageManager.PageCountLimit()) + 1;
        do {
            pages.push_back(pageNo);
            if (static_cast<int64_t>(pages.size()) > limit) RaiseABSError(20035, "Too many pages in record page index");
        } while (FRecordPageIndex.GetNextRecordPage(sessionID, pageNo, pageNo));
    }
    for (int32_t p : pages) LPageManager.RemovePage(sessionID, p);
    if (FRecordPageIndex.RootPageNo() >= 0) FRecordPageIndex.EmptyIndex(sessionID);
    FRecordCount = 0;
    // Emptying is a change like any other: a bitmap or temporary index taken before must look stale.
    Changed();
}

bool TABSDiskRecordManager::AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID& recordID) {
    FHeldPage.Reset(); // a change never runs on a page a scan holds
    if (FAppending) {
        AppendRecord(sessionID, recordBuffer, recordID);
        return true;
    }
    int32_t pageNo = -1;
    TABSPageRef page;
    // A page with room is counted as it is found; a new page is entered once its record is on it.
    const bool counted = FRecordPageIndex.TakeRoomForNewRecord(sessionID, pageNo);
    if (counted) {
        page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
    } else {
        page = TABSPageRef(LPageManager, LPageManager.AddPage(sessionID, ptTableRecord));
        page->PageHeader().SetObjectID(FTableID);
        pageNo = page->PageNo();
    }
    LFieldManager.MemRecordBufferToDiskRecordBuffer(recordBuffer, FTempDiskRecordBuffer.get());
    View(page.get()).AddRecord(FTempDiskRecordBuffer.get(), recordID);
    ++FRecordCount;
    Changed();
    if (!counted) FRecordPageIndex.AddRecord(sessionID, pageNo, 1);
    return true;
}

void TABSDiskRecordManager::StartAppending() {
    FAppending = true;
    FAppendPageNo = -1;
    FAppendCount = 0;
}

void TABSDiskRecordManager::StopAppending(int32_t sessionID, bool keep) {
    if (!FAppending) return;
    FAppending = false;
    if (keep) EnterAppendPage(sessionID);
    FAppendPageNo = -1;
    FAppendCount = 0;
}

void TABSDiskRecordManager::EnterAppendPage(int32_t sessionID) {
    if (FAppendPageNo < 0 || FAppendCount == 0) return;
    FRecordPageIndex.AddRecord(sessionID, FAppendPageNo, FAppendCount);
    FAppendPageNo = -1;
    FAppendCount = 0;
}

void TABSDiskRecordManager::AppendRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID& recordID) {
    TABSPageRef page;
    if (FAppendPageNo >= 0 && FAppendCount < FMaxRecordsOnPage) {
        page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, FAppendPageNo, ptTableRecord));
    } else {
        EnterAppendPage(sessionID);
        page = TABSPageRef(LPageManager, LPageManager.AddPage(sessionID, ptTableRecord));
        page->PageHeader().SetObjectID(FTableID);
        FAppendPageNo = page->PageNo();
    }
    LFieldManager.MemRecordBufferToDiskRecordBuffer(recordBuffer, FTempDiskRecordBuffer.get());
    // The page holds this append's records only, in its first slots.
    View(page.get()).AddRecord(FTempDiskRecordBuffer.get(), recordID, FAppendCount);
    ++FAppendCount;
    ++FRecordCount;
    Changed();
}

bool TABSDiskRecordManager::UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TABSPageItemID& recordID) {
    FHeldPage.Reset(); // a change never runs on a page a scan holds
    TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, recordID.PageNo, ptTableRecord));
    LFieldManager.MemRecordBufferToDiskRecordBuffer(recordBuffer, FTempDiskRecordBuffer.get());
    if (!View(page.get()).UpdateRecord(FTempDiskRecordBuffer.get(), recordID)) return false;
    Changed();
    return true;
}

bool TABSDiskRecordManager::DeleteRecord(int32_t sessionID, TABSPageItemID& recordID) {
    FHeldPage.Reset(); // a change never runs on a page a scan holds
    TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, recordID.PageNo, ptTableRecord));
    TABSSmallRecordPage view = View(page.get());
    if (!view.DeleteRecord(recordID)) return false;
    --FRecordCount;
    Changed();
    const auto left = static_cast<int32_t>(view.RecordCount());
    const int32_t pageNo = page->PageNo();
    page.Reset();
    if (left == 0) {
        CheckNextFirstPage(sessionID, pageNo);
        LPageManager.RemovePage(sessionID, pageNo);
    }
    FRecordPageIndex.DeleteRecord(sessionID, pageNo, left);
    return true;
}

void TABSDiskRecordManager::CheckNextFirstPage(int32_t sessionID, int32_t goingPageNo) {
    int32_t first = -1, next = -1;
    if (!FRecordPageIndex.GetFirstRecordPage(sessionID, first) || first != goingPageNo ||
        !FRecordPageIndex.GetRecordPageAfter(sessionID, goingPageNo, next))
        return;
    TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, next, ptAny));
    if (!PagePasses(page.get()))
        RaiseABSError(kDamagedFileError,
                      "The database file is damaged: record page %d of table %d carries the owner %d. Nothing was "
                      "written; the database needs repair",
                      next, FTableID, page->PageHeader().ObjectID());
}

bool TABSDiskRecordManager::DeleteRecords(int32_t sessionID, const std::vector<TABSPageItemID>& recordIDs) {
    FHeldPage.Reset(); // a change never runs on a page a scan holds
    for (size_t i = 0; i < recordIDs.size();) {
        const int32_t pageNo = recordIDs[i].PageNo;
        size_t end = i;
        while (end < recordIDs.size() && recordIDs[end].PageNo == pageNo) ++end;
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
        TABSSmallRecordPage view = View(page.get());
        for (size_t k = i; k < end; ++k)
            if (!view.RecordBytes(recordIDs[k])) return false;
        for (size_t k = i; k < end; ++k) {
            if (!view.DeleteRecord(recordIDs[k])) return false;
            --FRecordCount;
            Changed();
        }
        const auto left = static_cast<int32_t>(view.RecordCount());
        page.Reset();
        if (left == 0) {
            CheckNextFirstPage(sessionID, pageNo);
            LPageManager.RemovePage(sessionID, pageNo);
        }
        FRecordPageIndex.DeleteRecord(sessionID, pageNo, left);
        i = end;
    }
    return true;
}

bool TABSDiskRecordManager::UpdateRecords(int32_t sessionID, const std::vector<TABSPageItemID>& recordIDs,
                                          const uint8_t* records, size_t stride) {
    FHeldPage.Reset(); // a change never runs on a page a scan holds
    for (size_t i = 0; i < recordIDs.size();) {
        const int32_t pageNo = recordIDs[i].PageNo;
        size_t end = i;
        while (end < recordIDs.size() && recordIDs[end].PageNo == pageNo) ++end;
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
        TABSSmallRecordPage view = View(page.get());
        for (size_t k = i; k < end; ++k)
            if (!view.RecordBytes(recordIDs[k])) return false;
        for (size_t k = i; k < end; ++k) {
            LFieldManager.MemRecordBufferToDiskRecordBuffer(records + k * stride, FTempDiskRecordBuffer.get());
            if (!view.UpdateRecord(FTempDiskRecordBuffer.get(), recordIDs[k])) return false;
            Changed();
        }
        i = end;
    }
    return true;
}

bool TABSDiskRecordManager::ReadRecordsByID(int32_t sessionID, std::span<const TABSPageItemID> ids, uint8_t* records,
                                            size_t stride) {
    for (size_t i = 0; i < ids.size();) {
        const int32_t pageNo = ids[i].PageNo;
        size_t end = i;
        while (end < ids.size() && ids[end].PageNo == pageNo) ++end;
        // As a read by id: a page that is not one of this table's record pages holds none of them.
        if (pageNo <= 0 || pageNo >= LPageManager.PageCountLimit()) return false;
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptAny));
        if (!PagePasses(page.get())) return false;
        const TABSSmallRecordPage view = View(page.get());
        for (; i < end; ++i) {
            const uint8_t* stored = view.RecordBytes(ids[i]);
            if (!stored) return false;
            LFieldManager.DiskRecordBufferToMemRecordBuffer(stored, records + i * stride);
        }
    }
    return true;
}

bool TABSDiskRecordManager::ReadSlot(const TABSSmallRecordPage& page, const TABSPageItemID& id, TABSNavigationInfo& info) {
    if (info.RecordBuffer != nullptr) {
        // Decoded straight from the page: no intermediate copy of the stored record.
        const uint8_t* stored = page.RecordBytes(id);
        if (!stored) return false;
        if (info.DecodeFieldNos)
            LFieldManager.DiskRecordFieldsToMemRecordBuffer(stored, info.RecordBuffer, info.DecodeFieldNos,
                                                            info.DecodeFieldCount);
        else
            LFieldManager.DiskRecordBufferToMemRecordBuffer(stored, info.RecordBuffer);
    }
    info.FirstPosition = false;
    info.LastPosition = false;
    info.RecordID = id;
    info.GetRecordResult = TABSGetRecordResult::grrOK;
    return true;
}

int32_t TABSDiskRecordManager::ReadFollowingRecords(int32_t sessionID, TABSNavigationInfo& info, uint8_t* rows,
                                                    size_t stride, int32_t maxRows, TABSPageItemID* ids) {
    info.GetRecordMode = TABSGetRecordMode::grmNext;
    info.GetRecordResult = TABSGetRecordResult::grrOK;
    int32_t n = 0;
    while (n < maxRows) {
        TABSPage* held = info.FirstPosition || info.LastPosition || info.DecodeFieldNos || FRecordCount == 0
                             ? nullptr
                             : HeldPage(info.RecordID.PageNo);
        if (held) {
            // The used slots after the current one, decoded straight from the page.
            const TABSSmallRecordPage view = View(held);
            TABSPageItemID id = info.RecordID;
            const int32_t before = n;
            while (n < maxRows && view.GetNextRecordID(id)) {
                const uint8_t* stored = view.RecordBytes(id);
                if (!stored) RaiseABSError(20145, "Record not found");
                LFieldManager.DiskRecordBufferToMemRecordBuffer(stored, rows + stride * static_cast<size_t>(n));
                ids[n++] = id;
            }
            if (n > before) info.RecordID = ids[n - 1];
            if (n == maxRows) return n;
        }
        // The first record, or the step to the next page (which it then holds).
        info.RecordBuffer = rows + stride * static_cast<size_t>(n);
        GetRecordBuffer(sessionID, info);
        if (info.GetRecordResult != TABSGetRecordResult::grrOK) return n;
        ids[n++] = info.RecordID;
    }
    return n;
}

void TABSDiskRecordManager::GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info) {
    using M = TABSGetRecordMode;
    using R = TABSGetRecordResult;
    info.GetRecordResult = R::grrError;
    if (FRecordCount == 0) {
        info.GetRecordResult = R::grrEOF;
        return;
    }
    // The first (or last) record of a record page; a forward read holds the page for the steps after it.
    auto readPageEnd = [&](int32_t pageNo, bool first, int32_t errorCode) {
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
        const TABSSmallRecordPage view = View(page.get());
        TABSPageItemID id;
        if (first)
            view.GetFirstRecordID(id);
        else
            view.GetLastRecordID(id);
        if (!ReadSlot(view, id, info)) RaiseABSError(errorCode, "Record not found");
        if (first) KeepPage(page);
    };
    // The first or last record of the table; grrError when the index names no page.
    auto readEnd = [&](bool first) {
        int32_t pageNo = -1;
        if (!(first ? FRecordPageIndex.GetFirstRecordPage(sessionID, pageNo)
                    : FRecordPageIndex.GetLastRecordPage(sessionID, pageNo)))
            return;
        readPageEnd(pageNo, first, first ? 20145 : 20147);
    };
    if (info.FirstPosition) {
        if (info.GetRecordMode == M::grmPrior) info.GetRecordResult = R::grrBOF;
        if (info.GetRecordMode == M::grmNext) readEnd(true);
        return;
    }
    if (info.LastPosition) {
        if (info.GetRecordMode == M::grmNext) info.GetRecordResult = R::grrEOF;
        if (info.GetRecordMode == M::grmPrior) readEnd(false);
        return;
    }
    // The remembered page, when it still is one of this table's record pages (another session may
    // have removed or reused it).
    // A held page of a scan saves looking it up again for every record on it.
    TABSPageRef page;
    const int32_t rememberedPageNo = info.RecordID.PageNo;
    TABSPage* current = HeldPage(rememberedPageNo);
    if (!current && rememberedPageNo > 0 && rememberedPageNo < LPageManager.PageCountLimit()) {
        page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, rememberedPageNo, ptAny));
        if (!PagePasses(page.get())) page.Reset();
        current = page.get();
    }
    switch (info.GetRecordMode) {
    case M::grmCurrent:
        // Records read by id in page order (the rows of a bitmap) find their page held too.
        if (current && ReadSlot(View(current), info.RecordID, info)) KeepPage(page);
        return;
    case M::grmNext: {
        if (!current) {
            // The page was emptied and removed since: the step goes on from the record page after it.
            int32_t nextPageNo = -1;
            if (!FRecordPageIndex.GetRecordPageAfter(sessionID, rememberedPageNo, nextPageNo)) {
                info.GetRecordResult = R::grrEOF;
                return;
            }
            readPageEnd(nextPageNo, true, 20146);
            return;
        }
        TABSPageItemID id = info.RecordID;
        const TABSSmallRecordPage view = View(current);
        if (view.GetNextRecordID(id)) {
            if (!ReadSlot(view, id, info)) RaiseABSError(20145, "Record not found");
            KeepPage(page);
            return;
        }
        int32_t nextPageNo = -1;
        page.Reset();
        FHeldPage.Reset();
        if (!NextRecordPage(sessionID, rememberedPageNo, nextPageNo)) {
            info.GetRecordResult = R::grrEOF;
            return;
        }
        readPageEnd(nextPageNo, true, 20146);
        return;
    }
    case M::grmPrior: {
        if (!current) {
            // The page was emptied and removed since (or is not this table's): the step goes on from
            // the record page before it, never from the end again, which would walk in a circle.
            int32_t priorPageNo = -1;
            if (!FRecordPageIndex.GetRecordPageBefore(sessionID, rememberedPageNo, priorPageNo)) {
                info.GetRecordResult = R::grrBOF;
                return;
            }
            readPageEnd(priorPageNo, false, 20148);
            return;
        }
        TABSPageItemID id = info.RecordID;
        const TABSSmallRecordPage view = View(current);
        if (view.GetPriorRecordID(id)) {
            if (!ReadSlot(view, id, info)) RaiseABSError(20147, "Record not found");
            return;
        }
        int32_t priorPageNo = -1;
        page.Reset();
        if (!FRecordPageIndex.GetPriorRecordPage(sessionID, rememberedPageNo, priorPageNo)) {
            info.GetRecordResult = R::grrBOF;
            return;
        }
        readPageEnd(priorPageNo, false, 20148);
        return;
    }
    }
}

bool TABSDiskRecordManager::WalkStoredRecords(int32_t sessionID, TABSNavigationInfo& info,
                                              const TABSStoredRecordVisitor& visit) {
    using R = TABSGetRecordResult;
    info.GetRecordResult = R::grrEOF;
    if (FRecordCount == 0 || info.LastPosition) return true;
    TABSPageRef page;
    int32_t pageNo = -1, fromSlot = 0;
    bool first = info.FirstPosition;
    if (first) {
        if (!FRecordPageIndex.GetFirstRecordPage(sessionID, pageNo)) {
            info.GetRecordResult = R::grrError; // as a step from the start: the index names no page
            return true;
        }
        page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
    } else {
        // The remembered page as a step from it would take it (the held one, or read again when it
        // still is one of this table's record pages); gone, the walk goes on from the record page
        // after it.
        pageNo = info.RecordID.PageNo;
        if (HeldPage(pageNo)) {
            page = std::move(FHeldPage);
        } else if (pageNo > 0 && pageNo < LPageManager.PageCountLimit()) {
            page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptAny));
            if (!PagePasses(page.get())) page.Reset();
        }
        fromSlot = info.RecordID.PageItemNo + 1;
        if (!page) {
            if (!FRecordPageIndex.GetRecordPageAfter(sessionID, pageNo, pageNo)) return true; // grrEOF
            page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
            fromSlot = 0;
        }
    }
    // A local list: visit may run a nested walk of this table (a subquery).
    std::vector<uint16_t> slots;
    slots.reserve(static_cast<size_t>(FMaxRecordsOnPage));
    // Every step enters a listed page; the file's page count bounds the walk over a damaged index.
    const int64_t pageLimit = int64_t(LPageManager.PageCountLimit()) + 1;
    for (int64_t pages = 0;; ++pages) {
        if (pages > pageLimit) RaiseABSError(20035, "Too many pages in record page index");
        const TABSSmallRecordPage view = View(page.get());
        view.GetUsedSlots(fromSlot, slots);
        if (slots.empty() && fromSlot == 0)
            RaiseABSError(first ? 20143 : 20146, "Record not found. PageNo=%d", pageNo);
        if (!slots.empty()) {
            const TABSStoredRecordRun run{pageNo, view.FirstSlot(), static_cast<size_t>(FDiskRecordBufferSize), slots};
            const int32_t at = visit(run);
            if (at >= static_cast<int32_t>(slots.size())) RaiseABSError(20146, "Record not found");
            info.RecordID = TABSPageItemID{pageNo, slots[at >= 0 ? static_cast<size_t>(at) : slots.size() - 1]};
            info.FirstPosition = false;
            info.LastPosition = false;
            if (at >= 0) {
                info.GetRecordResult = R::grrOK;
                KeepPage(page);
                return true;
            }
        }
        first = false;
        page.Reset();
        int32_t nextPageNo = -1;
        if (!NextRecordPage(sessionID, pageNo, nextPageNo)) return true; // grrEOF
        pageNo = nextPageNo;
        fromSlot = 0;
        page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
    }
}

bool TABSDiskRecordManager::NextRecordPage(int32_t sessionID, int32_t pageNo, int32_t& nextPageNo) {
    const auto readAheadLimit = [this] { return std::max(LPageManager.ReadAheadLimit(), 1); };
    // The pages taken last time, while nothing changed since: pageNo is the page they follow or one
    // of them (cursors walking the same table by turns each find their place).
    if (FAheadTableState == FTableState && FAheadStamp == LPageManager.ContentStamp() && !FAheadPages.empty()) {
        size_t at = 0;
        if (FAheadGiven < FAheadPages.size() && FAheadPages[FAheadGiven] == pageNo) {
            at = FAheadGiven + 1; // a walk's next step: no search
        } else if (pageNo != FAheadAfter) {
            const auto it = std::lower_bound(FAheadPages.begin(), FAheadPages.end(), pageNo);
            at = it != FAheadPages.end() && *it == pageNo ? size_t(it - FAheadPages.begin()) + 1 : FAheadPages.size();
        }
        if (at < FAheadPages.size()) {
            // The pages from here on that were not read ahead yet: a read-ahead's worth of them.
            if (at >= FAheadReadTo) {
                const size_t count = std::min(FAheadPages.size() - at, size_t(readAheadLimit()));
                LPageManager.ReadAhead(sessionID, std::span<const int32_t>(FAheadPages).subspan(at, count), ptTableRecord,
                                       kScanReadGap);
                FAheadReadTo = at + count;
            }
            nextPageNo = FAheadPages[at];
            FAheadGiven = at;
            PrefetchAhead(at + kPrefetchNear);
            return true;
        }
    }
    // One search for pageNo, then the following pages along the index's leaves (several read-aheads'
    // worth: one search serves many steps); those of the first read-ahead's worth not cached are read
    // now, neighbours in one call each, the others as the walk reaches them.
    FAheadAfter = -1;
    FAheadReadTo = 0;
    const int32_t readAhead = readAheadLimit();
    try {
        FRecordPageIndex.GetNextRecordPages(sessionID, pageNo, readAhead * kAheadListReads, FAheadPages);
    } catch (...) {
        FAheadPages.clear(); // a walk stopped by a damaged leaf lists nothing for later
        throw;
    }
    if (FAheadPages.empty()) return false;
    FAheadReadTo = std::min(FAheadPages.size(), size_t(readAhead));
    LPageManager.ReadAhead(sessionID, std::span<const int32_t>(FAheadPages).first(FAheadReadTo), ptTableRecord,
                           kScanReadGap);
    FAheadAfter = pageNo;
    FAheadTableState = FTableState;
    FAheadStamp = LPageManager.ContentStamp();
    FAheadGiven = 0;
    nextPageNo = FAheadPages.front();
    for (size_t at = 1; at <= kPrefetchNear; ++at) PrefetchAhead(at);
    return true;
}

void TABSDiskRecordManager::PrefetchAhead(size_t at) const {
    // A walk asks for FAheadPages[at] kPrefetchNear steps from now: its page object, header, slot bitmap
    // and first record are asked for from memory now (the hash slot that finds it was, kPrefetchNear
    // steps ago), so that a walk over cached pages does not wait for each page in turn.
    const size_t n = FAheadPages.size();
    if (at + kPrefetchNear < n) LPageManager.PrefetchSharedPageSlot(FAheadPages[at + kPrefetchNear]);
    if (at < n) {
        const int32_t bytes = LPageManager.PageHeaderSize() + (FMaxRecordsOnPage + 7) / 8 + FDiskRecordBufferSize;
        LPageManager.PrefetchSharedPage(FAheadPages[at], std::min(bytes, 256));
    }
}

void TABSDiskRecordManager::PrefetchRecordPageSlot(int32_t pageNo) const {
    LPageManager.PrefetchSharedPageSlot(pageNo);
}

void TABSDiskRecordManager::PrefetchRecord(const TABSPageItemID& recordID) const {
    if (recordID.PageNo < 0 || recordID.PageItemNo >= FMaxRecordsOnPage) return;
    // The header and the slot bitmap the read checks, and the record's own bytes.
    const int32_t head = LPageManager.PageHeaderSize() + (FMaxRecordsOnPage + 7) / 8;
    LPageManager.PrefetchSharedPagePart(recordID.PageNo, std::min(head, 128),
                                        head + int32_t(recordID.PageItemNo) * FDiskRecordBufferSize,
                                        std::min(FDiskRecordBufferSize, 256));
}

bool TABSDiskRecordManager::RecordPageMissing(int32_t sessionID, const TABSPageItemID& recordID) {
    return recordID.PageNo >= 0 && !HeldPage(recordID.PageNo) && !LPageManager.IsPageHeld(sessionID, recordID.PageNo);
}

void TABSDiskRecordManager::RecordPageUsedUp(int32_t pageNo) {
    if (!HeldPage(pageNo)) LPageManager.MarkPageUsedUp(pageNo);
}

int32_t TABSDiskRecordManager::RecordReadAheadLimit() const { return LPageManager.ReadAheadLimit(); }

bool TABSDiskRecordManager::ReadAheadRecordPages(int32_t sessionID, std::span<const int32_t> pageNos) {
    bool shared = false;
    for (size_t i = 1; i < pageNos.size() && !shared; ++i) {
        const int64_t gap = int64_t(pageNos[i]) - pageNos[i - 1] - 1;
        shared = gap >= 0 && gap <= kScanReadGap;
    }
    if (!shared) return false;
    LPageManager.ReadAhead(sessionID, pageNos, ptTableRecord, kScanReadGap);
    return true;
}

int32_t TABSDiskRecordManager::CompareRecordID(const TABSPageItemID& recordID1, const TABSPageItemID& recordID2) {
    if (recordID1.PageNo != recordID2.PageNo) return recordID1.PageNo < recordID2.PageNo ? -1 : 1;
    if (recordID1.PageItemNo != recordID2.PageItemNo) return recordID1.PageItemNo < recordID2.PageItemNo ? -1 : 1;
    return 0;
}

int64_t TABSDiskRecordManager::GetApproximateRecNo(int32_t /*sessionID*/, const TABSPageItemID& /*recordID*/) {
    return FRecordCount / 2;
}

void TABSDiskRecordManager::Delete(int32_t sessionID) {
    Empty(sessionID);
    if (FRecordPageIndex.RootPageNo() >= 0) FRecordPageIndex.DropIndex(sessionID);
}

void TABSDiskRecordManager::SetRecNo(int32_t sessionID, int64_t recNo, TABSPageItemID& recordID) {
    int32_t pageNo = -1, recNoOnPage = 0;
    FRecordPageIndex.GetRecordByRecNo(sessionID, recNo - 1, pageNo, recNoOnPage);
    TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
    View(page.get()).GetRecordID(recNoOnPage, recordID);
}

int64_t TABSDiskRecordManager::GetRecNo(int32_t sessionID, const TABSPageItemID& recordID) {
    int32_t recNoOnPage = 0;
    {
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, recordID.PageNo, ptTableRecord));
        recNoOnPage = View(page.get()).GetRecNoOnPage(recordID);
    }
    int64_t recNo = 0;
    FRecordPageIndex.GetRecNoByRecord(sessionID, recordID.PageNo, recNoOnPage, recNo);
    return recNo + 1;
}

void TABSDiskRecordManager::RebuildRecordPageIndex(int32_t sessionID) {
    FRecordPageIndex.CreateIndex(sessionID);
    FRecordCount = 0;
    auto* disk = dynamic_cast<TABSDiskPageManager*>(&LPageManager);
    const int32_t pageCount = LPageManager.PageCountLimit();
    for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
        try {
            TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
            if (page->PageHeader().ObjectID() != FTableID || !PagePasses(page.get())) continue;
            if (disk != nullptr && !disk->FreeSpaceManager().GetPageUsageFromPFS(pageNo)) continue;
            const auto n = static_cast<int32_t>(View(page.get()).RecordCount());
            page.Reset();
            if (n == 0) continue;
            FRecordPageIndex.AddRecord(sessionID, pageNo, n);
            FRecordCount += n;
        } catch (const EABSException&) {
            // Not a readable record page (a free-space page, another type): skipped.
        }
    }
}

void TABSDiskRecordManager::CheckRecordPageOwner(int32_t sessionID) {
    int32_t pageNo = -1;
    if (FRecordPageIndex.RootPageNo() < 0 || !FRecordPageIndex.GetFirstRecordPage(sessionID, pageNo)) return;
    TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableRecord));
    if (!PagePasses(page.get()))
        RaiseABSError(20153, "Invalid page owner. Possible data corruption. Record page %d belongs to table %d, not %d",
                      pageNo, page->PageHeader().ObjectID(), FTableID);
}

int32_t TABSDiskRecordManager::RecordPagesOwnedBy(int32_t sessionID, const std::vector<int32_t>& otherTables) {
    int32_t owned = 0, pageNo = -1;
    // A page or an index step that cannot be read is left to the copy, which meets it as before; the
    // file's page count bounds the walk over a damaged index.
    try {
        if (otherTables.empty() || FRecordPageIndex.RootPageNo() < 0 ||
            !FRecordPageIndex.GetFirstRecordPage(sessionID, pageNo))
            return 0;
        const int64_t limit = int64_t(LPageManager.PageCountLimit()) + 1;
        for (int64_t pages = 0; pages <= limit; ++pages) {
            if (pageNo > 0 && pageNo < LPageManager.PageCountLimit()) {
                try {
                    TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptAny));
                    const TABSDiskPageHeader header = page->PageHeader();
                    if (header.State() <= kLastLivePageState && header.PageType() == ptTableRecord &&
                        std::find(otherTables.begin(), otherTables.end(), header.ObjectID()) != otherTables.end())
                        ++owned;
                } catch (const EABSException&) { // not counted: the copy meets the page itself
                }
            }
            if (!FRecordPageIndex.GetNextRecordPage(sessionID, pageNo, pageNo)) break;
        }
    } catch (const EABSException&) { // the pages counted so far stand
    }
    return owned;
}

void TABSDiskRecordManager::ValidateRecordPageIndex(int32_t sessionID) {
    FRecordPageIndex.Validate(sessionID, static_cast<int32_t>(FRecordCount));
}

} // namespace brimlow
