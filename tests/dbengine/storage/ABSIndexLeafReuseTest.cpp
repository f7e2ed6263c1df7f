// Changes that start at the leaf the previous change of the index worked in: runs of entries in key
// order appended after the last entry, deleted from the front, moved past the last entry (a key
// update), added before the first, then random changes, and a rollback of changes that split and
// merged leaves. After each run every index walks both ways in the order computed here from the
// rows, its tree passes the integrity check, and the uniqueness check answers as the rows say.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "dbengine/storage/ABSBTree.h"
#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "testing/MemoryPageStore.h"
#include "IndexTestSupport.h"

namespace brimlow {
namespace index_leaf_reuse_test {

using testing::ColumnSpec;
using testing::Row;
using testing::WalkCursor;

// A unique index on ID, a composite one with a descending nullable first part, and one whose text
// keys are kept truncated (those never start at a kept leaf; they share the pages).
const std::vector<ColumnSpec> kUnique = {{u"ID"}};
const std::vector<ColumnSpec> kComposite = {{u"Grp", true}, {u"ID"}};
const std::vector<ColumnSpec> kText = {{u"Name", false, true}};

class IndexLeafReuseTest : public ::testing::TestWithParam<uint16_t> {
protected:
    testing::MemoryPageStore Pages{GetParam()};
    testing::MemoryPageStore TempPages{GetParam()};
    testing::IndexTestTable Table;
    TABSBaseIndexManager Manager{Table, Pages, TempPages};
    std::map<TABSPageItemID, Row, testing::RecordIDLess> Stored;
    int32_t UniqueID = -1, CompositeID = -1, TextID = -1;
    int32_t NextSlot = 0;

    void SetUp() override {
        auto unique = testing::MakeIndexDef(u"idxUnique", kUnique, true);
        UniqueID = Manager.CreateIndex(0, WalkCursor(), *unique);
        auto composite = testing::MakeIndexDef(u"idxComposite", kComposite);
        CompositeID = Manager.CreateIndex(0, WalkCursor(), *composite);
        auto text = testing::MakeIndexDef(u"idxText", kText);
        TextID = Manager.CreateIndex(0, WalkCursor(), *text);
    }

    static Row RowFor(int32_t id) {
        return {id, std::string(1, "abcAB"[static_cast<uint32_t>(id) % 5]) + std::to_string(id % 13),
                id % 7 == 0 ? std::nullopt : std::optional<int32_t>(id % 5)};
    }
    // Record ids spread over pages, out of key order.
    TABSPageItemID NewRecordID() {
        const int32_t n = NextSlot++;
        return {(n * 7919) % 100003, static_cast<uint16_t>(n % 3)};
    }

    void Insert(const Row& row) {
        const TABSPageItemID id = NewRecordID();
        Table.Put(id, row);
        Stored[id] = row;
        Manager.InsertRecord(0, Table.Records.at(id).data(), id);
    }
    void Delete(TABSPageItemID id) {
        std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
        Manager.DeleteRecord(0, buffer.data(), id);
        Table.Erase(id);
        Stored.erase(id);
    }
    // The entries leave with the stored values, the record changes, the entries join with the new ones.
    void Update(TABSPageItemID id, const Row& row) {
        const std::vector<uint8_t> stored = Table.Records.at(id);
        const std::vector<uint8_t> changed = Table.Buffer(row);
        Manager.UpdateRecord(0, stored.data(), changed.data(), id, true);
        Table.Put(id, row);
        Stored[id] = row;
        Manager.UpdateRecord(0, stored.data(), changed.data(), id, false);
    }
    // The record holding ID, in ID order from the front.
    std::vector<TABSPageItemID> ByID() const {
        std::vector<std::pair<int32_t, TABSPageItemID>> v;
        for (const auto& [id, row] : Stored) v.emplace_back(row.ID, id);
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<TABSPageItemID> ids;
        for (const auto& p : v) ids.push_back(p.second);
        return ids;
    }
    bool CanInsert(int32_t key) {
        const std::vector<uint8_t> b = Table.Buffer({key, "z", 1});
        return Manager.OpenIndex(UniqueID).CanInsertRecord(0, b.data());
    }

    void CheckIndex(int32_t indexID, const std::vector<ColumnSpec>& columns) {
        std::vector<std::pair<TABSPageItemID, Row>> rows(Stored.begin(), Stored.end());
        const std::vector<TABSPageItemID> order = testing::ModelOrder(rows, columns);
        ASSERT_EQ(testing::WalkIndex(Manager, Table.RecordSize(), Table.TableState, indexID, true), order);
        ASSERT_EQ(testing::WalkIndex(Manager, Table.RecordSize(), Table.TableState, indexID, false),
                  std::vector<TABSPageItemID>(order.rbegin(), order.rend()));
        auto& index = static_cast<TABSBTreeRecordIndex&>(Manager.OpenIndex(indexID));
        TABSBTreePage factory(Pages, *index.KeyRef());
        TABSKeyPath path;
        factory.GetIndexPage(0, index.IndexDef()->RootPageNo)->CheckIntegrity(0, path);
    }
    // Every index against the rows; the uniqueness check against them at each key and beside it.
    void CheckAll(const char* step) {
        SCOPED_TRACE(step);
        CheckIndex(UniqueID, kUnique);
        CheckIndex(CompositeID, kComposite);
        CheckIndex(TextID, kText);
        std::set<int32_t> keys;
        for (const auto& [id, row] : Stored) keys.insert(row.ID);
        for (const int32_t key : keys)
            for (const int32_t probe : {key - 1, key, key + 1})
                ASSERT_EQ(CanInsert(probe), !keys.count(probe)) << "key " << probe;
    }
};

INSTANTIATE_TEST_SUITE_P(PageSizes, IndexLeafReuseTest, ::testing::Values(uint16_t{512}, uint16_t{4096}));

TEST_P(IndexLeafReuseTest, RunsOfChangesInKeyOrderKeepEveryIndexInOrder) {
    // Appends in key order; each is checked first as a unique insert is.
    for (int32_t k = 0; k < 1500; ++k) {
        ASSERT_TRUE(CanInsert(k * 2));
        if (k > 0) {
            ASSERT_FALSE(CanInsert(k * 2 - 2));
        }
        Insert(RowFor(k * 2));
    }
    CheckAll("appended in key order");
    Pages.ApplyChanges(0);

    // A key update that moves the first rows past the last one, one after another; a move onto a
    // key another row holds is refused by the check before anything changes.
    const std::vector<TABSPageItemID> front = ByID();
    for (size_t i = 0; i < 500; ++i) {
        const int32_t key = Stored.at(front[i]).ID + 100000;
        ASSERT_FALSE(CanInsert(Stored.at(front[i + 1]).ID));
        ASSERT_TRUE(CanInsert(key));
        Row row = Stored.at(front[i]);
        row.ID = key;
        Update(front[i], row);
    }
    CheckAll("front moved past the last key");

    // Rows added before the first, in descending key order, and the front deleted in key order.
    for (int32_t k = 1; k <= 700; ++k) Insert(RowFor(-k));
    const std::vector<TABSPageItemID> now = ByID();
    for (size_t i = 0; i < 900; ++i) Delete(now[i]);
    CheckAll("added before the first, then the front deleted");

    // The changes since the last apply are rolled back (their leaves had split and merged); the
    // rows are those of the apply again, and later changes start from the restored pages.
    Pages.CancelChanges(0);
    Stored.clear();
    Table.Records.clear();
    for (int32_t k = 0; k < 1500; ++k) {
        const TABSPageItemID id = {(k * 7919) % 100003, static_cast<uint16_t>(k % 3)};
        Stored[id] = RowFor(k * 2);
        Table.Put(id, RowFor(k * 2));
    }
    CheckAll("rolled back");
    for (int32_t k = 1500; k < 1800; ++k) Insert(RowFor(k * 2));
    const std::vector<TABSPageItemID> afterRollback = ByID();
    for (size_t i = 0; i < 400; ++i) Delete(afterRollback[i]);
    CheckAll("changed after the rollback");

    // Random inserts, deletes and key moves.
    std::mt19937 rng(GetParam());
    std::set<int32_t> used;
    for (const auto& [id, row] : Stored) used.insert(row.ID);
    for (int32_t step = 0; step < 3000; ++step) {
        const uint32_t what = rng() % 3;
        if (what == 0 || Stored.size() < 10) {
            int32_t key = static_cast<int32_t>(rng() % 20000);
            if (used.count(key)) continue;
            used.insert(key);
            Insert(RowFor(key));
            continue;
        }
        auto it = Stored.begin();
        std::advance(it, static_cast<long>(rng() % Stored.size()));
        const TABSPageItemID id = it->first;
        if (what == 1) {
            used.erase(it->second.ID);
            Delete(id);
            continue;
        }
        const int32_t key = static_cast<int32_t>(rng() % 20000);
        if (used.count(key)) {
            ASSERT_FALSE(CanInsert(key)) << key;
            continue;
        }
        ASSERT_TRUE(CanInsert(key)) << key;
        used.erase(it->second.ID);
        used.insert(key);
        Row row = it->second;
        row.ID = key;
        row.Grp = key % 4;
        Update(id, row);
    }
    CheckAll("random changes");
}

} // namespace index_leaf_reuse_test
} // namespace brimlow
