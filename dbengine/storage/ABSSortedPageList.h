// Pages sorted by page number, found by binary search, with a use counter per entry for the walk in
// least-recently-used order. The list owns the pages it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace brimlow {

class TABSPage;

class TABSSortedPageList {
public:
    explicit TABSSortedPageList(int32_t size = 0);
    ~TABSSortedPageList(); // frees the pages it holds
    TABSSortedPageList(const TABSSortedPageList&) = delete;
    TABSSortedPageList& operator=(const TABSSortedPageList&) = delete;

    int32_t Count() const { return FItemCount; }
    int32_t Capacity() const { return FAllocItemCount; }
    // Grows by a step that doubles (1000 up to 10000), shrinks only when more than a step is unused.
    void SetSize(int32_t newSize);

    TABSPage* Find(int32_t pageNo) const;
    // The page at a position in page-number order. Requires: 0 <= index < Count().
    TABSPage* Page(int32_t index) const { return FValueItems[index].Page.get(); }
    // Takes the page and stamps it as the most recently used. Requires: no page of that number here.
    void Insert(std::unique_ptr<TABSPage> page);
    // Hands the page back to the caller. Raises 20165 on an empty list, 20166 when it is absent.
    std::unique_ptr<TABSPage> Delete(int32_t pageNo);
    void Clear(); // frees every page; the capacity stays
    void UpdateLRU(TABSPage* page); // raises 20167 when absent

    // The page least recently used, then the next one; nullptr at the end.
    TABSPage* FirstByLRU();
    TABSPage* NextByLRU();

private:
    struct TABSPageElement {
        std::unique_ptr<TABSPage> Page;
        int64_t LRUCount = 0;
        TABSPageElement() = default;
        TABSPageElement(std::unique_ptr<TABSPage> page, int64_t lru) : Page(std::move(page)), LRUCount(lru) {}
        TABSPageElement(TABSPageElement&&) noexcept = default;
        TABSPageElement& operator=(TABSPageElement&&) noexcept = default;
        ~TABSPageElement();
    };
    int32_t IndexOf(int32_t pageNo, bool& found) const;
    TABSPage* SmallestLRUAbove(int64_t above, bool inclusive);

    std::vector<int32_t> FKeyItems;
    std::vector<TABSPageElement> FValueItems;
    int32_t FItemCount = 0;
    int32_t FAllocBy = 1000;
    int32_t FDeAllocBy = 1000;
    int32_t FMaxAllocBy = 10000;
    int32_t FAllocItemCount = 0;
    int64_t FLRUCount = 0;
    int64_t FLRULastFound = 0;
};

} // namespace brimlow
