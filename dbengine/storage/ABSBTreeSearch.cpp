// The read side of the B-trees: finding entries, searching by condition, first and last entries and
// keys, and stepping a position along the level chains.
#include <algorithm>
#include <cstring>

#include "dbengine/storage/ABSBTree.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSShortBytes.h"

namespace brimlow {

TABSKeyScratch::TABSKeyScratch(int32_t size) {
    if (size > kInlineSize) FHeap = ABSAllocBuffer(size);
}

namespace {

using K = TABSKeyPathPosition;
using SC = TABSSearchCondition;

// The leaf under the first (or last) child of every level, copying its first (or last) entry.
void EdgeEntry(TABSBTreePage& top, int32_t sessionID, bool first, uint8_t* key, uint8_t* reference) {
    TABSBTreeKeyRef& keyRef = top.KeyRef();
    auto copy = [&](TABSBTreePage& leaf) {
        const int32_t n = leaf.EntryCount();
        if (key != nullptr) std::memset(key, 0, static_cast<size_t>(keyRef.ShortKeySize()));
        if (reference != nullptr) std::memset(reference, 0, keyRef.ReferenceSize());
        if (n == 0) return;
        const int32_t p = first ? 0 : n - 1;
        if (key != nullptr) std::memcpy(key, leaf.GetPKey(p), static_cast<size_t>(leaf.KeyPrefixSize()));
        if (reference != nullptr) std::memcpy(reference, leaf.GetPReference(p), static_cast<size_t>(leaf.ReferenceSize()));
    };
    if (top.IsLeaf()) {
        copy(top);
        return;
    }
    TABSBTreePageRef page = top.GetChildPage(sessionID, first ? 0 : top.EntryCount() - 1, nullptr, true);
    for (int32_t depth = 1; !page->IsLeaf(); ++depth) {
        if (depth >= kMaxKeyPathDepth) RaiseABSError(20036, "Index key path is too deep. PageNo=%d", page->PageNo());
        page = page->GetChildPage(sessionID, first ? 0 : page->EntryCount() - 1, nullptr, true);
    }
    copy(*page);
}

} // namespace

void TABSBTreePage::GetFirstKey(int32_t sessionID, uint8_t* key) { EdgeEntry(*this, sessionID, true, key, nullptr); }
void TABSBTreePage::GetLastKey(int32_t sessionID, uint8_t* key) { EdgeEntry(*this, sessionID, false, key, nullptr); }
void TABSBTreePage::GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) {
    EdgeEntry(*this, sessionID, true, key, reference);
}
void TABSBTreePage::GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) {
    EdgeEntry(*this, sessionID, false, key, reference);
}

// --- stepping ---

namespace {

// Moves a leaf position one entry on: the deepest level that can move does, and every level below it
// goes to the neighbour page along its chain (first or last entry).
bool StepPosition(TABSBTreePage& any, int32_t sessionID, TABSKeyPath& position, bool forward, int32_t emptyPathCode,
                  int32_t chainEndCode) {
    if (position.Count() <= 0) RaiseABSError(emptyPathCode, "Index error: invalid position");
    int32_t level = position.Count() - 1;
    auto atEdge = [&](const TABSKeyPathItem& item) {
        return forward ? item.EntryNo >= item.EntryCount - 1 : item.EntryNo <= 0;
    };
    while (level >= 0 && atEdge(position.Item(level))) --level;
    if (level < 0) return false;
    position.Item(level).EntryNo += forward ? 1 : -1;
    for (int32_t l = level + 1; l < position.Count(); ++l) {
        const int32_t from = position.Item(l).PageNo;
        int32_t neighbour;
        {
            TABSBTreePageRef page = any.GetIndexPage(sessionID, from);
            neighbour = forward ? page->RightPageNo() : page->LeftPageNo();
        }
        if (neighbour < 0) RaiseABSError(chainEndCode, "Index error: invalid page number");
        TABSBTreePageRef next = any.GetIndexPage(sessionID, neighbour);
        const int32_t n = next->EntryCount();
        if (n == 0 || next->IsLeaf() != (l == position.Count() - 1) ||
            (forward ? next->LeftPageNo() : next->RightPageNo()) != from)
            next->RaiseDamaged();
        // A walk meets each page of a level once: more steps than pages mean a chain in a circle.
        const int64_t steps = position.CountStep(forward);
        if (steps >= 1024 && (steps & (steps - 1)) == 0) {
            const int64_t pages = any.IndexPageManager().PageCountLimit();
            if (steps > (pages > 0 ? pages : kMaxKeyPathVisits) + 2 * kMaxKeyPathDepth) next->RaiseDamaged();
        }
        position.Item(l) = {neighbour, forward ? 0 : n - 1, n};
    }
    return true;
}

} // namespace

bool TABSBTreePage::StepNext(int32_t sessionID, TABSKeyPath& position, int32_t emptyPathCode, int32_t chainEndCode) {
    return StepPosition(*this, sessionID, position, true, emptyPathCode, chainEndCode);
}

bool TABSBTreePage::StepPrior(int32_t sessionID, TABSKeyPath& position, int32_t emptyPathCode, int32_t chainEndCode) {
    return StepPosition(*this, sessionID, position, false, emptyPathCode, chainEndCode);
}

TABSBTreePageRef TABSBTreePage::GetPositionLeaf(int32_t sessionID, const TABSKeyPath& position, int32_t emptyPathCode) {
    if (position.Count() <= 0) RaiseABSError(emptyPathCode, "Index error: invalid position");
    TABSBTreePageRef leaf = GetIndexPage(sessionID, position.Last().PageNo);
    if (!leaf->IsLeaf() || position.Last().EntryNo < 0 || position.Last().EntryNo >= leaf->EntryCount())
        leaf->RaiseDamaged();
    return leaf;
}

// --- leaf controller ---

int32_t TABSBTreeLeafController::CompareEntryWithReference(bool, int32_t, int32_t position, const uint8_t* reference,
                                                           const uint8_t*) {
    return FPage.CompareReferenceAt(reference, position);
}

bool TABSBTreeLeafController::FindLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                            int32_t& position) {
    const int32_t n = FPage.EntryCount();
    if (key == nullptr) {
        for (position = 0; position < n; ++position)
            if (FPage.CompareReferenceAt(reference, position) == 0) return true;
        return false;
    }
    K kind;
    int32_t p = FPage.FindPositionInPage(true, sessionID, TABSFindDirection::fdFirst, &kind, 0, reference, key);
    if (kind != K::kppOnKey) return false;
    while (FPage.CompareReferenceAt(reference, p) != 0) {
        ++p;
        if (p >= n || FPage.CompareKeyAt(false, -1, p, key) != 0) return false;
    }
    position = p;
    return true;
}

bool TABSBTreeLeafController::FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                        TABSKeyPath& position) {
    int32_t p = 0;
    if (!FindLeafEntry(sessionID, key, reference, p)) return false;
    position.AddItem(FPage.PageNo(), p, FPage.EntryCount());
    return true;
}

bool TABSBTreeLeafController::GetFirstPosition(int32_t, TABSKeyPath& position) {
    if (FPage.EntryCount() == 0) return false;
    position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
    return true;
}

bool TABSBTreeLeafController::GetLastPosition(int32_t, TABSKeyPath& position) {
    if (FPage.EntryCount() == 0) return false;
    position.AddItem(FPage.PageNo(), FPage.EntryCount() - 1, FPage.EntryCount());
    return true;
}

bool TABSBTreeLeafController::FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TABSSearchCondition op,
                                              TABSKeyPath& position, TABSFoundReference* found) {
    const int32_t n = FPage.EntryCount();
    if (n == 0) return false;
    K kind = K::kppUnknown;
    auto search = [&](TABSFindDirection d) {
        return FPage.FindPositionInPage(true, sessionID, d, &kind, 0, nullptr, key);
    };
    auto onOrBefore = [&] { return kind == K::kppOnKey || kind == K::kppBeforeKey; };
    int32_t p = 0;
    bool hit = false;
    if (op == SC::scNone || key == nullptr) {
        p = first ? 0 : n - 1;
        hit = true;
    } else if (first) {
        switch (op) {
        case SC::scEqual:
            p = search(TABSFindDirection::fdFirst);
            hit = kind == K::kppOnKey;
            break;
        case SC::scLower: {
            int32_t q = search(TABSFindDirection::fdFirst);
            if (onOrBefore()) --q;
            hit = q >= 0;
            break;
        }
        case SC::scGreater:
            p = search(TABSFindDirection::fdLast);
            if (kind == K::kppOnKey) ++p;
            hit = p < n;
            break;
        case SC::scLowerEqual: {
            int32_t q = search(TABSFindDirection::fdFirst);
            if (kind == K::kppBeforeKey) --q;
            hit = q >= 0;
            break;
        }
        case SC::scGreaterEqual:
            p = search(TABSFindDirection::fdFirst);
            hit = p < n;
            break;
        default:
            break;
        }
    } else {
        switch (op) {
        case SC::scEqual:
            p = search(TABSFindDirection::fdLast);
            hit = kind == K::kppOnKey;
            break;
        case SC::scLower:
            p = search(TABSFindDirection::fdFirst);
            if (onOrBefore()) --p;
            hit = p >= 0;
            break;
        case SC::scGreater: {
            p = n - 1;
            int32_t q = search(TABSFindDirection::fdLast);
            if (kind == K::kppOnKey) ++q;
            hit = q < n;
            break;
        }
        case SC::scLowerEqual:
            p = search(TABSFindDirection::fdLast);
            if (kind == K::kppBeforeKey) --p;
            hit = p >= 0;
            break;
        case SC::scGreaterEqual: {
            p = n - 1;
            hit = search(TABSFindDirection::fdAny) < n;
            break;
        }
        default:
            break;
        }
    }
    if (!hit) return false;
    position.AddItem(FPage.PageNo(), p, n);
    if (found && found->Bytes && found->Size == FPage.ReferenceSize()) {
        std::memcpy(found->Bytes, FPage.GetPReference(p), static_cast<size_t>(found->Size));
        found->Set = true;
    }
    return true;
}

// --- node controller ---

int32_t TABSBTreeNodeController::CompareEntryWithReference(bool, int32_t sessionID, int32_t position,
                                                           const uint8_t* reference, const uint8_t* key) {
    const TABSBTreePage::TChildFirstEntry first = FPage.ChildFirstEntry(sessionID, position);
    int32_t c = CompareWithEntry(sessionID, key, reference, first);
    if (c == 0) c = TABSBTreeKeyRef::CompareReferences(reference, first.Reference, FPage.KeyRef().ReferenceSize());
    return c;
}

int32_t TABSBTreeNodeController::DescentPosition(int32_t sessionID, const uint8_t* key, const uint8_t* reference) {
    K kind;
    int32_t p = FPage.FindPositionInPage(false, sessionID, TABSFindDirection::fdAny, &kind, 1, reference, key);
    if (kind == K::kppBeforeKey) --p;
    return std::clamp(p, 0, FPage.EntryCount() - 1);
}

bool TABSBTreeNodeController::ChildRange(int32_t sessionID, const uint8_t* key, TABSSearchCondition op, int32_t& low,
                                         int32_t& high, int32_t* tieFrom, int32_t* tieTo) {
    const int32_t n = FPage.EntryCount();
    low = 0;
    high = n - 1;
    if (tieFrom != nullptr) *tieFrom = *tieTo = -1;
    if (key != nullptr && op != SC::scNone) {
        // Separators of truncated keys that compare equal may still lie on either side of the key:
        // the range then reaches over all of them, and full keys decide below.
        const bool exact = FPage.KeyRef().ShortKeySize() == FPage.KeyRef().FullKeySize();
        // On the key: separators a..b are equal to it; else p = a = b is where it would go.
        int32_t a = 0, b = 0;
        const bool on = FPage.FindRunInPage(false, sessionID, 1, key, a, b) == K::kppOnKey;
        const int32_t p = a;
        switch (op) {
        case SC::scEqual:
            low = on ? std::max(a - 1, 0) : p - 1;
            high = on ? b : p - 1;
            break;
        case SC::scLower:
            high = on ? (exact ? a - 1 : b) : p - 1;
            break;
        case SC::scGreater:
            low = on ? (exact ? b : a - 1) : p - 1;
            break;
        case SC::scLowerEqual:
            high = on ? b : p - 1;
            break;
        case SC::scGreaterEqual:
            low = on ? a - 1 : p - 1;
            break;
        default:
            break;
        }
        if (on && !exact && tieFrom != nullptr) {
            *tieFrom = std::max(a - 1, 0);
            *tieTo = b;
        }
    }
    low = std::max(low, 0);
    high = std::min(high, n - 1);
    return low <= high;
}

bool TABSBTreeNodeController::FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                        TABSKeyPath& position) {
    if (key != nullptr && reference != nullptr) {
        // Key and reference name one place in the tree: descend as inserting would.
        const int32_t p = DescentPosition(sessionID, key, reference);
        position.AddItem(FPage.PageNo(), p, FPage.EntryCount());
        TABSBTreePageRef child = FPage.GetChildPage(sessionID, p, &position);
        if (child->FindEntry(sessionID, key, reference, position)) return true;
        position.DeleteLastItem();
        return false;
    }
    int32_t low, high;
    if (!ChildRange(sessionID, key, key != nullptr ? SC::scEqual : SC::scNone, low, high)) return false;
    for (int32_t i = low; i <= high; ++i) {
        position.AddItem(FPage.PageNo(), i, FPage.EntryCount());
        TABSBTreePageRef child = FPage.GetChildPage(sessionID, i, &position);
        if (child->FindEntry(sessionID, key, reference, position)) return true;
        position.DeleteLastItem();
    }
    return false;
}

bool TABSBTreeNodeController::GetFirstPosition(int32_t sessionID, TABSKeyPath& position) {
    position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
    TABSBTreePageRef child = FPage.GetChildPage(sessionID, 0, &position);
    return child->GetFirstPosition(sessionID, position);
}

bool TABSBTreeNodeController::GetLastPosition(int32_t sessionID, TABSKeyPath& position) {
    const int32_t last = FPage.EntryCount() - 1;
    position.AddItem(FPage.PageNo(), last, FPage.EntryCount());
    TABSBTreePageRef child = FPage.GetChildPage(sessionID, last, &position);
    return child->GetLastPosition(sessionID, position);
}

int32_t TABSBTreeNodeController::CompareWithEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                                  const TABSBTreePage::TChildFirstEntry& entry) {
    TABSBTreeKeyRef& keyRef = FPage.KeyRef();
    return entry.FullKey != nullptr
               ? keyRef.CompareShortKeyWithEntry(key, entry.Key, entry.FullKey, sessionID, reference, entry.Reference)
               : keyRef.CompareShortKeys(key, entry.Key, true, sessionID, reference, entry.Reference);
}

int32_t TABSBTreeNodeController::CompareWithFirstEntry(int32_t sessionID, const uint8_t* key, int32_t position) {
    return CompareWithEntry(sessionID, key, nullptr, FPage.ChildFirstEntry(sessionID, position));
}

void TABSBTreeNodeController::NarrowTie(int32_t sessionID, const uint8_t* key, int32_t from, int32_t to, int32_t* below,
                                        int32_t* notAbove) {
    // cmp(c): key against the first entry of child c, through full keys; each child is compared once.
    // The first entries ascend, so "below key" and "not above key" each hold for a run of children
    // from the left; child from needs no look: nothing before it can hold what is sought.
    constexpr int8_t kUnknown = 2;
    int8_t memo[64]; // the children nearest to from
    std::fill(std::begin(memo), std::end(memo), kUnknown);
    auto cmp = [&](int32_t c) {
        int8_t none = kUnknown;
        int8_t& m = c - from < int32_t(std::size(memo)) ? memo[c - from] : none;
        if (m == kUnknown) {
            const int32_t r = CompareWithFirstEntry(sessionID, key, c);
            m = static_cast<int8_t>(r > 0 ? 1 : (r < 0 ? -1 : 0));
        }
        return m;
    };
    // The last child in lo..to (lo > from) whose first entry satisfies pred, else from.
    auto lastWhere = [&](int32_t lo, auto pred) {
        int32_t result = lo - 1, hi = to;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (pred(cmp(mid))) {
                result = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return std::max(result, from);
    };
    int32_t strict = from;
    if (below != nullptr) *below = strict = lastWhere(from + 1, [](int8_t c) { return c > 0; });
    if (notAbove != nullptr) {
        // Usually the next child already starts above the key.
        int32_t lo = strict + 1;
        if (lo <= to && cmp(lo) < 0)
            *notAbove = strict;
        else
            *notAbove = lastWhere(lo, [](int8_t c) { return c >= 0; });
    }
}

int32_t TABSBTreeNodeController::CompareWithChild(int32_t sessionID, const uint8_t* key, int32_t position,
                                                  bool& tiesAhead, const uint8_t* entries, int32_t entrySize) {
    TABSBTreeKeyRef& keyRef = FPage.KeyRef();
    const uint8_t* separator = entries + static_cast<size_t>(position) * entrySize;
    // Node references are page numbers, never records: the separator alone is compared.
    const int32_t c =
        keyRef.CompareShortKeys(key, separator, false, sessionID, nullptr, separator + keyRef.ShortKeySize());
    if (c != 0) return c;
    if (!tiesAhead) {
        tiesAhead = true;
        PrefetchTiedChildren(position, entries, entrySize);
    }
    return CompareWithFirstEntry(sessionID, key, position);
}

void TABSBTreeNodeController::PrefetchTiedChildren(int32_t position, const uint8_t* entries, int32_t entrySize) {
    // The comparisons that follow go by the first entries of this child's neighbours with the same
    // separator: their lines are fetched together instead of one after another.
    constexpr int32_t kReach = 8;
    const size_t keySize = static_cast<size_t>(FPage.KeyRef().ShortKeySize());
    const uint8_t* separator = entries + static_cast<size_t>(position) * entrySize;
    auto same = [&](int32_t p) {
        return ABSSameBytes(entries + static_cast<size_t>(p) * entrySize, separator, keySize);
    };
    FPage.PrefetchChildFirstEntry(position);
    for (int32_t p = position - 1; p >= 1 && p >= position - kReach && same(p); --p) FPage.PrefetchChildFirstEntry(p);
    for (int32_t p = position + 1; p < FPage.EntryCount() && p <= position + kReach && same(p); ++p)
        FPage.PrefetchChildFirstEntry(p);
}

bool TABSBTreeNodeController::FindFirstEqual(int32_t sessionID, const uint8_t* key, TABSKeyPath& position,
                                             TABSFoundReference* found) {
    // One binary search for the last child whose first entry sorts below the key (child 0 when none):
    // separators that tell decide, ties go by the children's first entries through full keys. The
    // first equal entry is in that child or starts the next one.
    const int32_t n = FPage.EntryCount();
    const uint8_t* const entries = FPage.GetPKey(0);
    const int32_t entrySize = FPage.EntrySize();
    int32_t lo = 1, hi = n - 1, nextCmp = -1; // nextCmp: the key against child hi + 1 once probed
    bool tiesAhead = false;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t c = CompareWithChild(sessionID, key, mid, tiesAhead, entries, entrySize);
        if (c > 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            nextCmp = c;
        }
    }
    for (int32_t i = hi; i < n; ++i) {
        if (i > hi) {
            // The next child starts at or above the key: past it only when it starts with the key.
            // Children were taken since the search: the entries are found again.
            const int32_t c =
                i == hi + 1 ? nextCmp : CompareWithChild(sessionID, key, i, tiesAhead, FPage.GetPKey(0), entrySize);
            if (c < 0) return false;
        }
        // The next child starts with the key: this child holds it only in a run that ends at its last
        // entry, so a leaf whose last entry differs is passed over without searching it.
        const bool nextStartsWithKey = i == hi && i + 1 < n && nextCmp == 0;
        position.AddItem(FPage.PageNo(), i, n);
        TABSBTreePageRef child = FPage.GetChildPage(sessionID, i, &position, nextStartsWithKey);
        if (nextStartsWithKey && child->IsLeaf()) {
            const int32_t last = child->EntryCount() - 1;
            if (last < 0 || child->CompareKeyAt(true, sessionID, last, key) != 0) {
                // The first equal entry is the first of the next child's subtree.
                child.Reset();
                position.DeleteLastItem();
                const int32_t depth = position.Count();
                position.AddItem(FPage.PageNo(), i + 1, n);
                TABSBTreePageRef next = FPage.GetChildPage(sessionID, i + 1, &position, true);
                if (next->GetFirstPosition(sessionID, position)) return true;
                while (position.Count() > depth) position.DeleteLastItem();
                return false;
            }
        }
        if (child->FindByCondition(sessionID, true, key, SC::scEqual, position, found)) return true;
        position.DeleteLastItem();
    }
    return false;
}

bool TABSBTreeNodeController::FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TABSSearchCondition op,
                                              TABSKeyPath& position, TABSFoundReference* found) {
    if (first && op == SC::scEqual && key != nullptr && FPage.KeyRef().ShortKeySize() != FPage.KeyRef().FullKeySize())
        return FindFirstEqual(sessionID, key, position, found);
    int32_t low, high, tieFrom, tieTo;
    if (!ChildRange(sessionID, key, op, low, high, &tieFrom, &tieTo)) return false;
    bool lazyHigh = false;
    if (tieTo > tieFrom) {
        // Separators that could not tell widened the range over children tieFrom..tieTo; their first
        // entries, compared through full keys, show where satisfying entries start and end.
        int32_t below = tieFrom, notAbove = tieFrom;
        const bool narrowLow = first ? op == SC::scEqual || op == SC::scGreater || op == SC::scGreaterEqual
                                     : op == SC::scEqual;
        bool narrowHigh = first ? op == SC::scEqual : op == SC::scEqual || op == SC::scLower || op == SC::scLowerEqual;
        // The first equal entry: the children after the one found below start at or above the key, so
        // the high end is settled one child at a time below, only when the search goes past a child.
        lazyHigh = first && op == SC::scEqual;
        if (lazyHigh) narrowHigh = false;
        const bool needBelow = (narrowLow && op != SC::scGreater) || (narrowHigh && op == SC::scLower);
        const bool needNotAbove = (narrowLow && op == SC::scGreater) || (narrowHigh && op != SC::scLower);
        NarrowTie(sessionID, key, tieFrom, tieTo, needBelow ? &below : nullptr, needNotAbove ? &notAbove : nullptr);
        if (narrowLow) low = std::max(low, op == SC::scGreater ? notAbove : below);
        if (narrowHigh) high = std::min(high, op == SC::scLower ? below : notAbove);
        if (low > high) return false;
    }
    for (int32_t k = 0; k <= high - low; ++k) {
        const int32_t i = first ? low + k : high - k;
        if (lazyHigh && k > 0 && CompareWithFirstEntry(sessionID, key, i) < 0)
            return false; // this child and the rest start above the key
        position.AddItem(FPage.PageNo(), i, FPage.EntryCount());
        TABSBTreePageRef child = FPage.GetChildPage(sessionID, i, &position);
        if (child->FindByCondition(sessionID, first, key, op, position, found)) return true;
        position.DeleteLastItem();
    }
    return false;
}

} // namespace brimlow
