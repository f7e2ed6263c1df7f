// A page store kept in memory for tests and benchmarks: pages of any size with a disk page header,
// committed bytes in a map, numbers reused after removal (lowest first).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "dbengine/storage/ABSPageManager.h"

namespace brimlow::testing {

class MemoryPageStore : public TABSPageManager {
public:
    explicit MemoryPageStore(uint16_t pageSize, int32_t cacheCapacity = 1000) {
        SetPageGeometry(pageSize, kDiskPageHeaderSize);
        SetCacheCapacity(cacheCapacity);
    }
    ~MemoryPageStore() override { ClearAllPages(); }

    std::map<int32_t, std::vector<uint8_t>> Store;
    std::vector<int32_t> FreeNumbers;
    int32_t Allocated = 0;

    // Takes the committed pages of another store.
    void Load(const MemoryPageStore& other) {
        Store = other.Store;
        FreeNumbers = other.FreeNumbers;
        Allocated = other.Allocated;
        FPageCount = other.FPageCount;
    }
    // The data area of a stored page (committed bytes).
    uint8_t* StoredData(int32_t pageNo) { return Store.at(pageNo).data() + kDiskPageHeaderSize; }

protected:
    void InternalAddPage(TABSPage* page) override {
        int32_t no = FPageCount;
        if (!FreeNumbers.empty()) {
            no = FreeNumbers.back();
            FreeNumbers.pop_back();
        } else {
            ++FPageCount;
        }
        ++Allocated;
        page->SetPageNo(no);
        page->AllocPageBuffer();
        Store[no].assign(PageSize(), 0);
    }
    void InternalRemovePage(int32_t pageNo) override {
        if (Store.erase(pageNo) == 0) return;
        --Allocated;
        FreeNumbers.push_back(pageNo);
        std::sort(FreeNumbers.begin(), FreeNumbers.end(), std::greater<>());
    }
    [[nodiscard]] bool InternalReadPage(TABSPage* page) override {
        auto it = Store.find(page->PageNo());
        if (page->PageBuffer() == nullptr) page->AllocPageBuffer();
        if (it == Store.end()) return false;
        std::memcpy(page->PageBuffer(), it->second.data(), PageSize());
        return true;
    }
    void InternalWritePage(TABSPage* page) override {
        Store[page->PageNo()].assign(page->PageBuffer(), page->PageBuffer() + PageSize());
    }
};

} // namespace brimlow::testing
