// BLOB values of a table in a database file: BLOB pages (type 11) and the BLOB manager over them.
// A value is the stored bytes of its compressed BLOB stream with two numbers of its descriptor
// (NumBlocks, UncompressedSize). A record keeps a 6-byte reference to it (ABSBlobHandles.h).
//
// Reference (PageNo, PageItemNo):  0 or -1, any: nothing stored;  page, 65535: large value whose first
// page is PageNo;  page, 255: large when the page's locator passes the large-value test, else small;
// page, other: small value, the item with that id on BLOB page PageNo. Small ids never take 255.
//
// Small BLOB page (offsets from the page start; PageDataSize D = PageSize - 40):
//   offset  size  content
//   0       40    page header, PageType 11
//   40      2     BlobCount, UInt16
//   42      ...   the items without gaps, item 0 first: a 22-byte item header, then DataSize bytes
// Item header:  0 2 item id (UInt16)   2 4 NumBlocks (Int32)   6 8 DataSize (Int64)
//               14 8 UncompressedSize (Int64)
// A value of DataSize bytes is small when DataSize + 24 < D. The BLOB-page index holds, per page
// with small values, the sum of 22 + DataSize of its items (a page without items is removed).
//
// Large value: first page (type 11) data offset 0 the item header (id 65535), 22 the page-list
// locator {PageNo Int32, Offset UInt16, Count Int32}, 32 the first D - 32 data bytes; then data pages of
// type 11 from offset 0, D bytes each, the last one holding the rest. The page list (Count Int32 page
// numbers of the data pages, the first page included) starts at the locator's (PageNo, Offset): on the
// last data page right after the data when the data ends before D, else at offset 0 of a new page;
// it goes on at offset 0 of further pages linked by their header's NextPageNo, (D - offset) div 4
// entries a page. Large values are not in the BLOB-page index.
//
// Values read from the file are checked before they are used: item counts and sizes against the
// page, a large value's Count against its size ((Count - 2) x D < DataSize < Count x D, and within
// the file), every listed page inside the file, no system page, of type 11 and listed once, the list
// chain at most Count + 1 pages. A damaged value reads as 20162 and deleting it frees nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/storage/ABSBTreePageIndex.h"
#include "dbengine/storage/ABSBlobHandles.h"
#include "dbengine/storage/ABSDiskLayout.h"
#include "platform/core/Stream.h"

namespace brimlow {

class TABSBaseFieldManager;
class TABSBlobBytesSink;
class TABSBaseRecordManager;
class TABSPage;
class TABSPageManager;
struct TABSPartialTemporaryBLOBDescriptor;

inline constexpr int32_t kBlobItemHeaderSize = 22;
inline constexpr int32_t kBlobLocatorOffset = 22;
inline constexpr int32_t kLargeBlobDataOffset = 32;
inline constexpr uint16_t kLargeBlobItemNo = 65535;
inline constexpr uint16_t kAmbiguousBlobItemNo = 255;

// One BLOB value held in memory for a record buffer.
struct TABSDiskBLOBCache {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    bool Modified = false;
    std::vector<uint8_t> BlobData;
};

// A view of one small BLOB page held by the caller. Raises 20162 when the items do not fit the page.
class TABSSmallBlobPage {
public:
    explicit TABSSmallBlobPage(TABSPage* page);

    int32_t BlobCount() const;
    // Start of the item with that id in the data area; -1 when there is none.
    int32_t FindItem(uint16_t itemID) const;
    // Where the next item would start.
    int32_t EndOffset() const;
    // Appends an item with a new id. Requires: it fits.
    void AddBlob(const TABSDiskBLOBCache& cache, TABSPageItemID& pageItemID);
    // Removes the item and answers 22 + its DataSize; 20171 when there is none.
    int32_t DeleteBlob(const TABSPageItemID& pageItemID);
    // False (cache unchanged) for an unknown id.
    bool ReadBlob(TABSDiskBLOBCache& cache, const TABSPageItemID& pageItemID) const;
    // The item's stored bytes in the page and its size and numbers; nullptr for an unknown id.
    const uint8_t* ItemBytes(uint16_t itemID, int32_t& numBlocks, int64_t& uncompressedSize, int64_t& size) const;

private:
    void CheckItems() const;
    uint16_t NewItemID() const;
    int64_t ItemDataSize(int32_t offset) const;

    TABSPage* LPage;
};

class TABSDiskBlobManager {
public:
    // Requires: the three outlive the manager.
    TABSDiskBlobManager(TABSPageManager& pageManager, const TABSBaseFieldManager& fieldManager,
                        TABSBaseRecordManager& recordManager);
    // Frees every cache still held (CheckCachesReleased tells the caller first). Never throws.
    ~TABSDiskBlobManager();
    TABSDiskBlobManager(const TABSDiskBlobManager&) = delete;
    TABSDiskBlobManager& operator=(const TABSDiskBlobManager&) = delete;

    // 20150 "Blob cache not released" while a record buffer still holds a cache.
    void CheckCachesReleased() const;
    int32_t CacheCount() const { return FBlobCaches.Count(); }
    TABSBTreeBlobPageIndex& BlobPageIndex() { return FBlobPageIndex; }

    void LoadMetadata(TStream& stream);
    void SaveMetadata(TStream& stream) const;
    void CreateBlobPageIndex();

    // The field's cache (nullptr for none or a stale handle).
    TABSDiskBLOBCache* Cache(const uint8_t* recordBuffer, int32_t fieldNo) const;
    // Loads the stored value into a new cache unless the field has one or nothing is stored.
    void ReadBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    // Stores the field's modified value (replacing the stored one) and frees its cache.
    void WriteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    void WriteBlobs(int32_t sessionID, uint8_t* recordBuffer);
    // Deletes the stored value of a non-null field; its cache stops being modified.
    void DeleteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    void DeleteBlobs(int32_t sessionID, uint8_t* recordBuffer);
    // The field's value (loaded when needed; 20162 when it cannot be) into stream; a null field writes
    // nothing and answers NumBlocks = UncompressedSize = 0.
    void CopyBlobToStream(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo, int32_t& numBlocks,
                          int64_t& uncompressedSize, TStream& stream);
    // A new modified value for the field (stored bytes of a compressed stream); the field becomes
    // null when uncompressedSize is 0 and no bytes are given.
    void SetBlobValue(uint8_t* recordBuffer, int32_t fieldNo, int32_t numBlocks, int64_t uncompressedSize,
                      const uint8_t* data, int64_t size);
    // Frees the field's cache (a modified one only when forceClear).
    void ClearBlobInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear);
    void GetDirectBlobInfo(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                           TABSPartialTemporaryBLOBDescriptor& descriptor, const uint8_t*& blobData);
    void SetDirectBlobInfo(uint8_t* recordBuffer, int32_t fieldNo, const TABSPartialTemporaryBLOBDescriptor& descriptor,
                           const uint8_t* blobData);
    // Deletes the values of every record, then empties / drops the BLOB-page index.
    void Empty(int32_t sessionID);
    void Delete(int32_t sessionID);

    // Stored values by reference (also for the check and dump tools).
    TABSPageItemID WriteValue(int32_t sessionID, const TABSDiskBLOBCache& cache);
    void ReadValue(int32_t sessionID, const TABSPageItemID& reference, TABSDiskBLOBCache& cache);
    void DeleteValue(int32_t sessionID, const TABSPageItemID& reference);
    // Whether the reference names a large value (item 65535, or 255 passing the large-value test).
    bool IsLarge(int32_t sessionID, const TABSPageItemID& reference);
    // The pages of a large value, checked: data pages in order, then the list pages (20162 if damaged).
    // readDataPages false leaves the data pages to the caller (read ahead, not yet checked).
    void LargeValuePages(int32_t sessionID, int32_t firstPageNo, std::vector<int32_t>& dataPages,
                         std::vector<int32_t>& listPages, bool readDataPages = true);

private:
    uint8_t* Slot(uint8_t* recordBuffer, int32_t fieldNo) const;
    bool IsNull(const uint8_t* recordBuffer, int32_t fieldNo) const;
    void SetNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull) const;
    void ReplaceCache(uint8_t* recordBuffer, int32_t fieldNo, std::unique_ptr<TABSDiskBLOBCache> cache);
    TABSPageItemID WriteSmall(int32_t sessionID, const TABSDiskBLOBCache& cache);
    TABSPageItemID WriteLarge(int32_t sessionID, const TABSDiskBLOBCache& cache);
    void CollectLargeValuePages(int32_t sessionID, int32_t firstPageNo, std::vector<int32_t>& dataPages,
                                std::vector<int32_t>& listPages, bool readDataPages);
    // The stored value's bytes straight from its pages into sink. When its page is not held, the
    // window's pages (ascending) that no list holds are read ahead first, in one call per run.
    void ReadValueBytes(int32_t sessionID, const TABSPageItemID& reference, std::span<const int32_t> window,
                        TABSBlobBytesSink& sink);
    void ReadLarge(int32_t sessionID, int32_t firstPageNo, TABSBlobBytesSink& sink);
    // The pages to read ahead with the field's value: the pages of the record's stored values from it
    // on (small gaps read through), or a full window while records are read in file order.
    std::vector<int32_t> ValueWindow(const uint8_t* recordBuffer, const TABSPageItemID& reference);
    // A page the value may name: inside the file and no system page; else 20162.
    void CheckValuePage(int32_t pageNo) const;

    TABSPageManager& LPageManager;
    const TABSBaseFieldManager& LFieldManager;
    TABSBaseRecordManager& LRecordManager;
    TABSBlobHandleTable<TABSDiskBLOBCache> FBlobCaches;
    TABSBTreeBlobPageIndex FBlobPageIndex;
    // The pages the last record's values start at and end before, and whether records come in file order.
    int64_t FLastRecordLow = -1;
    int64_t FLastRecordHigh = -1;
    bool FInOrder = false;
};

} // namespace brimlow
