// Free space of a database file: which page a new page gets, taking freed pages back, growing the file
// in steps and cutting unused pages off its end. It works directly on the PFS pages (one bit per page)
// and EAM pages (two bits per extent) of the file and keeps the file header's TotalPageCount and
// LastUsedPageNo. Each GetPage and FreePage is a transaction of its own under the file-header lock:
// the header is re-read first and written last, so processes sharing the file see each other's
// allocations. PFS and EAM pages are read and written at once, outside every session's changes.
// While no other process can change the file (it is open exclusively, or this process is its
// single-user writer) and the last call ended cleanly, the header and map pages held in memory are the
// file's: a call then does not re-read them, and takes the header lock only while others may read.
//
// After every call: the file never ends with a system page; every PFS bit of a page at or past the end
// of the file is 0; EAM extents wholly past the end are 0; no extent is marked full (3) unless all its
// pages exist and are used.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/storage/ABSDiskLayout.h"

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
    virtual bool HostIsSoleWriter() const { return HostHasFileToItself(); }
    [[nodiscard]] virtual bool ReadSystemPage(TABSPage* page) = 0;
    virtual void WriteSystemPage(TABSPage* page) = 0;
    // Grows the file by pageCount pages (header count in memory only).
    virtual void ExtendFile(int32_t pageCount) = 0;
    // Cuts pageCount pages off the end: header first, then the file.
    virtual void TruncateFile(int32_t pageCount) = 0;
    // Bracket every transaction's writes (taken under the header lock): the host journals them as one
    // change, or keeps them for the commit they belong to. completed is false after a failure.
    virtual void BeginSpaceChange() {}
    virtual void EndSpaceChange(bool completed) { (void)completed; }
};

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
    // Pages the file grows or shrinks by: 6 for an empty file, else max(TotalPageCount / 10, extent).
    int32_t AddPagesStep() const;

    // Allocates a page (the argument is unused) and answers its number. Raises 20231 when the header
    // stays locked.
    int32_t GetPage(int32_t desiredStartPageNo = -1);
    // Gives a page back and cuts unused pages off the end. Raises 20232 when the header stays locked,
    // 30427 when the page is free already.
    void FreePage(int32_t pageNo);
    // Cuts every unused page off the end that can go (TruncateDatabase).
    void TruncateUnusedPages();
    bool GetPageUsageFromPFS(int32_t pageNo);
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
    struct MapBuffer;
    MapBuffer& MapBufferFor(uint16_t pageType);
    TABSPage& ReadMapPage(int32_t pageNo, uint16_t pageType, int32_t errorCode);
    void WriteMapPage(TABSPage& page);
    int32_t LastPFSIndex() const;
    int32_t LastEAMIndex() const;
    int32_t FindFreePage();
    int32_t SearchEAMPage(int32_t eamIndex);
    int32_t ExtendAndGetPage();
    int32_t FindLastUsedPage();
    void TruncateTail(int32_t step);
    void SetPageUsage(int32_t pageNo, bool used);
    void SetPFSBit(int32_t pageNo, bool used);
    void UpdateExtentState(int32_t pageNo);
    void NewMapPage(int32_t pageNo, uint16_t pageType);
    bool PageUsed(int32_t pageNo);

    IABSFreeSpaceHost& LHost;
    TABSFreeSpaceGeometry FGeometry;
    int32_t FLastUsedPageNo = -1;
    int32_t FTotalPageCount = 0;
    int32_t FHeaderLastUsedPageNo = -1; // the values the header held when the transaction began
    int32_t FHeaderTotalPageCount = 0;
    bool FSuppressDBHeaderErrors = false;
    // The private pages through which PFS and EAM pages pass, one for each kind.
    struct MapBuffer {
        std::unique_ptr<TABSPage> Page;
        int32_t LoadedPageNo = -1; // the map page it holds as in the file, -1 when none
    };
    MapBuffer FPFSBuffer;
    MapBuffer FEAMBuffer;
    // The last call ended cleanly on a file this process has to itself (see above).
    bool FStateKnown = false;
};

} // namespace brimlow
