#include "dbengine/storage/ABSPageManager.h"

#include <algorithm>
#include <atomic>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSMemory.h"
#include "platform/core/Random.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {
// A page of a read-ahead run: read with the run, kept in the cache or dropped after it. A page read
// along between listed ones (Along) is kept too when no list held it and it is of the listed type or
// an index page (GetPage checks the type of a cached page as of one it reads): other pages between
// (the BLOB pages between a table's record pages) belong to nothing the walk asked for, and kept they
// would push out pages that are asked for again.
struct RunPage {
    std::unique_ptr<TABSPage> Page;
    bool Keep;
    bool Along = false;
};
std::atomic<int32_t> gDirtyPageBudget{0};
} // namespace

void TABSPageManager::SetDirtyPageBudget(int32_t pages) { gDirtyPageBudget = std::max(pages, 0); }
int32_t TABSPageManager::DirtyPageBudget() { return gDirtyPageBudget; }

int32_t TABSPageManager::DirtyPageCount(int32_t sessionID) const {
    const TABSSessionPageInfo* s = FindSession(sessionID);
    return s != nullptr ? s->DirtyPages.Count() : 0;
}

int32_t TABSPageManager::SpilledPageCount(int32_t sessionID) const {
    const TABSSessionPageInfo* s = FindSession(sessionID);
    return s != nullptr ? s->SpilledCount : 0;
}

bool TABSPageManager::CanSpillPages(int32_t) { return false; }
void TABSPageManager::InternalSpillPages(int32_t, std::span<TABSPage* const>, std::vector<int64_t>&) {
    RaiseABSError(20311, "Changed pages cannot be written out ahead of the commit");
}
void TABSPageManager::InternalReadSpilledPage(TABSPage* page, int64_t) {
    RaiseABSError(20299, "Error reading database file page. Page No: %d", page->PageNo());
}
void TABSPageManager::SpilledPagesDropped(int32_t) {}

TABSPageManager::TABSPageManager() {
    const int64_t byMemory = MemoryManager().GetFreeMemorySize() / 65536;
    FCacheCapacity = static_cast<int32_t>(std::clamp<int64_t>(byMemory, 0, kMaxCacheCapacity));
}

TABSPageManager::~TABSPageManager() = default;

void TABSPageManager::SetPageGeometry(uint16_t pageSize, uint16_t pageHeaderSize) {
    FPageSize = pageSize;
    FPageHeaderSize = pageHeaderSize;
    FPageDataSize = static_cast<uint16_t>(pageSize - pageHeaderSize);
    FSparePages.clear();
}

bool TABSPageManager::IsPageUpToDate(int32_t, TABSPage*) { return false; }
bool TABSPageManager::InternalReadPageRun(std::span<TABSPage* const>, std::span<uint8_t>) { return false; }
bool TABSPageManager::InternalReadsRunsTogether() const { return false; }
bool TABSPageManager::InternalReadPageRuns(std::span<const std::span<TABSPage* const>>, std::vector<uint8_t>&,
                                           std::span<uint8_t>) {
    return false;
}
void TABSPageManager::UpdatePageTableState(int32_t, TABSPage*) {}
void TABSPageManager::SynchronizePage(TABSPage*) {}
void TABSPageManager::LoadFromStream(TABSStream&) {}
void TABSPageManager::SaveToStream(TABSStream&) {}

TABSSessionPageInfo* TABSPageManager::FindSession(int32_t sessionID) const {
    for (const auto& s : FSessions)
        if (s->SessionID == sessionID) return s.get();
    return nullptr;
}

TABSSessionPageInfo& TABSPageManager::FindOrCreateSession(int32_t sessionID) {
    if (FLastSession != nullptr && FLastSession->SessionID == sessionID) return *FLastSession;
    TABSSessionPageInfo* s = FindSession(sessionID);
    if (s == nullptr) {
        FSessions.push_back(std::make_unique<TABSSessionPageInfo>());
        s = FSessions.back().get();
        s->SessionID = sessionID;
    }
    FLastSession = s;
    return *s;
}

TABSPage* TABSPageManager::AddPage(int32_t sessionID, uint16_t pageType) {
    NoteContentChange();
    TABSSessionPageInfo& session = FindOrCreateSession(sessionID);
    std::unique_ptr<TABSPage> page = NewPageObject(-1, sessionID);
    InternalAddPage(page.get());
    if (page->PageNo() <= -1) RaiseABSError(20064, "Invalid page number");
    page->FUseCount = 1;
    page->FIsDirty = true;
    page->FReloaded = false;
    page->FSessionID = sessionID;
    if (FPageHeaderSize > 0) {
        page->PageHeader().SetPageType(pageType);
        page->PageHeader().SetState(Random(kPageStateRandomLimit));
    }
    // A stale copy of a page number that was freed and handed out again leaves the cache.
    if (TABSPage* stale = FSharedPages.Find(page->PageNo())) {
        if (stale->UseCount() == 0)
            Recycle(FSharedPages.Delete(stale->PageNo()));
        else
            stale->FStale = true;
    }
    TABSPage* result = page.get();
    const int32_t pageNo = page->PageNo();
    session.DirtyPages.Insert(std::move(page));
    session.AddedPageNumbers.push_back(pageNo);
    return result;
}

TABSPage* TABSPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed) {
    if (sessionID == kInvalidSessionID) RaiseABSError(20186, "Invalid Session ID");
    TABSSessionPageInfo& session = SessionForUse(sessionID);
    TABSPage* page = session.DirtyPages.Count() > 0 ? session.DirtyPages.FindForUse(pageNo) : nullptr;
    if (page == nullptr && session.SpilledCount > 0) {
        // Written out ahead of the commit: the shared copy is the committed one, not the session's.
        const int64_t token = session.SpilledToken(pageNo);
        if (token >= 0) page = ReloadSpilledPage(session, pageNo, pageType, token);
    }
    if (page == nullptr) {
        page = FSharedPages.FindForUse(pageNo);
        if (page != nullptr) {
            if (synchronizeAllowed) SynchronizeSharedPage(sessionID, page);
            // A cached page passes the same type check as one read from the file: a damaged reference
            // naming a page of another structure must not read or change it as its own.
            if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && pageType != ptAny &&
                page->PageHeader().PageType() != pageType)
                RaiseABSError(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                              int32_t(pageType), int32_t(page->PageHeader().PageType()));
        } else {
            std::unique_ptr<TABSPage> fresh = NewPageObject(pageNo, sessionID);
            page = fresh.get();
            FSharedPages.Insert(std::move(fresh));
            bool ok = false;
            try {
                ok = InternalReadPage(page);
            } catch (...) {
                FSharedPages.Delete(pageNo);
                throw;
            }
            if (!ok) {
                FSharedPages.Delete(pageNo);
                RaiseABSError(20299, "Error reading database file page. Page No: %d, type %d", pageNo,
                              int32_t(pageType));
            }
            if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && pageType != ptAny &&
                page->PageHeader().PageType() != pageType) {
                const int32_t found = page->PageHeader().PageType();
                FSharedPages.Delete(pageNo);
                RaiseABSError(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                              int32_t(pageType), found);
            }
            MarkCurrent(page);
            UpdatePageTableState(sessionID, page);
            ++FSharedPagesRead;
        }
    }
    return TakePage(sessionID, page);
}

TABSPage* TABSPageManager::GetSeenSharedPage(int32_t sessionID, int32_t pageNo, TABSPage* seen, uint64_t stamp) {
    // The stamp first: only while it holds is the object surely alive.
    if (seen == nullptr || stamp != FSharedPages.RemovalCount() || sessionID == kInvalidSessionID) return nullptr;
    if (seen->FPageNo != pageNo || seen->FParentList != &FSharedPages) return nullptr;
    TABSSessionPageInfo& session = SessionForUse(sessionID);
    if (session.DirtyPages.Count() > 0 && session.DirtyPages.Find(pageNo) != nullptr) return nullptr;
    if (session.SpilledCount > 0 && session.SpilledToken(pageNo) >= 0) return nullptr;
    SynchronizeSharedPage(sessionID, seen);
    return TakePage(sessionID, seen);
}

void TABSPageManager::SynchronizeSharedPage(int32_t sessionID, TABSPage* page) {
    if (IsPageUpToDate(sessionID, page)) return;
    try {
        SynchronizePage(page);
    } catch (...) {
        // A copy that could not be brought up to date does not stay cached.
        if (page->FUseCount == 0) FSharedPages.Delete(page->PageNo());
        throw;
    }
    MarkCurrent(page);
    UpdatePageTableState(sessionID, page);
}

TABSPage* TABSPageManager::TakePage(int32_t sessionID, TABSPage* page) {
    if (page->FUseCount > 0 && page->FSessionID != sessionID) RaiseABSError(20090, "Page is used by other session");
    if (page->FUseCount == 0 && page->FParentList == &FSharedPages) ++SessionForUse(sessionID).SharedPagesInUse;
    page->FSessionID = sessionID;
    ++page->FUseCount;
    return page;
}

void TABSPageManager::EndUse(TABSPage* page, bool usedUp) {
    if (page == nullptr || page->FUseCount <= 0) return;
    --page->FUseCount;
    if (page->FUseCount > 0) return;
    page->FReloaded = false;
    if (page->FParentList != &FSharedPages) {
        if (page->FParentList == nullptr || !page->FIsDirty) return;
        TABSSessionPageInfo& session = FindOrCreateSession(page->FSessionID);
        if (page->FParentList != &session.DirtyPages) return;
        session.DirtyPages.NoteUse(page);
        SpillIfOverBudget(session);
        return;
    }
    --SessionForUse(page->FSessionID).SharedPagesInUse;
    if (page->FStale) {
        Recycle(FSharedPages.Delete(page->PageNo())); // a newer copy was committed meanwhile
        return;
    }
    if (page->FIsDirty) {
        TABSSessionPageInfo& session = FindOrCreateSession(page->FSessionID);
        session.DirtyPages.Insert(FSharedPages.Delete(page->PageNo()));
        SpillIfOverBudget(session);
        return;
    }
    if (usedUp)
        FSharedPages.MarkLeastRecent(page);
    else
        FSharedPages.NoteUse(page);
    if (FSharedPages.Count() > FCacheCapacity) TrimSharedPages();
}

void TABSPageManager::MarkPageUsedUp(int32_t pageNo) {
    TABSPage* page = FSharedPages.Find(pageNo);
    if (page != nullptr && page->FUseCount == 0 && !page->FIsDirty && !page->FStale) FSharedPages.MarkPassed(page);
}

void TABSPageManager::SpillIfOverBudget(TABSSessionPageInfo& session) {
    const int32_t budget = gDirtyPageBudget > 0 ? gDirtyPageBudget.load() : FCacheCapacity;
    if (budget <= 0 || session.DirtyPages.Count() <= budget || FSpilling) return;
    if (!CanSpillPages(session.SessionID)) return;
    FSpilling = true;
    ScopeGuard spilling([this] { FSpilling = false; });
    // The least recently used pages not in use, down to half the budget, go out in one write.
    const int32_t keep = budget / 2;
    std::vector<TABSPage*> pages;
    for (TABSPage* p = session.DirtyPages.FirstByLRU();
         p != nullptr && session.DirtyPages.Count() - int32_t(pages.size()) > keep; p = session.DirtyPages.NextByLRU())
        if (p->FUseCount == 0) pages.push_back(p);
    if (pages.empty()) return;
    std::sort(pages.begin(), pages.end(), [](const TABSPage* a, const TABSPage* b) { return a->PageNo() < b->PageNo(); });
    std::vector<int64_t> tokens;
    try {
        InternalSpillPages(session.SessionID, pages, tokens);
    } catch (const EABSException&) {
        return; // the pages stay in memory; the commit writes them as it would have
    }
    if (tokens.size() != pages.size()) return;
    NoteContentChange();
    const int32_t highest = pages.back()->PageNo();
    if (session.SpilledPages.size() <= size_t(highest))
        session.SpilledPages.resize(std::max(size_t(highest) + 1, session.SpilledPages.size() * 3 / 2), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
        const int32_t pageNo = pages[i]->PageNo();
        int64_t& slot = session.SpilledPages[size_t(pageNo)];
        if (slot == 0) ++session.SpilledCount;
        slot = tokens[i] + 1;
        Recycle(session.DirtyPages.Delete(pageNo));
    }
}

TABSPage* TABSPageManager::ReloadSpilledPage(TABSSessionPageInfo& session, int32_t pageNo, uint16_t pageType,
                                             int64_t token) {
    std::unique_ptr<TABSPage> fresh = NewPageObject(pageNo, session.SessionID);
    if (!fresh->FPageBuffer || fresh->FBufferSize != FPageSize) fresh->AllocPageBuffer();
    InternalReadSpilledPage(fresh.get(), token);
    if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && pageType != ptAny && fresh->PageHeader().PageType() != pageType)
        RaiseABSError(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                      int32_t(pageType), int32_t(fresh->PageHeader().PageType()));
    // Among the session's changes again: the commit writes it (whole) unless it goes out once more.
    fresh->FIsDirty = true;
    fresh->FReloaded = true;
    TABSPage* page = fresh.get();
    session.DirtyPages.Insert(std::move(fresh));
    return page;
}

void TABSPageManager::TrimSharedPages() {
    if (FSharedPages.Count() <= FCacheCapacity) return;
    // Pages in use stay; the others leave from `from` on while `leaves` holds for them.
    const auto evict = [this](TABSPage* from, auto&& leaves) {
        for (TABSPage* p = from; p != nullptr && FSharedPages.Count() > FCacheCapacity && leaves(p);) {
            TABSPage* next = p->FLRUNext;
            if (p->FUseCount == 0) Recycle(FSharedPages.Delete(p->PageNo()));
            p = next;
        }
    };
    // First the pages used up for good.
    evict(FSharedPages.FirstByLRU(), [](const TABSPage* p) { return p->FLRUMark == TABSPage::LRUMark::UsedUp; });
    // Then the pages nobody used while twice the cache's capacity of pages were read or used again:
    // what other work left behind gives way to the pages walks have passed, so that a walk longer than
    // the cache, run again, finds its pages whatever ran before it. Pages used since (an index a walk
    // goes back to, pages other work keeps using) still stay ahead of the walks' pages.
    const int64_t staleUpTo = FSharedPages.UseStamp() - 2 * int64_t(FCacheCapacity);
    evict(FSharedPages.OldestUnmarked(), [staleUpTo](const TABSPage* p) { return p->FLRUCount <= staleUpTo; });
    // Then the pages walks have passed, the last passed first, and the rest, least recently used first.
    evict(FSharedPages.FirstByLRU(), [](const TABSPage*) { return true; });
}

std::unique_ptr<TABSPage> TABSPageManager::NewPageObject(int32_t pageNo, int32_t sessionID) {
    std::unique_ptr<TABSPage> page;
    if (!FSparePages.empty()) {
        page = std::move(FSparePages.back());
        FSparePages.pop_back();
    } else {
        page = std::make_unique<TABSPage>(this);
    }
    page->FPageNo = pageNo;
    page->FSessionID = sessionID;
    return page;
}

void TABSPageManager::Recycle(std::unique_ptr<TABSPage> page) {
    // Only a plain page of the current geometry is worth keeping; whatever was derived from it goes.
    if (FSparePages.size() >= MaxSparePages() || !page->FPageBuffer || page->FBufferSize != FPageSize) return;
    page->FAttachment.reset();
    page->FTableStates.clear();
    page->FLRUPrev = page->FLRUNext = nullptr;
    page->FLRUCount = 0;
    page->FLRUMark = TABSPage::LRUMark::None;
    page->FParentList = nullptr;
    page->FPageNo = -1;
    page->FUseCount = 0;
    page->FSessionID = 0;
    page->FIsDirty = false;
    page->FReloaded = false;
    page->FStale = false;
    page->FCurrentInEpoch = 0;
    page->FEncryptionEnabled = true;
    FSparePages.push_back(std::move(page));
}

size_t TABSPageManager::MaxSparePages() const {
    // A read-ahead takes up to ReadAheadLimit pages to keep plus the gap pages read along, and the trim
    // after it hands as many back: room for both keeps page objects and buffers from being freed and
    // allocated again on every read-ahead of a walk through a table larger than the cache.
    return std::max(kMinSparePages, 2 * static_cast<size_t>(ReadAheadLimit()));
}

int32_t TABSPageManager::ReadAheadLimit() const {
    const int32_t byBytes = FPageSize > 0 ? 65536 / FPageSize : 0;
    return std::max(0, std::min(byBytes, FCacheCapacity / 2));
}

bool TABSPageManager::IsPageHeld(int32_t sessionID, int32_t pageNo) const {
    const TABSSessionPageInfo* session = FindSession(sessionID);
    return (session != nullptr && session->DirtyPages.Count() > 0 && session->DirtyPages.Find(pageNo) != nullptr) ||
           FSharedPages.Find(pageNo) != nullptr;
}

void TABSPageManager::ReadAhead(int32_t sessionID, std::span<const int32_t> pageNos, uint16_t pageType,
                                int32_t maxGap) {
    if (sessionID == kInvalidSessionID || FPageSize == 0) return;
    const int32_t limit = ReadAheadLimit();
    if (limit < 2) return;
    // The pages no list holds (a session's own changes and the shared copies win), cut into runs of
    // adjacent numbers. A gap of up to maxGap pages, or a listed page that is held, is read along, so
    // that one call still reads the run: a listed page that is held is dropped (its holder's copy wins),
    // a gap page of the listed type is cached when no list holds it after the read, and a gap index page
    // too while the cache has room (a scan's index leaves lie between its record pages, and would
    // otherwise be read again on their own; pages of other kinds, such as BLOBs between a table's record
    // pages, must not push the scan's own pages out). A run with fewer than two listed pages to keep
    // saves nothing and is left to GetPage.
    // Runs are gathered first and read at the end, all of them in one storage call where the manager
    // reads runs together (InternalReadPageRuns); there a run of a single page is worth reading too.
    // The run lists are the thread's, kept between calls: a read-ahead allocates nothing of its own.
    // (No read-ahead runs inside another one; the lists are emptied on every way out.)
    thread_local std::vector<RunPage> run;      // the pages of every run, run after run
    thread_local std::vector<size_t> runEnds;   // where each closed run ends in `run`
    thread_local std::vector<TABSPage*> runPages;
    thread_local std::vector<std::span<TABSPage* const>> runSpans;
    thread_local std::vector<uint8_t> runRead;
    thread_local std::vector<uint8_t> runPassed; // per page of the runs: it passed its check
    ScopeGuard emptyRun([this] {
        for (RunPage& r : run)
            if (r.Page) Recycle(std::move(r.Page));
        run.clear();
        runEnds.clear();
    });
    const bool together = InternalReadsRunsTogether();
    int32_t kept = 0;     // listed pages to keep in the open run
    int32_t budget = limit; // listed pages to keep in all runs (pages read along come on top: at most
                            // maxGap between two listed ones)
    const auto openBegin = [&] { return runEnds.empty() ? size_t(0) : runEnds.back(); };
    const auto runOpen = [&] { return run.size() > openBegin(); };
    const auto closeRun = [&] {
        const size_t begin = openBegin();
        while (run.size() > begin && !run.back().Keep) {
            Recycle(std::move(run.back().Page));
            run.pop_back();
        }
        if (kept >= 2 || (kept == 1 && together)) {
            runEnds.push_back(run.size());
            budget -= kept;
        } else {
            for (size_t i = begin; i < run.size(); ++i) Recycle(std::move(run[i].Page));
            run.resize(begin);
        }
        kept = 0;
    };
    const auto readRuns = [&] {
        if (runEnds.empty()) return;
        runPages.clear();
        runSpans.clear();
        for (RunPage& r : run) {
            if (!r.Page->FPageBuffer || r.Page->FBufferSize != FPageSize) r.Page->AllocPageBuffer();
            runPages.push_back(r.Page.get());
        }
        for (size_t i = 0, begin = 0; i < runEnds.size(); begin = runEnds[i++])
            runSpans.emplace_back(runPages.data() + begin, runEnds[i] - begin);
        runRead.assign(runSpans.size(), 0);
        runPassed.assign(run.size(), 1);
        bool read = false;
        try {
            read = together && InternalReadPageRuns(runSpans, runRead, runPassed);
        } catch (const EABSException&) {
            read = false; // reading ahead never fails a caller: GetPage reads and reports on its own
        }
        if (!read) {
            runPassed.assign(run.size(), 1);
            for (size_t i = 0, begin = 0; i < runSpans.size(); begin = runEnds[i++]) {
                try {
                    runRead[i] = runSpans[i].size() >= 2 &&
                                 InternalReadPageRun(runSpans[i], std::span(runPassed).subspan(begin, runSpans[i].size()));
                } catch (const EABSException&) {
                    runRead[i] = 0;
                }
            }
        }
        for (size_t i = 0, begin = 0; i < runEnds.size(); begin = runEnds[i++]) {
            const bool ok = runRead[i] != 0;
            for (size_t k = begin; k < runEnds[i]; ++k) {
                RunPage& r = run[k];
                TABSPage* p = r.Page.get();
                const bool ofType = FIgnoreCRCErrors || FPageHeaderSize == 0 || pageType == ptAny ||
                                    p->PageHeader().PageType() == pageType;
                const bool alongKept =
                    ofType || (p->PageHeader().PageType() == ptTableIndex && FSharedPages.Count() < FCacheCapacity);
                // A page listed twice comes in two runs: the first copy is kept. A page that failed its
                // check is left to GetPage, which reads it on its own and reports it.
                const bool keep = ok && runPassed[k] && ((r.Along && alongKept) || (r.Keep && ofType)) &&
                                  !IsPageHeld(sessionID, p->FPageNo);
                if (!keep) {
                    Recycle(std::move(r.Page));
                    continue;
                }
                p->FReloaded = true;
                MarkCurrent(p);
                UpdatePageTableState(sessionID, p);
                FSharedPages.Insert(std::move(r.Page));
                ++FSharedPagesRead;
            }
        }
        run.clear();
        runEnds.clear();
    };
    const int64_t gapLimit = std::max(maxGap, 0);
    int64_t dropped = 0; // pages to drop at the end of the run, after its last page to keep
    // Whether the pages between the last of the run and pageNo can all be read along.
    const auto gapFits = [&](int32_t pageNo) {
        for (int32_t p = run.back().Page->FPageNo + 1; p < pageNo; ++p)
            if (!InternalPageFitsRun(p)) return false;
        return true;
    };
    for (const int32_t pageNo : pageNos) {
        if (budget - kept <= 0) break;
        // Mostly the pages a walk lists are cached already: nothing to read, no run to extend.
        if (!runOpen() && pageNo >= 0 && IsPageHeld(sessionID, pageNo)) continue;
        if (pageNo < 0 || !InternalPageFitsRun(pageNo)) {
            closeRun();
            dropped = 0;
            continue;
        }
        if (runOpen()) {
            const int64_t gap = int64_t(pageNo) - run.back().Page->FPageNo - 1;
            if (gap < 0 || dropped + gap > gapLimit || !gapFits(pageNo)) {
                closeRun();
                dropped = 0;
            } else {
                for (int64_t i = 1; i <= gap; ++i)
                    run.push_back(
                        {NewPageObject(static_cast<int32_t>(run.back().Page->FPageNo + 1), sessionID), false, true});
                dropped += gap;
            }
        }
        if (IsPageHeld(sessionID, pageNo)) {
            if (runOpen() && dropped < gapLimit) {
                run.push_back({NewPageObject(pageNo, sessionID), false});
                ++dropped;
            } else {
                closeRun();
                dropped = 0;
            }
            continue;
        }
        run.push_back({NewPageObject(pageNo, sessionID), true});
        ++kept;
        dropped = 0;
    }
    closeRun();
    readRuns();
    if (FSharedPages.Count() > FCacheCapacity) TrimSharedPages();
}

void TABSPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
    NoteContentChange();
    FindOrCreateSession(sessionID).RemovedPageNumbers.push_back(pageNo);
}

bool TABSPageManager::HasChanges(int32_t sessionID) const {
    const TABSSessionPageInfo* s = FindSession(sessionID);
    return s != nullptr && (s->DirtyPages.Count() > 0 || s->SpilledCount > 0 || !s->AddedPageNumbers.empty() ||
                            !s->RemovedPageNumbers.empty());
}

bool TABSPageManager::HasUncommittedPages() const {
    for (const auto& s : FSessions)
        if (s->DirtyPages.Count() > 0 || s->SpilledCount > 0) return true;
    return false;
}

void TABSPageManager::CheckNoUncommittedPages() const {
    if (HasUncommittedPages()) RaiseABSError(20097, "Cannot free non-commited pages");
}

void TABSPageManager::ShareCommittedPage(std::unique_ptr<TABSPage> page) {
    MarkCurrent(page.get()); // what the storage holds now
    if (TABSPage* old = FSharedPages.Find(page->PageNo())) {
        if (old->FUseCount > 0) {
            old->FStale = true; // its user keeps it until PutPage; the next reader reads the file
            return;
        }
        Recycle(FSharedPages.Delete(old->PageNo()));
    }
    if (FSharedPages.Count() < FCacheCapacity)
        FSharedPages.Insert(std::move(page));
    else
        Recycle(std::move(page));
}

void TABSPageManager::CheckSessionPagesReleased(int32_t sessionID) const {
    const TABSSessionPageInfo* session = FindSession(sessionID);
    if (session != nullptr && session->SharedPagesInUse > 0) RaiseABSError(20152, "Some session pages not released");
}

namespace {

// Raises the first of the given errors that a page of the list (in page-number order) shows.
void CheckDirtyPages(const std::vector<TABSPage*>& pages, int32_t notDirtyCode, const char* notDirty,
                     int32_t inUseCode, const char* inUse, bool inUseFirst) {
    for (const TABSPage* p : pages) {
        if (inUseFirst && p->UseCount() > 0) RaiseABSError(inUseCode, inUse);
        if (!p->IsDirty()) RaiseABSError(notDirtyCode, notDirty);
        if (p->UseCount() > 0) RaiseABSError(inUseCode, inUse);
    }
}

} // namespace

void TABSPageManager::ApplyChanges(int32_t sessionID) {
    NoteContentChange();
    CheckSessionPagesReleased(sessionID);
    TABSSessionPageInfo* session = FindSession(sessionID);
    if (session == nullptr) return;
    // Every page is checked before anything is written, so a refused commit changes nothing.
    CheckDirtyPages(session->DirtyPages.PagesByNumber(), 20085, "Invalid page", 20086, "Cannot write used page", true);
    std::vector<int32_t>& removed = session->RemovedPageNumbers;
    // Pages written out ahead of the commit that it removes or writes again: what it stores for them
    // replaces what was written out.
    std::vector<int32_t> rewritten;
    size_t done = 0;
    try {
        for (; done < removed.size(); ++done) {
            const int32_t pageNo = removed[done];
            InternalRemovePage(pageNo);
            if (session->DirtyPages.Find(pageNo) != nullptr) session->DirtyPages.Delete(pageNo);
            if (session->SpilledToken(pageNo) >= 0) {
                session->SpilledPages[size_t(pageNo)] = 0;
                --session->SpilledCount;
                rewritten.push_back(pageNo);
            }
            if (TABSPage* shared = FSharedPages.Find(pageNo)) {
                if (shared->FUseCount == 0)
                    Recycle(FSharedPages.Delete(pageNo));
                else
                    shared->FStale = true;
            }
        }
    } catch (...) {
        // The numbers not yet given back stay recorded.
        removed.erase(removed.begin(), removed.begin() + static_cast<std::ptrdiff_t>(done));
        throw;
    }
    removed.clear();
    // Written in page-number order; a failed write leaves the pages not yet written in the dirty list,
    // and the pages added stay recorded, so that cancelling gives them back.
    const std::vector<TABSPage*> dirty = session->DirtyPages.PagesByNumber();
    const std::vector<int32_t> removedSpill = rewritten;
    if (session->SpilledCount > 0)
        for (const TABSPage* p : dirty)
            if (session->SpilledToken(p->PageNo()) >= 0) rewritten.push_back(p->PageNo());
    std::sort(rewritten.begin(), rewritten.end());
    for (TABSPage* p : dirty) {
        if (!p->FIsDirty) RaiseABSError(20085, "Invalid page");
        if (p->FUseCount > 0) RaiseABSError(20086, "Cannot write used page");
        InternalWritePage(p);
        p->FIsDirty = false;
        ShareCommittedPage(session->DirtyPages.Delete(p->PageNo()));
    }
    session->AddedPageNumbers.clear();
    // Pages written out ahead of the commit reach the storage with the concrete manager's commit (those
    // it wrote again just now with token -1); the shared copies they replace go.
    FCommittingSpill.clear();
    for (const int32_t pageNo : removedSpill) FCommittingSpill.emplace_back(pageNo, -1);
    if (session->SpilledCount > 0) {
        FCommittingSpill.reserve(size_t(session->SpilledCount) + removedSpill.size());
        for (size_t pageNo = 0; pageNo < session->SpilledPages.size(); ++pageNo) {
            if (session->SpilledPages[pageNo] == 0) continue;
            const bool again = std::binary_search(rewritten.begin(), rewritten.end(), int32_t(pageNo));
            FCommittingSpill.emplace_back(int32_t(pageNo), again ? -1 : session->SpilledPages[pageNo] - 1);
            if (TABSPage* shared = FSharedPages.Find(int32_t(pageNo))) {
                if (shared->FUseCount == 0)
                    Recycle(FSharedPages.Delete(int32_t(pageNo)));
                else
                    shared->FStale = true;
            }
        }
    }
    session->SpilledPages = {};
    session->SpilledCount = 0;
}

void TABSPageManager::CancelChanges(int32_t sessionID) {
    NoteContentChange();
    TABSSessionPageInfo* session = FindSession(sessionID);
    if (session == nullptr) return;
    CheckDirtyPages(session->DirtyPages.PagesByNumber(), 20087, "Invalid index page", 20088, "Cannot remove used page",
                    false);
    session->DirtyPages.Clear();
    if (session->SpilledCount > 0) {
        session->SpilledPages = {};
        session->SpilledCount = 0;
        SpilledPagesDropped(sessionID);
    }
    std::vector<int32_t> added;
    added.swap(session->AddedPageNumbers);
    session->RemovedPageNumbers.clear();
    for (const int32_t pageNo : added) InternalRemovePage(pageNo);
}

void TABSPageManager::ClearAllPages() {
    NoteContentChange();
    FSharedPages.SetSize(0);
    FSparePages.clear();
    FLastSession = nullptr;
    FSessions.clear();
}

void TABSPageManager::DropSharedPages() {
    NoteContentChange();
    std::vector<TABSPage*> pages;
    FSharedPages.ForEachPage([&](const TABSPage* p) { pages.push_back(const_cast<TABSPage*>(p)); });
    for (TABSPage* p : pages) {
        if (p->FUseCount == 0)
            FSharedPages.Delete(p->PageNo());
        else
            p->FStale = true;
    }
}

void TABSPageManager::DropSharedPage(int32_t pageNo) {
    TABSPage* p = FSharedPages.Find(pageNo);
    if (p == nullptr) return;
    if (p->FUseCount == 0) {
        Recycle(FSharedPages.Delete(pageNo));
    } else {
        p->FStale = true;
        p->FCurrentInEpoch = 0;
    }
}

void TABSPageManager::DropSharedPagesFrom(int32_t firstPageNo) {
    std::vector<int32_t> pageNos;
    FSharedPages.ForEachPage([&](const TABSPage* p) {
        if (p->PageNo() >= firstPageNo) pageNos.push_back(p->PageNo());
    });
    for (const int32_t pageNo : pageNos) DropSharedPage(pageNo);
}

TABSPageRef& TABSPageRef::operator=(TABSPageRef&& o) noexcept {
    if (this != &o) {
        Reset();
        FManager = o.FManager;
        FPage = o.FPage;
        o.FPage = nullptr;
    }
    return *this;
}

void TABSPageRef::Reset() noexcept {
    if (FPage == nullptr) return;
    TABSPage* p = FPage;
    FPage = nullptr;
    try {
        FManager->PutPage(p);
    } catch (...) {
        // PutPage only moves pages between lists; nothing to report from a destructor.
    }
}

} // namespace brimlow
