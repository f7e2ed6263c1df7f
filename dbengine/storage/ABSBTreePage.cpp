#include "dbengine/storage/ABSBTreePage.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "dbengine/storage/ABSBTree.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSShortBytes.h"

namespace brimlow {

void TABSBTreePage::RaiseDamaged() const {
    RaiseABSError(20035, "Index page is damaged. PageNo=%d", LPage != nullptr ? PageNo() : -1);
}

int32_t TABSBTreePage::EntryBytesLimit() const {
    return LPage->BufferSize() - LPageManager->PageHeaderSize() - kBTreePageHeaderSize;
}

int32_t TABSBTreePage::Capacity() const {
    const int32_t entrySize = EntrySize();
    const int32_t area = PageDataSize() - EntriesOffset();
    return entrySize > 0 && area > 0 ? area / entrySize : 0;
}

void TABSBTreePage::Init() {
    SetIsRoot(false);
    SetIsLeaf(false);
    SetLeftPageNo(-1);
    SetRightPageNo(-1);
    SetHasKeys(false);
    SetHasSuffixes(false);
    SetKeyPrefixSize(0);
    SetEntryCount(0);
    SetPagePrefixSize(0);
}

void TABSBTreePage::InitAsRoot() {
    Init();
    SetIsRoot(true);
    SetIsLeaf(true);
    SetHasKeys(true);
    SetKeyPrefixSize(LKeyRef->ShortKeySize());
    // A tree needs room for a few entries per page to split and merge.
    const int32_t leafCapacity = Capacity();
    SetIsLeaf(false);
    const int32_t nodeCapacity = Capacity();
    SetIsLeaf(true);
    if (LKeyRef->ShortKeySize() <= 0 || LKeyRef->ShortKeySize() > 0xFFFF || leafCapacity < 3 || nodeCapacity < 3)
        RaiseABSError(20041, "Index key is too long for the page size. Key size=%d", LKeyRef->ShortKeySize());
}

void TABSBTreePage::CheckHeader() const {
    // Every page a search takes is checked: the header fields are read from one body pointer.
    const uint8_t* buffer = LPage != nullptr ? LPage->PageBuffer() : nullptr;
    if (buffer == nullptr) RaiseDamaged();
    const int32_t headerSize = LPageManager->PageHeaderSize();
    const uint8_t* body = buffer + headerSize;
    const int32_t limit = LPage->BufferSize() - headerSize - kBTreePageHeaderSize; // EntryBytesLimit
    const bool leaf = body[1] != 0;
    const int32_t keySize = LoadLE<uint16_t>(body + 12);
    const int32_t entrySize = keySize + (leaf ? LKeyRef->ReferenceSize() : kBTreeNodeReferenceSize) +
                              (body[11] != 0 ? kBTreeSuffixPtrSize : 0); // EntrySize
    const int32_t count = LoadLE<uint16_t>(body + 14);
    const int32_t prefixSize = LoadLE<uint16_t>(body + 16);
    if (keySize != LKeyRef->ShortKeySize() || entrySize <= 0 || prefixSize > limit ||
        int64_t(prefixSize) + int64_t(count) * entrySize > limit || (count == 0 && !leaf))
        RaiseDamaged();
}

void TABSBTreePage::UpdateKey(int32_t position, const uint8_t* key) {
    std::memmove(GetPKey(position), key, static_cast<size_t>(KeyPrefixSize()));
}

void TABSBTreePage::UpdateReference(int32_t position, const uint8_t* reference) {
    std::memmove(GetPReference(position), reference, static_cast<size_t>(ReferenceSize()));
}

int32_t TABSBTreePage::ChildPageNo(int32_t position) const {
    if (position < 0 || position >= EntryCount()) RaiseDamaged();
    const int32_t pageNo = LoadLE<int32_t>(GetPReference(position));
    if (pageNo < 0) RaiseDamaged();
    return pageNo;
}

void TABSBTreePage::CopyFrom(const TABSBTreePage& source, int32_t startNo, int32_t count) {
    const int32_t offset = source.EntriesOffset();
    const int32_t entrySize = source.EntrySize();
    if (startNo < 0 || count < 0 || startNo + count > source.EntryCount() ||
        int64_t(offset) + int64_t(count) * entrySize > int64_t(EntryBytesLimit()) + kBTreePageHeaderSize)
        RaiseDamaged();
    std::memmove(PageData(), source.PageData(), static_cast<size_t>(offset));
    std::memmove(PageData() + offset, source.GetPKey(startNo), static_cast<size_t>(count) * entrySize);
    SetEntryCount(count);
}

void TABSBTreePage::CheckRunFits(const TABSBTreePage& source, int32_t startNo, int32_t count) const {
    const int32_t entrySize = EntrySize();
    const int32_t n = EntryCount();
    if (source.EntrySize() != entrySize || startNo < 0 || count < 0 || startNo + count > source.EntryCount() ||
        int64_t(PagePrefixSize()) + int64_t(n + count) * entrySize > EntryBytesLimit() || n + count > 0xFFFF)
        RaiseDamaged();
}

void TABSBTreePage::AppendFrom(const TABSBTreePage& source, int32_t startNo, int32_t count) {
    CheckRunFits(source, startNo, count);
    const int32_t entrySize = EntrySize();
    const int32_t n = EntryCount();
    std::memmove(GetPKey(n), source.GetPKey(startNo), static_cast<size_t>(count) * entrySize);
    SetEntryCount(n + count);
}

void TABSBTreePage::InsertFrom(const TABSBTreePage& source, int32_t startNo, int32_t count) {
    CheckRunFits(source, startNo, count);
    const int32_t entrySize = EntrySize();
    const int32_t n = EntryCount();
    std::memmove(GetPKey(count), GetPKey(0), static_cast<size_t>(n) * entrySize);
    std::memmove(GetPKey(0), source.GetPKey(startNo), static_cast<size_t>(count) * entrySize);
    SetEntryCount(n + count);
}

bool TABSBTreePage::HasRoomForEntry() const {
    return (EntryCount() + 1) * EntrySize() + kBTreePageHeaderSize + PagePrefixSize() <= PageDataSize();
}

bool TABSBTreePage::IsOverflowed() const {
    return EntryCount() * EntrySize() + kBTreePageHeaderSize + PagePrefixSize() > PageDataSize();
}

bool TABSBTreePage::IsUnderflowed() const {
    return (PageDataSize() - kBTreePageHeaderSize - PagePrefixSize()) / 2 > EntryCount() * EntrySize();
}

bool TABSBTreePage::CanMergeWith(const TABSBTreePage& other) const {
    return (EntryCount() + other.EntryCount()) * EntrySize() + EntriesOffset() < other.PageDataSize();
}

void TABSBTreePage::EnlargeForOneEntry() { EnlargePageBuffer(PageSize() + EntrySize()); }

void TABSBTreePage::InsertEntryAt(const uint8_t* key, const uint8_t* reference, int32_t position) {
    const int32_t n = EntryCount();
    const int32_t entrySize = EntrySize();
    if (position < 0 || position > n || n >= 0xFFFF) RaiseDamaged();
    if (!HasRoomForEntry() && int64_t(PagePrefixSize()) + int64_t(n + 1) * entrySize > EntryBytesLimit())
        EnlargeForOneEntry();
    if (int64_t(PagePrefixSize()) + int64_t(n + 1) * entrySize > EntryBytesLimit()) RaiseDamaged();
    uint8_t* entry = GetPKey(position);
    std::memmove(entry + entrySize, entry, static_cast<size_t>(n - position) * entrySize);
    std::memset(entry, 0, static_cast<size_t>(KeyPrefixSize()));
    if (key != nullptr) std::memcpy(entry, key, static_cast<size_t>(KeyPrefixSize()));
    std::memcpy(entry + KeyPrefixSize(), reference, static_cast<size_t>(ReferenceSize()));
    SetEntryCount(n + 1);
}

void TABSBTreePage::DeleteEntryAt(int32_t position) { DeleteEntriesAt(position, 1); }

void TABSBTreePage::DeleteEntriesAt(int32_t position, int32_t count) {
    const int32_t n = EntryCount();
    if (n < 1) RaiseABSError(20025, "Index error: page is empty");
    if (position < 0 || count < 1 || count > n - position) RaiseDamaged();
    const auto entrySize = static_cast<size_t>(EntrySize());
    uint8_t* entry = GetPKey(position);
    std::memmove(entry, entry + static_cast<size_t>(count) * entrySize,
                 static_cast<size_t>(n - count - position) * entrySize);
    SetEntryCount(n - count);
}

int32_t TABSBTreePage::CompareReferenceAt(const uint8_t* reference, int32_t position) const {
    return TABSBTreeKeyRef::CompareReferences(reference, GetPReference(position), ReferenceSize());
}

namespace {

const char kLeafFullKeysKind = 0;

// Full keys of a leaf's entries whose short keys cannot tell them apart, kept beside the cached leaf
// so that searches compare with them instead of reading their records. They are current for one
// session under one content stamp of the page manager, as the first entries a node keeps: any page of
// the manager written, added, removed, read or synchronized since, or changes applied or cancelled,
// and they are made again (an index entry changes with the key of its record). Each kept key also
// holds its entry's reference, checked on every use. Keys are kept only from the second search of the
// leaf under one stamp: while the tree is written the stamp moves with every change, and keeping
// would not pay.
//
// The block behind the object: a slot per entry (0: none kept, else 1 + the kept key's number), then
// the kept keys, each the entry's reference and its full key, in the order they were made.
class TABSLeafFullKeys final : public TABSPageAttachment {
public:
    static std::unique_ptr<TABSLeafFullKeys> Make(const TABSBTreePage& leaf, int32_t capacity) {
        const TABSBTreeKeyRef& k = leaf.KeyRef();
        const int32_t slots = leaf.EntryCount() + 8; // room for the splits' extra entry and a few inserts
        const size_t keySize = size_t(k.ReferenceSize()) + size_t(k.FullKeySize());
        void* block = ::operator new(sizeof(TABSLeafFullKeys) + SlotsSize(slots) + keySize * size_t(capacity));
        return std::unique_ptr<TABSLeafFullKeys>(new (block) TABSLeafFullKeys(slots, capacity, keySize));
    }
    static void operator delete(void* block) { ::operator delete(block); }
    static TABSLeafFullKeys* Of(const TABSBTreePage& leaf) {
        TABSPageAttachment* attachment = leaf.Page()->Attachment();
        return attachment != nullptr && attachment->Kind == &kLeafFullKeysKind ? static_cast<TABSLeafFullKeys*>(attachment)
                                                                               : nullptr;
    }

    bool IsFor(const TABSBTreePage& leaf, int32_t sessionID, uint64_t stamp) const {
        return FStamp == stamp && FSessionID == sessionID && FPageNo == leaf.PageNo() && FKeyRef == &leaf.KeyRef() &&
               FCount == leaf.EntryCount() && FKeySize == size_t(leaf.KeyRef().ReferenceSize()) +
                                                          size_t(leaf.KeyRef().FullKeySize());
    }
    bool HasSlotsFor(const TABSBTreePage& leaf) const { return leaf.EntryCount() <= FSlots; }
    int32_t SlotCount() const { return FSlots; }
    // Current from now on, with nothing kept until Warm. Requires: HasSlotsFor(leaf).
    void Reset(const TABSBTreePage& leaf, int32_t sessionID, uint64_t stamp) {
        FStamp = stamp;
        FSessionID = sessionID;
        FPageNo = leaf.PageNo();
        FKeyRef = &leaf.KeyRef();
        FCount = leaf.EntryCount();
        FWarm = false;
        FNotWorth = false;
    }
    // Kept keys would not pay under this stamp (the records are read in place).
    bool NotWorth() const { return FNotWorth; }
    void SetNotWorth() { FNotWorth = true; }
    bool IsWarm() const { return FWarm; }
    // Keys are kept from now on.
    void Warm() {
        std::memset(Slots(), 0, SlotsSize(FCount));
        FUsed = 0;
        FWarm = true;
    }
    // A copy of what old keeps, with room for capacity keys. Requires: old is warm.
    void Take(const TABSLeafFullKeys& old) {
        FStamp = old.FStamp;
        FSessionID = old.FSessionID;
        FPageNo = old.FPageNo;
        FKeyRef = old.FKeyRef;
        FCount = old.FCount;
        FWarm = true;
        FUsed = old.FUsed;
        std::memcpy(Slots(), old.Slots(), SlotsSize(FCount));
        std::memcpy(Key(0), old.Key(0), FKeySize * size_t(FUsed));
    }
    uint16_t& Slot(int32_t position) { return Slots()[position]; }
    uint16_t Slot(int32_t position) const { return Slots()[position]; }
    uint8_t* Key(int32_t number) { return Block() + SlotsSize(FSlots) + FKeySize * size_t(number); }
    const uint8_t* Key(int32_t number) const {
        return const_cast<TABSLeafFullKeys*>(this)->Key(number);
    }
    int32_t Used() const { return FUsed; }
    int32_t Capacity() const { return FCapacity; }
    void Use() { ++FUsed; }

private:
    TABSLeafFullKeys(int32_t slots, int32_t capacity, size_t keySize)
        : TABSPageAttachment(&kLeafFullKeysKind), FKeySize(keySize), FSlots(slots), FCapacity(capacity) {
        std::memset(Slots(), 0, SlotsSize(slots));
    }
    static size_t SlotsSize(int32_t slots) { return (size_t(slots) * sizeof(uint16_t) + 7) / 8 * 8; }
    uint8_t* Block() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint16_t* Slots() { return reinterpret_cast<uint16_t*>(Block()); }
    const uint16_t* Slots() const { return reinterpret_cast<const uint16_t*>(this + 1); }

    uint64_t FStamp = 0;
    const TABSBTreeKeyRef* FKeyRef = nullptr;
    size_t FKeySize;
    int32_t FSessionID = 0;
    int32_t FPageNo = -1;
    int32_t FCount = 0;
    int32_t FSlots;
    int32_t FCapacity;
    int32_t FUsed = 0;
    bool FWarm = false;
    bool FNotWorth = false;
};

// Readies the full keys a leaf keeps for a search of sessionID; true when they may be used (from the
// second search under one stamp on).
bool PrepareLeafFullKeys(TABSBTreePage& leaf, int32_t sessionID) {
    const uint64_t stamp = leaf.IndexPageManager().ContentStamp();
    TABSLeafFullKeys* keys = TABSLeafFullKeys::Of(leaf);
    if (keys != nullptr && keys->IsFor(leaf, sessionID, stamp)) {
        if (keys->NotWorth()) return false;
        if (!keys->IsWarm()) {
            // A record kept in place is read as fast as a kept key: nothing to gain.
            if (leaf.EntryCount() > 0 && leaf.KeyRef().EntryFullKeyInPlace(sessionID, leaf.GetPReference(0))) {
                keys->SetNotWorth();
                return false;
            }
            keys->Warm();
        }
        return true;
    }
    // A page that was a node before (the root) may still carry what the node kept: replaced.
    if (keys == nullptr || !keys->HasSlotsFor(leaf)) {
        std::unique_ptr<TABSLeafFullKeys> fresh = TABSLeafFullKeys::Make(leaf, keys != nullptr ? keys->Capacity() : 4);
        keys = fresh.get();
        leaf.Page()->SetAttachment(std::move(fresh));
    }
    keys->Reset(leaf, sessionID, stamp);
    return false;
}

// The full key a warm leaf keeps for the entry at position, made from its record when not kept yet;
// nullptr when the leaf keeps none now (then the record is read as usual).
const uint8_t* LeafEntryFullKey(const TABSBTreePage& leaf, int32_t sessionID, int32_t position) {
    TABSLeafFullKeys* keys = TABSLeafFullKeys::Of(leaf);
    if (keys == nullptr || !keys->IsWarm() ||
        !keys->IsFor(leaf, sessionID, leaf.IndexPageManager().ContentStamp()) || position < 0 ||
        position >= leaf.EntryCount())
        return nullptr;
    TABSBTreeKeyRef& keyRef = leaf.KeyRef();
    const size_t referenceSize = keyRef.ReferenceSize();
    const uint8_t* reference = leaf.GetPReference(position);
    if (const uint16_t slot = keys->Slot(position); slot != 0) {
        const uint8_t* kept = keys->Key(slot - 1);
        if (std::memcmp(kept, reference, referenceSize) == 0) return kept + referenceSize;
    }
    if (keys->Used() >= 0xFFFF) return nullptr;
    if (keys->Used() >= keys->Capacity()) {
        std::unique_ptr<TABSLeafFullKeys> fresh =
            TABSLeafFullKeys::Make(leaf, std::min(std::max(keys->Capacity() * 2, 4), 0xFFFF));
        fresh->Take(*keys);
        keys = fresh.get();
        leaf.Page()->SetAttachment(std::move(fresh));
    }
    uint8_t* kept = keys->Key(keys->Used());
    std::memcpy(kept, reference, referenceSize);
    // Reading the record may itself move the stamp (a page read from storage): the key is right now,
    // and the next use makes it again.
    if (!keyRef.MakeEntryFullKey(sessionID, reference, kept + referenceSize)) return nullptr;
    keys->Slot(position) = static_cast<uint16_t>(keys->Used() + 1);
    keys->Use();
    return kept + referenceSize;
}

// Asks the memory for the full key a warm leaf keeps for position; false when it keeps none.
bool PrefetchLeafEntryFullKey(const TABSBTreePage& leaf, int32_t position) {
    const TABSLeafFullKeys* keys = TABSLeafFullKeys::Of(leaf);
    // A hint only: the slot may be stale, but it is read inside the block.
    if (keys == nullptr || !keys->IsWarm() || position < 0 || position >= keys->SlotCount()) return false;
    const uint16_t slot = keys->Slot(position);
    if (slot == 0 || slot > keys->Used()) return false;
    const uint8_t* kept = keys->Key(slot - 1);
    __builtin_prefetch(kept);
    __builtin_prefetch(kept + leaf.KeyRef().ReferenceSize() + leaf.KeyRef().FullKeySize() - 1);
    return true;
}

// The full key of one leaf entry for a comparison, from what the leaf keeps.
class TABSKeptEntryFullKey final : public TABSEntryFullKeySource {
public:
    TABSKeptEntryFullKey(const TABSBTreePage& leaf, int32_t sessionID, int32_t position)
        : FLeaf(leaf), FSessionID(sessionID), FPosition(position) {}
    const uint8_t* EntryFullKey() override { return LeafEntryFullKey(FLeaf, FSessionID, FPosition); }

private:
    const TABSBTreePage& FLeaf;
    int32_t FSessionID;
    int32_t FPosition;
};

// The key against the entries of one page, read in place. Node references are page numbers, never
// records: full keys are only fetched on leaves. Keys of a simple shape are compared here.
struct TABSEntryComparer {
    TABSBTreeKeyRef* KeyRef;
    const uint8_t* Entries;
    int32_t EntrySize;
    int32_t KeySize;
    bool Full;
    int32_t SessionID;
    const uint8_t* Key;
    TABSKeyShape Shape = TABSKeyShape::ksAny;
    int32_t Count = 0;
    // Set on a leaf of truncated keys: entries whose short keys equal the key are told apart by full
    // keys, so at the first such entry the full keys of its equal neighbours are asked for at once
    // (the comparisons that follow read them one after another).
    bool* TiesAhead = nullptr;
    // Set on a leaf that keeps the full keys of tied entries (PrepareLeafFullKeys).
    TABSBTreePage* KeptFullKeys = nullptr;
    int32_t operator()(int32_t position) const {
        const uint8_t* entry = Entries + position * EntrySize;
        if (TiesAhead != nullptr && !*TiesAhead && ABSSameBytes(Key, entry, static_cast<size_t>(KeySize))) {
            *TiesAhead = true;
            PrefetchTies(position);
        }
        switch (Shape) {
        case TABSKeyShape::ksFlaggedInt32:
            if (Key[0] != 0 || entry[0] != 0) return Key[0] != 0 ? (entry[0] != 0 ? 0 : -1) : 1;
            return Order(LoadLE<int32_t>(Key + 1), LoadLE<int32_t>(entry + 1));
        case TABSKeyShape::ksInt32:
            return Order(LoadLE<int32_t>(Key), LoadLE<int32_t>(entry));
        default:
            if (KeptFullKeys != nullptr) {
                TABSKeptEntryFullKey source(*KeptFullKeys, SessionID, position);
                return KeyRef->CompareShortKeyWithEntrySource(Key, entry, SessionID, nullptr, entry + KeySize, source);
            }
            return KeyRef->CompareShortKeys(Key, entry, Full, SessionID, nullptr, entry + KeySize);
        }
    }
    static int32_t Order(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
    void PrefetchTies(int32_t position) const {
        constexpr int32_t kReach = 16;
        auto equal = [&](int32_t p) {
            return ABSSameBytes(Key, Entries + p * EntrySize, static_cast<size_t>(KeySize));
        };
        Prefetch(position);
        for (int32_t p = position - 1; p >= 0 && p >= position - kReach && equal(p); --p) Prefetch(p);
        for (int32_t p = position + 1; p < Count && p <= position + kReach && equal(p); ++p) Prefetch(p);
    }
    void Prefetch(int32_t position) const {
        if (KeptFullKeys == nullptr || !PrefetchLeafEntryFullKey(*KeptFullKeys, position))
            KeyRef->PrefetchFullKey(SessionID, Entries + position * EntrySize + KeySize);
    }
};

// Keys of a simple shape against the entries of one page, as TABSEntryComparer compares them, with
// the key read once: each entry maps to an Int64 that orders as the entries do (a null flag below
// every value, two nulls equal).
struct TABSFlaggedInt32Comparer {
    const uint8_t* Entries;
    int32_t EntrySize;
    int64_t Key;
    static int64_t Value(const uint8_t* key) {
        return key[0] != 0 ? std::numeric_limits<int64_t>::min() : int64_t{LoadLE<int32_t>(key + 1)};
    }
    int32_t operator()(int32_t position) const {
        const int64_t e = Value(Entries + position * EntrySize);
        return Key < e ? -1 : (Key > e ? 1 : 0);
    }
};

struct TABSInt32Comparer {
    const uint8_t* Entries;
    int32_t EntrySize;
    int32_t Key;
    int32_t operator()(int32_t position) const {
        const int32_t e = LoadLE<int32_t>(Entries + position * EntrySize);
        return Key < e ? -1 : (Key > e ? 1 : 0);
    }
};

// Calls search with a comparer of a simple shape for key on entries and answers true, or answers
// false when the key's shape has none (TABSEntryComparer then compares).
template <typename Search>
bool WithShapeComparer(TABSKeyShape shape, const uint8_t* entries, int32_t entrySize, const uint8_t* key,
                       Search&& search) {
    switch (shape) {
    case TABSKeyShape::ksFlaggedInt32:
        search(TABSFlaggedInt32Comparer{entries, entrySize, TABSFlaggedInt32Comparer::Value(key)});
        return true;
    case TABSKeyShape::ksInt32:
        search(TABSInt32Comparer{entries, entrySize, LoadLE<int32_t>(key)});
        return true;
    default:
        return false;
    }
}

// The far end of the run of entries equal to the key that holds the known equal entry `equal`,
// walking by step (-1 or 1) no further than limit: steps that double, then halve (one comparison when
// the run ends next to it).
template <typename Compare>
int32_t RunEnd(const Compare& compareAt, int32_t equal, int32_t step, int32_t limit) {
    int32_t jump = 1;
    int32_t beyond = -1; // known different, or past the limit
    for (;;) {
        const int32_t probe = equal + step * jump;
        if (step < 0 ? probe < limit : probe > limit) {
            beyond = limit + step;
            break;
        }
        if (compareAt(probe) != 0) {
            beyond = probe;
            break;
        }
        equal = probe;
        jump *= 2;
    }
    while (std::abs(beyond - equal) > 1) {
        const int32_t probe = equal + (beyond - equal) / 2;
        if (compareAt(probe) == 0)
            equal = probe;
        else
            beyond = probe;
    }
    return equal;
}

} // namespace

int32_t TABSBTreePage::CompareKeyAt(bool mayUseFullKeys, int32_t sessionID, int32_t position, const uint8_t* key) const {
    // Node references are page numbers, never records: full keys are only fetched on leaves.
    const uint8_t* entry = GetPKey(position);
    const uint8_t* reference = entry + KeyPrefixSize();
    const bool leaf = IsLeaf();
    if (mayUseFullKeys && leaf && LKeyRef->ShortKeySize() != LKeyRef->FullKeySize()) {
        const TABSLeafFullKeys* keys = TABSLeafFullKeys::Of(*this);
        if (keys != nullptr && keys->IsWarm()) {
            TABSKeptEntryFullKey source(*this, sessionID, position);
            return LKeyRef->CompareShortKeyWithEntrySource(key, entry, sessionID, nullptr, reference, source);
        }
    }
    return LKeyRef->CompareShortKeys(key, entry, mayUseFullKeys && leaf, sessionID, nullptr, reference);
}

int32_t TABSBTreePage::FindPositionInPage(bool mayUseFullKeys, int32_t sessionID, TABSFindDirection direction,
                                          TABSKeyPathPosition* kind, int32_t lowBound, const uint8_t* reference,
                                          const uint8_t* key) {
    const int32_t n = EntryCount();
    if (n == 0) {
        if (kind) *kind = TABSKeyPathPosition::kppEOF;
        return 0;
    }
    // The entries are read in place; nothing below changes this page.
    const uint8_t* const entries = PageData() + EntriesOffset();
    const int32_t entrySize = EntrySize();
    const int32_t keySize = KeyPrefixSize();
    const bool leaf = IsLeaf();
    const bool full = mayUseFullKeys && leaf;
    // Where full keys may tell short keys apart, the general comparer asks for them ahead.
    const bool tiesMayNeedFullKeys = full && key != nullptr && LKeyRef->ShortKeySize() != LKeyRef->FullKeySize();
    int32_t result = 0;
    // The lines the probes touch were asked for when the page was taken (GetIndexPage).
    auto search = [&](const auto& compare) {
        int32_t lo = lowBound, hi = n - 1, mid = 0;
        for (;;) {
            // The first probe is made even when lo > hi; lo + hi is never negative at a probe.
            mid = static_cast<int32_t>(static_cast<uint32_t>(lo + hi) / 2);
            int32_t c = compare(mid);
            if (c == 0 && reference != nullptr) {
                c = leaf ? TABSBTreeKeyRef::CompareReferences(reference, entries + mid * entrySize + keySize,
                                                              ReferenceSize())
                         : TABSBTreeNodeController(*this).CompareEntryWithReference(mayUseFullKeys, sessionID, mid,
                                                                                   reference, key);
            }
            if (c == 0) break;
            if (c < 0)
                hi = mid - 1;
            else
                lo = mid + 1;
            if (lo > hi) {
                if (kind) *kind = TABSKeyPathPosition::kppBeforeKey;
                result = lo;
                return;
            }
        }
        if (kind) *kind = TABSKeyPathPosition::kppOnKey;
        // The entries equal to key form one run around mid.
        result = direction == TABSFindDirection::fdAny     ? mid
                 : direction == TABSFindDirection::fdFirst ? RunEnd(compare, mid, -1, lowBound)
                                                           : RunEnd(compare, mid, 1, n - 1);
    };
    const TABSKeyShape shape = LKeyRef->KeyShape();
    if (!tiesMayNeedFullKeys && key != nullptr && WithShapeComparer(shape, entries, entrySize, key, search))
        return result;
    TABSEntryComparer compareAt{LKeyRef, entries, entrySize, keySize, full, sessionID, key, shape, n};
    bool tiesAhead = false;
    if (tiesMayNeedFullKeys) {
        compareAt.TiesAhead = &tiesAhead;
        // Searches for a given entry (reference set) come before a change of the tree: nothing kept
        // would be used again.
        if (reference == nullptr && PrepareLeafFullKeys(*this, sessionID)) compareAt.KeptFullKeys = this;
    }
    search(compareAt);
    return result;
}

TABSKeyPathPosition TABSBTreePage::FindRunInPage(bool mayUseFullKeys, int32_t sessionID, int32_t lowBound,
                                                 const uint8_t* key, int32_t& first, int32_t& last) {
    TABSKeyPathPosition kind = TABSKeyPathPosition::kppUnknown;
    const int32_t p = FindPositionInPage(mayUseFullKeys, sessionID, TABSFindDirection::fdAny, &kind, lowBound, nullptr, key);
    first = last = p;
    if (kind != TABSKeyPathPosition::kppOnKey) return kind;
    const uint8_t* const entries = PageData() + EntriesOffset();
    const int32_t n = EntryCount();
    auto ends = [&](const auto& compare) {
        first = RunEnd(compare, p, -1, lowBound);
        last = RunEnd(compare, p, 1, n - 1);
    };
    // A key of a simple shape is compared in place whatever full keys the leaf keeps.
    const TABSKeyShape shape = LKeyRef->KeyShape();
    if (key != nullptr && WithShapeComparer(shape, entries, EntrySize(), key, ends)) return kind;
    TABSEntryComparer compareAt{LKeyRef, entries, EntrySize(), KeyPrefixSize(), mayUseFullKeys && IsLeaf(),
                                sessionID, key, shape, n};
    // The search above readied what the leaf keeps.
    if (compareAt.Full && key != nullptr && LKeyRef->ShortKeySize() != LKeyRef->FullKeySize()) {
        const TABSLeafFullKeys* keys = TABSLeafFullKeys::Of(*this);
        if (keys != nullptr && keys->IsWarm()) compareAt.KeptFullKeys = this;
    }
    ends(compareAt);
    return kind;
}

// --- page objects ---

TABSBTreePageRef TABSBTreePage::AddIndexPage(int32_t sessionID) {
    TABSBTreePageRef ref(*LPageManager, *LKeyRef);
    ref.FPage.Attach(LPageManager->AddPage(sessionID, ptTableIndex));
    ref->Init();
    return ref;
}

TABSBTreePageRef TABSBTreePage::GetIndexPage(int32_t sessionID, int32_t pageNo, bool edgeOnly) {
    if (pageNo < 0) RaiseDamaged();
    TABSBTreePageRef ref(*LPageManager, *LKeyRef);
    ref.FPage.Attach(LPageManager->GetPage(sessionID, pageNo, ptTableIndex, true));
    if (!edgeOnly) ref->PrefetchBody();
    ref->CheckHeader();
    return ref;
}

void TABSBTreePage::PrefetchBody() const {
    // A search reads the header and then probes entries that depend on each other: asking for the
    // lines at once overlaps their fetches (the whole body of a small page; of a large one the header
    // and the lines the first three levels of probes are likely to touch).
    if (LPage->PageBuffer() == nullptr) return;
    // What a node keeps beside it (its children's first entries) is read next on a search.
    if (const TABSPageAttachment* attachment = LPage->Attachment()) __builtin_prefetch(attachment);
    const uint8_t* body = PageData();
    const int32_t size = PageDataSize();
    if (size <= 1024) {
        for (int32_t offset = 0; offset < size; offset += 64) __builtin_prefetch(body + offset);
    } else {
        for (int32_t eighth = 0; eighth < 8; ++eighth) __builtin_prefetch(body + size / 8 * eighth);
    }
}

TABSBTreePageRef TABSBTreePage::GetChildPage(int32_t sessionID, int32_t position, const TABSKeyPath* keyPath,
                                             bool edgeOnly) {
    const int32_t childNo = ChildPageNo(position);
    if (childNo == PageNo() || (keyPath != nullptr && keyPath->PageExists(childNo))) RaiseDamaged();
    TABSBTreePageRef child(*LPageManager, *LKeyRef);
    // Only a node of the shared list keeps its children's page objects: a node among a session's
    // changes is being written, its children move between the lists, and what it kept would not last.
    TChildPageSeen* seen = LPageManager->IsSharedPage(LPage) ? ChildPageSeen(position) : nullptr;
    TABSPage* page = nullptr;
    if (seen != nullptr && seen->Page != nullptr && seen->Stamp == LPageManager->SharedPageStamp()) {
        // The object and the lines of the page header are fetched together.
        __builtin_prefetch(seen->Page);
        if (seen->Buffer != nullptr) {
            __builtin_prefetch(seen->Buffer);
            __builtin_prefetch(seen->Buffer + 64);
        }
        page = LPageManager->GetSeenSharedPage(sessionID, childNo, seen->Page, seen->Stamp);
    }
    if (page == nullptr) {
        page = LPageManager->GetPage(sessionID, childNo, ptTableIndex, true);
        if (seen != nullptr) {
            // Kept only for a page of the shared list, under the stamp that keeps it there.
            if (LPageManager->IsSharedPage(page))
                *seen = {page, page->PageBuffer(), LPageManager->SharedPageStamp()};
            else
                *seen = {nullptr, nullptr, 0};
        }
    }
    child.FPage.Attach(page);
    if (!edgeOnly) child->PrefetchBody();
    child->CheckHeader();
    if (child->IsRoot()) child->RaiseDamaged();
    return child;
}

void TABSBTreePage::RemoveIndexPage(int32_t sessionID, int32_t pageNo) { LPageManager->RemovePage(sessionID, pageNo); }

namespace {

const char kChildFirstEntriesKind = 0;

// What a node keeps beside it about its children, in one block behind the object: first a byte per
// child telling whether its first entry is filled (0 no, 1 without full key, 2 with it), then
// - per child, the page object last taken for it from the page manager's shared list with the stamp
//   it was seen under (TChildPageSeen): the next descent takes it without a look-up while the stamp
//   holds and the object is that child's page. These outlive the first entries below (they are checked
//   on every use) and are cleared when the node's entry count changes the block's layout. A node
//   whose first entries were never asked for keeps only these;
// - the first entries of the children as one session saw them under one content stamp of the page
//   manager: any page of the manager written, added, removed, read or synchronized since, or changes
//   applied or cancelled, and they are read again. Entry i is filled when first asked for: per entry
//   the key, the reference and room for the full key.
class TABSChildFirstEntries final : public TABSPageAttachment {
public:
    // An empty set for the node's entries (withEntries: with room for the first entries too, else for
    // the page objects only), or nullptr when the node's old one (current) has room. The page objects
    // seen by the old one carry over while the node's entry count is the same.
    static std::unique_ptr<TABSChildFirstEntries> Make(const TABSBTreePage& node, TABSChildFirstEntries* current,
                                                       bool withEntries = true) {
        const int32_t count = node.EntryCount();
        const size_t size = withEntries ? BlockSize(node) : FlagsSize(count) + SeenSize(count);
        if (current != nullptr && current->FCapacity >= size) return nullptr;
        void* block = ::operator new(sizeof(TABSChildFirstEntries) + size);
        std::unique_ptr<TABSChildFirstEntries> fresh(new (block) TABSChildFirstEntries(size));
        if (current != nullptr && current->FCount == count) {
            std::memcpy(fresh->Block() + FlagsSize(count), current->Block() + FlagsSize(count), SeenSize(count));
            fresh->FCount = count;
        }
        return fresh;
    }
    static void operator delete(void* block) { ::operator delete(block); }

    bool IsFor(const TABSBTreePage& node, int32_t sessionID, uint64_t stamp) const {
        return FHasEntries && FStamp == stamp && FSessionID == sessionID && FKeyRef == &node.KeyRef() &&
               FCount == node.EntryCount() && FKeySize == node.KeyRef().ShortKeySize() &&
               FReferenceSize == node.KeyRef().ReferenceSize() && FFullKeySize == node.KeyRef().FullKeySize();
    }
    // Requires: room for the node's entries (Make).
    void Reset(const TABSBTreePage& node, int32_t sessionID, uint64_t stamp) {
        if (FCount != node.EntryCount())
            std::memset(Block() + FlagsSize(node.EntryCount()), 0, SeenSize(node.EntryCount())); // a new layout
        FStamp = stamp;
        FSessionID = sessionID;
        FKeyRef = &node.KeyRef();
        FCount = node.EntryCount();
        FKeySize = node.KeyRef().ShortKeySize();
        FReferenceSize = node.KeyRef().ReferenceSize();
        FFullKeySize = node.KeyRef().FullKeySize();
        FEntrySize = EntrySize(node.KeyRef());
        FEntriesOffset = FlagsSize(FCount) + SeenSize(FCount);
        std::memset(Block(), 0, static_cast<size_t>(FCount));
        FHasEntries = true;
    }
    // Laid out for the node's entry count with no page object seen and no first entries.
    // Requires: room for the page objects (Make without entries).
    void ResetSeen(const TABSBTreePage& node) {
        FCount = node.EntryCount();
        std::memset(Block() + FlagsSize(FCount), 0, SeenSize(FCount));
        FHasEntries = false;
    }
    // The page objects seen for the children: valid for a node of Count entries.
    int32_t Count() const { return FCount; }
    TABSBTreePage::TChildPageSeen* Seen(int32_t position) {
        return reinterpret_cast<TABSBTreePage::TChildPageSeen*>(Block() + FlagsSize(FCount)) + position;
    }
    uint8_t& Filled(int32_t position) { return Block()[position]; }
    void Prefetch(int32_t position) const {
        if (!FHasEntries || position < 0 || position >= FCount) return;
        const uint8_t* block = reinterpret_cast<const uint8_t*>(this + 1);
        const uint8_t* entry = block + FEntriesOffset + static_cast<size_t>(position) * FEntrySize;
        __builtin_prefetch(block + position);
        __builtin_prefetch(entry);
        __builtin_prefetch(entry + FEntrySize - 1);
    }
    uint8_t* Entry(int32_t position) { return Block() + FEntriesOffset + static_cast<size_t>(position) * FEntrySize; }
    int32_t KeySize() const { return FKeySize; }
    int32_t ReferenceSize() const { return FReferenceSize; }

private:
    explicit TABSChildFirstEntries(size_t capacity) : TABSPageAttachment(&kChildFirstEntriesKind), FCapacity(capacity) {}
    static size_t EntrySize(const TABSBTreeKeyRef& k) {
        return size_t(k.ShortKeySize()) + size_t(k.ReferenceSize()) + size_t(k.FullKeySize());
    }
    static size_t SeenSize(int32_t count) { return sizeof(TABSBTreePage::TChildPageSeen) * static_cast<size_t>(count); }
    static size_t FlagsSize(int32_t count) { return (static_cast<size_t>(count) + 7) / 8 * 8; }
    static size_t BlockSize(const TABSBTreePage& node) {
        return SeenSize(node.EntryCount()) + FlagsSize(node.EntryCount()) +
               EntrySize(node.KeyRef()) * static_cast<size_t>(node.EntryCount());
    }
    uint8_t* Block() { return reinterpret_cast<uint8_t*>(this + 1); }

    uint64_t FStamp = 0;
    const TABSBTreeKeyRef* FKeyRef = nullptr;
    size_t FCapacity;
    size_t FEntrySize = 0;
    size_t FEntriesOffset = 0;
    int32_t FSessionID = 0;
    int32_t FCount = 0;
    int32_t FKeySize = 0;
    int32_t FReferenceSize = 0;
    int32_t FFullKeySize = 0;
    bool FHasEntries = false; // laid out for first entries (Reset), not for page objects only
};

} // namespace

TABSBTreePage::TChildPageSeen* TABSBTreePage::ChildPageSeen(int32_t position) {
    TABSPageAttachment* attachment = LPage->Attachment();
    // What the page kept while it was a leaf (the root) is replaced.
    auto* cache = attachment != nullptr && attachment->Kind == &kChildFirstEntriesKind
                      ? static_cast<TABSChildFirstEntries*>(attachment)
                      : nullptr;
    const int32_t n = EntryCount();
    if (cache == nullptr || cache->Count() != n) {
        // Every node that is descended through keeps its children's page objects; room for the first
        // entries is made when they are asked for.
        if (std::unique_ptr<TABSChildFirstEntries> fresh = TABSChildFirstEntries::Make(*this, cache, false)) {
            cache = fresh.get();
            LPage->SetAttachment(std::move(fresh));
        }
        cache->ResetSeen(*this);
    }
    return position >= 0 && position < n ? cache->Seen(position) : nullptr;
}

void TABSBTreePage::PrefetchChildFirstEntry(int32_t position) const {
    const TABSPageAttachment* attachment = LPage->Attachment();
    if (attachment != nullptr && attachment->Kind == &kChildFirstEntriesKind)
        static_cast<const TABSChildFirstEntries*>(attachment)->Prefetch(position);
}

TABSBTreePage::TChildFirstEntry TABSBTreePage::ChildFirstEntry(int32_t sessionID, int32_t position) {
    if (IsLeaf() || position < 0 || position >= EntryCount()) RaiseDamaged();
    const uint64_t stamp = LPageManager->ContentStamp();
    TABSPageAttachment* attachment = LPage->Attachment();
    auto* cache = attachment != nullptr && attachment->Kind == &kChildFirstEntriesKind
                      ? static_cast<TABSChildFirstEntries*>(attachment)
                      : nullptr;
    if (cache == nullptr || !cache->IsFor(*this, sessionID, stamp)) {
        if (std::unique_ptr<TABSChildFirstEntries> fresh = TABSChildFirstEntries::Make(*this, cache)) {
            cache = fresh.get();
            LPage->SetAttachment(std::move(fresh));
        }
        cache->Reset(*this, sessionID, stamp);
    }
    uint8_t* key = cache->Entry(position);
    uint8_t* reference = key + cache->KeySize();
    uint8_t* fullKey = reference + cache->ReferenceSize();
    uint8_t& filled = cache->Filled(position);
    if (filled == 0) {
        // Reading the child or the record may itself change the stamp (a page read from storage): the
        // entry is right now, and the next call reads again.
        {
            TABSBTreePageRef child = GetChildPage(sessionID, position, nullptr, true);
            child->GetFirstEntry(sessionID, key, reference);
        }
        filled = LKeyRef->MakeEntryFullKey(sessionID, reference, fullKey) ? 2 : 1;
    }
    return {key, reference, filled == 2 ? fullKey : nullptr};
}

void TABSBTreePageRef::Reset() noexcept {
    TABSPage* page = FPage.Page();
    if (page == nullptr) return;
    FPage.Attach(nullptr);
    try {
        FPage.IndexPageManager().PutPage(page);
    } catch (...) {
        // PutPage only moves the page between the manager's lists; nothing to report from here.
    }
}

TABSBTreePageRef& TABSBTreePageRef::operator=(TABSBTreePageRef&& o) noexcept {
    if (this != &o) {
        Reset();
        FPage = o.FPage;
        o.FPage.Attach(nullptr);
    }
    return *this;
}

// --- tree operations: the controller that fits the page carries them out ---

void TABSBTreePage::InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath) {
    if (IsLeaf())
        TABSBTreeLeafController(*this).InsertLeafEntry(sessionID, key, reference, keyPath);
    else
        TABSBTreeNodeController(*this).InsertLeafEntry(sessionID, key, reference, keyPath);
}

int32_t TABSBTreePage::DeleteLeafRun(int32_t sessionID, const uint8_t* entries, size_t entrySize, size_t keySize,
                                     size_t count, TABSKeyPath& keyPath) {
    return IsLeaf() ? TABSBTreeLeafController(*this).DeleteLeafRun(sessionID, entries, entrySize, keySize, count, keyPath)
                    : TABSBTreeNodeController(*this).DeleteLeafRun(sessionID, entries, entrySize, keySize, count, keyPath);
}

bool TABSBTreePage::DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& keyPath) {
    return IsLeaf() ? TABSBTreeLeafController(*this).DeleteLeafEntry(sessionID, key, reference, keyPath)
                    : TABSBTreeNodeController(*this).DeleteLeafEntry(sessionID, key, reference, keyPath);
}

void TABSBTreePage::FreeAllPages(int32_t sessionID, bool keepRootPage) {
    std::unordered_set<int32_t> seen;
    BTreeFreeSubtree(*this, sessionID, keepRootPage, 0, seen);
}

void TABSBTreePage::CheckIntegrity(int32_t sessionID, TABSKeyPath& keyPath) {
    if (IsLeaf())
        TABSBTreeLeafController(*this).CheckIntegrity(sessionID, keyPath);
    else
        TABSBTreeNodeController(*this).CheckIntegrity(sessionID, keyPath);
}

bool TABSBTreePage::FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TABSKeyPath& position) {
    return IsLeaf() ? TABSBTreeLeafController(*this).FindEntry(sessionID, key, reference, position)
                    : TABSBTreeNodeController(*this).FindEntry(sessionID, key, reference, position);
}

bool TABSBTreePage::GetFirstPosition(int32_t sessionID, TABSKeyPath& position) {
    return IsLeaf() ? TABSBTreeLeafController(*this).GetFirstPosition(sessionID, position)
                    : TABSBTreeNodeController(*this).GetFirstPosition(sessionID, position);
}

bool TABSBTreePage::GetLastPosition(int32_t sessionID, TABSKeyPath& position) {
    return IsLeaf() ? TABSBTreeLeafController(*this).GetLastPosition(sessionID, position)
                    : TABSBTreeNodeController(*this).GetLastPosition(sessionID, position);
}

bool TABSBTreePage::FindByCondition(int32_t sessionID, bool first, const uint8_t* key, TABSSearchCondition op,
                                    TABSKeyPath& position, TABSFoundReference* found) {
    if (EntryCount() == 0) return false;
    return IsLeaf() ? TABSBTreeLeafController(*this).FindByCondition(sessionID, first, key, op, position, found)
                    : TABSBTreeNodeController(*this).FindByCondition(sessionID, first, key, op, position, found);
}

void TABSBTreePage::InsertNodeEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                    TABSKeyPath& keyPath) {
    if (IsLeaf()) RaiseABSError(20020, "Internal index error");
    TABSBTreeNodeController(*this).InsertNodeEntry(sessionID, key, reference, keyPath);
}

void TABSBTreePage::DeleteNodeEntry(int32_t sessionID, TABSKeyPath& keyPath, bool mergeWithLeft) {
    if (IsLeaf()) RaiseABSError(20024, "Internal index error");
    TABSBTreeNodeController(*this).DeleteNodeEntry(sessionID, keyPath, mergeWithLeft);
}

} // namespace brimlow
