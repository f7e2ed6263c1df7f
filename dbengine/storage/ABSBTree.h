// The B-tree algorithms, carried by two controllers over a TABSBTreePage: the leaf controller for leaf
// pages and the node controller for node pages. The page hands each tree operation to the controller
// that fits it (ABSBTreePage.h is the public face). Search and stepping are in ABSBTreeSearch.cpp;
// inserting with splits, deleting with merges, freeing and the integrity check in ABSBTreeModify.cpp.
//
// Descents recurse from the root, one key path item per level, so their depth is bounded by the key
// path (kMaxKeyPathDepth); walks without a key path carry a depth counter with the same bound.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "dbengine/storage/ABSBTreePage.h"

namespace brimlow {

class TABSBTreePageController {
public:
    explicit TABSBTreePageController(TABSBTreePage& page) : FPage(page) {}

    uint8_t* GetPKey(int32_t position) const { return FPage.GetPKey(position); }
    uint8_t* GetPReference(int32_t position) const { return FPage.GetPReference(position); }
    // Splits an overflowed page: the root into two new children, any other page into itself and a new
    // right neighbour whose first key goes to the parent (which may split in turn). The page keeps
    // the lower half of its entries, or, when appended is true, every entry but the last: an entry
    // that went to the end of the last page of its level is an append, and keys that arrive in
    // ascending order (a table filled in key order) then leave full pages behind instead of half-full
    // ones.
    void Split(int32_t sessionID, TABSKeyPath& keyPath, bool appended = false);

protected:
    void SplitRoot(int32_t sessionID, TABSKeyPath& keyPath, bool appended);
    void SplitPage(int32_t sessionID, TABSKeyPath& keyPath, bool appended);
    // The entries the page keeps when it splits.
    int32_t SplitPoint(bool appended) const;
    // After an entry left the page: merges it into a neighbour that can take all its entries. True
    // when merged (the page is then removed).
    bool TryMerge(int32_t sessionID, TABSKeyPath& keyPath);
    void MergeIntoLeft(int32_t sessionID, TABSBTreePage& left, TABSKeyPath& keyPath);
    void MergeIntoRight(int32_t sessionID, TABSBTreePage& right, TABSKeyPath& keyPath);
    // The parent of the page whose item is the key path's current one (after DecLevel).
    TABSBTreePageRef GetPathPage(int32_t sessionID, const TABSKeyPath& keyPath, int32_t level);

    TABSBTreePage& FPage;
};

class TABSBTreeLeafController : public TABSBTreePageController {
public:
    using TABSBTreePageController::TABSBTreePageController;

    int32_t CompareEntryWithReference(bool mayUseFullKeys, int32_t sessionID, int32_t position,
                                      const uint8_t* reference, const uint8_t* key);
    void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    int32_t DeleteLeafRun(int32_t sessionID, const uint8_t* entries, size_t entrySize, size_t keySize, size_t count,
                          TABSKeyPath& keyPath);
    void CheckIntegrity(int32_t sessionID, TABSKeyPath& keyPath);
    bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& position);
    bool GetFirstPosition(int32_t sessionID, TABSKeyPath& position);
    bool GetLastPosition(int32_t sessionID, TABSKeyPath& position);
    bool FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TABSSearchCondition op, TABSKeyPath& position,
                         TABSFoundReference* found);

private:
    // An overflowed leaf of at least kMinCapacityToShare entries hands entries to a neighbour under
    // the same parent (the left one first) that has room for at least an eighth of a page, so that
    // the two end up about equally full and no page is added (keys that arrive in random order then
    // fill leaves to about 80 % instead of 65 %). The separator of the right one of the two follows
    // its new first key. False when no neighbour qualifies; the page must then split.
    bool ShareWithNeighbour(int32_t sessionID, TABSKeyPath& keyPath);
    static constexpr int32_t kMinCapacityToShare = 16;
    // The position of the entry with this key and reference (without a key: the first entry with the
    // reference); false when there is none.
    bool FindLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, int32_t& position);
};

class TABSBTreeNodeController : public TABSBTreePageController {
public:
    using TABSBTreePageController::TABSBTreePageController;

    // Compares key and reference with the first entry of the child at position.
    int32_t CompareEntryWithReference(bool mayUseFullKeys, int32_t sessionID, int32_t position,
                                      const uint8_t* reference, const uint8_t* key);
    void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    int32_t DeleteLeafRun(int32_t sessionID, const uint8_t* entries, size_t entrySize, size_t keySize, size_t count,
                          TABSKeyPath& keyPath);
    void CheckIntegrity(int32_t sessionID, TABSKeyPath& keyPath);
    bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& position);
    bool GetFirstPosition(int32_t sessionID, TABSKeyPath& position);
    bool GetLastPosition(int32_t sessionID, TABSKeyPath& position);
    bool FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TABSSearchCondition op, TABSKeyPath& position,
                         TABSFoundReference* found);
    void InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    void DeleteNodeEntry(int32_t sessionID, TABSKeyPath& keyPath, bool mergeWithLeft);

private:
    // The child holding key (and reference) for inserting and deleting.
    int32_t DescentPosition(int32_t sessionID, const uint8_t* key, const uint8_t* reference);
    // The children that may hold keys satisfying the operator; false when none. With truncated keys,
    // tieFrom..tieTo (else -1) are the children around separators that could not be told from key.
    bool ChildRange(int32_t sessionID, const uint8_t* key, TABSSearchCondition op, int32_t& low, int32_t& high,
                    int32_t* tieFrom = nullptr, int32_t* tieTo = nullptr);
    // Among children from..to around separators that could not tell: the last whose first entry sorts
    // below key, and the last whose first entry is not above it (from when none), through full keys.
    void NarrowTie(int32_t sessionID, const uint8_t* key, int32_t from, int32_t to, int32_t* below, int32_t* notAbove);
    // key against the child at position: its separator when that tells, else its first entry through
    // full keys.
    // tiesAhead: set at the first separator that ties with the key, when the first entries of the
    // children whose separators have the same bytes are asked for ahead.
    // The node's entries are read in place (entries, entrySize bytes apart; the page does not change
    // during a search).
    int32_t CompareWithChild(int32_t sessionID, const uint8_t* key, int32_t position, bool& tiesAhead,
                             const uint8_t* entries, int32_t entrySize);
    // Asks the memory for the first entries of the child at position and of its neighbours whose
    // separators have the same bytes.
    [[gnu::noinline]] void PrefetchTiedChildren(int32_t position, const uint8_t* entries, int32_t entrySize);
    // FindByCondition for the first entry equal to key, with truncated keys.
    bool FindFirstEqual(int32_t sessionID, const uint8_t* key, TABSKeyPath& position, TABSFoundReference* found);
    // key against the first entry of the child at position, through full keys.
    int32_t CompareWithFirstEntry(int32_t sessionID, const uint8_t* key, int32_t position);
    // key (with its reference, or nullptr for the record the key was made from) against a child's
    // first entry, through full keys.
    int32_t CompareWithEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                             const TABSBTreePage::TChildFirstEntry& entry);
    void CollapseRoot(int32_t sessionID);
};

// Removes the pages of a subtree (post-order); a page met twice is damage (20035).
void BTreeFreeSubtree(TABSBTreePage& page, int32_t sessionID, bool keepRootPage, int32_t depth,
                      std::unordered_set<int32_t>& seen);

// A key buffer of the tree (contents undefined until written): on the stack when small, from the
// engine memory manager otherwise.
class TABSKeyScratch {
public:
    explicit TABSKeyScratch(int32_t size);
    uint8_t* data() { return FHeap ? FHeap.get() : FInline; }

private:
    static constexpr int32_t kInlineSize = 256;
    alignas(8) uint8_t FInline[kInlineSize];
    ABSMemPtr FHeap;
};

} // namespace brimlow
