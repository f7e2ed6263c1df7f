// The page manager base: a cache of pages shared by all sessions of a database, plus per session the
// pages it changed, added or removed and has not committed yet. ApplyChanges writes a session's pages
// through the storage operations of the concrete manager and shares them; CancelChanges drops them.
//
// A session's changed pages are bounded: past DirtyPageBudget of them, a manager that can (the disk
// manager of the file's only writer, through its redo log or its rollback journal) writes the least
// recently used of those not in use out ahead of the commit, to where the commit takes them up and a
// rollback or a crash takes them back or leaves them unused; the session reads such a page back from
// there (as a changed page again), and nobody else sees it.
//
// Invariants: a page object is in exactly one list, the shared list or one session's dirty list; a
// page with UseCount > 0 belongs to the session in its SessionID. A page a session wrote out ahead
// of its commit and holds no changed copy of is read by that session from where it was written only. Every GetPage and AddPage is paired
// with one PutPage before the session commits or cancels (TABSPageRef does that in a scope).
// Not thread-safe: callers hold the database's critical section.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "dbengine/storage/ABSPage.h"
#include "dbengine/storage/ABSSortedPageList.h"

namespace brimlow {

class TABSStream;

// Session identifiers: slots 0.. of a database file; the engine's own session.
inline constexpr int32_t kSystemSessionID = -2;
inline constexpr int32_t kInvalidSessionID = -1;
inline constexpr int32_t kMaxCacheCapacity = 1000;

struct TABSSessionPageInfo {
    int32_t SessionID = 0;
    TABSSortedPageList DirtyPages;
    std::vector<int32_t> AddedPageNumbers;
    std::vector<int32_t> RemovedPageNumbers;
    // Pages of the shared list the session has in use: the commit refuses while any are.
    int32_t SharedPagesInUse = 0;
    // Changed pages written out ahead of the commit (TABSPageManager::SpillPages), by page number: the
    // concrete manager's token for the page's latest copy there, plus 1 (0: not written out).
    std::vector<int64_t> SpilledPages;
    int32_t SpilledCount = 0;
    int64_t SpilledToken(int32_t pageNo) const {
        return pageNo >= 0 && size_t(pageNo) < SpilledPages.size() ? SpilledPages[size_t(pageNo)] - 1 : -1;
    }
};

class TABSPageManager {
public:
    TABSPageManager();
    // Frees every page, committed or not (callers check HasUncommittedPages first).
    virtual ~TABSPageManager();
    TABSPageManager(const TABSPageManager&) = delete;
    TABSPageManager& operator=(const TABSPageManager&) = delete;

    uint16_t PageSize() const { return FPageSize; }
    uint16_t PageHeaderSize() const { return FPageHeaderSize; }
    uint16_t PageDataSize() const { return FPageDataSize; }
    int32_t PageCount() { return GetPageCount(); }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool v) { FMultiUser = v; }
    bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
    void SetIgnoreCRCErrors(bool v) { FIgnoreCRCErrors = v; }
    // Most unused pages kept in the shared list: min(free engine memory / 64 KiB, 1000).
    int32_t CacheCapacity() const { return FCacheCapacity; }
    void SetCacheCapacity(int32_t v) { FCacheCapacity = v < 0 ? 0 : v; }
    int32_t SharedPageCount() const { return FSharedPages.Count(); }
    // Pages read from storage into the shared list so far (one by one or read ahead): how well the
    // cache serves a workload.
    int64_t SharedPagesRead() const { return FSharedPagesRead; }
    // Most changed pages a session keeps in memory before the least recently used of them are written
    // out ahead of the commit where the manager can (0, the default: the cache capacity). Process-wide.
    static void SetDirtyPageBudget(int32_t pages);
    static int32_t DirtyPageBudget();
    // The session's changed pages held in memory, and those written out ahead of its commit.
    int32_t DirtyPageCount(int32_t sessionID) const;
    int32_t SpilledPageCount(int32_t sessionID) const;
    // Changes whenever what a session sees of some page may have changed: a page marked dirty, added or
    // removed, a session's changes applied or cancelled, all pages cleared. A manager whose pages can
    // change behind its cache (another process writing the file) calls NoteContentChange when it
    // synchronizes. Data derived from pages (TABSPageAttachment) is current while the stamp it was made
    // under holds.
    uint64_t ContentStamp() const { return FContentStamp; }
    void NoteContentChange() {
        ++FContentStamp;
        ++FShapeStamp;
    }
    // A page marked dirty: moves ContentStamp only.
    void NotePageDirtied() { ++FContentStamp; }
    // Changes with ContentStamp except when a page is merely marked dirty, and when a B-tree node page
    // is marked dirty (NoteShapeChange): while it holds, every B-tree of the manager has the same
    // pages, nodes and leaf chains, and only the entries inside leaves may have changed. A tree may
    // then keep a leaf it found and go to it straight.
    uint64_t ShapeStamp() const { return FShapeStamp; }
    void NoteShapeChange() { ++FShapeStamp; }
    // Pages read from the storage, brought up to date or committed by this manager are marked current
    // in the page epoch. A manager whose storage changes behind its cache drops the cached pages it
    // knows to have changed (DropSharedPage) and moves the epoch (DistrustSharedPages) when it cannot
    // name them; a page marked in the present epoch then needs no check against the storage.
    uint64_t PageEpoch() const { return FPageEpoch; }
    void DistrustSharedPages() { ++FPageEpoch; }
    bool KnownCurrent(const TABSPage* page) const { return page->CurrentInEpoch() == FPageEpoch; }

    virtual int32_t GetPageCount() { return FPageCount; }
    // The most pages the storage can hold now, without waiting for a lock: the bound for sizes and
    // chain walks read from pages.
    virtual int32_t PageCountLimit() { return FPageCount; }
    virtual bool IsPageUpToDate(int32_t sessionID, TABSPage* page);
    virtual void UpdatePageTableState(int32_t sessionID, TABSPage* page);
    // Multi-user managers reload a cached page that another process changed; the base does nothing.
    // The cache calls it for a shared page it hands out while that page is not known to be current.
    virtual void SynchronizePage(TABSPage* page);
    // The stream form of managers that keep their pages themselves (in-memory); the base does nothing.
    virtual void LoadFromStream(TABSStream& stream);
    virtual void SaveToStream(TABSStream& stream);

    // A new page of the given type for the session: dirty, in use, with a random State. Raises 20064
    // when the storage gives no valid number.
    TABSPage* AddPage(int32_t sessionID, uint16_t pageType);
    // The page, in use by the session. pageType ptAny accepts every type. Raises 20186 (session -1),
    // 20299 (unreadable), 20153 (wrong type), 20090 (in use by another session).
    virtual TABSPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed = true);
    // Moves whenever a page object leaves the shared list (evicted, dropped, replaced, taken into a
    // session's changes): while it holds, a page object seen in the shared list is still there, alive
    // and with the same number, so a caller may keep its address instead of looking it up again.
    uint64_t SharedPageStamp() const { return FSharedPages.RemovalCount(); }
    bool IsSharedPage(const TABSPage* page) const { return page->ParentList() == &FSharedPages; }
    // GetPage of pageNo through a page object the caller saw in the shared list under stamp: the same
    // checks and use, without the look-up. nullptr (nothing taken) when the stamp has moved, the object
    // is not that page, or the session's own changes hold the page: the caller then asks GetPage.
    TABSPage* GetSeenSharedPage(int32_t sessionID, int32_t pageNo, TABSPage* seen, uint64_t stamp);
    // For a walk that knows which pages it takes next: starts the memory fetches a GetPage of a cached
    // page would wait for (the page's hash slot first, a few steps later its object and the first
    // bytes of its buffer), so that they overlap with the work on the pages before it. Prefetches only:
    // what GetPage does and finds is the same with or without them.
    void PrefetchSharedPageSlot(int32_t pageNo) const { FSharedPages.PrefetchSlot(pageNo); }
    void PrefetchSharedPage(int32_t pageNo, int32_t bytes) const { FSharedPages.PrefetchPage(pageNo, bytes); }
    // Ends one use of the page; a dirty page then joins its session's changes.
    void PutPage(TABSPage* page) { EndUse(page, false); }
    // PutPage for a page the caller is done with for good (a large BLOB value's page its reader copied
    // out, which no other value shares): when this was its last use and it is a clean shared page, it
    // becomes the first to leave a full cache, so that pages asked for again and again (record and
    // index pages) stay cached.
    void PutUsedUpPage(TABSPage* page) { EndUse(page, true); }
    // For a page put back already: a walk in page order has passed the page (its next record lies on a
    // later page). When the page is a clean shared page nobody uses, it leaves a full cache after the
    // pages used up for good and the pages nobody has used while twice the cache's capacity of pages
    // came and went, before any other, the page passed last first: a walk longer than the cache keeps
    // the pages it began with for its next run instead of pushing out each one before it is asked for
    // again, and pages other work keeps using stay.
    void MarkPageUsedUp(int32_t pageNo);
    // Reads those of the pages that no list holds into the shared list ahead of their use, each run of
    // adjacent numbers in one storage call, or all runs in one where the storage reads runs together
    // (then a lone page is read ahead too): a caller that knows which pages it walks next (a BLOB chain,
    // a scan) saves a call per page. At most ReadAheadLimit pages are read, and only a manager whose
    // storage reads runs reads any. A page that cannot be read or is not of pageType (ptAny: any type)
    // is left out: GetPage reports it when it is asked for. Listed pages up to maxGap numbers apart
    // still share a call: the pages between them are read along and cached as well when no list holds
    // them and they are of pageType, or index pages while the cache has room for them.
    void ReadAhead(int32_t sessionID, std::span<const int32_t> pageNos, uint16_t pageType, int32_t maxGap = 0);
    // Pages one ReadAhead keeps at most: 64 KiB, and never more than half the cache.
    int32_t ReadAheadLimit() const;
    // Whether the session's changes or the shared list hold the page: GetPage would not read it.
    bool IsPageHeld(int32_t sessionID, int32_t pageNo) const;
    // Records the page as removed by the session; it is released at commit.
    virtual void RemovePage(int32_t sessionID, int32_t pageNo);
    // Writes the session's changed pages and releases its removed pages. Raises 20152 while the
    // session still holds a shared page, 20085/20086 for a page that is clean or in use.
    virtual void ApplyChanges(int32_t sessionID);
    // Drops the session's changes; pages it added go back to storage. Raises 20087/20088.
    void CancelChanges(int32_t sessionID);
    bool HasChanges(int32_t sessionID) const;
    bool HasUncommittedPages() const;
    // Raises 20097 "Cannot free non-commited pages" when a session has uncommitted pages.
    void CheckNoUncommittedPages() const;

protected:
    // Storage operations of the concrete manager; only the cache calls them.
    virtual void InternalAddPage(TABSPage* page) = 0;   // chooses the number and gives a buffer
    virtual void InternalRemovePage(int32_t pageNo) = 0;
    [[nodiscard]] virtual bool InternalReadPage(TABSPage* page) = 0; // false when the page cannot be read
    virtual void InternalWritePage(TABSPage* page) = 0;
    // Reads the pages, adjacent numbers in ascending order each with a buffer of PageSize, in one storage
    // call; false (the buffers' bytes undefined) when the run cannot be read that way. passed has one
    // entry per page, 1 on entry: a page the call read but that fails its check (a page never written,
    // a damaged one) gets 0 and undefined bytes, and a read of its own reports it. The base reads none.
    [[nodiscard]] virtual bool InternalReadPageRun(std::span<TABSPage* const> pages, std::span<uint8_t> passed);
    // Whether InternalReadPageRuns reads several runs in fewer storage calls than one per run (the base:
    // no): a read-ahead then reads runs of a single page too.
    virtual bool InternalReadsRunsTogether() const;
    // Reads the runs (each as InternalReadPageRun would) in as few storage calls as the storage allows;
    // read[i] tells whether run i was read, passed (one entry per page of the runs, run after run, 1 on
    // entry) which of the read pages passed their check. False when the runs were not read this way (the
    // base).
    [[nodiscard]] virtual bool InternalReadPageRuns(std::span<const std::span<TABSPage* const>> runs,
                                                    std::vector<uint8_t>& read, std::span<uint8_t> passed);
    // Whether InternalReadPageRun can take the page into a run (the base: every page): a read-ahead
    // ends a run before a page it cannot, rather than lose the whole run.
    virtual bool InternalPageFitsRun(int32_t /*pageNo*/) const { return true; }
    // Whether the session's changed pages may be written out ahead of its commit now (the base: never).
    virtual bool CanSpillPages(int32_t sessionID);
    // Writes the session's pages (changed, in no use) where its commit takes them up and a rollback or
    // a crash leaves them unused; tokens receives one value >= 0 per page to read it back with. A
    // failure raises and leaves the pages where they were.
    virtual void InternalSpillPages(int32_t sessionID, std::span<TABSPage* const> pages, std::vector<int64_t>& tokens);
    // Reads back the copy of the page a spill wrote under token (raises when it cannot).
    virtual void InternalReadSpilledPage(TABSPage* page, int64_t token);
    // The session's changes were dropped: what its spills wrote is of no use any more.
    virtual void SpilledPagesDropped(int32_t sessionID);
    // The pages of the committing session that were written out ahead of its commit, as (page number,
    // token), and those of them it removes or wrote again from memory (token -1): set by ApplyChanges
    // for the concrete manager's commit.
    std::vector<std::pair<int32_t, int64_t>> FCommittingSpill;

    void SetPageGeometry(uint16_t pageSize, uint16_t pageHeaderSize);
    // Raises 20152 while the session still holds a page of the shared list (a count kept by the
    // first take and the last put of each shared page, so the check costs nothing per cached page).
    void CheckSessionPagesReleased(int32_t sessionID) const;
    TABSSessionPageInfo* FindSession(int32_t sessionID) const;
    TABSSessionPageInfo& FindOrCreateSession(int32_t sessionID);
    // Frees every cached and uncommitted page (closing a database).
    void ClearAllPages();
    // Drops the shared pages (those in use are read again after their last PutPage): the storage no
    // longer holds what they say. Uncommitted pages stay.
    void DropSharedPages();
    // Drops one shared page (one in use is checked again at its next use and dropped after its last
    // PutPage): the storage no longer holds what it says.
    void DropSharedPage(int32_t pageNo);
    // Drops the shared pages numbered firstPageNo and up, as DropSharedPage (the storage was cut).
    void DropSharedPagesFrom(int32_t firstPageNo);

    int32_t FPageCount = 0;

private:
    void EndUse(TABSPage* page, bool usedUp);
    // Writes the least recently used changed pages of the session out while it holds more than the
    // budget (half the budget stay), where the manager can.
    void SpillIfOverBudget(TABSSessionPageInfo& session);
    // The session's copy of a page it wrote out ahead of its commit, read back among its changes.
    TABSPage* ReloadSpilledPage(TABSSessionPageInfo& session, int32_t pageNo, uint16_t pageType, int64_t token);
    bool FSpilling = false;
    void TrimSharedPages();
    TABSSessionPageInfo& SessionForUse(int32_t sessionID) {
        return FLastSession != nullptr && FLastSession->SessionID == sessionID ? *FLastSession
                                                                                : FindOrCreateSession(sessionID);
    }
    // Brings a shared page up to date for the session (multi-user) before a use.
    void SynchronizeSharedPage(int32_t sessionID, TABSPage* page);
    // Counts one use of the page by the session; 20090 while another session uses it.
    TABSPage* TakePage(int32_t sessionID, TABSPage* page);
    void ShareCommittedPage(std::unique_ptr<TABSPage> page);
    // A page object for a page about to be read or added: a spare one with its buffer when there is
    // one, so that a cache that keeps replacing its pages allocates nothing per page.
    std::unique_ptr<TABSPage> NewPageObject(int32_t pageNo, int32_t sessionID);
    // Keeps a page that left its list for good as a spare (at most MaxSparePages), else frees it.
    void Recycle(std::unique_ptr<TABSPage> page);
    // Spares kept at most: a read-ahead's worth, so that a scan through more pages than the cache holds
    // takes every page object of a run from the pages its trim gave up (no allocation per page).
    size_t MaxSparePages() const;
    static constexpr size_t kMinSparePages = 64;

    int32_t FCacheCapacity;
    int64_t FSharedPagesRead = 0;
    TABSSortedPageList FSharedPages;
    std::vector<std::unique_ptr<TABSSessionPageInfo>> FSessions;
    std::vector<std::unique_ptr<TABSPage>> FSparePages; // clean, unlisted, each with a PageSize buffer
    TABSSessionPageInfo* FLastSession = nullptr; // the session found last (sessions stay until cleared)
    uint16_t FPageSize = 0;
    uint16_t FPageHeaderSize = 0;
    uint16_t FPageDataSize = 0;
    bool FMultiUser = false;
    bool FIgnoreCRCErrors = false;
    uint64_t FContentStamp = 0;
    uint64_t FShapeStamp = 0;
    uint64_t FPageEpoch = 1;
    void MarkCurrent(TABSPage* page) const { page->FCurrentInEpoch = FPageEpoch; }
};

// Holds one use of a page and puts it back when the scope ends (also on an exception).
class TABSPageRef {
public:
    TABSPageRef() = default;
    TABSPageRef(TABSPageManager& manager, TABSPage* page) : FManager(&manager), FPage(page) {}
    ~TABSPageRef() { Reset(); }
    TABSPageRef(TABSPageRef&& o) noexcept : FManager(o.FManager), FPage(o.FPage) { o.FPage = nullptr; }
    TABSPageRef& operator=(TABSPageRef&& o) noexcept;
    TABSPageRef(const TABSPageRef&) = delete;
    TABSPageRef& operator=(const TABSPageRef&) = delete;

    TABSPage* get() const { return FPage; }
    TABSPage* operator->() const { return FPage; }
    explicit operator bool() const { return FPage != nullptr; }
    // Puts the page back now.
    void Reset() noexcept;

private:
    TABSPageManager* FManager = nullptr;
    TABSPage* FPage = nullptr;
};

} // namespace brimlow
