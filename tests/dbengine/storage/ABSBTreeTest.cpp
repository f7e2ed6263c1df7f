// B-tree structure, search, insert and delete: the worked cases, a long seeded random sequence checked
// against a std::multiset model, and damaged pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "testing/BTreeFixtures.h"
#include "testing/MemoryPageStore.h"
#include "PageStoreTestSupport.h"
#include "StorageTestSupport.h"
#include "platform/core/Random.h"

namespace brimlow {
namespace btree_test {

using namespace brimlow::testing;
using SC = TABSSearchCondition;

std::vector<int32_t> LeafKeys(TestTree& t, int32_t pageNo) {
    TABSBTreePageRef p = t.Page(pageNo);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < p->EntryCount(); ++i) keys.push_back(IntKeyRef::Value(p->GetPKey(i)));
    return keys;
}

// The keys in the order given. The tree tests below put the key that overflows a page before its
// last one, so that the page splits in half (a key that goes to the end of the last page splits it
// at that key instead).
template <typename Insert>
void InsertInOrder(Insert insert, std::initializer_list<int32_t> keys) {
    for (int32_t k : keys) insert(k);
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
    InsertInOrder([&](int32_t k) { t.Insert(k); }, {1, 2, 3, 4, 5, 6, 8, 7});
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
    auto insert = [&](int32_t k) { tree.Insert(IntKeyRef::Key(k), RecordRef(k, 0)); };
    InsertInOrder(insert, {1, 2, 3, 4, 5, 7, 6}); // root split 3 / 4
    InsertInOrder(insert, {8, 10, 9});           // right child reaches 7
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

// A key that goes to the end of the last page of its level splits that page at the new key, so keys
// in ascending order leave every page but the last one of each level full; a key at the end of a page
// that has a right neighbour, or before the last entry, splits in half.
TEST(ABSBTree, AppendsLeaveFullPagesBehind) {
    SmallTree t;
    for (int32_t k = 1; k <= 200; ++k) t.Insert(k);
    t.Tree.Check();
    TABSBTreePageRef page = t.Tree.Root();
    int32_t levels = 1;
    for (; !page->IsLeaf(); ++levels) {
        for (TABSBTreePageRef p = t.Tree.Page(page->PageNo()); p->RightPageNo() >= 0; p = t.Tree.Page(p->RightPageNo()))
            EXPECT_EQ(p->EntryCount(), 8) << "node " << p->PageNo(); // 128-byte node pages take 8 entries
        page = t.Tree.Page(page->ChildPageNo(0));
    }
    std::vector<size_t> leaves;
    for (int32_t no = page->PageNo(); no >= 0; no = t.Tree.Page(no)->RightPageNo()) leaves.push_back(LeafKeys(t.Tree, no).size());
    EXPECT_EQ(leaves.size(), 29u); // 200 = 28 x 7 + 4
    EXPECT_EQ(std::count(leaves.begin(), leaves.end(), 7u), 28);
    EXPECT_EQ(leaves.back(), 4u);
    EXPECT_EQ(levels, 3);
    EXPECT_EQ(t.Tree.AllRefs().size(), 200u);

    // A key at the front of a full page splits it in half, even after appends.
    SmallTree u;
    InsertInOrder([&](int32_t k) { u.Insert(k); }, {1, 2, 3, 4, 5, 6, 7, 8}); // appended: 1-7, 8
    TABSBTreePageRef r = u.Tree.Root();
    EXPECT_EQ(LeafKeys(u.Tree, r->ChildPageNo(0)), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(LeafKeys(u.Tree, r->ChildPageNo(1)), (std::vector<int32_t>{8}));
    const int32_t left = r->ChildPageNo(0);
    r.Reset();
    u.Insert(0); // at the front of the full left leaf: split in half
    EXPECT_EQ(LeafKeys(u.Tree, left), (std::vector<int32_t>{0, 1, 2, 3}));
    u.Tree.Check();
}

// A leaf that overflows hands entries to a neighbour under the same parent that has room (the left
// one first) instead of splitting: the two end about equally full, the right one's separator follows
// its new first key and no page is added. 256-byte pages hold 19 leaf entries of int keys.
TEST(ABSBTree, AnOverflowingLeafSharesWithANeighbourThatHasRoom) {
    MemoryPageStore store(256);
    IntKeyRef keys;
    TestTree tree(store, keys);
    auto insert = [&](int32_t k) { tree.Insert(IntKeyRef::Key(k), RecordRef(k, 0)); };
    auto range = [](int32_t from, int32_t to) {
        std::vector<int32_t> v;
        for (int32_t k = from; k <= to; k += 10) v.push_back(k);
        return v;
    };
    for (int32_t k = 10; k <= 200; k += 10) insert(k); // the 20th key is appended: 10..190 | 200
    for (int32_t k = 210; k <= 300; k += 10) insert(k); // 200..300: 11 entries
    insert(5); // the full left leaf passes 4 entries to its right neighbour: 16 | 15
    TABSBTreePageRef root = tree.Root();
    ASSERT_EQ(root->EntryCount(), 2) << "still two leaves";
    const int32_t left = root->ChildPageNo(0), right = root->ChildPageNo(1);
    EXPECT_EQ(IntKeyRef::Value(root->GetPKey(1)), 160);
    std::vector<int32_t> expectedLeft = range(10, 150);
    expectedLeft.insert(expectedLeft.begin(), 5);
    EXPECT_EQ(LeafKeys(tree, left), expectedLeft);
    EXPECT_EQ(LeafKeys(tree, right), range(160, 300));
    root.Reset();
    tree.Check();

    for (int32_t k = 310; k <= 340; k += 10) insert(k); // the right leaf fills up: 19
    insert(165); // it overflows inside and passes 2 entries to its left neighbour: 18 | 18
    root = tree.Root();
    ASSERT_EQ(root->EntryCount(), 2);
    EXPECT_EQ(IntKeyRef::Value(root->GetPKey(1)), 170);
    expectedLeft.insert(expectedLeft.end(), {160, 165});
    EXPECT_EQ(LeafKeys(tree, left), expectedLeft);
    EXPECT_EQ(LeafKeys(tree, right), range(170, 340));
    root.Reset();
    tree.Check();
}

// Keys in random order: leaves end well above the two-thirds a split in half leaves behind.
TEST(ABSBTree, RandomInsertsFillLeavesToFourFifths) {
    MemoryPageStore store(512); // 45 leaf entries of int keys
    IntKeyRef keys;
    TestTree tree(store, keys);
    std::vector<int32_t> order(3000);
    for (int32_t i = 0; i < 3000; ++i) order[static_cast<size_t>(i)] = i;
    RandomSource rnd(55);
    for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[static_cast<size_t>(rnd.Next(static_cast<int32_t>(i + 1)))]);
    for (int32_t k : order) tree.Insert(IntKeyRef::Key(k), RecordRef(k, 0));
    tree.Check();
    std::vector<int64_t> expected;
    for (int32_t k = 0; k < 3000; ++k) expected.push_back(RefId(RecordRef(k, 0).data()));
    EXPECT_EQ(tree.AllRefs(), expected);
    TABSBTreePageRef page = tree.Root();
    while (!page->IsLeaf()) page = tree.Page(page->ChildPageNo(0));
    const int32_t capacity = page->Capacity();
    int32_t leaves = 0;
    for (int32_t no = page->PageNo(); no >= 0; no = tree.Page(no)->RightPageNo()) ++leaves;
    page.Reset();
    EXPECT_EQ(capacity, 45);
    EXPECT_GE(3000.0 / (leaves * capacity), 0.78) << leaves << " leaves";
}

TEST(ABSBTree, MergesIntoLeftThenRightOrNotAtAll) {
    SmallTree t;
    InsertInOrder([&](int32_t k) { t.Insert(k); }, {1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 12, 11}); // leaves 1-4, 5-8, 9-12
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
    InsertInOrder(insert, {10, 20, 30, 40, 50, 60, 70, 90, 80, 100, 110, 130, 120}); // leaves 10-40, 50-80, 90-130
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
        // The reference the search copies on its way is the found entry's; a search that finds none
        // copies none. Without truncated keys every found entry is reached by a leaf search.
        std::vector<uint8_t> copied(RecordRef(0, 0).size(), 0xEE);
        TABSFoundReference ref{copied.data(), static_cast<int32_t>(copied.size()), false};
        const bool found = tree.Root()->FindByCondition(0, first, key.data(), op, path, &ref);
        ASSERT_EQ(found, expected != nullptr) << "op " << int(op) << " first " << first;
        if (found) {
            EXPECT_EQ(RefId(tree.EntryAt(path).second.data()), expected->Id) << "op " << int(op) << " first " << first;
            if (cfg.KeyKind != Config::TruncatedString) {
                EXPECT_TRUE(ref.Set) << "op " << int(op) << " first " << first;
            }
            if (ref.Set) {
                EXPECT_EQ(RefId(copied.data()), expected->Id) << "op " << int(op) << " first " << first;
            }
        } else {
            EXPECT_FALSE(ref.Set) << "op " << int(op) << " first " << first;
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

    // Enough entries at the peak for three levels at 512 bytes, with leaves filled to four fifths.
    const int32_t ops = 8000;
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

// Integer record keys are compared in the page, nulls first: every search answers as the model does.
TEST(ABSBTree, IntegerRecordKeysWithNulls) {
    MemoryPageStore store(128); // 6 leaf entries of 5-byte keys
    RecordTable table(TABSAdvancedFieldType::aftInteger, 0, 20);
    ASSERT_EQ(table.Keys.KeyShape(), TABSKeyShape::ksFlaggedInt32);
    TestTree tree(store, table.Keys);
    using Entry = std::pair<std::optional<int32_t>, int64_t>; // nullopt: a null key
    auto keyOf = [&](std::optional<int32_t> v) {
        std::vector<uint8_t> key(5, 0);
        if (v)
            table.MakeShortKey(*v, key.data());
        else
            key[0] = 1; // the null flag
        return key;
    };
    std::vector<Entry> model;
    const std::optional<int32_t> values[] = {std::nullopt, INT32_MIN, -5, -1, 0, 1, 7, INT32_MAX};
    int64_t id = 1;
    for (int round = 0; round < 6; ++round)
        for (const auto& v : values) {
            tree.Insert(keyOf(v), RecordRef(static_cast<int32_t>(id), 0));
            model.push_back({v, id++ << 16});
        }
    std::sort(model.begin(), model.end()); // nullopt sorts first, as a null key
    ASSERT_GE(tree.Height(), 3);
    tree.Check();
    auto satisfies = [](const std::optional<int32_t>& e, SC op, const std::optional<int32_t>& k) {
        const int c = e == k ? 0 : (e < k ? -1 : 1);
        return op == SC::scEqual ? c == 0 : op == SC::scLower ? c < 0 : op == SC::scGreater ? c > 0
                                                              : op == SC::scLowerEqual ? c <= 0 : c >= 0;
    };
    for (const auto& k : values) {
        for (const SC op : {SC::scEqual, SC::scLower, SC::scGreater, SC::scLowerEqual, SC::scGreaterEqual}) {
            for (const bool first : {true, false}) {
                int64_t expected = -1;
                for (const Entry& e : model)
                    if (satisfies(e.first, op, k) && (expected == -1 || !first)) expected = e.second;
                auto key = keyOf(k);
                TABSKeyPath path;
                const bool found = tree.Root()->FindByCondition(0, first, key.data(), op, path);
                ASSERT_EQ(found ? RefId(tree.EntryAt(path).second.data()) : -1, expected)
                    << (k ? std::to_string(*k) : "null") << " op " << int(op) << " first " << first;
            }
        }
    }
}

// --- the children's first entries that node pages keep ---

// Values that share more than the 12 bytes a short key keeps: every separator ties with every search
// key, so searches go by the children's first entries, which cached node pages keep until the page
// manager's content changes. Each value is unique; the model maps it to its record id.
struct TiedTree {
    explicit TiedTree(int32_t cacheCapacity = 1000) : Store(512, cacheCapacity) {}
    MemoryPageStore Store;
    RecordTable Table{40, 12};
    TestTree Tree{Store, Table.Keys};
    std::map<std::string, int64_t> Model;
    int64_t NextId = 1;

    static std::string Value(int32_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "common-prefix-%04d", static_cast<int>(n));
        return text;
    }
    static std::vector<uint8_t> Ref(int64_t id) {
        return RecordRef(static_cast<int32_t>(id >> 16), static_cast<uint16_t>(id & 0xFFFF));
    }
    void Insert(int32_t n, int32_t session = 0) {
        const std::string v = Value(n);
        Table.Put(NextId, v);
        Tree.Session = session;
        Tree.Insert(Table.MakeShortKey(v), Ref(NextId));
        Model[v] = NextId++;
    }
    void Delete(int32_t n, int32_t session = 0) {
        const std::string v = Value(n);
        Tree.Session = session;
        ASSERT_TRUE(Tree.Delete(Table.MakeShortKey(v), Ref(Model.at(v))));
        Model.erase(v);
    }
    // The record id that an equal search finds for value n (first and last agree), or -1.
    int64_t Find(int32_t n, int32_t session = 0) {
        int64_t ids[2] = {-1, -1};
        for (const bool first : {true, false}) {
            auto key = Table.MakeShortKey(Value(n));
            TABSKeyPath path;
            Tree.Session = session;
            if (Tree.Root()->FindByCondition(session, first, key.data(), SC::scEqual, path))
                ids[first ? 0 : 1] = RefId(Tree.EntryAt(path).second.data());
        }
        EXPECT_EQ(ids[0], ids[1]) << Value(n);
        return ids[0];
    }
    int64_t Expected(int32_t n) const {
        const auto it = Model.find(Value(n));
        return it == Model.end() ? -1 : it->second;
    }
    // Every value from 0 to limit searched and compared with the model.
    void CheckAll(int32_t limit) {
        for (int32_t n = 0; n <= limit; ++n) ASSERT_EQ(Find(n), Expected(n)) << Value(n);
    }
    // Values 0, 2, ..., limit - 2 inserted in a shuffled order (leaves end up well filled).
    void Fill(int32_t limit) {
        std::vector<int32_t> order;
        for (int32_t n = 0; n < limit; n += 2) order.push_back(n);
        RandomSource rnd(5);
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[static_cast<size_t>(rnd.Next(int32_t(i)))]);
        for (const int32_t n : order) Insert(n);
    }
    // The first entries of the leaves after the first (each is the first entry of some node's child,
    // not the leftmost) with their leaves' entry counts.
    std::vector<std::pair<int32_t, int32_t>> LeafFirsts() {
        std::vector<std::pair<int32_t, int32_t>> firsts;
        TABSKeyPath path;
        Tree.Session = 0;
        if (!Tree.Root()->GetFirstPosition(0, path)) return firsts;
        for (int32_t leaf = Tree.Page(path.Last().PageNo)->RightPageNo(); leaf >= 0; leaf = Tree.Page(leaf)->RightPageNo()) {
            const int64_t id = RefId(Tree.Page(leaf)->GetPReference(0));
            for (const auto& [v, i] : Model)
                if (i == id) firsts.push_back({std::stoi(v.substr(14)), Tree.Page(leaf)->EntryCount()});
        }
        return firsts;
    }
};

TEST(ABSBTreeChildFirstEntries, DeletedFirstEntriesAreNotFoundAgain) {
    TiedTree t;
    t.Fill(1000);
    ASSERT_GE(t.Tree.Height(), 3);
    t.CheckAll(1000); // every node keeps its children's first entries now
    const auto firsts = t.LeafFirsts();
    ASSERT_GT(firsts.size(), 20u);
    for (const auto& [n, count] : firsts) {
        ASSERT_EQ(t.Find(n), t.Expected(n));
        t.Delete(n);
        ASSERT_EQ(t.Find(n), -1) << n;
        ASSERT_EQ(t.Find(n + 2), t.Expected(n + 2)) << n + 2;
        ASSERT_EQ(t.Find(n - 2), t.Expected(n - 2)) << n - 2;
    }
    t.Tree.Check();
    t.CheckAll(1000);
}

TEST(ABSBTreeChildFirstEntries, SplitsAndMergesBetweenSearches) {
    TiedTree t;
    RandomSource rnd(77);
    for (int32_t op = 0; op < 3000; ++op) {
        const int32_t n = rnd.Next(800);
        if (t.Expected(n) == -1 && (op < 1500 || rnd.Next(3) == 0))
            t.Insert(n);
        else if (t.Expected(n) != -1)
            t.Delete(n);
        // The searches right after a change meet the pages the change touched.
        for (const int32_t m : {n - 1, n, n + 1, rnd.Next(800)}) ASSERT_EQ(t.Find(m), t.Expected(m)) << "op " << op;
        if (op % 500 == 0) {
            t.Tree.Check();
            t.CheckAll(800);
        }
    }
}

// Node pages also keep the page objects they took for their children. With a cache of a few pages,
// committed between changes, those objects keep leaving the cache and coming back as other pages
// (of this tree) between one search and the next, while splits and merges move children around.
TEST(ABSBTreeChildFirstEntries, ChildPagesSeenBeforeEvictionsAreNotTakenAgain) {
    TiedTree t(6);
    t.Fill(1000);
    t.Store.ApplyChanges(0);
    ASSERT_GE(t.Tree.Height(), 3);
    t.CheckAll(1000);
    RandomSource rnd(41);
    for (int32_t op = 0; op < 600; ++op) {
        const int32_t n = rnd.Next(1000);
        if (t.Expected(n) == -1)
            t.Insert(n);
        else
            t.Delete(n);
        if (op % 7 == 0) t.Store.ApplyChanges(0);
        for (const int32_t m : {n - 1, n, n + 1, rnd.Next(1000)}) ASSERT_EQ(t.Find(m), t.Expected(m)) << "op " << op;
    }
    t.Store.ApplyChanges(0);
    t.Tree.Check();
    t.CheckAll(1000);
}

// A session searches with its own changes, others with the committed pages; cancelling or applying
// the changes shows in the next search of every session.
TEST(ABSBTreeChildFirstEntries, EachSessionSeesItsOwnPages) {
    TiedTree t;
    t.Fill(1200);
    t.Store.ApplyChanges(0);
    // A leaf's first entry whose deletion merges nothing, so its parent page stays the one every
    // session shares; only the first entry it keeps for that child differs between the sessions.
    int32_t gone = -1;
    for (const auto& [n, count] : t.LeafFirsts())
        if (count >= 14 && gone < 0) gone = n;
    ASSERT_GE(gone, 0);
    const int64_t id = t.Expected(gone);
    t.CheckAll(1200);

    t.Delete(gone, 1);
    EXPECT_EQ(t.Find(gone, 1), -1);
    EXPECT_EQ(t.Find(gone, 0), id); // the committed tree still holds it
    EXPECT_EQ(t.Find(gone, 1), -1);
    t.Store.CancelChanges(1);
    EXPECT_EQ(t.Find(gone, 1), id);

    // The first entry replaced by a smaller key that goes to the child before: a search by session 0
    // after the commit must not go by the first entry its node pages kept before.
    t.Model[TiedTree::Value(gone)] = id;
    t.Delete(gone, 1);
    t.Insert(gone + 1, 1);
    EXPECT_EQ(t.Find(gone, 1), -1);
    EXPECT_EQ(t.Find(gone, 0), id);
    EXPECT_EQ(t.Find(gone + 1, 0), -1);
    t.Store.ApplyChanges(1);
    EXPECT_EQ(t.Find(gone + 1, 0), t.Expected(gone + 1));
    EXPECT_EQ(t.Find(gone, 0), -1);
    EXPECT_EQ(t.Find(gone, 1), -1);
    t.CheckAll(1200);
}

// Two page managers on one file in multi-user mode, as two processes. The writer replaces a child's
// first entry by a smaller key that goes to the child before it; the reader's node pages kept the old
// first entry, which would send its search for the new key to the wrong child.
TEST(ABSBTreeChildFirstEntries, ChangesOfAnotherProcessAreSeen) {
    TempDir dir;
    const String file = dir.File("shared.abs");
    CreateTestDatabase(file);
    TABSDiskPageManager writer, reader;
    ASSERT_FALSE(OpenTestDatabase(writer, file, true));
    ASSERT_FALSE(OpenTestDatabase(reader, file, true));
    ASSERT_TRUE(writer.MultiUser() && reader.MultiUser());
    TiedTree t; // the table's records and the model
    TestTree w(writer, t.Table.Keys);
    auto insert = [&](int32_t n) {
        const std::string v = TiedTree::Value(n);
        t.Table.Put(t.NextId, v);
        w.Insert(t.Table.MakeShortKey(v), TiedTree::Ref(t.NextId));
        t.Model[v] = t.NextId++;
    };
    std::vector<int32_t> order;
    for (int32_t n = 0; n < 1200; n += 2) order.push_back(n);
    RandomSource rnd(9);
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[static_cast<size_t>(rnd.Next(int32_t(i)))]);
    for (const int32_t n : order) insert(n);
    writer.ApplyChanges(0);
    TestTree r(reader, t.Table.Keys, w.RootPageNo);
    auto find = [&](int32_t n) {
        auto key = t.Table.MakeShortKey(TiedTree::Value(n));
        TABSKeyPath path;
        return r.Root()->FindByCondition(0, true, key.data(), SC::scEqual, path) ? RefId(r.EntryAt(path).second.data())
                                                                                 : -1;
    };
    for (int32_t n = 0; n < 1200; ++n) ASSERT_EQ(find(n), t.Expected(n)) << n;
    std::vector<int32_t> firsts;
    {
        TABSKeyPath path;
        ASSERT_TRUE(w.Root()->GetFirstPosition(0, path));
        for (int32_t leaf = w.Page(path.Last().PageNo)->RightPageNo(); leaf >= 0; leaf = w.Page(leaf)->RightPageNo())
            if (w.Page(leaf)->EntryCount() >= 14)
                for (const auto& [v, id] : t.Model)
                    if (id == RefId(w.Page(leaf)->GetPReference(0))) firsts.push_back(std::stoi(v.substr(14)));
    }
    ASSERT_GT(firsts.size(), 3u);
    for (const int32_t g : firsts) {
        const std::string v = TiedTree::Value(g);
        ASSERT_TRUE(w.Delete(t.Table.MakeShortKey(v), TiedTree::Ref(t.Model.at(v))));
        t.Model.erase(v);
        insert(g + 1);
        writer.ApplyChanges(0);
        ASSERT_EQ(find(g + 1), t.Expected(g + 1)) << g + 1;
        ASSERT_EQ(find(g), -1) << g;
    }
    for (int32_t n = 0; n < 1200; ++n) ASSERT_EQ(find(n), t.Expected(n)) << n;
}

// --- the full keys that leaves keep for entries whose short keys tie ---

// From the second search of a leaf under one content stamp on, the leaf keeps the full keys of its
// tied entries, so searches of an unchanged tree read no record.
TEST(ABSBTreeLeafFullKeys, SearchesOfAnUnchangedTreeReadNoRecord) {
    TiedTree t;
    t.Fill(1000);
    t.CheckAll(1000);
    t.CheckAll(1000);
    const int32_t reads = t.Table.Reads;
    t.CheckAll(1000);
    EXPECT_EQ(t.Table.Reads, reads);
}

// A record's key changes beyond the short key while its entry comes back with the same short key and
// reference at the same place of the same leaf: only the page manager's content stamp tells that the
// full key a leaf kept for that place is gone. Run with a cache of a few pages too, committed now and
// then, so leaves leave the cache and come back between searches.
TEST(ABSBTreeLeafFullKeys, KeysChangedInPlaceAreFoundOnlyUnderTheirNewValue) {
    for (const int32_t capacity : {1000, 6}) {
        SCOPED_TRACE(capacity);
        TiedTree t(capacity);
        t.Fill(1000); // even values
        t.Store.ApplyChanges(0);
        t.CheckAll(1000);
        t.CheckAll(1000);
        RandomSource rnd(3);
        for (int32_t round = 0; round < 300; ++round) {
            const int32_t n = 2 * rnd.Next(500);
            if (t.Expected(n) == -1) continue;
            const int64_t id = t.Expected(n);
            const std::string before = TiedTree::Value(n), after = TiedTree::Value(n + 1);
            ASSERT_TRUE(t.Tree.Delete(t.Table.MakeShortKey(before), TiedTree::Ref(id)));
            t.Table.Put(id, after);
            t.Tree.Insert(t.Table.MakeShortKey(after), TiedTree::Ref(id));
            t.Model.erase(before);
            t.Model[after] = id;
            if (round % 5 == 0) t.Store.ApplyChanges(0);
            for (const int32_t m : {n, n + 1, n - 2, n + 2}) ASSERT_EQ(t.Find(m), t.Expected(m)) << "round " << round;
        }
        t.Tree.Check();
        t.CheckAll(1001);
    }
}

} // namespace
} // namespace brimlow
