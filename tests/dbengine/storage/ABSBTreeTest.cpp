// B-tree structure, search, insert and delete: the worked cases, a long seeded random sequence checked
// against a std::multiset model, and damaged pages.
#include <gtest/gtest.h>

#include <set>
#include <variant>

#include "testing/BTreeFixtures.h"
#include "testing/MemoryPageStore.h"
#include "StorageTestSupport.h"
#include "platform/core/Random.h"

namespace brimlow {
namespace {

using namespace brimlow::testing;
using SC = TABSSearchCondition;

std::vector<int32_t> LeafKeys(TestTree& t, int32_t pageNo) {
    TABSBTreePageRef p = t.Page(pageNo);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < p->EntryCount(); ++i) keys.push_back(IntKeyRef::Value(p->GetPKey(i)));
    return keys;
}

// 128-byte pages hold 7 leaf entries of int keys (underflow at 3 or fewer).
struct SmallTree {
    MemoryPageStore Store{128};
    IntKeyRef Keys;
    TestTree Tree{Store, Keys};
    void Insert(int32_t k, uint16_t item = 0) { Tree.Insert(IntKeyRef::Key(k), RecordRef(k, item)); }
    bool Delete(int32_t k, uint16_t item = 0) { return Tree.Delete(IntKeyRef::Key(k), RecordRef(k, item)); }
};

TEST(ABSBTree, RootSplitKeepsRootPageNumber) {
    SmallTree t;
    const int32_t root = t.Tree.RootPageNo;
    for (int32_t k = 1; k <= 8; ++k) t.Insert(k);
    TABSBTreePageRef r = t.Tree.Root();
    EXPECT_EQ(r->PageNo(), root);
    EXPECT_TRUE(r->IsRoot());
    EXPECT_FALSE(r->IsLeaf());
    ASSERT_EQ(r->EntryCount(), 2);
    EXPECT_EQ(std::vector<uint8_t>(r->GetPKey(0), r->GetPKey(0) + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(IntKeyRef::Value(r->GetPKey(1)), 5);
    const int32_t left = r->ChildPageNo(0), right = r->ChildPageNo(1);
    EXPECT_EQ(LeafKeys(t.Tree, left), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(LeafKeys(t.Tree, right), (std::vector<int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(t.Tree.Page(left)->RightPageNo(), right);
    EXPECT_EQ(t.Tree.Page(right)->LeftPageNo(), left);
    EXPECT_EQ(t.Tree.Page(left)->LeftPageNo(), -1);
    EXPECT_EQ(t.Tree.Page(right)->RightPageNo(), -1);
    t.Tree.Check();
}

TEST(ABSBTree, PageSplitPutsSeparatorBehindOldChild) {
    MemoryPageStore store(120); // 6 leaf entries per page
    IntKeyRef keys;
    TestTree tree(store, keys);
    for (int32_t k = 1; k <= 7; ++k) tree.Insert(IntKeyRef::Key(k), RecordRef(k, 0)); // root split 3 / 4
    for (int32_t k = 8; k <= 10; ++k) tree.Insert(IntKeyRef::Key(k), RecordRef(k, 0)); // right child reaches 7
    TABSBTreePageRef r = tree.Root();
    ASSERT_EQ(r->EntryCount(), 3);
    EXPECT_EQ(IntKeyRef::Value(r->GetPKey(1)), 4);
    EXPECT_EQ(IntKeyRef::Value(r->GetPKey(2)), 7);
    EXPECT_EQ(LeafKeys(tree, r->ChildPageNo(1)), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(LeafKeys(tree, r->ChildPageNo(2)), (std::vector<int32_t>{7, 8, 9, 10}));
    EXPECT_EQ(tree.Page(r->ChildPageNo(1))->RightPageNo(), r->ChildPageNo(2));
    EXPECT_EQ(tree.Page(r->ChildPageNo(2))->LeftPageNo(), r->ChildPageNo(1));
    tree.Check();
}

TEST(ABSBTree, MergesIntoLeftThenRightOrNotAtAll) {
    SmallTree t;
    for (int32_t k = 1; k <= 12; ++k) t.Insert(k); // leaves 1-4, 5-8, 9-12
    ASSERT_EQ(t.Tree.Root()->EntryCount(), 3);
    const int32_t middle = t.Tree.Root()->ChildPageNo(1);

    EXPECT_TRUE(t.Delete(12)); // 9-11 under half, but 3 + 4 entries would fill the left page exactly
    EXPECT_EQ(t.Tree.Root()->EntryCount(), 3);
    EXPECT_TRUE(t.Delete(11)); // 9-10 go into the left neighbour
    ASSERT_EQ(t.Tree.Root()->EntryCount(), 2);
    EXPECT_EQ(LeafKeys(t.Tree, middle), (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(t.Tree.Page(middle)->RightPageNo(), -1);
    t.Tree.Check();

    EXPECT_TRUE(t.Delete(1));
    EXPECT_TRUE(t.Delete(2)); // 3-4 have no left neighbour and cannot go right (2 + 6 entries)
    EXPECT_EQ(t.Tree.Root()->EntryCount(), 2);
    EXPECT_TRUE(t.Delete(10));
    EXPECT_TRUE(t.Delete(3)); // 4 goes into the right neighbour: the root collapses into a leaf
    TABSBTreePageRef r = t.Tree.Root();
    EXPECT_TRUE(r->IsLeaf());
    EXPECT_TRUE(r->IsRoot());
    EXPECT_EQ(LeafKeys(t.Tree, t.Tree.RootPageNo), (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
    r.Reset();
    t.Store.ApplyChanges(0);
    EXPECT_EQ(t.Store.Allocated, 1);
}

// With 138-byte pages eight entries fill a page exactly, so a page between two full neighbours can
// merge with neither; once it has lost its last entry it goes all the same (an empty page in a level
// chain would stop every walk over it).
TEST(ABSBTree, AnEmptiedPageMergesEvenBetweenFullNeighbours) {
    MemoryPageStore store(138);
    IntKeyRef keys;
    TestTree tree(store, keys);
    auto insert = [&](int32_t k) { tree.Insert(IntKeyRef::Key(k), RecordRef(k, 0)); };
    for (int32_t k = 10; k <= 130; k += 10) insert(k); // leaves 10-40, 50-80, 90-130
    for (int32_t k : {11, 12, 13, 14, 140, 150, 160}) insert(k);
    TABSBTreePageRef root = tree.Root();
    ASSERT_EQ(root->EntryCount(), 3);
    const int32_t middle = root->ChildPageNo(1);
    ASSERT_EQ(LeafKeys(tree, root->ChildPageNo(0)).size(), 8u);
    ASSERT_EQ(LeafKeys(tree, root->ChildPageNo(2)).size(), 8u);
    root.Reset();
    for (int32_t k : {80, 70, 60}) ASSERT_TRUE(tree.Delete(IntKeyRef::Key(k), RecordRef(k, 0)));
    EXPECT_EQ(LeafKeys(tree, middle), (std::vector<int32_t>{50})); // nothing fits anywhere
    ASSERT_TRUE(tree.Delete(IntKeyRef::Key(50), RecordRef(50, 0)));
    EXPECT_EQ(tree.Root()->EntryCount(), 2);
    EXPECT_EQ(tree.AllRefs().size(), 16u);
    tree.Check();
}

TEST(ABSBTree, DeletingAMissingEntryChangesNothing) {
    SmallTree t;
    for (int32_t k = 1; k <= 20; ++k) t.Insert(k);
    t.Store.ApplyChanges(0);
    EXPECT_FALSE(t.Delete(21));
    EXPECT_FALSE(t.Delete(5, 1)); // the key exists with another record id
    EXPECT_FALSE(t.Store.HasChanges(0));
    EXPECT_EQ(t.Tree.AllRefs().size(), 20u);
}

TEST(ABSBTree, EqualKeysOverSeveralLeaves) {
    SmallTree t;
    for (uint16_t i = 1; i <= 30; ++i) t.Tree.Insert(IntKeyRef::Key(7), RecordRef(100, i));
    for (int32_t k : {1, 3, 9, 12}) t.Insert(k);
    ASSERT_GE(t.Tree.Height(), 2);
    t.Tree.Check();

    auto key = IntKeyRef::Key(7);
    TABSKeyPath path;
    ASSERT_TRUE(t.Tree.Root()->FindEntry(0, key.data(), RecordRef(100, 17).data(), path));
    EXPECT_EQ(RefId(t.Tree.EntryAt(path).second.data()), RefId(RecordRef(100, 17).data()));
    path.Clear();
    EXPECT_FALSE(t.Tree.Root()->FindEntry(0, key.data(), RecordRef(100, 31).data(), path));

    for (const auto& [first, item] : {std::pair{true, 1}, std::pair{false, 30}}) {
        path.Clear();
        ASSERT_TRUE(t.Tree.Root()->FindByCondition(0, first, key.data(), SC::scEqual, path));
        EXPECT_EQ(RefId(t.Tree.EntryAt(path).second.data()), RefId(RecordRef(100, uint16_t(item)).data()));
    }
    auto above = IntKeyRef::Key(50), below = IntKeyRef::Key(-5);
    path.Clear();
    EXPECT_FALSE(t.Tree.Root()->FindByCondition(0, true, above.data(), SC::scGreater, path));
    path.Clear();
    EXPECT_FALSE(t.Tree.Root()->FindByCondition(0, false, below.data(), SC::scLower, path));
    path.Clear();
    ASSERT_TRUE(t.Tree.Root()->GetFirstPosition(0, path));
    EXPECT_EQ(path.GetApproxRecNoInPercents(), 0.0);
}

TEST(ABSBTree, StepNextCrossesLeavesAndUpdatesEveryLevel) {
    SmallTree t;
    for (int32_t k = 1; k <= 60; ++k) t.Insert(k);
    ASSERT_GE(t.Tree.Height(), 3);
    // The last entry under the root's first child.
    TABSKeyPath path;
    TABSBTreePageRef root = t.Tree.Root();
    path.AddItem(root->PageNo(), 0, root->EntryCount());
    TABSBTreePageRef child = t.Tree.Page(root->ChildPageNo(0));
    child->GetLastPosition(0, path);
    const int32_t lastKey = IntKeyRef::Value(t.Tree.EntryAt(path).first.data());
    ASSERT_TRUE(root->StepNext(0, path, 20099, 20100));
    TABSKeyPath expected;
    auto next = IntKeyRef::Key(lastKey + 1);
    ASSERT_TRUE(root->FindByCondition(0, true, next.data(), SC::scEqual, expected));
    EXPECT_EQ(path.Compare(expected), 0);
    EXPECT_EQ(path.Item(0).EntryNo, 1);
    EXPECT_EQ(path.Last().EntryNo, 0);
    ASSERT_TRUE(root->StepPrior(0, path, 20099, 20100));
    EXPECT_EQ(IntKeyRef::Value(t.Tree.EntryAt(path).first.data()), lastKey);
    TABSKeyPath empty;
    EXPECT_EQ(CodeOf([&] { root->StepNext(0, empty, 20099, 20100); }), 20099);
}

// The second leaf's right link leads back to the first leaf: the walk stops at the bent link.
TEST(ABSBTree, StepAlongABentChainRaises) {
    SmallTree t;
    for (int32_t k = 1; k <= 40; ++k) t.Insert(k);
    t.Store.ApplyChanges(0);
    TABSKeyPath path;
    t.Tree.Root()->GetFirstPosition(0, path);
    const int32_t firstLeaf = path.Last().PageNo;
    while (path.Last().PageNo == firstLeaf) ASSERT_TRUE(t.Tree.Root()->StepNext(0, path, 20099, 20100));
    MemoryPageStore store(128);
    store.Load(t.Store);
    StoreLE<int32_t>(store.StoredData(path.Last().PageNo) + 6, firstLeaf);
    TestTree tree(store, t.Keys, t.Tree.RootPageNo);
    EXPECT_EQ(CodeOf([&] { tree.AllRefs(); }), 20035);
}

TEST(ABSBTree, FreeAllPages) {
    for (const bool keepRoot : {true, false}) {
        SmallTree t;
        for (int32_t k = 1; k <= 100; ++k) t.Insert(k);
        t.Tree.Root()->FreeAllPages(0, keepRoot);
        t.Store.ApplyChanges(0);
        EXPECT_EQ(t.Store.Allocated, keepRoot ? 1 : 0);
    }
}

// --- the random sequence against a model ---

struct Config {
    int32_t PageSize;
    enum Kind { Int, ShortString, TruncatedString } KeyKind;
};

class ABSBTreeModel : public ::testing::TestWithParam<Config> {};

using Value = std::variant<int32_t, std::string>;

struct ModelEntry {
    Value V;
    int64_t Id;
    bool operator<(const ModelEntry& o) const { return V != o.V ? V < o.V : Id < o.Id; }
};

bool Satisfies(const Value& v, SC op, const Value& k) {
    switch (op) {
    case SC::scEqual: return v == k;
    case SC::scLower: return v < k;
    case SC::scGreater: return v > k;
    case SC::scLowerEqual: return v <= k;
    case SC::scGreaterEqual: return v >= k;
    default: return true;
    }
}

TEST_P(ABSBTreeModel, RandomInsertsAndDeletesKeepTheInvariants) {
    const Config cfg = GetParam();
    MemoryPageStore store(static_cast<uint16_t>(cfg.PageSize), 24);
    IntKeyRef intKeys;
    RecordTable table(40, cfg.KeyKind == Config::TruncatedString ? 12 : 41); // keys of a String(40) column
    ASSERT_EQ(table.Truncated(), cfg.KeyKind == Config::TruncatedString);
    TABSBTreeKeyRef& keys = cfg.KeyKind == Config::Int ? static_cast<TABSBTreeKeyRef&>(intKeys) : table.Keys;
    TestTree tree(store, keys);
    RandomSource rnd(20240 + cfg.PageSize + cfg.KeyKind);
    std::multiset<ModelEntry> model;

    auto randomValue = [&]() -> Value {
        if (cfg.KeyKind == Config::Int) return rnd.Next(601) - 300;
        static const char* const stems[] = {"a", "ab", "b", "pear", "common-prefix-", "common-prefix-zz"};
        std::string s = stems[rnd.Next(6)];
        const int32_t tail = rnd.Next(s.size() > 10 ? 20 : 4);
        for (int32_t i = 0; i < tail; ++i) s += static_cast<char>('a' + rnd.Next(3));
        return s;
    };
    auto keyOf = [&](const Value& v) {
        return cfg.KeyKind == Config::Int ? IntKeyRef::Key(std::get<int32_t>(v)) : table.MakeShortKey(std::get<std::string>(v));
    };
    auto refOf = [](int64_t id) { return RecordRef(static_cast<int32_t>(id >> 16), static_cast<uint16_t>(id & 0xFFFF)); };
    auto remember = [&](int64_t id, const Value& v) {
        if (cfg.KeyKind != Config::Int) table.Put(id, std::get<std::string>(v));
    };

    auto checkSearch = [&](bool first, SC op, const Value& k) {
        const ModelEntry* expected = nullptr;
        for (const ModelEntry& e : model) {
            if (Satisfies(e.V, op, k)) {
                expected = &e;
                if (first) break;
            }
        }
        auto key = keyOf(k);
        TABSKeyPath path;
        const bool found = tree.Root()->FindByCondition(0, first, key.data(), op, path);
        ASSERT_EQ(found, expected != nullptr) << "op " << int(op) << " first " << first;
        if (found) {
            EXPECT_EQ(RefId(tree.EntryAt(path).second.data()), expected->Id) << "op " << int(op) << " first " << first;
        }
    };
    auto checkRange = [&](SC lowOp, const Value& low, SC highOp, const Value& high) {
        std::vector<int64_t> expected;
        for (const ModelEntry& e : model)
            if (Satisfies(e.V, lowOp, low) && Satisfies(e.V, highOp, high)) expected.push_back(e.Id);
        std::vector<int64_t> got;
        TABSKeyPath start, end;
        auto lowKey = keyOf(low);
        const bool hasStart = tree.Root()->FindByCondition(0, true, lowKey.data(), lowOp, start);
        auto highKey = keyOf(high);
        const bool hasEnd = tree.Root()->FindByCondition(0, false, highKey.data(), highOp, end);
        if (hasStart && hasEnd) {
            do {
                if (start.Compare(end) > 0) break;
                got.push_back(RefId(tree.EntryAt(start).second.data()));
            } while (tree.Root()->StepNext(0, start, 20099, 20100));
        }
        EXPECT_EQ(got, expected);
    };
    auto checkAll = [&] {
        tree.Check();
        std::vector<int64_t> expected;
        for (const ModelEntry& e : model) expected.push_back(e.Id);
        ASSERT_EQ(tree.AllRefs(), expected);
    };

    const int32_t ops = 6000;
    int64_t nextId = 1;
    int32_t maxHeight = 0;
    for (int32_t op = 1; op <= ops; ++op) {
        const bool growing = op < ops * 6 / 10;
        if (rnd.Next(100) < (growing ? 75 : 25) || model.empty()) {
            const Value v = randomValue();
            const int64_t id = nextId++;
            remember(id, v);
            tree.Insert(keyOf(v), refOf(id));
            model.insert({v, id});
        } else if (rnd.Next(10) > 0) {
            auto it = model.begin();
            std::advance(it, rnd.Next(static_cast<int32_t>(model.size())));
            ASSERT_TRUE(tree.Delete(keyOf(it->V), refOf(it->Id))) << "op " << op;
            table.Erase(it->Id);
            model.erase(it);
        } else {
            const Value v = randomValue();
            remember(nextId, v);
            ASSERT_FALSE(tree.Delete(keyOf(v), refOf(nextId))) << "op " << op;
        }
        if (op % 7 == 0) checkSearch(rnd.Next(2) == 0, static_cast<SC>(1 + rnd.Next(5)), randomValue());
        if (op % 50 == 0)
            checkRange(rnd.Next(2) ? SC::scGreater : SC::scGreaterEqual, randomValue(),
                       rnd.Next(2) ? SC::scLower : SC::scLowerEqual, randomValue());
        if (op % 100 == 0) {
            checkAll();
            if (HasFatalFailure()) return;
            maxHeight = std::max(maxHeight, model.empty() ? 0 : tree.Height());
        }
        if (op % 250 == 0) store.ApplyChanges(0);
    }
    EXPECT_GE(maxHeight, cfg.PageSize == 512 ? 3 : 2);

    // Deleting everything leaves the empty root leaf and no other page.
    for (auto it = model.begin(); it != model.end(); it = model.erase(it)) ASSERT_TRUE(tree.Delete(keyOf(it->V), refOf(it->Id)));
    checkAll();
    EXPECT_TRUE(tree.Root()->IsLeaf());
    store.ApplyChanges(0);
    EXPECT_EQ(store.Allocated, 1);
    if (cfg.KeyKind == Config::TruncatedString) {
        EXPECT_GT(table.Reads, 0); // equal prefixes were told apart by reading records
    }
}

std::string ConfigName(const ::testing::TestParamInfo<Config>& info) {
    static const char* const kinds[] = {"Int", "ShortString", "TruncatedString"};
    return kinds[info.param.KeyKind] + std::to_string(info.param.PageSize);
}

INSTANTIATE_TEST_SUITE_P(PageSizesAndKeys, ABSBTreeModel,
                         ::testing::Values(Config{512, Config::Int}, Config{4096, Config::Int},
                                           Config{512, Config::ShortString}, Config{4096, Config::ShortString},
                                           Config{512, Config::TruncatedString}, Config{4096, Config::TruncatedString}),
                         ConfigName);

// --- damaged pages ---

// Random bytes of a committed tree are changed; every operation then either works or raises an
// engine error, and never runs past a buffer or for ever.
TEST(ABSBTree, DamagedPagesRaiseEngineErrors) {
    MemoryPageStore clean(512);
    IntKeyRef keys;
    TestTree built(clean, keys);
    for (int32_t k = 0; k < 800; ++k) built.Insert(IntKeyRef::Key(k * 7 % 1000), RecordRef(k, 0));
    clean.ApplyChanges(0);
    std::vector<int32_t> pages;
    for (const auto& [no, bytes] : clean.Store) pages.push_back(no);

    RandomSource rnd(77);
    int32_t raised = 0;
    for (int32_t round = 0; round < 200; ++round) {
        MemoryPageStore store(512, 8);
        store.Load(clean);
        for (int32_t n = 1 + rnd.Next(3); n > 0; --n) {
            uint8_t* data = store.StoredData(pages[rnd.Next(static_cast<int32_t>(pages.size()))]);
            // Mostly the page header, where the sizes, counts and links are.
            const int32_t offset = rnd.Next(4) ? rnd.Next(18) : rnd.Next(512 - kDiskPageHeaderSize);
            data[offset] = static_cast<uint8_t>(rnd.Next(4) ? rnd.Next(256) : (rnd.Next(2) ? 0xFF : 0));
        }
        TestTree tree(store, keys, built.RootPageNo);
        auto attempt = [&](const std::function<void()>& f) {
            try {
                f();
            } catch (const EABSException&) {
                ++raised;
            }
        };
        attempt([&] { tree.Check(); });
        for (int32_t i = 0; i < 20; ++i) {
            const int32_t k = rnd.Next(1000);
            attempt([&] {
                TABSKeyPath path;
                auto key = IntKeyRef::Key(k);
                tree.Root()->FindByCondition(0, rnd.Next(2) == 0, key.data(), static_cast<SC>(rnd.Next(6)), path);
                while (path.Count() > 0 && tree.Root()->StepNext(0, path, 20099, 20100)) {
                }
            });
            attempt([&] { tree.Insert(IntKeyRef::Key(k), RecordRef(5000 + i, 0)); });
            attempt([&] { tree.Delete(IntKeyRef::Key(k * 7 % 1000), RecordRef(k, 0)); });
        }
        attempt([&] { tree.AllRefs(); });
        attempt([&] { tree.Root()->FreeAllPages(0, false); });
    }
    EXPECT_GT(raised, 40);
}

TEST(ABSBTree, LinkCyclesEndInErrors) {
    SmallTree t;
    for (int32_t k = 1; k <= 150; ++k) t.Insert(k);
    t.Store.ApplyChanges(0);
    const int32_t root = t.Tree.RootPageNo;
    const int32_t child = t.Tree.Root()->ChildPageNo(1);
    MemoryPageStore store(128);
    store.Load(t.Store);
    // The root's second child points back at itself through its first entry.
    StoreLE<int32_t>(store.StoredData(child) + 18 + 4, child);
    TestTree tree(store, t.Keys, root);
    const int32_t check = CodeOf([&] { tree.Check(); });
    EXPECT_TRUE(check >= 20032 && check <= 20034) << check;
    EXPECT_EQ(CodeOf([&] { tree.Root()->FreeAllPages(0, false); }), 20035);
    TABSKeyPath path;
    auto key = IntKeyRef::Key(IntKeyRef::Value(tree.Root()->GetPKey(1)));
    EXPECT_EQ(CodeOf([&] { tree.Root()->FindByCondition(0, true, key.data(), SC::scEqual, path); }), 20035);
}

} // namespace
} // namespace brimlow
