// B-tree fixtures for tests and benchmarks: integer keys, record references, the engine's record keys
// over one column with records kept in memory, and a tree over a page store with helpers that read its
// entries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/storage/ABSFieldDefs.h"
#include "dbengine/storage/ABSIndexDefs.h"
#include "dbengine/storage/ABSBTreePage.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSRecordKeyRef.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "platform/core/Endian.h"

namespace brimlow::testing {

// Signed 32-bit keys, record-id references.
class IntKeyRef : public TABSBTreeKeyRef {
public:
    IntKeyRef() {
        FShortKeySize = 4;
        FFullKeySize = 4;
        FReferenceSize = 6;
    }
    int32_t CompareShortKeys(const uint8_t* k1, const uint8_t* k2, bool, int32_t, const uint8_t*,
                             const uint8_t*) override {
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

// Records of one column Name, indexed through the engine's record keys with MaxIndexedSize
// maxIndexed: a String(maxLength) (below maxLength + 1 bytes kept, the short keys are truncated) or an
// Integer. Records live in memory under their record ids; search keys are made from a record buffer
// kept as the current one.
class RecordTable : public TABSRecordKeySource {
public:
    RecordTable(TABSAdvancedFieldType type, int32_t maxLength, int32_t maxIndexed) {
        TABSFieldDef* def = FFields.EditFieldDefs().AddCreated();
        def->SetName(u"Name");
        def->SetFieldDefDataType(type, maxLength);
        FFields.RecalcFieldOffsets();
        TABSIndexDef index;
        index.SetColumnCount(1);
        index.GetColumn(0).FieldName = u"Name";
        index.GetColumn(0).MaxIndexedSize = maxIndexed;
        Keys.Assign(index, this);
        Keys.SetReferenceSize(6);
        FCurrent.resize(static_cast<size_t>(FFields.FieldDefs().GetMemoryRecordBufferSize()));
        FValueOffset = FFields.FieldDefs().GetFieldDef(0)->MemoryOffset;
    }
    // A string column.
    RecordTable(int32_t maxLength, int32_t maxIndexed) : RecordTable(TABSAdvancedFieldType::aftString, maxLength, maxIndexed) {}

    TABSRecordKeyRef Keys;
    int32_t Reads = 0;

    bool Truncated() const { return Keys.ShortKeySize() != Keys.FullKeySize(); }
    void Put(int64_t id, const std::string& value) {
        std::vector<uint8_t>& r = FRecords[id];
        r.assign(FCurrent.size(), 0);
        Fill(r.data(), value);
    }
    void Erase(int64_t id) { FRecords.erase(id); }
    // The short key of value; the record it is made from stays current for full-key comparisons.
    std::vector<uint8_t> MakeShortKey(const std::string& value) {
        std::fill(FCurrent.begin(), FCurrent.end(), 0);
        Fill(FCurrent.data(), value);
        std::vector<uint8_t> key(static_cast<size_t>(Keys.ShortKeySize()));
        Keys.MakeShortKeyFromRecordBuffer(FCurrent.data(), key.data());
        return key;
    }
    // The short key of an Integer column's value, into key (ShortKeySize bytes).
    void MakeShortKey(int32_t value, uint8_t* key) {
        StoreLE<int32_t>(FCurrent.data() + FValueOffset, value);
        ABSSetBit(false, 0, FCurrent.data());
        Keys.MakeShortKeyFromRecordBuffer(FCurrent.data(), key);
    }

    const TABSBaseFieldManager* KeyFieldManager() const override { return &FFields; }
    bool ReadRecordForKey(int32_t, const uint8_t* recordID, uint8_t* recordBuffer) override {
        const auto it = FRecords.find(RefId(recordID));
        if (it == FRecords.end()) return false;
        ++Reads;
        std::copy(it->second.begin(), it->second.end(), recordBuffer);
        return true;
    }

private:
    void Fill(uint8_t* record, const std::string& value) const {
        std::copy(value.begin(), value.end(), record + FValueOffset);
        ABSSetBit(false, 0, record);
    }
    TABSBaseFieldManager FFields;
    std::map<int64_t, std::vector<uint8_t>> FRecords;
    std::vector<uint8_t> FCurrent;
    int32_t FValueOffset = 0;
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
