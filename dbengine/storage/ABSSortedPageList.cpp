#include "dbengine/storage/ABSSortedPageList.h"

#include <algorithm>
#include <limits>

#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSPage.h"

namespace brimlow {

TABSSortedPageList::TABSPageElement::~TABSPageElement() = default;

TABSSortedPageList::TABSSortedPageList(int32_t size) { SetSize(size); }

TABSSortedPageList::~TABSSortedPageList() = default;

void TABSSortedPageList::SetSize(int32_t newSize) {
    if (newSize <= 0) {
        std::vector<int32_t>().swap(FKeyItems);
        std::vector<TABSPageElement>().swap(FValueItems);
        FAllocItemCount = 0;
        FItemCount = 0;
        return;
    }
    if (newSize > FAllocItemCount) {
        FAllocBy = std::min(FAllocBy * 2, FMaxAllocBy);
        FAllocItemCount = std::max(FAllocItemCount + FAllocBy, newSize);
        FKeyItems.resize(FAllocItemCount);
        FValueItems.resize(FAllocItemCount);
    } else if (newSize < FItemCount && FAllocItemCount - newSize > FDeAllocBy) {
        FDeAllocBy = std::min(FDeAllocBy * 2, FMaxAllocBy);
        FAllocItemCount = newSize;
        FKeyItems.resize(FAllocItemCount);
        FValueItems.resize(FAllocItemCount);
    }
    for (int32_t i = newSize; i < FItemCount && i < FAllocItemCount; ++i) FValueItems[i] = TABSPageElement();
    FItemCount = newSize;
}

int32_t TABSSortedPageList::IndexOf(int32_t pageNo, bool& found) const {
    const auto begin = FKeyItems.begin();
    const auto it = std::lower_bound(begin, begin + FItemCount, pageNo);
    found = it != begin + FItemCount && *it == pageNo;
    return static_cast<int32_t>(it - begin);
}

TABSPage* TABSSortedPageList::Find(int32_t pageNo) const {
    bool found;
    const int32_t i = IndexOf(pageNo, found);
    return found ? FValueItems[i].Page.get() : nullptr;
}

void TABSSortedPageList::Insert(std::unique_ptr<TABSPage> page) {
    bool found;
    const int32_t pos = IndexOf(page->PageNo(), found);
    ++FLRUCount;
    SetSize(FItemCount + 1);
    std::move_backward(FKeyItems.begin() + pos, FKeyItems.begin() + FItemCount - 1, FKeyItems.begin() + FItemCount);
    std::move_backward(FValueItems.begin() + pos, FValueItems.begin() + FItemCount - 1,
                       FValueItems.begin() + FItemCount);
    page->FParentList = this;
    FKeyItems[pos] = page->PageNo();
    FValueItems[pos] = TABSPageElement(std::move(page), FLRUCount);
}

std::unique_ptr<TABSPage> TABSSortedPageList::Delete(int32_t pageNo) {
    if (FItemCount == 0) RaiseABSError(20165, "TSortedPageList.Delete - no elements in array!");
    bool found;
    const int32_t pos = IndexOf(pageNo, found);
    if (!found) {
        RaiseABSError(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
                      FItemCount);
    }
    std::unique_ptr<TABSPage> page = std::move(FValueItems[pos].Page);
    std::move(FKeyItems.begin() + pos + 1, FKeyItems.begin() + FItemCount, FKeyItems.begin() + pos);
    std::move(FValueItems.begin() + pos + 1, FValueItems.begin() + FItemCount, FValueItems.begin() + pos);
    SetSize(FItemCount - 1);
    if (page->FParentList == this) page->FParentList = nullptr;
    return page;
}

void TABSSortedPageList::Clear() {
    for (int32_t i = 0; i < FItemCount; ++i) FValueItems[i] = TABSPageElement();
    FItemCount = 0;
}

void TABSSortedPageList::UpdateLRU(TABSPage* page) {
    bool found;
    const int32_t pos = IndexOf(page->PageNo(), found);
    if (!found || FValueItems[pos].Page.get() != page) RaiseABSError(20167, "Page not found");
    FValueItems[pos].LRUCount = ++FLRUCount;
}

TABSPage* TABSSortedPageList::SmallestLRUAbove(int64_t above, bool inclusive) {
    int32_t best = -1;
    for (int32_t i = 0; i < FItemCount; ++i) {
        const int64_t c = FValueItems[i].LRUCount;
        if ((inclusive || c > above) && (best < 0 || c < FValueItems[best].LRUCount)) best = i;
    }
    if (best < 0) return nullptr;
    FLRULastFound = FValueItems[best].LRUCount;
    return FValueItems[best].Page.get();
}

TABSPage* TABSSortedPageList::FirstByLRU() { return SmallestLRUAbove(0, true); }

TABSPage* TABSSortedPageList::NextByLRU() { return SmallestLRUAbove(FLRULastFound, false); }

} // namespace brimlow
