#include "dbengine/storage/ABSBTreeBulkLoad.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/core/Endian.h"

namespace brimlow {

namespace {

// Writes n entries (entryAt(i), entrySize bytes each) into new pages of one level, evenly spread over
// as few pages of capacity entries as hold them, chained left to right. For each page, its first key
// and its page number go to upper (the entries of the level above).
template <typename EntryAt>
void WriteLevel(TABSBTreePage& root, int32_t sessionID, bool leaf, size_t n, size_t capacity, size_t entrySize,
                EntryAt&& entryAt, std::vector<int32_t>& added, std::vector<uint8_t>& upper) {
    const int32_t keySize = root.KeyPrefixSize();
    const size_t pages = (n + capacity - 1) / capacity;
    const size_t upperEntry = static_cast<size_t>(keySize) + kBTreeNodeReferenceSize;
    upper.clear();
    upper.resize(pages * upperEntry);
    std::optional<TABSBTreePageRef> previous;
    size_t next = 0;
    for (size_t p = 0; p < pages; ++p) {
        const size_t take = n / pages + (p < n % pages ? 1 : 0);
        TABSBTreePageRef page = root.AddIndexPage(sessionID);
        added.push_back(page->PageNo());
        page->SetIsLeaf(leaf);
        page->SetHasKeys(true);
        page->SetKeyPrefixSize(keySize);
        if (static_cast<size_t>(page->EntrySize()) != entrySize || take > static_cast<size_t>(page->Capacity()))
            page->RaiseDamaged();
        uint8_t* to = page->GetPKey(0);
        for (size_t k = 0; k < take; ++k, to += entrySize) std::memcpy(to, entryAt(next + k), entrySize);
        page->SetEntryCount(static_cast<int32_t>(take));
        if (previous) {
            (*previous)->SetRightPageNo(page->PageNo());
            page->SetLeftPageNo((*previous)->PageNo());
        }
        page->SetIsDirty(true);
        uint8_t* up = upper.data() + p * upperEntry;
        std::memcpy(up, entryAt(next), static_cast<size_t>(keySize));
        StoreLE<int32_t>(up + keySize, page->PageNo());
        next += take;
        previous.reset();
        previous.emplace(std::move(page));
    }
}

} // namespace

void BTreeLoadSortedEntries(TABSBTreePage& root, int32_t sessionID, const uint8_t* base, size_t entrySize,
                            const uint32_t* order, size_t count) {
    if (!root.IsRoot() || !root.IsLeaf() || root.EntryCount() != 0 ||
        static_cast<size_t>(root.EntrySize()) != entrySize)
        root.RaiseDamaged();
    if (count == 0) return;
    const int32_t keySize = root.KeyPrefixSize();
    const size_t leafCapacity = static_cast<size_t>(root.Capacity());
    root.SetIsLeaf(false);
    const size_t nodeCapacity = static_cast<size_t>(root.Capacity());
    root.SetIsLeaf(true);
    if (leafCapacity < 3 || nodeCapacity < 3) root.RaiseDamaged();

    auto leafEntry = [&](size_t i) { return base + static_cast<size_t>(order[i]) * entrySize; };
    if (count <= leafCapacity) {
        uint8_t* to = root.GetPKey(0);
        for (size_t i = 0; i < count; ++i, to += entrySize) std::memcpy(to, leafEntry(i), entrySize);
        root.SetEntryCount(static_cast<int32_t>(count));
        root.SetIsDirty(true);
        return;
    }
    std::vector<int32_t> added;
    try {
        std::vector<uint8_t> level, upper;
        WriteLevel(root, sessionID, true, count, leafCapacity, entrySize, leafEntry, added, level);
        const size_t nodeEntry = static_cast<size_t>(keySize) + kBTreeNodeReferenceSize;
        size_t n = level.size() / nodeEntry;
        while (n > nodeCapacity) {
            WriteLevel(root, sessionID, false, n, nodeCapacity, nodeEntry,
                       [&](size_t i) { return level.data() + i * nodeEntry; }, added, upper);
            level.swap(upper);
            n = level.size() / nodeEntry;
        }
        // The top level goes into the root page, which keeps its number; the first separator is a
        // lower bound that searches never read, zero as a split root leaves it.
        root.SetIsLeaf(false);
        std::memcpy(root.GetPKey(0), level.data(), n * nodeEntry);
        std::memset(root.GetPKey(0), 0, static_cast<size_t>(keySize));
        root.SetEntryCount(static_cast<int32_t>(n));
        root.SetIsDirty(true);
    } catch (...) {
        root.SetIsLeaf(true);
        root.SetEntryCount(0);
        for (int32_t pageNo : added) {
            try {
                root.RemoveIndexPage(sessionID, pageNo);
            } catch (...) {
            }
        }
        throw;
    }
}

} // namespace brimlow
