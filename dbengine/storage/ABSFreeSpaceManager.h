// Free space of a database file: which page a new page gets, taking freed pages back, growing the file
// in steps and cutting unused pages off its end. It works directly on the PFS pages (one bit per page)
// and EAM pages (two bits per extent) of the file and keeps the file header's TotalPageCount and
// LastUsedPageNo. Each GetPage and FreePage is a transaction of its own under the file-header lock:
// the header is re-read first and written last, so processes sharing the file see each other's
// allocations. PFS and EAM pages are read and written at once, outside every session's changes.
// While no other process can change the file (it is open exclusively, or this process is its
// single-user writer) and the last call ended cleanly, the header and map pages held in memory are the
// file's: a call then does not re-read them. Such a writer's map and header writes wait in memory for
// the commit that uses them (the host stages them), so it takes no header lock for them either.
// The search for a free page starts at the first EAM page that can hold a free extent: the pages
// before it are known to be full while the maps in memory are the file's.
//
// After every call: the file never ends with a system page; every PFS bit of a page at or past the end
// of the file is 0; EAM extents wholly past the end are 0; no extent is marked full (3) unless all its
// pages exist and are used.
//
// A page is handed out only when nothing live can be on it: its stored state says free (a freed page
// carries the freed State, a page never written is zeros), below the used end (LastUsedPageNo) and
// past it alike, for a damaged header can put the used end below live pages that the map calls free
// (the host reads the page header; its answer also tells a journal what to restore). Pages this
// manager added to the file itself since it last read the header hold nothing the file held before:
// they pass without a read, so that a growing file pays one comparison per page. A map that offers
// anything else, or a used end below a page the map calls used, is damaged: the call raises 20331
// before it changes anything, and the file needs repair.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

class TABSPage;
class TABSPageManager;

// What the free-space manager needs of the disk page manager.
class IABSFreeSpaceHost {
public:
    virtual ~IABSFreeSpaceHost() = default;
    virtual TABSPageManager& HostPageManager() = 0;
    virtual TABSDBHeader& HostDBHeader() = 0;
    virtual void ReadDBHeader() = 0;
    virtual void WriteDBHeader() = 0;
    virtual bool LockDBHeader() = 0;
    virtual bool UnlockDBHeader() = 0;
    // True while no other process can open the file.
    virtual bool HostHasFileToItself() const = 0;
    // True while no other process can change the file (it may still read it); implied by the above.
    // The host then keeps the manager's writes out of the file until the commit that uses them, so
    // that readers never see them half made.
    virtual bool HostIsSoleWriter() const { return HostHasFileToItself(); }
    // Whether the stored state of a page (not a system page) says it is free: freed, or never written.
    [[nodiscard]] virtual bool PageStoredFree(int32_t pageNo) = 0;
    // PageStoredFree of the count pages from firstPageNo on (none a system page), into free[0 ..
    // count - 1]; a host may read their headers in a few large reads instead of one read each.
    virtual void PagesStoredFree(int32_t firstPageNo, int32_t count, std::vector<uint8_t>& free) {
        free.assign(static_cast<size_t>(count), 0);
        for (int32_t i = 0; i < count; ++i) free[static_cast<size_t>(i)] = PageStoredFree(firstPageNo + i) ? 1 : 0;
    }
    // Whether the stored header of a page (not a system page) carries the freed State: the page was
    // freed, or handed out by a commit of its own (processes sharing the file for writing), which
    // marks it so until the commit that fills it. A page of zeros does not.
    [[nodiscard]] virtual bool PageMarkedFreed(int32_t pageNo) = 0;
    // Told instead of the above for a page that the manager added to the file itself (see
    // FAddedFrom): its header is zeros or this process's own, and need not be read.
    virtual void AddedPageTaken(int32_t pageNo) { (void)pageNo; }
    [[nodiscard]] virtual bool ReadSystemPage(TABSPage* page) = 0;
    virtual void WriteSystemPage(TABSPage* page) = 0;
    // Grows the file by pageCount pages (header count in memory only). Answers the first page that the
    // growth appended to the file's bytes: the pages from there on are zeros (a file longer than its
    // header says keeps its tail).
    virtual int32_t ExtendFile(int32_t pageCount) = 0;
    // Cuts pageCount pages off the end: header first, then the file.
    virtual void TruncateFile(int32_t pageCount) = 0;
    // Bracket every transaction's writes (taken under the header lock): the host journals them as one
    // change, or keeps them for the commit they belong to. completed is false after a failure.
    virtual void BeginSpaceChange() {}
    virtual void EndSpaceChange(bool completed) { (void)completed; }
    // Called before the first write of a change that may still fail after writing (a growth, a
    // freeing): the host then takes back what such a change staged when it fails. A change that only
    // takes a free page checks everything before it writes and need not ask.
    virtual void ProtectSpaceChange() {}
};

// The damaged-map error (20331) for a page the maps would hand out although it may hold live data.
[[noreturn]] void ABSRaiseDamagedFreeSpaceMap(int32_t pageNo);
inline constexpr int32_t kDamagedFreeSpaceMapError = kDamagedFileError;

class TABSDatabaseFreeSpaceManager {
public:
    // Requires: the host's header holds a valid page geometry; host outlives the manager.
    explicit TABSDatabaseFreeSpaceManager(IABSFreeSpaceHost& host);
    ~TABSDatabaseFreeSpaceManager();
    TABSDatabaseFreeSpaceManager(const TABSDatabaseFreeSpaceManager&) = delete;
    TABSDatabaseFreeSpaceManager& operator=(const TABSDatabaseFreeSpaceManager&) = delete;

    const TABSFreeSpaceGeometry& Geometry() const { return FGeometry; }
    bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
    void SetSuppressDBHeaderErrors(bool v) { FSuppressDBHeaderErrors = v; }
    // Pages the file grows or shrinks by: 6 for an empty file, else a tenth of TotalPageCount but at most
    // kMaxGrowthBytes of pages, and never less than an extent (or kMaxExtentStep pages, when an extent
    // is larger).
    int32_t AddPagesStep() const;
    static constexpr int64_t kMaxGrowthBytes = 1 << 20;
    static constexpr int32_t kMaxExtentStep = 64;

    // Allocates a page (the argument is unused) and answers its number. Raises 20231 when the header
    // stays locked.
    int32_t GetPage(int32_t desiredStartPageNo = -1);
    // Gives a page back and cuts unused pages off the end. Raises 20232 when the header stays locked,
    // 30427 when the page is free already.
    void FreePage(int32_t pageNo);
    // FreePage of a page the maps count as used, judged under the header lock on the maps as they
    // stand then (other processes may have grown the file and handed the page out since this manager
    // last looked); false, and nothing changed, for a page they count as free. Raises 30434 for a
    // system page.
    bool FreeUsedPage(int32_t pageNo);
    // Cuts every unused page off the end that can go (TruncateDatabase).
    void TruncateUnusedPages();
    // Gives back every page the maps call used whose stored header carries the freed State: a page
    // handed out by a commit of its own (processes that share the file for writing mark such a page
    // freed until it is filled) whose first use never committed, as its process died in between. A
    // used page of zeros is not given back: a structure may still name it (the file is damaged, and
    // only the repair tidies it). One change under the header lock, made only when there is such a
    // page; answers how many went back. Raises 20232 when the header stays locked. Requires: no other
    // process can hold a page it handed out and has yet to fill (the caller is the file's only
    // writer), and no transaction of this one has a page added.
    int32_t FreeUnfilledPages();
    bool GetPageUsageFromPFS(int32_t pageNo);
    // Whether the maps contradict the pages: a page below the used end that the maps call free but
    // whose stored state does not say so (see above), or a used end other than the last page the maps
    // call used. A write into such a file may be refused. Reads the header and the PFS pages under the
    // header lock; changes nothing.
    bool MapsContradictPages();
    // Raises 30434 for a PFS or EAM page.
    void CheckPageNoForSystemPages(int32_t pageNo) const {
        if (FGeometry.IsSystemPage(pageNo)) RaiseSystemPage(pageNo);
    }
    bool IsSystemPage(int32_t pageNo) const { return FGeometry.IsSystemPage(pageNo); }
    // Forgets the map pages held in memory and takes the counts from the host's header (just read):
    // the next call reads everything from the file.
    void ForgetState();

private:
    [[noreturn]] static void RaiseSystemPage(int32_t pageNo);
    class HeaderTransaction;
    // Whether the header lock was taken (see above).
    bool BeginHeader(int32_t lockErrorCode);
    void EndHeader();
    struct MapPage;
    MapPage& MapPageEntry(int32_t pageNo);
    void ForgetMapPages();
    void NoteOpenExtent(int32_t eamIndex);
    TABSPage& ReadMapPage(int32_t pageNo, uint16_t pageType, int32_t errorCode);
    void WriteMapPage(TABSPage& page);
    int32_t LastPFSIndex() const;
    int32_t LastEAMIndex() const;
    int32_t FindFreePage();
    // Whether the stored state of a page offered says free (see the class comment).
    bool OfferedPageFree(int32_t pageNo);
    // open: whether the EAM page names an extent that is not full.
    int32_t SearchEAMPage(int32_t eamIndex, bool& open);
    int32_t ExtendAndGetPage();
    int32_t FindLastUsedPage();
    // freeing: the page the call gives back, whose header may still be written after the cut.
    void TruncateTail(int32_t step, int32_t freeing = -1);
    // Raises 20331 unless every page from first to end (but freeing and system pages) is one
    // nothing live can be on: its stored state says free, or this manager added it.
    void CheckCutPagesFree(int32_t first, int32_t end, int32_t freeing);
    void SetPageUsage(int32_t pageNo, bool used);
    void SetPFSBit(int32_t pageNo, bool used);
    void UpdateExtentState(int32_t pageNo);
    void NewMapPage(int32_t pageNo, uint16_t pageType);
    bool PageUsed(int32_t pageNo);

    IABSFreeSpaceHost& LHost;
    TABSFreeSpaceGeometry FGeometry;
    int32_t FLastUsedPageNo = -1;
    // Pages from here to the end were added to the file by this manager since it last read the header
    // (while no other process could change the file): zeros, or what this process wrote there.
    int32_t FAddedFrom = std::numeric_limits<int32_t>::max();
    int32_t FTotalPageCount = 0;
    int32_t FHeaderLastUsedPageNo = -1; // the values the header held when the transaction began
    int32_t FHeaderTotalPageCount = 0;
    bool FSuppressDBHeaderErrors = false;
    // The private pages through which PFS and EAM pages pass, by page number. An entry's page object
    // lives until the whole set is forgotten (at the start of a call or outside one), so references
    // handed out stay valid for the call.
    struct MapPage {
        std::unique_ptr<TABSPage> Page;
        bool Loaded = false; // holds the map page as in the file (or as staged for it)
    };
    std::map<int32_t, MapPage> FMapPages;
    // Set at the start of a call once more map pages than this are held.
    static constexpr size_t kMaxMapPagesHeld = 4096;
    // EAM pages below this index have no extent that the search could take (all full).
    int32_t FFirstOpenEAM = 0;
    // The last call ended cleanly on a file this process has to itself (see above).
    bool FStateKnown = false;
};

} // namespace brimlow
