/*
 * Keeps an owned, ordered list of items in step with each item's pointer back to the collection,
 * which is set before the item enters the list and cleared before it is freed. Changes report
 * through Changed at once, or through EndUpdate when a bracket is open.
 */
#include "richtext/model/RVCollection.h"

#include <algorithm>

#include "platform/core/Exceptions.h"

namespace brimlow {

// Searches the collection on each call, so the cost grows with the item's position.
int TRVCollectionItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

TRVPersistent* TRVCollectionItem::GetOwner() const { return FCollection; }

// The derived part is already destroyed here, so the Changed call made by Clear reaches the empty
// base version.
TRVCollection::~TRVCollection() {
    // Items may look at the collection while they go; free them while it is whole.
    Clear();
}

TRVCollectionItem& TRVCollection::ItemAt(int index) const {
    CheckListIndex(index, Count());
    return *FItems[static_cast<size_t>(index)];
}

TRVCollectionItem& TRVCollection::AddItem() {
    std::unique_ptr<TRVCollectionItem> item = CreateItem();
    item->FCollection = this;
    FItems.push_back(std::move(item));
    if (FUpdateCount == 0) Changed();
    return *FItems.back();
}

TRVCollectionItem& TRVCollection::InsertItem(int index) {
    if (index != Count()) CheckListIndex(index, Count());
    std::unique_ptr<TRVCollectionItem> item = CreateItem();
    item->FCollection = this;
    TRVCollectionItem& inserted = *item;
    FItems.insert(FItems.begin() + index, std::move(item));
    if (FUpdateCount == 0) Changed();
    return inserted;
}

void TRVCollection::Delete(int index) {
    CheckListIndex(index, Count());
    std::unique_ptr<TRVCollectionItem> item = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    // The item is out of the list and detached before its destructor runs, so it sees Index() as
    // -1.
    item->FCollection = nullptr;
    item.reset();
    if (FUpdateCount == 0) Changed();
}

void TRVCollection::Remove(TRVCollectionItem* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
}

void TRVCollection::Clear() {
    if (FItems.empty()) return;
    for (auto& item : FItems) {
        item->FCollection = nullptr;
        item.reset();
    }
    FItems.clear();
    if (FUpdateCount == 0) Changed();
}

int TRVCollection::IndexOf(const TRVCollectionItem* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TRVCollection::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the count cannot go below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TRVCollection::Assign(const TRVPersistent& source) {
    const auto* other = dynamic_cast<const TRVCollection*>(&source);
    if (other == nullptr || !AcceptsItemsOf(*other)) {
        TRVPersistent::Assign(source);
        return;
    }
    // Clearing first would destroy the very items that are to be copied.
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        for (const auto& item : other->FItems) AddItem().Assign(*item);
    } catch (...) {
        // Closes the bracket on failure too, otherwise Changed would stay suppressed; items copied
        // so far remain.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

} // namespace brimlow
