// The changing side of the B-trees: inserting with page splits that may climb to the root, deleting
// with merges into a neighbour, separator repair above a merge, root collapse, freeing a tree and the
// integrity check. The key path of the descent is climbed with DecLevel/IncLevel to reach parents.
#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSBTree.h"
#include "dbengine/storage/ABSExcept.h"

namespace brimlow {

namespace {

void MarkDirty(TABSBTreePage& page) { page.SetIsDirty(true); }

// A page number laid out as the little-endian bytes of a node entry's reference. A temporary is
// enough for a call: InsertEntryAt copies the bytes into the page before the call ends.
struct NodeReference {
    uint8_t Bytes[kBTreeNodeReferenceSize];
    explicit NodeReference(int32_t pageNo) { StoreLE<int32_t>(Bytes, pageNo); }
};

} // namespace

// Fetches the node the descent recorded at this level. A level outside the path (a climb past the
// root ends at -1), a leaf, or an entry number the node no longer has is reported as damage, so
// callers may index the node with the path's EntryNo.
TABSBTreePageRef TABSBTreePageController::GetPathPage(int32_t sessionID, const TABSKeyPath& keyPath, int32_t level) {
    if (level < 0 || level >= keyPath.Count()) FPage.RaiseDamaged();
    TABSBTreePageRef page = FPage.GetIndexPage(sessionID, keyPath.Item(level).PageNo);
    if (page->IsLeaf() || keyPath.Item(level).EntryNo < 0 || keyPath.Item(level).EntryNo >= page->EntryCount())
        page->RaiseDamaged();
    return page;
}

// --- insert ---

void TABSBTreePageController::Split(int32_t sessionID, TABSKeyPath& keyPath, bool appended) {
    if (FPage.IsRoot())
        SplitRoot(sessionID, keyPath, appended);
    else
        SplitPage(sessionID, keyPath, appended);
}

// Number of entries that stay on the left; n already counts the entry that overflowed the page.
// With n = 9 a split in the middle leaves 4 and moves 5, while an append leaves 8 and moves 1, so
// keys arriving in ascending order leave nearly full pages behind.
int32_t TABSBTreePageController::SplitPoint(bool appended) const {
    const int32_t n = FPage.EntryCount();
    return appended ? n - 1 : n / 2;
}

// The root keeps its page number: its entries move out to two new pages and it becomes their
// parent, which makes the tree one level deeper. Nobody holding the root's page number has to be
// told.
void TABSBTreePageController::SplitRoot(int32_t sessionID, TABSKeyPath& keyPath, bool appended) {
    const int32_t n = FPage.EntryCount();
    const int32_t h = SplitPoint(appended);
    if (h < 1 || h >= n) FPage.RaiseDamaged();
    TABSBTreePageRef left = FPage.AddIndexPage(sessionID);
    TABSBTreePageRef right = FPage.AddIndexPage(sessionID);
    left->CopyFrom(FPage, 0, h);
    right->CopyFrom(FPage, h, n - h);
    // CopyFrom copied the page header along with the entries, so both halves carry the root flag
    // and the root's links until they are set here. The leaf flag is meant to come along: the
    // halves are of the kind the root was.
    left->SetIsRoot(false);
    right->SetIsRoot(false);
    left->SetLeftPageNo(-1);
    left->SetRightPageNo(right->PageNo());
    right->SetLeftPageNo(left->PageNo());
    right->SetRightPageNo(-1);
    MarkDirty(*left);
    MarkDirty(*right);

    // Leaf and node entries differ in reference size, so the old entries cannot be read once the
    // flag changes. Both halves must be copied before this, and the count drops to 0 before the
    // first node entry goes in.
    FPage.SetIsLeaf(false);
    FPage.SetEntryCount(0);
    TABSBTreeNodeController node(FPage);
    // The first child gets no key (zero bytes). These two inserts find 0 and 1 entries, so
    // InsertNodeEntry places them at the end without consulting the key path, which does not
    // describe the new level.
    node.InsertNodeEntry(sessionID, nullptr, NodeReference(left->PageNo()).Bytes, keyPath);
    node.InsertNodeEntry(sessionID, right->GetPKey(0), NodeReference(right->PageNo()).Bytes, keyPath);
    MarkDirty(FPage);
}

void TABSBTreePageController::SplitPage(int32_t sessionID, TABSKeyPath& keyPath, bool appended) {
    const int32_t n = FPage.EntryCount();
    const int32_t h = SplitPoint(appended);
    if (h < 1 || h >= n) FPage.RaiseDamaged();
    TABSBTreePageRef right = FPage.AddIndexPage(sessionID);
    right->CopyFrom(FPage, h, n - h);
    right->SetIsRoot(false);
    // The old right link must be taken over before this page's link is pointed at the new page
    // below, or the rest of the chain would be lost.
    right->SetRightPageNo(FPage.RightPageNo());
    right->SetLeftPageNo(FPage.PageNo());
    if (right->RightPageNo() >= 0) {
        TABSBTreePageRef next = FPage.GetIndexPage(sessionID, right->RightPageNo());
        next->SetLeftPageNo(right->PageNo());
        MarkDirty(*next);
    }
    FPage.SetRightPageNo(right->PageNo());
    FPage.SetEntryCount(h);
    MarkDirty(FPage);
    MarkDirty(*right);

    // Moves the path to the parent, whose item tells which child was split. The parent may
    // overflow in turn and split the same way, up to SplitRoot. As h >= 1, the key handed up is
    // never this page's entry 0, which in a node may be blank.
    keyPath.DecLevel();
    {
        TABSBTreePageRef parent = GetPathPage(sessionID, keyPath, keyPath.ItemNo());
        parent->InsertNodeEntry(sessionID, right->GetPKey(0), NodeReference(right->PageNo()).Bytes, keyPath);
        MarkDirty(*parent);
    }
    // Brings back the level the caller had. The items themselves are not updated for the pages
    // that were split, so they still describe the tree as the descent saw it.
    keyPath.IncLevel();
}

void TABSBTreeLeafController::InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TABSKeyPath& keyPath) {
    // Entries with equal keys are ordered by reference, so passing the reference gives the one
    // place where the entry belongs. An empty leaf gives 0.
    const int32_t p = FPage.FindPositionInPage(true, sessionID, TABSFindDirection::fdAny, nullptr, 0, reference, key);
    keyPath.LeafPageNo = FPage.PageNo();
    FPage.InsertEntryAt(key, reference, p);
    if (FPage.IsOverflowed()) {
        // The new entry is last in the last leaf of the chain. Sharing is skipped then: shifting
        // entries left on every ascending insert would cost more page writes than the split that
        // leaves this leaf full.
        const bool appended = p == FPage.EntryCount() - 1 && FPage.RightPageNo() < 0;
        if (appended || !ShareWithNeighbour(sessionID, keyPath)) Split(sessionID, keyPath, appended);
    } else {
        MarkDirty(FPage);
        // The leaf's own item is added only when the entry stayed where it was put. After a share
        // or a split it may stand in another page, and the path then ends at the parent.
        keyPath.AddItem(FPage.PageNo(), p, FPage.EntryCount());
    }
}

// Avoids a split by moving entries of an overflowed leaf to a sibling under the same parent, left
// one first. Staying under one parent means a single separator changes and the parent's entry
// count does not. False means nothing was changed and the caller must split.
bool TABSBTreeLeafController::ShareWithNeighbour(int32_t sessionID, TABSKeyPath& keyPath) {
    const int32_t level = keyPath.ItemNo() - 1; // the parent's item
    if (FPage.IsRoot() || level < 0 || level >= keyPath.Count()) return false;
    const TABSKeyPathItem item = keyPath.Item(level);
    const int32_t n = FPage.EntryCount();
    const int32_t capacity = FPage.Capacity();
    // Pages of a few long keys: a shift would move too few entries to pay for the pages it writes.
    if (capacity < kMinCapacityToShare) return false;
    for (const bool toLeft : {true, false}) {
        const int32_t e = item.EntryNo;
        const int32_t other = toLeft ? e - 1 : e + 1;
        const int32_t neighbourNo = toLeft ? FPage.LeftPageNo() : FPage.RightPageNo();
        if (other < 0 || other >= item.EntryCount || neighbourNo < 0) continue;
        TABSBTreePageRef parent = GetPathPage(sessionID, keyPath, level);
        // The parent's child list and the leaf chain must agree on who the neighbour is. This is
        // checked before anything moves, since the separator is rewritten by entry number.
        if (parent->IsLeaf() || parent->EntryCount() != item.EntryCount || parent->ChildPageNo(e) != FPage.PageNo() ||
            parent->ChildPageNo(other) != neighbourNo)
            parent->RaiseDamaged();
        TABSBTreePageRef neighbour = FPage.GetIndexPage(sessionID, neighbourNo);
        if (!neighbour->IsLeaf()) neighbour->RaiseDamaged();
        const int32_t m = neighbour->EntryCount();
        // A nearly full neighbour would soon overflow itself. With capacity 40 it needs max(2, 5)
        // = 5 free places: 35 entries pass, 36 do not. With n = 41 and m = 35, k is 3 and both
        // pages end with 38.
        if (capacity - m < std::max(2, capacity / 8)) continue;
        const int32_t k = (n - m) / 2; // >= 1, and both pages end within their capacity
        if (toLeft) {
            // The entries must reach the neighbour before CopyFrom closes the gap over them. This
            // page then starts with a later key, so its own separator e rises to it; e is at least
            // 1 here.
            neighbour->AppendFrom(FPage, 0, k);
            FPage.CopyFrom(FPage, k, n - k);
            parent->UpdateKey(e, FPage.GetPKey(0));
        } else {
            // The last k entries go in front of the right neighbour while they still count as
            // entries here, as InsertFrom checks the run against the source's count. The neighbour
            // now starts earlier, so its separator falls.
            neighbour->InsertFrom(FPage, n - k, k);
            FPage.SetEntryCount(n - k);
            parent->UpdateKey(other, neighbour->GetPKey(0));
        }
        MarkDirty(*neighbour);
        MarkDirty(FPage);
        MarkDirty(*parent);
        return true;
    }
    return false;
}

void TABSBTreeNodeController::InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TABSKeyPath& keyPath) {
    const int32_t p = DescentPosition(sessionID, key, reference);
    // The item goes in before the child is fetched: GetChildPage looks for the child in the path
    // and so catches a link back to this node or one above it. The climb after a split or share
    // also relies on it.
    keyPath.AddItem(FPage.PageNo(), p, FPage.EntryCount());
    TABSBTreePageRef child = FPage.GetChildPage(sessionID, p, &keyPath);
    child->InsertLeafEntry(sessionID, key, reference, keyPath);
}

// Adds the entry for a new right half behind the child it was split from. The path's current level
// must be this node's. The node may overflow and split in turn, which hands a separator to the
// next level up.
void TABSBTreeNodeController::InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TABSKeyPath& keyPath) {
    const int32_t n = FPage.EntryCount();
    int32_t position = n;
    if (n >= 2) {
        if (keyPath.ItemNo() < 0 || keyPath.ItemNo() >= keyPath.Count()) FPage.RaiseDamaged();
        position = keyPath.Item(keyPath.ItemNo()).EntryNo + 1; // right behind the child that was split
    }
    if (position < 0 || position > n) FPage.RaiseDamaged();
    FPage.InsertEntryAt(key, reference, position);
    if (FPage.IsOverflowed())
        Split(sessionID, keyPath, position == n && FPage.RightPageNo() < 0);
    else
        MarkDirty(FPage);
}

// --- delete ---

bool TABSBTreeLeafController::DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TABSKeyPath& keyPath) {
    int32_t p = 0;
    // Key and reference must both match one entry; otherwise the tree is left untouched.
    if (!FindLeafEntry(sessionID, key, reference, p)) return false;
    keyPath.LeafPageNo = FPage.PageNo();
    FPage.DeleteEntryAt(p);
    MarkDirty(FPage);
    if (FPage.IsUnderflowed()) TryMerge(sessionID, keyPath);
    return true;
}

// Deletes the first entry given and those that directly follow it both in the list and in this
// leaf, and returns how many went. Each list item is a key followed by its reference. If the list
// names references 1, 2, 4 and the leaf holds 1, 2, 3, 4, the result is 2 and entry 4 stays. The
// result is 0 when the first is not found.
int32_t TABSBTreeLeafController::DeleteLeafRun(int32_t sessionID, const uint8_t* entries, size_t entrySize,
                                               size_t keySize, size_t count, TABSKeyPath& keyPath) {
    int32_t p = 0;
    if (count == 0 || !FindLeafEntry(sessionID, entries, entries + keySize, p)) return 0;
    // The entries that follow the first in tree order come next in this leaf unless other entries
    // stand between: a reference names one entry, so comparing it is enough.
    // The run is counted first and leaves the page in one move.
    size_t done = 1;
    const auto n = static_cast<size_t>(FPage.EntryCount() - p);
    while (done < count && done < n &&
           FPage.CompareReferenceAt(entries + done * entrySize + keySize, p + static_cast<int32_t>(done)) == 0)
        ++done;
    FPage.DeleteEntriesAt(p, static_cast<int32_t>(done));
    MarkDirty(FPage);
    if (FPage.IsUnderflowed()) TryMerge(sessionID, keyPath);
    return static_cast<int32_t>(done);
}

int32_t TABSBTreeNodeController::DeleteLeafRun(int32_t sessionID, const uint8_t* entries, size_t entrySize,
                                               size_t keySize, size_t count, TABSKeyPath& keyPath) {
    // Must come first: the descent reads the first entry of the list.
    if (count == 0) return 0;
    const int32_t p = DescentPosition(sessionID, entries, entries + keySize);
    keyPath.AddItem(FPage.PageNo(), p, FPage.EntryCount());
    TABSBTreePageRef child = FPage.GetChildPage(sessionID, p, &keyPath);
    return child->DeleteLeafRun(sessionID, entries, entrySize, keySize, count, keyPath);
}

bool TABSBTreeNodeController::DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                              TABSKeyPath& keyPath) {
    const int32_t p = DescentPosition(sessionID, key, reference);
    keyPath.AddItem(FPage.PageNo(), p, FPage.EntryCount());
    TABSBTreePageRef child = FPage.GetChildPage(sessionID, p, &keyPath);
    return child->DeleteLeafEntry(sessionID, key, reference, keyPath);
}

// Joins this page with a neighbour in the chain, left one first, and removes it. The neighbour may
// hang under another parent, which is why DeleteNodeEntry repairs separators. After true the page
// is gone from the tree and must not be touched. False leaves it underfilled, which is allowed.
bool TABSBTreePageController::TryMerge(int32_t sessionID, TABSKeyPath& keyPath) {
    if (FPage.IsRoot()) return false;
    // An empty page always goes: a node without entries could not be searched.
    const bool empty = FPage.EntryCount() == 0;
    for (const bool intoLeft : {true, false}) {
        const int32_t neighbourNo = intoLeft ? FPage.LeftPageNo() : FPage.RightPageNo();
        if (neighbourNo < 0) continue;
        if (neighbourNo == FPage.PageNo()) FPage.RaiseDamaged();
        TABSBTreePageRef neighbour = FPage.GetIndexPage(sessionID, neighbourNo);
        if (neighbour->IsLeaf() != FPage.IsLeaf()) neighbour->RaiseDamaged();
        if (!empty && !FPage.CanMergeWith(*neighbour)) continue;
        if (intoLeft)
            MergeIntoLeft(sessionID, *neighbour, keyPath);
        else
            MergeIntoRight(sessionID, *neighbour, keyPath);
        neighbour.Reset();
        FPage.RemoveIndexPage(sessionID, FPage.PageNo());
        return true;
    }
    return false;
}

void TABSBTreePageController::MergeIntoLeft(int32_t sessionID, TABSBTreePage& left, TABSKeyPath& keyPath) {
    const int32_t rightNo = FPage.RightPageNo();
    if (rightNo >= 0) {
        TABSBTreePageRef next = FPage.GetIndexPage(sessionID, rightNo);
        next->SetLeftPageNo(left.PageNo());
        MarkDirty(*next);
    }
    keyPath.DecLevel();
    TABSBTreePageRef parent = GetPathPage(sessionID, keyPath, keyPath.ItemNo());
    // An empty node has no subtree to take a first key from, and nothing to append.
    if (!FPage.IsLeaf() && FPage.EntryCount() > 0) {
        // Entry 0 stops being a first entry: it gets the real first key of its subtree.
        TABSKeyScratch firstKey(FPage.KeyPrefixSize());
        FPage.GetFirstKey(sessionID, firstKey.data());
        FPage.UpdateKey(0, firstKey.data());
    }
    left.AppendFrom(FPage, 0, FPage.EntryCount());
    left.SetRightPageNo(rightNo);
    MarkDirty(left);
    // Comes last, when the entries and links are already in place, because removing the entry may
    // merge the parent too and climb further. Unlike in SplitPage, the path's level is not raised
    // again.
    parent->DeleteNodeEntry(sessionID, keyPath, true);
}

void TABSBTreePageController::MergeIntoRight(int32_t sessionID, TABSBTreePage& right, TABSKeyPath& keyPath) {
    const int32_t leftNo = FPage.LeftPageNo();
    if (leftNo >= 0) {
        TABSBTreePageRef prior = FPage.GetIndexPage(sessionID, leftNo);
        prior->SetRightPageNo(right.PageNo());
        MarkDirty(*prior);
    }
    keyPath.DecLevel();
    TABSBTreePageRef parent = GetPathPage(sessionID, keyPath, keyPath.ItemNo());
    if (!right.IsLeaf()) {
        // The right node's entry 0 will stand behind the entries put in front of it, so its key
        // becomes a real separator and has to be filled in from its subtree first.
        TABSKeyScratch firstKey(right.KeyPrefixSize());
        right.GetFirstKey(sessionID, firstKey.data());
        right.UpdateKey(0, firstKey.data());
    }
    right.InsertFrom(FPage, 0, FPage.EntryCount());
    right.SetLeftPageNo(leftNo);
    MarkDirty(right);
    parent->DeleteNodeEntry(sessionID, keyPath, false);
}

// Takes the entry of a merged child out of this node, in three steps: repair the separator, delete
// the entry, then merge this node if it became too small. The repair reads keys by their old
// positions, so it must precede the deletion.
void TABSBTreeNodeController::DeleteNodeEntry(int32_t sessionID, TABSKeyPath& keyPath, bool mergeWithLeft) {
    const int32_t level = keyPath.ItemNo();
    if (level < 0 || level >= keyPath.Count()) FPage.RaiseDamaged();
    const int32_t n = FPage.EntryCount();
    const int32_t e = keyPath.Item(level).EntryNo; // the child that was merged away
    if (e < 0 || e >= n) FPage.RaiseDamaged();

    // Separator repair: the keys of the merged child now belong to a neighbouring subtree.
    if (mergeWithLeft) {
        // Child 0 went into the last child of a subtree to the left: the separator above this page
        // rises to the next first key. A page left without entries is merged away next, and its
        // parent repairs the separators then.
        if (e == 0 && n >= 2) {
            // Levels where the path went through entry 0 have no separator for this page; the
            // first level with a higher entry number does. With entry numbers 2, 0, 0 from the
            // root down, the root's key 2 takes this page's key 1.
            int32_t l = level - 1;
            while (l >= 0 && keyPath.Item(l).EntryNo == 0) --l;
            if (l >= 0) {
                TABSBTreePageRef above = GetPathPage(sessionID, keyPath, l);
                above->UpdateKey(keyPath.Item(l).EntryNo, FPage.GetPKey(1));
                MarkDirty(*above);
            }
        }
    } else {
        // The child went into its right neighbour, whose separator falls to the merged child's.
        int32_t l = level;
        while (l >= 0 && keyPath.Item(l).EntryNo >= keyPath.Item(l).EntryCount - 1) --l;
        // The right neighbour is a sibling in this node. Otherwise the loop climbed past levels
        // where the path took the last entry: with entry 0 of 3 in the root and 4 of 5 here, the
        // root's key 1 takes this page's key 4.
        if (l == level) {
            if (e + 1 >= n) FPage.RaiseDamaged();
            FPage.UpdateKey(e + 1, FPage.GetPKey(e));
            MarkDirty(FPage);
        } else if (l >= 0) {
            TABSBTreePageRef above = GetPathPage(sessionID, keyPath, l);
            if (keyPath.Item(l).EntryNo + 1 >= above->EntryCount()) above->RaiseDamaged();
            above->UpdateKey(keyPath.Item(l).EntryNo + 1, FPage.GetPKey(e));
            MarkDirty(*above);
        }
    }

    FPage.DeleteEntryAt(e);
    MarkDirty(FPage);
    if (FPage.IsUnderflowed() || FPage.EntryCount() == 0) {
        // TryMerge comes first because after a merge this page may no longer be read. It refuses
        // the root, so a root left with one child arrives at the collapse; any other node may stay
        // with a single entry.
        if (!TryMerge(sessionID, keyPath) && FPage.IsRoot() && FPage.EntryCount() == 1) CollapseRoot(sessionID);
    }
}

// Removes one level by pulling the only child's content up into the root page, so the root's page
// number stays the same. The copy brings the child's leaf flag, which turns the root back into a
// leaf when the child was one.
void TABSBTreeNodeController::CollapseRoot(int32_t sessionID) {
    TABSBTreePageRef child = FPage.GetChildPage(sessionID, 0, nullptr);
    // Kept now, because the reference to the child is given back before its page is removed.
    const int32_t childNo = child->PageNo();
    FPage.CopyFrom(*child, 0, child->EntryCount());
    FPage.SetIsRoot(true);
    FPage.SetLeftPageNo(-1);
    FPage.SetRightPageNo(-1);
    MarkDirty(FPage);
    child.Reset();
    FPage.RemoveIndexPage(sessionID, childNo);
}

// --- freeing ---

void BTreeFreeSubtree(TABSBTreePage& page, int32_t sessionID, bool keepRootPage, int32_t depth,
                      std::unordered_set<int32_t>& seen) {
    if (page.PageNo() < 0) return;
    if (depth >= kMaxKeyPathDepth) RaiseABSError(20036, "Index key path is too deep. PageNo=%d", page.PageNo());
    // Children are fetched without a key path here, so this set is what detects loops, and also a
    // page that two nodes point to, before it would be removed twice.
    if (!seen.insert(page.PageNo()).second) page.RaiseDamaged();
    if (!page.IsLeaf()) {
        for (int32_t i = 0; i < page.EntryCount(); ++i) {
            TABSBTreePageRef child = page.GetChildPage(sessionID, i, nullptr);
            BTreeFreeSubtree(*child, sessionID, keepRootPage, depth + 1, seen);
        }
    }
    // Done after the children, whose numbers are read from this page. A kept root page is left as
    // it is, its entries still naming the removed children.
    if (!(keepRootPage && depth == 0)) page.RemoveIndexPage(sessionID, page.PageNo());
}

// --- integrity ---

void TABSBTreeLeafController::CheckIntegrity(int32_t, TABSKeyPath&) {
    const TABSBTreeKeyRef& keyRef = FPage.KeyRef();
    // Truncated keys that look equal may differ in their full keys, so the order of their
    // references proves nothing. With whole keys, equal ones must have strictly rising references:
    // the same key and reference twice in a row is an error.
    const bool exact = keyRef.ShortKeySize() == keyRef.FullKeySize();
    for (int32_t i = 0; i + 1 < FPage.EntryCount(); ++i) {
        const int32_t c = FPage.CompareKeyAt(false, -1, i + 1, FPage.GetPKey(i));
        const int32_t r = FPage.CompareReferenceAt(FPage.GetPReference(i), i + 1);
        if (c > 0 || (exact && c == 0 && r >= 0))
            RaiseABSError(20028, "Index integrity error. PageNo=%d EntryNo=%d", FPage.PageNo(), i);
    }
}

// Walks the whole subtree depth first, checking the links between neighbouring children, then each
// separator against the entries on both sides of it. The outer links of the first and last child
// cross to other parents and are not compared here.
void TABSBTreeNodeController::CheckIntegrity(int32_t sessionID, TABSKeyPath& keyPath) {
    const int32_t n = FPage.EntryCount();
    const int32_t pageNo = FPage.PageNo();
    for (int32_t i = 0; i < n; ++i) {
        if (keyPath.PageExists(pageNo))
            RaiseABSError(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", pageNo, i);
        keyPath.AddItem(pageNo, i, n);
        TABSBTreePageRef child = FPage.GetIndexPage(sessionID, FPage.ChildPageNo(i));
        if (i > 0 && child->LeftPageNo() != FPage.ChildPageNo(i - 1))
            RaiseABSError(20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", pageNo, i);
        if (i < n - 1 && child->RightPageNo() != FPage.ChildPageNo(i + 1))
            RaiseABSError(20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", pageNo, i);
        child->CheckIntegrity(sessionID, keyPath);
        // Without this the next round would find this node still in the path and report a circular
        // link.
        keyPath.DeleteLastItem();
    }
    // Separator i bounds child i-1 from above and child i from below, for every i >= 1.
    TABSBTreeKeyRef& keyRef = FPage.KeyRef();
    const bool exact = keyRef.ShortKeySize() == keyRef.FullKeySize();
    TABSKeyScratch lastKey(keyRef.ShortKeySize()), lastReference(keyRef.ReferenceSize());
    TABSKeyScratch firstKey(keyRef.ShortKeySize()), firstReference(keyRef.ReferenceSize());
    for (int32_t i = 1; i < n; ++i) {
        if (i + 1 < n && FPage.CompareKeyAt(false, -1, i + 1, FPage.GetPKey(i)) > 0)
            RaiseABSError(20029, "Index integrity error. PageNo=%d EntryNo=%d", pageNo, i);
        FPage.GetIndexPage(sessionID, FPage.ChildPageNo(i - 1))->GetLastEntry(sessionID, lastKey.data(), lastReference.data());
        FPage.GetIndexPage(sessionID, FPage.ChildPageNo(i))->GetFirstEntry(sessionID, firstKey.data(), firstReference.data());
        // Equal keys may lie on both sides of a separator. With separator 20, a left child ending
        // in 20 and a right child starting with 20 pass; an end of 21 fails here and a start of 19
        // fails in the next check.
        if (FPage.CompareKeyAt(false, -1, i, lastKey.data()) > 0)
            RaiseABSError(20030, "Index integrity error. PageNo=%d EntryNo=%d", pageNo, i);
        if (FPage.CompareKeyAt(false, -1, i, firstKey.data()) < 0)
            RaiseABSError(20031, "Index integrity error. PageNo=%d EntryNo=%d", pageNo, i);
        // Compares the two entries that meet at the border between children, a pair no leaf check
        // sees because they stand in different pages.
        if (exact) {
            const int32_t c = keyRef.CompareShortKeys(lastKey.data(), firstKey.data(), false, -1, nullptr, nullptr);
            if (c > 0 || (c == 0 && TABSBTreeKeyRef::CompareReferences(lastReference.data(), firstReference.data(),
                                                                       keyRef.ReferenceSize()) >= 0))
                RaiseABSError(20194, "Index integrity error. PageNo=%d EntryNo=%d", pageNo, i);
        }
    }
}

} // namespace brimlow
