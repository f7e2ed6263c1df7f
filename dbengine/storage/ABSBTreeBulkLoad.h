// Building a B-tree from entries already in tree order, bottom-up: leaves are filled one after
// another and chained, then each node level is made from the first keys of the level below, until
// one level fits in the root page. Every page but the root is filled evenly and at least half full,
// so the tree satisfies the invariants of ABSBTreePage.h and later inserts and deletes work on it as
// on a tree built one entry at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/storage/ABSBTreePage.h"

namespace brimlow {

// Fills the tree whose root is root (an empty root leaf) with count leaf entries. Entry i is
// base + order[i] * entrySize: ShortKeySize key bytes, then the leaf reference; the entries must be
// sorted by key, then by reference, with no two equal. On failure the pages added so far are removed
// again and the root is left an empty leaf. Raises 20035 when root is not an empty root leaf or
// entrySize does not match the tree's leaf entries.
void BTreeLoadSortedEntries(TABSBTreePage& root, int32_t sessionID, const uint8_t* base, size_t entrySize,
                            const uint32_t* order, size_t count);

} // namespace brimlow
