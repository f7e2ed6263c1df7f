// The B-tree record index: index-order walks, record numbers, range scans, closest records, uniqueness,
// entry maintenance and positions coded as bit numbers, checked against an ordering computed here from
// the rows (nulls first, case-insensitive names, ties by record id).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "testing/MemoryPageStore.h"
#include "IndexTestSupport.h"
#include "StorageTestSupport.h"

namespace brimlow {
namespace btree_record_index_test {

using testing::CodeOf;
using testing::WalkCursor;
using testing::ColumnSpec;
using testing::MakeIndexDef;
using testing::Row;
using GRM = TABSGetRecordMode;
using GRR = TABSGetRecordResult;
using SC = TABSSearchCondition;

class RecordIndexTest : public ::testing::TestWithParam<uint16_t> {
protected:
    testing::MemoryPageStore Pages{GetParam()};
    testing::MemoryPageStore TempPages{GetParam()};
    testing::IndexTestTable Table;
    TABSBaseIndexManager Manager{Table, Pages, TempPages};
    std::vector<std::pair<TABSPageItemID, Row>> Rows;

    static TABSPageItemID Id(int32_t n) { return {n / 3, static_cast<uint16_t>(n % 3)}; }

    void AddRow(const Row& row) {
        const TABSPageItemID id = Id(static_cast<int32_t>(Rows.size()) * 7 % 1009);
        Rows.emplace_back(id, row);
        Table.Put(id, row);
    }
    // Random rows: names from a small alphabet (many equal and case-equal ones) and names sharing a
    // prefix longer than the 20 bytes an index keeps; groups from 0..4 or null.
    void AddRandomRows(int32_t count, uint32_t seed) {
        std::mt19937 rng(seed);
        for (int32_t i = 0; i < count; ++i) {
            std::string name;
            if (rng() % 3 == 0) name = "LongCommonPrefixLongCo";
            for (uint32_t k = 0, n = 1 + rng() % 3; k < n; ++k) name += "abcAB"[rng() % 5];
            std::optional<int32_t> grp;
            if (rng() % 6) grp = static_cast<int32_t>(rng() % 5);
            AddRow({static_cast<int32_t>(i), name, grp});
        }
    }

    std::unique_ptr<TABSBTreeRecordIndex> Build(std::unique_ptr<TABSIndexDef> def) {
        def->ObjectID = 7;
        auto index = std::make_unique<TABSBTreeRecordIndex>(Manager);
        index->CreateIndex(0, WalkCursor(), *def);
        return index;
    }

    // The row ids in index order.
    std::vector<int32_t> ModelOrder(const std::vector<ColumnSpec>& columns) {
        std::vector<int32_t> ids;
        for (const TABSPageItemID& id : testing::ModelOrder(Rows, columns)) ids.push_back(RowOfId(id));
        return ids;
    }

    // Every record in index order (or reversed), moving from before the first / after the last.
    std::vector<int32_t> Walk(TABSIndex& index, bool forward, TABSIndexPositionCache* cache = nullptr) {
        std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
        TABSNavigationInfo info;
        info.GetRecordMode = forward ? GRM::grmNext : GRM::grmPrior;
        info.RecordBuffer = buffer.data();
        info.FirstPosition = forward;
        info.LastPosition = !forward;
        std::vector<int32_t> ids;
        for (;;) {
            index.GetRecordBuffer(0, info, cache, Table.TableState);
            if (info.GetRecordResult != GRR::grrOK) break;
            ids.push_back(Table.IDOf(buffer.data()));
        }
        if (ids.empty()) {
            EXPECT_EQ(info.GetRecordResult, GRR::grrError); // an empty index has no first or last record
            return ids;
        }
        EXPECT_EQ(info.GetRecordResult, forward ? GRR::grrEOF : GRR::grrBOF);
        EXPECT_EQ(info.LastPosition, forward);
        EXPECT_EQ(info.FirstPosition, !forward);
        return ids;
    }

    std::vector<uint8_t> BufferOf(int32_t rowNo) { return Table.Buffer(Rows[static_cast<size_t>(rowNo)].second); }
    // A scan condition on the first key field (ID) of index 7 against the given key.
    std::unique_ptr<TABSScanSearchCondition> KeyCondition(SC op, int32_t key) {
        auto c = std::make_unique<TABSScanSearchCondition>();
        const std::vector<uint8_t> b = Table.Buffer({key, "", 0});
        std::copy(b.begin(), b.end(), c->AllocKeyRecordBuffer(Table.RecordSize()));
        c->Condition = op;
        c->KeyFieldCount = 1;
        c->IndexID = 7;
        return c;
    }
    TABSPageItemID IdOf(int32_t rowNo) { return Rows[static_cast<size_t>(rowNo)].first; }
    int32_t RowOfId(TABSPageItemID id) {
        for (size_t i = 0; i < Rows.size(); ++i)
            if (Rows[i].first == id) return Rows[i].second.ID;
        return -1;
    }
};

INSTANTIATE_TEST_SUITE_P(PageSizes, RecordIndexTest, ::testing::Values(uint16_t{512}, uint16_t{4096}));

// Index-order walks both ways, record numbers and their inverse, for single and two-column keys with
// null, descending, case-insensitive and truncated parts.
TEST_P(RecordIndexTest, WalksAndRecordNumbersFollowTheIndexOrder) {
    AddRandomRows(400, 11);
    const std::vector<std::vector<ColumnSpec>> cases = {
        {{u"Grp"}, {u"Name", false, true}},
        {{u"Name", true, true}},
        {{u"Name", false, true, 40}},
        {{u"Grp", true}, {u"ID"}},
    };
    for (const auto& columns : cases) {
        SCOPED_TRACE(static_cast<int>(&columns - cases.data()));
        auto index = Build(MakeIndexDef(u"idx", columns));
        const std::vector<int32_t> expected = ModelOrder(columns);
        EXPECT_EQ(Walk(*index, true), expected);
        std::vector<int32_t> reversed(expected.rbegin(), expected.rend());
        TABSIndexPositionCache cache;
        EXPECT_EQ(Walk(*index, false, &cache), reversed);
        for (int32_t n = 1; n <= static_cast<int32_t>(Rows.size()); n += 7) {
            const TABSPageItemID id = index->GetRecordIDByRecNo(0, n);
            ASSERT_EQ(RowOfId(id), expected[static_cast<size_t>(n - 1)]);
            const std::vector<uint8_t>& stored = Table.Records.at(id);
            EXPECT_EQ(index->GetRecNoByRecordID(0, id, stored.data()), n);
        }
    }
}

TEST_P(RecordIndexTest, RecordNumberEdges) {
    auto empty = Build(MakeIndexDef(u"i", {{u"ID"}}));
    EXPECT_EQ(CodeOf([&] { empty->GetRecordIDByRecNo(0, 1); }), 20074);
    for (int32_t i = 0; i < 50; ++i) AddRow({i, "n", i});
    auto index = Build(MakeIndexDef(u"i", {{u"ID"}}));
    EXPECT_EQ(RowOfId(index->GetRecordIDByRecNo(0, 0)), 0);   // below 1: the first record
    EXPECT_EQ(RowOfId(index->GetRecordIDByRecNo(0, -5)), 0);
    EXPECT_EQ(RowOfId(index->GetRecordIDByRecNo(0, 50)), 49);
    EXPECT_EQ(CodeOf([&] { index->GetRecordIDByRecNo(0, 51); }), 20075);
    const std::vector<uint8_t> stranger = Table.Buffer({500, "n", 1});
    EXPECT_EQ(index->GetRecNoByRecordID(0, Id(2000), stranger.data()), -1);
}

TEST_P(RecordIndexTest, NavigationResultsAndErrors) {
    auto index = Build(MakeIndexDef(u"i", {{u"ID"}}));
    std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
    TABSNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.GetRecordMode = GRM::grmNext;
    info.FirstPosition = true;
    index->GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, GRR::grrError); // empty index
    info.GetRecordMode = GRM::grmCurrent;
    EXPECT_EQ(CodeOf([&] { index->GetRecordBuffer(0, info, nullptr, 0); }), 20053);

    TABSBTreeRecordIndex unbuilt(Manager);
    unbuilt.OpenIndex(*MakeIndexDef(u"u", {{u"ID"}})); // RootPageNo -1
    info.GetRecordMode = GRM::grmNext;
    EXPECT_EQ(CodeOf([&] { unbuilt.GetRecordBuffer(0, info, nullptr, 0); }), 20123);
    EXPECT_EQ(CodeOf([&] { unbuilt.DropIndex(0); }), 20119);
    EXPECT_EQ(CodeOf([&] { unbuilt.EmptyIndex(0); }), 20120);
    EXPECT_EQ(CodeOf([&] { unbuilt.InsertRecord(0, buffer.data(), Id(1)); }), 20127);
    EXPECT_EQ(CodeOf([&] { unbuilt.CanInsertRecord(0, buffer.data()); }), 0); // not unique: no tree needed
    EXPECT_EQ(CodeOf([&] { index->CompareRecordPositionsInIndex(nullptr, nullptr); }), 10384);
    TABSKeyPath p;
    EXPECT_EQ(CodeOf([&] { index->CompareRecordPositionsInIndex(&p, nullptr); }), 10385);
}

// The cursor's cached position resumes the walk without searching the tree: a stale record buffer
// does not matter while the cache matches, and a changed table state ignores the cache.
TEST_P(RecordIndexTest, CachedPositionIsUsedOnlyWhileTheTableStateMatches) {
    for (int32_t i = 0; i < 30; ++i) AddRow({i, "n", i});
    auto index = Build(MakeIndexDef(u"i", {{u"ID"}}));
    std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
    TABSIndexPositionCache cache;
    TABSNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.GetRecordMode = GRM::grmNext;
    info.FirstPosition = true;
    index->GetRecordBuffer(0, info, &cache, 5);
    ASSERT_EQ(Table.IDOf(buffer.data()), 0);
    EXPECT_EQ(cache.IndexID, 7);
    EXPECT_EQ(cache.TableState, 5);
    EXPECT_EQ(cache.RecordID, info.RecordID);
    // Overwrite the buffer with another record's values: only the cache knows where we stand.
    const std::vector<uint8_t> other = Table.Buffer({20, "n", 20});
    std::copy(other.begin(), other.end(), buffer.begin());
    index->GetRecordBuffer(0, info, &cache, 5);
    EXPECT_EQ(Table.IDOf(buffer.data()), 1);
    std::copy(other.begin(), other.end(), buffer.begin());
    index->GetRecordBuffer(0, info, &cache, 6); // stale cache: the buffer's key does not match the id
    EXPECT_EQ(info.GetRecordResult, GRR::grrError);
}

// A walk takes the record ids of a leaf at once. A change of the tree in this process between two
// steps (the table state the walk is given unchanged; no position cache, so each step finds its
// place from the record) is seen by the next step: a record moved away from the leaf and one deleted
// ahead of the walk are not met there, the moved one comes at its new place.
TEST_P(RecordIndexTest, AWalkSeesAChangeOfTheLeafItStandsOn) {
    for (int32_t i = 0; i < 60; ++i) AddRow({i, "n", i});
    auto index = Build(MakeIndexDef(u"i", {{u"ID"}}));
    std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
    TABSNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.GetRecordMode = GRM::grmNext;
    info.FirstPosition = true;
    std::vector<int32_t> ids;
    auto step = [&] {
        index->GetRecordBuffer(0, info, nullptr, 5);
        if (info.GetRecordResult != GRR::grrOK) return false;
        ids.push_back(Table.IDOf(buffer.data()));
        return true;
    };
    for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(step());
    const std::vector<uint8_t> stored = BufferOf(10);
    const std::vector<uint8_t> moved = Table.Buffer({1000, "n", 10});
    index->UpdateRecord(0, stored.data(), moved.data(), IdOf(10), true);
    Table.Records[IdOf(10)] = moved;
    index->UpdateRecord(0, stored.data(), moved.data(), IdOf(10), false);
    index->DeleteRecord(0, BufferOf(12).data(), IdOf(12));
    while (step()) {
    }
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 60; ++i)
        if (i != 10 && i != 12) expected.push_back(i);
    expected.push_back(1000);
    EXPECT_EQ(ids, expected);
}

TEST_P(RecordIndexTest, ClosestRecordOfADeletedCurrentRecord) {
    for (int32_t i = 0; i < 40; ++i) AddRow({i * 10, "n", 0});
    auto index = Build(MakeIndexDef(u"i", {{u"ID"}}));
    std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
    auto put = [&](int32_t id) {
        const std::vector<uint8_t> b = Table.Buffer({id, "n", 0});
        std::copy(b.begin(), b.end(), buffer.begin());
    };
    put(155); // between 150 and 160
    TABSNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.GetRecordMode = GRM::grmNext;
    index->GetClosestRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, GRR::grrOK);
    EXPECT_EQ(Table.IDOf(buffer.data()), 160);
    put(155);
    info.GetRecordMode = GRM::grmPrior;
    index->GetClosestRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(Table.IDOf(buffer.data()), 150);
    put(1000);
    info.GetRecordMode = GRM::grmNext;
    index->GetClosestRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, GRR::grrEOF);
    EXPECT_TRUE(info.LastPosition);
    put(-1);
    info.GetRecordMode = GRM::grmPrior;
    index->GetClosestRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, GRR::grrBOF);
    EXPECT_TRUE(info.FirstPosition);
}

// A range scan between two conditions, forward and backward, from a restart or continuing from a given
// record; the approximate count of a range stays within the table.
TEST_P(RecordIndexTest, RangeScans) {
    for (int32_t k = 3; k <= 10; ++k)
        for (int32_t copy = 0; copy < 20; ++copy) AddRow({k, "n" + std::to_string(copy), copy});
    auto index = Build(MakeIndexDef(u"i", {{u"ID"}}));
    auto condition = [&](SC op, int32_t key) { return KeyCondition(op, key); };
    auto scan = [&](const TABSScanSearchCondition* start, const TABSScanSearchCondition* end, bool forward) {
        auto info = index->CreateSearchInfo();
        std::vector<int32_t> keys;
        TABSPageItemID id;
        for (bool restart = true; index->FindRecord(0, restart, forward, start, end, nullptr, id, info.get()); restart = false)
            keys.push_back(Table.IDOf(Table.Records.at(id).data()));
        return keys;
    };
    auto ge5 = condition(SC::scGreaterEqual, 5), le8 = condition(SC::scLowerEqual, 8);
    auto gt5 = condition(SC::scGreater, 5), lt8 = condition(SC::scLower, 8), eq7 = condition(SC::scEqual, 7);
    auto distinct = [](std::vector<int32_t> v) {
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    EXPECT_EQ(distinct(scan(ge5.get(), le8.get(), true)), (std::vector<int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(scan(ge5.get(), le8.get(), true).size(), 80u);
    EXPECT_EQ(distinct(scan(le8.get(), ge5.get(), false)), (std::vector<int32_t>{8, 7, 6, 5}));
    EXPECT_EQ(distinct(scan(gt5.get(), lt8.get(), true)), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(scan(eq7.get(), nullptr, true).size(), 20u);
    EXPECT_EQ(scan(eq7.get(), nullptr, false).size(), 20u);
    EXPECT_EQ(scan(nullptr, nullptr, true).size(), 160u);
    auto gt10 = condition(SC::scGreater, 10);
    EXPECT_TRUE(scan(gt10.get(), nullptr, true).empty());

    // Continuing from a given record (not started): from the record when it lies in the range, from the
    // range start when it lies before it.
    auto continueFrom = [&](int32_t rowNo) {
        auto info = index->CreateSearchInfo();
        TABSPageItemID id = IdOf(rowNo);
        const std::vector<uint8_t> b = BufferOf(rowNo);
        EXPECT_TRUE(index->FindRecord(0, false, true, ge5.get(), le8.get(), b.data(), id, info.get()));
        return id;
    };
    EXPECT_EQ(Table.IDOf(Table.Records.at(continueFrom(0)).data()), 5); // key 3 lies before the range
    for (int32_t rowNo : {40, 79, 95}) {
        const int64_t recNo = index->GetRecNoByRecordID(0, IdOf(rowNo), BufferOf(rowNo).data());
        EXPECT_EQ(continueFrom(rowNo), index->GetRecordIDByRecNo(0, recNo + 1)) << rowNo;
    }

    // A search info given back after a started backward scan with an end comes back as a new one: a
    // forward scan without end from it finds keys 5 to 10, 20 rows each.
    {
        auto used = index->CreateSearchInfo();
        TABSPageItemID at;
        ASSERT_TRUE(index->FindRecord(0, true, false, le8.get(), ge5.get(), nullptr, at, used.get()));
        ASSERT_TRUE(used->Started && used->EndPosition);
        index->FreeSearchInfo(used);
        EXPECT_EQ(used, nullptr);
        auto again = index->CreateSearchInfo();
        EXPECT_TRUE(!again->Started && !again->EndPosition && again->Forward);
        size_t found = 0;
        for (bool restart = true; index->FindRecord(0, restart, true, ge5.get(), nullptr, nullptr, at, again.get());
             restart = false)
            ++found;
        EXPECT_EQ(found, 120u);
        index->FreeSearchInfo(again);
    }

    auto info = index->CreateSearchInfo();
    TABSPageItemID id;
    ASSERT_TRUE(index->FindRecord(0, true, true, ge5.get(), le8.get(), nullptr, id, info.get()));
    EXPECT_EQ(CodeOf([&] { index->FindRecord(0, true, true, ge5.get(), le8.get(), nullptr, id, info.get()); }), 20078);
    EXPECT_EQ(CodeOf([&] { index->FindRecord(0, true, true, ge5.get(), le8.get(), nullptr, id, nullptr); }), 20077);

    for (const auto& [c1, c2] : {std::pair{ge5.get(), le8.get()}, {le8.get(), ge5.get()}, {eq7.get(), nullptr},
                                 {gt10.get(), nullptr}, {ge5.get(), nullptr}}) {
        const int64_t n = index->GetApproxRangeRecordCount(0, 160, *c1, c2);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 160);
    }
    EXPECT_EQ(index->GetApproxRangeRecordCount(0, 160, *gt10, nullptr), 0);
    EXPECT_NEAR(index->GetApproxRangeRecordCount(0, 160, *ge5, le8.get()), 80, 20);
    EXPECT_EQ(index->CompareConditions(*ge5, *le8), -1);
    EXPECT_EQ(index->CompareConditions(*lt8, *ge5), 1);
    EXPECT_EQ(index->CompareConditions(*eq7, *ge5), 0);
}

// Uniqueness on a unique index: an equal key (also all-null keys, also keys equal only through full
// keys) cannot be inserted; an update that keeps the key can, even beside a duplicate.
// Visiting the rest of a range in blocks gives the entries, positions and record IDs that stepping
// FindRecord gives, both ways, across leaves and block boundaries; without IDs only positions.
TEST_P(RecordIndexTest, VisitRangeMatchesSteppedScan) {
    for (int32_t k = 3; k <= 10; ++k)
        for (int32_t copy = 0; copy < 20; ++copy) AddRow({k, "n" + std::to_string(copy), copy});
    auto index = Build(MakeIndexDef(u"i", {{u"ID"}}));
    auto condition = [&](SC op, int32_t key) { return KeyCondition(op, key); };
    auto ge4 = condition(SC::scGreaterEqual, 4), le9 = condition(SC::scLowerEqual, 9), eq7 = condition(SC::scEqual, 7);
    struct Entry {
        int64_t bitNo;
        TABSPageItemID id;
        bool operator==(const Entry&) const = default;
    };
    const int32_t perPage = index->GetMaxEntriesPerPage();
    auto bitOf = [&](const TABSKeyPath& p) { return p.GetBitmapRecNoByIndexPosition(perPage); };
    struct Range {
        const TABSScanSearchCondition* start;
        const TABSScanSearchCondition* end;
        bool forward;
        size_t count;
    };
    for (const Range& r : {Range{ge4.get(), le9.get(), true, 120}, Range{le9.get(), ge4.get(), false, 120},
                           Range{eq7.get(), nullptr, true, 20}, Range{ge4.get(), nullptr, true, 140}}) {
        std::vector<Entry> stepped;
        {
            auto info = index->CreateSearchInfo();
            TABSPageItemID id;
            for (bool restart = true; index->FindRecord(0, restart, r.forward, r.start, r.end, nullptr, id, info.get());
                 restart = false)
                stepped.push_back({bitOf(info->CurrentPosition), id});
        }
        ASSERT_EQ(stepped.size(), r.count);
        for (const bool withIDs : {true, false}) {
            auto info = index->CreateSearchInfo();
            TABSPageItemID id;
            ASSERT_TRUE(index->FindRecord(0, true, r.forward, r.start, r.end, nullptr, id, info.get()));
            std::vector<Entry> visited{{bitOf(info->CurrentPosition), id}};
            for (int32_t n = 3; n == 3;)
                n = index->VisitRange(0, *info, 3, withIDs, [&](const TABSKeyPath& at, TABSPageItemID entry) {
                    visited.push_back({bitOf(at), entry});
                });
            EXPECT_EQ(index->VisitRange(0, *info, 3, withIDs, [](const TABSKeyPath&, TABSPageItemID) {}), 0);
            ASSERT_EQ(visited.size(), stepped.size()) << withIDs;
            for (size_t i = 0; i < stepped.size(); ++i) {
                EXPECT_EQ(visited[i].bitNo, stepped[i].bitNo) << i;
                if (withIDs) {
                    EXPECT_EQ(visited[i].id, stepped[i].id) << i;
                }
            }
        }
    }
    auto unstarted = index->CreateSearchInfo();
    EXPECT_EQ(CodeOf([&] { index->VisitRange(0, *unstarted, 3, true, [](const TABSKeyPath&, TABSPageItemID) {}); }), 20078);
}

TEST_P(RecordIndexTest, UniquenessAnswers) {
    AddRow({1, "LongCommonPrefixLongCoX", 1});
    AddRow({2, "b", std::nullopt});
    auto index = Build(MakeIndexDef(u"u", {{u"Name", false, true}, {u"Grp"}}, true));
    struct Case {
        const char* Rule;
        Row Candidate;
        bool Insertable;
    } cases[] = {
        {"equal key", {9, "b", std::nullopt}, false},
        {"equal ignoring case", {9, "B", std::nullopt}, false},
        {"equal beyond the kept prefix", {9, "LongCommonPrefixLongCox", 1}, false},
        {"differs beyond the kept prefix", {9, "LongCommonPrefixLongCoY", 1}, true},
        {"null against a value", {9, "b", 0}, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = Table.Buffer(c.Candidate);
        EXPECT_EQ(index->CanInsertRecord(0, b.data()), c.Insertable) << c.Rule;
    }
    // All-null keys are equal too.
    std::vector<uint8_t> nulls = Table.Buffer({3, "", std::nullopt});
    ABSSetBit(true, 1, nulls.data());
    Table.Put(Id(900), {3, "", std::nullopt});
    Table.Records[Id(900)] = nulls;
    index->InsertRecord(0, nulls.data(), Id(900));
    EXPECT_FALSE(index->CanInsertRecord(0, nulls.data()));
    // Only a non-key field changes: allowed even beside another record with the same key.
    index->InsertRecord(0, BufferOf(1).data(), Id(901));
    std::vector<uint8_t> changed = Table.Buffer({77, "b", std::nullopt});
    EXPECT_TRUE(index->CanUpdateRecord(0, BufferOf(1).data(), changed.data()));
    EXPECT_FALSE(index->CanUpdateRecord(0, BufferOf(0).data(), BufferOf(1).data()));

    auto plain = Build(MakeIndexDef(u"p", {{u"Name"}}));
    EXPECT_TRUE(plain->CanInsertRecord(0, BufferOf(1).data()));
}

// Keys whose short form is the whole key: a key above the last entry is told apart by that entry
// alone; the last key itself and keys below it are still found, over several leaves and levels.
TEST_P(RecordIndexTest, UniquenessOfAscendingKeys) {
    for (int32_t id = 0; id < 600; id += 2) AddRow({id, "n", 1});
    auto index = Build(MakeIndexDef(u"id", {{u"ID"}}, true));
    struct Case {
        int32_t ID;
        bool Insertable;
    } cases[] = {{598, false}, {599, true}, {600, true}, {0, false}, {-5, true}, {300, false}, {301, true}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = Table.Buffer({c.ID, "x", 2});
        EXPECT_EQ(index->CanInsertRecord(0, b.data()), c.Insertable) << c.ID;
    }
    const Row next{600, "n", 1};
    Table.Put(Id(2000), next);
    index->InsertRecord(0, Table.Buffer(next).data(), Id(2000));
    EXPECT_FALSE(index->CanInsertRecord(0, Table.Buffer(next).data())) << "the new last entry";
}

// Entries follow inserts, updates (announced before and after storing) and deletes; missing entries
// raise the Part's codes; a build that fails gives its pages back.
TEST_P(RecordIndexTest, EntryMaintenanceAndFailedBuild) {
    for (int32_t i = 0; i < 60; ++i) AddRow({i, "n", i});
    auto index = Build(MakeIndexDef(u"i", {{u"ID", true}}));
    // Update row 5 to ID 1000: its entry moves to the front of the descending order.
    const std::vector<uint8_t> stored = BufferOf(5);
    const std::vector<uint8_t> updated = Table.Buffer({1000, "n", 5});
    index->UpdateRecord(0, stored.data(), updated.data(), IdOf(5), true);
    Table.Records[IdOf(5)] = updated;
    index->UpdateRecord(0, stored.data(), updated.data(), IdOf(5), false);
    EXPECT_EQ(RowOfId(index->GetRecordIDByRecNo(0, 1)), 5);
    EXPECT_EQ(CodeOf([&] { index->UpdateRecord(0, stored.data(), updated.data(), IdOf(5), true); }), 20250);
    index->UpdateRecord(0, updated.data(), updated.data(), IdOf(5), true); // same keys: nothing
    index->DeleteRecord(0, updated.data(), IdOf(5));
    EXPECT_EQ(CodeOf([&] { index->DeleteRecord(0, updated.data(), IdOf(5)); }), 20027);
    EXPECT_EQ(Walk(*index, true).size(), 59u);
    TABSKeyPath path;
    EXPECT_FALSE(index->GetIndexPosition(0, IdOf(5), updated.data(), path));
    EXPECT_TRUE(index->GetIndexPosition(0, IdOf(6), BufferOf(6).data(), path));

    index->EmptyIndex(0);
    EXPECT_TRUE(Walk(*index, true).empty());
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.Allocated, 1);
    index->DropIndex(0);
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.Allocated, 0);
    EXPECT_EQ(index->IndexDef()->RootPageNo, -1);

    Table.FailWalkAfter = 45;
    auto def = MakeIndexDef(u"f", {{u"Name"}});
    TABSBTreeRecordIndex failing(Manager);
    EXPECT_THROW(failing.CreateIndex(0, WalkCursor(), *def), std::runtime_error);
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.Allocated, 0);
    EXPECT_EQ(def->RootPageNo, -1);
}

// Positions coded as bit numbers (entry numbers only) lead back to their records; a stale or damaged
// position leads nowhere.
TEST_P(RecordIndexTest, PositionsFromBitNumbers) {
    AddRandomRows(300, 5);
    auto index = Build(MakeIndexDef(u"i", {{u"Name", false, true}}));
    const int32_t base = index->GetMaxEntriesPerPage();
    EXPECT_EQ(base, Pages.PageDataSize() / (index->KeyRef()->ShortKeySize() + 4));
    for (int32_t rowNo = 0; rowNo < 300; rowNo += 13) {
        TABSKeyPath position, rebuilt;
        ASSERT_TRUE(index->GetIndexPosition(0, IdOf(rowNo), BufferOf(rowNo).data(), position));
        rebuilt.FillItemsByBitmapRecNo(position.GetBitmapRecNoByIndexPosition(base), base);
        TABSPageItemID id;
        ASSERT_TRUE(index->GetRecordIDByIndexPosition(0, rebuilt, id));
        EXPECT_EQ(id, IdOf(rowNo));
        TABSKeyPath stale;
        stale.Assign(rebuilt);
        stale.Item(stale.Count() - 1).EntryNo = base; // past any page's entries
        EXPECT_FALSE(index->GetRecordIDByIndexPosition(0, stale, id));
    }
    TABSKeyPath tooDeep;
    tooDeep.FillItemsByBitmapRecNo(int64_t(base + 1) * (base + 1) * (base + 1) * (base + 1) + 1, base);
    TABSPageItemID id;
    EXPECT_FALSE(index->GetRecordIDByIndexPosition(0, tooDeep, id));
}

// Distinct over the first column keeps, of every group of visible records with equal values (here
// without regard to case, also when they differ from the rest only beyond the bytes a key keeps), the
// first in index order.
TEST_P(RecordIndexTest, DistinctKeepsTheFirstVisibleRecordOfEachValue) {
    const char* names[] = {"a", "A", "b", "b", "B", "LongCommonPrefixLongCoX", "LongCommonPrefixLongCoY",
                           "LongCommonPrefixLongCox"};
    for (int32_t i = 0; i < 8; ++i) AddRow({i, names[i], 0});
    auto index = Build(MakeIndexDef(u"i", {{u"Name", false, true}, {u"ID"}}));
    struct BitmapTable : TABSRecordBitmapTable {
        TABSIndex* Index = nullptr;
        int64_t RecordIDToBitNo(const TABSPageItemID&) override { return 0; }
        TABSPageItemID BitNoToRecordID(int64_t) override { return {}; }
        int32_t GetRecordsTableState() override { return 0; }
        int32_t IndexMaxEntriesPerPage(int32_t) override { return Index->GetMaxEntriesPerPage(); }
    } table;
    table.Index = index.get();
    TABSRecordBitmap bitmap(&table);
    bitmap.InitRecordBitmap(true);
    auto positionOf = [&](int32_t rowNo) {
        TABSKeyPath position;
        EXPECT_TRUE(index->GetIndexPosition(0, IdOf(rowNo), BufferOf(rowNo).data(), position));
        return position;
    };
    for (int32_t rowNo = 1; rowNo < 8; ++rowNo) bitmap.ShowRecord(7, positionOf(rowNo)); // row 0 is filtered out
    index->ApplyDistinctToRecordBitmap(0, &bitmap, 1);
    std::vector<int32_t> visible;
    for (int32_t rowNo = 0; rowNo < 8; ++rowNo)
        if (bitmap.IsRecordVisible(7, positionOf(rowNo))) visible.push_back(rowNo);
    EXPECT_EQ(visible, (std::vector<int32_t>{1, 2, 5, 6}));
    EXPECT_EQ(CodeOf([&] { index->ApplyDistinctToRecordBitmap(0, nullptr, 1); }), 20076);
}

// Searches by condition against the rows sorted here: every operator both ways, on a unique integer
// key (every key, so every page edge, and the smallest and largest Int32 values), a descending one,
// the first column of two (runs of equal keys and nulls) and both columns, and a case-insensitive
// text with truncated keys; null keys too. The scan from the found entry steps on with Next / Prior
// to the run's end, so the key path must be the one the search ends on. Run on the session's pages
// and again after they were committed (pages read back from the store).
TEST_P(RecordIndexTest, ConditionSearchesMatchTheSortedRows) {
    constexpr int32_t kRows = 2000;
    const int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    std::set<int32_t> used;
    std::mt19937 rng(81);
    const std::vector<int32_t> edges{kMin, kMax, kMin + 1, kMax - 1, 0, -1, 1};
    for (int32_t i = 0; i < kRows; ++i) {
        int32_t v = i < int32_t(edges.size()) ? edges[size_t(i)] : static_cast<int32_t>(rng());
        while (!used.insert(v).second) v = static_cast<int32_t>(rng());
        std::string name;
        if (rng() % 3 == 0) name = "LongCommonPrefixLongCo";
        for (uint32_t k = 0, n = 1 + rng() % 3; k < n; ++k) name += "abcAB"[rng() % 5];
        std::optional<int32_t> grp;
        if (rng() % 6) grp = static_cast<int32_t>(rng() % 5) - 2;
        const TABSPageItemID id = Id(i * 7919 % 2003);
        Rows.emplace_back(id, Row{v, name, grp});
        Table.Put(id, Rows.back().second);
    }
    std::map<TABSPageItemID, Row, testing::RecordIDLess> rowOf(Rows.begin(), Rows.end());
    std::vector<int32_t> ids(used.begin(), used.end());

    struct Probe {
        Row Key;
        bool NullID = false; // the key's ID is null (the first field's null bit)
    };
    struct Case {
        const char* Name;
        std::vector<ColumnSpec> Columns;
        bool Unique;
        int32_t KeyFields;
        std::vector<Probe> EqualProbes, RangeProbes;
    };
    auto idProbes = [&](int32_t step) {
        std::vector<Probe> probes;
        for (size_t i = 0; i < ids.size(); i += size_t(step)) probes.push_back({{ids[i], "", 0}});
        for (int32_t v : {kMin, kMax, ids[ids.size() / 2] + 1, ids[ids.size() / 2] - 1}) probes.push_back({{v, "", 0}});
        probes.push_back({{0, "", 0}, true});
        return probes;
    };
    std::vector<Probe> grpProbes{{{0, "", std::nullopt}}, {{0, "", -2}}, {{0, "", 0}}, {{0, "", 2}}, {{0, "", 3}},
                                 {{0, "", -3}}};
    std::vector<Probe> pairProbes;
    for (size_t i = 0; i < Rows.size(); i += 97) pairProbes.push_back({Rows[i].second});
    pairProbes.push_back({{ids[5], "", std::nullopt}});
    std::vector<Probe> nameProbes{{{0, "ab", 0}}, {{0, "AB", 0}}, {{0, "LongCommonPrefixLongCoA", 0}},
                                  {{0, "longcommonprefixlongcob", 0}}, {{0, "LongCommonPrefixLongCo", 0}},
                                  {{0, "c", 0}}, {{0, "", 0}}, {{0, "zz", 0}}};
    const Case cases[] = {
        {"unique ID", {{u"ID"}}, true, 1, idProbes(1), idProbes(157)},
        {"descending ID", {{u"ID", true}}, false, 1, idProbes(13), idProbes(157)},
        {"Grp of (Grp, ID)", {{u"Grp"}, {u"ID"}}, false, 1, grpProbes, grpProbes},
        {"(Grp, ID)", {{u"Grp"}, {u"ID"}}, false, 2, pairProbes, pairProbes},
        {"case-insensitive Name", {{u"Name", false, true}}, false, 1, nameProbes, nameProbes},
    };
    for (bool committed : {false, true}) {
        for (const Case& k : cases) {
            auto index = Build(MakeIndexDef(u"i", k.Columns, k.Unique));
            if (committed) Pages.ApplyChanges(0);
            const std::vector<ColumnSpec> keyColumns(k.Columns.begin(), k.Columns.begin() + k.KeyFields);
            const std::vector<TABSPageItemID> order = testing::ModelOrder(Rows, k.Columns);
            auto check = [&](const Probe& probe, SC op) {
                TABSScanSearchCondition condition;
                std::vector<uint8_t> b = Table.Buffer(probe.Key);
                if (probe.NullID) ABSSetBit(true, 0, b.data());
                std::copy(b.begin(), b.end(), condition.AllocKeyRecordBuffer(Table.RecordSize()));
                condition.Condition = op;
                condition.KeyFieldCount = k.KeyFields;
                condition.IndexID = 7;
                // The rows in index order sort by the key columns: those below the key, equal to it,
                // above it.
                auto below = [&](const TABSPageItemID& id, int32_t sign) {
                    // A null key sorts before every value (after them on a descending column).
                    const int32_t c = probe.NullID ? (keyColumns[0].Descending ? -1 : 1)
                                                   : CompareRows(rowOf.at(id), probe.Key, keyColumns);
                    return c < sign;
                };
                const auto lo = std::partition_point(order.begin(), order.end(), [&](auto& id) { return below(id, 0); });
                const auto hi = std::partition_point(lo, order.end(), [&](auto& id) { return below(id, 1); });
                const std::pair<std::vector<TABSPageItemID>::const_iterator, std::vector<TABSPageItemID>::const_iterator>
                    ranges[] = {{lo, hi}, {order.begin(), lo}, {hi, order.end()}, {order.begin(), hi}, {lo, order.end()}};
                const size_t which = op == SC::scEqual       ? 0
                                     : op == SC::scLower      ? 1
                                     : op == SC::scGreater    ? 2
                                     : op == SC::scLowerEqual ? 3
                                                              : 4;
                const std::vector<TABSPageItemID> expected(ranges[which].first, ranges[which].second);
                for (bool forward : {true, false}) {
                    auto info = index->CreateSearchInfo();
                    std::vector<TABSPageItemID> found;
                    TABSPageItemID id;
                    for (bool restart = true; index->FindRecord(0, restart, forward, &condition, nullptr, nullptr, id,
                                                                info.get());
                         restart = false)
                        found.push_back(id);
                    if (!forward) std::reverse(found.begin(), found.end());
                    EXPECT_EQ(found, expected) << k.Name << (committed ? " committed" : "") << " op "
                                               << int(op) << (forward ? " forward" : " backward") << " key "
                                               << probe.Key.ID << "/" << probe.Key.Name << "/"
                                               << (probe.Key.Grp ? *probe.Key.Grp : -99)
                                               << (probe.NullID ? " null" : "");
                    index->FreeSearchInfo(info);
                }
            };
            for (const Probe& probe : k.EqualProbes) check(probe, SC::scEqual);
            for (const Probe& probe : k.RangeProbes)
                for (SC op : {SC::scLower, SC::scGreater, SC::scLowerEqual, SC::scGreaterEqual}) check(probe, op);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

} // namespace
} // namespace brimlow
