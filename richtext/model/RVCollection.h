// Collections of persistent items of one class (styles, tab stops). A collection owns its items; an
// item knows its collection, and its index is its position there.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "richtext/model/RVPropertyInfo.h"

namespace brimlow {

class TRVCollection;

class TRVCollectionItem : public TRVPersistent {
public:
    TRVCollectionItem() = default;
    // The collection the item belongs to; null for a free-standing item.
    TRVCollection* Collection() const { return FCollection; }
    // Position in the collection, -1 for a free-standing item.
    int Index() const;
    TRVPersistent* GetOwner() const override;

private:
    friend class TRVCollection;
    TRVCollection* FCollection = nullptr;
};

class TRVCollection : public TRVPersistent {
public:
    // owner: the object that owns the collection (not owned by it; may be null).
    explicit TRVCollection(TRVPersistent* owner) : FOwner(owner) {}
    ~TRVCollection() override;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Requires: 0 <= index < Count (else EListError).
    TRVCollectionItem& ItemAt(int index) const;
    // Appends a new item of the collection's class (CreateItem) and returns it.
    TRVCollectionItem& AddItem();
    // Inserts a new item of the collection's class at index. Requires: 0 <= index <= Count.
    TRVCollectionItem& InsertItem(int index);
    // Frees the item at index. Requires: 0 <= index < Count.
    void Delete(int index);
    // Frees the item; nothing when it does not belong here.
    void Remove(TRVCollectionItem* item);
    void Clear();
    int IndexOf(const TRVCollectionItem* item) const;
    TRVPersistent* GetOwner() const override { return FOwner; }

    // Brackets a series of changes; Changed runs when the outermost bracket ends.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // From a collection of the same kind (AcceptsItemsOf): clears this one and appends a copy (Assign)
    // of every item; otherwise the assignment error, with this collection unchanged.
    void Assign(const TRVPersistent& source) override;

protected:
    // A new free-standing item of the collection's class.
    virtual std::unique_ptr<TRVCollectionItem> CreateItem() = 0;
    // True when source's items can be assigned to this collection's items.
    virtual bool AcceptsItemsOf(const TRVCollection& source) const = 0;
    // Runs after changes (outside any update bracket).
    virtual void Changed() {}
    // Reorders the items; `less` compares two items.
    template <typename Less>
    void SortItems(Less less) {
        std::stable_sort(FItems.begin(), FItems.end(),
                         [&less](const auto& a, const auto& b) { return less(*a, *b); });
    }

private:
    TRVPersistent* FOwner;
    std::vector<std::unique_ptr<TRVCollectionItem>> FItems;
    int FUpdateCount = 0;
};

} // namespace brimlow
