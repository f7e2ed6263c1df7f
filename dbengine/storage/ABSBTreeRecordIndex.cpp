#include "dbengine/storage/ABSBTreeRecordIndex.h"

#include "dbengine/storage/ABSConstraintDefs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/storage/ABSBTree.h"
#include "dbengine/storage/ABSBTreeBulkLoad.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSRecordBitmap.h"
#include "dbengine/storage/ABSScanConditions.h"
#include "dbengine/storage/ABSStorageCursor.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSValueData.h"
#include "platform/core/Collation.h"
#include "platform/core/Endian.h"
#include "platform/core/MathUtil.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

using SC = TABSSearchCondition;
using GRM = TABSGetRecordMode;
using GRR = TABSGetRecordResult;

// A record id as a leaf reference.
struct RecordRef {
    uint8_t Bytes[kPageItemIDSize];
    explicit RecordRef(TABSPageItemID id) { StorePageItemID(Bytes, 0, id); }
};

int32_t IntegerPartSize(TABSBaseFieldType t) {
    switch (t) {
    case TABSBaseFieldType::bftUnsignedInt8: return 1;
    case TABSBaseFieldType::bftSignedInt16: case TABSBaseFieldType::bftUnsignedInt16: return 2;
    case TABSBaseFieldType::bftSignedInt32: case TABSBaseFieldType::bftDate: case TABSBaseFieldType::bftTime:
    case TABSBaseFieldType::bftUnsignedInt32:
        return 4;
    case TABSBaseFieldType::bftSignedInt64: return 8;
    default: return 0;
    }
}

// The value of a whole integer part stored little-endian at p, widened to 64 bits.
int64_t IntegerPartValue(TABSBaseFieldType t, const uint8_t* p) {
    switch (t) {
    case TABSBaseFieldType::bftUnsignedInt8: return p[0];
    case TABSBaseFieldType::bftSignedInt16: return LoadLE<int16_t>(p);
    case TABSBaseFieldType::bftUnsignedInt16: return LoadLE<uint16_t>(p);
    case TABSBaseFieldType::bftUnsignedInt32: return LoadLE<uint32_t>(p);
    case TABSBaseFieldType::bftSignedInt64: return LoadLE<int64_t>(p);
    default: return LoadLE<int32_t>(p);
    }
}

bool IsSignedIntegerPart(TABSBaseFieldType t) {
    return t != TABSBaseFieldType::bftUnsignedInt8 && t != TABSBaseFieldType::bftUnsignedInt16 &&
           t != TABSBaseFieldType::bftUnsignedInt32;
}

// Bytes of an encoded entry (EncodeIntegerEntry): a flag and the value per part, and the record id.
int32_t EncodedIntegerKeyBytes(const std::vector<TABSKeyPart>& parts) {
    int32_t bytes = kPageItemIDSize;
    for (const TABSKeyPart& p : parts) bytes += 1 + IntegerPartSize(p.DataType);
    return bytes;
}

// An entry as a big-endian byte string whose unsigned order is the tree's order of entries: per part
// a flag (0 null, 1 value; two nulls are equal, so a null's value bytes are 0) and the value with its
// sign bit flipped, all bytes of the part inverted when descending; then the record id (PageNo with
// its sign bit flipped, PageItemNo). Requires: at most 16 bytes (EncodedIntegerKeyBytes).
struct TEncodedEntry {
    uint64_t High = 0;
    uint64_t Low = 0;
    uint32_t Ordinal = 0;
};

TEncodedEntry EncodeIntegerEntry(const std::vector<TABSKeyPart>& parts, const uint8_t* key, const uint8_t* reference) {
    // The bytes in order, then read as two big-endian words.
    uint8_t bytes[16] = {};
    int32_t used = 0;
    auto put = [&](uint8_t b) {
        if (used < 16) bytes[used++] = b;
    };
    for (const TABSKeyPart& p : parts) {
        const uint8_t* u = key + p.OffsetInShortKeyBuffer;
        const int32_t size = IntegerPartSize(p.DataType);
        const uint8_t invert = p.Descending ? 0xFF : 0;
        uint64_t raw = 0;
        if (u[0] == 0) {
            for (int32_t k = size - 1; k >= 0; --k) raw = (raw << 8) | u[1 + k];
            if (IsSignedIntegerPart(p.DataType)) raw ^= uint64_t{1} << (size * 8 - 1);
        }
        put(static_cast<uint8_t>((u[0] == 0 ? 1 : 0) ^ invert));
        for (int32_t k = size - 1; k >= 0; --k) put(static_cast<uint8_t>((raw >> (8 * k)) ^ invert));
    }
    const uint32_t pageNo = LoadLE<uint32_t>(reference) ^ 0x80000000u;
    const uint16_t itemNo = LoadLE<uint16_t>(reference + 4);
    for (int32_t k = 3; k >= 0; --k) put(static_cast<uint8_t>(pageNo >> (8 * k)));
    put(static_cast<uint8_t>(itemNo >> 8));
    put(static_cast<uint8_t>(itemNo));
    // Left-aligned (the rest zero), so that strings of any length up to 16 bytes compare as unsigned pairs.
    TEncodedEntry e;
    for (int32_t k = 0; k < 8; ++k) e.High = (e.High << 8) | bytes[k];
    for (int32_t k = 8; k < 16; ++k) e.Low = (e.Low << 8) | bytes[k];
    return e;
}

// Below this many entries a comparison sort costs less than the radix sort's passes.
constexpr size_t kRadixSortMinEntries = 256;

// Sorts encoded entries as unsigned 16-byte strings, a byte at a time from the last (each pass
// stable): a pass over a byte every entry shares (the zero tail, the high bytes of page numbers, a
// key of few values) moves nothing and is skipped. Takes a second array of the entries' size.
void RadixSortEncoded(std::vector<TEncodedEntry>& entries) {
    const auto byteAt = [](const TEncodedEntry& e, int32_t k) -> uint32_t {
        return k < 8 ? static_cast<uint32_t>(e.High >> (8 * (7 - k))) & 0xFF
                     : static_cast<uint32_t>(e.Low >> (8 * (15 - k))) & 0xFF;
    };
    std::vector<size_t> counts(16 * 256, 0);
    for (const TEncodedEntry& e : entries)
        for (int32_t k = 0; k < 16; ++k) ++counts[static_cast<size_t>(k) * 256 + byteAt(e, k)];
    std::vector<TEncodedEntry> moved(entries.size());
    for (int32_t k = 15; k >= 0; --k) {
        size_t* count = counts.data() + static_cast<size_t>(k) * 256;
        if (count[byteAt(entries[0], k)] == entries.size()) continue;
        size_t at = 0;
        for (int32_t b = 0; b < 256; ++b) {
            const size_t n = count[b];
            count[b] = at;
            at += n;
        }
        for (const TEncodedEntry& e : entries) moved[count[byteAt(e, k)]++] = e;
        entries.swap(moved);
    }
}

bool IsAnsiTextPart(TABSBaseFieldType t) { return t == TABSBaseFieldType::bftChar || t == TABSBaseFieldType::bftVarchar; }

// The leading key parts a build can sort as byte strings (AppendByteKey): 8-bit texts and whole
// integer parts, up to the first other part and at most through the first text kept truncated in
// short keys. Exact: they are all the compared parts and none is truncated, so equal byte strings
// are equal keys.
struct TByteKeyPlan {
    int32_t Parts = 0;
    bool Exact = false;
    bool HasText = false;
};

TByteKeyPlan PlanByteKeys(const TABSBTreeKeyRef& keyRef) {
    TByteKeyPlan plan;
    const int32_t count = keyRef.CompareFieldCount();
    bool truncated = false;
    for (; plan.Parts < count && !truncated; ++plan.Parts) {
        const TABSKeyPart& p = keyRef.Parts[static_cast<size_t>(plan.Parts)];
        if (IsAnsiTextPart(p.DataType)) {
            plan.HasText = true;
            truncated = p.AddedSize != 0;
            continue;
        }
        const int32_t size = IntegerPartSize(p.DataType);
        if (size == 0 || p.AddedSize != 0 || p.ShortSize - 1 < size) break;
    }
    plan.Exact = plan.Parts == count && count == keyRef.PartCount() && !truncated;
    return plan;
}

// Appends the first `count` parts of a short key as a byte string whose unsigned order (a prefix
// first) is the order CompareShortKeys gives those parts as far as their stored bytes tell: per part
// a flag (0 null, 1 value), then an integer big-endian with its sign bit flipped, or a text's (or
// its stored prefix's) collation key; every byte of the part inverted when descending. Each part's
// bytes are never a prefix of another value's, so the parts join without separators.
void AppendByteKey(const std::vector<TABSKeyPart>& parts, int32_t count, const uint8_t* key, std::string& out) {
    for (int32_t i = 0; i < count; ++i) {
        const TABSKeyPart& p = parts[static_cast<size_t>(i)];
        const uint8_t* u = key + p.OffsetInShortKeyBuffer;
        const size_t start = out.size();
        const bool isNull = u[0] != 0;
        out.push_back(isNull ? '\0' : '\1');
        if (!isNull) {
            if (IsAnsiTextPart(p.DataType)) {
                AppendCollationKey(ABSAnsiTextOf(u + 1, p.ShortSize - p.AddedSize - 1), p.CaseInsensitive, out);
            } else {
                const int32_t size = IntegerPartSize(p.DataType);
                uint64_t raw = 0;
                for (int32_t k = size - 1; k >= 0; --k) raw = (raw << 8) | u[1 + k];
                if (IsSignedIntegerPart(p.DataType)) raw ^= uint64_t{1} << (size * 8 - 1);
                for (int32_t k = size - 1; k >= 0; --k) out.push_back(static_cast<char>(raw >> (8 * k)));
            }
        }
        if (p.Descending)
            for (size_t k = start; k < out.size(); ++k) out[k] = static_cast<char>(~out[k]);
    }
}

// An entry's byte string in the build's sort: its first eight bytes big-endian (zero-padded) to
// settle most comparisons without reaching the string, and where the whole string lies.
struct TByteKeyEntry {
    uint64_t Head = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
    uint32_t Ordinal = 0;
};

std::atomic<bool> gBuildOnByteKeys{true};

} // namespace

// --- set-up ---

void TABSBTreeRecordIndex::MakeKeyRef() {
    auto keyRef = std::make_unique<TABSRecordKeyRef>();
    keyRef->Assign(*FIndexDef, &FIndexManager->TableData());
    keyRef->SetReferenceSize(kPageItemIDSize);
    FKeyRef = std::move(keyRef);
}

void TABSBTreeRecordIndex::CreateIndex(int32_t sessionID, TABSStorageCursor* cursor, TABSIndexDef& indexDef) {
    TABSIndex::CreateIndex(sessionID, cursor, indexDef);
    MakeKeyRef();
    {
        TABSBTreePageRef root = Factory().AddIndexPage(sessionID);
        root->InitAsRoot();
        root->SetIsDirty(true);
        FIndexDef->RootPageNo = root->PageNo();
    }
    indexDef.RootPageNo = FIndexDef->RootPageNo;
    if (!cursor) return;
    try {
        BuildFromRecords(sessionID, cursor);
    } catch (...) {
        // The pages of the unfinished tree go back; the build's own failure is the one passed on.
        try {
            DropIndex(sessionID);
        } catch (...) {
        }
        indexDef.RootPageNo = -1;
        throw;
    }
}

namespace {
std::atomic<size_t> gBuildMemoryLimit{size_t{256} << 20};
} // namespace

size_t TABSBTreeRecordIndex::BuildMemoryLimit() { return gBuildMemoryLimit.load(); }

void TABSBTreeRecordIndex::SetBuildMemoryLimit(size_t bytes) { gBuildMemoryLimit.store(bytes); }

bool TABSBTreeRecordIndex::WholeIntegerParts() const {
    if (FKeyRef->CompareFieldCount() != FKeyRef->PartCount() || FKeyRef->PartCount() == 0) return false;
    for (const TABSKeyPart& p : FKeyRef->Parts) {
        const int32_t size = IntegerPartSize(p.DataType);
        if (size == 0 || p.AddedSize != 0 || p.ShortSize - 1 < size) return false;
    }
    return true;
}

void TABSBTreeRecordIndex::BuildFromRecords(int32_t sessionID, TABSStorageCursor* cursor) {
    // The entries of all records are gathered and sorted, then the tree is written bottom-up: far
    // fewer comparisons and page writes than entering records one by one, and full pages.
    DropKeptRecords();
    const TABSBaseRecordManager* records = FIndexManager->TableData().ReadAheadRecordManager();
    StartGathering(records ? records->RecordCount() : 0);
    // A temporary index over a table on disk keeps the records it reads when they fit its limit (a
    // single-user file: there the state and the stamp see every change); the walk along it then needs
    // no record page again. Not for a distinct view, which reads one record per group. Otherwise the
    // walk decodes the key's fields only: entries are made of nothing else.
    TABSPageManager& tablePages = FIndexManager->PageManager();
    const size_t recordSize = records ? static_cast<size_t>(std::max(records->RecordBufferSize(), 1)) : 0;
    const size_t keepLimit = KeptRecordsLimit();
    bool keeping = records && FIndexDef->Temporary && !tablePages.MultiUser() && keepLimit > 0 &&
                   !(cursor && cursor->FBuildingDistinctIndex) &&
                   static_cast<uint64_t>(std::max<int64_t>(records->RecordCount(), 0)) <= keepLimit / recordSize;
    const int32_t state = FIndexManager->TableData().GetRecordsTableState();
    const uint64_t stamp = tablePages.ContentStamp();
    // Filled here and taken over at the end: entering a record into the tree drops a copy it holds.
    TKeptRecords kept;
    if (keeping) {
        const size_t expected = static_cast<size_t>(std::max<int64_t>(records->RecordCount(), 0));
        kept.IDs.reserve(expected);
        kept.Bytes.reserve(expected * recordSize);
    }
    std::vector<int32_t> keyFields;
    if (!keeping) {
        for (const TABSKeyPart& p : FKeyRef->Parts) keyFields.push_back(p.FieldNo);
        std::sort(keyFields.begin(), keyFields.end());
        keyFields.erase(std::unique(keyFields.begin(), keyFields.end()), keyFields.end());
    }
    FIndexManager->TableData().ForEachRecord(cursor, keyFields, [&](const uint8_t* recordBuffer, TABSPageItemID recordID) {
        GatherEntry(sessionID, recordBuffer, recordID);
        if (!keeping) return;
        if (kept.Bytes.size() + recordSize > keepLimit) {
            // More records than counted: the copy would pass its limit.
            keeping = false;
            kept = TKeptRecords();
            return;
        }
        kept.IDs.push_back(recordID);
        kept.Bytes.insert(kept.Bytes.end(), recordBuffer, recordBuffer + recordSize);
    });
    // A copy that saw a change while it was read is no copy of the table.
    if (keeping && (FIndexManager->TableData().GetRecordsTableState() != state || tablePages.ContentStamp() != stamp))
        keeping = false;
    if (keeping && !kept.IDs.empty()) {
        const auto before = [](const TABSPageItemID& a, const TABSPageItemID& b) {
            return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
        };
        if (!std::is_sorted(kept.IDs.begin(), kept.IDs.end(), before)) {
            // Record pages chained out of number order: the copy is sorted by id for the look-ups.
            std::vector<uint32_t> order(kept.IDs.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return before(kept.IDs[a], kept.IDs[b]); });
            std::vector<TABSPageItemID> ids(order.size());
            std::vector<uint8_t> bytes(kept.Bytes.size());
            for (size_t i = 0; i < order.size(); ++i) {
                ids[i] = kept.IDs[order[i]];
                std::memcpy(bytes.data() + i * recordSize, kept.Bytes.data() + size_t(order[i]) * recordSize, recordSize);
            }
            kept.IDs.swap(ids);
            kept.Bytes.swap(bytes);
        }
        kept.SessionID = sessionID;
        kept.TableState = state;
        kept.Stamp = stamp;
        kept.RecordSize = recordSize;
    } else {
        kept = TKeptRecords();
    }
    LoadGatheredEntries(sessionID);
    FKept = std::move(kept);
}

namespace {
std::atomic<size_t> gKeptRecordsLimit{size_t{32} << 20};
} // namespace

size_t TABSBTreeRecordIndex::KeptRecordsLimit() { return gKeptRecordsLimit.load(); }

void TABSBTreeRecordIndex::SetKeptRecordsLimit(size_t bytes) { gKeptRecordsLimit.store(bytes); }

void TABSBTreeRecordIndex::DropKeptRecords() {
    std::vector<TABSPageItemID>().swap(FKept.IDs);
    std::vector<uint8_t>().swap(FKept.Bytes);
}

bool TABSBTreeRecordIndex::TakeKeptRecord(int32_t sessionID, int32_t tableState, TABSNavigationInfo& info) {
    if (FKept.IDs.empty()) return false;
    if (FKept.SessionID != sessionID) return false; // another session's view: read as it sees the table
    if (FKept.TableState != tableState || FKept.Stamp != FIndexManager->PageManager().ContentStamp()) {
        DropKeptRecords();
        return false;
    }
    const TABSPageItemID id = info.RecordID;
    const auto it = std::lower_bound(FKept.IDs.begin(), FKept.IDs.end(), id, [](const TABSPageItemID& a, const TABSPageItemID& b) {
        return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
    });
    if (it == FKept.IDs.end() || !(*it == id)) return false;
    if (info.RecordBuffer)
        std::memcpy(info.RecordBuffer, FKept.Bytes.data() + size_t(it - FKept.IDs.begin()) * FKept.RecordSize,
                    FKept.RecordSize);
    info.FirstPosition = false;
    info.LastPosition = false;
    info.GetRecordResult = GRR::grrOK;
    return true;
}

void TABSBTreeRecordIndex::StartGathering(int64_t expectedEntries) {
    std::vector<uint8_t>().swap(FGatheredEntries);
    std::vector<uint32_t>().swap(FGatheredOrder);
    FGathering = true;
    // Taken at once, within the build's memory: growing entry by entry copies and touches it again
    // and again.
    const size_t entrySize = static_cast<size_t>(FKeyRef->ShortKeySize()) + kPageItemIDSize;
    const size_t perEntry = entrySize + sizeof(uint32_t) + sizeof(TEncodedEntry);
    const size_t entries = std::min(static_cast<size_t>(std::max<int64_t>(expectedEntries, 0)), BuildMemoryLimit() / perEntry);
    FGatheredEntries.reserve(entries * entrySize);
    FGatheredOrder.reserve(entries);
}

void TABSBTreeRecordIndex::GatherEntry(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) {
    // Entries whose gathering (with the sort's own memory per entry) would take more than
    // BuildMemoryLimit bytes: those gathered so far are loaded and the rest entered one by one.
    const size_t keySize = static_cast<size_t>(FKeyRef->ShortKeySize());
    const size_t entrySize = keySize + kPageItemIDSize;
    if (FGathering && ((FGatheredOrder.size() + 1) * (entrySize + sizeof(uint32_t) + sizeof(TEncodedEntry)) >
                           BuildMemoryLimit() ||
                       FGatheredOrder.size() >= UINT32_MAX))
        LoadGatheredEntries(sessionID);
    if (!FGathering) {
        if (RefusesDuplicates() && !CanInsertRecord(sessionID, recordBuffer)) RaiseDuplicateKey();
        InsertRecord(sessionID, recordBuffer, recordID);
        return;
    }
    const size_t at = FGatheredEntries.size();
    FGatheredEntries.resize(at + entrySize);
    FKeyRef->MakeShortKeyFromRecordBuffer(recordBuffer, FGatheredEntries.data() + at);
    StorePageItemID({FGatheredEntries.data() + at + keySize, kPageItemIDSize}, 0, recordID);
    FGatheredOrder.push_back(static_cast<uint32_t>(FGatheredOrder.size()));
}

void TABSBTreeRecordIndex::LoadGatheredEntries(int32_t sessionID) {
    if (!FGathering) return;
    FGathering = false;
    std::vector<uint8_t> entries;
    std::vector<uint32_t> order;
    entries.swap(FGatheredEntries);
    order.swap(FGatheredOrder);
    if (order.empty()) return;
    const size_t keySize = static_cast<size_t>(FKeyRef->ShortKeySize());
    const size_t entrySize = keySize + kPageItemIDSize;
    uint8_t* const base = entries.data();
    int32_t equalKeys = -1;
    SortEntries(sessionID, base, keySize, order, entries.size() + order.size() * sizeof(uint32_t), &equalKeys);
    if (RefusesDuplicates() && equalKeys == 1) RaiseDuplicateKey();
    if (RefusesDuplicates() && equalKeys < 0)
        for (size_t i = 1; i < order.size(); ++i) {
            const uint8_t* x = base + order[i - 1] * entrySize;
            const uint8_t* y = base + order[i] * entrySize;
            if (FKeyRef->CompareShortKeys(x, y, true, sessionID, x + keySize, y + keySize) == 0) RaiseDuplicateKey();
        }
    TABSBTreePageRef root = Root(sessionID, 20127);
    BTreeLoadSortedEntries(*root, sessionID, base, entrySize, order.data(), order.size());
    std::vector<uint8_t>().swap(entries);
    std::vector<uint32_t>().swap(order);
}

void TABSBTreeRecordIndex::SortEntries(int32_t sessionID, const uint8_t* base, size_t keySize,
                                       std::vector<uint32_t>& order, size_t memoryUsed, int32_t* equalKeys) {
    const size_t entrySize = keySize + kPageItemIDSize;
    if (WholeIntegerParts() && EncodedIntegerKeyBytes(FKeyRef->Parts) <= 16) {
        // Keys and record ids turned into 16-byte strings that sort as the tree orders the entries,
        // sorted in place: no comparison calls, no reads through indexes.
        const auto before = [](const TEncodedEntry& a, const TEncodedEntry& b) {
            return a.High != b.High ? a.High < b.High : a.Low < b.Low;
        };
        // Equal keys are equal leading bytes, the key's (the record id follows them).
        const int32_t keyBytes = EncodedIntegerKeyBytes(FKeyRef->Parts) - kPageItemIDSize;
        const auto sameKey = [keyBytes](const TEncodedEntry& a, const TEncodedEntry& b) {
            if (keyBytes >= 8) {
                if (a.High != b.High) return false;
                const int32_t rest = keyBytes - 8;
                return rest == 0 || (a.Low >> (64 - 8 * rest)) == (b.Low >> (64 - 8 * rest));
            }
            return (a.High >> (64 - 8 * keyBytes)) == (b.High >> (64 - 8 * keyBytes));
        };
        const auto encode = [&](size_t i) {
            const uint8_t* x = base + order[i] * entrySize;
            TEncodedEntry e = EncodeIntegerEntry(FKeyRef->Parts, x, x + keySize);
            e.Ordinal = order[i];
            return e;
        };
        // Rows copied from a table read in its key's order come in order already: a first pass finds
        // that without the memory of a sort.
        bool ordered = true, equal = false;
        TEncodedEntry last{};
        for (size_t i = 0; i < order.size() && ordered; ++i) {
            const TEncodedEntry e = encode(i);
            if (i > 0) {
                ordered = before(last, e);
                equal = equal || sameKey(last, e);
            }
            last = e;
        }
        if (ordered) {
            if (equalKeys) *equalKeys = equal ? 1 : 0;
            return;
        }
        std::vector<TEncodedEntry> encoded(order.size());
        for (size_t i = 0; i < order.size(); ++i) encoded[i] = encode(i);
        if (encoded.size() >= kRadixSortMinEntries &&
            memoryUsed + encoded.size() * sizeof(TEncodedEntry) <= BuildMemoryLimit())
            RadixSortEncoded(encoded);
        else
            std::sort(encoded.begin(), encoded.end(), before);
        for (size_t i = 0; i < order.size(); ++i) order[i] = encoded[i].Ordinal;
        if (equalKeys) {
            *equalKeys = 0;
            for (size_t i = 1; i < encoded.size() && *equalKeys == 0; ++i)
                if (sameKey(encoded[i - 1], encoded[i])) *equalKeys = 1;
        }
    } else if (WholeIntegerParts()) {
        // Integer parts only, each kept whole: compared here as the key reference compares them
        // (nulls first, two nulls equal, a descending part negated), without its general path.
        const std::vector<TABSKeyPart>& parts = FKeyRef->Parts;
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const uint8_t* x = base + a * entrySize;
            const uint8_t* y = base + b * entrySize;
            for (const TABSKeyPart& p : parts) {
                const uint8_t* u = x + p.OffsetInShortKeyBuffer;
                const uint8_t* v = y + p.OffsetInShortKeyBuffer;
                int32_t c;
                if (u[0] != 0 || v[0] != 0) {
                    c = u[0] == v[0] ? 0 : (u[0] != 0 ? -1 : 1);
                } else {
                    const int64_t i = IntegerPartValue(p.DataType, u + 1);
                    const int64_t j = IntegerPartValue(p.DataType, v + 1);
                    c = i == j ? 0 : (i < j ? -1 : 1);
                }
                if (p.Descending) c = -c;
                if (c != 0) return c < 0;
            }
            return TABSBTreeKeyRef::CompareReferences(x + keySize, y + keySize, kPageItemIDSize) < 0;
        });
    } else if (!SortOnByteKeys(sessionID, base, keySize, order, memoryUsed)) {
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const uint8_t* x = base + a * entrySize;
            const uint8_t* y = base + b * entrySize;
            const int32_t c = FKeyRef->CompareShortKeys(x, y, true, sessionID, x + keySize, y + keySize);
            if (c != 0) return c < 0;
            return TABSBTreeKeyRef::CompareReferences(x + keySize, y + keySize, kPageItemIDSize) < 0;
        });
    }
}

void TABSBTreeRecordIndex::DeleteRecords(int32_t sessionID, const uint8_t* records, size_t recordSize,
                                         const std::vector<TABSPageItemID>& recordIDs) {
    DropKeptRecords();
    if (recordIDs.empty()) return;
    if (RootPageNo() < 0) RaiseABSError(20027, "Index error: cannot delete entry. Entry not found");
    // The entries are sorted in tree order and leave a leaf at a time: one descent per run of
    // neighbouring entries instead of one per entry.
    const size_t keySize = static_cast<size_t>(FKeyRef->ShortKeySize());
    const size_t entrySize = keySize + kPageItemIDSize;
    std::vector<uint8_t> entries(recordIDs.size() * entrySize);
    std::vector<uint32_t> order(recordIDs.size());
    for (size_t i = 0; i < recordIDs.size(); ++i) {
        uint8_t* entry = entries.data() + i * entrySize;
        FKeyRef->MakeShortKeyFromRecordBuffer(records + i * recordSize, entry);
        StorePageItemID({entry + keySize, kPageItemIDSize}, 0, recordIDs[i]);
        order[i] = static_cast<uint32_t>(i);
    }
    SortEntries(sessionID, entries.data(), keySize, order, entries.size() + order.size() * sizeof(uint32_t));
    std::vector<uint8_t> sorted(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        std::memcpy(sorted.data() + i * entrySize, entries.data() + order[i] * entrySize, entrySize);
    std::vector<uint8_t>().swap(entries);
    for (size_t done = 0; done < order.size();) {
        TABSBTreePageRef root = Root(sessionID, 20027);
        TABSKeyPath path;
        const int32_t run = root->DeleteLeafRun(sessionID, sorted.data() + done * entrySize, entrySize, keySize,
                                                order.size() - done, path);
        if (run <= 0) RaiseABSError(20027, "Index error: cannot delete entry. Entry not found");
        done += static_cast<size_t>(run);
    }
}

void TABSBTreeRecordIndex::DropGatheredEntries() {
    FGathering = false;
    std::vector<uint8_t>().swap(FGatheredEntries);
    std::vector<uint32_t>().swap(FGatheredOrder);
}

bool TABSBTreeRecordIndex::RefusesDuplicates() const {
    return (FIndexDef->Unique || FIndexDef->Primary) && !FIndexDef->Temporary;
}

void TABSBTreeRecordIndex::RaiseDuplicateKey() const {
    // The error the index's constraint gives a record that duplicates a key, under the name that
    // constraint would have.
    TABSConstraintDefs defs;
    const TABSConstraintDef* def = ABSIndexDefToConstraintDef(*FIndexDef, defs);
    const String name = def ? def->Name : FIndexDef->Name;
    if (FIndexDef->Primary) RaiseABSError(30319, "Primary Key constraint '%s' violated. Duplicate found.", name);
    RaiseABSError(30320, "Constraint unique '%s' violated. Duplicate found.", name);
}

void TABSBTreeRecordIndex::SetBuildOnByteKeys(bool value) { gBuildOnByteKeys.store(value); }

bool TABSBTreeRecordIndex::SortOnByteKeys(int32_t sessionID, const uint8_t* base, size_t keySize,
                                          std::vector<uint32_t>& order, size_t memoryUsed) {
    // Texts compared through the collator per comparison dominate such a sort; their collation keys,
    // made once per entry and compared as bytes, give the same order. Where the byte strings tie and
    // do not cover the whole key, the key reference's own comparison decides, then the record id.
    const TByteKeyPlan plan = PlanByteKeys(*FKeyRef);
    if (!gBuildOnByteKeys.load() || !plan.HasText) return false;
    const size_t entrySize = keySize + kPageItemIDSize;
    const size_t limit = BuildMemoryLimit();
    memoryUsed += order.size() * sizeof(TByteKeyEntry);
    std::vector<TByteKeyEntry> sorted(order.size());
    std::string bytes;
    constexpr size_t kSample = 256;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == kSample) {
            // Room for all strings at the sample's mean length and a quarter more, within the build's
            // memory: growing a large buffer step by step copies it and touches fresh pages each time.
            const size_t guess = bytes.size() / kSample * order.size() / 4 * 5;
            if (memoryUsed < limit) bytes.reserve(std::min(guess, limit - memoryUsed));
        }
        const size_t at = bytes.size();
        AppendByteKey(FKeyRef->Parts, plan.Parts, base + order[i] * entrySize, bytes);
        // Past the build's memory, or past what an offset holds: the general comparison sorts.
        if (memoryUsed + bytes.capacity() > limit || bytes.size() > UINT32_MAX) return false;
        TByteKeyEntry& e = sorted[i];
        e.Offset = static_cast<uint32_t>(at);
        e.Length = static_cast<uint32_t>(bytes.size() - at);
        e.Ordinal = order[i];
        for (size_t k = 0; k < 8; ++k)
            e.Head = (e.Head << 8) | (k < e.Length ? static_cast<uint8_t>(bytes[at + k]) : 0);
    }
    const uint8_t* const text = reinterpret_cast<const uint8_t*>(bytes.data());
    std::sort(sorted.begin(), sorted.end(), [&](const TByteKeyEntry& a, const TByteKeyEntry& b) {
        if (a.Head != b.Head) return a.Head < b.Head;
        const uint32_t common = std::min(a.Length, b.Length);
        if (common > 8) {
            if (const int c = std::memcmp(text + a.Offset + 8, text + b.Offset + 8, common - 8)) return c < 0;
        }
        if (a.Length != b.Length) return a.Length < b.Length;
        const uint8_t* x = base + a.Ordinal * entrySize;
        const uint8_t* y = base + b.Ordinal * entrySize;
        if (!plan.Exact) {
            const int32_t c = FKeyRef->CompareShortKeys(x, y, true, sessionID, x + keySize, y + keySize);
            if (c != 0) return c < 0;
        }
        return TABSBTreeKeyRef::CompareReferences(x + keySize, y + keySize, kPageItemIDSize) < 0;
    });
    for (size_t i = 0; i < order.size(); ++i) order[i] = sorted[i].Ordinal;
    return true;
}

void TABSBTreeRecordIndex::OpenIndex(const TABSIndexDef& indexDef) {
    TABSIndex::OpenIndex(indexDef);
    MakeKeyRef();
}

TABSBTreePageRef TABSBTreeRecordIndex::Root(int32_t sessionID, int32_t noRootCode) const {
    if (RootPageNo() < 0 || !FKeyRef) RaiseABSError(noRootCode, "Invalid page number");
    return Factory().GetIndexPage(sessionID, RootPageNo());
}

void TABSBTreeRecordIndex::DropIndex(int32_t sessionID) {
    DropKeptRecords();
    Root(sessionID, 20119)->FreeAllPages(sessionID, false);
    FIndexDef->RootPageNo = -1;
}

void TABSBTreeRecordIndex::EmptyIndex(int32_t sessionID) {
    DropKeptRecords();
    TABSBTreePageRef root = Root(sessionID, 20120);
    root->FreeAllPages(sessionID, true);
    root->InitAsRoot();
    root->SetIsDirty(true);
}

void TABSBTreeRecordIndex::RebuildTemporaryIndex(int32_t sessionID, TABSStorageCursor* cursor) {
    DropIndex(sessionID);
    CreateIndex(sessionID, cursor, *FIndexDef);
}

void TABSBTreeRecordIndex::BuildFromGathered(int32_t sessionID) {
    try {
        LoadGatheredEntries(sessionID);
    } catch (...) {
        DropGatheredEntries();
        // No half-built tree stays: the build's own failure is the one passed on.
        try {
            EmptyIndex(sessionID);
        } catch (...) {
        }
        throw;
    }
}

// --- positions ---

bool TABSBTreeRecordIndex::First(int32_t sessionID, TABSKeyPath& position) const {
    position.Clear();
    return Root(sessionID, 20121)->GetFirstPosition(sessionID, position);
}

bool TABSBTreeRecordIndex::Last(int32_t sessionID, TABSKeyPath& position) const {
    position.Clear();
    return Root(sessionID, 20122)->GetLastPosition(sessionID, position);
}

bool TABSBTreeRecordIndex::Next(int32_t sessionID, TABSKeyPath& position) const {
    return Factory().StepNext(sessionID, position, 20069, 20070);
}

bool TABSBTreeRecordIndex::Prior(int32_t sessionID, TABSKeyPath& position) const {
    return Factory().StepPrior(sessionID, position, 20069, 20071);
}

TABSPageItemID TABSBTreeRecordIndex::RecordIDAt(int32_t sessionID, const TABSKeyPath& position) const {
    TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
    return LoadPageItemID({leaf->GetPReference(position.Last().EntryNo), kPageItemIDSize}, 0);
}

TABSPageItemID TABSBTreeRecordIndex::WalkRecordIDAt(int32_t sessionID, const TABSKeyPath& position, int32_t tableState,
                                                     uint8_t* keyFields) {
    const bool recordsAhead = keyFields == nullptr;
    if (position.Count() <= 0) return RecordIDAt(sessionID, position); // raises
    const TABSKeyPathItem& at = position.Last();
    TLeafIDs& c = FLeafIDs;
    const uint64_t stamp = Pages().ContentStamp();
    const bool current =
        c.PageNo == at.PageNo && c.SessionID == sessionID && c.TableState == tableState && c.Stamp == stamp;
    if (current && at.EntryNo >= 0 && at.EntryNo < static_cast<int32_t>(c.IDs.size()) &&
        (recordsAhead || c.Keys.size() == c.IDs.size() * static_cast<size_t>(FKeyRef->ShortKeySize()))) {
        if (keyFields)
            FillFieldsFromKey(c.Keys.data() + static_cast<size_t>(at.EntryNo) * static_cast<size_t>(FKeyRef->ShortKeySize()),
                              keyFields);
        const int32_t step = at.EntryNo - c.LastEntry;
        c.LastEntry = at.EntryNo;
        if (step == 1 || step == -1) PrefetchWalkAhead(at.EntryNo, step, false, recordsAhead);
        return c.IDs[static_cast<size_t>(at.EntryNo)];
    }
    // Fetched (and checked) as RecordIDAt fetches it; a step next to the entry taken last lists the
    // leaf's ids for the rest of the walk, and so does a step from the end of a listed leaf to the
    // first entry met on its neighbour (nothing changed since). A single step (a search, a move after
    // one) lists nothing.
    TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
    int32_t step = 0;
    if (current) {
        step = at.EntryNo - c.LastEntry;
    } else if (c.SessionID == sessionID && c.TableState == tableState && c.Stamp == stamp && !c.IDs.empty()) {
        const auto last = static_cast<int32_t>(c.IDs.size()) - 1;
        if (at.PageNo == c.RightPageNo && c.LastEntry == last && at.EntryNo == 0) step = 1;
        else if (at.PageNo == c.LeftPageNo && c.LastEntry == 0 && at.EntryNo == leaf->EntryCount() - 1) step = -1;
    }
    const bool walking = step == 1 || step == -1;
    c.IDs.clear();
    c.Keys.clear();
    if (walking) {
        c.IDs.resize(static_cast<size_t>(leaf->EntryCount()));
        for (int32_t e = 0; e < leaf->EntryCount(); ++e)
            c.IDs[static_cast<size_t>(e)] = LoadPageItemID({leaf->GetPReference(e), kPageItemIDSize}, 0);
        if (keyFields) {
            const auto keySize = static_cast<size_t>(FKeyRef->ShortKeySize());
            c.Keys.resize(c.IDs.size() * keySize);
            for (int32_t e = 0; e < leaf->EntryCount(); ++e)
                std::memcpy(c.Keys.data() + static_cast<size_t>(e) * keySize, leaf->GetPKey(e), keySize);
        }
        c.LeftPageNo = leaf->LeftPageNo();
        c.RightPageNo = leaf->RightPageNo();
    }
    c.PageNo = at.PageNo;
    c.LastEntry = at.EntryNo;
    c.SessionID = sessionID;
    c.TableState = tableState;
    c.Stamp = stamp;
    if (walking) PrefetchWalkAhead(at.EntryNo, step, true, recordsAhead);
    if (keyFields) FillFieldsFromKey(leaf->GetPKey(at.EntryNo), keyFields);
    return LoadPageItemID({leaf->GetPReference(at.EntryNo), kPageItemIDSize}, 0);
}

namespace {
// How many entries ahead a walk in index order asks for a record's page-cache slot, and for the page
// and record themselves (the slot must be at hand by then); and how many before a leaf's end it asks
// for the next leaf's slot and then the leaf.
constexpr int32_t kRecordSlotAhead = 4;
constexpr int32_t kRecordAhead = 2;
constexpr int32_t kLeafSlotAhead = 6;
constexpr int32_t kLeafAhead = 3;
} // namespace

void TABSBTreeRecordIndex::PrefetchWalkAhead(int32_t entryNo, int32_t step, bool listed, bool records) const {
    const TLeafIDs& c = FLeafIDs;
    const auto count = static_cast<int32_t>(c.IDs.size());
    // Records kept from the index's build are read from there, not from their pages.
    if (records && FKept.IDs.empty()) {
        if (const TABSBaseRecordManager* records = FIndexManager->TableData().ReadAheadRecordManager()) {
            // An entry whose record shares its page with the entry before it (in the walk's direction)
            // finds the page asked for already.
            auto samePage = [&](int32_t e) {
                const int32_t before = e - step;
                return before >= 0 && before < count && c.IDs[size_t(before)].PageNo == c.IDs[size_t(e)].PageNo;
            };
            auto slotAt = [&](int32_t e) {
                if (e >= 0 && e < count && !samePage(e)) records->PrefetchRecordPageSlot(c.IDs[size_t(e)].PageNo);
            };
            auto recordAt = [&](int32_t e) {
                if (e >= 0 && e < count && !samePage(e)) records->PrefetchRecord(c.IDs[size_t(e)]);
            };
            if (listed) {
                // The leaf was listed just now: the entries up to the steady distance are asked for at
                // once, slots first, so that their fetches overlap.
                for (int32_t k = 1; k <= kRecordSlotAhead; ++k) slotAt(entryNo + step * k);
                for (int32_t k = 1; k <= kRecordAhead; ++k) recordAt(entryNo + step * k);
            } else {
                slotAt(entryNo + step * kRecordSlotAhead);
                recordAt(entryNo + step * kRecordAhead);
            }
        }
    }
    const int32_t toEnd = step > 0 ? count - 1 - entryNo : entryNo;
    const int32_t nextLeaf = step > 0 ? c.RightPageNo : c.LeftPageNo;
    if (nextLeaf < 0) return;
    if (toEnd == kLeafSlotAhead) Pages().PrefetchSharedPageSlot(nextLeaf);
    else if (toEnd == kLeafAhead) Pages().PrefetchSharedPage(nextLeaf, 256);
}

bool TABSBTreeRecordIndex::GetIndexPosition(int32_t sessionID, TABSPageItemID recordID, const uint8_t* recordBuffer,
                                            TABSKeyPath& position) {
    position.Clear();
    TABSBTreePageRef root = Root(sessionID, 20124);
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    FKeyRef->MakeShortKeyFromRecordBuffer(recordBuffer, key.data());
    RecordRef ref(recordID);
    return root->FindEntry(sessionID, key.data(), ref.Bytes, position);
}

int32_t TABSBTreeRecordIndex::CompareRecordPositionsInIndex(const TABSKeyPath* position1,
                                                            const TABSKeyPath* position2) {
    if (!position1) RaiseABSError(10384, "Nil pointer occured");
    if (!position2) RaiseABSError(10385, "Nil pointer occured");
    return position1->Compare(*position2);
}

namespace {
// The short key of a search condition's key record, made with the key reference set to compare
// keyFieldCount parts (partialCompare: strings over the condition's lengths); the reference compares
// whole keys again when the object goes.
class ConditionKey {
public:
    ConditionKey(TABSRecordKeyRef& keyRef, const uint8_t* keyRecord, int32_t keyFieldCount, bool partialCompare)
        : FKeyRef(keyRef), FKeyRecord(keyRecord), FKey(keyRef.ShortKeySize()) {
        FKeyRef.SetCompareFieldCount(std::clamp(keyFieldCount, 0, FKeyRef.PartCount()));
        FKeyRef.SetPartialCompare(keyRecord, partialCompare);
        try {
            FKeyRef.MakeShortKeyFromRecordBuffer(keyRecord, FKey.data());
        } catch (...) {
            Restore();
            throw;
        }
    }
    ~ConditionKey() { Restore(); }
    ConditionKey(const ConditionKey&) = delete;
    ConditionKey& operator=(const ConditionKey&) = delete;
    uint8_t* data() { return FKey.data(); }

private:
    void Restore() {
        FKeyRef.SetPartialCompare(FKeyRecord, false);
        FKeyRef.SetCompareFieldCount(FKeyRef.PartCount());
    }

    TABSRecordKeyRef& FKeyRef;
    const uint8_t* FKeyRecord;
    TABSKeyScratch FKey;
};
} // namespace

bool TABSBTreeRecordIndex::FindByCondition(int32_t sessionID, const TABSScanSearchCondition& condition, bool first,
                                           int32_t keyFieldCount, bool partialCompare, int32_t noRootCode,
                                           TABSKeyPath& position, TABSFoundReference* found) {
    TABSBTreePageRef root = Root(sessionID, noRootCode);
    const uint8_t* keyRecord = condition.KeyRecordBuffer();
    if (!keyRecord) RaiseABSError(20077, "Pointer is nil");
    ConditionKey key(*FKeyRef, keyRecord, keyFieldCount, partialCompare);
    position.Clear();
    if (found) found->Set = false;
    return root->FindByCondition(sessionID, first, key.data(), condition.Condition, position, found);
}

bool TABSBTreeRecordIndex::KeyNamesOneEntry(const uint8_t* keyRecord, int32_t keyFieldCount,
                                            bool partialCompare) const {
    // The index refuses a second entry whose key compares equal over every part (NULL included), so a
    // whole key without NULL parts, compared whole, has an equal run of one entry at most.
    if (!RefusesDuplicates() || partialCompare || !FKeyRef || keyFieldCount != FKeyRef->PartCount()) return false;
    for (const TABSKeyPart& p : FKeyRef->Parts)
        if (ABSGetBit(p.FieldNo, keyRecord)) return false;
    return true;
}

bool TABSBTreeRecordIndex::EqualRunIsOneEntry(int32_t sessionID, const TABSScanSearchCondition& condition,
                                              int32_t keyFieldCount, bool partialCompare, bool goForward,
                                              const TABSKeyPath& position, const TABSFoundReference& found,
                                              TABSPageItemID& recordID) {
    const uint8_t* keyRecord = condition.KeyRecordBuffer();
    if (!keyRecord || position.Count() <= 0) return false;
    const bool oneEntry = KeyNamesOneEntry(keyRecord, keyFieldCount, partialCompare);
    if (oneEntry && found.Set && found.Size == kPageItemIDSize) {
        recordID = LoadPageItemID({found.Bytes, kPageItemIDSize}, 0);
        return true;
    }
    TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
    if (!oneEntry) {
        const int32_t next = position.Last().EntryNo + (goForward ? 1 : -1);
        if (next < 0 || next >= leaf->EntryCount()) return false;
        ConditionKey key(*FKeyRef, keyRecord, keyFieldCount, partialCompare);
        if (leaf->CompareKeyAt(true, sessionID, next, key.data()) == 0) return false;
    }
    recordID = LoadPageItemID({leaf->GetPReference(position.Last().EntryNo), kPageItemIDSize}, 0);
    return true;
}

// --- navigation ---

void TABSBTreeRecordIndex::ReadRecordPagesAhead(int32_t sessionID, const TABSKeyPath& position,
                                                const TABSPageItemID& recordID) {
    TABSBaseRecordManager* records = FIndexManager->TableData().ReadAheadRecordManager();
    if (!records || position.Count() <= 0) return;
    // The entries the last listing covered are not listed again while the walk goes on from entry to
    // entry: their pages were read then, or left to be read one by one (a page with no neighbour
    // listed saves nothing read ahead). Walking and sorting on every miss of a scattered walk would
    // cost more than the reads.
    const TABSKeyPathItem& at = position.Last();
    const bool follows = (at.PageNo == FAheadLastLeaf && at.EntryNo == FAheadLastEntry + 1) ||
                         (at.PageNo != FAheadLastLeaf && at.EntryNo == 0);
    FAheadLastLeaf = at.PageNo;
    FAheadLastEntry = at.EntryNo;
    if (!follows) FAheadCovered = 0;
    if (FAheadCovered > 0) {
        --FAheadCovered;
        return;
    }
    if (!records->RecordPageMissing(sessionID, recordID)) return;
    if (FAheadSkip > 0) {
        --FAheadSkip;
        return;
    }
    const int32_t limit = records->RecordReadAheadLimit();
    if (limit < 2) return;
    if (ReadRecordSpanAhead(sessionID, position, recordID.PageNo, limit)) {
        FAheadBackOff = 0;
        return;
    }
    ReadLeavesAhead(sessionID, position, limit);
    // The pages of the next entries, until limit page changes or a bound on the entries looked at
    // (many records share a page when the index follows the records' order).
    const int64_t maxEntries = int64_t(limit) * 64;
    FAheadPageNos.clear();
    int64_t entries = 0;
    int32_t entryNo = position.Last().EntryNo;
    try {
        WalkLeaves(sessionID, position.Last().PageNo, true, [&](TABSBTreePage& leaf) {
            for (int32_t e = std::max(entryNo, 0); e < leaf.EntryCount(); ++e) {
                const int32_t pageNo = LoadPageItemID({leaf.GetPReference(e), kPageItemIDSize}, 0).PageNo;
                if (FAheadPageNos.empty() || FAheadPageNos.back() != pageNo) {
                    if (static_cast<int32_t>(FAheadPageNos.size()) == limit) return false;
                    FAheadPageNos.push_back(pageNo);
                }
                if (++entries >= maxEntries) return false;
            }
            entryNo = 0;
            return true;
        });
    } catch (const EABSException&) {
        // A leaf that cannot be read ends the list; the walk itself reports it when it gets there.
    }
    // The entries listed, this one first (the entry that would have opened one page too many is not).
    FAheadCovered = static_cast<int32_t>(std::max<int64_t>(entries - 1, 0));
    std::sort(FAheadPageNos.begin(), FAheadPageNos.end());
    FAheadPageNos.erase(std::unique(FAheadPageNos.begin(), FAheadPageNos.end()), FAheadPageNos.end());
    FAheadPageNos.erase(FAheadPageNos.begin(), std::lower_bound(FAheadPageNos.begin(), FAheadPageNos.end(), 0));
    if (records->ReadAheadRecordPages(sessionID, FAheadPageNos)) {
        FAheadBackOff = 0;
    } else {
        FAheadBackOff = std::min(std::max(FAheadBackOff * 2, 1), 64);
        FAheadSkip = FAheadBackOff;
    }
}

namespace {
// Entries after the current one (or all the leaf has left) whose record pages must ascend inside the
// span before it is read.
constexpr int32_t kSpanEntriesAscending = 3;
} // namespace

bool TABSBTreeRecordIndex::ReadRecordSpanAhead(int32_t sessionID, const TABSKeyPath& position, int32_t fromPageNo,
                                               int32_t limit) {
    TABSBaseRecordManager* records = FIndexManager->TableData().ReadAheadRecordManager();
    if (!records || fromPageNo <= 0 || limit < 16) return false;
    const int64_t end = std::min<int64_t>(int64_t(fromPageNo) + limit, Pages().PageCountLimit());
    if (end - fromPageNo < 2) return false;
    // The record pages of the next entries must ascend inside the span, after fromPageNo: a walk whose
    // records are scattered would read the span for one page of it.
    const int32_t entryNo = position.Last().EntryNo;
    int32_t covered = 0; // the entries after this one whose pages the span holds, in a row
    try {
        TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
        const int32_t count = leaf->EntryCount();
        int64_t previous = fromPageNo;
        for (int32_t e = entryNo + 1; e < count; ++e) {
            const int64_t pageNo = LoadPageItemID({leaf->GetPReference(e), kPageItemIDSize}, 0).PageNo;
            if (pageNo < previous || pageNo >= end) break;
            previous = pageNo;
            ++covered;
        }
        if (covered == 0 || covered < std::min(kSpanEntriesAscending, count - entryNo - 1)) return false;
    } catch (const EABSException&) {
        return false; // a damaged leaf is reported by the walk that meets it
    }
    FAheadPageNos.clear();
    for (int64_t p = fromPageNo; p < end; ++p) FAheadPageNos.push_back(static_cast<int32_t>(p));
    // Pages of any type: GetPage checks a cached page's type as it checks one it reads.
    Pages().ReadAhead(sessionID, FAheadPageNos, ptAny);
    if (records->RecordPageMissing(sessionID, TABSPageItemID{fromPageNo, 0})) return false;
    FAheadCovered = covered;
    return true;
}

void TABSBTreeRecordIndex::ReadLeavesAhead(int32_t sessionID, const TABSKeyPath& position, int32_t limit) {
    // Leaves listed at most, and the most pages between two of them that are read along (a leaf of a
    // table filled in key order lies behind the record pages it lists). Below 16 pages a read-ahead the
    // cache is too small to keep the leaves' run beside the records' run: the second would push the
    // first out.
    constexpr int32_t kLeavesAhead = 8;
    const int32_t maxGap = limit / 4;
    if (position.Count() < 2 || limit < 16) return;
    const TABSKeyPathItem& up = position.Item(position.Count() - 2);
    FAheadLeafNos.clear();
    try {
        TABSBTreePageRef parent = Factory().GetIndexPage(sessionID, up.PageNo);
        if (parent->IsLeaf()) return;
        const int32_t end = std::min(parent->EntryCount(), std::max(up.EntryNo, 0) + 1 + kLeavesAhead);
        for (int32_t e = std::max(up.EntryNo, 0) + 1; e < end; ++e) FAheadLeafNos.push_back(parent->ChildPageNo(e));
    } catch (const EABSException&) {
        return; // a damaged node is reported by the walk that meets it
    }
    std::sort(FAheadLeafNos.begin(), FAheadLeafNos.end());
    FAheadLeafNos.erase(std::unique(FAheadLeafNos.begin(), FAheadLeafNos.end()), FAheadLeafNos.end());
    Pages().ReadAhead(sessionID, FAheadLeafNos, ptTableIndex, maxGap);
}

void TABSBTreeRecordIndex::TakePosition(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache,
                                        int32_t tableState, const TABSKeyPath& position, bool forward) {
    info.GetRecordResult = GRR::grrOK;
    info.FirstPosition = false;
    info.LastPosition = false;
    const bool fromKey = info.KeyFieldsOnly && info.RecordBuffer && KeysHoldFieldsWhole();
    info.RecordID = WalkRecordIDAt(sessionID, position, tableState, fromKey ? info.RecordBuffer : nullptr);
    if (!fromKey && !TakeKeptRecord(sessionID, tableState, info)) {
        if (forward) ReadRecordPagesAhead(sessionID, position, info.RecordID);
        const GRM mode = info.GetRecordMode;
        info.GetRecordMode = GRM::grmCurrent;
        ScopeGuard restoreMode([&] { info.GetRecordMode = mode; });
        FIndexManager->TableData().ReadRecord(sessionID, info);
    }
    if (cache) {
        cache->IndexID = FIndexDef->ObjectID;
        cache->TableState = tableState;
        cache->RecordID = info.RecordID;
        cache->Position.Assign(position);
    }
}

bool TABSBTreeRecordIndex::KeysHoldFieldsWhole() const {
    if (!FKeyRef || FKeyRef->PartCount() == 0) return false;
    for (const TABSKeyPart& part : FKeyRef->Parts)
        if (part.AddedSize != 0 || part.ShortSize != part.FullSize) return false;
    return true;
}

void TABSBTreeRecordIndex::FillFieldsFromKey(const uint8_t* key, uint8_t* recordBuffer) const {
    for (const TABSKeyPart& part : FKeyRef->Parts) {
        const uint8_t* at = key + part.OffsetInShortKeyBuffer;
        uint8_t& nullByte = recordBuffer[part.FieldNo >> 3];
        const auto bit = static_cast<uint8_t>(1u << (part.FieldNo & 7));
        uint8_t* value = recordBuffer + part.OffsetInRecordBuffer;
        const auto size = static_cast<size_t>(part.FullSize - 1);
        if (at[0] != 0) {
            nullByte = static_cast<uint8_t>(nullByte | bit);
            std::memset(value, 0, size);
        } else {
            nullByte = static_cast<uint8_t>(nullByte & ~bit);
            std::memcpy(value, at + 1, size);
        }
    }
}

void TABSBTreeRecordIndex::GetRecordBuffer(int32_t sessionID, TABSNavigationInfo& info, TABSIndexPositionCache* cache,
                                           int32_t tableState) {
    if (info.GetRecordMode == GRM::grmCurrent) RaiseABSError(20053, "Invalid 'get record' mode for index: grmCurrent");
    if (RootPageNo() < 0) RaiseABSError(20123, "Invalid page number");
    TABSKeyPath position;
    bool found, moved = true;
    if (info.FirstPosition) {
        FAheadCovered = 0; // a walk from the start lists its own pages
        found = First(sessionID, position);
    } else if (info.LastPosition) {
        found = Last(sessionID, position);
    } else {
        if (cache && cache->IndexID == FIndexDef->ObjectID && cache->RecordID == info.RecordID &&
            cache->TableState == tableState) {
            found = true;
            position.Assign(cache->Position);
        } else {
            found = GetIndexPosition(sessionID, info.RecordID, info.RecordBuffer, position);
        }
        if (found) moved = info.GetRecordMode == GRM::grmNext ? Next(sessionID, position) : Prior(sessionID, position);
    }
    if (!found) {
        info.GetRecordResult = GRR::grrError;
    } else if (moved) {
        TakePosition(sessionID, info, cache, tableState, position,
                     !info.LastPosition && info.GetRecordMode == GRM::grmNext);
    } else {
        const bool atEnd = info.GetRecordMode == GRM::grmNext;
        info.GetRecordResult = atEnd ? GRR::grrEOF : GRR::grrBOF;
        info.FirstPosition = !atEnd;
        info.LastPosition = atEnd;
    }
}

void TABSBTreeRecordIndex::GetClosestRecordBuffer(int32_t sessionID, TABSNavigationInfo& info,
                                                  TABSIndexPositionCache* cache, int32_t tableState) {
    TABSBTreePageRef root = Root(sessionID, 20293);
    const bool forward = info.GetRecordMode == GRM::grmNext;
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    FKeyRef->MakeShortKeyFromRecordBuffer(info.RecordBuffer, key.data());
    TABSKeyPath position;
    const bool found = root->FindByCondition(sessionID, forward, key.data(), forward ? SC::scGreater : SC::scLower, position);
    root.Reset();
    if (found) {
        TakePosition(sessionID, info, cache, tableState, position);
        return;
    }
    info.GetRecordResult = forward ? GRR::grrEOF : GRR::grrBOF;
    info.FirstPosition = !forward;
    info.LastPosition = forward;
}

// --- record numbers ---

template <typename Visit>
void TABSBTreeRecordIndex::WalkLeaves(int32_t sessionID, int32_t leafPageNo, bool toTheRight, Visit&& visit) {
    const int64_t limit = std::max<int64_t>(Pages().PageCountLimit(), 0) + 1;
    for (int64_t steps = 0; leafPageNo >= 0; ++steps) {
        TABSBTreePageRef leaf = Factory().GetIndexPage(sessionID, leafPageNo);
        if (steps >= limit || !leaf->IsLeaf()) leaf->RaiseDamaged();
        if (!visit(*leaf)) return;
        leafPageNo = toTheRight ? leaf->RightPageNo() : leaf->LeftPageNo();
    }
}

int64_t TABSBTreeRecordIndex::GetRecNoByRecordID(int32_t sessionID, TABSPageItemID recordID,
                                                 const uint8_t* recordBuffer) {
    TABSKeyPath position;
    if (!GetIndexPosition(sessionID, recordID, recordBuffer, position)) return -1;
    int64_t recNo = 0;
    bool own = true;
    WalkLeaves(sessionID, position.Last().PageNo, false, [&](TABSBTreePage& leaf) {
        recNo += own ? int64_t(position.Last().EntryNo) + 1 : leaf.EntryCount();
        own = false;
        return true;
    });
    return recNo;
}

TABSPageItemID TABSBTreeRecordIndex::GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) {
    TABSKeyPath position;
    if (!First(sessionID, position)) RaiseABSError(20074, "Cannot retrieve record from empty index");
    recNo = std::max<int64_t>(recNo, 1);
    int64_t before = 0;
    bool found = false;
    TABSPageItemID id;
    WalkLeaves(sessionID, position.Last().PageNo, true, [&](TABSBTreePage& leaf) {
        if (before + leaf.EntryCount() >= recNo) {
            id = LoadPageItemID({leaf.GetPReference(static_cast<int32_t>(recNo - 1 - before)), kPageItemIDSize}, 0);
            found = true;
            return false;
        }
        before += leaf.EntryCount();
        return true;
    });
    if (!found) RaiseABSError(20075, "Cannot set RecNo greater than RecordCount");
    return id;
}

void TABSBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t sessionID, TABSRecordBitmap* bitmap,
                                                       int32_t distinctFieldCount) {
    if (!bitmap) RaiseABSError(20076, "Pointer is nil");
    TABSKeyPath position;
    if (!First(sessionID, position)) return;
    FKeyRef->SetCompareFieldCount(std::clamp(distinctFieldCount, 0, FKeyRef->PartCount()));
    ScopeGuard restore([&] { FKeyRef->SetCompareFieldCount(FKeyRef->PartCount()); });
    const int32_t indexID = FIndexDef->ObjectID;
    TABSKeyScratch rememberedKey(FKeyRef->ShortKeySize());
    RecordRef rememberedRef(TABSPageItemID{});
    bool remembered = false;
    // Every entry in index order; the path is stepped (not the leaf alone) because the bitmap numbers
    // an entry by its whole path.
    do {
        if (!bitmap->IsRecordVisible(indexID, position)) continue;
        TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
        const uint8_t* key = leaf->GetPKey(position.Last().EntryNo);
        const uint8_t* ref = leaf->GetPReference(position.Last().EntryNo);
        if (remembered &&
            FKeyRef->CompareShortKeys(key, rememberedKey.data(), true, sessionID, ref, rememberedRef.Bytes) == 0) {
            bitmap->HideRecord(indexID, position);
            continue;
        }
        std::memcpy(rememberedKey.data(), key, static_cast<size_t>(FKeyRef->ShortKeySize()));
        std::memcpy(rememberedRef.Bytes, ref, kPageItemIDSize);
        remembered = true;
    } while (Next(sessionID, position));
}

int32_t TABSBTreeRecordIndex::StepPastEqualKeys(int32_t sessionID, TABSPageItemID& recordID,
                                                const std::function<const uint8_t*()>& readRecord,
                                                int32_t keyFieldCount, bool goForward, int32_t maxEntries,
                                                TABSIndexPositionCache* cache, int32_t tableState) {
    if (RootPageNo() < 0 || keyFieldCount <= 0) return -1;
    TABSKeyPath position;
    if (cache && cache->IndexID == FIndexDef->ObjectID && cache->RecordID == recordID && cache->TableState == tableState &&
        cache->Position.Count() > 0) {
        position.Assign(cache->Position);
    } else {
        const uint8_t* record = readRecord ? readRecord() : nullptr;
        if (!record || !GetIndexPosition(sessionID, recordID, record, position)) return -1;
    }
    FKeyRef->SetCompareFieldCount(std::clamp(keyFieldCount, 0, FKeyRef->PartCount()));
    ScopeGuard restore([&] { FKeyRef->SetCompareFieldCount(FKeyRef->PartCount()); });
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    RecordRef ref(TABSPageItemID{});
    TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
    {
        const int32_t e = position.Last().EntryNo;
        std::memcpy(key.data(), leaf->GetPKey(e), static_cast<size_t>(FKeyRef->ShortKeySize()));
        std::memcpy(ref.Bytes, leaf->GetPReference(e), kPageItemIDSize);
        // A position that does not lead to the record's own entry tells nothing.
        if (!(LoadPageItemID({ref.Bytes, kPageItemIDSize}, 0) == recordID)) return -1;
    }
    for (int32_t n = 0; n < maxEntries; ++n) {
        const TABSKeyPathItem at = position.Last();
        // A step off the leaf puts it back before the neighbour is read.
        const bool offLeaf = goForward ? at.EntryNo >= at.EntryCount - 1 : at.EntryNo <= 0;
        if (offLeaf) leaf.Reset();
        if (!(goForward ? Next(sessionID, position) : Prior(sessionID, position))) return 0;
        if (offLeaf || position.Last().PageNo != at.PageNo) {
            leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
        } else if (position.Last().EntryNo < 0 || position.Last().EntryNo >= leaf->EntryCount()) {
            leaf->RaiseDamaged();
        }
        const int32_t e = position.Last().EntryNo;
        const uint8_t* entryRef = leaf->GetPReference(e);
        if (FKeyRef->CompareShortKeys(leaf->GetPKey(e), key.data(), true, sessionID, entryRef, ref.Bytes) == 0) continue;
        recordID = LoadPageItemID({entryRef, kPageItemIDSize}, 0);
        if (cache) {
            cache->IndexID = FIndexDef->ObjectID;
            cache->TableState = tableState;
            cache->RecordID = recordID;
            cache->Position.Assign(position);
        }
        return 1;
    }
    return -1;
}

// --- range scans ---

bool TABSBTreeRecordIndex::FindRecord(int32_t sessionID, bool restart, bool goForward,
                                      const TABSScanSearchCondition* startCondition,
                                      const TABSScanSearchCondition* endCondition, const uint8_t* recordBuffer,
                                      TABSPageItemID& recordID, TABSIndexSearchInfo* searchInfo) {
    if (!searchInfo) RaiseABSError(20077, "Pointer is nil");
    if (restart && searchInfo->Started) RaiseABSError(20078, "Index error: invalid params");
    const int32_t noRootCode = goForward ? 20121 : 20122;
    TABSKeyPath& current = searchInfo->CurrentPosition;
    // The record id of current's entry as the start search read it (a restart's position alone).
    uint8_t foundBytes[kPageItemIDSize];
    TABSFoundReference found{foundBytes, kPageItemIDSize, false};
    if (restart || !searchInfo->Started) {
        if (startCondition) {
            if (!FindByCondition(sessionID, *startCondition, goForward, startCondition->KeyFieldCount,
                                 startCondition->PartialCompare, noRootCode, current, restart ? &found : nullptr))
                return false;
            if (!restart) {
                // Continuing from a given record: from the range start when the record lies before it.
                TABSKeyPath record;
                if (!GetIndexPosition(sessionID, recordID, recordBuffer, record)) return false;
                const int32_t c = record.Compare(current);
                if ((goForward && c < 0) || (!goForward && c > 0)) {
                    if (!(goForward ? Prior(sessionID, current) : Next(sessionID, current))) return false;
                } else {
                    current.Assign(record);
                }
            }
        } else {
            const bool found = restart ? (goForward ? First(sessionID, current) : Last(sessionID, current))
                                       : GetIndexPosition(sessionID, recordID, recordBuffer, current);
            if (!found) return false;
        }
    }
    // The record id of current's entry, read from the leaf that told the equal run's end.
    bool idRead = false;
    if (!searchInfo->Started && startCondition) {
        const TABSScanSearchCondition& end = endCondition ? *endCondition : *startCondition;
        auto endPosition = std::make_unique<TABSKeyPath>();
        // An equal key held by one entry (a unique key, as a rule) ends where it starts: the next entry
        // of the leaf tells, without a second descent.
        if (restart && &end == startCondition && end.Condition == TABSSearchCondition::scEqual &&
            EqualRunIsOneEntry(sessionID, end, end.KeyFieldCount, startCondition->PartialCompare, goForward, current,
                               found, recordID)) {
            endPosition->Assign(current);
            idRead = true;
        } else if (!FindByCondition(sessionID, end, !goForward, end.KeyFieldCount, startCondition->PartialCompare,
                                  noRootCode, *endPosition)) {
            return false;
        }
        searchInfo->EndPosition = std::move(endPosition);
    }
    if (!restart && !(goForward ? Next(sessionID, current) : Prior(sessionID, current))) return false;
    if (searchInfo->EndPosition) {
        const int32_t c = current.Compare(*searchInfo->EndPosition);
        if ((goForward && c > 0) || (!goForward && c < 0)) return false;
    }
    if (!idRead) recordID = RecordIDAt(sessionID, current);
    if (!searchInfo->Started) {
        searchInfo->Forward = goForward;
        searchInfo->Started = true;
    }
    return true;
}

int32_t TABSBTreeRecordIndex::VisitRange(int32_t sessionID, TABSIndexSearchInfo& searchInfo, int32_t capacity,
                                         bool withIDs,
                                         const std::function<void(const TABSKeyPath&, TABSPageItemID)>& visit) {
    if (!searchInfo.Started) RaiseABSError(20078, "Index error: invalid params");
    TABSKeyPath& current = searchInfo.CurrentPosition;
    const TABSKeyPath* end = searchInfo.EndPosition.get();
    const bool forward = searchInfo.Forward;
    // Entries of one leaf follow each other: the leaf is fetched once for all of them, not once
    // per entry as RecordIDAt does.
    std::optional<TABSBTreePageRef> leaf;
    int32_t leafNo = -1;
    int32_t n = 0;
    while (n < capacity) {
        if (!(forward ? Next(sessionID, current) : Prior(sessionID, current))) break;
        if (end) {
            const int32_t c = current.Compare(*end);
            if ((forward && c > 0) || (!forward && c < 0)) break;
        }
        TABSPageItemID id{};
        if (withIDs) {
            const TABSKeyPathItem& at = current.Last();
            if (!leaf || at.PageNo != leafNo) {
                leaf.reset();
                leaf.emplace(Factory().GetPositionLeaf(sessionID, current, 20068));
                leafNo = at.PageNo;
            } else if (at.EntryNo < 0 || at.EntryNo >= (*leaf)->EntryCount()) {
                (*leaf)->RaiseDamaged();
            }
            id = LoadPageItemID({(*leaf)->GetPReference(at.EntryNo), kPageItemIDSize}, 0);
        }
        ++n;
        visit(current, id);
        if (!forward) continue;
        // The rest of this leaf in one run: a step inside a leaf only moves the entry number, and
        // the end lies on this leaf exactly when every level above agrees with it.
        TABSKeyPathItem& at = current.Last();
        int32_t last = at.EntryCount - 1;
        if (end) {
            bool endHere = end->Count() == current.Count();
            for (int32_t level = 0; endHere && level + 1 < current.Count(); ++level)
                endHere = current.Item(level).EntryNo == end->Item(level).EntryNo;
            if (endHere) last = std::min(last, end->Last().EntryNo);
        }
        if (withIDs) last = std::min(last, (*leaf)->EntryCount() - 1);
        while (n < capacity && at.EntryNo < last) {
            ++at.EntryNo;
            if (withIDs) id = LoadPageItemID({(*leaf)->GetPReference(at.EntryNo), kPageItemIDSize}, 0);
            ++n;
            visit(current, id);
        }
    }
    return n;
}

int32_t TABSBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* buffer1, const uint8_t* buffer2,
                                                          int32_t indexFieldCount) {
    TABSKeyScratch key1(FKeyRef->FullKeySize()), key2(FKeyRef->FullKeySize());
    FKeyRef->MakeFullKeyFromRecordBuffer(buffer1, key1.data());
    FKeyRef->MakeFullKeyFromRecordBuffer(buffer2, key2.data());
    FKeyRef->SetCompareFieldCount(std::clamp(indexFieldCount, 0, FKeyRef->PartCount()));
    ScopeGuard restore([&] { FKeyRef->SetCompareFieldCount(FKeyRef->PartCount()); });
    return FKeyRef->CompareFullKeys(key1.data(), key2.data());
}

int32_t TABSBTreeRecordIndex::CompareConditions(const TABSScanSearchCondition& condition1,
                                                const TABSScanSearchCondition&) {
    switch (condition1.Condition) {
    case SC::scGreater:
    case SC::scGreaterEqual:
        return -1;
    case SC::scLower:
    case SC::scLowerEqual:
        return 1;
    default:
        return 0;
    }
}

int64_t TABSBTreeRecordIndex::GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                                        const TABSScanSearchCondition& condition1,
                                                        const TABSScanSearchCondition* condition2) {
    if (RootPageNo() < 0) RaiseABSError(20125, "Invalid page number");
    // low and high bound the range; a missing one is the tree's end on that side. An equality alone
    // bounds both sides.
    const TABSScanSearchCondition* low;
    const TABSScanSearchCondition* high;
    if (!condition2 && condition1.Condition == SC::scEqual) {
        low = high = &condition1;
    } else if (CompareConditions(condition1, condition2 ? *condition2 : condition1) >= 0) {
        low = condition2;
        high = &condition1;
    } else {
        low = &condition1;
        high = condition2;
    }
    const int32_t keyFieldCount = (low ? low : high)->KeyFieldCount;
    TABSKeyPath p1, p2;
    if (!(low ? FindByCondition(sessionID, *low, true, keyFieldCount, false, 20125, p1) : First(sessionID, p1))) return 0;
    if (!(high ? FindByCondition(sessionID, *high, false, keyFieldCount, false, 20125, p2) : Last(sessionID, p2)))
        return 0;
    const double share = p2.GetApproxRecNoInPercents() - p1.GetApproxRecNoInPercents();
    const double count = std::clamp(share * static_cast<double>(tableRecordCount), 0.0,
                                    static_cast<double>(std::max<int64_t>(tableRecordCount, 0)));
    return std::clamp<int64_t>(RoundHalfEven(count), 0, std::max<int64_t>(tableRecordCount, 0));
}

// --- equal keys ---

bool TABSBTreeRecordIndex::SameFullKeys(const uint8_t* buffer1, const uint8_t* buffer2) {
    // Whole integers are equal exactly when their bytes are: no comparison of full keys to make.
    if (SameKeyBytes(buffer1, buffer2)) return true;
    return !WholeIntegerParts() && CompareRecordBuffersByIndex(buffer1, buffer2, FKeyRef->PartCount()) == 0;
}

bool TABSBTreeRecordIndex::SameKeyBytes(const uint8_t* buffer1, const uint8_t* buffer2) {
    // The bytes a full key is made of (MakeFullKeyFromRecordBuffer): equal bytes, equal keys.
    for (const TABSKeyPart& p : FKeyRef->Parts) {
        const bool null = ABSGetBit(p.FieldNo, buffer1);
        if (null != ABSGetBit(p.FieldNo, buffer2)) return false;
        if (!null && std::memcmp(buffer1 + p.OffsetInRecordBuffer, buffer2 + p.OffsetInRecordBuffer,
                                 static_cast<size_t>(p.FullSize - 1)) != 0)
            return false;
    }
    return true;
}

// --- the leaves last changed ---

bool TABSBTreeRecordIndex::FingersAllowed() const {
    return RootPageNo() >= 0 && FKeyRef && FKeyRef->ShortKeySize() == FKeyRef->FullKeySize() &&
           FKeyRef->CompareFieldCount() == FKeyRef->PartCount() && !Pages().MultiUser();
}

bool TABSBTreeRecordIndex::TakeFingerLeaf(int32_t sessionID, const TLeafFinger& finger, TABSBTreePageRef& leaf) const {
    if (finger.PageNo < 0 || finger.SessionID != sessionID || finger.Stamp != Pages().ShapeStamp() || !FingersAllowed())
        return false;
    leaf = Factory().GetIndexPage(sessionID, finger.PageNo);
    // The stamp vouches for it; a page that is no leaf here would only mean a change it missed.
    if (leaf->IsLeaf()) return true;
    leaf.Reset();
    return false;
}

void TABSBTreeRecordIndex::KeepFinger(int32_t sessionID, TLeafFinger& finger, const TABSKeyPath& path, int32_t nodeItems,
                                      uint64_t stampBefore) {
    const uint64_t stamp = Pages().ShapeStamp();
    if (stamp != stampBefore || path.LeafPageNo < 0 || nodeItems < 0 || nodeItems > path.Count() || !FingersAllowed()) {
        finger.PageNo = -1;
        return;
    }
    finger.PageNo = path.LeafPageNo;
    finger.SessionID = sessionID;
    finger.Stamp = stamp;
    finger.Path.Assign(path);
    while (finger.Path.Count() > nodeItems) finger.Path.DeleteLastItem();
}

int32_t TABSBTreeRecordIndex::PlaceInLeaf(int32_t sessionID, TABSBTreePage& leaf, const uint8_t* key,
                                          const uint8_t* reference) const {
    const int32_t n = leaf.EntryCount();
    const bool leftmost = leaf.LeftPageNo() < 0, rightmost = leaf.RightPageNo() < 0;
    if (n == 0) return leftmost && rightmost ? 1 : 0;
    // key (with reference) against an entry, in the tree's order.
    const auto compare = [&](int32_t position) {
        const int32_t c = leaf.CompareKeyAt(false, sessionID, position, key);
        return c != 0 || reference == nullptr ? c : leaf.CompareReferenceAt(reference, position);
    };
    const int32_t first = compare(0);
    if (first < 0) return leftmost ? 1 : 0;
    const int32_t last = n == 1 ? first : compare(n - 1);
    if (last > 0) return rightmost ? 1 : 0;
    if (reference != nullptr) return first > 0 && last < 0 ? 1 : 0;
    // Between the leaf's first and last keys: any entry of the key is in this leaf.
    if (first == 0 || last == 0) return -1;
    TABSKeyPathPosition kind = TABSKeyPathPosition::kppUnknown;
    (void)leaf.FindPositionInPage(false, sessionID, TABSFindDirection::fdAny, &kind, 0, nullptr, key);
    return kind == TABSKeyPathPosition::kppOnKey ? -1 : 1;
}

// --- uniqueness and changes ---

bool TABSBTreeRecordIndex::CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) {
    if (!FIndexDef->Unique && !FIndexDef->Primary) return true;
    if (RootPageNo() < 0 || !FKeyRef) RaiseABSError(20126, "Invalid page number");
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    FKeyRef->MakeShortKeyFromRecordBuffer(recordBuffer, key.data());
    // The leaves of the last insert and delete answer when the key sorts among or past their entries.
    for (const TLeafFinger* finger : {&FInsertFinger, &FDeleteFinger}) {
        TABSBTreePageRef leaf(Pages(), *FKeyRef);
        if (!TakeFingerLeaf(sessionID, *finger, leaf)) continue;
        const int32_t place = PlaceInLeaf(sessionID, *leaf, key.data(), nullptr);
        if (place != 0) return place > 0;
    }
    TABSBTreePageRef root = Root(sessionID, 20126);
    TABSKeyPath position;
    // Keys that arrive in ascending order (an autoincrement or a copy in key order) sort after the
    // last entry: when short keys tell every key apart, one look at that entry answers without a
    // search.
    if (FKeyRef->ShortKeySize() == FKeyRef->FullKeySize()) {
        if (!root->GetLastPosition(sessionID, position)) return true;
        TABSBTreePageRef leaf = Factory().GetPositionLeaf(sessionID, position, 20068);
        if (FKeyRef->CompareShortKeys(key.data(), leaf->GetPKey(position.Last().EntryNo), false, sessionID, nullptr,
                                      nullptr) > 0)
            return true;
        position.Clear();
    }
    return !root->FindByCondition(sessionID, true, key.data(), SC::scEqual, position);
}

bool TABSBTreeRecordIndex::CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer,
                                           const uint8_t* newRecordBuffer) {
    return SameFullKeys(oldRecordBuffer, newRecordBuffer) || CanInsertRecord(sessionID, newRecordBuffer);
}

void TABSBTreeRecordIndex::InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) {
    DropKeptRecords();
    if (RootPageNo() < 0 || !FKeyRef) RaiseABSError(20127, "Invalid page number");
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    FKeyRef->MakeShortKeyFromRecordBuffer(recordBuffer, key.data());
    RecordRef ref(recordID);
    const uint64_t stamp = Pages().ShapeStamp();
    TABSKeyPath path;
    {
        TABSBTreePageRef leaf(Pages(), *FKeyRef);
        if (TakeFingerLeaf(sessionID, FInsertFinger, leaf) && PlaceInLeaf(sessionID, *leaf, key.data(), ref.Bytes) > 0) {
            path.Assign(FInsertFinger.Path);
            const int32_t nodeItems = path.Count();
            TABSBTreeLeafController(*leaf).InsertLeafEntry(sessionID, key.data(), ref.Bytes, path);
            KeepFinger(sessionID, FInsertFinger, path, nodeItems, stamp);
            return;
        }
    }
    Root(sessionID, 20127)->InsertLeafEntry(sessionID, key.data(), ref.Bytes, path);
    // A leaf that did not split has taken the entry: the path ends with it.
    KeepFinger(sessionID, FInsertFinger, path, path.Count() - 1, stamp);
}

bool TABSBTreeRecordIndex::DeleteEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, int32_t noRootCode) {
    if (RootPageNo() < 0) return false;
    if (!FKeyRef) RaiseABSError(noRootCode, "Invalid page number");
    const uint64_t stamp = Pages().ShapeStamp();
    TABSKeyPath path;
    // The entries of one walk leave one after another: the next one is often in the same leaf.
    for (TLeafFinger* finger : {&FDeleteFinger, &FInsertFinger}) {
        TABSBTreePageRef leaf(Pages(), *FKeyRef);
        if (!TakeFingerLeaf(sessionID, *finger, leaf)) continue;
        path.Clear();
        path.Assign(finger->Path);
        const int32_t nodeItems = path.Count();
        if (TABSBTreeLeafController(*leaf).DeleteLeafEntry(sessionID, key, reference, path)) {
            KeepFinger(sessionID, FDeleteFinger, path, nodeItems, stamp);
            return true;
        }
    }
    path.Clear();
    TABSBTreePageRef root = Root(sessionID, noRootCode);
    if (!root->DeleteLeafEntry(sessionID, key, reference, path)) return false;
    KeepFinger(sessionID, FDeleteFinger, path, path.Count(), stamp);
    return true;
}

void TABSBTreeRecordIndex::DeleteRecord(int32_t sessionID, const uint8_t* recordBuffer, TABSPageItemID recordID) {
    DropKeptRecords();
    TABSKeyScratch key(FKeyRef ? FKeyRef->ShortKeySize() : 0);
    if (FKeyRef) FKeyRef->MakeShortKeyFromRecordBuffer(recordBuffer, key.data());
    RecordRef ref(recordID);
    if (!DeleteEntry(sessionID, key.data(), ref.Bytes, 20027))
        RaiseABSError(20027, "Index error: cannot delete entry. Entry not found");
}

void TABSBTreeRecordIndex::UpdateRecord(int32_t sessionID, const uint8_t* storedBuffer, const uint8_t* newBuffer,
                                        TABSPageItemID recordID, bool beforeNewRecordIsStored) {
    DropKeptRecords();
    if (SameFullKeys(storedBuffer, newBuffer)) return;
    if (!beforeNewRecordIsStored) {
        InsertRecord(sessionID, newBuffer, recordID);
        return;
    }
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    FKeyRef->MakeShortKeyFromRecordBuffer(storedBuffer, key.data());
    RecordRef ref(recordID);
    if (!DeleteEntry(sessionID, key.data(), ref.Bytes, 20250))
        RaiseABSError(20250, "Index error: cannot delete entry. Entry not found");
}

// --- bitmap positions ---

int32_t TABSBTreeRecordIndex::GetMaxEntriesPerPage() { return Pages().PageDataSize() / (FKeyRef->ShortKeySize() + 4); }

bool TABSBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t sessionID, const TABSKeyPath& indexPos,
                                                      TABSPageItemID& recordID) {
    if (indexPos.Count() <= 0) return false;
    TABSBTreePageRef page = Root(sessionID, 20121);
    for (int32_t level = 0;; ++level) {
        const int32_t entryNo = indexPos.Item(level).EntryNo;
        const bool last = level == indexPos.Count() - 1;
        if (entryNo < 0 || entryNo >= page->EntryCount() || page->IsLeaf() != last) return false;
        if (last) {
            recordID = LoadPageItemID({page->GetPReference(entryNo), kPageItemIDSize}, 0);
            return true;
        }
        page = page->GetChildPage(sessionID, entryNo, nullptr);
    }
}

} // namespace brimlow
