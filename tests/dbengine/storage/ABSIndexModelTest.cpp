// A seeded random run of inserts, updates and deletes through the index manager over three indexes (a
// unique integer key, a case-insensitive descending string key truncated in the tree, and a two-column
// key with a nullable first column), at page sizes 512 and 4096. After every stretch of changes each
// index is checked against an ordering of the rows computed here: walks both ways, record numbers and
// their inverse, ranges with inclusive and exclusive bounds, and the uniqueness answers.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "testing/MemoryPageStore.h"
#include "IndexTestSupport.h"

namespace brimlow {
namespace index_model_test {

using testing::ColumnSpec;
using testing::Row;
using testing::WalkCursor;
using GRM = TABSGetRecordMode;
using GRR = TABSGetRecordResult;
using SC = TABSSearchCondition;

// Fixture run once per page size. Model is the reference, Table holds the same rows as record
// bytes, and Manager keeps the indexes over them. A test has to apply each change to all three,
// after which CheckAll compares what the indexes answer with what Model implies.
class IndexModelTest : public ::testing::TestWithParam<uint16_t> {
protected:
    testing::MemoryPageStore Pages{GetParam()};
    testing::MemoryPageStore TempPages{GetParam()};
    testing::IndexTestTable Table;
    TABSBaseIndexManager Manager{Table, Pages, TempPages};
    std::map<TABSPageItemID, Row, testing::RecordIDLess> Model;
    // Seeded with the page size, so each size has its own run, and a failure comes back with the
    // same steps.
    std::mt19937 Rng{GetParam()};

    // The positions matter: entry i belongs to IndexIDs[i], entry 0 is built as unique, and
    // CheckAll uses 0 for ranges and 2 for the group search.
    const std::vector<std::vector<ColumnSpec>> Specs = {
        {{u"ID"}},
        {{u"Name", true, true}},
        {{u"Grp"}, {u"Name", false, true}},
    };
    std::vector<int32_t> IndexIDs;

    Row RandomRow() {
        Row r;
        // Only 400 values, so that inserts and updates often hit an ID already in use.
        r.ID = static_cast<int32_t>(Rng() % 400);
        // About a third of the names share these 22 characters and differ only after them, so a
        // truncated key cannot tell them apart and the full record has to decide.
        if (Rng() % 3 == 0) r.Name = "LongCommonPrefixLongCo";
        // One to three letters from a small set in both cases give many names that are equal or
        // differ only in case.
        for (uint32_t k = 0, n = 1 + Rng() % 3; k < n; ++k) r.Name += "abcAB"[Rng() % 5];
        if (Rng() % 5) r.Grp = static_cast<int32_t>(Rng() % 5);
        return r;
    }
    // The record named by except is passed over, so an update that keeps its own ID is no clash.
    // Inserts pass {-1, 0}, which no record has.
    bool IDTaken(int32_t id, TABSPageItemID except) const {
        for (const auto& [rid, row] : Model)
            if (row.ID == id && !(rid == except)) return true;
        return false;
    }
    // Needs a model that is not empty, as the random number is taken modulo its size.
    TABSPageItemID RandomStoredID() {
        auto it = Model.begin();
        std::advance(it, static_cast<long>(Rng() % Model.size()));
        return it->first;
    }

    std::vector<TABSPageItemID> Walk(int32_t indexID, bool forward) {
        return testing::WalkIndex(Manager, Table.RecordSize(), Table.TableState, indexID, forward);
    }

    // Builds one end of a range from a whole record, of which only the first keyFieldCount key
    // columns count. The other values are fillers.
    std::unique_ptr<TABSScanSearchCondition> Bound(SC op, const Row& keys, int32_t keyFieldCount) {
        auto c = std::make_unique<TABSScanSearchCondition>();
        const std::vector<uint8_t> b = Table.Buffer(keys);
        std::copy(b.begin(), b.end(), c->AllocKeyRecordBuffer(Table.RecordSize()));
        c->Condition = op;
        c->KeyFieldCount = keyFieldCount;
        return c;
    }
    int64_t ScanCount(TABSIndex& index, const TABSScanSearchCondition* start, const TABSScanSearchCondition* end,
                      bool forward) {
        auto info = index.CreateSearchInfo();
        TABSPageItemID id;
        int64_t n = 0;
        // Only the first call restarts the search. Later calls go on from the position kept in
        // info.
        for (bool restart = true; index.FindRecord(0, restart, forward, start, end, nullptr, id, info.get()); restart = false)
            ++n;
        return n;
    }

    void CheckAll() {
        std::vector<std::pair<TABSPageItemID, Row>> rows(Model.begin(), Model.end());
        for (size_t i = 0; i < Specs.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<TABSPageItemID> order = testing::ModelOrder(rows, Specs[i]);
            ASSERT_EQ(Walk(IndexIDs[i], true), order);
            ASSERT_EQ(Walk(IndexIDs[i], false), std::vector<TABSPageItemID>(order.rbegin(), order.rend()));
            TABSIndex& index = Manager.OpenIndex(IndexIDs[i]);
            // Record numbers count from 1, hence order[n - 1]. The step of 1 to 17 samples the
            // numbers and does not try each one.
            for (size_t n = 1; n <= order.size(); n += 1 + Rng() % 17) {
                ASSERT_EQ(index.GetRecordIDByRecNo(0, static_cast<int64_t>(n)), order[n - 1]);
                ASSERT_EQ(index.GetRecNoByRecordID(0, order[n - 1], Table.Records.at(order[n - 1]).data()),
                          static_cast<int64_t>(n));
            }
        }
        // Ranges over the unique key with every kind of bound, both ways.
        TABSIndex& byID = Manager.OpenIndex(IndexIDs[0]);
        for (int k = 0; k < 6; ++k) {
            // The range spans 0 to 79 IDs. With lo equal to hi an exclusive bound leaves nothing
            // to find, and a high end such as 390 + 79 lies past the largest ID.
            const int32_t lo = static_cast<int32_t>(Rng() % 400), hi = lo + static_cast<int32_t>(Rng() % 80);
            for (const bool loIncl : {true, false})
                for (const bool hiIncl : {true, false}) {
                    int64_t expected = 0;
                    for (const auto& [id, row] : Model)
                        expected += (loIncl ? row.ID >= lo : row.ID > lo) && (hiIncl ? row.ID <= hi : row.ID < hi);
                    auto low = Bound(loIncl ? SC::scGreaterEqual : SC::scGreater, {lo, "", 0}, 1);
                    auto high = Bound(hiIncl ? SC::scLowerEqual : SC::scLower, {hi, "", 0}, 1);
                    EXPECT_EQ(ScanCount(byID, low.get(), high.get(), true), expected) << lo << " " << hi;
                    // Going backward the scan starts at the high bound and ends at the low one, so
                    // the two change places.
                    EXPECT_EQ(ScanCount(byID, high.get(), low.get(), false), expected) << lo << " " << hi;
                }
        }
        // An equality on the first column of the two-column key.
        TABSIndex& byGroup = Manager.OpenIndex(IndexIDs[2]);
        for (int32_t g = 0; g < 5; ++g) {
            int64_t expected = 0;
            for (const auto& [id, row] : Model) expected += row.Grp == g;
            // There is no end bound: the equality alone has to stop the scan after the last row of
            // group g.
            auto eq = Bound(SC::scEqual, {0, "", g}, 1);
            EXPECT_EQ(ScanCount(byGroup, eq.get(), nullptr, true), expected) << g;
        }
    }
};

INSTANTIATE_TEST_SUITE_P(PageSizes, IndexModelTest, ::testing::Values(uint16_t{512}, uint16_t{4096}));

TEST_P(IndexModelTest, RandomChangesKeepEveryIndexEqualToTheModel) {
    // Five records to a page: slot 7 becomes {1, 2}. Slots are not reused, so the ID of a deleted
    // record does not return.
    int32_t nextSlot = 0;
    auto newID = [&] {
        const int32_t slot = nextSlot++;
        return TABSPageItemID{slot / 5, static_cast<uint16_t>(slot % 5)};
    };
    // Rows before the indexes, so that building walks them.
    for (int32_t i = 0; i < 60; ++i) {
        Row r = RandomRow();
        // Repeated IDs are left out, because index 0 is built as unique over these rows.
        if (IDTaken(r.ID, {-1, 0})) continue;
        const TABSPageItemID id = newID();
        Table.Put(id, r);
        Model[id] = r;
    }
    for (size_t i = 0; i < Specs.size(); ++i) {
        auto def = testing::MakeIndexDef(u"idx", Specs[i], i == 0);
        // The appended digit gives each index its own name: idx0, idx1 and idx2.
        def->SetName(def->Name + String(1, static_cast<char16_t>(u'0' + i)));
        IndexIDs.push_back(Manager.CreateIndex(0, WalkCursor(), *def));
    }
    CheckAll();
    // The reference is held for the whole run, which works because no step closes this index.
    TABSIndex& unique = Manager.OpenIndex(IndexIDs[0]);
    for (int32_t step = 0; step < 1500; ++step) {
        // Out of ten, 0 to 4 insert, 5 to 7 update, and 8 and 9 delete. An empty model forces an
        // insert, as the other two need a stored record.
        const uint32_t op = Rng() % 10;
        if (op < 5 || Model.empty()) {
            const Row r = RandomRow();
            const std::vector<uint8_t> buffer = Table.Buffer(r);
            // Asked before anything is stored. A refused row leaves table, indexes and model as
            // they were.
            const bool can = unique.CanInsertRecord(0, buffer.data());
            ASSERT_EQ(can, !IDTaken(r.ID, {-1, 0})) << step;
            if (!can) continue;
            const TABSPageItemID id = newID();
            Table.Put(id, r);
            Manager.InsertRecord(0, buffer.data(), id);
            Model[id] = r;
        } else if (op < 8) {
            const TABSPageItemID id = RandomStoredID();
            Row r = RandomRow();
            // In half of the updates the record's own key is in the index already and must not be
            // taken for a duplicate.
            if (Rng() % 2) r.ID = Model[id].ID; // only the other fields change
            const std::vector<uint8_t> stored = Table.Records.at(id), updated = Table.Buffer(r);
            const bool can = unique.CanUpdateRecord(0, stored.data(), updated.data());
            ASSERT_EQ(can, !IDTaken(r.ID, id)) << step;
            if (!can) continue;
            // The first call comes before the table changes and the second after it. The stored
            // bytes were copied above because Put replaces them.
            Manager.UpdateRecord(0, stored.data(), updated.data(), id, true);
            Table.Put(id, r);
            Manager.UpdateRecord(0, stored.data(), updated.data(), id, false);
            Model[id] = r;
        } else {
            const TABSPageItemID id = RandomStoredID();
            // The buffer goes in zeroed, so the keys to remove have to come from the stored
            // record. That is why Erase follows.
            std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
            Manager.DeleteRecord(0, buffer.data(), id);
            Table.Erase(id);
            Model.erase(id);
        }
        if (step % 300 == 299) {
            // Runs after steps 299, 599 and so on up to 1499, and before the changes are applied,
            // so the indexes are also read with changes pending.
            CheckAll();
            Pages.ApplyChanges(0);
        }
    }
    // Everything deleted: the trees collapse back to empty roots.
    while (!Model.empty()) {
        // Copied and not referenced, because the model's entry is erased while the ID is in use.
        const TABSPageItemID id = Model.begin()->first;
        std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
        Manager.DeleteRecord(0, buffer.data(), id);
        Table.Erase(id);
        Model.erase(id);
    }
    CheckAll();
    Pages.ApplyChanges(0);
    // One empty root page for each of the three indexes.
    EXPECT_EQ(Pages.Allocated, 3);
}

} // namespace
} // namespace brimlow
