// Building an index over a table that already holds records: the tree is written from the sorted
// entries in one pass. Each case builds one index over rows made here and checks the walk both ways
// against an ordering computed here (by the columns, then by record id), the tree's integrity, and
// that inserts and deletes on the built tree keep it equal to the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/ABSBTree.h"
#include "dbengine/storage/ABSBTreeRecordIndex.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "platform/core/Collation.h"
#include "testing/MemoryPageStore.h"
#include "IndexTestSupport.h"

namespace brimlow {
namespace index_build_test {

using testing::ColumnSpec;
using testing::Row;
using testing::WalkCursor;
using GRM = TABSGetRecordMode;
using GRR = TABSGetRecordResult;

struct BuildCase {
    const char* Name;
    std::vector<ColumnSpec> Columns;
    int32_t Rows;
    // Row i of the case (rng for the random parts).
    Row (*Make)(int32_t i, std::mt19937& rng);
};

Row RandomName(int32_t i, std::mt19937& rng) {
    Row r;
    r.ID = i;
    // A shared prefix longer than the 20 bytes kept in the tree makes the build compare whole records.
    if (rng() % 3 == 0) r.Name = "LongCommonPrefixLongCo";
    for (uint32_t k = 0, n = 1 + rng() % 4; k < n; ++k) r.Name += "abcAB"[rng() % 5];
    if (rng() % 4) r.Grp = static_cast<int32_t>(rng() % 7);
    return r;
}

const std::vector<BuildCase> kCases = {
    {"Empty", {{u"ID"}}, 0, [](int32_t i, std::mt19937&) { return Row{i, "x", 1}; }},
    {"OneRow", {{u"Name", false, true}}, 1, [](int32_t i, std::mt19937&) { return Row{i, "only", 1}; }},
    {"AllKeysEqual", {{u"Name", false, true}}, 1500, [](int32_t i, std::mt19937&) { return Row{i, "same", 3}; }},
    {"IntegersDescending", {{u"ID", true}}, 2500,
     [](int32_t i, std::mt19937& rng) { return Row{static_cast<int32_t>(rng() % 900) - 450, "n", i % 3}; }},
    {"IntegersWithNulls", {{u"Grp"}}, 2500, RandomName},
    {"NullableDescendingThenInteger", {{u"Grp", true}, {u"ID"}}, 2500,
     [](int32_t i, std::mt19937& rng) {
         Row r = RandomName(i, rng);
         r.ID = static_cast<int32_t>(rng() % 40) - 20;
         return r;
     }},
    // Three integer parts: longer than the keys the build sorts as 16-byte strings.
    {"ThreeIntegerParts", {{u"Grp", true}, {u"ID"}, {u"Grp"}}, 2500,
     [](int32_t i, std::mt19937& rng) {
         Row r = RandomName(i, rng);
         r.ID = static_cast<int32_t>(rng() % 40) - 20;
         return r;
     }},
    {"CaseInsensitiveTruncatedStrings", {{u"Name", false, true}}, 2500, RandomName},
    {"CaseInsensitiveDescending", {{u"Name", true, true}}, 2500, RandomName},
    {"NullableThenStringThenInteger", {{u"Grp"}, {u"Name", true, true}, {u"ID"}}, 2500, RandomName},
};

class IndexBuildTest : public ::testing::TestWithParam<uint16_t> {
protected:
    testing::MemoryPageStore Pages{GetParam()};
    testing::MemoryPageStore TempPages{GetParam()};
    testing::IndexTestTable Table;
    TABSBaseIndexManager Manager{Table, Pages, TempPages};

    std::vector<TABSPageItemID> Walk(int32_t indexID, bool forward) {
        return testing::WalkIndex(Manager, Table.RecordSize(), Table.TableState, indexID, forward);
    }

    void CheckAgainstModel(int32_t indexID, const std::vector<ColumnSpec>& columns) {
        std::vector<std::pair<TABSPageItemID, Row>> rows;
        for (const auto& [id, record] : Table.Records) rows.emplace_back(id, RowOf(id));
        const std::vector<TABSPageItemID> order = testing::ModelOrder(rows, columns);
        ASSERT_EQ(Walk(indexID, true), order);
        ASSERT_EQ(Walk(indexID, false), std::vector<TABSPageItemID>(order.rbegin(), order.rend()));
        auto& index = static_cast<TABSBTreeRecordIndex&>(Manager.OpenIndex(indexID));
        TABSBTreePage factory(Pages, *index.KeyRef());
        TABSBTreePageRef root = factory.GetIndexPage(0, index.IndexDef()->RootPageNo);
        TABSKeyPath path;
        root->CheckIntegrity(0, path);
    }

    Row RowOf(TABSPageItemID id) { return Stored.at(id); }
    std::map<TABSPageItemID, Row, testing::RecordIDLess> Stored;

    void Put(TABSPageItemID id, const Row& r) {
        Table.Put(id, r);
        Stored[id] = r;
    }
};

TEST_P(IndexBuildTest, BuiltTreesWalkInModelOrderAndTakeLaterChanges) {
    for (const BuildCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        Table.Records.clear();
        Stored.clear();
        std::mt19937 rng(static_cast<uint32_t>(c.Rows) + GetParam());
        // Record ids out of key order and spread over pages, as a table's are.
        for (int32_t i = 0; i < c.Rows; ++i)
            Put({(i * 7919) % 4001, static_cast<uint16_t>(i % 3)}, c.Make(i, rng));
        auto def = testing::MakeIndexDef(u"idxBuilt", c.Columns);
        def->SetName(def->Name + Utf8ToUtf16(c.Name));
        const int32_t id = Manager.CreateIndex(0, WalkCursor(), *def);
        CheckAgainstModel(id, c.Columns);
        if (HasFailure()) return;
        // The built tree takes inserts and deletes as one built entry by entry does.
        for (int32_t k = 0; k < 300; ++k) {
            if (k % 3 == 2 && !Stored.empty()) {
                auto it = Stored.begin();
                std::advance(it, static_cast<long>(rng() % Stored.size()));
                const TABSPageItemID gone = it->first;
                std::vector<uint8_t> buffer(static_cast<size_t>(Table.RecordSize()));
                Manager.DeleteRecord(0, buffer.data(), gone);
                Table.Erase(gone);
                Stored.erase(gone);
            } else {
                const TABSPageItemID added{5000 + k, 0};
                const Row r = c.Make(c.Rows + k, rng);
                Put(added, r);
                Manager.InsertRecord(0, Table.Buffer(r).data(), added);
            }
        }
        CheckAgainstModel(id, c.Columns);
        Manager.DropIndex(0, id);
    }
    // Every page of every built tree went back.
    Pages.ApplyChanges(0);
    EXPECT_EQ(Pages.Allocated, 0);
}

// A build whose entries outgrow its sort memory sorts what it has gathered, writes that tree and
// enters the remaining records one by one.
TEST_P(IndexBuildTest, ABuildPastItsSortMemoryEntersTheRestOneByOne) {
    const size_t limit = TABSBTreeRecordIndex::BuildMemoryLimit();
    TABSBTreeRecordIndex::SetBuildMemoryLimit(300 * 64); // a few hundred entries
    std::mt19937 rng(GetParam());
    for (int32_t i = 0; i < 2000; ++i) Put({(i * 7919) % 4001, 0}, RandomName(i, rng));
    for (const std::vector<ColumnSpec>& columns :
         {std::vector<ColumnSpec>{{u"ID", true}}, std::vector<ColumnSpec>{{u"Name", false, true}, {u"ID"}}}) {
        auto def = testing::MakeIndexDef(u"idxLimited", columns);
        def->SetName(def->Name + String(1, static_cast<char16_t>(u'0' + columns.size())));
        const int32_t id = Manager.CreateIndex(0, WalkCursor(), *def);
        CheckAgainstModel(id, columns);
    }
    TABSBTreeRecordIndex::SetBuildMemoryLimit(limit);
}

// Names whose collation order is not their byte order, in the ANSI code page 1251: Cyrillic (ё is
// coded apart from е, capitals before small letters), case pairs (small letters first), accents, a
// control character the collation ignores, an empty name; often behind a shared prefix longer than
// the 20 bytes a truncated key keeps.
const std::vector<std::string> kTrickyWords = {
    "",           "\xE5\xE6" /* еж */, "\xB8\xE6" /* ёж */, "\xA8\xE6" /* Ёж */, "\xC5\xC6" /* ЕЖ */,
    "\xE6\xF3\xEA" /* жук */, "\xC6\xF3\xEA" /* Жук */, "\xE5\xEB\xFC" /* ель */,
    "\xB8\xEB\xEA\xE0" /* ёлка */, "\xC5\xEB\xE5\xED\xE0" /* Елена */, "\xE0\xF0\xE1\xF3\xE7" /* арбуз */,
    "\xC0\xF0\xE1\xF3\xE7" /* Арбуз */, "ab", "Ab", "AB", "a\x01" "b", "e", "\xE9" /* é */, "\xC9" /* É */,
    "z", "Z", "a-b", "a b", "10", "9"};

Row TrickyName(int32_t i, std::mt19937& rng) {
    Row r;
    r.ID = static_cast<int32_t>(rng() % 50) - 25;
    if (rng() % 3 == 0) r.Name = "Common prefix, 22 byte";
    for (uint32_t k = 0, n = rng() % 3; k < n; ++k) r.Name += kTrickyWords[rng() % kTrickyWords.size()];
    r.Name.resize(std::min<size_t>(r.Name.size(), 40));
    if (rng() % 4) r.Grp = static_cast<int32_t>(rng() % 5);
    (void)i;
    return r;
}

// The order of rows by the columns as the collator orders names (whole names only), then record id.
std::vector<TABSPageItemID> CollatedOrder(std::vector<std::pair<TABSPageItemID, Row>> rows,
                                          const std::vector<ColumnSpec>& columns) {
    auto compare = [&](const Row& a, const Row& b) {
        for (const ColumnSpec& c : columns) {
            int32_t r;
            if (std::u16string(c.Field) == u"Name")
                r = CollateCompare(std::string_view(a.Name), std::string_view(b.Name), c.CaseInsensitive);
            else
                r = testing::CompareRows(a, b, {ColumnSpec{c.Field}});
            if (c.Descending) r = -r;
            if (r != 0) return r;
        }
        return 0;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const int32_t r = compare(a.second, b.second);
        return r != 0 ? r < 0 : testing::RecordIDLess()(a.first, b.first);
    });
    std::vector<TABSPageItemID> ids;
    for (const auto& r : rows) ids.push_back(r.first);
    return ids;
}

// Builds over text keys sort on collation keys made once per entry; the trees must come out as the
// builds comparing keys pair by pair make them, and for whole names as the collator orders them.
TEST_P(IndexBuildTest, TextKeysSortAsPairwiseComparisonsAndTheCollatorDo) {
    std::mt19937 rng(GetParam());
    for (int32_t i = 0; i < 3000; ++i) Put({(i * 7919) % 4001, static_cast<uint16_t>(i % 3)}, TrickyName(i, rng));
    std::vector<std::pair<TABSPageItemID, Row>> rows(Stored.begin(), Stored.end());
    struct TextCase {
        const char* Name;
        std::vector<ColumnSpec> Columns;
        bool WholeNames;
    };
    const TextCase cases[] = {
        {"TruncatedName", {{u"Name"}}, false},
        {"TruncatedNameNoCaseDescending", {{u"Name", true, true}}, false},
        {"TruncatedNameThenNullableDescending", {{u"Name"}, {u"Grp", true}}, false},
        {"WholeName", {{u"Name", false, false, 255}}, true},
        {"WholeNameNoCaseDescendingThenID", {{u"Name", true, true, 255}, {u"ID"}}, true},
        {"NullableDescendingWholeNameID", {{u"Grp", true}, {u"Name", false, false, 255}, {u"ID", true}}, true},
        {"IntegerThenWholeName", {{u"ID"}, {u"Name", false, true, 255}}, true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto def = testing::MakeIndexDef(u"idxText", c.Columns);
        def->SetName(def->Name + Utf8ToUtf16(c.Name));
        std::vector<TABSPageItemID> walks[2];
        for (bool byteKeys : {false, true}) {
            TABSBTreeRecordIndex::SetBuildOnByteKeys(byteKeys);
            const int32_t id = Manager.CreateIndex(0, WalkCursor(), *def);
            walks[byteKeys] = Walk(id, true);
            auto& index = static_cast<TABSBTreeRecordIndex&>(Manager.OpenIndex(id));
            TABSBTreePage factory(Pages, *index.KeyRef());
            TABSKeyPath path;
            factory.GetIndexPage(0, index.IndexDef()->RootPageNo)->CheckIntegrity(0, path);
            Manager.DropIndex(0, id);
        }
        TABSBTreeRecordIndex::SetBuildOnByteKeys(true);
        ASSERT_EQ(walks[1].size(), rows.size());
        EXPECT_EQ(walks[1], walks[0]);
        if (c.WholeNames) {
            EXPECT_EQ(walks[1], CollatedOrder(rows, c.Columns));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, IndexBuildTest, ::testing::Values(uint16_t{512}, uint16_t{4096}));

} // namespace
} // namespace brimlow
