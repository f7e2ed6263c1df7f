#include "richtext/model/RVNumberedLists.h"

#include <algorithm>

namespace brimlow {

TCustomRVItemInfo* TRVNumberedItemList::Items(int index) const {
    CheckListIndex(index, Count());
    return FItems[static_cast<size_t>(index)];
}

int TRVNumberedItemList::IndexOf(const TCustomRVItemInfo* item) const {
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TRVNumberedItemList::InsertAfter(TCustomRVItemInfo* item, const TCustomRVItemInfo* after) {
    const int index = after ? IndexOf(after) + 1 : 0;
    FItems.insert(FItems.begin() + index, item);
    return index;
}

void TRVNumberedItemList::Delete(int index) {
    CheckListIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

} // namespace brimlow
