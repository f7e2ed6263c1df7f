/*
 * Holds the cached pages in an open-address hash table whose slots own them, and threads the same
 * pages into one doubly linked chain for eviction order. Insert and Remove change both structures
 * together, and every move within the chain goes through Unlink and then one of the link methods,
 * which keeps the walk cursor and the ends of the marked parts valid. The reserved capacity is a
 * separate counter that steers when the table shrinks. Lookups first check that the list holds
 * something, since an empty table cannot be hashed into.
 */
#include "dbengine/storage/ABSSortedPageList.h"

#include <algorithm>
#include <bit>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSPage.h"

namespace brimlow {

namespace {
constexpr size_t kMinSlots = 16;
}

TABSSortedPageList::TABSSortedPageList(int32_t size) { SetSize(size); }

TABSSortedPageList::~TABSSortedPageList() = default;

// --- the reserved room (kept as the counters of a growing array, so the cache's memory follows the
// same steps) ---

void TABSSortedPageList::UpdateCapacity(int32_t newSize, int32_t oldCount) {
    // The step doubles before it is used: filled one page at a time from nothing, the capacity
    // goes 0, 2000, 6000, 14000, 24000 and then by 10000. Shrinking from 2000 first happens at 999
    // pages, when 1001 are unused; the capacity becomes 999 and the next shrink needs more than
    // 2000 unused.
    if (newSize > FAllocItemCount) {
        FAllocBy = std::min(FAllocBy * 2, FMaxAllocBy);
        FAllocItemCount = std::max(FAllocItemCount + FAllocBy, newSize);
    } else if (newSize < oldCount && FAllocItemCount - newSize > FDeAllocBy) {
        FDeAllocBy = std::min(FDeAllocBy * 2, FMaxAllocBy);
        FAllocItemCount = newSize;
        // Give back table room the smaller capacity no longer needs.
        const size_t wanted = std::bit_ceil(std::max<size_t>(kMinSlots, 2 * size_t(std::max(newSize, FItemCount))));
        // The factor of two avoids rehashing back and forth: at 999 pages 2048 slots are wanted,
        // and a table of 4096 is still left alone.
        if (FSlots.size() > 2 * wanted) Rehash(wanted);
    }
}

void TABSSortedPageList::SetSize(int32_t newSize) {
    if (newSize <= 0) {
        Clear();
        std::vector<Slot>().swap(FSlots);
        FShift = 32;
        FAllocItemCount = 0;
        return;
    }
    const int32_t oldCount = FItemCount;
    if (newSize < oldCount) {
        std::vector<TABSPage*> pages = PagesByNumber();
        // The slot is looked up anew for each page because every removal may shift other entries.
        // The returned owner is dropped at once, which frees the page.
        for (size_t i = static_cast<size_t>(newSize); i < pages.size(); ++i) Remove(SlotOf(pages[i]->PageNo()));
    }
    UpdateCapacity(newSize, oldCount);
    ReserveSlots(newSize);
}

// --- the hash table: linear probing, Fibonacci hashing of the page number ---

size_t TABSSortedPageList::Home(int32_t pageNo) const {
    // The top bits of the product choose the slot, which spreads neighbouring numbers: with 16
    // slots the shift is 28, and pages 1 and 2 start at slots 9 and 3. An empty table has shift
    // 32, which is undefined for a 32-bit value, so callers must rule that out.
    return static_cast<size_t>((static_cast<uint32_t>(pageNo) * 0x9E3779B1u) >> FShift);
}

// The mask wraps the probe round and needs a power-of-two table. The loop ends because at least
// half the slots are empty.
size_t TABSSortedPageList::SlotOf(int32_t pageNo) const {
    const size_t mask = FSlots.size() - 1;
    size_t i = Home(pageNo);
    while (FSlots[i].Page && FSlots[i].PageNo != pageNo) i = (i + 1) & mask;
    return i;
}

void TABSSortedPageList::Rehash(size_t slotCount) {
    std::vector<Slot> old;
    old.swap(FSlots);
    FSlots.resize(slotCount);
    // Must be set before the loop, since SlotOf hashes with it; 4096 slots give 32 - 12 = 20. Only
    // the owning pointers move, so the page objects and their chain links stay valid.
    FShift = 32 - std::countr_zero(slotCount);
    for (Slot& s : old) {
        if (!s.Page) continue;
        Slot& to = FSlots[SlotOf(s.PageNo)];
        to.PageNo = s.PageNo;
        to.Page = std::move(s.Page);
        to.BufferHint = s.BufferHint;
    }
}

void TABSSortedPageList::ReserveSlots(int32_t count) {
    const size_t needed = 2 * static_cast<size_t>(std::max(count, 0));
    if (FSlots.size() >= std::max(needed, kMinSlots)) return;
    // At least doubles the table, so that growing one page at a time rehashes rarely: the ninth
    // page takes it from 16 to 32 slots.
    Rehash(std::bit_ceil(std::max({needed, kMinSlots, FSlots.size() * 2})));
}

std::unique_ptr<TABSPage> TABSSortedPageList::Remove(size_t slot) {
    std::unique_ptr<TABSPage> page = std::move(FSlots[slot].Page);
    --FItemCount;
    ++FRemovalCount;
    Unlink(page.get());
    if (page->FParentList == this) page->FParentList = nullptr;
    // Backward-shift deletion: later entries of the probe run move up so that no probe meets a gap.
    const size_t mask = FSlots.size() - 1;
    size_t hole = slot;
    for (size_t i = (slot + 1) & mask; FSlots[i].Page; i = (i + 1) & mask) {
        // Example with 16 slots, the hole at 14 and an entry at 0. If its home is 15, the
        // distances are 1 and 2 and it stays, as its probe never passes the hole; if its home is
        // 14, they are 2 and 2 and it moves. The moved-from Page is null, which alone marks a slot
        // empty.
        const size_t home = Home(FSlots[i].PageNo);
        // The entry may fill the hole when its home is not within (hole, i] cyclically.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            FSlots[hole].PageNo = FSlots[i].PageNo;
            FSlots[hole].Page = std::move(FSlots[i].Page);
            FSlots[hole].BufferHint = FSlots[i].BufferHint;
            hole = i;
        }
    }
    return page;
}

TABSPage* TABSSortedPageList::Find(int32_t pageNo) const {
    if (FItemCount == 0) return nullptr;
    return FSlots[SlotOf(pageNo)].Page.get();
}

TABSPage* TABSSortedPageList::FindForUse(int32_t pageNo) {
    if (FItemCount == 0) return nullptr;
    Slot& slot = FSlots[SlotOf(pageNo)];
    TABSPage* page = slot.Page.get();
    if (page == nullptr) return nullptr;
    __builtin_prefetch(page);
    if (slot.BufferHint != nullptr) {
        // Page formats read their header first: the lines of the first 128 bytes.
        __builtin_prefetch(slot.BufferHint);
        __builtin_prefetch(slot.BufferHint + 64);
    }
    // Reading the buffer pointer waits for the page object, so it comes after both prefetches. The
    // refreshed hint serves the next lookup.
    slot.BufferHint = page->FPageBuffer.get();
    return page;
}

void TABSSortedPageList::PrefetchSlot(int32_t pageNo) const {
    if (!FSlots.empty()) __builtin_prefetch(&FSlots[Home(pageNo)]);
}

void TABSSortedPageList::PrefetchPage(int32_t pageNo, int32_t bytes) const { PrefetchPagePart(pageNo, bytes, 0, 0); }

void TABSSortedPageList::PrefetchPagePart(int32_t pageNo, int32_t bytes, int32_t partOffset, int32_t partBytes) const {
    if (FItemCount == 0) return;
    const Slot& slot = FSlots[SlotOf(pageNo)];
    if (!slot.Page) return;
    __builtin_prefetch(slot.Page.get());
    if (slot.BufferHint == nullptr) return;
    for (int32_t at = 0; at < bytes; at += 64) __builtin_prefetch(slot.BufferHint + at);
    // The lines of the part the first bytes did not cover (a line is 64 bytes).
    const int32_t from = std::max(partOffset & ~63, (bytes + 63) & ~63);
    for (int32_t at = from; at < partOffset + partBytes; at += 64) __builtin_prefetch(slot.BufferHint + at);
}

std::vector<TABSPage*> TABSSortedPageList::PagesByNumber() const {
    std::vector<TABSPage*> pages;
    pages.reserve(static_cast<size_t>(FItemCount));
    ForEachPage([&](TABSPage* p) { pages.push_back(p); });
    std::sort(pages.begin(), pages.end(), [](const TABSPage* a, const TABSPage* b) { return a->PageNo() < b->PageNo(); });
    return pages;
}

void TABSSortedPageList::Insert(std::unique_ptr<TABSPage> page) {
    UpdateCapacity(FItemCount + 1, FItemCount);
    // Has to come before the slot is taken, because a rehash would leave the reference dangling.
    ReserveSlots(FItemCount + 1);
    Slot& slot = FSlots[SlotOf(page->PageNo())];
    if (slot.Page) RaiseABSError(20166, "TSortedPageList.Insert - duplicate key = %d", page->PageNo());
    page->FParentList = this;
    page->FLRUCount = ++FLRUCount;
    LinkLast(page.get());
    slot.PageNo = page->PageNo();
    slot.BufferHint = page->FPageBuffer.get();
    // Moved last, since the lines above still read through page.
    slot.Page = std::move(page);
    ++FItemCount;
}

std::unique_ptr<TABSPage> TABSSortedPageList::Delete(int32_t pageNo) {
    if (FItemCount == 0) RaiseABSError(20165, "TSortedPageList.Delete - no elements in array!");
    const size_t slot = SlotOf(pageNo);
    if (!FSlots[slot].Page) {
        RaiseABSError(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
                      FItemCount);
    }
    std::unique_ptr<TABSPage> page = Remove(slot);
    // Remove has already lowered the count, so the old size is one more than the current one.
    UpdateCapacity(FItemCount, FItemCount + 1);
    return page;
}

// Pages are freed without being unlinked one by one, so every pointer into the chain has to be
// reset here. The removal count moves even if the list was empty.
void TABSSortedPageList::Clear() {
    ++FRemovalCount;
    for (Slot& s : FSlots) s.Page.reset();
    FItemCount = 0;
    FLRUFirst = FLRULast = FLRUCursor = FUsedUpLast = FPassedLast = nullptr;
}

// --- least-recently-used order ---

void TABSSortedPageList::LinkLast(TABSPage* page) {
    page->FLRUPrev = FLRULast;
    page->FLRUNext = nullptr;
    if (FLRULast != nullptr)
        FLRULast->FLRUNext = page;
    else
        FLRUFirst = page;
    FLRULast = page;
}

void TABSSortedPageList::LinkFirst(TABSPage* page) {
    page->FLRUPrev = nullptr;
    page->FLRUNext = FLRUFirst;
    if (FLRUFirst != nullptr)
        FLRUFirst->FLRUPrev = page;
    else
        FLRULast = page;
    FLRUFirst = page;
}

void TABSSortedPageList::LinkAfter(TABSPage* page, TABSPage* prev) {
    if (prev == nullptr) {
        LinkFirst(page);
        return;
    }
    page->FLRUPrev = prev;
    page->FLRUNext = prev->FLRUNext;
    (prev->FLRUNext != nullptr ? prev->FLRUNext->FLRUPrev : FLRULast) = page;
    prev->FLRUNext = page;
}

void TABSSortedPageList::Unlink(TABSPage* page) {
    // A walk standing on the page goes on from the page before it, which leads to the same next page.
    if (FLRUCursor == page) FLRUCursor = page->FLRUPrev;
    // The last page of a marked part gives its place to the page before it when that one is of the part.
    TABSPage*& partLast = page->FLRUMark == TABSPage::LRUMark::UsedUp ? FUsedUpLast : FPassedLast;
    if (partLast == page)
        partLast = page->FLRUPrev != nullptr && page->FLRUPrev->FLRUMark == page->FLRUMark ? page->FLRUPrev : nullptr;
    page->FLRUMark = TABSPage::LRUMark::None;
    (page->FLRUPrev != nullptr ? page->FLRUPrev->FLRUNext : FLRUFirst) = page->FLRUNext;
    (page->FLRUNext != nullptr ? page->FLRUNext->FLRUPrev : FLRULast) = page->FLRUPrev;
    page->FLRUPrev = page->FLRUNext = nullptr;
}

void TABSSortedPageList::UpdateLRU(TABSPage* page) {
    // Membership is read from the page itself, without a hash lookup: Insert sets FParentList and
    // Remove clears it.
    if (page == nullptr || page->FParentList != this) RaiseABSError(20167, "Page not found");
    page->FLRUCount = ++FLRUCount;
    Unlink(page);
    LinkLast(page);
}

void TABSSortedPageList::NoteUse(TABSPage* page) {
    // Stamps count the moves to the end: fewer than half the pages moved since this one did, so at
    // most that many stand behind it. A marked page always goes to the end.
    if (page != nullptr && page->FParentList == this && page->FLRUMark == TABSPage::LRUMark::None &&
        (FLRUCount - page->FLRUCount) * 2 < FItemCount)
        return;
    UpdateLRU(page);
}

void TABSSortedPageList::MarkLeastRecent(TABSPage* page) { Mark(page, TABSPage::LRUMark::UsedUp); }

void TABSSortedPageList::MarkPassed(TABSPage* page) { Mark(page, TABSPage::LRUMark::Passed); }

void TABSSortedPageList::Mark(TABSPage* page, TABSPage::LRUMark mark) {
    if (page == nullptr || page->FParentList != this) RaiseABSError(20167, "Page not found");
    // Comes first because the page may itself be FUsedUpLast, and linking it after itself would
    // break the chain. Example: marking A and B used up, then C and D passed, gives B, A, D, C,
    // with A and C as the last of their parts.
    Unlink(page);
    page->FLRUCount = --FMarkCount;
    const bool usedUp = mark == TABSPage::LRUMark::UsedUp;
    LinkAfter(page, usedUp ? nullptr : FUsedUpLast);
    page->FLRUMark = mark;
    TABSPage*& partLast = usedUp ? FUsedUpLast : FPassedLast;
    // Later pages of a part are linked in front, so only the first one sets its end.
    if (partLast == nullptr) partLast = page;
}

TABSPage* TABSSortedPageList::OldestUnmarked() const {
    // The passed part lies behind the used-up part, so its end counts first; the page after it is
    // the first unmarked one.
    TABSPage* lastMarked = FPassedLast != nullptr ? FPassedLast : FUsedUpLast;
    return lastMarked != nullptr ? lastMarked->FLRUNext : FLRUFirst;
}

TABSPage* TABSSortedPageList::FirstByLRU() {
    if (FLRUFirst != nullptr) FLRUCursor = FLRUFirst;
    return FLRUFirst;
}

TABSPage* TABSSortedPageList::NextByLRU() {
    // A null cursor also arises when the first page, just returned, is unlinked; the new first
    // page is then the right next one. At the end the cursor stays on the last page, so a page
    // linked behind it later is still found.
    TABSPage* next = FLRUCursor != nullptr ? FLRUCursor->FLRUNext : FLRUFirst;
    if (next != nullptr) FLRUCursor = next;
    return next;
}

} // namespace brimlow
