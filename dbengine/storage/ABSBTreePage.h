// B-tree pages: every B-tree of the engine (record indexes, record-page and BLOB-page indexes) lives in
// pages of type 12 (ptTableIndex). The body starts at the page's data area (after the 40-byte page
// header) and spans PageDataSize bytes; integers are little-endian.
//
//   offset  size             field
//   0       1                IsRoot          1 on the root page of a tree
//   1       1                IsLeaf          1 on a leaf, 0 on a node
//   2       4                LeftPageNo      Int32, left neighbour on the same level, -1 none
//   6       4                RightPageNo     Int32, right neighbour on the same level, -1 none
//   10      1                HasKeys         1 on every page of a tree; not read
//   11      1                HasSuffixes     1: each entry ends in a 6-byte suffix pointer; always 0
//   12      2                KeyPrefixSize   UInt16, key bytes per entry (the key reference's short key)
//   14      2                EntryCount      UInt16
//   16      2                PagePrefixSize  UInt16, bytes of page prefix behind the header; always 0
//   18      PagePrefixSize   page prefix
//   18+PPS  EntryCount * E   entries, packed: key (KeyPrefixSize), reference (R) [, suffix pointer (6)]
//
// R is the key reference's ReferenceSize on a leaf (6 for record ids, 2 for page index values) and 4 on
// a node (the child page number, Int32). E = KeyPrefixSize + R (+ 6 with suffixes).
//
// Invariants: leaf entries are sorted by key, then by reference. Node entry i points to child i; its
// key (separator i, i >= 1) is not greater than any key in child i's subtree and not smaller than any
// key in child i-1's subtree; the key of entry 0 is a lower bound that searches never read. All leaves
// are on one level; each level is a doubly linked chain in key order with -1 at both ends. The root
// keeps its page number for the life of the tree. A page holds at most (PageDataSize - 18 - PPS) div E
// entries; while one entry is being inserted the buffer may hold one more, and the page is split
// (or hands entries to a neighbour leaf under the same parent) before the operation ends.
//
// Limits checked on every page taken from the page manager (20035 "Index page is damaged"):
// KeyPrefixSize equals the tree's short key size, the page prefix and EntryCount entries fit in the
// page buffer, a node has at least one entry, child page numbers are not negative, a child is not a
// root. Every descent appends to a key path of fixed depth (20036 past it).
#pragma once

#include <cstdint>

#include "dbengine/storage/ABSBTreeKeyPath.h"
#include "dbengine/storage/ABSBTreeKeyRef.h"
#include "dbengine/storage/ABSMemory.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "dbengine/storage/ABSPageManager.h"
#include "dbengine/storage/ABSSearchCondition.h"
#include "platform/core/Endian.h"

namespace brimlow {

static_assert(ptTableIndex == 12, "B-tree pages are stored with page type 12");

inline constexpr int32_t kBTreePageHeaderSize = 18;
inline constexpr int32_t kBTreeNodeReferenceSize = 4;
inline constexpr int32_t kBTreeSuffixPtrSize = 6;

// Which of several equal entries an in-page search returns.
enum class TABSFindDirection : uint8_t { fdFirst, fdLast, fdAny };

class TABSBTreePageRef;

// The reference of the leaf entry a search ended on, copied into Bytes (Size bytes, the leaf's
// reference size) while the search held the leaf, so that no page pointer outlives the search. Set
// stays false where the search ended without copying it.
struct TABSFoundReference {
    uint8_t* Bytes = nullptr;
    int32_t Size = 0;
    bool Set = false;
};

class TABSBTreePage : public TABSPageController {
public:
    // A page object of a tree; no page attached until Attach. Requires: pageManager and keyRef outlive
    // the object.
    TABSBTreePage(TABSPageManager& pageManager, TABSBTreeKeyRef& keyRef) : LKeyRef(&keyRef), LPageManager(&pageManager) {}

    TABSBTreeKeyRef& KeyRef() const { return *LKeyRef; }
    TABSPageManager& IndexPageManager() const { return *LPageManager; }
    void Attach(TABSPage* page) { LPage = page; }
    // The page's data area: the B-tree page body.
    uint8_t* PageData() const { return LPage->PageBuffer() + LPageManager->PageHeaderSize(); }
    int32_t PageDataSize() const { return LPageManager->PageDataSize(); }

    // Header fields, read and written in place.
    bool IsRoot() const { return Body()[0] != 0; }
    void SetIsRoot(bool v) { Body()[0] = v ? 1 : 0; }
    bool IsLeaf() const { return Body()[1] != 0; }
    void SetIsLeaf(bool v) { Body()[1] = v ? 1 : 0; }
    int32_t LeftPageNo() const { return LoadLE<int32_t>(Body() + 2); }
    void SetLeftPageNo(int32_t v) { StoreLE<int32_t>(Body() + 2, v); }
    int32_t RightPageNo() const { return LoadLE<int32_t>(Body() + 6); }
    void SetRightPageNo(int32_t v) { StoreLE<int32_t>(Body() + 6, v); }
    bool HasKeys() const { return Body()[10] != 0; }
    void SetHasKeys(bool v) { Body()[10] = v ? 1 : 0; }
    bool HasSuffixes() const { return Body()[11] != 0; }
    void SetHasSuffixes(bool v) { Body()[11] = v ? 1 : 0; }
    int32_t KeyPrefixSize() const { return LoadLE<uint16_t>(Body() + 12); }
    void SetKeyPrefixSize(int32_t v) { StoreLE<uint16_t>(Body() + 12, static_cast<uint16_t>(v)); }
    int32_t EntryCount() const { return LoadLE<uint16_t>(Body() + 14); }
    void SetEntryCount(int32_t v) { StoreLE<uint16_t>(Body() + 14, static_cast<uint16_t>(v)); }
    int32_t PagePrefixSize() const { return LoadLE<uint16_t>(Body() + 16); }
    void SetPagePrefixSize(int32_t v) { StoreLE<uint16_t>(Body() + 16, static_cast<uint16_t>(v)); }

    int32_t ReferenceSize() const { return IsLeaf() ? LKeyRef->ReferenceSize() : kBTreeNodeReferenceSize; }
    int32_t SuffixPtrSize() const { return kBTreeSuffixPtrSize; }
    int32_t EntrySize() const { return KeyPrefixSize() + ReferenceSize() + (HasSuffixes() ? kBTreeSuffixPtrSize : 0); }
    int32_t EntriesOffset() const { return kBTreePageHeaderSize + PagePrefixSize(); }
    // Most entries the page holds: (PageDataSize - EntriesOffset) div EntrySize.
    int32_t Capacity() const;

    // All header fields cleared (links -1).
    void Init();
    // An empty tree: a root leaf with the key reference's short key size.
    void InitAsRoot();
    // Raises 20035 unless the header describes a page of this tree whose entries fit in its buffer.
    void CheckHeader() const;
    // Marks the page dirty; a node marked dirty changes the shape of its tree (the page manager's
    // ShapeStamp), a leaf only its entries.
    void SetIsDirty(bool v) {
        TABSPageController::SetIsDirty(v);
        if (v && !IsLeaf()) LPageManager->NoteShapeChange();
    }

    // Entry access. Requires: 0 <= position <= EntryCount (within the buffer).
    uint8_t* GetPKey(int32_t position) const { return PageData() + EntriesOffset() + position * EntrySize(); }
    uint8_t* GetPReference(int32_t position) const { return GetPKey(position) + KeyPrefixSize(); }
    // Neither sets the dirty flag.
    void UpdateKey(int32_t position, const uint8_t* key);
    void UpdateReference(int32_t position, const uint8_t* reference);
    // The child page number of a node entry. Raises 20035 for a negative number.
    int32_t ChildPageNo(int32_t position) const;

    // Runs of entries from another page of the same tree. CopyFrom also copies the source's header
    // and page prefix. Raise 20035 when the run is not in the source or does not fit in this buffer.
    void CopyFrom(const TABSBTreePage& source, int32_t startNo, int32_t count);
    void AppendFrom(const TABSBTreePage& source, int32_t startNo, int32_t count);
    void InsertFrom(const TABSBTreePage& source, int32_t startNo, int32_t count);

    // Fill tests.
    bool HasRoomForEntry() const;
    bool IsOverflowed() const;
    bool IsUnderflowed() const; // less than half the entry area used
    bool CanMergeWith(const TABSBTreePage& other) const;
    void EnlargeForOneEntry();
    // Inserts at position (the buffer grows by one entry when the page is full). A nil key gives an
    // all-zero key. Requires: 0 <= position <= EntryCount.
    void InsertEntryAt(const uint8_t* key, const uint8_t* reference, int32_t position);
    // Raises 20025 on an empty page. Requires: 0 <= position < EntryCount.
    void DeleteEntryAt(int32_t position);
    // Removes count entries from position on at once. Requires: count >= 1.
    void DeleteEntriesAt(int32_t position, int32_t count);

    // The key reference's comparison of key with the entry (negative: key sorts before it).
    int32_t CompareKeyAt(bool mayUseFullKeys, int32_t sessionID, int32_t position, const uint8_t* key) const;
    int32_t CompareReferenceAt(const uint8_t* reference, int32_t position) const;
    // Binary search from lowBound; on equal keys a given reference decides (leaf: the references,
    // node: the child's first entry). Kind: kppEOF on an empty page, kppOnKey when found, else
    // kppBeforeKey with the insertion position.
    int32_t FindPositionInPage(bool mayUseFullKeys, int32_t sessionID, TABSFindDirection direction,
                               TABSKeyPathPosition* kind, int32_t lowBound, const uint8_t* reference, const uint8_t* key);
    // Both ends of the run of entries equal to key in one search (the fdFirst and fdLast positions);
    // not on the key, both are the insertion position. Answers the kind.
    TABSKeyPathPosition FindRunInPage(bool mayUseFullKeys, int32_t sessionID, int32_t lowBound, const uint8_t* key,
                                      int32_t& first, int32_t& last);

    // Page objects of the same tree; the reference puts the page back when it ends.
    TABSBTreePageRef AddIndexPage(int32_t sessionID);
    // The page, checked (CheckHeader). edgeOnly: the caller reads only the header and an end entry, so
    // the rest of the body is not fetched ahead.
    TABSBTreePageRef GetIndexPage(int32_t sessionID, int32_t pageNo, bool edgeOnly = false);
    // A node's child, checked: a page that is not a root and not already on the key path.
    TABSBTreePageRef GetChildPage(int32_t sessionID, int32_t position, const TABSKeyPath* keyPath, bool edgeOnly = false);
    // The first entry of the subtree of a node's child: its key (ShortKeySize bytes), reference
    // (ReferenceSize bytes of the key reference) and, when the key reference keeps one
    // (MakeEntryFullKey), the full key of its record, else nullptr. A cached node page keeps these
    // beside it while the page manager's ContentStamp holds and for one session, so a search that only
    // compares with children's first entries reads neither the children nor their records. The bytes
    // stay valid until the next call on this page. Raises 20035 on a leaf or for a position that is
    // not an entry.
    struct TChildFirstEntry {
        const uint8_t* Key;
        const uint8_t* Reference;
        const uint8_t* FullKey;
    };
    TChildFirstEntry ChildFirstEntry(int32_t sessionID, int32_t position);
    // The page object a node last took for a child from the shared page list, and the page manager's
    // SharedPageStamp then (GetSeenSharedPage). Buffer: the page's buffer then, only ever prefetched.
    struct TChildPageSeen {
        TABSPage* Page;
        const uint8_t* Buffer;
        uint64_t Stamp;
    };
    // A hint that ChildFirstEntry will soon be asked for position: the memory is asked for what the
    // cached page keeps for it.
    void PrefetchChildFirstEntry(int32_t position) const;
    void RemoveIndexPage(int32_t sessionID, int32_t pageNo);

    // Tree operations, called on the root page (20035 otherwise). Keys are ShortKeySize bytes,
    // references ReferenceSize bytes of the key reference; the key path is cleared by the caller.
    void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    // False when the entry is not in the tree.
    bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    // Deletes entries in tree order from one leaf: entry i is entries + i * entrySize (keySize key
    // bytes, then its reference), count of them, sorted as the tree orders them. The leaf of the first
    // loses it and the following ones for as long as they stand next in it; answers how many went (0
    // when the first is not in the tree). Each reference names one entry of the tree.
    int32_t DeleteLeafRun(int32_t sessionID, const uint8_t* entries, size_t entrySize, size_t keySize, size_t count,
                          TABSKeyPath& keyPath);
    // Removes every page of the tree, the root too unless keepRootPage.
    void FreeAllPages(int32_t sessionID, bool keepRootPage);
    // Raises 20028-20034 or 20194 at the first fault.
    void CheckIntegrity(int32_t sessionID, TABSKeyPath& keyPath);
    bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& position);
    bool GetFirstPosition(int32_t sessionID, TABSKeyPath& position);
    bool GetLastPosition(int32_t sessionID, TABSKeyPath& position);
    // The first (or last) entry whose key compares to key as the operator says; a nil key with scNone.
    // found (when given) takes the reference of that entry, copied while the search holds its leaf.
    bool FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TABSSearchCondition op, TABSKeyPath& position,
                         TABSFoundReference* found = nullptr);
    // The first or last key (and reference) of the tree; zero bytes for an empty tree.
    void GetFirstKey(int32_t sessionID, uint8_t* key);
    void GetLastKey(int32_t sessionID, uint8_t* key);
    void GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference);
    void GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference);
    // Node pages only (20020 and 20024 "Internal index error" on a leaf).
    void InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath);
    void DeleteNodeEntry(int32_t sessionID, TABSKeyPath& keyPath, bool mergeWithLeft);

    // Steps a leaf position along the level chains; false at the end of the tree. Raises emptyPathCode
    // ("Index error: invalid position") on an empty path and chainEndCode ("Index error: invalid page
    // number") when a chain ends early.
    bool StepNext(int32_t sessionID, TABSKeyPath& position, int32_t emptyPathCode, int32_t chainEndCode);
    bool StepPrior(int32_t sessionID, TABSKeyPath& position, int32_t emptyPathCode, int32_t chainEndCode);

    // The leaf of a position, checked to hold the position's entry. Raises emptyPathCode ("Index error:
    // invalid position") for an empty path, 20035 when the page is no leaf or lacks the entry.
    TABSBTreePageRef GetPositionLeaf(int32_t sessionID, const TABSKeyPath& position, int32_t emptyPathCode);

    [[noreturn]] void RaiseDamaged() const;

private:
    uint8_t* Body() const { return PageData(); }
    void PrefetchBody() const;
    // Where a node keeps the page object seen for a child (made with the node's attachment); nullptr
    // when the node keeps none for that position.
    TChildPageSeen* ChildPageSeen(int32_t position);
    void CheckRoot() const;
    int32_t EntryBytesLimit() const; // bytes the buffer has for the page prefix and entries
    // Raises 20035 unless count entries of source from startNo exist and fit behind this page's.
    void CheckRunFits(const TABSBTreePage& source, int32_t startNo, int32_t count) const;

    TABSBTreeKeyRef* LKeyRef;
    TABSPageManager* LPageManager;
};

// One page of a tree in use: puts the page back to the page manager when it ends (also on an
// exception). Movable, not copyable.
class TABSBTreePageRef {
public:
    TABSBTreePageRef(TABSPageManager& pageManager, TABSBTreeKeyRef& keyRef) : FPage(pageManager, keyRef) {}
    ~TABSBTreePageRef() { Reset(); }
    TABSBTreePageRef(TABSBTreePageRef&& o) noexcept : FPage(o.FPage) { o.FPage.Attach(nullptr); }
    // Puts back the page held so far and takes o's.
    TABSBTreePageRef& operator=(TABSBTreePageRef&& o) noexcept;
    TABSBTreePageRef(const TABSBTreePageRef&) = delete;
    TABSBTreePageRef& operator=(const TABSBTreePageRef&) = delete;

    TABSBTreePage& operator*() { return FPage; }
    TABSBTreePage* operator->() { return &FPage; }
    TABSBTreePage& get() { return FPage; }
    // Puts the page back now.
    void Reset() noexcept;

private:
    friend class TABSBTreePage;
    TABSBTreePage FPage;
};

} // namespace brimlow
