// The B-tree page format and its primitives, and the key path.
#include <gtest/gtest.h>

#include "testing/BTreeFixtures.h"
#include "testing/MemoryPageStore.h"
#include "PageStoreTestSupport.h"
#include "StorageTestSupport.h"

namespace brimlow {
namespace btree_page_test {

using namespace brimlow::testing;
using K = TABSKeyPathPosition;

// A page of a 128-byte store (data area 88 bytes: 7 leaf entries of 10 bytes) with int keys.
struct PageFixture {
    // Declaration order matters here: Factory is built from Store and Keys, and Page from Factory,
    // so each must exist before the next. Destruction runs in reverse and releases the page first.
    MemoryPageStore Store{128};
    IntKeyRef Keys;
    TABSBTreePage Factory{Store, Keys};
    TABSBTreePageRef Page = Factory.AddIndexPage(0);

    PageFixture() { Page->InitAsRoot(); }
    // Appends at the current end and does not sort, so callers pass keys in ascending order. The
    // record item numbers restart at 0 on each call: the first key gets reference (1, 0), the
    // second (1, 1).
    void Fill(std::initializer_list<int32_t> keys) {
        uint16_t item = 0;
        for (int32_t k : keys) Page->InsertEntryAt(IntKeyRef::Key(k).data(), RecordRef(1, item++).data(), Page->EntryCount());
    }
    // Passes no record reference, so entries are matched by key alone.
    int32_t Find(int32_t key, TABSFindDirection d, K* kind, int32_t lowBound = 0) {
        auto k = IntKeyRef::Key(key);
        return Page->FindPositionInPage(true, 0, d, kind, lowBound, nullptr, k.data());
    }
};

TEST(ABSBTreePage, FreshRootAndEntryBytes) {
    PageFixture f;
    // Header written by hand from the layout: root, leaf, links -1, HasKeys 1, no suffixes, key
    // prefix 4, no entries, no page prefix.
    const std::vector<uint8_t> header = Hex("01 01 FFFFFFFF FFFFFFFF 01 00 0400 0000 0000");
    EXPECT_EQ(std::vector<uint8_t>(f.Page->PageData(), f.Page->PageData() + 18), header);
    // A leaf entry is a 4-byte key plus a 6-byte record reference (4-byte page number, 2-byte item
    // number).
    EXPECT_EQ(f.Page->EntrySize(), 10);
    EXPECT_EQ(f.Page->EntriesOffset(), 18);
    // The 18-byte header leaves 70 of the 88 data bytes, which is 7 entries of 10 bytes.
    EXPECT_EQ(f.Page->Capacity(), 7);

    f.Page->InsertEntryAt(IntKeyRef::Key(0x11223344).data(), RecordRef(5, 7).data(), 0);
    // The entry count is the little-endian 16-bit value at offset 14, so the insert must have
    // raised it to 1.
    EXPECT_EQ(std::vector<uint8_t>(f.Page->PageData() + 14, f.Page->PageData() + 16), Hex("0100"));
    EXPECT_EQ(std::vector<uint8_t>(f.Page->PageData() + 18, f.Page->PageData() + 28),
              Hex("44332211 05000000 0700"));
    // A node entry is the key and the child page number.
    f.Page->SetIsLeaf(false);
    EXPECT_EQ(f.Page->EntrySize(), 8);
    // The child number is read from the bytes right after the key, where the leaf entry kept its
    // record page number 5.
    EXPECT_EQ(f.Page->ChildPageNo(0), 5);
}

TEST(ABSBTreePage, FindPositionInPage) {
    PageFixture f;
    K kind;
    // An empty page answers kppEOF. On a page with entries, a key above the last one gives
    // kppBeforeKey with the entry count as position.
    EXPECT_EQ(f.Find(20, TABSFindDirection::fdAny, &kind), 0);
    EXPECT_EQ(kind, K::kppEOF);

    f.Fill({10, 20, 20, 20, 30});
    EXPECT_EQ(f.Find(20, TABSFindDirection::fdFirst, &kind), 1);
    EXPECT_EQ(kind, K::kppOnKey);
    EXPECT_EQ(f.Find(20, TABSFindDirection::fdLast, &kind), 3);
    EXPECT_EQ(f.Find(20, TABSFindDirection::fdAny, &kind), 2); // the first probe hits it
    EXPECT_EQ(f.Find(40, TABSFindDirection::fdAny, &kind), 5);
    EXPECT_EQ(kind, K::kppBeforeKey);
    // For a missing key the position is where it would be inserted: 15 belongs between 10 at 0 and
    // 20 at 1, whatever the direction.
    EXPECT_EQ(f.Find(15, TABSFindDirection::fdFirst, &kind), 1);
    EXPECT_EQ(kind, K::kppBeforeKey);
    EXPECT_EQ(f.Find(5, TABSFindDirection::fdLast, &kind), 0);
    // Both ends of a run at once.
    for (const auto& [key, first, last, expectKind] :
         {std::tuple{20, 1, 3, K::kppOnKey}, std::tuple{10, 0, 0, K::kppOnKey}, std::tuple{15, 1, 1, K::kppBeforeKey},
          std::tuple{40, 5, 5, K::kppBeforeKey}}) {
        int32_t a = -1, b = -1;
        // A missing key has no run, so both ends come back as its insert position, as with 15
        // giving 1 and 1.
        EXPECT_EQ(f.Page->FindRunInPage(true, 0, 0, IntKeyRef::Key(key).data(), a, b), expectKind) << key;
        EXPECT_EQ(std::pair(a, b), std::pair(first, last)) << key;
    }

    // A reference breaks key ties on a leaf.
    auto key = IntKeyRef::Key(20);
    // Fill gave the three entries with key 20 the references (1, 1) to (1, 3). Reference (1, 3)
    // therefore matches position 3 exactly, while (1, 9) sorts after the whole run and lands on 4,
    // before key 30.
    EXPECT_EQ(f.Page->FindPositionInPage(true, 0, TABSFindDirection::fdAny, &kind, 0, RecordRef(1, 3).data(), key.data()), 3);
    EXPECT_EQ(f.Page->FindPositionInPage(true, 0, TABSFindDirection::fdAny, &kind, 0, RecordRef(1, 9).data(), key.data()), 4);
    EXPECT_EQ(kind, K::kppBeforeKey);
}

// A low bound of 1 on a node with one entry leaves nothing to search, yet an equal key in entry 0
// must still be found. Any other key, smaller or larger, stays at the low bound.
TEST(ABSBTreePage, NodeWithOneEntryProbesEntryZero) {
    PageFixture f;
    f.Fill({50});
    f.Page->SetIsLeaf(false);
    K kind;
    for (const auto& [key, pos, expectKind] : {std::tuple{40, 1, K::kppBeforeKey}, std::tuple{60, 1, K::kppBeforeKey},
                                               std::tuple{50, 0, K::kppOnKey}}) {
        EXPECT_EQ(f.Find(key, TABSFindDirection::fdAny, &kind, 1), pos) << key;
        EXPECT_EQ(kind, expectKind) << key;
    }
}

TEST(ABSBTreePage, FillTests) {
    PageFixture f;
    f.Fill({1, 2, 3});
    EXPECT_TRUE(f.Page->IsUnderflowed()); // 30 of 70 bytes
    f.Fill({4});
    // Four entries take 40 of the 70 bytes, more than half.
    EXPECT_FALSE(f.Page->IsUnderflowed());
    f.Fill({5, 6});
    // Six entries leave exactly 10 bytes free, enough for one more. The seventh fills the page,
    // which is full but not yet overflowed.
    EXPECT_TRUE(f.Page->HasRoomForEntry());
    f.Fill({7});
    EXPECT_FALSE(f.Page->HasRoomForEntry());
    EXPECT_FALSE(f.Page->IsOverflowed());
    f.Fill({8}); // one more than fits: the buffer grows by one entry
    EXPECT_EQ(f.Page->EntryCount(), 8);
    EXPECT_TRUE(f.Page->IsOverflowed());
    EXPECT_EQ(f.Page->Page()->BufferSize(), 128 + 10);
    EXPECT_EQ(IntKeyRef::Value(f.Page->GetPKey(7)), 8);

    // Merging needs strictly less than the whole data area.
    TABSBTreePageRef other = f.Factory.AddIndexPage(0);
    other->CopyFrom(*f.Page, 0, 4);
    // Cuts the overflowed page back to its first three entries; with the four copied ones the two
    // pages hold seven.
    f.Page->SetEntryCount(3);
    EXPECT_FALSE(f.Page->CanMergeWith(*other)); // 7 entries fill 70 bytes exactly
    f.Page->DeleteEntryAt(0);
    EXPECT_TRUE(f.Page->CanMergeWith(*other));
}

TEST(ABSBTreePage, RunsOfEntries) {
    PageFixture f;
    f.Fill({1, 2, 3, 4, 5});
    TABSBTreePageRef other = f.Factory.AddIndexPage(0);
    other->CopyFrom(*f.Page, 1, 2); // header and entries 2, 3
    // The new page was not initialised as a root, so the flag can only have come with the copied
    // header.
    EXPECT_TRUE(other->IsRoot());
    EXPECT_EQ(other->EntryCount(), 2);
    other->AppendFrom(*f.Page, 4, 1);
    other->InsertFrom(*f.Page, 0, 1);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < other->EntryCount(); ++i) keys.push_back(IntKeyRef::Value(other->GetPKey(i)));
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3, 5}));
    // Index 4 is the last of the five source entries, so a run of two from there reaches past the
    // end.
    EXPECT_EQ(CodeOf([&] { other->AppendFrom(*f.Page, 4, 2); }), 20035); // not in the source
    other->SetEntryCount(0);
    EXPECT_EQ(CodeOf([&] { other->DeleteEntryAt(0); }), 20025);
}

TEST(ABSBTreePage, NodeOperationsOnLeafAreInternalErrors) {
    PageFixture f;
    TABSKeyPath path;
    EXPECT_EQ(CodeOf([&] { f.Page->InsertNodeEntry(0, nullptr, RecordRef(1, 1).data(), path); }), 20020);
    EXPECT_EQ(CodeOf([&] { f.Page->DeleteNodeEntry(0, path, true); }), 20024);
}

// A leaf entry takes 42 + 6 = 48 bytes, so the 70 bytes after the header hold only one. The page
// can be added; initialising it is what raises the error.
TEST(ABSBTreePage, KeyTooLongForPage) {
    MemoryPageStore store(128);
    RecordTable table(40, 41); // 42-byte keys: one leaf entry per 128-byte page
    TABSBTreePage factory(store, table.Keys);
    TABSBTreePageRef page = factory.AddIndexPage(0);
    EXPECT_EQ(CodeOf([&] { page->InitAsRoot(); }), 20041);
}

// A stored page whose header does not describe a page of the tree is refused when it is read.
TEST(ABSBTreePage, DamagedHeadersAreRefused) {
    struct Case {
        const char* rule;
        // Counted from the start of the page data, so 12, 14 and 16 are the 16-bit header fields
        // and 1 is the leaf flag.
        int32_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"key prefix size differs from the tree's", 12, {5, 0}},
        {"more entries than the page holds", 14, {8, 0}},
        {"entry count far past the page", 14, {0xFF, 0xFF}},
        {"page prefix larger than the page", 16, {0xFF, 0x00}},
        {"page prefix pushes the entries out", 16, {45, 0}},
        {"node without entries", 1, {0}},
    };
    for (const Case& c : cases) {
        MemoryPageStore store(128);
        IntKeyRef keys;
        int32_t pageNo;
        {
            TABSBTreePage factory(store, keys);
            TABSBTreePageRef page = factory.AddIndexPage(0);
            page->InitAsRoot();
            // Clearing the leaf flag is an error only together with a zero entry count, so this
            // case keeps the page empty. The others get three valid entries, which leaves the
            // patched field as the damage.
            if (std::string(c.rule) != "node without entries") {
                for (int32_t k = 0; k < 3; ++k) page->InsertEntryAt(IntKeyRef::Key(k).data(), RecordRef(1, 1).data(), k);
            }
            pageNo = page->PageNo();
        }
        store.ApplyChanges(0);
        MemoryPageStore reread(128);
        // The bytes are patched in a second store loaded from the first, so GetIndexPage has to
        // read the stored page.
        reread.Load(store);
        std::copy(c.bytes.begin(), c.bytes.end(), reread.StoredData(pageNo) + c.offset);
        TABSBTreePage factory(reread, keys);
        EXPECT_EQ(CodeOf([&] { factory.GetIndexPage(0, pageNo); }), 20035) << c.rule;
    }
}

TEST(ABSKeyPath, DepthIsBounded) {
    TABSKeyPath path;
    for (int32_t i = 0; i < kMaxKeyPathDepth; ++i) path.AddItem(i, 0, 1);
    EXPECT_EQ(CodeOf([&] { path.AddItem(99, 0, 1); }), 20036);
    // The refused item must leave the path as it was: the count stays at the limit and page 99 is
    // not in it.
    EXPECT_EQ(path.Count(), kMaxKeyPathDepth);
    EXPECT_TRUE(path.PageExists(31));
    EXPECT_FALSE(path.PageExists(99));
}

TEST(ABSKeyPath, Compare) {
    TABSKeyPath a, b;
    a.AddItem(1, 0, 2);
    a.AddItem(7, 3, 5);
    b.Assign(a);
    EXPECT_EQ(a.Compare(b), 0);
    b.Item(1).EntryNo = 4;
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    b.Item(1).PageNo = 8;
    // Both paths take the same root entry but then name different pages, which cannot happen in
    // one tree. Paths of different depth are refused as well, with their own code.
    EXPECT_EQ(CodeOf([&] { a.Compare(b); }), 20052);
    b.DeleteLastItem();
    EXPECT_EQ(CodeOf([&] { a.Compare(b); }), 20051);
}

TEST(ABSKeyPath, DerivedNumbers) {
    TABSKeyPath path;
    EXPECT_EQ(path.GetApproxRecNoInPercents(), 0.0);
    path.AddItem(1, 1, 2); // last entry of a root with two entries
    path.AddItem(9, 3, 4); // last entry of a leaf with four
    // The root entry skips 1 of 2 halves, and the leaf entry skips 3/4 of the remaining half: 0.5
    // + 0.375 = 0.875.
    EXPECT_DOUBLE_EQ(path.GetApproxRecNoInPercents(), 0.875);

    TABSKeyPath p;
    p.AddItem(1, 2, 9);
    p.AddItem(2, 5, 9);
    // Each level is a digit of entry number plus one, in base 9 + 1: (2 + 1) * 10 + (5 + 1) = 36.
    // Adding one keeps entry 0 distinct from a missing level.
    EXPECT_EQ(p.GetBitmapRecNoByIndexPosition(9), 36);
    TABSKeyPath back;
    back.FillItemsByBitmapRecNo(36, 9);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Item(0).EntryNo, 2);
    EXPECT_EQ(back.Item(1).EntryNo, 5);
    // The number holds entry numbers only, so a rebuilt path has no page numbers.
    EXPECT_EQ(back.Item(1).PageNo, -1);

    // Numbers that do not fit raise instead of wrapping.
    TABSKeyPath deep;
    // Eight digits in base 1001 come to about 4 * 10^23, far above the 64-bit range.
    for (int32_t i = 0; i < 8; ++i) deep.AddItem(i, 400, 500);
    EXPECT_EQ(CodeOf([&] { deep.GetBitmapRecNoByIndexPosition(1000); }), 20040);
    EXPECT_EQ(CodeOf([&] { back.FillItemsByBitmapRecNo(int64_t(1) << 40, 1); }), 20040); // 41 binary digits
}

} // namespace
} // namespace brimlow
