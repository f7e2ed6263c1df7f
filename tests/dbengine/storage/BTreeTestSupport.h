// Shared pieces of the B-tree tests: a page store kept in memory, small key references (signed
// integers; one string part that may be truncated in short keys and then compares through full keys
// fetched by record id) and helpers that read a tree's entries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/storage/ABSBTreePage.h"
#include "platform/core/Endian.h"

namespace brimlow::testing {

// Pages of any size in a map; page numbers are reused after removal, lowest first.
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
    bool InternalReadPage(TABSPage* page) override {
        auto it = Store.find(page->PageNo());
        if (page->PageBuffer() == nullptr) page->AllocPageBuffer();
        if (it == Store.end()) return false;
        std::memcpy(page->PageBuffer(), it->second.data(), PageSize());
        return true;
    }
    void InternalWritePage(TABSPage* page) override {
        Store[page->PageNo()].assign(page->PageBuffer(), page->PageBuffer() + PageSize());
    }
    // Takes the committed pages of another store.
    void Load(const MemoryPageStore& other) {
        Store = other.Store;
        FreeNumbers = other.FreeNumbers;
        Allocated = other.Allocated;
        FPageCount = other.FPageCount;
    }
    // The data area of a stored page (committed bytes).
    uint8_t* StoredData(int32_t pageNo) { return Store.at(pageNo).data() + kDiskPageHeaderSize; }
};

// Signed 32-bit keys, record-id references.
class IntKeyRef : public TABSBTreeKeyRef {
public:
    IntKeyRef() {
        FShortKeySize = 4;
        FFullKeySize = 4;
        FReferenceSize = 6;
    }
    int32_t CompareShortKeys(uint8_t* k1, const uint8_t* k2, bool, int32_t, const uint8_t*, const uint8_t*) override {
        return Cmp(k1, k2);
    }
    int32_t CompareFullKeys(const uint8_t* k1, const uint8_t* k2) override { return Cmp(k1, k2); }
    static std::vector<uint8_t> Key(int32_t v) {
        std::vector<uint8_t> k(4);
        StoreLE<int32_t>(k.data(), v);
        return k;
    }
    static int32_t Value(const uint8_t* key) { return LoadLE<int32_t>(key); }

private:
    static int32_t Cmp(const uint8_t* a, const uint8_t* b) {
        const int32_t x = LoadLE<int32_t>(a), y = LoadLE<int32_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

inline std::vector<uint8_t> RecordRef(int32_t pageNo, uint16_t item) {
    std::vector<uint8_t> r(6);
    StoreLE<int32_t>(r.data(), pageNo);
    StoreLE<uint16_t>(r.data() + 4, item);
    return r;
}
inline int64_t RefId(const uint8_t* r) { return int64_t(LoadLE<int32_t>(r)) * 65536 + LoadLE<uint16_t>(r + 4); }

// One string part laid out as a record key's: a null flag, then the value's bytes ending in a zero
// byte. Values longer than maxIndexed bytes are truncated in short keys, followed by two bytes that key
// making leaves zero; two such keys that share their stored bytes compare through the full values of
// their records (the record of reference 1, or the value the last short key was made from).
class StringKeyRef : public TABSBTreeKeyRef {
public:
    StringKeyRef(int32_t maxLength, int32_t maxIndexed) : FValueSize(maxLength + 1) {
        FTruncated = maxIndexed < FValueSize;
        FStored = FTruncated ? maxIndexed : FValueSize;
        FShortKeySize = 1 + FStored + (FTruncated ? 2 : 0);
        FFullKeySize = 1 + FValueSize;
        FReferenceSize = 6;
    }

    std::map<int64_t, std::string> Records; // record id -> value
    std::string Current;                     // the value of the last short key made
    int32_t FullKeyFetches = 0;

    std::vector<uint8_t> MakeShortKey(const std::string& value) {
        Current = value;
        std::vector<uint8_t> k(static_cast<size_t>(FShortKeySize), 0);
        std::memcpy(k.data() + 1, value.data(), std::min<size_t>(value.size(), static_cast<size_t>(FStored)));
        return k;
    }
    std::vector<uint8_t> MakeFullKey(const std::string& value) const {
        std::vector<uint8_t> k(static_cast<size_t>(FFullKeySize), 0);
        std::memcpy(k.data() + 1, value.data(), value.size());
        return k;
    }

    int32_t CompareShortKeys(uint8_t* k1, const uint8_t* k2, bool mayUseFullKeys, int32_t, const uint8_t* r1,
                             const uint8_t* r2) override {
        const int32_t len = FStored + (FTruncated ? 2 : 0);
        int32_t c = CompareValues(k1 + 1, k2 + 1, len);
        if (c != 0 || !FTruncated) return c;
        if (!mayUseFullKeys) return 0;
        if (r2 != nullptr) {
            k1[1 + FStored] = 1; // the probe byte: extends key 1 only when its value was cut
            c = CompareValues(k1 + 1, k2 + 1, len);
            k1[1 + FStored] = 0;
            if (c == 0) return 0;
        } else {
            return 0;
        }
        ++FullKeyFetches;
        const std::vector<uint8_t> f1 = MakeFullKey(r1 != nullptr ? Records.at(RefId(r1)) : Current);
        const std::vector<uint8_t> f2 = MakeFullKey(Records.at(RefId(r2)));
        return CompareFullKeys(f1.data(), f2.data());
    }
    int32_t CompareFullKeys(const uint8_t* k1, const uint8_t* k2) override {
        return CompareValues(k1 + 1, k2 + 1, FValueSize);
    }
    // The stored value of a short key.
    std::string StoredValue(const uint8_t* key) const {
        const char* s = reinterpret_cast<const char*>(key + 1);
        return std::string(s, strnlen(s, static_cast<size_t>(FStored)));
    }

private:
    static int32_t CompareValues(const uint8_t* a, const uint8_t* b, int32_t len) {
        for (int32_t i = 0; i < len; ++i) {
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
            if (a[i] == 0) return 0;
        }
        return 0;
    }
    int32_t FValueSize;
    int32_t FStored;
    bool FTruncated;
};

// A tree over a page store: its root page number and the page objects.
struct TestTree {
    TABSPageManager& Pages;
    TABSBTreeKeyRef& Keys;
    int32_t RootPageNo = -1;
    int32_t Session = 0;

    // A tree whose root is already stored.
    TestTree(TABSPageManager& pages, TABSBTreeKeyRef& keys, int32_t rootPageNo)
        : Pages(pages), Keys(keys), RootPageNo(rootPageNo) {}
    // A new empty tree.
    TestTree(TABSPageManager& pages, TABSBTreeKeyRef& keys) : Pages(pages), Keys(keys) {
        TABSBTreePage factory(pages, keys);
        TABSBTreePageRef root = factory.AddIndexPage(Session);
        root->InitAsRoot();
        root->SetIsDirty(true);
        RootPageNo = root->PageNo();
    }
    TABSBTreePageRef Root() { return TABSBTreePage(Pages, Keys).GetIndexPage(Session, RootPageNo); }
    TABSBTreePageRef Page(int32_t pageNo) { return TABSBTreePage(Pages, Keys).GetIndexPage(Session, pageNo); }

    void Insert(std::vector<uint8_t> key, const std::vector<uint8_t>& ref) {
        TABSKeyPath path;
        Root()->InsertLeafEntry(Session, key.data(), ref.data(), path);
    }
    bool Delete(std::vector<uint8_t> key, const std::vector<uint8_t>& ref) {
        TABSKeyPath path;
        return Root()->DeleteLeafEntry(Session, key.data(), ref.data(), path);
    }
    void Check() {
        TABSKeyPath path;
        Root()->CheckIntegrity(Session, path);
    }
    // Key and reference bytes at a leaf position.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> EntryAt(const TABSKeyPath& path) {
        TABSBTreePageRef leaf = TABSBTreePage(Pages, Keys).GetPositionLeaf(Session, path, 20099);
        const uint8_t* k = leaf->GetPKey(path.Last().EntryNo);
        const uint8_t* r = leaf->GetPReference(path.Last().EntryNo);
        return {std::vector<uint8_t>(k, k + leaf->KeyPrefixSize()), std::vector<uint8_t>(r, r + leaf->ReferenceSize())};
    }
    // Every leaf entry in chain order (record ids), walked by stepping positions.
    std::vector<int64_t> AllRefs() {
        std::vector<int64_t> out;
        TABSKeyPath path;
        if (!Root()->GetFirstPosition(Session, path)) return out;
        do {
            out.push_back(RefId(EntryAt(path).second.data()));
        } while (Root()->StepNext(Session, path, 20099, 20100));
        return out;
    }
    // Levels of a non-empty tree.
    int32_t Height() {
        TABSKeyPath path;
        Root()->GetFirstPosition(Session, path);
        return path.Count();
    }
};

} // namespace brimlow::testing
