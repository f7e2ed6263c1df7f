// The document code's base containers: an owning object list, integer and colour lists, and a memory
// stream that grows in 256 KiB steps. Every index a caller passes is checked; an index outside the
// list raises EListError "List index out of bounds (%d)".
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"

namespace brimlow {

// A list of objects that owns them: an entry removed by Clear or Delete, or still present when the
// list is destroyed, is freed. Lists of the document code (table rows, reader tables) derive from it.
// Requires: T is a complete type whose destructor is virtual or which is not derived from.
template <typename T>
class TRVList {
public:
    TRVList() = default;
    virtual ~TRVList() { FreeAll(); }
    TRVList(const TRVList&) = delete;
    TRVList& operator=(const TRVList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    void SetCapacity(int capacity) { if (capacity > 0) FItems.reserve(static_cast<size_t>(capacity)); }

    // The entry at index (not owned by the caller).
    T* Items(int index) const { CheckListIndex(index, Count()); return FItems[static_cast<size_t>(index)].get(); }
    T* operator[](int index) const { return Items(index); }
    T* First() const { return Items(0); }
    T* Last() const { return Items(Count() - 1); }

    // Takes ownership; returns the new index. A null entry is allowed (a slot without an object).
    int Add(std::unique_ptr<T> item) { FItems.push_back(std::move(item)); return Count() - 1; }
    // Requires: 0 <= index <= Count.
    void Insert(int index, std::unique_ptr<T> item) {
        if (index != Count()) CheckListIndex(index, Count());
        FItems.insert(FItems.begin() + index, std::move(item));
    }
    // Frees every entry, first to last, then empties the list.
    virtual void Clear() { FreeAll(); }
    // Frees the entry at index, then removes the slot.
    void Delete(int index) {
        CheckListIndex(index, Count());
        std::unique_ptr<T> gone = std::move(FItems[static_cast<size_t>(index)]);
        FItems.erase(FItems.begin() + index);
    }
    // Removes the slot without freeing the entry: ownership passes to the caller.
    [[nodiscard]] std::unique_ptr<T> DeleteAsPointer(int index) {
        CheckListIndex(index, Count());
        std::unique_ptr<T> item = std::move(FItems[static_cast<size_t>(index)]);
        FItems.erase(FItems.begin() + index);
        return item;
    }
    // Puts `item` at index and hands the former entry back to the caller.
    [[nodiscard]] std::unique_ptr<T> Replace(int index, std::unique_ptr<T> item) {
        CheckListIndex(index, Count());
        std::swap(FItems[static_cast<size_t>(index)], item);
        return item;
    }
    // Index of the entry, -1 when it is not in the list.
    int IndexOf(const T* item) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == item) return static_cast<int>(i);
        return -1;
    }
    void Exchange(int index1, int index2) {
        CheckListIndex(index1, Count());
        CheckListIndex(index2, Count());
        std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
    }
    // Moves the entry at curIndex so that it ends at newIndex.
    void Move(int curIndex, int newIndex) {
        CheckListIndex(curIndex, Count());
        CheckListIndex(newIndex, Count());
        std::unique_ptr<T> item = std::move(FItems[static_cast<size_t>(curIndex)]);
        FItems.erase(FItems.begin() + curIndex);
        FItems.insert(FItems.begin() + newIndex, std::move(item));
    }
    // Orders the entries by their address, ascending.
    void SortPointers() {
        std::sort(FItems.begin(), FItems.end(),
                  [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return std::less<T*>()(a.get(), b.get()); });
    }
    // Binary search of a list in ascending order: the index of an entry for which
    // compare(entry, findThis) answers 0 (the first one met, not necessarily the first of several equal
    // entries), or -1. compare answers <0, 0 or >0 as the entry sorts before, with or after findThis.
    template <typename Key, typename Compare>
    int Find(const Key& findThis, Compare compare) const {
        int lo = 0, hi = Count() - 1;
        while (lo <= hi) {
            const int mid = static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) >> 1);
            const int c = compare(static_cast<const T*>(FItems[static_cast<size_t>(mid)].get()), findThis);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) return mid;
            }
        }
        return -1;
    }

private:
    void FreeAll() {
        for (auto& item : FItems) item.reset();
        FItems.clear();
    }
    std::vector<std::unique_ptr<T>> FItems;
};

// A list of signed 32-bit integers.
class TRVIntegerList {
public:
    TRVIntegerList() = default;
    TRVIntegerList(int count, int32_t value); // `CreateEx`: count copies of value
    virtual ~TRVIntegerList() = default;
    TRVIntegerList(const TRVIntegerList& source) = default; // `CreateCopy`
    TRVIntegerList& operator=(const TRVIntegerList& source) = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    void SetCapacity(int capacity);
    int32_t Items(int index) const { CheckListIndex(index, Count()); return FItems[static_cast<size_t>(index)]; }
    int32_t operator[](int index) const { return Items(index); }
    void SetItem(int index, int32_t value) { CheckListIndex(index, Count()); FItems[static_cast<size_t>(index)] = value; }
    const std::vector<int32_t>& Values() const { return FItems; }

    int Add(int32_t value) { FItems.push_back(value); return Count() - 1; }
    void Insert(int index, int32_t value); // Requires: 0 <= index <= Count
    void Delete(int index);
    void Clear() { FItems.clear(); }
    // Index of the first equal value; when there is none the value is appended and its index answered.
    int AddUnique(int32_t value);
    int IndexOf(int32_t value) const;
    void Assign(const TRVIntegerList& source);
    // Clears, then appends count copies of value.
    void InitWith(int32_t value, int count);
    // Sets every existing entry to value.
    void Fill(int32_t value);
    // Ascending by value.
    void Sort();
    // True when every entry equals value (also for an empty list).
    bool AreAllEqualTo(int32_t value) const;

private:
    std::vector<int32_t> FItems;
};

// A list of colour values (the RTF writer's colour table).
class TRVColorList : public TRVIntegerList {
public:
    using TRVIntegerList::TRVIntegerList;
    // Adds the colour unless it is present already or is clNone.
    void AddUnique(TColor value);
};

// The document code's memory stream: a TMemoryStream whose capacity grows in steps of 256 KiB, since
// documents and pictures are written into it in many small pieces.
class TRVMemoryStream : public TMemoryStream {
public:
    static constexpr int64_t kCapacityStep = 256 * 1024;
    ~TRVMemoryStream() override;

protected:
    // A request above 0 that differs from the size is rounded up to a multiple of kCapacityStep; a
    // request equal to the size stays exact.
    void* Realloc(int64_t& newCapacity) override;
};

} // namespace brimlow
