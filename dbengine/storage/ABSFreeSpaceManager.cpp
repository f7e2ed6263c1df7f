#include "dbengine/storage/ABSFreeSpaceManager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/storage/ABSDatabaseFile.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSPage.h"
#include "platform/core/Endian.h"

namespace brimlow {

// Takes the header lock and re-reads the header; on leaving writes changed counts back (only when the
// body finished) and releases the lock.
class TABSDatabaseFreeSpaceManager::HeaderTransaction {
public:
    HeaderTransaction(TABSDatabaseFreeSpaceManager& m, int32_t lockErrorCode) : M(m) {
        FLocked = M.BeginHeader(lockErrorCode);
        try {
            M.LHost.BeginSpaceChange();
        } catch (...) {
            if (FLocked) M.LHost.UnlockDBHeader();
            throw;
        }
    }
    ~HeaderTransaction() {
        if (FDone) return;
        try {
            M.LHost.EndSpaceChange(false);
        } catch (...) { // a failure is being reported already
        }
        if (FLocked) M.LHost.UnlockDBHeader();
    }
    void Commit() {
        FDone = true;
        struct Unlock {
            IABSFreeSpaceHost& H;
            bool Locked;
            ~Unlock() {
                if (Locked) H.UnlockDBHeader();
            }
        } unlock{M.LHost, FLocked};
        try {
            M.EndHeader();
        } catch (...) {
            M.LHost.EndSpaceChange(false);
            throw;
        }
        M.LHost.EndSpaceChange(true);
        M.FStateKnown = M.LHost.HostIsSoleWriter();
    }

private:
    TABSDatabaseFreeSpaceManager& M;
    bool FLocked = false;
    bool FDone = false;
};

TABSDatabaseFreeSpaceManager::TABSDatabaseFreeSpaceManager(IABSFreeSpaceHost& host)
    : LHost(host),
      FGeometry(host.HostDBHeader().PageSize, host.HostDBHeader().PageCountInExtent),
      FLastUsedPageNo(host.HostDBHeader().LastUsedPageNo),
      FTotalPageCount(host.HostDBHeader().TotalPageCount) {}

TABSDatabaseFreeSpaceManager::~TABSDatabaseFreeSpaceManager() = default;

void TABSDatabaseFreeSpaceManager::ForgetState() {
    FStateKnown = false;
    FAddedFrom = std::numeric_limits<int32_t>::max();
    FLastUsedPageNo = LHost.HostDBHeader().LastUsedPageNo;
    FTotalPageCount = LHost.HostDBHeader().TotalPageCount;
    ForgetMapPages();
}

void TABSDatabaseFreeSpaceManager::ForgetMapPages() {
    FMapPages.clear();
    FFirstOpenEAM = 0;
}

void TABSDatabaseFreeSpaceManager::NoteOpenExtent(int32_t eamIndex) { FFirstOpenEAM = std::min(FFirstOpenEAM, eamIndex); }

int32_t TABSDatabaseFreeSpaceManager::AddPagesStep() const {
    if (FTotalPageCount == 0) return 6;
    // A tenth of the file keeps growth rare in a small file; in a large one a tenth is many megabytes
    // left unused at its end (a closed book keeps them), so a step is at most kMaxGrowthBytes. An
    // extent counts for at most kMaxExtentStep pages: the header's extent size is stored as any value
    // up to 65535, and a damaged one must not make one change grow a small file by megabytes.
    const int32_t pageSize = FGeometry.DataSize + kDiskPageHeaderSize;
    const int32_t most = std::max<int32_t>(1, static_cast<int32_t>(kMaxGrowthBytes / pageSize));
    return std::max(std::min(FTotalPageCount / 10, most), std::min(FGeometry.PageCountInExtent, kMaxExtentStep));
}

bool TABSDatabaseFreeSpaceManager::BeginHeader(int32_t lockErrorCode) {
    const bool soleWriter = LHost.HostIsSoleWriter();
    const bool known = FStateKnown && soleWriter;
    FStateKnown = false; // until this call ends cleanly
    // The only writer's map and header writes reach the file with its commit, which takes the lock:
    // until then no other process can see them or change the file.
    const bool lock = !soleWriter;
    if (lock && !ABSTryLock(kLockTryCount, kLockDelayMs, [this] { return LHost.LockDBHeader(); }))
        RaiseABSError(lockErrorCode, "Database is locked");
    if (FMapPages.size() > kMaxMapPagesHeld) ForgetMapPages();
    if (known) {
        FHeaderLastUsedPageNo = FLastUsedPageNo;
        FHeaderTotalPageCount = FTotalPageCount;
        return lock;
    }
    try {
        LHost.ReadDBHeader();
        const TABSDBHeader& h = LHost.HostDBHeader();
        if (h.TotalPageCount < 0 || h.LastUsedPageNo < -1 || h.LastUsedPageNo >= h.TotalPageCount)
            RaiseABSError(20237, "Invalid database format");
        // Other processes may have changed the maps, and written the pages, since the last transaction.
        ForgetMapPages();
        FAddedFrom = std::numeric_limits<int32_t>::max();
        FLastUsedPageNo = FHeaderLastUsedPageNo = h.LastUsedPageNo;
        FTotalPageCount = FHeaderTotalPageCount = h.TotalPageCount;
    } catch (...) {
        if (lock) LHost.UnlockDBHeader();
        throw;
    }
    return lock;
}

void TABSDatabaseFreeSpaceManager::EndHeader() {
    TABSDBHeader& h = LHost.HostDBHeader();
    if (FHeaderLastUsedPageNo != FLastUsedPageNo || FHeaderTotalPageCount != FTotalPageCount) {
        h.LastUsedPageNo = FLastUsedPageNo;
        h.TotalPageCount = FTotalPageCount;
        LHost.WriteDBHeader();
    }
}

int32_t TABSDatabaseFreeSpaceManager::LastPFSIndex() const {
    return FGeometry.PFSIndex(std::max(FTotalPageCount - 1, 0));
}

int32_t TABSDatabaseFreeSpaceManager::LastEAMIndex() const {
    return FGeometry.EAMIndex(std::max(FTotalPageCount - 1, 0));
}

// The map pages read or written stay loaded for the rest of the transaction (the header lock keeps
// every other writer out, and this manager writes each change at once), and across transactions
// while the state is known (see the class comment).
TABSDatabaseFreeSpaceManager::MapPage& TABSDatabaseFreeSpaceManager::MapPageEntry(int32_t pageNo) {
    MapPage& entry = FMapPages[pageNo];
    if (!entry.Page) {
        entry.Page = std::make_unique<TABSPage>(&LHost.HostPageManager());
        entry.Page->AllocPageBuffer();
        entry.Page->SetEncryptionEnabled(false);
    }
    return entry;
}

TABSPage& TABSDatabaseFreeSpaceManager::ReadMapPage(int32_t pageNo, uint16_t pageType, int32_t errorCode) {
    const bool inFile = pageNo >= 0 && pageNo < FTotalPageCount;
    const auto it = FMapPages.find(pageNo);
    if (inFile && it != FMapPages.end() && it->second.Loaded && it->second.Page->PageHeader().PageType() == pageType)
        return *it->second.Page;
    MapPage* entry = inFile ? &MapPageEntry(pageNo) : nullptr;
    uint16_t found = ptUnknown;
    if (entry != nullptr) {
        entry->Loaded = false;
        entry->Page->SetPageNo(pageNo);
        if (LHost.ReadSystemPage(entry->Page.get())) found = entry->Page->PageHeader().PageType();
    }
    if (found != pageType) {
        RaiseABSError(errorCode, "Wrong page type. Found '%s', but expecting: '%s'", PageTypeName(found),
                      PageTypeName(pageType));
    }
    entry->Loaded = true;
    return *entry->Page;
}

void TABSDatabaseFreeSpaceManager::WriteMapPage(TABSPage& page) {
    MapPage& entry = MapPageEntry(page.PageNo());
    entry.Loaded = false; // a failed write leaves the page unlike the file
    LHost.WriteSystemPage(&page);
    entry.Loaded = entry.Page.get() == &page;
}

void TABSDatabaseFreeSpaceManager::NewMapPage(int32_t pageNo, uint16_t pageType) {
    TABSPage& page = *MapPageEntry(pageNo).Page;
    page.SetPageNo(pageNo);
    page.ClearPageBuffer();
    page.InitHeader();
    page.PageHeader().SetPageType(pageType);
    page.PageData()[0] = 1;
    WriteMapPage(page);
}

// --- allocation ---

int32_t TABSDatabaseFreeSpaceManager::GetPage(int32_t) {
    HeaderTransaction tx(*this, 20231);
    int32_t pageNo = FindFreePage();
    if (pageNo < 0) pageNo = ExtendAndGetPage();
    FLastUsedPageNo = std::max(FLastUsedPageNo, pageNo);
    tx.Commit();
    return pageNo;
}

int32_t TABSDatabaseFreeSpaceManager::FindFreePage() {
    if (FLastUsedPageNo == -1) return -1;
    const int32_t lastEAM = LastEAMIndex();
    bool open = false;
    int32_t pageNo = SearchEAMPage(lastEAM, open);
    // EAM pages before the first open one hold no extent the search could take: they are skipped.
    for (int32_t k = FFirstOpenEAM; pageNo < 0 && k < lastEAM; ++k) {
        pageNo = SearchEAMPage(k, open);
        if (!open && k == FFirstOpenEAM) FFirstOpenEAM = k + 1;
    }
    if (pageNo >= 0) {
        // A free page carries what freed it, or nothing at all; anything else is a live page the map
        // lost (see the class comment).
        if (!OfferedPageFree(pageNo)) ABSRaiseDamagedFreeSpaceMap(pageNo);
        SetPageUsage(pageNo, true);
    }
    return pageNo;
}

bool TABSDatabaseFreeSpaceManager::OfferedPageFree(int32_t pageNo) {
    if (pageNo < FAddedFrom) return LHost.PageStoredFree(pageNo);
    LHost.AddedPageTaken(pageNo);
    return true;
}

namespace {
// The high bit of each of the four 2-bit extent codes in every byte of a word.
constexpr uint64_t kHighBitsOfCodes = 0xAAAAAAAAAAAAAAAAull;
} // namespace

int32_t TABSDatabaseFreeSpaceManager::SearchEAMPage(int32_t eamIndex, bool& open) {
    const int32_t D = FGeometry.DataSize;
    const int32_t E = FGeometry.PageCountInExtent;
    const int32_t P = FGeometry.PFSPagesAddressed;
    int64_t extent = -1;
    {
        const uint8_t* data = ReadMapPage(FGeometry.EAMPageNo(eamIndex), ptEAM, 30423).PageData();
        for (int32_t i = 0; i < D && extent < 0; ++i) {
            // Full extents (code 2 or 3: high bit of each 2-bit code set) are passed over a word at a
            // time: a growing book searches past all its full extents for every new page.
            uint64_t word = 0;
            while (i + 8 <= D && (std::memcpy(&word, data + i, 8), (word & kHighBitsOfCodes) == kHighBitsOfCodes))
                i += 8;
            if (i >= D) break;
            if ((data[i] & 0xAA) == 0xAA) continue;
            for (int32_t j = 0; j < 4; ++j) {
                if (((data[i] >> (2 * j)) & 3) < 2) {
                    extent = int64_t(eamIndex) * FGeometry.EAMExtentsAddressed + 4 * i + j;
                    break;
                }
            }
        }
    }
    open = extent >= 0;
    if (extent < 0) return -1;
    const int64_t firstPFS = extent * E / P;
    const int64_t lastPFS = ((extent + 1) * E - 1) / P;
    int32_t candidate = -1;
    for (int64_t k = firstPFS; k <= lastPFS; ++k) {
        if (int64_t(k) * P >= FTotalPageCount) break;
        const uint8_t* data = ReadMapPage(FGeometry.PFSPageNo(static_cast<int32_t>(k)), ptPFS, 30423).PageData();
        for (int32_t i = 0; i < D; ++i) {
            uint64_t word = 0;
            while (i + 8 <= D && (std::memcpy(&word, data + i, 8), word == ~uint64_t(0))) i += 8;
            if (i >= D) break;
            if (data[i] == 255) continue;
            int32_t bit = 0;
            while ((data[i] >> bit) & 1) ++bit;
            const int64_t p = k * P + 8 * int64_t(i) + bit;
            // A candidate past the end of the file does not count; an earlier valid one stays.
            if (p >= FTotalPageCount) break;
            // System pages are always marked used; a map that calls one free is damaged, and the page
            // is never handed out.
            if (FGeometry.IsSystemPage(static_cast<int32_t>(p))) RaiseABSError(20237, "Invalid database format");
            candidate = static_cast<int32_t>(p);
            break;
        }
    }
    return candidate;
}

int32_t TABSDatabaseFreeSpaceManager::ExtendAndGetPage() {
    LHost.ProtectSpaceChange();
    const bool hadNoUsedPage = FLastUsedPageNo == -1;
    const int32_t oldLastPFS = hadNoUsedPage ? -1 : LastPFSIndex();
    const int32_t oldLastEAM = hadNoUsedPage ? -1 : LastEAMIndex();
    do {
        if (FLastUsedPageNo == std::numeric_limits<int32_t>::max()) RaiseABSError(20064, "Invalid page number");
        ++FLastUsedPageNo;
    } while (FGeometry.IsSystemPage(FLastUsedPageNo));
    const int32_t pageNo = FLastUsedPageNo;
    // A used end below a page the map calls used, or one whose stored state is not free: the header is
    // damaged (checked before the file grows).
    if (pageNo < FTotalPageCount && (PageUsed(pageNo) || !OfferedPageFree(pageNo)))
        ABSRaiseDamagedFreeSpaceMap(pageNo);

    int64_t n = AddPagesStep();
    if (FTotalPageCount + n <= pageNo) n = int64_t(pageNo) - FTotalPageCount + 1;
    while (FGeometry.IsSystemPage(static_cast<int32_t>(FTotalPageCount + n - 1))) ++n;
    if (FTotalPageCount + n > std::numeric_limits<int32_t>::max()) RaiseABSError(20064, "Invalid page number");
    const int32_t appended = LHost.ExtendFile(static_cast<int32_t>(n));
    FTotalPageCount = LHost.HostDBHeader().TotalPageCount;
    if (appended < FTotalPageCount) FAddedFrom = std::min(FAddedFrom, appended);

    const int32_t newLastPFS = LastPFSIndex();
    const int32_t newLastEAM = LastEAMIndex();
    for (int32_t k = oldLastPFS + 1; k <= newLastPFS; ++k) NewMapPage(FGeometry.PFSPageNo(k), ptPFS);
    for (int32_t k = oldLastEAM + 1; k <= newLastEAM; ++k) {
        NewMapPage(FGeometry.EAMPageNo(k), ptEAM);
        NoteOpenExtent(k);
    }
    for (int32_t k = oldLastEAM + 1; k <= newLastEAM; ++k) SetPFSBit(FGeometry.EAMPageNo(k), true);
    for (int32_t k = oldLastPFS + 1; k <= newLastPFS; ++k) UpdateExtentState(FGeometry.PFSPageNo(k));
    SetPageUsage(pageNo, true);
    return pageNo;
}

// --- freeing and truncation ---

void TABSDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
    HeaderTransaction tx(*this, 20232);
    LHost.ProtectSpaceChange();
    CheckPageNoForSystemPages(pageNo);
    SetPageUsage(pageNo, false);
    // A page freed below the last used one leaves that one last: the maps are searched only when the
    // last used page itself went, or when the tail would be cut (a cut never follows a stored value
    // that was not just confirmed by the maps).
    if (pageNo >= FLastUsedPageNo || int64_t(FTotalPageCount) - 1 - FLastUsedPageNo >= AddPagesStep())
        FLastUsedPageNo = FindLastUsedPage();
    TruncateTail(AddPagesStep(), pageNo);
    tx.Commit();
}

bool TABSDatabaseFreeSpaceManager::FreeUsedPage(int32_t pageNo) {
    HeaderTransaction tx(*this, 20232);
    CheckPageNoForSystemPages(pageNo);
    if (pageNo < 0 || !PageUsed(pageNo)) {
        tx.Commit(); // nothing changed: nothing is written
        return false;
    }
    LHost.ProtectSpaceChange();
    SetPageUsage(pageNo, false);
    if (pageNo >= FLastUsedPageNo || int64_t(FTotalPageCount) - 1 - FLastUsedPageNo >= AddPagesStep())
        FLastUsedPageNo = FindLastUsedPage();
    TruncateTail(AddPagesStep(), pageNo);
    tx.Commit();
    return true;
}

void TABSDatabaseFreeSpaceManager::TruncateUnusedPages() {
    HeaderTransaction tx(*this, 20232);
    LHost.ProtectSpaceChange();
    TruncateTail(1);
    tx.Commit();
}

int32_t TABSDatabaseFreeSpaceManager::FreeUnfilledPages() {
    HeaderTransaction tx(*this, 20232);
    LHost.ProtectSpaceChange();
    const int32_t D = FGeometry.DataSize;
    int32_t freed = 0;
    std::vector<uint8_t> bits, free;
    // The stored states of a run of used pages are asked for at once (the host reads their headers
    // in large reads: a book of 100 MB has some 25,000 used pages); the map's bits are a copy, as
    // freeing a page writes the map page.
    auto sweep = [&](int32_t first, int32_t count) {
        if (count <= 0) return;
        LHost.PagesStoredFree(first, count, free);
        for (int32_t i = 0; i < count; ++i) {
            if (!free[static_cast<size_t>(i)] || !LHost.PageMarkedFreed(first + i)) continue;
            SetPageUsage(first + i, false);
            ++freed;
        }
    };
    for (int32_t k = 0; k <= LastPFSIndex() && FGeometry.PFSPageNo(k) <= FLastUsedPageNo; ++k) {
        const int32_t base = FGeometry.PFSPageNo(k);
        const uint8_t* data = ReadMapPage(base, ptPFS, 30432).PageData();
        bits.assign(data, data + D);
        int32_t runStart = -1;
        for (int64_t p = base; p < base + 8 * int64_t(D) && p <= FLastUsedPageNo; ++p) {
            const auto pageNo = static_cast<int32_t>(p);
            const int64_t bit = p - base;
            const bool candidate = ((bits[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1) != 0 && !FGeometry.IsSystemPage(pageNo);
            if (candidate && runStart < 0) runStart = pageNo;
            if (!candidate && runStart >= 0) {
                sweep(runStart, pageNo - runStart);
                runStart = -1;
            }
        }
        if (runStart >= 0) sweep(runStart, static_cast<int32_t>(std::min<int64_t>(base + 8 * int64_t(D) - 1, FLastUsedPageNo) - runStart + 1));
    }
    // Nothing to give back: the transaction is dropped unwritten (a commit would write the header).
    if (freed == 0) return 0;
    FLastUsedPageNo = FindLastUsedPage();
    TruncateTail(AddPagesStep());
    tx.Commit();
    return freed;
}

int32_t TABSDatabaseFreeSpaceManager::FindLastUsedPage() {
    if (FLastUsedPageNo == -1) return -1;
    const int32_t D = FGeometry.DataSize;
    for (int32_t k = LastPFSIndex(); k >= 0; --k) {
        const int32_t base = FGeometry.PFSPageNo(k);
        const uint8_t* data = ReadMapPage(base, ptPFS, 30432).PageData();
        for (int32_t i = D - 1; i >= 0; --i) {
            // The map's unused tail is zeros: passed over a word at a time (a page is freed at every
            // save, and this runs for each).
            uint64_t word = 0;
            while (i >= 8 && (std::memcpy(&word, data + i - 7, 8), word == 0)) i -= 8;
            if (data[i] == 0) continue;
            for (int32_t j = 7; j >= 0; --j) {
                const int64_t p = int64_t(base) + 8 * int64_t(i) + j;
                if (((data[i] >> j) & 1) && p < FTotalPageCount && !FGeometry.IsSystemPage(static_cast<int32_t>(p)))
                    return static_cast<int32_t>(p);
            }
        }
    }
    return -1;
}

// Cuts whole steps of unused pages off the end, never leaving a system page last, then clears what the
// maps still say about the pages that went: PFS bits of EAM pages cut off and the extents past the end.
void TABSDatabaseFreeSpaceManager::TruncateTail(int32_t step, int32_t freeing) {
    const int64_t unused = int64_t(FTotalPageCount) - 1 - FLastUsedPageNo;
    if (step <= 0 || unused < step) return;
    int64_t cut = unused / step * step;
    while (cut > 0 && FGeometry.IsSystemPage(static_cast<int32_t>(FTotalPageCount - cut - 1))) --cut;
    if (cut <= 0) return;
    // The used end comes from the maps: maps that lost pages holding data would cut them off.
    CheckCutPagesFree(static_cast<int32_t>(FTotalPageCount - cut), FTotalPageCount, freeing);
    const int32_t oldLastEAM = LastEAMIndex();
    // The header that TruncateFile writes must already name the new last used page: a process killed
    // after that write leaves LastUsedPageNo below the new TotalPageCount, a file that still opens.
    LHost.HostDBHeader().LastUsedPageNo = FLastUsedPageNo;
    LHost.TruncateFile(static_cast<int32_t>(cut));
    FTotalPageCount = LHost.HostDBHeader().TotalPageCount;
    if (FTotalPageCount == 0) return;

    const int32_t newLastEAM = LastEAMIndex();
    const int32_t newLastPFS = LastPFSIndex();
    for (int32_t k = newLastEAM + 1; k <= oldLastEAM; ++k) {
        const int32_t eamPageNo = FGeometry.EAMPageNo(k);
        if (FGeometry.PFSIndex(eamPageNo) > newLastPFS) continue;
        TABSPage& pfs = ReadMapPage(FGeometry.PFSPageNo(FGeometry.PFSIndex(eamPageNo)), ptPFS, 30424);
        const int32_t bit = eamPageNo % FGeometry.PFSPagesAddressed;
        pfs.PageData()[bit / 8] = static_cast<uint8_t>(pfs.PageData()[bit / 8] & ~(1 << (bit % 8)));
        WriteMapPage(pfs);
    }
    // Extents that start at or past the end of the file go back to "nothing recorded".
    TABSPage& eam = ReadMapPage(FGeometry.EAMPageNo(newLastEAM), ptEAM, 30428);
    const int64_t firstExtent = int64_t(newLastEAM) * FGeometry.EAMExtentsAddressed;
    const int64_t firstGone = (int64_t(FTotalPageCount) + FGeometry.PageCountInExtent - 1) / FGeometry.PageCountInExtent;
    bool changed = false;
    for (int64_t x = std::max(firstGone, firstExtent); x < firstExtent + FGeometry.EAMExtentsAddressed; ++x) {
        const int64_t rel = x - firstExtent;
        uint8_t& b = eam.PageData()[rel / 4];
        const uint8_t cleared = static_cast<uint8_t>(b & ~(3 << (2 * (rel % 4))));
        if (cleared != b) {
            b = cleared;
            changed = true;
        }
    }
    if (changed) WriteMapPage(eam);
    NoteOpenExtent(newLastEAM);
    UpdateExtentState(FTotalPageCount - 1);
}

void TABSDatabaseFreeSpaceManager::CheckCutPagesFree(int32_t first, int32_t end, int32_t freeing) {
    end = std::min(end, FAddedFrom);
    std::vector<uint8_t> free;
    for (int32_t p = first; p < end;) {
        if (FGeometry.IsSystemPage(p) || p == freeing) {
            ++p;
            continue;
        }
        int32_t q = p;
        while (q < end && !FGeometry.IsSystemPage(q) && q != freeing) ++q;
        LHost.PagesStoredFree(p, q - p, free);
        for (int32_t i = 0; i < q - p; ++i)
            if (!free[static_cast<size_t>(i)])
                RaiseABSError(kDamagedFileError,
                              "The database file is damaged: its free-space map would cut page %d, which may hold "
                              "data, off the end of the file. Nothing was written; the database needs repair",
                              p + i);
        p = q;
    }
}

// --- bits ---

void TABSDatabaseFreeSpaceManager::SetPageUsage(int32_t pageNo, bool used) {
    SetPFSBit(pageNo, used);
    UpdateExtentState(pageNo);
}

void TABSDatabaseFreeSpaceManager::SetPFSBit(int32_t pageNo, bool used) {
    if (pageNo < 0 || pageNo >= FTotalPageCount) {
        RaiseABSError(30430, "Page: %d cannot be addressed. TotalPageCount=%d", pageNo, FTotalPageCount);
    }
    TABSPage& pfs = ReadMapPage(FGeometry.PFSPageNo(FGeometry.PFSIndex(pageNo)), ptPFS, 30424);
    const int32_t bit = pageNo % FGeometry.PFSPagesAddressed;
    uint8_t& b = pfs.PageData()[bit / 8];
    const bool isSet = (b >> (bit % 8)) & 1;
    if (used && isSet) RaiseABSError(30425, "Page: %d already used", pageNo);
    if (!used && !isSet) RaiseABSError(30427, "Page: %d already free", pageNo);
    b = static_cast<uint8_t>(used ? b | (1 << (bit % 8)) : b & ~(1 << (bit % 8)));
    WriteMapPage(pfs);
}

void TABSDatabaseFreeSpaceManager::UpdateExtentState(int32_t pageNo) {
    if (pageNo < 0 || pageNo >= FTotalPageCount) {
        RaiseABSError(30431, "Page: %d cannot be addressed. TotalPageCount=%d", pageNo, FTotalPageCount);
    }
    const int32_t E = FGeometry.PageCountInExtent;
    const int64_t extent = pageNo / E;
    int32_t used = 0;
    int32_t free = 0;
    // PageUsed for every page of the extent, each PFS page looked up once (an extent may straddle two).
    const TABSPage* pfs = nullptr;
    int32_t pfsIndex = -1;
    for (int64_t p = extent * E; p < extent * E + E && (used == 0 || free == 0); ++p) {
        bool isUsed = false;
        if (p < FTotalPageCount) {
            const auto q = static_cast<int32_t>(p);
            const int32_t k = FGeometry.PFSIndex(q);
            if (FGeometry.PFSPageNo(k) <= FLastUsedPageNo) {
                if (k != pfsIndex) {
                    pfs = &ReadMapPage(FGeometry.PFSPageNo(k), ptPFS, 30430);
                    pfsIndex = k;
                }
                const int32_t bit = q % FGeometry.PFSPagesAddressed;
                isUsed = (pfs->PageData()[bit / 8] >> (bit % 8)) & 1;
            }
        }
        if (isUsed)
            ++used;
        else
            ++free;
    }
    const uint8_t value = free == 0 ? 3 : used == 0 ? 0 : 1;
    if (value != 3) NoteOpenExtent(FGeometry.EAMIndex(pageNo));
    TABSPage& eam = ReadMapPage(FGeometry.EAMPageNo(FGeometry.EAMIndex(pageNo)), ptEAM, 30428);
    const int64_t rel = extent - int64_t(FGeometry.EAMIndex(pageNo)) * FGeometry.EAMExtentsAddressed;
    uint8_t& b = eam.PageData()[rel / 4];
    const int shift = static_cast<int>(2 * (rel % 4));
    const uint8_t next = static_cast<uint8_t>((b & ~(3 << shift)) | (value << shift));
    if (next != b) {
        b = next;
        WriteMapPage(eam);
    }
}

bool TABSDatabaseFreeSpaceManager::MapsContradictPages() {
    const bool lock = BeginHeader(20231);
    struct Unlock {
        IABSFreeSpaceHost& H;
        bool Locked;
        ~Unlock() {
            if (Locked) H.UnlockDBHeader();
        }
    } unlock{LHost, lock};
    const int32_t D = FGeometry.DataSize;
    int64_t lastUsed = -1;
    for (int32_t k = 0; int64_t(FGeometry.PFSPageNo(k)) < FTotalPageCount; ++k) {
        const int64_t base = FGeometry.PFSPageNo(k);
        const uint8_t* data = ReadMapPage(static_cast<int32_t>(base), ptPFS, 30432).PageData();
        for (int32_t i = 0; i < D && base + 8 * int64_t(i) < FTotalPageCount; ++i) {
            const int64_t first = base + 8 * int64_t(i);
            // Eight bytes of used pages, all inside the file, hold nothing that can contradict: only
            // the last of them that is no system page can be the used end. A file that is mostly used
            // is passed over a word at a time, and the pages the maps call free are what costs.
            if (i + 8 <= D && first + 64 <= FTotalPageCount && LoadLE<uint64_t>(data + i) == ~uint64_t(0)) {
                for (int64_t p = first + 63; p >= first; --p)
                    if (!FGeometry.IsSystemPage(static_cast<int32_t>(p))) {
                        lastUsed = p;
                        break;
                    }
                i += 7;
                continue;
            }
            if (data[i] == 0 && first > FLastUsedPageNo) continue;
            for (int32_t j = 0; j < 8 && first + j < FTotalPageCount; ++j) {
                const auto p = static_cast<int32_t>(first + j);
                if (FGeometry.IsSystemPage(p)) continue;
                if ((data[i] >> j) & 1)
                    lastUsed = p;
                else if (p <= FLastUsedPageNo && !LHost.PageStoredFree(p))
                    return true;
            }
        }
    }
    return lastUsed != FLastUsedPageNo;
}

bool TABSDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t pageNo) {
    // Called outside a transaction: the file's current bits, as the header lock is not held.
    if (!(FStateKnown && LHost.HostIsSoleWriter())) ForgetMapPages();
    return PageUsed(pageNo);
}

bool TABSDatabaseFreeSpaceManager::PageUsed(int32_t pageNo) {
    const int32_t pfsPageNo = FGeometry.PFSPageNo(FGeometry.PFSIndex(pageNo));
    if (pfsPageNo > FLastUsedPageNo || pageNo >= FTotalPageCount) return false;
    const TABSPage& pfs = ReadMapPage(pfsPageNo, ptPFS, 30430);
    const int32_t bit = pageNo % FGeometry.PFSPagesAddressed;
    return (pfs.PageData()[bit / 8] >> (bit % 8)) & 1;
}

void ABSRaiseDamagedFreeSpaceMap(int32_t pageNo) {
    RaiseABSError(kDamagedFreeSpaceMapError,
                  "The database file is damaged: its free-space map offers page %d, which may hold data. "
                  "Nothing was written; the database needs repair",
                  pageNo);
}

void TABSDatabaseFreeSpaceManager::RaiseSystemPage(int32_t pageNo) {
    RaiseABSError(30434, "Cannot delete PFS or EAM page. PageNo=%d", pageNo);
}

} // namespace brimlow
