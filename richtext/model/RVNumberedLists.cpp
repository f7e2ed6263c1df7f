#include "richtext/model/RVNumberedLists.h"

#include <algorithm>

namespace brimlow {

TCustomRVItemInfo* TRVNumberedItemList::Items(int index) const {
    CheckListIndex(index, Count());
    return FItems[static_cast<size_t>(index)];
}

// Searched from the end: documents are read and built from front to back, so the item asked for is
// most often among the last; an item that is not in the list is answered without a search.
int TRVNumberedItemList::IndexOf(const TCustomRVItemInfo* item) const {
    if (!item || !FMembers.contains(item)) return -1;
    const auto it = std::find(FItems.rbegin(), FItems.rend(), item);
    return it == FItems.rend() ? -1 : static_cast<int>(FItems.rend() - it) - 1;
}

int TRVNumberedItemList::InsertAfter(TCustomRVItemInfo* item, const TCustomRVItemInfo* after) {
    const int index = after ? IndexOf(after) + 1 : 0;
    FItems.insert(FItems.begin() + index, item);
    FMembers.insert(item);
    return index;
}

int TRVNumberedItemList::Append(TCustomRVItemInfo* item) {
    FItems.push_back(item);
    FMembers.insert(item);
    return Count() - 1;
}

void TRVNumberedItemList::Delete(int index) {
    CheckListIndex(index, Count());
    FMembers.erase(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
}

void TRVNumberedItemList::Clear() {
    FItems.clear();
    FMembers.clear();
}

} // namespace brimlow
