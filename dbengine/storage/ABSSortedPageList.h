// The page container of the page cache: pages found by page number in constant time (an open-address
// hash table), walked in least-recently-used order (a doubly linked list through the pages, each stamped
// with a use counter) and listed in page-number order on request. The list owns the pages it holds.
//
// The order has three parts, first to last: the pages used up for good (MarkLeastRecent), the pages a
// walk has passed (MarkPassed), each part with the page marked last first, then the other pages from the
// least recently used on.
// Invariants: one entry per page number; the LRU chain holds exactly the pages of the table, each
// page's FLRUMark names its part; marked pages carry stamps below zero, the others the use stamp they
// got last (above zero, ascending along the chain); a page's ParentList is this list while it is here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/ABSPage.h"

namespace brimlow {

class TABSSortedPageList {
public:
    explicit TABSSortedPageList(int32_t size = 0);
    ~TABSSortedPageList(); // frees the pages it holds
    TABSSortedPageList(const TABSSortedPageList&) = delete;
    TABSSortedPageList& operator=(const TABSSortedPageList&) = delete;

    int32_t Count() const { return FItemCount; }
    // Moves whenever a page leaves the list (deleted, cleared, cut off): while it holds, every page
    // object seen in the list is still here, alive and with the same number.
    uint64_t RemovalCount() const { return FRemovalCount; }
    // Room reserved: grows by a step that doubles (1000 up to 10000), shrinks only when more than a
    // step is unused.
    int32_t Capacity() const { return FAllocItemCount; }
    // Reserves room for newSize pages; 0 frees every page and the room, a size below Count frees the
    // pages of the highest numbers.
    void SetSize(int32_t newSize);

    TABSPage* Find(int32_t pageNo) const;
    // Find for a page about to be used: asks the memory for the page object and the start of its
    // buffer at once, so that the two fetches overlap.
    TABSPage* FindForUse(int32_t pageNo);
    // Hints for a walk that knows the pages it asks for next, so that the fetches from memory a later
    // FindForUse waits for overlap with the work before it: the slot where pageNo's probe starts, and
    // (once that slot is at hand) the page object and the first bytes of its buffer. They only ever
    // prefetch: nothing is read through a pointer or changed.
    void PrefetchSlot(int32_t pageNo) const;
    void PrefetchPage(int32_t pageNo, int32_t bytes) const;
    // The pages in page-number order.
    std::vector<TABSPage*> PagesByNumber() const;
    // Calls f(TABSPage*) for every page, in no particular order. f must not change the list.
    template <typename F>
    void ForEachPage(F&& f) const {
        for (const Slot& s : FSlots)
            if (s.Page) f(s.Page.get());
    }
    // Takes the page and stamps it as the most recently used. Requires: no page of that number here.
    void Insert(std::unique_ptr<TABSPage> page);
    // Hands the page back to the caller. Raises 20165 on an empty list, 20166 when it is absent.
    std::unique_ptr<TABSPage> Delete(int32_t pageNo);
    void Clear(); // frees every page; the capacity stays
    void UpdateLRU(TABSPage* page); // raises 20167 when absent
    // A use of the page: as UpdateLRU, except that a page already among the newer half of the order
    // keeps its place. The order only decides which pages leave a full cache, and moving a page on
    // every use writes into its two neighbours, which a random walk over a large cache finds in no
    // processor cache.
    void NoteUse(TABSPage* page);
    // Puts the page first in the order, as the least recently used: the next pages to leave a full
    // cache are those nobody will ask for again. Raises 20167 when absent.
    void MarkLeastRecent(TABSPage* page);
    // A page a walk has passed: it goes behind the pages used up for good and ahead of the pages walks
    // passed before it, so that of a walk longer than the cache the pages passed last leave first and
    // the walk, run again, finds the pages it began with. Raises 20167 when absent.
    void MarkPassed(TABSPage* page);
    // The use stamp given last: it moves by one whenever a page is inserted or moved to the end.
    int64_t UseStamp() const { return FLRUCount; }
    // The least recently used of the pages not marked; nullptr: none.
    TABSPage* OldestUnmarked() const;

    // The page least recently used, then the next one; nullptr at the end. The walk goes on correctly
    // when the page last returned is deleted or used again meanwhile.
    TABSPage* FirstByLRU();
    TABSPage* NextByLRU();

private:
    // 32 bytes, so that no slot spans two cache lines.
    struct alignas(32) Slot {
        int32_t PageNo = 0;
        std::unique_ptr<TABSPage> Page; // nullptr: empty slot
        // The page's buffer when last seen, only ever prefetched (a stale value costs a wasted fetch).
        const uint8_t* BufferHint = nullptr;
    };
    void ReserveSlots(int32_t count);
    void Rehash(size_t slotCount);
    size_t Home(int32_t pageNo) const;
    size_t SlotOf(int32_t pageNo) const; // the slot holding pageNo, or the empty slot that ends its probe
    // Takes the page out of the slot, the table and the LRU chain; the capacity is left as it is.
    std::unique_ptr<TABSPage> Remove(size_t slot);
    void LinkLast(TABSPage* page);
    void LinkFirst(TABSPage* page);
    void LinkAfter(TABSPage* page, TABSPage* prev); // prev nullptr: first
    // Takes the page out of the chain and links it into the part named by mark.
    void Mark(TABSPage* page, TABSPage::LRUMark mark);
    void Unlink(TABSPage* page);
    // The capacity counters for a change of size from oldCount to newSize pages.
    void UpdateCapacity(int32_t newSize, int32_t oldCount);

    std::vector<Slot> FSlots; // a power of two in size, at most half full; empty while nothing is reserved
    int32_t FShift = 32;      // 32 - log2(slot count)
    TABSPage* FLRUFirst = nullptr;
    TABSPage* FLRULast = nullptr;
    TABSPage* FLRUCursor = nullptr; // the page last returned by the walk; nullptr: before the first
    TABSPage* FUsedUpLast = nullptr; // the last page of each marked part; nullptr: the part is empty
    TABSPage* FPassedLast = nullptr;
    int32_t FItemCount = 0;
    int32_t FAllocBy = 1000;
    int32_t FDeAllocBy = 1000;
    int32_t FMaxAllocBy = 10000;
    int32_t FAllocItemCount = 0;
    int64_t FLRUCount = 0;
    int64_t FMarkCount = 0; // the stamp of the page marked last (counts down from -1)
    uint64_t FRemovalCount = 0;
};

} // namespace brimlow
