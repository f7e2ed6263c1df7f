#include "dbengine/storage/ABSDiskBlobManager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/storage/ABSDiskPageManager.h"
#include "dbengine/storage/ABSExcept.h"
#include "dbengine/storage/ABSFieldManager.h"
#include "dbengine/storage/ABSPage.h"
#include "dbengine/storage/ABSRecordManager.h"
#include "dbengine/storage/ABSStream.h"
#include "dbengine/storage/ABSStringUtil.h"
#include "dbengine/storage/ABSTableData.h"
#include "dbengine/storage/ABSTypes.h"
#include "platform/core/Endian.h"
#include "platform/core/ScopeGuard.h"

namespace brimlow {

namespace {

[[noreturn]] void RaiseDamagedValue() { RaiseABSError(20162, "Cannot read BLOB field value"); }

bool NamesStoredValue(const TABSPageItemID& ref) { return ref.PageNo != 0 && ref.PageNo != -1; }

// Item header fields at data offset o.
uint16_t ItemID(const uint8_t* d, int32_t o) { return LoadLE<uint16_t>(d + o); }
void StoreItemHeader(uint8_t* d, int32_t o, uint16_t id, const TABSDiskBLOBCache& cache) {
    StoreLE<uint16_t>(d + o, id);
    StoreLE<int32_t>(d + o + 2, cache.NumBlocks);
    StoreLE<int64_t>(d + o + 6, static_cast<int64_t>(cache.BlobData.size()));
    StoreLE<int64_t>(d + o + 14, cache.UncompressedSize);
}

} // namespace

// --- TABSSmallBlobPage ---

TABSSmallBlobPage::TABSSmallBlobPage(TABSPage* page) : LPage(page) { CheckItems(); }

int32_t TABSSmallBlobPage::BlobCount() const { return LoadLE<uint16_t>(LPage->PageData()); }

int64_t TABSSmallBlobPage::ItemDataSize(int32_t offset) const { return LoadLE<int64_t>(LPage->PageData() + offset + 6); }

void TABSSmallBlobPage::CheckItems() const {
    const int64_t dataSize = LPage->PageDataSize();
    int64_t offset = 2;
    for (int32_t i = 0, n = BlobCount(); i < n; ++i) {
        if (offset + kBlobItemHeaderSize > dataSize) RaiseDamagedValue();
        const int64_t size = ItemDataSize(static_cast<int32_t>(offset));
        if (size < 0 || size > dataSize - offset - kBlobItemHeaderSize) RaiseDamagedValue();
        offset += kBlobItemHeaderSize + size;
    }
}

int32_t TABSSmallBlobPage::EndOffset() const {
    int32_t offset = 2;
    for (int32_t i = 0, n = BlobCount(); i < n; ++i)
        offset += kBlobItemHeaderSize + static_cast<int32_t>(ItemDataSize(offset));
    return offset;
}

int32_t TABSSmallBlobPage::FindItem(uint16_t itemID) const {
    const uint8_t* d = LPage->PageData();
    int32_t offset = 2;
    for (int32_t i = 0, n = BlobCount(); i < n; ++i) {
        if (ItemID(d, offset) == itemID) return offset;
        offset += kBlobItemHeaderSize + static_cast<int32_t>(ItemDataSize(offset));
    }
    return -1;
}

uint16_t TABSSmallBlobPage::NewItemID() const {
    // From the item count upward, wrapping after 65534; 255 is left out, since a reference with item
    // 255 may also name a large value.
    uint32_t id = static_cast<uint32_t>(BlobCount());
    for (uint32_t tries = 0; tries < 65535u; ++tries, id = id >= 65534u ? 0u : id + 1u) {
        if (id == kAmbiguousBlobItemNo || id >= kLargeBlobItemNo) continue;
        if (FindItem(static_cast<uint16_t>(id)) < 0) return static_cast<uint16_t>(id);
    }
    RaiseABSError(20172, "Invalid blob field ID");
}

void TABSSmallBlobPage::AddBlob(const TABSDiskBLOBCache& cache, TABSPageItemID& pageItemID) {
    const uint16_t id = NewItemID();
    const int32_t offset = EndOffset();
    uint8_t* d = LPage->PageData();
    StoreItemHeader(d, offset, id, cache);
    if (!cache.BlobData.empty())
        std::memcpy(d + offset + kBlobItemHeaderSize, cache.BlobData.data(), cache.BlobData.size());
    StoreLE<uint16_t>(d, static_cast<uint16_t>(BlobCount() + 1));
    LPage->SetIsDirty(true);
    pageItemID = TABSPageItemID{LPage->PageNo(), id};
}

int32_t TABSSmallBlobPage::DeleteBlob(const TABSPageItemID& pageItemID) {
    const int32_t offset = FindItem(pageItemID.PageItemNo);
    if (offset < 0) RaiseABSError(20171, "Cannot find blob field");
    uint8_t* d = LPage->PageData();
    const int32_t size = kBlobItemHeaderSize + static_cast<int32_t>(ItemDataSize(offset));
    const int32_t dataSize = LPage->PageDataSize();
    std::memmove(d + offset, d + offset + size, static_cast<size_t>(dataSize - offset - size));
    std::memset(d + dataSize - size, 0, static_cast<size_t>(size));
    StoreLE<uint16_t>(d, static_cast<uint16_t>(BlobCount() - 1));
    LPage->SetIsDirty(true);
    return size;
}

const uint8_t* TABSSmallBlobPage::ItemBytes(uint16_t itemID, int32_t& numBlocks, int64_t& uncompressedSize,
                                            int64_t& size) const {
    const int32_t offset = FindItem(itemID);
    if (offset < 0) return nullptr;
    const uint8_t* d = LPage->PageData();
    size = ItemDataSize(offset);
    numBlocks = LoadLE<int32_t>(d + offset + 2);
    uncompressedSize = LoadLE<int64_t>(d + offset + 14);
    return d + offset + kBlobItemHeaderSize;
}

bool TABSSmallBlobPage::ReadBlob(TABSDiskBLOBCache& cache, const TABSPageItemID& pageItemID) const {
    int32_t numBlocks = 0;
    int64_t uncompressedSize = 0, size = 0;
    const uint8_t* bytes = ItemBytes(pageItemID.PageItemNo, numBlocks, uncompressedSize, size);
    if (bytes == nullptr) return false;
    cache.NumBlocks = numBlocks;
    cache.UncompressedSize = uncompressedSize;
    cache.BlobData.assign(bytes, bytes + size);
    cache.Modified = false;
    return true;
}

// Receives a stored value: its numbers and size first, then its bytes in order.
class TABSBlobBytesSink {
public:
    virtual ~TABSBlobBytesSink() = default;
    virtual void Start(int32_t numBlocks, int64_t uncompressedSize, int64_t size) = 0;
    virtual void Put(const uint8_t* data, int64_t count) = 0;
};

namespace {

// Into a cache of its own.
class TCacheSink final : public TABSBlobBytesSink {
public:
    explicit TCacheSink(TABSDiskBLOBCache& cache) : FCache(cache) {}
    void Start(int32_t numBlocks, int64_t uncompressedSize, int64_t size) override {
        FCache.NumBlocks = numBlocks;
        FCache.UncompressedSize = uncompressedSize;
        FCache.Modified = false;
        FCache.BlobData.clear();
        FCache.BlobData.reserve(static_cast<size_t>(size));
    }
    void Put(const uint8_t* data, int64_t count) override { FCache.BlobData.insert(FCache.BlobData.end(), data, data + count); }

private:
    TABSDiskBLOBCache& FCache;
};

// Straight into the caller's stream: the pages' bytes are copied once.
class TStreamSink final : public TABSBlobBytesSink {
public:
    explicit TStreamSink(TStream& stream) : FStream(stream) {}
    void Start(int32_t numBlocks, int64_t uncompressedSize, int64_t size) override {
        NumBlocks = numBlocks;
        UncompressedSize = uncompressedSize;
        // A stream in memory takes its final size at once instead of growing page by page; one that
        // would go to a file grows by its writes as before.
        auto* temporary = dynamic_cast<TABSTemporaryStream*>(&FStream);
        if (temporary == nullptr || !temporary->InMemory() || size <= 0) return;
        const int64_t at = temporary->Position();
        if (at != temporary->Size() || at + size > temporary->MemoryLimit()) return;
        temporary->SetSize(at + size);
        temporary->SetPosition(at);
    }
    void Put(const uint8_t* data, int64_t count) override {
        if (count > 0) FStream.WriteBuffer(data, count);
    }
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;

private:
    TStream& FStream;
};

} // namespace

// --- TABSDiskBlobManager ---

TABSDiskBlobManager::TABSDiskBlobManager(TABSPageManager& pageManager, const TABSBaseFieldManager& fieldManager,
                                         TABSBaseRecordManager& recordManager)
    : LPageManager(pageManager), LFieldManager(fieldManager), LRecordManager(recordManager),
      FBlobPageIndex(pageManager), LDiskPages(dynamic_cast<TABSDiskPageManager*>(&pageManager)) {
    FSparePageLists.reserve(kMaxSparePageLists); // a reader's destructor hands its list back without allocating
}

TABSDiskBlobManager::~TABSDiskBlobManager() {
    // The table data (the readers' lock owner) may be going as well: the readers' copies are their own
    // and need no lock.
    for (TABSDiskBlobValueReader* reader : FReaders) reader->FLockOwner = nullptr;
    DetachReaders();
}

void TABSDiskBlobManager::CheckCachesReleased() const {
    if (FBlobCaches.Count() != 0) RaiseABSError(20150, "Blob cache not released");
}

void TABSDiskBlobManager::LoadMetadata(TStream& stream) { FBlobPageIndex.OpenIndex(ReadLE<int32_t>(stream)); }

void TABSDiskBlobManager::SaveMetadata(TStream& stream) const { WriteLE<int32_t>(stream, FBlobPageIndex.RootPageNo()); }

void TABSDiskBlobManager::CreateBlobPageIndex() { FBlobPageIndex.CreateIndex(kSystemSessionID); }

uint8_t* TABSDiskBlobManager::Slot(uint8_t* recordBuffer, int32_t fieldNo) const {
    const TABSFieldDefs& defs = LFieldManager.FieldDefs();
    if (fieldNo < 0 || fieldNo >= defs.Count()) RaiseABSError(30402, "Field #%d not found", fieldNo);
    return recordBuffer + defs.GetFieldDef(fieldNo)->MemoryOffset;
}

bool TABSDiskBlobManager::IsNull(const uint8_t* recordBuffer, int32_t fieldNo) const {
    return ABSGetBit(fieldNo, recordBuffer);
}

void TABSDiskBlobManager::SetNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull) const {
    ABSSetBit(isNull, fieldNo, recordBuffer);
}

TABSDiskBLOBCache* TABSDiskBlobManager::Cache(const uint8_t* recordBuffer, int32_t fieldNo) const {
    return FBlobCaches.Get(ABSGetBlobHandle(const_cast<TABSDiskBlobManager*>(this)->Slot(
        const_cast<uint8_t*>(recordBuffer), fieldNo)));
}

void TABSDiskBlobManager::ReplaceCache(uint8_t* recordBuffer, int32_t fieldNo, std::unique_ptr<TABSDiskBLOBCache> cache) {
    uint8_t* slot = Slot(recordBuffer, fieldNo);
    const uint32_t old = ABSGetBlobHandle(slot);
    const uint32_t handle = cache ? FBlobCaches.Add(std::move(cache)) : 0;
    if (old != 0) FBlobCaches.Remove(old);
    ABSSetBlobHandle(slot, handle);
}

void TABSDiskBlobManager::ReadBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo) {
    if (Cache(recordBuffer, fieldNo)) return;
    const TABSPageItemID ref = LoadPageItemID({Slot(recordBuffer, fieldNo), kABSBlobReferenceSize}, 0);
    if (!NamesStoredValue(ref)) return;
    auto cache = std::make_unique<TABSDiskBLOBCache>();
    TCacheSink sink(*cache);
    ReadRecordValueWindow(sessionID, recordBuffer, ref);
    ReadValueBytes(sessionID, ref, {}, sink);
    ReplaceCache(recordBuffer, fieldNo, std::move(cache));
}

namespace {
// A large value of this table mostly takes two pages (unless it holds a picture): a record's window
// takes that much of it, and the rest of a longer chain is read as a run of its own.
constexpr int32_t kLargeValuePages = 2;
// Pages between the record's values are read along when the gap is this small: one read of a few
// more pages costs less than one more read.
constexpr int32_t kReadThroughGap = 2;
} // namespace

const std::vector<TABSDiskBlobManager::TBlobSlot>& TABSDiskBlobManager::BlobSlots() const {
    const TABSFieldDefs& defs = LFieldManager.FieldDefs();
    if (FBlobSlotsDefs != &defs || FBlobSlotsFieldCount != defs.Count()) {
        FBlobSlots.clear();
        for (int32_t i = 0; i < defs.Count(); ++i) {
            const TABSFieldDef* def = defs.GetFieldDef(i);
            if (ABSIsBlobBaseFieldType(def->BaseFieldType)) FBlobSlots.push_back({i, def->MemoryOffset});
        }
        FBlobSlotsDefs = &defs;
        FBlobSlotsFieldCount = defs.Count();
    }
    return FBlobSlots;
}

template <typename Visit>
void TABSDiskBlobManager::ForEachStoredValueSpan(const uint8_t* recordBuffer, Visit&& visit) const {
    // Asked on every value opened: the references are read in place, from the slots of the table's
    // BLOB fields.
    for (const TBlobSlot& blob : BlobSlots()) {
        if (IsNull(recordBuffer, blob.FieldNo)) continue;
        const uint8_t* slot = recordBuffer + blob.Offset;
        const TABSPageItemID other{LoadLE<int32_t>(slot), LoadLE<uint16_t>(slot + 4)};
        if (!NamesStoredValue(other) || other.PageNo <= 0) continue;
        const bool large = other.PageItemNo == kLargeBlobItemNo || other.PageItemNo == kAmbiguousBlobItemNo;
        visit(int64_t(other.PageNo), int64_t(other.PageNo) + (large ? kLargeValuePages : 1));
    }
}

void TABSDiskBlobManager::NoteRecord(const uint8_t* recordBuffer, const TABSPageItemID& reference) {
    int64_t low = reference.PageNo, high = int64_t(reference.PageNo) + 1;
    ForEachStoredValueSpan(recordBuffer, [&](int64_t first, int64_t end) {
        low = std::min(low, first);
        high = std::max(high, end);
    });
    // Records read in file order (a scan): this record's values start within the last record's, or
    // just past them.
    const bool inOrder = FLastRecordLow > 0 && low >= FLastRecordLow && low <= FLastRecordHigh + kLargeValuePages;
    if (low != FLastRecordLow || high != FLastRecordHigh) FInOrder = inOrder; // a new record
    FLastRecordLow = low;
    FLastRecordHigh = high;
}

bool TABSDiskBlobManager::ReadsInOrder(int64_t pageNo) const {
    return FInOrder || (FLastWindowEnd > 0 && pageNo >= FLastWindowEnd && pageNo <= FLastWindowEnd + kLargeValuePages);
}

std::span<const int32_t> TABSDiskBlobManager::ValueWindow(const uint8_t* recordBuffer, const TABSPageItemID& reference) {
    const int64_t start = reference.PageNo;
    // References come from the file and may name any number: the window stays in the page numbers
    // (ReadValueWindow leaves out what lies past the file's end).
    const int64_t end = std::min<int64_t>(start + LPageManager.ReadAheadLimit(), std::numeric_limits<int32_t>::max());
    std::vector<int32_t>& window = FWindow;
    window.clear();
    if (ReadsInOrder(start)) {
        // Records read in file order: a full window is read ahead.
        for (int64_t p = start; p < end; ++p) window.push_back(static_cast<int32_t>(p));
        return window;
    }
    std::vector<int32_t>& pages = FWindowSpans;
    pages.clear();
    ForEachStoredValueSpan(recordBuffer, [&](int64_t first, int64_t otherEnd) {
        for (int64_t p = first; p < otherEnd; ++p)
            if (p >= start && p < end) pages.push_back(static_cast<int32_t>(p));
    });
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (const int32_t p : pages) {
        if (!window.empty() && p - window.back() <= kReadThroughGap + 1)
            for (int32_t q = window.back() + 1; q < p; ++q) window.push_back(q);
        window.push_back(p);
    }
    return window;
}

void TABSDiskBlobManager::WriteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo) {
    TABSDiskBLOBCache* cache = Cache(recordBuffer, fieldNo);
    if (!cache || !cache->Modified) return;
    uint8_t* slot = Slot(recordBuffer, fieldNo);
    TABSPageItemID ref = LoadPageItemID({slot, kABSBlobReferenceSize}, 0);
    if (NamesStoredValue(ref)) {
        DeleteValue(sessionID, ref);
        ref = TABSPageItemID{-1, kLargeBlobItemNo};
    }
    if (cache->UncompressedSize > 0) ref = WriteValue(sessionID, *cache);
    StorePageItemID({slot, kABSBlobReferenceSize}, 0, ref);
    cache->Modified = false;
    ReplaceCache(recordBuffer, fieldNo, nullptr);
}

void TABSDiskBlobManager::WriteBlobs(int32_t sessionID, uint8_t* recordBuffer, const uint8_t* stored) {
    const TABSFieldDefs& defs = LFieldManager.FieldDefs();
    if (!LFieldManager.BlobFieldsPresent()) return; // the usual record of a table without BLOBs
    ReadValuesToDelete(sessionID, recordBuffer, true);
    for (int32_t i = 0; i < defs.Count(); ++i) {
        if (!ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType)) continue;
        const TABSDiskBLOBCache* cache = Cache(recordBuffer, i);
        if (stored && IsNull(recordBuffer, i) && !(cache && cache->Modified) && !IsNull(stored, i)) {
            // Cleared without a new value (a null written into the field): the buffer's slot still
            // holds the reference it was read with, which the record would keep under its null bit,
            // and no delete of the record would free the value then.
            const TABSPageItemID ref = LoadPageItemID({Slot(const_cast<uint8_t*>(stored), i), kABSBlobReferenceSize}, 0);
            if (NamesStoredValue(ref)) DeleteValue(sessionID, ref);
            StorePageItemID({Slot(recordBuffer, i), kABSBlobReferenceSize}, 0, TABSPageItemID{-1, kLargeBlobItemNo});
            continue;
        }
        WriteBlob(sessionID, recordBuffer, i);
    }
}

void TABSDiskBlobManager::DeleteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo) {
    uint8_t* slot = Slot(recordBuffer, fieldNo);
    if (!IsNull(recordBuffer, fieldNo)) {
        const TABSPageItemID ref = LoadPageItemID({slot, kABSBlobReferenceSize}, 0);
        if (NamesStoredValue(ref)) {
            DeleteValue(sessionID, ref);
            StorePageItemID({slot, kABSBlobReferenceSize}, 0, TABSPageItemID{-1, kLargeBlobItemNo});
        }
    }
    if (TABSDiskBLOBCache* cache = Cache(recordBuffer, fieldNo)) cache->Modified = false;
}

void TABSDiskBlobManager::DeleteBlobs(int32_t sessionID, uint8_t* recordBuffer) {
    const TABSFieldDefs& defs = LFieldManager.FieldDefs();
    ReadValuesToDelete(sessionID, recordBuffer, false);
    for (int32_t i = 0; i < defs.Count(); ++i)
        if (ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType)) DeleteBlob(sessionID, recordBuffer, i);
}

namespace {
// A value to delete is read with its first pages, enough for most values of a book at 4096 (its list
// is on its last page): a page more in one read costs less than one more read.
constexpr int32_t kDeletedValuePages = 3;
} // namespace

void TABSDiskBlobManager::ReadValuesToDelete(int32_t sessionID, const uint8_t* recordBuffer, bool modifiedOnly) {
    const TABSFieldDefs& defs = LFieldManager.FieldDefs();
    int64_t limit = -1; // taken when a value to delete is met (a record without one costs no look-up)
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < defs.Count(); ++i) {
        if (!ABSIsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType)) continue;
        if (modifiedOnly) {
            const TABSDiskBLOBCache* cache = Cache(recordBuffer, i);
            if (!cache || !cache->Modified) continue;
        } else if (IsNull(recordBuffer, i)) {
            continue;
        }
        const TABSPageItemID ref = LoadPageItemID({Slot(const_cast<uint8_t*>(recordBuffer), i), kABSBlobReferenceSize}, 0);
        if (!NamesStoredValue(ref) || ref.PageNo <= 0) continue;
        if (limit < 0) limit = LPageManager.PageCountLimit();
        if (ref.PageNo >= limit) continue;
        const bool large = ref.PageItemNo == kLargeBlobItemNo || ref.PageItemNo == kAmbiguousBlobItemNo;
        const int64_t end = std::min<int64_t>(int64_t(ref.PageNo) + (large ? kDeletedValuePages : 1), limit);
        for (int64_t p = ref.PageNo; p < end; ++p) pages.push_back(static_cast<int32_t>(p));
    }
    if (pages.empty()) return;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    LPageManager.ReadAhead(sessionID, pages, ptTableBlob, kReadThroughGap);
}

void TABSDiskBlobManager::CopyBlobToStream(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                           int32_t& numBlocks, int64_t& uncompressedSize, TStream& stream) {
    numBlocks = 0;
    uncompressedSize = 0;
    if (IsNull(recordBuffer, fieldNo)) return;
    if (!Cache(recordBuffer, fieldNo)) {
        // Nothing held in memory: the pages go straight into the stream.
        const TABSPageItemID ref = LoadPageItemID({Slot(recordBuffer, fieldNo), kABSBlobReferenceSize}, 0);
        if (!NamesStoredValue(ref)) RaiseDamagedValue();
        TStreamSink sink(stream);
        ReadRecordValueWindow(sessionID, recordBuffer, ref);
        ReadValueBytes(sessionID, ref, {}, sink);
        numBlocks = sink.NumBlocks;
        uncompressedSize = sink.UncompressedSize;
        return;
    }
    const TABSDiskBLOBCache* cache = Cache(recordBuffer, fieldNo);
    if (!cache) RaiseDamagedValue();
    if (!cache->BlobData.empty()) stream.WriteBuffer(cache->BlobData.data(), static_cast<int64_t>(cache->BlobData.size()));
    numBlocks = cache->NumBlocks;
    uncompressedSize = cache->UncompressedSize;
}

void TABSDiskBlobManager::SetBlobValue(uint8_t* recordBuffer, int32_t fieldNo, int32_t numBlocks,
                                       int64_t uncompressedSize, const uint8_t* data, int64_t size) {
    SetBlobValue(recordBuffer, fieldNo, numBlocks, uncompressedSize,
                 size > 0 ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>());
}

void TABSDiskBlobManager::SetBlobValue(uint8_t* recordBuffer, int32_t fieldNo, int32_t numBlocks,
                                       int64_t uncompressedSize, std::vector<uint8_t>&& bytes) {
    auto cache = std::make_unique<TABSDiskBLOBCache>();
    cache->NumBlocks = numBlocks;
    cache->UncompressedSize = uncompressedSize;
    cache->Modified = true;
    cache->BlobData = std::move(bytes);
    const bool empty = cache->BlobData.empty();
    ReplaceCache(recordBuffer, fieldNo, std::move(cache));
    SetNull(recordBuffer, fieldNo, uncompressedSize <= 0 && empty);
}

void TABSDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear) {
    if (!recordBuffer) return;
    const TABSDiskBLOBCache* cache = Cache(recordBuffer, fieldNo);
    if (!cache || (cache->Modified && !forceClear)) return;
    ReplaceCache(recordBuffer, fieldNo, nullptr);
}

void TABSDiskBlobManager::GetDirectBlobInfo(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                            TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t*& blobData) {
    descriptor = TABSPartialTemporaryBLOBDescriptor{};
    blobData = nullptr;
    if (IsNull(recordBuffer, fieldNo)) return;
    ReadBlob(sessionID, recordBuffer, fieldNo);
    const TABSDiskBLOBCache* cache = Cache(recordBuffer, fieldNo);
    if (!cache) RaiseABSError(20291, "Cannot read BLOB field value");
    descriptor.NumBlocks = cache->NumBlocks;
    descriptor.UncompressedSize = cache->UncompressedSize;
    descriptor.CompressedSize = static_cast<int64_t>(cache->BlobData.size());
    blobData = cache->BlobData.empty() ? nullptr : cache->BlobData.data();
}

void TABSDiskBlobManager::SetDirectBlobInfo(uint8_t* recordBuffer, int32_t fieldNo,
                                            const TABSPartialTemporaryBLOBDescriptor& descriptor,
                                            const uint8_t* blobData) {
    const int64_t size = descriptor.CompressedSize > 0 ? descriptor.CompressedSize : 0;
    SetBlobValue(recordBuffer, fieldNo, descriptor.NumBlocks, descriptor.UncompressedSize, blobData, size);
    SetNull(recordBuffer, fieldNo, size == 0);
}

void TABSDiskBlobManager::Empty(int32_t sessionID) {
    if (!LFieldManager.BlobFieldsPresent()) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(LRecordManager.RecordBufferSize()));
    TABSNavigationInfo info;
    info.GetRecordMode = TABSGetRecordMode::grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = buffer.data();
    for (int64_t guard = 0; guard <= LRecordManager.RecordCount(); ++guard) {
        LRecordManager.GetRecordBuffer(sessionID, info);
        if (info.GetRecordResult != TABSGetRecordResult::grrOK) break;
        DeleteBlobs(sessionID, buffer.data());
    }
    if (FBlobPageIndex.RootPageNo() >= 0) FBlobPageIndex.EmptyIndex(sessionID);
}

void TABSDiskBlobManager::Delete(int32_t sessionID) {
    Empty(sessionID);
    if (FBlobPageIndex.RootPageNo() >= 0) FBlobPageIndex.DropIndex(sessionID);
}

// --- stored values ---

TABSPageItemID TABSDiskBlobManager::WriteValue(int32_t sessionID, const TABSDiskBLOBCache& cache) {
    DetachReaders(); // a new small value changes a page that open readers may read
    const auto size = static_cast<int64_t>(cache.BlobData.size());
    return size + 24 < LPageManager.PageDataSize() ? WriteSmall(sessionID, cache) : WriteLarge(sessionID, cache);
}

TABSPageItemID TABSDiskBlobManager::WriteSmall(int32_t sessionID, const TABSDiskBLOBCache& cache) {
    const auto need = static_cast<int32_t>(cache.BlobData.size()) + kBlobItemHeaderSize;
    int32_t pageNo = -1;
    TABSPageRef page;
    if (FBlobPageIndex.FindPageForNewBlob(sessionID, need, pageNo)) {
        page = TABSPageRef(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableBlob));
    } else {
        page = TABSPageRef(LPageManager, LPageManager.AddPage(sessionID, ptTableBlob));
        pageNo = page->PageNo();
    }
    TABSSmallBlobPage view(page.get());
    const int32_t offset = view.EndOffset();
    if (offset + need > page->PageDataSize())
        RaiseABSError(20290,
                      "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                      "SizeInBlobPageIndex=%d",
                      view.BlobCount(), offset, need, page->PageDataSize(),
                      FBlobPageIndex.GetBlobPageAllocatedSpace(sessionID, pageNo));
    TABSPageItemID ref;
    view.AddBlob(cache, ref);
    page.Reset();
    FBlobPageIndex.AddBlob(sessionID, need, pageNo);
    return ref;
}

TABSPageItemID TABSDiskBlobManager::WriteLarge(int32_t sessionID, const TABSDiskBLOBCache& cache) {
    const int32_t d = LPageManager.PageDataSize();
    const uint8_t* data = cache.BlobData.data();
    const auto size = static_cast<int64_t>(cache.BlobData.size());

    TABSPageRef first(LPageManager, LPageManager.AddPage(sessionID, ptTableBlob));
    const int32_t firstPageNo = first->PageNo();
    StoreItemHeader(first->PageData(), 0, kLargeBlobItemNo, cache);
    std::vector<int32_t> pages{firstPageNo};
    int64_t written = std::min<int64_t>(size, d - kLargeBlobDataOffset);
    if (written > 0) std::memcpy(first->PageData() + kLargeBlobDataOffset, data, static_cast<size_t>(written));
    int32_t endOffset = kLargeBlobDataOffset + static_cast<int32_t>(written);
    TABSPageRef last; // the last data page when it is not the first
    while (written < size) {
        last = TABSPageRef(LPageManager, LPageManager.AddPage(sessionID, ptTableBlob));
        const int64_t n = std::min<int64_t>(size - written, d);
        std::memcpy(last->PageData(), data + written, static_cast<size_t>(n));
        written += n;
        endOffset = static_cast<int32_t>(n);
        pages.push_back(last->PageNo());
    }
    TABSPage* lastPage = last ? last.get() : first.get();

    // The page list: after the data on the last data page when the data ends before the page's end,
    // else from the start of a page of its own; further list pages are linked by NextPageNo.
    TABSPageRef listRef;
    TABSPage* listPage = lastPage;
    int32_t offset = endOffset;
    if (endOffset >= d) {
        listRef = TABSPageRef(LPageManager, LPageManager.AddPage(sessionID, ptTableBlob));
        listPage = listRef.get();
        offset = 0;
    }
    const int32_t listStartPageNo = listPage->PageNo();
    const auto listStartOffset = static_cast<uint16_t>(offset);
    for (size_t i = 0; i < pages.size();) {
        if (offset + 4 > d) {
            TABSPageRef next(LPageManager, LPageManager.AddPage(sessionID, ptTableBlob));
            listPage->PageHeader().SetNextPageNo(next->PageNo());
            listPage->SetIsDirty(true);
            listRef = std::move(next);
            listPage = listRef.get();
            offset = 0;
            continue;
        }
        StoreLE<int32_t>(listPage->PageData() + offset, pages[i++]);
        offset += 4;
    }
    listPage->SetIsDirty(true);

    uint8_t* locator = first->PageData() + kBlobLocatorOffset;
    StoreLE<int32_t>(locator, listStartPageNo);
    StoreLE<uint16_t>(locator + 4, listStartOffset);
    StoreLE<int32_t>(locator + 6, static_cast<int32_t>(pages.size()));
    first->SetIsDirty(true);
    return TABSPageItemID{firstPageNo, kLargeBlobItemNo};
}

void TABSDiskBlobManager::CheckValuePage(int32_t pageNo) const {
    if (pageNo <= 0 || pageNo >= LPageManager.PageCountLimit()) RaiseDamagedValue();
    if (LDiskPages != nullptr) {
        try {
            LDiskPages->FreeSpaceManager().CheckPageNoForSystemPages(pageNo);
        } catch (const EABSException&) {
            RaiseDamagedValue();
        }
    }
}

void TABSDiskBlobManager::LargeValuePages(int32_t sessionID, int32_t firstPageNo, std::vector<int32_t>& dataPages,
                                          std::vector<int32_t>& listPages, bool readDataPages, bool readOnward) {
    try {
        CollectLargeValuePages(sessionID, firstPageNo, dataPages, listPages, readDataPages, readOnward);
    } catch (const EABSException& e) {
        // A page of another type or an unreadable page in the chain: the value is damaged.
        if (e.NativeError() != 20162) RaiseDamagedValue();
        throw;
    }
}

void TABSDiskBlobManager::CollectLargeValuePages(int32_t sessionID, int32_t firstPageNo,
                                                 std::vector<int32_t>& dataPages, std::vector<int32_t>& listPages,
                                                 bool readDataPages, bool readOnward) {
    dataPages.clear();
    listPages.clear();
    const int64_t d = LPageManager.PageDataSize();
    CheckValuePage(firstPageNo);
    int32_t listPageNo = 0, count = 0;
    int64_t dataSize = 0;
    int32_t offset = 0;
    {
        TABSPageRef first(LPageManager, LPageManager.GetPage(sessionID, firstPageNo, ptTableBlob));
        const uint8_t* p = first->PageData();
        dataSize = LoadLE<int64_t>(p + 6);
        listPageNo = LoadLE<int32_t>(p + kBlobLocatorOffset);
        offset = LoadLE<uint16_t>(p + kBlobLocatorOffset + 4);
        count = LoadLE<int32_t>(p + kBlobLocatorOffset + 6);
    }
    // Count pages hold at most Count x D - 32 bytes and more than (Count - 1) x D - 32.
    if (count < 1 || count > LPageManager.PageCountLimit() || dataSize < 0 || dataSize >= int64_t(count) * d ||
        int64_t(count - 2) * d >= dataSize || dataSize > int64_t(count) * d - kLargeBlobDataOffset || offset > d)
        RaiseDamagedValue();
    // A value written in one go lies on adjacent pages: the data pages from the first on, then its list
    // (on the last data page, or on the page after it). Reading that run ahead makes the walk below one
    // read; a value laid out otherwise is read page by page after its list.
    if (listPageNo > firstPageNo && listPageNo - firstPageNo <= count) {
        int64_t last = listPageNo;
        if (readOnward && !LPageManager.IsPageHeld(sessionID, listPageNo)) {
            // The value's last pages are not held. When they start where the last window ended (or
            // records come in file order), the read goes on past the value for a full window: the
            // next values start there.
            int64_t firstNotHeld = firstPageNo + 1;
            while (firstNotHeld < listPageNo && LPageManager.IsPageHeld(sessionID, static_cast<int32_t>(firstNotHeld)))
                ++firstNotHeld;
            if (FInOrder || firstNotHeld == FLastWindowEnd) {
                last = std::min<int64_t>(firstNotHeld + LPageManager.ReadAheadLimit(), LPageManager.PageCountLimit()) - 1;
                last = std::max<int64_t>(last, listPageNo);
                FLastWindowEnd = last + 1;
            }
        }
        std::vector<int32_t>& run = FRunPages;
        run.resize(static_cast<size_t>(last - firstPageNo));
        for (size_t i = 0; i < run.size(); ++i) run[i] = firstPageNo + 1 + static_cast<int32_t>(i);
        LPageManager.ReadAhead(sessionID, run, ptTableBlob);
    }
    dataPages.reserve(static_cast<size_t>(count));
    for (int32_t steps = 0; static_cast<int32_t>(dataPages.size()) < count; ++steps) {
        if (steps > count) RaiseDamagedValue();
        CheckValuePage(listPageNo);
        TABSPageRef list(LPageManager, LPageManager.GetPage(sessionID, listPageNo, ptTableBlob));
        listPages.push_back(listPageNo);
        for (; offset + 4 <= d && static_cast<int32_t>(dataPages.size()) < count; offset += 4) {
            const int32_t pageNo = LoadLE<int32_t>(list->PageData() + offset);
            CheckValuePage(pageNo);
            dataPages.push_back(pageNo);
        }
        listPageNo = list->PageHeader().NextPageNo();
        offset = 0;
    }
    if (dataPages.front() != firstPageNo) RaiseDamagedValue();
    // Every page is listed once, and list pages are pages of their own, except that the list may start
    // on the last data page. A value written in one go lists ascending numbers, its list pages after
    // them: strictly ascending, all of them are distinct. Any other order is sorted and compared.
    const size_t ownListFrom = listPages.front() == dataPages.back() ? 1 : 0;
    int64_t previous = 0;
    bool ascending = true;
    for (const int32_t p : dataPages) {
        ascending = ascending && p > previous;
        previous = p;
    }
    for (size_t i = ownListFrom; i < listPages.size(); ++i) {
        ascending = ascending && listPages[i] > previous;
        previous = listPages[i];
    }
    if (!ascending) {
        std::vector<int32_t>& all = FAllPages;
        all.assign(dataPages.begin(), dataPages.end());
        all.insert(all.end(), listPages.begin() + static_cast<std::ptrdiff_t>(ownListFrom), listPages.end());
        std::sort(all.begin(), all.end());
        if (std::adjacent_find(all.begin(), all.end()) != all.end()) RaiseDamagedValue();
    }
    // Data pages not held now (outside the run above, or left out of it, or gone from a full cache
    // since) are read ahead in runs.
    LPageManager.ReadAhead(sessionID, dataPages, ptTableBlob);
    if (!readDataPages) return; // the caller reads them next
    for (int32_t pageNo : dataPages) {
        TABSPageRef page(LPageManager, LPageManager.GetPage(sessionID, pageNo, ptTableBlob));
    }
}

bool TABSDiskBlobManager::IsLarge(int32_t sessionID, const TABSPageItemID& reference) {
    if (reference.PageItemNo == kLargeBlobItemNo) return true;
    if (reference.PageItemNo != kAmbiguousBlobItemNo) return false;
    try {
        CheckValuePage(reference.PageNo);
        TABSPageRef first(LPageManager, LPageManager.GetPage(sessionID, reference.PageNo, ptTableBlob));
        const int64_t d = first->PageDataSize();
        const int64_t dataSize = LoadLE<int64_t>(first->PageData() + 6);
        const int64_t count = LoadLE<int32_t>(first->PageData() + kBlobLocatorOffset + 6);
        return count * d > dataSize && (count - 2) * d < dataSize;
    } catch (const EABSException&) {
        return false;
    }
}

void TABSDiskBlobManager::ReadLarge(int32_t sessionID, int32_t firstPageNo, TABSBlobBytesSink& sink) {
    std::vector<int32_t> dataPages, listPages;
    LargeValuePages(sessionID, firstPageNo, dataPages, listPages, false, true);
    // The chain is checked and read in one walk: a page of another type or an unreadable page in it
    // makes the value damaged, as when the pages are listed alone.
    const auto dataPage = [&](int32_t pageNo) { return TABSPageRef(LPageManager, GetValuePage(sessionID, pageNo)); };
    const int32_t d = LPageManager.PageDataSize();
    int64_t size = 0, copied = 0;
    for (size_t i = 0; i < dataPages.size(); ++i) {
        const TABSPageRef page = dataPage(dataPages[i]);
        int32_t from = 0;
        if (i == 0) {
            size = LoadLE<int64_t>(page->PageData() + 6);
            sink.Start(LoadLE<int32_t>(page->PageData() + 2), LoadLE<int64_t>(page->PageData() + 14), size);
            from = kLargeBlobDataOffset;
        }
        const int64_t n = std::min<int64_t>(size - copied, d - from);
        if (n <= 0) break;
        sink.Put(page->PageData() + from, n);
        copied += n;
    }
}

void TABSDiskBlobManager::ReadValue(int32_t sessionID, const TABSPageItemID& reference, TABSDiskBLOBCache& cache) {
    // About a record's values: 32 KiB. (More costs a show at large pages more copying than it saves.)
    const int32_t windowPages = std::min<int32_t>(LPageManager.ReadAheadLimit(), 32768 / LPageManager.PageSize());
    TABSDiskBLOBCache value;
    TCacheSink sink(value);
    std::vector<int32_t> window;
    for (int32_t i = 0; i < windowPages; ++i) window.push_back(reference.PageNo + i);
    ReadValueBytes(sessionID, reference, window, sink);
    cache = std::move(value);
}

TABSPage* TABSDiskBlobManager::GetValuePage(int32_t sessionID, int32_t pageNo) {
    try {
        return LPageManager.GetPage(sessionID, pageNo, ptTableBlob);
    } catch (const EABSException& e) {
        if (e.NativeError() != 20162) RaiseDamagedValue();
        throw;
    }
}

void TABSDiskBlobManager::ReadValueWindow(int32_t sessionID, const TABSPageItemID& reference,
                                          std::span<const int32_t> window) {
    // A value whose page is not cached brings the pages of the window (ascending) along, each run of
    // adjacent pages in one read: the record's other values, or the next records' in a scan. A page or
    // two of the window still cached is read along rather than splitting the read.
    if (reference.PageNo > 0 && !LPageManager.IsPageHeld(sessionID, reference.PageNo)) {
        const int32_t limit = LPageManager.PageCountLimit();
        const auto inFile = std::find_if(window.begin(), window.end(), [&](int32_t p) { return p >= limit; });
        LPageManager.ReadAhead(sessionID, window.first(size_t(inFile - window.begin())), ptTableBlob,
                               kReadThroughGap);
    }
}

void TABSDiskBlobManager::ReadRecordValueWindow(int32_t sessionID, const uint8_t* recordBuffer,
                                                const TABSPageItemID& reference) {
    NoteRecord(recordBuffer, reference);
    if (reference.PageNo <= 0 || LPageManager.IsPageHeld(sessionID, reference.PageNo)) return;
    // Only a full window moves the scan's position: a record whose values lie elsewhere (rewritten
    // since) is read on its own, and the scan goes on where the full window ended.
    const bool full = ReadsInOrder(reference.PageNo);
    const std::span<const int32_t> window = ValueWindow(recordBuffer, reference);
    ReadValueWindow(sessionID, reference, window);
    if (full && !window.empty()) FLastWindowEnd = int64_t(window.back()) + 1;
}

void TABSDiskBlobManager::ReadValueBytes(int32_t sessionID, const TABSPageItemID& reference,
                                         std::span<const int32_t> window, TABSBlobBytesSink& sink) {
    ReadValueWindow(sessionID, reference, window);
    if (IsLarge(sessionID, reference)) {
        ReadLarge(sessionID, reference.PageNo, sink);
    } else {
        CheckValuePage(reference.PageNo);
        TABSPageRef page(LPageManager, GetValuePage(sessionID, reference.PageNo));
        int32_t numBlocks = 0;
        int64_t uncompressedSize = 0, size = 0;
        const uint8_t* bytes = TABSSmallBlobPage(page.get()).ItemBytes(reference.PageItemNo, numBlocks, uncompressedSize, size);
        if (bytes == nullptr) RaiseDamagedValue();
        sink.Start(numBlocks, uncompressedSize, size);
        sink.Put(bytes, size);
    }
}

void TABSDiskBlobManager::DeleteValue(int32_t sessionID, const TABSPageItemID& reference) {
    DetachReaders(); // freed pages are used again; a small page's items move
    if (IsLarge(sessionID, reference)) {
        std::vector<int32_t> dataPages, listPages;
        LargeValuePages(sessionID, reference.PageNo, dataPages, listPages);
        for (int32_t p : dataPages) LPageManager.RemovePage(sessionID, p);
        for (size_t i = 0; i < listPages.size(); ++i)
            if (!(i == 0 && listPages[0] == dataPages.back())) LPageManager.RemovePage(sessionID, listPages[i]);
        return;
    }
    CheckValuePage(reference.PageNo);
    int32_t freed = 0;
    bool emptied = false;
    {
        TABSPageRef page(LPageManager, GetValuePage(sessionID, reference.PageNo));
        TABSSmallBlobPage view(page.get());
        freed = view.DeleteBlob(reference);
        emptied = view.BlobCount() == 0;
    }
    if (emptied) LPageManager.RemovePage(sessionID, reference.PageNo);
    FBlobPageIndex.DeleteBlob(sessionID, freed, reference.PageNo);
}

// --- values read on demand ---

std::unique_ptr<TABSDiskBlobValueReader> TABSDiskBlobManager::OpenValueReader(int32_t sessionID, uint8_t* recordBuffer,
                                                                              int32_t fieldNo, TABSTableData* lockOwner,
                                                                              bool disableTempFiles) {
    if (IsNull(recordBuffer, fieldNo) || Cache(recordBuffer, fieldNo)) return nullptr;
    if (LPageManager.MultiUser() || LPageManager.HasUncommittedPages()) return nullptr;
    const TABSPageItemID ref = LoadPageItemID({Slot(recordBuffer, fieldNo), kABSBlobReferenceSize}, 0);
    if (!NamesStoredValue(ref)) RaiseDamagedValue();
    ReadRecordValueWindow(sessionID, recordBuffer, ref);
    std::unique_ptr<TABSDiskBlobValueReader> reader(
        new TABSDiskBlobValueReader(*this, lockOwner, sessionID, disableTempFiles));
    reader->FReference = ref;
    if (IsLarge(sessionID, ref)) {
        // The chain and its list are checked here; the data pages, read ahead, when a read reaches them.
        // The page list of a reader closed before is used again.
        if (!FSparePageLists.empty()) {
            reader->FDataPages = std::move(FSparePageLists.back());
            FSparePageLists.pop_back();
        }
        LargeValuePages(sessionID, ref.PageNo, reader->FDataPages, FListPages, false, true);
        TABSPageRef first(LPageManager, GetValuePage(sessionID, ref.PageNo));
        const uint8_t* p = first->PageData();
        reader->FLarge = true;
        reader->FNumBlocks = LoadLE<int32_t>(p + 2);
        reader->FSize = LoadLE<int64_t>(p + 6);
        reader->FUncompressedSize = LoadLE<int64_t>(p + 14);
    } else {
        CheckValuePage(ref.PageNo);
        TABSPageRef page(LPageManager, GetValuePage(sessionID, ref.PageNo));
        if (TABSSmallBlobPage(page.get()).ItemBytes(ref.PageItemNo, reader->FNumBlocks, reader->FUncompressedSize,
                                                    reader->FSize) == nullptr)
            RaiseDamagedValue();
    }
    FReaders.push_back(reader.get());
    return reader;
}

void TABSDiskBlobManager::DetachReaders() noexcept {
    // Each reader leaves the list as it takes its copy.
    while (!FReaders.empty()) FReaders.back()->TakeCopy();
}

TABSDiskBlobValueReader::TABSDiskBlobValueReader(TABSDiskBlobManager& manager, TABSTableData* lockOwner,
                                                 int32_t sessionID, bool disableTempFiles)
    : FManager(&manager), FLockOwner(lockOwner), FSessionID(sessionID), FDisableTempFiles(disableTempFiles) {}

TABSDiskBlobValueReader::~TABSDiskBlobValueReader() {
    // Under the lock: another session's change may be taking this reader's copy right now.
    TABSTableData* const owner = FLockOwner;
    if (owner) owner->Lock();
    if (FManager) {
        auto& readers = FManager->FReaders;
        readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
        // The next reader of a large value takes over the page list's room.
        if (FDataPages.capacity() > 0 && FManager->FSparePageLists.size() < TABSDiskBlobManager::kMaxSparePageLists)
            FManager->FSparePageLists.push_back(std::move(FDataPages));
    }
    if (owner) owner->Unlock();
}

int64_t TABSDiskBlobValueReader::Write(const void* /*buffer*/, int64_t /*count*/) { return 0; }

int64_t TABSDiskBlobValueReader::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = 0;
    if (ResolveSeek(offset, origin, FPosition, FSize, target) && target >= 0) FPosition = target;
    return FPosition;
}

int64_t TABSDiskBlobValueReader::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition >= FSize) return 0;
    TABSTableData* const owner = FLockOwner;
    if (owner) owner->Lock();
    ScopeGuard unlock([owner] {
        if (owner) owner->Unlock();
    });
    if (FBroken) RaiseDamagedValue();
    int64_t n = 0;
    if (FManager) {
        n = ReadPages(FPosition, static_cast<uint8_t*>(buffer), count);
    } else {
        FCopy->SetPosition(FPosition);
        n = FCopy->Read(buffer, std::min(count, FSize - FPosition));
    }
    FPosition += n;
    return n;
}

int64_t TABSDiskBlobValueReader::ReadPages(int64_t position, uint8_t* out, int64_t count) {
    TABSPageManager& pages = FManager->LPageManager;
    count = std::min(count, FSize - position);
    if (count <= 0) return 0;
    if (!FLarge) {
        TABSPageRef page(pages, FManager->GetValuePage(FSessionID, FReference.PageNo));
        int32_t numBlocks = 0;
        int64_t uncompressedSize = 0, size = 0;
        const uint8_t* bytes =
            TABSSmallBlobPage(page.get()).ItemBytes(FReference.PageItemNo, numBlocks, uncompressedSize, size);
        if (bytes == nullptr || size != FSize) RaiseDamagedValue();
        std::memcpy(out, bytes + position, static_cast<size_t>(count));
        return count;
    }
    // The first page holds D - 32 bytes after the item header and locator, every further page D.
    const int64_t d = pages.PageDataSize();
    const int64_t firstBytes = d - kLargeBlobDataOffset;
    int64_t done = 0;
    while (done < count) {
        const int64_t at = position + done;
        const int64_t index = at < firstBytes ? 0 : 1 + (at - firstBytes) / d;
        const int64_t offset = at < firstBytes ? kLargeBlobDataOffset + at : (at - firstBytes) % d;
        // The chain check bounds the size by the listed pages; the index stays inside them.
        if (index >= static_cast<int64_t>(FDataPages.size())) RaiseDamagedValue();
        TABSPage* page = FManager->GetValuePage(FSessionID, FDataPages[static_cast<size_t>(index)]);
        const int64_t n = std::min(count - done, d - offset);
        std::memcpy(out + done, page->PageData() + offset, static_cast<size_t>(n));
        done += n;
        // A page of a large value belongs to it alone: read to its end (or to the value's), it is what
        // a full cache gives up first.
        if (offset + n == d || position + done == FSize)
            pages.PutUsedUpPage(page);
        else
            pages.PutPage(page);
    }
    return done;
}

void TABSDiskBlobValueReader::TakeCopy() noexcept {
    TABSDiskBlobManager* manager = FManager;
    try {
        auto copy = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
        // A page's worth at a time: a value above the stream's memory limit goes to its file, never
        // whole into memory.
        std::vector<uint8_t> chunk(static_cast<size_t>(manager->LPageManager.PageDataSize()));
        for (int64_t at = 0; at < FSize;) {
            const int64_t n = ReadPages(at, chunk.data(), static_cast<int64_t>(chunk.size()));
            if (n <= 0) RaiseDamagedValue();
            copy->WriteBuffer(chunk.data(), n);
            at += n;
        }
        FCopy = std::move(copy);
    } catch (...) {
        FBroken = true; // the value cannot be read any more: its next read raises 20162
    }
    auto& readers = manager->FReaders;
    readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
    FManager = nullptr;
    FDataPages.clear();
    FDataPages.shrink_to_fit();
}

} // namespace brimlow
